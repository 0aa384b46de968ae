// Packets 1 (nodes) and 2 (elements): the node table, the conversion of
// PATRAN shapes to the element library and its node orders, element
// groups by type key, and the orientation nodes of vector-oriented bars.
#include <cmath>

#include "common/system_helpers.h"
#include "translators/patran/patran_cards.h"
#include "translators/patran/patran_db.h"
#include "translators/patran/patran_packets.h"
#include "translators/patran/patran_reader.h"
#include "translators/patran/patran_state.h"
#include "translators/shell/import_notices.h"

namespace patran {

using translators::shell::NOTICE;

namespace {

// Gives the number the frame table holds for a PATRAN coordinate id. A negative answer goes to
// pat_limit_error, so callers store the result unchecked.
std::int32_t frame_number(std::int32_t cid) {
    const std::int32_t cs = PAT_READER.frame.find(cid);
    if (cs < 0) pat_limit_error("coordinate systems");
    return cs;
}

std::array<double, 3> position_d(std::int32_t label) {
    const auto p = NODE_COORDS.position(label);
    return {p[0], p[1], p[2]};
}

double norm2(const std::array<double, 3>& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

void no_equivalent(std::int32_t e) {
    NOTICE("Elements of a shape and node count without equivalent, left out (element)", e);
}

} // namespace

// Both cards are read before label 0 or a repeated label is turned away, so a skipped packet still
// uses up its cards.
void PAT_NODES() {
    const PacketHeader& h = PACKET_HEADER;
    if (h.KC <= 0) return;
    const std::int32_t id = PAT_NODE_LABEL(h.ID);
    PACKET_HEADER.ID = id;
    const std::string c1 = next_data_card();
    const std::vector<float> read = card_reals(c1, 1, 3, 16, 9);
    const std::array<float, 3> xyz{read[0], read[1], read[2]};
    if (h.KC < 2) return;
    const std::string c2 = next_data_card();
    card_int(c2, 1, 1);    // ICF
    card_int(c2, 3, 8);    // NDF
    card_int(c2, 11, 8);   // CONFIG
    const std::int32_t cid = card_int(c2, 19, 8);
    const std::int32_t pspc = card_int(c2, 29, 6);
    const std::int32_t cs = frame_number(cid);
    if (id == 0) return;  // label 0 names no node
    // A repeated label keeps the node of its first packet.
    if (NODE_COORDS.is_present(id)) {
        NOTICE("Repeated node ids, later packets passed over (node)", id);
        return;
    }
    NODE_COORDS.put(id, xyz);
    NODE_COORDS.highest = std::max(NODE_COORDS.highest, id);
    ++NODE_COORDS.count;
    // Border between the nodes of packet 1 and the orientation nodes made later:
    // PAT_ORIENTATION_NODE looks for a node to share from the next label on, so this must follow
    // the update of highest.
    NODE_COORDS.highest_packet1 = NODE_COORDS.highest;
    if (pspc == 0) return;
    db_create(F_DSP, id);
    db_put_i(F_DSP, id, 2, cs);
    const std::int32_t base = cs != 0 ? 2 : 1;
    std::int32_t code = 0;
    // Component k is the k-th digit from the left on the card but goes to position k from the
    // right in the stored code. With pspc 110000 the code becomes 11 in system 0 and 22 in another
    // one. Words 4 to 9 take the zero displacements.
    for (std::int32_t k = 1; k <= 6; ++k) {
        if (common::CodeDigit(pspc, 7 - k) == 0) continue;  // k-th digit from the left of six
        db_put_r(F_DSP, id, k + 3, 0.0f);
        code = common::SetCodeDigit(code, k, base);
    }
    db_put_i(F_DSP, id, 3, code);
}

// Reads the node and data cards before deciding whether to keep the element, so a rejected one has
// still used them up. PAT_ELEMENT_STORE then converts and writes it.
void PAT_ELEMENTS() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC <= 0) return;
    const std::int32_t id = PAT_ELEMENT_LABEL(h.ID);
    PACKET_HEADER.ID = id;
    const std::string c1 = next_data_card();
    const std::int32_t nodes = card_int(c1, 1, 8);
    const std::int32_t config = card_int(c1, 9, 8);
    const std::int32_t pid = card_int(c1, 17, 8);
    card_int(c1, 25, 8);  // CEID
    std::array<float, 3> theta{card_real(c1, 33, 16, 9), card_real(c1, 49, 16, 9), card_real(c1, 65, 16, 9)};
    // input has slots 1 to 32, so the count must be tested before labels are read into it.
    if (nodes < 0 || nodes > 32)
        throw card_error("element " + std::to_string(id) + " names " + std::to_string(nodes) +
                             " nodes (at most 32 are possible)",
                         c1);
    const float t2 = theta[0] * theta[0] + theta[1] * theta[1] + theta[2] * theta[2];
    const std::int32_t vector_flag = t2 != 0.0f && h.IV == 2 ? 1 : 0;

    // Input nodes P1..P32 (index 0 unused); with the vector flag P3 and P4
    // stay 0 unless the card gives them.
    std::vector<std::int32_t> input(33, 0);
    std::int32_t read = 0;
    // Ten labels fit on a card: 10 nodes take 1 card, 11 take 2 and 32 take 4. For 0 nodes the
    // division -1 / 10 gives 0, so one card is still read.
    const std::int32_t cards = (nodes - 1) / 10 + 1;
    for (std::int32_t c = 0; c < cards; ++c) {
        const std::string card = next_data_card();
        for (std::int32_t k = 0; k < 10 && read < nodes; ++k) {
            const std::int32_t label = card_int(card, 1 + 8 * k, 8);
            // Every label is checked, as all of them reach the node table.
            input[static_cast<std::size_t>(++read)] = label != 0 ? PAT_NODE_LABEL(label) : 0;
        }
    }
    // Additional data belong to this element only: an element without
    // them has none (zeros), never the values of an earlier element.
    std::array<float, 20> additional{};
    if (h.N1 < 0) throw card_error("negative count of additional element data", c1);
    if (h.N1 != 0) {
        // The list is read in full to use up its cards; values beyond the twentieth are dropped.
        const std::vector<float> v = read_real_list(h.N1, 5);
        for (std::size_t i = 0; i < v.size() && i < additional.size(); ++i) additional[i] = v[i];
    }
    PAT_READER.additional = additional;
    // Every node of the list must be named (a bar's orientation nodes 3 and
    // 4 aside): a blank label is a cut or shifted card.
    for (std::int32_t i = 1; i <= nodes; ++i)
        if (input[static_cast<std::size_t>(i)] == 0 && !(vector_flag == 1 && i > 2)) {
            NOTICE("Elements with a blank node label, left out (element)", id);
            return;
        }
    // A repeated label keeps the element of its first packet.
    if (id != 0 && db_exists(F_ELE, id)) {
        NOTICE("Repeated element ids, later packets passed over (element)", id);
        return;
    }
    PAT_ELEMENT_STORE(id, nodes, vector_flag, input, pid, additional, theta, config, h.IV, h.N1 != 0);
}

// Turns shape, node count and config into a library type a and a node order O, then writes the
// element with its group and its real constant or material. P counts from 1 and needs 33 entries.
// Returns before the type is known leave the database untouched.
void PAT_ELEMENT_STORE(std::int32_t e, std::int32_t nodes, std::int32_t vector_flag,
                       const std::vector<std::int32_t>& P, std::int32_t pid,
                       const std::array<float, 20>& additional, std::array<float, 3>& orientation,
                       std::int32_t config, std::int32_t shape, bool own_additional) {
    if (e == 0) return;
    auto p = [&](std::int32_t i) { return i >= 1 && i <= 32 ? P[static_cast<std::size_t>(i)] : 0; };
    auto first = [&](std::int32_t n) {
        std::vector<std::int32_t> o;
        for (std::int32_t i = 1; i <= n; ++i) o.push_back(p(i));
        return o;
    };
    auto list = [&](std::initializer_list<std::int32_t> positions) {
        std::vector<std::int32_t> o;
        for (std::int32_t i : positions) o.push_back(i == 0 ? 0 : p(i));
        return o;
    };
    std::int32_t a = 0;
    std::vector<std::int32_t> O(static_cast<std::size_t>(std::max(nodes, 0)), 0);  // library id 0: zeros
    bool orientation_node = false;
    switch (shape) {
    case 1:
        if (config == 7) {
            a = 21;
            O = {p(1)};
        } else if (config == 6) {
            // A single node is remembered as the pair (node, 0). An element on a pair already seen
            // is passed over without a notice.
            if (PAT_PAIR_SEEN(p(1), 0)) return;
            a = 18;
            O = {p(1)};
        }
        break;
    case 2:
        // Tested before config, so a bar with a vector becomes type 4 whatever its config. The
        // third slot is kept free for PAT_ORIENTATION_NODE, and a third input node does not enter
        // the list.
        if ((nodes == 2 || nodes == 3) && vector_flag == 1) {
            a = 4;
            O = {p(1), p(2), 0};
            orientation_node = true;
        } else if (nodes == 2 && config == 4) {
            a = 28;
            O = {p(1), p(2)};
        } else if (nodes == 2 && config == 7) {
            a = 21;
            O = {p(1)};
        } else if (nodes == 2 && config == 6) {
            if (PAT_PAIR_SEEN(p(1), p(2))) return;
            a = 18;
            O = {p(1), p(2)};
        } else if (nodes == 2) {
            a = 8;
            O = {p(1), p(2)};
        } else if (nodes == 3) {
            a = 8;
            O = first(3);
        }
        break;
    case 3:
        if (nodes == 3) {
            a = 43;
            O = first(3);
        } else if (nodes > 3) {
            a = 2;
            O = first(nodes);
        }
        break;
    case 4:
        if (nodes == 3) a = 43, O = first(3);
        else if (nodes == 4) a = 44, O = first(4);
        else if (nodes == 6) a = 94, O = first(6);
        else if (nodes >= 8) a = 93, O = first(nodes);
        else if (nodes == 1 || nodes == 2 || nodes == 5 || nodes == 7) a = 0, O = first(nodes);
        break;
    case 5:
        if (nodes == 4) a = 98, O = first(4);
        else if (nodes == 10) a = 92, O = first(10);
        else if (nodes == 16) return no_equivalent(e);
        break;
    case 6:
        // The pyramid is a brick whose upper face shrinks to the apex, hence node 5 four times.
        // With 13 nodes, the base midside nodes 6 to 9 go to slots 9 to 12 and the rising edges'
        // nodes 10 to 13 to slots 17 to 20.
        if (nodes == 5) a = 45, O = list({1, 2, 3, 4, 5, 5, 5, 5});
        else if (nodes == 13)
            a = 45, O = list({1, 2, 3, 4, 5, 5, 5, 5, 6, 7, 8, 9, 5, 0, 0, 0, 10, 11, 12, 13});
        break;
    case 7:
        // The wedge is a brick with its third and fourth corners in one. With 15 nodes, the edge
        // of no length between the doubled corners takes the corner itself (3 or 6) as its midside
        // node.
        if (nodes == 6) a = 45, O = list({1, 2, 3, 3, 4, 5, 6, 6});
        else if (nodes == 15)
            a = 45, O = list({1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 3, 9, 13, 14, 6, 15, 10, 11, 12, 12});
        else if (nodes == 24) return no_equivalent(e);
        break;
    case 8:
        // The last two groups of four midside nodes change places: input node 17 goes to slot 13
        // and input node 13 to slot 17.
        if (nodes == 8) a = 45, O = first(8);
        else if (nodes == 20)
            a = 45, O = list({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 18, 19, 20, 13, 14, 15, 16});
        else if (nodes == 32) return no_equivalent(e);
        break;
    default: break;
    }
    // A shape and node count that no element of the library matches (and
    // the tetrahedra, wedges and hexahedra of 16, 24 and 32 nodes, which
    // returned above): left out, never written as an element without nodes.
    if (a == 0) {
        NOTICE("Elements of a shape and node count without equivalent, left out (element)", e);
        return;
    }

    // Type 4 with config 2 gives 204, which PAT_GROUP_OF_KEY splits again; this works because the
    // types set above stay below 100. The product needs 64 bits, as an 8-digit config times 100
    // can pass the 32-bit range.
    const std::int64_t key = a + std::int64_t{100} * config;
    const std::int32_t g = PAT_GROUP_OF_KEY(key);
    db_create(F_ELE, e);
    db_put_i(F_ELE, e, 41, -1);
    db_put_i(F_ELE, e, 2, g);
    // Must run before the node words are written, since it fills the third entry of O.
    if (orientation_node) PAT_ORIENTATION_NODE(orientation, additional, own_additional, O);
    const std::int32_t count = static_cast<std::int32_t>(O.size());
    db_put_i(F_ELE, e, 5, count);
    for (std::int32_t i = 0; i < count; ++i) db_put_i(F_ELE, e, 6 + i, O[static_cast<std::size_t>(i)]);

    auto& rd = PAT_READER;
    // Both tables are indexed by element label and grow on demand; the 0 in new entries stands for
    // no real constant and no group.
    if (static_cast<std::size_t>(e) >= rd.element_rc.size()) {
        rd.element_rc.resize(static_cast<std::size_t>(e) + 1, 0);
        rd.element_group.resize(static_cast<std::size_t>(e) + 1, 0);
    }
    rd.element_group[static_cast<std::size_t>(e)] = g;
    rd.highest_element = std::max(rd.highest_element, e);

    // The sign of pid tells what it names: 12 is property 12, kept as a real constant, and -12 is
    // material 12. With 0 the element gets neither.
    if (pid > 0) {
        const std::int32_t rc = rd.property.find(pid);
        if (rc < 0) pat_limit_error("real constants");
        db_create(F_RLC, rc);
        db_put_i(F_RLC, rc, 3, g);
        db_put_i(F_ELE, e, 4, rc);
        rd.element_rc[static_cast<std::size_t>(e)] = rc;
        if (vector_flag == 1) {
            db_put_r(F_RLC, rc, 10, static_cast<float>(p(3)));
            db_put_r(F_RLC, rc, 11, static_cast<float>(p(4)));
            for (std::int32_t i = 0; i < 6; ++i) db_put_r(F_RLC, rc, 19 + i, additional[static_cast<std::size_t>(i)]);
        }
    } else if (pid < 0) {
        const std::int32_t m = rd.material.find(-std::int64_t{pid});
        if (m < 0) pat_limit_error("material properties");
        db_put_i(F_ELE, e, 3, m);
    }
}

std::int32_t PAT_GROUP_OF_KEY(std::int64_t key) {
    const std::int32_t g = PAT_READER.group_key.find(key);
    if (g < 0) pat_limit_error("element groups");
    const std::int32_t type = static_cast<std::int32_t>(key % 100);
    const std::int64_t config = key / 100;
    db_create(F_EGR, g);
    db_put_i(F_EGR, g, 2, type);
    if (type == 18) {
        db_put_i(F_EGR, g, 4, 2);
        db_put_i(F_EGR, g, 5, 2);
    }
    // A type 4 config above 2 still gets a group of its own through the key, but does not reach
    // word 3.
    if (type == 4 && config <= 2) db_put_i(F_EGR, g, 3, static_cast<std::int32_t>(config));
    return g;
}

// Answers 1 when the pair is known in either order; otherwise it remembers the pair and answers 0.
// After (5, 9), a call with (9, 5) gives 1. Since asking also records, call it once per element.
std::int32_t PAT_PAIR_SEEN(std::int32_t n1, std::int32_t n2) {
    // The exact pair of labels (a decimal packing would overflow and let
    // different pairs meet).
    auto pack = [](std::int32_t a, std::int32_t b) {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
    };
    auto& pairs = PAT_READER.node_pairs;
    if (pairs.count(pack(n1, n2)) || pairs.count(pack(n2, n1))) return 1;
    pairs.insert(pack(n1, n2));
    return 0;
}

// Returns u x v, scaled to length 1 unless keep_length is set. Parallel vectors give the zero
// vector, which is left unscaled to avoid a division by zero.
std::array<double, 3> PAT_CROSS(const std::array<double, 3>& u, const std::array<double, 3>& v, bool keep_length) {
    std::array<double, 3> out{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len = std::sqrt(norm2(out));
    if (!keep_length && len != 0.0)
        for (double& x : out) x /= len;
    return out;
}

// Finds or makes a bar's third node. D is the bar axis, W the unit normal to V and D, and Vp the
// unit part of V across the axis. For A = (0,0,0), B = (2,0,0) and V = (0,0,1), W is (0,1,0), Vp
// is (0,0,1) and the node belongs at A + W = (0,1,0). The caller's vector is overwritten with that
// point.
void PAT_ORIENTATION_NODE(std::array<float, 3>& orientation, const std::array<float, 20>&, bool,
                          std::vector<std::int32_t>& O) {
    // The beam's end points are its nodes' positions.
    const std::array<double, 3> A = position_d(O[0]);
    const std::array<double, 3> B = position_d(O[1]);
    const std::array<double, 3> V{orientation[0], orientation[1], orientation[2]};
    const std::array<double, 3> D{B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const std::array<double, 3> W = PAT_CROSS(V, D, false);
    const std::array<double, 3> Vp = PAT_CROSS(D, W, false);
    const std::array<float, 3> C{static_cast<float>(A[0] + W[0]), static_cast<float>(A[1] + W[1]),
                                 static_cast<float>(A[2] + W[2])};
    orientation = C;

    for (std::int32_t n = NODE_COORDS.highest_packet1 + 1; n <= NODE_COORDS.highest; ++n) {
        if (!NODE_COORDS.is_present(n)) continue;
        const std::array<double, 3> pn = position_d(n);
        const std::array<double, 3> Q{pn[0] - A[0], pn[1] - A[1], pn[2] - A[2]};
        const std::array<double, 3> DQ = PAT_CROSS(D, Q, true);
        const std::array<double, 3> T = PAT_CROSS(D, Q, false);
        const std::array<double, 3> S = PAT_CROSS(Vp, T, true);
        // S near zero means that the plane through the bar and node n has its normal along Vp, so
        // n lies in the plane of D and W and can be shared. The test of DQ turns away nodes on the
        // bar's own line, which span no plane. Both limits are squared: 1e-11 is a length of about
        // 3.2e-6.
        if (norm2(S) < 1e-11 && norm2(DQ) >= 1e-11) {
            O[2] = n;
            return;
        }
    }
    const std::int32_t n = NODE_COORDS.highest + 1;
    if (n > kLabelLimit) PAT_LABEL_ERROR(1);
    NODE_COORDS.put(n, C);
    // highest_packet1 is left alone here, so that the search for later bars reaches this node.
    NODE_COORDS.highest = n;
    O[2] = n;
    db_create(F_DSP, n);
    db_put_i(F_DSP, n, 2, 0);
    // Constrains the six components of the node, which serves only to give a direction; digit 1
    // goes with system 0, as in PAT_NODES.
    db_put_i(F_DSP, n, 3, 111111);
}

} // namespace patran
