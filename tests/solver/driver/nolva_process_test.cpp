// NOLVA as a process on models made by make-model: the whole model is read,
// the set-up and the final report run, and the specified files are left.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <bit>
#include <set>

#include "common/le_bytes.h"
#include "driver_fixture.h"
#include "tests/support/printed_tables.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

using namespace std::chrono_literals;

namespace {

class NolvaProcess : public testsupport::InTempDir {
protected:
    testsupport::ProgramOptions options() const { return testsupport::solver_run_options(dir()); }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir())) names.insert(e.path().filename().string());
        return names;
    }
    // A word of a store file whose item k lies in data record k behind the
    // header, two field-table records and one index record.
    std::int32_t mas_word(const std::string& file, int item, int word) const {
        const auto bytes = read_bytes(file);
        const std::int32_t R = common::get_i32(bytes.data());
        return common::get_i32(&bytes[static_cast<std::size_t>((item + 3) * R + 4 * word)]);
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// The printed stress table of the solids: per element its centre row and its
// node rows (node label -> row), each row the ten numbers printed (six
// stresses xx, yy, zz, xy, yz, xz, von Mises, three principal stresses).
struct PrintedStresses {
    struct Element {
        std::array<double, 10> centre{};
        std::map<std::int32_t, std::array<double, 10>> nodes;
    };
    std::map<std::int32_t, Element> elements;
};
PrintedStresses printed_stresses(const std::string& out) {
    PrintedStresses p;
    std::istringstream in(out);
    PrintedStresses::Element* current = nullptr;
    const auto numbers = [](const std::string& s) {
        std::istringstream row(s);
        std::array<double, 10> v{};
        for (auto& x : v) row >> x;
        return v;
    };
    for (std::string line; std::getline(in, line);) {
        if (line.size() == 13 && line.ends_with("  (GC)")) {
            current = &p.elements[std::stoi(line.substr(0, 7))];
        } else if (current && line.starts_with("         Center  ")) {
            current->centre = numbers(line.substr(17));
        } else if (std::smatch m; current && std::regex_search(line, m, std::regex("^ {8}( *[0-9]+)  "))) {
            current->nodes[std::stoi(m[1].str())] = numbers(line.substr(17));
        } else {
            current = nullptr;
        }
    }
    return p;
}

} // namespace

// The bundled cantilever (10 x 1 x 1, E = 200000, nu = 0.3, 900 down at the
// tip, 10 x 2 x 2 eight-node solids of the default group: hybrid elements,
// fixed at x = 0) as a linear static analysis end to end: the step is formed,
// solved and printed, its stresses are printed and stored, ".LCN" and ".STN"
// hold it, and the run ends normally with its status words.
//
// The tip deflection against beam theory: Timoshenko's P L^3 / 3EI +
// P L / (kappa G A) with kappa = 5/6. With nu = 0 the element reproduces it
// within 1 % (and the tip rotation P L^2 / 2EI); with the example's nu = 0.3
// the fully clamped root face (no lateral contraction there) stiffens the
// beam by a few percent, so the deflection lies below it by at most 3 %.
//
// The bending stress against M c / I: an element carries the moment at its
// centre (with nu = 0 exactly: P (L - x) z / I at its centre, constant along
// it), so the root elements' centre stresses follow P (L - 0.5) (+-0.25) / I,
// and their outer-fibre nodes on the clamped face lie between the element's
// moment and the root moment P L c / I, 5 % above it (with nu = 0.3 the
// clamped face, kept from contracting sideways, lowers the mid-width node by
// 3 %); the shear stress xz is the mean -P / A.
//
// The example uses the sparse solver; the skyline solver and the iterative
// solver (solver option 2, element by element through the library) give the
// same displacements and stresses.
TEST_F(NolvaProcess, CantileverRunsALinearStaticAnalysisEndToEnd) {
    const auto model = std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "cantilever.model";
    const std::string text = read_file(model);
    const double P = 900.0, L = 10.0, E = 200000.0, I = 1.0 / 12.0, A = 1.0, c_fibre = 0.5;
    const auto timoshenko = [&](double nu) { return P * L * L * L / (3 * E * I) + P * L / (5.0 / 6.0 * E / (2 * (1 + nu)) * A); };
    // Bending stress at distance z above the neutral axis, x from the root.
    const auto bending = [&](double x, double z) { return P * (L - x) * z / I; };
    struct Case {
        const char* name;
        double nu;
        const char* solver_option;
        double low, high;  // bounds of the tip deflection over Timoshenko's
    } cases[] = {{"the example, nu = 0.3", 0.3, "0", 0.97, 1.0},
                 {"nu = 0", 0.0, "0", 0.99, 1.01},
                 {"the example on the skyline solver", 0.3, "1", 0.97, 1.0},
                 {"the example on the iterative solver", 0.3, "2", 0.97, 1.0}};
    // The example's results, which the other solvers reproduce.
    std::map<std::int32_t, std::array<double, 3>> example_disp;
    std::map<std::int32_t, std::array<double, 10>> example_centres;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        std::string variant = text;
        const auto replace = [&](const std::string& from, const std::string& to) {
            const auto at = variant.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            variant.replace(at, from.size(), to);
        };
        if (c.nu == 0.0) replace("nuxy=0.3", "nuxy=0.0");
        replace("control SOLVER_OPTION 0", std::string("control SOLVER_OPTION ") + c.solver_option);
        const bool example = c.nu != 0.0 && std::string(c.solver_option) == "0";
        write_file("cantilever.model", variant);
        auto r = testsupport::run_program("make-model", {(dir() / "cantilever.model").string(), "cantilever"}, options());
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::filesystem::remove(dir() / "cantilever.model");
        const std::set<std::string> inputs = files();
        // The model database with the nodal loads of ".LOD" that the
        // exporters read, and the load files the solver takes them from.
        EXPECT_EQ(inputs, (std::set<std::string>{"cantilever.DSP", "cantilever.EGR", "cantilever.ELE", "cantilever.IDA",
                                                 "cantilever.ITC", "cantilever.LDS", "cantilever.LDT", "cantilever.LOD",
                                                 "cantilever.MAS", "cantilever.MAT", "cantilever.NOD"}));

        r = testsupport::run_program("NOLVA", {"-batch", "cantilever"}, options());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, "");  // a run that ends normally shows no box
        // Run files: the report, the log, the trace, the prescribed-value
        // store, the element records, the two history files of the hybrid
        // solids, the nodal and the stress result files (the iterative
        // solver's job file is deleted at the end).
        std::set<std::string> expected = inputs;
        for (const char* f : {"cantilever.OUT", "cantilever.LOG", "cantilever.VS0", "cantilever.PDP", "cantilever.ELM",
                              "cantilever.NP2", "cantilever.NP3", "cantilever.LCN", "cantilever.STN"})
            expected.insert(f);
        EXPECT_EQ(files(), expected);

        const std::string out = read_file("cantilever.OUT");
        EXPECT_TRUE(has(out, "     Number of Nodal points  . . . . . . . . . . (NUMNP)   =     99\n")) << out;
        EXPECT_TRUE(has(out, "       L i n e a r    S t a t i c    A n a l y s i s   \n")) << out;
        EXPECT_TRUE(has(out, "     Number of Equations . . . . . . . . . . . . . .(NEQ)  =    270\n")) << out;
        EXPECT_TRUE(has(out, "     Number of Elements. . . . . . . . . . . . . . .(NUME) =     40\n")) << out;
        // The iterative solver assembles no matrix: its profile is empty.
        EXPECT_EQ(has(out, "     Number of Matrix Elements . . . . . . . . . . .(NWK)  =         0\n"),
                  std::string(c.solver_option) == "2")
            << out;
        EXPECT_TRUE(has(out, " D i s p l a c e m e n t s   f o r   s t e p      1          (Time = 0.1000E+01)\n")) << out;
        EXPECT_TRUE(has(out, "R e a c t i o n     F o r c e s   f o r   s t e p      1")) << out;
        EXPECT_TRUE(has(out, " Stress Calculation for Element Group No.     1 , Step No.     1\n")) << out;
        EXPECT_TRUE(has(out, "     Integration Order... = HYBRID for 8-node Elements\n")) << out;
        EXPECT_TRUE(has(out, "T O T A L   S O L U T I O N   T I M E")) << out;
        EXPECT_FALSE(has(out, "cannot go on")) << out;
        // The printed displacement of the tip centre (node 55: x = 10, y = z = 0.5).
        const auto line = out.find("\n     55 ");
        ASSERT_NE(line, std::string::npos) << out;
        std::istringstream row(out.substr(line + 1, 90));
        std::int32_t node = 0;
        double x1 = 0, x2 = 0, x3 = 0;
        row >> node >> x1 >> x2 >> x3;
        EXPECT_EQ(node, 55);

        // Status words: the run converged, its last step was step 1.
        EXPECT_EQ(mas_word("cantilever.MAS", 19, 13), 0);
        EXPECT_EQ(mas_word("cantilever.MAS", 7, 46), 1);
        EXPECT_TRUE(has(read_file("cantilever.VS0"), " NOLVAMAIN: w/out contact LSTFS LDIG "));
        EXPECT_TRUE(read_file("cantilever.LOG").starts_with("Nodes: 99   Elements: 40")) << read_file("cantilever.LOG");
        // The step header of ".IDA" after the equation numbers of the 99 nodes.
        const auto ida = read_bytes("cantilever.IDA");
        ASSERT_EQ(ida.size(), 24u * 99 + 64);
        EXPECT_EQ(common::get_i32(&ida[24 * 99]), 0);      // the last step converged
        EXPECT_EQ(common::get_i32(&ida[24 * 99 + 4]), 0);  // static
        EXPECT_EQ(common::get_f64(&ida[24 * 99 + 8]), 1.0);

        // ".LCN": the directory entry of step 1 and the records of its 99
        // nodes (132 bytes: the node, six 8-byte displacements, six 4-byte
        // reactions at byte 100).
        const auto lcn = read_bytes("cantilever.LCN");
        ASSERT_GE(lcn.size(), 132u * 2);
        const std::int32_t first = common::get_i32(&lcn[132]);
        ASSERT_GE(first, 1);
        ASSERT_GE(lcn.size(), 132u * static_cast<std::size_t>(first - 1 + 99));
        std::map<std::int32_t, std::array<double, 3>> disp;
        double reaction_z = 0;
        for (std::size_t k = 0; k < 99; ++k) {
            const std::size_t at = 132 * (static_cast<std::size_t>(first - 1) + k);
            const std::int32_t n = common::get_i32(&lcn[at]);
            disp[n] = {common::get_f64(&lcn[at + 4]), common::get_f64(&lcn[at + 12]), common::get_f64(&lcn[at + 20])};
            reaction_z += common::get_f32(&lcn[at + 100 + 8]);
        }
        ASSERT_EQ(disp.size(), 99u);
        // The printed table and the result file agree (five digits printed).
        EXPECT_NEAR(x3, disp[55][2], 1e-4 * std::abs(disp[55][2]));
        // The root reactions carry the tip load.
        EXPECT_NEAR(reaction_z, P, 1e-3 * P);
        // The tip face (nodes 11, 22, ..., 99) against beam theory.
        double tip = 0;
        for (std::int32_t n = 11; n <= 99; n += 11) tip += disp[n][2];
        tip /= 9;
        const double ratio = -tip / timoshenko(c.nu);
        EXPECT_GE(ratio, c.low) << "tip " << tip << " beam " << timoshenko(c.nu);
        EXPECT_LE(ratio, c.high) << "tip " << tip << " beam " << timoshenko(c.nu);
        if (c.nu == 0.0) {
            // The tip section turns by P L^2 / 2EI: the top and bottom edges
            // move by that times 0.5 along x.
            const double rotation = P * L * L / (2 * E * I);
            EXPECT_NEAR(disp[99][0], 0.5 * rotation, 0.01 * 0.5 * rotation);
            EXPECT_NEAR(disp[11][0], -0.5 * rotation, 0.01 * 0.5 * rotation);
        }

        // The printed stresses of the four root elements: 1 and 11 below the
        // neutral axis (z from 0 to 0.5), 21 and 31 above it.
        const PrintedStresses printed = printed_stresses(out);
        ASSERT_EQ(printed.elements.size(), 40u) << out;
        for (const std::int32_t e : {1, 11, 21, 31}) {
            SCOPED_TRACE("element " + std::to_string(e));
            const auto& el = printed.elements.at(e);
            ASSERT_EQ(el.nodes.size(), 8u);
            const double z = e <= 20 ? -0.25 : 0.25;
            const double centre = bending(0.5, z);
            EXPECT_NEAR(el.centre[0], centre, (c.nu == 0.0 ? 1e-3 : 0.03) * std::abs(centre));
            EXPECT_NEAR(el.centre[5], -P / A, 1e-3 * P / A);  // xz
            // The outer fibre on the clamped face: nodes 1, 12, 23 (z = 0)
            // and 67, 78, 89 (z = 1).
            int fibre_nodes = 0;
            for (const auto& [label, values] : el.nodes) {
                if ((label - 1) % 11 != 0 || (label >= 34 && label <= 56)) continue;
                ++fibre_nodes;
                const double sign = label >= 67 ? 1.0 : -1.0;
                const double root = bending(0.0, sign * c_fibre), element = bending(0.5, sign * c_fibre);
                EXPECT_GE(values[0] * sign, (c.nu == 0.0 ? 0.999 : 0.96) * element * sign) << "node " << label;
                EXPECT_LE(values[0] * sign, root * sign) << "node " << label;
            }
            EXPECT_EQ(fibre_nodes, 2);
        }

        // ".STN": header, the tables and one block of 40 records of
        // 45 + 9 x 8 words, the element number and the record length first;
        // the centre stress at record words 38 to 43 (xx, yy, zz, xy, xz, yz)
        // as printed.
        const auto stn = read_bytes("cantilever.STN");
        const std::size_t first_block = 4 * (20 + 30000 + 2 * 40), record = 45 + 9 * 8;
        ASSERT_EQ(stn.size(), first_block + 4 * 40 * record);
        const auto word = [&](std::size_t w) { return common::get_i32(&stn[4 * w]); };
        EXPECT_EQ(word(6), 1);                                   // one output step
        EXPECT_EQ(word(7), static_cast<std::int32_t>(40 * record));
        EXPECT_EQ(word(9), 1);                                   // its global step
        EXPECT_EQ(word(15), static_cast<std::int32_t>(40 * record));
        EXPECT_EQ(static_cast<std::size_t>(word(20)), first_block);  // table A, step 1
        EXPECT_EQ(common::get_f32(&stn[4 * (20 + 15000)]), 1.0f);     // table B: its time
        for (std::size_t e = 1; e <= 40; ++e) {
            SCOPED_TRACE("record " + std::to_string(e));
            EXPECT_EQ(static_cast<std::size_t>(word(20 + 30000 + e - 1)), 1 + record * (e - 1));  // table C
            const std::size_t at = first_block + 4 * record * (e - 1);
            const auto value = [&](std::size_t w) { return static_cast<double>(common::get_f32(&stn[at + 4 * w])); };
            ASSERT_EQ(value(0), static_cast<double>(e));
            ASSERT_EQ(value(1), static_cast<double>(record));
            const auto& centre = printed.elements.at(static_cast<std::int32_t>(e)).centre;
            EXPECT_NEAR(value(38), centre[0], 1e-3 * std::abs(centre[0]) + 1e-3);
            EXPECT_NEAR(value(42), centre[5], 1e-3 * std::abs(centre[5]) + 1e-3);  // xz before yz
        }

        if (example) {
            example_disp = disp;
            for (const auto& [e, el] : printed.elements) example_centres[e] = el.centre;
        } else if (c.nu != 0.0) {
            // Another solver: the example's displacements and stresses.
            const double scale = std::abs(tip);
            for (const auto& [n, u] : disp)
                for (std::size_t k = 0; k < 3; ++k)
                    EXPECT_NEAR(u[k], example_disp[n][k], 1e-6 * scale) << "node " << n << " direction " << k + 1;
            for (const auto& [e, el] : printed.elements)
                for (std::size_t k = 0; k < 10; ++k)
                    EXPECT_NEAR(el.centre[k], example_centres[e][k], 1e-3 * std::abs(example_centres[e][k]) + 1e-2)
                        << "element " << e << " value " << k;
        }
    }
}

TEST_F(NolvaProcess, MissingDatabaseFileEndsTheRunWithItsMessage) {
    const auto model = std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "cantilever.model";
    ASSERT_EQ(testsupport::run_program("make-model", {model.string(), "c"}, options()).exit_code, 0);
    std::filesystem::remove(dir() / "c.LDS");
    const auto r = testsupport::run_program("NOLVA", {"-batch", "c"}, options());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(has(r.err, "Some of the Dbase Files are Missing")) << r.err;
    EXPECT_TRUE(has(read_file("c.OUT"), "Some of the Dbase Files are Missing\n"));
    EXPECT_EQ(mas_word("c.MAS", 19, 13), 2);
    EXPECT_TRUE(has(read_file("c.LOG"), "+Some of the Dbase Files are Missing\n"));
}

// With the pre-analysis library beside the program, it is called once.
TEST_F(NolvaProcess, PreAnalysisLibraryBesideTheProgramIsCalled) {
    const auto model = std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "cantilever.model";
    ASSERT_EQ(testsupport::run_program("make-model", {model.string(), "c"}, options()).exit_code, 0);
    const auto inst = dir() / "inst";
    std::filesystem::create_directories(inst);
    for (const char* f : {"NOLVA", "anlmsg.h"})
        std::filesystem::copy_file(testsupport::bin_path(f), inst / f);
    std::filesystem::copy(testsupport::bin_path("VwLang"), inst / "VwLang", std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(QUORIN_PATH, inst / "libquorin.so");
    auto o = options();
    o.env["QUORIN_TRACE"] = (dir() / "quorin.trace").string();
    const auto r = testsupport::run_program((inst / "NOLVA").string(), {"-batch", "c"}, o);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(read_file("quorin.trace"),
              "DLL_MAIN one=1 nodes=99 highest=99 groups=1 elements=40 summary104=1 x1=0\n");
}

// A linear run keeps no element state between steps: the example in two
// load steps ends with the same displacements and the same stresses as in
// one (each step's stresses are those of the whole load so far).
// On several threads the sparse solver analyses the row structure of the
// set-up while the element passes run and takes that analysis when the
// assembled matrix comes (its reordering time is then reported as 0): the
// displacements are those of the run on one thread, where the analysis
// follows the assembly. The block has more than 2000 equations.
TEST_F(NolvaProcess, SparseRunOnSeveralThreadsTakesTheAnalysisMadeAhead) {
    std::ostringstream model;
    model << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 0\ngroup 1 45\n"
          << "material 1 ex=200000.0 nuxy=0.3\nbrick 1 1  1 1 0  0.0 0.0 0.0  16.0 6.0 6.0  16 6 6\n"
          << "restrain-plane x 0.0 111\n";
    for (int k = 0; k <= 6; ++k)
        for (int j = 0; j <= 6; ++j) model << "force " << 17 + 17 * (j + 7 * k) << " 3 -10.0\n";
    write_file("b.model", model.str());
    ASSERT_EQ(testsupport::run_program("make-model", {(dir() / "b.model").string(), "b"}, options()).exit_code, 0);
    const std::string reordering_taken = "CPU TIME FOR REORDERING              (Sec)=         0.0000";
    std::map<std::string, std::vector<std::map<int, std::array<double, 3>>>> tables;
    for (const std::string threads : {"1", "3"}) {
        SCOPED_TRACE(threads + " thread(s)");
        auto o = options();
        o.env["OMP_NUM_THREADS"] = threads;
        o.env["PRINT_MEMORY"] = "1";
        std::filesystem::remove(dir() / "b.OUT");  // a run adds to the report it finds
        const auto r = testsupport::run_program("NOLVA", {"-batch", "b"}, o);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        if (threads != "1") {
            EXPECT_TRUE(has(r.out, reordering_taken)) << r.out;
        }
        tables[threads] = testsupport::printed_node_tables(read_file("b.OUT"), " D i s p l a c e m e n t s   f o r   s t e p");
    }
    ASSERT_EQ(tables["1"].size(), 1u);
    ASSERT_EQ(tables["3"].size(), 1u);
    const auto& one = tables["1"][0];
    const auto& three = tables["3"][0];
    ASSERT_EQ(one.size(), 17u * 7u * 7u);
    double largest = 0.0, apart = 0.0;
    for (const auto& [node, u] : one) {
        ASSERT_TRUE(three.count(node)) << node;
        for (std::size_t d = 0; d < 3; ++d) {
            largest = std::max(largest, std::abs(u[d]));
            apart = std::max(apart, std::abs(u[d] - three.at(node)[d]));
        }
    }
    EXPECT_GT(largest, 0.0);
    EXPECT_LE(apart, 1e-12 * largest);
}

TEST_F(NolvaProcess, LinearRunInTwoStepsPrintsTheStressesOfTheWholeLoad) {
    const auto model = std::filesystem::path(TARNVALE_SOURCE_DIR) / "examples" / "cantilever.model";
    const std::string text = read_file(model);
    const auto run = [&](const std::string& increment) {
        for (const auto& e : std::filesystem::directory_iterator(dir())) std::filesystem::remove_all(e.path());
        std::string variant = text;
        const std::string from = "control input_increment 1.0";
        const auto at = variant.find(from);
        EXPECT_NE(at, std::string::npos);
        variant.replace(at, from.size(), "control input_increment " + increment);
        write_file("c.model", variant);
        EXPECT_EQ(testsupport::run_program("make-model", {(dir() / "c.model").string(), "c"}, options()).exit_code, 0);
        testsupport::run_program("NOLVA", {"-batch", "c"}, options());
        const std::string out = read_file("c.OUT");
        // The tip node's row and the first element's centre row of the last
        // stress table.
        const auto tip = out.find("\n     99 ");
        const auto table = out.rfind(" Stress Calculation for Element Group No.");
        const auto centre = out.find("Center", table == std::string::npos ? 0 : table);
        EXPECT_NE(tip, std::string::npos) << out;
        EXPECT_NE(centre, std::string::npos) << out;
        return std::pair{out.substr(tip, 60), out.substr(centre, 110)};
    };
    const auto one = run("1.0");
    const auto two = run("0.5");
    EXPECT_EQ(one.first, two.first);
    EXPECT_EQ(one.second, two.second);
}

// A block of two 8-node solids (E = 200000, nu = 0.3, alpha = 1e-5) whose
// every node is held, heated by 100: no equation is left free, and every
// solver gives the stress of a fully restrained body, -E alpha dT / (1 - 2
// nu) = -500 in all three directions and no shear, at every node and centre.
TEST_F(NolvaProcess, FullyHeldHeatedBlockCarriesItsWholeThermalStress) {
    const double E = 200000, nu = 0.3, alpha = 1e-5, dT = 100;
    const double expected = -E * alpha * dT / (1 - 2 * nu);
    for (const int solver : {0, 1, 2}) {
        SCOPED_TRACE("solver option " + std::to_string(solver));
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION " << solver << "\n"
          << "control temperature_load 1\ngroup 1 45\nmaterial 1 ex=" << E << " nuxy=" << nu << " alpx=" << alpha
          << "\nbrick 1 1 1 1 0  0 0 0  2 1 1  2 1 1\n";
        for (int n = 1; n <= 12; ++n) m << "restraint " << n << " 111\ntemperature " << n << " " << dT << "\n";
        const auto r = testsupport::run_solver_on_model(dir(), "held", m.str());
        ASSERT_EQ(r.make.exit_code, 0) << r.make.err;
        EXPECT_EQ(r.solver.exit_code, 1) << r.solver.err;
        EXPECT_FALSE(has(r.report, "rror")) << r.report;
        const auto p = printed_stresses(r.report);
        ASSERT_EQ(p.elements.size(), 2u) << r.report << r.solver.err;
        for (const auto& [label, e] : p.elements) {
            for (const auto& row : {e.centre, e.nodes.begin()->second}) {
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(row[static_cast<std::size_t>(k)], expected, 1e-3) << label;
                for (int k = 3; k < 6; ++k) EXPECT_NEAR(row[static_cast<std::size_t>(k)], 0.0, 1e-3) << label;
            }
        }
    }
}

// A group of a type the solver does not run (element library 93, which a
// converted eight-node quadrilateral can give) on the top face of a block of
// solids is ignored by the set-up and by every element pass alike: the report
// names the group and its library, and the run, on every solver, is that of
// the block alone. Where the ignored elements gave the block's nodes degrees
// of freedom (rotations) that nothing else holds, the report names them
// before the direct solvers meet the singular stiffness, instead of an
// internal message about the equation profile (the elements were assembled
// as plane beams, whose couplings the profile had no room for).
TEST_F(NolvaProcess, AGroupOfATypeNotRunIsIgnoredAndWhatOnlyItHeldIsNamed) {
    const std::string block = "control end_time 1.0\ncontrol input_increment 1.0\ngroup 1 45\n"
                              "material 1 ex=1000.0 nuxy=0.3\nbrick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\n"
                              "restrain-plane z 0.0 111\nforce 5 3 -1\nforce 6 3 -1\nforce 7 3 -1\nforce 8 3 -1\n";
    const std::string ignored = "group 2 93\nreal 2 2 0.1\nelement 2 2 1 2 5 6 8 7\n";
    for (const int solver : {0, 1, 2}) {
        SCOPED_TRACE("solver option " + std::to_string(solver));
        const std::string option = "control SOLVER_OPTION " + std::to_string(solver) + "\n";
        const auto alone = testsupport::run_solver_on_model(dir(), "alone", option + block);
        ASSERT_EQ(alone.solver.exit_code, 1) << alone.solver.err;
        const auto top = testsupport::printed_displacements(alone.report, 5, 3);
        ASSERT_FALSE(top.empty()) << alone.report;
        // The rotations the ignored elements add, held by restraints.
        std::string held;
        for (int n = 5; n <= 8; ++n) held += "restraint " + std::to_string(n) + " 111000\n";
        const auto with = testsupport::run_solver_on_model(dir(), "with", option + block + ignored + held);
        EXPECT_EQ(with.solver.exit_code, 1) << with.solver.err;
        EXPECT_TRUE(has(with.report, "Element type is not supproted:  element group no.=    2")) << with.report;
        EXPECT_TRUE(has(with.report, "Element library no.=   93")) << with.report;
        EXPECT_FALSE(has(with.report, "Degrees of freedom that only ignored elements have")) << with.report;
        EXPECT_EQ(testsupport::printed_displacements(with.report, 5, 3), top) << with.report;
        // Rotations free: named, then the singular stiffness ends the run.
        const auto free = testsupport::run_solver_on_model(dir(), "free", option + block + ignored);
        EXPECT_TRUE(has(free.report, "Degrees of freedom that only ignored elements have")) << free.report;
        for (int n = 5; n <= 8; ++n)
            EXPECT_TRUE(has(free.report, "     Node       " + std::to_string(n) + "   DOF 4 5 6")) << free.report;
        for (const char* internal : {"has no room for column", "lies outside the stored column"})
            EXPECT_FALSE(has(free.report + free.solver.err, internal)) << free.report;
        // The direct solvers stop at the singular stiffness; the iterative
        // one leaves the unheld rotations at zero and moves the block alone.
        const auto moved = testsupport::printed_displacements(free.report, 5, 3);
        if (solver == 2) EXPECT_EQ(moved, top) << free.report;
        else EXPECT_TRUE(moved.empty()) << free.report;
    }
}
