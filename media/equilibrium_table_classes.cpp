// The two table classes: mixture properties at (v, T, composition) from the
// lookups of the equilibrium table, and the progress step of the
// ignition-delay model.
#include <algorithm>
#include <cmath>

#include "media/equilibrium_table.h"
#include "media/host_services.h"

namespace {

// The comparison is written so that a NaN fails it and comes out as 0.0 instead of spreading into
// the blend weights.
double clamp01(double x) { return x >= 0.0 ? std::min(x, 1.0) : 0.0; }

// Weights of the ignition-delay blend: burnt matter at the mixture fraction,
// unburnt oxidizer-stream matter at Y = 0, unburnt fuel-stream matter at Y = 1.
struct Blend {
    // The three weights come from one clamped pair, so they add up to 1 up to rounding, and a
    // blended quantity stays within the range of its three parts.
    double burnt, oxid, fuel;
};
// Reads y[0] as the mixture fraction and y[1] as the progress variable. For y = {0.25, 0.6} the
// burnt weight is 0.6 and the unburnt 0.4 is split into 0.75 * 0.4 = 0.3 oxidizer and 0.25 * 0.4 =
// 0.1 fuel.
Blend blend_of(const double* y) {
    const double f = clamp01(y[0]);
    const double c = clamp01(y[1]);
    return {c, (1.0 - f) * (1.0 - c), f * (1.0 - c)};
}
// Composition arguments in the same layout as y, with progress 0. They let a lookup fetch the
// properties of one unburnt stream whatever the cell's own mixture is.
constexpr double kPureOxid[2] = {0.0, 0.0};
constexpr double kPureFuel[2] = {1.0, 0.0};

} // namespace

// ---------------------------------------------------------------- Cheq_tbl

double Cheq_tbl::u_vT(double v, double T, const double* y) { return CheqInterpLinT(TblU, v, T, y); }
// With LogP set the array holds logarithms of pressure, so the interpolation runs on the logarithm
// and the exponential is taken once, on the result.
double Cheq_tbl::p_vT(double v, double T, const double* y) {
    const double p = CheqInterp(TblP, v, T, y);
    return LogP ? std::exp(p) : p;
}
double Cheq_tbl::dpdT_vT(double v, double T, const double* y) { return CheqInterp(TblDpDT, v, T, y); }
double Cheq_tbl::dpdv_vT(double v, double T, const double* y) { return CheqInterp(TblDpDv, v, T, y); }
// There is no cp array: cp is rebuilt as gamma times cv, both interpolated at the same point.
double Cheq_tbl::cp_vT(double v, double T, const double* y) {
    return CheqInterp(TblGamma, v, T, y) * CheqInterp(TblCv, v, T, y);
}
double Cheq_tbl::cv_vT(double v, double T, const double* y) { return CheqInterp(TblCv, v, T, y); }
double Cheq_tbl::lambda_vT(double v, double T, const double* y) { return CheqInterp(TblLambda, v, T, y); }
double Cheq_tbl::invM_vT(double v, double T, const double* y) { return 1.0 / CheqInterp(TblM, v, T, y); }
double Cheq_tbl::gamma_vT(double v, double T, const double* y) { return CheqInterp(TblGamma, v, T, y); }
double Cheq_tbl::mu_vT(double v, double T, const double* y) { return CheqInterp(TblMu, v, T, y); }
// LogP governs the sound speed array as well as the pressure array, so both must be converted back
// in the same way.
double Cheq_tbl::a_vT(double v, double T, const double* y) {
    const double a = CheqInterp(TblA, v, T, y);
    return LogP ? std::exp(a) : a;
}
double Cheq_tbl::dlnvdlnT_vT(double v, double T, const double* y) { return CheqInterp(TblDlnvDlnT, v, T, y); }
// The arrays are indexed by volume, so the pressure is first turned into a volume for this T and
// y, and the lookup follows.
double Cheq_tbl::gamma_pT(double p, double T, const double* y) {
    const double v = vol_pT_cheq(0.0, p, T, 0.0, y);
    return CheqInterp(TblGamma, v, T, y);
}
// This and the two fractions below come from the complete-reaction balance at the mixture fraction
// alone; v and T have no influence.
double Cheq_tbl::prod_frac(double, double, const double* y) { return CheqCompleteReaction(*this, y[0]).prod; }
double Cheq_tbl::fuel_frac(double, double, const double* y) { return CheqCompleteReaction(*this, y[0]).fuel; }
double Cheq_tbl::oxid_frac(double, double, const double* y) { return CheqCompleteReaction(*this, y[0]).oxid; }
// An index out of range and a product without an array both give 0.0, so a caller can loop over
// products without testing first.
double Cheq_tbl::product_y(double v, double T, const double* y, int k) {
    if (!ProductY || k < 0 || k >= NProducts || !ProductY[k]) return 0.0;
    return CheqInterp(ProductY[k], v, T, y);
}
int Cheq_tbl::kin_chem_rhs(CellData*, double, double, double, double*) {
    // A mixture in equilibrium everywhere has no progress variable: a call is
    // the host's mistake, reported without leaving the library by exception.
    substra::log(host, "Wrong call to kin_chem_rhs()\n");
    // 0 is the failure value here, as in the delay model's version, which returns 1 when the cell
    // needs no further handling.
    return 0;
}

// ---------------------------------------------------------------- Cheq_tbl_delay

double Cheq_tbl_delay::u_vT(double v, double T, const double* y) {
    // Internal energy is per unit mass, so the mass weights apply to it directly. Each stream is
    // looked up at the same v and T.
    const Blend w = blend_of(y);
    return w.burnt * CheqInterpLinT(TblU, v, T, y) + w.oxid * CheqInterpLinT(TblU, v, T, kPureOxid) +
           w.fuel * CheqInterpLinT(TblU, v, T, kPureFuel);
}
double Cheq_tbl_delay::p_vT(double v, double T, const double* y) {
    const Blend w = blend_of(y);
    // Pressures are blended, not their logarithms, so the exponentials must come before the
    // weighted sum. Equal weights on 1 and 100 give 50.5; averaging the logarithms would give 10.
    double pb = CheqInterp(TblP, v, T, y), po = CheqInterp(TblP, v, T, kPureOxid), pf = CheqInterp(TblP, v, T, kPureFuel);
    if (LogP) {
        pb = std::exp(pb);
        po = std::exp(po);
        pf = std::exp(pf);
    }
    return w.burnt * pb + w.oxid * po + w.fuel * pf;
}
double Cheq_tbl_delay::dpdT_vT(double v, double T, const double* y) {
    // The weights do not depend on T or v, so blending the derivatives gives the derivative of the
    // blended pressure. The same holds for dpdv_vT.
    const Blend w = blend_of(y);
    return w.burnt * CheqInterp(TblDpDT, v, T, y) + w.oxid * CheqInterp(TblDpDT, v, T, kPureOxid) +
           w.fuel * CheqInterp(TblDpDT, v, T, kPureFuel);
}
double Cheq_tbl_delay::dpdv_vT(double v, double T, const double* y) {
    const Blend w = blend_of(y);
    return w.burnt * CheqInterp(TblDpDv, v, T, y) + w.oxid * CheqInterp(TblDpDv, v, T, kPureOxid) +
           w.fuel * CheqInterp(TblDpDv, v, T, kPureFuel);
}
double Cheq_tbl_delay::cp_vT(double v, double T, const double* y) {
    // Uses cp - cv = R of an ideal gas, with R from the blended inverse molar mass, so cp, cv and
    // invM of this class agree with one another.
    return cv_vT(v, T, y) + kCheqRu * invM_vT(v, T, y);
}
double Cheq_tbl_delay::cv_vT(double v, double T, const double* y) {
    const Blend w = blend_of(y);
    return w.burnt * CheqInterp(TblCv, v, T, y) + w.oxid * CheqInterp(TblCv, v, T, kPureOxid) +
           w.fuel * CheqInterp(TblCv, v, T, kPureFuel);
}
double Cheq_tbl_delay::lambda_vT(double v, double T, const double* y) {
    const Blend w = blend_of(y);
    // Conductivity is averaged by moles: a mass weight divided by its molar mass is proportional
    // to an amount of substance. With half the mass at M = 2 and half at M = 32, the light part
    // gets 0.25 / 0.265625, about 94 % of the weight.
    const double mb = CheqInterp(TblM, v, T, y), mo = CheqInterp(TblM, v, T, kPureOxid),
                 mf = CheqInterp(TblM, v, T, kPureFuel);
    const double sum = w.burnt * CheqInterp(TblLambda, v, T, y) / mb +
                       w.oxid * CheqInterp(TblLambda, v, T, kPureOxid) / mo +
                       w.fuel * CheqInterp(TblLambda, v, T, kPureFuel) / mf;
    return sum / (w.burnt / mb + w.oxid / mo + w.fuel / mf);
}
double Cheq_tbl_delay::invM_vT(double v, double T, const double* y) {
    const Blend w = blend_of(y);
    // Inverse molar masses add by mass fraction while molar masses do not, hence the division
    // inside each term.
    return w.burnt / CheqInterp(TblM, v, T, y) + w.oxid / CheqInterp(TblM, v, T, kPureOxid) +
           w.fuel / CheqInterp(TblM, v, T, kPureFuel);
}
double Cheq_tbl_delay::gamma_vT(double v, double T, const double* y) { return cp_vT(v, T, y) / cv_vT(v, T, y); }
double Cheq_tbl_delay::mu_vT(double v, double T, const double* y) {
    // The same mole weighting as in lambda_vT, applied to viscosity; the final division normalises
    // the weights.
    const Blend w = blend_of(y);
    const double mb = CheqInterp(TblM, v, T, y), mo = CheqInterp(TblM, v, T, kPureOxid),
                 mf = CheqInterp(TblM, v, T, kPureFuel);
    const double sum = w.burnt * CheqInterp(TblMu, v, T, y) / mb + w.oxid * CheqInterp(TblMu, v, T, kPureOxid) / mo +
                       w.fuel * CheqInterp(TblMu, v, T, kPureFuel) / mf;
    return sum / (w.burnt / mb + w.oxid / mo + w.fuel / mf);
}
double Cheq_tbl_delay::a_vT(double v, double T, const double* y) {
    // From a^2 = -v^2 (dp/dv) at constant entropy, which is gamma times the isothermal slope. The
    // slope must be negative for a real root; for an ideal gas it is -R T / v^2 and the result
    // becomes sqrt(gamma R T).
    return std::sqrt(-(cp_vT(v, T, y) / cv_vT(v, T, y)) * dpdv_vT(v, T, y) * v * v);
}
double Cheq_tbl_delay::dlnvdlnT_vT(double v, double T, const double* y) {
    // The isobaric slope of v against T, obtained from the two pressure derivatives. With the
    // ideal-gas values R/v and -R T/v^2 it gives exactly 1.
    return -T * dpdT_vT(v, T, y) / (v * dpdv_vT(v, T, y));
}
double Cheq_tbl_delay::gamma_pT(double p, double T, const double* y) {
    const double v = vol_pT_cheq(0.0, p, T, 0.0, y);
    return cp_vT(v, T, y) / cv_vT(v, T, y);
}
double Cheq_tbl_delay::prod_frac(double, double, const double* y) {
    return clamp01(y[1]) * CheqCompleteReaction(*this, y[0]).prod;
}
double Cheq_tbl_delay::fuel_frac(double, double, const double* y) {
    const double f = clamp01(y[0]), c = clamp01(y[1]);
    // Fuel of the unburnt share plus what complete reaction leaves over in the burnt share. At c =
    // 0 this is f itself, at c = 1 the complete-reaction value; oxid_frac mirrors it with 1 - f.
    return f * (1.0 - c) + c * CheqCompleteReaction(*this, y[0]).fuel;
}
double Cheq_tbl_delay::oxid_frac(double, double, const double* y) {
    const double f = clamp01(y[0]), c = clamp01(y[1]);
    return (1.0 - f) * (1.0 - c) + c * CheqCompleteReaction(*this, y[0]).oxid;
}
double Cheq_tbl_delay::product_y(double v, double T, const double* y, int k) {
    if (!ProductY || k < 0 || k >= NProducts || !ProductY[k]) return 0.0;
    // Mass fractions blend linearly with the mass weights, so the unburnt streams contribute
    // whatever their own table points hold for this product.
    const Blend w = blend_of(y);
    return w.burnt * CheqInterp(ProductY[k], v, T, y) + w.oxid * CheqInterp(ProductY[k], v, T, kPureOxid) +
           w.fuel * CheqInterp(ProductY[k], v, T, kPureFuel);
}

// Advances y[1] by one time step dt and returns 1, or logs and returns 0 with y untouched. A cell
// that is fully burnt, or that holds a single stream, has nothing to react and also returns 1
// without a change.
int Cheq_tbl_delay::kin_chem_rhs(CellData* cell, double dt, double rho, double T, double* y) {
    double c = y[1];
    if (c >= 1.0) return 1;
    if (c <= 0.0) c = 0.0;
    const double f = y[0];
    if (f <= 0.0 || f >= 1.0) return 1;
    // Zero is refused together with negative densities, because the next step divides by rho. A
    // missing cell is reported as number 0.
    if (rho <= 0.0) {
        substra::log(host, "Function kin_chem_rhs(): ERROR: Rho < 0: nCV=%d\n", cell ? cell->nCV : 0);
        return 0;
    }
    const double v = 1.0 / rho;
    // Progress 0 at either end of the mixture fraction, or progress 1 at the local one, gives one
    // blend weight of 1 and two of 0, so invM_vT returns the pure fuel, oxidizer and burnt values.
    const double fuelOnly[2] = {1.0, 0.0}, oxidOnly[2] = {0.0, 0.0}, burnt[2] = {f, 1.0};
    const double wf = invM_vT(v, T, fuelOnly);
    const double wo = invM_vT(v, T, oxidOnly);
    const double wb = invM_vT(v, T, burnt);
    // A smooth switch around Tign: at T = Tign the tanh is 0 and the rate is half of Rate; with a
    // positive Slope it tends to 0 well below and to Rate well above.
    const double rate = 0.5 * Rate * (1.0 + std::tanh((T - Tign) * Slope));
    const double E = dt * rho * f * (1.0 - f) * rate * wo * wf / wb;
    // Implicit step c' - c = E (1 - c')^2: the smaller root, in the form
    // that keeps its digits as E goes to 0.
    const double B = 1.0 + 2.0 * E;
    // Expands to 1 + 4 E (1 - c), so with c in [0, 1) and E not negative it is at least 1, and the
    // test below can fire only for a negative E.
    const double D = B * B - 4.0 * E * (E + c);
    if (D < 0.0) {
        substra::log(host, "Function kin_chem_rhs(): Discriminant < 0: nCV=%d\n", cell ? cell->nCV : 0);
        return 0;
    }
    // E = 0 gives 2 c / 2 = c, where dividing by 2 E would give 0/0. For E = 1 and c = 0, B = 3
    // and D = 5 give c' = 0.382, which equals (1 - 0.382)^2 as the step requires.
    y[1] = 2.0 * (E + c) / (B + std::sqrt(D));
    return 1;
}
