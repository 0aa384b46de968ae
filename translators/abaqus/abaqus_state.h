#pragma once
// State of the ABAQUS input-deck exporter VLM2ABQ: one record for the whole
// run, read and written by every writer of the deck. Tables are 1-based
// (index 0 unused) so that node, element, set and surface numbers index them
// directly.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/temp_files.h"

namespace abaqusexport {

// Record-store file numbers of the exporter's file set.
enum FileNo : std::int32_t {
    F_MAS = 1, F_NOD, F_CSY, F_ELE, F_EGR, F_RLC, F_MAT, F_DSP, F_LOD, F_EPR, F_IRZ,
    F_BML, F_PSR, F_ITC, F_MSH, F_ICT, F_ILC, F_INI, F_ITP, F_JB2, F_SL1, F_SL2
};
inline constexpr int kFileCount = 22;
extern const char* const kSuffixes[kFileCount + 1];

// What the exporter needs of the translator shell. Every member has a default
// for running without a window (tests): no status output, message boxes
// answer OK (5), no dialogs.
struct ShellServices {
    std::function<void(int percent)> show_status;
    // Returns the answer code: 1 abort, 2 cancel, 3 ignore, 4 no, 5 ok, 6 retry, 7 yes.
    std::function<int(const std::string& text, int style)> message_box;
    std::function<int()> arg_count;                                   // 1: no path given
    std::function<bool(std::string_view suffix)> problem_file_exists;
    std::function<void(int kind)> ask_file;                            // 1 open problem, 2 save output
    // Accepted: true and the two label offsets; cancelled: false.
    std::function<bool(std::int32_t& node_offset, std::int32_t& element_offset)> settings_dialog;
    // Renames Translator<suffix> in the working folder to the output path.
    std::function<void(std::string_view suffix, int mode)> rename_output;
    // The name the deck is written under until it is renamed ("Translator.INP"
    // in the working folder by default).
    std::function<std::string(std::string_view extension)> output_work_name;
    // Ends the translation; never returns (default: throws TranslationEnd).
    std::function<void()> exit_translator;
    // Marks the output incomplete before a fatal end (default: nothing).
    std::function<void()> mark_incomplete;
    std::function<void()> beep;
    // The problem path (without suffix) the model database is read from; empty:
    // the record store's installed file namer decides.
    std::string problem_path;
    // The year of the program's caption ("V2010"), named in the deck header.
    std::string version_year = "2010";
};

struct CsysRecord {
    std::int32_t type = 0;
    std::array<double, 9> m{};  // row by row; columns are the local axes
    std::array<double, 3> o{};
};

struct NodeRecord {
    std::int32_t defined = 0;
    std::array<float, 3> x{};
    std::int32_t dof = 0;  // digit d set when degree of freedom d is used
};

// 32 words (1-based): 1-24 .ELE words 2-25, 25 .ELE word 41 (coordinate-system
// code), 26 the shell flag, 27-32 surface numbers of faces 1-6.
struct ElementRecord {
    std::array<std::int32_t, 33> w{};
    std::int32_t group() const { return w[1]; }
    std::int32_t material() const { return w[2]; }
    std::int32_t real_set() const { return w[3]; }
    std::int32_t node_count() const { return w[4]; }
    std::int32_t node(int k) const { return (k >= 1 && k <= 20) ? w[4 + k] : 0; }
};

// 16 words (1-based): 1 node, 2 system, 3 code, 4-9 values (float bits),
// 10-15 zero, 16 boundary set number.
struct RestraintEntry {
    std::array<std::int32_t, 17> w{};
};

// 14 words (1-based): 1 remote kind, 2 REMOTE_NSET number, 3 system, 4 digits,
// 5 time curve, 6-8 reference point (float bits), 9-14 values (float bits).
struct RemoteEntry {
    std::array<std::int32_t, 15> w{};
};

// Accumulated end-node loads of beam span loads and shell edge pressures,
// per node and load case (global axes).
struct EquivalentLoad {
    std::int32_t mask = 0;
    std::array<float, 6> v{};
};

struct AbqState {
    ShellServices services;

    // Deck and step file.
    std::FILE* deck = nullptr;
    bool deck_closed = false;
    std::mutex deck_mutex;
    std::unique_ptr<platform::TempFile> step_file;
    std::uint64_t step_file_end = 0;
    std::int32_t step_line_count = 0;
    std::string line;  // the line buffer of the writers

    // Run settings.
    std::int32_t node_offset = 0;
    std::int32_t element_offset = 0;
    std::int32_t analysis_kind = 0;
    std::string title;
    std::array<std::int32_t, kFileCount + 1> file_max{};
    std::array<std::int32_t, kFileCount + 1> file_count{};
    std::array<std::int32_t, kFileCount + 1> file_fields{};  // words per item; 0 unknown

    // Progress.
    std::int64_t lines_per_percent = 1;
    std::int64_t lines_written = 0;
    std::int64_t last_percent = 0;

    // Connector counts of the scan (kinds 3, 4, 7, 9, 11, 12, 13, 14, 15, 16).
    std::int32_t remote_count = 0, direct_remote_count = 0, pin_count = 0, bolt_count = 0,
                 spot_weld_count = 0, link_count = 0, virtual_wall_count = 0, cyclic_count = 0,
                 bearing_count = 0, spring16_count = 0;

    // Flags of the element and section writers.
    bool layer_angles_present = false;
    // The layer orientations LAYER<k>: the distinct angles, k from 1, and
    // whether the block of k has been written.
    std::vector<float> layer_angles{0.0f};
    std::vector<std::uint8_t> layer_written{0};
    bool rbar_present = false;
    bool continuum_flag = false;
    bool structural_flag = false;
    bool axisymmetric_flag = false;
    bool axisymmetric_shell_flag = false;
    bool element_step_flag = false;  // NLGEOM of the step lines
    bool thick_shell_message_shown = false;
    bool shell_section_flag = false;
    // The creep word of the group being mapped (.EGR word 10), which with
    // the material option decides the formulation of a solid.
    std::int32_t group_creep_word = 0;

    // Element-set key table.
    std::vector<std::uint64_t> keys{0};  // keys[k], k from 1
    std::uint64_t last_key = 0;
    std::int32_t current_set = 0;

    // Model tables.
    std::vector<CsysRecord> csys{CsysRecord{}};
    std::vector<NodeRecord> nodes{NodeRecord{}};
    std::vector<ElementRecord> elements{ElementRecord{}};
    std::vector<std::uint8_t> reversed{0};        // node order reversed (kept in memory)
    std::vector<std::uint8_t> structural_nodes{0};
    std::vector<std::int64_t> surface_keys{0};
    std::array<std::int64_t, 7> face_cache_key{};
    std::array<std::int32_t, 7> face_cache_index{};
    std::vector<std::uint8_t> surface_used{0};
    std::vector<std::array<std::int32_t, 23>> thermal_surfaces;  // words 1-22
    std::array<bool, 5> thermal_kind{};
    std::vector<std::array<std::int32_t, 7>> surface_esets;  // [f][j]

    // The translator notices given so far (each text once).
    std::vector<std::string> notices_given;

    // Integration tables (line and tetrahedron rules 1 and 2, four slots each).
    std::array<std::array<double, 4>, 3> line_points{}, line_weights{};
    std::array<std::array<std::array<double, 3>, 4>, 3> tet_points{};
    std::array<std::array<double, 4>, 3> tet_weights{};

    // Restraint table.
    std::vector<RestraintEntry> restraints{RestraintEntry{}};
    std::vector<std::int32_t> node_entry{0};
    std::vector<std::int32_t> node_system{0};
    std::int32_t largest_system = 0;
    std::int32_t node_sets_written = 0;
    std::int32_t bc_set_count = 0;

    // Connector tables and counters.
    std::vector<RemoteEntry> remotes{RemoteEntry{}};
    std::vector<std::array<std::int32_t, 3>> connector_properties{{}};
    std::int32_t node_set_counter = 0, node_surface_counter = 0, interaction_counter = 0,
                 constraint_counter = 0, edge_set_counter = 0, elastic_counter = 0,
                 reference_node_counter = 0, assembly_element_counter = 0, orientation_counter = 0,
                 link_face_set_counter = 0, link_face_surface_counter = 0, link_counter = 0,
                 spring_set_counter = 0, behaviour_counter = 0;

    // Load sets.
    struct TempKey {
        float temperature = 0;
        std::int32_t code = 0;
        std::int32_t key = 0;  // code x 1000 + load case
        std::int32_t load_case = 0;
        bool pattern = false;  // a pattern of the load files, code its time curve
    };
    std::vector<TempKey> temp_keys{TempKey{}};
    std::vector<std::int32_t> cl_number{0};
    std::vector<std::int32_t> dl_number{0};

    // Materials.
    std::string last_header;
    std::string last_keyword;
    std::int32_t creep_option = 0;
    float temperature_offset = 0;
    bool viscoelastic_flag = false;
    bool temp_curve_material_flag = false;

    // Steps and loads.
    // The solver integrates the run in time (.MAS item 7 word 21 = 1) and
    // the analysis kind has a step procedure (0, 4, 10): the steps are
    // dynamic and their loads follow their time curves.
    bool dynamic_run = false;
    // The first element name of the deck that ABAQUS/Explicit does not have
    // (empty when it has them all): a central-difference run is then
    // written as an implicit dynamic step.
    std::string standard_only_element;
    bool implicit_dynamics_notice_shown = false;
    std::int32_t last_step_case = 0;
    // The increment whose step is being written, from 1, in a linear static
    // run written as a step per increment (ABQ_STAGED_STEPS); 0 otherwise.
    std::int32_t staged_increment = 0;
    bool frequency_step_done = false;
    std::int32_t last_load_curve = 0;
    std::int32_t last_load_kind = 0;
    // Load kinds (1..7 of ABQ_LOAD_KEYWORD) whose OP=NEW the open step has.
    std::array<bool, 8> load_kinds_renewed{};
    bool pipe_values_set = false;
    std::array<float, 3> pipe_rc{};
    std::int32_t pipe_library = 0;
    std::vector<std::array<EquivalentLoad, 51>> equivalent;  // [node][lc]
    bool irz_used = false;
    bool tet_face_seen = false;

    void reset();
};

extern AbqState ABQ_STATE;

// ---- Small helpers over the record store -------------------------------------

std::int32_t gi(std::int32_t file, std::int32_t item, std::int32_t word);
float gr(std::int32_t file, std::int32_t item, std::int32_t word);
std::vector<std::int32_t> gis(std::int32_t file, std::int32_t item, std::int32_t first, std::int32_t count);
std::vector<float> grs(std::int32_t file, std::int32_t item, std::int32_t first, std::int32_t count);
inline float as_float(std::int32_t bits) {
    float f;
    static_assert(sizeof f == sizeof bits);
    __builtin_memcpy(&f, &bits, 4);
    return f;
}
inline std::int32_t as_bits(float f) {
    std::int32_t b;
    __builtin_memcpy(&b, &f, 4);
    return b;
}
bool has_items(std::int32_t file);
std::int32_t highest(std::int32_t file);
std::int32_t digit(std::int32_t value, std::int32_t n);              // INT_DIGIT
std::int32_t digit_set(std::int32_t value, std::int32_t n, std::int32_t d);  // INT_DIGIT_SET

// A node's table record, or an empty one for numbers outside the table.
const NodeRecord& node_at(std::int32_t n);
bool node_defined(std::int32_t n);

}  // namespace abaqusexport
