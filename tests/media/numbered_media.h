/*
 * Turns 178 media operations into calls of hit() with fixed numbers, 0 to 177 in declaration
 * order, and casts the answer to the operation's return type. The arguments are dropped on the
 * way, so a derived class learns which operation ran but not with what cell, state or fractions.
 * Nothing is written through output pointers, and the six operations that return a record pointer
 * give null whatever hit() answers. No data is kept here: a call log or a table of answers lives
 * in the derived class, which has to define hit().
 */
#pragma once
// A media object whose every operation answers through one hook, hit(), with
// the operation's number: the base of the test media that record the calls
// a binding makes or answer with fixed values.
#include "media/substra.h"

// Derived classes and their expectations are written against the numbers, so these have to stay as
// they are. A new operation takes 178, wherever it is declared, because renumbering from the
// middle would change the meaning of the numbers after it. With override the compiler rejects an
// entry whose signature no longer matches CMediaPropAbstract, but a wrong or repeated number
// compiles without a word.
class NumberedMedia : public CMediaPropAbstract {
public:
    // The answer of operation number `operation`.
    virtual double hit(int operation) = 0;

    // The cast to int cuts towards zero, so an answer of 2.7 becomes 2. NaN or a value beyond the
    // range of int has no defined result in this cast, so hit() must answer the int operations
    // with a number that fits. A hook that simply returns its argument gives 0 here, which a
    // caller cannot tell from an answer of plain zero.
    int Operation0() override { return static_cast<int>(hit(0)); }
    int Release() override { return static_cast<int>(hit(1)); }
    // Operations 2 and 4 to 9 share one signature, so a binding that mixes up two of them still
    // compiles and only the number shows it. The trailing int is dropped too: calls of Cp with
    // different values of it are all number 2.
    double Cp(CellData*, double, double, double*, int) override { return static_cast<double>(hit(2)); }
    double InvMolarMassFrom(SubdomainData*, double*, int) override { return static_cast<double>(hit(3)); }
    double InvMolarMass(CellData*, double, double, double*, int) override { return static_cast<double>(hit(4)); }
    double InvMolarMass2(CellData*, double, double, double*, int) override { return static_cast<double>(hit(5)); }
    double Gamma(CellData*, double, double, double*, int) override { return static_cast<double>(hit(6)); }
    double Mu(CellData*, double, double, double*, int) override { return static_cast<double>(hit(7)); }
    double Pr(CellData*, double, double, double*, int) override { return static_cast<double>(hit(8)); }
    double Enthalpy(CellData*, double, double, double*, int) override { return static_cast<double>(hit(9)); }
    double Rho(CellData*, double, double, double*) override { return static_cast<double>(hit(10)); }
    double SoundSpeed(CellData*, double, double, double*) override { return static_cast<double>(hit(11)); }
    double SoundSpeedE(CellData*, double, double, double*) override { return static_cast<double>(hit(12)); }
    double TempH(CellData*, double, double, double*) override { return static_cast<double>(hit(13)); }
    // The last two pointers are outputs and keep whatever the caller stored there. A caller that
    // reads them after the call needs them set beforehand, or it reads indeterminate values.
    double RhoT(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) override { return static_cast<double>(hit(14)); }
    double TBetaGas(CellData*, double, double, double*) override { return static_cast<double>(hit(15)); }
    double EnergyDensity(CellData*, double, double, double*) override { return static_cast<double>(hit(16)); }
    double TempE(CellData*, double, double, double*) override { return static_cast<double>(hit(17)); }
    double PressE(CellData*, double, double, double*) override { return static_cast<double>(hit(18)); }
    // The first pointer is the fractions and the nine after it are outputs. PropsRhoT and
    // PropsRhoP have the same parameter list, so only 19, 20 and 21 tell which pair of state
    // variables the caller meant.
    double PropsPT(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(19)); }
    double PropsRhoT(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(20)); }
    double PropsRhoP(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(21)); }
    double PropsEnergy(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(22)); }
    // Eight outputs here, not nine, and a plain double between the fractions and the first of
    // them.
    double PropsERho(CellData*, double, double, double*, double, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(23)); }
    double PressTRho(CellData*, double, double, double*) override { return static_cast<double>(hit(24)); }
    double TempPRho(CellData*, double, double, double*) override { return static_cast<double>(hit(25)); }
    // Numbers 26 to 37 serve both the liquid and the non-Newtonian medium. The two share the
    // operations for cp, enthalpy, density and temperature and part only at viscosity and Prandtl
    // number: 27 and 29 for the liquid, 28 and 30 for the non-Newtonian one. With signatures equal
    // within each pair, a binding that picks the wrong one shows up by number alone.
    double CpLiquid(CellData*, double, double, double*, int) override { return static_cast<double>(hit(26)); }
    double MuLiquid(CellData*, double, double, double*, int) override { return static_cast<double>(hit(27)); }
    double MuNonNewton(CellData*, double, double, double*, int) override { return static_cast<double>(hit(28)); }
    double PrLiquid(CellData*, double, double, double*, int) override { return static_cast<double>(hit(29)); }
    double PrNonNewton(CellData*, double, double, double*, int) override { return static_cast<double>(hit(30)); }
    double EnthalpyLiquid(CellData*, double, double, double*, int) override { return static_cast<double>(hit(31)); }
    double RhoLiquid(CellData*, double, double, double*) override { return static_cast<double>(hit(32)); }
    double TempHLiquid(CellData*, double, double, double*) override { return static_cast<double>(hit(33)); }
    double RhoTLiquid(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) override { return static_cast<double>(hit(34)); }
    double TBetaLiquid(CellData*, double, double, double*) override { return static_cast<double>(hit(35)); }
    double PropsPTLiquid(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(36)); }
    double PropsEnergyLiquid(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(37)); }
    // The order inside this group is its own: density follows cp directly as 39, while among the
    // liquid operations it comes after enthalpy as 32. A number for one medium therefore cannot be
    // had by adding a constant to that of another; look it up here.
    double CpComp(CellData*, double, double, double*, int) override { return static_cast<double>(hit(38)); }
    double RhoComp(CellData*, double, double, double*) override { return static_cast<double>(hit(39)); }
    double MuLiquidComp(CellData*, double, double, double*, int) override { return static_cast<double>(hit(40)); }
    double PrLiquidComp(CellData*, double, double, double*, int) override { return static_cast<double>(hit(41)); }
    double EnthalpyComp(CellData*, double, double, double*, int) override { return static_cast<double>(hit(42)); }
    double SoundSpeedComp(CellData*, double, double, double*) override { return static_cast<double>(hit(43)); }
    double TempHComp(CellData*, double, double, double*) override { return static_cast<double>(hit(44)); }
    double RhoTComp(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) override { return static_cast<double>(hit(45)); }
    double TBetaComp(CellData*, double, double, double*) override { return static_cast<double>(hit(46)); }
    double PropsPTComp(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(47)); }
    double PropsEnergyComp(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(48)); }
    // The thirteen operations from 49 to 61 return in the same order for the gas-vapour medium, 19
    // higher: TempHCond is 49 and TempHVap 68, PrCond is 61 and PrVap 80. The match ends there, as
    // 62 to 67 have no such partners.
    double TempHCond(CellData*, double, double, double*) override { return static_cast<double>(hit(49)); }
    double RhoTCond(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) override { return static_cast<double>(hit(50)); }
    double RhoH0Cond(CellData*, double, double, double*, double) override { return static_cast<double>(hit(51)); }
    double PropsEnergyCond(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(52)); }
    double PropsPTCond(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(53)); }
    double RhoCond(CellData*, double, double, double*) override { return static_cast<double>(hit(54)); }
    double EnthalpyCond(CellData*, double, double, double*, int) override { return static_cast<double>(hit(55)); }
    double CpCond(CellData*, double, double, double*, int) override { return static_cast<double>(hit(56)); }
    double SoundSpeedCond(CellData*, double, double, double*) override { return static_cast<double>(hit(57)); }
    double InvMolarMassCond(CellData*, double, double, double*, int) override { return static_cast<double>(hit(58)); }
    double TBetaCond(CellData*, double, double, double*) override { return static_cast<double>(hit(59)); }
    double MuCond(CellData*, double, double, double*, int) override { return static_cast<double>(hit(60)); }
    double PrCond(CellData*, double, double, double*, int) override { return static_cast<double>(hit(61)); }
    // This and the next operation differ only in taking a subdomain or a cell. They are separate
    // numbers, so a test can see which form a binding chose.
    double HumidityFractionCond(SubdomainData*, double, double, double, double, int*) override { return static_cast<double>(hit(62)); }
    double HumidityFractionCellCond(CellData*, double, double, double, double, int*) override { return static_cast<double>(hit(63)); }
    // The int pointer is an output for a status, left as it was. A fixed answer from hit() thus
    // arrives with the caller's old status beside it.
    double RelHumidityCond(CellData*, double, double, int*) override { return static_cast<double>(hit(64)); }
    double LiquidFractionCond(CellData*, double, double, double, double*, int*) override { return static_cast<double>(hit(65)); }
    // With no return value the answer of hit() is discarded, but the call itself still reaches the
    // hook and can be recorded.
    void NoOpCond1() override { hit(66); }
    void NoOpCond2() override { hit(67); }
    // Continues the order of 49 to 61, shifted by 19, up to PrVap; keep the two runs in step when
    // reading expected numbers off one of them.
    double TempHVap(CellData*, double, double, double*) override { return static_cast<double>(hit(68)); }
    double RhoTVap(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) override { return static_cast<double>(hit(69)); }
    double RhoH0Vap(CellData*, double, double, double*, double) override { return static_cast<double>(hit(70)); }
    double PropsEnergyVap(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(71)); }
    double PropsPTVap(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(72)); }
    double RhoVap(CellData*, double, double, double*) override { return static_cast<double>(hit(73)); }
    double EnthalpyVap(CellData*, double, double, double*, int) override { return static_cast<double>(hit(74)); }
    double CpVap(CellData*, double, double, double*, int) override { return static_cast<double>(hit(75)); }
    double SoundSpeedVap(CellData*, double, double, double*) override { return static_cast<double>(hit(76)); }
    double InvMolarMassVap(CellData*, double, double, double*, int) override { return static_cast<double>(hit(77)); }
    double TBetaVap(CellData*, double, double, double*) override { return static_cast<double>(hit(78)); }
    double MuVap(CellData*, double, double, double*, int) override { return static_cast<double>(hit(79)); }
    double PrVap(CellData*, double, double, double*, int) override { return static_cast<double>(hit(80)); }
    // Takes a substance record instead of a cell, and the record is never looked at, so null will
    // do as an argument. The three trailing pointers are outputs and stay untouched.
    double VapourFraction(SubstanceRecord*, double, double, double, double*, double*, double*) override { return static_cast<double>(hit(81)); }
    double GasVolumeFraction(SubstanceRecord*, double, double, double) override { return static_cast<double>(hit(82)); }
    // Numbers 83 to 105 are the operations ending in _rg together with the three named RealGas.
    // Their order follows none of the groups above: density is 88, enthalpy 89 and cp 90.
    double temp_from_enth_rg(CellData*, double, double, double*) override { return static_cast<double>(hit(83)); }
    double RealGasStateFromTotalPH(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) override { return static_cast<double>(hit(84)); }
    double energy_density_rg(CellData*, double, double, double*, double) override { return static_cast<double>(hit(85)); }
    double RealGasStateFromPH(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(86)); }
    double RealGasPropsFromPT(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(87)); }
    double dens_mix_rg(CellData*, double, double, double*) override { return static_cast<double>(hit(88)); }
    double enth_mix_rg(CellData*, double, double, double*, int) override { return static_cast<double>(hit(89)); }
    double cp_mix_rg(CellData*, double, double, double*, int) override { return static_cast<double>(hit(90)); }
    double sound_mix_rg(CellData*, double, double, double*) override { return static_cast<double>(hit(91)); }
    double moles_per_kg_rg(CellData*, double, double, double*, int) override { return static_cast<double>(hit(92)); }
    double expansion_mix_rg(CellData*, double, double, double*) override { return static_cast<double>(hit(93)); }
    double visc_mix_rg(CellData*, double, double, double*, int) override { return static_cast<double>(hit(94)); }
    double prandtl_mix_rg(CellData*, double, double, double*, int) override { return static_cast<double>(hit(95)); }
    // Numbers 96 to 99, and 104 and 105 further down, have one signature and all answer with a
    // double, so a fractional answer passes through uncut even where a caller expects a whole
    // number.
    double state_region_rg(CellData*, double, double, double*) override { return static_cast<double>(hit(96)); }
    double phase_strict_rg(CellData*, double, double, double*) override { return static_cast<double>(hit(97)); }
    double vap_quality_rg(CellData*, double, double, double*) override { return static_cast<double>(hit(98)); }
    double vap_vol_frac_rg(CellData*, double, double, double*) override { return static_cast<double>(hit(99)); }
    double rel_humidity_rg(CellData*, double, double, double*, int*) override { return static_cast<double>(hit(100)); }
    // The same pairing as 62 and 63: a subdomain in 101, a cell in 102, and otherwise equal
    // parameters.
    double vap_mass_frac_rg2(SubdomainData*, double, double, double, double, int*) override { return static_cast<double>(hit(101)); }
    double vap_mass_frac_rg2_cell(CellData*, double, double, double, double, int*) override { return static_cast<double>(hit(102)); }
    double liq_quality_rg(CellData*, double, double, double*, int*) override { return static_cast<double>(hit(103)); }
    double vap_mass_frac_mix_rg(CellData*, double, double, double*) override { return static_cast<double>(hit(104)); }
    double vap_vol_frac_mix_rg(CellData*, double, double, double*) override { return static_cast<double>(hit(105)); }
    // Numbers 106 to 139 are the operations ending in _cheq. Number 128 needs only a cell, and 137
    // and 139 take a subdomain instead of a cell.
    double TH_con_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(106)); }
    double RhoT_con_cheq(CellData*, double, double, double, double*, double, double, double, double, double, double*, double*) override { return static_cast<double>(hit(107)); }
    double RhoH0_cheq(CellData*, double, double, double*, double) override { return static_cast<double>(hit(108)); }
    double RTE_con_cheq(CellData*, double, double, double, double*, double, double, double, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(109)); }
    double Props_pT_cheq(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(110)); }
    // Numbers 110 to 112 again share one parameter list with nine outputs, while 113 has eight and
    // an extra double ahead of them, as PropsERho does.
    double Props_rT_cheq(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(111)); }
    double RP_con_cheq(CellData*, double, double, double*, double*, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(112)); }
    double RE_con_vT_cheq(CellData*, double, double, double*, double, double*, double*, double*, double*, double*, double*, double*, double*) override { return static_cast<double>(hit(113)); }
    double Rho_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(114)); }
    double H_cheq(CellData*, double, double, double*, int) override { return static_cast<double>(hit(115)); }
    double Cp_cheq(CellData*, double, double, double*, int) override { return static_cast<double>(hit(116)); }
    // A_cheq and A_con_vT_cheq accept the same arguments, so passing a pressure and temperature to
    // the one meant for other variables compiles; check for 117 or 118.
    double A_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(117)); }
    double A_con_vT_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(118)); }
    double InvM_cheq(CellData*, double, double, double*, int) override { return static_cast<double>(hit(119)); }
    double TBeta_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(120)); }
    double Mu_cheq(CellData*, double, double, double*, int) override { return static_cast<double>(hit(121)); }
    double Pr_cheq(CellData*, double, double, double*, int) override { return static_cast<double>(hit(122)); }
    double M_con_vT_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(123)); }
    double Gamma_con_vT_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(124)); }
    double RhoE_con_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(125)); }
    double T_con_vT_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(126)); }
    double P_con_vT_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(127)); }
    // Answers as a double although only a cell goes in; a caller that uses it as a condition sees
    // true for a nonzero answer.
    double IdealGas_cheq(CellData*) override { return static_cast<double>(hit(128)); }
    // Eight operations in a row, 129 to 136, with identical signatures: mass fractions first, then
    // mole fractions. A table of function pointers shifted by one entry would still compile, and
    // the numbers are what reveal it.
    double ProdFrac_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(129)); }
    double FuelFrac_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(130)); }
    double OxidFrac_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(131)); }
    double ProdMoleFrac_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(132)); }
    double FuelMoleFrac_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(133)); }
    double OxidMoleFrac_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(134)); }
    double FuelStreamMoleFrac_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(135)); }
    double OxidStreamMoleFrac_cheq(CellData*, double, double, double*) override { return static_cast<double>(hit(136)); }
    // The count and the two arrays behind the pointers are not filled in. A caller that walks them
    // after a successful answer needs them preset, for instance to a count of 0 and null.
    int Products_cheq(SubdomainData*, int*, int**, char**) override { return static_cast<int>(hit(137)); }
    // The product index is dropped, so a loop over five products shows up as five hits of 138 with
    // nothing to tell them apart.
    double ProductY_cheq(CellData*, double, double, double*, int) override { return static_cast<double>(hit(138)); }
    int OutOfRange_cheq(SubdomainData*) override { return static_cast<int>(hit(139)); }
    double Porosity(CellData*, double*) override { return static_cast<double>(hit(140)); }
    // The int answer goes back while both double pointers stay unwritten, so a caller that takes
    // the answer for success goes on with its own earlier values.
    int PorousResistance(CellData*, int, double*, double*) override { return static_cast<int>(hit(141)); }
    double PorousMatrixCoefficient(CellData*) override { return static_cast<double>(hit(142)); }
    // Solid and electric conductivity have equal signatures, including the int pointer between the
    // two double pointers; 143 and 144 separate them.
    int SolidConductivity(CellData*, double*, int*, double*) override { return static_cast<int>(hit(143)); }
    int ElectricConductivity(CellData*, double*, int*, double*) override { return static_cast<int>(hit(144)); }
    int SolidDiffusivityOfCell(CellData*, double*) override { return static_cast<int>(hit(145)); }
    double SolidHeatCapacityOfCell(CellData*, double) override { return static_cast<double>(hit(146)); }
    double MuShearRate(CellData*, double, int, int) override { return static_cast<double>(hit(147)); }
    double RealGasAuxOnes(CellData*, double, double, double*, double*, double*) override { return static_cast<double>(hit(148)); }
    double RealGasAuxCoefficient(CellData*, double, double, int) override { return static_cast<double>(hit(149)); }
    // The non-const array is the destination and the const one the source. No conversion takes
    // place, so the destination still holds what it held before the call.
    int VolumeToMassFractions(SubdomainData*, double, double*, const double*) override { return static_cast<int>(hit(150)); }
    int InitDefaultSubdomainComponents(int) override { return static_cast<int>(hit(151)); }
    // The host pointer is not stored. A derived class that needs the host must get it in another
    // way, for example through its own constructor.
    int SetHost(IProjectData*) override { return static_cast<int>(hit(152)); }
    int InitSubdomainModels(SubdomainData*) override { return static_cast<int>(hit(153)); }
    // Frees nothing, since nothing was allocated: the set-up operations from 150 on only report
    // that they were called, in any order.
    int FreeSubdomainComponents() override { return static_cast<int>(hit(154)); }
    int SetConstCpFlags(int) override { return static_cast<int>(hit(155)); }
    // Calls hit() for its side effect and then returns null, so a caller has to check the pointer
    // before using it. GetSubstance, GetSubdomainComponent, the two table getters and GetPorous
    // behave the same way.
    SolidRecord* GetSolid(int) override { hit(156); return nullptr; }
    // A cast to bool makes each nonzero answer true, so 0.5 means success here although the int
    // operations would cut it to 0. A hook that returns its argument reports success, and one that
    // returns 0 reports failure.
    bool AllocSubdomainComponents(int, int) override { return static_cast<bool>(hit(157)); }
    bool InitSubdomainRows(int) override { return static_cast<bool>(hit(158)); }
    SubstanceRecord* GetSubstance(int) override { hit(159); return nullptr; }
    // This count comes from hit() while GetSubstance and GetSubstanceTable stay null. With a
    // positive answer, code that loops up to the count and uses each record without a check would
    // follow a null pointer; the same holds for GetSolidCount.
    int GetSubstanceCount() override { return static_cast<int>(hit(160)); }
    int GetSolidCount() override { return static_cast<int>(hit(161)); }
    bool SetSubdomainComponent(int, int, int) override { return static_cast<bool>(hit(162)); }
    SubstanceRecord* GetSubdomainComponent(int, int) override { hit(163); return nullptr; }
    // The libraries come in by reference to their shared pointers and no copy is taken, so the
    // loaders leave the reference counts and the lifetime of the libraries unchanged.
    int LoadSolidMaterials(const boost::shared_ptr<ISolidLibrary>&, const boost::shared_ptr<ISimpleSolidLibrary>&, const CKestraString*, int) override { return static_cast<int>(hit(164)); }
    int LoadPorousMedia(const boost::shared_ptr<IPorousLibrary>&, const CKestraString*, int) override { return static_cast<int>(hit(165)); }
    int LoadSubstances(const boost::shared_ptr<IProjectLibrary>&, int, const CKestraString*, int, const unsigned char*, const CKestraString*, int) override { return static_cast<int>(hit(166)); }
    int GetSelectedSubstanceCount() override { return static_cast<int>(hit(167)); }
    int BuildSubdomainScale(unsigned char) override { return static_cast<int>(hit(168)); }
    double GetSolidHeatCapacity(int, double) override { return static_cast<double>(hit(169)); }
    double GetSolidDiffusivity(int, double) override { return static_cast<double>(hit(170)); }
    // True from here creates no table: GetSubstanceTable gives null afterwards just as before, and
    // so does GetSolidTable after AllocSolids.
    bool AllocSubstances(int) override { return static_cast<bool>(hit(171)); }
    bool PrepareSubstances() override { return static_cast<bool>(hit(172)); }
    bool AllocSolids(int) override { return static_cast<bool>(hit(173)); }
    SubstanceRecord* GetSubstanceTable() override { hit(174); return nullptr; }
    SolidRecord* GetSolidTable() override { hit(175); return nullptr; }
    // Carries 176 although its name belongs with 68 to 82, so a test that selects the gas-vapour
    // operations by that range alone misses it.
    double PsatVap(SubstanceRecord*, double, double) override { return static_cast<double>(hit(176)); }
    // The last number in use. A derived class that keeps one entry per operation needs 178 of
    // them, from 0 up to this one.
    PorousRecord* GetPorous(int) override { hit(177); return nullptr; }
};
