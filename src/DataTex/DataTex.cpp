/*
 * Turns data about the current shading hit into a colour, chosen by one "mode" parameter whose
 * combo box lists sixteen channels. Update reads the mode, replaces an out-of-range value with
 * wire colour, and hands it to the debug shader. EvalColor then passes the mode, the shader and
 * the core shading context to evalCore. The six debug channels come from the shader, and the
 * others are computed from the context's hit, normals and camera.
 */
#include "DataTex/DataTex.h"

#include <cmath>

#include "Resources.h"
#include "core-interface/MaxShadeContext.h"

namespace Nimbal {

namespace {
// From IDS_PRIMITIVE_TYPE on, each id counts up by one from 8020.
enum : int {
    IDS_DATATEX_PB = 8000,
    IDS_DATATEX_ROLLOUT_0 = 8001,
    IDS_MODE = 8010,
    IDS_PRIMITIVE_TYPE = 8020,
    IDS_MATERIAL_TYPE,
    IDS_BSDF_TYPE,
    IDS_DUVW,
    IDS_ABS_DUVW,
    IDS_PIXEL_WORLD_RATIO,
    IDS_WIRE_COLOR,
    IDS_WORLD_POSITION,
    IDS_SHADING_NORMAL,
    IDS_GEOMETRY_NORMAL,
    IDS_DOT_PRODUCT_SHADING,
    IDS_Z_DEPTH,
    IDS_BACKSIDE_HIT,
    IDS_INSTANCE_ID,
    IDS_MATERIAL_ID,
    IDS_PRIMITIVE_ID,
};

// Control ids of dialog template 1504.
enum : int {
    IDC_MODE = 1001,
};

// clang-format off
const StringTable strings{
    {IDS_DATATEX_PB, "DataTex paramblock"},
    {IDS_DATATEX_ROLLOUT_0, "Nimbal Data Visualization Texmap"},
    {IDS_MODE, "mode"},
    {IDS_PRIMITIVE_TYPE, "[DEBUG] Primitive type"},
    {IDS_MATERIAL_TYPE, "[DEBUG] Material type"},
    {IDS_BSDF_TYPE, "[DEBUG] BSDF type"},
    {IDS_DUVW, "[DEBUG] DUVW"},
    {IDS_ABS_DUVW, "[DEBUG] Abs(DUVW)"},
    {IDS_PIXEL_WORLD_RATIO, "[DEBUG] Pixel:world ratio"},
    {IDS_WIRE_COLOR, "Wire color"},
    {IDS_WORLD_POSITION, "World position"},
    {IDS_SHADING_NORMAL, "Shading normal"},
    {IDS_GEOMETRY_NORMAL, "Geometry normal"},
    {IDS_DOT_PRODUCT_SHADING, "Dot product shading"},
    {IDS_Z_DEPTH, "Z-depth"},
    {IDS_BACKSIDE_HIT, "Backside hit"},
    {IDS_INSTANCE_ID, "Instance ID"},
    {IDS_MATERIAL_ID, "Material ID"},
    {IDS_PRIMITIVE_ID, "Primitive ID"},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {1504, "Nimbal Data Visualization Texmap", {{IDC_MODE, "combo", "mode"}}},
};
// clang-format on

class DataTexCd : public ClassDescCommon {
public:
    // The Class_ID pair identifies this class to the host, so it has to stay fixed once scenes use
    // it.
    DataTexCd() : ClassDescCommon(TEXMAP_CAT_2D, "NimbalData", TEXMAP_CLASS_ID, Class_ID(0xACE84000, 0x0486165E)) {}
    // With nothrow new, a failed allocation makes Create return null.
    void* Create(BOOL) override { return new (std::nothrow) DataTex(); }
};

DataTexCd dataTexCd;

// clang-format off
ParamBlockDesc2 dataTexPbDesc(
    BlockDesc{0, "NimbalDataTexCd", IDS_DATATEX_PB, &dataTexCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 0, 0,
             {
             RolloutDesc{0, 1504, IDS_DATATEX_ROLLOUT_0, 0, nullptr}
             }},
    {
        // The declared range covers only the core's debug channels (0-5); the
        // default and most list values lie beyond it and are accepted as list values.
        {.id = 100, .name = "mode", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 9, .range = ParamRange{0, 5},
         .ui = {TYPE_INT_COMBOBOX, {IDC_MODE}, 0.0f,
                {{IDS_PRIMITIVE_TYPE, 0}, {IDS_MATERIAL_TYPE, 1}, {IDS_BSDF_TYPE, 2}, {IDS_DUVW, 6}, {IDS_ABS_DUVW, 7},
                 {IDS_PIXEL_WORLD_RATIO, 8}, {IDS_WIRE_COLOR, 9}, {IDS_WORLD_POSITION, 10}, {IDS_SHADING_NORMAL, 11},
                 {IDS_GEOMETRY_NORMAL, 12}, {IDS_DOT_PRODUCT_SHADING, 13}, {IDS_Z_DEPTH, 14}, {IDS_BACKSIDE_HIT, 15},
                 {IDS_INSTANCE_ID, 5}, {IDS_MATERIAL_ID, 3}, {IDS_PRIMITIVE_ID, 4}}},
         .localName = IDS_MODE},
    });
// clang-format on
}  // namespace

// Both return the one descriptor instance.
ClassDesc2* DataTexTraits::classDesc() { return &dataTexCd; }
ClassDescCommon* dataTexClassDesc() { return &dataTexCd; }

// If pblock is still null here, Update returns at once and mode_ keeps its initial value.
DataTex::DataTex() {
    Interval valid = FOREVER;
    Update(0, valid);
}

void DataTex::Update(TimeValue t, Interval& valid) {
    if (!pblock) return;
    mode_ = pblock->GetInt(datatex_mode, t);
    // A damaged scene or a script may hold a mode that is none: it shows the
    // default rather than stopping a render thread.
    if (mode_ < 0 || mode_ > BACKSIDE_HIT) mode_ = WIRE_COLOR;
    // The shader is given the mode as well, because evalCore sends the six debug channels to
    // shader.eval.
    shader_.setMode(mode_);
    pblock->GetValidity(t, valid);
}

namespace {

Rgb grey(float v) { return Rgb(v, v, v); }
Rgb fromDir(const Dir& d) { return Rgb(d.x, d.y, d.z); }

}  // namespace

// Gets everything from its arguments rather than from the map's members. Any mode without a case
// below ends at NIMBAL_STOP, which is why Update clamps mode_ first.
Rgb DataTex::evalCore(int mode, const DebugShader& shader, const IShadeContext& core) {
    switch (mode) {
    case DebugShader::PRIMITIVE_TYPE:
    case DebugShader::MATERIAL_TYPE:
    case DebugShader::BSDF_TYPE:
    case DebugShader::MATERIAL_ID:
    case DebugShader::PRIMITIVE_ID:
    case DebugShader::INSTANCE_ID:
        return shader.eval(core);
    case DUVW:
        return fromDir(core.dUVW(1));
    case ABS_DUVW:
        return grey(core.dUVW(1).length());
    case PIXEL_WORLD_RATIO: {
        const float x = core.pixelWorldRatio(3.0f);
        // The logarithm has no value for a ratio of zero or less.
        if (!(x > 0.0f) || !std::isfinite(x)) return Rgb::BLACK;
        // Red is the raw ratio, green the ratio divided by 100, and blue the logarithm to base
        // 200. For x = 20 that gives (20, 0.2, about 0.565), and for x = 200 blue is 1.
        return Rgb(x, x / 100.0f, std::log(x) / std::log(200.0f));
    }
    case WIRE_COLOR: {
        const CoreObject* object = core.currentObject();
        return object ? object->wireColor : Rgb::BLACK;
    }
    case WORLD_POSITION: {
        const Pos p = core.hitPosition();
        return Rgb(p.x, p.y, p.z);
    }
    case SHADING_NORMAL:
        // Maps each component from [-1, 1] to [0, 1], so (0, 0, 1) shows as (0.5, 0.5, 1).
        return fromDir((core.shadingNormal() + Dir::ONES) / 2.0f);
    case GEOMETRY_NORMAL:
        return fromDir((core.geometryNormal() + Dir::ONES) / 2.0f);
    case DOT_PRODUCT_SHADING: {
        const Dir toCamera = Dir(core.cameraPosition() - core.hitPosition()).normalized();
        // The absolute value gives 1 for a surface facing the camera and 0 edge-on, on either
        // side.
        return grey(std::fabs(core.shadingNormal().dot(toCamera)));
    }
    case Z_DEPTH:
        // The distance is not clamped, so past one unit the grey goes above 1.
        return grey(Dir(core.hitPosition() - core.cameraPosition()).length());
    case BACKSIDE_HIT:
        return core.isBackSide() ? Rgb::WHITE : Rgb::BLACK;
    default:
        NIMBAL_STOP();
    }
}

AColor DataTex::EvalColor(ShadeContext& sc) {
    IShadeContext* core = coreOfMaxShadeContext(sc);
    // Without a core context the result is opaque black; alpha is 1 in every case.
    if (!core) return AColor(0.0f, 0.0f, 0.0f, 1.0f);
    const Rgb c = evalCore(mode_, shader_, *core);
    return AColor(c.x, c.y, c.z, 1.0f);
}

}  // namespace Nimbal
