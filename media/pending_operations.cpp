// Entries of the operations whose media are not built yet. Each reports the
// call through the host's log, so that a host never takes their 0 for a
// property value, and writes nothing else.
#include "media/host_services.h"
#include "media/media_prop.h"

// Shared tail of the entries below. It is const and returns a double, so an entry can log and
// produce its result in one return expression. There is no filter for repeats: an entry called
// once per cell over 1000 cells sends 1000 messages.
double CMediaProp::not_yet_available(const char* operation) const {
    // The operation name goes through %s and not into the format itself, so a percent sign in a
    // name could not disturb the formatting. The name is typed by hand in each entry and must be
    // kept equal to the method's name, because it is the only part of the message that tells the
    // entries apart.
    substra::log(pProjectData, "Error: %s is not yet available in this build of the media library\n", operation);
    // Zero converts exactly to int, which the entries with an integer result rely on.
    return 0.0;
}

// The parameters are unnamed, so the entry cannot read them: the cell pointer may be null here,
// and the array behind the double pointer is neither read nor changed. MixCp is not consulted, so
// the result is 0 even for a cell whose records hold a heat capacity.
double CMediaProp::Cp(CellData*, double, double, double*, int) { return not_yet_available("Cp"); }
// Takes the subdomain directly instead of a cell, unlike InvMolarMass next to it. A host that
// inverts the result divides by zero and gets infinity in floating point.
double CMediaProp::InvMolarMassFrom(SubdomainData*, double*, int) { return not_yet_available("InvMolarMassFrom"); }
double CMediaProp::InvMolarMass(CellData*, double, double, double*, int) { return not_yet_available("InvMolarMass"); }
double CMediaProp::InvMolarMass2(CellData*, double, double, double*, int) { return not_yet_available("InvMolarMass2"); }
double CMediaProp::Gamma(CellData*, double, double, double*, int) { return not_yet_available("Gamma"); }
// Independent of MixMu and MixMuNorm, which can be called directly and do compute a viscosity from
// the records.
double CMediaProp::Mu(CellData*, double, double, double*, int) { return not_yet_available("Mu"); }
double CMediaProp::Pr(CellData*, double, double, double*, int) { return not_yet_available("Pr"); }
// A zero cannot be recognised as a failure from its value alone: ComponentEnthalpy also gives 0
// for a constant heat capacity at T = 0. The log message is what separates the two.
double CMediaProp::Enthalpy(CellData*, double, double, double*, int) { return not_yet_available("Enthalpy"); }
double CMediaProp::Rho(CellData*, double, double, double*) { return not_yet_available("Rho"); }
double CMediaProp::SoundSpeed(CellData*, double, double, double*) { return not_yet_available("SoundSpeed"); }
double CMediaProp::SoundSpeedE(CellData*, double, double, double*) { return not_yet_available("SoundSpeedE"); }
double CMediaProp::TempH(CellData*, double, double, double*) { return not_yet_available("TempH"); }
// Five plain doubles follow the array, so the compiler cannot catch arguments passed in the wrong
// order. The two trailing pointers are not written, and variables behind them keep what the caller
// had put there.
double CMediaProp::RhoT(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) { return not_yet_available("RhoT"); }
double CMediaProp::TBetaGas(CellData*, double, double, double*) { return not_yet_available("TBetaGas"); }
double CMediaProp::EnergyDensity(CellData*, double, double, double*) { return not_yet_available("EnergyDensity"); }
double CMediaProp::TempE(CellData*, double, double, double*) { return not_yet_available("TempE"); }
double CMediaProp::PressE(CellData*, double, double, double*) { return not_yet_available("PressE"); }
// The long pointer list is left untouched. A host that passes uninitialised variables still has
// uninitialised variables after the call, so they need a value beforehand if they are read
// regardless of the outcome.
double CMediaProp::PropsPT(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsPT"); }
double CMediaProp::PropsRhoT(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsRhoT"); }
double CMediaProp::PropsRhoP(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsRhoP"); }
// Three scalars come before the array and three after it, which sets this signature apart from
// PropsPT and PropsRhoT. The Liquid, Comp, Cond and Vap entries whose names begin with PropsEnergy
// repeat it exactly.
double CMediaProp::PropsEnergy(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsEnergy"); }
// A scalar sits between the array and the pointer list. PropsRhoP has no such argument, so the two
// calls are not interchangeable.
double CMediaProp::PropsERho(CellData*, double, double, double*, double, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsERho"); }
double CMediaProp::PressTRho(CellData*, double, double, double*) { return not_yet_available("PressTRho"); }
double CMediaProp::TempPRho(CellData*, double, double, double*) { return not_yet_available("TempPRho"); }
// The Liquid entries do not look at the subdomain's ModelCode, and neither do the others here.
// Calling one for a gas cell therefore gives the same outcome as calling it for a liquid cell.
double CMediaProp::CpLiquid(CellData*, double, double, double*, int) { return not_yet_available("CpLiquid"); }
double CMediaProp::MuLiquid(CellData*, double, double, double*, int) { return not_yet_available("MuLiquid"); }
double CMediaProp::MuNonNewton(CellData*, double, double, double*, int) { return not_yet_available("MuNonNewton"); }
double CMediaProp::PrLiquid(CellData*, double, double, double*, int) { return not_yet_available("PrLiquid"); }
double CMediaProp::PrNonNewton(CellData*, double, double, double*, int) { return not_yet_available("PrNonNewton"); }
double CMediaProp::EnthalpyLiquid(CellData*, double, double, double*, int) { return not_yet_available("EnthalpyLiquid"); }
// Returns 0 as a density, so a specific volume formed from it would be infinite. The function
// CompressibleLiquidDensity is separate and takes a substance record instead of a cell.
double CMediaProp::RhoLiquid(CellData*, double, double, double*) { return not_yet_available("RhoLiquid"); }
double CMediaProp::TempHLiquid(CellData*, double, double, double*) { return not_yet_available("TempHLiquid"); }
// Has the same parameter list as RhoT, so a pointer to member of one type can hold either. The
// same holds for RhoTComp, RhoTCond and RhoTVap.
double CMediaProp::RhoTLiquid(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) { return not_yet_available("RhoTLiquid"); }
double CMediaProp::TBetaLiquid(CellData*, double, double, double*) { return not_yet_available("TBetaLiquid"); }
double CMediaProp::PropsPTLiquid(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsPTLiquid"); }
double CMediaProp::PropsEnergyLiquid(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsEnergyLiquid"); }
double CMediaProp::CpComp(CellData*, double, double, double*, int) { return not_yet_available("CpComp"); }
double CMediaProp::RhoComp(CellData*, double, double, double*) { return not_yet_available("RhoComp"); }
double CMediaProp::MuLiquidComp(CellData*, double, double, double*, int) { return not_yet_available("MuLiquidComp"); }
double CMediaProp::PrLiquidComp(CellData*, double, double, double*, int) { return not_yet_available("PrLiquidComp"); }
// CompressibleLiquidEnthalpy and the code 600 branch of MixEnthalpy are not reached from here, so
// no pressure correction enters the result.
double CMediaProp::EnthalpyComp(CellData*, double, double, double*, int) { return not_yet_available("EnthalpyComp"); }
double CMediaProp::SoundSpeedComp(CellData*, double, double, double*) { return not_yet_available("SoundSpeedComp"); }
double CMediaProp::TempHComp(CellData*, double, double, double*) { return not_yet_available("TempHComp"); }
double CMediaProp::RhoTComp(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) { return not_yet_available("RhoTComp"); }
// Does not go through MixTBeta, so a missing medium adapter is not reported by this call; its only
// message is the one about availability.
double CMediaProp::TBetaComp(CellData*, double, double, double*) { return not_yet_available("TBetaComp"); }
double CMediaProp::PropsPTComp(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsPTComp"); }
double CMediaProp::PropsEnergyComp(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsEnergyComp"); }
double CMediaProp::TempHCond(CellData*, double, double, double*) { return not_yet_available("TempHCond"); }
double CMediaProp::RhoTCond(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) { return not_yet_available("RhoTCond"); }
// The scalar after the array is part of the signature shared with RhoH0Vap and RhoH0_cheq, and
// RhoCond lacks it.
double CMediaProp::RhoH0Cond(CellData*, double, double, double*, double) { return not_yet_available("RhoH0Cond"); }
double CMediaProp::PropsEnergyCond(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsEnergyCond"); }
double CMediaProp::PropsPTCond(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsPTCond"); }
double CMediaProp::RhoCond(CellData*, double, double, double*) { return not_yet_available("RhoCond"); }
double CMediaProp::EnthalpyCond(CellData*, double, double, double*, int) { return not_yet_available("EnthalpyCond"); }
double CMediaProp::CpCond(CellData*, double, double, double*, int) { return not_yet_available("CpCond"); }
double CMediaProp::SoundSpeedCond(CellData*, double, double, double*) { return not_yet_available("SoundSpeedCond"); }
double CMediaProp::InvMolarMassCond(CellData*, double, double, double*, int) { return not_yet_available("InvMolarMassCond"); }
double CMediaProp::TBetaCond(CellData*, double, double, double*) { return not_yet_available("TBetaCond"); }
double CMediaProp::MuCond(CellData*, double, double, double*, int) { return not_yet_available("MuCond"); }
double CMediaProp::PrCond(CellData*, double, double, double*, int) { return not_yet_available("PrCond"); }
// The int pointer is not written, not even with a failure code. A host that tests the integer
// afterwards sees its own earlier value, so it has to be set before the call.
double CMediaProp::HumidityFractionCond(SubdomainData*, double, double, double, double, int*) { return not_yet_available("HumidityFractionCond"); }
double CMediaProp::HumidityFractionCellCond(CellData*, double, double, double, double, int*) { return not_yet_available("HumidityFractionCellCond"); }
// Has no fraction array among its parameters, in contrast to LiquidFractionCond, which takes one
// pointer to double as well as the int pointer.
double CMediaProp::RelHumidityCond(CellData*, double, double, int*) { return not_yet_available("RelHumidityCond"); }
double CMediaProp::LiquidFractionCond(CellData*, double, double, double, double*, int*) { return not_yet_available("LiquidFractionCond"); }
// Has no return value, so the zero is dropped and the log message is the whole effect. Despite its
// name, a call is therefore visible to the host.
void CMediaProp::NoOpCond1() { not_yet_available("NoOpCond1"); }
void CMediaProp::NoOpCond2() { not_yet_available("NoOpCond2"); }
double CMediaProp::TempHVap(CellData*, double, double, double*) { return not_yet_available("TempHVap"); }
// Keeps the parameter list of RhoT, including the two trailing pointers that stay unwritten.
double CMediaProp::RhoTVap(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) { return not_yet_available("RhoTVap"); }
double CMediaProp::RhoH0Vap(CellData*, double, double, double*, double) { return not_yet_available("RhoH0Vap"); }
double CMediaProp::PropsEnergyVap(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsEnergyVap"); }
double CMediaProp::PropsPTVap(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("PropsPTVap"); }
double CMediaProp::RhoVap(CellData*, double, double, double*) { return not_yet_available("RhoVap"); }
double CMediaProp::EnthalpyVap(CellData*, double, double, double*, int) { return not_yet_available("EnthalpyVap"); }
double CMediaProp::CpVap(CellData*, double, double, double*, int) { return not_yet_available("CpVap"); }
double CMediaProp::SoundSpeedVap(CellData*, double, double, double*) { return not_yet_available("SoundSpeedVap"); }
double CMediaProp::InvMolarMassVap(CellData*, double, double, double*, int) { return not_yet_available("InvMolarMassVap"); }
double CMediaProp::TBetaVap(CellData*, double, double, double*) { return not_yet_available("TBetaVap"); }
double CMediaProp::MuVap(CellData*, double, double, double*, int) { return not_yet_available("MuVap"); }
double CMediaProp::PrVap(CellData*, double, double, double*, int) { return not_yet_available("PrVap"); }
// Works on a substance record instead of a cell, so no component lookup precedes it and a null
// record does no harm in this body. The three pointers at the end are not written.
double CMediaProp::VapourFraction(SubstanceRecord*, double, double, double, double*, double*, double*) { return not_yet_available("VapourFraction"); }
double CMediaProp::GasVolumeFraction(SubstanceRecord*, double, double, double) { return not_yet_available("GasVolumeFraction"); }
// The entries with the cheq suffix do not touch the subdomain's equilibrium table: they neither
// create nor read one, so their outcome is the same whether or not a table exists.
double CMediaProp::TH_con_cheq(CellData*, double, double, double*) { return not_yet_available("TH_con_cheq"); }
double CMediaProp::RhoT_con_cheq(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) { return not_yet_available("RhoT_con_cheq"); }
double CMediaProp::RhoH0_cheq(CellData*, double, double, double*, double) { return not_yet_available("RhoH0_cheq"); }
double CMediaProp::RTE_con_cheq(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("RTE_con_cheq"); }
double CMediaProp::Props_pT_cheq(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("Props_pT_cheq"); }
double CMediaProp::Props_rT_cheq(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("Props_rT_cheq"); }
double CMediaProp::RP_con_cheq(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("RP_con_cheq"); }
// Shares its parameter list with PropsERho, including the scalar after the array.
double CMediaProp::RE_con_vT_cheq(CellData*, double, double, double*, double, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("RE_con_vT_cheq"); }
double CMediaProp::Rho_cheq(CellData*, double, double, double*) { return not_yet_available("Rho_cheq"); }
double CMediaProp::H_cheq(CellData*, double, double, double*, int) { return not_yet_available("H_cheq"); }
double CMediaProp::Cp_cheq(CellData*, double, double, double*, int) { return not_yet_available("Cp_cheq"); }
double CMediaProp::A_cheq(CellData*, double, double, double*) { return not_yet_available("A_cheq"); }
double CMediaProp::A_con_vT_cheq(CellData*, double, double, double*) { return not_yet_available("A_con_vT_cheq"); }
double CMediaProp::InvM_cheq(CellData*, double, double, double*, int) { return not_yet_available("InvM_cheq"); }
double CMediaProp::TBeta_cheq(CellData*, double, double, double*) { return not_yet_available("TBeta_cheq"); }
double CMediaProp::Mu_cheq(CellData*, double, double, double*, int) { return not_yet_available("Mu_cheq"); }
double CMediaProp::Pr_cheq(CellData*, double, double, double*, int) { return not_yet_available("Pr_cheq"); }
double CMediaProp::M_con_vT_cheq(CellData*, double, double, double*) { return not_yet_available("M_con_vT_cheq"); }
double CMediaProp::Gamma_con_vT_cheq(CellData*, double, double, double*) { return not_yet_available("Gamma_con_vT_cheq"); }
double CMediaProp::RhoE_con_cheq(CellData*, double, double, double*) { return not_yet_available("RhoE_con_cheq"); }
double CMediaProp::T_con_vT_cheq(CellData*, double, double, double*) { return not_yet_available("T_con_vT_cheq"); }
double CMediaProp::P_con_vT_cheq(CellData*, double, double, double*) { return not_yet_available("P_con_vT_cheq"); }
// Takes the cell alone and returns a double. Used as a condition, the 0 reads as false, which here
// says nothing about the cell.
double CMediaProp::IdealGas_cheq(CellData*) { return not_yet_available("IdealGas_cheq"); }
// This and the seven fraction entries after it share one parameter list, so a mistaken choice
// among them compiles cleanly. The name in the log message shows which one was actually called.
double CMediaProp::ProdFrac_cheq(CellData*, double, double, double*) { return not_yet_available("ProdFrac_cheq"); }
double CMediaProp::FuelFrac_cheq(CellData*, double, double, double*) { return not_yet_available("FuelFrac_cheq"); }
double CMediaProp::OxidFrac_cheq(CellData*, double, double, double*) { return not_yet_available("OxidFrac_cheq"); }
double CMediaProp::ProdMoleFrac_cheq(CellData*, double, double, double*) { return not_yet_available("ProdMoleFrac_cheq"); }
double CMediaProp::FuelMoleFrac_cheq(CellData*, double, double, double*) { return not_yet_available("FuelMoleFrac_cheq"); }
double CMediaProp::OxidMoleFrac_cheq(CellData*, double, double, double*) { return not_yet_available("OxidMoleFrac_cheq"); }
double CMediaProp::FuelStreamMoleFrac_cheq(CellData*, double, double, double*) { return not_yet_available("FuelStreamMoleFrac_cheq"); }
double CMediaProp::OxidStreamMoleFrac_cheq(CellData*, double, double, double*) { return not_yet_available("OxidStreamMoleFrac_cheq"); }
// The zero is cast to int to match the return type. The pointers for the count, the index list and
// the names are not written, so a host must not walk or free lists through them on the strength of
// this call.
int CMediaProp::Products_cheq(SubdomainData*, int*, int**, char**) { return static_cast<int>(not_yet_available("Products_cheq")); }
// The last parameter is an int that is not range-checked, because it is not used; a negative or
// too large value gives the same 0.
double CMediaProp::ProductY_cheq(CellData*, double, double, double*, int) { return not_yet_available("ProductY_cheq"); }
// The returned 0 is a placeholder, not a count or a verdict that everything lies within range.
int CMediaProp::OutOfRange_cheq(SubdomainData*) { return static_cast<int>(not_yet_available("OutOfRange_cheq")); }
// A zero here does not describe the medium, and a host that divides by it gets infinity or NaN in
// floating point.
double CMediaProp::Porosity(CellData*, double*) { return not_yet_available("Porosity"); }
// The 0 must not be taken as a success status. Invert3x3 does return 0 for success, but here the
// two arrays are left as they were and nothing has been computed.
int CMediaProp::PorousResistance(CellData*, int, double*, double*) { return static_cast<int>(not_yet_available("PorousResistance")); }
double CMediaProp::PorousMatrixCoefficient(CellData*) { return not_yet_available("PorousMatrixCoefficient"); }
// Neither the arrays nor the integer between them is written, so the host cannot learn from the
// integer how the conductivity is laid out. ElectricConductivity has the same parameters and
// leaves them alone in the same way.
int CMediaProp::SolidConductivity(CellData*, double*, int*, double*) { return static_cast<int>(not_yet_available("SolidConductivity")); }
int CMediaProp::ElectricConductivity(CellData*, double*, int*, double*) { return static_cast<int>(not_yet_available("ElectricConductivity")); }
int CMediaProp::SolidDiffusivityOfCell(CellData*, double*) { return static_cast<int>(not_yet_available("SolidDiffusivityOfCell")); }
// Returns the value itself as a double, while SolidDiffusivityOfCell returns an int and takes an
// array. The two neighbours therefore need different handling by a caller.
double CMediaProp::SolidHeatCapacityOfCell(CellData*, double) { return not_yet_available("SolidHeatCapacityOfCell"); }
double CMediaProp::MuShearRate(CellData*, double, int, int) { return not_yet_available("MuShearRate"); }
// The subdomain is not modified. If its pMediumProp is null before the call it is still null
// afterwards, and MixTBeta, as well as MixMu for a liquid with components, will then log their own
// error and return 0.
int CMediaProp::InitSubdomainModels(SubdomainData*) { return static_cast<int>(not_yet_available("InitSubdomainModels")); }
// Takes neither a cell nor a subdomain, and no member is changed by the call, so repeating it has
// no effect beyond another message.
int CMediaProp::BuildSubdomainScale(unsigned char) { return static_cast<int>(not_yet_available("BuildSubdomainScale")); }
// The zero is not a pressure to compare with: any positive pressure would lie above it, whatever
// the substance or temperature.
double CMediaProp::PsatVap(SubstanceRecord*, double, double) { return not_yet_available("PsatVap"); }
