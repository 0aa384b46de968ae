#pragma once
// Table interpolation and the mixture rules that turn per-component data of
// the substance records into mixture values, plus the small 3 x 3 numerics
// of the record preparation.
//
// Component i of a cell is the i-th record of its subdomain's row, for i
// below the subdomain's nComponents (limited to the row's length). The gas
// model codes are 0, 500 and 700; every other code is a liquid.
#include "media/substra.h"

class CMediaProp;

// Reference pressure of the liquid corrections [Pa].
inline constexpr double kReferencePressure = 101325.0;

// Largest i with xs[i] <= x, by halving between 0 and n.
int BinarySearchSorted(double x, int n, const double* xs);
// Clamped piecewise-linear interpolation (end values outside the table).
double InterpolateTable(double x, const double* xs, int n, const double* ys);
// The same with the slope of the interval: 0 strictly outside, the end
// interval's slope exactly at an end point.
double InterpolateTableWithSlope(double x, const double* xs, int n, double* slope, const double* ys);
// First a >= start with x < xs[a]: lower xs[a-1], upper xs[a], index a.
void BracketSearch(double x, int n, double* lower, const double* xs, int start, double* upper, int* index);

namespace substra {
// A property group at T: its table when it has one, else its constant; the
// slope is the table interval's (0 for a constant).
double GroupAt(double T, const CountTable& group, double* slope = nullptr);
} // namespace substra

// Copy of the cell's fractions with negatives set to 0, divided by their sum,
// the last one replaced by 1 - the sum of the others. `dest` holds at least
// ComponentCount(media, cell) values.
void NormalizeFractions(const CMediaProp& media, const double* y, double* dest, const CellData* cell);
// Number of components of the cell's medium that the media object can serve.
int ComponentCount(const CMediaProp& media, const CellData* cell);
// Component i of the cell's medium, or null (also for an entry the host has
// not set, or one emptied by a new load of the substances).
const SubstanceRecord* Component(const CMediaProp& media, const CellData* cell, int i);

double MixCp(const CMediaProp& media, const double* y, double T, const CellData* cell, int i0);
double MixMu(const CMediaProp& media, double* y, double p, double T, int i0, CellData* cell);
double MixMuNorm(const CMediaProp& media, const double* y, double p, double T, CellData* cell);
double MixLambda(const CMediaProp& media, const double* y, double T, const CellData* cell, int i0);
double MixLambdaNorm(const CMediaProp& media, const double* y, double T, const CellData* cell);
double ComponentEnthalpy(double T, const SubstanceRecord& rec);
double CompressibleLiquidEnthalpy(double p, double T, const SubstanceRecord& rec);
double MixEnthalpy(const CMediaProp& media, CellData* cell, int i0, double* y, double p, double T);
double MixTBeta(const CMediaProp& media, double* y, double p, double T, CellData* cell);

// Density of one compressible-liquid component at (p, T) from its state
// equation (0 logarithmic, 1 power law; any other type gives 0).
double CompressibleLiquidDensity(double p, double T, const SubstanceRecord& rec);

// 3 x 3 numerics, matrices row-major.
void MatVec3(const double* m, const double* v, double* out);
double Cofactor3x3(int i, const double* m, int j);
int Invert3x3(const double* m, double* inverse);  // 1 when singular, else 0
// Least-squares quadratic y ~ a x^2 + b x + c; 1 when the normal equations are singular.
int PolyFitLeastSquares(const double* x, int n, const double* y, double* abc);
