/*
 * Holds the exporter's one global state, returns it to empty starting values and gives the deck
 * writers bounded reads of the record store. The readers take each file's words per item from that
 * same state: until a width is entered there, reads of that file have no upper limit. A word
 * outside the item comes back as zero and is not asked of the store. Node lookups answer from the
 * in-memory table, with an empty record for numbers outside it.
 */
#include "translators/abaqus/abaqus_state.h"

#include <algorithm>

#include "common/record_registry.h"
#include "common/system_helpers.h"
#include "modeldb/record_store.h"

namespace abaqusexport {

// Indexed by FileNo, so the order must follow the enum: F_MAS = 1 gives ".MAS" and F_SL2 = 22
// gives ".SL2". The empty entry 0 only fills the unused index.
const char* const kSuffixes[kFileCount + 1] = {
    "",     ".MAS", ".NOD", ".CSY", ".ELE", ".EGR", ".RLC", ".MAT", ".DSP", ".LOD", ".EPR", ".IRZ",
    ".BML", ".PSR", ".ITC", ".MSH", ".ICT", ".ILC", ".INI", ".ITP", ".JB2", ".SL1", ".SL2"};

AbqState ABQ_STATE;

// Resets field by field, since the mutex member rules out assigning a fresh AbqState. A new field
// therefore needs its own line here, or its value carries over into the next run.
void AbqState::reset() {
    {
        // Closing the deck and clearing the pointer happen under one lock, so another holder of
        // deck_mutex finds either an open file or null. The rest of the reset runs without it.
        std::lock_guard lock(deck_mutex);
        if (deck) std::fclose(deck);
        deck = nullptr;
        deck_closed = false;
    }
    // The shell's callbacks, the problem path and the caption year survive a reset.
    ShellServices keep = std::move(services);
    step_file.reset();
    step_file_end = 0;
    step_line_count = 0;
    line.clear();
    node_offset = element_offset = analysis_kind = 0;
    title.clear();
    file_max.fill(0);
    file_count.fill(0);
    file_fields.fill(0);
    lines_per_percent = 1;
    lines_written = last_percent = 0;
    remote_count = direct_remote_count = pin_count = bolt_count = spot_weld_count = link_count = 0;
    virtual_wall_count = cyclic_count = bearing_count = spring16_count = 0;
    layer_angles_present = rbar_present = continuum_flag = structural_flag = false;
    axisymmetric_flag = axisymmetric_shell_flag = element_step_flag = false;
    thick_shell_message_shown = shell_section_flag = false;
    group_creep_word = 0;
    dynamic_run = false;
    standard_only_element.clear();
    implicit_dynamics_notice_shown = false;
    // One-based tables restart with a single placeholder at index 0, so the first entry appended
    // gets number 1.
    keys.assign(1, 0);
    last_key = 0;
    current_set = 0;
    csys.assign(1, {});
    nodes.assign(1, {});
    elements.assign(1, {});
    reversed.assign(1, 0);
    layer_angles.assign(1, 0.0f);
    layer_written.assign(1, 0);
    structural_nodes.assign(1, 0);
    surface_keys.assign(1, 0);
    face_cache_key.fill(0);
    face_cache_index.fill(0);
    surface_used.assign(1, 0);
    thermal_surfaces.clear();
    thermal_kind.fill(false);
    surface_esets.clear();
    notices_given.clear();
    restraints.assign(1, {});
    node_entry.assign(1, 0);
    node_system.assign(1, 0);
    largest_system = bc_set_count = node_sets_written = 0;
    remotes.assign(1, {});
    connector_properties.assign(1, {});
    node_set_counter = node_surface_counter = interaction_counter = constraint_counter = 0;
    edge_set_counter = elastic_counter = reference_node_counter = assembly_element_counter = 0;
    orientation_counter = link_face_set_counter = link_face_surface_counter = link_counter = 0;
    spring_set_counter = behaviour_counter = 0;
    temp_keys.assign(1, {});
    cl_number.assign(1, 0);
    dl_number.assign(1, 0);
    last_header.clear();
    last_keyword.clear();
    creep_option = 0;
    temperature_offset = 0;
    viscoelastic_flag = temp_curve_material_flag = false;
    last_step_case = 0;
    frequency_step_done = false;
    last_load_curve = last_load_kind = 0;
    staged_increment = 0;
    load_kinds_renewed.fill(false);
    pipe_values_set = false;
    pipe_rc.fill(0);
    pipe_library = 0;
    equivalent.clear();
    irz_used = false;
    tet_face_seen = false;
    services = std::move(keep);
}

namespace {
// Hands the reset to the registry during static initialisation. It stands below ABQ_STATE because
// objects of one source file are constructed in order of definition.
const common::RecordReset reset_abq_state{[] { ABQ_STATE.reset(); }};
}

namespace {
// Words a file holds per item (field numbers 1..W; .MAS words 0..W-1), so
// that reads stay inside the item and shorter items read as zeros.
std::int32_t last_word(std::int32_t file) {
    const std::int32_t w = ABQ_STATE.file_fields[static_cast<std::size_t>(file)];
    // Width 0 means unknown, and the largest 32-bit integer then serves as no limit.
    if (w <= 0) return 0x7fffffff;
    // With a width of 20, .MAS ends at word 19 and the other files at word 20.
    return file == F_MAS ? w - 1 : w;
}
}  // namespace

std::int32_t gi(std::int32_t file, std::int32_t item, std::int32_t word) {
    if (word > last_word(file) || word < (file == F_MAS ? 0 : 1)) return 0;
    return modeldb::DB_GET_INT(file, item, word);
}
float gr(std::int32_t file, std::int32_t item, std::int32_t word) {
    if (word > last_word(file) || word < (file == F_MAS ? 0 : 1)) return 0.0f;
    return modeldb::DB_GET_REAL(file, item, word);
}
// The result has count + 1 elements whatever could be read, so callers may index 1 to count
// without checking.
std::vector<std::int32_t> gis(std::int32_t file, std::int32_t item, std::int32_t first, std::int32_t count) {
    std::vector<std::int32_t> out(static_cast<std::size_t>(count > 0 ? count : 0) + 1, 0);
    // Cuts the read at the item's end: width 10, first 8 and count 5 give n = 3, leaving out[4]
    // and out[5] zero. The 64-bit sum keeps the unknown-width limit from overflowing when first is
    // 0 or less.
    const std::int32_t n = std::min<std::int64_t>(count, std::int64_t{last_word(file)} - first + 1);
    if (n > 0 && first >= 1) modeldb::DB_GET_INTS(file, item, first, n, out.data() + 1);
    return out;  // 1-based: out[1] is word `first`
}
std::vector<float> grs(std::int32_t file, std::int32_t item, std::int32_t first, std::int32_t count) {
    std::vector<float> out(static_cast<std::size_t>(count > 0 ? count : 0) + 1, 0.0f);
    const std::int32_t n = std::min<std::int64_t>(count, std::int64_t{last_word(file)} - first + 1);
    if (n > 0 && first >= 1) modeldb::DB_GET_REALS(file, item, first, n, out.data() + 1);
    return out;
}
// Tests the highest item number, not file_count.
bool has_items(std::int32_t file) { return ABQ_STATE.file_max[static_cast<std::size_t>(file)] > 0; }
std::int32_t highest(std::int32_t file) { return ABQ_STATE.file_max[static_cast<std::size_t>(file)]; }
std::int32_t digit(std::int32_t value, std::int32_t n) { return common::CodeDigit(value, n); }
std::int32_t digit_set(std::int32_t value, std::int32_t n, std::int32_t d) {
    return common::SetCodeDigit(value, n, d);
}

// The reference points into the node table, so it must not be kept across a change of the table's
// size.
const NodeRecord& node_at(std::int32_t n) {
    static const NodeRecord none{};
    if (n < 1 || static_cast<std::size_t>(n) >= ABQ_STATE.nodes.size()) return none;
    return ABQ_STATE.nodes[static_cast<std::size_t>(n)];
}
bool node_defined(std::int32_t n) { return node_at(n).defined != 0; }

}  // namespace abaqusexport
