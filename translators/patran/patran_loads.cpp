// Packets 6 to 11 and 90: distributed loads, nodal forces, prescribed
// displacements, bar initial strain, node and element temperatures and
// inertia loads.
#include <cmath>

#include "common/system_helpers.h"
#include "translators/patran/patran_cards.h"
#include "translators/patran/patran_db.h"
#include "translators/patran/patran_packets.h"
#include "translators/patran/patran_reader.h"
#include "translators/patran/patran_services.h"
#include "translators/patran/patran_state.h"
#include "translators/shell/import_notices.h"

namespace patran {

using translators::shell::NOTICE;
namespace {

using common::CodeDigit;
using common::SetCodeDigit;

std::int32_t frame_number(std::int32_t cid) {
    const std::int32_t cs = PAT_READER.frame.find(cid);
    if (cs < 0) pat_limit_error("coordinate systems");
    return cs;
}

// Word lc of item 23 in .MAS is the code of load case lc. The digits named are set to 1 and the
// others keep what earlier packets left there.
void set_mas_digits(std::int32_t lc, std::initializer_list<std::int32_t> digits) {
    std::int32_t c = db_get_i(F_MAS, 23, lc);
    for (std::int32_t d : digits) c = SetCodeDigit(c, d, 1);
    db_put_i(F_MAS, 23, lc, c);
}

// The element's group, library id and node list as stored.
struct StoredElement {
    std::int32_t group = 0, library = 0;
    std::vector<std::int32_t> nodes;
};
// A missing element gives group 0, library 0 and no nodes. The library id comes from word 2 of the
// group, where PAT_GROUP_OF_KEY put it, and the clamp bounds the loop whatever the count word
// holds.
StoredElement stored_element(std::int32_t e) {
    StoredElement s;
    if (!db_exists(F_ELE, e)) return s;
    s.group = db_get_i(F_ELE, e, 2);
    if (s.group != 0) s.library = db_get_i(F_EGR, s.group, 2);
    const std::int32_t n = std::clamp(db_get_i(F_ELE, e, 5), 0, 90);
    for (std::int32_t i = 0; i < n; ++i) s.nodes.push_back(db_get_i(F_ELE, e, 6 + i));
    return s;
}

std::array<double, 3> pos(std::int32_t label) {
    const auto p = NODE_COORDS.position(label);
    return {p[0], p[1], p[2]};
}

} // namespace

std::int32_t PAT_LOAD_CASE_OF(std::int32_t load_set) {
    const std::int32_t lc = PAT_READER.load_case.find(load_set);
    if (lc < 0) pat_limit_error("load sets");
    return lc;
}

// Finds the load case of the current packet and marks digit kind in its code word. The last case
// and kind are remembered, so a run of packets for one load set does not read and write the same
// mark again.
std::int32_t PAT_LOAD_CASE(std::int32_t kind) {
    const std::int32_t lc = PAT_LOAD_CASE_OF(PACKET_HEADER.IV);
    auto& rd = PAT_READER;
    if (lc != rd.last_marked_case || kind != rd.last_marked_kind) {
        set_mas_digits(lc, {kind});
        rd.last_marked_case = lc;
        rd.last_marked_kind = kind;
    }
    return lc;
}

// Turns the node flags into a face number according to library id a; 0 means that no face matches.
// For flat elements kind chooses between an edge (1) and the surface (2); for the solids it is not
// looked at.
std::int32_t PAT_FACE_OF_FLAGS(std::int32_t a, std::int32_t kind, const std::array<std::int32_t, 8>& F) {
    auto set = [&](int i) { return F[static_cast<std::size_t>(i - 1)] != 0; };
    switch (a) {
    case 1: case 3: case 4: case 5: case 6: case 8: case 9: case 11: case 14: case 17:
    case 28: case 29: case 31: case 34: case 35:
        return kind == 1 ? 1 : 0;
    case 2: case 43: case 53: case 63:
        if (kind == 2) return F[0] + F[1] + F[2] == 3 ? 5 : 0;
        if (kind == 1) {
            // The closing edge comes first: flags 1 and 3 mean edge 3, from the last corner back
            // to the first. Otherwise edge i starts at node i and the lowest flag decides, so
            // flags 2 and 3 give 2.
            if (set(1) && set(3)) return 3;
            for (int i = 1; i <= 3; ++i)
                if (set(i)) return i;
        }
        return 0;
    case 15: case 24: case 42: case 44: case 54: case 64: case 91:
        if (kind == 2) return set(1) && set(2) && set(3) && set(4) ? 5 : 0;
        if (kind == 1) {
            if (set(1) && set(4)) return 4;
            for (int i = 1; i <= 4; ++i)
                if (set(i)) return i;
        }
        return 0;
    case 16: case 25: case 45: case 46: {
        static constexpr int faces[6][4] = {{1, 2, 5, 6}, {2, 3, 6, 7}, {3, 4, 7, 8},
                                            {1, 4, 5, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}};
        std::int32_t f = 0;
        // A face matches when its four corners are flagged: 1, 4, 5 and 8 give face 4. There is no
        // break, so with more flags set the last match stands.
        for (int k = 0; k < 6; ++k)
            if (set(faces[k][0]) && set(faces[k][1]) && set(faces[k][2]) && set(faces[k][3])) f = k + 1;
        return f;
    }
    case 72: case 92: case 98: {
        static constexpr int faces[4][3] = {{1, 2, 3}, {1, 2, 4}, {2, 3, 4}, {1, 3, 4}};
        std::int32_t f = 0;
        for (int k = 0; k < 4; ++k)
            if (set(faces[k][0]) && set(faces[k][1]) && set(faces[k][2])) f = k + 1;
        return f;
    }
    default: return 0;
    }
}

// Builds the element's own axes: the first from node 1 to node 2, the third normal to the plane
// with the node chosen below, the second across both. Corners (0,0,0), (2,0,0) and (0,3,0) give x,
// y and z. An axis of zero length stays zero, and for a type without axes the result is false and
// axes is unchanged.
bool PAT_ELEMENT_AXES(std::int32_t a, const std::vector<std::int32_t>& nodes, std::array<std::array<double, 3>, 3>& axes) {
    std::size_t third = 0;
    switch (a) {
    case 2: case 43: case 63: case 92: case 93: case 94: case 98: third = 3; break;
    case 42: case 44: case 45: case 64: third = 4; break;
    default: return false;
    }
    auto node = [&](std::size_t i) { return i <= nodes.size() ? nodes[i - 1] : 0; };
    const auto p1 = pos(node(1)), p2 = pos(node(2)), p3 = pos(node(third));
    std::array<double, 3> a1{p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const std::array<double, 3> t{p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
    std::array<double, 3> a3 = PAT_CROSS(a1, t, true);
    std::array<double, 3> a2 = PAT_CROSS(a3, a1, true);
    for (auto* v : {&a1, &a2, &a3}) {
        const double len = std::sqrt((*v)[0] * (*v)[0] + (*v)[1] * (*v)[1] + (*v)[2] * (*v)[2]);
        if (len != 0.0)
            for (double& x : *v) x /= len;
    }
    axes = {a1, a2, a3};
    return true;
}

// Handles three forms of load: a direction letter with one value (ef and nf both 0), components in
// the element's axes (ef 1), and values at nodes (nf 1). Each comes down to one direction digit
// and one value for a face, stored at the end.
void PAT_PRESSURES() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC <= 0 || h.ID == 0) return;
    const std::int32_t e = PAT_ELEMENT_LABEL(h.ID);
    PACKET_HEADER.ID = e;
    const std::string c1 = next_data_card();
    card_int(c1, 1, 1);  // load type
    const std::int32_t ef = card_int(c1, 2, 1);
    const std::int32_t nf = card_int(c1, 3, 1);
    std::array<std::int32_t, 6> C{};
    std::array<std::int32_t, 8> F{};
    for (int i = 0; i < 6; ++i) C[static_cast<std::size_t>(i)] = card_int(c1, 4 + i, 1);
    for (int i = 0; i < 8; ++i) F[static_cast<std::size_t>(i)] = card_int(c1, 10 + i, 1);
    const std::int32_t K = card_int(c1, 18, 2);
    char letter = ' ';
    std::int32_t count = 0;
    if (ef + nf == 0) {
        letter = card_field(next_data_card(), 16, 1)[0];
        count = 1;
    } else {
        std::int32_t sc = 0, sf = 0;
        for (std::int32_t c : C) sc += c;
        for (std::int32_t f : F) sf += f;
        // Each flagged component has one value for the element, if ef is set, and one per flagged
        // node, if nf is set. One component on four nodes with nf alone gives 1 * (0 + 1 * 4) = 4
        // values.
        count = sc * (ef + nf * sf);
        if (count <= 0) return;
    }
    // The packet holds as many values as its data cards take; flags that
    // name more are read as far as the cards go (the next card is the next
    // header), and the load is stored when the values it uses are there.
    const std::int32_t room = 5 * data_cards_left();
    if (count > room) {
        NOTICE("Distributed loads with fewer values than their flags name (element)", e);
        count = room;
    }
    const std::vector<float> V = read_real_list(count, 5);
    // Counts the values the branch below will take: 1 for a lettered load, otherwise one per flag
    // among the first three components or one per flagged node.
    std::int32_t used = 1;
    if (ef == 1) used = (C[0] != 0) + (C[1] != 0) + (C[2] != 0);
    else if (nf == 1) used = F[0] + F[1] + F[2] + F[3] + F[4] + F[5] + F[6] + F[7];
    if (static_cast<std::int32_t>(V.size()) < used) {
        NOTICE("Distributed loads without the values they need, left out (element)", e);
        return;
    }

    const std::int32_t lc = PAT_LOAD_CASE(3);
    // B is the base of this load case's block in the element's record: word B + 1 is the code with
    // a digit per face, and words B + 2 to B + 7 hold the values of faces 1 to 6.
    const std::int32_t B = pat_block_base(PAT_READER.psr_layout, lc);
    db_create(F_PSR, e);
    const StoredElement el = stored_element(e);
    std::int32_t f = PAT_FACE_OF_FLAGS(el.library, K, F);
    std::int32_t c = db_get_i(F_PSR, e, B + 1);
    float value = 0.0f;
    bool stored = false;
    if (ef + nf == 0) {
        f = K;
        // Changes the face numbering for library 45: 2 becomes 3, 3 becomes 4 and 4 becomes 2,
        // while 1, 5 and 6 stay.
        if (el.library == 45) f = f == 2 ? 3 : f == 3 ? 4 : f == 4 ? 2 : f;
        const std::int32_t dir = letter == 'X' ? 1 : letter == 'Y' ? 2 : letter == 'Z' ? 3 : 4;
        if (f >= 1 && f <= 6) c = SetCodeDigit(c, f, dir);
        value = V[0];
        stored = true;
    } else if (ef == 1) {
        std::array<double, 3> P{};
        std::size_t next = 0;
        // The card packs values without gaps, so they are spread by flag: flags 1, 0, 1 with
        // values 5 and 7 give P = (5, 0, 7).
        for (int i = 0; i < 3; ++i)
            if (C[static_cast<std::size_t>(i)] != 0 && next < V.size()) P[static_cast<std::size_t>(i)] = V[next++];
        std::array<std::array<double, 3>, 3> axes{};
        if (!PAT_ELEMENT_AXES(el.library, el.nodes, axes)) return;
        for (int k = 0; k < 3; ++k) {
            // Projects the load on global axis k. With P = (0, 0, 5) and a third element axis
            // along (0, 1, 0), only k = 1 gives q = 5, so the face gets direction digit 2 and
            // value 5.
            const double q = P[0] * axes[0][static_cast<std::size_t>(k)] + P[1] * axes[1][static_cast<std::size_t>(k)] +
                             P[2] * axes[2][static_cast<std::size_t>(k)];
            if (std::abs(q) > 1.0E-5) {
                if (f >= 1 && f <= 6) c = SetCodeDigit(c, f, k + 1);
                value = static_cast<float>(q);
            }
        }
        stored = true;
    } else if (nf == 1) {
        for (int i = 1; i <= 6; ++i)
            if (C[static_cast<std::size_t>(i - 1)] != 0 && f >= 1 && f <= 6) c = SetCodeDigit(c, f, i);
        std::int32_t m = 0;
        for (std::int32_t x : F) m += x;
        float sum = 0.0f;
        for (std::int32_t i = 0; i < m && static_cast<std::size_t>(i) < V.size(); ++i) sum += V[static_cast<std::size_t>(i)];
        // A face has room for one value, so nodal values are averaged: 10, 10, 20 and 20 are
        // stored as 15.
        value = m > 0 ? sum / static_cast<float>(m) : 0.0f;
        stored = true;
    }
    if (!stored) return;
    if (f < 1 || f > 6) {
        // No face word to hold the value: face 0 would be the code word.
        pat_services().notice("PATRAN neutral file " + PAT_UNITS.neutral_path + ", line " +
                              std::to_string(PAT_UNITS.line) + ": the distributed load on element " +
                              std::to_string(e) + " names no face of it and was not converted");
        return;
    }
    db_put_i(F_PSR, e, B + 1, c);
    db_put_r(F_PSR, e, B + 1 + f, value);
}

// The values are read before load case 0 or node 0 is turned away, so the cards are used up either
// way. In the node's block, word B + 1 is the coordinate system, B + 2 the code and B + 3 to B + 8
// the six components.
void PAT_NODAL_FORCES() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC <= 0) return;
    const std::int32_t n = PAT_NODE_LABEL(h.ID);
    PACKET_HEADER.ID = n;
    const std::string c1 = next_data_card();
    const std::int32_t cid = card_int(c1, 1, 8);
    std::array<std::int32_t, 6> C{};
    std::int32_t count = 0;
    for (int i = 0; i < 6; ++i) count += (C[static_cast<std::size_t>(i)] = card_int(c1, 9 + i, 1)) != 0;
    if (h.KC < 2) return;
    const std::vector<float> V = read_real_list(count, 5);
    const std::int32_t lc = PAT_LOAD_CASE_OF(h.IV);
    if (lc == 0 || n == 0) return;
    set_mas_digits(lc, {1, 3, 4});
    const std::int32_t B = pat_block_base(PAT_READER.lod_layout, lc);
    db_create(F_LOD, n);
    db_put_i(F_LOD, n, B + 1, frame_number(cid));
    std::int32_t c = db_get_i(F_LOD, n, B + 2);
    std::size_t next = 0;
    for (int i = 1; i <= 6; ++i) {
        if (C[static_cast<std::size_t>(i - 1)] == 0) continue;
        c = SetCodeDigit(c, i, 1);
        // Values come only for flagged components: with flags 1, 0, 1 and values 10 and 20,
        // component 1 gets 10 and component 3 gets 20. Components without a flag keep their
        // earlier digit and value.
        db_put_r(F_LOD, n, B + 2 + i, V[next++]);
    }
    db_put_i(F_LOD, n, B + 2, c);
}

void PAT_DISPLACEMENTS() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC <= 0) return;
    const std::int32_t n = PAT_NODE_LABEL(h.ID);
    PACKET_HEADER.ID = n;
    const std::string c1 = next_data_card();
    const std::int32_t cid = card_int(c1, 1, 8);
    std::array<std::int32_t, 6> C{};
    std::int32_t count = 0;
    for (int i = 0; i < 6; ++i) count += (C[static_cast<std::size_t>(i)] = card_int(c1, 9 + i, 1)) != 0;
    if (h.KC < 2) return;
    std::vector<float> V;
    {
        const std::string c2 = next_data_card();
        // The first card holds up to five values in fields of 16 columns, starting at 1, 17, 33,
        // 49 and 65; a sixth is read from a card of its own below.
        for (std::int32_t k = 0; k < std::min(count, 5); ++k) V.push_back(card_real(c2, 1 + 16 * k, 16, 9));
    }
    while (static_cast<std::int32_t>(V.size()) < count) V.push_back(card_real(next_data_card(), 1, 16, 9));
    if (n == 0) return;
    db_create(F_DSP, n);
    db_put_i(F_DSP, n, 2, frame_number(cid));
    // Starts from the stored code, so constraints from PAT_NODES or an earlier packet stay in
    // place for components not flagged here.
    std::int32_t c = db_get_i(F_DSP, n, 3);
    std::size_t next = 0;
    for (int i = 1; i <= 6; ++i) {
        if (C[static_cast<std::size_t>(i - 1)] == 0) continue;
        c = SetCodeDigit(c, i, 1);
        db_put_r(F_DSP, n, 3 + i, V[next++]);
    }
    db_put_i(F_DSP, n, 3, c);
}

void PAT_INITIAL_STRAIN() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC == 0) return;
    const std::int32_t e = PAT_ELEMENT_LABEL(h.ID);
    PACKET_HEADER.ID = e;
    float s = card_real(next_data_card(), 1, 16, 9);
    if (!db_exists(F_ELE, e)) return;
    const auto p1 = NODE_COORDS.position(db_get_i(F_ELE, e, 6));
    const auto p2 = NODE_COORDS.position(db_get_i(F_ELE, e, 7));
    const float dx = p2[0] - p1[0], dy = p2[1] - p1[1], dz = p2[2] - p1[2];
    const float L = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Dividing by the distance between the end nodes turns a change in length into a strain: 0.02
    // over a length of 2 gives 0.01. Without a length the value stays as read.
    if (L != 0.0f) s = s / L;
    const std::int32_t rc = db_get_i(F_ELE, e, 4);
    const std::int32_t g = db_get_i(F_ELE, e, 2);
    // Goes on only for groups of type 8, the one PAT_ELEMENT_STORE gives to bars without a vector
    // or a special config.
    if (g == 0 || db_get_i(F_EGR, g, 2) != 8) return;
    if (rc != 0) {
        db_put_i(F_RLC, rc, 2, 4);
        db_put_r(F_RLC, rc, 8, s);
    }
    db_put_i(F_EGR, g, 8, 1);
}

void PAT_NODE_TEMPS() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC == 0) return;
    const std::int32_t lc = PAT_LOAD_CASE_OF(h.IV);
    const std::int32_t n = PAT_NODE_LABEL(h.ID);
    PACKET_HEADER.ID = n;
    const float T = card_real(next_data_card(), 1, 16, 9);
    if (lc == 0 || n == 0) return;
    set_mas_digits(lc, {1, 3, 4});
    const std::int32_t B = pat_block_base(PAT_READER.lod_layout, lc);
    db_create(F_LOD, n);
    // Shares the code word with PAT_NODAL_FORCES, which uses digits 1 to 6. Digit 7 marks the
    // temperature, and its value follows the six components in word B + 9.
    db_put_i(F_LOD, n, B + 2, SetCodeDigit(db_get_i(F_LOD, n, B + 2), 7, 1));
    db_put_r(F_LOD, n, B + 9, T);
}

// Spreads the temperature to the element's nodes. A node that had 20 and gets 30 and then 40 from
// two elements holds (20 + 30) / 2 = 25 after the first and 90 / 3 = 30 after the second.
void PAT_ELEMENT_TEMPS() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC == 0) return;
    const std::int32_t e = PAT_ELEMENT_LABEL(h.ID);
    PACKET_HEADER.ID = e;
    const float T = card_real(next_data_card(), 1, 16, 9);
    if (!db_exists(F_ELE, e)) return;
    // The node's temperature is the mean of the temperatures of its
    // elements (and of a temperature it had before), kept as a running
    // sum in memory so that no count of elements can outgrow its record.
    for (std::int32_t node : stored_element(e).nodes) {
        if (node <= 0) continue;
        db_create(F_DSP, node);
        std::int32_t c = db_get_i(F_DSP, node, 12);
        NodeTemperatureSum& t = PAT_READER.element_temps[node];
        // A temperature the node had before counts as one value; a heat
        // source or flux digit of the same code word is no temperature.
        if (CodeDigit(c, 1) != 0 && t.count == 0) {
            t.sum = db_get_r(F_DSP, node, 13);
            t.count = 1;
        }
        c = SetCodeDigit(c, 1, 1);
        db_put_i(F_DSP, node, 12, c);
        t.sum = static_cast<float>(t.sum) + T;
        ++t.count;
        db_put_r(F_DSP, node, 13, static_cast<float>(t.sum) / static_cast<float>(t.count));
    }
}

// Once the sums are gone, a later element temperature finds digit 1 set and a count of 0, so the
// stored mean then enters as one single value.
void PAT_CLEAR_ELEMENT_TEMPS() { PAT_READER.element_temps.clear(); }

// Stores up to two vectors for the load case: A as it stands, when it is not practically zero, and
// the second one multiplied by M. With M = 0 the whole packet is passed over, A included.
void PAT_INERTIA() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC == 0) return;
    const std::string c1 = next_data_card();
    card_int(c1, 1, 8);
    const std::array<float, 3> A{card_real(c1, 9, 16, 6), card_real(c1, 25, 16, 6), card_real(c1, 41, 16, 6)};
    const std::string c2 = next_data_card();
    const float M = card_real(c2, 1, 16, 6);
    const std::array<float, 3> Bv{card_real(c2, 17, 16, 6), card_real(c2, 33, 16, 6), card_real(c2, 49, 16, 6)};
    if (M == 0.0f) return;
    const std::int32_t lc = PAT_LOAD_CASE_OF(h.IV);
    db_create(F_ILC, lc);
    std::int32_t c = db_get_i(F_ILC, lc, 3);
    const float s = A[0] * A[0] + A[1] * A[1] + A[2] * A[2];
    if (s > 1.0E-10f) {
        c = SetCodeDigit(c, 6, 1);
        for (int i = 0; i < 3; ++i) db_put_r(F_ILC, lc, 30 + i, A[static_cast<std::size_t>(i)]);
    }
    std::int32_t k = 1;
    // Picks the block for the scaled vector: 1 when N1 is 0, otherwise 4 or 5 with A present and 2
    // or 3 without it, the higher of each two for N1 = 2.
    if (h.N1 != 0) k = s > 1.0E-10f ? (h.N1 == 2 ? 5 : 4) : (h.N1 == 2 ? 3 : 2);
    // Blocks of three words follow one another: k = 1 fills words 15 to 17 and k = 5 words 27 to
    // 29, just below A in words 30 to 32. M = 2 with a vector (0, 0, -3) and k = 1 puts -6 in word
    // 17.
    for (int i = 0; i < 3; ++i) db_put_r(F_ILC, lc, 3 * k + 12 + i, M * Bv[static_cast<std::size_t>(i)]);
    c = SetCodeDigit(c, k, 1);
    db_put_i(F_ILC, lc, 3, c);
}

} // namespace patran
