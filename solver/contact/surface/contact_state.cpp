// The contact state of the last converged step: its copy in memory and in
// ".GC2", the restore at the start of a repeated step or of a restarted run,
// the initial open/closed state of the contact points, and the release of the
// contact storage at the end of the run.
#include <algorithm>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "solver/contact/surface/contact_processing.h"
#include "solver/contact/surface/contact_run_state.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/contact/surface/contact_state_file.h"
#include "solver/contact/surface/contact_walk.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"

namespace solver::contact {

namespace {

S2sCommon& mc() { return S2S_COMMON; }

std::int64_t len(McLenFamily f) { return mc().MC_LEN[static_cast<std::size_t>(f - 1)]; }
std::int64_t saved_len(McLenFamily f) { return mc().MC_LEN_SAVED[static_cast<std::size_t>(f - 1)]; }

// Copies src into dst as `count` values of records of `width` words (zeros
// beyond the source).
template <class T>
void copy_sized(S2sArray<T>& dst, const S2sArray<T>& src, std::int64_t count, std::int64_t width) {
    dst.width = width < 1 ? 1 : width;
    dst.v.assign(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), T{});
    std::copy_n(src.v.begin(), std::min(dst.v.size(), src.v.size()), dst.v.begin());
}

// One saved array: the live array, its backup, its size and record width.
struct Saved {
    enum class Type { f64, i32 } type;
    void* live;
    void* backup;
    std::int64_t count;
    std::int64_t width;
};

// The arrays of the state block in the order of ".GC2" (the save order).
std::vector<Saved> state_arrays(bool use_saved_sizes) {
    auto& c = mc();
    auto L = [&](McLenFamily f) { return use_saved_sizes ? saved_len(f) : len(f); };
    const std::int64_t nsrc = c.NMC_ENTITY, ncn = c.NMC_NODE;
    std::vector<Saved> list{
        {Saved::Type::f64, &c.EPSN, &c.EPSN_BACKUP, 2 * nsrc, 2},
        {Saved::Type::f64, &c.MC_NODE_NORMAL, &c.MC_NODE_SAVE, 3 * ncn, 3},
        {Saved::Type::f64, &c.MC_CAND_NORMAL, &c.MC_CAND_SAVE, MC_CAND_NORMAL_WORDS * ncn, MC_CAND_NORMAL_WORDS},
        {Saved::Type::i32, &c.MC_NODE_CAND, &c.MC_NODE_CAND_SAVE, MC_NODE_CAND_WORDS * ncn, MC_NODE_CAND_WORDS},
        {Saved::Type::i32, &c.MC_PAIR_START, &c.MC_PAIR_START_SAVE, nsrc + 1, 1},
        {Saved::Type::i32, &c.MC_PAIR_ID, &c.MC_PAIR_ID_SAVE, L(MC_LEN_ID), 3},
        {Saved::Type::f64, &c.MC_SRC_WEIGHT, &c.MC_SRC_WEIGHT_SAVE, L(MC_LEN_SRC_WEIGHT), 36},
        {Saved::Type::f64, &c.MC_TGT_WEIGHT, &c.MC_TGT_WEIGHT_SAVE, L(MC_LEN_TGT_WEIGHT), 36},
        {Saved::Type::f64, &c.MC_PAIR_AREA, &c.MC_PAIR_AREA_SAVE, L(MC_LEN_AREA), 1},
        {Saved::Type::f64, &c.MC_GAP_REF, &c.MC_GAP_REF_SAVE, L(MC_LEN_GAP_REF), 6},
        {Saved::Type::f64, &c.MC_GAP_OFFSET, &c.MC_GAP_OFFSET_SAVE, L(MC_LEN_AREA), 1},
        {Saved::Type::f64, &c.MC_GAP, &c.MC_GAP_SAVE, L(MC_LEN_GAP), 6},
        {Saved::Type::i32, &c.MC_STATE, &c.MC_STATE_SAVE, L(MC_LEN_STATE), 6},
        {Saved::Type::f64, &c.MC_LAMBDA, &c.MC_LAMBDA_SAVE, L(MC_LEN_LAMBDA), 6},
    };
    if (c.has_friction()) {
        list.push_back({Saved::Type::f64, &c.MC_MU, &c.MC_MU_SAVE, L(MC_LEN_MU), 1});
        list.push_back({Saved::Type::f64, &c.MC_SLIP, &c.MC_SLIP_SAVE, L(MC_LEN_SLIP), 18});
        list.push_back({Saved::Type::i32, &c.MC_SLIP_STATE, &c.MC_SLIP_STATE_SAVE, L(MC_LEN_SLIP_STATE), 6});
        list.push_back({Saved::Type::f64, &c.MC_LAMBDA_T, &c.MC_LAMBDA_T_SAVE, L(MC_LEN_LAMBDA_T), 18});
    }
    list.push_back({Saved::Type::f64, &c.MC_SRC_DISP0, &c.MC_SRC_DISP0_SAVE, 3 * L(MC_LEN_GAP), 18});
    list.push_back({Saved::Type::f64, &c.MC_TGT_DISP0, &c.MC_TGT_DISP0_SAVE, 3 * L(MC_LEN_GAP), 18});
    return list;
}

// The arrays saved after the scalars of the state block: the slips the
// sticking points carry into the next step (a restart that began them at 0
// would let those points slide back).
std::vector<Saved> carried_arrays(bool use_saved_sizes) {
    auto& c = mc();
    if (!c.has_friction()) return {};
    const std::int64_t slips = use_saved_sizes ? saved_len(MC_LEN_SLIP) : len(MC_LEN_SLIP);
    return {{Saved::Type::f64, &c.MC_SLIP_CARRY, &c.MC_SLIP_CARRY_SAVE, slips, 18}};
}

// Every array kept in memory at a save.
std::vector<Saved> kept_arrays(bool use_saved_sizes) {
    auto list = state_arrays(use_saved_sizes);
    for (const Saved& s : carried_arrays(use_saved_sizes)) list.push_back(s);
    return list;
}

template <class F>
void dispatch(const Saved& s, F&& f) {
    if (s.type == Saved::Type::f64) f(*static_cast<S2sArray<double>*>(s.live), *static_cast<S2sArray<double>*>(s.backup));
    else f(*static_cast<S2sArray<std::int32_t>*>(s.live), *static_cast<S2sArray<std::int32_t>*>(s.backup));
}

std::int64_t byte_size(const Saved& s) { return s.count * (s.type == Saved::Type::f64 ? 8 : 4); }

void write_at(std::int64_t position, const void* data, std::int64_t bytes) {
    if (bytes <= 0) return;
    const int unit = gc2_unit();
    const std::int64_t done = common::UNIT_WRITE64(unit, data, static_cast<std::int32_t>(position & 0xFFFFFFFF),
                                                   static_cast<std::int32_t>(position >> 32), bytes);
    if (done != bytes) contact_stop("The contact state cannot be written to " + common::ProblemFileName(".GC2") + ".");
}

bool read_at(std::int64_t position, void* data, std::int64_t bytes) {
    if (bytes <= 0) return true;
    const int unit = gc2_unit();
    return common::UNIT_READ64(unit, data, static_cast<std::int32_t>(position & 0xFFFFFFFF),
                               static_cast<std::int32_t>(position >> 32), bytes) == bytes;
}

[[noreturn]] void bad_state_file(const std::string& what) {
    contact_stop("The contact state of the restart cannot be used: " + common::ProblemFileName(".GC2") + " " + what +
                 ".");
}

// The element map (which contact item each element's stiffness measure is
// taken on) after the carried slips: its word count, then the words. A map
// outlives the pairings that marked it (an element keeps the mark of the
// last pairing that met it), and the penalties of a rebuilt pairing come
// from the measures it selects; a restart that went on with the map of its
// own set-up would rebuild with other penalties than the run it continues.
void write_element_map(std::int64_t position) {
    const auto& map = mc().MC_ELEM_MAP;
    std::uint8_t head[4];
    common::put_i32(head, static_cast<std::int32_t>(map.size()));
    write_at(position, head, sizeof head);
    write_at(position + 4, map.data(), 4 * map.size());
}

// Takes the element map saved at `position` back when it is one of this
// model's (as many words, every kind one of a map); else the map stays as
// the set-up made it (a state file of an earlier version ends before it).
void read_element_map(std::int64_t position) {
    auto& map = mc().MC_ELEM_MAP;
    std::uint8_t head[4];
    if (map.size() == 0 || !read_at(position, head, sizeof head) || common::get_i32(head) != map.size()) return;
    std::vector<std::int32_t> words(static_cast<std::size_t>(map.size()));
    if (!read_at(position + 4, words.data(), 4 * map.size())) return;
    for (std::size_t k = 0; k < words.size(); k += 3)
        if (words[k] < 0 || words[k] > 2) return;
    map.v = std::move(words);
}

void keep_scalars() {
    auto& c = mc();
    auto& rs = S2S_RUN_STATE;
    rs.VSOFT_KEPT = run::vsoft();
    rs.IEPSN_RMC_KEPT = c.IEPSN_RMC;
    c.NMC_CUR_N = c.NMC_CUR;
    rs.ISTIFF_MODIFY_KEPT = c.ISTIFF_MODIFY;
    rs.DSP_FROZEN_KEPT = c.DSP_FROZEN;
    rs.ISOFT_NEW_KEPT = c.ISOFT_NEW;
    rs.iepsn_reduce2mc_KEPT = c.iepsn_reduce2mc;
    rs.KCON_RMC2_KEPT = c.KCON_RMC2;
    rs.shell_offsets_kept = c.MC_SHELL_OFFSETS.v;
}

void restore_scalars() {
    auto& c = mc();
    const auto& rs = S2S_RUN_STATE;
    run::vsoft() = rs.VSOFT_KEPT;
    c.IEPSN_RMC = rs.IEPSN_RMC_KEPT;
    c.NMC_CUR = c.NMC_CUR_N;
    c.ISTIFF_MODIFY = rs.ISTIFF_MODIFY_KEPT;
    c.DSP_FROZEN = rs.DSP_FROZEN_KEPT;
    c.ISOFT_NEW = rs.ISOFT_NEW_KEPT;
    c.iepsn_reduce2mc = rs.iepsn_reduce2mc_KEPT;
    c.KCON_RMC2 = rs.KCON_RMC2_KEPT;
}

void release_live_pair_arrays() {
    auto& c = mc();
    for (auto* a : {&c.MC_SRC_WEIGHT, &c.MC_TGT_WEIGHT, &c.MC_PAIR_AREA, &c.MC_GAP_REF, &c.MC_GAP_OFFSET, &c.MC_GAP,
                    &c.MC_PRESSURE, &c.MC_LAMBDA, &c.MC_MU, &c.MC_SLIP, &c.MC_SLIP_DIR, &c.MC_TRACTION_T,
                    &c.MC_LAMBDA_T, &c.MC_SLIP_CARRY, &c.MC_SRC_DISP0, &c.MC_TGT_DISP0, &c.MC_KPACK, &c.MC_KFULL,
                    &c.MC_KWORK})
        a->release();
    for (auto* a : {&c.MC_PAIR_ID, &c.MC_STATE, &c.MC_SLIP_STATE}) a->release();
}

}  // namespace

int gc2_unit() {
    auto& held = CONTACT_SETUP.gc2_unit;
    if (held > 0) return held;
    int unit = 0, status = 1;
    if (common::FILE_EXISTS(".GC2") == 1) common::UNIT_OPEN(".GC2", 'B', unit, status);
    else common::UNIT_CREATE(".GC2", 'B', unit, status);
    if (status != 0) contact_stop("The contact state file " + common::ProblemFileName(".GC2") + " cannot be opened.");
    held = unit;
    return unit;
}

void write_state_file_header() {
    const auto& c = mc();
    std::uint8_t b[36];
    common::put_f64(b, c.FACTOR_MC);
    common::put_f64(b + 8, c.FACTOR2_MC);
    common::put_i32(b + 16, c.ITER_RMC);
    common::put_f64(b + 20, c.TOL_R);
    common::put_f64(b + 28, c.TOL_T);
    write_at(kGc2FactorsOffset, b, sizeof b);
}

void write_gcf_bookkeeping() {
    const auto& rs = S2S_RUN_STATE;
    std::uint8_t b[12];
    common::put_i32(b, rs.gcf_words);
    common::put_i32(b + 4, rs.gcf_next);
    common::put_i32(b + 8, rs.gcf_steps);
    write_at(kGc2GcfOffset, b, sizeof b);
}

void read_gcf_bookkeeping() {
    auto& rs = S2S_RUN_STATE;
    std::uint8_t b[12];
    if (!read_at(kGc2GcfOffset, b, sizeof b)) bad_state_file("has no contact-force bookkeeping");
    rs.gcf_words = common::get_i32(b);
    rs.gcf_next = common::get_i32(b + 4);
    rs.gcf_steps = common::get_i32(b + 8);
    if (rs.gcf_words != 16 || rs.gcf_next < 0 || rs.gcf_steps < 0)
        bad_state_file("holds a contact-force record length of " + std::to_string(rs.gcf_words));
}

void S2S_MC_SAVE_CONTROL() {
    auto& c = mc();
    c.MC_LEN_SAVED = c.MC_LEN;
    c.NNDMX_MC_SAVED = c.NNDMX_MC;
    for (const Saved& s : kept_arrays(true)) {
        if (s.live == &c.EPSN || s.live == &c.MC_NODE_NORMAL || s.live == &c.MC_CAND_NORMAL ||
            s.live == &c.MC_NODE_CAND || s.live == &c.MC_PAIR_START)
            continue;  // per entity and per node backups: allocated by the driver's first phase
        dispatch(s, [&](auto&, auto& backup) { backup.allocate(s.count / s.width, s.width); });
    }
}

void S2S_MC_SAVE_STATE() {
    auto& c = mc();
    S2S_MC_SAVE_CONTROL();
    for (const Saved& s : kept_arrays(true))
        dispatch(s, [&](auto& live, auto& backup) { copy_sized(backup, live, s.count, s.width); });
    keep_scalars();
    // The file copy.
    std::uint8_t sizes[52];
    for (int k = 0; k < MC_LEN_COUNT; ++k)
        common::put_i32(sizes + 4 * k, static_cast<std::int32_t>(c.MC_LEN_SAVED[static_cast<std::size_t>(k)]));
    common::put_i32(sizes + 48, c.NNDMX_MC_SAVED);
    write_at(kGc2SizesOffset, sizes, sizeof sizes);
    std::int64_t position = kGc2BlockOffset;
    const auto write_backups = [&](const std::vector<Saved>& arrays) {
        for (const Saved& s : arrays) {
            dispatch(s, [&](auto&, auto& backup) { write_at(position, backup.data(), byte_size(s)); });
            position += byte_size(s);
        }
    };
    write_backups(state_arrays(true));
    const auto& rs = S2S_RUN_STATE;
    common::ByteWriter tail;
    tail.i32(rs.IEPSN_RMC_KEPT);
    tail.i32(c.NMC_CUR_N);
    tail.i32(rs.ISTIFF_MODIFY_KEPT);
    tail.i32(rs.DSP_FROZEN_KEPT);
    tail.f64(rs.VSOFT_KEPT);
    tail.i32(rs.ISOFT_NEW_KEPT);
    tail.i32(rs.iepsn_reduce2mc_KEPT);
    tail.i32(rs.KCON_RMC2_KEPT);
    // What a restart needs besides to go on as the run would have: whether
    // a friction augmentation has changed a stick state, the geometry
    // tolerance and the carried slips.
    tail.i32(rs.FRIC_CHANGED);
    tail.f64(c.TOL_GEO);
    write_at(position, tail.data().data(), static_cast<std::int64_t>(tail.data().size()));
    position += static_cast<std::int64_t>(tail.data().size());
    write_backups(carried_arrays(true));
    write_element_map(position);
    // The initial-interference switches, read back in the first step of a restarted run.
    std::uint8_t switches[16];
    common::put_i32(switches, c.OPEN_RETRY);
    common::put_i32(switches + 4, c.OPEN_WIDEN);
    common::put_i32(switches + 8, CONTACT_SETUP.INTERF_SEEN);
    common::put_i32(switches + 12, CONTACT_SETUP.INTERF_NO_STIFF);
    write_at(kGc2SwitchesOffset, switches, sizeof switches);
}

void S2S_MC_RESTORE_SIZES() {
    auto& c = mc();
    c.MC_LEN = c.MC_LEN_SAVED;
    c.NNDMX_MC = c.NNDMX_MC_SAVED;
    const std::int64_t pairs = len(MC_LEN_AREA);
    const bool friction = c.has_friction();
    c.MC_PAIR_ID.allocate(pairs, 3);
    c.MC_SRC_WEIGHT.allocate(pairs, 36);
    c.MC_TGT_WEIGHT.allocate(pairs, 36);
    c.MC_PAIR_AREA.allocate(pairs, 1);
    c.MC_GAP_REF.allocate(pairs, 6);
    c.MC_GAP_OFFSET.allocate(pairs, 1);
    c.MC_GAP.allocate(pairs, 6);
    c.MC_STATE.allocate(pairs, 6);
    c.MC_PRESSURE.allocate(pairs, 6);
    c.MC_LAMBDA.allocate(pairs, 6);
    c.MC_SLIP.allocate(pairs, 18);
    c.MC_SLIP_STATE.allocate(pairs, 6);
    c.MC_SHELL_OFFSETS.allocate(pairs, 2);
    if (friction) {
        c.MC_MU.allocate(pairs, 1);
        c.MC_SLIP_DIR.allocate(pairs, 18);
        c.MC_TRACTION_T.allocate(pairs, 24);
        c.MC_LAMBDA_T.allocate(pairs, 18);
        c.MC_SLIP_CARRY.allocate(pairs, 18);
    }
    c.MC_SRC_DISP0.allocate(pairs, 18);
    c.MC_TGT_DISP0.allocate(pairs, 18);
    mc_allocate_matrix_buffers(c);
}

void S2S_MC_REBUILD() {
    auto& c = mc();
    // The shell offsets are not part of the state file: a restart keeps
    // those of its own set-up; a repeated step takes those of the save.
    const S2sArray<double> shell_offsets = c.MC_SHELL_OFFSETS;
    release_live_pair_arrays();
    const bool restart_read = run::restarted() && run::run_step() < 2;
    if (restart_read) {
        std::uint8_t head[36];
        std::uint8_t sizes[52];
        if (!read_at(kGc2FactorsOffset, head, sizeof head) || !read_at(kGc2SizesOffset, sizes, sizeof sizes))
            bad_state_file("is too short for its header");
        c.FACTOR_MC = common::get_f64(head);
        c.FACTOR2_MC = common::get_f64(head + 8);
        c.ITER_RMC = common::get_i32(head + 16);
        c.TOL_R = common::get_f64(head + 20);
        c.TOL_T = common::get_f64(head + 28);
        for (int k = 0; k < MC_LEN_COUNT; ++k) {
            const std::int32_t v = common::get_i32(sizes + 4 * k);
            const std::int32_t per_pair = MC_LEN_PER_PAIR[static_cast<std::size_t>(k)];
            if (v < 0 || v % per_pair != 0) bad_state_file("holds an array size of " + std::to_string(v));
            c.MC_LEN_SAVED[static_cast<std::size_t>(k)] = v;
        }
        c.NNDMX_MC_SAVED = common::get_i32(sizes + 48);
        if (c.NNDMX_MC_SAVED < 0 || c.NNDMX_MC_SAVED > MC_MAX_ELEMENT_DOFS)
            bad_state_file("holds an element order of " + std::to_string(c.NNDMX_MC_SAVED));
        if (common::FILE_EXISTS(".GCF") == 1 && S2S_RUN_STATE.gcf_unit == 0) {
            int unit = 0, status = 1;
            common::UNIT_OPEN(".GCF", 'B', unit, status);
            if (status == 0) S2S_RUN_STATE.gcf_unit = unit;
        }
    }
    S2S_MC_RESTORE_SIZES();
    if (!restart_read) {
        // Every array goes back to its own place.
        for (const Saved& s : kept_arrays(false)) dispatch(s, [&](auto& live, auto& backup) { copy_sized(live, backup, s.count, s.width); });
        restore_scalars();
    } else {
        std::int64_t position = kGc2BlockOffset;
        for (const Saved& s : state_arrays(false)) {
            dispatch(s, [&](auto& live, auto&) {
                live.width = s.width;
                live.v.assign(static_cast<std::size_t>(s.count), {});
                if (!read_at(position, live.data(), byte_size(s)))
                    bad_state_file("is too short for the saved contact state");
            });
            position += byte_size(s);
        }
        std::uint8_t tail[48];
        if (!read_at(position, tail, 36)) bad_state_file("is too short for the saved contact state");
        // The pair pointers must fit the pair arrays read.
        const std::int64_t pairs = len(MC_LEN_AREA);
        for (std::int32_t b = 1; b <= c.NMC_ENTITY; ++b)
            if (c.MC_PAIR_START(b) < 1 || c.MC_PAIR_START(b + 1) < c.MC_PAIR_START(b))
                bad_state_file("holds a broken pair list");
        if (c.MC_PAIR_START(1) != 1 || c.MC_PAIR_START(c.NMC_ENTITY + 1) != pairs + 1 || len(MC_LEN_ID) != 3 * pairs)
            bad_state_file("holds pair counts that do not agree");
        c.IEPSN_RMC = common::get_i32(tail);
        c.NMC_CUR = common::get_i32(tail + 4);
        c.NMC_CUR_N = c.NMC_CUR;
        c.ISTIFF_MODIFY = common::get_i32(tail + 8);
        c.DSP_FROZEN = common::get_i32(tail + 12);
        // VSOFT (tail + 16) stays as the analysis control gives it.
        c.ISOFT_NEW = common::get_i32(tail + 24);
        c.iepsn_reduce2mc = common::get_i32(tail + 28);
        c.KCON_RMC2 = common::get_i32(tail + 32);
        // A state file of an earlier version ends here: its carried slips
        // stay 0.
        if (read_at(position + 36, tail + 36, 12)) {
            S2S_RUN_STATE.FRIC_CHANGED = common::get_i32(tail + 36);
            c.TOL_GEO = common::get_f64(tail + 40);
            position += sizeof tail;
            for (const Saved& s : carried_arrays(false)) {
                dispatch(s, [&](auto& live, auto&) {
                    if (!read_at(position, live.data(), byte_size(s)))
                        bad_state_file("is too short for the carried slips");
                });
                position += byte_size(s);
            }
            read_element_map(position);
        }
        // The start-of-step normals of friction, as the run took them at
        // the end of the step it continues.
        if (c.has_friction()) {
            c.MC_NODE_NORMAL0 = c.MC_NODE_NORMAL;
            c.MC_CAND_NORMAL0 = c.MC_CAND_NORMAL;
        }
    }
    const auto& kept = S2S_RUN_STATE.shell_offsets_kept;
    if (!restart_read && static_cast<std::int64_t>(kept.size()) == 2 * len(MC_LEN_AREA)) {
        c.MC_SHELL_OFFSETS.v = kept;
        c.MC_SHELL_OFFSETS.width = 2;
    } else if (restart_read && shell_offsets.records() == len(MC_LEN_AREA)) {
        c.MC_SHELL_OFFSETS = shell_offsets;
    }
}

void INIT_CONTACT_SETS(std::int32_t mode) {
    auto& c = mc();
    auto& rs = S2S_RUN_STATE;
    const bool interference_open = CONTACT_SETUP.INTERF_SEEN != 0 && CONTACT_SETUP.INTERF_NO_STIFF != 0;
    if (mode == 0) rs.NMC0 = 0;
    EntityWalk walk;
    EntityRef e;
    while (walk.next(e)) {
        if (e.last_pair < e.first_pair) continue;
        // A point is one for all the pairs of its entity: its reference gap
        // is the sum over them (contact_walk.h).
        for (std::int32_t j = 1; j <= e.n_p; ++j) {
            const double g = entity_point_sum(e, c.MC_GAP_REF, j);
            std::int32_t state = 0, slip = 1;
            if (mode != 1) {
                const bool closed = g >= 0.0 && !interference_open;
                state = closed ? 1 : 0;
                slip = closed ? 0 : 1;
                if (closed) ++rs.NMC0;
            } else if (!c.has_friction()) {
                slip = -1;
            } else if (e.frictional && g >= 0.0) {
                slip = g > 0.0 && interference_open ? 1 : 0;
            }
            for (std::int64_t m = e.first_pair; m <= e.last_pair; ++m) {
                c.MC_STATE(j, m) = state;
                c.MC_SLIP_STATE(j, m) = slip;
            }
        }
    }
}

void FREE_CONTACT_ARRAYS() {
    // Every array of the module, the buffers of the pseudo-elements and the
    // friction flag; the units and control values of the run stay until the
    // final report has closed them.
    restore_sl1_kinds();
    S2S_COMMON.reset();
    release_pseudo_element_store();
}

} // namespace solver::contact
