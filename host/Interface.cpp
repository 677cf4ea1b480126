/*
 * Implements the core interface: a single Interface, made on first use, that owns the root node
 * and a SceneRoot reference maker. SceneRoot holds the environment map, the renderer and loose
 * scene objects through the reference system. Scene-wide changes (reset, open, save, time, units)
 * are wrapped in or followed by broadcast notifications. UTF-16/UTF-8 helpers let MSTR paths reach
 * std::filesystem and SceneFile. Node creation, cloning and deletion all go through the root's
 * child lists, and ResetScene deletes in the reverse of AllNodes' pre-order, so children go before
 * their parents.
 */
#include "host/Interface.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "host/ExclList.h"

// The scene's own references: environment map, renderer, loose objects.
class SceneRoot : public ReferenceMaker {
public:
    // Slots 0 and 1 are fixed and loose objects follow, so object k is reference k + 2 and NumRefs
    // grows with the objects vector.
    enum { REF_ENV = 0, REF_RENDERER = 1, REF_FIRST_OBJECT = 2 };
    // Interface deletes this after ResetScene, so by then only the two fixed slots can still hold
    // anything.
    ~SceneRoot() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return REF_FIRST_OBJECT + static_cast<int>(objects.size()); }
    RefTargetHandle GetReference(int i) override {
        if (i == REF_ENV) return env;
        if (i == REF_RENDERER) return renderer;
        const int k = i - REF_FIRST_OBJECT;
        // An out-of-range index gives null rather than reading past the vector.
        return k >= 0 && k < static_cast<int>(objects.size()) ? objects[k] : nullptr;
    }
    void SetReference(int i, RefTargetHandle t) override {
        // The dynamic_cast stores null when a target of the wrong type arrives for a fixed slot.
        // An object slot must already exist, which is why AddToScene grows the vector before
        // replacing the reference.
        if (i == REF_ENV) env = dynamic_cast<Texmap*>(t);
        else if (i == REF_RENDERER) renderer = dynamic_cast<Renderer*>(t);
        else if (i - REF_FIRST_OBJECT >= 0 && i - REF_FIRST_OBJECT < static_cast<int>(objects.size()))
            objects[i - REF_FIRST_OBJECT] = t;
    }
    Texmap* env = nullptr;
    Renderer* renderer = nullptr;
    std::vector<RefTargetHandle> objects;
};

namespace {
// SetTicksPerFrame refuses zero and negative values, so this always stays positive.
int g_ticksPerFrame = 160;
}

int GetTicksPerFrame() { return g_ticksPerFrame; }
void SetTicksPerFrame(int ticks) {
    if (ticks > 0) g_ticksPerFrame = ticks;
}
DWORD Get3DSMAXVersion() { return MAX_VERSION; }

// A high surrogate followed by a low one becomes one code point. For example, D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as the four bytes F0 9F 98 80. A surrogate
// without its partner becomes U+FFFD. The reserve is only a lower bound, since non-ASCII text
// needs more bytes.
std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A bad lead byte, a stray continuation byte or a cut-off sequence gives U+FFFD and consumes only
// that byte, so decoding resumes at the next byte. An overlong form, an encoded surrogate or a
// value above 0x10FFFF is fully parsed and replaced by a single U+FFFD.
std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        uint32_t c = 0xFFFD;
        size_t len = 1;
        auto cont = [&](size_t k) {
            return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        };
        auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0 && cont(1)) {
            c = ((b0 & 0x1Fu) << 6) | at(1);
            len = 2;
            // Overlong check: C0 80 decodes to 0, which fits in one byte, so it is rejected.
            if (c < 0x80) c = 0xFFFD;
        } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            c = ((b0 & 0x0Fu) << 12) | (at(1) << 6) | at(2);
            len = 3;
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            c = ((b0 & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
            len = 4;
            if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
        }
        // Values above U+FFFF become a surrogate pair. For example, 0x1F600 - 0x10000 = 0xF600
        // gives D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += len;
    }
    return out;
}

// Unknown types return 0, which GetMasterScale and SetSystemUnitInfo use to reject the type.
double UnitsToMillimetres(int type) {
    switch (type) {
    case UNITS_INCHES:
        return 25.4;
    case UNITS_FEET:
        return 304.8;
    case UNITS_MILES:
        return 1609344.0;
    case UNITS_MILLIMETERS:
        return 1.0;
    case UNITS_CENTIMETERS:
        return 10.0;
    case UNITS_METERS:
        return 1000.0;
    case UNITS_KILOMETERS:
        return 1000000.0;
    default:
        return 0.0;
    }
}

Interface::Interface() {
    root_ = INode::MakeRoot();
    sceneRoot_ = new SceneRoot();
    mainWindow_.text = u"Main window";
}

Interface::~Interface() {
    ResetScene();
    delete sceneRoot_;
    delete root_;
}

// A function-local static, so it is built on the first call and destroyed at exit; its destructor
// then runs ResetScene and its notifications.
Interface* GetCOREInterface() {
    static Interface ip;
    return &ip;
}

// Converts through millimetres. With the system unit set to 1 inch and centimetres asked for, the
// result is 1 * 25.4 / 10 = 2.54. An unknown target type gives 0; the system type is always known,
// because SetSystemUnitInfo refuses unknown types.
double GetMasterScale(int type) {
    int sysType;
    float scale;
    GetCOREInterface()->GetSystemUnitInfo(&sysType, &scale);
    const double to = UnitsToMillimetres(type);
    return to > 0.0 ? static_cast<double>(scale) * UnitsToMillimetres(sysType) / to : 0.0;
}

// Setting the same time sends no notification. The redraw flag is ignored.
void Interface::SetTime(TimeValue t, BOOL) {
    if (t == time_) return;
    time_ = t;
    BroadcastNotification(NOTIFY_TIME_CHANGED, &time_);
}

// An explicit name wins; otherwise the object's InitNodeName is used, falling back to "Object"
// when it is empty. With neither a name nor an object, the node keeps its default name. The node
// is attached under the root before the object reference is set.
INode* Interface::CreateObjectNode(Object* obj, const MCHAR* name) {
    auto* node = new INode();
    if (name) {
        node->SetName(name);
    } else if (obj) {
        MSTR n;
        obj->InitNodeName(n);
        node->SetName(n.empty() ? MSTR(u"Object") : n);
    }
    root_->AttachChild(node);
    if (obj) node->SetObjectRef(obj);
    return node;
}

// Pre-order: each node comes before its children, and the root itself is excluded. The recursion
// depth equals the depth of the hierarchy.
std::vector<INode*> Interface::AllNodes() {
    std::vector<INode*> out;
    std::function<void(INode*)> walk = [&](INode* n) {
        for (int i = 0; i < n->NumberOfChildren(); ++i) {
            out.push_back(n->GetChildNode(i));
            walk(n->GetChildNode(i));
        }
    };
    walk(root_);
    return out;
}

// A linear search; with duplicate names, the first node in AllNodes order wins.
INode* Interface::GetINodeByName(const MCHAR* name) {
    if (!name) return nullptr;
    for (INode* n : AllNodes())
        if (MSTR(n->GetName()) == name) return n;
    return nullptr;
}

// The root is never deleted. The redraw flag is unused.
void Interface::DeleteNode(INode* node, BOOL) {
    if (!node || node == root_) return;
    node->DeleteMe();
}

// The null slot is pushed first so that ReplaceReference finds an index in range, and SetReference
// then stores the target there. Adding the same target twice gives it two slots.
void Interface::AddToScene(ReferenceTarget* target) {
    if (!target) return;
    sceneRoot_->objects.push_back(nullptr);
    sceneRoot_->ReplaceReference(sceneRoot_->NumRefs() - 1, target);
}

int Interface::NumSceneObjects() const { return static_cast<int>(sceneRoot_->objects.size()); }

ReferenceTarget* Interface::GetSceneObject(int i) const {
    return i >= 0 && i < NumSceneObjects() ? sceneRoot_->objects[i] : nullptr;
}

// Units, render size, search paths, quiet mode and the pick mode survive a reset. Only the scene,
// the time, the file path, the environment switch and the global shadow pointer return to their
// defaults.
void Interface::ResetScene() {
    BroadcastNotification(NOTIFY_SYSTEM_PRE_RESET);
    // Deepest nodes first, so no child is moved up while its parent goes.
    auto nodes = AllNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) (*it)->DeleteMe();
    // The references are released while the vector still has its slots; clearing it first would
    // shrink NumRefs to the two fixed slots.
    sceneRoot_->DeleteAllRefsFromMe();
    sceneRoot_->objects.clear();
    time_ = 0;
    curFile_.clear();
    useEnvMap_ = TRUE;
    globalShadow_ = nullptr;
    BroadcastNotification(NOTIFY_SYSTEM_POST_RESET);
}

// Returns true when at least one entry was neither null nor the root. Each copy's transform is the
// source's at the current time with offset added to its translation. The source and target lists,
// when given, are cleared first and then filled in the same order, so entry i of each pairs a
// source with its copy.
bool Interface::CloneNodes(INodeTab& nodes, const Point3& offset, bool expandHierarchies, CloneType cloneType,
                           INodeTab* resultSource, INodeTab* resultTarget) {
    if (resultSource) resultSource->clear();
    if (resultTarget) resultTarget->clear();
    RemapDir remap;
    // Each source is registered in the remap right after its copy is attached and before the
    // object and modifiers are cloned through the same remap. Children are cloned under their own
    // copies, depth first.
    std::function<INode*(INode*, INode*)> cloneOne = [&](INode* source, INode* parent) -> INode* {
        auto* copy = new INode();
        copy->SetName(source->GetName());
        Matrix3 tm = source->GetNodeTM(time_);
        tm.SetTrans(tm.GetTrans() + offset);
        copy->SetNodeTM(time_, tm);
        copy->SetObjOffsetTM(source->GetObjOffsetTM());
        copy->SetWireColor(source->GetWireColor());
        copy->Hide(source->IsHidden());
        copy->SetRenderable(source->Renderable());
        (parent ? parent : root_)->AttachChild(copy);
        remap.AddEntry(source, copy);
        // An instance shares the object and its modifiers; a copy owns clones.
        const bool share = cloneType != NODE_COPY;
        Object* obj = source->GetObjectRef();
        copy->SetObjectRef(share ? obj : static_cast<Object*>(remap.CloneRef(obj)));
        for (int i = 0; i < source->NumModifiers(); ++i) {
            Modifier* mod = source->GetModifier(i);
            copy->AddModifier(share ? mod : static_cast<Modifier*>(remap.CloneRef(mod)));
        }
        copy->SetMtl(source->GetMtl());
        if (resultSource) resultSource->push_back(source);
        if (resultTarget) resultTarget->push_back(copy);
        if (expandHierarchies)
            for (int c = 0; c < source->NumberOfChildren(); ++c) cloneOne(source->GetChildNode(c), copy);
        return copy;
    };
    bool any = false;
    for (INode* n : nodes) {
        if (!n || n == root_) continue;
        INode* parent = n->GetParentNode();
        // A listed node sits beside its original under the same parent; when that parent is the
        // root, null is passed, which also attaches it to the root.
        cloneOne(n, parent && !parent->IsRootNode() ? parent : nullptr);
        any = true;
    }
    // Runs once every clone is registered, so references between cloned items can be redirected to
    // their copies.
    remap.Backpatch();
    return any;
}

// A nested start keeps the title and sends no second Start event, but fn still runs on every call.
// A single ProgressEnd closes the bar however many starts preceded it. Always returns TRUE.
BOOL Interface::ProgressStart(const MCHAR* title, BOOL, ProgressFunction fn, void* arg) {
    // One bar at a time: a nested start continues the running one.
    if (!inProgress_) {
        inProgress_ = true;
        progressTitle_ = title ? title : u"";
        if (progressObserver_) progressObserver_({ProgressEvent::Start, progressTitle_, 0});
    }
    if (fn) fn(arg);
    return TRUE;
}

void Interface::ProgressUpdate(int percent, BOOL, const MCHAR* title) {
    if (!inProgress_) return;
    if (title) progressTitle_ = title;
    // Out-of-range percentages are clamped, so 150 is reported as 100 and -5 as 0.
    if (progressObserver_) progressObserver_({ProgressEvent::Update, progressTitle_, std::clamp(percent, 0, 100)});
}

void Interface::ProgressEnd() {
    if (!inProgress_) return;
    inProgress_ = false;
    if (progressObserver_) progressObserver_({ProgressEvent::End, progressTitle_, 100});
}

BOOL Interface::DoExclusionListDialog(ExclList* list, BOOL) {
    return list ? ExclusionDialogService::Get().Run(*list) : FALSE;
}

Texmap* Interface::GetEnvironmentMap() const { return sceneRoot_->env; }
void Interface::SetEnvironmentMap(Texmap* map) { sceneRoot_->ReplaceReference(SceneRoot::REF_ENV, map); }
Renderer* Interface::GetProductionRenderer() const { return sceneRoot_->renderer; }
void Interface::AssignCurRenderer(Renderer* renderer) {
    sceneRoot_->ReplaceReference(SceneRoot::REF_RENDERER, renderer);
}

void Interface::SetSystemUnitInfo(int type, float scale) {
    // !(scale > 0) also rejects NaN, which a plain scale <= 0 test would let through. Setting
    // unchanged values sends no notification.
    if (UnitsToMillimetres(type) <= 0.0 || !(scale > 0.0f)) return;
    if (type == unitType_ && scale == unitScale_) return;
    unitType_ = type;
    unitScale_ = scale;
    BroadcastNotification(NOTIFY_UNITS_CHANGE);
}

void Interface::GetSystemUnitInfo(int* type, float* scale) const {
    if (type) *type = unitType_;
    if (scale) *scale = unitScale_;
}

// Search order: an existing absolute path is kept unchanged. Then each folder, the current scene's
// folder first and then the search paths, is tried with the relative path appended and then with
// the bare file name. Last, a relative path is tried against the working directory. The error_code
// overloads make filesystem failures count as not found. Found paths are returned absolute and
// normalised.
bool Interface::GetFullFilePath(MSTR& path, int) const {
    namespace fs = std::filesystem;
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path p(ToUtf8(path));
    if (p.is_absolute() && fs::is_regular_file(p, ec)) return true;
    std::vector<fs::path> dirs;
    if (!curFile_.empty()) dirs.push_back(fs::path(ToUtf8(curFile_)).parent_path());
    for (const MSTR& d : searchPaths_) dirs.push_back(fs::path(ToUtf8(d)));
    for (const fs::path& d : dirs) {
        // For an absolute path, relative_path drops the root, so /a/b/c.png tries dir/a/b/c.png
        // and then dir/c.png.
        for (const fs::path& candidate : {d / p.relative_path(), d / p.filename()}) {
            if (fs::is_regular_file(candidate, ec)) {
                path = FromUtf8(fs::absolute(candidate, ec).lexically_normal().string());
                return true;
            }
        }
    }
    if (!p.is_absolute() && fs::is_regular_file(p, ec)) {
        path = FromUtf8(fs::absolute(p, ec).lexically_normal().string());
        return true;
    }
    return false;
}

// The post-save notification is sent even when saving failed; the current file changes only on
// success.
bool Interface::SaveToFile(const MSTR& path, std::string& error) {
    BroadcastNotification(NOTIFY_FILE_PRE_SAVE);
    const bool ok = SceneFile::Save(*this, ToUtf8(path), error);
    if (ok) curFile_ = path;
    BroadcastNotification(NOTIFY_FILE_POST_SAVE);
    return ok;
}

// Same pattern as saving: both notifications are always sent, and the current file is set only
// when loading succeeded.
bool Interface::LoadFromFile(const MSTR& path, std::string& error) {
    BroadcastNotification(NOTIFY_FILE_PRE_OPEN);
    const bool ok = SceneFile::Load(*this, ToUtf8(path), error);
    if (ok) curFile_ = path;
    BroadcastNotification(NOTIFY_FILE_POST_OPEN);
    return ok;
}

const MCHAR TEXMAP_CAT_2D[] = u"2D maps";
const MCHAR TEXMAP_CAT_3D[] = u"3D maps";
const MCHAR TEXMAP_CAT_COMP[] = u"Compositors";
const MCHAR TEXMAP_CAT_COLMOD[] = u"Color Mods";
const MCHAR TEXMAP_CAT_ENV[] = u"Environment";
