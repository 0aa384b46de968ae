// The hybrid bricks formed ahead of the element loop on the worker threads:
// the same bits as forming element after element on one thread, and refused
// wherever an element's inputs differ from what was gathered for it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "solid_model.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_records.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/elements/continuum/hex_core.h"
#include "solver/elements/continuum/hybrid_hex_ahead.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/materials/assumed_stress_hex.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/thread_count.h"
#include "tests/support/child_process.h"

using namespace solver;
using materials::HybridHexForms;

namespace {

using testsupport::ThreadCount;

bool same_bits(std::span<const double> a, std::span<const double> b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class HybridHexAhead : public soltest::SolidFixture {
protected:
    // 2,304 elements: a run of blocks from element 1 holds 64, 128, 256, 512,
    // 1,024 and the last 320 of them (elements 1-64, 65-192, 193-448,
    // 449-960, 961-1,984, 1,985-2,304).
    static constexpr int kNx = 12, kNy = 12, kNz = 16;
    // A distorted block of hybrid bricks under a smooth displacement field,
    // elements other_from .. other_to of another material.
    void make_model(std::int32_t other_from, std::int32_t other_to) {
        brick(kNx, kNy, kNz, kNx, kNy, kNz, 8);
        std::uint32_t seed = 12345;
        const auto jitter = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return 0.3 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
        };
        for (auto& n : nodes_) n.x += jitter(), n.y += jitter(), n.z += jitter();
        set_material(2, {70000.0, 0.33});
        for (std::int32_t e = other_from; e <= other_to; ++e) elements_[static_cast<std::size_t>(e - 1)].material = 2;
        build();
        std::vector<double> u(static_cast<std::size_t>(equations::EQUATION_NUMBERS.VEC_LEN));
        for (std::size_t i = 0; i < u.size(); ++i) u[i] = 1e-3 * std::sin(0.37 * static_cast<double>(i));
        set_displacements(u);
    }

    std::int32_t element_count() const { return static_cast<std::int32_t>(elements_.size()); }

    // Every element's packed stiffness and internal forces, formed through
    // the group routine element after element.
    std::vector<double> form_all() {
        std::vector<double> out;
        equations::ELEM_LOOP.HEADER_GROUP = 0;  // the pass sets its groups up afresh
        for (std::int32_t e = 1; e <= element_count(); ++e) {
            EXPECT_EQ(element_stiffness(e), 24);
            const auto& K = elements::ELEM_STIFF_WORK.K;
            const auto& f = elements::ELEM_NODE_DATA.fint;
            out.insert(out.end(), K.begin(), K.begin() + 300);
            out.insert(out.end(), f.begin(), f.begin() + 24);
        }
        elements::HYBRID_HEX_AHEAD_SETTLE();
        return out;
    }

    // The printout of one stress pass over every element.
    std::string stress_printout() {
        const std::size_t before = report().size();
        auto& loop = equations::ELEM_LOOP;
        loop.current = 0;
        loop.HEADER_GROUP = 0;
        loop.STRESS_HEADER_GROUP = 0;
        equations::PHASE_CODE = 2;
        driver::STEP_STATE.STRESS_PASS_KIND = 1;
        std::vector<double> f(static_cast<std::size_t>(equations::EQUATION_NUMBERS.VEC_LEN), 0.0);
        for (std::int32_t e = 1; e <= element_count(); ++e) {
            if (elements::SET_EGROUP(e) != 0) continue;
            equations::GROUP_DISPATCH(driver::VECTORS.DIAG_ADDR, f);
        }
        elements::HYBRID_HEX_AHEAD_SETTLE();
        equations::PHASE_CODE = 0;
        driver::STEP_STATE.STRESS_PASS_KIND = 0;
        return report().substr(before);
    }

    // The inputs the element routine hands the formation of element e.
    void inputs_of(std::int32_t e, std::array<double, 24>& x, std::array<double, 24>& q) const {
        const auto& el = elements_[static_cast<std::size_t>(e - 1)];
        for (std::size_t k = 0; k < 8; ++k) {
            const auto& n = nodes_[static_cast<std::size_t>(el.nodes[k] - 1)];
            x[3 * k] = static_cast<float>(n.x);
            x[3 * k + 1] = static_cast<float>(n.y);
            x[3 * k + 2] = static_cast<float>(n.z);
            for (int dof = 1; dof <= 3; ++dof) {
                const std::int32_t r = eq(el.nodes[k], dof);
                q[3 * k + static_cast<std::size_t>(dof - 1)] = driver::VECTORS.DISP_CUR[static_cast<std::size_t>(r - 1)];
            }
        }
    }

    static std::array<double, 36> isotropic(double E, double nu) {
        std::array<double, 36> D{};
        const double l = E * nu / ((1 + nu) * (1 - 2 * nu)), G = E / (2 * (1 + nu));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) D[static_cast<std::size_t>(i + 6 * j)] = l + (i == j ? 2 * G : 0.0);
        for (int i = 3; i < 6; ++i) D[static_cast<std::size_t>(i + 6 * i)] = G;
        return D;
    }

    const HybridHexForms* ask(std::int32_t e, const std::array<double, 36>& D, bool forces = true,
                              std::optional<std::size_t> nudged = std::nullopt) const {
        std::array<double, 24> x{}, q{};
        inputs_of(e, x, q);
        if (nudged) q[*nudged] = std::nextafter(q[*nudged], 1.0);
        return elements::HYBRID_HEX_AHEAD(e, x, D, q, forces, true);
    }

    struct Passes {
        std::vector<double> formed;
        std::string printed;
        elements::HybridHexAheadCounts counts;  // counted over both passes
        std::int64_t stresses_taken = 0;        // assumed stresses taken from tables formed ahead
    };
    // A stiffness and a stress pass on `threads` threads.
    Passes both_passes(const char* threads) {
        const ThreadCount count(threads);
        const auto before = elements::hybrid_hex_ahead_counts();
        const auto stresses_before = materials::hybrid_hex_stresses_taken();
        Passes p;
        p.formed = form_all();
        p.printed = stress_printout();
        const auto after = elements::hybrid_hex_ahead_counts();
        p.counts = {after.formed - before.formed, after.taken - before.taken, after.refused - before.refused,
                    after.points_taken - before.points_taken};
        p.stresses_taken = materials::hybrid_hex_stresses_taken() - stresses_before;
        return p;
    }
};

TEST_F(HybridHexAhead, WorkerThreadsFormTheSameBitsAsOneThread) {
    // One element of another material inside the second block.
    make_model(1500, 1500);
    const Passes one = both_passes("1");
    const Passes four = both_passes("4");
    ASSERT_EQ(one.formed.size(), static_cast<std::size_t>(element_count()) * 324);
    EXPECT_TRUE(same_bits(one.formed, four.formed));
    EXPECT_FALSE(one.printed.empty());
    EXPECT_EQ(one.printed, four.printed);
    // One thread forms every element itself; four take every element's forms
    // from the look-ahead in both passes but the one of the other material.
    EXPECT_EQ(one.counts.taken, 0);
    EXPECT_EQ(four.counts.taken, 2 * (element_count() - 1));
    EXPECT_EQ(four.counts.refused, 2);
    // The points come with the forms in the stiffness pass; in the stress
    // pass the assumed stresses at the corners, the centre and the points
    // (17 an element) do.
    EXPECT_EQ(one.counts.points_taken, 0);
    EXPECT_EQ(four.counts.points_taken, element_count() - 1);
    EXPECT_EQ(one.stresses_taken, 0);
    EXPECT_EQ(four.stresses_taken, 17 * (element_count() - 1));
}

TEST_F(HybridHexAhead, AMaterialChangeInsideABlockOpensARunOfItsOwn) {
    // Elements 1,200 on are of another material: the rest of the block of
    // elements 961-1,984 forms itself, a run of blocks for the new material
    // starts after it.
    make_model(1200, kNx * kNy * kNz);
    const Passes one = both_passes("1");
    const Passes four = both_passes("4");
    EXPECT_TRUE(same_bits(one.formed, four.formed));
    EXPECT_EQ(one.printed, four.printed);
    EXPECT_EQ(one.counts.taken, 0);
    EXPECT_EQ(four.counts.taken, 2 * (1199 + (kNx * kNy * kNz - 1984)));
    EXPECT_EQ(four.counts.refused, 2 * (1984 - 1199));
}

TEST_F(HybridHexAhead, FormsAreTakenOnlyForTheInputsTheyWereMadeFrom) {
    make_model(0, -1);
    const ThreadCount threads("4");
    const auto D = isotropic(200000.0, 0.3);
    elements::HYBRID_HEX_AHEAD_SETTLE();
    const HybridHexForms* first = ask(1, D);
    ASSERT_NE(first, nullptr);
    std::array<double, 24> x{}, q{};
    inputs_of(1, x, q);
    HybridHexForms own;
    ASSERT_TRUE(materials::HYBRID_HEX_FORMS(x, D, q, true, true, own));
    EXPECT_TRUE(same_bits(first->packed, own.packed));
    EXPECT_TRUE(same_bits(first->fint, own.fint));
    EXPECT_TRUE(same_bits(first->beta, own.beta));
    EXPECT_TRUE(same_bits(first->t0, own.t0));

    auto other_D = D;
    other_D[0] = std::nextafter(other_D[0], 0.0);
    EXPECT_EQ(ask(2, D, true, 5), nullptr) << "a displacement one ulp apart";
    EXPECT_EQ(ask(3, other_D), nullptr) << "a material matrix one ulp apart";
    EXPECT_EQ(ask(4, D, false), nullptr) << "forces not asked when the block was formed with them";
    for (std::int32_t e = 5; e <= 20; ++e) EXPECT_NE(ask(e, D), nullptr);
    // The next block was formed behind the first one (this one mostly took
    // its forms).
    EXPECT_NE(ask(65, D), nullptr);
    // A pass that starts again forms afresh for what it meets.
    EXPECT_NE(ask(1, other_D), nullptr);
    elements::HYBRID_HEX_AHEAD_SETTLE();
}

// Elements asked one after another across the blocks of a run (each twice
// the one before, from 64 elements to 1,024), at the edges of the pool's
// chunks and of the blocks, are the forms of their own inputs.
TEST_F(HybridHexAhead, ElementsAcrossTheBlocksOfARunGetTheFormsOfTheirOwnInputs) {
    make_model(0, -1);
    const ThreadCount threads("4");
    const auto D = isotropic(200000.0, 0.3);
    elements::HYBRID_HEX_AHEAD_SETTLE();
    const auto before = elements::hybrid_hex_ahead_counts();
    for (const std::int32_t e : {1, 64, 65, 66, 128, 129, 192, 193, 448, 449, 700, 960, 961, 1984}) {
        SCOPED_TRACE(e);
        const HybridHexForms* ahead = ask(e, D);
        ASSERT_NE(ahead, nullptr);
        std::array<double, 24> x{}, q{};
        inputs_of(e, x, q);
        HybridHexForms own;
        ASSERT_TRUE(materials::HYBRID_HEX_FORMS(x, D, q, true, true, own));
        EXPECT_TRUE(same_bits(ahead->packed, own.packed));
        EXPECT_TRUE(same_bits(ahead->fint, own.fint));
        EXPECT_TRUE(same_bits(ahead->beta, own.beta));
    }
    // Each block was formed behind the one before, the last one too, and
    // every one is counted whole: the model's elements once each.
    EXPECT_NE(ask(1985, D), nullptr);
    EXPECT_EQ(elements::hybrid_hex_ahead_counts().formed - before.formed, element_count());
    elements::HYBRID_HEX_AHEAD_SETTLE();
}

// Under large displacements the workers form each element's whole matrix
// with its points: the forms' stiffness with the initial-stress terms of the
// points added in the rule's order. It must be the matrix the element's
// routine forms itself on one thread, where SOL_STIFFNESS adds each point's
// terms to the forms' stiffness in ELEM_STIFF_WORK.K; and it is given only
// for the stress factor it was formed with.
TEST_F(HybridHexAhead, TheWholeMatrixIsWhatThePointLoopAddsToTheForms) {
    make_model(0, -1);
    const ThreadCount threads("4");
    const auto D = isotropic(200000.0, 0.3);
    const double g = 1 / std::sqrt(3.0);
    elements::HybridHexRule rule;
    std::size_t n = 0;
    for (const double r : {-g, g})
        for (const double s : {-g, g})
            for (const double t : {-g, g}) rule.points[n++] = {r, s, t, 1.0, 1.0, 1.0};
    rule.matrix = true;
    rule.stress_factor = 0.75;
    auto other_factor = rule;
    other_factor.stress_factor = std::nextafter(0.75, 1.0);

    auto& dofs = equations::ELEM_LAYOUT_WORDS.ELEM_DOF_COUNT;
    auto& factor = driver::STEP_RESET.geometric_factor;
    const auto saved_dofs = dofs;
    const double saved_factor = factor;
    dofs = 24;
    factor = rule.stress_factor;
    elements::HYBRID_HEX_AHEAD_SETTLE();
    // Across the first blocks' edges, and one asked with another factor.
    for (const std::int32_t e : {1, 64, 65, 66, 200}) {
        SCOPED_TRACE(e);
        std::array<double, 24> x{}, q{};
        inputs_of(e, x, q);
        ASSERT_NE(elements::HYBRID_HEX_AHEAD(e, x, D, q, true, true, nullptr, e == 66 ? &other_factor : &rule), nullptr);
        if (e == 66) {
            EXPECT_EQ(elements::HYBRID_HEX_AHEAD_POINTS(), nullptr) << "points formed for another stress factor";
            EXPECT_EQ(elements::HYBRID_HEX_AHEAD_MATRIX(), nullptr);
            continue;
        }
        std::vector<double>* const whole = elements::HYBRID_HEX_AHEAD_MATRIX();
        ASSERT_NE(whole, nullptr);
        // The element's own point loop on one thread.
        HybridHexForms own;
        ASSERT_TRUE(materials::HYBRID_HEX_FORMS(x, D, q, true, true, own));
        auto& K = elements::ELEM_STIFF_WORK.K;
        std::fill(K.begin(), K.end(), 0.0);
        std::copy(own.packed.begin(), own.packed.end(), K.begin());
        for (const auto& pt : rule.points) {
            std::array<double, 24> dNdx{};
            const double det = elements::HEX8_POINT_DERIVATIVES(pt[0], pt[1], pt[2], x, dNdx);
            std::copy(dNdx.begin(), dNdx.end(), elements::ELEM_JACOBIAN_WORK.dNdx.begin());
            materials::HYBRID_HEX_STRESS_AT(own, -pt[0], -pt[1], -pt[2], elements::SHARED_KERNEL_WORK.stress);
            elements::SOL_STIFFNESS(pt[3] * pt[4] * pt[5] * std::abs(det), 1, 1);
        }
        EXPECT_TRUE(same_bits(*whole, std::span<const double>(K.data(), 300)));
        EXPECT_FALSE(same_bits(*whole, own.packed)) << "the points added no terms";
        // Taken by swapping its storage, as the queued entry takes it.
        std::vector<double> taken;
        std::swap(taken, *whole);
        EXPECT_EQ(taken.size(), 300u);
    }
    elements::HYBRID_HEX_AHEAD_SETTLE();
    dofs = saved_dofs;
    factor = saved_factor;
}

TEST_F(HybridHexAhead, APoorBlockStopsTheLookAheadForABlockOfElements) {
    make_model(0, -1);
    const ThreadCount threads("4");
    const auto D = isotropic(200000.0, 0.3);
    auto other_D = D;
    other_D[7] *= 1.5;
    elements::HYBRID_HEX_AHEAD_SETTLE();
    ASSERT_NE(ask(1, D), nullptr);
    // Elements whose material matrix differs from the one the first block
    // (elements 1-64) was formed with (as with temperature-dependent
    // properties) are refused.
    for (std::int32_t e = 2; e <= 64; ++e) ASSERT_EQ(ask(e, other_D), nullptr);
    const auto formed = elements::hybrid_hex_ahead_counts().formed;
    // The block behind was thrown away; the next 1,024 elements (65-1,088)
    // form themselves, even with the matrix the blocks were formed with.
    EXPECT_EQ(ask(65, D), nullptr);
    EXPECT_EQ(ask(1088, D), nullptr);
    EXPECT_EQ(elements::hybrid_hex_ahead_counts().formed, formed);
    // Past them a new run of blocks starts.
    EXPECT_NE(ask(1089, D), nullptr);
    EXPECT_GT(elements::hybrid_hex_ahead_counts().formed, formed);
    elements::HYBRID_HEX_AHEAD_SETTLE();
}

TEST_F(HybridHexAhead, OneThreadFormsNothingAhead) {
    make_model(0, -1);
    const ThreadCount threads("1");
    elements::HYBRID_HEX_AHEAD_SETTLE();
    const auto before = elements::hybrid_hex_ahead_counts();
    EXPECT_EQ(ask(1, isotropic(200000.0, 0.3)), nullptr);
    EXPECT_EQ(elements::hybrid_hex_ahead_counts().formed, before.formed);
}

// Whole runs of a block of 11 x 11 x 11 bricks (two blocks of the
// look-ahead) by make-model and NOLVA on one and on four threads: a linear
// run, and one under large displacements in two increments with the tangent
// formed at every iteration (the initial-stress terms of the points formed
// ahead). The skyline solver solves alike on any thread count, so the
// printed report and every result file must agree byte for byte; only the
// figures of elapsed time may differ (the timing lines of the report, the log
// and the model summary).
struct AheadRunCase {
    const char* name;
    bool large;
};

class HybridHexAheadRun : public testsupport::InTempDir, public ::testing::WithParamInterface<AheadRunCase> {
protected:
    static std::string model_text(bool large) {
        constexpr int n = 11;
        std::ostringstream m;
        if (large)
            m << "control end_time 1.0\ncontrol input_increment 0.5\ncontrol iteration_limit 30\n"
              << "control ITERATION_METHOD 2\ncontrol reform_interval 1\ncontrol equilibrium_interval 1\n"
              << "control SOLUTION_CONTROL_MODE 0\ncontrol SOLVER_OPTION 1\ngroup 1 45 0 0 0 0 0 1\n";
        else
            m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\ngroup 1 45\n";
        m << "material 1 ex=200000.0 nuxy=0.3\n"
          << "brick 1 1  1 1 0  0.0 0.0 0.0  11.0 11.0 11.0  11 11 11\nrestrain-plane x 0.0 111\n";
        const char* load = large ? " 3 -2000.0\n" : " 3 -10.0\n";
        for (int k = 0; k <= n; ++k)
            for (int j = 0; j <= n; ++j) m << "force " << 1 + n + (n + 1) * (j + (n + 1) * k) << load;
        return m.str();
    }

    // The report without the lines that carry elapsed time.
    static std::string report_without_times(const std::string& text) {
        std::istringstream in(text);
        std::string line, out;
        while (std::getline(in, line))
            if (line.find("Time for") == std::string::npos && line.find("T I M E") == std::string::npos) out += line + "\n";
        return out;
    }

    void run_on(const std::string& threads) {
        const auto folder = dir() / threads;
        std::filesystem::create_directories(folder);
        write_file(threads + "/brick.model", model_text(GetParam().large));
        auto o = testsupport::solver_run_options(folder);
        o.env["OMP_NUM_THREADS"] = threads;
        auto r = testsupport::run_program("make-model", {(folder / "brick.model").string(), "brick"}, o);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        r = testsupport::run_program("NOLVA", {"-batch", "brick"}, o);
        ASSERT_EQ(r.exit_code, 1) << r.err;
    }
};

TEST_P(HybridHexAheadRun, FourThreadsPrintAndStoreWhatOneThreadDoes) {
    run_on("1");
    run_on("4");
    const std::string report = testsupport::file_text(dir() / "1" / "brick.OUT");
    ASSERT_NE(report.find("HYBRID for 8-node Elements"), std::string::npos) << "the bricks are the hybrid ones";
    EXPECT_EQ(report_without_times(report), report_without_times(testsupport::file_text(dir() / "4" / "brick.OUT")));
    int compared = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir() / "1")) {
        const auto ext = e.path().extension().string();
        if (ext == ".OUT" || ext == ".LOG" || ext == ".MAS") continue;
        EXPECT_EQ(testsupport::file_text(e.path()), testsupport::file_text(dir() / "4" / e.path().filename())) << e.path().filename();
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

INSTANTIATE_TEST_SUITE_P(Runs, HybridHexAheadRun,
                         ::testing::Values(AheadRunCase{"linear", false}, AheadRunCase{"large_displacements", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
