#pragma once
// The reference values an example model states in its head, one a line:
//
//   # check: displacement NODE DOF VALUE TOL%    last displacement table
//   # check: nodal-stress NODE COMP VALUE TOL%   stress tables of the last
//                                                step (xx, yy, zz, xy, yz,
//                                                xz; mean of the node's rows)
//   # check: truss-stress ELEMENT VALUE TOL%     truss stress table
//   # check: reaction-sum DOF VALUE TOL%         sum over the last reaction table
//   # check: contact-total COMPONENT VALUE TOL%  TOTAL line of the contact forces
//                                                (1-3 the normal forces, 4-6
//                                                the friction forces of a
//                                                frictional contact)
//   # check: contact-node NODE COMPONENT VALUE TOL%
//                                                a node's contact force in the
//                                                last contact table (the sum
//                                                of its rows; 1-3 normal,
//                                                4-6 friction)
//   # check: least-load-parameter VALUE TOL%     smallest "Load parameter ="
//                                                of the run (a limit point)
//   # check: gap-force NODE VALUE TOL%           normal force of the gap at
//                                                contact node NODE in the last
//                                                gap force table
//   # check: connector-axial ID VALUE TOL%       axial force of connector ID
//                                                (its ".SL1" condition) in the
//                                                last connector reaction table
//
// and the values a run's printed report gives for them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace examplecheck {

struct Check {
    std::string kind;               // "malformed" for a line that names no value and tolerance
    std::vector<std::string> args;
    double value = 0, tolerance = 0;  // tolerance relative
    std::string text;               // the line as written
};

std::vector<std::string> lines_of(const std::string& text);

// The "# check:" lines of a model description.
std::vector<Check> checks_of(const std::string& model);

// The value a check reads from the report's lines, or nothing with the
// reason in `why`.
std::optional<double> observed(const Check& c, const std::vector<std::string>& report, std::string& why);

// True when the observed value lies within the check's tolerance.
bool agrees(const Check& c, double got);

// The largest translation of the last displacement table: its node, DOF (1
// to 3) and value (signed).
struct Largest {
    long node = 0;
    int dof = 0;
    double value = 0;
};
std::optional<Largest> largest_displacement(const std::vector<std::string>& report);

// The run status the solver left in the problem's ".MAS" (item 19, word 13):
// 0 converged, 1 stopped in step 1, 2 stopped in a later step, 3 stopped in
// the first step of a restart, 1 while a run is under way; nothing when the
// file cannot be read.
std::optional<int> run_status(const std::filesystem::path& problem);

} // namespace examplecheck
