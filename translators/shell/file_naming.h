#pragma once
// Names of the files a translator reads and writes, and the move of its
// outputs to the output path.
//
// Database files: in naming mode 1 the problem path's first problem_length
// bytes followed by the suffix (an exporter reads the problem's own model
// database so); in naming mode 2, and while no problem path is set, the word
// "Translator" followed by the suffix. An importer's database is a scratch database: its files always
// live in the run's private work folder, so that it can never replace a
// model database beside the input file and two runs in one folder never
// share one.
//
// Outputs are written under their work names, "Translator" followed by the
// extension, in the private work folder, and RENAME_OUTPUT moves each to the
// output path followed by the extension. When the run was terminated (Esc
// answered Yes, the Stop key, SIGTERM, a cancelled file dialog) or ended on
// an error, the output is incomplete: it is moved to the output name
// followed by ".partial" instead, and the output name itself is removed, so
// that no truncated file stands under a name that looks complete. An
// output that cannot be moved there stays in the working directory under its
// work name (with ".partial" when incomplete), or in the kept work folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace translators::shell {

// Captions by translator id (5, 7, 11, 13; "Translator" otherwise).
std::u16string caption_for_id(int translator_id);
// Naming mode set at start-up: 1 for the exporters (5, 7), 2 otherwise.
int naming_mode_for_id(int translator_id);
// The importers (11, 13) keep a scratch database.
bool has_scratch_database(int translator_id);

// The database file name for a suffix (".MAS").
std::string ShellFileName(std::string_view suffix);
// The work name of an output: "Translator" followed by the extension, in
// the private work folder (in the working directory when there is none).
std::string WorkFileName(std::string_view extension);
// 1 when the file ShellFileName names exists (also when only the case of
// its name differs), else 0.
int PROBLEM_FILE_EXISTS(std::string_view suffix);
// The whole problem path and its length in bytes (0 and empty when unset).
void GET_PROBLEM_PATH(std::string& text, std::int32_t& length);

// Mode 0: moves the work name of the extension to the output name (see
// above), replacing the file there; mode 1 moves the output name back to the
// work name. Returns 0 on success, -1 when nothing was moved (a message on
// standard error names the files).
int RENAME_OUTPUT(std::string_view extension, int mode);

// Marks the outputs of this run as incomplete: later renames give them the
// ".partial" names. A translator calls it before it ends on a fatal error.
void MARK_OUTPUT_INCOMPLETE();
bool outputs_incomplete();

// Renames src to dst (replacing dst); across file systems copies into a
// temporary file beside dst first and renames that, so dst is never seen
// half written. false with a message in error when it fails.
bool move_into_place(const std::filesystem::path& src, const std::filesystem::path& dst,
                     std::string& error);

// The bytes of a path that names are built from: up to the last "." of its
// file name, or the whole path when the file name has no "." after its
// first character.
std::int32_t path_stem_length(std::string_view path);

// Points the file-unit table's problem name and the record store's file
// names at ShellFileName (after the paths change).
void install_file_names();

} // namespace translators::shell
