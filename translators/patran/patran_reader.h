#pragma once
// The neutral-file packet reader: header cards, the dispatch of each packet
// to its handler, the progress display, the label checks with their error
// messages, and the reset of the reader's state.
//
// A neutral file is a sequence of packets, each a header card (I2, 8I8:
// type, id, second id, number of data cards, five packet-specific words)
// followed by its data cards. Packets of a type the importer does not
// convert are passed over with their data cards (and named once on the
// notice line); the end packet 99 ends the reading, as does the end of the
// file. A card that cannot be read ends the run with a message naming the
// file, the line and the card.
#include <cstdint>
#include <string>

namespace patran {

// Reads the whole file from its current position, converts its packets
// and closes it.
void PAT_READ_PACKETS();
// Reads one header card into PACKET_HEADER: 0 read, 1 end of file, 2 a card
// that cannot be read as a header.
std::int32_t PAT_READ_HEADER(std::string& card);
// Clears the reader's state, puts the two reserved frame keys, takes the
// layout descriptors from .MAS item 3 and clears the output-open flags.
void PAT_RESET_READER();

// Label checks (offset 0): 0 gives 0; above 1,000,000, and a negative
// label, end the run with the label error.
std::int32_t PAT_NODE_LABEL(std::int32_t label);
std::int32_t PAT_ELEMENT_LABEL(std::int32_t label);
// Shows the label error of a kind (1..6), deletes the scratch database and
// closes the run.
[[noreturn]] void PAT_LABEL_ERROR(std::int32_t kind);
// The message text of a label error kind.
std::string pat_label_error_text(std::int32_t kind);

// Ends the run with an error box (the text, then the place in the neutral
// file); the outputs are marked incomplete.
[[noreturn]] void pat_fatal(const std::string& text);
// A table of the importer is full: "Error: Number of <what> exceeds VELMAR
// limit." and the place in the neutral file.
[[noreturn]] void pat_limit_error(const std::string& what);

// The 37-character progress text of a packet type (blank for types
// without one).
std::string pat_progress_text(std::int32_t type);

} // namespace patran
