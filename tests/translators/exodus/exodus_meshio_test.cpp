// The EXODUS text of each example model, converted to a binary EXODUS II
// file through Debian's EXODUS II library and read back by meshio
// (python3-meshio): the reader recognises every block and finds the
// model's nodes, elements and blocks, with the hexahedra right side out.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tests/translators/exodus/exodus_binary.h"
#include "tests/translators/exodus/exodus_fixture.h"
#include "tools/modelwriter/model_text.h"

namespace {

namespace fs = std::filesystem;
using Point = std::array<double, 3>;

// A python3 that has meshio: Debian's first (a user's own interpreter
// earlier on PATH may lack Debian's modules), then any on PATH.
std::string python_with_meshio() {
    std::vector<std::string> candidates = {"/usr/bin/python3"};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty()) candidates.push_back(dir + "/python3");
    }
    for (const auto& candidate : candidates)
        if (fs::exists(candidate) && testsupport::run_program(candidate, {"-c", "import meshio, netCDF4"}).exit_code == 0)
            return candidate;
    return {};
}

struct MeshioMesh {
    std::vector<Point> points;
    struct Block {
        std::string type;
        std::vector<std::vector<int>> cells;
    };
    std::vector<Block> blocks;
};

MeshioMesh parse_meshio(const std::string& out) {
    MeshioMesh m;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string kind;
        w >> kind;
        if (kind == "P") {
            Point p{};
            w >> p[0] >> p[1] >> p[2];
            m.points.push_back(p);
        } else if (kind == "B") {
            m.blocks.emplace_back();
            w >> m.blocks.back().type;
        } else if (kind == "C" && !m.blocks.empty()) {
            std::vector<int> cell;
            for (int n; w >> n;) cell.push_back(n);
            m.blocks.back().cells.push_back(cell);
        }
    }
    return m;
}

// The signed volume measure of a hexahedron in the format's corner order
// (0-3 one face, 4-7 the face beyond it): positive when right side out.
double hexahedron_orientation(const std::vector<Point>& p, const std::vector<int>& c) {
    const auto d = [&](int a, int b) {
        const Point& x = p.at(static_cast<std::size_t>(c.at(static_cast<std::size_t>(a))));
        const Point& y = p.at(static_cast<std::size_t>(c.at(static_cast<std::size_t>(b))));
        return Point{y[0] - x[0], y[1] - x[1], y[2] - x[2]};
    };
    const Point a = d(0, 1), b = d(0, 3), h = d(0, 4);
    return (a[1] * b[2] - a[2] * b[1]) * h[0] + (a[2] * b[0] - a[0] * b[2]) * h[1] + (a[0] * b[1] - a[1] * b[0]) * h[2];
}

struct Example {
    const char* name;  // the example file's name with '_' for '-'

    std::multiset<std::string> types;  // the element types meshio gives its blocks
};

class ExodusReaders : public testsupport::InTempDir, public ::testing::WithParamInterface<Example> {};

}  // namespace

TEST_P(ExodusReaders, ExampleReadsBackThroughTheLibraryAndMeshio) {
    const std::string python = python_with_meshio();
    ASSERT_FALSE(python.empty()) << "python3-meshio (with python3-netcdf4) is not installed: run tools/setup.sh";
    testsupport::ProgramOptions options;
    options.cwd = dir();
    options.timeout = std::chrono::hours(1);  // the test's own time limit governs
    std::string file = GetParam().name;  // the example's file name: '-' where the test name has '_'
    for (char& c : file)
        if (c == '_') c = '-';
    const std::string path = std::string(TARNVALE_SOURCE_DIR) + "/examples/" + file + ".model";
    auto r = testsupport::run_program("make-model", {path, "model"}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = testsupport::run_program("VLM2EXO", {"model", "model", "-batch"}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const exotest::ParsedText text = exotest::parse_text(read_file("model.TXT"));
    const std::string refused = exotest::write_exodus_binary(text, (dir() / "model.exo").string());
    ASSERT_EQ(refused, "");
    r = testsupport::run_program(python,
                                 {std::string(TARNVALE_SOURCE_DIR) + "/tests/translators/exodus/read_with_meshio.py",
                                  (dir() / "model.exo").string()},
                                 options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const MeshioMesh mesh = parse_meshio(r.out);

    // The model as the description gives it: nodes by label, elements, and
    // their blocks (block keys, the group unless given).
    const modelwriter::ModelText model = modelwriter::parse_model_file(path);
    const std::vector<std::int32_t> nodes = model.db.items(".NOD");
    std::set<std::int32_t> blocks;
    for (const std::int32_t e : model.db.items(".ELE")) blocks.insert(model.db.word_int(".ELE", e, 32));
    ASSERT_EQ(mesh.points.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            const float x = std::bit_cast<float>(model.db.word(".NOD", nodes[i], 5 + static_cast<std::int32_t>(k)));
            EXPECT_NEAR(mesh.points[i][k], x, 1e-6 * (1 + std::abs(x))) << "node " << nodes[i];
        }
    EXPECT_EQ(mesh.blocks.size(), blocks.size());
    std::multiset<std::string> found;
    std::size_t cells = 0;
    for (const auto& b : mesh.blocks) {
        found.insert(b.type);
        cells += b.cells.size();
        if (b.type != "hexahedron") continue;
        for (const auto& c : b.cells) EXPECT_GT(hexahedron_orientation(mesh.points, c), 0) << "a turned hexahedron";
    }
    EXPECT_EQ(found, GetParam().types);
    EXPECT_EQ(cells, model.db.items(".ELE").size());
}

INSTANTIATE_TEST_SUITE_P(Examples, ExodusReaders,
                         ::testing::Values(Example{"cantilever", {"hexahedron"}},
                                           Example{"cantilever_gravity", {"hexahedron"}},
                                           Example{"two_bar_truss", {"line"}},
                                           Example{"explicit_oscillator", {"line", "vertex"}},
                                           Example{"contact_tetrahedra", {"tetra"}}),
                         [](const ::testing::TestParamInfo<Example>& info) { return std::string(info.param.name); });
