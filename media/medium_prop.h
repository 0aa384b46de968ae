/*
 * Declares the adapter through which the host asks for material properties without knowing the
 * medium type. Each property method of CMediumProp has a slot of the same name and signature in
 * MediumBindings, and the slot decides which media function answers. The slots are filled in the
 * constructor and emptied by destroy. A new operation needs a slot, an override and a binding rule
 * in the source file, all with the same signature.
 */
#pragma once
// The per-subdomain medium adapter: binds the generic property calls of the
// host to the operations of the media object for the subdomain's medium
// type (1 to 8) and solid/porous kind (1 to 4).
#include "media/model_objects.h"
#include "media/substra.h"

// Operations of the media object by form.
using PropertyOpI = double (CMediaPropAbstract::*)(CellData*, double, double, double*, int);
using PropertyOp = double (CMediaPropAbstract::*)(CellData*, double, double, double*);
using EnergyOp = double (CMediaPropAbstract::*)(CellData*, double, double, double, double*, double, double, double,
                                                double, double, double*, double*);
using CellValueOp = double (CMediaPropAbstract::*)(CellData*, double*);
using ResistanceOp = int (CMediaPropAbstract::*)(CellData*, int, double*, double*);
using CellOp = double (CMediaPropAbstract::*)(CellData*);
using DirectionSetOp = int (CMediaPropAbstract::*)(CellData*, double*, int*, double*);
using CellIndexOp = int (CMediaPropAbstract::*)(CellData*, double*);
using CellTempOp = double (CMediaPropAbstract::*)(CellData*, double);
using ShearOp = double (CMediaPropAbstract::*)(CellData*, double, int, int);
using AuxOnesOp = double (CMediaPropAbstract::*)(CellData*, double, double, double*, double*, double*);
using AuxCoefOp = double (CMediaPropAbstract::*)(CellData*, double, double, int);

// One binding per adapter operation 3 to 30, in order; null when empty.
struct MediumBindings {
    // The numbers beside the slots are those that CMediumProp::unbound writes to the log, so they
    // must stay in step with the calls in the source file. The struct has no default initialisers;
    // it has to be created with empty braces, or the slots hold indeterminate values.
    PropertyOpI InvMolarMassAlt;      // 3
    PropertyOpI Gamma;                // 4
    PropertyOp TempFromEnergy;        // 5
    PropertyOp EnergyDensity;         // 6
    PropertyOp SoundSpeedFromEnergy;  // 7
    PropertyOp PressureFromEnergy;    // 8
    PropertyOpI Cp;                   // 9
    PropertyOp TempFromEnthalpy;      // 10
    PropertyOp Density;               // 11
    PropertyOpI Prandtl;              // 12
    PropertyOpI Enthalpy;             // 13
    // The only slot of this form, filled from a row of its own for each medium type.
    EnergyOp DensityTempFromEnergy;   // 14
    PropertyOp SoundSpeed;            // 15
    PropertyOpI InvMolarMass;         // 16
    PropertyOpI Viscosity;            // 17
    PropertyOp TBeta;                 // 18
    CellValueOp Porosity;             // 19
    ResistanceOp PorousResistance;    // 20
    CellOp PorousMatrixCoefficient;   // 21
    // Shares its signature with the next slot, so the compiler does not notice if the two are
    // exchanged. This one is filled for kinds 1 and 3, the next for kind 4.
    DirectionSetOp SolidConductivity;     // 22
    DirectionSetOp ElectricConductivity;  // 23
    CellIndexOp SolidDiffusivity;     // 24
    CellTempOp SolidHeatCapacity;     // 25
    // Filled for medium type 6 only.
    ShearOp ViscosityFromShearRate;   // 26
    PropertyOp PressureFromTempDensity;  // 27
    PropertyOp TempFromPressureDensity;  // 28
    // This slot and the next are filled for medium types 1 and 2.
    AuxOnesOp RealGasAuxOnes;         // 29
    AuxCoefOp RealGasAuxCoefficient;  // 30
};

// Being final, the class is deleted as its exact type by delete this in DeletingDestructor. An
// adapter that is ended through Release must therefore have been created with new, not placed on
// the stack or inside another object.
class CMediumProp final : public CMediumPropAbstract {
public:
    // Neither pointer is taken over; both objects must outlive their use by the adapter. Null
    // pointers and out-of-range numbers are accepted and leave slots empty.
    CMediumProp(IProjectData* projectData, CMediaPropAbstract* media, int mediumType, int kind);
    ~CMediumProp();
    // A copy would hold the same table and real gas model, and both destructors would delete them.
    CMediumProp(const CMediumProp&) = delete;
    CMediumProp& operator=(const CMediumProp&) = delete;

    int Operation0() override;
    // Deletes the adapter and returns 0; the pointer is invalid afterwards.
    int Release() override;
    int GetStatus() override;
    double InvMolarMassAlt(CellData* cell, double a, double b, double* y, int i0) override;
    double Gamma(CellData* cell, double a, double b, double* y, int i0) override;
    double TempFromEnergy(CellData* cell, double a, double b, double* y) override;
    double EnergyDensity(CellData* cell, double a, double b, double* y) override;
    double SoundSpeedFromEnergy(CellData* cell, double a, double b, double* y) override;
    double PressureFromEnergy(CellData* cell, double a, double b, double* y) override;
    double Cp(CellData* cell, double a, double b, double* y, int i0) override;
    double TempFromEnthalpy(CellData* cell, double a, double b, double* y) override;
    double Density(CellData* cell, double a, double b, double* y) override;
    double Prandtl(CellData* cell, double a, double b, double* y, int i0) override;
    double Enthalpy(CellData* cell, double a, double b, double* y, int i0) override;
    // Writes its results to rho and T, but only if the slot is filled.
    double DensityTempFromEnergy(CellData* cell, double E, double p, double unused, double* y, double K, double F,
                                 double G, double rho0, double T0, double* rho, double* T) override;
    double SoundSpeed(CellData* cell, double a, double b, double* y) override;
    double InvMolarMass(CellData* cell, double a, double b, double* y, int i0) override;
    double Viscosity(CellData* cell, double a, double b, double* y, int i0) override;
    double TBeta(CellData* cell, double a, double b, double* y) override;
    double Porosity(CellData* cell, double* porosity) override;
    int PorousResistance(CellData* cell, int flag, double* state, double* tensor) override;
    double PorousMatrixCoefficient(CellData* cell) override;
    int SolidConductivity(CellData* cell, double* values, int* count, double* axes) override;
    int ElectricConductivity(CellData* cell, double* values, int* count, double* axes) override;
    int SolidDiffusivity(CellData* cell, double* diffusivity) override;
    double SolidHeatCapacity(CellData* cell, double T) override;
    double ViscosityFromShearRate(CellData* cell, double shearRate, int unused1, int unused2) override;
    double PressureFromTempDensity(CellData* cell, double a, double b, double* y) override;
    double TempFromPressureDensity(CellData* cell, double a, double b, double* y) override;
    double RealGasAuxOnes(CellData* cell, double a, double b, double* y, double* result1, double* result2) override;
    double RealGasAuxCoefficient(CellData* cell, double a, double b, int flag) override;
    // Returns null if bit 0 of flags is set and the object was deleted, otherwise the emptied
    // object itself.
    CMediumPropAbstract* DeletingDestructor(unsigned flags) override;

    // Fields, in order.
    Cheq_tbl_base* pTable = nullptr;              // owned
    // The constructor leaves this and pTable null. Code that stores a model or table here hands it
    // over, since destroy frees both.
    RealGasSubdomain* pRealGasModel = nullptr;    // owned
    // Borrowed; stays null if the constructor received a null project or media pointer.
    CMediaPropAbstract* pMedia = nullptr;
    // The braces set each slot to null. The constructor relies on this, as it writes just the
    // slots that the type and kind call for.
    MediumBindings bindings{};
    // Starts at 0 and is reset to 0 by destroy; the methods of this class give it no other value.
    int32_t Status = 0;
    // 1 once the constructor has received both a project and a media object.
    int32_t Initialised = 0;
    // Borrowed and used as the target of log messages. It is stored before the constructor's null
    // check, so an adapter without a media object can still report calls.
    IProjectData* pProjectData = nullptr;

private:
    // Clears the bindings and references and deletes the owned models.
    void destroy();
    // Logs a call of an empty binding; returns 0.
    double unbound(int operation, const CellData* cell) const;
};
