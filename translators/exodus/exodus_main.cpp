/*
 * Drives one export run: it finds the problem, opens a work text file, reads the model from the
 * database and writes it out section by section. The steps share EXO_MODEL and EXO_OUTPUT, so the
 * file must be open before anything is written. Every ending, good or bad, leaves by an exception
 * thrown after the shell's exit service is called, so code after a close or exit call does not
 * run.
 */
#include "translators/exodus/exodus_main.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/run_stop.h"
#include "modeldb/record_store.h"
#include "translators/exodus/exodus_model.h"
#include "translators/exodus/exodus_readers.h"
#include "translators/exodus/exodus_services.h"
#include "translators/exodus/exodus_sets.h"
#include "translators/exodus/exodus_text.h"

namespace exodus {
namespace {

constexpr std::int32_t kBoxError = 2;
constexpr std::int32_t kBoxRetryCancel = 4;
constexpr std::int32_t kAnswerRetry = 6;

[[noreturn]] void exit_now() {
    exo_services().exit_translator();
    // The throw keeps the noreturn promise even when the exit service comes back to its caller.
    throw common::RunStop("EXIT_TRANSLATOR", kTranslatorExitReason);
}

// Shows the error box of a model or output failure and closes the run with
// its output marked incomplete.
[[noreturn]] void fail(const std::string& text) {
    exo_services().message_box(text, kBoxError);
    exo_services().mark_incomplete();
    EXO_CLOSE();
}

} // namespace

void exo_reset_run() {
    EXO_OUTPUT.reset();
    EXO_MODEL.reset();
    exo_epr_reset();
}

void EXO_SETUP(std::int32_t& id, std::int32_t& columns, std::int32_t& rows, std::int32_t& font_kind) {
    id = kExodusTranslatorId;
    columns = 71;
    rows = 14;
    font_kind = 2;
}

void EXO_OPEN_PROBLEM() {
    auto& sv = exo_services();
    // The lambda can only return true, since any answer but Retry throws; the return value lets a
    // missing command-line problem switch the run to dialog mode.
    auto ask = [&]() -> bool {
        // Box after a missing problem: Retry goes (back) to the dialogs,
        // anything else ends the program.
        const std::int32_t answer = sv.message_box(
            "Problem does not exist.\rPress Retry to continue.\rPress Cancel to quit.", kBoxRetryCancel);
        if (answer != kAnswerRetry) exit_now();
        return true;
    };
    // An argument count of 1 goes straight to the dialogs. With a count of 2 the .MAS file is
    // checked first, and the dialogs open only if it is missing and the user answers Retry.
    bool dialog_mode = sv.arg_count() == 1;
    if (!dialog_mode && !sv.problem_file_exists(".MAS")) dialog_mode = ask();
    while (dialog_mode) {
        sv.ask_file(1);
        if (sv.problem_file_exists(".MAS")) {
            sv.ask_file(2);
            break;
        }
        ask();
    }

    const std::filesystem::path work = sv.work_file(".TXT");
    std::error_code ec;
    // The error_code overload keeps a missing old file from throwing.
    std::filesystem::remove(work, ec);
    EXO_OUTPUT.reset();
    EXO_OUTPUT.file = std::fopen(work.c_str(), "wb");
    if (!EXO_OUTPUT.file) {
        sv.message_box("Cannot create the output file " + work.string(), kBoxError);
        sv.mark_incomplete();
        exit_now();
    }
}

void EXO_READ_MODEL() {
    ExoModel& m = EXO_MODEL;
    if (EXO_READ_NODES(m) != 1) fail("Nodal coordinates not defined");
    if (EXO_READ_GROUPS(m) != 1) fail("Element groups are not defined");
    // Unlike the two readers above, this one has two distinct failure results, 0 and 2; any other
    // value lets the run continue.
    const std::int32_t r = EXO_READ_ELEMENTS(m);
    if (r == 0) fail("Element connectivities not defined");
    if (r == 2) fail("Undefined element node label.");
    const std::int32_t table = 1, item = 3, word = 31;
    const std::int32_t load_case = modeldb::DB_GET_INT(table, item, word);
    // The stored load case is lowered by one for the reader, so 3 is passed as 2.
    EXO_READ_LOADS(m, load_case - 1);
}

void EXO_WRITE_FILE() {
    exo_epr_reset();
    EXO_MODEL.reset();
    EXO_READ_MODEL();
    ExoModel& m = EXO_MODEL;
    EXO_ELEMENT_SEQUENCE(m);
    EXO_COUNT_SIDE_SETS(m);
    ExoText out(EXO_OUTPUT.file);
    EXO_WRITE_HEADER(m, exo_services().problem_path(), exo_services().date_time(), out);
    EXO_WRITE_COORDS(m, out);
    EXO_WRITE_BLOCKS(m, out);
    EXO_WRITE_NODE_SET(m, out);
    EXO_WRITE_SIDE_SETS(m, out);
    out.line("! Property data goes here");
    // A failed flush is only recorded here; EXO_CLOSE reports it.
    if (!out.flush()) EXO_OUTPUT.failed = true;
}

void EXO_MAIN() {
    EXO_OPEN_PROBLEM();
    const std::int32_t one = 1, four = 4;
    modeldb::DB_REGISTER_FILES(".MAS", four, one);
    EXO_WRITE_FILE();
    EXO_CLOSE();
}

void EXO_CLOSE() {
    auto& sv = exo_services();
    bool failed = EXO_OUTPUT.failed;
    if (EXO_OUTPUT.file) {
        // fclose stands first in the condition so that it runs even when an earlier write has
        // already failed.
        failed = std::fclose(EXO_OUTPUT.file) != 0 || failed;
        // Clearing the pointer keeps a second call, for example through EXO_STOP, from closing the
        // same file twice.
        EXO_OUTPUT.file = nullptr;
    }
    if (failed) {
        // Cleared so that a repeated close does not show the error box again.
        EXO_OUTPUT.failed = false;
        sv.message_box("Error writing the output file " + sv.work_file(".TXT").string(), kBoxError);
        sv.mark_incomplete();
    }
    sv.rename_output(".TXT");
    EXO_MODEL.reset();
    exo_epr_reset();
    exit_now();
}

void EXO_STOP() { EXO_CLOSE(); }

} // namespace exodus
