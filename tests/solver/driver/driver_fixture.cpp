/*
 * Prepares an isolated driver run for each test and writes the model files it reads. Set-up clears
 * the global records, store and hooks before installing its own box script, memory figure and
 * solver callbacks; tear-down closes the open units and clears that state again. Models pass from
 * description text through the parser to the model and load files under the problem name "prob",
 * and the word readers look up results in the record store.
 */
#include "driver_fixture.h"

#include <bit>
#include <sstream>

#include "common/available_space.h"
#include "common/file_units.h"
#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "dense_solver.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/shell/catalogue.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/model_summary.h"
#include "solver/shell/shell_runtime.h"
#include "tools/modelwriter/load_files.h"
#include "tools/modelwriter/model_text.h"

namespace drivertest {

// The resets come before the installs, since a later reset would remove the hooks and element
// routines set here.
void DriverFixture::SetUp() {
    common::reset_all_records();
    modeldb::reset_store();
    common::reset_run_hooks();
    solver::equations::clear_element_routines();
    ShellFixture::SetUp();
    // The English catalogue the build installs, so that boxes show real texts.
    solver::shell::LoadMessageCatalogue(TARNVALE_BIN_DIR, 0);
    solver::shell::install_box_hooks();
    common::run_hooks().alloc_fail = solver::driver::ALLOC_FAIL;
    // A box is recorded even when no answer is scripted; it then returns 5. Scripted answers are
    // used up in order.
    solver::shell::runtime().box_override = [this](const std::string&, const std::string& text, int kind) {
        boxes.push_back({text, kind});
        if (answers.empty()) return 5;
        const int a = answers.front();
        answers.pop_front();
        return a;
    };
    // free_bytes is read here once, so a change made in a test body has no effect on the override.
    common::set_available_memory_override(static_cast<std::uint64_t>(free_bytes));
    solver::driver::PRE_ANALYSIS_LIBRARY = "quorin-not-installed";
    // A pass runs its steps on the dense stand-in of the equation layer;
    // the elements of the models (whose routines are not built) tie their
    // nodes to the ground.
    dense_solver().install();
    register_ground_springs_everywhere(1000.0);
}

// Units are closed while the records are still in place, and the base fixture goes last, as it was
// set up before the driver parts.
void DriverFixture::TearDown() {
    solver::driver::close_report();
    solver::driver::TRACE_UNIT().close();
    modeldb::MAS_CLOSE();
    modeldb::reset_store();
    common::UNIT_CLOSE_ALL();
    solver::shell::FREE_SUMMARY();
    common::set_available_memory_override(std::nullopt);
    common::reset_run_hooks();
    solver::equations::clear_element_routines();
    common::reset_all_records();
    ShellFixture::TearDown();
}

void DriverFixture::write_model(const std::string& description) const {
    std::istringstream in(description);
    modelwriter::ModelText m = modelwriter::parse_model_text(in, "test model");
    const auto loads = modelwriter::make_load_files(m);
    // The time curve has to enter the database before it is written, and it is built from the same
    // loads as the load files.
    modelwriter::add_time_curve(m.db, loads);
    m.db.write(dir() / "prob");
    modelwriter::write_load_files(loads, dir() / "prob");
}

void DriverFixture::write_block_model(const std::string& extra) const {
    write_model(
        "control end_time 1.0\n"
        "control input_increment 1.0\n"
        "control SOLVER_OPTION 1\n"
        "group 1 45\n"
        "material 1 ex=200000.0 nuxy=0.3\n"
        "brick 1 1 1 1 0 0.0 0.0 0.0 2.0 1.0 1.0 2 1 1\n"
        "restrain-plane x 0.0 111\n"
        "force 3 3 -10.0\n" +
        extra);
}

// Reinstalling the solver sets its counters to zero, so read them before calling this. The element
// routines stay registered, and the problem path is set after the reset.
void DriverFixture::fresh_records() const {
    common::reset_all_records();
    dense_solver().install();
    modeldb::reset_store();
    common::PROBLEM_NAME_SLOTS.path[0] = (dir() / "prob").string();
}

std::int32_t DriverFixture::mas_word(int item, int word) const {
    std::int32_t v = 0;
    modeldb::MAS_GET_WORDS(item, word, 1, &v, 1);
    return v;
}

// The word holds the bit pattern of a float, not a number to convert: 1065353216 reads as 1.0.
float DriverFixture::mas_real(int item, int word) const { return std::bit_cast<float>(mas_word(item, word)); }

} // namespace drivertest
