#pragma once
// The packet handlers of the PATRAN importer and their services. Each
// handler is called by the reader with PACKET_HEADER filled and reads its
// own data cards.
#include <array>
#include <cstdint>
#include <vector>

namespace patran {

// Nodes and elements.
void PAT_NODES();
void PAT_ELEMENTS();
// Converts and stores one element (input nodes 1-based in `input`).
void PAT_ELEMENT_STORE(std::int32_t element, std::int32_t nodes, std::int32_t vector_flag,
                       const std::vector<std::int32_t>& input, std::int32_t pid,
                       const std::array<float, 20>& additional, std::array<float, 3>& orientation,
                       std::int32_t config, std::int32_t shape, bool own_additional);
std::int32_t PAT_GROUP_OF_KEY(std::int64_t key);
std::int32_t PAT_PAIR_SEEN(std::int32_t n1, std::int32_t n2);
void PAT_ORIENTATION_NODE(std::array<float, 3>& orientation, const std::array<float, 20>& additional,
                          bool own_additional, std::vector<std::int32_t>& out_nodes);
std::array<double, 3> PAT_CROSS(const std::array<double, 3>& u, const std::array<double, 3>& v, bool keep_length);

// Materials, element properties, frames.
void PAT_MATERIALS();
void PAT_PROPERTIES();
void PAT_FRAMES();
void PAT_MATERIAL_STORE(const std::vector<float>& values, std::int32_t material);
void PAT_PROPERTY_STORE(std::int32_t rc, std::int32_t material, const std::array<float, 100>& r);
void PAT_REAL_CONSTANTS(std::int32_t rc, const std::array<float, 100>& r, std::int32_t group);
std::array<float, 3> PAT_CROSS_SINGLE(const std::array<float, 3>& u, const std::array<float, 3>& v);
void PAT_NORMALISE(std::array<float, 3>& v);

// Structural loads.
void PAT_PRESSURES();
void PAT_NODAL_FORCES();
void PAT_DISPLACEMENTS();
void PAT_INITIAL_STRAIN();
void PAT_NODE_TEMPS();
void PAT_ELEMENT_TEMPS();
void PAT_CLEAR_ELEMENT_TEMPS();
// After the last packet: elements, loads, restraints, temperatures and
// couplings that name a node no packet 1 defined are left out with a
// notice (a writer that shifted the fixed columns gives such labels).
void PAT_CHECK_REFERENCES();
void PAT_INERTIA();
std::int32_t PAT_LOAD_CASE(std::int32_t kind);
std::int32_t PAT_LOAD_CASE_OF(std::int32_t load_set);
std::int32_t PAT_FACE_OF_FLAGS(std::int32_t library_id, std::int32_t kind, const std::array<std::int32_t, 8>& flags);
bool PAT_ELEMENT_AXES(std::int32_t library_id, const std::vector<std::int32_t>& nodes,
                      std::array<std::array<double, 3>, 3>& axes);

// Thermal packets and constraints.
void PAT_HEAT_SOURCE();
void PAT_HEAT_FLUX();
void PAT_CONVECTION();
void PAT_RADIATION();
void PAT_MPC();
std::int32_t PAT_MPC_SET(std::int32_t id);
void PAT_RIGID_STORE(const std::vector<std::int32_t>& nodes, const std::vector<std::int32_t>& dofs);

// Block base of a load case in a record with layout descriptor D:
// (lc - 1) x (D / 100) + (D mod 100).
inline std::int32_t pat_block_base(std::int32_t descriptor, std::int32_t lc) {
    return (lc - 1) * (descriptor / 100) + descriptor % 100;
}

} // namespace patran
