#pragma once
// VLM2ABQ: writes a model database as an ABAQUS input deck.
//
// The translator shell calls the four hooks (ABQ_SETUP before its window,
// ABQ_MAIN on its worker thread, ABQ_STOP and ABQ_CLOSE to end). Everything
// else here is the deck driver and its writers, in the order the driver
// calls them. ABQ_CLOSE and a cancelled start end the translation by throwing
// TranslationEnd, which the caller of ABQ_MAIN catches.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "translators/abaqus/abaqus_state.h"

namespace abaqusexport {

inline constexpr std::int32_t kTranslatorId = 5;

// Thrown by ABQ_CLOSE / EXIT_TRANSLATOR: the translation is over (deck closed
// and renamed when it had been opened).
class TranslationEnd : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Hooks and driver ---------------------------------------------------------
void ABQ_SETUP(std::int32_t& id, std::int32_t& columns, std::int32_t& rows, std::int32_t& font_kind);
[[noreturn]] void ABQ_MAIN();
[[noreturn]] void ABQ_STOP();
[[noreturn]] void ABQ_CLOSE();
void ABQ_INIT();
void ABQ_OPEN_DATABASE();
[[noreturn]] void ABQ_WRITE_DECK();

// Runs ABQ_MAIN to its end for a problem path and writes the deck to
// output_path + ".INP"; for tests and for running without the shell. Returns
// the message that ended the translation.
std::string translate_problem(const std::string& problem_path, const std::string& output_path,
                              ShellServices services = {});

// ---- Model tables, nodes, elements, sections -------------------------------------
void ABQ_INTEGRATION_TABLES();
void ABQ_LOAD_GEOMETRY();
void ABQ_LOAD_ELEMENTS();
void ABQ_RESTRAINT_TABLE();
void ABQ_LOCAL_TO_GLOBAL(std::int32_t system, const double* source, const float* position, double* destination,
                         double tolerance);
void ABQ_GLOBAL_TO_LOCAL(std::int32_t system, double* values, const float* position, double tolerance);
void ABQ_NODES();
void ABQ_PRINT_NODE_SETS();
void ABQ_BEAM_NORMALS();
void ABQ_ELEMENTS();
std::int32_t ABQ_ELEMENT_NAME(std::int32_t type, std::int32_t& node_count, const std::int32_t* options,
                              std::int32_t pass, std::int32_t status, std::string& name);
void ABQ_ELEMENT_SET(std::int32_t group, std::int32_t material, std::int32_t real_set, std::int32_t node_count,
                     std::int32_t& set, std::int32_t csys_code, std::int32_t& is_new);
void ABQ_ORDER_NODES(std::int32_t* nodes, std::int32_t node_count, std::int32_t type, std::int32_t element);
void ABQ_MARK_NODE_DOFS(std::int32_t node_count, const std::int32_t* nodes, std::int32_t type);
// The deck's face number of model face f (1..6) of a solid as ABQ_ELEMENTS
// writes it: hexahedra with their faces t = +1 and t = -1 exchanged,
// tetrahedra as given or, when their node order was reversed, turned; f
// itself for any other library number.
std::int32_t ABQ_SOLID_FACE(std::int32_t library, std::int32_t f, bool reversed);
std::int32_t ABQ_DECODE_KEY(std::int32_t i, std::int32_t& c, std::int32_t& r, std::int32_t& m, std::int32_t& g,
                            std::int32_t& e);
void ABQ_SECTIONS();
void ABQ_KEY_SECTIONS();
// The point-mass status of real constants RC1-RC6: 0 none, 2 a mass, 3 a
// rotary inertia, 5 both.
std::int32_t ABQ_MASS_STATUS(const float* rc);
struct BoxSection {
    std::int32_t kind = 1;  // 1 RECT, 2 BOX
    std::array<float, 7> d{};  // d[1..6]
};
BoxSection ABQ_BOX_SECTION(std::int32_t type, const float* rc);
// The fields of an element-set key that name its elements.
struct SetKey {
    std::int32_t csys = 0, real_set = 0, material = 0, group = 0;
};
// The section of beam set `set` (library type 3 to 6) with real constants
// rc: a rectangle or box that has the set's area, moments and torsion
// constant within 0.1 %, else a general section; space beams add one
// direction of their first section axis. Notices name what CalculiX cannot
// read and what the deck does not carry.
void ABQ_BEAM_SECTION(std::int32_t set, std::int32_t type, const float* rc, const SetKey& key,
                      const std::string& material_clause);
void ABQ_LAYER_ORIENTATIONS();
void ABQ_CROSS(const double* a, const double* b, double* c);
void ABQ_INITIAL_TEMPERATURES();
// The initial velocities of a dynamic run (.INI word 10 set, words 11-13),
// which the solver starts the integration with.
void ABQ_INITIAL_VELOCITIES();

// ---- Assembly ---------------------------------------------------------------
void ABQ_FACE_LOADS();
void ABQ_CONNECTOR_SCAN();
void ABQ_SURFACES();
void ABQ_BC_NODE_SETS();
void ABQ_LOAD_SETS();
void ABQ_INTERACTIONS(std::int32_t pass);
void ABQ_LINK_CONNECTORS();
void ABQ_REMOTE_CONNECTORS();
void ABQ_DIRECT_REMOTE_LOADS();
void ABQ_PIN_CONNECTORS();
void ABQ_POINT_TRANSFORM(std::int32_t s, const float* p, double* t);
void ABQ_POINT_TRANSFORM_LOCAL(std::int32_t s, const float* p, double* t);

// ---- Model data after the assembly and the steps ------------------------------
void ABQ_MATERIALS();
void ABQ_AMPLITUDES();
void ABQ_STEPS();
// The steps of each load case: in a linear static run of several fixed
// increments and one load case, one per increment (the solver solves at
// each, CalculiX a linear step only at its end), else 1. Its time curves
// are then amplitudes in total time.
std::int32_t ABQ_STAGED_STEPS();
void ABQ_CONSTRAINTS();
void ABQ_OPEN_STEP(std::int32_t lc, std::int32_t& step_flag);
void ABQ_BOUNDARY(std::int32_t lc, std::int32_t& step_flag);
void ABQ_THERMAL_SURFACE_LOADS(std::int32_t lc, std::int32_t& step_flag);
void ABQ_LOAD_KEYWORD(std::int32_t lc, std::int32_t kind, std::int32_t curve);
// Whether time curve c (1..100) is defined (.ITC item 1 word 2c) with points,
// as ABQ_AMPLITUDES writes it.
bool ABQ_TIME_CURVE_DEFINED(std::int32_t c);
// The value of time curve c at time t: linear between its points, its first
// and last values before and after them; 1 for a curve not defined.
float ABQ_TIME_CURVE_VALUE(std::int32_t c, float t);
void ABQ_SPAN_LOAD_PASS(std::int32_t lc);
std::int32_t ABQ_PRESSURE_FACE(std::int32_t element, std::int32_t f, std::int32_t library, std::string& label, float& sign,
                               std::int32_t lc, float pressure, std::int32_t direction);
void ABQ_MATERIAL_KEYWORD(const std::string& header, const std::string& keyword);
std::int32_t ABQ_CURVE_POINTS(std::int32_t c);
void ABQ_CURVE_POINT(std::int32_t c, std::int32_t i, float& temperature, float& factor);
std::string ABQ_TEMPERATURE_FIELD(const std::vector<float>& temperatures);

// Message box through the shell services (answer 5 when none).
int abq_message_box(const std::string& text, int style);
// A translator notice (a message box of style 2), given once per text:
// what the deck does not carry or what CalculiX cannot read of it.
void abq_notice(const std::string& text);
// A model database the exporter cannot read safely: an error box naming the
// file, item and value, then ABQ_CLOSE.
[[noreturn]] void abq_bad_model(const std::string& text);
// A fatal end: the output is marked incomplete, then ABQ_CLOSE.
[[noreturn]] void abq_fatal_end();

}  // namespace abaqusexport
