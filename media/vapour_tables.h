#pragma once
// Saturation tables of the condensable substance of a gas-vapour medium
// (water with air): saturation pressure, condensate volume and enthalpy and
// the vapour's non-ideality factor on a fixed temperature grid, the
// saturation-temperature guess and two limits on a matching logarithmic
// pressure grid; the vapour, condensate and gas enthalpies built on them;
// and four fixed water transport correlations.
#include "media/substra.h"

namespace substra {

// Layout of the table block (doubles).
enum VapourTable : int {
    kVapT0 = 0, kVapT1 = 1, kVapDeltaT = 2,           // 273.15 K, 600.15 K, (T1 - T0)/1000
    kVapLnP0 = 3, kVapLnP1 = 4, kVapDeltaLnP = 5,     // ln ps(T0), ln ps(T1), their step
    kVapLnPs = 6, kVapLnDPs = 1007, kVapLnD2Ps = 2008,  // ln ps, ln ps', ln ps'' over T
    kVapVl = 3009, kVapDVl = 4010, kVapD2Vl = 5011,   // condensate volume and derivatives
    kVapHl = 6012, kVapDHl = 7013,                    // saturated-condensate enthalpy
    kVapK = 8014, kVapDK = 9015, kVapD2K = 10016,     // vapour factor K
    kVapTsatGuess = 11017, kVapTLim = 12018, kVapDT90 = 13019,  // over ln p
    kVapDoubles = 14020,
};

// The substance's tables, built on first use with the gas fraction Yg of
// that use (the 90 % void table depends on it). Concurrent first uses build
// them once; no caller sees a block before it is filled. Null when the
// block cannot be allocated.
const double* VaporTablesOf(IProjectData* host, SubstanceRecord& s, double Yg);
// Fills the block of the record (allocating it when it has none).
void BuildVaporTables(IProjectData* host, SubstanceRecord& s, double Yg);

// Lookups: by temperature (end entries outside [T0, T1]), exponentiated for
// the logarithm tables, and by ln p.
double TableLookupT(double T, const double* tbl, int offset);
double TableLookupLogT(double T, const double* tbl, int offset);
double TableLookupLnP(double p, const double* tbl, int offset);

// Saturation temperature at p and its pressure derivative.
void TsatP(const double* tbl, double p, double* Ts, double* dTsdp);
double TsatGuess(double p);
// Real-gas factor of the vapour at (T, p) and its temperature derivative.
void VapourZ(const double* tbl, double T, double p, double Tc, double* Z, double* dZdT);
// Condensate, vapour and gas enthalpy [J/kg] with their cp.
void LiquidEnthalpyVap(const double* tbl, double T, double p, double Tc, double* h, double* cp);
void VapourEnthalpyTP(const double* tbl, double T, double p, double Mv, double* h, double* cp);
int VapourRegion(const double* tbl, double T, double p);
void VapourEnthalpy(const double* tbl, double T, double p, double Mv, double* h, double* cp);
void GasEnthalpyVap(double T, double* cp, double* h);

// Equilibrium vapour fraction at (p, T) without the pressure clamp of the
// gas-vapour operations (used by the table build).
double VapourFractionAt(const SubstanceRecord& s, const double* tbl, double p, double T, double Yg, double* dYdT,
                        double* dYdp);

// Water: dynamic viscosity [Pa s] and thermal conductivity [W/(m K)].
double WaterMuLiquid(double T);
double WaterMuVapour(double T);
double WaterLambdaLiquid(double T);
double WaterLambdaVapour(double T);

} // namespace substra
