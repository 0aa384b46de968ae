#pragma once
// The files the model preparation writes beside the model database for the
// solver: the equation numbers (".IDA"), the load-vector counts (".LDT"), the
// load patterns (".LDS") and the time curve of the patterns (".ITC").
//
// Equation numbers: every degree of freedom that an element uses (the DOFs
// per node of the element's library) gets an equation; the free ones are
// numbered 1..NEQ and the restrained ones (restraint digits of a ".DSP"
// item's first block) NEQ+1..VEC_LEN, both node by node and DOF by DOF.
// Unused DOFs get 0.
//
// Nodal forces make the load patterns of ".LDS": with loads (forces or face
// pressures), one record per defined time curve in curve order, each holding
// the forces that curve scales (curve 1, unless the description gives it,
// rises from 0 at time 0 to 1 at the end time of the analysis options); the
// record count goes to ".LDT". A force or pressure on a curve the
// description does not define is refused.
// Non-zero prescribed values of restrained DOFs make one prescribed-value
// pattern per time curve they follow (curve 1 unless a `motion` statement
// names another for the node): each curve is flagged in the prescribed-curve
// table of ".LDT" (record 3, words 7-106) and, in curve order, one further
// ".LDT" record per curve holds the value of every prescribed equation
// (VEC_LEN - NEQ 4-byte floats, 0 for the equations of other curves). Face
// pressures (".PSR" items) are scaled by the curves the description gives
// them, which the curve load cases of ".LDT" then take in.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "tools/modelwriter/model_database.h"

namespace modelwriter {

struct NodalForce;
struct GeneratedNodeDofs;

struct LoadFiles {
    std::int32_t nodes = 0;                // highest node of ".NOD" (or generated node given DOFs)
    std::vector<std::int32_t> id_array;    // 6 per node
    std::int32_t neq = 0, vec_len = 0;
    std::int32_t prescribed_nonzero = 0;   // restrained DOFs with a non-zero value
    // The load patterns (".LDS" records 1, 2, ...), vec_len values each: one
    // per defined time curve, in curve order, when there are loads (else one
    // record of zeros).
    std::vector<std::vector<float>> patterns;
    std::vector<float> prescribed;         // vec_len - neq values (".LDT" record 4), when some is not 0
    // The prescribed values by the time curve they follow (curve -> vec_len
    // - neq values), when some is not 0; ".LDT" holds one record per curve,
    // in curve order (prescribed is that of curve 1).
    std::map<std::int32_t, std::vector<float>> prescribed_by_curve;
    bool loaded = false;                   // forces or face pressures were given
    std::array<std::int32_t, 7> ldt1{};
    std::array<std::int32_t, 5> ldt2{};
    std::array<std::int32_t, 108> ldt3{};
};

// Numbers the equations of the model in `db` and builds the load patterns of
// the forces (forces on DOFs without an equation are refused with ModelError).
// Nodes the solver generates for conditions get the free DOFs given for them
// (".IDA" then runs to the highest such node).
LoadFiles make_load_files(const ModelDatabase& db, const std::vector<NodalForce>& forces,
                          const std::vector<GeneratedNodeDofs>& generated = {},
                          const std::map<std::int32_t, std::int32_t>& motion_curves = {});
// The same for a whole description (its forces, generated nodes and the time
// curves of its prescribed motions).
struct ModelText;
LoadFiles make_load_files(const ModelText& model);

// Writes ".IDA" (record 1: 6 equation numbers per node), ".LDT" (three framed
// records) and ".LDS" (record 1) beside the problem, and the curve items of
// ".ITC" into db when forces were given.
void write_load_files(const LoadFiles& files, const std::filesystem::path& problem);
void add_time_curve(ModelDatabase& db, const LoadFiles& files);

} // namespace modelwriter
