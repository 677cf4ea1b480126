// The emitter shapes of the area light: mesh, local box, emission lines and
// mouse creation. Flat emitters face the light's local -Z.
#pragma once

#include "core-interface/Object.h"
#include "host/Max.h"

namespace Nimbal {

class Light;

// Sizes as a damaged scene or a script may give them, made safe to build
// from: lengths at least 1e-6 (NaN too), segments within 3-128.
// Clears the creation procedures pointing at a light going away.
void forgetCreationProcs(Light* light);

float safeLength(float v);
int safeSegments(int n);

// The meshes, built from already safe sizes.
void buildRectangleMesh(Mesh& mesh, float w, float h);
void buildDiskMesh(Mesh& mesh, float r, int n);
void buildCylinderMesh(Mesh& mesh, float r, float h, int n);
void buildSphereMesh(Mesh& mesh, float r, int s);

namespace Abstract {

class LightType : public Polymorphic {
public:
    explicit LightType(Light* light) : light_(light) {}
    ~LightType() override = default;
    LightType(const LightType&) = delete;
    LightType& operator=(const LightType&) = delete;

    // The current mesh, rebuilt first when the light's sizes changed.
    virtual Mesh& mesh(TimeValue t) = 0;
    // Emission lines; both ends of each grow `box`.
    virtual void drawGizmo(GraphicsWindow* gw, TimeValue t, Box3& box, float gizmoSize) = 0;
    virtual Box3 localBoundBox() = 0;
    virtual CreateMouseCallBack* creationProc() = 0;
    // A mesh of the sizes at t, built without touching the cache: render
    // threads measure the emitting area with it.
    virtual void buildAt(TimeValue t, Mesh& out) const = 0;

protected:
    // Length of the emission lines at t.
    float gizmoLength(TimeValue t, float gizmoSize) const;
    void line(GraphicsWindow* gw, Box3& box, const Point3& p, const Point3& d, float length) const;

    Light* light_;
    Mesh mesh_;
};

}  // namespace Abstract

class SphereLightType final : public Abstract::LightType {
public:
    explicit SphereLightType(Light* light);
    Mesh& mesh(TimeValue t) override;
    void drawGizmo(GraphicsWindow* gw, TimeValue t, Box3& box, float gizmoSize) override;
    Box3 localBoundBox() override;
    CreateMouseCallBack* creationProc() override;
    void buildAt(TimeValue t, Mesh& out) const override;

private:
    // The cache holds what the first mesh was built from, so that no size
    // can match a cache the mesh does not show.
    float radius_ = 1e-6f;
    int segments_ = 16;
};

class RectangleLightType final : public Abstract::LightType {
public:
    explicit RectangleLightType(Light* light);
    Mesh& mesh(TimeValue t) override;
    void drawGizmo(GraphicsWindow* gw, TimeValue t, Box3& box, float gizmoSize) override;
    Box3 localBoundBox() override;
    CreateMouseCallBack* creationProc() override;
    void buildAt(TimeValue t, Mesh& out) const override;

private:
    float width_ = 1e-6f, height_ = 1e-6f;
};

class DiskLightType final : public Abstract::LightType {
public:
    explicit DiskLightType(Light* light);
    Mesh& mesh(TimeValue t) override;
    void drawGizmo(GraphicsWindow* gw, TimeValue t, Box3& box, float gizmoSize) override;
    Box3 localBoundBox() override;
    CreateMouseCallBack* creationProc() override;
    void buildAt(TimeValue t, Mesh& out) const override;

private:
    float radius_ = 1e-6f;
    int segments_ = 16;
};

class CylinderLightType final : public Abstract::LightType {
public:
    explicit CylinderLightType(Light* light);
    Mesh& mesh(TimeValue t) override;
    void drawGizmo(GraphicsWindow* gw, TimeValue t, Box3& box, float gizmoSize) override;
    Box3 localBoundBox() override;
    CreateMouseCallBack* creationProc() override;
    void buildAt(TimeValue t, Mesh& out) const override;

private:
    float radius_ = 1e-6f, height_ = 1e-6f;
    int segments_ = 16;
};

}  // namespace Nimbal
