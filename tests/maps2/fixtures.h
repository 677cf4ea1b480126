// Helpers of the map tests: a map with a fixed answer, a host context whose
// bump basis and normal are set by hand, and the renderer's context.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "host/Max.h"

namespace maps_test {

// A map that answers with fixed values and narrows validity as set.
class FixedMap : public Texmap {
public:
    explicit FixedMap(AColor c = AColor(0.0f, 0.0f, 0.0f, 1.0f)) : color(c) {}
    AColor color;
    float mono = -1.0f;  // negative: the colour's average
    Point3 perturb{0.0f, 0.0f, 0.0f};
    Interval validity = FOREVER;
    int updates = 0;

    void Update(TimeValue, Interval& valid) override {
        ++updates;
        valid &= validity;
    }
    AColor EvalColor(ShadeContext&) override { return color; }
    float EvalMono(ShadeContext&) override { return mono >= 0.0f ? mono : (color.r + color.g + color.b) / 3.0f; }
    Point3 EvalNormalPerturb(ShadeContext&) override { return perturb; }
    RefTargetHandle Clone(RemapDir& remap) override {
        auto* copy = new FixedMap(color);
        copy->mono = mono;
        copy->perturb = perturb;
        copy->validity = validity;
        BaseClone(this, copy, remap);
        return copy;
    }
};

// A host context with a hand-set normal, bump basis and identities.
class HandContext : public ShadeContext {
public:
    Point3 normal{0.0f, 0.0f, 1.0f};
    Point3 dpdu{1.0f, 0.0f, 0.0f}, dpdv{0.0f, 1.0f, 0.0f};
    int face = 0, node = -1;
    int channelAsked = -1;

    Point3 Normal() override { return normal; }
    void DPdUVW(Point3 dP[3], int channel) override {
        channelAsked = channel;
        dP[0] = dpdu;
        dP[1] = dpdv;
        dP[2] = Point3(0.0f, 0.0f, 0.0f);
    }
    int FaceNumber() override { return face; }
    int NodeID() override { return node; }
};

inline void ExpectColorNear(const AColor& got, const AColor& want, float eps = 1e-5f) {
    EXPECT_NEAR(got.r, want.r, eps);
    EXPECT_NEAR(got.g, want.g, eps);
    EXPECT_NEAR(got.b, want.b, eps);
    EXPECT_NEAR(got.a, want.a, eps);
}

inline void ExpectPointNear(const Point3& got, const Point3& want, float eps = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

inline bool Finite(const AColor& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

// Holds a new map through a reference, as a scene would; the map goes when
// the holder does.
template <class T>
class Owned {
public:
    Owned() : p_(new T()), holder_(p_) {}
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    T* get() const { return p_; }
    IParamBlock2* pb() const { return p_->pblock; }
    void update(TimeValue t = 0) {
        Interval valid = FOREVER;
        p_->Update(t, valid);
    }

private:
    T* p_;
    RefHolder holder_;
};

}  // namespace maps_test
