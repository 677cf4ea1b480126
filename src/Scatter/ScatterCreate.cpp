#include <algorithm>

#include "PressDragCreate.h"
#include "Scatter/Scatter.h"

namespace Nimbal {

namespace {

// The drag sizes the scatter's gizmo, not its transform.
class ScatterCreateCallBack : public PressDragCreateCallBack {
public:
    Scatter* scatter = nullptr;

protected:
    bool ready() const override { return scatter && scatter->pblock; }
    Matrix3 sized(float distance) override {
        scatter->pblock->SetValue(scatter_iconSize, 0, distance);
        return Matrix3();
    }
};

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
