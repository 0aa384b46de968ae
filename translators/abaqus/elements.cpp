// The *ELEMENT blocks: element names from type codes, geometry checks of
// solids, positive node order, degree-of-freedom codes of the nodes and the
// element sets PART1_EG<k> by element-set key.
#include <cmath>
#include <string>

#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

constexpr std::size_t kMaxKeys = 1024000;
constexpr std::uint64_t kE14 = 100000000000000ULL;
constexpr std::uint64_t kE10 = 10000000000ULL;
constexpr std::uint64_t kE6 = 1000000ULL;

enum Class { kNone = 0, kContinuum = 1, kStructural = 2, kBoth = 3 };

// The class of the name last mapped.
int g_class = kNone;
std::string g_last_name = "        ";

std::string pad8(std::string name) {
    name.resize(8, ' ');
    return name;
}

bool ends_with(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The solver's formulation of a solid (library 45) or plane (library 42)
// element chosen by its group words, as the ABAQUS element that has it:
// option 2 is the integration option (group word 3), option 3 the plane
// kind, option 5 the material option, option 6 the geometric word; creep is
// the group's creep word. Names that depend on the formulation are not
// changed by the analysis kind afterwards.
//  - 8-node solid: integration option 0 or 1 with an elastic material and
//    no creep is the assumed-stress element, whose bending matches the
//    incompatible-mode element C3D8I (a total Lagrangian group keeps it, in
//    the updated form); with a nonlinear material or creep the solver
//    integrates either option fully, C3D8; option 3 is the mixed
//    displacement-pressure element C3D8H; any other full 2 x 2 x 2
//    integration, C3D8.
//  - 20-node solid: option 0 integrates 2 x 2 x 2 (C3D20R), option 3 is
//    mixed (C3D20H), any other 3 x 3 x 3 (C3D20).
//  - 8-node plane element: option 0 integrates 2 x 2 (CPS8R, CAX8R, CPE8R),
//    options 3 and 4 are mixed (CAX8H, CPE8H; plane stress has none),
//    others 3 x 3 (CPS8, CAX8, CPE8).
//  - 4-node plane element: options 0 and 1 add incompatible modes (CPS4I,
//    CAX4I, CPE4I), 3 and 4 are mixed (CAX4H, CPE4H), others 2 x 2 (CPS4,
//    CAX4, CPE4).
std::string formulation_name(std::int32_t t, std::int32_t n, const std::int32_t* opt, std::int32_t creep) {
    const std::int32_t integration = opt[2];
    if (t == 45) {
        const bool elastic = opt[5] == 0 && creep == 0;
        if (n == 8) {
            if (integration == 3) return "C3D8H";
            return (integration == 0 || integration == 1) && elastic ? "C3D8I" : "C3D8";
        }
        if (n == 20) return integration == 0 ? "C3D20R" : integration == 3 ? "C3D20H" : "C3D20";
        return {};
    }
    const char* const kind = opt[3] == 0 ? "CPS" : opt[3] == 1 ? "CAX" : "CPE";
    const bool mixed = (integration == 3 || integration == 4) && opt[3] != 0;
    if (n == 8) return std::string(kind) + (integration == 0 ? "8R" : mixed ? "8H" : "8");
    return std::string(kind) + (integration == 0 || integration == 1 ? "4I" : mixed ? "4H" : "4");
}

// Structural names before the adjustment by analysis kind. Returns false when
// the element is not written; name empty: no name.
bool structural_name(std::int32_t t, std::int32_t& n, const std::int32_t* opt, std::int32_t pass,
                     std::int32_t status, std::string& name, int& cls) {
    AbqState& s = ABQ_STATE;
    cls = kNone;
    name.clear();
    if (t < 1 || t > 100 || t == 1 || t == 8) {
        // Two-node trusses: the plane truss (1) and the space truss (8);
        // unknown codes are written as space trusses like them.
        name = t == 1 ? "T2D2" : "T3D2";
        cls = kContinuum;
        return true;
    }
    switch (t) {
    case 2:
        if (n == 4 || n == 5) n = 3;
        if (opt[3] == 0) {
            name = n == 6 ? "CPS6" : "CPS3";
            cls = kContinuum;
        } else if (opt[3] == 1) {
            name = n == 6 ? "CAX6" : "CAX3";
            s.axisymmetric_flag = true;
        } else if (opt[3] == 2) {
            name = n == 6 ? "CPE6" : "CPE3";
        }
        return true;
    case 3: name = "B23"; cls = kStructural; return true;
    // The space beams are two-node beams between their end nodes (a third
    // node only orients the section): ABAQUS's linear space beam.
    case 4: case 5: case 6: name = "B31"; n = 2; cls = kStructural; return true;
    case 9: name = "ELBOW31"; cls = kStructural; return true;
    case 11:
        name = "SAX1";
        cls = kStructural;
        s.axisymmetric_flag = s.axisymmetric_shell_flag = true;
        return true;
    case 15: name = "CPS4"; return true;
    case 16: name = "C3D8"; cls = kContinuum; return true;
    case 18: name = "SPRINGA"; cls = kContinuum; return true;
    case 21:
        // ABAQUS's point mass is MASS (there is no MASS1).
        if (status == 2) name = "MASS";
        else if (status == 3) name = "ROTARYI";
        else if (status == 5) name = pass == 0 ? "MASS" : "ROTARYI";
        return true;
    case 28: s.rbar_present = true; return false;
    case 29: name = "ELBOW31"; n = 2; return true;
    case 37:
        if (opt[4] != 0) return false;
        name = "GAPUNI";
        return true;
    case 38:
        if (opt[4] == 0) {
            name = "GAPUNI";
            return true;
        }
        switch (opt[5]) {
        case 1: case 2: case 3: case 4: case 8: case 9:
            name = "INTER" + std::to_string(opt[5]);
            if (s.axisymmetric_flag && opt[5] < 4) name += "A";
            break;
        default: break;
        }
        return true;
    case 42:
        if (n >= 5 && n <= 7) n = 4;
        if (opt[3] >= 0 && opt[3] <= 2) name = formulation_name(t, n, opt, 0);
        if (opt[3] == 1) s.axisymmetric_flag = true;
        return true;
    // The solver's three- and four-node shells are fully integrated (no
    // hourglass modes), the thick ones (43, 44) with transverse shear, the
    // thin ones (63, 64) without: ABAQUS's fully integrated general-purpose
    // shells S3 and S4 match them, S4 also the thin quadrilateral (its
    // transverse shear vanishes as the shell thins; ABAQUS's thin
    // quadrilateral S4R5 is reduced-integrated). The thin triangle is the
    // discrete Kirchhoff facet STRI3.
    case 43: name = "S3"; cls = kStructural; return true;
    case 44: case 54: case 62: case 64: name = "S4"; cls = kStructural; return true;
    case 45:
        name = formulation_name(t, n, opt, s.group_creep_word);
        cls = kContinuum;
        return true;
    case 46:
        if (n == 8 || n == 20) {
            const std::string base = n == 8 ? "C3D8" : "C3D20";
            name = opt[2] == 0 ? base + "R" : opt[2] == 1 ? base + "RH" : base;
        }
        return true;
    case 53: case 63: name = "STRI3"; cls = kStructural; return true;
    case 59: name = "PIPE31"; return true;
    case 61:
        name = "SAX1";
        s.axisymmetric_flag = s.axisymmetric_shell_flag = true;
        return true;
    case 72: name = opt[2] == 1 ? "C3D4H" : "C3D4"; cls = kStructural; return true;
    case 90:
        name = "STRI65";
        cls = kStructural;
        if (!s.thick_shell_message_shown) {
            s.thick_shell_message_shown = true;
            abq_message_box("VELMAR Thick shell converted to ABAQUS thin shell STRI65", 2);
        }
        return true;
    case 91: name = opt[1] == 1 ? "S8R" : "S9R5"; cls = kStructural; return true;
    case 92: name = opt[2] == 1 ? "C3D10H" : "C3D10"; cls = kContinuum; return true;
    case 93:
        name = n == 8 ? "CAX8" : opt[1] == 1 ? "S8R" : "S9R5";
        cls = kStructural;
        return true;
    case 94: name = "STRI65"; cls = kStructural; return true;
    case 98: name = opt[2] == 1 ? "C3D4H" : "C3D4"; cls = kContinuum; return true;
    case 14: case 17: case 22: case 24: case 25: case 27: case 31: case 34: case 35: case 36:
        name = "        ";
        return true;
    default: return true;
    }
}

bool heat_name(std::int32_t t, std::int32_t& n, const std::int32_t* opt, std::int32_t pass, std::int32_t status,
               std::string& name, int& cls) {
    AbqState& s = ABQ_STATE;
    cls = kBoth;
    name.clear();
    switch (t) {
    case 21: case 28: case 29: case 37: case 38: case 59: {
        int ignored = 0;
        const bool written = structural_name(t, n, opt, pass, status, name, ignored);
        if (t == 38 && name.rfind("INTER", 0) == 0 && name != "INTER9") name += "T";
        return written;
    }
    default: break;
    }
    if (t < 1 || t > 100) {
        name = "DC1D2";
        return true;
    }
    switch (t) {
    case 1: case 3: case 8: case 9: case 34: name = "DC1D2"; return true;
    case 4: case 5: case 6: name = "DC1D2"; n = 2; return true;
    case 2:
        if (n == 4 || n == 5) n = 3;
        if (opt[3] == 1) {
            name = n == 6 ? "DCAX6" : "DCAX3";
            s.axisymmetric_flag = true;
        } else if (opt[3] == 0 || opt[3] == 2) {
            name = n == 6 ? "DC2D6" : "DC2D3";
        }
        return true;
    case 11: case 61:
        name = "DSAX1";
        s.axisymmetric_flag = s.axisymmetric_shell_flag = true;
        return true;
    case 15: name = "DC2D4"; return true;
    case 16: name = "DC3D8"; return true;
    case 36: name = "DC2D1"; return true;
    case 42:
        if (n >= 5 && n <= 7) n = 4;
        if (opt[3] == 1) {
            name = n == 8 ? "DCAX8" : "DCAX4";
            s.axisymmetric_flag = true;
        } else if (opt[3] == 2) {
            name = n == 8 ? "DC2D8" : "DC2D4";
        } else if (opt[3] == 0) {
            name = "DC2D4";
        }
        return true;
    case 43: case 63: name = n == 3 ? "DS3" : "DS4"; return true;
    case 44: case 53: case 54: case 62: case 64: name = "DS4"; return true;
    case 45: case 46:
        if (n == 8) name = "DC3D8";
        else if (n == 20) name = "DC3D20";
        return true;
    case 72: case 98: name = "DC3D4"; return true;
    case 92: name = "DC3D10"; return true;
    case 90: case 94: name = "DS6"; return true;
    case 91: case 93: name = "DS8"; n = 8; return true;
    case 14: case 17: case 18: case 22: case 24: case 25: case 27: case 31: case 35:
        name = "        ";
        return true;
    default: return true;
    }
}

// Volume of a solid from its corner nodes: hexahedra by the trilinear mapping
// with 2x2x2 points, tetrahedra from the corner tetrahedron. Collapsed
// elements give (nearly) zero.
double solid_volume(std::int32_t t, const std::int32_t* nodes) {
    const auto P = [&](int k) { return node_at(nodes[k - 1]).x; };
    if (t == 72 || t == 92 || t == 98) {
        const auto p1 = P(1), p2 = P(2), p3 = P(3), p4 = P(4);
        const double a[3] = {double(p2[0]) - p1[0], double(p2[1]) - p1[1], double(p2[2]) - p1[2]};
        const double b[3] = {double(p3[0]) - p1[0], double(p3[1]) - p1[1], double(p3[2]) - p1[2]};
        const double c[3] = {double(p4[0]) - p1[0], double(p4[1]) - p1[1], double(p4[2]) - p1[2]};
        double x[3];
        ABQ_CROSS(b, c, x);
        return std::abs(a[0] * x[0] + a[1] * x[1] + a[2] * x[2]) / 6.0;
    }
    static constexpr int xi[8] = {1, -1, -1, 1, 1, -1, -1, 1};
    static constexpr int eta[8] = {1, 1, -1, -1, 1, 1, -1, -1};
    static constexpr int zeta[8] = {1, 1, 1, 1, -1, -1, -1, -1};
    const double g = ABQ_STATE.line_points[2][1];
    double volume = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                const double r = i ? g : -g, s = j ? g : -g, u = k ? g : -g;
                double J[3][3] = {};
                for (int a = 0; a < 8; ++a) {
                    const double dr = 0.125 * xi[a] * (1 + s * eta[a]) * (1 + u * zeta[a]);
                    const double ds = 0.125 * eta[a] * (1 + r * xi[a]) * (1 + u * zeta[a]);
                    const double du = 0.125 * zeta[a] * (1 + r * xi[a]) * (1 + s * eta[a]);
                    const auto p = P(a + 1);
                    for (int c = 0; c < 3; ++c) {
                        J[0][c] += dr * p[static_cast<std::size_t>(c)];
                        J[1][c] += ds * p[static_cast<std::size_t>(c)];
                        J[2][c] += du * p[static_cast<std::size_t>(c)];
                    }
                }
                const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                                   J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                                   J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
                volume += std::abs(det);
            }
    return volume;
}

bool hexahedron(std::int32_t t) { return t == 16 || t == 25 || t == 45 || t == 46 || t == 47; }

// Elements of the deck that ABAQUS/Explicit has too (its library lacks the
// quadratic bricks, fully integrated plane and axisymmetric quadrilaterals
// and shells, the hybrid and cubic elements, elbows and gaps of
// ABAQUS/Standard). Only names it surely has are listed: any other element
// makes the dynamic step implicit, which every element takes.
bool explicit_library_has(const std::string& name) {
    static constexpr std::string_view names[] = {"T2D2", "T3D2", "MASS",  "ROTARYI", "SPRINGA", "C3D4",
                                                 "C3D8", "C3D8R", "CPS3", "CPE3",    "CAX3",    "CPS4R",
                                                 "CPE4R", "CAX4R", "S3R", "S4R",     "S4",      "SAX1"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::int32_t& node_dof(std::int32_t n) {
    static std::int32_t scratch = 0;
    if (n < 1 || static_cast<std::size_t>(n) >= ABQ_STATE.nodes.size()) return scratch = 0;
    return ABQ_STATE.nodes[static_cast<std::size_t>(n)].dof;
}

void mark(std::vector<std::uint8_t>& marks, std::int32_t n) {
    if (n >= 1 && static_cast<std::size_t>(n) < marks.size()) marks[static_cast<std::size_t>(n)] = 1;
}

}  // namespace

std::int32_t ABQ_ELEMENT_NAME(std::int32_t type, std::int32_t& node_count, const std::int32_t* options,
                              std::int32_t pass, std::int32_t status, std::string& name) {
    AbqState& s = ABQ_STATE;
    const std::int32_t kind = s.analysis_kind;
    // Large displacements when any group asks for them (its geometric word,
    // option 6), in every structural analysis; the linear static analysis
    // also by .MAS item 33 word 13.
    s.element_step_flag = s.element_step_flag ||
                          ((kind == 0 || kind == 4 || kind == 10) && options[6] != 0) ||
                          (kind == 0 && gi(F_MAS, 33, 13) == 1);
    int cls = kNone;
    std::string mapped;
    bool written;
    if (kind == -1) {
        written = heat_name(type, node_count, options, pass, status, mapped, cls);
    } else {
        written = structural_name(type, node_count, options, pass, status, mapped, cls);
        if (!mapped.empty() && mapped != "        ") {
            if ((kind == 0 || kind == 1 || kind == 2 || kind == 4 || kind == 9 || kind == 10) &&
                (type == 45 || type == 42)) {
                // Named by the formulation the group words choose.
            } else if (kind == 4) {
                if (type < 1 || type > 100 || type == 1 || type == 8) mapped += "H";
                if ((type == 45 || type == 46) && mapped.size() > 4) {
                    const auto r = mapped.find('R', 4);
                    if (r != std::string::npos) mapped.erase(r, 1);
                }
            } else if (kind == 9 || kind == 10) {
                if (ends_with(mapped, "RH")) mapped.erase(mapped.size() - 2, 1);
                else if (ends_with(mapped, "R")) mapped.pop_back();
            } else if (kind != 0 && kind != 1 && kind != 2) {
                mapped = "        ";
            }
        }
    }
    if (pass == 1 && !(type == 21 && status == 5)) return 1;
    if (!written) return 1;
    // A case without a name of its own is written with an empty type.
    name = pad8(mapped.empty() ? "        " : mapped);
    g_last_name = name;
    g_class = cls;
    return 0;
}

void ABQ_ELEMENT_SET(std::int32_t group, std::int32_t material, std::int32_t real_set, std::int32_t node_count,
                     std::int32_t& set, std::int32_t csys_code, std::int32_t& is_new) {
    AbqState& s = ABQ_STATE;
    const std::uint64_t c = csys_code < 0 ? static_cast<std::uint64_t>(10000LL - csys_code)
                                          : static_cast<std::uint64_t>(csys_code);
    const std::uint64_t key = c * kE14 + static_cast<std::uint64_t>(static_cast<std::int64_t>(real_set)) * kE10 +
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(material)) * kE6 +
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(group)) * 100ULL +
                              static_cast<std::uint64_t>(static_cast<std::int64_t>(node_count));
    if (key == s.last_key && s.current_set != 0) {
        set = s.current_set;
        is_new = 0;
        return;
    }
    is_new = 1;
    s.last_key = key;
    std::int32_t found = 0;
    for (std::size_t k = 1; k < s.keys.size(); ++k)
        if (s.keys[k] == key) {
            found = static_cast<std::int32_t>(k);
            break;
        }
    if (found == 0) {
        if (s.keys.size() > kMaxKeys)
            abq_bad_model("The model needs more than 1024000 element sets (element group " + std::to_string(group) + ").");
        s.keys.push_back(key);
        found = static_cast<std::int32_t>(s.keys.size() - 1);
    }
    s.current_set = found;
    set = found;
}

std::int32_t ABQ_DECODE_KEY(std::int32_t i, std::int32_t& c, std::int32_t& r, std::int32_t& m, std::int32_t& g,
                            std::int32_t& e) {
    const AbqState& s = ABQ_STATE;
    if (i < 1 || static_cast<std::size_t>(i) >= s.keys.size()) return 1;
    const std::uint64_t k = s.keys[static_cast<std::size_t>(i)];
    if (k == 0) return 1;
    const std::uint64_t cc = k / kE14;
    c = cc > 10000 ? static_cast<std::int32_t>(10000 - static_cast<std::int64_t>(cc)) : static_cast<std::int32_t>(cc);
    r = static_cast<std::int32_t>((k % kE14) / kE10);
    m = static_cast<std::int32_t>((k % kE10) / kE6);
    g = static_cast<std::int32_t>((k % kE6) / 100);
    e = static_cast<std::int32_t>(k % 100);
    return 0;
}

void ABQ_MARK_NODE_DOFS(std::int32_t node_count, const std::int32_t* nodes, std::int32_t type) {
    const std::int32_t count = (type == 4 || type == 5 || type == 6) ? std::min<std::int32_t>(node_count, 2) : node_count;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t n = nodes[k];
        if (n == 0) continue;
        std::int32_t& code = node_dof(n);
        switch (type) {
        case 8: case 16: case 25: case 45: case 46: case 92: case 98:
            for (int d : {1, 2, 3}) code = digit_set(code, d, 1);
            break;
        case 3: case 5: case 11: case 61:
            for (int d : {1, 2, 6}) code = digit_set(code, d, 1);
            break;
        case 1: case 2: case 15: case 24: case 42:
            for (int d : {1, 2}) code = digit_set(code, d, 1);
            break;
        default: code = 111111; break;
        }
    }
}

std::int32_t ABQ_SOLID_FACE(std::int32_t library, std::int32_t f, bool reversed) {
    if (f < 1 || f > 6) return f;
    if (hexahedron(library)) {
        static constexpr std::int32_t map[7] = {0, 3, 4, 5, 6, 2, 1};
        return map[f];
    }
    if ((library == 72 || library == 92 || library == 98) && reversed && f <= 4) {
        static constexpr std::int32_t map[5] = {0, 1, 4, 3, 2};
        return map[f];
    }
    return f;
}

void ABQ_ORDER_NODES(std::int32_t* nodes, std::int32_t node_count, std::int32_t type, std::int32_t element) {
    const auto X = [&](int k) { return node_at(nodes[k - 1]).x; };
    const auto swap = [&](int a, int b) { std::swap(nodes[a - 1], nodes[b - 1]); };
    bool swapped = false;
    if (type == 2) {
        const auto p1 = X(1), p2 = X(2), p3 = X(3);
        const float s = p1[0] * (p2[1] - p3[1]) + p2[0] * (p3[1] - p1[1]) + p3[0] * (p1[1] - p2[1]);
        if (s < 0) {
            swap(2, 3);
            swap(4, 6);
            swapped = true;
        }
    } else if (type == 15 || type == 24 || type == 42) {
        const auto p1 = X(1), p2 = X(2), p3 = X(3), p4 = X(4);
        const float s = (p1[0] - p3[0]) * (p2[1] - p4[1]) - (p2[0] - p4[0]) * (p1[1] - p3[1]);
        if (s < 0) {
            swap(2, 4);
            swap(5, 8);
            swap(6, 7);
            swapped = true;
        }
    } else if (type == 72 || type == 92 || type == 98) {
        const auto p1 = X(1), p2 = X(2), p3 = X(3), p4 = X(4);
        const float a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        const float b[3] = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
        const float c[3] = {p4[0] - p1[0], p4[1] - p1[1], p4[2] - p1[2]};
        const float v = a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
                        a[2] * (b[0] * c[1] - b[1] * c[0]);
        if (v < 0) {
            swap(2, 3);
            swap(5, 7);
            swap(9, 10);
            swapped = true;
        }
    } else if (type == 38 && node_count == 3) {
        swap(2, 3);
    } else if (hexahedron(type) && node_count >= 8) {
        // The model numbers a hexahedron's corners 1-4 on the face t = +1
        // and 5-8 below them, which the deck's element reads as a mirror
        // image: its corners 1-4 are the face t = -1 and 5-8 the face above.
        // The two faces change places (and so do the midside nodes of their
        // edges), which keeps the element's shape and turns it right side
        // out; the mark of reversed elements is not set, since every
        // hexahedron is written so.
        for (int k = 1; k <= 4; ++k) swap(k, k + 4);
        if (node_count == 20)
            for (int k = 9; k <= 12; ++k) swap(k, k + 4);
    }
    // The mark stays in memory: the model database is left as it was.
    if (swapped && element >= 1 && static_cast<std::size_t>(element) < ABQ_STATE.reversed.size())
        ABQ_STATE.reversed[static_cast<std::size_t>(element)] = 1;
}

void ABQ_ELEMENTS() {
    AbqState& s = ABQ_STATE;
    if (!has_items(F_ELE)) return;
    const std::size_t node_slots = static_cast<std::size_t>(highest(F_NOD)) + 1;
    std::vector<std::uint8_t> continuum(node_slots, 0), structural(node_slots, 0);
    std::int32_t type = 0;
    std::int32_t options[7] = {0, 0, 0, 0, 0, 0, 0};
    float rc[151] = {};
    g_last_name = "        ";
    bool rotary_due = false;
    bool header_written = false;
    for (std::int32_t pass = 0; pass <= 1; ++pass) {
        if (pass == 1 && !rotary_due) break;
        bool force_header = pass == 1;
        for (std::int32_t e = 1; e <= highest(F_ELE) && static_cast<std::size_t>(e) < s.elements.size(); ++e) {
            ElementRecord& el = s.elements[static_cast<std::size_t>(e)];
            const std::int32_t g = el.group();
            if (g == 0) continue;
            if (has_items(F_EGR)) {
                type = gi(F_EGR, g, 2);
                const std::vector<std::int32_t> o = gis(F_EGR, g, 3, 6);
                for (int k = 1; k <= 6; ++k) options[k] = o[static_cast<std::size_t>(k)];
                s.group_creep_word = gi(F_EGR, g, 10);
            } else {
                type = 0;
            }
            std::int32_t n = el.node_count();
            std::int32_t nodes[20] = {};
            for (int k = 1; k <= 20; ++k) nodes[k - 1] = el.node(k);
            if (hexahedron(type) || type == 72 || type == 92 || type == 98) {
                if (std::abs(solid_volume(type, nodes)) < 1.0e-25) continue;
            }
            ABQ_MARK_NODE_DOFS(n, nodes, type);
            std::int32_t status = 0;
            if (type == 21 && has_items(F_RLC) && el.real_set() != 0) {
                std::fill(std::begin(rc), std::end(rc), 0.0f);
                const std::int32_t count = std::clamp<std::int32_t>(gi(F_RLC, el.real_set(), 2), 0, 150);
                const std::vector<float> v = grs(F_RLC, el.real_set(), 5, count);
                for (std::int32_t k = 1; k <= count; ++k) rc[k] = v[static_cast<std::size_t>(k)];
                const float a = rc[1] * rc[1] + rc[2] * rc[2] + rc[3] * rc[3];
                const float b = rc[4] * rc[4] + rc[5] * rc[5] + rc[6] * rc[6];
                if (b > 1.0e-20f && a > 1.0e-20f) {
                    status = 5;
                    rotary_due = true;
                } else if (b > 1.0e-20f) {
                    status = 3;
                } else if (a > 1.0e-20f) {
                    status = 2;
                }
            }
            std::string name;
            if (ABQ_ELEMENT_NAME(type, n, options, pass, status, name) == 1) continue;
            if (const std::string bare = name.substr(0, name.find_last_not_of(' ') + 1);
                s.standard_only_element.empty() && !bare.empty() && !explicit_library_has(bare))
                s.standard_only_element = bare;
            std::int32_t set = 0, is_new = 0;
            ABQ_ELEMENT_SET(g, el.material(), el.real_set(), n, set, el.w[25], is_new);
            if (s.analysis_kind == -1 && type == 53) {
                nodes[3] = nodes[2];
                n = 4;
            }
            ABQ_ORDER_NODES(nodes, n, type, e);
            if (!header_written || is_new == 1 || force_header) {
                header_written = true;
                force_header = false;
                Line h("*ELEMENT,TYPE=");
                h.a(name, 8).t(pass == 1 ? ",ELSET=PART1_ROTI" : ",ELSET=PART1_EG").i(set, 6);
                h.write();
            }
            if (g_class & kContinuum) {
                for (std::int32_t k = 0; k < n; ++k) mark(continuum, nodes[k]);
                s.continuum_flag = true;
            }
            if (g_class & kStructural) {
                for (std::int32_t k = 0; k < n; ++k) mark(structural, nodes[k]);
                s.structural_flag = true;
                el.w[26] = 1;
            }
            const std::int64_t number = e + s.element_offset + (pass == 1 ? highest(F_ELE) : 0);
            Line l;
            l.i(number, 8);
            const std::int32_t first = std::min<std::int32_t>(n, 15);
            for (std::int32_t k = 0; k < first; ++k) l.t(",").i(nodes[k] + s.node_offset, 8);
            if (n > 15) {
                l.t(",").write();
                Line l2;
                for (std::int32_t k = 15; k < n; ++k) l2.i(nodes[k] + s.node_offset, 8).t(",");
                l2.write();
            } else {
                l.write();
            }
        }
    }
    s.structural_nodes = structural;
}

}  // namespace abaqusexport
