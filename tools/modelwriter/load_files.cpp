/*
 * Turns a model description into the equation numbers and load vectors a solver reads, then writes
 * them as little-endian binary files. make_load_files does the work in memory: it finds the DOFs
 * each node uses, numbers them, collects prescribed values and sums forces into patterns, each
 * stage indexing by the numbers of the one before. Inconsistent input throws there, before
 * write_load_files has anything to write. add_time_curve needs the finished LoadFiles too, since
 * its loaded flag and prescribed curves decide whether curve 1 must exist.
 */
#include "tools/modelwriter/load_files.h"

#include <algorithm>
#include <bit>
#include <string>

#include "modeldb/element_library.h"
#include "tools/modelwriter/model_text.h"

namespace modelwriter {
namespace {

// Libraries 2 and 42 bypass the library table; for the rest the table's own count applies.
std::int32_t dofs_of_library(std::int32_t library) {
    if (library == 2 || library == 42) return 3;  // plane elements carry three DOFs per node
    return modeldb::ELEM_LIBRARY.dofs(library);
}

// Shifting out the lowest byte first fixes the file's byte order whatever the host's: 258 becomes
// 2, 1, 0, 0.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
}

// One framed sequential record: its byte length before and after the data.
void framed(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& data) {
    // The length counts the data alone, not the two markers: seven 4-byte words give 28, and the
    // record takes 36 bytes.
    put_le(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    put_le(out, static_cast<std::uint32_t>(data.size()));
}

template <std::size_t N>
std::vector<std::uint8_t> words(const std::array<std::int32_t, N>& w) {
    std::vector<std::uint8_t> out;
    for (const std::int32_t v : w) put_le(out, static_cast<std::uint32_t>(v));
    return out;
}

} // namespace

LoadFiles make_load_files(const ModelText& model) {
    return make_load_files(model.db, model.forces, model.generated, model.motion_curves);
}

// The database is const here, so a missing curve 1 is only assumed to exist; add_time_curve must
// store it afterwards.
LoadFiles make_load_files(const ModelDatabase& db, const std::vector<NodalForce>& forces,
                          const std::vector<GeneratedNodeDofs>& generated,
                          const std::map<std::int32_t, std::int32_t>& motion_curves) {
    LoadFiles f;
    f.nodes = db.highest(".NOD");
    for (const GeneratedNodeDofs& g : generated) f.nodes = std::max(f.nodes, g.node);
    const auto N = static_cast<std::size_t>(f.nodes);
    // DOFs per node used by the elements.
    std::vector<std::int32_t> used(N + 1, 0);
    // A node shared by elements of different libraries keeps the largest DOF count: 3 from one and
    // 6 from another give 6. Nodes no element or generated entry touches stay at 0 and get no
    // equations.
    for (const std::int32_t e : db.items(".ELE")) {
        const std::int32_t group = db.word_int(".ELE", e, 1);
        const std::int32_t dofs = dofs_of_library(db.word_int(".EGR", group, 1));
        // At most 24 node fields, 5 to 28, are read per element. Node numbers outside 1..nodes are
        // skipped, which keeps the index into used valid.
        const std::int32_t count = std::min(db.word_int(".ELE", e, 4), 24);
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t node = db.word_int(".ELE", e, 5 + k);
            if (node >= 1 && node <= f.nodes) used[static_cast<std::size_t>(node)] = std::max(used[static_cast<std::size_t>(node)], dofs);
        }
    }
    // No upper check is needed, because nodes was already raised to the highest generated node.
    for (const GeneratedNodeDofs& g : generated)
        if (g.node >= 1) used[static_cast<std::size_t>(g.node)] = std::max(used[static_cast<std::size_t>(g.node)], g.dofs);
    // Restraint digits and values of each node's first block.
    const auto restrained = [&](std::int32_t node, int dof) {
        // DOF 1 is the lowest decimal digit of the code, so 101 restrains DOFs 1 and 3. A node
        // without an item is free, as is any digit other than 1.
        if (!db.has_item(".DSP", node)) return false;
        std::int32_t code = db.word_int(".DSP", node, 2);
        for (int k = 1; k < dof; ++k) code /= 10;
        return code % 10 == 1;
    };
    f.id_array.assign(6 * N, 0);
    // Free DOFs must be numbered in a complete pass first, so that restrained ones follow them
    // without gaps. One node with 3 DOFs and code 1 gives DOFs 2 and 3 equations 1 and 2, and DOF
    // 1 equation 3: neq is 2, vec_len 3.
    std::int32_t next = 0;
    for (std::int32_t n = 1; n <= f.nodes; ++n)
        for (int d = 1; d <= used[static_cast<std::size_t>(n)]; ++d)
            if (!restrained(n, d)) f.id_array[static_cast<std::size_t>(6 * (n - 1) + d - 1)] = ++next;
    f.neq = next;
    // The prescribed values of each restrained DOF and the curve they follow.
    std::vector<float> prescribed;
    // Runs parallel to prescribed: entry k of both belongs to equation neq + 1 + k, because they
    // grow in step with next.
    std::vector<std::int32_t> curve_of;
    for (std::int32_t n = 1; n <= f.nodes; ++n)
        for (int d = 1; d <= used[static_cast<std::size_t>(n)]; ++d)
            if (restrained(n, d)) {
                f.id_array[static_cast<std::size_t>(6 * (n - 1) + d - 1)] = ++next;
                const float value = std::bit_cast<float>(db.word(".DSP", n, 2 + d));
                prescribed.push_back(value);
                const auto motion = motion_curves.find(n);
                curve_of.push_back(motion == motion_curves.end() ? 1 : motion->second);
                if (value != 0.0f) ++f.prescribed_nonzero;
            }
    f.vec_len = next;
    for (const auto& [node, curve] : motion_curves) {
        if (node < 1 || node > f.nodes || !db.has_item(".DSP", node))
            throw ModelError("motion of node " + std::to_string(node) + ": the node has no restraint to move");
        if (curve < 1 || curve > 100) throw ModelError("motion of node " + std::to_string(node) + ": curve outside 1..100");
    }
    if (f.prescribed_nonzero > 0) {
        // Each curve's vector has full length, with zeros where other curves apply. Values 0.5 on
        // curve 1 and 2 on curve 3 give {0.5, 0} and {0, 2}. Zero-valued restraints also create
        // their curve's entry once any value is non-zero.
        for (std::size_t k = 0; k < prescribed.size(); ++k) {
            auto& values = f.prescribed_by_curve[curve_of[k]];
            values.resize(prescribed.size(), 0.0f);
            values[k] = prescribed[k];
        }
        if (const auto one = f.prescribed_by_curve.find(1); one != f.prescribed_by_curve.end()) f.prescribed = one->second;
    }

    // The load patterns: one per defined time curve, in curve order (curve 1
    // is defined whenever there are loads: the description gives it or
    // add_time_curve adds its ramp).
    f.loaded = !forces.empty() || db.highest(".PSR") > 0;
    const bool curve1 = f.loaded || f.prescribed_by_curve.count(1) != 0;
    const auto defined = [&](std::int32_t c) {
        // Curve c is flagged in field 2c - 1 of item 1, so curve 3 in field 5.
        return (db.has_item(".ITC", 1) && db.word_int(".ITC", 1, 2 * c - 1) != 0) || (c == 1 && curve1);
    };
    std::array<std::int32_t, 101> record{};  // curve -> its pattern record (0: not defined)
    std::int32_t records = 0;
    // Record numbers close the gaps between curves: with curves 1 and 3 defined, curve 3 has
    // record 2.
    for (std::int32_t c = 1; c <= 100; ++c)
        if (defined(c)) record[static_cast<std::size_t>(c)] = ++records;
    // Only the count is cleared; one zero pattern is still stored below.
    if (!f.loaded) records = 0;
    // The store holds at least one record (of zeros without loads).
    const auto record_of = [&](std::int32_t curve, const std::string& what) {
        if (curve < 1 || curve > 100 || record[static_cast<std::size_t>(curve)] == 0)
            throw ModelError(what + " follows time curve " + std::to_string(curve) +
                             ", which the description does not define");
        return record[static_cast<std::size_t>(curve)];
    };
    f.patterns.assign(static_cast<std::size_t>(std::max(records, 1)), std::vector<float>(static_cast<std::size_t>(f.vec_len), 0.0f));
    for (const NodalForce& force : forces) {
        // The range test comes before the lookup to keep the index inside id_array; 0 then means
        // either a bad node or DOF, or an unused DOF.
        const std::int32_t eq = force.node >= 1 && force.node <= f.nodes && force.dof >= 1 && force.dof <= 6
                                    ? f.id_array[static_cast<std::size_t>(6 * (force.node - 1) + force.dof - 1)]
                                    : 0;
        const std::string what = "force on node " + std::to_string(force.node) + " DOF " + std::to_string(force.dof);
        if (eq == 0) throw ModelError(what + ": no element gives that node this degree of freedom");
        const std::int32_t r = record_of(force.curve, what);
        // Forces on the same DOF and curve add up. A restrained DOF has an equation too, so its
        // force lands beyond neq.
        f.patterns[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(eq) - 1] += force.value;
    }
    // Called only for its check that the curve is defined; pressures add nothing to the patterns.
    for (const std::int32_t e : db.items(".PSR"))
        for (std::int32_t face = 1; face <= 6; ++face)
            if (const std::int32_t c = db.word_int(".PSR", e, face); c != 0)
                record_of(c, "the pressure on face " + std::to_string(face) + " of element " + std::to_string(e));
    f.ldt1 = {f.neq, f.vec_len, records, 0, 0, 0, 0};
    f.ldt3[0] = f.loaded ? 1 : 0;                 // curves
    f.ldt3[3] = f.prescribed_nonzero;             // prescribed non-zero displacements
    f.ldt3[106] = f.vec_len - f.neq;              // reaction forces
    // Curve 1 sets index 6 and curve 100 index 105, just below the reaction count at 106.
    for (const auto& entry : f.prescribed_by_curve)
        f.ldt3[static_cast<std::size_t>(6 + entry.first - 1)] = 1;  // the curve scales its prescribed values
    return f;
}

void add_time_curve(ModelDatabase& db, const LoadFiles& files) {
    const bool curve1 = files.loaded || files.prescribed_by_curve.count(1) != 0;
    if (!curve1) return;
    if (db.has_item(".ITC", 1) && db.word_int(".ITC", 1, 1) != 0) return;  // the description gives curve 1
    float end = std::bit_cast<float>(db.word(".MAS", 5, 12));
    // A zero, negative or NaN end time becomes 1, so the ramp's two points never share a time.
    if (!(end > 0)) end = 1;
    db.set_int(".ITC", 1, 2 - 1, 1);    // field 2: curve 1 defined
    db.set_int(".ITC", 2, 2 - 1, 2);    // field 2: two points
    db.set_float(".ITC", 11, 1, 0.0f);  // point 1: time, value (fields 2, 3)
    db.set_float(".ITC", 11, 2, 0.0f);
    db.set_float(".ITC", 12, 1, end);   // point 2
    db.set_float(".ITC", 12, 2, 1.0f);
}

void write_load_files(const LoadFiles& files, const std::filesystem::path& problem) {
    const std::string base = problem.string();
    std::vector<std::uint8_t> ida;
    for (const std::int32_t v : files.id_array) put_le(ida, static_cast<std::uint32_t>(v));
    write_model_file(base + ".IDA", ida);
    std::vector<std::uint8_t> ldt;
    framed(ldt, words(files.ldt1));
    framed(ldt, words(files.ldt2));
    framed(ldt, words(files.ldt3));
    // The map iterates by ascending curve number, matching the flags in the third record. With no
    // non-zero prescribed value it is empty and the file ends after three records.
    for (const auto& entry : files.prescribed_by_curve) {
        std::vector<std::uint8_t> values;
        for (const float v : entry.second) put_le(values, std::bit_cast<std::uint32_t>(v));
        framed(ldt, values);
    }
    write_model_file(base + ".LDT", ldt);
    std::vector<std::uint8_t> lds;
    // Patterns follow one another without length markers, so a reader needs vec_len to find where
    // each begins.
    for (const auto& pattern : files.patterns)
        for (const float v : pattern) put_le(lds, std::bit_cast<std::uint32_t>(v));
    write_model_file(base + ".LDS", lds);
}

} // namespace modelwriter
