// Gap forces handed on after a converged step: the step blocks of the gap
// and contact force file ".GCF" and the gap result records of the stress
// result file.
//
// ".GCF": fixed records of sixteen 4-byte words (64 bytes), little-endian.
// Record 0 is the header (words per record, records after the header,
// highest node label, element groups, force values per data record, gaps,
// step blocks, 0 x 8, 1); each step block is a block header (block number,
// time, -, data records) followed by data records (element label, node,
// force flag, 0, normal force vector, friction force vector as 8-byte
// floats).
#include <array>
#include <cmath>
#include <filesystem>
#include <span>
#include <vector>

#include "common/binary_files.h"
#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/record_registry.h"
#include "modeldb/model_readers.h"
#include "solver/contact/gap/gap_records.h"
#include "solver/contact/gap/gap_routines.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/result_records.h"
#include "solver/driver/stress_file.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"

namespace solver::contact {
namespace {

constexpr std::size_t RECORD = 64;

// The writer's state between the calls of a run.
struct GcfWriterState {
    std::uint64_t next = 0;          // byte position of the next record
    std::int32_t blocks = 0;         // step blocks in the file
    std::uint64_t block = 0;         // byte position of the current block header
    float block_time = 0;            // time of the current block
    bool started = false;            // a block was written in this run
    void reset() { *this = GcfWriterState{}; }
};
GcfWriterState GCF_WRITER;
const common::RecordReset reset_gcf_writer{[] { GCF_WRITER.reset(); }};

std::filesystem::path gcf_path() { return common::ProblemFileName(".GCF"); }

[[noreturn]] void gcf_error(const std::string& what) {
    const std::string text = "The gap force file " + gcf_path().string() + " " + what + ".";
    driver::setup_error({" Error: " + text}, text);
}

std::array<std::uint8_t, RECORD> header_record(std::int32_t records, std::int32_t blocks) {
    std::array<std::uint8_t, RECORD> h{};
    common::put_i32(&h[0], 16);
    common::put_i32(&h[4], records);
    common::put_i32(&h[8], modeldb::MODEL_COUNTS.highest_node_label);
    common::put_i32(&h[12], modeldb::MODEL_COUNTS.groups);
    common::put_i32(&h[16], 6);
    common::put_i32(&h[20], GAP_ARRAYS.N);
    common::put_i32(&h[24], blocks);
    common::put_i32(&h[60], 1);
    return h;
}

// Opens ".GCF" and places the step block of the current time (action 1).
common::FileHandle GCF_OPEN_STEP() {
    auto& s = GCF_WRITER;
    const auto& st = driver::STEP_STATE;
    const auto path = gcf_path();
    common::FileHandle f;
    try {
        if (!s.started) {
            if (st.global_step == st.RUN_STEP) std::filesystem::remove(path);
            if (!std::filesystem::exists(path)) {
                f = common::FileHandle::open(path, common::FileHandle::Mode::create_truncate);
                const auto h = header_record(0, 0);
                f.write_at(0, h.data(), h.size());
                s.blocks = 0;
                s.block = RECORD;
                s.block_time = 0;
                s.next = RECORD;
                s.started = true;
            }
        }
        if (!f.is_open()) {
            f = common::FileHandle::open(path, common::FileHandle::Mode::update);
            std::array<std::uint8_t, RECORD> h{};
            f.read_at(0, h.data(), h.size());
            if (common::get_i32(&h[0]) != 16) gcf_error("has a header of " + std::to_string(common::get_i32(&h[0])) + " words per record, not 16");
            const std::int32_t records = common::get_i32(&h[4]);
            s.blocks = common::get_i32(&h[24]);
            if (records < 0 || s.blocks < 0 || static_cast<std::uint64_t>(records + 1) * RECORD > f.size())
                gcf_error("has a damaged header (" + std::to_string(records) + " records, " + std::to_string(s.blocks) +
                          " blocks)");
            if (!s.started || st.RUN_STEP <= 1) {
                // Walk the blocks to the last one.
                std::uint64_t at = RECORD;
                const std::uint64_t end = static_cast<std::uint64_t>(records + 1) * RECORD;
                s.block = RECORD;
                for (std::int32_t b = 0; b < s.blocks && at < end; ++b) {
                    std::array<std::uint8_t, 16> bh{};
                    f.read_at(at, bh.data(), bh.size());
                    const std::int32_t n = common::get_i32(&bh[12]);
                    if (n < 0 || at + RECORD * static_cast<std::uint64_t>(n + 1) > end)
                        gcf_error("has a damaged step block at byte " + std::to_string(at));
                    s.block = at;
                    at += RECORD * static_cast<std::uint64_t>(n + 1);
                }
            }
            s.block_time = 0;
            if (s.blocks > 0) {
                std::array<std::uint8_t, 8> bt{};
                f.read_at(s.block + 4, bt.data(), 4);
                s.block_time = common::get_f32(&bt[0]);
            }
            s.next = static_cast<std::uint64_t>(records + 1) * RECORD;
            s.started = true;
        }
        const double now = driver::STEP_LIMITS.step_end_time;
        if (s.blocks == 0 || now > static_cast<double>(s.block_time)) {
            // A new block after the last record.
            s.block = s.next;
            ++s.blocks;
            std::array<std::uint8_t, 4> number{};
            common::put_i32(number.data(), s.blocks);
            f.write_at(s.block, number.data(), number.size());
        }
        // A step repeated at the time of the current block replaces it.
        s.block_time = static_cast<float>(now);
        std::array<std::uint8_t, 8> t{};
        common::put_f32(t.data(), s.block_time);
        f.write_at(s.block + 4, t.data(), t.size());
        s.next = s.block + RECORD;
    } catch (const common::FileError& e) {
        gcf_error(std::string("cannot be written: ") + e.what());
    }
    return f;
}

void GCF_WRITE_RECORD(const common::FileHandle& f, std::int32_t label, std::int32_t node, std::int32_t flag,
                      const std::array<double, 3>& normal, const std::array<double, 3>& friction) {
    auto& s = GCF_WRITER;
    std::array<std::uint8_t, RECORD> r{};
    common::put_i32(&r[0], label);
    common::put_i32(&r[4], node);
    common::put_i32(&r[8], flag);
    for (std::size_t i = 0; i < 3; ++i) {
        common::put_f64(&r[16 + 8 * i], normal[i]);
        common::put_f64(&r[40 + 8 * i], friction[i]);
    }
    try {
        f.write_at(s.next, r.data(), r.size());
    } catch (const common::FileError& e) {
        gcf_error(std::string("cannot be written: ") + e.what());
    }
    s.next += RECORD;
}

// Closes the step block (action 3): the header and the block's record count.
void GCF_CLOSE_STEP(const common::FileHandle& f) {
    const auto& s = GCF_WRITER;
    const auto records = static_cast<std::int32_t>(s.next / RECORD - 1);
    const auto h = header_record(records, s.blocks);
    std::array<std::uint8_t, 4> n{};
    common::put_i32(n.data(), static_cast<std::int32_t>((s.next - s.block) / RECORD - 1));
    try {
        f.write_at(0, h.data(), h.size());
        f.write_at(s.block + 12, n.data(), n.size());
    } catch (const common::FileError& e) {
        gcf_error(std::string("cannot be written: ") + e.what());
    }
}

} // namespace

void GCF_STEP_WRITE() {
    auto& a = GAP_ARRAYS;
    const auto& ctl = GAP_CONTROL;
    if (a.N <= 0) return;
    const common::FileHandle f = GCF_OPEN_STEP();
    const std::int32_t N = a.N;
    const auto groups = static_cast<std::int32_t>(ctl.groups.size());
    const auto& loop = equations::ELEM_LOOP;
    for (std::int32_t g = 1; g <= groups; ++g) {
        const GapGroupRow& row = ctl.groups[static_cast<std::size_t>(g - 1)];
        if (row.gaps() <= 0) continue;
        const std::int32_t first = gaps_before(g) + 1;
        GAP_SELECT(first, 0, 1, 0);
        for (std::int32_t k = first; k < first + row.gaps(); ++k) {
            if (elements::SET_EGROUP(a.label(k)) != 0) continue;
            const double Fn = a.force(k), Ft = a.force(N + k);
            const std::int32_t flag = Fn != 0 || Ft != 0 ? 1 : 0;
            if (flag == 0 && k != 1) continue;
            std::array<double, 3> normal{}, friction{};
            for (int i = 0; i < 3; ++i) {
                normal[static_cast<std::size_t>(i)] = Fn * gap_dir(k, i + 1);
                friction[static_cast<std::size_t>(i)] = Ft * gap_dir(k, i + 4);
            }
            // The gap element's own nodes, weighted as its source nodes.
            const std::int32_t n = std::clamp(row.source_nodes(), 1, 6);
            for (std::int32_t j = 1; j <= n && j <= loop.node_count; ++j) {
                const double wj = source_weight(n, j);
                std::array<double, 3> nj{}, fj{};
                for (std::size_t i = 0; i < 3; ++i) {
                    nj[i] = wj * normal[i];
                    fj[i] = wj * friction[i];
                }
                GCF_WRITE_RECORD(f, a.label(k), loop.nodes[static_cast<std::size_t>(j - 1)], flag, nj, fj);
            }
            // The reaction over the target segment of a node-to-surface gap.
            if (row.surface_kind() > 0 && flag == 1) {
                std::vector<TargetNodeRecord> records;
                if (Fn != 0) GAP_TARGET_NODE_FORCES(records, normal, k, 1);
                if (Ft != 0) GAP_TARGET_NODE_FORCES(records, friction, k, 2);
                for (const auto& r : records)
                    GCF_WRITE_RECORD(f, a.label(k), r.node, flag, r.normal, r.friction);
            }
        }
    }
    GCF_CLOSE_STEP(f);
}

void GAP_RESULTS_OUT() {
    auto& a = GAP_ARRAYS;
    const auto& ctl = GAP_CONTROL;
    if (a.N <= 0) return;
    const std::int32_t N = a.N;
    const auto groups = static_cast<std::int32_t>(ctl.groups.size());
    for (std::int32_t g = 1; g <= groups; ++g) {
        const GapGroupRow& row = ctl.groups[static_cast<std::size_t>(g - 1)];
        if (row.gaps() <= 0) continue;
        const std::int32_t first = gaps_before(g) + 1;
        GAP_SELECT(first, 0, 1, 0);
        for (std::int32_t k = first; k < first + row.gaps(); ++k) {
            std::int32_t kind = 2;
            driver::STN_OUTPUT_KIND(kind);
            if (kind <= 0) continue;
            const double Fn = a.force(k), Ft = a.force(N + k);
            const std::int32_t flag = Fn != 0 || Ft != 0 ? 1 : 0;
            std::array<float, 3> normal{}, tangent{};
            for (int i = 0; i < 3; ++i) {
                normal[static_cast<std::size_t>(i)] = static_cast<float>(gap_dir(k, i + 1));
                tangent[static_cast<std::size_t>(i)] = static_cast<float>(gap_dir(k, i + 4));
            }
            driver::RES_REC_GAP(a.label(k), row.surface_kind() == 0 ? 2 : 1, row.surface_kind(), flag, Fn, Ft, normal,
                                tangent);
        }
    }
}

} // namespace solver::contact
