#pragma once
// Make-model text of fixed gap targets, shared by the gap process tests.
#include <array>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace gaptest {

// Fixed target nodes 20, 21, ... (restrained in x, y, z) and the ".MSH"
// records 401, 402, ... of the segments (their node lists).
inline std::string fixed_targets(const std::vector<std::array<double, 3>>& nodes,
                                 const std::vector<std::vector<int>>& segments) {
    std::ostringstream m;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        m << "node " << 20 + i << " " << nodes[i][0] << " " << nodes[i][1] << " " << nodes[i][2] << "\nrestraint "
          << 20 + i << " 111\n";
    for (std::size_t s = 0; s < segments.size(); ++s) {
        m << "item .MSH " << 401 + s << " 1=2";
        for (std::size_t j = 0; j < segments[s].size(); ++j) m << " " << j + 2 << "=" << segments[s][j];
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
// (surface kind and nodes per segment given), one gap per face node, on the
// given solver; the target nodes and the ".MSH" records of the segments come
// with `targets`.
inline std::string bar_against_targets(int solver, const std::string& group_words, const std::string& targets,
                                       double load, double increment = 1) {
    std::ostringstream m;
    m << "control end_time 1.0\ncontrol input_increment " << increment << "\ncontrol SOLVER_OPTION " << solver << "\n"
      << "material 1 ex=200000.0 nuxy=0.0\nmaterial 2 ex=400000.0 nuxy=0.0\n"
      << "group 1 45\nbrick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\nrestrain-plane x 0 111\n" << targets
      << "group 2 37 0 0 0 " << group_words << " 0 1 0\nreal 1 2 0.0\n";
    int element = 10;
    for (const int n : {2, 4, 6, 8}) m << "element " << element++ << " 2 1 1 " << n << "\nforce " << n << " 1 " << load << "\n";
    return m.str();
}

} // namespace gaptest
