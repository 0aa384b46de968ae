// The equilibrium table object: storage through the host's allocator, cell
// location, trilinear lookups, and the two iterations that find the volume
// of a pressure and the temperature of an energy balance.
#include "media/equilibrium_table.h"

#include <algorithm>
#include <cmath>

#include "media/host_services.h"

using substra::alloc_zeroed;
using substra::host_free;

// Turns a grid of equilibrium states into property values and inverts them for volume and
// temperature. The constructor allocates the arrays, but axis bounds and steps must be set before
// the first lookup, because CheqLocateCell divides by the steps. An interpolation converts v and T
// to stored coordinates, finds the cell and blends its eight corners. The two searches work on the
// virtual property functions, with vol_pT_cheq nested inside temp_vT_cheq. All of them report
// through OutOfRange, which is set here but not cleared.
const char* const kCheqProductNames[kCheqProductCount] = {"H2O", "CO2", "CO", "N2", "NO", "NO2", "SO2", ""};

CheqArray Cheq_tbl_base::*const Cheq_tbl_base::kArrays[11] = {
    &Cheq_tbl_base::TblP,  &Cheq_tbl_base::TblDpDT,     &Cheq_tbl_base::TblDpDv, &Cheq_tbl_base::TblU,
    &Cheq_tbl_base::TblCv, &Cheq_tbl_base::TblA,        &Cheq_tbl_base::TblDlnvDlnT,
    &Cheq_tbl_base::TblMu, &Cheq_tbl_base::TblLambda,   &Cheq_tbl_base::TblM,    &Cheq_tbl_base::TblGamma};

namespace {

// Grid sizes the table accepts: at least 2 points per axis (steps divide by
// N - 1) and a total the host can plausibly hold.
constexpr int kMaxAxisPoints = 100000;
constexpr long long kMaxGridPoints = 50'000'000;

// One [nY][nP][nT] array in three host blocks: the mixture-fraction row
// pointers, the volume row pointers and the values. Null when out of memory.
CheqArray alloc_array(IProjectData* host, int nY, int nP, int nT) {
    auto* rows = alloc_zeroed<double**>(host, nY, kTagCheqRows);
    auto* volumeRows = alloc_zeroed<double*>(host, static_cast<std::ptrdiff_t>(nY) * nP, kTagCheqVolumeRows);
    auto* values = alloc_zeroed<double>(host, static_cast<std::ptrdiff_t>(nY) * nP * nT, kTagCheqValues);
    if (!rows || !volumeRows || !values) {
        host_free(host, values);
        host_free(host, volumeRows);
        host_free(host, rows);
        return nullptr;
    }
    for (int i = 0; i < nY; ++i) {
        rows[i] = volumeRows + static_cast<std::ptrdiff_t>(i) * nP;
        // Temperature runs fastest: with nP = 3 and nT = 4, row [1][2] starts at value (1 * 3 + 2)
        // * 4 = 20.
        for (int j = 0; j < nP; ++j) rows[i][j] = values + (static_cast<std::ptrdiff_t>(i) * nP + j) * nT;
    }
    return rows;
}

void free_array(IProjectData* host, CheqArray& array) {
    if (!array) return;
    // The two inner blocks are reachable only through these first pointers, so both are read
    // before anything is freed.
    double** volumeRows = array[0];
    double* values = volumeRows ? volumeRows[0] : nullptr;
    host_free(host, values);
    host_free(host, volumeRows);
    host_free(host, array);
}

// Index of a stored coordinate's cell on an axis of n points: truncated
// toward zero, so a coordinate less than one step below the first point
// still lands in cell 0 without leaving the table.
int axis_cell(double steps, int n, bool& outside) {
    // Only the index is limited, not the callers' weights: -0.4 steps truncates to -0 and passes
    // as cell 0 with weight -0.4, a short linear extrapolation.
    const double t = std::trunc(steps);
    if (!(t >= 0.0)) {  // below the table (or not a number)
        outside = true;
        return 0;
    }
    // The last point counts as outside too, because a cell needs an upper neighbour. With n = 5,
    // 4.0 steps gives cell 3 and weight 1, still the last stored value.
    if (t >= n - 1) {
        outside = true;
        return n - 2;
    }
    return static_cast<int>(t);
}

double clamp_fraction(double y) { return y >= 0.0 ? std::min(y, 1.0) : 0.0; }  // NaN gives 0

} // namespace

Cheq_tbl_base::Cheq_tbl_base(IProjectData* host_, CMediaPropAbstract* media_, int nP, int nT, int nY)
    : N_P(nP), N_T(nT), N_Y(nY), host(host_), media(media_) {
    CheqAllocTables();
}

Cheq_tbl_base::~Cheq_tbl_base() {
    CheqFreeTables();
    CheqFreeProductY();
    CheqFreeProductNames();
}

// The axis limits come before the product, which therefore stays within 1e15 and fits a long long.
// A grid of 1000 x 1000 x 50 just passes.
bool Cheq_tbl_base::valid_grid(int nP, int nT, int nY) {
    if (nP < 2 || nT < 2 || nY < 2) return false;
    if (nP > kMaxAxisPoints || nT > kMaxAxisPoints || nY > kMaxAxisPoints) return false;
    return static_cast<long long>(nP) * nT * nY <= kMaxGridPoints;
}

int Cheq_tbl_base::CheqAllocTables() {
    if (!valid_grid(N_P, N_T, N_Y)) return 0;
    for (auto member : kArrays) {
        this->*member = alloc_array(host, N_Y, N_P, N_T);
        if (!(this->*member)) {
            CheqFreeTables();
            return 0;
        }
    }
    return 0;
}

void Cheq_tbl_base::CheqFreeTables() {
    for (auto member : kArrays) free_array(host, this->*member);
}

bool Cheq_tbl_base::tables_ready() const {
    if (!valid_grid(N_P, N_T, N_Y)) return false;
    return std::all_of(std::begin(kArrays), std::end(kArrays), [this](auto member) { return this->*member; });
}

int Cheq_tbl_base::CheqAllocProductY() {
    if (!ProductIndex) return 0;
    // NProducts must still be the count the old arrays were allocated with, as CheqFreeProductY
    // loops over it.
    CheqFreeProductY();
    if (NProducts <= 0) return 1;
    ProductY = alloc_zeroed<double***>(host, NProducts, kTagCheqProductRows);
    if (!ProductY) return 1;
    if (!valid_grid(N_P, N_T, N_Y)) return 1;
    // A failed allocation leaves a null pointer and the function still returns 1, so readers have
    // to test ProductY[n].
    for (int n = 0; n < NProducts; ++n)
        if (ProductIndex[n] >= 0) ProductY[n] = alloc_array(host, N_Y, N_P, N_T);
    return 1;
}

void Cheq_tbl_base::CheqFreeProductY() {
    if (!ProductY) return;
    for (int n = 0; n < NProducts; ++n) free_array(host, ProductY[n]);
    host_free(host, ProductY);
}

void Cheq_tbl_base::CheqFreeProductNames() {
    host_free(host, ProductNames);
    host_free(host, ProductIndex);
}

const char* Cheq_tbl_base::product_name(int k) const {
    if (!ProductNames || k < 0 || k >= NProducts) return "";
    return ProductNames + static_cast<std::ptrdiff_t>(k) * kCheqProductNameBytes;
}

double Cheq_tbl_base::volume_of(double stored) const { return LogV ? std::exp(stored) : stored; }
double Cheq_tbl_base::temperature_of(double stored) const { return LogT ? std::exp(stored) : stored; }

// Steps are in stored coordinates, means in physical ones. With LogT set, 300 K to 3000 K and N_T
// = 11, dT is ln(10) / 10 = 0.230 while Tmid is 1650 K.
void Cheq_tbl_base::set_steps_and_means() {
    dV = (Vmax - Vmin) / (N_P - 1);
    dT = (Tmax - Tmin) / (N_T - 1);
    dY = 1.0 / (N_Y - 1);
    Tmid = 0.5 * (temperature_low() + temperature_high());
    Vmid = 0.5 * (volume_low() + volume_high());
}

// ---------------------------------------------------------------- lookups

Cheq_tbl_base::CellIndex Cheq_tbl_base::CheqLocateCell(double xv, double xT, double Y) {
    bool outside = false;
    CellIndex c{};
    c.j = axis_cell((xv - Vmin) / dV, N_P, outside);
    c.k = axis_cell((xT - Tmin) / dT, N_T, outside);
    // Relaxed order is enough: the threads store the same 1, and no other data is published
    // through the flag.
    if (outside) OutOfRange.store(1, std::memory_order_relaxed);
    bool ignored = false;  // the mixture-fraction axis never raises the flag
    // Y = 1 sits on the last point, so with the shared flag a lookup of pure fuel would be
    // reported as out of range.
    c.i = axis_cell((Y - Ymin) / dY, N_Y, ignored);
    c.xv0 = Vmin + c.j * dV;
    c.xT0 = Tmin + c.k * dT;
    c.Y0 = Ymin + c.i * dY;
    return c;
}

// Returns the value as stored: with LogP set, TblP yields ln p and the caller has to undo the
// logarithm.
double Cheq_tbl_base::CheqInterp(CheqArray f, double v, double T, const double* y) {
    if (!f) return 0.0;
    const double Y = clamp_fraction(y[0]);
    const double xv = LogV ? std::log(v) : v;
    const double xT = LogT ? std::log(T) : T;
    const CellIndex c = CheqLocateCell(xv, xT, Y);
    const double wY = (Y - c.Y0) / dY;
    const double wT = (xT - c.xT0) / dT;
    const double wv = (xv - c.xv0) / dV;
    const auto g = [&](int jj) {
        const double* a0 = f[c.i][jj];
        const double* a1 = f[c.i + 1][jj];
        const double lower = (1.0 - wY) * a0[c.k] + wY * a1[c.k];
        const double upper = (1.0 - wY) * a0[c.k + 1] + wY * a1[c.k + 1];
        return lower + wT * (upper - lower);
    };
    const double g0 = g(c.j);
    return g0 + wv * (g(c.j + 1) - g0);
}

double Cheq_tbl_base::CheqInterpLinT(CheqArray f, double v, double T, const double* y) {
    if (!f) return 0.0;
    const double Y = clamp_fraction(y[0]);
    const double xv = LogV ? std::log(v) : v;
    const double xT = LogT ? std::log(T) : T;
    const CellIndex c = CheqLocateCell(xv, xT, Y);
    const double wY = (Y - c.Y0) / dY;
    // Linear in kelvin inside the cell (the nodes are ln T).
    const double Tk = std::exp(c.xT0);
    const double Tk1 = std::exp(c.xT0 + dT);
    // In a cell from 1000 K to 1100 K, 1050 K gets weight 0.5; the logarithmic weight of
    // CheqInterp would be ln(1.05) / ln(1.1) = 0.512.
    const double wT = (T - Tk) / (Tk1 - Tk);
    const double wv = (xv - c.xv0) / dV;
    const auto g = [&](int jj) {
        const double* a0 = f[c.i][jj];
        const double* a1 = f[c.i + 1][jj];
        const double lower = (1.0 - wY) * a0[c.k] + wY * a1[c.k];
        const double upper = (1.0 - wY) * a0[c.k + 1] + wY * a1[c.k + 1];
        return lower + wT * (upper - lower);
    };
    const double g0 = g(c.j);
    return g0 + wv * (g(c.j + 1) - g0);
}

// Newton's method inside a shrinking bracket. The first ten iterations bisect only when the Newton
// volume leaves the bracket; the other twenty just bisect, which ends any oscillation. Without
// convergence the last trial volume is returned.
double Cheq_tbl_base::vol_pT_cheq(double k, double p, double T, double v_start, const double* y) {
    const double boundLow = volume_low();
    const double boundHigh = volume_high();
    double vLow = boundLow, vHigh = boundHigh;
    double v = v_start > 0.0 ? v_start : 0.5 * (vLow + vHigh);
    double sign = 1.0;
    double vNew = v;
    for (int iter = 0; iter < 30; ++iter) {
        // Negative r means the pressure at v exceeds p, so v is too small and becomes the lower
        // bound. This relies on pressure falling as volume grows.
        const double r = p - p_vT(v, T, y) - 2.0 * k / (3.0 * v);
        bool newtonInside = false;
        if (iter < 10) {
            // The denominator is dr/dv: the term -2k/(3v) differentiates to +2k/(3v^2), and the
            // table pressure contributes -dp/dv.
            vNew = v - r / (2.0 * k / (3.0 * v * v) - dpdv_vT(v, T, y));
            newtonInside = vNew > vLow && vNew < vHigh;
        }
        if (r * sign < 0.0) {
            vLow = v;
        } else {
            vHigh = v;
            sign = r;
        }
        if (!newtonInside) vNew = 0.5 * (vLow + vHigh);
        if (std::fabs(vNew - v) / vNew < 1e-5) break;
        v = vNew;
    }
    // When no root lies in range, bisection creeps towards a bound, so a result this close to one
    // is flagged.
    if (std::fabs(vNew - boundLow) < 0.0005 || std::fabs(vNew - boundHigh) < 0.0005)
        OutOfRange.store(1, std::memory_order_relaxed);
    return vNew;
}

// Same guarded scheme as vol_pT_cheq, now over T. v enters as the first volume guess; T_low and
// T_high are the caller's bracket and may be narrower than the table.
double Cheq_tbl_base::temp_vT_cheq(double& v, double E, double p, double k, double G, double F, double T_start,
                                   double T_low, double T_high, const double* y) {
    double T = T_start;
    double sign = 1.0;
    double lastResidual = 0.0;
    double TNew = T;
    double vv = v;
    for (int iter = 0; iter < 30; ++iter) {
        if (iter >= 26)
            substra::log(host, "cycle in temp_vT_cheq : iter=%d\tp=%g\tt=%g\tf=%g\n", iter, p, T, lastResidual);
        // The volume is solved again for the current T, starting from the previous one, so f
        // depends on T alone.
        vv = vol_pT_cheq(k, p, T, vv, y);
        const double f = u_vT(vv, T, y) + p_vT(vv, T, y) * vv + 0.5 * G * vv * vv + F * vv - E;
        bool newtonInside = false;
        if (iter < 10) {
            const double dpdT = dpdT_vT(vv, T, y);
            const double dpdv = dpdv_vT(vv, T, y);
            const double cv = cv_vT(vv, T, y);
            const double turb = (2.0 / 3.0) * k;
            // The divisor is df/dT at constant p. There dv/dT = dpdT / (turb / v^2 - dpdv), and
            // du/dv = T * dpdT - p_table; adding the total pressure p leaves T * dpdT + turb / v,
            // plus F and G * v.
            TNew = T - f / (cv + dpdT * (F + turb / vv + T * dpdT + vv * G) / (turb / (vv * vv) - dpdv));
            newtonInside = TNew > T_low && TNew < T_high;
        }
        if (f * sign < 0.0) {
            T_low = T;
        } else {
            T_high = T;
            sign = f;
        }
        if (!newtonInside) TNew = 0.5 * (T_low + T_high);
        lastResidual = f;
        if (std::fabs(TNew - T) / TNew < 1e-5) break;
        T = TNew;
    }
    // vv belongs to the temperature before the last step, so the volume is solved once more for
    // the returned one.
    v = vol_pT_cheq(k, p, TNew, vv, y);
    if (std::fabs(TNew - temperature_low()) < 0.0005 || std::fabs(TNew - temperature_high()) < 0.0005)
        OutOfRange.store(1, std::memory_order_relaxed);
    return TNew;
}

double Cheq_tbl_base::pr_vT(double v, double T, const double* y) {
    return mu_vT(v, T, y) * cp_vT(v, T, y) / lambda_vT(v, T, y);
}

// ---------------------------------------------------------------- the stream quantities

CheqGroupFractions CheqCompleteReaction(const Cheq_tbl_base& t, double f) {
    f = clamp_fraction(f);
    double X[4];
    for (int k = 0; k < 4; ++k) X[k] = (1.0 - f) * t.OxidRedox[k] + f * t.FuelRedox[k];
    CheqGroupFractions g{};
    // Oxidizer-rich side (stoichiometric included: everything burns there).
    if (X[3] > 0.0 && X[1] <= X[3]) {
        // The share X[1] / X[3] of X[2] reacts: X = {0.1, 1, 0.9, 2} gives prod = 0.1 + 0.9 * 0.5
        // = 0.55 and oxid = 0.45.
        g.prod = X[0] + X[2] * X[1] / X[3];
        g.fuel = 0.0;
        g.oxid = 1.0 - g.prod;
    } else if (X[1] > 0.0 && X[1] > X[3]) {  // fuel-rich side
        g.prod = X[2] + X[0] * X[3] / X[1];
        g.fuel = 1.0 - g.prod;
        g.oxid = 0.0;
    } else {  // nothing that reacts
        g.prod = 0.0;
        g.fuel = 1.0;
        g.oxid = 1.0;
    }
    return g;
}

// ---------------------------------------------------------------- construction

std::unique_ptr<Cheq_tbl_base> CheqCreateTable(int combustionMode, IProjectData* host, CMediaPropAbstract* media,
                                               int nP, int nT, int nY) {
    std::unique_ptr<Cheq_tbl_base> table;
    if (combustionMode == 1) table = std::make_unique<Cheq_tbl>(host, media, nP, nT, nY);
    else if (combustionMode == 2) table = std::make_unique<Cheq_tbl_delay>(host, media, nP, nT, nY);
    else return nullptr;
    // The flags decide how bounds and values are stored, so they must be set before the table is
    // filled and stay unchanged afterwards.
    table->LogP = table->LogT = table->LogV = 1;
    table->Tign = 700.0;
    table->Slope = 0.2;
    table->Rate = 100000.0;
    return table;
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative and reject them
    // as control characters.
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

bool CheqSetTableFiles(Cheq_tbl_base& table, const std::string& folder, const std::string& key) {
    table.TblFile.clear();
    table.CTblFile.clear();
    if (!IsPlainFileName(key)) return false;
    // No separator is added, so folder has to end with one: "cache/" and "air" give cache/air.tbl.
    table.TblFile = folder + key + ".tbl";
    table.CTblFile = folder + key + "_c.tbl";
    return true;
}
