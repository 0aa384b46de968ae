#pragma once
// The condensable substance of the condensable-gas and gas-vapour media:
// its temperature-dependent coefficient sets, the 28 property tables built
// from them once per substance, and the states of the condensable part
// (vapour and condensate) solved from the interpolated properties.
//
// Coefficient sets of the substance record (7 coefficients each): PS1/PS2
// saturation pressure (ln p_s as a polynomial in Tr = T/Tc), HI1/HI2 liquid
// enthalpy function and K1/K2 vapour non-ideality factor (polynomials in
// s = (1 - Tr)^(1/7)), CP1 ideal-gas cp (polynomial in Tr). The first set
// of a pair holds for Tr < 0.7, the second from Tr 0.8 on, with a linear
// blend between.
#include <array>

#include "media/substra.h"

namespace substra {

// ---------------------------------------------------------------- coefficient sets
// Each returns false, logs one line and writes nothing when a set it needs
// does not hold 7 coefficients.
bool CondGasSaturationPressure(const SubstanceRecord& s, IProjectData* host, double T, double Tc, double* ps,
                               double* dps, double* d2ps);
bool CondGasLiquidVolume(double T, double Tc, double* vl, double* dvl, double* d2vl);
bool CondGasEnthalpyCoeffs(const SubstanceRecord& s, IProjectData* host, double T, double Tc, double* H,
                           double* dH);
bool CondGasKCoeffs(const SubstanceRecord& s, IProjectData* host, double T, double Tc, double* K, double* dK,
                    double* d2K);
bool CondGasCpCoeffs(const SubstanceRecord& s, IProjectData* host, double T, double Tc, double* cp, double* dcp);
bool CondGasR1(const SubstanceRecord& s, IProjectData* host, double T, double Tc, double* R1, double* dR1,
               double* d2R1);
bool CondGasZ(const SubstanceRecord& s, IProjectData* host, double T, double T0, double Tc, double* Z, double* dZ,
              double* d2Z);

// ---------------------------------------------------------------- property tables
// The table block: 16 header doubles, then 28 tables of 1001 points over
// T_i = T0 + i (Tc - T0)/1000.
inline constexpr int kCondGasHeader = 16;
inline constexpr int kCondGasPoints = 1001;
inline constexpr int kCondGasTables = 28;
inline constexpr int kCondGasDoubles = kCondGasHeader + kCondGasTables * kCondGasPoints;  // 224352 bytes
enum CondGasHeader {
    kHdrMolarMass = 0, kHdrT0 = 1, kHdrTc = 2, kHdrP0 = 3, kHdrPc = 4, kHdr998 = 5, kHdrTMin = 6, kHdrTMax = 7,
    kHdrValue4 = 8, kHdrPvLimit = 9, kHdrL = 10, kHdrCpTMax = 11, kHdrDCpTMax = 12, kHdrCpTMin = 13,
    kHdrExponent = 14, kHdrDeltaT = 15,
};

// Builds the substance's table block (allocated through the host, tag 1446,
// when the record has none) and publishes it in `CondGasTable`.
void CondGasProperties(IProjectData* host, SubstanceRecord& s);
// The substance's table block, built on first use. Concurrent first uses
// build it once; no caller sees a block before it is filled.
const double* CondGasTableOf(IProjectData* host, SubstanceRecord& s);

// The property vector at T: [0] M, [1] T, [j] = table j-1 for j = 2..28.
using CondGasVector = std::array<double, 29>;
enum CondGasIndex {
    kVecM = 0, kVecT, kVecPs, kVecDPs, kVecD2Ps, kVecH, kVecDH, kVecVl, kVecDVl, kVecK, kVecDK, kVecD2K, kVecX,
    kVecDX, kVecD2X, kVecY, kVecDY, kVecD2Y, kVecW, kVecDW, kVecD2W, kVecDPsX, kVecD2PsX, kVecDPsY, kVecD2PsY,
    kVecDPsW, kVecD2PsW, kVecR1, kVecZ,
};
CondGasVector CondGasInterpolate(double T, const double* table);

// ---------------------------------------------------------------- states of the condensable part
// Per kilogram of condensable substance.
struct CondGasState {
    double x = 0;     // reduced state variable (0: all vapour)
    double v = 0;     // specific volume
    double h = 0;     // enthalpy
    double dvdT = 0;
    double dvdp = 0;
    double cp = 0;
    double dhdp = 0;
    double Kg = 1;    // gas-phase share
};

int CondGasRegion(double ng, double nv, double p, double T, const double* table);
double CondGasSolveRoot(double a, double b, double p1, double q1);
double CondGasSolveX(double ng, double nv, double p, const CondGasVector& v);
void CondGasXDerivs(double ng, double nv, double x, const CondGasVector& v, double* xT, double* xp);
CondGasState CondGasStateProps(double T, double p, double x, double xT, double xp, const CondGasVector& v);
double CondGasKFactor(double x, const CondGasVector& v);
double CondGasMixSatPressure(const CondGasVector& v, double ng, double nv);
CondGasState CondGasRegionState(int region, const double* table, double ng, double nv, double p, double T);

} // namespace substra
