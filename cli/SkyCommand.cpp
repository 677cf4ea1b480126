// nimbal sky: the core's sky models as a picture, or the sky of a saved
// scene's sun and sky map as a render sees it.
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "PluginHost.h"
#include "SkyPicture.h"
#include "core-interface/MaxShadeContext.h"
#include "core-interface/NimbalMax.h"
#include "core-interface/SunInterface.h"

namespace cli {

namespace {

using Nimbal::Dir;
using Nimbal::Pos;
using Nimbal::Rgb;

// Defaults apply when an option is omitted. elevation has no default value shown on the command
// line and is required in model mode by the command callback.
struct SkyOptions {
    std::string model = "hosek";
    double elevation = 0.;
    double azimuth = 0.;
    double turbidity = 2.5;
    double exposure = 5.;
    int size = 512;
    std::string output;
    std::string scene;
    bool ball = false;
    bool json = false;
};

// clang-format off
const std::map<std::string, int> MODELS = {
    {"preetham", Nimbal::SkyParams::PREETHAM},
    {"artist", Nimbal::SkyParams::RAWA_FAKE},
    {"hosek", Nimbal::SkyParams::HOSEK_WILKIE},
};
// clang-format on

nlohmann::json ToJson(const Rgb& c) { return {c.x, c.y, c.z}; }
// Directions become [x, y, z] arrays, the same layout as colours.
nlohmann::json ToJson(const Dir& d) { return {d.x, d.y, d.z}; }

Projection ProjectionOf(const SkyOptions& o) { return o.ball ? Projection::MirrorBall : Projection::Fisheye; }

void RunModel(const SkyOptions& o) {
    Nimbal::SkyParams params;
    // at() throws for an unknown name. The option's IsMember check keeps the values to keys
    // present here.
    params.model = MODELS.at(o.model);
    params.turbidity = float(o.turbidity);
    Nimbal::Sun sun;
    sun.present = 1;
    // Converts degrees to a unit direction with +Z up. Elevation 90 gives (0, 0, 1), and elevation
    // 0 with azimuth 90 gives roughly (0, 1, 0).
    const double el = o.elevation * M_PI / 180., az = o.azimuth * M_PI / 180.;
    sun.direction = Dir(float(std::cos(el) * std::cos(az)), float(std::cos(el) * std::sin(az)), float(std::sin(el)));
    Nimbal::SkyShader shader;
    shader.init(&params, &sun);

    if (o.ball) {
        // The mirror ball uses the generic dome drawer with an empty DomeSun, so no separate sun
        // disk is added. The fisheye path uses the shader directly.
        WriteLinearPng(DrawDome([&shader](const Dir& d) { return shader.evalSky(d); }, DomeSun{}, o.size,
                                float(o.exposure), Projection::MirrorBall),
                       o.output);
    } else {
        WriteLinearPng(DrawSkyDome(shader, o.size, float(o.exposure)), o.output);
    }

    if (o.json) {
        // clang-format off
        nlohmann::json j = {
            {"model", o.model},
            {"elevation", o.elevation},
            {"azimuth", o.azimuth},
            {"turbidity", shader.params().turbidity},
            {"exposure", o.exposure},
            {"size", o.size},
            {"projection", o.ball ? "ball" : "fisheye"},
            {"output", o.output},
            {"zenith", ToJson(shader.evalSky(Dir::UNIT_Z))},
            {"sunColor", ToJson(shader.avgSunColor(1000))},
        };
        // clang-format on
        std::cout << j.dump(2) << "\n";
    }
}

// The renderer's shading point of a ray that leaves the scene along a
// direction: what a render hands an environment map.
class EnvironmentRay final : public Nimbal::IShadeContext {
public:
    // Stands in for a ray hitting a point on the unit sphere around the origin. The camera sits at
    // the origin, the normal faces back toward it, there is no object or material, shadows are
    // unblocked (white), the random sample is a fixed 0.5, 0.5, and derivatives are zero. The same
    // direction therefore always gives the same colour.
    explicit EnvironmentRay(const Nimbal::SkyScene* scene) : scene_(scene) {}
    // The direction is stored as the hit position without being normalised.
    void look(const Dir& d) { towards_ = Pos(d.x, d.y, d.z); }

    int contextKind() const override { return 0; }
    int rayKindIndex() const override { return Nimbal::RAY_DIRECT; }
    bool isBackSide() const override { return false; }
    Dir shadingNormal() const override { return Dir(-towards_.x, -towards_.y, -towards_.z); }
    Dir geometryNormal() const override { return shadingNormal(); }
    Pos hitPosition() const override { return towards_; }
    Pos cameraPosition() const override { return Pos::ZERO; }
    const Nimbal::CoreObject* currentObject() const override { return nullptr; }
    const Nimbal::CoreInstance* currentInstance() const override { return nullptr; }
    float pixelWorldRatio(float) const override { return 0.f; }
    const Nimbal::CoreMaterial* currentMaterial() const override { return nullptr; }
    Dir dUVW(int) const override { return Dir::ZERO; }
    Rgb inverseColorMapping(const Rgb& color) const override { return color; }
    const Nimbal::SkyScene* skyScene() const override { return scene_; }
    Pos shadingPosition() const override { return towards_; }
    float shadowSampleMultiplier() const override { return 1.f; }
    Nimbal::Vector2 random2D() override { return Nimbal::Vector2(0.5f, 0.5f); }
    Nimbal::WideRGB traceShadow(const Pos&, int) override { return Nimbal::WideRGB(1., 1., 1.); }
    void sceneBounds(Pos& lower, Pos& upper) const override { lower = upper = Pos::ZERO; }
    bool traceNearest(const Nimbal::Ray&, float, const Nimbal::TraceFilter*, Nimbal::TraceHit&) override {
        return false;
    }
    uint64_t currentNode() const override { return Nimbal::NO_NODE; }
    bool hitTriangle(Pos[3], unsigned&) const override { return false; }
    Nimbal::ShadingIds shadingIds() const override { return {}; }

private:
    const Nimbal::SkyScene* scene_;
    // Points up (+Z) until look is called.
    Pos towards_ = Pos(0.f, 0.f, 1.f);
};

// The environment map a render uses: the renderer's own slot when it is the
// production renderer and has it switched on, else the host's environment
// map when the host uses it.
Texmap* EnvironmentOf(Interface* ip, std::string& where) {
    // The renderer's slot is used only when its parameter block exists, the slot holds a map and
    // the use flag is non-zero. Otherwise where is "host" even when no map is returned, and null
    // comes back if the host's map is switched off.
    if (IParamBlock2* rpb = Nimbal::nimbalMaxParamBlock(ip)) {
        Texmap* slot = rpb->GetTexmap(Nimbal::NimbalMax::PARAM_ENVIRONMENT_TEXMAP);
        if (slot && rpb->GetInt(Nimbal::NimbalMax::PARAM_USE_ENVIRONMENT_TEXMAP) != 0) {
            where = "renderer";
            return slot;
        }
    }
    where = "host";
    return ip->GetUseEnvironmentMap() ? ip->GetEnvironmentMap() : nullptr;
}

void RunScene(const SkyOptions& o) {
    // Called for its side effect of having the plug-in host ready before the scene loads.
    PluginHost::Get();
    const SceneReset reset;
    Interface* ip = GetCOREInterface();
    std::string error;
    if (!ip->LoadFromFile(FromUtf8(o.scene), error)) throw Failure{"cannot load " + o.scene + ": " + error};
    // Everything below is evaluated at the loaded scene's current time.
    const TimeValue t = ip->GetTime();

    // The first sun the renderer would find, asked as the renderer asks it.
    Nimbal::SkyScene scene;
    std::string sunNode;
    // Only the first node whose object offers the sun interface is used. The loop breaks after it,
    // so later suns are ignored.
    for (INode* node : ip->AllNodes()) {
        Object* obj = node->GetObjectRef();
        auto* iface =
            obj ? static_cast<Nimbal::ITalmexSunInterface*>(obj->GetInterface(Nimbal::TALMEX_SUN_INTERFACE_ID))
                : nullptr;
        if (!iface) continue;
        Matrix3 tm;
        Rgb color;
        float size = 1.f;
        iface->getSun(t, node, tm, color, size);
        // The sun points along the normalised Z axis of the transform getSun returns. size stays 1
        // if getSun leaves it unchanged.
        const Point3 z = tm.VectorTransform(Point3::ZAxis).Normalize();
        scene.sun.present = 1;
        scene.sun.direction = Dir(z.x, z.y, z.z);
        scene.sun.color = color;
        scene.sun.sizeMultiplier = size;
        sunNode = ToUtf8(node->GetName());
        break;
    }

    std::string where;
    Texmap* map = EnvironmentOf(ip, where);
    if (!map) throw Failure{o.scene + " has no environment map in use"};
    Interval valid = FOREVER;
    // The map is updated at t before any EvalColor call. FOREVER is the starting validity the
    // update narrows.
    map->Update(t, valid);

    EnvironmentRay ray(&scene);
    Nimbal::MaxShadeContext sc(&ray);
    auto sky = [&](const Dir& d) {
        ray.look(d);
        // Alpha is dropped, and only RGB is returned to the dome drawer.
        const AColor c = map->EvalColor(sc);
        return Rgb(c.r, c.g, c.b);
    };
    // The renderer draws the sun's disk in the sun's own colour.
    DomeSun sun;
    sun.present = scene.sun.present != 0;
    sun.direction = scene.sun.direction;
    // The disk's angular radius scales with the sun's size multiplier, so a multiplier of 2
    // doubles it.
    sun.angularRadius = Nimbal::SkyShader::SUN_ANGULAR_RADIUS * scene.sun.sizeMultiplier;
    sun.average = scene.sun.color;
    const float cosRadius = std::cos(sun.angularRadius);
    sun.disk = [&](const Dir& d) {
        const Dir s = scene.sun.direction;
        // The test d·s ≥ cos(r)·|d| checks whether d lies within r of the sun without normalising
        // d, relying on s being unit length from the normalisation above.
        return d.x * s.x + d.y * s.y + d.z * s.z >= cosRadius * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)
                   ? scene.sun.color
                   : Rgb::BLACK;
    };
    WriteLinearPng(DrawDome(sky, sun, o.size, float(o.exposure), ProjectionOf(o)), o.output);

    if (o.json) {
        MSTR className;
        map->GetClassName(className);
        // clang-format off
        nlohmann::json j = {
            {"scene", o.scene},
            {"environment", {{"slot", where}, {"class", ToUtf8(className)}, {"name", ToUtf8(map->GetName())}}},
            {"exposure", o.exposure},
            {"size", o.size},
            {"projection", o.ball ? "ball" : "fisheye"},
            {"output", o.output},
            {"zenith", ToJson(sky(Dir::UNIT_Z))},
        };
        // clang-format on
        if (scene.sun.present) {
            // The clamp keeps float rounding from pushing z past ±1, where asin would return NaN.
            // A z of 0.5 gives 30 degrees.
            const double el = std::asin(std::clamp(double(scene.sun.direction.z), -1., 1.)) * 180. / M_PI;
            j["sun"] = {{"node", sunNode},
                        {"direction", ToJson(scene.sun.direction)},
                        {"elevation", el},
                        {"color", ToJson(scene.sun.color)},
                        {"sizeMultiplier", scene.sun.sizeMultiplier}};
        } else {
            // A scene with no sun still gets the key, set to JSON null.
            j["sun"] = nullptr;
        }
        std::cout << j.dump(2) << "\n";
    }
}

}  // namespace

void addSkyCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "sky",
        "Draw the sky dome of one of the core's sky models, or of a saved scene's sun and sky map, as a linear "
        "16-bit PNG");
    // The options live in a shared_ptr captured by the callback, so they outlive this function and
    // are filled by parsing before the callback runs.
    auto o = std::make_shared<SkyOptions>();
    auto* model = cmd->add_option("--model", o->model, "Sky model")
                      ->check(CLI::IsMember({"hosek", "preetham", "artist"}))
                      ->capture_default_str();
    auto* elevation = cmd->add_option("--elevation", o->elevation, "Sun elevation above the horizon, degrees")
                          ->check(CLI::Range(-90., 90.));
    auto* azimuth =
        cmd->add_option("--azimuth", o->azimuth, "Sun azimuth, degrees from +X towards +Y (+X is right, +Y up)")
            ->check(CLI::Range(-360., 360.))
            ->capture_default_str();
    auto* turbidity = cmd->add_option("--turbidity", o->turbidity, "Haze, from 1 (clear) to 10 (Preetham: from 1.7)")
                          ->check(CLI::Range(1., 10.))
                          ->capture_default_str();
    auto* scene = cmd->add_option("--from-scene", o->scene,
                                  "A saved scene (.nscene): its first sun and the environment map a render uses, "
                                  "evaluated as the renderer evaluates them");
    // Scene mode takes its sun from the file, so the model options cannot be combined with it.
    // Exposure, size and output apply to both modes.
    scene->excludes(model)->excludes(elevation)->excludes(azimuth)->excludes(turbidity);
    cmd->add_option("--exposure", o->exposure, "Exposure value: pixels are radiance × 2^-EV")
        ->check(CLI::Range(-30., 60.))
        ->capture_default_str();
    cmd->add_option("--size", o->size, "Picture width and height, pixels")
        ->check(CLI::Range(16, 4096))
        ->capture_default_str();
    cmd->add_flag("--ball", o->ball,
                  "Draw the material editor's mirror ball (sky inside the circle, ground in the corners) instead "
                  "of the fisheye dome");
    cmd->add_option("-o,--output", o->output, "PNG file to write")->required();
    cmd->add_flag("--json", o->json, "Print the settings, the zenith radiance and the sun as JSON");
    cmd->callback([o, elevation, scene] {
        if (scene->count() > 0) return RunScene(*o);
        // The elevation is checked here rather than marked required, because scene mode does
        // without it. count() is zero only when the option was not given.
        if (elevation->count() == 0) throw CLI::RequiredError("--elevation (or --from-scene)");
        RunModel(*o);
    });
}

}  // namespace cli
