/*
 * Runs the ccx solver on a test's deck and turns its text output into numbers a test can compare.
 * run_ccx does the file work and hands both outputs back as strings; the readers take such strings
 * and keep no state between calls. They go line by line, and a header line decides how the lines
 * after it are read. Later results replace earlier ones, and lines that don't parse as a row are
 * passed over.
 */
#include "tests/support/calculix.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <vector>

namespace testsupport {
namespace {

// A file that cannot be opened gives an empty string, so a run that wrote no results reaches the
// readers as empty text and yields NaN or empty maps.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::filesystem::path find_on_path(const std::string& name) {
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty() && std::filesystem::exists(std::filesystem::path(dir) / name))
                return std::filesystem::path(dir) / name;
    }
    return {};
}

CcxRun run_ccx(const std::filesystem::path& dir, const std::string& deck) {
    CcxRun run;
    const auto ccx = find_on_path("ccx");
    if (ccx.empty()) return run;
    run.found = true;
    {
        // The scope closes the stream before the program starts, so ccx finds the whole deck on
        // disk.
        std::ofstream out(dir / "ccx.inp", std::ios::binary);
        out << deck;
    }
    ProgramOptions options;
    options.cwd = dir;
    options.env = {{"OMP_NUM_THREADS", "1"}};
    // The full path holds a slash, which makes run_program take it as it is rather than look among
    // the built programs.
    run.result = run_program(ccx.string(), {"ccx"}, options);
    run.dat = slurp(dir / "ccx.dat");
    run.frd = slurp(dir / "ccx.frd");
    return run;
}

std::array<double, 3> ccx_total_force(const std::string& dat, const std::string& set) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::array<double, 3> total{nan, nan, nan};
    // The trailing space ends the set name: a search for set N must not match a header for set N1.
    const std::string head = " total force (fx,fy,fz) for set " + set + " ";
    std::istringstream in(dat);
    bool next = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(head, 0) == 0) {
            next = true;
            continue;
        }
        if (!next) continue;
        std::istringstream row(line);
        std::array<double, 3> v{};
        // A blank line after the header fails to parse and leaves `next` set, so the first row
        // with three numbers is taken.
        if (row >> v[0] >> v[1] >> v[2]) {
            total = v;
            next = false;
        }
    }
    return total;
}

std::map<int, std::array<double, 6>> ccx_contact_values(const std::string& frd) {
    // A result block: " -4  CONTACT ..." then component lines (" -5"), then
    // node lines " -1" with the node in 10 columns after the marker and six
    // values of 12 columns (COPEN, CSLIP1, CSLIP2, CPRESS, CSHEAR1, CSHEAR2),
    // ended by " -3".
    std::map<int, std::array<double, 6>> values;
    std::istringstream in(frd);
    bool inside = false;
    std::map<int, std::array<double, 6>> block;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(" -4", 0) == 0) {
            inside = line.find("CONTACT") != std::string::npos;
            block.clear();
            continue;
        }
        if (!inside) continue;
        if (line.rfind(" -3", 0) == 0) {
            // Only a finished block replaces the result; one cut off before its end mark leaves
            // the previous block's values in place.
            values = block;
            inside = false;
            continue;
        }
        // At least 13 + 48 = 61 characters means four full values, so CPRESS at index 3 is present
        // for ccx_contact_pressure.
        if (line.rfind(" -1", 0) != 0 || line.size() < 13 + 4 * 12) continue;
        const int node = std::stoi(line.substr(3, 10));
        auto& v = block[node];
        // Cut by column because neighbouring numbers may touch without a space. CPRESS (i = 3)
        // starts at 13 + 36 = 49 and ends before 61. Values missing at the end of a short line
        // stay zero.
        for (std::size_t i = 0; i < v.size() && 13 + 12 * (i + 1) <= line.size(); ++i) v[i] = std::stod(line.substr(13 + 12 * i, 12));
    }
    return values;
}

std::map<int, double> ccx_contact_pressure(const std::string& frd) {
    std::map<int, double> pressure;
    for (const auto& [node, v] : ccx_contact_values(frd)) pressure[node] = v[3];
    return pressure;
}

CalculixPrint read_calculix_print(const std::string& dat) {
    CalculixPrint p;
    static const std::regex block(R"((displacements|forces|total force) \([a-z,]+\) for set (\S+) and time\s+(\S+))");
    // At most one of the two pointers is set, and it names the block being filled. Later
    // insertions don't move map entries, so the pointers stay valid.
    std::map<int, CalculixPrint::Vec>* nodes = nullptr;
    CalculixPrint::Vec* total = nullptr;
    std::istringstream in(dat);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, block)) {
            const auto key = std::make_pair(m[2].str(), std::stod(m[3].str()));
            nodes = nullptr;
            total = nullptr;
            if (m[1] == "displacements") nodes = &p.displacements[key];
            else if (m[1] == "forces") nodes = &p.forces[key];
            else total = &p.totals[key];
            continue;
        }
        std::istringstream row(line);
        if (total) {
            CalculixPrint::Vec v{};
            if (row >> v[0] >> v[1] >> v[2]) {
                *total = v;
                // A total is a single row, so its block closes here; a node block stays open until
                // the next header.
                total = nullptr;
            }
            continue;
        }
        int node = 0;
        CalculixPrint::Vec v{};
        if (nodes && row >> node >> v[0] >> v[1] >> v[2]) (*nodes)[node] = v;
    }
    return p;
}

} // namespace testsupport
