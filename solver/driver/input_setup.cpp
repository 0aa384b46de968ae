// The input set-up of a solution pass (SETFLE).
#include "solver/driver/input_setup.h"
#include "solver/driver/element_history.h"
#include "solver/driver/inertia_loads.h"
#include "solver/driver/load_store.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "common/binary_files.h"
#include "common/file_units.h"
#include "common/fortran_format.h"
#include "common/le_bytes.h"
#include "common/path_text.h"
#include "common/record_registry.h"
#include "common/run_hooks.h"
#include "common/run_stop.h"
#include "modeldb/element_library.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/raw_reader.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "modeldb/startup_tables.h"
#include "modeldb/unit_files.h"
#include "solver/connectors/connector_elements.h"
#include "solver/connectors/connector_services.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/file_faults.h"
#include "solver/driver/main_program.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/run_files.h"
#include "solver/driver/solution_control.h"
#include "solver/driver/time_curves.h"
#include "solver/driver/work_arrays.h"
#include "solver/driver/autostep.h"
#include "solver/driver/force_control.h"
#include "solver/driver/nodal_results.h"
#include "solver/driver/stress_file.h"
#include "solver/driver/step_records.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/formation.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/kernels/material_access.h"
#include "solver/equations/skyline/skyline_solver.h"
#include "solver/equations/skyline/sparse_front.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/equations/transforms/plane_frame.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/profile.h"
#include "solver/equations/skyline/sparse_front.h"
#include "solver/materials/material_services.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/screen_text.h"

namespace solver::driver {

// Prepares a solution pass up to the point where its first step can start. SETFLE at the end
// drives the work in a fixed order: it clears the pass records, decides between restart and new
// run, reads the load counts, then reads the equation numbers that are checked against those
// counts. The element pass then settles group options and block sizes, and the group pass uses
// them to build the column heights, write the gap records and collect flags. These flags gather in
// SETUP_STATE and later decide which files, history storage and constraint work the pass needs.
// Fatal findings go through setup_error, which does not return, so the code after a check relies
// on that check having held.
SetupState SETUP_STATE;
GaussTables GAUSS;

namespace {

// Each global record defined above has its own reset action here, so a further record needs a
// further entry. GAUSS is not among the records that reset_pass_records clears; GAUSS_TABLES
// clears it itself before filling it.
const common::RecordReset resets[] = {
    common::RecordReset{[] { SETUP_STATE.reset(); }},
    common::RecordReset{[] { GAUSS.reset(); }},
};

using common::FortranFormat;
// Shared by the load counts, the equation numbers and the load-vector store, both as report line
// and as box text.
const char* const DBASE_MISSING = "Some of the Dbase Files are Missing";

// Groups of these types set the shell flags for non-linearity and history, and are left out of the
// creep rate control.
bool is_shell(std::int32_t t) {
    return t == 7 || t == 9 || t == 10 || t == 12 || t == 13 || t == 14 || t == 30 || t == 31;
}
// Element types the element pass passes over (the gap, 21, is never skipped).
// Type 34, the two-point connector with six DOFs per node slot that the
// connector set-up generates, is taken like type 33: its equations must be
// in the profile.
bool element_pass_skips(std::int32_t t) {
    // Type 28 is passed over here although unsupported_group does not list it: the group pass
    // leaves it, like 19 and 24, to the constraint set-up. Types 19 and 24 do get through this
    // test, so their sizes count in the largest element sizes.
    return t < 1 || t > 34 || t == 4 || t == 5 || t == 17 || (t >= 25 && t <= 29);
}
// Groups the group pass reports as unsupported.
bool unsupported_group(std::int32_t t) {
    // Differs from element_pass_skips in type 28 alone. Adding 28 here would report constraint
    // groups as ignored elements.
    return t < 1 || t > 34 || t == 4 || t == 5 || t == 17 || t == 25 || t == 26 || t == 27 || t == 29;
}
// The argument is group word 6. A match counts the group as plastic and makes the run keep element
// states.
bool plastic_option(std::int32_t o) { return o == 1 || o == 2 || o == 5 || o == 12 || o == 13 || o == 14; }

// Goes in two steps, from the group to its element library and from the library to the type code.
// The group pass tests the library for 0 before it asks for a type.
std::int32_t group_type(std::int32_t g) {
    return modeldb::ELEM_LIBRARY.type_code(modeldb::GROUP_TABLE.library_of(g));
}
// Words 3 and 9 can be changed by the element pass through word_ref, so a value read before such a
// change must not be reused after it.
std::int32_t gw(std::int32_t g, int w) { return modeldb::GROUP_TABLE.word(g, w); }

// The elements of each group, in element order (group g at [g - 1]).
std::vector<std::vector<std::int32_t>> elements_by_group(std::int32_t groups) {
    // A negative group count gives an empty list instead of a huge size from the unsigned
    // conversion.
    std::vector<std::vector<std::int32_t>> lists(static_cast<std::size_t>(std::max(groups, 0)));
    const auto& model = modeldb::MODEL_TABLES;
    for (std::int32_t e = 1; e <= model.ELEM_MAX; ++e) {
        const std::int32_t g = model.group[static_cast<std::size_t>(e) - 1];
        // Elements whose group number lies outside the table enter no list and so take no part in
        // the group pass. Since e rises, the front of each list is the group's lowest element
        // number, whose material set the group pass takes for the whole group.
        if (g >= 1 && g <= groups) lists[static_cast<std::size_t>(g) - 1].push_back(e);
    }
    return lists;
}

// Storage words per element of type t with d nodes (the start-up layout's).
std::int64_t element_storage(std::int32_t t, std::int64_t d, std::int32_t word3) {
    // The node count d is 64 bits wide, so the products are formed in 64 bits. Type 6 with d = 8
    // gives 9 * 8 + 45 = 117 words; type 10 with d = 3 and word3 = 2 gives (54 + 79) * 2 + 15 =
    // 281. A type without a case adds no storage, but its elements are still counted.
    switch (t) {
    case 1: case 3: case 4: return d * (10 * d + 7) + 7;
    case 2: case 18: return 16;
    case 6: case 8: case 22: case 23: return 9 * d + 45;
    case 7: case 9: case 12: case 14: case 30: case 31: return 16 * d + 90;
    case 10: case 13: return (18 * d + 79) * word3 + 15;
    case 15: return d * (36 * d + 7) + 7;
    case 21: return 15;
    default: return 0;
    }
}

std::int32_t layout_nodes(std::int32_t t) {
    if (t < 1 || t > 50) return 0;
    // Row 1 of the layout holds the degrees of freedom per element and row 3 those per node, so 24
    // and 3 give 8 nodes. A zero in row 3 yields 0 nodes and avoids the division.
    const std::int32_t row3 = modeldb::STARTUP_LAYOUT.at(3, t);
    return row3 > 0 ? modeldb::STARTUP_LAYOUT.at(1, t) / row3 : 0;
}

// SETFLE calls this before it tests whether any analysis is wanted, so the words are written even
// for a run that stops right there.
void write_status_words() {
    const std::int32_t zeros[4] = {0, 0, 0, 0};
    const std::int32_t one = 1;
    modeldb::MAS_PUT_WORDS(13, 61, 4, zeros, 0);
    modeldb::MAS_PUT_WORDS(19, 13, 1, &one, 1);
}

// Step 8: the restart decision.
void restart_decision() {
    auto& ac = modeldb::ANALYSIS_CONTROL;
    // Under arc-length control the time does not tell how far the run has come, so a converged
    // time of 0, or one equal to the end time, does not rule out a restart there.
    const bool arc = ac.SOLUTION_CONTROL_MODE == 2;
    std::int32_t mode = ac.restart_mode;
    // Mode 1 keeps the restart counter read from (7/48).
    if (mode != 0 && ac.restart_step == 0) mode = 0;
    // Only mode 1 can restart; every other value takes the last branch and becomes a new run with
    // mode 0.
    if (mode == 1) {
        const float t = ac.last_converged_time, e = ac.end_time;
        // With an end time of 2, a converged time of 0 or 3 starts afresh, 2 ends the run as
        // already complete, and 1 goes on as a restart. With arc-length control, 0 and 2 restart
        // as well, and only 3 starts afresh.
        if ((t == 0 && !arc) || t > e) {
            ac.restart_step = 0;
            mode = 0;
        } else if (t == e && !arc) {
            ac.restart_mode = mode;
            shell::FATAL_BOX("The analysis of this problem has already reached its end time; there is nothing "
                             "left to restart.",
                             2);
            // Both ways out end in RunStop; a quiet end merely leaves out the MSG_STOP call.
            if (ac.quiet_end == 1) throw common::RunStop("the analysis was already complete");
            MSG_STOP(1);
            throw common::RunStop("the analysis was already complete");
        } else {
            // A restart takes its two-pass mode from the analysis control, replacing what the
            // contact control held, so that the contacts are treated as in the run it continues.
            // SETFLE clears two_pass afterwards if this mode is 0.
            contact::S2S_CONTROL.two_pass_mode = ac.two_pass_mode;
            if (ac.two_pass_mode > 0) contact::S2S_CONTROL.two_pass = 1;
        }
    } else {
        // The step is zeroed together with the mode, so that no later code finds a step to resume
        // from in a new run.
        ac.restart_step = 0;
        mode = 0;
    }
    ac.restart_mode = mode;
    // The later steps go by this flag when they choose whether to delete the old .PDP, .ELM and
    // .STR, so it must be settled before any of them runs.
    SETUP_STATE.restart = mode == 1;
}

// The load-vector store ".LDS" (open on its unit) against the counts of
// ".LDT": its records of 4 x VEC_LEN bytes must hold the L load patterns,
// and a store that is not a whole number of records was cut or shifted.
void check_load_store(const std::filesystem::path& ldt, std::int32_t patterns, std::int32_t vec_len) {
    // The unit was stored when SETFLE opened .LDS, which therefore has to happen before the load
    // counts are read. Without a unit the bare suffix serves as the name in the messages.
    const std::int32_t unit = LOAD_COUNTS.lds_unit;
    const std::string lds = unit > 0 ? common::UNIT_TABLE.slots[static_cast<std::size_t>(unit)].path : ".LDS";
    // The store's last record number is L + 17 (a 4-byte integer).
    if (patterns > std::numeric_limits<std::int32_t>::max() - 17) {
        const std::string text = ldt.string() + ": count A " + std::to_string(patterns) +
                                 " (the load patterns) lies outside 0.." +
                                 std::to_string(std::numeric_limits<std::int32_t>::max() - 17);
        setup_error({"Error: " + text}, text);
    }
    // The error-code form of file_size does not throw. On failure its result is meaningless, so ec
    // is looked at before the size is used.
    std::error_code ec;
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(common::resolve_any_case(lds), ec));
    const std::int64_t record = 4 * std::int64_t{vec_len};
    // A vector length of 0 makes the record size 0, which would be a division by zero in the
    // remainder below.
    if (ec || record == 0) return;
    // With a vector length of 300 a record takes 1200 bytes, and two patterns need 2400. A file of
    // 2500 bytes fails the first test and one of 1200 the second, while 3600 passes, since further
    // whole records are allowed.
    if (size % record != 0 || size < record * patterns) {
        const std::string text = lds + ": the load-vector store holds " + std::to_string(size) +
                                 " bytes, not a whole number of records of " + std::to_string(record) +
                                 " bytes (4 x the vector length " + std::to_string(vec_len) + " of " +
                                 ldt.filename().string() + ") holding its " + std::to_string(patterns) +
                                 " load patterns: the file was cut short or bytes were inserted or removed";
        setup_error({"Error: " + text}, text);
    }
}

// Step 14: the three records of ".LDT".
void read_load_counts() {
    auto& lc = LOAD_COUNTS;
    const auto path = common::find_any_case(common::ProblemFileName(".LDT"));
    if (!path) setup_error({DBASE_MISSING}, DBASE_MISSING);
    std::vector<std::vector<std::uint8_t>> records(3);
    try {
        common::SequentialFile f(*path, common::SequentialFile::Mode::read);
        // A record that cannot be read is left empty, so the size test below reports it by number
        // with 0 bytes.
        for (auto& r : records)
            if (!f.read_record(r)) r.clear();
    } catch (const common::FileError& e) {
        setup_error({std::string("Error: The load-vector counts cannot be read: ") + e.what()},
                    std::string("The load-vector counts cannot be read: ") + e.what());
    }
    // Counts of 4-byte integers, so the records need at least 28, 20 and 432 bytes. Longer records
    // pass, and their tail is not looked at.
    const std::size_t need[3] = {7, 5, 108};
    for (std::size_t r = 0; r < 3; ++r)
        if (records[r].size() < 4 * need[r]) {
            const std::string text = path->string() + ": record " + std::to_string(r + 1) + " holds " +
                                     std::to_string(records[r].size()) + " bytes, fewer than the " +
                                     std::to_string(4 * need[r]) + " of its counts";
            setup_error({"Error: " + text}, text);
        }
    // The three loops index the raw bytes directly; the size test above is what keeps them inside
    // the records.
    for (std::size_t k = 0; k < 7; ++k) lc.record1[k] = common::get_i32(&records[0][4 * k]);
    for (std::size_t k = 0; k < 5; ++k) lc.record2[k] = common::get_i32(&records[1][4 * k]);
    for (std::size_t k = 0; k < 108; ++k) lc.record3[k] = common::get_i32(&records[2][4 * k]);
    lc.NEQ = lc.record1[0];
    lc.VEC_LEN = lc.record1[1];
    const std::int64_t nodes = modeldb::NODE_ARRAYS.NODE_COUNT;
    // Ends the run through setup_error, so each test below may build on the ones before it.
    const auto bad = [&](const std::string& what, std::int64_t value, const std::string& allowed) {
        const std::string text = path->string() + ": " + what + " " + std::to_string(value) + " lies outside " + allowed;
        setup_error({"Error: " + text}, text);
    };
    // A node has at most six degrees of freedom, so 100 nodes allow at most 600 equations. The
    // product is formed in 64 bits because nodes is.
    if (lc.NEQ < 0 || lc.NEQ > 6 * nodes) bad("the number of equations", lc.NEQ, "0.." + std::to_string(6 * nodes));
    // The vector holds the free equations first and the prescribed ones behind them. A length
    // below NEQ would make the number of prescribed equations negative.
    if (lc.VEC_LEN < lc.NEQ || lc.VEC_LEN > 6 * nodes)
        bad("the vector length", lc.VEC_LEN, std::to_string(lc.NEQ) + ".." + std::to_string(6 * nodes));
    if (lc.record1[2] < 0) bad("count A", lc.record1[2], "0 and above");
    if (lc.record1[3] < 0) bad("count B", lc.record1[3], "0 and above");
    // No load pattern counts as one, here as in the value stored next, so the store must hold at
    // least one record. The vector length has to be checked first, since it gives the record size.
    check_load_store(*path, std::max(lc.record1[2], 1), lc.VEC_LEN);
    lc.A = lc.record1[2] == 0 ? 1 : lc.record1[2];
    lc.B = lc.record1[3];
    lc.curves = lc.record3[0];
    lc.presc_read = lc.record3[3];
    lc.PRESC_DISP_COUNT = lc.presc_read;
    // Without prescribed displacements the count is still raised to 1, and at least one curve is
    // assumed. presc_read keeps the number as read, which is what SETFLE asks when it clears the
    // prescribed values.
    if (lc.PRESC_DISP_COUNT == 0) {
        lc.PRESC_DISP_COUNT = 1;
        lc.curves = std::max(lc.curves, 1);
    }
    lc.PRESC_BASE_COUNT = lc.presc_read == 0 ? 1 : 0;
    // Comes after the adjustment of curves above: with no prescribed displacements curves is at
    // least 1 by now, so the last word of the record is added in that case whatever the file said.
    if (lc.curves > 0) lc.record3[4] += lc.record3[107];
    lc.reactions = lc.record3[106];
    // For a vector length of 300 and 288 free equations this gives 12 prescribed ones.
    lc.PRESC_COUNT = lc.VEC_LEN - lc.NEQ;
    FILE_UNIT_NUMBERS.lds_record_word = lds_records().reserved();
    // The prescribed-value store: a new run starts it afresh.
    if (!SETUP_STATE.restart) common::FILE_DELETE(".PDP");
    std::int32_t unit = 0, status = 1;
    common::UNIT_CREATE(".PDP", 'B', unit, status);
    if (status != 0) RUN_FILE_FAILED(".PDP");
    // A slot of 0 stands for a store that is not open.
    RUN_FILE_SLOTS.pdp = status == 0 ? unit : 0;
}

// Step 16.1: the equation numbers of ".IDA".
void read_id_array() {
    auto& ids = equations::EQUATION_NUMBERS;
    const std::int32_t nodes = modeldb::NODE_ARRAYS.NODE_COUNT;
    ids.nodes = nodes;
    ids.NEQ = LOAD_COUNTS.NEQ;
    ids.VEC_LEN = LOAD_COUNTS.VEC_LEN;
    // Six entries per node, in node order: DOF d of node n lies at 6 * (n - 1) + d - 1.
    ids.ID_ARRAY.assign(6 * static_cast<std::size_t>(std::max(nodes, 0)), 0);
    std::int32_t unit = 0, status = 1;
    common::UNIT_OPEN(".IDA", 'B', unit, status);
    // A file that exists but will not open is reported with its own cause; only an absent one gets
    // the general message on the next line.
    if (status != 0 && common::FILE_EXISTS(".IDA")) RUN_FILE_FAILED(".IDA");
    if (status != 0) setup_error({DBASE_MISSING}, DBASE_MISSING);
    // Six numbers of 4 bytes per node. The count is widened first, so that a large model does not
    // overflow 32 bits.
    const std::int64_t bytes = 24 * std::int64_t{nodes};
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
    const std::int64_t got = bytes > 0 ? common::UNIT_READ64(unit, raw.data(), 0, 0, bytes) : 0;
    // The path is taken while the unit is still open, because the messages below need it after the
    // close.
    const std::string path = common::UNIT_TABLE.slots[static_cast<std::size_t>(unit)].path;
    common::UNIT_CLOSE(unit);
    // Only a short file is caught here. Bytes beyond the last node are not read, so they pass
    // unnoticed.
    if (got != bytes) {
        const std::string text = path + ": the equation numbers of " + std::to_string(nodes) + " nodes take " +
                                 std::to_string(bytes) + " bytes, and the file holds " +
                                 std::to_string(std::max<std::int64_t>(got, 0)) + ": it was cut short";
        setup_error({"Error: " + text}, text);
    }
    for (std::int64_t k = 0; k < std::max<std::int64_t>(got, 0) / 4; ++k)
        ids.ID_ARRAY[static_cast<std::size_t>(k)] = common::get_i32(&raw[static_cast<std::size_t>(4 * k)]);
    // Each degree of freedom has no equation (0), a free one (1..NEQ) or a
    // prescribed one (NEQ+1..VEC_LEN), and every equation belongs to exactly
    // one degree of freedom: a number changed in the file would join two
    // of them, or drop one from the solution or the reactions.
    const auto refuse = [&](const std::string& what) {
        const std::string text = path + ": " + what;
        setup_error({"Error: " + text}, text);
    };
    // Turns a position in the array back into node and DOF: k = 15 gives node 15 / 6 + 1 = 3 and
    // DOF 15 % 6 + 1 = 4.
    const auto dof_text = [](std::int64_t k) {
        return "node " + std::to_string(k / 6 + 1) + ", DOF " + std::to_string(k % 6 + 1);
    };
    const std::string ranges = " (0 no equation, 1.." + std::to_string(ids.NEQ) + " free, " +
                               std::to_string(std::int64_t{ids.NEQ} + 1) + ".." + std::to_string(ids.VEC_LEN) +
                               " prescribed, from the counts of .LDT)";
    // Remembers for each equation number the position that first used it, with -1 for none yet.
    // Entry 0 is not used, as a 0 means no equation.
    std::vector<std::int64_t> holder(static_cast<std::size_t>(std::max(ids.VEC_LEN, 0)) + 1, -1);
    for (std::int64_t k = 0; k < 6 * std::int64_t{nodes}; ++k) {
        const std::int32_t eq = ids.ID_ARRAY[static_cast<std::size_t>(k)];
        // Must come before the number is used as an index into holder, which ends at VEC_LEN.
        if (eq < 0 || eq > ids.VEC_LEN)
            refuse(dof_text(k) + ": equation number " + std::to_string(eq) + " lies outside 0.." +
                   std::to_string(ids.VEC_LEN) + ranges);
        if (eq == 0) continue;
        auto& first = holder[static_cast<std::size_t>(eq)];
        if (first >= 0)
            refuse(dof_text(k) + ": equation number " + std::to_string(eq) + " is also that of " + dof_text(first) +
                   "; no two degrees of freedom share an equation");
        first = k;
    }
    // The loop above showed that no number is used twice; this one shows that none is left out.
    // Together they match the numbers 1 to VEC_LEN one to one with the numbered degrees of
    // freedom.
    for (std::int32_t eq = 1; eq <= ids.VEC_LEN; ++eq)
        if (holder[static_cast<std::size_t>(eq)] < 0)
            refuse("equation " + std::to_string(eq) + " belongs to no degree of freedom" + ranges);
    // Only free equations have a column in the stiffness; prescribed ones, above NEQ, get none.
    // The heights start at 0 and grow as the group pass adds its elements.
    ids.column_heights.assign(static_cast<std::size_t>(std::max(ids.NEQ, 0)), 0);
    // Start values for a running minimum and maximum, which the group pass hands to PROFILE_ADD
    // with every element.
    ids.lowest_equation = 10'000'000;
    ids.highest_equation = 0;
}

void print_id_array() {
    const auto& ids = equations::EQUATION_NUMBERS;
    report(FortranFormat("(A/A)"), "  ", "      *******   I D     A R R A Y   ******");
    const FortranFormat line("(I10,6I10)");
    for (std::int32_t n = 1; n <= ids.nodes; ++n) {
        // Nodes that are not defined are left out of the table; for the others all six numbers are
        // printed, zeros included.
        if (!modeldb::NODE_ARRAYS.defined(n)) continue;
        std::array<std::int32_t, 6> eqs{};
        for (int d = 1; d <= 6; ++d) eqs[static_cast<std::size_t>(d) - 1] = ids.eq(n, d);
        report(line, n, eqs);
    }
}

// Items of ".ICT", read from its header without opening the table (which
// would create an empty file when there is none).
std::int32_t ict_items() {
    modeldb::RawReader reader;
    std::int32_t items = 0;
    // Here a result other than 0 means success, the reverse of the status words of the unit calls.
    // Without a readable table the number of items stays 0.
    if (modeldb::DBF_RAW_OPEN(reader, ".ICT") != 0) items = reader.header[modeldb::HDR_IN_USE];
    reader.close();
    return std::max(items, 0);
}

// The element pass: options, flags and the largest element sizes.
void element_pass() {
    auto& su = SETUP_STATE;
    auto& groups = modeldb::GROUP_TABLE;
    const auto& model = modeldb::MODEL_TABLES;
    const std::int32_t group_rows = groups.rows_count();
    su.incompatible.assign(static_cast<std::size_t>(group_rows), 0);
    // Marks groups whose first element has been looked at, because the choice of incompatible
    // modes below is made once per group.
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(group_rows), 0);
    for (std::int32_t e = 1; e <= model.ELEM_MAX; ++e) {
        const std::int32_t g = model.group[static_cast<std::size_t>(e) - 1];
        if (g < 1 || g > group_rows) continue;
        // Bond and surface-contact elements (library 38) are no gaps and
        // carry no element options.
        if (groups.library_of(g) == 38) continue;
        const std::int32_t t = group_type(g);
        // Without word 7, word 9 has no effect. It is cleared before w9 is read, so options 1 and
        // 2 count as mixed materials, and later as large strain, only in groups that have both
        // words set.
        if (gw(g, 7) == 0) groups.word_ref(g, 9) = 0;
        if (element_pass_skips(t) && t != 21) continue;
        const std::int32_t row1 = modeldb::STARTUP_LAYOUT.at(1, t), row3 = modeldb::STARTUP_LAYOUT.at(3, t);
        su.largest_elem_dofs = std::max(su.largest_elem_dofs, row1);
        // Type 3 counts with 3 nodes whatever the layout gives; for the other types the count is
        // the quotient of the two rows, or 0 where row 3 is empty.
        su.largest_node_count = std::max(su.largest_node_count, t == 3 ? 3 : (row3 > 0 ? row1 / row3 : 0));
        // Gaps enter the largest element and node counts but not the DOFs per node.
        if (t != 21) su.largest_dofs_per_node = std::max(su.largest_dofs_per_node, row3);
        const std::int32_t option = gw(g, 6), w4 = gw(g, 4), w5 = gw(g, 5), w9 = gw(g, 9);
        const bool mixed_material = option == 3 || option == 6 || ((option == 1 || option == 2) && w9 == 1);
        // The integration option (group word 3) of the continuum groups: each
        // element routine defines its options 0 to 2 itself (default, QM6 or
        // hybrid, full or high-order integration), so they are kept; only a
        // value below 0, which none offers, becomes 1.
        if (t == 6 || t == 8 || t == 22 || t == 23) {
            // A reference into the group table, so the changes below reach all later readers of
            // word 3, including the test for incompatible modes further down and the group pass.
            std::int32_t& w3 = groups.word_ref(g, 3);
            if (w3 >= 3) {
                if (mixed_material) su.mixed = true;
            } else if (w3 == 0 && (t == 23 || (t == 22 && w4 != 0)) && mixed_material) {
                // A type 23 group with option 3 and word 3 left at 0 gets 3 here. Its next element
                // then finds 3 and takes the first branch, which sets the same flag, so repeating
                // this for every element does no harm.
                w3 = 3;
                su.mixed = true;
            } else if (w3 < 0) {
                w3 = 1;
            }
        }
        if (is_shell(t) && (gw(g, 7) != 0 || option != 0 || gw(g, 8) != 0)) su.nonlinear_shell = true;
        const auto gi = static_cast<std::size_t>(g) - 1;
        // The first element decides for its whole group, so a group with different node counts
        // gets the mark that fits its first one. The test reads word 3 again because the lines
        // above may just have changed it.
        if (!seen[gi]) {
            seen[gi] = 1;
            const std::int32_t n = static_cast<std::int32_t>(model.nodes_of(e).size());
            if (t == 8 && n == 4 && gw(g, 3) <= 1) {
                su.incompatible[gi] = 1;
                su.incompatible_plane = true;
            } else if (t == 6 && n == 8 && gw(g, 3) <= 1) {
                su.incompatible[gi] = 2;
                su.incompatible_solid = true;
            }
        }
        if (t == 21) {
            ++su.gap_elements;
            // Word 7 is added once per element, so three gaps in a group with word 7 = 2 add 6.
            // With word 5 at 1 or more, only the largest word 5 and material set are kept.
            if (w5 < 1) {
                su.gap_property_count += gw(g, 7);
            } else {
                su.largest_gap_word5 = std::max(su.largest_gap_word5, w5);
                su.largest_gap_material = std::max<std::int32_t>(su.largest_gap_material, model.material_set[static_cast<std::size_t>(e) - 1]);
            }
        }
        // Options above 100 are the user materials; the group pass also counts their groups.
        if (option > 100) su.user_material = true;
        if (((t >= 6 && t <= 9) || t == 12 || t == 14 || t == 22 || t == 23 || t == 30 || t == 31) && w5 == 1)
            su.large_strain_output = true;
        if ((t == 10 || t == 13) && w4 > 0) su.large_strain_output = true;
    }
    // Higher-order plane and solid groups that asked for QM6 or the hybrid
    // formulation (option 1) take full integration.
    for (std::int32_t g = 1; g <= modeldb::GROUP_COUNTS.highest_group && g <= group_rows; ++g) {
        const std::int32_t t = group_type(g);
        // A zero mark means that the group's first element was not the 4-node plane or 8-node
        // solid. This needs the marks of all groups, so it runs after the element loop and not
        // within it.
        if ((t == 6 || t == 8) && su.incompatible[static_cast<std::size_t>(g) - 1] == 0 && gw(g, 3) == 1) {
            groups.word_ref(g, 3) = 2;
            report(FortranFormat("(/A/A,I5)"), "Note:  QM6/HYB options do not apply to higher order elements; ",
                   "Full integration option is used for element group", g);
        }
    }
    STEP_STATE.gap_count = su.gap_elements;
    // Element blocks.
    auto& loop = equations::ELEM_LOOP;
    // For 12000 elements without gaps the block takes 5000 elements. With 24 DOFs and 8 nodes
    // each, that would be 120000 words and 40000 nodes, and both are cut to 30000. Small models
    // still get a block of 200 elements.
    std::int64_t E = std::clamp<std::int64_t>(model.ELEM_TOTAL - su.gap_elements, 200, 5000);
    std::int64_t words = std::min<std::int64_t>(E * su.largest_elem_dofs, 30000);
    std::int64_t nodes = std::min<std::int64_t>(E * su.largest_node_count, 30000);
    // Applied after the cap, so a long .ICT table can push the node space above 30000. Two entries
    // are kept per item.
    nodes = std::max<std::int64_t>(nodes, 2 * std::int64_t{ict_items()});
    // Raised after the caps as well, because one block must take all gaps at once: 6000 gaps lift
    // the block to at least 6000 elements and 108000 words.
    if (su.gap_elements > 0) {
        E = std::max<std::int64_t>(E, su.gap_elements);
        words = std::max<std::int64_t>(words, 18 * std::int64_t{su.gap_elements});
    }
    loop.elements_per_block = static_cast<std::int32_t>(E);
    loop.words_per_block = static_cast<std::int32_t>(words);
    loop.nodes_per_block = static_cast<std::int32_t>(nodes);
    // Has to follow the three block sizes stored just above, which it lays the work block out by.
    LAYOUT_WORK_BLOCK(0, 0);
    if (su.gap_property_count > 0) ALLOC_WORK_ARRAYS(2);
}

// One framed record of ".GAP" for a gap group.
struct GapRecord {
    // Parallel lists with one entry per gap. The group pass skips an element before it appends
    // anything, so the lists keep the same length, and the numbers of gap i start at 18 * i in
    // ints and floats.
    std::vector<std::int32_t> material, rc, element, fourth;
    std::vector<std::int32_t> ints;  // 18 per gap
    std::vector<float> floats;       // 18 per gap
};

void write_gap_record(common::SequentialFile& file, std::int32_t g, const GapRecord& r) {
    const auto n = static_cast<std::int32_t>(r.element.size());
    // The number of integers or floats for all gaps, written ahead of the gap count. Three gaps
    // give 54, and the whole record then has 2 + 20 + 40 * 3 = 142 words, or 568 bytes.
    const std::int32_t K = 18 * n;
    common::ByteWriter w;
    w.i32(K);
    w.i32(n);
    // Positions in this header are the file format. Group words 2 to 6 stand in it twice, at the
    // second to sixth place and again after the element total, so a change to one copy has to be
    // made in the other.
    const std::int32_t header[20] = {n,     gw(g, 2), gw(g, 3), gw(g, 4), gw(g, 5), gw(g, 6), g,
                                     gw(g, 8), 3, modeldb::MODEL_TABLES.ELEM_TOTAL, gw(g, 2), gw(g, 3),
                                     gw(g, 4), gw(g, 5), gw(g, 6), 0, 0, 0, gw(g, 9), 0};
    for (const std::int32_t v : header) w.i32(v);
    for (const auto* a : {&r.material, &r.rc, &r.element, &r.fourth})
        for (const std::int32_t v : *a) w.i32(v);
    for (const std::int32_t v : r.ints) w.i32(v);
    for (const float v : r.floats) w.f32(v);
    file.write_record(w.data());
}

// The free degrees of freedom of the ignored groups' nodes that no element
// of the groups that run holds: named in the report, for without a
// connector, contact or constraint that holds them the stiffness is
// singular there.
void report_unheld_dofs(std::vector<std::int32_t> nodes, const std::vector<char>& held) {
    const auto& ids = equations::EQUATION_NUMBERS;
    // The list arrives with a node repeated for each ignored element that uses it. Sorting brings
    // equal numbers together so that unique can drop them, and it puts the report in node order.
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    bool headed = false;
    for (const std::int32_t node : nodes) {
        std::string dofs;
        for (int d = 1; d <= 6; ++d) {
            const std::int32_t q = ids.eq(node, d);
            // held ends at NEQ, so the size test also leaves out prescribed equations, which need
            // no element to hold them. A 0 means that the DOF has no equation.
            if (q >= 1 && static_cast<std::size_t>(q) < held.size() && held[static_cast<std::size_t>(q)] == 0)
                dofs += " " + std::to_string(d);
        }
        if (dofs.empty()) continue;
        // The heading is printed only when the first such node turns up, so a sound model gets no
        // warning at all.
        if (!headed) {
            report(FortranFormat("(/A/A)"), "Warning:  ",
                   "Degrees of freedom that only ignored elements have (no element that runs holds them):");
            headed = true;
        }
        report_line("     Node" + common::fmt_i(node, 8) + "   DOF" + dofs);
    }
}

// The group pass: element checks, the equation profile, storage and the gap
// records.
void group_pass() {
    auto& su = SETUP_STATE;
    const auto& model = modeldb::MODEL_TABLES;
    auto& loop = equations::ELEM_LOOP;
    auto& ids = equations::EQUATION_NUMBERS;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const std::int32_t group_rows = modeldb::GROUP_TABLE.rows_count();
    const auto lists = elements_by_group(group_rows);
    su.print_group.assign(static_cast<std::size_t>(group_rows), 0);
    // Stays empty until the first gap group, so a model without one neither deletes nor creates
    // .GAP here. The file then stays open for the following groups and is closed when this
    // function returns.
    std::optional<common::SequentialFile> gap_file;
    std::int32_t geometric = 0;
    // The free equations the elements that run hold, and the nodes of the
    // ignored groups' elements.
    std::vector<char> held(static_cast<std::size_t>(std::max(ids.NEQ, 0)) + 1, 0);
    // Marks only free equations; numbers of 0 and those above NEQ fall outside the test. Both the
    // count and the size of the list limit the loop.
    const auto hold = [&](std::span<const std::int32_t> lm, std::int32_t count) {
        for (std::int32_t k = 0; k < count && k < static_cast<std::int32_t>(lm.size()); ++k) {
            const std::int32_t q = lm[static_cast<std::size_t>(k)];
            if (q >= 1 && static_cast<std::size_t>(q) < held.size()) held[static_cast<std::size_t>(q)] = 1;
        }
    };
    std::vector<std::int32_t> ignored_nodes;
    for (std::int32_t g = 1; g <= group_rows; ++g) {
        const std::int32_t library = modeldb::GROUP_TABLE.library_of(g);
        if (library == 0) continue;  // no such group
        const std::int32_t t = group_type(g);
        // An ignored group adds nothing to the profile or the counts. Its nodes are kept for the
        // report at the end, since their degrees of freedom may now have no stiffness.
        if (unsupported_group(t)) {
            shell::STATUS_TEXT("Element type is not supported: element group no. " + std::to_string(g), 1);
            report(FortranFormat("(/A/A,I5/A/A,I5)"), "Warning:  ", "Element type is not supproted:  element group no.=", g,
                   "Thus, elements associated with this group are ignored.", "Element library no.=", library);
            for (const std::int32_t e : lists[static_cast<std::size_t>(g) - 1]) {
                // SET_EGROUP loads the element's nodes into the shared loop record and its sets
                // into CUR_GROUP. A result other than 0 means that these do not belong to this
                // element, so it is skipped.
                if (elements::SET_EGROUP(e) != 0) continue;
                for (std::int32_t k = 0; k < loop.node_count && k < static_cast<std::int32_t>(loop.nodes.size()); ++k)
                    if (loop.nodes[static_cast<std::size_t>(k)] != 0) ignored_nodes.push_back(loop.nodes[static_cast<std::size_t>(k)]);
            }
            continue;
        }
        if (t == 19 || t == 24 || t == 28) continue;  // constraint groups: their own set-up
        // PRINT_RANGE_MARK reads the group from here, so it must be set before the element loop
        // below.
        su.current_group = g;
        const auto& elements = lists[static_cast<std::size_t>(g) - 1];
        const std::int32_t option = gw(g, 6), w3 = gw(g, 3), w7 = gw(g, 7), w8 = gw(g, 8), w9 = gw(g, 9);
        // Generated groups of bond and surface-contact elements (library 38,
        // type code 21 like the gap groups) hold no gaps: their couplings join
        // the stiffness structure through the surface set-up.
        if (library == 38) continue;
        // Preloaded bolt bars keep the elongation their preload step locked
        // in history records, from which a restart goes on.
        for (std::size_t k = 0; k < elements.size() && !su.bolt_history; ++k)
            su.bolt_history = connectors::preloaded_bolt_bar(
                model.rc_values_of(model.rc_set[static_cast<std::size_t>(elements[k]) - 1]));

        if (t == 21) {
            GapRecord rec;
            for (const std::int32_t e : elements) {
                if (elements::SET_EGROUP(e) != 0) continue;
                rec.element.push_back(e);
                rec.material.push_back(elements::CUR_GROUP.material_set);
                rec.rc.push_back(elements::CUR_GROUP.rc_set);
                rec.fourth.push_back(0);
                std::array<std::int32_t, 18> ints{};
                std::array<float, 18> floats{};
                // The gap's node numbers in element order; node-to-node gaps
                // keep their direction and tangent in floats 1-6, the others
                // the coordinates of their source nodes.
                const std::int32_t count = std::min(loop.node_count, 18);
                // Starts at zero, so a node place that is empty counts as the origin in the
                // differences formed below.
                std::array<std::array<float, 3>, 18> xyz{};
                for (std::int32_t k = 0; k < count; ++k) {
                    const std::int32_t node = loop.nodes[static_cast<std::size_t>(k)];
                    ints[static_cast<std::size_t>(k)] = node;
                    if (node == 0) continue;
                    // Leaves the coordinates in su.node_xyz, from where the next line copies them
                    // before the next node overwrites them. An undefined node is only counted
                    // here, and SETFLE stops for it later.
                    NODE_CHECK(2, node);
                    xyz[static_cast<std::size_t>(k)] = su.node_xyz;
                    // Gaps act on the three translations only, so the rotations of their nodes do
                    // not count as held.
                    const std::array<std::int32_t, 3> translations{ids.eq(node, 1), ids.eq(node, 2), ids.eq(node, 3)};
                    hold(translations, 3);
                }
                // Floats 1 to 3 become the vector from the first to the second node, and floats 4
                // to 6 the one from the first to the third, or zeros without a third node. Nodes
                // at (1, 0, 0) and (1, 0, 2) give 0, 0, 2.
                if (gw(g, 5) == 0) {
                    for (std::size_t i = 0; i < 3; ++i) {
                        floats[i] = xyz[1][i] - xyz[0][i];
                        floats[3 + i] = count >= 3 && ints[2] != 0 ? xyz[2][i] - xyz[0][i] : 0.0f;
                    }
                    const std::int32_t word1 = gw(g, 2);
                    // A negative word 2 carries the direction itself: -3 gives f = 0 and d = 3.
                    // Otherwise words 3 and 4 supply the two values.
                    const std::int32_t f = word1 < 0 ? 0 : gw(g, 3), d = word1 < 0 ? -word1 : gw(g, 4);
                    contact::GAP_DIRECTION(std::span<float, 6>(floats.data(), 6), f, d, gw(g, 6) == 1 ? 1 : 0,
                                           su.gaps + 1);
                } else {
                    // Six sources at most, because each takes three of the 18 floats. The clamp
                    // also makes a word of 0 or below count as one source.
                    const std::int32_t sources = std::clamp(gw(g, 9), 1, 6);
                    for (std::int32_t k = 0; k < sources && k < count; ++k)
                        for (std::size_t i = 0; i < 3; ++i)
                            floats[3 * static_cast<std::size_t>(k) + i] = xyz[static_cast<std::size_t>(k)][i];
                }
                rec.ints.insert(rec.ints.end(), ints.begin(), ints.end());
                rec.floats.insert(rec.floats.end(), floats.begin(), floats.end());
                ++su.gaps;
                // Tested after the counter was raised, so gap 20000 is accepted and the next one
                // stops the run.
                if (su.gaps > 20000)
                    setup_error({"Error: Total number of gaps can not exceed :" + common::fmt_i(20000, 7)},
                                "Error: Total number of gaps can not exceed : 20000");
            }
            ++su.gap_groups;
            // Any old file is deleted just once, at the first gap group; later groups add their
            // record to the same open file. A group whose elements were all skipped still writes a
            // record with zero gaps.
            if (!gap_file) {
                common::FILE_DELETE(".GAP");
                try {
                    gap_file.emplace(common::ProblemFileName(".GAP"), common::SequentialFile::Mode::write);
                } catch (const common::FileError& e) {
                    setup_error({std::string("Error: ") + e.what()}, e.what());
                }
            }
            try {
                write_gap_record(*gap_file, g, rec);
            } catch (const common::FileError& e) {
                setup_error({std::string("Error: ") + e.what()}, e.what());
            }
            // Gap groups leave here, so they add no column heights and are not counted as element
            // groups. A model of gaps alone is therefore refused by SETFLE for having no elements.
            continue;
        }

        // An element group in use.
        ++su.groups_counted;
        su.group_type_codes.push_back(t);
        su.group_libraries.push_back(library);
        // Holds for word 8 equal to 1 or negative; types 15 and 16 are exempt. A value above 1 is
        // noted by its own flag below.
        if (t != 15 && t != 16 && w8 != 0 && w8 < 2) {
            su.word8_count += std::abs(w8);
            // Groups come in rising order, so the first match stays and the last one is
            // overwritten each time.
            if (su.first_word8_group == 0) su.first_word8_group = g;
            su.last_word8_group = g;
        } else if ((option == 2 || option == 13) && (t == 6 || t == 23)) {
            ++su.word8_class_count;
        }
        if (w8 > 1) su.word8_above1 = true;
        if (plastic_option(option)) ++su.plastic;
        if (option == 3) ++su.class3;
        if (option == 4) ++su.class4;
        if (option == 6) ++su.class6;
        // Options 1 and 2 count only with word 9 set, which the element pass has already cleared
        // for groups without word 7.
        const bool large_strain = ((option == 1 || option == 2) && w9 == 1) || option == 8 || option == 10 ||
                                  option == 11 || (t == 18 && option == 2);
        if (large_strain) ++su.large_strain;
        if (option > 100) {
            ++su.user;
            su.user_material = true;
        }
        // The user plasticity models keep their points' state in history
        // records (GROUP_START), so the run prepares the history storage.
        if (option == 103 || option == 104) su.element_state = true;
        // The lowest element's material set stands for the whole group, and 0 is asked for when
        // the group is empty.
        const std::int32_t first_set =
            elements.empty() ? 0 : model.material_set[static_cast<std::size_t>(elements.front()) - 1];
        std::int32_t curve_flag = 0;
        GET_MATSET_CURVE_FLAG(curve_flag, first_set);
        if (is_shell(t)) {
            if (w7 != 0 || option != 0 || w8 != 0) su.nonlinear_shell = true;
            // nonlinear_shell covers the whole model and was already filled by the element pass.
            // One non-linear shell group therefore makes the linear ones keep history as well.
            if (option + w7 != 0 || w8 != 0 || su.nonlinear_shell || curve_flag != 0 || ac.temperature_load != 0)
                su.shell_history = true;
        }
        if ((t == 1 || t == 3 || t == 15) && (option + w7 != 0 || curve_flag != 0 || ac.temperature_load != 0))
            su.beam_history = true;
        if (t == 15) su.immersed_pipe = true;
        if (plastic_option(option) || large_strain || w7 == 2) su.element_state = true;
        // The hybrid hexahedra of a solid group with large displacements keep
        // their turn in the history records.
        if (t == 6 && w7 != 0) su.element_state = true;
        // A creep group keeps its points' creep states in the history records
        // too (directory section 0), whatever its material.
        if (t != 15 && t != 16 && w8 != 0 && w8 < 2) su.element_state = true;
        if (t != 15 && t != 16 && w8 == 1 && !is_shell(t)) su.creep_rate_control = true;
        su.word7_sum += w7;
        su.word9_sum += w9;
        if (w7 != 0) ++geometric;
        // Adds up over the groups: option 2 with words 7 and 8 both 1 adds 4. A word 8 above 1
        // adds nothing here; SETFLE adds 1 for it once for the whole model.
        STEP_STATE.NONLINEAR += option + w7 + (w8 > 1 ? 0 : w8);

        const std::int32_t row3 = t <= 50 ? modeldb::STARTUP_LAYOUT.at(3, t) : 0;
        // Worked out once per group from the node count of the layout, not from the nodes an
        // element really has, so every element of the group adds the same amount.
        const std::int64_t storage = element_storage(t, layout_nodes(t), w3);
        for (const std::int32_t e : elements) {
            if (elements::SET_EGROUP(e) != 0) continue;
            std::int32_t type = t, count = loop.node_count, element = e;
            materials::NODECOUNT_MSG(type, count, element);
            std::int32_t dofs = 0, second = 0;
            // For these types GROUP_TYPE_CODES supplies the number of degrees of freedom. For the
            // others it is nodes times DOFs per node, so 4 nodes with 6 each give 24, after each
            // node present has been checked.
            if (t == 6 || t == 8 || t == 18 || t == 22 || t == 23 || t == 32 || t == 33 || t == 34) {
                GROUP_TYPE_CODES(dofs, second);
            } else {
                for (std::int32_t k = 0; k < loop.node_count; ++k)
                    if (loop.nodes[static_cast<std::size_t>(k)] != 0) NODE_CHECK(2, loop.nodes[static_cast<std::size_t>(k)]);
                elements::GET_ELEM_DOFS(loop.node_count, row3);
                dofs = loop.node_count * row3;
            }
            // ELEM_LM is shared by all elements, so it must hold this element's equations by now.
            // The calls widen the column heights and the range of equations that read_id_array set
            // up.
            equations::PROFILE_ADD(ids.column_heights, dofs, elements::ELEM_DOFS.ELEM_LM, ids.lowest_equation,
                                   ids.highest_equation);
            hold(elements::ELEM_DOFS.ELEM_LM, dofs);
            PRINT_RANGE_MARK(e);
            SELECT_OUTPUT_GROUPS(e, loop.node_count, loop.nodes, 1);
            STEP_STATE.element_storage += storage;
            ++STEP_STATE.element_count;
            // Stress-record length of mixed-formulation and option-4 plane groups.
            if ((t == 6 || t == 23) && w3 >= 3 && dofs >= 25) su.stress_record_length = 2048;
            // Raises the length only from a smaller value, so a model that also has groups needing
            // 2048 keeps that length whatever the group order.
            if (t == 8 && w3 == 4 && dofs > 12 && su.stress_record_length < 1024) su.stress_record_length = 1024;
        }
    }
    STEP_RESET.geometric_groups = geometric;
    STEP_STATE.gap_groups = su.gap_groups;
    // Runs after the last group, since a later group may still hold a degree of freedom that an
    // ignored one left free.
    report_unheld_dofs(ignored_nodes, held);
}

} // namespace

// SETFLE calls this first because its later steps add to many of these records, such as NONLINEAR,
// the gap counts and the element storage. Without the reset a second pass would go on counting
// from the first.
void reset_pass_records() {
    STEP_STATE.reset();
    STEP_LIMITS.reset();
    STEP_SCRATCH.reset();
    STEP_RESET.reset();
    LOAD_STEP_CTL.reset();
    CREEP_PCG_CONTROL.reset();
    RESULT_STEP_LIST.reset();
    LOAD_COUNTS.reset();
    RUN_SIZES.reset();
    SETUP_STATE.reset();
    BLOCK_TABLE.reset();
    TIME_CURVE_DATA.reset();
    HIST_POSITION.reset();
    IDA_POSITIONS.reset();
    INERTIA_LOADS.reset();
    RUN_FILE_SLOTS.reset();
    VECTORS.reset();
    GAP_STORE.reset();
    NODE_PAIRS.reset();
    SPARSE_ARRAYS.reset();
    equations::EQUATION_NUMBERS.reset();
    equations::ELEM_LOOP.reset();
    elements::CUR_GROUP.reset();
    elements::ELEM_DOFS.reset();
    connectors::CONNECTOR_COUNTS.reset();
    CONTROL_STATE.reset();
    LOAD_STORE.reset();
    NODAL_TEMPERATURES.reset();
    ELEM_UPDATE_CTL.reset();
    RESULT_FILE_STATE.reset();
    RESULT_NODE_COUNTS.reset();
    AUTOSTEP_STATE.reset();
    equations::STIFF_STORE.reset();
    equations::EQUATION_CONTROL.reset();
    // Only these three fields are cleared. The others, such as the solver choice and the contact
    // pass mode, are input to this pass and SETFLE reads them after this call.
    SOLVER_CONTROL.pass_pending = 0;
    SOLVER_CONTROL.element_stop = false;
    SOLVER_CONTROL.timers = {};
}

// Writes the lines to the report before it shows the box and ends the run. SETFLE passes no lines
// when the report itself could not be opened, so that nothing is written to it.
[[noreturn]] void setup_error(const std::vector<std::string>& report_lines, const std::string& box_text) {
    for (const auto& line : report_lines) report_line(line);
    shell::FATAL_BOX(box_text, 2);
    RUN_END();
}

void GAUSS_TABLES() {
    auto& g = GAUSS;
    g.reset();
    // The constants are rounded to single precision and then widened, so they differ from the
    // exact values in about the eighth digit. Plain double constants would shift the results
    // slightly.
    const auto f = [](float v) { return static_cast<double>(v); };
    // Row n - 1 holds the n-point Gauss-Legendre rule on -1..1, and unused places are zero. The
    // weights of each rule add up to 2, the length of the interval.
    g.points[0] = {0, 0, 0, 0};
    g.weights[0] = {2.0, 0, 0, 0};
    g.points[1] = {-f(0.57735026f), f(0.57735026f), 0, 0};
    g.weights[1] = {1.0, 1.0, 0, 0};
    g.points[2] = {-f(0.77459669f), 0.0, f(0.77459669f), 0};
    g.weights[2] = {f(0.55555558f), f(0.88888890f), f(0.55555558f), 0};
    g.points[3] = {-f(0.86113632f), -f(0.33998104f), f(0.33998104f), f(0.86113632f)};
    g.weights[3] = {f(0.34785485f), f(0.65214515f), f(0.65214515f), f(0.34785485f)};
    const double t = 0.3333333333334;
    // Entry k of xi goes with entry k of eta. The first four pairs are the corners from (1, 1) by
    // way of (-1, 1), the next four the mid-sides, the next eight the third points on the sides,
    // and the last four the inner points (±t, ±t).
    g.xi = {1, -1, -1, 1, 0, -1, 0, 1, t, -1, -t, 1, -t, -1, t, 1, t, -t, -t, t};
    g.eta = {1, 1, -1, -1, 1, 0, -1, 0, 1, t, -1, -t, 1, -t, -1, t, t, t, -t, -t};
}

// The number means a node in modes 2 and 5 to 12, an element in mode 3 and a material in mode 4.
void NODE_CHECK(std::int32_t mode, std::int32_t number) {
    auto& su = SETUP_STATE;
    if (mode == 2 || (mode >= 5 && mode <= 12)) {
        const auto& nodes = modeldb::NODE_ARRAYS;
        if (!nodes.defined(number)) {
            // Counted but not fatal, so that one run reports all undefined nodes. SETFLE stops
            // after the set-up steps if the count is above 0.
            ++su.missing_nodes;
            // A constraint set number above 0 makes the message name that set; otherwise the
            // element at work is named.
            if (su.constraint_set > 0)
                report(FortranFormat("(A,I8,A,I8)"), " Node", number, " is not defined for Constr. Set",
                       su.constraint_set);
            else
                report(FortranFormat("(A,I8,A,I8)"), " Node", number, " is not defined for element",
                       equations::ELEM_LOOP.current);
            return;
        }
        const auto i = static_cast<std::size_t>(number) - 1;
        su.node_xyz = {static_cast<float>(nodes.NODE_X[i]), static_cast<float>(nodes.NODE_Y[i]),
                       static_cast<float>(nodes.NODE_Z[i])};
        // The box grows only while SETFLE has the group pass running, so nodes checked at other
        // times do not change the model size.
        if (su.collect_box)
            for (std::size_t k = 0; k < 3; ++k) {
                su.box_min[k] = std::min<double>(su.box_min[k], su.node_xyz[k]);
                su.box_max[k] = std::max<double>(su.box_max[k], su.node_xyz[k]);
            }
    } else if (mode == 3) {
        if (elements::SET_EGROUP(number) != 0) return;
        auto& loop = equations::ELEM_LOOP;
        // Cuts the element's node list at its first empty place: nodes 5, 8, 0, 9 leave a count of
        // 2, and the 9 is no longer used.
        for (std::int32_t k = 0; k < loop.node_count; ++k)
            if (loop.nodes[static_cast<std::size_t>(k)] == 0) {
                loop.node_count = k;
                break;
            }
    } else if (mode == 4) {
        const std::int32_t mat = modeldb::FILE_TABLE.mat;
        su.mat_field82 = {modeldb::DB_GET_REAL(mat, number, 82), modeldb::DB_GET_REAL(mat, number, 83)};
        // Cleared for each material, so that one without an item, or with a number above 20, does
        // not keep the values of the one before.
        su.wmt_values.fill(0);
        const std::int32_t item = number <= 20 ? modeldb::DB_GET_INT(mat, number, 156) : 0;
        if (item > 0) modeldb::DB_GET_REALS(modeldb::FILE_TABLE.wmt, item, 11, 151, su.wmt_values.data());
    }
    // Any other mode does nothing: mode 1, and modes 13 and 14 (appending
    // generated elements), which no caller asks for.
}

void PRINT_RANGE_MARK(std::int32_t element) {
    auto& su = SETUP_STATE;
    const std::int32_t g = su.current_group;
    if (g < 1 || static_cast<std::size_t>(g) > su.print_group.size()) return;
    auto& mark = su.print_group[static_cast<std::size_t>(g) - 1];
    // One element within a range is enough for the whole group, so the remaining elements need no
    // search.
    if (mark) return;
    const auto& ranges = modeldb::ANALYSIS_CONTROL.output_ranges;
    // The ranges are stored as pairs of first and last element, and at most 10 are used. With the
    // pairs 1-50 and 101-120, element 110 matches the second. Without ranges nothing is marked
    // here, and SETFLE then marks every group.
    const std::int32_t count = std::clamp(RUN_SIZES.output_ranges, 0, 10);
    for (std::int32_t k = 0; k < count; ++k)
        if (element >= ranges[static_cast<std::size_t>(2 * k)] && element <= ranges[static_cast<std::size_t>(2 * k + 1)]) {
            mark = 1;
            return;
        }
}

void SETFLE() {
    auto& ac = modeldb::ANALYSIS_CONTROL;
    auto& su = SETUP_STATE;
    // 1. The pass starts clean (the abort flag keeps a stop asked for earlier).
    reset_pass_records();
    // 2, 3. Status words of a run in progress.
    write_status_words();
    if (ac.word_19_5 == 1) throw common::RunStop("the master control file asks for no analysis");
    // 4-6.
    GAUSS_TABLES();
    // Looked up once and used again near the end, where it decides whether the temperature file
    // .NTP is created or must already exist.
    su.hto_exists = common::find_any_case(common::ProblemFileName(".HTO")).has_value();
    // Comes ahead of the restart decision and the file checks, because their messages go to the
    // report.
    if (!open_report())
        setup_error({}, "The report file " + REPORT_UNIT().path().string() + " cannot be written: " +
                            REPORT_UNIT().error() + ". The analysis stops.");
    // 7.
    modeldb::MODEL_COUNTS.highest_node_label = modeldb::NODE_ARRAYS.NODE_COUNT;
    // 8-10. Restart, inertia loads, two-pass flags.
    if (!SETUP_STATE.restart) contact::S2S_CONTROL.two_pass_mode = SOLVER_CONTROL.contact_pass_mode;
    // The first pass's question whether to model the surface contacts as
    // gap elements: in hidden mode the model's two-pass mode word, where the
    // answer is kept after a run, answers it (1 Yes, 2 No; 0 leaves No).
    shell::SET_HIDDEN_ANSWER(10646, ac.two_pass_mode == 1 ? common::ANSWER_YES
                                    : ac.two_pass_mode == 2 ? common::ANSWER_NO
                                                            : 0);
    // Settled ahead of the steps that delete files: taking a restart for a new run would lose the
    // stores it continues from.
    restart_decision();
    READ_ILC();
    auto& s2s = contact::S2S_CONTROL;
    if (s2s.two_pass_mode == 0) s2s.two_pass = 0;
    s2s.rerun = 0;
    // 11. Bonding and contact detection.
    contact::S2S_MT_DETECT();
    contact::CHK_AUTO_CONTACT();
    contact::S2S_MC_SETS();
    bool contact_build_later = false;
    // The contact elements can be built at once only for a direct solution without automatic
    // contact. Otherwise two_pass is switched on and the build waits until the connectors, groups
    // and constraints are done.
    if ((s2s.contact_sets > 0 || s2s.automatic_contact > 0) && s2s.two_pass == 0) {
        if (SOLVER_CONTROL.iterative != 0 || s2s.automatic_contact > 0) {
            s2s.two_pass = 1;
            s2s.two_pass_mode = 2;
            contact_build_later = true;
        } else {
            contact::S2S_MC_INFO();
            contact::CHARACTER_LENGTH();
            contact::GET_EMAX();
            contact::CHK_SOFT();
            contact::S2S_MC_ELEMENT();
        }
    }
    // 12. The load-vector store and the connector and bonded set-up.
    {
        std::int32_t unit = 0, status = 1;
        common::UNIT_OPEN(".LDS", 'B', unit, status);
        // A store that is there but cannot be opened (a link in its place):
        // the file and the cause.
        if (status != 0 && common::FILE_EXISTS(".LDS")) RUN_FILE_FAILED(".LDS");
        if (status != 0) setup_error({DBASE_MISSING}, DBASE_MISSING);
        // read_load_counts checks the size of this store through the unit, so the store must be
        // open before that call.
        LOAD_COUNTS.lds_unit = unit;
        LOAD_COUNTS.lds_reached = true;
    }
    std::int32_t group_count = modeldb::GROUP_COUNTS.groups;
    // Called three times: with 0 here, with 2 once the equation numbers are read, and with 1 after
    // the group pass. The last argument is a stage and does not follow the order of the calls.
    connectors::CONNECTOR_SETUP(group_count, 0);
    if (s2s.bonded_sets > 0) contact::S2S_MT_INFO();
    // 13.
    su.gaps = su.gap_groups = 0;
    NODE_PAIR_LIST(modeldb::NODE_ARRAYS.NODE_COUNT, 1);
    // 14, 15.
    read_load_counts();
    // Follows the load counts, which give the sizes of the equations and vectors, and comes before
    // the prescribed values are cleared below.
    ALLOC_WORK_ARRAYS(0);
    // 16. The equation numbers and the element checks.
    if (!common::find_any_case(common::ProblemFileName(".IDA"))) setup_error({DBASE_MISSING}, DBASE_MISSING);
    read_id_array();
    NODE_PAIR_LIST(modeldb::NODE_ARRAYS.NODE_COUNT, 2);
    connectors::CONNECTOR_SETUP(group_count, 2);
    if (ac.SOLUTION_CONTROL_MODE == 1) {
        // The two words are the node and the DOF whose displacement steers the run. They can be
        // turned into an equation only now that the numbers of .IDA are in memory.
        std::int32_t words[2] = {0, 0};
        modeldb::MAS_GET_WORDS(7, 40, 2, words, 1);
        STEP_STATE.disp_control_eq = equations::EQUATION_NUMBERS.eq(words[0], words[1]);
    }
    {  // 16.2
        // Six per node, the same bound that the load counts were held to.
        const std::int64_t limit = 6 * std::int64_t{modeldb::NODE_ARRAYS.NODE_COUNT};
        if (LOAD_COUNTS.PRESC_DISP_COUNT > limit)
            setup_error({"Error: Total number of (global) prescribed non-zero      ",
                         "       Displacements can not exceed :" + common::fmt_i(limit, 10)},
                        "Error: Total number of (global) prescribed non-zero displacements can not exceed " +
                            std::to_string(limit));
        if (LOAD_COUNTS.reactions > limit)
            setup_error({"Error: Total number of Reaction Forces can not exceed :" + common::fmt_i(limit, 10)},
                        "Error: Total number of Reaction Forces can not exceed " + std::to_string(limit));
        if (LOAD_COUNTS.presc_read > 0) std::fill(VECTORS.PRESC_VALUES.begin(), VECTORS.PRESC_VALUES.end(), 0.0f);
    }
    OUTPUT_COUNTS();  // 16.3
    if (MAIN_STATE.curve_flag > 0) {
        std::int32_t flag = 0;
        INIT_ELEM_TABLES(flag);
    }
    {  // 16.4 ".ELM"
        std::int32_t unit = 0, status = 1;
        // Only a new run deletes the old element file first; a restart leaves it in place before
        // asking for the unit.
        if (su.restart) {
            common::UNIT_CREATE(".ELM", 'G', unit, status);
        } else {
            common::FILE_DELETE(".ELM");
            common::UNIT_CREATE(".ELM", 'G', unit, status);
        }
        if (status != 0) RUN_FILE_FAILED(".ELM");
        RUN_FILE_SLOTS.elm = status == 0 ? unit : 0;
    }
    // 16.5 Arc-length restart state.
    if (ac.arc_13_70 != 0)
        shell::SCREEN_NUMBER(1, 16, 65, ac.arc_13_56 != 0 ? ac.arc_13_56 : ac.arc_13_5);
    else
        shell::STATUS_TEXT("Setting up the analysis", 1);
    if (ac.restart_words[6] == 1) print_id_array();  // 16.6
    if (!su.restart) common::FILE_DELETE(".STR");   // 16.7
    // 16.8 The element pass, then the group pass.
    element_pass();
    SELECT_OUTPUT_GROUPS(0, 0, {}, 0);
    // Starts inside out, so that the first node sets both corners. If no node is met, the maximum
    // stays below the minimum, and the model size step at the end goes by that.
    su.box_min = {1e30, 1e30, 1e30};
    su.box_max = {-1e30, -1e30, -1e30};
    su.collect_box = true;
    // The first sparse step comes before the group pass; the second waits until the solution
    // control is set.
    if (SOLVER_CONTROL.sparse == 1) {
        shell::STATUS_TEXT("Preparing the sparse matrix structure", 1);
        equations::INISPA(1);
    }
    group_pass();
    su.collect_box = false;
    SELECT_OUTPUT_GROUPS(0, 0, {}, 2);
    // A non-linear shell keeps element states: the history directory sized
    // below must know it (the flags of the element code follow).
    if (su.nonlinear_shell) su.element_state = true;
    // So does a mixed (U/P) group: its elements keep the internal parameters
    // of the last converged step (directory section 2), from which a step
    // repeated after a cut-back starts.
    if (su.mixed) su.element_state = true;
    // Sizes the history directory from the flags, so every change to element_state has to stand
    // above this line.
    SIZE_NP1(modeldb::MODEL_TABLES.ELEM_MAX);
    STEP_STATE.plastic_groups = su.plastic;
    {  // The step-update count: groups whose element states the update pass keeps.
        bool word7_two = false;
        // Rows without a library are no groups, so their words are not looked at.
        for (std::int32_t g = 1; g <= modeldb::GROUP_TABLE.rows_count(); ++g)
            word7_two = word7_two || (modeldb::GROUP_TABLE.library_of(g) != 0 && gw(g, 7) == 2);
        s2s.step_update_count =
            su.plastic > 0 || su.large_strain > 0 || su.shell_history || su.beam_history || word7_two ? 1 : 0;
    }
    // 16.9 Flags for the element code (a non-linear shell's element states
    // are set above, before the directory is sized).
    // Beam, immersed-pipe and shell groups that keep element states (large
    // displacements, temperature loading, temperature-dependent properties)
    // write history records too, so they need the history files as well.
    su.stress_record = su.element_state || su.incompatible_plane || su.incompatible_solid || su.user_material ||
                       su.mixed || su.large_strain > 0 || su.large_strain_output || su.beam_history ||
                       su.shell_history || su.bolt_history;
    STEP_STATE.nonlinear2 = su.nonlinear_shell ? 1 : 0;
    // 16.10 The stress records of incompatible-mode and mixed groups.
    if (!su.restart && (su.incompatible_plane || su.mixed)) {
        // The file object lives only inside this block: it is opened to create .STR with the right
        // record length, in bytes, and closed again at once.
        try {
            common::DirectFile str(common::ProblemFileName(".STR"), 4 * static_cast<std::size_t>(su.stress_record_length),
                                   true);
        } catch (const common::FileError& e) {
            setup_error({std::string("Error: ") + e.what()}, e.what());
        }
    }
    // 16.11 Checks of the elements.
    if (su.groups_counted == 0)
        setup_error({"ERROR: Total number of elements can not be zero"}, "ERROR: Total number of elements can not be zero");
    // The sum covers only the groups counted in the group pass. If it is 0, the words of all rows
    // are searched before the run is refused.
    if (std::abs(ac.STIFF_SAVE_OPT) == 2 && su.word7_sum == 0) {
        bool large = false;
        for (std::int32_t g = 1; g <= modeldb::GROUP_TABLE.rows_count(); ++g) large = large || gw(g, 7) != 0;
        if (!large)
            setup_error({" Error: At least one element group must include large disp., ",
                         "        to allow for a future nonlinear buckling analysis."},
                        "Error: At least one element group must include large displacements, to allow for a future "
                        "nonlinear buckling analysis.");
    }
    connectors::CONNECTOR_SETUP(group_count, 1);  // 16.12
    // Equal lengths mean that there is not one prescribed equation, so nothing holds the model in
    // place.
    if (LOAD_COUNTS.VEC_LEN == LOAD_COUNTS.NEQ)    // 16.13
        setup_error({"Error: This model is not sufficiently restrained         "},
                    "Error: This model is not sufficiently restrained");
    {  // 16.14 Constraints.
        auto& counts = connectors::CONNECTOR_COUNTS;
        // Added to the model's own count before the total is formed, so that generated constraints
        // alone are enough to start the constraint set-up.
        ac.constraint_counts[4] += counts.generated_constraints;
        const std::int64_t jb2 = counts.connector_table ? counts.jb2_highest : 0;
        // Constraint equations (4/7) count too: a model whose only
        // constraints are equations would otherwise run without them.
        su.constraint_total = std::int64_t{s2s.bond_count} + s2s.contact_count + counts.curve_owners +
                              ac.constraint_node_count + ac.constraint_counts[0] + jb2 + ac.constraint_counts[4] +
                              2 * std::int64_t{ac.constraint_counts[2]} + 2 * std::int64_t{ac.constraint_counts[3]} +
                              std::abs(ac.constraint_counts[1]);
        auto& loop = equations::ELEM_LOOP;
        // Without constraints the penalty is the factor from the input as it stands; otherwise
        // CONSTRAINT_SETUP is called with the coordinates.
        if (su.constraint_total == 0) {
            loop.PENALTY_REF = loop.PENALTY_START = ac.penalty_factor;
        } else {
            const auto& nodes = modeldb::NODE_ARRAYS;
            // Four floats per node, the fourth left at 0, so node n starts at 4 * (n - 1).
            std::vector<float> xyz(4 * nodes.NODE_X.size(), 0.0f);
            for (std::size_t i = 0; i < nodes.NODE_X.size(); ++i) {
                xyz[4 * i] = static_cast<float>(nodes.NODE_X[i]);
                xyz[4 * i + 1] = static_cast<float>(nodes.NODE_Y[i]);
                xyz[4 * i + 2] = static_cast<float>(nodes.NODE_Z[i]);
            }
            connectors::CONSTRAINT_SETUP(xyz);
        }
    }
    // 16.15 The bonded and the postponed contact build.
    if (s2s.bonded_sets > 0) {
        trace("SETFLE: w/out bond MXKCOL ", RUN_SIZES.MK);
        contact::CHARACTER_LENGTH();
        contact::S2S_MT_ELEMENT();
    }
    // Also covers automatic contact without any contact set, which contact_build_later records.
    if (s2s.two_pass != 0 && (s2s.contact_sets > 0 || contact_build_later)) {
        if (s2s.automatic_contact > 0) contact::AUTOCONTACT_INFO();
        // Tested again after AUTOCONTACT_INFO, so that the build goes by the value which that call
        // leaves.
        if (s2s.two_pass != 0) {
            trace("SETFLE: w/out contact MXKCOL ", RUN_SIZES.MK);
            contact::S2S_MC_INFO();
            contact::CHARACTER_LENGTH();
            contact::GET_EMAX();
            contact::CHK_SOFT();
            contact::S2S_MC_ELEMENT();
        }
    }
    connectors::CHK_JPATH();  // 16.16
    // The check waits until the groups, connectors and contacts are through, so that the report
    // lists all undefined nodes and not just the first.
    if (su.missing_nodes > 0)  // 16.17
        setup_error({" Program aborted due to some missing nodes"}, "Program aborted due to some missing nodes");
    if (RUN_SIZES.output_ranges == 0) std::fill(su.print_group.begin(), su.print_group.end(), 1);  // 16.18
    if (ac.temperature_load != 0) {  // 16.19
        std::int32_t unit = 0, status = 1;
        // With .HTO present .NTP is created; otherwise it must already exist, and count B must be
        // above 0. If neither case applies, status keeps its start value of 1 and the run stops.
        if (su.hto_exists) {
            common::UNIT_CREATE(".NTP", 'B', unit, status);
        } else if (LOAD_COUNTS.B > 0) {
            common::UNIT_OPEN(".NTP", 'B', unit, status);
        }
        if (status != 0 || (!su.hto_exists && LOAD_COUNTS.B == 0))
            setup_error({"Error!  Temperatures are not defined "}, "Error!  Temperatures are not defined");
        RUN_FILE_SLOTS.ntp = unit;
    }
    if (ac.gravity == 1) {  // 16.20
        // A negative length would turn into a huge size, hence the lower bound of 0.
        std::vector<float> v(static_cast<std::size_t>(std::max(LOAD_COUNTS.VEC_LEN, 0)), 0.0f);
        INERTIA_RECORD(v, LOAD_COUNTS.VEC_LEN, modeldb::NODE_ARRAYS.NODE_COUNT);
    }
    // 16.21 Solution control and the start values of the pass.
    SET_SOLUTION_CONTROL();
    if (SOLVER_CONTROL.sparse == 1) equations::INISPA(2);
    if (SOLVER_CONTROL.iterative != 0) equations::EBE_GROUP_COUNT();
    contact::GAP_READ();
    // The three start values of the element kernels come with the skyline solver.
    STEP_STATE.gravity_load_flag = su.word7_sum > 0 ? ac.load_option + ac.rotation_load : 0;
    STEP_STATE.RUN_STEP = 0;
    STEP_STATE.global_step = 0;
    IDA_UPDATE(0);
    equations::INIT_STEP_LIMITS();
    INIT_NODAL_STATE();
    OPEN_STN();
    modeldb::INIT_DOF_CODES(ac);
    LOAD_COUNTS.PRESC_COUNT = LOAD_COUNTS.VEC_LEN - LOAD_COUNTS.NEQ;
    OPTION_CHECK();
    // 22. The non-linearity indicator.
    auto& nl = STEP_STATE.NONLINEAR;
    // Adds to the sum the group pass built up. A model with plain groups, no temperature load and
    // solution mode 0 can therefore stay at 0, unless one of the cases below applies.
    nl += ac.temperature_load + ac.SOLUTION_CONTROL_MODE;
    // Counted once here, however many groups have a word 8 above 1.
    if (su.word8_above1) nl += 1;
    if (su.immersed_pipe) nl += 1;
    if (STEP_STATE.INTEGRATION_SCHEME == 3) nl += 1;
    if (RUN_SIZES.ANALYSIS_KIND == 5 && SOLVER_CONTROL.iterative != 0) nl += 1;
    // 23. Model size.
    if (su.box_max[0] >= su.box_min[0]) {
        // The diagonal of the box around the checked nodes: sides of 3, 4 and 12 give 13. Without
        // any such node the size keeps its reset value.
        double sum = 0;
        for (std::size_t k = 0; k < 3; ++k) sum += (su.box_max[k] - su.box_min[k]) * (su.box_max[k] - su.box_min[k]);
        STEP_STATE.model_size = std::sqrt(sum);
    }
    // 24.
    su.incompatible.clear();
    // The marks per group are gone by now, but the flags incompatible_plane and incompatible_solid
    // for the whole model remain.
    ALLOC_WORK_ARRAYS(3);
}

} // namespace solver::driver
