/*
 * Builds the meshes of the area light's sphere, rectangle, disk and cylinder emitters, draws their
 * emission lines and drives their mouse creation. Each shape type reads its sizes from the owning
 * light's parameter block, or from its cached sizes when there is no light or block. mesh()
 * rebuilds the cached mesh only when the raw sizes differ from the cache, while buildAt builds the
 * same mesh into the caller's mesh without touching the cache. Every size goes through safeLength
 * and safeSegments before a build. Creation uses shared callback objects that creationProc points
 * at a light and forgetCreationProcs detaches again.
 */
#include "Light/LightTypes.h"

#include <algorithm>
#include <cmath>

#include "Light/Light.h"

namespace Nimbal {

namespace {

constexpr float TWO_PI_F = 6.28318530718f;
// Smallest length any mesh is built with. It is also the placeholder size of the meshes the
// constructors build, matching the header's initial cached sizes.
constexpr float MIN_SIZE = 1e-6f;
// Beyond this a size would overflow the area sum of a float mesh.
constexpr float MAX_SIZE = 1e15f;

// Fills face i with vertices a, b, c, one smoothing group and material 0. The flags ea, eb and ec
// show the edges a→b, b→c and c→a. The mesh must already have at least i+1 faces.
void setFace(Mesh& mesh, int i, DWORD a, DWORD b, DWORD c, DWORD smGroup, bool ea, bool eb, bool ec) {
    Face& f = mesh.faces[static_cast<std::size_t>(i)];
    f.setVerts(a, b, c);
    f.setSmGroup(smGroup);
    f.setMatID(0);
    f.setEdgeVisFlags(ea, eb, ec);
}

// Texture faces equal to the vertex faces.
void copyFacesToTexture(Mesh& mesh) {
    // Faces must be set first, and texture vertices must be numbered like the vertices, because
    // each texture face reuses its face's indices. The sphere later overrides its pole corners.
    mesh.setNumTVFaces(mesh.getNumFaces());
    std::vector<TVFace>& tf = mesh.mapFaces(1);
    for (int i = 0; i < mesh.getNumFaces(); ++i) {
        const Face& f = mesh.faces[static_cast<std::size_t>(i)];
        tf[static_cast<std::size_t>(i)].setTVerts(f.v[0], f.v[1], f.v[2]);
    }
}

// Runs last after every build: the geometry and topology caches are dropped and the bounding box
// is recomputed from the new vertices.
void finish(Mesh& mesh) {
    mesh.InvalidateGeomCache();
    mesh.InvalidateTopologyCache();
    mesh.buildBoundingBox();
}

IParamBlock2* blockOf(const Light* light) { return light ? light->pblock : nullptr; }

// Returns fallback when there is no light or no block. The shape types pass their cached size as
// fallback, so a detached type keeps its last sizes.
float readFloat(const Light* light, ParamID id, TimeValue t, float fallback) {
    IParamBlock2* pb = blockOf(light);
    return pb ? pb->GetFloat(id, t) : fallback;
}

int readInt(const Light* light, ParamID id, TimeValue t, int fallback) {
    IParamBlock2* pb = blockOf(light);
    return pb ? pb->GetInt(id, t) : fallback;
}

// A zero, infinite or NaN length gives (0,0,-1), the flat emitters' facing direction, instead of
// dividing by it.
Point3 normalize(const Point3& v) {
    const float len = Length(v);
    return len > 0.0f && std::isfinite(len) ? v / len : Point3(0.0f, 0.0f, -1.0f);
}

// ---------------------------------------------------------------------------
// Creation by mouse. Every write is at time 0 and every point snapped to the
// construction plane.

class RoundCreateCallBack : public CreateMouseCallBack {
public:
    // Set by a shape's creationProc before the host calls proc; proc aborts while it is null.
    Light* light = nullptr;

    // Point 0 places the node at the snapped press point and zeroes the width. Every later move or
    // click sets width and height to the distance from that point, so the sphere or disk radius
    // follows the drag: a press at (0,0,0) and a release at (3,4,0) give 5. A click on point 1
    // ends creation; a move continues it.
    int proc(ViewExp* vpt, int msg, int point, int, const IPoint2& m, Matrix3& mat) override {
        if (!vpt || !light || !light->pblock) return CREATE_ABORT;
        IParamBlock2* pb = light->pblock;
        IPoint2 snapped;
        switch (msg) {
        case MOUSE_POINT:
        case MOUSE_MOVE:
            if (point == 0) {
                first_ = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_PLANE);
                mat.IdentityMatrix();
                mat.SetTrans(first_);
                pb->SetValue(light_width, 0, 0.0f);
                return CREATE_CONTINUE;
            } else {
                const float r = Length(vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_PLANE) - first_);
                pb->SetValue(light_width, 0, r);
                pb->SetValue(light_height, 0, r);
                return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
            }
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
        }
    }

private:
    // Snapped construction-plane point of the first press, which becomes the shape's center.
    Point3 first_{0.0f, 0.0f, 0.0f};
};

// Two-click rectangle spanned between opposite corners.
class RectangleCreateCallBack : public CreateMouseCallBack {
public:
    Light* light = nullptr;

    int proc(ViewExp* vpt, int msg, int point, int, const IPoint2& m, Matrix3& mat) override {
        if (!vpt || !light || !light->pblock) return CREATE_ABORT;
        IParamBlock2* pb = light->pblock;
        IPoint2 snapped;
        switch (msg) {
        case MOUSE_POINT:
        case MOUSE_MOVE:
            if (point == 0) {
                first_ = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_PLANE);
                mat.IdentityMatrix();
                mat.SetTrans(first_);
                pb->SetValue(light_height, 0, 0.0f);
                pb->SetValue(light_width, 0, 0.0f);
                return CREATE_CONTINUE;
            } else {
                const Point3 p = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_PLANE);
                // The node moves to the midpoint of the corners at the first press's z, because
                // the mesh is built centered on its origin. Corners (0,0) and (4,2) put the node
                // at (2,1) with width 4 and height 2.
                mat.SetTrans(Point3((first_.x + p.x) * 0.5f, (first_.y + p.y) * 0.5f, first_.z));
                pb->SetValue(light_width, 0, std::fabs(p.x - first_.x));
                pb->SetValue(light_height, 0, std::fabs(p.y - first_.y));
                return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
            }
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
        }
    }

private:
    Point3 first_{0.0f, 0.0f, 0.0f};
};

// Three points: the first press is the base center, the second sets the radius and the third is a
// vertical drag for the height.
class CylinderCreateCallBack : public CreateMouseCallBack {
public:
    Light* light = nullptr;

    int proc(ViewExp* vpt, int msg, int point, int, const IPoint2& m, Matrix3& mat) override {
        if (!vpt || !light || !light->pblock) return CREATE_ABORT;
        IParamBlock2* pb = light->pblock;
        IPoint2 snapped;
        switch (msg) {
        case MOUSE_POINT:
        case MOUSE_MOVE:
            if (point == 0) {
                first_ = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_PLANE);
                mat.IdentityMatrix();
                mat.SetTrans(first_);
                pb->SetValue(light_width, 0, 0.0f);
                pb->SetValue(light_height, 0, 0.0f);
                return CREATE_CONTINUE;
            }
            if (point == 1) {
                const float r = Length(vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_PLANE) - first_);
                pb->SetValue(light_width, 0, r);
                // The provisional height is a thousandth of the radius and positive whenever r is.
                // The cylinder's mesh() therefore rebuilds for the new radius instead of keeping
                // its last sizes.
                pb->SetValue(light_height, 0, r / 1000.0f);
                // The screen position of the radius click anchors the height drag.
                screen_ = m;
                return CREATE_CONTINUE;
            }
            {
                // The vertical drag: screen up is local +Z, in the plane's
                // units per pixel, snapped as the plane snaps.
                IPoint2 from, to;
                const Point3 a = vpt->SnapPoint(screen_, from, nullptr, SNAP_IN_PLANE);
                // Both screen points share the anchor's x, so only vertical mouse motion counts.
                // Their plane points differ in y by the drag length in world units, and the
                // absolute value makes a downward drag a positive height too.
                const Point3 b = vpt->SnapPoint(IPoint2{screen_.x, m.y}, to, nullptr, SNAP_IN_PLANE);
                pb->SetValue(light_height, 0, std::fabs(b.y - a.y));
                return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
            }
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
        }
    }

private:
    Point3 first_{0.0f, 0.0f, 0.0f};
    IPoint2 screen_{0, 0};
};

// One procedure per shape; the disk shares the sphere's.
RoundCreateCallBack sphereCreate;
RectangleCreateCallBack rectangleCreate;
CylinderCreateCallBack cylinderCreate;

}  // namespace

// Clears each shared creation callback that still points at light, so a later proc call aborts
// instead of using it. Callbacks pointing at another light are left alone.
void forgetCreationProcs(Light* light) {
    if (sphereCreate.light == light) sphereCreate.light = nullptr;
    if (rectangleCreate.light == light) rectangleCreate.light = nullptr;
    if (cylinderCreate.light == light) cylinderCreate.light = nullptr;
}

// The negated comparison also catches NaN, which fails every comparison. safeLength(NaN) and
// safeLength(-2) give 1e-6, 2e15 gives 1e15, and 0.5 stays 0.5.
float safeLength(float v) {
    if (!(v >= MIN_SIZE)) return MIN_SIZE;  // NaN too
    return std::min(v, MAX_SIZE);
}

// A count of 0 gives 3 and 200 gives 128.
int safeSegments(int n) { return std::clamp(n, 3, 128); }

// A w by h quad in the XY plane centered on the origin, with UVs 0 to 1 from the -x,-y corner.
// Both triangles wind so their normal is -Z: for face 0, (v2-v0)×(v1-v0) = (w,h,0)×(w,0,0) =
// (0,0,-wh).
void buildRectangleMesh(Mesh& mesh, float w, float h) {
    mesh.setNumVerts(4);
    mesh.setNumFaces(2);
    mesh.setVert(0, -w / 2, -h / 2, 0.0f);
    mesh.setVert(1, w / 2, -h / 2, 0.0f);
    mesh.setVert(2, w / 2, h / 2, 0.0f);
    mesh.setVert(3, -w / 2, h / 2, 0.0f);
    mesh.setNumTVerts(4);
    mesh.setTVert(0, UVVert(0, 0, 0));
    mesh.setTVert(1, UVVert(1, 0, 0));
    mesh.setTVert(2, UVVert(1, 1, 0));
    mesh.setTVert(3, UVVert(0, 1, 0));
    // The diagonal is the first edge of both, hidden.
    setFace(mesh, 0, 0, 2, 1, 0, false, true, true);
    setFace(mesh, 1, 2, 0, 3, 0, false, true, true);
    copyFacesToTexture(mesh);
    finish(mesh);
}

// A fan of n triangles around center vertex 0, with rim vertex i+1 at angle 2πi/n and UVs on the
// unit square's inscribed circle. Face k-1 is (center, k%n+1, k), so the last face wraps back to
// rim vertex 1: for n=3, face 2 is (0,1,3). This order winds every face to a -Z normal.
void buildDiskMesh(Mesh& mesh, float r, int n) {
    mesh.setNumVerts(n + 1);
    mesh.setNumFaces(n);
    mesh.setNumTVerts(n + 1);
    mesh.setVert(0, 0.0f, 0.0f, 0.0f);
    mesh.setTVert(0, UVVert(0.5f, 0.5f, 0.0f));
    for (int i = 0; i < n; ++i) {
        const float a = TWO_PI_F * static_cast<float>(i) / static_cast<float>(n);
        const float c = std::cos(a), s = std::sin(a);
        mesh.setVert(i + 1, r * c, r * s, 0.0f);
        mesh.setTVert(i + 1, UVVert((1.0f + c) / 2.0f, (1.0f + s) / 2.0f, 0.5f));
    }
    // Only the rim is a visible edge.
    for (int k = 1; k <= n; ++k)
        setFace(mesh, k - 1, 0, static_cast<DWORD>(k % n + 1), static_cast<DWORD>(k), 1, false, true, false);
    copyFacesToTexture(mesh);
    finish(mesh);
}

// An open tube without caps, from z=0 to z=h. Vertex i lies on the bottom ring and n+i directly
// above it. Texture u grows by 1/(2n) per column, and v is 0 at the bottom and 1 at the top.
void buildCylinderMesh(Mesh& mesh, float r, float h, int n) {
    mesh.setNumVerts(2 * n);
    mesh.setNumFaces(2 * n);
    mesh.setNumTVerts(2 * n);
    for (int i = 0; i < n; ++i) {
        const float a = TWO_PI_F * static_cast<float>(i) / static_cast<float>(n);
        const float x = r * std::cos(a), y = r * std::sin(a);
        const float u = static_cast<float>(i) / static_cast<float>(2 * n);
        mesh.setVert(i, x, y, 0.0f);
        mesh.setVert(n + i, x, y, h);
        mesh.setTVert(i, UVVert(u, 0.0f, 0.0f));
        mesh.setTVert(n + i, UVVert(u, 1.0f, 0.0f));
    }
    for (int i = 0; i < n; ++i) {
        // The column after the last wraps to 0, closing the tube.
        const DWORD next = static_cast<DWORD>((i + 1) % n);
        const DWORD bottom = static_cast<DWORD>(i), top = static_cast<DWORD>(n + i);
        // Each quad splits along the diagonal next→top, hidden in both triangles. The edge
        // bottom→top shows here and next→next+n is hidden, because the following quad shows it as
        // its own bottom→top, so each vertical line is drawn once.
        setFace(mesh, 2 * i, bottom, next, top, 1, true, false, true);
        setFace(mesh, 2 * i + 1, next, next + static_cast<DWORD>(n), top, 1, false, true, false);
    }
    copyFacesToTexture(mesh);
    finish(mesh);
}

// Vertex 0 is the +Z pole and vertex 1 the -Z pole, with s rings of 2s vertices between them at
// polar angles kπ/(s+1). With s=16 that gives 32 columns, 514 vertices, 1024 faces and 578 texture
// vertices.
void buildSphereMesh(Mesh& mesh, float r, int s) {
    const int around = 2 * s, rings = s;
    const int numVerts = around * rings + 2;
    mesh.setNumVerts(numVerts);
    mesh.setNumFaces(2 * around * rings);
    mesh.setVert(0, 0.0f, 0.0f, r);
    mesh.setVert(1, 0.0f, 0.0f, -r);
    // Ring is 1-based. column % around turns column around back into 0, closing each ring.
    auto vertex = [&](int ring, int column) { return static_cast<DWORD>(2 + (ring - 1) * around + column % around); };
    for (int k = 1; k <= rings; ++k) {
        const float phi = static_cast<float>(k) * PI / static_cast<float>(rings + 1);
        for (int a = 0; a < around; ++a) {
            const float theta = TWO_PI_F * static_cast<float>(a) / static_cast<float>(around);
            mesh.setVert(static_cast<int>(vertex(k, a)), r * std::sin(phi) * std::cos(theta),
                         r * std::sin(phi) * std::sin(theta), r * std::cos(phi));
        }
    }
    // Texture vertices: one per vertex, then one per pole and column so that
    // the fans do not pinch to a single u.
    mesh.setNumTVerts(numVerts + 2 * around);
    for (int i = 0; i < numVerts; ++i) {
        const Point3& p = mesh.getVert(i);
        // atan2 gives (-π,π], so the negative half is shifted up, and a result rounded to 1 folds
        // back to 0, keeping u in [0,1).
        float u = std::atan2(p.y, p.x) / TWO_PI_F;
        if (u < 0.0f) u += 1.0f;
        if (u >= 1.0f) u = 0.0f;
        const float len = Length(p);
        // v is the polar angle measured from -Z over π: 0 at the bottom pole and 1 at the top. The
        // clamp keeps acos in its domain when rounding pushes the ratio past ±1. The poles get u 0
        // from atan2(0,0).
        const float v = len > 0.0f ? std::acos(std::clamp(-p.z / len, -1.0f, 1.0f)) / PI : 0.0f;
        mesh.setTVert(i, UVVert(u, v, 0.0f));
    }
    for (int a = 0; a < around; ++a) {
        // Each pole copy sits at its column's center u, (a+0.5)/around. The first around copies
        // belong to the top pole (v 1) and the next around to the bottom pole (v 0).
        const float u = (static_cast<float>(a) + 0.5f) / static_cast<float>(around);
        mesh.setTVert(numVerts + a, UVVert(u, 1.0f, 0.0f));
        mesh.setTVert(numVerts + around + a, UVVert(u, 0.0f, 0.0f));
    }
    int f = 0;
    // The top fan comes first, so faces 0 to around-1 are the top pole's, and the bottom fan's
    // faces are the last around. The pole fix-up below relies on this order.
    for (int a = 0; a < around; ++a) setFace(mesh, f++, 0, vertex(1, a), vertex(1, a + 1), 1, true, true, true);
    for (int k = 1; k < rings; ++k)
        for (int a = 0; a < around; ++a) {
            setFace(mesh, f++, vertex(k, a), vertex(k + 1, a), vertex(k + 1, a + 1), 1, true, true, false);
            setFace(mesh, f++, vertex(k, a), vertex(k + 1, a + 1), vertex(k, a + 1), 1, false, true, true);
        }
    // The columns are listed in reverse so these triangles, like the top fan's, wind with outward
    // normals.
    for (int a = 0; a < around; ++a) setFace(mesh, f++, 1, vertex(rings, a + 1), vertex(rings, a), 1, true, true, true);
    copyFacesToTexture(mesh);
    // The fans take their pole's copy for their column.
    std::vector<TVFace>& tf = mesh.mapFaces(1);
    for (int a = 0; a < around; ++a) {
        // The pole is each fan face's first corner, so t[0] is replaced by that column's pole
        // copy. f - around is the first bottom-fan face.
        tf[static_cast<std::size_t>(a)].t[0] = static_cast<DWORD>(numVerts + a);
        tf[static_cast<std::size_t>(f - around + a)].t[0] = static_cast<DWORD>(numVerts + around + a);
    }
    finish(mesh);
}

namespace Abstract {

// Average viewport color times radiance times 0.3, capped at 250, then scaled by gizmoSize.
// Radiance is the intensity converted through its units and the cached emitting area. A white
// light of radiance 100 with gizmoSize 2 gives 100·0.3·2 = 60, and radiance 1000 caps at 250
// before scaling. A light without a block gives 0.
float LightType::gizmoLength(TimeValue t, float gizmoSize) const {
    if (!light_ || !light_->pblock) return 0.0f;
    const Point3 c = light_->viewportColor(t);
    const float radiance =
        Light::convertIntensity(light_->pblock->GetInt(light_intensityUnits, t), light_->cachedEmittingArea(),
                                light_->pblock->GetFloat(light_intensity, t));
    float l = (c.x + c.y + c.z) / 3.0f * radiance * 0.3f;
    // Zero intensity over zero area is 0/0: no lines; an unmeasured area
    // with an area unit is +inf: the longest.
    if (std::isnan(l)) l = 0.0f;
    // An infinite l caps at 250 here. Only a non-finite product with gizmoSize reaches the final
    // check, which turns it into 0.
    l = std::min(250.0f, l) * gizmoSize;
    return std::isfinite(l) ? l : 0.0f;
}

// Both ends grow box even when gw is null, so bounds can be gathered without drawing.
void LightType::line(GraphicsWindow* gw, Box3& box, const Point3& p, const Point3& d, float length) const {
    const Point3 pts[2] = {p, p + d * length};
    if (gw) gw->polyline(2, pts, FALSE);
    box += pts[0];
    box += pts[1];
}

}  // namespace Abstract

// ---------------------------------------------------------------------------
// Sphere

SphereLightType::SphereLightType(Light* light) : LightType(light) { buildSphereMesh(mesh_, MIN_SIZE, 16); }

// Uses the same clamps as mesh() but leaves radius_ and segments_ alone, which is what lets it
// stay const.
void SphereLightType::buildAt(TimeValue t, Mesh& out) const {
    buildSphereMesh(out, safeLength(readFloat(light_, light_width, t, radius_)),
                    safeSegments(readInt(light_, light_segments, t, segments_)));
}

// The cache compares raw block values, not clamped ones. A change from -1 to -2 still rebuilds,
// although both build the same 1e-6 sphere.
Mesh& SphereLightType::mesh(TimeValue t) {
    const float r = readFloat(light_, light_width, t, radius_);
    const int s = readInt(light_, light_segments, t, segments_);
    if (r != radius_ || s != segments_) {
        radius_ = r;
        segments_ = s;
        buildSphereMesh(mesh_, safeLength(r), safeSegments(s));
    }
    return mesh_;
}

// Fifty lines: five latitudes from 30° to 150° in steps of 30°, times ten longitudes 36° apart.
// Each line starts on the surface at d·r and points along the outward normal d; the poles get
// none.
void SphereLightType::drawGizmo(GraphicsWindow* gw, TimeValue t, Box3& box, float gizmoSize) {
    const float length = gizmoLength(t, gizmoSize);
    const float r = readFloat(light_, light_width, t, radius_);
    const float deg = PI / 180.0f;
    for (int i = 1; i <= 5; ++i) {
        const float phi = static_cast<float>(30 * i) * deg;
        for (int j = 0; j < 10; ++j) {
            const float lambda = static_cast<float>(36 * j) * deg;
            const Point3 d(std::cos(lambda) * std::sin(phi), std::sin(lambda) * std::sin(phi), std::cos(phi));
            line(gw, box, d * r, d, length);
        }
    }
}

// Uses the cached radius, so the box matches the mesh of the last mesh() call rather than any
// particular time.
Box3 SphereLightType::localBoundBox() {
    const float r = radius_;
    return Box3(Point3(-r, -r, -r), Point3(r, r, r));
}

// Points the shared round callback at this light before handing it out; the disk hands out the
// same object.
CreateMouseCallBack* SphereLightType::creationProc() {
    sphereCreate.light = light_;
    return &sphereCreate;
}

// ---------------------------------------------------------------------------
// Rectangle

RectangleLightType::RectangleLightType(Light* light) : LightType(light) { buildRectangleMesh(mesh_, width_, height_); }

void RectangleLightType::buildAt(TimeValue t, Mesh& out) const {
    buildRectangleMesh(out, safeLength(readFloat(light_, light_width, t, width_)),
                       safeLength(readFloat(light_, light_height, t, height_)));
}

// Rebuilds only when width or height reads differently from the cache, and clamps both for the
// build.
Mesh& RectangleLightType::mesh(TimeValue t) {
    const float w = readFloat(light_, light_width, t, width_);
    const float h = readFloat(light_, light_height, t, height_);
    if (w != width_ || h != height_) {
        width_ = w;
        height_ = h;
        buildRectangleMesh(mesh_, safeLength(w), safeLength(h));
    }
    return mesh_;
}

// Sixteen lines from a 4 by 4 grid at ±0.1 and ±0.3 of width and height. Each leans outward by its
// offset times 1 - directionality and points down -Z by a quarter of the sides' geometric mean. At
// directionality 1 every line points straight down. With w=h=5 and d=0, the corner line starts at
// (1.5,1.5,0) with direction (1.5,1.5,-1.25) before normalizing.
void RectangleLightType::drawGizmo(GraphicsWindow* gw, TimeValue t, Box3& box, float gizmoSize) {
    const float length = gizmoLength(t, gizmoSize);
    const float w = readFloat(light_, light_width, t, width_), h = readFloat(light_, light_height, t, height_);
    const float d = readFloat(light_, light_directionality, t, 0.0f);
    const float g = std::sqrt(std::fabs(w / 5.0f * h / 5.0f));
    for (int i = -2; i <= 1; ++i)
        for (int j = -2; j <= 1; ++j) {
            const float fi = static_cast<float>(i) + 0.5f, fj = static_cast<float>(j) + 0.5f;
            const Point3 p(fi * w / 5.0f, fj * h / 5.0f, 0.0f);
            const Point3 dir =
                normalize(Point3(fi * g * (1.0f - d), fj * g * (1.0f - d), -0.25f * std::sqrt(std::fabs(w * h))));
            line(gw, box, p, dir, length);
        }
}

// A flat box in z=0 built from the cached sizes of the last mesh() call.
Box3 RectangleLightType::localBoundBox() {
    return Box3(Point3(-width_ / 2, -height_ / 2, 0.0f), Point3(width_ / 2, height_ / 2, 0.0f));
}

CreateMouseCallBack* RectangleLightType::creationProc() {
    rectangleCreate.light = light_;
    return &rectangleCreate;
}

// ---------------------------------------------------------------------------
// Disk

DiskLightType::DiskLightType(Light* light) : LightType(light) { buildDiskMesh(mesh_, MIN_SIZE, 16); }

void DiskLightType::buildAt(TimeValue t, Mesh& out) const {
    buildDiskMesh(out, safeLength(readFloat(light_, light_width, t, radius_)),
                  safeSegments(readInt(light_, light_segments, t, segments_)));
}

// Negative radii read as 0 before the cache comparison, so they all share one cache entry. The
// build still raises 0 to 1e-6.
Mesh& DiskLightType::mesh(TimeValue t) {
    const float r = std::max(0.0f, readFloat(light_, light_width, t, radius_));
    const int s = readInt(light_, light_segments, t, segments_);
    if (r != radius_ || s != segments_) {
        radius_ = r;
        segments_ = s;
        buildDiskMesh(mesh_, safeLength(r), safeSegments(s));
    }
    return mesh_;
}

// Twenty-seven lines: rings at r/6, r/2 and 5r/6 times nine spokes 40° apart. Each leans outward
// by (1 - directionality) times its distance from the center and down by half the radius, so at
// directionality 1 all point along -Z.
void DiskLightType::drawGizmo(GraphicsWindow* gw, TimeValue t, Box3& box, float gizmoSize) {
    const float length = gizmoLength(t, gizmoSize);
    const float r = readFloat(light_, light_width, t, radius_);
    const float d = readFloat(light_, light_directionality, t, 0.0f);
    for (int i = 0; i < 3; ++i) {
        const float rho = (static_cast<float>(i) + 0.5f) * r / 3.0f;
        for (int j = 0; j < 9; ++j) {
            const float a = TWO_PI_F * static_cast<float>(j) / 9.0f;
            const Point3 p(rho * std::cos(a), rho * std::sin(a), 0.0f);
            const Point3 dir = normalize(Point3((1.0f - d) * p.x, (1.0f - d) * p.y, -0.5f * r));
            line(gw, box, p, dir, length);
        }
    }
}

Box3 DiskLightType::localBoundBox() { return Box3(Point3(-radius_, -radius_, 0.0f), Point3(radius_, radius_, 0.0f)); }

// Reuses the sphere's two-click callback, whose width becomes the disk radius. The disk never
// reads the height that callback also writes.
CreateMouseCallBack* DiskLightType::creationProc() {
    sphereCreate.light = light_;
    return &sphereCreate;
}

// ---------------------------------------------------------------------------
// Cylinder

CylinderLightType::CylinderLightType(Light* light) : LightType(light) {
    // A placeholder mesh matching the header's initial cached sizes, so the first mesh() call with
    // real sizes rebuilds.
    buildCylinderMesh(mesh_, MIN_SIZE, MIN_SIZE, 16);
}

void CylinderLightType::buildAt(TimeValue t, Mesh& out) const {
    float r = readFloat(light_, light_width, t, radius_), h = readFloat(light_, light_height, t, height_);
    int s = readInt(light_, light_segments, t, segments_);
    // The same rule as the render mesh: a flat or thin cylinder keeps the
    // sizes last built.
    if (!(r > 0.0f && h > 0.0f)) {
        r = radius_;
        h = height_;
        s = segments_;
    }
    buildCylinderMesh(out, safeLength(r), safeLength(h), safeSegments(s));
}

// A zero, negative or NaN size fails the positive test and leaves both cache and mesh as they
// were, even if the segment count changed.
Mesh& CylinderLightType::mesh(TimeValue t) {
    const float r = readFloat(light_, light_width, t, radius_), h = readFloat(light_, light_height, t, height_);
    const int s = readInt(light_, light_segments, t, segments_);
    if (r > 0.0f && h > 0.0f && (r != radius_ || h != height_ || s != segments_)) {
        radius_ = r;
        height_ = h;
        segments_ = s;
        buildCylinderMesh(mesh_, safeLength(r), safeLength(h), safeSegments(s));
    }
    return mesh_;
}

// Forty-five lines: five heights at (i+0.5)·h/5 times nine directions 40° apart. Each starts on
// the side at radius r and points straight out. Uses the raw sizes at t, not the kept ones.
void CylinderLightType::drawGizmo(GraphicsWindow* gw, TimeValue t, Box3& box, float gizmoSize) {
    const float length = gizmoLength(t, gizmoSize);
    const float r = readFloat(light_, light_width, t, radius_), h = readFloat(light_, light_height, t, height_);
    for (int i = 0; i < 5; ++i) {
        const float z = (static_cast<float>(i) + 0.5f) * h / 5.0f;
        for (int j = 0; j < 9; ++j) {
            const float a = TWO_PI_F * static_cast<float>(j) / 9.0f;
            const Point3 dir(std::cos(a), std::sin(a), 0.0f);
            line(gw, box, Point3(r * dir.x, r * dir.y, z), dir, length);
        }
    }
}

// Built from the kept sizes, so a flat or thin cylinder keeps its last box.
Box3 CylinderLightType::localBoundBox() {
    return Box3(Point3(-radius_, -radius_, 0.0f), Point3(radius_, radius_, height_));
}

CreateMouseCallBack* CylinderLightType::creationProc() {
    cylinderCreate.light = light_;
    return &cylinderCreate;
}

}  // namespace Nimbal
