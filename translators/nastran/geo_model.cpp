// Command-file sections of the model: element groups, real-constant sets,
// material properties, nodes, coordinate systems and elements.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "translators/nastran/geo_writer.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/label_mapping.h"

namespace nastran {
namespace {

// A real constant written as an integer field: truncated toward zero; a value
// beyond the 64-bit range is held at its end (the field then shows
// asterisks), and a value that is no number gives 0.
std::int64_t truncated(float v) {
    // Must come first: both range tests are false for a value that is no number, and converting it
    // to an integer is undefined.
    if (std::isnan(v)) return 0;
    // The limit lies a little below 2^63, about 9.223e18, so each value that reaches the cast fits
    // into 64 bits.
    if (v >= 9.2e18f) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2e18f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// A number from 1 to 100 without a name gives an empty string, on which GEO_EGROUPS leaves out the
// command; a number outside that range falls back to TRUSS2D. So 7 gives nothing and 101 gives
// TRUSS2D.
std::string_view element_type_name(std::int32_t t) {
    switch (t) {
    case 1: return "TRUSS2D";   case 2: return "TRIANG";   case 3: return "BEAM2D";
    case 4: return "BEAM3D";    case 5: return "BEAM2DL";  case 6: return "BEAM3DL";
    case 8: return "TRUSS3D";   case 9: return "PIPE";     case 11: return "SHELLAX";
    case 14: return "BOUND";    case 15: return "FLOW2D";  case 16: return "FLOW3D";
    case 17: return "TPIPE";    case 18: return "SPRING";  case 21: return "MASS";
    case 24: return "MAG2D";    case 25: return "MAG3D";   case 27: return "GENSTIF";
    case 28: return "RBAR";     case 29: return "ELBOW";   case 31: return "RLINK";
    case 34: return "CLINK";    case 35: return "ELINK";   case 37: return "GAP";
    case 42: return "PLANE2D";  case 43: return "SHELL3T"; case 44: return "SHELL4T";
    case 45: return "SOLID";    case 46: return "SOLIDL";  case 49: return "SHELL4T";
    case 53: return "SHELL3L";  case 54: return "SHELL4L"; case 62: return "SHELL4C";
    case 63: return "SHELL3";   case 64: return "SHELL4";  case 91: return "SHELL9L";
    case 92: return "TETRA10";  case 93: return "SHELL9";  case 94: return "SHELL6";
    case 98: return "TETRA4";
    default: return t < 1 || t > 100 ? "TRUSS2D" : "";
    }
}

// Entity code of an element line.
std::string_view entity_code(std::int32_t t, std::int32_t nodes) {
    // The node count goes before the type: a single node is a point and twelve or more make a
    // volume for any type. Type 64 gives SF with 4 nodes but PT with 1.
    if (nodes == 1) return "PT";
    if (nodes >= 12) return "VL";
    switch (t) {
    case 2: case 15: case 17: case 24: case 42: case 43: case 44: case 49: case 53: case 54:
    case 62: case 63: case 64: case 91: case 93: case 94:
        return "SF";
    case 16: case 25: case 45: case 46: case 47: case 92: case 98:
        return "VL";
    default:
        return "CR";
    }
}

// Works on the magnitude, so negative values count too. A value that is no number compares false
// and is treated as absent.
bool above_threshold(float v) { return std::fabs(v) > 1e-20f; }

// Makes a curve current before the property that uses it is written. The old number must be saved
// first, since GEO_ACTSET_TP is called with both fields set.
void curve_then(std::int32_t curve) {
    GeoWriterState& w = GEO_WRITER_STATE;
    w.previous_curve = w.current_curve;
    w.current_curve = curve;
    GEO_ACTSET_TP();
}

void mprop(std::int32_t m, std::string_view name, float v) {
    GeoCommand("MPROP,").integer(m).text(",").text(name, 8).text(",").real(v).write();
}

// The count covers the whole block, not just the values on this line. When continued is true the
// line ends with the continuation mark, and the caller must write the remaining values as the very
// next line.
void rcont_line(std::int32_t g, std::int32_t s, std::int32_t first, std::int32_t count, std::span<const float> v4,
                bool continued) {
    GeoCommand c("RCONST,");
    c.integer(g).text(",").integer(s).text(",").integer(first).text(",").integer(count);
    if (continued) {
        for (float x : v4) c.text(",").real(x);
        c.text("&");
    } else {
        c.real_group(v4, 4);
    }
    c.write();
}

}  // namespace

// Gives 0 for group 0 and for numbers outside the table. The result is an output number only once
// GEO_EGROUPS has run; until then the table holds just a mark for groups in use.
std::int32_t group_output_number(std::int32_t group) {
    if (group < 1 || static_cast<std::size_t>(group) > GROUP_USED.size()) return 0;
    return GROUP_USED[static_cast<std::size_t>(group - 1)];
}

// Numbers the used groups without gaps and stores the result in GROUP_USED, over the mark it has
// just tested. If only groups 2 and 5 are used, they become 1 and 2. Real constants and elements
// look their group up there, so this section comes first.
void GEO_EGROUPS() {
    std::int32_t count = 0;
    const std::int32_t last = FILE_COUNTS.highest[file::EGR];
    for (std::int32_t g = 1; g <= last; ++g) {
        if (!db_exists(file::EGR, g)) continue;
        if (group_output_number(g) == 0) continue;
        // The number is given before the type is looked at, so a used group without a type or name
        // still takes one, although no EGROUP is written for it.
        ++count;
        GROUP_USED[static_cast<std::size_t>(g - 1)] = count;
        const std::int32_t t = db_int(file::EGR, g, 2);
        if (t == 0) continue;
        std::array<std::int32_t, 8> w{};
        db_get_ints(file::EGR, g, 3, w);
        const std::string_view name = element_type_name(t);
        if (name.empty()) continue;
        // The last two options change places: word 10 of the record is written before word 9.
        const std::array<std::int32_t, 8> options = {w[0], w[1], w[2], w[3], w[4], w[5], w[7], w[6]};
        GeoCommand("EGROUP,").integer(count).text(",").text(name, 7).int_group(options, 8).write();
    }
}

// Finds an equal set already written, or registers a new one. Returns 1 for a repeat, which the
// caller must not write, and 0 for a new set, with s changed to its new number. Sets 1, 2, 3 with
// values {1}, {2}, {1} get the numbers 1, 2, 1. s must be at least 1.
int RC_COMPRESS(std::int32_t& s, std::int32_t group, std::span<const float> values) {
    GeoWriterState& w = GEO_WRITER_STATE;
    // Equal means the same output group, the same length and exactly the same values. The caller
    // has cut trailing zeros, so those make no difference.
    auto same = [&](const GeoWriterState::Signature& sig) {
        return sig.group == group && sig.values.size() == values.size() &&
               std::equal(values.begin(), values.end(), sig.values.begin());
    };
    const auto slot = static_cast<std::size_t>(s - 1);
    // The map goes from the set number in the database to the number written. It grows on demand,
    // and entries without a set stay 0.
    if (w.rc_map.size() <= slot) w.rc_map.resize(slot + 1, 0);
    // Tries the last set found or added first, which avoids the search through all signatures when
    // equal sets follow one another.
    if (w.previous_signature != 0 && same(w.signatures[static_cast<std::size_t>(w.previous_signature - 1)])) {
        w.rc_map[slot] = w.previous_signature;
        return 1;
    }
    for (std::size_t i = 0; i < w.signatures.size(); ++i)
        if (same(w.signatures[i])) {
            w.rc_map[slot] = static_cast<std::int32_t>(i + 1);
            w.previous_signature = static_cast<std::int32_t>(i + 1);
            return 1;
        }
    if (w.signatures.size() >= static_cast<std::size_t>(ID_TABLE_LIMIT)) LIMIT_ERROR(8, 0);
    // The position in signatures plus 1 is the number of the set, so entries may only be added at
    // the end and not removed or sorted.
    w.signatures.push_back({group, std::vector<float>(values.begin(), values.end())});
    const auto number = static_cast<std::int32_t>(w.signatures.size());
    w.rc_map[slot] = number;
    w.previous_signature = number;
    s = number;
    return 0;
}

// Writes each set in blocks of ten constants, with trailing zeros left out. Needs the group
// numbers from GEO_EGROUPS, and fills the map with which GEO_ELEMENTS translates set numbers under
// compression.
void GEO_RCONST() {
    GeoWriterState& ws = GEO_WRITER_STATE;
    const std::int32_t last = FILE_COUNTS.highest[file::RLC];
    if (last > 5000) {
        ws.compression_answer =
            message_box("Real constant sets are exeeding limit\rDo you wish to compress real constant sets ?", 15);
        if (ws.compression_answer == 7) {
            // Numbers and signatures belong together, so the map, the signatures and the reference
            // to the last one are cleared at the same time.
            ws.rc_map.assign(static_cast<std::size_t>(ID_TABLE_LIMIT), 0);
            ws.signatures.clear();
            ws.previous_signature = 0;
        }
    }
    for (std::int32_t s = 1; s <= last; ++s) {
        if (!db_exists(file::RLC, s)) continue;
        const std::int32_t g = db_int(file::RLC, s, 3);
        std::int32_t t = 0, o = 0;
        // A set without a group keeps type and option 0 and is therefore not handled as a beam.
        if (g != 0) {
            t = db_int(file::EGR, g, 2);
            o = db_int(file::EGR, g, 3);
        }
        const std::int32_t out_group = group_output_number(g);
        // The constants start at word 5, so at most the record length minus 4 of them exist. The
        // clamp also turns a negative count into 0.
        const std::int32_t n = std::clamp(db_int(file::RLC, s, 2), 0, SCRATCH_FILES[file::RLC].words - 4);
        // At least 20 places, filled with zeros, because the beam case below writes constants 15
        // to 20 even if the record has fewer.
        std::vector<float> v(static_cast<std::size_t>(std::max(n, 20)), 0.0f);
        if (n > 0) db_get_reals(file::RLC, s, 5, std::span<float>(v.data(), static_cast<std::size_t>(n)));
        std::int32_t l = 0;
        // Finds the last constant that is not zero. {1, 0, 2, 0, 0} gives l = 3: zeros in between
        // stay, as the position tells which constant is meant.
        for (std::int32_t k = n; k >= 1; --k)
            if (v[static_cast<std::size_t>(k - 1)] != 0.0f) {
                l = k;
                break;
            }
        const bool beam = (t == 3 || t == 4) && o != 2;
        if (beam) {
            std::array<float, 7> extra{};
            db_get_reals(file::RLC, s, 38, extra);
            // The first of the seven words tells whether the other six are in use. They become
            // constants 15 to 20, and the length is then 20 even if some are zero.
            if (extra[0] == 1.0f) {
                l = 20;
                for (int i = 0; i < 6; ++i) v[static_cast<std::size_t>(14 + i)] = extra[static_cast<std::size_t>(1 + i)];
            }
        }
        std::int32_t set = s;
        const std::span<const float> values(v.data(), static_cast<std::size_t>(l));
        // Has to follow the beam additions, so that sets which differ only in those are not taken
        // as equal. For a repeat nothing is written; the map already leads to the first one.
        if (ws.compression_answer == 7 && RC_COMPRESS(set, out_group, values) == 1) continue;
        auto value = [&v](std::int32_t k) { return v[static_cast<std::size_t>(k - 1)]; };
        // Counts the full blocks that have more constants after them; the last 1 to 10 are left
        // for the code below. 10 constants give 0 blocks, 20 give 1 with 10 left, 23 give 2 with 3
        // left.
        const std::int32_t blocks = l == 0 ? 0 : (l - 1) / 10;
        for (std::int32_t b = 1; b <= blocks; ++b) {
            const std::int32_t first = 10 * (b - 1) + 1;
            GeoCommand c("RCONST,");
            c.integer(out_group).text(",").integer(set).text(",").integer(first).text(",10");
            for (std::int32_t k = first; k < first + 4; ++k) c.text(",").real(value(k));
            c.text("&").write();
            GeoCommand cont;
            // In this block of a beam two constants are written as integers: 6 and 7 for type 4, 5
            // and 6 for type 3. The other constants stay real.
            if (b == 1 && beam && t == 4) {
                cont.text(",").real(value(5));
                cont.text(",").integer(truncated(value(6))).text(",").integer(truncated(value(7)));
                for (std::int32_t k = 8; k <= 10; ++k) cont.text(",").real(value(k));
            } else if (b == 1 && beam && t == 3) {
                cont.text(",").integer(truncated(value(5))).text(",").integer(truncated(value(6)));
                for (std::int32_t k = 7; k <= 10; ++k) cont.text(",").real(value(k));
            } else {
                for (std::int32_t k = first + 4; k < first + 10; ++k) cont.text(",").real(value(k));
            }
            cont.write();
        }
        const std::int32_t r = l - 10 * blocks;
        // Only a set without any value other than zero has no rest, and no RCONST is written for
        // it.
        if (r == 0) continue;
        const std::int32_t first = 10 * blocks + 1;
        // Up to four constants fit on one line. With 17 constants the rest is 7 from number 11:
        // four go on the first line and three on the next.
        if (r >= 5) {
            const std::span<const float> head(&v[static_cast<std::size_t>(first - 1)], 4);
            rcont_line(out_group, set, first, r, head, true);
            const std::span<const float> rest(&v[static_cast<std::size_t>(first + 3)], static_cast<std::size_t>(r - 4));
            GeoCommand().real_group(rest, 6).write();
        } else {
            const std::span<const float> head(&v[static_cast<std::size_t>(first - 1)], static_cast<std::size_t>(r));
            rcont_line(out_group, set, first, r, head, false);
        }
    }
}

// Writes a property only if its value is above the threshold, with its curve activated just
// before. The curve state carries over from one property and material to the next.
void GEO_MPROP() {
    GeoWriterState& ws = GEO_WRITER_STATE;
    if (FILE_COUNTS.highest[file::ITC] != 0) ws.current_curve = -1;
    std::int32_t last_bh = -1;
    const std::int32_t last = FILE_COUNTS.highest[file::MAT];
    for (std::int32_t m = 1; m <= last; ++m) {
        if (!db_exists(file::MAT, m)) continue;
        // The steps depend on their order: a property that is left out must not switch the curve,
        // and one that is written needs its curve active first.
        auto property = [m](std::string_view name, std::int32_t word, std::int32_t curve_word, bool always) {
            const float v = db_real(file::MAT, m, word);
            if (!always && !above_threshold(v)) return;
            if (curve_word != 0) curve_then(db_int(file::MAT, m, curve_word));
            mprop(m, name, v);
        };
        property("EX", 2, 3, false);
        property("EY", 5, 6, false);
        property("EZ", 8, 9, false);
        // The only property written even when it is zero.
        property("NUXY", 11, 12, true);
        static constexpr std::string_view group1[] = {"NUYZ", "NUXZ", "GXY",  "GYZ", "GXZ", "ALPX", "ALPY",
                                                      "ALPZ", "DENS", "C",    "KX",  "KY",  "KZ",   "HC"};
        for (std::size_t i = 0; i < std::size(group1); ++i) {
            // Three words per property, with the curve number right after the value: NUYZ has 14
            // and 15, HC as the last has 53 and 54.
            const auto word = static_cast<std::int32_t>(14 + 3 * i);
            property(group1[i], word, word + 1, false);
        }
        static constexpr std::string_view group2[] = {"FRCANG", "COHESN", "EMIS",  "VISC",  "RSVX",
                                                      "RSVY",   "RSVZ",   "SIGYLD", "ETAN", "SIGXT",
                                                      "SIGXC",  "SIGYT",  "SIGYC", "SIGXYT", "SIGXYC"};
        for (std::size_t i = 0; i < std::size(group2); ++i) {
            // Same spacing as the group above, starting at word 59; SIGXYC ends it with words 101
            // and 102.
            const auto word = static_cast<std::int32_t>(59 + 3 * i);
            property(group2[i], word, word + 1, false);
        }
        property("BETA", 129, 130, false);
        const float mperm = db_real(file::MAT, m, 135);
        if (above_threshold(mperm)) {
            const std::int32_t b = db_int(file::MAT, m, 136);
            // MPERM uses a curve of its own kind, outside the shared curve state. last_bh lives
            // across the materials, so the same curve is not activated twice in a row.
            if (b != last_bh) {
                GeoCommand("ACTSET,BHC,").integer(b).write();
                last_bh = b;
            }
            mprop(m, "MPERM", mperm);
        }
        static constexpr std::string_view group3[] = {"ECON", "PMAGX", "PMAGY", "PMAGZ", "PERMIT"};
        for (std::size_t i = 0; i < std::size(group3); ++i) {
            const auto word = static_cast<std::int32_t>(138 + 3 * i);
            property(group3[i], word, word + 3, false);
        }
        const std::int32_t creep = db_int(file::MAT, m, 104);
        // Model 1 writes three constants on one line; model 2 writes seven, the last four on a
        // continuation line. Other numbers write nothing.
        if (creep == 1 || creep == 2) {
            GeoCommand c("MPROP,");
            c.integer(m).text(",").text(creep == 1 ? "CREEPC" : "CREEPX", 8);
            for (std::int32_t w : {105, 108, 111}) c.text(",").real(db_real(file::MAT, m, w));
            if (creep == 2) {
                c.text("&").write();
                GeoCommand cont;
                for (std::int32_t w : {114, 117, 120, 123}) cont.text(",").real(db_real(file::MAT, m, w));
                cont.write();
            } else {
                c.write();
            }
        }
        // These two have no curve word, so they go directly to mprop and leave the active curve
        // alone.
        for (auto [name, word] : {std::pair<std::string_view, std::int32_t>{"MOONEY_A", 127}, {"MOONEY_B", 128}}) {
            const float v = db_real(file::MAT, m, word);
            if (above_threshold(v)) mprop(m, name, v);
        }
        // A setting for the whole model, but the command is written once for each material. It
        // ends with a comma, which leaves the last field empty.
        if (db_int(file::MAS, 12, 11) == 1) {
            GeoCommand c;
            c.text("FL_MODEL", 8).text(",").integer(1);
            c.text(",").integer(m).text(",").real(db_real(file::MAT, m, 131));
            c.text(",").integer(db_int(file::MAT, m, 132)).text(",").real(db_real(file::MAT, m, 133));
            c.text(",").integer(db_int(file::MAT, m, 134)).text(",");
            c.write();
        }
    }
}

void GEO_NODES() {
    const std::int32_t last = FILE_COUNTS.highest[file::NOD];
    for (std::int32_t i = 1; i <= last; ++i) {
        // The table may be shorter than the highest node number, so the size is tested before the
        // entry is read.
        if (static_cast<std::size_t>(i) > NODE_TABLE.present.size() || !NODE_TABLE.present[static_cast<std::size_t>(i - 1)])
            continue;
        const auto& p = NODE_TABLE.xyz[static_cast<std::size_t>(i - 1)];
        GeoCommand("ND,").integer(i).text(",").real(p[0]).text(",").real(p[1]).text(",").real(p[2]).write();
    }
    // Written once after all nodes, even if there were none.
    GeoCommand("SCALE").write();
}

// Starts at number 3; systems 1 and 2 are not written even if they have a record.
void GEO_CSYS() {
    const std::int32_t last = FILE_COUNTS.highest[file::CSY];
    for (std::int32_t i = 3; i <= last; ++i) {
        if (!db_exists(file::CSY, i)) continue;
        // The sign of the type is dropped before the mapping: 1 and -1 give 0, 3 gives 1, and
        // other numbers such as 2 stay as they are.
        const std::int32_t t = std::abs(db_int(file::CSY, i, 2));
        const std::int32_t type = t == 1 ? 0 : t == 3 ? 1 : t;
        std::array<double, 12> v{};
        db_get_doubles(file::CSY, i, 41, v);
        // Rounding remainders close to zero would show up as tiny numbers in the matrix, so they
        // are set to exactly 0.
        for (double& x : v)
            if (std::fabs(x) < 1e-12) x = 0.0;
        GeoCommand c("CSMATRIX,");
        c.integer(i).text(",").integer(type);
        // The twelve numbers take two lines: five after the number and type, then seven. The
        // second line must directly follow the continuation mark.
        for (int k = 0; k < 5; ++k) c.text(",").real8(v[static_cast<std::size_t>(k)]);
        c.text("&").write();
        GeoCommand cont;
        for (int k = 5; k < 12; ++k) cont.text(",").real8(v[static_cast<std::size_t>(k)]);
        cont.write();
    }
}

// Writes an element after the ACTSET commands for whatever differs from the element before. Group
// and real-constant numbers are those given out by GEO_EGROUPS and GEO_RCONST, so both must have
// run.
void GEO_ELEMENTS() {
    // The start value -2 lets the first element send its coordinate system even if that is 0 or
    // -1.
    std::int32_t last_group = 0, last_set = 0, last_material = 0, last_system = -2;
    const bool compressed = GEO_WRITER_STATE.compression_answer == 7;
    const std::int32_t last = FILE_COUNTS.highest[file::ELE];
    for (std::int32_t e = 1; e <= last; ++e) {
        if (!db_exists(file::ELE, e)) continue;
        const std::int32_t g = db_int(file::ELE, e, 2);
        const std::int32_t t = g != 0 ? db_int(file::EGR, g, 2) : 0;
        const std::int32_t m = db_int(file::ELE, e, 3);
        std::int32_t s = db_int(file::ELE, e, 4);
        // Replaces the database number by the number under which the equal set was written.
        // Numbers outside the map are left unchanged.
        if (compressed && s >= 1 && static_cast<std::size_t>(s) <= GEO_WRITER_STATE.rc_map.size())
            s = GEO_WRITER_STATE.rc_map[static_cast<std::size_t>(s - 1)];
        const std::int32_t c = db_int(file::ELE, e, 41);
        if (g != last_group) GeoCommand("ACTSET,EG,").integer(group_output_number(g)).write();
        if (s != 0 && s != last_set) GeoCommand("ACTSET,RC,").integer(s).write();
        if (m != 0 && m != last_material) GeoCommand("ACTSET,MP,").integer(m).write();
        if (c != last_system) GeoCommand("ACTSET,ECS,").integer(c).write();
        // Updated even when nothing was sent. With sets 3, 0, 3 the zero is remembered, so set 3
        // is activated a second time.
        last_group = g;
        last_set = s;
        last_material = m;
        last_system = c;
        std::int32_t n = db_int(file::ELE, e, 5);
        // The third node of a type 3 element is not written.
        if (t == 3 && n == 3) n = 2;
        if (n <= 0) continue;
        // 21 is what the two lines below can hold: 11 nodes on the first and 10 on the second.
        n = std::min(n, 21);
        std::vector<std::int32_t> nodes(static_cast<std::size_t>(n));
        db_get_ints(file::ELE, e, 6, nodes);
        GeoCommand line("EL,");
        line.integer(e).text(",");
        if (n <= 11) {
            line.text(entity_code(t, n), 2).text(",,").integer(n).int_group(nodes, 11).write();
        } else {
            // From 12 nodes on, the element is a volume whatever its type. 20 nodes are split into
            // 11 and 9.
            line.text("VL", 2).text(",,").integer(n);
            for (std::size_t i = 0; i < 11; ++i) line.text(",").integer(nodes[i]);
            line.text("&").write();
            GeoCommand().int_group(std::span<const std::int32_t>(nodes).subspan(11), 10).write();
        }
    }
    const std::int32_t rigid = FILE_COUNTS.highest[file::RBE];
    // Rigid elements are numbered on from the highest element number, so they can't collide with
    // an existing element.
    std::int32_t label = last;
    for (std::int32_t r = 1; r <= rigid; ++r) {
        if (!db_exists(file::RBE, r)) continue;
        const std::int32_t g = db_int(file::RBE, r, 3), s = db_int(file::RBE, r, 4);
        if (g != last_group) GeoCommand("ACTSET,EG,").integer(group_output_number(g)).write();
        if (s != last_set) GeoCommand("ACTSET,RC,").integer(s).write();
        last_group = g;
        last_set = s;
        // Limits the count to the words of the record, because the loop reads up to word 5 +
        // count.
        const std::int32_t count = std::min(db_int(file::RBE, r, 5), SCRATCH_FILES[file::RBE].words - 5);
        const std::int32_t independent = db_int(file::RBE, r, 6);
        // The count includes the independent node in word 6, so dependent nodes start at k = 2,
        // word 7. A count of 4 gives three two-node elements that share the independent node.
        for (std::int32_t k = 2; k <= count; ++k) {
            const std::int32_t dependent = db_int(file::RBE, r, 5 + k);
            ++label;
            const std::array<std::int32_t, 2> pair = {independent, dependent};
            GeoCommand("EL,").integer(label).text(",").text("CR", 2).text(",,").integer(2).int_group(pair, 11).write();
        }
    }
}

}  // namespace nastran
