// Creation by press and drag, as the fractal object and the scatter make
// themselves: the first click places the object at the snapped point, tiny
// until the drag gives it a size; dragging sizes it by the distance from
// that point; the second click ends.
#pragma once

#include <algorithm>

#include "host/Max.h"

namespace Nimbal {

class PressDragCreateCallBack : public CreateMouseCallBack {
public:
    int proc(ViewExp* vpt, int msg, int point, int, const IPoint2& m, Matrix3& mat) override {
        if (!vpt || !ready()) return CREATE_ABORT;
        IPoint2 snapped;
        switch (msg) {
        case MOUSE_POINT:
            if (point == 0) {
                first_ = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D);
                mat = ScaleMatrix(Point3(0.01f, 0.01f, 0.01f));
                mat.SetTrans(first_);
                return CREATE_CONTINUE;
            }
            return CREATE_STOP;
        case MOUSE_MOVE:
            if (point >= 1) {
                const Point3 p = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D);
                mat = sized(std::max(Length(p - first_), 0.0001f));
                mat.SetTrans(first_);
            }
            return CREATE_CONTINUE;
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
        }
    }

protected:
    // Whether there is an object to create; otherwise the creation aborts.
    virtual bool ready() const { return true; }
    // The object's transform, without its translation, for a drag this long.
    virtual Matrix3 sized(float distance) = 0;

private:
    Point3 first_{0.0f, 0.0f, 0.0f};
};

}  // namespace Nimbal
