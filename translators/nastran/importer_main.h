#pragma once
// The importer's hooks and its worker sequence: input prompt and settings,
// the settings file NASSET.DAT, the scratch model database with its default
// records, the record counts that bound the later loops, and the terminate
// hooks that remove the database and rename the outputs.
#include <cstdint>
#include <string>

namespace nastran {

// Shell hooks. NAS_STOP and NAS_CLOSE never return.
void NAS_SETUP(std::int32_t& id, std::int32_t& columns, std::int32_t& rows, std::int32_t& font_kind);
void NAS_MAIN();
[[noreturn]] void NAS_STOP();
[[noreturn]] void NAS_CLOSE();

// Units and flags to their start values.
void SET_UNITS();
// The input prompt and the settings dialog; opens the input as stream 1.
void NAS_OPEN_INPUT();
// NASSET.DAT, the scratch database, the reserved coordinate systems and the
// card tables.
void READ_NASSET();
void NAS_CREATE_DATABASE();
void NAS_DB_SIZES();
void NAS_DEFAULT_CSYS();
// Highest item and item count of each scratch file, and PROGRESS_STEP.
void NAS_DB_FILE_COUNTS();

// Ends the run after a fault in the input: the message in an error box,
// the outputs marked incomplete, then NAS_CLOSE.
[[noreturn]] void NAS_FATAL(const std::string& message);

}  // namespace nastran
