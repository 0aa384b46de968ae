#pragma once
// A media object for the real-gas tests: its carrier-gas operations (cp,
// moles per kilogram, viscosity, Prandtl number and enthalpy summed over the
// components from a start index) describe ideal carrier gases with constant
// properties, so that mixture results have closed forms. Every other
// operation answers 0.
#include <vector>

#include "numbered_media.h"

class CarrierMediaBase : public NumberedMedia {
public:
    // Every operation the real-gas routines do not use answers 0.
    double hit(int) override { return 0.0; }
};

struct CarrierComponent {
    double M;   // kg/mol
    double cp;  // J/(kg K)
};

class CarrierMedia final : public CarrierMediaBase {
public:
    // Component 0 is the real-gas component (never read here).
    std::vector<CarrierComponent> components{{0.018, 0}, {0.029, 1000.0}};
    double mu = 1.8e-5;
    double prandtl = 0.7;

    double InvMolarMass(CellData*, double, double, double* y, int i0) override {
        double s = 0;
        for (int i = i0; i < n(); ++i) s += y[i] / components[i].M;
        return s;
    }
    double Cp(CellData*, double, double, double* y, int i0) override {
        double s = 0;
        for (int i = i0; i < n(); ++i) s += y[i] * components[i].cp;
        return s;
    }
    double Enthalpy(CellData*, double, double T, double* y, int i0) override { return Cp(nullptr, 0, T, y, i0) * T; }
    double Mu(CellData*, double, double, double*, int) override { return mu; }
    double Pr(CellData*, double, double, double*, int) override { return prandtl; }

private:
    int n() const { return static_cast<int>(components.size()); }
};
