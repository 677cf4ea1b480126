// Small vector arithmetic the renderer's inner loops use, and the
// conversions from the host's and the core's value types.
#pragma once

#include <cmath>
#include <cstdint>

#include "core-interface/Values.h"
#include "host/Geom.h"

namespace Nimbal::render {

inline constexpr float PI_F = 3.14159265358979323846f;

struct V3 {
    float x = 0.f, y = 0.f, z = 0.f;
    constexpr V3() = default;
    constexpr V3(float a, float b, float c) : x(a), y(b), z(c) {}
    explicit V3(const Point3& p) : x(p.x), y(p.y), z(p.z) {}
    explicit V3(const Dir& d) : x(d.x), y(d.y), z(d.z) {}
    explicit V3(const Pos& p) : x(p.x), y(p.y), z(p.z) {}
    explicit V3(const Rgb& c) : x(c.x), y(c.y), z(c.z) {}

    constexpr float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    friend constexpr V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    friend constexpr V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr V3 operator*(float s, V3 a) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr V3 operator/(V3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    friend constexpr V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
    V3& operator+=(V3 o) { return *this = *this + o; }
    V3& operator*=(V3 o) { return *this = *this * o; }
    V3& operator*=(float s) { return *this = *this * s; }

    Point3 point3() const { return Point3(x, y, z); }
    Dir dir() const { return Dir(x, y, z); }
    Pos pos() const { return Pos(x, y, z); }
    Rgb rgb() const { return Rgb(x, y, z); }
    float maxComponent() const { return std::fmax(x, std::fmax(y, z)); }
    float average() const { return (x + y + z) / 3.f; }
    bool isBlack() const { return x <= 0.f && y <= 0.f && z <= 0.f; }
};

inline constexpr float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline constexpr V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(V3 a) { return std::sqrt(dot(a, a)); }
inline V3 normalize(V3 a) {
    const float l = length(a);
    return l > 0.f ? a / l : a;
}
inline bool finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// An orthonormal frame around a unit normal: local Z is the normal.
struct Frame {
    V3 s, t, n;
    explicit Frame(V3 normal) : n(normal) {
        const V3 aux = std::fabs(n.z) > 0.999f ? V3(1.f, 0.f, 0.f) : V3(0.f, 0.f, 1.f);
        t = normalize(cross(n, aux));
        s = cross(t, n);
    }
    V3 toWorld(V3 l) const { return s * l.x + t * l.y + n * l.z; }
    V3 toLocal(V3 w) const { return {dot(w, s), dot(w, t), dot(w, n)}; }
};

// An affine transform as the host writes it: rows 0-2 the images of the
// axes, row 3 the translation.
struct Affine {
    V3 r[4] = {V3(1.f, 0.f, 0.f), V3(0.f, 1.f, 0.f), V3(0.f, 0.f, 1.f), V3()};
    Affine() = default;
    explicit Affine(const Matrix3& m) {
        for (int i = 0; i < 4; ++i) r[i] = V3(m.GetRow(i));
    }
    V3 point(V3 p) const { return r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3]; }
    V3 vector(V3 v) const { return r[0] * v.x + r[1] * v.y + r[2] * v.z; }
    // Normals go through the inverse transpose: the cofactors of the linear
    // part serve (their scale does not matter once normalised).
    V3 normal(V3 n) const {
        const V3 c0 = cross(r[1], r[2]), c1 = cross(r[2], r[0]), c2 = cross(r[0], r[1]);
        const float det = dot(r[0], c0);
        const V3 out = c0 * n.x + c1 * n.y + c2 * n.z;
        return det < 0.f ? -out : out;
    }
    float determinant() const { return dot(r[0], cross(r[1], r[2])); }
};

inline float luminance(V3 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }

}  // namespace Nimbal::render
