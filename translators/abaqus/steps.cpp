// The history section: one step per load case with its procedure, its
// boundary conditions and its loads (inertia, pipe and face pressures, nodal
// loads, remote loads, temperatures, heat fluxes), all through the step file.
#include <algorithm>
#include <cmath>
#include <string>

#include "translators/abaqus/abaqus_export.h"
#include "translators/abaqus/deck_writer.h"

namespace abaqusexport {

namespace {

std::int32_t mas_i(std::int32_t item, std::int32_t word) { return gi(F_MAS, item, word); }
float mas_r(std::int32_t item, std::int32_t word) { return gr(F_MAS, item, word); }

std::int32_t truncate_ratio(float a, float b) {
    if (b == 0) return 0;
    const float q = a / b;
    if (!std::isfinite(q) || std::abs(q) > 2.0e9f) return 0;
    return static_cast<std::int32_t>(q);
}

std::string solver_text(std::int32_t word, bool lower) {
    if (mas_i(30, word) >= 2) return lower ? ",solver=ITERATIVE " : ",SOLVER=ITERATIVE ";
    return std::string(18, ' ');
}

// The input increment and the end time of a structural run as the solver
// takes them: an increment not above 0 is 1, an end time not above 0 ends
// after one increment, and the first increment reaches at most the end.
struct StepTimes {
    float increment, end;
};
StepTimes solver_times() {
    float increment = mas_r(5, 61), end = mas_r(5, 12);
    if (!(increment > 0)) increment = 1.0f;
    if (!(end > 0)) end = increment;
    return {std::min(increment, end), end};
}

// Increments of a step of fixed increments: enough to reach its end.
std::int32_t fixed_increments() {
    const StepTimes t = solver_times();
    const double n = std::ceil(static_cast<double>(t.end) / t.increment - 1e-4);
    return static_cast<std::int32_t>(std::clamp(n, 1.0, 99999.0));
}

void load_case_line(std::int32_t lc, int width) { Line("LOAD@CASE@NUMBER@").i(lc, width).step(); }

// A dynamic run (item 7 word 21 = 1) integrates in time by the scheme of
// item 7 word 25: 0 Newmark, 1 Wilson-theta, 2 central difference, the last
// in sub-steps of the input increment (10 x item 7 word 72, or 100).
constexpr std::int32_t kCentralDifference = 2, kWilsonTheta = 1;
std::int32_t explicit_substeps() {
    const std::int32_t w = mas_i(7, 72);
    return w > 0 ? 10 * w : 100;
}

// Increments of a dynamic step with fixed stepping, for the step's INC.
std::int32_t dynamic_increments() {
    const std::int64_t count =
        std::int64_t{fixed_increments()} * (mas_i(7, 25) == kCentralDifference ? explicit_substeps() : 1);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 1, 99999));
}

// The data line of a procedure: increment and end time with fixed stepping;
// with automatic stepping the first increment, the end time and the
// smallest and largest increments.
void procedure_data(float increment) {
    const StepTimes t = solver_times();
    const float end = t.end, dt = t.increment;
    if (mas_i(5, 54) != 1) {
        Line().g4(increment, 14, 5).t(",").g4(end, 14, 5).t(",").step();
        return;
    }
    float tol = mas_r(7, 35);
    if (tol < 1e-7f) tol = 0.001f;
    float m = std::max(tol, dt);
    if (m <= 0) m = 1.0f;
    const float t0 = mas_r(7, 30);
    const float t_end = t0 >= end ? t0 + m : end;
    const float p = std::min(t_end - t0, m);
    float dmin = mas_r(5, 55);
    if (!(dmin > 0)) dmin = 1e-8f;
    const float dmax = mas_r(5, 56);
    Line().g4(std::min(dmax, p), 14, 5).t(",").g4(t_end, 14, 5).t(",").g4(dmin, 14, 5).t(",").g4(dmax, 14, 5).t(",").step();
}

// The procedure of a dynamic run. Central difference is the explicit
// procedure, with the solver's sub-step as its increment; Newmark is the
// implicit one with its gamma and beta (the solver's defaults 0.5 and
// 0.25 (0.5 + gamma)^2 are the trapezoidal rule, ALPHA=0); Wilson-theta has
// no ABAQUS procedure: the trapezoidal rule stands in, and a comment line
// says so.
void dynamic_procedure() {
    const bool fixed = mas_i(5, 54) != 1;
    const std::int32_t scheme = mas_i(7, 25);
    if (scheme == kCentralDifference && !ABQ_STATE.standard_only_element.empty()) {
        // The implicit trapezoidal rule, stable in any increment, in the
        // solver's sub-steps; the user is told once per run.
        AbqState& s = ABQ_STATE;
        if (!s.implicit_dynamics_notice_shown) {
            s.implicit_dynamics_notice_shown = true;
            abq_message_box("Central difference written as an implicit dynamic step: ABAQUS/Explicit lacks element " +
                                s.standard_only_element,
                            2);
        }
        Line("**@Central@difference@in@the@model;@ABAQUS/Explicit@lacks@element@")
            .t(ABQ_STATE.standard_only_element)
            .t(":@trapezoidal@rule").step();
        const float substep = solver_times().increment / static_cast<float>(explicit_substeps());
        if (fixed) {
            Line("*DYNAMIC,DIRECT,ALPHA=0.").step();
            Line().g4(substep, 14, 5).t(",").g4(solver_times().end, 14, 5).step();
        } else {
            Line("*DYNAMIC,ALPHA=0.").step();
            procedure_data(substep);
        }
        return;
    }
    if (scheme == kCentralDifference) {
        if (fixed) {
            Line("*DYNAMIC,EXPLICIT,DIRECT@USER@CONTROL").step();
            Line().g4(solver_times().increment / static_cast<float>(explicit_substeps()), 14, 5).t(",")
                .g4(solver_times().end, 14, 5).step();
        } else {
            Line("*DYNAMIC,EXPLICIT").step();
            Line(",").g4(solver_times().end, 14, 5).step();
        }
        return;
    }
    Line l(fixed ? "*DYNAMIC,DIRECT,ALPHA=0." : "*DYNAMIC,ALPHA=0.");
    if (scheme == kWilsonTheta) {
        Line("**@Wilson-theta@in@the@model,@which@ABAQUS@lacks:@trapezoidal@rule").step();
    } else {
        float gamma = mas_r(7, 26), beta = mas_r(7, 27);
        if (gamma <= 1e-10f) gamma = 0.5f;
        if (beta <= 1e-10f) beta = 0.25f * (0.5f + gamma) * (0.5f + gamma);
        if (gamma != 0.5f || beta != 0.25f) l.t(",BETA=").g4(beta, 14, 6).t(",GAMMA=").g4(gamma, 14, 6);
    }
    l.step();
    procedure_data(solver_times().increment);
}

// An arc-length run (item 7 word 62 = 2) is the Riks procedure: the first
// increment of the load parameter (item 5 word 47) and the largest load
// parameter (word 44). The most arc steps (word 48; the solver takes one
// when it is 0) are the step's INC; a comment line names them and the
// displacement that ends the run (word 49: any displacement, where ABAQUS
// watches one node's).
bool arc_length_run() { return mas_i(7, 62) == 2; }
std::int32_t arc_steps() { return std::max(mas_i(5, 48), 1); }
void riks_procedure() {
    Line("*STATIC,RIKS").step();
    Line().g4(mas_r(5, 47), 14, 5).t(",1.0,,,").g4(mas_r(5, 44), 14, 5).t(",").step();
    Line("**@Arc@length:@at@most@").i(arc_steps(), 8).t("@steps,@up@to@a@displacement@of@").g4(mas_r(5, 49), 14, 5).step();
}

void static_procedure() {
    const AbqState& s = ABQ_STATE;
    float tol = mas_r(7, 35);
    if (tol < 1e-7f) tol = 0.001f;
    if (mas_i(5, 54) == 1) {
        Line procedure("*STATIC");
        if (s.viscoelastic_flag) procedure = Line("*VISCO,@CETOL=").g4(tol, 14, 5);
        if (s.creep_option != 0) procedure = Line("*VISCO");
        procedure.step();
    } else {
        Line(s.creep_option != 0 ? "*VISCO,DIRECT" : "*STATIC, DIRECT").step();
    }
    procedure_data(solver_times().increment);
}

void nonlinear_step(std::int32_t lc, bool thermal) {
    const AbqState& s = ABQ_STATE;
    if (!has_items(F_MAS)) return;
    const float end = solver_times().end;
    const std::int32_t n = s.dynamic_run ? dynamic_increments() : arc_length_run() ? arc_steps() : fixed_increments();
    const std::string solver = solver_text(40, thermal);
    const bool nlgeom = s.element_step_flag;
    if (mas_i(5, 54) == 0) {
        Line(nlgeom ? "*STEP,NLGEOM,INC=" : "*STEP,INC=").i(n, 5).a(solver, 18).step();
    } else if (thermal && nlgeom) {
        const float t0 = mas_r(7, 30), dmin = mas_r(5, 55);
        const std::int32_t inc = truncate_ratio(end - t0, dmin);
        if (dmin != 0 && inc != 0)
            Line("*STEP,NLGEOM").a(solver, 18).t(",INC=").i(inc, 8).step();
        else
            Line("*STEP").a(solver, 18).step();
    } else {
        Line(nlgeom ? "*STEP,NLGEOM" : "*STEP").a(solver, 18).step();
    }
    load_case_line(lc, 5);
    if (mas_i(7, 21) == 0) {
        if (arc_length_run())
            riks_procedure();
        else
            static_procedure();
    } else if (s.dynamic_run) {
        dynamic_procedure();
    }
    if (mas_i(7, 32) == 3) {
        if (mas_i(7, 34) == 0)
            Line("*SOLUTION@TECHNIQUE").step();
        else
            Line("*SOLUTION@TECHNIQUE,REFORM@KERNEL=").i(mas_i(7, 22), 4).t(",STOL@FACTOR=").g4(mas_r(7, 55), 14, 5).step();
    }
}

void heat_transfer_step(std::int32_t lc) {
    const AbqState& s = ABQ_STATE;
    if (!has_items(F_MAS)) return;
    float dt = mas_r(5, 61), end = mas_r(5, 12);
    std::int32_t n = truncate_ratio(end, dt);
    std::int32_t cycles = mas_i(10, 16);
    float tol = mas_r(10, 10);
    if (tol == 0) tol = 0.001f;
    std::int32_t steady = mas_i(5, 30);
    if (n == 0 && s.temp_curve_material_flag) {
        n = 1;
        cycles = 20;
        tol = 0.001f;
        steady = 0;
        dt = 1.0f;
        end = 20.0f;
    }
    const std::string solver = solver_text(47, true);
    if (steady != 1) {
        Line("*STEP,INC=").i(n, 5).t(",CYC=").i(cycles, 5).step();
    } else if (n == 0 || cycles == 0) {
        Line("*STEP").a(solver, 18).step();
    } else if (s.element_step_flag) {
        Line("*STEP,NLGEOM,INC=").i(n, 5).t(",CYC=").i(cycles, 5).a(solver, 18).step();
    } else {
        Line("*STEP,INC=").i(n, 5).t(",CYC=").i(cycles, 5).step();
    }
    load_case_line(lc, 4);
    if (steady != 1)
        Line("*HEAT@TRANSFER,TEMTOL=").g4(tol, 14, 5).step();
    else
        Line("*HEAT@TRANSFER,STEADY@STATE").step();
    Line().g4(dt, 14, 5).t(",").g4(end, 14, 5).t(",").step();
}

std::string iterative(std::int32_t word) { return mas_i(30, word) >= 2 ? "*STEP,SOLVER=ITERATIVE" : "*STEP"; }

void frequency_data() {
    const std::int32_t n = mas_i(5, 8);
    if (mas_i(5, 20) == 0)
        Line().i(n, 5).step();
    else
        Line().i(n, 5).t(",,").g4(mas_r(5, 21), 12, 4).step();
}

}  // namespace

void ABQ_OPEN_STEP(std::int32_t lc, std::int32_t& step_flag) {
    AbqState& s = ABQ_STATE;
    if (lc == s.last_step_case) return;
    s.last_step_case = lc;
    step_flag = 1;
    // Every step starts with its own load keyword lines.
    s.last_load_curve = s.last_load_kind = 0;
    s.load_kinds_renewed.fill(false);
    switch (s.analysis_kind) {
    case -1: heat_transfer_step(lc); break;
    case 0: {
        // The solver's linear static run solves at each increment up to its
        // end time, its loads at their curves' values there. A staged run
        // has a step per increment, as long as the increment (ABQ_STEPS);
        // one of several load cases is one step of the run's period in its
        // increments, its loads following their curves (one increment of
        // period 1 needs no data line).
        const StepTimes t = solver_times();
        const bool whole_period = !s.dynamic_run && !arc_length_run() && s.staged_increment == 0 &&
                                  (t.end != 1.0f || t.increment != t.end);
        Line l("*STEP");
        if (s.element_step_flag) l.t(", NLGEOM");
        if (mas_i(30, 46) >= 2) l.t(",SOLVER=ITERATIVE");
        // A dynamic run takes as many increments as it integrates.
        if (s.dynamic_run) l.t(",INC=").i(dynamic_increments(), 6);
        else if (arc_length_run()) l.t(",INC=").i(arc_steps(), 6);
        else if (whole_period) l.t(",INC=").i(fixed_increments(), 6);
        l.step();
        load_case_line(lc, 4);
        if (s.dynamic_run) {
            dynamic_procedure();
        } else if (arc_length_run()) {
            riks_procedure();
        } else if (s.staged_increment > 0) {
            const float start = t.increment * static_cast<float>(s.staged_increment - 1);
            const float period = std::min(t.increment, t.end - start);
            Line("*STATIC,DIRECT").step();
            Line().g4(period, 14, 5).t(",").g4(period, 14, 5).t(",").step();
        } else if (whole_period) {
            Line("*STATIC,DIRECT").step();
            Line().g4(t.increment, 14, 5).t(",").g4(t.end, 14, 5).t(",").step();
        } else {
            Line("*STATIC").step();
        }
        break;
    }
    case 1:
        Line(iterative(49)).step();
        Line("*BUCKLE").step();
        Line().i(mas_i(5, 76), 10).t(",,,").i(mas_i(5, 34), 10).step();
        break;
    case 2:
        s.frequency_step_done = true;
        Line(iterative(48)).step();
        if (lc != 0) load_case_line(lc, 4);
        Line("*FREQUENCY").step();
        frequency_data();
        break;
    case 4: nonlinear_step(lc, false); break;
    case 9:
        Line("*STEP,LINEAR").step();
        load_case_line(lc, 4);
        Line("*COUPLED@TEMPERATURE-DISPLACEMENT").step();
        Line("1.0,1.0").step();
        break;
    case 10: nonlinear_step(lc, true); break;
    default: break;
    }
}

// One keyword line serves the data lines that follow it while their kind
// and curve stay the same, also without a curve: OP=NEW removes the loads of
// the steps before, and is written on the first line of its kind in a step
// only (a second one changes nothing in ABAQUS or CalculiX, but reads as if
// it wiped the lines above it). A curve that the model does not define
// names no amplitude.
void ABQ_LOAD_KEYWORD(std::int32_t, std::int32_t kind, std::int32_t curve) {
    AbqState& s = ABQ_STATE;
    if (!ABQ_TIME_CURVE_DEFINED(curve)) curve = 0;
    if (curve == s.last_load_curve && kind == s.last_load_kind) return;
    s.last_load_curve = curve;
    s.last_load_kind = kind;
    const std::int32_t type = s.analysis_kind;
    Line l;
    const auto amplitude = [&](const char* keyword) { l.t(keyword).t(",AMPLITUDE=TIMC").i(curve, 5); };
    // Concentrated loads of a linear static step: renewed once, following
    // their curves.
    const auto renewed = [&](const char* keyword) {
        l.t(keyword);
        if (kind >= 1 && kind < static_cast<std::int32_t>(s.load_kinds_renewed.size()) &&
            !s.load_kinds_renewed[static_cast<std::size_t>(kind)]) {
            s.load_kinds_renewed[static_cast<std::size_t>(kind)] = true;
            l.t(",OP=NEW");
        }
        if (curve != 0) l.t(",AMPLITUDE=TIMC").i(curve, 5);
    };
    // A dynamic run follows the time curves of its loads in every analysis
    // kind, the linear and nonlinear static runs too.
    switch (kind) {
    case 1:
        if (curve != 0 && (type == 4 || s.dynamic_run)) amplitude("*CLOAD");
        else if (type == 0) renewed("*CLOAD");
        else l.t("*CLOAD,OP=NEW");
        break;
    case 2:
        if (type == 0 && !s.dynamic_run) {
            l.t("*DLOAD");
            if (curve != 0) l.t(",AMPLITUDE=TIMC").i(curve, 5);
        } else if (curve == 0) {
            l.t("*DLOAD,OP=NEW");
        } else {
            amplitude("*DLOAD");
        }
        break;
    case 3: if (curve == 0) l.t("*DFLUX,OP=NEW"); else amplitude("*DFLUX"); break;
    case 4: if (curve == 0) l.t("*CFLUX,OP=NEW"); else amplitude("*CFLUX"); break;
    case 5: if (curve == 0) l.t("*FILM,OP=NEW"); else amplitude("*FILM"); break;
    case 6: if (curve == 0) l.t("*RADIATE,OP=NEW"); else amplitude("*RADIATE"); break;
    case 7:
        if (type == -1) { if (curve == 0) l.t("*BOUNDARY,OP=NEW"); else amplitude("*BOUNDARY"); }
        else { if (curve == 0) l.t("*TEMPERATURE,OP=NEW"); else amplitude("*TEMPERATURE"); }
        break;
    default: return;
    }
    l.step();
}

namespace {

struct Inertia {
    const char* label = "";
    int stride = 0;
    std::vector<std::array<float, 7>> entries;
};

Inertia ABQ_INERTIA_VECTORS(std::int32_t item, int l) {
    Inertia out;
    const std::vector<float> w = grs(F_ILC, item, 1, 32);
    const auto vec = [&](int first) { return std::array<float, 3>{w[static_cast<std::size_t>(first)], w[static_cast<std::size_t>(first + 1)], w[static_cast<std::size_t>(first + 2)]}; };
    if (l == 1) {
        out.label = "GRAV    ";
        out.stride = 4;
        const auto g = vec(15);
        const float gg = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
        if (gg != 0) {
            const float m = std::sqrt(gg);
            out.entries.push_back({m, g[0] / m, g[1] / m, g[2] / m, 0, 0, 0});
        }
        return out;
    }
    out.stride = 7;
    out.label = (l == 2 || l == 4) ? "CENTRIF " : "ROTA    ";
    const auto v = vec(l == 2 ? 18 : l == 3 ? 21 : l == 4 ? 24 : 27);
    const std::array<float, 3> p = (l >= 4) ? vec(30) : std::array<float, 3>{0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        if (v[static_cast<std::size_t>(c)] == 0) continue;
        const float x = v[static_cast<std::size_t>(c)];
        std::array<float, 7> e{(l == 2 || l == 4) ? x * x : x, p[0], p[1], p[2], 0, 0, 0};
        e[static_cast<std::size_t>(4 + c)] = 1.0f;
        out.entries.push_back(e);
    }
    return out;
}

void inertia_loads(std::int32_t lc, std::int32_t& flag) {
    const AbqState& s = ABQ_STATE;
    if (s.analysis_kind == -1 || !has_items(F_ILC) || gi(F_ILC, lc, 1) == 0) return;
    for (std::int32_t k = 1; k < static_cast<std::int32_t>(s.keys.size()); ++k) {
        if (s.keys[static_cast<std::size_t>(k)] == 0) continue;
        for (int l = 1; l <= 5; ++l) {
            const std::int32_t curve = has_items(F_ITC) ? gi(F_ILC, lc, l + 9) : 0;
            const Inertia in = ABQ_INERTIA_VECTORS(lc, l);
            for (const auto& e : in.entries) {
                if (!(std::abs(e[0]) >= 1e-20f)) continue;
                ABQ_OPEN_STEP(lc, flag);
                ABQ_LOAD_KEYWORD(lc, 2, curve);
                Line line("ASSEMBLY.PART1-1.PART1_EG");
                line.i(k, 6).t(",").a(in.label, 8);
                for (int j = 0; j < in.stride; ++j) line.t(",").g4(e[static_cast<std::size_t>(j)], 10, 4);
                line.step();
            }
        }
    }
}

void pipe_pressure(std::int32_t lc, std::int32_t& flag) {
    AbqState& s = ABQ_STATE;
    if (!has_items(F_EGR) || !has_items(F_RLC) || s.keys.size() < 2) return;
    for (std::int32_t k = 1; k < static_cast<std::int32_t>(s.keys.size()); ++k) {
        std::int32_t c = 0, r = 0, m = 0, g = 0, e = 0;
        if (ABQ_DECODE_KEY(k, c, r, m, g, e) == 1) continue;
        if (g != 0) s.pipe_library = gi(F_EGR, g, 2);
        if (r != 0) s.pipe_rc = {gr(F_RLC, r, 5), gr(F_RLC, r, 6), gr(F_RLC, r, 7)};
        if (s.pipe_rc[2] != 0 && (s.pipe_library == 29 || s.pipe_library == 9)) {
            ABQ_OPEN_STEP(lc, flag);
            ABQ_LOAD_KEYWORD(lc, 2, 0);
            // Named like the element sets the part defines.
            Line("ASSEMBLY.PART1-1.PART1_EG").i(k, 6).t(",").t("PI").t(",").g4(s.pipe_rc[2], 10, 4).t(",")
                .g4(s.pipe_rc[0] - s.pipe_rc[1] - s.pipe_rc[1], 10, 4).step();
        }
    }
}

}  // namespace

namespace {

void face_pressures(std::int32_t lc, std::int32_t& flag) {
    const AbqState& s = ABQ_STATE;
    if (gi(F_MAS, 23, lc) == 0 || !has_items(F_PSR)) return;
    const std::int32_t w = gi(F_MAS, 3, 11);
    const std::int32_t o = w + (w / 100) * (lc - 101);
    for (std::int32_t j = 1; j <= highest(F_PSR); ++j) {
        if (gi(F_PSR, j, 1) == 0 || gi(F_PSR, j, o + 1) == 0) continue;
        const std::int32_t group = has_items(F_ELE) ? gi(F_ELE, j, 2) : 0;
        const std::int32_t library = has_items(F_EGR) ? gi(F_EGR, group, 2) : 0;
        const std::int32_t direction = gi(F_PSR, j, o + 8);
        for (std::int32_t f = 1; f <= 6; ++f) {
            const float p = gr(F_PSR, j, o + f + 1);
            if (p == 0) continue;
            std::string label;
            float sign = 1;
            if (ABQ_PRESSURE_FACE(j, f, library, label, sign, lc, p, direction) != 0) continue;
            const std::int32_t set = static_cast<std::size_t>(j) < s.dl_number.size() ? s.dl_number[static_cast<std::size_t>(j)] : 0;
            if (set == 0) continue;
            ABQ_OPEN_STEP(lc, flag);
            ABQ_LOAD_KEYWORD(lc, 2, gi(F_PSR, j, f + 1));
            Line("ASSEMBLY.DL_ELSET").i(set, 6).t(",").a(label, 2).t(",").e(p * sign, 14, 6).step();
        }
    }
}

// The nodal loads of an axisymmetric model are per radian, while ABAQUS
// reads a concentrated load on an axisymmetric element (solid or shell) as
// the load on the whole circle.
float circle_factor() { return ABQ_STATE.axisymmetric_flag ? 6.28318f : 1.0f; }

void nodal_loads(std::int32_t lc, std::int32_t& flag) {
    AbqState& s = ABQ_STATE;
    if (s.analysis_kind == -1) return;
    const int mode = (has_items(F_LOD) ? 1 : 0) + (s.irz_used ? 2 : 0);
    if (mode == 0) return;
    const std::int32_t irz_top = static_cast<std::int32_t>(s.equivalent.size()) - 1;
    const std::int32_t count = mode == 1 ? highest(F_LOD) : mode == 2 ? irz_top : std::max(highest(F_LOD), irz_top);
    const std::int32_t w = gi(F_MAS, 3, 49);
    const std::int32_t o = w + (w / 100) * (lc - 101);
    const float factor = circle_factor();
    for (std::int32_t i = 1; i <= count; ++i) {
        float a[6] = {}, b[6] = {};
        std::int32_t e = 0, f = 0;
        if (mode != 2 && gi(F_LOD, i, 1) != 0) {
            e = gi(F_LOD, i, o + 2);
            if (e != 0) {
                const std::vector<float> v = grs(F_LOD, i, o + 3, 6);
                for (int k = 0; k < 6; ++k) a[k] = v[static_cast<std::size_t>(k + 1)];
            }
        }
        if (mode != 1 && i <= irz_top) {
            const EquivalentLoad& q = s.equivalent[static_cast<std::size_t>(i)][static_cast<std::size_t>(lc)];
            f = q.mask;
            if (f != 0)
                for (int k = 0; k < 6; ++k) b[k] = q.v[static_cast<std::size_t>(k)];
        }
        float force[6];
        for (int k = 0; k < 6; ++k) force[k] = a[k] + b[k];
        std::int32_t any = e + f;
        std::int32_t curves[6];
        {
            const std::vector<std::int32_t> c = gis(F_LOD, i, 2, 6);
            for (int k = 0; k < 6; ++k) curves[k] = c[static_cast<std::size_t>(k + 1)];
        }
        const std::int32_t m = static_cast<std::size_t>(i) < s.node_entry.size() ? s.node_entry[static_cast<std::size_t>(i)] : 0;
        if (m != 0 && s.restraints[static_cast<std::size_t>(m)].w[1] == i) {
            const RestraintEntry& r = s.restraints[static_cast<std::size_t>(m)];
            if (any == 0) continue;
            double t[9];
            ABQ_POINT_TRANSFORM(r.w[2], node_at(i).x.data(), t);
            float turned[6];
            double cf[3] = {}, cm[3] = {};
            for (int q = 0; q < 3; ++q) {
                double fs = 0, ms = 0;
                for (int p = 0; p < 3; ++p) {
                    fs += t[3 * p + q] * force[p];
                    ms += t[3 * p + q] * force[3 + p];
                    cf[q] += t[3 * p + q] * curves[p];
                    cm[q] += t[3 * p + q] * curves[3 + p];
                }
                turned[q] = static_cast<float>(fs);
                turned[3 + q] = static_cast<float>(ms);
            }
            const std::int32_t fc = curves[2] != 0 ? curves[2] : curves[1] != 0 ? curves[1] : curves[0];
            const std::int32_t mc = curves[5] != 0 ? curves[5] : curves[4] != 0 ? curves[4] : curves[3];
            for (int q = 0; q < 3; ++q) {
                curves[q] = cf[q] != 0 ? fc : 0;
                curves[3 + q] = cm[q] != 0 ? mc : 0;
            }
            any = 0;
            for (int k = 0; k < 6; ++k) {
                force[k] = turned[k];
                if (force[k] == 0) continue;
                if (digit(r.w[3], k + 1) == 1)
                    force[k] = 0;
                else
                    any = digit_set(any, k + 1, 1);
            }
            if (r.w[2] > 0 && static_cast<std::size_t>(r.w[2]) < s.csys.size() && s.csys[static_cast<std::size_t>(r.w[2])].type != 1) {
                const CsysRecord& c = s.csys[static_cast<std::size_t>(r.w[2])];
                const auto x = node_at(i).x;
                const double d[3] = {x[0] - c.o[0], x[1] - c.o[1], x[2] - c.o[2]};
                const double z[3] = {c.m[2], c.m[5], c.m[8]};
                double cr[3];
                ABQ_CROSS(d, z, cr);
                if (static_cast<float>(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]) < 1e-20f)
                    for (int k : {0, 1, 3, 4}) force[k] = 0;
            }
        }
        if (any == 0) continue;
        const std::int32_t set = static_cast<std::size_t>(i) < s.cl_number.size() ? s.cl_number[static_cast<std::size_t>(i)] : 0;
        for (int k = 0; k < 6; ++k) {
            if (force[k] == 0) continue;
            ABQ_OPEN_STEP(lc, flag);
            ABQ_LOAD_KEYWORD(lc, 1, curves[k]);
            Line l;
            // A node without a load set of its own (only end-node loads of
            // beams and shell edges) is named by its label.
            if (set != 0)
                l.t("CL_NSET").i(set, 6);
            else
                l.t("PART1-1.").i(i + s.node_offset, 8);
            l.t(",").i(k + 1, 6).t(",").e(force[k] * factor, 14, 6).step();
        }
    }
}

void remote_loads(std::int32_t lc, std::int32_t& flag) {
    const AbqState& s = ABQ_STATE;
    const float factor = circle_factor();
    for (std::size_t r = 1; r < s.remotes.size(); ++r) {
        const RemoteEntry& e = s.remotes[r];
        if (e.w[1] != 1 || e.w[4] == 0) continue;
        for (int a = 1; a <= 6; ++a) {
            const float v = as_float(e.w[static_cast<std::size_t>(8 + a)]);
            if (v == 0) continue;
            ABQ_OPEN_STEP(lc, flag);
            ABQ_LOAD_KEYWORD(lc, 1, e.w[5]);
            Line("REMOTE_NSET").i(e.w[2], 6).t(",").i(a, 6).t(",").e(v * factor, 14, 6).step();
        }
    }
}

// The temperature sets of this load case (each set belongs to one load case).
void temperature_lines(std::int32_t lc, std::int32_t& flag) {
    const AbqState& s = ABQ_STATE;
    for (std::size_t i = 1; i < s.temp_keys.size(); ++i) {
        const auto& key = s.temp_keys[i];
        if (key.load_case != lc) continue;
        ABQ_OPEN_STEP(lc, flag);
        ABQ_LOAD_KEYWORD(lc, 7, key.code);
        Line l("TEMP_NSET");
        l.i(static_cast<std::int64_t>(i), 6);
        // Heat transfer prescribes degree of freedom 11; *TEMPERATURE takes the value alone.
        l.t(s.analysis_kind == -1 ? ",11,11," : ",");
        l.e(key.temperature - s.temperature_offset, 14, 6).step();
    }
}

void nodal_flux(std::int32_t& flag) {
    const AbqState& s = ABQ_STATE;
    if (!has_items(F_DSP)) return;
    for (std::int32_t n = 1; n <= highest(F_DSP); ++n) {
        if (gi(F_DSP, n, 1) == 0) continue;
        const std::int32_t code = gi(F_DSP, n, 12);
        if (digit(code, 4) == 0 && digit(code, 7) == 0) continue;
        const float q = gr(F_DSP, n, 16) + gr(F_DSP, n, 19);
        if (q == 0) continue;
        ABQ_OPEN_STEP(1, flag);
        std::int32_t curve = gi(F_DSP, n, 15);
        if (curve == 0) curve = gi(F_DSP, n, 22);
        ABQ_LOAD_KEYWORD(1, 4, curve);
        Line("PART1-1.").i(n + s.node_offset, 6).t(",11,").e(q, 14, 6).step();
    }
}

}  // namespace

std::int32_t ABQ_STAGED_STEPS() {
    const AbqState& s = ABQ_STATE;
    if (s.analysis_kind != 0 || s.dynamic_run || arc_length_run() || !has_items(F_MAS)) return 1;
    const std::int32_t n = fixed_increments();
    if (n <= 1) return 1;
    std::int32_t cases = 0;
    for (std::int32_t lc = 1; lc <= 50; ++lc)
        if (gi(F_MAS, 23, lc) != 0 || (has_items(F_ILC) && gi(F_ILC, lc, 1) != 0)) ++cases;
    return cases <= 1 ? n : 1;
}

void ABQ_STEPS() {
    AbqState& s = ABQ_STATE;
    if (!has_items(F_MAS)) return;
    if (s.analysis_kind != -1 && has_items(F_BML)) s.equivalent.assign(s.nodes.size(), {});
    const std::int32_t steps = ABQ_STAGED_STEPS();
    if (steps == 1 && s.analysis_kind == 0 && !s.dynamic_run && !arc_length_run() && fixed_increments() > 1)
        abq_notice("Load cases over several increments of a linear static run: a static step each over the run's "
                   "period, which CalculiX solves at its end only");
    for (std::int32_t lc = 1; lc <= 50; ++lc) {
        const std::int32_t d = gi(F_MAS, 23, lc);
        const std::int32_t i = (has_items(F_ILC) && gi(F_ILC, lc, 1) != 0) ? lc : 0;
        // A dynamic run integrates in time with or without loads (its initial
        // velocities move it): it has the step of load case 1 always; so
        // has a model whose loads are temperatures only.
        const bool temperatures = std::any_of(s.temp_keys.begin() + 1, s.temp_keys.end(),
                                              [&](const AbqState::TempKey& k) { return k.load_case == lc; });
        if (d == 0 && i == 0 && !temperatures && !(s.dynamic_run && lc == 1)) continue;
        // A staged run has a step per increment, each with its supports and
        // loads again (the loads following their curves in total time).
        for (std::int32_t increment = 1; increment <= steps; ++increment) {
            s.staged_increment = steps > 1 ? increment : 0;
            s.last_step_case = 0;
            for (auto& node : s.equivalent) node[static_cast<std::size_t>(lc)] = {};
            std::int32_t flag = 0;
            ABQ_BOUNDARY(lc, flag);
            if (s.analysis_kind != -1 && has_items(F_BML)) ABQ_SPAN_LOAD_PASS(lc);
            if (i != 0) inertia_loads(lc, flag);
            pipe_pressure(lc, flag);
            if (d != 0) face_pressures(lc, flag);
            const bool remotes = lc == 1 && s.remotes.size() > 1 && s.analysis_kind != -1;
            if (d != 0) {
                nodal_loads(lc, flag);
                if (remotes) remote_loads(lc, flag);
            } else if (remotes) {
                remote_loads(lc, flag);
            }
            temperature_lines(lc, flag);
            if (lc == 1) {
                nodal_flux(flag);
                if (has_items(F_EPR)) ABQ_THERMAL_SURFACE_LOADS(1, flag);
                if (s.analysis_kind == -1 || s.analysis_kind == 4 || s.dynamic_run) ABQ_OPEN_STEP(lc, flag);
            }
            if (!(s.analysis_kind == 2 && !s.frequency_step_done)) {
                if (flag == 0) continue;
                flag = 0;
            }
            if (s.analysis_kind == 4 || s.analysis_kind == 10) {
                for (int k = 1; k <= 10; ++k) {
                    if (gi(F_MAS, 8, 2 * k - 1) == 0) continue;
                    // Printed nodal results of the print node set k.
                    Line("*NODE@PRINT,NSET=PART1-1.PRINTN").i(k, 8).step();
                    Line("U").step();
                    Line("RF").step();
                }
            } else if (s.analysis_kind == 2 && !s.frequency_step_done) {
                s.frequency_step_done = true;
                Line(iterative(48)).step();
                Line("*FREQUENCY").step();
                frequency_data();
            }
            Line("*END@STEP").step();
        }
    }
    s.staged_increment = 0;
}

}  // namespace abaqusexport
