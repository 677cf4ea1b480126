// The scatter's distribution engine: gathering from scene nodes, generation,
// density tables, instance transforms and the box index. Exact expected
// numbers were worked out by hand or with a separate script from the
// published generators, never from this code.
#include <gtest/gtest.h>

#include <cfloat>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Scatter/BoxIndex.h"
#include "Scatter/DensityTable.h"
#include "Scatter/Distribution.h"
#include "Scatter/RandomGenerators.h"
#include "Scatter/Scatter.h"
#include "core-interface/Debug.h"
#include "host/Max.h"
#include "support/MeshNodes.h"
#include "support/ScatterOracle.h"
#include "support/ScatterSetup.h"

namespace Nimbal {
namespace {

// Undefined and endless values used as coordinates, weights, picking targets and scale factors.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// A map whose value is any function of the shading context; it counts its
// evaluations.
class FunctionMap : public Texmap {
public:
    // A test map: every evaluation goes through the stored callable, so a test can make the value
    // depend on position, normal or texture coordinates.
    explicit FunctionMap(std::function<float(ShadeContext&)> f) : f_(std::move(f)) {}
    // The count is raised before the callable runs, so calls holds the exact number of samples
    // taken; the budget test and the map preparation test rely on it.
    float EvalMono(ShadeContext& sc) override {
        ++calls;
        return f_(sc);
    }
    // Records the time of each update; the preparation test expects exactly one entry, at the
    // scene's current time.
    void Update(TimeValue t, Interval&) override { updatedAt.push_back(t); }
    // Records the time of each file load and reports success with 1.
    int LoadMapFiles(TimeValue t) override {
        loadedAt.push_back(t);
        return 1;
    }

    // Starts at zero for each new map, which is why the budget test builds a fresh map for every
    // case.
    int calls = 0;
    std::vector<TimeValue> updatedAt, loadedAt;

private:
    std::function<float(ShadeContext&)> f_;
};

using MapPtr = std::unique_ptr<FunctionMap>;
// The value ignores the shading context. The caller owns the map through the unique_ptr unless it
// releases it, as the settings test does when it hands the map to a parameter block.
MapPtr constantMap(float v) {
    return std::make_unique<FunctionMap>([v](ShadeContext&) { return v; });
}

using Tri = std::array<int, 3>;

// Compares raw bit patterns: +0 and -0 differ, and two NaNs with the same bits are equal, which ==
// would not give.
bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
// Componentwise bit comparison, so a direction must match bit for bit on all three axes.
bool sameBits(const Dir& a, const Dir& b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z); }
bool sameBits(const Pos& a, const Pos& b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z); }

// Equal counts first; two empty lists are equal without reading their data.
bool sameInstances(const ScatterDistribution& a, const ScatterDistribution& b) {
    if (a.numInstances() != b.numInstances()) return false;
    // All instances are compared as raw bytes, so every field of every instance must match bit for
    // bit.
    return a.numInstances() == 0 ||
           std::memcmp(a.instances().data(), b.instances().data(), sizeof(ScatterInstance) * a.numInstances()) == 0;
}

using nimbaltest::BoxOf;
using nimbaltest::KeptByScan;

// Builds scene nodes and inputs through the support helpers. TearDown resets the scene and stops
// log capture after each test, so nodes and captured lines do not carry into the next test.
class DistributionTest : public ::testing::Test {
protected:
    void TearDown() override {
        ip_->ResetScene();
        DebugLog::stopCapture();
    }

    // Faces are given as int triples and turned into the support library's triangles. The
    // transform defaults to the identity and the name to "mesh".
    INode* meshNode(const std::vector<Point3>& verts, const std::vector<Tri>& faces, const Matrix3& tm = Matrix3(),
                    const char16_t* name = u"mesh") {
        std::vector<nimbaltest::Triangle> f;
        // Each corner index is cast to DWORD; the broken geometry test passes an index past the
        // vertex list on purpose.
        for (const Tri& t : faces) f.push_back({DWORD(t[0]), DWORD(t[1]), DWORD(t[2])});
        return nimbaltest::MeshNode(verts, f, tm, name);
    }
    INode* boxNode(const Point3& lo, const Point3& hi, const Matrix3& tm = Matrix3(), const char16_t* name = u"box") {
        return nimbaltest::BoxNode(lo, hi, tm, name);
    }
    // A flat rectangle from (x0, y0) to (x1, y1) at height z, placed by tm.
    INode* planeNode(float x0, float y0, float x1, float y1, float z = 0.f, const Matrix3& tm = Matrix3()) {
        return nimbaltest::PlaneNode(x0, y0, x1, y1, z, tm);
    }

    // A cube centred on its pivot with half side `half`; the default gives a unit cube from -0.5
    // to 0.5.
    INode* smallBox(float half = 0.5f) { return boxNode(Point3(-half, -half, -half), Point3(half, half, half)); }

    // Each pair is a node and its weight: a density for distribution nodes, a frequency for
    // scattered ones.
    static DistributionInputs inputs(std::vector<std::pair<INode*, float>> dist,
                                     std::vector<std::pair<INode*, float>> scattered) {
        return nimbaltest::Inputs(std::move(dist), std::move(scattered));
    }
    // The argument order is count, seed, random type, scatter type; the tests pass
    // SCATTER_ON_SURFACES or SCATTER_IN_BOUNDING_BOX, or an unknown mode.
    static ScatterSettings settings(int32_t count, int32_t seed, int32_t randomType, int32_t scatterType) {
        return nimbaltest::Settings(count, seed, randomType, scatterType);
    }

    // The host interface, taken once per fixture and used to create nodes, set the time and reset
    // the scene.
    Interface* ip_ = GetCOREInterface();
};

// ---------------------------------------------------------------------------
// Layouts

TEST_F(DistributionTest, CongruentLayoutInABoxFollowsTheGeneratorExactly) {
    // A box of size (4, 4, 1) with its low corner at (-2, 0, 1); these are the offset and scale in
    // the position formula below.
    INode* volume = boxNode(Point3(-2, 0, 1), Point3(2, 4, 2));
    DistributionInputs in = inputs({{volume, 1.f}}, {{smallBox(), 1.f}, {smallBox(), 1.f}});
    ScatterDistribution dist;
    // Gathering at time 0 has to succeed before generate has anything to place.
    ASSERT_TRUE(dist.gather(in, 0));
    // Four instances with seed 7 and random type 0; the two scattered cubes have equal frequency,
    // so the running frequencies are (1, 2).
    ASSERT_EQ(dist.generate(settings(4, 7, 0, SCATTER_IN_BOUNDING_BOX)), ScatterDistribution::Outcome::Generated);
    ASSERT_EQ(dist.numInstances(), 4);

    // Sample k of seed 7 gives u0..u4; position = (-2, 0, 1) + (4, 4, 1) * (u2, u3, u4),
    // object = first with cumulative frequency (1, 2) above 2 * u0.
    struct Expected {
        // The expected world position, as bit-exact hex floats.
        Pos position;
        int32_t object;
    };
    // clang-format off
    const Expected expected[] = {
        {{0x1.34ea88p+0f, 0x1.c14640p+1f, 0x1.ae04eep+0f}, 1},
        {{-0x1.4def60p-1f, 0x1.bf7610p+1f, 0x1.6cd83cp+0f}, 1},
        {{-0x1.4c4510p+0f, 0x1.02f1dcp+1f, 0x1.565cacp+0f}, 0},
        {{0x1.5bed90p-1f, 0x1.8faee0p-2f, 0x1.ada48ep+0f}, 1},
    };
    // clang-format on
    for (int i = 0; i < 4; ++i) {
        // Tags each failure with the instance index.
        SCOPED_TRACE(i);
        const ScatterInstance& inst = dist.instance(i);
        // Positions are compared by bits, not within a tolerance, so any change in the order of
        // the generator's float operations shows up here.
        EXPECT_TRUE(sameBits(inst.position, expected[i].position));
        EXPECT_EQ(inst.objectIndex, expected[i].object);
        // In box mode the normal is +z, and with no scale map the map factor is (1, 1, 1).
        EXPECT_TRUE(sameBits(inst.normal, Dir::UNIT_Z));
        EXPECT_TRUE(sameBits(inst.scaleMapFactor, Dir::ONES));
    }
    // The per-instance generator (seed 7 + 1337), eleven draws per instance:
    // r1 display, r2 unused, scale (r5, r4, r3), translate (r8, r7, r6), rotate (r11, r10, r9).
    const ScatterInstance& first = dist.instance(0);
    // Only instances 0 and 2 are spelled out; the third instance also carries object 0, so both
    // object choices are covered.
    EXPECT_EQ(first.displayRandom, 0x1.991e30p-3f);
    EXPECT_TRUE(sameBits(first.scaleRandom, Dir(0x1.86deb4p-1f, 0x1.dcb710p-1f, 0x1.1597c0p-4f)));
    EXPECT_TRUE(sameBits(first.translateRandom, Dir(0x1.b130d0p-1f, 0x1.d571dcp-1f, 0x1.86b140p-3f)));
    EXPECT_TRUE(sameBits(first.rotateRandom, Dir(0x1.9ac324p-1f, 0x1.c103d8p-1f, 0x1.867590p-2f)));
    const ScatterInstance& third = dist.instance(2);
    EXPECT_EQ(third.displayRandom, 0x1.8d9d60p-3f);
    EXPECT_TRUE(sameBits(third.scaleRandom, Dir(0x1.45fb90p-2f, 0x1.fa1fe4p-1f, 0x1.2d0b60p-3f)));
    EXPECT_TRUE(sameBits(third.translateRandom, Dir(0x1.6563e8p-1f, 0x1.851580p-3f, 0x1.e4eb40p-4f)));
    EXPECT_TRUE(sameBits(third.rotateRandom, Dir(0x1.6b0eb0p-2f, 0x1.ff36a0p-2f, 0x1.44aa20p-4f)));
}

// The two distributions use the same gathered inputs and differ only in the legacy flag.
TEST_F(DistributionTest, HaltonDiffersFromItsLegacyVariantOnlyInTheThirdDimension) {
    INode* volume = boxNode(Point3(-3, -1, 0), Point3(5, 2, 4));
    DistributionInputs in = inputs({{volume, 1.f}}, {{smallBox(), 1.f}, {smallBox(), 2.f}});
    ScatterDistribution current, legacy;
    ASSERT_TRUE(current.gather(in, 0));
    ASSERT_TRUE(legacy.gather(in, 0));
    // Random type 1 with 300 instances, so the comparison covers many samples of each dimension.
    ScatterSettings s = settings(300, 11, 1, SCATTER_IN_BOUNDING_BOX);
    current.generate(s);
    // The legacy flag is set after the first generate, so only the second distribution sees it.
    s.legacy = true;
    legacy.generate(s);
    ASSERT_EQ(current.numInstances(), 300);
    ASSERT_EQ(legacy.numInstances(), 300);
    // Counts the instances whose y coordinate changed; a bool adds 0 or 1.
    int differentY = 0;
    for (int i = 0; i < 300; ++i) {
        const ScatterInstance& a = current.instance(i);
        const ScatterInstance& b = legacy.instance(i);
        // In a box, sample dimension 3 is the y coordinate and nothing else.
        EXPECT_TRUE(sameBits(a.position.x, b.position.x));
        EXPECT_TRUE(sameBits(a.position.z, b.position.z));
        // Object choice, the per-instance random numbers and x and z must not depend on the legacy
        // flag.
        EXPECT_EQ(a.objectIndex, b.objectIndex);
        EXPECT_EQ(a.displayRandom, b.displayRandom);
        EXPECT_TRUE(sameBits(a.rotateRandom, b.rotateRandom));
        differentY += a.position.y != b.position.y;
    }
    // More than 290 of the 300 y values must differ; the rest may coincide by chance.
    EXPECT_GT(differentY, 290);
}

// A seed change must change the per-instance random numbers, while a random type change must
// change only positions and object choices.
TEST_F(DistributionTest, SeedChangesEverythingRandomTypeOnlyPositionsAndObjects) {
    INode* volume = boxNode(Point3(0, 0, 0), Point3(10, 10, 10));
    DistributionInputs in = inputs({{volume, 1.f}}, {{smallBox(), 1.f}, {smallBox(), 1.f}});
    // Each run builds a new distribution and hands it out through a unique_ptr, so all four
    // results can be compared side by side.
    const auto run = [&](int32_t seed, int32_t type) {
        auto d = std::make_unique<ScatterDistribution>();
        d->gather(in, 0);
        d->generate(settings(50, seed, type, SCATTER_IN_BOUNDING_BOX));
        return d;
    };
    // `again` repeats the settings of `base` and must give the same bytes.
    auto base = run(5, 0), otherType = run(5, 1), otherSeed = run(6, 0), again = run(5, 0);
    EXPECT_TRUE(sameInstances(*base, *again));
    int samePositions = 0, sameObjects = 0, sameRandomsOtherSeed = 0;
    for (int i = 0; i < 50; ++i) {
        const ScatterInstance& a = base->instance(i);
        const ScatterInstance& t = otherType->instance(i);
        const ScatterInstance& s = otherSeed->instance(i);
        // The per-instance random numbers are the same under both random types, since only the
        // position sampler changes.
        EXPECT_EQ(a.displayRandom, t.displayRandom);
        EXPECT_TRUE(sameBits(a.scaleRandom, t.scaleRandom));
        EXPECT_TRUE(sameBits(a.translateRandom, t.translateRandom));
        EXPECT_TRUE(sameBits(a.rotateRandom, t.rotateRandom));
        // Positions are compared with ==; no position may coincide across random types.
        samePositions += a.position == t.position;
        sameObjects += a.objectIndex == t.objectIndex;
        sameRandomsOtherSeed += a.displayRandom == s.displayRandom;
    }
    EXPECT_EQ(samePositions, 0);
    // With two objects of equal frequency about half the choices agree by chance, so fewer than 40
    // of 50 may match.
    EXPECT_LT(sameObjects, 40);
    // A new seed changes the display random number of every instance.
    EXPECT_EQ(sameRandomsOtherSeed, 0);
}

// Also covers a density map, a scale map and collision detection, which all have to repeat exactly
// as well.
TEST_F(DistributionTest, GeneratingTwiceGivesTheSameBits) {
    // This plane exists in the scene but is not listed in the inputs.
    planeNode(-5, -5, 5, 5);
    // The ground sits at z = 1.
    INode* ground = planeNode(-5, -5, 5, 5, 1.f);
    // A map between 0 and 1 that varies with x, used both as the density map and as the x scale
    // map.
    auto map = std::make_unique<FunctionMap>([](ShadeContext& sc) { return 0.5f + 0.5f * std::sin(sc.P().x); });
    DistributionInputs in = inputs({{ground, 1.f}}, {{smallBox(0.2f), 1.f}});
    in.densityMap = map.get();
    in.scaleMap[0] = map.get();
    ScatterSettings s = settings(2000, 3, 1, SCATTER_ON_SURFACES);
    // Collision rejection is switched on, so the kept subset must be reproducible too.
    s.collisionDetect = true;
    ScatterDistribution a, b;
    ASSERT_TRUE(a.gather(in, 0));
    a.generate(s);
    ASSERT_GT(a.numInstances(), 0);
    ASSERT_TRUE(b.gather(in, 0));
    b.generate(s);
    b.generate(s);  // again on the same lists: the density map is applied once
    // b was generated twice and must still match a, which was generated once.
    EXPECT_TRUE(sameInstances(a, b));
}

// ---------------------------------------------------------------------------
// Gathering

TEST_F(DistributionTest, SurfacePointsLieOnTheTransformedSurfaceWithItsNormal) {
    // Tilted, then stretched along z: a plain transform of the normal would
    // no longer be perpendicular to the surface.
    const Matrix3 tm = RotateXMatrix(0.6f) * ScaleMatrix(Point3(1.f, 1.f, 3.f)) * TransMatrix(Point3(1, 2, 3));
    // The plane from -1 to 1 on both local axes, placed by the tilted and stretched transform.
    INode* plane = planeNode(-1, -1, 1, 1, 0.f, tm);
    DistributionInputs in = inputs({{plane, 1.f}}, {{smallBox(), 1.f}});
    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(in, 0));
    // The quad gathers as two triangles.
    ASSERT_EQ(dist.triangles().size(), 2);
    dist.generate(settings(500, 2, 1, SCATTER_ON_SURFACES));
    ASSERT_EQ(dist.numInstances(), 500);

    // o is the world image of the corner (-1, -1, 0), a point on the transformed surface.
    const Pos o(tm.PointTransform(Point3(-1, -1, 0)).x, tm.PointTransform(Point3(-1, -1, 0)).y,
                tm.PointTransform(Point3(-1, -1, 0)).z);
    // ex and ey are the world images of the plane's local x and y axes; their cross product is the
    // true surface normal, which a stretched transform of local z would not give.
    const Point3 ex = tm.VectorTransform(Point3(1, 0, 0)), ey = tm.VectorTransform(Point3(0, 1, 0));
    const Dir surfaceNormal = normalize(cross(Dir(ex.x, ex.y, ex.z), Dir(ey.x, ey.y, ey.z)));
    for (int i = 0; i < dist.numInstances(); ++i) {
        const ScatterInstance& inst = dist.instance(i);
        // The offset from o has no part along the normal, so every instance lies on the plane.
        EXPECT_NEAR(dot(Dir(inst.position - o), surfaceNormal), 0.f, 1e-4f);
        // The normals are unit length and point the same way as the surface normal.
        EXPECT_NEAR(dot(inst.normal, surfaceNormal), 1.f, 1e-5f);
    }
    // Twice the world area of each half of the 2 x 2 square, summed.
    const float total = cross(Dir(ex.x, ex.y, ex.z), Dir(ey.x, ey.y, ey.z)).length() * 8.f;
    // Each half square has world edges 2 ex and 2 ey, so its weight is |2 ex × 2 ey| = 4 |ex ×
    // ey|; the two halves sum to 8 |ex × ey|, and the second triangle's running weight holds that
    // total.
    EXPECT_NEAR(dist.triangles()[1].cumulativeWeight, total, 1e-4f);
}

TEST_F(DistributionTest, WeightsVolumesAndBaseTransformsFromTheNodes) {
    // Densities scale the weights; the bounding box is in object space and
    // its volume is scaled by the lengths of the transform's rows.
    INode* a = planeNode(0, 0, 2, 1);
    // A 1 x 2 x 3 box stretched by 2 along x: its object space volume is 6 and its row lengths are
    // (2, 1, 1).
    INode* b = boxNode(Point3(0, 0, 0), Point3(1, 2, 3), ScaleMatrix(Point3(2, 1, 1)));
    INode* s = smallBox();
    // The scattered node is turned 90 degrees about z and moved to (5, 6, 7).
    Matrix3 nodeTm = RotateZMatrix(HALFPI) * TransMatrix(Point3(5, 6, 7));
    s->SetNodeTM(0, nodeTm);
    // The object offset moves the geometry by 1 along the node's x axis.
    s->SetObjOffsetTM(TransMatrix(Point3(1, 0, 0)));
    DistributionInputs in = inputs({{a, 3.f}, {b, 0.5f}}, {{s, 2.f}});
    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(in, 0));

    const auto& tris = dist.triangles();
    // The plane's two triangles, then two triangles for each of the box's six faces.
    ASSERT_EQ(tris.size(), 2 + 12);
    EXPECT_FLOAT_EQ(tris[0].weight, 2.f * 3.f);  // |(p2 - p0) x (p1 - p0)| of a 2 x 1 half square, times 3
    // Both halves of the plane weigh 6, so the running weight after the second is 12.
    EXPECT_FLOAT_EQ(tris[1].cumulativeWeight, 12.f);
    const auto& objs = dist.distributionObjects();
    ASSERT_EQ(objs.size(), 2);
    // The box is kept in object space, without the node's stretch.
    EXPECT_EQ(objs[1].bboxMax, Pos(1, 2, 3));
    // Volume 1 * 2 * 3 = 6, times the row length 2 from the x stretch, times the density 0.5,
    // gives 6.
    EXPECT_FLOAT_EQ(objs[1].volumeWeight, 6.f * 0.5f * 2.f);
    EXPECT_FLOAT_EQ(objs[1].cumulativeVolume, objs[0].volumeWeight + objs[1].volumeWeight);
    // A flat plane has a bounding box volume of zero.
    EXPECT_EQ(objs[0].volumeWeight, 0.f);  // flat

    const auto& scattered = dist.scatteredObjects();
    ASSERT_EQ(scattered.size(), 1);
    // The cube's object space box, unaffected by the node's rotation and offset.
    EXPECT_EQ(scattered[0].bboxMin, Pos(-0.5f, -0.5f, -0.5f));
    // With one scattered object, its running frequency is its own frequency, 2.
    EXPECT_EQ(scattered[0].cumulativeFrequency, 2.f);
    // The node's rotation, and the object offset (in world terms) as translation.
    const AffineTm& base = scattered[0].baseTm;
    // The object TM's translation minus the node's translation: the offset (1, 0, 0) turned by the
    // node's 90 degree rotation.
    const Point3 offset = s->GetObjectTM(0).GetTrans() - nodeTm.GetTrans();
    for (int i = 0; i < 3; ++i) {
        // Column 3 of the base transform holds that world offset.
        EXPECT_EQ(base.m[i][3], offset[i]);
        // The 3 x 3 part of the base is the transpose of the node's rotation rows: entry (i, j) is
        // component i of row j.
        for (int j = 0; j < 3; ++j) EXPECT_EQ(base.m[i][j], nodeTm.GetRow(j)[i]);
    }
}

// Weights near the top of the float range: picks still follow the ratios,
// and weights scaled by a power of two give the same layout bit for bit.
TEST_F(DistributionTest, HugeWeightsKeepTheirRatios) {
    // The two boxes lie on either side of x = 0, so the sign of x tells which one was picked.
    INode* left = boxNode(Point3(-10, -1, 0), Point3(-8, 1, 1), Matrix3(), u"left");
    INode* right = boxNode(Point3(8, -1, 0), Point3(10, 1, 1), Matrix3(), u"right");
    INode* pebble = smallBox(0.1f);
    // Gathers, generates 400 instances with random type 0, and counts the instances on the left
    // box.
    auto share = [&](float leftWeight, float rightWeight, float frequency, int scatterType) {
        ScatterDistribution dist;
        EXPECT_TRUE(dist.gather(inputs({{left, leftWeight}, {right, rightWeight}}, {{pebble, frequency}}), 0));
        EXPECT_EQ(dist.generate(settings(400, 5, 0, scatterType)), ScatterDistribution::Outcome::Generated);
        int onLeft = 0;
        for (int32_t i = 0; i < dist.numInstances(); ++i) onLeft += dist.instance(i).position.x < 0.f;
        return std::pair{onLeft, dist.numInstances()};
    };
    // clang-format off
    const struct {
        const char* what;
        // The weights of the left box, the right box and the single pebble.
        float leftWeight, rightWeight, frequency;
        // Bounds on how many of the 400 instances may land on the left box.
        int minLeft, maxLeft;
    } cases[] = {
        {"one huge weight", 3e38f, 1.f, 1.f, 400, 400},
        {"two huge densities", 1e36f, 1e36f, 1.f, 150, 250},
        {"huge frequency", 1.f, 1.f, 3e38f, 150, 250},
        {"largest float", FLT_MAX, FLT_MAX, FLT_MAX, 150, 250},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Every case runs on surfaces and in boxes; in box mode the densities multiply equal
        // volumes of 2 * 2 * 1.
        for (int type : {SCATTER_ON_SURFACES, SCATTER_IN_BOUNDING_BOX}) {
            SCOPED_TRACE(std::string(c.what) + (type == SCATTER_ON_SURFACES ? " on surfaces" : " in boxes"));
            const auto [onLeft, count] = share(c.leftWeight, c.rightWeight, c.frequency, type);
            // Huge weights may not reduce the count; with one weight far above the other, all 400
            // go left.
            EXPECT_EQ(count, 400);
            EXPECT_GE(onLeft, c.minLeft);
            EXPECT_LE(onLeft, c.maxLeft);
        }
    }

    // Scaling the densities by 2^100 keeps every ratio exact, and 2e30f is exactly twice 1e30f in
    // float, so the frequency ratio stays exactly 1:2.
    for (int type : {SCATTER_ON_SURFACES, SCATTER_IN_BOUNDING_BOX}) {
        ScatterDistribution plain, scaled;
        ASSERT_TRUE(plain.gather(inputs({{left, 3.f}, {right, 1.f}}, {{pebble, 1.f}, {smallBox(), 2.f}}), 0));
        ASSERT_TRUE(scaled.gather(inputs({{left, std::ldexp(3.f, 100)}, {right, std::ldexp(1.f, 100)}},
                                         {{pebble, 1e30f}, {smallBox(), 2e30f}}),
                                  0));
        plain.generate(settings(300, 8, 1, type));
        scaled.generate(settings(300, 8, 1, type));
        // On failure the mode is printed.
        EXPECT_TRUE(sameInstances(plain, scaled)) << type;
    }
}

TEST_F(DistributionTest, DistributionMeshesAreReadThroughTheObjectOffset) {
    // A moved pivot moves the node, not the surface the user sees.
    INode* plane = planeNode(0, 0, 1, 1);
    // The node sits at x = 10.
    plane->SetNodeTM(0, TransMatrix(Point3(10, 0, 0)));
    // The offset raises the geometry to z = 5 without moving the node.
    plane->SetObjOffsetTM(TransMatrix(Point3(0, 0, 5)));
    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(inputs({{plane, 1.f}}, {{smallBox(), 1.f}}), 0));
    dist.generate(settings(100, 1, 1, SCATTER_ON_SURFACES));
    ASSERT_EQ(dist.numInstances(), 100);
    for (const ScatterInstance& inst : dist.instances()) {
        // The plane is at local z 0, so with the offset every instance is exactly at z = 5.
        EXPECT_EQ(inst.position.z, 5.f);
        EXPECT_GE(inst.position.x, 10.f);
        // The unit plane starts at the node's x of 10, so x stays within [10, 11].
        EXPECT_LE(inst.position.x, 11.f);
    }
}

TEST_F(DistributionTest, TextureCoordinatesComeFromChannelOneOrElseFromWorldPositions) {
    INode* plain = planeNode(0, 0, 10, 10);
    INode* mapped = planeNode(0, 0, 10, 10);
    // Only this plane gets channel 1 texture coordinates, which run from 0 to 1 across its 10 x 10
    // extent, so u = x / 10.
    Mesh& mesh = static_cast<TriObject*>(mapped->GetObjectRef())->GetMesh();
    mesh.setNumTVerts(4);
    mesh.setNumTVFaces(2);
    const Point3 uv[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) mesh.setTVert(i, uv[i]);
    // Two map faces cover the quad, with indices into the four uv corners.
    mesh.mapFaces(1)[0] = TVFace(0, 1, 2);
    mesh.mapFaces(1)[1] = TVFace(0, 2, 3);

    // u reports the channel 1 u coordinate, p the world y and n the z of the normal.
    auto u = std::make_unique<FunctionMap>([](ShadeContext& sc) { return sc.UVW(1).x; });
    auto p = std::make_unique<FunctionMap>([](ShadeContext& sc) { return sc.P().y; });
    auto n = std::make_unique<FunctionMap>([](ShadeContext& sc) { return sc.Normal().z; });
    for (INode* node : {plain, mapped}) {
        SCOPED_TRACE(node == plain ? "world positions" : "channel 1");
        DistributionInputs in = inputs({{node, 1.f}}, {{smallBox(), 1.f}});
        // The three maps fill the x, y and z scale map slots, so each instance's map factor
        // records what each map returned at its position.
        in.scaleMap[0] = u.get();
        in.scaleMap[1] = p.get();
        in.scaleMap[2] = n.get();
        ScatterDistribution dist;
        ASSERT_TRUE(dist.gather(in, 0));
        dist.generate(settings(50, 4, 1, SCATTER_ON_SURFACES));
        ASSERT_EQ(dist.numInstances(), 50);
        // Without channel 1, u falls back to world x (factor 1); with the uv quad it is x / 10.
        const float uScale = node == plain ? 1.f : 0.1f;
        for (const ScatterInstance& inst : dist.instances()) {
            EXPECT_NEAR(inst.scaleMapFactor.x, inst.position.x * uScale, 1e-4f);
            // The y slot sees the exact world y, and the normal of the flat plane has z = 1.
            EXPECT_EQ(inst.scaleMapFactor.y, inst.position.y);
            EXPECT_EQ(inst.scaleMapFactor.z, 1.f);
        }
    }
}

TEST_F(DistributionTest, NodesThatCannotTakePartAreSkippedSilently) {
    INode* plane = planeNode(0, 0, 1, 1);
    // Two vertices and no faces, so no triangles.
    INode* faceless = meshNode({{0, 0, 0}, {1, 0, 0}}, {});
    // A dummy object has no mesh to scatter on.
    INode* dummy = ip_->CreateObjectNode(new DummyObject(), u"dummy");
    // A node without any object.
    INode* empty = ip_->CreateObjectNode(nullptr, u"nothing");
    INode* scattered = smallBox();
    ScatterDistribution dist;

    // Distribution side: empty entries, objects without triangles or faces.
    ASSERT_TRUE(dist.gather(inputs({{nullptr, 1.f}, {faceless, 1.f}, {dummy, 1.f}, {plane, 1.f}},
                                   {{nullptr, 1.f}, {dummy, 1.f}, {empty, 1.f}, {scattered, 1.f}}),
                            0));
    // Of the four distribution entries, only the plane is gathered.
    EXPECT_EQ(dist.distributionObjects().size(), 1);
    EXPECT_EQ(dist.triangles().size(), 2);
    ASSERT_EQ(dist.scatteredObjects().size(), 1);
    // Only the cube is left on the scattered side, and it keeps its node pointer.
    EXPECT_EQ(dist.scatteredObjects()[0].node, scattered);

    // Either table empty: nothing is gathered at all.
    EXPECT_FALSE(dist.gather(inputs({}, {{scattered, 1.f}}), 0));
    // The same for an empty scattered table.
    EXPECT_FALSE(dist.gather(inputs({{plane, 1.f}}, {}), 0));
    // The failed gather also leaves no triangles or scattered objects from the gather before it.
    EXPECT_TRUE(dist.triangles().isEmpty());
    EXPECT_TRUE(dist.scatteredObjects().isEmpty());
}

TEST_F(DistributionTest, EmptyOrWeightlessInputsGiveNoInstancesAndNoMessage) {
    INode* plane = planeNode(0, 0, 1, 1);
    INode* flat = planeNode(0, 0, 1, 1, 2.f);
    INode* obj = smallBox();
    // The distribution and scattered tables of a case, and its scatter mode.
    struct Case {
        const char* name;
        std::vector<std::pair<INode*, float>> dist, scattered;
        int32_t mode;
    };
    // clang-format off
    const Case cases[] = {
        {"all frequencies zero", {{plane, 1.f}}, {{obj, 0.f}, {obj, 0.f}}, SCATTER_ON_SURFACES},
        {"negative frequency counts as zero", {{plane, 1.f}}, {{obj, -2.f}}, SCATTER_ON_SURFACES},
        {"zero density", {{plane, 0.f}}, {{obj, 1.f}}, SCATTER_ON_SURFACES},
        {"flat box has no volume", {{flat, 1.f}}, {{obj, 1.f}}, SCATTER_IN_BOUNDING_BOX},
        {"no rule for the mode", {{plane, 1.f}}, {{obj, 1.f}}, 65},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capture restarts for every case; TearDown stops it at the end.
        DebugLog::startCapture();
        ScatterDistribution dist;
        // Gathering still succeeds: the nodes are valid, only their weights or volumes are zero.
        ASSERT_TRUE(dist.gather(inputs(c.dist, c.scattered), 0));
        // These cases must give NoInput, and the empty capture below shows that they log nothing.
        EXPECT_EQ(dist.generate(settings(100, 1, 1, c.mode)), ScatterDistribution::Outcome::NoInput);
        EXPECT_EQ(dist.numInstances(), 0);
        EXPECT_TRUE(DebugLog::lines().empty());
    }
}

TEST_F(DistributionTest, BrokenGeometryNeverBreaksGathering) {
    // One good triangle among a degenerate one, one with a NaN corner, one
    // with an infinite corner and one that names a vertex the mesh lacks.
    INode* node = meshNode({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {NaN, 0, 0}, {INF, 0, 0}},
                           {{0, 1, 3}, {0, 4, 1}, {0, 1, 5}, {0, 1, 9}, {0, 1, 2}});
    // A whole mesh with an infinite vertex, so its bounding box has no end.
    INode* bad = meshNode({{0, 0, 0}, {INF, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    // A constant map makes density sampling run over every triangle, broken ones included.
    auto map = constantMap(1.f);
    for (int32_t mode : {SCATTER_ON_SURFACES, SCATTER_IN_BOUNDING_BOX}) {
        SCOPED_TRACE(mode);
        DistributionInputs in = inputs({{node, 1.f}, {bad, 1.f}}, {{smallBox(), 1.f}});
        in.densityMap = map.get();
        ScatterDistribution dist;
        ASSERT_TRUE(dist.gather(in, 0));
        ScatterSettings s = settings(300, 9, 1, mode);
        // Collision detection is on so that broken geometry also meets the box index.
        s.collisionDetect = true;
        const auto outcome = dist.generate(s);
        if (mode == SCATTER_IN_BOUNDING_BOX) {
            // Infinite boxes weigh nothing.
            EXPECT_EQ(outcome, ScatterDistribution::Outcome::NoInput);
            continue;
        }
        ASSERT_EQ(outcome, ScatterDistribution::Outcome::Generated);
        ASSERT_GT(dist.numInstances(), 0);
        for (const ScatterInstance& inst : dist.instances()) {
            // Only the good triangle (0, 1, 2) has weight.
            EXPECT_GE(inst.position.x, 0.f);
            EXPECT_GE(inst.position.y, 0.f);
            // x + y may not exceed 1 beyond rounding, so each point lies inside the triangle
            // (0,0), (1,0), (0,1).
            EXPECT_LE(inst.position.x + inst.position.y, 1.f + 1e-6f);
            // Every vertex of the good triangle has z = 0, so the points are exactly on that
            // plane.
            EXPECT_EQ(inst.position.z, 0.f);
        }
    }
}

TEST_F(DistributionTest, AnObjectWithoutExtentIsAPointNotAllOfSpace) {
    // A target object has no geometry, so its bounding box is empty.
    INode* light = ip_->CreateObjectNode(new TargetObject(), u"no extent");
    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(inputs({{planeNode(0, 0, 1, 1), 1.f}}, {{light, 1.f}}), 0));
    ASSERT_EQ(dist.scatteredObjects().size(), 1);
    // An empty extent becomes a point box at the origin on both corners.
    EXPECT_EQ(dist.scatteredObjects()[0].bboxMin, Pos::ZERO);
    EXPECT_EQ(dist.scatteredObjects()[0].bboxMax, Pos::ZERO);
}

TEST_F(DistributionTest, MapsArePreparedAtTheCurrentTime) {
    auto density = constantMap(1.f);
    auto scale = constantMap(1.f);
    DistributionInputs in = inputs({{planeNode(0, 0, 1, 1), 1.f}}, {{smallBox(), 1.f}});
    in.densityMap = density.get();
    in.scaleMap[2] = scale.get();
    // The scene time is set to 960 while gather is still called with time 0.
    ip_->SetTime(960);
    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(in, 0));
    // Preparing uses the interface's current time (960), not the time passed to gather.
    dist.prepareMaps();
    EXPECT_EQ(density->updatedAt, std::vector<TimeValue>{960});
    EXPECT_EQ(scale->updatedAt, std::vector<TimeValue>{960});
    // Their files are loaded too, before anything is evaluated.
    EXPECT_EQ(density->loadedAt, std::vector<TimeValue>{960});
    EXPECT_EQ(scale->loadedAt, std::vector<TimeValue>{960});
    // Preparing updates and loads the maps but evaluates none.
    EXPECT_EQ(density->calls, 0);
    // The time is set back to 0.
    ip_->SetTime(0);
}

// ---------------------------------------------------------------------------
// Picking

TEST(PickCumulative, FirstRecordAboveTheTargetSoZeroWeightsAreNeverPicked) {
    // Weights 0, 0, 1, 0, 2, 0: running sums below.
    const float sums[] = {0.f, 0.f, 1.f, 1.f, 3.f, 3.f};
    // A target and the index of the record it must pick.
    struct Case {
        float target;
        int32_t expected;
    };
    // clang-format off
    const Case cases[] = {
        {0.f, 2}, {0.5f, 2}, {0.99f, 2}, {1.f, 4},  // a tie goes to the later record
        {2.9f, 4}, {3.f, 4}, {INF, 4}, {NaN, 4},   // past the total: the last weighted record
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Picks the first record whose running sum is above the target. Records with zero weight
        // repeat the sum before them, so they are never first above it: target 1 skips sums 1 and
        // 1 and lands on index 4, whose sum is 3.
        EXPECT_EQ(pickCumulative(sums, 6, c.target), c.expected);
    }
}

TEST(CumulativeSearch, PicksAsTheBinarySearchDoesOnLongLists) {
    // Lists across one, two and three levels of blocks, with runs of zero
    // weights (equal running sums) and targets on, between and past them.
    for (int32_t count : {1, 15, 16, 17, 256, 257, 5000}) {
        SCOPED_TRACE(count);
        // Each list length gets its own generator seed, and so its own list.
        Xorshift128 g = seedXorshift128(uint32_t(count));
        std::vector<float> sums;
        float running = 0.f;
        for (int32_t k = 0; k < count; ++k) {
            // One draw in three adds nothing, making runs of equal sums; the others add 0 to 3.
            // The other branch of the conditional takes a second draw.
            running += g.next() % 3 == 0 ? 0.f : float(g.next() % 4);
            sums.push_back(running);
        }
        // An all-zero list gets a total of 1, so at least one record carries weight.
        if (running == 0.f) sums.back() = running = 1.f;
        CumulativeSearch search;
        search.build(sums.data(), count);
        // Targets at zero, at the total, past it, infinite, undefined and negative.
        std::vector<float> targets = {0.f, running, running * 2.f, INF, NaN, -1.f};
        // Every running sum is a target too, so ties with stored sums are covered.
        for (float v : sums) targets.push_back(v);
        // 2000 uniform targets in [0, total).
        for (int k = 0; k < 2000; ++k) targets.push_back(g.nextUnit() * running);
        std::vector<int32_t> batch(targets.size());
        // The batch form is called on chunks of at most 32 targets; the last chunk may be shorter.
        for (size_t start = 0; start < targets.size(); start += 32) {
            const int32_t n = int32_t(std::min<size_t>(32, targets.size() - start));
            search.pick(targets.data() + start, batch.data() + start, n);
        }
        for (size_t k = 0; k < targets.size(); ++k) {
            const int32_t expected = pickCumulative(sums.data(), count, targets[k]);
            // The single and batch forms must both agree with the linear reference.
            ASSERT_EQ(search.pick(targets[k]), expected) << targets[k];
            ASSERT_EQ(batch[k], expected) << targets[k];
        }
    }
}

TEST_F(DistributionTest, FrequenciesOfZeroAreNeverChosen) {
    INode* a = smallBox();
    INode* b = smallBox();
    INode* c = smallBox();
    ScatterDistribution dist;
    // Frequencies 0, 1 and 0: only the middle cube may be chosen.
    ASSERT_TRUE(dist.gather(inputs({{planeNode(0, 0, 1, 1), 1.f}}, {{a, 0.f}, {b, 1.f}, {c, 0.f}}), 0));
    dist.generate(settings(500, 1, 1, SCATTER_ON_SURFACES));
    ASSERT_EQ(dist.numInstances(), 500);
    // instanceNode gives the node of the object picked for each instance.
    for (int i = 0; i < 500; ++i) EXPECT_EQ(dist.instanceNode(i), b);
    // Indices past either end give a null node.
    EXPECT_EQ(dist.instanceNode(500), nullptr);
    EXPECT_EQ(dist.instanceNode(-1), nullptr);
}

// ---------------------------------------------------------------------------
// Instance transforms

TEST(FrameFromNormal, HelperAxisByTheNormalsZ) {
    struct Case {
        Dir n;
        // The expected first and second columns of the frame.
        Dir x, y;  // images of local X and Y
    };
    // The length that normalises the expected image of local X in the third case.
    const float len = std::sqrt(0.0099990000f * 0.0099990000f + 0.99980001f * 0.99980001f);
    // clang-format off
    const Case cases[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   // X helper
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},  // X helper, upside down
        {{0, 0.9999f, 0.01f}, {0, -0.009999f / len, 0.99980001f / len}, {1, 0, 0}},  // Z helper
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  // Z helper
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n.x << " " << c.n.y << " " << c.n.z);
        // The frame is a pure rotation whose third column is the normal itself.
        const AffineTm f = frameFromNormal(c.n);
        for (int i = 0; i < 3; ++i) {
            // The first two columns are compared within 1e-6.
            EXPECT_NEAR(f.column(0)[i], c.x[i], 1e-6f);
            EXPECT_NEAR(f.column(1)[i], c.y[i], 1e-6f);
            // The third column must equal the normal exactly, and the translation must be zero.
            EXPECT_EQ(f.column(2)[i], c.n[i]);
            EXPECT_EQ(f.m[i][3], 0.f);
        }
    }
}

// One plane and one cube gathered once per test; each test then edits the settings and one
// instance by hand.
class InstanceTmTest : public DistributionTest {
protected:
    void SetUp() override {
        // Count 0: these tests only build transforms and never generate.
        ASSERT_TRUE(dist.gather(inputs({{planeNode(0, 0, 1, 1), 1.f}}, {{smallBox(), 1.f}}), 0));
        s = settings(0, 1, 1, SCATTER_ON_SURFACES);
        // The instance sits at (10, 20, 30) with a +z normal, so with alignment the frame is the
        // identity.
        inst.position = Pos(10, 20, 30);
        inst.normal = Dir::UNIT_Z;
    }
    // Maps a point through the instance's full transform from instanceTm.
    Pos apply(const Pos& p) const { return dist.instanceTm(inst, s) * p; }

    ScatterDistribution dist;
    ScatterSettings s;
    ScatterInstance inst;
};

TEST_F(InstanceTmTest, ScaleRotateTranslateAlignAndPlaceInThatOrder) {
    // Scale 2, then 90 degrees about z with the rows (c, s, 0), (-s, c, 0):
    // (1, 0, 0) -> (2, 0, 0) -> (0, -2, 0); translate by (1, 0, 0); the +z
    // frame is the identity; then the position.
    s.scaleMin = Dir(2, 2, 2);
    s.rotateMin = Dir(0, 0, HALFPI);
    s.translateMin = Dir(1, 0, 0);
    s.alignNormals = true;
    const Pos p = apply(Pos(1, 0, 0));
    // Following the steps in the comment above: (1, -2, 0) after the translation, plus the
    // position gives (11, 18, 30).
    EXPECT_NEAR(p.x, 11.f, 1e-5f);
    EXPECT_NEAR(p.y, 18.f, 1e-5f);
    EXPECT_NEAR(p.z, 30.f, 1e-5f);

    // About x (rows (1, 0, 0), (0, c, s), (0, -s, c)) before y (rows (c, 0, -s),
    // (0, 1, 0), (s, 0, c)): (0, 1, 0) -> (0, 0, -1) -> (1, 0, 0).
    s.scaleMin = Dir::ONES;
    s.rotateMin = Dir(HALFPI, HALFPI, 0);
    s.translateMin = Dir::ZERO;
    // Only the rotations act here; the rotated point (1, 0, 0) plus the position gives (11, 20,
    // 30).
    const Pos q = apply(Pos(0, 1, 0));
    EXPECT_NEAR(q.x, 11.f, 1e-5f);
    EXPECT_NEAR(q.y, 20.f, 1e-5f);
    EXPECT_NEAR(q.z, 30.f, 1e-5f);

    // An upside-down normal turns the translation with the object.
    s.rotateMin = Dir::ZERO;
    s.translateMin = Dir(0, 1, 1);
    // For a -z normal the frame sends y to -y and z to -z, so the translation (0, 1, 1) becomes
    // (0, -1, -1) and the origin ends at (10, 19, 29).
    inst.normal = Dir(0, 0, -1);
    const Pos r = apply(Pos::ZERO);
    EXPECT_NEAR(r.y, 19.f, 1e-6f);
    EXPECT_NEAR(r.z, 29.f, 1e-6f);
    s.alignNormals = false;
    // Without alignment the translation stays (0, 1, 1), giving z = 31.
    EXPECT_NEAR(apply(Pos::ZERO).z, 31.f, 1e-6f);
}

TEST_F(InstanceTmTest, RangesTakeTheInstancesRandomNumbers) {
    s.translateMin = Dir(1, 2, 3);
    s.translateRange = Dir(2, 4, 8);
    inst.translateRandom = Dir(0.5f, 0.25f, 0.125f);
    // Translation = min + range * random per axis: (1 + 2 * 0.5, 2 + 4 * 0.25, 3 + 8 * 0.125) =
    // (2, 3, 4), plus the position gives exactly (12, 23, 34).
    const Pos p = apply(Pos::ZERO);
    EXPECT_EQ(p, Pos(12, 23, 34));
}

TEST_F(InstanceTmTest, UniformScalingUsesTheXRandomAndTheXMapFactor) {
    s.scaleMin = Dir(1, 2, 3);
    s.scaleRange = Dir(2, 4, 6);
    inst.scaleRandom = Dir(0.5f, 0.25f, 0.75f);
    inst.scaleMapFactor = Dir(2, 3, 4);
    // At the origin the result shows the scale alone.
    inst.position = Pos::ZERO;
    s.uniformScale = false;
    // Per axis (range * random + min) * factor: x (2 * 0.5 + 1) * 2 = 4, y (4 * 0.25 + 2) * 3 = 9,
    // z (6 * 0.75 + 3) * 4 = 30.
    EXPECT_EQ(apply(Pos::ONES), Pos((2 * 0.5f + 1) * 2, (4 * 0.25f + 2) * 3, (6 * 0.75f + 3) * 4));
    s.uniformScale = true;
    // applyUniformScale is called before the transform is built; every axis then uses the x
    // random, the x map factor and, as the settings test shows, the x min and range: (2 * 0.5 + 1)
    // * 2 = 4.
    s.applyUniformScale();
    EXPECT_EQ(apply(Pos::ONES), Pos(4, 4, 4));
}

TEST_F(DistributionTest, SettingsFromTheScatterBlock) {
    // A new scatter object with its default parameter block.
    auto* scatter = static_cast<Scatter*>(scatterClassDesc()->Create(FALSE));
    ASSERT_NE(scatter, nullptr);
    IParamBlock2* pb = scatter->GetParamBlock(0);
    pb->SetValue(scatter_count, 0, 77);
    // The fraction is stored as a percentage; reading it gives 0.25.
    pb->SetValue(scatter_displayedFraction, 0, 25.f);
    pb->SetValue(scatter_scaleMin, 0, Point3(0.5f, 2.f, 3.f));
    pb->SetValue(scatter_scaleMax, 0, Point3(1.5f, 5.f, 9.f));
    pb->SetValue(scatter_rotateMin, 0, Point3(0.1f, 0.2f, 0.3f));
    pb->SetValue(scatter_rotateMax, 0, Point3(0.5f, 0.2f, 0.f));

    // The third argument becomes the legacy flag.
    ScatterSettings s = ScatterSettings::read(pb, 0, true);
    EXPECT_EQ(s.count, 77);
    // Values not set above are the block's defaults.
    EXPECT_EQ(s.seed, 1);
    EXPECT_EQ(s.randomType, 1);
    EXPECT_EQ(s.scatterType, SCATTER_ON_SURFACES);
    EXPECT_EQ(s.displayedFraction, 0.25f);
    EXPECT_EQ(s.previzType, 3);
    EXPECT_TRUE(s.alignNormals);
    EXPECT_FALSE(s.collisionDetect);
    EXPECT_TRUE(s.legacy);
    // The last render camera starts undefined.
    EXPECT_TRUE(std::isnan(s.lastRenderCamera.x));
    // Range = max - min per axis, (0.4, 0, -0.3); a max below the min gives a negative range.
    EXPECT_EQ(s.rotateRange, Dir(0.5f - 0.1f, 0.f, -0.3f));
    // Uniform scaling (the default): y and z follow x.
    EXPECT_EQ(s.scaleMin, Dir(0.5f, 0.5f, 0.5f));
    // The x range 1.5 - 0.5 = 1 is copied to y and z.
    EXPECT_EQ(s.scaleRange, Dir(1.f, 1.f, 1.f));
    pb->SetValue(scatter_uniformScaling, 0, 0);
    // With uniform scaling off, each axis keeps its own values: ranges (1, 3, 6).
    s = ScatterSettings::read(pb, 0, false);
    EXPECT_EQ(s.scaleMin, Dir(0.5f, 2.f, 3.f));
    EXPECT_EQ(s.scaleRange, Dir(1.f, 3.f, 6.f));

    // Node tables with their companion tables.
    INode* plane = planeNode(0, 0, 1, 1);
    INode* obj = smallBox();
    PB2Value node;
    node.r = plane;
    // The plane becomes the first distribution node.
    pb->Append(scatter_distributionObjects, 1, &node);
    // The density table is grown only if it is empty, so the first node gets its companion
    // density.
    if (pb->Count(scatter_distributionObjectsDensity) == 0) pb->SetCount(scatter_distributionObjectsDensity, 1);
    pb->SetValue(scatter_distributionObjectsDensity, 0, 4.f, 0);
    node.r = obj;
    // No frequency is set for this node; reading gives it weight 1.
    pb->Append(scatter_scatteredObjects, 1, &node);
    // The block's reference owns the map from here on.
    FunctionMap* map = constantMap(1.f).release();
    // The y scale map slot is read into scaleMap[1].
    pb->SetValue(scatter_scaleMapY, 0, map);
    DistributionInputs in = DistributionInputs::read(pb, 0);
    ASSERT_EQ(in.distribution.size(), 1);
    EXPECT_EQ(in.distribution[0].node, plane);
    EXPECT_EQ(in.distribution[0].weight, 4.f);
    ASSERT_EQ(in.scattered.size(), 1);
    EXPECT_EQ(in.scattered[0].node, obj);
    EXPECT_EQ(in.scattered[0].weight, 1.f);
    // No density map was set, so it reads as null.
    EXPECT_EQ(in.densityMap, nullptr);
    EXPECT_EQ(in.scaleMap[1], map);
    // Deleting the scatter releases the block and the map it refers to.
    scatter->DeleteThis();
}

// ---------------------------------------------------------------------------
// Density tables

struct TableCase {
    const char* name;
    // The side of the square grid of n * n samples.
    int32_t n;
    // Samples row by row: a row runs along v, and successive rows step along u.
    std::vector<float> grid;
    std::vector<DensityRect> rects;
    // The mean that fromGrid must return.
    float mean;
};

void expectTable(const TableCase& c) {
    SCOPED_TRACE(c.name);
    // A copy, so fromGrid works on its own data.
    std::vector<float> grid = c.grid;
    DensityTable table;
    EXPECT_FLOAT_EQ(table.fromGrid(grid.data(), c.n), c.mean);
    // The number of rectangles must match exactly.
    ASSERT_EQ(table.rects.size(), int32_t(c.rects.size()));
    float running = 0.f;
    for (int32_t k = 0; k < table.rects.size(); ++k) {
        SCOPED_TRACE(k);
        const DensityRect& r = table.rects[k];
        const DensityRect& e = c.rects[size_t(k)];
        EXPECT_EQ(r.u0, e.u0);
        EXPECT_EQ(r.v0, e.v0);
        EXPECT_EQ(r.du, e.du);
        EXPECT_EQ(r.dv, e.dv);
        // Density may differ in its last bits, since merged values are averaged.
        EXPECT_FLOAT_EQ(r.density, e.density);
        running += r.du * r.dv * r.density;
        // The table's running sums must equal area times density summed in the same order, bit for
        // bit.
        EXPECT_EQ(table.cdf[k], running);
    }
    // The lookup has four entries per rectangle plus one.
    EXPECT_EQ(table.lookup.size(), 4 * table.rects.size() + 1);
    // Its last entry is the rectangle count.
    EXPECT_EQ(table.lookup.top(), table.rects.size());
}

TEST(DensityTable, GridsMergeIntoRectanglesOfEqualDensity) {
    // clang-format off
    const TableCase cases[] = {
        {"constant: one rectangle", 8, std::vector<float>(64, 2.5f), {{0, 0, 1, 1, 2.5f}}, 2.5f},
        {"zero: the whole square at density 1, mean 0", 4, std::vector<float>(16, 0.f), {{0, 0, 1, 1, 1.f}}, 0.f},
        {"two row bands", 4, {1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3},
         {{0, 0, 0.5f, 1, 1}, {0.5f, 0, 0.5f, 1, 3}}, 2.f},
        {"zero column band is dropped", 4, {2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 0, 0}, {{0, 0, 1, 0.5f, 2}}, 1.f},
        {"nothing merges", 2, {1, 2, 3, 4},
         {{0, 0, 0.5f, 0.5f, 1}, {0, 0.5f, 0.5f, 0.5f, 2}, {0.5f, 0, 0.5f, 0.5f, 3}, {0.5f, 0.5f, 0.5f, 0.5f, 4}},
         2.5f},
        {"a run stops at the first row that differs", 2, {1, 1, 1, 2},
         {{0, 0, 0.5f, 1, 1}, {0.5f, 0, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 0.5f, 2}}, 1.25f},
        {"values closer than 0.0001 join and average", 2, {1.f, 1.00005f, 1.f, 1.00005f},
         {{0, 0, 1, 1, 1.000025f}}, 1.000025f},
        {"negative and undefined samples count as zero", 2, {-5.f, NaN, 1.f, 1.f}, {{0.5f, 0, 0.5f, 1, 1}}, 0.5f},
        {"a one-cell grid", 1, {0.75f}, {{0, 0, 1, 1, 0.75f}}, 0.75f},
    };
    // clang-format on
    for (const TableCase& c : cases) expectTable(c);
}

TEST(DensityTable, LookupPointsAtTheFirstRectangleReachingEachStep) {
    // Two row bands: the first half of u at density 1, the second at density 3.
    std::vector<float> grid = {1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3};
    DensityTable table;
    table.fromGrid(grid.data(), 4);
    // cdf (0.5, 2); 9 entries at steps of 2/8.
    EXPECT_EQ(table.lookupScale, 4.f);
    // Entry k is the first rectangle whose running sum reaches k / 4: step 0.5 gives rectangle 0
    // (sum 0.5), step 0.75 gives rectangle 1 (sum 2); the last entry is the rectangle count.
    const int32_t expected[] = {0, 0, 0, 1, 1, 1, 1, 1, 2};
    ASSERT_EQ(table.lookup.size(), 9);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(table.lookup[k], expected[k]) << k;
}

TEST(DensityTable, RemappingSendsPointsToRectanglesByTheirShare) {
    std::vector<float> grid = {1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3};
    DensityTable bands;
    bands.fromGrid(grid.data(), 4);
    struct Case {
        float a, b, ea, eb;
    };
    // A quarter of the mass is in the first band (u below 0.5).
    // clang-format off
    const Case cases[] = {
        {0.f, 0.3f, 0.f, 0.3f},
        {0.125f, 0.3f, 0.25f, 0.3f},
        {0.25f, 0.7f, 0.5f, 0.7f},
        {0.625f, 0.1f, 0.75f, 0.1f},
        {1.f - 0x1p-23f, 0.5f, 1.f, 0.5f},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        float a = c.a, b = c.b;
        bands.remap(a, b);
        EXPECT_NEAR(a, c.ea, 1e-6f);
        // Both bands span all of v, so b never changes.
        EXPECT_EQ(b, c.eb);
        // Remapped u must stay below 1.
        EXPECT_LT(a, 1.f);
    }

    // A constant 7 x 7 grid merges into one rectangle, so remapping is the identity.
    std::vector<float> constant(49, 2.f);
    DensityTable one;
    one.fromGrid(constant.data(), 7);
    for (float a : {0.f, 0.1f, 0.2499f, 0.5f, 0.9f, 0.99999f}) {
        float ra = a, rb = 0.25f;
        one.remap(ra, rb);
        EXPECT_NEAR(ra, a, 1e-6f) << a;
        EXPECT_EQ(rb, 0.25f);
    }
}

TEST(DensityTable, EvenlySpreadInputsFillEachRectangleByItsShare) {
    // A 16 x 16 grid of assorted values, some repeated so that runs form.
    std::vector<float> grid(256);
    // A fixed seed keeps the grid the same on every run.
    Xorshift128 g = seedXorshift128(99);
    // Values from 0 to 2 in steps of 0.5, so zero cells are dropped and equal neighbours merge.
    for (float& v : grid) v = float(g.next() % 5) * 0.5f;
    DensityTable table;
    table.fromGrid(grid.data(), 16);
    ASSERT_GT(table.rects.size(), 20);
    const int n = 200000;
    std::vector<int> hits(size_t(table.rects.size()), 0);
    for (int k = 0; k < n; ++k) {
        float a = (float(k) + 0.5f) / float(n), b = 0.5f;
        table.remap(a, b);
        int found = -1;
        for (int32_t m = 0; m < table.rects.size(); ++m) {
            const DensityRect& r = table.rects[m];
            // Rectangles are half-open on their upper sides; a later match overwrites an earlier
            // one.
            if (a >= r.u0 && a < r.u0 + r.du && b >= r.v0 && b < r.v0 + r.dv) found = m;
        }
        // Every remapped point must lie in some rectangle.
        ASSERT_GE(found, 0) << a;
        ++hits[size_t(found)];
    }
    const float total = table.cdf.top();
    for (int32_t m = 0; m < table.rects.size(); ++m) {
        const DensityRect& r = table.rects[m];
        const float share = r.du * r.dv * r.density / total;
        // Each rectangle's share of hits must be its share of the mass within 2e-4.
        EXPECT_NEAR(float(hits[size_t(m)]) / float(n), share, 2e-4f) << m;
    }
}

TEST_F(DistributionTest, ConstantDensityMapKeepsTheLayoutAndScalesTheWeight) {
    INode* plane = planeNode(-1, -1, 1, 1);
    // A density of 2.5 everywhere.
    auto map = constantMap(2.5f);
    DistributionInputs plain = inputs({{plane, 1.f}}, {{smallBox(), 1.f}});
    DistributionInputs mapped = inputs({{plane, 1.f}}, {{smallBox(), 1.f}});
    mapped.densityMap = map.get();
    ScatterDistribution a, b;
    ASSERT_TRUE(a.gather(plain, 0));
    ASSERT_TRUE(b.gather(mapped, 0));
    a.generate(settings(1000, 8, 1, SCATTER_ON_SURFACES));
    b.generate(settings(1000, 8, 1, SCATTER_ON_SURFACES));
    ASSERT_EQ(b.numInstances(), 1000);
    for (int32_t k = 0; k < 2; ++k) {
        const DistributionTriangle& tri = b.triangles()[k];
        // A constant map gives one rectangle over the whole triangle.
        ASSERT_EQ(tri.density.rects.size(), 1);
        const DensityRect& r = tri.density.rects[0];
        EXPECT_EQ(r.u0, 0.f);
        EXPECT_EQ(r.v0, 0.f);
        EXPECT_EQ(r.du, 1.f);
        EXPECT_EQ(r.dv, 1.f);
        EXPECT_EQ(r.density, 2.5f);
        // The weight is exactly the plain weight times 2.5.
        EXPECT_EQ(tri.weight, a.triangles()[k].weight * 2.5f);
    }
    int same = 0;
    for (int i = 0; i < 1000; ++i) {
        const Pos d = a.instance(i).position - Dir(b.instance(i).position);
        // Only x and y are compared, within 1e-5.
        same += std::fabs(d.x) < 1e-5f && std::fabs(d.y) < 1e-5f;
    }
    EXPECT_GE(same, 995);  // a pick right at the triangles' border may round the other way
}

TEST_F(DistributionTest, ZeroDensityMapLeavesNothing) {
    INode* plane = planeNode(0, 0, 1, 1);
    // A second unit plane from x = 2 to 3.
    INode* other = planeNode(2, 0, 3, 1);
    auto zero = constantMap(0.f);
    // The map is 0 over the first plane and 1 over the second.
    auto leftOnly = std::make_unique<FunctionMap>([](ShadeContext& sc) { return sc.P().x < 1.5f ? 0.f : 1.f; });
    for (FunctionMap* map : {zero.get(), leftOnly.get()}) {
        DistributionInputs in = inputs({{plane, 1.f}, {other, 1.f}}, {{smallBox(), 1.f}});
        in.densityMap = map;
        ScatterDistribution dist;
        ASSERT_TRUE(dist.gather(in, 0));
        DebugLog::startCapture();
        const auto outcome = dist.generate(settings(500, 1, 1, SCATTER_ON_SURFACES));
        // Triangles 0 and 1 are the first plane's, which weigh nothing under either map.
        EXPECT_EQ(dist.triangles()[0].weight, 0.f);
        EXPECT_EQ(dist.triangles()[1].weight, 0.f);
        if (map == zero.get()) {
            // An all-zero map leaves nothing to place: NoInput, no instances and no log lines.
            EXPECT_EQ(outcome, ScatterDistribution::Outcome::NoInput);
            EXPECT_EQ(dist.numInstances(), 0);
            EXPECT_TRUE(DebugLog::lines().empty());
        } else {
            ASSERT_EQ(dist.numInstances(), 500);
            // With the second map all 500 instances land on the second plane.
            for (const ScatterInstance& inst : dist.instances()) EXPECT_GE(inst.position.x, 2.f);
        }
    }
}

TEST_F(DistributionTest, DensityMapDrawsInstancesToTheDenseParts) {
    INode* plane = planeNode(-1, -1, 1, 1);
    // Density 1 for x < 0 and 0 elsewhere.
    auto halves = std::make_unique<FunctionMap>([](ShadeContext& sc) { return sc.P().x < 0.f ? 1.f : 0.f; });
    DistributionInputs in = inputs({{plane, 1.f}}, {{smallBox(), 1.f}});
    in.densityMap = halves.get();
    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(in, 0));
    dist.generate(settings(1000, 2, 1, SCATTER_ON_SURFACES));
    ASSERT_EQ(dist.numInstances(), 1000);
    // Each triangle gets a 100 x 100 grid (20 000 samples over two equal
    // triangles); a cell straddling x = 0 may count as dense, and cells near
    // the x = 0 line are up to 0.04 wide.
    for (const ScatterInstance& inst : dist.instances()) EXPECT_LT(inst.position.x, 0.05f);
    int left = 0;
    for (const ScatterInstance& inst : dist.instances()) left += inst.position.x < -0.5f;
    EXPECT_NEAR(left / 1000.0, 0.5, 0.05);  // evenly over the dense half
}

TEST_F(DistributionTest, DensityBudgetBoundsMapEvaluations) {
    // A large and a tiny triangle: the budget of count * 20 (at least 10 000)
    // goes by weight, but every triangle gets at least 50 samples.
    INode* big = meshNode({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, {{0, 1, 2}});
    INode* tiny = meshNode({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    struct Case {
        int32_t count;
        // The expected number of map calls: the sum over both triangles of the squared side of
        // each sample grid.
        int expectedCalls;
    };
    // clang-format off
    const Case cases[] = {
        {10, 99 * 99 + 7 * 7},                 // budget 10 000: 9999 samples -> 99 x 99
        {1000, 141 * 141 + 7 * 7},             // budget 20 000: 19 998 -> 141 x 141
        {300000, 2235 * 2235 + 22 * 22},       // budget 6 000 000 held to 5 000 000: 4 999 500 and 500
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // A fresh map per case, so its call count starts at zero.
        auto map = constantMap(1.f);
        DistributionInputs in = inputs({{big, 1.f}, {tiny, 1.f}}, {{smallBox(), 1.f}});
        in.densityMap = map.get();
        ScatterDistribution dist;
        ASSERT_TRUE(dist.gather(in, 0));
        dist.generate(settings(c.count, 1, 1, SCATTER_ON_SURFACES));
        // Each sample evaluates the map exactly once.
        EXPECT_EQ(map->calls, c.expectedCalls);
    }
}

// ---------------------------------------------------------------------------
// Collisions

TEST(BoxIndex, TouchingBoxesOverlap) {
    // Boxes are closed: sharing a face, edge or corner counts as overlap.
    const AlignedBox unit{{0, 0, 0}, {1, 1, 1}};
    struct Case {
        const char* name;
        AlignedBox other;
        bool overlaps;
    };
    // The float just above 1, one step past the unit box.
    const float next = std::nextafter(1.f, 2.f);
    // clang-format off
    const Case cases[] = {
        {"same", unit, true},
        {"inside", {{0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}}, true},
        {"touching face", {{1, 0, 0}, {2, 1, 1}}, true},
        {"touching edge", {{1, 1, 0}, {2, 2, 1}}, true},
        {"touching corner", {{1, 1, 1}, {2, 2, 2}}, true},
        {"one float apart", {{next, 0, 0}, {2, 1, 1}}, false},
        {"apart on z only", {{0, 0, -2}, {1, 1, -1}}, false},
        {"flat inside", {{0.5f, 0.5f, 0.5f}, {0.6f, 0.6f, 0.5f}}, true},
        {"undefined", {{NaN, 0, 0}, {1, 1, 1}}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overlap is symmetric.
        EXPECT_EQ(unit.overlaps(c.other), c.overlaps);
        EXPECT_EQ(c.other.overlaps(unit), c.overlaps);
        BoxIndex index;
        index.insert(unit);
        // An index holding only the unit box must answer as the direct test does.
        EXPECT_EQ(index.overlapsAny(c.other), c.overlaps);
    }
}

TEST(BoxIndex, AnswersAsAScanOfEveryStoredBox) {
    struct Case {
        const char* name;
        float flatness;  // z extent relative to x and y
        float grid;      // snap corners to this step, so that many touch
    };
    const Case cases[] = {{"solid boxes", 1.f, 0.f}, {"flat boxes", 0.f, 0.f}, {"touching on a grid", 1.f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same seed for every case, so each case sees the same draws.
        Xorshift128 g = seedXorshift128(4242);
        // A coordinate in [0, scale), snapped down to the grid when the case has one.
        const auto coord = [&](float scale) {
            float v = g.nextUnit() * scale;
            return c.grid > 0.f ? std::floor(v / c.grid) * c.grid : v;
        };
        BoxIndex index;
        std::vector<AlignedBox> stored;
        for (int k = 0; k < 4000; ++k) {
            AlignedBox b;
            // Flat boxes all start at z = 0.
            b.min = Pos(coord(100.f), coord(100.f), c.flatness > 0.f ? coord(100.f) : 0.f);
            // On the grid, every box is one step wide, so neighbours share faces.
            const float size = c.grid > 0.f ? c.grid : g.nextUnit() * 2.f;
            b.max = b.min + Dir(size, size, size * c.flatness);
            // The expected answer comes from a scan of the boxes kept so far, taken before the box
            // is kept.
            const bool expected = nimbaltest::OverlapsAnyByScan(stored, b);
            ASSERT_EQ(index.overlapsAny(b), expected) << k;
            // Every 500th box, a full batch of questions is asked as well.
            if (k % 500 == 0) {
                // Many questions at once get the answers of one at a time.
                std::vector<AlignedBox> asked;
                for (int q = 0; q < BoxIndex::MAX_BATCH; ++q) {
                    const Pos lo(coord(100.f), coord(100.f), coord(100.f));
                    asked.push_back({lo, lo + Dir(3, 3, 3)});
                }
                // An undefined query box.
                asked[5] = {{NaN, 0, 0}, {1, 1, 1}};
                asked[6] = {{50, 50, 50}, {40, 40, 40}};  // inverted
                bool hits[BoxIndex::MAX_BATCH];
                // The batch form writes one answer per query into hits.
                index.overlapsAny(asked.data(), hits, BoxIndex::MAX_BATCH);
                for (int q = 0; q < BoxIndex::MAX_BATCH; ++q) {
                    const bool one = nimbaltest::OverlapsAnyByScan(stored, asked[size_t(q)]);
                    // Each batch answer must equal the scan, and the single form too.
                    ASSERT_EQ(hits[q], one) << q;
                    ASSERT_EQ(index.overlapsAny(asked[size_t(q)]), one) << q;
                }
            }
            // Keep every other box whatever it overlaps, so the tree also
            // holds overlapping ones.
            if (!expected || k % 2 == 0) {
                index.insert(b);
                stored.push_back(b);
            }
        }
        // The index counts exactly the boxes inserted.
        EXPECT_EQ(index.size(), int64_t(stored.size()));
        // The tree stays shallow even with 4000 boxes.
        EXPECT_LT(index.depth(), 40);
    }
}

TEST(BoxIndex, UndefinedBoxesAreNotKept) {
    BoxIndex index;
    // A box with a NaN coordinate is dropped on insert.
    index.insert({{NaN, 0, 0}, {1, 1, 1}});
    EXPECT_TRUE(index.isEmpty());
    index.insert({{0, 0, 0}, {1, 1, 1}});
    index.insert({{0, NaN, 0}, {5, 5, 5}});
    // Of three inserts, only the defined box is kept.
    EXPECT_EQ(index.size(), 1);
    // A box away from the kept one meets nothing, and one reaching into it does.
    EXPECT_FALSE(index.overlapsAny({{2, 2, 2}, {3, 3, 3}}));
    EXPECT_TRUE(index.overlapsAny({{0.5f, 0.5f, 0.5f}, {3, 3, 3}}));
}

TEST_F(DistributionTest, CollisionRejectionKeepsExactlyTheCandidatesThatFitAmongEarlierOnes) {
    INode* volume = boxNode(Point3(0, 0, 0), Point3(12, 12, 12));
    INode* cube = smallBox(0.5f);
    // A wide, thin slab, so rejection deals with boxes of very different shapes.
    INode* slab = boxNode(Point3(-1, -1, -0.1f), Point3(1, 1, 0.1f));
    for (int32_t mode : {SCATTER_IN_BOUNDING_BOX, SCATTER_ON_SURFACES}) {
        SCOPED_TRACE(mode);
        DistributionInputs in = inputs({{volume, 1.f}}, {{cube, 1.f}, {slab, 1.f}});
        ScatterSettings s = settings(3000, 21, 1, mode);
        // Rotation and scale ranges turn and grow the candidates, so their boxes vary.
        s.rotateRange = Dir(1, 2, 3);
        s.scaleRange = Dir(1, 1, 1);
        s.alignNormals = true;

        // All candidates, then the rule applied by a plain scan.
        ScatterDistribution all;
        ASSERT_TRUE(all.gather(in, 0));
        all.generate(s);
        ASSERT_EQ(all.numInstances(), 3000);
        // The instances a plain scan keeps, from the support helper, given all candidates and the
        // settings.
        const std::vector<ScatterInstance> kept = KeptByScan(all, s);

        // The same settings with collision detection on.
        s.collisionDetect = true;
        ScatterDistribution checked;
        ASSERT_TRUE(checked.gather(in, 0));
        checked.generate(s);
        // The count and the bytes of the kept instances must match the scan.
        ASSERT_EQ(checked.numInstances(), int32_t(kept.size()));
        EXPECT_LT(checked.numInstances(), 3000);
        // Rejection must remove some candidates but keep more than 50.
        EXPECT_GT(checked.numInstances(), 50);
        EXPECT_EQ(std::memcmp(checked.instances().data(), kept.data(), sizeof(ScatterInstance) * kept.size()), 0);
    }
}

// A stream of boxes through the index as a generation pass sends them:
// each box is prepared and prefetched a few boxes ahead of its question, and
// kept when nothing stored overlaps it (or, with keepAnyway, every fourth box
// whatever it overlaps), mostly through its prepared lookup. Every
// `stride`-th answer, and every answer of the single-box and batched forms
// asked alongside, is checked against a scan of the boxes stored so far.
void expectScanAnswers(BoxIndex& index, int count, int stride, bool keepAnyway,
                       const std::function<AlignedBox(int)>& make) {
    // How many boxes ahead of its question each box is prepared.
    constexpr int AHEAD = BoxIndex::PREFETCH_STEPS;
    std::vector<AlignedBox> stored;
    // One lookup per box, indexed by its position in the stream.
    std::vector<BoxIndex::Lookup> lookups(static_cast<size_t>(count));
    const auto scan = [&](const AlignedBox& b) { return nimbaltest::OverlapsAnyByScan(stored, b); };
    // The first AHEAD boxes are prepared before any question.
    for (int k = 0; k < std::min(count, AHEAD); ++k) index.prepare(make(k), lookups[size_t(k)]);
    for (int k = 0; k < count; ++k) {
        // Asking box k prepares box k + AHEAD; boxes inserted in between do not appear in lookups
        // prepared earlier, yet the answers must still match the scan.
        if (k + AHEAD < count) index.prepare(make(k + AHEAD), lookups[size_t(k + AHEAD)]);
        // Prefetches the lookups still waiting, each with its distance as the step.
        for (int step = 0; step < AHEAD; ++step)
            if (k + AHEAD - step < count) index.prefetch(lookups[size_t(k + AHEAD - step)], step);
        BoxIndex::Lookup& lookup = lookups[size_t(k)];
        const AlignedBox box = lookup.box;
        // The answer through the prepared lookup.
        const bool hit = index.overlapsAny(lookup);
        if (k % stride == 0) {
            const bool expected = scan(box);
            ASSERT_EQ(hit, expected) << "box " << k;
            ASSERT_EQ(index.overlapsAny(box), expected) << "box " << k;
            // The first entry starts at the wrong answer, so the batch form must write it.
            bool batched[2] = {!expected, expected};
            const AlignedBox twice[2] = {box, box};
            index.overlapsAny(twice, batched, 2);
            ASSERT_EQ(batched[0], expected) << "box " << k;
            ASSERT_EQ(batched[1], expected) << "box " << k;
        }
        // Kept when nothing overlaps, or every fourth box anyway when the case asks for it.
        if (!hit || (keepAnyway && k % 4 == 0)) {
            // Kept as placed for its question, or placed anew.
            if (k % 3 != 0) index.insert(lookup);
            else index.insert(box);
            // Comparisons with NaN are false, so undefined and inverted boxes stay out of the scan
            // list; the size check below then requires the index to keep none of them either.
            if (box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z) stored.push_back(box);
        }
    }
    // Every box kept by the index must be one the scan list holds.
    EXPECT_EQ(index.size(), int64_t(stored.size()));
}

// Layouts that take the index down each of its roads: cells of alike boxes,
// a new cell size when the sizes shift, boxes too large for the cells and
// queries reaching too many of them, flat boxes on one plane, a thin layer
// with one cell across that later boxes leave, points, boxes
// beyond the grid's reach or without end, boxes that touch along cell
// borders, and enough boxes for the prefetch hints to start.
TEST(BoxIndex, AnswersAsAScanOnEveryRoad) {
    struct Case {
        const char* name;
        int count;
        int stride;
        bool keepAnyway;
        // Builds the box for an index from a generator seeded by that index.
        std::function<AlignedBox(Xorshift128&, int)> make;
        // An optional check on the index's counters after the stream.
        std::function<void(const BoxIndex&)> check;
    };
    // A box from its low corner and its sizes.
    const auto boxAt = [](float x, float y, float z, float sx, float sy, float sz) {
        return AlignedBox{{x, y, z}, {x + sx, y + sy, z + sz}};
    };
    // clang-format off
    const Case cases[] = {
        {"alike boxes", 6000, 1, false,
         [&](Xorshift128& g, int) {
             return boxAt(g.nextUnit() * 150, g.nextUnit() * 150, g.nextUnit() * 3, 0.5f + g.nextUnit(),
                          0.5f + g.nextUnit(), 0.5f + g.nextUnit());
         },
         [](const BoxIndex& index) {
             // Boxes of alike size all go into the grid, which is sized once.
             EXPECT_EQ(index.gridBoxes(), index.size());
             EXPECT_EQ(index.regrids(), 1);
         }},
        {"sizes that shift", 6000, 1, false,
         [&](Xorshift128& g, int k) {
             // The first 3000 boxes are small, then larger ones spread wider, which must size the
             // grid again at least once more.
             if (k < 3000) {
                 const float size = 0.05f + 0.1f * g.nextUnit();
                 return boxAt(g.nextUnit() * 40, g.nextUnit() * 40, 0.f, size, size, size);
             }
             const float size = 2.f + 2.f * g.nextUnit();
             return boxAt(g.nextUnit() * 300 - 100, g.nextUnit() * 300, 0.f, size, size, size);
         },
         [](const BoxIndex& index) { EXPECT_GE(index.regrids(), 2); }},
        {"some boxes far larger", 5000, 1, true,
         [&](Xorshift128& g, int k) {
             // Every seventh box is 20 to 60 wide, far larger than the rest.
             const float size = k % 7 == 3 ? 20.f + 40.f * g.nextUnit() : 0.5f + g.nextUnit();
             return boxAt(g.nextUnit() * 300, g.nextUnit() * 300, g.nextUnit(), size, size, size);
         },
         [](const BoxIndex& index) {
             EXPECT_GT(index.outlierBoxes(), 0);
             EXPECT_GT(index.depth(), 0);  // wide queries asked the hierarchy of all boxes
         }},
        {"flat on one plane", 5000, 1, false,
         [&](Xorshift128& g, int) {
             // Boxes with no z extent, all at z = 0.
             return boxAt(g.nextUnit() * 120, g.nextUnit() * 120, 0.f, 0.5f + g.nextUnit(), 0.5f + g.nextUnit(), 0.f);
         },
         {}},
        {"a thin rolling layer, then boxes above and below it", 6000, 1, true,
         [&](Xorshift128& g, int k) {
             const float x = g.nextUnit() * 200, y = g.nextUnit() * 200;
             // The first 2000 boxes follow a layer within z of [-3, 3]; later ones spread to z of
             // ±30.
             const float z = k < 2000 ? 3.f * std::sin(x * 0.1f) : (g.nextUnit() - 0.5f) * 60.f;
             return boxAt(x, y, z, 0.5f + g.nextUnit(), 0.5f + g.nextUnit(), 0.5f + g.nextUnit());
         },
         {}},
        {"points", 4000, 1, true,
         [&](Xorshift128& g, int) {
             // Zero-size boxes on integer points of a 40 x 40 grid, so the same point often comes
             // up again.
             const float x = std::floor(g.nextUnit() * 40), y = std::floor(g.nextUnit() * 40);
             return boxAt(x, y, 1.f, 0.f, 0.f, 0.f);
         },
         {}},
        {"far away, endless and undefined", 4000, 1, true,
         [&](Xorshift128& g, int k) {
             AlignedBox b = boxAt(g.nextUnit() * 100, g.nextUnit() * 100, 0.f, 1.f, 1.f, 1.f);
             // Every eleventh index in turn brings a huge box, an endless side, an undefined
             // corner, an inverted box or a box with subnormal coordinates.
             switch (k % 11) {
             case 1: b = boxAt(1e30f * g.nextUnit(), -1e30f, 0.f, 1e29f, 1.f, 1.f); break;
             case 2: b.min.z = -INF; break;
             case 3: b.max.x = INF; break;
             case 4: b.min.y = NaN; break;
             case 5: std::swap(b.min.x, b.max.x); break;  // inverted
             case 6: b = boxAt(1e-40f * g.nextUnit(), 0.f, 0.f, 1e-41f, 1e-41f, 1e-41f); break;
             default: break;
             }
             return b;
         },
         {}},
        {"touching along cell borders", 5000, 1, true,
         [&](Xorshift128& g, int) {
             // Half-unit boxes on a half-unit grid, so neighbours touch along shared borders.
             const float x = std::floor(g.nextUnit() * 80) * 0.5f, y = std::floor(g.nextUnit() * 80) * 0.5f;
             return boxAt(x, y, 0.f, 0.5f, 0.5f, 0.5f);
         },
         {}},
        {"enough for the prefetch hints", 160000, 97, false,
         [&](Xorshift128& g, int) {
             // 160 000 boxes with a check every 97th answer.
             return boxAt(g.nextUnit() * 2000, g.nextUnit() * 2000, g.nextUnit() * 2, 0.5f + g.nextUnit(),
                          0.5f + g.nextUnit(), 0.5f + g.nextUnit());
         },
         [](const BoxIndex& index) { EXPECT_GT(index.gridBoxes(), 100000); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Boxes come from their index alone, so that the lookahead may make
        // them in any order.
        const auto make = [&](int k) {
            // Each box's generator is seeded from its index alone.
            Xorshift128 g = seedXorshift128(uint32_t(k) * 2654435761u + 12345u);
            return c.make(g, k);
        };
        BoxIndex index;
        expectScanAnswers(index, c.count, c.stride, c.keepAnyway, make);
        // Cases without a check leave it empty.
        if (c.check) c.check(index);
    }
}

TEST(BoxIndex, ClearedIndexAnswersAsANewOne) {
    const auto make = [](int k) {
        Xorshift128 g = seedXorshift128(uint32_t(k) + 99u);
        const float x = g.nextUnit() * 60, y = g.nextUnit() * 60, s = 0.5f + g.nextUnit() * 3;
        return AlignedBox{{x, y, 0.f}, {x + s, y + s, s}};
    };
    BoxIndex reused;
    // Fills and checks the index, with some boxes kept anyway.
    expectScanAnswers(reused, 3000, 1, true, make);
    reused.clear();
    EXPECT_TRUE(reused.isEmpty());
    // Clearing also resets the grid sizing count.
    EXPECT_EQ(reused.regrids(), 0);
    // A cleared index overlaps nothing.
    EXPECT_FALSE(reused.overlapsAny(make(7)));
    BoxIndex fresh;
    // After clearing, the reused index must answer each new box exactly as a new one does.
    for (int k = 0; k < 3000; ++k) {
        const AlignedBox b = make(k + 5000);
        const bool hit = fresh.overlapsAny(b);
        ASSERT_EQ(reused.overlapsAny(b), hit) << k;
        if (!hit) {
            fresh.insert(b);
            reused.insert(b);
        }
    }
    // Both kept the same boxes.
    EXPECT_EQ(reused.size(), fresh.size());
}

// The instance transform as the straight product of its factors, each
// rotation applied whatever its angle.
AffineTm straightInstanceTm(const ScatteredObject& so, const ScatterInstance& inst, const ScatterSettings& s) {
    // Takes the entries row by row and builds the transform from its columns, Dir(a0, b0, c0)
    // being the first column.
    const auto rows = [](float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2) {
        return AffineTm(Dir(a0, b0, c0), Dir(a1, b1, c1), Dir(a2, b2, c2), Pos::ZERO);
    };
    AffineTm m = so.baseTm;
    Dir r = inst.scaleRandom, f = inst.scaleMapFactor;
    // Uniform scaling uses the x random number and the x map factor on every axis.
    if (s.uniformScale) {
        r = Dir(r.x, r.x, r.x);
        f = Dir(f.x, f.x, f.x);
    }
    for (int k = 0; k < 3; ++k) {
        const float scale = (s.scaleRange[k] * r[k] + s.scaleMin[k]) * f[k];
        // All four entries of row k are scaled, the base translation included.
        for (int j = 0; j < 4; ++j) m.m[k][j] *= scale;
    }
    const Dir angle = s.rotateMin + s.rotateRange * inst.rotateRandom;
    // Each angle's cosine and sine are taken in double and rounded to float.
    float c = float(std::cos(double(angle.x))), sn = float(std::sin(double(angle.x)));
    // Rotation about x, then y, then z, each multiplied on the left.
    m = rows(1.f, 0.f, 0.f, 0.f, c, sn, 0.f, -sn, c) * m;
    c = float(std::cos(double(angle.y))), sn = float(std::sin(double(angle.y)));
    m = rows(c, 0.f, -sn, 0.f, 1.f, 0.f, sn, 0.f, c) * m;
    c = float(std::cos(double(angle.z))), sn = float(std::sin(double(angle.z)));
    m = rows(c, sn, 0.f, -sn, c, 0.f, 0.f, 0.f, 1.f) * m;
    const Dir shift = s.translateMin + s.translateRange * inst.translateRandom;
    // The translation is added after the rotations, so it is not turned by them.
    for (int i = 0; i < 3; ++i) m.m[i][3] += shift[i];
    // The normal's frame acts after the translation, so the translation turns with the object.
    if (s.alignNormals) m = frameFromNormal(inst.normal) * m;
    // The position is added last, unrotated.
    for (int i = 0; i < 3; ++i) m.m[i][3] += inst.position[i];
    return m;
}

// Skipped zero rotations and the row-wise products give the straight
// product's bits, signs of zero included, for mirrored, flattened and
// overflowing scales as well; NaN stays NaN.
TEST_F(DistributionTest, InstanceTransformsAreTheStraightProductBitForBit) {
    // A scattered object with a rotation, a stretch and an offset in its node.
    const Matrix3 turned = RotateZMatrix(0.3f) * RotateXMatrix(-1.1f) * ScaleMatrix(Point3(2.f, 0.5f, 3.f)) *
                           TransMatrix(Point3(4, -5, 6));
    // A node mirrored along x.
    const Matrix3 mirrored = ScaleMatrix(Point3(-1.f, 1.f, 1.f));
    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(
        inputs({{planeNode(0, 0, 10, 10), 1.f}}, {{smallBox(), 1.f},
                                                  {boxNode(Point3(0, 0, 0), Point3(1, 2, 0), turned), 1.f},
                                                  {boxNode(Point3(-1, -1, -1), Point3(1, 1, 1), mirrored), 1.f}}),
        0));
    const int objects = dist.scatteredObjects().size();
    Xorshift128 g = seedXorshift128(555);
    // A uniform choice from the listed values.
    const auto pick = [&](std::initializer_list<float> values) { return values.begin()[g.next() % values.size()]; };
    int compared = 0;
    for (int round = 0; round < 4000; ++round) {
        ScatterSettings s = settings(1, 1, 1, SCATTER_ON_SURFACES);
        s.uniformScale = g.next() & 1;
        s.alignNormals = g.next() & 1;
        for (int k = 0; k < 3; ++k) {
            // Both signs of zero appear among the angles.
            s.rotateMin[k] = pick({0.f, -0.f, 0.5f, -2.f});
            // Zero is listed twice, so half the ranges are zero.
            s.rotateRange[k] = pick({0.f, 0.f, 1.f, 6.28f});
            // Scales include mirrored, zero of either sign and 3e38, which overflows once added to
            // a range.
            s.scaleMin[k] = pick({1.f, 0.5f, -1.f, 0.f, -0.f, 3e38f});
            s.scaleRange[k] = pick({0.f, 0.f, 0.4f, 3e38f});
            s.translateMin[k] = pick({0.f, -0.f, 1.5f});
            s.translateRange[k] = pick({0.f, 2.f});
        }
        ScatterInstance inst;
        inst.objectIndex = int32_t(g.next() % uint32_t(objects));
        inst.position = Pos(pick({0.f, -0.f, 3.f}), g.nextUnit() * 10, pick({0.f, -2.f}));
        inst.normal = pick({0.f, 1.f}) > 0.5f ? Dir::UNIT_Z : normalize(Dir(g.nextUnit() - 0.5f, g.nextUnit(), 1.f));
        // Every fifth round the normal points straight down.
        if (round % 5 == 0) inst.normal = Dir(0.f, 0.f, -1.f);
        // The map factor may be negative, zero or NaN.
        inst.scaleMapFactor = Dir(pick({1.f, 0.f, -1.f, NaN}), 1.f, pick({1.f, 2.f}));
        inst.scaleRandom = Dir(g.nextUnit(), g.nextUnit(), g.nextUnit());
        inst.rotateRandom = Dir(g.nextUnit(), g.nextUnit(), g.nextUnit());
        inst.translateRandom = Dir(g.nextUnit(), g.nextUnit(), g.nextUnit());
        // The settings are made uniform first, so both transforms see the same values.
        if (s.uniformScale) s.applyUniformScale();

        const AffineTm got = dist.instanceTm(inst, s);
        const AffineTm want = straightInstanceTm(dist.scatteredObjects()[inst.objectIndex], inst, s);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) {
                // Where the reference gives NaN, only NaN is required.
                if (std::isnan(want.m[i][j])) {
                    ASSERT_TRUE(std::isnan(got.m[i][j])) << "round " << round << " entry " << i << j;
                } else {
                    // Elsewhere the bits must match, including the sign of zero.
                    ASSERT_TRUE(sameBits(got.m[i][j], want.m[i][j])) << "round " << round << " entry " << i << j << ": "
                                                                     << got.m[i][j] << " against " << want.m[i][j];
                    ++compared;
                }
            }
    }
    // Enough entries must be compared for the test to mean something.
    EXPECT_GT(compared, 20000);
}

// Collision decisions over settings that take the transforms and boxes off
// their usual road: no rotation at all (skipped products), mirrored and
// flattened objects, scales that overflow to infinity (boxes without end,
// or undefined ones that keep nothing out).
TEST_F(DistributionTest, CollisionDecisionsMatchAScanOfCornerBoxes) {
    INode* ground = planeNode(0, 0, 30, 30);
    INode* cube = smallBox(0.5f);
    // A slab of zero thickness, so its boxes are flat.
    INode* slab = boxNode(Point3(-1, -1, 0), Point3(1, 1, 0));
    struct Case {
        const char* name;
        Dir scaleMin, scaleRange, rotateRange;
    };
    // clang-format off
    const Case cases[] = {
        {"no rotation", Dir(1, 1, 1), Dir(1, 1, 1), Dir::ZERO},
        {"turned about z only", Dir(0.5f, 0.5f, 0.5f), Dir(1, 1, 1), Dir(0, 0, 6.28f)},
        {"mirrored", Dir(-1.5f, 1, 1), Dir(1, 0, 0), Dir(0.3f, 0, 1)},
        {"flattened", Dir(1, 1, 0), Dir(0, 0, 0), Dir::ZERO},
        {"overflowing", Dir(1, 1, 1), Dir(3e38f, 0, 0), Dir(0, 0, 1)},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DistributionInputs in = inputs({{ground, 1.f}}, {{cube, 1.f}, {slab, 1.f}});
        ScatterSettings s = settings(4000, 8, 1, SCATTER_ON_SURFACES);
        // Uniform scaling is off, so each axis keeps its case's values.
        s.uniformScale = false;
        s.scaleMin = c.scaleMin;
        s.scaleRange = c.scaleRange;
        s.rotateRange = c.rotateRange;
        s.alignNormals = true;

        ScatterDistribution all;
        ASSERT_TRUE(all.gather(in, 0));
        all.generate(s);
        // The reference subset from the scan, from all 4000 candidates.
        const std::vector<ScatterInstance> kept = KeptByScan(all, s);

        s.collisionDetect = true;
        ScatterDistribution checked;
        ASSERT_TRUE(checked.gather(in, 0));
        checked.generate(s);
        // The checked pass keeps exactly the instances the scan kept, byte for byte.
        ASSERT_EQ(checked.numInstances(), int32_t(kept.size()));
        EXPECT_EQ(std::memcmp(checked.instances().data(), kept.data(), sizeof(ScatterInstance) * kept.size()), 0);
        // The same distribution again, through the storage its index kept.
        checked.generate(s);
        // A second generate must keep the same number.
        EXPECT_EQ(checked.numInstances(), int32_t(kept.size()));
    }
}

// ---------------------------------------------------------------------------
// Limits and messages

TEST_F(DistributionTest, LogsTheSeedAndTheTime) {
    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(inputs({{planeNode(0, 0, 1, 1), 1.f}}, {{smallBox(), 1.f}}), 0));
    DebugLog::startCapture();
    dist.generate(settings(10, 31337, 1, SCATTER_ON_SURFACES));
    const std::vector<std::string> lines = DebugLog::lines();
    // One line before and one after the pass.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Updating scatter: seed 31337");
    // The second line gives the time in whole milliseconds.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Updating scatter took [0-9]+ms"))) << lines[1];
}

TEST_F(DistributionTest, ACountThatDoesNotFitFailsCleanly) {
    ScatterDistribution dist;
    ASSERT_TRUE(dist.gather(inputs({{planeNode(0, 0, 1, 1), 1.f}}, {{smallBox(), 1.f}}), 0));
    dist.generate(settings(10, 1, 1, SCATTER_ON_SURFACES));
    // A first pass of 10 instances succeeds.
    ASSERT_EQ(dist.numInstances(), 10);

    // Room for 99 instances.
    dist.setMemoryLimit(99 * sizeof(ScatterInstance));
    DebugLog::startCapture();
    // 100 instances do not fit: OutOfMemory.
    EXPECT_EQ(dist.generate(settings(100, 1, 1, SCATTER_ON_SURFACES)), ScatterDistribution::Outcome::OutOfMemory);
    // The earlier 10 instances are gone too.
    EXPECT_EQ(dist.numInstances(), 0);
    const std::vector<std::string> lines = DebugLog::lines();
    ASSERT_FALSE(lines.empty());
    // The last log line names the count that did not fit.
    EXPECT_EQ(lines.back(), "Updating scatter failed: 100 instances do not fit in memory");

    // The largest limit.
    dist.setMemoryLimit(UINT64_MAX);
    // 99 instances are generated.
    EXPECT_EQ(dist.generate(settings(99, 1, 1, SCATTER_ON_SURFACES)), ScatterDistribution::Outcome::Generated);
    EXPECT_EQ(dist.numInstances(), 99);
}

TEST_F(DistributionTest, RegenerateClearsDirtyOnlyWhenTheListsAreBuilt) {
    auto* scatter = static_cast<Scatter*>(scatterClassDesc()->Create(FALSE));
    IParamBlock2* pb = scatter->GetParamBlock(0);
    ScatterDistribution dist;
    bool dirty = true;
    // With empty node tables nothing is gathered, and dirty stays set.
    ScatterDistribution::Pass pass = dist.regenerate(pb, 0, false, dirty);
    EXPECT_FALSE(pass.gathered);
    EXPECT_TRUE(dirty);

    PB2Value v;
    v.r = planeNode(0, 0, 1, 1);
    pb->Append(scatter_distributionObjects, 1, &v);
    v.r = smallBox();
    pb->Append(scatter_scatteredObjects, 1, &v);
    pb->SetValue(scatter_count, 0, 25);
    // Once both tables have a node, the pass gathers, generates, and clears dirty.
    pass = dist.regenerate(pb, 0, false, dirty);
    EXPECT_TRUE(pass.gathered);
    EXPECT_EQ(pass.outcome, ScatterDistribution::Outcome::Generated);
    EXPECT_FALSE(dirty);
    EXPECT_EQ(dist.numInstances(), 25);
    // The distribution keeps the settings read for the pass.
    EXPECT_EQ(dist.settings().count, 25);
    // The scatter is deleted at the end.
    scatter->DeleteThis();
}

}  // namespace
}  // namespace Nimbal
