#pragma once
// Readers of the printed report of a gap model's run, shared by the gap
// process tests.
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

// The printed x displacement of a node in the last displacement table.
inline double x_displacement(const std::string& out, int node) {
    const auto head = out.rfind(" D i s p l a c e m e n t s   f o r   s t e p");
    if (head == std::string::npos) return NAN;
    const std::string key = "\n" + std::string(7 - std::to_string(node).size(), ' ') + std::to_string(node) + " ";
    const auto at = out.find(key, head);
    if (at == std::string::npos) return NAN;
    std::istringstream row(out.substr(at + 1, 40));
    int n = 0;
    double x = 0;
    row >> n >> x;
    return x;
}

} // namespace gaptest
