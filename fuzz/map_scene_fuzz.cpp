// Feeds arbitrary bytes to the scene loader with the colour mapper, mix,
// output, normal, multi- and fractal 2D maps known, then uses every map that
// loaded as a renderer, the viewport and a user do: Update, colour, mono and
// bump in a host context and in the renderer's, the previews at a small
// size, the rollouts painted, the gradient control clicked, cloning.
//
// Seeds: NIMBAL_SCENE_SEEDS=<dir> ./map_scene_fuzz writes small saved scenes
// with these maps nested into <dir> and exits (fuzz/corpus/map-scene/).
#include <cstdint>
#include <string>
#include <vector>

#include "ColorMapperTex/ColorMapperDlgProc.h"
#include "ColorMapperTex/ColorMapperTex.h"
#include "FractalTex/FractalTex.h"
#include "MixTex/MixTex.h"
#include "MultiMapTex/MultiMapTex.h"
#include "NormalTex/NormalTex.h"
#include "OutputTex/OutputTex.h"
#include "SceneFuzzDriver.h"
#include "core-interface/MaxShadeContext.h"
#include "host/Max.h"

namespace {

using scene_fuzz::WriteSeed;
using namespace Nimbal;

// A surface point as the renderer's core describes it.
class Surface final : public IShadeContext {
public:
    // The material, instance and object are members so the pointers handed out by currentMaterial,
    // currentInstance and currentObject stay valid for as long as this Surface lives.
    CoreMaterial material{String("fuzz"), 3};
    CoreInstance instance{0x1234};
    CoreObject object{7, Rgb::WHITE};
    // Every query gets a fixed answer: a front-side surface hit at the origin by a direct ray,
    // both normals along +Z, and the camera 5 units up the Z axis.
    int contextKind() const override { return CONTEXT_KIND_SURFACE; }
    int rayKindIndex() const override { return RAY_DIRECT; }
    bool isBackSide() const override { return false; }
    Dir shadingNormal() const override { return Dir::UNIT_Z; }
    Dir geometryNormal() const override { return Dir::UNIT_Z; }
    Pos hitPosition() const override { return Pos::ZERO; }
    Pos cameraPosition() const override { return Pos(0.f, 0.f, 5.f); }
    const CoreObject* currentObject() const override { return &object; }
    const CoreInstance* currentInstance() const override { return &instance; }
    float pixelWorldRatio(float p) const override { return p; }
    const CoreMaterial* currentMaterial() const override { return &material; }
    Dir dUVW(int) const override { return Dir::ZERO; }
    Rgb inverseColorMapping(const Rgb& c) const override { return c * 0.5f; }
    const SkyScene* skyScene() const override { return nullptr; }
    Pos shadingPosition() const override { return Pos::ZERO; }
    float shadowSampleMultiplier() const override { return 1.f; }
    // The sampling and tracing hooks answer as if for an empty, unshadowed scene: every random
    // pair is (0.5, 0.5), shadows pass full white, no ray hits anything and the scene bounds
    // collapse to the origin.
    Vector2 random2D() override { return Vector2(0.5f, 0.5f); }
    WideRGB traceShadow(const Pos&, int) override { return WideRGB(1., 1., 1.); }
    void sceneBounds(Pos& lower, Pos& upper) const override { lower = upper = Pos::ZERO; }
    bool traceNearest(const Nimbal::Ray&, float, const TraceFilter*, TraceHit&) override { return false; }
    uint64_t currentNode() const override { return NO_NODE; }
    bool hitTriangle(Pos[3], unsigned&) const override { return false; }
    ShadingIds shadingIds() const override { return {}; }
};

// A host point with a bump basis.
class HostPoint : public ShadeContext {
public:
    // Set by the caller before each evaluation; UVW returns it for any channel.
    Point3 uvw;
    Point3 UVW(int) override { return uvw; }
    // The bump basis has U along X at unit length, V along Y at length 2, and W zero, for any
    // channel.
    void DPdUVW(Point3 dP[3], int) override {
        dP[0] = Point3(1.f, 0.f, 0.f);
        dP[1] = Point3(0.f, 2.f, 0.f);
        dP[2] = Point3(0.f, 0.f, 0.f);
    }
    // Derived from u, so the three u values in UseMap give faces 0, 30 and 99.
    int FaceNumber() override { return int(uvw.x * 100.f); }
};

// Every map reachable from `root`, each once.
void Collect(Texmap* root, std::vector<Texmap*>& maps) {
    // The linear search keeps each map once and also ends the recursion when maps reference each
    // other in a cycle.
    if (!root) return;
    for (Texmap* m : maps)
        if (m == root) return;
    // Pushed before its sub-maps are visited, so a sub-map that leads back to this root finds it
    // already listed.
    maps.push_back(root);
    for (int i = 0; i < root->NumSubTexmaps(); ++i) Collect(root->GetSubTexmap(i), maps);
}

class SmallMaker : public TexHandleMaker {
public:
    int Size() override { return 8; }
};

void UseMap(Texmap* map) {
    // Update runs before any evaluation; the interval starts at FOREVER so that Update can narrow
    // it.
    Interval valid = FOREVER;
    map->Update(0, valid);
    Surface core;
    MaxShadeContext renderer(&core);
    HostPoint host;
    // v is 1 - u, and the material number int(u * 10) - 3 comes out as -3, 0 and 6 for the three u
    // values, so a negative number is included.
    for (float u : {0.f, 0.3f, 0.999f}) {
        host.uvw = Point3(u, 1.f - u, 0.f);
        host.mtlNum = int(u * 10.f) - 3;
        renderer.mtlNum = host.mtlNum;
        // The same three calls go through the host point and the renderer's context; both were
        // given the same material number above.
        for (ShadeContext* sc : {static_cast<ShadeContext*>(&host), static_cast<ShadeContext*>(&renderer)}) {
            map->EvalColor(*sc);
            map->EvalMono(*sc);
            map->EvalNormalPerturb(*sc);
        }
    }
    // The previews draw at least 1024 x 1024: only the cheap ones.
    if (dynamic_cast<ColorMapperTex*>(map) || dynamic_cast<MultiMapTex*>(map)) {
        SmallMaker thmaker;
        Interval v2 = FOREVER;
        // The returned image is freed at once; v2 is a fresh interval so this call does not narrow
        // the one used by Update.
        FreeDIB(map->GetVPDisplayDIB(0, thmaker, v2, FALSE, 0, 0));
    }
    // The rollouts as the host shows them, painted.
    if (IParamBlock2* pb = map->GetParamBlock(0)) {
        // The descriptor is looked up by superclass and class id; any descriptor that is not a
        // ClassDesc2 is dropped by the cast.
        auto* cd = dynamic_cast<ClassDesc2*>(ClassDirectory::Get().FindClass(map->SuperClassID(), map->ClassID()));
        if (cd) {
            for (const RolloutDesc& r : pb->GetDesc()->Rollouts()) {
                // Initialisation is sent before painting, the order in which a dialog receives
                // these messages.
                IParamMap2 rollout(pb, r, cd);
                rollout.Send(WM_INITDIALOG);
                rollout.Send(WM_PAINT);
                if (dynamic_cast<ColorMapperTex*>(map)) {
                    // The control may be null, and the clicks are skipped in that case.
                    if (GradientControl* control = colorMapperDlgProc().control()) {
                        HWND w = control->window();
                        // The scripted colour is set before the gestures and cleared after them,
                        // so it applies only to this control.
                        UiService::Get().ScriptColor(Color(0.2f, 0.4f, 0.6f));
                        // At y 145, each x is pressed and dragged to x / 2 (0, 75 and 149) before
                        // the button is released; then there is a click at y 10 and a right-button
                        // release back at y 145.
                        for (int x : {0, 150, 299}) {
                            SendMessage(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 145));
                            SendMessage(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x / 2, 145));
                            SendMessage(w, WM_LBUTTONUP, 0, MAKELPARAM(x / 2, 145));
                            SendMessage(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 10));
                            SendMessage(w, WM_LBUTTONUP, 0, MAKELPARAM(x, 10));
                            SendMessage(w, WM_RBUTTONUP, 0, MAKELPARAM(x, 145));
                        }
                        UiService::Get().Clear();
                    }
                }
            }
        }
    }
    // The holder keeps the cloned hierarchy alive while the clone is evaluated once through a
    // fresh host point.
    RefHolder copy(CloneRefHierarchy(map));
    if (auto* clone = dynamic_cast<Texmap*>(copy.Get())) {
        HostPoint host2;
        clone->EvalColor(host2);
    }
}

void UseScene(Interface* ip) {
    std::vector<Texmap*> maps;
    Collect(ip->GetEnvironmentMap(), maps);
    // Scene objects that are not maps cast to null, and Collect skips them. All maps are gathered
    // before any is used.
    for (int i = 0; i < ip->NumSceneObjects(); ++i) Collect(dynamic_cast<Texmap*>(ip->GetSceneObject(i)), maps);
    for (Texmap* m : maps) UseMap(m);
}

template <class T>
T* Add(Interface* ip) {
    // The map is added to the scene and then returned so the caller can set its parameters.
    auto* map = new T();
    ip->AddToScene(map);
    return map;
}

void WriteSeeds(const std::string& dir) {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();

    // A multi-map of mixes of an output, a normal map and a fractal.
    auto* multi = new MultiMapTex();
    multi->pblock->SetValue(MultiMapTex::PB_MODE, 0, int(MultiMapTex::MODE_INSTANCE));
    multi->pblock->SetValue(MultiMapTex::PB_MIX_AMOUNT, 0, 0.6f);
    // The three mixes go into slots 0, 2 and 4, leaving slots 1 and 3 empty, with operations 3, 7
    // and 11.
    for (int i = 0; i < 3; ++i) {
        auto* mix = new MixTex();
        mix->pblock->SetValue(MixTex::PB_OPERATION, 0, 3 + i * 4);
        auto* output = new OutputTex();
        output->pblock->SetValue(OutputTex::PB_INPUT, 0, new FractalTex());
        mix->pblock->SetValue(MixTex::PB_TEXMAP_TOP, 0, output);
        auto* normal = new NormalTex();
        normal->pblock->SetValue(NormalTex::PB_ADD_GAMMA, 0, 1);
        mix->pblock->SetValue(MixTex::PB_TEXMAP_BOTTOM, 0, normal);
        multi->pblock->SetValue(MultiMapTex::PB_TEXMAPS, 0, mix, i * 2);
    }
    // Set as the environment map, so that UseScene reaches the nesting through GetEnvironmentMap.
    ip->SetEnvironmentMap(multi);
    WriteSeed(dir, "nested.nsc", ip);

    // A colour mapper with markers over a fractal; a Julia set; a mix's ranges at their ends.
    ip->ResetScene();
    auto* mapper = Add<ColorMapperTex>(ip);
    mapper->pblock->SetValue(ColorMapperTex::PB_INPUT_MAP, 0, new FractalTex());
    // The two markers sit at 0.3 and 0.7 on the gradient.
    mapper->addMarker(Color(1.f, 0.f, 0.f), 0.3f, 0);
    mapper->addMarker(Color(0.f, 0.f, 1.f), 0.7f, 0);
    auto* julia = Add<FractalTex>(ip);
    julia->pblock->SetValue(FractalTex::PB_TYPE, 0, 2);
    julia->pblock->SetValue(FractalTex::PB_ITERATIONS, 0, 7);
    auto* mix = Add<MixTex>(ip);
    mix->pblock->SetValue(MixTex::PB_OPERATION, 0, 13);
    mix->pblock->SetValue(MixTex::PB_MULTIPLIER_TOP, 0, -100000.f);
    WriteSeed(dir, "mapper-fractal-mix.nsc", ip);
    // The reset leaves an empty scene once both seeds have been written.
    ip->ResetScene();
}

}  // namespace

namespace scene_fuzz {

// The loader can only rebuild these six map classes after their descriptors are registered here.
void RegisterClasses() {
    for (ClassDesc2* cd :
         {static_cast<ClassDesc2*>(colorMapperTexClassDesc()), static_cast<ClassDesc2*>(mixTexClassDesc()),
          static_cast<ClassDesc2*>(outputTexClassDesc()), static_cast<ClassDesc2*>(normalTexClassDesc()),
          static_cast<ClassDesc2*>(multiMapTexClassDesc()), static_cast<ClassDesc2*>(fractalTexClassDesc())})
        ClassDirectory::Get().AddClass(cd);
}

void WriteSeeds(const std::string& dir) { ::WriteSeeds(dir); }
void UseScene(Interface* ip) { ::UseScene(ip); }

}  // namespace scene_fuzz
