#pragma once
// What the solid and porous operations share: the parts of a host cell, the
// porous media the host lists for a part, the dominant medium of a cell, the
// direction sets they answer and the small 3 x 3 geometry.
#include <span>

#include "media/media_prop.h"
#include "media/substra.h"

namespace substra {

// The parts of a cell: a composite cell's parts, else the cell itself.
std::span<CellData> CellParts(CellData* cell);

// The porous media the host lists for a cell part; false when the host
// refuses.
struct PorousList {
    int* ids = nullptr;
    double* weights = nullptr;
    int count = 0;
};
bool PorousMediaOf(IProjectData* host, const CellData& part, PorousList& list);

// The porous medium of the first part with a non-empty list: the id with
// the largest weight (the first on ties); -1 when no part has porous media.
int DominantPorous(IProjectData* host, CellData* cell);
// The porous record of a host porous id, or null.
PorousRecord* PorousRecordOf(CMediaProp& media, int id);

// Temperature of a solid cell: its first state value, 300 K without state.
double SolidCellTemperature(const CellData& cell);

// A direction set: up to three values with one unit axis each.
struct DirectionSet {
    double values[3] = {0, 0, 0};
    double axes[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    int count = 1;
    int flag = 0;  // 0 isotropic, 1 anisotropic, 2 anisotropic off the coordinate axes
};
// Keeps the non-zero values with their axes (none: one zero value, flag 0);
// with `offAxisFlag`, an axis not along a coordinate axis raises the flag to 2.
void CompactDirections(DirectionSet& set, bool offAxisFlag);
// Writes a set to the host's outputs (axes only when asked) and returns its flag.
int WriteDirections(const DirectionSet& set, double* values, int* count, double* axes);

// Second and third axes completing the unit first axis a (row-major rows).
void CompleteAxes(const double* a, double* axes);
// R D R^T for a diagonal D, and the plain 3 x 3 operations.
void RotateTensor(const double* R, const double* diagonal, double* out);
void Transpose3x3(const double* m, double* out);
void RotateVector(const double* m, const double* v, double* out);
void MatMul3x3(const double* a, const double* b, double* out);

} // namespace substra
