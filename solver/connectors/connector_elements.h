#pragma once
// The two-point connector element (ties and point-to-point springs, type
// codes 33 and 34) as the truss/spring element routine computes it with the
// operations here, the preload of bolt bars for the beam group, the triangle
// accumulator of the beam-source set-up, and the connector reaction report
// with its results file ".CNT".
//
// Element layout: up to twelve node slots, slots 1-6 for end 1 and 7-12 for
// end 2 (a zero slot holds no node); the number of nodes of an end is the
// highest slot of the end that holds a node. One node makes a node end;
// three or more a face end, whose point is given by its natural coordinates
// (xi, eta) on the face, read from the element data list (ADD_LIST /
// NEXT_LIST) in element order as xi1, eta1, xi2, eta2. Element vectors and
// matrices run over the element's node slots, `dofs_per_node` (3 or 6)
// components per slot, in the order of the element's DOF map (ELEM_LM).
#include <array>
#include <cstdint>
#include <span>

namespace solver::connectors {

struct ConnectorEnd {
    std::int32_t count = 0;              // nodes of the end
    std::array<std::int32_t, 6> slot{};  // element slot (from 0) of each node
    std::array<double, 9> N{};           // weight of each node
    std::array<double, 18> dN{};         // dN/dxi, dN/deta of each node
    std::array<double, 3> t1{}, t2{};    // face tangents at the point
    double J = 0;                        // face area measure at the point
    std::array<double, 3> X{};           // the end point
    std::array<double, 6> U{};           // the end displacement (3 or 6 components)
    std::array<double, 2> coords{};      // natural coordinates (0 for a node end)
};

// The current connector element (filled by CONNECTOR_FRAME).
struct ConnectorElemWork {
    std::array<ConnectorEnd, 2> ends;
    std::int32_t selector = 0;
    std::int32_t dofs_per_node = 3;
    std::int32_t slots = 0;              // node slots of the element
    std::array<double, 3> w1{}, w2{};    // unit vectors across the axis
    std::array<double, 3> shear{};       // shear force vector of the last force pass
    double torsion = 0;                  // torsion moment T = k_r phi
    std::array<double, 3> torsion_vector{};
    std::array<double, 72> element_u{};  // the element's displacements (slots x dofs_per_node)
    void reset() { *this = ConnectorElemWork{}; }
};
extern ConnectorElemWork CONNECTOR_ELEM_WORK;

// The spring parameters the truss material set-up provides for the current
// connector element from its real constants: shear and torsional stiffness,
// tension and compression factors (1 for a linear spring; 0 for the inactive
// sense of a tension-only or compression-only spring), the switch offset and
// the initial axial force.
struct ConnectorSpring {
    double k_s = 0, k_r = 0;
    double f_t = 1, f_c = 1;
    double g = 0;
    double F0 = 0;
    void reset() { *this = ConnectorSpring{}; }
};
extern ConnectorSpring CONNECTOR_SPRING;

// End geometry of the current element: node coordinates (three floats per
// node slot), the element's DOF count and the selector (0 plain truss: nodes
// 1 and 2; 1 three components per node; 2 six). Displacements are gathered
// from the current total displacements through the element's DOF map.
void CONNECTOR_FRAME(std::span<const float> node_xyz, std::int32_t dof_count, std::int32_t selector);

// Internal forces (and, in a dynamic analysis with the mass option, the
// lumped mass) of the current element: load vector R (global), unit axis a,
// axial strain, axial stiffness and force (both may be rescaled by the
// tension/compression switch), half the element's mass, the element's
// equation numbers, the selector and the element force vector.
void CONNECTOR_ELEM_FORCE(std::span<double> load, const std::array<double, 3>& a, double strain, double& k_a,
                          double& P, double half_mass, std::span<const std::int32_t> eqs, std::int32_t selector,
                          std::span<double> fe);
// The lumped mass of the last force pass (per element DOF).
std::span<const double> connector_lumped_mass();

// Element stiffness of the current element, packed upper triangle of order
// slots x dofs_per_node: end_matrix is the 6 x 6 end-point matrix (row by
// row), holding zeros or the caller's geometric stiffness on entry.
void CONNECTOR_ELEM_STIFF(std::span<double> k_packed, std::span<double, 36> end_matrix, const std::array<double, 3>& a,
                          double k_a, std::span<const std::int32_t> eqs, std::int32_t selector, std::span<double> fe);

// Torsion terms about the axis: mode 1 adds k_r B^T B u to the element
// forces, mode 2 adds k_r B^T B to the packed stiffness.
void CONNECTOR_TORSION(std::span<double> target, const std::array<double, 3>& a, std::int32_t mode);

// The bolt preload of a beam element: the element's two node rows, its
// current end translations, the preload value, section area and modulus,
// and whether the beam carries its forces on from its saved state (else
// from its total displacements); replaces both copies of the initial strain
// and sets the factor on the axial stiffness for bolt bars.
//
// A bolt bar carries its preload P as a force through the first step (its
// axial stiffness nearly 0, its initial strain P / (E A)), whatever the
// stiffness of the parts it clamps; its elongation at the end of that step
// is then locked in, and from the second step on it stretches with its full
// stiffness from there: N = P + (E A / L) (elongation - locked elongation),
// the joint diagram of a preloaded bolt.
struct BeamPreload {
    std::array<double, 3> u1{}, u2{};
    double preload = 0, area = 0, modulus = 0;
    bool incremental = false;
    double initial_strain = 0, initial_strain_copy = 0;
    double axial_factor = 1;
};
void CONNECTOR_PRELOAD(std::span<const float, 3> x1, std::span<const float, 3> x2, std::int32_t large_displacement,
                       BeamPreload& beam);

// Adds the triangle of three nodes to an area sum and the area times the
// triangle's centroid to the centroid sums.
void CONNECTOR_NODE_DATA(double& area, std::int32_t n1, std::int32_t n2, std::int32_t n3, double& sx, double& sy,
                         double& sz);

// The connector of the current element, from the first real constant of its
// set: connector number (0 for elements no connector made) and role.
struct ConnectorIdentity {
    std::int32_t connector = 0;
    std::int32_t role = 0;
    std::int32_t elements = 1;     // elements of a spring connector
    std::int32_t reporting = 0;    // the bolt element that writes the record
};
ConnectorIdentity connector_identity();

// Collects the forces of a connector element for the reaction report and
// ".CNT". Beam bars (caller 1): twelve end forces in local axes (axial, two
// shears, torsion, two bending moments per end) and the 3 x 3 local axes
// (column k local axis k, stored column by column). Truss connector elements
// (caller 2): the axial force and the unit axis.
void PRINT_CONNECTOR_REACTIONS(std::span<const double> forces, std::span<const double> axes, std::int32_t caller);

// The ".CNT" writer state (for tests and the restart).
struct CntState {
    std::int64_t next = 80;
    std::int64_t step_start = 0;
    std::int32_t record_words = 60;
    std::int32_t steps = 0;
    float last_time = -1.0e30f;
    std::int32_t slot = 0;
    std::int32_t last_connector = 0;
    std::int32_t blocks = 0;
    std::array<double, 6> remote_sums{};
    // Spring and tie connectors summed over their elements.
    std::int32_t counted = 0;
    std::int32_t counting_connector = 0;
    double axial = 0, torsional = 0;
    std::array<double, 3> axis{}, shear{};
    void reset() { *this = CntState{}; }
};
extern CntState CNT_STATE;

} // namespace solver::connectors
