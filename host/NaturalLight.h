// The host's daylight machinery asks a light whether it is a sun or a sky
// through this mixin interface before it puts it in a daylight assembly.
#pragma once

#include "host/FunctionPublishing.h"

inline constexpr Interface_ID NATURAL_LIGHT_CLASS_INTERFACE_ID(0x75985EA5, 0x115C2791);

enum : FunctionID { naturallight_isSun = 0, naturallight_isSky = 1 };

class INaturalLightClass : public FPInterface {
public:
    virtual BOOL IsSun() const = 0;
    virtual BOOL IsSky() const = 0;
};

// Publishes "isSun" and "isSky" (each returning a bool) for the answers a
// light class gives. Inline: only plug-ins use it (docs/architecture.md).
class NaturalLightClassBaseImp : public INaturalLightClass {
public:
    NaturalLightClassBaseImp()
        : desc_(NATURAL_LIGHT_CLASS_INTERFACE_ID, "NaturalLightClass",
                {{naturallight_isSun, "isSun", TYPE_BOOL, {}}, {naturallight_isSky, "isSky", TYPE_BOOL, {}}}) {}

    FPInterfaceDesc* GetDesc() override { return &desc_; }
    using FPInterface::Invoke;
    FPStatus Invoke(FunctionID fid, FPValue& result, const FPParams& params) override {
        if (!params.empty()) return FPS_FAIL;
        switch (fid) {
        case naturallight_isSun:
            result = FPValue::Bool(IsSun() != FALSE);
            return FPS_OK;
        case naturallight_isSky:
            result = FPValue::Bool(IsSky() != FALSE);
            return FPS_OK;
        default:
            return FPS_NO_SUCH_FUNCTION;
        }
    }

private:
    FPInterfaceDesc desc_;
};
