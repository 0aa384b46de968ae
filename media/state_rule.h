#pragma once
// The states every medium of the library answers, and the refusal of the
// others: a pressure above 0 and up to kMaxPressure, a temperature above
// 0 K, both finite. The media's formulas are not meant for other states: at
// p <= 0 or T <= 0 they give negative or NaN densities and finite but
// meaningless enthalpies, and above 100 MPa (the top of the pressure range of
// the standard water formulation the fluids are checked against) no
// reference backs them. An operation refuses such a state before it
// computes anything: it logs "Error: <operation>: ..." with the state, the
// medium, the subdomain and the cell, and answers 0 (every output 0).
//
// Low pressures are states like any other: each medium computes them at its
// ideal-gas limit or, where its model has a lowest pressure of its own,
// refuses them the same way (see the medium). A value that double
// precision cannot hold for an accepted state (a volume past 1e308 at a
// pressure of a few 1e-324 Pa) is refused as well: logged, answered with 0.
#include <cmath>
#include <initializer_list>

#include "media/substra.h"

namespace substra {

inline constexpr double kMaxPressure = 1e8;  // Pa

inline bool valid_state(double p, double T) { return p > 0 && p <= kMaxPressure && T > 0 && std::isfinite(T); }

// True (and logged) when (p, T) is not a state of the medium named `medium`
// ("ideal-gas", "liquid", ...); `sd` and `nCV` name the subdomain and the cell
// in the message (-1 when unknown).
bool refuse_state(IProjectData* host, const char* medium, const char* operation, const SubdomainData* sd, int nCV,
                  double p, double T);
bool refuse_state(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double p,
                  double T);

// The same for the operations that take an energy E [J/kg] and the pressure
// (with the kinetic and further terms K and F of the energy equation): true
// (and logged) when p is not a pressure of the rule or E, K or F is not a
// finite number.
bool refuse_energy_state(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double E,
                         double p, double K = 0, double F = 0);

// For the operations that take an energy [J/kg] without a pressure: true
// (and logged) when E is not a finite number.
bool refuse_energy(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double E);

// For the operations that take a pressure without a temperature: true (and
// logged) when p is not a pressure of the rule.
bool refuse_pressure(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double p);

// For the operations that take a density: true (and logged) when rho is not
// above 0 or not a finite number.
bool refuse_density(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double rho);

// For the operations that take a temperature without a pressure (or an
// energy that gives one): true (and logged) when T is not above 0 K or not
// a finite number.
bool refuse_temperature(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double T);

// True (and logged) when one of `values`, computed for the accepted state
// (p, T), is not a finite number: the operation then answers 0.
bool refuse_result(IProjectData* host, const char* medium, const char* operation, const CellData* cell, double p,
                   double T, std::initializer_list<double> values);

// Writes 0 to every output that the host gave.
inline void clear_outputs(std::initializer_list<double*> outputs) {
    for (double* o : outputs)
        if (o) *o = 0;
}

} // namespace substra
