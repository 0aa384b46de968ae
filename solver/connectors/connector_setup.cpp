// The connector set-up driver: walks the condition records of ".SL1" and
// builds, per kind and leg, the generated nodes, groups, elements,
// real-constant sets, coupling sets and gap elements of the connectors.
#include "solver/connectors/connector_setup.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "common/file_units.h"
#include "common/le_bytes.h"
#include "common/path_text.h"
#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "modeldb/unit_files.h"
#include "solver/connectors/connector_services.h"
#include "solver/contact/gap/gap_services.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/report_units.h"
#include "solver/driver/run_end.h"
#include "solver/elements/continuum/coordinate_systems.h"
#include "solver/equations/assembly/equation_numbers.h"
#include "solver/equations/assembly/element_support.h"
#include "solver/shell/message_boxes.h"

namespace solver::connectors {

// Builders of the contact sets that keep their own files (gap_sets.cpp).
void open_gap_files();
void close_gap_files();

namespace {

// A count or size beyond what the set-up's tables hold: the report line, a
// box and the run end, naming the file, the item and the value.
[[noreturn]] void capacity_stop(const std::string& what) {
    driver::report_line(" Error: " + what);
    shell::FATAL_BOX("Error: " + what, 2);
    driver::RUN_END();
}

// A missing file and a failed size query both give 0, so the directory checks in phase0, which
// compare a needed byte count with this size, then stop the run instead of reading past the end.
std::int64_t file_size_of(std::string_view suffix) {
    std::error_code ec;
    const auto path = common::find_any_case(common::ProblemFileName(suffix));
    if (!path) return 0;
    const auto size = std::filesystem::file_size(*path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// Opens a binary file of the problem and reads the 4-byte integer at a byte
// position; unit 0 when the file does not exist or cannot be opened.
std::int32_t open_binary(std::string_view suffix, std::int32_t position, std::int32_t& value) {
    // The value stays 0 when the file is absent, cannot be opened or is too short for four bytes
    // at the position. The unit is left open on return and belongs to the caller.
    value = 0;
    if (common::FILE_EXISTS(suffix) == 0) return 0;
    int unit = 0, status = 1;
    common::UNIT_OPEN(suffix, 'B', unit, status);
    if (status != 0) return 0;
    std::uint8_t bytes[4] = {};
    if (common::UNIT_READ(unit, bytes, position, 4) == 4) value = common::get_i32(bytes);
    return unit;
}

std::array<float, 3> sl1_point(std::int32_t record, std::int32_t first_item) {
    return {sl1_real(record, first_item), sl1_real(record, first_item + 1), sl1_real(record, first_item + 2)};
}

// Sizes the work arrays for a number of faces: 6 node numbers and 18 coordinates (6 nodes x 3) per
// face, so 10 faces need 60 and 180 entries. The arrays grow but do not shrink here, old contents
// stay, and new entries are zero. The node marks have one entry more than there are nodes, because
// node numbers start at 1.
void ensure_work(std::int32_t faces) {
    auto& w = CONNECTOR_WORK;
    const auto m = static_cast<std::size_t>(std::max(faces, 1));
    if (w.face_nodes.size() < 6 * m) w.face_nodes.resize(6 * m, 0);
    if (w.face_xyz.size() < 18 * m) w.face_xyz.resize(18 * m, 0.0f);
    const auto nodes = static_cast<std::size_t>(std::max(modeldb::NODE_ARRAYS.NODE_COUNT, 0)) + 1;
    if (w.node_marks.size() < nodes) w.node_marks.resize(nodes, 0);
    w.allocated = true;
}

// Kinds that are built from faces of ".SL2".
bool needs_sl2(std::int32_t kind) {
    switch (kind) {
    case 3: case 4: case 5: case 7: case 9: case 20: case 23: case 25: case 31: return true;
    default: return false;
    }
}

// Kinds 12 and 16 join the face-list kinds here because they take their faces from ".FBD" instead
// of ".SL2". Kinds 1 and 2 are absent on purpose: contact_sets builds those, and they take no
// connector number.
bool connector_kind(std::int32_t kind) {
    return needs_sl2(kind) || kind == 12 || kind == 16;
}

// Numbers the connector of the current record (steps 7.4 and 7.5).
void number_connector(std::int32_t record) {
    auto& st = CONNECTOR_STATE;
    // Tested before the increment, so the highest number given out is kMaxConnectorMarker itself.
    // The elements carry this number in the first value of their real-constant set, where
    // check_rotation_equations reads it back as a remainder of 10000.
    if (st.connector_count >= kMaxConnectorMarker)
        capacity_stop("more than " + std::to_string(kMaxConnectorMarker) + " connectors in " +
                      common::ProblemFileName(".SL1") + " (record " + std::to_string(record) + ")");
    ++st.connector_count;
    st.last_connector = st.connector_count;
    // phase0 starts first_connector at 100000, so the first connector numbered lowers it to its
    // own number and later, higher numbers leave it alone.
    st.first_connector = std::min(st.first_connector, st.last_connector);
    // The reaction report reads the kind and record by the number the
    // elements carry, so they are kept under this number.
    if (st.kind != 25 && st.kind != 3 && st.kind != 31) {
        CONNECTOR_TABLES.kind[static_cast<std::size_t>(st.last_connector)] = st.kind;
        CONNECTOR_TABLES.record[static_cast<std::size_t>(st.last_connector)] = record;
        CONNECTOR_TABLES.sl1_record[static_cast<std::size_t>(st.last_connector)] = record;
    }
    // The section values go back to their defaults for each connector. phase0 appends S as a
    // real-constant set once the legs are done, so values left from the record before would
    // otherwise end up in this connector's set.
    st.S = {0.0f, 5.0f, 5.0f, -1.0f, 0.0f, -1.0f, 1.0f};
    st.rigid_section = 0;
    st.rigid_cap = 0;
    st.pin_radius = 5.0f;
}

// Builds the gap elements of the contact-set records: kind 1 always, kind 2 only when the surface
// contact does not claim it. The files and arrays are prepared at the first matching record, so a
// model with no such record keeps its ".MSH" file and opens no gap files.
void contact_sets(std::int32_t records) {
    auto& st = CONNECTOR_STATE;
    st.contact_set_count = 0;
    auto& w = CONNECTOR_WORK;
    std::fill(w.face_nodes.begin(), w.face_nodes.end(), 0);
    contact::GAP_SET_ORIGINS.reset();
    const bool surface_owns = contact::S2S_CONTROL.contact_present == 1;
    for (std::int32_t r = 1; r <= records; ++r) {
        if (sl1_int(r, 1) == 0) continue;
        const std::int32_t kind = sl1_int(r, 2);
        if (!(kind == 1 || (kind == 2 && !surface_owns))) continue;
        st.kind = kind;
        st.record = r;
        st.connector_id = sl1_int(r, 78);
        if (st.contact_set_count == 0) {
            modeldb::DB_DELETE_FILE(".MSH", 4);
            open_gap_files();
            w.gap_offsets.assign(kMaxGapElements, 0.0f);
            w.node_thickness.assign(static_cast<std::size_t>(std::max(modeldb::NODE_ARRAYS.NODE_COUNT, 0)) + 1, 0.0f);
            w.set_counts.assign(kMaxContactSets, {});
        }
        if (st.contact_set_count >= kMaxContactSets)
            capacity_stop("more than " + std::to_string(kMaxContactSets) + " contact sets in " +
                          common::ProblemFileName(".SL1") + " (record " + std::to_string(r) + ")");
        ++st.contact_set_count;
        // The leg count of a record is taken before its elements are built; both work on the kind,
        // record and set number just stored in the state.
        GAP_SET_LEG_COUNT(r);
        GAP_SET_ELEMENTS(r);
    }
    if (st.contact_set_count > 0) {
        // The node thickness is released here, but gap_offsets has to outlive this function:
        // phase1 copies it into GAP_OFFSETS and frees it there.
        std::vector<float>().swap(w.node_thickness);
        modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.msh, 0);
        close_gap_files();
    }
}

// A lumped mass of the table enters the model as a one-node lumped-mass
// element (type code 11, element library 21) on its node: the mass on the
// three translations, the diagonal of the inertia tensor on the three
// rotations. The mass pass adds it to the lumped mass vector, from which
// the inertia loads are formed, and the iterative solver's element walk
// hands it over like any lumped-mass element. The products of inertia
// (xy, xz, yz) have no place in a lumped (diagonal) mass and are left out.
void append_lumped_mass(const LumpedMass& mass) {
    if (mass.node < 1) return;
    const auto& v = mass.values;
    // The table holds the mass first and the three diagonal inertias next. A mass of 2 with
    // inertias 3, 4 and 5 becomes 2, 2, 2, 3, 4, 5, one value per DOF of the node.
    const float values[6] = {v[0], v[0], v[0], v[1], v[2], v[3]};
    const std::int32_t group = generated_group(11, 21);
    const std::int32_t rc = append_rc_set(values);
    const std::int32_t node[1] = {mass.node};
    append_element(group, stiffest_material_set(), rc, node);
}

// Builds the whole connector model in one pass: it saves the model counts, converts link elements,
// opens and checks the face files, builds the contact sets, then walks the ".SL1" records leg by
// leg. The lumped masses and the final counts come last. The saved counts must be taken before
// anything is generated, since the generated totals are differences against them.
void phase0(std::int32_t& group_count) {
    auto& st = CONNECTOR_STATE;
    auto& nodes = modeldb::NODE_ARRAYS;
    auto& model = modeldb::MODEL_TABLES;
    const auto& generated = nodes.generated;
    // 1. Model counts. The model reader numbered the nodes of the conditions
    // after the highest node of ".NOD" (the bonded-offset nodes last); the
    // connectors take those numbers in the same order.
    st.saved_highest_element = model.ELEM_MAX;
    st.saved_element_count = model.ELEM_TOTAL;
    // With NODE_COUNT 110 and 10 generated records, 2 of them bonded-offset nodes, the model's own
    // highest node is 100 and reuse_end is 108. Connector nodes are then numbered from 101, and
    // those up to 108 already have coordinates from the model reader.
    st.saved_highest_node = nodes.NODE_COUNT - static_cast<std::int32_t>(generated.records.size());
    st.saved_node_count = nodes.count;
    st.reuse_end = st.saved_highest_node + static_cast<std::int32_t>(generated.records.size() - generated.bonded_nodes.size());
    st.saved_highest_group = std::max(group_count, modeldb::GROUP_COUNTS.highest_group);
    st.saved_rc_sets = model.RC_SET_COUNT;
    st.first_connector = 100000;
    st.next_node = st.saved_highest_node;
    st.next_element = model.ELEM_MAX;
    st.rc_set_count = model.RC_SET_COUNT;
    st.connector_count = st.remote_mass_count = 0;
    st.ict_added = 0;
    // A negative base means that no ".ICT" additions have been opened yet; open_ict_additions sets
    // it on its first call and CLEAR_ADDED_ICT_SETS does nothing while it is negative.
    st.ict_base = -1;
    // 2.
    const std::int32_t n = common::FILE_EXISTS(".SL1") != 0 ? modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.sl1) : 0;
    CONNECTOR_TABLES.groups.fill(0);
    // 3. Link elements become rigid bars, numbered after the ".SL1" records.
    bool links = false;
    for (std::int32_t g = 1; g <= modeldb::GROUP_TABLE.rows_count(); ++g)
        links = links || modeldb::GROUP_TABLE.word(g, 1) == 28;
    if (links) {
        // The connector counter is lent to the conversion so that its numbers start above the
        // record count, and is set back to 0 afterwards because number_connector must start the
        // ".SL1" connectors at 1.
        st.connector_count = n;
        RIGID_BAR_CONVERSION(modeldb::GROUP_TABLE.rows_count());
        st.connector_count = 0;
    }
    // 4. Files.
    st.list_count = common::FILE_EXISTS(".SL2") != 0 ? modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.sl2) : -1;
    st.sl3_unit = open_binary(".SL3", 0, st.face_list_entries);
    if (st.sl3_unit > 0) {
        modeldb::FILE_TABLE.sl3 = st.sl3_unit;
        const std::int64_t size = file_size_of(".SL3");
        // The file holds a 4-byte count and 20 bytes per directory entry, so 3 entries need at
        // least 64 bytes. The product is formed in 64 bits, so that a damaged, very large count
        // cannot overflow and slip through.
        if (st.face_list_entries < 0 || 20 * std::int64_t{st.face_list_entries} + 4 > size)
            capacity_stop("the face-list file " + common::ProblemFileName(".SL3") + " names " +
                          std::to_string(st.face_list_entries) + " directory entries but holds " +
                          std::to_string(size) + " bytes");
    }
    st.fbd_unit = open_binary(".FBD", 4, st.face_file_count);
    if (st.fbd_unit == 0) {
        // The value -1 marks a file that is not there, as distinct from one that names 0 faces.
        // The later tests for a count of 0 or less treat both alike.
        st.face_file_count = -1;
    } else {
        const std::int64_t size = file_size_of(".FBD");
        // The space asked for is 4 bytes plus one 80-byte record more than the count, so a count
        // of 2 needs 244 bytes.
        if (st.face_file_count < 0 || 4 + 80 * (std::int64_t{st.face_file_count} + 1) > size)
            capacity_stop("the face file " + common::ProblemFileName(".FBD") + " names " +
                          std::to_string(st.face_file_count) + " face records but holds " + std::to_string(size) +
                          " bytes");
    }
    // 5. Work arrays, surface marks and contact sets.
    if (n > 0 && (st.list_count > 0 || st.face_file_count > 0)) {
        ensure_work(std::max(st.list_count, st.face_file_count));
        st.source_id_max = 0;
        st.highest_surface_id = 1;
        st.used_surface_count = 1;
        if (st.list_count > 0) {
            for (std::int32_t r = 1; r <= st.list_count; ++r)
                st.highest_surface_id = std::max(st.highest_surface_id, sl2_int(r, 22));
            // One mark per ".SL2" record, all cleared before the surface marking and the contact
            // sets run.
            CONNECTOR_WORK.list_marks.assign(static_cast<std::size_t>(st.list_count), 0);
            SURFACE_ELEMENT_MARKS(n);
            contact_sets(n);
        }
    }
    // 6.
    std::fill_n(CONNECTOR_TABLES.kind.begin(), std::min<std::size_t>(CONNECTOR_TABLES.kind.size(), 2 * static_cast<std::size_t>(n) + 1), 0);
    equations::ELEM_DATA_LIST.reset();
    // 7. The connectors.
    std::int32_t k25 = 0;
    for (std::int32_t r = 1; r <= n; ++r) {
        if (sl1_int(r, 1) == 0) continue;
        const std::int32_t kind = sl1_int(r, 2);
        if (!connector_kind(kind)) continue;
        // Running number of the active kind-25 records, which sl3_list takes along with the kind.
        // It has to advance for each such record, including those that bring their own face count
        // and need no lookup.
        if (kind == 25) ++k25;
        st.kind = kind;
        st.record = r;
        st.connector_id = sl1_int(r, 78);
        if (needs_sl2(kind) && st.list_count <= 0) CONNECTOR_ERROR(1, 10);
        ensure_work(std::max({st.list_count, st.face_file_count, 1}));
        // Kinds 5, 7 and 9 join two sides and so have two legs; the other kinds have one. Kind 9
        // may raise its number below.
        st.legs = (kind == 5 || kind == 7 || kind == 9) ? 2 : 1;
        if (kind == 7 && sl1_int(r, 65) <= 0) CONNECTOR_ERROR(1, 3);
        if (kind == 9) {
            // Item 322 gives the legs beyond the first two, held to 0 to 15. A value of 4 gives 6
            // legs, and the leg arrays are sized to match; a negative value leaves the plain two
            // legs.
            const std::int32_t extra = std::clamp(sl1_int(r, 322), 0, 15);
            st.legs = 2 + extra;
            st.bolt_list_count = extra + 2;
            st.bolt_csys_flag = sl1_int(r, 59);
            st.bolt_leg_nodes.assign(static_cast<std::size_t>(st.legs), 0);
            st.bolt_positions.assign(static_cast<std::size_t>(st.legs), 0.0);
            if (st.bolt_csys_flag > 0) {
                std::int32_t type = 0;
                if (!elements::CS_FETCH(sl1_int(r, 60), type, st.bolt_csys, 2)) CONNECTOR_ERROR(1, 3);
                const auto p1 = sl1_point(r, 66), p2 = sl1_point(r, 69);
                double length2 = 0;
                for (std::size_t k = 0; k < 3; ++k) {
                    st.bolt_p1[k] = p1[k];
                    st.bolt_p2[k] = p2[k];
                    length2 += (st.bolt_p2[k] - st.bolt_p1[k]) * (st.bolt_p2[k] - st.bolt_p1[k]);
                }
                st.bolt_length = std::sqrt(length2);
                // The axis is the unit vector from the first point to the second: (0,0,0) and
                // (0,0,4) give length 4 and axis (0,0,1). Coincident points give a zero axis
                // instead of a division by zero.
                for (std::size_t k = 0; k < 3; ++k)
                    st.bolt_axis[k] = st.bolt_length > 0 ? (st.bolt_p2[k] - st.bolt_p1[k]) / st.bolt_length : 0.0;
                st.bolt_values = {};
            }
        }
        // The number is taken before the legs are built. A record that is skipped later for want
        // of a face list keeps its number but gets no real-constant set.
        number_connector(r);
        bool skipped = false;
        for (std::int32_t leg = 1; leg <= st.legs && !skipped; ++leg) {
            if (kind != 12 && kind != 16) {
                // The face counts of legs 1, 2 and 3 are items 122, 222 and 322. Higher legs have
                // no item of their own and carry on with the count of the leg before.
                if (leg <= 3) st.current_list_count = sl1_int(r, 100 * leg + 22);
                bool lookup = false;
                if (kind == 9) {
                    // For kind 9, item 322 is the number of extra legs and not a face count, so
                    // leg 3 replaces it with 1 and the later legs inherit that 1. Leg 2 also falls
                    // back to 1 when its item is empty; only leg 1 goes to the ".SL3" lookup.
                    if (leg >= 3 && st.current_list_count > 0) st.current_list_count = 1;
                    if (st.current_list_count <= 0) {
                        if (leg >= 2) st.current_list_count = 1;
                        else lookup = true;
                    }
                } else if (st.current_list_count <= 0) {
                    lookup = true;
                }
                if (lookup) {
                    if (st.face_list_entries <= 0) CONNECTOR_ERROR(leg, 1);
                    std::int32_t count = 0;
                    // A failed lookup drops the whole record, not just this leg: the flag ends the
                    // leg loop and also keeps the section values from being appended.
                    if (!sl3_list(k25, kind, count)) {
                        skipped = true;
                        break;
                    }
                    st.current_list_count = count;
                }
            }
            switch (kind) {
            case 3: contact::BEAM_SOURCE_TARGETS(r, leg); break;
            case 4:
                // Kind 4 generates a node and a coupling only when item 6 is 2. With another value
                // nothing is built here, though the record keeps its number and its real-constant
                // set.
                if (sl1_int(r, 6) == 2) {
                    st.point = sl1_point(r, 3);
                    for (std::int32_t k = 0; k < 6; ++k) st.loads[static_cast<std::size_t>(k)] = sl1_real(r, 11 + k);
                    // The node has to be generated before the point is settled: when item 8 is
                    // set, the coordinates are read back from that very node, which works only for
                    // numbers up to reuse_end.
                    st.point_node = generate_node();
                    if (sl1_int(r, 8) != 0) {
                        // The point as the model reader placed the node
                        // (converted from the record's coordinate system).
                        if (st.point_node > st.reuse_end) CONNECTOR_ERROR(1, 3);
                        st.point = node_xyz_f(st.point_node);
                    }
                    set_node_xyz(st.point_node, st.point[0], st.point[1], st.point[2]);
                    REMOTE_COUPLING(r, leg);
                }
                break;
            case 5: RIGID_CONNECTION(r, leg); break;
            case 7: {
                // Leg 1 reads its point from items 66 to 68 and leg 2 from items 69 to 71, the
                // same items that kind 9 uses for the two ends of its axis.
                st.point = sl1_point(r, 3 * leg + 63);
                st.point_node = generate_node();
                set_node_xyz(st.point_node, st.point[0], st.point[1], st.point[2]);
                ESHABS7(r, leg);
                break;
            }
            case 9:
                st.point_node = generate_node();
                set_node_xyz(st.point_node, 0.0, 0.0, 0.0);
                BOLT_LEG(r, leg);
                break;
            case 12: case 16:
                if (st.face_file_count <= 0) CONNECTOR_ERROR(1, 1);
                st.point2 = sl1_point(r, 3);
                st.point1 = sl1_point(r, 82);
                TIE_SPRING(r);
                break;
            case 20: case 23:
                // The base for added coupling sets must be fixed before the first set is written;
                // repeated calls for later records leave it unchanged.
                open_ict_additions();
                BEAM_COUPLING_SETS(r);
                break;
            case 25: {
                st.point_node = generate_node();
                const std::int32_t mode = sl1_int(r, 103);
                if (mode > 0) {
                    ++st.remote_mass_count;
                    LumpedMass mass;
                    for (std::int32_t k = 0; k < 7; ++k) mass.values[static_cast<std::size_t>(k)] = sl1_real(r, 104 + k);
                    mass.node = st.point_node;
                    // The mass is only queued here, with the node just generated. Its element is
                    // appended after the record loop, together with the other queued masses.
                    CONNECTOR_MASSES.lumped.push_back(mass);
                }
                REMOTE_MASS_SPIDER(r, mode);
                break;
            }
            case 31: contact::BEAM_SOURCE_SETUP(r); break;
            default: break;
            }
        }
        // Kinds 3 and 7 do not use the shared section values, so no set is appended for them here.
        // Other connectors get one set from S as it stands after their last leg.
        if (skipped || kind == 3 || kind == 7) continue;
        if (st.source_id_max < 1 && st.used_surface_count > 1) CONNECTOR_ERROR(1, 7);
        append_rc_set(st.S);
    }
    // 8.
    modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.sl1, 0);
    if (st.list_count > 0) {
        // The record count is kept for the constraint total, but it reaches jb2_highest at the end
        // of this function only if the analysis has constraint nodes; otherwise jb2_highest is 0.
        st.sl2_records_for_constraints = st.list_count;
        st.sl2_constraint_flag = modeldb::ANALYSIS_CONTROL.constraint_node_count > 0 ? 1 : 0;
    }
    // A list_count of 0 still means that the file was opened for its item count, while -1 means
    // that it does not exist, hence the test for 0 or more.
    if (st.list_count >= 0) modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.sl2, 0);
    if (st.fbd_unit > 0) common::UNIT_CLOSE(st.fbd_unit);
    st.fbd_unit = 0;
    if (st.ict_added > 0) modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.ict, 0);
    auto& w = CONNECTOR_WORK;
    // Swapping with an empty vector gives the memory back, which clear() would not do. The gap
    // offsets are left alone because phase1 still needs them.
    std::vector<std::int32_t>().swap(w.face_nodes);
    std::vector<float>().swap(w.face_xyz);
    std::vector<std::int32_t>().swap(w.node_marks);
    std::vector<std::int32_t>().swap(w.list_marks);
    w.allocated = false;
    // The lumped masses of the remote-mass and beam-sourced connectors.
    for (const LumpedMass& mass : CONNECTOR_MASSES.lumped) append_lumped_mass(mass);
    // Model counts.
    auto& counts = modeldb::MODEL_COUNTS;
    // The larger of the two is taken because the model reader may have numbered more nodes than
    // the connectors used up, and the connectors may have gone beyond the reader's numbers.
    counts.highest_node_label = std::max(nodes.NODE_COUNT, st.next_node);
    st.generated_nodes = st.next_node - st.saved_highest_node;
    st.generated_elements = model.ELEM_MAX - st.saved_highest_element;
    st.generated_groups = modeldb::GROUP_COUNTS.highest_group - st.saved_highest_group;
    group_count = std::max(group_count, modeldb::GROUP_COUNTS.highest_group);
    auto& cc = CONNECTOR_COUNTS;
    cc.generated_constraints = st.ict_added;
    cc.added_ict_sets = st.ict_added;
    cc.connector_table = st.connector_count > 0 || st.contact_set_count > 0;
    cc.jb2_highest = st.sl2_constraint_flag == 1 ? st.sl2_records_for_constraints : 0;
}

// Continuum solids carry no rotations of their own: a solid node that a
// connector's bar or face element reaches needs rotation equations from the
// model preparation. Without them the element's end rotations there are held
// fixed with no reaction, and the moments the connector carries are lost.
bool solid_type(std::int32_t type) { return type == 6 || type == 23 || type == 24 || type == 25; }

// Marks the nodes of the model's own solid elements, then walks the elements added by phase0 and
// stops the run at the first one that reaches a marked node without rotation equations. Elements
// up to saved_highest_element count as the model's own, so the split relies on generated elements
// being numbered after them.
void check_rotation_equations() {
    const auto& st = CONNECTOR_STATE;
    const auto& model = modeldb::MODEL_TABLES;
    const auto& ids = equations::EQUATION_NUMBERS;
    if (st.saved_highest_element >= model.ELEM_MAX) return;
    std::vector<std::uint8_t> on_solid(static_cast<std::size_t>(std::max(modeldb::NODE_ARRAYS.NODE_COUNT, 0)) + 1, 0);
    for (std::int32_t e = 1; e <= st.saved_highest_element; ++e) {
        if (!solid_type(element_type_code(e))) continue;
        for (const std::int32_t n : model.nodes_of(e))
            if (n >= 1 && static_cast<std::size_t>(n) < on_solid.size()) on_solid[static_cast<std::size_t>(n)] = 1;
    }
    for (std::int32_t e = st.saved_highest_element + 1; e <= model.ELEM_MAX; ++e) {
        const std::int32_t library = element_library(e);
        const bool bar = element_type_code(e) == 3;
        // Only type-3 bars and the element libraries 43, 44 and 90 are checked. Of a bar only the
        // first two nodes count; of the others, all nodes do.
        if (!bar && library != 43 && library != 44 && library != 90) continue;
        const auto nodes = model.nodes_of(e);
        for (std::size_t k = 0; k < nodes.size() && (!bar || k < 2); ++k) {
            const std::int32_t n = nodes[k];
            if (n < 1 || static_cast<std::size_t>(n) >= on_solid.size() || on_solid[static_cast<std::size_t>(n)] == 0) continue;
            // One rotation equation among DOFs 4 to 6 is enough to pass: a node with some
            // rotations fixed by a support is accepted, and only a node with none of the three
            // stops the run.
            if (ids.eq(n, 4) != 0 || ids.eq(n, 5) != 0 || ids.eq(n, 6) != 0) continue;
            // The connector of the element, by the marker of its set.
            const auto values = model.rc_values_of(model.rc_set[static_cast<std::size_t>(e) - 1]);
            // The connector number is the negated remainder of the set's first value: -12 gives
            // 12, and -20012 gives 12 as well. A positive value gives a number below 1, which
            // fails the range test, so the message then speaks of a connector without naming a
            // record.
            const std::int32_t c = values.empty() ? 0 : static_cast<std::int32_t>(-(static_cast<std::int64_t>(values[0]) % 10000));
            const std::int32_t record = c >= 1 && c <= kMaxConnectors ? CONNECTOR_TABLES.sl1_record[static_cast<std::size_t>(c)] : 0;
            const std::string whose = record > 0 ? "the connector of " + common::ProblemFileName(".SL1") + " record " +
                                                       std::to_string(record)
                                                 : std::string("a connector");
            capacity_stop(whose + " reaches node " + std::to_string(n) + " of a solid element with its element " +
                          std::to_string(e) + ", and " + common::ProblemFileName(".IDA") +
                          " gives the node no rotation equations (DOFs 4-6): the moments the connector carries "
                          "there would be lost");
        }
    }
}

// Runs after phase0 and relies on the state it left: the connector and contact-set counts, the
// record tables and the gap offsets. With neither connectors nor contact sets it returns at once
// and writes no header.
void phase1() {
    auto& st = CONNECTOR_STATE;
    // 1.
    if (st.connector_count == 0 && st.contact_set_count == 0) return;
    check_rotation_equations();
    // 2. The connector count of the run. The kind and record of every
    // connector were kept under the number phase 0 gave it (the number its
    // elements carry); counting again here only checks the total.
    const std::int32_t n = common::FILE_EXISTS(".SL1") != 0 ? modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.sl1) : 0;
    std::int32_t counted = 0;
    for (std::int32_t r = 1; r <= n; ++r) {
        if (sl1_int(r, 1) == 0) continue;
        const std::int32_t kind = sl1_int(r, 2);
        // A kind-3 record stands for as many connectors as item 122 says, with a negative item
        // counted as 0; the other listed kinds count once. A kind-3 record with 4 and one of kind
        // 5 together give 5. Kind 31 is not counted.
        if (kind == 3) counted += std::max(sl1_int(r, 122), 0);
        else if (kind == 4 || kind == 5 || kind == 7 || kind == 9 || kind == 12 || kind == 16 || kind == 20 ||
                 kind == 23 || kind == 25)
            ++counted;
    }
    st.phase1_connectors = counted;
    // The bolts kept their leg node in the record table during phase 0.
    for (std::int32_t c = 1; c <= std::min(st.connector_count, kMaxConnectors); ++c)
        if (CONNECTOR_TABLES.sl1_record[static_cast<std::size_t>(c)] > 0)
            CONNECTOR_TABLES.record[static_cast<std::size_t>(c)] = CONNECTOR_TABLES.sl1_record[static_cast<std::size_t>(c)];
    // 3.
    CNT_HEADER(n);
    modeldb::DB_CLOSE_FILE(modeldb::FILE_TABLE.sl1, 0);
    // 4. The gap offsets.
    if (st.contact_set_count > 0) {
        auto& w = CONNECTOR_WORK;
        // Only the first gap_elements entries were used; the array itself was allocated at
        // kMaxGapElements. The smaller of the two lengths keeps the copy inside the array.
        GAP_OFFSETS.offsets.assign(w.gap_offsets.begin(),
                                   w.gap_offsets.begin() + std::min<std::ptrdiff_t>(st.gap_elements, static_cast<std::ptrdiff_t>(w.gap_offsets.size())));
        std::vector<float>().swap(w.gap_offsets);
    }
}

} // namespace

void open_ict_additions() {
    auto& st = CONNECTOR_STATE;
    // The base is fixed at the first call. Reading the highest record again after sets had been
    // added would move it, and CLEAR_ADDED_ICT_SETS could no longer find the earlier ones.
    if (st.ict_base >= 0) return;
    const std::int32_t h = std::max(modeldb::DB_MAX_ITEM(modeldb::FILE_TABLE.ict), 0);
    // Rounds up to an even number, so the added sets fall on odd records: a highest record of 5 or
    // 6 gives base 6, and the sets go to 7, 9 and so on.
    st.ict_base = h % 2 == 1 ? h + 1 : h;
}

// Phase 0 has to come before phase 1 in a run, because phase 1 works on the state and tables that
// phase 0 fills. Values other than 0 and 1 change nothing, which covers the restart phase 2.
void CONNECTOR_SETUP(std::int32_t& group_count, std::int32_t phase) {
    if (phase == 0) phase0(group_count);
    else if (phase == 1) phase1();
}

// Walks the added sets by the same spacing as the set-up: with base 6 and two added sets it writes
// 0 to item 61 of records 7 and 9. It needs ict_base and ict_added still as phase0 left them, so
// it has to run before the connector state is reset.
void CLEAR_ADDED_ICT_SETS() {
    const auto& st = CONNECTOR_STATE;
    if (st.ict_added <= 0 || st.ict_base < 0) return;
    const std::int32_t zero = 0;
    for (std::int32_t s = 0; s < st.ict_added; ++s)
        modeldb::DB_PUT_VALUE(modeldb::FILE_TABLE.ict, st.ict_base + 1 + 2 * s, 61, &zero);
}

} // namespace solver::connectors
