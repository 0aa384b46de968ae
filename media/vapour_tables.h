#pragma once
// Saturation tables of the condensable substance of a gas-vapour medium
// (water with air): saturation pressure, condensate volume and enthalpy and
// the vapour's non-ideality factor on a fixed temperature grid, the
// saturation-temperature guess and two limits on a matching logarithmic
// pressure grid; the vapour's equation of state and the vapour, condensate
// and gas enthalpies built on them; and four fixed water transport
// correlations.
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
    // The vapour's equation of state (VapourEos): molar mass [kg/mol],
    // co-volume b [m3/kg], critical temperature [K], the ideal-gas cp
    // polynomial in T/Tc (7 coefficients, J/(kg K)), the ideal-gas
    // enthalpy at T0 [J/kg], and the attraction a at T1 with the exponent n
    // of its fall above T1, a(T) = a(T1) (T1/T)^n.
    kVapMolarMass = 14020, kVapCovolume = 14021, kVapTc = 14022, kVapIdealCp = 14023, kVapIdealH0 = 14030,
    kVapAttractionT1 = 14031, kVapAttractionExponent = 14032,
    kVapDoubles = 14033,
};

// The substance's tables, built on first use with the gas fraction Yg of
// that use (the 90 % void table depends on it). Concurrent first uses build
// them once; no caller sees a block before it is filled. Null (after a log
// line) when the block cannot be allocated or the substance lacks the
// ideal-gas heat capacity of its vapour (a CP1Array of 7 coefficients).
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
// The superheated vapour at (T, p). Its equation of state is a cubic of the
// form p = A T rho/(1 - b rho) - a rho^2/(1 + 2 b rho - b^2 rho^2) (A = R/M),
// whose co-volume b is the condensate's volume at T0 and whose attraction
// a(T) is the one that puts the saturated vapour (density K ps/(A T)) on it
// at each temperature of the tables; above T1 a falls as a power of T that
// joins on in value and slope. The enthalpy is the ideal gas's (the
// substance's CP1 polynomial, its constant set so that the saturated
// vapour has the Clapeyron enthalpy h_l + T ps' (v_v - v_l) on average over
// the lower third of the tables) plus the cubic's departure; cp and the
// derivatives of Z follow exactly from the same equation. T below T0 is
// taken as T0, p above ps(T) as ps(T) (the saturated vapour).
//
// Why this form: a second virial coefficient that makes Z linear in p
// between 0 and the saturated vapour of each temperature (the form the
// saturation tables alone suggest) puts the vapour's temperature
// dependence onto the saturation line, and its cp goes negative 50 K above
// saturation from 1 MPa on (-435 J/(kg K) at 5 MPa and 580 K; IAPWS-IF97:
// 3065). With the cubic, against IAPWS-IF97 (python3-iapws) for water
// with the test's coefficient sets, superheated steam from its saturation
// temperature to 1000 K (pressures up to 0.3 / 1 / 2 / 10 MPa):
//   density       within 0.2 / 0.4 / 0.6 / 1.3 %
//   enthalpy      within 0.1 / 0.2 / 0.4 / 0.8 %
//   speed of sound within 0.4 / 0.5 / 0.5 % (2 % up to 5 MPa) / 11 %
//   cp            within 3 % up to 0.3 MPa, and within 3.5 % everywhere
//                 from 100 K above saturation.
// Closer to saturation cp comes out low, by up to 9 % at 1 MPa, 15 % at
// 2 MPa, 26 % at 5 MPa and 29 % at 10 MPa: the saturated vapour's
// compressibility is the only vapour data the substance gives, and one
// attraction per temperature cannot follow the steepening of the
// isotherms near saturation. cp and the speed of sound are positive
// everywhere.
struct VapourState {
    double rho, Z, dZdT, dZdp;  // kg/m3; dZ/dT at constant p, dZ/dp at constant T
    double h, cp, cv;           // J/kg, J/(kg K)
};
VapourState VapourEos(const double* tbl, double T, double p);
// Real-gas factor of the vapour at (T, p) and its temperature derivative at
// constant p (VapourEos; Tc is not used).
void VapourZ(const double* tbl, double T, double p, double Tc, double* Z, double* dZdT);
// Condensate, vapour and gas enthalpy [J/kg] with their cp.
void LiquidEnthalpyVap(const double* tbl, double T, double p, double Tc, double* h, double* cp);
void VapourEnthalpyTP(const double* tbl, double T, double p, double Mv, double* h, double* cp);
// The vapour's enthalpy and cp at (T, p) by region: below 610.8 Pa the
// vapour is taken at 610.8 Pa (region 7; 8 when T is also below 273.15 K,
// from 273.15 K), above 1e7 Pa at 1e7 Pa (region 3); below the saturation
// temperature of that pressure (regions 1 and 2, and 8) the enthalpy goes
// on linearly from the saturated vapour with its cp. Regions 0, 3 and 7
// take VapourEos at T.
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
