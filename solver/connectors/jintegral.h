#pragma once
// J-integral paths and their evaluation after a converged step.
//
// Up to ten paths of ".JIN" (record a = path a), each a chain of plane
// elements (quadrilaterals or triangles) around a crack tip with the element
// edge the path follows, and for each a derived domain path a + 10 of
// further elements. The set-up reads and checks them (CHK_JPATH,
// connector_services.h) and finds the path's contour: the nodes of the path
// edges, on which the weight function q of the domain integral is 0 (it is 1
// on every other node of the path's elements). After a converged step
// J_INTEGRAL_STEP runs the plane element routines over the path elements
// with the J mode set; each element hands the data of its integration points
// to JPATH_POINT_TABLES, and JPATH_COLLECT adds the element's share of
//
//   J = integral over the elements of (sigma_ij du_j/dx_1 - W delta_1i) dq/dx_i dA
//       + thermal and axisymmetric area terms,
//
// in crack-tip axes (x_1 along the crack direction), which equals the contour
// integral of (W n_1 - t_i du_i/dx_1) ds along the path edges. The split
// into modes I and II pairs each point with its mirror image about the crack
// line; JINT_REPORT prints the table with K = sqrt(Cf |J|).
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
    double divisor = 1.0;          // divisor D of axisymmetric paths (the crack-front radius)
    double factor = 0.5577;        // path-point factor of the record (kept; the domain integral has no use for it)
    bool exists = false;
    // The contour (paths 1..10, set by CHK_JPATH): the sorted labels of the
    // nodes on the path edges, and whether the path runs along the inner
    // edges of its elements (the elements then lie outside the contour).
    std::vector<std::int32_t> contour{};
    bool inner_edges = false;
};

// One path entry: first and second local node (or a signed edge number and
// 0) and the element. CHK_JPATH turns the two nodes into their corner
// positions in the element.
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

// The path edge of an element, from its corner count (4 quadrilateral, 3
// triangle), its node count (8 or 6 with midside nodes), the entry's two
// words (a signed edge number and 0, or two corner positions) and whether
// the corners turn clockwise: the two corner positions in the direction of
// travel and the position of the edge's midside node (0 without). The
// travel runs from the edge's first corner to its second in the element's
// node order, reversed for a negative edge and for a clockwise element; two
// named corners are travelled from the first to the second. Corners that
// are not joined by an edge give {0, 0, 0}.
std::array<std::int32_t, 3> jpath_edge_nodes(std::int32_t corners, std::int32_t node_count, std::int32_t word1,
                                             std::int32_t word2, bool clockwise);

// The data of one integration point of a path element, as the element core
// hands them over, in global axes: coordinates, stresses (xx, yy, xy), the
// displacement gradients du_x/dx, du_x/dy, du_y/dx, du_y/dy, the
// strain-energy density (elasto-plastic: the work density), the area weight
// of the point (times the radius in axisymmetric elements), the weight
// function q and its gradient, the thermal term (alpha_x dT/dx, alpha_y
// dT/dy, each times the trace of the stress), the hoop term sigma_zz u_r / r
// and the radius of an axisymmetric point, and the yield state.
struct JPointData {
    std::array<double, 2> x{};
    std::array<double, 3> stress{};
    std::array<double, 4> grad{};
    double energy = 0;
    double weight = 0;
    double q = 0;
    std::array<double, 2> dq{};
    std::array<double, 2> thermal{};
    double hoop = 0;
    double radius = 0;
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
    // The current element: q at its nodes (in the order of its node list),
    // the data of its integration points, and whether it was integrated
    // already on this path (an element named twice counts once).
    std::array<double, 27> node_q{};
    std::vector<JPointData> points;
    bool repeat = false;
    // Per path 1..10: the elements integrated so far (its own and those of
    // its domain path) and, when the path asks for the mode split, their
    // points.
    std::array<std::vector<std::int32_t>, MAX_JPATHS> integrated;
    std::array<std::vector<JPointData>, MAX_JPATHS> split_points;
    void reset() { *this = JState{}; }
};
extern JState JSTATE;

// A path element's check when the element routine has set it up: its node
// labels, Young's modulus, Poisson's ratio, element number, running count
// of the path's elements (JSTATE.handled as J_INTEGRAL_STEP sets it before
// calling the element routine), formulation code (0 axisymmetric, 1 plane
// strain, 2 plane stress) and material code (3 elasto-plastic). Sets q at the
// element's nodes.
void JPATH_ELEM_CHECK(std::span<const std::int32_t> nodes, double E, double nu, std::int32_t element,
                      std::int32_t count, std::int32_t formulation, std::int32_t material);
// Stores the data of integration point k (1-based) of the current element.
void JPATH_POINT_TABLES(std::int32_t k, const JPointData& point);
// Adds the current element's terms to the current path.
void JPATH_COLLECT();

// The point data an element core hands over: shape functions N and the
// strain-displacement matrix B (4 rows per column, two columns per node,
// rows xx, yy, xy, hoop) at the point, the element's coordinates (x, y per
// node), the stresses (xx, yy, xy, zz) after the stress update, the
// displacement gradients (du/dx, dv/dy, du/dy, dv/dx, u/r), the
// strain-energy density (elasto-plastic points: elastic energy plus plastic
// work), the area weight (times the radius when axisymmetric), the radius
// (0 when not axisymmetric), the thermal expansion coefficients and the
// temperature gradient, and the yield state. q and its gradient come from
// JSTATE.node_q.
struct JPointInput {
    std::span<const double> N, B, coords;
    std::array<double, 4> stress{};
    std::array<double, 5> grad{};
    double energy = 0;
    double weight = 0, radius = 0;
    std::array<double, 2> alpha{}, temperature_gradient{};
    bool yielded = false;
};
JPointData jpath_point(const JPointInput& in);

// The domain-integral term of one point for crack direction theta: its
// weight times (sigma'_ij H'_j1 q'_i - W q'_1 + (thermal term) q), primes
// crack axes, H the displacement gradient; axisymmetric points (radius > 0)
// add cos(theta) (hoop - W) q weight / radius.
double jpath_point_term(const JPointData& p, double theta);
// Splits the fields of a point and its mirror image (about the crack line of
// direction theta) into the symmetric (mode I) and antisymmetric (mode II)
// parts, both in global axes; the strain-energy density of each part is
// recomputed from its stresses and strains.
void JPATH_MODE_SPLIT(const JPointData& p, const JPointData& mirror, double theta, JPointData& mode1,
                      JPointData& mode2);
// J_I and J_II of a path's points: each point is split with its mirror
// image about the crack line (direction theta; the line's offset is the
// mean of the points' distances across it, as a mirror-symmetric set of
// points has). A point whose mirror is not one of the points takes the
// fields of a linear least-squares fit over the points nearest to the mirror
// place.
std::array<double, 2> jpath_mode_terms(std::span<const JPointData> points, double theta);

// Solves a small dense system A x = b (n x n, row-major) by elimination
// without pivoting; a first pivot not above 0 shows box 10366 and ends the
// run.
void SMALL_LU_SOLVE(std::span<double> A, std::span<double> b, std::int32_t n);

// Prints the J-integral table of the step.
void JINT_REPORT();

} // namespace solver::connectors
