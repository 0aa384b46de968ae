#pragma once
// Statements of the model description for the surface-to-surface contact
// sets between surfaces of element faces (the surface statements are
// gap_statements.h's) and for bonded (tied) surfaces:
//
//   contact-set N source=IDS target=IDS [friction=MU] [initial=close|exact|interference]
//       ".SL1" condition N: a surface-to-surface contact set between the
//       source surfaces and the target surfaces (IDS: ids separated by
//       commas; a negative id takes the surface's faces turned over). How
//       the initial gaps are taken: close (the default) closes small open
//       gaps and ignores small penetrations, as faces meant to touch want;
//       exact takes them as the geometry gives them (a curved contact such
//       as a Hertz contact needs it); interference makes a shrink-fit set,
//       whose initial penetrations the contact pushes out
//   bond N source=IDS target=IDS [tolerance=T]
//       ".SL1" condition N: the source surfaces bonded to the target
//       surfaces, a source point tying to target faces within T
//
// The faces the surface statement takes (element_face_nodes): face numbers
// are those of the pressure statement, 8- and 20-node solids faces 1-6 (1
// the side of nodes 1, 5, 6, 2; 2 nodes 6, 7, 3, 2; 3 nodes 7, 8, 4, 3; 4
// nodes 8, 5, 1, 4; 5 nodes 1-4; 6 nodes 5-8); 4- and 10-node tetrahedra,
// faces 1-4 (nodes 1, 2, 3; 1, 2, 4; 2, 3, 4; 1, 3, 4). A face lists its
// corner nodes, then its midside nodes, turning so that its normal points
// out of the element (whatever the element's own numbering), which is how
// the contact and bond set-ups take a surface's outside.
//
// Contact-set words (".SL1", words from 0): 1 kind (2 a contact set, 33 a
// shrink-fit set), 63 the friction coefficient, 64 = 1 for exact initial
// gaps, 121 the source count, 122..
// the source ids, 221 the target count, 222.. the target ids. Bond words: 1
// kind 17, 112 the tolerance, 121.. and 221.. the ids as for a contact set.
#include <array>
#include <cstdint>
#include <vector>

#include "tools/modelwriter/model_database.h"
#include "tools/modelwriter/model_text.h"

namespace modelwriter {

// The statements above, by name.
const StatementTable& surface_contact_statements();

// The nodes of face `face` of element `element` of the database, corners
// first, turning outwards (ModelError for an element or face the table does
// not know).
std::vector<std::int32_t> element_face_nodes(const ModelDatabase& db, std::int32_t element, std::int32_t face);

} // namespace modelwriter
