// Electrical conductivity of the solid material in a cell, as a direction
// set: the reciprocal of its resistivity along each material direction.
// Built-in solids (-4 to -1) do not conduct.
#include <algorithm>

#include "media/property_helpers.h"
#include "media/solid_cells.h"

using namespace substra;

namespace {
constexpr double kInsulating = 1e20;

// 1/r, with 0 for an insulating resistivity (1e20 or more) and 1e20 for a
// resistivity of 0 or a reciprocal that would reach it.
double SafeReciprocal(double r) {
    if (r >= kInsulating) return 0.0;
    if (r == 0) return kInsulating;
    const double c = 1.0 / r;
    return c >= kInsulating ? kInsulating : c;
}
} // namespace

int CMediaProp::ElectricConductivity(CellData* cell, double* values, int* count, double* axes) {
    DirectionSet set;
    if (!cell || !pProjectData) return WriteDirections(set, values, count, axes);
    const int index = pProjectData->GetSolidIndex(cell);
    if (index >= -4 && index <= -1) return WriteDirections(set, values, count, axes);
    const SolidRecord* s = GetSolid(index);
    if (!s) {
        log(pProjectData, "Error: ElectricConductivity: solid %d of cell nCV=%d is not in the project's %d solids\n",
            index, cell->nCV, nSolids);
        return WriteDirections(set, values, count, axes);
    }
    const double T = SolidCellTemperature(*cell);
    const CountTable* tables[3] = {&s->Resistivity1, &s->Resistivity2, &s->Resistivity3};
    const int n = std::clamp(s->LambdaCount, 0, 3);
    auto at = [&](int k) { return SafeReciprocal(GroupAt(T, *tables[k])); };
    set.values[0] = at(0);
    if (n >= 2) {
        set.values[1] = at(1);
        set.values[2] = n > 2 ? at(2) : set.values[1];
        set.count = 3;
    }
    set.flag = n != 0 ? 1 : 0;
    if (set.flag && !pProjectData->GetAnisotropicSolidMaterialsProp(cell, set.axes)) {
        log(pProjectData, "Error %s(%d): pProjectData->GetAnisotropicSolidMaterialsProp failed cv->avid = %ld\n",
            "m_sigma_ps.c", 136, static_cast<long>(cell->CellId));
        WriteDirections(DirectionSet{}, values, count, axes);
        return 0;
    }
    CompactDirections(set, false);
    return WriteDirections(set, values, count, axes);
}
