#pragma once
// Readers of the printed report of a gap model's run, shared by the gap
// process tests.
#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>

namespace gaptest {

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The rows of the last gap force table: node -> normal force.
inline std::map<int, double> gap_forces(const std::string& out) {
    std::map<int, double> forces;
    const auto head = out.rfind(" G A P    F O R C E S    A T    S T E P");
    if (head == std::string::npos) return forces;
    const auto end = out.find(" D i s p l a c e m e n t s", head);
    std::istringstream in(out.substr(head, end - head));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        int node = 0, group = 0;
        double f = 0;
        if (row >> node >> group >> f && group == 2) forces[node] = f;
    }
    return forces;
}

// The printed displacement (x, y, z) of a node in the last displacement
// table; NaN when the table or the node is missing.
inline std::array<double, 3> displacement(const std::string& out, int node) {
    std::array<double, 3> u{NAN, NAN, NAN};
    const auto head = out.rfind(" D i s p l a c e m e n t s   f o r   s t e p");
    if (head == std::string::npos) return u;
    const std::string key = "\n" + std::string(7 - std::to_string(node).size(), ' ') + std::to_string(node) + " ";
    const auto at = out.find(key, head);
    if (at == std::string::npos) return u;
    std::istringstream row(out.substr(at + 1, 60));
    int n = 0;
    row >> n >> u[0] >> u[1] >> u[2];
    return u;
}

// The printed x displacement of a node in the last displacement table.
inline double x_displacement(const std::string& out, int node) { return displacement(out, node)[0]; }

// The rows of the last reaction table: node -> (fx, fy, fz).
inline std::map<int, std::array<double, 3>> reactions(const std::string& out) {
    std::map<int, std::array<double, 3>> rows;
    const auto head = out.rfind("R e a c t i o n     F o r c e s");
    if (head == std::string::npos) return rows;
    std::istringstream in(out.substr(head, out.find("Stress Calculation", head) - head));
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        int node = 0;
        std::array<double, 3> f{};
        if (row >> node >> f[0] >> f[1] >> f[2]) rows[node] = f;
    }
    return rows;
}

} // namespace gaptest
