// nimbal light info / draw: an area light made through its descriptor, set
// the way a script sets it, redrawn after every change as a viewport would,
// and asked what the renderer and the host's lights ask it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "MapExpression.h"
#include "PluginHost.h"
#include "ProxyDriver.h"
#include "TopViewPicture.h"
#include "core-interface/LightInterface.h"

namespace cli {

namespace {

// Filled by CLI11; the info and draw subcommands each keep their own instance.
struct LightOptions {
    std::string shape = "sphere";
    std::vector<std::string> sets;
    double scale = 1.;
    std::string units;
    bool json = false;
    std::string output;
    int size = 1200;
};

// Maps each command-line shape name to the value written to the light's shape parameter.
const std::vector<std::pair<std::string, int>> SHAPES = {{"sphere", 0}, {"rect", 1}, {"disk", 2}, {"cylinder", 3}};
// Indexed by the intensityUnits parameter; values outside 0..3 print as "?".
const char* const UNIT_NAMES[] = {"W/(sr m^2)", "lm", "cd", "lx"};

// The light on its node, with what it was asked.
struct LightScene {
    GenLight* light = nullptr;
    INode* node = nullptr;
    ViewExp view;  // the viewport that redraws it
};

// The same lookup as in the fractal command: the first parameter block, searched by script name,
// with a Failure when either is missing.
int ParamId(GenLight* light, const char* name) {
    IParamBlock2* pb = light->GetParamBlock(0);
    const ParamDef* def = pb ? pb->GetDesc()->FindByName(name) : nullptr;
    if (!def) throw Failure{std::string("the light has no parameter ") + name};
    return def->id;
}

// Clears the graphics window's records before Display, so afterwards they hold only this redraw.
void Redraw(LightScene& s) {
    s.view.getGW()->ClearRecords();
    s.light->Display(GetCOREInterface()->GetTime(), s.node, &s.view, 0);
}

// Creates the light and its node, scales the node uniformly at time 0, then applies the shape and
// each --set value in order.
void Build(const LightOptions& o, LightScene& s) {
    PluginHost& host = PluginHost::Get();
    Interface* ip = GetCOREInterface();
    ClassDesc* cd = host.FindClass("NimbalLight");
    if (!cd) throw Failure{"the plug-in has no NimbalLight class"};
    s.light = dynamic_cast<GenLight*>(host.Create(cd));
    if (!s.light) throw Failure{"NimbalLight is not a light"};
    s.node = ip->CreateObjectNode(s.light, u"NimbalLight");
    s.node->SetNodeTM(0, ScaleMatrix(Point3(float(o.scale), float(o.scale), float(o.scale))));

    ParamSetter setter(host);
    int shape = 0;
    // A name with no match leaves shape at 0; the option's IsMember check prevents that on the
    // command line.
    for (const auto& [name, value] : SHAPES)
        if (name == o.shape) shape = value;
    // Every change is followed by a redraw, so that a change of units keeps
    // the output as it does for a user.
    Redraw(s);
    try {
        setter.Set(s.light, "shape", std::to_string(shape));
        Redraw(s);
        for (const std::string& a : o.sets) {
            setter.Set(s.light, a);
            Redraw(s);
        }
    } catch (const Usage& u) {
        // A bad --set value is reported as a CLI usage error on that option.
        throw CLI::ValidationError("--set", u.message);
    }
}

nlohmann::json Triple(float x, float y, float z) { return {x, y, z}; }

void Info(const LightOptions& o) {
    // The scene unit is set before the light exists and stays in force for the whole call.
    const UnitScene scene(o.units);
    LightScene s;
    Build(o, s);
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip->GetTime();
    auto* iface = static_cast<Nimbal::ITalmexLightInterface*>(s.light->GetInterface(Nimbal::TALMEX_LIGHT_INTERFACE_ID));
    if (!iface) throw Failure{"NimbalLight does not answer the renderer's light interface"};

    BOOL needDelete = 0;
    const Mesh* mesh = iface->getRenderMesh(t, needDelete);
    Nimbal::Rgb color;
    float radiance = 0.f;
    Texmap* map = nullptr;
    // Emission is requested with the node's object transform.
    iface->getEmission(t, s.node->GetObjectTM(t), color, radiance, map);
    // The area as the renderer measures it, from the render mesh.
    double area = 0.;
    const Matrix3 tm = s.node->GetObjectTM(t);
    // Sums triangle areas after the object transform, so the node's scale is included: a right
    // triangle with unit legs adds 0.5 square units.
    for (const Face& f : mesh->faces) {
        const Point3 a = tm.PointTransform(mesh->verts[f.v[0]]), b = tm.PointTransform(mesh->verts[f.v[1]]),
                     c = tm.PointTransform(mesh->verts[f.v[2]]);
        area += 0.5 * Length(CrossProd(b - a, c - a));
    }
    // Millimetres per system unit divided by 1000 gives metres per unit. With inches that is
    // 0.0254, so area × 0.0254² is in square metres.
    const double metres = GetMasterScale(UNITS_MILLIMETERS) / 1000.;
    Interval valid = FOREVER;
    const float hostIntensity = s.light->GetIntensity(t, valid);
    const Point3 viewport = s.light->GetRGBColor(t, valid);
    IParamBlock2* pb = s.light->GetParamBlock(0);
    const int units = pb->GetInt(ParamId(s.light, "intensityUnits"), t);
    const float intensity = pb->GetFloat(ParamId(s.light, "intensity"), t);

    // The IES rollout's button and status line, as painted.
    s.light->BeginEditParams(ip, 0, nullptr);
    std::string iesLabel, iesMessage;
    if (auto* cd2 = dynamic_cast<ClassDesc2*>(PluginHost::Get().FindClass("NimbalLight")))
        if (IParamMap2* ies = cd2->GetParamMap(pb->GetDesc(), 1)) {
            // Painting first makes the map fill in the button and status texts before they are
            // read. If no ClassDesc2 or map is found, both strings stay empty.
            ies->Send(WM_PAINT);
            iesLabel = ToUtf8(GetWindowText(GetDlgItem(ies->GetHWnd(), 1102)));
            iesMessage = ToUtf8(GetWindowText(GetDlgItem(ies->GetHWnd(), 1104)));
        }
    s.light->EndEditParams(ip, 0, nullptr);

    const std::string unitName = units >= 0 && units <= 3 ? UNIT_NAMES[units] : "?";
    if (o.json) {
        // clang-format off
        nlohmann::json j = {
            {"shape", o.shape},
            {"unit", scene.Unit()},
            {"area", area},
            {"areaSquareMetres", area * metres * metres},
            {"intensity", intensity},
            {"intensityUnits", unitName},
            {"radiance", radiance},
            {"color", Triple(color.x, color.y, color.z)},
            {"texmap", map != nullptr},
            {"hostIntensity", hostIntensity},
            {"viewportColor", Triple(viewport.x, viewport.y, viewport.z)},
            {"ies", {{"status", iesLabel}, {"message", iesMessage}}},
            {"target", s.node->GetTarget() ? ToUtf8(s.node->GetTarget()->GetName()) : std::string()},
        };
        // clang-format on
        std::cout << j.dump(2) << "\n";
        return;
    }
    std::printf("shape           %s\n", o.shape.c_str());
    std::printf("emitting area   %.6g %s^2 (%.6g m^2)\n", area, scene.Unit().c_str(), area * metres * metres);
    std::printf("intensity       %.6g %s\n", intensity, unitName.c_str());
    std::printf("radiance        %.6g W/(sr m^2)\n", radiance);
    std::printf("color           %.6g %.6g %.6g%s\n", color.x, color.y, color.z, map ? " (times the texmap)" : "");
    std::printf("host intensity  %.6g\n", hostIntensity);
    std::printf("viewport color  %.4g %.4g %.4g\n", viewport.x, viewport.y, viewport.z);
    std::printf("IES             %s%s%s\n", iesLabel.c_str(), iesMessage.empty() ? "" : ": ", iesMessage.c_str());
    if (INode* target = s.node->GetTarget()) std::printf("target          %s\n", ToUtf8(target->GetName()).c_str());
}

void Draw(const LightOptions& o) {
    const UnitScene scene(o.units);
    LightScene s;
    Build(o, s);
    Redraw(s);
    const std::vector<DrawRecord>& top = s.view.getGW()->Records();
    // An empty record list means nothing was drawn, which the message puts down to a zero width or
    // height.
    if (top.empty()) throw Failure{"the light draws nothing (its width, or height, is 0)"};
    IParamBlock2* pb = s.light->GetParamBlock(0);
    // The wireframe switch is read once and applied to both views.
    const bool wires = pb->GetInt(ParamId(s.light, "viewportWireframe")) != 0;
    const auto [lo, hi] = XExtent(top);
    // The side view is built once at offset 0 only to measure its x extent.
    const std::vector<DrawRecord> side = SideView(top, 0.f);
    const auto [sideLo, sideHi] = XExtent(side);
    const float gap = 0.15f * std::max(hi - lo, 1e-3f);
    // The offset hi + gap − sideLo moves the measured left edge sideLo to hi + gap. A top view
    // spanning −1..1 and a side view spanning −0.5..0.5 give gap 0.3 and offset 1.8, so the side
    // view spans 1.3..2.3. The gap is 15% of the top view's width, and at least 1.5e-4.
    const std::vector<DrawRecord> placed = SideView(top, hi + gap - sideLo);
    TopViewPicture picture;
    picture.Add(top, wires);
    picture.Add(placed, wires);
    // WritePng returns the picture's pixel size, fitted so that --size is its longer side.
    const TopViewPicture::Size size = picture.WritePng(o.output, o.size);
    (void)sideHi;
    std::cout << "drew the " << o.shape << " light from above (left) and the front (right), " << size.width << "x"
              << size.height << ", to " << o.output << "\n";
}

// Adds the options both subcommands take, bound to the given LightOptions.
void AddShared(CLI::App* cmd, LightOptions& o) {
    std::vector<std::string> names;
    for (const auto& s : SHAPES) names.push_back(s.first);
    cmd->add_option("--shape", o.shape, "Emitter shape: sphere, rect, disk or cylinder (default sphere)")
        ->check(CLI::IsMember(names));
    cmd->add_option("--set", o.sets,
                    "NAME=VALUE on the light, repeatable, applied in order with a redraw after each (so that a "
                    "change of intensityUnits keeps the output); see `nimbal params NimbalLight`");
    cmd->add_option("--scale", o.scale, "Uniform scale of the light's node (default 1)")->check(CLI::Range(0., 1e6));
    cmd->add_option("--units", o.units, "System unit of the scene: " + UnitNames() + " (default: the host's, in)")
        ->check([](const std::string& text) {
            SceneUnit unit{};
            return ParseUnit(text, unit) ? std::string() : "unknown unit " + text + " (" + UnitNames() + ")";
        });
}

}  // namespace

void addLightCommand(CLI::App& app) {
    auto* light = app.add_subcommand("light", "The area light as the renderer, the host's lights and viewports see it");
    light->require_subcommand(1);

    // Each subcommand gets its own LightOptions in a shared_ptr held by its callback, so the
    // options outlive this function.
    auto io = std::make_shared<LightOptions>();
    auto* info = light->add_subcommand(
        "info", "Emitting area, radiance the renderer receives, colour, host intensity and the IES status");
    AddShared(info, *io);
    info->add_flag("--json", io->json, "Print the answers as JSON");
    info->callback([io] { Info(*io); });

    auto dro = std::make_shared<LightOptions>();
    auto* draw = light->add_subcommand("draw", "Draw the light's viewport display (top and front views) to a PNG");
    AddShared(draw, *dro);
    draw->add_option("-o,--output", dro->output, "PNG file to write")->required();
    draw->add_option("--size", dro->size, "Longer side of the picture in pixels (default 1200)")
        ->check(CLI::Range(64, 4096));
    draw->callback([dro] { Draw(*dro); });
}

}  // namespace cli
