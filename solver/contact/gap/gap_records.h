#pragma once
// The records of the gap and node-to-surface contact code.
//
// A gap element (type code 21) ties a source (a node, or the centroid of a
// 3- or 6-node face) to a target: a second node (node-to-node groups) or a
// set of target segments, lines or faces (node-to-surface groups). Gaps are
// numbered 1..N group after group; every per-gap array is indexed by that
// number (1-based views below).
//
// Sign convention: with s the sign of a gap's initial opening g0 (negative
// for an open gap), a gap value x is a penetration when x g0 > 0; a normal
// force F is a tension when -F s > 0 (normal forces are negative in
// compression for the usual g0 < 0).
#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

namespace solver::contact {

// A growable array addressed from 1.
template <class T>
struct Vec1 {
    std::vector<T> v;
    T& operator()(std::int64_t k) {
        assert(k >= 1 && static_cast<std::size_t>(k) <= v.size());
        return v[static_cast<std::size_t>(k - 1)];
    }
    const T& operator()(std::int64_t k) const {
        assert(k >= 1 && static_cast<std::size_t>(k) <= v.size());
        return v[static_cast<std::size_t>(k - 1)];
    }
    void assign(std::int64_t n, T value = T{}) { v.assign(static_cast<std::size_t>(n < 0 ? 0 : n), value); }
    void fill(T value) { std::fill(v.begin(), v.end(), value); }
    std::int64_t size() const { return static_cast<std::int64_t>(v.size()); }
    T* data() { return v.data(); }
    const T* data() const { return v.data(); }
};

// The status of a node-to-surface gap that has not been located yet.
inline constexpr std::int32_t NOT_LOCATED = -32001;

// The gap words of the step state.
struct GapStepWords {
    std::int32_t FRICTION_MODEL = 0;       // friction model in force: 0 none, 1, 2 (old), 3 (new)
    std::int32_t gap_iter_result = 0;      // -1: the gap iteration leaves the step to displacement control
    std::int32_t closed_gaps = 0;          // closed gaps after the last pass
    std::int32_t closed_gaps_shown = 0;    // central difference: the largest count shown so far
    std::int32_t contact_iters = 0;        // contact passes of the last gap iteration
    std::int32_t spring_count = 0;         // gaps with a spring (direct solvers)
    std::int32_t preloaded_count = 0;      // of those, gaps with a preload
    std::int32_t viscous_count = 0;        // of those, gaps with a damping constant
    std::int32_t segment_count = 0;        // T: target segments of all node-to-surface groups
    std::int32_t segment_records = 0;      // highest ".MSH" item less 400
    std::int32_t components = 0;           // M: N, 2N or 3N gap force components
    std::int32_t node_words = 0;           // words of the target-node data (3 per segment node)
    std::int32_t soft_gaps = 0;            // gaps entering the element-by-element loop as soft springs
    std::int32_t soft_segments = 0;        // target segments entering it
    std::int32_t soft_elements = 0;        // their sum
    std::int32_t ebe_element_bound = 0;    // that sum plus the highest element label
    std::int32_t definition_record = 0;    // ".ELM" record number the definitions would take
    void reset() { *this = GapStepWords{}; }
};
extern GapStepWords GAP_STEP;

// One row of the gap group table (words 0..10).
struct GapGroupRow {
    std::array<std::int32_t, 11> w{};
    std::int32_t gaps() const { return w[0]; }
    std::int32_t target_moves() const { return w[1]; }
    std::int32_t friction() const { return w[2]; }
    std::int32_t direction_option() const { return w[3]; }
    std::int32_t surface_kind() const { return w[4]; }
    std::int32_t nodes_per_segment() const { return w[5]; }
    std::int32_t segments() const { return w[6]; }
    std::int32_t first_segment() const { return w[7]; }
    std::int32_t first_word() const { return w[8]; }
    std::int32_t keep_flag() const { return w[9]; }
    std::int32_t source_nodes() const { return w[10]; }
};

// The gap control record: the iteration words of the gap iteration, the
// flexibility-block control, the gap group table, the source-node weights
// and the contact-node equation cache.
struct GapControl {
    // Gap iteration.
    std::int32_t friction_model_input = 0;
    std::int32_t friction_model_entry = 0;
    std::int32_t normals_update = 0;
    std::int32_t friction_load_sign = 0;
    std::int32_t ramp_switch = 0;
    double ramp_factor = 1.0;
    double ramp_factor_saved = 0.0;
    std::int32_t sol_basis = -1;       // 1 totals, -1 increments as solved, 0 as solved without start values
    std::int32_t friction_pass = 0;
    std::int32_t pairing_count = -1;
    std::int32_t contact_retry = 0;
    std::int32_t active_limit = 0;     // L
    std::int32_t closed_before = 0;
    std::int32_t contact_iteration_flag = 0;
    std::int32_t normal_stage = 0;     // 0 set-up, 1 while the normals are updated, 2 after
    // Force solution (pivoting).
    std::int32_t active_count = 0;     // A
    std::vector<std::int32_t> change_list, prev_change_list;
    std::int32_t change_count = 0, prev_change_count = 0;
    std::int32_t cycle_flag = 0, prev_cycle_flag = 0;
    // The gap values under the load alone at the start of the force
    // solution (M words): every force phase solves the total forces of the
    // active components from them.
    std::vector<double> solve_base;
    // Flexibility blocks: the block held by buffers 1 to 3 (0 none), the
    // elimination pass count, the number of blocks, M.
    std::array<std::int32_t, 3> buffer_block{};
    std::int32_t elimination_pass = 0;
    std::int32_t block_count = 0;
    std::int32_t M = 0;
    std::vector<std::int32_t> block_first_column;  // block b at [b - 1]; one more entry: M + 1
    std::vector<std::int64_t> block_position;      // global word after block b at [b] ([0] = 1)
    std::int64_t block_capacity = 0;   // B, 8-byte words
    std::int64_t last_block_words = 0;
    std::int64_t total_words = 0;      // T: words of one region of the block file
    std::array<std::vector<std::uint8_t>, 4> written;  // per region, per block: written once
    // Gap step vectors on ".IDA": unit, open mark, their length.
    std::int32_t ida_unit = 0;
    std::int32_t ida_open = 0;
    std::int64_t step_vector_length = 0;
    // Gap group table (group g at [g - 1]) and the face kind of each group.
    std::vector<GapGroupRow> groups;
    std::vector<std::int32_t> face_kind;       // FACE_KIND_TABLE
    std::vector<std::array<float, 3>> line_direction;  // reference direction of line-target groups
    std::vector<std::int32_t> group_first_gap;  // gaps before group g, at [g - 1]
    std::vector<std::int32_t> element_group;    // the element group of gap group g, at [g - 1]
    // Weights w(c, j) of source node j of a gap with c source nodes.
    std::array<std::array<double, 7>, 7> weights{};
    std::int32_t source_count = 1;     // c of the gap being handled
    // Equations of the contact-side nodes of the cached gap: dof i (1..3) of
    // node j (1..6) at [j - 1][i - 1].
    std::array<std::array<std::int32_t, 3>, 6> node_eq{};
    std::int32_t cached_gap = 0;
    std::int32_t cached_group = 0;
    std::int32_t cached_count = 0;
    std::int32_t cached_surface_kind = 0;
    std::array<double, 3> second_tangent{};
    // Soft springs.
    std::int32_t spring_count_copy = 0;
    std::int32_t soft_spring_auto = 0;
    float soft_spring_sum = 0;
    std::vector<std::array<float, 6>> soft_spring_consts;  // per group: contact x, y, z, target x, y, z
    std::vector<std::int32_t> soft_spring_flag;
    // The automatic soft springs of the last stiffness formation, by
    // equation (0 where none), and, in a linear step, the load that relieves
    // them: their forces at the last relieved solution.
    std::vector<double> auto_spring_diag;
    std::vector<double> spring_relief;
    // Set-up state.
    std::int32_t table_printed = 0;
    std::int32_t question_asked = 0;
    std::int32_t soft_truss_note = 0;  // the soft-truss note was printed (or may no longer be)
    std::int32_t iterative_setup_done = 0;  // iterative path: the first step's full set-up has run
    void reset() { *this = GapControl{}; }
};
extern GapControl GAP_CONTROL;

// The per-gap arrays, the target-segment data and the gap definitions.
struct GapArrays {
    std::int32_t N = 0;
    // Definitions.
    Vec1<std::int32_t> label, contact_node, rc_set, code, group_of;
    Vec1<std::int32_t> def_ints;   // 18 per gap
    Vec1<float> def_floats;        // 18 per gap
    // Geometry.
    Vec1<double> dirs;             // 6 per gap: normal (direction), then tangent
    Vec1<std::int32_t> nodes;      // 6 per gap
    Vec1<float> origin;            // 3 per gap
    Vec1<float> point_start;       // 3 per gap
    Vec1<float> point_now;         // 3 per gap
    Vec1<float> saved_dirs;        // 3 per gap
    Vec1<float> point, point_prev; // 2 per gap
    Vec1<std::int16_t> status, status_prev;
    Vec1<std::int16_t> segment, segment_prev;  // 6 per gap
    Vec1<std::int16_t> hint, hint_prev;
    Vec1<std::int16_t> saved_set;  // 3 per gap
    Vec1<float> bracket_lo, bracket_hi;  // 2 per gap
    Vec1<float> clearance, dist2;
    // Constants of the set-up.
    Vec1<float> opening0, fric, flex, f0, limit, damp, exponent;
    Vec1<double> preload;
    Vec1<float> vel, normal_carry;
    // Iteration state.
    Vec1<double> force;            // 3N: normal, friction 1, friction 2
    Vec1<double> saved_force;      // N
    Vec1<double> value, value_cur; // 3N
    Vec1<double> tan_work;         // N
    // The direction a sliding friction gap takes when it begins to slide
    // (3 per gap; zero: that of the friction force that would have held it),
    // set by the turns towards the slip within a step.
    Vec1<double> slide_dir;
    Vec1<std::int32_t> order;      // N
    Vec1<std::int32_t> act_count, spring_on, at_limit;
    Vec1<std::int32_t> fric_dir;   // 2 per gap
    Vec1<std::int32_t> option, option_saved;
    Vec1<std::int16_t> pcg_flag;
    Vec1<std::int32_t> column_offset;  // M
    // Target segments: first four nodes of each, and the node data (three
    // words per node, one block of 3 n words per segment).
    Vec1<std::int32_t> segment_nodes;  // 4 per segment
    Vec1<std::int32_t> segment_number; // per segment: its number in the ".MSH" numbering
    Vec1<float> target_xyz_ref, target_xyz_start, target_xyz_now;
    Vec1<std::int32_t> target_eq;
    Vec1<std::int32_t> target_node_no;  // one per node (word index / 3)
    void reset() { *this = GapArrays{}; }
};
extern GapArrays GAP_ARRAYS;

// The current-gap context.
struct GapState {
    std::int32_t current_gap = 0;
    std::int32_t current_group = 0;
    std::int32_t group_gaps = 0;
    std::int32_t target_moves = 0;
    std::int32_t friction_kind = 0;
    std::int32_t direction_option = 0;
    std::int32_t surface_kind = 0;
    std::int32_t first_segment = 0, last_segment = 0;
    std::int32_t first_word = 0, last_word = 0;
    std::int32_t face_node_count = 0;
    std::int32_t seg_node_count = 0;
    std::int32_t list_capacity = 3;
    std::int32_t primary_segment = 0;
    std::int32_t set_size = 1;
    std::array<std::int32_t, 6> set_segments{};
    std::int32_t stored_list_len = 0;
    std::int32_t search_hint = 0;
    std::int32_t segment_word = 0;
    std::array<std::int32_t, 4> built_set{};  // primary and further segments
    std::int32_t built_size = 0;
    std::int32_t built_node_count = 0;
    std::int32_t face_kind = 0;
    std::int32_t search_found = 0;
    std::int32_t search_control = -1;
    std::int32_t last_hint = 0, last_set_size = 0;
    std::int32_t recorded_node = 0;
    void reset() { *this = GapState{}; }
};
extern GapState GAP_STATE;

// Nodes 1..9 of the current target segment.
struct SegmentNodeTable {
    std::array<std::array<float, 3>, 9> committed{};
    std::array<std::array<float, 3>, 9> current{};
    std::array<std::array<std::int32_t, 3>, 9> presence{};
    std::array<std::int32_t, 9> search_index{};
    std::array<std::int32_t, 9> used_index{};
    std::array<std::int32_t, 9> node_no{};
    void reset() { *this = SegmentNodeTable{}; }
};
extern SegmentNodeTable SEGMENT_NODE_TABLE;

// Shared work of the gap code: the surface-kernel fields, the soft-spring
// values, the bracket of displacement control.
struct GapWork {
    // Surface kernels.
    std::array<double, 9> shape{};
    std::array<std::array<double, 2>, 9> deriv{};
    // Copies for the flat views of the connector code: shape values, dN/dr
    // and dN/ds per node, the projection result.
    std::array<double, 9> N{};
    std::array<double, 18> dN{};
    std::array<double, 2> projection{};
    std::array<double, 4> inverse_metric{};  // g11, g21, g12, g22
    std::array<double, 3> t1{}, t2{};
    std::array<double, 2> b{};
    double area_scale = 0;
    std::array<double, 2> eval_point{};
    std::int32_t eval_count = 0;
    std::array<double, 3> normal{};
    std::array<double, 2> result{};
    std::array<double, 4> bracket{};  // lower r, lower s, upper r, upper s
    std::array<float, 3> point{};
    std::int32_t inside = 0;
    std::int32_t flat_switch = 0;
    std::array<float, 3> target_point{};
    // Displacement control: lower, upper, previous lower, previous upper
    // bound, last accepted increment (kept on ".IDA"), previous trial increment.
    std::array<double, 6> dispctl{};
    // Soft springs: K (x, y, z), their target copies, the dominant direction,
    // the floors F8 and F0.
    std::array<double, 3> soft_k{}, soft_k_target{};
    std::int32_t soft_dominant = 0;
    double soft_f8 = 0, soft_f0 = 0;
    std::int32_t soft_step = 0;  // global step of the last automatic values
    // Normal update scratch.
    std::int32_t pressed_count = 0;
    // Friction-switch detections (this call and the previous one).
    std::int32_t detection = 0, prev_detection = 0;
    // Group pairing state.
    std::int32_t raise_count = 0;
    std::int32_t change_limit = 0;
    std::vector<std::int32_t> group_changes;
    double fmax = 0, nmin0 = 0, nmin1 = 0, nref = 0;
    std::int32_t friction_gaps = 0;
    std::int32_t pass_first = 0, pass_last = 0, pass_dir = 1, pass_visited = 0;
    void reset() { *this = GapWork{}; }
};
extern GapWork GAP_WORK;

// Work of the contact-point search.
struct ContactSearchWork {
    std::int32_t status_entry = 0;
    double nearest = 1e30;
    double second_nearest = 1e30;
    double largest_normal = -1e30;
    double ref_size = 0;
    std::int32_t cand_count = 0;
    std::array<std::int32_t, 32> cands{};
    std::array<std::int32_t, 32> cand_position{};
    // The nearest node position of each candidate (current coordinates):
    // candidates of one target piece share it, while a contact point as far
    // from two separate pieces of the target has two.
    std::array<std::array<float, 3>, 32> cand_point{};
    std::int32_t second_count = 0;
    std::int32_t accepted_count = 0;
    std::array<std::int32_t, 32> accepted{};
    double soft_truss_factor = 0;
    std::int32_t far_count = 0;
    std::int32_t built_node_count = 0;
    std::array<std::int32_t, 9> node_numbers{};
    std::int32_t flag = -1;
    void reset() { *this = ContactSearchWork{}; }
};
extern ContactSearchWork CONTACT_SEARCH_WORK;

// The segment node cache of the face search: two sets of up to 20 faces.
struct FaceSearchSet {
    std::int32_t side_node = 0;
    std::int32_t count = 0;
    std::array<std::int32_t, 20> faces{};
    std::array<std::int32_t, 20> marks{};
    std::array<std::array<std::int32_t, 9>, 20> nodes{};
};
struct FaceSearchTables {
    std::array<FaceSearchSet, 2> sets{};
    void reset() { *this = FaceSearchTables{}; }
};
extern FaceSearchTables FACE_SEARCH_TABLES;

// The working list of one face search.
struct FaceSearchEntry {
    std::int32_t side = 0, position = 0, segment = 0, first_word = 0;
    std::array<std::int32_t, 6> record{};  // c, n1, n2, m0, m1, m2 positions within the face
};
struct FaceSearchList {
    std::array<FaceSearchEntry, 24> entries{};
    std::int32_t fan_count = 0;
    std::int32_t pair_entries = 0;
    std::int32_t fan_closed = 0;
    std::int32_t preferred_side = 0;
    std::array<std::int32_t, 8> result{};
    std::int32_t result_count = 0;
    std::int32_t node_count = 0;
    std::int32_t hint = 0;
    std::int32_t control_digit = 0;
    void reset() { *this = FaceSearchList{}; }
};
extern FaceSearchList FACE_SEARCH_LIST;

// 1-based word helpers of the per-gap arrays with several words per gap.
inline double& gap_dir(std::int32_t k, int c) { return GAP_ARRAYS.dirs(6 * (k - 1) + c); }          // c 1..6
inline std::int16_t& gap_seg(std::int32_t k, int i) { return GAP_ARRAYS.segment(6 * (k - 1) + i); } // i 1..6
inline std::int16_t& gap_seg_prev(std::int32_t k, int i) { return GAP_ARRAYS.segment_prev(6 * (k - 1) + i); }

} // namespace solver::contact
