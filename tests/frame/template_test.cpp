// What the plug-in templates give every class, shown on small classes of the
// tests' own and on the ambient-occlusion map.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "AoTex/AoTex.h"
#include "ClassDescs.h"
#include "PluginTemplate.h"
#include "core-interface/Exception.h"
#include "host/Max.h"

namespace Nimbal {
namespace {

// A map with one slot that is always on and one with an enable switch, and a
// class that claims a second reference without supplying the hooks.
class ProbeTex;
// Traits read by TexmapTemplate: the host base class, the final class it works on, the super class
// id the object reports, and a hook that gives the class descriptor, defined further down once
// probeCd exists.
struct ProbeTexTraits {
    using Base = ::Texmap;
    using Final = ProbeTex;
    static constexpr SClass_ID SUPER_CLASS_ID = TEXMAP_CLASS_ID;
    static ClassDesc2* classDesc();
};

class ProbeTex final : public TexmapTemplate<ProbeTexTraits> {
public:
    ProbeTex() {
        // Arguments are slot name, the parameter holding the slot's map and the switch parameter;
        // the slot test reads the second slot's ids packed as 2 | 3 << 16, and expects the first,
        // with 0 as its switch, to be always on.
        addSubTexmapSlot("Always", 1, 0);
        addSubTexmapSlot("Switched", 2, 3);
    }
    // Called during cloning with the source object; recording it lets the clone test prove the
    // hook ran on the original, and copying cache is why the copy reports 42.
    void copyFrom(const ProbeTex& from) override {
        copiedFrom = &from;
        cache = from.cache;
    }
    const ProbeTex* copiedFrom = nullptr;
    int cache = 0;
    // Set to 1 only in the assertion test, so NumRefs reports 2 and index 1 is in range with no
    // hook of the probe's own to serve it.
    int extraRefs = 0;
    int NumRefs() override { return 1 + extraRefs; }
};

class ProbeTexCd : public ClassDescCommon {
public:
    ProbeTexCd() : ClassDescCommon(TEXMAP_CAT_2D, "ProbeTex", TEXMAP_CLASS_ID, Class_ID(0x1234, 0x5678)) {}
    // A new ProbeTex on each call; the flag is unused.
    void* Create(BOOL) override { return new ProbeTex(); }
};
ProbeTexCd probeCd;
// Block 0 of the probe class: amount defaults to 0.5 in 0..1, which the reset test expects back,
// subTexNo ties each map parameter to its slot index, and the one rollout carries dialog id 100,
// which the dialog test checks.
ParamBlockDesc2 probePb(
    BlockDesc{0, "ProbePb", 0, &probeCd, P_AUTO_CONSTRUCT | P_AUTO_UI, 3, 0, {RolloutDesc{0, 100, 0, 0, nullptr}}},
    {
        {.id = 0, .name = "amount", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 0.5f, .range = ParamRange{0, 1}},
        {.id = 1, .name = "mapAlways", .type = TYPE_TEXMAP, .subTexNo = 0},
        {.id = 2, .name = "mapSwitched", .type = TYPE_TEXMAP, .subTexNo = 1},
        {.id = 3, .name = "mapSwitchedOn", .type = TYPE_BOOL, .def = true},
    });
ClassDesc2* ProbeTexTraits::classDesc() { return &probeCd; }

// Its constructor adds the probe class to the class directory during static initialisation, before
// any test; the save test expects the reloaded object to be a ProbeTex.
struct Registered {
    Registered() { ClassDirectory::Get().AddClass(&probeCd); }
} registered;

// Descriptors return void*; casting through Animatable and then dynamic_cast gives null for a
// class that is not a ReferenceTarget, which the tests assert against.
ReferenceTarget* Create(ClassDesc* cd) {
    return dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(cd->Create(FALSE)));
}

TEST(Template, EveryClassHasOneBlockAsItsOnlyReference) {
    for (unsigned i = 0; i < ALL_CLASSES; ++i) {
        ClassDescCommon* cd = classDescAt(i);
        SCOPED_TRACE(ToUtf8(cd->ClassName()));
        ReferenceTarget* obj = Create(cd);
        ASSERT_NE(obj, nullptr);
        // Releases the object at the end of each pass, also when an ASSERT ends the test early.
        RefHolder hold(obj);
        IParamBlock2* pb = obj->GetParamBlock(0);
        ASSERT_NE(pb, nullptr);
        // Only the scatter holds more: links to the nodes it depends on.
        if (cd->ClassID() != Class_ID(0x63B20069, 0x325E5220)) {
            EXPECT_EQ(obj->NumRefs(), 1);
            // The fractal map shows its coordinate generator (held by the
            // block) as a second sub-animatable, "UVGen".
            EXPECT_EQ(obj->NumSubs(), cd->ClassID() == Class_ID(0x4F64749D, 0x11711D2B) ? 2 : 1);
        }
        EXPECT_EQ(obj->GetReference(0), pb);
        EXPECT_EQ(obj->SubAnim(0), pb);
        EXPECT_EQ(ToUtf8(obj->SubAnimName(0)), "Pblock");
        EXPECT_EQ(obj->NumParamBlocks(), 1);
        // An index and a block id that match no block, 5 and 7, must still give back the only
        // block.
        EXPECT_EQ(obj->GetParamBlock(5), pb);
        EXPECT_EQ(obj->GetParamBlockByID(7), pb);
        EXPECT_EQ(pb->GetDesc(), cd->GetParamBlockDesc(0));
        MSTR name;
        obj->GetClassName(name);
        EXPECT_EQ(name, MSTR(cd->ClassName()));
        EXPECT_EQ(obj->ClassID(), cd->ClassID());
        EXPECT_EQ(obj->SuperClassID(), cd->SuperClassID());
    }
}

TEST(Template, SlotsReadTheirParametersAndSwitches) {
    RefHolder hold(Create(&probeCd));
    auto* tex = static_cast<ProbeTex*>(hold.Get());
    ASSERT_EQ(tex->NumSubTexmaps(), 2);
    EXPECT_EQ(ToUtf8(tex->GetSubTexmapSlotName(0)), "Always");
    EXPECT_EQ(tex->subTexmapSlots[1].ids, 2u | (3u << 16));

    // Switches the second slot off through bool 3; setting 7 below shows any nonzero value counts
    // as on.
    tex->pblock->SetValue(3, 0, 0);
    EXPECT_EQ(tex->SubTexmapOn(0), 1);  // no switch: always on
    EXPECT_EQ(tex->SubTexmapOn(1), 0);
    tex->pblock->SetValue(3, 0, 7);
    EXPECT_EQ(tex->SubTexmapOn(1), 1);

    auto* sub = static_cast<Texmap*>(Create(&probeCd));
    // Slot 1 writes parameter 2, so slot and block hold the same map; index 2 is past the two
    // slots and must throw.
    tex->SetSubTexmap(1, sub);
    EXPECT_EQ(tex->GetSubTexmap(1), sub);
    EXPECT_EQ(tex->pblock->GetTexmap(2), sub);
    EXPECT_EQ(tex->GetSubTexmap(0), nullptr);
    EXPECT_THROW(tex->GetSubTexmap(2), Exception);
}

TEST(Template, CloneRemapsSlotMapsAndRunsTheCopyHook) {
    RefHolder hold(Create(&probeCd));
    auto* tex = static_cast<ProbeTex*>(hold.Get());
    // One map in both slots, to check that the clone keeps the sharing instead of cloning it
    // twice.
    auto* shared = static_cast<Texmap*>(Create(&probeCd));
    tex->SetSubTexmap(0, shared);
    tex->SetSubTexmap(1, shared);
    tex->SetName(u"Probe #1");
    tex->cache = 42;
    tex->pblock->SetValue(0, 0, 0.25f);

    RemapDir remap;
    // Going through remap, the shared source map is cloned once, and FindMapping gives that clone
    // back.
    auto* copy = static_cast<ProbeTex*>(remap.CloneRef(tex));
    RefHolder holdCopy(copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->pblock, tex->pblock);
    EXPECT_FLOAT_EQ(copy->pblock->GetFloat(0), 0.25f);
    Texmap* cloned = copy->GetSubTexmap(0);
    ASSERT_NE(cloned, nullptr);
    EXPECT_NE(cloned, shared);
    EXPECT_EQ(cloned, remap.FindMapping(shared));
    EXPECT_EQ(copy->GetSubTexmap(1), cloned);  // still shared in the copy
    EXPECT_EQ(copy->copiedFrom, tex);
    EXPECT_EQ(copy->cache, 42);
    EXPECT_EQ(copy->GetName(), MSTR(u"Probe #1"));
}

TEST(Template, AmbientOcclusionCloneKeepsItsSlotMap) {
    RefHolder hold(Create(classDescAt(5)));
    auto* ao = static_cast<AoTex*>(hold.Get());
    // Another AO map in slot 0; the clone must hold remap's copy of it, neither null nor the
    // original.
    auto* occluded = static_cast<Texmap*>(Create(classDescAt(5)));
    ao->SetSubTexmap(0, occluded);
    RemapDir remap;
    auto* copy = static_cast<Texmap*>(remap.CloneRef(ao));
    RefHolder holdCopy(copy);
    EXPECT_EQ(copy->GetSubTexmap(0), remap.FindMapping(occluded));
    EXPECT_NE(copy->GetSubTexmap(0), nullptr);
    EXPECT_NE(copy->GetSubTexmap(0), occluded);
}

TEST(Template, ReferenceHooksNotSuppliedRaiseTheAssertion) {
    RefHolder hold(Create(&probeCd));
    auto* tex = static_cast<ProbeTex*>(hold.Get());
    // NumRefs now reports 2, so index 1 reaches the template's own reference hooks, which the
    // probe does not override.
    tex->extraRefs = 1;
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"reference", [&] { tex->GetReference(1); }},
        {"set reference", [&] { tex->SetReference(1, nullptr); }},
        {"sub-animatable name", [&] { tex->SubAnimName(1); }},
    };
    std::set<std::string> messages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no assertion";
        } catch (const Exception& e) {
            // Each hook must throw code 123 with a message starting with STOP@ and naming
            // PluginTemplate.h; what() must give the same text.
            EXPECT_EQ(e.getCode(), 123);
            const std::string msg = e.getMessage().toUtf8();
            EXPECT_EQ(msg.rfind("STOP@", 0), 0u) << msg;
            EXPECT_NE(msg.find("PluginTemplate.h("), std::string::npos) << msg;
            EXPECT_EQ(msg, e.what());
            messages.insert(msg);
        }
    }
    EXPECT_EQ(messages.size(), 3u);  // each hook names its own line
    // Back to the one real reference before the holder releases the map, so nothing after the test
    // reaches index 1.
    tex->extraRefs = 0;
}

TEST(Template, ResetValidityAndNotification) {
    RefHolder hold(Create(&probeCd));
    auto* tex = static_cast<ProbeTex*>(hold.Get());
    tex->pblock->SetValue(0, 0, 0.9f);
    tex->Reset();
    EXPECT_FLOAT_EQ(tex->pblock->GetFloat(0), 0.5f);

    // Without keys the map is valid forever; after amount is keyed at 4800 with animation on, time
    // 2400 before the key is valid only at that instant and 9600 after it from the key to positive
    // infinity.
    EXPECT_TRUE(tex->Validity(100).IsInfinite());
    AnimateOn();
    tex->pblock->SetValue(0, 4800, 1.0f);
    AnimateOff();
    EXPECT_EQ(tex->Validity(2400), Interval(2400, 2400));
    EXPECT_EQ(tex->Validity(9600), Interval(4800, TIME_PosInfinity));

    // A minimal dependent with one reference to tex that records the message and part of the last
    // notification it gets.
    struct Listener : ReferenceMaker {
        RefTargetHandle target = nullptr;
        RefMessage last = 0;
        PartID part = 0;
        int NumRefs() override { return 1; }
        RefTargetHandle GetReference(int) override { return target; }
        void SetReference(int, RefTargetHandle t) override { target = t; }
        RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID& p, RefMessage m, BOOL) override {
            last = m;
            part = p;
            return REF_SUCCEED;
        }
    } listener;
    listener.ReplaceReference(0, tex);
    tex->notifyAllChanged();
    EXPECT_EQ(listener.last, 0x50u);
    EXPECT_EQ(listener.part, 0x800037FFu);
    // Drops the reference before the listener on the stack goes away, so tex keeps no dependent
    // that no longer exists.
    listener.DeleteAllRefsFromMe();
}

TEST(Template, SaveWritesOneTemplateChunkAndLoadReadsItBack) {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    auto* tex = static_cast<ProbeTex*>(Create(&probeCd));
    tex->SetName(u"Saved map");
    ip->AddToScene(tex);
    auto* ao = Create(classDescAt(5));
    ip->AddToScene(ao);
    const std::string path = (std::filesystem::temp_directory_path() / "template_chunks.nscene").string();
    std::string error;
    ASSERT_TRUE(ip->SaveToFile(FromUtf8(path), error)) << error;

    std::vector<SceneFile::ObjectInfo> objects;
    // Inspect lists each saved object with its top-level chunk ids; objects of kind 0 are counted,
    // and each must hold exactly one top chunk, 4000.
    ASSERT_TRUE(SceneFile::Inspect(path, objects, error)) << error;
    int plugins = 0;
    for (const auto& o : objects) {
        if (o.kind != 0) continue;
        ++plugins;
        EXPECT_EQ(o.topChunks, std::vector<USHORT>{4000});
    }
    // Both the probe and the AO map count, so the AO class saves through the same single chunk.
    EXPECT_EQ(plugins, 2);

    ip->ResetScene();
    ASSERT_TRUE(ip->LoadFromFile(FromUtf8(path), error)) << error;
    ASSERT_EQ(ip->NumSceneObjects(), 2);
    auto* loaded = dynamic_cast<ProbeTex*>(ip->GetSceneObject(0));
    ASSERT_NE(loaded, nullptr);
    // The name must come back from the reload, carried in that one chunk.
    EXPECT_EQ(loaded->GetName(), MSTR(u"Saved map"));
    ip->ResetScene();
    std::remove(path.c_str());
}

TEST(Template, ParamDialogBuildsTheRolloutsAndRestoresTheirState) {
    RefHolder hold(Create(&probeCd));
    auto* tex = static_cast<ProbeTex*>(hold.Get());
    // Counted from the value before, so the check holds however many dialogs earlier tests opened.
    const int before = probeCd.RolloutRestores();
    IAutoMParamDlg* dlg = tex->CreateParamDlg(nullptr, nullptr);
    ASSERT_NE(dlg, nullptr);
    // One parameter map for the one rollout, built from dialog id 100 in probePb, and building it
    // restores rollout state exactly once.
    EXPECT_EQ(dlg->NumMaps(), 1);
    EXPECT_EQ(dlg->GetMap(0)->DialogId(), 100);
    EXPECT_EQ(probeCd.RolloutRestores(), before + 1);
    dlg->DeleteThis();
}

}  // namespace
}  // namespace Nimbal
