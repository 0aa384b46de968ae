#pragma once
// Equilibrium tables filled by hand for the lookup and medium tests: an
// ideal gas whose every property the lookups reproduce exactly (ln p is
// linear in ln v and ln T, u linear in T), so closed forms are the oracle.
#include <cmath>
#include <memory>

#include "media/equilibrium_table.h"

namespace fixtures {

struct IdealGasGrid {
    int nP = 5, nT = 6, nY = 3;
    double vLow = 0.05, vHigh = 5.0;    // m3/kg
    double TLow = 300.0, THigh = 3000.0;
    double M0 = 0.029, M1 = 0.029;      // molar mass at Y = 0 and Y = 1 [kg/mol]
    double cv = 750.0;                  // J/(kg K)
};

inline double molar_mass_at(const IdealGasGrid& g, double Y) { return g.M0 + (g.M1 - g.M0) * Y; }

// Fills every array (and the present products' rows with Y) on the grid.
inline void fill_ideal_gas(Cheq_tbl_base& t, const IdealGasGrid& g) {
    t.Vmin = std::log(g.vLow);
    t.Vmax = std::log(g.vHigh);
    t.Tmin = std::log(g.TLow);
    t.Tmax = std::log(g.THigh);
    t.Pmin = 1e5;
    t.Pmax = 1e6;
    t.Ymin = 0.0;
    t.Ymax = 1.0;
    t.set_steps_and_means();
    for (int i = 0; i < t.N_Y; ++i)
        for (int j = 0; j < t.N_P; ++j)
            for (int k = 0; k < t.N_T; ++k) {
                const double Y = i * t.dY, v = std::exp(t.Vmin + j * t.dV), T = std::exp(t.Tmin + k * t.dT);
                const double M = molar_mass_at(g, Y);
                const double R = kCheqRu / M;
                const double gamma = (g.cv + R) / g.cv;
                t.TblP[i][j][k] = t.LogP ? std::log(R * T / v) : R * T / v;
                t.TblDpDT[i][j][k] = R / v;
                t.TblDpDv[i][j][k] = -R * T / (v * v);
                t.TblU[i][j][k] = g.cv * T;
                t.TblCv[i][j][k] = g.cv;
                t.TblA[i][j][k] = t.LogP ? std::log(std::sqrt(gamma * R * T)) : std::sqrt(gamma * R * T);
                t.TblDlnvDlnT[i][j][k] = 1.0;
                t.TblMu[i][j][k] = 2e-5 * (1.0 + Y);
                t.TblLambda[i][j][k] = 0.03 * (1.0 + 2.0 * Y);
                t.TblM[i][j][k] = M;
                t.TblGamma[i][j][k] = gamma;
                if (t.ProductY)
                    for (int n = 0; n < t.NProducts; ++n)
                        if (t.ProductY[n]) t.ProductY[n][i][j][k] = 0.1 * (n + 1) * Y;
            }
}

inline std::unique_ptr<Cheq_tbl_base> ideal_gas_table(IProjectData* host, int mode, const IdealGasGrid& g,
                                                      CMediaPropAbstract* media = nullptr) {
    auto t = CheqCreateTable(mode, host, media, g.nP, g.nT, g.nY);
    fill_ideal_gas(*t, g);
    return t;
}

} // namespace fixtures
