// The *MATERIAL blocks, connector behaviours and physical constants.
#include <cmath>
#include <limits>
#include <string>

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

void hyperelastic(const std::string& header, std::int32_t m) {
    static constexpr std::int32_t fields[6] = {127, 128, 435, 438, 441, 444};
    float h[6];
    int last = 0;
    for (int k = 0; k < 6; ++k) {
        h[k] = mat(m, fields[k]);
        if (h[k] != 0) last = k + 1;
    }
    if (last == 0) return;
    const int n = last <= 2 ? 1 : last <= 5 ? 2 : 3;
    ABQ_MATERIAL_KEYWORD(header, "*HYPERELASTIC,N=" + std::to_string(n));
    if (n < 3) {
        Line l;
        for (int k = 0; k < last; ++k) l.e(h[k], 16, 6).t(",");
        l.write();
    } else {
        Line a, b;
        for (int k = 0; k < 3; ++k) a.e(h[k], 16, 6).t(",");
        for (int k = 3; k < 6; ++k) b.e(h[k], 16, 6).t(",");
        a.write();
        b.write();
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

void plastic_curves(const std::string& header, std::int32_t m) {
    if (!has_items(F_ITC) || m > 200 || m < 1) return;
    const float sigyld = mat(m, 80);
    for (std::int32_t slot = m + 100; slot <= m + 299; ++slot) {
        const std::int32_t field = 2 * slot + 200;
        if (gi(F_ITC, 1, field) != m) continue;
        const std::int32_t n = gi(F_ITC, 2, field);
        if (n < 1 || n > kMaxPoints) continue;
        ABQ_MATERIAL_KEYWORD(header, "*PLASTIC");
        const float t = gr(F_ITC, 4, field);
        float e0 = 0;
        const float e1 = gr(F_ITC, 11, field), s1 = gr(F_ITC, 11, field + 1);
        const float e2 = gr(F_ITC, 12, field), s2 = gr(F_ITC, 12, field + 1);
        if (e1 != 0 && e1 != e2) {
            const float y0 = s1 - (s1 - s2) / (e1 - e2) * e1;
            Line().g4(y0, 15, 5).t(",").g4(0.0f, 15, 5).t(",").g4(t, 15, 5).t(",").write();
        }
        for (std::int32_t j = 1; j <= n; ++j) {
            const float e = gr(F_ITC, 10 + j, field), sg = gr(F_ITC, 10 + j, field + 1);
            if (std::abs(sg - sigyld) < 1e-6f) {
                e0 = e;
                continue;
            }
            Line().g4(sg, 15, 5).t(",").g4(e - e0, 15, 5).t(",").g4(t, 15, 5).t(",").write();
        }
    }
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
        elastic(header, m);
        hyperelastic(header, m);
        plastic_params(header, m);
        viscoelastic(header, m);
        plastic_curves(header, m);
        three_values(header, m, {{29, 30}, {32, 33}, {35, 36}}, "*EXPANSION");
        single_value(header, m, {38, 39}, "*DENSITY", 14);
        three_values(header, m, {{44, 45}, {47, 48}, {50, 51}}, "*CONDUCTIVITY");
        single_value(header, m, {41, 42}, "*SPECIFIC@HEAT", 16);
        creep(header, m);
    }
    connector_behaviours();
    if (s.analysis_kind == -1) {
        Line("**@PHYSICAL@CONSTANTS").write();
        Line("*PHYSICAL@CONSTANTS,@ABSOLUTE@ZERO=").g4(gr(F_MAS, 5, 31), 16, 8).t(",@STEFAN@BOLTZMANN=")
            .g4(gr(F_MAS, 10, 9), 16, 8).write();
    }
}

}  // namespace abaqusexport
