// Packets 14 to 18: multipoint constraints and rigid links, heat sources,
// heat flux, convection and radiation.
#include <algorithm>
#include <cctype>

#include "common/system_helpers.h"
#include "translators/patran/patran_cards.h"
#include "translators/patran/patran_db.h"
#include "translators/patran/patran_packets.h"
#include "translators/patran/patran_reader.h"
#include "translators/patran/patran_services.h"
#include "translators/patran/patran_state.h"

namespace patran {
namespace {

using common::SetCodeDigit;

// Element-face words of a thermal packet: the code word (digit f set for a
// loaded face), the value word and the curve word of face f.
struct FaceWords {
    // The last three are bases, for faces counted from 1: the value goes to word value + f, the
    // curve to curve + f and 1.0 to extra + f. Radiation on face 2 thus fills words 15, 21 and 27
    // and sets digit 2 of word 32.
    std::int32_t code, value, curve, extra;  // extra: a word set to 1.0 (0 = none)
};

// Packets 16 to 18: the mean of the flagged nodes' values on one face.
void face_load(const FaceWords& words, bool kind_from_flags) {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC == 0) return;
    const std::int32_t e = PAT_ELEMENT_LABEL(h.ID);
    PACKET_HEADER.ID = e;
    const std::string c1 = next_data_card();
    card_int(c1, 1, 1);
    std::array<std::int32_t, 8> F{};
    std::int32_t n = 0;
    // Counts the nonzero flags in columns 3 to 10 while storing them; the count is also the number
    // of values to read next.
    for (int i = 0; i < 8; ++i) n += (F[static_cast<std::size_t>(i)] = card_int(c1, 3 + i, 1)) != 0;
    if (n == 0) return;
    const std::vector<float> V = read_real_list(n, 5);
    float sum = 0.0f;
    for (float x : V) sum += x;
    // A face takes one value: nodes with 10, 20, 30 and 40 give 25. The return above keeps n from
    // being zero here.
    const float v = sum / static_cast<float>(n);
    // Tested after the reads, so the value cards are consumed even when nothing is stored.
    if (e <= 0 || v == 0.0f) return;
    db_create(F_EPR, e);
    const std::int32_t g = db_exists(F_ELE, e) ? db_get_i(F_ELE, e, 2) : 0;
    const std::int32_t a = g != 0 ? db_get_i(F_EGR, g, 2) : 0;
    // Convection and radiation derive the kind from the flags: three or more flagged nodes give 2,
    // one or two give 1. Heat flux takes N3 from the header.
    const std::int32_t kind = kind_from_flags ? (n > 2 ? 2 : 1) : h.N3;
    const std::int32_t f = PAT_FACE_OF_FLAGS(a, kind, F);
    // Face 0 must stop here: for flux and convection the value base is the code word itself, which
    // the value would overwrite.
    if (f == 0) return;
    db_put_r(F_EPR, e, words.value + f, v);
    db_put_i(F_EPR, e, words.curve + f, h.N2);
    if (words.extra != 0) db_put_r(F_EPR, e, words.extra + f, 1.0f);
    db_put_i(F_EPR, e, words.code, SetCodeDigit(db_get_i(F_EPR, e, words.code), f, 1));
}

} // namespace

// Reads the card before testing the label, so a source on node 0 still consumes its data. The
// source is marked by digit 7 of word 12, with its value in word 19 and the header's N2 in word
// 22.
void PAT_HEAT_SOURCE() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC == 0) return;
    const std::int32_t n = PAT_NODE_LABEL(h.ID);
    PACKET_HEADER.ID = n;
    const float q = card_real(next_data_card(), 1, 16, 9);
    if (n == 0) return;
    db_create(F_DSP, n);
    db_put_i(F_DSP, n, 12, SetCodeDigit(db_get_i(F_DSP, n, 12), 7, 1));
    db_put_r(F_DSP, n, 19, q);
    db_put_i(F_DSP, n, 22, h.N2);
}

void PAT_HEAT_FLUX() { face_load({63, 63, 81, 0}, false); }
void PAT_CONVECTION() { face_load({37, 37, 69, 0}, true); }
void PAT_RADIATION() { face_load({32, 13, 19, 25}, true); }

// Gives a set id its sequence number, the same one when the id comes again. Id 0 counts as an
// ordinary id, and the negative result of a full table goes to the limit error.
std::int32_t PAT_MPC_SET(std::int32_t id) {
    const std::int32_t s = PAT_READER.mpc_set.find(id);
    if (s < 0) pat_limit_error("constraint equations");
    return s;
}

// Reads one constraint and sends it one of two ways by its name: names starting with RIGID become
// rigid links, others an equation in an even .ICT item. Entry 0 of the lists is the first term,
// followed by the N1 independent ones.
void PAT_MPC() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC == 0) return;
    const std::string c1 = next_data_card();
    const std::string name_field = card_field(c1, 25, 12);
    if (h.KC == 1) return;
    if (h.N1 < 0 || h.N1 > kMaxMpcTerms)
        throw card_error("the multipoint constraint " + std::to_string(h.ID) + " has " + std::to_string(h.N1) +
                             " independent terms (at most " + std::to_string(kMaxMpcTerms) + " are possible)",
                         c1);
    std::vector<std::int32_t> N, D;
    std::vector<float> coef;
    {
        const std::string c2 = next_data_card();
        N.push_back(card_int(c2, 1, 8));
        D.push_back(card_int(c2, 9, 8));
        coef.push_back(card_real(c2, 17, 16, 9));
    }
    // A card holds two terms of 32 columns each, and i advances only in the inner loop. With N1 =
    // 3, two cards are read and the second half of the last is ignored.
    for (std::int32_t i = 0; i < h.N1;) {
        const std::string card = next_data_card();
        for (int k = 0; k < 2 && i < h.N1; ++k, ++i) {
            N.push_back(card_int(card, 1 + 32 * k, 8));
            D.push_back(card_int(card, 9 + 32 * k, 8));
            coef.push_back(card_real(card, 17 + 32 * k, 16, 9));
        }
    }
    std::string name;
    // Blanks and control characters go and letters are raised, so a name typed as Rigid 1 is
    // matched as RIGID1.
    for (char ch : name_field) {
        if (static_cast<unsigned char>(ch) <= 32) continue;
        name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    }
    for (std::int32_t& node : N) node = PAT_NODE_LABEL(node);
    if (name.rfind("RIGID", 0) == 0) {
        PAT_RIGID_STORE(N, D);
        return;
    }
    const std::int32_t s = PAT_MPC_SET(h.ID);
    // The number of sets, so that the writer reaches every set also when
    // the last packet repeats an earlier id.
    db_put_i(F_MAS, 4, 7, PAT_READER.mpc_set.count());
    // Sets take even items and rigid links odd ones, so the two share .ICT without colliding: set
    // 3 is item 6, link 3 is item 5.
    const std::int32_t item = 2 * s;
    db_create(F_ICT, item);
    db_put_i(F_ICT, item, 2, s);
    // The first entry's number is the equation's constant, not a factor. It is stored negated and
    // the first term gets -1, as when u = c*w + k is rewritten as -u + c*w = -k.
    db_put_r(F_ICT, item, 3, -coef[0]);
    db_put_i(F_ICT, item, 4, h.N1 + 1);
    for (std::int32_t j = 1; j <= h.N1 + 1; ++j) {
        const std::size_t t = static_cast<std::size_t>(j - 1);
        // Term j starts at word 3j + 2: term 1 fills words 5 to 7, and term 21, the last possible,
        // words 65 to 67.
        db_put_i(F_ICT, item, 3 * j + 2, N[t]);
        db_put_i(F_ICT, item, 3 * j + 3, D[t]);
        db_put_r(F_ICT, item, 3 * j + 4, j == 1 ? -1.0f : coef[t]);
    }
}

// Gathers the components listed for each node into a mask of ones, then ties every later node to
// the first. Three nodes with full masks give two links of type 3, both from the first node.
void PAT_RIGID_STORE(const std::vector<std::int32_t>& N, const std::vector<std::int32_t>& D) {
    struct Entry {
        std::int32_t node = 0, mask = 0;
    };
    std::vector<Entry> list;
    std::int32_t previous = 0;
    for (std::size_t i = 0; i < N.size(); ++i) {
        const std::int32_t node = N[i];
        if (node == 0) continue;
        // Only neighbouring entries merge; a node that returns after another one starts a new
        // entry.
        if (node != previous) {
            list.push_back({PAT_NODE_LABEL(node), 0});
            previous = node;
        }
        list.back().mask = SetCodeDigit(list.back().mask, D[i], 1);
    }
    // The first node must have all six components, otherwise the whole constraint stores no link.
    if (list.empty() || list[0].mask != 111111) return;
    for (std::size_t k = 1; k < list.size(); ++k) {
        const std::int32_t mask = list[k].mask;
        const std::int32_t type = mask == 111 ? 1 : mask == 111000 ? 2 : mask == 111111 ? 3 : 0;
        if (type == 0) {
            pat_services().notice("PATRAN neutral file " + PAT_UNITS.neutral_path + ", line " +
                                  std::to_string(PAT_UNITS.line) + ": the rigid link from node " +
                                  std::to_string(list[0].node) + " to node " + std::to_string(list[k].node) +
                                  " ties degrees of freedom " + std::to_string(mask) +
                                  ", which no link type holds; it was not converted");
            continue;
        }
        // The number is taken only for a link that is stored, so skipped nodes leave no gaps in
        // the numbering.
        const std::int32_t r = PAT_READER.rigid_links + 1;
        if (r > kMaxRigidLinks) pat_limit_error("rigid links");
        PAT_READER.rigid_links = r;
        const std::int32_t item = 2 * r - 1;
        db_create(F_ICT, item);
        db_put_i(F_ICT, item, 21, r);
        db_put_i(F_ICT, item, 22, type);
        db_put_i(F_ICT, item, 23, 2);
        db_put_i(F_ICT, item, 24, list[0].node);
        db_put_i(F_ICT, item, 25, list[k].node);
    }
    db_put_i(F_MAS, 4, 21, PAT_READER.rigid_links);
}

} // namespace patran
