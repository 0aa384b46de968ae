#pragma once
// Filling an equilibrium table: from equilibrium solutions on every grid
// point (in parallel, one mixture-fraction layer at a time), from its two
// cache files, or from the media object's ideal-gas operations.
#include "media/equilibrium_table.h"

// Build statuses beyond the parser's and the solver's own.
enum CheqBuildStatus : int {
    kBuildOk = 0,
    kBuildNoSpeciesData = 1,   // species files missing, unreadable, or no product folder
    kBuildNoArrays = 100,      // the table has no arrays (grid sizes below 2, or no memory)
};

// Fills the table for pressures [Pmin, Pmax] Pa and temperatures [Tmin,
// Tmax] K: restores it from its cache files when they match, else computes
// and saves it. 0 on success; else 1, 10 + e ... 60 + e (the end-point
// equilibria), e (a layer's mixture or a grid point) or 100.
int CheqBuildTable(Cheq_tbl_base& table, double Pmin, double Pmax, double Tmin, double Tmax);

// Fills the eleven arrays with ideal-gas values of the media object's gas
// operations for the cell's medium (composition (Y, 1 - Y)).
void CheqInitIdealGasTable(CellData* cell, double Pmin, double Pmax, double Tmin, double Tmax, Cheq_tbl_base& table);

// The cache files: 1 on success, 0 on failure. Each file is written whole
// to a temporary file beside it and renamed into place, so a failed or
// interrupted save never leaves a partial table under the cache's name.
int CheqSaveTable(Cheq_tbl_base& table);
// 1 when both files were read and match the table's streams, grid, flags
// and ranges; else 0, and the table's streams and volume bounds are as
// before the call.
int CheqRestoreTable(Cheq_tbl_base& table);
