/*
 * Gives test code nine fake library items, one for each item interface, which are read through
 * that interface. Every fake joins two bases: the interface fixes which getters exist and in which
 * slots, and PositionedValues supplies the helpers that make the answers. A getter hands its own
 * member pointer to slot_of, and the slot goes to the helper that suits the output: scalar,
 * integer, flag, text, vector, table or curves. GetName stands apart and copies the inherited
 * item_name. The fakes declare no data members, so they add no state of their own and ask for no
 * order among the getters.
 */
#pragma once
// Library items for the tests: every getter answers with values that depend
// on its position in the item's interface (found from the getter's own
// vtable slot), so a test can tell which getter filled which record field.
#include "tests/media/positioned_values.h"

// Slots follow the order of declaration in IGasItem, not the order below. Moving a method within
// this class therefore changes no answer, while inserting or moving a virtual in the interface
// shifts the answers of the getters after it. Because the methods are marked override, a signature
// that stops matching the interface breaks the build instead of quietly adding a new function.
class FakeGasItem final : public IGasItem, public PositionedValues {
public:
    // A virtual of the interface, so it takes up a slot just as a getter does. It has no output to
    // fill, hence the empty body.
    void Reserved0() override {}
    // No slot is involved. item_name is read at the moment of the call, so a later change to it
    // shows in the next GetName.
    void GetName(CKestraString& name) override { name = item_name; }
    // The member pointer must name the very getter being overridden. If this line passed
    // &IGasItem::GetMu, which has the same type, it would still compile, and GetLambda and GetMu
    // would then both answer from one slot and could not be told apart. The result is written
    // straight through the pointer, so the caller must pass a valid one.
    void GetLambda(double* value) override { *value = scalar(slot_of(&IGasItem::GetLambda)); }
    // One slot serves both columns, which table fills in a single call. T and v have the same
    // type, so exchanging them would compile and swap the columns. The slot differs from that of
    // GetLambda, so the table and the single number are produced independently and need not agree.
    void GetLambdaTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&IGasItem::GetLambdaTable), T, v); }
    void GetMu(double* value) override { *value = scalar(slot_of(&IGasItem::GetMu)); }
    void GetMuTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&IGasItem::GetMuTable), T, v); }
    void GetCp(double* value) override { *value = scalar(slot_of(&IGasItem::GetCp)); }
    void GetCpTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&IGasItem::GetCpTable), T, v); }
    // GetGamma and GetMolarMass have no table partner in this class, unlike the three quantities
    // above.
    void GetGamma(double* value) override { *value = scalar(slot_of(&IGasItem::GetGamma)); }
    void GetMolarMass(double* value) override { *value = scalar(slot_of(&IGasItem::GetMolarMass)); }
};

// Slots are counted within each interface, so a getter here and one in FakeGasItem may sit at the
// same position and then give the same value. The answers tell getters apart inside one fake; they
// do not tell one kind of item from another.
class FakeLiquidItem final : public ILiquidItem, public PositionedValues {
public:
    void Reserved0() override {}
    void GetName(CKestraString& name) override { name = item_name; }
    // The qualifier has to be ILiquidItem. FakeGasItem has a getter of the same name, but a slot
    // taken from IGasItem would be a position in the other interface, so change every qualifier
    // when copying lines between fakes.
    void GetLambda(double* value) override { *value = scalar(slot_of(&ILiquidItem::GetLambda)); }
    void GetLambdaTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ILiquidItem::GetLambdaTable), T, v); }
    void GetMu(double* value) override { *value = scalar(slot_of(&ILiquidItem::GetMu)); }
    void GetMuTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ILiquidItem::GetMuTable), T, v); }
    void GetCp(double* value) override { *value = scalar(slot_of(&ILiquidItem::GetCp)); }
    void GetCpTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ILiquidItem::GetCpTable), T, v); }
    void GetRho(double* value) override { *value = scalar(slot_of(&ILiquidItem::GetRho)); }
    void GetRhoTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ILiquidItem::GetRhoTable), T, v); }
    // The flag gates nothing in this class: the three vapour getters below answer from their own
    // slots whether it is true or false. Code that should ignore the vapour data when the flag is
    // false has to make that choice itself.
    void GetHasVapour(bool* value) override { *value = flag(slot_of(&ILiquidItem::GetHasVapour)); }
    void GetVapourMolarMass(double* value) override { *value = scalar(slot_of(&ILiquidItem::GetVapourMolarMass)); }
    void GetVapourTRef(double* value) override { *value = scalar(slot_of(&ILiquidItem::GetVapourTRef)); }
    void GetVapourPSatRef(double* value) override { *value = scalar(slot_of(&ILiquidItem::GetVapourPSatRef)); }
};

// Uses six of the seven helpers, all but text, and is the only fake that calls curves. Each answer
// depends on its own slot alone, so taken together they describe no particular fluid; they suit
// checks of where a value ends up, not checks of physics.
class FakeNonNewtonianItem final : public INonNewtonianItem, public PositionedValues {
public:
    void Reserved0() override {}
    void GetName(CKestraString& name) override { name = item_name; }
    void GetLambda(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetLambda)); }
    void GetLambdaTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&INonNewtonianItem::GetLambdaTable), T, v); }
    void GetCp(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCp)); }
    void GetCpTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&INonNewtonianItem::GetCpTable), T, v); }
    // Inside the class the plain name vector is looked up among the members first, so it means the
    // inherited helper and not the standard container. The list is filled separately from
    // GetCurves, so no line here ties its length to the counts reported there.
    void GetCurveTemperatures(DoubleVector& T) override { vector(slot_of(&INonNewtonianItem::GetCurveTemperatures), T); }
    // Six outputs share one slot and are filled by a single curves call, which is the one place
    // where the arrays and their counts can be made to fit each other. The argument order matters:
    // a, b and c have one type, and so do n1 and n2, so a swap within either group would compile
    // unnoticed.
    void GetCurves(DoubleVector& a, DoubleVector& b, DoubleVector& c, IntVector& counts, int* n1, int* n2) override { curves(slot_of(&INonNewtonianItem::GetCurves), a, b, c, counts, n1, n2); }
    // No kind is chosen here. The number follows from the position like that of any other integer
    // getter, so a reader that branches on it takes whichever branch that number leads to.
    void GetPolyKind(int* value) override { *value = integer(slot_of(&INonNewtonianItem::GetPolyKind)); }
    void GetValue3(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetValue3)); }
    void GetMinShearRate(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetMinShearRate)); }
    // GetCoef0 to GetCoef10 are eleven getters with eleven slots. The digit in the name is not the
    // slot; only the interface's order decides that. If a reader puts the answer of GetCoef3 where
    // that of GetCoef4 belongs, the field holds a value made from the wrong slot, which is how a
    // shift by one comes to light.
    void GetCoef0(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCoef0)); }
    void GetCoef1(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCoef1)); }
    void GetCoef2(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCoef2)); }
    void GetCoef3(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCoef3)); }
    void GetCoef4(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCoef4)); }
    void GetCoef5(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCoef5)); }
    void GetCoef6(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCoef6)); }
    void GetCoef7(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCoef7)); }
    void GetCoef8(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCoef8)); }
    void GetCoef9(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCoef9)); }
    void GetCoef10(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetCoef10)); }
    void GetValue1(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetValue1)); }
    // A bool has just two values, so of the four flags from here to GetFlag4 at least two give the
    // same answer in any one read. When two flags are equal, a match does not prove that each went
    // to its own field.
    void GetMu0On(bool* value) override { *value = flag(slot_of(&INonNewtonianItem::GetMu0On)); }
    void GetMuInfOn(bool* value) override { *value = flag(slot_of(&INonNewtonianItem::GetMuInfOn)); }
    void GetLogOn(bool* value) override { *value = flag(slot_of(&INonNewtonianItem::GetLogOn)); }
    void GetFlag4(bool* value) override { *value = flag(slot_of(&INonNewtonianItem::GetFlag4)); }
    // The parameter getters below do not look at this number. They all answer whatever model it
    // stands for, so every field can be read in one go.
    void GetViscosityModel(int* value) override { *value = integer(slot_of(&INonNewtonianItem::GetViscosityModel)); }
    void GetFlowIndex(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetFlowIndex)); }
    void GetTimeConst(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetTimeConst)); }
    void GetTimeConstTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&INonNewtonianItem::GetTimeConstTable), T, v); }
    void GetYieldStress(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetYieldStress)); }
    void GetYieldStressTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&INonNewtonianItem::GetYieldStressTable), T, v); }
    // GetMuInf, GetMu0 and their tables respond regardless of what GetMuInfOn and GetMu0On report,
    // so a switch and the data it goes with can be checked in the same read.
    void GetMuInf(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetMuInf)); }
    void GetMuInfTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&INonNewtonianItem::GetMuInfTable), T, v); }
    void GetMu0(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetMu0)); }
    void GetMu0Table(DoubleVector& T, DoubleVector& v) override { table(slot_of(&INonNewtonianItem::GetMu0Table), T, v); }
    void GetConsistency(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetConsistency)); }
    void GetConsistencyTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&INonNewtonianItem::GetConsistencyTable), T, v); }
    void GetRho(double* value) override { *value = scalar(slot_of(&INonNewtonianItem::GetRho)); }
    void GetRhoTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&INonNewtonianItem::GetRhoTable), T, v); }
};

// Seven quantities come both as a single number and as a table, and GetP0 comes only as a number.
// The seven pairs use 7 x 2 = 14 slots, so a reader that takes the single number where it wanted
// the table, or the reverse, gets data made from a different slot.
class FakeCompressibleLiquidItem final : public ICompressibleLiquidItem, public PositionedValues {
public:
    void Reserved0() override {}
    void GetName(CKestraString& name) override { name = item_name; }
    void GetLambda(double* value) override { *value = scalar(slot_of(&ICompressibleLiquidItem::GetLambda)); }
    void GetLambdaTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ICompressibleLiquidItem::GetLambdaTable), T, v); }
    void GetCp(double* value) override { *value = scalar(slot_of(&ICompressibleLiquidItem::GetCp)); }
    void GetCpTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ICompressibleLiquidItem::GetCpTable), T, v); }
    void GetRho(double* value) override { *value = scalar(slot_of(&ICompressibleLiquidItem::GetRho)); }
    void GetRhoTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ICompressibleLiquidItem::GetRhoTable), T, v); }
    void GetMu(double* value) override { *value = scalar(slot_of(&ICompressibleLiquidItem::GetMu)); }
    void GetMuTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ICompressibleLiquidItem::GetMuTable), T, v); }
    // The type does not select among the getters that follow: GetP0, GetB, GetC and GetN answer
    // for any number returned here, and the choice of which ones count is left to the reader.
    void GetStateEquationType(int* value) override { *value = integer(slot_of(&ICompressibleLiquidItem::GetStateEquationType)); }
    void GetP0(double* value) override { *value = scalar(slot_of(&ICompressibleLiquidItem::GetP0)); }
    void GetB(double* value) override { *value = scalar(slot_of(&ICompressibleLiquidItem::GetB)); }
    void GetBTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ICompressibleLiquidItem::GetBTable), T, v); }
    void GetC(double* value) override { *value = scalar(slot_of(&ICompressibleLiquidItem::GetC)); }
    void GetCTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ICompressibleLiquidItem::GetCTable), T, v); }
    void GetN(double* value) override { *value = scalar(slot_of(&ICompressibleLiquidItem::GetN)); }
    void GetNTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ICompressibleLiquidItem::GetNTable), T, v); }
};

// Has no table getters at all. Lists are handed out one at a time through vector, and the rest are
// single numbers or integers, so any pairing of lists is up to the code that reads them.
class FakeRealGasItem final : public IRealGasItem, public PositionedValues {
public:
    void Reserved0() override {}
    void GetName(CKestraString& name) override { name = item_name; }
    void GetMolarMass(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetMolarMass)); }
    void GetSupV(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetSupV)); }
    void GetViscLExp(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetViscLExp)); }
    void GetViscLCoef(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetViscLCoef)); }
    void GetViscLLaw(int* value) override { *value = integer(slot_of(&IRealGasItem::GetViscLLaw)); }
    // The interface passes this as an int, so integer fills it and not flag. Changing the
    // parameter to bool* would no longer match the virtual, and override would reject it. The
    // answer is not forced to 0 or 1 on this line.
    void GetSupOn(int* value) override { *value = integer(slot_of(&IRealGasItem::GetSupOn)); }
    void GetSmooth(int* value) override { *value = integer(slot_of(&IRealGasItem::GetSmooth)); }
    void GetType(int* value) override { *value = integer(slot_of(&IRealGasItem::GetType)); }
    void GetCondLExp(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetCondLExp)); }
    void GetCondLCoef(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetCondLCoef)); }
    void GetCondLLaw(int* value) override { *value = integer(slot_of(&IRealGasItem::GetCondLLaw)); }
    void GetCondGExp(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetCondGExp)); }
    void GetCondGCoef(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetCondGCoef)); }
    void GetCondGLaw(int* value) override { *value = integer(slot_of(&IRealGasItem::GetCondGLaw)); }
    void GetViscGExp(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetViscGExp)); }
    void GetViscGCoef(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetViscGCoef)); }
    void GetViscGKind(int* value) override { *value = integer(slot_of(&IRealGasItem::GetViscGKind)); }
    void GetViscGPolar(int* value) override { *value = integer(slot_of(&IRealGasItem::GetViscGPolar)); }
    void GetAux3(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetAux3)); }
    void GetAux2(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetAux2)); }
    void GetAux1(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetAux1)); }
    void GetSRef(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetSRef)); }
    void GetHRef(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetHRef)); }
    void GetTRef(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetTRef)); }
    // GetTMax and GetTMin take their numbers from separate slots, and neither looks at the other.
    // This class does not promise that the minimum lies below the maximum, so a reader that checks
    // the range must be ready for either order.
    void GetTMax(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetTMax)); }
    void GetTMin(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetTMin)); }
    void GetOmega(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetOmega)); }
    void GetZc(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetZc)); }
    void GetPc(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetPc)); }
    void GetTc(double* value) override { *value = scalar(slot_of(&IRealGasItem::GetTc)); }
    // How many entries the list gets is settled by the vector helper, not here, so expected
    // lengths in a test should come from PositionedValues as well.
    void GetCpCoefficients(DoubleVector& v) override { vector(slot_of(&IRealGasItem::GetCpCoefficients), v); }
    // Each of the saturation and supercritical lists is filled by its own call with its own slot.
    // Unlike a table getter, which fills two columns together, nothing in these methods makes
    // GetSatP and GetSatT, or GetSupP and GetSupT, equally long.
    void GetSatP(DoubleVector& v) override { vector(slot_of(&IRealGasItem::GetSatP), v); }
    void GetSatT(DoubleVector& v) override { vector(slot_of(&IRealGasItem::GetSatT), v); }
    void GetSupP(DoubleVector& v) override { vector(slot_of(&IRealGasItem::GetSupP), v); }
    void GetSupT(DoubleVector& v) override { vector(slot_of(&IRealGasItem::GetSupT), v); }
    // GetSatVV and GetSatVL differ by one letter and have the same type, so the compiler cannot
    // catch a mix-up in the code that calls them. Their separate slots are what lets a test notice
    // it.
    void GetSatVV(DoubleVector& v) override { vector(slot_of(&IRealGasItem::GetSatVV), v); }
    void GetSatVL(DoubleVector& v) override { vector(slot_of(&IRealGasItem::GetSatVL), v); }
};

// Three string getters here draw on their slots, while GetName still returns item_name. Setting
// item_name therefore has no bearing on how the lines below pick their slots.
class FakeMixtureItem final : public IMixtureItem, public PositionedValues {
public:
    void Reserved0() override {}
    void GetName(CKestraString& name) override { name = item_name; }
    // The qualified call is needed because the parameter is also called text and hides the
    // inherited helper. A plain text(...) would try to call the CKestraString object. Renaming the
    // parameter would make the prefix unnecessary.
    void GetFuelName(CKestraString& text) override { PositionedValues::text(slot_of(&IMixtureItem::GetFuelName), text); }
    void GetOxidizerName(CKestraString& text) override { PositionedValues::text(slot_of(&IMixtureItem::GetOxidizerName), text); }
    // The four limits are independent of each other, so neither PMin below PMax nor TMin below
    // TMax is assured by this class.
    void GetPMax(double* value) override { *value = scalar(slot_of(&IMixtureItem::GetPMax)); }
    void GetPMin(double* value) override { *value = scalar(slot_of(&IMixtureItem::GetPMin)); }
    void GetTMax(double* value) override { *value = scalar(slot_of(&IMixtureItem::GetTMax)); }
    void GetTMin(double* value) override { *value = scalar(slot_of(&IMixtureItem::GetTMin)); }
    // GetNP, GetNT and GetNY report numbers made from their positions; they count nothing held by
    // this object. Code that sizes buffers from them must accept whatever integer yields for those
    // three slots.
    void GetNP(int* value) override { *value = integer(slot_of(&IMixtureItem::GetNP)); }
    void GetNT(int* value) override { *value = integer(slot_of(&IMixtureItem::GetNT)); }
    void GetNY(int* value) override { *value = integer(slot_of(&IMixtureItem::GetNY)); }
    void GetPrintIgnition(bool* value) override { *value = flag(slot_of(&IMixtureItem::GetPrintIgnition)); }
    void GetTign(double* value) override { *value = scalar(slot_of(&IMixtureItem::GetTign)); }
    void GetRate(double* value) override { *value = scalar(slot_of(&IMixtureItem::GetRate)); }
    void GetSlope(double* value) override { *value = scalar(slot_of(&IMixtureItem::GetSlope)); }
    void GetText(CKestraString& text) override { PositionedValues::text(slot_of(&IMixtureItem::GetText), text); }
};

// Getters that end in 1, 2 or 3 form parallel sets with identical signatures, yet each has its own
// slot. A reader that fetches the first one three times would end up with three equal numbers from
// one slot.
class FakeSolidItem final : public ISolidItem, public PositionedValues {
public:
    void Reserved0() override {}
    void GetName(CKestraString& name) override { name = item_name; }
    void GetValue0(double* value) override { *value = scalar(slot_of(&ISolidItem::GetValue0)); }
    void GetRho(double* value) override { *value = scalar(slot_of(&ISolidItem::GetRho)); }
    void GetLambda1(double* value) override { *value = scalar(slot_of(&ISolidItem::GetLambda1)); }
    void GetLambda1Table(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ISolidItem::GetLambda1Table), T, v); }
    void GetLambda2(double* value) override { *value = scalar(slot_of(&ISolidItem::GetLambda2)); }
    void GetLambda2Table(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ISolidItem::GetLambda2Table), T, v); }
    void GetLambda3(double* value) override { *value = scalar(slot_of(&ISolidItem::GetLambda3)); }
    void GetLambda3Table(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ISolidItem::GetLambda3Table), T, v); }
    // The count is not derived from the three Lambda getters above and does not limit them.
    // GetLambda3 answers even if the number here is below 3.
    void GetLambdaCount(int* value) override { *value = integer(slot_of(&ISolidItem::GetLambdaCount)); }
    void GetCp(double* value) override { *value = scalar(slot_of(&ISolidItem::GetCp)); }
    void GetCpTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ISolidItem::GetCpTable), T, v); }
    // The three insulator getters write an int, not a bool, and so go through integer. They do not
    // hold back the resistivity getters below, which answer in every case.
    void GetInsulator1(int* value) override { *value = integer(slot_of(&ISolidItem::GetInsulator1)); }
    void GetInsulator2(int* value) override { *value = integer(slot_of(&ISolidItem::GetInsulator2)); }
    void GetInsulator3(int* value) override { *value = integer(slot_of(&ISolidItem::GetInsulator3)); }
    void GetResistivity1(double* value) override { *value = scalar(slot_of(&ISolidItem::GetResistivity1)); }
    void GetResistivity1Table(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ISolidItem::GetResistivity1Table), T, v); }
    void GetResistivity2(double* value) override { *value = scalar(slot_of(&ISolidItem::GetResistivity2)); }
    void GetResistivity2Table(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ISolidItem::GetResistivity2Table), T, v); }
    void GetResistivity3(double* value) override { *value = scalar(slot_of(&ISolidItem::GetResistivity3)); }
    void GetResistivity3Table(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ISolidItem::GetResistivity3Table), T, v); }
    // GetExtraValue, GetExtraTable and GetExtraFactor do not consult this flag. A false answer
    // still leaves them readable, so a test can see whether the reader itself skips them.
    void GetHasExtra(bool* value) override { *value = flag(slot_of(&ISolidItem::GetHasExtra)); }
    void GetExtraValue(double* value) override { *value = scalar(slot_of(&ISolidItem::GetExtraValue)); }
    void GetExtraTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&ISolidItem::GetExtraTable), T, v); }
    void GetExtraFactor(double* value) override { *value = scalar(slot_of(&ISolidItem::GetExtraFactor)); }
};

// Four single numbers and a name, with no table to choose instead. The getter names also occur in
// FakeSolidItem, but the slots are those of ISimpleSolidItem, so expected values must be worked
// out from this interface.
class FakeSimpleSolidItem final : public ISimpleSolidItem, public PositionedValues {
public:
    void Reserved0() override {}
    void GetName(CKestraString& name) override { name = item_name; }
    void GetRho(double* value) override { *value = scalar(slot_of(&ISimpleSolidItem::GetRho)); }
    void GetLambda1(double* value) override { *value = scalar(slot_of(&ISimpleSolidItem::GetLambda1)); }
    void GetLambda2(double* value) override { *value = scalar(slot_of(&ISimpleSolidItem::GetLambda2)); }
    void GetCp(double* value) override { *value = scalar(slot_of(&ISimpleSolidItem::GetCp)); }
};

// The longest of the fakes, and one where neighbouring getters often differ by a digit alone. When
// adding one, check that the digit in the method name and the digit inside slot_of match, since a
// mismatch within a set compiles.
class FakePorousItem final : public IPorousItem, public PositionedValues {
public:
    void Reserved0() override {}
    void GetName(CKestraString& name) override { name = item_name; }
    void GetCapacity(double* value) override { *value = scalar(slot_of(&IPorousItem::GetCapacity)); }
    void GetCapacityTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&IPorousItem::GetCapacityTable), T, v); }
    // Factors are handed out as they are. GetCoef and GetCoefTable are not multiplied by this
    // number, nor GetCapacity by GetCapacityFactor, so any scaling seen in a record was done by
    // the code that read the item.
    void GetCoefFactor(double* value) override { *value = scalar(slot_of(&IPorousItem::GetCoefFactor)); }
    void GetCoef(double* value) override { *value = scalar(slot_of(&IPorousItem::GetCoef)); }
    void GetCoefTable(DoubleVector& T, DoubleVector& v) override { table(slot_of(&IPorousItem::GetCoefTable), T, v); }
    // The matrix getters answer whatever GetHasMatrix and GetMatrixLambdaCount return. Deciding
    // how many of the three to use is the reader's task.
    void GetMatrixLambda1(double* value) override { *value = scalar(slot_of(&IPorousItem::GetMatrixLambda1)); }
    void GetMatrixLambda1Table(DoubleVector& T, DoubleVector& v) override { table(slot_of(&IPorousItem::GetMatrixLambda1Table), T, v); }
    void GetMatrixLambda2(double* value) override { *value = scalar(slot_of(&IPorousItem::GetMatrixLambda2)); }
    void GetMatrixLambda2Table(DoubleVector& T, DoubleVector& v) override { table(slot_of(&IPorousItem::GetMatrixLambda2Table), T, v); }
    void GetMatrixLambda3(double* value) override { *value = scalar(slot_of(&IPorousItem::GetMatrixLambda3)); }
    void GetMatrixLambda3Table(DoubleVector& T, DoubleVector& v) override { table(slot_of(&IPorousItem::GetMatrixLambda3Table), T, v); }
    void GetPorosity(double* value) override { *value = scalar(slot_of(&IPorousItem::GetPorosity)); }
    void GetValue20(double* value) override { *value = scalar(slot_of(&IPorousItem::GetValue20)); }
    void GetCapacityFactor(double* value) override { *value = scalar(slot_of(&IPorousItem::GetCapacityFactor)); }
    void GetRefViscosity(double* value) override { *value = scalar(slot_of(&IPorousItem::GetRefViscosity)); }
    void GetResistanceDiv(double* value) override { *value = scalar(slot_of(&IPorousItem::GetResistanceDiv)); }
    void GetAnisotropy(int* value) override { *value = integer(slot_of(&IPorousItem::GetAnisotropy)); }
    void GetResistanceLaw(int* value) override { *value = integer(slot_of(&IPorousItem::GetResistanceLaw)); }
    void GetDirTableValue1(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirTableValue1)); }
    // The first column is called arguments here where the other tables say T, but it takes the
    // same place in the call, and table fills it in the same way.
    void GetDirTable1(DoubleVector& arguments, DoubleVector& v) override { table(slot_of(&IPorousItem::GetDirTable1), arguments, v); }
    void GetDirTableValue2(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirTableValue2)); }
    void GetDirTable2(DoubleVector& arguments, DoubleVector& v) override { table(slot_of(&IPorousItem::GetDirTable2), arguments, v); }
    void GetDirTableValue3(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirTableValue3)); }
    void GetDirTable3(DoubleVector& arguments, DoubleVector& v) override { table(slot_of(&IPorousItem::GetDirTable3), arguments, v); }
    void GetDirLinA1(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirLinA1)); }
    void GetDirLinA2(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirLinA2)); }
    void GetDirLinA3(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirLinA3)); }
    void GetDirLinB1(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirLinB1)); }
    void GetDirLinB2(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirLinB2)); }
    void GetDirLinB3(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirLinB3)); }
    void GetDirDiameter1(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirDiameter1)); }
    void GetDirDiameter2(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirDiameter2)); }
    void GetDirDiameter3(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirDiameter3)); }
    // The prefix on text serves the same purpose as in FakeMixtureItem. Three slots stand behind
    // the three strings, so none of them depends on item_name.
    void GetDirLawObject1(CKestraString& text) override { PositionedValues::text(slot_of(&IPorousItem::GetDirLawObject1), text); }
    void GetDirLawObject2(CKestraString& text) override { PositionedValues::text(slot_of(&IPorousItem::GetDirLawObject2), text); }
    void GetDirLawObject3(CKestraString& text) override { PositionedValues::text(slot_of(&IPorousItem::GetDirLawObject3), text); }
    void GetDirScale1(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirScale1)); }
    void GetDirScale2(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirScale2)); }
    void GetDirScale3(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirScale3)); }
    // These three numbers are not applied to what GetDirTable1 to GetDirTable3 fill in. Both reach
    // the reader raw, and a test that expects a scaled table has to do the same arithmetic itself.
    void GetDirTableDiv1(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirTableDiv1)); }
    void GetDirTableDiv2(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirTableDiv2)); }
    void GetDirTableDiv3(double* value) override { *value = scalar(slot_of(&IPorousItem::GetDirTableDiv3)); }
    // Five flags run from here to GetCapacityIsBulk. With two possible values, at least three of
    // them must agree in any one read, so equal results say little about which flag went to which
    // field.
    void GetDirMassFlux1(bool* value) override { *value = flag(slot_of(&IPorousItem::GetDirMassFlux1)); }
    void GetDirMassFlux2(bool* value) override { *value = flag(slot_of(&IPorousItem::GetDirMassFlux2)); }
    void GetDirMassFlux3(bool* value) override { *value = flag(slot_of(&IPorousItem::GetDirMassFlux3)); }
    void GetHasMatrix(bool* value) override { *value = flag(slot_of(&IPorousItem::GetHasMatrix)); }
    void GetCapacityIsBulk(bool* value) override { *value = flag(slot_of(&IPorousItem::GetCapacityIsBulk)); }
    void GetMatrixLambdaCount(int* value) override { *value = integer(slot_of(&IPorousItem::GetMatrixLambdaCount)); }
    // An int output despite the yes-or-no sound of the name, so it is filled by integer. It has no
    // effect on GetCoef or GetCoefFactor.
    void GetCoefScaled(int* value) override { *value = integer(slot_of(&IPorousItem::GetCoefScaled)); }
};
