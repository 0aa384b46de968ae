#pragma once
// Cards of the neutral file and their fields, read as formatted Fortran
// input reads them: an Iw field is an integer with blanks ignored (a blank
// field is 0); an Ew.d field a real with blanks ignored, an optional
// exponent (with or without its letter) and, without a decimal point, d
// implied decimals; an Aw field the w characters as they stand. A card
// shorter than a field reads as if padded with blanks. A field that does
// not hold its kind of value is a read error.
//
// The readers of data cards throw CardError, which the packet reader turns
// into a message naming the file, the line and the card.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace patran {

struct CardError {
    std::string message;
};

// Single fields (col from 1); false when the field cannot be read.
bool fortran_int(std::string_view field, std::int32_t& value);
bool fortran_real(std::string_view field, std::int32_t decimals, float& value);
// The w characters from column col (padded with blanks).
std::string card_field(const std::string& card, std::int32_t col, std::int32_t width);

// The next card of the neutral file without its line end; false at the end
// of the file. A card that the end of the file cuts (no line end after it)
// sets PAT_UNITS.card_cut.
bool read_card(std::string& card);
// The next data card of the current packet: the end of the file throws
// CardError, a packet whose data cards are all read PacketCardsEnd (its
// header counts fewer cards than its handler needs; the next card is the
// header of the next packet), a card cut by the end of the file
// PacketCardCut (its last fields may be missing or cut inside a number).
struct PacketCardsEnd {};
struct PacketCardCut {};
std::string next_data_card();
// Data cards of the current packet not read yet (a large number while no
// packet is being read).
std::int32_t data_cards_left();

// Fields of a data card; an unreadable field throws CardError naming it.
std::int32_t card_int(const std::string& card, std::int32_t col, std::int32_t width);
float card_real(const std::string& card, std::int32_t col, std::int32_t width, std::int32_t decimals);

// `count` real fields of width w (d decimals) from column `col` on. Some
// writers put E-format numbers of 15 and 16 characters side by side with no
// blank between them, so that the fixed columns cut them; a card whose
// fields are not all readable, or which ends short of its last full field,
// and which holds exactly `count` numbers of the form [-]d.dddE+dd run
// together, is read number by number (each ends after its two exponent
// digits) with a notice naming the line. Any other unreadable field throws
// CardError.
std::vector<float> card_reals(const std::string& card, std::int32_t col, std::int32_t count, std::int32_t width,
                              std::int32_t decimals);

// n values of width w (d decimals), `per_card` to a card, over as many data
// cards as they take (format reversion): the E16.9 lists of the packets.
std::vector<float> read_real_list(std::int32_t n, std::int32_t per_card, std::int32_t width = 16,
                                  std::int32_t decimals = 9);

// A CardError about the card just read.
CardError card_error(const std::string& what, const std::string& card);

// A property field of 16 characters decoded as the importer has always read
// them: blanks skipped; '.' starts the fraction; after the first column a
// '+', '-', 'E' or 'e' after a non-blank starts the exponent (the letter is
// dropped, a sign kept); digits gather left to right and a '-' anywhere in a
// part makes that part negative; the value is 10^exponent x (|integer| +
// fraction / 10^f), f the characters held by the fraction, negative when
// the integer part starts with '-'. So 1.5-3 is 0.0015, -.25 is -0.25 and
// 2.E+2 is 200. Long digit strings are read in full without overflow.
float PAT_DECODE_REAL(std::string_view field);

} // namespace patran
