#pragma once
// The solver process: start-up on the main thread, then the worker thread
// that runs the main program and the control thread that serves the console.
//
// Start-up failures (no X.BAT when one is needed, no .MAS, a missing or
// faulty catalogue) show their box (text on standard error) and return 0;
// a run ends the process with exit code 1 from the control thread.

namespace solver::shell {

// The process entry: argv[1..] are the command-line words 1... Returns only
// when start-up fails (0).
int solver_process_main(int argc, const char* const* argv);

// Libraries the run loads (OpenMP) use one thread per processor: when
// NUMBER_OF_PROCESSORS is above 1 and differs from OMP_NUM_THREADS (each 1
// when unset), OMP_NUM_THREADS becomes the processor count.
void set_library_thread_count();

// The worker thread's routine: the registered main program, then END_OF_RUN.
// A common::RunStop that ends the main program is the normal way out.
void SolverThreadMain();

} // namespace solver::shell
