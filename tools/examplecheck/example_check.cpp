// example-check MODEL PROBLEM
//
// Says what a run of an example model found: how the run ended (the status
// words it left in PROBLEM.MAS), the largest displacement of the last
// printed step (PROBLEM.OUT) and, for each "# check:" line of the model
// description, the value the report gives against the reference value and
// its tolerance. Exit status: 0 when the run converged and every value
// agrees, 1 otherwise, 2 for wrong arguments or unreadable files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/examplecheck/example_checks.h"

namespace {

bool read_text(const std::filesystem::path& p, std::string& text) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", v);
    return buffer;
}

std::string ending(const std::optional<int>& status) {
    if (!status) return "unknown (the status words could not be read)";
    switch (*status) {
    case -1: return "the analysis has not been run";
    case 0: return "the analysis converged to its end";
    case 1: return "the analysis stopped in its first step (or did not end)";
    case 2: return "the analysis stopped in a later step";
    case 3: return "the restarted analysis stopped in its first step";
    default: return "unknown run status " + std::to_string(*status);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: example-check MODEL PROBLEM\n";
        return 2;
    }
    const std::filesystem::path model = argv[1], problem = argv[2];
    std::string description, report_text;
    if (!read_text(model, description)) {
        std::cerr << "example-check: cannot read " << model.string() << "\n";
        return 2;
    }
    const std::filesystem::path out = problem.string() + ".OUT";
    if (!read_text(out, report_text)) {
        std::cerr << "example-check: cannot read " << out.string() << "\n";
        return 2;
    }
    const auto report = examplecheck::lines_of(report_text);
    const auto status = examplecheck::run_status(problem);
    bool good = status && *status == 0;
    std::cout << "How the run ended: " << ending(status) << " (report: " << out.string() << ")\n";
    if (const auto largest = examplecheck::largest_displacement(report))
        std::cout << "Largest displacement of the last printed step: " << number(largest->value) << " at node "
                  << largest->node << ", direction " << largest->dof << "\n";
    else
        std::cout << "Largest displacement: the report holds no displacement table\n";
    const auto checks = examplecheck::checks_of(description);
    if (!checks.empty()) std::cout << "Reference values of " << model.filename().string() << ":\n";
    for (const auto& c : checks) {
        const std::string what = c.text.substr(c.text.find(':') + 1);
        std::string why;
        const auto got = c.kind == "malformed" ? std::nullopt : examplecheck::observed(c, report, why);
        if (!got) {
            std::cout << " " << what << ": not found (" << (why.empty() ? "malformed line" : why) << ")\n";
            good = false;
            continue;
        }
        const bool ok = examplecheck::agrees(c, *got);
        good = good && ok;
        std::cout << " " << what << ": got " << number(*got) << ", reference " << number(c.value) << " within "
                  << number(100 * c.tolerance) << "%: " << (ok ? "agrees" : "DIFFERS") << "\n";
    }
    return good ? 0 : 1;
}
