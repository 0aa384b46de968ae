#pragma once
// The end of every run: the problem's .LOG rewritten, the elapsed seconds
// stored in .MAS, the progress window told, and the process ended with exit
// code 1 by the control thread.

namespace solver::shell {

// Writes the log and the .MAS words, closes the progress window and sends the
// end message. On the worker thread it does not return (the control thread
// ends the process); on the control thread it ends the process itself. With
// no control thread (tests) it returns after writing. The log is written once
// per process: a second call (the other thread) waits for the first's writing
// and goes on to the end.
void END_OF_RUN();

// Steps 1 to 8 alone: the log file and the .MAS words. Without master_words
// (a run refused at its start) the log holds the elapsed time and the
// warnings, and the master control file is not touched. A log that cannot be
// written in full is emptied and holds a line naming the failure instead,
// when that fits; the failure also goes to standard error.
void write_run_log(bool master_words = true);

} // namespace solver::shell
