// The real-gas record of a subdomain and its model object: creation, the
// set-up that turns the component's substance record into the model's
// parameters and saturation tables, and the release.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "media/host_services.h"
#include "media/m_real_gas.h"
#include "media/model_objects.h"

using namespace substra;

namespace {
// Allocation tags of the model's storage.
constexpr int kTagCellRows = 1450;
constexpr int kTagParams = 1451;
constexpr int kTagInterp = 1467;

// The set-up's working arrays hold at most this many data points.
constexpr int kMaxDataPoints = 999;
}  // namespace

// ---------------------------------------------------------------- the record

void ResetRealGasSubdomain(RealGasSubdomain& record) {
    // The assignment puts every field back to its default, pModel included, and releases nothing
    // first. It is therefore meant for a record that does not own a model at that moment.
    record = RealGasSubdomain{};
    record.nKind = 1;
}

// Both pointers are borrowed: DeleteRealGasModel frees the model and the record but not these two.
// The host has to outlive the model, because the model copies this pointer and frees its storage
// through it.
void BindRealGasSubdomain(CMediaPropAbstract* media, IProjectData* host, RealGasSubdomain& record) {
    record.pMediaProp = media;
    record.pProjectData = host;
}

// Returns a record without a model, or nullptr after logging when memory runs out.
// CreateRealGasModel attaches the model later, and DeleteRealGasModel releases both.
RealGasSubdomain* NewRealGasSubdomain(CMediaPropAbstract* media, IProjectData* host, int32_t realGasVariant) {
    auto* record = new (std::nothrow) RealGasSubdomain{};
    if (!record) {
        log(host, "Error: no memory for the real-gas record of a subdomain\n");
        return nullptr;
    }
    ResetRealGasSubdomain(*record);
    BindRealGasSubdomain(media, host, *record);
    // Variant 0 becomes kind 1 and variant 1 becomes kind 2, the two forms of the full equation
    // with different grids. Any other value, negative ones included, becomes kind 3, the simple
    // component.
    record->nKind = realGasVariant == 0 ? 1 : realGasVariant == 1 ? 2 : 3;
    return record;
}

// Allocates the model, attaches it to the record and runs the two initialisation stages. Returns 1
// when a model is present afterwards and 0 otherwise; after a failure pModel is null again, so a
// later call starts from the beginning.
int CreateRealGasModel(RealGasSubdomain* record, const SubstanceRecord* substance) {
    if (!record) return 0;
    if (record->pModel) return 1;  // built once; the set-up is not repeated
    if (!substance) {
        log(record->pProjectData, "Error: real gas: no substance record for the model\n");
        return 0;
    }
    auto* model = new (std::nothrow) RealGasModel{};
    if (!model) {
        log(record->pProjectData, "Error: real gas: no memory for the model object\n");
        return 0;
    }
    // This must come before InitRealGasModel, which allocates through the model's own host
    // pointer, as FreeRealGasModel frees through it.
    model->pProjectData = record->pProjectData;
    // The model is attached before the set-up runs because routines such as RKp_calc and
    // binodal_pont receive just the record and have to reach the parameters through it.
    record->pModel = model;
    if (!realgas::InitRealGasModel(*model) || !realgas::RealGasModelSetup(*substance, *record, *model)) {
        // Either stage may have stopped halfway, so the release has to cope with a partly filled
        // model. The record's pointer is cleared afterwards so that it does not dangle.
        realgas::FreeRealGasModel(*model);
        delete model;
        record->pModel = nullptr;
        return 0;
    }
    return 1;
}

// Ends the life of the record as well as of its model, so the caller's pointer is invalid after
// the call. The model's tables go first, while the model object that points to them still exists.
void DeleteRealGasModel(RealGasSubdomain* record) {
    if (!record) return;
    if (record->pModel) {
        realgas::FreeRealGasModel(*record->pModel);
        delete record->pModel;
        record->pModel = nullptr;
    }
    delete record;
}

namespace realgas {

// The lock is a function-local static: it is constructed on the first call, in a thread-safe way,
// and every caller shares the same mutex.
std::mutex& library_critical_section() {
    static std::mutex lock;
    return lock;
}

// Allocates the parameter record, the coefficient record and the empty cell table. On failure it
// returns 0 and keeps what it did get, leaving the release to the caller through FreeRealGasModel.
int InitRealGasModel(RealGasModel& model) {
    IProjectData* host = model.pProjectData;
    model.nState = 1;
    model.szTraceFile = "RK_real_gas.txt";
    model.pParams = alloc_zeroed<RealGasParams>(host, 1, kTagParams);
    model.pInterp = alloc_zeroed<RealGasInterp>(host, 1, kTagInterp);
    // The cell table has two levels, kCellBlocks rows of kCellBlocks pointers each. Here just the
    // rows are created; zeroed storage leaves each cell pointer null, which built_cell_count reads
    // as not built.
    model.pCells = alloc_zeroed<RealGasCell**>(host, kCellBlocks, kTagCellRows);
    bool ok = model.pParams && model.pInterp && model.pCells;
    if (model.pCells)
        for (int i = 0; i < kCellBlocks; ++i) {
            model.pCells[i] = alloc_zeroed<RealGasCell*>(host, kCellBlocks, kTagCellRows);
            // A failed row does not end the loop. The flag remembers the failure, and the missing
            // row stays null, which the other loops over the table test for.
            ok = ok && model.pCells[i];
        }
    if (!ok) log(host, "Error: real gas: the host failed to allocate memory for the model's records\n");
    return ok ? 1 : 0;
}

// Releases everything the model points to but not the model object, which the caller deletes. The
// pointers are not cleared here, so a second call on the same model would free the same blocks
// again.
void FreeRealGasModel(RealGasModel& model) {
    IProjectData* host = model.pProjectData;
    if (model.pCells) {
        for (int i = 0; i < kCellBlocks; ++i) {
            // A row can be missing when InitRealGasModel failed partway, and its cells must not be
            // read then.
            if (!model.pCells[i]) continue;
            // The order runs from the inside out: the cells, then their row, then the table of
            // rows, since each level holds the addresses of the one below.
            for (int j = 0; j < kCellBlocks; ++j) host_free(host, model.pCells[i][j]);
            host_free(host, model.pCells[i]);
        }
        host_free(host, model.pCells);
    }
    if (RealGasInterp* I = model.pInterp) {
        // Every table the record may own (a refused set-up may have left any).
        for (double** t : {&I->fa_tab, &I->fa1_tab, &I->fa2_tab, &I->fb_tab, &I->fb1_tab, &I->fb2_tab, &I->fc_tab,
                           &I->fc1_tab, &I->fc2_tab, &I->fb_sup_tab, &I->fb1_sup_tab, &I->fb2_sup_tab})
            host_free(host, *t);
        host_free(host, model.pInterp);
    }
    if (RealGasParams* P = model.pParams) {
        for (double** t : {&P->sat_ln_p, &P->sat_v_l, &P->sat_v_v, &P->sat_h_l, &P->sat_h_v, &P->sat_visc_l,
                           &P->sat_visc_v, &P->sat_cond_l, &P->sat_cond_v, &P->sat_T_of_lnp})
            host_free(host, *t);
        host_free(host, P->sat_idx_of_lnp);
        host_free(host, model.pParams);
    }
}

// Counts the non-null cell pointers, so the result lies between 0 and kCellBlocks squared. A
// missing table or row simply adds nothing.
int built_cell_count(const RealGasModel& model) {
    int n = 0;
    if (model.pCells)
        for (int i = 0; i < kCellBlocks; ++i)
            if (model.pCells[i])
                for (int j = 0; j < kCellBlocks; ++j) n += model.pCells[i][j] != nullptr;
    return n;
}

// ---------------------------------------------------------------- set-up

namespace {

// A substance without a name yields an empty string, so a refusal message can still be printed for
// it.
std::string name_of(const SubstanceRecord& s) { return s.Name ? s.Name->ToUtf8() : std::string(); }

// Refuses substance data that cannot describe a model (would divide by zero,
// index outside the working arrays or the tables): the message names the
// substance, the item and its value.
bool refuse(IProjectData* host, const SubstanceRecord& s, const char* item, double value) {
    // The temporary string lives until the end of the full call expression, so the pointer from
    // c_str() stays valid while the message is formatted.
    log(host, "Error: real gas \"%s\": %s = %g cannot describe a real-gas model\n", name_of(s).c_str(), item, value);
    return false;
}

// The conditions are written as a negated "greater than" so that a NaN is refused as well; a plain
// "less than or equal" test would let it through.
bool check_simple(IProjectData* host, const SubstanceRecord& s) {
    if (!(s.MolarMass > 0)) return refuse(host, s, "molar mass", s.MolarMass);
    if (!(s.TRef > 0)) return refuse(host, s, "reference temperature", s.TRef);
    if (!(s.SatPressRef > 0)) return refuse(host, s, "saturation pressure", s.SatPressRef);
    // One temperature is enough for this test: the set-up makes TRef both ends of the range, and
    // vl_simple clamps to that range before it evaluates the polynomial.
    const double vl = s.LiqVolCoef[0] + s.LiqVolCoef[1] * s.TRef + s.LiqVolCoef[2] * s.TRef * s.TRef;
    if (!(vl > 0)) return refuse(host, s, "liquid specific volume", vl);
    return true;
}

// Strictly ascending: equal neighbours and NaN values fail, while an array of zero or one element
// passes.
bool ascending(const double* x, int n) {
    for (int i = 1; i < n; ++i)
        if (!(x[i] > x[i - 1])) return false;
    return true;
}

// Has to pass before the full set-up touches the data, because the later steps divide by these
// values, take their logarithms and use the counts as array bounds without testing them again.
bool check_full(IProjectData* host, const SubstanceRecord& s, int gridMode) {
    if (!(s.MolarMass > 0)) return refuse(host, s, "molar mass", s.MolarMass);
    if (!(s.TcCopy > 0)) return refuse(host, s, "critical temperature", s.TcCopy);
    if (!(s.Pc > 0)) return refuse(host, s, "critical pressure", s.Pc);
    if (!(s.Zc > 0 && s.Zc < 1)) return refuse(host, s, "critical compressibility", s.Zc);
    if (!(s.TMin > 0 && s.TMin < s.TcCopy)) return refuse(host, s, "lowest temperature", s.TMin);
    if (!(s.TMax > s.TMin)) return refuse(host, s, "highest temperature", s.TMax);
    // The upper limit of 7 bounds the set-up's writes: with 7 coefficients it writes cp_poly up to
    // index 7 and h_poly up to index 8.
    if (s.CP1Array_count < 1 || s.CP1Array_count > 7 || !s.CP1Array)
        return refuse(host, s, "count of cp coefficients", s.CP1Array_count);
    if (s.nType < 0 || s.nType > 5) return refuse(host, s, "coefficient type", s.nType);
    if (gridMode == 2) {
        // The saturation-aligned grid needs Tc inside [TMin, TMax) with at
        // least one block above it, and a grid temperature below 0.9 Tc.
        const double c = std::floor((s.TcCopy - s.TMin) / ((s.TMax - s.TMin) / 10));
        // With TMin 300, TMax 800 and Tc 640 a tenth of the range is 50, so c = floor(6.8) = 6 and
        // passes. A c of 9 would leave 9 - c = 0 blocks above Tc, and the set-up divides by that
        // number.
        if (!(c >= 0 && c <= 8)) return refuse(host, s, "critical temperature within the range", s.TcCopy);
        // Without a node below 0.9 Tc the set-up's search would stop at index 0, and T_fit is read
        // from the node before the one found.
        if (!(s.TMin / s.TcCopy < 0.9)) return refuse(host, s, "lowest reduced temperature", s.TMin / s.TcCopy);
    }
    if (s.nType >= 4) {
        // At least two points are needed to span an interval, and the upper limit keeps the data
        // within the working arrays.
        if (s.nSat < 2 || s.nSat > kMaxDataPoints) return refuse(host, s, "count of saturation points", s.nSat);
        if (!s.SatT || !s.SatP) return refuse(host, s, "count of saturation points", 0);
        if (!ascending(s.SatT, s.nSat)) return refuse(host, s, "saturation temperatures ascending", 0);
        for (int i = 0; i < s.nSat; ++i)
            if (!(s.SatP[i] > 0)) return refuse(host, s, "saturation pressure", s.SatP[i]);
    }
    if (s.nType == 5) {
        if (!s.SatVL || !s.SatVV) return refuse(host, s, "count of saturated volumes", 0);
        // The vapour volume may equal the liquid volume but not fall below it. Both are then
        // positive, since the liquid volume has to be.
        for (int i = 0; i < s.nSat; ++i)
            if (!(s.SatVL[i] > 0 && s.SatVV[i] >= s.SatVL[i]))
                return refuse(host, s, "saturated liquid volume", s.SatVL[i]);
        // The isochore data are checked just when SupOn is 2 or more; with a smaller value they
        // may be absent.
        if (s.SupOn >= 2) {
            if (s.nSup < 1 || s.nSup > kMaxDataPoints - 1 || !s.SupT || !s.SupP)
                return refuse(host, s, "count of isochore points", s.nSup);
            if (!(s.SupV > 0)) return refuse(host, s, "isochore volume", s.SupV);
            // Since the temperatures ascend, testing the first one against Tc is enough to place
            // all of them above it.
            if (!ascending(s.SupT, s.nSup) || !(s.SupT[0] > s.TcCopy))
                return refuse(host, s, "isochore temperatures ascending above Tc", s.SupT[0]);
        }
    }
    return true;
}

// Takes the table pointer by reference, so the block belongs to the model's record at once and
// FreeRealGasModel finds it even if a later allocation fails.
bool allocate(IProjectData* host, double*& table, int n, int tag) {
    table = alloc_zeroed<double>(host, n, tag);
    return table != nullptr;
}

}  // namespace

// Needs a model that InitRealGasModel has completed and that is already attached to the record. A
// return of 0 may leave tables behind for the caller to release. The steps build on each other:
// modes choose the checks and grids, grids set the table sizes, and the saturation tables need the
// finished coefficients.
int RealGasModelSetup(const SubstanceRecord& substance, RealGasSubdomain& sub, RealGasModel& model) {
    IProjectData* host = model.pProjectData;
    RealGasParams& P = *model.pParams;
    RealGasInterp& I = *model.pInterp;

    // Step 1: modes.
    if (sub.nKind == 1) sub.nPhaseMode = 1, sub.nGridMode = 1, sub.nVariant = 1;
    else if (sub.nKind == 2) sub.nPhaseMode = 2, sub.nGridMode = 2, sub.nVariant = 1;
    else sub.nPhaseMode = 2, sub.nGridMode = 2, sub.nVariant = 2;

    // Step 2: the simple model.
    if (sub.nVariant == 2) {
        if (!check_simple(host, substance)) return 0;
        P.M = substance.MolarMass;
        // The range shrinks to one temperature. clampT then returns TRef for any input, so the
        // saturation pressure and the saturated liquid volume are constants in this variant.
        P.T_ref = P.T_min = P.T_max = substance.TRef;
        // With no latent heat, hv_simple and hl_simple give the same enthalpy, and the exponent in
        // psat_simple is zero.
        P.L_vap = 0;
        P.p_sat_ref = substance.SatPressRef;
        std::copy(substance.LiqVolCoef, substance.LiqVolCoef + 3, P.vl_poly);
        // n_cp is the degree of the polynomial, not its number of coefficients: degree 2 goes with
        // the three values copied next.
        P.n_cp = 2;
        std::copy(substance.LiqCpCoef, substance.LiqCpCoef + 3, P.cp_poly);
        P.h_ref = 0;
        P.visc_l_coef = substance.ViscLCoef;
        P.visc_g_coef = substance.ViscLCoef / 100;
        P.cond_l_coef = substance.CondLCoef;
        P.cond_g_coef = substance.CondLCoef / 100;
        P.R_spec = kR / P.M;
        // psat_simple reads T_ref, the temperature range, L_vap, M and p_sat_ref, so the
        // logarithms come after all of them. Both come out as the logarithm of p_sat_ref here.
        P.ln_p_min = std::log(psat_simple(P, P.T_min));
        P.ln_p_max = std::log(psat_simple(P, P.T_max));
        return 1;
    }
    // The check depends on the grid mode, so the modes of step 1 must already be set.
    if (!check_full(host, substance, sub.nGridMode)) return 0;

    // Step 3: constants.
    P.M = substance.MolarMass;
    P.Tc = substance.TcCopy;
    P.Pc = substance.Pc;
    P.Zc = substance.Zc;
    P.omega = substance.Omega;
    P.T_min = substance.TMin;
    P.T_max = substance.TMax;
    P.T_ref = substance.TRef;
    P.h_ref = substance.HRef;
    P.nEosOn = 1;
    P.R_spec = kR / P.M;
    P.Tr_min = P.T_min / P.Tc;
    P.Tr_max = P.T_max / P.Tc;

    // Step 4: caloric polynomials (cp with a zero top coefficient; h its integral).
    P.n_cp = substance.CP1Array_count;
    std::copy(substance.CP1Array, substance.CP1Array + P.n_cp, P.cp_poly);
    // The array holds n_cp coefficients, so n_cp used as a degree reaches one entry further. With
    // 4 coefficients, entries 0 to 3 are copied, entry 4 is zeroed and n_h becomes 5.
    P.cp_poly[P.n_cp] = 0;
    P.n_h = P.n_cp + 1;
    // Integrates term by term: cp = 1000 + 0.2 T gives the enthalpy terms 1000 T + 0.1 T^2. The
    // constant term is settled separately below.
    for (int i = 0; i <= P.n_cp; ++i) P.h_poly[i + 1] = P.cp_poly[i] / (i + 1);
    // The constant must be zero while the next line evaluates the polynomial; only then does the
    // difference make the enthalpy at T_ref equal h_ref.
    P.h_poly[0] = 0;
    P.h_poly[0] = P.h_ref - poly_eval(P.T_ref, P.n_h, P.h_poly);
    P.h_Tmin = poly_eval(P.T_min, P.n_h, P.h_poly);
    P.h_Tmax = poly_eval(P.T_max, P.n_h, P.h_poly);
    P.cp_Tmin = poly_eval(P.T_min, P.n_cp, P.cp_poly);
    P.cp_Tmax = poly_eval(P.T_max, P.n_cp, P.cp_poly);

    // Step 5: transport constants.
    P.visc_g_polar = static_cast<int32_t>(substance.ViscGPolar);
    P.visc_g_kind = static_cast<int32_t>(substance.ViscGKind);
    P.visc_g_coef = substance.ViscGCoef;
    P.visc_g_exp = substance.ViscGExp;
    P.visc_l_coef = substance.ViscLCoef;
    P.visc_l_exp = substance.ViscLExp;
    P.visc_l_law = substance.ViscLLaw;
    P.cond_g_coef = substance.CondGCoef;
    P.cond_g_exp = substance.CondGExp;
    P.cond_g_law = substance.CondGLaw;
    P.cond_l_coef = substance.CondLCoef;
    P.cond_l_exp = substance.CondLExp;
    P.cond_l_law = substance.CondLLaw;

    // Step 6: the saturation grid and the equation's constants.
    P.n_sup = 100;
    if (sub.nGridMode == 1) {
        P.n_sat = 200;
        P.T_fit = 0.9 * P.Tc;
        P.h_fit = P.h_fit_slope = 0;
    } else {
        // c counts the whole tenths of the range that fit below Tc. For the range 300 to 800 and
        // Tc 640, c = 6 gives 7 blocks below Tc and 3 above; the sum is 10 for any c.
        const int c = static_cast<int>(std::floor((P.Tc - P.T_min) / ((P.T_max - P.T_min) / 10)));
        P.nblk_T_sub = P.nblk_p_sub = c + 1;
        P.nblk_T_sup = P.nblk_p_sup = 9 - c;
        // The block widths are stretched so that a block edge falls exactly on Tc. In the same
        // example the blocks are 340 / 7 = 48.57 wide below Tc and 160 / 3 = 53.33 above.
        P.blk_dT_sub = (P.Tc - P.T_min) / (c + 1);
        P.blk_dT_sup = (P.T_max - P.Tc) / (9 - c);
        P.dT_sub = P.blk_dT_sub / 100;
        P.dT_sup = P.blk_dT_sup / 100;
        // This is 100 steps for each of the c + 1 lower blocks plus the end node, so the
        // saturation nodes are dT_sub apart. The largest allowed c, 8, gives 901 nodes, which fits
        // the local arrays of 1000.
        P.n_sat = 100 * c + 101;
    }
    // The nodes run evenly in reduced temperature from Tr_min at index 0 to 1, the critical point,
    // at index n_sat - 1.
    P.dTr_sat = I.dTr = (1 - P.Tr_min) / (P.n_sat - 1);
    I.nType = substance.nType;
    // The ideal-gas volume at the critical point. Multiplied by Zc it gives the critical volume
    // used for rho_c and for the last saturation node.
    I.v_ci = kR * P.Tc / (P.Pc * P.M);
    I.pv_ci = I.v_ci * P.Pc;
    I.R_spec = I.pv_ci / P.Tc;
    RKp_calc(sub);
    {
        // Dividing by 101325 expresses the critical pressure in standard atmospheres.
        const double A = std::pow(P.Pc / 101325, 2.0 / 3.0);
        const double B = std::sqrt(1000 * P.M);
        const double C = std::pow(P.Tc, 1.0 / 6.0);
        P.visc_xi = 3.5e-7 * B * A / C;
        P.visc_xi_inv = 1 / (P.visc_xi / 3.5);
        P.cond_gamma = C * B / A;
        P.Zc_pow_m125 = std::pow(P.Zc, -1.25);
        P.Zc_pow_m23 = std::pow(P.Zc, -2.0 / 3.0);
        P.Zc_pow_5 = std::pow(P.Zc, 5.0);
        P.rho_c = 1 / (P.Zc * I.v_ci);
    }

    // Step 7: coefficient functions.
    if (I.nType <= 3) {
        // Coefficient types up to 3 get no tables here, so their table pointers stay null.
        P.ln_p_max = std::log(1.1 * P.Pc);
    } else {
        const int n = P.n_sat;
        // The chain stops at the first failed allocation, and the tables after it stay null. What
        // was obtained is released by the caller.
        bool ok = allocate(host, I.fa_tab, n, kTagInterp) && allocate(host, I.fa1_tab, n, kTagInterp) &&
                  allocate(host, I.fa2_tab, n, kTagInterp);
        if (I.nType == 5) {
            ok = ok && allocate(host, I.fb_tab, n, kTagInterp) && allocate(host, I.fb1_tab, n, kTagInterp) &&
                 allocate(host, I.fb2_tab, n, kTagInterp) && allocate(host, I.fc_tab, n, kTagInterp) &&
                 allocate(host, I.fc1_tab, n, kTagInterp) && allocate(host, I.fc2_tab, n, kTagInterp) &&
                 allocate(host, I.fb_sup_tab, P.n_sup, kTagInterp) &&
                 allocate(host, I.fb1_sup_tab, P.n_sup, kTagInterp) &&
                 allocate(host, I.fb2_sup_tab, P.n_sup, kTagInterp);
            I.nSupOn = substance.SupOn;
        }
        if (!ok) {
            log(host, "Error: real gas: the host failed to allocate memory for the coefficient tables\n");
            return 0;
        }
        if (!build_coefficient_tables(substance, sub)) return 0;
        // The upper pressure limit is twice Pc for type 5 and 1.1 times Pc for type 4. The block
        // widths in ln p are derived from it at the end.
        P.ln_p_max = std::log((I.nType == 5 ? 2.0 : 1.1) * P.Pc);
    }

    // Step 8: saturation tables from the phase equilibrium at each grid temperature.
    const int n = P.n_sat;
    bool ok = true;
    for (double** t : {&P.sat_ln_p, &P.sat_v_l, &P.sat_v_v, &P.sat_h_l, &P.sat_h_v, &P.sat_visc_l, &P.sat_visc_v,
                       &P.sat_cond_l, &P.sat_cond_v, &P.sat_T_of_lnp})
        ok = ok && allocate(host, *t, n, kTagParams);
    // This allocation is attempted even if an earlier one failed, which is why the test below
    // looks at both the flag and this pointer.
    P.sat_idx_of_lnp = alloc_zeroed<int32_t>(host, n, kTagParams);
    if (!ok || !P.sat_idx_of_lnp) {
        log(host, "Error: real gas: the host failed to allocate memory for the saturation tables\n");
        return 0;
    }
    I.nType = substance.nType;
    auto grid_T = [&](int i) { return (i * P.dTr_sat + P.Tr_min) * P.Tc; };
    // The loop leaves out the last node, where the two phases coincide; that node is filled from
    // the critical constants instead.
    for (int i = 0; i < n - 1; ++i) {
        const Binodal b = binodal_pont(sub, grid_T(i));
        // The lower bound keeps the logarithm finite if the equilibrium returns a pressure of
        // zero.
        P.sat_ln_p[i] = std::log(std::max(b.p, 1e-300));
        P.sat_v_l[i] = b.v_l;
        P.sat_v_v[i] = b.v_v;
    }
    // Sets the last node to exactly Pc and to one common volume for both phases, so the tables
    // close at the critical point.
    P.sat_ln_p[n - 1] = std::log(P.Pc);
    P.sat_v_v[n - 1] = P.sat_v_l[n - 1] = I.v_ci * P.Zc;
    P.ln_p_min = P.sat_ln_p[0];
    P.ln_p_crit = P.sat_ln_p[n - 1];
    P.dlnp_sat = (P.ln_p_crit - P.ln_p_min) / (n - 1);

    // Step 9: the inverse table T_sat(ln p) on a uniform ln p grid.
    {
        const double* L = P.sat_ln_p;
        double Tg[1000];
        for (int i = 0; i < n; ++i) Tg[i] = grid_T(i);
        P.sat_T_of_lnp[0] = Tg[0];
        P.sat_T_of_lnp[n - 1] = Tg[n - 1];
        P.sat_idx_of_lnp[0] = 0;
        // The index table stores the left node of an interval, and the last interval starts at n -
        // 2.
        P.sat_idx_of_lnp[n - 1] = n - 2;
        // l moves forward only, because x grows with k and the pressures are expected to ascend.
        // The whole inversion is thus one pass over the table.
        int l = 1;
        for (int k = 1; k <= n - 2; ++k) {
            const double x = P.ln_p_min + k * P.dlnp_sat;
            while (l < n - 1 && !(x < L[l])) ++l;
            // After the search x lies between nodes l - 1 and l, the right one excluded, so l - 1
            // is the left node.
            P.sat_idx_of_lnp[k] = l - 1;
            double T;
            // The first and last intervals have a neighbour on one side only, so a single parabola
            // through the three outermost nodes is used there.
            if (l < 2) T = lagrange3(x, 0, L, Tg);
            else if (l >= n - 1) T = lagrange3(x, n - 3, L, Tg);
            else {
                // Blends two overlapping parabolas. For l = 5 they start at nodes 3 and 4, and a
                // point a quarter of the way along weighs them 0.75 and 0.25. At a node the full
                // weight is on the parabola shared with the next interval, so the curve has no
                // jump.
                const double w = (x - L[l - 1]) / (L[l] - L[l - 1]);
                T = (1 - w) * lagrange3(x, l - 2, L, Tg) + w * lagrange3(x, l - 1, L, Tg);
            }
            P.sat_T_of_lnp[k] = T;
        }
    }

    if (sub.nGridMode == 1) {
        // Step 10.
        RK_crit_fit_values(sub);
        // Step 12, grid mode 1.
        P.blk_dT = (P.T_max - P.T_min) / 10;
        // Ten equal blocks in T and ln p cover the whole range here, with no edge placed on the
        // critical point.
        P.blk_dlnp = (P.ln_p_max - P.ln_p_min) / 10;
        return 1;
    }

    // Step 11: grid mode 2.
    int i = 0;
    while (i < n && !(P.Tr_min + i * P.dTr_sat > 0.9)) ++i;
    // i is the first node above 0.9 Tc and so also the number of nodes up to it. With Tr_min 0.55
    // and 701 nodes the step is 0.45 / 700, so i_fit is 545 and T_fit lies at node 544, at a
    // reduced temperature of about 0.8997.
    P.i_fit = i;
    P.T_fit = grid_T(i - 1);
    P.h_fit = P.h_fit_slope = 0;
    RK_crit_fit_values(sub);
    for (int k = 0; k < n; ++k) {
        // The table holds logarithms, so the pressure is recovered before it is passed on.
        const double T = grid_T(k), p = std::exp(P.sat_ln_p[k]);
        P.sat_h_l[k] = enth_sat_l_rg(sub, p, T, P.sat_v_l[k]);
        P.sat_h_v[k] = enth_sat_v_rg(sub, p, T, P.sat_v_v[k]);
        if (k == n - 1) {
            // At the critical point there is no difference between the phases, so the liquid
            // correlation supplies both values.
            P.sat_visc_l[k] = P.sat_visc_v[k] = visc_liq_rg(sub, P.Tc);
            P.sat_cond_l[k] = P.sat_cond_v[k] = cond_liq_rg(sub, P.Tc);
        } else {
            P.sat_visc_l[k] = visc_liq_rg(sub, T);
            P.sat_visc_v[k] = visc_gas_rg(sub, p, T);
            P.sat_cond_l[k] = cond_liq_rg(sub, T);
            P.sat_cond_v[k] = cond_gas_rg(sub, p, T);
        }
    }
    {
        double Tg[1000];
        for (int k = 0; k < P.i_fit; ++k) Tg[k] = grid_T(k);
        double c[3];
        // A quadratic needs three nodes. With fewer, or when the fit reports failure, the
        // enthalpies computed above stay as they are.
        if (P.i_fit >= 3 && lsq_quad_end_weighted(Tg, P.i_fit, P.sat_h_l, c))
            for (int k = 0; k <= P.i_fit && k < n; ++k) {
                // The loop includes node i_fit, one past the nodes used in the fit, so the
                // smoothed part reaches just beyond 0.9 Tc. Only the liquid enthalpy is replaced.
                const double T = grid_T(k);
                // These coefficients run from the highest power down, the reverse of the order in
                // cp_poly and h_poly.
                P.sat_h_l[k] = (c[0] * T + c[1]) * T + c[2];
            }
    }
    // Step 12, grid mode 2.
    P.dlnp_sub = (std::log(P.Pc) - P.ln_p_min) / (n - 1);
    // The divisor is at least 1, because check_full refuses a critical temperature that leaves no
    // block above it.
    P.blk_dlnp_sup = (P.ln_p_max - std::log(P.Pc)) / P.nblk_p_sup;
    P.dlnp_sup = P.blk_dlnp_sup / 100;
    return 1;
}

}  // namespace realgas
