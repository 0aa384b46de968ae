#pragma once
// Notices of an importer's run: what it read but did not convert, or left
// out because the input is inconsistent (repeated ids, references to nodes
// that the input does not define, loads without a face to act on). Each kind of notice
// is counted with the first few ids it concerns; the command file carries
// one comment line per kind after its header, and the same lines go to the
// user beside the screen when the command file is written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace translators::shell {

// One card or packet of a kind the importer does not convert (its name as
// read; a trailing large-field mark "*" is dropped).
void NOTICE_NOT_CONVERTED(std::string_view keyword);
// One case of a kind of notice; id 0 names no id.
void NOTICE(std::string_view what, std::int64_t id = 0);

// The notice lines, each at most 79 characters and beginning with the
// comment mark "C***"; noun names what NOTICE_NOT_CONVERTED counts
// ("Cards not converted: ...").
std::vector<std::string> notice_lines(std::string_view noun = "Cards");
// The message of a run whose input leaves no model data: `first_line`, the
// input's path, then why: the notice lines without their comment mark, or
// `no_notice` when there are none.
std::string no_model_data_text(std::string_view first_line, std::string_view path, std::string_view noun,
                               std::string_view no_notice);
// The cards of a keyword counted as not converted (0 when none).
std::int64_t not_converted_count(std::string_view keyword);
// The count of a kind of notice (0 when none).
std::int64_t notice_count(std::string_view what);

void reset_notices();

}  // namespace translators::shell
