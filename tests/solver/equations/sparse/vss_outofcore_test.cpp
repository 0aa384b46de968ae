// Out-of-core factor storage: segments, the in-memory tail, the storage
// choice, and private segment files that two runs in one folder never share.
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "common/available_space.h"
#include "common/run_stop.h"
#include "tests/solver/equations/sparse/vss_test_support.h"
#include "tests/support/run_program.h"

namespace vsstest {
namespace {

// Factorises test matrices with the factor kept in memory or written to segment files, and checks
// the solutions, the files and how a run ends on failure. Each test first sets what steers the
// storage (VSS_MEMORY, the segment word limit, the reported free memory), then calls factor, then
// solve; the settings have to come before factor, which acts on them. The last test starts this
// same program twice, and the two children meet through marker files in a shared folder.
class VssOutOfCore : public VssTest {};

// Solves with the storage choice left to the solver, which must pick memory (mode 1). VSS_MEMORY
// is unset afterwards, so a test that wants out-of-core storage sets it after this call or has
// already factorised.
std::vector<double> in_core_solution(const SymMatrix& a, const std::vector<double>& b) {
    ::unsetenv("VSS_MEMORY");
    Solver s(a);
    s.factor();
    EXPECT_EQ(s.handle[vss::H_STORAGE_MODE], 1);
    return s.solve(b);
}

TEST_F(VssOutOfCore, SeveralSegmentsAndATailGiveTheInMemorySolution) {
    const SymMatrix a = elasticity_3d(8, 6, 5);
    const auto b = test_rhs(a.n);
    const auto reference = in_core_solution(a, b);
    std::int64_t below = 0, diag = 0;
    {
        // An in-memory run measures the two streams of the factor, so that the limits below follow
        // the matrix instead of being fixed numbers.
        Solver probe(a);
        probe.factor();
        std::tie(diag, below) = vss::testing::stream_words(probe.handle);
    }
    env("VSS_MEMORY", "2");
    vss::testing::set_segment_word_limit(below / 6);
    // Tail buffers of W = free / 16 words: a quarter of the below stream.
    common::set_available_memory_override(static_cast<std::uint64_t>(16 * (below / 4)));
    Solver s(a);
    s.factor();
    EXPECT_EQ(s.handle[vss::H_STORAGE_MODE], 2);
    EXPECT_GE(s.handle[vss::H_SEGMENTS], 6);
    // The tail starts at this supernode. Above 1 means that some supernodes went to disk; at most
    // the number of supernodes means that the tail is not empty.
    EXPECT_GT(s.handle[vss::H_TAIL_SUPERNODE], 1);
    EXPECT_LE(s.handle[vss::H_TAIL_SUPERNODE], s.handle[vss::H_SUPERNODES]);
    const auto x = s.solve(b);
    EXPECT_LT(relative_difference(x, reference), 1e-12);
    EXPECT_LT(relative_residual(a, x, b), 1e-10);

    // The segment files: private, in TMPDIR, holding the factor's words.
    const auto paths = vss::testing::segment_paths(s.handle);
    EXPECT_EQ(static_cast<std::int64_t>(paths.size()), 2 * s.handle[vss::H_SEGMENTS]);
    std::uintmax_t bytes = 0;
    for (const auto& p : paths) {
        EXPECT_EQ(p.parent_path(), tmp_);
        EXPECT_EQ(p.filename().string().substr(0, 6), "VSSTMP");
        // Exactly read and write for the owner (0600); an additional bit for group or others fails
        // the comparison.
        EXPECT_EQ(std::filesystem::status(p).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        bytes += std::filesystem::file_size(p);
    }
    EXPECT_GT(bytes, 0u);
    // Files 1, 2, ... numbered in decimal: segment k has files 2k-1 and 2k.
    std::set<std::string> prefixes;
    // Keeps the name up to and including its first dot, which leaves out the part that varies. A
    // name without a dot gives npos + 1 = 0, hence an empty string, which is not among the
    // expected ones.
    for (const auto& p : paths) prefixes.insert(p.filename().string().substr(0, p.filename().string().find('.') + 1));
    std::set<std::string> expected;
    for (std::int64_t k = 1; k <= 2 * s.handle[vss::H_SEGMENTS]; ++k) expected.insert("VSSTMP" + std::to_string(k) + ".");
    EXPECT_EQ(prefixes, expected);
    EXPECT_LT(bytes, static_cast<std::uintmax_t>(8 * (below + diag)));  // the tail is not written
    // The segment files belong in TMPDIR only, so none may turn up in the run's own folder. rfind
    // with position 0 tests for a prefix.
    for (const auto& e : std::filesystem::directory_iterator(dir()))
        EXPECT_EQ(e.path().filename().string().rfind("VSSTMP", 0), std::string::npos);

    s.release();
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(VssOutOfCore, ShortReadOfASegmentEndsTheRun) {
    env("VSS_MEMORY", "2");
    common::set_available_memory_override(16 * 1000);  // W = 1000 words
    const SymMatrix a = elasticity_3d(5, 4, 4);
    Solver s(a);
    s.factor();
    const auto paths = vss::testing::segment_paths(s.handle);
    ASSERT_FALSE(paths.empty());
    // Cut after the factorisation and before the solve, so that it is the reading back that finds
    // too few words.
    std::filesystem::resize_file(paths.front(), 0);  // the below-block words of segment 1
    EXPECT_THROW(s.solve(test_rhs(a.n)), common::RunStop);
    ASSERT_FALSE(screen_.empty());
    // The message has to name the file concerned, not merely report a failed read.
    EXPECT_NE(screen_.back().text.find(paths.front().string()), std::string::npos) << screen_.back().text;
}

TEST_F(VssOutOfCore, WholeFactorInTheTailWritesNoWords) {
    env("VSS_MEMORY", "2");
    const SymMatrix a = laplacian_3d(7, 6, 5);
    const auto b = test_rhs(a.n);
    Solver s(a);
    s.factor();
    EXPECT_EQ(s.handle[vss::H_STORAGE_MODE], 2);
    // A tail that starts at supernode 1 covers the whole factor. The two files of the one segment
    // are still created, but stay empty.
    EXPECT_EQ(s.handle[vss::H_TAIL_SUPERNODE], 1);
    const auto paths = vss::testing::segment_paths(s.handle);
    ASSERT_EQ(paths.size(), 2u);
    for (const auto& p : paths) EXPECT_EQ(std::filesystem::file_size(p), 0u);
    EXPECT_LT(relative_difference(s.solve(b), in_core_solution(a, b)), 1e-12);
}

TEST_F(VssOutOfCore, SegmentStartsWhereTheBelowWordsPassTheLimit) {
    const SymMatrix a = laplacian_2d(16, 14);
    std::int64_t below = 0;
    {
        Solver probe(a);
        probe.factor();
        below = vss::testing::stream_words(probe.handle).second;
    }
    env("VSS_MEMORY", "2");
    common::set_available_memory_override(16);  // W = 1: no tail
    // Tests both sides of the limit: a segment may hold exactly as many below words as the limit
    // allows, and a single word more opens a second one.
    for (auto [limit, segments] : {std::pair<std::int64_t, int>{below, 1}, {below - 1, 2}}) {
        SCOPED_TRACE(limit);
        vss::testing::set_segment_word_limit(limit);
        Solver s(a);
        s.factor();
        EXPECT_EQ(s.handle[vss::H_SEGMENTS], segments);
        // One past the last supernode stands for no tail at all.
        EXPECT_EQ(s.handle[vss::H_TAIL_SUPERNODE], s.handle[vss::H_SUPERNODES] + 1);
        const auto b = test_rhs(a.n);
        EXPECT_LT(relative_residual(a, s.solve(b), b), 1e-12);
    }
}

TEST_F(VssOutOfCore, MoreThanAHundredSegmentsEndTheRun) {
    env("VSS_MEMORY", "2");
    env("LOOP_LEVEL", "1");
    // With room for a single word, segments fill up at once and their number passes the maximum
    // during factor, before any solve.
    vss::testing::set_segment_word_limit(1);
    Solver s(laplacian_2d(30, 30));
    EXPECT_THROW(s.factor(), common::RunStop);
    EXPECT_TRUE(screen_has(11, 11, "                    file numbers > 100                      "));
}

TEST_F(VssOutOfCore, StorageChoice) {
    const SymMatrix a = elasticity_3d(6, 5, 4);
    const auto b = test_rhs(a.n);
    struct Case {
        const char* name;
        const char* vss_memory;  // nullptr: automatic
        bool trial_fails;
        int mode;
    };
    // The trial allocation decides only in automatic mode: with VSS_MEMORY at "1" the factor stays
    // in memory even though the trial fails, and with "2" it goes to disk although the trial
    // succeeds.
    for (const Case c : {Case{"automatic", nullptr, false, 1}, Case{"trial allocation fails", nullptr, true, 2},
                         Case{"forced in memory", "1", true, 1}, Case{"forced out of core", "2", false, 2}}) {
        SCOPED_TRACE(c.name);
        env("VSS_MEMORY", c.vss_memory ? std::optional<std::string>(c.vss_memory) : std::nullopt);
        vss::testing::fail_trial_allocation(c.trial_fails);
        common::set_available_memory_override(16 * 1000);  // W = 1000 words
        Solver s(a);
        s.factor();
        // The switch is not tied to one solver, so it is turned off before the solve and the next
        // test.
        vss::testing::fail_trial_allocation(false);
        EXPECT_EQ(s.handle[vss::H_STORAGE_MODE], c.mode);
        const auto [diag, below] = vss::testing::stream_words(s.handle);
        if (!c.trial_fails) {
            // The trial allocation of the in-memory arrays is made before any override.
            EXPECT_GE(s.handle[vss::H_PEAK_BYTES], 8 * (diag + below));
        }
        EXPECT_LT(relative_residual(a, s.solve(b), b), 1e-10);
    }
}

// Two runs in one folder at once: each child process factorises out of
// core, lists its segment files, waits until the other one holds its
// factor too, then solves. The child's test exists only in the child
// processes that the test below starts (VSS_TEST_CHILD set).
class ChildRunOfTwoRuns : public VssOutOfCore {
public:
    void TestBody() override;
};

// Initialised before main, because a test has to be registered before the framework starts
// running. The factory returns the fixture type VssOutOfCore, as tests of one suite must share one
// fixture class.
const bool child_run_registered = [] {
    if (std::getenv("VSS_TEST_CHILD"))
        ::testing::RegisterTest("VssOutOfCore", "ChildRun", nullptr, nullptr, __FILE__, __LINE__,
                                []() -> VssOutOfCore* { return new ChildRunOfTwoRuns; });
    return true;
}();

void ChildRunOfTwoRuns::TestBody() {
    const char* id = std::getenv("VSS_TEST_CHILD");
    ASSERT_NE(id, nullptr);
    const std::filesystem::path folder = std::getenv("VSS_TEST_FOLDER");
    // Both children work in the same folder and, with the next line, the same TMPDIR; that is what
    // makes a clash of names possible.
    std::filesystem::current_path(folder);
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    env("VSS_MEMORY", "2");
    vss::testing::set_segment_word_limit(20000);
    common::set_available_memory_override(16 * 1000);
    const SymMatrix a = elasticity_3d(7, 6, 5);
    Solver s(a);
    s.factor();
    {
        std::ofstream list(folder / (std::string("files.") + id));
        for (const auto& p : vss::testing::segment_paths(s.handle)) list << p.string() << '\n';
    }
    // The file's existence is the signal. It is written only after factor, so whoever sees it
    // knows that the other's segments are on disk.
    std::ofstream(folder / (std::string("ready.") + id)).put('x');
    const std::string other = std::string("ready.") + (std::string(id) == "1" ? "2" : "1");
    // The wait has a limit, so a child whose partner died fails at the check below instead of
    // hanging.
    const auto until = std::chrono::steady_clock::now() + testsupport::kHangLimit;
    while (!std::filesystem::exists(folder / other) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(folder / other));
    // Solving only now means that both factors were on disk together; a shared file would hold the
    // other run's words or lengths when it is read back.
    const auto b = test_rhs(a.n);
    EXPECT_LT(relative_residual(a, s.solve(b), b), 1e-10);
    s.release();
}

TEST_F(VssOutOfCore, TwoRunsInOneFolderUseTheirOwnFiles) {
    // On Linux this link leads to the running program, so the children are the same test binary.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto run = [&](const char* id) {
        testsupport::ProgramOptions o;
        o.cwd = dir();
        o.env = {{"VSS_TEST_CHILD", id}, {"VSS_TEST_FOLDER", dir().string()}};
        return testsupport::run_program(self, {"--gtest_filter=VssOutOfCore.ChildRun"}, o);
    };
    // Both must really run at once, as each child waits for the other. A deferred launch would
    // start the second only after the first had given up waiting.
    auto first = std::async(std::launch::async, run, "1");
    auto second = std::async(std::launch::async, run, "2");
    const auto r1 = first.get();
    const auto r2 = second.get();
    for (const auto* r : {&r1, &r2}) {
        EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
        // The exit code is not enough: a filter that matches no test also ends with 0.
        EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << r->out;
    }
    std::set<std::string> all;
    std::size_t listed = 0;
    for (const char* id : {"1", "2"}) {
        std::ifstream list(dir() / (std::string("files.") + id));
        std::string line;
        while (std::getline(list, line)) {
            ++listed;
            all.insert(line);
            EXPECT_EQ(std::filesystem::path(line).parent_path(), tmp_);
        }
    }
    // At least one segment of two files from each child; without this, two empty lists would pass
    // the comparison below.
    EXPECT_GE(listed, 4u);
    EXPECT_EQ(all.size(), listed);  // no file shared by the two runs
    EXPECT_TRUE(temp_files().empty());
    for (const auto& e : std::filesystem::directory_iterator(dir()))
        EXPECT_EQ(e.path().filename().string().rfind("VSSTMP", 0), std::string::npos);
}

} // namespace
} // namespace vsstest
