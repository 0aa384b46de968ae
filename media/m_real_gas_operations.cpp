// The real-gas operations of the media object: each finds the subdomain's
// real-gas record through the cell (its subdomain's medium adapter) and
// forwards the query; plus the two auxiliary operations of the gas and
// liquid media.
#include <algorithm>
#include <span>

#include "media/host_services.h"
#include "media/m_real_gas.h"
#include "media/media_prop.h"
#include "media/medium_prop.h"

namespace {

// Follows the chain from subdomain to adapter to record and gives nullptr at the first missing
// link. A record whose model has not been built counts as missing too, so callers may use pModel
// of the result without testing it.
const RealGasSubdomain* record_of(const SubdomainData* sd) {
    if (!sd || !sd->pMediumProp) return nullptr;
    // An adapter of another class makes the cast yield nullptr, which is handled like a subdomain
    // without a real-gas model.
    const auto* adapter = dynamic_cast<const CMediumProp*>(sd->pMediumProp);
    if (!adapter || !adapter->pRealGasModel || !adapter->pRealGasModel->pModel) return nullptr;
    return adapter->pRealGasModel;
}

// The record of the cell's subdomain; a query without one is logged and
// answered with 0.
const RealGasSubdomain* real_gas_of(IProjectData* host, const CellData* cell, const SubdomainData* sd,
                                    const char* operation) {
    if (const RealGasSubdomain* r = record_of(sd)) return r;
    // The message prints -1 for a subdomain or cell that was not given, so a null pointer is not
    // followed here.
    substra::log(host, "Error: %s: no real-gas model for subdomain nsd = %d (nCV=%d)\n", operation,
                 sd ? sd->iSubdomain : -1, cell ? cell->nCV : -1);
    return nullptr;
}

// The form for queries by cell. A null cell gives a null subdomain and ends in the same logged
// refusal.
const RealGasSubdomain* real_gas_of(IProjectData* host, const CellData* cell, const char* operation) {
    return real_gas_of(host, cell, cell ? cell->pSubdomain : nullptr, operation);
}

// Makes every output pointer optional: a caller that does not need a value passes null.
void put(double* out, double value) {
    if (out) *out = value;
}

// Values that double precision cannot hold (a volume past 1e308 at a
// pressure of a few 1e-324 Pa, and what follows from it) are refused like a
// state outside the rule: logged, and every one of them 0.
bool refuse_result(IProjectData* host, const CellData* cell, const char* operation, double p, double T,
                   std::span<double> values) {
    // The values are tested one by one, and the first refused one settles the whole set. Results
    // of one state are therefore kept or zeroed together.
    for (const double v : values)
        if (substra::refuse_result(host, "real-gas", operation, cell, p, T, {v})) {
            // The span refers to the caller's own variables, so the zeros appear there and the
            // caller need not look at the return value.
            std::fill(values.begin(), values.end(), 0.0);
            return true;
        }
    return false;
}

// A property at (p, T) of the cell's real-gas mixture.
template <class R>
double forward(IProjectData* host, CellData* cell, double* y, const char* operation, double p, double T,
               R (*routine)(const realgas::Query&, double, double)) {
    // The common path of the single-value queries: find the record, build the query for the cell
    // and composition, call the routine, then check the number. The operation name serves only the
    // log messages.
    const RealGasSubdomain* s = real_gas_of(host, cell, operation);
    // The cast lets one template serve routines with different numeric return types. Without a
    // record the value is 0, and the error has already been logged.
    double value = s ? static_cast<double>(routine(realgas::make_query(*s, cell, y, 0), p, T)) : 0.0;
    // The return value can be ignored, because a refused number has already been set to 0 through
    // the span.
    refuse_result(host, cell, operation, p, T, std::span(&value, 1));
    return value;
}

}  // namespace

using realgas::make_query;

// Solves for the temperature that belongs to an enthalpy, so it takes h where the forward queries
// take T. Its query is built with 1e-6, as in the other enthalpy-based calls, while the queries at
// given p and T pass 0.
double CMediaProp::temp_from_enth_rg(CellData* cell, double p, double h, double* y) {
    const RealGasSubdomain* s = real_gas_of(pProjectData, cell, "temp_from_enth_rg");
    if (!s) return 0;
    return realgas::temp_from_enth_rg(make_query(*s, cell, y, 1e-6), p, h);
}

// Reduces the total to E - G and hands it, with K and F, to the same state routine that
// RealGasStateFromPH uses. The unnamed arguments are ignored. The temperature is both written to T
// and returned.
double CMediaProp::RealGasStateFromTotalPH(CellData* cell, double E, double p, double, double* y, double K, double F,
                                           double G, double, double T0, double* rho, double* T) {
    const RealGasSubdomain* s = real_gas_of(pProjectData, cell, "RealGasStateFromTotalPH");
    // The comma expression clears both outputs before it returns 0, so a caller does not read
    // stale values.
    if (!s) return put(rho, 0), put(T, 0), 0.0;
    const realgas::PHState st = realgas::RealGasStateFromPH(make_query(*s, cell, y, 1e-6), E - G, p, K, F, T0, false);
    double values[2] = {st.rho, st.T};
    refuse_result(pProjectData, cell, "RealGasStateFromTotalPH", p, st.T, values);
    put(rho, values[0]);
    put(T, values[1]);
    // Returns the checked copy and not st.T, so a refused state gives 0 here as well as in the
    // outputs.
    return values[1];
}

double CMediaProp::energy_density_rg(CellData* cell, double p, double T, double* y, double c) {
    const RealGasSubdomain* s = real_gas_of(pProjectData, cell, "energy_density_rg");
    // Does not use the shared forward template, because the routine takes the extra argument c.
    double value = s ? realgas::energy_density_rg(make_query(*s, cell, y, 0), p, T, c) : 0.0;
    refuse_result(pProjectData, cell, "energy_density_rg", p, T, std::span(&value, 1));
    return value;
}

double CMediaProp::RealGasStateFromPH(CellData* cell, double H, double p, double, double* y, double A, double B,
                                      double T0, double* rho, double* T, double* cp, double* gamma, double* M,
                                      double* a, double* mu, double* Pr) {
    // The order of this list has to match the order of values below, since the two are paired by
    // index.
    double* out[8] = {rho, T, cp, gamma, M, a, mu, Pr};
    const RealGasSubdomain* s = real_gas_of(pProjectData, cell, "RealGasStateFromPH");
    if (!s) {
        for (double* o : out) put(o, 0);
        return 0;
    }
    const realgas::PHState st = realgas::RealGasStateFromPH(make_query(*s, cell, y, 1e-6), H, p, A, B, T0);
    double values[8] = {st.rho, st.T, st.cp, st.gamma, st.M, st.sound, st.mu, st.Pr};
    refuse_result(pProjectData, cell, "RealGasStateFromPH", p, st.T, values);
    for (int i = 0; i < 8; ++i) put(out[i], values[i]);
    return st.T;
}

// Fills nine properties in one call and returns the first of them, the density. Without a model,
// or when a value is refused, every requested output and the return value are 0.
double CMediaProp::RealGasPropsFromPT(CellData* cell, double p, double T, double* y, double* rho, double* h, double* e,
                                      double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) {
    // RealGasPropsFromPT writes its results by position, so this order is tied to the order in
    // which that routine fills the array.
    double* out[9] = {rho, h, e, cp, gamma, M, sound, mu, Pr};
    const RealGasSubdomain* s = real_gas_of(pProjectData, cell, "RealGasPropsFromPT");
    // The zeros are the answer for a missing model; the outputs are then written by the same loop
    // as a normal result.
    double values[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (s) realgas::RealGasPropsFromPT(make_query(*s, cell, y, 0), p, T, values);
    refuse_result(pProjectData, cell, "RealGasPropsFromPT", p, T, values);
    for (int i = 0; i < 9; ++i) put(out[i], values[i]);
    return values[0];
}

// The simple queries from here on differ only in the routine and in the label for the log. Null
// cells, missing models and refused values are dealt with in forward.
double CMediaProp::dens_mix_rg(CellData* cell, double p, double T, double* y) {
    return forward(pProjectData, cell, y, "dens_mix_rg", p, T, realgas::dens_mix_rg);
}
// The unnamed int keeps its place in the signature but has no influence on the result; the same
// holds for the other queries here that have one.
double CMediaProp::enth_mix_rg(CellData* cell, double p, double T, double* y, int) {
    return forward(pProjectData, cell, y, "enth_mix_rg", p, T, realgas::enth_mix_rg);
}
double CMediaProp::cp_mix_rg(CellData* cell, double p, double T, double* y, int) {
    return forward(pProjectData, cell, y, "cp_mix_rg", p, T, realgas::cp_mix_rg);
}
double CMediaProp::sound_mix_rg(CellData* cell, double p, double T, double* y) {
    return forward(pProjectData, cell, y, "sound_mix_rg", p, T, realgas::sound_mix_rg);
}
double CMediaProp::moles_per_kg_rg(CellData* cell, double p, double T, double* y, int) {
    return forward(pProjectData, cell, y, "moles_per_kg_rg", p, T, realgas::moles_per_kg_rg);
}
double CMediaProp::expansion_mix_rg(CellData* cell, double p, double T, double* y) {
    return forward(pProjectData, cell, y, "expansion_mix_rg", p, T, realgas::expansion_mix_rg);
}
double CMediaProp::visc_mix_rg(CellData* cell, double p, double T, double* y, int) {
    return forward(pProjectData, cell, y, "visc_mix_rg", p, T, realgas::visc_mix_rg);
}
double CMediaProp::prandtl_mix_rg(CellData* cell, double p, double T, double* y, int) {
    return forward(pProjectData, cell, y, "prandtl_mix_rg", p, T, realgas::prandtl_mix_rg);
}
double CMediaProp::state_region_rg(CellData* cell, double p, double T, double* y) {
    return forward(pProjectData, cell, y, "state_region_rg", p, T, realgas::state_region_rg);
}
double CMediaProp::phase_strict_rg(CellData* cell, double p, double T, double* y) {
    return forward(pProjectData, cell, y, "phase_strict_rg", p, T, realgas::phase_strict_rg);
}
double CMediaProp::vap_quality_rg(CellData* cell, double p, double T, double* y) {
    return forward(pProjectData, cell, y, "vap_quality_rg", p, T, realgas::vap_quality_rg);
}
double CMediaProp::vap_vol_frac_rg(CellData* cell, double p, double T, double* y) {
    return forward(pProjectData, cell, y, "vap_vol_frac_rg", p, T, realgas::vap_vol_frac_rg);
}
double CMediaProp::vap_mass_frac_mix_rg(CellData* cell, double p, double T, double* y) {
    return forward(pProjectData, cell, y, "vap_mass_frac_mix_rg", p, T, realgas::vap_mass_frac_mix_rg);
}
double CMediaProp::vap_vol_frac_mix_rg(CellData* cell, double p, double T, double* y) {
    return forward(pProjectData, cell, y, "vap_vol_frac_mix_rg", p, T, realgas::vap_vol_frac_mix_rg);
}

// Needs its own body because of the status output, which forward does not carry. A missing model
// gives status 0 and result 0; otherwise the routine receives the status pointer as it came, null
// included.
double CMediaProp::rel_humidity_rg(CellData* cell, double p, double T, double* y, int* status) {
    const RealGasSubdomain* s = real_gas_of(pProjectData, cell, "rel_humidity_rg");
    if (!s) {
        if (status) *status = 0;
        return 0;
    }
    return realgas::rel_humidity_rg(make_query(*s, cell, y, 0), p, T, status);
}

// Starts from a subdomain instead of a cell, so an error message from here shows nCV=-1. The
// composition comes from phi and n instead of a mass-fraction array.
double CMediaProp::vap_mass_frac_rg2(SubdomainData* sd, double p, double T, double phi, double n, int* status) {
    const RealGasSubdomain* s = real_gas_of(pProjectData, nullptr, sd, "vap_mass_frac_rg2");
    if (!s) {
        if (status) *status = 0;
        return 0;
    }
    return realgas::vap_mass_frac_rg2(*s, sd, p, T, phi, n, status);
}

// Takes the subdomain from the cell and then calls the same routine as the form above. Both use
// one label in the log; a message from this form can also name the cell.
double CMediaProp::vap_mass_frac_rg2_cell(CellData* cell, double p, double T, double phi, double n, int* status) {
    const SubdomainData* sd = cell ? cell->pSubdomain : nullptr;
    const RealGasSubdomain* s = real_gas_of(pProjectData, cell, sd, "vap_mass_frac_rg2");
    if (!s) {
        if (status) *status = 0;
        return 0;
    }
    return realgas::vap_mass_frac_rg2(*s, sd, p, T, phi, n, status);
}

// Follows the same pattern as rel_humidity_rg: status and result are both 0 when the subdomain has
// no model.
double CMediaProp::liq_quality_rg(CellData* cell, double p, double T, double* y, int* status) {
    const RealGasSubdomain* s = real_gas_of(pProjectData, cell, "liq_quality_rg");
    if (!s) {
        if (status) *status = 0;
        return 0;
    }
    return realgas::liq_quality_rg(make_query(*s, cell, y, 0), p, T, status);
}

// Needs no model and reads none of its inputs: both factors are 1 wherever a pointer is given, and
// the return value is 0.
double CMediaProp::RealGasAuxOnes(CellData*, double, double, double*, double* result1, double* result2) {
    put(result1, 1.0);
    put(result2, 1.0);
    return 0;
}

// The result depends on the flag alone, not on the cell or the state: 0 for any non-zero flag, the
// fixed coefficient otherwise.
double CMediaProp::RealGasAuxCoefficient(CellData*, double, double, int flag) { return flag != 0 ? 0.0 : 0.02986; }
