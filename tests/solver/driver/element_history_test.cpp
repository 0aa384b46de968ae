// Element history records: the directory addressing, the ".NP3" and ".NP2"
// record layouts written byte by byte here from their description, the rules
// of when a write happens and when a read counts as stored in this step,
// blocks inherited by a restart, the frame, matrix and vector records, and
// the refusal of requests that would land outside an element's block.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "driver_fixture.h"
#include "modeldb/master_control.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/element_history.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_files.h"
#include "solver/driver/solution_control.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/group_start.h"
#include "solver/materials/material_services.h"

using namespace solver::driver;
using drivertest::stop_reason;

namespace {

constexpr std::size_t kRecord = 512;
using Bytes = std::vector<std::uint8_t>;

class History : public drivertest::DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        write_block_model("capacity .ELE 100\n");
        prepare();
    }
    // Fresh records, store and history files.
    void prepare() {
        close_report();
        common::UNIT_CLOSE_ALL();
        for (const char* f : {"prob.NP1", "prob.NP2", "prob.NP3", "prob.OUT"}) std::filesystem::remove(dir() / f);
        fresh_records();
        modeldb::REGISTER_TABLES();
        open_report();
        // 40 elements, all three directory sections: S = 2 items each, so
        // section 0 is items 1-2, section 1 items 3-4, section 2 items 5-6.
        auto& su = SETUP_STATE;
        su.element_state = true;
        su.word8_count = 1;
        su.plastic = 1;
        su.incompatible_solid = true;
        SIZE_NP1(40);
        for (auto [ext, slot] : {std::pair{".NP2", &RUN_FILE_SLOTS.np2}, std::pair{".NP3", &RUN_FILE_SLOTS.np3}}) {
            std::int32_t unit = 0, status = 1;
            common::UNIT_CREATE(ext, 'B', unit, status);
            ASSERT_EQ(status, 0);
            *slot = unit;
        }
        at_step(7);
        element(5);
    }
    // A pass at iteration 0 of global step s, outside the stress pass, in the
    // last block of the element.
    static void at_step(std::int32_t s, std::int32_t iteration = 0, std::int32_t stress_kind = 0) {
        STEP_STATE.global_step = s;
        solver::equations::ELEM_LOOP.ITER_COUNT = iteration;
        STEP_STATE.STRESS_PASS_KIND = stress_kind;
        ELEM_UPDATE_CTL.ELEM_LAST_BLOCK = -1;
        ELEM_UPDATE_CTL.ELEM_ACTIVE = 1;
    }
    static void element(std::int32_t e) { solver::equations::ELEM_LOOP.current = e; }
    // The file as it stands once the records written so far are out (as at
    // the end of an element pass).
    Bytes file(const char* ext) const {
        HIST_WRITES_FLUSH();
        std::ifstream in(dir() / (std::string("prob") + ext), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Record r (from 1) of a history file; zeros where the file ends.
    Bytes record(const char* ext, std::size_t r) const {
        const Bytes f = file(ext);
        Bytes out(kRecord, 0);
        for (std::size_t k = 0; k < kRecord && (r - 1) * kRecord + k < f.size(); ++k) out[k] = f[(r - 1) * kRecord + k];
        return out;
    }
    static std::int32_t entry(std::int32_t item, std::int32_t field) {
        return modeldb::DB_GET_INT(modeldb::FILE_TABLE.np1, item, field);
    }
    // An ".NP3" record: marker, step and the data words, then zeros.
    static Bytes np3_record(std::int32_t marker, std::int32_t step, const std::vector<std::uint32_t>& data) {
        Bytes b(kRecord, 0);
        common::put_i32(b.data(), marker);
        common::put_i32(b.data() + 4, step);
        for (std::size_t k = 0; k < data.size(); ++k) common::put_le<std::uint32_t>(b.data() + 8 + 4 * k, data[k]);
        return b;
    }
    static void set_data(const std::vector<std::uint32_t>& data) {
        HIST_BUFFER.data_length = static_cast<std::int32_t>(data.size());
        for (std::size_t k = 0; k < data.size(); ++k) HIST_BUFFER.record_data[k] = data[k];
    }
    static std::vector<std::uint32_t> data(std::size_t n) {
        return {HIST_BUFFER.record_data.begin(), HIST_BUFFER.record_data.begin() + static_cast<std::ptrdiff_t>(n)};
    }
};

// Little-endian field writer for the expected ".NP2" records.
struct Expect {
    Bytes b = Bytes(kRecord, 0);
    std::size_t at = 0;
    Expect& i32(std::int32_t v) {
        common::put_i32(b.data() + at, v);
        at += 4;
        return *this;
    }
    Expect& f64(double v) {
        common::put_f64(b.data() + at, v);
        at += 8;
        return *this;
    }
    Expect& f64s(const std::vector<double>& v) {
        for (const double x : v) f64(x);
        return *this;
    }
};

} // namespace

TEST_F(History, DirectoryAddressing) {
    struct Case {
        std::int32_t section, element, item, field;
    } cases[] = {
        {0, 1, 1, 2},  {0, 31, 1, 32}, {0, 32, 2, 2}, {0, 40, 2, 10},
        {1, 1, 3, 2},  {1, 31, 3, 32}, {1, 32, 4, 2}, {2, 31, 5, 32}, {2, 62, 6, 32},
    };
    for (const auto& c : cases) {
        element(c.element);
        HIST_LOCATE(c.section);
        EXPECT_EQ(HIST_BUFFER.dir_item, c.item) << c.section << "/" << c.element;
        EXPECT_EQ(HIST_BUFFER.dir_field, c.field) << c.section << "/" << c.element;
        EXPECT_EQ(HIST_BUFFER.section1_flag, c.section == 1 ? 1 : 0);
        EXPECT_EQ(HIST_POSITION.np3_base, 0);
    }
    // A write stores the block's first record in exactly that entry.
    element(31);
    HIST_LOCATE(0);
    set_data({1, 2, 3});
    HIST_IO(1, 4, 2);
    EXPECT_EQ(entry(1, 32), 1);
    EXPECT_EQ(entry(2, 2), 0);
    element(32);
    HIST_LOCATE(0);
    HIST_IO(1, 4, 2);
    EXPECT_EQ(entry(2, 2), 5);
    EXPECT_EQ(entry(1, 32), 1);
}

TEST_F(History, GeneralRecordsBlockReservationAndLayout) {
    // A read before any write: zeros, no record made.
    HIST_LOCATE(0);
    set_data({9, 9, 9, 9});
    HIST_IO(3, 8, 1);
    EXPECT_EQ(HIST_BUFFER.record_marker, 0);
    EXPECT_EQ(data(4), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(file(".NP3").empty());
    EXPECT_EQ(HIST_POSITION.np3_next, 1);

    // Writing point 1 of an 8-point element reserves records 1..8; the other
    // points' records exist with marker 0.
    const std::vector<std::uint32_t> d{0x3f800000u, 0xdeadbeefu, 7u, 0xffffffffu};
    set_data(d);
    HIST_IO(1, 8, 2);
    EXPECT_EQ(HIST_POSITION.np3_next, 9);
    EXPECT_EQ(file(".NP3").size(), 8 * kRecord);
    EXPECT_EQ(record(".NP3", 1), np3_record(1, 7, d));
    for (std::size_t r = 2; r <= 8; ++r) EXPECT_EQ(record(".NP3", r), np3_record(0, 0, d)) << r;

    // Point 5 read before it is written: zeros.
    HIST_LOCATE(0);
    set_data({5, 5, 5, 5});
    HIST_IO(5, 8, 1);
    EXPECT_EQ(HIST_BUFFER.record_marker, 0);
    EXPECT_EQ(data(4), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    // Its first write marks it with its own record number.
    set_data({11, 12, 13, 14});
    HIST_IO(5, 8, 2);
    EXPECT_EQ(record(".NP3", 5), np3_record(5, 7, {11, 12, 13, 14}));
    // A rewrite in a later step keeps the marker and the block.
    at_step(8);
    HIST_LOCATE(0);
    HIST_IO(5, 8, 1);
    set_data({21, 22, 23, 24});
    HIST_IO(5, 8, 2);
    EXPECT_EQ(record(".NP3", 5), np3_record(5, 8, {21, 22, 23, 24}));
    EXPECT_EQ(HIST_POSITION.np3_next, 9);

    // A second element gets the next block.
    element(6);
    HIST_LOCATE(0);
    HIST_IO(2, 3, 1);
    set_data({1, 2, 3, 4});
    HIST_IO(2, 3, 2);
    EXPECT_EQ(entry(1, 7), 9);
    EXPECT_EQ(HIST_POSITION.np3_next, 12);
    EXPECT_EQ(record(".NP3", 10), np3_record(10, 8, {1, 2, 3, 4}));
}

TEST_F(History, WritesOnlyAtIterationZeroOutsideTheStressPassInTheLastBlock) {
    struct Case {
        const char* name;
        std::int32_t iteration, stress_kind, last_block;
    } cases[] = {
        {"in an equilibrium iteration", 1, 0, -1},
        {"in the stress pass", 0, 2, -1},
        {"in a block before the element's last", 0, 0, 0},
    };
    for (const auto& c : cases) {
        at_step(7, c.iteration, c.stress_kind);
        ELEM_UPDATE_CTL.ELEM_LAST_BLOCK = c.last_block;
        HIST_LOCATE(0);
        set_data({1, 2});
        HIST_IO(1, 2, 2);
        double s1 = 1, s2 = 2;
        std::int32_t state = 2;
        std::vector<double> a(6, 1.0);
        HIST_ARRAYS_IO(1, 1, a, a, a, a, s1, s2, state, 6, 2);
        HIST_IO2(1, 1, a, a, a, a, s1, s2, 0.5, state, 2, 6, 6);
        EXPECT_TRUE(file(".NP3").empty()) << c.name;
        EXPECT_TRUE(file(".NP2").empty()) << c.name;
        EXPECT_EQ(entry(1, 6), 0) << c.name;
        EXPECT_EQ(HIST_POSITION.np3_next, 1) << c.name;
        EXPECT_EQ(HIST_POSITION.np2_next, 1) << c.name;
    }
}

TEST_F(History, ReadCountsAsStoredOnlyAtIterationZeroOfTheSameStep) {
    HIST_LOCATE(0);
    set_data({42});
    HIST_IO(1, 1, 2);
    struct Case {
        const char* name;
        std::int32_t step, iteration, stress_kind, flag;
    } cases[] = {
        {"same step, iteration 0", 7, 0, 0, 1},
        {"same step, in an iteration", 7, 2, 0, 0},
        {"same step, in the stress pass", 7, 0, 2, 0},
        {"next step", 8, 0, 0, 0},
    };
    for (const auto& c : cases) {
        at_step(c.step, c.iteration, c.stress_kind);
        HIST_BUFFER.current_step[HIST_GENERAL] = 7;
        HIST_LOCATE(0);
        HIST_IO(1, 1, 1);
        EXPECT_EQ(HIST_BUFFER.current_step[HIST_GENERAL], c.flag) << c.name;
        EXPECT_EQ(HIST_BUFFER.record_data[0], 42u) << c.name;
        EXPECT_EQ(HIST_BUFFER.record_marker, 1) << c.name;
    }
}

TEST_F(History, ReadsOfManyElementsFollowTheirWritesInAnyOrder) {
    // 40 elements of 8 points fill 320 records, more than the reads take
    // from the file at once: reads in the loop's order, backwards and
    // alternating between two parts of the file (a look-ahead beside the
    // loop) must each find what the last write left, as the file holds it.
    constexpr std::int32_t kElements = 40, kPoints = 8;
    const auto write_element = [&](std::int32_t e, std::int32_t step) {
        element(e);
        HIST_LOCATE(0);
        for (std::int32_t p = 1; p <= kPoints; ++p) {
            set_data({static_cast<std::uint32_t>(e), static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(step)});
            HIST_BUFFER.record_marker = 0;
            HIST_IO(p, kPoints, 2);
        }
    };
    const auto check_element = [&](std::int32_t e, std::int32_t step, const char* order) {
        element(e);
        HIST_LOCATE(0);
        const std::int32_t base = HIST_POSITION.np3_base;
        for (std::int32_t p = 1; p <= kPoints; ++p) {
            HIST_BUFFER.data_length = 3;
            HIST_IO(p, kPoints, 1);
            const std::vector<std::uint32_t> want{static_cast<std::uint32_t>(e), static_cast<std::uint32_t>(p),
                                                  static_cast<std::uint32_t>(step)};
            EXPECT_EQ(data(3), want) << order << ": element " << e << " point " << p;
            EXPECT_EQ(record(".NP3", static_cast<std::size_t>(base + p - 1)), np3_record(base + p - 1, step, want))
                << order << ": element " << e << " point " << p;
            std::array<std::uint32_t, 3> peeked{};
            EXPECT_EQ(HIST_PEEK(e, 0, p, 3, peeked), base + p - 1);
            EXPECT_EQ(std::vector<std::uint32_t>(peeked.begin(), peeked.end()), want) << order << ": peek " << e;
        }
    };
    std::vector<std::int32_t> forward, backward, alternating;
    for (std::int32_t e = 1; e <= kElements; ++e) forward.push_back(e);
    backward.assign(forward.rbegin(), forward.rend());
    for (std::int32_t e = 1; e <= kElements / 2; ++e) {
        alternating.push_back(e);
        alternating.push_back(e + kElements / 2);
    }
    for (const std::int32_t e : forward) write_element(e, 7);
    at_step(7, 1);
    for (const auto& [order, elements] : {std::pair{"forward", forward}, std::pair{"backward", backward},
                                          std::pair{"alternating", alternating}})
        for (const std::int32_t e : elements) check_element(e, 7, order);
    // The next step rewrites every third element, read between the writes.
    at_step(8);
    for (const std::int32_t e : alternating) {
        if (e % 3 == 0) write_element(e, 8);
        check_element(e, e % 3 == 0 ? 8 : 7, "after rewrites");
    }
    at_step(8, 1);
    for (const std::int32_t e : backward) check_element(e, e % 3 == 0 ? 8 : 7, "next iteration");
}

TEST_F(History, RestartBlocksMoveTheCounterPastThem) {
    // A restart restored the counter to 5; element 5 owns records 9..12 from
    // the earlier run.
    HIST_POSITION.np3_next = 5;
    std::int32_t nine = 9;
    modeldb::DB_PUT_INT(modeldb::FILE_TABLE.np1, 1, 6, &nine);
    HIST_LOCATE(0);
    EXPECT_EQ(HIST_POSITION.np3_base, 9);
    HIST_IO(2, 4, 1);
    set_data({3});
    HIST_IO(2, 4, 2);
    EXPECT_EQ(HIST_POSITION.np3_next, 13);
    EXPECT_EQ(record(".NP3", 10), np3_record(10, 7, {3}));
    // A block below the counter leaves it alone.
    element(6);
    std::int32_t two = 2;
    modeldb::DB_PUT_INT(modeldb::FILE_TABLE.np1, 1, 7, &two);
    HIST_LOCATE(0);
    HIST_IO(1, 2, 2);
    EXPECT_EQ(HIST_POSITION.np3_next, 13);
}

TEST_F(History, DirectoryEntriesChangedOutsideThePassAreReadAfresh) {
    // Element 5 has no plastic block when a pass reads it; before the next
    // pass its entry is set from outside (a restart restoring blocks): the
    // next pass must find the block, and after the directory is laid out
    // again (SIZE_NP1), find none.
    const int n = 1, m = 1;
    std::vector<double> A(n), B(n), C(n), D(m);
    double s1 = 0, s2 = 0;
    std::int32_t state = 0;
    HIST_IO2(1, 1, A, B, C, D, s1, s2, 250.0, state, 1, n, m);
    EXPECT_EQ(state, 1);
    A = {0.5};
    s1 = 300;
    state = 2;
    element(40);  // in the next directory item
    HIST_IO2(1, 1, A, B, C, D, s1, s2, 250.0, state, 2, n, m);  // element 40's block: record 1
    HIST_WRITES_FLUSH();  // the end of the pass
    std::int32_t one = 1;
    modeldb::DB_PUT_INT(modeldb::FILE_TABLE.np1, 3, 6, &one);  // element 5 now points at it
    element(5);
    std::vector<double> a(n);
    HIST_IO2(1, 1, a, B, C, D, s1, s2, 250.0, state, 1, n, m);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(a, A);
    EXPECT_EQ(s1, 300.0);
    SIZE_NP1(40);
    HIST_IO2(1, 1, a, B, C, D, s1, s2, 250.0, state, 1, n, m);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(s1, 250.0);
}

TEST_F(History, CreepRecords) {
    const int n = 3;
    std::vector<double> A(n), B(n), C(n), D(n);
    double s1 = -1, s2 = -1;
    std::int32_t state = -1;
    // No block: zeros, S1 = S2 = 0, state 1; nothing is made.
    A = B = C = D = {5, 5, 5};
    HIST_ARRAYS_IO(1, 3, A, B, C, D, s1, s2, state, n, 1);
    EXPECT_EQ(A, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(D, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(s1, 0.0);
    EXPECT_EQ(s2, 0.0);
    EXPECT_EQ(state, 1);
    EXPECT_TRUE(file(".NP2").empty());

    // The three points of a new element, in order; the block is reserved
    // with the last one.
    for (int p = 1; p <= 3; ++p) {
        A = {1.0 * p, 2, 3};
        B = {4, 5, 6};
        C = {7, 8, 9};
        D = {10, 11, 12.5 * p};
        s1 = 0.25 * p;
        s2 = -0.5;
        state = 2;
        HIST_ARRAYS_IO(p, 3, A, B, C, D, s1, s2, state, n, 2);
        EXPECT_EQ(entry(1, 6), p == 3 ? 1 : 0) << p;
    }
    EXPECT_EQ(HIST_POSITION.np2_next, 4);
    // Layout: state, A, D, B, C, S1, S2, step.
    Expect e;
    e.i32(2).f64s({2, 2, 3}).f64s({10, 11, 25}).f64s({4, 5, 6}).f64s({7, 8, 9}).f64(0.5).f64(-0.5).i32(7);
    EXPECT_EQ(record(".NP2", 2), e.b);
    // Round trip.
    A = B = C = D = {0, 0, 0};
    HIST_ARRAYS_IO(3, 3, A, B, C, D, s1, s2, state, n, 1);
    EXPECT_EQ(A, (std::vector<double>{3, 2, 3}));
    EXPECT_EQ(B, (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(C, (std::vector<double>{7, 8, 9}));
    EXPECT_EQ(D, (std::vector<double>{10, 11, 37.5}));
    EXPECT_EQ(s1, 0.75);
    EXPECT_EQ(HIST_BUFFER.current_step[HIST_CREEP], 1);
    at_step(8);
    HIST_ARRAYS_IO(3, 3, A, B, C, D, s1, s2, state, n, 1);
    EXPECT_EQ(HIST_BUFFER.current_step[HIST_CREEP], 0);
}

TEST_F(History, PlasticRecordsIsotropicAndKinematic) {
    const int n = 4, m = 2;
    for (const std::int32_t hardening : {0, 1}) {
        prepare();
        solver::elements::ELEM_SHAPE_TABLES.HARDENING_KIND = hardening;
        std::vector<double> A(n, 9), B(n, 9), C(n, 9), D(m, 9);
        double s1 = -1, s2 = -1;
        std::int32_t state = -1;
        // No stored state: zeros, S1 = the initial value, state 1.
        HIST_IO2(1, 2, A, B, C, D, s1, s2, 250.0, state, 1, n, m);
        EXPECT_EQ(A, std::vector<double>(n, 0.0));
        EXPECT_EQ(B, std::vector<double>(n, 0.0));
        EXPECT_EQ(D, std::vector<double>(m, 0.0));
        EXPECT_EQ(C, std::vector<double>(n, hardening == 1 ? 0.0 : 9.0));
        EXPECT_EQ(s1, 250.0);
        EXPECT_EQ(s2, 0.0);
        EXPECT_EQ(state, 1);
        // A point still in its initial state of an element without a block
        // writes nothing.
        HIST_IO2(1, 2, A, B, C, D, s1, s2, 250.0, state, 2, n, m);
        EXPECT_TRUE(file(".NP2").empty());
        EXPECT_EQ(HIST_POSITION.np2_next, 1);
        // A yielded point reserves the block, pre-writes both records (step
        // and state 0) and writes its own.
        A = {1, 2, 3, 4};
        B = {5, 6, 7, 8};
        C = {-1, -2, -3, -4};
        D = {0.5, 0.25};
        s1 = 260;
        s2 = 0.01;
        state = 2;
        HIST_IO2(2, 2, A, B, C, D, s1, s2, 250.0, state, 2, n, m);
        EXPECT_EQ(HIST_POSITION.np2_next, 3);
        EXPECT_EQ(entry(3, 6), 1);
        const auto expected = [&](std::int32_t step, std::int32_t st) {
            Expect e;
            e.f64s(B).f64s(A).f64(s1).f64(s2);
            if (hardening == 1) e.f64s(C);
            e.f64s(D).i32(step).i32(st);
            return e.b;
        };
        EXPECT_EQ(record(".NP2", 1), expected(0, 0)) << hardening;
        EXPECT_EQ(record(".NP2", 2), expected(7, 2)) << hardening;
        // The pre-written point reads as initial; the written one round trips.
        std::vector<double> a(n), b(n), c(n, 9), d(m);
        HIST_IO2(1, 2, a, b, c, d, s1, s2, 250.0, state, 1, n, m);
        EXPECT_EQ(state, 1);
        EXPECT_EQ(s1, 250.0);
        EXPECT_EQ(HIST_BUFFER.current_step[HIST_PLASTIC], 0);
        HIST_IO2(2, 2, a, b, c, d, s1, s2, 250.0, state, 1, n, m);
        EXPECT_EQ(state, 2);
        EXPECT_EQ(a, A);
        EXPECT_EQ(b, B);
        EXPECT_EQ(d, D);
        if (hardening == 1) {
            EXPECT_EQ(c, C);
        }
        EXPECT_EQ(s1, 260.0);
        EXPECT_EQ(HIST_BUFFER.current_step[HIST_PLASTIC], 1);
    }
}

TEST_F(History, PlasticRecordsOfLargeStrainOrCurveMaterialsAreKeptFromTheStart) {
    const int n = 2, m = 1;
    std::vector<double> A(n, 1), B(n, 1), C(n, 1), D(m, 1);
    double s1 = 5, s2 = 0;
    std::int32_t state = 1;
    // Large strain: the initial state is written, without pre-writing the block.
    HIST_BUFFER.LARGE_STRAIN_WORD = 1;
    HIST_IO2(2, 3, A, B, C, D, s1, s2, 5.0, state, 2, n, m);
    EXPECT_EQ(HIST_POSITION.np2_next, 4);
    EXPECT_EQ(file(".NP2").size(), 2 * kRecord);
    EXPECT_EQ(record(".NP2", 1), Bytes(kRecord, 0));
    // Property curves of the material set: written with the block pre-written.
    HIST_BUFFER.LARGE_STRAIN_WORD = 0;
    element(6);
    solver::elements::CUR_GROUP.material_set = 2;
    ELEM_PROP_TABLES.MATSET_CURVE_FLAGS = {0, 10};
    HIST_IO2(1, 2, A, B, C, D, s1, s2, 5.0, state, 2, n, m);
    EXPECT_EQ(entry(3, 7), 4);
    EXPECT_EQ(file(".NP2").size(), 5 * kRecord);
}

TEST_F(History, FrameMatrixAndVectorRecords) {
    // Frame: the identity without a record; a stored frame comes back whole.
    std::array<double, 9> F{};
    F.fill(7);
    HIST_FRAME_IO(F, 1, 1, 1);
    EXPECT_EQ(F, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    const double c = std::cos(0.3), s = std::sin(0.3);
    const std::array<double, 9> R{c, s, 0, -s, c, 0, 0, 0, 1};
    F = R;
    HIST_FRAME_IO(F, 1, 1, 2);
    EXPECT_EQ(entry(5, 6), 1);  // section 2
    at_step(8);
    F.fill(0);
    HIST_FRAME_IO(F, 1, 1, 1);
    EXPECT_EQ(F, R);
    // Layout: 18 data words, the nine values as 8-byte floats.
    Bytes expected(kRecord, 0);
    common::put_i32(expected.data(), 1);
    common::put_i32(expected.data() + 4, 7);
    for (std::size_t k = 0; k < 9; ++k) common::put_f64(expected.data() + 8 + 8 * k, R[k]);
    EXPECT_EQ(record(".NP3", 1), expected);

    // Matrix: taken only when written in the present step.
    element(6);
    std::vector<double> M(48), U(4), V(4);
    for (int k = 0; k < 48; ++k) M[static_cast<std::size_t>(k)] = k + 0.5;
    U = {1, 2, 3, 4};
    V = {-1, -2, -3, -4};
    HIST_MATRIX_IO(M, U, V, 1, 1, 2);
    std::vector<double> m2(48, -9), u2(4, -9), v2(4, -9);
    HIST_MATRIX_IO(m2, u2, v2, 1, 1, 1);
    EXPECT_EQ(m2, M);
    EXPECT_EQ(u2, U);
    EXPECT_EQ(v2, V);
    at_step(9);
    std::fill(m2.begin(), m2.end(), -9);
    HIST_MATRIX_IO(m2, u2, v2, 1, 1, 1);
    EXPECT_EQ(m2, std::vector<double>(48, -9)) << "a record of an earlier step leaves the arrays";

    // Vector: the first k internal parameters; none written while the element
    // takes no part in the block.
    element(7);
    auto& kernel = solver::materials::MATL_KERNEL_STATE;
    kernel.n_internal = 3;
    kernel.alpha = {0.1, 0.2, 0.3, 9, 9, 9, 9};
    ELEM_UPDATE_CTL.ELEM_ACTIVE = 0;
    HIST_VECTOR_IO(1, 1, 2);
    EXPECT_EQ(entry(5, 8), 0);
    ELEM_UPDATE_CTL.ELEM_ACTIVE = 1;
    HIST_VECTOR_IO(1, 1, 2);
    EXPECT_NE(entry(5, 8), 0);
    kernel.alpha.fill(0);
    HIST_VECTOR_IO(1, 1, 1);
    EXPECT_EQ(kernel.alpha, (std::array<double, 7>{0.1, 0.2, 0.3, 0, 0, 0, 0}));
    // Without a record the parameters start from zero.
    element(8);
    kernel.alpha.fill(4);
    HIST_VECTOR_IO(1, 1, 1);
    EXPECT_EQ(kernel.alpha, (std::array<double, 7>{0, 0, 0, 4, 4, 4, 4}));
}

TEST_F(History, RequestsOutsideTheBlockOrTheStorageEndTheRun) {
    struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"point beyond the element's points", [] {
             HIST_LOCATE(0);
             HIST_BUFFER.data_length = 2;
             HIST_IO(9, 8, 2);
         }},
        {"point 0", [] {
             HIST_LOCATE(0);
             HIST_BUFFER.data_length = 2;
             HIST_IO(0, 8, 2);
         }},
        {"data length beyond the buffer", [] {
             HIST_LOCATE(0);
             HIST_BUFFER.data_length = 127;
             HIST_IO(1, 1, 2);
         }},
        {"element beyond the directory", [] {
             solver::equations::ELEM_LOOP.current = 500;
             HIST_LOCATE(0);
             HIST_BUFFER.data_length = 2;
             HIST_IO(1, 1, 2);
         }},
        {"no current element", [] {
             solver::equations::ELEM_LOOP.current = 0;
             HIST_LOCATE(2);
             HIST_BUFFER.data_length = 2;
             HIST_IO(1, 1, 2);
         }},
        {"creep arrays larger than a record", [] {
             std::vector<double> a(16);
             double s1 = 0, s2 = 0;
             std::int32_t state = 2;
             HIST_ARRAYS_IO(1, 1, a, a, a, a, s1, s2, state, 16, 2);
         }},
        {"no history storage in this run", [] {
             HIST_POSITION.np3_next = 0;
             HIST_LOCATE(0);
             HIST_BUFFER.data_length = 2;
             HIST_IO(1, 1, 2);
         }},
    };
    for (const auto& c : cases) {
        prepare();
        EXPECT_EQ(stop_reason(c.call), 0) << c.name;
        EXPECT_TRUE(file(".NP3").empty()) << c.name;
        EXPECT_TRUE(file(".NP2").empty()) << c.name;
        EXPECT_NE(report_text().find("element history records"), std::string::npos) << c.name;
    }
}

TEST_F(History, RecordsTheFileCannotTakeEndTheRunWhenTheyAreWrittenOut) {
    // The records go to the file in runs: a file that takes none of them
    // ends the run when a run is written out (here when the point's record
    // follows the reserved block out of order).
    common::INJECT_WRITE_FAILURE(".NP3", ENOSPC);
    const int reason = stop_reason([] {
        HIST_LOCATE(0);
        set_data({1, 2});
        HIST_IO(3, 4, 2);
        HIST_WRITES_FLUSH();
    });
    common::CLEAR_WRITE_FAILURES();
    EXPECT_NE(reason, -1) << "the run went on";
    EXPECT_NE(report_text().find(".NP3"), std::string::npos) << report_text();
    // What could not be written is not written later, and a read finds the
    // file as it is.
    EXPECT_EQ(stop_reason([] { HIST_WRITES_FLUSH(); }), -1);
    EXPECT_TRUE(file(".NP3").empty());
    HIST_LOCATE(0);
    HIST_IO(3, 4, 1);
    EXPECT_EQ(HIST_BUFFER.record_marker, 0);
}

TEST_F(History, UserMaterialStepReadsThePointsRecordFirst) {
    // The point's user record (section 1) stored in this step.
    std::vector<std::uint32_t> stored(126);
    for (std::size_t k = 0; k < stored.size(); ++k) stored[k] = static_cast<std::uint32_t>(k * 3);
    HIST_LOCATE(1);
    set_data(stored);
    HIST_IO(2, 4, 2);
    EXPECT_EQ(entry(3, 6), 1);
    const auto before = file(".NP3");
    HIST_BUFFER.record_data.fill(0);
    solver::equations::GROUP_START_WORDS.user_history_length = 126;
    std::vector<double> strain(6), stress(6), D(36);
    // The von Mises user model is not built: it stops the run, after the
    // record has been read into the buffer and before anything is written.
    EXPECT_NE(stop_reason([&] { solver::equations::HIST_STEP(strain, stress, D, 103, 3, 2, 4, 6, 0); }), -1);
    EXPECT_EQ(HIST_BUFFER.data_length, 126);
    EXPECT_EQ(data(126), stored);
    EXPECT_EQ(HIST_BUFFER.current_step[HIST_GENERAL], 1);
    EXPECT_EQ(file(".NP3"), before);
}

// The windows of records kept from pass to pass: reads must find what the
// last write left at every point (also in blocks that straddle two windows),
// whatever the bound on the windows kept, and the files hold the same bytes.
TEST_F(History, KeptWindowsFollowTheWritesWithinTheirBound) {
    // 40 elements of 16 points: 640 records, five windows of 128 records;
    // element 8's block (records 113..128) ends a window, element 9's starts
    // the next one.
    constexpr std::int32_t kElements = 40, kPoints = 16;
    constexpr std::size_t kWindows = 5;
    const auto word = [](std::int32_t e, std::int32_t p, std::int32_t step) {
        return static_cast<std::uint32_t>(10000 * step + 100 * e + p);
    };
    const auto write_element = [&](std::int32_t e, std::int32_t step) {
        element(e);
        HIST_LOCATE(0);
        for (std::int32_t p = 1; p <= kPoints; ++p) {
            set_data({word(e, p, step), static_cast<std::uint32_t>(e)});
            HIST_BUFFER.record_marker = 0;
            HIST_IO(p, kPoints, 2);
        }
    };
    const auto read_element = [&](std::int32_t e, std::int32_t step, const std::string& what) {
        element(e);
        HIST_LOCATE(0);
        for (std::int32_t p = 1; p <= kPoints; ++p) {
            HIST_BUFFER.data_length = 2;
            HIST_IO(p, kPoints, 1);
            const std::vector<std::uint32_t> want{word(e, p, step), static_cast<std::uint32_t>(e)};
            ASSERT_EQ(data(2), want) << what << ": element " << e << " point " << p;
            std::array<std::uint32_t, 2> peeked{};
            ASSERT_NE(HIST_PEEK(e, 0, p, 2, peeked), 0) << what;
            ASSERT_EQ(std::vector<std::uint32_t>(peeked.begin(), peeked.end()), want) << what << ": peek " << e;
        }
    };
    struct Case {
        const char* name;
        std::size_t limit;  // 0: the default
        std::size_t held;   // windows held after the passes
    };
    for (const Case& c : {Case{"default bound", 0, kWindows}, Case{"two windows", 2, 2}, Case{"one window", 1, 1}}) {
        SCOPED_TRACE(c.name);
        prepare();
        solver::driver::testing::set_history_window_limit(c.limit);
        for (std::int32_t e = 1; e <= kElements; ++e) write_element(e, 7);
        element(8);
        HIST_LOCATE(0);
        ASSERT_EQ(HIST_POSITION.np3_base, 113);
        // Passes forwards, backwards and between the two ends of the files.
        at_step(7, 1);
        for (std::int32_t e = 1; e <= kElements; ++e) read_element(e, 7, "forward");
        for (std::int32_t e = kElements; e >= 1; --e) read_element(e, 7, "backward");
        // The next step rewrites every third element between the reads,
        // and a repeated step (after a cut-back) rewrites them again.
        for (const std::int32_t step : {8, 8}) {
            at_step(step);
            for (std::int32_t e = 1; e <= kElements / 2; ++e)
                for (const std::int32_t f : {e, kElements + 1 - e}) {
                    if (f % 3 == 0) write_element(f, step == 8 && e % 2 == 0 ? 9 : 8);
                    read_element(f, f % 3 == 0 ? (step == 8 && e % 2 == 0 ? 9 : 8) : 7, "rewritten");
                }
        }
        at_step(8, 1);
        for (std::int32_t e = kElements; e >= 1; --e) {
            const std::int32_t pair = std::min(e, kElements + 1 - e);
            read_element(e, e % 3 == 0 ? (pair % 2 == 0 ? 9 : 8) : 7, "next iteration");
        }
        EXPECT_EQ(solver::driver::testing::history_windows_held(), c.held);
        // The file: every record as written last, the same bytes under
        // every bound.
        const Bytes np3 = file(".NP3");
        ASSERT_EQ(np3.size(), kRecord * kElements * kPoints);
        for (std::int32_t e = 1; e <= kElements; ++e) {
            element(e);
            HIST_LOCATE(0);
            const std::int32_t base = HIST_POSITION.np3_base;
            const std::int32_t pair = std::min(e, kElements + 1 - e);
            const std::int32_t step = e % 3 == 0 ? (pair % 2 == 0 ? 9 : 8) : 7;
            for (std::int32_t p = 1; p <= kPoints; ++p)
                ASSERT_EQ(Bytes(np3.begin() + (base + p - 2) * std::ptrdiff_t{kRecord},
                                np3.begin() + (base + p - 1) * std::ptrdiff_t{kRecord}),
                          np3_record(base + p - 1, step == 7 ? 7 : 8, {word(e, p, step), static_cast<std::uint32_t>(e)}))
                    << "element " << e << " point " << p;
        }
    }
    solver::driver::testing::set_history_window_limit(0);
}

// Where the history files are made anew, closed or left by a failed write,
// the records kept from them are forgotten: a read finds what the file holds.
TEST_F(History, KeptWindowsAreForgottenWhereTheFilesChange) {
    const auto write_point = [&](std::uint32_t value) {
        at_step(7);
        element(5);
        HIST_LOCATE(0);
        set_data({value});
        HIST_BUFFER.record_marker = 0;
        HIST_IO(1, 4, 2);
        HIST_WRITES_FLUSH();
    };
    // The value read for element 5's point 1 (0: no record).
    const auto read_point = [&] {
        at_step(7, 1);
        element(5);
        HIST_LOCATE(0);
        HIST_BUFFER.data_length = 1;
        HIST_IO(1, 4, 1);
        return HIST_BUFFER.record_marker == 0 ? 0u : HIST_BUFFER.record_data[0];
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        std::uint32_t after;  // the value read afterwards
    };
    const std::vector<Case> cases{
        // A new run's files are created empty; the directory still names the
        // block (as a directory laid out before the files would).
        {"files created anew",
         [] {
             SETUP_STATE.stress_record = true;
             modeldb::ANALYSIS_CONTROL.restart_mode = 0;
             OPEN_RUN_FILES(1);
         },
         0},
        // A restart opens the files as they stand: here rewritten by another
        // program while they were closed.
        {"files reopened for a restart",
         [this] {
             HIST_WRITES_FLUSH();
             common::UNIT_CLOSE(RUN_FILE_SLOTS.np3);
             std::fstream f(dir() / "prob.NP3", std::ios::binary | std::ios::in | std::ios::out);
             const Bytes r = np3_record(1, 7, {77});
             f.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
             f.close();
             SETUP_STATE.stress_record = true;
             modeldb::ANALYSIS_CONTROL.restart_mode = 1;
             OPEN_RUN_FILES(1);
         },
         77},
        // A write the file cannot take: the window that took it is dropped
        // with it, and the read finds the value of the file.
        {"failed write",
         [&] {
             common::INJECT_WRITE_FAILURE(".NP3", ENOSPC);
             stop_reason([&] { write_point(99); });
             common::CLEAR_WRITE_FAILURES();
         },
         11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        write_point(11);
        ASSERT_EQ(read_point(), 11u);
        ASSERT_EQ(solver::driver::testing::history_windows_held(), 1u);
        c.change();
        EXPECT_EQ(read_point(), c.after);
        EXPECT_EQ(record(".NP3", 1)[8], c.after == 0 ? 0 : c.after);
    }
    modeldb::ANALYSIS_CONTROL.restart_mode = 0;
}
