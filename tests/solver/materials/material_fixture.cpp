/*
 * Puts the solver's global state in place for material tests and reads back what a run reports.
 * The problem path is set before the report opens, and report() later reads prob.OUT from that
 * same folder. Material values live in a shared global table, so they outlast a single call.
 */
#include "material_fixture.h"

#include <fstream>
#include <sstream>

#include "common/file_units.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/work_arrays.h"
#include "solver/shell/catalogue.h"

namespace mattest {

using namespace solver;

void MaterialFixture::SetUp() {
    DriverFixture::SetUp();
    common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "prob").string();
    modeldb::REGISTER_TABLES();
    driver::open_report();
}

void MaterialFixture::tables(std::int32_t m, double ex, double nu) {
    auto& t = driver::MATERIAL_TABLES;
    // Sized only when needed, so later calls keep the sets already filled.
    if (t.n != 20) {
        t.reset();
        t.n = 20;
        t.columns.assign(driver::MAT_COLUMNS * 21, 0.0);
        t.curves8.assign(35 * 20, 0.0);
        t.doublesn.assign(20, 0.0);
        t.set_flags.assign(20, 0);
        t.curve13.assign(13 * 21, 0.0);
        // Each column holds 21 values, sets first and the factor last: column 2 has it at 62.
        for (int c = 0; c < driver::MAT_COLUMNS; ++c) t.columns[static_cast<std::size_t>(c) * 21 + 20] = 1.0;
    }
    // m counts from 1 to 20; 21 would overwrite the factor.
    const auto col = [&](int c) -> double& { return t.columns[static_cast<std::size_t>(c) * 21 + static_cast<std::size_t>(m - 1)]; };
    col(driver::MAT_E1) = col(driver::MAT_E2) = col(driver::MAT_E3) = ex;
    col(driver::MAT_NU) = col(driver::MAT_SLOT4) = col(driver::MAT_SLOT5) = nu;
    // Isotropic shear modulus: 1000 and 0.3 give about 384.6.
    col(driver::MAT_G) = col(driver::MAT_G2) = col(driver::MAT_G3) = ex / (2 * (1 + nu));
    std::int32_t flag = 0;
    driver::INIT_ELEM_TABLES(flag);
    driver::MAIN_STATE.curve_flag = flag;
}

std::string MaterialFixture::report() const {
    // Buffered text must reach the file before a second stream reads it.
    if (auto* out = driver::REPORT_UNIT().stream()) out->flush();
    std::ifstream in(dir() / "prob.OUT");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool MaterialFixture::box_shown(int number) const {
    const std::string text = shell::catalogue_text_utf8(number);
    // An empty catalogue text would otherwise be found in every box.
    for (const auto& b : boxes)
        if (!text.empty() && b.text.find(text.substr(0, std::min<std::size_t>(text.size(), 20))) != std::string::npos) return true;
    return false;
}

void MaterialFixture::reopen() { driver::open_report(); }

} // namespace mattest
