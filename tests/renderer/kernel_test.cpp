// The core's occlusion, wire and debug kernels evaluated through the
// renderer's core context over scenes of known geometry, so that occlusion
// can be held against the shares of a hemisphere that walls and ceilings
// cover.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core-interface/Core.h"
#include "core-interface/Shaders.h"
#include "renderer/CoreShadeContext.h"

using namespace Nimbal;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A shading point at the origin facing +Z, with planes added by the cases.
CoreShadeContext floorPoint() {
    CoreShadeContext c;
    c.hit = Pos::ZERO;
    c.normal = Dir::UNIT_Z;
    return c;
}

CoreShadeContext::ScenePlane ceiling(float height, uint64_t node = 1) {
    return {Pos(0.f, 0.f, height), -Dir::UNIT_Z, node};
}

CoreShadeContext::ScenePlane wallX(float x, uint64_t node = 1) { return {Pos(x, 0.f, 0.f), -Dir::UNIT_X, node}; }

AoShader shaderWith(int samples) {
    AoShader ao;
    ao.setSampleCount(samples);
    return ao;
}

// Cosine-weighted directions project to points spread evenly over the unit
// disc, which gives the shares in closed form: a ceiling at height h is
// reached within D along the directions whose cosine exceeds c = h / D,
// 1 - c^2 of them (1 - c^(k+2) for the lobe of exponent k); a wall at
// distance h covers the disc segment beyond c.
float ceilingShare(float c, float k = 0.f) { return 1.f - std::pow(c, k + 2.f); }
float wallShare(float c) { return float((std::acos(c) - c * std::sqrt(1.0 - c * c)) / std::numbers::pi); }

constexpr int SAMPLES = 4096;
// Four standard deviations of a share estimated from SAMPLES draws.
constexpr float TOLERANCE = 0.032f;

}  // namespace

TEST(AoKernel, OcclusionIsTheShareOfTheHemisphereThatGeometryCovers) {
    struct Case {
        const char* name;
        CoreShadeContext::ScenePlane plane;
        float distance, directionality, expected;
    } cases[] = {
        {"ceiling at a quarter of the distance", ceiling(1.f), 4.f, 0.f, ceilingShare(0.25f)},
        {"ceiling at half the distance", ceiling(2.f), 4.f, 0.f, ceilingShare(0.5f)},
        {"ceiling near the distance", ceiling(0.9f), 1.f, 0.f, ceilingShare(0.9f)},
        {"ceiling beyond the distance", ceiling(5.f), 4.f, 0.f, 0.f},
        {"ceiling, narrow lobe", ceiling(2.f), 4.f, 3.f, ceilingShare(0.5f, 3.f)},
        {"ceiling, narrowest lobe", ceiling(2.f), 4.f, 999.f, 1.f},
        {"wall at an eighth of the distance", wallX(0.5f), 4.f, 0.f, wallShare(0.125f)},
        {"wall at half the distance", wallX(2.f), 4.f, 0.f, wallShare(0.5f)},
        {"wall touching", wallX(1e-3f), 100.f, 0.f, 0.5f},
        {"plane below the surface", ceiling(-1.f), 4.f, 0.f, 0.f},
    };
    for (const Case& c : cases) {
        CoreShadeContext ctx = floorPoint();
        ctx.planes = {c.plane};
        AoShader ao = shaderWith(SAMPLES);
        ao.setDirectionalityExponent(c.directionality);
        EXPECT_NEAR(ao.eval(ctx, c.distance), c.expected, TOLERANCE) << c.name;
        EXPECT_EQ(ctx.traceCount, SAMPLES) << c.name;
    }
}

TEST(AoKernel, DirectionsFollowTheFrameAroundTheNormal) {
    // One sample from a chosen pair: (0, 0) is the normal itself; (0.25,
    // 0.75) has cosine 0.5 at a quarter turn, which the frame around +Z puts
    // at (0, sin 60, cos 60).
    struct Case {
        const char* name;
        Vector2 pair;
        CoreShadeContext::ScenePlane plane;
        float distance;
        float expected;
    } cases[] = {
        {"straight up, just reached", {0.f, 0.f}, ceiling(1.f), 1.0001f, 1.f},
        {"straight up, just short", {0.f, 0.f}, ceiling(1.f), 0.9999f, 0.f},
        {"tilted to +Y, reached", {0.25f, 0.75f}, {Pos(0.f, 1.f, 0.f), Dir::UNIT_Y, 1}, 1.16f, 1.f},
        {"tilted to +Y, short", {0.25f, 0.75f}, {Pos(0.f, 1.f, 0.f), Dir::UNIT_Y, 1}, 1.15f, 0.f},
        {"tilted to +Y, not towards +X", {0.25f, 0.75f}, wallX(0.01f), 100.f, 0.f},
    };
    for (const Case& c : cases) {
        CoreShadeContext ctx = floorPoint();
        ctx.randomPairs = {c.pair};
        ctx.planes = {c.plane};
        EXPECT_EQ(shaderWith(1).eval(ctx, c.distance), c.expected) << c.name;
    }
}

TEST(AoKernel, ClosedBoxOfTrianglesOccludesEverything) {
    CoreShadeContext ctx = floorPoint();
    ctx.hit = Pos(0.f, 0.f, -0.5f);
    // The twelve triangles of the cube [-1, 1]^3.
    const Pos v[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                      {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 3, 7, 4}};
    for (const auto& f : faces) {
        ctx.triangles.push_back({v[f[0]], v[f[1]], v[f[2]], 1});
        ctx.triangles.push_back({v[f[0]], v[f[2]], v[f[3]], 1});
    }
    EXPECT_EQ(shaderWith(256).eval(ctx, 4.f), 1.f);
    // The nearest faces the hemisphere sees are a unit away.
    EXPECT_EQ(shaderWith(256).eval(ctx, 0.5f), 0.f);
}

TEST(AoKernel, SpreadInvertAndOffsetsShapeTheResult) {
    const float open = ceilingShare(0.5f);
    CoreShadeContext ctx = floorPoint();
    ctx.planes = {ceiling(2.f)};
    AoShader plain = shaderWith(SAMPLES);
    const float base = plain.eval(ctx, 4.f);
    EXPECT_NEAR(base, open, TOLERANCE);

    // The spread raises the share to its exponent, on the same samples.
    AoShader spread = shaderWith(SAMPLES);
    spread.setSpreadExponent(2.f);
    ctx = floorPoint();
    ctx.planes = {ceiling(2.f)};
    EXPECT_FLOAT_EQ(spread.eval(ctx, 4.f), base * base);

    // Inverted, the point looks down: the ceiling is out of reach, a floor
    // below stands where the ceiling stood.
    AoShader inverted = shaderWith(SAMPLES);
    inverted.setInvert(true);
    ctx = floorPoint();
    ctx.planes = {ceiling(2.f)};
    EXPECT_EQ(inverted.eval(ctx, 4.f), 0.f);
    ctx = floorPoint();
    ctx.planes = {ceiling(-2.f)};
    EXPECT_NEAR(inverted.eval(ctx, 4.f), base, 1e-6f);

    // Offsets bend every ray towards +X, into a wall there.
    AoShader bent = shaderWith(SAMPLES);
    bent.setDirectionOffsets(Dir(10.f, 0.f, 0.f));
    ctx = floorPoint();
    ctx.planes = {wallX(0.5f)};
    EXPECT_EQ(bent.eval(ctx, 4.f), 1.f);
    // Offsets that cancel a direction leave it open rather than tracing NaN.
    AoShader cancelled = shaderWith(1);
    cancelled.setDirectionOffsets(Dir(0.f, 0.f, -1.f));
    ctx = floorPoint();
    ctx.randomPairs = {{0.f, 0.f}};
    ctx.planes = {ceiling(-1.f)};
    EXPECT_EQ(cancelled.eval(ctx, 4.f), 0.f);
}

TEST(AoKernel, ExcludeModesChooseWhichNodesOcclude) {
    // Node 1 is a ceiling at 1, node 2 one at 2, reached within 4 by 15/16
    // and 3/4 of the directions. The context draws the same sequence each
    // time, so each mode must give exactly what its occluder alone gives.
    auto run = [](const ExcludedNodes* excluded, std::vector<CoreShadeContext::ScenePlane> planes, uint64_t self) {
        CoreShadeContext ctx = floorPoint();
        ctx.planes = std::move(planes);
        ctx.node = self;
        AoShader ao = shaderWith(SAMPLES);
        if (excluded) ao.setExcludeList(*excluded);
        return ao.eval(ctx, 4.f);
    };
    const float near = run(nullptr, {ceiling(1.f, 1)}, 1);
    const float far = run(nullptr, {ceiling(2.f, 2)}, 1);
    EXPECT_NEAR(near, ceilingShare(0.25f), TOLERANCE);
    EXPECT_NEAR(far, ceilingShare(0.5f), TOLERANCE);

    auto list = [](int mode, bool include, std::initializer_list<uint64_t> nodes) {
        ExcludedNodes e;
        e.mode = mode;
        e.includeList = include;
        for (uint64_t n : nodes) e.nodes.push(n);
        return e;
    };
    struct Case {
        const char* name;
        ExcludedNodes excluded;
        uint64_t self;
        float expected;
    } cases[] = {
        {"no excludes, the list ignored", list(ExcludedNodes::NO_EXCLUDES, false, {1}), 3, near},
        {"exclude the near one", list(ExcludedNodes::USE_LIST, false, {7, 1}), 3, far},
        {"exclude both", list(ExcludedNodes::USE_LIST, false, {2, 1}), 3, 0.f},
        {"exclude neither", list(ExcludedNodes::USE_LIST, false, {5}), 3, near},
        {"include the far one", list(ExcludedNodes::USE_LIST, true, {2}), 3, far},
        {"include none present", list(ExcludedNodes::USE_LIST, true, {9}), 3, 0.f},
        {"empty include list", list(ExcludedNodes::USE_LIST, true, {}), 3, 0.f},
        {"only itself, the far one", list(ExcludedNodes::ONLY_SAME_OBJECT, false, {}), 2, far},
        {"only itself, on no node", list(ExcludedNodes::ONLY_SAME_OBJECT, false, {}), NO_NODE, 0.f},
        {"only others, itself near", list(ExcludedNodes::ONLY_OTHER_OBJECTS, false, {}), 1, far},
        {"only others, itself far", list(ExcludedNodes::ONLY_OTHER_OBJECTS, false, {}), 2, near},
        {"unknown mode excludes nothing", list(9, false, {1}), 3, near},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(&c.excluded, {ceiling(1.f, 1), ceiling(2.f, 2)}, c.self), c.expected) << c.name;
}

TEST(AoKernel, UnusableInputsGiveNoOcclusionAndTraceNothing) {
    struct Case {
        const char* name;
        float distance;
        Dir normal;
        Pos hit;
    } cases[] = {
        {"zero distance", 0.f, Dir::UNIT_Z, Pos::ZERO},
        {"negative distance", -1.f, Dir::UNIT_Z, Pos::ZERO},
        {"NaN distance", NaN, Dir::UNIT_Z, Pos::ZERO},
        {"infinite distance", std::numeric_limits<float>::infinity(), Dir::UNIT_Z, Pos::ZERO},
        {"zero normal", 4.f, Dir::ZERO, Pos::ZERO},
        {"NaN normal", 4.f, Dir(NaN, 0.f, 1.f), Pos::ZERO},
        {"NaN position", 4.f, Dir::UNIT_Z, Pos(0.f, NaN, 0.f)},
    };
    for (const Case& c : cases) {
        CoreShadeContext ctx = floorPoint();
        ctx.normal = c.normal;
        ctx.hit = c.hit;
        ctx.planes = {ceiling(1.f)};
        EXPECT_EQ(shaderWith(16).eval(ctx, c.distance), 0.f) << c.name;
        EXPECT_EQ(ctx.traceCount, 0) << c.name;
    }
    // Settings out of range are kept within it.
    AoShader ao;
    ao.setSampleCount(0);
    ao.setDirectionalityExponent(NaN);
    ao.setSpreadExponent(-2.f);
    ao.setDirectionOffsets(Dir(NaN, 0.f, 0.f));
    EXPECT_EQ(ao.sampleCount(), 1);
    EXPECT_EQ(ao.directionalityExponent(), 0.f);
    EXPECT_EQ(ao.spreadExponent(), 1.f);
    EXPECT_EQ(ao.directionOffsets(), Dir::ZERO);
    // Random pairs outside [0, 1) are brought into it.
    CoreShadeContext ctx = floorPoint();
    ctx.randomPairs = {{NaN, 7.f}};
    ctx.planes = {ceiling(1.f)};
    const float o = ao.eval(ctx, 4.f);
    EXPECT_TRUE(o == 0.f || o == 1.f);
}

TEST(AoKernel, OneShaderServesManyThreadsEachWithItsContext) {
    // The map's kernel is shared by the render threads: evaluated from four
    // workers at once, each point gives what it gives alone.
    AoShader ao = shaderWith(256);
    ExcludedNodes excluded;
    excluded.mode = ExcludedNodes::USE_LIST;
    excluded.nodes.push(2);
    ao.setExcludeList(excluded);
    constexpr int POINTS = 64;
    auto contextFor = [](int i) {
        CoreShadeContext ctx = floorPoint();
        ctx.planes = {ceiling(0.5f + 0.05f * float(i), 1), ceiling(0.25f, 2), wallX(1.f + 0.1f * float(i), 3)};
        return ctx;
    };
    float alone[POINTS];
    for (int i = 0; i < POINTS; ++i) {
        CoreShadeContext ctx = contextFor(i);
        alone[i] = ao.eval(ctx, 4.f);
    }
    struct Task final : Runnable {
        const AoShader* ao = nullptr;
        decltype(contextFor)* make = nullptr;
        WorkQueue points{POINTS, 1};
        float together[POINTS] = {};
        void run(int, int) override {
            int begin, end;
            while (points.take(begin, end)) {
                CoreShadeContext ctx = (*make)(begin);
                together[begin] = ao->eval(ctx, 4.f);
            }
        }
    } task;
    task.ao = &ao;
    task.make = &contextFor;
    ICore* core = ICore::createInstance();
    core->runTask(task, 4);
    ICore::destroyInstance(core);
    for (int i = 0; i < POINTS; ++i) EXPECT_EQ(task.together[i], alone[i]) << "point " << i;
}

TEST(WireKernel, ResultFollowsTheDistanceToCornersAndEdges) {
    // Triangle (0,0,0) (1,0,0) (0,1,0); edge line 0.02 wide, corner dot 0.1.
    struct Case {
        const char* name;
        Pos hit;
        bool vertices, edges, all;
        unsigned visible;
        WireShader::Result expected;
    } cases[] = {
        {"inside", {0.3f, 0.3f, 0.f}, true, true, true, EDGE_ALL, WireShader::BASE},
        {"on the edge 0-1", {0.5f, 0.005f, 0.f}, true, true, true, EDGE_ALL, WireShader::EDGE},
        {"beside the line", {0.5f, 0.015f, 0.f}, true, true, true, EDGE_ALL, WireShader::BASE},
        {"on the long edge", {0.5f, 0.495f, 0.f}, true, true, true, EDGE_ALL, WireShader::EDGE},
        {"above the edge, off the plane", {0.5f, 0.f, 0.008f}, true, true, true, EDGE_ALL, WireShader::EDGE},
        {"near a corner", {0.005f, 0.03f, 0.f}, true, true, true, EDGE_ALL, WireShader::VERTEX},
        {"near a corner, vertices off", {0.005f, 0.03f, 0.f}, false, true, true, EDGE_ALL, WireShader::EDGE},
        {"near a corner, all off", {0.005f, 0.03f, 0.f}, false, false, true, EDGE_ALL, WireShader::BASE},
        {"corner only", {0.04f, 0.02f, 0.f}, true, false, true, EDGE_ALL, WireShader::VERTEX},
        {"hidden edge 2-0", {0.005f, 0.5f, 0.f}, true, true, false, EDGE_01 | EDGE_12, WireShader::BASE},
        {"hidden edge 2-0, all edges", {0.005f, 0.5f, 0.f}, true, true, true, EDGE_01 | EDGE_12, WireShader::EDGE},
        {"visible edge 1-2", {0.5f, 0.495f, 0.f}, true, true, false, EDGE_12, WireShader::EDGE},
        {"hidden edge 1-2", {0.5f, 0.495f, 0.f}, true, true, false, EDGE_01 | EDGE_20, WireShader::BASE},
        {"beyond the corner on the edge's line", {1.05f, 0.f, 0.f}, false, true, true, EDGE_ALL, WireShader::BASE},
    };
    for (const Case& c : cases) {
        CoreShadeContext ctx;
        ctx.triangle = CoreShadeContext::SceneTriangle{Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 1.f, 0.f)};
        ctx.visibleEdges = c.visible;
        ctx.hit = c.hit;
        WireShader wire;
        wire.setWorldUnits(true);
        wire.setEdgeWidth(0.02f);
        wire.setVertexWidth(0.1f);
        wire.setVerticesOn(c.vertices);
        wire.setEdgesOn(c.edges);
        wire.setAllEdges(c.all);
        EXPECT_EQ(wire.eval(ctx), c.expected) << c.name;
    }
}

TEST(WireKernel, PixelWidthsAreMeasuredAtTheShadingPoint) {
    CoreShadeContext ctx;
    ctx.triangle = CoreShadeContext::SceneTriangle{Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 1.f, 0.f)};
    ctx.hit = Pos(0.5f, 0.008f, 0.f);
    WireShader wire;
    wire.setWorldUnits(false);
    wire.setEdgeWidth(2.f);
    // Two pixels are 0.02 world units here: the point is within the line...
    ctx.worldPerPixel = 0.01f;
    EXPECT_EQ(wire.eval(ctx), WireShader::EDGE);
    // ...and outside it where pixels are half as large.
    ctx.worldPerPixel = 0.005f;
    EXPECT_EQ(wire.eval(ctx), WireShader::BASE);
    // A ratio that is no size at all draws nothing.
    ctx.worldPerPixel = NaN;
    EXPECT_EQ(wire.eval(ctx), WireShader::BASE);
    // The same width in world units ignores the pixel size.
    wire.setWorldUnits(true);
    wire.setEdgeWidth(0.02f);
    EXPECT_EQ(wire.eval(ctx), WireShader::EDGE);
}

TEST(WireKernel, NothingToDrawGivesTheBase) {
    CoreShadeContext onEdge;
    onEdge.triangle = CoreShadeContext::SceneTriangle{Pos(0.f, 0.f, 0.f), Pos(1.f, 0.f, 0.f), Pos(0.f, 1.f, 0.f)};
    onEdge.hit = Pos(0.5f, 0.f, 0.f);
    for (float w : {0.f, -1.f, NaN}) {
        WireShader wire;
        wire.setVerticesOn(true);
        wire.setEdgeWidth(w);
        wire.setVertexWidth(w);
        EXPECT_EQ(wire.eval(onEdge), WireShader::BASE) << w;
        EXPECT_EQ(wire.edgeWidth(), 0.f);
    }
    CoreShadeContext noTriangle;
    noTriangle.hit = Pos(0.5f, 0.f, 0.f);
    WireShader wire;
    wire.setVerticesOn(true);
    EXPECT_EQ(wire.eval(noTriangle), WireShader::BASE);
    // A collapsed triangle is its corner: the point on it is a vertex.
    CoreShadeContext collapsed;
    collapsed.triangle = CoreShadeContext::SceneTriangle{Pos::ONES, Pos::ONES, Pos::ONES};
    collapsed.hit = Pos::ONES;
    EXPECT_EQ(wire.eval(collapsed), WireShader::VERTEX);
}

TEST(DebugKernel, ModesShowKindsAndIdentities) {
    CoreShadeContext ctx;
    ctx.ids.primitiveType = 2;
    ctx.ids.materialType = 5;
    ctx.ids.bsdfType = 11;
    ctx.ids.primitiveIndex = 1234;
    ctx.material = CoreMaterial{String("brick"), 7};
    ctx.instance = CoreInstance(99);
    struct Case {
        int mode;
        Rgb expected;
    } cases[] = {
        {DebugShader::PRIMITIVE_TYPE, DebugShader::kindColor(2)},
        {DebugShader::MATERIAL_TYPE, DebugShader::kindColor(5)},
        {DebugShader::BSDF_TYPE, DebugShader::kindColor(11)},
        {DebugShader::PRIMITIVE_ID, DebugShader::idColor(1234)},
        {DebugShader::INSTANCE_ID, DebugShader::idColor(99)},
        {6, Rgb::BLACK},
        {15, Rgb::BLACK},
        {-1, Rgb::BLACK},
    };
    DebugShader shader;
    for (const Case& c : cases) {
        shader.setMode(c.mode);
        EXPECT_EQ(shader.eval(ctx), c.expected) << "mode " << c.mode;
    }
    // Material identity: the same for the same material, another for another
    // name or G-buffer id, black without a material.
    shader.setMode(DebugShader::MATERIAL_ID);
    const Rgb brick = shader.eval(ctx);
    EXPECT_NE(brick, Rgb::BLACK);
    ctx.material = CoreMaterial{String("brick"), 8};
    EXPECT_NE(shader.eval(ctx), brick);
    ctx.material = CoreMaterial{String("brack"), 7};
    EXPECT_NE(shader.eval(ctx), brick);
    ctx.material = CoreMaterial{String("brick"), 7};
    EXPECT_EQ(shader.eval(ctx), brick);
    ctx.material.reset();
    EXPECT_EQ(shader.eval(ctx), Rgb::BLACK);
    shader.setMode(DebugShader::INSTANCE_ID);
    ctx.instance.reset();
    EXPECT_EQ(shader.eval(ctx), Rgb::BLACK);
    shader.setMode(DebugShader::PRIMITIVE_TYPE);
    ctx.ids.primitiveType = -1;
    EXPECT_EQ(shader.eval(ctx), Rgb::BLACK);
}

TEST(DebugKernel, ColoursTellNeighboursApartAndAreNeverBlack) {
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b) EXPECT_NE(DebugShader::kindColor(a), DebugShader::kindColor(b));
    for (uint64_t id = 0; id < 256; ++id) {
        const Rgb c = DebugShader::idColor(id);
        EXPECT_NE(c, DebugShader::idColor(id + 1));
        EXPECT_GE(c.minComponent(), 0.2f);
        EXPECT_LE(c.maxComponent(), 1.f);
    }
}
