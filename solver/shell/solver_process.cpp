#include "solver/shell/solver_process.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <thread>

#include "common/file_units.h"
#include "common/path_text.h"
#include "common/run_stop.h"
#include "platform/console.h"
#include "platform/heap_pages.h"
#include "platform/paths.h"
#include "platform/wide_text.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/command_line.h"
#include "solver/shell/console_control.h"
#include "solver/shell/elapsed_clock.h"
#include "solver/shell/end_of_run.h"
#include "solver/shell/master_control.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/progress_window.h"
#include "solver/shell/screen_text.h"
#include "solver/shell/shell_runtime.h"
#include "solver/shell/window_state.h"

namespace solver::shell {
namespace {

// A start-up failure: its box, then exit code 0.
struct StartupFailure {
    std::string title;
    std::string text;
    std::string detail;  // extra line for standard error, naming the cause
    // The problem is this run's (its master control file is there and no
    // other run holds it): the failure is also named in its ".LOG".
    bool logged = false;
};

const char* const MAS_BOX_TEXT =
    "Unable to Open Master Control File.\n To define problem name, Use characters supported by O.S.";

bool is_installed_name(const std::filesystem::path& exe) {
    const std::string name = exe.filename().string();
    return name == "NOLVA" || name == "nolva" || name == "NOLVA.exe" || name == "nolva.exe" ||
           name == "NOLVA.EXE" || name == "nolva.EXE";
}

// Integer of an environment variable as a C conversion reads it; 1 when unset.
long env_count(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::strtol(v, nullptr, 10) : 1;
}

void copy_wide(char16_t* dst, std::size_t room, std::u16string_view text) {
    const std::size_t n = std::min(text.size(), room - 1);
    std::copy_n(text.data(), n, dst);
    dst[n] = u'\0';
}

// Caption: message 921, message 932 and the problem path, the path shortened
// to fit the columns (its first three characters, "...", and its tail).
std::u16string make_caption(std::u16string_view path) {
    const std::u16string title = FormatCatalogueMessage(921);
    const std::u16string middle = FormatCatalogueMessage(932);
    const long room = static_cast<long>(CONSOLE_COLUMNS) -
                      static_cast<long>(title.size() + middle.size()) - 9;
    std::u16string shown(path);
    if (static_cast<long>(path.size()) > room) {
        const std::size_t keep = static_cast<std::size_t>(std::max(room, 6L));
        shown = std::u16string(path.substr(0, 3)) + u"..." +
                std::u16string(path.substr(path.size() - (keep - 6)));
    }
    std::u16string caption = title + middle + shown;
    if (!caption.empty() && caption.back() == u'\n') caption.pop_back();
    return caption;
}

// The problem path goes to name slot 0 of the file-unit table, from which
// every problem file name is built.
void set_problem_name(const std::string& path) {
    common::PROBLEM_NAME_SLOTS.path[0] = path;
    common::PROBLEM_NAME_SLOTS.selector = 0;
    WINDOW_STATE.name_slots = &common::PROBLEM_NAME_SLOTS;
}

// One run per problem at a time: the run holds a lock on the problem's .MAS
// (the file that names the problem, whatever spelling of its name found it)
// until the process ends; a second run of the same problem is refused before
// it writes anything, and the first goes on unharmed. The system drops the
// lock when a run ends in any way, so a crashed run leaves none behind.
void lock_problem(const std::filesystem::path& mas) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(mas, ec);
    if (ec || !std::filesystem::exists(st)) return;  // the master-file check below reports it
    if (std::filesystem::is_symlink(st))
        throw StartupFailure{"Analysis", MAS_BOX_TEXT,
                             mas.string() + " is a symbolic link: the solver writes status words into the master "
                                            "control file and does not write through links",
                             true};
    // Another name of the same file (a copy of the model made with hard
    // links) would see this run's status words.
    const auto names = std::filesystem::hard_link_count(mas, ec);
    if (!ec && names > 1)
        throw StartupFailure{"Analysis", MAS_BOX_TEXT,
                             mas.string() + " has " + std::to_string(names) +
                                 " names (hard links): the solver writes status words into the master control file "
                                 "and does not write through links; copy the model's files instead",
                             true};
    std::string why;
    switch (runtime().problem_lock.take(mas, why)) {
    case common::FileLock::Result::taken: return;
    case common::FileLock::Result::busy:
        throw StartupFailure{"Analysis",
                             "The problem " + common::PROBLEM_NAME_SLOTS.path[0] +
                                 " is being analysed by another run of the solver.\nThis run stops; the other "
                                 "run goes on.",
                             ""};
    case common::FileLock::Result::failed:
        throw StartupFailure{"Analysis", MAS_BOX_TEXT, mas.string() + ": cannot be locked for the run: " + why};
    }
}

void start_up(const std::vector<std::u16string>& arguments, bool& hidden) {
    ShellRuntime& rt = runtime();
    // Timed from the first, so that a start-up failure's log line has its time.
    start_elapsed_clock(0);
    const CommandLine cl = read_command_line(arguments);
    hidden = cl.hidden;
    setup_console(cl.hidden);
    {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        rt.installed_name = !ec && is_installed_name(exe);
    }

    // Problem name: word 2, a problem named alone, or the first line of X.BAT.
    std::string problem;
    if (auto word = problem_name_from_words(cl)) {
        problem = platform::utf16_to_utf8(*word);
    } else if (auto alone = problem_name_alone(cl)) {
        problem = platform::utf16_to_utf8(*alone);
    } else {
        const auto line = problem_name_from_x_bat();
        if (!line) throw StartupFailure{"Analysis", "Unable to Access Study", ""};
        problem = *line;
    }
    set_problem_name(common::to_native_path(problem));

    // Master control file: opened, never created.
    const std::filesystem::path mas = common::resolve_any_case(common::ProblemFileName(".MAS"));
    {
        // A mistyped problem name leaves no files behind (no log either).
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(mas, ec)))
            throw StartupFailure{"Analysis", MAS_BOX_TEXT, mas.string() + ": no such master control file"};
    }
    lock_problem(mas);
    MasterPeek peek;
    try {
        peek = peek_master_control();
    } catch (const MasterFileError& e) {
        throw StartupFailure{"Analysis", MAS_BOX_TEXT, e.what(), true};
    }
    rt.master_file = mas;
    rt.edition = peek.edition_flag;
    rt.language = peek.language;

    set_library_thread_count();
    start_elapsed_clock(0);

    try {
        LoadMessageCatalogue(rt.language);
    } catch (const CatalogueError& e) {
        throw StartupFailure{e.title(), e.text(), "", true};
    }
    install_box_hooks();

    WindowState& w = WINDOW_STATE;
    const std::u16string caption =
        make_caption(platform::utf8_to_utf16(common::PROBLEM_NAME_SLOTS.path[0]));
    copy_wide(w.caption, std::size(w.caption), caption);
    copy_wide(w.box_title, std::size(w.box_title), FormatCatalogueMessage(921));
    rt.console->set_title(platform::utf16_to_utf8(caption));
}

void connect_progress_window() {
    ShellRuntime& rt = runtime();
    auto library = Runpanel::load();
    if (!library) return;
    set_runpanel_at_start(std::move(library));
    const RunpanelApi& a = *runpanel_at_start();
    const WindowState& w = WINDOW_STATE;
    const std::u16string title = FormatCatalogueMessage(921);
    const std::string& path = common::PROBLEM_NAME_SLOTS.path[0];
    if (a.SetSolverType) a.SetSolverType(title.c_str());
    if (a.LoadVelmarString)
        a.LoadVelmarString(w.message_starts, w.message_ends, w.text_pool, w.message_present);
    if (a.SetWindowHandle) a.SetWindowHandle(w.window);
    if (a.SetSolverDirectory) a.SetSolverDirectory(path.c_str());
    if (a.SetVelmarLumiskSignalled) a.SetVelmarLumiskSignalled(rt.edition != 0 ? 1 : 0);
    if (a.ShowWindowHidden) a.ShowWindowHidden(w.hidden != 0 ? 1 : 0);
    if (a.ExportedFunction) {
        a.ExportedFunction("Create");
        a.ExportedFunction("ProgressControl1");
        a.ExportedFunction("ProgressControl2");
    }
    if (a.SetWindowCaption) a.SetWindowCaption(path.c_str());
}

// Panel entry 1: a raised frame of type 3, width 4, around the text area.
void draw_outer_frame() {
    WindowState& w = WINDOW_STATE;
    w.panel[1] = PanelEntry{1, 0, 0, w.text_width, w.text_height, 3, 4, 0};
    FRAME_DRAW(0, 0, w.text_width, w.text_height, 3, 4);
}

} // namespace

void set_library_thread_count() {
    const long processors = env_count("NUMBER_OF_PROCESSORS");
    const long threads = env_count("OMP_NUM_THREADS");
    if (processors > 1 && processors != threads)
        setenv("OMP_NUM_THREADS", std::to_string(processors).c_str(), 1);
}

void SolverThreadMain() {
    try {
        if (run_control().solver_main) run_control().solver_main();
    } catch (const common::RunStop&) {
        // The normal way out of a run that ended early.
    } catch (const std::exception& e) {
        FATAL_BOX(std::string("The run stopped on an unexpected error: ") + e.what(), 2);
    }
    END_OF_RUN();
}

int solver_process_main(int argc, const char* const* argv) {
    platform::prepare_heaps_for_huge_pages();
    // A stop signal during start-up waits for the control thread's handlers.
    platform::ControlLoop::hold_stop_signals();
    // A file-size limit (ulimit -f) makes a write fail with EFBIG, which ends
    // the run with a message naming the file, as a full disk does, instead
    // of killing the process with nothing logged.
    std::signal(SIGXFSZ, SIG_IGN);
    ShellRuntime& rt = runtime();
    std::vector<const char*> args(argv + (argc > 0 ? 1 : 0), argv + std::max(argc, 1));
    bool hidden = false;
    try {
        start_up(words_from_arguments(args), hidden);
    } catch (const StartupFailure& f) {
        if (!f.detail.empty()) std::fprintf(stderr, "%s\n", f.detail.c_str());
        platform::ask_without_console(f.title, f.text, platform::BoxButtons::ok, hidden);
        if (f.logged) {
            // One line of the log: the cause when there is one, else the box text.
            std::string line = f.detail.empty() ? f.text : f.detail;
            std::replace(line.begin(), line.end(), '\n', ' ');
            ShowWarning(platform::utf8_to_utf16(line));
            write_run_log(false);
        }
        return 0;
    } catch (const common::RunStop&) {
        // A write that failed while the run started (the status words of the
        // master control file): its message, naming the file and the cause,
        // was shown and kept for the log; the run never began.
        write_run_log(false);
        return 0;
    }

    platform::ControlLoop loop;
    loop.catch_signals();
    rt.control = &loop;
    WINDOW_STATE.ui_thread = reinterpret_cast<void*>(pthread_self());
    rt.timer1_on = true;
    rt.timer2_on = true;
    connect_progress_window();
    draw_outer_frame();

    std::thread worker([&rt] {
        platform::advise_huge_pages_for_thread_heap();
        rt.gate.set_worker(std::this_thread::get_id());
        SolverThreadMain();
    });
    WINDOW_STATE.solver_thread = reinterpret_cast<void*>(worker.native_handle());
    worker.detach();

    const int code = run_control_thread();
    end_process(code);
    return code;
}

} // namespace solver::shell
