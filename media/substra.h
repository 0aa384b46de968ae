/*
 * Fixes the binary contract by which a host obtains fluid, solid and porous properties from a
 * loadable library. The host creates a media object around its IProjectData, passes library
 * pointers and key lists to the Load operations, and gives its subdomains rows of the loaded
 * substances. At run time a cell leads to its subdomain and from there to the medium adapter,
 * whose generic calls stand for the media object's formulas for that medium. Calls also run back,
 * since the media object logs, allocates and asks about cells through the host. Both sides share
 * records by address, so field order and padding matter as much as operation order.
 */
#pragma once
// Public face of libSubstra.so, the media property library: the three
// exported factories, the interfaces they return, the records the host
// obtains from the media object, the host records every property operation
// reads, and the host services and libraries the media object calls.
//
// Interfaces are classes of virtual operations only. Their operations keep a
// fixed order (a host reaches them by position), and none has a virtual
// destructor: objects are released through `Release` (operation 1).
// Records keep their field order and meaning with native 64-bit pointers.
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "suite/kestra_utils/guid_utils.h"
#include "suite/kestra_utils/kestra_string.h"

// The types refer to one another in a circle: a cell points to its subdomain, the subdomain to its
// adapter, and the adapter's operations take cells. Declaring the names first breaks the circle,
// because pointers and references need no complete type.
struct CellData;
struct SubdomainData;
struct SubstanceRecord;
struct SolidRecord;
struct PorousRecord;
class IProjectData;
class IProjectLibrary;
class ISolidLibrary;
class ISimpleSolidLibrary;
class IPorousLibrary;
class CMediumPropAbstract;

// ---------------------------------------------------------------- host records

// One control volume of the host's model.
struct CellData {
    // Test bit 0 of CellFlags before using this number. With the bit set, a value of 3 means that
    // CellParts holds three entries; with the bit clear, the same 3 is an id to pass to
    // GetPorousMedia.
    int32_t CellId;             // porous look-up id, or the part count of a composite cell
    int32_t nCV;                // number of the control volume (messages "nCV=%d")
    // Read the bit with a mask (CellFlags & 1) and not by comparing the whole byte, since the
    // other seven bits have no stated meaning here. On a 64-bit target seven bytes of padding
    // follow, which puts pSubdomain at byte 16.
    uint8_t CellFlags;          // bit 0: composite cell
    SubdomainData* pSubdomain;  // the medium of the cell
    // The parts are full CellData records laid end to end, 40 bytes apart on a 64-bit target, so a
    // part has its own pSubdomain and pState. A field added to this record changes that step, and
    // a host built with the old layout would misread the second part and those after it.
    CellData* CellParts;        // parts of a composite cell
    // Absolute pressure is entry 0 plus PRef of the subdomain: 200000 Pa gauge with a PRef of
    // 101325 Pa gives 301325 Pa. Entry 0 alone can be zero or negative and must not go into a gas
    // law.
    double* pState;             // state values: [0] gauge pressure, [4] density, ...
};

// The medium of one subdomain of the host's model.
struct SubdomainData {
    // The component operations of the media object take this number as their row argument, with
    // columns 0 to nComponents - 1. Two subdomains with the same number would therefore share one
    // list of substances.
    int32_t iSubdomain;       // row of the media object's component rows ("nsd")
    // The codes resemble SubstModel of SubstanceRecord but are stored as a double, and the sets
    // differ: 500 is listed here alone and 800 in the record alone. Whole numbers of this size are
    // exact in a double, so == works for a value that was assigned and not computed.
    double ModelCode;         // 0, 100, 400, 500, 600, 700
    double GasFraction;
    double PRef;              // reference pressure added to the gauge pressure [Pa]
    double FilterPair1[2];
    double FilterPair2[2];
    double VapourFracLimit;
    double LiquidFracLimit;
    // Zero or a negative value leaves the substance's own figure in force: with Slope 5 in the
    // record, IgnSlope 0 gives 5 and IgnSlope 2 gives 2. IgnRate acts on Rate in the same way. A
    // substance record can serve several subdomains, so a change made there would reach the others
    // too.
    double IgnSlope;          // overrides the substance's ignition slope when > 0
    double IgnRate;           // overrides the substance's ignition rate when > 0
    double SpeedFloor;
    // A floating-point number used as a switch. The test is for non-zero, so a negative value also
    // turns the corrections on.
    double CpPressureCorr;    // non-zero: liquid pressure corrections
    int32_t CombustionMode;   // 0 none, 1 equilibrium table, 2 ignition-delay table
    int32_t RealGasOn;
    int32_t LimitVapourOn;
    int32_t RealGasVariant;
    int32_t LimitLiquidOn;
    // The link from data to operations: code that holds a cell can call
    // cell->pSubdomain->pMediumProp->Density(...) without a switch on the medium type. This record
    // has no destructor, so the adapter has to be ended separately through its Release.
    CMediumPropAbstract* pMediumProp;  // the subdomain's medium adapter
    int32_t HumidityOn;
    // This index counts in pState and not in the component row. With iSpecies 6 the first partial
    // density is pState[6], while the first component stands in column 0 of the row, so a loop
    // over components needs both starting points.
    int32_t iSpecies;         // index of the first partial density in pState
    int32_t nComponents;      // components of the medium (columns of its row)
    int32_t iPorousT;
    int32_t iNNViscosity;
    int32_t iTemperature;
    int32_t iCp;
};

// One block of the host's cells: host operation 11 hands them out in turn
// (null starts, null ends) as a pointer to this record.
struct CellBlock {
    // Start with NextCellBlock(nullptr), visit cells[0] to cells[count - 1], then pass the block
    // just handled back to NextCellBlock until it returns null. What goes back is the address of
    // this record, not the cells pointer inside it.
    int32_t count;
    CellData* cells;
};

// The host's settings record (host operation 10); the library reads one word.
struct HostSettings {
    // The 88 words of 4 bytes put NoSubdomainScale at byte 352. The length must stay as it is, or
    // the flag would be read from a neighbouring setting.
    int32_t Reserved[88];
    int32_t NoSubdomainScale;  // non-zero: the per-subdomain scale is not built
};

// ---------------------------------------------------------------- library records

// A property given as a constant or, when `count` is non-zero, as a table of
// `count` values over temperature.
struct ValueTable {
    // With count 0 the constant holds whatever the temperature, and StoreItemTable leaves both
    // arrays null. With count 3, T[0] to T[2] pair with values[0] to values[2] by index, and
    // PropertyAt uses the table in place of the constant.
    double value;
    int32_t count;
    double* T;
    double* values;
};

// The same with the count first.
struct CountTable {
    // Both table types take 32 bytes on a 64-bit target, but here the count is at byte 0 and the
    // value at byte 8, the reverse of ValueTable. A cast between them compiles and reads part of a
    // double as a count. The templates that read and free tables use member names, so they accept
    // either type.
    int32_t count;
    double value;
    double* T;
    double* values;
};

// One fluid substance of the project (all substance models share the record;
// fields a model does not use stay as the reset left them).
struct SubstanceRecord {
    // Name, Key, FuelName, OxidizerName and MixtureText are strings the record owns, made by
    // new_string and ended by delete_string; the numeric table arrays are host blocks and go back
    // through the host. The two ways must not be mixed. A plain copy of the record shares both
    // kinds of pointer, so releasing the original and the copy would free them twice.
    CKestraString* Name;
    // Look here before reading a group of fields that belongs to one model. The record has room
    // for the fields of all models, and those of the others keep their reset value, so a CompLiqP0
    // of 0 in a gas is an empty place and not a pressure.
    int32_t SubstModel;  // 0 gas, 100 liquid, 400 non-Newtonian, 600 compressible liquid, 700 real gas, 800 combustion mixture
    uint8_t Selected;
    // A search by GUID has to pass over records of model 800, because their Key holds a file stem
    // that no library key is meant to match.
    CKestraString* Key;  // look-up GUID text; the table-file stem of a combustion mixture
    double Lambda;
    // Conductivity, viscosity, cp and density spell out the ValueTable layout as separate fields:
    // constant, count, temperatures, values. They cannot be passed as one table object, so the
    // ReadItemTable form that takes a count and two arrays is the one that fits them.
    int32_t LambdaArray_count;
    double* LambdaArrayT;
    double* LambdaArray;
    double Mu;
    int32_t MuArray_count;
    double* MuArrayT;
    double* MuArray;
    double Cp;
    int32_t CpArray_count;
    double* CpArrayT;
    double* CpArray;
    // Runs parallel to CpArrayT with one entry per point, so it is valid just for the cp table it
    // was derived from. PrepareSubstance makes it after a reader has stored that table. If the cp
    // table is replaced, the record must be prepared again, or enthalpy and cp would disagree.
    double* EnthalpyArray;  // h at the CpArrayT points
    // With s as the entry of the interval that starts at Ti, cp = cp_i + 2 s (T - Ti), and its
    // integral from Ti is (T - Ti) (cp_i + s (T - Ti)). For cp 1000 at 300 K and 1100 at 400 K, s
    // is 0.5 and the whole interval adds 100 * (1000 + 50) = 105000, the mean cp times 100 K.
    // Reading s as the full slope would halve the variation of cp.
    double* CpArraySlope;   // half the slope of cp in each interval
    double Gamma;
    // The specific gas constant is 8.314 / MolarMass, for nitrogen 8.314 / 0.028 = 297 J/(kg K). A
    // figure entered in g/mol would make an ideal gas a thousand times too dense.
    double MolarMass;       // kg/mol
    double Pc;
    double Tc;
    double Zc;
    double Rho;
    // The number of points the library item supplied. It is independent of the 100 points of the
    // specific-volume tables that PrepareSubstance derives from a liquid's density table, so a
    // loop over one must not use the length of the other.
    int32_t RhoArray_count;
    double* RhoArrayT;
    double* RhoArray;
    // When set, the three values that follow describe the vapour, and MakeSimpleRealGas works from
    // such a liquid. The item writes a bool while this field is a byte, so a reader needs a local
    // bool in between; the field's address does not convert to bool*.
    uint8_t HasVapour;
    double VapourMolarMass;
    double VapourTRef;
    double VapourPSatRef;
    int32_t VapourModel;
    int32_t SimpleKind;
    double SatPressRef;
    // A polynomial of degree d takes d + 1 coefficients, so the three places of LiqVolCoef hold
    // degree 2 at most. LiqCpDegree and LiqCpCoef have the same limit.
    int32_t LiqVolDegree;
    double LiqVolCoef[3];
    int32_t LiqCpDegree;
    double LiqCpCoef[3];
    int32_t StateEquationType;
    double CompLiqP0;
    // This coefficient and the two below can be constants or tables independently of one another,
    // since the item has a table getter for each. Their temperature lists can differ, so evaluate
    // the three separately at the same temperature; one common row index would combine values from
    // different temperatures.
    CountTable CompLiqB;
    CountTable CompLiqC;
    CountTable CompLiqN;
    CountTable NNConsistency;
    CountTable NNMu0;
    CountTable NNMuInf;
    CountTable NNYieldStress;
    double NNFlowIndex;
    CountTable NNTimeConst;
    uint8_t NNMu0On;
    uint8_t NNMuInfOn;
    int32_t ViscosityModel;
    double NNValue1;
    // The eleven places match operations 14 to 24 of INonNewtonianItem: index k goes with
    // GetCoefk, which is operation 14 + k. GetCoef4, for example, is operation 18 and belongs to
    // NNCoef[4].
    double NNCoef[11];
    uint8_t NNLogOn;
    uint8_t NNFlag4;
    double NNMinShearRate;
    double NNValue3;
    double* NNCurveT;
    int32_t NNCurveT_count;
    int32_t NNPolyKind;
    double* NNCurveA;
    double* NNCurveB;
    int32_t* NNCurveIdx;
    double* NNCurveC;
    int32_t NNCurveN1;
    int32_t NNCurveN2;
    double CondGasValues[2];
    // The upper limit stands before the lower one, as it does for PMax and PMin and for TMaxTbl
    // and TMinTbl below, and in the getters of the real-gas and mixture items. Code that pairs
    // fields and getters by position has to keep this order.
    double TMax;
    double TMin;
    double CondGasValue3;
    double CondGasValue4;
    double TRef;
    double CondGasValue5;
    double CondGasValue6;
    double CondGasR1Floor;
    double CondGasValue7;
    // The seven arrays from here to CP1Array have a count but no temperature array beside them.
    // FreeItemTable and the table form of ReadItemTable need members T and values, so neither
    // applies here.
    int32_t PS1Array_count;
    double* PS1Array;
    int32_t PS2Array_count;
    double* PS2Array;
    int32_t HI1Array_count;
    double* HI1Array;
    int32_t HI2Array_count;
    double* HI2Array;
    int32_t K1Array_count;
    double* K1Array;
    int32_t K2Array_count;
    double* K2Array;
    int32_t CP1Array_count;
    double* CP1Array;
    // This array and CondGasTable have no count next to them, unlike the arrays above. The record
    // cannot tell their length, so the code that allocates them and the code that reads them must
    // agree on it.
    double* CondGasR1Coef;
    double* CondGasTable;
    // (VapTbl and GasMolarMass take unnamed places of the record's layout:
    // after CondGasTable and after TcCopy.)
    double* VapTbl;         // gas-vapour medium: the condensable substance's saturation tables, built on first use
    double TcCopy;
    // Not the same as MolarMass above, which describes the substance of the record itself. This
    // one belongs to the gas mixed with it, so a record can hold the figure for one such gas at a
    // time.
    double GasMolarMass;    // gas-vapour medium: molar mass of the non-condensable gas [kg/mol]
    double* VArraySlope;
    double* VArrayCurv;
    double* VArray;
    double* VArrayT;
    double Omega;
    double HRef;
    double SRef;
    double RgAux1;
    double RgAux2;
    double RgAux3;
    // ViscGPolar and ViscGKind are doubles although IRealGasItem delivers both as int. A reader
    // has to go through a local int: the field's address does not convert to int*, and a forced
    // cast would write four bytes into an eight-byte number.
    double ViscGPolar;
    double ViscGKind;
    double ViscGCoef;
    double ViscGExp;
    int32_t ViscLLaw;
    double ViscLCoef;
    double ViscLExp;
    int32_t CondGLaw;
    double CondGCoef;
    double CondGExp;
    int32_t CondLLaw;
    double CondLCoef;
    double CondLExp;
    int32_t nType;
    int32_t nSmooth;
    // One count serves four parallel arrays, so entry k of SatT, SatP, SatVL and SatVV belongs to
    // the same saturation point. The item delivers them in four separate calls, so their lengths
    // must be found equal before they share this count: with 50, 50, 50 and 49 values, index 49
    // would run past the last array. SupT and SupP share nSup in the same way.
    int32_t nSat;
    double* SatT;
    double* SatP;
    double* SatVL;
    double* SatVV;
    int32_t SupOn;
    double SupV;
    int32_t nSup;
    double* SupT;
    double* SupP;
    CKestraString* FuelName;
    CKestraString* OxidizerName;
    double PMax;
    double PMin;
    double TMaxTbl;
    double TMinTbl;
    int32_t N_P;
    int32_t N_T;
    int32_t N_Y;
    uint8_t PrintIgnition;
    double Tign;
    double Slope;
    double Rate;
    CKestraString* MixtureText;
    // A mixture gives two records of model 800, told apart by this flag and, with the built-in
    // formats, named "Fuel (X)" and "Oxidizer (X)". Three library keys of which one is a mixture
    // can thus lead to four records, so a position in a key list is not a record index.
    uint8_t IsFuel;
};

// One solid material of the project.
struct SolidRecord {
    CKestraString* Name;
    // Kept in binary form, whereas SubstanceRecord keeps its GUID as text in Key.
    // LoadSolidMaterials receives keys as text, so one of them must be converted before it can be
    // compared with this field.
    KestraGUID Guid;
    double SolidValue0;
    double Rho;
    ValueTable Lambda1;  // thermal conductivity along material direction 1
    // Cp stands between the first and the second conductivity, so the three conductivities are not
    // consecutive. Stepping on by one from &Lambda1 reaches Cp, and that compiles because both are
    // ValueTable; choose the direction by member name.
    ValueTable Cp;
    ValueTable Lambda2;
    ValueTable Lambda3;
    // With 2, the first two conductivities and the first two resistivities are in use, and Lambda3
    // and Resistivity3 should be left unread. Resistivity has no count of its own, so the two
    // properties cannot differ in their number of directions.
    int32_t LambdaCount;  // directions of conductivity and resistivity, 1 to 3
    int32_t Insulator1;
    int32_t Insulator2;
    int32_t Insulator3;
    // Electric conductivity is the reciprocal, so 1e20 gives 1e-20, which is practically nothing,
    // and an insulator passes through the same formula as a conductor. A zero in its place would
    // make the reciprocal infinite and turn the insulator into a perfect conductor.
    CountTable Resistivity1;  // electrical resistivity; 1e20 for an insulating direction
    CountTable Resistivity2;
    CountTable Resistivity3;
    double ExtraFactor;
    CountTable ExtraValue;
};

// Flow-resistance table of one porous direction: `count` values over the
// arguments.
struct DirectionTable {
    // The member is called `arguments` and not T, so the templates that take a whole table do not
    // fit, while the ReadItemTable form with two arrays does. In memory the values come first, but
    // the getters deliver the arguments first: pass table.arguments, then table.values. The
    // reverse also compiles, as both are double*, and swaps the two axes.
    int32_t count;
    double* values;
    double* arguments;
};

// Anything the host hands over that is released through its operation 1.
class IHostObject {
public:
    // Holds position 0, so that Release is position 1, as in CBaseAbstract, and Evaluate is
    // position 2.
    virtual int Operation0() = 0;
    virtual int Release() = 0;
    // The resistance law of a porous direction: cell, parameter record
    // (diameter D and porosity), state values.
    virtual double Evaluate(CellData* cell, const double* parameters, const double* state) = 0;

protected:
    // Protected and non-virtual, so `delete` through an interface pointer does not compile and
    // Release remains the way to end the object. A virtual destructor would take two table
    // positions under the Itanium C++ ABI used on Linux and push back whatever is declared after
    // it. The same reasoning holds for the other interfaces here.
    ~IHostObject() = default;
};

// One porous medium of the project.
struct PorousRecord {
    // Arrays of three are indexed from 0 while the item's getters are numbered from 1, so
    // GetDirMassFlux1 goes with DirMassFlux[0]. The direction tables are not an array but separate
    // members with a constant between them, so a loop over directions has to pick DirTable1,
    // DirTable2 or DirTable3 by name.
    uint8_t DirMassFlux[3];
    double DirLinA[3];
    double DirLinB[3];
    double DirDiameter[3];
    double DirScale[3];
    double DirTableDiv[3];
    DirectionTable DirTable1;
    double DirTableValue1;
    DirectionTable DirTable2;
    double DirTableValue2;
    DirectionTable DirTable3;
    double DirTableValue3;
    // Selects the group of fields that describes the resistance: the DirTable members for 0,
    // DirLinA and DirLinB for 1, DirDiameter for 2 and DirLawObject for 3. Check it before using a
    // group; an object pointer, for instance, has a purpose under law 3.
    int32_t ResistanceLaw;  // 0 table, 1 linear, 2 capillary, 3 host object
    int32_t Anisotropy;     // 0 isotropic, 1 unidirectional, 2 axisymmetric, 3 orthotropic
    double Porosity;
    double RefViscosity;
    double ResistanceDiv;
    // The item supplies a name through GetDirLawObject1 to 3, FindObject of the host takes such a
    // name and returns an object of this type, and Evaluate then gives the resistance for a cell.
    // These are host objects and not host memory blocks, so they are given back with Release and
    // not with Free.
    IHostObject* DirLawObject[3];
    uint8_t HasMatrix;
    uint8_t CapacityIsBulk;
    double CapacityFactor;
    double PorValue20;
    CountTable Capacity;
    CountTable MatrixLambda1;
    CountTable MatrixLambda2;
    CountTable MatrixLambda3;
    int32_t MatrixLambdaCount;
    int32_t CoefScaled;
    CountTable Coef;
    double CoefFactor;
};

// ---------------------------------------------------------------- host services

// The host's progress object.
class IProgress {
public:
    // The calls come as Start, then Layer after each layer, then Finish, which is not the order of
    // declaration: Finish is position 1 and Layer position 2. InitProgressAbstract accepts null
    // for no progress object, so the pointer must be tested before these calls.
    virtual void Start(double start, int zero, int layers) = 0;  // before a table build
    virtual void Finish() = 0;                                   // after it
    virtual void Layer(int layer) = 0;                           // after each layer

protected:
    ~IProgress() = default;
};

// The host's project data: log, allocator, subdomains and the queries of the
// solid and porous operations, by position.
class IProjectData {
public:
    virtual void Reserved0() {}
    virtual void Reserved1() {}
    // Takes printf-style arguments through an ellipsis, so the compiler does not convert them to
    // the types the format names. A double passed for %d is undefined behaviour, and %s needs
    // narrow text, not a char16_t string.
    virtual void Log(const char* format, ...) = 0;                                     // 2
    // Takes the address of the caller's pointer so that it can set it to null, which lets later
    // code test or refill that variable. Other copies of the pointer keep the old address. A
    // double* variable needs its address cast to void** for this call.
    virtual void Free(void** cell) = 0;                                                // 3: frees *cell, sets it null
    virtual void Reserved4() {}
    // The size is a total in bytes, 800 for 100 doubles, whereas AllocZero takes number and size
    // apart, as (100, 8). Test the result before writing to it, and do not count on zeros as with
    // AllocZero. The block goes back through Free of the host and not through free or delete.
    virtual void* Alloc(std::size_t bytes, int tag) = 0;                               // 5: null when exhausted
    virtual void* AllocZero(std::size_t count, std::size_t size, int tag) = 0;         // 6: zero-filled
    virtual IHostObject* FindObject(const char16_t* name) = 0;                         // 7
    virtual int GetSubdomainCount() = 0;                                               // 8
    virtual SubdomainData* GetSubdomain(int index) = 0;                                // 9
    // The result is untyped, so the cast to HostSettings is the caller's claim about the layout
    // and nothing checks it. The const leaves changes to the host.
    virtual const void* GetSettingsRecord() = 0;                                       // 10: a HostSettings
    virtual void* NextCellBlock(void* previous) = 0;                                   // 11: a CellBlock
    virtual void Reserved12() {}
    virtual void Reserved13() {}
    // CellData has no field for its solid, so the host is asked. An index is also the form in
    // which GetSolid, GetSolidHeatCapacity and GetSolidDiffusivity take a material.
    virtual int GetSolidIndex(CellData* cell) = 0;                                     // 14
    virtual void Register(void* address) = 0;                                          // 15
    virtual bool GetAnisotropicSolidMaterialsProp(CellData* cell, double* axes) = 0;   // 16
    // One cell id can stand for several porous media. The call hands back an array of ids and an
    // array of weights with one count, so entry k of one belongs to entry k of the other: ids 7
    // and 9 with weights 0.25 and 0.75 describe a weighted sum of two media. The ids still have to
    // go through GetPorousIndex before they can serve as indices.
    virtual bool GetPorousMedia(int cellId, int** ids, double** weights, int* count) = 0;  // 17
    virtual int GetPorousIndex(int porousId) = 0;                                      // 18
    virtual void Reserved19() {}
    virtual int GetThreadCount() = 0;                                                  // 20
    // This query and the three below take a porous id, not the index that GetPorousIndex returns.
    // Both are int, so passing the wrong one compiles and asks about another medium.
    virtual int PorousSpecialAxisIsFirst(int porousId) = 0;                            // 21
    virtual void GetPorousAxes(CellData* part, int porousId, int flag, double* matrix) = 0;  // 22
    virtual int GetAnisotropicPorousRotationAxis(int porousId) = 0;                    // 23
    virtual int GetMatrixConductivityAxis(int porousId) = 0;                           // 24

protected:
    ~IProjectData() = default;
};

// ---------------------------------------------------------------- host libraries and items

// A library of the host: position 1 looks an item up by GUID or name text
// and writes a shared pointer to it, null when absent.
template <class Item>
class IItemLibrary {
public:
    virtual void Reserved0() {}
    // Returns nothing, so absence shows as a null pointer in `item`, which must be tested before a
    // reader gets it. The shared pointer keeps the item alive while its values are read; the
    // records have no field for an item.
    virtual void Lookup(const char16_t* key, boost::shared_ptr<Item>& item) = 0;

protected:
    ~IItemLibrary() = default;
};

// Every item: position 1 writes its name.
class IMediaItem {
public:
    // Positions 0 to 4 are taken here, which is why the numbering in the derived items starts at
    // 5. The Reserved operations have empty bodies, so an implementing class can leave them out,
    // but removing one would shift the getters of the derived items by one place.
    virtual void Reserved0() {}
    virtual void GetName(CKestraString& name) = 0;
    virtual void Reserved2() {}
    virtual void Reserved3() {}
    virtual void Reserved4() {}

protected:
    ~IMediaItem() = default;
};

using DoubleVector = std::vector<double>;
using IntVector = std::vector<int>;

// The getters here set the pattern for the other items: a constant is written through a pointer,
// and a table fills two vectors, temperatures first. Two empty vectors mean that there is no
// table. StoreItemTable treats vectors of unequal length in the same way, and the constant then
// applies.
class IGasItem : public IMediaItem {
public:
    virtual void GetLambda(double* value) = 0;                          // 5
    virtual void GetLambdaTable(DoubleVector& T, DoubleVector& v) = 0;  // 6
    virtual void GetMu(double* value) = 0;                              // 7
    virtual void GetMuTable(DoubleVector& T, DoubleVector& v) = 0;      // 8
    virtual void GetCp(double* value) = 0;                              // 9
    virtual void GetCpTable(DoubleVector& T, DoubleVector& v) = 0;      // 10
    virtual void GetGamma(double* value) = 0;                           // 11
    virtual void GetMolarMass(double* value) = 0;                       // 12
protected:
    ~IGasItem() = default;
};

// Matches IGasItem from 5 to 10 and parts from it at 11, which is density here and Gamma there.
// Both write one double, so a cast to the wrong item type would deliver a plausible number and no
// error.
class ILiquidItem : public IMediaItem {
public:
    virtual void GetLambda(double* value) = 0;                          // 5
    virtual void GetLambdaTable(DoubleVector& T, DoubleVector& v) = 0;  // 6
    virtual void GetMu(double* value) = 0;                              // 7
    virtual void GetMuTable(DoubleVector& T, DoubleVector& v) = 0;      // 8
    virtual void GetCp(double* value) = 0;                              // 9
    virtual void GetCpTable(DoubleVector& T, DoubleVector& v) = 0;      // 10
    virtual void GetRho(double* value) = 0;                             // 11
    virtual void GetRhoTable(DoubleVector& T, DoubleVector& v) = 0;     // 12
    virtual void GetHasVapour(bool* value) = 0;                         // 13
    virtual void GetVapourMolarMass(double* value) = 0;                 // 14
    virtual void GetVapourTRef(double* value) = 0;                      // 15
    virtual void GetVapourPSatRef(double* value) = 0;                   // 16
protected:
    ~ILiquidItem() = default;
};

// There is no GetMu, because viscosity depends on the shear rate. GetViscosityModel says which law
// applies, and consistency, yield stress, time constant and the two limiting viscosities can be
// constants or tables over temperature. Cp moves up to 7, where the gas and liquid items have
// viscosity.
class INonNewtonianItem : public IMediaItem {
public:
    virtual void GetLambda(double* value) = 0;                          // 5
    virtual void GetLambdaTable(DoubleVector& T, DoubleVector& v) = 0;  // 6
    virtual void GetCp(double* value) = 0;                              // 7
    virtual void GetCpTable(DoubleVector& T, DoubleVector& v) = 0;      // 8
    // One temperature goes with one curve, and GetCurves reports the number of points per
    // temperature. With counts of 3 and 4 for two temperatures there are seven points in all, and
    // the second curve starts after the first three.
    virtual void GetCurveTemperatures(DoubleVector& T) = 0;             // 9
    // 10: the tabulated curves: shear rates, viscosities, a third array,
    // point counts per temperature and two further counts.
    virtual void GetCurves(DoubleVector& a, DoubleVector& b, DoubleVector& c, IntVector& counts,
                           int* n1, int* n2) = 0;
    virtual void GetPolyKind(int* value) = 0;                           // 11
    virtual void GetValue3(double* value) = 0;                          // 12
    virtual void GetMinShearRate(double* value) = 0;                    // 13
    virtual void GetCoef0(double* value) = 0;                           // 14
    virtual void GetCoef1(double* value) = 0;
    virtual void GetCoef2(double* value) = 0;
    virtual void GetCoef3(double* value) = 0;
    virtual void GetCoef4(double* value) = 0;
    virtual void GetCoef5(double* value) = 0;
    virtual void GetCoef6(double* value) = 0;
    virtual void GetCoef7(double* value) = 0;
    virtual void GetCoef8(double* value) = 0;
    virtual void GetCoef9(double* value) = 0;
    virtual void GetCoef10(double* value) = 0;                          // 24
    virtual void GetValue1(double* value) = 0;                          // 25
    virtual void GetMu0On(bool* value) = 0;                             // 26
    virtual void GetMuInfOn(bool* value) = 0;                           // 27
    virtual void GetLogOn(bool* value) = 0;                             // 28
    virtual void GetFlag4(bool* value) = 0;                             // 29
    virtual void GetViscosityModel(int* value) = 0;                     // 30
    // Flow index has no table getter, and the record accordingly keeps a bare double for it. A
    // dependence on temperature has to come in through the other parameters.
    virtual void GetFlowIndex(double* value) = 0;                       // 31
    virtual void GetTimeConst(double* value) = 0;                       // 32
    virtual void GetTimeConstTable(DoubleVector& T, DoubleVector& v) = 0;    // 33
    virtual void GetYieldStress(double* value) = 0;                     // 34
    virtual void GetYieldStressTable(DoubleVector& T, DoubleVector& v) = 0;  // 35
    virtual void GetMuInf(double* value) = 0;                           // 36
    virtual void GetMuInfTable(DoubleVector& T, DoubleVector& v) = 0;   // 37
    virtual void GetMu0(double* value) = 0;                             // 38
    virtual void GetMu0Table(DoubleVector& T, DoubleVector& v) = 0;     // 39
    virtual void GetConsistency(double* value) = 0;                     // 40
    virtual void GetConsistencyTable(DoubleVector& T, DoubleVector& v) = 0;  // 41
    virtual void GetRho(double* value) = 0;                             // 42
    virtual void GetRhoTable(DoubleVector& T, DoubleVector& v) = 0;     // 43
protected:
    ~INonNewtonianItem() = default;
};

// The same basic properties as ILiquidItem at other positions: density is 9 here and 11 there,
// viscosity 11 here and 7 there. Operations 13 to 20 add the equation of state, whose type, P0, B,
// C and N go into fields of the record that start with StateEquationType.
class ICompressibleLiquidItem : public IMediaItem {
public:
    virtual void GetLambda(double* value) = 0;                          // 5
    virtual void GetLambdaTable(DoubleVector& T, DoubleVector& v) = 0;  // 6
    virtual void GetCp(double* value) = 0;                              // 7
    virtual void GetCpTable(DoubleVector& T, DoubleVector& v) = 0;      // 8
    virtual void GetRho(double* value) = 0;                             // 9
    virtual void GetRhoTable(DoubleVector& T, DoubleVector& v) = 0;     // 10
    virtual void GetMu(double* value) = 0;                              // 11
    virtual void GetMuTable(DoubleVector& T, DoubleVector& v) = 0;      // 12
    virtual void GetStateEquationType(int* value) = 0;                  // 13
    virtual void GetP0(double* value) = 0;                              // 14
    virtual void GetB(double* value) = 0;                               // 15
    virtual void GetBTable(DoubleVector& T, DoubleVector& v) = 0;       // 16
    virtual void GetC(double* value) = 0;                               // 17
    virtual void GetCTable(DoubleVector& T, DoubleVector& v) = 0;       // 18
    virtual void GetN(double* value) = 0;                               // 19
    virtual void GetNTable(DoubleVector& T, DoubleVector& v) = 0;       // 20
protected:
    ~ICompressibleLiquidItem() = default;
};

// The arrays come one per call, so the ReadItemTable templates, whose getter fills two vectors, do
// not fit and the reader has to compare lengths itself. Pressures come before temperatures here,
// while the record lists SatT before SatP and SupT before SupP, so match them by name and not by
// order.
class IRealGasItem : public IMediaItem {
public:
    virtual void GetMolarMass(double* value) = 0;   // 5
    virtual void GetSupV(double* value) = 0;        // 6
    virtual void GetViscLExp(double* value) = 0;    // 7
    virtual void GetViscLCoef(double* value) = 0;   // 8
    virtual void GetViscLLaw(int* value) = 0;       // 9
    virtual void GetSupOn(int* value) = 0;          // 10
    virtual void GetSmooth(int* value) = 0;         // 11
    virtual void GetType(int* value) = 0;           // 12
    virtual void GetCondLExp(double* value) = 0;    // 13
    virtual void GetCondLCoef(double* value) = 0;   // 14
    virtual void GetCondLLaw(int* value) = 0;       // 15
    virtual void GetCondGExp(double* value) = 0;    // 16
    virtual void GetCondGCoef(double* value) = 0;   // 17
    virtual void GetCondGLaw(int* value) = 0;       // 18
    virtual void GetViscGExp(double* value) = 0;    // 19
    virtual void GetViscGCoef(double* value) = 0;   // 20
    virtual void GetViscGKind(int* value) = 0;      // 21
    virtual void GetViscGPolar(int* value) = 0;     // 22
    virtual void GetAux3(double* value) = 0;        // 23
    virtual void GetAux2(double* value) = 0;        // 24
    virtual void GetAux1(double* value) = 0;        // 25
    virtual void GetSRef(double* value) = 0;        // 26
    virtual void GetHRef(double* value) = 0;        // 27
    virtual void GetTRef(double* value) = 0;        // 28
    virtual void GetTMax(double* value) = 0;        // 29
    virtual void GetTMin(double* value) = 0;        // 30
    virtual void GetOmega(double* value) = 0;       // 31
    virtual void GetZc(double* value) = 0;          // 32
    virtual void GetPc(double* value) = 0;          // 33
    virtual void GetTc(double* value) = 0;          // 34
    virtual void GetCpCoefficients(DoubleVector& v) = 0;  // 35
    virtual void GetSatP(DoubleVector& v) = 0;      // 36
    virtual void GetSatT(DoubleVector& v) = 0;      // 37
    virtual void GetSupP(DoubleVector& v) = 0;      // 38
    virtual void GetSupT(DoubleVector& v) = 0;      // 39
    virtual void GetSatVV(DoubleVector& v) = 0;     // 40
    virtual void GetSatVL(DoubleVector& v) = 0;     // 41
protected:
    ~IRealGasItem() = default;
};

// ReadMixtureRecord takes this item together with a flag for fuel or oxidizer, so one item can
// fill both records of a mixture. GetRate comes before GetSlope, whereas the record holds Slope
// before Rate; both are doubles, so a swap would compile.
class IMixtureItem : public IMediaItem {
public:
    virtual void GetFuelName(CKestraString& text) = 0;      // 5
    virtual void GetOxidizerName(CKestraString& text) = 0;  // 6
    virtual void GetPMax(double* value) = 0;                // 7
    virtual void GetPMin(double* value) = 0;                // 8
    virtual void GetTMax(double* value) = 0;                // 9
    virtual void GetTMin(double* value) = 0;                // 10
    virtual void GetNP(int* value) = 0;                     // 11
    virtual void GetNT(int* value) = 0;                     // 12
    virtual void GetNY(int* value) = 0;                     // 13
    virtual void GetPrintIgnition(bool* value) = 0;         // 14
    virtual void GetTign(double* value) = 0;                // 15
    virtual void GetRate(double* value) = 0;                // 16
    virtual void GetSlope(double* value) = 0;               // 17
    virtual void GetText(CKestraString& text) = 0;          // 18
protected:
    ~IMixtureItem() = default;
};

// The answer of GetHasExtra has no field in SolidRecord, so it has to be used while the item is
// being read. The insulator flags are separate from the resistivity getters, and the reader has to
// combine the two to arrive at the 1e20 of an insulating direction.
class ISolidItem : public IMediaItem {
public:
    virtual void GetValue0(double* value) = 0;                            // 5
    virtual void GetRho(double* value) = 0;                               // 6
    virtual void GetLambda1(double* value) = 0;                           // 7
    virtual void GetLambda1Table(DoubleVector& T, DoubleVector& v) = 0;   // 8
    virtual void GetLambda2(double* value) = 0;                           // 9
    virtual void GetLambda2Table(DoubleVector& T, DoubleVector& v) = 0;   // 10
    virtual void GetLambda3(double* value) = 0;                           // 11
    virtual void GetLambda3Table(DoubleVector& T, DoubleVector& v) = 0;   // 12
    virtual void GetLambdaCount(int* value) = 0;                          // 13
    virtual void GetCp(double* value) = 0;                                // 14
    virtual void GetCpTable(DoubleVector& T, DoubleVector& v) = 0;        // 15
    virtual void GetInsulator1(int* value) = 0;                           // 16
    virtual void GetInsulator2(int* value) = 0;                           // 17
    virtual void GetInsulator3(int* value) = 0;                           // 18
    virtual void GetResistivity1(double* value) = 0;                      // 19
    virtual void GetResistivity1Table(DoubleVector& T, DoubleVector& v) = 0;  // 20
    virtual void GetResistivity2(double* value) = 0;                      // 21
    virtual void GetResistivity2Table(DoubleVector& T, DoubleVector& v) = 0;  // 22
    virtual void GetResistivity3(double* value) = 0;                      // 23
    virtual void GetResistivity3Table(DoubleVector& T, DoubleVector& v) = 0;  // 24
    virtual void GetHasExtra(bool* value) = 0;                            // 25
    virtual void GetExtraValue(double* value) = 0;                        // 26
    virtual void GetExtraTable(DoubleVector& T, DoubleVector& v) = 0;     // 27
    virtual void GetExtraFactor(double* value) = 0;                       // 28
protected:
    ~ISolidItem() = default;
};

// Offers constants alone, so a record filled from it has no source for tables and depends on
// counts of 0 to make the constants apply. It has no getter for the number of directions or the
// insulator flags either, so ReadSimpleSolidRecord must settle those fields itself.
class ISimpleSolidItem : public IMediaItem {
public:
    virtual void GetRho(double* value) = 0;      // 5
    virtual void GetLambda1(double* value) = 0;  // 6
    virtual void GetLambda2(double* value) = 0;  // 7
    virtual void GetCp(double* value) = 0;       // 8
protected:
    ~ISimpleSolidItem() = default;
};

// From 29 to 49 the direction getters come in runs of three, direction 1 first: GetDirLinA1 is 29
// and GetDirLinA3 is 31. The direction tables from 23 to 28 alternate constant and table instead,
// so direction 2 is two places on and GetDirTable2 is 26.
class IPorousItem : public IMediaItem {
public:
    virtual void GetCapacity(double* value) = 0;                                // 5
    virtual void GetCapacityTable(DoubleVector& T, DoubleVector& v) = 0;        // 6
    virtual void GetCoefFactor(double* value) = 0;                              // 7
    virtual void GetCoef(double* value) = 0;                                    // 8
    virtual void GetCoefTable(DoubleVector& T, DoubleVector& v) = 0;            // 9
    virtual void GetMatrixLambda1(double* value) = 0;                           // 10
    virtual void GetMatrixLambda1Table(DoubleVector& T, DoubleVector& v) = 0;   // 11
    virtual void GetMatrixLambda2(double* value) = 0;                           // 12
    virtual void GetMatrixLambda2Table(DoubleVector& T, DoubleVector& v) = 0;   // 13
    virtual void GetMatrixLambda3(double* value) = 0;                           // 14
    virtual void GetMatrixLambda3Table(DoubleVector& T, DoubleVector& v) = 0;   // 15
    virtual void GetPorosity(double* value) = 0;                                // 16
    virtual void GetValue20(double* value) = 0;                                 // 17
    virtual void GetCapacityFactor(double* value) = 0;                          // 18
    virtual void GetRefViscosity(double* value) = 0;                            // 19
    virtual void GetResistanceDiv(double* value) = 0;                           // 20
    virtual void GetAnisotropy(int* value) = 0;                                 // 21
    virtual void GetResistanceLaw(int* value) = 0;                              // 22
    virtual void GetDirTableValue1(double* value) = 0;                          // 23
    virtual void GetDirTable1(DoubleVector& arguments, DoubleVector& v) = 0;    // 24
    virtual void GetDirTableValue2(double* value) = 0;                          // 25
    virtual void GetDirTable2(DoubleVector& arguments, DoubleVector& v) = 0;    // 26
    virtual void GetDirTableValue3(double* value) = 0;                          // 27
    virtual void GetDirTable3(DoubleVector& arguments, DoubleVector& v) = 0;    // 28
    virtual void GetDirLinA1(double* value) = 0;                                // 29
    virtual void GetDirLinA2(double* value) = 0;
    virtual void GetDirLinA3(double* value) = 0;
    virtual void GetDirLinB1(double* value) = 0;                                // 32
    virtual void GetDirLinB2(double* value) = 0;
    virtual void GetDirLinB3(double* value) = 0;
    virtual void GetDirDiameter1(double* value) = 0;                            // 35
    virtual void GetDirDiameter2(double* value) = 0;
    virtual void GetDirDiameter3(double* value) = 0;
    virtual void GetDirLawObject1(CKestraString& text) = 0;                     // 38
    virtual void GetDirLawObject2(CKestraString& text) = 0;
    virtual void GetDirLawObject3(CKestraString& text) = 0;
    virtual void GetDirScale1(double* value) = 0;                               // 41
    virtual void GetDirScale2(double* value) = 0;
    virtual void GetDirScale3(double* value) = 0;
    virtual void GetDirTableDiv1(double* value) = 0;                            // 44
    virtual void GetDirTableDiv2(double* value) = 0;
    virtual void GetDirTableDiv3(double* value) = 0;
    virtual void GetDirMassFlux1(bool* value) = 0;                              // 47
    virtual void GetDirMassFlux2(bool* value) = 0;
    virtual void GetDirMassFlux3(bool* value) = 0;
    virtual void GetHasMatrix(bool* value) = 0;                                 // 50
    virtual void GetCapacityIsBulk(bool* value) = 0;                            // 51
    virtual void GetMatrixLambdaCount(int* value) = 0;                          // 52
    virtual void GetCoefScaled(int* value) = 0;                                 // 53
protected:
    ~IPorousItem() = default;
};

// These are classes and not aliases of IItemLibrary because some of them are declared ahead by
// name at the top, and a forward declaration cannot name an alias. They add no operations, so
// Lookup stays at position 1.
class IGasLibrary : public IItemLibrary<IGasItem> {};
class ILiquidLibrary : public IItemLibrary<ILiquidItem> {};
class INonNewtonianLibrary : public IItemLibrary<INonNewtonianItem> {};
class ICompressibleLiquidLibrary : public IItemLibrary<ICompressibleLiquidItem> {};
class IRealGasLibrary : public IItemLibrary<IRealGasItem> {};
class IMixtureLibrary : public IItemLibrary<IMixtureItem> {};
// Its items are plain IMediaItem, so the name is the one thing that can be asked of them. That is
// enough to name a substance without knowing which model it uses.
class INameLibrary : public IItemLibrary<IMediaItem> {};
class ISolidLibrary : public IItemLibrary<ISolidItem> {};
class ISimpleSolidLibrary : public IItemLibrary<ISimpleSolidItem> {};
class IPorousLibrary : public IItemLibrary<IPorousItem> {};

// The project's library of substance libraries; each operation writes a
// shared pointer, null when the project has no such library.
class IProjectLibrary {
public:
    // Thirty-nine placeholders, 0 to 38, bring GetGasLibrary to position 39. Their bodies are
    // empty, so an implementing class can leave them out, but deleting one would send the call for
    // gases to position 38 of the host.
    virtual void Reserved0() {} virtual void Reserved1() {} virtual void Reserved2() {}
    virtual void Reserved3() {} virtual void Reserved4() {} virtual void Reserved5() {}
    virtual void Reserved6() {} virtual void Reserved7() {} virtual void Reserved8() {}
    virtual void Reserved9() {} virtual void Reserved10() {} virtual void Reserved11() {}
    virtual void Reserved12() {} virtual void Reserved13() {} virtual void Reserved14() {}
    virtual void Reserved15() {} virtual void Reserved16() {} virtual void Reserved17() {}
    virtual void Reserved18() {} virtual void Reserved19() {} virtual void Reserved20() {}
    virtual void Reserved21() {} virtual void Reserved22() {} virtual void Reserved23() {}
    virtual void Reserved24() {} virtual void Reserved25() {} virtual void Reserved26() {}
    virtual void Reserved27() {} virtual void Reserved28() {} virtual void Reserved29() {}
    virtual void Reserved30() {} virtual void Reserved31() {} virtual void Reserved32() {}
    virtual void Reserved33() {} virtual void Reserved34() {} virtual void Reserved35() {}
    virtual void Reserved36() {} virtual void Reserved37() {} virtual void Reserved38() {}
    virtual void GetGasLibrary(boost::shared_ptr<IGasLibrary>& library) = 0;  // 39: gases
    virtual void GetLiquidLibrary(boost::shared_ptr<ILiquidLibrary>& library) = 0;  // 40: liquids
    virtual void GetNameLibrary(boost::shared_ptr<INameLibrary>& library) = 0;  // 41: substance names
    virtual void GetNonNewtonianLibrary(boost::shared_ptr<INonNewtonianLibrary>& library) = 0;  // 42: non-Newtonian liquids
    virtual void GetCompressibleLiquidLibrary(boost::shared_ptr<ICompressibleLiquidLibrary>& library) = 0;  // 43: compressible liquids
    virtual void GetRealGasLibrary(boost::shared_ptr<IRealGasLibrary>& library) = 0;  // 44: real gases
    // Nine more placeholders, 45 to 53, so that GetMixtureLibrary lands on 54.
    virtual void Reserved45() {} virtual void Reserved46() {} virtual void Reserved47() {}
    virtual void Reserved48() {} virtual void Reserved49() {} virtual void Reserved50() {}
    virtual void Reserved51() {} virtual void Reserved52() {} virtual void Reserved53() {}
    virtual void GetMixtureLibrary(boost::shared_ptr<IMixtureLibrary>& library) = 0;  // 54: combustion mixtures
protected:
    ~IProjectLibrary() = default;
};

// ---------------------------------------------------------------- library interfaces

class CBaseAbstract {
public:
    virtual int Operation0() = 0;  // 0: returns 0
    // The pointer is dead after this call. An adapter is created with a media object and bound to
    // its operations, so release the adapters before the media object they use.
    virtual int Release() = 0;     // 1: destroys the object and frees its memory; returns 0

protected:
    ~CBaseAbstract() = default;
};

// The media object: every property operation of the library (operations 2
// to 177).
class CMediaPropAbstract : public CBaseAbstract {
public:
    // The cp operations of the other medium families have this same signature: 26, 38, 56, 75, 90
    // and 116. That is what allows the adapter to offer one generic Cp for them. The distance
    // between families is not constant, 24 places from Cp to CpLiquid but 21 from Pr to PrLiquid,
    // so look a position up and do not compute it.
    virtual double Cp(CellData* cell, double a, double b, double* y, int i0) = 0;  // 2
    // Takes the subdomain in place of a cell, so it can be asked when no cell is at hand. There is
    // then no pState to draw on, and the composition has to come in through y.
    virtual double InvMolarMassFrom(SubdomainData* subdomain, double* y, int i0) = 0;  // 3
    // The inverse is used because it adds up by mass fraction, which molar mass does not. Equal
    // masses of gases with 0.002 and 0.032 kg/mol give 250 + 15.625 = 265.625 mol/kg, so the
    // mixture has 1 / 265.625 = 0.00376 kg/mol and not the average 0.017.
    virtual double InvMolarMass(CellData* cell, double a, double b, double* y, int i0) = 0;  // 4
    virtual double InvMolarMass2(CellData* cell, double a, double b, double* y, int i0) = 0;  // 5
    virtual double Gamma(CellData* cell, double a, double b, double* y, int i0) = 0;  // 6
    virtual double Mu(CellData* cell, double a, double b, double* y, int i0) = 0;  // 7
    virtual double Pr(CellData* cell, double a, double b, double* y, int i0) = 0;  // 8
    virtual double Enthalpy(CellData* cell, double a, double b, double* y, int i0) = 0;  // 9
    virtual double Rho(CellData* cell, double a, double b, double* y) = 0;  // 10
    virtual double SoundSpeed(CellData* cell, double a, double b, double* y) = 0;  // 11
    virtual double SoundSpeedE(CellData* cell, double a, double b, double* y) = 0;  // 12
    virtual double TempH(CellData* cell, double a, double b, double* y) = 0;  // 13
    // The results come back through rho and T, while rho0 and T0 are passed by value and the
    // caller's copies do not change. The argument named unused still has to be supplied.
    // Operations 34, 45, 50, 69, 84 and 107 have the same list, as does operation 14 of the
    // adapter, so a change here has to be made in them as well.
    virtual double RhoT(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) = 0;  // 14
    virtual double TBetaGas(CellData* cell, double a, double b, double* y) = 0;  // 15
    virtual double EnergyDensity(CellData* cell, double a, double b, double* y) = 0;  // 16
    virtual double TempE(CellData* cell, double a, double b, double* y) = 0;  // 17
    virtual double PressE(CellData* cell, double a, double b, double* y) = 0;  // 18
    // Nine output pointers of one type follow y, so a swapped pair compiles without a warning.
    // Operations 20 and 21 use the same list for other pairs of inputs. PropsEnergy differs: it
    // has eight outputs, begins with rho and T, and leaves out h and e.
    virtual double PropsPT(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) = 0;  // 19
    virtual double PropsRhoT(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) = 0;  // 20
    virtual double PropsRhoP(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) = 0;  // 21
    virtual double PropsEnergy(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) = 0;  // 22
    // Density goes in by value here and pressure comes out, the reverse of PropsEnergy, which
    // takes p and returns rho. The lower-case e is an argument in this list, while in PropsPT the
    // same name is an output.
    virtual double PropsERho(CellData* cell, double e, double rho, double* y, double T0, double* p, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) = 0;  // 23
    virtual double PressTRho(CellData* cell, double a, double b, double* y) = 0;  // 24
    virtual double TempPRho(CellData* cell, double a, double b, double* y) = 0;  // 25
    virtual double CpLiquid(CellData* cell, double a, double b, double* y, int i0) = 0;  // 26
    virtual double MuLiquid(CellData* cell, double a, double b, double* y, int i0) = 0;  // 27
    // Of the single-value liquid operations, viscosity and Prandtl number have a non-Newtonian
    // form. The Prandtl number is cp times viscosity over conductivity, so it follows the
    // viscosity law, while cp, enthalpy and density can be shared with ordinary liquids.
    virtual double MuNonNewton(CellData* cell, double a, double b, double* y, int i0) = 0;  // 28
    virtual double PrLiquid(CellData* cell, double a, double b, double* y, int i0) = 0;  // 29
    virtual double PrNonNewton(CellData* cell, double a, double b, double* y, int i0) = 0;  // 30
    virtual double EnthalpyLiquid(CellData* cell, double a, double b, double* y, int i0) = 0;  // 31
    virtual double RhoLiquid(CellData* cell, double a, double b, double* y) = 0;  // 32
    virtual double TempHLiquid(CellData* cell, double a, double b, double* y) = 0;  // 33
    virtual double RhoTLiquid(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) = 0;  // 34
    virtual double TBetaLiquid(CellData* cell, double a, double b, double* y) = 0;  // 35
    virtual double PropsPTLiquid(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) = 0;  // 36
    virtual double PropsEnergyLiquid(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) = 0;  // 37
    virtual double CpComp(CellData* cell, double a, double b, double* y, int i0) = 0;  // 38
    virtual double RhoComp(CellData* cell, double a, double b, double* y) = 0;  // 39
    virtual double MuLiquidComp(CellData* cell, double a, double b, double* y, int i0) = 0;  // 40
    virtual double PrLiquidComp(CellData* cell, double a, double b, double* y, int i0) = 0;  // 41
    virtual double EnthalpyComp(CellData* cell, double a, double b, double* y, int i0) = 0;  // 42
    virtual double SoundSpeedComp(CellData* cell, double a, double b, double* y) = 0;  // 43
    virtual double TempHComp(CellData* cell, double a, double b, double* y) = 0;  // 44
    virtual double RhoTComp(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) = 0;  // 45
    virtual double TBetaComp(CellData* cell, double a, double b, double* y) = 0;  // 46
    virtual double PropsPTComp(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) = 0;  // 47
    virtual double PropsEnergyComp(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) = 0;  // 48
    virtual double TempHCond(CellData* cell, double a, double b, double* y) = 0;  // 49
    virtual double RhoTCond(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) = 0;  // 50
    virtual double RhoH0Cond(CellData* cell, double p, double T, double* y, double X) = 0;  // 51
    virtual double PropsEnergyCond(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) = 0;  // 52
    virtual double PropsPTCond(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) = 0;  // 53
    virtual double RhoCond(CellData* cell, double a, double b, double* y) = 0;  // 54
    virtual double EnthalpyCond(CellData* cell, double a, double b, double* y, int i0) = 0;  // 55
    virtual double CpCond(CellData* cell, double a, double b, double* y, int i0) = 0;  // 56
    virtual double SoundSpeedCond(CellData* cell, double a, double b, double* y) = 0;  // 57
    virtual double InvMolarMassCond(CellData* cell, double a, double b, double* y, int i0) = 0;  // 58
    virtual double TBetaCond(CellData* cell, double a, double b, double* y) = 0;  // 59
    virtual double MuCond(CellData* cell, double a, double b, double* y, int i0) = 0;  // 60
    virtual double PrCond(CellData* cell, double a, double b, double* y, int i0) = 0;  // 61
    virtual double HumidityFractionCond(SubdomainData* subdomain, double n_c, double p, double T, double phi, int* status) = 0;  // 62
    virtual double HumidityFractionCellCond(CellData* cell, double n_c, double p, double T, double phi, int* status) = 0;  // 63
    virtual double RelHumidityCond(CellData* cell, double p, double T, int* status) = 0;  // 64
    virtual double LiquidFractionCond(CellData* cell, double p, double rho, double T, double* y, int* code) = 0;  // 65
    virtual void NoOpCond1() = 0;  // 66
    virtual void NoOpCond2() = 0;  // 67
    virtual double TempHVap(CellData* cell, double a, double b, double* y) = 0;  // 68
    virtual double RhoTVap(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) = 0;  // 69
    virtual double RhoH0Vap(CellData* cell, double p, double T, double* y, double X) = 0;  // 70
    virtual double PropsEnergyVap(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) = 0;  // 71
    virtual double PropsPTVap(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) = 0;  // 72
    virtual double RhoVap(CellData* cell, double a, double b, double* y) = 0;  // 73
    virtual double EnthalpyVap(CellData* cell, double a, double b, double* y, int i0) = 0;  // 74
    virtual double CpVap(CellData* cell, double a, double b, double* y, int i0) = 0;  // 75
    virtual double SoundSpeedVap(CellData* cell, double a, double b, double* y) = 0;  // 76
    virtual double InvMolarMassVap(CellData* cell, double a, double b, double* y, int i0) = 0;  // 77
    virtual double TBetaVap(CellData* cell, double a, double b, double* y) = 0;  // 78
    virtual double MuVap(CellData* cell, double a, double b, double* y, int i0) = 0;  // 79
    virtual double PrVap(CellData* cell, double a, double b, double* y, int i0) = 0;  // 80
    // Works on a substance record, as GasVolumeFraction and PsatVap do. No subdomain is passed, so
    // PRef cannot be added inside and p has to be the absolute pressure already. Both derivatives
    // come from the same call as Yv and so belong to the same p, T and Yg.
    virtual double VapourFraction(SubstanceRecord* substance, double p, double T, double Yg, double* Yv, double* dYv_dT, double* dYv_dp) = 0;  // 81
    virtual double GasVolumeFraction(SubstanceRecord* substance, double p, double T, double Yg) = 0;  // 82
    // The naming style changes from here to 105, but the signatures still match those of the first
    // family: this one that of TempH, moles_per_kg_rg that of InvMolarMass, visc_mix_rg that of
    // Mu. The adapter's generic calls depend on that match and not on the names.
    virtual double temp_from_enth_rg(CellData* cell, double a, double b, double* y) = 0;  // 83
    virtual double RealGasStateFromTotalPH(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) = 0;  // 84
    virtual double energy_density_rg(CellData* cell, double p, double T, double* y, double X) = 0;  // 85
    virtual double RealGasStateFromPH(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) = 0;  // 86
    virtual double RealGasPropsFromPT(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) = 0;  // 87
    virtual double dens_mix_rg(CellData* cell, double a, double b, double* y) = 0;  // 88
    virtual double enth_mix_rg(CellData* cell, double a, double b, double* y, int i0) = 0;  // 89
    virtual double cp_mix_rg(CellData* cell, double a, double b, double* y, int i0) = 0;  // 90
    virtual double sound_mix_rg(CellData* cell, double a, double b, double* y) = 0;  // 91
    virtual double moles_per_kg_rg(CellData* cell, double a, double b, double* y, int i0) = 0;  // 92
    virtual double expansion_mix_rg(CellData* cell, double a, double b, double* y) = 0;  // 93
    virtual double visc_mix_rg(CellData* cell, double a, double b, double* y, int i0) = 0;  // 94
    virtual double prandtl_mix_rg(CellData* cell, double a, double b, double* y, int i0) = 0;  // 95
    virtual double state_region_rg(CellData* cell, double a, double b, double* y) = 0;  // 96
    virtual double phase_strict_rg(CellData* cell, double a, double b, double* y) = 0;  // 97
    virtual double vap_quality_rg(CellData* cell, double a, double b, double* y) = 0;  // 98
    virtual double vap_vol_frac_rg(CellData* cell, double a, double b, double* y) = 0;  // 99
    virtual double rel_humidity_rg(CellData* cell, double a, double b, double* y, int* status) = 0;  // 100
    // The order of the arguments differs from HumidityFractionCond, which takes n_c first and phi
    // last, while here two state values come first, then phi, then n_c. They are doubles in both,
    // so a call copied from one to the other compiles and gives a wrong result.
    virtual double vap_mass_frac_rg2(SubdomainData* subdomain, double a, double b, double phi, double n_c, int* status) = 0;  // 101
    virtual double vap_mass_frac_rg2_cell(CellData* cell, double a, double b, double phi, double n_c, int* status) = 0;  // 102
    virtual double liq_quality_rg(CellData* cell, double a, double b, double* y, int* status) = 0;  // 103
    virtual double vap_mass_frac_mix_rg(CellData* cell, double a, double b, double* y) = 0;  // 104
    virtual double vap_vol_frac_mix_rg(CellData* cell, double a, double b, double* y) = 0;  // 105
    // This family again has forms that start from density: 111 with temperature, 112 with pressure
    // and 113 with energy, as 20, 21 and 23 do in the first family. The liquid, Comp, Cond, Vap
    // and rg families offer the combined properties from pressure and temperature or from energy
    // and pressure alone.
    virtual double TH_con_cheq(CellData* cell, double a, double b, double* y) = 0;  // 106
    virtual double RhoT_con_cheq(CellData* cell, double E, double p, double unused, double* y, double K, double F, double G, double rho0, double T0, double* rho, double* T) = 0;  // 107
    virtual double RhoH0_cheq(CellData* cell, double p, double T, double* y, double X) = 0;  // 108
    virtual double RTE_con_cheq(CellData* cell, double E, double p, double unused, double* y, double K, double F, double T0, double* rho, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) = 0;  // 109
    virtual double Props_pT_cheq(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) = 0;  // 110
    virtual double Props_rT_cheq(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) = 0;  // 111
    virtual double RP_con_cheq(CellData* cell, double a, double b, double* y, double* out0, double* h, double* e, double* cp, double* gamma, double* M, double* sound, double* mu, double* Pr) = 0;  // 112
    virtual double RE_con_vT_cheq(CellData* cell, double e, double rho, double* y, double T0, double* p, double* T, double* cp, double* gamma, double* M, double* a, double* mu, double* Pr) = 0;  // 113
    virtual double Rho_cheq(CellData* cell, double a, double b, double* y) = 0;  // 114
    virtual double H_cheq(CellData* cell, double a, double b, double* y, int i0) = 0;  // 115
    virtual double Cp_cheq(CellData* cell, double a, double b, double* y, int i0) = 0;  // 116
    virtual double A_cheq(CellData* cell, double a, double b, double* y) = 0;  // 117
    virtual double A_con_vT_cheq(CellData* cell, double a, double b, double* y) = 0;  // 118
    virtual double InvM_cheq(CellData* cell, double a, double b, double* y, int i0) = 0;  // 119
    virtual double TBeta_cheq(CellData* cell, double a, double b, double* y) = 0;  // 120
    virtual double Mu_cheq(CellData* cell, double a, double b, double* y, int i0) = 0;  // 121
    virtual double Pr_cheq(CellData* cell, double a, double b, double* y, int i0) = 0;  // 122
    virtual double M_con_vT_cheq(CellData* cell, double a, double b, double* y) = 0;  // 123
    virtual double Gamma_con_vT_cheq(CellData* cell, double a, double b, double* y) = 0;  // 124
    virtual double RhoE_con_cheq(CellData* cell, double a, double b, double* y) = 0;  // 125
    virtual double T_con_vT_cheq(CellData* cell, double a, double b, double* y) = 0;  // 126
    virtual double P_con_vT_cheq(CellData* cell, double a, double b, double* y) = 0;  // 127
    virtual double IdealGas_cheq(CellData* cell) = 0;  // 128
    virtual double ProdFrac_cheq(CellData* cell, double a, double b, double* y) = 0;  // 129
    virtual double FuelFrac_cheq(CellData* cell, double a, double b, double* y) = 0;  // 130
    virtual double OxidFrac_cheq(CellData* cell, double a, double b, double* y) = 0;  // 131
    virtual double ProdMoleFrac_cheq(CellData* cell, double a, double b, double* y) = 0;  // 132
    virtual double FuelMoleFrac_cheq(CellData* cell, double a, double b, double* y) = 0;  // 133
    virtual double OxidMoleFrac_cheq(CellData* cell, double a, double b, double* y) = 0;  // 134
    virtual double FuelStreamMoleFrac_cheq(CellData* cell, double a, double b, double* y) = 0;  // 135
    virtual double OxidStreamMoleFrac_cheq(CellData* cell, double a, double b, double* y) = 0;  // 136
    virtual int Products_cheq(SubdomainData* subdomain, int* count, int** index, char** names) = 0;  // 137
    virtual double ProductY_cheq(CellData* cell, double p, double T, double* y, int k) = 0;  // 138
    virtual int OutOfRange_cheq(SubdomainData* subdomain) = 0;  // 139
    virtual double Porosity(CellData* cell, double* porosity) = 0;  // 140
    virtual int PorousResistance(CellData* cell, int flag, double* state, double* tensor) = 0;  // 141
    virtual double PorousMatrixCoefficient(CellData* cell) = 0;  // 142
    virtual int SolidConductivity(CellData* cell, double* values, int* count, double* axes) = 0;  // 143
    virtual int ElectricConductivity(CellData* cell, double* values, int* count, double* axes) = 0;  // 144
    virtual int SolidDiffusivityOfCell(CellData* cell, double* diffusivity) = 0;  // 145
    // Starts from a cell, so the solid has to be found first. GetSolidHeatCapacity at 169 gives
    // the same kind of result from a solid index and suits loops over materials.
    virtual double SolidHeatCapacityOfCell(CellData* cell, double T) = 0;  // 146
    virtual double MuShearRate(CellData* cell, double shearRate, int unused1, int unused2) = 0;  // 147
    virtual double RealGasAuxOnes(CellData* cell, double a, double b, double* y, double* result1, double* result2) = 0;  // 148
    virtual double RealGasAuxCoefficient(CellData* cell, double a, double b, int flag) = 0;  // 149
    // The output array comes before the input. If the caller's arrays are both non-const, swapping
    // them compiles and overwrites the input. Density is the weight in such a conversion: equal
    // volumes at 1000 and 800 kg/m3 have mass fractions 0.556 and 0.444, and T is needed because
    // densities can vary with it.
    virtual int VolumeToMassFractions(SubdomainData* subdomain, double T, double* out, const double* in) = 0;  // 150
    virtual int InitDefaultSubdomainComponents(int n) = 0;  // 151
    virtual int SetHost(IProjectData* projectData) = 0;  // 152
    virtual int InitSubdomainModels(SubdomainData* subdomain) = 0;  // 153
    virtual int FreeSubdomainComponents() = 0;  // 154
    virtual int SetConstCpFlags(int flag) = 0;  // 155
    virtual SolidRecord* GetSolid(int index) = 0;  // 156
    // Rows come from InitSubdomainRows, which is declared after this operation but has to come
    // before it in use. Then this call gives one row its n columns, and SetSubdomainComponent puts
    // a substance index into a column. Use iSubdomain as the row and nComponents as n.
    virtual bool AllocSubdomainComponents(int row, int n) = 0;  // 157
    virtual bool InitSubdomainRows(int n) = 0;  // 158
    virtual SubstanceRecord* GetSubstance(int index) = 0;  // 159
    virtual int GetSubstanceCount() = 0;  // 160
    virtual int GetSolidCount() = 0;  // 161
    virtual bool SetSubdomainComponent(int row, int column, int index) = 0;  // 162
    virtual SubstanceRecord* GetSubdomainComponent(int row, int column) = 0;  // 163
    // One key list goes with two libraries whose items have different types, which is why
    // SolidRecord has two readers. The number of entries in guids comes from count alone, since a
    // plain pointer does not carry it.
    virtual int LoadSolidMaterials(const boost::shared_ptr<ISolidLibrary>& libraryA, const boost::shared_ptr<ISimpleSolidLibrary>& libraryB, const CKestraString* guids, int count) = 0;  // 164
    virtual int LoadPorousMedia(const boost::shared_ptr<IPorousLibrary>& library, const CKestraString* names, int count) = 0;  // 165
    // Takes the project and not one library, because the substance models are kept in separate
    // libraries at 39, 40, 42 to 44 and 54, and a library pointer can be null. The texts array has
    // its own length, textCount, so do not index it by key position without checking. The derived
    // tables have an operation of their own, PrepareSubstances.
    virtual int LoadSubstances(const boost::shared_ptr<IProjectLibrary>& project, int defaultFlag, const CKestraString* guids, int count, const unsigned char* selected, const CKestraString* texts, int textCount) = 0;  // 166
    virtual int GetSelectedSubstanceCount() = 0;  // 167
    virtual int BuildSubdomainScale(unsigned char flag) = 0;  // 168
    virtual double GetSolidHeatCapacity(int index, double T) = 0;  // 169
    virtual double GetSolidDiffusivity(int index, double T) = 0;  // 170
    virtual bool AllocSubstances(int n) = 0;  // 171
    virtual bool PrepareSubstances() = 0;  // 172
    virtual bool AllocSolids(int n) = 0;  // 173
    // Points to the first of GetSubstanceCount records, so a host that steps through them depends
    // on the same sizeof(SubstanceRecord) as the library. Fetch the pointer again after
    // AllocSubstances or LoadSubstances, since a new table need not be at the old address.
    virtual SubstanceRecord* GetSubstanceTable() = 0;  // 174
    virtual SolidRecord* GetSolidTable() = 0;  // 175
    virtual double PsatVap(SubstanceRecord* substance, double T, double Yg) = 0;  // 176
    virtual PorousRecord* GetPorous(int index) = 0;  // 177
protected:
    ~CMediaPropAbstract() = default;
};

// The per-subdomain medium adapter: generic property calls bound to the
// operations of the subdomain's medium type and solid/porous kind.
class CMediumPropAbstract : public CBaseAbstract {
public:
    virtual int GetStatus() = 0;                                                          // 2
    // Has the same signature as InvMolarMass at 16, so the compiler cannot tell a mix-up of the
    // two. The media object has a similar pair at 4 and 5.
    virtual double InvMolarMassAlt(CellData* cell, double a, double b, double* y, int i0) = 0;  // 3
    virtual double Gamma(CellData* cell, double a, double b, double* y, int i0) = 0;            // 4
    // The adapter has its own order of operations: temperature from energy is 5 here, while TempE
    // is 17 in the media object. A position in one interface says nothing about the other.
    virtual double TempFromEnergy(CellData* cell, double a, double b, double* y) = 0;           // 5
    virtual double EnergyDensity(CellData* cell, double a, double b, double* y) = 0;            // 6
    virtual double SoundSpeedFromEnergy(CellData* cell, double a, double b, double* y) = 0;     // 7
    virtual double PressureFromEnergy(CellData* cell, double a, double b, double* y) = 0;       // 8
    virtual double Cp(CellData* cell, double a, double b, double* y, int i0) = 0;               // 9
    virtual double TempFromEnthalpy(CellData* cell, double a, double b, double* y) = 0;         // 10
    virtual double Density(CellData* cell, double a, double b, double* y) = 0;                  // 11
    virtual double Prandtl(CellData* cell, double a, double b, double* y, int i0) = 0;          // 12
    virtual double Enthalpy(CellData* cell, double a, double b, double* y, int i0) = 0;         // 13
    virtual double DensityTempFromEnergy(CellData* cell, double E, double p, double unused, double* y,
                                         double K, double F, double G, double rho0, double T0,
                                         double* rho, double* T) = 0;                            // 14
    virtual double SoundSpeed(CellData* cell, double a, double b, double* y) = 0;               // 15
    virtual double InvMolarMass(CellData* cell, double a, double b, double* y, int i0) = 0;     // 16
    virtual double Viscosity(CellData* cell, double a, double b, double* y, int i0) = 0;        // 17
    virtual double TBeta(CellData* cell, double a, double b, double* y) = 0;                    // 18
    // From here to 25 the calls concern the porous or solid side of the cell, which the adapter's
    // kind selects apart from its medium type. They take no composition argument, unlike the fluid
    // calls above.
    virtual double Porosity(CellData* cell, double* porosity) = 0;                              // 19
    virtual int PorousResistance(CellData* cell, int flag, double* state, double* tensor) = 0;  // 20
    virtual double PorousMatrixCoefficient(CellData* cell) = 0;                                 // 21
    virtual int SolidConductivity(CellData* cell, double* values, int* count, double* axes) = 0;     // 22
    virtual int ElectricConductivity(CellData* cell, double* values, int* count, double* axes) = 0;  // 23
    virtual int SolidDiffusivity(CellData* cell, double* diffusivity) = 0;                      // 24
    virtual double SolidHeatCapacity(CellData* cell, double T) = 0;                             // 25
    virtual double ViscosityFromShearRate(CellData* cell, double shearRate, int unused1, int unused2) = 0;  // 26
    virtual double PressureFromTempDensity(CellData* cell, double a, double b, double* y) = 0;  // 27
    virtual double TempFromPressureDensity(CellData* cell, double a, double b, double* y) = 0;  // 28
    virtual double RealGasAuxOnes(CellData* cell, double a, double b, double* y, double* result1,
                                  double* result2) = 0;                                         // 29
    virtual double RealGasAuxCoefficient(CellData* cell, double a, double b, int flag) = 0;     // 30
    // An ordinary virtual operation in the role of a destructor. With bit 0 clear the memory is
    // left to the caller; with it set the returned pointer must not be used again. Use this or
    // Release for an object, not both, or it would be destroyed twice.
    virtual CMediumPropAbstract* DeletingDestructor(unsigned flags) = 0;                        // 31: bit 0 frees

protected:
    ~CMediumPropAbstract() = default;
};

// ---------------------------------------------------------------- exports

extern "C" {
// A new media object bound to the host; null when memory is exhausted.
CMediaPropAbstract* CreateCMediaPropAbstract(IProjectData* projectData);
// A new medium adapter for a subdomain: medium type 1 to 8, kind 1 to 4.
CMediumPropAbstract* CreateCMediumPropAbstract(IProjectData* projectData, CMediaPropAbstract* media,
                                               int mediumType, int kind);
// Replaces the library-wide progress object (null: none); returns it.
IProgress* InitProgressAbstract(IProgress* progress);
}

// Types of the exports, for hosts that load the library by name.
using CreateCMediaPropAbstractFn = CMediaPropAbstract* (*)(IProjectData*);
using CreateCMediumPropAbstractFn = CMediumPropAbstract* (*)(IProjectData*, CMediaPropAbstract*, int, int);
using InitProgressAbstractFn = IProgress* (*)(IProgress*);
