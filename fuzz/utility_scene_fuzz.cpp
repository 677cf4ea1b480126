// Feeds arbitrary bytes to the scene loader with the scene utilities and the
// renderer-only maps known, then uses what loaded as the renderer and the
// viewport do: the fractal object's record, its three previews (small), the
// maps it holds evaluated in a preview and in the renderer's context, the
// camera modifier's focus plane, hit test and box, and the shadow generator
// of every standard light, updated and sampled.
//
// Seeds: NIMBAL_SCENE_SEEDS=<dir> ./utility_scene_fuzz writes small saved
// scenes into <dir> and exits (fuzz/corpus/utility-scene/).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "AoTex/AoTex.h"
#include "DataTex/DataTex.h"
#include "FractalObject/FractalObject.h"
#include "SceneFuzzDriver.h"
#include "WireTex/WireTex.h"
#include "camera-modifier/CameraMod.h"
#include "core-interface/MaxShadeContext.h"
#include "front-back-map/FrontBackTex.h"
#include "host/Max.h"
#include "ray-switch-map/RaySwitchTex.h"
#include "shading/UvwContext.h"
#include "shadow-generator/Shadows.h"

namespace {

using scene_fuzz::WriteSeed;
using namespace Nimbal;

// A renderer's shading point on a triangle, with a floor that occludes.
class FuzzCoreContext final : public IShadeContext {
public:
    // A fixed shading point at (0.2, 0.2, 0) facing +Z, seen from (0, 0, 5); only the ray kind,
    // the shadow sample multiplier and the random sequence change, through the three public fields
    // at the end.
    int contextKind() const override { return CONTEXT_KIND_SURFACE; }
    int rayKindIndex() const override { return rayKind; }
    // The low bit of the ray kind picks the side: kinds 1, 3 and -7 (two's complement) give the
    // back side, while 0, 2 and 1 << 30 give the front.
    bool isBackSide() const override { return rayKind & 1; }
    Dir shadingNormal() const override { return Dir::UNIT_Z; }
    Dir geometryNormal() const override { return Dir::UNIT_Z; }
    Pos hitPosition() const override { return Pos(0.2f, 0.2f, 0.f); }
    Pos cameraPosition() const override { return Pos(0.f, 0.f, 5.f); }
    const CoreObject* currentObject() const override { return nullptr; }
    const CoreInstance* currentInstance() const override { return nullptr; }
    float pixelWorldRatio(float pixels) const override { return 0.01f * pixels; }
    const CoreMaterial* currentMaterial() const override { return nullptr; }
    Dir dUVW(int) const override { return Dir::ZERO; }
    Rgb inverseColorMapping(const Rgb& c) const override { return c; }
    const SkyScene* skyScene() const override { return nullptr; }
    Pos shadingPosition() const override { return hitPosition(); }
    float shadowSampleMultiplier() const override { return multiplier; }
    // Advances the 64-bit seed by one multiply-add step that wraps modulo 2^64, then takes two
    // 24-bit slices of it (bits 40 to 63 and bits 16 to 39). Dividing each slice by 2^24 puts both
    // coordinates in [0, 1), and each new context starts the same sequence from seed 1.
    Vector2 random2D() override {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return Vector2(float(seed >> 40) / 16777216.f, float((seed >> 16) & 0xFFFFFF) / 16777216.f);
    }
    // A shadow ray aimed at a non-finite point aborts, so the fuzzer reports it as a crash rather
    // than letting the NaN pass silently.
    WideRGB traceShadow(const Pos& target, int) override {
        if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z)) std::abort();
        return WideRGB(1., 1., 1.);
    }
    // The bounds are 2e30 wide along x and have no extent in y or z, so anything sized from them
    // sees both an extreme and a degenerate extent.
    void sceneBounds(Pos& lower, Pos& upper) const override {
        lower = Pos(-1e30f, 0.f, 0.f);
        upper = Pos(1e30f, 0.f, 0.f);
    }
    // The floor is the plane one unit up, at distance 1 / direction.z, so a direction with z 0.5
    // hits at t = 2. Directions with zero, negative or NaN z miss, as does a NaN maxDistance. The
    // hit carries node 7, the same as currentNode(), and a filter may still refuse it.
    bool traceNearest(const Nimbal::Ray& ray, float maxDistance, const TraceFilter* filter, TraceHit& hit) override {
        if (!(ray.direction.z > 0.f)) return false;
        const float t = 1.f / ray.direction.z;
        if (!(t <= maxDistance)) return false;
        const TraceHit h{t, 7};
        if (filter && !filter->accepts(h)) return false;
        hit = h;
        return true;
    }
    uint64_t currentNode() const override { return 7; }
    // A unit right triangle in the z = 0 plane that contains the hit position, with every edge
    // flagged.
    bool hitTriangle(Pos corners[3], unsigned& edges) const override {
        corners[0] = Pos(0.f, 0.f, 0.f);
        corners[1] = Pos(1.f, 0.f, 0.f);
        corners[2] = Pos(0.f, 1.f, 0.f);
        edges = Nimbal::EDGE_ALL;
        return true;
    }
    ShadingIds shadingIds() const override { return ShadingIds{}; }

    int rayKind = 0;
    float multiplier = 1.f;
    uint64_t seed = 1;
};

// Only these five map types are evaluated; any other map in the tree is only updated.
bool isUtilityMap(Texmap* map) {
    return dynamic_cast<AoTex*>(map) || dynamic_cast<WireTex*>(map) || dynamic_cast<DataTex*>(map) ||
           dynamic_cast<FrontBackTex*>(map) || dynamic_cast<RaySwitchTex*>(map);
}

// The depth limit bounds the recursion when a loaded file nests maps deeply or in a cycle.
// Children are updated and evaluated before their parent.
void UseMap(Texmap* map, int depth) {
    if (!map || depth > 8) return;
    for (int i = 0; i < map->NumSubTexmaps(); ++i) UseMap(map->GetSubTexmap(i), depth + 1);
    Interval valid = FOREVER;
    map->Update(0, valid);
    if (!isUtilityMap(map)) return;
    // A damaged data mode stops with the internal assertion, by design.
    if (auto* data = dynamic_cast<DataTex*>(map); data && (data->mode() < 0 || data->mode() > 15)) return;
    UvwContext preview(0);
    // These values sit just either side of 0.5 and 1, below 0, and at 1e30, where 1 - u rounds to
    // -1e30.
    for (float u : {0.f, 0.49f, 0.51f, 0.99f, -0.3f, 1e30f}) {
        preview.uvw = Point3(u, 1.f - u, 0.f);
        map->EvalColor(preview);
        map->EvalMono(preview);
        map->EvalNormalPerturb(preview);
    }
    FuzzCoreContext core;
    // Valid kinds are mixed with a negative one and a huge one, so out-of-range ray kinds reach
    // each map's renderer path.
    for (int kind : {0, 1, 2, 3, -7, 1 << 30}) {
        core.rayKind = kind;
        MaxShadeContext sc(&core);
        map->EvalColor(sc);
        map->EvalMono(sc);
    }
}

// Volume data and the density map are used with the values as they loaded. Only afterwards are the
// preview costs capped. std::min leaves a negative count from the file unchanged.
void UseFractal(FractalObject* obj, INode* node) {
    IParamBlock2* pb = obj->pblock;
    Interval valid = FOREVER;
    obj->fillVolumeData(0, valid);
    obj->ObjectValidity(0);
    UseMap(pb->GetTexmap(fractal_texmap), 0);
    // Keep each preview small: what a file asks for may take minutes.
    pb->SetValue(fractal_pointPrevizCount, 0, 1);
    pb->SetValue(fractal_raymarchingSteps, 0, std::min(pb->GetInt(fractal_raymarchingSteps), 200));
    pb->SetValue(fractal_iterationSteps, 0, std::min(pb->GetInt(fractal_iterationSteps), 10));
    pb->SetValue(fractal_precisionSteps, 0, std::min(pb->GetInt(fractal_precisionSteps), 3));
    ViewExp view;
    view.SetPerspView(true);
    // The view sits four units up the z axis. A 12 by 9 pixel window keeps each preview small.
    view.SetViewTM(Inverse(TransMatrix(Point3(0.f, 0.f, 4.f))));
    view.getGW()->setWinSize(12, 9);
    // Each preview type is drawn and hit-tested in turn. A pixel with a non-negative shade must
    // have a finite point; pixels with a negative or NaN shade are not checked.
    for (int type : {0, 2, 1}) {
        pb->SetValue(fractal_previzType, 0, type);
        obj->Display(0, node, &view, 0);
        IPoint2 p{0, 0};
        obj->HitTest(0, node, HITTYPE_POINT, 0, 0, &p, &view);
        for (const FractalPreviewPixel& px : obj->previewPixels())
            if (px.shade >= 0.f &&
                !(std::isfinite(px.point.x) && std::isfinite(px.point.y) && std::isfinite(px.point.z)))
                std::abort();
    }
    Box3 box;
    obj->GetLocalBoundBox(0, node, &view, box);
}

// Focus corners are checked only when focusRectangle reports that it filled them.
void UseCameraMod(CameraMod* mod, INode* node) {
    ViewExp view;
    mod->Display(0, node, &view, 0, nullptr);
    IPoint2 p{0, 0};
    mod->HitTest(0, node, HITTYPE_POINT, 0, 0, &p, &view, nullptr);
    Box3 box;
    mod->GetWorldBoundBox(0, node, &view, box, nullptr);
    Point3 c[4];
    if (mod->focusRectangle(0, node, c))
        for (const Point3& q : c)
            if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) std::abort();
}

// The generator is built from the light state evaluated at time 0. A missing shadow type or
// generator ends the call early. The multipliers cover zero, negative, huge and NaN, and a
// non-finite red in the shadow result aborts.
void UseShadows(GenLight* light, INode* node) {
    ShadowType* type = light->GetShadowGenerator();
    if (!type) return;
    ObjLightDesc desc(node);
    Interval valid = FOREVER;
    light->EvalLightState(0, valid, &desc.ls);
    ShadowGenerator* gen = type->CreateShadowGenerator(light, &desc, 0);
    if (!gen) return;
    Matrix3 tm = node->GetObjectTM(0);
    gen->Update(0, RendContext(), nullptr, tm, 1.f, 0.f);
    FuzzCoreContext core;
    for (float m : {1.f, 0.f, -1.f, 1e9f, std::nanf("")}) {
        core.multiplier = m;
        LightShadeContext sc(&core);
        Point3 n;
        Color c;
        gen->Sample(sc, n, c);
        if (!std::isfinite(sc.shadowResult.r)) std::abort();
    }
    // Both the generator and the parameter dialog are released through DeleteThis right after use.
    gen->DeleteThis();
    if (ShadowParamDlg* dlg = type->CreateShadowParamDlg(GetCOREInterface())) dlg->DeleteThis();
}

// A node can take several of these paths at once. Objects and modifiers without a parameter block
// are skipped.
void UseScene(Interface* ip) {
    for (INode* n : ip->AllNodes()) {
        ::Object* obj = n->GetObjectRef();
        if (auto* fractal = dynamic_cast<FractalObject*>(obj); fractal && fractal->pblock) UseFractal(fractal, n);
        if (auto* light = dynamic_cast<GenLight*>(obj)) UseShadows(light, n);
        for (int i = 0; i < n->NumModifiers(); ++i)
            if (auto* mod = dynamic_cast<CameraMod*>(n->GetModifier(i)); mod && mod->pblock) UseCameraMod(mod, n);
    }
}

template <class T>
T* Make() {
    return new T();
}

// Writes two seeds. Quiet mode is off while they are built and set back on at the end.
void WriteSeeds(const std::string& dir) {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    ip->SetQuietMode(FALSE);

    // A fractal whose density is a tree of every renderer-only map.
    auto* fractal = Make<FractalObject>();
    INode* fnode = ip->CreateObjectNode(fractal, u"fractal");
    // A scale of 2 on the node, so node transforms differ from identity in the seed.
    fnode->SetNodeTM(0, ScaleMatrix(Point3(2.f, 2.f, 2.f)));
    auto* ao = Make<AoTex>();
    auto* wire = Make<WireTex>();
    auto* data = Make<DataTex>();
    auto* frontBack = Make<FrontBackTex>();
    auto* raySwitch = Make<RaySwitchTex>();
    // The tree is ao, with wire over data when occluded and frontBack over raySwitch when
    // unoccluded. That puts all five utility map types under fractal_texmap for UseMap to reach.
    wire->pblock->SetValue(wiretex_baseMap, 0, data);
    frontBack->pblock->SetValue(frontback_backTexmap, 0, raySwitch);
    ao->pblock->SetValue(aotex_texmapOccluded, 0, wire);
    ao->pblock->SetValue(aotex_texmapUnoccluded, 0, frontBack);
    ao->pblock->SetValue(aotex_excludeMode, 0, 1);
    // Mode 13 lies inside 0 to 15, so UseMap evaluates this map rather than skipping it.
    data->pblock->SetValue(datatex_mode, 0, 13);
    fractal->pblock->SetValue(fractal_texmap, 0, ao);
    fractal->pblock->SetValue(fractal_fractalType, 0, 2);
    fractal->pblock->SetValue(fractal_previzType, 0, 1);

    // A camera with the modifier, and two lights casting Nimbal shadows.
    auto* camera = new SimpleCamera();
    INode* cnode = ip->CreateObjectNode(camera, u"camera");
    auto* mod = Make<CameraMod>();
    cnode->AddModifier(mod);
    cnode->SetSelected(TRUE);
    mod->pblock->SetValue(cameramod_useOverrideFocus, 0, 1);
    // Another node in the exclude list (the fractal's own would make a loop
    // of references: node, object, block, map, node).
    PB2Value excluded;
    // The exclude list holds the camera's node.
    excluded.r = cnode;
    ao->pblock->Append(aotex_excludeList, 1, &excluded);
    auto* shadows = Make<Shadows>();
    shadows->pblock->SetValue(shadows_areaShadows, 0, 1);
    auto* omni = new StdLight(OMNI_LIGHT);
    omni->SetShadowGenerator(shadows);
    // The omni light is placed ten units up.
    ip->CreateObjectNode(omni, u"omni")->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 10.f)));
    auto* sun = new StdLight(DIR_LIGHT);
    sun->SetShadowGenerator(Make<Shadows>());
    ip->CreateObjectNode(sun, u"direct");
    WriteSeed(dir, "utilities.nsc", ip);

    // Damaged values, as a file may hold them.
    ip->ResetScene();
    // Out-of-range parameter values, such as previz type 7, fractal type -2 and a point count of
    // 2^30, go through the load and preview paths.
    auto* bad = Make<FractalObject>();
    ip->CreateObjectNode(bad, u"bad");
    bad->pblock->SetValue(fractal_previzType, 0, 7);
    bad->pblock->SetValue(fractal_fractalType, 0, -2);
    bad->pblock->SetValue(fractal_previzResolution, 0, 99);
    bad->pblock->SetValue(fractal_pointPrevizCount, 0, 1 << 30);
    auto* badShadows = Make<Shadows>();
    badShadows->pblock->SetValue(shadows_areaShadows, 0, 1);
    // A NaN area radius and negative samples reach the shadow generator's update and sampling.
    badShadows->pblock->SetValue(shadows_areaRadius, 0, std::nanf(""));
    badShadows->pblock->SetValue(shadows_samples, 0, -5);
    auto* light = new StdLight(OMNI_LIGHT);
    light->SetShadowGenerator(badShadows);
    ip->CreateObjectNode(light, u"light");
    auto* cam = new SimpleCamera();
    INode* camNode = ip->CreateObjectNode(cam, u"cam");
    auto* badMod = Make<CameraMod>();
    camNode->AddModifier(badMod);
    badMod->pblock->SetValue(cameramod_useOverrideFocus, 0, 1);
    // A focus distance near the float maximum, which focusRectangle's finiteness check then
    // exercises.
    badMod->pblock->SetValue(cameramod_overrideFocusDistance, 0, 3e38f);
    WriteSeed(dir, "out-of-range.nsc", ip);
    ip->ResetScene();
    ip->SetQuietMode(TRUE);
}

}  // namespace

namespace scene_fuzz {

// Registers the eight class descriptors so the loader can build these objects from saved records.
void RegisterClasses() {
    ClassDirectory& d = ClassDirectory::Get();
    for (ClassDesc* cd : std::initializer_list<ClassDesc*>{
             aoTexClassDesc(), wireTexClassDesc(), dataTexClassDesc(), frontBackTexClassDesc(), raySwitchTexClassDesc(),
             fractalObjectClassDesc(), cameraModClassDesc(), shadowsClassDesc()})
        d.AddClass(cd);
}
// Both entry points forward to the versions in the unnamed namespace.
void WriteSeeds(const std::string& dir) { ::WriteSeeds(dir); }
void UseScene(Interface* ip) { ::UseScene(ip); }

}  // namespace scene_fuzz
