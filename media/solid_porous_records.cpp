// Solid and porous records: release and the readers that fill them from the
// items of the host's solid and porous libraries.
#include <cstring>

#include "media/host_services.h"
#include "media/substance_records.h"

namespace substra {
namespace {
// Insulating direction: no resistivity given, so none conducts.
constexpr double kInsulatorResistivity = 1e20;

// One direction's resistance table. (Getters are passed as arguments rather
// than taken from an array inside a loop or lambda: g++ 12 with
// -fsanitize=undefined miscompiles that form.)
void read_direction_table(IProjectData* host, IPorousItem* item,
                          void (IPorousItem::*getter)(DoubleVector&, DoubleVector&), DirectionTable& t) {
    // The getter fills these local vectors; what the record keeps are the arrays in t, which
    // ReleasePorous later gives back with host_free.
    std::vector<double> arguments, values;
    (item->*getter)(arguments, values);
    StoreItemTable(host, arguments, values, t.count, t.arguments, t.values);
}

// The getters of one porous direction.
struct DirectionGetters {
    // Pointers to member functions, so that one body, read_direction, serves all three directions
    // although the item has separately named getters for each.
    void (IPorousItem::*massFlux)(bool*);
    void (IPorousItem::*linA)(double*);
    void (IPorousItem::*linB)(double*);
    void (IPorousItem::*diameter)(double*);
    void (IPorousItem::*scale)(double*);
    void (IPorousItem::*tableDiv)(double*);
    // Getter of the single number stored beside the table, in DirTableValue1 to 3 of the record.
    void (IPorousItem::*tableValue)(double*);
    void (IPorousItem::*table)(DoubleVector&, DoubleVector&);
};
// The initializers follow the declaration order of DirectionGetters. Five of the members share one
// type, so two swapped entries would still compile and fill the wrong fields.
constexpr DirectionGetters kDirection1 = {&IPorousItem::GetDirMassFlux1, &IPorousItem::GetDirLinA1,
                                          &IPorousItem::GetDirLinB1,     &IPorousItem::GetDirDiameter1,
                                          &IPorousItem::GetDirScale1,    &IPorousItem::GetDirTableDiv1,
                                          &IPorousItem::GetDirTableValue1, &IPorousItem::GetDirTable1};
constexpr DirectionGetters kDirection2 = {&IPorousItem::GetDirMassFlux2, &IPorousItem::GetDirLinA2,
                                          &IPorousItem::GetDirLinB2,     &IPorousItem::GetDirDiameter2,
                                          &IPorousItem::GetDirScale2,    &IPorousItem::GetDirTableDiv2,
                                          &IPorousItem::GetDirTableValue2, &IPorousItem::GetDirTable2};
constexpr DirectionGetters kDirection3 = {&IPorousItem::GetDirMassFlux3, &IPorousItem::GetDirLinA3,
                                          &IPorousItem::GetDirLinB3,     &IPorousItem::GetDirDiameter3,
                                          &IPorousItem::GetDirScale3,    &IPorousItem::GetDirTableDiv3,
                                          &IPorousItem::GetDirTableValue3, &IPorousItem::GetDirTable3};

// The index d selects the slot in the record's per-direction arrays. The table and its value come
// in as references because the record holds them as separately named members, which no index can
// reach.
void read_direction(IProjectData* host, IPorousItem* item, const DirectionGetters& g, PorousRecord& rec, int d,
                    DirectionTable& table, double& tableValue) {
    bool flag = false;
    (item->*g.massFlux)(&flag);
    // The getter writes a bool, so the answer passes through a local that starts as false and is
    // then converted to the field's own type.
    rec.DirMassFlux[d] = flag;
    (item->*g.linA)(&rec.DirLinA[d]);
    (item->*g.linB)(&rec.DirLinB[d]);
    (item->*g.diameter)(&rec.DirDiameter[d]);
    (item->*g.scale)(&rec.DirScale[d]);
    (item->*g.tableDiv)(&rec.DirTableDiv[d]);
    read_direction_table(host, item, g.table, table);
    (item->*g.tableValue)(&tableValue);
}

// The host object named by a law-object getter; null for an empty name.
IHostObject* find_law_object(IProjectData* host, IPorousItem* item, void (IPorousItem::*getter)(CKestraString&)) {
    CKestraString text;
    (item->*getter)(text);
    // The object found here goes into DirLawObject, and ReleasePorous calls Release on it once.
    // Without a host nothing is looked up and the entry stays null.
    return (!text.IsEmpty() && host) ? host->FindObject(text.c_str()) : nullptr;
}

// Sets only the count and the constant and frees no arrays, so it belongs on a table that holds
// none, as after the clearing in begin_solid.
void set_insulating(CountTable& t) {
    t.count = 0;
    t.value = kInsulatorResistivity;
}

// Starts a solid reader: release, a fresh name and the GUID of the key.
bool begin_solid(SolidRecord& rec, IMediaItem* item, IProjectData* host, const CKestraString& key) {
    // Must come before the memset, which wipes the pointers to the name and the tables and would
    // leak them. The record therefore has to be zeroed or validly filled before its first read.
    ReleaseSolid(rec, host);
    std::memset(&rec, 0, sizeof rec);
    // Without an item the record is left empty, its former content already released, and the
    // reader answers false.
    if (!item) return false;
    // The record owns this string; ReleaseSolid deletes it.
    rec.Name = new_string();
    item->GetName(*rec.Name);
    // The GUID comes from the key the caller passes, not from the item.
    rec.Guid = guid_utils::BuildGUIDFromString(key.c_str());
    return true;
}
} // namespace

// Frees the name and the eight tables that the readers can fill; plain numbers keep their values.
// A table added to the record and to ReadSolidRecord needs a line here too.
void ReleaseSolid(SolidRecord& rec, IProjectData* host) {
    delete_string(rec.Name);
    FreeItemTable(host, rec.Lambda1);
    FreeItemTable(host, rec.Cp);
    FreeItemTable(host, rec.Lambda2);
    FreeItemTable(host, rec.Lambda3);
    FreeItemTable(host, rec.Resistivity1);
    FreeItemTable(host, rec.Resistivity2);
    FreeItemTable(host, rec.Resistivity3);
    FreeItemTable(host, rec.ExtraValue);
}

bool ReadSolidRecord(SolidRecord& rec, ISolidItem* item, IProjectData* host, const CKestraString& key) {
    if (!begin_solid(rec, item, host, key)) return false;
    item->GetValue0(&rec.SolidValue0);
    item->GetRho(&rec.Rho);
    item->GetLambda1(&rec.Lambda1.value);
    // Each property is read in two steps into the same CountTable: the constant into value, then
    // the table. The lambda binds the item's getter, so that ReadItemTable can be shared by all
    // properties.
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetLambda1Table(a, b); }, rec.Lambda1);
    item->GetLambda2(&rec.Lambda2.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetLambda2Table(a, b); }, rec.Lambda2);
    item->GetLambda3(&rec.Lambda3.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetLambda3Table(a, b); }, rec.Lambda3);
    // All three conductivities have been read by now, whatever count the item reports.
    item->GetLambdaCount(&rec.LambdaCount);
    item->GetCp(&rec.Cp.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetCpTable(a, b); }, rec.Cp);
    // The three flags have to be read before the branches below, which choose by them.
    item->GetInsulator1(&rec.Insulator1);
    item->GetInsulator2(&rec.Insulator2);
    item->GetInsulator3(&rec.Insulator3);
    // For an insulating direction the item's own numbers are not asked for: a resistivity of 0.5
    // in the item is ignored and the record holds 1e20 with an empty table. Each direction is
    // decided by itself, so a solid may conduct in one and insulate in the others.
    if (rec.Insulator1) set_insulating(rec.Resistivity1);
    else {
        item->GetResistivity1(&rec.Resistivity1.value);
        ReadItemTable(host, [&](auto& a, auto& b) { item->GetResistivity1Table(a, b); }, rec.Resistivity1);
    }
    if (rec.Insulator2) set_insulating(rec.Resistivity2);
    else {
        item->GetResistivity2(&rec.Resistivity2.value);
        ReadItemTable(host, [&](auto& a, auto& b) { item->GetResistivity2Table(a, b); }, rec.Resistivity2);
    }
    if (rec.Insulator3) set_insulating(rec.Resistivity3);
    else {
        item->GetResistivity3(&rec.Resistivity3.value);
        ReadItemTable(host, [&](auto& a, auto& b) { item->GetResistivity3Table(a, b); }, rec.Resistivity3);
    }
    bool extra = false;
    item->GetHasExtra(&extra);
    if (extra) {
        item->GetExtraValue(&rec.ExtraValue.value);
        ReadItemTable(host, [&](auto& a, auto& b) { item->GetExtraTable(a, b); }, rec.ExtraValue);
        item->GetExtraFactor(&rec.ExtraFactor);
    } else {
        rec.ExtraValue.value = 0;
        rec.ExtraValue.count = 0;
        // The neutral factor is 1, so it has to be set explicitly over the 0 left by the memset.
        rec.ExtraFactor = 1;
    }
    return true;
}

bool ReadSimpleSolidRecord(SolidRecord& rec, ISimpleSolidItem* item, IProjectData* host,
                           const CKestraString& key) {
    // The simple item supplies constants only. The tables keep the count 0 of the cleared record,
    // and Lambda3 stays 0.
    if (!begin_solid(rec, item, host, key)) return false;
    // This item is not asked for the value, so a fixed -1 replaces the cleared 0.
    rec.SolidValue0 = -1;
    item->GetRho(&rec.Rho);
    item->GetLambda1(&rec.Lambda1.value);
    item->GetLambda2(&rec.Lambda2.value);
    item->GetCp(&rec.Cp.value);
    rec.LambdaCount = 2;
    // Flags and resistivities are set together, which gives the same state as ReadSolidRecord with
    // all three insulator flags on.
    rec.Insulator1 = rec.Insulator2 = rec.Insulator3 = 1;
    set_insulating(rec.Resistivity1);
    set_insulating(rec.Resistivity2);
    set_insulating(rec.Resistivity3);
    rec.ExtraFactor = 1;
    rec.ExtraValue.value = 0;
    return true;
}

// Gives back all that ReadPorousRecord acquires: the arrays of the direction tables, the five
// property tables and the law objects. Counts of the direction tables return to 0, so no loop runs
// over freed arrays.
void ReleasePorous(PorousRecord& rec, IProjectData* host) {
    for (DirectionTable* t : {&rec.DirTable1, &rec.DirTable2, &rec.DirTable3}) {
        host_free(host, t->values);
        host_free(host, t->arguments);
        t->count = 0;
    }
    for (CountTable* t : {&rec.Capacity, &rec.MatrixLambda1, &rec.MatrixLambda2, &rec.MatrixLambda3, &rec.Coef})
        FreeItemTable(host, *t);
    // A reference to the pointer, so that the null below lands in the record and a second release
    // does not call Release on the same object again.
    for (IHostObject*& object : rec.DirLawObject)
        if (object) {
            object->Release();
            object = nullptr;
        }
}

bool ReadPorousRecord(PorousRecord& rec, IPorousItem* item, IProjectData* host) {
    // Same order as for solids: release first, then clear, because the memset erases the only
    // pointers to the old arrays and law objects.
    ReleasePorous(rec, host);
    std::memset(&rec, 0, sizeof rec);
    if (!item) return false;
    // Directions count from 1 in the getter and table names but from 0 in the record's arrays.
    read_direction(host, item, kDirection1, rec, 0, rec.DirTable1, rec.DirTableValue1);
    read_direction(host, item, kDirection2, rec, 1, rec.DirTable2, rec.DirTableValue2);
    read_direction(host, item, kDirection3, rec, 2, rec.DirTable3, rec.DirTableValue3);
    item->GetResistanceLaw(&rec.ResistanceLaw);
    item->GetAnisotropy(&rec.Anisotropy);
    item->GetPorosity(&rec.Porosity);
    item->GetRefViscosity(&rec.RefViscosity);
    item->GetResistanceDiv(&rec.ResistanceDiv);
    rec.DirLawObject[0] = find_law_object(host, item, &IPorousItem::GetDirLawObject1);
    rec.DirLawObject[1] = find_law_object(host, item, &IPorousItem::GetDirLawObject2);
    rec.DirLawObject[2] = find_law_object(host, item, &IPorousItem::GetDirLawObject3);
    bool flag = false;
    item->GetHasMatrix(&flag);
    rec.HasMatrix = flag;
    // Reset, so that the answer for HasMatrix cannot carry over if the next getter leaves the flag
    // unwritten.
    flag = false;
    item->GetCapacityIsBulk(&flag);
    rec.CapacityIsBulk = flag;
    item->GetCapacityFactor(&rec.CapacityFactor);
    item->GetValue20(&rec.PorValue20);
    item->GetCapacity(&rec.Capacity.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetCapacityTable(a, b); }, rec.Capacity);
    item->GetMatrixLambda1(&rec.MatrixLambda1.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetMatrixLambda1Table(a, b); }, rec.MatrixLambda1);
    item->GetMatrixLambda2(&rec.MatrixLambda2.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetMatrixLambda2Table(a, b); }, rec.MatrixLambda2);
    item->GetMatrixLambda3(&rec.MatrixLambda3.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetMatrixLambda3Table(a, b); }, rec.MatrixLambda3);
    // As with the solids, the count does not limit what is read: all three matrix conductivities
    // and their tables are already in the record.
    item->GetMatrixLambdaCount(&rec.MatrixLambdaCount);
    item->GetCoefScaled(&rec.CoefScaled);
    // The coefficient's table comes from the getter beside its constant.
    item->GetCoef(&rec.Coef.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetCoefTable(a, b); }, rec.Coef);
    item->GetCoefFactor(&rec.CoefFactor);
    return true;
}

} // namespace substra
