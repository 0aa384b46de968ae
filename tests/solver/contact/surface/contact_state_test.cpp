// The saved contact state (in memory for a repeated step, in ".GC2" for a
// restart), the initial open/closed state, and the contact-force output
// (printed table and ".GCF" records) of the flat pair.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/step_records.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_store.h"
#include "tests/solver/contact/surface/contact_run_fixture.h"

using namespace solver;
using namespace solver::contact;
using s2stest::ContactRun;
using s2stest::FlatPairModel;

namespace {

// Distinct values in every saved family of the pair.
void mark_state(double base) {
    auto& c = S2S_COMMON;
    for (int p = 1; p <= 3; ++p) {
        c.MC_GAP(p, 1) = base + p;
        c.MC_GAP_REF(p, 1) = 10 * base + p;
        c.MC_LAMBDA(p, 1) = 100 * base + p;
        c.MC_STATE(p, 1) = p % 2;
        c.MC_SRC_DISP0(3 * p, 1) = -base * p;
    }
    c.EPSN(1, 1) = 1000 * base;
    c.MC_GAP_OFFSET(1) = base / 10;
    c.NMC_CUR = static_cast<std::int32_t>(base);
    c.IEPSN_RMC = static_cast<std::int32_t>(base) % 3;
    c.MC_SHELL_OFFSETS(2, 1) = base / 100;
    run::vsoft() = 4 * base;
}

void expect_state(double base, const std::string& where) {
    const auto& c = S2S_COMMON;
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(c.MC_GAP(p, 1), base + p) << where;
        EXPECT_EQ(c.MC_GAP_REF(p, 1), 10 * base + p) << where;
        EXPECT_EQ(c.MC_LAMBDA(p, 1), 100 * base + p) << where;
        EXPECT_EQ(c.MC_STATE(p, 1), p % 2) << where;
        EXPECT_EQ(c.MC_SRC_DISP0(3 * p, 1), -base * p) << where;
    }
    EXPECT_EQ(c.EPSN(1, 1), 1000 * base) << where;
    EXPECT_EQ(c.MC_GAP_OFFSET(1), base / 10) << where;
    EXPECT_EQ(c.NMC_CUR, static_cast<std::int32_t>(base)) << where;
    EXPECT_EQ(c.IEPSN_RMC, static_cast<std::int32_t>(base) % 3) << where;
}

void expect_shell_offset(double base) { EXPECT_EQ(S2S_COMMON.MC_SHELL_OFFSETS(2, 1), base / 100); }

// The element map of the flat pair's two elements: the source element met
// by entity 1, the target element by target face 1.
const std::vector<std::int32_t> kElementMap{2, 1, 1, 2, 1, 2};

void saved_step(const FlatPairModel& m) {
    s2stest::build_flat_pair(m);
    S2S_MC_PROCESS_1(0);
    driver::STEP_STATE.global_step = 2;
    mark_state(2.0);
    S2S_COMMON.MC_ELEM_MAP.allocate(2, 3);
    S2S_COMMON.MC_ELEM_MAP.v = kElementMap;
    S2S_MC_SAVE_STATE();
}

std::int64_t state_block_bytes(bool friction) {
    const std::int64_t ncn = 3, nsrc = 1;
    std::int64_t b = 16 * nsrc + 24 * ncn + 2400 * ncn + 808 * ncn + 4 * (nsrc + 1);
    b += 4 * 3 + 8 * 36 + 8 * 36 + 8 + 8 * 6 + 8 + 8 * 6 + 4 * 6 + 8 * 6;
    if (friction) b += 8 + 8 * 18 + 4 * 6 + 8 * 18;
    b += 2 * 24 * 6;
    b += 36 + 12;                 // the scalars, then the stick state and the geometry tolerance
    if (friction) b += 8 * 18;    // the carried slips
    b += 4 + 4 * 6;               // the element map: its word count, then two elements of three words
    return b;
}

} // namespace

// A repeated step takes back the state of the last converged step: every
// array in its own place (the current gaps are not exchanged with the
// reference gaps), NMC_CUR the count at the save, and the soft-spring value.
TEST_F(ContactRun, RepeatedStepRestoresTheSavedState) {
    const FlatPairModel m;
    saved_step(m);
    mark_state(5.0);
    driver::STEP_STATE.global_step = 3;
    s2s_mark_step_reset();
    S2S_MC_PROCESS_4(1);
    expect_state(2.0, "repeated step");
    expect_shell_offset(2.0);  // kept in memory with the state, though not in the file
    EXPECT_EQ(run::vsoft(), 8.0);
}

// ".GC2" holds the sizes at 64 and the state block from 400; a model without
// friction has no friction arrays in it. A restarted run reads it back (but
// keeps the soft-spring value of its own analysis control), the element map
// too in place of the one its set-up laid out.
TEST_F(ContactRun, RestartReadsTheStateFile) {
    for (const bool friction : {false, true}) {
        common::reset_all_records();
        common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "model").string();
        common::FILE_DELETE(".GC2");
        FlatPairModel m;
        m.friction = friction;
        saved_step(m);
        const auto bytes = read_bytes("model.GC2");
        ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), 400 + state_block_bytes(friction)) << friction;
        EXPECT_EQ(common::get_i32(bytes.data() + 64), 3);        // identities
        EXPECT_EQ(common::get_i32(bytes.data() + 64 + 4), 36);   // source weights
        EXPECT_EQ(common::get_f64(bytes.data() + 400), 2000.0);  // EPSN(1, 1)
        common::UNIT_CLOSE_ALL();
        // A restarted run of the same model.
        common::reset_all_records();
        common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "model").string();
        s2stest::build_flat_pair(m);
        S2S_COMMON.MC_ELEM_MAP.allocate(2, 3);
        modeldb::ANALYSIS_CONTROL.restart_mode = 1;
        driver::STEP_STATE.RUN_STEP = 1;
        driver::STEP_STATE.global_step = 6;
        run::vsoft() = 1.5;
        S2S_MC_PROCESS_4(1);
        expect_state(2.0, friction ? "restart with friction" : "restart");
        EXPECT_EQ(run::vsoft(), 1.5);
        EXPECT_EQ(S2S_COMMON.MC_ELEM_MAP.v, kElementMap) << friction;
        common::UNIT_CLOSE_ALL();
    }
}

// A ".GC2" too short for the sizes it declares ends the run with a message
// naming the file instead of reading past its end.
TEST_F(ContactRun, ShortStateFileStopsTheRestart) {
    const FlatPairModel m;
    saved_step(m);
    common::UNIT_CLOSE_ALL();
    std::filesystem::resize_file(dir() / "model.GC2", 2000);
    common::reset_all_records();
    common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "model").string();
    s2stest::build_flat_pair(m);
    modeldb::ANALYSIS_CONTROL.restart_mode = 1;
    driver::STEP_STATE.RUN_STEP = 1;
    driver::STEP_STATE.global_step = 6;
    EXPECT_THROW(S2S_MC_PROCESS_4(1), common::RunStop);
    EXPECT_NE(read_file("model.OUT").find("model.GC2 is too short"), std::string::npos);
}

// Initial states: mode 0 closes points with reference gap >= 0 (counted in
// NMC0) unless both interference switches are set; mode 1 opens every point
// and sets the slip states by friction.
TEST_F(ContactRun, InitialContactStates) {
    struct Case {
        bool friction;
        bool interference;
        double gap;
        std::int32_t mode;
        std::int32_t state, slip_state, nmc0;
    } cases[] = {
        {false, false, 0.0, 0, 1, 0, 3},
        {false, false, -0.1, 0, 0, 1, 0},
        {false, true, 0.2, 0, 0, 1, 0},
        {false, false, 0.2, 1, 0, -1, 0},
        {true, false, -0.1, 1, 0, 1, 0},
        {true, false, 0.2, 1, 0, 0, 0},
        {true, true, 0.2, 1, 0, 1, 0},
    };
    for (const auto& k : cases) {
        common::reset_all_records();
        FlatPairModel m;
        m.friction = k.friction;
        s2stest::build_flat_pair(m);
        CONTACT_SETUP.INTERF_SEEN = CONTACT_SETUP.INTERF_NO_STIFF = k.interference ? 1 : 0;
        for (int p = 1; p <= 3; ++p) S2S_COMMON.MC_GAP_REF(p, 1) = k.gap;
        INIT_CONTACT_SETS(k.mode);
        EXPECT_EQ(S2S_COMMON.MC_STATE(2, 1), k.state) << k.gap << " " << k.mode;
        EXPECT_EQ(S2S_COMMON.MC_SLIP_STATE(2, 1), k.slip_state) << k.gap << " " << k.mode;
        if (k.mode == 0) {
            EXPECT_EQ(S2S_RUN_STATE.NMC0, k.nmc0);
        }
    }
}

// Contact forces of a step: multiplier 30 at every point gives each source
// node 30 A/3 = 20 along +z and each target node -20; the table lists the
// source nodes, the file one record per source and target node.
TEST_F(ContactRun, ContactForceTableAndFile) {
    for (const double lambda : {30.0, 0.0}) {
        common::reset_all_records();
        common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "model").string();
        driver::REPORT_UNIT().close();
        driver::REPORT_UNIT().open(dir() / "model.OUT", false);
        const FlatPairModel m;
        s2stest::build_flat_pair(m);
        modeldb::MODEL_TABLES.ELEM_MAX = 3;
        driver::STEP_STATE.global_step = 4;
        driver::STEP_STATE.step_time = 0.5f;
        for (int p = 1; p <= 3; ++p) S2S_COMMON.MC_LAMBDA(p, 1) = lambda;
        PRINT_CONTACT_FORCES(1);
        PRINT_CONTACT_FORCES(2);
        PRINT_CONTACT_FORCES(3);
        driver::REPORT_UNIT().close();
        const auto f = read_bytes("model.GCF");
        ASSERT_EQ(f.size(), 64u * 8u);
        const std::vector<std::int32_t> header{16, 7, 6, 3, 3, 1, 1};
        for (std::size_t w = 0; w < header.size(); ++w) EXPECT_EQ(common::get_i32(f.data() + 4 * w), header[w]) << w;
        EXPECT_EQ(common::get_i32(f.data() + 60), 1);
        EXPECT_EQ(common::get_i32(f.data() + 64), 1);      // first written step
        EXPECT_EQ(common::get_f64(f.data() + 68), 0.5);    // time
        EXPECT_EQ(common::get_i32(f.data() + 76), 6);      // node records of the block
        for (int r = 0; r < 6; ++r) {
            const std::uint8_t* rec = f.data() + 128 + 64 * r;
            const bool source = r < 3;
            EXPECT_EQ(common::get_i32(rec), 3);
            EXPECT_EQ(common::get_i32(rec + 4), r + 1);
            EXPECT_EQ(common::get_i32(rec + 8), lambda != 0.0 ? 1 : 0) << r;
            EXPECT_EQ(common::get_i32(rec + 12), source && lambda != 0.0 ? 1 : 0) << r;  // against the node normal
            EXPECT_DOUBLE_EQ(common::get_f64(rec + 32), (source ? 1.0 : -1.0) * lambda * m.area() / 3.0) << r;
        }
        const std::string report = read_file("model.OUT");
        EXPECT_NE(report.find("   TIME STEP =        4 TIME =   0.5000E+00"), std::string::npos) << report;
        EXPECT_NE(report.find("  " + std::string(" ") + std::string(50, '*')), std::string::npos);
        if (lambda != 0.0) {
            EXPECT_NE(report.find("       3        1        1   0.0000E+00   0.0000E+00   0.2000E+02   0.2000E+02"),
                      std::string::npos)
                << report;
            EXPECT_NE(report.find("   TOTAL" + std::string(21, ' ') + "0.0000E+00   0.0000E+00   0.6000E+02"), std::string::npos)
                << report;
            EXPECT_NE(report.find("   TOTAL NUMBER OF ACTIVE CONTACT ELEMENT(S) =     1"), std::string::npos);
        } else {
            EXPECT_NE(report.find("   TOTAL NUMBER OF ACTIVE CONTACT ELEMENT(S) =     0"), std::string::npos);
        }
        common::FILE_DELETE(".GCF");
    }
}

// The progress bar of a step: a step without equilibrium iterations to show
// starts below the iteration band; the first iteration goes to 200; later
// iterations move by the convergence measure within the band and never back.
TEST_F(ContactRun, ProgressBarTargets) {
    const FlatPairModel m;
    s2stest::build_flat_pair(m);
    auto& rs = S2S_RUN_STATE;
    PROGRESS(0, 0, 0);
    EXPECT_EQ(rs.progress_target, 100);
    EXPECT_EQ(rs.band_high, 500.0);  // with surface contact
    PROGRESS(0, 1, 0);
    EXPECT_EQ(rs.progress_target, 1000);
    equations::ELEM_LOOP.ITER_COUNT = 1;
    PROGRESS(1, 0, 1);
    EXPECT_EQ(rs.progress_target, 200);
    equations::ELEM_LOOP.ITER_COUNT = 2;
    driver::STEP_SCRATCH.CONV_TOL_SQ = 1e-6;
    driver::CONTROL_STATE.CONV_MEASURE = 1e-6;  // RAT2 = 1e-3: x = 1e-3, f = 1/2
    S2S_COMMON.RCHANGE = 0.0;
    PROGRESS(1, 0, 1);
    EXPECT_EQ(rs.progress_target, 350);  // 200 + (500 - 200) / 2
    driver::CONTROL_STATE.CONV_MEASURE = 1.0;  // far from converged: x = 1e-6, f = 1/3
    PROGRESS(1, 0, 1);
    EXPECT_EQ(rs.progress_target, 350);  // never back
}

// A repeated step under the sparse solver sets the stiffness structure up
// again from the copies the set-up kept; without them it stops with a
// message instead of building the rows from nothing.
TEST_F(ContactRun, RepeatedStepNeedsTheStructureWithoutContact) {
    const FlatPairModel m;
    saved_step(m);
    driver::SOLVER_CONTROL.sparse = 1;
    driver::STEP_STATE.global_step = 3;
    s2s_mark_step_reset();
    EXPECT_THROW(S2S_MC_PROCESS_4(1), common::RunStop);
    EXPECT_NE(read_file("model.OUT").find("stiffness structure without contact was not kept"), std::string::npos);
}

// Sparse storage for the contact couplings that does not fit in a third of
// the free memory ends the run with a message, not only a trace line.
TEST_F(ContactRun, StiffnessStorageTooLargeForTheMemoryStops) {
    equations::SPARSE_STORE.SP_LEN = std::int64_t{1} << 50;
    EXPECT_THROW(UP_SIZE_KCOL(), common::RunStop);
    EXPECT_NE(read_file("model.OUT").find("does not fit in the memory left for it"), std::string::npos);
    EXPECT_NE(read_file("model.VS0").find("lstfS, klen"), std::string::npos);
}
