// The input set-up: the restart decision, the checks of the model with their
// texts, the element and group passes (options, block sizes, the equation
// profile) and the gap records.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

#include "common/available_space.h"
#include "common/le_bytes.h"
#include "driver_fixture.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/main_program.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/shell/catalogue.h"
#include "tools/modelwriter/load_files.h"
#include "tools/modelwriter/model_text.h"

using namespace solver::driver;
using drivertest::stop_reason;

namespace {

class InputSetup : public drivertest::DriverFixture {
protected:
    // A fresh run of the main program on the model; the stop reason (-1: the
    // pass ended normally).
    int run(const std::string& model) {
        fresh_records();
        for (const char* f : {"prob.OUT", "prob.GAP", "prob.ELM"}) std::filesystem::remove(dir() / f);
        boxes.clear();
        write_model(model);
        return stop_reason([] { MAIN_PROGRAM(); });
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

const char* const BLOCK =
    "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
    "material 1 ex=200000.0 nuxy=0.3\n";

} // namespace

TEST_F(InputSetup, RestartDecision) {
    struct Case {
        const char* name;
        std::int32_t mode, step;
        float time, end;
        int solution_mode;
        std::int32_t mode_after, step_after;
        bool stops;
    } cases[] = {
        {"no restart step: a new run", 1, 0, 0.5f, 1.0f, 0, 0, 0, false},
        {"mid-way: a restart", 1, 20, 0.5f, 1.0f, 0, 1, 20, false},
        {"beyond the end time: a new run", 1, 20, 1.5f, 1.0f, 0, 0, 0, false},
        {"no converged time: a new run", 1, 20, 0.0f, 1.0f, 0, 0, 0, false},
        // A restart whose start time is 0: the solution control clears the step.
        {"no converged time under arc length: a restart", 1, 20, 0.0f, 1.0f, 2, 1, 0, false},
        {"at the end time: complete", 1, 20, 1.0f, 1.0f, 0, 1, 20, true},
        {"mode 0 clears the restart step", 0, 20, 0.5f, 1.0f, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        std::ostringstream m;
        m << BLOCK << "group 1 45\nbrick 1 1 1 1 0 0 0 0 2 1 1 2 1 1\nrestrain-plane x 0 111\n"
          << "control restart_mode " << c.mode << "\ncontrol restart_step " << c.step << "\ncontrol last_converged_time f:"
          << c.time << "\ncontrol end_time f:" << c.end << "\ncontrol SOLUTION_CONTROL_MODE " << c.solution_mode
          << "\ncontrol quiet_end 1\n";
        const int reason = run(m.str());
        // A restart needs the state an earlier run left in the load-vector
        // store; these models have none, so a restart ends at its read.
        const bool restarts = c.mode_after == 1 && !c.stops;
        EXPECT_EQ(reason, c.stops || restarts ? 0 : -1) << c.name;
        if (restarts) {
            EXPECT_TRUE(has(report_text(), "prob.LDS: record ")) << c.name << "\n" << report_text();
        }
        EXPECT_EQ(modeldb::ANALYSIS_CONTROL.restart_mode, c.mode_after) << c.name;
        EXPECT_EQ(modeldb::ANALYSIS_CONTROL.restart_step, c.step_after) << c.name;
        if (c.stops) {
            ASSERT_FALSE(boxes.empty()) << c.name;
            EXPECT_TRUE(has(boxes[0].text, "already reached its end time")) << boxes[0].text;
        } else {
            EXPECT_EQ(has(report_text(), "R E S T A R T"), c.mode_after == 1) << c.name << "\n" << report_text();
        }
    }
}

// Bad models end with their text on the report and in a box; nothing crashes.
TEST_F(InputSetup, BadModelsEndWithTheirMessage) {
    const std::string mesh = "group 1 45\nbrick 1 1 1 1 0 0 0 0 2 1 1 2 1 1\n";
    struct Case {
        const char* name;
        std::string model;
        std::vector<std::string> lines;  // report lines, in order
    } cases[] = {
        {"only unsupported groups", std::string(BLOCK) + "group 1 6\nnode 1 0 0 0\nnode 2 1 0 0\nelement 1 1 1 0 1 2\nrestraint 1 111\n",
         {"Warning:  ", "Element type is not supproted:  element group no.=    1",
          "Thus, elements associated with this group are ignored.", "ERROR: Total number of elements can not be zero"}},
        {"not restrained", std::string(BLOCK) + mesh, {"Error: This model is not sufficiently restrained         "}},
        {"missing node", std::string(BLOCK) + mesh + "restrain-plane x 0 111\nelement 3 1 1 0 1 2 3 4 5 6 7 99\n",
         {" Node      99 is not defined for element       3", " Program aborted due to some missing nodes"}},
        {"buckling without large displacements",
         std::string(BLOCK) + mesh + "restrain-plane x 0 111\ncontrol STIFF_SAVE_OPT 2\n",
         {" Error: At least one element group must include large disp., ",
          "        to allow for a future nonlinear buckling analysis."}},
        {"temperatures without patterns", std::string(BLOCK) + mesh + "restrain-plane x 0 111\ncontrol temperature_load 1\n",
         {"Error!  Temperatures are not defined "}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.model), 0) << c.name;
        const std::string out = report_text();
        std::size_t at = 0;
        for (const auto& line : c.lines) {
            const auto found = out.find(line + "\n", at);
            EXPECT_NE(found, std::string::npos) << c.name << ": " << line << "\n" << out;
            if (found != std::string::npos) at = found + line.size();
        }
        EXPECT_FALSE(boxes.empty()) << c.name;
        EXPECT_EQ(mas_word(19, 13), 2) << c.name;
    }
}

// Counts read from the model preparation's files are checked before they
// size or index anything; the message names the file, the item and value.
TEST_F(InputSetup, DamagedLoadCountsAndEquationNumbersAreRefused) {
    const std::string model = std::string(BLOCK) + "group 1 45\nbrick 1 1 1 1 0 0 0 0 2 1 1 2 1 1\nrestrain-plane x 0 111\n";
    // A vector length beyond six DOFs per node.
    write_model(model);
    {
        std::vector<std::uint8_t> ldt = read_bytes("prob.LDT");
        common::put_i32(&ldt[8], 1000);  // record 1, word 2
        write_file("prob.LDT", ldt);
    }
    EXPECT_EQ(stop_reason([] { MAIN_PROGRAM(); }), 0);
    EXPECT_TRUE(has(report_text(), "the vector length 1000 lies outside 24..72")) << report_text();
    // An equation number beyond the vector length.
    EXPECT_EQ(run(model), -1);
    std::vector<std::uint8_t> ida = read_bytes("prob.IDA");
    common::put_i32(&ida[24 * 4 + 4], 37);  // node 5, DOF 2
    write_file("prob.IDA", ida);
    std::filesystem::remove(dir() / "prob.OUT");
    fresh_records();
    EXPECT_EQ(stop_reason([] { MAIN_PROGRAM(); }), 0);
    EXPECT_TRUE(has(report_text(), "prob.IDA: node 5, DOF 2: equation number 37 lies outside 0..36")) << report_text();
    // A truncated record.
    write_file("prob.LDT", std::string("\x04\x00\x00\x00\x01\x00\x00\x00\x04\x00\x00\x00", 12));
    std::filesystem::remove(dir() / "prob.OUT");
    fresh_records();
    EXPECT_EQ(stop_reason([] { MAIN_PROGRAM(); }), 0);
    EXPECT_TRUE(has(report_text(), "record 1 holds 4 bytes")) << report_text();
}

// The load-pattern count of ".LDT" numbers the records of the load-vector
// store (the last is L + 17): a count that would run past the largest record
// number, or that the store does not hold, is refused; so are a store and
// an equation-number file cut short.
TEST_F(InputSetup, LoadPatternCountsAndCutStoresAreRefused) {
    const std::string model = std::string(BLOCK) + "group 1 45\nbrick 1 1 1 1 0 0 0 0 2 1 1 2 1 1\nrestrain-plane x 0 111\n";
    struct Case {
        std::string name;
        std::string file;
        std::int64_t cut;        // bytes cut from the end (0: none)
        std::int32_t count_a;    // record 1 word 3 of ".LDT" (-1: as made)
        std::string message;
    } cases[] = {
        {"count beyond the record numbers", "prob.LDT", 0, 2147483647, "count A 2147483647 (the load patterns) lies outside 0..2147483630"},
        {"patterns the store does not hold", "prob.LDT", 0, 5, "holding its 5 load patterns"},
        {"store cut short", "prob.LDS", 3, -1, "the file was cut short or bytes were inserted or removed"},
        {"equation numbers cut short", "prob.IDA", 4, -1, "prob.IDA: the equation numbers of 12 nodes take 288 bytes, and the file holds 284: it was cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir() / "prob.OUT");
        write_model(model);
        fresh_records();
        if (c.count_a >= 0) {
            std::vector<std::uint8_t> ldt = read_bytes("prob.LDT");
            common::put_i32(&ldt[12], c.count_a);  // record 1, word 3
            write_file("prob.LDT", ldt);
        }
        if (c.cut > 0)
            std::filesystem::resize_file(dir() / c.file, std::filesystem::file_size(dir() / c.file) - c.cut);
        EXPECT_EQ(stop_reason([] { MAIN_PROGRAM(); }), 0);
        EXPECT_TRUE(has(report_text(), c.message)) << report_text();
        EXPECT_FALSE(has(report_text(), "S O L U T I O N   T I M E S"));
    }
}

// The element pass keeps the incompatible-mode option of 4-node plane and
// 8-node solid groups and switches higher-order groups to full integration.
TEST_F(InputSetup, IntegrationOptionsOfPlaneAndSolidGroups) {
    std::ostringstream m;
    m << BLOCK << "control SOLVER_OPTION 1\n"
      << "group 1 42 0 1\ngroup 2 42 0 1\ngroup 3 45 0 1\n"
      << "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nnode 5 0.5 0 0\nnode 6 1 0.5 0\nnode 7 0.5 1 0\nnode 8 0 0.5 0\n"
      << "element 1 1 1 0 1 2 3 4\n"
      << "element 2 2 1 0 1 2 3 4 5 6 7 8\n"
      << "brick 101 3 3 1 0 0 0 2 1 1 1 1 1 1\n"
      << "restraint 1 111\nrestraint 2 111\nrestraint 101 111\nrestraint 102 111\n";
    EXPECT_EQ(run(m.str()), -1) << report_text();
    EXPECT_EQ(modeldb::GROUP_TABLE.word(1, 3), 1);  // 4-node plane: incompatible modes
    EXPECT_EQ(modeldb::GROUP_TABLE.word(2, 3), 2);  // 8-node plane: full integration
    EXPECT_EQ(modeldb::GROUP_TABLE.word(3, 3), 1);  // 8-node solid: incompatible modes
    EXPECT_TRUE(SETUP_STATE.incompatible_plane);
    EXPECT_TRUE(SETUP_STATE.incompatible_solid);
    EXPECT_TRUE(has(report_text(), "Note:  QM6/HYB options do not apply to higher order elements; \n"
                                   "Full integration option is used for element group    2\n"))
        << report_text();
    EXPECT_TRUE(std::filesystem::exists(dir() / "prob.STR"));  // made for the 4-node plane group
}

// The options that the continuum elements define themselves stay as the
// groups give them: the default (0) of 4- and 8-node quadrilaterals and of
// 8-node solids, full integration (2) of 8-node quadrilaterals and solids,
// the 16-point rule (2) of tetrahedra; no note is printed. Only a value that
// no element offers (below 0) becomes 1.
TEST_F(InputSetup, IntegrationOptionsThatTheElementsOfferAreKept) {
    std::ostringstream m;
    m << BLOCK << "group 1 42 0 0\ngroup 2 42 0 0\ngroup 3 42 0 2\ngroup 4 45 0 2\ngroup 5 45 0 0\ngroup 6 98 0 2\n"
      << "group 7 42 0 -1\n"
      << "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\nnode 5 0.5 0 0\nnode 6 1 0.5 0\nnode 7 0.5 1 0\nnode 8 0 0.5 0\n"
      << "node 9 0 0 1\n"
      << "element 1 1 1 0 1 2 3 4\nelement 2 2 1 0 1 2 3 4 5 6 7 8\nelement 3 3 1 0 1 2 3 4 5 6 7 8\n"
      << "brick 101 4 4 1 0 0 0 2 1 1 1 1 1 1\nbrick 201 5 5 1 0 0 0 4 1 1 1 1 1 1\n"
      << "element 6 6 1 0 1 2 4 9\nelement 7 7 1 0 1 2 3 4\n"
      << "restraint 1 111\nrestraint 2 111\nrestraint 4 111\nrestraint 101 111\nrestraint 102 111\n"
      << "restraint 201 111\nrestraint 202 111\n";
    EXPECT_EQ(run(m.str()), -1) << report_text();
    const std::pair<int, std::int32_t> kept[] = {{1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 0}, {6, 2}, {7, 1}};
    for (const auto& [group, option] : kept) EXPECT_EQ(modeldb::GROUP_TABLE.word(group, 3), option) << "group " << group;
    EXPECT_FALSE(has(report_text(), "QM6/HYB")) << report_text();
}

TEST_F(InputSetup, ElementBlocksStayWithinTheirBounds) {
    struct Case {
        int nx;
        std::int32_t elements, words, nodes;
    } cases[] = {
        {2, 200, 200 * 63, 200 * 21},  // raised to 200 elements
        {5001, 5000, 30000, 30000},    // cut to 5000 elements and 30000 words and nodes
    };
    for (const auto& c : cases) {
        std::ostringstream m;
        m << BLOCK << "group 1 45\nbrick 1 1 1 1 0 0 0 0 " << c.nx << " 1 1 " << c.nx << " 1 1\nrestrain-plane x 0 111\n";
        EXPECT_EQ(run(m.str()), -1) << c.nx << report_text();
        const auto& loop = solver::equations::ELEM_LOOP;
        EXPECT_EQ(loop.elements_per_block, c.elements) << c.nx;
        EXPECT_EQ(loop.words_per_block, c.words) << c.nx;
        EXPECT_EQ(loop.nodes_per_block, c.nodes) << c.nx;
    }
}

// The skyline profile of the group pass against column heights worked out
// here from the equation numbers and the element node lists.
TEST_F(InputSetup, SkylineProfileOfTheElements) {
    const std::string model = std::string(BLOCK) +
                              "group 1 45\nbrick 1 1 1 1 0 0 0 0 3 2 1 3 2 1\nrestrain-plane x 0 111\n";
    EXPECT_EQ(run(model), -1);
    std::istringstream in(model);
    const auto text = modelwriter::parse_model_text(in, "model");
    const auto loads = modelwriter::make_load_files(text.db, text.forces);
    std::vector<std::int64_t> height(static_cast<std::size_t>(loads.neq), 0);
    for (const std::int32_t e : text.db.items(".ELE")) {
        std::vector<std::int32_t> eqs;
        for (int k = 0; k < 8; ++k) {
            const std::int32_t node = text.db.word_int(".ELE", e, 5 + k);
            for (int d = 0; d < 3; ++d) {
                const std::int32_t q = loads.id_array[static_cast<std::size_t>(6 * (node - 1) + d)];
                if (q >= 1 && q <= loads.neq) eqs.push_back(q);
            }
        }
        const std::int32_t low = *std::min_element(eqs.begin(), eqs.end());
        for (const std::int32_t q : eqs) height[static_cast<std::size_t>(q) - 1] = std::max<std::int64_t>(height[static_cast<std::size_t>(q) - 1], q - low);
    }
    height[0] = 0;
    std::int64_t nwk = 0, mk = 0;
    for (const auto h : height) {
        nwk += h + 1;
        mk = std::max(mk, h + 1);
    }
    EXPECT_EQ(RUN_SIZES.NWK, nwk);
    EXPECT_EQ(RUN_SIZES.MK, mk);
    EXPECT_EQ(VECTORS.DIAG_ADDR[static_cast<std::size_t>(loads.neq)], 1 + nwk);
}

// Gap groups: the set-up writes one ".GAP" record per group and hands it to
// the gap code, which takes the definitions over and deletes the file. A
// node-to-node gap keeps its unit direction (second node minus first) and,
// with the opening flag, the node distance as its initial opening.
TEST_F(InputSetup, GapDefinitionsOfAGapGroup) {
    std::ostringstream m;
    m << BLOCK << "group 1 45\nbrick 1 1 1 1 0 0 0 0 2 1 1 2 1 1\nrestrain-plane x 0 111\n"
      << "group 2 37 0 0 0 0 1 0 4\n"  // .EGR words 2-8: no friction, direction option 0, node-to-node, opening flag
      << "node 20 3 0 0\nnode 21 3 0 2\n"
      << "element 10 2 1 2 20 21\nelement 11 2 1 3 21 20\n";
    // No load: both gaps stay open and the step ends normally.
    EXPECT_EQ(run(m.str()), -1) << report_text();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(dir() / "prob.GAP"));
    EXPECT_EQ(STEP_STATE.gap_count, 2);
    const auto& a = solver::contact::GAP_ARRAYS;
    ASSERT_EQ(a.N, 2);
    const std::int32_t labels[2] = {10, 11}, contact[2] = {20, 21}, rc[2] = {2, 3};
    const double up[6] = {0, 0, 1, 0, 0, 0}, down[6] = {0, 0, -1, 0, 0, 0};
    for (std::int32_t k = 1; k <= 2; ++k) {
        EXPECT_EQ(a.label(k), labels[k - 1]);
        EXPECT_EQ(a.contact_node(k), contact[k - 1]);
        EXPECT_EQ(a.rc_set(k), rc[k - 1]);
        EXPECT_EQ(a.def_ints(18 * (k - 1) + 2), contact[2 - k]);  // the target node
        EXPECT_EQ(a.opening0(k), -2.0f);
        for (int c = 1; c <= 6; ++c) EXPECT_EQ(solver::contact::gap_dir(k, c), (k == 1 ? up : down)[c - 1]) << k << c;
    }
}

TEST_F(InputSetup, AtMost20000GapsInAllGroups) {
    // The flexibility matrix of 20000 gaps takes some gigabytes beside the
    // model; the set-up checks the disk for them, so the test answers it.
    common::set_available_disk_override(std::uint64_t{64} << 30);
    for (const int gaps : {20000, 20001}) {
        std::ostringstream m;
        m << BLOCK << "group 1 45\nbrick 1 1 1 1 0 0 0 0 2 1 1 2 1 1\nrestrain-plane x 0 111\n"
          << "group 2 37\nnode 20 3 0 0\nnode 21 3 0 2\n";
        for (int k = 0; k < gaps; ++k) m << "element " << 100 + k << " 2 1 0 20 21\n";
        // The set-up passes 20000 gaps (open, unloaded: the step ends
        // normally) and refuses one more.
        EXPECT_EQ(run(m.str()), gaps == 20000 ? -1 : 0) << gaps;
        EXPECT_EQ(boxes.empty(), gaps == 20000) << gaps << (boxes.empty() ? std::string() : ": " + boxes[0].text);
        EXPECT_EQ(has(report_text(), "Error: Total number of gaps can not exceed :  20000\n"), gaps > 20000)
            << report_text().substr(0, 2000);
    }
    // Without the room on the disk the set-up refuses the run before it
    // starts writing the matrix.
    common::set_available_disk_override(std::uint64_t{1} << 20);
    std::ostringstream m;
    m << BLOCK << "group 1 45\nbrick 1 1 1 1 0 0 0 0 2 1 1 2 1 1\nrestrain-plane x 0 111\n"
      << "group 2 37\nnode 20 3 0 0\nnode 21 3 0 2\n";
    for (int k = 0; k < 20000; ++k) m << "element " << 100 + k << " 2 1 0 20 21\n";
    EXPECT_EQ(run(m.str()), 0);
    EXPECT_TRUE(has(report_text(), "The gap flexibility matrix needs ")) << report_text().substr(0, 2000);
    common::set_available_disk_override(std::nullopt);
}

TEST(GaussTables, SinglePrecisionPointsAndWeightsWidened) {
    GAUSS_TABLES();
    EXPECT_EQ(GAUSS.weights[0][0], 2.0);
    EXPECT_EQ(GAUSS.points[1][1], 0.5773502588272095);
    EXPECT_EQ(GAUSS.points[2][2], 0.7745966911315918);
    EXPECT_EQ(GAUSS.weights[2][0], 0.5555555820465088);
    EXPECT_EQ(GAUSS.weights[2][1], 0.8888888955116272);
    EXPECT_EQ(GAUSS.points[3][3], 0.8611363172531128);
    EXPECT_EQ(GAUSS.points[3][2], 0.3399810492992401);
    EXPECT_EQ(GAUSS.weights[3][0], 0.3478548526763916);
    EXPECT_EQ(GAUSS.weights[3][1], 0.6521451473236084);
    // Each rule's weights sum to 2, the length of the interval.
    for (int r = 0; r < 4; ++r) {
        double sum = 0;
        for (double w : GAUSS.weights[static_cast<std::size_t>(r)]) sum += w;
        EXPECT_NEAR(sum, 2.0, 1e-6) << r + 1;
    }
    EXPECT_EQ(GAUSS.xi[8], 0.3333333333334);
    EXPECT_EQ(GAUSS.eta[19], -0.3333333333334);
    GAUSS.reset();
}
