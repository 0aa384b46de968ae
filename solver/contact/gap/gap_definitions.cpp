// Gap definitions: the read-back of ".GAP", the gap group table, the target
// segments of ".MSH", the geometry of node-to-node gaps, the partition of the
// flexibility matrix into blocks and the gap state on ".IDA".
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/available_space.h"
#include "common/binary_files.h"
#include "common/file_units.h"
#include "common/le_bytes.h"
#include "modeldb/element_library.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/materials/real_constants.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {
namespace {

auto& ac() { return modeldb::ANALYSIS_CONTROL; }
// This choice has three effects here: GAP_READ stops if friction is requested, the flexibility
// matrix is asked for as one block, and GAP_STATE_IO keeps the middle piece of the state.
bool iterative_solver() { return driver::SOLVER_CONTROL.iterative != 0; }

// The message is shown before the run ends. Being noreturn, a call also acts as a guard: the code
// below it may take the tested condition as ruled out.
[[noreturn]] void catalogue_stop(int number, std::vector<float> values = {}) {
    shell::MSG_BOX(number, values, 2);
    driver::RUN_END();
}

[[noreturn]] void report_stop(const std::string& line) {
    driver::report_line(line);
    driver::RUN_END();
}

// One record of ".GAP" as the input set-up writes it.
struct GapFileRecord {
    // K is the number of node words and must equal 18 * C, where C is the number of gaps. The
    // reader checks this before it sizes any array.
    std::int32_t K = 0, C = 0;
    std::array<std::int32_t, 20> header{};
    // The first four arrays hold one entry per gap. The ints and floats hold 18 words per gap, so
    // gap i (from 1) starts at index 18 * (i - 1).
    std::vector<std::int32_t> material, rc, label, code, ints;
    std::vector<float> floats;
};

// Reads one record per gap group, in group order, and checks the size of each against its own
// counts before taking the arrays from it. GAP_READ indexes the result by group number, so the
// order must be kept.
std::vector<GapFileRecord> read_gap_file() {
    std::vector<GapFileRecord> records;
    const std::string path = common::ProblemFileName(".GAP");
    const auto bad = [&](const std::string& what) {
        driver::setup_error({" Error: the gap definitions " + path + " are damaged: " + what},
                            "The gap definitions " + path + " are damaged: " + what);
    };
    try {
        common::SequentialFile file(path, common::SequentialFile::Mode::read);
        std::vector<std::uint8_t> data;
        for (std::int32_t g = 1; g <= driver::STEP_STATE.gap_groups; ++g) {
            if (!file.read_record(data)) bad("record " + std::to_string(g) + " is missing");
            // 88 bytes are the two counts and the 20 header words, 22 * 4. The test comes first
            // because the counts themselves are read from these bytes.
            if (data.size() < 88) bad("record " + std::to_string(g) + " holds " + std::to_string(data.size()) + " bytes");
            common::ByteReader r(data);
            GapFileRecord rec;
            rec.K = r.i32();
            rec.C = r.i32();
            // A gap takes 16 bytes in the four integer arrays, and a node word takes 8 bytes, one
            // integer and one float. Two gaps give K = 36 and 88 + 32 + 288 = 408 bytes. The
            // negative count is tested first, since the casts to size_t would turn it into a huge
            // number.
            if (rec.C < 0 || rec.K != 18 * rec.C ||
                data.size() != 88 + 16 * static_cast<std::size_t>(rec.C) + 8 * static_cast<std::size_t>(rec.K))
                bad("record " + std::to_string(g) + " gives " + std::to_string(rec.C) + " gaps and " +
                    std::to_string(rec.K) + " node words in " + std::to_string(data.size()) + " bytes");
            for (auto& w : rec.header) w = r.i32();
            // The order of this list is the order of the arrays in the record; changing it would
            // swap the meaning of the words without failing the size check.
            for (auto* a : {&rec.material, &rec.rc, &rec.label, &rec.code}) {
                a->resize(static_cast<std::size_t>(rec.C));
                for (auto& w : *a) w = r.i32();
            }
            rec.ints.resize(static_cast<std::size_t>(rec.K));
            for (auto& w : rec.ints) w = r.i32();
            rec.floats.resize(static_cast<std::size_t>(rec.K));
            for (auto& w : rec.floats) w = r.f32();
            records.push_back(std::move(rec));
        }
    } catch (const common::FileError& e) {
        // A file error joins the same report as a damaged record, so the caller has one kind of
        // failure to deal with.
        bad(e.what());
    }
    return records;
}

// Presence word and element group of a ".MSH" record.
std::int32_t msh_int(std::int32_t record, std::int32_t item) {
    return modeldb::DB_GET_INT(modeldb::FILE_TABLE.msh, record, item);
}

} // namespace

// ---- Geometry of node-to-node gaps ----

void GAP_DIRECTION(std::span<float, 6> v, std::int32_t f, std::int32_t g, std::int32_t opening_flag, std::int32_t gap) {
    // The direction is normalised in every run, restart or not, so that a
    // restart keeps the gap geometry of the original run.
    auto& a = GAP_ARRAYS;
    // Stores an opening only when the caller asks for it and names a gap. The array grows on
    // demand, because this may run before GAP_READ has given it its length; entries already stored
    // are kept.
    const auto set_opening = [&](float value) {
        if (opening_flag != 1 || gap < 1) return;
        if (a.opening0.size() < gap) a.opening0.v.resize(static_cast<std::size_t>(gap), 0.0f);
        a.opening0(gap) = value;
    };
    std::array<double, 3> d{v[0], v[1], v[2]}, t{v[3], v[4], v[5]};
    const std::array<double, 3> third = t;  // towards the third node, when one is given
    const double h2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Written as a negated comparison so that a NaN coordinate stops the run too, not only a zero
    // distance.
    if (!(h2 > 0)) report_stop(" ***ERROR: Coincident nodes can not define a gap element");
    const double h = std::sqrt(h2);
    for (auto& c : d) c /= h;
    // The given tangent counts only from a sum of two on, with f = 2 counting as 1. So f = 1, g =
    // 0 and f = 2, g = 0 clear it, while f = 1, g = 1 keeps it. The copy in third survives for the
    // case decided below.
    if (f + g - (f == 2 ? 1 : 0) < 2) t = {0, 0, 0};
    // The opening starts as minus the node distance. The branches with g >= 2 replace it later
    // with a fraction of that distance.
    set_opening(static_cast<float>(-h));
    const auto store = [&] {
        for (int i = 0; i < 3; ++i) {
            v[static_cast<std::size_t>(i)] = static_cast<float>(d[static_cast<std::size_t>(i)]);
            v[static_cast<std::size_t>(3 + i)] = static_cast<float>(t[static_cast<std::size_t>(i)]);
        }
    };
    // Only the direction is needed here; the sum above was below two, so the tangent stored with
    // it is zero.
    if (f == 0 && g < 2) {
        store();
        return;
    }
    const double opening_factor = static_cast<double>(0.14f);
    // A gap along z has no tangent in the x-y plane that the direction
    // would fix: a third node, when one is given, chooses it.
    const bool third_node_decides = g != 1 && g != 3 && d[0] == 0 && d[1] == 0 &&
                                    (third[0] != 0 || third[1] != 0 || third[2] != 0);
    if (third_node_decides) t = third;
    if (g == 1 || g == 3 || third_node_decides) {
        // These are the z, x and y components of d x t. The first one that is not zero fixes the
        // sign s, so that this component comes out negative for the final tangent whichever side
        // the third node lies on.
        const double c1 = d[0] * t[1] - d[1] * t[0], c2 = d[1] * t[2] - d[2] * t[1], c3 = d[2] * t[0] - d[0] * t[2];
        const double first = c1 != 0 ? c1 : (c2 != 0 ? c2 : c3);
        const double s = first > 0 ? -1.0 : 1.0;
        // Since d has unit length, this equals t - (d . t) d, the part of t at right angles to d.
        // With d = (1, 0, 0) and t = (1, 1, 0), w is (0, 1, 0); c1 = 1 makes s = -1, and the
        // tangent becomes (0, -1, 0).
        const std::array<double, 3> w{(d[1] * d[1] + d[2] * d[2]) * t[0] - (d[1] * t[1] + d[2] * t[2]) * d[0],
                                      (d[0] * d[0] + d[2] * d[2]) * t[1] - (d[0] * t[0] + d[2] * t[2]) * d[1],
                                      (d[0] * d[0] + d[1] * d[1]) * t[2] - (d[0] * t[0] + d[1] * t[1]) * d[2]};
        const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        // The length is zero when the third node lies on the line of the gap or no usable vector
        // was given; dividing by it would fill the tangent with NaN.
        if (!(len > 0)) report_stop(" ***ERROR: Improper nodes can not define the contact plane");
        for (int i = 0; i < 3; ++i) t[static_cast<std::size_t>(i)] = s * w[static_cast<std::size_t>(i)] / len;
        // For g >= 2 the gap acts along the tangent, so both stored vectors become the same. The
        // opening is then -0.14 times the node distance instead of the full distance.
        if (g >= 2) {
            d = t;
            set_opening(static_cast<float>(-opening_factor * h));
        }
        store();
        return;
    }
    // Without a third node the tangent is taken in the x-y plane, at right angles to d. For d =
    // (0.6, 0.8, 0), q = 0.75 and t1 = 0.8, which gives t = (0.8, -0.6). The case d[1] = 0 is
    // split off because q would divide by zero.
    if (d[1] != 0) {
        const double q = d[0] / d[1];
        double t1 = std::sqrt(1.0 / (q * q + 1.0));
        if (d[1] < 0) t1 = -t1;
        t[0] = t1;
        t[1] = -t1 * q;
    } else if (d[0] != 0) {
        t[0] = 0;
        t[1] = d[0] / std::fabs(d[0]);
    } else {
        // Reached when the gap runs along z and the third vector is zero: every direction in the
        // x-y plane would do equally well, so none is picked.
        report_stop(" ERROR: A third node is required to define the tangent direction");
    }
    if (g >= 2) {
        d = t;
        set_opening(static_cast<float>(-opening_factor * h));
    }
    store();
}

void GAP_PLANE_NORMAL(std::span<const float, 3> C, std::span<const float, 3> A, std::span<const float, 3> B,
                      std::span<float, 3> n) {
    // The coordinates are widened before the subtraction, so nearby nodes do not lose further
    // digits to float rounding in the differences.
    const double ca[3] = {double(C[0]) - A[0], double(C[1]) - A[1], double(C[2]) - A[2]};
    const double ba[3] = {double(B[0]) - A[0], double(B[1]) - A[1], double(B[2]) - A[2]};
    const double x = ca[1] * ba[2] - ca[2] * ba[1], y = ca[2] * ba[0] - ca[0] * ba[2], z = ca[0] * ba[1] - ca[1] * ba[0];
    const double len = std::sqrt(x * x + y * y + z * z);
    // Three nodes on one line, or coincident ones, have no normal. The fallback points along -z,
    // which fits the sign rule below.
    if (len == 0) {
        n[0] = 0;
        n[1] = 0;
        n[2] = -1;
        return;
    }
    // Picks the component of largest size; on a tie z goes before x, and x before y. Its sign
    // alone decides the orientation.
    double dominant = 0;
    if (std::fabs(y) > std::max(std::fabs(x), std::fabs(z))) dominant = y;
    else if (std::fabs(x) > std::fabs(z)) dominant = x;
    else dominant = z;
    // The normal is turned so that its dominant component is negative. With C - A = (1, 0, 0) and
    // B - A = (0, 1, 0) the product is (0, 0, 1) and the result (0, 0, -1). Swapping B and C gives
    // the same normal, so the order of the nodes does not matter.
    const double scale = dominant > 0 ? -1.0 / len : 1.0 / len;
    n[0] = static_cast<float>(x * scale);
    n[1] = static_cast<float>(y * scale);
    n[2] = static_cast<float>(z * scale);
}

// Puts the gaps before + 1 to before + count into their starting state. Here before is the number
// of gaps in the preceding groups, as in GAP_GEOMETRY_INIT.
void GAP_STATUS_RESET(std::int32_t count, std::int32_t surface_kind, std::int32_t before) {
    const auto& st = driver::STEP_STATE;
    // Past the first step, or once equilibrium iterations have begun, the statuses carry contact
    // history, and clearing them would lose it.
    if (st.global_step > 1 || st.RUN_STEP > 1 || equations_iteration() > 0) return;
    auto& a = GAP_ARRAYS;
    for (std::int32_t i = 1; i <= count; ++i) {
        const std::int32_t k = before + i;
        if (surface_kind > 0) {
            a.status(k) = static_cast<std::int16_t>(NOT_LOCATED);
            // A zero ends a segment list, so the zero in the first place already makes the list
            // empty for the loops that copy it.
            gap_seg(k, 1) = 0;
            gap_seg(k, 2) = 0;
            a.point(2 * k - 1) = 0;
            a.point(2 * k) = 0;
        } else {
            a.status(k) = 0;
        }
    }
}

// ---- Read-back of the gap definitions ----

void GAP_GEOMETRY_INIT(std::int32_t group, std::int32_t before) {
    auto& c = GAP_CONTROL;
    auto& a = GAP_ARRAYS;
    const GapGroupRow& row = c.groups[static_cast<std::size_t>(group - 1)];
    const std::int32_t n = row.source_nodes();
    // The weight table is common to the groups, so it is filled with the first one. The row is the
    // number of source nodes. Row 2 takes the difference of two nodes; rows 3 and 6 add up to 1,
    // for row 6 as -3/9 + 12/9. The quotients are formed in float and then widened, so they carry
    // float rounding.
    if (before == 0) {
        for (auto& r : c.weights) r.fill(0.0);
        c.weights[1][1] = 1.0;
        c.weights[2][1] = 1.0;
        c.weights[2][2] = -1.0;
        for (int j = 1; j <= 3; ++j) c.weights[3][static_cast<std::size_t>(j)] = static_cast<double>(1.0f / 3.0f);
        for (int j = 1; j <= 3; ++j) c.weights[6][static_cast<std::size_t>(j)] = static_cast<double>(-1.0f / 9.0f);
        for (int j = 4; j <= 6; ++j) c.weights[6][static_cast<std::size_t>(j)] = static_cast<double>(4.0f / 9.0f);
        // The cached gap and group are dropped, since gap numbers from earlier definitions would
        // otherwise still look current.
        c.cached_gap = 0;
        c.cached_group = 0;
    }
    c.source_count = n;
    for (std::int32_t i = 1; i <= row.gaps(); ++i) {
        const std::int32_t k = before + i;
        const auto F = [&](int w) { return a.def_floats(18 * (k - 1) + w); };
        // Slots beyond the source node count are set to 0, so six node numbers per gap can be read
        // without knowing the group.
        for (int j = 1; j <= 6; ++j) a.nodes(6 * (k - 1) + j) = j <= n ? a.def_ints(18 * (k - 1) + j) : 0;
        if (row.surface_kind() == 0) {
            // The first six definition floats serve twice: as the two points here and as the six
            // direction components below.
            for (int j = 1; j <= 3; ++j) {
                a.origin(3 * (k - 1) + j) = F(j);
                a.point_start(3 * (k - 1) + j) = F(3 + j);
            }
            for (int j = 1; j <= 6; ++j) gap_dir(k, j) = static_cast<double>(F(j));
        } else {
            for (int j = 1; j <= 3; ++j) {
                float value = F(j);
                // The origin is the weighted position of the source nodes, with the same weights
                // as the table above; node m has its coordinates in words 3 * (m - 1) + 1 to 3.
                // With six nodes all at 2 this gives -6/9 + 24/9 = 2. Other node counts take the
                // first node alone.
                if (n == 3) value = (F(j) + F(3 + j) + F(6 + j)) / 3.0f;
                if (n == 6)
                    value = -(F(j) + F(3 + j) + F(6 + j)) / 9.0f + 4.0f * (F(9 + j) + F(12 + j) + F(15 + j)) / 9.0f;
                a.origin(3 * (k - 1) + j) = value;
            }
        }
    }
}

// Splits the packed triangle, in which column j holds j words, into blocks of whole columns with
// at most B words each. With M = 5 and B = 6 the blocks are columns 1-3, 4 and 5, holding 6, 4 and
// 5 words. The first columns are then 1, 4, 5 and the end mark 6, and the positions 1, 7, 11 and
// 16.
void FLEX_BLOCK_PARTITION(std::int32_t M, std::int64_t B) {
    auto& c = GAP_CONTROL;
    auto& a = GAP_ARRAYS;
    c.M = M;
    c.buffer_block = {0, 0, 0};
    c.elimination_pass = 0;
    c.block_first_column.clear();
    c.block_position.assign(1, 1);
    a.column_offset.assign(M);
    const std::int64_t total = std::int64_t{M} * (M + 1) / 2;
    // The last column is the longest with M words. If it fits, each column fits, and the loop
    // below can move on by at least one column per block.
    if (M > 0 && B < M) {
        const std::string text = "The memory budget of the gap flexibility matrix (" + std::to_string(B) +
                                 " words) holds less than one column of its " + std::to_string(M) + " rows.";
        driver::setup_error({" Error: " + text}, text);
    }
    std::int64_t s = 0;
    while (s < M) {
        const std::int64_t j0 = s + 1;
        c.block_first_column.push_back(static_cast<std::int32_t>(j0));
        const std::int64_t remaining = total - s * (s + 1) / 2;
        if (remaining > B) {
            // Columns s + 1 to s + add hold add * s + add * (add + 1) / 2 words; setting this
            // equal to B and solving for add gives the root below. For s = 0 and B = 6 it is 0.5 *
            // (sqrt(48 + 1) - 1) = 3. The inputs are rounded to float, so the result can be
            // slightly off.
            const double p = static_cast<double>(static_cast<float>(8 * B));
            const double q = static_cast<double>(static_cast<float>(1 + 2 * s));
            std::int64_t add = static_cast<std::int64_t>(std::floor(0.5 * (std::sqrt(p + q * q) - q)));
            add = std::max<std::int64_t>(add, 1);
            // Whole columns only: never past the capacity.
            while (add > 1 && (s + add) * (s + add + 1) / 2 - s * (s + 1) / 2 > B) --add;
            s += add;
        } else {
            s = M;
        }
        for (std::int64_t j = j0; j <= s; ++j)
            a.column_offset(j) = static_cast<std::int32_t>(j * (j - 1) / 2 - j0 * (j0 - 1) / 2 + 1);
        c.block_position.push_back(s * (s + 1) / 2 + 1);
    }
    // The extra entry M + 1 lets the last column of a block be found as the next entry minus one,
    // the last block included.
    c.block_first_column.push_back(M + 1);
    c.block_count = static_cast<std::int32_t>(c.block_first_column.size()) - 1;
    c.block_capacity = B;
    c.last_block_words = c.block_count > 0 ? c.block_position[static_cast<std::size_t>(c.block_count)] -
                                                 c.block_position[static_cast<std::size_t>(c.block_count - 1)]
                                           : 0;
    // The words a region of the block file spans: every block but the last
    // takes a slot of B words on the file, however many it fills.
    c.total_words = c.block_count > 1 ? (c.block_count - 1) * B + c.last_block_words : total;
    for (auto& w : c.written) w.assign(static_cast<std::size_t>(std::max(c.block_count, 0)) + 1, 0);
    // Several blocks live in four regions of ".IDA": check the space they need.
    if (c.block_count > 1) {
        std::error_code ec;
        const auto path = std::filesystem::absolute(common::ProblemFileName(".IDA"), ec).parent_path();
        const auto available = common::available_disk_bytes(path);
        const std::uintmax_t need = static_cast<std::uintmax_t>(4) * 8 * static_cast<std::uintmax_t>(c.total_words);
        // When the free space cannot be found out, the check is passed over rather than stopping
        // the run.
        if (available && *available < need) {
            const std::string text = "The gap flexibility matrix needs " + std::to_string(need) +
                                     " bytes of disk space beside the model; " + std::to_string(*available) +
                                     " are free.";
            driver::setup_error({" Error: " + text}, text);
        }
    }
}

// Turns the gap records into the group table and the gap arrays, then collects the target segments
// and partitions the matrix. The sizes N, M and node_words come from the first loop over the
// groups, and everything allocated later depends on them.
void GAP_READ() {
    auto& st = driver::STEP_STATE;
    auto& gs = GAP_STEP;
    auto& c = GAP_CONTROL;
    auto& a = GAP_ARRAYS;
    const std::int32_t G = st.gap_groups;
    if (G <= 0) return;
    const std::int32_t msh = modeldb::FILE_TABLE.msh;
    gs.segment_count = 0;
    gs.FRICTION_MODEL = 0;
    c.normals_update = 0;
    // Target segments occupy the records from 401 on, so the segment number is the record number
    // minus 400. The lower bound of 0 covers a file without any.
    gs.segment_records = std::max(modeldb::DB_MAX_ITEM(msh) - 400, 0);
    const std::vector<GapFileRecord> records = read_gap_file();
    // For these two origins friction does not raise FRICTION_MODEL or the number of components; it
    // is passed on through normals_update instead.
    const bool origin56 = ac().model_origin == 5 || ac().model_origin == 6;

    // The group table and the definitions.
    c.groups.assign(static_cast<std::size_t>(G), GapGroupRow{});
    c.group_first_gap.assign(static_cast<std::size_t>(G), 0);
    c.element_group.assign(static_cast<std::size_t>(G), 0);
    std::int32_t N = 0;
    for (const auto& r : records) N += r.C;
    a.N = N;
    for (auto* v : {&a.label, &a.contact_node, &a.rc_set, &a.code, &a.group_of}) v->assign(N);
    a.def_ints.assign(18 * std::int64_t{N});
    a.def_floats.assign(18 * std::int64_t{N});
    std::int64_t node_words = 0;
    // M is the number of matrix components. It starts at one per gap and grows to 2 * N with
    // friction, or 3 * N if a friction group has surface kind 2. N counts the gaps of all groups,
    // so one such group among 10 gaps gives M = 30.
    std::int32_t M = N, soft_gaps = 0, soft_segments = 0;
    std::int32_t before = 0;
    for (std::int32_t g = 1; g <= G; ++g) {
        const GapFileRecord& r = records[static_cast<std::size_t>(g - 1)];
        // Works on a copy of the header, because several words are recoded before they go into the
        // row.
        auto h = r.header;
        // For surface 0 only a negative word counts: -3 becomes 3, and 3 becomes 0. Otherwise the
        // size is taken, with 0 read as 1.
        const std::int32_t surface = h[4];
        if (surface == 0) h[1] = std::abs(std::min(h[1], 0));
        else h[1] = h[1] == 0 ? 1 : std::abs(h[1]);
        // Exchanges the codes 1 and 2. The else is essential, as a second plain test would turn
        // the new 2 straight back into 1.
        if (h[2] == 1) h[2] = 2;
        else if (h[2] == 2) h[2] = 1;
        if (h[18] == 0) h[18] = 1;
        if (surface == 0) h[18] = 2;
        const std::int32_t egroup = h[6];
        // Stores the number of gaps before the group, not the number of its first gap, which is
        // one higher.
        c.group_first_gap[static_cast<std::size_t>(g - 1)] = before;
        c.element_group[static_cast<std::size_t>(g - 1)] = egroup;
        for (std::int32_t i = 1; i <= r.C; ++i) {
            const std::int32_t k = before + i;
            const auto ii = static_cast<std::size_t>(i - 1);
            a.label(k) = r.label[ii];
            a.rc_set(k) = r.rc[ii];
            a.code(k) = r.code[ii];
            // The first of the 18 node words is the contact node; the check against the target
            // nodes further down relies on it.
            a.contact_node(k) = r.ints[18 * ii];
            a.group_of(k) = g;
            for (int w = 1; w <= 18; ++w) {
                a.def_ints(18 * (k - 1) + w) = r.ints[18 * ii + static_cast<std::size_t>(w - 1)];
                a.def_floats(18 * (k - 1) + w) = r.floats[18 * ii + static_cast<std::size_t>(w - 1)];
            }
        }
        // The segment count in the group table is cleared first and filled again only for groups
        // with a target surface, so no earlier count remains.
        if (egroup >= 1 && egroup <= modeldb::GROUP_TABLE.rows_count()) modeldb::GROUP_TABLE.word_ref(egroup, 7) = 0;
        if (surface > 0) {
            std::int32_t count = 0;
            for (std::int32_t rec = 401; rec <= 400 + gs.segment_records; ++rec)
                if (msh_int(rec, 1) != 0 && msh_int(rec, 2) == egroup) ++count;
            if (gs.segment_records == 0 || count == 0) catalogue_stop(10327);
            h[5] = std::max(h[5], 0);
            if (egroup >= 1 && egroup <= modeldb::GROUP_TABLE.rows_count())
                modeldb::GROUP_TABLE.word_ref(egroup, 7) = count;
            gs.segment_count += count;
            // Three words per node and segment. This total sizes the target arrays, so it must
            // match the stride used when they are filled.
            node_words += std::int64_t{h[5]} * 3 * count;
            h[19] = count;  // kept below as row word 6
        }
        GapGroupRow row;
        // Word 8 holds the element group, by which the segment loop below finds the gap group
        // again.
        row.w = {r.C, h[1], h[2], h[3], surface, h[5], surface > 0 ? h[19] : 0, 0, egroup, h[7], h[18]};
        c.groups[static_cast<std::size_t>(g - 1)] = row;
        if (h[2] > 0) {
            if (origin56) {
                c.normals_update = std::max(c.normals_update, h[2]);
            } else {
                gs.FRICTION_MODEL = std::max(gs.FRICTION_MODEL, h[2]);
                M = std::max(M, 2 * N);
                if (surface == 2) M = std::max(M, 3 * N);
            }
        }
        // Soft springs of the element-by-element path, from the real
        // constants of the group's first gap.
        if (r.C > 0) {
            // The set number is placed in CUR_GROUP before the BEAM_SECTION call, and the
            // constants are read after it. Only the first gap's set is looked at, and the result
            // is counted for the whole group.
            elements::CUR_GROUP.rc_set = r.rc[0];
            materials::BEAM_SECTION();
            // R(i) counts from 1, whereas CUR_GROUP.R[1] further down is the second constant.
            // Absolute values keep constants of opposite sign from cancelling in the sums.
            const auto R = [](int i) { return std::fabs(elements::CUR_GROUP.R[static_cast<std::size_t>(i - 1)]); };
            const double A = R(8) + R(9) + R(10), Bsum = R(11) + R(12) + R(13);
            // A node-to-node group becomes soft through either sum. With a target surface the
            // first sum makes the gaps soft and the second one the segments.
            if ((surface == 0 ? A + Bsum : A) > 0) soft_gaps += r.C;
            if (Bsum > 0 && surface > 0) soft_segments += row.segments();
            // The flag is set before the question is put, so it appears once even if several
            // groups meet the condition.
            if (surface == 0 && c.question_asked == 0 && elements::CUR_GROUP.R[1] > 0) {
                c.question_asked = 1;
                if (shell::MSG_BOX(10656, {}, 15) == 7) driver::STOP_RUN();
            }
        }
        before += r.C;
    }
    gs.soft_gaps = soft_gaps;
    gs.soft_segments = soft_segments;
    gs.soft_elements = soft_gaps + soft_segments;
    gs.ebe_element_bound = gs.soft_elements + modeldb::MODEL_TABLES.ELEM_MAX;
    c.friction_model_input = gs.FRICTION_MODEL;
    // Statuses and segment lists are 2-byte words: segment numbers stay
    // below the status code of a gap that was never located.
    if (gs.segment_count >= 32001) {
        const std::string text = "The node-to-surface gaps have " + std::to_string(gs.segment_count) +
                                 " target segments; at most 32000 are possible.";
        driver::setup_error({" Error: " + text}, text);
    }
    if (iterative_solver() && (gs.FRICTION_MODEL > 0 || c.normals_update > 0)) catalogue_stop(10329);
    gs.definition_record = 0;
    // The records are in memory by now and the file is not needed again. A second call with gap
    // groups present would need it to be written anew.
    common::FILE_DELETE(".GAP");
    common::FILE_DELETE(".GPG");

    // The gap arrays.
    gs.node_words = static_cast<std::int32_t>(node_words);
    // The component count is in place before the work arrays are allocated; GAP_STORE.length is
    // read after that, for the block size at the end.
    gs.components = M;
    driver::ALLOC_WORK_ARRAYS(1);
    const std::int64_t n64 = N;
    // Only the length is adjusted here. Openings that GAP_DIRECTION has already stored must
    // survive, so this array is not assigned like the others.
    if (a.opening0.size() != n64) a.opening0.v.resize(static_cast<std::size_t>(N), 0.0f);
    a.force.assign(3 * n64);
    a.saved_force.assign(n64);
    a.dirs.assign(6 * n64);
    a.nodes.assign(6 * n64);
    for (auto* v : {&a.origin, &a.point_start, &a.point_now, &a.saved_dirs}) v->assign(3 * n64);
    a.point.assign(2 * n64);
    a.point_prev.assign(2 * n64);
    for (auto* v : {&a.status, &a.status_prev, &a.hint, &a.hint_prev, &a.pcg_flag}) v->assign(n64);
    a.segment.assign(6 * n64);
    a.segment_prev.assign(6 * n64);
    a.saved_set.assign(3 * n64);
    // Each bracket starts as the full interval from -1 to 1, with two entries per gap.
    a.bracket_lo.assign(2 * n64, -1.0f);
    a.bracket_hi.assign(2 * n64, 1.0f);
    for (auto* v : {&a.clearance, &a.dist2, &a.fric, &a.flex, &a.f0, &a.limit, &a.damp, &a.exponent, &a.vel,
                    &a.normal_carry})
        v->assign(n64);
    a.preload.assign(n64);
    a.value.assign(3 * n64);
    a.value_cur.assign(3 * n64);
    a.tan_work.assign(n64);
    a.slide_dir.assign(3 * n64);
    for (auto* v : {&a.order, &a.act_count, &a.spring_on, &a.at_limit, &a.option, &a.option_saved}) v->assign(n64);
    a.fric_dir.assign(2 * n64);
    c.face_kind.assign(static_cast<std::size_t>(G), 0);
    c.line_direction.assign(static_cast<std::size_t>(G), {0, 0, 0});
    c.soft_spring_consts.assign(static_cast<std::size_t>(G), {});
    c.soft_spring_flag.assign(static_cast<std::size_t>(G), 0);
    // Has to follow the assignments above, which would otherwise wipe the origins, nodes and
    // directions it fills in.
    for (std::int32_t g = 1; g <= G; ++g) GAP_GEOMETRY_INIT(g, c.group_first_gap[static_cast<std::size_t>(g - 1)]);

    // The target segments, element group by element group.
    const std::int32_t T = gs.segment_count;
    a.segment_nodes.assign(4 * std::int64_t{T});
    a.segment_number.assign(T);
    a.target_xyz_ref.assign(node_words);
    a.target_eq.assign(node_words);
    a.target_node_no.assign(node_words / 3);
    if (T > 0) {
        const auto& nodes = modeldb::NODE_ARRAYS;
        const auto& ids = equations::EQUATION_NUMBERS;
        std::int32_t seg = 0;
        std::int64_t word = 0;
        // Segments are numbered in the order of the element groups, which need not be the order of
        // the gap groups. seg and word run on across the groups.
        for (std::int32_t eg = 1; eg <= modeldb::GROUP_TABLE.rows_count(); ++eg) {
            const std::int32_t library = modeldb::GROUP_TABLE.library_of(eg);
            if (library != 37 || modeldb::ELEM_LIBRARY.type_code(library) != 21) continue;
            std::int32_t gg = 0;
            for (std::int32_t g = 1; g <= G; ++g)
                if (c.groups[static_cast<std::size_t>(g - 1)].w[8] == eg) gg = g;
            if (gg == 0) continue;
            GapGroupRow& row = c.groups[static_cast<std::size_t>(gg - 1)];
            const std::int32_t I = row.nodes_per_segment(), K = row.segments();
            if (row.surface_kind() <= 0 || K <= 0) continue;
            if (I < 2 || I > 9) {
                const std::string text = "The target segments of gap element group " + std::to_string(eg) +
                                         " have " + std::to_string(I) + " nodes; 2 to 9 are possible.";
                driver::setup_error({" Error: " + text}, text);
            }
            std::int32_t& fk = c.face_kind[static_cast<std::size_t>(gg - 1)];
            // Surface kind 2 with 3 or 6 nodes gives face kind 1 or 2. Quadrilaterals start at 0
            // and may be changed by their segments below.
            fk = row.surface_kind() == 2 && (I == 3 || I == 6) ? I / 3 : 0;
            std::int32_t found = 0;
            for (std::int32_t rec = 401; rec <= 400 + gs.segment_records && found < K; ++rec) {
                if (msh_int(rec, 1) == 0 || msh_int(rec, 2) != eg) continue;
                std::array<std::int32_t, 9> sn{};
                // The first four node numbers start at item 3 and the others at item 7; the array
                // is zeroed beforehand, so unread places stay 0.
                modeldb::DB_GET_INTS(msh, rec, 3, std::min(I, 4), sn.data());
                if (I > 4) modeldb::DB_GET_INTS(msh, rec, 7, I - 4, sn.data() + 4);
                if (row.surface_kind() == 2 && (I == 4 || I == 8)) {
                    // Equal third and fourth nodes mean a quadrilateral collapsed to a triangle.
                    // One such segment sets face kind 3 or 4 for the whole group. If it is not
                    // collapsed, a last node of 0 stops the run.
                    if (sn[2] == sn[3]) fk = I == 4 ? 3 : 4;
                    else if (sn[static_cast<std::size_t>(I - 1)] == 0) catalogue_stop(10330);
                }
                ++found;
                ++seg;
                a.segment_number(seg) = rec - 400;
                // At most four nodes per segment are kept here, while the complete list goes into
                // target_node_no.
                for (int j = 0; j < std::min(I, 4); ++j) a.segment_nodes(4 * (seg - 1) + j + 1) = sn[static_cast<std::size_t>(j)];
                for (int j = 0; j < I; ++j) {
                    const std::int32_t node = sn[static_cast<std::size_t>(j)];
                    if (node != 0) {
                        if (node < 0 || !nodes.defined(node)) {
                            const std::string text = "Target segment " + std::to_string(rec - 400) +
                                                     " (\".MSH\" item " + std::to_string(rec) + ") names node " +
                                                     std::to_string(node) + ", which the model does not have.";
                            driver::setup_error({" Error: " + text}, text);
                        }
                        // A contact node must not belong to the target it is checked against. Only
                        // the gaps of this gap group are compared, so the node may still lie on
                        // the target of another group.
                        for (std::int32_t k = c.group_first_gap[static_cast<std::size_t>(gg - 1)] + 1;
                             k <= c.group_first_gap[static_cast<std::size_t>(gg - 1)] + row.gaps(); ++k)
                            if (a.contact_node(k) == node)
                                catalogue_stop(10331, {static_cast<float>(a.label(k)), static_cast<float>(rec - 400)});
                    }
                    // The index is taken before word advances: with 6 words filled, the next node
                    // is entry 3.
                    a.target_node_no(word / 3 + 1) = node;
                    for (int d = 1; d <= 3; ++d) {
                        ++word;
                        // An absent node still takes its three words, so each segment of the group
                        // has the same stride. The equation number -1 fails the usual test for a
                        // number above 0.
                        if (node == 0) {
                            a.target_xyz_ref(word) = 0;
                            a.target_eq(word) = -1;
                        } else {
                            const auto n = static_cast<std::size_t>(node - 1);
                            a.target_xyz_ref(word) = static_cast<float>(d == 1 ? nodes.NODE_X[n]
                                                                        : d == 2 ? nodes.NODE_Y[n]
                                                                                 : nodes.NODE_Z[n]);
                            a.target_eq(word) = ids.eq(node, d);
                        }
                    }
                }
            }
            if (found < K) {
                const std::string text = "Gap element group " + std::to_string(eg) + " found " +
                                         std::to_string(found) + " of its " + std::to_string(K) + " target segments.";
                driver::setup_error({" Error: " + text}, text);
            }
        }
    }
    // The copies are made once all reference coordinates are in, so the three states agree at the
    // start.
    a.target_xyz_start = a.target_xyz_ref;
    a.target_xyz_now = a.target_xyz_ref;
    modeldb::DB_CLOSE_FILE(msh);
    GAP_STEP.closed_gaps_shown = ac().SOLUTION_CONTROL_MODE == 1 ? -1 : 0;
    c.ramp_switch = 0;
    const bool one_block = st.INTEGRATION_SCHEME == 3 || iterative_solver();
    // The one-block size covers matrices up to M = 44720, which need 999961560 words. In the other
    // case B is raised to at least M, so the partition does not stop for lack of room for a
    // column.
    const std::int64_t B = one_block ? 1'000'000'000 : std::max<std::int64_t>(driver::GAP_STORE.length, M);
    FLEX_BLOCK_PARTITION(M, B);
    GAP_WORK.dispctl[0] = GAP_WORK.dispctl[1] = 0;
    GAP_STATE.reset();
    c.soft_truss_note = 0;
}

// ---- Gap state on ".IDA" ----

namespace {

// Little-endian byte image with 2-, 4- and 8-byte values.
struct Bytes {
    std::vector<std::uint8_t> b;
    std::size_t at = 0;
    template <class T>
    void put(T v) {
        const std::size_t n = b.size();
        b.resize(n + sizeof v);
        std::memcpy(b.data() + n, &v, sizeof v);
    }
    template <class T>
    T get() {
        T v{};
        // Reading past the end gives zero instead of touching foreign memory, and the position
        // still moves on.
        if (at + sizeof v <= b.size()) std::memcpy(&v, b.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
};

} // namespace

// Mode 2 saves the state. Mode 1 clears it and then either reads it back or reserves its space.
// The layout is a head of 40 bytes, the middle and the last piece; for 100 gaps these start at P,
// P + 40 and P + 1448.
void GAP_STATE_IO(std::int32_t mode, std::int32_t option) {
    auto& a = GAP_ARRAYS;
    auto& c = GAP_CONTROL;
    auto& w = GAP_WORK;
    const std::int32_t N = a.N;
    if (N <= 0) return;
    const std::int64_t n = N;
    const std::int64_t P = driver::IDA_POSITIONS.gap_state;
    // Three 4-byte words and one 2-byte word per gap, plus the 8-byte ramp factor, rounded up to a
    // multiple of 4. Three gaps need 50 bytes and take 52.
    const std::int64_t middle = (14 * n + 8 + 3) / 4 * 4;
    // Per gap 12 bytes of directions, 8 of contact point, 2 of status, 12 of segment list and 2 of
    // hint.
    const std::int64_t last = 36 * n;
    const bool with_middle = GAP_STEP.FRICTION_MODEL > 0 || c.ramp_switch > 0 || c.normals_update > 0 ||
                             iterative_solver();
    const std::int32_t T = GAP_STEP.segment_count;
    // The set-up call (mode 1, option 0 or 1) runs inside the caller's open
    // ".IDA" unit: opening the same file again hands back that unit, and it
    // stays open for the caller afterwards.
    const bool own_unit = mode == 2 || option == 2;
    const auto close_unit = [&](std::int32_t u) {
        if (own_unit) common::UNIT_CLOSE(u);
    };
    std::int32_t unit = 0, status = 1;
    common::UNIT_OPEN(".IDA", 'B', unit, status);
    if (status != 0) {
        const std::string text = "The gap state cannot be kept: " + common::ProblemFileName(".IDA") +
                                 " cannot be opened.";
        driver::setup_error({" Error: " + text}, text);
    }
    // Splits a file position into its low and high 32 bits for the unit calls: 4294967304 becomes
    // 8 and 1.
    const auto at = [](std::int64_t p) {
        return std::pair{static_cast<std::int32_t>(p & 0xFFFFFFFF), static_cast<std::int32_t>(p >> 32)};
    };
    const auto write_at = [&](std::int64_t pos, const std::vector<std::uint8_t>& bytes) {
        const auto [lo, hi] = at(pos);
        if (common::UNIT_WRITE64(unit, bytes.data(), lo, hi, static_cast<std::int64_t>(bytes.size())) !=
            static_cast<std::int64_t>(bytes.size())) {
            close_unit(unit);
            const std::string text = "The gap state cannot be written to " + common::ProblemFileName(".IDA") + ".";
            driver::setup_error({" Error: " + text}, text);
        }
    };
    // A short read returns false, and the callers then skip the piece, so the values cleared
    // beforehand stay in place.
    const auto read_at = [&](std::int64_t pos, std::int64_t count, Bytes& bytes) {
        bytes.b.assign(static_cast<std::size_t>(count), 0);
        bytes.at = 0;
        const auto [lo, hi] = at(pos);
        return common::UNIT_READ64(unit, bytes.b.data(), lo, hi, count) == count;
    };
    if (mode == 2) {
        if (c.normals_update > 0) {
            for (std::int32_t k = 1; k <= N; ++k) {
                const double F = a.force(k);
                // Carries the size of a negative force on gaps whose status is not negative: -12.5
                // is kept as 12.5, together with the direction it acted in. Other gaps carry 0,
                // which marks their saved direction as not renewed.
                if (a.status(k) >= 0 && F < 0) {
                    a.normal_carry(k) = static_cast<float>(-F);
                    for (int j = 1; j <= 3; ++j) a.saved_dirs(3 * (k - 1) + j) = static_cast<float>(gap_dir(k, j));
                } else {
                    a.normal_carry(k) = 0;
                }
            }
        }
        // Only option_saved goes to the file, so the current options are copied into it before the
        // write.
        if (GAP_STEP.FRICTION_MODEL > 0) a.option_saved = a.option;
    } else {
        // Mode 1: clear, then read back (a restart or a restore) or reserve.
        a.normal_carry.fill(0);
        a.vel.fill(0);
        a.option_saved.fill(0);
        a.pcg_flag.fill(0);
        w.dispctl.fill(0);
        if (ac().restart_mode == 1 || option != 0) {
            Bytes b;
            if (read_at(P, 40, b))
                for (int i = 0; i < 5; ++i) w.dispctl[static_cast<std::size_t>(i)] = b.get<double>();
            double stored_ramp = 0;
            // The reads must follow the order and the widths of the puts further down; there are
            // no tags in the data to reveal a mismatch.
            if (with_middle && read_at(P + 40, middle, b)) {
                for (std::int32_t k = 1; k <= N; ++k) a.normal_carry(k) = b.get<float>();
                for (std::int32_t k = 1; k <= N; ++k) a.vel(k) = b.get<float>();
                for (std::int32_t k = 1; k <= N; ++k) a.option_saved(k) = b.get<std::int32_t>();
                stored_ramp = b.get<double>();
                for (std::int32_t k = 1; k <= N; ++k) a.pcg_flag(k) = b.get<std::int16_t>();
            }
            // Without target segments only the directions were saved, 12 bytes per gap, so no more
            // than that is asked for.
            const std::int64_t tail = T > 0 ? last : c.normals_update > 0 ? 12 * n : 0;
            if (tail > 0 && read_at(P + 40 + middle, tail, b)) {
                for (std::int64_t i = 1; i <= 3 * n; ++i) a.saved_dirs(i) = b.get<float>();
                if (T > 0) {
                    for (std::int64_t i = 1; i <= 2 * n; ++i) a.point(i) = b.get<float>();
                    for (std::int32_t k = 1; k <= N; ++k) a.status(k) = b.get<std::int16_t>();
                    for (std::int64_t i = 1; i <= 6 * n; ++i) a.segment(i) = b.get<std::int16_t>();
                    for (std::int32_t k = 1; k <= N; ++k) a.hint(k) = b.get<std::int16_t>();
                }
            }
            // The stored factor is set aside in ramp_factor_saved, while the current one starts at
            // 1. If the middle piece was not read, the saved factor is 0.
            c.ramp_factor_saved = stored_ramp;
            c.ramp_factor = 1.0;
            close_unit(unit);
            return;
        }
        a.saved_dirs.fill(0);
        c.ramp_factor_saved = 0;
    }
    // The three pieces (mode 2, or the reservation of mode 1 in full).
    const bool reserve = mode != 2;
    Bytes head;
    for (int i = 0; i < 5; ++i) head.put(w.dispctl[static_cast<std::size_t>(i)]);
    write_at(P, head.b);
    if (reserve || with_middle) {
        Bytes m;
        for (std::int32_t k = 1; k <= N; ++k) m.put(a.normal_carry(k));
        for (std::int32_t k = 1; k <= N; ++k) m.put(a.vel(k));
        for (std::int32_t k = 1; k <= N; ++k) m.put(a.option_saved(k));
        m.put(c.ramp_factor);
        for (std::int32_t k = 1; k <= N; ++k) m.put(a.pcg_flag(k));
        // Fills up to the rounded size, so the last piece begins directly after the middle one.
        m.b.resize(static_cast<std::size_t>(middle), 0);
        write_at(P + 40, m.b);
    }
    if (reserve || T > 0 || c.normals_update > 0) {
        Bytes l;
        if (reserve) {
            l.b.assign(static_cast<std::size_t>(last), 0);
        } else {
            for (std::int64_t i = 1; i <= 3 * n; ++i) l.put(a.saved_dirs(i));
            if (T > 0) {
                for (std::int64_t i = 1; i <= 2 * n; ++i) l.put(a.point(i));
                for (std::int32_t k = 1; k <= N; ++k) l.put(a.status(k));
                for (std::int64_t i = 1; i <= 6 * n; ++i) l.put(a.segment(i));
                for (std::int32_t k = 1; k <= N; ++k) l.put(a.hint(k));
            }
        }
        // The position counts the middle piece even when it was not written, so the read finds the
        // last piece at the same place.
        write_at(P + 40 + middle, l.b);
    }
    if (mode != 2) c.ramp_factor = 1.0;
    close_unit(unit);
}

} // namespace solver::contact
