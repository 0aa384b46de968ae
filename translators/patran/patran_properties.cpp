// Packets 3 (materials), 4 (element properties) and 5 (coordinate frames).
#include <cmath>

#include "translators/patran/patran_cards.h"
#include "translators/patran/patran_db.h"
#include "translators/patran/patran_packets.h"
#include "translators/patran/patran_reader.h"
#include "translators/patran/patran_state.h"

namespace patran {

// Turns the packet's id into a table slot, reads 96 values plus one for each ply, and hands them
// to PAT_MATERIAL_STORE. With N1 = 4 it asks for 100 values.
void PAT_MATERIALS() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC <= 0) return;
    const std::int32_t m = PAT_READER.material.find(h.ID);
    if (m < 0) pat_limit_error("material properties");
    // A negative count would make the list shorter than the indices used by PAT_MATERIAL_STORE: N1
    // = -20 would leave 76 values, while the map there reads value 82.
    if (h.N1 < 0) throw CardError{"PATRAN neutral file " + PAT_UNITS.neutral_path + ", line " +
                                  std::to_string(PAT_UNITS.line) + ": material " + std::to_string(h.ID) +
                                  " has a negative count of plies (" + std::to_string(h.N1) + ")"};
    std::vector<float> M = read_real_list(96 + h.N1, 5);
    M.insert(M.begin(), 0.0f);  // M[1] is the first value
    // For these three kinds value 7 is stored as its ratio to value 2: 50 with a value 2 of 200
    // becomes 0.25. A zero value 2 leaves it unchanged and avoids the division.
    if ((h.IV == 1 || h.IV == 4 || h.IV == 5) && M[2] != 0.0f) M[7] = M[7] / M[2];
    PAT_MATERIAL_STORE(M, m);
}

void PAT_MATERIAL_STORE(const std::vector<float>& M, std::int32_t m) {
    db_create(F_MAT, m);
    // This value goes to the master file, not to the material's item, so each material overwrites
    // it and the last one read stays.
    db_put_r(F_MAS, 5, 71, M[1]);
    struct Slot {
        int value;
        int word;
    };
    // Each pair is a packet value and the word of the .MAT item that takes it: {27, 2} puts M[27]
    // into word 2.
    static constexpr Slot map[] = {{27, 2},  {28, 5},  {29, 8},  {30, 11}, {31, 14}, {32, 17}, {33, 20},
                                   {34, 23}, {35, 26}, {9, 29},  {12, 32}, {14, 35}, {2, 38},  {7, 41},
                                   {15, 44}, {18, 47}, {20, 50}, {82, 65}, {79, 86}, {80, 89}, {81, 98}};
    for (const Slot& s : map) db_put_r(F_MAT, m, s.word, M[static_cast<std::size_t>(s.value)]);
}

void PAT_PROPERTIES() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC < 1) return;
    // Without a count, full cards of five values are assumed: three cards give 15.
    std::int32_t n4 = h.N4 == 0 ? 5 * h.KC : h.N4;
    if (n4 < 0)
        throw CardError{"PATRAN neutral file " + PAT_UNITS.neutral_path + ", line " + std::to_string(PAT_UNITS.line) +
                        ": property " + std::to_string(h.ID) + " has a negative count of values (" +
                        std::to_string(n4) + ")"};
    std::vector<std::string> fields;
    while (static_cast<std::int32_t>(fields.size()) < n4) {
        const std::string card = next_data_card();
        // The second test stops inside the last card: a count of 7 takes five fields from the
        // first card and two from the second.
        for (std::int32_t k = 0; k < 5 && static_cast<std::int32_t>(fields.size()) < n4; ++k)
            fields.push_back(card_field(card, 1 + 16 * k, 16));
    }
    const std::int32_t rc = PAT_READER.property.find(h.ID);
    if (rc < 0) pat_limit_error("real constants");
    const std::int32_t m = PAT_READER.material.find(h.IV);
    if (m < 0) pat_limit_error("material properties");
    std::array<float, 100> R{};
    // Values past the hundredth are read but dropped, and values not given stay 0, which
    // PAT_REAL_CONSTANTS often takes as a sign to use another value.
    for (std::size_t i = 0; i < fields.size() && i < R.size(); ++i) R[i] = PAT_DECODE_REAL(fields[i]);
    PAT_READER.properties_read.insert(rc);
    PAT_PROPERTY_STORE(rc, m, R);
}

// Gives material m to the stored elements whose property slot is rc and notes their group. The
// last match decides the group, which selects the layout in PAT_REAL_CONSTANTS; with no match g
// stays 0 and no constants are filled in. Slot 0 gets no .RLC item, but its elements still receive
// the material.
void PAT_PROPERTY_STORE(std::int32_t rc, std::int32_t m, const std::array<float, 100>& R) {
    if (rc != 0) db_create(F_RLC, rc);
    std::int32_t g = 0;
    const auto& rd = PAT_READER;
    for (std::int32_t e = 1; e <= rd.highest_element; ++e) {
        if (rd.element_rc[static_cast<std::size_t>(e)] != rc || !db_exists(F_ELE, e)) continue;
        db_put_i(F_ELE, e, 3, m);
        g = rd.element_group[static_cast<std::size_t>(e)];
    }
    if (rc != 0) db_put_i(F_RLC, rc, 3, g);
    PAT_REAL_CONSTANTS(rc, R, g);
}

// Picks constants from the packet values by the number in word 2 of the group. A group or set of
// 0, or a number without a case, leaves the constants as they are.
void PAT_REAL_CONSTANTS(std::int32_t rc, const std::array<float, 100>& Rz, std::int32_t g) {
    if (g == 0 || rc == 0) return;
    auto R = [&](int i) { return Rz[static_cast<std::size_t>(i - 1)]; };
    const std::int32_t a = db_get_i(F_EGR, g, 2);
    std::array<float, 21> C{};  // C[1..20] = the set's values 1 to 20 (words 5 to 24)
    // The present words are loaded first, so positions a case does not set keep their contents
    // when the set is written back.
    for (int i = 1; i <= 20; ++i) C[static_cast<std::size_t>(i)] = db_get_r(F_RLC, rc, 4 + i);
    std::int32_t n = -1;
    auto shell_options = [&] {
        db_put_i(F_EGR, g, 3, 1);
        // A sum of 0 sets word 4 to 0 and otherwise a nonzero value 5 sets it to 1; in the
        // remaining case the word is left alone.
        const float sum = R(3) + R(5) + R(8);
        if (sum == 0.0f) db_put_i(F_EGR, g, 4, 0);
        else if (R(5) != 0.0f) db_put_i(F_EGR, g, 4, 1);
    };
    switch (a) {
    case 18: {
        float last = 0.0f;
        // The last nonzero value among the first seven wins: 0, 5, 0, 3, 0, 0, 0 gives 3 for both
        // constants.
        for (int i = 1; i <= 7; ++i)
            if (R(i) != 0.0f) last = R(i);
        n = 2;
        C[1] = C[2] = last;
        break;
    }
    case 94:
        n = 2;
        C[1] = R(2);
        break;
    case 93: case 44:
        n = 2;
        C[1] = R(2);
        shell_options();
        break;
    case 43:
        n = 1;
        C[1] = R(2);
        shell_options();
        break;
    case 28:
        n = 1;
        C[1] = R(2) == 0.0f ? 1.0E10f : R(2);
        break;
    case 21:
        n = 6;
        C[1] = R(2), C[2] = R(3), C[3] = R(4), C[4] = R(5), C[5] = R(8), C[6] = R(10);
        break;
    case 8:
        n = 1;
        C[1] = R(2);
        break;
    case 4:
        // The choice depends on PACKET_HEADER still holding the property packet being handled.
        if (PACKET_HEADER.N3 != 2) {
            n = 10;
            C[1] = R(2), C[2] = R(4), C[3] = R(3), C[4] = 2 * R(9), C[5] = 2 * R(8);
            C[8] = R(6), C[9] = R(33), C[10] = R(32);
        } else {
            // Five values fall back to an earlier one when they are 0: with value 2 at 10 and
            // value 18 at 0, both C[1] and C[2] become 10.
            const float r18 = R(18) == 0.0f ? R(2) : R(18);
            const float r20 = R(20) == 0.0f ? R(4) : R(20);
            const float r19 = R(19) == 0.0f ? R(3) : R(19);
            const float r25 = R(25) == 0.0f ? R(9) : R(25);
            const float r24 = R(24) == 0.0f ? R(8) : R(24);
            // Saved because C[6] and C[7] are overwritten before their old contents move to C[11]
            // and C[12].
            const float c6 = C[6], c7 = C[7];
            n = 20;
            C[1] = R(2), C[2] = r18, C[3] = R(4), C[4] = r20, C[5] = R(3), C[6] = r19;
            C[7] = 2 * R(9), C[8] = 2 * r25, C[9] = 2 * R(8), C[10] = 2 * r24;
            C[11] = c6, C[12] = c7;
            if (R(6) != 0.0f) C[13] = R(6);
            if (R(22) != 0.0f) C[14] = R(22);
            C[15] = R(33), C[16] = R(32);
            db_put_i(F_EGR, g, 3, 2);
        }
        break;
    case 2:
        n = 1;
        // The mean of three values, 2, 3 and 4 giving 3, unless values 3 and 4 sum to 0; then
        // value 2 stands alone.
        C[1] = R(3) + R(4) == 0.0f ? R(2) : (R(2) + R(3) + R(4)) / 3.0f;
        break;
    default: return;
    }
    db_put_i(F_RLC, rc, 2, n);
    // No case sets n above 20, so all 20 words are written whatever the count in word 2.
    const std::int32_t last = std::max(n, 20);
    for (int i = 1; i <= last && i <= 20; ++i) db_put_r(F_RLC, rc, 4 + i, C[static_cast<std::size_t>(i)]);
}

std::array<float, 3> PAT_CROSS_SINGLE(const std::array<float, 3>& u, const std::array<float, 3>& v) {
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

void PAT_NORMALISE(std::array<float, 3>& v) {
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero, which happens to X and Y in PAT_FRAMES when the three points lie
    // on one line.
    if (len != 0.0f)
        for (float& x : v) x /= len;
}

void PAT_FRAMES() {
    const PacketHeader h = PACKET_HEADER;
    if (h.KC <= 0) return;
    // Values 1 to 18 of this frame; values its cards do not give are 0.
    std::array<float, 19> v{};
    const std::int32_t counts[4] = {5, 5, 5, 3};
    for (std::int32_t c = 0; c < 4 && c < h.KC; ++c) {
        const std::string card = next_data_card();
        // Card c starts at value 5c + 1, so the first field of the second card is v[6].
        for (std::int32_t k = 0; k < counts[c]; ++k) v[static_cast<std::size_t>(5 * c + k + 1)] = card_real(card, 1 + 16 * k, 16, 9);
    }
    const std::int32_t b = PAT_READER.frame.find(h.ID);
    if (b < 0) pat_limit_error("coordinate systems");
    if (b == 0) return;
    db_create(F_CSY, b);
    std::int32_t type = h.IV;
    // Types 2 and 3 trade places; other types are stored as they come.
    if (type == 2) type = 3;
    else if (type == 3) type = 2;
    db_put_i(F_CSY, b, 2, type);
    db_put_i(F_CSY, b, 3, 4);
    const std::array<float, 3> A{v[1], v[2], v[3]}, B{v[5], v[6], v[7]}, C{v[9], v[10], v[11]};
    // Z runs from A to B, Y is normal to the plane of the three points, and X completes the set.
    // With A at the origin, B = (0,0,1) and C = (1,0,0), Y is (0,1,0) and X is (1,0,0).
    std::array<float, 3> Z{B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    std::array<float, 3> Y = PAT_CROSS_SINGLE(Z, {C[0] - A[0], C[1] - A[1], C[2] - A[2]});
    std::array<float, 3> X = PAT_CROSS_SINGLE(Y, Z);
    PAT_NORMALISE(X);
    PAT_NORMALISE(Y);
    PAT_NORMALISE(Z);
    // Words 27 to 29 take X, 30 to 32 Y, 33 to 35 Z and 36 to 38 the origin A.
    std::int32_t w = 27;
    for (const auto& vec : {X, Y, Z, A})
        for (float x : vec) db_put_r(F_CSY, b, w++, x);
}

} // namespace patran
