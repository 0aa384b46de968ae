// The library frame seen from a host: the exports, the order of the
// interfaces' operations, creation and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "tests/media/slot_of.h"
#include "tests/media/test_host.h"
#include "tests/support/run_program.h"

namespace {

// Pins down the binary contract between the library and its callers, then the lifetime of the
// objects it hands out. The export test parses the output of nm into a name list, and the two
// interface tests compare slot_of results with fixed positions. The remaining tests run on the
// SubstraHost fixture, where objects made through the library are bound to a TestHost that counts
// memory blocks and records registrations. Each of those objects has to be released before the
// test ends, and adapters go before the media object they were created with.
TEST(SubstraExports, AreExactlyTheThreeFactories) {
    // The -D option reads the dynamic symbol table, which is what a loader resolves against, and
    // --defined-only leaves out symbols the library merely imports. Names are printed undecoded
    // because no demangling option is given.
    const auto r = testsupport::run_program("/usr/bin/nm",
                                            {"-D", "--defined-only", std::string(TARNVALE_BIN_DIR) + "/libSubstra.so"});
    // Stops here when nm fails, since an empty list would otherwise be reported as three missing
    // exports; the error output of nm is shown instead.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> names;
    std::istringstream in(r.out);
    // One symbol per line.
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A defined symbol prints as three fields separated by spaces: address, type letter, name.
        // Extraction skips the padding, so the column widths do not matter.
        fields >> address >> type >> name;
        // A line with fewer than three fields leaves name empty and is dropped, so blank lines do
        // not become entries.
        if (!name.empty()) names.push_back(name);
    }
    // Makes the comparison independent of the order nm prints in. The expected list has to be in
    // the same byte order: CreateCMedia... comes before CreateCMedium... because 'a' sorts before
    // 'u'.
    std::sort(names.begin(), names.end());
    // Whole vectors are compared, so an extra export fails just as a missing one does. A factory
    // that lost its C linkage would also fail, because its mangled name would appear here.
    EXPECT_EQ(names, (std::vector<std::string>{"CreateCMediaPropAbstract", "CreateCMediumPropAbstract",
                                               "InitProgressAbstract"}));
}

// One expected position of a virtual operation next to the position measured from the interface as
// compiled into this test.
struct SlotRow {
    int expected;
    // Used as the label in a failure message. It is not compared with the member named beside it,
    // so keep the two in step when editing a row.
    const char* name;
    // Result of slot_of for the pointer to member, computed while the row array is being built.
    int actual;
};

// With the common C++ ABIs a compiled caller reaches a virtual function by its position in the
// table, not by its name. Inserting, removing or moving a declaration therefore redirects callers
// built earlier without a link error, and this table turns such a change into a failure.
TEST(SubstraInterfaces, MediaOperationsKeepTheirOrder) {
    // Rows run upward from 0 without gaps, so the index of a row equals its expected slot;
    // rows[13], for example, expects 13 for TempH. An operation added after GetPorous would take
    // slot 178 and need a new row as well as a new count below.
    const SlotRow rows[] = {
        {0, "Operation0", slot_of(&CMediaPropAbstract::Operation0)},
        {1, "Release", slot_of(&CMediaPropAbstract::Release)},
    {2, "Cp", slot_of(&CMediaPropAbstract::Cp)},
    {3, "InvMolarMassFrom", slot_of(&CMediaPropAbstract::InvMolarMassFrom)},
    {4, "InvMolarMass", slot_of(&CMediaPropAbstract::InvMolarMass)},
    {5, "InvMolarMass2", slot_of(&CMediaPropAbstract::InvMolarMass2)},
    {6, "Gamma", slot_of(&CMediaPropAbstract::Gamma)},
    {7, "Mu", slot_of(&CMediaPropAbstract::Mu)},
    {8, "Pr", slot_of(&CMediaPropAbstract::Pr)},
    {9, "Enthalpy", slot_of(&CMediaPropAbstract::Enthalpy)},
    {10, "Rho", slot_of(&CMediaPropAbstract::Rho)},
    {11, "SoundSpeed", slot_of(&CMediaPropAbstract::SoundSpeed)},
    {12, "SoundSpeedE", slot_of(&CMediaPropAbstract::SoundSpeedE)},
    {13, "TempH", slot_of(&CMediaPropAbstract::TempH)},
    {14, "RhoT", slot_of(&CMediaPropAbstract::RhoT)},
    {15, "TBetaGas", slot_of(&CMediaPropAbstract::TBetaGas)},
    {16, "EnergyDensity", slot_of(&CMediaPropAbstract::EnergyDensity)},
    {17, "TempE", slot_of(&CMediaPropAbstract::TempE)},
    {18, "PressE", slot_of(&CMediaPropAbstract::PressE)},
    {19, "PropsPT", slot_of(&CMediaPropAbstract::PropsPT)},
    {20, "PropsRhoT", slot_of(&CMediaPropAbstract::PropsRhoT)},
    {21, "PropsRhoP", slot_of(&CMediaPropAbstract::PropsRhoP)},
    {22, "PropsEnergy", slot_of(&CMediaPropAbstract::PropsEnergy)},
    {23, "PropsERho", slot_of(&CMediaPropAbstract::PropsERho)},
    {24, "PressTRho", slot_of(&CMediaPropAbstract::PressTRho)},
    {25, "TempPRho", slot_of(&CMediaPropAbstract::TempPRho)},
    {26, "CpLiquid", slot_of(&CMediaPropAbstract::CpLiquid)},
    {27, "MuLiquid", slot_of(&CMediaPropAbstract::MuLiquid)},
    {28, "MuNonNewton", slot_of(&CMediaPropAbstract::MuNonNewton)},
    {29, "PrLiquid", slot_of(&CMediaPropAbstract::PrLiquid)},
    {30, "PrNonNewton", slot_of(&CMediaPropAbstract::PrNonNewton)},
    {31, "EnthalpyLiquid", slot_of(&CMediaPropAbstract::EnthalpyLiquid)},
    {32, "RhoLiquid", slot_of(&CMediaPropAbstract::RhoLiquid)},
    {33, "TempHLiquid", slot_of(&CMediaPropAbstract::TempHLiquid)},
    {34, "RhoTLiquid", slot_of(&CMediaPropAbstract::RhoTLiquid)},
    {35, "TBetaLiquid", slot_of(&CMediaPropAbstract::TBetaLiquid)},
    {36, "PropsPTLiquid", slot_of(&CMediaPropAbstract::PropsPTLiquid)},
    {37, "PropsEnergyLiquid", slot_of(&CMediaPropAbstract::PropsEnergyLiquid)},
    {38, "CpComp", slot_of(&CMediaPropAbstract::CpComp)},
    {39, "RhoComp", slot_of(&CMediaPropAbstract::RhoComp)},
    {40, "MuLiquidComp", slot_of(&CMediaPropAbstract::MuLiquidComp)},
    {41, "PrLiquidComp", slot_of(&CMediaPropAbstract::PrLiquidComp)},
    {42, "EnthalpyComp", slot_of(&CMediaPropAbstract::EnthalpyComp)},
    {43, "SoundSpeedComp", slot_of(&CMediaPropAbstract::SoundSpeedComp)},
    {44, "TempHComp", slot_of(&CMediaPropAbstract::TempHComp)},
    {45, "RhoTComp", slot_of(&CMediaPropAbstract::RhoTComp)},
    {46, "TBetaComp", slot_of(&CMediaPropAbstract::TBetaComp)},
    {47, "PropsPTComp", slot_of(&CMediaPropAbstract::PropsPTComp)},
    {48, "PropsEnergyComp", slot_of(&CMediaPropAbstract::PropsEnergyComp)},
    {49, "TempHCond", slot_of(&CMediaPropAbstract::TempHCond)},
    {50, "RhoTCond", slot_of(&CMediaPropAbstract::RhoTCond)},
    {51, "RhoH0Cond", slot_of(&CMediaPropAbstract::RhoH0Cond)},
    {52, "PropsEnergyCond", slot_of(&CMediaPropAbstract::PropsEnergyCond)},
    {53, "PropsPTCond", slot_of(&CMediaPropAbstract::PropsPTCond)},
    {54, "RhoCond", slot_of(&CMediaPropAbstract::RhoCond)},
    {55, "EnthalpyCond", slot_of(&CMediaPropAbstract::EnthalpyCond)},
    {56, "CpCond", slot_of(&CMediaPropAbstract::CpCond)},
    {57, "SoundSpeedCond", slot_of(&CMediaPropAbstract::SoundSpeedCond)},
    {58, "InvMolarMassCond", slot_of(&CMediaPropAbstract::InvMolarMassCond)},
    {59, "TBetaCond", slot_of(&CMediaPropAbstract::TBetaCond)},
    {60, "MuCond", slot_of(&CMediaPropAbstract::MuCond)},
    {61, "PrCond", slot_of(&CMediaPropAbstract::PrCond)},
    {62, "HumidityFractionCond", slot_of(&CMediaPropAbstract::HumidityFractionCond)},
    {63, "HumidityFractionCellCond", slot_of(&CMediaPropAbstract::HumidityFractionCellCond)},
    {64, "RelHumidityCond", slot_of(&CMediaPropAbstract::RelHumidityCond)},
    {65, "LiquidFractionCond", slot_of(&CMediaPropAbstract::LiquidFractionCond)},
    {66, "NoOpCond1", slot_of(&CMediaPropAbstract::NoOpCond1)},
    {67, "NoOpCond2", slot_of(&CMediaPropAbstract::NoOpCond2)},
    {68, "TempHVap", slot_of(&CMediaPropAbstract::TempHVap)},
    {69, "RhoTVap", slot_of(&CMediaPropAbstract::RhoTVap)},
    {70, "RhoH0Vap", slot_of(&CMediaPropAbstract::RhoH0Vap)},
    {71, "PropsEnergyVap", slot_of(&CMediaPropAbstract::PropsEnergyVap)},
    {72, "PropsPTVap", slot_of(&CMediaPropAbstract::PropsPTVap)},
    {73, "RhoVap", slot_of(&CMediaPropAbstract::RhoVap)},
    {74, "EnthalpyVap", slot_of(&CMediaPropAbstract::EnthalpyVap)},
    {75, "CpVap", slot_of(&CMediaPropAbstract::CpVap)},
    {76, "SoundSpeedVap", slot_of(&CMediaPropAbstract::SoundSpeedVap)},
    {77, "InvMolarMassVap", slot_of(&CMediaPropAbstract::InvMolarMassVap)},
    {78, "TBetaVap", slot_of(&CMediaPropAbstract::TBetaVap)},
    {79, "MuVap", slot_of(&CMediaPropAbstract::MuVap)},
    {80, "PrVap", slot_of(&CMediaPropAbstract::PrVap)},
    {81, "VapourFraction", slot_of(&CMediaPropAbstract::VapourFraction)},
    {82, "GasVolumeFraction", slot_of(&CMediaPropAbstract::GasVolumeFraction)},
    {83, "temp_from_enth_rg", slot_of(&CMediaPropAbstract::temp_from_enth_rg)},
    {84, "RealGasStateFromTotalPH", slot_of(&CMediaPropAbstract::RealGasStateFromTotalPH)},
    {85, "energy_density_rg", slot_of(&CMediaPropAbstract::energy_density_rg)},
    {86, "RealGasStateFromPH", slot_of(&CMediaPropAbstract::RealGasStateFromPH)},
    {87, "RealGasPropsFromPT", slot_of(&CMediaPropAbstract::RealGasPropsFromPT)},
    {88, "dens_mix_rg", slot_of(&CMediaPropAbstract::dens_mix_rg)},
    {89, "enth_mix_rg", slot_of(&CMediaPropAbstract::enth_mix_rg)},
    {90, "cp_mix_rg", slot_of(&CMediaPropAbstract::cp_mix_rg)},
    {91, "sound_mix_rg", slot_of(&CMediaPropAbstract::sound_mix_rg)},
    {92, "moles_per_kg_rg", slot_of(&CMediaPropAbstract::moles_per_kg_rg)},
    {93, "expansion_mix_rg", slot_of(&CMediaPropAbstract::expansion_mix_rg)},
    {94, "visc_mix_rg", slot_of(&CMediaPropAbstract::visc_mix_rg)},
    {95, "prandtl_mix_rg", slot_of(&CMediaPropAbstract::prandtl_mix_rg)},
    {96, "state_region_rg", slot_of(&CMediaPropAbstract::state_region_rg)},
    {97, "phase_strict_rg", slot_of(&CMediaPropAbstract::phase_strict_rg)},
    {98, "vap_quality_rg", slot_of(&CMediaPropAbstract::vap_quality_rg)},
    {99, "vap_vol_frac_rg", slot_of(&CMediaPropAbstract::vap_vol_frac_rg)},
    {100, "rel_humidity_rg", slot_of(&CMediaPropAbstract::rel_humidity_rg)},
    {101, "vap_mass_frac_rg2", slot_of(&CMediaPropAbstract::vap_mass_frac_rg2)},
    {102, "vap_mass_frac_rg2_cell", slot_of(&CMediaPropAbstract::vap_mass_frac_rg2_cell)},
    {103, "liq_quality_rg", slot_of(&CMediaPropAbstract::liq_quality_rg)},
    {104, "vap_mass_frac_mix_rg", slot_of(&CMediaPropAbstract::vap_mass_frac_mix_rg)},
    {105, "vap_vol_frac_mix_rg", slot_of(&CMediaPropAbstract::vap_vol_frac_mix_rg)},
    {106, "TH_con_cheq", slot_of(&CMediaPropAbstract::TH_con_cheq)},
    {107, "RhoT_con_cheq", slot_of(&CMediaPropAbstract::RhoT_con_cheq)},
    {108, "RhoH0_cheq", slot_of(&CMediaPropAbstract::RhoH0_cheq)},
    {109, "RTE_con_cheq", slot_of(&CMediaPropAbstract::RTE_con_cheq)},
    {110, "Props_pT_cheq", slot_of(&CMediaPropAbstract::Props_pT_cheq)},
    {111, "Props_rT_cheq", slot_of(&CMediaPropAbstract::Props_rT_cheq)},
    {112, "RP_con_cheq", slot_of(&CMediaPropAbstract::RP_con_cheq)},
    {113, "RE_con_vT_cheq", slot_of(&CMediaPropAbstract::RE_con_vT_cheq)},
    {114, "Rho_cheq", slot_of(&CMediaPropAbstract::Rho_cheq)},
    {115, "H_cheq", slot_of(&CMediaPropAbstract::H_cheq)},
    {116, "Cp_cheq", slot_of(&CMediaPropAbstract::Cp_cheq)},
    {117, "A_cheq", slot_of(&CMediaPropAbstract::A_cheq)},
    {118, "A_con_vT_cheq", slot_of(&CMediaPropAbstract::A_con_vT_cheq)},
    {119, "InvM_cheq", slot_of(&CMediaPropAbstract::InvM_cheq)},
    {120, "TBeta_cheq", slot_of(&CMediaPropAbstract::TBeta_cheq)},
    {121, "Mu_cheq", slot_of(&CMediaPropAbstract::Mu_cheq)},
    {122, "Pr_cheq", slot_of(&CMediaPropAbstract::Pr_cheq)},
    {123, "M_con_vT_cheq", slot_of(&CMediaPropAbstract::M_con_vT_cheq)},
    {124, "Gamma_con_vT_cheq", slot_of(&CMediaPropAbstract::Gamma_con_vT_cheq)},
    {125, "RhoE_con_cheq", slot_of(&CMediaPropAbstract::RhoE_con_cheq)},
    {126, "T_con_vT_cheq", slot_of(&CMediaPropAbstract::T_con_vT_cheq)},
    {127, "P_con_vT_cheq", slot_of(&CMediaPropAbstract::P_con_vT_cheq)},
    {128, "IdealGas_cheq", slot_of(&CMediaPropAbstract::IdealGas_cheq)},
    {129, "ProdFrac_cheq", slot_of(&CMediaPropAbstract::ProdFrac_cheq)},
    {130, "FuelFrac_cheq", slot_of(&CMediaPropAbstract::FuelFrac_cheq)},
    {131, "OxidFrac_cheq", slot_of(&CMediaPropAbstract::OxidFrac_cheq)},
    {132, "ProdMoleFrac_cheq", slot_of(&CMediaPropAbstract::ProdMoleFrac_cheq)},
    {133, "FuelMoleFrac_cheq", slot_of(&CMediaPropAbstract::FuelMoleFrac_cheq)},
    {134, "OxidMoleFrac_cheq", slot_of(&CMediaPropAbstract::OxidMoleFrac_cheq)},
    {135, "FuelStreamMoleFrac_cheq", slot_of(&CMediaPropAbstract::FuelStreamMoleFrac_cheq)},
    {136, "OxidStreamMoleFrac_cheq", slot_of(&CMediaPropAbstract::OxidStreamMoleFrac_cheq)},
    {137, "Products_cheq", slot_of(&CMediaPropAbstract::Products_cheq)},
    {138, "ProductY_cheq", slot_of(&CMediaPropAbstract::ProductY_cheq)},
    {139, "OutOfRange_cheq", slot_of(&CMediaPropAbstract::OutOfRange_cheq)},
    {140, "Porosity", slot_of(&CMediaPropAbstract::Porosity)},
    {141, "PorousResistance", slot_of(&CMediaPropAbstract::PorousResistance)},
    {142, "PorousMatrixCoefficient", slot_of(&CMediaPropAbstract::PorousMatrixCoefficient)},
    {143, "SolidConductivity", slot_of(&CMediaPropAbstract::SolidConductivity)},
    {144, "ElectricConductivity", slot_of(&CMediaPropAbstract::ElectricConductivity)},
    {145, "SolidDiffusivityOfCell", slot_of(&CMediaPropAbstract::SolidDiffusivityOfCell)},
    {146, "SolidHeatCapacityOfCell", slot_of(&CMediaPropAbstract::SolidHeatCapacityOfCell)},
    {147, "MuShearRate", slot_of(&CMediaPropAbstract::MuShearRate)},
    {148, "RealGasAuxOnes", slot_of(&CMediaPropAbstract::RealGasAuxOnes)},
    {149, "RealGasAuxCoefficient", slot_of(&CMediaPropAbstract::RealGasAuxCoefficient)},
    {150, "VolumeToMassFractions", slot_of(&CMediaPropAbstract::VolumeToMassFractions)},
    {151, "InitDefaultSubdomainComponents", slot_of(&CMediaPropAbstract::InitDefaultSubdomainComponents)},
    {152, "SetHost", slot_of(&CMediaPropAbstract::SetHost)},
    {153, "InitSubdomainModels", slot_of(&CMediaPropAbstract::InitSubdomainModels)},
    {154, "FreeSubdomainComponents", slot_of(&CMediaPropAbstract::FreeSubdomainComponents)},
    {155, "SetConstCpFlags", slot_of(&CMediaPropAbstract::SetConstCpFlags)},
    {156, "GetSolid", slot_of(&CMediaPropAbstract::GetSolid)},
    {157, "AllocSubdomainComponents", slot_of(&CMediaPropAbstract::AllocSubdomainComponents)},
    {158, "InitSubdomainRows", slot_of(&CMediaPropAbstract::InitSubdomainRows)},
    {159, "GetSubstance", slot_of(&CMediaPropAbstract::GetSubstance)},
    {160, "GetSubstanceCount", slot_of(&CMediaPropAbstract::GetSubstanceCount)},
    {161, "GetSolidCount", slot_of(&CMediaPropAbstract::GetSolidCount)},
    {162, "SetSubdomainComponent", slot_of(&CMediaPropAbstract::SetSubdomainComponent)},
    {163, "GetSubdomainComponent", slot_of(&CMediaPropAbstract::GetSubdomainComponent)},
    {164, "LoadSolidMaterials", slot_of(&CMediaPropAbstract::LoadSolidMaterials)},
    {165, "LoadPorousMedia", slot_of(&CMediaPropAbstract::LoadPorousMedia)},
    {166, "LoadSubstances", slot_of(&CMediaPropAbstract::LoadSubstances)},
    {167, "GetSelectedSubstanceCount", slot_of(&CMediaPropAbstract::GetSelectedSubstanceCount)},
    {168, "BuildSubdomainScale", slot_of(&CMediaPropAbstract::BuildSubdomainScale)},
    {169, "GetSolidHeatCapacity", slot_of(&CMediaPropAbstract::GetSolidHeatCapacity)},
    {170, "GetSolidDiffusivity", slot_of(&CMediaPropAbstract::GetSolidDiffusivity)},
    {171, "AllocSubstances", slot_of(&CMediaPropAbstract::AllocSubstances)},
    {172, "PrepareSubstances", slot_of(&CMediaPropAbstract::PrepareSubstances)},
    {173, "AllocSolids", slot_of(&CMediaPropAbstract::AllocSolids)},
    {174, "GetSubstanceTable", slot_of(&CMediaPropAbstract::GetSubstanceTable)},
    {175, "GetSolidTable", slot_of(&CMediaPropAbstract::GetSolidTable)},
    {176, "PsatVap", slot_of(&CMediaPropAbstract::PsatVap)},
    {177, "GetPorous", slot_of(&CMediaPropAbstract::GetPorous)},    };
    // Guards the table itself: slots 0 to 177 make 178 rows. The loop checks just the rows
    // present, so without this line a deleted row would go unnoticed.
    ASSERT_EQ(std::size(rows), 178u);
    // EXPECT lets the loop go on after a mismatch, and the pattern of failures tells what
    // happened. Two swapped declarations give two failing names, while one inserted declaration
    // makes each row after it fail by one.
    for (const SlotRow& r : rows) EXPECT_EQ(r.actual, r.expected) << r.name;
}

// The same check for the adapter interface, whose slots 0 and 1 carry Operation0 and Release just
// as in the media interface.
TEST(SubstraInterfaces, AdapterOperationsKeepTheirOrder) {
    using M = CMediumPropAbstract;
    // These positions are also the operation numbers used by the adapter tests, where operation 9
    // is Cp and operation 27 is PressureFromTempDensity; renumbering here means renumbering there.
    // The last row is an ordinary named member, since C++ does not allow taking the address of a
    // real destructor.
    const SlotRow rows[] = {
        {0, "Operation0", slot_of(&M::Operation0)},
        {1, "Release", slot_of(&M::Release)},
        {2, "GetStatus", slot_of(&M::GetStatus)},
        {3, "InvMolarMassAlt", slot_of(&M::InvMolarMassAlt)},
        {4, "Gamma", slot_of(&M::Gamma)},
        {5, "TempFromEnergy", slot_of(&M::TempFromEnergy)},
        {6, "EnergyDensity", slot_of(&M::EnergyDensity)},
        {7, "SoundSpeedFromEnergy", slot_of(&M::SoundSpeedFromEnergy)},
        {8, "PressureFromEnergy", slot_of(&M::PressureFromEnergy)},
        {9, "Cp", slot_of(&M::Cp)},
        {10, "TempFromEnthalpy", slot_of(&M::TempFromEnthalpy)},
        {11, "Density", slot_of(&M::Density)},
        {12, "Prandtl", slot_of(&M::Prandtl)},
        {13, "Enthalpy", slot_of(&M::Enthalpy)},
        {14, "DensityTempFromEnergy", slot_of(&M::DensityTempFromEnergy)},
        {15, "SoundSpeed", slot_of(&M::SoundSpeed)},
        {16, "InvMolarMass", slot_of(&M::InvMolarMass)},
        {17, "Viscosity", slot_of(&M::Viscosity)},
        {18, "TBeta", slot_of(&M::TBeta)},
        {19, "Porosity", slot_of(&M::Porosity)},
        {20, "PorousResistance", slot_of(&M::PorousResistance)},
        {21, "PorousMatrixCoefficient", slot_of(&M::PorousMatrixCoefficient)},
        {22, "SolidConductivity", slot_of(&M::SolidConductivity)},
        {23, "ElectricConductivity", slot_of(&M::ElectricConductivity)},
        {24, "SolidDiffusivity", slot_of(&M::SolidDiffusivity)},
        {25, "SolidHeatCapacity", slot_of(&M::SolidHeatCapacity)},
        {26, "ViscosityFromShearRate", slot_of(&M::ViscosityFromShearRate)},
        {27, "PressureFromTempDensity", slot_of(&M::PressureFromTempDensity)},
        {28, "TempFromPressureDensity", slot_of(&M::TempFromPressureDensity)},
        {29, "RealGasAuxOnes", slot_of(&M::RealGasAuxOnes)},
        {30, "RealGasAuxCoefficient", slot_of(&M::RealGasAuxCoefficient)},
        {31, "DeletingDestructor", slot_of(&M::DeletingDestructor)},
    };
    for (const SlotRow& r : rows) EXPECT_EQ(r.actual, r.expected) << r.name;
}

// GoogleTest builds a new fixture for each test, so registrations and block counts start fresh and
// no test depends on what another left behind.
class SubstraHost : public ::testing::Test {
protected:
    // Declared before the host, so it is constructed first and destroyed last.
    SubstraLibrary lib;
    // Passed by address to the objects under test, which is why they are released inside the test
    // body, while the host still exists.
    TestHost host;
};

// Follows a media object that is never given data: bound at creation, queried, bound a second time
// and released. The final counts show that this whole life needs no memory from the host.
TEST_F(SubstraHost, FreshMediaObjectIsEmptyAndReleasesCleanly) {
    CMediaPropAbstract* media = lib.create_media(&host);
    // Has to be fatal, because the pointer is dereferenced from here on.
    ASSERT_NE(media, nullptr);
    // The host is bound at construction: it received the library-wide cell.
    ASSERT_EQ(host.registered.size(), 1u);
    // Only the identity of the cell matters. Its address is compared below with the one registered
    // by the second binding.
    EXPECT_NE(host.registered[0], nullptr);
    EXPECT_EQ(media->Operation0(), 0);
    EXPECT_EQ(media->GetSubstanceCount(), 0);
    EXPECT_EQ(media->GetSolidCount(), 0);
    EXPECT_EQ(media->GetSelectedSubstanceCount(), 0);
    // With counts of zero, index 0 is already past the end. The lookups are expected to answer
    // null for it, so a caller can probe an index without asking for the count first.
    EXPECT_EQ(media->GetSubstance(0), nullptr);
    EXPECT_EQ(media->GetSolid(0), nullptr);
    EXPECT_EQ(media->GetPorous(0), nullptr);
    // No Alloc or Load operation has run yet, so the table pointers themselves are null too, not
    // pointers to empty tables.
    EXPECT_EQ(media->GetSubstanceTable(), nullptr);
    EXPECT_EQ(media->GetSolidTable(), nullptr);
    // Binding the host again registers the same cell.
    EXPECT_EQ(media->SetHost(&host), 1);
    // The host keeps an entry for each registration, so a repeated one shows as a second element.
    // The check is fatal because the next line reads index 1.
    ASSERT_EQ(host.registered.size(), 2u);
    EXPECT_EQ(host.registered[1], host.registered[0]);
    // Last use of the pointer; the checks that follow look at the host alone.
    EXPECT_EQ(media->Release(), 0);
    // Zero live blocks would also hold if blocks had been taken and given back.
    EXPECT_EQ(host.live_blocks(), 0);
    // The stronger check: the object never asked the host for a block at all, neither on creation
    // nor on the second binding.
    EXPECT_EQ(host.allocations, 0);
}

// Fills an object through several allocating operations and then calls Release alone.
// FreeSubdomainComponents is deliberately not called, so giving the memory back rests entirely on
// Release.
TEST_F(SubstraHost, LoadedObjectReturnsEveryHostBlockOnRelease) {
    CMediaPropAbstract* media = lib.create_media(&host);
    // The host describes two subdomains of two components each before the media object is asked to
    // set up its rows. The count of 2 matches the argument of InitDefaultSubdomainComponents, and
    // two components fit within the three substance records allocated below.
    host.subdomains.resize(2);
    for (auto& sd : host.subdomains) sd.nComponents = 2;
    // The setup steps are fatal on failure, since the release check would mean little for an
    // object that was only partly filled. Substances and solids come first, then the component
    // rows of the subdomains.
    ASSERT_TRUE(media->AllocSubstances(3));
    ASSERT_TRUE(media->AllocSolids(2));
    ASSERT_EQ(media->InitDefaultSubdomainComponents(2), 1);
    ASSERT_EQ(media->SetConstCpFlags(1), 1);
    // Proves that host memory is really held at this point. Without it the final check would also
    // pass for an object that had allocated nothing.
    EXPECT_GT(host.live_blocks(), 0);
    EXPECT_EQ(media->Release(), 0);
    EXPECT_EQ(host.live_blocks(), 0);
}

// The return value is the pointer just passed in, not the one held before. The second call shows
// the difference: it gives null although &progress was passed the time before.
TEST_F(SubstraHost, ProgressObjectIsReplacedAndReturned) {
    TestProgress progress;
    EXPECT_EQ(lib.init_progress(&progress), &progress);
    EXPECT_EQ(lib.init_progress(nullptr), nullptr);
    // Handing the object over must not call it; a progress object sees no traffic from being
    // installed or replaced.
    EXPECT_TRUE(progress.calls.empty());
}

// Creates adapters of each medium type on one shared media object and checks the two ways to end
// an adapter: Release, and operation 31.
TEST_F(SubstraHost, AdapterAnswersOperationZeroAndStatusAndReleases) {
    CMediaPropAbstract* media = lib.create_media(&host);
    // Types 0 and 9 lie just outside the range 1 to 8 that has bindings. Creation is still
    // expected to succeed for them, with the same answers as for a valid type.
    for (int type = 0; type <= 9; ++type) {
        CMediumPropAbstract* adapter = lib.create_medium(&host, media, type, 1);
        ASSERT_NE(adapter, nullptr);
        EXPECT_EQ(adapter->Operation0(), 0);
        // Status 0 is expected for the out-of-range types as well, so it cannot be used to tell
        // whether a type was recognised.
        EXPECT_EQ(adapter->GetStatus(), 0);
        // Each adapter is released before the next one is made, while the media object stays alive
        // throughout.
        EXPECT_EQ(adapter->Release(), 0);
    }
    // Operation 31 with bit 0 set destroys and frees the adapter as well.
    CMediumPropAbstract* adapter = lib.create_medium(&host, media, 2, 3);
    // The adapter is gone after this call, so no Release follows; a second one would act on freed
    // memory. The null result leaves the caller no pointer to reuse.
    EXPECT_EQ(adapter->DeletingDestructor(1), nullptr);
    // Released after the adapters, because each of them was created with a pointer to this object.
    media->Release();
    // Covers the ten adapters of the loop, the one ended through operation 31 and the media object
    // together.
    EXPECT_EQ(host.live_blocks(), 0);
}

} // namespace
