/*
 * Builds the names of database and work files from the shell state and moves finished outputs to
 * the output path. ShellFileName serves the database files and WorkFileName the outputs, which
 * RENAME_OUTPUT later joins to the output stem. The incomplete flag affects only renames that come
 * after it is set. After the problem path changes, install_file_names has to run again, because
 * one of the names it hands out is a stored copy.
 */
#include "translators/shell/file_naming.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/file_units.h"
#include "common/path_text.h"
#include "modeldb/record_store.h"
#include "translators/shell/shell_state.h"

namespace translators::shell {
namespace fs = std::filesystem;

namespace {

// Suffixes may come padded: ".MAS" followed by blanks or NUL bytes gives ".MAS". Leading blanks
// are kept.
std::string trimmed_suffix(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return std::string(s);
}

std::string stem_of(const std::string& path, std::int32_t length) {
    // The clamp makes a negative length an empty stem and one past the end the whole path.
    const std::size_t n = static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, static_cast<std::int64_t>(path.size())));
    return path.substr(0, n);
}

void diagnostic(const std::string& line) { shell_message(line); }

// Copies src into a new file beside dst and renames it over dst.
bool copy_into_place(const fs::path& src, const fs::path& dst, std::string& error) {
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = src.string() + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    ::fstat(in, &st);
    // The temporary file sits in the folder of dst because rename works only within one file
    // system. mkostemp replaces the X characters in place, so pattern holds the real name
    // afterwards.
    std::string pattern = dst.string() + ".XXXXXX";
    const int out = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (out < 0) {
        error = dst.string() + ": cannot create a file beside it: " + std::strerror(errno);
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        // A read interrupted by a signal has transferred nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = src.string() + ": read failed: " + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // A write may take fewer bytes than offered: if 40000 of 65536 are taken, the next round
        // offers the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = dst.string() + ": write failed: " + std::strerror(errno);
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // mkostemp creates the file for its owner only, so the permission bits of the source are
    // copied over.
    if (ok) ::fchmod(out, st.st_mode & 07777);
    // Some write errors are reported only at close, so it is checked before the rename. An earlier
    // error keeps its own message.
    if (::close(out) != 0 && ok) {
        error = dst.string() + ": write failed: " + std::strerror(errno);
        ok = false;
    }
    if (ok && ::rename(pattern.c_str(), dst.c_str()) != 0) {
        error = dst.string() + ": cannot be replaced: " + std::strerror(errno);
        ok = false;
    }
    // On failure the temporary file goes and the source stays; the source is removed only once the
    // rename has succeeded.
    if (!ok) {
        ::unlink(pattern.c_str());
        return false;
    }
    ::unlink(src.c_str());
    return true;
}

} // namespace

std::u16string caption_for_id(int id) {
    switch (id) {
    case 5: return u"VELMAR to ABAQUS Translator V2010 -";
    case 7: return u"VELMAR to EXODUS Translator V2011 -";
    case 11: return u"NASTRAN to VELMAR Translator V2011 - ";
    case 13: return u"PATRAN to VELMAR Translator V2010 - ";
    default: return u"Translator";
    }
}

int naming_mode_for_id(int id) { return (id == 5 || id == 7) ? 1 : 2; }

bool has_scratch_database(int id) { return id == 11 || id == 13; }

// In mode 1 without a scratch database the file lies beside the problem: "/m/wing.MAS" with length
// 7 and suffix ".MAS" gives "/m/wing.MAS". Otherwise only the last part of the stem is kept and
// placed in the work folder, if there is one.
std::string ShellFileName(std::string_view suffix) {
    const ShellState& s = SHELL_STATE;
    const ShellRuntime& rt = runtime();
    const std::string sfx = trimmed_suffix(suffix);
    // While no problem path is set the files are named "Translator" in either mode.
    std::string stem = s.naming_mode == 1 ? stem_of(s.problem_path, s.problem_length) : "";
    // Reached in mode 2 as well, where the stem was left empty on purpose by the line above.
    if (stem.empty()) stem = "Translator";
    if ((rt.scratch_database || s.naming_mode != 1) && !rt.work_dir.empty()) {
        std::string base = fs::path(stem).filename().string();
        if (base.empty()) base = "Translator";  // a stem that ends in '/'
        return (rt.work_dir / (base + sfx)).string();
    }
    return stem + sfx;
}

std::string WorkFileName(std::string_view extension) {
    const std::string name = "Translator" + trimmed_suffix(extension);
    const ShellRuntime& rt = runtime();
    return rt.work_dir.empty() ? name : (rt.work_dir / name).string();
}

int PROBLEM_FILE_EXISTS(std::string_view suffix) {
    return common::find_any_case(ShellFileName(suffix)) ? 1 : 0;
}

void GET_PROBLEM_PATH(std::string& text, std::int32_t& length) {
    text = SHELL_STATE.problem_path;
    length = static_cast<std::int32_t>(text.size());
}

// The flag is never cleared here, so each later rename in the run sees it.
void MARK_OUTPUT_INCOMPLETE() { runtime().incomplete = true; }

bool outputs_incomplete() { return runtime().incomplete.load(); }

bool move_into_place(const fs::path& src, const fs::path& dst, std::string& error) {
    if (::rename(src.c_str(), dst.c_str()) == 0) return true;
    // EXDEV means that the two names lie on different file systems, the one failure that copying
    // can get round. errno has to be read before another call can change it.
    if (errno == EXDEV) return copy_into_place(src, dst, error);
    error = "cannot move " + src.string() + " to " + dst.string() + ": " + std::strerror(errno);
    return false;
}

int RENAME_OUTPUT(std::string_view extension, int mode) {
    SHELL_SAFE_POINT();
    const ShellState& s = SHELL_STATE;
    const std::string ext = trimmed_suffix(extension);
    const std::string output_stem = stem_of(s.output_path, s.output_length);
    if (output_stem.empty()) {
        diagnostic("Translator" + ext + ": no output path is set; the output stays unnamed");
        return -1;
    }
    // With output path "/out/a.inp" and length 6, the extension ".INP" gives "/out/a.INP".
    const fs::path output = output_stem + ext;
    const fs::path work = WorkFileName(ext);
    std::string error;
    // Moving back ignores the incomplete flag: it takes the plain output name, not the ".partial"
    // one.
    if (mode == 1) {
        if (move_into_place(output, work, error)) return 0;
        diagnostic(error);
        return -1;
    }
    // Read once, so that target, kept name and messages agree even if the flag is set meanwhile.
    const bool partial = outputs_incomplete();
    const fs::path target = partial ? fs::path(output.string() + ".partial") : output;
    // The output name is removed first, whatever follows.
    std::error_code ec;
    // symlink_status looks at the link itself, so a link is removed, even a dangling one, and its
    // target is left alone. A directory under that name stays.
    if (fs::exists(fs::symlink_status(output, ec)) && !fs::is_directory(fs::symlink_status(output, ec)))
        fs::remove(output, ec);
    // A missing work file returns -1 without a message, and by now the earlier output is already
    // gone.
    if (!fs::exists(fs::symlink_status(work, ec))) return -1;
    if (!move_into_place(work, target, error)) {
        // The private work folder goes at the end of the run: the output is
        // kept under its work name in the working directory instead, or,
        // failing that, the work folder is kept.
        const fs::path kept = "Translator" + ext + (partial ? ".partial" : "");
        std::string second;
        // The message gives the reason of the first failure; the text in second is not shown.
        if (move_into_place(work, kept, second)) {
            diagnostic(error + "; the output is kept as " + kept.string());
        } else {
            runtime().keep_work_dir = true;
            diagnostic(error + "; the output is kept as " + work.string());
        }
        return -1;
    }
    if (partial)
        diagnostic(output.string() + ": the translation did not complete; what was written is in " +
                   target.string());
    return 0;
}

// "/a/wing.MAS" gives 7. A dot in a folder name does not count, so "/a.b/run" gives its full 8,
// and neither does one that starts the file name, as in ".cfg". With several dots the last one
// decides: "x.tar.gz" gives 5.
std::int32_t path_stem_length(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || dot <= name_start) return static_cast<std::int32_t>(path.size());
    return static_cast<std::int32_t>(dot);
}

void install_file_names() {
    // This slot takes the name as it is now, while the function handed over below works the name
    // out anew on each call.
    common::PROBLEM_NAME_SLOTS.path[0] = ShellFileName("");
    common::PROBLEM_NAME_SLOTS.selector = 0;
    modeldb::set_file_namer([](std::string_view suffix) { return fs::path(ShellFileName(suffix)); });
}

} // namespace translators::shell
