// The registry: the order in which the host asks for the descriptors.
#include "ClassDescs.h"

#include "AoTex/AoTex.h"
#include "ColorMapperTex/ColorMapperTex.h"
#include "ColorTex/ColorTex.h"
#include "DataTex/DataTex.h"
#include "FractalObject/FractalObject.h"
#include "FractalTex/FractalTex.h"
#include "Light/Light.h"
#include "LightMtl/LightMtl.h"
#include "MixTex/MixTex.h"
#include "Mtl/Mtl.h"
#include "MultiMapTex/MultiMapTex.h"
#include "NormalTex/NormalTex.h"
#include "OutputTex/OutputTex.h"
#include "PortalMtl/PortalMtl.h"
#include "Proxy/Proxy.h"
#include "RaySwitchMtl/RaySwitchMtl.h"
#include "Scatter/Scatter.h"
#include "ShadowCatcherMtl/ShadowCatcherMtl.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "VolumeMtl/VolumeMtl.h"
#include "WireTex/WireTex.h"
#include "camera-modifier/CameraMod.h"
#include "front-back-map/FrontBackTex.h"
#include "ray-switch-map/RaySwitchTex.h"
#include "shadow-generator/Shadows.h"

namespace Nimbal {

// Each entry is a function returning one class's static descriptor, and its array position is the
// registry index the host asks for: AoTex is 5 and the colour mapper 25. The bound is ALL_CLASSES,
// so a longer list fails to compile and a shorter one leaves null function pointers at the end.
ClassDescCommon* classDescAt(unsigned int index) {
    static ClassDescCommon* (*const table[ALL_CLASSES])() = {
        &mtlClassDesc,
        &lightClassDesc,
        &shadowsClassDesc,
        &fractalObjectClassDesc,
        &skyTexClassDesc,
        &aoTexClassDesc,
        &sunObjectClassDesc,
        &dataTexClassDesc,
        &volumeMtlClassDesc,
        &scatterClassDesc,
        &proxyClassDesc,
        &lightMtlClassDesc,
        &wireTexClassDesc,
        &mixTexClassDesc,
        &colorTexClassDesc,
        &cameraModClassDesc,
        &outputTexClassDesc,
        &portalMtlClassDesc,
        &frontBackTexClassDesc,
        &normalTexClassDesc,
        &raySwitchTexClassDesc,
        &raySwitchMtlClassDesc,
        &shadowCatcherMtlClassDesc,
        &multiMapTexClassDesc,
        &fractalTexClassDesc,
        &colorMapperTexClassDesc,
    };
    // Indices from 26 up give null. Because the parameter is unsigned, a negative int passed by a
    // caller wraps to a large value and also gives null.
    return index < ALL_CLASSES ? table[index]() : nullptr;
}

}  // namespace Nimbal
