// What the renderer asks of the sun beyond its parameter block; see
// LightInterface.h for why it sits here with the host's types.
#pragma once

#include "core-interface/Values.h"
#include "host/Geom.h"
#include "host/ParamBlock.h"
#include "host/Types.h"

class INode;

namespace Nimbal {

inline constexpr Interface_ID TALMEX_SUN_INTERFACE_ID(0x03982738, 0x28370294);

class ITalmexSunInterface : public BaseInterface {
public:
    Interface_ID GetID() override { return TALMEX_SUN_INTERFACE_ID; }

    // The sun at time t as seen through the node that holds it: its frame
    // (the direction to the sun is the frame's +Z), its radiance colour and
    // the size of its disk relative to the real sun.
    virtual void getSun(TimeValue t, INode* node, Matrix3& transform, Rgb& color, float& size) = 0;
};

}  // namespace Nimbal
