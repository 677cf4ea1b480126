// Feeds arbitrary bytes to the scene loader with the sun and the sky map
// known, then uses what loaded the way the renderer, the viewport and a user
// do: the sun's interface and light answers, its gizmo, the sky map's lookups
// in the renderer's and the material editor's contexts, the add-sky button.
//
// Seeds: NIMBAL_SCENE_SEEDS=<dir> ./sun_sky_scene_fuzz writes small saved
// scenes with suns and skies into <dir> and exits (fuzz/corpus/sun-scene/).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SceneFuzzDriver.h"
#include "SkyTex/SkyTex.h"
#include "SunObject/SunObject.h"
#include "core-interface/MaxShadeContext.h"
#include "core-interface/NimbalMax.h"
#include "host/Max.h"

namespace {

using scene_fuzz::WriteSeed;
using namespace Nimbal;

// The escaping ray a renderer hands an environment map.
class Ray final : public IShadeContext {
public:
    const SkyScene* scene = nullptr;
    Pos towards = Pos(0.f, 0.f, 1.f);
    int contextKind() const override { return 0; }
    int rayKindIndex() const override { return RAY_DIRECT; }
    bool isBackSide() const override { return false; }
    Dir shadingNormal() const override { return Dir::UNIT_Z; }
    Dir geometryNormal() const override { return Dir::UNIT_Z; }
    Pos hitPosition() const override { return towards; }
    Pos cameraPosition() const override { return Pos::ZERO; }
    const CoreObject* currentObject() const override { return nullptr; }
    const CoreInstance* currentInstance() const override { return nullptr; }
    float pixelWorldRatio(float) const override { return 0.f; }
    const CoreMaterial* currentMaterial() const override { return nullptr; }
    Dir dUVW(int) const override { return Dir::ZERO; }
    Rgb inverseColorMapping(const Rgb& c) const override { return c; }
    const SkyScene* skyScene() const override { return scene; }
    Pos shadingPosition() const override { return towards; }
    float shadowSampleMultiplier() const override { return 1.f; }
    Vector2 random2D() override { return Vector2(0.5f, 0.5f); }
    WideRGB traceShadow(const Pos&, int) override { return WideRGB(1., 1., 1.); }
    void sceneBounds(Pos& lower, Pos& upper) const override { lower = upper = Pos::ZERO; }
    bool traceNearest(const Nimbal::Ray&, float, const TraceFilter*, TraceHit&) override { return false; }
    uint64_t currentNode() const override { return NO_NODE; }
    bool hitTriangle(Pos[3], unsigned&) const override { return false; }
    ShadingIds shadingIds() const override { return {}; }
};

class EditorContext : public ShadeContext {
public:
    Point3 uvw;
    BOOL InMtlEditor() override { return TRUE; }
    Point3 UVW(int) override { return uvw; }
};

void UseSky(Texmap* map, const SkyScene& scene) {
    Interval valid = FOREVER;
    map->Update(0, valid);
    Ray ray;
    ray.scene = &scene;
    MaxShadeContext sc(&ray);
    for (const Pos& p : {Pos(0, 0, 1), Pos(1, 0, 0.1f), Pos(0, -1, -0.5f), Pos(0, 0, 0)}) {
        ray.towards = p;
        map->EvalColor(sc);
    }
    EditorContext editor;
    for (float u : {0.f, 0.5f, 1.f}) {
        editor.uvw = Point3(u, 1.f - u, 0.f);
        map->EvalColor(editor);
    }
}

void UseScene(Interface* ip) {
    SkyScene scene;
    ViewExp view;
    for (INode* n : ip->AllNodes()) {
        auto* sun = dynamic_cast<SunObject*>(n->GetObjectRef());
        if (!sun || !sun->pblock) continue;
        // A colour mode no version wrote is stopped by the loader; one set
        // by code since is a programming error, out of the fuzzer's reach.
        Matrix3 tm;
        Rgb color;
        float size;
        sun->getSun(0, n, tm, color, size);
        sun->getSun(2400, nullptr, tm, color, size);
        scene.sun.present = 1;
        scene.sun.direction = SunObject::nodeDirection(tm);
        scene.sun.color = color;
        scene.sun.sizeMultiplier = size;
        Interval valid = FOREVER;
        LightState ls;
        sun->EvalLightState(0, valid, &ls);
        sun->GetIntensity(0, valid);
        view.getGW()->ClearRecords();
        sun->Display(0, n, &view, 0);
        Box3 box;
        sun->GetLocalBoundBox(0, n, &view, box);
        // A damaged scene may hold any integer here; flip it as a checkbox would.
        sun->pblock->SetValue(sun_isStandalone, 0, sun->pblock->GetInt(sun_isStandalone) != 0 ? 0 : 1);
        sun->Display(0, n, &view, 0);
        sun->viewportColor(0);
        if (auto* sky = dynamic_cast<SkyTex*>(ip->GetEnvironmentMap())) {
            Interval v2 = FOREVER;
            sun->sunColor(0, sky, scene.sun.direction, v2, 8);
        }
        // Quiet: a map in place is kept.
        sun->addSkyEnvironment(nullptr);
    }
    if (Texmap* env = ip->GetEnvironmentMap()) UseSky(env, scene);
    if (IParamBlock2* rpb = nimbalMaxParamBlock(ip))
        if (Texmap* slot = rpb->GetTexmap(NimbalMax::PARAM_ENVIRONMENT_TEXMAP)) UseSky(slot, scene);
    for (int i = 0; i < ip->NumSceneObjects(); ++i)
        if (auto* map = dynamic_cast<Texmap*>(ip->GetSceneObject(i))) UseSky(map, scene);
}

SunObject* NewSun(Interface* ip, const MCHAR* name) {
    auto* sun = new SunObject();
    ip->CreateObjectNode(sun, name);
    return sun;
}

void WriteSeeds(const std::string& dir) {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    ip->SetQuietMode(FALSE);

    // A standalone sun with animated angles and its sky in the environment.
    SunObject* sun = NewSun(ip, u"sun");
    sun->pblock->SetValue(sun_isStandalone, 0, 1);
    AnimateOn();
    sun->pblock->SetValue(sun_height, 4800, 1.2f);
    sun->pblock->SetValue(sun_sunRotation, 4800, 2.0f);
    AnimateOff();
    sun->addSkyEnvironment(nullptr);
    WriteSeed(dir, "standalone-with-sky.nsc", ip);

    // Old: degrees, an obsolete colour mode, every model's sky, a node sun.
    ip->ResetScene();
    SunObject* old = NewSun(ip, u"old");
    old->pblock->SetValue(sun_colorMode, 0, 3);
    old->pblock->SetValue(sun_height, 0, 45.0f);
    ParamBlockDesc2* desc = old->pblock->GetDesc();
    for (int model : {0, 1, 2}) {
        auto* sky = new SkyTex();
        sky->pblock->SetValue(skytex_skyModel, 0, model);
        if (model == 1) ip->SetEnvironmentMap(sky);
        else ip->AddToScene(sky);
    }
    desc->SetVersion(0);
    WriteSeed(dir, "old-version.nsc", ip);
    desc->SetVersion(SUN_PB_VERSION);
    ip->ResetScene();
    ip->SetQuietMode(TRUE);
}

}  // namespace

namespace scene_fuzz {

void RegisterClasses() {
    ClassDirectory::Get().AddClass(sunObjectClassDesc());
    ClassDirectory::Get().AddClass(skyTexClassDesc());
}

void WriteSeeds(const std::string& dir) { ::WriteSeeds(dir); }
void UseScene(Interface* ip) { ::UseScene(ip); }

}  // namespace scene_fuzz
