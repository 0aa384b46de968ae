// The Krylo library through its two entry points, with callbacks that serve
// small models from memory. Oracles: closed forms (spring chains) and a dense
// solve of the equilibrium equations with the held values, links and
// constraint equations as Lagrange multipliers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "suite/krylo/krylo.h"
#include "tests/support/temp_dir_test.h"

namespace {

// The callbacks and the dense oracle read the same elements, so both solvers see one stiffness.
// The size of full must be the square of nodes.size() * per_node, for example 36 entries for two
// nodes with three labels.
struct Element {
    int kind = 8;
    std::vector<int> nodes;
    int per_node = 1;
    std::vector<double> full;  // (nodes x per_node) square, row-major; unknowns in node order, labels 1..per_node
};
// States that the sum of coef[i] times the displacement at terms[i] equals rhs; coef needs one
// entry for each term.
struct Constraint {
    std::vector<std::array<int, 2>> terms;  // node, label
    std::vector<double> coef;
    double rhs = 0.0;
};
struct Model {
    int nodes = 0, dofs = 1;
    std::vector<Element> elements;
    // Each entry is node, label, value, with nodes and labels counted from 1. Several loads on one
    // unknown add up.
    std::vector<std::tuple<int, int, double>> held, loads;
    // Each link is leading node, following node and the tied labels as decimal digits: {8, 16, 12}
    // ties labels 1 and 2 of node 16 to those of node 8.
    std::vector<std::array<int, 3>> links;
    std::vector<Constraint> constraints;
    int announced = -1;   // element count argument (-1: the element count)
    int delivered = -1;   // elements callback 1 delivers before it ends (-1: all)
    // Makes cb_identity_a return its argument plus one, which the library has to notice as a
    // broken callback table.
    bool bad_identity = false;
    int stray_element = -1;  // this element's matrix names the unknowns of the next node
};

// ---- the callbacks over the current model ----
Model* g_model = nullptr;
// Read positions of the callbacks, one for each list of the model. run() sets them back to zero;
// without that a second solve in the same test would find every list at its end.
std::size_t g_cb1 = 0, g_cb2 = 0, g_held = 0, g_load = 0, g_link = 0, g_cons = 0;
std::vector<int> g_log;  // slot of every callback, in order
std::vector<std::string> g_fatal, g_messages;
std::u16string g_path = u"/models/tower";

// Unknowns are numbered from 1, node by node: with 3 labels per node, node 2 label 1 is (2 - 1) *
// 3 + 1 = 4. Code that indexes an array subtracts 1.
int lib_unknown(int node, int label) { return (node - 1) * g_model->dofs + label; }

// Delivers one element per call. There is no return value, so the end of the walk shows only in
// the outputs staying as the caller left them.
void cb_next_dofs(int32_t* element, int32_t* kind, int32_t* count, int32_t* per_node, int32_t* list, int32_t* material,
                  int32_t* nodes) {
    g_log.push_back(1);
    const std::size_t limit = g_model->delivered < 0 ? g_model->elements.size() : static_cast<std::size_t>(g_model->delivered);
    if (g_cb1 >= limit) return;  // ends without writing
    // The position is advanced first, so it then equals the element's number counted from 1.
    const Element& e = g_model->elements[g_cb1++];
    *element = static_cast<int32_t>(g_cb1);
    *kind = e.kind;
    *count = static_cast<int32_t>(e.nodes.size());
    *per_node = e.per_node;
    for (int d = 0; d < e.per_node; ++d) list[d] = d + 1;
    *material = 1;
    std::copy(e.nodes.begin(), e.nodes.end(), nodes);
}

// Walks the elements a second time with its own position, in the same order as cb_next_dofs, so
// that both callbacks give an element the same number.
void cb_next_stiff(int32_t* element, int32_t* order, int32_t* unknowns, double* packed, double* vector) {
    g_log.push_back(2);
    if (g_cb2 >= g_model->elements.size()) return;
    const Element& e = g_model->elements[g_cb2++];
    const int n = static_cast<int>(e.nodes.size()) * e.per_node;
    *element = static_cast<int32_t>(g_cb2);
    *order = n;
    // Unknowns follow the element's node order, then the labels, which is the row order of full.
    // For the stray element the node is moved up by one: element 5 of a chain, on nodes 5 and 6,
    // then names unknowns 6 and 7, and 7 is not its own.
    for (std::size_t a = 0; a < e.nodes.size(); ++a)
        for (int d = 1; d <= e.per_node; ++d)
            unknowns[a * static_cast<std::size_t>(e.per_node) + static_cast<std::size_t>(d - 1)] =
                lib_unknown(e.nodes[a] + (static_cast<int>(g_cb2) == g_model->stray_element ? 1 : 0), d);
    // Packs the upper triangle column by column: row 1 column 2 lands at 2 * 1 / 2 + 1 - 1 = 1,
    // and row 2 column 3 at 3 * 2 / 2 + 2 - 1 = 4. Only the upper half of full is read, so full
    // must be symmetric.
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= j; ++i) packed[j * (j - 1) / 2 + i - 1] = e.full[static_cast<std::size_t>((i - 1) * n + j - 1)];
    // The element vector is not to be added again: fill it with something visible.
    for (int i = 0; i < n; ++i) vector[i] = 1e6;
}

// Returns 0 with an entry and 1 at the end, when the outputs are left untouched. The link and
// constraint callbacks use 0 for the end instead.
int32_t cb_next_fixed(int32_t* node, int32_t* label, double* value) {
    g_log.push_back(3);
    if (g_held >= g_model->held.size()) return 1;
    std::tie(*node, *label, *value) = g_model->held[g_held++];
    return 0;
}

int32_t cb_next_load(int32_t* node, int32_t* label, double* value) {
    g_log.push_back(4);
    if (g_load >= g_model->loads.size()) return 1;
    std::tie(*node, *label, *value) = g_model->loads[g_load++];
    return 0;
}

// Asking for the count also rewinds the walk, so the links can be read again from the first one
// after each count.
void cb_link_count(int32_t* count, int32_t* per) {
    g_log.push_back(5);
    *count = static_cast<int32_t>(g_model->links.size());
    *per = 2;
    g_link = 0;
}

// Returns the number of nodes in the link, 2, or 0 when none is left. Besides the two nodes, item
// receives the label digits, so it needs room for three values.
int32_t cb_next_link(int32_t* number, int32_t* item) {
    g_log.push_back(6);
    if (g_link >= g_model->links.size()) return 0;
    const auto& l = g_model->links[g_link++];
    *number = static_cast<int32_t>(g_link);
    std::copy(l.begin(), l.end(), item);
    return 2;
}

// Rewinds the constraint walk in the same way as the link count does for links.
void cb_constr_count(int32_t* count, int32_t* limit) {
    g_log.push_back(7);
    *count = static_cast<int32_t>(g_model->constraints.size());
    *limit = 10;
    g_cons = 0;
}

// Returns the number of terms, with 0 as the end of the walk; an equation without terms would
// therefore end it early.
int32_t cb_next_constraint(int32_t* number, int32_t* codes, double* values) {
    g_log.push_back(8);
    if (g_cons >= g_model->constraints.size()) return 0;
    const Constraint& c = g_model->constraints[g_cons++];
    *number = static_cast<int32_t>(g_cons);
    for (std::size_t i = 0; i < c.terms.size(); ++i) {
        // Node and label share one integer: node 6 label 2 becomes 2 + 32 * 6 = 194. The label has
        // to stay below 32 for the code to be unique.
        codes[i] = c.terms[i][1] + 32 * c.terms[i][0];
        values[i] = c.coef[i];
    }
    // The right-hand side follows the last coefficient, so values holds one entry more than codes.
    values[c.terms.size()] = c.rhs;
    return static_cast<int32_t>(c.terms.size());
}

// Hands out the storage of g_path itself, so the string must not be changed while the library may
// still read it. The job file test looks for this path.
char16_t* cb_problem_path() {
    g_log.push_back(9);
    return g_path.data();
}
// The text is taken by its length, not up to a terminator, and copied so that the tests can read
// it after the call.
void cb_fatal(int32_t*, const char* text, int32_t* length) {
    g_log.push_back(10);
    g_fatal.emplace_back(text, static_cast<std::size_t>(*length));
}
void cb_message(const char* text, int32_t* length) {
    g_log.push_back(11);
    g_messages.emplace_back(text, static_cast<std::size_t>(*length));
}
// The load of 2e30 in the LoadTooLarge case lies above this value.
void cb_big(double* v) { *v = 1.2676506002282294e30; }
// The null check matters because run() registers the callbacks before it sets g_model, which is
// still null ahead of the first solve.
int32_t cb_identity_a(int32_t* v) { return g_model && g_model->bad_identity ? *v + 1 : *v; }
int32_t cb_identity_b(int32_t* v) { return *v; }
int32_t cb_one(int32_t* v) {
    *v = 1;
    return 0;
}

// The order is the interface: entry 0 is slot 1 of g_log, and so on to slot 11. All entries are
// cast to void*, so the compiler cannot notice two callbacks that were swapped. The last 15 of the
// 30 entries stay null.
void register_callbacks() {
    void* p[30] = {reinterpret_cast<void*>(cb_next_dofs),     reinterpret_cast<void*>(cb_next_stiff),
                   reinterpret_cast<void*>(cb_next_fixed),    reinterpret_cast<void*>(cb_next_load),
                   reinterpret_cast<void*>(cb_link_count),    reinterpret_cast<void*>(cb_next_link),
                   reinterpret_cast<void*>(cb_constr_count),  reinterpret_cast<void*>(cb_next_constraint),
                   reinterpret_cast<void*>(cb_problem_path),  reinterpret_cast<void*>(cb_fatal),
                   reinterpret_cast<void*>(cb_message),       reinterpret_cast<void*>(cb_big),
                   reinterpret_cast<void*>(cb_identity_a),    reinterpret_cast<void*>(cb_identity_b),
                   reinterpret_cast<void*>(cb_one)};
    initInterfaceFuncPtrs(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13],
                          p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21], p[22], p[23], p[24], p[25], p[26],
                          p[27], p[28], p[29]);
}

// Keeps the solution array as it stood after the first call beside the final one, so a test can
// tell which of the two calls wrote it.
struct Outcome {
    int32_t status = 0, word1 = 0, word2 = 0, output = 0;
    std::vector<double> after_first, solution;
};

// Owns everything kryloViaFuncs takes by address. One object serves both calls of a solve, so
// values written by the first are still there for the second.
struct Args {
    int32_t nodes, elements, dofs;
    std::array<int32_t, 32> list{};
    double tolerance = 1e-8, limit = -1.0;
    int32_t flag = 1, word1 = 0, word2 = 0, output = 0, status = 0;
    std::vector<double> solution, x, y, z, a1, a2, a3;
};

void call(Args& a) {
    kryloViaFuncs(&a.nodes, &a.elements, &a.dofs, a.list.data(), &a.tolerance, &a.limit, &a.flag, &a.word1, &a.word2,
                  a.solution.data(), a.x.data(), a.y.data(), a.z.data(), a.a1.data(), a.a2.data(), a.a3.data(),
                  &a.output, &a.status);
}

// Prepares the arguments for a first call: flag 1, status 0 and labels 1 to dofs at the start of
// the list.
Args args_for(const Model& m) {
    Args a;
    a.nodes = m.nodes;
    a.dofs = m.dofs;
    // An announced count can differ from the elements the callbacks really deliver; the tests use
    // this to offer too many, or to count links among them.
    a.elements = m.announced >= 0 ? m.announced : static_cast<int32_t>(m.elements.size());
    for (int d = 0; d < m.dofs; ++d) a.list[static_cast<std::size_t>(d)] = d + 1;
    const auto n = static_cast<std::size_t>(m.nodes);
    // The -7 marks entries nobody wrote. The tests search for it to prove that the first call and
    // failed solves leave the solution alone.
    a.solution.assign(n * static_cast<std::size_t>(m.dofs), -7.0);
    // At least one entry each, so that data() points to real storage even for a model without
    // nodes.
    for (auto* v : {&a.x, &a.y, &a.z, &a.a1, &a.a2, &a.a3}) v->assign(std::max<std::size_t>(n, 1), 0.0);
    for (std::size_t i = 0; i < n; ++i) a.x[i] = static_cast<double>(i);
    return a;
}

// One solve: the flag-1 call, then the flag -1 call.
Outcome run(Model& m, double limit = -1.0, double tolerance = 1e-8) {
    register_callbacks();
    // The callbacks read the model through this pointer, so m has to outlive both calls.
    g_model = &m;
    g_cb1 = g_cb2 = g_held = g_load = g_link = g_cons = 0;
    g_log.clear();
    g_fatal.clear();
    g_messages.clear();
    Args a = args_for(m);
    a.limit = limit;
    a.tolerance = tolerance;
    call(a);
    Outcome o;
    o.after_first = a.solution;
    // The second call is made even when the first has failed, with the failed status still in
    // a.status. The contradiction test expects a single fatal text for both calls together.
    a.flag = -1;
    call(a);
    o.status = a.status;
    o.word1 = a.word1;
    o.word2 = a.word2;
    o.output = a.output;
    o.solution = a.solution;
    return o;
}

// ---- the dense oracle ----
std::vector<double> dense_solve(std::vector<long double> a, std::vector<long double> b) {
    // Gaussian elimination with row exchange, then back substitution. The matrix and right-hand
    // side are taken by value because they are overwritten, and long double keeps the reference
    // more exact than the solver under test where the platform's type is wider.
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        // Looks for the largest entry left in the column. This is not just for accuracy: the
        // multiplier rows of oracle() have zeros on the diagonal, and dividing by one of them
        // would ruin the result.
        std::size_t p = c;
        for (std::size_t i = c + 1; i < n; ++i)
            if (std::fabs(a[i * n + c]) > std::fabs(a[p * n + c])) p = i;
        for (std::size_t j = 0; j < n; ++j) std::swap(a[c * n + j], a[p * n + j]);
        std::swap(b[c], b[p]);
        for (std::size_t i = c + 1; i < n; ++i) {
            const long double f = a[i * n + c] / a[c * n + c];
            // Starting at column c is enough, since the entries left of it are already zero in
            // both rows.
            for (std::size_t j = c; j < n; ++j) a[i * n + j] -= f * a[c * n + j];
            b[i] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    // Tests before it decrements, so the unsigned index runs from n - 1 down to 0 without
    // wrapping.
    for (std::size_t i = n; i-- > 0;) {
        long double s = b[i];
        for (std::size_t j = i + 1; j < n; ++j) s -= a[i * n + j] * static_cast<long double>(x[j]);
        x[i] = static_cast<double>(s / a[i * n + i]);
    }
    return x;
}

// K u = f with every held value, tied label and constraint equation as a row
// of Lagrange multipliers.
std::vector<double> oracle(const Model& m) {
    // The relations must be independent of each other and every unknown needs stiffness or a
    // relation; otherwise the system is singular and has no single solution to compare with.
    const auto n = static_cast<std::size_t>(m.nodes * m.dofs);
    std::vector<std::vector<std::pair<std::size_t, double>>> rows;
    std::vector<double> rhs;
    for (const auto& [node, label, value] : m.held) {
        rows.push_back({{static_cast<std::size_t>(lib_unknown(node, label) - 1), 1.0}});
        rhs.push_back(value);
    }
    // Peels the labels off from the last digit: 12 gives label 2, then label 1. Each becomes a row
    // that says follower minus leader equals zero.
    for (const auto& l : m.links)
        for (int code = l[2]; code > 0; code /= 10) {
            rows.push_back({{static_cast<std::size_t>(lib_unknown(l[1], code % 10) - 1), 1.0},
                            {static_cast<std::size_t>(lib_unknown(l[0], code % 10) - 1), -1.0}});
            rhs.push_back(0.0);
        }
    for (const auto& c : m.constraints) {
        rows.emplace_back();
        for (std::size_t i = 0; i < c.terms.size(); ++i)
            rows.back().push_back({static_cast<std::size_t>(lib_unknown(c.terms[i][0], c.terms[i][1]) - 1), c.coef[i]});
        rhs.push_back(c.rhs);
    }
    // One multiplier is added for each relation: the tower of 24 nodes has 72 unknowns and 12 held
    // values, hence 84 equations.
    const std::size_t t = n + rows.size();
    std::vector<long double> a(t * t, 0.0L), b(t, 0.0L);
    for (const Element& e : m.elements) {
        // Maps the element's own rows to model unknowns, in the same node and label order as
        // cb_next_stiff.
        std::vector<std::size_t> g;
        for (const int node : e.nodes)
            for (int d = 1; d <= e.per_node; ++d) g.push_back(static_cast<std::size_t>(lib_unknown(node, d) - 1));
        for (std::size_t i = 0; i < g.size(); ++i)
            for (std::size_t j = 0; j < g.size(); ++j) a[g[i] * t + g[j]] += e.full[i * g.size() + j];
    }
    for (const auto& [node, label, value] : m.loads) b[static_cast<std::size_t>(lib_unknown(node, label) - 1)] += value;
    // Each relation is entered as a row and, mirrored, as a column. The row enforces the relation,
    // the column applies its reaction force to the unknowns it names.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const auto& [g, c] : rows[r]) {
            a[(n + r) * t + g] += c;
            a[g * t + n + r] += c;
        }
        b[n + r] = rhs[r];
    }
    auto x = dense_solve(a, b);
    // Drops the multipliers, which follow the displacements, so the result has the same layout as
    // the library's solution.
    x.resize(n);
    return x;
}

std::vector<double> spring(double k) { return {k, -k, -k, k}; }

// Stiffness of a straight bar that resists only along its axis, 6 by 6, for three labels at each
// end. The two end points must differ, since the length is a divisor.
std::vector<double> bar3(const std::array<double, 3>& p, const std::array<double, 3>& q, double ea) {
    const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    std::vector<double> k(36, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Axial stiffness times two direction cosines. For a bar of length 2 along x with ea =
            // 10 this is 10 / 2 * 2 * 2 / 4 = 5 at i = j = 0 and zero elsewhere.
            const double v = ea / len * d[i] * d[j] / (len * len);
            // Equal blocks on the diagonal and negated ones beside it: moving both ends together
            // stretches nothing and gives no force.
            k[static_cast<std::size_t>(6 * i + j)] = k[static_cast<std::size_t>(6 * (i + 3) + j + 3)] = v;
            k[static_cast<std::size_t>(6 * i + j + 3)] = k[static_cast<std::size_t>(6 * (i + 3) + j)] = -v;
        }
    return k;
}

// A chain of n nodes along label 1 with spring k_i = 100 + 7 i, node 1 held.
Model chain(int n, int dofs = 1) {
    Model m;
    m.nodes = n;
    m.dofs = dofs;
    // The elements use one label even when dofs is larger, so the other labels get no stiffness.
    // The first spring, between nodes 1 and 2, is 107.
    for (int i = 1; i < n; ++i) m.elements.push_back({8, {i, i + 1}, 1, spring(100.0 + 7.0 * i)});
    m.held.emplace_back(1, 1, 0.0);
    return m;
}

// A truss tower of `levels` squares, base held, 3 DOFs per node.
Model tower(int levels) {
    Model m;
    m.dofs = 3;
    std::vector<std::array<double, 3>> xyz;
    // Corners run round the square: (0,0), (1,0), (1,1), (0,1). Corner c of level l becomes node 4
    // * l + c + 1, the numbering that the bars below rely on.
    for (int l = 0; l < levels; ++l)
        for (int c = 0; c < 4; ++c) xyz.push_back({c == 1 || c == 2 ? 1.0 : 0.0, c >= 2 ? 1.0 : 0.0, 0.7 * l});
    m.nodes = static_cast<int>(xyz.size());
    const auto bar = [&](int a, int b) {
        m.elements.push_back({8, {a, b}, 3, bar3(xyz[static_cast<std::size_t>(a - 1)], xyz[static_cast<std::size_t>(b - 1)], 2.1e5)});
    };
    // Each level gets four sides, where % 4 closes the ring from corner 3 to corner 0, and two
    // diagonals, from corners 0 and 1 only so that none is entered twice. Between levels, each
    // corner gets a column and a brace to the next corner above.
    for (int l = 0; l < levels; ++l)
        for (int c = 0; c < 4; ++c) {
            const int n = 4 * l + c + 1;
            bar(n, 4 * l + (c + 1) % 4 + 1);
            if (c < 2) bar(n, 4 * l + c + 3);
            if (l + 1 < levels) {
                bar(n, n + 4);
                bar(n, 4 * (l + 1) + (c + 1) % 4 + 1);
            }
        }
    for (int c = 1; c <= 4; ++c)
        for (int d = 1; d <= 3; ++d) m.held.emplace_back(c, d, 0.0);
    return m;
}

// The allowed error is scaled by the largest reference value, not by each entry, so tiny
// displacements are not held to a precision the solver never promised. If the reference is all
// zero, the match must be exact.
void expect_close(const std::vector<double>& u, const std::vector<double>& ref, double rel) {
    ASSERT_EQ(u.size(), ref.size());
    double norm = 0.0;
    for (const double v : ref) norm = std::max(norm, std::fabs(v));
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_NEAR(u[i], ref[i], rel * norm) << "unknown " << i + 1;
}

// The library writes KRYJOB.PCS by a relative name, so each test works in a temporary directory.
class Krylo : public testsupport::InTempDir {};

TEST_F(Krylo, SpringChainGivesTheSeriesFlexibilityAndTheProtocolWords) {
    Model m = chain(40);
    const double p = 3.0;
    m.loads.emplace_back(40, 1, p);
    const Outcome o = run(m);
    ASSERT_EQ(o.status, 0) << (g_fatal.empty() ? "" : g_fatal[0]);
    // The first call solves but writes no solution; the second delivers it.
    EXPECT_TRUE(std::all_of(o.after_first.begin(), o.after_first.end(), [](double v) { return v == -7.0; }));
    // Springs in a row carry the same force p, so the displacement at node j is p times the sum of
    // 1/k up to it: node 2 moves 3 / 107, about 0.028.
    double flexibility = 0.0;
    EXPECT_EQ(o.solution[0], 0.0);
    for (int j = 2; j <= 40; ++j) {
        flexibility += 1.0 / (100.0 + 7.0 * (j - 1));
        EXPECT_NEAR(o.solution[static_cast<std::size_t>(j - 1)], p * flexibility, 1e-7 * p * flexibility) << "node " << j;
    }
    EXPECT_EQ(o.word1, 1);
    // 40 nodes with one label each, less the held one.
    EXPECT_EQ(o.output, 39);
    EXPECT_GE(o.word2, 1);
    EXPECT_LE(o.word2, 45);  // conjugate gradients end within about n steps
    ASSERT_FALSE(g_messages.empty());
    EXPECT_NE(g_messages.back().find("iterations"), std::string::npos);
}

TEST_F(Krylo, FetchesElementsThenMatricesThenLoadsAndStopsWhereTheWalkEnds) {
    Model m = chain(6);
    m.loads.emplace_back(6, 1, 1.0);
    m.announced = 9;   // more than there are
    m.delivered = 5;   // callback 1 ends without writing after five
    const Outcome o = run(m);
    ASSERT_EQ(o.status, 0);
    // The log spans both calls of the solve, so these counts also show that the second call
    // fetches no element again.
    const auto count = [](int slot) { return std::count(g_log.begin(), g_log.end(), slot); };
    EXPECT_EQ(count(1), 6);  // five elements and the call that wrote nothing
    EXPECT_EQ(count(2), 5);
    const auto last_stiff = std::find(g_log.rbegin(), g_log.rend(), 2);
    const auto first_load = std::find(g_log.begin(), g_log.end(), 4);
    const auto last_dofs = std::find(g_log.rbegin(), g_log.rend(), 1);
    const auto first_stiff = std::find(g_log.begin(), g_log.end(), 2);
    // base() of a reverse iterator points one past the element found. The line therefore says that
    // the last slot 1 comes before the first slot 2, and the next one that the first slot 4 comes
    // after the last slot 2.
    EXPECT_LT(std::distance(g_log.begin(), last_dofs.base()), std::distance(g_log.begin(), first_stiff) + 1);
    EXPECT_GT(std::distance(g_log.begin(), first_load), std::distance(g_log.begin(), last_stiff.base()) - 1);
}

TEST_F(Krylo, TrussTowerMatchesTheDenseSolutionWithAHeldDisplacement) {
    Model m = tower(6);
    // A prescribed displacement at a base node besides the loads.
    std::get<2>(m.held[0]) = 0.002;
    m.loads.emplace_back(24, 1, 1000.0);
    m.loads.emplace_back(23, 3, -500.0);
    m.loads.emplace_back(13, 2, 250.0);
    m.loads.emplace_back(13, 2, 50.0);  // loads on one unknown add up
    // The iteration is stopped far below the 1e-8 of the comparison, so the remaining iteration
    // error does not decide the test.
    const Outcome o = run(m, -1.0, 1e-12);
    ASSERT_EQ(o.status, 0) << (g_fatal.empty() ? "" : g_fatal[0]);
    expect_close(o.solution, oracle(m), 1e-8);
    // Held values are compared for equality: they are to be put in as given, not solved for.
    EXPECT_EQ(o.solution[0], 0.002);
    EXPECT_EQ(o.output, 72 - 12);
}

TEST_F(Krylo, LinksAndConstraintEquationsAreExact) {
    // Two chains side by side (nodes 1-8 and 9-16, two labels each): the
    // free ends are tied by links, and constraint equations join others.
    Model m;
    m.nodes = 16;
    m.dofs = 2;
    // Gives nodes 1 to 7 and 9 to 15 a spring to their successor. No element joins node 8 to node
    // 9, so only the links and equations couple the two chains.
    for (int c = 0; c < 2; ++c)
        for (int i = 1; i < 8; ++i) {
            const int a = 8 * c + i;
            const double k1 = 50.0 + 3.0 * a, k2 = 80.0 + a;
            // Two uncoupled springs, one per label.
            m.elements.push_back({1, {a, a + 1}, 2, {k1, 0, -k1, 0, 0, k2, 0, -k2, -k1, 0, k1, 0, 0, -k2, 0, k2}});
        }
    m.held = {{1, 1, 0.0}, {1, 2, 0.0}, {9, 1, 0.0}, {9, 2, 0.0}};
    m.links.push_back({8, 16, 12});  // both labels of node 16 follow node 8
    m.links.push_back({4, 12, 1});
    // Reads u(6,2) + 2 u(14,2) - 0.5 u(5,1) = 0.01, which mixes both chains and both labels and
    // has a right-hand side that is not zero.
    Constraint c1{{{6, 2}, {14, 2}, {5, 1}}, {1.0, 2.0, -0.5}, 0.01};
    Constraint c2{{{3, 1}, {11, 1}}, {1.0, -1.0}, 0.0};
    m.constraints = {c1, c2};
    m.loads = {{8, 1, 10.0}, {16, 2, -4.0}, {7, 2, 3.0}, {15, 1, 1.5}};
    const Outcome o = run(m, -1.0, 1e-12);
    ASSERT_EQ(o.status, 0) << (g_fatal.empty() ? "" : g_fatal[0]);
    const auto ref = oracle(m);
    expect_close(o.solution, ref, 1e-8);
    const auto u = [&](int node, int label) { return o.solution[static_cast<std::size_t>(lib_unknown(node, label) - 1)]; };
    // These bounds are much tighter than the 1e-8 above: relations have to hold to rounding,
    // whatever tolerance the iteration had.
    EXPECT_NEAR(u(16, 1), u(8, 1), 1e-12);
    EXPECT_NEAR(u(16, 2), u(8, 2), 1e-12);
    EXPECT_NEAR(u(12, 1), u(4, 1), 1e-12);
    EXPECT_NEAR(u(6, 2) + 2.0 * u(14, 2) - 0.5 * u(5, 1), 0.01, 1e-12);
}

TEST_F(Krylo, RedundantRelationsAreSkippedAndContradictionsFail) {
    Model m = chain(5);
    m.loads.emplace_back(5, 1, 1.0);
    m.links.push_back({3, 4, 1});
    // Twice the link's own relation, so it adds nothing new. It must be recognised as dependent
    // even though its coefficients are scaled.
    m.constraints.push_back({{{4, 1}, {3, 1}}, {2.0, -2.0}, 0.0});  // the link again
    Outcome o = run(m);
    ASSERT_EQ(o.status, 0) << (g_fatal.empty() ? "" : g_fatal[0]);
    EXPECT_NEAR(o.solution[3], o.solution[2], 1e-12);

    // A relation that asks a held node to move contradicts the held value.
    Model bad = chain(5);
    // Asks node 1 to move by 0.5 while the chain holds it at 0, so no solution can satisfy both.
    bad.constraints.push_back({{{1, 1}}, {1.0}, 0.5});
    o = run(bad);
    EXPECT_EQ(o.status, KRYLO_STATUS_FAILED);
    ASSERT_EQ(g_fatal.size(), 1u);
    EXPECT_NE(g_fatal[0].find("constraint equation 1 contradicts"), std::string::npos) << g_fatal[0];
    EXPECT_TRUE(std::all_of(o.solution.begin(), o.solution.end(), [](double v) { return v == -7.0; }));
}

TEST_F(Krylo, LinksCountedAmongTheElementsBecomeStiffSprings) {
    Model m = chain(6);
    m.links.push_back({3, 6, 1});
    m.loads.emplace_back(6, 1, 2.0);
    // Five springs and one link give a count of 6. This count alone switches the link from an
    // exact tie to a stiff spring.
    m.announced = static_cast<int>(m.elements.size()) + 1;  // the link counted as an element
    const Outcome soft = run(m);
    ASSERT_EQ(soft.status, 0) << (g_fatal.empty() ? "" : g_fatal[0]);
    m.announced = -1;
    const Outcome exact = run(m, -1.0, 1e-12);
    ASSERT_EQ(exact.status, 0);
    // Exact: node 6 moves with node 3; the spring: nearly so, not exactly.
    EXPECT_EQ(exact.solution[5], exact.solution[2]);
    // The difference proves that the spring path was really taken; the comparison after it limits
    // how far the spring may give.
    EXPECT_NE(soft.solution[5], soft.solution[2]);
    expect_close(soft.solution, exact.solution, 1e-3);
    expect_close(exact.solution, oracle(m), 1e-9);
}

TEST_F(Krylo, UnknownsNoElementTouchesStayZero) {
    Model m = chain(5, 3);  // labels 2 and 3 have no stiffness anywhere
    m.loads.emplace_back(5, 1, 1.0);
    const Outcome o = run(m);
    ASSERT_EQ(o.status, 0);
    // Of 15 unknowns only the five of label 1 have stiffness, and one of these is held, which
    // leaves 4 to solve for.
    EXPECT_EQ(o.output, 4);
    for (int node = 1; node <= 5; ++node) {
        EXPECT_EQ(o.solution[static_cast<std::size_t>(lib_unknown(node, 2) - 1)], 0.0);
        EXPECT_EQ(o.solution[static_cast<std::size_t>(lib_unknown(node, 3) - 1)], 0.0);
    }
    // A zero load needs no iteration.
    Model z = chain(5);
    const Outcome oz = run(z);
    EXPECT_EQ(oz.status, 0);
    // With a zero right-hand side the starting value of zero is already the solution.
    EXPECT_EQ(oz.word2, 0);
    EXPECT_TRUE(std::all_of(oz.solution.begin(), oz.solution.end(), [](double v) { return v == 0.0; }));
}

// One way to break a sound model. spoil is a plain function pointer, so the lambdas in the list
// can capture nothing and work only on the model they are given.
struct BadCase {
    const char* name;
    void (*spoil)(Model&);
    const char* reason;  // part of the fatal text
    double limit = -1.0;
};

class KryloFailures : public Krylo, public ::testing::WithParamInterface<BadCase> {};

// Starts from a chain of eight nodes that would solve, with one load already in it. That is why a
// load added by a case is reported as load 2.
TEST_P(KryloFailures, FailCleanlyWithStatusAndReason) {
    Model m = chain(8);
    m.loads.emplace_back(8, 1, 1.0);
    GetParam().spoil(m);
    const Outcome o = run(m, GetParam().limit);
    EXPECT_EQ(o.status, KRYLO_STATUS_FAILED);
    ASSERT_FALSE(g_fatal.empty());
    EXPECT_NE(g_fatal[0].find(GetParam().reason), std::string::npos) << g_fatal[0];
    EXPECT_TRUE(std::all_of(o.solution.begin(), o.solution.end(), [](double v) { return v == -7.0; }))
        << "a failed solve delivers nothing";
    // The job file tells the outcome.
    std::ifstream job("KRYJOB.PCS");
    // Reads the whole file; the empty braces are the end iterator. If the file did not open, the
    // text is empty and the check below fails.
    const std::string text((std::istreambuf_iterator<char>(job)), {});
    EXPECT_NE(text.find("outcome: failed"), std::string::npos) << text;
}

// Each case has to fail for its own reason. The negative spring, for example, meets the 114 of the
// second one at unknown 2, and -500 + 114 = -386 leaves no positive stiffness there. The names
// become parts of test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, KryloFailures,
    ::testing::Values(
        // Unknowns 1 and 2 with the matrix [1 2; 2 1]: indefinite, positive diagonal.
        BadCase{"Indefinite",
                [](Model& m) {
                    // Drops the chain together with its load, which would not fit this model of
                    // two nodes.
                    m = Model{};
                    m.nodes = 2;
                    m.elements = {{8, {1, 2}, 1, {1.0, 2.0, 2.0, 1.0}}};
                    // The load points along the direction in which the matrix is negative: (1, -1)
                    // gives 1 - 2 - 2 + 1 = -2. The very first step of conjugate gradients
                    // therefore meets it.
                    m.loads = {{1, 1, 1.0}, {2, 1, -1.0}};
                },
                "not positive definite (iteration 1)"},
        BadCase{"NegativeSpringToTheSupport", [](Model& m) { m.elements[0].full = spring(-500.0); },
                "unknown 2 has no stiffness"},
        // A structure without support and a load on its rigid motion.
        BadCase{"FloatingPart", [](Model& m) { m.held.clear(); }, "Krylo: "},
        BadCase{"IterationLimit", [](Model&) {}, "no convergence after 2 iterations", 2.0},
        BadCase{"NodeOutsideTheModel", [](Model& m) { m.elements[2].nodes[1] = 99; }, "names node 99"},
        BadCase{"MoreDofsPerNodeThanUnknowns", [](Model& m) { m.elements[2].per_node = 2, m.elements[2].full.assign(16, 0.0); },
                "DOFs per node"},
        BadCase{"UnknownNotAtTheNodes", [](Model& m) { m.stray_element = 5; }, "is not at one of its nodes"},
        BadCase{"LoadOnAMissingLabel", [](Model& m) { m.loads.emplace_back(3, 4, 1.0); }, "label 4 that is not an unknown"},
        BadCase{"LoadNotANumber", [](Model& m) { m.loads.emplace_back(3, 1, std::nan("")); }, "load 2 is not a usable number"},
        BadCase{"LoadTooLarge", [](Model& m) { m.loads.emplace_back(3, 1, 2e30); }, "not a usable number"},
        BadCase{"LinkWithoutLabel", [](Model& m) { m.links.push_back({2, 3, 0}); }, "ties no label"},
        BadCase{"BrokenCallbackTable", [](Model& m) { m.bad_identity = true; }, "callback table"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Krylo, TheSecondCallNeedsAGoodFirstAndABadFlagFails) {
    register_callbacks();
    Model m = chain(3);
    g_model = &m;
    g_fatal.clear();
    Args a = args_for(m);
    // No solve came before for this model, so there is nothing to deliver.
    a.flag = -1;
    call(a);
    EXPECT_EQ(a.status, KRYLO_STATUS_FAILED);
    ASSERT_EQ(g_fatal.size(), 1u);
    // Cleared so that the failed status below must come from the second call and is not left over
    // from the first.
    a.status = 0;
    a.flag = 0;
    call(a);
    EXPECT_EQ(a.status, KRYLO_STATUS_FAILED);
    EXPECT_EQ(g_fatal.size(), 2u);
}

TEST_F(Krylo, JobFileReplacesALinkInsteadOfFollowingIt) {
    write_file("elsewhere.txt", "keep me");
    // The link sits where the library will write its job file. Opening that name for writing would
    // follow the link and overwrite the other file.
    std::filesystem::create_symlink("elsewhere.txt", "KRYJOB.PCS");
    Model m = chain(4);
    m.loads.emplace_back(4, 1, 1.0);
    const Outcome o = run(m);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(read_file("elsewhere.txt"), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink("KRYJOB.PCS"));
    const std::string job = read_file("KRYJOB.PCS");
    EXPECT_NE(job.find("problem: /models/tower"), std::string::npos) << job;
    EXPECT_NE(job.find("outcome: solved"), std::string::npos) << job;
    // The chain of four nodes has three springs, all of kind 8.
    EXPECT_NE(job.find("kind 8: 3"), std::string::npos) << job;
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(".")) ++files;
    // The two are elsewhere.txt and the job file itself.
    EXPECT_EQ(files, 2);
}

} // namespace
