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
double CMediaProp::RealGasAuxOnes(CellData*, double, double, double*, double*, double*) { return not_yet_available("RealGasAuxOnes"); }
double CMediaProp::RealGasAuxCoefficient(CellData*, double, double, int) { return not_yet_available("RealGasAuxCoefficient"); }
