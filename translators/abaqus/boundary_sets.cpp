// The connector scan, the boundary node sets and *BOUNDARY lines, the load
// sets (temperature, concentrated-load and distributed-load sets) and the
// thermal surface loads of the first step.
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "common/le_bytes.h"
#include "common/path_text.h"
#include "modeldb/record_store.h"
#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/conditions.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

// List lines of set members: I8 and up to 15 pairs "," I8 per line, then `close`.
void member_lines(const std::vector<std::int32_t>& numbers, std::string_view close = "") {
    // Each line takes 16 numbers, with the comma in front of every number but the first, so no
    // line ends in a separator unless `close` supplies one. With 20 members the first line holds
    // 16 and the second 4; with exactly 16 the count is back at 0 and no blank line follows. An
    // empty list writes nothing.
    Line line;
    int on_line = 0;
    for (const std::int32_t n : numbers) {
        if (on_line > 0) line.t(",");
        line.i(n, 8);
        if (++on_line == 16) {
            line.t(close).write();
            on_line = 0;
        }
    }
    if (on_line > 0) line.t(close).write();
}

// The text `comment` goes into the deck each time such a connector is met, while `box` is shown
// only at the first one of its kind.
struct Untranslated {
    const char* comment;
    const char* box;
};

// The nodal temperatures that the model's load files hold beside the
// database: ".NTP" record k (a 4-byte real per node up to the highest node)
// is the pattern that the k-th defined time curve scales, for the first T
// records, T being word 4 of the first record of ".LDT" (a framed record of
// seven integers; the records after T are the solver's work). Empty
// without the two files.
struct TemperaturePattern {
    // Number of the time curve, 1 to 100, which becomes part of the set's key and so ties the
    // temperatures to their amplitude.
    std::int32_t curve = 0;
    std::vector<float> values;  // [node - 1]
};

std::vector<TemperaturePattern> temperature_patterns() {
    std::vector<TemperaturePattern> out;
    const auto ldt = common::find_any_case(modeldb::store_file_name(".LDT"));
    const auto ntp = common::find_any_case(modeldb::store_file_name(".NTP"));
    const std::int32_t nodes = highest(F_NOD);
    if (!ldt || !ntp || nodes < 1) return out;
    std::ifstream counts(*ldt, std::ios::binary);
    // 32 bytes are the 4-byte length mark (28) and the seven integers, so word 4 starts at byte
    // 16. A mark other than 28 means a different layout, and the result is then empty.
    std::uint8_t first[32] = {};
    if (!counts.read(reinterpret_cast<char*>(first), sizeof first) || common::get_i32(first) != 28) return out;
    const std::int32_t records = common::get_i32(first + 16);
    std::ifstream in(*ntp, std::ios::binary);
    std::vector<std::uint8_t> bytes(4 * static_cast<std::size_t>(nodes));
    std::int32_t k = 0;
    // Two counters run here: c over curve numbers, k over records. With curves 2 and 5 defined and
    // two records, record 1 belongs to curve 2 and record 2 to curve 5. An undefined curve must
    // not advance the file, or all later patterns would be paired with the wrong curve.
    for (std::int32_t c = 1; c <= 100 && k < records; ++c) {
        if (!ABQ_TIME_CURVE_DEFINED(c)) continue;
        ++k;
        // A record that is cut short ends the reading, but the complete patterns before it are
        // kept.
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) break;
        TemperaturePattern p{c, std::vector<float>(static_cast<std::size_t>(nodes))};
        bool any = false;
        for (std::size_t n = 0; n < p.values.size(); ++n) {
            p.values[n] = common::get_f32(&bytes[4 * n]);
            any = any || p.values[n] != 0.0f;
        }
        // An all-zero pattern is dropped only after its record has been read and counted, so the
        // records behind it stay matched to their curves.
        if (any) out.push_back(std::move(p));
    }
    return out;
}

// Temperature sets from the load files' patterns, for a model whose ".LOD"
// holds none: the nodes of one pattern with one temperature, in load case 1
// (the case the model's loads all belong to), applied with the pattern's
// curve as amplitude. A node in two patterns would need two amplitudes at
// once: the deck gives it the later pattern's, with a notice.
void pattern_temperature_sets() {
    AbqState& s = ABQ_STATE;
    const std::vector<TemperaturePattern> patterns = temperature_patterns();
    if (!patterns.empty() && gr(F_MAS, 5, 71) != 0)
        abq_notice("Temperature patterns with a reference temperature: the deck writes each pattern less the "
                   "reference, scaled by its curve, where the solver scales the pattern alone");
    // Kept across all patterns, unlike by_value, so that a node seen in an earlier pattern is
    // recognised. It is indexed by node number, which is why it has one place more than there are
    // values.
    std::vector<std::int32_t> pattern_of_node;
    for (const TemperaturePattern& p : patterns) {
        std::map<float, std::vector<std::int32_t>> by_value;
        pattern_of_node.resize(p.values.size() + 1, 0);
        for (std::size_t n = 1; n <= p.values.size(); ++n) {
            const float t = p.values[n - 1];
            // A value of zero counts as no temperature from this pattern, so such a node joins no
            // set and cannot cause the notice about two curves.
            if (t == 0.0f || !node_defined(static_cast<std::int32_t>(n))) continue;
            if (pattern_of_node[n] != 0)
                abq_notice("Nodes whose temperature follows more than one time curve: the deck applies the "
                           "pattern of the last curve only (node " + std::to_string(n) + ")");
            pattern_of_node[n] = p.curve;
            // Grouping is by the exact float value. The member gets the node offset here because
            // the deck numbers nodes with it, while the checks above use the model's own number.
            by_value[t].push_back(static_cast<std::int32_t>(n) + s.node_offset);
        }
        for (const auto& [t, members] : by_value) {
            // The key has the same form as in ABQ_LOAD_SETS, code * 1000 + load case: curve 3 in
            // case 1 gives 3001. The key is added before the line is written, because the set
            // number is its index, size() - 1.
            s.temp_keys.push_back({t, p.curve, p.curve * 1000 + 1, 1, true});
            Line("*NSET,NSET=TEMP_NSET").i(static_cast<std::int64_t>(s.temp_keys.size() - 1), 8).t(",INSTANCE=PART1-1").write();
            member_lines(members);
        }
    }
}

}  // namespace

// Walks all connector conditions once, before anything relies on the counts or on surface_used.
// Each kind either marks the surfaces of its entity sets as used, is merely counted, or leaves a
// comment in the deck that it is not translated. The counters start from zero, so a second scan
// does not add to the first.
void ABQ_CONNECTOR_SCAN() {
    AbqState& s = ABQ_STATE;
    s.remote_count = s.direct_remote_count = s.pin_count = s.bolt_count = s.spot_weld_count = 0;
    s.link_count = s.virtual_wall_count = s.cyclic_count = s.bearing_count = s.spring16_count = 0;
    s.constraint_counter = 0;
    // The flags only grow here; marks set earlier stay. mark_surfaces returns one flag per surface
    // key, so this size also keeps the writes in mark_set within range.
    if (s.surface_used.size() < s.surface_keys.size()) s.surface_used.resize(s.surface_keys.size(), 0);
    const auto mark_set = [&](const Condition& c, int set) {
        const std::vector<std::uint8_t> flags = mark_surfaces(c, set);
        for (std::size_t f = 1; f < flags.size(); ++f)
            if (flags[f]) s.surface_used[f] = 1;
    };
    const auto untranslated = [&](std::int32_t& count, const Untranslated& u) {
        ++count;
        Line(u.comment).write();
        if (count == 1) abq_message_box(u.box, 2);
    };
    // Items run from 1, and gaps in the numbering are passed over through present().
    for (std::int32_t k = 1; k <= highest(F_SL1); ++k) {
        const Condition c = read_condition(k);
        if (!c.present()) continue;
        switch (c.kind()) {
        // The set numbers follow the kind: these three use only set 2, the next group uses both,
        // and kinds 3 and 8 only set 1. A surface missed here keeps its unused flag.
        case 1: case 10: case 17: mark_set(c, 2); break;
        case 2: case 5: case 6: mark_set(c, 1); mark_set(c, 2); break;
        case 3: ++s.remote_count; mark_set(c, 1); break;
        case 4:
            untranslated(s.direct_remote_count,
                         {"**@Translation@for@direct@remote@load@currently@is@not@available",
                          "Translation for direct remote load currently is not available"});
            break;
        case 7: ++s.pin_count; mark_set(c, 1); mark_set(c, 2); break;
        case 8: mark_set(c, 1); break;
        case 9:
            untranslated(s.bolt_count, {"**@Translation@for@bolt@connector@currently@is@not@available",
                                        "Translation for bolt connector currently is not available"});
            break;
        case 11:
            untranslated(s.spot_weld_count, {"**@Translation@for@spot@weld@connector@currently@is@not@available",
                                             "Translation for spot weld currently is not available"});
            break;
        case 12: ++s.link_count; break;
        case 13:
            untranslated(s.virtual_wall_count, {"**@Translation@for@Virtual@wall@currently@is@not@available",
                                                "Translation for Virtual wall currently is not available"});
            break;
        case 14:
            untranslated(s.cyclic_count, {"**@Translation@for@cyclic@symmetry@currently@is@not@available",
                                          "Translation for cyclic symmetry currently is not available"});
            break;
        case 15:
            untranslated(s.bearing_count, {"**@Translation@for@bearing@connector@currently@is@not@available",
                                           "Translation for bearing connector currently is not available"});
            break;
        case 16:
            untranslated(s.spring16_count, {"**@Translation@for@spring@connector@currently@is@not@available",
                                            "Translation for spring connector currently is not available"});
            break;
        default: break;
        }
    }
}

// Gathers restraints that agree in words 2 to 15 into one BC_NSET each. The first entry still
// pending opens a set, and the inner loop collects its equals from there on. The set number is
// stored in word 16 of each member, where ABQ_BOUNDARY looks it up, so this has to run before that
// method.
void ABQ_BC_NODE_SETS() {
    AbqState& s = ABQ_STATE;
    if (!has_items(F_DSP)) return;
    const std::size_t d_count = s.restraints.size();
    std::vector<std::uint8_t> pending(d_count, 1);
    std::int32_t n = 0;
    for (std::size_t d = 1; d < d_count; ++d) {
        RestraintEntry& entry = s.restraints[d];
        // Entries already placed, empty ones (node 0) and those of undefined nodes open no set and
        // use up no number, so the set numbers run from 1 without gaps.
        if (!pending[d] || entry.w[1] == 0 || !node_defined(entry.w[1])) continue;
        ++n;
        entry.w[16] = n;
        std::vector<std::int32_t> members;
        // Starting at d itself makes the opening entry the first member, so a numbered set is
        // never empty and its *NSET line is written once, ahead of the members.
        for (std::size_t d2 = d; d2 < d_count; ++d2) {
            RestraintEntry& other = s.restraints[d2];
            if (!pending[d2] || !node_defined(other.w[1])) continue;
            bool same = true;
            // The words are compared as raw integers, the prescribed values among them, so two
            // restraints share a set only if these match bit for bit.
            for (int w = 2; w <= 15 && same; ++w) same = other.w[static_cast<std::size_t>(w)] == entry.w[static_cast<std::size_t>(w)];
            if (!same) continue;
            if (members.empty()) Line("*NSET,NSET=BC_NSET").i(n, 5).t(",INSTANCE=PART1-1").write();
            members.push_back(other.w[1] + s.node_offset);
            other.w[16] = n;
            pending[d2] = 0;
        }
        Line line;
        int on_line = 0;
        for (const std::int32_t m : members) {
            line.i(m, 6).t(",");
            if (++on_line == 16) {
                line.write();
                on_line = 0;
            }
        }
        if (on_line > 0) line.write();
    }
    s.bc_set_count = n;
}

// Writes the restraints and the prescribed movements of remote points under one shared *BOUNDARY
// keyword. Both the step and the keyword are opened by the first data line, so a load case with
// nothing to prescribe leaves no empty block behind.
void ABQ_BOUNDARY(std::int32_t lc, std::int32_t& step_flag) {
    AbqState& s = ABQ_STATE;
    bool keyword = false;
    const auto open = [&] {
        ABQ_OPEN_STEP(lc, step_flag);
        if (!keyword) {
            Line("*BOUNDARY").step();
            keyword = true;
        }
    };
    if (has_items(F_DSP) && s.bc_set_count > 0) {
        for (std::int32_t n = 1; n <= s.bc_set_count; ++n) {
            const RestraintEntry* entry = nullptr;
            // Any member could stand for the set, since words 2 to 15 are equal in all of them;
            // the first one found is used.
            for (std::size_t d = 1; d < s.restraints.size() && !entry; ++d)
                if (s.restraints[d].w[16] == n) entry = &s.restraints[d];
            if (!entry) continue;
            open();
            const std::int32_t dof = node_at(entry->w[1]).dof;
            for (int j = 1; j <= 6; ++j) {
                // A component is written only if digit j is set both in the restraint's word 3 and
                // in the degrees of freedom of that node.
                if (digit(entry->w[3], j) == 0 || digit(dof, j) == 0) continue;
                // Component j has its value in word 3 + j, so j = 2 reads word 5. A zero is left
                // out of the line below, as Abaqus takes a missing magnitude as zero.
                const float v = as_float(entry->w[static_cast<std::size_t>(3 + j)]);
                if (v != 0 && s.staged_increment > 0)
                    abq_notice("Prescribed displacements of a linear static run written as a step per increment: "
                               "each step prescribes the full value, where the solver scales it by its time curve");
                Line l("ASSEMBLY.BC_NSET");
                // The component appears twice because the data line wants a first and a last
                // degree of freedom. Set 3 held in component 2 gives 3, 2, 2.
                l.i(n, 6).t(",").i(j, 4).t(",").i(j, 4);
                if (v != 0) l.t(",").g4(v, 14, 6);
                l.step();
            }
        }
    }
    for (std::size_t r = 1; r < s.remotes.size(); ++r) {
        const RemoteEntry& e = s.remotes[r];
        // Only remote entries with 2 in word 1 and at least one component flagged in word 4
        // prescribe movements. Their values are in words 9 to 14, and word 2 names the
        // REMOTE_NSET.
        if (e.w[1] != 2 || e.w[4] == 0) continue;
        for (int j = 1; j <= 6; ++j) {
            if (digit(e.w[4], j) == 0) continue;
            open();
            const float v = as_float(e.w[static_cast<std::size_t>(8 + j)]);
            Line l("ASSEMBLY.REMOTE_NSET");
            l.i(e.w[2], 6).t(",").i(j, 4).t(",").i(j, 4);
            if (v != 0) l.t(",").g4(v, 14, 6);
            l.step();
        }
    }
}

namespace {

// Stride a and first word b of the load-case blocks, coded as a x 100 + b.
std::pair<std::int32_t, std::int32_t> stride(std::int32_t coded) { return {coded / 100, coded % 100}; }

}  // namespace

// Numbers and writes the sets that later load lines refer to. Temperature sets group nodes by load
// case, temperature and code, while each loaded node or element gets a set of its own, recorded in
// cl_number and dl_number with 0 for none.
void ABQ_LOAD_SETS() {
    AbqState& s = ABQ_STATE;
    // Index 0 is a placeholder, so that set numbers start at 1 and 0 can mean "no set". A size of
    // 1 therefore means that there is no temperature set.
    s.temp_keys.assign(1, {});
    // Both arrays are sized to the higher end of their two files, because the second file's loop
    // also indexes what the first one filled.
    const std::int32_t nodes_top = std::max(highest(F_DSP), highest(F_LOD));
    s.cl_number.assign(static_cast<std::size_t>(nodes_top) + 1, 0);
    const std::int32_t elems_top = std::max(highest(F_EPR), highest(F_PSR));
    s.dl_number.assign(static_cast<std::size_t>(elems_top) + 1, 0);

    // A coded 2130 gives stride 21 and first word 30. Load case 2 then has its flags in word 30 +
    // 2 + 21 = 53 and its temperature in word 30 + 9 + 21 = 60.
    const auto [la, lb] = stride(gi(F_MAS, 3, 49));
    if (has_items(F_LOD)) {
        std::vector<std::int32_t> index(static_cast<std::size_t>(highest(F_LOD)) + 1, 0);
        for (std::int32_t k = 1; k <= 50; ++k) {
            if (gi(F_MAS, 23, k) == 0) continue;
            // Cleared for each load case, so that the listing below finds members only for sets of
            // the current case and every set is written once.
            std::fill(index.begin(), index.end(), 0);
            bool have_previous = false;
            float prev_t = 0;
            std::int32_t prev_code = 0, prev_set = 0;
            for (std::int32_t n = 1; n <= highest(F_LOD); ++n) {
                if (gi(F_LOD, n, 1) == 0) continue;
                const std::int32_t c = gi(F_LOD, n, lb + 2 + (k - 1) * la);
                // The temperature flag is the millions digit: 1000000 passes, 111000 gives 0 and
                // is skipped.
                if (c / 1000000 == 0) continue;
                const float t = gr(F_LOD, n, lb + 9 + (k - 1) * la);
                const std::int32_t code = gi(F_LOD, n, 21);
                std::int32_t set = 0;
                // Temperatures and codes are compared exactly, not through one
                // combined real, so close temperatures keep their own sets.
                if (have_previous && t == prev_t && code == prev_code) {
                    set = prev_set;
                } else {
                    // A set belongs to one load case, so that each step applies its own.
                    for (std::size_t f = 1; f < s.temp_keys.size() && set == 0; ++f)
                        if (s.temp_keys[f].load_case == k && s.temp_keys[f].temperature == t && s.temp_keys[f].code == code)
                            set = static_cast<std::int32_t>(f);
                    if (set == 0) {
                        // The load case is at most 50, so it fits in the last three digits: code 7
                        // in case 12 gives 7012, and no two pairs of code and case collide.
                        s.temp_keys.push_back({t, code, code * 1000 + k, k});
                        set = static_cast<std::int32_t>(s.temp_keys.size() - 1);
                    }
                }
                have_previous = true;
                prev_t = t;
                prev_code = code;
                prev_set = set;
                index[static_cast<std::size_t>(n)] = set;
            }
            for (std::size_t f = 1; f < s.temp_keys.size(); ++f) {
                std::vector<std::int32_t> members;
                for (std::size_t n = 1; n < index.size(); ++n)
                    if (index[n] == static_cast<std::int32_t>(f)) members.push_back(static_cast<std::int32_t>(n) + s.node_offset);
                if (members.empty()) continue;
                Line("*NSET,NSET=TEMP_NSET").i(static_cast<std::int64_t>(f), 8).t(",INSTANCE=PART1-1").write();
                member_lines(members);
            }
        }
    }

    // This must follow the loop above, since only then does a size of 1 show that the load records
    // gave no temperature set.
    if (s.temp_keys.size() == 1 && s.analysis_kind != -1) pattern_temperature_sets();

    std::int32_t cl = 0;
    if (has_items(F_LOD)) {
        for (std::int32_t n = 1; n <= highest(F_LOD); ++n) {
            if (gi(F_LOD, n, 1) == 0) continue;
            std::int64_t sum = 0;
            // Digit 7 is the temperature flag tested above. It is cleared before summing, so a
            // node that has only a temperature gets no concentrated-load set.
            for (std::int32_t k = 1; k <= 50; ++k) sum += digit_set(gi(F_LOD, n, lb + 2 + (k - 1) * la), 7, 0);
            if (sum != 0) s.cl_number[static_cast<std::size_t>(n)] = ++cl;
        }
    }
    if (has_items(F_DSP)) {
        for (std::int32_t n = 1; n <= highest(F_DSP); ++n) {
            if (gi(F_DSP, n, 1) == 0) continue;
            const std::int32_t code = gi(F_DSP, n, 12);
            // Nodes numbered in the first loop keep their number; the rest continue the same
            // count, so no two nodes share a CL_NSET.
            if ((digit(code, 4) != 0 || digit(code, 7) != 0) && s.cl_number[static_cast<std::size_t>(n)] == 0)
                s.cl_number[static_cast<std::size_t>(n)] = ++cl;
        }
    }
    // The sets come out in node order, not in number order. If nodes 5 and 9 have loads and node 7
    // only the code digits, they are numbered 1, 2 and 3, but set 3 is written between 1 and 2.
    for (std::int32_t n = 1; n <= nodes_top; ++n) {
        const std::int32_t m = s.cl_number[static_cast<std::size_t>(n)];
        if (m == 0) continue;
        Line("*NSET,NSET=CL_NSET").i(m, 8).t(",INSTANCE=PART1-1").write();
        Line().i(n + s.node_offset, 8).write();
    }

    std::int32_t dl = 0;
    if (has_items(F_PSR)) {
        const auto [pa, pb] = stride(gi(F_MAS, 3, 11));
        for (std::int32_t e = 1; e <= highest(F_PSR); ++e) {
            if (gi(F_PSR, e, 1) == 0) continue;
            std::int64_t sum = 0;
            // The sum covers all 50 load cases, so an element loaded in several of them still has
            // a single set. It is 64 bits wide so that fifty 32-bit words cannot overflow it.
            for (std::int32_t k = 1; k <= 50; ++k) sum += gi(F_PSR, e, pb + 1 + (k - 1) * pa);
            if (sum != 0) s.dl_number[static_cast<std::size_t>(e)] = ++dl;
        }
    }
    if (has_items(F_EPR)) {
        for (std::int32_t e = 1; e <= highest(F_EPR); ++e) {
            if (gi(F_EPR, e, 1) == 0) continue;
            // The first term is widened so that the whole sum is done in 64 bits. Elements already
            // numbered from the pressure records keep that number.
            const std::int64_t sum = std::int64_t{gi(F_EPR, e, 32)} + gi(F_EPR, e, 37) + gi(F_EPR, e, 63);
            if (sum != 0 && s.dl_number[static_cast<std::size_t>(e)] == 0) s.dl_number[static_cast<std::size_t>(e)] = ++dl;
        }
    }
    for (std::int32_t e = 1; e <= elems_top; ++e) {
        const std::int32_t m = s.dl_number[static_cast<std::size_t>(e)];
        if (m == 0) continue;
        Line("*ELSET,ELSET=DL_ELSET").i(m, 8).t(",INSTANCE=PART1-1").write();
        Line().i(e + s.element_offset, 8).write();
    }
}

// Writes up to three blocks from one table of surfaces: radiation, film and flux. A surface may
// appear in more than one of them. Each block opens the step and writes its keyword only at its
// first surface.
void ABQ_THERMAL_SURFACE_LOADS(std::int32_t lc, std::int32_t& step_flag) {
    AbqState& s = ABQ_STATE;
    const auto& table = s.thermal_surfaces;
    // The table holds integer words, and this reads one of them as a real. The table is a
    // reference to the shared state, so it may only be cleared after the last block.
    const auto f = [&](std::size_t i, int w) { return as_float(table[i][static_cast<std::size_t>(w)]); };
    if (s.thermal_kind[1]) {
        bool first = true;
        for (std::size_t i = 1; i < table.size(); ++i) {
            if (table[i][6] == 0) continue;
            if (first) {
                ABQ_OPEN_STEP(lc, step_flag);
                Line("*SRADIATE").step();
                first = false;
            }
            // After the R label Abaqus expects the ambient temperature and the emissivity; the
            // latter is the product of words 4 and 7.
            Line("SURFACE").i(static_cast<std::int64_t>(i), 6).t(",@R,").g4(f(i, 2), 16, 8).t(",").g4(f(i, 4) * f(i, 7), 16, 8).step();
        }
    }
    if (s.thermal_kind[2]) {
        bool first = true;
        for (std::size_t i = 1; i < table.size(); ++i) {
            if (table[i][8] == 0) continue;
            if (first) {
                ABQ_OPEN_STEP(lc, step_flag);
                Line("*SFILM").step();
                first = false;
            }
            // The F line takes the sink temperature first and the film coefficient second, hence
            // word 11 before word 9.
            Line("SURFACE").i(static_cast<std::int64_t>(i), 6).t(",@F,").g4(f(i, 11), 16, 8).t(",").g4(f(i, 9), 16, 8).step();
        }
    }
    if (s.thermal_kind[3]) {
        bool first = true;
        for (std::size_t i = 1; i < table.size(); ++i) {
            if (table[i][13] == 0) continue;
            if (first) {
                ABQ_OPEN_STEP(lc, step_flag);
                Line("*DSFLUX").step();
                first = false;
            }
            Line("SURFACE").i(static_cast<std::int64_t>(i), 6).t(",@S,").g4(f(i, 14), 16, 8).step();
        }
    }
    // Emptying the table makes these loads appear once: a later call finds no surfaces and writes
    // nothing until the table is filled again.
    s.thermal_surfaces.clear();
    // Lines of another kind after these need their own keyword line.
    s.last_load_curve = s.last_load_kind = 0;
}

}  // namespace abaqusexport
