// The source/target rules, the model measures (characteristic length,
// modulus range, soft-spring floor, largest displacement) and the
// automatic-contact pair tables against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "modeldb/master_control.h"
#include "solver/contact/surface/automatic_contact.h"
#include "solver/contact/surface/contact_setup.h"
#include "solver/contact/surface/surface_data.h"

using namespace solver::contact;

namespace {

// Two faces per side, modulus 1000, both neighbour cosines 1, area 2, no
// restrained node, a single surface (turning cosine 1e8); fields 2, 3 and 6
// hold sums, as the set-up accumulates them.
SideDescriptor plain_side() { return {2.0f, 2000.0f, 2.0f, 1.0f, 2.0f, 0.0f, 1e8f}; }

struct ChoiceCase {
    std::string name;
    SideDescriptor source, target;
    std::int32_t swap;
};

SideDescriptor with(SideDescriptor d, std::size_t field, float value) {
    d[field] = value;
    return d;
}

} // namespace

TEST(SourceTargetChoice, RulesScoreBothSides) {
    const SideDescriptor p = plain_side();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<ChoiceCase> cases = {
        {"identical sides keep their roles", p, p, 0},
        {"a source without faces keeps the roles", with(p, 0, 0.0f), with(p, 1, 1e-9f), 0},
        {"a target without faces keeps the roles", with(p, 1, 1e-9f), with(p, 0, 0.0f), 0},
        // A shell side has 1e-8 of the solid's modulus.
        {"shell source against solid target", with(p, 1, 2000e-8f), p, 0},
        {"shell target against solid source", p, with(p, 1, 2000e-8f), 1},
        // 1 / 10 in double lies below the single-precision 0.1.
        {"modulus ratio 0.1 counts as below the single-precision 0.1", with(p, 1, 20000.0f), p, 1},
        {"modulus ratio 1/9 is not below 0.1", with(p, 1, 18000.0f), p, 0},
        // A softer target (INDEXT 10) against an unrestrained source with a
        // restrained target (INDEXS 10): a tie keeps the roles.
        {"softer target against restrained target ties", p, with(with(p, 1, 20e-6f), 5, 1.0f), 0},
        {"far softer target earns 20 and wins the tie breaker", p, with(with(p, 1, 2e-10f), 5, 1.0f), 1},
        {"neighbour cosine: source curved and target flat-positive", with(p, 2, -1.0f), p, 0},
        {"neighbour cosine: source positive and target not", p, with(p, 2, -1.0f), 1},
        {"larger target area: source kept", p, with(p, 4, 4.0f), 0},
        {"smaller target area: exchange", p, with(p, 4, 1.0f), 1},
        {"restrained source against free target", with(p, 5, 4.0f), p, 1},
        {"turning cosine 1e8 against a two-surface target", p, with(p, 6, 0.5f), 1},
        // 1e8 against 1e-5: ratio 1e-13 earns the extra 10 and beats a
        // restrained target (INDEXS 10).
        {"turning ratio below 1e-12 earns 20", p, with(with(p, 6, 1e-5f), 5, 1.0f), 1},
        {"turning ratio above 1e-12 earns 10 only", p, with(with(p, 6, 0.5f), 5, 1.0f), 0},
        {"a NaN modulus changes nothing", with(p, 1, nan), p, 0},
        {"a NaN turning cosine changes nothing", p, with(p, 6, nan), 0},
    };
    for (const auto& c : cases) {
        SideDescriptor s = c.source, t = c.target;
        EXPECT_EQ(GET_SOURCE_TARGET(s, t), c.swap) << c.name;
    }
}

TEST(SourceTargetChoice, AveragesTheDescriptorsInPlace) {
    SideDescriptor s = {4.0f, 800.0f, 2.0f, 0.1f, 3.0f, 6.0f, 0.0f}, t = plain_side();
    GET_SOURCE_TARGET(s, t);
    EXPECT_FLOAT_EQ(s[1], 200.0f);
    EXPECT_FLOAT_EQ(s[2], 0.5f);
    EXPECT_FLOAT_EQ(s[5], 1.5f);
    EXPECT_FLOAT_EQ(s[6], 1e-20f);  // a zero turning cosine is floored
    EXPECT_FLOAT_EQ(t[1], 1000.0f);
    EXPECT_FLOAT_EQ(s[3], 0.1f);  // the least cosine and the area stay sums
    EXPECT_FLOAT_EQ(s[4], 3.0f);
    // A side without faces leaves both descriptors as they were.
    SideDescriptor empty = {0.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f}, other = plain_side();
    GET_SOURCE_TARGET(empty, other);
    EXPECT_FLOAT_EQ(other[1], 2000.0f);
}

TEST(SourceTargetChoice, SwapExchangesTheWholeLists) {
    SurfaceList a{}, b{};
    a[0] = 3;
    a[1] = 5;
    a[2] = -6;
    a[3] = 7;
    b[0] = 1;
    b[1] = 9;
    SWAP_SURF_LISTS(a, b);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 9);
    EXPECT_EQ(a[2], 0);  // the longer list's tail does not stay behind
    EXPECT_EQ(a[3], 0);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[2], -6);
    EXPECT_EQ(b[3], 7);
}

TEST(ModelMeasures, CharacteristicLengthOfACubeSkipsUndefinedLabels) {
    // Unit cube corners as labels 1..8; label 9 is not a node.
    const std::vector<double> x{0, 1, 0, 1, 0, 1, 0, 1, 0}, y{0, 0, 1, 1, 0, 0, 1, 1, 0}, z{0, 0, 0, 0, 1, 1, 1, 1, 0};
    const std::vector<std::uint8_t> defined{1, 1, 1, 1, 1, 1, 1, 1, 0};
    const ModelSize s = model_size({x, y, z}, defined);
    EXPECT_DOUBLE_EQ(s.char_lnth, std::sqrt(0.75));
    EXPECT_DOUBLE_EQ(s.dist_max, std::sqrt(0.75));
    EXPECT_DOUBLE_EQ(s.dx2, 0.5);
    EXPECT_DOUBLE_EQ(s.dy2, 0.5);
    EXPECT_DOUBLE_EQ(s.dz2, 0.5);
    // A single node has no extent.
    const std::vector<double> one{3.0};
    const ModelSize single = model_size({one, one, one}, {});
    EXPECT_EQ(single.char_lnth, 0.0);
    EXPECT_EQ(single.dist_max, 0.0);
}

TEST(ModelMeasures, ModulusRangeAndSoftSpringFloor) {
    const std::vector<float> moduli{0.0f, 200000.0f, 70000.0f};
    const ModulusRange r = modulus_range(moduli);
    EXPECT_EQ(r.emin, 70000.0);
    EXPECT_EQ(r.emx, 200000.0);
    const ModulusRange none = modulus_range({});
    EXPECT_EQ(none.emin, 1e20);
    EXPECT_EQ(none.emx, 1e10);
    const std::vector<float> zeros{0.0f, 0.0f};
    const ModulusRange all_zero = modulus_range(zeros);
    EXPECT_EQ(all_zero.emin, 1e20);
    EXPECT_EQ(all_zero.emx, 1e10);

    // h = 10 / 10 = 1: the floor is EMX * 1e-12, the limit h * EMIN.
    double vsoft = 0.0;
    EXPECT_TRUE(soft_spring_floor(vsoft, 10.0, 10, r));
    EXPECT_DOUBLE_EQ(vsoft, 200000.0 * 1e-12);
    vsoft = 5.0;  // a user value above the floor stays
    EXPECT_TRUE(soft_spring_floor(vsoft, 10.0, 10, r));
    EXPECT_EQ(vsoft, 5.0);
    vsoft = 1e6;  // above h * EMIN
    EXPECT_FALSE(soft_spring_floor(vsoft, 10.0, 10, r));
}

TEST(ModelMeasures, LargestDisplacementAndSoftSpringDiagonal) {
    // Node 1: equations 1 and -2 (a negative number counts by its value);
    // node 2: equation 3, and 9 and 4 beyond the three equations.
    const std::vector<std::int32_t> ids{1, -2, 0, 0, 0, 0, 3, 9, 4, 0, 0, 0};
    const std::vector<double> u{3.0, 4.0, 12.0, 100.0};
    EXPECT_DOUBLE_EQ(MAX_NODE_DISP(u, ids, 3), 12.0);
    EXPECT_DOUBLE_EQ(MAX_NODE_DISP(u, {ids.data(), 6}, 3), 5.0);
    EXPECT_EQ(MAX_NODE_DISP(u, {}, 3), 0.0);

    auto& ac = modeldb::ANALYSIS_CONTROL;
    const double saved = ac.soft_spring_stiffness;
    ac.soft_spring_stiffness = 2.0;
    std::vector<double> k(6, 1.0);  // order 3: diagonals at 0, 3, 5
    ADD_SOFT_SPRINGS(k, 3);
    EXPECT_EQ(k, (std::vector<double>{3.0, 1.0, 1.0, 3.0, 1.0, 3.0}));
    ADD_SOFT_SPRINGS(k, 0);
    EXPECT_EQ(k, (std::vector<double>{3.0, 1.0, 1.0, 3.0, 1.0, 3.0}));
    ac.soft_spring_stiffness = saved;
}

TEST(AutomaticContact, BodyPairsInOrder) {
    std::vector<std::pair<int, int>> seen;
    std::int32_t a = 0, b = 0;
    for (std::int32_t k = 1; k <= 6; ++k) {
        AUTO_PAIR_NEXT(4, k, a, b);
        seen.emplace_back(a, b);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}));
}

TEST(AutomaticContact, CandidatePairsOfFacesOfDifferentBodies) {
    // Entry 1: bodies 1 (surfaces 10, 11), 2 (12, 13), 3 (14). Entry 2 lists
    // surface 10 again under a body of its own: one body, no pair.
    std::vector<AutoEntry> entries(2);
    entries[0].number = 1;
    entries[0].surfaces = {10, 11, 12, 13, 14};
    entries[0].bodies = {1, 1, 2, 2, 3};
    entries[1].number = 2;
    entries[1].surfaces = {10};
    entries[1].bodies = {7};
    const std::vector<float> friction{0.2f, 0.5f};
    AutoContactTables t;
    build_auto_tables(entries, friction, t);
    EXPECT_EQ(t.NAUTO_SET, 2);
    EXPECT_EQ(t.NAUTO_FACE, 5);
    EXPECT_EQ(t.NAUTO_BODY, 4);
    EXPECT_EQ(t.NAUTO_BODY_PAIR, 3);
    EXPECT_EQ(t.NUM_ST, 2 * 2 + 2 * 1 + 2 * 1);
    const std::vector<std::array<std::int32_t, 4>> pairs{{1, 1, 3, 2}, {1, 1, 4, 2}, {2, 1, 3, 2}, {2, 1, 4, 2},
                                                         {1, 1, 5, 3}, {2, 1, 5, 3}, {3, 2, 5, 3}, {4, 2, 5, 3}};
    EXPECT_EQ(t.AUTO_PAIRS, pairs);
    EXPECT_EQ(t.AUTO_PAIR_FRICTION, std::vector<float>(8, 0.2f));
    // The face listed twice keeps its first body; the second body's row
    // still lists it.
    EXPECT_EQ(t.AUTO_FACE_BODY[0], 1);
    EXPECT_EQ(t.AUTO_BODY_FACES[3], std::vector<std::int32_t>{1});
    EXPECT_EQ(t.AUTO_BODY_SURFS[0], (std::vector<std::int32_t>{10, 10, 11, 11, 10, 11}));
    EXPECT_EQ(t.AUTO_BODY_SURFS[2], (std::vector<std::int32_t>{14, 14, 14, 14}));
    EXPECT_TRUE(t.AUTO_BODY_SURFS[3].empty());
}

TEST(ContactPairs, EntitiesAppendTheirPairsOneAfterAnother) {
    auto& c = S2S_COMMON;
    c.reset();
    McEntityScratch first, second;
    first.id[0] = {4, 0, 1};
    first.id[1] = {5, 0, 2};
    first.src_weight[1][7] = 0.25;
    first.tgt_weight[0][35] = 0.5;
    first.area[0] = 1.5;
    first.area[1] = 2.5;
    first.shell_offsets[0] = {0.1, 0.0};
    first.shell_offsets[1] = {0.0, 0.2};
    second.id[0] = {9, 0, 4};
    second.area[0] = 3.5;
    append_entity_pairs(first, 1, 2);
    append_entity_pairs(second, 3, 1);
    EXPECT_EQ(c.MC_PAIR_ID(1, 3), 9);
    EXPECT_EQ(c.MC_PAIR_ID(3, 2), 2);
    EXPECT_EQ(c.MC_SRC_WEIGHT(8, 2), 0.25);
    EXPECT_EQ(c.MC_TGT_WEIGHT(36, 1), 0.5);
    EXPECT_EQ(c.MC_PAIR_AREA(3), 3.5);
    EXPECT_EQ(c.MC_SHELL_OFFSETS(2, 2), 0.2);
    EXPECT_EQ(c.MC_GAP.size(), 18);
    EXPECT_EQ(c.MC_SLIP_STATE.size(), 18);
    EXPECT_FALSE(c.MC_MU.allocated());  // no friction in the model
    EXPECT_EQ(c.MC_LEN[MC_LEN_ID - 1], 9);
    EXPECT_EQ(c.MC_LEN[MC_LEN_SRC_WEIGHT - 1], 3 * 36);
    EXPECT_EQ(c.MC_LEN[MC_LEN_SLIP - 1], 3 * 18);
    EXPECT_EQ(c.MC_LEN[MC_LEN_MU - 1], 0);
    c.reset();
}

TEST(SourceTargetChoice, NeighbourAndPairCosinesOfFaces) {
    // Nodes 1..3 a triangle in z = 0 (normal +z); 4..6 one tilted 60 degrees
    // about x (normal (0, -sin 60, cos 60)); 7, 8 a plane-model segment.
    const double s60 = std::sqrt(3.0) / 2.0;
    const std::vector<double> x{0, 1, 0, 0, 1, 0, 0, 1}, y{0, 0, 1, 0, 0, 0.5, 0, 0},
        z{0, 0, 0, 0, 0, s60, 0, 0};
    const NodeCoordView xyz{x, y, z};
    const auto face = [](std::int32_t id, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t kind) {
        FaceRecord f{};
        f[0] = id;
        f[2] = 3;
        f[3] = a;
        f[4] = b;
        f[5] = c;
        f[12] = kind;
        return f;
    };
    const std::vector<FaceRecord> faces{face(1, 1, 2, 3, 8), face(2, 1, 2, 3, 8), face(1, 4, 5, 6, 8),
                                        face(1, 1, 2, 3, 2)};
    // Face 1's neighbour is the next face of surface 1 and kind 8 (face 3);
    // face 3 has none after it and takes the nearest before (face 1).
    EXPECT_NEAR(FACE_SIZE_INFO(faces, 1, false, xyz), 0.5, 1e-6);
    EXPECT_NEAR(FACE_SIZE_INFO(faces, 3, false, xyz), 0.5, 1e-6);
    EXPECT_EQ(FACE_SIZE_INFO(faces, 2, false, xyz), 1e-16f);  // alone on its surface
    EXPECT_EQ(FACE_SIZE_INFO(faces, 4, false, xyz), 1e-16f);  // not the model's kind
    EXPECT_NEAR(FACE_PAIR_INFO(faces, 1, 2, false, xyz), 1.0, 1e-6);
    EXPECT_NEAR(FACE_PAIR_INFO(faces, 2, 3, false, xyz), 0.5, 1e-6);
    EXPECT_EQ(FACE_PAIR_INFO(faces, 1, 4, false, xyz), 0.0f);
    EXPECT_EQ(FACE_PAIR_INFO(faces, 0, 1, false, xyz), 0.0f);  // no face
    // Plane model: segment 7-8 along x has the normal e_z x (1, 0) = (0, 1);
    // its length is its area.
    const std::vector<FaceRecord> segments{face(5, 7, 8, 0, 2), face(5, 8, 7, 0, 2)};
    EXPECT_NEAR(FACE_SIZE_INFO(segments, 1, true, xyz), -1.0, 1e-6);
    EXPECT_FLOAT_EQ(FACE_AREA(segments[0], true, xyz), 1.0f);
}
