#include "solver/driver/run_files.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <filesystem>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "modeldb/unit_files.h"
#include "solver/connectors/connector_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/file_faults.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/load_store.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_clock.h"
#include "solver/driver/stress_file.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/screen_text.h"

namespace solver::driver {

FileUnits FILE_UNIT_NUMBERS;
RunFileSlots RUN_FILE_SLOTS;

namespace {

const common::RecordReset resets[] = {
    common::RecordReset{[] { FILE_UNIT_NUMBERS.reset(); }},
    common::RecordReset{[] { RUN_FILE_SLOTS.reset(); }},
};

std::int32_t blocks_opened = 0;  // skyline block count of OPEN_RUN_FILES
const common::RecordReset reset_blocks{[] { blocks_opened = 0; }};

using common::FortranFormat;

// Opens the problem's file in mode "B": an existing file for a restart (when
// `keep`), else created anew. Returns the slot; a file that cannot be made
// ends the run (RUN_FILE_FAILED), or gives 0 where no handler ends it.
std::int32_t open_or_create(std::string_view suffix, bool keep) {
    std::int32_t unit = 0, status = 1;
    if (keep && common::FILE_EXISTS(suffix)) {
        common::UNIT_OPEN(suffix, 'B', unit, status);
        if (status == 0) return unit;
    }
    common::FILE_DELETE(suffix);
    common::UNIT_CREATE(suffix, 'B', unit, status);
    if (status == 0) return unit;
    RUN_FILE_FAILED(suffix);
    return 0;
}

void close_slot(std::int32_t& slot) {
    if (slot > 0) common::UNIT_CLOSE(slot);
    slot = 0;
}

bool restart_run() { return modeldb::ANALYSIS_CONTROL.restart_mode == 1; }

// Whole seconds of hundredths, halves away from zero.
std::int64_t seconds_of(std::int64_t hundredths) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(hundredths) / 100.0));
}

} // namespace

void FILE_UNITS() { FILE_UNIT_NUMBERS = FileUnits{}; }

std::int32_t run_file_blocks() { return blocks_opened; }

void OPEN_RUN_FILES(std::int32_t blocks) {
    blocks_opened = blocks;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& slots = RUN_FILE_SLOTS;
    if (!(blocks == 1 && ac.STIFF_SAVE_OPT <= 0)) slots.stf = open_or_create(".STF", restart_run());
    if (ac.STIFF_SAVE_OPT < 0) slots.udf = open_or_create(".UDF", restart_run());
    // A restart of a dynamic run (analysis kind 5 in the step header of
    // ".IDA") goes on with the damping matrix the earlier run saved.
    if (LOAD_STEP_CTL.RAYLEIGH_FLAG == 2)
        slots.sdm = open_or_create(".SDM", restart_run() && IDA_POSITIONS.kind == 5);
    if (SETUP_STATE.stress_record) {
        slots.np2 = open_or_create(".NP2", restart_run());
        slots.np3 = open_or_create(".NP3", restart_run());
        HIST_TRANSFERS_FORGET();
    }
}

void ELM_WRITE(std::int32_t first_word) {
    auto& loop = equations::ELEM_LOOP;
    if (RUN_FILE_SLOTS.elm <= 0 || loop.elm_length <= 0 || loop.ELM_RECORD < 1) return;
    const auto words = static_cast<std::size_t>((loop.elm_length + 3) / 4);
    if (loop.elm_buffer.size() < words) loop.elm_buffer.resize(words, 0);
    loop.elm_buffer[0] = first_word;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(loop.elm_length));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(loop.elm_buffer[i / 4]) >> (8 * (i % 4)));
    modeldb::DA_WRITE_BLOCK(RUN_FILE_SLOTS.elm, loop.ELM_RECORD, bytes.data(), loop.elm_length);
}

void OUTPUT_COUNTS() {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    std::int32_t requests = 0;
    for (const std::int32_t w : ac.output_options) requests += w;
    std::int32_t ranges = 0;
    for (std::size_t k = 0; k < 10; ++k)
        if (ac.output_ranges[2 * k + 1] != 0) ++ranges;
    RUN_SIZES.output_requests = requests;
    RUN_SIZES.output_ranges = ranges;
    // The element routines test their elements against the same first pairs
    // (IN_RANGES), as the set-up marks the printed groups with them.
    auto& list = equations::RANGE_LIST;
    list.pairs.assign(ac.output_ranges.begin(), ac.output_ranges.begin() + 2 * ranges);
    list.RANGE_COUNT = ranges;
}

void INERTIA_RECORD(std::span<float> vector, std::int32_t vec_len, std::int32_t node_count) {
    const auto n = std::min<std::size_t>(vector.size(), static_cast<std::size_t>(std::max(vec_len, 0)));
    std::fill(vector.begin(), vector.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
    const auto& ids = equations::EQUATION_NUMBERS;
    const auto& direction = INERTIA_LOADS.direction;
    // The three translations of nodes 1..node_count; no other node list is
    // read.
    for (std::int32_t node = 1; node <= node_count; ++node)
        for (int d = 1; d <= 3; ++d) {
            const std::int32_t e = ids.eq(node, d);
            if (e > 0 && static_cast<std::size_t>(e) <= n) vector[static_cast<std::size_t>(e) - 1] = direction[static_cast<std::size_t>(d) - 1];
        }
    VEC_WRITE(vector.data(), static_cast<std::int32_t>(n), lds_records().gravity());
}

void MASS_RECORD(std::span<double> mass, std::span<float> buffer, std::int32_t n) {
    const auto count = std::min({mass.size(), buffer.size(), static_cast<std::size_t>(std::max(n, 0))});
    // Every equation's lumped mass as the mass pass formed it, in 4-byte
    // floats.
    for (std::size_t i = 0; i < count; ++i) buffer[i] = static_cast<float>(mass[i]);
    float smallest = 1e10f;
    bool zero = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (buffer[i] > 9.99999993922529e-09 && buffer[i] < smallest) smallest = buffer[i];
        if (buffer[i] == 0.0f) zero = true;
    }
    if (STEP_STATE.INTEGRATION_SCHEME == 3 && zero) {
        for (std::size_t i = 0; i < count; ++i)
            if (buffer[i] == 0.0f) buffer[i] = smallest / 100;
        const char* line1 = " WARNING: Some mass need to be  specified for all degrees of";
        shell::STATUS_TEXT(line1, 1);
        report(FortranFormat("(A/A/A)"), line1, "           freedom when the  Finite  Difference  technique is",
               "           employed (Assigned Mass=.01* Minimum defined Mass).");
    }
    VEC_WRITE(buffer.data(), static_cast<std::int32_t>(count), lds_records().mass());
}

void TIMES_REPORT() {
    const std::int64_t total = seconds_of(CLOCK());
    SOLVER_CONTROL.total_seconds = total;
    if (STEP_STATE.converged == 0) {
        report(FortranFormat("(//5X,A,I10)"), "T O T A L   R U N   T I M E   (Sec) . . . . . . . . . . =", total);
        return;
    }
    static const char* const lines[TIMER_COUNT] = {
        "Time for Input Data Transfer from Database  . . . . =",
        "Time for Address, Block and (Mass) Computation  . . =",
        "Time for Structure Stiffness Matrix Calculation . . =",
        "Time for Computation of load vectors  . . . . . . . =",
        "Time for LDL Decomposition  . . . . . . . . . . . . =",
        "Time for Forward reduction and Backsubstitution . . =",
        "Time for Gap iterations . . . . . . . . . . . . . . =",
        "Time for Printout of Displacement solutions . . . . =",
        "Time for Stress Calculation and Stress printout . . =",
        "Time for writing Postprocessing information . . . . =",
    };
    report(FortranFormat("(///5X,A/)"), "S O L U T I O N   T I M E S   F O R  A N A L Y S I S (sec)");
    const FortranFormat line("(5X,A,I10)");
    std::int64_t sum = 0;
    for (int k = 0; k < TIMER_COUNT; ++k) {
        const std::int64_t s = seconds_of(SOLVER_CONTROL.timers[static_cast<std::size_t>(k)]);
        sum += s;
        report(line, lines[k], s);
    }
    report(line, "Time for Miscellaneous operations . . . . . . . . . =", total - sum);
    report(FortranFormat("(/5X,A,I10)"), "T O T A L   S O L U T I O N   T I M E . . . . . . . =", total);
    shell::STATUS_TEXT("Total solution time (sec) = " + std::to_string(total), 1);
}

void FINAL_REPORT() {
    auto& ac = modeldb::ANALYSIS_CONTROL;
    const auto& ft = modeldb::FILE_TABLE;
    auto& slots = RUN_FILE_SLOTS;
    const std::int32_t blocks = blocks_opened;

    // A file fault in closing the run's files (reported where it happened)
    // still lets the status words say that the run failed; the fault ends
    // the final report after them.
    std::exception_ptr fault;
    try {
        // 1-3. Model database tables.
        if (connectors::CONNECTOR_COUNTS.added_rc_sets > 0) modeldb::DB_DELETE_FILE(".MSH", 4);
        modeldb::DB_CLOSE_FILE(ft.mat, 0);
        modeldb::DB_CLOSE_FILE(ft.itc, 0);
        if (ac.load_option == 1) modeldb::DB_CLOSE_FILE(ft.psr, 0);
        if (LOAD_COUNTS.record3[2] != 0 || ac.constraint_counts[4] > 0) {
            // The coupling sets the connector set-up added to the model's ".ICT"
            // for this run are switched off again, so that the next run of the
            // model does not find them active.
            connectors::CLEAR_ADDED_ICT_SETS();
            modeldb::DB_CLOSE_FILE(ft.ict, 0);
        }
        // 4. ".LDT" was read whole and closed by the set-up; it stays on disk.
        // 5-9. Scratch files.
        if (ac.ITERATION_METHOD == 3) common::FILE_DELETE(".BFG");
        if (SETUP_STATE.stress_record) {
            modeldb::DB_CLOSE_FILE(ft.np1, 0);
            HIST_WRITES_FLUSH();
            close_slot(slots.np2);
            close_slot(slots.np3);
            HIST_TRANSFERS_FORGET();
        }
        if (ac.temperature_load > 0) close_slot(slots.ntp);
        if (!(blocks == 1 && ac.STIFF_SAVE_OPT <= 0)) {
            close_slot(slots.stf);
            if (ac.STIFF_SAVE_OPT <= 0) common::FILE_DELETE(".STF");
        }
        if (ac.STIFF_SAVE_OPT < 0) {
            close_slot(slots.udf);
            common::FILE_DELETE(".STF");
        }
        if (LOAD_STEP_CTL.RAYLEIGH_FLAG == 2 && (blocks != 1 || SOLVER_CONTROL.sparse == 1)) close_slot(slots.sdm);
        // 10. The iterative solver's job file, then the library (the mode word
        // is 2 once the links count as elements).
        if (SOLVER_CONTROL.iterative != 0) {
            std::error_code ec;
            std::filesystem::remove("KRYJOB.PCS", ec);
            equations::PCG_UNLOAD();
        }
        // 11.
        close_slot(slots.elm);
    } catch (const common::RunStop& stop) {
        if (stop.reason() != common::STOP_FILE_FAULT) throw;
        fault = std::current_exception();
        STEP_STATE.converged = 0;
    }

    // 12. The last converged state. A pass that ended before its first step
    // leaves the state it started from; one that ended before its solution
    // control was set up (a model refused while it is read or set up) has
    // none of its own, and the state an earlier run stored stays for a
    // restart.
    const bool converged = (STEP_STATE.converged & 1) != 0;
    float time = STEP_STATE.step_time;
    std::int32_t global = STEP_STATE.RUN_STEP + ac.restart_step;
    if (!converged && STEP_STATE.RUN_STEP > 0) {
        time = static_cast<float>(STEP_STATE.step_time - STEP_STATE.dt);
        global = STEP_STATE.RUN_STEP - 1 + ac.restart_step;
    }
    if (STEP_STATE.solution_set) {
        const std::int32_t restart_words[2] = {HIST_POSITION.np2_next, HIST_POSITION.np3_next};
        modeldb::MAS_PUT_WORDS(7, 30, 1, &time, 0);
        modeldb::MAS_PUT_WORDS(7, 46, 1, &global, 0);
        modeldb::MAS_PUT_WORDS(7, 47, 1, &restart_words[0], 0);
        modeldb::MAS_PUT_WORDS(7, 74, 1, &restart_words[1], 0);
        modeldb::MAS_PUT_WORDS(7, 48, 1, &ac.restart_counter, 0);
        modeldb::MAS_PUT_WORDS(7, 73, 1, &SOLVER_CONTROL.contact_pass_mode, 0);
    }
    // 13. Run status: 1 failed in the run's first step, 3 in the first step
    // of a restart, 2 later. (A run that starts afresh and fails in its
    // second step is not a restart, though the step it leaves written is 1.)
    std::int32_t status = 0;
    if (!converged) {
        const bool first_of_run = STEP_STATE.RUN_STEP == 1;
        status = STEP_STATE.global_step == 1 ? 1 : (first_of_run && ac.restart_step > 0) ? 3 : 2;
    }
    modeldb::MAS_PUT_WORDS(19, 13, 1, &status, 0);
    if (fault) std::rethrow_exception(fault);

    // 14. Timing table.
    TIMES_REPORT();
    close_report();
    if (converged) shell::BEEP();
    // 15. The run time; this write closes ".MAS".
    const auto total = static_cast<std::int32_t>(SOLVER_CONTROL.total_seconds);
    modeldb::MAS_PUT_WORDS(25, 8, 1, &total, 1);

    // 16. The ".IDA" step header, then the release of the run's arrays.
    if (LOAD_COUNTS.lds_reached && IDA_POSITIONS.header > 0) {
        std::int32_t unit = 0, st = 1;
        common::UNIT_OPEN(".IDA", 'B', unit, st);
        if (st == 0) {
            std::uint8_t header[28];
            const std::int32_t end_state = converged ? 0 : (STEP_RESET.reason == 7 ? 2 : 1);
            common::put_i32(header, end_state);
            common::put_i32(header + 4, RUN_SIZES.ANALYSIS_KIND);
            const double increment = converged ? STEP_STATE.dt : STEP_LIMITS.prev_increment;
            double end_time = STEP_LIMITS.step_end_time;
            if (!converged && STEP_STATE.RUN_STEP > 0) end_time -= STEP_STATE.dt;
            common::put_f64(header + 8, increment);
            common::put_f64(header + 16, end_time);
            common::put_i32(header + 24, SOLVER_CONTROL.substeps[0]);
            const std::int64_t pos = IDA_POSITIONS.header;
            common::UNIT_WRITE64(unit, header, static_cast<std::int32_t>(pos & 0xFFFFFFFF),
                                 static_cast<std::int32_t>(pos >> 32), sizeof header);
            common::UNIT_CLOSE(unit);
        }
    }
    // A failed step whose stress block is still pending: the tables of ".STN"
    // are brought up to date (an unfinished block loses its entry).
    if (LOAD_COUNTS.lds_reached && !converged && RESULT_FILE_STATE.block_step != RESULT_FILE_STATE.last_written_step)
        WRITE_STN_STEP(1);
    FREE_STIFF_ARRAYS();
    contact::S2S_MT_FREE();
    if (contact::S2S_CONTROL.contact_present > 0) {
        contact::FREE_CONTACT_ARRAYS();
        contact::PRINT_CONTACT_FORCES(3);
    }
    close_slot(slots.pdp);
    contact::AUTOCONTACT_FREE();
}

} // namespace solver::driver
