#pragma once
// VLM2EXO: writes the finite-element model of one problem's model database
// as EXODUS II text. The translator shell hosts it through the four hooks
// below; the text goes to the work name Translator.TXT and the terminate
// hooks move it to the output path with the suffix .TXT. The model database
// is only read.
#include <cstdint>

namespace exodus {

inline constexpr std::int32_t kExodusTranslatorId = 7;

// Set-up hook: translator id 7, a grid of 71 columns by 14 rows, font kind 2.
void EXO_SETUP(std::int32_t& id, std::int32_t& columns, std::int32_t& rows, std::int32_t& font_kind);
// Main hook (worker thread): problem, record store, model and text, close.
// Ends through EXO_CLOSE and does not return.
[[noreturn]] void EXO_MAIN();
// Terminate hooks: close the text, move it to the output path, release the
// run arrays, exit. They do not return.
[[noreturn]] void EXO_STOP();
[[noreturn]] void EXO_CLOSE();

// Settles the problem path (and, in dialog mode, the output path) and opens
// a new Translator.TXT.
void EXO_OPEN_PROBLEM();
// Reads the model and writes every section.
void EXO_WRITE_FILE();
// Runs the readers with the model checks; a failure shows an error box and
// closes the run.
void EXO_READ_MODEL();

// Everything back to the start of a run (tests).
void exo_reset_run();

} // namespace exodus
