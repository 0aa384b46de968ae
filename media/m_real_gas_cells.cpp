// Property cells of the Redlich-Kwong component: the component's v, h,
// viscosity and conductivity tabulated over (ln p, T) in at most 10 x 10
// cells of 101 x 101 points, each built on first use; the lookups inside a
// cell (bilinear, or planar where the saturation line cuts it), the
// extension below the tabulated pressures, and the near-critical isobars.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "media/host_services.h"
#include "media/m_real_gas.h"

namespace realgas {

namespace {
constexpr int kTagCell = 1449;
constexpr int kN = kCellPoints;


// trunc(x) clamped to [lo, hi]; NaN gives lo.
int clamp_index(double x, int lo, int hi) {
    // The negated test sends NaN to lo, and both bounds are tested before the cast because
    // converting NaN or an out-of-range double to int is undefined behaviour.
    if (!(x >= lo)) return lo;
    if (x >= hi) return hi;
    return static_cast<int>(x);
}

// Interpolates a saturation table in reduced temperature. A null table yields 0.0, so fill_uniform
// then sees vc equal to vmin and takes its fallback instead of dividing by zero.
double sat_table(const RealGasParams& P, const double* t, double T) {
    return t ? tab_interp_lin(P.n_sat, T / P.Tc, P.dTr_sat, P.Tr_min, t) : 0.0;
}

// ------------------------------------------------------------ cell indexes

void cell_index(const RealGasSubdomain& sub, double p, double T, int* row, int* col) {
    const RealGasParams& P = params(sub);
    const double lnp = std::log(p);
    if (sub.nGridMode != 2) {
        *row = clamp_index(std::trunc((lnp - P.ln_p_min) / P.blk_dlnp), 0, kCellBlocks - 1);
        *col = clamp_index(std::trunc((T - P.T_min) / P.blk_dT), 0, kCellBlocks - 1);
        return;
    }
    if (p <= P.Pc) {
        int r = 0;
        if (lnp >= P.ln_p_min) {
            const int n = P.n_sat;
            // sat_idx_of_lnp gives only a starting interval for an evenly spaced ln p. The walk
            // below moves upward only, so the stored index must not lie past the wanted interval.
            // A cell covers 100 saturation intervals: m = 99 gives row 0 and m = 100 gives row 1.
            const int k = clamp_index(std::floor((lnp - P.ln_p_min) / P.dlnp_sub), 0, n - 1);
            int m = std::clamp(P.sat_idx_of_lnp[k], 0, n - 2);
            const double* L = P.sat_ln_p;
            while (m < n - 2 && !(L[m] <= lnp && lnp <= L[m + 1])) ++m;
            r = (L[m] <= lnp && lnp <= L[m + 1]) ? m / 100 : P.nblk_p_sub - 1;
        }
        *row = std::clamp(r, 0, P.nblk_p_sub - 1);
    } else {
        *row = P.nblk_p_sub +
               clamp_index(std::trunc((lnp - std::log(P.Pc)) / P.blk_dlnp_sup), 0, P.nblk_p_sup - 1);
    }
    if (T <= P.Tc) *col = clamp_index(std::trunc((T - P.T_min) / P.blk_dT_sub), 0, P.nblk_T_sub - 1);
    else *col = P.nblk_T_sub + clamp_index(std::trunc((T - P.Tc) / P.blk_dT_sup), 0, P.nblk_T_sup - 1);
}

// ------------------------------------------------------------ filling a cell

// One point of an isobar at or above Pc: the near-critical interpolation
// inside the band, the equation of state outside it.
void fill_supercritical(const RealGasSubdomain& sub, RealGasCell& c, int i, int j, double p, double T, bool band,
                        const ncti_data& rec) {
    const RealGasParams& P = params(sub);
    const double top = std::min(kBandTop * P.Tc, P.T_max);
    // The comparisons are strict, so points exactly at T_fit and at the band top come from the
    // equation of state. rec is read only here, which lets callers pass an empty record when band
    // is false.
    if (band && T > P.T_fit && T < top) {
        c.v[i][j] = v_calc_ncti(sub, T, rec);
        c.h[i][j] = h_calc_ncti(sub, T, rec);
    } else {
        // The volume must be stored before the enthalpy, which is computed from it.
        c.v[i][j] = vol_first_rg(sub, p, T);
        c.h[i][j] = enth_rg(sub, p, T, c.v[i][j]);
    }
    c.flag[i][j] = 0;
    c.visc[i][j] = visc_rg(sub, p, T);
    c.cond[i][j] = cond_rg(sub, p, T);
}

// True when the near-critical curves are switched on and the cell's temperature range overlaps the
// band. T_first and T_last must already be set. The test spares cells away from the band from
// calling ncti_build for each row.
bool band_active(const RealGasSubdomain& sub, const RealGasCell& c) {
    const RealGasParams& P = params(sub);
    return P.nEosOn == 1 && interp(sub).nType == 5 && std::min(kBandTop * P.Tc, P.T_max) >= c.T_first &&
           c.T_last >= P.T_fit;
}

// Fills a cell of the evenly spaced grid. Below Pc, points above the saturation temperature are
// real vapour; the rest get a smooth continuation of the vapour with flag 1, so no liquid jump
// enters these tables. The four reference values vmin, vc, ha and hb fix the scaling of that
// continuation.
void fill_uniform(const RealGasSubdomain& sub, RealGasCell& c) {
    const RealGasParams& P = params(sub);
    const double vmin = sat_table(P, P.sat_v_v, P.T_min);
    const double vc = sat_table(P, P.sat_v_v, P.Tc);
    const double ha = enth_rg(sub, P.Pc, P.T_min, vmin);
    const double hb = enth_rg(sub, P.Pc, P.Tc, vc);
    const bool band = band_active(sub, c);
    for (int i = 0; i < kN; ++i) {
        const double p = c.p[i];
        const double Ts = temp_sat_rg(sub, p);
        const double vs = sat_table(P, P.sat_v_v, Ts);
        const double hs = enth_rg(sub, p, Ts, vs);
        ncti_data rec{};
        // The curves depend on pressure but not on the column, so one record serves the whole row.
        if (p >= P.Pc && band) ncti_build(sub, p, P.T_fit, std::min(kBandTop * P.Tc, P.T_max), rec);
        for (int j = 0; j < kN; ++j) {
            const double T = c.T_first + j * c.dT;
            if (p >= P.Pc) {
                fill_supercritical(sub, c, i, j, p, T, band, rec);
                continue;
            }
            if (T > Ts) {
                c.v[i][j] = vol_last_rg(sub, p, T);
                c.h[i][j] = enth_rg(sub, p, T, c.v[i][j]);
                c.flag[i][j] = 0;
                c.visc[i][j] = visc_rg(sub, p, T);
                c.cond[i][j] = cond_rg(sub, p, T);
                continue;
            }
            // Continued vapour: the critical isobar's values shifted by the
            // distance to the saturation temperature, scaled to meet the
            // saturated vapour at T = Ts.
            const double Tp = T + P.Tc - Ts;
            const double vp = vol_first_rg(sub, P.Pc, Tp);
            const double hp = enth_rg(sub, P.Pc, Tp, vp);
            // Maps the range vmin..vc onto vmin..vs: with vmin = 2, vc = 6, vs = 4 and vp = 5 the
            // result is 2 + 3 * 2 / 4 = 3.5. When the reference range is empty the saturated value
            // is used, which avoids a division by zero; enthalpy is treated the same way.
            c.v[i][j] = vc != vmin ? vmin + (vp - vmin) * (vs - vmin) / (vc - vmin) : vs;
            c.h[i][j] = hb != ha ? ha + (hp - ha) * (hs - ha) / (hb - ha) : hs;
            c.flag[i][j] = 1;
            // Both transport properties are taken just above Ts, so they stay constant along the
            // continued part of the row.
            c.visc[i][j] = visc_rg(sub, p, Ts + 0.0001);
            c.cond[i][j] = cond_rg(sub, p, Ts + 0.0001);
        }
    }
}

// Fills a cell whose rows lie on the saturation points. Row k and subcritical column g share one
// index, so g < k is liquid, g == k saturated and g > k vapour. For example, row 5 of the first
// cell has liquid at j = 0..4, saturation at j = 5 and vapour beyond.
void fill_saturation_aligned(const RealGasSubdomain& sub, RealGasCell& c) {
    const RealGasParams& P = params(sub);
    const bool below_tc = c.column < P.nblk_T_sub;
    for (int i = 0; i < kN; ++i) {
        const int k = 100 * c.row + i;  // saturation index of the row
        const double p = c.p[i];
        // Starts from the model-wide enthalpy and slope at the band. Since g grows with j, the
        // liquid points come first and may replace the pair before the row's vapour points use it;
        // a row without liquid points in this cell keeps the model's pair.
        SatFit fit{P.h_fit, P.h_fit_slope};
        double q[3] = {0, 0, 0};
        bool haveFit = false, fitted = false;
        for (int j = 0; j < kN; ++j) {
            const double T = c.T_first + j * c.dT;
            const int g = below_tc ? 100 * c.column + j : k + 1 + j;  // columns above Tc: always vapour
            // The shared saturation point stores the vapour values. The liquid values at the same
            // point are taken from the sat_*_l tables during interpolation, so code reading v or h
            // directly at this point sees vapour.
            if (g == k) {
                c.v[i][j] = P.sat_v_v[k];
                c.h[i][j] = P.sat_h_v[k];
                c.visc[i][j] = P.sat_visc_v[k];
                c.cond[i][j] = P.sat_cond_v[k];
                c.flag[i][j] = 0;
                continue;
            }
            c.visc[i][j] = visc_rg(sub, p, T);
            c.cond[i][j] = cond_rg(sub, p, T);
            if (g > k) {
                c.v[i][j] = vol_last_rg(sub, p, T);
                c.h[i][j] = enth_rg(sub, p, T, c.v[i][j], &fit);
                c.flag[i][j] = 0;
                continue;
            }
            c.v[i][j] = vol_first_rg(sub, p, T);
            c.flag[i][j] = 1;
            // The fit depends on the row's pressure alone, so it is made once, at the first liquid
            // point.
            if (!fitted) {
                // The row's liquid enthalpy up to the band: a parabola fitted
                // through the grid temperatures from T_min.
                fitted = true;
                double Tf[1000], hf[1000];
                int N = 0;
                for (int V = 0; V <= k && N < 1000; ++V) {
                    const double TV = P.T_min + V * P.dT_sub;
                    // The tolerance keeps a grid temperature equal to T_fit in the fit even if
                    // rounding puts it slightly above.
                    if (!(TV <= P.T_fit + 1e-10)) break;
                    Tf[N] = TV;
                    // At V == k the temperature is the saturation temperature of this row, so the
                    // tabulated liquid enthalpy is used instead of a volume root.
                    hf[N] = V == k ? P.sat_h_l[k] : enth_rg(sub, p, TV, vol_first_rg(sub, p, TV));
                    ++N;
                }
                haveFit = lsq_quad(Tf, N, hf, q);
                // Only a row whose samples number exactly i_fit redefines the band's starting
                // enthalpy and slope. The parabola is extended one grid step and the slope is the
                // secant of that step: for h = T * T with last sample 300 and step 1, hn = 90601,
                // hl = 90000 and the slope is 601.
                if (haveFit && N == P.i_fit) {
                    const double Tn = P.T_min + N * P.dT_sub;
                    const double hn = (q[0] * Tn + q[1]) * Tn + q[2];
                    const double hl = (q[0] * Tf[N - 1] + q[1]) * Tf[N - 1] + q[2];
                    fit = {hn, (hn - hl) / (Tn - Tf[N - 1])};
                }
            }
            // Up to T_fit the fitted parabola supplies the enthalpy, even at the temperatures it
            // was fitted through. Above T_fit, or when the fit failed, enth_rg is called with the
            // row's current pair.
            if (T > P.T_fit || !haveFit) c.h[i][j] = enth_rg(sub, p, T, c.v[i][j], &fit);
            else c.h[i][j] = (q[0] * T + q[1]) * T + q[2];
        }
    }
    if (c.row == 0 && c.column == 0) {
        // Near T_min the low-pressure liquid rows follow straight lines
        // through their saturated-liquid enthalpy.
        const double S = (P.sat_h_l[10] - c.h[10][0]) / (10 * P.dT_sub);
        for (int k = 1; k <= 9; ++k)
            for (int j = 0; j < k; ++j) c.h[k][j] = P.sat_h_l[k] - S * (k - j) * P.dT_sub;
    }
}

// Every row here has p at or above Pc, as build_cell_table_rg ensures, so ncti_build always
// produces a usable curve when the band is active.
void fill_supercritical_rows(const RealGasSubdomain& sub, RealGasCell& c) {
    const RealGasParams& P = params(sub);
    const bool band = band_active(sub, c);
    for (int i = 0; i < kN; ++i) {
        const double p = c.p[i];
        ncti_data rec{};
        if (band) ncti_build(sub, p, P.T_fit, std::min(kBandTop * P.Tc, P.T_max), rec);
        for (int j = 0; j < kN; ++j) fill_supercritical(sub, c, i, j, p, c.T_first + j * c.dT, band, rec);
    }
}

}  // namespace

// Sets the cell's geometry first and then fills it, because the fill functions read p, T_first,
// T_last and dT. The cell must arrive zeroed: diagonal, for instance, is assigned in one branch
// only.
void build_cell_table_rg(const RealGasSubdomain& sub, int row, int column, RealGasCell& c) {
    const RealGasParams& P = params(sub);
    c.nP = c.nT = kN;
    c.row = row, c.column = column;
    if (sub.nGridMode != 2) {
        c.lnp_first = row * P.blk_dlnp + P.ln_p_min;
        c.lnp_last = (row + 1) * P.blk_dlnp + P.ln_p_min;
        c.T_first = column * P.blk_dT + P.T_min;
        c.T_last = (column + 1) * P.blk_dT + P.T_min;
        // A block has 100 steps but 101 points, so neighbouring cells repeat their common edge and
        // a lookup never needs two cells.
        c.dlnp = (c.lnp_last - c.lnp_first) / 100;
        c.dT = (c.T_last - c.T_first) / 100;
        for (int i = 0; i < kN; ++i) c.p[i] = std::exp(c.lnp_first + i * c.dlnp);
    } else {
        if (column < P.nblk_T_sub) {
            c.T_first = P.T_min + column * P.blk_dT_sub;
            c.dT = P.dT_sub;
        } else {
            c.T_first = P.Tc + (column - P.nblk_T_sub) * P.blk_dT_sup;
            c.dT = P.dT_sup;
        }
        c.T_last = c.T_first + 100 * c.dT;
        if (row < P.nblk_p_sub) {
            // Subcritical rows and columns use the same saturation index, so the saturation line
            // runs through the squares with equal indexes of cells whose row equals their column.
            c.diagonal = row == column;
            c.lnp_first = P.sat_ln_p[100 * row];
            c.lnp_last = P.sat_ln_p[100 * row + 100];
            c.dlnp = P.dlnp_sub;
            // Row pressures follow the saturation points and need not be evenly spaced in ln p.
            // Lookups therefore take the local step from p[], not from dlnp.
            for (int i = 0; i < kN; ++i) c.p[i] = std::exp(P.sat_ln_p[100 * row + i]);
        } else {
            c.lnp_first = std::log(P.Pc) + (row - P.nblk_p_sub) * P.blk_dlnp_sup;
            c.dlnp = P.dlnp_sup;
            c.lnp_last = c.lnp_first + 100 * c.dlnp;
            // exp(log(Pc)) can round to just below Pc. Without the max, ncti_build would take its
            // subcritical exit, and the band points would be evaluated from a record without a
            // curve.
            for (int i = 0; i < kN; ++i) c.p[i] = std::max(std::exp(c.lnp_first + i * c.dlnp), P.Pc);
        }
    }
    for (int j = 0; j < kN; ++j) c.lnT[j] = std::log(c.T_first + j * c.dT);
    if (sub.nGridMode != 2) fill_uniform(sub, c);
    else if (row < P.nblk_p_sub) fill_saturation_aligned(sub, c);
    else fill_supercritical_rows(sub, c);
}

// Returns the cell for (p, T), building it on first use with double-checked locking. Returns null
// when memory runs out; the slot then stays empty, so a later query tries again, and lookup falls
// back to direct evaluation.
RealGasCell* cell_table_rg(const RealGasSubdomain& sub, double p, double T) {
    RealGasModel& model = *sub.pModel;
    int row = 0, col = 0;
    cell_index(sub, p, T, &row, &col);
    RealGasCell*& slot = model.pCells[row][col];
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the filled tables, without taking the lock.
    if (RealGasCell* built = std::atomic_ref<RealGasCell*>(slot).load(std::memory_order_acquire)) return built;
    // The mutex is held through the whole build and is not recursive. Nothing reached from
    // build_cell_table_rg may lock it again, which rules out calling the cell lookups from there.
    std::lock_guard<std::mutex> guard(library_critical_section());
    // Another thread may have built the cell while this one waited; without this second check the
    // cell would be built twice and the first one's pointer lost.
    if (RealGasCell* built = std::atomic_ref<RealGasCell*>(slot).load(std::memory_order_acquire)) return built;
    auto* cell = substra::alloc_zeroed<RealGasCell>(model.pProjectData, 1, kTagCell);
    if (!cell) {
        substra::log(model.pProjectData, "ERROR: %s(%d): failed to allocate memory\n", ".\\m_real_gas.c", 6930);
        return nullptr;
    }
    // The cell is filled completely before its pointer is published, since readers do not lock.
    build_cell_table_rg(sub, row, col, *cell);
    std::atomic_ref<RealGasCell*>(slot).store(cell, std::memory_order_release);
    return cell;
}

// ---------------------------------------------------------------- interpolants

double bilin_val(double x0, double y0, double dx, double dy, double z00, double z01, double z10, double z11, double x,
                 double y) {
    // The first digit of z counts along x (pressure) and the second along y (temperature). With
    // z00 = 1, z01 = 3, z10 = 5, z11 = 7 and the point in the middle, a = 2, b = 6 and the result
    // is 4. Fractions are not limited to 0..1, so points outside extrapolate.
    const double t = (y - y0) / dy, s = (x - x0) / dx;
    const double a = z00 + (z01 - z00) * t, b = z10 + (z11 - z10) * t;
    return a + (b - a) * s;
}

double bilin_dlnp(double x0, double y0, double dx, double dy, double z00, double z01, double z10, double z11, double x,
                  double y) {
    (void)x0, (void)x;
    // The slope along x varies with y but not with x, which is why x0 and x are ignored. It is per
    // unit of dx: passing a pressure step instead of a ln p step gives the derivative by p.
    const double t = (y - y0) / dy;
    return ((z10 + (z11 - z10) * t) - (z00 + (z01 - z00) * t)) / dx;
}

double bilin_dT(double x0, double y0, double dx, double dy, double z00, double z01, double z10, double z11, double x,
                double y) {
    (void)y0, (void)y;
    const double s = (x - x0) / dx;
    return ((z01 - z00) * (1 - s) + (z11 - z10) * s) / dy;
}

namespace {
// Coefficients (a, b, c) of z = a + b x + c y through three points.
bool plane3(const double p[3], const double q[3], const double r[3], double out[3]) {
    const double ux = q[0] - p[0], uy = q[1] - p[1], uz = q[2] - p[2];
    const double vx = r[0] - p[0], vy = r[1] - p[1], vz = r[2] - p[2];
    // Twice the signed area of the triangle in the (x, y) plane. It is zero when the points lie on
    // one line and no unique plane exists; the callers then return the first corner's value or a
    // zero slope.
    const double det = ux * vy - uy * vx;
    if (det == 0) return false;
    out[1] = (uz * vy - uy * vz) / det;
    out[2] = (ux * vz - uz * vx) / det;
    out[0] = p[2] - out[1] * p[0] - out[2] * p[1];
    return true;
}
}  // namespace

double plane3_val(const double a[3], const double b[3], const double c[3], double x, double y) {
    double k[3];
    if (!plane3(a, b, c, k)) return a[2];
    return k[0] + k[1] * x + k[2] * y;
}
double plane3_dlnp(const double a[3], const double b[3], const double c[3]) {
    double k[3];
    return plane3(a, b, c, k) ? k[1] : 0.0;
}
double plane3_dT(const double a[3], const double b[3], const double c[3]) {
    double k[3];
    return plane3(a, b, c, k) ? k[2] : 0.0;
}

// ---------------------------------------------------------------- lookups in a cell

namespace {

// Position of a query inside a cell: the lower corner (r, c) of its square, that corner's
// coordinates and the steps, plus how the saturation line affects the square. interpolate uses
// kind, side and isat to choose corner values from a single phase.
struct Loc {
    int kind;  // 0 plain, 1 split corner, 2 diagonal
    int r, c;
    int side;  // kind 2: 1 on the liquid side of the diagonal
    int isat;  // saturation interval
    double x0, T0, dx, dT;
};

Loc cell_locate_rg(const RealGasCell& cell, double lnp, double T, const RealGasSubdomain& sub) {
    const RealGasParams& P = params(sub);
    Loc L{};
    // The limit of nT - 2 keeps c + 1 inside the table: a query on the last column gives 100 and
    // becomes 99, interpolated at its far end.
    L.c = clamp_index(std::trunc((T - cell.T_first) / cell.dT), 0, cell.nT - 2);
    L.T0 = cell.T_first + L.c * cell.dT;
    L.dT = cell.dT;
    if (sub.nGridMode != 2 || cell.row >= P.nblk_p_sub) {
        L.r = clamp_index(std::trunc((lnp - cell.lnp_first) / cell.dlnp), 0, cell.nP - 2);
        L.x0 = cell.lnp_first + L.r * cell.dlnp;
        L.dx = cell.dlnp;
        return L;
    }
    const int n = P.n_sat;
    const double* S = P.sat_ln_p;
    const int k = clamp_index(std::floor((lnp - P.ln_p_min) / P.dlnp_sub), 0, n - 1);
    int i = std::clamp(P.sat_idx_of_lnp[k], 0, n - 2);
    while (i < n - 2 && !(S[i] <= lnp && lnp <= S[i + 1])) ++i;
    // A ln p that no interval contains, such as one rounded to just below the first point, ends up
    // in interval 0.
    if (!(S[i] <= lnp && lnp <= S[i + 1])) i = 0;
    L.isat = i;
    // Turns the global saturation index into a row of this cell: interval 237 in cell row 2 is
    // local row 37.
    L.r = std::clamp(i - (cell.nP - 1) * cell.row, 0, cell.nP - 2);
    L.x0 = std::log(cell.p[L.r]);
    L.dx = std::log(cell.p[L.r + 1]) - L.x0;
    if (cell.diagonal && L.r == L.c) {
        L.kind = 2;
        // The saturation line is taken as straight in (T, ln p) across the square. With end values
        // 1.0 and 1.2 and T halfway, the limit is 1.1, so ln p = 1.15 is liquid; a point exactly
        // on the line counts as vapour.
        L.side = lnp > S[i] + (S[i + 1] - S[i]) * (T - L.T0) / L.dT ? 1 : 0;
    } else if (cell.flag[L.r][L.c + 1] != cell.flag[L.r + 1][L.c]) {
        L.kind = 1;
    }
    return L;
}

enum class What { Value, DlnP, DT };

// Interpolation of a table X with its saturated-liquid values S at (x, T);
// x is ln p, or p itself when `rowsInP` (the pressure derivative).
double interpolate(const RealGasCell& cell, const double (*X)[kN], const double* S, const Loc& L, double x, double T,
                   What what, bool rowsInP) {
    double x0 = L.x0, dx = L.dx;
    // Working in p makes the slope a derivative by pressure; x must then be given as p too.
    if (rowsInP) x0 = cell.p[L.r], dx = cell.p[L.r + 1] - cell.p[L.r];
    const int r = L.r, c = L.c;
    double z00 = X[r][c], z01 = X[r][c + 1], z10 = X[r + 1][c], z11 = X[r + 1][c + 1];
    // The diagonal splits the square into two triangles, each interpolated by a plane through
    // values of its own phase. The liquid triangle takes both saturation corners from S, the
    // vapour triangle uses the stored values. A bilinear blend would mix the phases across the
    // jump.
    if (L.kind == 2 && S) {
        double a[3], b[3], d[3];
        if (L.side) {
            a[0] = x0, a[1] = L.T0, a[2] = S[L.isat];
            b[0] = x0 + dx, b[1] = L.T0, b[2] = z10;
            d[0] = x0 + dx, d[1] = L.T0 + L.dT, d[2] = S[L.isat + 1];
        } else {
            a[0] = x0, a[1] = L.T0, a[2] = z00;
            b[0] = x0, b[1] = L.T0 + L.dT, b[2] = z01;
            d[0] = x0 + dx, d[1] = L.T0 + L.dT, d[2] = z11;
        }
        switch (what) {
            case What::Value: return plane3_val(a, b, d, x, T);
            case What::DlnP: return plane3_dlnp(a, b, d);
            case What::DT: return plane3_dT(a, b, d);
        }
    }
    // Replaces the stored vapour value at the saturation corner by the liquid one, so all four
    // corners are liquid.
    if (L.kind == 1 && S) z01 = S[L.isat];
    switch (what) {
        case What::Value: return bilin_val(x0, L.T0, dx, L.dT, z00, z01, z10, z11, x, T);
        case What::DlnP: return bilin_dlnp(x0, L.T0, dx, L.dT, z00, z01, z10, z11, x, T);
        case What::DT: return bilin_dT(x0, L.T0, dx, L.dT, z00, z01, z10, z11, x, T);
    }
    return 0;
}

enum class Prop { V, H, Visc, Cond };

// Direct evaluation at one point, as the cell builder would, for a query
// whose cell could not be allocated.
double direct(const RealGasSubdomain& sub, Prop prop, double p, double T) {
    const RealGasParams& P = params(sub);
    double v;
    // Chooses the volume root by phase: vol_first_rg at or above Pc and for mode 2 liquid,
    // vol_last_rg otherwise. Outside mode 2 states below Pc use the vapour root even under the
    // saturation temperature.
    if (p >= P.Pc) v = vol_first_rg(sub, p, T);
    else if (sub.nGridMode == 2 && T < temp_sat_rg(sub, p)) v = vol_first_rg(sub, p, T);
    else v = vol_last_rg(sub, p, T);
    switch (prop) {
        case Prop::V: return v;
        case Prop::H: return enth_rg(sub, p, T, v);
        case Prop::Visc: return visc_rg(sub, p, T);
        case Prop::Cond: return cond_rg(sub, p, T);
    }
    return 0;
}

// Whether (p, T) lies above the tables' pressures or temperatures: the cells
// would answer with their edge values, so the state is taken from the
// equation of state itself.
bool beyond_tables(const RealGasParams& P, double p, double T) {
    // The small relative margin keeps a query at the upper edge on the tables when rounding lifts
    // it slightly.
    return std::log(p) > P.ln_p_max * (1 + 1e-12) || T > P.T_max * (1 + 1e-12);
}

// Common path of the property functions: find or build the cell, locate the square, interpolate. A
// null cell means either a state beyond the tables or a failed allocation, and both are answered
// by direct evaluation.
double lookup(const RealGasSubdomain& sub, Prop prop, double p, double T, What what, bool rowsInP = false) {
    const RealGasParams& P = params(sub);
    const RealGasCell* cell = beyond_tables(P, p, T) ? nullptr : cell_table_rg(sub, p, T);
    if (!cell) {
        // No cell storage: values from the equation of state, derivatives
        // by central differences.
        if (what == What::Value) return direct(sub, prop, p, T);
        if (what == What::DT) return (direct(sub, prop, p, T + 1e-3) - direct(sub, prop, p, T - 1e-3)) / 2e-3;
        // The step scales with p. The result is a derivative by p, not by ln p, which matches the
        // rowsInP form that cell_dvdp_rg requests; a caller wanting d/dlnp would have to multiply
        // by p.
        const double dp = 1e-6 * p;
        return (direct(sub, prop, p + dp, T) - direct(sub, prop, p - dp, T)) / (2 * dp);
    }
    const double lnp = std::log(p);
    const Loc L = cell_locate_rg(*cell, lnp, T, sub);
    // The saturated-liquid tables are passed only in mode 2, the only mode in which cell_locate_rg
    // reports split squares.
    const bool sat = sub.nGridMode == 2;
    switch (prop) {
        case Prop::V: return interpolate(*cell, cell->v, sat ? P.sat_v_l : nullptr, L, rowsInP ? p : lnp, T, what, rowsInP);
        case Prop::H: return interpolate(*cell, cell->h, sat ? P.sat_h_l : nullptr, L, lnp, T, what, false);
        case Prop::Visc: return interpolate(*cell, cell->visc, sat ? P.sat_visc_l : nullptr, L, lnp, T, what, false);
        case Prop::Cond: return interpolate(*cell, cell->cond, sat ? P.sat_cond_l : nullptr, L, lnp, T, what, false);
    }
    return 0;
}

// The query pressure of the tables; below ln_p_min the caller extends from
// p0 = exp(ln_p_min) down to the ideal gas (Z - 1 falling in proportion to p,
// as the second virial term does), above ln_p_max the lookup turns to the
// equation of state.
double table_pressure(const RealGasParams& P, double p, bool* below) {
    // A zero, negative or NaN pressure fails the comparison as well and is reported as below the
    // tables.
    const double lnp = std::log(p);
    *below = !(lnp >= P.ln_p_min);
    if (*below) return std::exp(P.ln_p_min);
    return p;
}

double gas_constant(const RealGasParams& P) { return kR / P.M; }

}  // namespace

double cell_v_rg(const RealGasSubdomain& sub, double p, double T) {
    const RealGasParams& P = params(sub);
    bool below;
    const double pt = table_pressure(P, p, &below);
    const double v0 = lookup(sub, Prop::V, pt, T, What::Value);
    if (!below) return v0;
    const double Z0 = pt * v0 / (gas_constant(P) * T);
    // Z - 1 shrinks in proportion to p. With pt = 1000, p = 500 and Z0 = 0.98 the bracket is 1/500
    // - 0.02/1000 = 0.00198, which means Z = 0.99. At p = pt the formula returns v0, so the
    // extension joins the table without a step.
    return gas_constant(P) * T * (1 / p + (Z0 - 1) / pt);
}

double cell_dvdT_rg(const RealGasSubdomain& sub, double p, double T) {
    const RealGasParams& P = params(sub);
    bool below;
    const double pt = table_pressure(P, p, &below);
    const double d0 = lookup(sub, Prop::V, pt, T, What::DT);
    if (!below) return d0;
    // The extended volume equals R T / p + v0 - R T / pt, and this is its temperature derivative;
    // change it together with cell_v_rg.
    return gas_constant(P) / p + d0 - gas_constant(P) / pt;
}

double cell_dvdp_rg(const RealGasSubdomain& sub, double p, double T) {
    const RealGasParams& P = params(sub);
    bool below;
    const double pt = table_pressure(P, p, &below);
    if (!below) return lookup(sub, Prop::V, pt, T, What::DlnP, true);
    // Only the ideal-gas term of the extended volume depends on p, so this is its exact pressure
    // derivative and no lookup is needed.
    return -gas_constant(P) * T / (p * p);
}

double cell_h_rg(const RealGasSubdomain& sub, double p, double T) {
    const RealGasParams& P = params(sub);
    bool below;
    const double pt = table_pressure(P, p, &below);
    const double h0 = lookup(sub, Prop::H, pt, T, What::Value);
    if (!below) return h0;
    const double v0 = lookup(sub, Prop::V, pt, T, What::Value);
    const double dvdT = lookup(sub, Prop::V, pt, T, What::DT);
    // Integrates dh/dp = v - T dv/dT from pt to p. In the extended volume the ideal-gas part
    // cancels from that expression, leaving a value independent of p, so one product gives the
    // whole integral.
    return h0 + (T * dvdT - v0) * (pt - p);
}

// Below the tables the slope at the lowest tabulated pressure is returned unchanged.
double cell_dhdT_rg(const RealGasSubdomain& sub, double p, double T) {
    bool below;
    const double pt = table_pressure(params(sub), p, &below);
    return lookup(sub, Prop::H, pt, T, What::DT);
}

// No low-pressure extension is applied: below the tables the value at the lowest tabulated
// pressure is held, and cell_cond_rg does the same.
double cell_visc_rg(const RealGasSubdomain& sub, double p, double T) {
    bool below;
    const double pt = table_pressure(params(sub), p, &below);
    return lookup(sub, Prop::Visc, pt, T, What::Value);
}

double cell_cond_rg(const RealGasSubdomain& sub, double p, double T) {
    bool below;
    const double pt = table_pressure(params(sub), p, &below);
    return lookup(sub, Prop::Cond, pt, T, What::Value);
}

// ---------------------------------------------------------------- near-critical isobars

void ncti_build(const RealGasSubdomain& sub, double p, double T1, double T2, ncti_data& out, const SatFit* fit) {
    const RealGasParams& P = params(sub);
    const RealGasInterp& I = interp(sub);
    out = ncti_data{};
    if (p < P.Pc) {
        // Below Pc only kind is set and no curve is built, so such a record must not be passed to
        // v_calc_ncti or h_calc_ncti.
        out.kind = p > I.p_sat_fit ? 2 : 3;
        return;
    }
    out.kind = 1;
    // End conditions at T1 and T2 along the isobar: volume, its slope -(dp/dT)/(dp/dv), enthalpy u
    // + p v, and cp = cv - T (dp/dT)^2 / (dp/dv). A zero dp/dv drops the quotient to avoid
    // dividing by it.
    double v[2], dv[2], h[2], cp[2];
    const double Ts[2] = {T1, T2};
    for (int k = 0; k < 2; ++k) {
        const double T = Ts[k];
        v[k] = vol_first_rg(sub, p, T);
        const double dpdT = dpdt_rg(sub, v[k], T), dpdv = dpdv_rg(sub, v[k], T);
        dv[k] = dpdv != 0 ? -dpdT / dpdv : 0.0;
        h[k] = inten_rg(sub, T, v[k]) + p * v[k];
        cp[k] = dpdv != 0 ? cv_rg(sub, T, v[k]) - T * dpdT * dpdT / dpdv : cv_rg(sub, T, v[k]);
    }
    if (sub.nGridMode == 2) {
        const SatFit f = fit ? *fit : SatFit{P.h_fit, P.h_fit_slope};
        // In mode 2 the lower end joins the fitted liquid enthalpy rather than the equation of
        // state's; a caller's fit takes precedence over the model's.
        h[0] = f.h_fit, cp[0] = f.h_fit_slope;
    }
    const double pr = p / P.Pc;
    out.v_e1 = 0.25;
    // The upper-branch exponents grow with reduced pressure up to 1.36 and are constant from
    // there. At pr = 1 they are 0.3932 for volume and 0.5041 for enthalpy.
    out.v_e2 = pr < 1.36 ? 0.7489 * pr - 0.3557 : 0.6666666667;
    out.h_e1 = 0.6666666667;
    out.h_e2 = pr < 1.36 ? 0.6896 * pr - 0.1855 : 0.5;
    const double H = T2 - T1, D = v[1] - v[0];
    {
        // Two power laws meet at T0 with value k1. Matching volume and slope at both ends is
        // linear in w = k2^(4/3) and u = k3^(1/(1 - e2)): r w + q u = H and s w + G u = D. J is
        // the determinant, and N / J and K / J are w and u.
        const double e2 = out.v_e2;
        const double r = std::pow(0.25 / dv[0], 4.0 / 3.0);
        const double q = std::pow(e2 / dv[1], 1 / (1 - e2));
        const double s = std::pow(r, 0.25), G = std::pow(q, e2);
        const double J = G * r - s * q, K = D * r - H * s, N = G * H - D * q;
        // Positive w and u put T0 strictly between T1 and T2. A negative end slope makes pow
        // return NaN, which fails these tests too, and the cubic below takes over.
        if (J > 1e-40 && N > 0 && K > 0) {
            const double w = N / J;
            out.type_interp_1 = 1;
            out.v_k2 = std::pow(w, 0.75);
            out.v_k3 = std::pow(K / J, 1 - e2);
            const double T0 = T1 + w * r;
            out.v_k4 = T0;
            out.v_k1 = v[0] + out.v_k2 * std::pow(T0 - T1, 0.25);
            // Enthalpy reuses the T0 found for volume. Its upper branch matches value and slope at
            // T2, while the lower one matches only the value at T1, so cp[0] plays no part here.
            out.h_k3 = (cp[1] / out.h_e2) * std::pow(T2 - T0, 1 - out.h_e2);
            out.h_k1 = h[1] - (cp[1] / out.h_e2) * (T2 - T0);
            out.h_k2 = (out.h_k1 - h[0]) * std::pow(T0 - T1, -0.6666666667);
            return;
        }
    }
    auto hermite = [&](double y1, double d1, double y2, double d2, double* k1, double* k2, double* k3, double* k4) {
        // Cubic in t = T - T1 with the given values and slopes at both ends. For y from 0 to 1,
        // zero slopes and H = 1 it is 3 t^2 - 2 t^3.
        const double a0 = y1, a1 = d1, a2 = (3 * (y2 - y1) / H - 2 * d1 - d2) / H, a3 = (d1 + d2 - 2 * (y2 - y1) / H) / (H * H);
        // In powers of T (t = T - T1).
        *k1 = a3;
        *k2 = a2 - 3 * a3 * T1;
        *k3 = a1 - 2 * a2 * T1 + 3 * a3 * T1 * T1;
        *k4 = a0 - a1 * T1 + a2 * T1 * T1 - a3 * T1 * T1 * T1;
    };
    // Equivalent to |H| > 1e-10; a narrower band would make the divisions by H blow up, so it gets
    // a straight line, or a constant when H is zero.
    if (H * H * H * H > 1e-40) {
        out.type_interp_1 = 2;
        hermite(v[0], dv[0], v[1], dv[1], &out.v_k1, &out.v_k2, &out.v_k3, &out.v_k4);
        hermite(h[0], cp[0], h[1], cp[1], &out.h_k1, &out.h_k2, &out.h_k3, &out.h_k4);
        return;
    }
    out.type_interp_1 = 3;
    const double sv = H != 0 ? D / H : 0.0, sh = H != 0 ? (h[1] - h[0]) / H : 0.0;
    out.v_k3 = sv, out.v_k4 = v[0] - sv * T1;
    out.h_k3 = sh, out.h_k4 = h[0] - sh * T1;
}

double v_calc_ncti(const RealGasSubdomain& sub, double T, const ncti_data& r) {
    switch (r.type_interp_1) {
        case 1:
            // The branch at T0 keeps the base of pow non-negative; a negative base with a
            // fractional exponent would give NaN.
            if (T <= r.v_k4) return r.v_k1 - r.v_k2 * std::pow(r.v_k4 - T, r.v_e1);
            return r.v_k1 + r.v_k3 * std::pow(T - r.v_k4, r.v_e2);
        case 2: return ((r.v_k1 * T + r.v_k2) * T + r.v_k3) * T + r.v_k4;
        case 3: return r.v_k3 * T + r.v_k4;
        default: substra::log(sub.pProjectData, "! value of type_interp_1 in v_calc_ncti ?"); return 0;
    }
}

double h_calc_ncti(const RealGasSubdomain& sub, double T, const ncti_data& r) {
    switch (r.type_interp_1) {
        case 1:
            // T0 is read from v_k4 for enthalpy as well; h_k4 has a meaning only in the cubic and
            // linear forms.
            if (T <= r.v_k4) return r.h_k1 - r.h_k2 * std::pow(r.v_k4 - T, r.h_e1);
            return r.h_k1 + r.h_k3 * std::pow(T - r.v_k4, r.h_e2);
        case 2: return ((r.h_k1 * T + r.h_k2) * T + r.h_k3) * T + r.h_k4;
        case 3: return r.h_k3 * T + r.h_k4;
        default: substra::log(sub.pProjectData, "! value of type_interp_1 in h_calc_ncti ?"); return 0;
    }
}

}  // namespace realgas
