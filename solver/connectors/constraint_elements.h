#pragma once
// The penalty constraint elements: what their set-up keeps and the row
// builders of the element routines (coupled-DOF links, constraint
// equations, point-to-point ties, general two-node stiffness, rigid
// couplings to an edge and node-to-edge/face couplings).
//
// A constraint element's stiffness is sum over its rows r of w_r b_r b_r^T
// (the upper triangle packed row by row, 6 DOFs per node in node order:
// three translations, three rotations). Its internal force is the stiffness
// times the element's displacements (minus the value term of a constraint
// equation), so that a constraint keeps its force in the out-of-balance
// vector of every iteration.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::connectors {

// What the constraint set-up keeps for the element routines.
struct ConstraintState {
    std::int32_t dof_count = 0;      // nodal DOF count of the constraint code (never lowered)
    std::int32_t link_group_flag = 0;  // the link-group flag FLAG_GROUP_TYPE19 leaves cleared
    std::int32_t source_records = 0; // ".SL2"/".JB2" records of the connector couplings
    bool source_is_jb2 = false;
    void reset() { *this = ConstraintState{}; }
};
extern ConstraintState CONSTRAINT_STATE;

// Constraint rows over m element DOFs: k rows, each a vector of m values,
// with their penalties.
struct ConstraintRows {
    std::int32_t m = 0;
    std::vector<std::vector<double>> rows;
    std::vector<double> weights;
    void clear(std::int32_t dofs) {
        m = dofs;
        rows.clear();
        weights.clear();
    }
    std::vector<double>& add(double weight) {
        rows.emplace_back(static_cast<std::size_t>(m), 0.0);
        weights.push_back(weight);
        return rows.back();
    }
};

// The element matrix of a constraint element of type 20, 24, 25, 26, 28 or
// 29 with n nodes from the current element's coordinates (ELEM_DOFS), nodes
// and coordinate system, its real constants and the penalty p: the packed
// stiffness K over m = 6n DOFs (n may shrink for a collapsed coupling face),
// the value vector fv of a constraint equation (-P b c) and whether it is
// turned to the nodal systems. False when the element adds nothing.
struct ConstraintMatrix {
    std::int32_t n = 0, m = 0;
    std::vector<double> K, fv;
    bool transform = true;
};
bool constraint_matrix(std::int32_t type, std::int32_t n, std::span<const float> constants, double p,
                       ConstraintMatrix& out);

// The packed stiffness of the rows: sum w_r b_r b_r^T (entries where either
// factor is exactly 0 are not added).
void rows_stiffness(const ConstraintRows& rows, std::span<double> packed);

// Point-to-point tie rows (k = 1, 3 or 6) of two nodes; false for a 1-row
// tie whose nodes coincide.
bool TIE_ROWS(std::int32_t k, const std::array<double, 3>& x1, const std::array<double, 3>& x2, double p,
              ConstraintRows& rows);

// The parameter of the edge point nearest to the dependent node x1 by
// bisection (straight edge of x2, x3; curved edge of ends x2, x3 and middle
// x4); false when the edge has no length or the bisection finds nothing.
bool EDGE_PROJECT(const std::array<double, 3>& x1, std::span<const std::array<double, 3>> edge, bool curved, double& xi);

struct EdgeFrame {
    std::array<double, 3> N{}, dN{};   // shape values and derivatives of the edge nodes
    double J = 0;                      // length of dx/dxi
    std::array<double, 3> t{};         // unit tangent
    std::array<double, 3> n1{}, n2{};  // unit normals (not for 6 rows)
};
EdgeFrame EDGE_FRAME(std::int32_t k, std::span<const std::array<double, 3>> edge, bool curved, double xi);

// Rows of a rigid or connector coupling of node 1 to the edge of nodes 2..n
// (n = 3 straight, 4 curved) and to the face of nodes 2..n; rotation mode as
// the element routine determines it (0 rotations from the edge or face
// translations, 1 none, 2 from the edge or face rotations). The edge route
// returns false (and the routine ends the run) for a wrong node count or a
// failed projection; the face route returns false when the node does not
// project onto the face (no rows). `offset` is the distance from node 1 to
// the projected edge point, or to the mean of the face nodes.
bool EDGE_COUPLING_ROWS(std::int32_t n, std::int32_t k, std::span<const std::array<double, 3>> x, std::int32_t mode,
                        ConstraintRows& rows, double p, double& offset);
bool FACE_COUPLING_ROWS(std::int32_t n, std::int32_t k, std::span<const std::array<double, 3>> x, std::int32_t mode,
                        ConstraintRows& rows, double p, double& offset);
// The face rows from the face's shape values N (n - 1), their derivatives
// dN (d/dr, d/ds per node) and unit normal at the projected point.
bool face_coupling_rows_at(std::int32_t n, std::int32_t k, std::span<const std::array<double, 3>> x,
                           std::int32_t mode, std::span<const double> N, std::span<const double> dN,
                           const std::array<double, 3>& normal, ConstraintRows& rows, double p, double& offset);

// The rows of a type-26 or type-29 coupling element from the current
// element's coordinates, DOF map and real constants; n shrinks when a face
// node collapsed onto its neighbour. False when the element adds nothing.
bool coupling_rows(std::int32_t type, std::int32_t& n, std::span<const float> constants, ConstraintRows& rows);

} // namespace solver::connectors
