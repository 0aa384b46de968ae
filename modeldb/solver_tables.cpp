/*
 * Sets up the solver's tables in the record store. REGISTER_TABLES reads the element capacity from
 * the .ELE header, uses it to size .NP1, gives sizes for the tables that may have to be created,
 * and then registers all suffixes in one call. The sizes have to be set before that call.
 */
#include "modeldb/solver_tables.h"

#include <filesystem>
#include <string>

#include "common/binary_files.h"
#include "common/le_bytes.h"
#include "common/path_text.h"
#include "common/record_registry.h"
#include "modeldb/record_store.h"
#include "modeldb/store_format.h"
#include "modeldb/store_internal.h"

namespace modeldb {

FileTable FILE_TABLE;
static const common::RecordReset reset_file_table{[] { FILE_TABLE.reset(); }};

namespace {

// Capacity from the ".ELE" header, 0 when the file is missing. A file that
// disagrees with its header is reported and ends the run.
std::int32_t element_capacity() {
    const auto found = common::find_any_case(store_file_name(".ELE"));
    if (!found) return 0;
    const auto& path = *found;
    try {
        const auto f = common::FileHandle::open(path, common::FileHandle::Mode::read);
        HeaderWords h;
        if (auto bad = read_header(f, h)) detail::report_and_stop(detail::file_message(path.string(), *bad));
        if (auto bad = check_store_file(f, h)) detail::report_and_stop(detail::file_message(path.string(), *bad));
        return h[HDR_CAPACITY];
    } catch (const common::FileError& e) {
        detail::report_and_stop(std::string("Model database file ") + e.what());
    }
}

} // namespace

// The integer division comes first, so the size grows in steps of 3 for each full 31 elements: 30
// gives 3, 100 gives 100 / 31 * 3 + 3 = 12.
std::int32_t np1_capacity(std::int32_t element_capacity) { return element_capacity / 31 * 3 + 3; }

void REGISTER_TABLES() {
    const std::int32_t elements = element_capacity();
    FILE_TABLE.reset();
    DB_SET_FILE_SIZE(FILE_TABLE.ict, 80000, 96);
    DB_SET_FILE_SIZE(FILE_TABLE.gds, 500, 16);
    DB_SET_FILE_SIZE(FILE_TABLE.msh, 256400, 32);
    DB_SET_FILE_SIZE(FILE_TABLE.jin, 10, 1632);
    DB_SET_FILE_SIZE(FILE_TABLE.np1, np1_capacity(elements), 32);
    // Table t takes the four characters from 4 * (t - 1), and blanks hold the place of unused
    // numbers: .ELE follows 12 blanks and is table 4. The positions must agree with the numbers in
    // FileTable; the assertion below checks only the total length.
    static constexpr char kSuffixes[] =
        "            .ELE        .MAT.SL1.SL2    .ICT.ITC.ILC.JB2.LOD.INI.WMT.PSR.GDS.MSH.JIN.NP1";
    static_assert(sizeof kSuffixes - 1 == 4 * kSolverTables);
    DB_REGISTER_FILES(kSuffixes, 4, kSolverTables);
    FILE_TABLE.sl3 = 23;
}

} // namespace modeldb
