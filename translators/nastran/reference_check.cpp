// The references of the model read to grid points: an element, a rigid
// element, an equation, a constraint or a load that names a grid which no
// GRID card defines is left out with a notice, so that the command file
// never names a node it does not define.
#include <algorithm>
#include <set>
#include <span>
#include <vector>

#include "translators/nastran/conversion.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/label_mapping.h"

namespace nastran {
namespace {

bool names_unknown_grid(std::span<const std::int32_t> nodes) {
    return std::any_of(nodes.begin(), nodes.end(), [](std::int32_t n) { return n != 0 && !grid_defined(n); });
}

std::vector<std::int32_t> words(std::int32_t file_no, std::int32_t item, std::int32_t first, std::int32_t count) {
    count = std::clamp(count, 0, SCRATCH_FILES[static_cast<std::size_t>(file_no)].words - first + 1);
    std::vector<std::int32_t> v(static_cast<std::size_t>(count));
    if (count > 0) db_get_ints(file_no, item, first, v);
    return v;
}

void check_elements(std::int32_t last) {
    for (std::int32_t e = 1; e <= last; ++e) {
        if (e % 1024 == 0) safe_point();
        if (!db_exists(file::ELE, e)) continue;
        if (!names_unknown_grid(words(file::ELE, e, 6, db_int(file::ELE, e, 5)))) continue;
        NOTICE("Elements naming undefined grids, left out (element)", element_label_of(e));
        // The element's loads go with it.
        for (std::int32_t f : {file::ELE, file::PSR, file::BML, file::EPR}) db_delete(f, e);
    }
}

// Constraint, temperature or load records of single nodes.
void check_node_records(std::int32_t file_no, std::int32_t last, const char* what) {
    for (std::int32_t n = 1; n <= last; ++n) {
        if (!db_exists(file_no, n) || grid_defined(n)) continue;
        NOTICE(what, node_label_of(n));
        db_delete(file_no, n);
    }
}

void check_rigid_elements(std::int32_t last) {
    for (std::int32_t r = 1; r <= last; ++r) {
        if (!db_exists(file::RBE, r)) continue;
        if (!names_unknown_grid(words(file::RBE, r, 6, db_int(file::RBE, r, 5)))) continue;
        NOTICE("Rigid elements naming undefined grids, left out (RBE2)", db_int(file::RBE, r, 2));
        db_delete(file::RBE, r);
    }
}

// Even items hold equations (terms of node, component, coefficient from
// word 5), odd items rigid links (nodes in words 24 and 25).
void check_couplings(std::int32_t last) {
    for (std::int32_t i = 1; i <= last; ++i) {
        if (!db_exists(file::ICT, i)) continue;
        std::vector<std::int32_t> nodes;
        if (i % 2 == 0) {
            const std::int32_t terms = std::clamp(db_int(file::ICT, i, 4), 0, 10);
            for (std::int32_t j = 1; j <= terms; ++j) nodes.push_back(db_int(file::ICT, i, 3 * j + 2));
        } else {
            nodes = {db_int(file::ICT, i, 24), db_int(file::ICT, i, 25)};
        }
        if (!names_unknown_grid(nodes)) continue;
        NOTICE(i % 2 == 0 ? "Equations naming undefined grids, left out (equation)"
                          : "Rigid links naming undefined grids, left out",
               i % 2 == 0 ? db_int(file::ICT, i, 2) : 0);
        db_delete(file::ICT, i);
    }
}

// Property and material ids that elements and properties name: each
// should have a card that was converted.
void check_properties_and_materials() {
    const CardState& s = CARD_STATE;
    for (const auto& [element, property] : s.element_properties) {
        if (s.property_ids.count(property) != 0) continue;
        NOTICE(s.unconverted_property_ids.count(property) != 0
                   ? "Elements whose property card is not converted (element)"
                   : "Elements naming undefined properties (element)",
               element);
    }
    std::set<std::int64_t> materials;
    for (const auto& [kind, id] : s.material_ids) materials.insert(id);
    for (const std::int64_t id : ID_TABLES.materials.ids) {
        if (materials.count(id) != 0) continue;
        NOTICE(s.unconverted_material_ids.count(id) != 0 ? "Materials whose MAT card is not converted (material)"
                                                         : "Undefined materials named by properties (material)",
               id);
    }
}

}  // namespace

void CHECK_REFERENCES() {
    check_properties_and_materials();
    NAS_DB_FILE_COUNTS();
    const auto& h = FILE_COUNTS.highest;
    check_elements(h[file::ELE]);
    check_rigid_elements(h[file::RBE]);
    check_couplings(h[file::ICT]);
    check_node_records(file::DSP, h[file::DSP], "Constraints, temperatures on undefined grids, left out (grid)");
    check_node_records(file::LOD, h[file::LOD], "Loads on undefined grids, left out (grid)");
    // Node records made by other cards than GRID (BSET on an unknown label).
    for (std::int32_t n = 1; n <= h[file::NOD]; ++n)
        if (db_exists(file::NOD, n) && !grid_defined(n)) db_delete(file::NOD, n);
}

}  // namespace nastran
