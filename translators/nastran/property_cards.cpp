// Property cards: the values of the real-constant sets that the element
// cards created, in the order the preprocessor's element types expect them.
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "common/system_helpers.h"
#include "translators/nastran/card_handlers.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/importer_main.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/keyword_dispatch.h"
#include "translators/nastran/label_mapping.h"

namespace nastran {
namespace {

// Library numbers of the layered composite shells.
bool composite_shell(std::int32_t library) { return library == 53 || library == 54 || library == 91; }
// NAS_PELAS branches on this library number: these springs take a single stiffness, the others a
// full matrix.
constexpr std::int32_t SPRING_LIBRARY = 18;

// Values count from 1 and start at word 5 of a set, so value 1 is word 5 and value 10 is word 14.
// Words 2 (the count) and 4 lie below them and are written directly.
void value(std::int32_t set, int i, float v) { db_put_real(file::RLC, set, 4 + i, v); }
void count_exactly(std::int32_t set, std::int32_t n) { db_put_int(file::RLC, set, 2, n); }
// Raises the count but does not lower it, so a larger count already stored in the set survives.
// count_exactly overwrites it either way.
void count_at_least(std::int32_t set, std::int32_t n) {
    if (db_int(file::RLC, set, 2) < n) db_put_int(file::RLC, set, 2, n);
}
// Sets are numbered from 1 and the table from 0, so set 1 goes to index 0. A number outside the
// table is ignored and nothing is stored.
void set_nsm(std::int32_t set, float nsm) {
    if (set >= 1 && static_cast<std::size_t>(set) <= ID_TABLES.set_nsm.size())
        ID_TABLES.set_nsm[static_cast<std::size_t>(set - 1)] = nsm;
}
// Group 0 stands for no group and gives library 0, which matches none of the libraries tested in
// this file.
std::int32_t library_of(std::int32_t group) { return group == 0 ? 0 : db_int(file::EGR, group, 2); }

// The sets of a property (the frame every handler shares): an empty list
// ends the handler; each listed item exists afterwards.
bool sets_of(std::int32_t pid, std::int32_t& material) {
    // A zero property id ends the handler here, before any lookup and before any set is created.
    if (pid == 0) return false;
    // The material goes in by reference, so a handler that needs it afterwards has to use its
    // variable after this call, as shell_property and NAS_PHBDY do.
    if (RC_SETS_OF_PROPERTY(pid, material) == 0) return false;
    for (std::int32_t set : ID_TABLES.found_sets) db_create(file::RLC, set);
    return true;
}

// Calls f with each set and the group at the same position. Call it after sets_of has returned
// true, because it takes the lists as they stand in ID_TABLES, and found_groups must be at least
// as long as found_sets.
template <class F>
void for_each_set(F&& f) {
    // The lists are copied, so a callback that leads to another lookup can't change them in the
    // middle of the loop.
    const auto sets = ID_TABLES.found_sets;
    const auto groups = ID_TABLES.found_groups;
    for (std::size_t i = 0; i < sets.size(); ++i) f(sets[i], groups[i]);
}

// Shared by PQUAD4 and PSHELL, which differ here in whether field 8 is read as the nonstructural
// mass. Composite shells get the property as a laminate of one layer, other shells get a plain
// thickness and a membrane switch in their group.
void shell_property(bool with_nsm) {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid1 = READ_INT_FIELD(2);
    const float t = READ_REAL_FIELD(3);
    const std::int32_t mid2 = READ_INT_FIELD(4);
    const float bending = READ_REAL_FIELD(5);
    const std::int32_t mid3 = READ_INT_FIELD(6);
    const float shear = READ_REAL_FIELD(7);
    const float nsm = with_nsm ? READ_REAL_FIELD(8) : 0.0f;
    // True when the card gives a membrane material or thickness and nothing for bending or shear.
    // MID1 = 1 and T = 0.1 with the rest zero gives true; adding MID2 = 1 gives false. It is
    // worked out before sets_of receives mid1 by reference, so it rests on the fields as written.
    const bool membrane = static_cast<float>(mid1) + t != 0.0f && static_cast<float>(mid2) + bending == 0.0f &&
                          static_cast<float>(mid3) + shear == 0.0f;
    if (!sets_of(pid, mid1)) return;
    // The results of these two calls are not used: the value written below for a composite shell
    // takes mid1 alone.
    if (mid2 != 0) MATERIAL_INDEX(mid2);
    if (mid3 != 0) MATERIAL_INDEX(mid3);
    for_each_set([&](std::int32_t set, std::int32_t group) {
        // Without a group there is no library to choose the layout by, so the set gets neither
        // values nor a nonstructural mass.
        if (group == 0) return;
        if (with_nsm) set_nsm(set, nsm);
        if (composite_shell(library_of(group))) {
            // Values 3 and 4 are the thickness and material slots of layer 1, the same places
            // NAS_PCOMP fills for n = 1. Value 1 is half the thickness: T = 0.2 gives 0.1 there
            // and 0.2 in value 3. The count in word 2 is left as it was.
            value(set, 3, t);
            value(set, 1, t / 2.0f);
            value(set, 4, static_cast<float>(mid1));
        } else {
            count_exactly(set, 1);
            // Word 4 of the group is written in both cases, so a membrane setting left there by an
            // earlier property is cleared to 0. The group is shared, so the last property handled
            // decides.
            db_put_int(file::EGR, group, 4, membrane ? 1 : 0);
            if (t != 0.0f) value(set, 1, t);
        }
    });
}

// One layer of a PCOMP card as written.
struct Layer {
    // Zero means the material of the layer before it; NAS_PCOMP resolves this while it stores the
    // layers.
    std::int32_t mid;
    // A layer of zero thickness is dropped and takes no layer number.
    float t;
    float theta;
};

}  // namespace

// Fills a uniform beam set. I2 comes before I1 in the set, the reverse of the card, and values 6
// and 7 are not touched.
void NAS_PBAR() {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    const float a = READ_REAL_FIELD(3);
    float i1 = READ_REAL_FIELD(4), i2 = READ_REAL_FIELD(5), j = READ_REAL_FIELD(6);
    const float nsm = READ_REAL_FIELD(7);
    // The sign of a stress point tells its side of the axis; the depth written below needs the
    // distance alone.
    float c1 = std::fabs(READ_REAL_FIELD(9)), c2 = std::fabs(READ_REAL_FIELD(10));
    for (int k = 11; k <= 16; ++k) SKIP_REAL_FIELD(k);
    const float k1 = READ_REAL_FIELD(17), k2 = READ_REAL_FIELD(18);
    // A missing inertia or stress distance is taken from the other axis. This has to come before J
    // is defaulted: I1 = 0 and I2 = 8 become 8 and 8, and J then becomes 16 rather than 8. If both
    // are zero they stay zero.
    if (i1 == 0.0f) i1 = i2;
    if (i2 == 0.0f) i2 = i1;
    if (c1 == 0.0f) c1 = c2;
    if (c2 == 0.0f) c2 = c1;
    if (j == 0.0f) j = i1 + i2;
    if (!sets_of(pid, mid)) return;
    for_each_set([&](std::int32_t set, std::int32_t) {
        set_nsm(set, nsm);
        // At least 14 values are kept in the count, although value 10 is the highest written here,
        // so anything the set already holds behind it still counts.
        count_at_least(set, 14);
        value(set, 1, a);
        value(set, 2, i2);
        value(set, 3, i1);
        // The card gives the distance from the axis to the outer fibre and the set wants the full
        // depth, so C1 = 5 becomes 10.
        value(set, 4, 2.0f * c1);
        value(set, 5, 2.0f * c2);
        value(set, 8, j);
        // K2 goes before K1, in the same reversed order as the inertias. A factor above 1 in size
        // is not written, and the set keeps what it held.
        if (std::fabs(k2) <= 1.0f) value(set, 9, k2);
        if (std::fabs(k1) <= 1.0f) value(set, 10, k1);
    });
}

namespace {
// Where a PBEAM's fields lie past its end-A lines (fields 1-16): a station
// (SO, X/XB, A, I1, I2, I12, J, NSM) for each intermediate point and for end
// B, each followed by its stress-recovery line (C1 ... F2) only when SO is
// YES (YESA recovers at end A's points, NO nowhere), then the line of K1,
// K2, .... A card whose field 17 holds no SO word is read as one station
// with its stress-recovery line.
struct PbeamFields {
    // The defaults describe one station with its stress line: 8 fields from 17, 8 more from 25,
    // and K1 at 33.
    int end_b = 17;            // the first field of end B's station
    int end_b_points = 25;     // of its stress-recovery points; 0 none
    bool points_of_a = false;  // end B recovers at end A's points
    int shear_factors = 33;    // K1
};
// Walks the stations from field 17 and overwrites the result at each, so the last station found
// counts as end B, whatever its X/XB says. YES at 17 and NO at 33 give end_b 33, no stress points
// and K1 at 41.
PbeamFields pbeam_fields() {
    PbeamFields f;
    bool stations = false;
    // A station takes 8 fields, so the walk stops when the last of them, k + 7, would pass the end
    // of the card.
    for (int k = 17; k + 7 <= RAW_FIELDS;) {
        const std::string_view so = field_text(CARD_FIELDS[static_cast<std::size_t>(k)]);
        if (so != "YES" && so != "YESA" && so != "NO") break;
        stations = true;
        f.end_b = k;
        f.end_b_points = so == "YES" ? k + 8 : 0;
        f.points_of_a = so == "YESA";
        // YES is followed by a stress line, so the next station is 16 fields on; after YESA or NO
        // it is 8.
        k += so == "YES" ? 16 : 8;
        f.shear_factors = k;
    }
    if (!stations) f = PbeamFields{};
    return f;
}
}  // namespace

void NAS_PBEAM() {
    const std::int32_t pid = READ_INT_FIELD(1);
    // The material names the beam's material as for PBAR.
    std::int32_t mid = READ_INT_FIELD(2);
    const float a_a = READ_REAL_FIELD(3), i1_a = READ_REAL_FIELD(4), i2_a = READ_REAL_FIELD(5);
    const float j_a = READ_REAL_FIELD(7), nsm = READ_REAL_FIELD(8);
    const float c1_a = std::fabs(READ_REAL_FIELD(9)), c2_a = std::fabs(READ_REAL_FIELD(10));
    const PbeamFields at = pbeam_fields();
    // Offsets follow the station layout. With end_b = 17 the area is field 19, I1 and I2 are 20
    // and 21, and J is 23; I12 in field 22 is not read.
    float a_b = READ_REAL_FIELD(at.end_b + 2), i1_b = READ_REAL_FIELD(at.end_b + 3), i2_b = READ_REAL_FIELD(at.end_b + 4);
    float j_b = READ_REAL_FIELD(at.end_b + 6);
    float c1_b = 0.0f, c2_b = 0.0f;
    if (at.end_b_points != 0) {
        c1_b = std::fabs(READ_REAL_FIELD(at.end_b_points));
        c2_b = std::fabs(READ_REAL_FIELD(at.end_b_points + 1));
    } else if (at.points_of_a) {
        c1_b = c1_a;
        c2_b = c2_a;
    }
    const float k1 = READ_REAL_FIELD(at.shear_factors), k2 = READ_REAL_FIELD(at.shear_factors + 1);
    // A zero at end B means the same as at end A. This must come before the taper test, or a beam
    // with end B left blank would count as tapered.
    if (a_b == 0.0f) a_b = a_a;
    if (i1_b == 0.0f) i1_b = i1_a;
    if (i2_b == 0.0f) i2_b = i2_a;
    if (j_b == 0.0f) j_b = j_a;
    // Squares keep changes of opposite sign from cancelling: an area up by 1 and an I1 down by 1
    // give 2, not 0. The stress distances take no part, so a beam that differs in C1 or C2 alone
    // is stored as uniform.
    const float taper = (a_a - a_b) * (a_a - a_b) + (i1_a - i1_b) * (i1_a - i1_b) +
                        (i2_a - i2_b) * (i2_a - i2_b) + (j_a - j_b) * (j_a - j_b);
    if (!sets_of(pid, mid)) return;
    for_each_set([&](std::int32_t set, std::int32_t) {
        set_nsm(set, nsm);
        // A uniform beam uses the value places of NAS_PBAR for area, inertias, depths and J; the
        // end B values are not stored.
        if (taper == 0.0f) {
            count_at_least(set, 10);
            value(set, 1, a_a);
            value(set, 2, i2_a);
            value(set, 3, i1_a);
            value(set, 4, 2.0f * c1_a);
            value(set, 5, 2.0f * c2_a);
            value(set, 8, j_a);
            if (std::fabs(k1) <= 1.0f) value(set, 9, k1);
            if (std::fabs(k2) <= 1.0f) value(set, 10, k2);
            return;
        }
        std::array<float, 6> offsets{};
        // Words 19 to 24 are values 15 to 20. They must be read before the shear factors below
        // overwrite values 15 and 16. The tapered layout has no room for them, so anything but
        // zero is reported with the property id.
        db_get_reals(file::RLC, set, 19, offsets);
        float sum = 0.0f;
        for (float o : offsets) sum += o * o;
        if (sum != 0.0f) LIMIT_ERROR(7, pid);
        count_exactly(set, 16);
        db_put_int(file::RLC, set, 4, 6);
        // Each quantity is stored as a pair, end A then end B, with I2 before I1. They fill values
        // 1 to 10; J follows at 13 and 14, and values 11 and 12 are not written.
        const float values[] = {a_a, a_b, i2_a, i2_b, i1_a, i1_b, 2.0f * c1_a, 2.0f * c1_b, 2.0f * c2_a, 2.0f * c2_b};
        for (int i = 0; i < 10; ++i) value(set, i + 1, values[i]);
        value(set, 13, j_a);
        value(set, 14, j_b);
        if (std::fabs(k1) <= 1.0f) value(set, 15, k1);
        if (std::fabs(k2) <= 1.0f) value(set, 16, k2);
    });
}

void NAS_PBEND() {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    const float f4 = READ_REAL_FIELD(4), f5 = READ_REAL_FIELD(5), f6 = READ_REAL_FIELD(6), f7 = READ_REAL_FIELD(7);
    if (!sets_of(pid, mid)) return;
    for_each_set([&](std::int32_t set, std::int32_t) {
        count_exactly(set, 4);
        // Field 5 is added to twice field 4: 10 and 1 give 21.
        value(set, 1, 2.0f * f4 + f5);
        value(set, 2, f5);
        value(set, 3, f6);
        value(set, 4, f7);
    });
}

void NAS_PBUSH() {
    const std::int32_t pid = READ_INT_FIELD(1);
    SKIP_REAL_FIELD(3);
    SKIP_REAL_FIELD(4);
    const float f5 = READ_REAL_FIELD(5);
    SKIP_REAL_FIELD(11);
    const float f12 = READ_REAL_FIELD(12);
    // The card names no material, so sets_of gets a zero that is not used afterwards.
    std::int32_t none = 0;
    if (!sets_of(pid, none)) return;
    for_each_set([&](std::int32_t set, std::int32_t) {
        // The count covers six values, but 1, 3 and 6 are the ones written; 2, 4 and 5 keep what
        // the set holds.
        count_exactly(set, 6);
        value(set, 1, 0.5f);
        value(set, 3, f5);
        value(set, 6, f12);
    });
}

void NAS_PCOMP() {
    const std::int32_t pid = READ_INT_FIELD(1);
    const float z0 = READ_REAL_FIELD(2);
    const float nsm = READ_REAL_FIELD(3);
    const bool symmetric = field_is(CARD_FIELDS[8], "SYM");
    // The layers as written, each field read once.
    std::vector<Layer> layers;
    // Layers come in groups of four fields from field 9, and the fourth field of each group is not
    // read. Reading the card once before the loop over the sets lets every set be filled from the
    // same list.
    for (int j = 9; j <= CARD_FIELD_COUNT; j += 4) {
        Layer l{};
        l.mid = READ_INT_FIELD(j);
        l.t = READ_REAL_FIELD(j + 1);
        l.theta = READ_REAL_FIELD(j + 2);
        layers.push_back(l);
    }
    // The material of the first layer as written stands for the whole property in the lookup, even
    // if that layer has no thickness and is dropped later.
    std::int32_t mid = layers.empty() ? 0 : layers[0].mid;
    if (!sets_of(pid, mid)) return;
    for_each_set([&](std::int32_t set, std::int32_t) {
        if (set == 0) return;
        set_nsm(set, nsm);
        int n = 0;
        float thickness = 0.0f;
        std::int32_t material = 0;
        // Stores one layer as the next in the set. Layer n takes values 3n to 3n + 2, so layer 1
        // fills 3 to 5 and layer 2 fills 6 to 8. Count, thickness and material start afresh for
        // each set.
        auto add = [&](const Layer& l) {
            if (l.t == 0.0f) return;
            if (l.mid != 0) material = MATERIAL_INDEX(l.mid);
            thickness += l.t;
            ++n;
            // The number is raised before the test, so the 51st layer is reported before anything
            // of it is written.
            if (n > 50)
                NAS_FATAL("Error in PCOMP card.\rNumber of layers exceeding VELMAR limit.\r"
                          "VELMAR limit for composit shell is 50.\rPlease reduce number of layers and try again\r");
            value(set, 3 * n, l.t);
            value(set, 3 * n + 1, static_cast<float>(material));
            value(set, 3 * n + 2, l.theta);
        };
        for (const Layer& l : layers) add(l);
        if (symmetric) {
            const int m = n == 1 ? 1 : n - 1;
            for (int i = m; i >= 1; --i)
                if (static_cast<std::size_t>(i) <= layers.size()) add(layers[static_cast<std::size_t>(i - 1)]);
        }
        // The count ends at the last layer's angle: two layers give 8.
        count_exactly(set, 3 * n + 2);
        // Must follow the layers, since the thickness is summed while they are stored. A thickness
        // of 1 with Z0 = -0.5 gives 0.5.
        value(set, 1, thickness + z0);
        if (n != 0) db_put_int(file::RLC, set, 4, n);
    });
}

void NAS_PCONEAX() {
    // Set before the property is looked up, so the mode changes even when no element uses this
    // property.
    CARD_STATE.axisym_mode = 2;
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    const float t1 = READ_REAL_FIELD(3);
    const float nsm = READ_REAL_FIELD(8);
    if (!sets_of(pid, mid)) return;
    for_each_set([&](std::int32_t set, std::int32_t) {
        set_nsm(set, nsm);
        count_exactly(set, 1);
        if (t1 != 0.0f) value(set, 1, t1);
    });
}

void NAS_PELAS() {
    // One card can hold several properties, four fields each. The first group is read even if the
    // card has fewer fields, and a zero id skips its group without ending the card.
    for (int k = 1; k == 1 || k <= CARD_FIELD_COUNT; k += 4) {
        const std::int32_t pid = READ_INT_FIELD(k);
        const float stiffness = READ_REAL_FIELD(k + 1);
        if (pid == 0) continue;
        std::int32_t none = 0;
        if (!sets_of(std::int64_t{pid} + CARD_STATE.spring_key_offset, none)) continue;
        for_each_set([&](std::int32_t set, std::int32_t group) {
            if (set == 0) return;
            if (library_of(group) == SPRING_LIBRARY) {
                // A spring between one freedom and ground (or two scalar
                // points) holds its stiffness as its one value.
                count_exactly(set, 1);
                value(set, 1, stiffness);
                return;
            }
            // The component codes sit in words 5 and 6, which are also values 1 and 2. They must
            // be read before the matrix is written over them.
            const std::int32_t c1 = db_int(file::RLC, set, 5), c2 = db_int(file::RLC, set, 6);
            // Entries 1 to 6 are the freedoms of the first end and 7 to 12 those of the second;
            // entry 0 is unused, which keeps the numbering from 1. Digits outside 1 to 6 mark
            // nothing.
            std::array<bool, 13> active{};
            for (int pos = 1; pos <= 6; ++pos) {
                const std::int32_t d1 = common::CodeDigit(c1, pos), d2 = common::CodeDigit(c2, pos);
                if (d1 >= 1 && d1 <= 6) active[static_cast<std::size_t>(d1)] = true;
                if (d2 >= 1 && d2 <= 6) active[static_cast<std::size_t>(d2 + 6)] = true;
            }
            // The upper triangle of a symmetric 12 by 12 matrix has 12 * 13 / 2 = 78 terms.
            count_exactly(set, 78);
            int i = 0;
            // Terms go row by row from the diagonal. Component 1 at both ends marks 1 and 7: value
            // 1 (1,1) and value 58 (7,7) get the stiffness, value 7 (1,7) gets its negative, and
            // the rest are written as zero.
            for (int r = 1; r <= 12; ++r)
                for (int c = r; c <= 12; ++c) {
                    float v = 0.0f;
                    if (active[static_cast<std::size_t>(r)] && active[static_cast<std::size_t>(c)])
                        v = r == c ? stiffness : -stiffness;
                    value(set, ++i, v);
                }
        });
    }
}

void NAS_PGAP() {
    const std::int32_t pid = READ_INT_FIELD(1);
    const float u0 = READ_REAL_FIELD(2), f0 = READ_REAL_FIELD(3), ka = READ_REAL_FIELD(4);
    SKIP_REAL_FIELD(5);
    SKIP_REAL_FIELD(6);
    const float mu1 = READ_REAL_FIELD(7);
    SKIP_REAL_FIELD(8);
    std::int32_t none = 0;
    if (!sets_of(pid, none)) return;
    for_each_set([&](std::int32_t set, std::int32_t) {
        count_exactly(set, 4);
        // The order differs from the card: the preload is third on the card and goes last, after
        // the friction and the stiffness.
        value(set, 1, u0);
        value(set, 2, mu1);
        value(set, 3, ka);
        value(set, 4, f0);
    });
}

void NAS_PHBDY() {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    SKIP_REAL_FIELD(3);
    const float f4 = READ_REAL_FIELD(4);
    SKIP_REAL_FIELD(5);
    if (!sets_of(pid, mid)) return;
    // Field 4 is stored with the material, not in the set. It is reached only if some set uses the
    // property, and without a material nothing is stored.
    if (mid != 0) {
        db_create(file::MAT, mid);
        db_put_real(file::MAT, mid, 65, f4);
    }
}

void NAS_PHEX() {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    std::int32_t nip = READ_INT_FIELD(4);
    // Zero becomes 1 and 4 becomes 3; other numbers, such as 2, pass unchanged. The result goes to
    // the group, and the sets get no values.
    if (nip == 0) nip = 1;
    else if (nip == 4) nip = 3;
    if (!sets_of(pid, mid)) return;
    for_each_set([&](std::int32_t, std::int32_t group) {
        if (group != 0) db_put_int(file::EGR, group, 4, nip);
    });
}

void NAS_PMASS() {
    // Ten pairs of id and mass in fields 1 to 20; a pair with a zero id is passed over.
    for (int k = 1; k <= 19; k += 2) {
        const std::int32_t pid = READ_INT_FIELD(k);
        const float m = READ_REAL_FIELD(k + 1);
        if (pid == 0) continue;
        std::int32_t none = 0;
        if (!sets_of(pid, none)) return;
        for_each_set([&](std::int32_t set, std::int32_t) {
            count_exactly(set, 3);
            // The one mass is repeated in all three values: 5 gives 5, 5, 5.
            for (int i = 1; i <= 3; ++i) value(set, i, m);
        });
    }
}

void NAS_PQDMEM() {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    const float t = READ_REAL_FIELD(3);
    if (!sets_of(pid, mid)) return;
    for_each_set([&](std::int32_t set, std::int32_t group) {
        count_exactly(set, 1);
        if (t != 0.0f) value(set, 1, t);
        // Sets the same word of the group that shell_property uses for its membrane switch, here
        // without a condition.
        if (group != 0) db_put_int(file::EGR, group, 4, 1);
    });
}

// Field 8 is not read for this card and the table of nonstructural masses is left alone.
void NAS_PQUAD4() { shell_property(false); }
void NAS_PSHELL() { shell_property(true); }

void NAS_PROD() {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    const float a = READ_REAL_FIELD(3);
    const float nsm = READ_REAL_FIELD(6);
    if (!sets_of(pid, mid)) return;
    for_each_set([&](std::int32_t set, std::int32_t) {
        set_nsm(set, nsm);
        count_exactly(set, 1);
        // A zero area is not written, so the set keeps its earlier value 1 while the count still
        // becomes 1.
        if (a != 0.0f) value(set, 1, a);
    });
}

void NAS_PSHEAR() {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    const float t = READ_REAL_FIELD(3);
    const float nsm = READ_REAL_FIELD(4);
    if (!sets_of(pid, mid)) return;
    for_each_set([&](std::int32_t set, std::int32_t) {
        set_nsm(set, nsm);
        count_exactly(set, 1);
        if (t != 0.0f) value(set, 1, t);
    });
}

void NAS_PSOLID() {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    READ_INT_FIELD(3);
    const std::int32_t in = READ_INT_FIELD(4);
    if (!sets_of(pid, mid)) return;
    // Tested after sets_of, so the sets exist even when the integration field is given and the
    // group needs no change.
    if (in != 0) return;
    for_each_set([&](std::int32_t, std::int32_t group) {
        if (group != 0) db_put_int(file::EGR, group, 6, 1);
    });
}

void NAS_PTRIM6() {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    const std::array<float, 3> t = {READ_REAL_FIELD(3), READ_REAL_FIELD(4), READ_REAL_FIELD(5)};
    const float nsm = READ_REAL_FIELD(6);
    // The three corner thicknesses are reduced to one, because the set holds a single thickness.
    const float mean = AVERAGE_THICKNESS(t);
    if (!sets_of(pid, mid)) return;
    for_each_set([&](std::int32_t set, std::int32_t) {
        set_nsm(set, nsm);
        count_exactly(set, 1);
        if (mean != 0.0f) value(set, 1, mean);
    });
}

void NAS_PTUBE() {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    const float od = READ_REAL_FIELD(3), t = READ_REAL_FIELD(4), nsm = READ_REAL_FIELD(5), od2 = READ_REAL_FIELD(6);
    // With a second diameter the tube is stored with the mean: 10 and 8 give 9. A zero second
    // diameter means a constant tube.
    const float d = od2 != 0.0f ? (od + od2) / 2.0f : od;
    if (!sets_of(pid, mid)) return;
    for_each_set([&](std::int32_t set, std::int32_t) {
        set_nsm(set, nsm);
        // Three values are counted, but the third is not written here.
        count_exactly(set, 3);
        if (d != 0.0f) value(set, 1, d);
        if (t != 0.0f) value(set, 2, t);
    });
}

}  // namespace nastran
