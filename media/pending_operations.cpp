// Entries of the operations whose media are not built yet. Each reports the
// call through the host's log, so that a host never takes their 0 for a
// property value, and writes nothing else.
#include "media/host_services.h"
#include "media/media_prop.h"

double CMediaProp::not_yet_available(const char* operation) const {
    substra::log(pProjectData, "Error: %s is not yet available in this build of the media library\n", operation);
    return 0.0;
}

double CMediaProp::temp_from_enth_rg(CellData*, double, double, double*) { return not_yet_available("temp_from_enth_rg"); }
double CMediaProp::RealGasStateFromTotalPH(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) { return not_yet_available("RealGasStateFromTotalPH"); }
double CMediaProp::energy_density_rg(CellData*, double, double, double*, double) { return not_yet_available("energy_density_rg"); }
double CMediaProp::RealGasStateFromPH(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("RealGasStateFromPH"); }
double CMediaProp::RealGasPropsFromPT(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("RealGasPropsFromPT"); }
double CMediaProp::dens_mix_rg(CellData*, double, double, double*) { return not_yet_available("dens_mix_rg"); }
double CMediaProp::enth_mix_rg(CellData*, double, double, double*, int) { return not_yet_available("enth_mix_rg"); }
double CMediaProp::cp_mix_rg(CellData*, double, double, double*, int) { return not_yet_available("cp_mix_rg"); }
double CMediaProp::sound_mix_rg(CellData*, double, double, double*) { return not_yet_available("sound_mix_rg"); }
double CMediaProp::moles_per_kg_rg(CellData*, double, double, double*, int) { return not_yet_available("moles_per_kg_rg"); }
double CMediaProp::expansion_mix_rg(CellData*, double, double, double*) { return not_yet_available("expansion_mix_rg"); }
double CMediaProp::visc_mix_rg(CellData*, double, double, double*, int) { return not_yet_available("visc_mix_rg"); }
double CMediaProp::prandtl_mix_rg(CellData*, double, double, double*, int) { return not_yet_available("prandtl_mix_rg"); }
double CMediaProp::state_region_rg(CellData*, double, double, double*) { return not_yet_available("state_region_rg"); }
double CMediaProp::phase_strict_rg(CellData*, double, double, double*) { return not_yet_available("phase_strict_rg"); }
double CMediaProp::vap_quality_rg(CellData*, double, double, double*) { return not_yet_available("vap_quality_rg"); }
double CMediaProp::vap_vol_frac_rg(CellData*, double, double, double*) { return not_yet_available("vap_vol_frac_rg"); }
double CMediaProp::rel_humidity_rg(CellData*, double, double, double*, int*) { return not_yet_available("rel_humidity_rg"); }
double CMediaProp::vap_mass_frac_rg2(SubdomainData*, double, double, double, double, int*) { return not_yet_available("vap_mass_frac_rg2"); }
double CMediaProp::vap_mass_frac_rg2_cell(CellData*, double, double, double, double, int*) { return not_yet_available("vap_mass_frac_rg2_cell"); }
double CMediaProp::liq_quality_rg(CellData*, double, double, double*, int*) { return not_yet_available("liq_quality_rg"); }
double CMediaProp::vap_mass_frac_mix_rg(CellData*, double, double, double*) { return not_yet_available("vap_mass_frac_mix_rg"); }
double CMediaProp::vap_vol_frac_mix_rg(CellData*, double, double, double*) { return not_yet_available("vap_vol_frac_mix_rg"); }
double CMediaProp::TH_con_cheq(CellData*, double, double, double*) { return not_yet_available("TH_con_cheq"); }
double CMediaProp::RhoT_con_cheq(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) { return not_yet_available("RhoT_con_cheq"); }
double CMediaProp::RhoH0_cheq(CellData*, double, double, double*, double) { return not_yet_available("RhoH0_cheq"); }
double CMediaProp::RTE_con_cheq(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("RTE_con_cheq"); }
double CMediaProp::Props_pT_cheq(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("Props_pT_cheq"); }
double CMediaProp::Props_rT_cheq(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("Props_rT_cheq"); }
double CMediaProp::RP_con_cheq(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) { return not_yet_available("RP_con_cheq"); }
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
double CMediaProp::IdealGas_cheq(CellData*) { return not_yet_available("IdealGas_cheq"); }
double CMediaProp::ProdFrac_cheq(CellData*, double, double, double*) { return not_yet_available("ProdFrac_cheq"); }
double CMediaProp::FuelFrac_cheq(CellData*, double, double, double*) { return not_yet_available("FuelFrac_cheq"); }
double CMediaProp::OxidFrac_cheq(CellData*, double, double, double*) { return not_yet_available("OxidFrac_cheq"); }
double CMediaProp::ProdMoleFrac_cheq(CellData*, double, double, double*) { return not_yet_available("ProdMoleFrac_cheq"); }
double CMediaProp::FuelMoleFrac_cheq(CellData*, double, double, double*) { return not_yet_available("FuelMoleFrac_cheq"); }
double CMediaProp::OxidMoleFrac_cheq(CellData*, double, double, double*) { return not_yet_available("OxidMoleFrac_cheq"); }
double CMediaProp::FuelStreamMoleFrac_cheq(CellData*, double, double, double*) { return not_yet_available("FuelStreamMoleFrac_cheq"); }
double CMediaProp::OxidStreamMoleFrac_cheq(CellData*, double, double, double*) { return not_yet_available("OxidStreamMoleFrac_cheq"); }
int CMediaProp::Products_cheq(SubdomainData*, int*, int**, char**) { return static_cast<int>(not_yet_available("Products_cheq")); }
double CMediaProp::ProductY_cheq(CellData*, double, double, double*, int) { return not_yet_available("ProductY_cheq"); }
int CMediaProp::OutOfRange_cheq(SubdomainData*) { return static_cast<int>(not_yet_available("OutOfRange_cheq")); }
double CMediaProp::RealGasAuxOnes(CellData*, double, double, double*, double*, double*) { return not_yet_available("RealGasAuxOnes"); }
double CMediaProp::RealGasAuxCoefficient(CellData*, double, double, int) { return not_yet_available("RealGasAuxCoefficient"); }
