// Symbolic analysis through the job interface: factor sizes against
// CHOLMOD, row grouping, the ordering choice, the input checks and the
// statistics lines.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/run_stop.h"
#include "common/zeroed_array.h"
#include "tests/solver/equations/sparse/vss_test_support.h"

namespace vsstest {
namespace {

using vss::VssHandle;

// Turns the solver's one-based equation numbers into the zero-based ones cholmod_factor_entries is
// given. The vector is taken by value, so the caller's copy keeps its numbering.
std::vector<int> zero_based(std::vector<int> v) {
    for (int& x : v) --x;
    return v;
}

// A file that cannot be opened yields an empty string, not an exception, so a missing file shows
// up as a failed comparison in the test that reads it.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The structure job 1 is given for a matrix, as a maker of it (for an
// analysis started ahead).
vss::StructureMaker structure_of(const SymMatrix& m) {
    const VssInput in = to_vss_input(m);
    // The lambda holds its own copy of the input arrays, so the maker stays usable after the
    // matrix it was made from is gone. Returning true says there is a structure to analyse; the
    // `none` maker below returns false instead.
    return [in](std::vector<int>& row_lengths, vss::ScratchVector<int>& columns) {
        row_lengths = in.row_lengths;
        columns.assign(in.columns.begin(), in.columns.end());
        return true;
    };
}

struct EnvCase {
    const char* name;
    SymMatrix matrix;
    std::vector<std::pair<const char*, const char*>> env;
};

class VssAnalysis : public VssTest {
protected:
    // Unsets all three grouping and ordering variables before setting the case's own, so that a
    // setting of the case before cannot carry over into one that does not name it.
    void apply(const EnvCase& c) {
        for (const char* v : {"LOOP_LEVEL", "LUMP", "REORDER"}) env(v, std::nullopt);
        for (auto [k, v] : c.env) env(k, v);
    }
};

// The handle counts the entries below the diagonal only, while CHOLMOD's count includes the
// diagonal, hence the + n. A chain of 300 equations without fill has 299 in the handle and 299 +
// 300 = 599 in all. Equality needs a grouping that stores no extra zeros, which is why each case
// takes one equation per node, exact grouping, or groups that match the matrix's own dense blocks.
TEST_F(VssAnalysis, FactorEntriesEqualCholmodForTheSamePermutation) {
    // Both blocks are full, so the equations of a block share one structure and can be grouped
    // without extra entries. They are also positive definite (eigenvalues 1 and 3 for b2; 3, 3 and
    // 6 for b3), which keeps the products with a Laplacian positive definite.
    const std::vector<double> b2 = {2, 1, 1, 2};
    const std::vector<double> b3 = {4, 1, 1, 1, 4, 1, 1, 1, 4};
    const std::vector<EnvCase> cases = {
        {"2-D Laplacian, one equation per node", laplacian_2d(23, 17), {{"LOOP_LEVEL", "1"}}},
        {"3-D Laplacian, one equation per node", laplacian_3d(7, 8, 6), {{"LOOP_LEVEL", "1"}}},
        {"2-D Laplacian, exact grouping", laplacian_2d(20, 20), {{"LUMP", "NDQ"}}},
        {"3-D elasticity, compressed nodes", elasticity_3d(4, 3, 3), {}},
        {"3-D elasticity, exact grouping, nested dissection", elasticity_3d(3, 4, 2),
         {{"LUMP", "ndq"}, {"REORDER", "NDQ"}}},
        {"2-D blocks of two", kron_blocks(laplacian_2d(15, 12), b2, 2), {{"LOOP_LEVEL", "2"}}},
        {"3-D blocks of three, nested dissection", kron_blocks(laplacian_3d(5, 5, 5), b3, 3), {{"REORDER", "NDQ"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        apply(c);
        Solver s(c.matrix);
        s.factor();
        const std::vector<int> perm = zero_based(vss::testing::equation_permutation(s.handle));
        // Both counts are for the same order: the solver's own permutation is handed to CHOLMOD,
        // so a difference can only come from the symbolic factorisation and not from the choice of
        // ordering.
        EXPECT_EQ(s.handle[vss::H_FACTOR_ENTRIES] + c.matrix.n, cholmod_factor_entries(c.matrix, perm));
        EXPECT_EQ(s.handle[vss::H_STATUS], 0);
    }
}

TEST_F(VssAnalysis, InexactGroupingOnlyAddsEntries) {
    // Default grouping pairs Laplacian rows that are not alike: the
    // compressed structure is a superset of the exact one.
    const SymMatrix a = laplacian_2d(18, 14);
    Solver s(a);
    s.factor();
    const std::vector<int> perm = zero_based(vss::testing::equation_permutation(s.handle));
    EXPECT_GE(s.handle[vss::H_FACTOR_ENTRIES] + a.n, cholmod_factor_entries(a, perm));
    // Fewer nodes than equations shows that rows really were grouped; with one equation per node
    // the bound above would hold with equality and say nothing about inexact groups.
    EXPECT_LT(s.handle[vss::H_NODES], a.n);
}

TEST_F(VssAnalysis, RowGroupingFollowsLoopLevelAndLump) {
    // Row 1 leads with columns 2..7; row 8 and row 10 have no entries.
    std::vector<Entry> e;
    // The off-diagonal magnitudes of a row add up to 7 at most, so a diagonal of 20 keeps the
    // matrix positive definite and the residual check below measures the grouping, not the
    // conditioning.
    for (int i = 0; i < 10; ++i) e.push_back({i, i, 20.0});
    for (int c = 1; c <= 6; ++c) e.push_back({0, c, -1.0});
    // Gives row 1 the columns 2..7 and 10, while row 2 has just 3..7. The adjacency of row 2 is
    // thus only the start of what is left of row 1's, and exact grouping must still put rows 1 to
    // 6 into one node.
    e.push_back({0, 9, -1.0});
    for (int r = 1; r <= 5; ++r)
        for (int c = r + 1; c <= 6; ++c) e.push_back({r, c, -1.0});
    // Row 7 is coupled to 9 and not to its neighbour 8, and row 8 is not coupled to 9, so nodes
    // have to end after 7 and after 8. The next entry couples 9 to 10: the default grouping joins
    // these two, exact grouping keeps them apart because row 10 is empty.
    e.push_back({6, 8, -1.0});
    e.push_back({8, 9, -1.0});
    const SymMatrix a = from_entries(10, e);
    const std::vector<EnvCase> cases = {
        {"LOOP_LEVEL=1: one equation per node", a, {{"LOOP_LEVEL", "1"}}},
        {"default: up to three equations", a, {}},
        {"LOOP_LEVEL=x counts as the default", a, {{"LOOP_LEVEL", "x"}}},
        {"LOOP_LEVEL=6: up to six equations", a, {{"LOOP_LEVEL", "6"}}},
        {"LUMP=NDQ: rows whose adjacency starts row r's", a, {{"LUMP", "NDQ"}}},
    };
    // One list for each case above, in the same order. A list holds the one-based first equation
    // of each node and ends with n + 1 = 11: {1, 4, 7, 8, 9, 11} stands for nodes of 3, 3, 1, 1
    // and 2 equations.
    const std::vector<std::vector<int>> expected = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        {1, 4, 7, 8, 9, 11},
        {1, 4, 7, 8, 9, 11},
        {1, 7, 8, 9, 11},
        {1, 7, 8, 9, 10, 11},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        apply(cases[k]);
        Solver s(a);
        s.factor();
        EXPECT_EQ(vss::testing::node_start(s.handle), expected[k]);
        const auto x = s.solve(test_rhs(a.n));
        EXPECT_LT(relative_residual(a, x, test_rhs(a.n)), 1e-13);
    }
}

TEST_F(VssAnalysis, ExactGroupingFindsTheNodesOfElasticity) {
    env("LUMP", "NDQ");
    const SymMatrix a = elasticity_3d(3, 2, 2);
    Solver s(a);
    s.factor();
    // Three equations belong to each mesh node, so n / 3 means that no mesh node was split and no
    // two of them were merged.
    EXPECT_EQ(s.handle[vss::H_NODES], a.n / 3);
}

TEST_F(VssAnalysis, ReorderSelectsNestedDissectionAlone) {
    struct Case {
        const char* value;  // nullptr: not set
        bool nd_only;
    };
    // The accepted values show the rule: the first three characters decide, in all capitals or all
    // small letters. NDQUICK therefore counts as NDQ, while the mixed Ndq is treated like an unset
    // variable and both orderings are tried.
    for (const Case c : {Case{nullptr, false}, Case{"NDQ", true}, Case{"ndq", true}, Case{"Ndq", false},
                         Case{"NDQUICK", true}}) {
        SCOPED_TRACE(c.value ? c.value : "not set");
        // The file of the case before has to go first: one branch below compares the whole text
        // and the other requires that no file exists.
        std::filesystem::remove(dir() / "stats.log");
        vss::set_statistics_path(dir() / "stats.log");
        env("REORDER", c.value ? std::optional<std::string>(c.value) : std::nullopt);
        Solver s(laplacian_2d(12, 11));
        s.factor();
        if (c.nd_only) {
            // A measured size of -1 marks an ordering that was not tried, as distinct from 0,
            // which is a valid size for a matrix without couplings. The zero subscript count
            // confirms that minimum degree did not run.
            EXPECT_EQ(vss::testing::measured_mmd_size(s.handle), -1);
            EXPECT_EQ(vss::testing::mmd_subscript_count(s.handle), 0);
            // The line repeats the first three characters as they were set, without changing their
            // case: ndq stays in small letters and NDQUICK appears as NDQ.
            EXPECT_EQ(read_text(dir() / "stats.log"),
                      "  Rerodering Method Used                    =            " + std::string(c.value).substr(0, 3) +
                          "\n");
        } else {
            EXPECT_GE(vss::testing::measured_mmd_size(s.handle), 0);
            EXPECT_GE(vss::testing::measured_nd_size(s.handle), 0);
            EXPECT_FALSE(std::filesystem::exists(dir() / "stats.log"));
        }
    }
}

TEST_F(VssAnalysis, OrderingWithTheSmallerFactorWins) {
    env("LOOP_LEVEL", "1");  // one equation per node: the measured size is the factor's
    {
        SCOPED_TRACE("3-D grid: nested dissection");
        Solver s(laplacian_3d(12, 12, 12));
        s.factor();
        const auto mmd = vss::testing::measured_mmd_size(s.handle);
        const auto nd = vss::testing::measured_nd_size(s.handle);
        EXPECT_LT(nd, mmd);
        // The factor's size equals the smaller of the two measurements, which shows that the
        // ordering with that measurement is the one actually used.
        EXPECT_EQ(s.handle[vss::H_FACTOR_ENTRIES], nd);
    }
    {
        SCOPED_TRACE("chain: minimum degree, no fill");
        // A 300 by 1 grid is a chain. Eliminated from its ends it has one entry below the diagonal
        // in each column but the last, 299 in all. Nested dissection numbers separators last, and
        // eliminating the nodes between them creates fill.
        const SymMatrix a = laplacian_2d(300, 1);
        Solver s(a);
        s.factor();
        EXPECT_EQ(vss::testing::measured_mmd_size(s.handle), a.n - 1);
        EXPECT_GT(vss::testing::measured_nd_size(s.handle), a.n - 1);
        EXPECT_EQ(s.handle[vss::H_FACTOR_ENTRIES], a.n - 1);
    }
    {
        SCOPED_TRACE("tie: minimum degree stays");
        // No couplings at all: both orders give no fill; minimum degree
        // numbers isolated nodes in decreasing order.
        SymMatrix a = from_entries(5, {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}, {3, 3, 4}, {4, 4, 5}});
        Solver s(a);
        s.factor();
        EXPECT_EQ(vss::testing::measured_mmd_size(s.handle), vss::testing::measured_nd_size(s.handle));
        // With equal sizes the factor cannot tell which ordering was kept; only the decreasing
        // order identifies minimum degree.
        EXPECT_EQ(vss::testing::node_permutation(s.handle), (std::vector<int>{5, 4, 3, 2, 1}));
    }
}

// An analysis started ahead, from the structure the matrix will have, is
// taken by the next job 1 only when its matrix has exactly that structure
// and the analysis settings are unchanged; it then gives what the job's own
// analysis gives. Otherwise the job analyses its matrix as usual.
TEST_F(VssAnalysis, AnAnalysisStartedAheadServesOnlyItsOwnStructureAndSettings) {
    const SymMatrix a = elasticity_3d(6, 5, 4);
    // Couples the first and the last equation, so the structure differs from that of `a` in a
    // single entry while n stays the same. Only the structure is handed to the analysis, so the
    // value 1e-3 plays no part.
    const SymMatrix coupled = with_entry(a, {0, a.n - 1, 1e-3});
    const auto none = [](std::vector<int>&, vss::ScratchVector<int>&) { return false; };
    const auto short_rows = [&](std::vector<int>& row_lengths, vss::ScratchVector<int>& columns) {
        structure_of(a)(row_lengths, columns);
        columns.pop_back();  // the row lengths now reach past the columns
        return true;
    };
    struct Case {
        const char* name;
        vss::StructureMaker ahead;
        const char* loop_level_after_start;  // LOOP_LEVEL set between the start and job 1
        bool taken;
        // Cases that leave this member out get one thread; only the last case names its own count.
        const char* threads_at_start = "1";  // OMP_NUM_THREADS at the start (job 1 runs on one)
    };
    const std::vector<Case> cases = {
        {"the matrix's own structure", structure_of(a), nullptr, true},
        {"one coupling more", structure_of(coupled), nullptr, false},
        {"another grouping asked for after the start", structure_of(a), "1", false},
        {"no structure to give", none, nullptr, false},
        {"row lengths past the columns", short_rows, nullptr, false},
        // Nested dissection on several threads gives another order.
        {"started on four threads", structure_of(a), nullptr, false, "4"},
    };
    const auto b = test_rhs(a.n);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env("LOOP_LEVEL", std::nullopt);
        vss::release_retained_storage();  // no analysis of an earlier case to take back
        env("OMP_NUM_THREADS", c.threads_at_start);
        vss::start_structure_analysis(c.ahead);
        env("OMP_NUM_THREADS", "1");  // factorisations of one order give the same bits
        // Set after the start and before job 1, so the analysis ran under settings the job no
        // longer has and must be refused although the structure matches.
        if (c.loop_level_after_start) env("LOOP_LEVEL", c.loop_level_after_start);
        Solver s(a);
        s.factor();
        EXPECT_EQ(vss::testing::analysed_ahead(s.handle), c.taken);
        // Drops what the first factorisation left for reuse, so that `fresh` makes its own
        // analysis. The live factor in `s` is not affected: it is still solved with below.
        vss::release_retained_storage();
        Solver fresh(a);
        fresh.factor();
        EXPECT_FALSE(vss::testing::analysed_ahead(fresh.handle));
        EXPECT_EQ(vss::testing::node_start(s.handle), vss::testing::node_start(fresh.handle));
        EXPECT_EQ(vss::testing::node_permutation(s.handle), vss::testing::node_permutation(fresh.handle));
        EXPECT_EQ(vss::testing::equation_permutation(s.handle), vss::testing::equation_permutation(fresh.handle));
        // The peak of the bytes is compared too: a job that takes over an analysis must report the
        // memory it would have reported had it made the analysis itself.
        for (const int entry : {vss::H_FACTOR_ENTRIES, vss::H_MAXSUB, vss::H_SUBS_USED, vss::H_EXPANDED_SUBS,
                                vss::H_EXPAND_BUFFER, vss::H_NODES, vss::H_PEAK_BYTES})
            EXPECT_EQ(s.handle[entry], fresh.handle[entry]) << "handle entry " << entry;
        const auto x = s.solve(b);
        EXPECT_EQ(x, fresh.solve(b));
        EXPECT_LT(relative_difference(x, cholmod_solve(a, b)), 1e-8);
    }
    // An analysis started and never taken is dropped with the rest.
    vss::start_structure_analysis(structure_of(a));
    vss::release_retained_storage();
    Solver s(a);
    s.factor();
    EXPECT_FALSE(vss::testing::analysed_ahead(s.handle));
}

// A factor of some megabytes has its pages supplied while an analysis
// started ahead runs: the factorisation that takes that analysis takes the
// pages too (the reserve is gone afterwards) and gives the same bits as one
// without either; an analysis not taken gives its pages back.
TEST_F(VssAnalysis, PagesSuppliedAheadGoToTheFactorThatTakesTheAnalysis) {
    const SymMatrix a = elasticity_3d(13, 13, 13);
    const vss::StructureMaker structure = structure_of(a);
    const auto b = test_rhs(a.n);
    env("OMP_NUM_THREADS", "1");  // factorisations of one order give the same bits
    vss::release_retained_storage();
    Solver fresh(a);
    fresh.factor();
    // 2 << 20 is 2,097,152 entries, which at eight bytes each make 16,777,216 bytes. The test
    // stops here if the model is too small, since the checks on supplied pages are meant for a
    // factor of this size.
    ASSERT_GE(fresh.handle[vss::H_FACTOR_ENTRIES], std::int64_t{2} << 20);  // 16 MB and more of values
    const auto x = fresh.solve(b);
    vss::release_retained_storage();

    vss::start_structure_analysis(structure);
    Solver s(a);
    s.factor();
    EXPECT_TRUE(vss::testing::analysed_ahead(s.handle));
    EXPECT_EQ(common::page_reserve_length(), 0u);
    EXPECT_EQ(s.handle[vss::H_PEAK_BYTES], fresh.handle[vss::H_PEAK_BYTES]);
    // Exact equality, not a tolerance: the supplied pages must hold zeros just as fresh storage
    // does, or the factor's values would differ.
    EXPECT_EQ(s.solve(b), x);
    vss::release_retained_storage();

    vss::start_structure_analysis(structure);
    // Gives up the analysis with no job 1 in between; the pages reserved for its factor must go
    // with it.
    vss::drop_early_analysis();
    EXPECT_EQ(common::page_reserve_length(), 0u);
}

TEST_F(VssAnalysis, TooSmallSubscriptCapacityGrowsInsteadOfEndingTheRun) {
    const SymMatrix a = elasticity_3d(4, 4, 3);
    env("REORDER", "NDQ");
    Solver reference(a);
    reference.factor();
    // Room for one subscript is certain to be too little, which forces the growth path. The
    // setting belongs to no handle, so it is taken back after the factorisation to keep it from
    // later solvers.
    vss::testing::set_subscript_capacity(1);
    Solver s(a);
    s.factor();
    vss::testing::set_subscript_capacity(std::nullopt);
    EXPECT_EQ(s.handle[vss::H_FACTOR_ENTRIES], reference.handle[vss::H_FACTOR_ENTRIES]);
    EXPECT_GE(s.handle[vss::H_MAXSUB], s.handle[vss::H_SUBS_USED]);
    EXPECT_EQ(s.handle[vss::H_SUBS_USED], reference.handle[vss::H_SUBS_USED]);
    const auto b = test_rhs(a.n);
    EXPECT_LT(relative_residual(a, s.solve(b), b), 1e-12);
}

// ------------------------------------------------------------ input checks

struct BadInput {
    const char* name;
    std::vector<int> row_lengths;
    std::vector<int> columns;
    // Screen row and column where the message must begin.
    int line;
    int column;
    // Points into the strings at the top of the test, which therefore have to be declared before
    // the cases and outlive them.
    const char* text;
};

TEST_F(VssAnalysis, InputErrorsShowTheirTextAndEndTheRun) {
    const std::string in_matrix = "                    error in matrix                         ";
    const std::string error0 = "                    error(0) in input matrix                ";
    const std::string error1 = "                    error(1) in input matrix                ";
    const std::string error2 = "                    error(2) in input matrix                ";
    // All cases have n = 3. Row lengths count the entries right of the diagonal and columns are
    // one-based, so a valid column lies above its row number and at most at 3. Lengths {1, 2, 0}
    // ask for three entries where two are given. Column 0 and a column equal to the row get the
    // same message, as neither lies above the row.
    const std::vector<BadInput> cases = {
        {"columns out of order", {2, 0, 0}, {3, 2}, 21, 11, in_matrix.c_str()},
        {"a column twice", {2, 0, 0}, {2, 2}, 21, 11, in_matrix.c_str()},
        {"row longer than n", {4, 0, 0}, {2, 3, 3, 3}, 11, 11, error0.c_str()},
        {"negative row length", {-1, 0, 0}, {}, 11, 11, error0.c_str()},
        {"rows longer than the entries", {1, 2, 0}, {2, 3}, 11, 11, error0.c_str()},
        {"column above n", {2, 0, 0}, {2, 5}, 11, 11, error1.c_str()},
        {"column equal to the row", {0, 1, 0}, {2}, 11, 11, error2.c_str()},
        {"column zero", {0, 1, 0}, {0}, 11, 11, error2.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a message left by the case before could satisfy the check, as several cases
        // expect the same text at the same place.
        screen_.clear();
        VssHandle h;
        vss::VssControl control;
        // The diagonal has no zero, so the run cannot be stopped by the zero diagonal check in
        // place of the structure check under test.
        std::vector<double> diag = {4, 4, 4}, rhs(3), sol(3);
        std::vector<int> lengths = c.row_lengths, cols = c.columns;
        std::vector<double> values(cols.size(), -1.0);
        vss::VssArgs a{3, static_cast<int>(cols.size()), diag, rhs, values, lengths, cols, sol, &h};
        EXPECT_THROW(vss::VSS_JOB(1, a, control), common::RunStop);
        EXPECT_TRUE(screen_has(c.line, c.column, c.text));
    }
    // The numbers of error(0): row, row length and n.
    screen_.clear();
    VssHandle h;
    vss::VssControl control;
    std::vector<double> diag = {4, 4, 4}, rhs(3), sol(3), values(4, -1.0);
    std::vector<int> lengths = {4, 0, 0}, cols = {2, 3, 3, 3};
    vss::VssArgs a{3, 4, diag, rhs, values, lengths, cols, sol, &h};
    EXPECT_THROW(vss::VSS_JOB(1, a, control), common::RunStop);
    EXPECT_TRUE(screen_has(12, 21, "i=") && screen_has(12, 24, "1") && screen_has(12, 31, "KPT=") &&
                screen_has(12, 36, "4") && screen_has(12, 46, "NEQ=") && screen_has(12, 51, "3"));
}

// The row lengths are 1, 0, 1, 0: a length of zero is valid, unlike the negative one above.
// Equation 2 is coupled to nothing, while equation 4 is reached only through row 3.
TEST_F(VssAnalysis, EmptyRowsAreValid) {
    // Row 2 and the last row have no stored entries.
    const SymMatrix a = from_entries(4, {{0, 0, 4}, {1, 1, 4}, {2, 2, 4}, {3, 3, 4}, {0, 2, -1}, {2, 3, -1}});
    Solver s(a);
    s.factor();
    const auto b = test_rhs(4);
    EXPECT_LT(relative_residual(a, s.solve(b), b), 1e-15);
}

TEST_F(VssAnalysis, ZeroDiagonalStopsTheRunAfterTheDump) {
    env("I_DUMP", "1");
    // The folder is remembered from one job 1 to the next; forgetting it makes this test's dump
    // choose a new one.
    vss::testing::reset_dump_folder();
    const SymMatrix a = from_entries(3, {{0, 0, 4}, {1, 1, 0.0}, {2, 2, 4}, {0, 1, -1}, {1, 2, -1}});
    Solver s(a);
    EXPECT_THROW(s.factor(), common::RunStop);
    EXPECT_EQ(s.handle[vss::H_STATUS], vss::STATUS_ZERO_DIAGONAL);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Singular Stiffness matrix"}));
    const auto folder = vss::dump_folder();
    // Stops the test here, because joining a file name to an empty path would look in the current
    // directory.
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "K.DIAG"));
    vss::testing::reset_dump_folder();
}

// ---------------------------------------------------------------- dumps

TEST_F(VssAnalysis, DumpWritesSixFilesIntoAFolderOfItsOwn) {
    env("I_DUMP", "1");
    vss::testing::reset_dump_folder();
    const SymMatrix a = laplacian_2d(4, 3);  // 12 equations, 17 off-diagonal entries
    {
        Solver s(a);
        const auto b = test_rhs(a.n);
        // Job 1 writes K.RHS, so the right-hand side has to be in the solver's array before
        // factor() and not just before a solve.
        std::copy(b.begin(), b.end(), s.rhs.begin());
        s.factor();
    }
    const auto folder = vss::dump_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.parent_path(), dir());
    EXPECT_EQ(folder.filename().string().substr(0, 5), "NEWK.");
    // The folder is open to its owner alone; the mask leaves out the special mode bits.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    const VssInput in = to_vss_input(a);
    std::istringstream diag(read_text(folder / "K.DIAG"));
    for (double d : in.diagonal) {
        double v = 0;
        ASSERT_TRUE(diag >> v);
        EXPECT_EQ(v, d);
    }
    std::istringstream coefs(read_text(folder / "K11.COEFS"));
    for (double d : in.values) {
        double v = 0;
        ASSERT_TRUE(coefs >> v);
        EXPECT_EQ(v, d);
    }
    std::istringstream rhs(read_text(folder / "K.RHS"));
    for (double d : test_rhs(a.n)) {
        double v = 0;
        ASSERT_TRUE(rhs >> v);
        EXPECT_EQ(v, d);
    }
    std::string ptrs;
    // Ends one row early: the last row has nothing right of the diagonal, and its line of zero is
    // added in the comparison below. A line takes ten characters, a newline and the terminator, 12
    // of the buffer's 16.
    for (int i = 0; i + 1 < a.n; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%10d\n", in.row_lengths[static_cast<std::size_t>(i)]);
        ptrs += line;
    }
    EXPECT_EQ(read_text(folder / "K.PTRS"), ptrs + "         0\n");
    const std::string indxs = read_text(folder / "K11.INDXS");
    // 17 indices at six a line make lines of 6, 6 and 5. Six fields of ten characters fill the
    // first 60 characters, so no newline may fall among them.
    EXPECT_EQ(std::count(indxs.begin(), indxs.end(), '\n'), 3);  // 17 indices, six per line
    EXPECT_EQ(indxs.substr(0, 60).find('\n'), std::string::npos);
    std::istringstream idx(indxs);
    for (int c : in.columns) {
        int v = 0;
        ASSERT_TRUE(idx >> v);
        EXPECT_EQ(v, c);
    }
    EXPECT_EQ(read_text(folder / "K.INFO"), " IDUM,IDUM,IDUM,NEQ,NEQ,K,IDUM,IDUM,IDUM,IDUM\n 1 1 1 12 12 17 1 1 1 1\n");

    // Every job 1 writes them again from the start.
    {
        // No reset comes before this job, so it writes to the same folder. The 2 by 2 grid has 4
        // equations and 4 couplings, and a match of the whole text shows that the file was
        // replaced and not appended to.
        Solver s(laplacian_2d(2, 2));
        s.factor();
    }
    EXPECT_EQ(read_text(folder / "K.INFO"), " IDUM,IDUM,IDUM,NEQ,NEQ,K,IDUM,IDUM,IDUM,IDUM\n 1 1 1 4 4 4 1 1 1 1\n");
    vss::testing::reset_dump_folder();
}

// ----------------------------------------------------------- statistics

TEST_F(VssAnalysis, StatisticsLinesGoToStandardOutputAndTheFile) {
    env("PRINT_MEMORY", "1");
    const SymMatrix a = laplacian_3d(6, 6, 6);
    testing::internal::CaptureStdout();
    {
        Solver s(a);
        s.factor();
        s.solve(test_rhs(a.n));
        s.release();
        // Release brings the held bytes back to zero but leaves the peak, which can still be read
        // afterwards.
        EXPECT_EQ(s.handle[vss::H_HELD_BYTES], 0);
        EXPECT_GT(s.handle[vss::H_PEAK_BYTES], 0);
        EXPECT_EQ(s.handle[vss::H_PRINT_MEMORY], 1);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // In the order the jobs print them. The label for the maximum occurs three times with the same
    // text, so only its position tells which job it belongs to.
    const std::vector<std::string> labels = {
        "CPU TIME FOR REORDERING              (Sec)=", "TOTAL MEMORY ALLOCTED IN VSS_MEM (M.Bytes)=",
        "MAXIMUM MEMORY ALLOCATED         (M.Bytes)=", "CPU TIME FOR EXPAND                  (Sec)=",
        "CPU TIME FOR NUMERIC FACTORIZATION   (Sec)=", "TOTAL MEMORY ALLOCTED IN VSS     (M.Bytes)=",
        "MAXIMUM MEMORY ALLOCATED         (M.Bytes)=", "CPU TIME FOR NUMERIC SOLUTION        (Sec)=",
        "TOTAL MEMORY ALLOCTED IN VSS_FREE(M.Bytes)=", "MAXIMUM MEMORY ALLOCATED         (M.Bytes)="};
    std::istringstream lines(out);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line)) {
        // Two leading characters, a label of 43 and a number field of 15 make 60; the substring
        // below cuts out the label alone.
        EXPECT_EQ(line.size(), 60u) << line;
        got.push_back(line.substr(2, 43));
    }
    EXPECT_EQ(got, labels);
    EXPECT_NE(out.find("TOTAL MEMORY ALLOCTED IN VSS_FREE(M.Bytes)=           0.00\n"), std::string::npos);

    std::istringstream file(read_text(dir() / "stats.log"));
    std::vector<std::string> in_file;
    while (std::getline(file, line)) in_file.push_back(line.substr(2, 43));
    // The file gets fewer lines than standard output: the memory totals of VSS_MEM and VSS_FREE,
    // each with the maximum that follows it, are printed only.
    EXPECT_EQ(in_file, (std::vector<std::string>{labels[0], labels[3], labels[4], labels[5], labels[6], labels[7]}));
}

TEST_F(VssAnalysis, NoStatisticsWithoutPrintMemory) {
    testing::internal::CaptureStdout();
    Solver s(laplacian_2d(5, 5));
    s.factor();
    s.solve(test_rhs(25));
    // Released while the output is still captured, because job 3 has statistics lines of its own
    // that must stay silent too.
    s.release();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // REORDER has to be unset as well for this to hold, since choosing nested dissection writes a
    // line to the file even without PRINT_MEMORY.
    EXPECT_FALSE(std::filesystem::exists(dir() / "stats.log"));
}

} // namespace
} // namespace vsstest
