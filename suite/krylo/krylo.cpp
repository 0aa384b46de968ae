// The Krylo entry points: the callback table, the gathering of one solve's
// data through the callbacks, the two-call protocol and the job file.
#include "suite/krylo/krylo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "suite/krylo/krylo_solver.h"

namespace {

using krylo::SolveFailure;

// The host's functions, filled by initInterfaceFuncPtrs in the order of its parameters. Every
// member starts null, and first_call refuses to go on until complete() finds all of them set, so
// the gathering functions call them without further checks.
struct Callbacks {
    KryloNextElemDofsFn next_dofs = nullptr;
    KryloNextElemStiffFn next_stiff = nullptr;
    KryloNextFixedFn next_fixed = nullptr;
    KryloNextLoadFn next_load = nullptr;
    KryloLinkCountFn link_count = nullptr;
    KryloNextLinkFn next_link = nullptr;
    KryloConstrCountFn constr_count = nullptr;
    KryloNextConstraintFn next_constraint = nullptr;
    KryloProblemPathFn problem_path = nullptr;
    KryloFatalFn fatal = nullptr;
    KryloMessageFn message = nullptr;
    KryloBigNumberFn big_number = nullptr;
    KryloIdentityFn identity_a = nullptr;
    KryloIdentityFn identity_b = nullptr;
    KryloOneFn one = nullptr;
    bool complete() const {
        return next_dofs && next_stiff && next_fixed && next_load && link_count && next_link && constr_count &&
               next_constraint && problem_path && fatal && message && big_number && identity_a && identity_b && one;
    }
};
// This table and g_kept are process-wide and have no lock, so registration and the two calls of a
// solve must not overlap.
Callbacks g_cb;

// What a flag-1 call leaves for the flag -1 call.
struct Kept {
    // Held apart from the vector's size, because a solve over zero nodes can leave an empty
    // solution that still counts as a result.
    bool present = false;
    std::vector<double> solution;
};
Kept g_kept;

template <class Fn>
Fn as(void* p) {
    return reinterpret_cast<Fn>(p);
}

// The null test matters because first_call can report a job file problem even when the table was
// never filled.
void tell(const std::string& text) {
    if (!g_cb.message) return;
    auto length = static_cast<int32_t>(text.size());
    g_cb.message(text.data(), &length);
}

// Callers set status first, so it is already in place when the host's handler runs.
void tell_fatal(const std::string& text) {
    if (!g_cb.fatal) return;
    int32_t code = KRYLO_STATUS_FAILED;
    auto length = static_cast<int32_t>(text.size());
    g_cb.fatal(&code, text.data(), &length);
}

std::string utf8_of(const char16_t* s) {
    std::string out;
    if (!s) return out;
    for (std::size_t i = 0; s[i] != 0; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The data of one solve as the callbacks deliver it.
struct Gathered {
    int32_t nodes = 0, dofs = 0;
    std::array<int32_t, 33> slot_of_label{};  // label -> slot (from 1), 0 none
    krylo::System system;
    std::int64_t elements = 0;
    std::map<int32_t, std::int64_t> kinds;
    std::int64_t held = 0, loads = 0, links = 0, tied = 0, constraints = 0;
    bool links_as_elements = false;
    std::string problem;
};

std::string where(const char* what, std::int64_t number) { return std::string(what) + " " + std::to_string(number); }

// Unknown (0-based) of (node, label); throws when there is none.
std::int64_t unknown_of(const Gathered& d, int32_t node, int32_t label, const std::string& who) {
    // Nodes are laid out one after another with dofs unknowns each. With 3 per node, node 4 and a
    // label in slot 2 give 3 * 3 + 2 - 1 = 10. Both range tests must pass first, since callers use
    // the result as an index without checking it.
    if (node < 1 || node > d.nodes)
        throw SolveFailure{who + " names node " + std::to_string(node) + " outside 1.." + std::to_string(d.nodes)};
    if (label < 1 || label > 32 || d.slot_of_label[static_cast<std::size_t>(label)] == 0)
        throw SolveFailure{who + " names label " + std::to_string(label) + " that is not an unknown"};
    return std::int64_t{node - 1} * d.dofs + d.slot_of_label[static_cast<std::size_t>(label)] - 1;
}

// NaN and infinite values fail, and so does any magnitude from the host's big number upwards.
void check_value(double v, double big, const std::string& who) {
    if (!std::isfinite(v) || std::fabs(v) >= big) throw SolveFailure{who + " is not a usable number"};
}

// Probes the table before real data is requested: one() must return 0 and store 1, and both
// identity functions must give back the probe. Any other answer stops the solve.
void interface_check(double& big) {
    int32_t w = 0;
    int32_t probe = 271828;
    if (g_cb.one(&w) != 0 || w != 1 || g_cb.identity_a(&probe) != 271828 || g_cb.identity_b(&probe) != 271828)
        throw SolveFailure{"the callback table does not answer as expected"};
    big = 0.0;
    g_cb.big_number(&big);
    // Written as a negated test so that a NaN also falls back to HUGE_VAL, which switches the size
    // limit off.
    if (!(big > 0.0)) big = HUGE_VAL;
}

// Walks the elements twice: first the node lists, then the matrices. The matrices must come in the
// order of the node lists, because the second walk pairs them by position and does not compare
// element numbers.
void gather_elements(Gathered& d, int32_t announced) {
    struct Shape {
        int32_t node_count;
        std::vector<int32_t> nodes;
    };
    std::vector<Shape> shapes;
    std::vector<int32_t> nodes(KRYLO_MAX_ELEMENT_NODES + 1);
    std::array<int32_t, 33> dof_list{};
    int32_t largest = 0;
    for (int32_t k = 1; k <= announced; ++k) {
        int32_t element = 0, kind = 0, count = 0, per_node = 0, material = 0;
        g_cb.next_dofs(&element, &kind, &count, &per_node, dof_list.data(), &material, nodes.data());
        // Fewer elements than announced are accepted here; gather_links later compares the
        // difference with the link count.
        if (element == 0) break;  // the walk ended early
        const std::string who = where("element", k);
        if (count < 1 || count > KRYLO_MAX_ELEMENT_NODES)
            throw SolveFailure{who + " has " + std::to_string(count) + " nodes"};
        if (per_node < 1 || per_node > d.dofs)
            throw SolveFailure{who + " has " + std::to_string(per_node) + " DOFs per node, more than the " +
                               std::to_string(d.dofs) + " unknowns of a node"};
        for (int32_t i = 0; i < count; ++i)
            if (nodes[static_cast<std::size_t>(i)] < 1 || nodes[static_cast<std::size_t>(i)] > d.nodes)
                throw SolveFailure{who + " names node " + std::to_string(nodes[static_cast<std::size_t>(i)])};
        ++d.kinds[kind];
        shapes.push_back({count, std::vector<int32_t>(nodes.begin(), nodes.begin() + count)});
        largest = std::max(largest, count);
    }
    d.elements = static_cast<std::int64_t>(shapes.size());
    // The buffers are sized for the largest element, with at least six unknowns per node. With 3
    // DOFs and 8 nodes the order is 6 * 8 = 48 and the packed triangle takes 48 * 49 / 2 = 1176
    // values, plus one spare.
    const std::int64_t room_order = std::int64_t{std::max(d.dofs, 6)} * largest;
    std::vector<int32_t> unknowns(static_cast<std::size_t>(room_order) + 1);
    std::vector<double> packed(static_cast<std::size_t>(room_order * (room_order + 1) / 2) + 1);
    std::vector<double> vector(static_cast<std::size_t>(room_order) + 1);
    std::vector<std::int64_t> element_dofs;
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        int32_t element = 0, order = -1;
        g_cb.next_stiff(&element, &order, unknowns.data(), packed.data(), vector.data());
        const std::string who = where("element", static_cast<std::int64_t>(k) + 1);
        if (element == 0 || order < 0) throw SolveFailure{who + ": its matrix was not delivered"};
        const std::int64_t room = std::int64_t{std::max(d.dofs, 6)} * shapes[k].node_count;
        if (order > room) throw SolveFailure{who + " has order " + std::to_string(order) + ", more than its nodes allow"};
        element_dofs.clear();
        for (int32_t i = 0; i < order; ++i) {
            const int32_t g = unknowns[static_cast<std::size_t>(i)];
            if (g < 1 || std::int64_t{g} > d.system.unknowns)
                throw SolveFailure{who + " names unknown " + std::to_string(g)};
            // Inverse of unknown_of for numbers counted from 1: with 3 DOFs, unknown 11 lies at
            // (11 - 1) / 3 + 1 = node 4. An element may only couple unknowns of nodes it listed in
            // the first walk.
            const int32_t node = (g - 1) / d.dofs + 1;
            if (std::find(shapes[k].nodes.begin(), shapes[k].nodes.end(), node) == shapes[k].nodes.end())
                throw SolveFailure{who + ": unknown " + std::to_string(g) + " is not at one of its nodes"};
            element_dofs.push_back(g - 1);
        }
        // A packed triangle with its diagonal: order 3 means 6 values. A NaN or infinity would
        // spread through the solve, so it is refused while the element can still be named.
        const std::size_t entries = static_cast<std::size_t>(order) * static_cast<std::size_t>(order + 1) / 2;
        for (std::size_t i = 0; i < entries; ++i)
            if (!std::isfinite(packed[i])) throw SolveFailure{who + ": its matrix holds a value that is not a number"};
        d.system.add_element(element_dofs, packed.data());
    }
}

// Both walks end when the callback returns non-zero, the opposite of the link and constraint
// walks, which end on 0. A repeated held entry replaces the earlier value and is counted once,
// while repeated loads add up: 2 and 3 on one unknown give 5.
void gather_held_and_loads(Gathered& d, double big) {
    // Limits the walk, so that a callback that never reports its end cannot keep it looping
    // forever.
    const std::int64_t bound = d.system.unknowns + 1;
    for (std::int64_t k = 0;; ++k) {
        if (k > bound) throw SolveFailure{"the held degrees of freedom do not end"};
        int32_t node = 0, label = 0;
        double value = 0.0;
        if (g_cb.next_fixed(&node, &label, &value) != 0) break;
        const std::string who = where("held degree of freedom", k + 1);
        const auto g = static_cast<std::size_t>(unknown_of(d, node, label, who));
        check_value(value, big, who);
        if (!d.system.held[g]) ++d.held;
        d.system.held[g] = 1;
        d.system.held_value[g] = value;
    }
    const std::int64_t load_bound = std::int64_t{d.nodes} * 32 + 1;
    for (std::int64_t k = 0;; ++k) {
        if (k > load_bound) throw SolveFailure{"the loads do not end"};
        int32_t node = 0, label = 0;
        double value = 0.0;
        if (g_cb.next_load(&node, &label, &value) != 0) break;
        const std::string who = where("load", k + 1);
        const auto g = static_cast<std::size_t>(unknown_of(d, node, label, who));
        check_value(value, big, who);
        d.system.load[g] += value;
        ++d.loads;
    }
}

// Needs d.elements, so gather_elements has to run first. Ties each label of a link between its two
// nodes, as a spring or as an exact relation.
void gather_links(Gathered& d, int32_t announced_elements) {
    int32_t count = 0, per_link = 0;
    g_cb.link_count(&count, &per_link);
    if (count < 0) throw SolveFailure{"the link count is negative"};
    // When the announced element total exceeds the delivered elements by exactly the link count,
    // the links were counted as elements. Announced 12, delivered 10 and 2 links give springs;
    // announced 10 gives relations.
    d.links_as_elements = count > 0 && d.elements + count == announced_elements;
    for (std::int64_t k = 0;; ++k) {
        if (k > count) throw SolveFailure{"more links come than the " + std::to_string(count) + " announced"};
        int32_t number = 0;
        std::array<int32_t, 3> item{};
        if (g_cb.next_link(&number, item.data()) == 0) break;
        const std::string who = where("link", k + 1);
        if (item[2] <= 0) throw SolveFailure{who + " ties no label"};
        ++d.links;
        // Each decimal digit of the label code is a tied label.
        for (int32_t code = item[2]; code > 0; code /= 10) {
            // Code 123 yields labels 3, 2 and 1 in turn. A zero digit is refused by unknown_of,
            // and labels above 9 cannot be written in this code.
            const int32_t label = code % 10;
            const std::int64_t a = unknown_of(d, item[1], label, who);
            const std::int64_t b = unknown_of(d, item[0], label, who);
            // A node tied to itself would give a relation with coefficients 1 and -1 on one
            // unknown, so it is passed over and not counted as tied.
            if (a == b) continue;
            ++d.tied;
            if (d.links_as_elements)
                d.system.springs.emplace_back(b, a);
            else
                d.system.relations.push_back({{{a, 1.0}, {b, -1.0}}, 0.0, who});
        }
    }
}

void gather_constraints(Gathered& d, double big) {
    int32_t count = 0, limit = 0;
    g_cb.constr_count(&count, &limit);
    if (count < 0) throw SolveFailure{"the constraint equation count is negative"};
    // The arrays hold 33 codes and 34 values, so 32 terms plus the right-hand side fit.
    if (limit < 0 || limit > 32) throw SolveFailure{"the term limit " + std::to_string(limit) + " is outside 0..32"};
    std::array<int32_t, 33> codes{};
    std::array<double, 34> values{};
    for (std::int64_t k = 0;; ++k) {
        if (k > count)
            throw SolveFailure{"more constraint equations come than the " + std::to_string(count) + " announced"};
        int32_t number = 0;
        const int32_t terms = g_cb.next_constraint(&number, codes.data(), values.data());
        if (terms == 0) break;
        const std::string who = where("constraint equation", k + 1);
        if (terms < 0 || terms > limit)
            throw SolveFailure{who + " has " + std::to_string(terms) + " terms (limit " + std::to_string(limit) + ")"};
        krylo::Relation rel;
        rel.origin = who;
        for (int32_t i = 0; i < terms; ++i) {
            const int32_t code = codes[static_cast<std::size_t>(i)];
            check_value(values[static_cast<std::size_t>(i)], big, who);
            // A code packs node and label as node * 32 + label: 163 gives node 163 >> 5 = 5 and
            // label 163 & 31 = 3.
            rel.terms.emplace_back(unknown_of(d, code >> 5, code & 31, who), values[static_cast<std::size_t>(i)]);
        }
        // The right-hand side follows the last coefficient; with 2 terms it is values[2].
        rel.rhs = values[static_cast<std::size_t>(terms)];
        check_value(rel.rhs, big, who);
        d.system.relations.push_back(std::move(rel));
        ++d.constraints;
    }
}

// Writes text to "KRYJOB.PCS" by a new file renamed over it.
bool write_job_file(const std::string& text) {
    char name[] = "KRYJOB.PCS.XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    // close comes first in the expression, so the descriptor is released even after a failed
    // write, and its own error counts too.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(name, "KRYJOB.PCS") == 0;
    // Removes the temporary file; a failed attempt leaves an earlier KRYJOB.PCS as it was.
    if (!ok) ::unlink(name);
    return ok;
}

// A null r selects the failed outcome with the text in failure. After a failure d holds only what
// was gathered up to that point, so the counts show how far the solve got.
std::string job_text(const Gathered& d, const krylo::SolveResult* r, const std::string& failure, const double* x,
                     const double* y, const double* z, const double* a1, const double* a2, const double* a3) {
    std::string t = "Krylo job\n";
    t += "problem: " + d.problem + "\n";
    t += "nodes: " + std::to_string(d.nodes) + "  DOFs per node: " + std::to_string(d.dofs) + "\n";
    t += "elements: " + std::to_string(d.elements) + "\n";
    for (const auto& [kind, n] : d.kinds) t += "  kind " + std::to_string(kind) + ": " + std::to_string(n) + "\n";
    t += "held: " + std::to_string(d.held) + "  loads: " + std::to_string(d.loads) + "\n";
    t += "links: " + std::to_string(d.links) + " (" + std::to_string(d.tied) + " tied pairs, " +
         (d.links_as_elements ? "as stiff springs" : "exact") + ")\n";
    t += "constraint equations: " + std::to_string(d.constraints) + "\n";
    std::int64_t turned = 0;
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int32_t k = 0; k < d.nodes; ++k) {
        const double* c[3] = {x, y, z};
        for (int i = 0; i < 3; ++i)
            if (c[i]) {
                lo[i] = std::min(lo[i], c[i][k]);
                hi[i] = std::max(hi[i], c[i][k]);
            }
        if ((a1 && a1[k] != 0.0) || (a2 && a2[k] != 0.0) || (a3 && a3[k] != 0.0)) ++turned;
    }
    char buf[200];
    if (d.nodes > 0 && x && y && z) {
        std::snprintf(buf, sizeof buf, "extent: x %.6g..%.6g  y %.6g..%.6g  z %.6g..%.6g\n", lo[0], hi[0], lo[1], hi[1],
                      lo[2], hi[2]);
        t += buf;
    }
    t += "nodes with local axes: " + std::to_string(turned) + "\n";
    if (r) {
        std::snprintf(buf, sizeof buf, "unknowns solved for: %lld\niterations: %lld\nresidual: %.6e\n",
                      static_cast<long long>(r->solved_for), static_cast<long long>(r->iterations), r->residual);
        t += buf;
        if (r->redundant > 0) t += "redundant relations: " + std::to_string(r->redundant) + "\n";
        t += "outcome: solved\n";
    } else {
        t += "outcome: failed: " + failure + "\n";
    }
    return t;
}

// Runs a whole solve: checks the table, maps the labels, gathers the data, solves, and keeps the
// solution for second_call. status is written only on failure. The job file is attempted after
// success and failure alike.
void first_call(int32_t* nodes, int32_t* elements, int32_t* dofs, int32_t* dof_list, double* tolerance,
                double* iteration_limit, int32_t* word1, int32_t* word2, double* x, double* y, double* z, double* a1,
                double* a2, double* a3, int32_t* output, int32_t* status) {
    // Dropped before anything can fail, so second_call cannot deliver the result of an older
    // solve.
    g_kept = Kept{};
    if (word1) ++*word1;
    Gathered d;
    std::string failure;
    const krylo::SolveResult* outcome = nullptr;
    krylo::SolveResult result;
    try {
        if (!g_cb.complete()) throw SolveFailure{"the callbacks were not registered"};
        double big = HUGE_VAL;
        interface_check(big);
        d.nodes = *nodes;
        d.dofs = *dofs;
        if (d.nodes < 0) throw SolveFailure{"the node count " + std::to_string(d.nodes) + " is negative"};
        if (d.dofs < 1 || d.dofs > 32) throw SolveFailure{"the DOF count per node " + std::to_string(d.dofs) + " is outside 1..32"};
        // A DOF list of 1, 2, 6 maps label 6 to slot 3. A non-zero slot means that the label came
        // before, so duplicates are refused.
        for (int32_t j = 1; j <= d.dofs; ++j) {
            const int32_t label = dof_list[j - 1];
            if (label < 1 || label > 32 || d.slot_of_label[static_cast<std::size_t>(label)] != 0)
                throw SolveFailure{"the DOF list holds label " + std::to_string(label) + " at slot " + std::to_string(j)};
            d.slot_of_label[static_cast<std::size_t>(label)] = j;
        }
        // Has to exist before the gathering, which writes straight into its held, load and
        // relation data. The product is taken in 64 bits.
        d.system = krylo::System(std::int64_t{d.nodes} * d.dofs);
        gather_elements(d, std::max(*elements, 0));
        gather_held_and_loads(d, big);
        gather_links(d, *elements);
        gather_constraints(d, big);
        d.problem = utf8_of(g_cb.problem_path());
        krylo::SolveOptions options;
        options.tolerance = *tolerance;
        const double limit = *iteration_limit;
        // The range test comes before the cast because converting a double that int64 cannot hold
        // is undefined. NaN fails the comparison and gives 0, as do values below 1.
        options.iteration_limit = limit >= 1.0 && limit < 9.0e18 ? static_cast<std::int64_t>(limit) : 0;
        result = krylo::solve(d.system, options);
        outcome = &result;
        if (word2) *word2 = static_cast<int32_t>(std::min<std::int64_t>(result.iterations, INT32_MAX));
        if (output) *output = static_cast<int32_t>(std::min<std::int64_t>(result.solved_for, INT32_MAX));
        g_kept.present = true;
        // Only the vector is moved out; outcome still points at result, whose counters job_text
        // reads later.
        g_kept.solution = std::move(result.solution);
        char buf[96];
        std::snprintf(buf, sizeof buf, "Krylo: %lld iterations, residual %.2e", static_cast<long long>(result.iterations),
                      result.residual);
        tell(buf);
    } catch (const SolveFailure& f) {
        failure = f.text;
    } catch (const std::bad_alloc&) {
        failure = "not enough memory";
    } catch (...) {
        failure = "an unexpected error";
    }
    if (!failure.empty()) {
        // A throw after the solution was stored, for instance while the message is built, must not
        // leave it deliverable.
        g_kept = Kept{};
        if (status) *status = KRYLO_STATUS_FAILED;
        tell_fatal("Krylo: " + failure);
    }
    if (!write_job_file(job_text(d, outcome, failure, x, y, z, a1, a2, a3))) tell("Krylo: KRYJOB.PCS not written");
}

// Delivers the kept solution once and leaves status untouched on success.
void second_call(int32_t* nodes, int32_t* dofs, double* solution, int32_t* status) {
    if (!g_kept.present) {
        // After a failed first call status already says so and the failure was reported, so a host
        // that passes the same status on is not told twice.
        if (status && *status != KRYLO_STATUS_FAILED) {
            *status = KRYLO_STATUS_FAILED;
            tell_fatal("Krylo: no solution to deliver (no successful first call)");
        }
        return;
    }
    // Negative counts are taken as 0 before the unsigned product. The caller's array must hold
    // nodes times DOFs values, 12 for 4 nodes and 3 DOFs, and the kept length has to be the same.
    const std::size_t n = static_cast<std::size_t>(std::max(*nodes, 0)) * static_cast<std::size_t>(std::max(*dofs, 0));
    if (n != g_kept.solution.size()) {
        g_kept = Kept{};
        if (status) *status = KRYLO_STATUS_FAILED;
        tell_fatal("Krylo: the second call does not match the first");
        return;
    }
    std::copy(g_kept.solution.begin(), g_kept.solution.end(), solution);
    g_kept = Kept{};
}

} // namespace

extern "C" {

// Stores the first fifteen pointers without checking them; a null one surfaces as a failure in
// first_call. The unnamed parameters are ignored, and a solution kept from before the registration
// is dropped.
KRYLO_API int32_t initInterfaceFuncPtrs(void* cb1, void* cb2, void* cb3, void* cb4, void* cb5, void* cb6, void* cb7,
                                        void* cb8, void* cb9, void* cb10, void* cb11, void* cb12, void* cb13,
                                        void* cb14, void* cb15, void*, void*, void*, void*, void*, void*, void*,
                                        void*, void*, void*, void*, void*, void*, void*, void*) {
    g_cb.next_dofs = as<KryloNextElemDofsFn>(cb1);
    g_cb.next_stiff = as<KryloNextElemStiffFn>(cb2);
    g_cb.next_fixed = as<KryloNextFixedFn>(cb3);
    g_cb.next_load = as<KryloNextLoadFn>(cb4);
    g_cb.link_count = as<KryloLinkCountFn>(cb5);
    g_cb.next_link = as<KryloNextLinkFn>(cb6);
    g_cb.constr_count = as<KryloConstrCountFn>(cb7);
    g_cb.next_constraint = as<KryloNextConstraintFn>(cb8);
    g_cb.problem_path = as<KryloProblemPathFn>(cb9);
    g_cb.fatal = as<KryloFatalFn>(cb10);
    g_cb.message = as<KryloMessageFn>(cb11);
    g_cb.big_number = as<KryloBigNumberFn>(cb12);
    g_cb.identity_a = as<KryloIdentityFn>(cb13);
    g_cb.identity_b = as<KryloIdentityFn>(cb14);
    g_cb.one = as<KryloOneFn>(cb15);
    g_kept = Kept{};
    return 0;
}

// The two-call protocol: flag 1 solves and keeps the result, flag -1 copies it into solution.
// solution must be given for both, whereas the coordinate, angle, word and output pointers may be
// null.
KRYLO_API void kryloViaFuncs(int32_t* nodes, int32_t* elements, int32_t* dofs_per_node, int32_t* dof_list,
                             double* tolerance, double* iteration_limit, int32_t* flag, int32_t* word1,
                             int32_t* word2, double* solution, double* x, double* y, double* z, double* angle1,
                             double* angle2, double* angle3, int32_t* output, int32_t* status) {
    try {
        if (!nodes || !elements || !dofs_per_node || !dof_list || !tolerance || !iteration_limit || !flag ||
            !solution || !status) {
            if (status) *status = KRYLO_STATUS_FAILED;
            tell_fatal("Krylo: an argument is missing");
            return;
        }
        if (*flag == 1)
            first_call(nodes, elements, dofs_per_node, dof_list, tolerance, iteration_limit, word1, word2, x, y, z,
                       angle1, angle2, angle3, output, status);
        else if (*flag == -1)
            second_call(nodes, dofs_per_node, solution, status);
        else {
            *status = KRYLO_STATUS_FAILED;
            tell_fatal("Krylo: call flag " + std::to_string(*flag) + " is neither 1 nor -1");
        }
    } catch (...) {
        // first_call writes the job file outside its own try block, so memory can still run out
        // there; this catch keeps that from crossing the C boundary.
        if (status) *status = KRYLO_STATUS_FAILED;
    }
}

}  // extern "C"
