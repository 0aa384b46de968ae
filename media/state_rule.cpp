// The refusal of states outside the rule every medium answers.
#include "media/state_rule.h"

#include "media/host_services.h"

namespace substra {

namespace {
// Numbers for the log messages only; -1 stands for a missing subdomain or cell, so a refusal can
// be logged without either.
int subdomain_number(const SubdomainData* sd) { return sd ? sd->iSubdomain : -1; }
const SubdomainData* subdomain_of(const CellData* cell) { return cell ? cell->pSubdomain : nullptr; }
int cell_number(const CellData* cell) { return cell ? cell->nCV : -1; }
} // namespace

bool refuse_state(IProjectData* host, const char* medium, const char* operation, const SubdomainData* sd, int nCV,
                  double p, double T) {
    // False means the state is accepted and the caller goes on. p = 1e5 with T = 300 passes, and
    // so does p = 1e8 exactly; p = 0 does not. A NaN fails too, since comparisons with it are
    // false.
    if (valid_state(p, T)) return false;
    // The values are matched to the format by position, in another order than the parameters: a
    // change to the text needs the same change in the list below it.
    log(host,
        "Error: %s: p = %g Pa, T = %g K is not a state of the %s medium (0 < p <= %g Pa, T > 0 K); no value is "
        "given (nsd = %d, nCV = %d)\n",
        operation, p, T, medium, kMaxPressure, subdomain_number(sd), nCV);
    return true;
}

bool refuse_state(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double p,
                  double T) {
    // A null cell is logged as nsd = -1, nCV = -1; a cell without a subdomain still gives its own
    // number.
    return refuse_state(host, medium, operation, subdomain_of(cell), cell_number(cell), p, T);
}

bool refuse_energy_state(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double E,
                         double p, double K, double F) {
    // The temperature 1.0 always passes its part of valid_state, so only the pressure is tested.
    // Energies need only be finite: E = -2e5 is accepted, as an energy may be negative depending
    // on its reference point.
    if (valid_state(p, 1.0) && std::isfinite(E) && std::isfinite(K) && std::isfinite(F)) return false;
    log(host,
        "Error: %s: p = %g Pa with the energy %g J/kg (terms %g, %g) is not a state of the %s medium "
        "(0 < p <= %g Pa, finite energy); no value is given (nsd = %d, nCV = %d)\n",
        operation, p, E, K, F, medium, kMaxPressure, subdomain_number(subdomain_of(cell)), cell_number(cell));
    return true;
}

bool refuse_energy(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double E) {
    // No sign or range is checked, only NaN and the infinities are refused.
    if (std::isfinite(E)) return false;
    log(host, "Error: %s: the energy %g J/kg is not a finite number; the %s medium gives no value (nsd = %d, nCV = %d)\n",
        operation, E, medium, subdomain_number(subdomain_of(cell)), cell_number(cell));
    return true;
}

bool refuse_pressure(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double p) {
    // Passing 1.0 as the temperature reuses the pressure limits of valid_state, so they stay
    // defined in one place.
    if (valid_state(p, 1.0)) return false;
    log(host, "Error: %s: p = %g Pa is not a pressure of the %s medium (0 < p <= %g Pa); no value is given (nsd = %d, nCV = %d)\n",
        operation, p, medium, kMaxPressure, subdomain_number(subdomain_of(cell)), cell_number(cell));
    return true;
}

bool refuse_density(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double rho) {
    // There is no upper limit as for pressure, so isfinite is needed to catch +infinity; NaN
    // already fails rho > 0.
    if (rho > 0 && std::isfinite(rho)) return false;
    log(host, "Error: %s: rho = %g kg/m3 is not a density of the %s medium (rho > 0); no value is given (nsd = %d, nCV = %d)\n",
        operation, rho, medium, subdomain_number(subdomain_of(cell)), cell_number(cell));
    return true;
}

bool refuse_temperature(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double T) {
    // Repeats the temperature half of valid_state; the two have to change together.
    if (T > 0 && std::isfinite(T)) return false;
    log(host, "Error: %s: T = %g K is not a temperature of the %s medium (T > 0 K); no value is given (nsd = %d, nCV = %d)\n",
        operation, T, medium, subdomain_number(subdomain_of(cell)), cell_number(cell));
    return true;
}

bool refuse_result(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double p,
                   double T, std::initializer_list<double> values) {
    // Stops at the first bad value, so one call logs at most one line: {1.2, inf, nan} reports inf
    // only. An empty list is accepted. p and T serve the message and are not checked again, so the
    // state has to be tested beforehand.
    for (const double v : values) {
        if (std::isfinite(v)) continue;
        log(host,
            "Error: %s: p = %g Pa, T = %g K gives the %s medium a value that is not a finite number (%g); no value "
            "is given (nsd = %d, nCV = %d)\n",
            operation, p, T, medium, v, subdomain_number(subdomain_of(cell)), cell_number(cell));
        return true;
    }
    return false;
}

} // namespace substra
