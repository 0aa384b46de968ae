#pragma once
// The shared data of surface-to-surface contact and bonding: the contact-set
// table, the entity, target-face and contact-node tables, the pair arrays
// with their per-point state, the element matrix buffers, the array lengths
// with their backups, the node coordinate copies shared with bonding and the
// control scalars of the module.
//
// Every index is 1-based as the routines that use these arrays count; the
// words live in the std::vector member `v` of each S2sArray (0-based there:
// word i of record r at v[(r - 1) * width + i - 1]), which callers may resize
// or copy directly (keep `width`). A
// per-entity, per-node or per-pair array holds a fixed number of words per
// record, one record after another: `EPSN(1, imc)` is the normal penalty of
// entity imc; `MC_GAP(p, ip)` the gap of point p of pair ip. The pairs of
// all entities lie one after another in entity order; the pairs of entity
// imc are MC_PAIR_START(imc) .. MC_PAIR_START(imc + 1) - 1.
#include <array>
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

namespace solver::contact {

// A record array addressed from 1: `a(k)` is word k of the whole array,
// `a(i, r)` word i of record r (records of `width` words each).
template <class T>
struct S2sArray {
    std::vector<T> v;
    std::int64_t width = 1;

    T& operator()(std::int64_t k) {
        assert(k >= 1 && static_cast<std::size_t>(k) <= v.size());
        return v[static_cast<std::size_t>(k - 1)];
    }
    const T& operator()(std::int64_t k) const {
        assert(k >= 1 && static_cast<std::size_t>(k) <= v.size());
        return v[static_cast<std::size_t>(k - 1)];
    }
    T& operator()(std::int64_t i, std::int64_t r) {
        assert(i >= 1 && i <= width);
        return (*this)((r - 1) * width + i);
    }
    const T& operator()(std::int64_t i, std::int64_t r) const {
        assert(i >= 1 && i <= width);
        return (*this)((r - 1) * width + i);
    }
    // Allocates `records` records of `record_width` words, all `value`.
    void allocate(std::int64_t records, std::int64_t record_width, T value = T{}) {
        width = record_width < 1 ? 1 : record_width;
        const std::int64_t n = records < 0 ? 0 : records * width;
        v.assign(static_cast<std::size_t>(n), value);
    }
    // Frees the words (the pointer of the array "cleared").
    void release() {
        std::vector<T>().swap(v);
        width = 1;
    }
    bool allocated() const { return !v.empty(); }
    std::int64_t size() const { return static_cast<std::int64_t>(v.size()); }
    std::int64_t records() const { return width > 0 ? size() / width : 0; }
    void fill(T value) { std::fill(v.begin(), v.end(), value); }
    T* data() { return v.data(); }
    const T* data() const { return v.data(); }
};

// ---- Face kinds and capacities ----
inline constexpr std::int32_t MC_KIND_NODE = 1;     // a single node
inline constexpr std::int32_t MC_KIND_SEGMENT = 2;  // two- or three-node segment (plane face, or edge)
inline constexpr std::int32_t MC_KIND_FACE = 8;     // three- or six-node triangle

inline constexpr std::int32_t MC_MAX_POINTS = 6;       // contact points per pair
inline constexpr std::int32_t MC_MAX_ITEM_NODES = 9;   // nodes per source or target item
inline constexpr std::int32_t MC_MAX_PAIRS = 1000;     // pairs per entity
inline constexpr std::int32_t MC_MAX_CANDIDATES = 100; // candidates per contact node
inline constexpr std::int32_t MC_MAX_ELEMENT_DOFS = 1200;  // degrees of freedom in one contact element
inline constexpr std::int32_t MC_MAX_GROUP_SETS = 100;    // source surfaces listed per contact group

// Words per record of the pair-array families.
inline constexpr std::int32_t MC_PAIR_ID_WORDS = 3;
// The coupling weights of a pair: a row of MC_WEIGHT_STRIDE words per
// contact point (at most 3: the corners of a sub-triangle or the ends of a
// sub-segment), word a of the row the weight of the item's node a.
inline constexpr std::int32_t MC_WEIGHT_STRIDE = 12;
inline constexpr std::int32_t MC_WEIGHT_WORDS = 3 * MC_WEIGHT_STRIDE;
// Word of the weight of node a (from 1) in the row of point p (from 1).
constexpr std::int32_t mc_weight_word(std::int32_t p, std::int32_t a) { return (p - 1) * MC_WEIGHT_STRIDE + a; }
inline constexpr std::int32_t MC_FACE_WORDS = 13;
// Words per item of MC_ENTITY_PARENT and MC_FACE_PARENT.
inline constexpr std::int32_t MC_PARENT_WORDS = 1 + MC_MAX_ITEM_NODES;
inline constexpr std::int32_t MC_NODE_CAND_WORDS = 2 + 2 * MC_MAX_CANDIDATES;  // 202
inline constexpr std::int32_t MC_CAND_NORMAL_WORDS = 3 * MC_MAX_CANDIDATES;    // 300

// Positions in `MC_LEN` (1-based) of the twelve pair-array families.
enum McLenFamily : std::int32_t {
    MC_LEN_ID = 1,         // identities, 3 per pair
    MC_LEN_SRC_WEIGHT,     // source weights, 36
    MC_LEN_TGT_WEIGHT,     // target weights, 36
    MC_LEN_AREA,           // areas, 1 (also MC_GAP_OFFSET)
    MC_LEN_GAP_REF,        // reference gaps, 6
    MC_LEN_GAP,            // current gaps, 6 (x3 for the reference displacements)
    MC_LEN_STATE,          // states, 6
    MC_LEN_LAMBDA,         // multipliers, 6
    MC_LEN_MU,             // friction coefficients, 1
    MC_LEN_SLIP,           // slips, 18
    MC_LEN_SLIP_STATE,     // slip states, 6
    MC_LEN_LAMBDA_T,       // tangential multipliers, 18
};
inline constexpr std::int32_t MC_LEN_COUNT = 12;
// Words per pair of each family, in `MC_LEN` order.
inline constexpr std::array<std::int32_t, MC_LEN_COUNT> MC_LEN_PER_PAIR{3, 36, 36, 1, 6, 6, 6, 6, 1, 18, 6, 18};

// The face configuration counts (linear or quadratic faces).
struct McKindCounts {
    std::int32_t face_row = 1;             // 1 linear, 2 quadratic: selects the sub-item tables
    std::int32_t subfaces_per_face = 1;    // 1 or 4
    std::int32_t subsegments_per_edge = 1; // 1 or 2
    std::int32_t points_per_triangle = 1;  // integration points per overlap triangle
    std::int32_t points_per_half = 1;      // integration points per overlap segment half
    // Nodes of a face item's own triangle: 3, or 6 (quadratic configuration).
    std::int32_t face_piece_nodes = 3;
    // Nodes over which a source or target face item interpolates the
    // displacements: 6 in the quadratic configuration; in the linear one 3,
    // or the most nodes of a parent face with midside nodes whose pieces
    // take the parent's shape functions (6, 8 or 9).
    std::int32_t source_face_nodes = 3;
    std::int32_t source_edge_nodes = 2;    // 2 or 3
    std::int32_t target_face_nodes = 3;
    std::int32_t target_edge_nodes = 2;    // 2 or 3
    bool quadratic() const { return face_row == 2; }
};
// The counts of the linear (quadratic false) or quadratic configuration.
McKindCounts mc_kind_counts(bool quadratic);

// The module record of surface contact: tables, pair arrays, buffers and
// control scalars (start values as the program holds them at start).
struct S2sCommon {
    // ---- Configuration ----
    std::int32_t PLANE_MODEL = 0;      // copy of the analysis word: 1 when the whole model is plane
    std::int32_t plane_system = 0;     // coordinate system of the plane (0: none)
    McKindCounts MC_KIND_COUNTS{};
    std::int32_t MC_DOF_PER_NODE = 3;
    std::int32_t MC_TARGET_NODES = 3;  // nodes per target edge (plane model) or target face
    std::int32_t MC_POINT_RULE = 1;    // contact points at the corners of the source sub-item

    // ---- Set-up counts and flags of the contact sets and elements ----
    std::int32_t S2S_CONTACT = 0;      // 1 when the run has surface-to-surface contact sets
    std::int32_t SHELL_NORMAL = 0;     // -1 when contact faces lie on shell faces
    std::int32_t S2S_SHRINK_FIT = 0;   // module copy of the analysis word: shrink-fit sets present
    std::int32_t NMC_GROUP = 0;        // generated contact groups
    std::int32_t NMC_SOURCE_FACE = 0;  // source faces
    std::int32_t MC_GROUP_BASE = 0;    // highest group number before the contact groups
    std::int32_t MC_ELEM_BASE = 0;     // highest element label before the contact elements
    std::int32_t OPEN_RETRY = 0;       // an all-open initial state has been met once
    std::int32_t OPEN_WIDEN = 0;       // set with OPEN_RETRY (kept in the state file)

    // ---- Contact sets ----
    std::int32_t MC_NSET = 0;          // source surfaces
    std::int32_t MC_MAX_PARTNERS = 0;  // target surfaces
    S2sArray<std::int32_t> MC_SET_PARTNERS;  // MC_MAX_PARTNERS + 2 per surface
    S2sArray<float> MC_SET_PARAMS;           // 2 per partner: friction coefficient, shrink-fit flag
    // 1 per partner: 1 when the pairing takes its initial gaps and
    // penetrations as the geometry gives them, 0 when small ones are closed.
    S2sArray<std::int32_t> MC_SET_GAP_MODE;
    S2sArray<std::int32_t> MC_GROUP_SETS;    // per contact group: count, then up to 100 surfaces
    S2sArray<std::int32_t> MC_TARGET_SURF_NODES;  // per target surface: nodes of its faces
    std::int32_t MC_FRICTION = 0;            // > 0 when a pairing has friction

    // ---- Contact entities ----
    std::int32_t NMC_ENTITY = 0;
    S2sArray<std::int32_t> MC_ENTITY;        // 4: surface, owning element, face kind, element class
    // Weight of the entity's overlap integrals: 1, or 0.5 for a triangle of a
    // quadrilateral face, which the triangles of both its diagonals cover.
    S2sArray<double> MC_ENTITY_WEIGHT;
    // Per entity, for a triangle cut from a face with midside nodes: word 1
    // the parent face's node count (0: the entity interpolates over its own
    // triangle), word 1 + k the parent's node (1 .. count) at position k of
    // the contact element's node list, which holds the triangle's corners
    // first, then the parent's other nodes (MC_PARENT_WORDS words).
    S2sArray<std::int32_t> MC_ENTITY_PARENT;
    S2sArray<std::int32_t> MC_ENTITY_ELEM;   // contact element of the entity
    S2sArray<double> EPSN, EPSN_BASE, EPSN_PREV;  // 2: normal, tangential penalty
    S2sArray<std::int32_t> MC_SHELL_ENTITY;
    std::int32_t MC_SHELL_FLAG = 0;          // -1 when any entity is a shell entity
    S2sArray<std::int32_t> MC_PAIR_START;    // NMC_ENTITY + 1
    S2sArray<double> EPSN_BACKUP;            // 2 per entity
    S2sArray<std::int32_t> MC_PAIR_START_SAVE;

    // ---- Target faces ----
    std::int32_t NMC_FACE = 0;
    // 13: target surface, owning element, nine node numbers, face kind, element class
    S2sArray<std::int32_t> MC_FACE;
    S2sArray<double> MC_FACE_WEIGHT;         // 1 per target face: as MC_ENTITY_WEIGHT
    S2sArray<std::int32_t> MC_FACE_PARENT;   // per target face: as MC_ENTITY_PARENT

    // ---- Contact nodes ----
    std::int32_t NMC_NODE = 0;
    std::int32_t MC_NODE_MAX = 0;            // highest model node number in MC_NODE_INDEX
    S2sArray<std::int32_t> MC_NODE_INDEX;    // model node -> contact node (0 none)
    S2sArray<std::int32_t> MC_NODE_CAND;     // 202: kind, 0, 100 x (face record, entity)
    S2sArray<double> MC_NODE_NORMAL;         // 3
    S2sArray<double> MC_CAND_NORMAL;         // 300
    S2sArray<double> MC_NODE_NORMAL0, MC_CAND_NORMAL0;  // friction: start-of-step copies
    S2sArray<double> MC_NODE_SAVE, MC_CAND_SAVE;        // backups for a repeated step
    S2sArray<std::int32_t> MC_NODE_CAND_SAVE;

    // ---- Contact pairs (all pairs of all entities, entity by entity) ----
    S2sArray<std::int32_t> MC_PAIR_ID;       // 3: target face record, 0, target sub-item
    S2sArray<double> MC_SRC_WEIGHT;          // 36: entry mc_weight_word(p, a)
    S2sArray<double> MC_TGT_WEIGHT;          // 36
    S2sArray<double> MC_PAIR_AREA;           // 1
    S2sArray<double> MC_GAP_OFFSET;          // 1
    S2sArray<double> MC_GAP_REF;             // 6
    S2sArray<double> MC_GAP;                 // 6: positive means penetration
    S2sArray<std::int32_t> MC_STATE;         // 6: 1 closed, 0 open
    S2sArray<double> MC_PRESSURE;            // 6
    S2sArray<double> MC_LAMBDA;              // 6
    S2sArray<double> MC_SRC_DISP0, MC_TGT_DISP0;  // 18: 3 per point
    S2sArray<double> MC_SHELL_OFFSETS;       // 2: source, target
    S2sArray<double> MC_MU;                  // friction: 1
    S2sArray<double> MC_SLIP;                // 18 (every model)
    S2sArray<std::int32_t> MC_SLIP_STATE;    // 6 (every model): 1 slipping, 0 sticking, -1 no friction
    S2sArray<double> MC_SLIP_DIR;            // friction: 18
    S2sArray<double> MC_TRACTION_T;          // friction: 24 (vector and magnitude per point)
    S2sArray<double> MC_LAMBDA_T;            // friction: 18
    // Friction: 18. The slip a sticking point has kept since it began to
    // stick, carried from step to step: a stick holds the whole slip since
    // then to zero, not only the slip of the current step, so that what one
    // step's augmentation leaves unresolved the next takes back.
    S2sArray<double> MC_SLIP_CARRY;
    // Friction, MC_MAX_POINTS per entity (entity b's point j at
    // MC_MAX_POINTS (b - 1) + j - 1): 1 for a point that sticks by the last
    // augmentation but has slid at its friction limit since, in an
    // iteration of a step's first pass, or that the step's first solution
    // pulled past its limit (s2s_first_solution_slides). It
    // slides on until the augmentation decides (cleared there and at the
    // start of a step's iterations), so that the iterations do not chatter
    // between sticking and sliding.
    std::vector<std::uint8_t> MC_PASS_RELEASED;
    // Friction, 3 per MC_PASS_RELEASED entry: the trial traction a point was
    // released with (renewed by every iteration that pulls it past its
    // limit). While its own trial traction is below the limit (at the start
    // of the step, before the iterations have moved it) the point slides
    // along this one, with the sliding stiffness across it that this one
    // gives.
    std::vector<double> MC_PASS_RELEASE_TRIAL;
    // Friction, per MC_PASS_RELEASED entry: 1 for a point that slid in an
    // iteration of the pass and whose trial traction then turned against
    // its last iteration's. It sticks with its trial traction until the
    // augmentation decides (cleared with the releases): a point that slides
    // takes no stiffness along its slide, so the iterations threw a turning
    // point from one side of its narrow sticking range to the other and the
    // pass never settled.
    std::vector<std::uint8_t> MC_PASS_HELD;
    // Friction, 3 per MC_PASS_RELEASED entry: the point's trial traction in
    // the pass's last iteration (zero before its first).
    std::vector<double> MC_PASS_LAST_TRIAL;
    // Friction, per MC_PASS_RELEASED entry: how often the point has opened
    // or closed in the pass's iterations (cleared at the start of a pass).
    std::vector<std::uint8_t> MC_PASS_FLIPS;
    // Friction, per MC_PASS_RELEASED entry: 1 for a point the pass holds
    // closed as a two-sided spring (two_sided_pressure), to the pass's end.
    std::vector<std::uint8_t> MC_PASS_TWO_SIDED;
    // Friction, per source surface (index: surface number): the factor the
    // friction limits of the iteration (mu times each point's normal
    // multiplier) are raised by while the surface's points carry more normal
    // force in all than their multipliers: the pressures now carried over
    // the multipliers, 1 when they are less (set by scale_friction_limits for
    // a step's first pass under loads alone). A pressure ramped with a
    // tangential load would otherwise leave every point at the limit of the
    // last step's pressure through the step's first pass, and a push that
    // the pressure now carried holds slid away. The whole surface's ratio,
    // not each point's: a point's own pressure peaks where the pass's
    // solution tips the body onto an edge.
    std::vector<double> MC_LIMIT_SCALE;

    // ---- Array lengths ----
    std::array<std::int64_t, MC_LEN_COUNT> MC_LEN{};        // MC_LEN[family - 1]
    std::array<std::int64_t, MC_LEN_COUNT> MC_LEN_SAVED{};
    std::int32_t NNDMX_MC_SAVED = 0;

    // ---- Backups of the pair families for a repeated step ----
    S2sArray<std::int32_t> MC_PAIR_ID_SAVE;
    S2sArray<double> MC_SRC_WEIGHT_SAVE, MC_TGT_WEIGHT_SAVE, MC_PAIR_AREA_SAVE, MC_GAP_REF_SAVE;
    S2sArray<double> MC_GAP_OFFSET_SAVE, MC_GAP_SAVE;
    S2sArray<std::int32_t> MC_STATE_SAVE;
    S2sArray<double> MC_LAMBDA_SAVE;
    S2sArray<double> MC_MU_SAVE, MC_SLIP_SAVE;        // friction
    S2sArray<std::int32_t> MC_SLIP_STATE_SAVE;        // friction
    S2sArray<double> MC_LAMBDA_T_SAVE, MC_SLIP_CARRY_SAVE;  // friction
    S2sArray<double> MC_SRC_DISP0_SAVE, MC_TGT_DISP0_SAVE;

    // ---- Contact element matrices ----
    std::int32_t NNDMX_MC = 0;
    S2sArray<double> MC_KPACK;   // NNDMX_MC (NNDMX_MC + 1) / 2: packed upper triangle, row by row
    S2sArray<double> MC_KFULL;   // NNDMX_MC^2
    S2sArray<double> MC_KWORK;   // NNDMX_MC^2

    // ---- Element contact map (shared with bonding) ----
    S2sArray<std::int32_t> MC_ELEM_MAP;      // 3 per element: kind (2 contact, 1 bond), entity/face, side
    S2sArray<double> MC_ELEM_RESULT;         // 2 per element: translational, rotational stiffness measure
    S2sArray<std::int32_t> MC_CONNECTOR_ELEM;  // 1 per element label when allocated: remote-mass face

    // ---- Profile copies ----
    std::vector<std::int32_t> MC_DIAG_BASE;   // copy of the diagonal-pointer table (equations + 1)
    std::vector<std::int32_t> MC_SPARSE_BASE;
    std::int64_t MXKCOL = 0;
    std::int64_t MXKCOL_MAX = 0;

    // ---- Node coordinate copies (shared with bonding) ----
    S2sArray<double> S2S_NODE_X, S2S_NODE_Y, S2S_NODE_Z;  // per node label
    std::int32_t S2S_NDOF = 3;
    std::int32_t S2S_XYZ_READY = 0;

    // ---- Characteristic lengths ----
    double CHAR_LNTH = 0.0, DIST_MAX = 0.0, DX2 = 0.0, DY2 = 0.0, DZ2 = 0.0;
    // Smallest and largest elastic modulus of the model (GET_EMAX).
    double EMIN = 0.0, EMX = 0.0;

    // ---- Control scalars ----
    std::int32_t KCON = 0;
    // KCON at the formation that began the step (0 when it was the run's
    // first formation): a first solution made again forms as it did.
    std::int32_t KCON_STEP_FORMATION = 0;
    std::int32_t KSRH = 1;
    std::int32_t ICUR_GEO = 0;
    std::int32_t PASS_FIRST_ITER = 1;
    std::int32_t IKEEP = 1;
    std::int32_t ISTIFF_MODIFY = 0;
    double STRN = 0.0;
    std::int32_t ISOFT_NEW = 0;
    double VSOFT = 0.0, VSOFT_SAVED = 0.0;
    std::int32_t IEPSN_RMC = 0;
    std::int32_t iepsn_reduce2mc = 0;
    std::int32_t KCON_RMC2 = 1000;
    double FACTOR_MC = 100.0, FACTOR2_MC = 1.0;
    std::array<double, 2> MC_EPSN_SCALE{1.0, 1.0};
    double TOL_R = 0.001, TOL_T = 0.01, TOL_CHANGE = 0.01;
    double TOL_GEO = 0.01;
    double TOL_LOSING = 0.1;   // bound on RCLOSE below which contact counts as lost
    std::int32_t KCON_MAX = 25;
    std::int32_t ITER_RMC = 8;
    std::int32_t CONVERGED_MC = 0, IEPSN_RMC_PENDING = 0;
    // Without automatic stepping: 17 when the iterations of a step passed the
    // limit + 5, 18 when its augmentation passes passed KCON_MAX (the step
    // then stops as not converged instead of going on for ever); else 0.
    std::int32_t LIMIT_PASSED = 0;
    // The last friction check's tractions held past their limits, over the
    // sum of mu times the pressures: 0 when within a twentieth (the pass
    // may then be accepted).
    double HELD_EXCESS = 0.0;
    // 1 once the step's friction passes have gone on so long that their
    // tangential change is no longer asked to settle (the step's own
    // relaxation; the next step starts with the tolerances above again).
    std::int32_t TOL_RELAXED_STEP = 0;
    std::int32_t NMC_CUR = 0, NMC_PRV = 0, NMC_CUR_N = 0;
    double RCLOSE = 0.0, RCHANGE = 0.0;
    double RAT2_FIRST = 1.0e8, RCHANGE_FIRST = 1.0e8;
    double RAT2_FIRST_MAX = 0.0, R_FIRST = 0.0;
    std::int32_t NGEO = 0, IJUMPMC_2 = 0;
    std::int32_t JUMP_SEEN = 0;
    std::int32_t DSP_FROZEN = 0;
    // The largest nodal displacement at the last formation (or at the start
    // of the contact pass): a run-off that grows from it is no way back.
    double DSP_LAST = 0.0;
    std::int32_t S2S_RESET = 0;
    std::int32_t MC_STEP_RESET = 0;
    std::int32_t MC_REBUILD_STATE = 0;

    // Number of pairs held by the pair arrays (MC_PAIR_START(NMC_ENTITY + 1) - 1).
    std::int64_t pair_count() const;
    // The pairs of entity imc: [first, last] (empty when last < first).
    std::int32_t first_pair(std::int32_t imc) const { return MC_PAIR_START(imc); }
    std::int32_t last_pair(std::int32_t imc) const { return MC_PAIR_START(imc + 1) - 1; }
    bool has_friction() const { return MC_FRICTION > 0; }
    // The weights of an entity's and of a target face's overlap integrals
    // (1 where the set-up gave none).
    double entity_weight(std::int64_t imc) const {
        return imc >= 1 && imc <= MC_ENTITY_WEIGHT.size() ? MC_ENTITY_WEIGHT(imc) : 1.0;
    }
    double face_weight(std::int64_t f) const { return f >= 1 && f <= MC_FACE_WEIGHT.size() ? MC_FACE_WEIGHT(f) : 1.0; }
    // The parent record (MC_PARENT_WORDS words) of entity imc and of target
    // face f; empty when the item has none (no parent with midside nodes).
    std::span<const std::int32_t> entity_parent(std::int64_t imc) const { return parent_of(MC_ENTITY_PARENT, imc); }
    std::span<const std::int32_t> face_parent(std::int64_t f) const { return parent_of(MC_FACE_PARENT, f); }

    void reset() { *this = S2sCommon{}; }

private:
    static std::span<const std::int32_t> parent_of(const S2sArray<std::int32_t>& a, std::int64_t item) {
        if (item < 1 || item > a.records() || a(1, item) <= 0) return {};
        return {a.data() + (item - 1) * a.width, static_cast<std::size_t>(a.width)};
    }
};
extern S2sCommon S2S_COMMON;

// Allocates every pair family for `pairs` pairs (the friction families only
// when `friction`), zeroed, sets `MC_LEN` from the pair count and
// MC_SLIP_STATE to `slip_state_start`.
void mc_allocate_pair_arrays(S2sCommon& c, std::int64_t pairs, bool friction, std::int32_t slip_state_start = 0);

// Frees every per-pair family and sets MC_LEN to zero.
void mc_release_pair_arrays(S2sCommon& c);

// Allocates the element matrix buffers for NNDMX_MC degrees of freedom.
void mc_allocate_matrix_buffers(S2sCommon& c);

} // namespace solver::contact
