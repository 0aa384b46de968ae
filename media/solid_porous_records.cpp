// Solid and porous records: release and the readers that fill them from the
// items of the host's solid and porous libraries.
#include <cstring>

#include "media/host_services.h"
#include "media/substance_records.h"

namespace substra {
namespace {
// Insulating direction: no resistivity given, so none conducts.
constexpr double kInsulatorResistivity = 1e20;

template <class Getter>
void read_pair(IProjectData* host, Getter getter, int32_t& count, double*& T, double*& values) {
    host_free(host, T);
    host_free(host, values);
    count = 0;
    std::vector<double> a, b;
    getter(a, b);
    if (a.empty() || a.size() != b.size()) return;
    T = copy_to_host(host, a, kTagItemVector);
    values = copy_to_host(host, b, kTagItemValues);
    if (!T || !values) {
        host_free(host, T);
        host_free(host, values);
        return;
    }
    count = static_cast<int32_t>(a.size());
}

template <class Table, class Getter>
void read_group(IProjectData* host, Getter getter, Table& t) {
    read_pair(host, getter, t.count, t.T, t.values);
}

template <class Table>
void free_group(IProjectData* host, Table& t) {
    host_free(host, t.T);
    host_free(host, t.values);
    t.count = 0;
}

void set_insulating(CountTable& t) {
    t.count = 0;
    t.value = kInsulatorResistivity;
}

// Starts a solid reader: release, a fresh name and the GUID of the key.
bool begin_solid(SolidRecord& rec, IMediaItem* item, IProjectData* host, const CKestraString& key) {
    ReleaseSolid(rec, host);
    std::memset(&rec, 0, sizeof rec);
    if (!item) return false;
    rec.Name = new_string();
    item->GetName(*rec.Name);
    rec.Guid = guid_utils::BuildGUIDFromString(key.c_str());
    return true;
}
} // namespace

void ReleaseSolid(SolidRecord& rec, IProjectData* host) {
    delete_string(rec.Name);
    free_group(host, rec.Lambda1);
    free_group(host, rec.Cp);
    free_group(host, rec.Lambda2);
    free_group(host, rec.Lambda3);
    free_group(host, rec.Resistivity1);
    free_group(host, rec.Resistivity2);
    free_group(host, rec.Resistivity3);
    free_group(host, rec.ExtraValue);
}

bool ReadSolidRecord(SolidRecord& rec, ISolidItem* item, IProjectData* host, const CKestraString& key) {
    if (!begin_solid(rec, item, host, key)) return false;
    item->GetValue0(&rec.SolidValue0);
    item->GetRho(&rec.Rho);
    item->GetLambda1(&rec.Lambda1.value);
    read_group(host, [&](auto& a, auto& b) { item->GetLambda1Table(a, b); }, rec.Lambda1);
    item->GetLambda2(&rec.Lambda2.value);
    read_group(host, [&](auto& a, auto& b) { item->GetLambda2Table(a, b); }, rec.Lambda2);
    item->GetLambda3(&rec.Lambda3.value);
    read_group(host, [&](auto& a, auto& b) { item->GetLambda3Table(a, b); }, rec.Lambda3);
    item->GetLambdaCount(&rec.LambdaCount);
    item->GetCp(&rec.Cp.value);
    read_group(host, [&](auto& a, auto& b) { item->GetCpTable(a, b); }, rec.Cp);
    item->GetInsulator1(&rec.Insulator1);
    item->GetInsulator2(&rec.Insulator2);
    item->GetInsulator3(&rec.Insulator3);
    if (rec.Insulator1) set_insulating(rec.Resistivity1);
    else {
        item->GetResistivity1(&rec.Resistivity1.value);
        read_group(host, [&](auto& a, auto& b) { item->GetResistivity1Table(a, b); }, rec.Resistivity1);
    }
    if (rec.Insulator2) set_insulating(rec.Resistivity2);
    else {
        item->GetResistivity2(&rec.Resistivity2.value);
        read_group(host, [&](auto& a, auto& b) { item->GetResistivity2Table(a, b); }, rec.Resistivity2);
    }
    if (rec.Insulator3) set_insulating(rec.Resistivity3);
    else {
        item->GetResistivity3(&rec.Resistivity3.value);
        read_group(host, [&](auto& a, auto& b) { item->GetResistivity3Table(a, b); }, rec.Resistivity3);
    }
    bool extra = false;
    item->GetHasExtra(&extra);
    if (extra) {
        item->GetExtraValue(&rec.ExtraValue.value);
        read_group(host, [&](auto& a, auto& b) { item->GetExtraTable(a, b); }, rec.ExtraValue);
        item->GetExtraFactor(&rec.ExtraFactor);
    } else {
        rec.ExtraValue.value = 0;
        rec.ExtraValue.count = 0;
        rec.ExtraFactor = 1;
    }
    return true;
}

bool ReadSimpleSolidRecord(SolidRecord& rec, ISimpleSolidItem* item, IProjectData* host,
                           const CKestraString& key) {
    if (!begin_solid(rec, item, host, key)) return false;
    rec.SolidValue0 = -1;
    item->GetRho(&rec.Rho);
    item->GetLambda1(&rec.Lambda1.value);
    item->GetLambda2(&rec.Lambda2.value);
    item->GetCp(&rec.Cp.value);
    rec.LambdaCount = 2;
    rec.Insulator1 = rec.Insulator2 = rec.Insulator3 = 1;
    set_insulating(rec.Resistivity1);
    set_insulating(rec.Resistivity2);
    set_insulating(rec.Resistivity3);
    rec.ExtraFactor = 1;
    rec.ExtraValue.value = 0;
    return true;
}

void ReleasePorous(PorousRecord& rec, IProjectData* host) {
    for (DirectionTable* t : {&rec.DirTable1, &rec.DirTable2, &rec.DirTable3}) {
        host_free(host, t->values);
        host_free(host, t->arguments);
        t->count = 0;
    }
    for (CountTable* t : {&rec.Capacity, &rec.MatrixLambda1, &rec.MatrixLambda2, &rec.MatrixLambda3, &rec.Coef})
        free_group(host, *t);
    for (IHostObject*& object : rec.DirLawObject)
        if (object) {
            object->Release();
            object = nullptr;
        }
}

bool ReadPorousRecord(PorousRecord& rec, IPorousItem* item, IProjectData* host) {
    ReleasePorous(rec, host);
    std::memset(&rec, 0, sizeof rec);
    if (!item) return false;
    using Scalar = void (IPorousItem::*)(double*);
    using Flag = void (IPorousItem::*)(bool*);
    using Text = void (IPorousItem::*)(CKestraString&);
    using Pair = void (IPorousItem::*)(DoubleVector&, DoubleVector&);
    const Flag massFlux[3] = {&IPorousItem::GetDirMassFlux1, &IPorousItem::GetDirMassFlux2,
                              &IPorousItem::GetDirMassFlux3};
    const Scalar linA[3] = {&IPorousItem::GetDirLinA1, &IPorousItem::GetDirLinA2, &IPorousItem::GetDirLinA3};
    const Scalar linB[3] = {&IPorousItem::GetDirLinB1, &IPorousItem::GetDirLinB2, &IPorousItem::GetDirLinB3};
    const Scalar diameter[3] = {&IPorousItem::GetDirDiameter1, &IPorousItem::GetDirDiameter2,
                                &IPorousItem::GetDirDiameter3};
    const Scalar scale[3] = {&IPorousItem::GetDirScale1, &IPorousItem::GetDirScale2, &IPorousItem::GetDirScale3};
    const Scalar tableDiv[3] = {&IPorousItem::GetDirTableDiv1, &IPorousItem::GetDirTableDiv2,
                                &IPorousItem::GetDirTableDiv3};
    const Scalar tableValue[3] = {&IPorousItem::GetDirTableValue1, &IPorousItem::GetDirTableValue2,
                                  &IPorousItem::GetDirTableValue3};
    const Pair table[3] = {&IPorousItem::GetDirTable1, &IPorousItem::GetDirTable2, &IPorousItem::GetDirTable3};
    const Text lawObject[3] = {&IPorousItem::GetDirLawObject1, &IPorousItem::GetDirLawObject2,
                               &IPorousItem::GetDirLawObject3};
    DirectionTable* dirTable[3] = {&rec.DirTable1, &rec.DirTable2, &rec.DirTable3};
    double* dirValue[3] = {&rec.DirTableValue1, &rec.DirTableValue2, &rec.DirTableValue3};
    for (int d = 0; d < 3; ++d) {
        bool flag = false;
        (item->*massFlux[d])(&flag);
        rec.DirMassFlux[d] = flag;
        (item->*linA[d])(&rec.DirLinA[d]);
        (item->*linB[d])(&rec.DirLinB[d]);
        (item->*diameter[d])(&rec.DirDiameter[d]);
        (item->*scale[d])(&rec.DirScale[d]);
        (item->*tableDiv[d])(&rec.DirTableDiv[d]);
        read_pair(host, [&](auto& a, auto& b) { (item->*table[d])(a, b); }, dirTable[d]->count,
                  dirTable[d]->arguments, dirTable[d]->values);
        (item->*tableValue[d])(dirValue[d]);
    }
    item->GetResistanceLaw(&rec.ResistanceLaw);
    item->GetAnisotropy(&rec.Anisotropy);
    item->GetPorosity(&rec.Porosity);
    item->GetRefViscosity(&rec.RefViscosity);
    item->GetResistanceDiv(&rec.ResistanceDiv);
    for (int d = 0; d < 3; ++d) {
        CKestraString text;
        (item->*lawObject[d])(text);
        if (!text.IsEmpty() && host) rec.DirLawObject[d] = host->FindObject(text.c_str());
    }
    bool flag = false;
    item->GetHasMatrix(&flag);
    rec.HasMatrix = flag;
    flag = false;
    item->GetCapacityIsBulk(&flag);
    rec.CapacityIsBulk = flag;
    item->GetCapacityFactor(&rec.CapacityFactor);
    item->GetValue20(&rec.PorValue20);
    item->GetCapacity(&rec.Capacity.value);
    read_group(host, [&](auto& a, auto& b) { item->GetCapacityTable(a, b); }, rec.Capacity);
    item->GetMatrixLambda1(&rec.MatrixLambda1.value);
    read_group(host, [&](auto& a, auto& b) { item->GetMatrixLambda1Table(a, b); }, rec.MatrixLambda1);
    item->GetMatrixLambda2(&rec.MatrixLambda2.value);
    read_group(host, [&](auto& a, auto& b) { item->GetMatrixLambda2Table(a, b); }, rec.MatrixLambda2);
    item->GetMatrixLambda3(&rec.MatrixLambda3.value);
    read_group(host, [&](auto& a, auto& b) { item->GetMatrixLambda3Table(a, b); }, rec.MatrixLambda3);
    item->GetMatrixLambdaCount(&rec.MatrixLambdaCount);
    item->GetCoefScaled(&rec.CoefScaled);
    // The coefficient's table comes from the getter beside its constant.
    item->GetCoef(&rec.Coef.value);
    read_group(host, [&](auto& a, auto& b) { item->GetCoefTable(a, b); }, rec.Coef);
    item->GetCoefFactor(&rec.CoefFactor);
    return true;
}

} // namespace substra
