// Porous media of a cell: porosity, the flow-resistance tensor, the matrix
// coefficient and the matrix heat capacity, and the per-subdomain scale.
// Which media a cell holds, with what weights, and their local axes come
// from the host; the media's data from the project's porous records.
#include <algorithm>
#include <cmath>

#include "media/mixture_rules.h"
#include "media/property_helpers.h"
#include "media/solid_cells.h"

using namespace substra;

namespace {
constexpr const char* kSource = "m_porosity.c";
// Multiplier for the two cross directions of a unidirectional medium (`Anisotropy` 1): a
// special-axis resistance of 2 gives 2e9 across, which all but blocks flow off the axis.
constexpr double kUnidirectionalFactor = 1e9;
constexpr double kNoMatrixCoefficient = 1e6;
constexpr double kNoMatrixHeatCapacity = 0.1;
constexpr double kScaleFactor = 1e-5;

// Any `d` other than 1 or 2 selects the third table, so the range check on `d` has to come first,
// as it does in PorousDirectionResistance.
const DirectionTable& DirTable(const PorousRecord& r, int d) {
    return d == 1 ? r.DirTable1 : d == 2 ? r.DirTable2 : r.DirTable3;
}

// Resistance of one local direction d (1 to 3) at speed x (used when the
// flag is set and x is not 0; else the speed of the state).
double PorousDirectionResistance(IProjectData* host, CellData* cell, const double* s, int flag, double x, int d,
                                 const PorousRecord& r) {
    if (d < 1 || d > 3) {
        log(host, "Error: %s(%d) wrong direction\n", kSource, 119);
        return 0.0;
    }
    const int k = d - 1;
    const double rho = s[4];
    // `s[1]` to `s[3]` hold momentum per volume and `s[4]` the density, so this quotient is the
    // speed. It stays in use when `x` is 0, so a direction without flow is evaluated at the full
    // speed of the state.
    double w = std::sqrt(s[1] * s[1] + s[2] * s[2] + s[3] * s[3]) / rho;
    if (flag && x != 0) w = x;
    const int iMu = cell->pSubdomain ? cell->pSubdomain->iNNViscosity : -1;
    const double mu = iMu >= 0 ? s[iMu] : 0.0;
    double res = 0;
    switch (r.ResistanceLaw) {
    case 0: {  // table of the resistance over the (scaled) speed or mass flux
        const double floor = cell->pSubdomain ? cell->pSubdomain->SpeedFloor * 1e-40 : 0.0;
        w = std::max(w, floor);
        const DirectionTable& t = DirTable(r, d);
        // The results below divide by `w`, so a speed still 0 after the floor answers 0, as does a
        // table without data.
        if (t.count <= 0 || !t.values || !t.arguments || w == 0) return 0.0;
        double c = r.DirTableDiv[k];
        // Dividing by the smaller or larger `c` scales the result by mu / RefViscosity: a
        // viscosity twice the reference halves `c` and doubles the resistance. A RefViscosity of 0
        // switches the correction off.
        if (r.RefViscosity != 0) c *= r.RefViscosity / mu;
        // The table argument is the mass flux or the speed, times the direction's scale. With rho
        // 2, w 3, scale 1 and DirMassFlux set it is 6; without the flag it is 3.
        const double A = (r.DirMassFlux[k] ? rho * w : w) * r.DirScale[k];
        const double* P = t.arguments;
        const double* Q = t.values;
        const int n = t.count;
        // `A` is itself proportional to `w`, so the speed cancels and the resistance is constant
        // over this range. Taking one-point tables here also keeps the next branch from reading
        // `Q[n - 2]` before the table.
        if (A < P[0] || n < 2) {
            // Below the table (or a one-point table): proportional to the argument.
            res = A * (Q[0] / P[0]) / (c * w * rho);
        } else if (A > P[n - 1]) {
            // Extends the last segment as a straight line. With last points (4, 10) and (5, 14)
            // and A = 6 the value is 14 + 4 * 1 = 18; for c 1, w 3 and rho 2 the resistance is 18
            // / 6 = 3.
            res = (Q[n - 1] + (Q[n - 1] - Q[n - 2]) / (P[n - 1] - P[n - 2]) * (A - P[n - 1])) / (c * w * rho);
        } else {
            res = InterpolateTable(A, P, n, Q) / (w * rho * c);
        }
        break;
    }
    case 1: res = w * r.DirLinA[k] / rho + r.DirLinB[k] / rho; break;
    // Laminar flow through round channels of diameter `D`: the resistance grows with viscosity and
    // does not depend on speed.
    case 2: {
        const double D = r.DirDiameter[k];
        res = 32 * mu / (D * D * rho * r.Porosity);
        break;
    }
    // The direction's host object supplies the dimensionless factor in place of a fixed constant;
    // it receives diameter and porosity in that order. Without an object the direction has no
    // resistance.
    case 3: {
        const double D = r.DirDiameter[k];
        IHostObject* law = r.DirLawObject[k];
        if (!law) return 0.0;
        const double parameters[2] = {D, r.Porosity};
        res = law->Evaluate(cell, parameters, s) * mu / (D * D * rho);
        break;
    }
    default: return 0.0;
    }
    // Each law above yields a value already divided by density. A nonzero ResistanceDiv takes that
    // density out again and divides by the given number instead; 0 leaves the value as it is.
    return r.ResistanceDiv != 0 ? res * rho / r.ResistanceDiv : res;
}

// The resistance tensor of one porous medium (host id) in a cell part.
void PorousResistanceTensor(IProjectData* host, CellData* part, int id, const PorousRecord& r, int flag,
                            const double* s, double* tensor) {
    // Cleared first because an `Anisotropy` outside 0 to 3 returns without writing anything more.
    std::fill(tensor, tensor + 9, 0.0);
    const double speed = std::sqrt(s[1] * s[1] + s[2] * s[2] + s[3] * s[3]) / s[4];
    if (r.Anisotropy == 0) {
        const double r1 = PorousDirectionResistance(host, part, s, flag, speed, 1, r);
        // Equal diagonal entries look the same in any rotated frame, so the isotropic case needs
        // no axes from the host.
        tensor[0] = tensor[4] = tensor[8] = r1;
        return;
    }
    if (r.Anisotropy < 0 || r.Anisotropy > 3) return;
    // Starts as the identity, so the local axes coincide with the global ones if the host writes
    // nothing.
    double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    host->GetPorousAxes(part, id, flag, R);
    double Rt[9], u[3];
    const double velocity[3] = {s[1] / s[4], s[2] / s[4], s[3] / s[4]};
    // The transpose of a rotation is its inverse, so `Rt` undoes `R` and yields the velocity along
    // the local axes. The signs are then dropped, since the resistance laws take a speed.
    Transpose3x3(R, Rt);
    RotateVector(Rt, velocity, u);
    for (double& c : u) c = std::fabs(c);
    double diagonal[3];
    if (r.Anisotropy == 3) {
        for (int i = 0; i < 3; ++i) diagonal[i] = PorousDirectionResistance(host, part, s, flag, u[i], i + 1, r);
    } else {
        int axis = 0;
        if (!host->PorousSpecialAxisIsFirst(id)) {
            axis = host->GetAnisotropicPorousRotationAxis(id);
            // The axis indexes `u` and `diagonal`, both of three elements, so a value outside 0 to
            // 2 must not go further.
            if (axis < 0 || axis > 2) {
                log(host,
                    "Error: %s(%d) GetAnisotropicPorousRotationAxis return wrong value, reset result to case 0\n",
                    kSource, 240);
                axis = 0;
            }
        }
        // The two remaining axes, found cyclically: axis 2 gives 0 and 1. The special axis uses
        // the record's direction 1 data, and both others share direction 2.
        const int o1 = (axis + 1) % 3, o2 = (axis + 2) % 3;
        const double special = PorousDirectionResistance(host, part, s, flag, u[axis], 1, r);
        double cross;
        // With a special resistance of 0 the factor would give 0 across as well, so that case
        // falls through to the direction 2 data, like `Anisotropy` 2.
        if (r.Anisotropy == 1 && special != 0) {
            cross = kUnidirectionalFactor * special;
        } else {
            // Both cross axes share one resistance, taken at the speed in their common plane:
            // components 3 and 4 give 5.
            const double wPerp = std::sqrt(u[o1] * u[o1] + u[o2] * u[o2]);
            cross = PorousDirectionResistance(host, part, s, flag, wPerp, 2, r);
        }
        diagonal[axis] = special;
        diagonal[o1] = diagonal[o2] = cross;
    }
    // Turns the diagonal tensor of the local axes back into the global frame that the caller sums
    // in.
    RotateTensor(R, diagonal, tensor);
}

// The record of the cell's dominant porous medium, or null when it has none
// (or the host maps the id to no record).
const PorousRecord* DominantRecord(CMediaProp& m, CellData* cell) {
    return PorousRecordOf(m, DominantPorous(m.pProjectData, cell));
}

// True as soon as one part lists a medium. A part whose list cannot be obtained counts as having
// none, and the search goes on.
bool HasPorousMedia(IProjectData* host, CellData* cell) {
    for (CellData& part : CellParts(cell)) {
        PorousList list;
        if (PorousMediaOf(host, part, list) && list.count > 0) return true;
    }
    return false;
}

// A negative answer means there is no matrix temperature; callers must test for it before indexing
// `pState`.
int PorousTemperatureIndex(const CellData* cell) {
    return cell && cell->pSubdomain ? cell->pSubdomain->iPorousT : -1;
}
} // namespace

double CMediaProp::Porosity(CellData* cell, double* porosity) {
    double result = 1.0, sumEw = 0, sumW = 0;
    bool refused = false;
    for (CellData& part : CellParts(cell)) {
        PorousList list;
        if (!PorousMediaOf(pProjectData, part, list)) {
            refused = true;
            break;
        }
        for (int k = 0; k < list.count; ++k) {
            const PorousRecord* r = PorousRecordOf(*this, list.ids[k]);
            // An id without a record is left out of both sums, so the mean is taken over the
            // remaining weights alone.
            if (!r) continue;
            sumEw += r->Porosity * list.weights[k];
            sumW += list.weights[k];
        }
    }
    // Weights that sum to 0 leave the open-cell porosity 1.
    if (!refused && sumW != 0) result = sumEw / sumW;
    if (porosity) *porosity = result;
    return result;
}

// Averages the tensors of all media by weight and returns the number of cell parts, or 0 on
// failure. The sums are kept locally, so a failure midway leaves `tensor` at zero rather than
// partly filled.
int CMediaProp::PorousResistance(CellData* cell, int flag, double* state, double* tensor) {
    std::fill(tensor, tensor + 9, 0.0);
    if (!cell) return 0;
    if (!state) {
        log(pProjectData, "Error: PorousResistance called without state values\n");
        return 0;
    }
    const std::span<CellData> parts = CellParts(cell);
    double sum[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}, sumW = 0;
    for (CellData& part : parts) {
        PorousList list;
        if (!PorousMediaOf(pProjectData, part, list)) return 0;
        for (int k = 0; k < list.count; ++k) {
            const PorousRecord* r = PorousRecordOf(*this, list.ids[k]);
            if (!r) continue;
            double t[9];
            PorousResistanceTensor(pProjectData, &part, list.ids[k], *r, flag, state, t);
            for (int i = 0; i < 9; ++i) sum[i] += list.weights[k] * t[i];
            sumW += list.weights[k];
        }
    }
    // Weights that sum to 0 leave the zero tensor.
    if (sumW != 0)
        for (int i = 0; i < 9; ++i) tensor[i] = sum[i] / sumW;
    return static_cast<int>(parts.size());
}

// Uses only the dominant medium, evaluated at the cell's matrix temperature. A cell without a
// matrix, or without that temperature, gets the fixed fallback value.
double CMediaProp::PorousMatrixCoefficient(CellData* cell) {
    if (!cell) return kNoMatrixCoefficient;
    const PorousRecord* r = DominantRecord(*this, cell);
    if (!r || !r->HasMatrix) return kNoMatrixCoefficient;
    const int iT = PorousTemperatureIndex(cell);
    if (!cell->pState || iT < 0) {
        log(pProjectData, "Error: PorousMatrixCoefficient: no matrix temperature in cell nCV=%d\n", cell->nCV);
        return kNoMatrixCoefficient;
    }
    const double c = GroupAt(cell->pState[iT], r->Coef);
    return r->CoefScaled != 0 ? c * r->CoefFactor : c;
}

// Handles both porous cells, through their dominant medium, and plain solid cells, through the
// host's solid index. A `T` of 0 is a request to use the cell's own temperature, not a
// temperature.
double CMediaProp::SolidHeatCapacityOfCell(CellData* cell, double T) {
    if (!cell) return 0.0;
    if (HasPorousMedia(pProjectData, cell)) {
        const PorousRecord* r = DominantRecord(*this, cell);
        // Porous cells without matrix data answer a small nonzero capacity, while a missing cell
        // or an unknown solid answers 0.
        if (!r || !r->HasMatrix) return kNoMatrixHeatCapacity;
        if (T == 0) {
            const int iT = PorousTemperatureIndex(cell);
            if (!cell->pState || iT < 0) {
                log(pProjectData, "Error: SolidHeatCapacityOfCell: no matrix temperature in cell nCV=%d\n",
                    cell->nCV);
                return kNoMatrixHeatCapacity;
            }
            T = cell->pState[iT];
        }
        double c = r->CapacityFactor * GroupAt(T, r->Capacity);
        if (!r->CapacityIsBulk) {
            double porosity;
            CMediaPropAbstract& self = *this;
            self.Porosity(cell, &porosity);
            c *= porosity;
        }
        return c;
    }
    if (!pProjectData) return 0.0;
    const int index = pProjectData->GetSolidIndex(cell);
    if (index == -1) return 0.0;
    CMediaPropAbstract& self = *this;
    return self.GetSolidHeatCapacity(index, T == 0 ? SolidCellTemperature(*cell) : T);
}

// A nonzero `flag` rebuilds the table, while 0 keeps the existing one and only scans the cells
// again. The return value is 1 on every path, so it says nothing about whether a table exists.
int CMediaProp::BuildSubdomainScale(unsigned char flag) {
    if (!pProjectData) return 1;
    const auto* settings = static_cast<const HostSettings*>(pProjectData->GetSettingsRecord());
    if (settings && settings->NoSubdomainScale != 0) return 1;
    if (flag) {
        host_free(pProjectData, pSubdomainScale);
        // The count stays 0 until the new allocation succeeds, because the index check and the
        // final loop both rely on it.
        subdomainScaleCount_ = 0;
        const int n = pProjectData->GetSubdomainCount();
        bool limited = false;
        for (int i = 0; i < n; ++i) {
            const SubdomainData* sd = pProjectData->GetSubdomain(i);
            limited = limited || (sd && sd->LimitLiquidOn);
        }
        if (limited) {
            // Zeroed storage lets the maximum start from 0, and a subdomain that no cell updates
            // keeps 0.
            pSubdomainScale = alloc_zeroed<double>(pProjectData, n, kTagSubdomainScale);
            if (pSubdomainScale) subdomainScaleCount_ = n;
        }
    }
    if (!pSubdomainScale) return 1;
    // Passing null asks for the first block, and a null answer ends the walk.
    for (void* b = pProjectData->NextCellBlock(nullptr); b; b = pProjectData->NextCellBlock(b)) {
        const auto* block = static_cast<const CellBlock*>(b);
        for (int k = 0; k < block->count && block->cells; ++k) {
            const CellData& c = block->cells[k];
            if (!c.pState) return 1;
            const SubdomainData* sd = c.pSubdomain;
            if (!sd || !sd->LimitLiquidOn) continue;
            if (sd->iSubdomain < 0 || sd->iSubdomain >= subdomainScaleCount_ || sd->iSpecies < 0) {
                log(pProjectData, "Error: BuildSubdomainScale: cell nCV=%d names subdomain %d of %d\n", c.nCV,
                    sd->iSubdomain, subdomainScaleCount_);
                continue;
            }
            double& entry = pSubdomainScale[sd->iSubdomain];
            // Keeps the largest mass fraction of the subdomain's first species, as partial density
            // over total density.
            entry = std::max(entry, c.pState[sd->iSpecies] / c.pState[4]);
        }
    }
    // Turns each maximum into a small threshold: a largest fraction of 0.5 becomes 5e-6.
    for (int i = 0; i < subdomainScaleCount_; ++i) pSubdomainScale[i] *= kScaleFactor;
    return 1;
}
