/*
 * Integrates von Mises plasticity at the points of eight-node bricks, and does so ahead of the
 * element loop on worker threads. Elements marked as plastic are gathered in blocks: the current
 * block is formed at once, the next in the background while the loop works through the current
 * one. When the loop reaches a point it offers its own inputs, and gets the stored result if
 * inputs and constants agree bit for bit, otherwise null. Blocks, marks and the running job live
 * in one file-wide object, so the job must be waited for before its block is touched. Elements are
 * expected in rising order, each starting with point 1.
 */
#include "solver/elements/continuum/plastic_hex_ahead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/record_registry.h"
#include "common/worker_pool.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/hex_core.h"
#include "solver/elements/continuum/material_updates_3d.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/materials/material_records.h"
#include "solver/materials/stress_deviators.h"
#include "solver/materials/temperature_data.h"

namespace solver::elements {

namespace {

using Vec6 = std::array<double, 6>;
using Mat6 = std::array<double, 36>;

constexpr std::int32_t kMaxSubincrements = 30;

// D is stored by columns, so row i, column j lies at i + 6 j.
Vec6 times(const Mat6& D, const Vec6& v) {
    Vec6 out{};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) out[static_cast<std::size_t>(i)] += D[static_cast<std::size_t>(i + 6 * j)] * v[static_cast<std::size_t>(j)];
    return out;
}

// Callers take half of norm2 as J2, so it has to be the full tensor product s:s, with the shear
// terms counted twice.
Vec6 deviator(const Vec6& sigma, double& norm2) {
    Vec6 s{};
    const Vec6 zero{};
    double mean = 0;
    materials::DEVIATOR_3D(sigma, s, norm2, zero, 0, mean);
    return s;
}

// The tensor product a:b of two stress-like vectors: each shear component stands for two symmetric
// tensor entries, hence the factor 2.
double dot_doubled(const Vec6& a, const Vec6& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + 2 * (a[3] * b[3] + a[4] * b[4] + a[5] * b[5]);
}

// The elastic-plastic tangent at `stress` (EP_TANGENT_3D mode 2 of an
// isotropic von Mises point without stress-strain curve): the elastic
// matrix less c xi xi, xi the deviator, c 0 under unloading against de.
void tangent_at(const VonMisesConstants& k, const Vec6& stress, double sigma_y, const Vec6& de, Mat6& D) {
    D = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) D[static_cast<std::size_t>(i + 6 * j)] = k.lambda + (i == j ? 2 * k.G : 0.0);
    // The shear diagonal is G rather than 2G because the strain vector carries engineering shears.
    for (int i = 3; i < 6; ++i) D[static_cast<std::size_t>(i + 6 * i)] = k.G;
    double q = 0;
    const Vec6 xi = deviator(stress, q);
    const double G = k.G, H = k.H_b;
    // With H = 0 and pure shear at yield, xi = sigma_y / sqrt(3), so c xi xi = G and the shear
    // stiffness G - G vanishes, as perfect plasticity requires.
    double c = 3 * G / (sigma_y * sigma_y * (1 + H / (3 * G)));
    double load = 0;
    // A plain sum suffices here: the shears in de are engineering strains and already hold the
    // factor 2 that dot_doubled has to supply for two stresses.
    for (std::size_t i = 0; i < 6; ++i) load += xi[i] * de[i];
    if (load < 0 || k.Et >= k.E) c = 0;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            D[static_cast<std::size_t>(i + 6 * j)] -= c * xi[static_cast<std::size_t>(i)] * xi[static_cast<std::size_t>(j)];
}

// The elastic strain of a stress increment at the moduli of the constants
// (PLAS_ELASTIC_STRAIN of a solid point without temperature change).
Vec6 compliance(const VonMisesConstants& k, const Vec6& s) {
    const double E = k.E, nu = k.nu, G = k.G != 0 ? k.G : E / (2 * (1 + nu));
    Vec6 e{};
    e[0] = (s[0] - nu * (s[1] + s[2])) / E;
    e[1] = (s[1] - nu * (s[0] + s[2])) / E;
    e[2] = (s[2] - nu * (s[0] + s[1])) / E;
    for (std::size_t i = 3; i < 6; ++i) e[i] = s[i] / G;
    return e;
}

} // namespace

// Takes an elastic trial step first. If that leaves the yield surface, the step is split at the
// surface and the rest is integrated in n equal sub-increments, each with the tangent at its
// starting stress. On the elastic path out.de and out.ds cover the whole increment; on the plastic
// path they are those of the last sub-increment.
void VON_MISES_POINT_UPDATE(const VonMisesConstants& k, const VonMisesPoint& in, VonMisesResult& out) {
    // The whole record is copied because the plastic path replaces just entries 1 to 6, the
    // plastic strain components; entry 0 passes through unchanged.
    out.record = in.record;
    out.plastic = false;
    double sigma_y = in.yield;
    double ep = in.ep;
    // The elastic trial.
    Vec6 de{}, sigma{};
    for (std::size_t i = 0; i < 6; ++i) de[i] = in.strain[i] - in.e0[i];
    Vec6 ds = times(k.D_el, de);
    for (std::size_t i = 0; i < 6; ++i) sigma[i] = in.s0[i] + ds[i];
    double q = 0;
    deviator(sigma, q);
    const double yield_end = sigma_y;
    // This is J2 kappa - sigma_y^2 / 3. With kappa = 1, a uniaxial trial stress of 300 and a yield
    // stress of 250 give 30000 - 20833 = 9167, so the point is plastic.
    const double f = 0.5 * q * k.kappa - yield_end * yield_end / 3;
    // A trial stress exactly on the surface counts as elastic; the tiny offset absorbs rounding.
    if (f - 1e-20 <= 0) {
        out.flag = 1;
        out.sigma_y = yield_end;
        out.tangent = k.D_el;
        out.stress = sigma;
        out.de = de;
        out.ds = ds;
        out.ep = ep;
        return;
    }
    // The elastic fraction r of the increment, then the plastic
    // sub-increments, each returned to the surface.
    out.flag = 2;
    out.plastic = true;
    double q0 = 0, e = 0;
    const Vec6 s_0 = deviator(in.s0, q0);
    const Vec6 d = deviator(ds, e);
    const double g = dot_doubled(s_0, d);
    double r = 0;
    // r is the larger root of e r^2 + 2 g r + q0 - 2 sigma_y^2 / 3 = 0, where the deviator s_0 + r
    // d meets the surface. From zero stress to a uniaxial 300 with yield 250, g = 0 and e = 60000,
    // so r = 50000 / 60000 = 250 / 300. A start on the surface with outward loading gives r = 0.
    // If the increment has no deviator, r stays 0, which also avoids dividing by zero.
    if (e != 0) {
        const double disc = g * g - (q0 - 2 * sigma_y * sigma_y / 3) * e;
        r = disc > 0 ? (std::sqrt(disc) - g) / e : 0.0;
        r = std::clamp(r, 0.0, 1.0);
    }
    for (std::size_t i = 0; i < 6; ++i) sigma[i] = in.s0[i] + r * ds[i];
    // The count grows with the overshoot: for f = 9167 and yield 250, 20 * 95.7 / 250 + 1 = 8.66,
    // cut to 8. The cap is applied before the minimum, so a min_subincrements above 30 wins.
    std::int32_t n = static_cast<std::int32_t>(20 * std::sqrt(f) / yield_end + 1);
    n = std::min(n, kMaxSubincrements);
    n = std::max(n, k.min_subincrements);
    const double h = (1 - r) / n;
    // From here on de is the strain of one sub-increment, no longer the whole increment.
    for (auto& v : de) v *= h;
    const bool hardens = k.Et != 0 || k.Et_rate != 0;
    Vec6 ep_components{};
    for (std::size_t i = 0; i < 6; ++i) ep_components[i] = in.record[i + 1];
    Mat6 D{};
    Vec6 elastic{};
    for (std::int32_t step = 0; step < n; ++step) {
        tangent_at(k, sigma, sigma_y, de, D);
        ds = times(D, de);
        for (std::size_t i = 0; i < 6; ++i) sigma[i] += ds[i];
        // The equivalent plastic strain of the sub-increment.
        elastic = compliance(k, ds);
        // The plastic part is de less the elastic strain of the stress change. Normal and shear
        // squares are kept apart because engineering shears need another weight.
        double normal = 0, shear = 0;
        for (std::size_t i = 0; i < 6; ++i) {
            const double p = de[i] - elastic[i];
            (i >= 3 ? shear : normal) += p * p;
        }
        // An engineering shear g contributes 2 (g/2)^2 = g^2 / 2 to the tensor product, hence the
        // factor 0.5. Plastic strains 0.002, -0.001, -0.001 give sqrt(2/3 * 6e-6) = 0.002, the
        // uniaxial value.
        const double dep = std::sqrt(2.0 / 3.0 * (normal + 0.5 * shear));
        for (std::size_t i = 0; i < 6; ++i) ep_components[i] += de[i] - elastic[i];
        ep += dep;
        // With hardening the yield stress follows the stress reached, so the point lies on the new
        // surface by definition. Without it the yield stress is fixed, and the drift of the
        // explicit step is removed by scaling the stress back.
        if (hardens) {
            double qh = 0;
            deviator(sigma, qh);
            sigma_y = std::sqrt(1.5 * qh * k.kappa);
        } else {
            double qp = 0;
            const Vec6 sp = deviator(sigma, qp);
            const double third = sigma_y * sigma_y / 3;
            const double N = 0.5 * qp * k.kappa - third;
            // N + third is J2 kappa; requiring it to be positive keeps the division below defined.
            if (N != 0 && N + third > 0) {
                const double scale = std::sqrt(third / (N + third));
                // Adding (scale - 1) times the deviator shrinks the deviator alone and keeps the
                // mean stress. With yield 250 and J2 kappa = 21000, scale = sqrt(20833 / 21000) =
                // 0.996.
                for (std::size_t i = 0; i < 6; ++i) sigma[i] += (scale - 1) * sp[i];
            }
        }
    }
    // Without this D remains the tangent at the start of the last sub-increment, not at the final
    // stress.
    if (k.final_tangent != 0) tangent_at(k, sigma, sigma_y, de, D);
    out.tangent = D;
    out.stress = sigma;
    out.de = de;
    out.ds = ds;
    out.elastic = elastic;
    out.sigma_y = sigma_y;
    out.ep = ep;
    for (std::size_t i = 0; i < 6; ++i) out.record[i + 1] = ep_components[i];
}

namespace {
bool ahead_on_threads();
} // namespace

// Decides whether the current point qualifies for this update and, if so, copies its constants out
// of the solver's records. These must already be set for the point. On false, c is left untouched.
bool von_mises_point_constants(VonMisesConstants& c) {
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const auto& reset = driver::STEP_RESET;
    const auto& ps = materials::PLAS_TEMP_STATE;
    if (!ahead_on_threads()) return false;
    if (ac.temperature_load != 0 || ac.automatic_stepping != 0 || driver::STEP_STATE.STRESS_PASS_KIND > 0) return false;
    if (ELEM_SHAPE_TABLES.HARDENING_KIND != 0 || reset.TRESCA_SWITCH == 1 || reset.reason >= 9) return false;
    if (ps.temp_kind != 0 || materials::MATL_CURVE_WORK.n > 1 || driver::HIST_BUFFER.LARGE_STRAIN_WORD != 0) return false;
    c.E = ps.E, c.nu = ps.nu, c.G = ps.G, c.lambda = ps.lambda;
    c.Et = ps.Et, c.Et_rate = ps.Et_rate, c.H_b = ps.H_b;
    c.kappa = reset.shape_factor;
    c.initial_yield = ps.yield;
    c.D_el = PLASTIC_POINT_WORK.D_el;
    c.min_subincrements = reset.min_subincrements;
    const auto& loop = equations::ELEM_LOOP;
    // This flag can change from one iteration to the next. Since it is part of the compared
    // constants, results formed under the other setting are then refused.
    c.final_tangent = loop.ITER_COUNT > 0 && loop.STIFF_KEEP == 0 ? 1 : 0;
    return true;
}

namespace {

// Elements per block, and elements of a block formed behind the loop per
// job of the pool (the loop's own jobs wait at most for one chunk).
constexpr std::int32_t kBlock = 1024;
constexpr int kChunk = 32;
constexpr std::size_t kPoints = 8;

// An element's group, type, material set and coordinate system.
struct ElementKind {
    std::int32_t group = 0, type = 0, material_set = 0, csys = 0;
    bool operator==(const ElementKind&) const = default;
};

// Element 0 would wrap to a huge index, but element < 1 is tested first. An empty result never
// equals a kind, so gather refuses such elements too.
std::optional<ElementKind> kind_of(std::int32_t element) {
    const auto& model = modeldb::MODEL_TABLES;
    const auto i = static_cast<std::size_t>(element) - 1;
    if (element < 1 || i >= model.group.size() || i >= model.type_code.size() || i >= model.material_set.size() ||
        i >= model.csys.size())
        return std::nullopt;
    return ElementKind{model.group[i], model.type_code[i], model.material_set[i], model.csys[i]};
}

// The points of an element formed ahead: its coordinates and displacements,
// and per point the inputs and the update (formed: 1 where it was).
struct Entry {
    std::array<double, 24> xyz{}, u{};
    std::array<VonMisesPoint, kPoints> in{};
    std::array<VonMisesResult, kPoints> out{};
    std::array<std::uint8_t, kPoints> formed{};
};

// Elements first .. last; slot[k] the entry of element first + k (-1 none).
struct Block {
    // With first = 0 and last = -1 no element is held. drop resets just this range, so the vectors
    // keep their memory for the next block.
    std::int32_t first = 0, last = -1;
    std::vector<std::int32_t> slot;
    std::vector<Entry> entries;
    bool holds(std::int32_t e) const { return e >= first && e <= last; }
    void drop() { first = 0, last = -1; }
};

// The background job writes the entries of next and reads constants and rule, so these must not
// change until settle has returned.
struct Ahead {
    ElementKind kind;
    VonMisesConstants constants;
    std::array<std::array<double, 3>, kPoints> rule{};  // r, s, t of the points in the loop's order
    Block current, next;
    std::unique_ptr<common::BackgroundFor> job;
    int threads = 0;  // the run's worker threads (0: not asked yet)
    std::int32_t last_asked = 0;
    std::vector<std::uint8_t> wanted;  // per element: a point went plastic in a pass
    VonMisesAheadCounts counts;
    const Entry* entry = nullptr;  // of the element last asked at its first point

    void settle() {
        if (job) job->wait();
        job.reset();
    }
    // The plastic marks, counts and thread number survive. The entry pointer is cleared because it
    // points into the block being dropped.
    void forget() {
        settle();
        current.drop();
        next.drop();
        entry = nullptr;
    }
};
Ahead ahead;
const common::RecordReset reset_ahead{[] {
    // A running job still refers to this object, so it must end before the object is overwritten.
    ahead.settle();
    ahead = Ahead{};
}};

// Whether the run has worker threads to form points ahead on (asked once a
// run: the environment is read at each asking).
bool ahead_on_threads() {
    if (ahead.threads == 0) ahead.threads = common::worker_threads();
    return ahead.threads > 1;
}

bool wanted(const Ahead& a, std::int32_t element) {
    const auto i = static_cast<std::size_t>(element) - 1;
    return element >= 1 && i < a.wanted.size() && a.wanted[i] != 0;
}

// The coordinates (through single precision, as the element routine takes
// them), total displacements and history records of the points of `element`
// (on the loop's thread); false for an element of another kind or one whose
// records cannot be read.
bool gather(const Ahead& a, std::int32_t element, Entry& e) {
    if (kind_of(element) != a.kind) return false;
    const auto nodes = modeldb::MODEL_TABLES.nodes_of(element);
    if (nodes.size() != 8) return false;
    const auto& xyz = modeldb::NODE_ARRAYS;
    const auto& ids = equations::EQUATION_NUMBERS;
    for (std::size_t k = 0; k < 8; ++k) {
        const std::int32_t node = nodes[k];
        if (!xyz.defined(node)) return false;
        const auto j = static_cast<std::size_t>(node) - 1;
        // The rounding to single precision must be kept: unrounded coordinates would change the
        // last bits of the strains, and same_point would then refuse the results.
        e.xyz[3 * k] = static_cast<float>(xyz.NODE_X[j]);
        e.xyz[3 * k + 1] = static_cast<float>(xyz.NODE_Y[j]);
        e.xyz[3 * k + 2] = static_cast<float>(xyz.NODE_Z[j]);
        for (int dof = 1; dof <= 3; ++dof)
            e.u[3 * k + static_cast<std::size_t>(dof - 1)] = equations::TOTAL_DISPLACEMENT(ids.eq(node, dof));
    }
    std::array<double, 6> back{};
    for (std::size_t p = 0; p < kPoints; ++p) {
        auto& in = e.in[p];
        if (!driver::HIST_PEEK2(element, static_cast<std::int32_t>(p + 1), in.s0, in.e0, back, in.record, in.yield,
                                in.ep, a.constants.initial_yield, in.flag, 6, 7))
            return false;
    }
    return true;
}

void gather_block(Ahead& a, Block& b, std::int32_t first) {
    b.first = first;
    // For first = 2049 and ELEM_MAX = 2500 the block ends at 2500 and holds 452 slots instead of
    // 1024.
    b.last = std::min(first + kBlock - 1, modeldb::MODEL_TABLES.ELEM_MAX);
    const auto count = static_cast<std::size_t>(std::max(b.last - b.first + 1, 0));
    b.slot.assign(count, -1);
    // Room for every element wanted, taken at once: the entries' room is
    // kept from block to block and grows only when more elements want it.
    std::size_t want = 0;
    for (std::size_t k = 0; k < count; ++k) want += wanted(a, first + static_cast<std::int32_t>(k)) ? 1 : 0;
    if (b.entries.capacity() < want) b.entries.reserve(want);
    std::size_t used = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::int32_t element = first + static_cast<std::int32_t>(k);
        if (!wanted(a, element)) continue;
        if (b.entries.size() <= used) b.entries.resize(used + 1);
        // On failure `used` does not advance, so the next element overwrites this entry, and the
        // slot stays -1.
        if (!gather(a, element, b.entries[used])) continue;
        b.slot[k] = static_cast<std::int32_t>(used++);
    }
    // Cuts off entries left from a larger earlier block or a failed last gather, so form_block
    // handles gathered elements alone.
    b.entries.resize(used);
}

// The updates of the points of a gathered element (on any thread).
void form_entry(const Ahead& a, Entry& e) {
    for (std::size_t p = 0; p < kPoints; ++p) {
        // Entries are reused between blocks, so an old mark must be cleared before the point can
        // be skipped.
        e.formed[p] = 0;
        const auto& rst = a.rule[p];
        std::array<double, 24> g{};
        const double det = HEX8_POINT_DERIVATIVES(rst[0], rst[1], rst[2], e.xyz, g);
        // Written as a negated comparison so that a NaN determinant is skipped as well as a nearly
        // zero one.
        if (!(std::abs(det) >= 1e-25)) continue;
        // The strain as the point's update receives it (the gradient summed
        // node by node).
        double h00 = 0, h01 = 0, h02 = 0, h10 = 0, h11 = 0, h12 = 0, h20 = 0, h21 = 0, h22 = 0;
        for (std::size_t n = 0; n < 8; ++n) {
            const double u0 = e.u[3 * n], u1 = e.u[3 * n + 1], u2 = e.u[3 * n + 2];
            const double d0 = g[3 * n], d1 = g[3 * n + 1], d2 = g[3 * n + 2];
            h00 += u0 * d0, h01 += u0 * d1, h02 += u0 * d2;
            h10 += u1 * d0, h11 += u1 * d1, h12 += u1 * d2;
            h20 += u2 * d0, h21 += u2 * d1, h22 += u2 * d2;
        }
        auto& in = e.in[p];
        // The order is xx, yy, zz, xy, yz, xz, with engineering shears.
        in.strain = {h00, h11, h22, h01 + h10, h12 + h21, h02 + h20};
        VON_MISES_POINT_UPDATE(a.constants, in, e.out[p]);
        e.formed[p] = 1;
    }
}

void form_block(Ahead& a, Block& b, int threads) {
    const int count = static_cast<int>(b.entries.size());
    for (int first = 0; first < count; first += kChunk)
        common::parallel_for(std::min(kChunk, count - first), threads,
                             [&a, &b, first](int k, int) { form_entry(a, b.entries[static_cast<std::size_t>(first + k)]); });
}

std::int64_t entry_count(const Block& b) { return static_cast<std::int64_t>(b.entries.size()); }

// Gathers the block after the current one on the calling thread, because that reads the solver's
// records; the job then works from the gathered copies. Nothing is started past the last element
// or for a block without entries.
void start_next(Ahead& a) {
    a.settle();
    a.next.drop();
    if (a.current.last >= modeldb::MODEL_TABLES.ELEM_MAX) return;
    gather_block(a, a.next, a.current.last + 1);
    if (a.next.entries.empty()) return;
    // A single background job divides the block itself, using one thread fewer than the run has.
    a.job = std::make_unique<common::BackgroundFor>(1, 1, [&a](int, int) { form_block(a, a.next, std::max(a.threads - 1, 1)); });
}

// Starts a block at `element` and forms it before returning, since the caller needs its results at
// once. Other integration rules than 2 x 2 x 2 are refused, as Entry has room for eight points; t
// varies fastest in the rule.
bool open_run(Ahead& a, std::int32_t element, const VonMisesConstants& c) {
    const auto kind = kind_of(element);
    const auto& gw = ELEM_GAUSS_WORK;
    if (a.threads <= 1 || !kind || gw.n1 != 2 || gw.n3 != 2) return false;
    a.kind = *kind;
    a.constants = c;
    const auto& P = solid_gauss_tables().points[1];
    std::size_t p = 0;
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 2; ++j)
            for (std::size_t k = 0; k < 2; ++k) a.rule[p++] = {P[i], P[j], P[k]};
    gather_block(a, a.current, element);
    form_block(a, a.current, a.threads);
    a.counts.formed += entry_count(a.current);
    start_next(a);
    return true;
}

// Stricter than ==: 0.0 and -0.0 differ, while a NaN matches an identical NaN.
template <typename T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Compares field by field, so padding bytes in the struct cannot cause a false mismatch.
bool same_point(const VonMisesPoint& x, const VonMisesPoint& y) {
    return same_bits(x.strain, y.strain) && same_bits(x.e0, y.e0) && same_bits(x.s0, y.s0) &&
           same_bits(x.record, y.record) && same_bits(x.yield, y.yield) && same_bits(x.ep, y.ep) && x.flag == y.flag;
}

bool same_constants(const VonMisesConstants& x, const VonMisesConstants& y) {
    return same_bits(x.E, y.E) && same_bits(x.nu, y.nu) && same_bits(x.G, y.G) && same_bits(x.lambda, y.lambda) &&
           same_bits(x.Et, y.Et) && same_bits(x.Et_rate, y.Et_rate) && same_bits(x.H_b, y.H_b) &&
           same_bits(x.kappa, y.kappa) && same_bits(x.initial_yield, y.initial_yield) && same_bits(x.D_el, y.D_el) &&
           x.min_subincrements == y.min_subincrements && x.final_tangent == y.final_tangent;
}

// The entry of `element` in the current block, moving on to the next block
// or opening a run where it lies beyond it.
const Entry* entry_of(Ahead& a, std::int32_t element, const VonMisesConstants& c) {
    // An element number that does not rise means a new pass over the elements, so everything
    // gathered from the earlier displacements is discarded.
    if (element <= a.last_asked) a.forget();
    a.last_asked = element;
    if (!a.current.holds(element)) {
        // The job may still be filling next, so it has to finish before the blocks are swapped.
        a.settle();
        if (a.next.holds(element) && kind_of(element) == a.kind && same_constants(c, a.constants)) {
            std::swap(a.current, a.next);
            a.counts.formed += entry_count(a.current);
            start_next(a);
        } else {
            a.current.drop();
            a.next.drop();
            // An element without a plastic mark opens no run, so a new run begins at the first
            // marked element.
            if (!wanted(a, element) || !open_run(a, element, c)) return nullptr;
        }
    }
    const std::int32_t s = a.current.slot[static_cast<std::size_t>(element - a.current.first)];
    return s < 0 ? nullptr : &a.current.entries[static_cast<std::size_t>(s)];
}

} // namespace

// Null tells the caller to do the update itself. Points 2 to 8 use the entry found at point 1, so
// without that first call for the element they get null. The returned pointer refers into the
// current block and must be used before a later element or a settle replaces it.
const VonMisesResult* VON_MISES_AHEAD(std::int32_t point, const VonMisesConstants& c, const VonMisesPoint& in) {
    auto& a = ahead;
    const std::int32_t element = equations::ELEM_LOOP.current;
    if (point == 1) a.entry = entry_of(a, element, c);
    else if (element != a.last_asked) a.entry = nullptr;
    const Entry* e = a.entry;
    if (e == nullptr || point < 1 || point > static_cast<std::int32_t>(kPoints)) return nullptr;
    const auto p = static_cast<std::size_t>(point - 1);
    if (e->formed[p] == 0 || !same_point(in, e->in[p]) || !same_constants(c, a.constants)) return nullptr;
    ++a.counts.taken;
    return &e->out[p];
}

// Marks the loop's current element for later gathering; blocks already gathered do not change. The
// marks outlast a settle and are cleared by the record reset.
void VON_MISES_AHEAD_NOTE() {
    auto& a = ahead;
    const std::int32_t element = equations::ELEM_LOOP.current;
    if (element < 1) return;
    const auto i = static_cast<std::size_t>(element) - 1;
    if (a.wanted.size() <= i) a.wanted.resize(std::max<std::size_t>(i + 1, static_cast<std::size_t>(std::max(modeldb::MODEL_TABLES.ELEM_MAX, 0))));
    a.wanted[i] = 1;
}

void VON_MISES_AHEAD_SETTLE() {
    ahead.forget();
    // With 0 here, the next pass may begin at any element without being taken for a step back.
    ahead.last_asked = 0;
}

// formed counts elements, added when their block becomes current, while taken counts points: an
// element used in full adds 1 to the first and 8 to the second.
VonMisesAheadCounts von_mises_ahead_counts() { return ahead.counts; }

} // namespace solver::elements
