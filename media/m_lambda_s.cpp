// Thermal conductivity of the solid or porous matrix in a cell, as a
// direction set, and the solid's diffusivity. A cell with porous media
// answers with its dominant medium's matrix; otherwise the host names the
// solid material of the cell (or a built-in one: -1 none, -2, -3).
#include <algorithm>

#include "media/property_helpers.h"
#include "media/solid_cells.h"
#include "media/substance_records.h"

using namespace substra;

namespace {
constexpr double kNoMatrixConductivity = 0.0001;
constexpr double kBuiltIn2Conductivity = 1000.0;
constexpr double kBuiltIn3Conductivity = 50000.0;

bool HasPorousMedia(IProjectData* host, CellData* cell) {
    for (CellData& part : CellParts(cell)) {
        // One part with a non-empty list is enough; a part whose query fails counts as having
        // none.
        PorousList list;
        if (PorousMediaOf(host, part, list) && list.count > 0) return true;
    }
    return false;
}

// Values 1 to 3 of a material with n directions: the third repeats the
// second when n is 2; count 3 from two directions on, else 1.
template <class At>
void FillDirections(DirectionSet& set, int n, At at) {
    n = std::clamp(n, 0, 3);
    // The first value is read even for n = 0. Such a material yields one value with flag 0, and
    // the callers then set up no axes.
    set.values[0] = at(0);
    set.count = 1;
    if (n >= 2) {
        set.values[1] = at(1);
        set.values[2] = n > 2 ? at(2) : set.values[1];
        set.count = 3;
    }
    set.flag = n != 0 ? 1 : 0;
}

// Sets only the value; count, flag and axes keep the defaults of DirectionSet.
DirectionSet Single(double value) {
    DirectionSet set;
    set.values[0] = value;
    return set;
}
} // namespace

// Porous media are looked at first, so the host's solid index is not asked for in a cell that has
// them. On nearly every path the result is that of WriteDirections.
int CMediaProp::SolidConductivity(CellData* cell, double* values, int* count, double* axes) {
    if (!cell || !pProjectData) return WriteDirections(Single(0), values, count, axes);
    if (HasPorousMedia(pProjectData, cell)) {
        const int id = DominantPorous(pProjectData, cell);
        const PorousRecord* r = PorousRecordOf(*this, id);
        if (!r || !r->HasMatrix) return WriteDirections(Single(kNoMatrixConductivity), values, count, axes);
        // The matrix temperature sits in the cell's state at an index kept by the subdomain; a
        // negative index or a missing state means there is none, and the fallback value is
        // returned.
        const int iT = cell->pSubdomain ? cell->pSubdomain->iPorousT : -1;
        if (!cell->pState || iT < 0) {
            log(pProjectData, "Error: SolidConductivity: no matrix temperature in cell nCV=%d\n", cell->nCV);
            return WriteDirections(Single(kNoMatrixConductivity), values, count, axes);
        }
        const double T = cell->pState[iT];
        const CountTable* tables[3] = {&r->MatrixLambda1, &r->MatrixLambda2, &r->MatrixLambda3};
        DirectionSet set;
        const int n = r->MatrixLambdaCount;
        FillDirections(set, n, [&](int k) { return GroupAt(T, *tables[k]); });
        if (set.flag) {
            // The host names the special axis only for materials with one or two directions;
            // otherwise, or for an answer outside 0 to 2, axis 0 is taken. Answer 1 makes the
            // first direction (0, 1, 0), from which CompleteAxes fills the set's axes.
            int axis = (n == 1 || n == 2) ? pProjectData->GetMatrixConductivityAxis(id) : 0;
            if (axis < 0 || axis > 2) axis = 0;
            double first[3] = {0, 0, 0};
            first[axis] = 1;
            CompleteAxes(first, set.axes);
        }
        CompactDirections(set, false);
        return WriteDirections(set, values, count, axes);
    }
    const std::span<CellData> parts = CellParts(cell);
    if (parts.empty()) return WriteDirections(Single(0), values, count, axes);
    // The last part of the cell decides the material and also supplies the temperature.
    CellData& part = parts.back();
    const int index = pProjectData->GetSolidIndex(&part);
    // The built-in materials have negative indices and no record, so they are settled before
    // GetSolid.
    if (index == -1) return WriteDirections(Single(0), values, count, axes);
    if (index == -2) return WriteDirections(Single(kBuiltIn2Conductivity), values, count, axes);
    if (index == -3) return WriteDirections(Single(kBuiltIn3Conductivity), values, count, axes);
    const SolidRecord* s = GetSolid(index);
    if (!s) {
        // Index -4 yields zero without a message, while any other index lacking a record is
        // logged.
        if (index != -4)
            log(pProjectData, "Error: SolidConductivity: solid %d of cell nCV=%d is not in the project's %d solids\n",
                index, part.nCV, nSolids);
        return WriteDirections(Single(0), values, count, axes);
    }
    const double T = SolidCellTemperature(part);
    const ValueTable* tables[3] = {&s->Lambda1, &s->Lambda2, &s->Lambda3};
    DirectionSet set;
    FillDirections(set, s->LambdaCount, [&](int k) {
        const ValueTable& t = *tables[k];
        return PropertyAt(T, t.value, t.count, t.T, t.values);
    });
    // The solid's axes come from the host. If it fails, zero conductivity is written and 0 is
    // returned, whatever WriteDirections reports.
    if (set.flag && !pProjectData->GetAnisotropicSolidMaterialsProp(&part, set.axes)) {
        log(pProjectData, "Error %s(%d): pProjectData->GetAnisotropicSolidMaterialsProp failed av->avid = %ld\n",
            "m_lambda_s.c", 114, static_cast<long>(part.CellId));
        WriteDirections(Single(0), values, count, axes);
        return 0;
    }
    CompactDirections(set, true);
    return WriteDirections(set, values, count, axes);
}

// Returns the host's solid index, and -1 also when there is no cell or host. The diffusivity is
// optional and is zeroed first, so early returns leave a defined value.
int CMediaProp::SolidDiffusivityOfCell(CellData* cell, double* diffusivity) {
    if (diffusivity) *diffusivity = 0;
    if (!cell || !pProjectData) return -1;
    const int index = pProjectData->GetSolidIndex(cell);
    if (index != -1 && diffusivity) {
        // Through the base class reference the name is looked up there, so a member of the same
        // name in CMediaProp cannot hide it.
        CMediaPropAbstract& self = *this;
        *diffusivity = self.GetSolidDiffusivity(index, SolidCellTemperature(*cell));
    }
    return index;
}
