/*
 * Publishes five scripting functions on the scatter's class descriptor, each taking the scatter
 * first. Invoke looks the function id up in the descriptor and refuses a parameter count that
 * differs from its declaration. It then resolves the first parameter through scatterOf and
 * forwards to the scatter's own update, convertToGeometry, numInstances, instanceNode or
 * instanceTm.
 */
#include "Scatter/ScatterOps.h"

#include "Scatter/Scatter.h"

namespace Nimbal {

ScatterFpImp::ScatterFpImp(ClassDesc* owner)
    : desc_(SCATTER_OPS_INTERFACE_ID, "ScatterOps",
            {
                {scatterops_update,
                 "update",
                 TYPE_VOID,
                 {{"scatter", TYPE_REFTARG}, {"renderCameraPos", TYPE_POINT3}, {"time", TYPE_TIMEVALUE}}},
                {scatterops_convertToGeometry,
                 "convertToGeometry",
                 TYPE_VOID,
                 {{"scatter", TYPE_REFTARG}, {"time", TYPE_TIMEVALUE}}},
                {scatterops_getNumInstances, "getNumInstances", TYPE_INT, {{"scatter", TYPE_REFTARG}}},
                {scatterops_getInstanceObject,
                 "getInstanceObject",
                 TYPE_INODE,
                 {{"scatter", TYPE_REFTARG}, {"instanceId", TYPE_INT}}},
                {scatterops_getInstanceTm,
                 "getInstanceTm",
                 TYPE_MATRIX3,
                 {{"scatter", TYPE_REFTARG}, {"instanceId", TYPE_INT}}},
            }) {
    // Adding itself to the owning descriptor is what makes these functions reachable through the
    // class.
    owner->AddInterface(this);
}

Scatter* ScatterFpImp::scatterOf(ReferenceTarget* target) {
    if (auto* scatter = dynamic_cast<Scatter*>(target)) return scatter;
    auto* node = dynamic_cast<INode*>(target);
    // A node resolves through its object reference; any other target, or null, gives null.
    return node ? dynamic_cast<Scatter*>(node->GetObjectRef()) : nullptr;
}

FPStatus ScatterFpImp::Invoke(FunctionID fid, FPValue& result, const FPParams& params) {
    const FPFunctionDef* def = desc_.FindFunction(fid);
    if (!def) return FPS_NO_SUCH_FUNCTION;
    // Checked before params[0] and params[1] are read below; every declared function has at least
    // one parameter.
    if (params.size() != def->params.size()) return FPS_FAIL;
    // Callers by id may hand the node as a node.
    Scatter* scatter = scatterOf(params[0].r ? params[0].r : params[0].n);
    switch (fid) {
    case scatterops_update:
        result = FPValue();
        // update and convertToGeometry report success even when the target is not a scatter.
        if (scatter) scatter->update(params[1].p, params[2].i);
        return FPS_OK;
    case scatterops_convertToGeometry:
        result = FPValue();
        if (scatter) scatter->convertToGeometry(params[1].i);
        return FPS_OK;
    case scatterops_getNumInstances:
        result = FPValue::Int(scatter ? scatter->numInstances() : -1);
        return FPS_OK;
    case scatterops_getInstanceObject:
        result = FPValue::Node(scatter ? scatter->instanceNode(params[1].i) : nullptr);
        return FPS_OK;
    case scatterops_getInstanceTm: {
        Matrix3 tm;
        // Zeroed so an unresolved target answers the all-zero matrix.
        tm.Zero();
        if (scatter) tm = scatter->instanceTm(params[1].i);
        result = FPValue::Matrix(tm);
        return FPS_OK;
    }
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
}

}  // namespace Nimbal
