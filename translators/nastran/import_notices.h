#pragma once
// Notices of a run: what the importer read but did not convert, or left out
// because the deck is inconsistent (repeated ids, references to grids that
// no GRID card defines, loads without a face to act on). Each kind of notice
// is counted with the first few ids it concerns; the command file carries
// one comment line per kind after its header, and the same lines go to the
// user beside the screen when the command file is written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nastran {

// One card of a kind the importer does not convert (the keyword as read,
// without the large-field mark).
void NOTICE_NOT_CONVERTED(std::string_view keyword);
// One case of a kind of notice; id 0 names no id.
void NOTICE(std::string_view what, std::int64_t id = 0);

// The notice lines, each at most 79 characters and beginning with the
// comment mark "C***".
std::vector<std::string> notice_lines();
// The cards of a keyword counted as not converted (0 when none).
std::int64_t not_converted_count(std::string_view keyword);
// The count of a kind of notice (0 when none).
std::int64_t notice_count(std::string_view what);

void reset_notices();

}  // namespace nastran
