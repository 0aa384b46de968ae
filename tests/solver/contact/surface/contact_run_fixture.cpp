/*
 * Builds a one-pair contact model directly in the solver's global records, so that contact
 * routines can run without reading a model file. The builder sizes and fills nodes, equations,
 * vectors and contact tables; the small helpers then write the source displacements and read the z
 * loads through the same equation numbering. The test fixture clears those global records before
 * and after each test, so a model has to be built inside the test body, and built before its
 * source nodes are pressed.
 */
#include "tests/solver/contact/surface/contact_run_fixture.h"

#include "common/file_units.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"

using namespace solver;
using namespace solver::contact;

namespace s2stest {

void build_flat_pair(const FlatPairModel& m) {
    auto& c = S2S_COMMON;
    // Nodes and their coordinate copies.
    const std::array<std::array<double, 3>, 6> xyz{{{0, 0, m.gap}, {0, m.side, m.gap}, {m.side, 0, m.gap},
                                                    {0, 0, 0}, {m.side, 0, 0}, {0, m.side, 0}}};
    auto& nodes = modeldb::NODE_ARRAYS;
    nodes.NODE_COUNT = 6;
    c.S2S_NODE_X.allocate(6, 1);
    c.S2S_NODE_Y.allocate(6, 1);
    c.S2S_NODE_Z.allocate(6, 1);
    for (int n = 1; n <= 6; ++n) {
        c.S2S_NODE_X(n) = xyz[static_cast<std::size_t>(n - 1)][0];
        c.S2S_NODE_Y(n) = xyz[static_cast<std::size_t>(n - 1)][1];
        c.S2S_NODE_Z(n) = xyz[static_cast<std::size_t>(n - 1)][2];
    }
    // Elements 1 (source solid), 2 (target solid), 3 (contact element).
    auto& t = modeldb::MODEL_TABLES;
    t.ELEM_MAX = 3;
    // Starts are 1-based with a closing entry: element e owns positions conn_start[e-1] to
    // conn_start[e] - 1. Element 3 takes positions 7 to 9, which repeat source nodes 1, 2, 3.
    t.conn_start = {1, 4, 7, 10};
    t.conn_list = {1, 2, 3, 4, 5, 6, 1, 2, 3};
    t.rc_set = {1, 1, 0};
    t.rc_start = {1, 2};
    t.rc_values = {0.1f};  // thickness of a shell
    t.RC_SET_COUNT = 1;
    // Equations: three per node.
    auto& eq = equations::EQUATION_NUMBERS;
    // Six slots per node, of which only the first three get an equation; the others stay 0. Node 4
    // in z, for example, is slot 20 (zero-based) and equation 12.
    eq.ID_ARRAY.assign(36, 0);
    for (int n = 1; n <= 6; ++n)
        for (int d = 1; d <= 3; ++d) eq.ID_ARRAY[static_cast<std::size_t>(6 * (n - 1) + d - 1)] = 3 * (n - 1) + d;
    eq.nodes = 6;
    eq.NEQ = 18;
    eq.VEC_LEN = 18;
    driver::LOAD_COUNTS.VEC_LEN = 18;
    driver::LOAD_COUNTS.NEQ = 18;
    auto& v = driver::VECTORS;
    v.DISP_CUR.assign(18, 0.0);
    v.DISP_REF.assign(18, 0.0);
    v.RHS_VEC.assign(18, 0.0);
    // Contact tables.
    c.MC_KIND_COUNTS = mc_kind_counts(false);
    c.MC_TARGET_NODES = 3;
    c.MC_FRICTION = m.friction ? 1 : 0;
    c.MC_NSET = 1;
    c.MC_MAX_PARTNERS = 1;
    c.MC_SET_PARTNERS.allocate(1, 3);
    c.MC_SET_PARTNERS(1, 1) = 3;
    c.MC_SET_PARTNERS(2, 1) = 1;
    c.MC_SET_PARTNERS(3, 1) = 1;
    c.MC_SET_PARAMS.allocate(1, 2);
    // With friction off the coefficient is stored as 0, whatever mu the model carries.
    c.MC_SET_PARAMS(1, 1) = m.friction ? m.mu : 0.0f;
    c.NMC_ENTITY = 1;
    c.MC_ENTITY.allocate(1, 4);
    c.MC_ENTITY(1, 1) = 1;
    c.MC_ENTITY(2, 1) = 1;
    c.MC_ENTITY(3, 1) = MC_KIND_FACE;
    c.MC_ENTITY(4, 1) = m.source_class;
    c.MC_ENTITY_ELEM.allocate(1, 1);
    c.MC_ENTITY_ELEM(1) = 3;
    c.EPSN.allocate(1, 2);
    c.EPSN(1, 1) = m.epsn;
    c.EPSN(2, 1) = m.epsn_t;
    c.MC_PAIR_START.allocate(2, 1);
    c.MC_PAIR_START(1) = 1;
    c.MC_PAIR_START(2) = 2;
    c.NMC_FACE = 1;
    c.MC_FACE.allocate(1, MC_FACE_WORDS);
    c.MC_FACE(1, 1) = 1;
    c.MC_FACE(2, 1) = 2;
    // Nodes 4, 5, 6 run counterclockwise seen from above, giving a +z normal. Source nodes 1, 2, 3
    // run clockwise, which agrees with the -1 z normals stored below.
    c.MC_FACE(3, 1) = 4;
    c.MC_FACE(4, 1) = 5;
    c.MC_FACE(5, 1) = 6;
    c.MC_FACE(12, 1) = MC_KIND_FACE;
    c.MC_FACE(13, 1) = m.target_class;
    c.NMC_NODE = 3;
    c.MC_NODE_MAX = 6;
    c.MC_NODE_INDEX.allocate(6, 1);
    c.MC_NODE_CAND.allocate(3, MC_NODE_CAND_WORDS);
    c.MC_CAND_NORMAL.allocate(3, MC_CAND_NORMAL_WORDS);
    c.MC_NODE_NORMAL.allocate(3, 3);
    for (int n = 1; n <= 3; ++n) {
        c.MC_NODE_INDEX(n) = n;
        c.MC_NODE_CAND(1, n) = MC_KIND_FACE;
        c.MC_NODE_CAND(3, n) = 1;  // candidate 1: target face 1
        c.MC_NODE_CAND(4, n) = 1;  // of entity 1
        c.MC_CAND_NORMAL(3, n) = -1.0;
        c.MC_NODE_NORMAL(3, n) = -1.0;
    }
    // The copies must follow the loop above, or they would miss the normals it fills in.
    if (m.friction) {
        c.MC_NODE_NORMAL0 = c.MC_NODE_NORMAL;
        c.MC_CAND_NORMAL0 = c.MC_CAND_NORMAL;
    }
    mc_allocate_pair_arrays(c, 1, m.friction, m.friction ? 0 : -1);
    c.MC_PAIR_ID(1, 1) = 1;
    c.MC_PAIR_ID(3, 1) = 1;
    const double A = m.area();
    for (int p = 1; p <= 3; ++p)
        for (int a = 1; a <= 3; ++a) {
            // Each row sums to A/6 + 2 A/12 = A/3, the factor used in the reference gap. For side
            // 2, A is 2 and a row is 1/3 + 1/6 + 1/6 = 2/3.
            const double w = p == a ? A / 6.0 : A / 12.0;
            c.MC_SRC_WEIGHT(mc_weight_word(p, a), 1) = w;
            c.MC_TGT_WEIGHT(mc_weight_word(p, a), 1) = w;
        }
    c.MC_PAIR_AREA(1) = A;
    // The reference gap is the weighted opening: sum_a W(a, p) (-gap) = -gap A/3.
    for (int p = 1; p <= 3; ++p) c.MC_GAP_REF(p, 1) = -m.gap * A / 3.0;
    if (m.friction) c.MC_MU(1) = m.mu;
    c.CHAR_LNTH = 10.0;
    // Three unknowns for each of the three source and three target nodes.
    c.NNDMX_MC = 18;
    mc_allocate_matrix_buffers(c);
    S2S_CONTROL.contact_present = 1;
}

void press_source(double drop) {
    auto& u = driver::VECTORS.DISP_CUR;
    // Equation 3n sits at zero-based index 3(n-1)+2, so node 2 uses index 5. The value is
    // assigned, not added: a second call replaces the first drop.
    for (int n = 1; n <= 3; ++n) u[static_cast<std::size_t>(3 * (n - 1) + 2)] = -drop;
}

std::array<double, 3> source_force_z() {
    const auto& r = driver::VECTORS.RHS_VEC;
    return {r[2], r[5], r[8]};
}

std::array<double, 3> target_force_z() {
    const auto& r = driver::VECTORS.RHS_VEC;
    // Target nodes 4 to 6 follow the nine source equations, so their z entries start at 3*3+2 =
    // 11.
    return {r[11], r[14], r[17]};
}

void ContactRun::SetUp() {
    InTempDir::SetUp();
    common::reset_all_records();
    // Set after the reset, which would otherwise act on the path as well.
    common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "model").string();
    driver::REPORT_UNIT().open(dir() / "model.OUT", false);
    driver::TRACE_UNIT().open(dir() / "model.VS0", false);
}

void ContactRun::TearDown() {
    // The units are closed before the base class tears down the directory holding their files.
    driver::REPORT_UNIT().close();
    driver::TRACE_UNIT().close();
    common::UNIT_CLOSE_ALL();
    common::reset_all_records();
    InTempDir::TearDown();
}

} // namespace s2stest
