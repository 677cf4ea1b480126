// The host's object classes: geometry, helpers, lights, shadows, modifiers,
// materials and maps, renderers, and its built-in triangle object, dummy
// helper and target.
#pragma once

#include "host/CreateMouse.h"
#include "host/ExclList.h"
#include "host/GraphicsWindow.h"
#include "host/Mesh.h"
#include "host/ParamMap.h"
#include "host/Reference.h"
#include "host/Save.h"

class INode;
class ClassDirectory;
class Object;
class ShadeContext;
class TexHandleMaker;
class ShadowType;
struct BITMAPINFO;

struct ObjectState {
    ObjectState() = default;
    explicit ObjectState(Object* o) : obj(o) {}
    Object* obj = nullptr;
};

// The renderer's view, as handed to GetRenderMesh.
class View {
public:
    virtual ~View() = default;
    Matrix3 worldToView;
    int projType = 0;  // 0 perspective, 1 parallel
    float fov = 0.785398f;
    int screenW = 640, screenH = 480;
};

constexpr int GEOM_DISPLAY_DEFAULT = 0;

class BaseObject : public ReferenceTarget {
public:
    virtual int Display(TimeValue, INode*, ViewExp*, int) { return 0; }
    // TRUE when the object is hit by the region the points make (MakeHitRegion).
    virtual int HitTest(TimeValue, INode*, int, int, int, IPoint2*, ViewExp*) { return 0; }
    virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box);
    virtual void GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) { box.Init(); }
    virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
    virtual const MCHAR* GetObjectName() { return u""; }
};

class Object : public BaseObject {
public:
    virtual ObjectState Eval(TimeValue) { return ObjectState(this); }
    virtual Interval ObjectValidity(TimeValue) { return FOREVER; }
    virtual int CanConvertToType(Class_ID) { return 0; }
    // The converted object; the caller deletes it unless it is this object.
    virtual Object* ConvertToType(TimeValue, Class_ID) { return nullptr; }
    virtual void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE);
    virtual int IsRenderable() { return 1; }
    virtual void InitNodeName(MSTR& s) { GetClassName(s); }
    // Face and vertex counts for the scene statistics; FALSE when unknown.
    virtual BOOL PolygonCount(TimeValue, int& numFaces, int& numVerts) {
        numFaces = numVerts = 0;
        return FALSE;
    }
    // Copies the given channels of another object into this one.
    virtual void ShallowCopy(Object*, ULONG) {}
};

class GeomObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    // The mesh to render; needDelete tells the caller to delete it.
    virtual Mesh* GetRenderMesh(TimeValue, INode*, View&, BOOL& needDelete) {
        needDelete = FALSE;
        return nullptr;
    }
};

class TriObject : public GeomObject {
public:
    Mesh mesh;
    Mesh& GetMesh() { return mesh; }

    Class_ID ClassID() override { return TRIOBJ_CLASS_ID; }
    void GetClassName(MSTR& s) const override { s = u"Editable Mesh"; }
    int CanConvertToType(Class_ID cid) override { return cid == TRIOBJ_CLASS_ID; }
    Object* ConvertToType(TimeValue, Class_ID cid) override { return cid == TRIOBJ_CLASS_ID ? this : nullptr; }
    Mesh* GetRenderMesh(TimeValue, INode*, View&, BOOL& needDelete) override {
        needDelete = FALSE;
        return &mesh;
    }
    void GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) override { box = mesh.getBoundingBox(); }
    void GetDeformBBox(TimeValue, Box3& box, Matrix3* tm = nullptr, BOOL = FALSE) override {
        box = mesh.getBoundingBox(tm);
    }
    int Display(TimeValue, INode* inode, ViewExp* vpt, int flags) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
};

TriObject* CreateNewTriObject();
// Writes and reads a mesh as chunks (vertices, faces, map channels, normals).
void SaveMesh(ISave* isave, const Mesh& mesh);
IOResult LoadMesh(ILoad* iload, Mesh& mesh);

class HelperObject : public Object {
public:
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
};

class DummyObject : public HelperObject {
public:
    DummyObject();
    Class_ID ClassID() override { return DUMMY_CLASS_ID; }
    void GetClassName(MSTR& s) const override { s = u"Dummy"; }
    void SetBox(const Box3& b) { box_ = b; }
    const Box3& GetBox() const { return box_; }
    int IsRenderable() override { return 0; }
    void GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) override { box = box_; }
    int Display(TimeValue, INode* inode, ViewExp* vpt, int flags) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    Box3 box_;
};

// The look-at target of a camera or light.
class TargetObject : public GeomObject {
public:
    Class_ID ClassID() override { return TARGET_CLASS_ID; }
    void GetClassName(MSTR& s) const override { s = u"Target"; }
    int IsRenderable() override { return 0; }
    RefTargetHandle Clone(RemapDir& remap) override;
};

// Light types of GenLight::Type.
constexpr int OMNI_LIGHT = 0;
constexpr int TSPOT_LIGHT = 1;
constexpr int DIR_LIGHT = 2;
constexpr int FSPOT_LIGHT = 3;
constexpr int TDIR_LIGHT = 4;

// Spot shapes.
constexpr int RECT_LIGHT = 0;
constexpr int CIRCLE_LIGHT = 1;

enum LightType { OMNI_LGT, SPOT_LGT, DIRECT_LGT, AMBIENT_LGT };

// What the host's renderers take from a light at one time.
struct LightState {
    LightType type = OMNI_LGT;
    Matrix3 tm;
    Color color{1.0f, 1.0f, 1.0f};
    float intens = 1.0f;
    float hotsize = 0.0f, fallsize = 0.0f;
    int useNearAtten = 0;
    float nearAttenStart = 0.0f, nearAttenEnd = 0.0f;
    int useAtten = 0;
    float attenStart = 0.0f, attenEnd = 0.0f;
    int shape = CIRCLE_LIGHT;
    float aspect = 1.0f;
    BOOL overshoot = FALSE;
    BOOL shadow = FALSE;
    BOOL on = TRUE;
    BOOL affectDiffuse = TRUE;
    BOOL affectSpecular = TRUE;
    BOOL ambientOnly = FALSE;
    DWORD extra = 0;
};

class LightObject : public Object {
public:
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    int IsRenderable() override { return 0; }
    virtual RefResult EvalLightState(TimeValue, Interval&, LightState*) { return REF_FAIL; }
    virtual BOOL GetUseLight() { return TRUE; }
    virtual void SetUseLight(int) {}
    virtual float GetHotspot(TimeValue, Interval&) { return 0.0f; }
    virtual void SetHotspot(TimeValue, float) {}
    virtual float GetFallsize(TimeValue, Interval&) { return 0.0f; }
    virtual void SetFallsize(TimeValue, float) {}
    virtual float GetAtten(TimeValue, int, Interval&) { return 0.0f; }
    virtual void SetAtten(TimeValue, int, float) {}
    // The target distance (or a size the light stands for).
    virtual float GetTDist(TimeValue, Interval&) { return 0.0f; }
    virtual void SetTDist(TimeValue, float) {}
    // Nodes the light leaves out (or lights alone, with Include); the
    // default is one shared empty list.
    virtual ExclList& GetExclList() {
        static ExclList none;
        return none;
    }
    virtual BOOL Include() { return FALSE; }
};

// A general light as the host's renderers and viewports see it.
class GenLight : public LightObject {
public:
    virtual int Type() { return OMNI_LIGHT; }
    virtual void SetType(int) {}
    virtual Point3 GetRGBColor(TimeValue, Interval&) { return Point3(1.0f, 1.0f, 1.0f); }
    virtual void SetRGBColor(TimeValue, const Point3&) {}
    virtual float GetIntensity(TimeValue, Interval&) { return 1.0f; }
    virtual void SetIntensity(TimeValue, float) {}
    virtual int GetShadow() { return 0; }
    virtual void SetShadow(int) {}
    virtual Color GetShadColor(TimeValue, Interval&) { return Color(0.0f, 0.0f, 0.0f); }
    virtual void SetShadColor(TimeValue, const Point3&) {}
    virtual int GetOvershoot() { return 0; }
    virtual void SetOvershoot(int) {}
    virtual BOOL GetAffectDiffuse() { return TRUE; }
    virtual void SetAffectDiffuse(BOOL) {}
    virtual BOOL GetAffectSpecular() { return TRUE; }
    virtual void SetAffectSpecular(BOOL) {}
    virtual int GetSpotShape() { return CIRCLE_LIGHT; }
    virtual void SetSpotShape(int) {}
    virtual float GetAspect(TimeValue, Interval&) { return 1.0f; }
    virtual void SetAspect(TimeValue, float) {}
    // The shadow generator the light casts with.
    virtual ShadowType* GetShadowGenerator() { return nullptr; }
    virtual void SetShadowGenerator(ShadowType*) {}
};

class ShadowGenerator;
class ShadowParamDlg;
class ObjLightDesc;
class Interface;

// A way of casting shadows that a standard light holds (host/Shadow.h has
// the generator and the dialog).
class ShadowType : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return SHADOW_TYPE_CLASS_ID; }
    // The parameter panel shown in the light's rollouts; deleted with its
    // DeleteThis.
    virtual ShadowParamDlg* CreateShadowParamDlg(Interface*) { return nullptr; }
    // A generator for one light and render; the caller deletes it with its
    // DeleteThis.
    virtual ShadowGenerator* CreateShadowGenerator(LightObject*, ObjLightDesc*, ULONG) { return nullptr; }
};

// Where a modifier's application sits in its object's space: tm takes the
// modifier's space to the object's, box is the object's extent there.
class ModContext {
public:
    Matrix3 tm;
    Box3* box = nullptr;
};

// Channels of an object a modifier reads or writes (ChannelsUsed/Changed).
constexpr ChannelMask TOPO_CHANNEL = 1u << 0;
constexpr ChannelMask GEOM_CHANNEL = 1u << 1;
constexpr ChannelMask TEXMAP_CHANNEL = 1u << 2;
constexpr ChannelMask MTL_CHANNEL = 1u << 3;
constexpr ChannelMask SELECT_CHANNEL = 1u << 4;
constexpr ChannelMask SUBSEL_TYPE_CHANNEL = 1u << 5;
constexpr ChannelMask DISP_ATTRIB_CHANNEL = 1u << 6;
constexpr ChannelMask VERTCOLOR_CHANNEL = 1u << 7;

// The class a modifier takes as input when any object will do.
constexpr Class_ID defObjectClassID(0x0AF3, 0);

class Modifier : public BaseObject {
public:
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    virtual Interval LocalValidity(TimeValue) { return FOREVER; }
    virtual ChannelMask ChannelsUsed() { return GEOM_CHANNEL | TOPO_CHANNEL; }
    virtual ChannelMask ChannelsChanged() { return GEOM_CHANNEL; }
    virtual Class_ID InputType() { return defObjectClassID; }
    // Viewport drawing of the modifier's gizmo in the modified node.
    virtual int Display(TimeValue, INode*, ViewExp*, int, ModContext*) { return 0; }
    virtual int HitTest(TimeValue, INode*, int, int, int, IPoint2*, ViewExp*, ModContext*) { return 0; }
    virtual void GetWorldBoundBox(TimeValue, INode*, ViewExp*, Box3& box, ModContext*) { box.Init(); }
    using BaseObject::Display;
    using BaseObject::GetWorldBoundBox;
    using BaseObject::HitTest;
    virtual void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) {}
    virtual BOOL IsEnabled() { return enabled_; }
    void SetEnabled(BOOL on) { enabled_ = on; }
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    BOOL enabled_ = TRUE;
};

class Texmap;
class Mtl;

class ISubMap {
public:
    virtual ~ISubMap() = default;
    virtual int NumSubTexmaps() { return 0; }
    virtual Texmap* GetSubTexmap(int) { return nullptr; }
    virtual void SetSubTexmap(int, Texmap*) {}
    virtual int SubTexmapOn(int) { return 1; }
    virtual MSTR GetSubTexmapSlotName(int) { return MSTR(); }
};

// What a material or map needs from the renderer (Requirements bits).
constexpr ULONG MTLREQ_2SIDE = 1u << 0;
constexpr ULONG MTLREQ_WIRE = 1u << 1;
constexpr ULONG MTLREQ_TRANSP = 1u << 3;
constexpr ULONG MTLREQ_UV = 1u << 4;
constexpr ULONG MTLREQ_BUMPUV = 1u << 8;
constexpr ULONG MTLREQ_BGCOL = 1u << 9;
constexpr ULONG MTLREQ_PHONG = 1u << 10;
constexpr ULONG MTLREQ_TRANSP_IN_VP = 1u << 23;

// Kinds of map slots (MapSlotType).
constexpr int MAPSLOT_TEXTURE = 0;
constexpr int MAPSLOT_ENVIRON = 1;

// Shared state of materials and maps.
class MtlBase : public ReferenceTarget, public ISubMap {
public:
    MtlBase() = default;
    // Copies the host-side state (name, flags, G-buffer id), never references.
    MtlBase& operator=(const MtlBase& from);

    const MSTR& GetName() const { return name_; }
    void SetName(const MSTR& n) { name_ = n; }
    ULONG GetMtlFlags() const { return mtlFlags_; }
    void SetMtlFlag(ULONG flag, BOOL on = TRUE) { mtlFlags_ = on ? (mtlFlags_ | flag) : (mtlFlags_ & ~flag); }
    int GetGBufID() const { return gbufId_; }
    void SetGBufID(int id) { gbufId_ = id; }

    virtual void Update(TimeValue, Interval&) {}
    // Loads the files the map or material shows (bitmaps), ahead of its
    // evaluation; nonzero when all are in memory.
    virtual int LoadMapFiles(TimeValue) { return 1; }
    virtual void Reset() {}
    virtual Interval Validity(TimeValue) { return FOREVER; }
    virtual IAutoMParamDlg* CreateParamDlg(HWND, IMtlParams*) { return nullptr; }

    // What the renderer must supply: the object's own needs and, by default,
    // those of every map and sub-material below it.
    virtual ULONG Requirements(int subMtlNum) { return StdRequirements(subMtlNum); }
    virtual ULONG LocalRequirements(int) { return 0; }
    // The host's standard combination: the local needs with those of the
    // present sub-maps and sub-materials (defined after Mtl).
    ULONG StdRequirements(int subMtlNum);
    virtual int MapSlotType(int) { return MAPSLOT_TEXTURE; }
    // The slot's name in the track view.
    virtual MSTR GetSubTexmapTVName(int i) { return GetSubTexmapSlotName(i); }

    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    MSTR name_;
    ULONG mtlFlags_ = 0;
    int gbufId_ = 0;
};

class Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    virtual Color GetAmbient(int = 0, BOOL = FALSE) { return Color(0.0f, 0.0f, 0.0f); }
    virtual Color GetDiffuse(int = 0, BOOL = FALSE) { return Color(0.5f, 0.5f, 0.5f); }
    virtual Color GetSpecular(int = 0, BOOL = FALSE) { return Color(0.0f, 0.0f, 0.0f); }
    virtual float GetShininess(int = 0, BOOL = FALSE) { return 0.0f; }
    virtual float GetShinStr(int = 0, BOOL = FALSE) { return 0.0f; }
    virtual float GetXParency(int = 0, BOOL = FALSE) { return 0.0f; }
    virtual void SetAmbient(Color, TimeValue) {}
    virtual void SetDiffuse(Color, TimeValue) {}
    virtual void SetSpecular(Color, TimeValue) {}
    virtual void SetShininess(float, TimeValue) {}
    virtual void Shade(ShadeContext&) {}
    // Self-illumination as viewports and the scanline renderer see it.
    virtual float GetSelfIllum(int = 0, BOOL = FALSE) { return 0.0f; }
    virtual BOOL GetSelfIllumColorOn(int = 0, BOOL = FALSE) { return TRUE; }
    virtual Color GetSelfIllumColor(int = 0, BOOL = FALSE) { return Color(0.0f, 0.0f, 0.0f); }
    virtual float WireSize(int = 0, BOOL = FALSE) { return 1.0f; }
    virtual int NumSubMtls() { return 0; }
    virtual Mtl* GetSubMtl(int) { return nullptr; }
    virtual void SetSubMtl(int, Mtl*) {}
    virtual MSTR GetSubMtlSlotName(int) { return MSTR(); }
};

class Texmap : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    virtual AColor EvalColor(ShadeContext&) { return AColor(0.0f, 0.0f, 0.0f, 1.0f); }
    virtual float EvalMono(ShadeContext& sc);
    virtual Point3 EvalNormalPerturb(ShadeContext&) { return Point3(0.0f, 0.0f, 0.0f); }
    // The texture-coordinate channel the map reads.
    virtual int GetMapChannel() { return 1; }
    // The map's viewport image (host/TexHandle.cpp); the default samples
    // EvalColor over a Size() square.
    virtual BITMAPINFO* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono = FALSE,
                                        int forceW = 0, int forceH = 0);
};

// Inline: a loaded module finds it whatever the executable links.
inline ULONG MtlBase::StdRequirements(int subMtlNum) {
    ULONG req = LocalRequirements(subMtlNum);
    for (int i = 0; i < NumSubTexmaps(); ++i)
        if (Texmap* map = GetSubTexmap(i)) req |= map->Requirements(subMtlNum);
    if (auto* mtl = dynamic_cast<Mtl*>(this))
        for (int i = 0; i < mtl->NumSubMtls(); ++i)
            if (Mtl* sub = mtl->GetSubMtl(i)) req |= sub->Requirements(subMtlNum);
    return req;
}

class Renderer : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
};

// Registers the triangle object, the dummy helper and the target.
void RegisterBuiltinClasses(ClassDirectory& directory);
