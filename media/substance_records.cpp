// Substance records: reset and release, the six readers that fill a record
// from an item of the host's substance libraries, the preparation of the
// derived tables and the simple real-gas description of a liquid.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "media/host_services.h"
#include "media/mixture_rules.h"
#include "media/resource_loader.h"
#include "media/substance_records.h"

namespace substra {

// Ownership passes to the raw pointer in the record; delete_string is the counterpart that takes
// it back.
CKestraString* new_string() { return std::make_unique<CKestraString>().release(); }

// The string is destroyed when owned goes out of scope. The caller's pointer is set to null, so a
// second call on the same field does nothing.
void delete_string(CKestraString*& text) {
    std::unique_ptr<CKestraString> owned(text);
    text = nullptr;
}

// A table with points takes precedence over the constant, which is used only when the count is
// zero or one of the arrays is null.
double PropertyAt(double T, double constant, int32_t count, const double* Ts, const double* values) {
    return (count > 0 && Ts && values) ? InterpolateTable(T, Ts, count, values) : constant;
}

// Stores both arrays or neither. The old pair is freed and the count set to 0 first, and the count
// is raised only once both copies exist, so a positive count means that both arrays are there.
// Vectors of 3 and 2 values, for instance, leave no table at all.
void StoreItemTable(IProjectData* host, const std::vector<double>& first, const std::vector<double>& second,
                    int32_t& count, double*& firstArray, double*& secondArray) {
    host_free(host, firstArray);
    host_free(host, secondArray);
    count = 0;
    if (first.empty() || first.size() != second.size()) return;
    firstArray = copy_to_host(host, first, kTagItemVector);
    secondArray = copy_to_host(host, second, kTagItemValues);
    if (!firstArray || !secondArray) {
        host_free(host, firstArray);
        host_free(host, secondArray);
        return;
    }
    count = static_cast<int32_t>(first.size());
}

namespace {

// Reads a vector getter into a host array; returns the vector's length.
template <class Getter>
int32_t read_vector(IProjectData* host, Getter getter, double*& array) {
    // The old array is freed before the getter runs. A result of 0 stands for an empty vector as
    // well as for a failed copy, and in both cases there is no array to read.
    host_free(host, array);
    std::vector<double> v;
    getter(v);
    if (v.empty()) return 0;
    array = copy_to_host(host, v, kTagItemVector);
    return array ? static_cast<int32_t>(v.size()) : 0;
}

// Reads a property's constant and its temperature table (the four that
// most substance kinds share).
template <class Item>
void read_lambda(SubstanceRecord& rec, Item* item, IProjectData* host) {
    // The constant and the table are both kept in the record; PropertyAt chooses between them when
    // a value is needed.
    item->GetLambda(&rec.Lambda);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetLambdaTable(a, b); }, rec.LambdaArray_count,
                  rec.LambdaArrayT, rec.LambdaArray);
}

template <class Item>
void read_cp(SubstanceRecord& rec, Item* item, IProjectData* host) {
    item->GetCp(&rec.Cp);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetCpTable(a, b); }, rec.CpArray_count, rec.CpArrayT,
                  rec.CpArray);
}

template <class Item>
void read_rho(SubstanceRecord& rec, Item* item, IProjectData* host) {
    item->GetRho(&rec.Rho);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetRhoTable(a, b); }, rec.RhoArray_count, rec.RhoArrayT,
                  rec.RhoArray);
}

template <class Item>
void read_mu(SubstanceRecord& rec, Item* item, IProjectData* host) {
    item->GetMu(&rec.Mu);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetMuTable(a, b); }, rec.MuArray_count, rec.MuArrayT,
                  rec.MuArray);
}

// Starts a reader: reset, key, model and name. False for a null item.
bool begin_record(SubstanceRecord& rec, IMediaItem* item, IProjectData* host, const CKestraString& key,
                  int32_t model) {
    // The reset comes before the null test, so even a failed start leaves an empty record with
    // valid strings rather than the data of an earlier substance. It also creates the Key and Name
    // strings that are assigned below.
    ResetSubstance(rec, host);
    if (!item) return false;
    *rec.Key = key;
    rec.SubstModel = model;
    item->GetName(*rec.Name);
    return true;
}
} // namespace

// Frees what the record owns. A pointer field added to the record must be added here too, because
// ResetSubstance zeroes the record right after this call and would lose the only reference to it.
void ReleaseSubstance(SubstanceRecord& rec, IProjectData* host) {
    delete_string(rec.Name);
    delete_string(rec.Key);
    for (double** a : {&rec.LambdaArrayT, &rec.LambdaArray, &rec.MuArrayT, &rec.MuArray, &rec.CpArrayT,
                       &rec.CpArray, &rec.EnthalpyArray, &rec.CpArraySlope, &rec.RhoArrayT, &rec.RhoArray,
                       &rec.NNCurveT, &rec.NNCurveA, &rec.NNCurveB, &rec.NNCurveC, &rec.PS1Array, &rec.PS2Array,
                       &rec.HI1Array, &rec.HI2Array, &rec.K1Array, &rec.K2Array, &rec.CP1Array,
                       &rec.CondGasR1Coef, &rec.CondGasTable, &rec.VapTbl, &rec.VArraySlope, &rec.VArrayCurv, &rec.VArray,
                       &rec.VArrayT, &rec.SatT, &rec.SatP, &rec.SatVL, &rec.SatVV, &rec.SupT, &rec.SupP})
        host_free(host, *a);
    host_free(host, rec.NNCurveIdx);
    for (CountTable* t : {&rec.CompLiqB, &rec.CompLiqC, &rec.CompLiqN, &rec.NNConsistency, &rec.NNMu0,
                          &rec.NNMuInf, &rec.NNYieldStress, &rec.NNTimeConst})
        FreeItemTable(host, *t);
    delete_string(rec.FuelName);
    delete_string(rec.OxidizerName);
    delete_string(rec.MixtureText);
}

// The record's pointers must be null or valid on entry, since they are released first; a new
// record therefore has to be zeroed before its first reset. The five strings exist afterwards, so
// readers can assign to them without a test.
void ResetSubstance(SubstanceRecord& rec, IProjectData* host) {
    ReleaseSubstance(rec, host);
    // Must follow the release: zeroing first would drop the pointers before their memory was
    // freed.
    std::memset(&rec, 0, sizeof rec);
    rec.Name = new_string();
    rec.Key = new_string();
    rec.FuelName = new_string();
    rec.OxidizerName = new_string();
    rec.MixtureText = new_string();
    rec.VapourModel = 0;
}

// Fails only for a null item; the values the getters deliver are stored without a check. The model
// number 0 marks a gas, and the other readers store their own numbers in the same field.
bool ReadGasRecord(SubstanceRecord& rec, IGasItem* item, IProjectData* host, const CKestraString& key) {
    if (!begin_record(rec, item, host, key, 0)) return false;
    read_mu(rec, item, host);
    read_cp(rec, item, host);
    read_lambda(rec, item, host);
    item->GetGamma(&rec.Gamma);
    item->GetMolarMass(&rec.MolarMass);
    return true;
}

bool ReadLiquidRecord(SubstanceRecord& rec, ILiquidItem* item, IProjectData* host, const CKestraString& key) {
    if (!begin_record(rec, item, host, key, 100)) return false;
    read_lambda(rec, item, host);
    read_mu(rec, item, host);
    read_cp(rec, item, host);
    read_rho(rec, item, host);
    // The getter writes to a local that starts as false, so the record says "no vapour" if nothing
    // is written. The vapour values below are read whatever the flag says; MakeSimpleRealGas is
    // where the flag is tested.
    bool vapour = false;
    item->GetHasVapour(&vapour);
    rec.HasVapour = vapour ? 1 : 0;
    item->GetVapourMolarMass(&rec.VapourMolarMass);
    item->GetVapourTRef(&rec.VapourTRef);
    item->GetVapourPSatRef(&rec.VapourPSatRef);
    rec.StateEquationType = 0;
    return true;
}

bool ReadNonNewtonianRecord(SubstanceRecord& rec, INonNewtonianItem* item, IProjectData* host,
                            const CKestraString& key) {
    if (!begin_record(rec, item, host, key, 400)) return false;
    read_lambda(rec, item, host);
    read_cp(rec, item, host);
    read_rho(rec, item, host);
    item->GetConsistency(&rec.NNConsistency.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetConsistencyTable(a, b); }, rec.NNConsistency);
    // The consistency is read a second time into the ordinary viscosity fields, so code that reads
    // Mu finds it there. The table is copied again rather than shared, because ReleaseSubstance
    // frees MuArray and the table in NNConsistency separately.
    item->GetConsistency(&rec.Mu);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetConsistencyTable(a, b); }, rec.MuArray_count, rec.MuArrayT,
               rec.MuArray);
    item->GetMu0(&rec.NNMu0.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetMu0Table(a, b); }, rec.NNMu0);
    item->GetMuInf(&rec.NNMuInf.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetMuInfTable(a, b); }, rec.NNMuInf);
    item->GetYieldStress(&rec.NNYieldStress.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetYieldStressTable(a, b); }, rec.NNYieldStress);
    item->GetTimeConst(&rec.NNTimeConst.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetTimeConstTable(a, b); }, rec.NNTimeConst);
    item->GetFlowIndex(&rec.NNFlowIndex);
    bool flag = false;
    item->GetMu0On(&flag);
    rec.NNMu0On = flag;
    flag = false;
    item->GetMuInfOn(&flag);
    rec.NNMuInfOn = flag;
    item->GetViscosityModel(&rec.ViscosityModel);
    item->GetValue1(&rec.NNValue1);
    // The pointers to the getters stand in index order, so coefficient k lands in NNCoef[k].
    void (INonNewtonianItem::*coef[11])(double*) = {
        &INonNewtonianItem::GetCoef0, &INonNewtonianItem::GetCoef1, &INonNewtonianItem::GetCoef2,
        &INonNewtonianItem::GetCoef3, &INonNewtonianItem::GetCoef4, &INonNewtonianItem::GetCoef5,
        &INonNewtonianItem::GetCoef6, &INonNewtonianItem::GetCoef7, &INonNewtonianItem::GetCoef8,
        &INonNewtonianItem::GetCoef9, &INonNewtonianItem::GetCoef10};
    for (int k = 0; k < 11; ++k) (item->*coef[k])(&rec.NNCoef[k]);
    flag = false;
    item->GetLogOn(&flag);
    rec.NNLogOn = flag;
    flag = false;
    item->GetFlag4(&flag);
    rec.NNFlag4 = flag;
    item->GetMinShearRate(&rec.NNMinShearRate);
    item->GetValue3(&rec.NNValue3);
    item->GetPolyKind(&rec.NNPolyKind);
    rec.NNCurveT_count = read_vector(host, [&](auto& v) { item->GetCurveTemperatures(v); }, rec.NNCurveT);

    // The curves: per temperature a point count, the points one curve after
    // the other in the shear-rate and viscosity arrays. Counts that do not
    // fit the arrays would send a later look-up outside them, so such
    // curves are dropped.
    std::vector<double> a, b, c;
    std::vector<int> counts;
    item->GetCurves(a, b, c, counts, &rec.NNCurveN1, &rec.NNCurveN2);
    long total = 0;
    // There must be one count per curve temperature, and as many shear rates as viscosities.
    bool fits = counts.size() == static_cast<std::size_t>(rec.NNCurveT_count) && a.size() == b.size();
    for (int k : counts) {
        // A curve without points is refused, and the sum is compared with the points delivered:
        // counts of 4, 5 and 3 need at least 12 values in a, and the second curve starts at index
        // 4.
        if (k <= 0) fits = false;
        total += k;
    }
    if (fits && total > static_cast<long>(a.size())) fits = false;
    // A fluid with neither curve temperatures nor counts simply has no curves, so no error is
    // logged for it.
    if (!fits && (rec.NNCurveT_count > 0 || !counts.empty())) {
        log(host, "Error: non-Newtonian curves of \"%s\" do not match their point counts; curves ignored\n",
            rec.Name->ToUtf8().c_str());
        // Dropping the temperatures and their count removes the curves; the curve arrays are still
        // null from the reset. The reader returns true because the rest of the record remains
        // usable.
        host_free(host, rec.NNCurveT);
        rec.NNCurveT_count = 0;
        return true;
    }
    rec.NNCurveA = copy_to_host(host, a, kTagItemVector);
    rec.NNCurveB = copy_to_host(host, b, kTagItemVector);
    rec.NNCurveC = copy_to_host(host, c, kTagItemVector);
    rec.NNCurveIdx = copy_to_host(host, counts, kTagItemVector);
    return true;
}

// The pressure of the state equation is a single value, whereas B, C and N each have a constant
// and a temperature table, kept together in one CountTable.
bool ReadCompressibleLiquidRecord(SubstanceRecord& rec, ICompressibleLiquidItem* item, IProjectData* host,
                                  const CKestraString& key) {
    if (!begin_record(rec, item, host, key, 600)) return false;
    read_lambda(rec, item, host);
    read_cp(rec, item, host);
    read_rho(rec, item, host);
    read_mu(rec, item, host);
    item->GetStateEquationType(&rec.StateEquationType);
    item->GetP0(&rec.CompLiqP0);
    item->GetB(&rec.CompLiqB.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetBTable(a, b); }, rec.CompLiqB);
    item->GetC(&rec.CompLiqC.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetCTable(a, b); }, rec.CompLiqC);
    item->GetN(&rec.CompLiqN.value);
    ReadItemTable(host, [&](auto& a, auto& b) { item->GetNTable(a, b); }, rec.CompLiqN);
    return true;
}

// The item is read in full before anything is checked, since the checks compare arrays with each
// other and with the type. A false return leaves the record filled, to be cleared by the next
// reset or release.
bool ReadRealGasRecord(SubstanceRecord& rec, IRealGasItem* item, IProjectData* host, const CKestraString& key) {
    if (!begin_record(rec, item, host, key, 700)) return false;
    item->GetMolarMass(&rec.MolarMass);
    item->GetTc(&rec.Tc);
    rec.TcCopy = rec.Tc;
    item->GetPc(&rec.Pc);
    item->GetZc(&rec.Zc);
    item->GetOmega(&rec.Omega);
    item->GetTMin(&rec.TMin);
    item->GetTMax(&rec.TMax);
    item->GetTRef(&rec.TRef);
    item->GetHRef(&rec.HRef);
    item->GetSRef(&rec.SRef);
    rec.CP1Array_count = read_vector(host, [&](auto& v) { item->GetCpCoefficients(v); }, rec.CP1Array);
    item->GetAux1(&rec.RgAux1);
    item->GetAux2(&rec.RgAux2);
    item->GetAux3(&rec.RgAux3);
    // The getters write to an int, which is cleared before each call so that a getter that writes
    // nothing yields 0 and not the value of the one before.
    int word = 0;
    item->GetViscGPolar(&word);
    rec.ViscGPolar = word;
    word = 0;
    item->GetViscGKind(&word);
    rec.ViscGKind = word;
    item->GetViscGCoef(&rec.ViscGCoef);
    item->GetViscGExp(&rec.ViscGExp);
    item->GetViscLLaw(&rec.ViscLLaw);
    item->GetViscLCoef(&rec.ViscLCoef);
    item->GetViscLExp(&rec.ViscLExp);
    item->GetCondGLaw(&rec.CondGLaw);
    item->GetCondGCoef(&rec.CondGCoef);
    item->GetCondGExp(&rec.CondGExp);
    item->GetCondLLaw(&rec.CondLLaw);
    item->GetCondLCoef(&rec.CondLCoef);
    item->GetCondLExp(&rec.CondLExp);
    item->GetType(&rec.nType);
    item->GetSmooth(&rec.nSmooth);
    int32_t lengths[4];
    // Each read overwrites nSat, so it ends as the length of the saturated vapour volumes. The
    // separate lengths are kept for the comparison further down.
    lengths[0] = rec.nSat = read_vector(host, [&](auto& v) { item->GetSatT(v); }, rec.SatT);
    lengths[1] = rec.nSat = read_vector(host, [&](auto& v) { item->GetSatP(v); }, rec.SatP);
    lengths[2] = rec.nSat = read_vector(host, [&](auto& v) { item->GetSatVL(v); }, rec.SatVL);
    lengths[3] = rec.nSat = read_vector(host, [&](auto& v) { item->GetSatVV(v); }, rec.SatVV);
    item->GetSupOn(&rec.SupOn);
    item->GetSupV(&rec.SupV);
    // The same pattern as for nSat: the length of the temperatures is put aside before the
    // pressures overwrite nSup.
    const int32_t nSupT = rec.nSup = read_vector(host, [&](auto& v) { item->GetSupT(v); }, rec.SupT);
    rec.nSup = read_vector(host, [&](auto& v) { item->GetSupP(v); }, rec.SupP);

    const std::string name = rec.Name->ToUtf8();
    if (rec.CP1Array_count < 1 || rec.CP1Array_count > 7) {
        log(host, "Error: real gas \"%s\": %d cp coefficients (1 to 7 expected)\n", name.c_str(), rec.CP1Array_count);
        return false;
    }
    // The demands grow with the type: above 3 the saturation pressures must be there, and above 4
    // the saturated vapour volumes as well. Types up to 3 may come without either.
    if (lengths[1] == 0 && rec.nType > 3) {
        log(host, "Error: real gas \"%s\": coefficient type %d needs saturation pressures\n", name.c_str(), rec.nType);
        return false;
    }
    if (lengths[3] == 0 && rec.nType > 4) {
        log(host, "Error: real gas \"%s\": coefficient type %d needs saturated vapour volumes\n", name.c_str(),
            rec.nType);
        return false;
    }
    // The saturation arrays are read as nSat points each: one given with
    // another length would be read past its end.
    for (int32_t n : lengths)
        if (n != 0 && n != rec.nSat) {
            // An empty array passes, but a filled one must have the length of the last. Lengths of
            // 20, 20, 0 and 20 are accepted; 20, 20, 20 and 0 are refused, because nSat is then 0.
            log(host, "Error: real gas \"%s\": saturation tables of different lengths\n", name.c_str());
            return false;
        }
    if (nSupT != rec.nSup) {
        log(host, "Error: real gas \"%s\": isochore tables of different lengths\n", name.c_str());
        return false;
    }
    return true;
}

// True only if the format takes exactly one text, which is what ReadMixtureRecord passes to it.
// "%% %s" is accepted; "%s %s", "%d" and "%-10s" are refused, since each would read arguments that
// are not there or of another form.
bool IsSingleTextFormat(const CKestraString& format) {
    int texts = 0;
    for (const char16_t* p = format.c_str(); *p; ++p) {
        if (*p != u'%') continue;
        // Moves to the character after the percent sign. If the text ends there, the terminator is
        // not an "s" and the function returns before the loop could step past the end.
        ++p;
        if (*p == u'%') continue;
        if (*p != u's') return false;
        ++texts;
    }
    return texts == 1;
}

// Called twice per mixture, once for each component. Both records get the same limits, table sizes
// and ignition data and differ in the IsFuel flag, the formatted name and the key.
bool ReadMixtureRecord(SubstanceRecord& rec, IMixtureItem* item, IProjectData* host, const CKestraString& key,
                       bool fuel) {
    if (!begin_record(rec, item, host, key, 800)) return false;
    // A copy is needed because Format below writes its result into rec.Name, the string that holds
    // the item's name.
    const CKestraString itemName(*rec.Name);
    rec.IsFuel = fuel ? 1 : 0;
    CDll resources;
    resources.Loaded = resources.Load("libLensrc.so", 0, false, "");
    // The built-in format is the fallback. The localised one replaces it only if the resource
    // library loads, the string is found and it takes exactly one text.
    CKestraString format(fuel ? kFuelFormat : kOxidizerFormat);
    CKestraString localised;
    if (resources.Loaded && localised.LoadStringW(fuel ? kFuelFormatId : kOxidizerFormatId, resources.hModule) &&
        IsSingleTextFormat(localised))
        format = localised;
    rec.Name->Format(format.c_str(), itemName.c_str());
    // The oxidizer's key is replaced by the item's text, while the fuel keeps the key given by the
    // caller.
    if (!fuel) item->GetText(*rec.Key);
    item->GetText(*rec.MixtureText);
    item->GetFuelName(*rec.FuelName);
    item->GetOxidizerName(*rec.OxidizerName);
    item->GetPMin(&rec.PMin);
    item->GetPMax(&rec.PMax);
    item->GetTMin(&rec.TMinTbl);
    item->GetTMax(&rec.TMaxTbl);
    item->GetNP(&rec.N_P);
    item->GetNT(&rec.N_T);
    item->GetNY(&rec.N_Y);
    bool print = false;
    item->GetPrintIgnition(&print);
    rec.PrintIgnition = print;
    item->GetTign(&rec.Tign);
    item->GetSlope(&rec.Slope);
    item->GetRate(&rec.Rate);
    resources.Unload();
    return true;
}

// ---------------------------------------------------------------- preparation

namespace {
// Turns the density table into specific volume with its first and second derivative at 100 evenly
// spaced temperatures. With three or more points an exponential of a quadratic is fitted;
// otherwise, or if the fit fails, a straight line is used. Tables that cannot show a dependence on
// temperature are reduced to a constant density.
void build_volume_tables(SubstanceRecord& rec, IProjectData* host) {
    for (double** a : {&rec.VArrayT, &rec.VArraySlope, &rec.VArrayCurv, &rec.VArray}) host_free(host, *a);
    const int n = rec.RhoArray_count;
    // A single point is the same as a constant: its density moves to Rho and the table is removed,
    // so PropertyAt returns Rho from then on.
    if (n == 1) {
        rec.Rho = rec.RhoArray[0];
        host_free(host, rec.RhoArrayT);
        host_free(host, rec.RhoArray);
        rec.RhoArray_count = 0;
        return;
    }
    if (n < 2) return;
    const double* Ts = rec.RhoArrayT;
    const double* rho = rec.RhoArray;
    // The extremes are searched for, so the points need not be sorted by temperature.
    const auto [lo, hi] = std::minmax_element(Ts, Ts + n);
    const double tmin = *lo, tmax = *hi;
    if (tmax == tmin) {
        // All points at one temperature: no dependence on T can be drawn from
        // them, so the density is their mean, held constant.
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += rho[k];
        rec.Rho = sum / n;
        host_free(host, rec.RhoArrayT);
        host_free(host, rec.RhoArray);
        rec.RhoArray_count = 0;
        return;
    }
    double quad[3] = {0, 0, 0};
    bool exponential = false;
    if (n >= 3) {
        std::vector<double> minus_log(n);
        // The logarithm of the specific volume is -ln(rho), so a quadratic fitted to it gives a
        // volume that stays positive at each temperature. The densities must be positive for the
        // logarithm to exist.
        for (int k = 0; k < n; ++k) minus_log[k] = -std::log(rho[k]);
        exponential = PolyFitLeastSquares(Ts, n, minus_log.data(), quad) == 0;
    }
    // Linear specific volume through the end points (two points, or a fit
    // that the points cannot determine).
    const int i0 = static_cast<int>(lo - Ts), i1 = static_cast<int>(hi - Ts);
    const double T0 = n == 2 ? Ts[0] : Ts[i0], T1 = n == 2 ? Ts[1] : Ts[i1];
    const double r0 = n == 2 ? rho[0] : rho[i0], r1 = n == 2 ? rho[1] : rho[i1];
    // Change of specific volume per degree. Densities of 1000 at 300 and 800 at 400 give volumes
    // of 0.001 and 0.00125, so h is 0.0000025.
    const double h = (1 / r0 - 1 / r1) / (T0 - T1);

    rec.VArrayT = alloc_zeroed<double>(host, 100, kTagVArrayT);
    rec.VArraySlope = alloc_zeroed<double>(host, 100, kTagVArraySlope);
    rec.VArrayCurv = alloc_zeroed<double>(host, 100, kTagVArrayCurv);
    rec.VArray = alloc_zeroed<double>(host, 100, kTagVArray);
    // The four arrays are kept together or not at all, so a reader that finds one finds the
    // others.
    if (!rec.VArrayT || !rec.VArraySlope || !rec.VArrayCurv || !rec.VArray) {
        for (double** a : {&rec.VArrayT, &rec.VArraySlope, &rec.VArrayCurv, &rec.VArray}) host_free(host, *a);
        return;
    }
    for (int j = 0; j < 100; ++j) {
        // Dividing by 99 puts the first point on tmin and the last on tmax: from 300 to 399 the
        // step is 1.
        const double T = tmin + j * (tmax - tmin) / 99;
        rec.VArrayT[j] = T;
        if (exponential) {
            const double a = quad[0], b = quad[1], c = quad[2];
            const double v = std::exp(a * T * T + b * T + c);
            // This is the derivative of the exponent. By the chain rule the first derivative of v
            // is v * g and the second is v * (g * g + 2 * a), which the lines below store.
            const double g = 2 * a * T + b;
            rec.VArray[j] = v;
            rec.VArraySlope[j] = v * g;
            rec.VArrayCurv[j] = v * (2 * a + g * g);
        } else {
            // The line passes through the point at T1. With the volumes 0.001 at 300 and 0.00125
            // at 400, T = 350 gives 0.00125 - 0.001 + 0.000875 = 0.001125. The slope is the same
            // throughout, hence no curvature.
            rec.VArray[j] = 1 / r1 - h * T1 + h * T;
            rec.VArraySlope[j] = h;
            rec.VArrayCurv[j] = 0;
        }
    }
}
} // namespace

// Builds the tables derived from those the readers stored, and must run again when the density or
// cp table changes. Old results are freed first, so repeated calls are allowed. Only models 100
// and 400 get volume tables; enthalpy is built for any record with a cp table.
void PrepareSubstance(SubstanceRecord& rec, IProjectData* host) {
    if (rec.SubstModel == 100 || rec.SubstModel == 400) build_volume_tables(rec, host);
    host_free(host, rec.EnthalpyArray);
    host_free(host, rec.CpArraySlope);
    const int n = rec.CpArray_count;
    // With a constant cp there is nothing to integrate, and both derived arrays stay null.
    if (n <= 0 || !rec.CpArrayT || !rec.CpArray) return;
    rec.EnthalpyArray = alloc_zeroed<double>(host, n, kTagEnthalpy);
    rec.CpArraySlope = alloc_zeroed<double>(host, n, kTagCpSlope);
    if (!rec.EnthalpyArray || !rec.CpArraySlope) {
        host_free(host, rec.EnthalpyArray);
        host_free(host, rec.CpArraySlope);
        return;
    }
    const double* T = rec.CpArrayT;
    const double* cp = rec.CpArray;
    // Below the first temperature cp is taken as constant down to zero, which fixes the starting
    // enthalpy: 300 times 1000 gives 300000.
    rec.EnthalpyArray[0] = T[0] * cp[0];
    for (int i = 0; i + 1 < n; ++i) {
        const double d = T[i + 1] - T[i];
        // Two points at one temperature make an interval without width: no slope.
        rec.CpArraySlope[i] = d == 0 ? 0.0 : 0.5 * (cp[i + 1] - cp[i]) / d;
        // The stored slope is half the change of cp per degree, so this is the exact integral of a
        // linear cp. With cp 1000 at 300 and 1200 at 400 the slope is 1 and the enthalpy grows by
        // 100000 + 10000 to 410000. The last slope entry is not written here, as no interval
        // follows it.
        rec.EnthalpyArray[i + 1] = rec.EnthalpyArray[i] + d * cp[i] + rec.CpArraySlope[i] * d * d;
    }
}

// Adds a real-gas description to a liquid that has vapour data, with the liquid's properties
// frozen at the reference temperature. SubstModel is left alone; only VapourModel shows that the
// description is there. A record without vapour data is not changed.
void MakeSimpleRealGas(SubstanceRecord& rec) {
    if (!rec.HasVapour) return;
    rec.MolarMass = rec.VapourMolarMass;
    rec.TRef = rec.VapourTRef;
    rec.SatPressRef = rec.VapourPSatRef;
    rec.HRef = 0;
    rec.SimpleKind = 0;
    const double T = rec.TRef;
    const double rho = PropertyAt(T, rec.Rho, rec.RhoArray_count, rec.RhoArrayT, rec.RhoArray);
    // Volume and cp are polynomials of degree 2 whose higher coefficients are zero, that is,
    // constants. A density of 1000 gives a volume coefficient of 0.001; the density at the
    // reference temperature must not be zero.
    rec.LiqVolDegree = 2;
    rec.LiqVolCoef[0] = 1 / rho;
    rec.LiqVolCoef[1] = rec.LiqVolCoef[2] = 0;
    rec.LiqCpDegree = 2;
    rec.LiqCpCoef[0] = PropertyAt(T, rec.Cp, rec.CpArray_count, rec.CpArrayT, rec.CpArray);
    rec.LiqCpCoef[1] = rec.LiqCpCoef[2] = 0;
    // Viscosity and conductivity go into the same fields that ReadRealGasRecord fills for a real
    // gas.
    rec.ViscLCoef = PropertyAt(T, rec.Mu, rec.MuArray_count, rec.MuArrayT, rec.MuArray);
    rec.CondLCoef = PropertyAt(T, rec.Lambda, rec.LambdaArray_count, rec.LambdaArrayT, rec.LambdaArray);
    // The same number that ReadRealGasRecord stores as its model. It is set last, when the fields
    // that belong to it are filled.
    rec.VapourModel = 700;
}

} // namespace substra
