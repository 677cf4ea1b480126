/*
 * Classifies a shading hit as lying on a triangle vertex, on an edge, or on neither, for wireframe
 * drawing. The setters store options and force widths to 0 when they are not finite or not
 * positive. eval reads the hit triangle and hit position from the context and measures distances
 * in double. Vertices are tested before edges, so a point within both widths reports VERTEX.
 */
#include <cmath>

#include "core-interface/Shaders.h"

namespace Nimbal {

namespace {

// NaN, infinities, zero and negative widths all become 0, which switches that test off in eval.
float width(float w) { return std::isfinite(w) && w > 0.f ? w : 0.f; }

// In double, so that a hit far from the origin keeps the digits that tell it
// from a thin line.
double distanceToSegment(const Pos& p, const Pos& a, const Pos& b) {
    const double vx = double(b.x) - a.x, vy = double(b.y) - a.y, vz = double(b.z) - a.z;
    const double wx = double(p.x) - a.x, wy = double(p.y) - a.y, wz = double(p.z) - a.z;
    const double vv = vx * vx + vy * vy + vz * vz;
    // A zero-length segment gives t = 0, so the distance is measured to a; eval uses this to test
    // vertices as segments (c, c).
    double t = vv > 0.0 ? (wx * vx + wy * vy + wz * vz) / vv : 0.0;
    // Clamping keeps the closest point on the segment rather than on the infinite line.
    t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
    const double dx = wx - vx * t, dy = wy - vy * t, dz = wz - vz * t;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

void WireShader::setWorldUnits(bool worldUnits) { worldUnits_ = worldUnits; }
void WireShader::setVerticesOn(bool on) { verticesOn_ = on; }
void WireShader::setEdgesOn(bool on) { edgesOn_ = on; }
void WireShader::setAllEdges(bool all) { allEdges_ = all; }
void WireShader::setEdgeWidth(float w) { edgeWidth_ = width(w); }
void WireShader::setVertexWidth(float w) { vertexWidth_ = width(w); }

WireShader::Result WireShader::eval(const IShadeContext& context) const {
    if (!verticesOn_ && !edgesOn_) return BASE;
    Pos corners[3];
    unsigned visible = 0;
    if (!context.hitTriangle(corners, visible)) return BASE;
    const Pos p = context.hitPosition();
    // Half a width, in world units at the shading point.
    auto reach = [&](float w) {
        const float world = worldUnits_ ? w : context.pixelWorldRatio(w);
        // Widths are diameters, so an edge width of 2 tests for a distance of at most 1. A
        // converted width that is not finite or not positive turns the test off.
        return std::isfinite(world) && world > 0.f ? 0.5 * double(world) : 0.0;
    };
    if (verticesOn_) {
        const double r = reach(vertexWidth_);
        if (r > 0.0)
            for (const Pos& c : corners)
                if (distanceToSegment(p, c, c) <= r) return VERTEX;
    }
    if (edgesOn_) {
        const double r = reach(edgeWidth_);
        if (r > 0.0) {
            static constexpr unsigned bits[3] = {EDGE_01, EDGE_12, EDGE_20};
            for (int i = 0; i < 3; ++i) {
                // Edges whose bit is clear in visible are skipped unless allEdges_ is set. Edge i
                // joins corner i to corner i+1, wrapping from 2 back to 0.
                if (!allEdges_ && !(visible & bits[i])) continue;
                if (distanceToSegment(p, corners[i], corners[(i + 1) % 3]) <= r) return EDGE;
            }
        }
    }
    return BASE;
}

}  // namespace Nimbal
