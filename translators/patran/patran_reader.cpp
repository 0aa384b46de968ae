/*
 * Takes the neutral file apart packet by packet: PAT_READ_HEADER splits a header card into
 * PACKET_HEADER, and PAT_READ_PACKETS calls the handler for its type, which reads its own data
 * cards within the count in cards_left. Handlers report trouble by exception: a short or cut
 * packet is noted and the loop goes on, while an unreadable card ends the run. PAT_RESET_READER
 * must come first, once the scratch database exists. The error helpers mark the run incomplete and
 * leave through PAT_CLOSE, so their callers need no code for a return.
 */
#include "translators/patran/patran_reader.h"

#include <algorithm>

#include "common/fortran_format.h"
#include "modeldb/record_store.h"
#include "translators/patran/patran_cards.h"
#include "translators/patran/patran_db.h"
#include "translators/patran/patran_main.h"
#include "translators/patran/patran_packets.h"
#include "translators/patran/patran_services.h"
#include "translators/patran/patran_state.h"
#include "translators/shell/import_notices.h"

namespace patran {

using translators::shell::NOTICE;
using translators::shell::NOTICE_NOT_CONVERTED;

namespace {

constexpr std::int32_t kBoxError = 2;

void PAT_TITLE() {
    const std::string card = card_field(next_data_card(), 1, 80);
    for (std::int32_t k = 1; k <= 80; ++k) {
        // The cast keeps codes above 127 positive; as negative numbers they would fall under the
        // test below and turn into blanks. Control characters do become blanks: a tab, code 9, is
        // stored as 32.
        std::int32_t code = static_cast<unsigned char>(card[static_cast<std::size_t>(k - 1)]);
        if (code <= 32) code = 32;
        db_put_i(F_MAS, 1, k, code);
    }
}

void PAT_SUMMARY() { next_data_card(); }

void PAT_SKIP_CARD() { next_data_card(); }

// Passes over the data cards of a packet the importer does not convert.
void skip_packet() {
    const std::int32_t type = PACKET_HEADER.IT;
    // The type is written with at least two digits, 0 to 9 getting a leading zero, so type 0 is
    // named TYPE00 and type 27 TYPE27.
    NOTICE_NOT_CONVERTED((type < 10 && type >= 0 ? "TYPE0" : "TYPE") + std::to_string(type));
    // insert reports true only for a type not yet in the set, so the longer notice with its line
    // number appears once per type.
    if (PAT_READER.skipped_types.insert(type).second)
        pat_services().notice("PATRAN neutral file " + PAT_UNITS.neutral_path + ": packets of type " +
                              std::to_string(type) + " are not converted and were passed over (first at line " +
                              std::to_string(PAT_UNITS.line) + ")");
    // The data cards have to be consumed here, or the first of them would be read as the next
    // header.
    for (std::int32_t k = 0; k < PACKET_HEADER.KC; ++k) next_data_card();
}

std::string place() {
    return "PATRAN neutral file " + PAT_UNITS.neutral_path + ", line " + std::to_string(PAT_UNITS.line);
}

} // namespace

std::string pat_progress_text(std::int32_t type) {
    switch (type) {
    case 1: return "TYPE01: Coordinates for node number  ";
    case 2: return "TYPE02: Connectivities for element  #";
    case 3: return "TYPE03: Material property set number ";
    case 4: return "TYPE04: Element property  set number ";
    case 5: return "TYPE05: Coordinate system set number ";
    case 6: return "TYPE06: Load distribution for ele. # ";
    case 7: return "TYPE07: Nodal force for  node number ";
    case 8: return "TYPE08: Restraints  for  node number ";
    case 9: return "TYPE09: Initial strain for bar ele. #";
    case 10: return "TYPE10: Temperature  for node number ";
    case 11: return "TYPE11: Temperature for element     #";
    case 14: return "TYPE14: Multipoint  Constraint set  #";
    case 15: return "TYPE15: Heat source for  node number ";
    case 16: return "TYPE16: Heat flux for element number ";
    case 17: return "TYPE17: Convection coef. for element ";
    case 18: return "TYPE18: Radiation emissivity for ele.";
    case 90: return "TYPE90: Inertia Load set number      ";
    // The blank text has the full width, so it wipes out the text of the packet type shown before.
    default: return std::string(37, ' ');
    }
}

std::int32_t PAT_READ_HEADER(std::string& card) {
    if (!read_card(card)) return 1;
    // The words are read into a local header and copied only when all nine are good, so a bad card
    // leaves PACKET_HEADER with the packet before it.
    PacketHeader h;
    std::int32_t* words[9] = {&h.IT, &h.ID, &h.IV, &h.KC, &h.N1, &h.N2, &h.N3, &h.N4, &h.N5};
    if (!fortran_int(card_field(card, 1, 2), *words[0])) return 2;
    // The type takes columns 1 and 2 and the other words eight columns each: word 1 starts at
    // column 3, word 2 at 11 and word 8 at 59.
    for (int k = 1; k < 9; ++k)
        if (!fortran_int(card_field(card, 3 + 8 * (k - 1), 8), *words[k])) return 2;
    PACKET_HEADER = h;
    return 0;
}

void PAT_RESET_READER() {
    translators::shell::reset_notices();
    NODE_COORDS.reset();
    PAT_READER.reset();
    // Comes after the reset, which would otherwise clear the reserved keys, and before a frame
    // packet can ask for a slot.
    PAT_READER.frame.reserve_keys({990901, 990902});
    // Both layout words come from the master file, so this works only after PAT_CREATE_DATABASE.
    PAT_READER.psr_layout = db_get_i(F_MAS, 3, 11);
    PAT_READER.lod_layout = db_get_i(F_MAS, 3, 49);
    PAT_UNITS.geo_open = 0;
    PAT_UNITS.inf_open = 0;
}

void PAT_READ_PACKETS() {
    auto& sv = pat_services();
    PAT_READER.node_pairs.clear();
    PAT_READER.mpc_set.clear();
    PAT_READER.previous_type = 0;
    PAT_READER.element_temp_flag = false;
    std::string card;
    try {
        for (;;) {
            const std::int32_t r = PAT_READ_HEADER(card);
            if (r == 1) {
                // A neutral file closes with its end packet; without it the
                // file was probably cut after its last complete packet (an
                // empty file is named as one without model data).
                if (PAT_UNITS.line > 0)
                    NOTICE("The neutral file ends without its end packet (type 99); it may be incomplete");
                break;
            }
            // An end packet that lacks only its line end is still accepted. The result 2 is tested
            // first because PACKET_HEADER then still holds an older packet.
            if (PAT_UNITS.card_cut && (r == 2 || PACKET_HEADER.IT != 99)) {
                // A header without its line end is the file's last line: the
                // packet's data cards were cut away, perhaps part of the
                // header too.
                NOTICE("Packets cut short by the end of the file, left out (line)", PAT_UNITS.line);
                NOTICE("The neutral file ends without its end packet (type 99); it may be incomplete");
                break;
            }
            // This exception is caught outside the loop, so reading stops here, unlike the packet
            // errors caught inside it.
            if (r == 2) throw card_error("the card cannot be read as a packet header (I2, 8I8)", card);
            const std::int32_t type = PACKET_HEADER.IT;
            if (type == 99) break;
            // A handler reads at most the data cards the header counts, so
            // that the next header is never taken for data.
            const std::int64_t header_line = PAT_UNITS.line;
            // A negative count is treated as no data cards.
            PAT_READER.cards_left = std::max(PACKET_HEADER.KC, 0);
            try {
            switch (type) {
            case 1: PAT_NODES(); break;
            case 2: PAT_ELEMENTS(); break;
            case 3: PAT_MATERIALS(); break;
            case 4: PAT_PROPERTIES(); break;
            case 5: PAT_FRAMES(); break;
            case 6: PAT_PRESSURES(); break;
            case 7: PAT_NODAL_FORCES(); break;
            case 8: PAT_DISPLACEMENTS(); break;
            case 9: PAT_INITIAL_STRAIN(); break;
            case 10: PAT_NODE_TEMPS(); break;
            case 11:
                PAT_ELEMENT_TEMPS();
                // However many packets of this type arrive, PAT_CLEAR_ELEMENT_TEMPS runs once,
                // after the loop.
                PAT_READER.element_temp_flag = true;
                break;
            case 14: PAT_MPC(); break;
            case 15: PAT_HEAT_SOURCE(); break;
            case 16: PAT_HEAT_FLUX(); break;
            case 17: PAT_CONVECTION(); break;
            case 18: PAT_RADIATION(); break;
            case 25: PAT_TITLE(); break;
            case 26: PAT_SUMMARY(); break;
            case 90: PAT_INERTIA(); break;
            case 94: PAT_SKIP_CARD(); break;
            default: skip_packet(); break;
            }
            } catch (const PacketCardsEnd&) {
                NOTICE("Packets with fewer data cards than they need, left out (line)", header_line);
            } catch (const PacketCardCut&) {
                NOTICE("Packets cut short by the end of the file, left out (line)", header_line);
                // The file has ended, so there are no cards left to pass over, and the notice
                // about surplus cards below must not appear as well.
                PAT_READER.cards_left = 0;
            }
            if (PAT_READER.cards_left > 0) {
                NOTICE("Data cards beyond what their packets need, passed over (line)", header_line);
                // Passes over what the handler left: with five cards counted and three used, two
                // are read here. The end of the file also stops the loop.
                for (std::string rest; PAT_READER.cards_left > 0 && read_card(rest);) --PAT_READER.cards_left;
            }
            // Outside a packet the count is -1, distinct from 0, which means that the packet's
            // cards are used up.
            PAT_READER.cards_left = -1;
            // The text is redrawn only when the type changes; the id is redrawn for each packet.
            // The text fills columns 5 to 41, so the id at 42 follows it directly.
            if (type != PAT_READER.previous_type) {
                sv.grid_text(pat_progress_text(type), 4, 5);
                PAT_READER.previous_type = type;
            }
            sv.grid_text(common::fmt_i(PACKET_HEADER.ID, 8), 4, 42);
        }
    } catch (const CardError& e) {
        PAT_UNITS.close_neutral();
        pat_fatal(e.message);
    }
    PAT_READER.cards_left = -1;
    if (PAT_READER.element_temp_flag) PAT_CLEAR_ELEMENT_TEMPS();
    PAT_UNITS.close_neutral();
    // Waits for the whole file, since an element or a load may stand before the nodes it names.
    PAT_CHECK_REFERENCES();
}

// Returns a usable label unchanged and lets 0 through. The input limit is tested first, so a label
// above both limits gets message 5 rather than 1. PAT_LABEL_ERROR does not return, so a rejected
// label never reaches the caller.
std::int32_t PAT_NODE_LABEL(std::int32_t label) {
    if (label == 0) return 0;
    if (label > kInputLabelLimit) PAT_LABEL_ERROR(5);
    if (label > kLabelLimit) PAT_LABEL_ERROR(1);
    if (label < 0) PAT_LABEL_ERROR(2);
    return label;
}

// Follows the same order as PAT_NODE_LABEL, with messages 6, 3 and 4 for elements.
std::int32_t PAT_ELEMENT_LABEL(std::int32_t label) {
    if (label == 0) return 0;
    if (label > kInputLabelLimit) PAT_LABEL_ERROR(6);
    if (label > kLabelLimit) PAT_LABEL_ERROR(3);
    if (label < 0) PAT_LABEL_ERROR(4);
    return label;
}

std::string pat_label_error_text(std::int32_t kind) {
    // Kinds 5 and 6 quote the limit for labels in the input file, the others the limit for labels
    // in the model. Kinds 2 and 4 do not use the number.
    const std::string limit = common::fmt_i(kind == 5 || kind == 6 ? kInputLabelLimit : kLabelLimit, 8);
    const std::string renumber = "Please use renumber or check offset values";
    switch (kind) {
    case 1: return "Error: Grid label in PATRAN model is greater than " + limit + "\r" + renumber;
    case 2: return "Error: Grid label is less than 0\r" + renumber + "\r";
    case 3: return "Error: Element label is greater than " + limit + "\r" + renumber + "\r";
    case 4: return "Error: Element label is less than 0\r" + renumber + "\r";
    case 5: return "Error: Patran grid label is greater than" + limit + "\rPlease reduce grid label in your input file \r";
    default: return "Error: Element label is greater than  " + limit + "\rPlease reduce element label in your input file\r";
    }
}

void PAT_LABEL_ERROR(std::int32_t kind) {
    // The database goes before the box waits for an answer; PAT_CLOSE later makes the same two
    // calls again.
    modeldb::DB_CLOSE_ALL();
    modeldb::DB_DELETE_ALL();
    pat_services().message_box(pat_label_error_text(kind), kBoxError);
    pat_services().mark_incomplete();
    PAT_CLOSE();
}

void pat_fatal(const std::string& text) {
    pat_services().message_box(text, kBoxError);
    // Must come before PAT_CLOSE, which ends the run and does not come back.
    pat_services().mark_incomplete();
    PAT_CLOSE();
}

void pat_limit_error(const std::string& what) {
    // The place is that of the last card read, which may lie past the packet's header.
    pat_fatal("Error: Number of " + what + " exceeds VELMAR limit.\r" + place());
}

} // namespace patran
