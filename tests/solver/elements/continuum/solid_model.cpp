/*
 * Builds a small solid model in memory, copies it into the solver's global records and runs
 * element passes on it, so that tests can check matrices and forces without a model file. The add,
 * set and mesh methods only fill the fixture's own vectors; build() then turns these into tables,
 * equation numbers, skyline storage and material columns, and has to run before a pass. A phase-1
 * pass() adds the element matrices into a dense system, which solve() reduces by the held
 * equations and hands to dense_solve(). Node, element, group, material and equation numbers start
 * at 1, while the vectors behind them start at 0. The solver records are shared global state, so
 * the loop position and the phase are set anew at each pass.
 */
#include "solid_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "common/file_units.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/solver_tables.h"
#include "modeldb/startup_tables.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/solid_element.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/profile.h"

namespace soltest {

using namespace solver;

void SolidFixture::SetUp() {
    DriverFixture::SetUp();
    // The path is set before the report is opened; report() later reads prob.OUT in this same
    // directory.
    common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "prob").string();
    modeldb::REGISTER_TABLES();
    driver::open_report();
    // The solid elements here are the real group routine of the dispatch
    // table: no stand-in element routine in front of it, and the equation
    // layer's own formation and solution in the step control's call table.
    equations::clear_element_routines();
    driver::EQUATION_CALLS.reset();
    // Group 1 and material 1 exist from the start, so elements added with the default arguments
    // need no set_group() or set_material() call.
    groups_.assign(1, {45, 0, 0, 0, 0, 0, 0, 0, 0});
    materials_.assign(1, Material{});
}

// The number returned is the vector's size after the insertion, so node n is nodes_[n - 1].
// Clearing nodes_ starts the numbering again at 1, and elements that refer to the old nodes must
// then be cleared too.
std::int32_t SolidFixture::add_node(double x, double y, double z) {
    nodes_.push_back({x, y, z});
    return static_cast<std::int32_t>(nodes_.size());
}

// The type code keeps its default of 6, which build() may still change according to the library of
// the element's group. Neither the node numbers nor the group are checked here.
std::int32_t SolidFixture::add_element(const std::vector<std::int32_t>& nodes, std::int32_t group,
                                       std::int32_t material, std::int32_t csys, std::int32_t rc) {
    elements_.push_back({nodes, group, material, csys, rc});
    return static_cast<std::int32_t>(elements_.size());
}

std::int32_t SolidFixture::add_typed_element(std::int32_t type_code, const std::vector<std::int32_t>& nodes,
                                             std::int32_t group, std::int32_t material, std::int32_t rc) {
    elements_.push_back({nodes, group, material, 0, rc, type_code});
    return static_cast<std::int32_t>(elements_.size());
}

std::int32_t SolidFixture::add_real_constants(const std::vector<float>& values) {
    real_constants_.push_back(values);
    return static_cast<std::int32_t>(real_constants_.size());
}

// Numbers skipped over are filled with default rows: set_group(3, ...) on a fresh fixture also
// creates group 2 with library 45 and zero words. The group number must be at least 1, since the
// row is found at group - 1.
void SolidFixture::set_group(std::int32_t group, std::array<std::int32_t, 8> w, std::int32_t library) {
    if (static_cast<std::size_t>(group) > groups_.size()) groups_.resize(static_cast<std::size_t>(group), {45, 0, 0, 0, 0, 0, 0, 0, 0});
    auto& row = groups_[static_cast<std::size_t>(group - 1)];
    row[0] = library;
    for (int k = 0; k < 8; ++k) row[static_cast<std::size_t>(k + 1)] = w[static_cast<std::size_t>(k)];
}

// Gaps are filled with default materials, as in set_group(). build() lays out its tables for 20
// sets, so the set number should stay within 1 to 20.
void SolidFixture::set_material(std::int32_t set, const Material& m) {
    if (static_cast<std::size_t>(set) > materials_.size()) materials_.resize(static_cast<std::size_t>(set));
    materials_[static_cast<std::size_t>(set - 1)] = m;
}

// Nodes are created when an element first asks for them and found again in the grid map
// afterwards, so neighbouring elements share their faces. The numbering therefore follows the
// element order, in which z runs fastest, then y, then x. A node count other than 20 gives 8-node
// elements.
std::vector<std::int32_t> SolidFixture::brick(double L, double W, double H, int nx, int ny, int nz,
                                              int nodes_per_element, std::int32_t group, std::int32_t material) {
    // Grid points at half steps; corners have even indices, midside nodes
    // exactly one odd index.
    std::map<std::tuple<int, int, int>, std::int32_t> grid;
    const bool quad = nodes_per_element == 20;
    const auto node_at = [&](int i, int j, int k) {
        const auto key = std::make_tuple(i, j, k);
        if (auto it = grid.find(key); it != grid.end()) return it->second;
        // The half-step index is divided by twice the divisions: with L = 10 and nx = 2, i = 1
        // lies at 2.5 (a midside) and i = 2 at 5 (a corner). The factor 2.0 keeps the division in
        // floating point.
        const std::int32_t n = add_node(L * i / (2.0 * nx), W * j / (2.0 * ny), H * k / (2.0 * nz));
        grid[key] = n;
        return n;
    };
    std::vector<std::int32_t> made;
    for (int ex = 0; ex < nx; ++ex)
        for (int ey = 0; ey < ny; ++ey)
            for (int ez = 0; ez < nz; ++ez) {
                const int x0 = 2 * ex, x1 = x0 + 2, y0 = 2 * ey, y1 = y0 + 2, z0 = 2 * ez, z1 = z0 + 2;
                const int xm = x0 + 1, ym = y0 + 1, zm = z0 + 1;
                // The corners go round the upper z face first, then round the lower one in the
                // same order. A braced list is evaluated from left to right, which fixes the node
                // numbers: the first 8-node element gets 1 to 8, and the one above it gets 9, 10,
                // 11, 12, 1, 2, 3, 4. Entries 0 and 6 are opposite ends of a space diagonal.
                std::vector<std::int32_t> n = {node_at(x1, y1, z1), node_at(x0, y1, z1), node_at(x0, y0, z1),
                                               node_at(x1, y0, z1), node_at(x1, y1, z0), node_at(x0, y1, z0),
                                               node_at(x0, y0, z0), node_at(x1, y0, z0)};
                if (quad) {
                    // Midside nodes follow the corner order: four on the edges of the upper face
                    // (1-2, 2-3, 3-4, 4-1), four on the lower face likewise, then the four upright
                    // edges 1-5, 2-6, 3-7 and 4-8.
                    const std::vector<std::int32_t> m = {
                        node_at(xm, y1, z1), node_at(x0, ym, z1), node_at(xm, y0, z1), node_at(x1, ym, z1),
                        node_at(xm, y1, z0), node_at(x0, ym, z0), node_at(xm, y0, z0), node_at(x1, ym, z0),
                        node_at(x1, y1, zm), node_at(x0, y1, zm), node_at(x0, y0, zm), node_at(x1, y0, zm)};
                    n.insert(n.end(), m.begin(), m.end());
                }
                made.push_back(add_element(n, group, material));
            }
    return made;
}

// Each tetrahedron is a walk from a cube's lowest corner to its highest, one axis at a time; the
// six orders of the axes give the six elements. Every cube is cut the same way, so the triangles
// on a face shared by two cubes match. The elements take material 1.
void SolidFixture::tet_box(double L, double W, double H, int nx, int ny, int nz, int nodes, std::int32_t group) {
    std::map<std::array<int, 3>, std::int32_t> corner;
    const auto node_at = [&](int i, int j, int k) {
        const std::array<int, 3> key{i, j, k};
        if (auto it = corner.find(key); it != corner.end()) return it->second;
        return corner[key] = add_node(L * i / nx, W * j / ny, H * k / nz);
    };
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> mid;
    const auto midside = [&](std::int32_t a, std::int32_t b) {
        // Ordering the two ends makes an edge one key whichever way it is walked: 7-3 and 3-7 both
        // look up (3, 7). Without this, neighbouring elements would get separate midside nodes and
        // come apart there.
        const auto key = std::minmax(a, b);
        if (auto it = mid.find(key); it != mid.end()) return it->second;
        // These references point into nodes_, which add_node() may reallocate. The three
        // coordinates are worked out as arguments before the call, and p and q must not be used
        // after it.
        const Node& p = nodes_[static_cast<std::size_t>(a - 1)];
        const Node& q = nodes_[static_cast<std::size_t>(b - 1)];
        return mid[key] = add_node(0.5 * (p.x + q.x), 0.5 * (p.y + q.y), 0.5 * (p.z + q.z));
    };
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < nz; ++k)
                for (const auto& p : perms) {
                    std::array<int, 3> at{i, j, k};
                    std::vector<std::int32_t> v{node_at(i, j, k)};
                    for (int s = 0; s < 3; ++s) {
                        ++at[static_cast<std::size_t>(p[s])];
                        v.push_back(node_at(at[0], at[1], at[2]));
                    }
                    // Half of the axis orders give a negative volume. In a unit cube at the origin
                    // the order {1, 0, 2} visits (0,0,0), (0,1,0), (1,1,0), (1,1,1), whose
                    // determinant is -1; exchanging two corners makes it +1. This has to come
                    // before the midside nodes, which are placed by corner position.
                    if (orientation(v) < 0) std::swap(v[1], v[2]);
                    if (nodes == 10)
                        for (const auto& e : std::array<std::array<int, 2>, 6>{{{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}}})
                            v.push_back(midside(v[static_cast<std::size_t>(e[0])], v[static_cast<std::size_t>(e[1])]));
                    add_element(v, group);
                }
}

// The triple product of the three edges leaving the first node. Node numbers in v start at 1, and
// entries after the fourth are not looked at.
double SolidFixture::orientation(const std::vector<std::int32_t>& v) const {
    const auto P = [&](int k) { return nodes_[static_cast<std::size_t>(v[static_cast<std::size_t>(k)] - 1)]; };
    const double a[3] = {P(1).x - P(0).x, P(1).y - P(0).y, P(1).z - P(0).z};
    const double b[3] = {P(2).x - P(0).x, P(2).y - P(0).y, P(2).z - P(0).z};
    const double c[3] = {P(3).x - P(0).x, P(3).y - P(0).y, P(3).z - P(0).z};
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// The steps depend on each other: the equation numbers need the node count, the column heights
// need the equation numbers, and the block size is read after the diagonal addresses have been set
// up. The tables are reset on the way, so a test can change the model and call build() again.
void SolidFixture::build() {
    // Nodes.
    auto& na = modeldb::NODE_ARRAYS;
    const auto nn = static_cast<std::int32_t>(nodes_.size());
    na.reset();
    na.NODE_COUNT = na.count = nn;
    na.NODE_FLAGS.assign(static_cast<std::size_t>(nn), 1);
    for (const auto& p : nodes_) {
        na.NODE_X.push_back(p.x);
        na.NODE_Y.push_back(p.y);
        na.NODE_Z.push_back(p.z);
    }
    modeldb::MODEL_COUNTS.highest_node_label = nn;
    modeldb::MODEL_COUNTS.defined_nodes = nn;
    // Elements.
    auto& mt = modeldb::MODEL_TABLES;
    mt.reset();
    const auto ne = static_cast<std::int32_t>(elements_.size());
    mt.ELEM_MAX = mt.ELEM_MAX_INPUT = mt.ELEM_TOTAL = ne;
    // Start positions count from 1 and there is one more of them than elements, so an element's
    // nodes end just before the next start. Two 8-node bricks give 1, 9, 17.
    mt.conn_start.push_back(1);
    for (const auto& e : elements_) {
        // A plain element of a tetrahedron group (library 92 or 98) is a
        // tetrahedron (type code 23).
        std::int32_t type = e.type;
        // The element's group must exist by now; groups_ is indexed without a check.
        const std::int32_t library = groups_[static_cast<std::size_t>(e.group - 1)][0];
        if (type == 6 && (library == 92 || library == 98)) type = 23;
        mt.type_code.push_back(static_cast<std::uint8_t>(type));
        mt.group.push_back(e.group);
        mt.material_set.push_back(static_cast<std::int16_t>(e.material));
        mt.rc_set.push_back(static_cast<std::int16_t>(e.rc));
        mt.csys.push_back(static_cast<std::int16_t>(e.csys));
        mt.conn_list.insert(mt.conn_list.end(), e.nodes.begin(), e.nodes.end());
        mt.conn_start.push_back(static_cast<std::int32_t>(mt.conn_list.size()) + 1);
    }
    modeldb::MODEL_COUNTS.elements = modeldb::MODEL_COUNTS.highest_element = ne;
    // Real constants.
    for (const auto& set : real_constants_) {
        // The sets are stored end to end, and the position after each one is recorded, counted
        // from 1: sets of 1 and 3 values record 2 and 5.
        mt.rc_values.insert(mt.rc_values.end(), set.begin(), set.end());
        mt.rc_start.push_back(static_cast<std::int32_t>(mt.rc_values.size()) + 1);
    }
    mt.RC_SET_COUNT = mt.rc_items = static_cast<std::int32_t>(real_constants_.size());
    // Groups.
    auto& gt = modeldb::GROUP_TABLE;
    gt.reset();
    for (const auto& g : groups_) {
        gt.rows.push_back(g);
        gt.library.push_back(g[0]);
    }
    modeldb::MODEL_COUNTS.groups = modeldb::MODEL_COUNTS.highest_group = static_cast<std::int32_t>(groups_.size());
    // Equations: dofs_per_node_ free ones per node.
    // The solution vectors of the run.
    const std::int32_t dpn = dofs_per_node_;
    auto& lc = driver::LOAD_COUNTS;
    lc.NEQ = lc.VEC_LEN = dpn * nn;
    driver::SOLVER_CONTROL.sparse = driver::SOLVER_CONTROL.iterative = 0;
    driver::ALLOC_WORK_ARRAYS(0);
    auto& ids = equations::EQUATION_NUMBERS;
    ids.reset();
    ids.nodes = nn;
    // Each node has six slots whatever dofs_per_node_ is, and unused ones stay 0, which means no
    // equation. With three per node, node 2 fills slots 6 to 8 with equations 4 to 6. More than
    // six per node would run into the next node's slots.
    ids.ID_ARRAY.assign(6 * static_cast<std::size_t>(nn), 0);
    for (std::int32_t n = 1; n <= nn; ++n)
        for (int d = 1; d <= dpn; ++d) ids.ID_ARRAY[static_cast<std::size_t>(6 * (n - 1) + d - 1)] = dpn * (n - 1) + d;
    ids.NEQ = ids.VEC_LEN = dpn * nn;
    // The global stiffness storage of a formation in one skyline block: the
    // profile of the elements, the diagonal addresses and a work array that
    // holds the block, the current block range covering every equation.
    ids.column_heights.assign(static_cast<std::size_t>(ids.NEQ), 0);
    ids.lowest_equation = 10'000'000;
    ids.highest_equation = 0;
    for (const auto& e : elements_) {
        // The element's equations in node order, dpn for each node, so 24 for an 8-node brick with
        // three. A node number of 0 contributes zeros and keeps its places in the list.
        std::vector<std::int32_t> lm;
        for (const std::int32_t node : e.nodes)
            for (int d = 1; d <= dpn; ++d) lm.push_back(node > 0 ? ids.eq(node, d) : 0);
        equations::PROFILE_ADD(ids.column_heights, static_cast<std::int32_t>(lm.size()), lm, ids.lowest_equation,
                               ids.highest_equation);
    }
    driver::NVERIFY_OPEN(driver::VECTORS.DIAG_ADDR, ids.column_heights);
    driver::SOLVER_CONTROL.BLOCK_LEN = driver::RUN_SIZES.NWK + 1;
    driver::CHK_BLOCK_COUNT(driver::VECTORS.DIAG_ADDR, ids.NEQ);
    const std::int64_t half = driver::RUN_SIZES.NWK + 1;
    // The size is in 4-byte words, so 4 * half words hold 2 * half doubles: NWK = 300 gives half =
    // 301, 1204 words and room for 602 doubles. calloc makes the storage start at zero, and base
    // takes over the block.
    driver::WORK_ARRAY.base.reset(static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(4 * half), 4)));
    driver::WORK_ARRAY.words = 4 * half;
    auto& ec = equations::EQUATION_CONTROL;
    ec.range_first1 = ec.range_first2 = 1;
    ec.range_last1 = ec.range_last2 = ids.NEQ;
    // Material tables: 20 sets, factors 1.
    auto& t = driver::MATERIAL_TABLES;
    t.reset();
    t.n = 20;
    const std::size_t N1 = 21;
    t.columns.assign(driver::MAT_COLUMNS * N1, 0.0);
    t.curves8.assign(35 * 20, 0.0);
    t.doublesn.assign(20, 0.0);
    t.set_flags.assign(20, 0);
    t.curve10.assign(10 * N1, 0.0);
    t.curve13.assign(13 * N1, 0.0);
    // The table is stored column after column with 21 places in each, and set m is at place m - 1:
    // column 2 of set 3 is entry 2 * 21 + 2 = 44.
    const auto col = [&](int c, std::int32_t m) -> double& { return t.columns[static_cast<std::size_t>(c) * N1 + static_cast<std::size_t>(m - 1)]; };
    for (std::size_t s = 0; s < materials_.size(); ++s) {
        const auto m = static_cast<std::int32_t>(s + 1);
        const Material& mat = materials_[s];
        // The material is isotropic, so the shear modulus follows from the other two constants and
        // all three directions get equal values. The defaults give 200000 / 2.6, about 76923.
        const double G = mat.E / (2 * (1 + mat.nu));
        col(driver::MAT_E1, m) = col(driver::MAT_E2, m) = col(driver::MAT_E3, m) = mat.E;
        col(driver::MAT_NU, m) = col(driver::MAT_SLOT4, m) = col(driver::MAT_SLOT5, m) = mat.nu;
        col(driver::MAT_G, m) = col(driver::MAT_G2, m) = col(driver::MAT_G3, m) = G;
        col(driver::MAT_SLOT9, m) = col(driver::MAT_SLOT10, m) = col(driver::MAT_SLOT11, m) = mat.alpha;
        col(driver::MAT_SLOT12, m) = mat.density;
        col(driver::MAT_SLOT26, m) = mat.yield;
        col(driver::MAT_SLOT27, m) = mat.tangent;
        t.highest_set = m;
    }
    std::int32_t flag = 0;
    driver::INIT_ELEM_TABLES(flag);
    driver::MAIN_STATE.curve_flag = flag;
    // Start-up tables of the face loads (pressure words from 11).
    modeldb::ANALYSIS_CONTROL.startup_words = {10, 101};
    modeldb::INIT_DOF_CODES();
    equations::ELEM_LOOP.current = 0;
    equations::ELEM_LOOP.HEADER_GROUP = 0;
}

std::int32_t SolidFixture::eq(std::int32_t node, int dof) { return equations::EQUATION_NUMBERS.eq(node, dof); }

// Reads the shared work area, which holds the matrix of the element formed last, so it must be
// called before another element is formed and with that element's own DOF count. Asking for both
// (i, j) and (j, i) fills the two triangles from the packed storage.
std::vector<double> SolidFixture::element_matrix(std::int32_t d) {
    std::vector<double> k(static_cast<std::size_t>(d) * d);
    for (std::int32_t i = 1; i <= d; ++i)
        for (std::int32_t j = 1; j <= d; ++j)
            k[static_cast<std::size_t>((i - 1) * d + (j - 1))] =
                elements::ELEM_STIFF_WORK.K[static_cast<std::size_t>(elements::PACKED_INDEX_B(i, j, d) - 1)];
    return k;
}

// Calls the solid routine directly instead of going through GROUP_DISPATCH, so it suits continuum
// elements only. The force vector is a scratch one and is dropped, and the phase code stays at 1
// on return. The matrix is then read with element_matrix(), passing the count returned here.
std::int32_t SolidFixture::element_stiffness(std::int32_t element) {
    equations::PHASE_CODE = 1;
    driver::STEP_STATE.STRESS_PASS_KIND = 0;
    equations::ELEM_LOOP.STIFF_KEEP = 0;
    elements::SET_EGROUP(element);
    std::vector<double> f(static_cast<std::size_t>(equations::EQUATION_NUMBERS.VEC_LEN), 0.0);
    elements::SOLID_ELEM(driver::VECTORS.DIAG_ADDR, f);
    return equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
}

// Only phase 1 fills K, and only for elements whose STIFF_KEEP is 0 after the call; in the other
// phases K stays zero and the result is in f or in the solver's records.
Dense SolidFixture::pass(std::int32_t phase, std::int32_t stress_pass_kind) {
    Dense s;
    s.n = equations::EQUATION_NUMBERS.VEC_LEN;
    s.K.assign(static_cast<std::size_t>(s.n) * s.n, 0.0);
    s.f.assign(static_cast<std::size_t>(s.n), 0.0);
    auto& loop = equations::ELEM_LOOP;
    // Puts the loop back to its start, so that the first element is not taken for a continuation
    // of the previous pass.
    loop.current = 0;
    loop.HEADER_GROUP = 0;
    equations::PHASE_CODE = phase;
    driver::STEP_STATE.STRESS_PASS_KIND = stress_pass_kind;
    for (std::int32_t e = 1;; ++e) {
        // A result of 2 is the only normal way out of this endless loop; 1 skips the element.
        const std::int32_t r = elements::SET_EGROUP(e);
        if (r == 2) break;
        if (r == 1) continue;
        equations::GROUP_DISPATCH(driver::VECTORS.DIAG_ADDR, s.f);
        if (phase != 1 || loop.STIFF_KEEP != 0) continue;
        const std::int32_t d = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
        const auto k = element_matrix(d);
        // Maps the element's own DOFs to equation numbers. Entries of 0 or less have no equation,
        // and their rows and columns are left out; the others are lowered by 1 because Dense
        // counts from 0.
        const auto& map = elements::ELEM_DOFS.ELEM_LM;
        for (std::int32_t i = 0; i < d; ++i)
            for (std::int32_t j = 0; j < d; ++j) {
                const std::int32_t a = map[static_cast<std::size_t>(i)], b = map[static_cast<std::size_t>(j)];
                if (a > 0 && b > 0) s.at(a - 1, b - 1) += k[static_cast<std::size_t>(i * d + j)];
            }
    }
    equations::PHASE_CODE = 0;
    driver::STEP_STATE.STRESS_PASS_KIND = 0;
    return s;
}

// With a zero reference vector of the same length, the difference between the two is u itself. u
// needs one value per equation of the model.
void SolidFixture::set_displacements(const std::vector<double>& u) {
    driver::VECTORS.DISP_CUR = u;
    driver::VECTORS.DISP_REF.assign(u.size(), 0.0);
}

// Works on its own copies of A and b, eliminating downwards without exchanging rows, which suits
// positive definite systems. For A = {4, 2, 2, 3} and b = {2, 5} the factor is 0.5, the second row
// becomes 2 x1 = 4, and the result is {-0.5, 2}.
std::vector<double> dense_solve(std::vector<double> A, std::vector<double> b, std::int32_t n) {
    const auto N = static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < N; ++k) {
        const double p = A[k * N + k];
        // Written as a negated comparison so that a NaN pivot is caught as well as a zero one.
        if (!(std::abs(p) > 0)) throw std::runtime_error("singular system");
        for (std::size_t i = k + 1; i < N; ++i) {
            const double f = A[i * N + k] / p;
            if (f == 0) continue;
            for (std::size_t j = k; j < N; ++j) A[i * N + j] -= f * A[k * N + j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(N);
    // The test comes before the decrement, so the unsigned index runs N - 1 down to 0 without
    // wrapping, and an empty system skips the loop.
    for (std::size_t k = N; k-- > 0;) {
        double s = b[k];
        for (std::size_t j = k + 1; j < N; ++j) s -= A[k * N + j] * x[j];
        x[k] = s / A[k * N + k];
    }
    return x;
}

// Held equations are removed rather than weighted: with n = 4 and fixed {1, 3}, free holds the
// zero-based indices 1 and 3, and a 2 x 2 system is solved. Repeated entries in fixed do no harm,
// but each must lie within 1 to n. With everything held the result is all zeros.
std::vector<double> SolidFixture::solve(Dense system, const std::vector<std::int32_t>& fixed) {
    const std::int32_t n = system.n;
    std::vector<bool> held(static_cast<std::size_t>(n), false);
    for (const auto e : fixed) held[static_cast<std::size_t>(e - 1)] = true;
    std::vector<std::int32_t> free;
    for (std::int32_t i = 0; i < n; ++i)
        if (!held[static_cast<std::size_t>(i)]) free.push_back(i);
    const auto m = static_cast<std::int32_t>(free.size());
    std::vector<double> A(static_cast<std::size_t>(m) * m), b(static_cast<std::size_t>(m));
    for (std::int32_t i = 0; i < m; ++i) {
        b[static_cast<std::size_t>(i)] = system.f[static_cast<std::size_t>(free[static_cast<std::size_t>(i)])];
        for (std::int32_t j = 0; j < m; ++j)
            A[static_cast<std::size_t>(i) * m + j] = system.at(free[static_cast<std::size_t>(i)], free[static_cast<std::size_t>(j)]);
    }
    const auto x = dense_solve(A, b, m);
    std::vector<double> u(static_cast<std::size_t>(n), 0.0);
    // Puts the reduced solution back in its full positions; held equations keep their 0.
    for (std::int32_t i = 0; i < m; ++i) u[static_cast<std::size_t>(free[static_cast<std::size_t>(i)])] = x[static_cast<std::size_t>(i)];
    return u;
}

std::string SolidFixture::report() const {
    // The file is read through a second stream, so text still buffered in the report unit has to
    // be written out first or the end would be missing. If the file cannot be opened, the result
    // is an empty string.
    if (auto* out = driver::REPORT_UNIT().stream()) out->flush();
    std::ifstream in(dir() / "prob.OUT");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace soltest
