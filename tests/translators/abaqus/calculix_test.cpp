// Models run by the solver and, exported to an ABAQUS deck, by CalculiX
// (Debian's calculix-ccx) as an independent solver: the deck, flattened from
// its part and assembly (which CalculiX does not read), must run, carry the
// model's supports and loads, and give the solver's displacements where its
// elements have the solver's formulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "tests/support/calculix.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;
using Vec = std::array<double, 3>;

struct Nodal {
    std::map<int, Vec> u;         // displacements by node
    std::map<int, Vec> reaction;  // reaction forces by node
    // The sum of the reaction forces of the supported nodes.
    Vec total_reaction(const std::vector<int>& supports) const {
        Vec t{0, 0, 0};
        for (const int n : supports)
            if (const auto it = reaction.find(n); it != reaction.end())
                for (std::size_t k = 0; k < 3; ++k) t[k] += it->second[k];
        return t;
    }
    // The node that moves most, and its displacement.
    std::pair<int, Vec> largest() const {
        std::pair<int, Vec> best{0, {0, 0, 0}};
        double size = -1;
        for (const auto& [n, v] : u) {
            const double s = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
            if (s > size + 1e-12 * std::abs(size)) size = s, best = {n, v};
        }
        return best;
    }
};

// The solver's displacements and reactions of its last saved step (or of
// step `step`, from 1) in ".LCN": 132-byte records; the first record holds
// the capacity of the step directory (word 2) that follows from the second
// record, twelve bytes an entry beginning with the step's first record (0
// for a step not saved); a node's record holds its label, six 8-byte
// displacements and, from byte 100, six 4-byte reactions.
Nodal read_lcn(const std::vector<std::uint8_t>& b, int nodes, int step = 0) {
    Nodal r;
    if (b.size() < 132) return r;
    const std::int32_t capacity = common::get_i32(&b[8]);
    std::int32_t first = 0;
    for (std::int32_t s = 0; s < capacity; ++s) {
        const std::size_t entry = 132 * (1 + static_cast<std::size_t>(s) / 11) + 12 * (static_cast<std::size_t>(s) % 11);
        if (entry + 4 > b.size()) break;
        if (const std::int32_t f = common::get_i32(&b[entry]); f > 0 && (step == 0 || s + 1 == step)) first = f;
    }
    for (int k = 0; first > 0 && k < nodes; ++k) {
        const std::size_t at = 132 * (static_cast<std::size_t>(first - 1) + static_cast<std::size_t>(k));
        if (at + 132 > b.size()) break;
        const int n = common::get_i32(&b[at]);
        for (std::size_t d = 0; d < 3; ++d) {
            r.u[n][d] = common::get_f64(&b[at + 4 + 8 * d]);
            r.reaction[n][d] = common::get_f32(&b[at + 100 + 4 * d]);
        }
    }
    return r;
}

// The solver's printed displacements of step `step` in its report (".OUT",
// the table "D i s p l a c e m e n t s   f o r   s t e p   N": a node's
// label and six components a line), which holds every step that the
// model's output interval prints.
Nodal read_out_step(const std::string& text, int step) {
    Nodal r;
    std::istringstream in(text);
    bool in_table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("D i s p l a c e m e n t s   f o r   s t e p") != std::string::npos) {
            std::istringstream heading(line.substr(line.find("s t e p") + 7));
            int number = 0;
            in_table = heading >> number && number == step;
            continue;
        }
        if (line.find("R e a c t i o n") != std::string::npos) in_table = false;
        std::istringstream row(line);
        int node = 0;
        Vec v{};
        if (in_table && row >> node >> v[0] >> v[1] >> v[2]) r.u[node] = v;
    }
    return r;
}

// CalculiX's printed displacements and reaction forces ("displacements
// (vx,vy,vz) for set ... and time T" and "forces (fx,fy,fz) for set ..."
// blocks), the last increment's values winning, or those of time `time`.
Nodal read_ccx_dat(const std::string& text, double time = -1) {
    Nodal r;
    std::map<int, Vec>* block = nullptr;
    std::istringstream in(text);
    const auto at_time = [&](const std::string& line) {
        const auto t = line.find(" time ");
        return time < 0 || (t != std::string::npos && std::abs(std::stod(line.substr(t + 6)) - time) < 1e-6);
    };
    for (std::string line; std::getline(in, line);) {
        if (line.find(" displacements ") != std::string::npos) {
            block = at_time(line) ? &r.u : nullptr;
            continue;
        }
        if (line.find(" forces ") != std::string::npos) {
            block = at_time(line) ? &r.reaction : nullptr;
            continue;
        }
        std::istringstream row(line);
        int node = 0;
        Vec v{};
        if (block && row >> node >> v[0] >> v[1] >> v[2]) (*block)[node] = v;
    }
    return r;
}

class Calculix : public testsupport::InTempDir {
protected:
    struct Runs {
        Nodal solver, ccx;
        std::string deck, ccx_log, translator_log;
    };

    static testsupport::ProgramOptions options(const fs::path& cwd) {
        testsupport::ProgramOptions o = testsupport::solver_run_options(cwd);
        o.timeout = std::chrono::hours(1);  // the test's own time limit governs
        return o;
    }

    // make-model and the solver, then VLM2ABQ on the same model database and
    // CalculiX on its deck. `nodes`: the model's node count (-1: the nodes
    // of the deck's *NODE block).
    Runs run(const std::string& stem, const std::string& description, int nodes) {
        Runs out;
        const auto run = testsupport::run_solver_on_model(dir(), stem, description);
        EXPECT_EQ(run.make.exit_code, 0) << run.make.err;
        EXPECT_EQ(run.solver.exit_code, 1) << run.solver.err;
        const auto abq = testsupport::run_program("VLM2ABQ", {stem, stem, "-batch"}, options(dir()));
        EXPECT_EQ(abq.exit_code, 0) << abq.err;
        out.translator_log = abq.out + abq.err;
        out.deck = read_file(stem + ".INP");
        if (nodes < 0) nodes = deck_node_count(out.deck);
        out.solver = read_lcn(read_bytes(stem + ".LCN"), nodes);
        // CalculiX integrates explicit steps only on elements it does not
        // expand (its beam expansion of truss elements is refused there):
        // the deck's explicit step is run as an implicit one (see the helper).
        const auto flat = testsupport::run_program(
            PYTHON3_EXECUTABLE, {std::string(TARNVALE_SOURCE_DIR) + "/tests/translators/abaqus/flatten_deck.py",
                                 (dir() / (stem + ".INP")).string(), (dir() / "ccx.inp").string(), "--print",
                                 "--implicit-dynamics"});
        EXPECT_EQ(flat.exit_code, 0) << flat.err;
        const std::string ccx = testsupport::find_on_path("ccx").string();
        if (ccx.empty()) {
            ADD_FAILURE() << "CalculiX (ccx, Debian package calculix-ccx) is not installed: run tools/setup.sh";
            return out;
        }
        const auto r = testsupport::run_program(ccx, {"ccx"}, options(dir()));
        out.ccx_log = r.out + r.err;
        EXPECT_EQ(r.exit_code, 0) << out.ccx_log;
        EXPECT_EQ(out.ccx_log.find("*ERROR"), std::string::npos) << out.ccx_log << "\n" << read_file("ccx.inp");
        out.ccx = read_ccx_dat(read_file("ccx.dat"));
        EXPECT_EQ(out.ccx.u.size(), static_cast<std::size_t>(nodes)) << read_file("ccx.inp");
        EXPECT_EQ(out.solver.u.size(), static_cast<std::size_t>(nodes));
        return out;
    }

    // The data lines of the deck's *NODE block.
    static int deck_node_count(const std::string& deck) {
        std::istringstream in(deck);
        int count = 0;
        bool in_nodes = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind('*', 0) == 0) {
                in_nodes = line.rfind("*NODE,", 0) == 0 || line == "*NODE";
                continue;
            }
            if (in_nodes && !line.empty()) ++count;
        }
        return count;
    }

    static std::string example(const std::string& name) {
        std::ifstream in(std::string(TARNVALE_SOURCE_DIR) + "/examples/" + name + ".model");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Both programs move the same node the most, by the same displacement
// within 1 % of its size.
void expect_same_largest(const Nodal& solver, const Nodal& ccx) {
    const auto [n, u] = solver.largest();
    const auto [m, v] = ccx.largest();
    EXPECT_EQ(m, n);
    const double size = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    ASSERT_GT(size, 0);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(v[k], u[k], 0.01 * size) << "component " << k + 1 << " of node " << n;
}

// Both programs move a chosen node by the same displacement within 1 % of
// its size (for a model whose nodes move alike, none the most).
void expect_same_at(const Nodal& solver, const Nodal& ccx, int node) {
    ASSERT_TRUE(solver.u.count(node) && ccx.u.count(node)) << "node " << node;
    const Vec& u = solver.u.at(node);
    const Vec& v = ccx.u.at(node);
    const double size = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    ASSERT_GT(size, 0);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(v[k], u[k], 0.01 * size) << "component " << k + 1 << " of node " << node;
}

void expect_near_rel(double value, double expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(value, expected, tolerance * std::abs(expected)) << what;
}

// A static analysis under force control, in increments of `increment` up to
// time 1, with full Newton iterations.
std::string static_analysis(const char* increment) {
    return std::string("control end_time 1.0\ncontrol input_increment ") + increment +
           "\ncontrol iteration_limit 30\ncontrol ITERATION_METHOD 2\ncontrol reform_interval 1\n"
           "control equilibrium_interval 1\ncontrol step_adjustment_limit 5\ncontrol SOLUTION_CONTROL_MODE 0\n"
           "control SOLVER_OPTION 0\n";
}

}  // namespace

// The two-bar truss has the solver's own element in the deck, a two-node
// truss: both programs and statics agree.
TEST_F(Calculix, TwoBarTrussExampleMatchesTheSolverAndStatics) {
    const Runs r = run("truss", example("two-bar-truss"), 3);
    expect_same_largest(r.solver, r.ccx);
    expect_near_rel(r.ccx.u.at(3)[1], -0.70711, 0.001, "P L / (2 E A cos^2 45)");
    expect_near_rel(r.ccx.total_reaction({1, 2})[1], 10000.0, 0.001, "the supports carry the load");
}

// The cantilevers' decks carry the same supports and loads as the models
// (tip forces of 900, the weight 98.1 on every element). CalculiX's
// reactions leave out the loads on the supported nodes themselves, which
// under gravity are the weight of half an element's length (98.1 / 20).
TEST_F(Calculix, CantileverExamplesCarryTheSameLoadsToTheirSupports) {
    const struct {
        const char* name;
        double solver_reaction, ccx_reaction;
    } cases[] = {{"cantilever", 900.0, 900.0}, {"cantilever-gravity", 98.1, 98.1 * 19 / 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir())) fs::remove_all(e.path());
        const Runs r = run("beam", example(c.name), 99);
        std::vector<int> root;  // the nodes at x = 0
        for (int n = 1; n <= 99; n += 11) root.push_back(n);
        expect_near_rel(r.solver.total_reaction(root)[2], c.solver_reaction, 0.001, "the solver's supports");
        expect_near_rel(r.ccx.total_reaction(root)[2], c.ccx_reaction, 0.001, "CalculiX's supports");
        // The free end sinks in both: the tip node 11 (x = 10, y = 0, z = 0) moves most.
        EXPECT_EQ(r.ccx.largest().first, 11);
        EXPECT_EQ(r.solver.largest().first, 11);
        EXPECT_LT(r.ccx.u.at(11)[2], 0);
        EXPECT_LT(r.solver.u.at(11)[2], 0);
    }
}

// The group words decide the 8-node solid's formulation, and the deck must
// name the element that has it: a group that asks for the assumed-stress
// element (option 1) but has a nonlinear material (von Mises, its yield
// stress far above the stresses) is integrated fully by the solver, which
// locks in bending (a tip deflection near 12.5 instead of 17.7); an elastic
// group in the total Lagrangian form (word 7 = 2) keeps the assumed-stress
// element. The tip load of the second is a hundredth of the example's, so
// that both programs' large-displacement steps stay near the linear answer.
TEST_F(Calculix, CantileverFormulationsChosenByTheGroupWordsBendAlike) {
    const struct {
        const char* name;
        const char* group;
        const char* material;
        const char* force;
        const char* element;
    } cases[] = {
        {"option 1, von Mises", "group 1 45 0 1 0 0 1",
         "material 1 ex=200000.0 nuxy=0.3 slot26=1.0e9 slot27=20000.0", "-100.0", "C3D8"},
        {"option 0, elastic, total Lagrangian", "group 1 45 0 0 0 0 0 2", "material 1 ex=200000.0 nuxy=0.3",
         "-1.0", "C3D8I"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir())) fs::remove_all(e.path());
        std::string model = example("cantilever");
        model = std::regex_replace(model, std::regex("\\ngroup 1 45\\n"), std::string("\n") + c.group + "\n");
        model = std::regex_replace(model, std::regex("\\nmaterial 1 [^\\n]*\\n"), std::string("\n") + c.material + "\n");
        model = std::regex_replace(model, std::regex(" -100\\.0\\n"), std::string(" ") + c.force + "\n");
        const Runs r = run("beam", model, 99);
        EXPECT_NE(r.deck.find(std::string("*ELEMENT,TYPE=") + c.element + ",ELSET=PART1_EG1\n"), std::string::npos)
            << r.deck;
        expect_same_largest(r.solver, r.ccx);
    }
}

// Every example model, exported and run in CalculiX, moves the node the
// solver moves most by the same displacement within 1 % of its size: the
// deck carries the model's elements as formulated, its supports, loads and
// procedure. Examples that CalculiX cannot run as the solver did are named
// here with the reason, and their decks are checked for what the solver did.
TEST_F(Calculix, EveryExampleGivesTheSolversLargestDisplacement) {
    const std::map<std::string, std::string> not_compared = {
        {"bolted-joint",
         "its connectors (a preloaded bolt, a remote load on a node the solver generates) are conditions the deck "
         "does not carry; ConnectorOracle tests the same joint against CalculiX's pre-tension section"},
        {"snap-through-truss",
         "an arc-length run: the deck's Riks procedure, which CalculiX does not have (it runs the step as a "
         "plain static one)"},
        // CalculiX's face-to-face contact lets the single pair of contact
        // faces tilt (node 5 of the upper tetrahedron sinks 0.0028 into the
        // fixed lower one while nodes 6 and 7 lift 0.0033, the apex moves
        // -0.0328); the solver holds the face level on the fixed base, as
        // CalculiX's node-to-surface contact on the same deck does.
        {"contact-tetrahedra",
         "one pair of contact faces that CalculiX's face-to-face contact lets tilt; the apex and the level face are "
         "compared with its node-to-surface contact in ContactExampleCarriesTheLoadThroughItsContactPair"},
    };
    // Models whose nodes move alike, none the most, compared at one node:
    // the whole top of the upper contact block sinks alike (-2.5e-3 in the
    // solver, -2.515e-3 in CalculiX, whose penalty lets the blocks overlap
    // a little).
    const std::map<std::string, int> compared_at = {{"contact-blocks", 118}};
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(std::string(TARNVALE_SOURCE_DIR) + "/examples"))
        if (e.path().extension() == ".model") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 10u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        if (const auto skip = not_compared.find(name); skip != not_compared.end()) {
            std::cout << "[ INFO     ] " << name << " not compared: " << skip->second << "\n";
            continue;
        }
        for (const auto& e : fs::directory_iterator(dir())) fs::remove_all(e.path());
        const Runs r = run("model", example(name), -1);
        if (const auto at = compared_at.find(name); at != compared_at.end())
            expect_same_at(r.solver, r.ccx, at->second);
        else
            expect_same_largest(r.solver, r.ccx);
    }
}

// The contact blocks' node-to-surface set, a node surface in the deck,
// carries the pressure on the upper block (1000 in all) through the
// contact to the lower block's supports in both programs: a quarter share
// 1000 / 16 at a corner node, 1000 / 8 at an edge and 1000 / 4 in the
// centre, and the top sinks by 2 x 1000 / (E A) = 2.5e-3.
TEST_F(Calculix, NodeSurfaceContactExampleCarriesTheTributarySharesToTheSupports) {
    const Runs r = run("blocks", example("contact-blocks"), -1);
    EXPECT_NE(r.deck.find("*SURFACE,TYPE=NODE,NAME=SR_SURFACE1 \nSR_NSET1 \n"), std::string::npos) << r.deck;
    for (int n = 1; n <= 9; ++n) {
        const int edges = (n % 3 == 2 ? 1 : 0) + ((n - 1) / 3 == 1 ? 1 : 0);
        const double share = 1000.0 / 16 * (1 << edges);
        expect_near_rel(r.ccx.reaction.at(n)[2], share, 0.002, "CalculiX's support " + std::to_string(n));
        expect_near_rel(r.solver.reaction.at(n)[2], share, 0.002, "the solver's support " + std::to_string(n));
    }
    expect_near_rel(r.ccx.u.at(118)[2], -2.5e-3, 0.01, "the top sinks");
    expect_near_rel(r.solver.u.at(118)[2], -2.5e-3, 0.001, "the top sinks");
}

// The explicit oscillator's deck integrates the solver's central
// difference: its sub-step (0.01 / 100) up to the end time 0.31, the load
// following its time curve, the point mass of 10 in every direction.
// CalculiX, running the step implicitly, and the solver give
// u(t) = F/k (1 - cos w t) at t = 0.31.
TEST_F(Calculix, OscillatorExampleIsADynamicStep) {
    const Runs r = run("osc", example("explicit-oscillator"), 2);
    const auto at = r.deck.find("*DYNAMIC,EXPLICIT,DIRECT USER CONTROL\n");
    ASSERT_NE(at, std::string::npos) << r.deck;
    std::istringstream data(r.deck.substr(r.deck.find('\n', at) + 1));
    double increment = 0, period = 0;
    char comma = 0;
    data >> increment >> comma >> period;
    EXPECT_NEAR(increment, 1e-4, 1e-9);
    EXPECT_NEAR(period, 0.31, 1e-6);
    EXPECT_NE(r.deck.find("*CLOAD,AMPLITUDE=TIMC1\n"), std::string::npos) << r.deck;
    EXPECT_NE(r.deck.find("*ELEMENT,TYPE=MASS,ELSET=PART1_EG2\n2,2\n"), std::string::npos) << r.deck;
    EXPECT_NE(r.deck.find("*MASS,ELSET=PART1_EG2\n10.000,\n"), std::string::npos) << r.deck;
    EXPECT_EQ(r.deck.find("*STATIC"), std::string::npos) << r.deck;
    expect_near_rel(r.ccx.u.at(2)[0], 0.19991, 0.002, "F / k (1 - cos w t) at t = 0.31");
    expect_near_rel(r.solver.u.at(2)[0], 0.19991, 0.001, "F / k (1 - cos w t) at t = 0.31");
}

// The oscillator with a full-integration plane-stress square as its spring
// (E = 1000, nu = 0, unit size and thickness: k = 1000 in uniform tension)
// and half the mass and force at each loaded corner, in 10 sub-steps of
// each step (.MAS item 7 word 72 = 1). ABAQUS/Explicit has no CPS4, so the
// central-difference run becomes an implicit dynamic step in the same
// sub-steps, which CalculiX runs as written; both give the oscillator's
// u(t) = F/k (1 - cos w t) at t = 0.31.
TEST_F(Calculix, CentralDifferenceWithAnElementExplicitLacksIsAnImplicitDynamicStep) {
    std::string model = example("explicit-oscillator");
    const auto body = model.find("\ngroup 1 8\n");
    ASSERT_NE(body, std::string::npos);
    model = model.substr(0, body) + R"(
mas 7 72 1
group 1 42 0 2 0
group 2 21
material 1 ex=1000.0 nuxy=0.0
real 1 1 1.0
real 2 2 5.0 5.0 5.0
node 1 0.0 0.0 0.0
node 2 1.0 0.0 0.0
node 3 1.0 1.0 0.0
node 4 0.0 1.0 0.0
element 1 1 1 1 1 2 3 4
element 2 2 1 2 2
element 3 2 1 2 3
restraint 1 11
restraint 4 11
restraint 2 10
restraint 3 10
force 2 1 50.0
force 3 1 50.0
curve 1 0.0 1.0 10.0 1.0
)";
    const Runs r = run("plate", model, 4);
    EXPECT_NE(r.deck.find("*ELEMENT,TYPE=CPS4,"), std::string::npos) << r.deck;
    const auto at = r.deck.find("*DYNAMIC,DIRECT,ALPHA=0.\n");
    ASSERT_NE(at, std::string::npos) << r.deck;
    EXPECT_EQ(r.deck.find("EXPLICIT"), std::string::npos) << r.deck;
    EXPECT_NE(r.deck.find("** Central difference in the model; ABAQUS/Explicit lacks element CPS4"), std::string::npos)
        << r.deck;
    EXPECT_NE(r.translator_log.find("Central difference written as an implicit dynamic step: ABAQUS/Explicit lacks "
                                    "element CPS4"),
              std::string::npos)
        << r.translator_log;
    std::istringstream data(r.deck.substr(r.deck.find('\n', at) + 1));
    double increment = 0, period = 0;
    char comma = 0;
    data >> increment >> comma >> period;
    EXPECT_NEAR(increment, 1e-3, 1e-8);
    EXPECT_NEAR(period, 0.31, 1e-6);
    EXPECT_NE(r.deck.find("*STEP,INC=310\n"), std::string::npos) << r.deck;
    for (const int n : {2, 3}) {
        expect_near_rel(r.ccx.u.at(n)[0], 0.19991, 0.002, "F / k (1 - cos w t) at t = 0.31");
        expect_near_rel(r.solver.u.at(n)[0], 0.19991, 0.002, "F / k (1 - cos w t) at t = 0.31");
    }
}

// The oscillator started by an initial velocity v0 instead of its force:
// u(t) = v0 / w sin(w t), at t = 0.15 and w = 10 0.09975 v0, in both.
TEST_F(Calculix, DynamicStepStartsWithTheInitialVelocities) {
    std::string model = example("explicit-oscillator");
    model = std::regex_replace(model, std::regex("force 2 1 100.0"), "initial-velocity 2 2.0 0.0 0.0");
    model = std::regex_replace(model, std::regex("control end_time 0.31"), "control end_time 0.15");
    const Runs r = run("v0", model, 2);
    EXPECT_NE(r.deck.find("*INITIAL CONDITIONS,TYPE=VELOCITY\nPART1-1.2,1,0.200000E+01\n"), std::string::npos)
        << r.deck;
    const double expected = 2.0 / 10 * std::sin(10 * 0.15);
    expect_near_rel(r.solver.u.at(2)[0], expected, 0.002, "v0 / w sin(w t)");
    expect_near_rel(r.ccx.u.at(2)[0], expected, 0.002, "v0 / w sin(w t)");
}

// The thick cylinder's loads are per radian in the model and on the whole
// circle in the deck; both programs give Lame's bore displacement.
TEST_F(Calculix, ThickCylinderExampleLoadsTheWholeCircle) {
    const std::string description = example("thick-cylinder");
    const Runs r = run("cyl", description, -1);
    EXPECT_NE(r.deck.find("*ELEMENT,TYPE=CAX8R,"), std::string::npos) << r.deck;
    // The model's force at the bore's first node and the deck's.
    std::istringstream lines(description);
    double per_radian = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream w(line);
        std::string word;
        int node = 0, dof = 0;
        if (w >> word >> node >> dof >> per_radian && word == "force" && node == 3 && dof == 1) break;
        per_radian = 0;
    }
    ASSERT_GT(per_radian, 0);
    const auto cload = r.deck.find("*CLOAD");
    ASSERT_NE(cload, std::string::npos) << r.deck;
    // One keyword line for the three loaded node sets (in both programs a
    // second OP=NEW of the step would change nothing: it removes the loads
    // of earlier steps only).
    EXPECT_EQ(r.deck.find("*CLOAD", cload + 1), std::string::npos) << r.deck;
    const std::regex value(R"(CL_NSET\d+,1,([-+0-9.E]+))");
    std::smatch m;
    const std::string steps = r.deck.substr(cload);
    ASSERT_TRUE(std::regex_search(steps, m, value)) << steps;
    EXPECT_NEAR(std::stod(m[1]), 2 * M_PI * per_radian, 1e-5 * 2 * M_PI * per_radian);
    expect_near_rel(r.ccx.u.at(3)[0], 0.0983333, 0.002, "Lame: u at the bore");
    expect_near_rel(r.solver.u.at(3)[0], 0.0983333, 0.002, "Lame: u at the bore");
}

// The snap-through truss runs under arc-length control with large
// displacements: the deck says so with the Riks procedure, its first
// load-parameter increment and largest load parameter, the step's most
// increments and a comment with the displacement that ends the run.
TEST_F(Calculix, ArcLengthExampleDeckIsARiksStep) {
    const auto made = testsupport::run_solver_on_model(dir(), "arc", example("snap-through-truss"));
    ASSERT_EQ(made.make.exit_code, 0) << made.make.err;
    const auto abq = testsupport::run_program("VLM2ABQ", {"arc", "arc", "-batch"}, options(dir()));
    ASSERT_EQ(abq.exit_code, 0) << abq.err;
    const std::string deck = read_file("arc.INP");
    for (const char* line : {"*STEP,NLGEOM,INC=300\n", "*STATIC,RIKS\n0.50000E-01,1.0,,,0.10000E+07,\n",
                             "** Arc length: at most 300 steps, up to a displacement of 11.000\n"})
        EXPECT_NE(deck.find(line), std::string::npos) << line << "\n" << deck;
}

// The contact deck carries the load through its contact pair onto the
// lower tetrahedron, which is fixed: a rigid, frictionless base for the
// upper one, whose face must stay level on it (the base pushes at node 5
// alone; nodes 6 and 7 take no contact force and stay down) while the apex
// sinks by the upper tetrahedron's shortening F / (E V (dN/dz)^2) = 1000 * 6
// / 200000 = 0.03 and the contact's give at node 5. CalculiX's face-to-face
// contact, as the deck asks for it, lets this single pair of faces tilt
// (nodes 6 and 7 lift 0.0033, the apex moves -0.0328); its node-to-surface
// contact on the same deck (only the pair's type changed) holds the face
// level (node 5 -5.9e-4, nodes 6 and 7 -6e-6, the apex -0.0306), as the
// solver does (node 5 -2.7e-4, nodes 6 and 7 -1.3e-6, the apex -0.0290). The
// solver's tetrahedron shortens 0.0287 under this load, 4 % short of 0.03
// (0.45 % under a tenth of it), which is the apex's difference.
TEST_F(Calculix, ContactExampleCarriesTheLoadThroughItsContactPair) {
    const Runs r = run("contact", example("contact-tetrahedra"), 8);
    EXPECT_NE(r.deck.find("*CONTACT PAIR"), std::string::npos) << r.deck;
    expect_near_rel(r.ccx.total_reaction({1, 2, 3, 4})[2], 1000.0, 0.01,
                    "the contact carries the load to the lower tetrahedron");
    EXPECT_EQ(r.ccx.largest().first, 8);
    EXPECT_EQ(r.solver.largest().first, 8);
    ASSERT_TRUE(r.ccx.u.count(8));
    EXPECT_LT(r.ccx.u.at(8)[2], -0.03 * 0.999);
    EXPECT_GT(r.ccx.u.at(8)[2], -0.03 * 1.5);

    // CalculiX's node-to-surface contact on the same deck.
    const std::string face_to_face = "TYPE=SURFACE TO SURFACE";
    std::string deck = read_file("ccx.inp");
    const auto at = deck.find(face_to_face);
    ASSERT_NE(at, std::string::npos) << deck;
    deck.replace(at, face_to_face.size(), "TYPE=NODE TO SURFACE");
    write_file("nodes.inp", deck);
    const auto n2s = testsupport::run_program(testsupport::find_on_path("ccx").string(), {"nodes"}, options(dir()));
    ASSERT_EQ(n2s.exit_code, 0) << n2s.out << n2s.err;
    const Nodal nodes = read_ccx_dat(read_file("nodes.dat"));
    ASSERT_EQ(nodes.u.size(), 8u);

    for (const auto& [who, u] : {std::pair<const char*, const Nodal*>{"solver", &r.solver}, {"node-to-surface", &nodes}}) {
        SCOPED_TRACE(who);
        // Level on the base: nodes 6 and 7 neither lift nor sink, node 5
        // sinks by no more than the contact's give (a thirtieth of the apex's).
        for (const int n : {6, 7}) EXPECT_LT(std::abs(u->u.at(n)[2]), 1e-4) << "node " << n;
        EXPECT_LE(u->u.at(5)[2], 1e-6);
        EXPECT_GT(u->u.at(5)[2], -1e-3);
        expect_near_rel(u->u.at(8)[2], -0.03, 0.04, "the apex: the shortening on a rigid base");
    }
    expect_near_rel(r.solver.u.at(8)[2], nodes.u.at(8)[2], 0.06, "the apex against CalculiX's node-to-surface contact");
}

// A bar of four 8-node solids pulled beyond yield by 300 (cross-section 1)
// with bilinear hardening: both programs take it along the curve to the
// strain sigma_y / E + (sigma - sigma_y) / E_t = 0.00375 and the lateral
// strain of elastic nu = 0.3 and plastic 0.5. A uniform stress state: every
// formulation of the element gives it.
TEST_F(Calculix, PlasticBarFollowsTheBilinearCurveInBoth) {
    const std::string model = static_analysis("0.25") + R"(
mas 5 7 4
group 1 45 0 0 0 0 1
material 1 ex=200000.0 nuxy=0.3 slot26=250.0 slot27=20000.0
brick 1 1  1 1 0  0.0 0.0 0.0  4.0 1.0 1.0  4 1 1
restraint 1 111
restraint 6 101
restraint 11 011
restraint 16 001
force 5 1 75.0
force 10 1 75.0
force 15 1 75.0
force 20 1 75.0
)";
    const Runs r = run("bar", model, 20);
    expect_same_largest(r.solver, r.ccx);
    expect_near_rel(r.ccx.u.at(20)[0], 0.00375 * 4, 0.001, "the strain of the bilinear curve");
    expect_near_rel(r.ccx.u.at(20)[1], -(0.3 * 300 / 200000.0 + 0.5 * (0.00375 - 300 / 200000.0)), 0.001,
                    "the lateral strain");
}

// A block of 2 x 2 x 2 solids under a pressure of 100 on every face of its
// surface: the pressure on each face must push into the element in both
// programs, giving the uniform strain -p (1 - 2 nu) / E. The block is held
// only against rigid motion. The solid's plastic option (a yield stress far
// above the stress) makes the solver take the pressures from the elements,
// as it does in nonlinear analyses.
TEST_F(Calculix, PressureOnEveryFaceShrinksABlockAlikeInBoth) {
    std::ostringstream model;
    model << static_analysis("1.0") << R"(
group 1 45 0 0 0 0 1
material 1 ex=200000.0 nuxy=0.3 slot26=1000.0 slot27=20000.0
brick 1 1  1 1 0  0.0 0.0 0.0  2.0 2.0 2.0  2 2 2
restraint 1 111
restraint 3 110
restraint 7 100
)";
    // Element (i, j, k) of the block: its faces on the surface (the brick's
    // faces 1-6 lie at y max, x min, y min, x max, z max, z min).
    int e = 1;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i, ++e) {
                const std::pair<bool, int> faces[] = {{j == 1, 1}, {i == 0, 2}, {j == 0, 3},
                                                      {i == 1, 4}, {k == 1, 5}, {k == 0, 6}};
                for (const auto& [outer, f] : faces)
                    if (outer) model << "pressure " << e << " " << f << " 100.0\n";
            }
    const Runs r = run("block", model.str(), 27);
    expect_same_largest(r.solver, r.ccx);
    const double strain = -100.0 * (1 - 2 * 0.3) / 200000.0;
    for (std::size_t k = 0; k < 3; ++k)
        expect_near_rel(r.ccx.u.at(27)[k], 2 * strain, 0.001, "the corner at (2, 2, 2)");
}

// A cantilever of ten space beams along x, 3000 long, of a 100 (y) x 50 (z)
// rectangle with Saint-Venant's torsion constant, loaded at its tip by 1000
// across both section axes: the deck's B31 with a RECT 50 x 100 whose first
// axis is the solver's -z, which CalculiX expands into bricks, bends as the
// solver's beam in each direction within 2 % (P L^3 / 3 E I: 10.8 along y,
// 43.2 along z).
TEST_F(Calculix, SpaceBeamCantileverOfARectangleBendsAsTheSolversBeam) {
    std::ostringstream model;
    model << "group 1 4\nreal 1 1 5000 1041666.67 4166666.67 100 50 0 0 2858521.66\n"
             "material 1 ex=200000.0 nuxy=0.3\n";
    for (int k = 0; k <= 10; ++k) model << "node " << k + 1 << " " << 300 * k << " 0 0\n";
    for (int k = 1; k <= 10; ++k) model << "element " << k << " 1 1 1 " << k << " " << k + 1 << "\n";
    model << "restraint 1 111111\nforce 11 2 1000.0\nforce 11 3 1000.0\n";
    const Runs r = run("beam", model.str(), 11);
    EXPECT_NE(r.deck.find("*ELEMENT,TYPE=B31,ELSET=PART1_EG1\n"), std::string::npos) << r.deck;
    EXPECT_NE(r.deck.find("*BEAM SECTION,SECTION=RECT,ELSET=PART1_EG1,MATERIAL=MAT1\n"), std::string::npos) << r.deck;
    const struct {
        std::size_t component;
        double statics;
    } bending[] = {{1, 10.8}, {2, 43.2}};
    for (const auto& b : bending) {
        SCOPED_TRACE(b.component);
        expect_near_rel(r.solver.u.at(11)[b.component], b.statics, 0.002, "the solver's beam: P L^3 / 3 E I");
        expect_near_rel(r.ccx.u.at(11)[b.component], r.solver.u.at(11)[b.component], 0.02,
                        "CalculiX's bricks against the solver");
    }
}

// A simply supported square plate (1000 x 1000, 10 thick, E = 200000,
// nu = 0.3) of 20 x 20 four-node thick shells under p = 0.01 on face 5, the
// side the elements' normal (+z) points to: it sinks by Navier's 2.217 at
// its centre. The deck's S4 (ABAQUS's fully integrated shell, whose
// transverse shear matches the solver's thick shell) carries the pressure
// as a positive P, which in ABAQUS acts against the positive normal, as the
// solver's does; CalculiX pushes a positive P along the normal, and the
// helper that flattens the deck turns its sign (see flatten_deck.py).
// CalculiX expands each S4 into one incompatible-mode brick through the
// thickness, stiffer on coarse meshes (10 x 10: 1.935); on this mesh it
// comes within 2 % of the solver.
TEST_F(Calculix, PressedPlateOfShellsSinksAlikeInBoth) {
    constexpr int n = 20;
    std::ostringstream model;
    model << "group 1 44\nreal 1 1 10.0\nmaterial 1 ex=200000.0 nuxy=0.3\n";
    const auto node = [](int i, int j) { return 1 + i + (n + 1) * j; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            model << "node " << node(i, j) << " " << 1000.0 * i / n << " " << 1000.0 * j / n << " 0\n";
            const bool edge = i == 0 || j == 0 || i == n || j == n;
            if (i == 0 && j == 0) model << "restraint " << node(i, j) << " 111\n";
            else if (i == n && j == 0) model << "restraint " << node(i, j) << " 110\n";
            else if (edge) model << "restraint " << node(i, j) << " 100\n";
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int e = 1 + i + n * j;
            model << "element " << e << " 1 1 1 " << node(i, j) << " " << node(i + 1, j) << " " << node(i + 1, j + 1)
                  << " " << node(i, j + 1) << "\npressure " << e << " 5 0.01\n";
        }
    const Runs r = run("plate", model.str(), (n + 1) * (n + 1));
    EXPECT_NE(r.deck.find("*ELEMENT,TYPE=S4,ELSET=PART1_EG1\n"), std::string::npos) << r.deck;
    EXPECT_NE(r.deck.find(",P,0.100000E-01\n"), std::string::npos) << r.deck;
    const int centre = node(n / 2, n / 2);
    expect_near_rel(r.solver.u.at(centre)[2], -2.217, 0.01, "Navier's plate");
    expect_near_rel(r.ccx.u.at(centre)[2], r.solver.u.at(centre)[2], 0.02, "CalculiX's S4 against the solver");
}

namespace {

// The restraint statements of a brick of nx x ny x nz 8-node solids whose
// nodes on the planes x = 0, y = 0 and z = 0 are held normal to them, and
// those of its far end along x too, with the prescribed value far_value
// (one statement per node, the codes combined).
std::string symmetry_restraints(int nx, int ny, int nz, bool held_far_end, double far_value = 0) {
    constexpr int first_node = 1;
    std::ostringstream out;
    int node = first_node;
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i, ++node) {
                const bool far = held_far_end && i == nx;
                const int code = (i == 0 || far ? 1 : 0) + (j == 0 ? 10 : 0) + (k == 0 ? 100 : 0);
                if (code == 0) continue;
                out << "restraint " << node << " " << code;
                if (far && far_value != 0) out << " " << far_value;
                out << "\n";
            }
    return out.str();
}

}  // namespace

// A bar of 4 x 1 x 1 solids held at both ends along its axis and heated by
// 100 (its only load, nodal temperatures of the load files): it cannot
// lengthen, so it widens by the strain (1 + nu) alpha dT, u_y = 1.56e-3 at
// y = 1. The deck carries the step, its supports and the temperatures; both
// programs give the closed form.
TEST_F(Calculix, HeldBarHeatedByItsTemperaturesWidensAlike) {
    std::ostringstream model;
    model << "group 1 45\nmaterial 1 ex=200000.0 nuxy=0.3 alpx=1.2e-5\n"
             "brick 1 1  1 1 0  0.0 0.0 0.0  4.0 1.0 1.0  4 1 1\n"
          << symmetry_restraints(4, 1, 1, true);
    for (int k = 1; k <= 20; ++k) model << "temperature " << k << " 100.0\n";
    const Runs r = run("bar", model.str(), 20);
    EXPECT_NE(r.deck.find("*TEMPERATURE"), std::string::npos) << r.deck;
    const double widening = 1.3 * 1.2e-5 * 100;
    for (const auto* u : {&r.solver, &r.ccx}) {
        expect_near_rel(u->u.at(20)[1], widening, 0.01, "(1 + nu) alpha dT y at y = 1");
        expect_near_rel(u->u.at(20)[2], widening, 0.01, "(1 + nu) alpha dT z at z = 1");
    }
}

// The cantilever example loaded in stages over two time units, one increment
// each: its tip load (-100 at each tip node along z) follows curve 1 to full
// at t = 1 and stays, a side load (+50 along y) follows curve 2 from 0 at
// t = 1 to full at t = 2. The solver solves the linear run at each
// increment; the deck has a static step for each (CalculiX solves a linear
// step once, at its end), whose loads follow the curves as amplitudes in
// total time: both programs agree at t = 1 (the tip load alone) and at
// t = 2.
TEST_F(Calculix, StagedLoadHistoryAgreesAtEachTime) {
    std::string model = example("cantilever");
    model = std::regex_replace(model, std::regex("control end_time 1.0"), "control end_time 2.0");
    model += "curve 1 0.0 0.0 1.0 1.0 2.0 1.0\ncurve 2 0.0 0.0 1.0 0.0 2.0 1.0\n";
    model += "control output_interval 1\n";
    for (int n = 11; n <= 99; n += 11) model += "force " + std::to_string(n) + " 2 50.0 curve=2\n";
    const Runs r = run("staged", model, 99);
    EXPECT_NE(r.deck.find("*AMPLITUDE,NAME=TIMC2,TIME=TOTAL TIME\n"), std::string::npos) << r.deck;
    for (const int step : {1, 2}) {
        SCOPED_TRACE(step);
        const Nodal solver = read_out_step(read_file("staged.OUT"), step);
        const Nodal ccx = read_ccx_dat(read_file("ccx.dat"), step);
        expect_same_at(solver, ccx, 99);
        if (step == 1) {
            EXPECT_LT(std::abs(solver.u.at(99)[1]), 0.01) << "no side load at t = 1";
        } else {
            EXPECT_GT(solver.u.at(99)[1], 0.1) << "the side load at t = 2";
        }
    }
}

// A bar of four 8-node solids pulled by 330 (cross-section 1) past both
// kinks of its hardening curve (0.00125, 250), (0.01, 300), (0.05, 350) in
// total strain, Young's modulus from the yield point: the plastic strain
// 0.0085 + (330 - 300) / 1257.9 and the total strain 0.0340, in both. The
// deck's table pairs each stress with its plastic strain (strain less
// stress over modulus, 0 at the yield point) and carries the last slope on
// to plastic strain 1, as the solver extends the curve. Forty increments
// keep the solver's plastic strain increments below its limit of 0.01.
TEST_F(Calculix, PlasticBarFollowsItsMultiPointCurveInBoth) {
    const std::string model = static_analysis("0.025") + R"(
mas 5 7 4
group 1 45 0 0 0 0 1
material 1 ex=200000.0 nuxy=0.3
stress-strain 1 type=2 0.00125 250.0 0.01 300.0 0.05 350.0
brick 1 1  1 1 0  0.0 0.0 0.0  4.0 1.0 1.0  4 1 1
restraint 1 111
restraint 6 101
restraint 11 011
restraint 16 001
force 5 1 82.5
force 10 1 82.5
force 15 1 82.5
force 20 1 82.5
)";
    const Runs r = run("bar", model, 20);
    EXPECT_NE(r.deck.find("*PLASTIC\n250.000,0.00000,\n300.000,0.850000E-02,\n350.000,0.482500E-01,\n"
                          "1547.17,1.00000,\n"),
              std::string::npos)
        << r.deck;
    const double plastic = 0.0085 + 30 / (50 / 0.03975);
    expect_near_rel(r.solver.u.at(20)[0], 4 * (plastic + 330 / 200000.0), 0.01, "the curve's strain");
    expect_near_rel(r.ccx.u.at(20)[0], r.solver.u.at(20)[0], 0.01, "CalculiX against the solver");
}

// A unit cube of one solid of Mooney-Rivlin rubber (C10 = 80, C01 = 20,
// nu = 0.4999, total Lagrangian) stretched to 1.5 along x between
// symmetry planes: the nominal stress of the incompressible law,
// 2 (l - 1 / l^2) (C10 + C01 / l) = 197.04, and the lateral stretch
// 1 / sqrt(1.5), in both; the deck's hyperelastic material has the bulk
// term of the solver's Poisson's ratio (D1 = 2 / K0).
TEST_F(Calculix, MooneyRivlinCubeStretchedHalfAgainItsLengthAgrees) {
    const std::string model = static_analysis("0.1") + "mas 5 7 4\ngroup 1 45 0 0 0 0 3 2\n"
                              "material 1 nuxy=0.4999\nword .MAT 1 126 80.0 20.0\n"
                              "brick 1 1  1 1 0  0.0 0.0 0.0  1.0 1.0 1.0  1 1 1\n" +
                              symmetry_restraints(1, 1, 1, true, 0.5);
    const Runs r = run("rubber", model, 8);
    EXPECT_NE(r.deck.find("*HYPERELASTIC,MOONEY-RIVLIN\n"), std::string::npos) << r.deck;
    EXPECT_EQ(r.deck.find("*ELASTIC"), std::string::npos) << r.deck;
    const double l = 1.5, nominal = 2 * (l - 1 / (l * l)) * (80 + 20 / l);
    const std::vector<int> pulled = {2, 4, 6, 8};
    expect_near_rel(r.solver.total_reaction(pulled)[0], nominal, 0.01, "the solver's pull");
    expect_near_rel(r.ccx.total_reaction(pulled)[0], nominal, 0.01, "CalculiX's pull");
    for (const auto* u : {&r.solver, &r.ccx}) expect_near_rel(u->u.at(8)[1], 1 / std::sqrt(l) - 1, 0.01, "lateral");
}
