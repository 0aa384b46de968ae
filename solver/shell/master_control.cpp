#include "solver/shell/master_control.h"

#include <array>
#include <exception>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/path_text.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/raw_reader.h"
#include "modeldb/record_store.h"

namespace solver::shell {
namespace {

// Opens the problem's .MAS with the raw reader. With `capture` the store's
// message about a damaged file is caught (and the default report restored),
// so that it becomes one MasterFileError; otherwise it goes to the report the
// run installed.
void open_check(bool capture) {
    const std::filesystem::path path = problem_file_path(".MAS");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw MasterFileError(path.string() + ": no such master control file");
    std::string fault;
    if (capture)
        modeldb::set_report_hook([&fault](const std::string& text, bool) {
            if (fault.empty()) fault = text;
        });
    modeldb::RawReader reader;
    std::int32_t opened = 0;
    try {
        opened = modeldb::DBF_RAW_OPEN(reader, ".MAS");
        // Every item's record holds its own number (word 0), so that no
        // word of the run reaches another item's record.
        std::uint8_t own[4];
        for (std::int32_t slot = 0; opened != 0 && slot < static_cast<std::int64_t>(reader.index.size()); ++slot)
            modeldb::DBF_RAW_READ(slot, own, 4, reader);
    } catch (const common::RunStop& e) {
        if (fault.empty()) fault = e.what();
    }
    reader.close();
    if (capture) modeldb::set_report_hook({});
    if (!fault.empty()) throw MasterFileError(fault);
    if (opened == 0)
        throw MasterFileError(path.string() + ": the master control file cannot be read or holds no item");
}

} // namespace

void check_master_file() { open_check(false); }

MasterPeek peek_master_control() {
    open_check(true);
    MasterPeek peek;
    modeldb::MAS_GET_WORDS(33, 15, 1, &peek.edition_flag, 0);
    modeldb::MAS_GET_WORDS(3, 14, 1, &peek.language, 0);
    const std::int32_t zero = 0;
    modeldb::MAS_PUT_WORDS(25, 17, 1, &zero, 0);
    // The run counts as failed (run status 1) from its start until its final
    // report says otherwise: a run that is refused or killed before then
    // leaves no status of an earlier run, nor a fresh database's "not run".
    const std::int32_t failed = 1;
    modeldb::MAS_PUT_WORDS(19, 13, 1, &failed, 1);
    return peek;
}

std::filesystem::path problem_file_path(std::string_view extension) {
    return common::resolve_any_case(common::ProblemFileName(extension));
}

std::optional<FileHeaderWords> FILE_HEADER_READ(std::string_view extension) {
    const std::filesystem::path path = problem_file_path(extension);
    // A unit that holds the file open is closed first.
    const std::string named = common::ProblemFileName(extension);
    for (int u = 1; u <= common::UNIT_TABLE.high_water; ++u) {
        const common::UnitSlot& s = common::UNIT_TABLE.slots[static_cast<std::size_t>(u)];
        if (s.in_use() && (s.path == named || s.path == path.string())) common::UNIT_CLOSE(u);
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    try {
        const auto file = common::FileHandle::open(path, common::FileHandle::Mode::read);
        std::array<std::uint8_t, 40> h{};
        if (file.read_some_at(0, h.data(), h.size()) < h.size()) return std::nullopt;
        FileHeaderWords words;
        words.record_length = common::get_i32(&h[0]);
        words.item_count = common::get_i32(&h[4]);
        words.words_per_item = common::get_i32(&h[8]);
        words.highest_item = common::get_i32(&h[32]);
        words.items_in_use = common::get_i32(&h[16]);
        return words;
    } catch (const common::FileError&) {
        return std::nullopt;
    }
}

} // namespace solver::shell
