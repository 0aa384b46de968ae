#pragma once
// The bonded-surface tables: the bonded sets and their tolerances, the bond
// elements the set-up adds to the model, the target entities, the pairs of
// every bond element with their coupling integrals, and the penalty state of
// the assembly. Filled by the bond set-up (bond_setup.cpp) and the pair
// search (bond_elements.cpp), read by the assembly (bond_assembly.cpp),
// released at the run end (S2S_MT_FREE).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace solver::contact {

// Entity kinds of ".SL2" (item 21).
inline constexpr std::int32_t kBondVertex = 1;
inline constexpr std::int32_t kBondEdge = 2;
inline constexpr std::int32_t kBondFace = 8;

// Most pairs of one bond element and most DOFs of one bond element.
inline constexpr std::int32_t kBondMaxPairs = 1000;
inline constexpr std::int32_t kBondMaxDofs = 600;

// One row of MT_CONSTR: what a bond element is made of.
struct BondConstraint {
    std::int32_t source_set = 0;  // source set number
    std::int32_t element = 0;     // model element the source entity lies on
    std::int32_t kind = 0;        // 1 vertex, 2 edge, 8 face
    std::int32_t side = 0;        // side code: 1 solid, -2 shell vertex/edge, +2 shell face
};

// One row of MT_TARGETS.
struct BondTarget {
    std::int32_t target_set = 0;
    std::int32_t element = 0;
    std::array<std::int32_t, 9> nodes{};
    std::int32_t kind = 0;
    std::int32_t side = 0;
};

// MT_PAIR_TGT: the target of one pair.
struct BondPairTarget {
    std::int32_t entity = 0;  // row of MT_TARGETS (1-based)
    std::int32_t cells = 0;   // integration cells (shell-to-solid pairs of nonlinear models only)
    std::int32_t sub = 0;     // target sub-triangle (face) or sub-segment (edge)
};

// 6 x 6 coupling integrals of a pair: entry (d, i), both from 1, at [6(d-1) + i-1].
using BondCoupling = std::array<double, 36>;

// One integration point of a pair (kept for the rotation terms of a shell
// tied to a solid): its weight, the source piece's shape functions there and
// its natural coordinates on the target face.
struct BondPoint {
    double w = 0;
    std::array<double, 6> Ns{};
    double rt = 0, st = 0;
};

struct BondTables {
    // ---- Scalars of the set-up ----
    std::int32_t MT_PRESENT = 0;
    std::int32_t SHELL_WING = 0;
    std::int32_t NMT = 0;  // bond elements
    std::int32_t MT_NSRC = 0, MT_NTGT = 0;
    std::int32_t MT_NSRC_ENT = 0, MT_NTGT_ENT = 0;
    std::int32_t MT_GROUP_BASE = 0;
    std::int32_t MT_ELEM_BASE = 0;
    std::int32_t MT_ORDER = 1;       // 1 linear, 2 quadratic
    std::int32_t MT_NSUB_FACE = 1;   // bond elements per face
    std::int32_t MT_NSUB_EDGE = 1;   // bond elements per edge
    std::int32_t MT_NNODE_FACE = 3;  // nodes per face
    std::int32_t MT_NNODE_EDGE = 2;  // nodes per edge
    std::int32_t MT_NDOF = 3;        // DOFs per node in the bond terms
    std::int32_t MT_SHELL_SOLID = 0;
    std::int32_t MT_TARGET_NODES = 3;
    std::int32_t NNDMX_MT = 0;       // most DOFs of one bond element
    std::int32_t NS2C_BOND = 0;      // 1 when a 6-DOF source is tied to a 3-DOF target
    std::vector<std::int32_t> groups;  // the bond groups made, in order

    // ---- Tables kept for the run ----
    // Per source set (number s at [s - 1]): its target set numbers and the
    // bond tolerance of each (source, target) pair, in the same order.
    std::vector<std::vector<std::int32_t>> MT_SRC_TARGETS;
    std::vector<std::vector<double>> MT_SRC_TOL;
    std::vector<BondConstraint> MT_CONSTR;  // bond element k (from 1) at [k - 1]
    std::vector<BondTarget> MT_TARGETS;     // target entity m (from 1) at [m - 1]

    // ---- Pairs (bond element k from 1) ----
    std::vector<std::int32_t> MT_ELEM_LABEL;  // [k - 1]: the element label
    std::vector<std::int32_t> MT_PAIR_PTR;    // [k]: first pair of element k + 1; [0] = 1
    std::vector<BondPairTarget> MT_PAIR_TGT;  // pair p (from 1) at [p - 1]
    std::vector<BondCoupling> MT_PAIR_MSS;    // source-source integrals
    std::vector<BondCoupling> MT_PAIR_MTS;    // source-target integrals
    // The integration points of each pair of a shell tied to a solid (empty
    // for other pairs), from which MT_ROT_TERMS_NL forms the rotation terms.
    std::vector<std::vector<BondPoint>> MT_PAIR_POINTS;
    std::vector<std::array<double, 2>> MT_ELEM_PENALTY;  // [k - 1]: (k_t, k_r) of its last node tie
    // The ties of the source nodes. A source node is tied once, over all the
    // pieces on it: its rows are the sums of those pieces' rows for it (the
    // tie of the node's own shape function, so that there are as many ties
    // as source nodes: ties of each piece's corners on their own would ask a
    // fine side's pieces to follow a coarse side's faces each by itself,
    // more than its nodes can do, and stiffen the bond). Per bond element k
    // (from 1) at [k - 1] the nodes whose tie it forms (those it is the first
    // element with pairs on), each as the pieces on it: (bond element, the
    // node's position in its source node list, from 0).
    using TiePart = std::array<std::int32_t, 2>;
    std::vector<std::vector<std::vector<TiePart>>> MT_NODE_TIES;

    // ---- Assembly ----
    double penalty_factor = 1.0e6;  // F; 1e7 once a nonlinear model assembled (bond_assembly.cpp)
    double char_length = 0;          // the model's characteristic length the searches use

    // Pairs of bond element k (from 1): [first, last + 1) as 1-based pair numbers.
    std::int32_t pair_first(std::int32_t k) const { return MT_PAIR_PTR[static_cast<std::size_t>(k - 1)]; }
    std::int32_t pair_end(std::int32_t k) const { return MT_PAIR_PTR[static_cast<std::size_t>(k)]; }
    const BondTarget& target(std::int32_t m) const { return MT_TARGETS[static_cast<std::size_t>(m - 1)]; }
    const BondConstraint& constraint(std::int32_t k) const { return MT_CONSTR[static_cast<std::size_t>(k - 1)]; }
    // Nodes of a source piece of this kind: 1, MT_NNODE_EDGE or MT_NNODE_FACE.
    std::int32_t source_nodes(std::int32_t kind) const {
        return kind == kBondVertex ? 1 : kind == kBondEdge ? MT_NNODE_EDGE : MT_NNODE_FACE;
    }
    // Bond elements per source entity of this kind.
    std::int32_t sub_elements(std::int32_t kind) const {
        return kind == kBondVertex ? 1 : kind == kBondEdge ? MT_NSUB_EDGE : MT_NSUB_FACE;
    }
    void reset() { *this = BondTables{}; }
};
extern BondTables BOND;

// Stops the run with a message box and a report line naming the file, the
// record and the value that caused it (bad input of the bonded conditions).
[[noreturn]] void bond_input_error(const std::string& text);
// Stops the run with catalogue message `number` (box of kind 2).
[[noreturn]] void bond_message_stop(std::int32_t number);

} // namespace solver::contact
