// Fractal volumes as the fractal object's previews ask them: hits are the
// first crossing of the surface along the ray, normals face out, and no ray
// or record, however odd, gives anything but a clean miss or a finite hit.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core-interface/Volume.h"

using namespace Nimbal;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

VolumeFractalData withType(int type) {
    VolumeFractalData d;
    d.fractalType = type;
    return d;
}

bool finite(const Pos& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const Dir& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Value 1 inside a ball, 0 outside; counts its queries.
class BallDensity final : public Abstract::DensityMap {
public:
    BallDensity(Pos centre, float radius) : centre_(centre), radius_(radius) {}
    float getValue(const Pos& p) const override {
        calls.fetch_add(1, std::memory_order_relaxed);
        return Dir(p - centre_).length() <= radius_ ? 1.f : 0.f;
    }
    mutable std::atomic<long> calls{0};

private:
    Pos centre_;
    float radius_;
};

class ConstantDensity final : public Abstract::DensityMap {
public:
    explicit ConstantDensity(float v) : v_(v) {}
    float getValue(const Pos&) const override { return v_; }

private:
    float v_;
};

// The hit is where the ray first comes within the surface: every point of
// the ray before it (sampled finely) is outside.
void expectFirstCrossing(const VolumeFractalData& d, const Ray& ray, const Pos& hit, const Dir& normal) {
    const Dir dir = ray.direction.normalized();
    const float along = Dir(hit - ray.origin).dot(dir);
    EXPECT_LT(Dir(ray.at(along / ray.direction.length()) - hit).length(), 1e-4f) << "hit off the ray";
    EXPECT_NEAR(normal.length(), 1.f, 1e-5f);
    EXPECT_LT(normal.dot(dir), 0.f) << "normal faces along the ray";
    // Thickness of the surface for the defaults: epsilon base steps.
    const float thickness = d.epsilon * 2.f / float(d.raymarchingSteps);
    EXPECT_LE(d.distanceEstimate(hit), thickness);
    for (float t = 0.f; t < along - 4.f * thickness; t += 0.002f) {
        const Pos p = ray.origin + dir * t;
        if (std::fabs(p.x) > 1.f || std::fabs(p.y) > 1.f || std::fabs(p.z) > 1.f) continue;
        ASSERT_GT(d.distanceEstimate(p), 0.f) << "surface crossed before the hit, at t=" << t;
    }
}

}  // namespace

TEST(VolumeFractalData, DefaultsAreTheRecordBeforeParametersAreRead) {
    const VolumeFractalData d;
    EXPECT_EQ(d.fractalType, VolumeFractalData::MANDELBULB);
    EXPECT_EQ(d.iterations, 10);
    EXPECT_EQ(d.power, 8);
    EXPECT_EQ(d.boxR, 0.5f);
    EXPECT_EQ(d.boxS, 2.0f);
    EXPECT_EQ(d.boxF, 1.0f);
    EXPECT_EQ(d.densityMap, nullptr);
    EXPECT_EQ(d.raymarchingSteps, 400);
    EXPECT_EQ(d.epsilon, 0.25f);
    EXPECT_EQ(d.precisionSteps, 5);
    EXPECT_EQ(d.valueAdaptivity, 10.0f);
    VolumeFractalData other;
    EXPECT_TRUE(d == other);
    other.valueAdaptivity = 11.f;
    EXPECT_FALSE(d == other);
}

TEST(VolumeFractalData, DistanceFractalsHitAtTheFirstCrossing) {
    struct Case {
        const char* name;
        VolumeFractalData data;
        Ray ray;
    } cases[] = {
        {"bulb along z", withType(0), Ray(Pos(0.f, 0.f, -3.f), Dir::UNIT_Z)},
        {"bulb slanted", withType(0), Ray(Pos(2.f, 1.5f, 1.f), Dir(-1.f, -0.8f, -0.45f))},
        {"bulb power 3",
         [] {
             auto d = withType(0);
             d.power = 3;
             return d;
         }(),
         Ray(Pos(-3.f, 0.2f, 0.1f), Dir::UNIT_X)},
        {"box along x", withType(1), Ray(Pos(-3.f, 0.1f, 0.05f), Dir::UNIT_X)},
        {"box slanted", withType(1), Ray(Pos(2.f, -2.f, 1.5f), Dir(-1.f, 1.f, -0.6f))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pos hit;
        Dir normal;
        ASSERT_TRUE(c.data.intersect(0.5f, c.ray, hit, normal));
        expectFirstCrossing(c.data, c.ray, hit, normal);
        EXPECT_LE(std::fabs(hit.x), 1.0001f);
        EXPECT_LE(std::fabs(hit.y), 1.0001f);
        EXPECT_LE(std::fabs(hit.z), 1.0001f);
    }
}

TEST(VolumeFractalData, TheBulbFollowsItsFormula) {
    const VolumeFractalData d;
    Pos top, hit, mirrored;
    Dir n, n2;
    // On the +z axis the formula is the real map x -> x^8 + c, bounded up to
    // c = 8^(-1/7) - 8^(-8/7) = 0.650; the fractal is scaled by 1.2 into the
    // cube, and ten iterations let points a little beyond it pass as inside.
    ASSERT_TRUE(d.intersect(0.5f, Ray(Pos(0.f, 0.f, 5.f), -Dir::UNIT_Z), top, n));
    EXPECT_NEAR(top.z, 0.650f / 1.2f, 0.03f);
    EXPECT_NEAR(n.z, 1.f, 0.2f);
    // Mirror symmetry in y: a ray and its mirror image hit mirrored points.
    ASSERT_TRUE(d.intersect(0.5f, Ray(Pos(0.3f, 3.f, 0.2f), Dir(-0.1f, -1.f, -0.05f)), hit, n));
    ASSERT_TRUE(d.intersect(0.5f, Ray(Pos(0.3f, -3.f, 0.2f), Dir(-0.1f, 1.f, -0.05f)), mirrored, n2));
    EXPECT_NEAR(hit.x, mirrored.x, 1e-5f);
    EXPECT_NEAR(hit.y, -mirrored.y, 1e-5f);
    EXPECT_NEAR(hit.z, mirrored.z, 1e-5f);
    EXPECT_NEAR(n.y, -n2.y, 1e-3f);
    // The whole bulb lies within the cube: a ray along each face misses.
    EXPECT_FALSE(d.intersect(0.5f, Ray(Pos(-3.f, 0.999f, 0.f), Dir::UNIT_X), hit, n));
    EXPECT_FALSE(d.intersect(0.5f, Ray(Pos(0.f, -3.f, 0.999f), Dir::UNIT_Y), hit, n));
}

TEST(VolumeFractalData, RayAtItsSourceOrStretchedGivesTheSameHit) {
    const VolumeFractalData d;
    Pos ref, hit;
    Dir refN, n;
    ASSERT_TRUE(d.intersect(0.5f, Ray(Pos(0.f, 0.f, -3.f), Dir::UNIT_Z), ref, refN));
    struct Case {
        const char* name;
        Ray ray;
    } cases[] = {
        {"long direction", Ray(Pos(0.f, 0.f, -3.f), Dir(0.f, 0.f, 5.f))},
        {"short direction", Ray(Pos(0.f, 0.f, -3.f), Dir(0.f, 0.f, 1e-30f))},
        {"huge direction", Ray(Pos(0.f, 0.f, -3.f), Dir(0.f, 0.f, 3e38f))},
        {"far origin", Ray(Pos(0.f, 0.f, -1e20f), Dir::UNIT_Z)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(d.intersect(0.5f, c.ray, hit, n)) << c.name;
        EXPECT_NEAR(hit.z, ref.z, 1e-4f) << c.name;
        EXPECT_NEAR(n.z, refN.z, 1e-4f) << c.name;
    }
}

TEST(VolumeFractalData, MissesAndStartsInsideAreClean) {
    const VolumeFractalData bulb;
    Pos hit(7.f, 7.f, 7.f);
    Dir normal(7.f, 7.f, 7.f);
    // Rays that pass the cube, point away from it, or graze outside the bulb.
    EXPECT_FALSE(bulb.intersect(0.5f, Ray(Pos(0.f, 0.f, -3.f), -Dir::UNIT_Z), hit, normal));
    EXPECT_FALSE(bulb.intersect(0.5f, Ray(Pos(0.f, 2.f, -3.f), Dir::UNIT_Z), hit, normal));
    EXPECT_FALSE(bulb.intersect(0.5f, Ray(Pos(-3.f, 0.99f, 0.99f), Dir::UNIT_X), hit, normal));
    EXPECT_EQ(hit, Pos(7.f, 7.f, 7.f)) << "a miss leaves the outputs alone";
    EXPECT_EQ(normal, Dir(7.f, 7.f, 7.f));

    // The bulb's centre is inside: the hit is where the ray starts.
    ASSERT_TRUE(bulb.intersect(0.5f, Ray(Pos(0.f, 0.f, 0.f), Dir(0.3f, 0.4f, 0.5f)), hit, normal));
    EXPECT_EQ(hit, Pos::ZERO);
    EXPECT_NEAR(normal.length(), 1.f, 1e-5f);
}

TEST(VolumeFractalData, DegenerateRaysAndRecordsMiss) {
    struct Case {
        const char* name;
        VolumeFractalData data;
        float step;
        Ray ray;
    };
    const Ray good(Pos(0.f, 0.f, -3.f), Dir::UNIT_Z);
    auto with = [](auto change) {
        VolumeFractalData d;
        change(d);
        return d;
    };
    // clang-format off
    const Case cases[] = {
        {"zero direction", {}, 0.5f, Ray(Pos(0.f, 0.f, -3.f), Dir::ZERO)},
        {"NaN direction", {}, 0.5f, Ray(Pos(0.f, 0.f, -3.f), Dir(0.f, NaN, 1.f))},
        {"infinite direction", {}, 0.5f, Ray(Pos(0.f, 0.f, -3.f), Dir(0.f, 0.f, INF))},
        {"NaN origin", {}, 0.5f, Ray(Pos(NaN, 0.f, -3.f), Dir::UNIT_Z)},
        {"infinite origin", {}, 0.5f, Ray(Pos(0.f, 0.f, -INF), Dir::UNIT_Z)},
        {"NaN step", {}, NaN, good},
        {"zero step", {}, 0.f, good},
        {"negative step", {}, -0.5f, good},
        {"unknown type", withType(3), 0.5f, good},
        {"negative type", withType(-1), 0.5f, good},
        {"NaN scale", with([](auto& d) { d.fractalType = 1; d.boxS = NaN; }), 0.5f, good},
        {"infinite radius", with([](auto& d) { d.fractalType = 1; d.boxR = INF; }), 0.5f, good},
        {"NaN epsilon", with([](auto& d) { d.epsilon = NaN; }), 0.5f, good},
        {"NaN adaptivity", with([](auto& d) { d.valueAdaptivity = NaN; }), 0.5f, good},
        {"density without map", withType(2), 0.5f, good},
    };
    // clang-format on
    for (const Case& c : cases) {
        Pos hit;
        Dir normal;
        EXPECT_FALSE(c.data.intersect(c.step, c.ray, hit, normal)) << c.name;
    }
}

TEST(VolumeFractalData, HostileRecordsGiveFiniteAnswers) {
    // Settings at and beyond the ends of their ranges, against rays from all
    // sides: every answer is a miss or a finite hit with a unit normal.
    auto with = [](auto change) {
        VolumeFractalData d;
        change(d);
        return d;
    };
    // clang-format off
    const VolumeFractalData records[] = {
        with([](auto& d) { d.power = 999; d.iterations = 200; }),
        with([](auto& d) { d.power = 1; }),
        with([](auto& d) { d.power = -5; d.iterations = -3; }),
        with([](auto& d) { d.power = 2000000000; d.iterations = 2000000000; d.raymarchingSteps = 30; }),
        with([](auto& d) { d.fractalType = 1; d.boxS = 1e30f; }),
        with([](auto& d) { d.fractalType = 1; d.boxS = -1e30f; d.boxR = 0.f; d.boxF = -3.f; }),
        with([](auto& d) { d.fractalType = 1; d.boxS = 0.f; d.boxR = 1e30f; d.boxF = 0.f; }),
        with([](auto& d) { d.fractalType = 1; d.boxS = 1.f; d.iterations = 200; }),
        with([](auto& d) { d.raymarchingSteps = 0; d.precisionSteps = -4; d.epsilon = -1.f; }),
        with([](auto& d) { d.raymarchingSteps = 2000000000; d.precisionSteps = 1000000; d.epsilon = 1e30f; }),
        with([](auto& d) { d.fractalType = 1; d.raymarchingSteps = -7; d.valueAdaptivity = -1e30f; }),
    };
    // clang-format on
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (size_t r = 0; r < std::size(records); ++r) {
        for (int i = 0; i < 20; ++i) {
            const Pos origin(3.f * u(rng), 3.f * u(rng), 3.f * u(rng));
            const Pos target(0.5f * u(rng), 0.5f * u(rng), 0.5f * u(rng));
            Pos hit;
            Dir normal;
            if (records[r].intersect(i % 2 ? 0.5f : 1e-9f, Ray(origin, Dir(target - origin)), hit, normal)) {
                ASSERT_TRUE(finite(hit)) << "record " << r << " ray " << i;
                ASSERT_TRUE(finite(normal)) << "record " << r << " ray " << i;
                ASSERT_NEAR(normal.length(), 1.f, 1e-4f) << "record " << r << " ray " << i;
            }
        }
    }
}

TEST(VolumeFractalData, DensityHitsWhereTheValueReachesTheThreshold) {
    const BallDensity ball(Pos(0.2f, 0.f, 0.f), 0.5f);
    VolumeFractalData d = withType(VolumeFractalData::DENSITY_MAP);
    d.densityMap = &ball;
    Pos hit;
    Dir normal;
    ASSERT_TRUE(d.intersect(0.5f, Ray(Pos(0.2f, 0.f, -3.f), Dir::UNIT_Z), hit, normal));
    // Within the last stride (a base step of 2/400, halved by the step of
    // 0.5, stretched at most 10 times in empty space) halved by each of the
    // five bisections.
    const float tolerance = 2.f / 400.f * 0.5f * 10.f / 32.f;
    EXPECT_NEAR(hit.z, -0.5f, tolerance);
    EXPECT_NEAR(hit.x, 0.2f, 1e-6f);
    EXPECT_NEAR(normal.z, -1.f, 0.02f);
    // The march crosses the cube in at most its width over half base steps,
    // and the bisection and normal add a few more queries.
    EXPECT_LE(ball.calls.load(), 2 * 400 + 5 + 6 + 2);

    ASSERT_TRUE(d.intersect(0.5f, Ray(Pos(-3.f, 0.f, 0.f), Dir::UNIT_X), hit, normal));
    EXPECT_NEAR(hit.x, -0.3f, tolerance);
    EXPECT_NEAR(normal.x, -1.f, 0.02f);

    // Beside the ball, no hit; inside it, a hit where the ray starts.
    EXPECT_FALSE(d.intersect(0.5f, Ray(Pos(0.2f, 0.8f, -3.f), Dir::UNIT_Z), hit, normal));
    ASSERT_TRUE(d.intersect(0.5f, Ray(Pos(0.2f, 0.f, 0.f), Dir::UNIT_X), hit, normal));
    EXPECT_EQ(hit, Pos(0.2f, 0.f, 0.f));
}

TEST(VolumeFractalData, DensityThatNeverReachesTheThresholdMisses) {
    for (float v : {0.f, 0.4999f, -5.f, NaN}) {
        const ConstantDensity density(v);
        VolumeFractalData d = withType(VolumeFractalData::DENSITY_MAP);
        d.densityMap = &density;
        Pos hit;
        Dir normal;
        EXPECT_FALSE(d.intersect(0.5f, Ray(Pos(-3.f, 0.1f, 0.2f), Dir(1.f, 0.1f, 0.f)), hit, normal)) << v;
    }
    // A uniform density above the threshold fills the cube: hit on its face,
    // the normal (no gradient to take) facing back along the ray.
    const ConstantDensity full(1.f);
    VolumeFractalData d = withType(VolumeFractalData::DENSITY_MAP);
    d.densityMap = &full;
    Pos hit;
    Dir normal;
    ASSERT_TRUE(d.intersect(0.5f, Ray(Pos(-3.f, 0.1f, 0.2f), Dir::UNIT_X), hit, normal));
    EXPECT_NEAR(hit.x, -1.f, 1e-6f);
    EXPECT_EQ(normal, Dir(-1.f, 0.f, 0.f));
}
