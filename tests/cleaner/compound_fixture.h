#pragma once
// Test helpers for compound files: building small part files with libgsf,
// and reading them back with an independent reader (python3's olefile).
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cleaner_test {

// One element of a compound file: a stream with its bytes, or a storage.
// Paths join names with '/'; a storage's parents need no entry of their own.
struct Element {
    std::string path;
    bool storage = false;
    std::string data;  // stream content
};

using ClassId = std::array<std::uint8_t, 16>;

struct CompoundLayout {
    std::vector<Element> elements{};
    unsigned sector_size = 512;
    std::optional<ClassId> root_class{};
    std::map<std::string, ClassId> storage_classes{};  // storage path -> class id
};

// Writes `layout` as a compound file at `file` with libgsf.
void write_compound(const std::filesystem::path& file, const CompoundLayout& layout);

// Distinctive random bytes: `size` bytes from a generator seeded by `seed`.
std::string random_payload(std::size_t size, std::uint64_t seed);

// What olefile sees in a file.
struct OleView {
    bool opened = false;
    std::string error;                         // olefile's complaint when not opened
    std::map<std::string, std::string> streams;  // path -> content
    std::vector<std::string> storages;         // paths, sorted
    std::string root_class;                    // the root's class id as olefile prints it
    std::map<std::string, std::string> storage_classes;  // storage path -> class id text
    int sector_size = 0;
};

// Opens `file` with olefile (strict: incorrect structures are errors) and
// lists every element with its content; not strict, olefile reads on past
// incorrect structures and lists the elements without their content. Fails
// the calling test when no python3 with olefile is found.
OleView read_with_olefile(const std::filesystem::path& file, bool strict = true);

// Class id as olefile prints it: 8-4-4-4-12 upper-case hex of the
// little-endian GUID fields.
std::string class_id_text(const ClassId& id);

} // namespace cleaner_test
