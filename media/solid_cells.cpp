// Cell parts, porous lists, direction sets and 3 x 3 geometry of the solid
// and porous operations.
#include "media/solid_cells.h"

#include <cmath>

#include "media/host_services.h"

namespace substra {

namespace {
// Largest deviation from 0 or 1, about 1.2e-7, at which an axis component or a dot product of unit
// vectors still counts as exactly 0 or 1.
constexpr double kAxisTolerance = 1.0 / 8388608.0;  // 2^-23
constexpr double kNoStateTemperature = 300.0;
} // namespace

std::span<CellData> CellParts(CellData* cell) {
    if (!cell) return {};
    // Bit 0 of CellFlags marks a composite cell. Its CellId is then the number of entries in
    // CellParts, not an id; a plain cell yields a span over itself alone.
    if (!(cell->CellFlags & 1)) return {cell, 1};
    if (!cell->CellParts || cell->CellId <= 0) return {};
    return {cell->CellParts, static_cast<std::size_t>(cell->CellId)};
}

bool PorousMediaOf(IProjectData* host, const CellData& part, PorousList& list) {
    // Cleared first, so that a refused call cannot leave the pointers and count of an earlier part
    // in the list.
    list = PorousList{};
    if (!host || !host->GetPorousMedia(part.CellId, &list.ids, &list.weights, &list.count)) return false;
    // A negative count or missing arrays become an empty list, still answered with true. Callers
    // may therefore index ids and weights up to count without null checks.
    if (list.count < 0 || (list.count > 0 && (!list.ids || !list.weights))) list.count = 0;
    return true;
}

int DominantPorous(IProjectData* host, CellData* cell) {
    for (CellData& part : CellParts(cell)) {
        PorousList list;
        // The first part with a non-empty list decides alone; weights are not compared across
        // parts.
        if (!PorousMediaOf(host, part, list) || list.count == 0) continue;
        // Weights 0.2, 0.5, 0.5 give index 1, because only a strictly larger weight replaces the
        // best so far.
        int best = 0;
        for (int k = 1; k < list.count; ++k)
            if (list.weights[k] > list.weights[best]) best = k;
        return list.ids[best];
    }
    return -1;
}

PorousRecord* PorousRecordOf(CMediaProp& media, int id) {
    if (!media.pProjectData) return nullptr;
    return media.GetPorous(media.pProjectData->GetPorousIndex(id));
}

double SolidCellTemperature(const CellData& cell) { return cell.pState ? cell.pState[0] : kNoStateTemperature; }

void CompactDirections(DirectionSet& set, bool offAxisFlag) {
    // Starts from zeroed arrays, so the slots past the new count hold 0 and nothing of the dropped
    // entries.
    DirectionSet out;
    out.count = 0;
    out.flag = set.flag;
    for (int i = 0; i < set.count && i < 3; ++i) {
        // Values {5, 0, 2} become {5, 2} with count 2, and the axis in row 2 moves to row 1 with
        // its value.
        if (set.values[i] == 0) continue;
        out.values[out.count] = set.values[i];
        for (int k = 0; k < 3; ++k) out.axes[3 * out.count + k] = set.axes[3 * i + k];
        ++out.count;
    }
    if (out.count == 0) {
        out.count = 1;
        out.flag = 0;
    } else if (offAxisFlag && out.flag != 0) {
        for (int i = 0; i < 3 * out.count; ++i) {
            const double c = std::fabs(out.axes[i]);
            // An axis (0, -1, 0) keeps the flag, while (0.6, 0.8, 0) raises it to 2. The negated
            // comparisons also send a NaN component to 2.
            if (!(std::fabs(c - 1) <= kAxisTolerance) && !(c <= kAxisTolerance)) out.flag = 2;
        }
    }
    set = out;
}

int WriteDirections(const DirectionSet& set, double* values, int* count, double* axes) {
    for (int i = 0; i < set.count; ++i) {
        if (values) values[i] = set.values[i];
        // With flag 0 the host's axes stay untouched. Otherwise the array needs room for 3 * count
        // numbers.
        if (axes && set.flag != 0)
            for (int k = 0; k < 3; ++k) axes[3 * i + k] = set.axes[3 * i + k];
    }
    if (count) *count = set.count;
    return set.flag;
}

void CompleteAxes(const double* a, double* axes) {
    auto parallel = [&](const double* c) {
        return std::fabs(std::fabs(a[0] * c[0] + a[1] * c[1] + a[2] * c[2]) - 1) <= kAxisTolerance;
    };
    const double candidates[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Any start vector not parallel to a will do: x normally, y when a lies along x, in either
    // sense.
    const double* c = candidates[0];
    if (parallel(c)) c = candidates[1];
    if (parallel(c)) c = candidates[2];
    const double dot = a[0] * c[0] + a[1] * c[1] + a[2] * c[2];
    // Removes from c its share along a, which leaves b perpendicular to a. This holds only for a
    // of unit length. Since c is not parallel to a, the norm below stays well above 0.
    double b[3] = {c[0] - dot * a[0], c[1] - dot * a[1], c[2] - dot * a[2]};
    const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    for (double& x : b) x /= nb;
    // t = a x b makes the set right-handed: a = (0, 0, 1) gives b = (1, 0, 0) and t = (0, 1, 0).
    double t[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double nt = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    for (double& x : t) x /= nt;
    for (int k = 0; k < 3; ++k) {
        axes[k] = a[k];
        axes[3 + k] = b[k];
        axes[6 + k] = t[k];
    }
}

void RotateTensor(const double* R, const double* d, double* out) {
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            double s = 0;
            // Column j of R is the direction that belongs to d[j]. CompleteAxes writes its axes as
            // rows, so its result has to be transposed before it serves as R here.
            for (int j = 0; j < 3; ++j) s += R[3 * i + j] * d[j] * R[3 * k + j];
            out[3 * i + k] = s;
        }
}

void Transpose3x3(const double* m, double* out) {
    // The output must be a separate array; in place, entries would be overwritten before they are
    // read. The same goes for the other 3 x 3 operations here.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[3 * j + i] = m[3 * i + j];
}

void RotateVector(const double* m, const double* v, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}

void MatMul3x3(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a[3 * i + k] * b[3 * k + j];
            out[3 * i + j] = s;
        }
}

} // namespace substra
