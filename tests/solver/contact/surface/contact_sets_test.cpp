// The contact-set set-up on small two-block models: the tables it leaves
// (surfaces, partners, entities, contact nodes, target faces, generated
// groups and elements), the choice of the source side, shrink-fit sets, the
// conversion of node-to-surface sets, the errors of bad sets, and the
// two-pass decision of a run.
//
// The model: two unit cubes of 8-node solids, the lower one (element 1,
// nodes 1-8) fixed at z = 0, the upper one (element 2, nodes 9-16) standing
// on it. Surface 1 is the top of the lower cube (triangles 5-6-8 and 5-8-7),
// surface 2 the bottom of the upper cube (triangles 9-12-10 and 9-11-12).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "modeldb/master_control.h"
#include "modeldb/model_readers.h"
#include "modeldb/record_store.h"
#include "modeldb/solver_tables.h"
#include "solver/contact/surface/automatic_contact.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/contact/surface/surface_data.h"
#include "solver/contact/surface/surface_services.h"
#include "solver/driver/control_report.h"
#include "solver/driver/driver_records.h"
#include "solver/driver/input_setup.h"
#include "solver/driver/main_program.h"
#include "solver/driver/run_clock.h"
#include "solver/driver/run_files.h"
#include "tests/solver/driver/driver_fixture.h"

using namespace solver;
using namespace solver::contact;
using drivertest::stop_reason;

namespace {

struct Face {
    std::vector<int> nodes;
    int element = 0;
    int id = 0;
    int kind = 8;
    int cls = 0;
};

struct TwoBlocks {
    double upper_modulus = 200000.0;
    double upper_z = 1.0;     // bottom of the upper cube
    int kind = 2;             // of the contact set
    double friction = 0.0;
    std::vector<int> sources{1}, targets{2};
    std::vector<Face> faces{{{5, 6, 8}, 1, 1}, {{5, 8, 7}, 1, 1}, {{9, 12, 10}, 2, 2}, {{9, 11, 12}, 2, 2}};
    std::string extra;

    std::string text() const {
        std::ostringstream m;
        m << "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
          << "material 1 ex=200000.0 nuxy=0.3\nmaterial 2 ex=" << upper_modulus << " nuxy=0.3\n"
          << "group 1 45\nbrick 1 1 1 1 0 0 0 0 1 1 1 1 1 1\nbrick 9 2 1 2 0 0 0 " << upper_z << " 1 1 1 1 1 1\n"
          << "restrain-plane z 0 111\nforce 13 3 -1.0\n";
        // The set: kind (item 2), friction (64), source ids (122, 123..),
        // target ids (222, 223..); word w holds item w + 1.
        m << "item .SL1 1 1=" << kind << " 63=f:" << friction << " 121=" << sources.size() << " 221=" << targets.size()
          << "\n";
        for (std::size_t i = 0; i < sources.size(); ++i) m << "word .SL1 1 " << 122 + i << " " << sources[i] << "\n";
        for (std::size_t i = 0; i < targets.size(); ++i) m << "word .SL1 1 " << 222 + i << " " << targets[i] << "\n";
        // Faces: nodes (items 3..11), node count (12), element (13), class
        // (15), kind (21), surface id (22).
        for (std::size_t k = 0; k < faces.size(); ++k) {
            const Face& f = faces[k];
            m << "item .SL2 " << k + 1 << " 11=" << f.nodes.size() << " 12=" << f.element << " 14=" << f.cls
              << " 20=" << f.kind << " 21=" << f.id << "\n";
            m << "word .SL2 " << k + 1 << " 2";
            for (const int n : f.nodes) m << " " << n;
            m << "\n";
        }
        m << extra;
        return m.str();
    }
};

class ContactSets : public drivertest::DriverFixture {
protected:
    // Reads the model and runs the contact-set input and set-up.
    void set_up(const TwoBlocks& model) {
        write_model(model.text());
        driver::RUN_FLAGS_DEFAULTS();
        driver::FILE_UNITS();
        modeldb::REGISTER_TABLES();
        driver::MODEL_READ();
        CHK_AUTO_CONTACT();
        S2S_MC_SETS();
        S2S_MC_INFO();
    }
    // Runs the whole program on the model.
    int run(const TwoBlocks& model) {
        write_model(model.text());
        return stop_reason([] { driver::MAIN_PROGRAM(); });
    }
    bool box_with(const std::string& text) const {
        return std::ranges::any_of(boxes, [&](const drivertest::Box& b) { return b.text.find(text) != std::string::npos; });
    }
    static std::vector<std::int32_t> element_nodes(std::int32_t e) {
        const auto n = modeldb::MODEL_TABLES.nodes_of(e);
        return {n.begin(), n.end()};
    }
    // A triangle cut from a face with midside nodes: its corners, then the
    // face's other nodes in the face's order.
    static std::vector<std::int32_t> with_parent_nodes(std::vector<std::int32_t> triangle,
                                                       const std::vector<std::int32_t>& face) {
        for (const auto n : face)
            if (std::ranges::find(triangle, n) == triangle.end()) triangle.push_back(n);
        return triangle;
    }
    // The nodes an item's parent record names position by position, read
    // through the face's node list; empty without the record or with a
    // count other than the face's.
    static std::vector<std::int32_t> parent_nodes(std::span<const std::int32_t> parent,
                                                  const std::vector<std::int32_t>& face) {
        std::vector<std::int32_t> out;
        if (parent.empty() || parent[0] != static_cast<std::int32_t>(face.size())) return out;
        for (std::size_t k = 1; k <= face.size(); ++k) out.push_back(face[static_cast<std::size_t>(parent[k] - 1)]);
        return out;
    }
};

} // namespace

TEST_F(ContactSets, TwoFacedSurfacesGiveEntitiesNodesAndTargetFaces) {
    TwoBlocks model;
    model.friction = 0.25;
    // A class-10 record and a record without surface id take no part.
    model.faces.push_back({{1, 2, 3}, 1, 1, 8, 10});
    model.faces.push_back({{1, 3, 4}, 1, 0});
    set_up(model);
    const auto& c = S2S_COMMON;
    EXPECT_EQ(S2S_CONTROL.contact_sets, 1);
    EXPECT_EQ(c.MC_NSET, 1);
    EXPECT_EQ(c.MC_MAX_PARTNERS, 1);
    EXPECT_EQ(c.MC_SET_PARTNERS(1, 1), 3);  // node count of the last face
    EXPECT_EQ(c.MC_SET_PARTNERS(2, 1), 1);
    EXPECT_EQ(c.MC_SET_PARTNERS(3, 1), 1);
    EXPECT_FLOAT_EQ(c.MC_SET_PARAMS(1, 1), 0.25f);
    EXPECT_FLOAT_EQ(c.MC_SET_PARAMS(2, 1), 0.0f);
    // One contact element per linear source face, in a generated group.
    EXPECT_EQ(c.NMC_ENTITY, 2);
    EXPECT_EQ(c.NMC_GROUP, 1);
    EXPECT_EQ(c.MC_ELEM_BASE, 2);
    EXPECT_EQ(modeldb::MODEL_TABLES.ELEM_MAX, 4);
    EXPECT_EQ(modeldb::MODEL_TABLES.type_code[2], 21);
    EXPECT_EQ(element_nodes(3), (std::vector<std::int32_t>{5, 6, 8}));
    EXPECT_EQ(element_nodes(4), (std::vector<std::int32_t>{5, 8, 7}));
    const std::int32_t g = c.MC_GROUP_BASE + 1;
    EXPECT_EQ(modeldb::GROUP_TABLE.library_of(g), 38);
    EXPECT_EQ(modeldb::GROUP_TABLE.word(g, 4), 1);
    EXPECT_EQ(modeldb::GROUP_TABLE.word(g, 5), 6);
    EXPECT_EQ(modeldb::MODEL_TABLES.group[2], g);
    EXPECT_EQ(c.MC_GROUP_SETS(1, 1), 1);
    EXPECT_EQ(c.MC_GROUP_SETS(2, 1), 1);
    for (std::int32_t e = 1; e <= 2; ++e) {
        EXPECT_EQ(c.MC_ENTITY(1, e), 1);
        EXPECT_EQ(c.MC_ENTITY(2, e), 1);
        EXPECT_EQ(c.MC_ENTITY(3, e), 8);
        EXPECT_EQ(c.MC_ENTITY(4, e), 1);
    }
    // Contact nodes in face order.
    EXPECT_EQ(c.NMC_NODE, 4);
    EXPECT_EQ(c.MC_NODE_MAX, 8);
    EXPECT_EQ(c.MC_NODE_INDEX(5), 1);
    EXPECT_EQ(c.MC_NODE_INDEX(6), 2);
    EXPECT_EQ(c.MC_NODE_INDEX(8), 3);
    EXPECT_EQ(c.MC_NODE_INDEX(7), 4);
    EXPECT_EQ(c.MC_NODE_INDEX(1), 0);
    EXPECT_EQ(c.MC_NODE_CAND(1, 4), 8);
    // Target faces.
    EXPECT_EQ(c.NMC_FACE, 2);
    EXPECT_EQ(c.MC_FACE(1, 1), 1);
    EXPECT_EQ(c.MC_FACE(2, 1), 2);
    EXPECT_EQ(c.MC_FACE(3, 1), 9);
    EXPECT_EQ(c.MC_FACE(4, 1), 12);
    EXPECT_EQ(c.MC_FACE(5, 1), 10);
    EXPECT_EQ(c.MC_FACE(6, 1), 0);
    EXPECT_EQ(c.MC_FACE(12, 2), 8);
    EXPECT_EQ(c.MC_TARGET_NODES, 3);
    EXPECT_EQ(c.MC_TARGET_SURF_NODES(1), 3);
    EXPECT_FALSE(c.MC_KIND_COUNTS.quadratic());
    // Node copies and model measures: 16 nodes of two stacked unit cubes.
    EXPECT_EQ(c.S2S_XYZ_READY, 1);
    EXPECT_EQ(c.S2S_NODE_Z(13), 2.0);
    CHARACTER_LENGTH();
    EXPECT_DOUBLE_EQ(c.DZ2, std::sqrt((4 * 1.0 + 8 * 0.0 + 4 * 1.0) / 16.0));
    EXPECT_DOUBLE_EQ(c.DX2, 0.5);
    GET_EMAX();
    EXPECT_EQ(c.EMIN, 200000.0);
    EXPECT_EQ(c.EMX, 200000.0);
}

TEST_F(ContactSets, TheSofterSideBecomesTheSource) {
    // The upper block is 100 times stiffer: its surface (2) stays the target.
    TwoBlocks stiff_target;
    stiff_target.upper_modulus = 2e7;
    set_up(stiff_target);
    EXPECT_EQ(S2S_COMMON.MC_ENTITY(2, 1), 1);
    EXPECT_EQ(S2S_COMMON.MC_FACE(2, 1), 2);

    // The lower block's surface is named source but is 100 times stiffer:
    // the sides change roles, the upper block's faces carry the contact.
    fresh_records();
    TwoBlocks stiff_source;
    stiff_source.upper_modulus = 2000.0;
    set_up(stiff_source);
    const auto& c = S2S_COMMON;
    EXPECT_EQ(c.MC_ENTITY(2, 1), 2);
    EXPECT_EQ(c.MC_FACE(2, 1), 1);
    EXPECT_EQ(c.MC_NODE_INDEX(9), 1);
    EXPECT_EQ(c.MC_NODE_INDEX(5), 0);
}

TEST_F(ContactSets, ShrinkFitSetsMarkTheGroupAndTheModel) {
    TwoBlocks model;
    model.kind = 33;
    set_up(model);
    const auto& c = S2S_COMMON;
    EXPECT_FLOAT_EQ(c.MC_SET_PARAMS(2, 1), 1.0f);
    EXPECT_EQ(modeldb::GROUP_TABLE.word(S2S_COMMON.MC_GROUP_BASE + 1, 5), 7);
    EXPECT_EQ(S2S_COMMON.S2S_SHRINK_FIT, 1);
    EXPECT_EQ(mas_word(31, 72), 1);
}

TEST_F(ContactSets, RepeatedSurfacesGiveOnePartnerWithTheFirstSetsFriction) {
    // Set 1 names the source twice; set 2 pairs the same surfaces again with
    // another friction coefficient.
    TwoBlocks model;
    model.friction = 0.1;
    model.sources = {1, 1};
    model.extra = "item .SL1 2 1=2 63=f:0.4 121=1 221=1 122=1 222=2\n";
    set_up(model);
    const auto& c = S2S_COMMON;
    EXPECT_EQ(c.MC_SET_PARTNERS(2, 1), 1);
    EXPECT_FLOAT_EQ(c.MC_SET_PARAMS(1, 1), 0.1f);
    EXPECT_EQ(S2S_COMMON.NMC_GROUP, 1);  // set 2 brings no new source surface
    EXPECT_EQ(c.NMC_ENTITY, 2);
}

TEST_F(ContactSets, QuadraticFirstFaceMakesFourSubFaces) {
    // One six-node source face with mid-side nodes 20, 21, 22.
    TwoBlocks model;
    model.faces = {{{5, 6, 8, 20, 21, 22}, 1, 1}, {{9, 12, 10}, 2, 2}};
    model.extra = "node 20 0.5 0.0 1.0\nnode 21 1.0 0.5 1.0\nnode 22 0.5 0.5 1.0\n";
    set_up(model);
    const auto& c = S2S_COMMON;
    EXPECT_TRUE(c.MC_KIND_COUNTS.quadratic());
    EXPECT_EQ(c.NMC_ENTITY, 4);
    EXPECT_EQ(c.NMC_NODE, 6);
    EXPECT_EQ(c.MC_TARGET_NODES, 6);
    EXPECT_EQ(element_nodes(6), (std::vector<std::int32_t>{5, 6, 8, 20, 21, 22}));
    EXPECT_EQ(c.MC_SET_PARTNERS(1, 1), 6);
}

// A quadrilateral face enters as the triangles of both its diagonals, each
// at half weight, so that no corner takes a larger share than another; an
// 8-node face as its four corner triangles and the two diagonals' triangles
// of its middle square, each carrying the whole face (its corners first,
// then the face's other nodes, and the parent record that names the face's
// node at each position).
TEST_F(ContactSets, QuadrilateralFacesBecomeTriangles) {
    TwoBlocks model;
    model.sources = {1, -1};
    model.faces = {{{5, 6, 8, 7}, 1, 1}, {{9, 11, 12, 10}, 2, 2}};
    set_up(model);
    const auto& c = S2S_COMMON;
    EXPECT_FALSE(c.MC_KIND_COUNTS.quadratic());
    EXPECT_EQ(c.NMC_ENTITY, 8);
    EXPECT_EQ(c.NMC_NODE, 4);
    EXPECT_EQ(c.MC_TARGET_NODES, 3);
    EXPECT_EQ(c.MC_SET_PARTNERS(1, 1), 3);
    const std::vector<std::vector<std::int32_t>> source{{5, 6, 8}, {5, 8, 7}, {5, 6, 7}, {6, 8, 7},
                                                        // the turned-over copy (5, 7, 8, 6) cut the same ways
                                                        {5, 7, 8}, {5, 8, 6}, {5, 7, 6}, {7, 8, 6}};
    for (std::size_t k = 0; k < source.size(); ++k) {
        EXPECT_EQ(element_nodes(static_cast<std::int32_t>(k) + 3), source[k]) << k;
        EXPECT_EQ(c.entity_weight(static_cast<std::int64_t>(k) + 1), 0.5) << k;
    }
    const std::vector<std::vector<std::int32_t>> target{{9, 11, 12}, {9, 12, 10}, {9, 11, 10}, {11, 12, 10}};
    ASSERT_EQ(c.NMC_FACE, 4);
    for (std::size_t k = 0; k < target.size(); ++k) {
        const auto f = static_cast<std::int32_t>(k) + 1;
        for (int j = 0; j < 3; ++j) EXPECT_EQ(c.MC_FACE(3 + j, f), target[k][static_cast<std::size_t>(j)]) << k;
        EXPECT_EQ(c.MC_FACE(2, f), 2);
        EXPECT_EQ(c.face_weight(f), 0.5) << k;
    }

    // An 8-node source face (midside nodes 20 to 23).
    fresh_records();
    TwoBlocks eight;
    eight.faces = {{{5, 6, 8, 7, 20, 21, 22, 23}, 1, 1}, {{9, 11, 12, 10}, 2, 2}};
    eight.extra = "node 20 0.5 0.0 1.0\nnode 21 1.0 0.5 1.0\nnode 22 0.5 1.0 1.0\nnode 23 0.0 0.5 1.0\n";
    set_up(eight);
    EXPECT_EQ(c.NMC_ENTITY, 8);
    EXPECT_EQ(c.NMC_NODE, 8);
    const std::vector<std::int32_t> face{5, 6, 8, 7, 20, 21, 22, 23};
    const std::vector<std::vector<std::int32_t>> triangles{{5, 20, 23},   {6, 21, 20},   {8, 22, 21},
                                                           {7, 23, 22},   {20, 21, 22},  {20, 22, 23},
                                                           {20, 21, 23}, {21, 22, 23}};
    EXPECT_EQ(c.MC_KIND_COUNTS.source_face_nodes, 8);
    for (std::size_t k = 0; k < triangles.size(); ++k) {
        const auto imc = static_cast<std::int64_t>(k) + 1;
        EXPECT_EQ(element_nodes(static_cast<std::int32_t>(k) + 3), with_parent_nodes(triangles[k], face)) << k;
        EXPECT_EQ(c.entity_weight(imc), k < 4 ? 1.0 : 0.5) << k;
        EXPECT_EQ(parent_nodes(c.entity_parent(imc), face), element_nodes(static_cast<std::int32_t>(k) + 3)) << k;
    }
}

// After a first face of 6 nodes the faces are quadratic triangles: a 9-node
// face takes the 6-node triangles across both its diagonals at half weight.
// An 8-node face has no middle node to give them, so the run stays linear:
// the 6-node triangle enters as its four 3-node sub-triangles, the 8-node
// face as its eight triangles.
TEST_F(ContactSets, QuadraticFacesTakeNineNodeQuadrilaterals) {
    TwoBlocks model;
    model.faces = {{{5, 6, 8, 20, 21, 22}, 1, 1}, {{9, 11, 12, 10, 30, 31, 32, 33, 34}, 2, 2}};
    model.extra = "node 20 0.5 0.0 1.0\nnode 21 1.0 0.5 1.0\nnode 22 0.5 0.5 1.0\n"
                  "node 30 0.0 0.5 1.0\nnode 31 0.5 1.0 1.0\nnode 32 1.0 0.5 1.0\nnode 33 0.5 0.0 1.0\n"
                  "node 34 0.5 0.5 1.0\n";
    set_up(model);
    const auto& c = S2S_COMMON;
    EXPECT_TRUE(c.MC_KIND_COUNTS.quadratic());
    EXPECT_EQ(c.MC_TARGET_NODES, 6);
    ASSERT_EQ(c.NMC_FACE, 4);
    const std::vector<std::vector<std::int32_t>> quadratic{
        {9, 11, 12, 30, 31, 34}, {9, 12, 10, 34, 32, 33}, {9, 11, 10, 30, 34, 33}, {11, 12, 10, 31, 32, 34}};
    for (std::size_t k = 0; k < quadratic.size(); ++k) {
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(c.MC_FACE(3 + j, static_cast<std::int32_t>(k) + 1), quadratic[k][static_cast<std::size_t>(j)])
                << k << " " << j;
        EXPECT_EQ(c.face_weight(static_cast<std::int64_t>(k) + 1), 0.5) << k;
    }
    EXPECT_EQ(c.entity_weight(1), 1.0);

    fresh_records();
    TwoBlocks eight = model;
    eight.faces[1] = {{9, 11, 12, 10, 30, 31, 32, 33}, 2, 2};
    set_up(eight);
    EXPECT_FALSE(c.MC_KIND_COUNTS.quadratic());
    EXPECT_EQ(c.MC_KIND_COUNTS.source_face_nodes, 6);
    EXPECT_EQ(c.MC_TARGET_NODES, 8);
    EXPECT_EQ(c.NMC_ENTITY, 4);
    EXPECT_EQ(c.NMC_NODE, 6);
    const std::vector<std::int32_t> six{5, 6, 8, 20, 21, 22};
    const std::vector<std::vector<std::int32_t>> sub{{5, 20, 22}, {6, 21, 20}, {8, 22, 21}, {20, 21, 22}};
    for (std::size_t k = 0; k < sub.size(); ++k) {
        EXPECT_EQ(element_nodes(static_cast<std::int32_t>(k) + 3), with_parent_nodes(sub[k], six)) << k;
        EXPECT_EQ(parent_nodes(c.entity_parent(static_cast<std::int64_t>(k) + 1), six),
                  element_nodes(static_cast<std::int32_t>(k) + 3))
            << k;
    }
    const std::vector<std::int32_t> face{9, 11, 12, 10, 30, 31, 32, 33};
    const std::vector<std::vector<std::int32_t>> target{{9, 30, 33},  {11, 31, 30}, {12, 32, 31}, {10, 33, 32},
                                                        {30, 31, 32}, {30, 32, 33}, {30, 31, 33}, {31, 32, 33}};
    ASSERT_EQ(c.NMC_FACE, 8);
    for (std::size_t k = 0; k < target.size(); ++k) {
        const auto f = static_cast<std::int32_t>(k) + 1;
        std::vector<std::int32_t> nodes;
        for (int j = 0; j < 8; ++j) nodes.push_back(c.MC_FACE(3 + j, f));
        EXPECT_EQ(nodes, with_parent_nodes(target[k], face)) << k;
        EXPECT_EQ(parent_nodes(c.face_parent(f), face), nodes) << k;
    }
}


TEST_F(ContactSets, ANegativeIdTurnsTheFacesOver) {
    // Surface 1 named both ways: two source surfaces, the second with its
    // faces' node order reversed.
    TwoBlocks model;
    model.sources = {1, -1};
    set_up(model);
    const auto& c = S2S_COMMON;
    EXPECT_EQ(c.MC_NSET, 2);
    EXPECT_EQ(c.NMC_ENTITY, 4);
    EXPECT_EQ(c.NMC_NODE, 4);
    EXPECT_EQ(element_nodes(3), (std::vector<std::int32_t>{5, 6, 8}));
    EXPECT_EQ(element_nodes(5), (std::vector<std::int32_t>{5, 8, 6}));
    EXPECT_EQ(element_nodes(6), (std::vector<std::int32_t>{5, 7, 8}));
    EXPECT_EQ(c.MC_ENTITY(1, 3), 2);
}

TEST_F(ContactSets, OnlyNegativeSourceIdsCountAsNoSource) {
    // The range of source ids includes 0: a model whose sources are all
    // named turned over has no positive source id.
    TwoBlocks model;
    model.sources = {-1};
    EXPECT_NE(run(model), -1);
    EXPECT_TRUE(box_with("has a valid source surface"));
}

TEST_F(ContactSets, NodeToSurfaceSetsConvertOnlyWhenTheUserAgrees) {
    TwoBlocks model;
    model.kind = 1;
    model.friction = 0.3;
    // Another node-to-surface set with friction: the question comes once.
    model.extra = "item .SL1 2 1=1 63=f:0.2 121=1 221=1 122=1 222=2\n";
    write_model(model.text());
    driver::RUN_FLAGS_DEFAULTS();
    driver::FILE_UNITS();
    modeldb::REGISTER_TABLES();
    driver::MODEL_READ();
    S2S_MC_SETS();  // hidden mode: the answer is not Yes
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(S2S_CONTROL.contact_sets, 0);
    EXPECT_EQ(modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, 1, 2), 1);

    boxes.clear();
    answers = {7};
    S2S_MC_SETS();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(S2S_CONTROL.contact_sets, 1);
    EXPECT_EQ(modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, 1, 2), 2);
    EXPECT_EQ(modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, 2, 2), 2);
    // The next pass writes the kinds back before it reads the sets again:
    // without a Yes they stay node-to-surface sets.
    boxes.clear();
    S2S_MC_SETS();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(S2S_CONTROL.contact_sets, 0);
    EXPECT_EQ(modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, 1, 2), 1);
    // The end of the run writes them back too.
    answers = {7};
    S2S_MC_SETS();
    EXPECT_EQ(modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, 2, 2), 2);
    restore_sl1_kinds();
    EXPECT_EQ(modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, 1, 2), 1);
    EXPECT_EQ(modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, 2, 2), 1);
}

TEST_F(ContactSets, BadSetsStopTheRunWithTheirMessage) {
    struct Case {
        std::string name;
        std::vector<int> sources, targets;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no source surface", {}, {2}, "lists no source surface"},
        {"no target surface", {1}, {}, "lists no target surface"},
        {"no valid source id", {0}, {2}, "has a valid source surface"},
    };
    for (const auto& k : cases) {
        fresh_records();
        boxes.clear();
        TwoBlocks model;
        model.sources = k.sources;
        model.targets = k.targets;
        EXPECT_NE(run(model), -1) << k.name;
        EXPECT_TRUE(box_with(k.text)) << k.name;
    }
    // A count beyond the list's room names the file, record and value.
    fresh_records();
    boxes.clear();
    TwoBlocks model;
    model.extra = "word .SL1 1 121 150\n";
    EXPECT_NE(run(model), -1);
    EXPECT_TRUE(box_with("contact set 1 of")) << (boxes.empty() ? "" : boxes.back().text);
    EXPECT_TRUE(box_with("lists 150 surfaces in item 122 (at most 99)"));
}

TEST_F(ContactSets, FrictionFixesTheContactModeWithoutAQuestion) {
    TwoBlocks model;
    model.friction = 0.2;
    run(model);  // the steps after the set-up may end the run either way
    EXPECT_EQ(driver::SOLVER_CONTROL.contact_pass_mode, 2);
    EXPECT_FALSE(box_with("node-to-surface gap elements"));
    // The first pass dropped its contact elements; the second built them anew.
    EXPECT_EQ(modeldb::MODEL_TABLES.ELEM_MAX, 4);
}

namespace {

// One pair for the first entity (source face 5-6-8 against target face
// 9-12-10), with weights that put each contact point on its own source
// node and on the target node below or above it; the second entity has no
// pair. Every contact node of the first face names the pair's face and
// entity in its first candidate slot.
void one_pair_by_hand(double area) {
    auto& c = S2S_COMMON;
    c.MC_ENTITY_ELEM.allocate(c.NMC_ENTITY, 1);
    c.MC_ENTITY_ELEM(1) = 3;
    c.MC_ENTITY_ELEM(2) = 4;
    CONTACT_SETUP.entity_subitem = {1, 1};
    c.MC_PAIR_START.allocate(c.NMC_ENTITY + 1, 1);
    c.MC_PAIR_START(1) = 1;
    c.MC_PAIR_START(2) = 2;
    c.MC_PAIR_START(3) = 2;
    mc_allocate_pair_arrays(c, 1, false);
    c.MC_PAIR_ID(1, 1) = 1;
    c.MC_PAIR_ID(3, 1) = 1;
    c.MC_PAIR_AREA(1) = area;
    // Points 1, 2, 3 = nodes 5, 6, 8; below them target nodes 9, 10, 12,
    // which are positions 1, 3, 2 of the target face.
    const std::int32_t below[3] = {1, 3, 2};
    for (std::int32_t p = 1; p <= 3; ++p) {
        c.MC_SRC_WEIGHT(mc_weight_word(p, p), 1) = 1.0;
        c.MC_TGT_WEIGHT(mc_weight_word(p, below[p - 1]), 1) = 1.0;
    }
    c.MC_NODE_NORMAL.allocate(c.NMC_NODE, 3);
    c.MC_CAND_NORMAL.allocate(c.NMC_NODE, MC_CAND_NORMAL_WORDS);
    for (const std::int32_t node : {5, 6, 8}) {
        c.MC_NODE_CAND(3, c.MC_NODE_INDEX(node)) = 1;
        c.MC_NODE_CAND(4, c.MC_NODE_INDEX(node)) = 1;
    }
}

} // namespace

TEST_F(ContactSets, NodeNormalsFaceTheTargetAndGapsMeasureTheOpening) {
    TwoBlocks model;
    model.upper_z = 1.1;  // 0.1 apart
    set_up(model);
    CHARACTER_LENGTH();
    one_pair_by_hand(0.5);
    SET_NODE_NORMALS();
    const auto& c = S2S_COMMON;
    // The target face 9-12-10 faces down (0, 0, -1): the candidate normal
    // and the node normal point up, against it.
    for (const std::int32_t node : {5, 6, 8}) {
        const std::int32_t cn = c.MC_NODE_INDEX(node);
        EXPECT_DOUBLE_EQ(c.MC_CAND_NORMAL(3, cn), 1.0) << node;
        EXPECT_DOUBLE_EQ(c.MC_NODE_NORMAL(3, cn), 1.0) << node;
        EXPECT_NEAR(c.MC_NODE_NORMAL(1, cn), 0.0, 1e-15) << node;
    }
    EXPECT_EQ(c.MC_NODE_NORMAL(3, c.MC_NODE_INDEX(7)), 0.0);  // no candidate
    S2S_MC_GAP(0);
    for (std::int32_t p = 1; p <= 3; ++p) EXPECT_NEAR(c.MC_GAP_REF(p, 1), -0.1, 1e-6) << p;
    // Every point open: the first time a rebuild with widened points.
    EXPECT_EQ(c.OPEN_RETRY, 1);
    EXPECT_EQ(c.OPEN_WIDEN, 1);
    EXPECT_EQ(CONTACT_SETUP.OPEN_REBUILD, 1);
    EXPECT_TRUE(boxes.empty());
    // The second time the user is asked whether to stop (hidden: go on).
    S2S_MC_GAP(0);
    EXPECT_EQ(CONTACT_SETUP.OPEN_REBUILD, 0);
    EXPECT_TRUE(box_with("still open"));
}

TEST_F(ContactSets, SmallInitialPenetrationsBecomeOffsetsLargeOnesAQuestion) {
    // 0.01 of overlap: g / E with E = area x characteristic length lies
    // below 0.05, so the gap is ignored and, with nonlinear groups, kept as
    // the pair's interference offset g / area.
    TwoBlocks model;
    model.upper_z = 0.99;
    set_up(model);
    CHARACTER_LENGTH();
    one_pair_by_hand(0.5);
    SET_NODE_NORMALS();
    const auto& c = S2S_COMMON;
    const double e = 0.5 * c.CHAR_LNTH;
    ASSERT_LT(0.01 / e, 0.05);
    S2S_MC_GAP(-1);
    for (std::int32_t p = 1; p <= 3; ++p) EXPECT_EQ(c.MC_GAP_REF(p, 1), 0.0) << p;
    EXPECT_NEAR(c.MC_GAP_OFFSET(1), 0.01 / 0.5, 1e-6);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(c.OPEN_RETRY, 0);

    // 0.1 of overlap lies beyond 0.05 of E: the interference question; Yes
    // switches the initial stiffness off and asks for one rebuild.
    fresh_records();
    model.upper_z = 0.9;
    set_up(model);
    CHARACTER_LENGTH();
    one_pair_by_hand(0.5);
    SET_NODE_NORMALS();
    ASSERT_GT(0.1 / (0.5 * c.CHAR_LNTH), 0.05);
    answers = {7};
    S2S_MC_GAP(-1);
    for (std::int32_t p = 1; p <= 3; ++p) EXPECT_NEAR(c.MC_GAP_REF(p, 1), 0.1, 1e-6) << p;
    EXPECT_EQ(c.MC_GAP_OFFSET(1), 0.0);
    EXPECT_TRUE(box_with("interfere"));
    EXPECT_EQ(CONTACT_SETUP.INTERF_SEEN, 1);
    EXPECT_EQ(CONTACT_SETUP.INTERF_NO_STIFF, 1);
    EXPECT_EQ(CONTACT_SETUP.INTERF_REBUILD, 1);
}

TEST_F(ContactSets, ShrinkFitPenetrationsAreNeverIgnored) {
    TwoBlocks model;
    model.kind = 33;
    model.upper_z = 0.99;
    set_up(model);
    CHARACTER_LENGTH();
    one_pair_by_hand(0.5);
    SET_NODE_NORMALS();
    S2S_MC_GAP(-1);
    const auto& c = S2S_COMMON;
    for (std::int32_t p = 1; p <= 3; ++p) EXPECT_NEAR(c.MC_GAP_REF(p, 1), 0.01, 1e-6) << p;
    EXPECT_EQ(c.MC_GAP_OFFSET(1), 0.0);
    EXPECT_TRUE(boxes.empty());  // shrink-fit models are not asked about interference
}

TEST(ShellSides, BackSideSetsFollowTheShellFaces) {
    std::vector<FaceRecord> faces(3);
    faces[0][0] = 1;
    faces[0][13] = 2;  // a shell face
    faces[1][0] = 2;
    faces[1][13] = 1;
    faces[2][0] = 3;
    faces[2][13] = 2;
    EXPECT_EQ(SHELL_SIDE_KIND(1, faces, 2), 1);
    EXPECT_EQ(SHELL_SIDE_KIND(2, faces, 1), 2);
    EXPECT_EQ(SHELL_SIDE_KIND(1, faces, 3), 3);
    EXPECT_EQ(SHELL_SIDE_KIND(2, faces, 2), 0);
    // Both sides on shells: set 1 of n1 = 2 gets copies at 3, 5 and 7.
    std::vector<SetEntry> sets(8);
    sets[0].flag = 1;
    sets[0].friction = 0.3f;
    sets[0].source = {1, 1};
    sets[0].target = {2, 3, 4};
    std::int64_t entries = 3;
    ADD_SHELL_SIDE_SETS(3, 1, 2, sets, entries);
    EXPECT_EQ(entries, 3 + 3 * 3);
    EXPECT_EQ(sets[2].source[1], 1);
    EXPECT_EQ(sets[2].target[1], -3);
    EXPECT_EQ(sets[2].target[2], -4);
    EXPECT_EQ(sets[4].source[1], -1);
    EXPECT_EQ(sets[4].target[2], 4);
    EXPECT_EQ(sets[6].source[1], -1);
    EXPECT_EQ(sets[6].target[1], -3);
    EXPECT_EQ(sets[6].flag, 1);
    EXPECT_FLOAT_EQ(sets[6].friction, 0.3f);
    EXPECT_EQ(sets[1].flag, 0);  // other slots untouched
}

namespace {

// ".SL3" with one directory entry of kind 27 whose block lies at byte
// 100: header at 699 (four integers, the third and fourth the face count),
// then the surface ids and the body numbers.
std::string sl3_bytes(const std::vector<std::int32_t>& surfaces, const std::vector<std::int32_t>& bodies,
                      std::size_t cut = 0) {
    std::vector<std::int32_t> words(1 + 5, 0);
    words[0] = 1;
    words[2] = 27;
    words[3] = 100;
    std::string out(699 + 16 + 4 * (surfaces.size() + bodies.size()), '\0');
    const auto put = [&](std::size_t at, std::int32_t v) {
        for (int b = 0; b < 4; ++b) out[at + static_cast<std::size_t>(b)] = static_cast<char>((v >> (8 * b)) & 0xFF);
    };
    for (std::size_t i = 0; i < words.size(); ++i) put(4 * i, words[i]);
    put(699 + 8, static_cast<std::int32_t>(surfaces.size()));
    put(699 + 12, static_cast<std::int32_t>(bodies.size()));
    for (std::size_t i = 0; i < surfaces.size(); ++i) put(699 + 16 + 4 * i, surfaces[i]);
    for (std::size_t i = 0; i < bodies.size(); ++i) put(699 + 16 + 4 * (surfaces.size() + i), bodies[i]);
    if (cut > 0) out.resize(out.size() - cut);
    return out;
}

// The two cubes with an automatic-contact condition (kind 27, entry 1,
// two faces) instead of a contact set.
TwoBlocks automatic_blocks() {
    TwoBlocks model;
    model.kind = 27;
    model.sources.clear();
    model.targets.clear();
    model.extra = "word .SL1 1 22 1\nword .SL1 1 121 2\n";
    return model;
}

} // namespace

TEST_F(ContactSets, AutomaticContactPairsTheFacesOfTwoBodies) {
    const TwoBlocks model = automatic_blocks();
    write_model(model.text());
    write_file("prob.SL3", sl3_bytes({1, 2}, {1, 2}));
    driver::RUN_FLAGS_DEFAULTS();
    driver::FILE_UNITS();
    modeldb::REGISTER_TABLES();
    driver::MODEL_READ();
    CHK_AUTO_CONTACT();
    EXPECT_EQ(S2S_CONTROL.automatic_contact, 1);
    EXPECT_TRUE(box_with("plane models only"));  // a solid model: the box, and the run goes on
    S2S_MC_SETS();
    AUTOCONTACT_INFO();
    EXPECT_EQ(AUTO_CONTACT_TABLES.NUM_ST, 1);
    S2S_MC_INFO();
    const auto& c = S2S_COMMON;
    EXPECT_EQ(c.MC_NSET, 1);
    EXPECT_EQ(c.MC_MAX_PARTNERS, 1);
    EXPECT_EQ(c.NMC_ENTITY, 2);
    EXPECT_EQ(c.NMC_FACE, 2);
    EXPECT_EQ(CONTACT_SETUP.MC_SET_COUNTS[1], 1);
    EXPECT_EQ(CONTACT_SETUP.MC_SET_COUNTS[2], 2);
    EXPECT_EQ(c.MC_ENTITY(2, 1), 1);  // the lower cube's faces carry the contact
    AUTOCONTACT_FREE();
    EXPECT_EQ(AUTO_CONTACT_TABLES.NUM_ST, 0);

    // A much softer upper cube: the pair's sides, measured body by body,
    // change roles.
    fresh_records();
    TwoBlocks soft_upper = automatic_blocks();
    soft_upper.upper_modulus = 2000.0;
    write_model(soft_upper.text());
    write_file("prob.SL3", sl3_bytes({1, 2}, {1, 2}));
    driver::RUN_FLAGS_DEFAULTS();
    driver::FILE_UNITS();
    modeldb::REGISTER_TABLES();
    driver::MODEL_READ();
    CHK_AUTO_CONTACT();
    S2S_MC_SETS();
    AUTOCONTACT_INFO();
    S2S_MC_INFO();
    EXPECT_EQ(c.MC_ENTITY(2, 1), 2);
    EXPECT_EQ(c.MC_FACE(2, 1), 1);
}

TEST_F(ContactSets, BadFaceListFilesStopTheRun) {
    struct Case {
        std::string name;
        std::string sl3;  // empty: no file
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no face-list file", "", "The file *.SL3 is not found"},
        {"a file cut short", sl3_bytes({1, 2}, {1, 2}, 6), "names 2 faces in directory entry 1"},
        {"a directory beyond the file", sl3_bytes({1, 2}, {1, 2}, 712), "names 1 directory entries"},
        {"a block beyond the file", sl3_bytes({1, 2}, {1, 2}, 700), "ends before byte 711"},
        {"an entry without faces", sl3_bytes({}, {}), "lists no surfaces"},
        {"face and body counts differ", sl3_bytes({1, 2}, {1}), "differs from its number of bodies"},
    };
    for (const auto& k : cases) {
        fresh_records();
        boxes.clear();
        write_model(automatic_blocks().text());
        std::filesystem::remove(dir() / "prob.SL3");
        if (!k.sl3.empty()) write_file("prob.SL3", k.sl3);
        EXPECT_NE(stop_reason([] { driver::MAIN_PROGRAM(); }), -1) << k.name;
        EXPECT_TRUE(box_with(k.text)) << k.name << ": " << (boxes.empty() ? "" : boxes.back().text);
    }
}

TEST_F(ContactSets, FirstPassCountsActiveContactsAndAsksForTheMode) {
    // Two cubes touching: both source faces find the target faces. The
    // first pass asks question 10646 (few active contacts): the hidden
    // answer keeps surface-to-surface elements, and the second pass builds
    // them with zero initial gaps.
    TwoBlocks model;
    run(model);
    EXPECT_TRUE(box_with("node-to-surface gap elements"));
    EXPECT_EQ(driver::SOLVER_CONTROL.contact_pass_mode, 2);
    const std::string trace = read_file("prob.VS0");  // the second pass's trace
    EXPECT_NE(trace.find("S2S_MC_ELEMENT: NMC_ACTIVE            2"), std::string::npos) << trace;
    EXPECT_NE(trace.find("S2S_MC_ELEMENT: w/contact MXKCOL"), std::string::npos);
    EXPECT_NE(trace.find("S2S_MC_GAP: GAP0_MIN GAP0_MAX   0.0000000000000000        0.0000000000000000"),
              std::string::npos)
        << trace;
}

TEST_F(ContactSets, ContactElementsOfTwoCubesAGapApart) {
    // Upper cube 0.01 above the lower one: each source triangle overlaps the
    // coincident target triangle (area 0.5) and touches the other only along
    // the diagonal, so each entity has one pair; every point sees the gap
    // -0.01 along the upward node normal, weighted by the integral of its
    // linear weight over the overlap (area / 3), so the weighted gap is
    // -0.01 x 0.5 / 3. All points open: one rebuild, then
    // the question whether to stop (hidden: go on).
    TwoBlocks model;
    model.upper_z = 1.01;
    model.extra = "element 30 1 1 0 9 10 12 11 13 14 16 15\n";  // no contact face
    set_up(model);
    CHARACTER_LENGTH();
    GET_EMAX();
    CHK_SOFT();
    // A bonded-surface mark made before (kind 1) outlives the rebuild.
    auto& c = S2S_COMMON;
    c.MC_ELEM_MAP.allocate(modeldb::MODEL_TABLES.ELEM_MAX, 3);
    c.MC_ELEM_RESULT.allocate(modeldb::MODEL_TABLES.ELEM_MAX, 2);
    c.MC_ELEM_MAP(1, 30) = 1;
    c.MC_ELEM_MAP(2, 30) = 7;
    c.MC_ELEM_RESULT(1, 30) = 5.0;
    S2S_CONTROL.two_pass = 1;  // a one-pass build, as in the second pass
    S2S_CONTROL.two_pass_mode = 2;
    S2S_MC_ELEMENT();
    ASSERT_EQ(c.pair_count(), 2);
    EXPECT_EQ(CONTACT_SETUP.active_entities, 2);
    for (std::int32_t m = 1; m <= 2; ++m) {
        EXPECT_NEAR(c.MC_PAIR_AREA(m), 0.5, 1e-9) << m;
        for (std::int32_t p = 1; p <= 3; ++p)
            EXPECT_NEAR(c.MC_GAP_REF(p, m), -0.01 * 0.5 / 3.0, 1e-7) << m << " " << p;
    }
    for (const std::int32_t node : {5, 6, 7, 8}) {
        const std::int32_t cn = c.MC_NODE_INDEX(node);
        EXPECT_NEAR(c.MC_NODE_NORMAL(3, cn), 1.0, 1e-12) << node;
        EXPECT_NE(c.MC_NODE_CAND(3, cn), 0) << node;
    }
    // Node 6 lies on the first source face only: after the rebuild it has
    // that entity's one slot, not a second one left from the first build.
    EXPECT_EQ(c.MC_NODE_CAND(4, c.MC_NODE_INDEX(6)), 1);
    EXPECT_EQ(c.MC_NODE_CAND(5, c.MC_NODE_INDEX(6)), 0);
    EXPECT_EQ(c.OPEN_RETRY, 1);
    EXPECT_TRUE(box_with("still open"));
    // Source face and one target face: 6 nodes of 3 DOFs.
    EXPECT_EQ(c.MC_ELEM_MAP(1, 30), 1);
    EXPECT_EQ(c.MC_ELEM_MAP(2, 30), 7);
    EXPECT_EQ(c.MC_ELEM_RESULT(1, 30), 5.0);
    EXPECT_EQ(c.MC_ELEM_MAP(1, 1), 2);  // the source element's contact mark, made again
    EXPECT_EQ(c.NNDMX_MC, 18);
    EXPECT_EQ(c.MC_KPACK.size(), 18 * 19 / 2);
    EXPECT_EQ(c.MC_KFULL.size(), 18 * 18);
}

TEST_F(ContactSets, TheIterativeSolverTakesNodeToSurfaceSetsWithoutAsking) {
    TwoBlocks model;
    model.kind = 1;
    write_model(model.text());
    driver::RUN_FLAGS_DEFAULTS();
    driver::FILE_UNITS();
    modeldb::REGISTER_TABLES();
    driver::MODEL_READ();
    driver::SOLVER_CONTROL.iterative = 1;
    S2S_MC_SETS();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(S2S_CONTROL.contact_sets, 1);
    EXPECT_EQ(modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, 1, 2), 2);
    restore_sl1_kinds();
    EXPECT_EQ(modeldb::DB_GET_INT(modeldb::FILE_TABLE.sl1, 1, 2), 1);
}

TEST_F(ContactSets, TooStiffSoftSpringsStopTheRun) {
    // h = characteristic length / highest element label (4 with the contact
    // elements) is about 0.2; a user stiffness of 1e9 exceeds h x EMIN.
    TwoBlocks model;
    model.extra = "control soft_spring_switch 1\ncontrol soft_spring_stiffness 1e9\n";
    EXPECT_NE(run(model), -1);
    EXPECT_NE(report_text().find("Error: Soft spring is too stiff"), std::string::npos);
    EXPECT_NE(read_file("prob.VS0").find("CHK_SOFT: VSOFT =    1000000000.0"), std::string::npos) << read_file("prob.VS0");
}

namespace {

// Two unit squares of plane elements, the upper one on the lower one; the
// contact edges given in the order whose in-plane normal points into their
// own element.
const char* const kTwoSquares =
    "control end_time 1.0\ncontrol input_increment 1.0\ncontrol SOLVER_OPTION 1\n"
    "control surface_contact_formulation 1\n"
    "material 1 ex=200000.0 nuxy=0.3\ngroup 1 42\n"
    "node 1 0 0 0\nnode 2 1 0 0\nnode 3 1 1 0\nnode 4 0 1 0\n"
    "node 5 0 1 0\nnode 6 1 1 0\nnode 7 1 2 0\nnode 8 0 2 0\n"
    "element 1 1 1 0 1 2 3 4\nelement 2 1 1 0 5 6 7 8\n"
    "restraint 1 111\nrestraint 2 111\n"
    "item .SL1 1 1=2 121=1 122=1 221=1 222=2\n"
    "item .SL2 1 11=2 12=1 20=2 21=1\nword .SL2 1 2 3 4\n"
    "item .SL2 2 11=2 12=2 20=2 21=2\nword .SL2 2 2 5 6\n";

} // namespace

TEST_F(ContactSets, PlaneModelEdgesPointAwayFromTheirElements) {
    // The set-up turns both edges so that e_z x (P2 - P1) points away.
    write_model(kTwoSquares);
    driver::RUN_FLAGS_DEFAULTS();
    driver::FILE_UNITS();
    modeldb::REGISTER_TABLES();
    driver::MODEL_READ();
    CHK_AUTO_CONTACT();
    S2S_MC_SETS();
    S2S_MC_INFO();
    const auto& c = S2S_COMMON;
    EXPECT_EQ(c.PLANE_MODEL, 1);
    EXPECT_EQ(c.NMC_ENTITY, 1);
    EXPECT_EQ(c.MC_ENTITY(3, 1), 2);
    EXPECT_EQ(element_nodes(3), (std::vector<std::int32_t>{4, 3}));
    EXPECT_EQ(c.MC_FACE(3, 1), 6);
    EXPECT_EQ(c.MC_FACE(4, 1), 5);
    EXPECT_EQ(c.MC_TARGET_NODES, 2);
    EXPECT_EQ(c.NMC_NODE, 2);
}

TEST_F(ContactSets, APlaneModelWithPairsIsNeverAskedForGapElements) {
    write_model(kTwoSquares);
    stop_reason([] { driver::MAIN_PROGRAM(); });  // the steps may end the run either way
    EXPECT_FALSE(box_with("node-to-surface gap elements"));
    EXPECT_EQ(driver::SOLVER_CONTROL.contact_pass_mode, 2);
    EXPECT_NE(read_file("prob.VS0").find("S2S_MC_ELEMENT: NMC_ACTIVE            1"), std::string::npos);
}

TEST_F(ContactSets, ContactFacesMustNameNodesOfTheModel) {
    struct Case {
        std::string name;
        Face face;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a node beyond the model", {{5, 6, 99}, 1, 1}, "contact face 1 of"},
        {"node 0 among the face's nodes", {{5, 0, 8}, 1, 1}, "names node 0, which is not in the model"},
        {"ten nodes", {{5, 6, 8, 7, 1, 2, 3, 4, 9, 10}, 1, 1}, "has 10 nodes (1 to 9)"},
    };
    for (const auto& k : cases) {
        fresh_records();
        boxes.clear();
        TwoBlocks model;
        model.faces[0] = k.face;
        EXPECT_NE(run(model), -1) << k.name;
        EXPECT_TRUE(box_with(k.text)) << k.name << ": " << (boxes.empty() ? "" : boxes.back().text);
    }
}

TEST_F(ContactSets, AShellSourceGetsItsBackSideAsASecondSourceSurface) {
    // A plate of two thin-shell triangles (library 63) 0.1 above the lower
    // cube: its faces are shell faces, so the set gets a copy whose source
    // surface is the plate turned over.
    TwoBlocks model;
    model.faces = {{{5, 6, 8}, 1, 2}, {{5, 8, 7}, 1, 2}, {{21, 22, 24}, 3, 1}, {{21, 24, 23}, 4, 1}};
    model.extra =
        "group 2 63\nreal 1 2 0.05\n"
        "node 21 0 0 1.1\nnode 22 1 0 1.1\nnode 23 0 1 1.1\nnode 24 1 1 1.1\n"
        "element 3 2 1 1 21 22 24\nelement 4 2 1 1 21 24 23\n";
    set_up(model);
    const auto& c = S2S_COMMON;
    EXPECT_EQ(c.SHELL_NORMAL, -1);
    // The plate (surface 1) stays the source: a shell side counts 1e-8 of
    // its modulus, so it is the softer side.
    EXPECT_EQ(c.MC_NSET, 2);
    EXPECT_EQ(c.NMC_ENTITY, 4);
    EXPECT_EQ(c.MC_ENTITY(2, 1), 3);
    EXPECT_EQ(c.MC_ENTITY(4, 1), 2);  // a shell face
    EXPECT_EQ(element_nodes(7), (std::vector<std::int32_t>{21, 24, 22}));  // turned over
    EXPECT_EQ(c.MC_ENTITY(1, 3), 2);
    EXPECT_EQ(c.MC_FACE(2, 1), 1);
    EXPECT_EQ(c.NMC_FACE, 2);
}

TEST_F(ContactSets, NodeToSurfaceSetsRunAsGapElements) {
    // A node-to-surface set left as it is goes to the gap elements: no
    // surface contact, and the run reaches its normal end.
    TwoBlocks model;
    model.kind = 1;
    EXPECT_EQ(run(model), -1);
    EXPECT_EQ(S2S_CONTROL.contact_sets, 0);
    EXPECT_EQ(S2S_COMMON.NMC_ENTITY, 0);
}

TEST_F(ContactSets, AutomaticContactInAPlaneModelPairsTheEdges) {
    // The squares' contact set replaced by an automatic condition over the
    // two edges (surfaces 1 and 2, bodies 1 and 2).
    std::string text = kTwoSquares;
    const std::string set_line = "item .SL1 1 1=2 121=1 122=1 221=1 222=2\n";
    text.replace(text.find(set_line), set_line.size(), "item .SL1 1 1=27 22=1 121=2\n");
    write_model(text);
    write_file("prob.SL3", sl3_bytes({1, 2}, {1, 2}));
    driver::RUN_FLAGS_DEFAULTS();
    driver::FILE_UNITS();
    modeldb::REGISTER_TABLES();
    driver::MODEL_READ();
    CHK_AUTO_CONTACT();
    EXPECT_EQ(S2S_CONTROL.automatic_contact, 1);
    EXPECT_EQ(AUTO_CONTACT_TABLES.AUTO_CONTACT, -1);
    EXPECT_TRUE(boxes.empty());  // no box: automatic contact is meant for plane models
    S2S_MC_SETS();
    AUTOCONTACT_INFO();
    S2S_MC_INFO();
    const auto& c = S2S_COMMON;
    EXPECT_EQ(c.NMC_ENTITY, 1);
    EXPECT_EQ(c.NMC_FACE, 1);
    EXPECT_EQ(element_nodes(3), (std::vector<std::int32_t>{4, 3}));
}

TEST_F(ContactSets, AYesToTheModeQuestionDropsTheContactElementsForTheGapPass) {
    TwoBlocks model;
    set_up(model);
    CHARACTER_LENGTH();
    GET_EMAX();
    CHK_SOFT();
    ASSERT_EQ(modeldb::MODEL_TABLES.ELEM_MAX, 4);
    answers = {7};
    EXPECT_NE(stop_reason([] { S2S_MC_ELEMENT(); }), -1);
    EXPECT_TRUE(box_with("node-to-surface gap elements"));
    EXPECT_EQ(S2S_CONTROL.two_pass_mode, 1);
    EXPECT_EQ(S2S_CONTROL.two_pass, 1);
    EXPECT_EQ(S2S_CONTROL.rerun, 1);
    EXPECT_EQ(driver::SOLVER_CONTROL.contact_pass_mode, 1);
    // The model's own elements and groups only; the contact group's row
    // cleared; no contact state file.
    EXPECT_EQ(modeldb::MODEL_TABLES.ELEM_MAX, 2);
    EXPECT_EQ(modeldb::MODEL_TABLES.ELEM_TOTAL, 2);
    EXPECT_EQ(modeldb::MODEL_TABLES.type_code.size(), 2u);
    EXPECT_EQ(modeldb::GROUP_COUNTS.highest_group, 1);
    EXPECT_EQ(modeldb::GROUP_TABLE.library_of(2), 0);
    EXPECT_FALSE(std::filesystem::exists(dir() / "prob.GC2"));
}

TEST_F(ContactSets, ARestartNeedsTheContactStateFileAndTakesItsSwitches) {
    TwoBlocks model;
    model.upper_z = 1.01;
    set_up(model);
    CHARACTER_LENGTH();
    S2S_CONTROL.two_pass = 1;
    S2S_CONTROL.two_pass_mode = 2;
    driver::SETUP_STATE.restart = true;
    modeldb::ANALYSIS_CONTROL.restart_step = 1;
    EXPECT_NE(stop_reason([] { S2S_MC_ELEMENT(); }), -1);
    EXPECT_TRUE(box_with("(.GC2), which is missing"));

    // With the file: the four switches at byte 48 (all-open seen, widened
    // points); a restart asks no question. (The stop above ended the run:
    // the set-up starts again.)
    fresh_records();
    boxes.clear();
    set_up(model);
    CHARACTER_LENGTH();
    S2S_CONTROL.two_pass = 1;
    S2S_CONTROL.two_pass_mode = 2;
    driver::SETUP_STATE.restart = true;
    modeldb::ANALYSIS_CONTROL.restart_step = 1;
    std::string gc2(64, '\0');
    gc2[48] = 1;
    gc2[52] = 1;
    write_file("prob.GC2", gc2);
    S2S_MC_ELEMENT();
    EXPECT_EQ(S2S_COMMON.OPEN_RETRY, 1);
    EXPECT_EQ(S2S_COMMON.OPEN_WIDEN, 1);
    EXPECT_EQ(CONTACT_SETUP.INTERF_SEEN, 0);
    EXPECT_EQ(CONTACT_SETUP.OPEN_REBUILD, 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(S2S_COMMON.pair_count(), 2);
}

TEST_F(ContactSets, FaceMeasuresOfTheSourceChoice) {
    // Materials: 1 with E = 200000, nu = 0.3; 3 without E, a Mooney-Rivlin
    // set (group 2) whose constants, items 127 and 128, give E = 6 (1000 +
    // 2000); 4 with neither, an Ogden set (group 3) whose four products of
    // items 408 + 3i and 420 + 3i give E = 1.5 (1 x 2 + 3 x 4 + ...).
    TwoBlocks model;
    model.extra =
        "material 3 nuxy=0.25\nword .MAT 3 126 f:1000 f:2000\n"
        "material 4 nuxy=0.0\nword .MAT 4 410 f:1\nword .MAT 4 413 f:3\nword .MAT 4 416 f:5\nword .MAT 4 419 f:7\n"
        "word .MAT 4 422 f:2\nword .MAT 4 425 f:4\nword .MAT 4 428 f:6\nword .MAT 4 431 f:8\n"
        "group 2 45 0 0 0 0 3\ngroup 3 45 0 0 0 0 6\n"
        "element 30 2 3 0 1 2 4 3 5 6 8 7\nelement 31 3 4 0 1 2 4 3 5 6 8 7\n";
    set_up(model);
    FaceRecord face{};
    face[1] = 1;
    face[2] = 3;
    face[3] = 1;  // nodes 1, 2, 5: two of them restrained (z = 0)
    face[4] = 2;
    face[5] = 5;
    face[12] = 8;
    face[13] = 1;
    EXPECT_FLOAT_EQ(SET_MODULUS(face), 200000.0f / 3.0f / 0.4f);
    EXPECT_EQ(FACE_FLAGGED_NODES(face), 2);
    EXPECT_FLOAT_EQ(FACE_AREA(face, false, node_copies()), 0.5f);
    face[13] = 2;  // a shell face counts 1e-8 of its modulus
    EXPECT_FLOAT_EQ(SET_MODULUS(face), 200000.0f / 3.0f / 0.4f * 1e-8f);
    face[13] = 1;
    face[1] = 30;
    EXPECT_FLOAT_EQ(SET_MODULUS(face), 18000.0f / 3.0f / 0.5f);
    face[1] = 31;
    EXPECT_FLOAT_EQ(SET_MODULUS(face), 1.5f * (2 + 12 + 30 + 56) / 3.0f);
    // A face of another kind than the model's takes no area.
    face[12] = 2;
    EXPECT_FLOAT_EQ(FACE_AREA(face, false, node_copies()), 1e-16f);
}

TEST_F(ContactSets, AnsweringYesRunsTheContactSetsAsGapElements) {
    TwoBlocks model;
    answers = {7};
    EXPECT_EQ(run(model), -1);
    EXPECT_TRUE(box_with("node-to-surface gap elements"));
    EXPECT_EQ(driver::SOLVER_CONTROL.contact_pass_mode, 1);
    // The second pass left the contact set to the gap elements.
    EXPECT_EQ(S2S_CONTROL.contact_sets, 0);
    EXPECT_EQ(mas_word(7, 73), 1);  // the mode the final report stores
}
