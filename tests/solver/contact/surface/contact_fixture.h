/*
 * Builds small contact models in memory and writes them into the global tables that the contact
 * code reads. Model collects nodes, elements and real constants and hands back their numbers,
 * which callers put into the rows given to the free functions. Nothing reaches the tables until
 * publish() runs, and later changes to the Model need another publish(). The free functions write
 * straight to S2S_COMMON and do not look at the Model, so surface, element and node numbers must
 * agree between the calls. Numbering starts at 1 throughout.
 */
#pragma once
// A small contact model built directly in the module arrays: node
// coordinates, elements with node lists and real constants, contact sets
// with partners, entities and target face records.
#include <array>
#include <cstdint>
#include <vector>

#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/geometry_kernels.h"
#include "solver/contact/surface/surface_data.h"

namespace contact_fixture {

using solver::contact::S2S_COMMON;
using solver::contact::Vec3;

struct Model {
    // Position in these vectors is the number itself, so entries may be appended but not removed
    // or reordered once a number has been handed out.
    std::vector<Vec3> xyz;                             // node n at [n - 1]
    std::vector<std::vector<std::int32_t>> elements;   // element e at [e - 1]
    std::vector<std::int16_t> rc_of_element;
    std::vector<std::vector<float>> rc_sets;           // set k at [k - 1]

    std::int32_t node(const Vec3& p) {
        xyz.push_back(p);
        // The size after the push is the new node's number: the first call returns 1.
        return static_cast<std::int32_t>(xyz.size());
    }
    // Real constant sets count from 1, so the default 0 names none of them.
    std::int32_t element(std::vector<std::int32_t> nodes, std::int16_t rc_set = 0) {
        elements.push_back(std::move(nodes));
        // Pushed together with the node list, which keeps both vectors the same length and indexed
        // by the same element.
        rc_of_element.push_back(rc_set);
        return static_cast<std::int32_t>(elements.size());
    }
    std::int16_t real_constants(std::vector<float> values) {
        rc_sets.push_back(std::move(values));
        return static_cast<std::int16_t>(rc_sets.size());
    }
    // Copies nodes, elements and real constants into the run's tables.
    void publish() const {
        auto& c = S2S_COMMON;
        const auto n = static_cast<std::int64_t>(xyz.size());
        c.S2S_NODE_X.allocate(n, 1);
        c.S2S_NODE_Y.allocate(n, 1);
        c.S2S_NODE_Z.allocate(n, 1);
        for (std::int64_t k = 1; k <= n; ++k) {
            c.S2S_NODE_X(k) = xyz[static_cast<std::size_t>(k - 1)][0];
            c.S2S_NODE_Y(k) = xyz[static_cast<std::size_t>(k - 1)][1];
            c.S2S_NODE_Z(k) = xyz[static_cast<std::size_t>(k - 1)][2];
        }
        auto& m = modeldb::MODEL_TABLES;
        // Element e owns conn_list entries conn_start(e) to conn_start(e + 1) - 1, counted from 1.
        // Elements of 4 and 3 nodes give starts 1, 5, 8; the last closes the final run. Starting
        // again from {1} lets publish() be repeated.
        m.conn_start = {1};
        m.conn_list.clear();
        for (const auto& e : elements) {
            m.conn_list.insert(m.conn_list.end(), e.begin(), e.end());
            m.conn_start.push_back(static_cast<std::int32_t>(m.conn_list.size()) + 1);
        }
        // Elements are numbered without gaps, so the highest number is also the count.
        m.ELEM_MAX = static_cast<std::int32_t>(elements.size());
        m.ELEM_TOTAL = m.ELEM_MAX;
        m.rc_set = rc_of_element;
        // Same layout as the node lists: sets of 2 and 3 values give 1, 3, 6, and an empty set
        // repeats its start.
        m.rc_start = {1};
        m.rc_values.clear();
        for (const auto& s : rc_sets) {
            m.rc_values.insert(m.rc_values.end(), s.begin(), s.end());
            m.rc_start.push_back(static_cast<std::int32_t>(m.rc_values.size()) + 1);
        }
        m.RC_SET_COUNT = static_cast<std::int32_t>(rc_sets.size());
    }
};

// One source surface per entry of `partners` (its partner target surfaces),
// each partner with friction `mu` and shrink-fit flag `shrink`.
inline void contact_sets(const std::vector<std::vector<std::int32_t>>& partners, float mu = 0.0f,
                         float shrink = 0.0f) {
    auto& c = S2S_COMMON;
    std::int32_t most = 0;
    for (const auto& p : partners) most = std::max<std::int32_t>(most, static_cast<std::int32_t>(p.size()));
    c.MC_NSET = static_cast<std::int32_t>(partners.size());
    c.MC_MAX_PARTNERS = most;
    // Every set gets room for the longest partner list plus the two words ahead of it.
    c.MC_SET_PARTNERS.allocate(c.MC_NSET, most + 2);
    // Two words per partner; the lower bound of 1 keeps the width from being zero when no set has
    // partners.
    c.MC_SET_PARAMS.allocate(c.MC_NSET, 2 * std::max(most, 1));
    for (std::int32_t s = 1; s <= c.MC_NSET; ++s) {
        const auto& p = partners[static_cast<std::size_t>(s - 1)];
        c.MC_SET_PARTNERS(2, s) = static_cast<std::int32_t>(p.size());
        for (std::size_t j = 0; j < p.size(); ++j) {
            c.MC_SET_PARTNERS(static_cast<std::int64_t>(3 + j), s) = p[j];
            // The second partner (j = 1) stands in word 4 above, with its friction in word 3 and
            // its flag in word 4 here.
            c.MC_SET_PARAMS(static_cast<std::int64_t>(2 * j + 1), s) = mu;
            c.MC_SET_PARAMS(static_cast<std::int64_t>(2 * j + 2), s) = shrink;
        }
    }
}

// Entities: (surface, owning element, kind, class) and their contact elements.
struct EntityRow {
    // The first four become words 1 to 4 of the entity record; element goes to a table of its own
    // under the same index.
    std::int32_t surface, owner, kind, cls, element;
};
inline void entities(const std::vector<EntityRow>& rows) {
    auto& c = S2S_COMMON;
    c.NMC_ENTITY = static_cast<std::int32_t>(rows.size());
    c.MC_ENTITY.allocate(c.NMC_ENTITY, 4);
    c.MC_ENTITY_ELEM.allocate(c.NMC_ENTITY, 1);
    for (std::int32_t i = 1; i <= c.NMC_ENTITY; ++i) {
        const auto& r = rows[static_cast<std::size_t>(i - 1)];
        c.MC_ENTITY(1, i) = r.surface;
        c.MC_ENTITY(2, i) = r.owner;
        c.MC_ENTITY(3, i) = r.kind;
        c.MC_ENTITY(4, i) = r.cls;
        c.MC_ENTITY_ELEM(i) = r.element;
    }
}

// Target face records: (surface, owning element, nodes, kind, class).
struct FaceRow {
    std::int32_t surface, owner;
    std::vector<std::int32_t> nodes;
    std::int32_t kind, cls;
};
inline void faces(const std::vector<FaceRow>& rows) {
    auto& c = S2S_COMMON;
    c.NMC_FACE = static_cast<std::int32_t>(rows.size());
    c.MC_FACE.allocate(c.NMC_FACE, solver::contact::MC_FACE_WORDS);
    for (std::int32_t f = 1; f <= c.NMC_FACE; ++f) {
        const auto& r = rows[static_cast<std::size_t>(f - 1)];
        c.MC_FACE(1, f) = r.surface;
        c.MC_FACE(2, f) = r.owner;
        // Nodes fill words 3 to 11. The limit of nine keeps a longer list from running into the
        // kind in word 12.
        for (std::size_t k = 0; k < r.nodes.size() && k < 9; ++k) c.MC_FACE(static_cast<std::int64_t>(3 + k), f) = r.nodes[k];
        c.MC_FACE(12, f) = r.kind;
        c.MC_FACE(13, f) = r.cls;
    }
}

// Contact-node records for the model's nodes (kind word per node).
inline void contact_nodes(std::int32_t node_count, std::int32_t kind) {
    auto& c = S2S_COMMON;
    c.MC_NODE_MAX = node_count;
    c.NMC_NODE = node_count;
    c.MC_NODE_INDEX.allocate(node_count, 1);
    // Node n gets record n, so node numbers and record numbers can be used interchangeably in
    // these models.
    for (std::int32_t n = 1; n <= node_count; ++n) c.MC_NODE_INDEX(n) = n;
    c.MC_NODE_CAND.allocate(node_count, solver::contact::MC_NODE_CAND_WORDS);
    c.MC_CAND_NORMAL.allocate(node_count, solver::contact::MC_CAND_NORMAL_WORDS);
    c.MC_NODE_NORMAL.allocate(node_count, 3);
    // Only word 1 is filled here; candidate slots and normals are left to the caller or the code
    // under test.
    for (std::int32_t n = 1; n <= node_count; ++n) c.MC_NODE_CAND(1, n) = kind;
}

} // namespace contact_fixture
