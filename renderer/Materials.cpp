/*
 * Turns a host material into a MaterialModel once per frame and evaluates it per shading point.
 * makeMaterialModel classifies the material by its class name. Through Params it reads the first
 * parameter block by internal name, with fallbacks for absent names and non-finite values, into
 * ColorSlot and FloatSlot fields. MaterialModel::respond then evaluates those slots, and their
 * maps, with a ShadeContext to fill a SurfaceResponse. Light fills only emission, Main fills every
 * lobe, and the other kinds stop after the diffuse colour.
 */
#include "Materials.h"

#include <algorithm>
#include <cmath>

namespace Nimbal::render {

namespace {

std::string narrow(const MSTR& s) {
    std::string out;
    // Code units of 128 and above become '?', so class names only ever match by their ASCII
    // characters.
    for (char16_t c : s) out += c < 128 ? char(c) : '?';
    return out;
}

V3 finiteColor(const Color& c) {
    // NaN or infinite channels become 0, so a bad parameter or map value cannot spread through the
    // image.
    auto f = [](float v) { return std::isfinite(v) ? v : 0.f; };
    return {f(c.r), f(c.g), f(c.b)};
}

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Parameters by internal name, so the renderer depends on names the scene
// files keep rather than on the library's headers.
class Params {
public:
    // A null material gives a null block, so every lookup then returns its fallback.
    Params(Mtl* mtl, TimeValue t) : pb_(mtl ? mtl->GetParamBlock(0) : nullptr), t_(t) {}
    const ParamDef* def(const char* name) const {
        return pb_ && pb_->GetDesc() ? pb_->GetDesc()->FindByName(name) : nullptr;
    }
    bool has(const char* name) const { return def(name) != nullptr; }
    float number(const char* name, float fallback) const {
        const ParamDef* d = def(name);
        if (!d) return fallback;
        // Int and bool parameters are read as integers and converted, so number() also serves
        // counts and switches.
        if (d->type == TYPE_INT || d->type == TYPE_BOOL) return float(pb_->GetInt(d->id, t_));
        return finiteOr(pb_->GetFloat(d->id, t_), fallback);
    }
    bool flag(const char* name, bool fallback) const {
        const ParamDef* d = def(name);
        return d ? pb_->GetInt(d->id, t_) != 0 : fallback;
    }
    V3 color(const char* name, V3 fallback) const {
        const ParamDef* d = def(name);
        return d ? finiteColor(pb_->GetColor(d->id, t_)) : fallback;
    }
    Texmap* map(const char* name) const {
        const ParamDef* d = def(name);
        return d ? pb_->GetTexmap(d->id, t_) : nullptr;
    }
    Mtl* material(const char* name) const {
        const ParamDef* d = def(name);
        return d ? pb_->GetMtl(d->id, t_) : nullptr;
    }
    // A map that is set and switched on.
    Texmap* activeMap(const char* map, const char* on) const {
        Texmap* m = this->map(map);
        // A missing switch parameter counts as on, so a set map is used unless it is explicitly
        // switched off.
        return m && flag(on, true) ? m : nullptr;
    }

private:
    IParamBlock2* pb_;
    TimeValue t_;
};

// The main material's "color<X>", "level<X>", "texmap<X>", "texmapOn<X>",
// "mapamount<X>" group.
ColorSlot colorSlot(const Params& p, const std::string& x, V3 defColor, float defLevel) {
    // For x = "Diffuse" this reads colorDiffuse, levelDiffuse, texmapDiffuse (gated by
    // texmapOnDiffuse) and mapamountDiffuse.
    ColorSlot s;
    s.color = p.color(("color" + x).c_str(), defColor);
    s.level = p.number(("level" + x).c_str(), defLevel);
    s.map = p.activeMap(("texmap" + x).c_str(), ("texmapOn" + x).c_str());
    // The amount is clamped to [0, 1], so blending stays a mix between the colour and the map.
    s.amount = std::clamp(p.number(("mapamount" + x).c_str(), 1.f), 0.f, 1.f);
    return s;
}

// The value's own name does not follow the group pattern, so it is passed separately.
FloatSlot floatSlot(const Params& p, const char* value, const std::string& x, float def) {
    FloatSlot s;
    s.value = p.number(value, def);
    s.map = p.activeMap(("texmap" + x).c_str(), ("texmapOn" + x).c_str());
    s.amount = std::clamp(p.number(("mapamount" + x).c_str(), 1.f), 0.f, 1.f);
    return s;
}

// Glossiness 1 is a mirror; lower values widen the lobe.
float roughnessOf(float glossiness) {
    // Glossiness 0.8 gives 0.2² = 0.04; glossiness 1 gives 0, which the path tracer treats as a
    // mirror.
    const float r = 1.f - std::clamp(glossiness, 0.f, 1.f);
    return r * r;
}

V3 evalMap(Texmap* map, ShadeContext& sc) {
    // The map's alpha is ignored.
    const AColor c = map->EvalColor(sc);
    return finiteColor(Color(c.r, c.g, c.b));
}

}  // namespace

// With amount 1 the map replaces the colour entirely; with amount 0.25 it takes a quarter of the
// blend.
V3 ColorSlot::blend(ShadeContext& sc) const { return map ? color * (1.f - amount) + evalMap(map, sc) * amount : color; }

V3 ColorSlot::eval(ShadeContext& sc) const { return blend(sc) * level; }

float FloatSlot::eval(ShadeContext& sc) const {
    if (!map) return value;
    const float m = map->EvalMono(sc);
    // A non-finite mono value counts as 0 before blending.
    return value * (1.f - amount) + (std::isfinite(m) ? m : 0.f) * amount;
}

std::string materialClassName(Mtl* mtl) {
    if (!mtl) return {};
    MSTR name;
    mtl->GetClassName(name);
    return narrow(name);
}

MaterialModel* makeMaterialModel(Mtl* mtl, TimeValue t) {
    const std::string cls = materialClassName(mtl);
    const Params p(mtl, t);
    MaterialKind kind = MaterialKind::Other;
    if (cls == "NimbalMtl") kind = MaterialKind::Main;
    else if (cls == "NimbalLightMtl") kind = MaterialKind::Light;
    else if (cls == "NimbalPortalMtl") kind = MaterialKind::Portal;
    else if (cls == "NimbalShadowCatcherMtl") kind = MaterialKind::ShadowCatcher;
    else if (cls == "NimbalRaySwitchMtl") kind = MaterialKind::RaySwitch;
    // Allocated with new and returned raw; the caller takes ownership of the object.
    auto* m = new MaterialModel(mtl, kind);
    if (mtl) {
        Interval valid = FOREVER;
        // Brings the material up to date at t before its maps are evaluated.
        mtl->Update(t, valid);
    }
    switch (kind) {
    case MaterialKind::Main:
        // Reflection and refraction default to level 0, so they stay off unless the scene sets
        // them.
        m->diffuse_ = colorSlot(p, "Diffuse", V3(0.5f, 0.5f, 0.5f), 1.f);
        m->reflect_ = colorSlot(p, "Reflect", V3(1.f, 1.f, 1.f), 0.f);
        m->refract_ = colorSlot(p, "Refract", V3(1.f, 1.f, 1.f), 0.f);
        m->opacity_ = colorSlot(p, "Opacity", V3(1.f, 1.f, 1.f), 1.f);
        m->selfIllum_ = colorSlot(p, "SelfIllum", V3(1.f, 1.f, 1.f), 0.f);
        m->reflectGloss_ = floatSlot(p, "reflectGlossiness", "ReflectGlossiness", 1.f);
        m->refractGloss_ = floatSlot(p, "refractGlossiness", "RefractGlossiness", 1.f);
        m->fresnelIor_ = floatSlot(p, "fresnelIor", "FresnelIor", 1.52f);
        m->ior_ = floatSlot(p, "ior", "Ior", 1.52f);
        break;
    case MaterialKind::Light: {
        const float intensity = p.number("intensity", 1.f);
        m->diffuse_.color = V3();
        m->selfIllum_.color = p.color("color", V3(1.f, 1.f, 1.f));
        // The intensity scales both the textured emission (through the level) and
        // emissionRadiance.
        m->selfIllum_.level = intensity;
        // The map takes the colour's place.
        m->selfIllum_.map = p.activeMap("texmap", "texmapOn");
        m->selfIllum_.amount = 1.f;
        m->emits = p.flag("emitLight", true);
        m->emissionRadiance = m->selfIllum_.color * intensity;
        m->twoSided_ = p.flag("twosidedEmission", false);
        break;
    }
    case MaterialKind::ShadowCatcher:
        m->backplate.color = p.color("backplateColor", V3(0.5f, 0.5f, 0.5f));
        m->backplate.map = p.map("backplateTexmap");
        m->backplate.amount = 1.f;
        // Used as an exponent on the lit ratio: 0 removes shadows entirely, and 2 turns a ratio of
        // 0.5 into 0.25.
        m->shadowAmount = std::clamp(p.number("shadowAmount", 1.f), 0.f, 10.f);
        // Rays other than camera rays see the catcher as a diffuse surface coloured like its
        // backplate.
        m->diffuse_ = m->backplate;
        break;
    case MaterialKind::RaySwitch:
    case MaterialKind::Portal:
        break;
    case MaterialKind::Other: {
        // A null material falls back to mid grey.
        const Color c = mtl ? mtl->GetDiffuse() : Color(0.5f, 0.5f, 0.5f);
        m->diffuse_.color = finiteColor(c);
        break;
    }
    }
    return m;
}

void MaterialModel::respond(ShadeContext& sc, SurfaceResponse& out) const {
    // Resetting the response first leaves the default values, such as opacity 1, for every field a
    // kind does not set.
    out = SurfaceResponse();
    out.diffuse = diffuse_.eval(sc);
    if (kind_ == MaterialKind::Light) {
        out.diffuse = V3();
        out.emission = selfIllum_.eval(sc);
        out.twoSidedEmission = twoSided_;
        return;
    }
    if (kind_ != MaterialKind::Main) return;
    // blend() is used rather than eval(), because the level is passed separately as reflectLevel
    // and Fresnel weighting happens later.
    out.reflect = reflect_.blend(sc);
    out.reflectLevel = std::clamp(reflect_.level, 0.f, 1.f);
    out.reflectAlpha = roughnessOf(reflectGloss_.eval(sc));
    // IOR is held at 1 or above; a non-finite map result falls back to 1.52.
    out.fresnelIor = std::max(1.f, finiteOr(fresnelIor_.eval(sc), 1.52f));
    out.refract = refract_.blend(sc);
    out.refractLevel = std::clamp(refract_.level, 0.f, 1.f);
    out.refractAlpha = roughnessOf(refractGloss_.eval(sc));
    out.ior = std::max(1.f, finiteOr(ior_.eval(sc), 1.52f));
    // Opacity is the average of the three channels.
    out.opacity = std::clamp(opacity_.eval(sc).average(), 0.f, 1.f);
    // Self-illumination is evaluated only when its level is positive.
    out.emission = selfIllum_.level > 0.f ? selfIllum_.eval(sc) : V3();
}

}  // namespace Nimbal::render
