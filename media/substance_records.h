#pragma once
// Substance, solid and porous records: reset, release, the readers that
// fill them from the host's library items, and the preparation of their
// derived tables.
#include <vector>

#include "media/host_services.h"
#include "media/substra.h"

namespace substra {

// A table of a library item into a record's count and two arrays: the
// arrays are freed; when both vectors have the same non-zero length they are
// copied into new host blocks (tags 1698 and 1699) and the count is that
// length, else the count is 0 and the arrays stay null.
void StoreItemTable(IProjectData* host, const std::vector<double>& first, const std::vector<double>& second,
                    int32_t& count, double*& firstArray, double*& secondArray);
// The same with the vectors a table getter fills.
template <class Getter>
void ReadItemTable(IProjectData* host, Getter getter, int32_t& count, double*& firstArray, double*& secondArray) {
    std::vector<double> first, second;
    getter(first, second);
    StoreItemTable(host, first, second, count, firstArray, secondArray);
}
template <class Getter, class Table>
void ReadItemTable(IProjectData* host, Getter getter, Table& table) {
    ReadItemTable(host, getter, table.count, table.T, table.values);
}
// Frees a property group's two arrays; its count becomes 0.
template <class Table>
void FreeItemTable(IProjectData* host, Table& table) {
    host_free(host, table.T);
    host_free(host, table.values);
    table.count = 0;
}

// Owned wide strings of the records.
CKestraString* new_string();
void delete_string(CKestraString*& text);

// Frees everything the record owns and leaves it zeroed with its five
// strings empty.
void ResetSubstance(SubstanceRecord& rec, IProjectData* host);
// Frees everything the record owns (strings included).
void ReleaseSubstance(SubstanceRecord& rec, IProjectData* host);

bool ReadGasRecord(SubstanceRecord& rec, IGasItem* item, IProjectData* host, const CKestraString& key);
bool ReadLiquidRecord(SubstanceRecord& rec, ILiquidItem* item, IProjectData* host, const CKestraString& key);
bool ReadNonNewtonianRecord(SubstanceRecord& rec, INonNewtonianItem* item, IProjectData* host,
                            const CKestraString& key);
bool ReadCompressibleLiquidRecord(SubstanceRecord& rec, ICompressibleLiquidItem* item, IProjectData* host,
                                  const CKestraString& key);
bool ReadRealGasRecord(SubstanceRecord& rec, IRealGasItem* item, IProjectData* host, const CKestraString& key);
bool ReadMixtureRecord(SubstanceRecord& rec, IMixtureItem* item, IProjectData* host, const CKestraString& key,
                       bool fuel);

// Derived tables: 100-point specific-volume tables of liquids with a density
// table, enthalpy and cp-slope tables of every tabulated cp.
void PrepareSubstance(SubstanceRecord& rec, IProjectData* host);
// The simple real-gas description of a liquid that carries vapour data.
void MakeSimpleRealGas(SubstanceRecord& rec);

// A component's property at T: its table when it has one, else its constant.
double PropertyAt(double T, double constant, int32_t count, const double* Ts, const double* values);

// Solid and porous records.
void ReleaseSolid(SolidRecord& rec, IProjectData* host);
void ReleasePorous(PorousRecord& rec, IProjectData* host);
bool ReadSolidRecord(SolidRecord& rec, ISolidItem* item, IProjectData* host, const CKestraString& key);
bool ReadSimpleSolidRecord(SolidRecord& rec, ISimpleSolidItem* item, IProjectData* host,
                           const CKestraString& key);
bool ReadPorousRecord(PorousRecord& rec, IPorousItem* item, IProjectData* host);

// Name formats of the two records of a combustion mixture, with the built-in
// defaults; a format from the resource library is taken only when it holds
// exactly one %s and no other conversion.
inline constexpr const char16_t* kFuelFormat = u"Fuel (%s)";
inline constexpr const char16_t* kOxidizerFormat = u"Oxidizer (%s)";
inline constexpr unsigned kFuelFormatId = 10103;
inline constexpr unsigned kOxidizerFormatId = 10104;
bool IsSingleTextFormat(const CKestraString& format);

} // namespace substra
