#pragma once
// Fixture of the continuum element tests: a solid model built in memory
// (nodes, elements, groups, material sets and equation numbers in the run's
// records, as the model read and the input set-up leave them), element passes
// run element by element through the group routine, a dense assembly of the
// element matrices, and a small dense solver.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/solver/driver/driver_fixture.h"

namespace soltest {

struct Material {
    double E = 200000.0, nu = 0.3, density = 0.0, alpha = 0.0;
    double yield = 0.0, tangent = 0.0;  // elastic-plastic materials: yield stress, tangent modulus
};

// A dense symmetric system of the model's equations.
struct Dense {
    std::int32_t n = 0;
    std::vector<double> K;  // row-major n x n
    std::vector<double> f;  // the pass's global vector
    double& at(std::int32_t i, std::int32_t j) { return K[static_cast<std::size_t>(i) * n + j]; }
};

class SolidFixture : public drivertest::DriverFixture {
protected:
    void SetUp() override;

    // Model building (numbers from 1).
    std::int32_t add_node(double x, double y, double z);
    std::int32_t add_element(const std::vector<std::int32_t>& nodes, std::int32_t group = 1, std::int32_t material = 1,
                             std::int32_t csys = 0, std::int32_t rc = 0);
    // An element of another type code (2 truss, 18 spring, ...).
    std::int32_t add_typed_element(std::int32_t type_code, const std::vector<std::int32_t>& nodes,
                                   std::int32_t group = 1, std::int32_t material = 1, std::int32_t rc = 0);
    // A real-constant set; returns its number (from 1).
    std::int32_t add_real_constants(const std::vector<float>& values);
    // Group words 2..9; word 1 is the element library (45 solids, 98 4-node
    // and 92 10-node tetrahedra).
    void set_group(std::int32_t group, std::array<std::int32_t, 8> words2_to_9 = {}, std::int32_t library = 45);
    void set_material(std::int32_t set, const Material& m);
    // A brick of elements over [0, L] x [0, W] x [0, H], divisions nx, ny, nz,
    // 8- or 20-node elements; returns the element numbers.
    std::vector<std::int32_t> brick(double L, double W, double H, int nx, int ny, int nz, int nodes_per_element,
                                    std::int32_t group = 1, std::int32_t material = 1);
    // A box [0, L] x [0, W] x [0, H] of nx x ny x nz cubes, each split into
    // six tetrahedra along its main diagonal (a conforming mesh), with 4 or
    // 10 nodes per element; every element positively oriented.
    void tet_box(double L, double W, double H, int nx, int ny, int nz, int nodes, std::int32_t group = 1);
    // The signed volume (times 6) of the tetrahedron of the first four nodes.
    double orientation(const std::vector<std::int32_t>& v) const;
    // Fills the run's records from what was added: every node gets three free
    // equations, node after node.
    void build();

    // One element pass through the group routine: phase 1 assembles the dense
    // stiffness (and the global vector receives minus the internal forces),
    // phase 2 the stress pass of the given kind, phase 3 the mass.
    Dense pass(std::int32_t phase, std::int32_t stress_pass_kind = 0);
    // The element's packed stiffness as a full matrix (after its phase-1 call).
    static std::vector<double> element_matrix(std::int32_t d);
    // Calls the group routine for one element in phase 1; d its DOF count.
    std::int32_t element_stiffness(std::int32_t element);

    // Sets the step's displacements (equation order).
    static void set_displacements(const std::vector<double>& u);
    // Solves K u = f with the equations in `fixed` held at 0.
    static std::vector<double> solve(Dense system, const std::vector<std::int32_t>& fixed);
    // The equation of node n, DOF j (1..3).
    static std::int32_t eq(std::int32_t node, int dof);
    // The report written so far.
    std::string report() const;

    struct Node {
        double x, y, z;
    };
    std::vector<Node> nodes_;
    struct Element {
        std::vector<std::int32_t> nodes;
        std::int32_t group, material, csys, rc;
        std::int32_t type = 6;
    };
    std::vector<Element> elements_;
    std::vector<std::array<std::int32_t, 9>> groups_;
    std::vector<Material> materials_;
    std::vector<std::vector<float>> real_constants_;
    // Free equations per node that build() numbers (3 translations, or 6
    // with the rotations).
    std::int32_t dofs_per_node_ = 3;
};

// Gauss elimination of a dense symmetric positive definite system (row-major).
std::vector<double> dense_solve(std::vector<double> A, std::vector<double> b, std::int32_t n);

} // namespace soltest
