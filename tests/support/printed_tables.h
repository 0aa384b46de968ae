#pragma once
// Readers of the tables of a printed report that several solver-run tests
// compare against closed forms.
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The printed displacements of `node`, one row of its first `dofs` values per
// printed step, read from the displacement tables (the reaction tables that
// follow them are skipped).
inline std::vector<std::vector<double>> printed_displacements(const std::string& report, int node, int dofs) {
    std::vector<std::vector<double>> steps;
    std::istringstream in(report);
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find(" D i s p l a c e m e n t s   f o r   s t e p") != std::string::npos) table = true;
        if (line.find("R e a c t i o n") != std::string::npos) table = false;
        if (!table) continue;
        std::istringstream row(line);
        int n = 0;
        std::vector<double> values(static_cast<std::size_t>(dofs));
        bool read = static_cast<bool>(row >> n);
        for (auto& v : values) read = read && static_cast<bool>(row >> v);
        if (read && n == node) steps.push_back(values);
    }
    return steps;
}

} // namespace testsupport
