// The media object's frame: construction, release, the bound host, and the
// operations that fill, query and free its tables and component rows.
#include "media/media_prop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/host_services.h"
#include "media/mixture_rules.h"
#include "media/substance_records.h"

using namespace substra;

CMediaProp::CMediaProp(IProjectData* projectData) {
    if (projectData) nThreads = projectData->GetThreadCount();
    SetHost(projectData);
}

// The rows go first because they point into the substance table; with the row count then at 0,
// free_substances has no entries to blank.
CMediaProp::~CMediaProp() {
    FreeSubdomainComponents();
    free_solids();
    free_substances();
    free_porous();
}

int CMediaProp::Operation0() { return 0; }

int CMediaProp::Release() {
    // The object was created by CreateCMediaPropAbstract and is owned by the
    // host until this call.
    delete this;
    return 0;
}

int CMediaProp::SetHost(IProjectData* projectData) {
    pProjectData = projectData;
    if (pProjectData) pProjectData->Register(host_cell());
    return 1;
}

// A row out of range counts as length 0, so callers can loop up to the result without checking
// first that rows exist.
int32_t CMediaProp::row_length(int row) const {
    return (row >= 0 && row < static_cast<int>(rowLength_.size())) ? rowLength_[row] : 0;
}

// ---------------------------------------------------------------- tables

void CMediaProp::free_substances() {
    // The component rows point into the table: their entries are emptied
    // (the rows and their lengths stay for the host to set again).
    if (pSubdomainSubst)
        for (int row = 0; row < nSubdomainRows; ++row)
            if (pSubdomainSubst[row]) std::fill_n(pSubdomainSubst[row], row_length(row), nullptr);
    // Each record releases what it owns before the block that holds the records is freed;
    // afterwards those inner pointers could no longer be reached.
    if (pSubstTable)
        for (int i = 0; i < nSubst; ++i) ReleaseSubstance(pSubstTable[i], pProjectData);
    host_free(pProjectData, pSubstTable);
    nSubst = 0;
}

void CMediaProp::free_solids() {
    if (pSolids)
        for (int i = 0; i < nSolids; ++i) ReleaseSolid(pSolids[i], pProjectData);
    host_free(pProjectData, pSolids);
    nSolids = 0;
}

void CMediaProp::free_porous() {
    if (pPorous)
        for (int i = 0; i < nPorous; ++i) ReleasePorous(pPorous[i], pProjectData);
    host_free(pProjectData, pPorous);
    nPorous = 0;
}

// The old table is dropped before n is checked, so a size of 0 empties the table and still returns
// false. nSubst is set only after the records are reset, so a failed allocation leaves the count
// at 0.
bool CMediaProp::AllocSubstances(int n) {
    free_substances();
    if (n <= 0) return false;
    pSubstTable = alloc_zeroed<SubstanceRecord>(pProjectData, n, kTagSubstances);
    if (!pSubstTable) return false;
    for (int i = 0; i < n; ++i) ResetSubstance(pSubstTable[i], pProjectData);
    nSubst = n;
    return true;
}

bool CMediaProp::AllocSolids(int n) {
    free_solids();
    if (n <= 0) return false;
    pSolids = alloc_zeroed<SolidRecord>(pProjectData, n, kTagSolids);
    if (!pSolids) return false;
    for (int i = 0; i < n; ++i) pSolids[i].Name = new_string();
    nSolids = n;
    return true;
}

// The pointer leads into the table itself and holds until the table is next allocated or freed.
SubstanceRecord* CMediaProp::GetSubstance(int index) {
    return (pSubstTable && index >= 0 && index < nSubst) ? &pSubstTable[index] : nullptr;
}
// The built-in solids have negative indexes and therefore give null here; callers that support
// them test for them first.
SolidRecord* CMediaProp::GetSolid(int index) {
    return (pSolids && index >= 0 && index < nSolids) ? &pSolids[index] : nullptr;
}
PorousRecord* CMediaProp::GetPorous(int index) {
    return (pPorous && index >= 0 && index < nPorous) ? &pPorous[index] : nullptr;
}
int CMediaProp::GetSubstanceCount() { return nSubst; }
int CMediaProp::GetSolidCount() { return nSolids; }
SubstanceRecord* CMediaProp::GetSubstanceTable() { return pSubstTable; }
SolidRecord* CMediaProp::GetSolidTable() { return pSolids; }

int CMediaProp::GetSelectedSubstanceCount() {
    int n = 0;
    if (pSubstTable)
        for (int i = 0; i < nSubst; ++i)
            if (pSubstTable[i].Selected) ++n;
    return n;
}

bool CMediaProp::PrepareSubstances() {
    if (pSubstTable)
        for (int i = 0; i < nSubst; ++i) PrepareSubstance(pSubstTable[i], pProjectData);
    return true;
}

// ---------------------------------------------------------------- component rows

int CMediaProp::FreeSubdomainComponents() {
    host_free(pProjectData, pSubdomainScale);
    if (pSubdomainSubst) {
        // Only the arrays of pointers are freed; the records belong to pSubstTable. The rows must
        // go before the array that holds their addresses.
        for (int i = 0; i < nSubdomainRows; ++i) host_free(pProjectData, pSubdomainSubst[i]);
        host_free(pProjectData, pSubdomainSubst);
    }
    nSubdomainRows = 0;
    rowLength_.clear();
    host_free(pProjectData, pSubdomainConstCp);
    constCpCount_ = 0;
    return 1;
}

// New rows are null with length 0, so GetSubdomainComponent answers null for them until columns
// are allocated and set. A size of 0 or less discards the old rows and returns false.
bool CMediaProp::InitSubdomainRows(int n) {
    FreeSubdomainComponents();
    if (n <= 0) return false;
    pSubdomainSubst = alloc_zeroed<SubstanceRecord**>(pProjectData, n, kTagRows);
    if (!pSubdomainSubst) return false;
    nSubdomainRows = n;
    rowLength_.assign(n, 0);
    return true;
}

bool CMediaProp::AllocSubdomainComponents(int row, int n) {
    if (!pSubdomainSubst || row < 0 || row >= nSubdomainRows || n < 0) return false;
    host_free(pProjectData, pSubdomainSubst[row]);
    // Cleared before the allocation, so a failure leaves an empty row rather than a length without
    // storage.
    rowLength_[row] = 0;
    if (n == 0) return true;
    pSubdomainSubst[row] = alloc_zeroed<SubstanceRecord*>(pProjectData, n, kTagRows);
    if (!pSubdomainSubst[row]) return false;
    rowLength_[row] = n;
    return true;
}

bool CMediaProp::SetSubdomainComponent(int row, int column, int index) {
    if (!pSubdomainSubst || row < 0 || row >= nSubdomainRows || !pSubdomainSubst[row]) return false;
    if (!pSubstTable || index < 0 || index >= nSubst) return false;
    // Without this test the store below could write past the row. It is the one refusal here that
    // is logged; a bad row or substance index only returns false.
    if (column < 0 || column >= rowLength_[row]) {
        log(pProjectData, "Error: SetSubdomainComponent: column %d outside row %d of %d components\n", column,
            row, rowLength_[row]);
        return false;
    }
    pSubdomainSubst[row][column] = &pSubstTable[index];
    return true;
}

SubstanceRecord* CMediaProp::GetSubdomainComponent(int row, int column) {
    if (!pSubdomainSubst || row < 0 || row >= nSubdomainRows || !pSubdomainSubst[row]) return nullptr;
    if (column < 0 || column >= rowLength_[row]) return nullptr;
    return pSubdomainSubst[row][column];
}

int CMediaProp::InitDefaultSubdomainComponents(int n) {
    // Existing rows are left alone and count as success, so rows that were set up explicitly are
    // not replaced by the default.
    if (pSubdomainSubst || n == 0 || !pProjectData) return 1;
    const int subdomains = pProjectData->GetSubdomainCount();
    if (subdomains <= 0) return 1;
    // The loop below takes the address of the first n table entries without a check of its own, so
    // n must not exceed nSubst. With n = 3 every row lists substances 0, 1 and 2 in that order.
    if (n < 0 || n > nSubst) {
        log(pProjectData, "Error: InitDefaultSubdomainComponents: %d components but %d substances\n", n, nSubst);
        return 0;
    }
    FreeSubdomainComponents();
    if (!InitSubdomainRows(subdomains)) return 0;
    for (int row = 0; row < subdomains; ++row) {
        if (!AllocSubdomainComponents(row, n)) return 0;
        for (int j = 0; j < n; ++j) pSubdomainSubst[row][j] = &pSubstTable[j];
    }
    return 1;
}

int CMediaProp::SetConstCpFlags(int flag) {
    host_free(pProjectData, pSubdomainConstCp);
    constCpCount_ = 0;
    if (flag == 0 || !pProjectData) return 1;
    const int subdomains = pProjectData->GetSubdomainCount();
    if (subdomains <= 0) return 1;
    pSubdomainConstCp = alloc_zeroed<uint8_t>(pProjectData, subdomains, kTagConstCp);
    if (!pSubdomainConstCp) return 0;
    constCpCount_ = subdomains;
    for (int i = 0; i < subdomains; ++i) {
        // A subdomain counts as constant-cp until a component with a cp table is found; an empty
        // row, a missing subdomain or null entries leave the flag at 1.
        pSubdomainConstCp[i] = 1;
        const SubdomainData* sd = pProjectData->GetSubdomain(i);
        const int n = sd ? std::min(sd->nComponents, row_length(i)) : 0;
        for (int j = 0; j < n; ++j) {
            const SubstanceRecord* rec = pSubdomainSubst[i][j];
            if (rec && rec->CpArray_count != 0) {
                pSubdomainConstCp[i] = 0;
                break;
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------- properties on the tables

int CMediaProp::VolumeToMassFractions(SubdomainData* sd, double T, double* out, const double* in) {
    if (!sd || !out || !in) return 0;
    const int row = sd->iSubdomain;
    const int n = std::min(sd->nComponents, row_length(row));
    if (n <= 0) return 0;
    // Volume fractions of an ideal gas are mole fractions, so the weight is the molar mass: equal
    // parts of 2 and 32 give 1 and 16, sum 17, hence mass fractions 0.059 and 0.941. For the other
    // codes the weight is a density.
    const bool gas = sd->ModelCode == 0 || sd->ModelCode == 500 || sd->ModelCode == 700;
    double sum = 0;
    for (int j = 0; j < n; ++j) {
        const SubstanceRecord* c = pSubdomainSubst[row][j];
        double w = 0;
        if (c) {
            // The density comes from the first source present: the reciprocal of the 100-point
            // VArray table, then the density table, then the constant Rho.
            if (gas) w = c->MolarMass;
            else if (c->VArray && c->VArrayT) w = 1.0 / InterpolateTable(T, c->VArrayT, 100, c->VArray);
            else if (c->RhoArray_count > 0) w = InterpolateTable(T, c->RhoArrayT, c->RhoArray_count, c->RhoArray);
            else w = c->Rho;
        }
        // in[j] is read before out[j] is written, so both may be the same array. A missing
        // component has weight 0.
        out[j] = w * in[j];
        sum += out[j];
    }
    // The negated comparison and isfinite reject a sum that is zero, infinite or not a number;
    // dividing by it would spread that through the result.
    if (!(sum != 0) || !std::isfinite(sum)) {
        log(pProjectData, "Error: VolumeToMassFractions: weighted sum %g in subdomain nsd = %d\n", sum, row);
        std::fill(out, out + n, 0.0);
        return 0;
    }
    for (int j = 0; j < n; ++j) out[j] /= sum;
    return 1;
}

namespace {
// Volumetric heat capacity of the built-in solids (silicon-like: 2330 kg/m3,
// 700 J/(kg K)) and their conductivity [W/(m K)].
constexpr double kBuiltInHeatCapacity = 2330.0 * 700.0;
constexpr double kBuiltInConductivity = 1000.0;
// -1 is not included: it goes on to GetSolid, finds no record and yields 0 from both functions
// below.
bool built_in_solid(int i) { return i == -2 || i == -3 || i == -4; }
} // namespace

double CMediaProp::GetSolidHeatCapacity(int index, double T) {
    if (built_in_solid(index)) return kBuiltInHeatCapacity;
    const SolidRecord* s = GetSolid(index);
    if (!s) return 0.0;
    const double cp = PropertyAt(T, s->Cp.value, s->Cp.count, s->Cp.T, s->Cp.values);
    return s->Rho * cp;
}

// Conductivity over volumetric heat capacity; for a built-in solid 1000 / 1.631e6 = 6.13e-4. A
// table solid uses only its first conductivity, Lambda1, and a zero heat capacity gives 0 rather
// than a division by zero.
double CMediaProp::GetSolidDiffusivity(int index, double T) {
    double lambda;
    if (built_in_solid(index)) {
        lambda = kBuiltInConductivity;
    } else {
        const SolidRecord* s = GetSolid(index);
        if (!s) return 0.0;
        lambda = PropertyAt(T, s->Lambda1.value, s->Lambda1.count, s->Lambda1.T, s->Lambda1.values);
    }
    CMediaPropAbstract& self = *this;
    const double c = self.GetSolidHeatCapacity(index, T);
    return c == 0 ? 0.0 : lambda / c;
}
