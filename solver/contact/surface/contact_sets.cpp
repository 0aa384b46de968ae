// Contact sets: the condition records of ".SL1" (kinds 1, 2, 27, 33) and the
// faces of ".SL2" that carry their surface ids become the contact module's
// tables: source and target surfaces with their partners, friction and
// shrink-fit settings, one generated group per set that brings new source
// surfaces, one contact element per source face, edge, point or sub-face,
// the contact nodes and the target faces.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "common/file_units.h"
#include "common/record_registry.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/contact/surface/automatic_contact.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/contact/surface/geometry_kernels.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/element_services.h"
#include "solver/equations/assembly/element_loop.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/equations/transforms/nodal_transforms.h"
#include "solver/shell/message_boxes.h"
#include "solver/shell/shell_runtime.h"

namespace solver::contact {

ContactSetupState CONTACT_SETUP;
static const common::RecordReset reset_contact_setup{[] { CONTACT_SETUP.reset(); }};

namespace {

// Capacities of the surface lists of a ".SL1" record (items 123-221 and
// 223-322).
constexpr std::int32_t kMaxSourceIds = 99;
constexpr std::int32_t kMaxTargetIds = 100;
// Item of a contact set's record that chooses how its initial gaps are
// taken: 1 as the geometry gives them; anything else closes the small ones
// (open gaps below 5e-5 and penetrations below 5 % of the model's
// characteristic length), as sets of faces that are meant to touch want.
// Closing them flattens a curved contact about its first point of touch (a
// cylinder of radius R on a flat over sqrt(2 R 5e-5 L) on either side),
// which a Hertz contact does not survive.
constexpr std::int32_t kGapModeItem = 65;

std::int32_t sl1_int(std::int32_t record, std::int32_t item) {
    return modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, record, item);
}
float sl1_real(std::int32_t record, std::int32_t item) {
    return modeldb::DB_GET_REAL(modeldb::FILE_TABLE.sl1, record, item);
}
std::int32_t sl2_int(std::int32_t record, std::int32_t item) {
    return modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl2, record, item);
}

std::int32_t type_code_of(std::int32_t element) {
    const auto& t = modeldb::MODEL_TABLES.type_code;
    if (element < 1 || static_cast<std::size_t>(element) > t.size()) return 0;
    return t[static_cast<std::size_t>(element) - 1];
}

// Element class of a face: 2 a shell face, -2 a shell edge or point, 1 other.
std::int32_t element_class(std::int32_t element, std::int32_t kind, bool with_code_10) {
    const std::int32_t t = type_code_of(element);
    const bool shell = t == 7 || t == 9 || t == 30 || t == 31 || t == 34 || (with_code_10 && t == 10);
    if (!shell) return 1;
    return kind >= 8 ? 2 : -2;
}

// Catalogue error box, then the orderly stop.
[[noreturn]] void setup_stop(int message) {
    shell::MSG_BOX(message, {}, 2);
    driver::STOP_RUN();
}

// A count read from a file that does not fit its list: a clear message
// naming the file, record and value, then the orderly stop.
[[noreturn]] void bad_count(std::int32_t record, std::int32_t item, std::int32_t value, std::int32_t limit) {
    const std::string text = "Error: contact set " + std::to_string(record) + " of " +
                             common::ProblemFileName(".SL1") + " lists " + std::to_string(value) +
                             " surfaces in item " + std::to_string(item) + " (at most " + std::to_string(limit) + ")";
    driver::report_line(" " + text);
    shell::FATAL_BOX(text, 2);
    driver::STOP_RUN();
}

bool surface_files_exist() { return common::FILE_EXISTS(".SL1") != 0 && common::FILE_EXISTS(".SL2") != 0; }

std::int32_t sl1_records() { return std::max(modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.sl1), 0); }
std::int32_t sl2_records() { return std::max(modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.sl2), 0); }

// Reads ".SL2" record k as a face record (surface id 0 for a record that
// takes no part: absent, class 10 or without surface id).
FaceRecord read_face(std::int32_t k, bool with_code_10) {
    FaceRecord f{};
    if (sl2_int(k, 1) == 0 || sl2_int(k, 15) == 10) return f;
    f[0] = sl2_int(k, 22);
    if (f[0] == 0) return f;
    f[1] = sl2_int(k, 13);
    f[2] = sl2_int(k, 12);
    for (std::int32_t j = 0; j < 9; ++j) f[3 + static_cast<std::size_t>(j)] = sl2_int(k, 3 + j);
    f[12] = sl2_int(k, 21);
    f[13] = element_class(f[1], f[12], with_code_10);
    return f;
}

// A contact face must name its nodes: a node count of 1 to 9 and nodes of
// the model. Anything else in ".SL2" ends the run with the record and value.
void check_face(std::int32_t record, const FaceRecord& f) {
    const auto stop = [&](const std::string& what) {
        const std::string text = "Error: contact face " + std::to_string(record) + " of " +
                                 common::ProblemFileName(".SL2") + " " + what;
        driver::report_line(" " + text);
        shell::FATAL_BOX(text, 2);
        driver::STOP_RUN();
    };
    if (f[2] < 1 || f[2] > 9) stop("has " + std::to_string(f[2]) + " nodes (1 to 9)");
    for (std::int32_t j = 1; j <= f[2]; ++j) {
        const std::int32_t node = f[2 + static_cast<std::size_t>(j)];
        if (!modeldb::NODE_ARRAYS.defined(node)) stop("names node " + std::to_string(node) + ", which is not in the model");
    }
}

// Ids of a surface list.
std::span<const std::int32_t> ids_of(const SurfaceList& list) {
    return {list.data() + 1, static_cast<std::size_t>(std::clamp(list[0], 0, 100))};
}

bool holds_abs(const SurfaceList& list, std::int32_t id) {
    return std::ranges::any_of(ids_of(list), [&](std::int32_t v) { return std::abs(v) == std::abs(id); });
}

} // namespace

// ---- Small services ---------------------------------------------------------------

std::int32_t FIND_IN_LIST(std::span<const std::int32_t> list, std::int32_t value, std::int32_t n) {
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), list.size());
    for (std::size_t i = 0; i < count; ++i)
        if (list[i] == value) return static_cast<std::int32_t>(i) + 1;
    return 0;
}

std::int32_t SHELL_SIDE_KIND(std::int32_t source_id, std::span<const FaceRecord> faces, std::int32_t target_id) {
    const auto first = [&](std::int32_t id) -> const FaceRecord* {
        for (const auto& f : faces)
            if (f[0] == id) return &f;
        return nullptr;
    };
    const FaceRecord* s = first(source_id);
    const FaceRecord* t = first(target_id);
    const bool s_shell = s != nullptr && (*s)[13] == 2, t_shell = t != nullptr && (*t)[13] == 2;
    if (s_shell && t_shell) return 3;
    if (s_shell) return 1;
    if (t_shell) return 2;
    return 0;
}

void ADD_SHELL_SIDE_SETS(std::int32_t kind, std::int32_t q, std::int32_t n1, std::span<SetEntry> sets,
                         std::int64_t& entries) {
    const SetEntry& base = sets[static_cast<std::size_t>(q) - 1];
    const auto negated = [](const SurfaceList& list) {
        SurfaceList out = list;
        for (std::int32_t i = 1; i <= std::clamp(list[0], 0, 100); ++i) out[static_cast<std::size_t>(i)] = -list[static_cast<std::size_t>(i)];
        return out;
    };
    const auto add = [&](std::int32_t slot, bool neg_source, bool neg_target) {
        SetEntry& e = sets[static_cast<std::size_t>(slot) - 1];
        e = base;
        e.source = neg_source ? negated(base.source) : base.source;
        e.target = neg_target ? negated(base.target) : base.target;
        e.rinfos = {};
        e.rinfot = {};
        entries += e.source[0] + e.target[0];
    };
    if (kind == 1) add(q + n1, true, false);
    if (kind == 2) add(q + n1, false, true);
    if (kind == 3) {
        add(q + n1, false, true);
        add(q + 2 * n1, true, false);
        add(q + 3 * n1, true, true);
    }
}

std::int32_t MC_GROUP_SHRINK(std::int32_t group) {
    const auto& c = S2S_COMMON;
    const std::int32_t row = group - c.MC_GROUP_BASE;
    if (row < 1 || row > c.MC_GROUP_SETS.records()) return 0;
    const std::int32_t count = c.MC_GROUP_SETS(1, row);
    if (count < 1) return 0;
    const std::int32_t s = c.MC_GROUP_SETS(1 + count, row);
    for (std::int32_t k = 1; k <= c.MC_SET_PARTNERS(2, s); ++k)
        if (c.MC_SET_PARAMS(2 * k, s) == 1.0f) return 1;
    return 0;
}

void CHK_SHELL_NORMAL() {
    auto& c = S2S_COMMON;
    c.SHELL_NORMAL = 0;
    for (std::int32_t k = 1; k <= sl2_records(); ++k) {
        if (sl2_int(k, 1) == 0 || sl2_int(k, 15) == 10) continue;
        const std::int32_t element = sl2_int(k, 13);
        if (element == 0) continue;
        const std::int32_t t = type_code_of(element);
        if ((t == 7 || t == 9 || t == 30 || t == 31) && sl2_int(k, 21) > 7) {
            c.SHELL_NORMAL = -1;
            break;
        }
    }
    driver::trace("SHELL_NORMAL ", c.SHELL_NORMAL);
}

void restore_sl1_kinds() {
    auto& st = CONTACT_SETUP;
    if (st.SL1_KIND_CHANGED != 1) return;
    for (std::size_t q = 0; q < st.SL1_KIND_SAVE.size(); ++q) {
        const std::int32_t kind = st.SL1_KIND_SAVE[q];
        if (kind == 0) continue;
        modeldb::DB_PUT_VALUE(modeldb::FILE_TABLE.sl1, static_cast<std::int32_t>(q) + 1, 2, &kind);
        st.SL1_KIND_SAVE[q] = 0;
    }
    modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.sl1);
    st.SL1_KIND_CHANGED = 0;
}

// ---- S2S_MC_SETS ---------------------------------------------------------------

void S2S_MC_SETS() {
    auto& s2s = S2S_CONTROL;
    auto& st = CONTACT_SETUP;
    auto& ac = modeldb::ANALYSIS_CONTROL;
    // 1. The contact-set input is off in the second pass of a run whose
    // contact sets went to the gap elements.
    s2s.contact_sets = 0;
    s2s.contact_present = 0;
    S2S_COMMON.SHELL_NORMAL = 0;
    // Kinds that an earlier pass rewrote and nobody wrote back are restored
    // before their record is dropped.
    restore_sl1_kinds();
    st.SL1_KIND_CHANGED = 0;
    st.SL1_KIND_SAVE.clear();
    if (s2s.two_pass == 1 && s2s.two_pass_mode == 1) return;
    // 2.
    std::int32_t shrink = ac.words_31_70_72[1];
    if (!surface_files_exist()) return;
    const std::int32_t n1 = sl1_records();
    st.SL1_KIND_SAVE.assign(static_cast<std::size_t>(n1), 0);
    // 3. Node-to-surface sets may become surface-to-surface sets: always under
    // the iterative solver, else when the user agrees (once for each class).
    enum class Answer { unasked, yes, no };
    Answer friction_answer = Answer::unasked, shrink_answer = Answer::unasked;
    const auto convert = [&](std::int32_t q) {
        // The model database must end as it began on every way out, also
        // when the run ends without its final report.
        if (st.SL1_KIND_CHANGED == 0) shell::add_process_end_action([] { restore_sl1_kinds(); });
        const std::int32_t two = 2;
        st.SL1_KIND_SAVE[static_cast<std::size_t>(q) - 1] = 1;
        modeldb::DB_PUT_VALUE(modeldb::FILE_TABLE.sl1, q, 2, &two);
        st.SL1_KIND_CHANGED = 1;
        s2s.contact_sets = 1;
    };
    const auto ask = [](Answer& answer, int question) {
        if (answer == Answer::unasked) answer = shell::MSG_BOX(question, {}, 15) == 7 ? Answer::yes : Answer::no;
        return answer == Answer::yes;
    };
    for (std::int32_t q = 1; q <= n1; ++q) {
        if (sl1_int(q, 1) == 0) continue;
        const std::int32_t kind = sl1_int(q, 2);
        const float friction = sl1_real(q, 64);
        if (kind == 1) {
            if (driver::SOLVER_CONTROL.iterative != 0) {
                convert(q);
            } else if (friction > 0.0f) {
                if (ask(friction_answer, 10657)) convert(q);
            } else if (shrink >= 1) {
                if (ask(shrink_answer, 10658)) convert(q);
            }
        } else if (kind == 2 || kind == 27) {
            s2s.contact_sets = 1;
        } else if (kind == 33) {
            s2s.contact_sets = 1;
            ac.words_31_70_72[1] = 1;
            const std::int32_t one = 1;
            modeldb::MAS_PUT_WORDS(31, 72, 1, &one, 1);
            shrink = 1;
        }
    }
    // 4. The contact-present flag tells the connector set-up that kind-2
    // sets belong to the surface contact.
    s2s.contact_present = s2s.contact_sets;
    S2S_COMMON.reset();
    S2S_COMMON.S2S_CONTACT = s2s.contact_sets;
    st.MC_SET_COUNTS = {n1, n1, n1};
    // 5. Contact makes every group nonlinear.
    if (s2s.contact_sets == 1) {
        modeldb::GROUP_COUNTS.any_word7 = 1;
        auto& groups = modeldb::GROUP_TABLE;
        for (std::int32_t g = 1; g <= groups.rows_count(); ++g)
            if (groups.library_of(g) != 0 && groups.word(g, 7) == 0) groups.word_ref(g, 7) = 1;
        shell::NL_S2S_CONTACT(1);
    }
    modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.sl1);
}

// ---- Node coordinate copies -------------------------------------------------------

void make_node_copies() {
    auto& c = S2S_COMMON;
    if (c.S2S_XYZ_READY != 0) return;
    const auto& nodes = modeldb::NODE_ARRAYS;
    const auto& tables = modeldb::MODEL_TABLES;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    c.S2S_NDOF = 3;
    for (std::size_t e = 0; e < tables.type_code.size(); ++e) {
        const std::int32_t t = tables.type_code[e];
        if (t == 1 || t == 7 || t == 9 || t == 30 || t == 31 || t == 34) c.S2S_NDOF = 6;
    }
    if (ac.constraint_node_count > 0 && tables.ELEM_TOTAL > 0) c.S2S_NDOF = 6;
    c.PLANE_MODEL = ac.surface_contact_formulation == 1 ? 1 : 0;
    const std::int32_t n = nodes.NODE_COUNT;
    c.S2S_NODE_X.allocate(n, 1);
    c.S2S_NODE_Y.allocate(n, 1);
    c.S2S_NODE_Z.allocate(n, 1);
    for (std::int32_t i = 1; i <= n; ++i) {
        const auto k = static_cast<std::size_t>(i) - 1;
        if (k >= nodes.NODE_X.size()) break;
        equations::Point3 p{nodes.NODE_X[k], nodes.NODE_Y[k], nodes.NODE_Z[k]};
        if (c.PLANE_MODEL == 1 && c.plane_system != 0) {
            equations::NODE_XYZ(c.plane_system, p);
            p[2] = 0.0;
        }
        c.S2S_NODE_X(i) = p[0];
        c.S2S_NODE_Y(i) = p[1];
        c.S2S_NODE_Z(i) = p[2];
    }
    c.S2S_XYZ_READY = 1;
}

NodeCoordView node_copies() {
    const auto& c = S2S_COMMON;
    return {c.S2S_NODE_X.v, c.S2S_NODE_Y.v, c.S2S_NODE_Z.v};
}

// ---- S2S_MC_INFO ---------------------------------------------------------------

namespace {

// Contact elements a face brings: 1 for a point, the sub-segments of an
// edge, the sub-faces of a face.
std::int32_t sub_items(const McKindCounts& k, std::int32_t kind) {
    if (kind == 2) return k.subsegments_per_edge;
    if (kind == 8) return k.subfaces_per_face;
    return 1;
}

// The distinct ids of the source lists and of the target lists, in order of
// first appearance over the sets.
struct SurfaceNumbers {
    std::vector<std::int32_t> sources, targets;
    std::unordered_map<std::int32_t, std::int32_t> source_of, target_of;
    std::int32_t source_number(std::int32_t id) const {
        const auto it = source_of.find(id);
        return it == source_of.end() ? 0 : it->second;
    }
    std::int32_t target_number(std::int32_t id) const {
        const auto it = target_of.find(id);
        return it == target_of.end() ? 0 : it->second;
    }
    void add_source(std::int32_t id) {
        sources.push_back(id);
        source_of.emplace(id, static_cast<std::int32_t>(sources.size()));
    }
    void add_target(std::int32_t id) {
        targets.push_back(id);
        target_of.emplace(id, static_cast<std::int32_t>(targets.size()));
    }
};

// Accumulates one face into a side descriptor (fields 1 to 6).
void accumulate(SideDescriptor& d, std::span<const FaceRecord> faces, std::int32_t k, bool plane,
                const NodeCoordView& xyz) {
    const FaceRecord& f = faces[static_cast<std::size_t>(k) - 1];
    const float size = FACE_SIZE_INFO(faces, k, plane, xyz);
    d[0] += 1.0f;
    d[1] += SET_MODULUS(f);
    d[2] += size;
    d[3] = std::min(d[3], size);
    d[4] += FACE_AREA(f, plane, xyz);
    d[5] += static_cast<float>(FACE_FLAGGED_NODES(f));
}

// First face record of a surface (by absolute id), 0 when none.
std::int32_t first_face_of(std::span<const FaceRecord> faces, std::int32_t id) {
    for (std::size_t k = 0; k < faces.size(); ++k)
        if (faces[k][0] != 0 && faces[k][0] == std::abs(id)) return static_cast<std::int32_t>(k) + 1;
    return 0;
}

} // namespace

float turning_cosine(const SurfaceList& list, std::span<const FaceRecord> faces, bool plane,
                     const NodeCoordView& xyz) {
    const std::int32_t m = std::clamp(list[0], 0, 100);
    if (m < 2) return 1e8f;
    float sum = 0.0f;
    for (std::int32_t k = 1; k < m; ++k)
        sum += FACE_PAIR_INFO(faces, first_face_of(faces, list[static_cast<std::size_t>(k)]),
                              first_face_of(faces, list[static_cast<std::size_t>(k) + 1]), plane, xyz);
    return sum / static_cast<float>(m - 1);
}

namespace {

// The working tables of S2S_MC_INFO, step by step.
// A triangular face record of the second face table, the weight its
// overlap integrals take (1, or 0.5 for the triangles of a quadrilateral,
// which both its diagonals cut) and, for a triangle cut from a face with
// midside nodes, its parent record (MC_ENTITY_PARENT).
struct WeightedFace {
    FaceRecord face{};
    double weight = 1.0;
    std::array<std::int32_t, MC_PARENT_WORDS> parent{};
};

class ContactSetBuild {
public:
    ContactSetBuild()
        : c_(S2S_COMMON), st_(CONTACT_SETUP), automatic_(S2S_CONTROL.automatic_contact > 0) {}

    void run() {
        const auto& ac = modeldb::ANALYSIS_CONTROL;
        // 1, 2.
        make_node_copies();
        plane_ = c_.PLANE_MODEL == 1;
        xyz_ = node_copies();
        c_.S2S_SHRINK_FIT = ac.words_31_70_72[1];
        CHK_SHELL_NORMAL();
        // 3. First face table.
        n_ = sl2_records();
        faces_.resize(static_cast<std::size_t>(n_));
        for (std::int32_t k = 1; k <= n_; ++k) faces_[static_cast<std::size_t>(k) - 1] = read_face(k, false);
        read_sets();            // 4
        describe_sides();       // 5, 6
        choose_sources();       // 7, 8
        number_surfaces();      // 9
        fill_partner_tables();  // 10
        build_face_table();     // 11
        append_contact_groups();  // 12
        store_target_faces();   // 13
        // 14.
        c_.MC_DOF_PER_NODE = 3;
        if (!c_.MC_KIND_COUNTS.quadratic()) {
            // Triangles cut from faces with midside nodes interpolate over
            // their parents' nodes.
            c_.MC_KIND_COUNTS.source_face_nodes = std::max(c_.MC_KIND_COUNTS.source_face_nodes, source_item_nodes_);
            c_.MC_KIND_COUNTS.target_face_nodes = std::max(c_.MC_KIND_COUNTS.target_face_nodes, target_item_nodes_);
        }
        c_.MC_TARGET_NODES = plane_ ? c_.MC_KIND_COUNTS.target_edge_nodes : c_.MC_KIND_COUNTS.target_face_nodes;
        st_.MC_SET_COUNTS[1] = plain_;
        st_.MC_SET_COUNTS[2] = static_cast<std::int32_t>(sets_.size());
        modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.sl1);
        modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.sl2);
    }

private:
    // 4. The sets: ".SL1" records of kinds 2 and 33, their shell back-side
    // copies, then the automatic pairs.
    void read_sets() {
        const std::int32_t n1 = st_.MC_SET_COUNTS[0];
        plain_ = c_.SHELL_NORMAL != 0 ? 4 * n1 : n1;
        const std::int32_t total = plain_ + (automatic_ ? AUTO_CONTACT_TABLES.NUM_ST : 0);
        sets_.assign(static_cast<std::size_t>(total), SetEntry{});
        std::int64_t entries = 0;
        for (std::int32_t k = 1; k <= total; ++k) {
            SetEntry& e = sets_[static_cast<std::size_t>(k) - 1];
            e.rinfos[3] = e.rinfot[3] = 1e8f;
            if (k > plain_) {
                AUTO_PAIR_AS_SET(k - plain_, e);
                entries += 2;
                continue;
            }
            if (k > n1 || sl1_int(k, 1) == 0) continue;
            const std::int32_t kind = sl1_int(k, 2);
            if (kind != 2 && kind != 33) continue;
            e.flag = 1;
            e.friction = sl1_real(k, 64);
            e.shrink = kind == 33 ? 1.0f : 0.0f;
            e.gap_mode = sl1_int(k, kGapModeItem) == 1 ? 1 : 0;
            const std::int32_t ns = sl1_int(k, 122), nt = sl1_int(k, 222);
            if (ns < 0 || ns > kMaxSourceIds) bad_count(k, 122, ns, kMaxSourceIds);
            if (nt < 0 || nt > kMaxTargetIds) bad_count(k, 222, nt, kMaxTargetIds);
            e.source[0] = ns;
            for (std::int32_t i = 1; i <= ns; ++i) e.source[static_cast<std::size_t>(i)] = sl1_int(k, 122 + i);
            e.target[0] = nt;
            for (std::int32_t i = 1; i <= nt; ++i) e.target[static_cast<std::size_t>(i)] = sl1_int(k, 222 + i);
            entries += ns + nt;
            if (ns == 0 && !automatic_) setup_stop(6108);
            if (nt == 0 && !automatic_) setup_stop(6109);
            if (c_.SHELL_NORMAL != 0 && ns > 0 && nt > 0)
                ADD_SHELL_SIDE_SETS(SHELL_SIDE_KIND(e.source[1], faces_, e.target[1]), k, n1, sets_, entries);
        }
    }

    // 5, 6. Side descriptors: the faces of each side's surfaces (source faces
    // of the model's kind only), then the turning cosines of the lists; the
    // automatic pairs get theirs from their bodies.
    void describe_sides() {
        const std::int32_t model_kind = plane_ ? 2 : 8;
        for (std::int32_t k = 1; k <= n_; ++k) {
            const FaceRecord& f = faces_[static_cast<std::size_t>(k) - 1];
            if (f[0] == 0) continue;
            for (std::int32_t s = 1; s <= plain_; ++s) {
                SetEntry& e = sets_[static_cast<std::size_t>(s) - 1];
                if (e.flag != 1) continue;
                if (f[12] == model_kind && holds_abs(e.source, f[0])) accumulate(e.rinfos, faces_, k, plane_, xyz_);
                if (holds_abs(e.target, f[0])) accumulate(e.rinfot, faces_, k, plane_, xyz_);
            }
        }
        if (automatic_) AUTO_PAIR_DESC(faces_, plain_, sets_);
        for (std::int32_t s = 1; s <= plain_; ++s) {
            SetEntry& e = sets_[static_cast<std::size_t>(s) - 1];
            if (e.flag != 1) continue;
            e.rinfos[6] = turning_cosine(e.source, faces_, plane_, xyz_);
            e.rinfot[6] = turning_cosine(e.target, faces_, plane_, xyz_);
        }
        if (automatic_) AUTO_PAIR_SPREAD(faces_, plain_, sets_);
    }

    // 7, 8. Each set's source side; the id ranges (0 included); a model
    // without any positive source or target id stops.
    void choose_sources() {
        std::int32_t source_min = 0, source_max = 0, target_min = 0, target_max = 0;
        for (auto& e : sets_) {
            if (e.flag == 1 && GET_SOURCE_TARGET(e.rinfos, e.rinfot) == 1) SWAP_SURF_LISTS(e.source, e.target);
            for (const std::int32_t id : ids_of(e.source)) {
                source_min = std::min(source_min, id);
                source_max = std::max(source_max, id);
            }
            for (const std::int32_t id : ids_of(e.target)) {
                target_min = std::min(target_min, id);
                target_max = std::max(target_max, id);
            }
        }
        std::vector<FaceRecord>().swap(faces_);
        if (source_max <= 0 && !automatic_) setup_stop(6110);
        if (target_max <= 0 && !automatic_) setup_stop(6111);
        id_min_ = std::min(source_min, target_min);
        id_max_ = std::max(source_max, target_max);
    }

    // 9. Source and target surfaces numbered in order of first appearance;
    // a group for every set that brings a new source surface.
    void number_surfaces() {
        c_.NMC_GROUP = 0;
        for (const auto& e : sets_) {
            bool new_source = false;
            for (const std::int32_t id : ids_of(e.source)) {
                if (numbers_.source_number(id) != 0) continue;
                numbers_.add_source(id);
                new_source = true;
            }
            for (const std::int32_t id : ids_of(e.target))
                if (numbers_.target_number(id) == 0) numbers_.add_target(id);
            if (new_source) ++c_.NMC_GROUP;
        }
        c_.MC_NSET = static_cast<std::int32_t>(numbers_.sources.size());
        c_.MC_MAX_PARTNERS = static_cast<std::int32_t>(numbers_.targets.size());
    }

    // 10. Each source surface's partners, each once, with the friction and
    // shrink-fit setting of the first set that pairs the two.
    void fill_partner_tables() {
        const std::int32_t width = c_.MC_MAX_PARTNERS + 2;
        c_.MC_SET_PARTNERS.allocate(c_.MC_NSET, width);
        c_.MC_SET_PARAMS.allocate(c_.MC_NSET, 2 * std::max(c_.MC_MAX_PARTNERS, 1));
        c_.MC_SET_GAP_MODE.allocate(c_.MC_NSET, std::max(c_.MC_MAX_PARTNERS, 1));
        for (const auto& e : sets_) {
            for (const std::int32_t sid : ids_of(e.source)) {
                const std::int32_t s = numbers_.source_number(sid);
                for (const std::int32_t tid : ids_of(e.target)) {
                    const std::int32_t t = numbers_.target_number(tid);
                    std::int32_t& count = c_.MC_SET_PARTNERS(2, s);
                    const std::span<const std::int32_t> row{c_.MC_SET_PARTNERS.data() + (s - 1) * width + 2,
                                                            static_cast<std::size_t>(count)};
                    if (FIND_IN_LIST(row, t, count) != 0) continue;
                    ++count;
                    c_.MC_SET_PARTNERS(2 + count, s) = t;
                    c_.MC_SET_PARAMS(2 * count - 1, s) = e.friction;
                    c_.MC_SET_PARAMS(2 * count, s) = e.shrink;
                    c_.MC_SET_GAP_MODE(count, s) = e.gap_mode;
                }
            }
        }
    }

    // 11. Second face table: the faces of the listed surfaces, and their
    // turned-over copies (after all own faces) when a list names a negative
    // id. Quadrilateral faces enter as the triangles that cover them.
    void build_face_table() {
        const auto negative = [](std::int32_t id) { return id < 0; };
        const bool negatives =
            std::ranges::any_of(numbers_.sources, negative) || std::ranges::any_of(numbers_.targets, negative);
        table_.clear();
        std::vector<WeightedFace> turned;
        c_.MC_KIND_COUNTS = mc_kind_counts(false);
        c_.MC_POINT_RULE = 1;
        c_.NMC_SOURCE_FACE = 0;
        c_.NMC_FACE = 0;
        c_.NMC_ENTITY = 0;
        c_.MC_NODE_MAX = 0;
        c_.MC_TARGET_SURF_NODES.allocate(c_.MC_MAX_PARTNERS, 1);
        const auto listed = [&](std::int32_t id) {
            return id >= id_min_ && id <= id_max_ &&
                   (numbers_.source_number(id) != 0 || numbers_.target_number(id) != 0);
        };
        // A 4- or 8-node quadrilateral among the listed faces has no
        // middle node for 6-node triangles: such a run stays linear.
        quadrilaterals_ = false;
        for (std::int32_t k = 1; k <= n_ && !quadrilaterals_; ++k) {
            const FaceRecord f = read_face(k, true);
            quadrilaterals_ = f[0] != 0 && f[12] == 8 && (f[2] == 4 || f[2] == 8) &&
                              (listed(f[0]) || (negatives && listed(-f[0])));
        }
        for (std::int32_t k = 1; k <= n_; ++k) {
            FaceRecord f = read_face(k, true);
            if (f[0] == 0) continue;
            if (plane_ && f[12] == 2) FACE_LOCAL_AXES(f[1], f[3], f[4]);
            if (listed(f[0])) {
                check_face(k, f);
                fix_configuration(f);
                for (const WeightedFace& t : face_triangles(k, f)) store_face(table_, t);
            }
            if (negatives && listed(-f[0])) {
                FaceRecord r = f;
                r[0] = -f[0];
                std::array<std::int32_t, 9> corners{};
                std::copy_n(f.begin() + 3, 9, corners.begin());
                FACE_CORNERS(f[2], corners);
                std::copy_n(corners.begin(), 9, r.begin() + 3);
                check_face(k, r);
                fix_configuration(r);
                for (const WeightedFace& t : face_triangles(k, r)) store_face(turned, t);
            }
        }
        table_.insert(table_.end(), turned.begin(), turned.end());
    }

    // The first face stored fixes the face configuration (linear or
    // quadratic) of the run; listed 4- or 8-node quadrilaterals keep it
    // linear.
    void fix_configuration(const FaceRecord& f) {
        if (configuration_fixed_) return;
        configuration_fixed_ = true;
        if ((f[12] == 2 && f[2] == 3) || (f[12] == 8 && f[2] == 6 && !quadrilaterals_))
            c_.MC_KIND_COUNTS = mc_kind_counts(true);
    }

    // The triangular faces that stand for a face record, each with the weight
    // its overlap integrals take: a triangle itself; a quadrilateral of 4, 8
    // or 9 nodes the triangles that cover it, in the face's turning sense
    // (linear configuration: 3-node triangles over its corners and midside
    // nodes; quadratic configuration: a 9-node face as 6-node triangles).
    // A quadrilateral part is covered by the triangles of both its
    // diagonals, each at half weight: one diagonal alone would give the two
    // corners on it twice the share of the other two (a uniform pressure
    // would load them 2:1, and the two sides of a contact, whose faces need
    // not cut their quadrilaterals alike, would not meet in equilibrium
    // node by node). When quadrilaterals keep the run linear, a 6-node
    // triangle enters as its four 3-node sub-triangles, so that its middle
    // nodes stay in contact.
    //
    // In the linear configuration a triangle cut from a face with midside
    // nodes (6, 8 or 9) carries the whole face: its node list holds its own
    // corners, then the face's other nodes, and it interpolates the
    // displacements with the face's shape functions (its parent record).
    // Between its corners alone it would take the face as flat pieces whose
    // nodes can only be pushed: a uniform pressure on an 8-node face pulls
    // at its corners (-1/12 of the force each, 1/3 on each midside node),
    // which such pieces cannot pass, and the face would warp.
    std::vector<WeightedFace> face_triangles(std::int32_t record, const FaceRecord& f) const {
        const bool quadratic = c_.MC_KIND_COUNTS.quadratic();
        const bool six = f[12] == 8 && f[2] == 6 && quadrilaterals_ && !quadratic;
        if (!six && (f[12] != 8 || (f[2] != 4 && f[2] != 8 && f[2] != 9))) return {{f, 1.0}};
        std::vector<std::pair<std::vector<int>, double>> parts;
        // The four half-weight triangles of the quadrilateral a, b, c, d.
        const auto both_diagonals = [&](int a, int b, int c, int d) {
            for (const auto& t : {std::vector<int>{a, b, c}, {a, c, d}, {a, b, d}, {b, c, d}}) parts.push_back({t, 0.5});
        };
        if (six) {
            for (const auto& t : {std::vector<int>{1, 4, 6}, {2, 5, 4}, {3, 6, 5}, {4, 5, 6}}) parts.push_back({t, 1.0});
        } else if (!quadratic) {
            if (f[2] == 4) {
                both_diagonals(1, 2, 3, 4);
            } else if (f[2] == 8) {
                for (const auto& t : {std::vector<int>{1, 5, 8}, {2, 6, 5}, {3, 7, 6}, {4, 8, 7}}) parts.push_back({t, 1.0});
                both_diagonals(5, 6, 7, 8);
            } else {
                both_diagonals(1, 5, 9, 8);
                both_diagonals(5, 2, 6, 9);
                both_diagonals(9, 6, 3, 7);
                both_diagonals(8, 9, 7, 4);
            }
        } else if (f[2] == 9) {
            for (const auto& t : {std::vector<int>{1, 2, 3, 5, 6, 9}, {1, 3, 4, 9, 7, 8}, {1, 2, 4, 5, 9, 8},
                                  {2, 3, 4, 6, 7, 9}})
                parts.push_back({t, 0.5});
        } else {
            const std::string text = "Error: contact face " + std::to_string(record) + " of " +
                                     common::ProblemFileName(".SL2") + " (element " + std::to_string(f[1]) +
                                     ") has " + std::to_string(f[2]) +
                                     " nodes, but the contact faces are 6-node triangles (fixed by the first face); "
                                     "a face of " + std::to_string(f[2]) +
                                     " nodes has no midside nodes to pair with them";
            driver::report_line(" " + text);
            shell::FATAL_BOX(text, 2);
            driver::STOP_RUN();
        }
        const bool parented = !quadratic && (six || f[2] == 8 || f[2] == 9);
        std::vector<WeightedFace> out;
        for (const auto& [nodes, weight] : parts) {
            FaceRecord t = f;
            std::fill(t.begin() + 3, t.begin() + 12, 0);
            std::vector<int> list = nodes;
            if (parented)
                for (int k = 1; k <= f[2]; ++k)
                    if (std::ranges::find(nodes, k) == nodes.end()) list.push_back(k);
            WeightedFace w{t, weight, {}};
            for (std::size_t j = 0; j < list.size(); ++j) {
                w.face[3 + j] = f[2 + static_cast<std::size_t>(list[j])];
                if (parented) w.parent[1 + j] = list[j];
            }
            w.face[2] = static_cast<std::int32_t>(list.size());
            if (parented) w.parent[0] = f[2];
            out.push_back(w);
        }
        return out;
    }

    // Stores one triangular face record of the second table and counts it
    // for its source or target surface.
    void store_face(std::vector<WeightedFace>& table, const WeightedFace& wf) {
        table.push_back(wf);
        const FaceRecord& f = wf.face;
        const std::int32_t s = numbers_.source_number(f[0]), t = numbers_.target_number(f[0]);
        if (s != 0) {
            source_item_nodes_ = std::max(source_item_nodes_, f[2]);
            c_.MC_SET_PARTNERS(1, s) = f[2];
            ++c_.NMC_SOURCE_FACE;
            c_.NMC_ENTITY += sub_items(c_.MC_KIND_COUNTS, f[12]);
            for (std::int32_t j = 1; j <= f[2]; ++j) {
                const auto node = static_cast<std::size_t>(f[2 + static_cast<std::size_t>(j)]);
                if (seen_.size() <= node) seen_.resize(node + 1, 0);
                if (seen_[node] != 0) continue;
                seen_[node] = 1;
                ++contact_nodes_;
                c_.MC_NODE_MAX = std::max(c_.MC_NODE_MAX, static_cast<std::int32_t>(node));
            }
        }
        if (t != 0) {
            target_item_nodes_ = std::max(target_item_nodes_, f[2]);
            c_.MC_TARGET_SURF_NODES(t) = f[2];
            ++c_.NMC_FACE;
        }
    }

    // 12. For each set, its source surfaces not yet placed: their faces get
    // contact-node numbers and one contact element per sub-item in a new
    // generated group.
    void append_contact_groups() {
        auto& tables = modeldb::MODEL_TABLES;
        auto& gcounts = modeldb::GROUP_COUNTS;
        c_.MC_GROUP_BASE = std::max(gcounts.highest_group, modeldb::MODEL_COUNTS.highest_group);
        c_.MC_ELEM_BASE = tables.ELEM_MAX;
        c_.MC_GROUP_SETS.allocate(c_.NMC_GROUP, 1 + MC_MAX_GROUP_SETS);
        c_.MC_ENTITY.allocate(c_.NMC_ENTITY, 4);
        c_.MC_ENTITY_WEIGHT.allocate(c_.NMC_ENTITY, 1, 1.0);
        c_.MC_ENTITY_PARENT.allocate(c_.NMC_ENTITY, MC_PARENT_WORDS);
        c_.MC_NODE_INDEX.allocate(c_.MC_NODE_MAX, 1);
        c_.MC_NODE_CAND.allocate(contact_nodes_, MC_NODE_CAND_WORDS);
        std::vector<std::uint8_t> placed(numbers_.sources.size(), 0);
        std::int32_t numbered = 0, entities = 0, placed_faces = 0;
        for (const auto& e : sets_) {
            if (placed_faces >= c_.NMC_SOURCE_FACE) break;
            if (e.flag != 1) continue;
            std::vector<std::int32_t> group_sources;
            for (const std::int32_t id : ids_of(e.source)) {
                const std::int32_t s = numbers_.source_number(id);
                if (s == 0 || placed[static_cast<std::size_t>(s) - 1] != 0) continue;
                if (std::ranges::find(group_sources, s) == group_sources.end()) group_sources.push_back(s);
            }
            if (group_sources.empty()) continue;
            // The faces of these surfaces in face-record order, word 1 the
            // source-surface number.
            std::vector<WeightedFace> work;
            for (const WeightedFace& wf : table_) {
                if (wf.face[0] == 0) continue;
                const std::int32_t s = numbers_.source_number(wf.face[0]);
                if (s == 0 || std::ranges::find(group_sources, s) == group_sources.end()) continue;
                WeightedFace w = wf;
                w.face[0] = s;
                work.push_back(w);
            }
            if (work.empty()) continue;
            for (const auto& [f, weight, parent] : work) {
                for (std::int32_t j = 1; j <= f[2]; ++j) {
                    const std::int32_t node = f[2 + static_cast<std::size_t>(j)];
                    if (c_.MC_NODE_INDEX(node) != 0) continue;
                    c_.MC_NODE_INDEX(node) = ++numbered;
                    c_.MC_NODE_CAND(1, numbered) = f[12];
                }
            }
            for (const std::int32_t s : group_sources) placed[static_cast<std::size_t>(s) - 1] = 1;
            const std::int32_t g = append_group(group_sources);
            for (const WeightedFace& w : work) {
                entities += append_face_elements(g, w);
                ++placed_faces;
            }
        }
        c_.NMC_ENTITY = entities;
        c_.NMC_NODE = numbered;
    }

    // A generated contact group: library 38, word 4 = 1, word 5 = 6 (7 for a
    // shrink-fit pairing), word 7 = the nonlinear flag; its row of
    // MC_GROUP_SETS lists the source surfaces it carries.
    std::int32_t append_group(const std::vector<std::int32_t>& group_sources) {
        auto& groups = modeldb::GROUP_TABLE;
        auto& gcounts = modeldb::GROUP_COUNTS;
        const std::int32_t g = std::max(gcounts.highest_group, modeldb::MODEL_COUNTS.highest_group) + 1;
        const auto gi = static_cast<std::size_t>(g);
        if (groups.rows.size() < gi) groups.rows.resize(gi, {});
        if (groups.library.size() < gi) groups.library.resize(gi, 0);
        auto& row = groups.rows[gi - 1];
        row = {};
        row[0] = 38;
        row[3] = 1;
        groups.library[gi - 1] = 38;
        gcounts.highest_group = g;
        ++gcounts.groups;
        modeldb::MODEL_COUNTS.highest_group = std::max(modeldb::MODEL_COUNTS.highest_group, g);
        const std::int32_t set_row = g - c_.MC_GROUP_BASE;
        const auto listed = std::min<std::size_t>(group_sources.size(), MC_MAX_GROUP_SETS);
        c_.MC_GROUP_SETS(1, set_row) = static_cast<std::int32_t>(listed);
        for (std::size_t i = 0; i < listed; ++i)
            c_.MC_GROUP_SETS(2 + static_cast<std::int64_t>(i), set_row) = group_sources[i];
        row[4] = MC_GROUP_SHRINK(g) == 1 ? 7 : 6;
        row[6] = modeldb::GROUP_COUNTS.any_word7 != 0 ? 1 : 0;
        return g;
    }

    // One contact element per sub-item of a source face (the face's nodes),
    // each with its MC_ENTITY row; returns the elements appended.
    std::int32_t append_face_elements(std::int32_t g, const WeightedFace& w) {
        const FaceRecord& f = w.face;
        auto& tables = modeldb::MODEL_TABLES;
        auto& cur = elements::CUR_GROUP;
        auto& loop = equations::ELEM_LOOP;
        cur.group = g;
        cur.library = 38;
        cur.material_set = f[1] >= 1 && static_cast<std::size_t>(f[1]) <= tables.material_set.size()
                               ? tables.material_set[static_cast<std::size_t>(f[1]) - 1]
                               : 0;
        cur.rc_set = 0;
        cur.csys = 0;
        std::int32_t appended = 0;
        for (std::int32_t r = 1; r <= sub_items(c_.MC_KIND_COUNTS, f[12]); ++r) {
            loop.nodes.fill(0);
            std::copy_n(f.begin() + 3, f[2], loop.nodes.begin());
            loop.node_count = f[2];
            loop.current = 0;
            equations::ADD_EGROUP();
            const std::int32_t label = tables.ELEM_MAX - c_.MC_ELEM_BASE;
            if (label < 1 || label > c_.NMC_ENTITY) continue;
            c_.MC_ENTITY(1, label) = f[0];
            c_.MC_ENTITY(2, label) = f[1];
            c_.MC_ENTITY(3, label) = f[12];
            c_.MC_ENTITY(4, label) = f[13];
            c_.MC_ENTITY_WEIGHT(label) = w.weight;
            for (std::int32_t k = 1; k <= MC_PARENT_WORDS; ++k)
                c_.MC_ENTITY_PARENT(k, label) = w.parent[static_cast<std::size_t>(k - 1)];
            ++appended;
        }
        return appended;
    }

    // 13. Target faces: for each set, its target surfaces not yet placed,
    // their faces in face-record order.
    void store_target_faces() {
        c_.MC_FACE.allocate(c_.NMC_FACE, MC_FACE_WORDS);
        c_.MC_FACE_WEIGHT.allocate(c_.NMC_FACE, 1, 1.0);
        c_.MC_FACE_PARENT.allocate(c_.NMC_FACE, MC_PARENT_WORDS);
        std::vector<std::uint8_t> placed(numbers_.targets.size(), 0);
        std::int32_t stored = 0;
        for (const auto& e : sets_) {
            if (stored >= c_.NMC_FACE) break;
            std::vector<std::int32_t> fresh;
            for (const std::int32_t id : ids_of(e.target)) {
                const std::int32_t t = numbers_.target_number(id);
                if (t == 0 || placed[static_cast<std::size_t>(t) - 1] != 0) continue;
                placed[static_cast<std::size_t>(t) - 1] = 1;
                fresh.push_back(t);
            }
            if (fresh.empty()) continue;
            for (const auto& [f, weight, parent] : table_) {
                if (stored >= c_.NMC_FACE) break;
                if (f[0] == 0) continue;
                const std::int32_t t = numbers_.target_number(f[0]);
                if (t == 0 || std::ranges::find(fresh, t) == fresh.end()) continue;
                ++stored;
                c_.MC_FACE(1, stored) = t;
                c_.MC_FACE(2, stored) = f[1];
                for (std::int32_t j = 0; j < 9; ++j) c_.MC_FACE(3 + j, stored) = f[3 + static_cast<std::size_t>(j)];
                c_.MC_FACE(12, stored) = f[12];
                c_.MC_FACE(13, stored) = f[13];
                c_.MC_FACE_WEIGHT(stored) = weight;
                for (std::int32_t k = 1; k <= MC_PARENT_WORDS; ++k)
                    c_.MC_FACE_PARENT(k, stored) = parent[static_cast<std::size_t>(k - 1)];
            }
        }
    }

    S2sCommon& c_;
    ContactSetupState& st_;
    const bool automatic_;
    bool plane_ = false;
    NodeCoordView xyz_;
    std::int32_t n_ = 0;      // ".SL2" records
    std::int32_t plain_ = 0;  // sets before the automatic pairs
    std::int32_t id_min_ = 0, id_max_ = 0;
    std::vector<FaceRecord> faces_;  // first face table
    std::vector<SetEntry> sets_;
    SurfaceNumbers numbers_;
    std::vector<WeightedFace> table_;  // second face table (triangles and their weights)
    bool configuration_fixed_ = false;
    bool quadrilaterals_ = false;  // a listed 4- or 8-node face keeps the run linear
    std::int32_t source_item_nodes_ = 0, target_item_nodes_ = 0;  // most nodes of a stored source, target item
    std::vector<std::uint8_t> seen_;  // nodes of source faces counted
    std::int32_t contact_nodes_ = 0;
};

} // namespace

void S2S_MC_INFO() { ContactSetBuild().run(); }

} // namespace solver::contact
