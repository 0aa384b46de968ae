#pragma once
// Statements of the model description for gap elements, node-to-surface
// contact sets and J-integral paths, and for the surfaces of element faces
// that contact sets name:
//
//   surface ID face=F ELEMENT... [face=F ELEMENT...]
//                                  faces F of 8- and 20-node solids and 4- and 10-node
//                                  tetrahedra (elements, or ranges A-B) as ".SL2" records
//                                  of surface ID (surface_contact_statements.h's
//                                  element_face_nodes)
//   surface-face ID ELEMENT N1 N2 N3 [N4 ... N9]
//                                  one face given by its nodes (the normal by the right-hand rule)
//   surface-plane ID AXIS COORDINATE [elements=FIRST:LAST]
//                                  every face of an 8-node solid lying on the plane
//   node-surface-set N source=S[,S...] target=T[,T...] [friction=MU] [as=gaps|surface]
//                                  ".SL1" contact set N: a gap per source node against the target faces
//   gap-group GROUP TARGET [friction=F] [direction=D] [opening=distance] [segment=K]
//                                  a group of gap elements (TARGET node, line or face)
//   gap-constants RC GROUP [opening=G] [friction=MU] [stiffness=K] [preload=F0] [limit=L]
//                 [damping=C] [exponent=P] [springs=X,Y,Z|auto] [target-springs=X,Y,Z|auto]
//                                  the real constants of gap elements
//   gap ELEMENT GROUP RC NODE [NODE [NODE]]
//                                  a gap element
//   gap-target GROUP NODE NODE [NODE ...]
//                                  a target segment (line or face) of a gap group, in ".MSH"
//   jpath A ENTRY ... [domain=E,E...] [symmetric] [split=0|1|2] [angles=A1[,A2]]
//         [divisor=D] [factor=F]   J-integral path A (1..10) in ".JIN"
//
// README.md beside this file tells the words they write.
#include "tools/modelwriter/model_text.h"

namespace modelwriter {

// The statements above, by name.
const StatementTable& gap_statements();

// The corner nodes of face `face` (1..6) of the 8-node solid `element` of
// the description, in the order that makes the face's normal point out of
// the element (right-hand rule). Throws ModelError when the element is no
// 8-node element of the description or the face number is outside 1..6.
std::array<std::int32_t, 4> solid_face_nodes(const ModelDatabase& db, std::int32_t element, std::int32_t face);

} // namespace modelwriter
