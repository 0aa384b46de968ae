// The element-by-element callbacks of the iterative solver library.
#include "solver/equations/iterative/ebe_callbacks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "modeldb/element_library.h"
#include "modeldb/model_readers.h"
#include "solver/connectors/connector_services.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/iterative/iterative_services.h"
#include "solver/equations/iterative/pcg_bridge.h"
#include "solver/materials/material_services.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/screen_text.h"

namespace solver::equations {

// Shared position of the iterative library's walks through the model. Each callback hands out one
// item per call and remembers here where it stopped, so the order of calls matters.
// EBE_RESET_CURSORS rewinds the walks. Callbacks 1 and 2 keep separate element, damper and
// delivery counters (suffix 1 and 2) but share EBE_SUB_INDEX, the place within a gap group.
EbeCursors EBE_CURSORS;
ElmRecordTypes ELM_RECORD_TYPES;

namespace {

const common::RecordReset reset_cursors{[] { EBE_CURSORS.reset(); }};
const common::RecordReset reset_record_types{[] { ELM_RECORD_TYPES.reset(); }};

// Library numbers of the element-library groups with their own walks.
constexpr std::int32_t GAP_GROUP = 36, GAP_GROUP_EBE = 37, CONTACT_GROUP = 38;

// Where the DOF label of a link and the terms of a constraint equation lie
// in the element's real-constant set (values r1, r2, ... from 1): a link's
// set holds its DOF label; an equation of n terms holds the n DOF labels,
// the n coefficients, the value and the time-curve number.
constexpr std::int32_t LINK_LABEL_CONSTANT = 1;

// Equation numbers 1..NEQ are free. The callbacks treat 0 and numbers above NEQ as held DOFs.
std::int32_t neq() { return EQUATION_NUMBERS.NEQ; }

// The element's real constant k (from 1); 0 beyond its set.
double real_constant(std::int32_t k) {
    // The set is the one named by CUR_GROUP, so the wanted element must have been made current
    // before this is called.
    const auto values = modeldb::MODEL_TABLES.rc_values_of(elements::CUR_GROUP.rc_set);
    return k >= 1 && static_cast<std::size_t>(k) <= values.size() ? static_cast<double>(values[static_cast<std::size_t>(k - 1)])
                                                                     : 0.0;
}

std::int32_t group_library(std::int32_t group) { return modeldb::GROUP_TABLE.word(group, 1); }

// Reached when the library asks for another element after the walk has passed the last one and the
// dampers are used up. The report names the walk that overran, then the run ends.
[[noreturn]] void walk_inconsistency(const char* routine) {
    driver::report_line(" Error: Inconsistancy in Iterative Solver");
    driver::report_line("");
    driver::report_line("        Element Number exceeds the total existing");
    driver::report_line(std::string(" passing 991 in ") + routine);
    driver::RUN_END();
}

// The right-hand side the callbacks work on: the vector of the pass under
// way, else RHS_VEC.
std::span<double> rhs_vector() {
    auto& b = PCG_BRIDGE;
    return b.rhs.empty() ? std::span<double>(driver::VECTORS.RHS_VEC) : b.rhs;
}

// Sets the gap walk of a new gap group up at the walked element `element`.
// The gap set-up makes other elements current; the walked one is made
// current again, so that its type, group and node list are its own.
void start_gap_group(std::int32_t element) {
    // Callers increase EBE_SUB_INDEX before using it, so starting from 0 makes the group's first
    // gap number 1.
    EBE_CURSORS.EBE_SUB_INDEX = 0;
    contact::GAP_DATA();
    contact::GAP_EBE_STATE.ebe_gap_count = driver::STEP_STATE.gap_count;
    ELEM_LOOP.current = 0;
    elements::SET_EGROUP(element);
}

// A negative gap count is taken as 0, so a walk starting at index 1 ends at once.
std::int32_t gap_bound() { return std::max(driver::STEP_STATE.gap_count, 0); }

// Grows ELEM_MATRIX when it is too short and never shrinks it. Words already there keep their
// values and only the added ones are zero. The span points into the vector, so a later resize
// makes it stale.
std::span<double> elem_matrix(std::size_t words) {
    auto& m = ELEM_BUFFERS.ELEM_MATRIX;
    if (m.size() < words) m.resize(words, 0.0);
    return m;
}

// Zeroes only the first `words` entries, growing the vector if needed. Anything beyond them keeps
// what an earlier element left.
void clear_words(std::vector<double>& v, std::size_t words) {
    if (v.size() < words) v.resize(words, 0.0);
    std::fill_n(v.begin(), words, 0.0);
}

// ---- The C entries: arguments passed on unchanged. A failure raised
// inside cannot cross the library; it is kept for PCG_SOLVE, and the entry
// answers "end" from then on.
template <class R, class F>
R guarded(R end_answer, F&& f) {
    // Once one callback has failed, the guarded entries answer the end without running their work,
    // so the shared cursors are not moved further after a failure. The first exception is the one
    // kept.
    auto& b = PCG_BRIDGE;
    if (b.callback_failure) return end_answer;
    try {
        return f();
    } catch (...) {
        b.callback_failure = std::current_exception();
        return end_answer;
    }
}

extern "C" {

void PcgCbNextElemDofs(std::int32_t* element, std::int32_t* kind, std::int32_t* node_count, std::int32_t* per_node,
                       std::int32_t* dof_list, std::int32_t* material, std::int32_t* nodes) {
    guarded(0, [&] {
        EBE_NEXT_DOFS(*element, *kind, *node_count, *per_node, dof_list, *material, nodes);
        return 0;
    });
}
void PcgCbNextElemStiff(std::int32_t* element, std::int32_t* order, std::int32_t* dofs, double* packed,
                        double* vector) {
    guarded(0, [&] {
        EBE_NEXT_STIFF(*element, *order, dofs, packed, vector);
        return 0;
    });
}
// The end answer is 1 here and for the loads, where 0 means an item was delivered. Links and
// constraints work the other way round: there 0 is the end and a positive answer is a node or term
// count.
std::int32_t PcgCbNextFixed(std::int32_t* node, std::int32_t* dof, double* value) {
    return guarded(1, [&] { return EBE_NEXT_FIXED(*node, *dof, *value); });
}
std::int32_t PcgCbNextLoad(std::int32_t* node, std::int32_t* dof, double* value) {
    return guarded(1, [&] { return EBE_NEXT_LOAD(*node, *dof, *value); });
}
void PcgCbLinkCount(std::int32_t* count, std::int32_t* per_item) {
    guarded(0, [&] {
        EBE_LINK_COUNT(*count, *per_item);
        return 0;
    });
}
std::int32_t PcgCbNextLink(std::int32_t* link, std::int32_t* item) {
    return guarded(0, [&] { return EBE_NEXT_LINK(*link, item); });
}
void PcgCbConstrCount(std::int32_t* count, std::int32_t* limit) {
    guarded(0, [&] {
        EBE_CONSTR_COUNT(*count, *limit);
        return 0;
    });
}
std::int32_t PcgCbNextConstraint(std::int32_t* equation, std::int32_t* codes, double* values) {
    return guarded(0, [&] { return EBE_NEXT_CONSTRAINT(*equation, codes, values); });
}
// The problem path as a new zero-terminated wide string; the string handed
// out before is freed.
char16_t* PcgCbProblemPath() {
    // The returned pointer leads into `handed_path`, which the bridge owns, so it holds only until
    // that string is next changed, for instance by another call of this entry. After a failure the
    // answer is null.
    return guarded(static_cast<char16_t*>(nullptr), [] {
        auto& b = PCG_BRIDGE;
        std::u16string path;
        int one = 0, length = 0;
        common::CopyProblemPath(path, one, length);
        // The reported length is kept between 0 and the size of the copied string, so the end
        // iterator cannot leave `path`.
        b.handed_path.assign(path.begin(), path.begin() + std::clamp<std::ptrdiff_t>(length, 0, static_cast<std::ptrdiff_t>(path.size())));
        b.handed_path.push_back(u'\0');
        b.path_handed = true;
        return b.handed_path.data();
    });
}
void PcgCbFatal(std::int32_t* code, const char* text, std::int32_t* length) {
    guarded(0, [&] {
        std::int32_t ignored = 0;
        EBE_FATAL(*code, text, ignored, *length);
        return 0;
    });
}
void PcgCbMessage(const char* text, std::int32_t* length) {
    guarded(0, [&] {
        std::int32_t ignored = 0;
        EBE_MESSAGE(text, ignored, *length);
        return 0;
    });
}
void PcgCbBigNumber(double* value) { EBE_BIG_NUMBER(*value); }
std::int32_t PcgCbIdentityA(std::int32_t* value) { return EBE_IDENTITY_A(*value); }
std::int32_t PcgCbIdentityB(std::int32_t* value) { return EBE_IDENTITY_B(*value); }
std::int32_t PcgCbOne(std::int32_t* value) { return EBE_ONE(*value); }

} // extern "C"

} // namespace

// Record numbers count from 1, so record 1 reads types[0]. A number outside the table answers 0
// instead of reading past it.
std::int32_t ElmRecordTypes::of(std::int32_t record) const {
    return record >= 1 && static_cast<std::size_t>(record) <= types.size() ? types[static_cast<std::size_t>(record - 1)] : 0;
}

// The position in the table is the callback's number: the first entry is callback 1 and the last
// is callback 15. The entries are cast to untyped pointers, so the compiler cannot notice a
// changed order or signature.
std::span<void* const> ebe_callback_table() {
    static void* const table[15] = {
        reinterpret_cast<void*>(&PcgCbNextElemDofs),  reinterpret_cast<void*>(&PcgCbNextElemStiff),
        reinterpret_cast<void*>(&PcgCbNextFixed),     reinterpret_cast<void*>(&PcgCbNextLoad),
        reinterpret_cast<void*>(&PcgCbLinkCount),     reinterpret_cast<void*>(&PcgCbNextLink),
        reinterpret_cast<void*>(&PcgCbConstrCount),   reinterpret_cast<void*>(&PcgCbNextConstraint),
        reinterpret_cast<void*>(&PcgCbProblemPath),   reinterpret_cast<void*>(&PcgCbFatal),
        reinterpret_cast<void*>(&PcgCbMessage),       reinterpret_cast<void*>(&PcgCbBigNumber),
        reinterpret_cast<void*>(&PcgCbIdentityA),     reinterpret_cast<void*>(&PcgCbIdentityB),
        reinterpret_cast<void*>(&PcgCbOne)};
    return table;
}

// Rewinds callbacks 1 and 2 together, so that both number their elements from 1 again. The walks
// increase the cursor before looking, so 0 means that element 1 comes next. Clearing
// EBE_LAST_GROUP makes callback 1 work out kind and DOF count afresh for the first group it meets.
void EBE_RESET_ELEMENT_CURSORS() {
    auto& c = EBE_CURSORS;
    c.elem1 = c.elem2 = 0;
    c.delivered1 = c.delivered2 = 0;
    c.damper1 = c.damper2 = 0;
    c.EBE_LAST_GROUP = 0;
    c.contact_first1 = c.contact_first2 = 0;
}

void EBE_RESET_CURSORS() {
    auto& c = EBE_CURSORS;
    EBE_RESET_ELEMENT_CURSORS();
    c.load_node = 0;
    // The DOF cursors start at their last value, because the walks step first and test afterwards:
    // the first step overflows and lands on DOF 1 of node 1. A smaller start would look at node 0.
    c.load_dof = 6;
    c.fixed_node = 0;
    // With three DOFs per node the cursor starts at (0, 3), and the first call moves it to (1, 1).
    // The DOF count must therefore be settled before the reset.
    c.fixed_dof = DOF_PER_NODE();
    c.link_elem = c.link_count = 0;
    c.constr_elem = c.constr_count = 0;
    c.EBE_CONTACT_COUNT = 0;
    contact::CONTACT_EBE_RESET_NTS();
    contact::CONTACT_EBE_RESET_S2S();
}

// ---- Callback 1 ----

namespace {

// The next damper as callback 1 hands it out after the model's elements: a
// two-node element (one node for a damper to the ground) with the
// translations of its nodes. False when every damper was handed out.
bool damper_nodes(std::int32_t& element, std::int32_t& kind, std::int32_t& node_count, std::int32_t& dofs_per_node,
                  std::int32_t& material_set, std::int32_t* nodes) {
    auto& c = EBE_CURSORS;
    DamperEntry d;
    // The cursor moves only after an entry was found, so asking again past the last damper keeps
    // answering false and writes nothing.
    if (!DAMPER_ENTRY(c.damper1 + 1, d)) return false;
    ++c.damper1;
    const std::int32_t D = DOF_PER_NODE();
    nodes[0] = LIBRARY_NODE(d.node1);
    node_count = 1;
    if (d.node2 > 0) nodes[node_count++] = LIBRARY_NODE(d.node2);
    dofs_per_node = std::min(D, 3);
    // A planar model gives kind 1 and two DOFs per node; with three or more DOFs per node it is
    // kind 8 with three translations.
    kind = D <= 2 ? 1 : 8;
    material_set = 0;
    // Dampers carry on the numbering of the elements: after 100 delivered elements the first
    // damper is element 101. `damper_stiff` counts the same way in `delivered2`.
    element = ++c.delivered1;
    return true;
}

} // namespace

// Finds the next element of class 1, makes it current and describes it by kind, DOFs per node,
// material set and library node numbers. Kind and DOF count are worked out when the group changes
// and kept in the cursors. The node list comes from the loop or from the gap and contact services,
// and the kind is then adjusted to the number of nodes found.
void GTONEL(std::int32_t& element, std::int32_t& kind, std::int32_t& node_count, std::int32_t& dofs_per_node,
            std::int32_t& material_set, std::int32_t* nodes) {
    auto& c = EBE_CURSORS;
    auto& loop = ELEM_LOOP;
    const auto& model = modeldb::MODEL_TABLES;
    // The call that first steps past the model returns quietly even without a damper. Only a
    // further call comes here, and it ends the run if no damper is left.
    if (c.elem1 > model.ELEM_MAX) {
        if (damper_nodes(element, kind, node_count, dofs_per_node, material_set, nodes)) return;
        walk_inconsistency("GTONEL");
    }
    for (;;) {
        ++c.elem1;
        const std::int32_t r = elements::SET_EGROUP(c.elem1);
        // Answer 1 means that this number is passed over, and 2 that the walk is past the model.
        // With any other answer the element is current, and its class decides whether it belongs
        // to this walk.
        if (r == 1) continue;
        if (r == 2) {
            // Past the model's elements: the dampers follow.
            damper_nodes(element, kind, node_count, dofs_per_node, material_set, nodes);
            return;
        }
        if (modeldb::EBE_ELEM_CLASS.of(loop.ELEM_TYPE_CODE) == 1) break;
    }
    std::int32_t material = elements::CUR_GROUP.material_set;
    // A negative set number is reduced to its last four decimal digits: -20003 becomes 3.
    if (material < 0) material = (-material) % 10000;
    std::int32_t count = loop.node_count;
    ++c.delivered1;
    const std::int32_t D = DOF_PER_NODE();
    const std::int32_t group = elements::CUR_GROUP.group;
    const std::int32_t library = group_library(group);
    // A reference, not a copy: changing `code` below changes the type the rest of the program sees
    // for the current element.
    std::int32_t& code = loop.ELEM_TYPE_CODE;
    const auto as_gap = [&] {
        c.EBE_KIND = D <= 2 ? 42 : 45;
        c.EBE_DOFS = std::min(D, 3);
    };
    // Runs once per run of elements with the same group number. EBE_KIND and EBE_DOFS keep their
    // values for the following elements, so a branch that sets only one of them leaves the other
    // as it stood.
    if (group != c.EBE_LAST_GROUP) {
        c.EBE_LAST_GROUP = group;
        c.EBE_DOFS = 6;
        switch (code) {
        case 1: case 3: case 4: case 5: case 11: case 15: case 16: case 18:
            c.EBE_KIND = 4;
            break;
        case 2:
            c.EBE_KIND = 8;
            c.EBE_DOFS = 3;
            break;
        case 6:
            c.EBE_KIND = 45;
            c.EBE_DOFS = 3;
            break;
        case 7: case 9: case 10: case 12: case 13: case 14: case 25: case 26: case 29:
            c.EBE_KIND = 63;
            break;
        case 8: case 22:
            // Two DOFs in the global plane, three when the element is placed in space. GTONES
            // chooses by the same test, and the two must agree or the matrix order would not match
            // the DOFs announced here.
            if (loop.PLANE_DOF_KIND == 0) {
                c.EBE_KIND = code == 8 ? 42 : 2;
                c.EBE_DOFS = 2;
            } else {
                c.EBE_KIND = 92;
                c.EBE_DOFS = 3;
            }
            break;
        case 23:
            c.EBE_KIND = 92;
            c.EBE_DOFS = 3;
            break;
        case 30: case 31:
            c.EBE_KIND = 94;
            break;
        case 27:
            as_gap();
            start_gap_group(c.elem1);
            break;
        case 32:
            // The kind is not set here: with fewer than three nodes the adjustment near the end
            // makes it 8, or 1 when the model has at most two DOFs per node.
            c.EBE_DOFS = std::min(D, 3);
            break;
        case 33:
            c.EBE_KIND = library;
            c.EBE_DOFS = std::min(D, 3);
            break;
        case 21: case 59:
            if (library == GAP_GROUP || library == GAP_GROUP_EBE) {
                as_gap();
                start_gap_group(c.elem1);
            } else if (library == CONTACT_GROUP) {
                // The contact walks are rewound once for a whole pass, not once per contact group,
                // so a second contact group continues where the first stopped. The flag is cleared
                // by EBE_RESET_ELEMENT_CURSORS.
                if (c.contact_first1 == 0) {
                    c.contact_first1 = 1;
                    contact::CONTACT_EBE_RESET_NTS();
                    contact::CONTACT_EBE_RESET_S2S();
                }
                if (c.EBE_CONTACT_COUNT <= c.elm_record_index + PCG_BRIDGE.gap_second) as_gap();
            }
            break;
        default:
            break;
        }
    }
    // Must follow the group switch, which still needs the original 21 or 59 to recognise the gap
    // group. From here on the element counts as type 32, which selects GAP_NEXT_EBE below.
    if ((code == 21 || code == 59) && library == GAP_GROUP_EBE) code = 32;

    // The node list.
    ++c.EBE_SUB_INDEX;
    // Contact and bond pseudo-elements list their source and target nodes,
    // often more than an element's 27.
    std::vector<std::int32_t> labels(static_cast<std::size_t>(std::max(27, contact::CONTACT_EBE_NODE_ROOM())), 0);
    // Each element of this group stands for one active gap. Gaps whose reload answers less than 1
    // are passed over by advancing EBE_SUB_INDEX, so if gap 1 is inactive and gap 2 active, the
    // first element delivers gap 2 and the next one starts at gap 3.
    if ((code == 21 || code == 59) && library == GAP_GROUP) {
        for (;;) {
            if (c.EBE_SUB_INDEX > gap_bound()) return;  // no active gap left: the walk ends
            std::int32_t answer = 0;
            contact::GAP_REC_RELOAD(c.EBE_SUB_INDEX, answer);
            if (answer >= 1) break;
            ++c.EBE_SUB_INDEX;
        }
        // The count taken before the reload belonged to the walked element, so it is read again
        // together with the gap's nodes.
        count = loop.node_count;
        std::copy_n(loop.nodes.begin(), std::clamp(count, 0, 27), labels.begin());
    } else if (code == 32 && library == GAP_GROUP_EBE) {
        contact::GAP_NEXT_EBE(c.EBE_SUB_INDEX, c.EBE_DOFS, 0);
        count = loop.node_count;
        std::copy_n(loop.nodes.begin(), std::clamp(count, 0, 27), labels.begin());
    } else if (library == CONTACT_GROUP) {
        // The services write the kind and DOF count straight into the cursors and fill `labels`
        // themselves. Word 4 of the group chooses between them, as it does in GTONES, so both
        // callbacks use the same contact walk for a group.
        std::int32_t filled = 0;
        const std::int32_t delivered = c.delivered1;
        if (modeldb::GROUP_TABLE.word(group, 4) == 2)
            contact::CONTACT_EBE_NTS_ELEM(delivered, c.EBE_KIND, c.EBE_DOFS, 0, filled, labels.data());
        else
            contact::CONTACT_EBE_S2S_ELEM(delivered, c.EBE_KIND, c.EBE_DOFS, 0, filled, labels.data());
        ++c.EBE_CONTACT_COUNT;
        count = std::clamp(filled, 0, static_cast<std::int32_t>(labels.size()));
    } else {
        // The loop's node list has 27 slots, so the count is limited before copying. For the
        // connector types the zero slots are then squeezed out: {14, 0} leaves one node, and {0,
        // 14} also leaves just node 14.
        count = std::clamp(count, 0, 27);
        std::copy_n(loop.nodes.begin(), count, labels.begin());
        // The node slots a two-point connector leaves empty are no nodes.
        if (code == 32 || code == 33 || code == 34)
            count = static_cast<std::int32_t>(std::remove(labels.begin(), labels.begin() + count, 0) - labels.begin());
    }
    // Labels are the model's own node numbers, while the library wants its own numbering. `nodes`
    // needs room for `count` entries, which for contact can exceed 27.
    for (std::int32_t i = 0; i < count; ++i) nodes[i] = LIBRARY_NODE(labels[static_cast<std::size_t>(i)]);

    material_set = material;
    // A node carries no more DOFs than the model numbers per node (a
    // six-DOF lumped mass in a model of trusses hands over translations).
    dofs_per_node = std::min(c.EBE_DOFS, D);
    node_count = count;
    element = c.delivered1;
    // Worked on a copy, so that EBE_KIND stays that of the group when its elements differ in node
    // count. Kind 45 becomes 95 from nine nodes and 42 becomes 92 from five. The order of the
    // tests matters: a type 27 element with two nodes in a planar model goes from 42 to 8 and then
    // to 1.
    std::int32_t k = c.EBE_KIND;
    if (k == 45 && count >= 9) k = 95;
    if (k == 42 && count >= 5) k = 92;
    if ((code == 21 || code == 27 || code == 32 || code == 33) && count < 3) k = 8;
    if (k == 8 && D <= 2) k = 1;
    kind = k;

    // After the last element of a call the gap and contact walks start again.
    auto& b = PCG_BRIDGE;
    // Gaps and contact or bond pseudo-elements are counted on top of the ordinary elements: with a
    // total of 100, 3 active gaps and 2 pseudo-elements, the walks are rewound at element 105.
    const std::int32_t pseudo = contact::CONTACT_EBE_COUNTS.bonding + contact::CONTACT_EBE_COUNTS.contact;
    if ((b.active_gaps > 0 || pseudo > 0) && element == b.EBE_ELEM_TOTAL + b.active_gaps + pseudo) {
        loop.ELM_RECORD = 0;
        c.elm_record_index = 0;
    }
}

// Turns the DOF count from GTONEL into the list 1, 2, ... up to that count, so three DOFs per node
// give 1, 2, 3. The list is capped at 32 entries.
void EBE_NEXT_DOFS(std::int32_t& element, std::int32_t& kind, std::int32_t& node_count, std::int32_t& dofs_per_node,
                   std::int32_t* dof_list, std::int32_t& material_set, std::int32_t* nodes) {
    const std::int32_t before = EBE_CURSORS.delivered1;
    GTONEL(element, kind, node_count, dofs_per_node, material_set, nodes);
    if (EBE_CURSORS.delivered1 == before) return;  // past the last element: nothing written
    for (std::int32_t d = 1; d <= std::clamp(dofs_per_node, 0, 32); ++d) dof_list[d - 1] = d;
}

// ---- Callback 2 ----

bool GTONES() {
    auto& c = EBE_CURSORS;
    auto& loop = ELEM_LOOP;
    auto& eb = ELEM_BUFFERS;
    const auto& model = modeldb::MODEL_TABLES;
    if (c.elem2 > model.ELEM_MAX) {
        if (c.damper2 < ELM_RECORD_TYPES.dampers) return false;  // the dampers follow
        walk_inconsistency("GTONES");
    }
    for (;;) {
        ++c.elem2;
        const std::int32_t r = elements::SET_EGROUP(c.elem2);
        if (r == 1) continue;
        if (r == 2) return false;
        if (GROUP_SKIP(PHASE_CODE.load(), 0) != 0) continue;
        if (modeldb::EBE_ELEM_CLASS.of(loop.ELEM_TYPE_CODE) == 1) break;
    }
    shell::PAUSE_POINT();
    ++c.delivered2;
    const std::int32_t D = DOF_PER_NODE();
    const std::int32_t group = elements::CUR_GROUP.group;
    const std::int32_t library = group_library(group);
    std::int32_t& code = loop.ELEM_TYPE_CODE;
    // Taken before the type is changed to 32 below, since afterwards 21 and 59 could no longer be
    // told from an ordinary type 32 element.
    const bool gap_group = ((code == 21 || code == 59) && library == GAP_GROUP_EBE) || code == 27;
    // HEADER_GROUP is compared here, but this function sets it only on the two gap branches below.
    if (group != loop.HEADER_GROUP) {
        std::int32_t dpn = 6;
        switch (code) {
        case 2: case 6: case 19: case 23: dpn = 3; break;
        // Planar elements: two DOFs in the global plane, three placed in space
        // (the same count callback 1 gives, so that the numbers match the matrix).
        case 8: case 22: dpn = loop.PLANE_DOF_KIND == 0 ? 2 : 3; break;
        case 17: case 32: case 33: dpn = std::min(D, 3); break;
        default: break;
        }
        if (gap_group) {
            start_gap_group(c.elem2);
            // The penalty reference is at least 10000 times the largest diagonal met so far: a
            // MAX_DIAG of 2e5 gives 2e9. Clearing DIAG_SCAN ends the scan, so stiff gap terms
            // delivered later do not raise the reference.
            loop.PENALTY_REF = std::max(10000.0 * loop.MAX_DIAG, loop.PENALTY_REF);
            loop.DIAG_SCAN = 0;
            dpn = std::min(D, 3);
        }
        if (code == 21 && library == CONTACT_GROUP && c.contact_first2 == 0) {
            c.contact_first2 = 1;
            contact::CONTACT_EBE_RESET_NTS();
            contact::CONTACT_EBE_RESET_S2S();
        }
        eb.ELEM_DOFS_PER_NODE = dpn;
    }
    if ((code == 21 || code == 59) && library == GAP_GROUP_EBE) code = 32;
    if (code == 16 || code == 11) clear_words(eb.ELEM_MATRIX, 78);
    // The same freeze for the other penalty-like types, at the first of them in the walk. Only
    // elements delivered earlier have contributed to MAX_DIAG, so their place in the element order
    // affects the reference. Types just changed to 32 are tested with their new value.
    if (loop.DIAG_SCAN == 1 &&
        (code == 19 || code == 21 || (code >= 24 && code <= 29) || code == 32)) {
        loop.PENALTY_REF = std::max(10000.0 * loop.MAX_DIAG, loop.PENALTY_REF);
        loop.DIAG_SCAN = 0;
    }
    ++c.EBE_SUB_INDEX;
    clear_words(eb.ELEM_VECTOR, 100);
    clear_words(eb.ELEM_MASS, 84);
    // An element routine that assembles nothing hands over zeros, never the
    // matrix of the element before it.
    if (code != 16 && code != 11 && eb.ELEM_ORDER > 0)
        clear_words(eb.ELEM_MATRIX, packed_size(eb.ELEM_ORDER));

    std::array<std::int32_t, 10> no_addresses{};
    const std::span<double> rhs = rhs_vector();
    if (code == 17) {
        EBE_INIT_COUNTERS(rhs);
    } else if (code == 27) {
        for (;;) {
            if (c.EBE_SUB_INDEX > gap_bound()) return false;  // no active gap left
            std::int32_t answer = 0;
            contact::GAP_UPDATE_ALL(rhs, c.EBE_SUB_INDEX, answer, eb.ELEM_ORDER);
            if (answer >= 1) break;
            ++c.EBE_SUB_INDEX;
        }
        // Records that the group is set up. Otherwise the next element of the group would call
        // `start_gap_group` again, which puts EBE_SUB_INDEX back to 0 and would deliver the same
        // gap once more.
        loop.HEADER_GROUP = group;
    } else if (code == 21 && library == CONTACT_GROUP) {
        if (modeldb::GROUP_TABLE.word(group, 4) == 2)
            contact::CONTACT_EBE_NTS_RHS();
        else
            contact::CONTACT_EBE_S2S_RHS(1, rhs);
    } else if (code == 32 && library == GAP_GROUP_EBE) {
        contact::GAP_NEXT_EBE(c.EBE_SUB_INDEX, eb.ELEM_DOFS_PER_NODE, 1);
        // As on the other gap branch, this keeps the next element of the group from starting the
        // gap walk again.
        loop.HEADER_GROUP = group;
    } else {
        GROUP_DISPATCH(no_addresses, rhs);
    }
    return true;
}

namespace {

// Callback 2 for the next damper: its matrix c1 C over the translations its
// callback-1 answer named, the damping forces as its element vector.
void damper_stiff(std::int32_t& element, std::int32_t& order, std::int32_t* dof_numbers, double* packed, double* vector) {
    auto& c = EBE_CURSORS;
    auto& eb = ELEM_BUFFERS;
    auto& b = PCG_BRIDGE;
    DamperEntry d;
    const std::int32_t k = c.damper2 + 1;
    if (!DAMPER_ENTRY(k, d)) return;
    ++c.damper2;
    EBE_DAMPER_STIFF(k, rhs_vector());
    const std::int32_t D = DOF_PER_NODE();
    const std::int32_t dofs = std::min(D, 3);
    const std::int32_t labels[2] = {d.node1, d.node2};
    const std::int32_t nodes = d.node2 > 0 ? 2 : 1;
    // A damper between two nodes in space has order 6, one to the ground order 3. The smaller
    // matrix is the first six words of the packed one.
    const std::int32_t n = nodes * dofs;
    // A damper to the ground keeps the first node's block (the packed
    // columns 1..dofs come first).
    std::copy_n(eb.ELEM_MATRIX.begin(), packed_size(n), packed);
    std::copy_n(eb.ELEM_VECTOR.begin(), n, vector);
    for (std::int32_t i = 1; i <= n; ++i) {
        // DOFs are numbered node by node: with three per node, i = 5 belongs to the second node
        // and is its DOF 2.
        const std::int32_t label = labels[(i - 1) / dofs];
        const std::int32_t dof = (i - 1) % dofs + 1;
        const std::int32_t e = EQUATION_NUMBERS.eq(label, dof);
        double& kii = packed[static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 - 1];
        // While the scan is on, the diagonal is summed per equation over the elements, and
        // MAX_DIAG follows the largest sum. Contributions of 4 and 7 to one equation raise it to
        // at least 11, which neither element shows alone.
        if (ELEM_LOOP.DIAG_SCAN == 1 && b.diag_accum_live && e > 0 && static_cast<std::size_t>(e) <= b.DIAG_ACCUM.size()) {
            double& acc = b.DIAG_ACCUM[static_cast<std::size_t>(e - 1)];
            acc += kii;
            ELEM_LOOP.MAX_DIAG = std::max(ELEM_LOOP.MAX_DIAG, acc);
        }
        dof_numbers[i - 1] = (LIBRARY_NODE(label) - 1) * D + dof;
        if (e == 0 || e > neq()) kii = std::max(kii, 1e-8);
    }
    order = n;
    element = ++c.delivered2;
}

} // namespace

// Copies the element left by GTONES into the library's arrays: the packed upper triangle by
// columns, the vector, and one library DOF number per row. Rows for empty node slots or for DOFs
// the model does not number are dropped first, so that the order agrees with callback 1.
void EBE_NEXT_STIFF(std::int32_t& element, std::int32_t& order, std::int32_t* dof_numbers, double* packed,
                    double* vector) {
    auto& c = EBE_CURSORS;
    auto& loop = ELEM_LOOP;
    auto& eb = ELEM_BUFFERS;
    if (!GTONES()) {
        // Past the model's elements: the dampers, then nothing is written.
        if (c.damper2 < ELM_RECORD_TYPES.dampers) damper_stiff(element, order, dof_numbers, packed, vector);
        return;
    }
    const std::int32_t group = elements::CUR_GROUP.group;
    if (loop.ELEM_TYPE_CODE == 21 && group_library(group) == CONTACT_GROUP) {
        // The contact service writes the whole answer itself, so the row selection and diagonal
        // scan below are not applied. Only the element number is replaced, to stay in step with
        // the count of delivered elements.
        contact::CONTACT_EBE_GET(element, order, dof_numbers, packed, vector);
        element = c.delivered2;
        return;
    }
    EBE_DYN_TERMS();
    const std::int32_t D = DOF_PER_NODE();
    // The lower limit of 1 matters because `dpn` is used as a divisor below.
    const std::int32_t dpn = std::clamp(eb.ELEM_DOFS_PER_NODE, 1, 6);
    const std::int32_t nodes = std::clamp(loop.node_count, 0, 27);
    // The order the element routine left; the DOF numbers cover its nodes.
    std::int32_t n = std::clamp(eb.ELEM_ORDER, 0, nodes * dpn);
    const std::size_t words = packed_size(n);
    const std::span<double> m = elem_matrix(words);
    if (eb.ELEM_VECTOR.size() < static_cast<std::size_t>(n)) eb.ELEM_VECTOR.resize(static_cast<std::size_t>(n), 0.0);
    // The element's DOFs (from 1) that lie at a node: all of them, except the
    // empty node slots of a two-point connector and the DOFs beyond those
    // the model numbers per node, whose rows and columns are left out
    // (callback 1 delivered the element without them).
    const std::int32_t code = loop.ELEM_TYPE_CODE;
    // Gap elements also carry type 32, given to them in GTONES, so their group is checked to keep
    // them out of the empty-slot rule.
    const bool connector = code == 33 || code == 34 || (code == 32 && group_library(group) != GAP_GROUP_EBE);
    std::vector<std::int32_t> source;
    source.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 1; i <= n; ++i) {
        // With six DOFs per element node in a model that has three, two nodes keep rows 1, 2, 3,
        // 7, 8 and 9. A connector with three DOFs per node and nodes {12, 0} keeps rows 1 to 3.
        if ((i - 1) % dpn + 1 > D) continue;
        if (!connector || loop.nodes[static_cast<std::size_t>((i - 1) / dpn)] != 0) source.push_back(i);
    }
    const auto at = [](std::int32_t i, std::int32_t j) {  // packed by columns, i <= j
        return static_cast<std::size_t>(j) * static_cast<std::size_t>(j - 1) / 2 + static_cast<std::size_t>(i) - 1;
    };
    if (static_cast<std::int32_t>(source.size()) == n) {
        std::copy_n(eb.ELEM_VECTOR.begin(), n, vector);
        std::copy_n(m.begin(), words, packed);
    } else {
        const auto kept = static_cast<std::int32_t>(source.size());
        for (std::int32_t j = 1; j <= kept; ++j) {
            const std::int32_t sj = source[static_cast<std::size_t>(j) - 1];
            vector[j - 1] = eb.ELEM_VECTOR[static_cast<std::size_t>(sj) - 1];
            // `source` is in rising order, so i <= j also holds for the rows looked up, and the
            // read stays in the stored upper triangle. Row 2 of column 3 lies at index 4.
            for (std::int32_t i = 1; i <= j; ++i) packed[at(i, j)] = m[at(source[static_cast<std::size_t>(i) - 1], sj)];
        }
        n = kept;
    }

    auto& b = PCG_BRIDGE;
    const auto diagonal = [](std::int32_t i) { return static_cast<std::size_t>(i) * static_cast<std::size_t>(i + 1) / 2 - 1; };
    for (std::int32_t i = 1; i <= n; ++i) {
        // `source` translates a kept row back to its original one. Node and DOF must come from
        // there, since the row numbers have closed up over what was dropped.
        const std::int32_t from = source[static_cast<std::size_t>(i) - 1];
        const std::int32_t label = loop.nodes[static_cast<std::size_t>((from - 1) / dpn)];
        const std::int32_t d = (from - 1) % dpn + 1;
        const std::int32_t e = EQUATION_NUMBERS.eq(label, d);
        double& kii = packed[diagonal(i)];
        if (loop.DIAG_SCAN == 1 && b.diag_accum_live && e > 0 && static_cast<std::size_t>(e) <= b.DIAG_ACCUM.size()) {
            double& acc = b.DIAG_ACCUM[static_cast<std::size_t>(e - 1)];
            acc += kii;
            loop.MAX_DIAG = std::max(loop.MAX_DIAG, acc);
        }
        const std::int32_t k = LIBRARY_NODE(label);
        // The library numbers DOFs by node with a fixed stride D: DOF 2 of library node 5 with D =
        // 3 is number 14.
        dof_numbers[i - 1] = (k - 1) * D + d;
        // A held DOF has no free equation. Its diagonal is raised to a tiny positive value when
        // the element gives it no stiffness, so the library does not meet a zero there. The scan
        // above has already used the unchanged value.
        if (e == 0 || e > neq()) kii = std::max(kii, 1e-8);
    }
    order = n;
    element = c.delivered2;
}

// ---- Callbacks 3 and 4 ----

std::int32_t EBE_NEXT_FIXED(std::int32_t& node, std::int32_t& dof, double& value) {
    auto& c = EBE_CURSORS;
    const std::int32_t D = DOF_PER_NODE();
    const std::int32_t nodes = PCG_BRIDGE.DEFINED_NODES;
    for (;;) {
        if (++c.fixed_dof > D) {
            c.fixed_dof = 1;
            ++c.fixed_node;
        }
        if (c.fixed_node > nodes) {
            // Parks the cursor just past the last node, so repeated calls keep answering the end
            // until EBE_RESET_CURSORS.
            c.fixed_node = nodes + 1;
            return 1;
        }
        // Every DOF without a free equation is held, wherever its node lies.
        const std::int32_t e = EQUATION_NUMBERS.eq(NODE_LABEL(c.fixed_node), c.fixed_dof);
        if (e == 0 || e > neq()) {
            node = c.fixed_node;
            dof = c.fixed_dof;
            value = 0.0;
            return 0;
        }
    }
}

// Walks like EBE_NEXT_FIXED, but over six DOFs per node whatever the model numbers. It delivers
// only free equations whose right-hand side is not zero, so unloaded DOFs are passed over.
std::int32_t EBE_NEXT_LOAD(std::int32_t& node, std::int32_t& dof, double& value) {
    auto& c = EBE_CURSORS;
    const std::int32_t nodes = PCG_BRIDGE.DEFINED_NODES;
    const std::span<double> rhs = rhs_vector();
    for (;;) {
        if (++c.load_dof > 6) {
            c.load_dof = 1;
            ++c.load_node;
        }
        if (c.load_node > nodes) {
            c.load_node = nodes + 1;
            return 1;
        }
        const std::int32_t e = EQUATION_NUMBERS.eq(NODE_LABEL(c.load_node), c.load_dof);
        if (e >= 1 && e <= neq() && static_cast<std::size_t>(e) <= rhs.size() && rhs[static_cast<std::size_t>(e - 1)] != 0.0) {
            node = c.load_node;
            dof = c.load_dof;
            value = rhs[static_cast<std::size_t>(e - 1)];
            return 0;
        }
    }
}

// ---- Callbacks 5 to 8 ----

namespace {

// The next element of class `wanted` after the cursor (false at the end).
bool next_of_class(std::int32_t& cursor, std::int32_t wanted) {
    const std::int32_t last = modeldb::MODEL_TABLES.ELEM_MAX;
    while (cursor < last) {
        ++cursor;
        const std::int32_t r = elements::SET_EGROUP(cursor);
        if (r == 1) continue;
        if (r == 2) break;
        if (modeldb::EBE_ELEM_CLASS.of(ELEM_LOOP.ELEM_TYPE_CODE) == wanted) return true;
    }
    // Leaves the cursor at the last element or beyond, so a further call fails without searching
    // again.
    cursor = std::max(cursor, last);
    return false;
}

} // namespace

// Announces the number of links and places the cursor behind the last input element, so that the
// search covers only higher element numbers. It must run before EBE_NEXT_LINK, and it restarts
// that walk.
void EBE_LINK_COUNT(std::int32_t& count, std::int32_t& nodes_per_item) {
    count = connectors::CONSTRAINT_COUNTS.links;
    nodes_per_item = 2;
    EBE_CURSORS.link_elem = modeldb::MODEL_TABLES.ELEM_MAX_INPUT;
    EBE_CURSORS.link_count = 0;
}

std::int32_t EBE_NEXT_LINK(std::int32_t& link, std::int32_t* item) {
    auto& c = EBE_CURSORS;
    if (!next_of_class(c.link_elem, 2)) return 0;
    ++c.link_count;
    materials::BEAM_SECTION();
    const auto& loop = ELEM_LOOP;
    link = c.link_count;
    // Fills three words: the two nodes in library numbering, then the DOF label the link ties. A
    // missing node is looked up as label 0.
    item[0] = LIBRARY_NODE(loop.node_count >= 1 ? loop.nodes[0] : 0);
    item[1] = LIBRARY_NODE(loop.node_count >= 2 ? loop.nodes[1] : 0);
    item[2] = static_cast<std::int32_t>(std::trunc(real_constant(LINK_LABEL_CONSTANT)));
    return 2;
}

// Announces the largest number of terms as well, which EBE_NEXT_CONSTRAINT then enforces. Like the
// link count, it places the cursor and must come before the walk.
void EBE_CONSTR_COUNT(std::int32_t& count, std::int32_t& term_limit) {
    count = connectors::CONSTRAINT_COUNTS.equations;
    term_limit = EBE_TERM_LIMIT;
    EBE_CURSORS.constr_elem = modeldb::MODEL_TABLES.ELEM_MAX_INPUT;
    EBE_CURSORS.constr_count = 0;
}

// Delivers one equation per call and answers its number of terms. `codes` receives n entries and
// `values` n + 1, the last being the constant.
std::int32_t EBE_NEXT_CONSTRAINT(std::int32_t& equation, std::int32_t* codes, double* values) {
    auto& c = EBE_CURSORS;
    if (!next_of_class(c.constr_elem, 3)) return 0;
    ++c.constr_count;
    materials::BEAM_SECTION();
    const auto& loop = ELEM_LOOP;
    const std::int32_t n = loop.node_count;
    // The refusal answers 0, which is also the end of the walk, so the library gets no further
    // equation from this call. The step reset reason tells the driver that this was not an
    // ordinary end.
    if (n < 1 || n > EBE_TERM_LIMIT) {
        // More terms than announced would overrun the library's arrays.
        shell::SCREEN_TEXT(2, 19, 11, "Constraint equation with " + std::to_string(n) + " terms refused");
        driver::STEP_RESET.reason = 5;
        return 0;
    }
    for (std::int32_t i = 1; i <= n; ++i) {
        // Packs DOF label and node into one word: label 2 at library node 5 gives 2 + 32 * 5 =
        // 162.
        codes[i - 1] = static_cast<std::int32_t>(std::trunc(real_constant(i))) +
                       32 * LIBRARY_NODE(loop.nodes[static_cast<std::size_t>(i - 1)]);
        // The coefficients follow the n labels: with three terms they are constants 4 to 6, the
        // value is constant 7 and the curve number constant 8.
        values[i - 1] = real_constant(n + i);
    }
    double constant = 0.0;
    // The constant is given only while ITER_COUNT is 0 or less. Later iterations get 0, so the
    // step's prescribed amount is not applied a second time.
    if (loop.ITER_COUNT <= 0) {
        constant = real_constant(2 * n + 1);
        const auto curve = static_cast<std::int32_t>(std::trunc(real_constant(2 * n + 2)));
        if (curve > 0) {
            float increment = 0.0f, total = 0.0f;
            connectors::CONSTRAINT_TIME(driver::STEP_STATE.RUN_STEP, curve, increment, total);
            // The curve's increment for this step scales the value, not its total: a value of 0.5
            // with an increment of 0.2 gives 0.1. Without a curve the value is used as it stands.
            constant *= static_cast<double>(increment);
        }
    }
    values[n] = constant;
    equation = c.constr_count;
    return n;
}

// ---- Callbacks 10 to 15 ----

namespace {
std::string shown_text(const char* text, std::int32_t length) {
    // The text comes with a length and need not end in a zero. At most 60 characters are taken,
    // and a null pointer or a length of 0 or less gives an empty string.
    if (!text || length <= 0) return {};
    return std::string(text, static_cast<std::size_t>(std::min(length, 60)));
}
} // namespace

// Shows the library's text and records reason 5, then returns to the library. It does not end the
// run itself, and it ignores the code it is given.
void EBE_FATAL(std::int32_t&, const char* text, std::int32_t&, std::int32_t& length) {
    shell::SCREEN_TEXT(2, 19, 11, shown_text(text, length));
    driver::STEP_RESET.reason = 5;
}

void EBE_MESSAGE(const char* text, std::int32_t&, std::int32_t& length) {
    shell::SCREEN_TEXT(1, 19, 11, shown_text(text, length));
}

void EBE_BIG_NUMBER(double& value) { value = 1.2676506002282294e30; }  // 2^100
std::int32_t EBE_IDENTITY_A(std::int32_t& value) { return value; }
std::int32_t EBE_IDENTITY_B(std::int32_t& value) { return value; }
// The result goes out through `value`, which becomes 1, while the returned 0 is a separate answer.
std::int32_t EBE_ONE(std::int32_t& value) {
    value = 1;
    return 0;
}

} // namespace solver::equations
