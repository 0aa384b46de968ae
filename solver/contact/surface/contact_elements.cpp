// Contact elements: every generated contact element (entity) gets its pairs
// with target items, the pair arrays grow entity by entity, the contact
// nodes get their normals and every contact point its initial gap. In the
// first pass of a two-pass run this is where the contact mode is decided and
// the pass ends.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/run_stop.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "solver/contact/surface/contact_assembly.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/contact/surface/element_formulations.h"
#include "solver/contact/surface/geometry_kernels.h"
#include "solver/contact/surface/overlap_integration.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/driver/work_arrays.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/equation_store.h"
#include "solver/equations/assembly/profile.h"
#include "solver/shell/message_boxes.h"

namespace solver::contact {

namespace {

// In S2S_MC_GAP a gap is divided by E, the pair's area times CHAR_LNTH, before it meets this
// share. With E = 2.0, a gap value smaller in size than 1e-4 is set to 0.
constexpr double kTolIgnore = 5e-5;                  // gaps below this share of E are ignored
// Replaces kTolIgnore for positive gaps only, and only while INTERF_SEEN is 0; open gaps keep the
// small tolerance.
constexpr double kTolInterference = 0.05;            // raised tolerance for initial penetrations
constexpr double kInterferenceLimit = double(0.05f);  // normalised interference accepted without question
constexpr std::int32_t kQuestionLimit = 500;         // active entities up to which the two-pass question is asked

bool restart_run() { return driver::SETUP_STATE.restart; }

// The contact elements and groups appended by the set-up are dropped: the
// element and group counts go back to the model's own, and the per-element
// tables are cut back so that the next pass appends in the same places.
void drop_contact_elements(bool clear_group_rows) {
    // The counts are cut by NMC_ENTITY from the top, which relies on the contact elements holding
    // the highest labels. The max with 0 keeps a count from going negative.
    auto& c = S2S_COMMON;
    auto& m = modeldb::MODEL_TABLES;
    m.ELEM_MAX = std::max(m.ELEM_MAX - c.NMC_ENTITY, 0);
    m.ELEM_TOTAL = std::max(m.ELEM_TOTAL - c.NMC_ENTITY, 0);
    const auto e = static_cast<std::size_t>(m.ELEM_MAX);
    // conn_start holds 1-based starts, so entry e is where the first dropped element begins. With
    // starts 1, 5, 9, 13 and e = 2 the list keeps 9 - 1 = 8 words and the start table its first 3
    // entries.
    if (m.conn_start.size() > e + 1) {
        m.conn_list.resize(static_cast<std::size_t>(std::max(m.conn_start[e] - 1, 0)));
        m.conn_start.resize(e + 1);
    }
    // The size test matters: a table shorter than the model's element count stays as it is, where
    // a plain resize would lengthen it.
    const auto cut = [&](auto& v) {
        if (v.size() > e) v.resize(e);
    };
    cut(m.type_code);
    cut(m.material_set);
    cut(m.rc_set);
    cut(m.csys);
    cut(m.group);
    cut(m.set_run);
    auto& groups = modeldb::GROUP_TABLE;
    auto& counts = modeldb::GROUP_COUNTS;
    // This loop must run before highest_group is set back below, because that count is its upper
    // end; the smaller of it and the row count keeps the index inside the table.
    if (clear_group_rows)
        for (std::int32_t g = c.MC_GROUP_BASE + 1; g <= std::min(counts.highest_group, groups.rows_count()); ++g) {
            groups.rows[static_cast<std::size_t>(g) - 1] = {};
            groups.library[static_cast<std::size_t>(g) - 1] = 0;
        }
    counts.groups = std::max(counts.groups - c.NMC_GROUP, 0);
    counts.highest_group = c.MC_GROUP_BASE;
    // The highest group number is held in two places, and both have to go back to the base
    // together.
    modeldb::MODEL_COUNTS.highest_group = c.MC_GROUP_BASE;
}

// Fixes the contact mode of the run and ends the first pass; the run end
// then starts the second pass.
[[noreturn]] void end_first_pass(std::int32_t mode, bool clear_group_rows, bool delete_gc2) {
    // two_pass = 1 is what makes S2S_MC_ELEMENT see the next pass as the second one, and the mode
    // is written to both control records so that they agree. The contact elements are dropped only
    // after that, just before the run stops, since the next pass appends its own.
    auto& s2s = S2S_CONTROL;
    auto& sc = driver::SOLVER_CONTROL;
    s2s.two_pass_mode = mode;
    s2s.two_pass = 1;
    s2s.rerun = 1;
    sc.contact_pass_mode = mode;
    sc.pass_request = 1;
    sc.pass_pending = 1;
    drop_contact_elements(clear_group_rows);
    if (delete_gc2) {
        auto& st = CONTACT_SETUP;
        // The unit is closed before its file is deleted, and the number goes to 0 so that open_gc2
        // does not close it a second time.
        if (st.gc2_unit > 0) common::UNIT_CLOSE(st.gc2_unit);
        st.gc2_unit = 0;
        common::FILE_DELETE(".GC2");
    }
    driver::STOP_RUN();
}

// ".GC2": deleted at a fresh start, required at a restart; opened for the
// run. A restart at step 1 takes back the four initial-state switches.
void open_gc2() {
    auto& st = CONTACT_SETUP;
    auto& c = S2S_COMMON;
    if (st.gc2_unit > 0) common::UNIT_CLOSE(st.gc2_unit);
    st.gc2_unit = 0;
    if (!restart_run()) {
        common::FILE_DELETE(".GC2");
    } else if (common::FILE_EXISTS(".GC2") == 0) {
        shell::MSG_BOX(10655, {}, 2);
        driver::STOP_RUN();
    }
    // status starts at 1, so a call that does not report success by setting 0 ends in the error
    // branch below.
    int unit = 0, status = 1;
    // A fresh start has just deleted the file and so comes to the create branch; a restart has
    // stopped above if the file was absent and opens the existing one.
    if (common::FILE_EXISTS(".GC2") != 0) common::UNIT_OPEN(".GC2", 'B', unit, status);
    else common::UNIT_CREATE(".GC2", 'B', unit, status);
    if (status != 0) {
        const std::string text = "Error: the contact state file " + common::ProblemFileName(".GC2") + " cannot be opened";
        driver::report_line(" " + text);
        shell::FATAL_BOX(text, 2);
        driver::STOP_RUN();
    }
    st.gc2_unit = unit;
    // All six switches start at 0. Only four are read back at a restart; the two rebuild requests
    // stay 0, so a restart does not begin with a rebuild. A read that returns fewer than 16 bytes
    // leaves the four at 0 too.
    c.OPEN_RETRY = c.OPEN_WIDEN = st.OPEN_REBUILD = 0;
    st.INTERF_SEEN = st.INTERF_NO_STIFF = st.INTERF_REBUILD = 0;
    if (restart_run() && modeldb::ANALYSIS_CONTROL.restart_step == 1) {
        std::uint8_t bytes[16] = {};
        if (common::UNIT_READ(unit, bytes, 48, 16) == 16) {
            c.OPEN_RETRY = common::get_i32(bytes);
            c.OPEN_WIDEN = common::get_i32(bytes + 4);
            st.INTERF_SEEN = common::get_i32(bytes + 8);
            st.INTERF_NO_STIFF = common::get_i32(bytes + 12);
        }
    }
}

// Pairs of one entity with its target items: the search of the entity's
// case and, with candidates, its builder. Returns the accepted pairs.
std::int32_t entity_pairs(McEntityScratch& scratch, std::int32_t imc, std::int32_t element, std::int32_t kind,
                          std::int32_t r) {
    const auto& c = S2S_COMMON;
    const std::int32_t surface = c.MC_ENTITY(1, imc);
    const std::int32_t shrink = MC_SET_FLAG(surface);
    // build_entity_pairs hands the same scratch to one entity after another, so what the last
    // entity left must go before the search files new candidates.
    scratch.clear();
    std::int32_t count = 0;
    // Search and builder work on the same scratch, so the choice here and the one below must test
    // the same conditions in the same order: faces first, then plane models, then edges in space.
    if (kind == 8) MC_SEARCH_FACE(imc, element, r, count, shrink, scratch);
    else if (c.PLANE_MODEL == 1) MC_SEARCH_PLANE(imc, element, r, count, shrink, scratch);
    else MC_SEARCH_EDGE(imc, element, r, count, shrink, scratch);
    if (count == 0) return 0;
    const std::int32_t friction = MC_SET_POSITIVE(surface);
    if (kind == 8) MC_BUILD_FACE(imc, element, r, friction, count, scratch);
    else if (c.PLANE_MODEL == 1) MC_BUILD_PLANE(imc, element, r, friction, count, scratch);
    else MC_BUILD_EDGE(imc, element, r, friction, count, scratch);
    return count;
}

// Room in the stiffness storage for the couplings of every contact element
// with pairs: its equations join the skyline heights (and, with the sparse
// storage, its rows) like those of any element, before the storage is
// sized. The diagonal table and the sparse rows as they stood before are
// kept for the rebuilds of the pairing during the run.
void contact_profile_setup() {
    auto& c = S2S_COMMON;
    // With the iterative solver nothing is done here, so the base copies and the MXKCOL values
    // stay as they were.
    if (driver::SOLVER_CONTROL.iterative != 0) return;
    auto& sp = equations::SPARSE_STORE;
    const auto& diag = driver::VECTORS.DIAG_ADDR;
    c.MC_DIAG_BASE.assign(diag.begin(), diag.end());
    // Taken before the contact rows are added: it sizes the copy below and ends up in MXKCOL,
    // while MXKCOL_MAX takes the size with contact.
    const std::int64_t before = sp.SP_HIGH;
    // The copy gets one percent of spare room, by integer division: 1000 entries give 1010, 50
    // give 50. The copy that follows is limited to what SP_COLS really holds, and the rest stays
    // 0.
    c.MC_SPARSE_BASE.assign(static_cast<std::size_t>(before + before / 100), 0);
    std::copy_n(sp.SP_COLS.begin(), std::min<std::size_t>(static_cast<std::size_t>(before), sp.SP_COLS.size()),
                c.MC_SPARSE_BASE.begin());
    auto& ids = equations::EQUATION_NUMBERS;
    for (std::int32_t imc = 1; imc <= c.NMC_ENTITY; ++imc) {
        // An entity's pairs run from its own start up to the next entity's start. Starts 1, 4, 4
        // give the first entity three pairs and the second none, which is then skipped.
        const std::int32_t first = c.MC_PAIR_START(imc), pairs = c.MC_PAIR_START(imc + 1) - first;
        if (pairs <= 0) continue;
        const auto nodes = GET_PAIR_EQNUMS(c.MC_ENTITY_ELEM(imc), mc_source_nodes_of_kind(c.MC_ENTITY(3, imc)),
                                           c.MC_TARGET_NODES, pairs, first, c.MC_PAIR_ID.v, c.MC_FACE.v);
        const auto lm = GATHER_NODE_EQNUMS(nodes, c.MC_DOF_PER_NODE, ids.ID_ARRAY);
        // Empty column heights mean the sparse storage is in use, so the couplings become rows
        // there; otherwise they raise the skyline.
        if (ids.column_heights.empty())
            equations::SP_ROWS_ADD(lm, static_cast<std::int32_t>(lm.size()));
        else
            equations::PROFILE_ADD(ids.column_heights, static_cast<std::int32_t>(lm.size()), lm, ids.lowest_equation,
                                   ids.highest_equation);
    }
    c.MXKCOL_MAX = std::max(c.MXKCOL_MAX, sp.SP_HIGH);
    driver::trace("S2S_MC_ELEMENT: w/contact MXKCOL ", c.MXKCOL_MAX);
    c.MXKCOL = before;
}

// The entity loop: every contact element in label order is the next entity;
// its sub-item number counts along the entities of one parent item. Returns
// the entities that found pairs.
std::int32_t build_entity_pairs() {
    auto& c = S2S_COMMON;
    auto& st = CONTACT_SETUP;
    const auto& m = modeldb::MODEL_TABLES;
    const auto& groups = modeldb::GROUP_TABLE;
    // Set back at each build, so that a value from an earlier build does not last; S2S_MC_ELEMENT
    // gives it a fallback if it is still 0 at the end.
    c.NNDMX_MC = 0;
    shell::NL_S2S_FORM(1);
    shell::PROGRESS_BAR(1000, 0);
    st.entity_subitem.assign(static_cast<std::size_t>(c.NMC_ENTITY), 1);
    McEntityScratch scratch;
    // previous_items = 1 and r = 0 make the first entity sub-item 1.
    std::int32_t imc = 0, active = 0, r = 0, previous_items = 1;
    for (std::int32_t e = 1; e <= m.ELEM_MAX && imc < c.NMC_ENTITY; ++e) {
        const auto ei = static_cast<std::size_t>(e) - 1;
        // A contact element is known by type code 21 and group word 5 equal to 6 or 7. Their label
        // order must match the row order of MC_ENTITY, since imc is only counted up here and never
        // looked up.
        if (ei >= m.type_code.size() || m.type_code[ei] != 21) continue;
        const std::int32_t w5 = groups.word(m.group[ei], 5);
        if (w5 != 6 && w5 != 7) continue;
        ++imc;
        // Integer division comes before the factor 10, so the bar moves in steps of 10: entity 3
        // of 8 gives 300 / 8 = 37, then 370 of 1000.
        shell::PROGRESS_BAR(1000, 100 * imc / c.NMC_ENTITY * 10);
        c.MC_ENTITY_ELEM(imc) = e;
        const std::int32_t kind = c.MC_ENTITY(3, imc);
        // The wrap compares with the sub-item count of the entity before, so previous_items may be
        // renewed only after this line. A parent split in four gives 1, 2, 3, 4 and then 1 again;
        // this needs the entities of one parent to follow each other.
        r = r >= previous_items ? 1 : r + 1;
        previous_items = mc_subitems_of_kind(kind);
        st.entity_subitem[static_cast<std::size_t>(imc) - 1] = r;
        // Other kinds are still counted as entities but get no pairs.
        const std::int32_t p = kind == 2 || kind == 8 ? entity_pairs(scratch, imc, e, kind, r) : 0;
        // Running 1-based starts, written even when p is 0 because later code takes differences of
        // neighbours. Pair counts 3, 0, 2 give 1, 4, 4, 6.
        c.MC_PAIR_START(imc + 1) = c.MC_PAIR_START(imc) + p;
        if (p > 0) {
            ++active;
            append_entity_pairs(scratch, c.MC_PAIR_START(imc), p);
        }
    }
    return active;
}


} // namespace

// Returns 1 as soon as one partner of one contact set of the group has a positive friction value,
// else 0. The friction value is the odd word of each partner's parameter pair; S2S_MC_GAP reads
// the even word as the shrink-fit switch. A group below or beyond the contact groups returns 0.
std::int32_t MC_GROUP_FRICTION(std::int32_t group) {
    const auto& c = S2S_COMMON;
    const std::int32_t row = group - S2S_COMMON.MC_GROUP_BASE;
    if (row < 1 || row > c.MC_GROUP_SETS.records()) return 0;
    for (std::int32_t i = 1; i <= c.MC_GROUP_SETS(1, row); ++i) {
        const std::int32_t s = c.MC_GROUP_SETS(1 + i, row);
        if (s < 1 || s > c.MC_NSET) continue;
        for (std::int32_t k = 1; k <= c.MC_SET_PARTNERS(2, s); ++k)
            if (c.MC_SET_PARAMS(2 * k - 1, s) > 0.0f) return 1;
    }
    return 0;
}

// Sums the weighted source and target points of each pair and projects their difference on the
// contact normal. That normal is the negative of the target's, so a positive gap is a penetration:
// with a target facing +z at z = 0 and a source at z = -0.01, the difference times (0, 0, -1) is
// +0.01 for unit weights. SET_NODE_NORMALS must have filled MC_CAND_NORMAL first. The extremes
// found then decide whether S2S_MC_ELEMENT builds the pairs again.
void S2S_MC_GAP(std::int32_t nonlinear) {
    auto& c = S2S_COMMON;
    auto& st = CONTACT_SETUP;
    const auto& ac = modeldb::ANALYSIS_CONTROL;
    const bool shrink_model = c.S2S_SHRINK_FIT >= 1;
    // The start values also mark "no point seen": the all-open test below leaves out a gap0_max
    // that is still -1e16.
    double rgapl_max = -1e16, gap0_min = 1e16, gap0_max = -1e16;
    const auto node_xyz = [&](std::int32_t node) -> std::array<double, 3> {
        if (node < 1 || node > c.S2S_NODE_X.size()) return {};
        return {c.S2S_NODE_X(node), c.S2S_NODE_Y(node), c.S2S_NODE_Z(node)};
    };
    for (std::int32_t imc = 1; imc <= c.NMC_ENTITY; ++imc) {
        if (c.last_pair(imc) < c.first_pair(imc)) continue;
        const std::int32_t kind = c.MC_ENTITY(3, imc);
        const std::int32_t r = imc <= static_cast<std::int32_t>(st.entity_subitem.size())
                                   ? st.entity_subitem[static_cast<std::size_t>(imc) - 1]
                                   : 1;
        const std::int32_t points = mc_points_of_kind(kind);
        const auto source_nodes = modeldb::MODEL_TABLES.nodes_of(c.MC_ENTITY_ELEM(imc));
        const std::int32_t surface = c.MC_ENTITY(1, imc);
        // One partner with its switch at 1 is enough to treat all pairs of this entity as shrink
        // fit.
        bool shrink_entity = false;
        for (std::int32_t k = 1; k <= c.MC_SET_PARTNERS(2, surface); ++k)
            shrink_entity = shrink_entity || c.MC_SET_PARAMS(2 * k, surface) == 1.0f;
        for (std::int32_t m = c.first_pair(imc); m <= c.last_pair(imc); ++m) {
            const double area = c.MC_PAIR_AREA(m);
            // The gap values carry the pair's area through their weights, so dividing by area
            // times length makes them free of units and comparable between pairs of different
            // size.
            const double e = area * c.CHAR_LNTH;
            const std::int32_t face = c.MC_PAIR_ID(1, m);
            // A pairing that takes its gaps as the geometry gives them ignores none.
            const bool exact = mc_set_gap_mode(imc, face) == 1;
            double tau = exact ? 0.0 : kTolIgnore;
            for (std::int32_t j = 1; j <= 6; ++j) c.MC_GAP_REF(j, m) = 0.0;
            // MC_GAP_OFFSET is grown by append_entity_pairs only when any_word7 is set, and the
            // caller passes a nonzero argument in just that case; without it the array must not be
            // touched.
            if (nonlinear != 0) c.MC_GAP_OFFSET(m) = 0.0;
            double ignored_sum = 0.0;
            std::int32_t ignored = 0;
            for (std::int32_t p = 1; p <= points; ++p) {
                // Source and target points of the pair's weights.
                std::array<double, 3> s{}, t{};
                double s_sum = 0.0, t_sum = 0.0;
                for (std::int32_t a = 1; a <= MC_MAX_ITEM_NODES && static_cast<std::size_t>(a) <= source_nodes.size(); ++a) {
                    const double w = c.MC_SRC_WEIGHT(mc_weight_word(p, a), m);
                    if (w == 0.0) continue;
                    const auto x = node_xyz(source_nodes[static_cast<std::size_t>(a) - 1]);
                    for (std::size_t k = 0; k < 3; ++k) s[k] += w * x[k];
                    s_sum += w;
                }
                for (std::int32_t b = 1; b <= std::min(c.MC_TARGET_NODES, MC_MAX_ITEM_NODES); ++b) {
                    const double w = c.MC_TGT_WEIGHT(mc_weight_word(p, b), m);
                    if (w == 0.0) continue;
                    const auto y = node_xyz(c.MC_FACE(2 + b, face));
                    for (std::size_t k = 0; k < 3; ++k) t[k] += w * y[k];
                    t_sum += w;
                }
                // The point's contact node and its slot for this entity.
                const std::int32_t corner = mc_point_node_position(kind, r, p);
                const std::int32_t node = static_cast<std::size_t>(corner) <= source_nodes.size()
                                              ? source_nodes[static_cast<std::size_t>(corner) - 1]
                                              : 0;
                const std::int32_t cn = node >= 1 && node <= c.MC_NODE_MAX ? c.MC_NODE_INDEX(node) : 0;
                std::int32_t slot = 0;
                // Each candidate slot is two words, face then entity. The same node can be a
                // candidate for several entities, so the slot has to be the one filed for this
                // entity, with a face in it.
                for (std::int32_t k = 1; k <= MC_MAX_CANDIDATES && cn > 0 && slot == 0; ++k)
                    if (c.MC_NODE_CAND(2 * k + 2, cn) == imc && c.MC_NODE_CAND(2 * k + 1, cn) != 0) slot = k;
                // Without a slot there is no normal to read, and the index formed from slot - 1
                // would fall outside the node's candidates, so the run stops here.
                if (slot == 0) {
                    const std::string text = "Error: contact node " + std::to_string(node) + " of contact element " +
                                             std::to_string(c.MC_ENTITY_ELEM(imc)) +
                                             " has no candidate face of its own contact element";
                    driver::report_line(" " + text);
                    shell::FATAL_BOX(text, 2);
                    driver::STOP_RUN();
                }
                std::array<double, 3> n{};
                for (std::int32_t k = 1; k <= 3; ++k) {
                    n[static_cast<std::size_t>(k) - 1] = c.MC_CAND_NORMAL(3 * (slot - 1) + k, cn);
                    // The normal of this entity's own candidate face takes the place of the mean
                    // that SET_NODE_NORMALS stored. At a node shared by several entities, the one
                    // visited last stays.
                    c.MC_NODE_NORMAL(k, cn) = n[static_cast<std::size_t>(k) - 1];
                }
                // The shell offsets are multiplied by the weight sums because the point
                // coordinates were summed with the same weights and not divided by them.
                double g = (s[0] - t[0]) * n[0] + (s[1] - t[1]) * n[1] + (s[2] - t[2]) * n[2] +
                           s_sum * c.MC_SHELL_OFFSETS(1, m) + t_sum * c.MC_SHELL_OFFSETS(2, m);
                double tolerance = tau;
                if (g > 0.0) {
                    // With a tolerance of 0 the strict comparison below is never true, so a
                    // shrink-fit penetration is kept however small it is.
                    if (shrink_entity || (shrink_model && ac.dynamic_analysis == 1)) tau = 0.0;
                    // While INTERF_SEEN is 0, a penetration of 0.03 E is taken as 0; in the
                    // rebuild after the question it meets 5e-5 instead and is kept. An opening of
                    // 0.03 E is kept in both cases.
                    tolerance = st.INTERF_SEEN == 0 && tau == kTolIgnore && !exact ? kTolInterference : tau;
                    // Taken before small gaps are set to 0, so the trace shows the largest
                    // penetration the geometry has; gap0_min and gap0_max below are taken after
                    // it.
                    rgapl_max = std::max(rgapl_max, g / e);
                }
                if (std::abs(g) / e < tolerance) {
                    if (nonlinear != 0) {
                        // Divided by the area, this is the ignored gap as a length times the
                        // point's weight share. LD_S2SMC_UPDATE subtracts the mean when it
                        // computes gaps from current positions, where the ignored part would
                        // otherwise come back.
                        ignored_sum += g / area;
                        ++ignored;
                    }
                    g = 0.0;
                }
                c.MC_GAP_REF(p, m) = g;
                gap0_min = std::min(gap0_min, g / e);
                gap0_max = std::max(gap0_max, g / e);
            }
            // The mean is over the ignored points alone, not over all points of the pair.
            if (nonlinear != 0 && ignored > 0) c.MC_GAP_OFFSET(m) = ignored_sum / ignored;
        }
    }
    driver::trace("S2S_MC_GAP: RGAPL_MAX TOL_IGNORE", rgapl_max, kTolIgnore);
    driver::trace("S2S_MC_GAP: GAP0_MIN GAP0_MAX", gap0_min, gap0_max);
    // A restart makes no new decision: the switches stay as open_gc2 left them.
    if (restart_run()) return;
    // All points are open only if the largest gap is negative; one ignored gap, stored as 0,
    // already counts as touching. The first time a rebuild is requested without asking. If all is
    // still open after it, the user is asked, and answer 7 ends the run.
    if (gap0_max < 0.0 && gap0_max != -1e16) {
        if (c.OPEN_RETRY == 0) {
            c.OPEN_RETRY = c.OPEN_WIDEN = st.OPEN_REBUILD = 1;
        } else {
            st.OPEN_REBUILD = 0;
            if (shell::MSG_BOX(10643, {}, 15) == 7) driver::STOP_RUN();
        }
    } else if (gap0_max > kInterferenceLimit && !shrink_model) {
        // Penetrations under 0.05 E are already 0 here at the first build, so only larger ones,
        // such as 0.08, bring up the question. Answer 7 asks for one rebuild; INTERF_SEEN then
        // keeps the question from coming again. Any other answer goes on with the gaps as
        // computed.
        if (st.INTERF_SEEN == 0) {
            if (shell::MSG_BOX(10647, {}, 15) == 7) st.INTERF_SEEN = st.INTERF_NO_STIFF = st.INTERF_REBUILD = 1;
        } else {
            st.INTERF_REBUILD = 0;
        }
    }
}

// Lengthens the pair arrays to hold this entity's pairs and copies them from the scratch. It must
// be called in entity order with `first` right behind the pairs already stored, because the arrays
// are cut or grown to exactly first - 1 + p pairs.
void append_entity_pairs(const McEntityScratch& pairs, std::int64_t first, std::int32_t p) {
    auto& c = S2S_COMMON;
    if (p <= 0) return;
    // The model-wide switch decides, not the entity's own friction, so that the friction arrays
    // can be indexed by the same pair number as the others. S2S_MC_ELEMENT settles MC_FRICTION
    // before the first pair is appended.
    const bool friction = c.MC_FRICTION > 0;
    const bool nonlinear = modeldb::GROUP_COUNTS.any_word7 != 0;
    const auto grow = [&](auto& family, std::int64_t width) {
        family.width = width;
        // With first = 4, p = 2 and a width of 6 the array becomes 5 * 6 = 30 words; the 18 words
        // of the first three pairs keep their values.
        family.v.resize(static_cast<std::size_t>((first - 1 + p) * width));
    };
    grow(c.MC_PAIR_ID, MC_PAIR_ID_WORDS);
    grow(c.MC_SRC_WEIGHT, MC_WEIGHT_WORDS);
    grow(c.MC_TGT_WEIGHT, MC_WEIGHT_WORDS);
    grow(c.MC_PAIR_AREA, 1);
    grow(c.MC_GAP_REF, 6);
    if (nonlinear) grow(c.MC_GAP_OFFSET, 1);
    grow(c.MC_GAP, 6);
    grow(c.MC_STATE, 6);
    grow(c.MC_PRESSURE, 6);
    grow(c.MC_LAMBDA, 6);
    grow(c.MC_SRC_DISP0, 18);
    grow(c.MC_TGT_DISP0, 18);
    grow(c.MC_SHELL_OFFSETS, 2);
    grow(c.MC_SLIP, 18);
    grow(c.MC_SLIP_STATE, 6);
    if (friction) {
        grow(c.MC_MU, 1);
        grow(c.MC_SLIP_DIR, 18);
        grow(c.MC_TRACTION_T, 24);
        grow(c.MC_LAMBDA_T, 18);
        grow(c.MC_SLIP_CARRY, 18);
    }
    for (std::int32_t k = 1; k <= p; ++k) {
        const auto at = static_cast<std::size_t>(k) - 1;
        const std::int64_t m = first + k - 1;
        for (std::int32_t i = 1; i <= 3; ++i) c.MC_PAIR_ID(i, m) = pairs.id[at][static_cast<std::size_t>(i) - 1];
        for (std::int32_t i = 1; i <= 36; ++i) {
            c.MC_SRC_WEIGHT(i, m) = pairs.src_weight[at][static_cast<std::size_t>(i) - 1];
            c.MC_TGT_WEIGHT(i, m) = pairs.tgt_weight[at][static_cast<std::size_t>(i) - 1];
        }
        c.MC_PAIR_AREA(m) = pairs.area[at];
        c.MC_SHELL_OFFSETS(1, m) = pairs.shell_offsets[at][0];
        c.MC_SHELL_OFFSETS(2, m) = pairs.shell_offsets[at][1];
        if (friction) c.MC_MU(m) = pairs.mu[at];
    }
    // The lengths are computed anew from the total at each call, not added up, and are 0 for the
    // two friction arrays when the model has no friction.
    const std::int64_t total = first - 1 + p;
    for (std::int32_t f = 1; f <= MC_LEN_COUNT; ++f) {
        const bool exists = (f != MC_LEN_MU && f != MC_LEN_LAMBDA_T) || friction;
        c.MC_LEN[static_cast<std::size_t>(f) - 1] = exists ? total * MC_LEN_PER_PAIR[static_cast<std::size_t>(f) - 1] : 0;
    }
}

// Builds all pairs, normals and initial gaps. The first pass always leaves through end_first_pass,
// which does not return, so normals, gaps and the stiffness profile are made in later passes only.
void S2S_MC_ELEMENT() {
    auto& c = S2S_COMMON;
    auto& st = CONTACT_SETUP;
    auto& s2s = S2S_CONTROL;
    const bool first_pass = s2s.two_pass == 0;
    // 1.
    open_gc2();
    // Repeated only by the two rebuild requests. Each is cleared before the repeat and S2S_MC_GAP
    // raises each at most once, so the pairs are built three times at the most.
    for (;;) {
        // 2, 3.
        c.MC_ENTITY_ELEM.allocate(c.NMC_ENTITY, 1);
        c.EPSN.allocate(c.NMC_ENTITY, 2);
        c.EPSN_BASE.allocate(c.NMC_ENTITY, 2);
        c.EPSN_PREV.allocate(c.NMC_ENTITY, 2);
        c.MC_SHELL_ENTITY.allocate(c.NMC_ENTITY, 1);
        c.MC_NODE_NORMAL.allocate(c.NMC_NODE, 3);
        c.MC_CAND_NORMAL.allocate(c.NMC_NODE, MC_CAND_NORMAL_WORDS);
        // One row more than there are entities, so that the last entity also has a following start
        // to subtract from.
        c.MC_PAIR_START.allocate(c.NMC_ENTITY + 1, 1);
        c.MC_PAIR_START(1) = 1;
        c.MC_LEN = {};
        // The builders file candidate slots afresh at every build: slots of
        // an earlier build would name pairs that no longer exist.
        for (std::int32_t cn = 1; cn <= c.NMC_NODE; ++cn)
            for (std::int32_t w = 2; w <= MC_NODE_CAND_WORDS; ++w) c.MC_NODE_CAND(w, cn) = 0;
        const auto elements = std::max<std::int64_t>(modeldb::MODEL_TABLES.ELEM_MAX, 1);
        // Allocated once and kept through a rebuild, unlike the tables above, because they hold
        // marks that must outlast the freeing of the pair arrays.
        if (!c.MC_ELEM_MAP.allocated()) c.MC_ELEM_MAP.allocate(elements, 3);
        if (!c.MC_ELEM_RESULT.allocated()) c.MC_ELEM_RESULT.allocate(elements, 2);
        const auto& groups = modeldb::GROUP_TABLE;
        // Must come before the pairs are built, since append_entity_pairs reads MC_FRICTION to
        // choose its arrays. The max means one group with friction switches it on for all.
        for (std::int32_t g = 1; g <= groups.rows_count(); ++g) {
            const std::int32_t w5 = groups.word(g, 5);
            if (groups.library_of(g) == 38 && (w5 == 6 || w5 == 7))
                c.MC_FRICTION = std::max(c.MC_FRICTION, MC_GROUP_FRICTION(g));
        }
        // 4. Friction or shrink-fit sets always run with contact elements.
        if (first_pass && (c.MC_FRICTION > 0 || c.S2S_SHRINK_FIT >= 1)) end_first_pass(2, false, true);
        // 5, 6.
        const std::int32_t active = build_entity_pairs();
        // 7.
        driver::trace("S2S_MC_ELEMENT: NNDMX_MC ", c.NNDMX_MC);
        driver::trace("S2S_MC_ELEMENT: NMC_ACTIVE ", active);
        st.active_entities = active;
        // 8. First pass: the contact mode; the question only for few
        // active entities (none in a plane model).
        if (first_pass) {
            // With the limit 0 a plane model is asked only when no entity found a pair.
            const std::int32_t limit = c.PLANE_MODEL == 1 ? 0 : kQuestionLimit;
            // The question stands last in the condition, so it appears only when the entities are
            // few and the solver is a direct one. Answer 7 gives mode 1 and also clears the group
            // rows and the .GC2 file; every other case goes on to mode 2, which keeps both.
            if (active <= limit && driver::SOLVER_CONTROL.iterative == 0 && shell::MSG_BOX(10646, {}, 15) == 7)
                end_first_pass(1, true, true);
            end_first_pass(2, false, false);
        }
        // 9.
        SET_NODE_NORMALS();
        S2S_MC_GAP(modeldb::GROUP_COUNTS.any_word7 != 0 ? -1 : 0);
        // 10. One rebuild for an all-open start, one for accepted interference.
        if (st.OPEN_REBUILD == 1) {
            st.OPEN_REBUILD = 0;
            MC_FREE_PAIR_ARRAYS();  // keeps the bonded surfaces' element marks
            continue;
        }
        if (st.INTERF_REBUILD == 1) {
            driver::trace("*** No initial stiffness to initial interference ***");
            st.INTERF_REBUILD = 0;
            MC_FREE_PAIR_ARRAYS();  // keeps the bonded surfaces' element marks
            continue;
        }
        break;
    }
    // 11. The contact couplings join the stiffness profile.
    contact_profile_setup();
    // 12, 13.
    if (c.NNDMX_MC == 0) {
        // No size was recorded during the build, so one is taken from the kind of the last entity:
        // degrees of freedom per node times source nodes, for example 3 * 4 = 12, or one node when
        // the kind is neither 8 nor 2.
        const std::int32_t last = c.NMC_ENTITY > 0 ? c.MC_ENTITY(3, c.NMC_ENTITY) : 1;
        const std::int32_t nodes = last == 8 ? c.MC_KIND_COUNTS.source_face_nodes
                                   : last == 2 ? c.MC_KIND_COUNTS.source_edge_nodes
                                               : 1;
        c.NNDMX_MC = c.MC_DOF_PER_NODE * nodes;
    }
    mc_allocate_matrix_buffers(c);
    shell::NL_S2S_FORM(2);
    shell::PROGRESS_CLEAR();
}

// Projects each contact node on its candidate target pieces and stores the reversed normal at each
// foot point, then the reversed mean for the node. It reads the slots that the builders filed, so
// it has to follow build_entity_pairs; S2S_MC_GAP reads the normals by the same slot layout.
void SET_NODE_NORMALS() {
    auto& c = S2S_COMMON;
    c.MC_NODE_NORMAL.fill(0.0);
    c.MC_CAND_NORMAL.fill(0.0);
    const bool plane = c.PLANE_MODEL == 1;
    const auto stop_with = [](int message) {
        shell::MSG_BOX(message, {}, 2);
        driver::STOP_RUN();
    };
    std::int32_t handled = 0;
    for (const std::int32_t sweep_kind : {8, 2}) {
        // Every contact node is handled in one sweep only, by the kind in its first word, so the
        // second sweep is left out once all are done.
        if (handled >= c.NMC_NODE) break;
        // Line segments are used only in a plane model; edge nodes in space are projected on faces
        // like the others.
        const bool segments = plane && sweep_kind == 2;
        const std::int32_t n = sweep_kind == 8 ? c.MC_KIND_COUNTS.face_piece_nodes : c.MC_TARGET_NODES;
        for (std::int32_t node = 1; node <= c.MC_NODE_MAX; ++node) {
            const std::int32_t cn = c.MC_NODE_INDEX(node);
            if (cn == 0 || c.MC_NODE_CAND(1, cn) != sweep_kind) continue;
            ++handled;
            const Vec3 x = node_xyz(node);
            Vec3 sum{};
            std::int32_t k = 0;
            for (std::int32_t slot = 1; slot <= MC_MAX_CANDIDATES; ++slot) {
                const std::int32_t face = c.MC_NODE_CAND(2 * slot + 1, cn);
                // Slots are filled from the first on, so an empty one ends the list.
                if (face == 0) break;
                std::array<std::int32_t, 9> nodes{};
                for (std::int32_t j = 0; j < n && j < 9; ++j) nodes[static_cast<std::size_t>(j)] = c.MC_FACE(3 + j, face);
                std::array<Vec3, 9> xyz{};
                GET_NODE_XYZ({nodes.data(), static_cast<std::size_t>(n)}, {xyz.data(), static_cast<std::size_t>(n)});
                const std::span<const Vec3> points{xyz.data(), static_cast<std::size_t>(n)};
                std::array<double, 9> shape{};
                std::array<double, 18> dN{};
                Vec3 normal{};
                if (segments) {
                    const double length = DIST_2PT(xyz[0], xyz[1]);
                    double xi = 0.0;
                    // A projection that fails, or a piece too degenerate to give a normal, stops
                    // the run, since no normal could be stored for the slot.
                    if (PROJECT_TO_SEGMENT(n, x, points, length, xi) != 0) stop_with(6092);
                    SHAPE_LINE(xi, n, shape, dN, -1);
                    if (WEIGHTED_POINT_NORMAL(points, dN, n, normal, length, MC_DEGENERACY_TOL) != 0) stop_with(6093);
                } else {
                    const double area = TRIANGLE_AREA(xyz[0], xyz[1], xyz[2]);
                    double xi = 0.0, eta = 0.0;
                    if (PROJECT_TO_FACE(n, x, points, area, xi, eta) != 0) stop_with(6092);
                    SHAPE_FACE(xi, eta, n, shape, dN, -1);
                    Vec3 t1{}, t2{};
                    double measure = 0.0;
                    if (FACE_TANGENTS(points, dN, n, t1, t2, measure, normal, area, MC_DEGENERACY_TOL) != 0)
                        stop_with(6093);
                }
                sum = vadd(sum, normal);
                ++k;
                for (std::int32_t i = 1; i <= 3; ++i)
                    c.MC_CAND_NORMAL(3 * (slot - 1) + i, cn) = -normal[static_cast<std::size_t>(i) - 1];
            }
            // The node's normal points against the mean of its targets'
            // normals; a mean of zero length (normals that cancel) leaves it 0.
            const Vec3 mean = vscale(sum, 1.0 / std::max(k, 1));
            // Target normals (0, 0, 1) and (1, 0, 0) have the mean (0.5, 0, 0.5) of length 0.7071,
            // which gives the node (-0.7071, 0, -0.7071). The length test keeps opposite normals
            // from dividing by 0.
            const double length = vnorm(mean);
            if (k >= 1 && length > 0.0)
                for (std::int32_t i = 1; i <= 3; ++i) c.MC_NODE_NORMAL(i, cn) = -mean[static_cast<std::size_t>(i) - 1] / length;
        }
    }
}

} // namespace solver::contact
