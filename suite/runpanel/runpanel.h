#pragma once
// The progress-window library's exports, as programs call them after
// loading the library by name (librunpanel.so, from the program's folder).
// Arguments are passed by value; wide text is UTF-16, ended by a zero.
//
// Call order at start: SetSolverType, LoadVelmarString, SetWindowHandle,
// SetSolverDirectory, SetVelmarLumiskSignalled, ShowWindowHidden,
// ExportedFunction("Create"), ExportedFunction("ProgressControl1"),
// ExportedFunction("ProgressControl2"), SetWindowCaption. At the end of a run
// SetExitWindow. Everything else while the run goes on.
//
// The window handle is the address of the program's ConsoleWindowOps
// (platform/console_abi.h): the library shows or hides that console, puts its
// elapsed time, status line, counts and progress bars under the grid, takes
// the keys p (pause and resume), and prints each new status line once when
// there is no terminal.
#include <stdint.h>

#pragma GCC visibility push(default)
extern "C" {

void SetSolverType(const char16_t* title);
void LoadVelmarString(const int32_t* starts, const int32_t* ends, const char16_t* pool,
                      const uint8_t* present);
void SetWindowHandle(void* window);
void SetSolverDirectory(const char* problem_path);
void SetVelmarLumiskSignalled(int edition);
void ShowWindowHidden(int hidden);
void ExportedFunction(const char* what);
void SetWindowCaption(const char* problem_path);
void SetElapsedTime(const char* hh_mm_ss);
int GetSolverAbortSignaled(void);
int GetSuspendThreadStatus(void);
void SetMessageBoxSignalled(int open);
void SetScreenMessage(const char16_t* line);
// Four floats: step, start time or load parameter, retry count, increment.
void SetNonLinearStepSize(const float* values);
void SetScreenData(int value);
void SetNonLinearIterationNumber(int value);
void SetNonLinearContactPoints(int value);
void SetNonLinearContactIterationNumber(int value);
int GetStatusForTimeStepNumberToBeWrittenToBuffer(void);
void SetScreenData1(int zero, const char16_t* text);
void ShowWarningMessage(const char16_t* lines);
void SetProgressBar2(int range, int position);
void ClearProgressBar2(void);
void IsNonlinearIteration(int value);
void IsNonlinearS2SContact(int value);
void NonlinearFormS2SContact(int value);
void NonlinearUpdateS2SContact(int value);
void IsNonlinearS2SBond(int value);
void NonlinearFormS2SBond(int value);
void SetExitWindow(void);

}  // extern "C"
#pragma GCC visibility pop
