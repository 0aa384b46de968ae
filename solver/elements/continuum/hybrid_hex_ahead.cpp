#include "solver/elements/continuum/hybrid_hex_ahead.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "common/record_registry.h"
#include "common/worker_pool.h"
#include "modeldb/model_readers.h"
#include "solver/elements/continuum/hex_core.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/materials/corotational_hex.h"

namespace solver::elements {

namespace {

// Elements per block: about 3.5 MB of forms, a few milliseconds of work for
// the pool.
constexpr std::int32_t kBlock = 1024;
// Elements of the first block of a run, which the loop waits for: each
// block after it is twice the one before, up to kBlock, so the loop starts
// after a few elements are formed and the workers, forming the next block
// while the loop works through the current one, stay ahead of it.
constexpr std::int32_t kFirstBlock = 64;
// Elements of a block formed behind the loop per job of the pool: the pool
// runs one job at a time, and the loop's own jobs (its matrices formed and
// added) wait at most for one chunk.
constexpr int kChunk = 64;

// An element's group, type, material set and coordinate system.
struct ElementKind {
    std::int32_t group = 0, type = 0, material_set = 0, csys = 0;
    bool operator==(const ElementKind&) const = default;
};

// What the blocks of a run are formed for: the elements of one kind, with the
// material matrix, the formation and the kinematics (large displacements:
// turning frames) asked by the element that opened the run.
struct BlockKind {
    ElementKind element;
    std::array<double, 36> D{};
    bool forces = false, stiffness = false;
    bool turning = false;
    bool points = false;   // the points of `rule` formed too
    HybridHexRule rule;
    bool stresses = false;  // the assumed stresses at the stress points of `stress_rule` formed too
    HybridHexRule stress_rule;
    materials::HybridHexStressPoints stress_points{};
};

// Elements first .. last; element first + k at [k] (ready: formed from the
// inputs beside it; R0 and u0 the frames of turning elements).
struct Block {
    std::int32_t first = 0, last = -1;
    std::vector<std::uint8_t> ready;
    std::vector<std::array<double, 24>> coords, q, u0;
    std::vector<std::array<double, 9>> R0;
    std::vector<materials::HybridHexForms> forms;
    std::vector<HybridHexPoints> points;
    std::vector<materials::HybridHexStresses> stresses;
    bool holds(std::int32_t e) const { return e >= first && e <= last; }
    void drop() { first = 0, last = -1; }
};

// The next element of the block being formed behind the loop (`Ahead::next`)
// that no thread has taken yet: the workers and, when the loop needs the
// block before it is formed, the loop's thread take its elements one by one.
std::atomic<int> next_unclaimed{0};
constexpr int kNoneLeft = 1 << 30;

struct Ahead {
    BlockKind kind;
    Block current;                                // the block the loop takes from
    Block next;                                   // the one after it, formed meanwhile
    std::unique_ptr<common::BackgroundFor> job;   // forming `next`
    int threads = 1;
    std::int32_t last_asked = 0;  // a number not above it starts a new pass
    std::int32_t resume_at = 0;   // after a poor block: no new one before this element
    std::int64_t taken_in_block = 0, refused_in_block = 0;
    HybridHexAheadCounts counts;
    HybridHexPoints* taken_points = nullptr;  // of the forms last taken
    const materials::HybridHexStresses* taken_stresses = nullptr;  // of the forms last taken

    void settle() {
        if (job) job->wait();
        job.reset();
    }
    // Settles without forming the rest of `next`: it is not needed.
    void abandon_next() {
        next_unclaimed.store(kNoneLeft);
        settle();
    }
    // Settles and forgets the blocks: what comes next is formed afresh.
    void forget() {
        abandon_next();
        current.drop();
        next.drop();
        resume_at = 0;
        taken_in_block = refused_in_block = 0;
    }
};
Ahead ahead;
const common::RecordReset reset_ahead{[] {
    ahead.abandon_next();
    ahead = Ahead{};
}};

template <std::size_t N>
bool same_bits(std::span<const double, N> a, const std::array<double, N>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
        return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
    });
}

bool same_rule(const HybridHexRule& a, const HybridHexRule& b) {
    if (a.matrix != b.matrix ||
        std::bit_cast<std::uint64_t>(a.stress_factor) != std::bit_cast<std::uint64_t>(b.stress_factor))
        return false;
    for (std::size_t p = 0; p < 8; ++p)
        if (!same_bits(std::span<const double, 6>(a.points[p]), b.points[p])) return false;
    return true;
}

// The kind of an element from the model tables (none outside them).
std::optional<ElementKind> kind_of(std::int32_t element) {
    const auto& model = modeldb::MODEL_TABLES;
    const auto i = static_cast<std::size_t>(element) - 1;
    if (element < 1 || i >= model.group.size() || i >= model.type_code.size() || i >= model.material_set.size() ||
        i >= model.csys.size())
        return std::nullopt;
    return ElementKind{model.group[i], model.type_code[i], model.material_set[i], model.csys[i]};
}

bool of_kind(const BlockKind& kind, std::int32_t element) { return kind_of(element) == kind.element; }

// The coordinates and total displacements of an element of the block's kind
// as the element routine gathers them (node coordinates through single
// precision, displacements by equation number; turning elements take their
// current coordinates); false for any other element.
bool gather(const BlockKind& kind, std::int32_t element, std::array<double, 24>& x, std::array<double, 24>& u) {
    if (!of_kind(kind, element)) return false;
    const auto nodes = modeldb::MODEL_TABLES.nodes_of(element);
    if (nodes.size() != 8) return false;
    const auto& xyz = modeldb::NODE_ARRAYS;
    const auto& ids = equations::EQUATION_NUMBERS;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::int32_t node = nodes[k];
        if (!xyz.defined(node)) return false;
        const auto j = static_cast<std::size_t>(node) - 1;
        x[3 * k] = static_cast<float>(xyz.NODE_X[j]);
        x[3 * k + 1] = static_cast<float>(xyz.NODE_Y[j]);
        x[3 * k + 2] = static_cast<float>(xyz.NODE_Z[j]);
        for (int dof = 1; dof <= 3; ++dof)
            u[3 * k + static_cast<std::size_t>(dof - 1)] = equations::TOTAL_DISPLACEMENT(ids.eq(node, dof));
    }
    if (kind.turning)
        for (std::size_t i = 0; i < 24; ++i) x[i] += u[i];
    return true;
}

// Gives a block's array room for the largest block at once, its fresh pages
// supplied by `threads` participants side by side (the blocks of a run grow
// to that size within the first pass, and keep their room for the run).
template <class T>
void take_room(std::vector<T>& v, int threads) {
    constexpr auto most = static_cast<std::size_t>(kBlock);
    common::reserve_supplied_side_by_side(v, most, threads);
    v.resize(most);
}

// Gathers the inputs of the block of `size` elements that starts at `first`
// (on this thread: the model tables and displacements are read here only).
void gather_block(const BlockKind& kind, Block& b, std::int32_t first, std::int32_t size, int threads) {
    b.first = first;
    b.last = std::min(first + size - 1, modeldb::MODEL_TABLES.ELEM_MAX);
    const auto count = static_cast<std::size_t>(std::max(b.last - b.first + 1, 0));
    if (b.forms.size() < count) {
        take_room(b.ready, threads);
        take_room(b.coords, threads);
        take_room(b.q, threads);
        take_room(b.u0, threads);
        take_room(b.R0, threads);
        take_room(b.forms, threads);
    }
    if (kind.points && b.points.size() < count) take_room(b.points, threads);
    if (kind.stresses && b.stresses.size() < count) take_room(b.stresses, threads);
    for (std::size_t k = 0; k < count; ++k) {
        const std::int32_t element = first + static_cast<std::int32_t>(k);
        b.ready[k] = gather(kind, element, b.coords[k], b.q[k]) ? 1 : 0;
        if (b.ready[k] != 0 && kind.turning) materials::HEX8_FRAME_OF(element, b.q[k], b.R0[k], b.u0[k]);
    }
}

// The points of an element of coordinates xyz and forms `forms`, as the
// element routine's point loop forms them.
void form_points(const HybridHexRule& rule, const std::array<double, 24>& xyz, const materials::HybridHexForms& forms,
                 HybridHexPoints& out, bool stiffness) {
    out.formed = false;
    for (std::size_t p = 0; p < 8; ++p) {
        const auto& pt = rule.points[p];
        const double r = pt[0], s = pt[1], t = pt[2];
        const double det = HEX8_POINT_DERIVATIVES(r, s, t, xyz, out.g[p]);
        const double dV = pt[3] * pt[4] * pt[5] * std::abs(det);
        if (std::abs(det) < 1e-25 || !(dV > 0)) return;
        out.det[p] = det;
        out.dV[p] = dV;
        materials::HYBRID_HEX_STRESS_AT(forms, -r, -s, -t, out.stress[p]);
    }
    out.formed = true;
    if (!rule.matrix || !stiffness) return;
    // The initial-stress terms of the points added to the forms' matrix in
    // the point loop's order.
    out.K.assign(forms.packed.begin(), forms.packed.end());
    for (std::size_t p = 0; p < 8; ++p)
        HEX8_INITIAL_STRESS_TERMS(out.K, 24, out.dV[p], out.g[p], rule.stress_factor, out.stress[p]);
}

// The formation of element k of a gathered block (on any thread); a
// turning element whose turn cannot be taken is left to its routine.
void form_entry(const BlockKind& kind, Block& b, int k) {
    const auto s = static_cast<std::size_t>(k);
    if (b.ready[s] == 0) return;
    auto& forms = b.forms[s];
    forms.turned = false;
    if (kind.turning) {
        if (materials::HEX8_TURN(b.coords[s], b.q[s], b.R0[s], b.u0[s], forms.R, forms.q) != materials::HexTurn::turned) {
            b.ready[s] = 0;
            return;
        }
        forms.turned = true;
    }
    const auto& q = kind.turning ? forms.q : b.q[s];
    const bool ok = materials::HYBRID_HEX_FORMS(b.coords[s], kind.D, q, kind.forces, kind.stiffness, forms);
    b.ready[s] = ok ? 1 : 0;
    if (ok && kind.points) {
        auto& points = b.points[s];
        points.K.clear();
        form_points(kind.rule, b.coords[s], forms, points, kind.stiffness);
    }
    if (ok && kind.stresses) materials::HYBRID_HEX_STRESSES(forms, kind.stress_points, b.stresses[s]);
}

int block_count(const Block& b) { return std::max(b.last - b.first + 1, 0); }

// Gathers the block after `current` and forms it on the pool's workers while
// the element loop goes on, a chunk per job.
void start_next(Ahead& a) {
    a.settle();
    a.next.drop();
    if (a.current.last >= modeldb::MODEL_TABLES.ELEM_MAX) return;
    gather_block(a.kind, a.next, a.current.last + 1, std::min(2 * (a.current.last - a.current.first + 1), kBlock),
                 a.threads);
    next_unclaimed.store(0);
    a.job = std::make_unique<common::BackgroundFor>(1, 1, [&a](int, int) {
        const int count = block_count(a.next);
        for (int first = 0; first < count && next_unclaimed.load(std::memory_order_relaxed) < count; first += kChunk)
            common::parallel_for(std::min(kChunk, count - first), std::max(a.threads - 1, 1), [&a, count](int, int) {
                const int k = next_unclaimed.fetch_add(1);
                if (k < count) form_entry(a.kind, a.next, k);
            });
    });
}

// The loop needs the block behind it: the elements no worker has taken yet
// are formed on this thread, then the workers' are waited for.
void finish_next(Ahead& a) {
    const int count = block_count(a.next);
    for (int k = next_unclaimed.fetch_add(1); k < count; k = next_unclaimed.fetch_add(1)) form_entry(a.kind, a.next, k);
    a.settle();
}

std::int64_t ready_count(const Block& b) {
    return std::count(b.ready.begin(), b.ready.begin() + block_count(b), std::uint8_t{1});
}

// Asks for the cache lines of `object` to be read: a hint only.
template <class T>
void prefetch_object(const T& object) {
    const auto* const at = reinterpret_cast<const char*>(&object);
    for (std::size_t b = 0; b < sizeof(T); b += 64) __builtin_prefetch(at + b, 0, 3);
}

// Asks for what the loop reads of element k of the block: its inputs to
// compare, and its forms and points, which a worker wrote last. Asked one
// element ahead, they come in while the loop's work on the element before
// goes on.
void prefetch_entry(const BlockKind& kind, const Block& b, std::size_t k) {
    prefetch_object(b.coords[k]);
    prefetch_object(b.q[k]);
    if (kind.turning) {
        prefetch_object(b.R0[k]);
        prefetch_object(b.u0[k]);
    }
    prefetch_object(b.forms[k]);
    if (kind.points) prefetch_object(b.points[k]);
}

const materials::HybridHexForms* take(Ahead& a, std::int32_t element, std::span<const double, 24> coords,
                                      std::span<const double, 36> D, std::span<const double, 24> q, bool forces,
                                      bool stiffness, const HybridHexFrame* frame, const HybridHexRule* rule,
                                      const HybridHexRule* stress_rule) {
    const auto k = static_cast<std::size_t>(element - a.current.first);
    const auto& kind = a.kind;
    if (element < a.current.last) prefetch_entry(kind, a.current, k + 1);
    const auto same_frame = [&] {
        if (!kind.turning) return frame == nullptr;
        return frame != nullptr && same_bits(std::span<const double, 9>(frame->R0), a.current.R0[k]) &&
               same_bits(std::span<const double, 24>(frame->u0), a.current.u0[k]);
    };
    if (a.current.ready[k] != 0 && forces == kind.forces && stiffness == kind.stiffness && same_bits(D, kind.D) &&
        same_bits(coords, a.current.coords[k]) && same_bits(q, a.current.q[k]) && same_frame()) {
        ++a.taken_in_block;
        ++a.counts.taken;
        if (kind.points && rule != nullptr && a.current.points[k].formed && same_rule(*rule, kind.rule)) {
            a.taken_points = &a.current.points[k];
            ++a.counts.points_taken;
        }
        if (kind.stresses && stress_rule != nullptr && same_rule(*stress_rule, kind.stress_rule))
            a.taken_stresses = &a.current.stresses[k];
        return &a.current.forms[k];
    }
    // Only elements of the block's kind tell whether the block was worth
    // forming; another group met inside it opens its own run at the next one.
    if (of_kind(kind, element)) ++a.refused_in_block;
    ++a.counts.refused;
    return nullptr;
}

// Opens a run of blocks at `element`: its kind from the element and the
// caller's inputs, the first block formed at once, the next one behind it.
bool open_run(Ahead& a, std::int32_t element, std::span<const double, 36> D, bool forces, bool stiffness,
              bool turning, const HybridHexRule* rule, const HybridHexRule* stress_rule) {
    a.threads = common::worker_threads();
    const auto element_kind = kind_of(element);
    if (a.threads <= 1 || !element_kind) return false;
    auto& kind = a.kind;
    kind.element = *element_kind;
    std::copy(D.begin(), D.end(), kind.D.begin());
    kind.forces = forces;
    kind.stiffness = stiffness;
    kind.turning = turning;
    kind.points = rule != nullptr;
    if (rule != nullptr) kind.rule = *rule;
    kind.stresses = stress_rule != nullptr;
    if (stress_rule != nullptr) {
        kind.stress_rule = *stress_rule;
        kind.stress_points = hybrid_rule_stress_points(*stress_rule);
    }
    gather_block(kind, a.current, element, kFirstBlock, a.threads);
    common::parallel_for(block_count(a.current), a.threads, [&a](int k, int) { form_entry(a.kind, a.current, k); });
    a.counts.formed += ready_count(a.current);
    start_next(a);
    return true;
}

} // namespace

const materials::HybridHexForms* HYBRID_HEX_AHEAD(std::int32_t element, std::span<const double, 24> coords,
                                                  std::span<const double, 36> D, std::span<const double, 24> q,
                                                  bool forces, bool stiffness, const HybridHexFrame* frame,
                                                  const HybridHexRule* rule, const HybridHexRule* stress_rule) {
    auto& a = ahead;
    a.taken_points = nullptr;
    a.taken_stresses = nullptr;
    if (element <= a.last_asked) a.forget();
    a.last_asked = element;
    if (a.current.holds(element)) return take(a, element, coords, D, q, forces, stiffness, frame, rule, stress_rule);
    // Past the current block. After one whose elements mostly differed from
    // what was gathered (material matrices that vary inside a material set,
    // say) the next block's worth of elements is formed one by one; an element
    // of another kind opens a run of its own.
    const bool poor = a.current.last >= a.current.first && a.refused_in_block > a.taken_in_block;
    a.taken_in_block = a.refused_in_block = 0;
    if (poor) a.resume_at = element + kBlock;
    if (!poor && a.next.holds(element) && of_kind(a.kind, element)) {
        finish_next(a);
        std::swap(a.current, a.next);
        a.counts.formed += ready_count(a.current);
        start_next(a);
        return take(a, element, coords, D, q, forces, stiffness, frame, rule, stress_rule);
    }
    a.abandon_next();
    a.current.drop();
    a.next.drop();
    if (element < a.resume_at) return nullptr;
    if (!open_run(a, element, D, forces, stiffness, frame != nullptr, rule, stress_rule)) {
        a.resume_at = element + kBlock;  // asked again a block further on
        return nullptr;
    }
    return take(a, element, coords, D, q, forces, stiffness, frame, rule, stress_rule);
}

const HybridHexPoints* HYBRID_HEX_AHEAD_POINTS() { return ahead.taken_points; }

const materials::HybridHexStresses* HYBRID_HEX_AHEAD_STRESSES() { return ahead.taken_stresses; }

materials::HybridHexStressPoints hybrid_rule_stress_points(const HybridHexRule& rule) {
    std::array<std::array<double, 3>, 8> rst{};
    for (std::size_t p = 0; p < 8; ++p) std::copy_n(rule.points[p].begin(), 3, rst[p].begin());
    return materials::hybrid_hex_stress_points(rst);
}

std::vector<double>* HYBRID_HEX_AHEAD_MATRIX() {
    auto* const points = ahead.taken_points;
    if (points == nullptr || points->K.size() != 300) return nullptr;
    ++ahead.counts.matrices_taken;
    return &points->K;
}

void HYBRID_HEX_AHEAD_SETTLE() {
    ahead.forget();
    ahead.last_asked = 0;
}

HybridHexAheadCounts hybrid_hex_ahead_counts() { return ahead.counts; }

} // namespace solver::elements
