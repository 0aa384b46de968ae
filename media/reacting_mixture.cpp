// Medium type 8, the reacting fuel/oxidizer mixture: every property comes
// from the equilibrium table of the cell's subdomain, read at the specific
// volume and temperature that the host's arguments give.
//
// Every operation answers the states of the media's rule (state_rule.h) and
// refuses the others, the states its arguments give (a density with a
// temperature, an energy or a pressure) as well as those it arrives at.
// States outside the table's own ranges are answered from its edges and
// flagged, as before.
#include <algorithm>
#include <cmath>

#include "media/equilibrium_build.h"
#include "media/equilibrium_table.h"
#include "media/host_services.h"
#include "media/media_prop.h"
#include "media/medium_prop.h"
#include "media/state_rule.h"

using substra::clear_outputs;
using substra::refuse_density;
using substra::refuse_energy;
using substra::refuse_energy_state;
using substra::refuse_pressure;
using substra::refuse_state;
using substra::refuse_temperature;
using substra::valid_state;

namespace {

constexpr double kTolerance = 1e-5;
constexpr const char* kMix = "reacting-mixture";

Cheq_tbl_base* table_of(const SubdomainData* sd) {
    if (!sd || !sd->pMediumProp) return nullptr;
    auto* adapter = dynamic_cast<CMediumProp*>(sd->pMediumProp);
    return adapter ? adapter->pTable : nullptr;
}

int subdomain_number(const CellData* cell) {
    return (cell && cell->pSubdomain) ? cell->pSubdomain->iSubdomain : -1;
}

// The cell's table, ready for lookups; null (and a log line) when the
// subdomain has none.
Cheq_tbl_base* lookup_table(IProjectData* host, const CellData* cell, const char* operation) {
    Cheq_tbl_base* t = cell ? table_of(cell->pSubdomain) : nullptr;
    if (t && t->tables_ready()) return t;
    substra::log(host, "Error: %s: no equilibrium table for this subdomain nsd = %d\n", operation,
                 subdomain_number(cell));
    return nullptr;
}

// The cell's table for an operation at (p, T): null (and a log line) when
// the state is outside the rule or the subdomain has no table.
Cheq_tbl_base* table_for_state(IProjectData* host, const CellData* cell, const char* operation, double p, double T) {
    return refuse_state(host, kMix, operation, cell, p, T) ? nullptr : lookup_table(host, cell, operation);
}

// The same for an operation at a temperature alone.
Cheq_tbl_base* table_for_temperature(IProjectData* host, const CellData* cell, const char* operation, double T) {
    return refuse_temperature(host, kMix, operation, cell, T) ? nullptr : lookup_table(host, cell, operation);
}

// Start volume of the (p, T) operations: the cell's density when it has
// state values, else the middle of the table.
double start_volume(const Cheq_tbl_base& t, const CellData* cell) {
    if (cell && cell->pState) {
        const double rho = cell->pState[4];
        if (rho > 0.0 && std::isfinite(rho)) return 1.0 / rho;
    }
    return t.Vmid;
}

double volume_pT(Cheq_tbl_base& t, const CellData* cell, double p, double T, const double* y) {
    return t.vol_pT_cheq(0.0, p, T, start_volume(t, cell), y);
}

double clamp01(double x) { return x >= 0.0 ? std::min(x, 1.0) : 0.0; }

void put(double* out, double value) {
    if (out) *out = value;
}

// Temperature at which f(T) = target at fixed volume, f being the table's
// pressure (`energy` false) or internal energy (true): Newton steps in the
// first ten evaluations while they stay inside the bracket, bisection
// otherwise; at most 30 evaluations.
double temperature_at_volume(Cheq_tbl_base& t, double v, const double* y, double target, double TStart, bool energy) {
    double Tlo = t.temperature_low(), Thi = t.temperature_high();
    double T = TStart;
    double Fprev = 1.0, lastF = 0.0, Tn = T;
    for (int i = 0; i < 30; ++i) {
        if (i > 25) {
            if (energy)
                substra::log(t.host, "cycle RE_con_vT_cheq : iter=%d\tp=%g\tt=%g\tf=%g\n", i, t.p_vT(v, T, y), T,
                             lastF);
            else
                substra::log(t.host, "cycle in RP_con_cheq : iter=%d\tt_1=%g\tf=%g\tP=%g\n", i, T, lastF, target);
        }
        const double F = (energy ? t.u_vT(v, T, y) : t.p_vT(v, T, y)) - target;
        bool rejected = true;
        if (i < 10) {
            Tn = T - F / (energy ? t.cv_vT(v, T, y) : t.dpdT_vT(v, T, y));
            rejected = !(Tn > Tlo && Tn < Thi);
        }
        if (F * Fprev < 0.0) {
            Tlo = T;
        } else {
            Thi = T;
            Fprev = F;
        }
        if (rejected) Tn = 0.5 * (Tlo + Thi);
        lastF = F;
        if (std::fabs(Tn - T) < kTolerance * std::fabs(Tn) || i == 29) break;
        T = Tn;
    }
    return Tn;
}

double start_in_bracket(const Cheq_tbl_base& t, double T0) {
    const double lo = t.temperature_low(), hi = t.temperature_high();
    return (T0 >= lo && T0 <= hi) ? T0 : 0.5 * (lo + hi);
}

// Group mole fractions of the complete reaction: products, fuel, oxidizer.
struct GroupMoles {
    double prod, fuel, oxid;
};
GroupMoles group_moles(Cheq_tbl_base& t, double p, double T, const double* y) {
    const double v = t.vol_pT_cheq(0.0, p, T, 0.0, y);
    const double oxidOnly[2] = {0.0, 0.0}, fuelOnly[2] = {1.0, 0.0};
    const double w = t.invM_vT(v, T, y), wo = t.invM_vT(v, T, oxidOnly), wf = t.invM_vT(v, T, fuelOnly);
    const double prod = t.prod_frac(v, T, y), fuel = t.fuel_frac(v, T, y), oxid = t.oxid_frac(v, T, y);
    const double S = w * prod + wo * oxid + wf * fuel;  // moles of the three groups
    return {w * prod / S, wf * fuel / S, wo * oxid / S};
}

} // namespace

// ---------------------------------------------------------------- (p, T) operations

double CMediaProp::Rho_cheq(CellData* cell, double p, double T, double* y) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "Rho_cheq", p, T);
    return t ? 1.0 / volume_pT(*t, cell, p, T, y) : 0.0;
}

double CMediaProp::H_cheq(CellData* cell, double p, double T, double* y, int) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "H_cheq", p, T);
    if (!t) return 0.0;
    const double v = volume_pT(*t, cell, p, T, y);
    return t->u_vT(v, T, y) + p * v;
}

double CMediaProp::Cp_cheq(CellData* cell, double p, double T, double* y, int) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "Cp_cheq", p, T);
    return t ? t->cp_vT(volume_pT(*t, cell, p, T, y), T, y) : 0.0;
}

double CMediaProp::A_cheq(CellData* cell, double p, double T, double* y) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "A_cheq", p, T);
    return t ? t->a_vT(volume_pT(*t, cell, p, T, y), T, y) : 0.0;
}

double CMediaProp::InvM_cheq(CellData* cell, double p, double T, double* y, int) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "InvM_cheq", p, T);
    return t ? t->invM_vT(volume_pT(*t, cell, p, T, y), T, y) : 0.0;
}

double CMediaProp::TBeta_cheq(CellData* cell, double p, double T, double* y) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "TBeta_cheq", p, T);
    return t ? t->dlnvdlnT_vT(volume_pT(*t, cell, p, T, y), T, y) : 0.0;
}

double CMediaProp::Mu_cheq(CellData* cell, double p, double T, double* y, int) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "Mu_cheq", p, T);
    return t ? t->mu_vT(volume_pT(*t, cell, p, T, y), T, y) : 0.0;
}

double CMediaProp::Pr_cheq(CellData* cell, double p, double T, double* y, int) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "Pr_cheq", p, T);
    return t ? t->pr_vT(volume_pT(*t, cell, p, T, y), T, y) : 0.0;
}

double CMediaProp::RhoH0_cheq(CellData* cell, double p, double T, double* y, double X) {
    if (!table_for_state(pProjectData, cell, "RhoH0_cheq", p, T)) return 0.0;
    const double rho = Rho_cheq(cell, p, T, y);
    return rho * H_cheq(cell, p, T, y, 0) + X / rho;
}

double CMediaProp::Props_pT_cheq(CellData* cell, double p, double T, double* y, double* rho, double* h, double* u,
                                 double* cp, double* gamma, double* invM, double* a, double* mu, double* Pr) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "Props_pT_cheq", p, T);
    if (!t) {
        if (!valid_state(p, T)) clear_outputs({rho, h, u, cp, gamma, invM, a, mu, Pr});
        return 0.0;
    }
    const double v = volume_pT(*t, cell, p, T, y);
    const double e = t->u_vT(v, T, y);
    put(rho, 1.0 / v);
    put(h, e + p * v);
    put(u, e);
    put(cp, t->cp_vT(v, T, y));
    put(gamma, t->gamma_vT(v, T, y));
    put(invM, t->invM_vT(v, T, y));
    put(a, t->a_vT(v, T, y));
    put(mu, t->mu_vT(v, T, y));
    put(Pr, t->pr_vT(v, T, y));
    return 0.0;
}

double CMediaProp::Props_rT_cheq(CellData* cell, double rho, double T, double* y, double* p, double* h, double* u,
                                 double* cp, double* gamma, double* invM, double* a, double* mu, double* Pr) {
    Cheq_tbl_base* t = lookup_table(pProjectData, cell, "Props_rT_cheq");
    if (!t) return 0.0;  // nothing written
    const double v = 1.0 / rho;
    // The density and temperature give the pressure that the rule checks.
    if (refuse_density(pProjectData, kMix, "Props_rT_cheq", cell, rho) ||
        refuse_temperature(pProjectData, kMix, "Props_rT_cheq", cell, T) ||
        refuse_state(pProjectData, kMix, "Props_rT_cheq", cell, t->p_vT(v, T, y), T)) {
        clear_outputs({p, h, u, cp, gamma, invM, a, mu, Pr});
        return 0.0;
    }
    const double pv = t->p_vT(v, T, y);
    const double e = t->u_vT(v, T, y);
    put(p, pv);
    put(h, e + v * pv);
    put(u, e);
    put(cp, t->cp_vT(v, T, y));
    put(gamma, t->gamma_vT(v, T, y));
    put(invM, t->invM_vT(v, T, y));
    put(a, t->a_vT(v, T, y));
    put(mu, t->mu_vT(v, T, y));
    put(Pr, t->pr_vT(v, T, y));
    return 0.0;
}

// ---------------------------------------------------------------- energy balance at pressure

namespace {
// The outputs of a state: density (or pressure), temperature, cp, gamma,
// molar mass (or its inverse), speed of sound, viscosity and Prandtl number.
struct StateOut {
    double rho_or_p, T, cp, gamma, M, a, mu, Pr;
};

// The properties of a state into the host's outputs.
void put_properties(const StateOut& o, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) {
    put(cp, o.cp);
    put(gamma, o.gamma);
    put(M, o.M);
    put(a, o.a);
    put(mu, o.mu);
    put(Pr, o.Pr);
}

// The state at pressure p whose energy u + p v + K v^2/2 + F v equals E;
// false (logged as `operation`) for a state outside the rule.
bool state_from_balance(IProjectData* host, CellData* cell, double E, double p, double* y, double K, double F,
                        double T0, const char* operation, StateOut& o) {
    Cheq_tbl_base* t = refuse_energy_state(host, kMix, operation, cell, E, p, K, F) ? nullptr
                                                                                    : lookup_table(host, cell, operation);
    if (!t) return false;
    const double lo = t->temperature_low(), hi = t->temperature_high();
    T0 = start_in_bracket(*t, T0);
    double v = volume_pT(*t, cell, p, T0, y);
    // The host's kinetic coefficient K is the v^2/2 term of the balance.
    const double Tr = t->temp_vT_cheq(v, E, p, 0.0, K, F, T0, lo, hi, y);
    if (refuse_state(host, kMix, operation, cell, p, Tr)) return false;
    o = {1.0 / v, Tr, t->cp_vT(v, Tr, y), t->gamma_vT(v, Tr, y), 1.0 / t->invM_vT(v, Tr, y), t->a_vT(v, Tr, y),
         t->mu_vT(v, Tr, y), t->pr_vT(v, Tr, y)};
    return true;
}
} // namespace

double CMediaProp::RTE_con_cheq(CellData* cell, double E, double p, double, double* y, double K, double F, double T0,
                                double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu,
                                double* Pr) {
    if (!lookup_table(pProjectData, cell, "RTE_con_cheq")) return 0.0;  // nothing written
    StateOut o{};
    const bool ok = state_from_balance(pProjectData, cell, E, p, y, K, F, T0, "RTE_con_cheq", o);
    put(rho, o.rho_or_p);
    put(T, o.T);
    put_properties(o, cp, gamma, M, a, mu, Pr);
    return ok ? o.T : 0.0;
}

double CMediaProp::TH_con_cheq(CellData* cell, double p, double h, double* y) {
    Cheq_tbl_base* t = lookup_table(pProjectData, cell, "TH_con_cheq");
    StateOut o{};
    return t && state_from_balance(pProjectData, cell, h, p, y, 0.0, 0.0, t->Tmid, "TH_con_cheq", o) ? o.T : 0.0;
}

double CMediaProp::RhoT_con_cheq(CellData* cell, double E, double p, double, double* y, double K, double F, double G,
                                 double, double T0, double* rho, double* T) {
    if (!lookup_table(pProjectData, cell, "RhoT_con_cheq")) return 0.0;  // nothing written
    StateOut o{};
    const bool ok = state_from_balance(pProjectData, cell, E - G, p, y, K, F, T0, "RhoT_con_cheq", o);
    put(rho, o.rho_or_p);
    put(T, o.T);
    return ok ? o.T : 0.0;
}

// ---------------------------------------------------------------- temperature at fixed volume

namespace {
// The temperature at density rho where the table's pressure (energy false)
// or internal energy (true) equals target, from T0, with the properties
// there (o.rho_or_p the pressure, o.M the inverse molar mass, e the
// internal energy); false (logged as `operation`) for a state outside the
// rule.
bool state_at_volume(IProjectData* host, CellData* cell, double rho, double target, double* y, double T0, bool energy,
                     const char* operation, StateOut& o, double& e) {
    Cheq_tbl_base* t = lookup_table(host, cell, operation);
    if (!t) return false;
    if (refuse_density(host, kMix, operation, cell, rho) ||
        (energy ? refuse_energy(host, kMix, operation, cell, target) : refuse_pressure(host, kMix, operation, cell, target)))
        return false;
    const double v = 1.0 / rho;
    const double start = energy ? start_in_bracket(*t, T0) : 0.5 * (t->temperature_low() + t->temperature_high());
    const double Tr = temperature_at_volume(*t, v, y, target, start, energy);
    const double p = energy ? t->p_vT(v, Tr, y) : target;
    if (refuse_state(host, kMix, operation, cell, p, Tr)) return false;
    e = t->u_vT(v, Tr, y);
    o = {p, Tr, t->cp_vT(v, Tr, y), t->gamma_vT(v, Tr, y), t->invM_vT(v, Tr, y), t->a_vT(v, Tr, y), t->mu_vT(v, Tr, y),
         t->pr_vT(v, Tr, y)};
    return true;
}
} // namespace

double CMediaProp::RP_con_cheq(CellData* cell, double rho, double p, double* y, double* T, double* h, double* u,
                               double* cp, double* gamma, double* invM, double* a, double* mu, double* Pr) {
    if (!lookup_table(pProjectData, cell, "RP_con_cheq")) return 0.0;  // nothing written
    StateOut o{};
    double e = 0;
    const bool ok = state_at_volume(pProjectData, cell, rho, p, y, 0.0, false, "RP_con_cheq", o, e);
    put(T, o.T);
    put(h, ok ? e + p / rho : 0.0);
    put(u, e);
    put_properties(o, cp, gamma, invM, a, mu, Pr);
    return o.T;
}

double CMediaProp::RE_con_vT_cheq(CellData* cell, double e, double rho, double* y, double T0, double* p, double* T,
                                  double* cp, double* gamma, double* invM, double* a, double* mu, double* Pr) {
    if (!lookup_table(pProjectData, cell, "RE_con_vT_cheq")) return 0.0;  // nothing written
    StateOut o{};
    double u = 0;
    state_at_volume(pProjectData, cell, rho, e, y, T0, true, "RE_con_vT_cheq", o, u);
    put(p, o.rho_or_p);
    put(T, o.T);
    put_properties(o, cp, gamma, invM, a, mu, Pr);
    return o.T;
}

namespace {
// The state from the internal energy u at density rho, from the table's
// middle temperature.
bool state_from_energy(IProjectData* host, CellData* cell, double u, double rho, double* y, const char* operation,
                       StateOut& s) {
    Cheq_tbl_base* t = lookup_table(host, cell, operation);
    double e = 0;
    return t && state_at_volume(host, cell, rho, u, y, t->Tmid, true, operation, s, e);
}
} // namespace

double CMediaProp::A_con_vT_cheq(CellData* cell, double u, double rho, double* y) {
    StateOut s{};
    return state_from_energy(pProjectData, cell, u, rho, y, "A_con_vT_cheq", s) ? s.a : 0.0;
}

double CMediaProp::M_con_vT_cheq(CellData* cell, double u, double rho, double* y) {
    StateOut s{};
    return state_from_energy(pProjectData, cell, u, rho, y, "M_con_vT_cheq", s) ? 1.0 / s.M : 0.0;
}

double CMediaProp::Gamma_con_vT_cheq(CellData* cell, double u, double rho, double* y) {
    StateOut s{};
    return state_from_energy(pProjectData, cell, u, rho, y, "Gamma_con_vT_cheq", s) ? s.gamma : 0.0;
}

double CMediaProp::T_con_vT_cheq(CellData* cell, double u, double rho, double* y) {
    StateOut s{};
    return state_from_energy(pProjectData, cell, u, rho, y, "T_con_vT_cheq", s) ? s.T : 0.0;
}

double CMediaProp::P_con_vT_cheq(CellData* cell, double u, double rho, double* y) {
    StateOut s{};
    return state_from_energy(pProjectData, cell, u, rho, y, "P_con_vT_cheq", s) ? s.rho_or_p : 0.0;
}

double CMediaProp::RhoE_con_cheq(CellData* cell, double p, double rho, double* y) {
    StateOut s{};
    double e = 0;
    return state_at_volume(pProjectData, cell, rho, p, y, 0.0, false, "RhoE_con_cheq", s, e) ? rho * e : 0.0;
}

// ---------------------------------------------------------------- table fill, groups, products

double CMediaProp::IdealGas_cheq(CellData* cell) {
    Cheq_tbl_base* t = lookup_table(pProjectData, cell, "IdealGas_cheq");
    if (t && t->IdealGasInit) CheqInitIdealGasTable(cell, 101325.0, 2.0265e7, 293.15, 2000.0, *t);
    return 0.0;
}

double CMediaProp::ProdFrac_cheq(CellData* cell, double, double T, double* y) {
    Cheq_tbl_base* t = table_for_temperature(pProjectData, cell, "ProdFrac_cheq", T);
    return t ? t->prod_frac(1.0, T, y) : 0.0;
}

double CMediaProp::FuelFrac_cheq(CellData* cell, double, double T, double* y) {
    Cheq_tbl_base* t = table_for_temperature(pProjectData, cell, "FuelFrac_cheq", T);
    return t ? t->fuel_frac(1.0, T, y) : 0.0;
}

double CMediaProp::OxidFrac_cheq(CellData* cell, double, double T, double* y) {
    Cheq_tbl_base* t = table_for_temperature(pProjectData, cell, "OxidFrac_cheq", T);
    return t ? t->oxid_frac(1.0, T, y) : 0.0;
}

double CMediaProp::ProdMoleFrac_cheq(CellData* cell, double p, double T, double* y) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "ProdMoleFrac_cheq", p, T);
    return t ? group_moles(*t, p, T, y).prod : 0.0;
}

double CMediaProp::FuelMoleFrac_cheq(CellData* cell, double p, double T, double* y) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "FuelMoleFrac_cheq", p, T);
    return t ? group_moles(*t, p, T, y).fuel : 0.0;
}

double CMediaProp::OxidMoleFrac_cheq(CellData* cell, double p, double T, double* y) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "OxidMoleFrac_cheq", p, T);
    return t ? group_moles(*t, p, T, y).oxid : 0.0;
}

double CMediaProp::FuelStreamMoleFrac_cheq(CellData* cell, double p, double T, double* y) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "FuelStreamMoleFrac_cheq", p, T);
    if (!t) return 0.0;
    const double f = clamp01(y[0]);
    const double v = t->vol_pT_cheq(0.0, p, T, 0.0, y);
    const double fuelOnly[2] = {1.0, 0.0}, unburnt[2] = {f, 0.0};
    return f * t->invM_vT(v, T, fuelOnly) / t->invM_vT(v, T, unburnt);
}

double CMediaProp::OxidStreamMoleFrac_cheq(CellData* cell, double p, double T, double* y) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "OxidStreamMoleFrac_cheq", p, T);
    if (!t) return 0.0;
    const double f = clamp01(y[0]);
    const double v = t->vol_pT_cheq(0.0, p, T, 0.0, y);
    const double oxidOnly[2] = {0.0, 0.0}, unburnt[2] = {f, 0.0};
    return (1.0 - f) * t->invM_vT(v, T, oxidOnly) / t->invM_vT(v, T, unburnt);
}

int CMediaProp::Products_cheq(SubdomainData* subdomain, int* count, int** index, char** names) {
    const Cheq_tbl_base* t = table_of(subdomain);
    if (!t || t->NProducts <= 0) return 0;
    if (count) *count = t->NProducts;
    if (index) *index = t->ProductIndex;
    if (names) *names = t->ProductNames;
    return 1;
}

double CMediaProp::ProductY_cheq(CellData* cell, double p, double T, double* y, int k) {
    Cheq_tbl_base* t = table_for_state(pProjectData, cell, "ProductY_cheq", p, T);
    return t ? t->product_y(volume_pT(*t, cell, p, T, y), T, y, k) : 0.0;
}

int CMediaProp::OutOfRange_cheq(SubdomainData* subdomain) {
    if (!subdomain || subdomain->CombustionMode <= 0) return 0;
    Cheq_tbl_base* t = table_of(subdomain);
    if (!t) return 0;
    // Read and clear in one step, so that no raise between them is lost.
    return t->OutOfRange.exchange(0) == 1 ? 1 : 0;
}
