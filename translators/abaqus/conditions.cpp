/*
 * Reads connector conditions and the entities they refer to, and turns a condition's entity set
 * into flags on the exporter's surfaces. Conditions are read afresh on each call, while entities
 * are read once and shared until forget_entities drops them. mark_surfaces joins the two by entity
 * id.
 */
#include "translators/abaqus/conditions.h"

#include <string>

#include "translators/abaqus/abaqus_export.h"

namespace abaqusexport {

namespace {
std::vector<Entity> g_entities;
// Kept apart from the vector, so the read state does not depend on its contents.
bool g_entities_read = false;
}  // namespace

float Condition::real(int word) const { return as_float(w[static_cast<std::size_t>(word)]); }

std::vector<std::int32_t> Condition::entries(int set) const {
    // Set 1 has its count in word 122 and its ids in 123 to 221, just short of set 2's count in
    // word 222. More than 99 would run into it.
    const int count_word = set == 1 ? 122 : 222;
    const std::int32_t n = w[static_cast<std::size_t>(count_word)];
    if (n < 0 || n > 99)
        abq_bad_model(".SL1 item " + std::to_string(item) + " word " + std::to_string(count_word) + " gives " +
                      std::to_string(n) + " entities for set " + std::to_string(set) + "; a set holds 0 to 99.");
    std::vector<std::int32_t> out;
    for (std::int32_t k = 1; k <= n; ++k) out.push_back(w[static_cast<std::size_t>(count_word + k)]);
    return out;
}

Condition read_condition(std::int32_t item) {
    Condition c;
    c.item = item;
    const std::vector<std::int32_t> v = gis(F_SL1, item, 1, 363);
    for (std::size_t k = 1; k < v.size(); ++k) c.w[k] = v[k];
    return c;
}

const std::vector<Entity>& entities() {
    if (!g_entities_read) {
        g_entities_read = true;
        g_entities.assign(1, Entity{});
        for (std::int32_t k = 1; k <= highest(F_SL2); ++k) {
            Entity e;
            const std::vector<std::int32_t> v = gis(F_SL2, k, 1, 22);
            for (int j = 1; j <= 22; ++j) e.w[j] = v[static_cast<std::size_t>(j)];
            g_entities.push_back(e);
        }
    }
    return g_entities;
}

// Call this when the model changes, or entities() keeps returning the old records. References
// obtained from it earlier must not be used for their elements afterwards.
void forget_entities() {
    g_entities.clear();
    g_entities_read = false;
}

std::vector<std::uint8_t> mark_surfaces(const Condition& c, int set) {
    const AbqState& s = ABQ_STATE;
    std::vector<std::uint8_t> flags(s.surface_keys.size(), 0);
    for (const std::int32_t id : c.entries(set)) {
        for (std::size_t k = 1; k < entities().size(); ++k) {
            const Entity& e = entities()[k];
            if (e.w[1] == 0 || e.w[22] != id) continue;
            const std::int32_t element = e.w[13], face = e.w[14];
            if (element <= 0 || static_cast<std::size_t>(element) >= s.elements.size() || face < 1 || face > 6) continue;
            // Words 27 to 32 of an element hold the surface number of faces 1 to 6, so face 3
            // reads word 29.
            const std::int32_t f = s.elements[static_cast<std::size_t>(element)].w[static_cast<std::size_t>(26 + face)];
            if (f > 0 && static_cast<std::size_t>(f) < flags.size()) flags[static_cast<std::size_t>(f)] = 1;
        }
    }
    return flags;
}

}  // namespace abaqusexport
