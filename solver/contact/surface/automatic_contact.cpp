// Automatic contact: detection of the condition (".SL1" kind 27), the face
// and body lists of ".SL3", the candidate pairs of faces of different
// bodies, and the side descriptors of those pairs.
#include "solver/contact/surface/automatic_contact.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unordered_map>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/path_text.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

// Turns the face lists of automatic contact into pairs of faces that the rest of the contact code
// can treat as ordinary contact sets. CHK_AUTO_CONTACT clears these shared tables and sets the
// flag, AUTOCONTACT_INFO then reads the file and fills them, and AUTO_PAIR_AS_SET copies one pair
// into a set. AUTO_PAIR_DESC and AUTO_PAIR_SPREAD afterwards fill the side descriptors of those
// sets, working once per body and sharing the result among its pairs. Face, body and pair numbers
// are 1-based, so each lookup subtracts 1.
AutoContactTables AUTO_CONTACT_TABLES;
static const common::RecordReset reset_auto_tables{[] { AUTO_CONTACT_TABLES.reset(); }};

namespace {

constexpr std::int32_t kAutoKind = 27;

std::int32_t sl1_int(std::int32_t record, std::int32_t item) {
    return modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, record, item);
}

[[noreturn]] void auto_stop(int message) {
    shell::MSG_BOX(message, {}, 2);
    driver::STOP_RUN();
}

// A ".SL3" file whose contents do not fit its own counts: a message naming
// the file and the value, then the orderly stop.
[[noreturn]] void bad_sl3(const std::string& what) {
    const std::string text = "Error: the face-list file " + common::ProblemFileName(".SL3") + " " + what;
    driver::report_line(" " + text);
    shell::FATAL_BOX(text, 2);
    driver::STOP_RUN();
}

// The bytes of ".SL3", read whole; 4-byte little-endian integers at byte
// positions, every position checked against the file's length.
struct Sl3Bytes {
    std::vector<std::uint8_t> bytes;
    std::int32_t at(std::int64_t position) const {
        // In a 10-byte file position 6 is the last one accepted; position 7 would need an eleventh
        // byte and ends the run.
        if (position < 0 || position + 4 > static_cast<std::int64_t>(bytes.size()))
            bad_sl3("ends before byte " + std::to_string(position + 4));
        return common::get_i32(bytes.data() + position);
    }
};

Sl3Bytes OPEN_SL3() {
    if (common::FILE_EXISTS(".SL3") == 0) {
        std::cerr << "Error: The file *.SL3 is not found." << std::endl;
        auto_stop(5937);
    }
    // The lookup ignores letter case; if it finds nothing, the plain problem file name is tried,
    // and a failed open ends the run with its own message.
    const auto path = common::find_any_case(common::ProblemFileName(".SL3"));
    std::ifstream in(path ? *path : std::filesystem::path(common::ProblemFileName(".SL3")), std::ios::binary);
    if (!in) {
        std::cerr << "Error: Unable to open the *.SL3 file." << std::endl;
        auto_stop(5938);
    }
    Sl3Bytes file;
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return file;
}

// Number of bodies along a body list (a body counts each time its number
// changes) and the longest run of one body number.
std::pair<std::int32_t, std::int32_t> body_runs(std::span<const std::int32_t> bodies) {
    std::int32_t count = 0, longest = 0, run = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        // A body that comes back later counts again: 1, 1, 2, 2, 2, 1 gives a count of 3 and a
        // longest run of 3.
        if (i == 0 || bodies[i] != bodies[i - 1]) {
            ++count;
            run = 0;
        }
        longest = std::max(longest, ++run);
    }
    return {count, longest};
}

// The entries of kind 27: block at byte N + 599 (header of four integers,
// the third the face count M, the fourth the body count), then M surface
// ids and M body numbers.
std::vector<AutoEntry> read_entries(const Sl3Bytes& file) {
    std::vector<AutoEntry> entries;
    const std::int32_t d = file.at(0);
    // The directory is one count followed by 20-byte entries. Checking its full extent here, in
    // 64-bit arithmetic, stops a wrong count before the loop starts.
    if (d < 0 || 4 + 20 * std::int64_t{d} > static_cast<std::int64_t>(file.bytes.size()))
        bad_sl3("names " + std::to_string(d) + " directory entries");
    for (std::int32_t e = 1; e <= d; ++e) {
        // Entry 3 starts at byte 44; its kind is read at byte 48 and its block offset N at byte
        // 52.
        const std::int64_t entry = 4 + 20 * std::int64_t{e - 1};
        if (file.at(entry + 4) != kAutoKind) continue;
        const std::int64_t header = std::int64_t{file.at(entry + 8)} + 599;
        const std::int32_t m = file.at(header + 8), bodies = file.at(header + 12);
        if (m == 0) auto_stop(6094);
        // The two lists are read in parallel, one body number per surface id, so their counts must
        // agree.
        if (m != bodies) auto_stop(6095);
        // Both lists together take 8 bytes per face after the 16-byte header. With 3 faces the
        // body numbers begin at header + 28 and the block ends at header + 40. A negative count
        // stops here too, before either list is filled.
        if (m < 0 || header + 16 + 8 * std::int64_t{m} > static_cast<std::int64_t>(file.bytes.size()))
            bad_sl3("names " + std::to_string(m) + " faces in directory entry " + std::to_string(e));
        AutoEntry a;
        // The directory position, not the position among the kind 27 entries, is kept, because
        // AUTOCONTACT_INFO matches it against item 23 of the ".SL1" records when it looks up
        // friction.
        a.number = e;
        for (std::int32_t i = 0; i < m; ++i) a.surfaces.push_back(file.at(header + 16 + 4 * std::int64_t{i}));
        for (std::int32_t i = 0; i < m; ++i)
            a.bodies.push_back(file.at(header + 16 + 4 * std::int64_t{m} + 4 * std::int64_t{i}));
        entries.push_back(std::move(a));
    }
    return entries;
}

} // namespace

void CHK_AUTO_CONTACT() {
    auto& t = AUTO_CONTACT_TABLES;
    t.reset();
    S2S_CONTROL.automatic_contact = 0;
    // With either file absent the loop is skipped and the flag keeps its reset value.
    if (common::FILE_EXISTS(".SL1") != 0 && common::FILE_EXISTS(".SL2") != 0) {
        const std::int32_t n1 = std::max(modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.sl1), 0);
        // The search ends at the first record in use (item 1 not 0) that has the automatic kind.
        // The flag becomes -1, so later code tests it against 0 and not for a positive value.
        for (std::int32_t q = 1; q <= n1 && t.AUTO_CONTACT == 0; ++q)
            if (sl1_int(q, 1) != 0 && sl1_int(q, 2) == kAutoKind) t.AUTO_CONTACT = -1;
    }
    driver::trace("AUTO_CONTACT ", t.AUTO_CONTACT);
    if (t.AUTO_CONTACT != 0) {
        S2S_CONTROL.automatic_contact = 1;
        if (modeldb::ANALYSIS_CONTROL.surface_contact_formulation == 0) shell::MSG_BOX(10649, {}, 2);
    }
}

// Steps through the body pairs in order; for r = 4 they are (1,2), (1,3), (1,4), (2,3), (2,4),
// (3,4). The state lives in a and b, so the caller must pass them back unchanged and count k from
// 1 up to r(r-1)/2; k itself only marks the first step.
void AUTO_PAIR_NEXT(std::int32_t r, std::int32_t k, std::int32_t& a, std::int32_t& b) {
    if (k == 1) {
        a = 1;
        b = 2;
        return;
    }
    ++b;
    if (b > r) {
        ++a;
        b = a + 1;
    }
}

// Numbers faces and bodies, then expands each entry's body pairs into face pairs. The face and
// body lists of t must be empty on entry, since they are appended to here while the body numbering
// starts afresh; CHK_AUTO_CONTACT does that reset.
void build_auto_tables(std::span<const AutoEntry> entries, std::span<const float> friction, AutoContactTables& t) {
    t.NAUTO_SET = static_cast<std::int32_t>(entries.size());
    t.AUTO_SET_FRICTION.assign(friction.begin(), friction.end());
    // A short friction list is filled up with zeros and a long one is cut, so that index e is
    // valid for each entry.
    t.AUTO_SET_FRICTION.resize(entries.size(), 0.0f);
    // Faces by surface id and bodies by body number, in order of first
    // appearance over the entries.
    std::vector<std::int32_t> body_numbers;
    t.AUTO_SET_BODIES.assign(entries.size(), {});
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto& entry = entries[e];
        for (std::size_t i = 0; i < entry.surfaces.size(); ++i) {
            auto fit = std::ranges::find(t.AUTO_FACE_SURF, entry.surfaces[i]);
            auto bit = std::ranges::find(body_numbers, entry.bodies[i]);
            if (bit == body_numbers.end()) {
                body_numbers.push_back(entry.bodies[i]);
                t.AUTO_BODY_FACES.emplace_back();
                bit = body_numbers.end() - 1;
            }
            const auto body = static_cast<std::int32_t>(bit - body_numbers.begin()) + 1;
            // A surface listed again under another body keeps the first body in AUTO_FACE_BODY,
            // yet it is still added to the face list of the second body below. A pair can
            // therefore have the same face on both sides.
            if (fit == t.AUTO_FACE_SURF.end()) {
                t.AUTO_FACE_SURF.push_back(entry.surfaces[i]);
                t.AUTO_FACE_BODY.push_back(body);
                fit = t.AUTO_FACE_SURF.end() - 1;
            }
            const auto face = static_cast<std::int32_t>(fit - t.AUTO_FACE_SURF.begin()) + 1;
            auto& faces = t.AUTO_BODY_FACES[static_cast<std::size_t>(body) - 1];
            // Keeps a face listed once per body even when several entries name it, so that it does
            // not multiply the pairs.
            if (std::ranges::find(faces, face) == faces.end()) faces.push_back(face);
            auto& set_bodies = t.AUTO_SET_BODIES[e];
            if (std::ranges::find(set_bodies, body) == set_bodies.end()) set_bodies.push_back(body);
        }
    }
    t.NAUTO_FACE = static_cast<std::int32_t>(t.AUTO_FACE_SURF.size());
    t.NAUTO_BODY = static_cast<std::int32_t>(body_numbers.size());
    t.NAUTO_BODY_PAIR = 0;
    // Candidate pairs: every face of body a against every face of body b.
    t.AUTO_PAIRS.clear();
    t.AUTO_PAIR_FRICTION.clear();
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto& bodies = t.AUTO_SET_BODIES[e];
        const auto r = static_cast<std::int32_t>(bodies.size());
        // Three bodies give 3 pairs; a single body gives none, so an entry naming one body adds no
        // face pairs.
        const std::int32_t body_pairs = r * (r - 1) / 2;
        t.NAUTO_BODY_PAIR += body_pairs;
        std::int32_t a = 0, b = 0;
        for (std::int32_t k = 1; k <= body_pairs; ++k) {
            AUTO_PAIR_NEXT(r, k, a, b);
            const std::int32_t ba = bodies[static_cast<std::size_t>(a) - 1], bb = bodies[static_cast<std::size_t>(b) - 1];
            // The face lists were gathered over all entries, so a body brings its faces from other
            // entries too. Two entries that share a body pair each add its face pairs, with their
            // own friction. Bodies with 2 and 3 faces give 6 pairs.
            for (const std::int32_t fa : t.AUTO_BODY_FACES[static_cast<std::size_t>(ba) - 1])
                for (const std::int32_t fb : t.AUTO_BODY_FACES[static_cast<std::size_t>(bb) - 1]) {
                    t.AUTO_PAIRS.push_back({fa, ba, fb, bb});
                    t.AUTO_PAIR_FRICTION.push_back(t.AUTO_SET_FRICTION[e]);
                }
            shell::PROGRESS_BAR(100, 100 * k / std::max(body_pairs, 1));
        }
    }
    t.NUM_ST = static_cast<std::int32_t>(t.AUTO_PAIRS.size());
    // Surface ids of each body's faces along the pairs, repeats kept.
    t.AUTO_BODY_SURFS.assign(static_cast<std::size_t>(t.NAUTO_BODY), {});
    // If body 1 has surfaces 11 and 12 and body 2 has surface 21, the pairs leave 11, 12 for body
    // 1 and 21, 21 for body 2. AUTO_PAIR_SPREAD depends on these repeats, both for the neighbours
    // it compares and for its divisor.
    for (const auto& p : t.AUTO_PAIRS) {
        t.AUTO_BODY_SURFS[static_cast<std::size_t>(p[1]) - 1].push_back(t.AUTO_FACE_SURF[static_cast<std::size_t>(p[0]) - 1]);
        t.AUTO_BODY_SURFS[static_cast<std::size_t>(p[3]) - 1].push_back(t.AUTO_FACE_SURF[static_cast<std::size_t>(p[2]) - 1]);
    }
}

// Relies on CHK_AUTO_CONTACT having run, because the size maxima below grow from their reset
// values. The face-list file is opened before the sizes are known, so a missing file ends the run
// even if automatic contact would then be switched off.
void AUTOCONTACT_INFO() {
    auto& t = AUTO_CONTACT_TABLES;
    // 1, 2.
    make_node_copies();
    const Sl3Bytes file = OPEN_SL3();
    // 3. Sizes.
    const std::int32_t n1 = std::max(modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.sl1), 0);
    t.MXN_FACE_S = 0;
    // Item 122 supplies the size, and the largest over the automatic records is kept. If it stays
    // 0, both automatic contact flags are dropped and no entries are read.
    for (std::int32_t q = 1; q <= n1; ++q)
        if (sl1_int(q, 1) != 0 && sl1_int(q, 2) == kAutoKind) t.MXN_FACE_S = std::max(t.MXN_FACE_S, sl1_int(q, 122));
    std::vector<AutoEntry> entries;
    if (t.MXN_FACE_S == 0) {
        t.AUTO_CONTACT = 0;
        S2S_CONTROL.automatic_contact = 0;
    } else {
        entries = read_entries(file);
        for (const auto& e : entries) {
            const auto [bodies, longest] = body_runs(e.bodies);
            t.MXN_BODY_G = std::max(t.MXN_BODY_G, bodies);
            t.MXN_FACE_B = std::max(t.MXN_FACE_B, longest);
        }
        // Each entry returned has at least one face, so these maxima are zero just when the file
        // holds no entry of the automatic kind.
        if (t.MXN_BODY_G == 0 || t.MXN_FACE_B == 0) bad_sl3("lists no bodies for automatic contact");
    }
    // 4.
    driver::trace("AUTOCONTACT_INFO:MXN_FACE_S MXN_BODY_G MXN_FACE_B =", t.MXN_FACE_S, t.MXN_BODY_G, t.MXN_FACE_B);
    if (t.AUTO_CONTACT == 0) return;
    // 5. No usable entry.
    const bool any_surface = std::ranges::any_of(entries, [](const AutoEntry& e) {
        return std::ranges::any_of(e.surfaces, [](std::int32_t id) { return id > 0; });
    });
    if (entries.empty() || !any_surface) auto_stop(6096);
    std::vector<float> friction;
    for (const auto& e : entries) {
        // The first automatic record whose item 23 names this entry supplies the friction; without
        // a match it stays 0. One value is pushed per entry, in entry order, which is how
        // build_auto_tables indexes them.
        float mu = 0.0f;
        for (std::int32_t q = 1; q <= n1; ++q)
            if (sl1_int(q, 1) != 0 && sl1_int(q, 2) == kAutoKind && sl1_int(q, 23) == e.number) {
                mu = modeldb::DB_GET_REAL(modeldb::FILE_TABLE.sl1, q, 64);
                break;
            }
        friction.push_back(mu);
    }
    // 6-11.
    shell::MSG_SCREEN(6097, {}, 1);
    shell::PROGRESS_BAR(100, 0);
    build_auto_tables(entries, friction, t);
    shell::PROGRESS_CLEAR();
    std::int32_t same = 0;
    // Counts pairs with the same face on both sides for the trace only; they stay in the table.
    for (const auto& p : t.AUTO_PAIRS) same += p[0] == p[2] ? 1 : 0;
    driver::trace("AUTOCONTACT_INFO: NUM_ST NUM_ST2 NUM_ST3 ", t.NUM_ST, t.NUM_ST, same);
}

void AUTOCONTACT_FREE() { AUTO_CONTACT_TABLES.reset(); }

// Presents pair p as a set with one surface on each side. A number outside 1 to NUM_ST leaves the
// set untouched, so the caller's previous contents remain.
void AUTO_PAIR_AS_SET(std::int32_t p, SetEntry& set) {
    const auto& t = AUTO_CONTACT_TABLES;
    if (p < 1 || p > t.NUM_ST) return;
    const auto& pair = t.AUTO_PAIRS[static_cast<std::size_t>(p) - 1];
    set.flag = 1;
    set.friction = t.AUTO_PAIR_FRICTION[static_cast<std::size_t>(p) - 1];
    set.shrink = 0.0f;
    set.source = {};
    set.target = {};
    // Element 0 of each side is set to 1 and element 1 holds the surface id; the clearing above
    // leaves the rest zero.
    set.source[0] = set.target[0] = 1;
    set.source[1] = t.AUTO_FACE_SURF[static_cast<std::size_t>(pair[0]) - 1];
    set.target[1] = t.AUTO_FACE_SURF[static_cast<std::size_t>(pair[2]) - 1];
    set.body1 = pair[1];
    set.body2 = pair[3];
}

// Fills the first six descriptor values of both sides for the sets from index plain on; earlier
// sets are left alone. The seventh value belongs to AUTO_PAIR_SPREAD.
void AUTO_PAIR_DESC(std::span<const FaceRecord> faces, std::int32_t plain, std::span<SetEntry> sets) {
    const auto& t = AUTO_CONTACT_TABLES;
    const auto& c = S2S_COMMON;
    const bool plane = c.PLANE_MODEL == 1;
    const NodeCoordView xyz = node_copies();
    // Each face counts for the first body whose pair surfaces hold its id.
    std::unordered_map<std::int32_t, std::int32_t> body_of_surface;
    for (std::size_t b = 0; b < t.AUTO_BODY_SURFS.size(); ++b)
        for (const std::int32_t id : t.AUTO_BODY_SURFS[b]) body_of_surface.try_emplace(id, static_cast<std::int32_t>(b) + 1);
    // A pair's side takes the faces of its body in face order: one
    // descriptor per body, accumulated once, gives every pair the same sums.
    std::vector<SideDescriptor> body_sides(t.AUTO_BODY_SURFS.size(), SideDescriptor{0, 0, 0, 1e8f, 0, 0, 0});
    for (std::size_t k = 0; k < faces.size(); ++k) {
        const std::int32_t id = faces[k][0];
        if (id == 0) continue;
        const auto it = body_of_surface.find(id);
        if (it == body_of_surface.end()) continue;
        SideDescriptor& d = body_sides[static_cast<std::size_t>(it->second) - 1];
        const float size = FACE_SIZE_INFO(faces, static_cast<std::int32_t>(k) + 1, plane, xyz);
        d[0] += 1.0f;
        d[1] += SET_MODULUS(faces[k]);
        d[2] += size;
        d[3] = std::min(d[3], size);
        d[4] += FACE_AREA(faces[k], plane, xyz);
        d[5] += static_cast<float>(FACE_FLAGGED_NODES(faces[k]));
    }
    const auto take = [&](SideDescriptor& d, std::int32_t body) {
        if (body < 1 || static_cast<std::size_t>(body) > body_sides.size()) return;
        // Copies six values and not seven, which preserves the spread field of the set.
        std::copy_n(body_sides[static_cast<std::size_t>(body) - 1].begin(), 6, d.begin());
    };
    for (std::size_t s = static_cast<std::size_t>(plain); s < sets.size(); ++s) {
        take(sets[s].rinfos, sets[s].body1);
        if (sets[s].body2 != sets[s].body1) take(sets[s].rinfot, sets[s].body2);
    }
}

// Sets the seventh descriptor value to the mean of FACE_PAIR_INFO over neighbouring surfaces in
// the body's list. It adds to what the field holds before dividing, so it must run once on sets
// whose field is 0.
void AUTO_PAIR_SPREAD(std::span<const FaceRecord> faces, std::int32_t plain, std::span<SetEntry> sets) {
    const auto& t = AUTO_CONTACT_TABLES;
    const bool plane = S2S_COMMON.PLANE_MODEL == 1;
    const NodeCoordView xyz = node_copies();
    const auto first_face = [&](std::int32_t id) {
        // The first face record with the id is used, and 0 is returned when none has it.
        for (std::size_t k = 0; k < faces.size(); ++k)
            if (faces[k][0] == id) return static_cast<std::int32_t>(k) + 1;
        return 0;
    };
    // Each body's sum of cosines along its row (the sets start from 0, so
    // one sum per body adds up in the same order).
    std::vector<float> body_sum(t.AUTO_BODY_SURFS.size(), 0.0f);
    for (std::size_t b = 0; b < t.AUTO_BODY_SURFS.size(); ++b) {
        const auto& ids = t.AUTO_BODY_SURFS[b];
        // Writing the test as j + 1 < size keeps an empty list from wrapping round, as size - 1
        // would in unsigned arithmetic.
        for (std::size_t j = 0; j + 1 < ids.size(); ++j)
            body_sum[b] += FACE_PAIR_INFO(faces, first_face(ids[j]), first_face(ids[j + 1]), plane, xyz);
    }
    const auto sum_of = [&](std::int32_t body) {
        return body >= 1 && static_cast<std::size_t>(body) <= body_sum.size() ? body_sum[static_cast<std::size_t>(body) - 1]
                                                                               : 0.0f;
    };
    for (std::size_t s = static_cast<std::size_t>(plain); s < sets.size(); ++s) {
        sets[s].rinfos[6] += sum_of(sets[s].body1);
        sets[s].rinfot[6] += sum_of(sets[s].body2);
    }
    const auto spread = [&](float& field, std::int32_t body) {
        // A list of n surfaces has n - 1 neighbouring pairs: 4 surfaces with values 1, 1 and 0.7
        // give 2.7 / 3 = 0.9. With fewer than two surfaces there is nothing to average and the
        // field becomes 1e8, which also avoids a division by zero.
        const std::size_t count = body >= 1 && static_cast<std::size_t>(body) <= t.AUTO_BODY_SURFS.size()
                                      ? t.AUTO_BODY_SURFS[static_cast<std::size_t>(body) - 1].size()
                                      : 0;
        field = count < 2 ? 1e8f : field / static_cast<float>(count - 1);
    };
    // Divides only after the sums have been added to the sets, since spread works on the field in
    // place.
    for (std::size_t s = static_cast<std::size_t>(plain); s < sets.size(); ++s) {
        spread(sets[s].rinfos[6], sets[s].body1);
        spread(sets[s].rinfot[6], sets[s].body2);
    }
}

} // namespace solver::contact
