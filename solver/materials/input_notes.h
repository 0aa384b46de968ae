#pragma once
// Notes and errors of element and material input: combinations of element
// formulation, material model and analysis options that the solver cannot
// run, or runs differently from what the model asks for. Each writes a
// catalogue message to the console (a box for errors, a status line for
// notes) and its text to the printed report; the errors end the run.
#include <cstdint>

namespace solver::materials {

// Once-flags of the notes (per element family 1..7, and the large-
// displacement note); they live for the run.
struct NoteFlags {
    bool symmetric[8]{};
    bool reduced[8]{};
    bool ldisp = false;
    void reset() { *this = NoteFlags{}; }
};
extern NoteFlags NOTE_FLAGS;

// The hybrid formulation asked for with a nonlinear material, creep or the
// total Lagrangian option: falls back (integration option 2, or the updated
// Lagrangian option) and shows the note in the first pass.
void HYBRID_NOTE(std::int32_t& integration_option, std::int32_t material_option, std::int32_t& ldisp_word,
                 std::int32_t creep_word, std::int32_t step, std::int32_t iteration, std::int32_t reform);

// Mode 0: the material model is not available for the element family (the
// caller ends the run); mode 1: once per family, the symmetric-curve warning;
// mode 2: once per family, the reduced-integration note (third argument 1
// hybrid, 2 full integration). Families: 1 truss, 2 plane or triangle, 3
// solid or tetrahedron, 4 shell, 5 spring, 6 beam, 7 immersed pipe.
void ELEM_NOTES(std::int32_t material_option, std::int32_t family, std::int32_t kind, std::int32_t mode);

// Checks of the mixed displacement-pressure formulation; kind 2 the material
// code (flag = large-strain request), kind 3 the node count, any other kind
// the plane option. Ends the run on failure.
void UP_MSG(std::int32_t value, std::int32_t flag, std::int32_t check_kind);

// One of three fixed errors; ends the run.
[[noreturn]] void LSTRAIN_MSG(std::int32_t code);

// One of four concrete-model errors for an element; ends the run.
[[noreturn]] void CONCRETE_MSG(std::int32_t element, std::int32_t code);

// Decides LARGE_STRAIN_WORD of the group and may force the updated
// Lagrangian option; shows its notes.
void LDISP_NOTE(std::int32_t material_code, std::int32_t& ldisp_word, std::int32_t request,
                std::int32_t& large_strain_word);

// Stops the run when the node count does not fit the element type.
void NODECOUNT_MSG(std::int32_t& type_code, std::int32_t& node_count, std::int32_t& element);

} // namespace solver::materials
