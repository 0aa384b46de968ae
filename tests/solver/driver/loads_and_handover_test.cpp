// Body loads: the inertia-load table read and echoed with its switches, the
// rotation and base-acceleration fields against closed forms, and the
// bundled cantilever under its own weight against beam theory; concentrated
// dampers; the heat-run temperatures, the coordinate update and the
// hand-over files.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "driver_fixture.h"
#include "common/file_units.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/dampers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/control_report.h"
#include "solver/driver/handover_files.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/report_units.h"
#include "solver/driver/step_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "common/le_bytes.h"
#include "common/binary_files.h"
#include "tests/support/run_program.h"

using namespace solver::driver;

namespace {

class BodyLoads : public drivertest::DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "prob").string();
    }
    // Writes a one-node model whose inertia-load table holds the given words
    // (the writer's word W is field W + 1), then reads it.
    void read_table(const std::string& words, int gravity, int rotation) {
        write_model("node 1 0 0 0\nfields .ILC 40\nitem .ILC 1 " + words + "\n");
        modeldb::REGISTER_TABLES();
        open_report();
        auto& ac = modeldb::ANALYSIS_CONTROL;
        ac.gravity = gravity;
        ac.rotation_load = rotation;
        READ_ILC();
    }
    std::string report() const {
        close_report();
        return report_text();
    }
    // Nodes at the given positions, three free equations each, and a lumped
    // mass m on every equation.
    static void nodes(const std::vector<std::array<double, 3>>& at, float m) {
        auto& na = modeldb::NODE_ARRAYS;
        const auto n = static_cast<std::int32_t>(at.size());
        na.reset();
        na.NODE_COUNT = na.count = n;
        na.NODE_FLAGS.assign(at.size(), 1);
        for (const auto& p : at) {
            na.NODE_X.push_back(p[0]);
            na.NODE_Y.push_back(p[1]);
            na.NODE_Z.push_back(p[2]);
        }
        auto& ids = solver::equations::EQUATION_NUMBERS;
        ids.reset();
        ids.nodes = n;
        ids.ID_ARRAY.assign(6 * at.size(), 0);
        for (std::int32_t k = 1; k <= n; ++k)
            for (int d = 1; d <= 3; ++d) ids.ID_ARRAY[static_cast<std::size_t>(6 * (k - 1) + d - 1)] = 3 * (k - 1) + d;
        VECTORS.MASS_DIAG.assign(3 * at.size(), m);
        VECTORS.DISP_CUR.assign(3 * at.size(), 0.0);
        VECTORS.DISP_REF.assign(3 * at.size(), 0.0);
    }
};

} // namespace

TEST_F(BodyLoads, TableSwitchesAndEcho) {
    // Gravity on curve 2, echoed; a centre rotation on curve 3.
    read_table("9=2 14=1.5 15=0.0 16=-9.81 12=3 23=0.0 24=0.0 25=4.0 29=1.0 30=2.0 31=3.0", 1, 1);
    const auto& ld = LOAD_DATA;
    EXPECT_EQ(ld.gravity_curve, 2);
    EXPECT_EQ(INERTIA_LOADS.direction[2], -9.81f);
    EXPECT_EQ(ld.rotation_curve[2], 3);
    EXPECT_EQ(ld.time_curve_switch, 2);  // gravity + rotation, some curve above 1
    const std::string out = report();
    EXPECT_NE(out.find("\n     GRAVITY LOADING  for TIME CURVE    2:\n\n        ACELx=    1.50000    ACELy=    0.00000"
                       "    ACELz=   -9.81000\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("     ANGULAR VELOCITY about CG for TIME CURVE    3:"), std::string::npos) << out;
    EXPECT_NE(out.find("        CG Location:    x=    1.00000  y=    2.00000   z=    3.00000"), std::string::npos) << out;
}

TEST_F(BodyLoads, ZeroVectorsSwitchTheirLoadsOff) {
    // A zero gravity vector and zero rotation vectors switch both off, even
    // with curves given.
    read_table("9=1 10=1 11=1", 1, 1);
    EXPECT_EQ(modeldb::ANALYSIS_CONTROL.gravity, 0);
    EXPECT_EQ(modeldb::ANALYSIS_CONTROL.rotation_load, 0);
    EXPECT_EQ(report().find("GRAVITY"), std::string::npos);
    // Without the table no vector and no curve is set.
    std::filesystem::remove(dir() / "prob.ILC");
    modeldb::ANALYSIS_CONTROL.gravity = 1;
    READ_ILC();
    EXPECT_EQ(INERTIA_LOADS.direction, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(LOAD_DATA.gravity_curve, 0);
}

TEST_F(BodyLoads, RotationAndBaseAccelerationFields) {
    // Spin about z at 3 rad per time: a node at (2, 0, 0) gets the outward
    // load m w^2 r = 18 m along x; the parametric path multiplies by the mass.
    nodes({{2, 0, 0}, {0, 0, 5}}, 0.5f);
    auto& ld = LOAD_DATA;
    ld.rotation[0] = {0, 0, 3};
    ld.rotation_sum[0] = 3;
    ld.rotation_curve[0] = 1;
    CONTROL_STATE.LOAD_PARAM = 1;
    std::vector<float> field(6, 0.0f);
    ROT_INERTIA_LOADS(field, 1);
    EXPECT_NEAR(field[0], 18 * 0.5, 1e-5);
    EXPECT_NEAR(field[1], 0, 1e-6);
    for (std::size_t i = 3; i < 6; ++i) EXPECT_NEAR(field[i], 0, 1e-6) << "the node on the axis";
    // The load parameter scales the centrifugal part: lambda w^2.
    CONTROL_STATE.LOAD_PARAM = 2;
    std::fill(field.begin(), field.end(), 0.0f);
    ROT_INERTIA_LOADS(field, 1);
    EXPECT_NEAR(field[0], 2 * 18 * 0.5, 1e-5);
    // A base acceleration is subtracted at every translational equation.
    ld.base_value = {1, -2, 0.5};
    solver::equations::ELEM_LOOP.ITER_COUNT = 1;  // values of the step already set
    std::fill(field.begin(), field.end(), 0.0f);
    BASE_ACCEL_FIELD(field, 1);
    const float want[6] = {-1, 2, -0.5f, -1, 2, -0.5f};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(field[i], want[i]) << i;
}

// The bundled cantilever under its own weight, as a user runs it.
TEST_F(BodyLoads, CantileverUnderItsOwnWeight) {
    const auto o = testsupport::solver_run_options(dir());
    const auto model = std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "cantilever-gravity.model";
    const auto made = testsupport::run_program("make-model", {model.string(), "g"}, o);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const auto run = testsupport::run_program("NOLVA", {"-batch", "g"}, o);
    ASSERT_FALSE(run.timed_out);
    const std::string out = read_file("g.OUT");
    // Displacement and reaction rows: node, then six values.
    const auto rows = [&](const std::string& heading) {
        std::map<int, std::array<double, 6>> r;
        const auto at = out.find(heading);
        if (at == std::string::npos) return r;
        std::istringstream in(out.substr(at));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream l(line);
            int node = 0;
            std::array<double, 6> v{};
            if (!(l >> node)) {
                if (!r.empty() && line.find_first_not_of(' ') != std::string::npos) break;
                continue;
            }
            for (auto& x : v) l >> x;
            if (l.fail()) break;
            r[node] = v;
        }
        return r;
    };
    const auto disp = rows(" D i s p l a c e m e n t s");
    const auto reactions = rows("R e a c t i o n");
    ASSERT_EQ(disp.size(), 99u) << out;
    double tip = 0;
    for (int n = 11; n <= 99; n += 11) tip += disp.at(n)[2] / 9;
    const double beam = 9.81 * 1e4 / (8 * 200000.0 / 12) + 9.81 * 100 / (2 * (5.0 / 6) * 100000.0);
    EXPECT_NEAR(-tip, beam, 0.01 * beam) << out;
    double weight = 0;
    for (const auto& [n, v] : reactions) weight += v[2];
    EXPECT_NEAR(weight, 98.1, 1e-3 * 98.1) << out;
}

// Concentrated dampers: the table read and echoed (undefined nodes reported,
// dampers without coefficients passed over, equal nodes to the ground), and
// the damping block: the Rayleigh share of the stiffness plus c n n^T.
TEST_F(BodyLoads, DampersAreReadAndAssembled) {
    write_model("node 1 0 0 0\nnode 2 1 1 0\nfields .GDS 16\n"
                "item .GDS 1 8=1 9=2 10=3.0 11=4.0 12=0.0\n"    // node 1 to node 2, C = (3, 4, 0)
                "item .GDS 2 8=1 9=7 10=1.0\n"                   // node 7 does not exist
                "item .GDS 3 8=2 9=0\n"                          // no coefficients
                "item .GDS 4 8=2 9=2 12=6.0\n");                 // equal nodes: node 2 to the ground, along z
    modeldb::REGISTER_TABLES();
    open_report();
    nodes({{0, 0, 0}, {1, 1, 0}}, 1.0f);
    std::int32_t count = 0;
    READ_DAMPERS(count);
    EXPECT_EQ(count, 2);
    const std::string out = report();
    EXPECT_NE(out.find("     Concentrated Dampers:\n     Node_1    Node_2             Cx           Cy          Cz\n"
                       "         1         2         0.30000E+01  0.40000E+01  0.00000E+00\n"
                       "\n     Node 7 is not defined for Damper 2\n     Therefore this damper is ignored.\n"
                       "         2         0         0.00000E+00  0.00000E+00  0.60000E+01\n"),
              std::string::npos)
        << out;
    // One skyline block over the six equations, full columns.
    std::vector<std::int32_t> diag{1, 2, 4, 7, 11, 16, 22};
    auto& ec = solver::equations::EQUATION_CONTROL;
    ec.range_first1 = ec.range_first2 = 1;
    ec.range_last1 = ec.range_last2 = 6;
    std::vector<double> stiffness(21, 1.0), damping(21, 0.0);
    LOAD_STEP_CTL.RAYLEIGH_K = 0.1;
    LOAD_STEP_CTL.dampers = 2;
    ASM_DAMPERS(stiffness, damping, diag, 1, 6, 1, 6, 1);
    const auto C = [&](int row, int col) {
        return damping[static_cast<std::size_t>(diag[static_cast<std::size_t>(col - 1)] - 1 + col - row)] - 0.1;
    };
    // c = 5, n = (0.6, 0.8, 0): c n n^T between the nodes' translations.
    EXPECT_NEAR(C(1, 1), 1.8, 1e-12);
    EXPECT_NEAR(C(2, 2), 3.2, 1e-12);
    EXPECT_NEAR(C(1, 2), 2.4, 1e-12);
    EXPECT_NEAR(C(1, 4), -1.8, 1e-12);
    EXPECT_NEAR(C(2, 4), -2.4, 1e-12);
    EXPECT_NEAR(C(1, 5), -2.4, 1e-12);
    EXPECT_NEAR(C(4, 5), 2.4, 1e-12);
    EXPECT_NEAR(C(5, 5), 3.2, 1e-12);
    EXPECT_NEAR(C(3, 3), 0, 1e-12);
    EXPECT_NEAR(C(6, 6), 6.0, 1e-12);  // the grounded damper along z
    EXPECT_NEAR(C(3, 6), 0, 1e-12);
    // A damper count other than the one read ends the run.
    LOAD_STEP_CTL.dampers = 3;
    EXPECT_GE(drivertest::stop_reason([&] { ASM_DAMPERS(stiffness, damping, diag, 1, 6, 1, 6, 1); }), 0);
}

namespace {

// A heat-transfer result file: R = 16 bytes, steps at the given times, node
// blocks of the given temperatures (one record per node).
void write_hto(const std::filesystem::path& path, const std::vector<float>& times,
               const std::vector<std::vector<float>>& temperatures) {
    const std::size_t R = 16;
    const std::size_t nodes = temperatures.empty() ? 0 : temperatures[0].size();
    const std::size_t first_data = 3;  // record 1 header, record 2 the directory
    std::vector<std::uint8_t> bytes((first_data - 1 + times.size() * nodes) * R, 0);
    common::put_i32(bytes.data(), static_cast<std::int32_t>(R));
    common::put_i32(bytes.data() + 4, static_cast<std::int32_t>(times.size()));
    for (std::size_t k = 0; k < times.size(); ++k) {
        common::put_i32(bytes.data() + R + 8 * k, static_cast<std::int32_t>(first_data + k * nodes));
        common::put_f32(bytes.data() + R + 8 * k + 4, times[k]);
        for (std::size_t n = 0; n < nodes; ++n)
            common::put_f32(bytes.data() + (first_data - 1 + k * nodes + n) * R + 8, temperatures[k][n]);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST_F(BodyLoads, HeatRunTemperaturesBetweenStoredSteps) {
    nodes({{0, 0, 0}, {1, 0, 0}}, 1.0f);
    write_hto(dir() / "prob.HTO", {1.0f, 2.0f}, {{10, 20}, {30, 60}});
    modeldb::ANALYSIS_CONTROL.reference_value = 5;
    open_report();
    struct Case {
        float time;
        std::array<float, 2> want;  // relative to the reference temperature 5
    } cases[] = {
        {1.0f, {5, 15}},                      // a stored time: that step
        {1.5f, {15, 35}},                     // half way
        {2.0f, {25, 55}},
        {2.0f * (1 + 5e-6f), {25, 55}},       // within rounding past the last step
        {0.5f, {2.5f, 7.5f}},                 // before the first step: from the reference temperature
    };
    for (const auto& c : cases) {
        std::array<float, 2> T{};
        float t = c.time;
        HEAT_RUN_TEMP_STEP(t, 1, 2, T);
        EXPECT_NEAR(T[0], c.want[0], 1e-4) << c.time;
        EXPECT_NEAR(T[1], c.want[1], 1e-4) << c.time;
    }
    // Past the heat-transfer run: the run ends with its message.
    std::array<float, 2> T{};
    float late = 2.001f;
    EXPECT_GE(drivertest::stop_reason([&] { HEAT_RUN_TEMP_STEP(late, 7, 2, T); }), 0);
    EXPECT_NE(report().find("     Can not exceed total solution time obtained in CALDRO\n     ( Step no.=    7"),
              std::string::npos);
}

TEST_F(BodyLoads, CoordinateUpdateRoundsToFourBytes) {
    nodes({{1.0000000001, 2, 3}}, 1.0f);
    VECTORS.DISP_REF = {0.0, 0.5, 0.0};
    UPDATE_NODE_COORDS();
    const auto& na = modeldb::NODE_ARRAYS;
    EXPECT_EQ(na.NODE_X[0], 1.0);
    EXPECT_EQ(na.NODE_Y[0], 2.5);
    EXPECT_EQ(na.NODE_Z[0], 3.0);
}

TEST_F(BodyLoads, HandOverFilesHoldTheControlBlockAndVectors) {
    nodes({{0, 0, 0}, {1, 0, 0}}, 1.0f);
    auto& ac = modeldb::ANALYSIS_CONTROL;
    LOAD_COUNTS.VEC_LEN = 6;
    solver::equations::EQUATION_NUMBERS.NEQ = 5;  // equation 6 is a constrained one
    ac.STIFF_SAVE_OPT = 2;  // even: follow-on kind 1, a vector record of kind 2
    RESTART_FILE({}, {}, 0);
    EXPECT_EQ(RESTART_STATE.follow_on, 1);
    EXPECT_EQ(RESTART_STATE.vector_kind, 2);
    EXPECT_EQ(RESTART_STATE.block[1], 1);
    EXPECT_EQ(RESTART_STATE.block[19], 1);
    ac.STIFF_SAVE_OPT = 1;
    RESTART_FILE({}, {}, 0);
    EXPECT_EQ(RESTART_STATE.follow_on, 2);
    EXPECT_EQ(RESTART_STATE.vector_kind, 1);
    const std::vector<std::int32_t> diag{1, 2, 4, 7, 11, 16, 22};
    const std::vector<double> mass{1, 2, 3, 4, 5, 6};
    BLOCK_TABLE.words = {1, 1, 7};  // one skyline block
    RESTART_FILE(diag, mass, 1);
    common::SequentialFile msf(dir() / "prob.MSF", common::SequentialFile::Mode::read);
    std::vector<std::uint8_t> rec;
    std::vector<std::vector<std::uint8_t>> records;
    while (msf.read_record(rec)) records.push_back(rec);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1].size(), 4u * (4 + 2));           // node count, length, NWK, blocks, B + 1 table words
    EXPECT_EQ(records[2].size(), 4u * (2 + 20 + 3));
    EXPECT_EQ(records[3].size(), 4u * 7);                 // the diagonal addresses
    ASSERT_EQ(records[4].size(), 8u * 6);
    common::ByteReader r5(records[4]);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(r5.f64(), mass[static_cast<std::size_t>(k)]);
    EXPECT_EQ(r5.f64(), 0.0) << "a constrained DOF carries no mass";
    RESTART_FILE(diag, mass, 2);
    common::SequentialFile dia(dir() / "prob.DIA", common::SequentialFile::Mode::read);
    ASSERT_TRUE(dia.read_record(rec));
    ASSERT_EQ(rec.size(), 8u * 7);
    common::ByteReader rd(rec);
    EXPECT_EQ(rd.f64(), 0.0);
    EXPECT_EQ(rd.f64(), 1.0);
}

// The explicit scheme on the bundled oscillator, as a user runs it: the
// critical increment 2 / w and the response F/k (1 - cos w t) at several
// times; a step far beyond the critical increment diverges and ends the run.
TEST_F(BodyLoads, ExplicitOscillatorFollowsTheClosedForm) {
    const auto o = testsupport::solver_run_options(dir());
    const auto model = std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "explicit-oscillator.model";
    const std::string text = read_file(model);
    const auto run = [&](const std::string& end_time, const std::string& extra = "") {
        std::string variant = text;
        const std::string from = "control end_time 0.31";
        variant.replace(variant.find(from), from.size(), "control end_time " + end_time);
        write_file("osc.model", variant + extra);
        EXPECT_EQ(testsupport::run_program("make-model", {(dir() / "osc.model").string(), "osc"}, o).exit_code, 0);
        testsupport::run_program("NOLVA", {"-batch", "osc"}, o);
        return read_file("osc.OUT");
    };
    for (const double t : {0.05, 0.2, 0.31, 0.5}) {
        std::ostringstream end;
        end << t;
        const std::string out = run(end.str());
        const auto row = out.find("\n      2 ", out.rfind(" D i s p l a c e m e n t s"));
        ASSERT_NE(row, std::string::npos) << out;
        std::istringstream in(out.substr(row + 1, 40));
        int node = 0;
        double u = 0;
        in >> node >> u;
        const double exact = 0.1 * (1 - std::cos(10 * t));
        EXPECT_NEAR(u, exact, 2e-3 * 0.2) << t;
        EXPECT_NE(out.find("     Critical Time Increment . . . . . . . . . (Tn/pi)  = 0.20000E+00"), std::string::npos);
    }
    // Ten sub-steps of 0.5 (2.5 times the critical increment): the response
    // grows without bound and the run ends with its message.
    std::string unstable = text;
    const std::string increment = "control input_increment 0.01";
    unstable.replace(unstable.find(increment), increment.size(), "control input_increment 5.0");
    const std::string end_time = "control end_time 0.31";
    unstable.replace(unstable.find(end_time), end_time.size(), "control end_time 100.0");
    write_file("osc.model", unstable + "control step_words 0 0 0 1\n");
    ASSERT_EQ(testsupport::run_program("make-model", {(dir() / "osc.model").string(), "osc"}, o).exit_code, 0);
    const auto r = testsupport::run_program("NOLVA", {"-batch", "osc"}, o);
    EXPECT_FALSE(r.timed_out);
    const std::string out = read_file("osc.OUT");
    EXPECT_NE(out.find("     Warning: Time Inc. for Central Difference > Critical Time Inc"), std::string::npos) << out;
    EXPECT_NE(out.find("      Finite Difference technique may be diverging; Reduce time inc."), std::string::npos) << out;
}
