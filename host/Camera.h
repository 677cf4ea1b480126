// Cameras: the generic camera interface the renderer and modifiers read
// (field of view at a time, the cone display switch) and the host's free
// camera that implements it.
#pragma once

#include <cmath>

#include "host/Objects.h"

class CameraObject : public Object {
public:
    SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
    int IsRenderable() override { return 0; }
};

class GenCamera : public CameraObject {
public:
    // The horizontal field of view at t, radians.
    virtual float GetFOV(TimeValue t, Interval& valid) = 0;
    float GetFOV(TimeValue t) {
        Interval valid = FOREVER;
        return GetFOV(t, valid);
    }
    virtual void SetFOV(TimeValue t, float fov) = 0;
    // Whether the viewport shows the camera's cone.
    virtual BOOL GetConeState() = 0;
    virtual void SetConeState(BOOL on) = 0;
    // How far the cone reaches (a free camera's target distance).
    virtual float GetTDist(TimeValue t) = 0;
    virtual void SetTDist(TimeValue t, float distance) = 0;
};

// The host's free camera: a field of view, the cone switch and how far the
// cone reaches. It draws a small pyramid for its body and, when its cone is
// on or its node selected, the frustum to the target distance at the render
// aspect, looking along its -Z.
class SimpleCamera : public GenCamera {
public:
    Class_ID ClassID() override { return SIMPLE_CAMERA_CLASS_ID; }
    void GetClassName(MSTR& s) const override { s = u"Free Camera"; }
    using GenCamera::GetFOV;
    float GetFOV(TimeValue, Interval&) override { return fov_; }
    void SetFOV(TimeValue, float fov) override {
        if (std::isfinite(fov) && fov > 0.0f && fov < PI) fov_ = fov;
    }
    BOOL GetConeState() override { return cone_; }
    void SetConeState(BOOL on) override { cone_ = on ? TRUE : FALSE; }
    float GetTDist(TimeValue) override { return tdist_; }
    void SetTDist(TimeValue, float distance) override {
        if (std::isfinite(distance) && distance > 0.0f) tdist_ = distance;
    }
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override;
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    static constexpr Class_ID SIMPLE_CAMERA_CLASS_ID{0x1001, 0};

private:
    float fov_ = 0.785398f;  // 45 degrees
    BOOL cone_ = FALSE;
    float tdist_ = 160.0f;
};
