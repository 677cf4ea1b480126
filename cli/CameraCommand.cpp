// nimbal camera draw: a free camera carrying the camera modifier, set the way
// a script sets it, drawn as a viewport draws it (the camera's cone and the
// modifier's focus plane), from above and from behind, into a PNG.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "MapExpression.h"
#include "PluginHost.h"
#include "ProxyDriver.h"
#include "TopViewPicture.h"
#include "host/Camera.h"

namespace cli {

namespace {

// Shared between the option parser, which fills it, and the draw callback, which reads it after
// parsing.
struct CameraOptions {
    // Checked to lie between 0.1 and 179 degrees; Build turns it into radians.
    double fovDegrees = 45.0;
    double focus = 0.0;   // 0: leave the modifier's focus as set
    double target = 0.0;  // 0: the cone reaches past the focus plane
    // Width, then height: exactly two values, which together give the aspect.
    std::vector<int> render{640, 480};
    std::vector<std::string> sets;
    std::string output;
    int size = 1200;
};

// Filled by Build; the view's graphics window collects what the camera and the modifier draw.
struct CameraScene {
    SimpleCamera* camera = nullptr;
    Modifier* modifier = nullptr;
    INode* node = nullptr;
    ViewExp view;
};

// Throws Failure for an unknown name, so a renamed parameter reports its name and draws nothing.
int ParamId(Modifier* mod, const char* name) {
    IParamBlock2* pb = mod->GetParamBlock(0);
    const ParamDef* def = pb ? pb->GetDesc()->FindByName(name) : nullptr;
    if (!def) throw Failure{std::string("the camera modifier has no parameter ") + name};
    return def->id;
}

void Build(const CameraOptions& o, CameraScene& s) {
    PluginHost& host = PluginHost::Get();
    Interface* ip = GetCOREInterface();
    // The render size is set before anything is drawn, since it gives the aspect of the cone.
    ip->SetRendWidth(o.render[0]);
    ip->SetRendHeight(o.render[1]);
    ClassDesc* cd = host.FindClass("NimbalCameraMod");
    if (!cd) throw Failure{"the plug-in has no NimbalCameraMod class"};
    s.modifier = dynamic_cast<Modifier*>(host.Create(cd));
    if (!s.modifier) throw Failure{"NimbalCameraMod is not a modifier"};
    s.camera = new SimpleCamera();
    s.camera->SetFOV(0, float(o.fovDegrees * PI / 180.0));
    s.camera->SetConeState(TRUE);
    // Looking along the world's +Y with Z up: its -Z forward, Y up.
    s.node = ip->CreateObjectNode(s.camera, u"Camera");
    // Rows map local X to world X, local Y to world Z and local Z to world -Y, with the camera at
    // the origin.
    s.node->SetNodeTM(0, Matrix3(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, 0, 0)));
    s.node->AddModifier(s.modifier);

    ParamSetter setter(host);
    try {
        // --focus is applied before the --set assignments, so a --set on the same parameter wins.
        if (o.focus > 0.0) {
            setter.Set(s.modifier, "useOverrideFocus", "1");
            setter.Set(s.modifier, "overrideFocusDistance", std::to_string(o.focus));
        }
        for (const std::string& a : o.sets) setter.Set(s.modifier, a);
    } catch (const Usage& u) {
        throw CLI::ValidationError("--set", u.message);
    }
    IParamBlock2* pb = s.modifier->GetParamBlock(0);
    // Read back after every assignment, so the values reflect --set as well as --focus.
    const bool focusOn = pb->GetInt(ParamId(s.modifier, "useOverrideFocus")) != 0;
    const float focus = pb->GetFloat(ParamId(s.modifier, "overrideFocusDistance"));
    float reach = float(o.target);
    // --target wins when it is given; otherwise the cone reaches 1.5 times an active focus (focus
    // 10 gives 15) or 160. The negated test also treats NaN as unset.
    if (!(reach > 0.0f)) reach = focusOn && focus > 0.0f ? 1.5f * focus : 160.0f;
    s.camera->SetTDist(0, reach);
}

void Draw(const CameraOptions& o) {
    const UnitScene scene("");
    CameraScene s;
    Build(o, s);
    const TimeValue t = GetCOREInterface()->GetTime();
    GraphicsWindow* gw = s.view.getGW();
    // Cleared first so that the records hold only the camera's and the modifier's drawing.
    gw->ClearRecords();
    s.camera->Display(t, s.node, &s.view, 0);
    ModContext mc;
    s.modifier->Display(t, s.node, &s.view, 0, &mc);
    const std::vector<DrawRecord> top = gw->Records();
    // The cone alone draws ten lines; any record beyond those means the modifier drew its focus
    // plane.
    const bool focusShown = top.size() > 2 * 5;  // two pyramids of five lines each

    // Right of the top view, the same drawing seen from behind the camera.
    const auto [lo, hi] = XExtent(top);
    const std::vector<DrawRecord> back = SideView(top, 0.f);
    const float gap = 0.15f * std::max(hi - lo, 1e-3f);
    // The back view is shifted so that its left edge sits one gap to the right of the top view,
    // the gap being 15 % of the top view's width (at least 1e-3). Example: a top view from -2 to 8
    // gives a gap of 1.5 and a back view that starts at 9.5.
    const std::vector<DrawRecord> placed = SideView(top, hi + gap - XExtent(back).first);
    TopViewPicture picture;
    picture.Add(top, true);
    picture.Add(placed, true);
    const TopViewPicture::Size size = picture.WritePng(o.output, o.size);

    IParamBlock2* pb = s.modifier->GetParamBlock(0);
    const float focus = pb->GetFloat(ParamId(s.modifier, "overrideFocusDistance"));
    std::printf(
        "drew the camera (%.4g degrees across, render %dx%d) from above (left) and behind (right), %dx%d, to %s\n",
        o.fovDegrees, o.render[0], o.render[1], size.width, size.height, o.output.c_str());
    if (focusShown) {
        Box3 box;
        s.modifier->GetWorldBoundBox(t, s.node, &s.view, box, &mc);
        // Half of the box along X and Z, across the plane as the camera sees it, since the camera
        // looks along world Y.
        const Point3 extent = (box.pmax - box.pmin) * 0.5f;
        std::printf("focus plane at %.6g: half-extents %.6g x %.6g\n", focus, extent.x, extent.z);
    } else {
        std::printf("no focus plane: the modifier's useOverrideFocus is off\n");
    }
}

}  // namespace

void addCameraCommand(CLI::App& app) {
    auto* camera = app.add_subcommand("camera", "A camera carrying the camera modifier, as the viewports show it");
    // Exactly one subcommand must follow "camera".
    camera->require_subcommand(1);
    // Shared so that the callback keeps the options alive after this function returns.
    auto o = std::make_shared<CameraOptions>();
    auto* draw = camera->add_subcommand(
        "draw", "Draw a free camera's cone and the modifier's focus plane (top and back views) to a PNG");
    draw->add_option("--fov", o->fovDegrees, "Horizontal field of view in degrees (default 45)")
        ->check(CLI::Range(0.1, 179.0));
    draw->add_option("--focus", o->focus, "Override the focus distance (turns useOverrideFocus on)")
        ->check(CLI::Range(1e-6, 1e30));
    draw->add_option("--target", o->target, "How far the camera's cone reaches (default 1.5 x the focus distance)")
        ->check(CLI::Range(1e-6, 1e30));
    draw->add_option("--render", o->render, "Render width and height, which give the aspect (default 640 480)")
        ->expected(2)
        ->check(CLI::Range(0, 100000));
    draw->add_option("--set", o->sets, "NAME=VALUE on the modifier, repeatable; see `nimbal params NimbalCameraMod`");
    draw->add_option("-o,--output", o->output, "PNG file to write")->required();
    draw->add_option("--size", o->size, "Longer side of the picture in pixels (default 1200)")
        ->check(CLI::Range(64, 4096));
    draw->callback([o] { Draw(*o); });
}

}  // namespace cli
