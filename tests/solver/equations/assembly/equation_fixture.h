#pragma once
// Fixtures of the equation-layer tests: a small model built in memory (nodes,
// elements of mock types, equation numbers with free equations first and the
// restrained ones after them), its storage structure (skyline blocks of a
// chosen length, or the sparse rows), and mock element routines whose
// stiffness comes from a closed form. A dense assembly of the same element
// matrices and a dense solver serve as the independent oracle.
#include <array>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "tests/solver/driver/driver_fixture.h"

namespace eqtest {

using Xyz = std::array<double, 3>;
// Full element stiffness (row-major n x n) from the element's node positions.
using StiffnessFn = std::function<std::vector<double>(const std::vector<Xyz>& xyz)>;

// Closed forms.
// A 3-D bar (truss) between two nodes, axial stiffness ea / length, 3 DOFs per node.
std::vector<double> bar3(const Xyz& a, const Xyz& b, double ea);
// A spring of stiffness k along one DOF between two nodes (1 DOF per node).
std::vector<double> spring1(double k);

// Dense oracle: solves A x = b (n x n, row-major) by Gaussian elimination
// with partial pivoting in long double.
std::vector<double> dense_solve(std::vector<double> a, std::vector<double> b);

enum class Storage { skyline, sparse };

class EquationFixture : public drivertest::DriverFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Closes the run files and the report and starts a fresh model with
    // fresh records (the problem name stays).
    void fresh_model();

    // ---- the model ----
    void set_nodes(const std::vector<Xyz>& xyz, int dofs_per_node);
    void fix(int node, int dof) { fixed_.insert({node, dof}); }
    // Adds an element; returns its number.
    int add_element(int type_code, const std::vector<int>& nodes, int group = 1);
    // Numbers the equations, sizes the vectors, and builds the storage:
    // skyline blocks of block_len 8-byte words (0: one block), or the sparse
    // rows.
    void build(Storage storage, std::int64_t block_len = 0);

    // Equation numbers of an element's DOFs (dofs per node each node).
    std::vector<std::int32_t> lm_of(const std::vector<int>& nodes) const;
    // Registers a mock routine for a type code: in phase 1 with the stiffness
    // formed it turns the matrix with TRANS_EMAT and assembles it with
    // ASM_KBLOCK. calls[code] counts its calls.
    void mock(int type_code, StiffnessFn stiffness);

    // The dense stiffness of the free equations (row-major NEQ x NEQ) from
    // the same element matrices, assembled directly.
    std::vector<double> dense_stiffness() const;
    // The free equation of (node, dof).
    std::int32_t eq(int node, int dof) const;

    // Forms and factorises the stiffness, then solves for `load` (free
    // equations); returns the solution's free part and the energy sum.
    std::vector<double> solve(const std::vector<double>& load, double* energy = nullptr);

    int dofs_per_node_ = 3;
    std::vector<Xyz> xyz_;
    std::set<std::pair<int, int>> fixed_;
    struct Element {
        int type, group;
        std::vector<int> nodes;
    };
    std::vector<Element> elements_;
    std::map<int, StiffnessFn> stiffness_;
    std::map<int, int> calls;
    std::int32_t neq_ = 0, vec_len_ = 0;
};

} // namespace eqtest
