#pragma once
// The bulk-data card reader: logical cards in the small, large and free
// field layouts with their continuation lines, INCLUDE files, the two passes
// of the card loop, and the field readers of the card handlers.
//
// Input text: a line ends at LF, CR or CR LF; a tab advances to the next
// column of the form 8k + 1 (as blanks); comment lines ($ in column 1) are
// skipped also between the lines of one card; in the free layout a field
// ends only at a comma, and a value longer than 16 characters is kept when
// it is a number that can be written in 16 characters.
#include <cstdint>
#include <string>
#include <string_view>

#include "translators/nastran/importer_records.h"

namespace nastran {

// Opens a file for reading as the stream of a nesting depth (1 the main
// input); status 0 on success, 1 when it cannot be opened.
void NAS_OPEN_STREAM(const std::string& path, std::int32_t depth, std::int32_t& status);
// Reads one logical card of the stream of a depth into card: 1 when the line
// after it starts another card, 0 when the card was ended by the end of the
// file or by a short continuation line. An unopened stream gives 0.
int NAS_READ_CARD(std::int32_t depth, RawCard& card);
void NAS_REWIND_STREAM(std::int32_t depth);
// True when the stream of a depth has no character left (or is not open).
bool stream_at_end(std::int32_t depth);
// Closes the streams of depths 1 to the current depth.
void close_reader_streams();

// The card loop over both passes, and the keyword routine of the letter I.
void NAS_READ_BULK();
void NAS_INCLUDE();

// The digit rule: the decimal number of every digit of the text, negative
// when a "-" stands anywhere; a value beyond the 32-bit range is held at
// its limit.
std::int32_t DECODE_INT(std::string_view text);
std::int32_t DECODE_INT(const CardField& field);
// The real of a field text: blanks around it ignored, an empty text 0.0, a
// leading replication mark (* or =) and parentheses dropped, an exponent
// introduced by E, D or a sign alone; a text that is no number reads 0.0.
float DECODE_REAL(std::string_view text);
// The same in double precision; false when the text is no number.
bool parse_real(std::string_view text, double& value);
std::string_view field_text(const CardField& field);  // without surrounding blanks
bool field_is(const CardField& field, std::string_view text);  // exact, blank-padded
void set_field_int(CardField& field, std::int64_t value);   // right-aligned in 16 columns
void set_field_real(CardField& field, float value);         // E16.5

// Field readers of the current card (data field k).
std::int32_t READ_NODE_FIELD(int k);
std::int32_t READ_ELEMENT_FIELD(int k, int element_class);
// The input label of an element field, read as READ_ELEMENT_FIELD reads it
// but not mapped (a load card names an element: label_mapping.h).
std::int32_t READ_ELEMENT_LABEL_FIELD(int k);
std::int32_t NODE_NUMBER(std::int32_t label);
// The real of data field k (with its replication increment), written back
// into the field. A value that no 4-byte real holds (no number, NaN, inf, a
// word, beyond single precision) ends the run with a message naming the
// card, the field and the line. SKIP_REAL_FIELD reads a field whose value
// the conversion does not use (an option word may stand there), unchecked.
float READ_REAL_FIELD(int k);
void SKIP_REAL_FIELD(int k);

// The file and line of the card being read, for messages.
std::string card_place();

}  // namespace nastran
