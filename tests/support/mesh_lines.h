#pragma once
// A mesh built by a test, written as the node and element statements of a
// model description.
#include <cstddef>
#include <sstream>
#include <string>

namespace testsupport {

// "node N X Y Z" for nodes 1.. and "element E 1 1 0 N..." for elements 1..
// (group 1, material set 1, no real constants); `nodes` holds points of
// three coordinates, `elements` lists of node numbers.
template <class Nodes, class Elements>
std::string mesh_lines(const Nodes& nodes, const Elements& elements) {
    std::ostringstream m;
    m.precision(12);
    for (std::size_t n = 0; n < nodes.size(); ++n)
        m << "node " << n + 1 << " " << nodes[n][0] << " " << nodes[n][1] << " " << nodes[n][2] << "\n";
    for (std::size_t e = 0; e < elements.size(); ++e) {
        m << "element " << e + 1 << " 1 1 0";
        for (const int n : elements[e]) m << " " << n;
        m << "\n";
    }
    return m.str();
}

} // namespace testsupport
