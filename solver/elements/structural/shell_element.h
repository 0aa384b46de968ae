#pragma once
// The shell element family's element-level routines: the element set-up of
// every call, the sub-triangle loop that forms the element matrix and
// forces, the lumped mass, the through-thickness driver of one facet with
// its stress-pass output sums, and the stress printout.
//
// The element routine itself, SHELL_ELEM, is declared in
// structural_services.h (the group dispatcher calls it by type code).
// Everything works on the current element of CUR_GROUP and the records of
// shell_records.h.
#include <array>
#include <cstdint>
#include <span>

#include "solver/equations/assembly/stiffness_queue.h"

namespace solver::elements {

// ---- Element set-up ----

// Sets up the current element: the skyline-block test of a stiffness pass
// (out_of_block bit 0 set and nothing else done when the element's equations
// lie outside the block), the real constants, the layer table of a
// composite shell, the material data of a homogeneous shell at the element
// temperature (material_code 1 may become 2 for an orthotropic set), its
// initial strain, expansion coefficients and density, and the element's
// total displacements and step increments (increments := totals for a
// linear element, linear_element 0).
void SHELL_MATSET(std::int32_t dofs, std::int32_t& out_of_block, std::int32_t& material_code,
                  std::int32_t& creep_word, std::int32_t composite, std::int32_t linear_element,
                  std::int32_t nonlinear);

// ---- Sub-triangles, element matrix and lumped mass ----

// Position (from 1) of term (i, j) of a symmetric n x n matrix in its packed
// upper triangle stored row by row.
std::int32_t PACKED_INDEX(std::int32_t i, std::int32_t j, std::int32_t n);

// Fills SUBTRI_NODES for `count` sub-triangles of an element of node kind 1
// (three nodes), 2 (four) or 3 (six); six-node shells choose their fourth
// triangle by the parity of the element label.
void SHELL_SUBTRI_SETUP(std::int32_t count, std::int32_t node_kind);

// The collapsed-node test of a four-node shell: adjacent nodes 2-3, 1-2 or
// 4-1 at one point end the run with the ECHECK line (nodes 3 and 4 may
// coincide). Returns true when nodes 3 and 4 coincide.
bool SHELL_ECHECK_MSG();

// The sub-triangle loop of phases 1 and 2: the packed element matrix
// (SHELL_ELEMENT.K) and force vector (SHELL_ELEMENT.f) of the current
// element, and in the stress pass the output sums of every sub-triangle.
// The element's face and edge pressures go into the global load vector.
// subtri_count receives the number of sub-triangles.
void SHELL_STIFF(std::span<double> global, std::int32_t node_kind, std::int32_t form_option, std::int32_t material_code,
                 std::int32_t nonlinear, std::int32_t dofs, std::int32_t creep_word, std::int32_t temp_word,
                 std::int32_t composite, std::int32_t& subtri_count, std::int32_t nodal_output,
                 std::int32_t output_axes);

// For the scope of the object SHELL_STIFF records the stiffness of the
// current element's facets in `entry` (nothing when it is nullptr) instead
// of adding it to SHELL_ELEMENT.K; SHELL_STIFFNESS_FORM adds it to the
// entry's matrix as SHELL_STIFF would have (stiffness_queue.h).
class ShellStiffnessRecord {
public:
    explicit ShellStiffnessRecord(equations::QueuedStiffness* entry);
    ShellStiffnessRecord(const ShellStiffnessRecord&) = delete;
    ShellStiffnessRecord& operator=(const ShellStiffnessRecord&) = delete;
    ~ShellStiffnessRecord();
};
void SHELL_STIFFNESS_FORM(equations::QueuedStiffness& entry);

// Lumped mass of the current element into SHELL_ELEMENT.mass (six values per
// node) and the model mass properties of GROUP_DOF_INFO.
void SHELL_MASS(std::int32_t node_kind, std::int32_t form_option, std::int32_t composite);

// ---- Through-thickness driver of one facet ----

// Strains, material response and resultants of sub-triangle `subtri` of
// `count` with the undeformed shape (L, x3, y3); the state restore and save
// of the element history; in the stress pass the output sums of the
// element and its nodes (averaged at the last sub-triangle).
void SH3_LAYERED(std::int32_t subtri, std::int32_t count, double L, double x3, double y3,
                 std::int32_t material_code, std::int32_t temp_word, std::int32_t composite,
                 std::int32_t linear_material, std::int32_t nodal_output, std::int32_t output_axes,
                 std::int32_t nonlinear);

// ---- Printout ----

// Mode 0: the seven-point Gauss-Legendre rule through the thickness.
void SHELL_THICKNESS_RULE(std::int32_t mode);
// Equivalent stress of a shell stress (sx, sy, txy, txz, tyz) with sz = 0.
double SHELL_VON_MISES(std::span<const double, 5> s);
// Whether a shell of the current group keeps a strain energy: the
// hyperelastic layers (codes 4 and 7) and the incompressible membrane of
// the user models (the Green-Lagrange measure of the element output
// options).
bool SHELL_KEEPS_ENERGY(std::int32_t material_code);
// The status words of a homogeneous shell's result record (4-byte floats):
// the element's and one per corner node (`corners` of them). Plastic and
// shape-memory shells (codes 3, 13) from the surface states (1 elastic, 2
// plastic, 3 superelastic): the element 2 when either surface is 3, else 1
// when either is 2, else 0; a node 2 when either of its two states is 3,
// then 1 when either is 2 (the later test wins). Wrinkling membranes (code
// 11): the wrinkling status less 1 (0 taut, 1 wrinkled, 2 slack), per node
// its wrinkling status less 1. Other codes: 0.
void SHELL_STATUS_VALUES(float& element_status, std::span<const std::int32_t, 2> surface_states,
                         std::span<float> node_status, std::span<const std::array<std::int32_t, 2>> node_states,
                         std::int32_t wrinkle_status, std::span<const std::int32_t> node_wrinkle,
                         std::int32_t material_code, std::int32_t corners);
// The element's block of the group's stress table for output kind k.
void SHELL_STRESS_OUT(std::int32_t kind, std::int32_t composite, std::int32_t material_code,
                      std::int32_t output_axes, std::int32_t subtri_count, std::int32_t nodal_output,
                      std::int32_t node_kind);

} // namespace solver::elements
