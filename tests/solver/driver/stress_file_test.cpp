// The stress result file and the stress pass: a model is set up by the main
// program (which creates ".STN"), then steps are stored through the output
// decision and the stress pass with a mock element routine that writes one
// record per element. The file is read back here by its own layout: header,
// tables A to D at their byte positions, and blocks walked record by record.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "common/le_bytes.h"
#include "dense_solver.h"
#include "driver_fixture.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/equation_calls.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/result_records.h"
#include "solver/driver/run_files.h"
#include "solver/driver/stress_file.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"

using namespace solver::driver;
using drivertest::stop_reason;

namespace {

constexpr std::int64_t T = 15000;

// ".STN" as the postprocessor reads it.
struct StnFile {
    std::vector<std::uint8_t> b;
    std::int64_t m = 1, N = 0;
    explicit StnFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
        if (b.size() >= 80) {
            m = header(18);
            N = header(2);
        }
    }
    std::int32_t header(int w) const { return common::get_i32(&b[static_cast<std::size_t>(4 * w)]); }
    std::int64_t entry(std::int64_t word) const {
        const auto at = static_cast<std::size_t>(4 * word);
        return m == 2 ? common::get_i64(&b[at]) : static_cast<std::int64_t>(common::get_le<std::uint32_t>(&b[at]));
    }
    std::int64_t A(std::int64_t s) const { return entry(20 + (s - 1) * m); }
    double B(std::int64_t s) const {
        const auto at = static_cast<std::size_t>(4 * (20 + T * m + (s - 1) * m));
        return m == 2 ? common::get_f64(&b[at]) : common::get_f32(&b[at]);
    }
    std::int64_t C(std::int64_t e) const { return entry(20 + 2 * T * m + (e - 1) * m); }
    std::int64_t D(std::int64_t e) const { return entry(20 + 2 * T * m + N * m + (e - 1) * m); }
    float word(std::int64_t position, std::int64_t w) const {  // word w (from 1) of the block at position
        return common::get_f32(&b[static_cast<std::size_t>(position + 4 * (w - 1))]);
    }
    // (element, length, first value) of each record of `words` words at position.
    std::vector<std::array<float, 3>> walk(std::int64_t position, std::int64_t words) const {
        std::vector<std::array<float, 3>> out;
        for (std::int64_t w = 1; w <= words;) {
            const float length = word(position, w + 1);
            out.push_back({word(position, w), length, word(position, w + 7)});
            w += static_cast<std::int64_t>(length);
        }
        return out;
    }
};

class StressFile : public drivertest::DriverFixture {
protected:
    // A 3 x 1 x 1 block of solids, three steps of 1.0. The pass runs its
    // steps on ground springs (which store no results), keeping the stress
    // file as the set-up left it when the first element pass begins; then the
    // file is made again as at set-up (keeping the set-up's selection of
    // elements) and the mock element takes the elements' place.
    void set_up_run(const std::string& extra = "") {
        write_model(
            "control end_time 3.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\ngroup 1 45\n"
            "material 1 ex=200000.0 nuxy=0.3\nbrick 1 1 1 1 0 0.0 0.0 0.0 3.0 1.0 1.0 3 1 1\n"
            "restrain-plane x 0.0 111\nforce 4 3 -10.0\n" +
            extra);
        setup_stn.clear();
        const auto springs = drivertest::ground_spring_routine(1000.0);
        for (std::int32_t code = 1; code <= 99; ++code)
            solver::equations::set_element_routine(code, [this, springs](auto diag, auto force) {
                if (setup_stn.empty()) setup_stn = stn_bytes();
                springs(diag, force);
            });
        ASSERT_EQ(stop_reason([] { MAIN_PROGRAM(); }), -1);
        ASSERT_FALSE(setup_stn.empty());
        auto& r = RESULT_FILE_STATE;
        const auto selected = r.selected;
        const std::int32_t flag = r.selection_flag;
        r.reset();
        r.selected = selected;
        r.selection_flag = flag;
        std::filesystem::remove(dir() / "prob.STN");
        OPEN_STN();
        const std::int32_t code = modeldb::MODEL_TABLES.type_code[0];
        solver::equations::set_element_routine(code, [this](auto, auto) { element_routine(); });
        open_report();
    }
    // The mock element: asks for its output kind and, for kinds 2 and 3,
    // writes a 16-word record whose first value is 1000 x step + element.
    void element_routine() {
        const std::int32_t e = solver::equations::ELEM_LOOP.current;
        std::int32_t kind = STEP_STATE.STRESS_PASS_KIND;
        const bool file_open = RESULT_FILE_STATE.unit > 0;
        if (kind == 2 || kind == 3) STN_OUTPUT_KIND(kind);
        visits.push_back({e, kind, file_open ? 1 : 0});
        if (kind == 2 || kind == 3) {
            const std::vector<double> none;
            RES_REC_TRUSS(1, 1, 0, 1000.0 * STEP_STATE.global_step + e, 0, none, 0, none, 1);
        }
        if (cut_at == e) STEP_RESET.reason = 6;
    }
    // One converged step s (time s) through the output decision and the pass.
    void step(std::int32_t s, bool printed = false) {
        STEP_STATE.global_step = s;
        STEP_STATE.RUN_STEP = s - modeldb::ANALYSIS_CONTROL.restart_step;
        STEP_STATE.step_time = static_cast<float>(s);
        visits.clear();
        STN_FIND_STEP();
        STRESS_OUT(printed);
    }
    StnFile stn() const { return StnFile(dir() / "prob.STN"); }
    std::vector<std::uint8_t> stn_bytes() const { return read_bytes("prob.STN"); }

    struct Visit {
        std::int32_t element, kind, file_open;
        bool operator==(const Visit&) const = default;
    };
    std::vector<Visit> visits;
    std::int32_t cut_at = 0;
    std::vector<std::uint8_t> setup_stn;  // ".STN" as the set-up of the pass left it
};

} // namespace

TEST_F(StressFile, SetUpCreatesHeaderAndEmptyTables) {
    struct Case {
        const char* name;
        std::string extra;
        std::int64_t m;
    } cases[] = {
        {"32-bit entries", "", 1},
        {"64-bit entries from the precision word", "control words_33_20_21 0 1\n", 2},
    };
    for (const auto& c : cases) {
        fresh_records();
        std::filesystem::remove(dir() / "prob.STN");
        set_up_run(c.extra);
        EXPECT_EQ(setup_stn, stn_bytes()) << c.name << ": made again as the set-up made it";
        const StnFile f = stn();
        const std::int64_t N = 3;
        EXPECT_EQ(static_cast<std::int64_t>(f.b.size()), 4 * (20 + 2 * T * c.m + 2 * N * c.m)) << c.name;
        const std::vector<std::int32_t> expected{20, 30000, 3, 3, 3, 5000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                                 static_cast<std::int32_t>(c.m), 0};
        for (int w = 0; w < 20; ++w) EXPECT_EQ(f.header(w), expected[static_cast<std::size_t>(w)]) << c.name << " word " << w;
        for (std::size_t k = 80; k < f.b.size(); ++k) ASSERT_EQ(f.b[k], 0) << c.name << " byte " << k;
    }
}

TEST_F(StressFile, LinearRunStoresOnlyTheStepAtTheEndTime) {
    set_up_run();
    const auto before = stn_bytes();
    step(1);
    step(2);
    EXPECT_TRUE(visits.empty()) << "a linear step without output has no element pass";
    EXPECT_EQ(stn_bytes(), before) << "no block and no table change before the end";
    step(3);
    EXPECT_EQ(visits, (std::vector<Visit>{{1, 2, 1}, {2, 2, 1}, {3, 2, 1}}));
    const StnFile f = stn();
    const std::int64_t first = 4 * (20 + 2 * T + 2 * 3);
    EXPECT_EQ(f.A(1), 0);
    EXPECT_EQ(f.A(2), 0);
    EXPECT_EQ(f.A(3), first);
    EXPECT_EQ(f.B(3), 3.0);
    EXPECT_EQ(f.walk(first, 48), (std::vector<std::array<float, 3>>{{1, 16, 3001}, {2, 16, 3002}, {3, 16, 3003}}));
    for (std::int64_t e = 1; e <= 3; ++e) {
        EXPECT_EQ(f.C(e), 1 + 16 * (e - 1));
        EXPECT_EQ(f.D(e), 0);
    }
    EXPECT_EQ(f.header(6), 1);   // one output step
    EXPECT_EQ(f.header(7), 48);  // words of the block
    EXPECT_EQ(f.header(9), 3);
    EXPECT_EQ(f.header(15), 48);
    EXPECT_EQ(f.header(14), 0);
    EXPECT_EQ(static_cast<std::int64_t>(f.b.size()), first + 4 * 48);
    EXPECT_EQ(RESULT_FILE_STATE.unit, 0) << "closed after the pass";

    // Asked again for the same step, the block starts at the same place.
    STN_FIND_STEP();
    EXPECT_EQ(RESULT_FILE_STATE.block_start, first);
    EXPECT_EQ(RESULT_FILE_STATE.words_in_block, 0);
}

TEST_F(StressFile, OutputNodesSelectElementsForTheStepsBetween) {
    set_up_run("control output_nodes 1 1\n");  // node 1 lies on element 1 only
    EXPECT_EQ(RESULT_FILE_STATE.selected, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(RESULT_FILE_STATE.selection_flag, 1);
    step(1);
    // Element 1 keeps kind 2; the others have nothing to store (linear run).
    EXPECT_EQ(visits, (std::vector<Visit>{{1, 2, 1}, {2, 0, 1}, {3, 0, 1}}));
    step(2);
    step(3);
    const StnFile f = stn();
    const std::int64_t first = 4 * (20 + 2 * T + 2 * 3);
    EXPECT_EQ(f.A(1), first);
    EXPECT_EQ(f.A(2), first + 4 * 16);
    EXPECT_EQ(f.A(3), first + 4 * 32);
    EXPECT_EQ(f.walk(f.A(2), 16), (std::vector<std::array<float, 3>>{{1, 16, 2001}}));
    EXPECT_EQ(f.walk(f.A(3), 48).size(), 3u);
    EXPECT_EQ(f.D(1), 1);
    EXPECT_EQ(f.D(2), 0);
    EXPECT_EQ(f.C(3), 33);
    EXPECT_EQ(f.header(6), 3);   // global step 3 of a run from step 0
    EXPECT_EQ(f.header(14), 16); // last selected-elements block
    EXPECT_EQ(f.header(15), 48); // last full-output block
}

TEST_F(StressFile, OutputKindOfAnElement) {
    set_up_run("control output_nodes 1 1\n");
    RESULT_FILE_STATE.position = 0;
    struct Case {
        const char* name;
        std::int32_t element, kind, nonlinear, result;
    } cases[] = {
        {"selected element keeps 2", 1, 2, 0, 2},
        {"selected element keeps 3", 1, 3, 1, 3},
        {"kind 4 stays", 2, 4, 0, 4},
        {"print and store becomes print only", 2, 3, 0, 1},
        {"store only, linear: nothing", 2, 2, 0, 0},
        {"store only, nonlinear: state update", 3, 2, 1, 4},
    };
    for (const auto& c : cases) {
        solver::equations::ELEM_LOOP.current = c.element;
        STEP_STATE.NONLINEAR = c.nonlinear;
        std::int32_t kind = c.kind;
        STN_OUTPUT_KIND(kind);
        EXPECT_EQ(kind, c.result) << c.name;
    }
    RESULT_FILE_STATE.position = 1;  // a full-output step keeps every kind
    solver::equations::ELEM_LOOP.current = 3;
    std::int32_t kind = 2;
    STN_OUTPUT_KIND(kind);
    EXPECT_EQ(kind, 2);
}

TEST_F(StressFile, RestartContinuesAfterTheRestartStepsBlock) {
    set_up_run("control output_nodes 1 1\n");
    step(1);
    step(2);
    step(3);
    const StnFile earlier = stn();
    const auto block2 = std::vector<std::uint8_t>(earlier.b.begin() + earlier.A(2), earlier.b.begin() + earlier.A(2) + 64);
    // A restart from step 2: the file is reopened, step 3 is stored anew,
    // now with every element.
    SETUP_STATE.restart = true;
    modeldb::ANALYSIS_CONTROL.restart_step = 2;
    RESULT_FILE_STATE.selected = {1, 2, 3};
    OPEN_STN();
    EXPECT_EQ(RESULT_FILE_STATE.m, 1);
    step(3);
    const StnFile f = stn();
    EXPECT_EQ(f.header(8), 1) << "run counter";
    EXPECT_EQ(f.A(1), earlier.A(1));
    EXPECT_EQ(f.A(2), earlier.A(2));
    EXPECT_EQ(f.A(3), earlier.A(2) + 64) << "right after the restart step's block";
    EXPECT_EQ(std::vector<std::uint8_t>(f.b.begin() + f.A(2), f.b.begin() + f.A(2) + 64), block2);
    EXPECT_EQ(f.walk(f.A(3), 48), (std::vector<std::array<float, 3>>{{1, 16, 3001}, {2, 16, 3002}, {3, 16, 3003}}));
    EXPECT_EQ(f.header(6), 3 + 1) << "steps of the earlier run plus this one";
}

TEST_F(StressFile, AnUnfinishedBlockLosesItsEntry) {
    set_up_run("control output_nodes 1 1\n");
    step(1);
    step(2);
    step(3);
    const std::int64_t stale = stn().A(3);
    ASSERT_GT(stale, 0);
    // The restart's step 3 stops in the middle of its stress pass (no
    // automatic stepping): its block is not recorded, and the final report's
    // update clears the entry the earlier run left.
    SETUP_STATE.restart = true;
    modeldb::ANALYSIS_CONTROL.restart_step = 2;
    OPEN_STN();
    cut_at = 1;
    step(3);
    EXPECT_EQ(visits.size(), 1u);
    EXPECT_EQ(stn().A(3), stale) << "the pass itself records nothing";
    STEP_STATE.converged = 0;
    ASSERT_TRUE(LOAD_COUNTS.lds_reached);
    FINAL_REPORT();
    EXPECT_EQ(stn().A(3), 0);
    EXPECT_EQ(stn().A(2), stn().A(1) + 64);

    // With automatic stepping the step is repeated: the block starts again
    // at the same place and is recorded when the pass completes.
    modeldb::ANALYSIS_CONTROL.automatic_stepping = 1;
    STEP_RESET.reason = 0;
    step(3);
    const std::int64_t start = RESULT_FILE_STATE.block_start;
    EXPECT_EQ(STEP_STATE.stress_pass_word, 0);
    EXPECT_EQ(STEP_STATE.STRESS_PASS_KIND, 0);
    cut_at = 0;
    STEP_RESET.reason = 0;
    step(3);
    EXPECT_EQ(RESULT_FILE_STATE.block_start, start);
    EXPECT_EQ(stn().A(3), start);
}

TEST_F(StressFile, StepsBeyondTheTablesAndPositionsBeyond32BitsAreRefused) {
    set_up_run("control output_nodes 1 1\n");
    step(1);
    const auto before = stn_bytes();
    step(15001);
    step(15002);
    EXPECT_EQ(RESULT_FILE_STATE.block_start, 0);
    EXPECT_EQ(stn_bytes(), before);
    close_report();
    const std::string text = report_text();
    const std::string message = "holds 15000 steps";
    ASSERT_NE(text.find(message), std::string::npos);
    EXPECT_EQ(text.find(message), text.rfind(message)) << "reported once";
    open_report();

    // 32-bit entries cannot name a block at 4 GiB or beyond.
    step(2);
    auto& r = RESULT_FILE_STATE;
    r.next_position = (std::int64_t{1} << 32) - 32;
    r.words_in_block = 16;
    step(3);
    EXPECT_EQ(r.block_start, 0);
    EXPECT_LT(std::filesystem::file_size(dir() / "prob.STN"), std::uintmax_t{1} << 20);
    EXPECT_EQ(stn().A(3), 0);
    close_report();
    EXPECT_NE(report_text().find("32-bit positions"), std::string::npos);
}

TEST_F(StressFile, FirstBlockOfAThousandElementModel) {
    set_up_run();
    modeldb::MODEL_COUNTS.highest_element = 1000;
    OPEN_STN();
    STEP_STATE.global_step = 3;
    STEP_STATE.step_time = 3;
    STN_FIND_STEP();
    EXPECT_EQ(RESULT_FILE_STATE.block_start, 128080);
}

TEST_F(StressFile, PrintedStepOfTheCentralDifferenceScheme) {
    set_up_run();
    STEP_STATE.INTEGRATION_SCHEME = 3;
    step(3, true);
    // Print and store: kind 3 for every element.
    EXPECT_EQ(visits, (std::vector<Visit>{{1, 3, 1}, {2, 3, 1}, {3, 3, 1}}));
    close_report();
    EXPECT_NE(report_text().find("\n\n S T R E S S E S   f o r   S t e p     3          (Time = 0.3000E+01)\n"),
              std::string::npos)
        << report_text();
}

TEST_F(StressFile, ARestartIgnoresBlockPositionsOutsideTheFile) {
    set_up_run("control output_nodes 1 1\n");
    step(1);
    step(2);
    const StnFile earlier = stn();
    // Damage table A: step 2 "starts" inside the header.
    {
        std::fstream io(dir() / "prob.STN", std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(4 * (20 + 1));
        const std::int32_t twelve = 12;
        io.write(reinterpret_cast<const char*>(&twelve), 4);
    }
    SETUP_STATE.restart = true;
    modeldb::ANALYSIS_CONTROL.restart_step = 2;
    OPEN_STN();
    step(3);
    const StnFile f = stn();
    EXPECT_EQ(f.header(0), 20);
    EXPECT_EQ(f.header(1), 30000);
    // Step 1's block is the last usable one; with no usable entry after it,
    // its extent runs to the end of the file, and the new block follows.
    EXPECT_EQ(f.A(3), earlier.A(2) + 64);
    EXPECT_EQ(f.walk(f.A(1), 16), (std::vector<std::array<float, 3>>{{1, 16, 1001}}));
}

// A linear run of real solids in two printed steps (output interval 1):
// each step's stress pass prints the group's heading and its table again, and
// the step at the end time stores every element in ".STN".
TEST_F(StressFile, EveryPrintedStepPrintsItsGroupHeading) {
    write_model(
        "control end_time 2.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\ncontrol restart_words 1\n"
        "group 1 45\nmaterial 1 ex=200000.0 nuxy=0.3\nbrick 1 1 1 1 0 0.0 0.0 0.0 2.0 1.0 1.0 2 1 1\n"
        "restrain-plane x 0.0 111\nforce 3 3 -10.0\n");
    // The equation layer and the element routines of the model themselves.
    EQUATION_CALLS.reset();
    solver::equations::clear_element_routines();
    ASSERT_EQ(stop_reason([] { MAIN_PROGRAM(); }), -1) << report_text();
    const std::string text = report_text();
    for (const char* heading : {" Stress Calculation for Element Group No.     1 , Step No.     1\n",
                                " Stress Calculation for Element Group No.     1 , Step No.     2\n"}) {
        const auto at = text.find(heading);
        ASSERT_NE(at, std::string::npos) << heading << text;
        EXPECT_EQ(text.find(heading, at + 1), std::string::npos) << "once: " << heading;
        EXPECT_NE(text.find("      2  (GC)", at), std::string::npos) << "the table follows: " << heading;
    }
    const StnFile f = stn();
    EXPECT_EQ(f.A(1), 0);
    EXPECT_EQ(f.A(2), 4 * (20 + 2 * T + 2 * 2));
    EXPECT_EQ(f.walk(f.A(2), 2 * 117).size(), 2u);
}
