#pragma once
// The equilibrium table of a reacting mixture: eleven property arrays over
// specific volume, temperature and mixture fraction, the mass fractions of
// the tracked product species, the two stream definitions and the cache file
// names; its lookups (trilinear interpolation, volume from pressure,
// temperature from an energy balance) and the two table classes that turn
// lookups into mixture properties (`Cheq_tbl` for a mixture in equilibrium
// everywhere, `Cheq_tbl_delay` for the ignition-delay model).
//
// Every array is indexed [i][j][k] = [mixture fraction][volume][temperature].
// Arrays and product data come from the host's allocator.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media/substra.h"

// Allocation tags of the table's blocks.
enum CheqAllocTag : int {
    kTagCheqRows = 1720,        // mixture-fraction row pointers
    kTagCheqVolumeRows = 1721,  // volume row pointers
    kTagCheqValues = 1722,      // the doubles
    kTagCheqProductNames = 1723,
    kTagCheqProductIndex = 1724,
    kTagCheqProductRows = 1725,
};

// Bytes of each stream text the object keeps (with its terminating NUL).
inline constexpr int kCheqTextBytes = 256;
// The tracked product species, in order; the eighth name is empty and always absent.
inline constexpr int kCheqProductCount = 8;
inline constexpr int kCheqProductNameBytes = 20;
extern const char* const kCheqProductNames[kCheqProductCount];
// Universal gas constant of the lookups [J/(mol K)].
inline constexpr double kCheqRu = 8.3144;

using CheqArray = double***;

class Cheq_tbl_base {
public:
    // Stores the grid sizes, the host and the owning media object, clears
    // every other field and allocates the eleven arrays (when the sizes are
    // valid and the host has the memory; see tables_ready()).
    Cheq_tbl_base(IProjectData* host, CMediaPropAbstract* media, int nP, int nT, int nY);
    Cheq_tbl_base(const Cheq_tbl_base&) = delete;
    Cheq_tbl_base& operator=(const Cheq_tbl_base&) = delete;

    // The nineteen operations, in this order (v [m3/kg], T [K], y[0] the
    // mixture fraction, y[1] the progress variable of the delay model).
    virtual double u_vT(double v, double T, const double* y) = 0;
    virtual double p_vT(double v, double T, const double* y) = 0;
    virtual double dpdT_vT(double v, double T, const double* y) = 0;
    virtual double dpdv_vT(double v, double T, const double* y) = 0;
    virtual double cp_vT(double v, double T, const double* y) = 0;
    virtual double cv_vT(double v, double T, const double* y) = 0;
    virtual double lambda_vT(double v, double T, const double* y) = 0;
    virtual double invM_vT(double v, double T, const double* y) = 0;
    virtual double gamma_vT(double v, double T, const double* y) = 0;
    virtual double mu_vT(double v, double T, const double* y) = 0;
    virtual double pr_vT(double v, double T, const double* y);  // one body for both classes
    virtual double a_vT(double v, double T, const double* y) = 0;
    virtual double dlnvdlnT_vT(double v, double T, const double* y) = 0;
    virtual double gamma_pT(double p, double T, const double* y) = 0;
    virtual double prod_frac(double v, double T, const double* y) = 0;
    virtual double fuel_frac(double v, double T, const double* y) = 0;
    virtual double oxid_frac(double v, double T, const double* y) = 0;
    virtual double product_y(double v, double T, const double* y, int k) = 0;
    // One time step of the progress variable y[1] of a control volume; 1 when
    // done (or nothing to do), 0 on an error that leaves y unchanged.
    virtual int kin_chem_rhs(CellData* cell, double dt, double rho, double T, double* y) = 0;
    // Declared after the operations so that they keep their slots 0 to 18.
    virtual ~Cheq_tbl_base();

    // ------------------------------------------------ storage
    int CheqAllocTables();        // 0 (also when it could not allocate: see tables_ready)
    void CheqFreeTables();
    int CheqAllocProductY();      // 0 when ProductIndex is missing, else 1
    void CheqFreeProductY();
    void CheqFreeProductNames();
    // True when the grid sizes are at least 2 and the eleven arrays exist.
    bool tables_ready() const;
    static bool valid_grid(int nP, int nT, int nY);

    // ------------------------------------------------ lookups
    struct CellIndex {
        int j, k, i;            // volume, temperature, mixture-fraction cell
        double xv0, xT0, Y0;    // the cell's origin in stored coordinates
    };
    CellIndex CheqLocateCell(double xv, double xT, double Y);
    double CheqInterp(CheqArray array, double v, double T, const double* y);
    double CheqInterpLinT(CheqArray array, double v, double T, const double* y);
    // Specific volume at which the table pressure plus (2/3)k/v equals p.
    double vol_pT_cheq(double k, double p, double T, double v_start, const double* y);
    // Temperature at pressure p that balances u + p_tbl v + G v^2/2 + F v = E;
    // leaves the matching volume in v.
    double temp_vT_cheq(double& v, double E, double p, double k, double G, double F, double T_start, double T_low,
                        double T_high, const double* y);

    // Physical values of stored axis coordinates.
    double volume_of(double stored) const;
    double temperature_of(double stored) const;
    // The physical axis bounds.
    double volume_low() const { return volume_of(Vmin); }
    double volume_high() const { return volume_of(Vmax); }
    double temperature_low() const { return temperature_of(Tmin); }
    double temperature_high() const { return temperature_of(Tmax); }
    // Grid steps and means from the bounds and counts.
    void set_steps_and_means();
    // Name of product k (a 20-byte slot), empty when out of range.
    const char* product_name(int k) const;

    // ------------------------------------------------ fields, in order
    int32_t N_P;  // points on the volume axis
    int32_t N_T;
    int32_t N_Y;
    double dV = 0, dT = 0, dY = 0;
    uint8_t LogP = 0, LogT = 0, LogV = 0;
    double Pmin = 0, Pmax = 0;
    double Vmin = 0, Vmax = 0;  // stored coordinates
    double Tmin = 0, Tmax = 0;  // stored coordinates
    double Ymin = 0, Ymax = 0;
    CheqArray TblP = nullptr;
    CheqArray TblDpDT = nullptr;
    CheqArray TblDpDv = nullptr;
    CheqArray TblU = nullptr;
    CheqArray TblCv = nullptr;
    CheqArray TblA = nullptr;
    CheqArray TblDlnvDlnT = nullptr;
    CheqArray TblMu = nullptr;
    CheqArray TblLambda = nullptr;
    CheqArray TblM = nullptr;
    CheqArray TblGamma = nullptr;
    char OxidName[kCheqTextBytes] = {};
    char FuelName[kCheqTextBytes] = {};
    char FuelMix[kCheqTextBytes] = {};
    char OxidMix[kCheqTextBytes] = {};
    uint8_t IdealGasInit = 0;
    // Set to 1 by any lookup that meets the table's edge; a sticky flag that
    // several threads may set at once.
    std::atomic<int32_t> OutOfRange{0};
    double FuelRedox[4] = {};
    double OxidRedox[4] = {};
    double Vmid = 0, Tmid = 0;
    double Tign = 0, Slope = 0, Rate = 0;
    IProjectData* host;
    CMediaPropAbstract* media;
    std::string TblFile;
    std::string CompoFile;
    std::string CompoAFile;
    std::string CTblFile;
    // Numbers are formatted and scanned locale-independently (to_chars and
    // from_chars), which is what a "C" locale object would give.
    int32_t NProducts = 0;
    char* ProductNames = nullptr;      // NProducts slots of 20 bytes
    int32_t* ProductIndex = nullptr;   // own position when present, -1 when absent
    double**** ProductY = nullptr;     // [product][i][j][k]; null row for an absent product

    // The eleven arrays, in the order of the object.
    static CheqArray Cheq_tbl_base::*const kArrays[11];
};

// A mixture in chemical equilibrium everywhere.
class Cheq_tbl : public Cheq_tbl_base {
public:
    using Cheq_tbl_base::Cheq_tbl_base;
    double u_vT(double v, double T, const double* y) override;
    double p_vT(double v, double T, const double* y) override;
    double dpdT_vT(double v, double T, const double* y) override;
    double dpdv_vT(double v, double T, const double* y) override;
    double cp_vT(double v, double T, const double* y) override;
    double cv_vT(double v, double T, const double* y) override;
    double lambda_vT(double v, double T, const double* y) override;
    double invM_vT(double v, double T, const double* y) override;
    double gamma_vT(double v, double T, const double* y) override;
    double mu_vT(double v, double T, const double* y) override;
    double a_vT(double v, double T, const double* y) override;
    double dlnvdlnT_vT(double v, double T, const double* y) override;
    double gamma_pT(double p, double T, const double* y) override;
    double prod_frac(double v, double T, const double* y) override;
    double fuel_frac(double v, double T, const double* y) override;
    double oxid_frac(double v, double T, const double* y) override;
    double product_y(double v, double T, const double* y, int k) override;
    int kin_chem_rhs(CellData* cell, double dt, double rho, double T, double* y) override;
};

// The ignition-delay model: burnt matter (progress c) in equilibrium at the
// mixture fraction f, unburnt matter as the two pure streams.
class Cheq_tbl_delay final : public Cheq_tbl_base {
public:
    using Cheq_tbl_base::Cheq_tbl_base;
    double u_vT(double v, double T, const double* y) override;
    double p_vT(double v, double T, const double* y) override;
    double dpdT_vT(double v, double T, const double* y) override;
    double dpdv_vT(double v, double T, const double* y) override;
    double cp_vT(double v, double T, const double* y) override;
    double cv_vT(double v, double T, const double* y) override;
    double lambda_vT(double v, double T, const double* y) override;
    double invM_vT(double v, double T, const double* y) override;
    double gamma_vT(double v, double T, const double* y) override;
    double mu_vT(double v, double T, const double* y) override;
    double a_vT(double v, double T, const double* y) override;
    double dlnvdlnT_vT(double v, double T, const double* y) override;
    double gamma_pT(double p, double T, const double* y) override;
    double prod_frac(double v, double T, const double* y) override;
    double fuel_frac(double v, double T, const double* y) override;
    double oxid_frac(double v, double T, const double* y) override;
    double product_y(double v, double T, const double* y, int k) override;
    int kin_chem_rhs(CellData* cell, double dt, double rho, double T, double* y) override;
};

// ------------------------------------------------ construction for the subdomain set-up

// A new table for combustion mode 1 (`Cheq_tbl`) or 2 (`Cheq_tbl_delay`),
// null for any other mode. The table has the set-up's axis flags (ln p,
// ln T and ln v all on) and the default ignition constants (700 K, 0.2 1/K,
// 1e5 1/s); its arrays are allocated when the grid sizes are valid (check
// tables_ready(); the build refuses a table without them).
std::unique_ptr<Cheq_tbl_base> CheqCreateTable(int combustionMode, IProjectData* host, CMediaPropAbstract* media,
                                               int nP, int nT, int nY);

// A table-file stem is used only when it names a plain file in the cache
// folder: not empty, not "." or "..", no '/', '\\' or control character.
bool IsPlainFileName(const std::string& name);

// Sets the cache file names folder + key + ".tbl" and folder + key +
// "_c.tbl". A key that is not a plain file name is refused: the names stay
// empty, so the table is built without a cache; false then.
bool CheqSetTableFiles(Cheq_tbl_base& table, const std::string& folder, const std::string& key);

// ------------------------------------------------ the reacting mixture's stream quantities

// Fractions of products, unburnt fuel and unburnt oxidizer of the complete
// reaction at mixture fraction f (clamped to [0, 1]).
struct CheqGroupFractions {
    double prod, fuel, oxid;
};
CheqGroupFractions CheqCompleteReaction(const Cheq_tbl_base& table, double f);
