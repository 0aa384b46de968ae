#pragma once
// CalculiX (Debian's calculix-ccx) as an independent solver for the tests:
// a deck written by a test runs in the test's folder, and its printed
// totals and contact results are read back.
#include <array>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/run_program.h"

namespace testsupport {

// The path of a program on PATH, or an empty path.
std::filesystem::path find_on_path(const std::string& name);

struct CcxRun {
    bool found = false;     // ccx is installed
    ProgramResult result;   // the run (exit code, output)
    std::string dat, frd;   // "ccx.dat" and "ccx.frd" of the run
};

// Writes `deck` as "ccx.inp" in `dir` and runs ccx on it there.
CcxRun run_ccx(const std::filesystem::path& dir, const std::string& deck);

// The last "total force (fx,fy,fz) for set SET" block of a ".dat" (a
// *NODE PRINT with TOTALS=YES); NaN when there is none.
std::array<double, 3> ccx_total_force(const std::string& dat, const std::string& set);

// The contact values at each slave node in the last contact block of a
// ".frd" (*CONTACT FILE with CSTR): COPEN, CSLIP1, CSLIP2, CPRESS, CSHEAR1,
// CSHEAR2.
std::map<int, std::array<double, 6>> ccx_contact_values(const std::string& frd);

// The contact pressure (CPRESS) at each slave node in the last contact
// block of a ".frd" (*CONTACT FILE with CSTR).
std::map<int, double> ccx_contact_pressure(const std::string& frd);

// Every printed block of a ".dat", by set and time: the node lines of
// "displacements (vx,vy,vz) for set S" and "forces (fx,fy,fz) for set S"
// blocks, and the "total force (fx,fy,fz) for set S" lines.
struct CalculixPrint {
    using Vec = std::array<double, 3>;
    std::map<std::pair<std::string, double>, std::map<int, Vec>> displacements, forces;
    std::map<std::pair<std::string, double>, Vec> totals;
};
CalculixPrint read_calculix_print(const std::string& dat);

} // namespace testsupport
