// The generic light the area light and the sun present to the host. Their
// own parameters decide type, cone, attenuation, shadow and the rest, so the
// host's setters for those raise the internal assertion; exclusion is answered
// with the shared empty list and shadows with the scene's generator.
#pragma once

#include "ExclusionList.h"
#include "core-interface/Exception.h"
#include "host/Max.h"

namespace Nimbal {

class FixedLight : public GenLight {
public:
    ExclList& GetExclList() override { return sharedEmptyExclusionList(); }
    ShadowType* GetShadowGenerator() override { return GetCOREInterface()->GetGlobalShadowGenerator(); }
    void SetShadowGenerator(ShadowType* s) override { GetCOREInterface()->SetGlobalShadowGenerator(s); }

    void SetType(int) override { NIMBAL_STOP(); }
    void SetHotspot(TimeValue, float) override { NIMBAL_STOP(); }
    void SetFallsize(TimeValue, float) override { NIMBAL_STOP(); }
    void SetAtten(TimeValue, int, float) override { NIMBAL_STOP(); }
    void SetTDist(TimeValue, float) override { NIMBAL_STOP(); }
    void SetShadow(int) override { NIMBAL_STOP(); }
    void SetShadColor(TimeValue, const Point3&) override { NIMBAL_STOP(); }
    void SetOvershoot(int) override { NIMBAL_STOP(); }
    void SetAffectDiffuse(BOOL) override { NIMBAL_STOP(); }
    void SetAffectSpecular(BOOL) override { NIMBAL_STOP(); }
    void SetSpotShape(int) override { NIMBAL_STOP(); }
    void SetAspect(TimeValue, float) override { NIMBAL_STOP(); }
};

}  // namespace Nimbal
