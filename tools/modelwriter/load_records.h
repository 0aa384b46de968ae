#pragma once
// The load records the preprocessor writes into the model database beside
// the load files (load_files.h): the solver takes its loads from the load
// files and the face pressures of ".PSR", while the exporters read the load
// cases from the database. One description thus gives both.
//
// Layouts (words from 0, word 0 the item number; every block belongs to load
// case 1, the one load case a description has):
// - ".LOD" item n, the loads of node n (471 words): words 1-6 the time curve
//   of components 1-6; the block of load case lc at words 21 + 9(lc - 1):
//   coordinate system, component code (digit k set: component k given), the
//   six components FX, FY, FZ, MX, MY, MZ, and a temperature. ".MAS" item 3
//   word 49 holds the block offset 921 (100 x block length + offset of load
//   case 1).
// - ".PSR" item e, the face loads of element e: words 1-6 the time curve of
//   faces 1-6; the block of load case lc at words 10 + 8(lc - 1): face code
//   (digit f: 4 a pressure normal to face f), the pressures of faces 1-6, the
//   coordinate system of a directed load. ".MAS" item 3 word 11 holds 810,
//   and item 7 word 52, the pressure-load switch of the analysis, is 1.
// - ".MAS" item 23 word lc: 1 when load case lc has loads.
// - ".DSP": words 35-40 of a node's first restraint block carry the
//   prescribed values the exporters write (unless the description gives
//   code words there).
#include <cstdint>
#include <vector>

#include "tools/modelwriter/model_database.h"
#include "tools/modelwriter/model_text.h"

namespace modelwriter {

// Field counts and block offsets of the load layouts above.
inline constexpr std::int32_t kLodFields = 471;
inline constexpr std::int32_t kLodBlockOffset = 921;
inline constexpr std::int32_t kPsrBlockOffset = 810;

// The statements that put element loads into the database:
//   pressure ELEMENT FACE VALUE [curve=C]
//                                 a pressure normal to face FACE (1..6) of
//                                 the element, scaled by time curve C
//                                 (default 1; positive pushes into the
//                                 element)
const StatementTable& load_statements();

// Writes the ".LOD" items of the nodal forces, the block offsets of ".LOD"
// and ".PSR", the load-case flag of ".MAS" and the prescribed values of
// ".DSP" that the exporters take. Forces on one DOF that follow different
// time curves are refused (ModelError): a ".LOD" component has one curve.
void add_load_records(ModelDatabase& db, const std::vector<NodalForce>& forces);

} // namespace modelwriter
