/*
 * Hands a ParsedText to the EXODUS II library in a fixed sequence: create, overall sizes,
 * coordinates, blocks, then sets. The sizes come from the counts declared in the text and the data
 * from its lists, so the two have to agree beforehand. The first call that fails ends the function
 * with its name as the message, and the guard object closes the file on that path too.
 */
#include "tests/translators/exodus/exodus_binary.h"

#include <exodusII.h>

#include <vector>

namespace exotest {
namespace {

// Closes the file on every way out.
class ExodusFile {
public:
    explicit ExodusFile(const std::string& path) {
        // Both word sizes are 8 because coordinates are passed in, and stored, as double.
        int cpu_word = 8, io_word = 8;
        id_ = ex_create(path.c_str(), EX_CLOBBER, &cpu_word, &io_word);
    }
    ~ExodusFile() {
        // A negative id means ex_create failed, which leaves nothing to close.
        if (id_ >= 0) ex_close(id_);
    }
    ExodusFile(const ExodusFile&) = delete;
    ExodusFile& operator=(const ExodusFile&) = delete;
    int id() const { return id_; }

private:
    int id_ = -1;
};

} // namespace

std::string write_exodus_binary(const ParsedText& t, const std::string& path) {
    ExodusFile file(path);
    const int id = file.id();
    if (id < 0) return "ex_create failed for " + path;
    if (ex_put_init(id, "converted from EXODUS II text", 3, t.nodes, t.elements, t.blocks, t.node_sets, t.side_sets) < 0)
        return "ex_put_init";
    std::vector<double> x, y, z;
    for (const auto& c : t.coords) {
        x.push_back(c[0]);
        y.push_back(c[1]);
        z.push_back(c[2]);
    }
    if (t.nodes > 0 && ex_put_coord(id, x.data(), y.data(), z.data()) < 0) return "ex_put_coord";
    for (const auto& b : t.block_list) {
        if (ex_put_elem_block(id, b.id, b.name.c_str(), b.count, b.npe, 0) < 0) return "ex_put_elem_block " + b.name;
        // The library takes one flat list, element after element: two elements of 4 nodes give 8
        // entries.
        std::vector<int> conn;
        for (const auto& e : b.conn) conn.insert(conn.end(), e.begin(), e.end());
        if (!conn.empty() && ex_put_elem_conn(id, b.id, conn.data()) < 0) return "ex_put_elem_conn " + b.name;
    }
    if (t.node_sets > 0) {
        // The set is stored under id 1 with 0 distribution factors, so t.set_values is not
        // written.
        std::vector<int> nodes(t.set_nodes.begin(), t.set_nodes.end());
        if (ex_put_node_set_param(id, 1, static_cast<int>(nodes.size()), 0) < 0 ||
            ex_put_node_set(id, 1, nodes.data()) < 0)
            return "ex_put_node_set";
    }
    for (const auto& s : t.side_list) {
        std::vector<int> elements, sides;
        for (const auto& [e, side] : s.sides) {
            elements.push_back(e);
            sides.push_back(side);
        }
        if (ex_put_side_set_param(id, s.id, static_cast<int>(elements.size()), 0) < 0 ||
            ex_put_side_set(id, s.id, elements.data(), sides.data()) < 0)
            return "ex_put_side_set " + std::to_string(s.id);
    }
    return {};
}

} // namespace exotest
