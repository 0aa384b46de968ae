// Sections of the command file: title, element groups, real constants,
// materials, nodes, coordinate systems, elements, constraints, load cases,
// element loads and inertia.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "common/system_helpers.h"
#include "translators/patran/patran_db.h"
#include "translators/patran/patran_geo.h"
#include "translators/patran/patran_main.h"
#include "translators/patran/patran_packets.h"
#include "translators/patran/patran_state.h"

namespace patran {
namespace {

using common::CodeDigit;

auto& st() { return GEO_WRITER_STATE; }
// Gives the highest item number of a database file, as the loops below use it: they run from 1 to
// this value and test db_exists for gaps, and 0 skips the section.
std::int32_t flag(std::int32_t f) { return GEO_WRITER_STATE.flag[static_cast<std::size_t>(f)]; }

const char* const kComponent[6] = {"UX", "UY", "UZ", "RX", "RY", "RZ"};
const char* const kDirection[6] = {"FX", "FY", "FZ", "MX", "MY", "MZ"};

// A number outside 1 to 6 gives an empty string, so the field is left blank and the table is not
// read out of bounds.
std::string label_of(const char* const (&labels)[6], std::int32_t k) {
    return k >= 1 && k <= 6 ? labels[k - 1] : "";
}

// Threshold of the material lines: magnitudes above the 4-byte real nearest 1E-20.
bool above_threshold(float v) { return std::fabs(v) > 1.0E-20f; }

} // namespace

// Builds a fixed line of 85 characters: the 6 of the keyword and 79 more, one from the low byte of
// each word. Zero and other control codes become blanks, and trailing blanks are kept.
void GEO_TITLE() {
    std::string line = "TITLE,";
    for (std::int32_t w = 1; w <= 79; ++w) {
        // The unsigned type keeps bytes of 128 and above from turning negative, which would make
        // them pass the test below and be blanked.
        const auto c = static_cast<unsigned char>(db_get_i(F_MAS, 1, w) & 0xFF);
        line.push_back(c < 32 ? ' ' : static_cast<char>(c));
    }
    geo_write_raw(line);
}

// Two kinds of unknown type are told apart. A number outside 1 to 100 falls back to TRUSS2D, while
// one inside the range without a case, such as 7, gives an empty name, which makes GEO_EGROUPS
// skip the group.
std::string geo_group_name(std::int32_t type) {
    if (type < 1 || type > 100) return "TRUSS2D";
    switch (type) {
    case 1: return "TRUSS2D";
    case 2: return "TRIANG";
    case 3: return "BEAM2D";
    case 4: return "BEAM3D";
    case 5: return "BEAM2DL";
    case 6: return "BEAM3DL";
    case 8: return "TRUSS3D";
    case 9: return "PIPE";
    case 11: return "SHELLAX";
    case 14: return "BOUND";
    case 15: return "FLOW2D";
    case 16: return "FLOW3D";
    case 17: return "TPIPE";
    case 18: return "SPRING";
    case 21: return "MASS";
    case 24: return "MAG2D";
    case 25: return "MAG3D";
    case 27: return "GENSTIF";
    case 28: return "RBAR";
    case 29: return "ELBOW";
    case 31: return "RLINK";
    case 34: return "CLINK";
    case 35: return "ELINK";
    case 37: return "GAP";
    case 42: return "PLANE2D";
    case 43: return "SHELL3T";
    case 44: return "SHELL4T";
    case 45: return "SOLID";
    case 46: return "SOLIDL";
    case 53: return "SHELL3L";
    case 54: return "SHELL4L";
    case 62: return "SHELL4C";
    case 63: return "SHELL3";
    case 64: return "SHELL4";
    case 91: return "SHELL9L";
    case 92: return "TETRA10";
    case 93: return "SHELL9";
    case 94: return "SHELL6";
    case 98: return "TETRA4";
    default: return "";
    }
}

void GEO_EGROUPS() {
    for (std::int32_t g = 1; g <= flag(F_EGR); ++g) {
        if (!db_exists(F_EGR, g)) continue;
        const std::int32_t t = db_get_i(F_EGR, g, 2);
        if (t == 0) continue;
        const std::string name = geo_group_name(t);
        if (name.empty()) continue;
        std::vector<std::int32_t> options;
        for (std::int32_t w = 3; w <= 8; ++w) options.push_back(db_get_i(F_EGR, g, w));
        // Word 10 goes before word 9: the order of the last two options on the line is the reverse
        // of their order in storage.
        options.push_back(db_get_i(F_EGR, g, 10));
        options.push_back(db_get_i(F_EGR, g, 9));
        GEO_WRITE_LINE(GeoCommand().text("EGROUP,").i(g).text(",").text(name, 7).ints(options, 8));
    }
}

// Writes the real constants of a set in blocks of ten. A block's first line has the group, set,
// first index and count with up to four values; the remaining values, six at most, go on a second
// line after "&".
void GEO_RCONST() {
    for (std::int32_t s = 1; s <= flag(F_RLC); ++s) {
        if (!db_exists(F_RLC, s)) continue;
        const std::int32_t G = db_get_i(F_RLC, s, 3);
        if (G == 0) continue;
        // Value k is stored in word k + 4, so the limit of 156 keeps the reads at or below word
        // 160. A negative count becomes 0.
        const std::int32_t n = std::clamp(db_get_i(F_RLC, s, 2), 0, 156);
        // The extra element leaves index 0 unused, so that indexes match the constant numbers on
        // the lines.
        std::vector<float> v(static_cast<std::size_t>(n) + 1, 0.0f);
        for (std::int32_t k = 1; k <= n; ++k) v[static_cast<std::size_t>(k)] = db_get_r(F_RLC, s, k + 4);
        // Both ends are inclusive, hence the + 1 on the end iterator.
        auto values = [&](std::int32_t from, std::int32_t to) {
            return std::vector<float>(v.begin() + from, v.begin() + to + 1);
        };
        auto head = [&](std::int32_t first, std::int32_t count) {
            return GeoCommand().text("RCONST,").i(G).text(",").i(s).text(",").i(first).text(",").i(count);
        };
        // Counts the full blocks before the last one, which then holds 1 to 10 values. For n = 23,
        // B is 2 and three values from index 21 remain; for n = 20, B is 1 and the remaining ten
        // go through the code below the loop.
        const std::int32_t B = n > 0 ? (n - 1) / 10 : 0;
        for (std::int32_t b = 1; b <= B; ++b) {
            const std::int32_t first = 10 * (b - 1) + 1;
            GEO_WRITE_LINE(head(first, 10).reals(values(first, first + 3), 4).text("&"));
            GEO_WRITE_LINE(GeoCommand().reals(values(first + 4, first + 9), 6));
        }
        const std::int32_t r = n - 10 * B;
        // This is reached when n is 0, in which case the set produces no line.
        if (r == 0) continue;
        const std::int32_t first = 10 * B + 1;
        // Four values fit on the first line, so a remainder of 4 or less needs no continuation.
        if (r >= 5) {
            GEO_WRITE_LINE(head(first, r).reals(values(first, first + 3), 4).text("&"));
            GEO_WRITE_LINE(GeoCommand().reals(values(first + 4, n), 6));
        } else {
            GEO_WRITE_LINE(head(first, r).reals(values(first, n), 4));
        }
    }
}

// Goes through the materials once, writing for each its properties in a fixed order. Most go
// through with_curve, which activates the time curve of the property first; MPERM, creep, MOONEY
// and FL_MODEL lines have their own handling.
void GEO_MPROP() {
    // No time-curve file: the current curve stays as it is (0), so the first
    // property of curve 0 writes no ACTSET,TP.
    st().bhc_last = -1;
    struct Prop {
        const char* name;
        std::int32_t value, curve;  // curve 0: none
    };
    std::vector<Prop> props = {{"EX", 2, 3}, {"EY", 5, 6}, {"EZ", 8, 9}};
    // Position in this table sets the storage words: entry i has its value in word 14 + 3i and its
    // curve in word 15 + 3i. GXY, at index 2, uses words 20 and 21. Inserting or moving a name
    // would shift the words of those after it.
    const char* mid[] = {"NUYZ", "NUXZ", "GXY", "GYZ", "GXZ", "ALPX", "ALPY", "ALPZ", "DENS", "C", "KX", "KY", "KZ", "HC"};
    // The same scheme starting at words 59 and 60, so the fifteenth name, SIGXYC, uses words 101
    // and 102.
    const char* late[] = {"FRCANG", "COHESN", "EMIS",  "VISC",  "RSVX",  "RSVY",   "RSVZ",  "SIGYLD",
                          "ETAN",   "SIGXT",  "SIGXC", "SIGYT", "SIGYC", "SIGXYT", "SIGXYC"};
    auto line = [](std::int32_t m, const char* name, float v) {
        GEO_WRITE_LINE(GeoCommand().text("MPROP,").i(m).text(",").text(name, 8).text(",").r(v));
    };
    auto with_curve = [&](std::int32_t m, const char* name, std::int32_t vw, std::int32_t cw, bool always) {
        const float v = db_get_r(F_MAT, m, vw);
        // Returning before the curve fields are touched means a property that is not written
        // causes no ACTSET line and leaves the current curve as it was.
        if (!always && !above_threshold(v)) return;
        st().tp_previous = st().tp_current;
        st().tp_current = db_get_i(F_MAT, m, cw);
        // The curve line has to precede the property line, since MPROP itself does not name a
        // curve.
        GEO_ACTSET_TP();
        line(m, name, v);
    };
    for (std::int32_t m = 1; m <= flag(F_MAT); ++m) {
        if (!db_exists(F_MAT, m)) continue;
        for (const Prop& p : props) with_curve(m, p.name, p.value, p.curve, false);
        // NUXY is written even when it is zero, unlike the other properties here, which have to
        // exceed the threshold.
        with_curve(m, "NUXY", 11, 12, true);
        for (int i = 0; i < 14; ++i) with_curve(m, mid[i], 14 + 3 * i, 15 + 3 * i, false);
        for (int i = 0; i < 15; ++i) with_curve(m, late[i], 59 + 3 * i, 60 + 3 * i, false);
        with_curve(m, "BETA", 129, 130, false);
        const float mperm = db_get_r(F_MAT, m, 135);
        if (above_threshold(mperm)) {
            const std::int32_t b = db_get_i(F_MAT, m, 136);
            // The last number written is kept from one material to the next, so materials that
            // share a BHC curve get one ACTSET line between them until the number changes.
            if (b != st().bhc_last) {
                GEO_WRITE_LINE(GeoCommand().text("ACTSET,BHC,").i(b));
                st().bhc_last = b;
            }
            line(m, "MPERM", mperm);
        }
        const char* em[] = {"ECON", "PMAGX", "PMAGY", "PMAGZ", "PERMIT"};
        for (int i = 0; i < 5; ++i) with_curve(m, em[i], 138 + 3 * i, 141 + 3 * i, false);
        // Value 1 writes three constants on one line. Value 2 writes seven, from every third word
        // between 105 and 123, split into three and four with "&" between. Other values write no
        // creep line.
        const std::int32_t creep = db_get_i(F_MAT, m, 104);
        if (creep == 1) {
            GEO_WRITE_LINE(GeoCommand().text("MPROP,").i(m).text(",").text("CREEPC", 8).reals(
                {db_get_r(F_MAT, m, 105), db_get_r(F_MAT, m, 108), db_get_r(F_MAT, m, 111)}, 3));
        } else if (creep == 2) {
            GEO_WRITE_LINE(GeoCommand().text("MPROP,").i(m).text(",").text("CREEPX", 8).reals(
                {db_get_r(F_MAT, m, 105), db_get_r(F_MAT, m, 108), db_get_r(F_MAT, m, 111)}, 3).text("&"));
            GEO_WRITE_LINE(GeoCommand().reals({db_get_r(F_MAT, m, 114), db_get_r(F_MAT, m, 117),
                                               db_get_r(F_MAT, m, 120), db_get_r(F_MAT, m, 123)},
                                              4));
        }
        for (auto [name, w] : {std::pair{"MOONEY_A", 127}, {"MOONEY_B", 128}}) {
            const float v = db_get_r(F_MAT, m, w);
            if (above_threshold(v)) line(m, name, v);
        }
        // This switch belongs to the whole model, not to the material, so either the materials
        // that exist each get an FL_MODEL line or none does.
        const std::int32_t fl = db_get_i(F_MAS, 12, 11);
        if (fl == 1)
            GEO_WRITE_LINE(GeoCommand()
                               .text("FL_MODEL", 8)
                               .text(",").i(fl)
                               .text(",").i(m).text(",").r(db_get_r(F_MAT, m, 131))
                               .text(",").i(db_get_i(F_MAT, m, 132)).text(",").r(db_get_r(F_MAT, m, 133))
                               .text(",").i(db_get_i(F_MAT, m, 134)).text(","));
    }
}

// Writes the nodes that are present under their own numbers, so gaps in the numbering remain. The
// SCALE line follows even when there are no nodes.
void GEO_NODES() {
    for (std::int32_t i = 1; i <= NODE_COORDS.highest; ++i) {
        if (!NODE_COORDS.is_present(i)) continue;
        const auto p = NODE_COORDS.position(i);
        GEO_WRITE_LINE(GeoCommand().text("ND,").i(i).text(",").r(p[0]).text(",").r(p[1]).text(",").r(p[2]));
    }
    GEO_WRITE_LINE(GeoCommand().text("SCALE"));
}

void GEO_CSYS() {
    for (std::int32_t i = 1; i <= flag(F_CSY); ++i) {
        if (!db_exists(F_CSY, i)) continue;
        // The sign of the stored type is dropped before it is mapped.
        const std::int32_t t = std::abs(db_get_i(F_CSY, i, 2));
        // Types 1 and 3 are written as 0 and 1, and other values pass through unchanged, so 2
        // stays 2.
        const std::int32_t type = t == 1 ? 0 : t == 3 ? 1 : t;
        std::array<float, 12> v{};
        for (std::int32_t k = 0; k < 12; ++k) {
            const float x = db_get_r(F_CSY, i, 27 + k);
            // Magnitudes below 1E-12 are written as exact zeros, which keeps rounding noise out of
            // the matrix.
            v[static_cast<std::size_t>(k)] = std::fabs(x) < 1.0E-12f ? 0.0f : x;
        }
        GeoCommand head;
        head.text("CSMATRIX,").i(i, 6).text(",").i(type, 6);
        // The twelve reals are split five and seven, with "&" joining the two lines.
        for (std::size_t k = 0; k < 5; ++k) head.text(",").r12(v[k]);
        GEO_WRITE_LINE(head.text("&"));
        GeoCommand rest;
        for (std::size_t k = 5; k < 12; ++k) rest.text(",").r12(v[k]);
        GEO_WRITE_LINE(rest);
    }
}

// The node count is tested before the type: one node gives PT and twelve or more give VL for any
// type. In between the type decides, so type 42 with 8 nodes gives SF, and a type not listed gives
// CR.
std::string geo_entity_code(std::int32_t type, std::int32_t nodes) {
    if (nodes == 1) return "PT";
    if (nodes >= 12) return "VL";
    switch (type) {
    case 2: case 15: case 17: case 24: case 42: case 43: case 44: case 53: case 54: case 62: case 63: case 64:
    case 91: case 93: case 94:
        return "SF";
    case 16: case 25: case 27: case 45: case 46: case 92: case 98:
        return "VL";
    default: return "CR";
    }
}

void GEO_ELEMENTS() {
    // Starting from 0, an element with group, constants or material 0 writes no ACTSET line for it
    // until another number has been active. The start value -2 for the element system makes the
    // first element write its line for 0 or -1 too.
    std::int32_t last_g = 0, last_s = 0, last_m = 0, last_c = -2;
    for (std::int32_t e = 1; e <= flag(F_ELE); ++e) {
        if (!db_exists(F_ELE, e)) continue;
        const std::int32_t g = db_get_i(F_ELE, e, 2);
        // The element does not store its type; it comes from word 2 of its group, and without a
        // group it counts as 0.
        const std::int32_t t = g != 0 ? db_get_i(F_EGR, g, 2) : 0;
        const std::int32_t m = db_get_i(F_ELE, e, 3);
        const std::int32_t s = db_get_i(F_ELE, e, 4);
        const std::int32_t c = db_get_i(F_ELE, e, 41);
        if (g != last_g) GEO_WRITE_LINE(GeoCommand().text("ACTSET,EG,").i(g));
        if (s != last_s) GEO_WRITE_LINE(GeoCommand().text("ACTSET,RC,").i(s));
        if (m != last_m) GEO_WRITE_LINE(GeoCommand().text("ACTSET,MP,").i(m));
        if (c != last_c) GEO_WRITE_LINE(GeoCommand().text("ACTSET,ECS,").i(c));
        // These are updated before the test for an element without nodes, because its ACTSET lines
        // have already been written. The remembered values thus stay in step with the file.
        last_g = g, last_s = s, last_m = m, last_c = c;
        // The layouts hold at most 21 nodes.
        std::int32_t n = std::clamp(db_get_i(F_ELE, e, 5), 0, 21);
        // In groups of type 3 a third node is left out, so both the count and the node list end
        // after two.
        if (t == 3 && n == 3) n = 2;
        if (n == 0) continue;
        std::vector<std::int32_t> nodes;
        for (std::int32_t k = 0; k < n; ++k) nodes.push_back(db_get_i(F_ELE, e, 6 + k));
        const std::string code = n <= 11 ? geo_entity_code(t, n) : "VL";
        GeoCommand head;
        head.text("EL,").i(e).text(",").text(code, 2).text(",,").i(n);
        // Up to 11 nodes fit on one line. With 20 nodes, 11 go on the first line and 9 on the
        // second; the limit of 21 fills both, 11 and 10.
        if (n <= 11) {
            GEO_WRITE_LINE(head.ints(nodes, 11));
        } else {
            GEO_WRITE_LINE(head.ints({nodes.begin(), nodes.begin() + 11}, 11).text("&"));
            GEO_WRITE_LINE(GeoCommand().ints({nodes.begin() + 11, nodes.end()}, 10));
        }
    }
}

// Coupled sets and equations share the .ICT items: set j is in item 2j - 1 and equation j in item
// 2j. The three CPCNS kinds also use the odd items, each from its own starting word (21, 41 and
// 61), with the number of entries taken from item 4 of the master data.
void GEO_CONSTRAINTS() {
    st().cs_current = -1;
    st().cs_last_written = -1;
    const std::int32_t sets = db_get_i(F_MAS, 4, 6);
    for (std::int32_t j = 1; j <= sets; ++j) {
        const std::int32_t item = 2 * j - 1;
        const std::int32_t set = db_get_i(F_ICT, item, 2);
        // The nodes take words 5 to 13 and the coordinate system word 14, so a tenth node would be
        // read from the system word.
        const std::int32_t n = std::clamp(db_get_i(F_ICT, item, 4), 0, 9);
        if (set == 0 || n == 0) continue;
        st().cs_current = db_get_i(F_ICT, item, 14);
        // The system has to be active before the CPDOF line, because its components are not
        // accompanied by a system number.
        GEO_ACTSET_CS();
        std::vector<std::int32_t> nodes;
        for (std::int32_t k = 0; k < n; ++k) nodes.push_back(db_get_i(F_ICT, item, 5 + k));
        GEO_WRITE_LINE(GeoCommand()
                           .text("CPDOF,").i(set).text(",")
                           .text(label_of(kComponent, db_get_i(F_ICT, item, 3)), 2)
                           .text(",").i(n).ints(nodes, 9));
    }
    for (std::int32_t j = 1; j <= db_get_i(F_MAS, 4, 21); ++j) {
        const std::int32_t item = 2 * j - 1;
        if (db_get_i(F_ICT, item, 21) == 0) continue;
        GEO_WRITE_LINE(GeoCommand()
                           .text("CPCNS,").i(db_get_i(F_ICT, item, 21)).text(",1,").i(db_get_i(F_ICT, item, 22))
                           .ints({db_get_i(F_ICT, item, 24), db_get_i(F_ICT, item, 25)}, 2));
    }
    for (std::int32_t j = 1; j <= db_get_i(F_MAS, 4, 22); ++j) {
        const std::int32_t item = 2 * j - 1;
        if (db_get_i(F_ICT, item, 41) == 0) continue;
        // At most four nodes are taken here, from words 44 to 47, against nine from words 64 to 72
        // in the third kind below.
        const std::int32_t n = std::clamp(db_get_i(F_ICT, item, 43), 0, 4);
        std::vector<std::int32_t> nodes;
        for (std::int32_t k = 0; k < n; ++k) nodes.push_back(db_get_i(F_ICT, item, 44 + k));
        GEO_WRITE_LINE(GeoCommand()
                           .text("CPCNS,").i(db_get_i(F_ICT, item, 41)).text(",2")
                           .ints({db_get_i(F_ICT, item, 42), n}, 2).ints(nodes, 4));
    }
    for (std::int32_t j = 1; j <= db_get_i(F_MAS, 4, 23); ++j) {
        const std::int32_t item = 2 * j - 1;
        if (db_get_i(F_ICT, item, 61) == 0) continue;
        const std::int32_t n = std::clamp(db_get_i(F_ICT, item, 63), 0, 9);
        std::vector<std::int32_t> nodes;
        for (std::int32_t k = 0; k < n; ++k) nodes.push_back(db_get_i(F_ICT, item, 64 + k));
        GEO_WRITE_LINE(GeoCommand()
                           .text("CPCNS,").i(db_get_i(F_ICT, item, 61)).text(",3")
                           .ints({db_get_i(F_ICT, item, 62), n}, 2).ints(nodes, 9));
    }
    for (std::int32_t j = 1; j <= db_get_i(F_MAS, 4, 7); ++j) {
        const std::int32_t item = 2 * j;
        const std::int32_t eq = db_get_i(F_ICT, item, 2);
        if (eq == 0) continue;
        std::int32_t n = std::clamp(db_get_i(F_ICT, item, 4), 0, 30);
        if (n > 10) {
            ECHO_MESSAGE("Constraint equation with more than 10 terms");
            n = 11;
        }
        // Terms go three to a line, and each line states its first term and count. Seven terms
        // give lines starting at 1, 4 and 7 with counts 3, 3 and 1.
        for (std::int32_t first = 1; first <= n; first += 3) {
            const std::int32_t on_line = std::min(3, n - first + 1);
            GeoCommand c;
            c.text("CPEQN,").i(eq).text(",").i(first).text(",").i(on_line);
            // Term t takes words 3t + 2 to 3t + 4: node, component and coefficient. The first term
            // therefore starts at word 5, after the constant in word 3 and the count in word 4.
            for (std::int32_t t = first; t < first + on_line; ++t)
                c.text(",").i(db_get_i(F_ICT, item, 3 * t + 2)).text(",")
                    .text(label_of(kComponent, db_get_i(F_ICT, item, 3 * t + 3)), 2)
                    .text(",").r(db_get_r(F_ICT, item, 3 * t + 4));
            if (on_line < 3) c.text(",");
            GEO_WRITE_LINE(c);
        }
        // The constant gets a line of its own after the terms, and zero is left out.
        const float constant = db_get_r(F_ICT, item, 3);
        if (constant != 0.0f) GEO_WRITE_LINE(GeoCommand().text("CPEQNVAL,").i(eq).text(",").r(constant));
    }
}

// For each of the 50 load cases in use, writes ACTSET,LC and then the nodal loads, face pressures
// and beam loads of that case. The loads do not name their case, so they must stay behind that
// line.
void GEO_LOAD_CASES() {
    st().cs_current = -1;
    // Neither of the two systems used for beam loads equals -2, so the first beam load writes its
    // ACTSET,ECS line. The value is kept between load cases, not reset for each.
    std::int32_t last_ecs = -2;
    const std::int32_t lod_layout = db_get_i(F_MAS, 3, 49);
    const std::int32_t psr_layout = db_get_i(F_MAS, 3, 11);
    for (std::int32_t lc = 1; lc <= 50; ++lc) {
        if (db_get_i(F_MAS, 23, lc) == 0) continue;
        GEO_WRITE_LINE(GeoCommand().text("ACTSET,LC,").i(lc));
        if (flag(F_LOD) != 0) {
            // Within the block of this case, word B + 1 is the coordinate system, B + 2 the code,
            // and B + 3 to B + 9 the values of digits 1 to 7.
            const std::int32_t B = pat_block_base(lod_layout, lc);
            for (std::int32_t n = 1; n <= flag(F_LOD); ++n) {
                if (!db_exists(F_LOD, n)) continue;
                const std::int32_t c = db_get_i(F_LOD, n, B + 2);
                if (c == 0) continue;
                st().cs_current = db_get_i(F_LOD, n, B + 1);
                GEO_ACTSET_CS();
                for (std::int32_t k = 1; k <= 7; ++k) {
                    if (CodeDigit(c, k) == 0) continue;
                    const float v = db_get_r(F_LOD, n, B + 2 + k);
                    // Digits 1 to 6 are force and moment components; digit 7 is written as an NTND
                    // line instead. Nodes are not gathered into runs here, so the start and end of
                    // the range are the same node.
                    if (k <= 6)
                        GEO_WRITE_LINE(GeoCommand().text("FND,").i(n).text(",").text(kDirection[k - 1], 2)
                                           .text(",").r(v).text(",").i(n));
                    else
                        GEO_WRITE_LINE(GeoCommand().text("NTND", 5).text(",").i(n).text(",").r(v).text(",").i(n));
                }
            }
        }
        if (flag(F_PSR) != 0) {
            const std::int32_t B = pat_block_base(psr_layout, lc);
            for (std::int32_t e = 1; e <= flag(F_PSR); ++e) {
                if (!db_exists(F_PSR, e)) continue;
                const std::int32_t F = db_get_i(F_PSR, e, B + 1);
                for (std::int32_t k = 1; k <= 6; ++k) {
                    const std::int32_t d = CodeDigit(F, k);
                    const float p = db_get_r(F_PSR, e, B + 1 + k);
                    // A face needs both a non-zero digit and a non-zero pressure. The digit is not
                    // just a switch: it is written as the last field of the line.
                    if (d == 0 || p == 0.0f) continue;
                    GEO_WRITE_LINE(GeoCommand().text("PEL,").i(e).text(",").r(p).text(",").i(k).text(",").i(e)
                                       .text(",,").i(d, 1));
                }
            }
        }
        if (flag(F_BML) != 0) {
            // Beam loads use 32 words per case: five records of three words from B + 2, then three
            // records of five words from B + 18, ending at B + 32.
            const std::int32_t B = 32 * (lc - 1);
            // A code above 10 selects element system 0 and is reduced by 10 in the caller's
            // variable; others select -1. Code 12 becomes 2, written as FY under system 0. It must
            // run before label_of, which would give an empty label for 12.
            auto ecs = [&](std::int32_t& c) {
                std::int32_t system = -1;
                if (c > 10) {
                    c -= 10;
                    system = 0;
                }
                if (system != last_ecs) {
                    GEO_WRITE_LINE(GeoCommand().text("ACTSET,ECS,").i(system));
                    last_ecs = system;
                }
            };
            for (std::int32_t e = 1; e <= flag(F_BML); ++e) {
                if (!db_exists(F_BML, e)) continue;
                for (std::int32_t j = 0; j < 5; ++j) {
                    std::int32_t c = db_get_i(F_BML, e, B + 2 + 3 * j);
                    if (c == 0) continue;
                    ecs(c);
                    GEO_WRITE_LINE(GeoCommand().text("PBEL,").i(e).text(",").text(label_of(kDirection, c), 2)
                                       .text(",").r(db_get_r(F_BML, e, B + 4 + 3 * j))
                                       .text(",").r(db_get_r(F_BML, e, B + 3 + 3 * j)).text(",").i(e));
                }
                for (std::int32_t j = 0; j < 3; ++j) {
                    std::int32_t c = db_get_i(F_BML, e, B + 18 + 5 * j);
                    if (c == 0) continue;
                    ecs(c);
                    GEO_WRITE_LINE(GeoCommand().text("PBEL,").i(e).text(",").text(label_of(kDirection, c), 2)
                                       .text(",").r(db_get_r(F_BML, e, B + 20 + 5 * j))
                                       .text(",").r(db_get_r(F_BML, e, B + 19 + 5 * j)).text(",").i(e).text(",")
                                       .text(",").r(db_get_r(F_BML, e, B + 22 + 5 * j))
                                       .text(",").r(db_get_r(F_BML, e, B + 21 + 5 * j)));
                }
            }
        }
    }
}

namespace {

// One pass of an element-load family over the .EPR items: runs of
// consecutive items whose compared words agree; items that carry nothing
// are passed over, an absent item ends the run.
struct ElementLoadPass {
    std::vector<std::int32_t> value_words;  // reals; the item carries a value when one is not 0
    std::vector<std::int32_t> other_words;  // further compared words (integers as stored)
    std::int32_t tc_word = 0, tp_word = 0;  // 0: none
    // Builds the line without writing it. It receives the values and the other words but not the
    // curve numbers, which appear in the ACTSET lines.
    std::function<GeoCommand(std::int32_t first, std::int32_t last, const std::vector<float>& v,
                             const std::vector<std::int32_t>& other)>
        line;
};

// Runs one pass with the same write-before-ACTSET order as the nodal passes. Values are compared
// here as reals, not as bit patterns, so 0.0 and -0.0 match and a NaN matches nothing.
void run_element_pass(const ElementLoadPass& pass) {
    bool open = false;
    std::int32_t first = 0, last = 0;
    std::vector<float> run_v;
    std::vector<std::int32_t> run_key;  // other words and curves
    auto write = [&] {
        if (!open) return;
        // The curves were added to the key after the other words, so cutting it at the number of
        // other words leaves what the line callback expects.
        std::vector<std::int32_t> other(run_key.begin(), run_key.begin() + static_cast<std::ptrdiff_t>(pass.other_words.size()));
        GEO_WRITE_LINE(pass.line(first, last, run_v, other));
        open = false;
    };
    for (std::int32_t e = 1; e <= flag(F_EPR); ++e) {
        if (!db_exists(F_EPR, e)) {
            write();
            continue;
        }
        std::vector<float> v;
        bool carries = false;
        for (std::int32_t w : pass.value_words) {
            v.push_back(db_get_r(F_EPR, e, w));
            // The value is stored before the test and the loop does not stop early, since v must
            // hold every value word in order for the callback.
            carries = carries || v.back() != 0.0f;
        }
        if (!carries) continue;
        std::vector<std::int32_t> key;
        for (std::int32_t w : pass.other_words) key.push_back(db_get_i(F_EPR, e, w));
        if (pass.tc_word != 0) {
            st().tc_previous = st().tc_current;
            st().tc_current = db_get_i(F_EPR, e, pass.tc_word);
            key.push_back(st().tc_current);
        }
        if (pass.tp_word != 0) {
            st().tp_previous = st().tp_current;
            st().tp_current = db_get_i(F_EPR, e, pass.tp_word);
            key.push_back(st().tp_current);
        }
        // A run that ends here must be written before the curve calls below, or its line would
        // follow the ACTSET lines meant for the new item.
        if (open && (key != run_key || v != run_v)) write();
        if (pass.tc_word != 0) GEO_ACTSET_TC();
        if (pass.tp_word != 0) GEO_ACTSET_TP();
        if (open) {
            // The end moves only on items that carry a load, so items without one after the last
            // match do not lengthen the range.
            last = e;
        } else {
            open = true;
            first = last = e;
            run_v = v;
            run_key = key;
        }
    }
    write();
}

} // namespace

// Describes each load family as an ElementLoadPass and runs it, one pass per face for CEL, REL and
// HXEL and a single pass for QEL and JEL. Separate passes let each face form its own ranges of
// elements.
void GEO_ELEMENT_LOADS() {
    st().tp_current = -1;
    for (std::int32_t f = 1; f <= 6; ++f) {
        ElementLoadPass p;
        // Face f selects one word from each block of six: for face 1 the values are words 38 and
        // 44, the compared word 76, and the curves 70 and 90.
        p.value_words = {f + 37, f + 43};
        p.other_words = {f + 75};
        p.tc_word = f + 69;
        p.tp_word = f + 89;
        p.line = [f](std::int32_t a, std::int32_t b, const std::vector<float>& v, const std::vector<std::int32_t>& o) {
            return GeoCommand().text("CEL,").i(a).text(",").r(v[0]).text(",").r(v[1]).text(",").i(f).text(",").i(b)
                .text(",,").i(o[0]);
        };
        run_element_pass(p);
    }
    for (std::int32_t f = 1; f <= 6; ++f) {
        // REL carries a value when va or vb is not 0; vc (and x) are
        // compared with them.
        ElementLoadPass p;
        p.value_words = {f + 13, f + 1};
        p.other_words = {f + 7, f + 25};
        p.tp_word = f + 19;
        p.line = [f](std::int32_t a, std::int32_t b, const std::vector<float>& v, const std::vector<std::int32_t>& o) {
            float vc;
            // This real was read as an integer so that it could be part of the compared words
            // without counting as a value. Copying the bytes back restores it; a numeric cast
            // would change it.
            std::memcpy(&vc, &o[1], sizeof vc);
            return GeoCommand().text("REL,").i(a).text(",").r(v[0]).text(",").r(vc).text(",").r(v[1]).text(",")
                .i(f).text(",").i(b).text(",,").i(o[0]);
        };
        run_element_pass(p);
    }
    for (std::int32_t f = 1; f <= 6; ++f) {
        ElementLoadPass p;
        // Face 1 uses word 64 for the value, 82 for the TC curve and 52 for the time curve.
        p.value_words = {f + 63};
        p.tc_word = f + 81;
        p.tp_word = f + 51;
        p.line = [f](std::int32_t a, std::int32_t b, const std::vector<float>& v, const std::vector<std::int32_t>&) {
            return GeoCommand().text("HXEL,").i(a).text(",").r(v[0]).text(",").i(f).text(",").i(b);
        };
        run_element_pass(p);
    }
    {
        ElementLoadPass p;
        p.value_words = {50};
        p.tc_word = 88;
        p.tp_word = 89;
        p.line = [](std::int32_t a, std::int32_t b, const std::vector<float>& v, const std::vector<std::int32_t>&) {
            return GeoCommand().text("QEL,").i(a).text(",").r(v[0]).text(",").i(b);
        };
        run_element_pass(p);
    }
    {
        ElementLoadPass p;
        p.value_words = {100};
        // With tp_word left at 0, this pass compares no time curve and does not call
        // GEO_ACTSET_TP.
        p.tc_word = 101;
        p.line = [](std::int32_t a, std::int32_t b, const std::vector<float>& v, const std::vector<std::int32_t>&) {
            return GeoCommand().text("JEL,").i(a).text(",").r(v[0]).text(",").i(b);
        };
        run_element_pass(p);
    }
}

// Goes through the 50 inertia items, activates the load case each one names and writes one line of
// three components per non-zero digit of its code.
void GEO_INERTIA() {
    static const char* const names[6] = {"ACEL", "OMEGA", "DOMEGA", "CGOMEGA", "DCGOMEGA", "CGLOC"};
    st().tc_current = -1;
    std::int32_t before = 0;
    for (std::int32_t lc = 1; lc <= 50; ++lc) {
        const std::int32_t w1 = db_get_i(F_ILC, lc, 1);
        if (w1 != 0) {
            // The number comes from the item, not from the loop counter. It is compared with the
            // item just before, so numbers 1, 1, 0, 1 write the line at the first and fourth
            // items.
            if (w1 != before) GEO_WRITE_LINE(GeoCommand().text("ACTSET,LC,").i(w1));
            const std::int32_t code = db_get_i(F_ILC, lc, 3);
            if (code != 0) {
                for (std::int32_t d = 1; d <= 5; ++d) {
                    if (CodeDigit(code, d) == 0) continue;
                    st().tc_previous = st().tc_current;
                    // Digit d has its curve in word d + 9 and its vector in words 3d + 12 to 3d +
                    // 14, so d = 1 uses word 10 and words 15 to 17, and d = 5 uses word 14 and
                    // words 27 to 29.
                    st().tc_current = db_get_i(F_ILC, lc, d + 9);
                    GEO_ACTSET_TC();
                    GEO_WRITE_LINE(GeoCommand().text(names[d - 1], 8).reals(
                        {db_get_r(F_ILC, lc, 3 * d + 12), db_get_r(F_ILC, lc, 3 * d + 13), db_get_r(F_ILC, lc, 3 * d + 14)}, 3));
                }
                // CGLOC stands outside the loop because it has no curve; its vector in words 30 to
                // 32 is written without a GEO_ACTSET_TC call.
                if (CodeDigit(code, 6) != 0)
                    GEO_WRITE_LINE(GeoCommand().text(names[5], 8).reals(
                        {db_get_r(F_ILC, lc, 30), db_get_r(F_ILC, lc, 31), db_get_r(F_ILC, lc, 32)}, 3));
            }
        }
        // This also runs for an item with number 0, so the next used item writes its ACTSET,LC
        // line again.
        before = w1;
    }
}

} // namespace patran
