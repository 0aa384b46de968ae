// J-integral paths: reading and checking them at set-up, the per-step
// evaluation over the path elements, the contour terms in crack-tip axes,
// the split into modes I and II and the printed table.
#include "solver/connectors/jintegral.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

// Filled by JIN_READ and completed by CHK_JPATH, which adds the contours; the step routines only
// read it. A path owns count entries from its 1-based first. Paths 1..MAX_JPATHS come from the
// file, and path a + MAX_JPATHS holds the further domain elements of path a.
JPathTable JPATH_TABLE;
// Working state shared by the step loop and the per-element calls. For one element the order is
// JPATH_ELEM_CHECK, then JPATH_POINT_TABLES for its points, then JPATH_COLLECT, since each relies
// on what the one before left here.
JState JSTATE;

namespace {

// The lambdas capture nothing and reach the two globals by name, so a reset acts on whatever they
// hold when it is called.
const common::RecordReset resets[] = {
    common::RecordReset{[] { JPATH_TABLE.reset(); }},
    common::RecordReset{[] { JSTATE.reset(); }},
};

using common::FortranFormat;

// Entries of a path and elements of its domain list that fit a ".JIN"
// record: entry j uses items 3j+18..3j+20 (after the domain count in item
// 20, up to item 920), domain element j item 920 + j up to the record's 1632
// items.
constexpr std::int32_t max_entries = (920 - 20) / 3;  // 300
constexpr std::int32_t max_domain = 1632 - 920;        // 712

// Writes the same text to the report and to a box, then ends the run. JIN_READ relies on it not
// returning: the reads that follow would otherwise go past the item range.
[[noreturn]] void bad_jin(std::int32_t record, std::int32_t item, std::int32_t value, std::int32_t most) {
    const std::string text = common::ProblemFileName(".JIN") + ": record " + std::to_string(record) + ", item " +
                             std::to_string(item) + " holds " + std::to_string(value) + " (at most " +
                             std::to_string(most) + " allowed)";
    driver::report_line(" Error: " + text);
    shell::FATAL_BOX("Error: " + text, 2);
    driver::RUN_END();
}

// Angles within 1e-10 radians of zero become exactly 0, so the sine of a crack along global x is
// exactly 0 too. 90 degrees gives 1.5708.
double degrees_to_radians(float degrees) {
    const double r = static_cast<double>(degrees) * std::numbers::pi / 180.0;
    return std::abs(r) > 1e-10 ? r : 0.0;
}

// The box takes a message number with arguments while the report takes the finished line, so a
// caller has to supply both. Callers go on without a return of their own.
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
            // Sums R_ik a_kl R_jl. With c = 0 and s = 1 the tensor (5, 0, 0, 2) becomes (2, 0, 0,
            // 5). Passing -s instead of s turns a tensor back to global axes.
            double v = 0;
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 2; ++l) v += r[i][k] * a[static_cast<std::size_t>(2 * k + l)] * r[j][l];
            out[static_cast<std::size_t>(2 * i + j)] = v;
        }
    return out;
}

// Point stresses are held as (11, 22, 12); the one shear value fills both off-diagonal places of
// the (11, 12, 21, 22) layout that rotate expects.
std::array<double, 4> stress_tensor(const JPointData& p) {
    return {p.stress[0], p.stress[2], p.stress[2], p.stress[1]};
}

} // namespace

// Visits alternate between the two ends of the path and meet in the middle: for m = 5 the visits
// 1..5 give entries 5, 1, 4, 2, 3. Set-up, step loop and element check must share this order,
// because JPATH_ELEM_CHECK compares the element with the entry found through it.
std::int32_t jpath_visit_entry(std::int32_t m, std::int32_t visit) {
    return visit % 2 == 1 ? m - visit / 2 : visit / 2;
}

// Returns 1-based positions in the element's node list as (from, to, midside), with midside 0 when
// there is none and three zeros when the words name no edge. For an 8-node quadrilateral, word1 =
// 3 and word2 = 0 give (3, 4, 7), and word1 = -3 gives (4, 3, 7).
std::array<std::int32_t, 3> jpath_edge_nodes(std::int32_t corners, std::int32_t node_count, std::int32_t word1,
                                             std::int32_t word2, bool clockwise) {
    if (corners != 3 && corners != 4) return {0, 0, 0};
    // Midside nodes follow the corners in edge order, so they count only when there is one for
    // each edge: 8 nodes for four corners, 6 for three.
    const bool midsides = node_count >= 2 * corners;
    // Wraps round the element: with four corners, 4 % 4 + 1 is 1.
    const auto next = [&](std::int32_t c) { return c % corners + 1; };
    // The edge number (1..corners; edge e joins corner e and the next one)
    // and the travel from its first corner (forward) or its second.
    std::int32_t edge = 0;
    bool forward = true;
    if (word2 == 0) {
        edge = std::abs(word1);
        if (edge < 1 || edge > corners) return {0, 0, 0};
        // A positive edge number means counter-clockwise travel. In an element numbered clockwise
        // the corner order runs the other way, so the sense is flipped.
        forward = (word1 > 0) != clockwise;
    } else {
        if (word1 < 1 || word1 > corners || word2 < 1 || word2 > corners) return {0, 0, 0};
        // Two corners give the travel themselves, so clockwise plays no part here. With four
        // corners, (4, 1) is edge 4 forward and (1, 4) is edge 4 backward; opposite corners such
        // as (1, 3), or the same corner twice, name no edge.
        if (next(word1) == word2) edge = word1, forward = true;
        else if (next(word2) == word1) edge = word2, forward = false;
        else return {0, 0, 0};
    }
    const std::int32_t a = edge, b = next(edge), mid = midsides ? corners + edge : 0;
    return forward ? std::array<std::int32_t, 3>{a, b, mid} : std::array<std::int32_t, 3>{b, a, mid};
}

void JIN_READ() {
    auto& t = JPATH_TABLE;
    // The reset comes before the file test, so a model without the file ends with an empty table
    // and highest 0, on which the step and the report return at once.
    t.reset();
    if (common::FILE_EXISTS(".JIN") == 0) return;
    const std::int32_t jin = modeldb::FILE_TABLE.jin;
    std::array<std::int32_t, MAX_JPATHS> domain_counts{};
    // The first MAX_JPATHS rounds read the given paths and the later ones build their domain
    // paths. The order matters, as a domain path copies from its base and filters against the
    // base's entries.
    for (std::int32_t a = 1; a <= 2 * MAX_JPATHS; ++a) {
        auto& path = t.paths[static_cast<std::size_t>(a - 1)];
        path.first = static_cast<std::int32_t>(t.entries.size()) + 1;
        if (a <= MAX_JPATHS) {
            // A record counts as present only when its first item repeats its own number.
            if (modeldb::DB_GET_INT(jin, a, 1) != a) continue;
            const std::int32_t m = modeldb::DB_GET_INT(jin, a, 2);
            if (m < 1) continue;
            // This check has to come before the entries are read: entry 300 ends at item 920, and
            // one more would take words from the domain list.
            if (m > max_entries) bad_jin(a, 2, m, max_entries);
            const std::int32_t domain = modeldb::DB_GET_INT(jin, a, 20);
            if (domain > max_domain) bad_jin(a, 20, domain, max_domain);
            domain_counts[static_cast<std::size_t>(a - 1)] = std::max(domain, 0);
            path.exists = true;
            path.count = m;
            path.symmetry = modeldb::DB_GET_INT(jin, a, 3);
            // A path with symmetry 1 gets no mode split; the report doubles its J instead.
            path.split = path.symmetry == 1 ? 0 : modeldb::DB_GET_INT(jin, a, 4);
            path.angle1 = degrees_to_radians(modeldb::DB_GET_REAL(jin, a, 5));
            path.angle2 = degrees_to_radians(modeldb::DB_GET_REAL(jin, a, 6));
            const float divisor = modeldb::DB_GET_REAL(jin, a, 7);
            // A missing or tiny divisor becomes 1, so that J_INTEGRAL_STEP can divide by it
            // without a test.
            path.divisor = divisor > 1e-10f ? divisor : 1.0;
            const float factor = modeldb::DB_GET_REAL(jin, a, 8);
            // A factor of zero stands for "not given" and takes the default.
            path.factor = factor == 0.0f ? 0.5577 : factor;
            // The three items of an entry are its two edge words and then its element. What the
            // words mean depends on the second one, see CHK_JPATH.
            for (std::int32_t j = 1; j <= m; ++j)
                t.entries.push_back({modeldb::DB_GET_INT(jin, a, 3 * j + 18), modeldb::DB_GET_INT(jin, a, 3 * j + 19),
                                     modeldb::DB_GET_INT(jin, a, 3 * j + 20)});
        } else {
            // The literals 11 and 10 in this branch are tied to MAX_JPATHS being 10: path 13 takes
            // its data from paths[2], which is path 3. Changing the constant means changing them
            // too.
            const auto& base = t.paths[static_cast<std::size_t>(a - 11)];
            const std::int32_t domain = domain_counts[static_cast<std::size_t>(a - 11)];
            if (!base.exists || domain <= 0) continue;
            path.exists = true;
            path.symmetry = base.symmetry;
            path.angle1 = base.angle1;
            path.angle2 = base.angle2;
            path.divisor = base.divisor;
            // The domain path carries no split of its own. JPATH_COLLECT looks at the base path's
            // setting and gathers the points of both there.
            path.split = 0;
            path.factor = 1.0;
            const auto own = std::span(t.entries).subspan(static_cast<std::size_t>(base.first - 1),
                                                          static_cast<std::size_t>(base.count));
            // The new elements are collected apart because own points into t.entries: a push_back
            // during the search could move that storage and leave the span dangling.
            std::vector<std::int32_t> taken;
            for (std::int32_t j = 1; j <= domain; ++j) {
                const std::int32_t e = modeldb::DB_GET_INT(jin, a - 10, 920 + j);
                // Drops elements already on the path or listed before, so count can be less than
                // the file's number. With 5 and 6 on the path, a list of 6, 7, 7, 8 leaves 7 and
                // 8.
                const bool on_path = std::any_of(own.begin(), own.end(), [&](const JEntry& x) { return x.element == e; });
                if (on_path || std::find(taken.begin(), taken.end(), e) != taken.end()) continue;
                taken.push_back(e);
            }
            for (const std::int32_t e : taken) t.entries.push_back({0, 0, e});
            path.count = static_cast<std::int32_t>(taken.size());
        }
        // Holds the last existing path number, not how many there are. Numbers skipped below it
        // keep a count of 0, so loops over their entries do nothing.
        t.highest = a;
        t.total += path.count;
    }
    modeldb::DB_CLOSE_FILE(jin, 1);
}

namespace {

// The corner count of a path element's type (0: not a plane element).
std::int32_t plane_corners(std::int32_t type_code) {
    return type_code == 8 ? 4 : type_code == 22 ? 3 : 0;
}

// Takes the sign of the shoelace sum, which is twice the enclosed area: corners (0,0), (0,1),
// (1,1), (1,0) give -2, hence clockwise. A corner without coordinates makes the answer false. The
// list must hold at least the given number of corners.
bool clockwise_corners(std::span<const std::int32_t> nodes, std::int32_t corners) {
    const auto& xyz = modeldb::NODE_ARRAYS;
    double area = 0;
    for (std::int32_t k = 0; k < corners; ++k) {
        const std::int32_t a = nodes[static_cast<std::size_t>(k)], b = nodes[static_cast<std::size_t>((k + 1) % corners)];
        if (!xyz.defined(a) || !xyz.defined(b)) return false;
        const auto i = static_cast<std::size_t>(a - 1), j = static_cast<std::size_t>(b - 1);
        area += xyz.NODE_X[i] * xyz.NODE_Y[j] - xyz.NODE_X[j] * xyz.NODE_Y[i];
    }
    return area < 0;
}

// Which side of its path edge an element lies on: +1 left of the direction
// of travel (inside a counter-clockwise contour), -1 right, 0 undecided.
int element_side(std::span<const std::int32_t> nodes, std::int32_t corners, std::int32_t from, std::int32_t to) {
    const auto& xyz = modeldb::NODE_ARRAYS;
    const auto at = [&](std::int32_t position) {
        const std::int32_t n = nodes[static_cast<std::size_t>(position - 1)];
        if (!xyz.defined(n)) return std::array<double, 2>{0, 0};
        return std::array<double, 2>{xyz.NODE_X[static_cast<std::size_t>(n - 1)], xyz.NODE_Y[static_cast<std::size_t>(n - 1)]};
    };
    // The mean of the corners stands for the element; midside nodes are left out.
    std::array<double, 2> c{};
    for (std::int32_t k = 1; k <= corners; ++k) {
        const auto p = at(k);
        c[0] += p[0] / corners;
        c[1] += p[1] / corners;
    }
    const auto a = at(from), b = at(to);
    // The cross product of the edge with the line from its start to the centre. For an edge from
    // (0,0) to (1,0) and a centre at (0.5, 0.5) it is 0.5, so the element lies on the left.
    const double cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

[[noreturn]] void improper_node(std::int32_t element, std::int32_t path) {
    const float arg[1] = {static_cast<float>(element)};
    shell::MSG_BOX(10363, arg, 2);
    driver::report(FortranFormat("('Error: Improper node on the J integral Path for element no.',I7/"
                                 "'       J Group no.',I3)"),
                   element, path);
    driver::RUN_END();
}

} // namespace

// Prepares the table for the step: it reads the paths, checks their elements, turns node numbers
// into positions and builds the sorted contour from which q is set. Errors in a path end the run
// here.
void CHK_JPATH() {
    JIN_READ();
    auto& t = JPATH_TABLE;
    auto& loop = equations::ELEM_LOOP;
    std::array<int, MAX_JPATHS> sides{};  // per path: elements left of their edge less those right of it
    for (std::int32_t p = 1; p <= t.highest; ++p) {
        auto& path = t.paths[static_cast<std::size_t>(p - 1)];
        for (std::int32_t visit = 1; visit <= path.count; ++visit) {
            driver::ABORT_POLL();
            auto& entry = t.entries[static_cast<std::size_t>(path.first - 1 + jpath_visit_entry(path.count, visit) - 1)];
            // SET_EGROUP has to come first, because the checks below read the element's group,
            // type code and nodes from the shared loop records.
            if (elements::SET_EGROUP(entry.element) != 0)
                path_error(10359, {}, "Error: Undefined Element on the J integral Path.            ");
            if (modeldb::GROUP_TABLE.library_of(elements::CUR_GROUP.group) == 0)
                path_error(10360, {}, "Error: Undefined Element Group on the J integral Path.      ");
            const std::int32_t corners = plane_corners(loop.ELEM_TYPE_CODE);
            if (corners == 0)
                path_error(10361, {}, "Error: Improper Element Group is used for the J integ. Path.");
            // Domain elements have no path edge, so the element checks above are enough for them.
            if (p > MAX_JPATHS) continue;
            // The count is clamped before the cast, as a negative one would turn into a huge span
            // length.
            const std::span<const std::int32_t> nodes(loop.nodes.data(),
                                                      static_cast<std::size_t>(std::clamp(loop.node_count, 0, 27)));
            if (static_cast<std::int32_t>(nodes.size()) < corners) improper_node(entry.element, p);
            // A non-zero second word means that both words are global node numbers. With zero
            // there, the first is a signed edge number and stays as it is.
            if (entry.node2 != 0) {
                // Both path nodes among the element's corners: their positions.
                std::int32_t pos1 = 0, pos2 = 0;
                for (std::int32_t k = 1; k <= corners; ++k) {
                    const std::int32_t node = nodes[static_cast<std::size_t>(k - 1)];
                    if (node == entry.node1 && pos1 == 0) pos1 = k;
                    else if (node == entry.node2 && pos2 == 0) pos2 = k;
                }
                if (pos1 == 0 || pos2 == 0) improper_node(entry.element, p);
                // The node numbers are overwritten with corner positions, so an entry may pass
                // through here only once. Running the whole check again is fine, since it rereads
                // the file first.
                entry.node1 = pos1;
                entry.node2 = pos2;
            }
            // The path edge: its nodes join the contour, and the element's
            // side of it tells whether the path runs along the outer edges
            // of its elements.
            const auto edge = jpath_edge_nodes(corners, static_cast<std::int32_t>(nodes.size()), entry.node1, entry.node2,
                                               clockwise_corners(nodes, corners));
            if (edge[0] == 0) improper_node(entry.element, p);
            for (const std::int32_t position : edge)
                if (position != 0) path.contour.push_back(nodes[static_cast<std::size_t>(position - 1)]);
            // Adds up the signs over the path, so a few undecided or odd elements do not settle
            // the side; the sign of the total does.
            sides[static_cast<std::size_t>(p - 1)] += element_side(nodes, corners, edge[0], edge[1]);
        }
    }
    // The midside node of an outer edge (an edge of one element only) whose
    // two corners lie on the contour lies on it too: the second path edge of
    // an element at a corner of the path.
    const auto& tables = modeldb::MODEL_TABLES;
    for (std::int32_t a = 1; a <= std::min(t.highest, MAX_JPATHS); ++a) {
        auto& path = t.paths[static_cast<std::size_t>(a - 1)];
        if (!path.exists) continue;
        auto& contour = path.contour;
        // The contour must be sorted and without repeats: the binary searches below and in
        // JPATH_ELEM_CHECK depend on it, and neighbouring path edges add their common corner
        // twice.
        std::ranges::sort(contour);
        contour.erase(std::unique(contour.begin(), contour.end()), contour.end());
        // Each element's edges as (smaller corner, larger corner, midside).
        std::vector<std::array<std::int32_t, 3>> edges;
        std::vector<std::int32_t> seen;
        // The edges of the path and of its domain elements are taken together, because an edge is
        // an outer one only when no element of either set lies across it.
        for (const std::int32_t p : {a, a + MAX_JPATHS}) {
            if (p > t.highest) continue;
            const auto& member = t.paths[static_cast<std::size_t>(p - 1)];
            for (std::int32_t j = 0; j < member.count; ++j) {
                const std::int32_t e = t.entries[static_cast<std::size_t>(member.first - 1 + j)].element;
                // An element listed twice would add its edges twice, and its outer edges would
                // then look shared.
                if (std::ranges::find(seen, e) != seen.end()) continue;
                seen.push_back(e);
                const auto nodes = tables.nodes_of(e);
                const std::int32_t corners = e >= 1 && e <= tables.ELEM_MAX
                                                 ? plane_corners(tables.type_code[static_cast<std::size_t>(e - 1)])
                                                 : 0;
                if (corners == 0 || static_cast<std::int32_t>(nodes.size()) < corners) continue;
                const bool midsides = static_cast<std::int32_t>(nodes.size()) >= 2 * corners;
                for (std::int32_t c = 1; c <= corners; ++c) {
                    const std::int32_t n1 = nodes[static_cast<std::size_t>(c - 1)];
                    const std::int32_t n2 = nodes[static_cast<std::size_t>(c % corners)];
                    // Ordering the corners makes an edge compare equal from both of its elements,
                    // which run along it in opposite directions: 12 to 7 and 7 to 12 both give (7,
                    // 12).
                    edges.push_back({std::min(n1, n2), std::max(n1, n2),
                                     midsides ? nodes[static_cast<std::size_t>(corners + c - 1)] : 0});
                }
            }
        }
        // New nodes wait here, because appending them to the contour during the loop would break
        // the order that the binary search needs.
        std::vector<std::int32_t> added;
        for (const auto& edge : edges) {
            if (edge[2] == 0 || !std::ranges::binary_search(contour, edge[0]) ||
                !std::ranges::binary_search(contour, edge[1]))
                continue;
            // The count includes the edge itself, so 1 means that no other element has it. The
            // midside node of an edge between two elements gives 2 and is not added.
            const auto shared = std::ranges::count_if(
                edges, [&](const std::array<std::int32_t, 3>& o) { return o[0] == edge[0] && o[1] == edge[1]; });
            if (shared == 1) added.push_back(edge[2]);
        }
        contour.insert(contour.end(), added.begin(), added.end());
        std::ranges::sort(contour);
        contour.erase(std::unique(contour.begin(), contour.end()), contour.end());
        // A negative total means that most of the decided elements lie right of the travel,
        // outside a counter-clockwise path, which therefore follows their inner edges. A tie
        // counts as outer edges.
        path.inner_edges = sides[static_cast<std::size_t>(a - 1)] < 0;
    }
    CONNECTOR_COUNTS.jpaths = t.highest;
}

// Starts an element of the current path: it confirms the entry, sets q at the nodes and decides
// whether the element is to be counted. Here count is the visit number from the step loop, not a
// number of elements.
void JPATH_ELEM_CHECK(std::span<const std::int32_t> nodes, double E, double nu, std::int32_t element,
                      std::int32_t count, std::int32_t formulation, std::int32_t material) {
    auto& s = JSTATE;
    const auto& t = JPATH_TABLE;
    const std::int32_t p = s.path;
    s.points.clear();
    // Set before the early returns, so that JPATH_COLLECT adds nothing for an element that does
    // not get through the checks below.
    s.repeat = true;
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
    // 2. q at the element's nodes: 0 on the contour and 1 inside it. When
    // the path follows the inner edges of its elements the contour holds q =
    // 1 and the far nodes 0; the domain elements then lie inside it.
    const std::int32_t a = p > MAX_JPATHS ? p - MAX_JPATHS : p;
    const auto& line = t.paths[static_cast<std::size_t>(a - 1)];
    s.node_q.fill(0.0);
    for (std::size_t k = 0; k < std::min(nodes.size(), s.node_q.size()); ++k) {
        const bool on = std::ranges::binary_search(line.contour, nodes[k]);
        // With inner edges a domain element has q = 1 at its nodes, so its gradient of q vanishes
        // and only the terms weighted by q itself remain.
        if (!line.inner_edges) s.node_q[k] = on ? 0.0 : 1.0;
        else s.node_q[k] = p > MAX_JPATHS || on ? 1.0 : 0.0;
    }
    // 3. The path's first element fixes its modulus factor and kind.
    if (count == 1) {
        // K is later taken as the root of Cf J. With nu = 0.3, the second form gives E / 0.91,
        // about 1.099 E.
        s.Cf[pi] = formulation == 2 ? E : E / (1 - nu * nu);
        s.formulation[pi] = formulation;
        s.elastoplastic[pi] = material == 3 ? 1 : 0;
        // Lifts the stop of an earlier step. On a domain path this clears the domain's own slot,
        // while JPATH_COLLECT reads the base path's, so a stop found on the path still holds for
        // its domain elements.
        s.plastic_stop[pi] = 0;
    }
    s.handled = count;
    // An element named twice on a path (and its domain path) counts once.
    auto& done = s.integrated[static_cast<std::size_t>(a - 1)];
    s.repeat = std::ranges::find(done, element) != done.end();
    if (!s.repeat) done.push_back(element);
}

// Points are stored in order of arrival and k is not kept. JPATH_COLLECT reports the place in the
// list as the Gauss point number, so points must come in order, one call for each.
void JPATH_POINT_TABLES(std::int32_t k, const JPointData& point) {
    auto& s = JSTATE;
    if (k < 1) return;
    s.points.push_back(point);
}

// Gathers what the integrand needs at one integration point. It reads node_q, so JPATH_ELEM_CHECK
// must already have run for this element.
JPointData jpath_point(const JPointInput& in) {
    const auto& q = JSTATE.node_q;
    JPointData p;
    // The shortest input sets the number of nodes, so none of the arrays is read past its end.
    const std::size_t n = std::min({in.N.size(), in.coords.size() / 2, in.B.size() / 8, q.size()});
    for (std::size_t k = 0; k < n; ++k) {
        // B holds eight values for a node, with the x derivative of its shape function at 0 and
        // the y derivative at 5; the second node's are thus B[8] and B[13].
        const double N = in.N[k], dx = in.B[8 * k], dy = in.B[8 * k + 5];
        p.x[0] += N * in.coords[2 * k];
        p.x[1] += N * in.coords[2 * k + 1];
        p.q += N * q[k];
        p.dq[0] += dx * q[k];
        p.dq[1] += dy * q[k];
    }
    p.stress = {in.stress[0], in.stress[1], in.stress[2]};
    // The input order is 11, 22, 12, 21, and here it becomes the (11, 12, 21, 22) layout that
    // rotate takes.
    p.grad = {in.grad[0], in.grad[2], in.grad[3], in.grad[1]};
    p.energy = in.energy;
    p.weight = in.weight;
    p.radius = in.radius;
    // The out-of-plane stress enters through this trace and the hoop term; it is not among the
    // three in-plane stresses kept in the point.
    const double trace = in.stress[0] + in.stress[1] + in.stress[3];
    // The x and y parts are kept apart, so that jpath_point_term can project them on the crack
    // direction.
    p.thermal = {in.alpha[0] * in.temperature_gradient[0] * trace, in.alpha[1] * in.temperature_gradient[1] * trace};
    p.hoop = in.radius > 0 ? in.stress[3] * in.grad[4] : 0.0;
    p.yielded = in.yielded;
    return p;
}

// Gives one point's share of J, with the crack running along theta. With sigma'22 = 100, du'2/dx'2
// = 0.001, energy 0.05, dq/dx'1 = -2 and weight 1, and the other terms zero, P1 and P2 vanish and
// the share is -0.05 * -2 = 0.1.
double jpath_point_term(const JPointData& p, double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    const auto sigma = rotate(stress_tensor(p), c, s);  // sigma'_ij as (11, 12, 21, 22)
    const auto H = rotate(p.grad, c, s);                // du'_i/dx'_j as (11, 12, 21, 22)
    const double q1 = c * p.dq[0] + s * p.dq[1], q2 = -s * p.dq[0] + c * p.dq[1];
    // sigma'_ij du'_j/dx'_1 dq/dx'_i - W dq/dx'_1.
    const double P1 = sigma[0] * H[0] + sigma[1] * H[2], P2 = sigma[2] * H[0] + sigma[3] * H[2];
    double term = P1 * q1 + P2 * q2 - p.energy * q1;
    // The thermal term takes q itself rather than its gradient, so it also counts where q is
    // constant.
    term += (c * p.thermal[0] + s * p.thermal[1]) * p.q;
    // The radius runs along global x, so the cosine gives the part of this term along the crack. A
    // radius of 0 marks a point without it.
    if (p.radius > 0) term += c * (p.hoop - p.energy) * p.q / p.radius;
    return term * p.weight;
}

// Splits the fields at p into two parts that add up to them again. The outputs must be objects
// other than p and mirror, since both are read again after mode1 has been written.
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
    // For a shear of 30 at the point and 10 at its mirror, the symmetric part is 0.5 * (30 - 10) =
    // 10 and the antisymmetric part 0.5 * (30 + 10) = 20, together 30.
    for (std::size_t i = 0; i < 4; ++i) {
        s1[i] = 0.5 * (sa[i] + odd[i] * sb[i]);
        s2[i] = 0.5 * (sa[i] - odd[i] * sb[i]);
        g1[i] = 0.5 * (ga[i] + odd[i] * gb[i]);
        g2[i] = 0.5 * (ga[i] - odd[i] * gb[i]);
    }
    const auto make = [&](const std::array<double, 4>& sig, const std::array<double, 4>& g, JPointData& out) {
        // The copy carries over position, weight, q and its gradient; only the fields that differ
        // between the modes are replaced below.
        out = p;
        // jpath_point_term rotates into crack axes itself, so the parts have to be handed over in
        // global axes.
        const auto sg = rotate(sig, c, -s);  // back to global axes
        const auto gg = rotate(g, c, -s);
        out.stress = {sg[0], sg[3], sg[1]};
        out.grad = gg;
        const double e12 = 0.5 * (g[1] + g[2]);
        // Half of stress times strain, with the shear strain as the mean of the two gradients.
        // This is the linear elastic energy, which is why JPATH_COLLECT ends the split once a
        // point has yielded.
        out.energy = 0.5 * (sig[0] * g[0] + sig[3] * g[3] + 2 * sig[1] * e12);
        out.yielded = p.yielded || mirror.yielded;
    };
    make(s1, g1, mode1);
    make(s2, g2, mode2);
}

namespace {

// The fields of the linear least-squares fit through the points nearest to
// a place (x, y in global axes): stresses and displacement gradients. False
// when the points do not span the plane.
bool fit_fields(std::span<const JPointData> points, std::array<double, 2> place, JPointData& out) {
    std::vector<std::pair<double, std::size_t>> nearest;
    nearest.reserve(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        nearest.emplace_back(std::hypot(points[k].x[0] - place[0], points[k].x[1] - place[1]), k);
    // Six points at most; three is the least that can fix a value and two slopes.
    const std::size_t m = std::min<std::size_t>(6, nearest.size());
    if (m < 3) return false;
    std::partial_sort(nearest.begin(), nearest.begin() + static_cast<std::ptrdiff_t>(m), nearest.end());
    // Distances are divided by the farthest one, so the matrix does not depend on the model's
    // units. The floor avoids 0 / 0 when the points coincide with the place.
    const double scale = std::max(nearest[m - 1].first, 1e-300);
    std::array<double, 9> A{};
    std::array<std::array<double, 3>, 7> b{};
    for (std::size_t i = 0; i < m; ++i) {
        const JPointData& p = points[nearest[i].second];
        const double dx = (p.x[0] - place[0]) / scale, dy = (p.x[1] - place[1]) / scale;
        // Near points weigh more: one at the place itself gets 1000 and the farthest about 1. The
        // small addend keeps the weight finite.
        const double w = 1.0 / (nearest[i].first / scale + 1e-3);
        const double row[3] = {1, dx, dy};
        const double f[7] = {p.stress[0], p.stress[1], p.stress[2], p.grad[0], p.grad[1], p.grad[2], p.grad[3]};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) A[static_cast<std::size_t>(3 * r + c)] += w * row[r] * row[c];
            for (int k = 0; k < 7; ++k) b[static_cast<std::size_t>(k)][static_cast<std::size_t>(r)] += w * row[r] * f[k];
        }
    }
    // Points on one line leave the normal matrix singular.
    const double det = A[0] * (A[4] * A[8] - A[5] * A[7]) - A[1] * (A[3] * A[8] - A[5] * A[6]) +
                       A[2] * (A[3] * A[7] - A[4] * A[6]);
    // A[0] is the sum of the weights, so the limit grows with them. The negated comparison also
    // turns away a NaN. Nothing has been written to out at this point.
    if (!(std::abs(det) > 1e-10 * A[0] * A[0] * A[0])) return false;
    std::array<double, 7> value{};
    for (std::size_t k = 0; k < 7; ++k) {
        // SMALL_LU_SOLVE destroys its matrix, so each of the seven right-hand sides needs a fresh
        // copy.
        std::array<double, 9> work = A;
        SMALL_LU_SOLVE(work, b[k], 3);
        // dx and dy are zero at the place, so the constant coefficient is the fitted value there.
        value[k] = b[k][0];
    }
    // Only stresses, gradients and position are set. The rest of out, such as the yielded mark,
    // stays as the caller filled it.
    out.stress = {value[0], value[1], value[2]};
    out.grad = {value[3], value[4], value[5], value[6]};
    out.x = place;
    return true;
}

} // namespace

std::array<double, 2> jpath_mode_terms(std::span<const JPointData> points, double theta) {
    const double c = std::cos(theta), s = std::sin(theta);
    if (points.empty()) return {0, 0};
    // The crack line: direction theta, at the mean distance across it.
    double offset = 0;
    // The line is placed from the points alone, so the path should lie evenly about the crack.
    for (const auto& p : points) offset += -s * p.x[0] + c * p.x[1];
    offset /= static_cast<double>(points.size());
    std::array<double, 2> sums{};
    for (const auto& p : points) {
        const double across = -s * p.x[0] + c * p.x[1];
        // Moves the point to the same distance on the other side of the line. With theta = 0 and
        // offset 1, a point at y = 1.5 has shift -1 and its mirror place at y = 0.5.
        const double shift = 2 * (offset - across);
        const std::array<double, 2> place{p.x[0] - s * shift, p.x[1] + c * shift};
        // The mirror point: the nearest point, when it is clearly nearer
        // than the next one; otherwise the fitted fields at the place.
        double d1 = std::numeric_limits<double>::max(), d2 = d1;
        std::size_t best = 0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const double d = std::hypot(points[k].x[0] - place[0], points[k].x[1] - place[1]);
            // A new nearest point pushes the former one down to second place; the order of these
            // assignments matters.
            if (d < d1) d2 = d1, d1 = d, best = k;
            else if (d < d2) d2 = d;
        }
        JPointData mirror = points[best];
        // A mesh symmetric about the crack gives d1 near zero and takes the point itself: 0.001
        // against 0.5 passes. When the fit fails as well, the nearest point serves.
        if (!(d1 <= 0.01 * d2) && !fit_fields(points, place, mirror)) mirror = points[best];
        JPointData one, two;
        JPATH_MODE_SPLIT(p, mirror, theta, one, two);
        // The area terms belong to the total only.
        for (JPointData* part : {&one, &two}) {
            part->thermal = {0, 0};
            // A zero radius makes jpath_point_term leave out the hoop term. With thermal or
            // axisymmetric terms present, the two modes therefore need not add up to the total J.
            part->radius = 0;
        }
        sums[0] += jpath_point_term(one, theta);
        sums[1] += jpath_point_term(two, theta);
    }
    return sums;
}

void JPATH_COLLECT() {
    auto& s = JSTATE;
    const auto& t = JPATH_TABLE;
    const std::int32_t p = s.path;
    if (p < 1 || p > 2 * MAX_JPATHS || s.repeat) return;
    const auto pi = static_cast<std::size_t>(p - 1);
    // Split, angles and yield stop are taken from the base path, so a domain element follows the
    // path it belongs to.
    const std::int32_t a = p > MAX_JPATHS ? p - MAX_JPATHS : p;
    const auto ai = static_cast<std::size_t>(a - 1);
    if (s.plastic_stop[ai] != 0) return;
    const auto& line = t.paths[ai];
    // 1. Yielded points end the mode split of the path.
    if (line.split != 0) {
        for (std::size_t k = 0; k < s.points.size(); ++k) {
            if (!s.points[k].yielded) continue;
            shell::MSG_SCREEN(10365, {}, 2);
            driver::report_line("ERROR: Plastic deformation has occured on the J integral path");
            driver::report(FortranFormat("('   Element no.=',I7,',         Gauss point no.=',I2)"),
                           equations::ELEM_LOOP.current, static_cast<std::int32_t>(k + 1));
            // The element that yielded adds nothing, later ones of this path and its domain are
            // skipped, and the report leaves the path out.
            s.plastic_stop[ai] = 1;
            return;
        }
    }
    // 2. The element's share of the domain integral.
    const double theta = line.angle1 + line.angle2;
    // A domain path sums into its own slot; J_INTEGRAL_STEP adds that to the base path afterwards.
    for (const auto& point : s.points) s.J[pi] += jpath_point_term(point, theta);
    // Domain points join the base path's list, since the mirror partner of a path point may lie in
    // a domain element.
    if (line.split != 0) s.split_points[ai].insert(s.split_points[ai].end(), s.points.begin(), s.points.end());
}

// Gaussian elimination without row exchange on a row-major matrix: b becomes the solution and A is
// overwritten. For A = (2, 1, 1, 3) and b = (3, 5) the second row becomes (0, 2.5 | 3.5), giving
// 0.8 and 1.4. A size below 1 or short spans return with b unchanged.
void SMALL_LU_SOLVE(std::span<double> A, std::span<double> b, std::int32_t n) {
    const auto N = static_cast<std::size_t>(n);
    if (n < 1 || A.size() < N * N || b.size() < N) return;
    if (!(A[0] > 0)) {
        shell::MSG_BOX(10366, {}, 2);
        driver::RUN_END();
    }
    for (std::size_t k = 0; k < N; ++k) {
        const double pivot = A[k * N + k];
        // Without row exchange a zero pivot cannot be passed over, so it ends the run even where
        // swapping rows would have helped.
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
    // Back substitution from the last row. The test comes before the decrement, which lets an
    // unsigned index stop after row 0.
    for (std::size_t k = N; k-- > 0;) {
        double v = b[k];
        for (std::size_t j = k + 1; j < N; ++j) v -= A[k * N + j] * b[j];
        b[k] = v / A[k * N + k];
    }
}

// Besides printing, this changes the stored totals, so it must run once per step: a second call
// would double a symmetric path again.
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
        // The note under the table follows the first path printed, so it gives one Cf formula for
        // the whole table.
        if (formulation < 0) formulation = s.formulation[pi];
        const double Cf = s.Cf[pi];
        if (path.split != 0) {
            // With split 2 the total is rebuilt from the two modes and replaces the integrated J.
            if (path.split == 2) s.J[pi] = s.JI[pi] + std::abs(s.JII[pi]);
            // The absolute value keeps the root real, and so K shows no sign. Cf = 200000 and J =
            // 2 give K = 632.456.
            const double K = std::sqrt(Cf * std::abs(s.J[pi]));
            const double KI = std::sqrt(Cf * std::abs(s.JI[pi])), KII = std::sqrt(Cf * std::abs(s.JII[pi]));
            driver::report_line("");
            driver::report(FortranFormat("(5X,I5,8X,G12.6,7X,G12.6,4X,G12.6)"), p, s.J[pi], s.JI[pi], s.JII[pi]);
            driver::report(FortranFormat("(17X,'(',G12.6,')',5X,'(',G12.6,')  (',G12.6,')')"), K, KI, KII);
        } else {
            // The model holds one half of a symmetric body, so its J is doubled before K is
            // formed.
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
    // Copied after the loop, so the stored values include the doubling and the rebuilt totals.
    JINTEGRAL_VALUES.values.assign(s.J.begin(), s.J.begin() + MAX_JPATHS);
}

// Runs the element routines over the paths and then their domains, joins the sums, splits the
// modes and prints. It needs the table as CHK_JPATH leaves it.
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
    // The old value has already been saved in restore; setting the flag before that would keep 1
    // for good.
    loop.STIFF_KEEP = 1;
    s.mode = 1;
    for (auto& v : s.integrated) v.clear();
    for (auto& v : s.split_points) v.clear();
    for (std::int32_t p = 1; p <= t.highest; ++p) {
        const auto pi = static_cast<std::size_t>(p - 1);
        if (p <= MAX_JPATHS) {
            s.J[pi] = s.JI[pi] = s.JII[pi] = 0;
            // The domain slot is cleared together with its path's. The later rounds do not clear
            // it, and this one runs before them.
            s.J[pi + MAX_JPATHS] = s.JI[pi + MAX_JPATHS] = s.JII[pi + MAX_JPATHS] = 0;
        }
        if (p > MAX_JPATHS) s.mode = 2;
        const auto& path = t.paths[pi];
        s.path = p;
        for (std::int32_t visit = 1; visit <= path.count; ++visit) {
            driver::ABORT_POLL();
            const JEntry& entry =
                t.entries[static_cast<std::size_t>(path.first - 1 + jpath_visit_entry(path.count, visit) - 1)];
            // CHK_JPATH has already ended the run for undefined elements; here such an entry is
            // merely passed over.
            if (elements::SET_EGROUP(entry.element) != 0) continue;
            s.handled = visit;
            if (loop.ELEM_TYPE_CODE == 22) elements::TRIANG_ELEM(std::span<std::int32_t>{}, rhs);
            else elements::PLANE2D_ELEM(std::span<std::int32_t>{}, rhs);
            // The guard still resets the mode, the path and the stiffness flag on this way out,
            // while the J values stay partly summed.
            if (driver::STEP_RESET.reason > 5) return;  // abandoned: no report
        }
        if (p > MAX_JPATHS) {
            const std::size_t a = pi - MAX_JPATHS;
            // The domain's share must be added before the divisor is applied below, so that both
            // parts are divided alike.
            s.J[a] += s.J[pi];
        }
    }
    // The mode split of each path over its own and its domain elements, and
    // the crack-front radius of axisymmetric paths.
    for (std::int32_t a = 1; a <= std::min(t.highest, MAX_JPATHS); ++a) {
        const auto ai = static_cast<std::size_t>(a - 1);
        const auto& path = t.paths[ai];
        if (!path.exists || path.count < 1) continue;
        if (path.split != 0 && s.plastic_stop[ai] == 0) {
            // Done after the main loop, because the domain elements have to add their points
            // first.
            const auto modes = jpath_mode_terms(s.split_points[ai], path.angle1 + path.angle2);
            s.JI[ai] = modes[0];
            s.JII[ai] = modes[1];
        }
        if (s.formulation[ai] == 0) {
            s.J[ai] /= path.divisor;
            s.JI[ai] /= path.divisor;
            s.JII[ai] /= path.divisor;
        }
    }
    (void)stiffness;
    equations::REF_STATE(2, 0);
    // Comes last, since it prints and changes the finished totals.
    JINT_REPORT();
}

} // namespace solver::connectors
