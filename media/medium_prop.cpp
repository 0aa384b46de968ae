/*
 * Chooses the media object's functions once, at construction, and then only forwards. The
 * constructor copies member function pointers into a MediumBindings set, by medium type from the
 * tables and by kind from bind_kind, and each property method calls through its own slot. An empty
 * slot leads to a log message and a result of 0 instead of a call. The constructor sets pMedia
 * before it fills any slot, and destroy clears both, so the forwarding methods test only the slot
 * and take pMedia as valid when it is filled. The media object is not owned and must stay alive as
 * long as calls are forwarded.
 */
#include "media/medium_prop.h"

#include <array>

#include "media/host_services.h"

using A = CMediaPropAbstract;

namespace {
// Sets the width of the table rows and also the highest type the constructor accepts. Raising it
// alone still compiles: std::array value-initialises omitted entries, so the new type would get
// null in each row and its calls would end in unbound.
constexpr int kMediumTypes = 8;
constexpr int kKinds = 4;

// Bindings of one adapter operation by medium type 1 to 8 (null: empty).
template <class Op>
struct TypeRow {
    // Points to a field of MediumBindings that is itself a member function pointer of type Op. The
    // expression b.*row.binding therefore names the slot to assign, which lets one loop fill
    // differently named slots.
    Op MediumBindings::*binding;
    // Indexed by medium type minus one, so type 7 reads byType[6]. The order of the entries in a
    // row carries the meaning; swapping two of them still compiles, because they share one
    // signature.
    std::array<Op, kMediumTypes> byType;
};

// Operations that take the trailing int. Type 6 shares the entries of type 2 for Cp and Enthalpy
// but has its own for Prandtl and Viscosity. InvMolarMass is empty for types 2, 3 and 6, and the
// first two rows are filled for type 1 only.
const TypeRow<PropertyOpI> kRowsI[] = {
    {&MediumBindings::InvMolarMassAlt, {&A::InvMolarMass2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {&MediumBindings::Gamma, {&A::Gamma, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {&MediumBindings::Cp,
     {&A::Cp, &A::CpLiquid, &A::CpComp, &A::CpCond, &A::CpVap, &A::CpLiquid, &A::cp_mix_rg, &A::Cp_cheq}},
    {&MediumBindings::Prandtl,
     {&A::Pr, &A::PrLiquid, &A::PrLiquidComp, &A::PrCond, &A::PrVap, &A::PrNonNewton, &A::prandtl_mix_rg, &A::Pr_cheq}},
    {&MediumBindings::Enthalpy,
     {&A::Enthalpy, &A::EnthalpyLiquid, &A::EnthalpyComp, &A::EnthalpyCond, &A::EnthalpyVap, &A::EnthalpyLiquid,
      &A::enth_mix_rg, &A::H_cheq}},
    {&MediumBindings::InvMolarMass,
     {&A::InvMolarMass, nullptr, nullptr, &A::InvMolarMassCond, &A::InvMolarMassVap, nullptr, &A::moles_per_kg_rg,
      &A::InvM_cheq}},
    {&MediumBindings::Viscosity,
     {&A::Mu, &A::MuLiquid, &A::MuLiquidComp, &A::MuCond, &A::MuVap, &A::MuNonNewton, &A::visc_mix_rg, &A::Mu_cheq}},
};

// Operations without the trailing int; they need a table of their own because a row holds a single
// signature. The four energy rows at the top and the two pressure, temperature and density rows at
// the end serve type 1 only. SoundSpeed is empty for types 2 and 6.
const TypeRow<PropertyOp> kRows[] = {
    {&MediumBindings::TempFromEnergy, {&A::TempE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {&MediumBindings::EnergyDensity, {&A::EnergyDensity, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {&MediumBindings::SoundSpeedFromEnergy,
     {&A::SoundSpeedE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {&MediumBindings::PressureFromEnergy, {&A::PressE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {&MediumBindings::TempFromEnthalpy,
     {&A::TempH, &A::TempHLiquid, &A::TempHComp, &A::TempHCond, &A::TempHVap, &A::TempHLiquid, &A::temp_from_enth_rg,
      &A::TH_con_cheq}},
    {&MediumBindings::Density,
     {&A::Rho, &A::RhoLiquid, &A::RhoComp, &A::RhoCond, &A::RhoVap, &A::RhoLiquid, &A::dens_mix_rg, &A::Rho_cheq}},
    {&MediumBindings::SoundSpeed,
     {&A::SoundSpeed, nullptr, &A::SoundSpeedComp, &A::SoundSpeedCond, &A::SoundSpeedVap, nullptr, &A::sound_mix_rg,
      &A::A_cheq}},
    {&MediumBindings::TBeta,
     {&A::TBetaGas, &A::TBetaLiquid, &A::TBetaComp, &A::TBetaCond, &A::TBetaVap, &A::TBetaLiquid,
      &A::expansion_mix_rg, &A::TBeta_cheq}},
    {&MediumBindings::PressureFromTempDensity,
     {&A::PressTRho, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
    {&MediumBindings::TempFromPressureDensity,
     {&A::TempPRho, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
};

// A single row, since just one operation has this signature. It has an entry for all eight types,
// so a valid medium type always binds operation 14. Type 7 enters a differently named function
// that receives the same arguments in the same positions.
const std::array<EnergyOp, kMediumTypes> kEnergyRow = {
    &A::RhoT, &A::RhoTLiquid, &A::RhoTComp, &A::RhoTCond, &A::RhoTVap, &A::RhoTLiquid, &A::RealGasStateFromTotalPH,
    &A::RhoT_con_cheq};

// Requires type in 1 to 8, which the constructor checks; the index is not tested here, and type 0
// would read element -1. For type 2, t is 1, so Cp becomes CpLiquid, Density becomes RhoLiquid and
// Gamma becomes null.
void bind_medium_type(MediumBindings& b, int type) {
    const int t = type - 1;
    for (const auto& row : kRowsI) b.*row.binding = row.byType[t];
    for (const auto& row : kRows) b.*row.binding = row.byType[t];
    b.DensityTempFromEnergy = kEnergyRow[t];
    // Slots with signatures that fit neither table are set by hand. For other types they are not
    // written, so they keep the null from the value-initialised bindings.
    if (type == 6) b.ViscosityFromShearRate = &A::MuShearRate;
    if (type == 1 || type == 2) {
        b.RealGasAuxOnes = &A::RealGasAuxOnes;
        b.RealGasAuxCoefficient = &A::RealGasAuxCoefficient;
    }
}

// Kind 1: conductivity, diffusivity and heat capacity of solids; kind 2:
// porosity and flow resistance; kind 3: both and the matrix coefficient;
// kind 4: electrical conductivity.
void bind_kind(MediumBindings& b, int kind) {
    // Kind 3 makes both flags true and so fills six slots: two porous, one matrix and three solid.
    // Kind 4 makes both false and fills one. Slots that do not apply are left as they are, so
    // nothing set by bind_medium_type is lost.
    const bool solid = kind == 1 || kind == 3;
    const bool porous = kind == 2 || kind == 3;
    if (porous) {
        b.Porosity = &A::Porosity;
        b.PorousResistance = &A::PorousResistance;
    }
    if (kind == 3) b.PorousMatrixCoefficient = &A::PorousMatrixCoefficient;
    if (solid) {
        b.SolidConductivity = &A::SolidConductivity;
        b.SolidDiffusivity = &A::SolidDiffusivityOfCell;
        b.SolidHeatCapacity = &A::SolidHeatCapacityOfCell;
    }
    if (kind == 4) b.ElectricConductivity = &A::ElectricConductivity;
}

// Gives -1 when there is no cell or the cell has no subdomain, so that an error message can still
// be written for such a call.
int subdomain_of(const CellData* cell) {
    return (cell && cell->pSubdomain) ? cell->pSubdomain->iSubdomain : -1;
}
} // namespace

CMediumProp::CMediumProp(IProjectData* projectData, CMediaPropAbstract* media, int mediumType, int kind) {
    pProjectData = projectData;  // kept for messages, even when nothing is bound
    // Without either object nothing is bound and Initialised stays 0. The adapter is still usable
    // in that state: each property call finds an empty slot, logs and returns 0.
    if (!projectData || !media) return;
    pMedia = media;
    // Type and kind are checked independently, and a value out of range just skips its part. Type
    // 0 with kind 1 gives an adapter with the three solid slots alone; type 1 with kind 2 gives
    // gas properties plus porosity and resistance.
    if (mediumType >= 1 && mediumType <= kMediumTypes) bind_medium_type(bindings, mediumType);
    if (kind >= 1 && kind <= kKinds) bind_kind(bindings, kind);
    // Records that both objects were given, not that a slot was filled; it becomes 1 even if type
    // and kind are both out of range.
    Initialised = 1;
}

CMediumProp::~CMediumProp() { destroy(); }

// Can run more than once on the same object, and does: DeletingDestructor calls it and then delete
// this calls it again through the destructor. The second run finds null pointers and frees
// nothing. pMedia and pProjectData are only dropped, not deleted.
void CMediumProp::destroy() {
    bindings = MediumBindings{};
    Status = 0;
    pMedia = nullptr;
    pProjectData = nullptr;
    if (pTable) {
        Cheq_tbl_base* table = pTable;
        // The field is cleared first, so it does not hold a dangling pointer while the table is
        // being destroyed.
        pTable = nullptr;
        delete table;  // through the table's base destructor
    }
    // The model is freed through its own function rather than by delete, so a model stored in this
    // field has to be one that DeleteRealGasModel can take. The null afterwards keeps the second
    // run from freeing it again.
    if (pRealGasModel) {
        DeleteRealGasModel(pRealGasModel);
        pRealGasModel = nullptr;
    }
}

int CMediumProp::Operation0() { return 0; }

// Ends the object's life, so the caller must drop its pointer, and no member may be read after the
// first statement. This is why the result is a constant.
int CMediumProp::Release() {
    DeletingDestructor(1);
    return 0;
}

// Bit 0 of flags decides whether the memory is freed as well. With 1 or 3 the object is deleted
// and null comes back; with 0 or 2 it is emptied but remains allocated, and the caller gets it
// back and still has to free it.
CMediumPropAbstract* CMediumProp::DeletingDestructor(unsigned flags) {
    destroy();
    if (flags & 1) {
        // The adapter was created by CreateCMediumPropAbstract; this is its end.
        delete this;
        return nullptr;
    }
    return this;
}

int CMediumProp::GetStatus() { return Status; }

// The operation number is the one noted beside the slot in MediumBindings, so a logged 15 means
// SoundSpeed. The 0.0 is a placeholder and not a property value; a caller that divides by it has
// to expect that.
double CMediumProp::unbound(int operation, const CellData* cell) const {
    substra::log(pProjectData, "Error: operation %d is not defined for this subdomain nsd = %d\n", operation,
                 subdomain_of(cell));
    return 0.0;
}

// Forwarding: a bound operation is called on the media object with the same
// arguments; an empty binding logs and gives 0 (the host should call only
// what the subdomain's medium binds).
double CMediumProp::InvMolarMassAlt(CellData* c, double a, double b, double* y, int i0) {
    // The parentheses around pMedia->*slot are required, because a function call binds tighter
    // than ->*. The number passed to unbound must match the slot's number in the header, or the
    // message names the wrong operation.
    return bindings.InvMolarMassAlt ? (pMedia->*bindings.InvMolarMassAlt)(c, a, b, y, i0) : unbound(3, c);
}
double CMediumProp::Gamma(CellData* c, double a, double b, double* y, int i0) {
    return bindings.Gamma ? (pMedia->*bindings.Gamma)(c, a, b, y, i0) : unbound(4, c);
}
double CMediumProp::TempFromEnergy(CellData* c, double a, double b, double* y) {
    return bindings.TempFromEnergy ? (pMedia->*bindings.TempFromEnergy)(c, a, b, y) : unbound(5, c);
}
double CMediumProp::EnergyDensity(CellData* c, double a, double b, double* y) {
    return bindings.EnergyDensity ? (pMedia->*bindings.EnergyDensity)(c, a, b, y) : unbound(6, c);
}
double CMediumProp::SoundSpeedFromEnergy(CellData* c, double a, double b, double* y) {
    return bindings.SoundSpeedFromEnergy ? (pMedia->*bindings.SoundSpeedFromEnergy)(c, a, b, y) : unbound(7, c);
}
double CMediumProp::PressureFromEnergy(CellData* c, double a, double b, double* y) {
    return bindings.PressureFromEnergy ? (pMedia->*bindings.PressureFromEnergy)(c, a, b, y) : unbound(8, c);
}
double CMediumProp::Cp(CellData* c, double a, double b, double* y, int i0) {
    return bindings.Cp ? (pMedia->*bindings.Cp)(c, a, b, y, i0) : unbound(9, c);
}
double CMediumProp::TempFromEnthalpy(CellData* c, double a, double b, double* y) {
    return bindings.TempFromEnthalpy ? (pMedia->*bindings.TempFromEnthalpy)(c, a, b, y) : unbound(10, c);
}
double CMediumProp::Density(CellData* c, double a, double b, double* y) {
    return bindings.Density ? (pMedia->*bindings.Density)(c, a, b, y) : unbound(11, c);
}
double CMediumProp::Prandtl(CellData* c, double a, double b, double* y, int i0) {
    return bindings.Prandtl ? (pMedia->*bindings.Prandtl)(c, a, b, y, i0) : unbound(12, c);
}
double CMediumProp::Enthalpy(CellData* c, double a, double b, double* y, int i0) {
    return bindings.Enthalpy ? (pMedia->*bindings.Enthalpy)(c, a, b, y, i0) : unbound(13, c);
}
// Results come back through rho and T. When the slot is empty neither is written, so they keep
// whatever the caller had in them.
double CMediumProp::DensityTempFromEnergy(CellData* c, double E, double p, double unused, double* y, double K,
                                          double F, double G, double rho0, double T0, double* rho, double* T) {
    return bindings.DensityTempFromEnergy
               ? (pMedia->*bindings.DensityTempFromEnergy)(c, E, p, unused, y, K, F, G, rho0, T0, rho, T)
               : unbound(14, c);
}
// For a type 2 medium this slot is null, so the call logs operation 15 and gives 0.
double CMediumProp::SoundSpeed(CellData* c, double a, double b, double* y) {
    return bindings.SoundSpeed ? (pMedia->*bindings.SoundSpeed)(c, a, b, y) : unbound(15, c);
}
double CMediumProp::InvMolarMass(CellData* c, double a, double b, double* y, int i0) {
    return bindings.InvMolarMass ? (pMedia->*bindings.InvMolarMass)(c, a, b, y, i0) : unbound(16, c);
}
double CMediumProp::Viscosity(CellData* c, double a, double b, double* y, int i0) {
    return bindings.Viscosity ? (pMedia->*bindings.Viscosity)(c, a, b, y, i0) : unbound(17, c);
}
double CMediumProp::TBeta(CellData* c, double a, double b, double* y) {
    return bindings.TBeta ? (pMedia->*bindings.TBeta)(c, a, b, y) : unbound(18, c);
}
double CMediumProp::Porosity(CellData* c, double* porosity) {
    return bindings.Porosity ? (pMedia->*bindings.Porosity)(c, porosity) : unbound(19, c);
}
// The int operations convert unbound's 0.0 to 0. The output arrays, here tensor, are left
// untouched in that case.
int CMediumProp::PorousResistance(CellData* c, int flag, double* state, double* tensor) {
    return bindings.PorousResistance ? (pMedia->*bindings.PorousResistance)(c, flag, state, tensor)
                                     : static_cast<int>(unbound(20, c));
}
double CMediumProp::PorousMatrixCoefficient(CellData* c) {
    return bindings.PorousMatrixCoefficient ? (pMedia->*bindings.PorousMatrixCoefficient)(c) : unbound(21, c);
}
// With an empty slot count is not written either, so the caller should set it beforehand if it
// reads it after the call.
int CMediumProp::SolidConductivity(CellData* c, double* values, int* count, double* axes) {
    return bindings.SolidConductivity ? (pMedia->*bindings.SolidConductivity)(c, values, count, axes)
                                      : static_cast<int>(unbound(22, c));
}
int CMediumProp::ElectricConductivity(CellData* c, double* values, int* count, double* axes) {
    return bindings.ElectricConductivity ? (pMedia->*bindings.ElectricConductivity)(c, values, count, axes)
                                         : static_cast<int>(unbound(23, c));
}
int CMediumProp::SolidDiffusivity(CellData* c, double* diffusivity) {
    return bindings.SolidDiffusivity ? (pMedia->*bindings.SolidDiffusivity)(c, diffusivity)
                                     : static_cast<int>(unbound(24, c));
}
double CMediumProp::SolidHeatCapacity(CellData* c, double T) {
    return bindings.SolidHeatCapacity ? (pMedia->*bindings.SolidHeatCapacity)(c, T) : unbound(25, c);
}
double CMediumProp::ViscosityFromShearRate(CellData* c, double rate, int u1, int u2) {
    return bindings.ViscosityFromShearRate ? (pMedia->*bindings.ViscosityFromShearRate)(c, rate, u1, u2)
                                           : unbound(26, c);
}
// This method and the next log a text of their own instead of an operation number, so 27 and 28 do
// not appear in messages from unbound.
double CMediumProp::PressureFromTempDensity(CellData* c, double a, double b, double* y) {
    if (bindings.PressureFromTempDensity) return (pMedia->*bindings.PressureFromTempDensity)(c, a, b, y);
    substra::log(pProjectData, "Error: Pressure function is not defined for this subdomain nsd = %d\n",
                 subdomain_of(c));
    return 0.0;
}
double CMediumProp::TempFromPressureDensity(CellData* c, double a, double b, double* y) {
    if (bindings.TempFromPressureDensity) return (pMedia->*bindings.TempFromPressureDensity)(c, a, b, y);
    substra::log(pProjectData, "Error: Temperature function is not defined for this subdomain nsd = %d\n",
                 subdomain_of(c));
    return 0.0;
}
// Bound for medium types 1 and 2 only; on an empty slot r1 and r2 are left unchanged.
double CMediumProp::RealGasAuxOnes(CellData* c, double a, double b, double* y, double* r1, double* r2) {
    return bindings.RealGasAuxOnes ? (pMedia->*bindings.RealGasAuxOnes)(c, a, b, y, r1, r2) : unbound(29, c);
}
double CMediumProp::RealGasAuxCoefficient(CellData* c, double a, double b, int flag) {
    return bindings.RealGasAuxCoefficient ? (pMedia->*bindings.RealGasAuxCoefficient)(c, a, b, flag)
                                          : unbound(30, c);
}
