#include "solver/shell/master_control.h"

#include <algorithm>
#include <array>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/path_text.h"

namespace solver::shell {

std::uint64_t master_word_position(std::int32_t record_length, int item, int word) {
    return static_cast<std::uint64_t>(item + 3) * static_cast<std::uint64_t>(record_length) +
           4u * static_cast<std::uint64_t>(word);
}

MasterWords::MasterWords(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw MasterFileError(path.string() + ": no such master control file");
    try {
        file_ = common::FileHandle::open(path, common::FileHandle::Mode::update);
        std::uint8_t word[4];
        file_.read_at(0, word, 4);
        record_length_ = common::get_i32(word);
    } catch (const common::FileError& e) {
        throw MasterFileError(e.what());
    }
    if (record_length_ <= 0 || record_length_ % 4 != 0)
        throw MasterFileError(path.string() + ": record length " +
                              std::to_string(record_length_) +
                              " in the first word is not a positive multiple of 4");
}

std::uint64_t MasterWords::position(int item, int word) const {
    const std::uint64_t pos = master_word_position(record_length_, item, word);
    if (pos + 4 > file_.size())
        throw MasterFileError(file_.path().string() + ": item " + std::to_string(item) +
                              " word " + std::to_string(word) + " at byte " +
                              std::to_string(pos) + " lies beyond the end of the file (" +
                              std::to_string(file_.size()) + " bytes, record length " +
                              std::to_string(record_length_) + ")");
    return pos;
}

std::int32_t MasterWords::read(int item, int word) const {
    std::uint8_t b[4];
    try {
        file_.read_at(position(item, word), b, 4);
    } catch (const common::FileError& e) {
        throw MasterFileError(e.what());
    }
    return common::get_i32(b);
}

void MasterWords::write(int item, int word, std::int32_t value) const {
    std::uint8_t b[4];
    common::put_i32(b, value);
    try {
        file_.write_at(position(item, word), b, 4);
    } catch (const common::FileError& e) {
        throw MasterFileError(e.what());
    }
}

MasterPeek peek_master_control(const std::filesystem::path& path) {
    const MasterWords mas(path);
    MasterPeek peek;
    peek.edition_flag = mas.read(33, 15);
    peek.language = mas.read(3, 14);
    mas.read(25, 17);  // checks that the word is there before it is overwritten
    mas.write(25, 17, 0);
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
