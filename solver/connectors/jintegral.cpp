// J-integral paths: reading and checking them at set-up, the per-step
// evaluation over the path elements, the contour terms in crack-tip axes,
// the split into modes I and II and the printed table.
#include "solver/connectors/jintegral.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/connectors/connector_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

JPathTable JPATH_TABLE;
JState JSTATE;

namespace {

const common::RecordReset resets[] = {
    common::RecordReset{[] { JPATH_TABLE.reset(); }},
    common::RecordReset{[] { JSTATE.reset(); }},
};

using common::FortranFormat;

// Entries of a path and elements of its domain list that fit a ".JIN"
// record: entry j uses items 3j+15..3j+17 below item 920, domain element j
// item 920 + j up to the record's 1632 items.
constexpr std::int32_t max_entries = (919 - 17) / 3;  // 300
constexpr std::int32_t max_domain = 1632 - 920;        // 712

[[noreturn]] void bad_jin(std::int32_t record, std::int32_t item, std::int32_t value, std::int32_t most) {
    const std::string text = common::ProblemFileName(".JIN") + ": record " + std::to_string(record) + ", item " +
                             std::to_string(item) + " holds " + std::to_string(value) + " (at most " +
                             std::to_string(most) + " allowed)";
    driver::report_line(" Error: " + text);
    shell::FATAL_BOX("Error: " + text, 2);
    driver::RUN_END();
}

double degrees_to_radians(float degrees) {
    const double r = static_cast<double>(degrees) * std::numbers::pi / 180.0;
    return std::abs(r) > 1e-10 ? r : 0.0;
}

[[noreturn]] void path_error(int box, std::span<const float> args, const std::string& line) {
    shell::MSG_BOX(box, args, 2);
    driver::report_line(line);
    driver::RUN_END();
}

// Rotation into crack axes (x' along theta): a' = R a R^T for a 2 x 2
// tensor given as (11, 12, 21, 22).
std::array<double, 4> rotate(const std::array<double, 4>& a, double c, double s) {
    // R = [[c, s], [-s, c]].
    const double r[2][2] = {{c, s}, {-s, c}};
    std::array<double, 4> out{};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            double v = 0;
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 2; ++l) v += r[i][k] * a[static_cast<std::size_t>(2 * k + l)] * r[j][l];
            out[static_cast<std::size_t>(2 * i + j)] = v;
        }
    return out;
}

std::array<double, 4> stress_tensor(const JPointData& p) {
    return {p.stress[0], p.stress[2], p.stress[2], p.stress[1]};
}

} // namespace

std::int32_t jpath_visit_entry(std::int32_t m, std::int32_t visit) {
    return visit % 2 == 1 ? m - visit / 2 : visit / 2;
}

std::array<std::int32_t, 3> jpath_edge_points(std::int32_t points, std::int32_t edge) {
    static constexpr std::int32_t two[4][2] = {{4, 2}, {2, 1}, {1, 3}, {3, 4}};
    static constexpr std::int32_t three[4][3] = {{9, 6, 3}, {3, 2, 1}, {1, 4, 7}, {7, 8, 9}};
    const auto e = static_cast<std::size_t>(std::clamp(edge, 1, 4) - 1);
    if (points == 3) return {three[e][0], three[e][1], three[e][2]};
    return {two[e][0], two[e][1], 0};
}

std::array<std::int32_t, 3> jpath_corner_points(std::int32_t points, std::int32_t c1, std::int32_t c2) {
    static constexpr std::int32_t two[4] = {4, 2, 1, 3};
    static constexpr std::int32_t three[4] = {9, 3, 1, 7};
    static constexpr std::int32_t middle[4] = {6, 2, 4, 8};
    const auto a = static_cast<std::size_t>(std::clamp(c1, 1, 4) - 1);
    const auto b = static_cast<std::size_t>(std::clamp(c2, 1, 4) - 1);
    if (points != 3) return {two[a], two[b], 0};
    // The edge between them: edge 4 joins corners 4 and 1, else the edge
    // starting at the smaller position.
    const std::size_t edge = c1 * c2 == 4 ? 3 : static_cast<std::size_t>(std::min(c1, c2) - 1);
    return {three[a], middle[edge], three[b]};
}

std::int32_t jpath_grid_place(std::int32_t points, std::int32_t k) {
    static constexpr std::int32_t two[4] = {3, 2, 4, 1};
    static constexpr std::int32_t three[9] = {3, 6, 2, 7, 9, 5, 4, 8, 1};
    if (points == 3) return k >= 1 && k <= 9 ? three[k - 1] : 0;
    return k >= 1 && k <= 4 ? two[k - 1] : 0;
}

void JIN_READ() {
    auto& t = JPATH_TABLE;
    t.reset();
    if (common::FILE_EXISTS(".JIN") == 0) return;
    const std::int32_t jin = modeldb::FILE_TABLE.jin;
    std::array<std::int32_t, MAX_JPATHS> domain_counts{};
    for (std::int32_t a = 1; a <= 2 * MAX_JPATHS; ++a) {
        auto& path = t.paths[static_cast<std::size_t>(a - 1)];
        path.first = static_cast<std::int32_t>(t.entries.size()) + 1;
        if (a <= MAX_JPATHS) {
            if (modeldb::DB_GET_INT(jin, a, 1) != a) continue;
            const std::int32_t m = modeldb::DB_GET_INT(jin, a, 2);
            if (m < 1) continue;
            if (m > max_entries) bad_jin(a, 2, m, max_entries);
            const std::int32_t domain = modeldb::DB_GET_INT(jin, a, 20);
            if (domain > max_domain) bad_jin(a, 20, domain, max_domain);
            domain_counts[static_cast<std::size_t>(a - 1)] = std::max(domain, 0);
            path.exists = true;
            path.count = m;
            path.symmetry = modeldb::DB_GET_INT(jin, a, 3);
            path.split = path.symmetry == 1 ? 0 : modeldb::DB_GET_INT(jin, a, 4);
            path.angle1 = degrees_to_radians(modeldb::DB_GET_REAL(jin, a, 5));
            path.angle2 = degrees_to_radians(modeldb::DB_GET_REAL(jin, a, 6));
            const float divisor = modeldb::DB_GET_REAL(jin, a, 7);
            path.divisor = divisor > 1e-10f ? divisor : 1.0;
            const float factor = modeldb::DB_GET_REAL(jin, a, 8);
            path.factor = factor == 0.0f ? 0.5577 : factor;
            for (std::int32_t j = 1; j <= m; ++j)
                t.entries.push_back({modeldb::DB_GET_INT(jin, a, 3 * j + 15), modeldb::DB_GET_INT(jin, a, 3 * j + 16),
                                     modeldb::DB_GET_INT(jin, a, 3 * j + 17)});
        } else {
            const auto& base = t.paths[static_cast<std::size_t>(a - 11)];
            const std::int32_t domain = domain_counts[static_cast<std::size_t>(a - 11)];
            if (!base.exists || domain <= 0) continue;
            path.exists = true;
            path.symmetry = base.symmetry;
            path.angle1 = base.angle1;
            path.angle2 = base.angle2;
            path.divisor = base.divisor;
            path.split = 0;
            path.factor = 1.0;
            const auto own = std::span(t.entries).subspan(static_cast<std::size_t>(base.first - 1),
                                                          static_cast<std::size_t>(base.count));
            std::vector<std::int32_t> taken;
            for (std::int32_t j = 1; j <= domain; ++j) {
                const std::int32_t e = modeldb::DB_GET_INT(jin, a - 10, 920 + j);
                const bool on_path = std::any_of(own.begin(), own.end(), [&](const JEntry& x) { return x.element == e; });
                if (on_path || std::find(taken.begin(), taken.end(), e) != taken.end()) continue;
                taken.push_back(e);
            }
            for (const std::int32_t e : taken) t.entries.push_back({0, 0, e});
            path.count = static_cast<std::int32_t>(taken.size());
        }
        t.highest = a;
        t.total += path.count;
    }
    modeldb::DB_CLOSE_FILE(jin, 1);
}

void CHK_JPATH() {
    JIN_READ();
    auto& t = JPATH_TABLE;
    auto& loop = equations::ELEM_LOOP;
    for (std::int32_t p = 1; p <= t.highest; ++p) {
        const auto& path = t.paths[static_cast<std::size_t>(p - 1)];
        for (std::int32_t visit = 1; visit <= path.count; ++visit) {
            auto& entry = t.entries[static_cast<std::size_t>(path.first - 1 + jpath_visit_entry(path.count, visit) - 1)];
            if (elements::SET_EGROUP(entry.element) != 0)
                path_error(10359, {}, "Error: Undefined Element on the J integral Path.            ");
            if (modeldb::GROUP_TABLE.library_of(elements::CUR_GROUP.group) == 0)
                path_error(10360, {}, "Error: Undefined Element Group on the J integral Path.      ");
            if (loop.ELEM_TYPE_CODE != 8)
                path_error(10361, {}, "Error: Improper Element Group is used for the J integ. Path.");
            if (entry.node2 == 0) continue;
            // Both path nodes among the element's corners: their positions.
            const std::int32_t corners = loop.ELEM_TYPE_CODE == 22 ? 3 : 4;
            std::int32_t pos1 = 0, pos2 = 0;
            for (std::int32_t k = 1; k <= corners && k <= loop.node_count; ++k) {
                const std::int32_t node = loop.nodes[static_cast<std::size_t>(k - 1)];
                if (node == entry.node1 && pos1 == 0) pos1 = k;
                else if (node == entry.node2 && pos2 == 0) pos2 = k;
            }
            if (pos1 == 0 || pos2 == 0) {
                const float arg[1] = {static_cast<float>(entry.element)};
                shell::MSG_BOX(10363, arg, 2);
                driver::report(FortranFormat("('Error: Improper node on the J integral Path for element no.',I7/"
                                             "'       J Group no.',I3)"),
                               entry.element, p);
                driver::RUN_END();
            }
            entry.node1 = pos1;
            entry.node2 = pos2;
        }
    }
    CONNECTOR_COUNTS.jpaths = t.highest;
}

void JPATH_ELEM_CHECK(std::span<const double> corners, double E, double nu, std::int32_t element, std::int32_t count,
                      std::int32_t points_per_edge, std::int32_t formulation, std::int32_t material) {
    auto& s = JSTATE;
    const auto& t = JPATH_TABLE;
    const std::int32_t p = s.path;
    if (p < 1 || p > 2 * MAX_JPATHS) return;
    const auto pi = static_cast<std::size_t>(p - 1);
    const auto& path = t.paths[pi];
    if (count < 1 || count > path.count) return;
    const JEntry& entry = t.entries[static_cast<std::size_t>(path.first - 1 + jpath_visit_entry(path.count, count) - 1)];
    // 1. The element must be the path's entry at this place.
    if (entry.element != element) {
        shell::MSG_BOX(10364, {}, 2);
        driver::report_line("ERROR: Inconsistant Element number on the J integral path");
        driver::report(FortranFormat("('   Element numbers:',I7,',',I7)"), element, entry.element);
        driver::RUN_END();
    }
    // 2. The integration points of the path edge, in path order.
    s.points_per_edge = points_per_edge == 3 ? 3 : 2;
    s.points.clear();
    s.edge_points[0] = s.edge_points[1] = s.edge_points[2] = 0;
    if (p <= MAX_JPATHS) {
        std::array<std::int32_t, 3> numbers{};
        if (entry.node2 == 0) {
            numbers = jpath_edge_points(s.points_per_edge, std::abs(entry.node1));
            // The element's turning sense and the edge's sign decide the
            // direction of travel.
            bool reverse = entry.node1 < 0;
            if (corners.size() >= 6) {
                const double cross = (corners[2] - corners[0]) * (corners[5] - corners[1]) -
                                     (corners[3] - corners[1]) * (corners[4] - corners[0]);
                if (cross < 0) reverse = !reverse;
            }
            if (reverse) {
                if (s.points_per_edge == 3) std::swap(numbers[0], numbers[2]);
                else std::swap(numbers[0], numbers[1]);
            }
        } else {
            numbers = jpath_corner_points(s.points_per_edge, entry.node1, entry.node2);
        }
        for (std::size_t k = 0; k < 3; ++k) s.edge_points[k] = numbers[k];
    }
    // 3. The path's first element fixes its modulus factor and kind.
    if (count == 1) {
        s.Cf[pi] = formulation == 2 ? E : E / (1 - nu * nu);
        s.formulation[pi] = formulation;
        s.elastoplastic[pi] = material == 3 ? 1 : 0;
        s.plastic_stop[pi] = 0;
    }
    s.handled = count;
    s.Ax = s.Ay = s.C1 = s.C2 = 0;
}

void JPATH_POINT_TABLES(std::int32_t k, const JPointData& point) {
    auto& s = JSTATE;
    const std::int32_t place = jpath_grid_place(s.points_per_edge == 3 ? 3 : 2, k);
    if (place >= 1 && place <= 9) s.grid[static_cast<std::size_t>(place - 1)] = point;
}

double jpath_segment_terms(std::span<const JPointData> points, double theta, bool radius_weights) {
    const double c = std::cos(theta), s = std::sin(theta);
    double sum = 0;
    const auto term = [&](const JPointData& p, const std::array<double, 2>& n) {
        const auto sigma = rotate(stress_tensor(p), c, s);
        const auto grad = rotate(p.grad, c, s);  // du'_i/dx'_j as (11, 12, 21, 22)
        const double n1 = c * n[0] + s * n[1], n2 = -s * n[0] + c * n[1];
        const double t1 = sigma[0] * n1 + sigma[1] * n2, t2 = sigma[2] * n1 + sigma[3] * n2;
        const double r = radius_weights ? p.x[0] : 1.0;
        return r * (p.energy * n1 - (t1 * grad[0] + t2 * grad[2]));
    };
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const auto& a = points[k];
        const auto& b = points[k + 1];
        const double dx = b.x[0] - a.x[0], dy = b.x[1] - a.x[1];
        const double L = std::hypot(dx, dy);
        if (!(L > 0)) continue;
        const std::array<double, 2> n{dy / L, -dx / L};
        sum += 0.5 * L * (term(a, n) + term(b, n));
    }
    return sum;
}

void JPATH_MODE_SPLIT(const JPointData& p, const JPointData& mirror, double theta, JPointData& mode1,
                      JPointData& mode2) {
    const double c = std::cos(theta), s = std::sin(theta);
    const auto sa = rotate(stress_tensor(p), c, s), sb = rotate(stress_tensor(mirror), c, s);
    const auto ga = rotate(p.grad, c, s), gb = rotate(mirror.grad, c, s);
    // Under reflection about the crack line the 12 and 21 components change
    // sign: the symmetric part takes half the sum of the even components and
    // half the difference of the odd ones, the antisymmetric part the rest.
    static constexpr double odd[4] = {1, -1, -1, 1};
    std::array<double, 4> s1{}, s2{}, g1{}, g2{};
    for (std::size_t i = 0; i < 4; ++i) {
        s1[i] = 0.5 * (sa[i] + odd[i] * sb[i]);
        s2[i] = 0.5 * (sa[i] - odd[i] * sb[i]);
        g1[i] = 0.5 * (ga[i] + odd[i] * gb[i]);
        g2[i] = 0.5 * (ga[i] - odd[i] * gb[i]);
    }
    const auto make = [&](const std::array<double, 4>& sig, const std::array<double, 4>& g, JPointData& out) {
        out = p;
        const auto sg = rotate(sig, c, -s);  // back to global axes
        const auto gg = rotate(g, c, -s);
        out.stress = {sg[0], sg[3], sg[1]};
        out.grad = gg;
        const double e12 = 0.5 * (g[1] + g[2]);
        out.energy = 0.5 * (sig[0] * g[0] + sig[3] * g[3] + 2 * sig[1] * e12);
        out.yielded = p.yielded || mirror.yielded;
    };
    make(s1, g1, mode1);
    make(s2, g2, mode2);
}

void JPATH_COLLECT() {
    auto& s = JSTATE;
    const auto& t = JPATH_TABLE;
    const std::int32_t p = s.path;
    if (p < 1 || p > 2 * MAX_JPATHS) return;
    const auto pi = static_cast<std::size_t>(p - 1);
    if (s.plastic_stop[pi] != 0) return;
    const auto& path = t.paths[pi];
    // 1. Crack direction.
    const double theta = path.angle1 + path.angle2;
    const double c = std::cos(theta), sn = std::sin(theta);
    const double sign = c >= -1e-8 ? 1.0 : -1.0;
    // 2. Domain elements add their sums.
    if (s.mode == 2 || p > MAX_JPATHS) {
        s.J[pi] += (s.Ax * c + s.Ay * sn - (s.C1 - s.C2) * sign) / path.divisor;
        return;
    }
    // 3. The edge points in path order.
    s.points.clear();
    for (const std::int32_t k : s.edge_points) {
        if (k == 0) continue;
        const std::int32_t place = jpath_grid_place(s.points_per_edge, k);
        if (place < 1) continue;
        const JPointData& point = s.grid[static_cast<std::size_t>(place - 1)];
        if (path.split != 0 && point.yielded) {
            const float arg[1] = {0.0f};
            shell::MSG_SCREEN(10365, std::span<const float>(arg, 0), 2);
            driver::report_line("ERROR: Plastic deformation has occured on the J integral path");
            driver::report(FortranFormat("('   Element no.=',I7,',         Gauss point no.=',I2)"),
                           equations::ELEM_LOOP.current, k);
            s.plastic_stop[pi] = 1;
            return;
        }
        s.points.push_back(point);
    }
    // 4-5. Total J.
    const bool radius = s.formulation[pi] == 0;
    s.J[pi] += jpath_segment_terms(s.points, theta, radius);
    // 6. Modes I and II from each mirrored pair of elements; the middle
    // element of an odd path mirrors itself.
    if (path.split == 0) return;
    const bool first_of_pair = s.handled % 2 == 1 && s.handled != path.count;
    if (first_of_pair) {
        s.pair_first = s.points;
        return;
    }
    const std::vector<JPointData>& partner = s.handled % 2 == 1 ? s.points : s.pair_first;
    const auto add_modes = [&](const std::vector<JPointData>& own, const std::vector<JPointData>& other) {
        const std::size_t n = std::min(own.size(), other.size());
        std::vector<JPointData> one(n), two(n);
        for (std::size_t k = 0; k < n; ++k) JPATH_MODE_SPLIT(own[k], other[n - 1 - k], theta, one[k], two[k]);
        s.JI[pi] += jpath_segment_terms(one, theta, radius);
        s.JII[pi] += jpath_segment_terms(two, theta, radius);
    };
    add_modes(s.points, partner);
    if (&partner != &s.points) add_modes(s.pair_first, s.points);
}

void SMALL_LU_SOLVE(std::span<double> A, std::span<double> b, std::int32_t n) {
    const auto N = static_cast<std::size_t>(n);
    if (n < 1 || A.size() < N * N || b.size() < N) return;
    if (!(A[0] > 0)) {
        shell::MSG_BOX(10366, {}, 2);
        driver::RUN_END();
    }
    for (std::size_t k = 0; k < N; ++k) {
        const double pivot = A[k * N + k];
        if (pivot == 0) {
            shell::MSG_BOX(10366, {}, 2);
            driver::RUN_END();
        }
        for (std::size_t i = k + 1; i < N; ++i) {
            const double f = A[i * N + k] / pivot;
            if (f == 0) continue;
            for (std::size_t j = k; j < N; ++j) A[i * N + j] -= f * A[k * N + j];
            b[i] -= f * b[k];
        }
    }
    for (std::size_t k = N; k-- > 0;) {
        double v = b[k];
        for (std::size_t j = k + 1; j < N; ++j) v -= A[k * N + j] * b[j];
        b[k] = v / A[k * N + k];
    }
}

void JINT_REPORT() {
    auto& s = JSTATE;
    const auto& t = JPATH_TABLE;
    if (t.highest == 0) return;
    const std::string rule(70, '+');
    driver::report_line("");
    driver::report_line("");
    driver::report_line("");
    driver::report_line("  " + rule);
    driver::report_line("");
    driver::report(FortranFormat("('  J   I N T E G R A L   f o r   S t e p ',I6)"), driver::STEP_STATE.global_step);
    driver::report_line("");
    driver::report_line("       GROUP        Total J            Mode i          Mode ii");
    driver::report_line("        No.           ____               _____            ______");
    driver::report_line("                   ( /Cf*J )        (Ki=/Cf*Ji )    (Kii=/Cf*Jii)");
    std::int32_t formulation = -1;
    for (std::int32_t p = 1; p <= std::min(t.highest, MAX_JPATHS); ++p) {
        const auto pi = static_cast<std::size_t>(p - 1);
        const auto& path = t.paths[pi];
        if (!path.exists || path.count < 1 || s.plastic_stop[pi] != 0) continue;
        if (formulation < 0) formulation = s.formulation[pi];
        const double Cf = s.Cf[pi];
        if (path.split != 0) {
            if (path.split == 2) s.J[pi] = s.JI[pi] + std::abs(s.JII[pi]);
            const double K = std::sqrt(Cf * std::abs(s.J[pi]));
            const double KI = std::sqrt(Cf * std::abs(s.JI[pi])), KII = std::sqrt(Cf * std::abs(s.JII[pi]));
            driver::report_line("");
            driver::report(FortranFormat("(5X,I5,8X,G12.6,7X,G12.6,4X,G12.6)"), p, s.J[pi], s.JI[pi], s.JII[pi]);
            driver::report(FortranFormat("(17X,'(',G12.6,')',5X,'(',G12.6,')  (',G12.6,')')"), K, KI, KII);
        } else {
            if (path.symmetry == 1) s.J[pi] *= 2;
            const double K = std::sqrt(Cf * std::abs(s.J[pi]));
            driver::report_line("");
            driver::report(FortranFormat("(5X,I5,8X,G12.6)"), p, s.J[pi]);
            driver::report(FortranFormat("(17X,'(',G12.6,')')"), K);
        }
    }
    driver::report_line("");
    driver::report_line(formulation == 2 ? "  [ K = Stress Intensity Factor,  Cf =Ex ]"
                                         : "  [ K = Stress Intensity Factor,  Cf =Ex/(1.-Nu*Nu) ]");
    driver::report_line("");
    driver::report_line("  " + rule);
    driver::report_line("");
    driver::report_line("");
    if (s.plastic_stop[0] != 0) s.J[0] = 0;
    JINTEGRAL_VALUES.values.assign(s.J.begin(), s.J.begin() + MAX_JPATHS);
}

void J_INTEGRAL_STEP(std::span<double> stiffness, std::span<double> rhs) {
    const auto& t = JPATH_TABLE;
    if (t.highest == 0) return;
    auto& s = JSTATE;
    auto& loop = equations::ELEM_LOOP;
    // No element assembles a stiffness in this pass; the element routines
    // take their J branch while the J mode is set. Both are put back on
    // every way out, also when the pass is abandoned.
    struct Restore {
        std::int32_t keep;
        ~Restore() {
            equations::ELEM_LOOP.STIFF_KEEP = keep;
            JSTATE.mode = 0;
            JSTATE.path = 0;
        }
    } restore{loop.STIFF_KEEP};
    loop.STIFF_KEEP = 1;
    s.mode = 1;
    for (std::int32_t p = 1; p <= t.highest; ++p) {
        const auto pi = static_cast<std::size_t>(p - 1);
        if (p <= MAX_JPATHS) {
            s.J[pi] = s.JI[pi] = s.JII[pi] = 0;
            s.J[pi + MAX_JPATHS] = s.JI[pi + MAX_JPATHS] = s.JII[pi + MAX_JPATHS] = 0;
        }
        if (p > MAX_JPATHS) s.mode = 2;
        const auto& path = t.paths[pi];
        s.path = p;
        s.pair_first.clear();
        for (std::int32_t visit = 1; visit <= path.count; ++visit) {
            driver::ABORT_POLL();
            const JEntry& entry =
                t.entries[static_cast<std::size_t>(path.first - 1 + jpath_visit_entry(path.count, visit) - 1)];
            if (elements::SET_EGROUP(entry.element) != 0) continue;
            s.handled = visit;
            if (loop.ELEM_TYPE_CODE == 22) elements::TRIANG_ELEM(std::span<std::int32_t>{}, rhs);
            else elements::PLANE2D_ELEM(std::span<std::int32_t>{}, rhs);
            if (driver::STEP_RESET.reason > 5) return;  // abandoned: no report
        }
        if (p > MAX_JPATHS) {
            const std::size_t a = pi - MAX_JPATHS;
            s.J[a] += s.J[pi];
            s.JI[a] += s.JI[pi];
            s.JII[a] += s.JII[pi];
        } else if (path.count > 0 && s.formulation[pi] == 0) {
            s.J[pi] /= path.divisor;
            s.JI[pi] /= path.divisor;
            s.JII[pi] /= path.divisor;
        }
    }
    (void)stiffness;
    equations::REF_STATE(2, 0);
    JINT_REPORT();
}

} // namespace solver::connectors
