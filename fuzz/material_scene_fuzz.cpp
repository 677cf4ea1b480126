// Feeds arbitrary bytes to the scene loader with the six materials and the
// colour map known, then uses what loaded the way the host's viewports,
// material editor and scanline renderer do: viewport answers, requirements,
// updates, sub-maps and sub-materials, the editor's rollouts painted and
// closed, the colour map's evaluation and viewport image.
//
// Seeds: NIMBAL_SCENE_SEEDS=<dir> ./material_scene_fuzz writes small saved
// scenes with materials into <dir> and exits (fuzz/corpus/material-scene/).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ColorTex/ColorTex.h"
#include "LightMtl/LightMtl.h"
#include "Mtl/Mtl.h"
#include "PortalMtl/PortalMtl.h"
#include "RaySwitchMtl/RaySwitchMtl.h"
#include "SceneFuzzDriver.h"
#include "ShadowCatcherMtl/ShadowCatcherMtl.h"
#include "VolumeMtl/VolumeMtl.h"
#include "host/Max.h"

namespace {

using scene_fuzz::WriteSeed;
using namespace Nimbal;

// A texture-handle maker that converts nothing large.
class SmallTexHandleMaker : public TexHandleMaker {
public:
    int Size() override { return 4; }
};

void OpenEditor(MtlBase* m) {
    HostWindow editor;
    IAutoMParamDlg* dlg = m->CreateParamDlg(&editor, nullptr);
    if (!dlg) return;
    for (int i = 0; i < dlg->NumMaps(); ++i) {
        IParamMap2* map = dlg->GetMap(i);
        map->Send(WM_PAINT);
        // Every small button pressed once.
        for (int id = 1000; id < 1320; ++id)
            if (GetDlgItem(map->GetHWnd(), id)) map->Send(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED));
    }
    dlg->DeleteThis();
}

void UseMaterial(::Mtl* m) {
    Interval valid = FOREVER;
    m->Update(0, valid);
    m->Requirements(-1);
    m->LocalRequirements(0);
    m->GetDiffuse();
    m->GetSpecular();
    m->GetShininess();
    m->GetShinStr();
    m->GetSelfIllumColor();
    m->GetSelfIllum();
    const float x = m->GetXParency();
    // The main material's transparency stays a transparency whatever the scene holds.
    if (dynamic_cast<Nimbal::Mtl*>(m) && !(x >= 0.0f && x <= 0.99f * 0.9f + 1e-6f)) std::abort();
    for (int i = -1; i <= m->NumSubTexmaps(); ++i) {
        if (i >= 0 && i < m->NumSubTexmaps()) {
            m->GetSubTexmap(i);
            m->SubTexmapOn(i);
            m->GetSubTexmapSlotName(i);
        }
        if (auto* main = dynamic_cast<Nimbal::Mtl*>(m)) main->slotState(i);
    }
    for (int i = 0; i < m->NumSubMtls(); ++i) m->GetSubMtl(i);
    m->Validity(0);
    OpenEditor(m);
}

void UseColorMap(ColorTex* tex) {
    Interval valid = FOREVER;
    tex->Update(0, valid);
    tex->Update(4800, valid);
    SmallTexHandleMaker thmaker;
    FreeDIB(tex->GetVPDisplayDIB(0, thmaker, valid));
    OpenEditor(tex);
}

void UseScene(Interface* ip) {
    std::vector<ReferenceTarget*> found;
    for (int i = 0; i < ip->NumSceneObjects(); ++i)
        if (ReferenceTarget* t = ip->GetSceneObject(i)) found.push_back(t);
    for (INode* n : ip->AllNodes())
        if (::Mtl* m = n->GetMtl()) found.push_back(m);
    for (ReferenceTarget* t : found) {
        if (auto* tex = dynamic_cast<ColorTex*>(t); tex && tex->pblock) UseColorMap(tex);
        if (auto* m = dynamic_cast<::Mtl*>(t); m && m->GetParamBlock(0)) {
            UseMaterial(m);
            for (int i = 0; i < m->NumSubTexmaps(); ++i)
                if (auto* tex = dynamic_cast<ColorTex*>(m->GetSubTexmap(i)); tex && tex->pblock) UseColorMap(tex);
        }
    }
}

template <class T>
T* Make(ClassDesc* cd) {
    return dynamic_cast<T*>(static_cast<ReferenceTarget*>(static_cast<Animatable*>(cd->Create(FALSE))));
}

// The block as an older build declared it, for the file being written.
class BlockVersion {
public:
    BlockVersion(IParamBlock2* pb, int version) : desc_(pb->GetDesc()), was_(desc_->Version()) {
        desc_->SetVersion(version);
    }
    ~BlockVersion() { desc_->SetVersion(was_); }

private:
    ParamBlockDesc2* desc_;
    int was_;
};

void WriteSeeds(const std::string& dir) {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();

    // One of each, a ray switch holding a main material with a colour map,
    // a colour map per method.
    auto* main = Make<Nimbal::Mtl>(mtlClassDesc());
    auto* color = Make<ColorTex>(colorTexClassDesc());
    color->pblock->SetValue(colortex_method, 0, static_cast<int>(COLORTEX_HEX));
    color->pblock->SetValue(colortex_hexColor, 0, u"#ff8000");
    main->SetSubTexmap(0, color);
    main->pblock->SetValue(mtl_levelRefract, 0, 0.7f);
    auto* rs = Make<RaySwitchMtl>(raySwitchMtlClassDesc());
    rs->SetSubMtl(0, main);
    rs->SetSubMtl(1, Make<PortalMtl>(portalMtlClassDesc()));
    ip->AddToScene(rs);
    auto* light = Make<LightMtl>(lightMtlClassDesc());
    light->pblock->SetValue(lightmtl_intensity, 0, 5.0f);
    ip->AddToScene(light);
    ip->AddToScene(Make<ShadowCatcherMtl>(shadowCatcherMtlClassDesc()));
    auto* volume = Make<VolumeMtl>(volumeMtlClassDesc());
    volume->pblock->SetValue(volumemtl_absorptionDist, 0, 3.0f);
    ip->AddToScene(volume);
    for (int method = 0; method < 4; ++method) {
        auto* tex = Make<ColorTex>(colorTexClassDesc());
        tex->pblock->SetValue(colortex_method, 0, method);
        tex->pblock->SetValue(colortex_colorHdr, 0, Point3(-2.0f, 3.0f, 0.5f));
        tex->pblock->SetValue(colortex_inputIsLinear, 0, method == 1 ? FALSE : TRUE);
        ip->AddToScene(tex);
    }
    INode* node = ip->CreateObjectNode(CreateNewTriObject(), u"box");
    node->SetMtl(Make<Nimbal::Mtl>(mtlClassDesc()));
    WriteSeed(dir, "all-seven.nsc", ip);

    // Older blocks, and choices outside their values.
    ip->ResetScene();
    auto* old = Make<Nimbal::Mtl>(mtlClassDesc());
    AnimateOn();
    old->pblock->SetValue(188, 4800, 5.0f);
    AnimateOff();
    old->pblock->SetValue(mtl_bsdf, 0, 17);
    ip->AddToScene(old);
    auto* oldVolume = Make<VolumeMtl>(volumeMtlClassDesc());
    oldVolume->pblock->SetValue(volumemtl_absorptionDist, 0, 10.0f);
    ip->AddToScene(oldVolume);
    auto* badColor = Make<ColorTex>(colorTexClassDesc());
    badColor->pblock->SetValue(colortex_method, 0, 9);
    ip->AddToScene(badColor);
    {
        BlockVersion a(old->pblock, 1983712);
        BlockVersion b(oldVolume->pblock, 40000);
        WriteSeed(dir, "older-versions.nsc", ip);
    }
    ip->ResetScene();
}

}  // namespace

namespace scene_fuzz {

void RegisterClasses() {
    for (ClassDesc* cd :
         {static_cast<ClassDesc*>(mtlClassDesc()), static_cast<ClassDesc*>(lightMtlClassDesc()),
          static_cast<ClassDesc*>(portalMtlClassDesc()), static_cast<ClassDesc*>(raySwitchMtlClassDesc()),
          static_cast<ClassDesc*>(shadowCatcherMtlClassDesc()), static_cast<ClassDesc*>(volumeMtlClassDesc()),
          static_cast<ClassDesc*>(colorTexClassDesc())})
        ClassDirectory::Get().AddClass(cd);
}
void WriteSeeds(const std::string& dir) { ::WriteSeeds(dir); }
void UseScene(Interface* ip) { ::UseScene(ip); }

}  // namespace scene_fuzz
