// Bar properties given by a cross-section shape and its dimensions: area,
// second moments, torsion value and section depths computed in single
// precision and stored where a PBAR card stores them.
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "translators/nastran/card_handlers.h"
#include "translators/nastran/card_reader.h"
#include "translators/nastran/id_tables.h"
#include "translators/nastran/import_notices.h"
#include "translators/nastran/importer_records.h"
#include "translators/nastran/importer_services.h"
#include "translators/nastran/keyword_dispatch.h"

namespace nastran {
namespace {

// Computes the section values of a bar from its shape name and dimensions and writes them to the
// RLC record of each set found for the property. NAS_PBARL looks the name up in SHAPES, fills a
// Dims array from the card and calls the function listed there, which returns a Section. The shape
// functions set only the area, the two second moments and the two depths; everything else stays 0
// until NAS_PBARL adds j and nsm. Zero therefore also means "not given", and NAS_PBARL fills a
// zero moment or depth from its partner before storing.
struct Section {
    float a = 0, i1 = 0, i2 = 0, j = 0, nsm = 0, c1 = 0, c2 = 0, k1 = 0, k2 = 0;
};

// Five decimals only: a rod of radius 1 gets the area 3.14159.
constexpr float PI = 3.14159f;

// d[1..6] = D1..D6 (data fields 9 to 14).
using Dims = std::array<float, 7>;

float cube(float x) { return x * x * x; }
float sq(float x) { return x * x; }
// The parallel-axis offset of a section; 0 for a section without area.
float offset(float moment_sum, float area) { return area != 0.0f ? moment_sum / area : 0.0f; }

// i1 takes the cube of D2 and i2 the cube of D1, with c1 and c2 the depths along the same
// directions. D1 = 2 and D2 = 6 give a = 12, i1 = 36 and i2 = 4.
Section bar(const Dims& d) {
    Section s;
    s.a = d[1] * d[2];
    s.i1 = d[1] * cube(d[2]) / 12.0f;
    s.i2 = d[2] * cube(d[1]) / 12.0f;
    s.c1 = d[2];
    s.c2 = d[1];
    return s;
}

Section box(const Dims& d) {
    Section s;
    // The size of the hole: D3 is taken off the height twice and D4 off the width twice. For 10,
    // 20, 1, 2 the hole is 18 high and 6 wide, and the area is 200 - 108 = 92.
    const float hi = d[2] - 2.0f * d[3], bi = d[1] - 2.0f * d[4];
    s.a = d[1] * d[2] - hi * bi;
    // The hollow rectangle's moments about its centre axes.
    s.i1 = (d[1] * cube(d[2]) - bi * cube(hi)) / 12.0f;
    s.i2 = (d[2] * cube(d[1]) - hi * cube(bi)) / 12.0f;
    s.c1 = d[2];
    s.c2 = d[1];
    return s;
}

Section box1(const Dims& d) {
    Section s;
    const float bi = d[1] - d[5] - d[6], hi = d[2] - d[3] - d[4];
    s.a = d[1] * d[2] - bi * hi;
    // The bracket holds twice the first moment about the bottom face, hence the factor 0.5: the
    // hole's centre lies at half of D4 + D2 - D3. A 10 by 10 box with walls of 1 gives 0.5 * 360 /
    // 36 = 5.
    const float y = 0.5f * offset(d[1] * sq(d[2]) - (d[4] + d[2] - d[3]) * bi * hi, s.a);
    const float x = 0.5f * offset(d[2] * sq(d[1]) - (d[6] + d[1] - d[5]) * bi * hi, s.a);
    // Outer rectangle less hole, both taken about the bottom face, then moved to the centroid by
    // subtracting a * y * y.
    s.i1 = (d[1] * cube(d[2]) + (cube(d[4]) - cube(d[2] - d[3])) * bi) / 3.0f - s.a * sq(y);
    s.i2 = (d[2] * cube(d[1]) + (cube(d[6]) - cube(d[1] - d[5])) * hi) / 3.0f - s.a * sq(x);
    s.c1 = d[2];
    s.c2 = d[1];
    return s;
}

Section chan(const Dims& d) {
    Section s;
    s.a = d[2] * d[1] - (d[1] - d[3]) * (d[2] - 2.0f * d[4]);
    s.i1 = (d[1] * cube(d[2]) - (d[1] - d[3]) * cube(d[2] - 2.0f * d[4])) / 12.0f;
    // Measured from the back of the web: both flanges over the full width D1, then the web between
    // them. For 4, 10, 1, 1 this is (16 + 4) / 16 = 1.25.
    const float x = offset(d[4] * sq(d[1]) + 0.5f * (d[2] - 2.0f * d[4]) * sq(d[3]), s.a);
    s.i2 = (2.0f * d[4] * cube(d[1]) + (d[2] - 2.0f * d[4]) * cube(d[3])) / 3.0f - s.a * sq(x);
    s.c1 = d[2];
    s.c2 = d[1];
    return s;
}

Section chan1(const Dims& d) {
    Section s;
    s.a = d[4] * (d[1] + d[2]) - d[3] * d[1];
    s.i1 = (cube(d[4]) * (d[1] + d[2]) - d[1] * cube(d[3])) / 12.0f;
    // D3 is the clear height between the flanges here, so D4 - D3 is the thickness of both flanges
    // together.
    const float x = 0.5f * offset(d[3] * sq(d[2]) + (d[4] - d[3]) * sq(d[1] + d[2]), s.a);
    s.i2 = (d[3] * cube(d[2]) + (d[4] - d[3]) * cube(d[1] + d[2])) / 3.0f - s.a * sq(x);
    s.c1 = d[4];
    s.c2 = d[1] + d[2];
    return s;
}

Section chan2(const Dims& d) {
    Section s;
    s.a = d[4] * d[3] - (d[3] - d[2]) * (d[4] - 2.0f * d[1]);
    // Measured from the outer face of the web of thickness D2; the two legs of thickness D1 run
    // the full height D3.
    const float y = offset(d[1] * sq(d[3]) + 0.5f * (d[4] - 2.0f * d[1]) * sq(d[2]), s.a);
    s.i1 = (2.0f * d[1] * cube(d[3]) + (d[4] - 2.0f * d[1]) * cube(d[2])) / 3.0f - s.a * sq(y);
    s.i2 = (d[3] * cube(d[4]) - (d[3] - d[2]) * cube(d[4] - 2.0f * d[1])) / 12.0f;
    s.c1 = d[3];
    s.c2 = d[4];
    return s;
}

Section cross(const Dims& d) {
    Section s;
    // D1 is the length of both arms together, without the upright of width D2, so the full width
    // is D1 + D2.
    s.a = d[4] * (d[1] + d[2]) + d[2] * (d[3] - d[4]);
    s.i1 = (d[1] * cube(d[4]) + d[2] * cube(d[3])) / 12.0f;
    s.i2 = ((d[3] - d[4]) * cube(d[2]) + d[4] * cube(d[1] + d[2])) / 12.0f;
    s.c1 = d[3];
    s.c2 = d[1] + d[2];
    return s;
}

Section h_section(const Dims& d) {
    Section s;
    // D2 is the width of both uprights together and D1 the clear distance between them, spanned by
    // a bar of thickness D4.
    s.a = d[3] * d[2] + d[1] * d[4];
    s.i1 = (d[2] * cube(d[3]) + d[1] * cube(d[4])) / 12.0f;
    s.i2 = (d[3] * cube(d[1] + d[2]) - (d[3] - d[4]) * cube(d[1])) / 12.0f;
    s.c1 = d[3];
    s.c2 = d[1] + d[2];
    return s;
}

Section hat(const Dims& d) {
    Section s;
    s.a = d[2] * (2.0f * d[1] - 2.0f * d[2] + d[3] + 2.0f * d[4]);
    const float y = offset(0.5f * (d[3] * sq(d[1]) - (d[3] - 2.0f * d[2]) * sq(d[1] - d[2])) + d[4] * sq(d[2]), s.a);
    s.i1 = (2.0f * d[4] * cube(d[2]) + d[3] * cube(d[1]) - (d[3] - 2.0f * d[2]) * cube(d[1] - d[2])) / 3.0f -
           s.a * sq(y);
    // The brim is counted at the full width D3 + 2 * D4, as if it ran across the opening. The
    // second term makes up for this by taking the legs over D1 - D2 only, which leaves the top
    // plate and the open bottom correctly counted.
    s.i2 = (d[2] * cube(d[3] + 2.0f * d[4]) + (cube(d[3]) - cube(d[3] - 2.0f * d[2])) * (d[1] - d[2])) / 12.0f;
    s.c1 = d[1];
    s.c2 = d[3] + 2.0f * d[4];
    return s;
}

Section hexa(const Dims& d) {
    Section s;
    // The centre rectangle is D2 - 2 * D1 wide and the two end triangles together add D1 * D3. For
    // 1, 4, 2 that is 4 + 2 = 6.
    s.a = d[3] * (d[2] - d[1]);
    s.i1 = (cube(d[3]) * (d[2] - 2.0f * d[1]) + 0.5f * d[1] * cube(d[3])) / 12.0f;
    // The hexagon's second moment about the axis of D3: the centre rectangle
    // and the two end triangles.
    s.i2 = (d[3] * d[1] * (sq(3.0f * d[2] - 4.0f * d[1]) + 2.0f * sq(d[1])) / 3.0f + cube(d[2] - 2.0f * d[1]) * d[3]) /
           12.0f;
    s.c1 = d[3];
    s.c2 = d[2];
    return s;
}

Section i_section(const Dims& d) {
    Section s;
    s.a = d[5] * d[2] + d[6] * d[3] + d[4] * (d[1] - d[5] - d[6]);
    // The three first moments are doubled to avoid halves, so the divisor is twice the area. For
    // 10, 4, 4, 1, 1, 1 this is 160 / 32 = 5, the mid-height.
    const float y = offset(d[2] * sq(d[5]) + d[4] * (d[1] - d[5] - d[6]) * (d[1] + d[5] - d[6]) +
                               d[3] * d[6] * (2.0f * d[1] - d[6]),
                           2.0f * s.a);
    // About the bottom face: the bottom flange, the web between the flanges
    // and the top flange, each once; then moved to the centroid.
    s.i1 = (d[2] * cube(d[5]) + d[4] * (cube(d[1] - d[6]) - cube(d[5])) + d[3] * (cube(d[1]) - cube(d[1] - d[6]))) /
               3.0f -
           s.a * sq(y);
    s.i2 = (d[5] * cube(d[2]) + d[6] * cube(d[3]) + cube(d[4]) * (d[1] - d[5] - d[6])) / 12.0f;
    s.c1 = d[1];
    s.c2 = d[3];
    return s;
}

Section i1_section(const Dims& d) {
    Section s;
    s.a = d[3] * d[2] + (d[4] - d[3]) * (d[1] + d[2]);
    s.i1 = (cube(d[4]) * (d[1] + d[2]) - d[1] * cube(d[3])) / 12.0f;
    s.i2 = ((d[4] - d[3]) * cube(d[1] + d[2]) + d[3] * cube(d[2])) / 12.0f;
    s.c1 = d[4];
    s.c2 = d[1] + d[2];
    return s;
}

Section rod(const Dims& d) {
    Section s;
    s.a = PI * sq(d[1]);
    s.i1 = PI * sq(d[1]) * sq(d[1]) / 4.0f;
    s.i2 = s.i1;
    s.c1 = d[1];
    s.c2 = d[1];
    return s;
}

Section tube(const Dims& d) {
    Section s;
    s.a = PI * sq(d[1]) - PI * sq(d[2]);
    s.i1 = (PI * sq(d[1]) * sq(d[1]) - PI * sq(d[2]) * sq(d[2])) / 4.0f;
    s.i2 = s.i1;
    s.c1 = d[1];
    s.c2 = d[1];
    return s;
}

// A tube given by its outer radius D1 and its wall thickness D2.
Section tube2(const Dims& d) {
    // tube expects two radii, so the wall thickness becomes an inner radius: D1 = 5 and D2 = 1 are
    // passed on as 5 and 4.
    Dims radii{};
    radii[1] = d[1];
    radii[2] = d[1] - d[2];
    return tube(radii);
}

Section t_section(const Dims& d) {
    Section s;
    s.a = d[4] * (d[2] - d[3]) + d[1] * d[3];
    // Measured from the free end of the web, with the flange at the far side; t2_section measures
    // from the flange's outer face instead.
    const float y = 0.5f * offset(d[1] * d[3] * (2.0f * d[2] - d[3]) + d[4] * sq(d[2] - d[3]), s.a);
    s.i1 = (d[4] * cube(d[2] - d[3]) + (cube(d[2]) - cube(d[2] - d[3])) * d[1]) / 3.0f - s.a * sq(y);
    s.i2 = (d[3] * cube(d[1]) + (d[2] - d[3]) * cube(d[4])) / 12.0f;
    s.c1 = d[2];
    s.c2 = d[1];
    return s;
}

Section t1_section(const Dims& d) {
    Section s;
    s.a = d[2] * d[4] + d[3] * d[1];
    s.i1 = (d[2] * cube(d[4]) + d[3] * cube(d[1])) / 12.0f;
    // Measured from the free end of the web, whose length D2 does not include the flange thickness
    // D3.
    const float x = 0.5f * offset(d[3] * d[1] * (2.0f * d[2] + d[3]) + d[4] * sq(d[2]), s.a);
    s.i2 = (d[4] * cube(d[2]) + (cube(d[2] + d[3]) - cube(d[2])) * d[1]) / 3.0f - s.a * sq(x);
    s.c1 = d[1];
    s.c2 = d[2] + d[3];
    return s;
}

Section t2_section(const Dims& d) {
    Section s;
    s.a = d[1] * d[3] + d[4] * (d[2] - d[3]);
    const float y = 0.5f * offset(d[1] * sq(d[3]) + (d[2] + d[3]) * d[4] * (d[2] - d[3]), s.a);
    s.i1 = ((d[1] - d[4]) * cube(d[3]) + d[4] * cube(d[2])) / 3.0f - s.a * sq(y);
    s.i2 = (d[3] * cube(d[1]) + (d[2] - d[3]) * cube(d[4])) / 12.0f;
    s.c1 = d[2];
    s.c2 = d[1];
    return s;
}

Section z_section(const Dims& d) {
    Section s;
    s.a = d[2] * d[4] + d[1] * (d[4] - d[3]);
    s.i1 = (cube(d[4]) * (d[1] + d[2]) - cube(d[3]) * d[1]) / 12.0f;
    // Each flange is (D4 - D3) / 2 thick and reaches D1 + D2 / 2 from the centre line. Writing
    // these with the full width 2 * D1 + D2 brings the common divisor to 24.
    s.i2 = ((d[4] - d[3]) * cube(2.0f * d[1] + d[2]) + (d[3] + d[4]) * cube(d[2])) / 24.0f;
    s.c1 = d[4];
    s.c2 = 2.0f * d[1] + d[2];
    return s;
}

// The cross-section types of the card, each with the number of its
// dimensions (data fields 9 on) and its reader; the non-structural mass is
// the field after the last dimension. A type without a reader (an angle, a
// double box, a hat on a plate) gives no section values but keeps its mass.
struct Shape {
    std::string_view name;
    // Also locates the non-structural mass, so it must be right even for a type without a reader.
    int dimensions;
    Section (*compute)(const Dims&);
};

// A reader for a type with more than six dimensions needs a larger Dims, since NAS_PBARL stops
// filling at its last element.
constexpr Shape SHAPES[] = {
    {"ROD", 1, rod},        {"TUBE", 2, tube},      {"TUBE2", 2, tube2},    {"I", 6, i_section},
    {"CHAN", 4, chan},      {"T", 4, t_section},    {"BOX", 4, box},        {"BAR", 2, bar},
    {"CROSS", 4, cross},    {"H", 4, h_section},    {"T1", 4, t1_section},  {"I1", 4, i1_section},
    {"CHAN1", 4, chan1},    {"Z", 4, z_section},    {"CHAN2", 4, chan2},    {"T2", 4, t2_section},
    {"BOX1", 6, box1},      {"HEXA", 3, hexa},      {"HAT", 4, hat},        {"HAT1", 5, nullptr},
    {"DBOX", 10, nullptr},  {"L", 4, nullptr},
};

}  // namespace

void NAS_PBARL() {
    const std::int32_t pid = READ_INT_FIELD(1);
    std::int32_t mid = READ_INT_FIELD(2);
    const std::string_view type = field_text(CARD_FIELDS[4]);
    const Shape* shape = nullptr;
    for (const Shape& candidate : SHAPES)
        if (type == candidate.name) shape = &candidate;
    Section s;
    if (shape && shape->compute) {
        Dims d{};
        for (int i = 1; i <= shape->dimensions && i < static_cast<int>(d.size()); ++i)
            d[static_cast<std::size_t>(i)] = READ_REAL_FIELD(8 + i);
        s = shape->compute(d);
        // The polar sum is taken before zero moments are filled in below, so those replacements do
        // not enter it.
        s.j = s.i1 + s.i2;
    } else if (pid != 0) {
        diagnostic("PBARL " + std::to_string(pid) + ": the section " + std::string(type) + " is not converted; its " +
                   (shape ? "section values are 0" : "section values and non-structural mass are 0"));
        NOTICE("PBARL sections not converted, values 0 (property)", pid);
    }
    // The field follows the last dimension: 10 for a ROD, 13 for a BOX, 19 for a DBOX. For an
    // unknown type its place cannot be told, and the mass stays 0.
    if (shape) s.nsm = READ_REAL_FIELD(9 + shape->dimensions);
    if (pid == 0) return;
    if (RC_SETS_OF_PROPERTY(pid, mid) == 0) return;
    // A missing value is taken from the other axis; if both are 0, both stay 0.
    if (s.i2 == 0.0f) s.i2 = s.i1;
    if (s.i1 == 0.0f) s.i1 = s.i2;
    if (s.c1 == 0.0f) s.c1 = s.c2;
    if (s.c2 == 0.0f) s.c2 = s.c1;
    const auto sets = ID_TABLES.found_sets;
    for (std::int32_t set : sets) {
        db_create(file::RLC, set);
        // The highest item written below is 4 + 10 = 14, so the count is raised to cover it but
        // never lowered.
        if (db_int(file::RLC, set, 2) < 14) db_put_int(file::RLC, set, 2, 14);
        auto value = [set](int i, float v) { db_put_real(file::RLC, set, 4 + i, v); };
        value(1, s.a);
        // The mass goes into a table indexed from set number 1, not into the record; a set beyond
        // the table's end is passed over.
        if (static_cast<std::size_t>(set) <= ID_TABLES.set_nsm.size())
            ID_TABLES.set_nsm[static_cast<std::size_t>(set - 1)] = s.nsm;
        // The moments are stored crosswise, i2 before i1, while c1 comes before c2; keep this
        // order when editing.
        value(2, s.i2);
        value(3, s.i1);
        value(4, s.c1);
        value(5, s.c2);
        value(8, s.j);
        // No shape function sets k1 or k2, so both items are written as 0, replacing what the
        // record held there.
        if (std::fabs(s.k1) <= 1.0f) value(10, s.k1);
        if (std::fabs(s.k2) <= 1.0f) value(9, s.k2);
    }
}

}  // namespace nastran
