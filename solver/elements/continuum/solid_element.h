#pragma once
// The group routine of the 8- to 20-node hexahedron (element type code 6):
// the group's options at its first element, then per element the stiffness
// and internal forces (phase 1 and every phase but 2 and 3), the stress
// recovery and printout (phase 2) or the lumped mass (phase 3); and the
// material set-up of the solid and tetrahedron elements.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "solver/elements/continuum/element_records.h"
#include "solver/equations/assembly/stiffness_queue.h"

namespace solver::elements {

// The element routine the dispatcher calls for type code 6. global: the
// out-of-balance force vector in phase 1, the diagonal mass vector in phase 3.
void SOLID_ELEM(std::span<std::int32_t> diag_addr, std::span<double> global);

// The material constants of the current element at its temperature and its
// gathered vectors (SOLID_ELEM_WORK, ELEM_NODE_DATA); skip is set when a
// stiffness pass does not reach the element's equations. The material code
// may change between 1 and 2 by the set's orthotropy.
void MATSET_3D(std::int32_t dofs, std::array<double, 9>& axes, std::int32_t& skip, std::int32_t& material_code,
               std::int32_t creep_word);

// Drucker-Prager constants from a friction angle (radians) and a cohesion:
// which 1 gives k, 2 gives alpha, any other value 0. Plane switch 1 the
// plane-strain fit, otherwise the three-dimensional fit.
double DP_CONSTANTS(double angle, double cohesion, std::int32_t plane, std::int32_t which);

// Maps the material option of a solid or tetrahedron group to the material
// code, hardening kind and Tresca switch; an option without a kernel of the
// three-dimensional elements ends the run.
void SOLID_MATERIAL_OPTION(std::int32_t option);

// The "Material Model" text of the group header of a solid or tetrahedron
// group (empty for a code without one).
std::string solid_material_model_text(std::int32_t code, std::int32_t creep);

// The queue entry of the current solid or tetrahedron when its points may
// leave their stiffness to the worker threads and its matrix may be added
// behind the loop (stiffness_queue.h), or nullptr: when its matrix is
// condensed in the element by the mixed formulation.
equations::QueuedStiffness* solid_queue_entry();

// After a solid or tetrahedron element's stiffness K and internal forces are
// formed: the soft springs and contact-face stiffness of surface contact and
// bonding, the transform to nodal axes, and the assembly of K (a freshly
// formed matrix only) and of the internal forces (d equations, map). With
// the element's queue entry (whose points SOL_STIFFNESS recorded) the
// element is queued with ELEM_STIFF_WORK.K and its forces as they are, and
// assembled after its matrix is formed; otherwise the queued elements are
// assembled first.
void assemble_solid_element(std::span<std::int32_t> diag_addr, std::span<double> global,
                            std::span<const std::int32_t> map, std::int32_t d,
                            equations::QueuedStiffness* queued = nullptr);

// Adds a solid or tetrahedron element's lumped mass m per equation to the
// diagonal mass vector and its mass moments about the origin (the element's
// centroid at the mean of its nodes) to the group's inertia sums.
void add_lumped_element_mass(float m, std::span<double> global);

// Lumped mass per node of the current hexahedron: 8 density |det J| at the
// centre divided by the node count.
void SOL_NODAL_MASS(double density, float& mass, const SolidGaussTables& gauss);

} // namespace solver::elements
