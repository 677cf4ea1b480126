/*
 * Drives interactive creation of a scatter through one shared callback. GetCreateMouseCallBack
 * points it at the scatter being created. The first click fixes the position, later moves write
 * the gizmo size into the block, and the next click ends creation. forgetCreation clears the
 * pointer when its scatter goes, so later mouse messages abort instead of touching it.
 */
#include <algorithm>

#include "Scatter/Scatter.h"

namespace Nimbal {

namespace {

// The first click places the scatter; dragging sizes its gizmo; the second
// click ends.
class ScatterCreateCallBack : public CreateMouseCallBack {
public:
    Scatter* scatter = nullptr;

    int proc(ViewExp* vpt, int msg, int point, int, const IPoint2& m, Matrix3& mat) override {
        // This is also the path taken once forgetCreation has cleared the pointer: every message
        // then aborts.
        if (!vpt || !scatter || !scatter->pblock) return CREATE_ABORT;
        IPoint2 snapped;
        switch (msg) {
        case MOUSE_POINT:
            if (point == 0) {
                first_ = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D);
                // Tiny until the drag gives it a size.
                mat = ScaleMatrix(Point3(0.01f, 0.01f, 0.01f));
                mat.SetTrans(first_);
                return CREATE_CONTINUE;
            }
            // Any click with point 1 or more finishes creation.
            return CREATE_STOP;
        case MOUSE_MOVE:
            if (point >= 1) {
                const Point3 p = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D);
                mat.IdentityMatrix();
                mat.SetTrans(first_);
                // The size is the snapped distance from the first click, floored at 0.0001 so a
                // move back onto the start never writes zero. A move 3 units along x writes 3.
                scatter->pblock->SetValue(scatter_iconSize, 0, std::max(Length(p - first_), 0.0001f));
            }
            return CREATE_CONTINUE;
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
        }
    }

private:
    Point3 first_{0.0f, 0.0f, 0.0f};
};

// One instance serves the whole plugin; only the scatter last handed out is driven.
ScatterCreateCallBack createCallBack;

}  // namespace

void Scatter::forgetCreation(Scatter* scatter) {
    if (createCallBack.scatter == scatter) createCallBack.scatter = nullptr;
}

CreateMouseCallBack* Scatter::GetCreateMouseCallBack() {
    createCallBack.scatter = this;
    return &createCallBack;
}

}  // namespace Nimbal
