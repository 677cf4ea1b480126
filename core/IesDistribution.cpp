/*
 * Holds a photometric candela table on vertical and horizontal angle grids and gives interpolated
 * intensity for an angle pair or a direction. The constructor asserts that both grids are strictly
 * increasing and finite, that vertical angles lie within 0..180, that the horizontal grid fits a
 * layout symmetryOf recognises, and that there are rows times planes candela values with a
 * positive maximum. Values are stored plane by plane with vertical angles contiguous.
 * valueAtAngles folds a horizontal angle into the stored range by symmetry, then interpolates
 * between the bracketing planes and rows; value first turns a direction into those angles.
 */
#include "core-interface/IesDistribution.h"

#include <algorithm>
#include <cmath>

namespace Nimbal {

namespace {

constexpr double DEGREES = 180.0 / 3.14159265358979323846;

// Angles computed from a direction land a rounding error outside an end of
// the listed range (acos(0) is a hair above 90 degrees); this much is taken
// as the end itself.
constexpr double ANGLE_TOLERANCE = 1e-4;

// Strictness rejects repeated angles, which would make bracket divide by zero.
bool increasingAndFinite(const Stack<float>& angles) noexcept {
    for (int32_t i = 0; i < angles.size(); ++i) {
        if (!std::isfinite(angles[i])) return false;
        if (i > 0 && !(angles[i] > angles[i - 1])) return false;
    }
    return true;
}

// The interval of `angles` holding x (clamped to the ends) and the fraction
// of the way across it. A single angle is its own interval.
void bracket(const Stack<float>& angles, double x, int32_t& i, float& t) noexcept {
    const int32_t n = angles.size();
    if (n < 2) {
        i = 0;
        t = 0.0f;
        return;
    }
    const float* first = angles.data();
    // The last angle not above x. Example: with {0, 10, 20}, x = 15 gives i = 1 and t = 0.5. With
    // x = 25, i is held at 1 and t is clamped to 1.
    i = int32_t(std::upper_bound(first, first + n, float(x)) - first) - 1;
    i = std::clamp(i, int32_t(0), n - 2);
    const double a = angles[i], b = angles[i + 1];
    t = float(std::clamp((x - a) / (b - a), 0.0, 1.0));
}

float lerp(float a, float b, float t) noexcept { return a + (b - a) * t; }

}  // namespace

const char* iesSymmetryName(IesSymmetry symmetry) noexcept {
    switch (symmetry) {
    case IesSymmetry::None:
        return "none";
    case IesSymmetry::Quadrant:
        return "quadrant";
    case IesSymmetry::Bilateral:
        return "bilateral";
    case IesSymmetry::Full:
        return "full";
    }
    return "unknown";
}

// A single plane is Full when it lies within 0..360. Otherwise the grid is Quadrant for 0..90,
// Bilateral for 0..180 or 90..270, and None for 0 to beyond 180 up to 360; any other span fails.
bool IesDistribution::symmetryOf(const Stack<float>& horizontal, IesSymmetry& symmetry) noexcept {
    if (horizontal.isEmpty() || !increasingAndFinite(horizontal)) return false;
    const float first = horizontal[0], last = horizontal.top();
    if (horizontal.size() == 1) {
        symmetry = IesSymmetry::Full;
        return first >= 0.0f && first <= 360.0f;
    }
    if (first == 0.0f && last == 90.0f) {
        symmetry = IesSymmetry::Quadrant;
    } else if ((first == 0.0f && last == 180.0f) || (first == 90.0f && last == 270.0f)) {
        symmetry = IesSymmetry::Bilateral;
    } else if (first == 0.0f && last > 180.0f && last <= 360.0f) {
        symmetry = IesSymmetry::None;
    } else {
        return false;
    }
    return true;
}

SharedRef<IesDistribution> IesDistribution::create(Stack<float> vertical, Stack<float> horizontal,
                                                   Stack<float> candela) {
    return SharedRef<IesDistribution>::adopt(
        new IesDistribution(std::move(vertical), std::move(horizontal), std::move(candela)));
}

IesDistribution::IesDistribution(Stack<float> vertical, Stack<float> horizontal, Stack<float> candela)
    : vertical_(std::move(vertical)), horizontal_(std::move(horizontal)), candela_(std::move(candela)) {
    NIMBAL_ASSERT(vertical_.size() >= 2 && increasingAndFinite(vertical_));
    NIMBAL_ASSERT(vertical_[0] >= 0.0f && vertical_.top() <= 180.0f);
    NIMBAL_ASSERT(symmetryOf(horizontal_, symmetry_));
    // The 90..270 bilateral layout needs a different fold from the 0..180 one.
    mirroredAbout90_ = symmetry_ == IesSymmetry::Bilateral && horizontal_[0] == 90.0f;
    // The product is taken in 64 bits so that large grids cannot overflow the check.
    NIMBAL_ASSERT(int64_t(candela_.size()) == int64_t(vertical_.size()) * horizontal_.size());
    for (float c : candela_) {
        NIMBAL_ASSERT(std::isfinite(c) && c >= 0.0f);
        maximum_ = std::max(maximum_, c);
    }
    NIMBAL_ASSERT(maximum_ > 0.0f);
}

// Plane-major layout: the index is horizontal * rows + vertical.
float IesDistribution::valueAt(int32_t horizontal, int32_t vertical) const {
    NIMBAL_ASSERT(horizontal >= 0 && horizontal < horizontal_.size() && vertical >= 0 && vertical < vertical_.size());
    return candela_[horizontal * vertical_.size() + vertical];
}

// Examples: Quadrant maps 250 to 110, then to 70. Bilateral 0..180 maps 300 to 60. Bilateral
// 90..270 maps 30 to 150 and 300 to 240.
float IesDistribution::fold(float c) const noexcept {
    switch (symmetry_) {
    case IesSymmetry::Quadrant:
        if (c > 180.0f) c = 360.0f - c;
        if (c > 90.0f) c = 180.0f - c;
        return c;
    case IesSymmetry::Bilateral:
        if (mirroredAbout90_) {
            if (c < 90.0f) return 180.0f - c;
            if (c > 270.0f) return 540.0f - c;
            return c;
        }
        return c > 180.0f ? 360.0f - c : c;
    case IesSymmetry::None:
    case IesSymmetry::Full:
        return c;
    }
    return c;
}

float IesDistribution::valueAtAngles(float horizontal, float vertical) const noexcept {
    if (!std::isfinite(horizontal) || !std::isfinite(vertical)) return 0.0f;
    const double lowest = vertical_[0], highest = vertical_.top();
    // Example: 90.00005 in a 0..90 table still passes, and bracket clamps it onto the last row.
    if (vertical < lowest - ANGLE_TOLERANCE || vertical > highest + ANGLE_TOLERANCE) return 0.0f;
    int32_t v;
    float tv;
    bracket(vertical_, vertical, v, tv);
    const int32_t rows = vertical_.size();
    auto row = [&](int32_t h) {
        // c[1] is the next row of the same plane; at least two rows and v ≤ rows − 2 keep it
        // inside the plane.
        const float* c = candela_.data() + int64_t(h) * rows + v;
        return lerp(c[0], c[1], tv);
    };
    if (horizontal_.size() == 1) return row(0);

    // fmod keeps the sign, so −30 stays −30 and then becomes 330.
    float c = std::fmod(horizontal, 360.0f);
    if (c < 0.0f) c += 360.0f;
    c = fold(c);
    const float last = horizontal_.top();
    // Example: with the last plane at 330, c = 345 gives t = 0.5 between that plane and plane 0.
    if (symmetry_ == IesSymmetry::None && c > last) {
        // Between the last plane and the first one again at 360.
        const float t = std::clamp((c - last) / (360.0f - last), 0.0f, 1.0f);
        return lerp(row(horizontal_.size() - 1), row(0), t);
    }
    int32_t h;
    float th;
    bracket(horizontal_, c, h, th);
    return lerp(row(h), row(h + 1), th);
}

float IesDistribution::value(const Dir& d) const {
    const double x = d.x, y = d.y, z = d.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0) || !std::isfinite(length)) return 0.0f;
    // A vertical angle of 0 looks down −z: (0, 0, −1) gives acos(1) = 0, and +z gives 180.
    const double vertical = std::acos(std::clamp(-z / length, -1.0, 1.0)) * DEGREES;
    // atan2 yields −180..180, and valueAtAngles wraps the negative half. A straight up or down
    // direction takes horizontal 0.
    const double horizontal = (x == 0.0 && y == 0.0) ? 0.0 : std::atan2(y, x) * DEGREES;
    return valueAtAngles(float(horizontal), float(vertical));
}

}  // namespace Nimbal
