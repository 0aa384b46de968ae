// Contact sets that the surface-to-surface contact does not own become gap
// elements for the gap and node-to-surface contact: one gap group per pass
// (node mode: one gap element per source node; face mode: one per source
// face), the target faces of the group in ".MSH", a gap offset per element
// from the shell thicknesses, and the whole definition as preprocessor
// commands in ".GPG".
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/file_units.h"
#include "common/fortran_format.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/connectors/connector_setup.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

namespace {

// Written through a text unit: a planted link is not followed, and a write
// that fails ends the run naming the file and the cause.
driver::TextUnit& gpg() {
    // One unit for the whole run: opened by open_gap_files, written through gpg_line and closed by
    // close_gap_files.
    static driver::TextUnit file;
    return file;
}

void gpg_line(const std::string& text) { gpg().write(text); }

using common::FortranFormat;

// Only elements with these type codes contribute a thickness to the gap offsets.
bool shell_type(std::int32_t t) {
    return t == 7 || t == 9 || t == 10 || t == 12 || t == 13 || t == 14 || t == 30 || t == 31;
}

// Half the shell thickness of a face's element (0 for other elements and
// for shells under a remote-mass face).
float half_thickness(std::int32_t element) {
    if (!shell_type(element_type_code(element))) return 0.0f;
    const auto& marks = CONNECTOR_MASSES.surface_marks;
    // The mark list may be shorter than the element table, so the index is checked; an element
    // beyond its end counts as unmarked.
    if (element >= 1 && static_cast<std::size_t>(element) <= marks.size() && marks[static_cast<std::size_t>(element) - 1] != 0)
        return 0.0f;
    const auto& m = modeldb::MODEL_TABLES;
    // The first real constant of the element's set is taken as the thickness; an empty set gives
    // 0.
    const auto values = m.rc_values_of(m.rc_set[static_cast<std::size_t>(element) - 1]);
    return values.empty() ? 0.0f : 0.5f * values[0];
}

// Nodes occupy items 3 to 11 of a face record, with the count right behind in item 12, so nothing
// above 9 may be read.
std::int32_t face_node_count(std::int32_t record) { return std::clamp(sl2_int(record, 12), 0, 9); }

[[noreturn]] void capacity_stop(const std::string& what) {
    driver::report_line(" Error: " + what);
    shell::FATAL_BOX("Error: " + what, 2);
    driver::RUN_END();
}

// Source ids and target ids of a contact set (items 123.. and 223..).
std::int32_t id_count(std::int32_t record, std::int32_t count_item) {
    // The 99 ids behind count item 122 end at item 221, just before the next count item 222.
    // Clamping keeps source ids from running into the target fields.
    return std::clamp(sl1_int(record, count_item), 0, 99);
}

} // namespace

// Removes the file of an earlier run and opens a new one. It has to run before GAP_SET_ELEMENTS,
// which writes its commands as it goes.
void open_gap_files() {
    common::FILE_DELETE(".GPG");
    if (!gpg().open(common::ProblemFileName(".GPG"), false)) common::WRITE_FAILED(gpg().path().string(), gpg().error());
}

void close_gap_files() { gpg().close(); }

// Counts the source faces, distinct nodes and tip nodes of the current contact set.
// GAP_SET_ELEMENTS uses these counts to choose its passes, so this has to run first for the same
// set.
void GAP_SET_LEG_COUNT(std::int32_t record) {
    const auto& st = CONNECTOR_STATE;
    auto& w = CONNECTOR_WORK;
    const std::int32_t count = sl1_int(record, 122);
    if (count <= 0) return;
    // Set numbers start at 1, so contact_set_count must already include the current set.
    const std::int32_t k = st.contact_set_count;
    auto& c = w.set_counts[static_cast<std::size_t>(k) - 1];
    c = {};
    std::fill(w.node_marks.begin(), w.node_marks.end(), 0);
    for (std::int32_t i = 1; i <= id_count(record, 122); ++i) {
        // The sign of a source id is dropped here; only target ids use it, to turn the face round.
        const std::int32_t id = std::abs(sl1_int(record, 122 + i));
        if (id == 0) continue;
        for (std::int32_t f = 1; f <= st.list_count; ++f) {
            if (sl2_int(f, 1) == 0 || sl2_int(f, 22) != id) continue;
            const std::int32_t n = face_node_count(f);
            for (std::int32_t j = 1; j <= n; ++j) {
                const std::int32_t node = sl2_int(f, 2 + j);
                // A mark makes a node shared by several faces count once; numbers outside the mark
                // table are ignored.
                if (node <= 0 || static_cast<std::size_t>(node) >= w.node_marks.size() || w.node_marks[static_cast<std::size_t>(node)] != 0)
                    continue;
                w.node_marks[static_cast<std::size_t>(node)] = 1;
                ++c[1];
                // The position at the first sighting decides. For faces 1, 2, 3, 4 and 4, 5, 6, 7
                // the counts are 2 faces, 7 nodes and 5 tip nodes: 4 and 7 were first met in
                // fourth place.
                if (j <= 3) ++c[2];
            }
            ++c[0];
        }
    }
    driver::REPORT_UNIT().write(common::list_directed(" leg, sub-surface,  Total nodes, Tip-nodes"));
    driver::REPORT_UNIT().write(common::list_directed(k, c[0], c[1], c[2]));
}

// Turns one contact set into one or two gap groups. The source side collects elements or marked
// nodes, the target side writes its faces to ".MSH" and finds the smallest half thickness t, and
// the offsets are completed last because they need t. Counters in CONNECTOR_STATE run on from set
// to set.
void GAP_SET_ELEMENTS(std::int32_t record) {
    auto& st = CONNECTOR_STATE;
    auto& w = CONNECTOR_WORK;
    auto& marks = w.node_marks;
    auto& thick = w.node_thickness;
    // 1. The first gap group of the run.
    if (!st.gap_started) {
        // Done once per run. The offsets are cleared here and not per set, because they build up
        // over all contact sets and are indexed by the running element number.
        st.gap_started = true;
        st.target_faces = 0;
        gpg_line(common::list_directed("DBPTS,,,3,48,6"));
        // Has to be stored before the first gap element is appended.
        st.gap_label_base = st.next_element;
        std::fill(w.gap_offsets.begin(), w.gap_offsets.end(), 0.0f);
        // A set number of 0 forces step 3 to create the first constant set.
        st.gap_rc_set = 0;
    }
    // Worked out ahead of new_group, because the EGROUP and RCONST commands are written first.
    const std::int32_t next_group = std::max(modeldb::GROUP_COUNTS.highest_group, modeldb::MODEL_COUNTS.highest_group) + 1;
    // 2.
    gpg_line(FortranFormat("(' EGROUP ',I4,' GAP 1  0  0  2  3  1')")(next_group));
    std::fill(marks.begin(), marks.end(), 0);
    std::fill(thick.begin(), thick.end(), 0.0f);
    // 3. The set's real constants.
    const float c = sl1_real(record, 64);
    // The previous set is reused while the coefficient stays the same. Only the last one is
    // remembered, so 0.1, 0.2, 0.1 makes three sets.
    if (st.gap_rc_set == 0 || c != st.gap_coefficient) {
        std::array<float, 13> values{};
        values[1] = c;
        // Indexes 7 to 12 are positions 8 to 13 of the set, the six -1 values of the second RCONST
        // command.
        for (std::size_t k = 7; k < 13; ++k) values[k] = -1.0f;
        st.gap_rc_set = append_rc_set(values);
        st.gap_coefficient = c;
        gpg_line(FortranFormat("(' RCONST,',2I5,' 1 7   0 ',F6.4,'0 0 0 0 0'/' RCONST,',2I5,' 8 6  -1. -1. -1. -1. -1. -1.')")(
            next_group, st.gap_rc_set, c, next_group, st.gap_rc_set));
    }
    // 4. The passes.
    const auto& counts = w.set_counts[static_cast<std::size_t>(st.contact_set_count) - 1];
    enum class Mode { node, face };
    std::vector<Mode> passes{Mode::node};
    // Sets of kind 2 are treated from both sides unless the solver is iterative, which allows node
    // mode only, or the set is large. For example 120 faces and 400 tip nodes make 520, above 500,
    // and leave face mode alone.
    if (st.kind == 2) {
        if (driver::SOLVER_CONTROL.iterative == 1 || modeldb::ANALYSIS_CONTROL.SOLVER_OPTION == 2) {
            shell::MSG_SCREEN(10239, {}, 1);
        } else if (counts[0] + counts[2] > 500) {
            passes = {Mode::face};
        } else {
            passes = {Mode::node, Mode::face};
        }
    }
    // Fixed before the loop, since the first pass may shorten the list.
    const bool dual = passes.size() == 2;
    for (std::size_t p = 0; p < passes.size(); ++p) {
        // A copy, because the faces found below can still change the mode of this pass.
        Mode mode = passes[p];
        // 5.1 The group.
        std::array<std::int32_t, 8> words{};
        words[0] = 1;
        words[1] = c > 0 ? 1 : 0;
        words[3] = modeldb::ANALYSIS_CONTROL.surface_contact_formulation != 0 ? 1 : 2;
        words[4] = 3;
        words[7] = 1;
        const std::int32_t group = new_group(37, words);
        // Fetched once new_group has added the group, then updated in place: entry 5 grows to the
        // largest target face, entry 8 to the largest source face.
        auto& row = modeldb::GROUP_TABLE.rows[static_cast<std::size_t>(group) - 1];
        // The set and its surfaces, for the contact messages.
        auto& origin = contact::GAP_SET_ORIGINS.sets.emplace_back();
        origin.element_group = group;
        origin.set_id = sl1_int(record, 78);
        for (std::int32_t i = 1; i <= id_count(record, 122); ++i) origin.sources.push_back(sl1_int(record, 122 + i));
        for (std::int32_t i = 1; i <= id_count(record, 222); ++i) origin.targets.push_back(sl1_int(record, 222 + i));
        // Elements from this index on belong to the current pass; steps 5.6 and 6 depend on it.
        const std::int32_t first_element = st.gap_elements;
        // 5.2 Source side.
        if (sl1_int(record, 122) <= 0) CONNECTOR_ERROR(1, 1);
        // -1 means not known yet. The first matching face sets the node count that the pass then
        // uses for every source face.
        std::int32_t n = -1;
        for (std::int32_t i = 1; i <= id_count(record, 122); ++i) {
            const std::int32_t id = std::abs(sl1_int(record, 122 + i));
            if (id == 0) continue;
            if (id > st.highest_surface_id) CONNECTOR_ERROR(1, 2);
            for (std::int32_t f = 1; f <= st.list_count; ++f) {
                if (sl2_int(f, 22) != id) continue;
                const std::int32_t element = sl2_int(f, 13);
                const float h = half_thickness(element);
                if (n < 0) {
                    n = face_node_count(f);
                    if (dual && p == 0) {
                        // In the first of two passes, three-node faces switch to face mode and
                        // cancel the second pass. Six-node faces keep node mode but use only their
                        // first three nodes.
                        if (n == 3) {
                            mode = Mode::face;
                            passes.resize(1);
                        } else if (n == 6) {
                            n = 3;
                        }
                    }
                }
                std::array<std::int32_t, 9> face{};
                for (std::int32_t j = 1; j <= n; ++j) {
                    const std::int32_t node = sl2_int(f, 2 + j);
                    face[static_cast<std::size_t>(j) - 1] = node;
                    if (node > 0 && static_cast<std::size_t>(node) < marks.size()) {
                        // Sum and number of contributions are kept apart, so that step 5.5 can
                        // form the mean over the faces that share a node.
                        thick[static_cast<std::size_t>(node)] += h;
                        marks[static_cast<std::size_t>(node)] += 1;
                    }
                }
                if (mode == Mode::face) {
                    // Checked before the append, so neither the model nor the offset table grows
                    // past its limit.
                    if (st.gap_elements >= kMaxGapElements)
                        capacity_stop("more than " + std::to_string(kMaxGapElements) + " gap elements from the contact sets of " +
                                      common::ProblemFileName(".SL1"));
                    append_element(group, 1, st.gap_rc_set, std::span<const std::int32_t>(face.data(), static_cast<std::size_t>(n)));
                    row[8] = std::max(row[8], n);
                    // Only the source half is known here; step 6 adds the target half t.
                    w.gap_offsets[static_cast<std::size_t>(st.gap_elements++)] = h;
                }
            }
        }
        // 5.3 Target side.
        if (sl1_int(record, 222) <= 0) CONNECTOR_ERROR(2, 1);
        // Starts high so that the first target face replaces it. One target face that is not a
        // shell brings the minimum to 0.
        float t = 1.0e10f;
        std::int32_t faces = 0;
        for (std::int32_t i = 1; i <= id_count(record, 222); ++i) {
            const std::int32_t signed_id = sl1_int(record, 222 + i);
            const std::int32_t id = std::abs(signed_id);
            if (id == 0) continue;
            const std::int32_t s = signed_id < 0 ? -1 : 1;
            for (std::int32_t f = 1; f <= st.list_count; ++f) {
                if (sl2_int(f, 1) == 0 || sl2_int(f, 22) != id) continue;
                ++faces;
                // Numbers continue from earlier groups, since target_faces is raised only after
                // the loop.
                const std::int32_t number = st.target_faces + faces;
                if (number > kMaxMshFaces)
                    capacity_stop("more than " + std::to_string(kMaxMshFaces) + " target faces of contact sets in " +
                                  common::ProblemFileName(".SL1"));
                auto& face_surface = contact::GAP_SET_ORIGINS.face_surface;
                // Grown on demand; entry number - 1 keeps the signed id, so the orientation is not
                // lost.
                if (face_surface.size() < static_cast<std::size_t>(number)) face_surface.resize(static_cast<std::size_t>(number), 0);
                face_surface[static_cast<std::size_t>(number - 1)] = signed_id;
                const std::int32_t count = face_node_count(f);
                const std::int32_t element = sl2_int(f, 13), face_number = sl2_int(f, 14), code = sl2_int(f, 17);
                std::vector<std::int32_t> nodes(static_cast<std::size_t>(count));
                for (std::int32_t j = 0; j < count; ++j) nodes[static_cast<std::size_t>(j)] = sl2_int(f, 3 + j);
                // The face's slot of the target faces (six per face).
                const auto slot = static_cast<std::size_t>(6 * (f - 1));
                // Six places per face record, so further nodes are left out. The copy comes before
                // the reversal and keeps the order of the input.
                for (std::int32_t j = 0; j < std::min(count, 6); ++j)
                    if (slot + static_cast<std::size_t>(j) < w.face_nodes.size()) w.face_nodes[slot + static_cast<std::size_t>(j)] = nodes[static_cast<std::size_t>(j)];
                row[5] = std::max(row[5], count);
                // A negative id turns the face round: nodes 4, 7, 9 are stored as 9, 7, 4, which
                // flips the normal, and the code written to ".GPG" changes sign with it.
                if (s < 0) std::reverse(nodes.begin(), nodes.end());
                // Target faces start at record 401 of ".MSH": the record number itself, the group,
                // then the nodes.
                const std::int32_t item = 400 + number;
                const auto& msh = modeldb::FILE_TABLE.msh;
                modeldb::DB_PUT_INT(msh, item, 1, &item);
                modeldb::DB_PUT_INT(msh, item, 2, &group);
                if (count > 0) modeldb::DB_PUT_FIELDS(msh, item, 3, count, nodes.data());
                std::vector<common::FmtItem> values{number};
                for (const std::int32_t v : nodes) values.emplace_back(v);
                values.emplace_back(element);
                values.emplace_back(face_number);
                values.emplace_back(1);
                values.emplace_back(code * s);
                std::string text;
                FortranFormat("(' NL_GS ',I5,' ',6I7,I7,3I2)").write(text, values);
                gpg_line(text);
                t = std::min(t, half_thickness(element));
                for (const std::int32_t node : nodes) {
                    // A node still marked here lies on the source side as well. Losing its mark
                    // keeps it from becoming a gap element against its own surface in node mode,
                    // and prevents a repeated message when the next target face shares it.
                    if (node <= 0 || static_cast<std::size_t>(node) >= marks.size() || marks[static_cast<std::size_t>(node)] <= 0)
                        continue;
                    driver::REPORT_UNIT().write(
                        common::list_directed(" Same node is used for COntact Source &", " Target, Node: ", node));
                    const float arg[1] = {static_cast<float>(node)};
                    shell::MSG_SCREEN(10240, arg, 1);
                    marks[static_cast<std::size_t>(node)] = 0;
                }
            }
        }
        // 5.4
        if (faces == 0) CONNECTOR_ERROR(2, 2);
        // Raised after the loop, so the next group numbers its faces behind these.
        st.target_faces += faces;
        gpg_line(FortranFormat("(' EGROUP ',I4,' GAP 1 ',I2,'  0  2 ',I2,'  1')")(group, row[2], row[5]));
        // 5.5 Node mode: one gap element per marked source node.
        if (mode == Mode::node) {
            // Node numbers start at 1, so slot 0 is skipped. Elements are made in ascending node
            // order, whatever the order of the faces.
            for (std::size_t node = 1; node < marks.size(); ++node) {
                if (marks[node] == 0) continue;
                if (st.gap_elements >= kMaxGapElements)
                    capacity_stop("more than " + std::to_string(kMaxGapElements) + " gap elements from the contact sets of " +
                                  common::ProblemFileName(".SL1"));
                const std::int32_t one[1] = {static_cast<std::int32_t>(node)};
                const std::int32_t label = append_element(group, 1, st.gap_rc_set, one);
                // Mean source half thickness plus the target's: halves of 0.5 and 1.0 from two
                // faces and t = 0.25 give 0.75 + 0.25 = 1.0. The mark is not 0 here, so the
                // division is defined.
                w.gap_offsets[static_cast<std::size_t>(st.gap_elements++)] = thick[node] / static_cast<float>(marks[node]) + t;
                gpg_line(FortranFormat("(' EL ',I6,' PT 0 1 ',I6)")(label, static_cast<std::int32_t>(node)));
            }
        }
        // 5.6
        if (st.gap_elements == first_element) CONNECTOR_ERROR(2, 2);
        // 6.
        if (mode == Mode::face)
            for (std::int32_t e = first_element; e < st.gap_elements; ++e) w.gap_offsets[static_cast<std::size_t>(e)] += t;
        // The second pass sums the source faces afresh.
        std::fill(marks.begin(), marks.end(), 0);
        std::fill(thick.begin(), thick.end(), 0.0f);
    }
}

} // namespace solver::connectors
