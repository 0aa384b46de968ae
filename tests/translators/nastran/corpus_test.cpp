// NAS2VLM on the public decks of tests/data/nastran (see the README there),
// each compared with deck_counts.py, a counter written from the card formats
// alone: grids, elements, materials, properties, constraints, nodal loads
// and pressures of the command file against the deck, and every card kind
// that the command file names as not converted or left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"

namespace {

namespace fs = std::filesystem;

const char* const DECKS[] = {
    "mystran/buckling/bar.bdf",
    "mystran/statics/BAR-I12.DAT",
    "mystran/statics/bar_static_large.bdf",
    "mystran/statics/bar_tube.bdf",
    "mystran/statics/bar_tube_dollar.bdf",
    "mystran/statics/cquad4_pcomp.bdf",
    "mystran/statics/cquad4_pshell_center.bdf",
    "mystran/statics/cshear.bdf",
    "mystran/statics/ctria3_pshell_center.bdf",
    "mystran/statics/missing_continuation.bdf",
    "pynastran/axisymmetric/model.bdf",
    "pynastran/beam_modes/cbarao_cbeam_static.bdf",
    "pynastran/bugs/flat_plate_pcomp_test/Flat_plate_tip_loads_mixed_2cases.bdf",
    "pynastran/bugs/msc_2014/sdof_crod.bdf",
    "pynastran/bugs/msc_RBE_tests/rigid_rbe2.bdf",
    "pynastran/complex/tet10/Simple_Example.bdf",
    "pynastran/elements/static_elements.bdf",
    "pynastran/frame_three_bars/bar1.dat",
    "pynastran/freq_sine/good_sine.dat",
    "pynastran/fsi/fsi.bdf",
    "pynastran/grid_point_forces/bar_grid_point_forces.bdf",
    "pynastran/mystran/test.bdf",
    "pynastran/plate/plate.bdf",
    "pynastran/plate/plate_mixed.bdf",
    "pynastran/real/loads/loads.bdf",
    "pynastran/satk/pn_mwe_s-solution_1.dat",
    "pynastran/sol_101_elements/buckling2_solid_shell_bar.bdf",
    "pynastran/sol_101_elements/static_solid_shell_bar.bdf",
    "pynastran/solid_bending/solid_bending.bdf",
    "pynastran/transfer_function/actuator_tf_modeling.bdf",
    "pynastran/unit/bars/cbar_orientation.bdf",
    "pynastran/unit/bars/pbarl_bar.bdf",
    "pynastran/unit/bars/pbarl_chan.bdf",
    "pynastran/unit/bars/pbeaml_l.bdf",
    "pynastran/unit/cbush/cbush.dat",
    "pynastran/unit/pcomp/pcomp_cquad4.bdf",
    "pynastran/unit/pcomp/pcomp_ctria3.bdf",
    "pynastran/unit/pload4/chexa.bdf",
    "pynastran/unit/pload4/cpenta.bdf",
    "pynastran/unit/pload4/cquad4.bdf",
    "pynastran/unit/pload4/ctetra.bdf",
    "pynastran/unit/pload4/ctetra10.bdf",
    "pynastran/unit/pload4/ctria3.bdf",
    "pynastran/unit/pload4/pload1.bdf",
};

fs::path corpus() { return fs::path(TARNVALE_SOURCE_DIR) / "tests" / "data" / "nastran"; }

class Corpus : public testsupport::InTempDir {
protected:
    // Runs NAS2VLM on a deck of the corpus in hidden mode; the command file
    // is out.GEO in the test folder.
    testsupport::ProgramResult translate(const std::string& deck) {
        testsupport::ProgramOptions options;
        options.cwd = dir();
        return testsupport::run_program("NAS2VLM", {(corpus() / deck).string(), (dir() / "out").string(), "-batch"},
                                        options);
    }
    // The command file without its two header lines (date and time).
    std::string body() {
        const std::string text = read_file("out.GEO");
        std::size_t at = 0;
        for (int k = 0; k < 2; ++k) at = text.find("\r\n", at) + 2;
        return text.substr(at);
    }
};

TEST_F(Corpus, CountsOfEveryDeckAgreeWithTheCardFormats) {
    // Each deck in a folder of its own; the counter then compares them all
    // in one run.
    std::vector<std::string> pairs = {std::string(TARNVALE_SOURCE_DIR) + "/tests/translators/nastran/deck_counts.py"};
    int k = 0;
    for (const char* deck : DECKS) {
        SCOPED_TRACE(deck);
        const fs::path folder = dir() / std::to_string(++k);
        fs::create_directory(folder);
        testsupport::ProgramOptions options;
        options.cwd = folder;
        const auto r = testsupport::run_program(
            "NAS2VLM", {(corpus() / deck).string(), (folder / "out").string(), "-batch"}, options);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_TRUE(fs::exists(folder / "out.GEO")) << r.err;
        // Nothing is left in the folder but the command file.
        for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ(entry.path().filename(), "out.GEO");
        pairs.push_back((corpus() / deck).string());
        pairs.push_back((folder / "out.GEO").string());
    }
    const auto check = testsupport::run_program(PYTHON3_EXECUTABLE, pairs);
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "");
}

TEST_F(Corpus, ATemplateDeckOfPlaceholdersIsRefused) {
    // Its fields hold names ("%youngs") where numbers stand: the run ends at
    // the first one read, with no command file.
    const auto r = translate("pynastran/bar3truss/vared_bar3.bdf");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("Error: NASTRAN field is no number"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("MAT1 data field 2: %YOUNGS"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Line 41 of "), std::string::npos) << r.err;
    for (const auto& entry : fs::directory_iterator(dir())) ADD_FAILURE() << entry.path();
}

TEST_F(Corpus, CommentsAtLineEndsChangeNothing) {
    // The same bar, once with comments after the data of its lines.
    ASSERT_EQ(translate("mystran/statics/bar_tube.bdf").exit_code, 0);
    const std::string plain = body();
    ASSERT_EQ(translate("mystran/statics/bar_tube_dollar.bdf").exit_code, 0);
    EXPECT_EQ(body(), plain);
    // The tube of the free-field PBARL (radii 1.0 and 0.9): area 0.596902.
    EXPECT_NE(plain.find("RCONST,1,1,1,10,0.596902,"), std::string::npos) << plain;
}

TEST_F(Corpus, ALongExecutiveWordEndsNothing) {
    // "ID,NASTRAN,pn_mwe_s-solution_1" before the bulk data of a frame.
    const auto r = translate("pynastran/satk/pn_mwe_s-solution_1.dat");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(body().find("\r\nEL,"), std::string::npos);
}

TEST_F(Corpus, Pload4FindsEveryFaceOfAWedge) {
    // 22 load cases of PLOAD4 on the faces of one CPENTA, the triangles
    // named by one grid: each loads one face.
    const auto r = translate("pynastran/unit/pload4/cpenta.bdf");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string text = body();
    std::size_t pel = 0;
    for (std::size_t at = text.find("\nPEL,9,"); at != std::string::npos; at = text.find("\nPEL,9,", at + 1)) ++pel;
    EXPECT_EQ(pel, 22u) << text;
    EXPECT_EQ(text.find("C***"), std::string::npos) << text;
}

}  // namespace
