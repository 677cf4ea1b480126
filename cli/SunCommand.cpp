// nimbal sun info: a sun made through its descriptor, set the way a script
// sets it, asked what the renderer and the host's lights ask it.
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
#include "SunSky.h"
#include "core-interface/SunInterface.h"

namespace cli {

namespace {

// Multiplying degrees by DEG gives radians; dividing radians by it gives degrees.
constexpr double DEG = M_PI / 180.;

// Filled by CLI11 while parsing and read in the callback through a shared pointer.
struct SunOptions {
    std::vector<std::string> sets;
    std::vector<std::string> skySets;
    double height = 0.;
    double rotation = 0.;
    bool addSky = false;
    std::string save;
    bool json = false;
};

// A three-element JSON array.
nlohmann::json Triple(float x, float y, float z) { return {x, y, z}; }

// The sun as the renderer and the host's light calls see it.
struct SunAnswers {
    // True only when the sun has a parameter block whose isStandalone is non-zero.
    bool standalone;
    Point3 direction;
    double elevation;  // degrees
    Nimbal::Rgb color;
    // The size that getSun reports alongside the colour.
    float size;
    float intensity;
    // The colour GetRGBColor reports, printed as the viewport colour.
    Point3 viewport;
};

// The direction is the Z axis of the transform from getSun, normalized. The elevation is asin(z)
// in degrees, so z = 0.5 gives 30 degrees. Intensity and viewport colour come from the light calls
// at the same time t.
SunAnswers Ask(GenLight* sun, INode* node, TimeValue t) {
    auto* iface = static_cast<Nimbal::ITalmexSunInterface*>(sun->GetInterface(Nimbal::TALMEX_SUN_INTERFACE_ID));
    if (!iface) throw Failure{"NimbalSun does not answer the renderer's sun interface"};
    SunAnswers a{};
    Matrix3 tm;
    iface->getSun(t, node, tm, a.color, a.size);
    a.direction = tm.VectorTransform(Point3::ZAxis).Normalize();
    a.elevation = std::asin(std::clamp(double(a.direction.z), -1., 1.)) / DEG;
    // The light calls take a validity interval, which is not read back.
    Interval valid = FOREVER;
    a.intensity = sun->GetIntensity(t, valid);
    a.viewport = sun->GetRGBColor(t, valid);
    IParamBlock2* pb = sun->GetParamBlock(0);
    a.standalone = pb && pb->GetInt(pb->GetDesc()->FindByName("isStandalone")->id, t) != 0;
    return a;
}

// Prints either indented JSON or aligned text. The sky and saved entries appear only when a sky
// was added or --save was given.
void Print(const SunOptions& o, const SunAnswers& a, Texmap* sky) {
    const Point3& d = a.direction;
    const Nimbal::Rgb& color = a.color;
    if (o.json) {
        // clang-format off
        nlohmann::json j = {
            {"standalone", a.standalone},
            {"direction", Triple(d.x, d.y, d.z)},
            {"elevation", a.elevation},
            {"color", Triple(color.x, color.y, color.z)},
            {"size", a.size},
            {"intensity", a.intensity},
            {"viewportColor", Triple(a.viewport.x, a.viewport.y, a.viewport.z)},
        };
        // clang-format on
        if (sky) j["sky"] = ToUtf8(sky->GetName());
        if (!o.save.empty()) j["saved"] = o.save;
        std::cout << j.dump(2) << "\n";
        return;
    }
    std::printf("standalone      %s\n", a.standalone ? "yes" : "no");
    std::printf("direction       %.6g %.6g %.6g\n", d.x, d.y, d.z);
    std::printf("elevation       %.4g degrees\n", a.elevation);
    std::printf("color           %.6g %.6g %.6g\n", color.x, color.y, color.z);
    std::printf("size            %.6g\n", a.size);
    std::printf("intensity       %.6g\n", a.intensity);
    std::printf("viewport color  %.4g %.4g %.4g\n", a.viewport.x, a.viewport.y, a.viewport.z);
    if (sky) std::printf("sky             %s in the environment\n", ToUtf8(sky->GetName()).c_str());
    if (!o.save.empty()) std::printf("saved           %s\n", o.save.c_str());
}

// The steps run in order: make the sun through its descriptor and give it a node, apply the
// standalone values, then the --set values, optionally press for a sky, read the answers, save and
// print.
void Run(const SunOptions& o, bool standalone) {
    PluginHost& host = PluginHost::Get();
    // Held until Run returns.
    const SceneReset reset;
    Interface* ip = GetCOREInterface();
    ClassDesc* cd = host.FindClass("NimbalSun");
    if (!cd) throw Failure{"the plug-in has no NimbalSun class"};
    ReferenceTarget* target = host.Create(cd);
    auto* sun = dynamic_cast<GenLight*>(target);
    if (!sun) throw Failure{"NimbalSun is not a light"};
    INode* node = ip->CreateObjectNode(sun, u"NimbalSun");

    ParamSetter setter(host);
    try {
        if (standalone) {
            // Applied before --set, so a --set of the same name overrides them. Degrees are stored
            // as radian strings, so 45 becomes "0.785398".
            setter.Set(sun, "isStandalone", "true");
            setter.Set(sun, "height", std::to_string(o.height * DEG));
            setter.Set(sun, "sunRotation", std::to_string(o.rotation * DEG));
        }
        // --set values are applied in the order given.
        for (const std::string& s : o.sets) setter.Set(sun, s);
    } catch (const Usage& u) {
        // Setter usage errors are reported as CLI errors naming the option.
        throw CLI::ValidationError("--set", u.message);
    }

    Texmap* sky = nullptr;
    if (o.addSky) {
        sky = PressAddSky(sun, cd);
        // PressAddSky gives null when the button did nothing.
        if (!sky) throw Failure{"the environment already holds a map and nobody could be asked to replace it"};
        try {
            // --sky-set values go on the new environment map.
            for (const std::string& s : o.skySets) setter.Set(sky, s);
        } catch (const Usage& u) {
            throw CLI::ValidationError("--sky-set", u.message);
        }
    }

    // Read after the sun and sky are fully set up, at the interface's current time.
    const SunAnswers answers = Ask(sun, node, ip->GetTime());
    if (!o.save.empty()) {
        std::string error;
        // SaveToFile fills `error` when it fails.
        if (!ip->SaveToFile(FromUtf8(o.save), error)) throw Failure{"cannot write " + o.save + ": " + error};
    }
    Print(o, answers, sky);
}

}  // namespace

void addSunCommand(CLI::App& app) {
    auto* sun = app.add_subcommand("sun", "The sun object as the renderer and the host's lights see it");
    // "sun" alone is rejected; a subcommand must follow.
    sun->require_subcommand(1);
    auto* info = sun->add_subcommand(
        "info", "Direction, colour sent to the renderer (radiance; 2,000,000 is the real sun) and host intensity");
    auto o = std::make_shared<SunOptions>();
    info->add_option("--set", o->sets,
                     "NAME=VALUE on the sun, repeatable, applied in order (angles in radians, as scripts store "
                     "them; see `nimbal params NimbalSun`)");
    // The presence of --height is what makes the sun standalone.
    auto* height =
        info->add_option("--height", o->height, "Standalone sun: angle from the zenith, degrees (sets isStandalone)")
            ->check(CLI::Range(-360., 360.));
    auto* rotation = info->add_option("--rotation", o->rotation, "Standalone sun: rotation about +Z, degrees")
                         ->check(CLI::Range(-3600., 3600.));
    // --rotation is accepted only together with --height.
    rotation->needs(height);
    auto* addSky = info->add_flag("--add-sky", o->addSky,
                                  "Press \"Add NimbalSky environment\" (a new sky map in the environment a render "
                                  "uses)");
    // --sky-set is accepted only with --add-sky.
    info->add_option("--sky-set", o->skySets, "NAME=VALUE on the added sky map, repeatable")->needs(addSky);
    info->add_option("--save", o->save, "Write the scene (the sun's node and the environment) to this file");
    info->add_flag("--json", o->json, "Print the answers as JSON");
    // Standalone is chosen by whether --height appeared at all, so --height 0 still sets
    // isStandalone.
    info->callback([o, height] { Run(*o, height->count() > 0); });
}

}  // namespace cli
