#include "solver/driver/file_faults.h"

#include <mutex>
#include <set>

#include "common/file_units.h"
#include "common/path_text.h"
#include "common/record_registry.h"
#include "common/run_stop.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::driver {
namespace {

std::mutex reported_mutex;
std::set<std::string> reported;  // files whose failure was shown
std::set<std::string> in_report;  // messages written to the report (or of the report itself)
const common::RecordReset reset_reported{[] {
    const std::lock_guard lock(reported_mutex);
    reported.clear();
    in_report.clear();
}};

// Set while a failure is being shown, so that a failure of the report while
// showing one ends the run without a message of its own.
thread_local bool showing = false;

} // namespace

void WRITE_FAILURE_STOP(const std::string& path, const std::string& cause) {
    const std::string text = "The file " + path + " cannot be written: " + cause + ". The analysis stops.";
    bool first;
    {
        const std::lock_guard lock(reported_mutex);
        first = reported.insert(path).second;
    }
    if (first && !showing) {
        showing = true;
        {
            // Not written again by the run end, whether or not it reaches the
            // report (a failure of the report itself ends there).
            const std::lock_guard lock(reported_mutex);
            in_report.insert(text);
        }
        try {
            shell::FATAL_BOX(text, 2);
            if (REPORT_UNIT().is_open() && REPORT_UNIT().path().string() != path) report_line(" Error: " + text);
        } catch (const common::RunStop&) {
            // The report failed too: the run ends on this failure all the same.
        }
        showing = false;
    }
    throw common::RunStop(text, common::STOP_FILE_FAULT);
}

void RUN_FILE_FAILED(std::string_view suffix) {
    std::string why = common::LAST_UNIT_ERROR();
    if (why.empty()) why = "it cannot be opened or made";
    const auto found = common::find_any_case(common::ProblemFileName(suffix));
    common::WRITE_FAILED(found ? found->string() : common::ProblemFileName(suffix), why);
}

void END_AFTER_FILE_FAULT(const std::string& message) {
    bool written = message.empty();
    {
        const std::lock_guard lock(reported_mutex);
        written = written || in_report.count(message) > 0;
        in_report.insert(message);
    }
    if (!written) {
        try {
            report_line("");
            report_line(" Error: " + message);
        } catch (const common::RunStop&) {
            // A report that cannot be written has said so; the run end follows.
        }
    }
    SOLVER_CONTROL.element_stop = true;
    SOLVER_CONTROL.pass_request = 0;
    RUN_END();
}

} // namespace solver::driver
