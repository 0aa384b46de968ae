#pragma once
// Helpers shared by the direct model-file readers (not for other callers).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "modeldb/raw_reader.h"

namespace modeldb::readers {

// Reads the data record of item slot + 1 into `out`: at most the file's
// record length, the rest of `out` zero. A slot beyond the file's highest
// item and an absent item leave `out` all zeros and return false.
bool read_item(RawReader& reader, std::int64_t slot, std::span<std::uint8_t> out);

// Number of items to walk (header word 8, the highest item), 0 when closed.
inline std::int64_t item_slots(const RawReader& reader) {
    return reader.file.is_open() ? static_cast<std::int64_t>(reader.index.size()) : 0;
}

// Shows a refusal of bad input in a model file (file, item and value named in
// `text`) and ends the run by throwing common::RunStop. The reader is closed
// first.
[[noreturn]] void refuse(RawReader& reader, std::int64_t item, const std::string& text);
// The same for input that is not tied to one open reader.
[[noreturn]] void refuse_file(const std::filesystem::path& file, std::int64_t item, const std::string& text);

// A note for the user that does not stop the run.
void note(const std::string& text);

// Word w (from 0) of a record as an integer or a 4-byte float.
std::int32_t word_i(std::span<const std::uint8_t> rec, std::int64_t w);
float word_f(std::span<const std::uint8_t> rec, std::int64_t w);

} // namespace modeldb::readers
