#pragma once
// J-integral paths and their evaluation after a converged step.
//
// Up to ten paths of ".JIN" (record a = path a), each a chain of plane
// elements around a crack tip with the element edge the path follows, and
// for each a derived domain path a + 10 of further elements. The set-up
// reads and checks them (CHK_JPATH, connector_services.h); after a converged
// step J_INTEGRAL_STEP runs the plane element routine over the path elements
// with the J mode set; the element hands each path element's edge points to
// JPATH_ELEM_CHECK / JPATH_POINT_TABLES / JPATH_COLLECT, which integrate
// J = integral of (W n_1 - t_i du_i/dx_1) ds along the path in crack-tip
// axes, split it into modes I and II on request, and JINT_REPORT prints the
// table with the stress-intensity factors K = sqrt(Cf |J|).
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::connectors {

inline constexpr std::int32_t MAX_JPATHS = 10;

struct JPath {
    std::int32_t count = 0;  // entries (elements along the path; for a domain path its elements)
    std::int32_t first = 0;  // position of its first entry in the entry arrays (1-based)
    std::int32_t symmetry = 0;     // 1: the model is one half (J doubled, no split)
    std::int32_t split = 0;        // mode split: 0 none, 1 split, 2 split with total J_I + |J_II|
    double angle1 = 0, angle2 = 0; // crack direction parts, radians
    double divisor = 1.0;          // divisor D of axisymmetric paths and domain terms
    double factor = 0.5577;        // path-point factor handed to the 2-D stress update
    bool exists = false;
};

// One path entry: first and second local node (or a signed edge number 1..4
// and 0) and the element.
struct JEntry {
    std::int32_t node1 = 0, node2 = 0, element = 0;
};

struct JPathTable {
    std::array<JPath, 2 * MAX_JPATHS> paths{};
    std::vector<JEntry> entries;
    std::int32_t highest = 0;  // the last path that exists (0: none)
    std::int32_t total = 0;    // sum of the entry counts
    void reset() { *this = JPathTable{}; }
};
extern JPathTable JPATH_TABLE;

// Reads ".JIN" (when the problem has one) into JPATH_TABLE.
void JIN_READ();

// The entry index (1-based within the path) of visit i = 1..m: the pair
// order last, first, last-1, second, ...
std::int32_t jpath_visit_entry(std::int32_t m, std::int32_t visit);

// Integration-point numbers next to an element edge: for 2 x 2 (points = 2)
// or 3 x 3 (points = 3) integration, edge 1..4; three numbers (the third 0
// for 2 x 2): the points from the edge's first to its last corner, the
// mid-edge point of 3 x 3 in the middle.
std::array<std::int32_t, 3> jpath_edge_points(std::int32_t points, std::int32_t edge);
// The same for an edge given by its two corner positions (1..4).
std::array<std::int32_t, 3> jpath_corner_points(std::int32_t points, std::int32_t corner1, std::int32_t corner2);
// Grid place of integration point k (1-based) of a 2 x 2 (points = 2) or
// 3 x 3 (points = 3) element.
std::int32_t jpath_grid_place(std::int32_t points, std::int32_t k);

// The fields of one integration point as the 2-D stress update hands them
// over, in global axes: coordinates, stresses (xx, yy, xy), displacement
// gradients du_x/dx, du_x/dy, du_y/dx, du_y/dy, the strain-energy density
// (or, elasto-plastic, the accumulated work density) and the yield state.
struct JPointData {
    std::array<double, 2> x{};
    std::array<double, 3> stress{};
    std::array<double, 4> grad{};
    double energy = 0;
    bool yielded = false;
};

// The state of the evaluation (J mode, current path, accumulators).
struct JState {
    std::int32_t mode = 0;       // J mode: 0 off, 1 path elements, 2 domain elements
    std::int32_t path = 0;       // current path (1..20)
    std::int32_t handled = 0;    // elements handled so far on the current path
    std::array<double, 2 * MAX_JPATHS> J{}, JI{}, JII{};
    std::array<std::int32_t, 2 * MAX_JPATHS> plastic_stop{};
    std::array<double, 2 * MAX_JPATHS> Cf{};
    std::array<std::int32_t, 2 * MAX_JPATHS> formulation{};
    std::array<std::int32_t, 2 * MAX_JPATHS> elastoplastic{};
    // The current element: its path edge points in path order, and the
    // first element of a mirrored pair waiting for its partner.
    std::vector<JPointData> points;
    std::vector<JPointData> pair_first;
    std::array<JPointData, 9> grid{};  // the element's points at their grid places
    std::int32_t edge_points[3] = {0, 0, 0};
    std::int32_t points_per_edge = 0;
    bool reversed = false;
    // Domain sums of the current element (thermal A_x, A_y; axisymmetric C_1,
    // C_2), set by the 2-D stress update in the domain pass; JPATH_ELEM_CHECK
    // zeroes them.
    double Ax = 0, Ay = 0, C1 = 0, C2 = 0;
    void reset() { *this = JState{}; }
};
extern JState JSTATE;

// A path element's check at its geometry set-up: corner coordinates (x, y of
// nodes 1..4), Young's modulus, Poisson's ratio, element number, running
// count of the path's elements (JSTATE.handled as J_INTEGRAL_STEP sets it
// before calling the element routine), points per edge (2 or 3), formulation code
// (0 axisymmetric, 1 plane strain, 2 plane stress) and material code (3
// elasto-plastic).
void JPATH_ELEM_CHECK(std::span<const double> corners, double E, double nu, std::int32_t element, std::int32_t count,
                      std::int32_t points_per_edge, std::int32_t formulation, std::int32_t material);
// Stores the fields of integration point k (1-based) of the current element.
void JPATH_POINT_TABLES(std::int32_t k, const JPointData& point);
// Adds the current element's terms to the current path.
void JPATH_COLLECT();

// The contour terms of a chain of path points (in path order) for crack
// direction theta, radius weights (formulation code 0: the points' x as
// radius): sum over segments of L/2 sum over their ends of r (W n'_1 -
// t'_i du'_i/dx'_1), n the right-hand normal of the direction of travel.
double jpath_segment_terms(std::span<const JPointData> points, double theta, bool radius_weights);
// Splits the fields of a point and its mirror image (about the crack line of
// direction theta) into the symmetric (mode I) and antisymmetric (mode II)
// parts, both in global axes; the strain-energy density of each part is
// recomputed from its stresses and strains.
void JPATH_MODE_SPLIT(const JPointData& p, const JPointData& mirror, double theta, JPointData& mode1,
                      JPointData& mode2);

// Solves a small dense system A x = b (n x n, row-major) by elimination
// without pivoting; a first pivot not above 0 shows box 10366 and ends the
// run.
void SMALL_LU_SOLVE(std::span<double> A, std::span<double> b, std::int32_t n);

// Prints the J-integral table of the step.
void JINT_REPORT();

} // namespace solver::connectors
