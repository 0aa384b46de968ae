#pragma once
// The real-gas medium: one condensable component described by a
// three-parameter Redlich-Kwong equation of state (or by a simple
// Clausius-Clapeyron model), mixed with ideal carrier gases that the owning
// media object describes.
//
// Records: `RealGasSubdomain` (one per real-gas subdomain, owned by the
// subdomain's medium adapter) holds the `RealGasModel`, which owns the
// parameter record `RealGasParams`, the equation-of-state coefficient record
// `RealGasInterp`, the saturation tables and the lazily built property cells.
//
// Units: SI throughout (Pa, K, kg, mol, m3/kg, J/kg); R = 8.3144 J/(mol K).
#include <cstdint>
#include <mutex>

#include "media/state_rule.h"
#include "media/substra.h"

// ---------------------------------------------------------------- records

struct RealGasParams {
    double Tc, Pc, Zc, rho_c, M, omega;
    double T_min, T_max;
    int32_t nEosOn;  // 1: equation of state and saturation tables in use
    double T_ref, h_ref;
    // Ideal-gas enthalpy and heat capacity polynomials. The places hold up to
    // seven cp coefficients (the substance format's largest count) plus the
    // zero top coefficient and the enthalpy's extra power.
    int32_t n_h;
    double h_poly[9];
    double h_Tmin, h_Tmax;
    int32_t n_cp;
    double cp_poly[8];
    double cp_Tmin, cp_Tmax;
    int32_t visc_g_polar, visc_g_kind;
    double visc_g_coef, visc_g_exp;
    double visc_l_coef, visc_l_exp;
    int32_t visc_l_law;
    double cond_g_coef, cond_g_exp;
    int32_t cond_g_law;
    double cond_l_coef, cond_l_exp;
    int32_t cond_l_law;
    double Zc_pow_m125, Zc_pow_m23, Zc_pow_5;
    double visc_xi, visc_xi_inv, cond_gamma;
    double Tr_min, Tr_max;
    double R_spec;
    double dTr_sat, dlnp_sat;
    double ln_p_min, ln_p_crit, ln_p_max;
    double* sat_ln_p;
    double* sat_v_l;
    double* sat_v_v;
    double* sat_h_l;
    double* sat_h_v;
    double* sat_visc_l;
    double* sat_visc_v;
    double* sat_cond_l;
    double* sat_cond_v;
    double* sat_T_of_lnp;
    int32_t* sat_idx_of_lnp;
    double blk_dT, blk_dlnp;
    int32_t n_sat, n_sup;
    int32_t nblk_T_sub, nblk_T_sup;
    double blk_dT_sub, blk_dT_sup, dT_sub, dT_sup;
    int32_t nblk_p_sub, nblk_p_sup;
    double dlnp_sub, blk_dlnp_sup, dlnp_sup;
    int32_t i_fit;
    double T_fit, h_fit, h_fit_slope;
    double L_vap, p_sat_ref, vl_poly[3];
};

struct RealGasInterp {
    int32_t nType;  // coefficient functions: 0..5; -4 and -5 while a fit runs
    double Omega_a, Omega_b, Omega_c;
    double v_ci;    // reduced-volume unit R Tc / (Pc M)
    double pv_ci;   // Pc v_ci
    double R_spec;  // pv_ci / Tc
    int32_t nSupOn;
    double dTr, dTr_sup;
    double h_c, p_sat_fit, h_scale_l, h_scale_v;
    double* fa_tab;
    double* fa1_tab;
    double* fa2_tab;
    double* fb_tab;
    double* fb1_tab;
    double* fb2_tab;
    double* fb_sup_tab;
    double* fb1_sup_tab;
    double* fb2_sup_tab;
    double* fc_tab;
    double* fc1_tab;
    double* fc2_tab;
};

inline constexpr int kCellPoints = 101;  // grid points per cell side
inline constexpr int kCellBlocks = 10;   // cells per side of the block grid

// One property cell: the component's v, h, viscosity and conductivity on
// 101 x 101 points of (pressure, temperature); row = pressure index.
struct RealGasCell {
    int32_t nP, nT;
    int32_t diagonal;  // the cell holds a stretch of the saturation line
    int32_t row, column;
    double dlnp, dT;
    double lnp_first, lnp_last;
    double T_first, T_last;
    double p[kCellPoints];
    double lnT[kCellPoints];
    uint8_t flag[kCellPoints][kCellPoints];  // 1: liquid side or continued vapour
    double v[kCellPoints][kCellPoints];
    double h[kCellPoints][kCellPoints];
    double visc[kCellPoints][kCellPoints];
    double cond[kCellPoints][kCellPoints];
};

struct RealGasModel {
    int32_t nState;
    const char* szTraceFile;
    RealGasParams* pParams;
    RealGasInterp* pInterp;
    RealGasCell*** pCells;  // ten rows of ten cell pointers; null: not built
    IProjectData* pProjectData;
};

struct RealGasSubdomain {
    int32_t nKind;       // 1, 2 or 3
    int32_t nPhaseMode;  // 1: never condenses; 2: two-phase states
    int32_t nGridMode;   // 1: uniform cells; 2: cells aligned with the saturation line
    int32_t nVariant;    // 1: Redlich-Kwong tables; 2: simple model
    RealGasModel* pModel;
    // Override values of the coefficient functions while a fit runs.
    double fa_set, fb_set, fc_set, fa1_set, fb1_set, fc1_set, fa2_set, fb2_set, fc2_set;
    IProjectData* pProjectData;
    CMediaPropAbstract* pMediaProp;  // the owning media object (carrier terms)
};

// Near-critical isobar record.
struct ncti_data {
    int32_t kind;           // 1 at or above Pc; 2 between p_sat_fit and Pc; 3 below
    int32_t type_interp_1;  // 1 power laws, 2 cubics, 3 lines
    double v_k1, v_k2, v_k3, v_k4, v_e1, v_e2;
    double h_k1, h_k2, h_k3, h_k4, h_e1, h_e2;
};

// ---------------------------------------------------------------- the model object

// A new real-gas record for a subdomain (from the library's heap), cleared,
// with nKind from the subdomain's RealGasVariant (0 gives 1, 1 gives 2, any
// other value 3) and bound to the media object. Released by
// DeleteRealGasModel.
RealGasSubdomain* NewRealGasSubdomain(CMediaPropAbstract* media, IProjectData* host, int32_t realGasVariant);
void ResetRealGasSubdomain(RealGasSubdomain& record);
void BindRealGasSubdomain(CMediaPropAbstract* media, IProjectData* host, RealGasSubdomain& record);
// Builds the record's model from the component's substance record once.
// Returns 1 when the record has a model afterwards; 0 when the host could
// not supply its storage or the substance data cannot describe a model (both
// logged), and the record is then left without a model.
int CreateRealGasModel(RealGasSubdomain* record, const SubstanceRecord* substance);
// Frees the record's model (if any) and the record itself.
void DeleteRealGasModel(RealGasSubdomain* record);

namespace realgas {

inline constexpr double kR = 8.3144;        // J/(mol K)
inline constexpr double kBandTop = 1.1;     // upper end of the near-critical band, times Tc

// The library's one critical section (guards the lazy cell builds).
std::mutex& library_critical_section();

// Short views of a record's parts (the record must have a model).
inline const RealGasParams& params(const RealGasSubdomain& s) { return *s.pModel->pParams; }
inline const RealGasInterp& interp(const RealGasSubdomain& s) { return *s.pModel->pInterp; }

int InitRealGasModel(RealGasModel& model);
void FreeRealGasModel(RealGasModel& model);
int RealGasModelSetup(const SubstanceRecord& substance, RealGasSubdomain& sub, RealGasModel& model);

// ------------------------------------------- equation of state (reduced variables)
void RKp_calc(RealGasSubdomain& sub);
void RK_coef_f(double Tr, const RealGasSubdomain& sub, double f[3]);
void RK_coef_f1(double Tr, const RealGasSubdomain& sub, double f[3]);
void RK_coef_f2(double Tr, const RealGasSubdomain& sub, double f[3]);
double RK_pr(double vr, double Tr, const RealGasSubdomain& sub);
double RK_dpr_dTr(double vr, double Tr, const RealGasSubdomain& sub);
double RK_dpr_dvr(double vr, double Tr, const RealGasSubdomain& sub);
int RK_Phi_PrTr(double pr, double Tr, const RealGasSubdomain& sub, double vr[3]);
void RK_spinodal(double Tr, const RealGasSubdomain& sub, double vr[2], double pr[2]);
double RK_area(double Tr, double vr1, double vr2, const RealGasSubdomain& sub);
double RK_dpsi_T2(double vr, double Tr, const RealGasSubdomain& sub);
double RK_d2psi_T(double vr, double Tr, const RealGasSubdomain& sub);

// ------------------------------------------- small numerics
double poly_eval(double x, int n, const double* c);
double tab_interp_lin(int n, double x, double dx, double x0, const double* table);
double lagrange3(double x, int i, const double* xs, const double* ys);
double cbrt_pos(double x);
double cbrt_real(double x);
int quad_roots(double a, double b, double roots[2]);
double depressed_cubic_root(double p, double q);
int cubic_roots(double a, double b, double c, double roots[3]);
int quartic_roots_even(double a, double b, double c, double roots[4]);
int quartic_roots(double a, double b, double c, double d, double roots[4]);

// ------------------------------------------- fits of tabulated coefficient functions
void diff_uniform(int mode, double h, const double* x, const double* y, int n, double* dy);
bool lsq_quad(const double* x, int n, const double* y, double c[3]);
bool lsq_quad_end_weighted(const double* x, int n, const double* y, double c[3]);
void lsq_quad_smooth(int hw, int n, const double* x, const double* y, double* ys, double* dys);
double Determinant3x3(const double m[9], bool* singular);
double cofactor3(const double m[9], int i, int j);
bool invert3x3(const double m[9], double inv[9]);
void vec3_axpby(double a, const double x[3], double b, const double y[3], double out[3]);
void RK_calc_point_Fa_Pe_def(RealGasSubdomain& sub, double Tr, double pr, double* fa, double* vr_l, double* vr_v);
void RK_fa_from_psat(int n, RealGasSubdomain& sub, const double* T, const double* p, double M, double Zc, double* fa);
void RK_calc_point_Fabc_def(RealGasSubdomain& sub, double Tr, double pr, double vr_l, double vr_v, double fa0,
                            double fb0, double fc0, double* fa, double* fb, double* fc);
void RK_fabc_from_sat(RealGasSubdomain& sub, const double* T, const double* p, const double* vl, const double* vv,
                      int n, double M, double* fa, double* fb, double* fc);
double RK_calc_point_isohor_def(double Tr, double pr, double vr, double fa, double fb0, double fc,
                                RealGasSubdomain& sub);
void RK_fb_from_isochore(RealGasSubdomain& sub, const double* T, const double* p, int n, double vr, double* fb);
void RK_crit_fit_values(RealGasSubdomain& sub);
void RK_near_crit_smooth(RealGasSubdomain& sub);
void RK_H_critic_point_monotonization(double* fb1, double* fb2, double p, double T, double H, double Cp,
                                      RealGasSubdomain& sub);
// Builds the coefficient tables of types 4 and 5 from the substance's data.
bool build_coefficient_tables(const SubstanceRecord& substance, RealGasSubdomain& sub);

// ------------------------------------------- the component (dimensional)
// The liquid-enthalpy fit of one isobar (h at the band's lower end and the
// slope there); the set-up's fit unless a cell build passes its row's own.
struct SatFit {
    double h_fit, h_fit_slope;
};
double enth_id_rg(const RealGasSubdomain& sub, double T);
double cp_id_rg(const RealGasSubdomain& sub, double T);
double inten_rg(const RealGasSubdomain& sub, double T, double v);
double cv_rg(const RealGasSubdomain& sub, double T, double v);
double dpdt_rg(const RealGasSubdomain& sub, double v, double T);
double dpdv_rg(const RealGasSubdomain& sub, double v, double T);
int vol_roots_rg(const RealGasSubdomain& sub, double p, double T, double v[3]);
double vol_first_rg(const RealGasSubdomain& sub, double p, double T);
double vol_last_rg(const RealGasSubdomain& sub, double p, double T);
double enth_rg(const RealGasSubdomain& sub, double p, double T, double v, const SatFit* fit = nullptr);
double cp_rg(const RealGasSubdomain& sub, double p, double T, double v);
double enth_plain_rg(const RealGasSubdomain& sub, double p, double T, double v);
double cp_plain_rg(const RealGasSubdomain& sub, double p, double T, double v);
double enth_sat_l_rg(const RealGasSubdomain& sub, double p, double T, double v);
double enth_sat_v_rg(const RealGasSubdomain& sub, double p, double T, double v);
SatFit fit_sat_curve_rg(const RealGasSubdomain& sub, double p);
double table_slope_rg(int n, double x, double step, double origin, const double* values);

double visc_rg(const RealGasSubdomain& sub, double p, double T);
double cond_rg(const RealGasSubdomain& sub, double p, double T);
double visc_liq_rg(const RealGasSubdomain& sub, double T);
double visc_gas0_rg(const RealGasSubdomain& sub, double T);
double visc_gas_rg(const RealGasSubdomain& sub, double p, double T);
double cond_liq_rg(const RealGasSubdomain& sub, double T);
double cond_gas0_rg(const RealGasSubdomain& sub, double p, double T);
double cond_gas_rg(const RealGasSubdomain& sub, double p, double T);

struct Binodal {
    double p, v_l, v_v;
};
Binodal binodal_pont(const RealGasSubdomain& sub, double T);
void spinodal_pair_rg(const RealGasSubdomain& sub, double T, double v[2], double p[2]);
double maxwell_area_rg(const RealGasSubdomain& sub, double T, double v1, double v2);

// ------------------------------------------- cells and their interpolation
RealGasCell* cell_table_rg(const RealGasSubdomain& sub, double p, double T);
void build_cell_table_rg(const RealGasSubdomain& sub, int row, int column, RealGasCell& cell);
// Number of built cells (for tests and the release).
int built_cell_count(const RealGasModel& model);

double bilin_val(double x0, double y0, double dx, double dy, double z00, double z01, double z10, double z11,
                 double x, double y);
double bilin_dlnp(double x0, double y0, double dx, double dy, double z00, double z01, double z10, double z11,
                  double x, double y);
double bilin_dT(double x0, double y0, double dx, double dy, double z00, double z01, double z10, double z11,
                double x, double y);
double plane3_val(const double a[3], const double b[3], const double c[3], double x, double y);
double plane3_dlnp(const double a[3], const double b[3], const double c[3]);
double plane3_dT(const double a[3], const double b[3], const double c[3]);

double cell_v_rg(const RealGasSubdomain& sub, double p, double T);
double cell_h_rg(const RealGasSubdomain& sub, double p, double T);
double cell_dvdT_rg(const RealGasSubdomain& sub, double p, double T);
double cell_dhdT_rg(const RealGasSubdomain& sub, double p, double T);
double cell_dvdp_rg(const RealGasSubdomain& sub, double p, double T);
double cell_visc_rg(const RealGasSubdomain& sub, double p, double T);
double cell_cond_rg(const RealGasSubdomain& sub, double p, double T);

void ncti_build(const RealGasSubdomain& sub, double p, double T1, double T2, ncti_data& out,
                const SatFit* fit = nullptr);
double v_calc_ncti(const RealGasSubdomain& sub, double T, const ncti_data& record);
double h_calc_ncti(const RealGasSubdomain& sub, double T, const ncti_data& record);

// ------------------------------------------- simple component model
double psat_simple(const RealGasParams& P, double T);
double dpsat_dT_simple(const RealGasParams& P, double T);
double vl_simple(const RealGasParams& P, double T);
double dvl_dT_simple(const RealGasParams& P, double T);
double vv_sat_simple(const RealGasParams& P, double T);
double dvv_dT_simple(const RealGasParams& P, double T);
double hl_simple(const RealGasParams& P, double T);
double hv_simple(const RealGasParams& P, double T);
double cp_simple(const RealGasParams& P, double T);
double v_liq_simple(const RealGasParams& P, double p, double T);
double v_gas_simple(const RealGasParams& P, double p, double T);
double h_liq_simple(const RealGasParams& P, double p, double T);
double cp_liq_simple(const RealGasParams& P, double p, double T);
double v_simple(const RealGasParams& P, double p, double T);
double dvdT_simple(const RealGasParams& P, double p, double T);
double dvdp_simple(const RealGasParams& P, double p, double T);
double cp_pt_simple(const RealGasParams& P, double p, double T);
double visc_l_simple(const RealGasParams& P);
double visc_g_simple(const RealGasParams& P);
double cond_l_simple(const RealGasParams& P);
double cond_g_simple(const RealGasParams& P);

// 0 at or above 1e20, else 1/x capped at 1e20.
double SafeReciprocal(double x);

// ------------------------------------------- the mixture
// One query: the record, the host's cell (carrier terms come from the media
// object through it) and the host's mass fractions. y[0] is the real-gas
// component; its floor is applied to a local copy, the host's array is
// never written.
struct Query {
    const RealGasSubdomain& sub;
    CellData* cell;
    double* y;
    double y0;
};
Query make_query(const RealGasSubdomain& sub, CellData* cell, double* y, double floor);

double carrier_moles(const Query& q, double p, double T);     // n_c [mol/kg of mixture]
double carrier_enthalpy(const Query& q, double p, double T);  // h_c per kg of mixture
double carrier_cp(const Query& q, double p, double T);

// Saturation functions of the component at T, by variant.
double sat_p(const RealGasSubdomain& sub, double T);
double sat_v_l(const RealGasSubdomain& sub, double T);
double sat_v_v(const RealGasSubdomain& sub, double T);
double sat_h_l(const RealGasSubdomain& sub, double T);
double sat_h_v(const RealGasSubdomain& sub, double T);
double sat_dpdT(const RealGasSubdomain& sub, double T);
// Single-phase component functions at (p0, T), by variant.
double comp_v(const RealGasSubdomain& sub, double p0, double T);
double comp_h(const RealGasSubdomain& sub, double p0, double T);
double comp_dvdT(const RealGasSubdomain& sub, double p0, double T);
double comp_dvdp(const RealGasSubdomain& sub, double p0, double T);
double comp_cp(const RealGasSubdomain& sub, double p0, double T);

double press_bubble_rg(const Query& q, double p, double T);
double press_dew_rg(const Query& q, double p, double T);
double press_low_rg(const Query& q, double p, double T);
double press_high_rg(const Query& q, double p, double T);
int phase_rg(const Query& q, double p, double T);
int phase_strict_rg(const Query& q, double p, double T);
int press_region_rg(const Query& q, double p, double T);
double temp_sat_rg(const RealGasSubdomain& sub, double p);
double press_0(const Query& q, double p, double T);
double press_0_quad(double p, double x0, double p_a, double p_b, double Z_a, double Z_b);
double mole_fraction_0(const Query& q, double p, double T);

// States the medium answers: 0 < p <= kMaxPressure and 0 < T, finite. The
// component's equation of state, its tables and the simple model's
// compressible liquid are not meant for other states: at p <= 0 or T <= 0
// their formulas give negative or NaN densities and finite but meaningless
// enthalpies, and above 100 MPa (the top of the pressure range of the
// standard water formulation they are checked against) no reference backs
// them. The routines that answer the host's queries (phase_strict_rg above,
// those below, and the state from energy and pressure) refuse a state
// outside: they log "Error: <routine>: ..." with the state, the subdomain
// and the cell, compute nothing and answer 0 (status words 0; -1 for the
// phase and region codes, where 0 is a code; every output 0 for the
// routines with several).
using substra::kMaxPressure;
using substra::valid_state;
// True (and logged) when (p, T) is not a state of the medium.
bool refuse_state(const Query& q, const char* operation, double p, double T);
bool refuse_state(const RealGasSubdomain& sub, const SubdomainData* sd, int nCV, const char* operation, double p,
                  double T);

double dens_mix_rg(const Query& q, double p, double T);
double enth_mix_rg(const Query& q, double p, double T);
double cp_mix_rg(const Query& q, double p, double T);
double sound_mix_rg(const Query& q, double p, double T);
double moles_per_kg_rg(const Query& q, double p, double T);
double expansion_mix_rg(const Query& q, double p, double T);
double energy_density_rg(const Query& q, double p, double T, double c);
// rho, h, e, cp, gamma, M_eff, sound, viscosity, Prandtl number.
void RealGasPropsFromPT(const Query& q, double p, double T, double out[9]);

double vap_quality_rg(const Query& q, double p, double T);
double vap_vol_frac_rg(const Query& q, double p, double T);
double vap_mass_frac_mix_rg(const Query& q, double p, double T);
double liq_quality_rg(const Query& q, double p, double T, int* status);
double vap_vol_frac_mix_rg(const Query& q, double p, double T);
double liq_vol_frac_mix_rg(const Query& q, double p, double T);
int state_region_rg(const Query& q, double p, double T);
double rel_humidity_rg(const Query& q, double p, double T, int* status);
double vap_mass_frac_rg2(const RealGasSubdomain& sub, const SubdomainData* sd, double p, double T, double phi,
                         double n, int* status);
double visc_mix_rg(const Query& q, double p, double T);
double cond_mix_rg(const Query& q, double p, double T);
double prandtl_mix_rg(const Query& q, double p, double T);

struct FilteredState {
    double rho, p, T;
    int status;  // 1 when the state was moved
};
// The state filter with its mode chosen from the subdomain's flags; the state
// unchanged (status 0) when no limit is switched on.
FilteredState apply_state_filter_rg2(const Query& q, double p, double T);
FilteredState state_filter_rg2(const Query& q, double p, double T, int mode, double L_vap_default,
                               double L_liq_default);

// ------------------------------------------- state from energy and pressure
struct PHState {
    double rho, T, cp, gamma, M, sound, mu, Pr;
};
// True (and logged) when p is not a pressure of the medium or the energy
// terms are not numbers.
bool refuse_energy_state(const Query& q, const char* operation, double H, double p, double A, double B);
// Solves h(p, T) + A v^2/2 + B v = H for T; with `full` the remaining
// properties are evaluated too. A refused state gives every field 0.
PHState RealGasStateFromPH(const Query& q, double H, double p, double A, double B, double T0, bool full = true);
double temp_from_enth_rg(const Query& q, double p, double h);
double mid_temp_rg(const RealGasSubdomain& sub);
double temp_l(const Query& q, double p);
double temp_v(const Query& q, double p);

}  // namespace realgas
