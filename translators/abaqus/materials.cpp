// The *MATERIAL blocks, connector behaviours and physical constants.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/fortran_format.h"
#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

constexpr std::int32_t kMaxPoints = 10010;

float mat(std::int32_t m, std::int32_t field) { return gr(F_MAT, m, field); }

// Curve slot c: first column field 2c + 200, second 2c + 201.
// A curve number whose fields lie beyond any item (2c + 201 above the
// 32-bit range) names no curve.
bool curve_defined(std::int32_t c) {
    if (!has_items(F_ITC) || c <= 0 || c > (std::numeric_limits<std::int32_t>::max() - 201) / 2) return false;
    return gi(F_ITC, 1, 2 * c + 200) != 0 && gi(F_ITC, 2, 2 * c + 200) != 0;
}

std::int32_t curve_count(std::int32_t c) { return std::clamp<std::int32_t>(gi(F_ITC, 2, 2 * c + 200), 0, kMaxPoints); }

}  // namespace

std::int32_t ABQ_CURVE_POINTS(std::int32_t c) {
    if (!curve_defined(c)) return 1;
    return curve_count(c);
}

void ABQ_CURVE_POINT(std::int32_t c, std::int32_t i, float& temperature, float& factor) {
    if (!curve_defined(c)) {
        temperature = 0;
        factor = 1;
        return;
    }
    // A curve shorter than the one that sets the number of lines keeps its
    // last point rather than reading past its end.
    const std::int32_t count = curve_count(c);
    const std::int32_t point = count > 0 ? std::min(i, count) : i;
    temperature = gr(F_ITC, 10 + point, 2 * c + 200) - ABQ_STATE.temperature_offset;
    factor = gr(F_ITC, 10 + point, 2 * c + 201);
    ABQ_STATE.temp_curve_material_flag = true;
}

std::string ABQ_TEMPERATURE_FIELD(const std::vector<float>& temperatures) {
    float sum = 0;
    int count = 0;
    for (float t : temperatures)
        if (t != 0) {
            sum += t;
            ++count;
        }
    const float mean = sum / static_cast<float>(count > 0 ? count : 1);
    if (mean == 0 || std::abs(mean) < 1e-30f) return std::string(14, ' ');
    return common::fmt_e(mean, 14, 6);
}

void ABQ_MATERIAL_KEYWORD(const std::string& header, const std::string& keyword) {
    AbqState& s = ABQ_STATE;
    if (header != s.last_header) {
        Line(header).write();
        s.last_header = header;
        s.last_keyword.clear();
    }
    if (keyword != s.last_keyword) {
        Line(keyword).write();
        s.last_keyword = keyword;
    }
}

namespace {

// Value v of field `vf` with curve field `cf`, at point i.
struct Property {
    std::int32_t value_field, curve_field;
};

void single_value(const std::string& header, std::int32_t m, Property p, const char* keyword, int width) {
    const float v = mat(m, p.value_field);
    if (v == 0) return;
    const std::int32_t c = gi(F_MAT, m, p.curve_field);
    ABQ_MATERIAL_KEYWORD(header, keyword);
    for (std::int32_t i = 1; i <= ABQ_CURVE_POINTS(c); ++i) {
        float t, f;
        ABQ_CURVE_POINT(c, i, t, f);
        Line().e(v * f, width, 6).t(",").t(ABQ_TEMPERATURE_FIELD({t})).write();
    }
}

void three_values(const std::string& header, std::int32_t m, const Property (&p)[3], const char* keyword) {
    float v[3];
    std::int32_t c[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = mat(m, p[k].value_field);
        c[k] = gi(F_MAT, m, p[k].curve_field);
    }
    if (v[0] == 0 && v[1] == 0 && v[2] == 0) return;
    const bool isotropic = (v[0] == v[1] && v[1] == v[2]) || (v[1] == 0 && v[2] == 0);
    ABQ_MATERIAL_KEYWORD(header, std::string(keyword) + (isotropic ? "" : ",TYPE=ORTHO"));
    for (std::int32_t i = 1; i <= ABQ_CURVE_POINTS(c[0]); ++i) {
        Line l;
        if (isotropic) {
            float t, f;
            ABQ_CURVE_POINT(c[0], i, t, f);
            l.e(v[0] * f, 16, 6).t(",").t(ABQ_TEMPERATURE_FIELD({t}));
        } else {
            std::vector<float> temps;
            for (int k = 0; k < 3; ++k) {
                float t, f;
                ABQ_CURVE_POINT(c[k], i, t, f);
                temps.push_back(t);
                l.e(v[k] * f, 14, 5).t(",");
            }
            l.t(ABQ_TEMPERATURE_FIELD(temps));
        }
        l.write();
    }
}

// The stress-strain curve of material set m (sets 1 to 20), where the
// solver reads it: ".ITC" words 20m + 382 (strains) and 20m + 383
// (stresses), item 1 marking it, item 2 its point count, item 3 its kind (2
// a plastic curve, whose first point is the yield point), items 11 on its
// points.
struct StressStrainCurve {
    std::int32_t kind = 0;
    std::vector<std::pair<float, float>> points;  // (total strain, stress)
};

StressStrainCurve stress_strain_curve(std::int32_t m) {
    StressStrainCurve c;
    if (!has_items(F_ITC) || m < 1 || m > 20) return c;
    const std::int32_t w = 20 * m + 382;
    const std::int32_t n = std::min(gi(F_ITC, 2, w), kMaxPoints);
    if (gi(F_ITC, 1, w) <= 0 || n <= 0) return c;
    c.kind = gi(F_ITC, 3, w);
    for (std::int32_t i = 1; i <= n; ++i) c.points.emplace_back(gr(F_ITC, 10 + i, w), gr(F_ITC, 10 + i, w + 1));
    return c;
}

// The plastic curve of a material: the solver takes its Young's modulus
// from the first point (the yield point), stress over strain.
bool plastic_curve(std::int32_t m, StressStrainCurve& c, float& modulus) {
    c = stress_strain_curve(m);
    if (c.kind != 2 || c.points.empty() || c.points.front().first == 0) return false;
    modulus = c.points.front().second / c.points.front().first;
    return std::isfinite(modulus) && modulus > 0;
}

void elastic(const std::string& header, std::int32_t m) {
    AbqState& s = ABQ_STATE;
    // EX EY EZ NUXY NUYZ NUXZ GXY GYZ GXZ
    static constexpr std::int32_t vf[9] = {2, 5, 8, 11, 14, 17, 20, 23, 26};
    float v[9];
    std::int32_t c[9];
    for (int k = 0; k < 9; ++k) {
        v[k] = mat(m, vf[k]);
        c[k] = gi(F_MAT, m, vf[k] + 1);
    }
    StressStrainCurve curve;
    float curve_modulus = 0;
    if (plastic_curve(m, curve, curve_modulus)) v[0] = curve_modulus;
    if (v[0] + v[1] + v[2] + v[6] + v[7] + v[8] == 0) return;
    const bool engineering = v[1] + v[2] + v[7] + v[8] != 0;
    std::string keyword = s.viscoelastic_flag ? "*ELASTIC,@MODULI=INSTANTANEOUS" : "*ELASTIC";
    if (engineering) keyword = s.shell_section_flag ? "*ELASTIC,TYPE=ENGINEERING@CONSTANTS" : "*ELASTIC,@TYPE=ENGINEERING@CONSTANTS";
    ABQ_MATERIAL_KEYWORD(header, keyword);
    for (std::int32_t i = 1; i <= ABQ_CURVE_POINTS(c[0]); ++i) {
        float t[9], f[9];
        for (int k = 0; k < 9; ++k) ABQ_CURVE_POINT(c[k], i, t[k], f[k]);
        if (!engineering) {
            Line().e(v[0] * f[0], 14, 6).t(",").e(v[3] * f[3], 14, 6).t(",").t(ABQ_TEMPERATURE_FIELD({t[0], t[3]})).write();
            continue;
        }
        // EX, EY, EZ, NUXY, NUXZ, NUYZ, GXY, GXZ; then GYZ and the temperature.
        static constexpr int order[8] = {0, 1, 2, 3, 5, 4, 6, 8};
        Line l;
        for (int k = 0; k < 8; ++k) {
            if (k > 0) l.t(",");
            l.e(v[order[k]] * f[order[k]], 14, 5);
        }
        l.write();
        Line().e(v[7] * f[7], 14, 5).t(",").t(ABQ_TEMPERATURE_FIELD(std::vector<float>(t, t + 9))).write();
    }
}

// The solver's Mooney-Rivlin law: constants A and B (words 127, 128) and
// the higher-order coefficients K3..K6 (words 435..444) of (I1 - 3)(I2 - 3),
// (I1 - 3)^2, (I2 - 3)^2 and (I1 - 3)^3, with a bulk term from Poisson's
// ratio (below 0.4899 taken as 0.49, as the solver does). ABAQUS's
// polynomial law: C10 = A, C01 = B, C11 = K3, C20 = K4, C02 = K5, C30 = K6,
// and D1 = 2 / K0 with the solver's initial bulk modulus K0 = 2 mu0 (1 + nu)
// / (3 (1 - 2 nu)), mu0 = 2 (A + B). The material has no *ELASTIC block
// then (the law is its elasticity).
bool hyperelastic_material(std::int32_t m) { return mat(m, 127) != 0 || mat(m, 128) != 0; }

void hyperelastic(const std::string& header, std::int32_t m) {
    if (!hyperelastic_material(m)) return;
    const double A = mat(m, 127), B = mat(m, 128);
    const double K3 = mat(m, 435), K4 = mat(m, 438), K5 = mat(m, 441), K6 = mat(m, 444);
    double nu = mat(m, 11);
    if (nu < 0.4899) nu = 0.49;
    const double mu0 = 2 * (A + B);
    const double D1 = nu < 0.5 && mu0 > 0 ? 3 * (1 - 2 * nu) / (mu0 * (1 + nu)) : 0.0;
    if (D1 == 0) abq_notice("Material " + std::to_string(m) + ": a Mooney-Rivlin law without bulk term (Poisson's "
                                                              "ratio 0.5), written fully incompressible");
    const auto values = [](const std::vector<double>& v) {
        Line l;
        int on_line = 0;
        for (double x : v) {
            l.e(x, 16, 6).t(",");
            if (++on_line == 8) {
                l.write();
                l = Line();
                on_line = 0;
            }
        }
        if (on_line > 0) l.write();
    };
    if (K6 != 0) {
        ABQ_MATERIAL_KEYWORD(header, "*HYPERELASTIC,POLYNOMIAL,N=3");
        values({A, B, K4, K3, K5, K6, 0, 0, 0, D1, 0, 0});
    } else if (K3 != 0 || K4 != 0 || K5 != 0) {
        ABQ_MATERIAL_KEYWORD(header, "*HYPERELASTIC,POLYNOMIAL,N=2");
        values({A, B, K4, K3, K5, D1, 0});
    } else {
        ABQ_MATERIAL_KEYWORD(header, "*HYPERELASTIC,MOONEY-RIVLIN");
        values({A, B, D1});
    }
}

// The plastic modulus of a bilinear curve: the slope of stress over plastic
// strain, E Et / (E - Et) for Young's modulus E and tangent modulus Et; 0
// when the curve has no rising plastic branch (Et not between 0 and E).
float plastic_modulus(float e, float etan) {
    if (!(etan > 0) || !(e > etan)) return 0;
    const double h = double(e) * etan / (double(e) - etan);
    return std::isfinite(h) && h < double(std::numeric_limits<float>::max()) ? static_cast<float>(h) : 0.0f;
}

// Plasticity from the yield stress SIGYLD and the tangent modulus ETAN of a
// bilinear stress-strain curve. The deck's data points pair a stress with a
// plastic strain, so the curve is written as its two points: the yield
// stress at plastic strain 0, and the stress the plastic modulus reaches at
// plastic strain 1 (beyond the last point the deck's stress stays constant).
// With a hardening parameter the parameters line takes the plastic modulus
// in the place of the kinematic modulus.
void plastic_params(const std::string& header, std::int32_t m) {
    const float sigyld = mat(m, 80), etan = mat(m, 83), hardening = mat(m, 474);
    StressStrainCurve curve;
    float modulus_of_curve = 0;
    // A plastic curve gives the yield stress and the hardening itself.
    if (plastic_curve(m, curve, modulus_of_curve)) return;
    if (!(std::abs(sigyld) >= 1e-20f)) return;
    const float modulus = plastic_modulus(mat(m, 2), etan);
    if (hardening != 0) {
        ABQ_MATERIAL_KEYWORD(header, "*PLASTIC,@HARDENING=COMBINED,@DATATYPE=PARAMETERS");
        Line().g4(sigyld, 14, 5).t(",").g4(modulus, 14, 5).t(",").g4(hardening, 14, 5).write();
        return;
    }
    ABQ_MATERIAL_KEYWORD(header, "*PLASTIC");
    Line().g4(sigyld, 14, 5).t(",").g4(0.0f, 14, 5).t(",").write();
    if (modulus > 0) Line().g4(sigyld + modulus, 14, 5).t(",").g4(1.0f, 14, 5).t(",").write();
}

void viscoelastic(const std::string& header, std::int32_t m) {
    AbqState& s = ABQ_STATE;
    float a[9], b[9], c[9], d[9];
    float sum = 0;
    for (int i = 1; i <= 8; ++i) {
        a[i] = mat(m, 306 + 3 * i);
        b[i] = mat(m, 330 + 3 * i);
        c[i] = mat(m, 354 + 3 * i);
        d[i] = mat(m, 378 + 3 * i);
        sum += std::abs(a[i]) + std::abs(b[i]) + std::abs(c[i]) + std::abs(d[i]);
    }
    if (sum == 0) return;
    s.viscoelastic_flag = true;
    // The material line must come first even when this is its first block.
    if (header != s.last_header) {
        Line(header).write();
        s.last_header = header;
        s.last_keyword.clear();
    }
    Line("*Viscoelastic,@time=PRONY").write();
    for (int i = 1; i <= 8; ++i) Line().g4(a[i], 14, 5).t(",").g4(c[i], 14, 5).t(",").g4(b[i], 14, 5).write();
    Line("*TRS").write();
    Line().g4(0.0f, 14, 5).t(",").g4(mat(m, 405), 14, 5).t(",").g4(mat(m, 408), 14, 5).write();
}

// The hardening of a plastic curve: each point's stress at its plastic
// strain, total strain less stress over the modulus (0 at the yield point),
// and, since the solver carries the last segment's slope on beyond the last
// point where ABAQUS would hold its stress, one more point on that slope at
// plastic strain 1. Points that do not add plastic strain cannot be written
// as hardening: they are left out with a notice.
void plastic_curves(const std::string& header, std::int32_t m) {
    StressStrainCurve curve;
    float E = 0;
    if (!plastic_curve(m, curve, E)) return;
    ABQ_MATERIAL_KEYWORD(header, "*PLASTIC");
    double last_strain = -1, last_stress = 0, slope = 0;
    for (const auto& [strain, stress] : curve.points) {
        const double plastic = last_strain < 0 ? 0.0 : strain - double(stress) / E;
        if (plastic <= last_strain) {
            abq_notice("Material " + std::to_string(m) + ": points of its plastic curve that add no plastic "
                                                         "strain are left out");
            continue;
        }
        if (last_strain >= 0) slope = (stress - last_stress) / (plastic - last_strain);
        Line().g(stress, 15, 6).t(",").g(plastic, 15, 6).t(",").write();
        last_strain = plastic;
        last_stress = stress;
    }
    if (last_strain >= 0 && last_strain < 1 && slope != 0)
        Line().g(last_stress + slope * (1 - last_strain), 15, 6).t(",").g(1.0, 15, 6).t(",").write();
}

void creep(const std::string& header, std::int32_t m) {
    const std::int32_t option = ABQ_STATE.creep_option;
    if (option == 0) return;
    ABQ_MATERIAL_KEYWORD(header, option >= 2 ? "*CREEP,LAW=USER" : "*CREEP,LAW=TIME");
    float k[6] = {};
    const int count = option == 2 ? 5 : 3;
    static constexpr std::int32_t fields[6] = {0, 105, 108, 111, 114, 117};
    for (int j = 1; j <= count; ++j) k[j] = mat(m, fields[j]);
    if (option > 1) {
        // The law's constants as the text of a user subroutine, kept as
        // comment lines: an input deck cannot hold the subroutine itself.
        Line("**@User@subroutine@for@the@creep@law@(compile@it@separately):").write();
        Line("**@@@@@@SUBROUTINE@CREEP(DECRA,DESWA,ECO,ESWO,P,QTILD,").t("TEMP,DREMP,").write();
        Line("**@@@@@1@PREDEF,DPRED,TIMEO,DTIME,STATEV,CMNAME,LEXIMP").write();
        Line("**@@@@@@IMPLICIT@REAL*8(A-H,O-Z)").write();
        Line("**@@@@@@CHARACTER*80@CMNAME").write();
        Line("**@@@@@@DIMENSION@DECRA(5),DESWA(5),PREDEF(1),DPRED(1)").t(",STATEV(1)").write();
        for (int j = 1; j <= 5; ++j) Line("**@@@@@@D").t(std::to_string(j)).t("=").g4(k[j], 16, 6).write();
        Line("**@@@@@@RETURN").write();
        Line("**@@@@@@END").write();
        return;
    }
    k[3] = -k[3];
    if (k[3] == -1.0f) k[3] = -0.99999f;
    Line().g4(k[1], 13, 5).t(",").g4(k[2], 13, 5).t(",").g4(k[3], 13, 5).t(",").write();
}

// What the deck does not carry of a material: an Ogden law (MU1..MU4 in
// words 411..420), and constants that the solver fits from test data (a
// curve of kind 3 Mooney-Rivlin, 4 Ogden, 5 viscoelastic).
void unwritten_material_data(std::int32_t m) {
    const std::string material = "Material " + std::to_string(m);
    for (std::int32_t w = 411; w <= 420; w += 3)
        if (mat(m, w) != 0) {
            abq_notice(material + ": its Ogden law is not written");
            break;
        }
    const std::int32_t kind = stress_strain_curve(m).kind;
    if (kind >= 3 && kind <= 5)
        abq_notice(material + ": the constants the solver fits from its test data are not written");
}

void connector_behaviours() {
    AbqState& s = ABQ_STATE;
    const std::size_t n = s.connector_properties.size() - 1;
    for (std::size_t k = 1; k <= n; ++k) {
        const auto& entry = s.connector_properties[k];
        Line("*CONNECTOR@BEHAVIOR,@NAME=CONN_PRP").i(static_cast<std::int64_t>(k), 8).write();
        const std::int32_t flags = entry[0];
        if (flags == 0) {
            Line("*CONNECTOR@ELASTICITY,@RIGID").write();
            Line("1,@4").write();
            continue;
        }
        for (int d = 1; d <= 2; ++d) {
            const int component = d == 1 ? 1 : 4;
            if (digit(flags, d) != 0) {
                Line("*CONNECTOR@ELASTICITY,@COMPONENT=").i(component, 8).write();
                float stiffness = as_float(entry[static_cast<std::size_t>(d)]);
                if (stiffness == 0) stiffness = 1.0e-20f;
                Line().g4(stiffness, 16, 8).write();
            } else {
                Line("*CONNECTOR@ELASTICITY,@RIGID").write();
                Line().i(component, 8).write();
            }
        }
    }
    if (n != 0) s.connector_properties.assign(1, {});
}

}  // namespace

void ABQ_MATERIALS() {
    AbqState& s = ABQ_STATE;
    if (!has_items(F_MAT)) return;
    for (std::int32_t m = 1; m <= highest(F_MAT); ++m) {
        if (gi(F_MAT, m, 1) == 0) continue;
        const std::string header = "*MATERIAL,NAME=MAT" + common::fmt_i(m, 5);
        s.creep_option = gi(F_MAT, m, 104);
        s.temperature_offset = gr(F_MAS, 5, 71);
        for (std::int32_t f = 309; f <= 402; f += 3)
            if (mat(m, f) != 0) s.viscoelastic_flag = true;
        if (hyperelastic_material(m))
            hyperelastic(header, m);
        else
            elastic(header, m);
        plastic_params(header, m);
        viscoelastic(header, m);
        plastic_curves(header, m);
        three_values(header, m, {{29, 30}, {32, 33}, {35, 36}}, "*EXPANSION");
        single_value(header, m, {38, 39}, "*DENSITY", 14);
        three_values(header, m, {{44, 45}, {47, 48}, {50, 51}}, "*CONDUCTIVITY");
        single_value(header, m, {41, 42}, "*SPECIFIC@HEAT", 16);
        creep(header, m);
        unwritten_material_data(m);
    }
    connector_behaviours();
    if (s.analysis_kind == -1) {
        Line("**@PHYSICAL@CONSTANTS").write();
        Line("*PHYSICAL@CONSTANTS,@ABSOLUTE@ZERO=").g4(gr(F_MAS, 5, 31), 16, 8).t(",@STEFAN@BOLTZMANN=")
            .g4(gr(F_MAS, 10, 9), 16, 8).write();
    }
}

}  // namespace abaqusexport
