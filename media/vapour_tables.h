#pragma once
// Saturation tables of the condensable substance of a gas-vapour medium
// (water with air): saturation pressure, condensate volume and enthalpy and
// the vapour's non-ideality factor on a fixed temperature grid, the
// saturation-temperature guess and two limits on a matching logarithmic
// pressure grid; the vapour, condensate and gas enthalpies built on them;
// and four fixed water transport correlations.
#include <atomic>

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

// Water: dynamic viscosity [Pa s] and thermal conductivity [W/(m K)], from
// the temperature alone.
//
// Range: the liquid's two correlations are tables from 273.15 K to 583.15 K
// (0 to 310 deg C), the vapour's viscosity a table from 373.15 K to 643.15 K
// (100 to 370 deg C), and the vapour's conductivity a power law that is
// given the vapour's range too. Inside, against IAPWS (python3-iapws): the
// saturated liquid within 2 %, steam up to 0.1 MPa within 1 % (viscosity)
// and 5.5 % (conductivity). Outside they go on along the trend of their
// ends, and the errors grow: the saturated liquid at 645 K, near the
// critical point, +22 % / -18 % (viscosity / conductivity), steam at 1 kPa
// and 290 K -4 % / -8 %; so do they for steam near saturation at higher
// pressures (1 MPa, 463 K: +2 % / -7 %). The media that use them warn once
// when a state leaves the range (WaterTransportRangeCheck).
double WaterMuLiquid(double T);
double WaterMuVapour(double T);
double WaterLambdaLiquid(double T);
double WaterLambdaVapour(double T);
inline constexpr double kWaterLiquidTransportFrom = 273.15, kWaterLiquidTransportTo = 583.15;  // K
inline constexpr double kWaterVapourTransportFrom = 373.15, kWaterVapourTransportTo = 643.15;  // K

// Whether a media object has already warned of a liquid or a vapour state
// outside the correlations' range.
struct WaterTransportWarnings {
    std::atomic<bool> liquid{false}, vapour{false};
};
// Logs "Warning 3003: ..." the first time (per `warned`) that a correlation
// weighted by a non-zero share is used at a temperature outside its range.
void WaterTransportRangeCheck(IProjectData* host, WaterTransportWarnings& warned, double T, double liquid_share,
                              double vapour_share);

} // namespace substra
