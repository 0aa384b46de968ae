#pragma once
// The command-file writer: Translator.GEO in the preprocessor's command
// language, read back from the scratch database after the conversion.
//
// Every command is formatted with fixed field widths (integers right-aligned,
// reals in the general form, texts padded), then every blank is dropped and
// the command is written as lines of at most 79 characters, a line that a
// command continues on the next ending with "&".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nastran {

void WRITE_GEO_FILE();

// One command being formatted.
class GeoCommand {
public:
    explicit GeoCommand(std::string_view start = {}) : text_(start) {}
    GeoCommand& text(std::string_view s);
    GeoCommand& text(std::string_view s, int width);   // padded to width
    // Integers are 8 wide: output node and element numbers reach 1,024,000,
    // which 6 columns would turn into asterisks (blanks are dropped anyway).
    GeoCommand& integer(std::int64_t v, int width = 8);
    GeoCommand& real(float v, int width = 12, int digits = 6);
    GeoCommand& real8(double v, int width = 12, int digits = 6);
    // A group of k fields, each preceded by a comma; when the values run out
    // before the group is full, one comma closes it.
    GeoCommand& int_group(std::span<const std::int32_t> values, std::size_t k, int width = 8);
    GeoCommand& real_group(std::span<const float> values, std::size_t k);
    const std::string& str() const { return text_; }
    // Writes the command through GEO_WRITE_LINE.
    void write();

private:
    std::string text_;
};

// Emits one command: progress, blanks removed, lines of at most 79 characters.
void GEO_WRITE_LINE(const std::string& command);
// The lines a command becomes (without line ends).
std::vector<std::string> geo_command_lines(const std::string& command);
void GEO_TITLE();
void GEO_ACTSET_CS();
void GEO_ACTSET_TP();

// The sections.
void GEO_EGROUPS();
void GEO_RCONST();
void GEO_MPROP();
void GEO_NODES();
void GEO_CSYS();
void GEO_ELEMENTS();
void GEO_NODAL_LOADS();
void GEO_CONSTRAINTS();
void GEO_LOAD_CASES();
void GEO_PRESSURES(std::int32_t load_case);
void GEO_ELEMENT_LOADS();
void GEO_INITIAL();
void GEO_SUPERELEMENTS();
void GEO_TEMPERATURES();
void GEO_INERTIA();
void GEO_ANALYSIS();

// Compression of real-constant sets: 1 when set s duplicates one written
// already; otherwise 0 and s becomes its compressed number.
int RC_COMPRESS(std::int32_t& s, std::int32_t group, std::span<const float> values);

// Output number of a group (0 for a group no element uses).
std::int32_t group_output_number(std::int32_t group);

}  // namespace nastran
