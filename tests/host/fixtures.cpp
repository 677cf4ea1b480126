/*
 * Registers four test classes (Plain, Widget, Swatch, Bend) through one generic class descriptor
 * and describes the Widget's parameter block, whose parameters all share one accessor. Plain is a
 * reference target with a chunked save and load, and its load can register a post-load callback.
 * Each callback writes what it sees into a log that persists for the whole process and can then
 * drop or replace the object's first reference. The accessor, validator and Bend modifier record
 * each call made to them, and every class counts its live instances in alive. RegisterTestClasses
 * has to run before anything creates these classes by ID or loads a scene that contains them.
 */
#include "fixtures.h"

#include <algorithm>

namespace hosttest {
namespace {

// Chunk IDs for Plain's saved fields. Load skips any other ID.
constexpr USHORT CHUNK_PLAIN_REFS = 0x7010;
constexpr USHORT CHUNK_PLAIN_NAME = 0x7011;
constexpr USHORT CHUNK_PLAIN_NUMBER = 0x7012;
constexpr USHORT CHUNK_PLAIN_POSTLOAD = 0x7013;

// Builds each instance with T's default constructor. GetRsrcString answers IDs 10 and 11, which
// the widget block uses for its own name and its rollouts, and IDs 20 to 22, which are parameter
// names. Every other ID falls through to the base class.
template <class T>
class TestDesc : public ClassDesc2 {
public:
    TestDesc(const MCHAR* name, SClass_ID sclass, Class_ID cid) : name_(name), sclass_(sclass), cid_(cid) {}
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new T(); }
    const MCHAR* ClassName() override { return name_; }
    const MCHAR* InternalName() override { return name_; }
    SClass_ID SuperClassID() override { return sclass_; }
    Class_ID ClassID() override { return cid_; }
    const MCHAR* Category() override { return u"Host tests"; }
    MSTR GetRsrcString(int id) override {
        switch (id) {
        case 10:
            return u"Widget";
        case 11:
            return u"Looks";
        case 20:
            return u"Size";
        case 21:
            return u"Count";
        case 22:
            return u"Tint";
        default:
            return ClassDesc2::GetRsrcString(id);
        }
    }

private:
    // Holds the caller's pointer and serves as both the class name and the internal name.
    const MCHAR* name_;
    SClass_ID sclass_;
    Class_ID cid_;
};

TestDesc<Plain> g_plainDesc(u"Plain", REF_TARGET_CLASS_ID, PLAIN_CID);
TestDesc<Widget> g_widgetDesc(u"Widget", GEOMOBJECT_CLASS_ID, WIDGET_CID);
TestDesc<Swatch> g_swatchDesc(u"Swatch", TEXMAP_CLASS_ID, SWATCH_CID);
TestDesc<Bend> g_bendDesc(u"Bend", OSM_CLASS_ID, BEND_CID);

// Shared by every parameter of every Widget block, so their records build up across all widgets
// until a test clears them.
WidgetAccessor g_accessor;
WidgetValidator g_validator;

// clang-format off
ParamBlockDesc2 g_widgetPb(
    BlockDesc{.id = 0,
              .name = "widgetPb",
              .localName = 10,
              .owner = &g_widgetDesc,
              .flags = P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION,
              .version = 3,
              .refNo = 0,
              .rollouts = {RolloutDesc{0, 100, 10, 0, nullptr}, RolloutDesc{1, 200, 11, APPENDROLL_CLOSED, nullptr}}},
    {
        {.id = wp_size, .name = "size", .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .def = 10.0f,
         .range = ParamRange{0, 100}, .ui = ParamUi(TYPE_SPINNER, {1001, 1002}, 0.1f), .map = 0, .localName = 20,
         .accessor = &g_accessor},
        {.id = wp_count, .name = "count", .type = TYPE_INT, .flags = P_ANIMATABLE, .def = 3,
         .range = ParamRange{0, 1000}, .ui = ParamUi(TYPE_SPINNER, {1003, 1004}, 1.0f), .map = 0, .localName = 21,
         .accessor = &g_accessor, .validator = &g_validator},
        {.id = wp_on, .name = "on", .type = TYPE_BOOL, .def = true, .ui = ParamUi(TYPE_SINGLECHECKBOX, {1005}),
         .map = 0, .accessor = &g_accessor},
        {.id = wp_tint, .name = "tint", .type = TYPE_RGBA, .flags = P_ANIMATABLE, .def = Color(1.0f, 0.5f, 0.25f),
         .ui = ParamUi(TYPE_COLORSWATCH, {1001}), .map = 1, .localName = 22, .accessor = &g_accessor},
        {.id = wp_offset, .name = "offset", .type = TYPE_POINT3, .flags = P_ANIMATABLE, .def = Point3(1, 2, 3),
         .accessor = &g_accessor},
        {.id = wp_glow, .name = "glow", .type = TYPE_FRGBA, .def = AColor(0.1f, 0.2f, 0.3f, 0.4f),
         .accessor = &g_accessor},
        {.id = wp_label, .name = "label", .type = TYPE_STRING, .def = u"label", .ui = ParamUi(TYPE_EDITBOX, {1006}),
         .map = 0, .accessor = &g_accessor},
        {.id = wp_file, .name = "file", .type = TYPE_FILENAME, .def = u"", .accessor = &g_accessor},
        {.id = wp_map, .name = "map", .type = TYPE_TEXMAP, .ui = ParamUi(TYPE_TEXMAPBUTTON, {1007}), .map = 0,
         .accessor = &g_accessor},
        {.id = wp_target, .name = "target", .type = TYPE_INODE, .accessor = &g_accessor},
        {.id = wp_weights, .name = "weights", .type = TabOf(TYPE_FLOAT), .flags = P_VARIABLE_SIZE | P_ANIMATABLE,
         .def = 0.5f, .accessor = &g_accessor, .tableSize = 2},
        {.id = wp_maps, .name = "maps", .type = TabOf(TYPE_REFTARG), .flags = P_VARIABLE_SIZE,
         .accessor = &g_accessor},
        {.id = wp_nodes, .name = "nodes", .type = TabOf(TYPE_INODE), .flags = P_VARIABLE_SIZE,
         .accessor = &g_accessor},
        {.id = wp_names, .name = "names", .type = TabOf(TYPE_STRING), .flags = P_VARIABLE_SIZE, .def = u"first",
         .accessor = &g_accessor, .tableSize = 1},
        {.id = wp_mode, .name = "mode", .type = TYPE_INT, .def = 1, .range = ParamRange{0, 2},
         .ui = ParamUi(TYPE_RADIO, {1010, 1011, 1012}), .map = 1, .accessor = &g_accessor},
        {.id = wp_gain, .name = "gain", .type = TYPE_FLOAT, .def = 2},
        {.id = wp_rim, .name = "rim", .type = TYPE_FRGBA, .def = Color(0.5f, 0.5f, 0.5f)},
    });
// clang-format on

class PlainPostLoad : public PostLoadCallback {
public:
    PlainPostLoad(Plain* owner, int priority) : owner_(owner), priority_(priority) {}
    // Logs the owner's name, its priority, how many reference slots are non-null, the scene's node
    // count and whether an environment map is set. A test can use this to check what is already
    // restored when each callback runs.
    void proc(ILoad*) override {
        Interface* ip = GetCOREInterface();
        const int wired = static_cast<int>(
            std::count_if(owner_->refs.begin(), owner_->refs.end(), [](RefTargetHandle t) { return t != nullptr; }));
        PostLoadLog().push_back({owner_->name, priority_, wired, static_cast<int>(ip->AllNodes().size()),
                                 ip->GetEnvironmentMap() != nullptr});
        // Conversions sometimes replace what an object refers to.
        if (owner_->name.starts_with(u"drop") && owner_->NumRefs() > 0) owner_->DeleteReference(0);
        // Others make what they refer to, as constructors and conversions do.
        if (owner_->name.starts_with(u"make") && owner_->NumRefs() > 0)
            owner_->ReplaceReference(0, new Plain(0, u"made"));
        // The callback owns itself. Every member read above happens before this deletion, and
        // Abandon also frees it when it never runs.
        delete this;
    }
    int Priority() override { return priority_; }
    void Abandon() override { delete this; }

private:
    Plain* owner_;
    int priority_;
};

}  // namespace

// Must run before creating any of these four classes by ID or loading a scene that holds them.
void RegisterTestClasses() {
    for (ClassDesc* cd : std::initializer_list<ClassDesc*>{&g_plainDesc, &g_widgetDesc, &g_swatchDesc, &g_bendDesc})
        ClassDirectory::Get().AddClass(cd);
}

std::vector<PostLoadRun>& PostLoadLog() {
    // Created on first use and kept for the whole process, so entries from earlier tests stay
    // until someone clears the log.
    static std::vector<PostLoadRun> log;
    return log;
}

WidgetAccessor& TheAccessor() { return g_accessor; }
WidgetValidator& TheValidator() { return g_validator; }
ClassDesc2& WidgetDesc() { return g_widgetDesc; }
ParamBlockDesc2& WidgetBlockDesc() { return g_widgetPb; }

// ---------------------------------------------------------------------------

Plain::Plain(int numRefs, const char16_t* n) : refs(numRefs, nullptr), name(n) { ++alive; }
// alive rises in the constructor and falls here, which lets tests check that reference targets
// were freed.
Plain::~Plain() { --alive; }

// An index outside the slots gives null rather than failing.
RefTargetHandle Plain::GetReference(int i) { return i >= 0 && i < NumRefs() ? refs[i] : nullptr; }

void Plain::SetReference(int i, RefTargetHandle t) {
    // A write to an index outside the slots is silently ignored.
    if (i >= 0 && i < NumRefs()) refs[i] = t;
}

RefResult Plain::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL) {
    // Records every message together with the target that sent it, before doing anything else.
    heard.push_back({message, hTarget});
    // With dropOnDelete set, every slot that holds the deleted target is cleared, including more
    // than one slot if it appears several times.
    if (message == REFMSG_TARGET_DELETED && dropOnDelete) {
        for (int i = 0; i < NumRefs(); ++i)
            if (refs[i] == hTarget) DeleteReference(i);
    }
    return answer;
}

// Only the slot count, name and number carry over. Each referenced target goes through
// remap.CloneRef, so the remap directory decides what the copy refers to.
RefTargetHandle Plain::Clone(RemapDir& remap) {
    auto* copy = new Plain(NumRefs(), name.c_str());
    copy->number = number;
    for (int i = 0; i < NumRefs(); ++i) copy->ReplaceReference(i, remap.CloneRef(refs[i]));
    BaseClone(this, copy, remap);
    return copy;
}

// Writes the number of slots, not their targets. The post-load chunk is written only when
// postLoadPriority is 0 or more, so a negative priority registers no callback on load.
IOResult Plain::Save(ISave* isave) {
    isave->BeginChunk(CHUNK_PLAIN_REFS);
    isave->WriteValue(static_cast<int32_t>(refs.size()));
    isave->EndChunk();
    isave->BeginChunk(CHUNK_PLAIN_NAME);
    isave->WriteWString(name.c_str());
    isave->EndChunk();
    isave->BeginChunk(CHUNK_PLAIN_NUMBER);
    isave->WriteValue(static_cast<int32_t>(number));
    isave->EndChunk();
    if (postLoadPriority >= 0) {
        isave->BeginChunk(CHUNK_PLAIN_POSTLOAD);
        isave->WriteValue(static_cast<int32_t>(postLoadPriority));
        isave->EndChunk();
    }
    return IO_OK;
}

IOResult Plain::Load(ILoad* iload) {
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        int32_t v = 0;
        switch (iload->CurChunkID()) {
        case CHUNK_PLAIN_REFS:
            // A slot count outside 0 to 64 fails the whole load. A valid count resets every slot
            // to null.
            if (iload->ReadValue(v) != IO_OK || v < 0 || v > 64) return IO_ERROR;
            refs.assign(v, nullptr);
            break;
        case CHUNK_PLAIN_NAME:
            if (iload->ReadWStringChunk(name) != IO_OK) return IO_ERROR;
            break;
        case CHUNK_PLAIN_NUMBER:
            if (iload->ReadValue(v) != IO_OK) return IO_ERROR;
            number = v;
            break;
        case CHUNK_PLAIN_POSTLOAD:
            if (iload->ReadValue(v) != IO_OK) return IO_ERROR;
            postLoadPriority = v;
            // Registers the callback at the saved priority. The host owns it from here until it
            // runs or is abandoned.
            iload->RegisterPostLoadCallback(new PlainPostLoad(this, v));
            break;
        default:
            break;
        }
        iload->CloseChunk();
    }
    // Running out of chunks (IO_END) is the normal end. Any other result stops the loop and is
    // passed on.
    return res == IO_END ? IO_OK : res;
}

// ---------------------------------------------------------------------------

void WidgetAccessor::Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue, Interval&) {
    // Records the kind 'G', the parameter and the index. tab_insert and 0 only fill the change and
    // count fields.
    calls.push_back({'G', id, tabIndex, tab_insert, 0, owner});
    // With decorateStrings set, the label, file and names values come back wrapped in brackets, so
    // "label" reads as "[label]".
    if (decorateStrings && (id == wp_label || id == wp_file || id == wp_names)) v.s = u"[" + v.s + u"]";
}

void WidgetAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue) {
    calls.push_back({'S', id, tabIndex, tab_insert, 0, owner});
    // With clampCount set, a count above 1000 is cut down, so 5000 is stored as 1000.
    if (clampCount && id == wp_count) v.i = std::min(v.i, 1000);
}

void WidgetAccessor::TabChanged(tab_changes change, std::vector<PB2Value>*, ReferenceMaker* owner, ParamID id,
                                int tabIndex, int count) {
    // Records the kind of table change and how many entries it affected.
    calls.push_back({'T', id, tabIndex, change, count, owner});
}

BOOL WidgetValidator::Validate(PB2Value& v, ReferenceMaker* owner, ParamID, int) {
    ++calls;
    lastOwner = owner;
    // Counts each call and keeps its owner, then accepts only non-negative ints, so -1 is
    // rejected.
    return v.i >= 0;
}

Widget::Widget(bool makeBlock) {
    ++alive;
    // Clone passes false so the copy builds no fresh block and takes the cloned block in slot 0
    // instead.
    if (makeBlock) g_widgetDesc.MakeAutoParamBlocks(this);
}

Widget::~Widget() { --alive; }

RefTargetHandle Widget::Clone(RemapDir& remap) {
    auto* copy = new Widget(false);
    copy->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, copy, remap);
    return copy;
}

void Widget::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    // Hands the Widget to its descriptor, which shows the block's automatic rollouts.
    g_widgetDesc.BeginEditParams(ip, this, flags, prev);
}

void Widget::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    g_widgetDesc.EndEditParams(ip, this, flags, next);
}

Swatch::Swatch(const char16_t* name) {
    ++alive;
    SetName(name);
}

Swatch::~Swatch() { --alive; }

RefTargetHandle Swatch::Clone(RemapDir& remap) {
    auto* copy = new Swatch();
    // Copies the MtlBase part, including the name, by assignment before slot 0 is filled with a
    // clone of sub.
    static_cast<MtlBase&>(*copy) = *this;
    copy->ReplaceReference(0, remap.CloneRef(sub));
    BaseClone(this, copy, remap);
    return copy;
}

Bend::Bend(const char16_t* n) : name(n) { ++alive; }
Bend::~Bend() { --alive; }

void Bend::ModifyObject(TimeValue, ModContext&, ObjectState* os, INode*) {
    // Appends this modifier's name on each evaluation, so tests can see the order in which
    // modifiers were applied.
    applied.push_back(name);
    // Replaces the flowing object only when output is set. Otherwise the object passes through
    // unchanged.
    if (output) os->obj = output;
}

RefTargetHandle Bend::Clone(RemapDir& remap) {
    auto* copy = new Bend(name.c_str());
    // Only the name and the enabled state carry over. output and applied start empty in the copy.
    copy->SetEnabled(IsEnabled());
    BaseClone(this, copy, remap);
    return copy;
}

}  // namespace hosttest
