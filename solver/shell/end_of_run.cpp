#include "solver/shell/end_of_run.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>

#include "common/file_units.h"
#include "common/run_stop.h"
#include "common/written_files.h"
#include "modeldb/master_control.h"
#include "platform/wide_text.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/elapsed_clock.h"
#include "solver/shell/master_control.h"
#include "solver/shell/progress_window.h"
#include "solver/shell/shell_runtime.h"
#include "solver/shell/window_state.h"

namespace solver::shell {
namespace {

std::filesystem::path log_path() { return common::ProblemFileName(".LOG"); }

// Waits for the end of the process, which the control thread brings.
[[noreturn]] void wait_for_process_end() {
    std::mutex m;
    std::condition_variable never;
    std::unique_lock lock(m);
    for (;;) never.wait(lock);
}

// Steps 5 and 6: message 939 with the counts of ".NOD", ".ELE" and ".MAS",
// and the elapsed seconds and the length of the added log text in ".MAS".
// Empty when the master control file cannot be used.
std::u16string log_line_and_master_words(const std::string& elapsed, std::int64_t seconds) {
    try {
        check_master_file();
        const auto nod = FILE_HEADER_READ(".NOD");
        const auto ele = FILE_HEADER_READ(".ELE");
        std::int32_t run_count = 0;
        modeldb::MAS_GET_WORDS(4, 25, 1, &run_count, 0);
        const std::array<float, 3> args = {
            static_cast<float>(nod ? nod->items_in_use : 0),
            static_cast<float>(ele ? ele->items_in_use : 0),
            static_cast<float>(run_count)};
        std::u16string line = FormatCatalogueMessage(939, args);
        const auto added = static_cast<std::int32_t>(platform::utf8_to_utf16(elapsed).size() +
                                                     line.size() + 5);
        const auto elapsed_seconds = static_cast<std::int32_t>(seconds);
        modeldb::MAS_PUT_WORDS(25, 17, 1, &elapsed_seconds, 0);
        modeldb::MAS_PUT_WORDS(25, 18, 1, &added, 1);
        return line;
    } catch (const MasterFileError& e) {
        // Without the master control file the log keeps only the elapsed time.
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const common::RunStop&) {
        // A master control file damaged, or not writable, during the run:
        // reported where it was found.
        modeldb::MAS_CLOSE();
    }
    return {};
}

} // namespace

void write_run_log(bool master_words) {
    const std::filesystem::path log = log_path();
    std::error_code ec;
    std::filesystem::remove(log, ec);
    std::string why;
    const int fd = common::open_for_writing(log, common::WriteOpen::truncate, false, why);
    UpdateElapsedTime();
    if (fd < 0) {
        std::fprintf(stderr, "The run log %s cannot be written: %s\n", log.c_str(), why.c_str());
        return;
    }
    std::string text;

    const std::filesystem::path lag = problem_file_path(".LAG");
    if (std::filesystem::is_regular_file(lag, ec)) {
        {
            std::ifstream in(lag, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            text += '\n';
        }
        std::filesystem::remove(lag, ec);
    }

    const std::string elapsed = platform::utf16_to_utf8(elapsed_text());
    std::int64_t seconds;
    {
        std::lock_guard lock(runtime().text_mutex);
        seconds = runtime().last_elapsed;
    }
    const std::u16string line = master_words ? log_line_and_master_words(elapsed, seconds) : std::u16string();
    text += platform::utf16_to_utf8(line) + elapsed + '\n';

    std::u16string warnings;
    {
        std::lock_guard lock(runtime().text_mutex);
        if (!runtime().warning_lengths.empty()) warnings = runtime().warning_log;
    }
    if (!warnings.empty()) text += platform::utf16_to_utf8(warnings);
    std::size_t done = 0;
    int error = common::write_file_bytes(fd, log.string(), text.data(), text.size(), -1, done);
    if (error != 0) {
        // The log cut short (a disk that filled, a file-size limit): what it
        // holds is replaced by a line that names the failure, which fits
        // where the longer text had begun.
        const std::string note = "The run log " + log.string() + " cannot be written in full: " +
                                 std::strerror(error) + "\n";
        std::size_t put = 0;
        if (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0)
            common::write_file_bytes(fd, log.string(), note.data(), note.size(), -1, put);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0)
        std::fprintf(stderr, "The run log %s cannot be written: %s\n", log.c_str(), std::strerror(error));
}

void END_OF_RUN() {
    ShellRuntime& rt = runtime();
    {
        // The worker and the control thread (after the console was closed) may
        // both end the run: the first writes the log, the other waits for it
        // and does not write it again (the .LAG text is gone by then). Nothing
        // in here passes the pause gate, so a held worker never holds the lock.
        std::lock_guard lock(rt.end_of_run_mutex);
        if (!rt.run_log_written) {
            rt.run_log_written = true;
            write_run_log();
            if (const RunpanelApi* a = runpanel_at_start()) {
                rt.timer2_on = false;
                rt.timer1_on = false;
                if (a->SetExitWindow) a->SetExitWindow();
            }
        }
    }
    platform::ControlLoop* loop = rt.control;
    if (!loop) return;  // no console to receive the end message
    if (loop->on_loop_thread()) {
        end_process(1);
        return;
    }
    loop->end(1);
    wait_for_process_end();
}

} // namespace solver::shell
