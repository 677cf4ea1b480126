// The scatter's published "ScatterOps" interface as a renderer reaches it:
// found on the scatter's class descriptor by this id, its functions called by
// these ids. Stored scripts and renderers depend on the numbers.
#pragma once

#include "host/FunctionPublishing.h"

namespace Nimbal {

inline constexpr Interface_ID SCATTER_OPS_INTERFACE_ID(0x4F1C2A67, 0x6B2E1D93);

enum : FunctionID {
    scatterops_update = 0,
    scatterops_convertToGeometry = 1,
    scatterops_getNumInstances = 2,
    scatterops_getInstanceObject = 3,
    scatterops_getInstanceTm = 4,
};

}  // namespace Nimbal
