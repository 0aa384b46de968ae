/*
 * Keeps substance, solid and porous records in memory taken through a bound host and answers
 * property queries from them. The host is bound first, then the tables are filled, then each
 * subdomain gets a row of pointers into the substance table, through which operations reach the
 * component records. Freeing the substance table blanks the row entries but keeps the rows;
 * freeing the rows leaves the records alone. The raw arrays do not know their sizes, so the counts
 * and row lengths beside them have to change in step with them.
 */
#pragma once
// The media object: the project's substance, solid and porous tables, the
// per-subdomain component rows, and every property operation of the library.
#include <cstdint>
#include <vector>

#include "media/substra.h"
#include "media/vapour_tables.h"

// Owns its tables and rows, while the host is only borrowed through pProjectData. The class is
// final, so no override can be replaced further down, and virtual calls made by its own members
// end in this class.
class CMediaProp final : public CMediaPropAbstract {
public:
    // A null host is accepted, and SetHost can bind one later. Explicit, so that a host pointer
    // does not turn silently into a media object.
    explicit CMediaProp(IProjectData* projectData);
    ~CMediaProp();
    // A copy would hold the same raw table pointers, and both destructors would release them.
    CMediaProp(const CMediaProp&) = delete;
    CMediaProp& operator=(const CMediaProp&) = delete;

    int Operation0() override;
    // Ends the object's life with delete this, so the object has to come from new, the call may be
    // made only once, and the caller's pointer is dangling afterwards.
    int Release() override;
    // The property operations repeat the base class's parameter lists, and override makes the
    // compiler reject one that drifts from them. y is a bare pointer without a length, so an
    // implementation has to learn the number of entries elsewhere, as VolumeToMassFractions does
    // from the subdomain and the row length.
    double Cp(CellData* cell, double a, double b, double* y, int i0) override;
    double InvMolarMassFrom(SubdomainData* subdomain, double* y, int i0) override;
    double InvMolarMass(CellData* cell, double a, double b, double* y, int i0) override;
    double InvMolarMass2(CellData* cell, double a, double b, double* y, int i0) override;
    double Gamma(CellData* cell, double a, double b, double* y, int i0) override;
    double Mu(CellData* cell, double a, double b, double* y, int i0) override;
    double Pr(CellData* cell, double a, double b, double* y, int i0) override;
    double Enthalpy(CellData* cell, double a, double b, double* y, int i0) override;
    double Rho(CellData* cell, double a, double b, double* y) override;
    double SoundSpeed(CellData* cell, double a, double b, double* y) override;
    double SoundSpeedE(CellData* cell, double a, double b, double* y) override;
    double TempH(CellData* cell, double a, double b, double* y) override;
    double RhoT(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) override;
    double TBetaGas(CellData* cell, double a, double b, double* y) override;
    double EnergyDensity(CellData* cell, double a, double b, double* y) override;
    double TempE(CellData* cell, double a, double b, double* y) override;
    double PressE(CellData* cell, double a, double b, double* y) override;
    // PropsPT, PropsRhoT and PropsRhoP have identical parameter types: two numbers a and b, y,
    // then nine double pointers. Calling the wrong one of the three compiles, so the choice of
    // name is the only guard.
    double PropsPT(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) override;
    double PropsRhoT(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) override;
    double PropsRhoP(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) override;
    double PropsEnergy(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) override;
    // Here rho goes in by value and p has a pointer, while PropsEnergy takes p by value and has a
    // pointer for rho. The first pointer after T0 is therefore p in one and rho in the other.
    double PropsERho(CellData* cell, double e, double rho, double* y, double T0, double* p, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) override;
    double PressTRho(CellData* cell, double a, double b, double* y) override;
    double TempPRho(CellData* cell, double a, double b, double* y) override;
    double CpLiquid(CellData* cell, double a, double b, double* y, int i0) override;
    double MuLiquid(CellData* cell, double a, double b, double* y, int i0) override;
    double MuNonNewton(CellData* cell, double a, double b, double* y, int i0) override;
    double PrLiquid(CellData* cell, double a, double b, double* y, int i0) override;
    double PrNonNewton(CellData* cell, double a, double b, double* y, int i0) override;
    double EnthalpyLiquid(CellData* cell, double a, double b, double* y, int i0) override;
    double RhoLiquid(CellData* cell, double a, double b, double* y) override;
    double TempHLiquid(CellData* cell, double a, double b, double* y) override;
    double RhoTLiquid(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) override;
    double TBetaLiquid(CellData* cell, double a, double b, double* y) override;
    double PropsPTLiquid(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) override;
    double PropsEnergyLiquid(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) override;
    double CpComp(CellData* cell, double a, double b, double* y, int i0) override;
    double RhoComp(CellData* cell, double a, double b, double* y) override;
    double MuLiquidComp(CellData* cell, double a, double b, double* y, int i0) override;
    double PrLiquidComp(CellData* cell, double a, double b, double* y, int i0) override;
    double EnthalpyComp(CellData* cell, double a, double b, double* y, int i0) override;
    double SoundSpeedComp(CellData* cell, double a, double b, double* y) override;
    double TempHComp(CellData* cell, double a, double b, double* y) override;
    double RhoTComp(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) override;
    double TBetaComp(CellData* cell, double a, double b, double* y) override;
    double PropsPTComp(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) override;
    double PropsEnergyComp(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) override;
    double TempHCond(CellData* cell, double a, double b, double* y) override;
    double RhoTCond(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) override;
    double RhoH0Cond(CellData* cell, double p, double T, double* y, double X) override;
    double PropsEnergyCond(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) override;
    double PropsPTCond(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) override;
    double RhoCond(CellData* cell, double a, double b, double* y) override;
    double EnthalpyCond(CellData* cell, double a, double b, double* y, int i0) override;
    double CpCond(CellData* cell, double a, double b, double* y, int i0) override;
    double SoundSpeedCond(CellData* cell, double a, double b, double* y) override;
    double InvMolarMassCond(CellData* cell, double a, double b, double* y, int i0) override;
    double TBetaCond(CellData* cell, double a, double b, double* y) override;
    double MuCond(CellData* cell, double a, double b, double* y, int i0) override;
    double PrCond(CellData* cell, double a, double b, double* y, int i0) override;
    // n_c comes first among the numbers and phi last, whereas vap_mass_frac_rg2 ends its numbers
    // with phi, then n_c. They are all plain doubles, so a call carried over from one to the other
    // compiles with the values in the wrong places.
    double HumidityFractionCond(SubdomainData* subdomain, double n_c, double p, double T, double phi, int* status) override;
    double HumidityFractionCellCond(CellData* cell, double n_c, double p, double T, double phi, int* status) override;
    double RelHumidityCond(CellData* cell, double p, double T, int* status) override;
    double LiquidFractionCond(CellData* cell, double p, double rho, double T, double* y, int* code) override;
    void NoOpCond1() override;
    void NoOpCond2() override;
    double TempHVap(CellData* cell, double a, double b, double* y) override;
    double RhoTVap(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) override;
    double RhoH0Vap(CellData* cell, double p, double T, double* y, double X) override;
    double PropsEnergyVap(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) override;
    double PropsPTVap(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) override;
    double RhoVap(CellData* cell, double a, double b, double* y) override;
    double EnthalpyVap(CellData* cell, double a, double b, double* y, int i0) override;
    double CpVap(CellData* cell, double a, double b, double* y, int i0) override;
    double SoundSpeedVap(CellData* cell, double a, double b, double* y) override;
    double InvMolarMassVap(CellData* cell, double a, double b, double* y, int i0) override;
    double TBetaVap(CellData* cell, double a, double b, double* y) override;
    double MuVap(CellData* cell, double a, double b, double* y, int i0) override;
    double PrVap(CellData* cell, double a, double b, double* y, int i0) override;
    double VapourFraction(SubstanceRecord* substance, double p, double T, double Yg, double* Yv, double* dYv_dT, double* dYv_dp) override;
    double GasVolumeFraction(SubstanceRecord* substance, double p, double T, double Yg) override;
    // Inside the members of this class the bare name means this function and hides
    // realgas::temp_from_enth_rg, which takes a Query and does the solving. A call to the solver
    // therefore needs the realgas:: prefix.
    double temp_from_enth_rg(CellData* cell, double a, double b, double* y) override;
    double RealGasStateFromTotalPH(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) override;
    double energy_density_rg(CellData* cell, double p, double T, double* y, double X) override;
    // Eight double pointers end the list, in the order rho, T, cp, gamma, M, a, mu, Pr. The
    // function of the same name in realgas returns a PHState with named fields instead; here two
    // swapped pointers compile without a warning.
    double RealGasStateFromPH(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) override;
    double RealGasPropsFromPT(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) override;
    double dens_mix_rg(CellData* cell, double a, double b, double* y) override;
    double enth_mix_rg(CellData* cell, double a, double b, double* y, int i0) override;
    double cp_mix_rg(CellData* cell, double a, double b, double* y, int i0) override;
    double sound_mix_rg(CellData* cell, double a, double b, double* y) override;
    double moles_per_kg_rg(CellData* cell, double a, double b, double* y, int i0) override;
    double expansion_mix_rg(CellData* cell, double a, double b, double* y) override;
    double visc_mix_rg(CellData* cell, double a, double b, double* y, int i0) override;
    double prandtl_mix_rg(CellData* cell, double a, double b, double* y, int i0) override;
    double state_region_rg(CellData* cell, double a, double b, double* y) override;
    double phase_strict_rg(CellData* cell, double a, double b, double* y) override;
    double vap_quality_rg(CellData* cell, double a, double b, double* y) override;
    double vap_vol_frac_rg(CellData* cell, double a, double b, double* y) override;
    double rel_humidity_rg(CellData* cell, double a, double b, double* y, int* status) override;
    double vap_mass_frac_rg2(SubdomainData* subdomain, double a, double b, double phi, double n_c, int* status) override;
    double vap_mass_frac_rg2_cell(CellData* cell, double a, double b, double phi, double n_c, int* status) override;
    double liq_quality_rg(CellData* cell, double a, double b, double* y, int* status) override;
    double vap_mass_frac_mix_rg(CellData* cell, double a, double b, double* y) override;
    double vap_vol_frac_mix_rg(CellData* cell, double a, double b, double* y) override;
    double TH_con_cheq(CellData* cell, double a, double b, double* y) override;
    double RhoT_con_cheq(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) override;
    double RhoH0_cheq(CellData* cell, double p, double T, double* y, double X) override;
    double RTE_con_cheq(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) override;
    double Props_pT_cheq(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) override;
    double Props_rT_cheq(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) override;
    double RP_con_cheq(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) override;
    double RE_con_vT_cheq(CellData* cell, double e, double rho, double* y, double T0, double* p, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) override;
    double Rho_cheq(CellData* cell, double a, double b, double* y) override;
    double H_cheq(CellData* cell, double a, double b, double* y, int i0) override;
    double Cp_cheq(CellData* cell, double a, double b, double* y, int i0) override;
    double A_cheq(CellData* cell, double a, double b, double* y) override;
    double A_con_vT_cheq(CellData* cell, double a, double b, double* y) override;
    double InvM_cheq(CellData* cell, double a, double b, double* y, int i0) override;
    double TBeta_cheq(CellData* cell, double a, double b, double* y) override;
    double Mu_cheq(CellData* cell, double a, double b, double* y, int i0) override;
    double Pr_cheq(CellData* cell, double a, double b, double* y, int i0) override;
    double M_con_vT_cheq(CellData* cell, double a, double b, double* y) override;
    double Gamma_con_vT_cheq(CellData* cell, double a, double b, double* y) override;
    double RhoE_con_cheq(CellData* cell, double a, double b, double* y) override;
    double T_con_vT_cheq(CellData* cell, double a, double b, double* y) override;
    double P_con_vT_cheq(CellData* cell, double a, double b, double* y) override;
    double IdealGas_cheq(CellData* cell) override;
    double ProdFrac_cheq(CellData* cell, double a, double b, double* y) override;
    double FuelFrac_cheq(CellData* cell, double a, double b, double* y) override;
    double OxidFrac_cheq(CellData* cell, double a, double b, double* y) override;
    double ProdMoleFrac_cheq(CellData* cell, double a, double b, double* y) override;
    double FuelMoleFrac_cheq(CellData* cell, double a, double b, double* y) override;
    double OxidMoleFrac_cheq(CellData* cell, double a, double b, double* y) override;
    double FuelStreamMoleFrac_cheq(CellData* cell, double a, double b, double* y) override;
    double OxidStreamMoleFrac_cheq(CellData* cell, double a, double b, double* y) override;
    int Products_cheq(SubdomainData* subdomain, int* count, int** index, char** names) override;
    double ProductY_cheq(CellData* cell, double p, double T, double* y, int k) override;
    int OutOfRange_cheq(SubdomainData* subdomain) override;
    double Porosity(CellData* cell, double* porosity) override;
    int PorousResistance(CellData* cell, int flag, double* state, double* tensor) override;
    double PorousMatrixCoefficient(CellData* cell) override;
    int SolidConductivity(CellData* cell, double* values, int* count, double* axes) override;
    // Looks up the cell's solid, reads its resistivity tables at the cell temperature and stores
    // reciprocals: 2e-6 becomes 5e5, and 1e20 or more becomes 0. With two directions the second
    // value also serves as the third. A null cell, a missing host, a built-in solid or an unknown
    // index writes a default DirectionSet; a failure to get the material axes does so too and
    // returns 0.
    int ElectricConductivity(CellData* cell, double* values, int* count, double* axes) override;
    int SolidDiffusivityOfCell(CellData* cell, double* diffusivity) override;
    double SolidHeatCapacityOfCell(CellData* cell, double T) override;
    double MuShearRate(CellData* cell, double shearRate, int unused1, int unused2) override;
    double RealGasAuxOnes(CellData* cell, double a, double b, double* y, double* result1, double* result2) override;
    double RealGasAuxCoefficient(CellData* cell, double a, double b, int flag) override;
    // Returns 0 without writing when a pointer is null or the row is empty, and 0 with zeros
    // written when the weighted sum is unusable. On success the first min(nComponents, row length)
    // entries of out add up to 1; entries beyond those are not touched.
    int VolumeToMassFractions(SubdomainData* subdomain, double T, double* out, const double* in) override;
    // Needs the substance table filled and a host that knows its subdomain count. A return of 1
    // also covers the cases where nothing was done, so it does not prove that rows exist.
    int InitDefaultSubdomainComponents(int n) override;
    // pProjectData is what the allocation and release helpers receive, so a table made under one
    // host is freed with whichever host is bound by then. Null is allowed and skips the
    // registration; the return is 1 either way.
    int SetHost(IProjectData* projectData) override;
    int InitSubdomainModels(SubdomainData* subdomain) override;
    // Drops the scale and constant-cp arrays together with the rows, so SetConstCpFlags has to be
    // called again after the rows have been rebuilt.
    int FreeSubdomainComponents() override;
    // Takes a snapshot: the bytes follow from the rows and cp tables at the time of the call, and
    // later changes to either do not update them. Flag 0 removes the bytes.
    int SetConstCpFlags(int flag) override;
    SolidRecord* GetSolid(int index) override;
    // Rows are built in a fixed order: InitSubdomainRows makes them empty, this gives one row its
    // columns, and SetSubdomainComponent fills a column. Calling it again for a row discards the
    // old entries; n = 0 is valid and leaves the row empty.
    bool AllocSubdomainComponents(int row, int n) override;
    bool InitSubdomainRows(int n) override;
    SubstanceRecord* GetSubstance(int index) override;
    int GetSubstanceCount() override;
    int GetSolidCount() override;
    // index refers to the substance table, column to the row. The entry is a pointer into that
    // table, so it shows later edits of the record but is blanked when the table is freed or
    // allocated anew.
    bool SetSubdomainComponent(int row, int column, int index) override;
    SubstanceRecord* GetSubdomainComponent(int row, int column) override;
    int LoadSolidMaterials(const boost::shared_ptr<ISolidLibrary>& libraryA, const boost::shared_ptr<ISimpleSolidLibrary>& libraryB, const CKestraString* guids, int count) override;
    int LoadPorousMedia(const boost::shared_ptr<IPorousLibrary>& library, const CKestraString* names, int count) override;
    int LoadSubstances(const boost::shared_ptr<IProjectLibrary>& project, int defaultFlag, const CKestraString* guids, int count, const unsigned char* selected, const CKestraString* texts, int textCount) override;
    int GetSelectedSubstanceCount() override;
    int BuildSubdomainScale(unsigned char flag) override;
    // Answers per unit volume rather than per kilogram, and takes the built-in codes -2, -3 and -4
    // as well as table indexes. An unknown solid gives 0.
    double GetSolidHeatCapacity(int index, double T) override;
    double GetSolidDiffusivity(int index, double T) override;
    // Replaces the table: pointers from GetSubstance become invalid and the component rows lose
    // their entries, so the rows must be filled after this call. That holds even when it returns
    // false.
    bool AllocSubstances(int n) override;
    // The return is true whatever PrepareSubstance meets, and also when there is no table, so it
    // cannot serve as a check.
    bool PrepareSubstances() override;
    bool AllocSolids(int n) override;
    SubstanceRecord* GetSubstanceTable() override;
    SolidRecord* GetSolidTable() override;
    double PsatVap(SubstanceRecord* substance, double T, double Yg) override;
    PorousRecord* GetPorous(int index) override;
    // Fields, in order.
    SubstanceRecord*** pSubdomainSubst = nullptr;  // row i: component records of subdomain i
    int32_t nSubdomainRows = 0;
    double* pSubdomainScale = nullptr;
    int32_t nSubst = 0;
    int32_t nSolids = 0;
    int32_t nPorous = 0;
    // A single contiguous block: the rows hold addresses inside it, so it cannot be moved or
    // resized without refilling them.
    SubstanceRecord* pSubstTable = nullptr;
    SolidRecord* pSolids = nullptr;
    PorousRecord* pPorous = nullptr;
    // One byte per subdomain, 1 where no component has a cp table. const_cp_count() is the number
    // of valid bytes and is 0 when the flags are off, so test it before indexing.
    uint8_t* pSubdomainConstCp = nullptr;
    IProjectData* pProjectData = nullptr;
    // Read from the host in the constructor; a later SetHost leaves it unchanged, and without a
    // host it starts at 0.
    int32_t nThreads = 0;

    // Length of each component row and of the constant-cp bytes, kept so
    // that host indexes can be checked against what was set up.
    int32_t row_length(int row) const;
    int32_t const_cp_count() const { return constCpCount_; }
    // The warnings given of water transport states outside the correlations' range.
    substra::WaterTransportWarnings& water_transport_warnings() { return waterTransportWarnings_; }

private:
    // One entry per row of pSubdomainSubst. An entry becomes n only after the row's allocation has
    // succeeded, so a nonzero length means that the columns exist.
    std::vector<int32_t> rowLength_;
    int32_t constCpCount_ = 0;
    int32_t subdomainScaleCount_ = 0;  // entries of pSubdomainScale
    substra::WaterTransportWarnings waterTransportWarnings_;

    // Free the records of a table with what they own; the counts become 0.
    void free_solids();
    void free_porous();
    void free_substances();
};
