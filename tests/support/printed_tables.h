#pragma once
// Readers of the tables of a printed report that several solver-run tests
// compare against closed forms.
#include <algorithm>
#include <array>
#include <map>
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

// The node tables of one kind, step by step (`header`: " D i s p l a c e m e n t s   f o r   s t e p"
// or "R e a c t i o n     F o r c e s   f o r   s t e p"): per printed step
// the rows of node and six values, by node, the first three values kept.
// A table ends at the next table of another kind, a stress table or the
// contact-force block that follows a step.
inline std::vector<std::map<int, std::array<double, 3>>> printed_node_tables(const std::string& report,
                                                                            const std::string& header) {
    std::vector<std::map<int, std::array<double, 3>>> steps;
    std::istringstream in(report);
    bool table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find(header) != std::string::npos) {
            steps.emplace_back();
            table = true;
            continue;
        }
        for (const char* end : {" D i s p l a c e m e n t s", "R e a c t i o n", "(GC)", "TIME STEP"})
            if (line.find(end) != std::string::npos) table = false;
        if (!table) continue;
        std::istringstream row(line);
        int n = 0;
        std::array<double, 6> v{};
        std::string more;
        if (row >> n >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] && !(row >> more))
            steps.back()[n] = {v[0], v[1], v[2]};
    }
    return steps;
}

// One row of the last contact-force table: the contact element, the node,
// the target and the numbers that follow (the normal force and its size,
// then the friction force and its size when the contact has friction).
struct ContactForceRow {
    int element = 0, node = 0, target = 0;
    std::vector<double> values;
};
inline std::vector<ContactForceRow> last_contact_forces(const std::string& report) {
    std::vector<ContactForceRow> rows;
    const auto at = report.rfind("FORCES ON THE ACTIVE CONTACT ELEMENT(S)");
    if (at == std::string::npos) return rows;
    std::istringstream in(report.substr(at));
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (line.find("TOTAL") != std::string::npos) break;
        std::istringstream row(line);
        ContactForceRow r;
        if (!(row >> r.element >> r.node >> r.target)) continue;
        for (double x = 0; row >> x;) r.values.push_back(x);
        if (r.values.size() >= 3) rows.push_back(r);
    }
    return rows;
}

// Grid lines over [0, end]: spacing h up to `fine`, then growing by `ratio`
// (a last cell shorter than 0.3 of its step joins the one before).
inline std::vector<double> graded_grid(double end, double fine, double h, double ratio) {
    std::vector<double> g{0};
    double step = h;
    while (g.back() < end - 1e-9) {
        if (g.back() >= fine - 1e-9) step *= ratio;
        g.push_back(std::min(end, g.back() + step));
        if (end - g.back() < 0.3 * step) g.back() = end;
    }
    return g;
}

} // namespace testsupport
