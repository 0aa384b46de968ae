#pragma once
// Statements of the model description for the connectors the solver builds
// from conditions of ".SL1" and the surfaces of ".SL2" they name (surfaces
// as the surface statements of gap_statements.h write them: `surface` for the
// faces of solids, `surface-face` for shells):
//
//   remote-load N surface=IDS point=X,Y,Z [force=FX,FY,FZ] [moment=MX,MY,MZ] [curve=C]
//       a point tied rigidly to the faces, loaded by a force and a moment
//   remote-mass N surface=IDS point=X,Y,Z|centroid [mass=M] [inertia=IXX,IYY,IZZ[,IXY,IXZ,IYZ]]
//               [force=FX,FY,FZ] [moment=MX,MY,MZ] [curve=C]
//       a point joined to every face node by a beam, with a lumped mass
//   remote-spider N surface=IDS point=X,Y,Z [force=..] [moment=..] [curve=C]
//       the beam-sourced remote connector: links from the point to every
//       face node, one connector per surface
//   rigid-connection N surface1=IDS surface2=IDS
//   pin N surface1=IDS centre1=X,Y,Z surface2=IDS centre2=X,Y,Z [axial=rigid|free|K]
//       [torsion=rigid|free|K]
//   bolt N head=IDS nut=IDS|ground=X1,Y1,Z1,X2,Y2,Z2,X3,Y3,Z3 diameter=D modulus=E
//        [poisson=NU] [expansion=A] [preload=P] [sections=ID,ID...]
//   tie N point1=X,Y,Z point2=X,Y,Z faces=IDS
//   spring N point1=X,Y,Z point2=X,Y,Z faces=IDS axial=K [shear=K] [torsion=K] [initial=F]
//          [sense=both|tension|compression]
//   stiffener N beams=E,E... target=IDS
//   beam-bond N nodes=NODE,NODE... target=IDS
//   beam-source N node=NODE target=IDS
//
// and for the constraints of ".ICT" that the solver enforces by penalty
// (counted in the analysis options' constraint_counts):
//
//   coupled-dofs N DOF NODE NODE... [csys=C]
//       DOF of the nodes moves alike (coupling set N, record 2N - 1)
//   node-tie N NODE NODE [rows=1|3|6]
//       two nodes tied: their distance (1), translations (3, the default)
//       or translations and rotations (6)
//   constraint-equation N VALUE NODE:DOF:COEFFICIENT... [csys=C] [curve=K]
//       sum of coefficient x DOF = VALUE (scaled by time curve K; without
//       one, = 0), record 2N
//
// IDS are surface ids separated by commas. README.md beside this file tells
// the words they write.
//
// The model preparation numbers the equations of the nodes the solver
// generates for these conditions and of the faces' nodes
// (finish_connectors): the solver numbers the generated nodes after the
// highest ".NOD" item, in the order of the conditions, and ties them to the
// faces with bars and face elements that carry moments, so that every such
// node, and every node of a listed face on a solid, gets six equations.
#include <filesystem>

#include "tools/modelwriter/model_text.h"

namespace modelwriter {

// The statements above, by name.
const StatementTable& connector_statements();

// Once the whole description is read: the equations of the connectors'
// generated nodes and face nodes (ModelText::generated) and the forces of
// the condition loads on the generated nodes (ModelText::forces).
void finish_connectors(ModelText& model);

// The nodes the solver generates for the conditions of ".SL1", by
// condition (in condition order, numbered after the highest ".NOD" item).
std::map<std::int32_t, std::vector<std::int32_t>> connector_nodes(const ModelDatabase& db);

// Writes the face file ".FBD" of the ties and springs (the faces of the
// surfaces their `faces=` name) beside the problem; nothing without them.
void write_face_file(const ModelDatabase& db, const std::filesystem::path& problem);

} // namespace modelwriter
