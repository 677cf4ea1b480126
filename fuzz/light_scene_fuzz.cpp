// Feeds arbitrary bytes to the scene loader with the area light known, then
// uses what loaded the way the renderer, the host's lights, the viewport and
// a user do: render mesh and emission under several node transforms, light
// state and intensity, display and hit testing (photometric files load
// there), a change of units and of shape, targeting on and off.
//
// Seeds: NIMBAL_SCENE_SEEDS=<dir> ./light_scene_fuzz writes small saved
// scenes with lights into <dir> and exits (fuzz/corpus/light-scene/).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Light/Light.h"
#include "SceneFuzzDriver.h"
#include "host/Max.h"

namespace {

using scene_fuzz::WriteSeed;
using namespace Nimbal;

// Paths a damaged scene may name that are not files to read.
bool safeToRead(const MCHAR* path) {
    const std::u16string p = path ? path : u"";
    for (const char16_t* prefix : {u"/proc", u"/sys", u"/dev"})
        if (p.rfind(prefix, 0) == 0) return false;
    return true;
}

void UseLight(Light* light, INode* node) {
    IParamBlock2* pb = light->pblock;
    if (!safeToRead(pb->GetStr(light_iesFile))) pb->SetValue(light_iesFile, 0, u"");
    BOOL needDelete = 0;
    light->getRenderMesh(0, needDelete);
    for (const Matrix3& tm : {node->GetObjectTM(0), ScaleMatrix(Point3(0, 0, 0)), ScaleMatrix(Point3(1e20f, 1, 1))}) {
        Rgb color;
        float intensity = 0.0f;
        Texmap* map = nullptr;
        light->getEmission(0, tm, color, intensity, map);
        if (!std::isfinite(intensity) || !std::isfinite(color.x + color.y + color.z)) std::abort();
    }
    ViewExp view;
    light->Display(0, node, &view, 0);
    IPoint2 p{0, 0};
    light->HitTest(0, node, 1, 0, 0, &p, &view);
    Box3 box;
    light->GetLocalBoundBox(0, node, &view, box);
    Interval valid = FOREVER;
    LightState ls;
    light->EvalLightState(0, valid, &ls);
    light->GetIntensity(0, valid);
    light->GetRGBColor(0, valid);
    // What a user does next: another unit, another shape, a target.
    pb->SetValue(light_intensityUnits, 0, (pb->GetInt(light_intensityUnits) + 1) % 4);
    pb->SetValue(light_shape, 0, (pb->GetInt(light_shape) + 1) % 4);
    light->Display(0, node, &view, 0);
    const int targeted = pb->GetInt(light_targeted) != 0;
    pb->SetValue(light_targeted, 0, 1 - targeted);
    light->Display(0, node, &view, 0);
    pb->SetValue(light_targeted, 0, targeted);
}

void UseScene(Interface* ip) {
    // Targeting adds and deletes nodes: the lights are collected first.
    std::vector<std::pair<Light*, INode*>> lights;
    for (INode* n : ip->AllNodes())
        if (auto* light = dynamic_cast<Light*>(n->GetObjectRef()); light && light->pblock) lights.push_back({light, n});
    for (auto [light, node] : lights) UseLight(light, node);
}

Light* NewLight(Interface* ip, const MCHAR* name, int shape) {
    auto* light = new Light();
    ip->CreateObjectNode(light, name);
    light->pblock->SetValue(light_shape, 0, shape);
    return light;
}

void WriteSeeds(const std::string& dir) {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    ip->SetQuietMode(FALSE);

    // A targeted rectangle in lumen with a photometric file and a warm colour.
    Light* rect = NewLight(ip, u"rect", LIGHT_RECTANGLE);
    rect->pblock->SetValue(light_width, 0, 40.0f);
    rect->pblock->SetValue(light_height, 0, 20.0f);
    rect->pblock->SetValue(light_intensityUnits, 0, LIGHT_UNITS_LUMEN);
    rect->pblock->SetValue(light_colorMode, 0, LIGHT_COLOR_KELVIN);
    rect->pblock->SetValue(light_blackbodyTemp, 0, 2700.0f);
    rect->pblock->SetValue(light_iesFile, 0, u"../shared/data/ies/comet.ies");
    rect->pblock->SetValue(light_targeted, 0, 1);
    // Each other shape, one animated.
    NewLight(ip, u"sphere", LIGHT_SPHERE);
    Light* disk = NewLight(ip, u"disk", LIGHT_DISK);
    AnimateOn();
    disk->pblock->SetValue(light_width, 4800, 30.0f);
    disk->pblock->SetValue(light_intensity, 4800, 500.0f);
    AnimateOff();
    Light* cylinder = NewLight(ip, u"cylinder", LIGHT_CYLINDER);
    cylinder->pblock->SetValue(light_intensityUnits, 0, LIGHT_UNITS_CANDELA);
    WriteSeed(dir, "four-shapes.nsc", ip);

    // Damaged choices, as a file may hold them.
    ip->ResetScene();
    Light* bad = NewLight(ip, u"bad", LIGHT_RECTANGLE);
    bad->pblock->SetValue(light_colorMode, 0, 9);
    bad->pblock->SetValue(light_intensityUnits, 0, -4);
    bad->pblock->SetValue(light_segments, 0, 0);
    bad->pblock->SetValue(light_width, 0, 0.0f);
    WriteSeed(dir, "out-of-range.nsc", ip);
    ip->ResetScene();
    ip->SetQuietMode(TRUE);
}

}  // namespace

namespace scene_fuzz {

void RegisterClasses() { ClassDirectory::Get().AddClass(lightClassDesc()); }
void WriteSeeds(const std::string& dir) { ::WriteSeeds(dir); }
void UseScene(Interface* ip) { ::UseScene(ip); }

}  // namespace scene_fuzz
