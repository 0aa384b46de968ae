// The binding of the iterative solver library and the step driver.
#include "solver/equations/iterative/pcg_bridge.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/restraints.h"
#include "solver/connectors/connector_services.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/load_store.h"
#include "solver/driver/run_clock.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/assembly.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/iterative/ebe_callbacks.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/shell/message_boxes.h"
#include "suite/krylo/krylo.h"

namespace solver::equations {

// Solves the equations of one step with an outside library and overwrites the right-hand side with
// the solution. PCG_STEP_SOLVE sets up node numbers, angles and the library at the first solve,
// then runs passes in which PCG_SOLVE hands over members of PCG_BRIDGE by address and scatter
// brings the answer back into equation order. Trouble travels as a step reset reason, or as an
// exception kept during the call and thrown after it. The nodes must be numbered before angles or
// solution are used, because the array layouts depend on DEFINED_NODES.
PcgBridge PCG_BRIDGE;

namespace {

const common::RecordReset reset_bridge{[] { PCG_BRIDGE.reset(); }};

// The name lives outside PcgBridge, so PCG_BRIDGE.reset() does not undo set_krylo_library. A new
// name takes effect at the next PCG_LOAD and leaves a library already loaded alone.
std::string& library_name() {
    static std::string name = "krylo";
    return name;
}

// The entry pointer goes together with the library, since it points into the mapped code and would
// dangle after the release. PCG_STEP_SOLVE takes a null entry as the sign to run the first-solve
// set-up again.
void release_library() {
    auto& b = PCG_BRIDGE;
    b.solve_entry = nullptr;
    b.library.reset();
    b.unload_pending = false;
}

// Values of the node-angle rule, as 4-byte values widened.
constexpr double PI4 = double(3.14159265358979f);
constexpr double HALF_PI4 = double(1.57079632679490f);
// Limit on the sine of the middle angle; 0.99999 corresponds to about 89.74 degrees.
constexpr double POLE = double(0.99999f);
constexpr double TINY = double(1e-10f);

} // namespace

void PcgBridge::reset() {
    if (in_call) {
        // A reset while the library runs (never in a sound run) keeps the
        // library mapped until the call returns.
        unload_pending = true;
        // Nothing else is cleared on this path, because the running library still holds the
        // addresses of this object's words and arrays.
        return;
    }
    *this = PcgBridge{};
}

std::int32_t DOF_PER_NODE() {
    // The model's DOFs per node, raised to those of the element groups the
    // input set-up found: the connectors' generated beams and face elements
    // turn the nodes of solids, whose rotations the library must then carry
    // (with fewer DOFs a node's rotations would be held with no reaction).
    const std::int32_t d = std::max(modeldb::RESTRAINT_TABLE.ndof, driver::SETUP_STATE.largest_dofs_per_node);
    // A value out of range becomes 6, not the nearest bound: 0 and 7 both give 6.
    return d >= 1 && d <= 6 ? d : 6;
}

void set_krylo_library(const std::string& name) { library_name() = name; }

// ---- Loading ----

void PCG_LOAD_ERROR(std::int32_t kind) {
    static const char* const second[3] = {"Could not load krylo.dll",
                                          "Could not get the address of initInterfaceFuncPtrs in krylo.dll",
                                          "Could not get the address of kryloViaFuncs in krylo.dll"};
    // A kind outside 1 to 3 takes the nearest text, which keeps the index inside the table.
    const std::int32_t k = std::clamp(kind, 1, 3);
    const std::string text = std::string("The main solver routine detected a fatal error.\n") + second[k - 1] +
                             "\nNow exiting to system...\n";
    shell::ShowFatalBox(text, 2);
}

float PCG_LOAD() {
    auto& b = PCG_BRIDGE;
    // The old library is dropped first, so after a failed load solve_entry is null and no stale
    // address can be called.
    release_library();
    auto library = platform::DynamicLibrary::load(library_name());
    if (!library) {
        PCG_LOAD_ERROR(1);
        return 1.0f;
    }
    b.library = std::move(library);
    b.handed_path.clear();
    b.path_handed = false;
    float result = 0.0f;
    // A missing registration entry does not end the search: the solve entry is still looked up, so
    // each absence gets its own box and either one makes the result 1.
    if (const auto init = b.library->function<KryloInitFn>("initInterfaceFuncPtrs")) {
        const auto t = ebe_callback_table();
        // The callbacks go in by position, so their order in the table is part of the interface;
        // the slots after them are passed as null.
        init(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14], nullptr,
             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
             nullptr, nullptr);
    } else {
        PCG_LOAD_ERROR(2);
        result = 1.0f;
    }
    b.solve_entry = b.library->symbol("kryloViaFuncs");
    if (!b.solve_entry) {
        PCG_LOAD_ERROR(3);
        result = 1.0f;
    }
    return result;
}

void PCG_SOLVE() {
    auto& b = PCG_BRIDGE;
    // Without an entry the caller sees an ordinary failed solve, which PCG_STEP_SOLVE turns into
    // reset reason 5 or 7.
    if (!b.solve_entry) {
        b.status = KRYLO_STATUS_FAILED;
        return;
    }
    const auto solve = reinterpret_cast<KryloSolveFn>(b.solve_entry);
    // The arrays are grown before their addresses are taken, since a later resize would move them
    // under the library. Counting at least one node keeps the addresses valid for an empty model.
    const auto nd = static_cast<std::size_t>(std::max(b.DEFINED_NODES, 1));
    if (b.EBE_COORDS.size() < 3 * nd) b.EBE_COORDS.resize(3 * nd, 0.0);
    if (b.NODE_ANGLES.size() < 3 * nd) b.NODE_ANGLES.resize(3 * nd, 0.0);
    const auto unknowns = std::max<std::size_t>(static_cast<std::size_t>(std::max(b.DEFINED_NODES, 0)) *
                                                    static_cast<std::size_t>(std::max(b.dof_count, 0)), 1);
    if (b.EBE_SOLUTION.size() < unknowns) b.EBE_SOLUTION.resize(unknowns, 0.0);
    double* xyz = b.EBE_COORDS.data();
    double* angles = b.NODE_ANGLES.data();
    // While this is set, reset() and PCG_UNLOAD only note the release; unmapping the library now
    // would remove the code the call has to return to.
    b.in_call = true;
    // The coordinates and angles go as separate arrays cut from one block: with 3 nodes, y starts
    // at xyz + 3 and z at xyz + 6.
    solve(&b.DEFINED_NODES, &b.EBE_ELEM_ARG, &b.dof_count, b.dof_list.data(), &b.tolerance, &b.real_parameter,
          &b.call_flag, &b.library_word1, &b.library_word2, b.EBE_SOLUTION.data(), xyz, xyz + nd, xyz + 2 * nd, angles,
          angles + nd, angles + 2 * nd, &b.output_word, &b.status);
    b.in_call = false;
    b.handed_path.clear();
    b.path_handed = false;
    if (b.unload_pending) release_library();
    // The kept exception is raised last, when the flags are down and a waiting release is done. It
    // is cleared before the throw, so the next call does not raise it again.
    if (b.callback_failure) {
        const std::exception_ptr failure = b.callback_failure;
        b.callback_failure = nullptr;
        std::rethrow_exception(failure);
    }
}

void PCG_UNLOAD() {
    auto& b = PCG_BRIDGE;
    if (b.in_call) {
        // Released when the call under way returns (the run end can come
        // from inside a callback).
        b.unload_pending = true;
        return;
    }
    release_library();
}

// ---- Library node numbers and node angles ----

std::int32_t LIBRARY_NODE(std::int32_t label) {
    const auto& v = PCG_BRIDGE.library_number;
    return label >= 1 && static_cast<std::size_t>(label) <= v.size() ? v[static_cast<std::size_t>(label - 1)] : 0;
}

std::int32_t NODE_LABEL(std::int32_t library_node) {
    const auto& v = PCG_BRIDGE.node_label;
    return library_node >= 1 && static_cast<std::size_t>(library_node) <= v.size() ? v[static_cast<std::size_t>(library_node - 1)]
                                                                                     : 0;
}

void NUMBER_LIBRARY_NODES() {
    auto& b = PCG_BRIDGE;
    const auto& nodes = modeldb::NODE_ARRAYS;
    const std::int32_t count = std::max(nodes.NODE_COUNT, 0);
    b.library_number.assign(static_cast<std::size_t>(count), 0);
    b.node_label.clear();
    // Both directions of the numbering are filled in one sweep. With labels 1, 2 and 5 in use out
    // of 5, node_label becomes 1, 2, 5 and library_number becomes 1, 2, 0, 0, 3.
    for (std::int32_t label = 1; label <= count; ++label)
        if (nodes.defined(label)) {
            b.node_label.push_back(label);
            b.library_number[static_cast<std::size_t>(label - 1)] = static_cast<std::int32_t>(b.node_label.size());
        }
    b.DEFINED_NODES = static_cast<std::int32_t>(b.node_label.size());
    const auto nd = static_cast<std::size_t>(std::max(b.DEFINED_NODES, 1));
    b.EBE_COORDS.assign(3 * nd, 0.0);
    b.NODE_ANGLES.assign(3 * nd, 0.0);
    b.EBE_SOLUTION.assign(std::max<std::size_t>(nd * static_cast<std::size_t>(DOF_PER_NODE()), 1), 0.0);
    for (std::int32_t k = 1; k <= b.DEFINED_NODES; ++k) {
        const auto i = static_cast<std::size_t>(b.node_label[static_cast<std::size_t>(k - 1)] - 1);
        const std::array<double, 3> x{nodes.NODE_X[i], nodes.NODE_Y[i], nodes.NODE_Z[i]};
        // The stride is the node count: with 3 nodes, the x, y and z of library node 3 land at
        // indices 2, 5 and 8.
        for (std::size_t a = 0; a < 3; ++a) b.EBE_COORDS[a * nd + static_cast<std::size_t>(k - 1)] = x[a];
        NODE_EULER_ANGLES(static_cast<std::int32_t>(i + 1), k, x);
    }
}

// Recovers three angles from a rotation matrix. t8 is the sine of the middle angle, and the ratios
// t7/t9 and t2/t5 give the other two up to half a turn, so the candidates are tried by rebuilding
// the matrix. With t2 = -0.5, t5 = 0.866, t8 = t7 = 0 and t9 = 1, g1 is 30 degrees and the others
// are 0. NUMBER_LIBRARY_NODES must have sized and zeroed NODE_ANGLES before, as an early return
// leaves the zeros in place.
void NODE_EULER_ANGLES(std::int32_t label, std::int32_t library_node, const std::array<double, 3>& position) {
    const auto& table = modeldb::RESTRAINT_TABLE;
    if (label < 1 || static_cast<std::size_t>(label) > table.node_entry.size()) return;
    if (table.node_entry[static_cast<std::size_t>(label - 1)] == 0) return;
    const std::int32_t system = skew_system(label);
    if (system == 0) return;
    Rotation r{};
    if (TRANS_MAT(label, position, system, r) == 1) return;
    const double t1 = r[0], t2 = r[1], t3 = r[2], t4 = r[3], t5 = r[4], t6 = r[5], t7 = r[6];
    const double t8 = std::clamp(r[7], -1.0, 1.0), t9 = r[8];
    // t2, t5, t7 and t9 all carry the cosine of the middle angle as a factor. Near 90 degrees they
    // vanish together and their ratios no longer determine the other two angles.
    if (t8 > POLE || t8 < -POLE) return;
    const double b1 = std::asin(t8);
    const double b2 = b1 >= 0.0 ? PI4 - b1 : -PI4 - b1;
    // A vanishing denominator means a quarter turn. The sign picked here is not critical, because
    // second_angle adds the opposite direction as another candidate.
    const auto first_angle = [](double num, double den) {
        if (std::fabs(den) >= TINY) return std::atan(-num / den);
        return num * den < 0.0 ? HALF_PI4 : -HALF_PI4;
    };
    const auto second_angle = [](double a) { return a >= 0.0 ? a - PI4 : a + PI4; };
    const double a1 = first_angle(t7, t9), a2 = second_angle(a1);
    const double g1 = first_angle(t2, t5), g2 = second_angle(g1);
    const double combos[8][3] = {{b1, g1, a1}, {b1, g2, a1}, {b1, g1, a2}, {b1, g2, a2},
                                 {b2, g1, a1}, {b2, g2, a1}, {b2, g1, a2}, {b2, g2, a2}};
    double best = 1e7;
    const double* chosen = nullptr;
    for (int i = 0; i < 8; ++i) {
        const double be = combos[i][0], ga = combos[i][1], al = combos[i][2];
        const double sa = std::sin(al), ca = std::cos(al), sb = std::sin(be), cb = std::cos(be);
        const double sg = std::sin(ga), cg = std::cos(ga);
        // The deviation sums eight of the nine matrix terms. t8 is left out because b1 and b2 have
        // the same sine, so it could not tell the candidates apart.
        const double e = std::fabs(t7 + sa * cb) + std::fabs(t2 + cb * sg) + std::fabs(cb * cg - t5) +
                         std::fabs(cb * ca - t9) + std::fabs(ca * cg - sa * sb * sg - t1) +
                         std::fabs(ca * sg + sa * sb * cg - t4) + std::fabs(sa * cg + ca * sb * sg - t3) +
                         std::fabs(sa * sg - ca * sb * cg - t6);
        // Turning all three angles to their second value describes the same rotation, so two
        // candidates can fit equally well; on an exact tie the later one is taken. A NaN deviation
        // fails the comparison and is not chosen.
        if (e <= best) {
            best = e;
            chosen = combos[i];
        }
    }
    if (!chosen || best > 10.0) return;
    const double to_degrees = 180.0 / PI4;
    const double beta = chosen[0] * to_degrees, gamma = chosen[1] * to_degrees, alpha = chosen[2] * to_degrees;
    if (std::fabs(beta) < 1e-4 && std::fabs(gamma) < 1e-4 && std::fabs(alpha) < 1e-4) return;
    auto& b = PCG_BRIDGE;
    const auto nd = static_cast<std::size_t>(std::max(b.DEFINED_NODES, 1));
    const auto k = static_cast<std::size_t>(library_node - 1);
    if (library_node < 1 || 2 * nd + k >= b.NODE_ANGLES.size()) return;
    // The storage order differs from that of the candidates: gamma first, then beta, then alpha,
    // each in its own block of nd values.
    b.NODE_ANGLES[k] = gamma;
    b.NODE_ANGLES[nd + k] = beta;
    b.NODE_ANGLES[2 * nd + k] = alpha;
}

// ---- The step driver ----

namespace {

// The load record of the load-vector store, the record the formation keeps
// the right-hand side of a step in (the internal-force record).
std::int32_t load_record() { return driver::lds_records().force(); }

void keep_rhs(std::span<const double> u) {
    auto& v = driver::VECTORS;
    // The length written is VEC_LEN, not the size of the span, so u must hold at least that many
    // values.
    driver::VEC_WRITE(u.data(), driver::LOAD_COUNTS.VEC_LEN, load_record());
    if (modeldb::ANALYSIS_CONTROL.SOLUTION_CONTROL_MODE == 0) {
        const std::size_t n = std::min(u.size(), v.RHS_SINGLE.size());
        for (std::size_t i = 0; i < n; ++i) v.RHS_SINGLE[i] = static_cast<float>(u[i]);
    }
}

// The first solve of the run: numbering, coordinates and angles, the
// solver words, the library.
void first_solve_setup() {
    auto& b = PCG_BRIDGE;
    auto& ec = EQUATION_CONTROL;
    NUMBER_LIBRARY_NODES();
    STIFF_STORE.K_NORM0 = 1.0;
    STIFF_STORE.K_NORM = 1.0;
    const std::int32_t neq = EQUATION_NUMBERS.NEQ;
    ec.range_first1 = ec.range_first2 = 1;
    ec.range_last1 = ec.range_last2 = neq;
    ec.stats.det_sign_request = 0;
    ec.stats.energy_request = 0;
    b.dof_count = DOF_PER_NODE();
    b.dof_list.fill(0);
    for (std::int32_t d = 1; d <= b.dof_count; ++d) b.dof_list[static_cast<std::size_t>(d - 1)] = d;
    b.library_word1 = 0;
    // RUN_END does not return, so the contact set-up below runs only with a loaded library.
    if (PCG_LOAD() != 0.0f) driver::RUN_END();
    auto& cc = contact::CONTACT_EBE_COUNTS;
    // Each count is cleared before its test, so it stays 0 when the model has no such sets.
    cc.bonding = 0;
    if (contact::S2S_CONTROL.bonded_sets > 0) contact::CONTACT_EBE_NTS_ON();
    cc.contact = 0;
    if (contact::S2S_CONTROL.contact_present > 0) contact::CONTACT_EBE_S2S_ON();
}

// The scatter of the library's solution into u, with the prescribed values
// and the skew nodes turned back to global axes.
void scatter(std::span<double> u) {
    const auto& b = PCG_BRIDGE;
    const std::int32_t D = b.dof_count;
    const std::int32_t neq = EQUATION_NUMBERS.NEQ;
    const auto& presc = driver::VECTORS.PRESC_VALUES;
    const bool later_iteration = ELEM_LOOP.ITER_COUNT > 0;
    for (std::int32_t k = 1; k <= b.DEFINED_NODES; ++k) {
        const std::int32_t label = NODE_LABEL(k);
        for (std::int32_t d = 1; d <= D; ++d) {
            const std::int32_t e = EQUATION_NUMBERS.eq(label, d);
            if (e < 1 || static_cast<std::size_t>(e) > u.size()) continue;
            double& target = u[static_cast<std::size_t>(e - 1)];
            if (e > neq) {
                // Equations above NEQ belong to prescribed DOFs: with NEQ = 100, equation 103
                // reads presc[2]. The full value enters at iteration 0; later iterations solve for
                // corrections, so their increment there is 0.
                const auto p = static_cast<std::size_t>(e - neq - 1);
                target = later_iteration ? 0.0 : p < presc.size() ? static_cast<double>(presc[p]) : 0.0;
            } else {
                // The library's array is node-major: node 3, DOF 2 with 6 DOFs per node is read
                // from index 13.
                target = b.EBE_SOLUTION[static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(D) + static_cast<std::size_t>(d - 1)];
            }
        }
    }
    const auto& nodes = modeldb::NODE_ARRAYS;
    const bool nonlinear = driver::STEP_STATE.NONLINEAR != 0;
    const auto& disp = driver::VECTORS.DISP_CUR;
    // This needs its own loop after the scatter, because turning a node mixes its components and
    // they must all be in u first.
    for (const auto& entry : modeldb::RESTRAINT_TABLE.entries) {
        if (entry.node == 0 || entry.csys == 0 || !nodes.defined(entry.node)) continue;
        const auto i = static_cast<std::size_t>(entry.node - 1);
        Point3 x{nodes.NODE_X[i], nodes.NODE_Y[i], nodes.NODE_Z[i]};
        // In a nonlinear run the local axes are taken at the displaced position, not at the input
        // coordinates.
        if (nonlinear)
            for (int d = 1; d <= 3; ++d) {
                const std::int32_t e = EQUATION_NUMBERS.eq(entry.node, d);
                if (e > 0 && static_cast<std::size_t>(e) <= disp.size()) x[static_cast<std::size_t>(d - 1)] += disp[static_cast<std::size_t>(e - 1)];
            }
        TRANS_DOF6(u, entry.node, entry.csys, x);
    }
}

// Clears the element-pass words of a library call.
void start_call() {
    auto& loop = ELEM_LOOP;
    loop.current = 0;
    loop.HEADER_GROUP = 0;
    loop.phase_counters = {};
    EBE_RESET_ELEMENT_CURSORS();
    auto& b = PCG_BRIDGE;
    // Items that do not count as elements are taken off and the dampers added. With 1000 elements,
    // 40 items and 5 dampers the library is told 965; once 30 links are moved out of the items, it
    // is told 995.
    b.EBE_ELEM_ARG = modeldb::MODEL_TABLES.ELEM_TOTAL - connectors::CONSTRAINT_COUNTS.iterative_items +
                     ELM_RECORD_TYPES.dampers;
}

// Puts PCG_BRIDGE.rhs back when the step solve ends in any way.
struct RhsInUse {
    explicit RhsInUse(std::span<double> u) { PCG_BRIDGE.rhs = u; }
    // Being a destructor, this also runs when PCG_SOLVE rethrows a callback's failure, so no span
    // to the caller's vector outlives the solve.
    ~RhsInUse() {
        EQUATION_CONTROL.EBE_PASS_ON = 0;
        PCG_BRIDGE.rhs = {};
        PCG_BRIDGE.DIAG_ACCUM.clear();
        PCG_BRIDGE.diag_accum_live = false;
    }
    RhsInUse(const RhsInUse&) = delete;
    RhsInUse& operator=(const RhsInUse&) = delete;
};

} // namespace

void PCG_STEP_SOLVE(std::span<double> u) {
    auto& b = PCG_BRIDGE;
    auto& loop = ELEM_LOOP;
    auto& ec = EQUATION_CONTROL;
    auto& reset = driver::STEP_RESET;
    auto& gap = contact::GAP_EBE_STATE;
    const auto& st = driver::STEP_STATE;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const bool gaps = st.gap_count > 0;
    const std::int32_t vec_len = driver::LOAD_COUNTS.VEC_LEN;

    // 1. The first solve of the run (also whenever the library is not
    // there, so that a solve never calls an absent entry).
    const bool first = st.RUN_STEP == 1 && loop.ITER_COUNT == 0;
    // A retry of the first step keeps the numbering and the library, unless the library has been
    // released.
    if ((first && reset.retries == 0) || !b.solve_entry)
        first_solve_setup();
    else if (first)
        loop.DIAG_SCAN = 1;
    // 2.
    if (loop.ITER_COUNT == 0) loop.DIAG_SCAN = 1;
    loop.MAX_DIAG = 0.0;
    // 3.
    const std::int64_t started = driver::CLOCK();
    ++driver::STORAGE_SIZES.FORMATION_COUNT;
    shell::MSG_SCREEN(10016, {}, 1);
    shell::SCREEN_TEXT(1, 19, 11, std::string(60, '*'));
    const RhsInUse in_use(u);
    // 4. Gaps and contact.
    if (gaps) b.RHS_SAVE.assign(u.begin(), u.end());
    contact::GAP_ACTIVE_TOTAL(b.active_gaps, b.gap_second);
    // This preliminary gap pass works on a zeroed u, whose contents are then discarded by copying
    // the saved loads back.
    if (b.active_gaps > 0 && loop.ITER_COUNT == 0) {
        gap.state1 = gap.state2 = -1;
        std::fill(u.begin(), u.end(), 0.0);
        std::int32_t changed = 0;
        contact::GAP_ITERATION(u, gap.state1, b.active_gaps, b.gap_second, changed, 1);
        std::copy(b.RHS_SAVE.begin(), b.RHS_SAVE.begin() + static_cast<std::ptrdiff_t>(std::min(b.RHS_SAVE.size(), u.size())), u.begin());
    }
    if (contact::S2S_CONTROL.bonded_sets > 0) contact::CONTACT_EBE_ALLOC();
    if (contact::S2S_CONTROL.contact_present > 0) {
        contact::CONTACT_EBE_GROW();
        contact::CONTACT_EBE_FORM(u);
        contact::S2S_MC_ITER_FLAG();
    }
    gap.state1 = -1;
    gap.state2 = 0;
    b.gap_passes = 0;

    for (;;) {
        // 5. Pass start.
        std::fill(b.EBE_SOLUTION.begin(), b.EBE_SOLUTION.end(), 0.0);
        EBE_RESET_CURSORS();
        loop.ELM_RECORD = 0;
        PHASE_CODE = 1;
        ec.EBE_PASS_ON = 1;
        EBE_CURSORS.EBE_SUB_INDEX = 0;
        auto& em = ELEM_BUFFERS.ELEM_MATRIX;
        if (em.size() < 2200) em.resize(2200, 0.0);
        std::fill_n(em.begin(), 2200, 0.0);
        b.tolerance = 1e-8;
        b.real_parameter = -1.0;
        b.library_word2 = 0;
        b.status = 0;
        b.call_flag = 1;
        // 6.
        shell::PROGRESS_BAR(1000, ec.stats.progress_start);
        b.output_word = 0;
        start_call();
        // Starts from zero in every pass, so a repeated pass does not add to the sums of the one
        // before.
        b.DIAG_ACCUM.assign(static_cast<std::size_t>(std::max(vec_len, 0)), 0.0);
        b.diag_accum_live = true;
        // 7. The solve.
        PCG_SOLVE();
        b.DIAG_ACCUM.clear();
        b.diag_accum_live = false;
        shell::PROGRESS_BAR(1000, ec.stats.progress_end);
        // A failure at iteration 0 is told apart as 7, also when the reason was already 5, because
        // only 7 allows the retry with links below.
        if (b.status == KRYLO_STATUS_FAILED)
            reset.reason = loop.ITER_COUNT == 0 ? 7 : 5;
        else if (reset.reason == 5 && loop.ITER_COUNT == 0)
            reset.reason = 7;
        // 8. The solution.
        start_call();
        b.call_flag = -1;
        PCG_SOLVE();
        // 9. A failed solve: once in the first step, again with the links
        // counted as elements; otherwise the step (or the run) ends here,
        // before anything of the failed solution is used.
        if (reset.reason >= 5) {
            auto& counts = connectors::CONSTRAINT_COUNTS;
            // Setting the mode to 2 makes this condition false the next time, so the retry happens
            // at most once. start_call then derives the larger element count from the reduced
            // iterative_items.
            if (reset.reason == 7 && st.RUN_STEP == 1 && ITER_MODE() == 1 && counts.links > 0) {
                counts.iterative_items -= counts.links;
                b.EBE_ELEM_TOTAL += counts.links;
                ITER_MODE() = 2;
                reset.reason = 0;
                shell::MSG_SCREEN(10017, {}, 1);
                continue;
            }
            if (b.status == KRYLO_STATUS_FAILED) shell::MSG_BOX(10018, {}, 2);
            break;
        }
        // 10. Keep the right-hand side.
        if (gaps) {
            auto& ls = driver::VECTORS.DISP_LS;
            if (ls.size() < u.size()) ls.resize(u.size(), 0.0);
            // The right-hand side is parked here and not yet stored, since a changed gap status
            // would discard this pass. It must be copied before the scatter replaces u.
            std::copy(u.begin(), u.end(), ls.begin());
        } else {
            keep_rhs(u);
        }
        // 11.
        scatter(u);
        // 12. Gap iterations.
        if (gaps) {
            contact::GAP_ITERATION(u, gap.state1, b.active_gaps, b.gap_second, gap.state2, 0);
            if (reset.reason != 8) {
                if (gap.state2 != 0) {
                    // An oscillating gap status would repeat the pass for ever.
                    if (++b.gap_passes > MAX_GAP_PASSES) {
                        reset.reason = 8;
                        break;
                    }
                    std::copy(b.RHS_SAVE.begin(), b.RHS_SAVE.begin() + static_cast<std::ptrdiff_t>(std::min(b.RHS_SAVE.size(), u.size())),
                              u.begin());
                    continue;
                }
                // The gap status has settled, so the right-hand side parked before the scatter is
                // the one that belongs to the accepted solution.
                keep_rhs(std::span<const double>(driver::VECTORS.DISP_LS).first(std::min(driver::VECTORS.DISP_LS.size(), u.size())));
            }
        }
        break;
    }
    // 13.
    driver::SOLVER_CONTROL.timers[driver::TIMER_REDUCTION] += driver::CLOCK() - started;
    // The element pass is switched off before a possible RUN_END, so work done at the run end does
    // not find it still on.
    ec.EBE_PASS_ON = 0;
    EBE_CURSORS.EBE_SUB_INDEX = 1;
    if (reset.reason >= 5 && ac.automatic_stepping == 0) driver::RUN_END();
    REF_STATE(2, 0);
}

} // namespace solver::equations
