#pragma once
// Files of the run that cannot be written, or that are found damaged during
// the run: the message names the file and the cause, and the run ends
// through the run end, so that the final report and the status words in
// ".MAS" say that it failed.
#include <string>
#include <string_view>

namespace solver::driver {

// The run's handler of failed writes (common::set_write_failure_handler):
// shows "The file <path> cannot be written: <cause>. The analysis stops." in
// a stop box (it also goes to standard error and the log) and as an error
// line of the report (unless the report is the file), once per file; then
// ends the run by throwing common::RunStop with common::STOP_FILE_FAULT.
[[noreturn]] void WRITE_FAILURE_STOP(const std::string& path, const std::string& cause);

// A run file of the problem (".ELM", ".STN", ...) that could not be opened
// or made (file-unit status 1): the failure goes with its cause
// (common::LAST_UNIT_ERROR()) to the handler of failed writes, which in a run
// ends it as WRITE_FAILURE_STOP does. Returns when no handler ends the run.
void RUN_FILE_FAILED(std::string_view suffix);

// After a fault that ends a pass (a file fault, common::STOP_FILE_FAULT, or a
// model refused while it is read): the message also goes to the report as an
// error line unless it is there already (WRITE_FAILURE_STOP puts it there);
// then the run end, with no stop-situation message (the fault was shown) and
// no second pass, so that the report and the status words in ".MAS" say the
// run failed. Does not return.
[[noreturn]] void END_AFTER_FILE_FAULT(const std::string& message = {});

} // namespace solver::driver
