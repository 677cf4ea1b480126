#pragma once

#include "PluginTemplate.h"

namespace Nimbal {

class CameraMod;

struct CameraModTraits {
    using Base = Modifier;
    using Final = CameraMod;
    static constexpr SClass_ID SUPER_CLASS_ID = OSM_CLASS_ID;
    static ClassDesc2* classDesc();
};

enum CameraModParam : ParamID {
    cameramod_useOverrideFocus = 101,
    cameramod_overrideFocusDistance = 102,
    cameramod_typeOverride = 200,
    cameramod_useTypeOverride = 201,
    cameramod_iso = 202,
    cameramod_fStop = 203,
    cameramod_sensorWidth = 204,
    cameramod_shutterSpeed = 206,
    cameramod_cylinderHeight = 207,
    cameramod_highlightCompression = 211,
    cameramod_colorTint = 212,
    cameramod_contrast = 213,
    cameramod_whiteBalance = 214,
    cameramod_simpleExposure = 215,
    cameramod_overrideToneMapping = 216,
    cameramod_overrideDofOff = 217,
};

enum CameraModProjection : int { CAMERAMOD_SPHERICAL = 2, CAMERAMOD_CYLINDRICAL = 3 };

// Render settings of one camera, read by the renderer from the camera node's
// modifier stack. The camera passes through unchanged; the viewport shows
// the focus plane when the focus is overridden.
class CameraMod final : public PluginTemplate<CameraModTraits> {
public:
    static constexpr ChannelMask ALL_CHANNELS = 0x800037FF;

    CameraMod();

    void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
    ChannelMask ChannelsUsed() override { return ALL_CHANNELS; }
    ChannelMask ChannelsChanged() override { return 51; }
    Class_ID InputType() override { return defObjectClassID; }
    const MCHAR* GetObjectName() override { return u"NimbalCameraMod"; }

    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;

    using PluginTemplate<CameraModTraits>::Display;
    using PluginTemplate<CameraModTraits>::HitTest;
    using PluginTemplate<CameraModTraits>::GetWorldBoundBox;
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags, ModContext* mc) override;
    int HitTest(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
                ModContext* mc) override;
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box, ModContext* mc) override;

    // The focus rectangle's corners in the camera's space at t, or false
    // when nothing is drawn (no focus override, no camera, not shown).
    bool focusRectangle(TimeValue t, INode* node, Point3 corners[4]);
    // Half-extents of the frustum's cut at distance d for a horizontal field
    // of view and the render size (a height of 0 counts as square).
    static Point2 frustumHalfExtents(float fov, float d, int renderWidth, int renderHeight);

private:
    bool drawFocusPlane(TimeValue t, INode* node, GraphicsWindow* gw);
};

// The rollout's enable rules, applied whenever it repaints.
class CameraModDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// The class's descriptor, as the registry hands it to the host.
ClassDescCommon* cameraModClassDesc();

}  // namespace Nimbal
