// The references of the model read to nodes: whatever names a node that no
// node packet defined (nor the importer generated) is left out with a
// notice, so that the command file never names a node it does not define.
// Elements naming a property that no property packet defined are kept (the
// geometry stays whole) and named, so that the user can supply it.
#include <algorithm>
#include <vector>

#include "translators/patran/patran_db.h"
#include "translators/patran/patran_packets.h"
#include "translators/patran/patran_state.h"
#include "translators/shell/import_notices.h"

namespace patran {
namespace {

using translators::shell::NOTICE;

bool names_unknown_node(const std::vector<std::int32_t>& nodes) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [](std::int32_t n) { return n != 0 && !NODE_COORDS.is_present(n); });
}

std::vector<std::int32_t> words(std::int32_t file, std::int32_t item, std::int32_t first, std::int32_t count) {
    std::vector<std::int32_t> v;
    for (std::int32_t k = 0; k < std::clamp(count, 0, 90); ++k) v.push_back(db_get_i(file, item, first + k));
    return v;
}

}  // namespace

void PAT_CHECK_REFERENCES() {
    const std::int32_t elements = modeldb::DB_MAX_ITEM(F_ELE);
    for (std::int32_t e = 1; e <= elements; ++e) {
        if (!db_exists(F_ELE, e) || !names_unknown_node(words(F_ELE, e, 6, db_get_i(F_ELE, e, 5)))) continue;
        NOTICE("Elements naming undefined nodes, left out (element)", e);
        for (std::int32_t f : {F_ELE, F_PSR, F_EPR, F_BML}) db_delete(f, e);
    }
    const auto& rd = PAT_READER;
    for (std::int32_t e = 1; e <= rd.highest_element; ++e) {
        const std::int32_t rc = rd.element_rc[static_cast<std::size_t>(e)];
        if (rc != 0 && db_exists(F_ELE, e) && rd.properties_read.count(rc) == 0)
            NOTICE("Elements naming undefined properties (element)", e);
    }
    // Records of single nodes: restraints and temperatures, loads.
    const std::pair<std::int32_t, const char*> node_files[] = {
        {F_DSP, "Restraints, temperatures on undefined nodes, left out (node)"},
        {F_LOD, "Loads on undefined nodes, left out (node)"}};
    for (const auto& [file, what] : node_files) {
        const std::int32_t last = modeldb::DB_MAX_ITEM(file);
        for (std::int32_t n = 1; n <= last; ++n) {
            if (!db_exists(file, n) || NODE_COORDS.is_present(n)) continue;
            NOTICE(what, n);
            db_delete(file, n);
        }
    }
    // Equations (even items, terms of node, component, coefficient from word
    // 5) and rigid links (odd items, nodes in words 24 and 25).
    const std::int32_t couplings = modeldb::DB_MAX_ITEM(F_ICT);
    for (std::int32_t i = 1; i <= couplings; ++i) {
        if (!db_exists(F_ICT, i)) continue;
        std::vector<std::int32_t> nodes;
        if (i % 2 == 0) {
            const std::int32_t terms = std::clamp(db_get_i(F_ICT, i, 4), 0, 40);
            for (std::int32_t j = 1; j <= terms; ++j) nodes.push_back(db_get_i(F_ICT, i, 3 * j + 2));
        } else {
            nodes = {db_get_i(F_ICT, i, 24), db_get_i(F_ICT, i, 25)};
        }
        if (!names_unknown_node(nodes)) continue;
        NOTICE(i % 2 == 0 ? "Multipoint constraints naming undefined nodes, left out (set)"
                          : "Rigid links naming undefined nodes, left out (link)",
               db_get_i(F_ICT, i, i % 2 == 0 ? 2 : 21));
        db_delete(F_ICT, i);
    }
}

}  // namespace patran
