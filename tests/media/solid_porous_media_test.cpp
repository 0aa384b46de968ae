// Solid and porous media of a cell: a host that lists porous media per cell
// and names solids and axes, and the operations that answer porosity, flow
// resistance, conductivities, heat capacity and the per-subdomain scale.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <map>
#include <set>
#include <vector>

#include "media/host_services.h"
#include "media/media_prop.h"
#include "media/solid_cells.h"
#include "tests/media/test_host.h"

namespace {

using namespace substra;

// A host with the cell queries of the solid and porous operations; log and
// allocations go to a TestHost.
class CellHost final : public IProjectData {
public:
    TestHost base;
    // A cell without an entry gets an empty list and a successful answer, which differs from a
    // refusal.
    std::map<int, std::vector<std::pair<int, double>>> porous;  // by CellId: (porous id, weight)
    std::set<int> refuse;                                         // CellIds whose list is refused
    std::map<int, int> porousIndex;                               // porous id -> record
    std::map<const CellData*, int> solids;                        // solid index of a cell (-1 without)
    std::map<const CellData*, std::array<double, 9>> solidAxes;   // absent: the query fails
    std::map<int, std::array<double, 9>> porousAxes;              // identity without
    std::map<int, int> specialFirst, rotationAxis, matrixAxis;
    const HostSettings* settings = nullptr;
    std::vector<CellBlock> blocks;
    std::vector<SubdomainData> subdomains;

    // Formats into a fixed buffer, so text beyond 1023 characters is cut, and keeps the result as
    // one line that the tests compare whole.
    void Log(const char* format, ...) override {
        va_list ap;
        va_start(ap, format);
        char text[1024];
        std::vsnprintf(text, sizeof text, format, ap);
        va_end(ap);
        base.lines.emplace_back(text);
    }
    void Free(void** cell) override { base.Free(cell); }
    void* Alloc(std::size_t bytes, int tag) override { return base.Alloc(bytes, tag); }
    void* AllocZero(std::size_t count, std::size_t size, int tag) override { return base.AllocZero(count, size, tag); }
    IHostObject* FindObject(const char16_t* name) override { return base.FindObject(name); }
    int GetSubdomainCount() override { return static_cast<int>(subdomains.size()); }
    SubdomainData* GetSubdomain(int i) override { return &subdomains.at(i); }
    const void* GetSettingsRecord() override { return settings; }
    // Walks the blocks in order: null asks for the first, a block's address for the one after it,
    // and null comes back at the end. The index is found by pointer arithmetic, so the vector must
    // not be resized during a walk.
    void* NextCellBlock(void* previous) override {
        if (blocks.empty()) return nullptr;
        if (!previous) return &blocks[0];
        const auto next = static_cast<CellBlock*>(previous) - blocks.data() + 1;
        return next < static_cast<long>(blocks.size()) ? &blocks[next] : nullptr;
    }
    int GetSolidIndex(CellData* cell) override { return solids.count(cell) ? solids[cell] : -1; }
    void Register(void*) override {}
    bool GetAnisotropicSolidMaterialsProp(CellData* cell, double* axes) override {
        if (!solidAxes.count(cell)) return false;
        std::copy(solidAxes[cell].begin(), solidAxes[cell].end(), axes);
        return true;
    }
    // Hands out pointers into buffers kept per cell. Asking for another cell leaves them valid,
    // because map nodes do not move, but asking again for the same cell refills them. A refusal
    // leaves the three outputs untouched.
    bool GetPorousMedia(int cellId, int** ids, double** weights, int* count) override {
        if (refuse.count(cellId)) return false;
        auto& list = porous[cellId];
        idBuffer[cellId].clear();
        weightBuffer[cellId].clear();
        for (const auto& [id, w] : list) idBuffer[cellId].push_back(id), weightBuffer[cellId].push_back(w);
        *ids = idBuffer[cellId].data();
        *weights = weightBuffer[cellId].data();
        *count = static_cast<int>(list.size());
        return true;
    }
    int GetPorousIndex(int id) override { return porousIndex.count(id) ? porousIndex[id] : -1; }
    int GetThreadCount() override { return 1; }
    int PorousSpecialAxisIsFirst(int id) override { return specialFirst.count(id) ? specialFirst[id] : 0; }
    // Without an entry m keeps what the caller put there, so the identity has to be in place
    // before the call.
    void GetPorousAxes(CellData*, int id, int, double* m) override {
        if (porousAxes.count(id)) std::copy(porousAxes[id].begin(), porousAxes[id].end(), m);
    }
    int GetAnisotropicPorousRotationAxis(int id) override { return rotationAxis.count(id) ? rotationAxis[id] : 0; }
    int GetMatrixConductivityAxis(int id) override { return matrixAxis.count(id) ? matrixAxis[id] : 0; }

private:
    std::map<int, std::vector<int>> idBuffer;
    std::map<int, std::vector<double>> weightBuffer;
};

class SolidPorousMedia : public ::testing::Test {
protected:
    CellHost host;
    // Held by pointer so that TearDown can destroy the media while the host is still alive, and
    // then count what is left.
    std::unique_ptr<CMediaProp> owned = std::make_unique<CMediaProp>(&host);
    CMediaProp& media = *owned;
    SubdomainData sd{};
    CellData cell{};
    // The slots used by the tests are 0 for a solid cell's temperature, 1 to 3 for the mass flux,
    // 4 for the density, 8 for the viscosity and 9 for the matrix temperature.
    std::vector<double> state = std::vector<double>(16, 0.0);

    void SetUp() override {
        // These two indices tell the media where to read in the state: viscosity at 8, where
        // flow() writes it, and matrix temperature at 9.
        sd.iNNViscosity = 8;
        sd.iPorousT = 9;
        cell.CellId = 10;
        cell.nCV = 3;
        cell.pSubdomain = &sd;
        cell.pState = state.data();
    }
    // Destroying the media first gives its records and tables back to the host; a block still live
    // after that is a leak.
    void TearDown() override {
        owned.reset();
        EXPECT_EQ(host.base.live_blocks(), 0);
    }
    // n porous records, host ids 100 + i.
    PorousRecord& porous(int n, int i) {
        // The first call allocates the n records and registers their ids; later calls ignore n and
        // just pick record i. The memory comes from the host's allocator because the media
        // releases it there.
        if (!media.pPorous) {
            media.pPorous = alloc_zeroed<PorousRecord>(&host, n, kTagPorous);
            media.nPorous = n;
            for (int k = 0; k < n; ++k) host.porousIndex[100 + k] = k;
        }
        return media.pPorous[i];
    }
    // Both arrays are host allocations, so they can be released together with the record that
    // holds the table.
    void table(CountTable& t, std::vector<double> T, std::vector<double> v) {
        t.count = static_cast<int32_t>(T.size());
        t.T = copy_to_host(&host, T, kTagItemVector);
        t.values = copy_to_host(&host, v, kTagItemValues);
    }
    // Flow state: mass flux (rho u, rho v, rho w), density, viscosity.
    void flow(double u, double v, double w, double rho, double mu) {
        // The fluxes are stored multiplied by the density, so code that needs a speed has to
        // divide by slot 4 again.
        state[1] = rho * u, state[2] = rho * v, state[3] = rho * w, state[4] = rho, state[8] = mu;
    }
    const std::vector<std::string>& log() const { return host.base.lines; }
};

TEST_F(SolidPorousMedia, PorosityIsTheWeightedMeanOfTheCellsMedia) {
    porous(3, 0).Porosity = 0.4;
    porous(3, 1).Porosity = 0.8;
    double eps = 0;
    EXPECT_EQ(media.Porosity(&cell, &eps), 1.0);  // no porous media
    EXPECT_EQ(eps, 1.0);
    host.porous[10] = {{100, 0.25}, {101, 0.75}};
    // 0.25 * 0.4 + 0.75 * 0.8 = 0.7.
    EXPECT_DOUBLE_EQ(media.Porosity(&cell, &eps), 0.7);
    // A composite cell: every part's media.
    CellData parts[2] = {cell, cell};
    parts[0].CellId = 11;
    parts[1].CellId = 12;
    host.porous[11] = {{100, 1.0}};
    host.porous[12] = {{101, 3.0}};
    CellData composite = cell;
    // With this flag set, CellId holds the number of parts and CellParts points to them. Weights
    // are summed over both parts, 1 + 3 = 4, giving (0.4 + 2.4) / 4 = 0.7.
    composite.CellFlags = 1;
    composite.CellId = 2;
    composite.CellParts = parts;
    EXPECT_DOUBLE_EQ(media.Porosity(&composite, &eps), (0.4 + 3 * 0.8) / 4);
    // A refusal leaves 1; weights that sum to 0 too.
    host.refuse.insert(12);
    // One refused part is enough to drop the whole mean, although the other part still has a
    // usable list.
    EXPECT_EQ(media.Porosity(&composite, &eps), 1.0);
    host.porous[10] = {{100, 0.0}};
    EXPECT_EQ(media.Porosity(&cell, &eps), 1.0);
}

TEST_F(SolidPorousMedia, ResistanceLawsOfAnIsotropicMedium) {
    PorousRecord& r = porous(1, 0);
    host.porous[10] = {{100, 1.0}};
    flow(3, 0, 4, 2.0, 1.8e-5);  // speed 5
    const double w = 5, rho = 2, mu = 1.8e-5;
    struct Case {
        const char* what;
        int law;
        double div, expected;
    };
    r.DirLinA[0] = 7, r.DirLinB[0] = 11;
    r.DirDiameter[0] = 1e-3;
    r.Porosity = 0.4;
    // With speed 5 and density 2 the linear law gives 17.5 + 5.5 = 23. A divisor of 4 turns that
    // into 23 * 2 / 4 = 11.5, while a divisor of 0 means no scaling. The capillary law gives
    // 5.76e-4 / 8e-7 = 720.
    const Case cases[] = {
        {"linear", 1, 0, w * 7 / rho + 11 / rho},
        {"linear scaled", 1, 4, (w * 7 / rho + 11 / rho) * rho / 4},
        {"capillary", 2, 0, 32 * mu / (1e-6 * rho * 0.4)},
        {"unknown law", 9, 0, 0},
    };
    double tensor[9];
    for (const Case& c : cases) {
        r.ResistanceLaw = c.law;
        r.ResistanceDiv = c.div;
        EXPECT_EQ(media.PorousResistance(&cell, 0, state.data(), tensor), 1) << c.what;
        // Indices 0, 4 and 8 are the diagonal. The tolerance is relative to the expected value, so
        // the unknown law must give exact zeros.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(tensor[i], i % 4 == 0 ? c.expected : 0, 1e-9 * c.expected) << c.what;
    }
    // A host object's law: its value times mu / (D^2 rho).
    TestHostObject law;
    r.DirLawObject[0] = &law;
    r.ResistanceLaw = 3;
    r.ResistanceDiv = 0;
    media.PorousResistance(&cell, 0, state.data(), tensor);
    // The object answers 1, so the result is 1.8e-5 / (1e-6 * 2) = 9.
    EXPECT_NEAR(tensor[8], 1.0 * mu / (1e-6 * rho), 1e-12);
    // The object lives on this test's stack, so the record must let go of it before TearDown
    // destroys the media.
    r.DirLawObject[0] = nullptr;
}

TEST_F(SolidPorousMedia, TableLawInsideBelowAndAboveItsArguments) {
    PorousRecord& r = porous(1, 0);
    host.porous[10] = {{100, 1.0}};
    r.ResistanceLaw = 0;
    // The table value is divided by this number, the speed and the density to become a resistance.
    r.DirTableDiv[0] = 2;
    r.DirScale[0] = 1;
    r.DirTable1.count = 3;
    r.DirTable1.arguments = copy_to_host(&host, std::vector<double>{1.0, 2.0, 4.0}, kTagItemVector);
    r.DirTable1.values = copy_to_host(&host, std::vector<double>{10.0, 30.0, 50.0}, kTagItemValues);
    const double rho = 1.25;
    struct Case {
        double speed, expected;
    };
    // At 1.5 the table gives 20, and 20 / 3.75 = 5.33. At 0.5 the first value is scaled down to 5,
    // and 5 / 1.25 = 4. At 6 the last slope of 10 per unit gives 70, and 70 / 15 = 4.67.
    const Case cases[] = {
        {1.5, 20 / (1.5 * rho * 2)},                        // inside
        {0.5, 0.5 * (10.0 / 1) / (2 * 0.5 * rho)},          // below: proportional
        {6, (50 + (50 - 30) / 2.0 * (6 - 4)) / (2 * 6 * rho)},  // above: the last slope
    };
    double tensor[9];
    for (const Case& c : cases) {
        flow(c.speed, 0, 0, rho, 1e-5);
        media.PorousResistance(&cell, 0, state.data(), tensor);
        EXPECT_NEAR(tensor[0], c.expected, 1e-12) << c.speed;
    }
    // A mass-flux table takes rho w as its argument.
    flow(1.5, 0, 0, rho, 1e-5);
    r.DirMassFlux[0] = 1;
    media.PorousResistance(&cell, 0, state.data(), tensor);
    // The argument is now 1.5 * 1.25 = 1.875, so the table gives 27.5. The divisor still uses the
    // speed, 1.5 * 1.25 * 2 = 3.75, and the result is 7.33.
    EXPECT_NEAR(tensor[0], (10 + 20 * (1.875 - 1)) / (1.5 * rho * 2), 1e-12);
}

// Orthotropic media: each local axis is an eigenvector of the tensor with
// its direction's resistance.
TEST_F(SolidPorousMedia, AnisotropicTensorsFollowTheLocalAxes) {
    PorousRecord& r = porous(1, 0);
    host.porous[10] = {{100, 1.0}};
    r.ResistanceLaw = 1;
    r.DirLinA[0] = 1, r.DirLinA[1] = 2, r.DirLinA[2] = 3;
    const double c = std::cos(0.5), s = std::sin(0.5);
    host.porousAxes[100] = {c, -s, 0, s, c, 0, 0, 0, 1};  // columns: the local axes
    flow(2, 1, 0.5, 1.0, 1e-5);
    const double u[3] = {2, 1, 0.5};
    double local[3];
    // Projects the velocity on each column of the axes and takes the magnitude, since resistance
    // does not depend on the flow's sign. The second projection is negative here, about -0.08.
    for (int i = 0; i < 3; ++i) {
        const double* R = host.porousAxes[100].data();
        local[i] = std::fabs(R[i] * u[0] + R[3 + i] * u[1] + R[6 + i] * u[2]);
    }
    r.Anisotropy = 3;
    double tensor[9];
    media.PorousResistance(&cell, 1, state.data(), tensor);
    for (int i = 0; i < 3; ++i) {
        const double* R = host.porousAxes[100].data();
        const double axis[3] = {R[i], R[3 + i], R[6 + i]};
        const double expected = local[i] * r.DirLinA[i];
        for (int k = 0; k < 3; ++k) {
            // The tensor times a local axis must return that axis scaled by its own resistance,
            // which also fixes the off-diagonal terms without writing them out.
            const double image = tensor[3 * k] * axis[0] + tensor[3 * k + 1] * axis[1] + tensor[3 * k + 2] * axis[2];
            EXPECT_NEAR(image, expected * axis[k], 1e-12) << i << " " << k;
        }
    }
    // Unidirectional: the cross directions resist 1e9 times the axial one.
    r.Anisotropy = 1;
    host.specialFirst[100] = 1;
    // Without an entry the axes fall back to the identity, so the axial direction is x with speed
    // 2 and coefficient 1.
    host.porousAxes.erase(100);
    media.PorousResistance(&cell, 1, state.data(), tensor);
    EXPECT_NEAR(tensor[0], 2 * 1, 1e-12);
    EXPECT_NEAR(tensor[4], 1e9 * 2, 1e-3);
    EXPECT_NEAR(tensor[8], 1e9 * 2, 1e-3);
    // Axisymmetric about z: the other two at the perpendicular speed.
    r.Anisotropy = 2;
    host.specialFirst[100] = 0;
    host.rotationAxis[100] = 2;
    media.PorousResistance(&cell, 1, state.data(), tensor);
    // The rotation axis takes the first coefficient with the speed along z, 0.5 * 1. The other two
    // take the second one with the speed across it, sqrt(2 * 2 + 1 * 1) * 2 = 4.47.
    EXPECT_NEAR(tensor[8], 0.5 * 1, 1e-12);
    EXPECT_NEAR(tensor[0], std::sqrt(5.0) * 2, 1e-12);
    EXPECT_TRUE(log().empty());
    // 7 names no coordinate axis, so the medium is treated as if the host had answered 0: x
    // becomes the axis and tensor[0] is 2 * 1.
    host.rotationAxis[100] = 7;
    media.PorousResistance(&cell, 1, state.data(), tensor);
    EXPECT_EQ(log(), std::vector<std::string>{"Error: m_porosity.c(240) GetAnisotropicPorousRotationAxis return "
                                              "wrong value, reset result to case 0\n"});
    EXPECT_NEAR(tensor[0], 2 * 1, 1e-12);
}

TEST_F(SolidPorousMedia, ResistanceWithoutUsableWeightsIsZero) {
    PorousRecord& r = porous(1, 0);
    r.ResistanceLaw = 1;
    // A nonzero coefficient, so that a resistance computed in spite of the missing weights would
    // show.
    r.DirLinB[0] = 5;
    flow(1, 0, 0, 1, 1e-5);
    double tensor[9];
    host.porous[10] = {{100, 0.0}};
    // Weights that sum to 0 still count as an answered query and return 1; a refused list returns
    // 0. The tensor is cleared in both cases, so callers never read the uninitialized array.
    EXPECT_EQ(media.PorousResistance(&cell, 0, state.data(), tensor), 1);
    for (double v : tensor) EXPECT_EQ(v, 0);
    host.refuse.insert(10);
    EXPECT_EQ(media.PorousResistance(&cell, 0, state.data(), tensor), 0);
    for (double v : tensor) EXPECT_EQ(v, 0);
}

TEST_F(SolidPorousMedia, MatrixCoefficientAndHeatCapacityOfTheDominantMedium) {
    PorousRecord& a = porous(2, 0);
    PorousRecord& b = porous(2, 1);
    a.Porosity = 0.5;
    b.Porosity = 0.3;
    b.HasMatrix = 1;
    b.Coef.value = 40;
    b.CoefScaled = 1;
    b.CoefFactor = 0.5;
    b.CapacityFactor = 2;
    table(b.Capacity, {300, 500}, {1e6, 3e6});
    state[9] = 400;  // matrix temperature
    EXPECT_EQ(media.PorousMatrixCoefficient(&cell), 1e6);  // no porous media
    // The second medium dominates with 0.6, so its matrix data are used, while the porosity is
    // still the mean over both media.
    host.porous[10] = {{100, 0.4}, {101, 0.6}};
    // The scaled flag is set, so the coefficient is multiplied by its factor: 40 * 0.5 = 20.
    EXPECT_EQ(media.PorousMatrixCoefficient(&cell), 20);
    const double porosity = 0.4 * 0.5 + 0.6 * 0.3;
    // At 350 the table gives 1.5e6. Times the factor 2 and the mean porosity 0.2 + 0.18 = 0.38,
    // that is 1.14e6.
    EXPECT_DOUBLE_EQ(media.SolidHeatCapacityOfCell(&cell, 350), 2 * 1.5e6 * porosity);
    // A temperature of 0 stands for the cell's own matrix temperature: 400 from the state, where
    // the table gives 2e6.
    EXPECT_DOUBLE_EQ(media.SolidHeatCapacityOfCell(&cell, 0), 2 * 2e6 * porosity);
    b.CapacityIsBulk = 1;
    // A bulk capacity already refers to the whole volume, so the porosity factor is left out.
    EXPECT_DOUBLE_EQ(media.SolidHeatCapacityOfCell(&cell, 350), 2 * 1.5e6);
    host.porous[10] = {{100, 0.7}, {101, 0.3}};  // dominant medium without a matrix
    EXPECT_EQ(media.PorousMatrixCoefficient(&cell), 1e6);
    // Without a matrix the heat capacity falls back to a small positive number rather than 0.
    EXPECT_EQ(media.SolidHeatCapacityOfCell(&cell, 350), 0.1);
}

TEST_F(SolidPorousMedia, SolidConductivityOfBuiltInAndTabulatedSolids) {
    double values[3], axes[9];
    int count = 0;
    struct BuiltIn {
        int index;
        double value;
    };
    // Negative indices need no record. They answer one isotropic value, so the return is 0 and the
    // count 1.
    for (const BuiltIn& b : {BuiltIn{-1, 0}, BuiltIn{-2, 1000.0}, BuiltIn{-3, 50000}, BuiltIn{-4, 0}}) {
        host.solids[&cell] = b.index;
        EXPECT_EQ(media.SolidConductivity(&cell, values, &count, axes), 0) << b.index;
        EXPECT_EQ(values[0], b.value) << b.index;
        EXPECT_EQ(count, 1);
    }
    ASSERT_TRUE(media.AllocSolids(1));
    SolidRecord& s = media.pSolids[0];
    s.LambdaCount = 3;
    s.Lambda1.value = 10, s.Lambda2.value = 20, s.Lambda3.value = 30;
    host.solids[&cell] = 0;
    host.solidAxes[&cell] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Axes along the coordinate axes return 1, with one value per direction.
    EXPECT_EQ(media.SolidConductivity(&cell, values, &count, axes), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(values[2], 30);
    // Axes off the coordinate axes raise the flag to 2.
    const double c = std::cos(0.3), sn = std::sin(0.3);
    // A turn of 0.3 about z. Each row is one axis, so axes[1] is the y part of the first.
    host.solidAxes[&cell] = {c, sn, 0, -sn, c, 0, 0, 0, 1};
    EXPECT_EQ(media.SolidConductivity(&cell, values, &count, axes), 2);
    EXPECT_DOUBLE_EQ(axes[1], sn);
    // A zero direction drops out with its axis; two directions repeat the second.
    s.Lambda2.value = 0;
    host.solidAxes[&cell] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The values 10, 0, 30 shrink to 10, 30. The rows of the axes must be moved in step, or 30
    // would be applied along y.
    EXPECT_EQ(media.SolidConductivity(&cell, values, &count, axes), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[1], 30);
    EXPECT_EQ(axes[5], 1);  // the third axis moved up
    s.Lambda2.value = 20;
    s.LambdaCount = 2;
    media.SolidConductivity(&cell, values, &count, axes);
    // With two conductivities the output still has three entries: 10, 20, 20.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(values[2], 20);
    // The host cannot give the axes.
    host.solidAxes.erase(&cell);
    // An id of its own shows that the message names the cell that failed.
    cell.CellId = 77;
    EXPECT_EQ(media.SolidConductivity(&cell, values, &count, axes), 0);
    EXPECT_EQ(log(), std::vector<std::string>{"Error m_lambda_s.c(114): pProjectData->GetAnisotropicSolidMaterialsProp "
                                              "failed av->avid = 77\n"});
}

TEST_F(SolidPorousMedia, MatrixConductivityOfAPorousCell) {
    PorousRecord& r = porous(1, 0);
    host.porous[10] = {{100, 1.0}};
    double values[3], axes[9];
    int count = 0;
    EXPECT_EQ(media.SolidConductivity(&cell, values, &count, axes), 0);
    // A porous cell without a matrix gets a small nonzero conductivity.
    EXPECT_EQ(values[0], 0.0001);
    r.HasMatrix = 1;
    r.MatrixLambdaCount = 2;
    r.MatrixLambda1.value = 5;
    table(r.MatrixLambda2, {300, 500}, {1, 3});
    state[9] = 400;
    host.matrixAxis[100] = 2;
    // The first conductivity lies along the host's matrix axis, here z, and the second fills both
    // cross directions: 2, halfway between 1 at 300 and 3 at 500 for the matrix temperature 400.
    EXPECT_EQ(media.SolidConductivity(&cell, values, &count, axes), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 2);
    EXPECT_EQ(axes[2], 1);  // first axis: z
    // The cross axes may point any way as long as the three are orthonormal, so the dot products
    // are tested and not the components.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double dot = 0;
            for (int k = 0; k < 3; ++k) dot += axes[3 * i + k] * axes[3 * j + k];
            EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-15);
        }
}

TEST_F(SolidPorousMedia, ElectricConductivityIsTheReciprocalResistivity) {
    double values[3], axes[9];
    int count = 0;
    // The built-in solids conduct no electricity, whatever their thermal conductivity.
    for (int index = -4; index <= -1; ++index) {
        host.solids[&cell] = index;
        EXPECT_EQ(media.ElectricConductivity(&cell, values, &count, axes), 0);
        EXPECT_EQ(values[0], 0);
    }
    ASSERT_TRUE(media.AllocSolids(1));
    SolidRecord& s = media.pSolids[0];
    host.solids[&cell] = 0;
    host.solidAxes[&cell] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    s.LambdaCount = 3;
    s.Resistivity1.value = 0;     // no resistance: 1e20
    s.Resistivity2.value = 1e20;  // insulating: 0, dropped
    s.Resistivity3.value = 4;
    EXPECT_EQ(media.ElectricConductivity(&cell, values, &count, axes), 1);
    // The second direction was dropped, so values[1] belongs to the third: 1 / 4 = 0.25.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(values[0], 1e20);
    EXPECT_EQ(values[1], 0.25);
    // All insulating: one zero value, isotropic.
    s.Resistivity1.value = s.Resistivity3.value = 1e21;
    // With no direction left the result must still hold one entry, so that a caller can read
    // values[0].
    EXPECT_EQ(media.ElectricConductivity(&cell, values, &count, axes), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(values[0], 0);
    host.solidAxes.erase(&cell);
    EXPECT_EQ(media.ElectricConductivity(&cell, values, &count, axes), 0);
    EXPECT_EQ(log(), std::vector<std::string>{"Error m_sigma_ps.c(136): pProjectData->GetAnisotropicSolidMaterialsProp "
                                              "failed cv->avid = 10\n"});
}

TEST_F(SolidPorousMedia, DiffusivityAndHeatCapacityOfSolidCells) {
    double d = -1;
    host.solids[&cell] = -3;
    state[0] = 320;  // a solid cell's temperature
    // Returns the cell's solid index and hands the diffusivity back through the pointer.
    EXPECT_EQ(media.SolidDiffusivityOfCell(&cell, &d), -3);
    // The built-in solid's diffusivity is conductivity 1000 over the heat capacity, about 6.13e-4.
    EXPECT_DOUBLE_EQ(d, 1000 / 1.631e6);
    EXPECT_DOUBLE_EQ(media.SolidHeatCapacityOfCell(&cell, 0), 1.631e6);
    host.solids[&cell] = -1;
    EXPECT_EQ(media.SolidDiffusivityOfCell(&cell, &d), -1);
    // A solid without heat capacity gives 0 instead of a division by zero.
    EXPECT_EQ(d, 0);
    EXPECT_EQ(media.SolidHeatCapacityOfCell(&cell, 300), 0);
    ASSERT_TRUE(media.AllocSolids(1));
    SolidRecord& s = media.pSolids[0];
    s.Rho = 8000;
    s.Cp.value = 500;
    s.Lambda1.value = 16;
    host.solids[&cell] = 0;
    EXPECT_DOUBLE_EQ(media.SolidHeatCapacityOfCell(&cell, 0), 8000 * 500.0);
    media.SolidDiffusivityOfCell(&cell, &d);
    // 16 / 4e6 = 4e-6; the density enters through the volumetric heat capacity.
    EXPECT_DOUBLE_EQ(d, 16 / (8000 * 500.0));
}

TEST_F(SolidPorousMedia, SubdomainScaleFromTheCellsOfLimitedSubdomains) {
    host.subdomains.resize(3);
    host.subdomains[1].LimitLiquidOn = 1;
    host.subdomains[1].iSubdomain = 1;
    // The species index is a slot of the state, like the density at 4. The fraction is slot 5
    // divided by slot 4, which is why the loop multiplies it by 2.
    host.subdomains[1].iSpecies = 5;
    host.subdomains[0].iSubdomain = 0;
    std::vector<std::vector<double>> states(4, std::vector<double>(8, 0.0));
    std::vector<CellData> cells(4);
    const double fractions[4] = {0.2, 0.6, 0.4, 0.9};
    for (int k = 0; k < 4; ++k) {
        states[k][4] = 2.0;
        states[k][5] = 2.0 * fractions[k];
        cells[k].pState = states[k].data();
        // The last cell has the largest fraction, 0.9, but sits in subdomain 0, which has no
        // limit; it must not influence the scale.
        cells[k].pSubdomain = &host.subdomains[k == 3 ? 0 : 1];
    }
    // Two blocks, so the walk has to go on past the end of the first one.
    host.blocks = {{2, cells.data()}, {2, cells.data() + 2}};
    EXPECT_EQ(media.BuildSubdomainScale(1), 1);
    ASSERT_NE(media.pSubdomainScale, nullptr);
    // The largest of 0.2, 0.6 and 0.4, times 1e-5, is 6e-6.
    EXPECT_DOUBLE_EQ(media.pSubdomainScale[1], 0.6 * 1e-5);  // the largest fraction of subdomain 1
    EXPECT_EQ(media.pSubdomainScale[0], 0);
    EXPECT_EQ(host.base.live_blocks_with_tag(1447), 1);
    // A cell naming a subdomain outside the table is reported and skipped.
    SubdomainData stray = host.subdomains[1];
    // The table has three subdomains, so using 9 as an index would write outside the scale array.
    stray.iSubdomain = 9;
    cells[0].pSubdomain = &stray;
    EXPECT_EQ(media.BuildSubdomainScale(1), 1);
    EXPECT_EQ(log().size(), 1u);
    // A host setting switches the scale off.
    HostSettings settings{};
    settings.NoSubdomainScale = 1;
    host.settings = &settings;
    host.base.clear_log();
    // The stray cell is still there, so the empty log shows that the cells are not examined once
    // the setting is on.
    EXPECT_EQ(media.BuildSubdomainScale(1), 1);
    EXPECT_TRUE(log().empty());
}

TEST(SolidAxes, CompletedAxesAreOrthonormal) {
    // Covers first axes along each coordinate axis as well as slanted ones, since a fixed helper
    // direction would fail when it is parallel to the given axis.
    const double firsts[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6, 0.8, 0}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}};
    for (const auto& a : firsts) {
        double axes[9];
        CompleteAxes(a, axes);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double dot = 0;
                for (int k = 0; k < 3; ++k) dot += axes[3 * i + k] * axes[3 * j + k];
                EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-15);
            }
        // The given axis has to stay in the first row unchanged, so its first component is
        // compared exactly.
        EXPECT_EQ(axes[0], a[0]);
    }
}

} // namespace
