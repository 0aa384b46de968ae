#include "solver/driver/main_program.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/restraints.h"
#include "modeldb/solver_tables.h"
#include "modeldb/startup_tables.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/file_faults.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_clock.h"
#include "solver/driver/run_end.h"
#include "solver/driver/run_files.h"
#include "solver/driver/solver_run.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/materials/property_tables.h"
#include "solver/shell/model_summary.h"
#include "solver/shell/shell_runtime.h"

namespace solver::driver {

MainState MAIN_STATE;
std::string PRE_ANALYSIS_LIBRARY = "quorin";
static const common::RecordReset reset_main_state{[] { MAIN_STATE.reset(); }};

std::int32_t frame_mode(std::int32_t k, std::int32_t c, std::int32_t f) {
    if (k == 0) return 0;
    if (k == 2) return f < 1 ? 1 : 2;
    std::int32_t mode = c > 2 ? 1 : 0;
    if (mode == 1 && f > 0) mode = 2;
    return mode;
}

void choose_solver() {
    auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& sc = SOLVER_CONTROL;
    if (ac.dynamic_analysis != 0 && ac.integration_scheme == 2 && ac.SOLVER_OPTION == 2) {
        // Explicit dynamics runs without the iterative solver, whatever the
        // (non-zero) dynamic option: its sub-steps take the stiffness times
        // a vector from the assembled stiffness, which the iterative path
        // never forms.
        ac.SOLVER_OPTION = 0;
        sc.sparse = 1;
        sc.iterative = 0;
    } else if (ac.SOLVER_OPTION == 0) {
        sc.sparse = 1;
        sc.iterative = 0;
    } else if (ac.SOLVER_OPTION == 2) {
        sc.sparse = 0;
        sc.iterative = 1;
    } else {
        sc.sparse = 0;
        sc.iterative = 0;
    }
}

void set_stress_precision() {
    auto& w = modeldb::ANALYSIS_CONTROL.words_33_20_21[1];
    w = w == 1 ? 2 : 1;
}

namespace {

// Fills the summary from the model read (the words of the node, group and
// element readers).
void fill_summary(shell::ModelSummary& s, std::int32_t dofs_per_node) {
    const auto& nodes = modeldb::NODE_ARRAYS;
    auto& groups = modeldb::GROUP_TABLE;
    const auto& counts = modeldb::GROUP_COUNTS;
    auto& model = modeldb::MODEL_TABLES;
    s.node_count = nodes.count;
    s.highest_node = nodes.NODE_COUNT;
    s.node_arrays[0] = const_cast<std::uint8_t*>(nodes.NODE_FLAGS.data());
    s.node_arrays[1] = const_cast<double*>(nodes.NODE_X.data());
    s.node_arrays[2] = const_cast<double*>(nodes.NODE_Y.data());
    s.node_arrays[3] = const_cast<double*>(nodes.NODE_Z.data());
    s.node_results[0] = dofs_per_node;
    s.node_results[1] = static_cast<std::int32_t>(nodes.generated.records.size());
    s.node_results[2] = static_cast<std::int32_t>(nodes.generated.bonded_nodes.size());
    s.defined_nodes = modeldb::MODEL_COUNTS.defined_nodes;
    s.highest_node_label = modeldb::MODEL_COUNTS.highest_node_label;
    s.group_count = counts.groups;
    s.highest_group = counts.highest_group;
    s.group_table = groups.rows.data();
    s.most_nodes = counts.max_nodes;
    s.node_dofs = counts.min_dofs;
    s.second_dofs = counts.max_dofs;
    s.group_libraries = groups.library.data();
    s.element_count = model.ELEM_TOTAL;
    s.highest_element = model.ELEM_MAX;
    s.element_libraries = groups.library.data();
    s.connectivity_index = model.conn_start.data();
    s.connectivity_list = model.conn_list.data();
    s.type_codes = model.type_code.data();
    s.material_sets = model.material_set.data();
    s.rc_sets = model.rc_set.data();
    s.element_csys = model.csys.data();
    s.element_groups = model.group.data();
    s.word_70 = 0;
    s.element_counts[0] = model.min_nodes;
    s.element_counts[1] = static_cast<std::int32_t>(model.connectors.size());
    s.element_extra = model.set_run.data();
    s.one = 1;
}

void fill_summary_restraints(shell::ModelSummary& s) {
    const auto& r = modeldb::RESTRAINT_TABLE;
    s.restraint_results[0] = r.count;
    s.restraint_results[1] = r.highest_node;
    s.restraint_results[2] = r.ndof;
    s.restraint_results[3] = static_cast<std::int32_t>(r.entries.size());
    s.restraint_results2[0] = static_cast<std::int32_t>(r.values.size());
    s.restraint_results2[1] = static_cast<std::int32_t>(r.code_words.size());
}

// Takes a node array back from the summary: a block the library put in
// place of the solver's array is copied in and freed.
template <class T>
void take_back(void* from_summary, std::vector<T>& array) {
    if (from_summary == nullptr || from_summary == static_cast<void*>(array.data())) return;
    const auto* values = static_cast<const T*>(from_summary);
    std::copy(values, values + array.size(), array.begin());
    std::free(from_summary);
}

void pre_analysis_call() {
    shell::ModelSummary* summary = shell::MODEL_SUMMARY;
    if (!summary) return;
    shell::SummaryArgs args{1, summary};
    MAIN_STATE.pre_analysis_called = shell::RUN_START_DLL(args, PRE_ANALYSIS_LIBRARY);
    auto& nodes = modeldb::NODE_ARRAYS;
    take_back(summary->node_arrays[0], nodes.NODE_FLAGS);
    take_back(summary->node_arrays[1], nodes.NODE_X);
    take_back(summary->node_arrays[2], nodes.NODE_Y);
    take_back(summary->node_arrays[3], nodes.NODE_Z);
    shell::FREE_SUMMARY();
}

} // namespace

void MODEL_READ() {
    shell::ModelSummary& s = *shell::ALLOC_SUMMARY();
    s.one = 1;
    modeldb::READ_MAS(modeldb::ANALYSIS_CONTROL);
    modeldb::READ_CSY(modeldb::CSYS_TABLE);
    modeldb::READ_EGR(modeldb::GROUP_TABLE, modeldb::GROUP_COUNTS);
    auto& counts = modeldb::MODEL_COUNTS;
    const auto& groups = modeldb::GROUP_COUNTS;
    counts.highest_group = groups.highest_group;
    counts.groups = groups.groups;
    modeldb::MODEL_TABLES.group_bound = groups.highest_group + modeldb::kExtraGroups;
    modeldb::MODEL_TABLES.group_count_bound = groups.groups + modeldb::kExtraGroups;
    MAIN_STATE.frame_mode = frame_mode(groups.plane_flag, groups.min_dofs, modeldb::ANALYSIS_CONTROL.frame_option);

    MATERIAL_SETUP();

    auto& model = modeldb::MODEL_TABLES;
    model.largest_set_value = 0;
    modeldb::READ_ELE(model, modeldb::GROUP_TABLE, groups);
    if (model.largest_set_value == 0) model.largest_set_value = 1;
    counts.elements = model.ELEM_TOTAL;
    counts.highest_element = model.ELEM_MAX;

    modeldb::READ_RLC(model, modeldb::GROUP_TABLE);

    std::int32_t dofs_per_node = groups.max_dofs;
    modeldb::READ_NOD(modeldb::NODE_ARRAYS, dofs_per_node, counts, model, modeldb::CSYS_TABLE);
    fill_summary(s, dofs_per_node);

    modeldb::READ_DSP(modeldb::RESTRAINT_TABLE, dofs_per_node, modeldb::NODE_ARRAYS, modeldb::CSYS_TABLE);
    fill_summary_restraints(s);
}

void MAIN_PROGRAM() {
    // Tables still open when the program ends, in any way, are closed with
    // their headers written.
    modeldb::CloseTablesOnExit close_tables;
    run_end_start_pass();

    // 1. Run-pass words and presets.
    auto& sc = SOLVER_CONTROL;
    sc.second_pass = 0;
    sc.contact_pass_mode = 0;
    sc.pass_request = 0;
    sc.pass_pending = 0;
    sc.presets = {11, 45, 20};
    shell::FREE_SUMMARY();

    // 2. Defaults, unit numbers, message tables, problem name, record store.
    // The run clock starts here too, so that a run refused while its model
    // is read reports its own run time (the pass restarts it). The report
    // takes what is written while the model is read, so that the messages
    // of a model file, material set, curve or element refused there reach
    // it; the set-up of the run opens it again, appending.
    CLOCK_INIT();
    RUN_FLAGS_DEFAULTS();
    FILE_UNITS();
    modeldb::INIT_MSG_IDS();
    std::int32_t name_length = 0;
    GUI_INIT(name_length);
    open_report_on_first_write();
    try {
        modeldb::REGISTER_TABLES();
        FILE_UNIT_NUMBERS.ldt = modeldb::FILE_TABLE.lod;

        // 3. The two integer lists.
        MAIN_STATE.list760.assign(760, 0);
        MAIN_STATE.list2001.assign(2001, 0);
        MAIN_STATE.list2001[0] = 1;
        MAIN_STATE.list_count = 0;

        // 4. The model; the element-update state starts empty.
        MODEL_READ();
        equations::ELEM_LOOP.update_list_count = 0;

        // 5, 6. Stress-output precision and the equation solver.
        set_stress_precision();
        choose_solver();

        // 7. The pre-analysis library.
        pre_analysis_call();
    } catch (const common::RunStop& stop) {
        // A model refused while it is read (a damaged file, a material set
        // or element refused) ends through the run end like any failed run,
        // so that the report and the status words say so; a refusal that
        // took the run end itself has done that already.
        if (run_end_under_way()) throw;
        END_AFTER_FILE_FAULT(stop.what());
    }

    // 8. Free memory at the start of the run.
    STORAGE_SIZES.start_free_words = AVAIL_MEMORY_WORDS();

    // 9. The solver run; the first pass of a two-pass run ends in the run
    // end, which asks for the second.
    for (;;) {
        try {
            NOLVAMAIN();
            return;
        } catch (const common::RunStop& stop) {
            // A file that cannot be written, or is found damaged, ends the
            // run through the run end (the fault was shown where it happened).
            if (stop.reason() == common::STOP_FILE_FAULT) END_AFTER_FILE_FAULT(stop.what());
            if (stop.reason() != STOP_SECOND_PASS) throw;
            run_end_start_pass();
        }
    }
}

void install_run_control() {
    shell::set_solver_main(MAIN_PROGRAM);
    shell::run_control().abort_set = ABORT_SET;
    shell::run_control().run_end_without_report = [] {
        RUN_FLAGS.abort = 2;
        RUN_END();
    };
    common::run_hooks().alloc_fail = ALLOC_FAIL;
    common::set_write_failure_handler(WRITE_FAILURE_STOP);
    shell::add_process_end_action([] { modeldb::DB_CLOSE_ALL(); });
}

} // namespace solver::driver
