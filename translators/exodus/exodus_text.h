#pragma once
// The first sections of the EXODUS II text: title and initial variables,
// coordinates with the node number map, and the element maps followed by
// the element blocks with their connectivity. They fix the two numberings
// the sets refer to: the node sequence number (a node's place in the
// coordinate list) and the element sequence number (an element's place in
// block order).
//
// Field notation: Iw an integer right-justified in w columns; Ew.d with
// scale factor 1 one digit before the point, d after it and a four-character
// exponent (-1.2345678E+02); a number too wide for its field fills it with
// asterisks. Lines end with a line feed.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "translators/exodus/exodus_model.h"

namespace exodus {

// Where the text goes: an open file (written through a buffer) or, for
// tests, a string.
class ExoText {
public:
    explicit ExoText(std::FILE* file) : file_(file) {}
    ExoText() = default;
    ExoText(const ExoText&) = delete;
    ExoText& operator=(const ExoText&) = delete;
    ~ExoText() { flush(); }

    // Appends one line (the line feed is added).
    void line(std::string_view text);
    // Writes the buffer to the file; false when a write failed (now or before).
    bool flush();
    // The text written so far (string sink only).
    const std::string& text() const { return buffer_; }

private:
    std::FILE* file_ = nullptr;
    std::string buffer_;
    bool failed_ = false;
};

// Field helpers.
std::string exo_i(std::int64_t value, int width);
std::string exo_e(double value, int width, int digits);  // Ew.d with scale factor 1

// The 25-character title field from a problem path: the whole path when it
// is shorter than 25 characters, else its name part (after the last '\' or
// '/'), padded, or its first 22 characters and "..." when longer than 25.
std::string exo_title_field(std::string_view problem_path);

// The block name (11 characters, right-justified) and nodes per element of
// an element type; both left untouched for a type that has no name.
void EXO_ELEMENT_NAME(std::string& name, std::int32_t type, std::int32_t& nodes_per_element);

// The block name (11 characters, right-justified) of a block of elements of
// `type` whose connectivity lines write `npe` nodes: the name of the type,
// or its quadratic form (TRI6, QUAD8, HEX20).
std::string exo_block_name(std::int32_t type, std::int32_t npe);

// The node positions (1-based, in the element's node list) whose nodes a
// connectivity line lists, in order, for an element of `type` that carries
// k nodes, and how many values go on one line (0: the type writes nothing).
void exo_connectivity(std::int32_t type, std::int32_t k, std::vector<std::int32_t>& positions,
                      std::int32_t& per_line);

// Element sequence numbers in block order (ascending block keys above 0,
// then the keys 0 and below, each gathered into a block of its own; within
// a block, ascending element slots), and the number of elements and blocks
// the text writes.
void EXO_ELEMENT_SEQUENCE(ExoModel& model);

void EXO_WRITE_HEADER(const ExoModel& model, std::string_view problem_path,
                      const std::array<std::int32_t, 6>& date_time, ExoText& out);
void EXO_WRITE_COORDS(const ExoModel& model, ExoText& out);
void EXO_WRITE_BLOCKS(const ExoModel& model, ExoText& out);

} // namespace exodus
