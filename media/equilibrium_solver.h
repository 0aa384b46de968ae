#pragma once
// Chemical equilibrium of an ideal-gas mixture of the species in the
// species data files that hold only the mixture's elements, at a given
// pressure and temperature (mode 1) or specific volume and temperature
// (mode 3), with its thermodynamic and transport properties.
//
// Reentrant: every call keeps its working data on its own stack and only
// reads the species data, so the table build runs it on many threads.
#include <string>
#include <utility>
#include <vector>

#include "media/equilibrium_species.h"

// Solver statuses.
enum CheqSolverStatus : int {
    kSolveOk = 0,
    kSolveTooManySpecies = 2,     // more than 250 species qualify
    kSolveElementWithoutSpecies = 3,
    kSolveTooManyElements = 4,    // more than 10 elements (the species rows hold 10)
    kSolveMissingData = 5,        // a species' interval data cannot be found
    kSolveSingular = 6,
    kSolveNotConverged = 7,       // iteration limit; the state is that of the last iterate
    kSolveSingularDerivatives = 8,
    kSolveSingularDiffusion = 9,
};

inline constexpr int kCheqMaxSpecies = 250;
inline constexpr int kCheqMaxSolverElements = 10;
inline constexpr int kCheqModePT = 1;
inline constexpr int kCheqModeVT = 3;

// The result of one equilibrium ("gas": species of kind 2 to 4; t the mass
// of gas per kilogram of mixture).
struct CheqState {
    double p;        // pressure [MPa]
    double T;        // [K]
    double v;        // specific volume [m3/kg] (0 without gas)
    double s;        // [kJ/(kg K)]
    double h;        // [kJ/kg]
    double u;        // [kJ/kg]
    double n_total;  // [mol/kg]
    double cp_f, gamma_f;  // frozen heat capacity [kJ/(kg K)] and ratio
    double cp, gamma;      // equilibrium heat capacity and ratio
    double dlnv_dT;  // at constant p [1/K]
    double dlnp_dT;  // at constant v [1/K]
    double kappa_T;  // isothermal compressibility [1/kPa]
    double M_gas;    // [g/mol]
    double R_gas;    // [J/(kg K)]
    double cp_gas_f, gamma_gas_f;
    double cp_gas, gamma_gas;
    double mu;       // [Pa s]
    double lambda_f; // frozen conductivity [W/(m K)]
    double lambda;   // frozen plus reaction conductivity
    double Pr_f, Pr;
    double a;        // equilibrium speed of sound [m/s]
    double x_cond;   // mass fraction of non-gaseous species
};

// The selected species of one call and their amounts [mol/kg].
struct CheqSolution {
    int count = 0;
    int record[kCheqMaxSpecies];  // index into the species list
    double n[kCheqMaxSpecies];
};

// Equilibrium of `L` elements (numbers 1..100) with amounts b [mol/kg].
// Mode 1: `first` is the pressure [MPa]; mode 3: the specific volume
// [m3/kg]. Returns the status; the state (and the solution, when given)
// are filled for 0 and 7 only.
int CheqEquilibriumPoint(int L, const int* elements, const double* b, const CheqSpeciesData& data, int mode,
                         double first, double T, CheqState& state, CheqSolution* solution = nullptr);

// Reactants given as moles of named species of the data: their element
// amounts [mol/kg] and their enthalpy [kJ/kg] at T, as the solver takes
// them. False, with `missing` naming the species, when one is not in the
// data or its interval data cannot be found (named so), or the reactants
// hold no mass or more than 10 elements.
struct CheqReactants {
    int L = 0;
    int elements[kCheqMaxSolverElements] = {};
    double b[kCheqMaxSolverElements] = {};
    double h = 0;
};
bool CheqReactantsOf(const CheqSpeciesData& data, const std::vector<std::pair<std::string, double>>& moles, double T,
                     CheqReactants& out, std::string& missing);

// The equilibrium at pressure p [MPa] whose enthalpy is h [kJ/kg] (burnt
// reactants of that enthalpy: the adiabatic flame), searched between T_low
// and T_high [K]. Returns the point solver's status, or kSolveNotConverged
// when no temperature of the range balances h to 1e-6 kJ/kg (the state is
// then that of the last temperature tried).
int CheqEquilibriumHP(int L, const int* elements, const double* b, const CheqSpeciesData& data, double p, double h,
                      double T_low, double T_high, CheqState& state, CheqSolution* solution = nullptr);

// Gauss-Jordan elimination with full pivoting of the n x n matrix `a`
// (row-major, n at most 50) with right-hand side rhs; the solution goes to
// x. 0, or 1 + the step whose pivot is below 1e-38 in magnitude.
int CheqGaussJordan(double* a, int n, double* rhs, double* x);
