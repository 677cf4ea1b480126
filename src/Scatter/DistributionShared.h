#pragma once

// What the distribution engine's source files share: the engine's small
// thresholds and the conversions between the host's and the core's types.

#include <limits>

#include "core-interface/Values.h"
#include "host/Max.h"

namespace Nimbal::distribution {

constexpr float INF = std::numeric_limits<float>::infinity();
// Cumulative totals at or below this count as nothing to pick from.
constexpr float NOTHING = 1e-6f;

inline Pos toPos(const Point3& p) { return Pos(p.x, p.y, p.z); }
inline Dir toDir(const Point3& p) { return Dir(p.x, p.y, p.z); }
inline Point3 toPoint3(const Pos& p) { return Point3(p.x, p.y, p.z); }
inline Point3 toPoint3(const Dir& d) { return Point3(d.x, d.y, d.z); }

}  // namespace Nimbal::distribution
