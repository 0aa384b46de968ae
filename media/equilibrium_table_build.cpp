// Filling an equilibrium table: the volume axis from four end-point
// equilibria, the cache files when they match, else one equilibrium per
// grid point, the points of a mixture-fraction layer on all threads.
#include <omp.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "common/path_text.h"
#include "media/equilibrium_build.h"
#include "media/equilibrium_solver.h"
#include "media/host_services.h"
#include "media/media_prop.h"
#include "suite/kestra_system/product_functions.h"

namespace {

// printf("%f") of a percentage.
std::string fixed6(double x) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 6);
    return std::string(buffer, r.ptr);
}

// The mixture "(a%fuel),(b%oxidizer)" of the two normalised streams.
std::string mixture_text(double fuelPercent, const char* fuelMix, double oxidPercent, const char* oxidMix) {
    return "(" + fixed6(fuelPercent) + "%" + fuelMix + "),(" + fixed6(oxidPercent) + "%" + oxidMix + ")";
}

std::string with_colons(const char* name) {
    std::string s(name);
    for (char& c : s)
        if (c == '%') c = ':';
    return s;
}

std::string in_folder(std::string folder, const char* name) {
    // An empty folder stays empty, so the bare file name is looked up rather than one under the
    // root.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder.push_back('/');
    return common::resolve_any_case(folder + name).string();
}

// Specific volume of the pure stream at (p [Pa], T); status of the solver.
int end_point_volume(const CheqMixture& m, const CheqSpeciesData& data, double p, double T, double& v) {
    CheqState st{};
    const int status = CheqEquilibriumPoint(m.count, m.elements, m.amounts, data, kCheqModePT, p / 1e6, T, st);
    // An unconverged iterate is accepted as an end point, while a real failure leaves v untouched.
    // The callers compare the result with 0, so kSolveOk has to be 0.
    if (status != kSolveOk && status != kSolveNotConverged) return status;
    v = st.v;
    return kSolveOk;
}

void store_point(Cheq_tbl_base& t, int i, int j, int k, const CheqState& st, const CheqSolution& sol,
                 const CheqSpeciesData& data) {
    // The solver's pressure is in MPa and the table holds Pa, the counterpart of the p / 1e6 in
    // end_point_volume.
    const double p = st.p * 1e6;
    t.TblP[i][j][k] = t.LogP ? std::log(p) : p;
    t.TblU[i][j][k] = 1000.0 * st.u;
    t.TblMu[i][j][k] = st.mu;
    t.TblDpDT[i][j][k] = p * st.dlnp_dT;
    // The isothermal derivative is -1 / (v * kappa), and the factor 0.001 brings kappa_T to 1/Pa:
    // kappa_T = 0.01 and v = 0.8 give -1 / (0.8 * 1e-5) = -125000.
    t.TblDpDv[i][j][k] = -1.0 / (st.v * st.kappa_T * 0.001);
    t.TblCv[i][j][k] = 1000.0 * st.cp / st.gamma;
    // LogP governs the sound speed as well as the pressure, so a reader of TblA must test the same
    // flag before taking exp.
    t.TblA[i][j][k] = t.LogP ? std::log(st.a) : st.a;
    t.TblDlnvDlnT[i][j][k] = st.T * st.dlnv_dT;
    t.TblLambda[i][j][k] = 1000.0 * st.cp * st.mu / st.Pr_f;
    t.TblM[i][j][k] = 1.0 / st.n_total;
    t.TblGamma[i][j][k] = st.gamma;
    if (!t.ProductY || !t.ProductIndex) return;
    for (int n = 0; n < t.NProducts; ++n) {
        if (t.ProductIndex[n] < 0 || !t.ProductY[n]) continue;
        const char* name = t.product_name(n);
        for (int s = 0; s < sol.count; ++s) {
            const SpeciesRecord& rec = data.records[sol.record[s]];
            // A trace amount or a missing species leaves the entry untouched, which is 0 in a
            // freshly allocated array.
            if (sol.n[s] > 1e-6 && std::strcmp(rec.name, name) == 0) {
                // Dividing by 1 - x_cond refers the mass to the part that is not condensed: molar
                // mass 18, n = 5 and x_cond = 0.1 give 90 / 900 = 0.1.
                t.ProductY[n][i][j][k] = rec.molarMass * sol.n[s] / ((1.0 - st.x_cond) * 1000.0);
                break;
            }
        }
    }
}

// One mixture-fraction layer: the volume rows divided among the threads in
// equal contiguous blocks; each thread writes only its own rows.
void build_layer(Cheq_tbl_base& t, int i, const CheqMixture& m, const CheqSpeciesData& data, int threads,
                 std::atomic<int>& failure, std::atomic<int>& unconverged) {
    const int nP = t.N_P, nT = t.N_T;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int j = 0; j < nP; ++j) {
        // OpenMP does not allow a break out of a parallel loop, so after a failure the remaining
        // rows are skipped one by one.
        if (failure.load(std::memory_order_relaxed) != 0) continue;
        // Same formula as the cell origins in CheqLocateCell, so lookups meet the nodes where they
        // were computed; dV and dT must be set before this runs.
        const double v = t.volume_of(t.Vmin + j * t.dV);
        for (int k = 0; k < nT; ++k) {
            const double T = t.temperature_of(t.Tmin + k * t.dT);
            CheqState st{};
            CheqSolution sol;
            const int status =
                CheqEquilibriumPoint(m.count, m.elements, m.amounts, data, kCheqModeVT, v, T, st, &sol);
            if (status != kSolveOk && status != kSolveNotConverged) {
                int none = 0;
                // A failed exchange overwrites its expected value, hence a fresh local 0 for this
                // attempt.
                failure.compare_exchange_strong(none, status);  // the first failure stays
                break;
            }
            if (status == kSolveNotConverged) unconverged.fetch_add(1, std::memory_order_relaxed);
            store_point(t, i, j, k, st, sol, data);
        }
    }
}

int thread_count(Cheq_tbl_base& t) {
    int threads = t.host ? t.host->GetThreadCount() : 0;
    // The media object receives the host's raw number, even 0, because the fallback to OpenMP's
    // maximum comes after.
    if (auto* media = dynamic_cast<CMediaProp*>(t.media)) media->nThreads = threads;
    if (threads <= 0) threads = omp_get_max_threads();
    return threads;
}

} // namespace

// The path is species data, end-point volumes, axes, cache, then solving layer by layer. A failure
// returns before CheqSaveTable, so a partly filled table is not cached. Set-up errors add a
// multiple of ten that tells the step: 23 is status 3 at the fuel's high-pressure end point.
int CheqBuildTable(Cheq_tbl_base& t, double Pmin, double Pmax, double Tmin, double Tmax) {
    IProjectData* host = t.host;
    const int threads = thread_count(t);
    if (!t.tables_ready()) {
        substra::log(host, "Cheq: the table has no arrays: N_P = %d, N_T = %d, N_Y = %d\n", t.N_P, t.N_T, t.N_Y);
        return kBuildNoArrays;
    }
    const auto product = GetProductDependentFunctionsInterface();
    if (!product) {
        // Without the species data no table can be made; an empty table
        // must not pass for a built one.
        substra::log(host, "Cheq: no product folder for the species data\n");
        return kBuildNoSpeciesData;
    }
    CKestraString folder;
    product->GetSpeciesDataFolder(folder);
    t.CompoFile = in_folder(folder.ToUtf8(), "Compo.bas");
    t.CompoAFile = in_folder(folder.ToUtf8(), "Compo_a.bas");
    CheqSpeciesData data;
    std::string error;
    if (CheqLoadSpeciesFiles(t.CompoFile, t.CompoAFile, data, error) != 0) {
        substra::log(host, "Cheq: %s\n", error.c_str());
        return kBuildNoSpeciesData;
    }
    const std::string fuelName = with_colons(t.FuelName);
    const std::string oxidName = with_colons(t.OxidName);

    CheqMixture fuel, oxid;
    int e = CheqParseMixture(mixture_text(100.0, t.FuelMix, 0.0, t.OxidMix), fuel);
    if (e != 0) return 10 + e;
    double vfa = 0, vfb = 0, voa = 0, vob = 0;
    // Volume is smallest at high pressure and low temperature and largest at the reverse, so two
    // corners per stream are enough to bound the axis.
    if ((e = end_point_volume(fuel, data, Pmax, Tmin, vfa)) != 0) return 20 + e;
    if ((e = end_point_volume(fuel, data, Pmin, Tmax, vfb)) != 0) return 30 + e;
    e = CheqParseMixture(mixture_text(0.0, t.FuelMix, 100.0, t.OxidMix), oxid);
    if (e != 0) return 40 + e;
    if ((e = end_point_volume(oxid, data, Pmax, Tmin, voa)) != 0) return 50 + e;
    if ((e = end_point_volume(oxid, data, Pmin, Tmax, vob)) != 0) return 60 + e;

    // The axis spans both streams: fuel from 0.1 to 4 and oxidizer from 0.2 to 5 give 0.1 to 5.
    const double vLow = std::min(vfa, voa), vHigh = std::max(vfb, vob);
    t.Tmid = 0.5 * (Tmin + Tmax);
    t.Vmid = 0.5 * (vLow + vHigh);
    t.Vmin = t.LogV ? std::log(vLow) : vLow;
    t.Vmax = t.LogV ? std::log(vHigh) : vHigh;
    t.Tmin = t.LogT ? std::log(Tmin) : Tmin;
    t.Tmax = t.LogT ? std::log(Tmax) : Tmax;
    t.Ymin = 0.0;
    t.Ymax = 1.0;
    t.Pmin = Pmin;
    t.Pmax = Pmax;

    // The axis bounds are in place before this call. A restored table ends the build without
    // solving or saving anything.
    if (CheqRestoreTable(t)) return kBuildOk;

    substra::log(host, "\n");
    substra::log(host, "Cheq: Initialising equilibrium:\n");
    substra::log(host, "Cheq: <fuel>     %s\n", fuelName.c_str());
    substra::log(host, "Cheq: <oxidizer> %s\n", oxidName.c_str());
    substra::log(host, "Cheq: N_P = %d, N_T = %d, N_Y = %d\n", t.N_P, t.N_T, t.N_Y);
    substra::log(host, "Cheq: Pmin=%f, Pmax=%f, Tmin=%f, Tmax=%f\n", Pmin, Pmax, Tmin, Tmax);
    if (t.NProducts > 0) {
        substra::log(host, "Cheq: Products in system: ");
        for (int n = 0; n < t.NProducts; ++n)
            if (t.ProductIndex && t.ProductIndex[n] >= 0) substra::log(host, "%s ", t.product_name(n));
        substra::log(host, "\n");
    }
    substra::log(host, "Calculating table ...");
    IProgress* progress = substra::progress();
    if (progress) progress->Start(0.0, 0, t.N_Y);
    // With LogV set the points are evenly spaced in ln v: 0.1 to 10 with N_P = 5 gives dV =
    // ln(100) / 4 = 1.151, so neighbours differ by a factor of 3.16.
    t.dV = (t.Vmax - t.Vmin) / (t.N_P - 1);
    t.dT = (t.Tmax - t.Tmin) / (t.N_T - 1);
    t.dY = 1.0 / (t.N_Y - 1);

    std::atomic<int> failure{0};
    std::atomic<int> unconverged{0};
    for (int i = 0; i < t.N_Y; ++i) {
        const double Y = i * t.dY;
        CheqMixture layer;
        // With N_Y = 5, layer 1 has Y = 0.25 and mixes 25% fuel with 75% oxidizer; the first and
        // last layers are the pure streams.
        e = CheqParseMixture(mixture_text(100.0 * Y, t.FuelMix, 100.0 - 100.0 * Y, t.OxidMix), layer);
        if (e != 0) return e;
        build_layer(t, i, layer, data, threads, failure, unconverged);
        if (progress) progress->Layer(i);
        // The parallel region has ended, so the threads' stores are visible here; a failed point
        // stops the build after its layer.
        if (failure.load() != 0) return failure.load();
    }
    if (progress) progress->Finish();
    substra::log(host, "OK\n");
    if (unconverged.load() > 0)
        substra::log(host, "Cheq: %d table points reached the iteration limit and hold their last iterate\n",
                     unconverged.load());
    CheqSaveTable(t);
    return kBuildOk;
}

// Fills the arrays from the media object's own property functions, without solver, species files
// or cache. Returns silently when arrays or media object are missing, and leaves ProductY alone.
void CheqInitIdealGasTable(CellData* cell, double Pmin, double Pmax, double Tmin, double Tmax, Cheq_tbl_base& t) {
    if (!t.tables_ready() || !t.media) return;
    CMediaPropAbstract& m = *t.media;
    constexpr double R = kCheqRu;
    double oxidOnly[2] = {0.0, 1.0};
    // Ideal gas law, v = T * R * invM / p: 300 K, invM = 34.5 and 1e5 Pa give 0.86 m3/kg. Unlike
    // CheqBuildTable, the range comes from the oxidizer stream alone.
    const double vLow = Tmin * R * m.InvMolarMass(cell, 1.0, Tmin, oxidOnly, 0) / Pmax;
    const double vHigh = Tmax * R * m.InvMolarMass(cell, 1.0, Tmax, oxidOnly, 0) / Pmin;
    t.Tmid = 0.5 * (Tmin + Tmax);
    t.Vmid = 0.5 * (vLow + vHigh);
    t.Vmin = t.LogV ? std::log(vLow) : vLow;
    t.Vmax = t.LogV ? std::log(vHigh) : vHigh;
    t.Tmin = t.LogT ? std::log(Tmin) : Tmin;
    t.Tmax = t.LogT ? std::log(Tmax) : Tmax;
    t.Pmin = Pmin;
    t.Pmax = Pmax;
    t.Ymin = 0.0;
    t.Ymax = 1.0;
    t.dV = (t.Vmax - t.Vmin) / (t.N_P - 1);
    t.dT = (t.Tmax - t.Tmin) / (t.N_T - 1);
    t.dY = 1.0 / (t.N_Y - 1);
    substra::log(t.host, "Cheq: Initialising equlibrium tables with ideal gas:\n");
    substra::log(t.host, "Cheq: Pmin=%f, Pmax=%f, Tmin=%f, Tmax=%f\n", Pmin, Pmax, Tmin, Tmax);
    substra::log(t.host, "Calculating table ... ");
    for (int i = 0; i < t.N_Y; ++i) {
        const double Y = i * t.dY;
        double y[2] = {Y, 1.0 - Y};
        for (int j = 0; j < t.N_P; ++j) {
            const double v = t.volume_of(t.Vmin + j * t.dV);
            for (int k = 0; k < t.N_T; ++k) {
                const double T = t.temperature_of(t.Tmin + k * t.dT);
                // The pressure is the unknown here, so the inverse molar mass is first taken at
                // 1.0 and then evaluated again at the resulting p.
                const double p = m.InvMolarMass(cell, 1.0, T, y, 0) * R * T / v;
                const double invM = m.InvMolarMass(cell, p, T, y, 0);
                // The order matters: u comes from the enthalpy, Gamma needs u, and cv needs gamma.
                const double u = m.Enthalpy(cell, p, T, y, 0) - p * v;
                const double gamma = m.Gamma(cell, u, 1.0 / v, y, 0);
                const double cv = m.Cp(cell, p, T, y, 0) / gamma;
                const double mu = m.Mu(cell, p, T, y, 0);
                const double a = m.SoundSpeed(cell, p, T, y);
                t.TblP[i][j][k] = t.LogP ? std::log(p) : p;
                t.TblU[i][j][k] = u;
                t.TblMu[i][j][k] = mu;
                t.TblDpDT[i][j][k] = invM * R / v;
                t.TblDpDv[i][j][k] = -R * T * invM / (v * v);
                t.TblGamma[i][j][k] = gamma;
                t.TblCv[i][j][k] = cv;
                t.TblA[i][j][k] = t.LogP ? std::log(a) : a;
                t.TblDlnvDlnT[i][j][k] = m.TBetaGas(cell, p, T, y);
                // cv * gamma restores cp, so this is mu * cp / Pr, the inverse of what pr_vT
                // computes.
                t.TblLambda[i][j][k] = mu * cv * gamma / m.Pr(cell, p, T, y, 0);
                t.TblM[i][j][k] = 1.0 / invM;
            }
        }
    }
    substra::log(t.host, "OK\n");
}
