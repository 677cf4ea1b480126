// "ScatterOps": how renderers and scripts reach a scatter's instances.
#pragma once

#include "core-interface/ScatterOpsIds.h"
#include "host/Max.h"

namespace Nimbal {

class Scatter;

// Every function takes the scatter first (the object, or a node that shows
// it) and does nothing for anything else: the queries then answer -1, null
// and the zero matrix.
class ScatterFpImp : public FPInterface {
public:
    explicit ScatterFpImp(ClassDesc* owner);
    FPInterfaceDesc* GetDesc() override { return &desc_; }
    FPStatus Invoke(FunctionID fid, FPValue& result, const FPParams& params) override;

    static Scatter* scatterOf(ReferenceTarget* target);

private:
    FPInterfaceDesc desc_;
};

}  // namespace Nimbal
