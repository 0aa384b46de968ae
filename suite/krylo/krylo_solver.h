#pragma once
// The numerical core of the Krylo library: element-by-element storage, the
// elimination of links and constraint equations, and preconditioned
// conjugate gradients on the reduced equations. Unknowns are 0-based here.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace krylo {

// A failure of the solve, with its reason for the application.
struct SolveFailure {
    std::string text;
};

// A linear relation sum(coef u(unknown)) = rhs between unknowns; `origin`
// names it in messages ("link 3", "constraint equation 2").
struct Relation {
    std::vector<std::pair<std::int64_t, double>> terms;
    double rhs = 0.0;
    std::string origin;
};

struct System {
    std::int64_t unknowns = 0;
    // Elements: element e's unknowns at dofs[dof_start[e] .. dof_start[e+1]),
    // its packed matrix (upper triangle by columns) at matrices[mat_start[e] ..).
    std::vector<std::int64_t> dof_start{0};
    std::vector<std::int64_t> mat_start{0};
    std::vector<std::int64_t> dofs;
    std::vector<double> matrices;
    std::vector<std::uint8_t> held;     // per unknown: 1 held at held_value
    std::vector<double> held_value;
    std::vector<double> load;           // per unknown
    std::vector<Relation> relations;    // links and constraint equations, in order
    // Pairs of unknowns tied by stiff springs (links counted among the elements).
    std::vector<std::pair<std::int64_t, std::int64_t>> springs;

    explicit System(std::int64_t n = 0);
    void add_element(const std::vector<std::int64_t>& element_dofs, const double* packed);
    std::int64_t element_count() const { return static_cast<std::int64_t>(dof_start.size()) - 1; }
};

struct SolveOptions {
    double tolerance = 1e-8;
    std::int64_t iteration_limit = 0;  // 0: max(1000, 2 n)
};

struct SolveResult {
    std::vector<double> solution;  // per unknown
    std::int64_t iterations = 0;
    std::int64_t solved_for = 0;   // unknowns the iterations ran on
    double residual = 0.0;         // ||r|| / ||b|| at the end (0 when b is 0)
    std::int64_t redundant = 0;    // relations found redundant
    double spring_stiffness = 0.0; // stiffness of the tying springs (0: none)
};

// Solves the system; throws SolveFailure.
SolveResult solve(System& system, const SolveOptions& options);

} // namespace krylo
