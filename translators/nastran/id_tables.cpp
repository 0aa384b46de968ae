/*
 * Turns ids and value combinations from the input into numbers counted from 1, each being the
 * position of an entry in a growing list of ID_TABLES. Entries are appended and not moved, so a
 * number stays valid until reset_id_tables, and numbering follows the order in which ids are first
 * met. Placing an element first settles its group and then its real-constant set, since the group
 * is part of the set's key, and records both in the scratch database. Limits are checked as the
 * lists grow, and exceeding one is reported as an error. The helpers at the end decode card fields
 * and component codes.
 */
#include "translators/nastran/id_tables.h"

#include <cstdlib>
#include <limits>
#include <string>

#include "common/system_helpers.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/label_mapping.h"

namespace nastran {
namespace {

// Position of key in the list (the last match), appended when absent; the
// cache is tested first. cache_nonzero_only: a key 0 is never answered from
// the cache.
std::int32_t list_index(IdList& list, std::int64_t key, bool cache_nonzero_only) {
    // The cache holds the last answer, which saves the search when successive cards name the same
    // id. It stays correct as the list grows because positions do not change.
    if (list.cache_valid && list.cache_key == key && !(cache_nonzero_only && key == 0)) return list.cache_answer;
    std::int32_t found = 0;
    // The index is tested before it is decremented, so an empty list is handled despite the
    // unsigned type. With ids 10 and 20 in the list, key 20 gives 2, and key 30 is appended as 3.
    for (std::size_t i = list.ids.size(); i-- > 0;)
        if (list.ids[i] == key) {
            found = static_cast<std::int32_t>(i + 1);
            break;
        }
    if (found == 0) {
        list.ids.push_back(key);
        found = static_cast<std::int32_t>(list.ids.size());
    }
    list.cache_valid = true;
    list.cache_key = key;
    list.cache_answer = found;
    return found;
}

// The same with a limit: adding the (limit + 1)-th entry is a limit error.
std::int32_t limited_index(IdList& list, std::int64_t key, std::size_t limit, int error_kind) {
    if (list.cache_valid && list.cache_key == key) return list.cache_answer;
    for (std::size_t i = list.ids.size(); i-- > 0;)
        if (list.ids[i] == key) {
            list.cache_valid = true;
            list.cache_key = key;
            list.cache_answer = static_cast<std::int32_t>(i + 1);
            return list.cache_answer;
        }
    // The limit is tested after the search, so a full list still answers for the ids it holds.
    if (list.ids.size() >= limit) LIMIT_ERROR(error_kind, 0);
    list.ids.push_back(key);
    list.cache_valid = true;
    list.cache_key = key;
    list.cache_answer = static_cast<std::int32_t>(list.ids.size());
    return list.cache_answer;
}

// The tag and the values together form the key, so the same stiffness or mass on two cards shares
// one number if the tags agree too. The number then serves as the property where a card has no
// property id.
std::int32_t value_index(std::vector<ValueKey>& list, ValueTag tag, std::initializer_list<float> values) {
    ValueKey key{tag, std::vector<float>(values)};
    for (std::size_t i = list.size(); i-- > 0;)
        if (list[i] == key) return static_cast<std::int32_t>(i + 1);
    list.push_back(std::move(key));
    return static_cast<std::int32_t>(list.size());
}

// These tables run parallel to rc_sets, with set s at index s - 1. RC_SETS_OF_PROPERTY writes to
// rc_set_material without testing its size and relies on this growth; new entries start at 0.
void grow_set_tables(std::size_t sets) {
    if (ID_TABLES.rc_set_material.size() < sets) ID_TABLES.rc_set_material.resize(sets, 0);
    if (ID_TABLES.set_nsm.size() < sets) ID_TABLES.set_nsm.resize(sets, 0.0f);
}

// New sets must be added through here, which keeps the limit and the parallel tables in step.
std::int32_t append_set(const RcSetKey& key) {
    if (ID_TABLES.rc_sets.size() >= static_cast<std::size_t>(ID_TABLE_LIMIT)) LIMIT_ERROR(8, 0);
    ID_TABLES.rc_sets.push_back(key);
    grow_set_tables(ID_TABLES.rc_sets.size());
    return static_cast<std::int32_t>(ID_TABLES.rc_sets.size());
}

// Keys 104 and 204 make two groups that share library number 4. A key that is a multiple of 100
// leaves the group as passed in, so the caller must then supply a valid one.
void place_element(std::int32_t key, std::int32_t element, std::int32_t& group) {
    if (key % 100 != 0) {
        group = GROUP_INDEX(key);
        db_create(file::EGR, group);
        db_put_int(file::EGR, group, 2, key % 100);
    }
    db_create(file::ELE, element);
    db_put_int(file::ELE, element, 2, group);
}

// Here set is the number from the set table, not the property id. An element without a property
// gets neither a set number nor a set record.
void finish_element(std::int32_t element, std::int32_t group, std::int64_t set) {
    if (set != 0) db_put_int(file::ELE, element, 4, static_cast<std::int32_t>(set));
    db_put_int(file::ELE, element, 41, -1);
    if (set != 0) {
        db_create(file::RLC, static_cast<std::int32_t>(set));
        db_put_int(file::RLC, static_cast<std::int32_t>(set), 3, group);
    }
}

}  // namespace

void reset_id_tables() { ID_TABLES.reset(); }

std::int32_t GROUP_INDEX(std::int32_t key) { return list_index(ID_TABLES.groups, key, false); }

// Unlike place_element this does not create the element record, and it leaves the set in word 4
// alone.
void ASSIGN_GROUP(std::int32_t key, std::int32_t element, std::int32_t& group) {
    group = GROUP_INDEX(key);
    db_create(file::EGR, group);
    db_put_int(file::EGR, group, 2, key % 100);
    db_put_int(file::ELE, element, 2, group);
}

// The property argument is replaced by its set number. Passing the same variable in again would
// look that number up as a property id, so callers must reload it for the next element.
void ELEMENT_SETS(std::int32_t key, std::int32_t element, std::int32_t& group, std::int64_t& property) {
    place_element(key, element, group);
    if (property != 0) property = RC_SET_INDEX(property, group);
    finish_element(element, group, property);
}

void ELEMENT_SETS_RELEASED(std::int32_t key, std::int32_t element, std::int32_t& group,
                           std::int64_t& property, const ReleaseKey& release) {
    // Without releases both routes would build the same key, so the plain one is used, which has
    // the cache.
    if (release.empty()) {
        ELEMENT_SETS(key, element, group, property);
        return;
    }
    place_element(key, element, group);
    if (property != 0) property = RC_SET_INDEX_RELEASED(property, group, release);
    finish_element(element, group, property);
}

void ASSIGN_RIGID_SETS(std::int32_t key, std::int64_t& property, std::int32_t& group) {
    if (key % 100 != 0) {
        group = GROUP_INDEX(key);
        db_create(file::EGR, group);
        db_put_int(file::EGR, group, 2, key % 100);
    }
    if (property != 0) {
        property = RC_SET_INDEX(property, group);
        db_create(file::RLC, static_cast<std::int32_t>(property));
        db_put_int(file::RLC, static_cast<std::int32_t>(property), 3, group);
    }
}

// A set belongs to one property in one group: property 7 used in groups 1 and 2 takes two sets.
std::int32_t RC_SET_INDEX(std::int64_t property, std::int32_t group) {
    IdTables& t = ID_TABLES;
    // The release need not be compared, because the cache is filled only in this function and with
    // an empty release.
    if (t.rc_cache_valid && t.rc_cache_key.property == property && t.rc_cache_key.group == group)
        return t.rc_cache_answer;
    std::int32_t found = 0;
    // Only sets without releases or offsets answer a plain request.
    for (std::size_t i = t.rc_sets.size(); i-- > 0;) {
        const RcSetKey& k = t.rc_sets[i];
        if (k.property == property && k.group == group && k.release.empty()) {
            found = static_cast<std::int32_t>(i + 1);
            break;
        }
    }
    if (found == 0) found = append_set(RcSetKey{property, group, {}});
    t.rc_cache_valid = true;
    t.rc_cache_key = RcSetKey{property, group, {}};
    t.rc_cache_answer = found;
    return found;
}

std::int32_t RC_SET_INDEX_RELEASED(std::int64_t property, std::int32_t group, const ReleaseKey& release) {
    const IdTables& t = ID_TABLES;
    for (std::size_t i = t.rc_sets.size(); i-- > 0;) {
        const RcSetKey& k = t.rc_sets[i];
        if (k.property == property && k.group == group && k.release == release)
            return static_cast<std::int32_t>(i + 1);
    }
    return append_set(RcSetKey{property, group, release});
}

// Finds only sets that exist at the time of the call, so the elements using the property must have
// been placed before. The result lists are cleared on each call and must be used before the next
// one; 0 is returned when no element led to a set. The material argument changes from id to
// number.
std::int32_t RC_SETS_OF_PROPERTY(std::int64_t property, std::int32_t& material) {
    IdTables& t = ID_TABLES;
    if (material != 0) material = MATERIAL_INDEX(material);
    t.found_sets.clear();
    t.found_groups.clear();
    for (std::size_t i = 0; i < t.rc_sets.size(); ++i) {
        if (t.rc_sets[i].property != property) continue;
        const auto set = static_cast<std::int32_t>(i + 1);
        t.found_sets.push_back(set);
        t.found_groups.push_back(t.rc_sets[i].group);
        // A material of 0 leaves the number recorded earlier in place.
        if (material != 0) t.rc_set_material[i] = material;
    }
    return static_cast<std::int32_t>(t.found_sets.size());
}

std::int32_t MATERIAL_INDEX(std::int64_t id) {
    // Id 0 names no material and takes no number.
    if (id == 0) return 0;
    return limited_index(ID_TABLES.materials, id, ID_TABLE_LIMIT, 9);
}

std::int32_t CSYS_INDEX(std::int64_t id) {
    if (id == 0) return 0;
    const std::int32_t n = limited_index(ID_TABLES.csys, id, ID_TABLE_LIMIT, 10);
    // An id of 0 returns earlier and leaves last_csys at the previous system.
    ID_TABLES.last_csys = n;
    return n;
}

std::int32_t CSYS_INDEX_WITH_AXES(const std::array<float, 9>& axes) {
    IdTables& t = ID_TABLES;
    // The cosines are compared exactly, so axes that differ by rounding become separate systems.
    for (std::size_t i = 0; i < t.angle_axes.size(); ++i)
        if (t.angle_axes[i] == axes) {
            t.last_csys = t.angle_numbers[i];
            return t.angle_numbers[i];
        }
    // A new system: a list entry that no NASTRAN id (a 32-bit number) can
    // match, and its record.
    if (t.csys.ids.size() >= static_cast<std::size_t>(ID_TABLE_LIMIT)) LIMIT_ERROR(10, 0);
    // The new system takes a place in the same list as the input's systems, which keeps the two
    // kinds of numbers from colliding. Adding the count makes the entries differ from one another:
    // the first is the lowest 64-bit value, the second is one higher.
    t.csys.ids.push_back(std::numeric_limits<std::int64_t>::min() + static_cast<std::int64_t>(t.angle_axes.size()));
    const auto n = static_cast<std::int32_t>(t.csys.ids.size());
    t.angle_axes.push_back(axes);
    t.angle_numbers.push_back(n);
    t.last_csys = n;
    db_create(file::CSY, n);
    // Type 0 is read as rectangular by the coordinate conversion.
    db_put_int(file::CSY, n, 2, 0);
    db_put_int(file::CSY, n, 3, 4);
    for (int i = 0; i < 9; ++i) db_put_real(file::CSY, n, 27 + i, axes[static_cast<std::size_t>(i)]);
    // The same axes as the matrix the command file is written from: by rows,
    // the columns being the element axes; origin 0.
    std::array<double, 12> matrix{};
    for (int i = 0; i < 9; ++i) matrix[static_cast<std::size_t>(i)] = axes[static_cast<std::size_t>(i)];
    db_put_doubles(file::CSY, n, 41, matrix);
    return n;
}

std::int32_t LOAD_SET_INDEX(std::int64_t id) {
    IdList& list = ID_TABLES.load_sets;
    // An id of 0 is looked up in the list and not answered from the cache, though it does take a
    // number.
    if (list.cache_valid && id != 0 && list.cache_key == id) return list.cache_answer;
    for (std::size_t i = list.ids.size(); i-- > 0;)
        if (list.ids[i] == id) {
            list.cache_valid = true;
            list.cache_key = id;
            list.cache_answer = static_cast<std::int32_t>(i + 1);
            return list.cache_answer;
        }
    // The load-case blocks of the scratch files hold 40 load cases.
    if (list.ids.size() >= static_cast<std::size_t>(LOAD_SET_LIMIT))
        NAS_FATAL("Error: Number of load sets exceeds VELMAR limit of " + std::to_string(LOAD_SET_LIMIT) +
                  ".\rLoad set " + std::to_string(id));
    list.ids.push_back(id);
    list.cache_valid = true;
    list.cache_key = id;
    list.cache_answer = static_cast<std::int32_t>(list.ids.size());
    return list.cache_answer;
}

std::int32_t SPC_SET_INDEX(std::int64_t id) { return list_index(ID_TABLES.spc_sets, id, true); }

std::int32_t SUPERELEMENT_INDEX(std::int64_t id) {
    const std::int32_t n = list_index(ID_TABLES.superelements, id, false);
    // Superelement numbers are record numbers of the SUB file, so its capacity is the limit.
    if (n > SCRATCH_FILES[file::SUB].capacity)
        NAS_FATAL("Error: Number of superelements exceeds VELMAR limit of " +
                  std::to_string(SCRATCH_FILES[file::SUB].capacity) + ".\r" + "Superelement " + std::to_string(id));
    return n;
}

std::int32_t RBE2_INDEX(std::int64_t id) { return list_index(ID_TABLES.rbe2, id, true); }

std::int32_t RBAR_LINK_INDEX(std::int64_t element) {
    const std::size_t before = ID_TABLES.rbar_links.ids.size();
    const std::int32_t n = list_index(ID_TABLES.rbar_links, element, true);
    // Links are tested against record 2n - 1, while equations are tested against 2e. With a
    // capacity of 1000, link 500 needs 999 and passes; link 501 needs 1001 and stops the run.
    if (2 * n - 1 > SCRATCH_FILES[file::ICT].capacity)
        NAS_FATAL("Error: Number of rigid links exceeds VELMAR limit of " +
                  std::to_string(SCRATCH_FILES[file::ICT].capacity / 2) + ".");
    // The number of links is stored only when the list has grown, and n is then the new count. A
    // repeated element must not write, as its n may be smaller.
    if (ID_TABLES.rbar_links.ids.size() != before) db_put_int(file::MAS, 4, 21, n);
    return n;
}

// Each call gives out a new number without a lookup, so it must be called once per equation.
std::int32_t NEXT_EQUATION_NUMBER() {
    const std::int32_t e = ID_TABLES.equation_count + 1;
    if (2 * e > SCRATCH_FILES[file::ICT].capacity)
        NAS_FATAL("Error: Number of constraint equations exceeds VELMAR limit of " +
                  std::to_string(SCRATCH_FILES[file::ICT].capacity / 2) + ".");
    ID_TABLES.equation_count = e;
    return e;
}

std::int32_t SPRING_VALUE_INDEX(ValueTag tag, std::initializer_list<float> values) {
    return value_index(ID_TABLES.springs, tag, values);
}
std::int32_t MASS_VALUE_INDEX(ValueTag tag, std::initializer_list<float> values) {
    return value_index(ID_TABLES.masses, tag, values);
}
std::int32_t ROD_AREA_INDEX(std::initializer_list<float> values) {
    return value_index(ID_TABLES.rod_areas, ROD_AREA, values);
}

std::int32_t RELEASE_CODE(std::int32_t components) {
    std::int32_t result = 0;
    for (int k = 1; k <= 6; ++k) {
        // Components 45 give release digits 3 and 2. A component named twice sets the same digit
        // again and does no harm.
        const std::int32_t d = common::CodeDigit(components, k);
        if (d >= 1 && d <= 6) result = common::SetCodeDigit(result, 7 - d, 1);
    }
    return result;
}

// Zeros are left out of the divisor too: 0.2, 0.4, 0 and 0 give 0.3, not 0.15.
float AVERAGE_THICKNESS(std::span<const float> t) {
    float sum = 0.0f;
    int n = 0;
    for (float v : t)
        if (v != 0.0f) {
            sum += v;
            ++n;
        }
    return n == 0 ? 0.0f : sum / static_cast<float>(n);
}

int FIELD_KIND(int k) {
    if (k < 1 || k > RAW_FIELDS) return 0;
    const CardField& f = CARD_FIELDS[static_cast<std::size_t>(k)];
    bool blank = true;
    for (char c : f) {
        // The decimal point alone decides, so 1E5 counts as 1 and a lone point as 2. A field
        // number out of range counts as blank.
        if (c == '.') return 2;
        if (c != ' ') blank = false;
    }
    return blank ? 0 : 1;
}

int code_digits(std::int32_t code, std::array<int, 6>& digits) {
    int n = 0;
    for (int k = 1; k <= 6; ++k) {
        std::int32_t d = common::CodeDigit(code, k);
        // Dropping the sign lets negative digits name the same components. The code 1230 gives 3,
        // 2, 1 and returns 3; entries past the returned count are not touched, and a repeated
        // digit is returned twice.
        if (d < 0) d = -d;
        if (d >= 1 && d <= 6) digits[static_cast<std::size_t>(n++)] = d;
    }
    return n;
}

}  // namespace nastran
