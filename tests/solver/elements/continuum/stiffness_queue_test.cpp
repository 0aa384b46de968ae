// Element stiffness formed on the worker threads: a stiffness pass of
// solids and tetrahedra on four threads assembles the same bits as on one,
// with every element's matrix left to the workers; and whole nonlinear runs
// print and store on four threads what they do on one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modeldb/solver_tables.h"
#include "modeldb/record_store.h"
#include "solid_model.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "common/record_registry.h"
#include "solver/elements/continuum/hex_core.h"
#include "solver/elements/continuum/hybrid_hex_ahead.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/stiffness_queue.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/thread_count.h"
#include "tests/support/child_process.h"

using namespace solver;
using testsupport::ThreadCount;

namespace {

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// One stiffness pass of the element loop over a model built in memory, on
// the skyline storage of the fixture, in the middle of a step's iterations
// (no history is written).
class StiffnessQueue : public soltest::SolidFixture {
protected:
    void SetUp() override {
        SolidFixture::SetUp();
        // An element file whose capacity gives the history directory room
        // for every element of the models here.
        write_model("capacity .ELE 4000\nitem .ELE 1\n");
        modeldb::reset_store();
        modeldb::REGISTER_TABLES();
    }

    struct Pass {
        std::vector<double> matrix;  // the assembled skyline block
        std::vector<double> force;   // the pass's global vector (minus the internal forces)
        std::string report;
        equations::StiffnessQueueCounts counts;  // counted over the pass
        elements::HybridHexAheadCounts ahead;    // hybrid bricks formed ahead, counted over the pass
    };

    // Every element a little distorted, so that no two are alike.
    void distort() {
        std::uint32_t seed = 2468;
        for (auto& n : nodes_) {
            for (double* c : {&n.x, &n.y, &n.z}) {
                seed = seed * 1664525u + 1013904223u;
                *c += 0.06 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
            }
        }
    }

    // A smooth displacement field large enough to strain the points past
    // the yield stress here and there.
    void displace(double amplitude) {
        std::vector<double> u(static_cast<std::size_t>(equations::EQUATION_NUMBERS.VEC_LEN));
        for (std::size_t i = 0; i < u.size(); ++i) u[i] = amplitude * std::sin(0.37 * static_cast<double>(i));
        set_displacements(u);
    }

    Pass stiffness_pass(const char* threads, double amplitude) {
        const ThreadCount count(threads);
        displace(amplitude);
        auto& loop = equations::ELEM_LOOP;
        loop.current = 0;
        loop.HEADER_GROUP = 0;
        loop.STIFF_KEEP = 0;
        loop.ITER_COUNT = 2;
        driver::STEP_STATE.NONLINEAR = 1;
        driver::STEP_STATE.STRESS_PASS_KIND = 0;
        driver::STEP_RESET.strain_limit = 1.0;  // any plastic strain increment is taken
        const auto work = equations::WORK1();
        std::fill(work.begin(), work.end(), 0.0);
        Pass p;
        p.force.assign(static_cast<std::size_t>(equations::EQUATION_NUMBERS.VEC_LEN), 0.0);
        const std::size_t before = report().size();
        const auto counts = equations::stiffness_queue_counts();
        const auto ahead = elements::hybrid_hex_ahead_counts();
        try {
            equations::element_pass(1, driver::VECTORS.DIAG_ADDR, p.force);
        } catch (...) {
            ADD_FAILURE() << report().substr(before);
            throw;
        }
        const auto after = equations::stiffness_queue_counts();
        p.counts = {after.queued - counts.queued, after.formed_on_workers - counts.formed_on_workers};
        const auto ahead_after = elements::hybrid_hex_ahead_counts();
        p.ahead = {ahead_after.formed - ahead.formed, ahead_after.taken - ahead.taken,
                   ahead_after.refused - ahead.refused};
        const auto used = static_cast<std::size_t>(driver::VECTORS.DIAG_ADDR[static_cast<std::size_t>(equations::EQUATION_NUMBERS.NEQ)]);
        p.matrix.assign(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(std::min(used, work.size())));
        p.report = report().substr(before);
        return p;
    }

    std::int32_t element_count() const { return static_cast<std::int32_t>(elements_.size()); }
};

// Solids and tetrahedra whose points form their stiffness: elastic-plastic
// bricks with small displacements and both large-displacement forms, the
// hybrid brick under large displacements (its own matrix, then the points'
// initial-stress terms) and with small displacements (its whole matrix,
// queued only to be added behind the loop), 20-node bricks with 8 and 27
// points, 4- and 10-node tetrahedra. Each model has a few batches of the queue; the last three
// have more full batches than the workers are given at once, one of them
// exactly three batches.
TEST_F(StiffnessQueue, FourThreadsAssembleTheSameBitsAsOne) {
    struct Case {
        const char* name;
        int nodes;                          // 8 or 20 (bricks), 4 or 10 (tetrahedra)
        std::array<std::int32_t, 8> words;  // group words 2..9
        bool plastic;
        int nx, ny, nz;
    } cases[] = {
        {"8-node plastic bricks", 8, {0, 0, 0, 0, 1, 0, 0, 0}, true, 5, 5, 8},
        {"8-node plastic bricks, updated Lagrangian", 8, {0, 0, 0, 0, 1, 1, 0, 0}, true, 4, 5, 9},
        {"8-node plastic bricks, total Lagrangian", 8, {0, 0, 0, 0, 1, 2, 0, 0}, true, 4, 4, 11},
        {"8-node hybrid bricks, large displacements", 8, {0, 0, 0, 0, 0, 1, 0, 0}, false, 5, 5, 7},
        {"8-node bricks, full integration", 8, {0, 2, 0, 0, 0, 0, 0, 0}, false, 5, 4, 9},
        {"20-node plastic bricks", 20, {0, 0, 0, 0, 1, 0, 0, 0}, true, 3, 4, 12},
        {"20-node bricks, 27 points, large displacements", 20, {0, 1, 0, 0, 0, 1, 0, 0}, false, 3, 3, 15},
        {"10-node plastic tetrahedra", 10, {0, 0, 0, 0, 1, 0, 0, 0}, true, 2, 3, 5},
        {"4-node tetrahedra, updated Lagrangian", 4, {0, 0, 0, 0, 0, 1, 0, 0}, false, 3, 3, 4},
        {"8-node plastic bricks, three batches and a part", 8, {0, 0, 0, 0, 1, 0, 0, 0}, true, 6, 6, 12},
        {"8-node plastic bricks, three full batches", 8, {0, 0, 0, 0, 1, 0, 0, 0}, true, 4, 8, 12},
        {"8-node hybrid bricks, large displacements, three batches and a part", 8, {0, 0, 0, 0, 0, 1, 0, 0}, false,
         7, 7, 9},
        {"8-node hybrid bricks, small displacements (whole matrices), three batches and a part", 8,
         {0, 0, 0, 0, 0, 0, 0, 0}, false, 7, 7, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nodes_.clear();
        elements_.clear();
        const bool tetra = c.nodes == 4 || c.nodes == 10;
        set_group(1, c.words, tetra ? (c.nodes == 4 ? 98 : 92) : 45);
        soltest::Material steel;
        if (c.plastic) steel.yield = 250.0, steel.tangent = 20000.0;
        set_material(1, steel);
        if (tetra) tet_box(c.nx, c.ny, c.nz, c.nx, c.ny, c.nz, c.nodes);
        else brick(c.nx, c.ny, c.nz, c.nx, c.ny, c.nz, c.nodes);
        distort();
        build();
        stiffness_pass("1", 3e-3);  // prints the group's notes, once in a run
        const Pass one = stiffness_pass("1", 3e-3);
        const Pass four = stiffness_pass("4", 3e-3);
        ASSERT_GT(one.matrix.size(), 0u);
        EXPECT_TRUE(same_bits(one.matrix, four.matrix));
        EXPECT_TRUE(same_bits(one.force, four.force));
        EXPECT_EQ(one.report, four.report);
        // One thread forms every matrix where the loop meets it; four leave
        // every element's matrix to the workers. How many the workers have
        // formed when the loop needs them (it forms the rest itself) depends
        // on how busy the machine is: the bench measures that.
        EXPECT_EQ(one.counts.queued, 0);
        EXPECT_EQ(four.counts.queued, element_count());
        EXPECT_LE(four.counts.formed_on_workers, four.counts.queued);
        // The hybrid bricks take their own matrices formed ahead, turned
        // with their frames.
        const bool hybrid = !tetra && c.nodes == 8 && !c.plastic && c.words[1] == 0;
        EXPECT_EQ(four.ahead.taken, hybrid ? element_count() : 0);
        EXPECT_EQ(four.ahead.refused, 0);
        if (c.plastic) {
            // Some points are plastic: the matrices are not all elastic ones.
            const Pass elastic = stiffness_pass("4", 1e-6);
            EXPECT_FALSE(same_bits(one.matrix, elastic.matrix)) << "no point reached the yield stress";
        }
    }
}

// Passes over the same elements on unchanged coordinates: the first forms
// every point's Jacobian, the second keeps them, the later ones (on one and
// on four threads) take them, and all assemble the same bits. Under updated
// Lagrangian kinematics the coordinates are the current ones, the same here
// in every pass (the displacements do not change), so those points are
// taken too.
TEST_F(StiffnessQueue, PointsTakenFromEarlierPassesAssembleTheSameBits) {
    struct Case {
        const char* name;
        std::array<std::int32_t, 8> words;  // group words 2..9
        bool plastic;
    } cases[] = {
        {"8-node plastic bricks", {0, 0, 0, 0, 1, 0, 0, 0}, true},
        {"8-node plastic bricks, updated Lagrangian", {0, 0, 0, 0, 1, 1, 0, 0}, true},
        {"8-node bricks, full integration", {0, 2, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        common::reset_all_records();
        SetUp();
        nodes_.clear();
        elements_.clear();
        set_group(1, c.words);
        soltest::Material steel;
        if (c.plastic) steel.yield = 250.0, steel.tangent = 20000.0;
        set_material(1, steel);
        brick(4, 4, 6, 4, 4, 6, 8);
        distort();
        build();
        const std::int64_t points = 8 * static_cast<std::int64_t>(element_count());
        const Pass formed = stiffness_pass("1", 3e-3);
        const Pass keeps = stiffness_pass("1", 3e-3);
        const auto kept = elements::kept_point_counts();
        EXPECT_EQ(kept.kept, points);
        EXPECT_EQ(kept.taken, 0);
        const Pass one = stiffness_pass("1", 3e-3);
        const Pass four = stiffness_pass("4", 3e-3);
        EXPECT_EQ(elements::kept_point_counts().taken, 2 * points);
        for (const Pass* p : {&keeps, &one, &four}) {
            EXPECT_TRUE(same_bits(formed.matrix, p->matrix));
            EXPECT_TRUE(same_bits(formed.force, p->force));
        }
        EXPECT_EQ(keeps.report, one.report);
        EXPECT_EQ(keeps.report, four.report);
    }
}

// A pass that meets elements that assemble at once between queued ones:
// bars (a routine that does not queue) between two blocks of fully
// integrated plastic bricks. In the first block a group of 8-node hybrid
// bricks with small displacements, whose element forms its whole matrix (it
// is queued with that matrix, only to be added behind the loop), and in the
// second a material change. The queue is assembled before each bar, in the
// loop's order.
TEST_F(StiffnessQueue, ElementsAssembledAtOnceKeepTheLoopsOrder) {
    set_group(1, {0, 2, 0, 0, 1, 0, 0, 0});
    set_group(2, {0, 0, 0, 0, 0, 0, 0, 0});
    set_group(3, {});
    soltest::Material steel;
    steel.yield = 250.0, steel.tangent = 20000.0;
    set_material(1, steel);
    set_material(2, {70000.0, 0.33, 0.0, 0.0, 150.0, 7000.0});
    const std::vector<std::int32_t> first = brick(5, 5, 6, 5, 5, 6, 8);
    // Bars along the diagonals of the first block's elements: they add to
    // the same stored words as the bricks queued before them.
    const std::int32_t rc = add_real_constants({2.0f});
    const int bars = static_cast<int>(first.size());
    for (int k = 0; k < bars; ++k) {
        const auto& nodes = elements_[static_cast<std::size_t>(first[static_cast<std::size_t>(k)] - 1)].nodes;
        add_typed_element(2, {nodes[0], nodes[6]}, 3, 1, rc);
    }
    brick(5, 5, 6, 5, 5, 6, 8);
    for (std::size_t e = 100; e < 140; ++e) elements_[e].group = 2;
    for (std::size_t e = 180; e < 290; ++e) elements_[e].material = 2;
    distort();
    build();
    stiffness_pass("1", 3e-3);
    const Pass one = stiffness_pass("1", 3e-3);
    const Pass four = stiffness_pass("4", 3e-3);
    EXPECT_TRUE(same_bits(one.matrix, four.matrix));
    EXPECT_TRUE(same_bits(one.force, four.force));
    EXPECT_EQ(one.report, four.report);
    EXPECT_EQ(four.counts.queued, element_count() - bars);
    // The hybrid bricks took their matrices formed ahead on the workers.
    EXPECT_EQ(four.ahead.taken, 40);
}

// Whole nonlinear runs by make-model and NOLVA on one and on four threads,
// on the skyline solver (which solves alike on any thread count): the
// printed report, the log and every result file agree byte for byte; only
// the figures of elapsed time may differ (the timing lines of the report
// and the log, and the run's times in the master file).
class StiffnessQueueRun : public StiffnessQueue {
protected:
    // The text without the lines that carry elapsed time.
    static std::string without_times(const std::string& text) {
        std::istringstream in(text);
        std::string line, out;
        while (std::getline(in, line))
            if (line.find("Time for") == std::string::npos && line.find("T I M E") == std::string::npos &&
                line.find("Elapsed time") == std::string::npos)
                out += line + "\n";
        return out;
    }

    // The master file without the run's times (item 25: word 8 the run
    // time, word 17 the elapsed seconds), in the layout make-model writes it:
    // item k, word w at byte (k + 3) 384 + 4 w.
    static std::string without_run_times(std::string mas) {
        for (const int word : {8, 17}) {
            const std::size_t at = (25 + 3) * 384 + 4 * static_cast<std::size_t>(word);
            if (at + 4 <= mas.size()) mas.replace(at, 4, 4, '\0');
        }
        return mas;
    }

    // The description of a run of `steps` equal fixed increments on the
    // skyline solver, full Newton iterations.
    static std::string controls(int steps) {
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment " << 1.0 / steps << "\ncontrol iteration_limit 30\n"
          << "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
          << "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 1\n";
        return m.str();
    }

    // The nodes and elements of the fixture's mesh as description lines,
    // the nodes at x = 0 held, and a load along -z shared by the nodes at
    // x = L.
    std::string mesh(double L, double load) const {
        std::ostringstream m;
        m.precision(17);
        for (std::size_t n = 0; n < nodes_.size(); ++n)
            m << "node " << n + 1 << ' ' << nodes_[n].x << ' ' << nodes_[n].y << ' ' << nodes_[n].z << '\n';
        for (std::size_t e = 0; e < elements_.size(); ++e) {
            const auto& el = elements_[e];
            m << "element " << e + 1 << ' ' << el.group << ' ' << el.material << " 0";
            for (const auto n : el.nodes) m << ' ' << n;
            m << '\n';
        }
        m << "restrain-plane x 0.0 111\n";
        int tip = 0;
        for (const auto& n : nodes_) tip += std::abs(n.x - L) < 1e-9;
        for (std::size_t n = 0; n < nodes_.size(); ++n)
            if (std::abs(nodes_[n].x - L) < 1e-9) m << "force " << n + 1 << " 3 " << -load / tip << '\n';
        return m.str();
    }

    void run_on(const std::string& threads, const std::string& model) {
        const auto folder = dir() / "runs" / threads;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        {
            std::ofstream(folder / "run.model") << model;
        }
        auto o = testsupport::solver_run_options(folder);
        o.env["OMP_NUM_THREADS"] = threads;
        auto r = testsupport::run_program("make-model", {(folder / "run.model").string(), "run"}, o);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = testsupport::run_program("NOLVA", {"-batch", "run"}, o);
        ASSERT_EQ(r.exit_code, 1) << r.err;
    }

    // Runs the model on one and on four threads and compares what they
    // leave; the report of one thread must hold `expected`.
    void expect_alike(const std::string& model, const std::string& expected) {
        run_on("1", model);
        run_on("3", model);
        const auto one = dir() / "runs" / "1", three = dir() / "runs" / "3";
        const std::string report = testsupport::file_text(one / "run.OUT");
        EXPECT_NE(report.find(expected), std::string::npos) << report.substr(0, 6000);
        EXPECT_EQ(report.find("Error"), std::string::npos) << report.substr(0, 6000);
        int compared = 0;
        for (const auto& e : std::filesystem::directory_iterator(one)) {
            const auto name = e.path().filename();
            const auto ext = e.path().extension().string();
            const std::string a = testsupport::file_text(e.path()), b = testsupport::file_text(three / name);
            if (ext == ".OUT" || ext == ".LOG") EXPECT_EQ(without_times(a), without_times(b)) << name;
            else if (ext == ".MAS") EXPECT_EQ(without_run_times(a), without_run_times(b));
            else EXPECT_EQ(a, b) << name;
            ++compared;
        }
        EXPECT_GT(compared, 12);
    }
};

// A cantilever of elastic-plastic 8-node bricks yields at its root; a
// pressure on the tip faces of some elements adds its loads between queued
// elements.
TEST_F(StiffnessQueueRun, PlasticBricksWithFacePressures) {
    std::ostringstream m;
    m << controls(4) << "group 1 45 0 0 0 0 1 0 0 0\n"
      << "material 1 ex=200000.0 nuxy=0.3 slot26=250.0 slot27=20000.0\n"
      << "brick 1 1  1 1 0  0.0 0.0 0.0  20.0 4.0 4.0  20 4 4\nrestrain-plane x 0.0 111\n";
    for (int k = 0; k <= 4; ++k)
        for (int j = 0; j <= 4; ++j) m << "force " << 1 + 20 + 21 * (j + 5 * k) << " 3 -24.0\n";
    for (int e = 20; e <= 320; e += 40) m << "pressure " << e << " 4 30.0\n";
    expect_alike(m.str(), " Plastic ");
}

// Large displacements: hybrid bricks turning with their frames, and
// elastic-plastic bricks in the updated Lagrangian form.
TEST_F(StiffnessQueueRun, BricksUnderLargeDisplacements) {
    for (const char* group : {"group 1 45 0 0 0 0 0 1 0 0", "group 1 45 0 0 0 0 1 1 0 0"}) {
        SCOPED_TRACE(group);
        std::ostringstream m;
        m << controls(3) << group << "\nmaterial 1 ex=200000.0 nuxy=0.3 slot26=250.0 slot27=20000.0\n"
          << "brick 1 1  1 1 0  0.0 0.0 0.0  20.0 4.0 4.0  20 4 4\nrestrain-plane x 0.0 111\n";
        for (int k = 0; k <= 4; ++k)
            for (int j = 0; j <= 4; ++j) m << "force " << 1 + 20 + 21 * (j + 5 * k) << " 3 -20.0\n";
        expect_alike(m.str(), "Type of Nonlinearity = Geometric [U.L.]");
    }
}

// 20-node bricks and 10-node tetrahedra of an elastic-plastic cantilever.
TEST_F(StiffnessQueueRun, PlasticTwentyNodeBricksAndTetrahedra) {
    struct Case {
        const char* name;
        int nodes;
        double load;
    } cases[] = {{"20-node bricks", 20, 100.0}, {"10-node tetrahedra", 10, 40.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nodes_.clear();
        elements_.clear();
        if (c.nodes == 20) brick(16.0, 3.0, 3.0, 16, 3, 3, 20);
        else tet_box(12.0, 2.0, 2.0, 12, 2, 2, 10);
        std::ostringstream m;
        m << controls(3) << "group 1 " << (c.nodes == 20 ? 45 : 92) << " 0 0 0 0 1 0 0 0\n"
          << "material 1 ex=200000.0 nuxy=0.3 slot26=250.0 slot27=20000.0\n"
          << mesh(c.nodes == 20 ? 16.0 : 12.0, c.load);
        expect_alike(m.str(), " Plastic ");
    }
}

// Shell strips clamped at x = 0 under a tip load, of each shell kind:
// elastic-plastic under large displacements (quadrilaterals and triangles,
// thick and thin, six-node, two sub-triangle forms) and a composite strip
// under large displacements; more elements than one batch of the queue.
TEST_F(StiffnessQueueRun, NonlinearShellsOfEachKind) {
    struct Case {
        const char* name;
        const char* group;  // library and words 2..9
        int shape;          // 4 quadrilaterals, 3 triangles, 6 six-node triangles
        const char* expected;
    } cases[] = {
        {"four-node thick", "44 0 0 0 0 1 1 0 0", 4, "    TOP    PLASTIC"},
        {"four-node thick, four sub-triangles", "44 1 0 0 0 1 1 0 0", 4, "    TOP    PLASTIC"},
        {"four-node thin", "64 0 0 0 0 1 1 0 0", 4, "    TOP    PLASTIC"},
        {"three-node thin", "63 0 0 0 0 1 1 0 0", 3, "    TOP    PLASTIC"},
        {"six-node thick", "90 0 0 0 0 1 1 0 0", 6, "    TOP    PLASTIC"},
        {"four-node composite", "54 0 2 0 0 0 1 0 0", 4, "Type of Nonlinearity = Geometric"},
    };
    constexpr int nx = 40, ny = 4;
    constexpr double L = 10.0, B = 1.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool six = c.shape == 6;
        const int gx = six ? 2 * nx : nx, gy = six ? 2 * ny : ny, step = six ? 2 : 1;
        const auto node = [gx](int i, int j) { return j * (gx + 1) + i + 1; };
        std::ostringstream m;
        m << controls(3) << "group 1 " << c.group << "\n";
        if (std::string(c.group).starts_with("54"))
            m << "real 1 1 0.05 0 0.05 1 0.0 0.05 2 90.0\n"
              << "material 1 ex=200000.0 ey=200000.0 nuxy=0.3 g=76923.0 slot7=76923.0 slot8=76923.0\n"
              << "material 2 ex=100000.0 ey=100000.0 nuxy=0.3 g=38461.0 slot7=38461.0 slot8=38461.0\n";
        else
            m << "material 1 ex=200000.0 nuxy=0.3 slot26=200.0 slot27=2000.0\nfields .ITC 500\nreal 1 1 0.1\n";
        for (int j = 0; j <= gy; ++j)
            for (int i = 0; i <= gx; ++i)
                m << "node " << node(i, j) << ' ' << L * i / gx << ' ' << B * j / gy << " 0.0\n";
        int e = 1;
        for (int j = 0; j < gy; j += step)
            for (int i = 0; i < gx; i += step) {
                const int a = node(i, j), b = node(i + step, j), d = node(i + step, j + step), u = node(i, j + step);
                if (six) {
                    m << "element " << e++ << " 1 1 1 " << a << ' ' << b << ' ' << d << ' ' << node(i + 1, j) << ' '
                      << node(i + 2, j + 1) << ' ' << node(i + 1, j + 1) << '\n';
                    m << "element " << e++ << " 1 1 1 " << a << ' ' << d << ' ' << u << ' ' << node(i + 1, j + 1)
                      << ' ' << node(i + 1, j + 2) << ' ' << node(i, j + 1) << '\n';
                } else if (c.shape == 3) {
                    m << "element " << e++ << " 1 1 1 " << a << ' ' << b << ' ' << d << '\n';
                    m << "element " << e++ << " 1 1 1 " << a << ' ' << d << ' ' << u << '\n';
                } else {
                    m << "element " << e++ << " 1 1 1 " << a << ' ' << b << ' ' << d << ' ' << u << '\n';
                }
            }
        m << "restrain-plane x 0.0 111111\n";
        for (int j = 0; j <= gy; ++j) m << "force " << node(gx, j) << " 3 " << -0.045 / (gy + 1) << '\n';
        expect_alike(m.str(), c.expected);
    }
}

} // namespace
