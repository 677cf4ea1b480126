// What the renderer asks of the area light beyond its parameter block. The
// renderer finds it through the host's interface lookup by id, so the
// declaration lives with the other renderer-facing types; it needs the
// host's BaseInterface, which the core never sees.
#pragma once

#include "core-interface/Values.h"
#include "host/Geom.h"
#include "host/ParamBlock.h"
#include "host/Types.h"

class Mesh;
class Texmap;

namespace Nimbal {

inline constexpr Interface_ID TALMEX_LIGHT_INTERFACE_ID(0x03982738, 0x28370295);

class ITalmexLightInterface : public BaseInterface {
public:
    Interface_ID GetID() override { return TALMEX_LIGHT_INTERFACE_ID; }

    // The emitter's mesh at time t in the light's own space, owned by the
    // light; needDelete is always set to 0.
    virtual Mesh* getRenderMesh(TimeValue t, BOOL& needDelete) = 0;
    // The emission at time t with the node placed by nodeTm: colour,
    // intensity in W/(sr m^2), and the texmap that colours it (null for
    // none).
    virtual void getEmission(TimeValue t, const Matrix3& nodeTm, Rgb& color, float& intensity, Texmap*& texmap) = 0;
};

}  // namespace Nimbal
