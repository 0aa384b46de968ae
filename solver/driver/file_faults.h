#pragma once
// Files of the run that cannot be written, or that are found damaged during
// the run: the message names the file and the cause, and the run ends
// through the run end, so that the final report and the status words in
// ".MAS" say that it failed.
#include <string>

namespace solver::driver {

// The run's handler of failed writes (common::set_write_failure_handler):
// shows "The file <path> cannot be written: <cause>. The analysis stops." in
// a stop box (it also goes to standard error and the log) and as an error
// line of the report (unless the report is the file), once per file; then
// ends the run by throwing common::RunStop with common::STOP_FILE_FAULT.
[[noreturn]] void WRITE_FAILURE_STOP(const std::string& path, const std::string& cause);

// After a file fault (common::STOP_FILE_FAULT) in a pass: the run end, with
// no stop-situation message (the fault was shown) and no second pass. Does
// not return.
[[noreturn]] void END_AFTER_FILE_FAULT();

} // namespace solver::driver
