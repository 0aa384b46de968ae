#pragma once
// Contact, bonding and connector conditions of the model (.SL1 items) and
// their entities (.SL2 items), as the assembly writers read them.
#include <cstdint>
#include <vector>

namespace abaqusexport {

struct Condition {
    std::int32_t item = 0;
    std::vector<std::int32_t> w = std::vector<std::int32_t>(364, 0);  // words 1-363
    bool present() const { return w[1] != 0; }
    std::int32_t kind() const { return w[2]; }
    float real(int word) const;
    // Entity ids of set 1 or 2 (a count outside 0..99 is refused with a message).
    std::vector<std::int32_t> entries(int set) const;
};

Condition read_condition(std::int32_t item);

// One .SL2 entity: words 1-22.
struct Entity {
    std::int32_t w[23] = {};
};
// The .SL2 entities, read once per run.
const std::vector<Entity>& entities();
void forget_entities();

// Flags of the element-face surfaces (1..F) that a set of the condition names.
std::vector<std::uint8_t> mark_surfaces(const Condition& c, int set);

}  // namespace abaqusexport
