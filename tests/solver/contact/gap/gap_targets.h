#pragma once
// Make-model text of fixed gap targets, shared by the gap process tests.
#include <array>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace gaptest {

// Fixed target nodes 20, 21, ... (restrained in x, y, z) and the target
// segments of gap group 2 (their node lists; ".MSH" records 401, 402, ...).
inline std::string fixed_targets(const std::vector<std::array<double, 3>>& nodes,
                                 const std::vector<std::vector<int>>& segments) {
    std::ostringstream m;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        m << "node " << 20 + i << " " << nodes[i][0] << " " << nodes[i][1] << " " << nodes[i][2] << "\nrestraint "
          << 20 + i << " 111\n";
    for (const auto& segment : segments) {
        m << "gap-target 2";
        for (const int node : segment) m << " " << node;
        m << "\n";
    }
    return m.str();
}

// Fixed target triangles at x = 1.1 over the grid of the given y and z
// lines, each grid square split along its rising diagonal; node order runs
// clockwise in (y, z) so that the face normals point back at a bar on the
// side of smaller x.
inline std::string triangle_grid(const std::vector<double>& ys, const std::vector<double>& zs) {
    std::vector<std::array<double, 3>> nodes;
    for (const double z : zs)
        for (const double y : ys) nodes.push_back({1.1, y, z});
    const auto id = [&](std::size_t i, std::size_t j) { return static_cast<int>(20 + j * ys.size() + i); };
    std::vector<std::vector<int>> faces;
    for (std::size_t j = 0; j + 1 < zs.size(); ++j)
        for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
            faces.push_back({id(i, j), id(i, j + 1), id(i + 1, j + 1)});
            faces.push_back({id(i, j), id(i + 1, j + 1), id(i + 1, j)});
        }
    return fixed_targets(nodes, faces);
}

// A unit brick bar (group 1, fixed at x = 0) pulled by 4 x `load` on its
// face x = 1 against target segments of a node-to-surface gap group 2
// (`target`: its kind and nodes per segment, "face segment=4" or "line"),
// one gap per face node, on the given solver; the target nodes and segments
// come with `targets`.
inline std::string bar_against_targets(int solver, const std::string& target, const std::string& targets, double load,
                                       double increment = 1) {
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment " << increment << "\ncontrol SOLVER_OPTION " << solver << "\n"
      << "material 1 ex=200000.0 nuxy=0.0\nmaterial 2 ex=400000.0 nuxy=0.0\n"
      << "group 1 45\nbrick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\nrestrain-plane x 0 111\n" << targets
      << "gap-group 2 " << target << "\ngap-constants 1 2\n";
    int element = 10;
    for (const int n : {2, 4, 6, 8}) m << "gap " << element++ << " 2 1 " << n << "\nforce " << n << " 1 " << load << "\n";
    return m.str();
}

} // namespace gaptest
