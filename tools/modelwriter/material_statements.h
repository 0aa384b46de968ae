#pragma once
// Statements of the model description for material data beyond the plain
// property words, and for nodal temperatures:
//
//   temperature NODE VALUE [curve=C]          nodal temperature of the pattern of time curve C (default 1)
//   property-curve C T1 F1 [T2 F2 ...]        temperature curve C (1..100) of property factors
//   temperature-curve SET PROPERTY C          property PROPERTY of material SET follows curve C
//   stress-strain SET [type=T] E1 S1 ...      the stress-strain curve of material SET (1..20)
//   fit-curve SET KIND TEST COUNT [bulk=M] [alpha=K:LO:HI ...] X1 Y1 ...
//                                             test data of a constant fit (KIND mooney, ogden, visco)
//   creep SET LAW C1 [C2 ...] [extra=C]       creep law and constants of material SET
//   shape-memory SET C1 [C2 ... C13]          shape-memory-alloy constants of material SET (option 14)
//
// The shape-memory constants: C1-C4 the forward start and finish and the
// reverse start and finish stresses of the constant set for expanding
// points, C5-C8 the same for contracting points, C9 the largest
// transformation strain, C10-C13 the kinetics constants (0: linear
// kinetics). Constants not given are 0 (the solver's material check then
// takes its defaults).
//
// The temperature patterns go to ".NTP" (one record per defined time curve,
// 4-byte floats per node) and their count to ".LDT" (see write_temperatures).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace modelwriter {

struct ModelText;
struct LoadFiles;

using Statement = std::function<void(ModelText&, const std::vector<std::string>&)>;
using StatementTable = std::map<std::string, Statement, std::less<>>;

// The statements above, by name.
const StatementTable& material_statements();

// A nodal temperature of the description.
struct NodalTemperature {
    std::int32_t node = 0;
    std::int32_t curve = 1;
    float value = 0;
};

// With temperatures in the description: one ".NTP" record per defined time
// curve up to the last one a temperature names (the k-th defined curve
// scales record k; a value per node up to the highest node the solver
// numbers, its generated connector nodes included), the record count in
// ".LDT" and the temperature-load switch. Temperatures on a curve the description does not define are
// refused (ModelError).
void add_temperatures(ModelText& model, LoadFiles& files);
void write_temperatures(const ModelText& model, const LoadFiles& files, const std::filesystem::path& problem);

} // namespace modelwriter
