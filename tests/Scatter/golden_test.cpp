// Layouts pinned to values computed outside this code: surface mode on a
// two-triangle ground, the density sampler and its tables, and box mode in a
// rotated, unevenly scaled object.
//
// Every expected number comes from tests/Scatter/golden_values.py, a short
// standard-library script that models the generators, the cumulative pick,
// the barycentric mapping, the density tables and the box mapping from their
// written description, rounding each float operation to single precision in
// the order the description writes it (left to right). Rerun it and paste its
// output here if a scene below changes.
//
// Comparisons are bit for bit wherever that written order fixes every
// rounding: generator draws, picks, barycentric weights, surface positions,
// density tables. Where the description leaves the order of a sum open (a
// point or a normal under a general transform, the lengths of a transform's
// rows) the values are compared within 4 units in the last place.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "Scatter/DensityTable.h"
#include "Scatter/Distribution.h"
#include "Scatter/RandomGenerators.h"
#include "host/Max.h"
#include "support/MeshNodes.h"
#include "support/ScatterSetup.h"

namespace Nimbal {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

::testing::AssertionResult sameBits(const Pos& actual, const Pos& expected) {
    if (sameBits(actual.x, expected.x) && sameBits(actual.y, expected.y) && sameBits(actual.z, expected.z))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << actual.x << ", " << actual.y << ", " << actual.z
                                         << ") expected (" << expected.x << ", " << expected.y << ", " << expected.z
                                         << ")";
}

// Floats of one sign, counted apart in representable steps.
int64_t ulpDistance(float a, float b) {
    const auto ordered = [](float f) {
        const int32_t i = std::bit_cast<int32_t>(f);
        return i < 0 ? int64_t(INT32_MIN) - i : int64_t(i);
    };
    return std::llabs(ordered(a) - ordered(b));
}

::testing::AssertionResult withinUlps(const Dir& actual, const Dir& expected, int64_t ulps) {
    for (int k = 0; k < 3; ++k)
        if (ulpDistance(actual[k], expected[k]) > ulps)
            return ::testing::AssertionFailure()
                   << "component " << k << ": got " << actual[k] << " expected " << expected[k] << " ("
                   << ulpDistance(actual[k], expected[k]) << " ulp apart)";
    return ::testing::AssertionSuccess();
}

// Records where it is evaluated; its value is a function of the point.
class PointMap : public Texmap {
public:
    using Value = float (*)(const Point3& p, const Point3& uvw);
    explicit PointMap(Value v) : value_(v) {}
    float EvalMono(ShadeContext& sc) override {
        seen.push_back(sc.P());
        return value_(sc.P(), sc.UVW(1));
    }
    std::vector<Point3> seen;

private:
    Value value_;
};

class GoldenTest : public ::testing::Test {
protected:
    void TearDown() override { GetCOREInterface()->ResetScene(); }

    static INode* meshNode(const std::vector<Point3>& verts, const std::vector<std::array<DWORD, 3>>& faces,
                           const Matrix3& tm = Matrix3()) {
        return nimbaltest::MeshNode(verts, faces, tm, u"golden");
    }
    static INode* boxNode(const Point3& lo, const Point3& hi, const Matrix3& tm = Matrix3()) {
        return nimbaltest::BoxNode(lo, hi, tm, u"golden");
    }

    static DistributionInputs inputs(std::vector<std::pair<INode*, float>> dist,
                                     std::vector<std::pair<INode*, float>> scattered) {
        return nimbaltest::Inputs(std::move(dist), std::move(scattered));
    }
    static ScatterSettings settings(int32_t count, int32_t seed, int32_t randomType, int32_t scatterType) {
        return nimbaltest::Settings(count, seed, randomType, scatterType);
    }
};

// The generator states the layouts below start from, so that a failure there
// says whether the seeding or the placing moved.
TEST(GoldenSeeds, StatesBehindTheLayouts) {
    // The density sampler of seed 100: 100 * 2 - 578 wraps to 0xFFFFFE86.
    EXPECT_EQ(seedXorshift64Star(uint32_t(100) * 2u - 578u), 0xCF55479B3A6673A6ull);
    HaltonGenerator halton;
    halton.seed(5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(halton.dimension(k).index, 91565) << k;
}

// ---------------------------------------------------------------------------
// On surfaces: the quad (0, 0), (4, 0), (4, 2), (0, 3) moved to (10, -2, 0.5),
// relative density 1.5, so the triangles weigh 12 and 18 (cumulative 12, 30);
// scattered objects of frequencies 1 and 3. Sample dimension 3 picks the
// triangle, 1 and 2 place the point, 0 picks the object. Each triangle's
// texture corners are k times the unit axes (k = triangle + 1), so scale maps
// reading uvw report k times the barycentric weights (w0, w1, w2) exactly.

TEST_F(GoldenTest, SurfaceLayoutPicksTrianglesByTheFourthDimensionAndPlacesByBarycentricWeights) {
    INode* ground = meshNode({{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 3, 0}}, {{0, 1, 2}, {0, 2, 3}},
                             TransMatrix(Point3(10.f, -2.f, 0.5f)));
    Mesh& mesh = static_cast<TriObject*>(ground->GetObjectRef())->GetMesh();
    mesh.setNumTVerts(6);
    mesh.setNumTVFaces(2);
    const Point3 corners[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    for (int i = 0; i < 6; ++i) mesh.setTVert(i, corners[i]);
    mesh.mapFaces(1)[0] = TVFace(0, 1, 2);
    mesh.mapFaces(1)[1] = TVFace(3, 4, 5);
    PointMap u([](const Point3&, const Point3& uvw) { return uvw.x; });
    PointMap v([](const Point3&, const Point3& uvw) { return uvw.y; });
    PointMap w([](const Point3&, const Point3& uvw) { return uvw.z; });

    INode* pebble = boxNode(Point3(-0.1f, -0.1f, -0.1f), Point3(0.1f, 0.1f, 0.1f));
    INode* stone = boxNode(Point3(-0.2f, -0.2f, -0.2f), Point3(0.2f, 0.2f, 0.2f));
    DistributionInputs in = inputs({{ground, 1.5f}}, {{pebble, 1.f}, {stone, 3.f}});
    in.scaleMap[0] = &u;
    in.scaleMap[1] = &v;
    in.scaleMap[2] = &w;

    struct Expected {
        int32_t triangle;
        Pos position;
        Dir weights;  // w0, w1, w2
        int32_t object;
        float displayRandom;
    };
    struct Case {
        const char* what;
        int32_t randomType, seed;
        std::vector<Expected> instances;
    };
    // clang-format off
    const Case cases[] = {
        {"congruent, seed 7", 0, 7,
         {
             {1, {0x1.a3ebfp+3f, -0x1.70a2dcp-2f, 0x1p-1f}, {0x1.8b824p-3f, 0x1.8fafbep-1f, 0x1.adf64p-6f}, 1, 0x1.991e3p-3f},
             {1, {0x1.63aaecp+3f, -0x1.d8eda8p-1f, 0x1p-1f}, {0x1.18c0a8p-1f, 0x1.1d5762p-2f, 0x1.624eap-3f}, 1, 0x1.ad411p-1f},
             {1, {0x1.4937d6p+3f, -0x1.63eb2p-4f, 0x1p-1f}, {0x1.5a695cp-2f, 0x1.26fad4p-4f, 0x1.2debf8p-1f}, 1, 0x1.8d9d6p-3f},
             {0, {0x1.9753ap+3f, -0x1.ecd744p+0f, 0x1p-1f}, {0x1.4562fcp-2f, 0x1.4a25c6p-1f, 0x1.328bcp-5f}, 1, 0x1.9f9b08p-2f},
             {1, {0x1.5fed48p+3f, -0x1.b74facp-1f, 0x1p-1f}, {0x1.1288dap-1f, 0x1.fed478p-3f, 0x1.b7082p-3f}, 1, 0x1.420bbp-1f},
             {0, {0x1.b1a38cp+3f, -0x1.aa3cf8p+0f, 0x1p-1f}, {0x1.cb8e8p-4f, 0x1.70cb28p-1f, 0x1.570c2p-3f}, 1, 0x1.777p-9f},
         }},
        // Start index 91565; dimension 3 is the scrambling generator's draw.
        {"Halton, scrambled, seed 5", 1, 5,
         {
             {0, {0x1.56d72cp+3f, -0x1.e8fceep+0f, 0x1p-1f}, {0x1.a4a352p-1f, 0x1.116672p-3f, 0x1.70312p-5f}, 1, 0x1.207afp-2f},
             {0, {0x1.ab407ep+3f, -0x1.f6d098p-2f, 0x1p-1f}, {0x1.4bf818p-3f, 0x1.55b0fcp-4f, 0x1.824bdap-1f}, 1, 0x1.a7e384p-1f},
             {1, {0x1.6b58d6p+3f, -0x1.a38b4p-3f, 0x1p-1f}, {0x1.27aa5p-2f, 0x1.5ac6aep-2f, 0x1.7d8fp-2f}, 1, 0x1.18744p-5f},
             {1, {0x1.90bc2ep+3f, -0x1.2f751cp-2f, 0x1p-1f}, {0x1.c6627p-3f, 0x1.42f0bap-1f, 0x1.2ddaa8p-3f}, 0, 0x1.0d0bfp-3f},
             {1, {0x1.71ccb8p+3f, 0x1.1281dp-1f, 0x1p-1f}, {0x1.98788p-6f, 0x1.8e65c6p-2f, 0x1.2c0958p-1f}, 1, 0x1.24ad8p-3f},
             {1, {0x1.50592ep+3f, -0x1.c07222p-1f, 0x1p-1f}, {0x1.2a59cep-1f, 0x1.0592dcp-3f, 0x1.2882f4p-2f}, 1, 0x1.d15ffp-3f},
         }},
    };
    // clang-format on

    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(in, 0));
    ASSERT_EQ(dist.triangles().size(), 2);
    EXPECT_EQ(dist.triangles()[0].weight, 12.f);
    EXPECT_EQ(dist.triangles()[1].cumulativeWeight, 30.f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(dist.generate(settings(int32_t(c.instances.size()), c.seed, c.randomType, SCATTER_ON_SURFACES)),
                  ScatterDistribution::Outcome::Generated);
        ASSERT_EQ(dist.numInstances(), int32_t(c.instances.size()));
        for (int32_t i = 0; i < dist.numInstances(); ++i) {
            SCOPED_TRACE(i);
            const ScatterInstance& inst = dist.instance(i);
            const Expected& e = c.instances[size_t(i)];
            const float k = float(e.triangle + 1);
            EXPECT_TRUE(sameBits(inst.position, e.position));
            EXPECT_TRUE(sameBits(Pos(inst.scaleMapFactor), Pos(e.weights * k)));
            EXPECT_TRUE(sameBits(Pos(inst.normal), Pos(0.f, 0.f, 1.f)));
            EXPECT_EQ(inst.objectIndex, e.object);
            EXPECT_TRUE(sameBits(inst.displayRandom, e.displayRandom));
        }
    }
}

// ---------------------------------------------------------------------------
// Density map: a tiny triangle (weight 0.125) before a large one (195), so the
// first table is the smallest grid (the 50-sample floor: 7 x 7) and the
// sampler runs on into the second (9990.4 samples: 99 x 99). Seed 100: the
// sampler's value is 100 * 2 - 578, wrapped to 0xFFFFFE86. The map is 4 left
// of x = 0.25, else 2 below y = 2, else 0.5.

float stepDensity(const Point3& p, const Point3&) { return p.x < 0.25f ? 4.f : (p.y < 2.f ? 2.f : 0.5f); }

TEST_F(GoldenTest, DensitySamplerJittersCellsInRowOrderAndTablesMapCellsToRectangles) {
    INode* ground =
        meshNode({{0, 0, 0}, {0.5f, 0, 0}, {0, 0.25f, 0}, {20, 0, 0}, {0.5f, 10, 0}}, {{0, 1, 2}, {1, 3, 4}});
    PointMap density(stepDensity);
    DistributionInputs in = inputs({{ground, 1.f}}, {{boxNode(Point3(0, 0, 0), Point3(1, 1, 1)), 1.f}});
    in.densityMap = &density;
    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(in, 0));
    ASSERT_EQ(dist.generate(settings(4, 100, 0, SCATTER_ON_SURFACES)), ScatterDistribution::Outcome::Generated);

    // Cell (i, j) of an n x n grid is evaluated at a = (i + rb) / n,
    // b = (j + ra) / n, drawing ra before rb, cells in row order, one sampler
    // for all triangles in list order.
    ASSERT_EQ(density.seen.size(), size_t(7 * 7 + 99 * 99));
    struct Evaluation {
        size_t index;
        Pos position;
    };
    // clang-format off
    const Evaluation evaluations[] = {
        {0, {0x1.1fa33ap-6f, 0x1.66e3c4p-3f, 0.f}},   // triangle 0, cell (0, 0): a 0x1.6e4b12p-4, b 0x1.e0ede4p-4
        {1, {0x1.7ef6acp-6f, 0x1.9e928cp-3f, 0.f}},   // cell (0, 1): a 0x1.28a10ap-5, b 0x1.f722e2p-3
        {2, {0x1.0ef32ap-5f, 0x1.a22266p-3f, 0.f}},   // cell (0, 2): a 0x1.13560ap-5, b 0x1.717b2ep-2
        {49, {0x1.07aa04p-1f, 0x1.2703c8p+3f, 0.f}},  // triangle 1, cell (0, 0): a 0x1.8f86e8p-8, b 0x1.42298ap-7
    };
    // clang-format on
    for (const Evaluation& e : evaluations) {
        SCOPED_TRACE(e.index);
        const Point3& p = density.seen[e.index];
        EXPECT_TRUE(sameBits(Pos(p.x, p.y, p.z), e.position));
    }

    // Triangle 0's table in full: rectangles in the order the merge finds
    // them, u along a (rows), v along b (columns), and the running cdf.
    const DensityTable& small = dist.triangles()[0].density;
    struct Rect {
        float u0, v0, du, dv, density, cdf;
    };
    // clang-format off
    const Rect rects[] = {
        {0.f, 0.f, 0x1.24924ap-2f, 0x1p+0f, 0x1p+2f, 0x1.24924ap+0f},
        {0x1.24924ap-2f, 0.f, 0x1.249248p-3f, 0x1.b6db6ep-1f, 0x1p+2f, 0x1.a1f58ep+0f},
        {0x1.24924ap-2f, 0x1.b6db6ep-1f, 0x1.6db6dcp-1f, 0x1.249248p-3f, 0x1p+1f, 0x1.d6344p+0f},
        {0x1.b6db6ep-2f, 0.f, 0x1.24924cp-3f, 0x1.6db6dcp-1f, 0x1p+2f, 0x1.1f58d2p+1f},
        {0x1.b6db6ep-2f, 0x1.6db6dcp-1f, 0x1.249248p-1f, 0x1.249248p-3f, 0x1p+1f, 0x1.343eb2p+1f},
        {0x1.24924ap-1f, 0.f, 0x1.b6db6cp-2f, 0x1.24924ap-1f, 0x1p+2f, 0x1.b1a1f6p+1f},
        {0x1.24924ap-1f, 0x1.24924ap-1f, 0x1.b6db6cp-2f, 0x1.249248p-3f, 0x1p+1f, 0x1.c14e5ep+1f},
    };
    // clang-format on
    ASSERT_EQ(small.rects.size(), 7);
    for (int32_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        const DensityRect& r = small.rects[k];
        const Rect& e = rects[k];
        EXPECT_TRUE(sameBits(r.u0, e.u0) && sameBits(r.v0, e.v0) && sameBits(r.du, e.du) && sameBits(r.dv, e.dv))
            << r.u0 << " " << r.v0 << " " << r.du << " " << r.dv;
        EXPECT_TRUE(sameBits(r.density, e.density)) << r.density;
        EXPECT_TRUE(sameBits(small.cdf[k], e.cdf)) << small.cdf[k];
    }
    const int32_t lookup[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 3, 3, 3, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 7};
    ASSERT_EQ(small.lookup.size(), 29);
    for (int32_t k = 0; k < 29; ++k) EXPECT_EQ(small.lookup[k], lookup[k]) << k;
    EXPECT_TRUE(sameBits(small.lookupScale, 0x1.fe82fap+2f)) << small.lookupScale;

    // Remapping through it: a by the cdf, b kept within the rectangle.
    struct Remap {
        float a, ea, eb;
    };
    // clang-format off
    const Remap remaps[] = {
        {0.f, 0.f, 0x1p-1f},
        {0x1p-3f, 0x1.c14e6p-4f, 0x1p-1f},
        {0x1.333334p-2f, 0x1.0d956cp-2f, 0x1p-1f},
        {0x1.19999ap-1f, 0x1.d880bcp-2f, 0x1.6db6dcp-2f},
        {0x1.ccccccp-1f, 0x1.ccccc8p-1f, 0x1.24924ap-2f},
        {0x1.fffffcp-1f, 0x1.ffffc8p-1f, 0x1.492494p-1f},
    };
    // clang-format on
    for (const Remap& r : remaps) {
        SCOPED_TRACE(r.a);
        float a = r.a, b = 0.5f;
        small.remap(a, b);
        EXPECT_TRUE(sameBits(a, r.ea)) << a;
        EXPECT_TRUE(sameBits(b, r.eb)) << b;
    }

    // Triangle 1's table: its size, first rectangles and totals.
    const DensityTable& large = dist.triangles()[1].density;
    EXPECT_EQ(large.rects.size(), 67);
    // clang-format off
    const Rect firstLarge[] = {
        {0.f, 0.f, 0x1.45d174p-1f, 0x1p+0f, 0x1p-1f, 0.f},
        {0x1.45d174p-1f, 0.f, 0x1.4afd8p-7f, 0x1.4afd6ap-7f, 0x1p-1f, 0.f},
        {0x1.45d174p-1f, 0x1.4afd6ap-7f, 0x1.745d18p-2f, 0x1.4afd6ap-7f, 0x1p+1f, 0.f},
    };
    // clang-format on
    for (int32_t k = 0; k < 3 && k < large.rects.size(); ++k) {
        SCOPED_TRACE(k);
        const DensityRect& r = large.rects[k];
        const Rect& e = firstLarge[k];
        EXPECT_TRUE(sameBits(r.u0, e.u0) && sameBits(r.v0, e.v0) && sameBits(r.du, e.du) && sameBits(r.dv, e.dv) &&
                    sameBits(r.density, e.density))
            << r.u0 << " " << r.v0 << " " << r.du << " " << r.dv << " " << r.density;
    }
    EXPECT_TRUE(sameBits(large.cdf.top(), 0x1.0a57ecp+0f)) << large.cdf.top();
    EXPECT_TRUE(sameBits(large.lookupScale, 0x1.01979cp+8f)) << large.lookupScale;

    // The weights times the tables' mean densities, and the instances placed
    // through the large table (the tiny triangle is not picked by these four).
    EXPECT_TRUE(sameBits(dist.triangles()[0].weight, 0x1.c14e5ep-2f)) << dist.triangles()[0].weight;
    EXPECT_TRUE(sameBits(dist.triangles()[1].weight, 0x1.95c1f2p+7f)) << dist.triangles()[1].weight;
    EXPECT_TRUE(sameBits(dist.triangles()[1].cumulativeWeight, 0x1.96a29ap+7f));
    // clang-format off
    const Pos placed[] = {
        {0x1.253752p+3f, 0x1.432604p-1f, 0.f},  // rectangle 20: (a, b) -> (0x1.c168ecp-1, 0x1.e590aep-2)
        {0x1.d05718p+3f, 0x1.0b5a12p+0f, 0.f},  // rectangle 62: (0x1.9aa4b6p-1, 0x1.9ac46p-1)
        {0x1.291eb6p+4f, 0x1.78144p-2f, 0.f},   // rectangle 42: (0x1.db152ap-1, 0x1.ec8aeap-1)
        {0x1.b57812p+1f, 0x1.af10a8p-2f, 0.f},  // rectangle 49: (0x1.d5cd02p-1, 0x1.3fe72p-3)
    };
    // clang-format on
    ASSERT_EQ(dist.numInstances(), 4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(sameBits(dist.instance(i).position, placed[i])) << i;
}

// ---------------------------------------------------------------------------
// In bounding boxes: a plain box (-1, -1, 0)..(3, 1, 2) and a box
// (-1, -2, -0.5)..(3, 1, 1.5) scaled by (2, 0.5, 3), turned 35 degrees about
// (1, 2, 2) / 3 and moved to (10, 20, 30). Halton, scrambled, seed 5.
//
// The volume weight is |dx dy dz| times the lengths of the transform's three
// rows (row i = the i-th world coordinate of the axes' images), which for this
// object is 143.07, not its world volume of 72: the rotation mixes the uneven
// scales into every row. Instance 4 lands in the rotated box by that weight
// and would land in the plain one by world volume.

TEST_F(GoldenTest, BoxLayoutPlacesPointsInTheRotatedScaledBoxUnderItsTransform) {
    const Matrix3 turned(Point3(0x1.adb1bp+0f, 0x1.b0b6e8p-1f, -0x1.5e6898p-1f),
                         Point3(-0x1.5e6898p-3f, 0x1.cc8f0ep-2f, 0x1.16163p-3f),
                         Point3(0x1.44892ep+0f, -0x1.546caep-2f, 0x1.596b4ap+1f), Point3(10.f, 20.f, 30.f));
    INode* plain = boxNode(Point3(-1, -1, 0), Point3(3, 1, 2));
    INode* rotated = boxNode(Point3(-1, -2, -0.5f), Point3(3, 1, 1.5f), turned);
    INode* pebble = boxNode(Point3(-0.1f, -0.1f, -0.1f), Point3(0.1f, 0.1f, 0.1f));
    INode* stone = boxNode(Point3(-0.2f, -0.2f, -0.2f), Point3(0.2f, 0.2f, 0.2f));
    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(inputs({{plain, 1.f}, {rotated, 1.f}}, {{pebble, 2.f}, {stone, 1.f}}), 0));
    ASSERT_EQ(dist.distributionObjects().size(), 2);
    EXPECT_EQ(dist.distributionObjects()[0].volumeWeight, 16.f);
    EXPECT_LE(ulpDistance(dist.distributionObjects()[1].volumeWeight, 0x1.1e263cp+7f), 4)
        << dist.distributionObjects()[1].volumeWeight;
    EXPECT_LE(ulpDistance(dist.distributionObjects()[1].cumulativeVolume, 0x1.3e263cp+7f), 4);

    ASSERT_EQ(dist.generate(settings(8, 5, 1, SCATTER_IN_BOUNDING_BOX)), ScatterDistribution::Outcome::Generated);
    ASSERT_EQ(dist.numInstances(), 8);
    struct Expected {
        int32_t box;
        Pos position;
        int32_t object;
    };
    // Points in the plain box are exact whatever the order of the sums.
    // clang-format off
    const Expected expected[] = {
        {1, {0x1.28f6b2p+3f, 0x1.30dbfcp+4f, 0x1.da487cp+4f}, 1},  // local (-0x1.c3778cp-2, -0x1.676072p+0, -0x1.637ec8p-3)
        {0, {0x1.6fbbap-2f, -0x1.ca6678p-1f, 0x1.043796p-1f}, 0},
        {1, {0x1.89409ep+3f, 0x1.4a589cp+4f, 0x1.da35dp+4f}, 1},
        {1, {0x1.b979d8p+3f, 0x1.56fc4cp+4f, 0x1.da246ep+4f}, 0},
        {1, {0x1.ee8ab8p+3f, 0x1.5d42a4p+4f, 0x1.d82728p+4f}, 0},
        {1, {0x1.4ebfccp+3f, 0x1.384a8ep+4f, 0x1.016ab6p+5f}, 0},
        {1, {0x1.80c55p+3f, 0x1.42914p+4f, 0x1.0106b2p+5f}, 1},
        {1, {0x1.b3160cp+3f, 0x1.4c7518p+4f, 0x1.0093c4p+5f}, 0},
    };
    // clang-format on
    const Dir turnedNormal(0x1.b0b6e8p-2f, -0x1.c5e63ep-4f, 0x1.cc8f0ep-1f);
    for (int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const ScatterInstance& inst = dist.instance(i);
        const Expected& e = expected[i];
        if (e.box == 0) {
            EXPECT_TRUE(sameBits(inst.position, e.position));
            EXPECT_TRUE(sameBits(Pos(inst.normal), Pos(0.f, 0.f, 1.f)));
        } else {
            EXPECT_TRUE(withinUlps(Dir(inst.position), Dir(e.position), 4));
            EXPECT_TRUE(withinUlps(inst.normal, turnedNormal, 4));
        }
        EXPECT_EQ(inst.objectIndex, e.object);
        EXPECT_TRUE(sameBits(Pos(inst.scaleMapFactor), Pos(1.f, 1.f, 1.f)));
    }
}

}  // namespace
}  // namespace Nimbal
