#pragma once
// The PATRAN importer's build of the command-file writer: reads the scratch
// database back and writes Translator.GEO, commands in the language of the
// preprocessor (element groups, real constants, materials, nodes, coordinate
// systems, elements, nodal quantities, constraints, load cases, element
// loads, solution controls, inertia), then the renumbering report.
//
// Every command is built in a fixed layout of fields and handed to the line
// writer, which drops every blank and breaks a command longer than 79
// characters after the last comma whose number is a multiple of 4 before the
// first comma beyond column 79, ending the broken line with "&". Field kinds:
// integers of width 8 (asterisks when too wide); reals of width 16 with 9
// significant digits in general form (fixed notation from 0.1 up to 10^9,
// exponent notation otherwise); texts of a width. Lines end with CR LF.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patran {

// The writer's state for one run.
struct GeoWriterState {
    // Per database file: its highest item number (0 when the file does not
    // exist) and its item count, by file number; the node flag is the
    // highest node label of the node table.
    std::array<std::int32_t, 16> flag{};
    std::array<std::int32_t, 16> count{};
    std::int32_t node_flag = 0;
    // Progress: commands written, commands per percent, last percentage.
    std::int64_t lines_written = 0;
    std::int64_t lines_per_percent = 1;
    std::int64_t last_percent = 0;
    // Active-set memory: coordinate system (current and last written),
    // time curve TP and curve TC (current and previous), last B-H curve.
    std::int32_t cs_current = 0, cs_last_written = 0;
    std::int32_t tp_current = 0, tp_previous = 0;
    std::int32_t tc_current = 0, tc_previous = 0;
    std::int32_t bhc_last = -1;
    void reset() { *this = {}; }
};
extern GeoWriterState GEO_WRITER_STATE;

// A command being built: fields in their layout (padded with blanks).
class GeoCommand {
public:
    GeoCommand& text(std::string_view t);                  // literal text
    GeoCommand& text(std::string_view t, int width);       // text of a width
    GeoCommand& i(std::int64_t v, int width = 8);          // integer field
    GeoCommand& r(float v);                                // real 16.9
    GeoCommand& r12(float v);                              // real 12.6
    // A group of k integer or real fields each preceded by a comma; when
    // fewer values than k come, the comma of the first unused field is
    // written too.
    GeoCommand& ints(const std::vector<std::int32_t>& v, std::size_t k);
    GeoCommand& reals(const std::vector<float>& v, std::size_t k);
    const std::string& str() const { return s_; }

private:
    std::string s_;
};

// The pieces a command's text (blanks removed) is written as.
std::vector<std::string> geo_split(const std::string& squeezed);
// Emits a command (progress, blanks removed, broken into lines).
void GEO_WRITE_LINE(const GeoCommand& command);
// Writes a line as it stands (CR LF added), outside the progress count.
void geo_write_raw(const std::string& line);

// The ACTSET helpers: CS compares with the last written system and records
// it; TP and TC compare with their previous curve, which the caller sets.
void GEO_ACTSET_CS();
void GEO_ACTSET_TP();
void GEO_ACTSET_TC();

void PAT_DB_FILE_COUNTS();
void PAT_WRITE_GEO_FILE();

// Sections.
void GEO_TITLE();
void GEO_EGROUPS();
void GEO_RCONST();
void GEO_MPROP();
void GEO_NODES();
void GEO_CSYS();
void GEO_ELEMENTS();
void GEO_NODAL_LOADS();
void GEO_CONSTRAINTS();
void GEO_LOAD_CASES();
void GEO_ELEMENT_LOADS();
void GEO_SOLUTION_CONTROLS();
void GEO_INERTIA();

// The element type name of EGROUP (7 characters); empty for a type from 1
// to 100 without a name; TRUSS2D outside 1 to 100.
std::string geo_group_name(std::int32_t type);
// Entity code of EL: PT, CR, SF or VL.
std::string geo_entity_code(std::int32_t type, std::int32_t nodes);

// The renumbering report Translator.INF, moved to the output path at once.
void PAT_WRITE_RENUMBER_REPORT();

} // namespace patran
