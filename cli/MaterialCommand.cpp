// nimbal material info / strip: a material made through its descriptor, set
// the way a script sets it, and asked what the host's material editor,
// viewports and scanline renderer ask it; and a map's preview colour swept
// over one parameter into a strip picture.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "MapExpression.h"
#include "PluginHost.h"

namespace cli {

namespace {

// Filled by the info subcommand; sets keeps the --set assignments in command-line order, and Info
// applies them in that order.
struct MaterialOptions {
    std::string className;
    std::vector<std::string> sets;
    bool json = false;
};

// Requirement bits by name, as the scanline renderer reads them.
const std::pair<ULONG, const char*> REQUIREMENTS[] = {
    {MTLREQ_2SIDE, "2-sided"},       {MTLREQ_WIRE, "wire"},
    {MTLREQ_TRANSP, "transparency"}, {MTLREQ_UV, "uv"},
    {MTLREQ_BUMPUV, "bump-uv"},      {MTLREQ_BGCOL, "background colour"},
    {MTLREQ_PHONG, "phong"},         {MTLREQ_TRANSP_IN_VP, "transparency in viewports"},
};

// Collects the name of every table bit set in bits, in table order; bits the table does not list
// are left out, so 0 gives an empty list.
std::vector<std::string> RequirementNames(ULONG bits) {
    std::vector<std::string> names;
    for (const auto& [bit, name] : REQUIREMENTS)
        if (bits & bit) names.push_back(name);
    return names;
}

// Separates parts with ", " and stands "none" for an empty result, e.g. {"uv", "phong"} gives "uv,
// phong" and {} gives "none".
std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out.empty() ? "none" : out;
}

::Mtl* CreateMaterial(PluginHost& host, const std::string& name) {
    // The superclass is checked before anything is created, so a non-material class is refused
    // without making an instance; the cast afterwards also refuses a created object that is not a
    // Mtl. Each failure throws Failure instead of returning null.
    ClassDesc* cd = host.FindClass(name);
    if (!cd) throw Failure{"unknown class: " + name + " (see `nimbal classes`)"};
    if (cd->SuperClassID() != MATERIAL_CLASS_ID) throw Failure{name + " is not a material"};
    auto* mtl = dynamic_cast<::Mtl*>(host.Create(cd));
    if (!mtl) throw Failure{name + " is not a material"};
    return mtl;
}

// "NAME=CLASSNAME" on a material parameter (the ray switch's sub-materials)
// makes that material; everything else is set as a script sets it.
void Apply(PluginHost& host, ::Mtl* mtl, const std::string& assignment) {
    // Only the first '=' splits, so "a=b=c" gives name "a" and value "b=c"; only parameter block 0
    // is consulted.
    const size_t eq = assignment.find('=');
    IParamBlock2* pb = mtl->GetParamBlock(0);
    if (eq != std::string::npos && pb) {
        const std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
        const ParamDef* def = pb->GetDesc()->FindByName(name);
        if (def && BaseType(def->type) == TYPE_MTL) {
            // "none" and an empty value both store a null reference, clearing the slot.
            ReferenceTarget* made = value == "none" || value.empty() ? nullptr : CreateMaterial(host, value);
            std::string error;
            // If the script-style set refuses the value, the freshly made material is deleted
            // before throwing, so a refused material does not outlive the failed set.
            if (!ScriptSetParam(pb, name, PB2Value(made), error)) {
                if (made) made->DeleteMe();
                throw Failure{"cannot set " + name + ": " + error};
            }
            return;
        }
    }
    // Every other case lands here: no '=', no block, a name the block does not declare, or a
    // parameter that is not a material.
    ParamSetter(host).Set(mtl, assignment);
}

nlohmann::json Rgb(const Color& c) { return {c.r, c.g, c.b}; }

void Info(const MaterialOptions& o) {
    PluginHost& host = PluginHost::Get();
    SceneReset reset;
    // The holder keeps the material for the whole command; mtl is only a typed view of the held
    // object.
    RefHolder hold(CreateMaterial(host, o.className));
    auto* mtl = static_cast<::Mtl*>(hold.Get());
    try {
        for (const std::string& s : o.sets) Apply(host, mtl, s);
    } catch (const Usage& u) {
        throw CLI::ValidationError("--set", u.message);
    }
    // As the scanline renderer does before it asks.
    Interval valid = FOREVER;
    mtl->Update(GetCOREInterface()->GetTime(), valid);
    const Color diffuse = mtl->GetDiffuse(), specular = mtl->GetSpecular(), self = mtl->GetSelfIllumColor();
    const float shininess = mtl->GetShininess(), strength = mtl->GetShinStr(), xparency = mtl->GetXParency();
    const float selfAmount = mtl->GetSelfIllum();
    const bool selfColorOn = mtl->GetSelfIllumColorOn() != 0;
    // Both requirement queries pass -1 as the sub-material argument; only the combined
    // requirements are decoded into names.
    const ULONG requirements = mtl->Requirements(-1), local = mtl->LocalRequirements(-1);

    // JSON keeps raw numbers; requirements appear both as the integer and as names, local
    // requirements only as the integer.
    if (o.json) {
        // clang-format off
        nlohmann::json j = {
            {"class", o.className},
            {"diffuse", Rgb(diffuse)},
            {"specular", Rgb(specular)},
            {"shininess", shininess},
            {"shininessStrength", strength},
            {"transparency", xparency},
            {"selfIllumination", Rgb(self)},
            {"selfIlluminationAmount", selfAmount},
            {"selfIlluminationColorOn", selfColorOn},
            {"requirements", requirements},
            {"requirementFlags", RequirementNames(requirements)},
            {"localRequirements", local},
        };
        // clang-format on
        std::cout << j.dump(2) << "\n";
        return;
    }
    // %.6g keeps six significant digits, e.g. 0.5 prints as 0.5 and one third as 0.333333.
    std::printf("class                 %s\n", o.className.c_str());
    std::printf("diffuse               %.6g %.6g %.6g\n", diffuse.r, diffuse.g, diffuse.b);
    std::printf("specular              %.6g %.6g %.6g\n", specular.r, specular.g, specular.b);
    std::printf("shininess             %.6g\n", shininess);
    std::printf("shininess strength    %.6g\n", strength);
    std::printf("transparency          %.6g\n", xparency);
    std::printf("self-illumination     %.6g %.6g %.6g (amount %.6g%s)\n", self.r, self.g, self.b, selfAmount,
                selfColorOn ? "" : ", colour off");
    // The hex value is printed beside the decoded names, so bits the table does not list still
    // show in the number.
    std::printf("requirements          %s (%s)\n", Hex(requirements).c_str(),
                Join(RequirementNames(requirements)).c_str());
    std::printf("local requirements    %s\n", Hex(local).c_str());
}

// vary holds the NAME=FROM:TO text parsed in Strip, count is the number of columns (one preview
// each), and height is how many times the sampled row is repeated downward.
struct StripOptions {
    std::string className;
    std::vector<std::string> sets;
    std::string vary;
    int count = 40;
    int height = 48;
    std::string output;
};

// The map's viewport colour: the centre of the image it hands the host.
class CentreTexHandleMaker : public TexHandleMaker {
public:
    // The size this maker reports to the map; the centre sample is taken from whatever bitmap
    // actually arrives.
    int Size() override { return 16; }
    // Records the middle pixel of the middle row, then lets the base class build the DIB as usual;
    // for a 16 by 16 bitmap that is row 8, column 8. An absent or empty bitmap leaves seen false.
    BITMAPINFO* BitmapToDIB(Bitmap* bm, int symflags, int extraFlags, int forceW, int forceH) override {
        if (bm && bm->Width() > 0 && bm->Height() > 0) {
            std::vector<BMM_Color_64> row(static_cast<size_t>(bm->Width()));
            bm->GetPixels(0, bm->Height() / 2, bm->Width(), row.data());
            centre = row[row.size() / 2];
            seen = true;
        }
        return TexHandleMaker::BitmapToDIB(bm, symflags, extraFlags, forceW, forceH);
    }
    // centre means something only when seen is true; Strip makes a fresh maker for each column, so
    // seen never carries over from an earlier one.
    BMM_Color_64 centre{};
    bool seen = false;
};

void Strip(const StripOptions& o) {
    PluginHost& host = PluginHost::Get();
    SceneReset reset;
    // The colon is searched for only after '=', so a ':' in the name is not taken as the
    // separator; "phase=-1:2" gives name "phase", from "-1" and to "2".
    const size_t eq = o.vary.find('='), colon = o.vary.find(':', eq == std::string::npos ? 0 : eq);
    if (eq == std::string::npos || colon == std::string::npos)
        throw CLI::ValidationError("--vary", "expects NAME=FROM:TO, got \"" + o.vary + "\"");
    const std::string name = o.vary.substr(0, eq);
    const std::string from = o.vary.substr(eq + 1, colon - eq - 1), to = o.vary.substr(colon + 1);
    // end is reused, so it is checked after each strtod; both strings must be non-empty and fully
    // consumed, and non-finite bounds such as "inf" are refused.
    char* end = nullptr;
    const double lo = std::strtod(from.c_str(), &end);
    const bool loOk = !from.empty() && !*end;
    const double hi = std::strtod(to.c_str(), &end);
    if (!loOk || to.empty() || *end || !std::isfinite(lo) || !std::isfinite(hi))
        throw CLI::ValidationError("--vary", "expects NAME=FROM:TO with two numbers, got \"" + o.vary + "\"");

    RefHolder root(CreateMap(host, o.className));
    auto* map = static_cast<Texmap*>(root.Get());
    // One setter applies both the --set assignments and each swept value.
    ParamSetter setter(host);
    try {
        for (const std::string& s : o.sets) setter.Set(map, s);
    } catch (const Usage& u) {
        throw CLI::ValidationError("--set", u.message);
    }
    const int width = o.count;
    BitmapInfo bi;
    bi.SetWidth(width);
    bi.SetHeight(o.height);
    // 64-bit true colour gives 16 bits per channel, matching the BMM_Color_64 samples taken from
    // the previews.
    bi.SetType(BMM_TRUE_64);
    bi.SetFlags(MAP_HAS_ALPHA);
    bi.SetName(FromUtf8(o.output).c_str());
    Bitmap* bm = TheManager->Create(&bi);
    if (!bm) throw Failure{"the strip is too large to write"};
    std::vector<BMM_Color_64> row(static_cast<size_t>(width));
    try {
        for (int i = 0; i < width; ++i) {
            // Linear spacing with both ends included: from 0 to 1 over 5 columns gives 0, 0.25,
            // 0.5, 0.75 and 1; a single column takes FROM alone and avoids dividing by zero.
            const double value = width == 1 ? lo : lo + (hi - lo) * i / (width - 1);
            char text[64];
            // Nine significant digits are enough to carry a float value through text without loss.
            std::snprintf(text, sizeof text, "%.9g", value);
            setter.Set(map, name, text);
            CentreTexHandleMaker thmaker;
            Interval valid = FOREVER;
            // The returned DIB is freed at once; only the centre the maker saw during the call is
            // kept.
            FreeDIB(map->GetVPDisplayDIB(0, thmaker, valid, FALSE, 0, 0));
            if (!thmaker.seen) throw Failure{o.className + " gives no preview"};
            row[static_cast<size_t>(i)] = thmaker.centre;
            row[static_cast<size_t>(i)].a = 65535;  // the strip shows colour only
        }
    } catch (const Usage& u) {
        bm->DeleteThis();
        throw CLI::ValidationError("--vary", u.message);
    } catch (...) {
        bm->DeleteThis();
        throw;
    }
    // The one sampled row is written to every line, so each column becomes a uniform vertical
    // stripe.
    for (int y = 0; y < o.height; ++y) bm->PutPixels(0, y, width, row.data());
    std::string error;
    // Map colours are linear while gamma correction is on; the file says so.
    const BMMRES res = TheManager->Save(bm, FromUtf8(o.output).c_str(), gammaMgr.IsEnabled() ? 1.0f : 0.0f, &error);
    bm->DeleteThis();
    // An empty error string from Save falls back to a message naming the output file.
    if (res != BMMRES_SUCCESS) throw Failure{error.empty() ? "cannot write " + o.output : error};
    std::cout << "wrote " << width << " previews of " << o.className << " for " << name << " from " << from << " to "
              << to << " to " << o.output << "\n";
}

}  // namespace

// The options live in shared_ptrs captured by the callbacks, so the variables the parser writes
// into outlive this function and are still valid when a callback runs after parsing.
void addMaterialCommand(CLI::App& app) {
    auto* material = app.add_subcommand("material", "Materials (and maps) as the host's editor and viewports see them");
    // Exactly one of info or strip must be given.
    material->require_subcommand(1);

    auto io = std::make_shared<MaterialOptions>();
    auto* info = material->add_subcommand(
        "info", "Viewport answers (diffuse, specular, shininess, transparency, self-illumination) and requirements");
    info->add_option("CLASSNAME", io->className, "Material class, e.g. NimbalMtl (see `nimbal classes`)")->required();
    info->add_option("--set", io->sets,
                     "NAME=VALUE, repeatable, applied in order; a material parameter (giMtl) takes a material "
                     "class name or none, a dotted name reaches inside it (giMtl.levelRefract=0.5)");
    info->add_flag("--json", io->json, "Print the answers as JSON");
    info->callback([io] { Info(*io); });

    auto so = std::make_shared<StripOptions>();
    auto* strip = material->add_subcommand(
        "strip", "A map's viewport colour over a range of one parameter, left to right, as a 16-bit PNG");
    strip->add_option("CLASSNAME", so->className, "Map class, e.g. NimbalColor")->required();
    strip->add_option("--set", so->sets, "NAME=VALUE on the map, repeatable, applied before the sweep");
    strip->add_option("--vary", so->vary, "NAME=FROM:TO, the parameter swept from left to right")->required();
    // count and height are both held to 1..4096; a count of at least 1 is what Strip's width == 1
    // branch and its division rely on.
    strip->add_option("--count", so->count, "Number of columns (default 40)")->check(CLI::Range(1, 4096));
    strip->add_option("--height", so->height, "Height in pixels (default 48)")->check(CLI::Range(1, 4096));
    strip->add_option("-o,--output", so->output, "PNG file to write")->required();
    strip->callback([so] { Strip(*so); });
}

}  // namespace cli
