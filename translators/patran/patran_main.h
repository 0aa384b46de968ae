#pragma once
// PAT2VLM: turns a PATRAN neutral file into the preprocessor's command file
// (Translator.GEO, moved to the output path with the suffix .GEO) and a
// renumbering report (Translator.INF, likewise .INF), through a scratch
// model database of 15 record-store files that the packet handlers fill and
// the command-file writer reads back. The translator shell hosts it through
// the four hooks below.
#include <cstdint>
#include <string>

namespace patran {

inline constexpr std::int32_t kPatranTranslatorId = 13;

// Set-up hook: translator id 13, a grid of 71 columns by 14 rows, font kind 2.
void PAT_SETUP(std::int32_t& id, std::int32_t& columns, std::int32_t& rows, std::int32_t& font_kind);
// Main hook (worker thread): input, database, packets, command file, report,
// close. Ends through PAT_CLOSE and does not return.
[[noreturn]] void PAT_MAIN();
// Terminate hooks: close and delete the scratch database, move the outputs
// whose files are open, exit. They do not return.
[[noreturn]] void PAT_STOP();
[[noreturn]] void PAT_CLOSE();

// Finds the neutral file (dialogs when the program got no argument) and
// opens it; returns only when it is open.
void PAT_OPEN_INPUT();
// Registers, deletes and creates the scratch database with its .MAS defaults.
void PAT_CREATE_DATABASE();

// Shows the first 45 characters of the writer's message line at row 5,
// column 5 and writes them to the command file as the comment "C* " and
// the 45 characters.
void ECHO_MESSAGE(const std::string& message);

} // namespace patran
