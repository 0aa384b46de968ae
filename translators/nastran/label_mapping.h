#pragma once
// Input labels of grids and elements turned into output node and element
// numbers (the label plus an offset, or sequential numbers in the order of
// first appearance), the limit errors that stop the run, and the
// renumbering report .INF.
#include <cstdint>
#include <string>
#include <vector>

namespace nastran {

// Allocates the renumbering maps when the renumber flag is 2 and sets
// INPUT_LABEL_LIMIT (start of the card loop).
void allocate_label_maps();

std::int32_t NODE_LABEL(std::int32_t label);
std::int32_t ELEMENT_LABEL(std::int32_t label, int element_class);

// The output number of the element that an element card gave an input
// label, 0 when no element card did. Loads name elements without defining
// them, so these give out no number (a label of no element takes none).
std::int32_t DEFINED_ELEMENT(std::int32_t label);
// The elements whose input labels lie from first to last, in label order
// (a THRU range of a load card: the labels between that no element card
// used take nothing).
std::vector<std::int32_t> DEFINED_ELEMENTS_IN_RANGE(std::int32_t first, std::int32_t last);

// The input label of an output node or element number, for messages (the
// number itself when no label maps to it).
std::int32_t node_label_of(std::int32_t number);
std::int32_t element_label_of(std::int32_t number);

// Shows the message of a limit error and ends the run; kind 7 (a tapered
// beam with offsets, value = the property id) asks and returns on OK.
void LIMIT_ERROR(int kind, std::int32_t value);
// The message text of a kind (lines separated by carriage returns).
std::string limit_message(int kind, std::int32_t value);

// Shows a line on the screen and keeps it for the report.
void NAS_ECHO_LINE(const std::string& text, int row, int column, int fore, int back);

void WRITE_RENUMBER_REPORT();

}  // namespace nastran
