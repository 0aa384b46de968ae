/*
 * Builds compound files from a flat list of paths and reads them back through a separate Python
 * process, so the writer is not checked against itself. Writing first turns the paths into a tree
 * of nodes, then walks that tree into libgsf. Reading runs a script that prints one tab-separated
 * line per element and parses those lines into an OleView. Stream bytes travel as hex, so tabs and
 * newlines in the content cannot break the line format.
 */
#include "tests/cleaner/compound_fixture.h"

#include <gsf/gsf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/support/run_program.h"

namespace cleaner_test {

namespace {

struct Node {
    // True by default, so parents that appear only inside a longer path become storages without an
    // entry of their own.
    bool storage = true;
    std::string data;
    std::map<std::string, Node> children;
    std::optional<ClassId> class_id;
};

// Writes the children depth first, in name order because they sit in a map, whatever order the
// layout listed them in. Each child is closed before its parent, and the caller closes the parent
// it passed in.
void write_children(GsfOutfile* parent, const Node& node) {
    for (const auto& [name, child] : node.children) {
        GsfOutput* out = gsf_outfile_new_child(parent, name.c_str(), child.storage);
        if (!out) throw std::runtime_error("cannot create element " + name);
        if (child.storage) {
            if (child.class_id) gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out), child.class_id->data());
            write_children(GSF_OUTFILE(out), child);
        } else if (!child.data.empty()) {
            gsf_output_write(out, child.data.size(), reinterpret_cast<const guint8*>(child.data.data()));
        }
        gsf_output_close(out);
        g_object_unref(out);
    }
}

// Turns two hex digits into one byte, so "4100" gives the bytes 0x41 and 0x00. A single digit left
// at the end is dropped, and a pair that does not start with a hex digit makes stoi throw.
std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// A python3 that has olefile: Debian's first (a user's own interpreter
// earlier on PATH may lack Debian's modules), then any on PATH.
std::string find_python_with_olefile() {
    std::vector<std::string> candidates = {"/usr/bin/python3"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty()) candidates.push_back(dir + "/python3");
    }
    for (const auto& candidate : candidates) {
        if (!std::filesystem::exists(candidate)) continue;
        // Python exits with a non-zero code when the import fails, so exit code 0 shows the module
        // can be loaded.
        const auto r = testsupport::run_program(candidate, {"-c", "import olefile"});
        if (r.exit_code == 0) return candidate;
    }
    return {};
}

// A failure to open or read the file is printed as an ERROR line with exit code 0, so a non-zero
// code means the script itself could not run. Lines are collected and printed at the end, so an
// ERROR never follows a partial listing.
constexpr const char* kListScript = R"PY(
import sys, olefile
strict = sys.argv[2] == "strict"
try:
    ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT if strict else olefile.DEFECT_FATAL)
    lines = ["SECTOR\t%d" % ole.sectorsize, "ROOTCLASS\t%s" % (ole.root.clsid or "-")]
    for entry in ole.listdir(streams=True, storages=True):
        path = "/".join(entry)
        if ole.get_type(entry) == olefile.STGTY_STORAGE:
            lines.append("STORAGE\t%s\t%s" % (path, ole.getclsid(entry) or "-"))
        elif strict:
            lines.append("STREAM\t%s\t%s" % (path, ole.openstream(entry).read().hex()))
        else:
            lines.append("STREAM\t%s\t" % path)
    ole.close()
except Exception as e:
    print("ERROR\t%s: %s" % (type(e).__name__, e))
    sys.exit(0)
print("\n".join(lines))
)PY";

} // namespace

void write_compound(const std::filesystem::path& file, const CompoundLayout& layout) {
    Node root;
    for (const auto& element : layout.elements) {
        Node* node = &root;
        std::stringstream parts(element.path);
        std::vector<std::string> names;
        for (std::string name; std::getline(parts, name, '/');) names.push_back(name);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The lookup creates missing nodes, and only the last name takes the element's type
            // and data. "ThirdPtyStore/Vlmworks" thus gives a storage holding a stream. A repeated
            // path overwrites type and data but keeps the children.
            node = &node->children[names[i]];
            const bool last = i + 1 == names.size();
            if (last) {
                node->storage = element.storage;
                node->data = element.data;
            }
        }
    }
    for (const auto& [path, id] : layout.storage_classes) {
        Node* node = &root;
        std::stringstream parts(path);
        // Throws std::out_of_range when the path was not created by an element above, so a
        // mistyped class id path cannot pass unnoticed.
        for (std::string name; std::getline(parts, name, '/');) node = &node->children.at(name);
        node->class_id = id;
    }

    gsf_init();
    GError* err = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(file.c_str(), &err);
    if (!sink) throw std::runtime_error("cannot create " + file.string());
    GsfOutfile* ole = gsf_outfile_msole_new_full(sink, layout.sector_size, 64);
    if (layout.root_class) gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole), layout.root_class->data());
    write_children(ole, root);
    // The root is closed after all its children, and before the references to it and its sink are
    // dropped.
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(sink);
}

std::string random_payload(std::size_t size, std::uint64_t seed) {
    // The same seed gives the same bytes on every platform, because the standard fixes this
    // generator's sequence. The unsigned product simply wraps for large seeds.
    std::mt19937_64 generator(seed * 0x9E3779B97F4A7C15ull + 12345);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(generator() & 0xFF);
    return out;
}

// The first three fields are stored low byte first and the last eight bytes in order: bytes 00 to
// 0F print as 03020100-0504-0706-0809-0A0B0C0D0E0F. The cast keeps a fourth byte of 0x80 or more
// from overflowing int. The text is 36 characters plus the terminator.
std::string class_id_text(const ClassId& id) {
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  id[0] | id[1] << 8 | id[2] << 16 | static_cast<unsigned>(id[3]) << 24, id[4] | id[5] << 8,
                  id[6] | id[7] << 8, id[8], id[9], id[10], id[11], id[12], id[13], id[14], id[15]);
    return text;
}

OleView read_with_olefile(const std::filesystem::path& file, bool strict) {
    // Static, so the search, which starts interpreters, runs once per test process.
    static const std::string python = find_python_with_olefile();
    OleView view;
    if (python.empty()) {
        // Records a failure without ending the test, so callers still get a view, with opened
        // false.
        ADD_FAILURE() << "no python3 with the olefile module (Debian package python3-olefile)";
        view.error = "no olefile";
        return view;
    }
    const auto r = testsupport::run_program(python, {"-c", kListScript, file.string(), strict ? "strict" : "lenient"});
    if (r.exit_code != 0) {
        ADD_FAILURE() << "olefile listing failed: " << r.err;
        view.error = r.err;
        return view;
    }
    std::stringstream lines(r.out);
    // Assumed true until an ERROR line turns it off again.
    view.opened = true;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::stringstream parts(line);
        // getline yields no field after a trailing tab, so an empty stream's line has two fields
        // instead of three; the STREAM branch below then stores an empty string.
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        if (fields.empty()) continue;
        if (fields[0] == "ERROR") {
            view.opened = false;
            view.error = fields.size() > 1 ? fields[1] : "";
        } else if (fields[0] == "SECTOR" && fields.size() == 2) {
            view.sector_size = std::stoi(fields[1]);
        } else if (fields[0] == "ROOTCLASS" && fields.size() == 2) {
            view.root_class = fields[1];
        } else if (fields[0] == "STORAGE" && fields.size() == 3) {
            view.storages.push_back(fields[1]);
            view.storage_classes[fields[1]] = fields[2];
        } else if (fields[0] == "STREAM") {
            view.streams[fields[1]] = fields.size() > 2 ? unhex(fields[2]) : std::string();
        }
    }
    std::sort(view.storages.begin(), view.storages.end());
    return view;
}

} // namespace cleaner_test
