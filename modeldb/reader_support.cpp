/*
 * Fetches model-file records into zero-padded buffers, picks words out of them, and turns bad
 * input into a shown message followed by a RunStop exception.
 */
#include "modeldb/reader_support.h"

#include <algorithm>
#include <cstring>

#include "common/le_bytes.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"

namespace modeldb::readers {

bool read_item(RawReader& reader, std::int64_t slot, std::span<std::uint8_t> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    // DBF_RAW_READ would report such a slot as a refused access; here it is a quiet false.
    if (slot < 0 || slot >= item_slots(reader)) return false;
    const std::int64_t R = reader.header[HDR_RECORD_LENGTH];
    // A longer read would run into the next record: with R = 64 and a 104-byte buffer, 64 bytes
    // are read and 40 stay zero.
    const auto bytes = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(out.size()), R));
    const auto s = static_cast<std::int32_t>(slot);
    return DBF_RAW_READ(s, out.data(), bytes, reader) != 0;
}

void note(const std::string& text) {
    const auto& box = common::run_hooks().text_box;
    if (box)
        box(text, 2);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void refuse_file(const std::filesystem::path& file, std::int64_t item, const std::string& text) {
    std::string message = "Model database file \"" + file.string() + "\"";
    // Item 0 or below names the file alone.
    if (item > 0) message += ", item " + std::to_string(item);
    message += ": " + text + "; the run stops.";
    note(message);
    throw common::RunStop(message, common::STOP_FILE_FAULT);
}

void refuse(RawReader& reader, std::int64_t item, const std::string& text) {
    const auto path = reader.path;
    reader.close();
    refuse_file(path, item, text);
}

std::int32_t word_i(std::span<const std::uint8_t> rec, std::int64_t w) {
    // w is not checked: the record must hold 4 * w + 4 bytes, 36 for word 8.
    return common::get_i32(rec.data() + 4 * w);
}

float word_f(std::span<const std::uint8_t> rec, std::int64_t w) { return common::get_f32(rec.data() + 4 * w); }

} // namespace modeldb::readers
