#pragma once
// Element routines of the shell and structural elements that the group
// dispatcher calls.
#include <cstdint>
#include <span>

namespace solver::elements {

// Truss of type codes 2 (selector 0), 32 and 33 (selector 1), 34 (selector 2).
// Not built yet: does nothing.
void TRUSS_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force, std::int32_t selector);
// Shells of type codes 7, 9, 10, 12, 13, 14, 30, 31: node kind 1 three nodes,
// 2 four nodes, 3 six nodes; composite and thin flags. Not built yet: does
// nothing.
void SHELL_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force, std::int32_t node_kind,
                std::int32_t composite, std::int32_t thin);
// Buoy, type code 16 (internal forces only). Not built yet: does nothing.
void BUOY_ELEM(std::span<double> force);
// Spring, type code 18. Not built yet: does nothing.
void SPRING_ELEM(std::span<std::int32_t> diag_addr, std::span<double> force);

} // namespace solver::elements
