// Shadows of the standard lights: the generator a shadow type makes for one
// light and render, its parameter panel, the renderer's description of the
// light, and a standard light that holds a shadow type.
#pragma once

#include "host/Objects.h"
#include "host/ShadeContext.h"

class RenderGlobalContext;

// What the renderer tells a generator of the render.
class RendContext {
public:
    virtual ~RendContext() = default;
};

// The renderer's description of one light for one render.
class ObjLightDesc {
public:
    explicit ObjLightDesc(INode* node = nullptr) : inode(node) {}
    virtual ~ObjLightDesc() = default;
    LightState ls;
    INode* inode = nullptr;
    Matrix3 lightToWorld;
};

class ShadowGenerator {
public:
    virtual ~ShadowGenerator() = default;
    // Before rendering: the light's place at t and the view it renders.
    virtual int Update(TimeValue, const RendContext&, RenderGlobalContext*, Matrix3& /*lightToWorld*/, float /*aspect*/,
                       float /*param*/, float /*clipDist*/ = 1.0e30f) {
        return 1;
    }
    virtual int UpdateViewDepParams(const Matrix3&) { return 1; }
    virtual void FreeBuffer() {}
    virtual void DeleteThis() { delete this; }
    // The light reaching the shading point, 1 for all of it.
    virtual float Sample(ShadeContext&, float /*x*/, float /*y*/, float /*z*/, float /*xslope*/, float /*yslope*/) {
        return 1.0f;
    }
    virtual float Sample(ShadeContext&, Point3& /*norm*/, Color& /*color*/) { return 1.0f; }
};

// A shadow type's panel in the light's rollouts.
class ShadowParamDlg {
public:
    virtual ~ShadowParamDlg() = default;
    virtual void DeleteThis() { delete this; }
};

// The standard lights: omni, spot and direct, with the shadow type they
// cast with as reference 0.
class StdLight : public GenLight {
public:
    explicit StdLight(int type = OMNI_LIGHT) : type_(type) {}

    Class_ID ClassID() override { return STD_LIGHT_CLASS_ID; }
    void GetClassName(MSTR& s) const override { s = u"Standard Light"; }
    int Type() override { return type_; }
    void SetType(int type) override { type_ = type; }
    int GetShadow() override { return shadow_; }
    void SetShadow(int on) override { shadow_ = on ? 1 : 0; }
    ShadowType* GetShadowGenerator() override { return shadowType_; }
    void SetShadowGenerator(ShadowType* s) override { ReplaceReference(0, s); }
    RefResult EvalLightState(TimeValue, Interval&, LightState* ls) override {
        if (!ls) return REF_FAIL;
        ls->type = type_ == DIR_LIGHT || type_ == TDIR_LIGHT      ? DIRECT_LGT
                   : type_ == TSPOT_LIGHT || type_ == FSPOT_LIGHT ? SPOT_LGT
                                                                  : OMNI_LGT;
        ls->shadow = shadow_;
        return REF_SUCCEED;
    }

    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? shadowType_ : nullptr; }
    void SetReference(int i, RefTargetHandle target) override {
        if (i == 0) shadowType_ = dynamic_cast<ShadowType*>(target);
    }
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    static constexpr Class_ID STD_LIGHT_CLASS_ID{0x1011, 0};

private:
    int type_;
    int shadow_ = 1;
    ShadowType* shadowType_ = nullptr;
};
