// Element-by-element preconditioned conjugate gradients with the links and
// constraint equations eliminated.
#include "suite/krylo/krylo_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace krylo {
namespace {

// Takes up to two reals; a format with a single conversion leaves b unread. Text beyond 159
// characters is cut off, not overrun.
std::string format(const char* fmt, double a, double b = 0.0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// An eliminated unknown: u = constant + sum(coef u(master)).
struct Expression {
    // Zero-based index, unlike the unknown numbers g that start from 1.
    std::int64_t unknown = 0;
    double constant = 0.0;
    // Masters are free unknowns: neither held nor themselves eliminated. eliminate keeps this true
    // for earlier expressions too, so one pass of substitution always suffices.
    std::vector<std::pair<std::int64_t, double>> masters;
};

// Sorts by unknown and adds equal ones together in place: (7, 2), (3, 1), (7, -0.5) becomes (3,
// 1), (7, 1.5). Sums of zero stay in the list, so callers that divide by a coefficient must filter
// them first.
void merge_terms(std::vector<std::pair<std::int64_t, double>>& terms) {
    std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (out > 0 && terms[out - 1].first == terms[i].first)
            terms[out - 1].second += terms[i].second;
        else
            terms[out++] = terms[i];
    }
    terms.resize(out);
}

// The elimination of the relations: which unknowns follow others, and how.
struct Elimination {
    std::vector<std::int32_t> slave_of;  // per unknown: expression index, -1 none
    std::vector<Expression> expressions;
    std::int64_t redundant = 0;
};

// Works through the relations in order, like Gauss-Jordan elimination. Each relation is first
// rewritten in free unknowns, then solved for one of them, and that result is put back into the
// earlier expressions. Throws SolveFailure on a contradiction.
Elimination eliminate(const System& s) {
    Elimination el;
    el.slave_of.assign(static_cast<std::size_t>(s.unknowns), -1);
    // Expressions that name a master, so that a new elimination of that
    // master reaches them.
    std::unordered_map<std::int64_t, std::vector<std::int32_t>> users;
    for (const Relation& rel : s.relations) {
        std::vector<std::pair<std::int64_t, double>> terms;
        double rhs = rel.rhs;
        // magnitude sums the absolute values of all that goes into rhs, so that the test for 0 = 0
        // below is relative to the numbers that cancelled.
        double magnitude = std::fabs(rel.rhs), largest = 0.0;
        for (const auto& [g, c] : rel.terms) {
            largest = std::max(largest, std::fabs(c));
            const auto gi = static_cast<std::size_t>(g);
            // Held unknowns move to the right-hand side and never enter terms, so a held unknown
            // can never be picked as the one to eliminate.
            if (s.held[gi]) {
                rhs -= c * s.held_value[gi];
                magnitude += std::fabs(c * s.held_value[gi]);
            } else if (el.slave_of[gi] >= 0) {
                const Expression& e = el.expressions[static_cast<std::size_t>(el.slave_of[gi])];
                rhs -= c * e.constant;
                magnitude += std::fabs(c * e.constant);
                for (const auto& [m, a] : e.masters) terms.emplace_back(m, c * a);
            } else {
                terms.emplace_back(g, c);
            }
        }
        merge_terms(terms);
        double kept_largest = 0.0;
        for (const auto& t : terms) kept_largest = std::max(kept_largest, std::fabs(t.second));
        // Drops what is left of coefficients that cancelled. Without this a rounding residue could
        // be picked as divisor and blow up the expression. The comparison includes equality, so
        // exact zeros go even when all coefficients are 0.
        std::erase_if(terms, [&](const auto& t) { return std::fabs(t.second) <= 1e-12 * std::max(largest, kept_largest); });
        if (terms.empty()) {
            // Example: u1 - u2 = 0 with both held at 0.3 gives rhs 0 and is redundant. Held at 0.3
            // and 0.5, rhs is 0.2 and magnitude 0.8; 0.2 exceeds 8e-10, so the relation is a
            // contradiction.
            if (std::fabs(rhs) <= 1e-9 * magnitude || rhs == 0.0) {
                ++el.redundant;
                continue;
            }
            throw SolveFailure{rel.origin + " contradicts the held values or the relations before it"};
        }
        // The unknown with the largest coefficient (the first of equals) follows.
        std::size_t pick = 0;
        // Dividing by the largest coefficient keeps every new master coefficient at 1 or below in
        // size. Terms are sorted, so among equals the lowest unknown follows.
        for (std::size_t i = 1; i < terms.size(); ++i)
            if (std::fabs(terms[i].second) > std::fabs(terms[pick].second)) pick = i;
        Expression e;
        e.unknown = terms[pick].first;
        const double cs = terms[pick].second;
        // Example: 2 u1 - u2 = 4 picks u1 and gives u1 = 2 + 0.5 u2.
        e.constant = rhs / cs;
        for (std::size_t i = 0; i < terms.size(); ++i)
            if (i != pick) e.masters.emplace_back(terms[i].first, -terms[i].second / cs);
        const auto id = static_cast<std::int32_t>(el.expressions.size());
        // Earlier expressions that name the new slave take its expression.
        if (const auto it = users.find(e.unknown); it != users.end()) {
            // The list is moved out and its entry erased before the loop, because users[m] below
            // may insert and so invalidate the iterator.
            const std::vector<std::int32_t> list = std::move(it->second);
            users.erase(it);
            for (const std::int32_t t : list) {
                // This reference stays valid because the new expression is appended only after the
                // loop.
                Expression& other = el.expressions[static_cast<std::size_t>(t)];
                double a = 0.0;
                bool found = false;
                for (auto& term : other.masters)
                    if (term.first == e.unknown) {
                        a += term.second;
                        term.second = 0.0;
                        found = true;
                    }
                // A list can name the same expression twice; the second visit finds the term
                // already replaced and must not add it again.
                if (!found) continue;
                std::erase_if(other.masters, [&](const auto& term) { return term.first == e.unknown; });
                // Example: u5 = 1 + 2 u3 with the new u3 = 4 - u7 becomes u5 = 9 - 2 u7.
                other.constant += a * e.constant;
                for (const auto& [m, b] : e.masters) {
                    other.masters.emplace_back(m, a * b);
                    users[m].push_back(t);
                }
                merge_terms(other.masters);
            }
        }
        for (const auto& [m, a] : e.masters) users[m].push_back(id);
        el.slave_of[static_cast<std::size_t>(e.unknown)] = id;
        el.expressions.push_back(std::move(e));
    }
    // A master list may name a master twice after the merges above; users
    // lists may hold an expression twice: both are harmless for the sums.
    return el;
}

// The reduced operator y = T^T K T x on full-length vectors; x is 0 off the
// active unknowns and y is returned 0 there.
class Operator {
public:
    // Keeps references, so the system, the elimination and the active flags must outlive the
    // operator and keep their sizes. u_ is scratch space for apply, so one operator cannot serve
    // two applies at once.
    Operator(const System& s, const Elimination& el, const std::vector<std::uint8_t>& active)
        : s_(s), el_(el), active_(active), u_(static_cast<std::size_t>(s.unknowns)) {}

    // u = T x without the constants, which solve adds separately through u0. Held unknowns get 0
    // here. Expressions can be taken in any order since their masters are never eliminated
    // unknowns.
    void expand(const std::vector<double>& x, std::vector<double>& u) const {
        for (std::size_t g = 0; g < x.size(); ++g) u[g] = active_[g] ? x[g] : 0.0;
        for (const Expression& e : el_.expressions) {
            double v = 0.0;
            for (const auto& [m, a] : e.masters) v += a * u[static_cast<std::size_t>(m)];
            u[static_cast<std::size_t>(e.unknown)] = v;
        }
    }

    // y = K u over the elements.
    void multiply(const std::vector<double>& u, std::vector<double>& y) const {
        std::fill(y.begin(), y.end(), 0.0);
        const auto ne = s_.element_count();
        std::vector<double> ue, ye;
        for (std::int64_t e = 0; e < ne; ++e) {
            const auto d0 = static_cast<std::size_t>(s_.dof_start[static_cast<std::size_t>(e)]);
            const auto n = static_cast<std::size_t>(s_.dof_start[static_cast<std::size_t>(e) + 1]) - d0;
            const double* p = s_.matrices.data() + s_.mat_start[static_cast<std::size_t>(e)];
            const std::int64_t* g = s_.dofs.data() + d0;
            ue.resize(n);
            ye.assign(n, 0.0);
            for (std::size_t i = 0; i < n; ++i) ue[i] = u[static_cast<std::size_t>(g[i])];
            // Walks the packed upper triangle by columns, column j holding j + 1 entries. Each
            // entry above the diagonal is used twice, for row i and, through acc, for row j. With
            // {k, -k, k} this gives ye = (k u0 - k u1, -k u0 + k u1).
            for (std::size_t j = 0; j < n; ++j) {
                const double uj = ue[j];
                double acc = 0.0;
                for (std::size_t i = 0; i < j; ++i) {
                    const double a = p[i];
                    ye[i] += a * uj;
                    acc += a * ue[i];
                }
                ye[j] += acc + p[j] * uj;
                p += j + 1;
            }
            for (std::size_t i = 0; i < n; ++i) y[static_cast<std::size_t>(g[i])] += ye[i];
        }
    }

    // The transpose of expand: what acts on an eliminated unknown is passed to its masters.
    // Zeroing has to come last, since the loop still reads the values of the eliminated unknowns.
    void fold(std::vector<double>& y) const {
        for (const Expression& e : el_.expressions) {
            const double ys = y[static_cast<std::size_t>(e.unknown)];
            for (const auto& [m, a] : e.masters) y[static_cast<std::size_t>(m)] += a * ys;
        }
        for (std::size_t g = 0; g < y.size(); ++g)
            if (!active_[g]) y[g] = 0.0;
    }

    void apply(const std::vector<double>& x, std::vector<double>& y) {
        expand(x, u_);
        multiply(u_, y);
        fold(y);
    }

private:
    const System& s_;
    const Elimination& el_;
    const std::vector<std::uint8_t>& active_;
    std::vector<double> u_;
};

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

} // namespace

System::System(std::int64_t n)
    : unknowns(n), held(static_cast<std::size_t>(n), 0), held_value(static_cast<std::size_t>(n), 0.0),
      load(static_cast<std::size_t>(n), 0.0) {}

// packed must hold n(n + 1)/2 values, 300 for n = 24, and must not point into matrices, which may
// reallocate while growing. The two start arrays receive the new end offsets, which are also the
// next element's start.
void System::add_element(const std::vector<std::int64_t>& element_dofs, const double* packed) {
    const auto n = element_dofs.size();
    dofs.insert(dofs.end(), element_dofs.begin(), element_dofs.end());
    dof_start.push_back(static_cast<std::int64_t>(dofs.size()));
    matrices.insert(matrices.end(), packed, packed + n * (n + 1) / 2);
    mat_start.push_back(static_cast<std::int64_t>(matrices.size()));
}

// Changes s: the springs are appended to it as elements, so a second solve of the same system
// would add them again. Failures leave by SolveFailure.
SolveResult solve(System& s, const SolveOptions& options) {
    const auto n = static_cast<std::size_t>(s.unknowns);
    SolveResult result;
    result.solution.assign(n, 0.0);

    // Links counted among the elements: stiff springs.
    if (!s.springs.empty()) {
        std::vector<double> diag(n, 0.0);
        for (std::int64_t e = 0; e < s.element_count(); ++e) {
            const auto d0 = static_cast<std::size_t>(s.dof_start[static_cast<std::size_t>(e)]);
            const auto m = static_cast<std::size_t>(s.dof_start[static_cast<std::size_t>(e) + 1]) - d0;
            const double* p = s.matrices.data() + s.mat_start[static_cast<std::size_t>(e)];
            // Zero-based place of diagonal term j in the packed matrix: j = 2 gives 5, the sixth
            // value.
            for (std::size_t j = 0; j < m; ++j) diag[static_cast<std::size_t>(s.dofs[d0 + j])] += p[j * (j + 1) / 2 + j];
        }
        double largest = 0.0;
        for (const double d : diag) largest = std::max(largest, d);
        const double k = 1e4 * (largest > 0.0 ? largest : 1.0);
        result.spring_stiffness = k;
        const double spring[3] = {k, -k, k};
        const auto pairs = s.springs;
        for (const auto& [a, b] : pairs) s.add_element({a, b}, spring);
    }

    const Elimination el = eliminate(s);
    result.redundant = el.redundant;

    // Active unknowns: touched by an element or named by an expression, not
    // held and not eliminated.
    std::vector<std::uint8_t> active(n, 0);
    // Must follow the adding of the springs, so that an unknown touched only by a spring is active
    // as well.
    for (const std::int64_t g : s.dofs) active[static_cast<std::size_t>(g)] = 1;
    for (const Expression& e : el.expressions)
        for (const auto& [m, a] : e.masters) active[static_cast<std::size_t>(m)] = 1;
    // Clearing comes after both marking loops, since held and eliminated unknowns are usually
    // touched by elements too.
    for (std::size_t g = 0; g < n; ++g)
        if (s.held[g] || el.slave_of[g] >= 0) active[g] = 0;

    // The particular part: held values and the constants of the eliminated.
    std::vector<double> u0(n, 0.0);
    for (std::size_t g = 0; g < n; ++g)
        if (s.held[g]) u0[g] = s.held_value[g];
    // The constant alone is right here because u0 has all masters at 0; their share comes later
    // from x.
    for (const Expression& e : el.expressions) u0[static_cast<std::size_t>(e.unknown)] = e.constant;

    Operator op(s, el, active);
    // b = T^T (f - K u0)
    std::vector<double> b(n, 0.0), tmp(n, 0.0);
    op.multiply(u0, tmp);
    for (std::size_t g = 0; g < n; ++g) b[g] = s.load[g] - tmp[g];
    // A load of 10 on an unknown that follows its master with coefficient 0.5 reaches the master
    // as 5. Loads on held or untouched unknowns are dropped.
    op.fold(b);

    // The diagonal of T^T K T.
    std::vector<double> diag(n, 0.0);
    {
        std::vector<std::int64_t> masters;
        std::vector<double> w;
        for (std::int64_t e = 0; e < s.element_count(); ++e) {
            const auto d0 = static_cast<std::size_t>(s.dof_start[static_cast<std::size_t>(e)]);
            const auto m = static_cast<std::size_t>(s.dof_start[static_cast<std::size_t>(e) + 1]) - d0;
            const double* p = s.matrices.data() + s.mat_start[static_cast<std::size_t>(e)];
            const std::int64_t* g = s.dofs.data() + d0;
            bool any_slave = false;
            for (std::size_t i = 0; i < m; ++i) any_slave |= el.slave_of[static_cast<std::size_t>(g[i])] >= 0;
            if (!any_slave) {
                for (std::size_t j = 0; j < m; ++j)
                    if (active[static_cast<std::size_t>(g[j])]) diag[static_cast<std::size_t>(g[j])] += p[j * (j + 1) / 2 + j];
                continue;
            }
            masters.clear();
            for (std::size_t i = 0; i < m; ++i) {
                const auto gi = static_cast<std::size_t>(g[i]);
                if (active[gi]) masters.push_back(g[i]);
                if (el.slave_of[gi] >= 0)
                    for (const auto& [mm, a] : el.expressions[static_cast<std::size_t>(el.slave_of[gi])].masters)
                        masters.push_back(mm);
            }
            std::sort(masters.begin(), masters.end());
            // Each master must appear once, or its contribution q would be added to the diagonal
            // twice.
            masters.erase(std::unique(masters.begin(), masters.end()), masters.end());
            w.resize(m);
            for (const std::int64_t mm : masters) {
                for (std::size_t i = 0; i < m; ++i) {
                    const auto gi = static_cast<std::size_t>(g[i]);
                    // w is the column of T for master mm, limited to this element's unknowns; the
                    // diagonal share is then w^T K w. For a spring {k, -k, k} whose second unknown
                    // equals the first, w = (1, 1) and q = k - 2k + k = 0.
                    double wi = g[i] == mm ? 1.0 : 0.0;
                    if (el.slave_of[gi] >= 0)
                        for (const auto& [mx, a] : el.expressions[static_cast<std::size_t>(el.slave_of[gi])].masters)
                            if (mx == mm) wi += a;
                    w[i] = wi;
                }
                double q = 0.0;
                for (std::size_t j = 0; j < m; ++j) {
                    const double* col = p + j * (j + 1) / 2;
                    for (std::size_t i = 0; i < j; ++i) q += 2.0 * col[i] * w[i] * w[j];
                    q += col[j] * w[j] * w[j];
                }
                diag[static_cast<std::size_t>(mm)] += q;
            }
        }
    }
    std::int64_t solved_for = 0;
    for (std::size_t g = 0; g < n; ++g) {
        if (!active[g]) continue;
        ++solved_for;
        // Written as a negated comparison so that a diagonal that is not a number fails too. The
        // preconditioner divides by these values.
        if (!(diag[g] > 0.0) || !std::isfinite(diag[g]))
            throw SolveFailure{"unknown " + std::to_string(g + 1) + " has no stiffness (diagonal " +
                               format("%.3e", diag[g]) + ")"};
    }
    result.solved_for = solved_for;

    const double tol = options.tolerance > 0.0 && options.tolerance < 1.0 ? options.tolerance : 1e-8;
    const std::int64_t limit =
        options.iteration_limit >= 1 ? options.iteration_limit : std::max<std::int64_t>(1000, 2 * solved_for);

    std::vector<double> x(n, 0.0);
    const double bnorm = std::sqrt(dot(b, b));
    if (!std::isfinite(bnorm)) throw SolveFailure{"the loads are not finite"};
    // With a zero right-hand side x stays 0 and the solution is u0. Entering the loop would give
    // pq = 0 and a false report of equations that are not positive definite.
    if (bnorm > 0.0) {
        std::vector<double> r = b, z(n), p(n), q(n);
        const auto precondition = [&] {
            for (std::size_t g = 0; g < n; ++g) z[g] = active[g] ? r[g] / diag[g] : 0.0;
        };
        precondition();
        p = z;
        double rz = dot(r, z);
        std::int64_t it = 0;
        bool done = false;
        while (!done) {
            if (it >= limit)
                throw SolveFailure{"no convergence after " + std::to_string(it) + " iterations" +
                                   format(" (residual %.3e of the loads)", std::sqrt(dot(r, r)) / bnorm)};
            ++it;
            op.apply(p, q);
            const double pq = dot(p, q);
            // p K p must be positive for every nonzero direction of a positive definite matrix;
            // the test also stops on values that are not numbers before the division.
            if (!(pq > 0.0) || !std::isfinite(pq))
                throw SolveFailure{"the equations are not positive definite (iteration " + std::to_string(it) + ")"};
            const double alpha = rz / pq;
            for (std::size_t g = 0; g < n; ++g) {
                x[g] += alpha * p[g];
                r[g] -= alpha * q[g];
            }
            if (std::sqrt(dot(r, r)) <= tol * bnorm) {
                // The recurrence may drift: test the true residual.
                op.apply(x, q);
                for (std::size_t g = 0; g < n; ++g) r[g] = b[g] - q[g];
                if (std::sqrt(dot(r, r)) <= tol * bnorm) {
                    done = true;
                    break;
                }
                // The true residual is still too large, so the search restarts from it as steepest
                // descent. The old direction belongs to the drifted residual and is dropped. The
                // iteration count runs on, so repeated restarts still end at the limit.
                precondition();
                p = z;
                rz = dot(r, z);
                continue;
            }
            precondition();
            const double rz_new = dot(r, z);
            // Needs the previous rz, so rz is overwritten only afterwards.
            const double beta = rz_new / rz;
            rz = rz_new;
            for (std::size_t g = 0; g < n; ++g) p[g] = z[g] + beta * p[g];
        }
        result.iterations = it;
        // The loop ends only after r was recomputed from b - K x, so this is the true relative
        // residual.
        result.residual = std::sqrt(dot(r, r)) / bnorm;
    }
    // u = T x + u0
    Operator(s, el, active).expand(x, result.solution);
    // Puts back held values and constants. For u1 = 2 + 0.5 u2 with u2 = 6, expand gives 3 and u0
    // adds 2, so u1 = 5.
    for (std::size_t g = 0; g < n; ++g) result.solution[g] += u0[g];
    return result;
}

} // namespace krylo
