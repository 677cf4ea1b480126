// Layout (little-endian):
//   "NIMBALSCENE\0", u32 format version
//   i32 time, i32 unit type, f32 unit scale
//   u32 object count, then per object:
//     u8 kind (0 object, 1 parameter block, 2 node), u32 super-class, u32 Class_ID a, b
//     parameter block only: u32 owner super-class, u32 owner Class_ID a, b, i16 block id, i32 version,
//                           u32 value-bytes length, values
//     u32 reference count, i32 object index per reference (-1 for none)
//     u32 chunk-bytes length, the chunks the object saved
//   u32 scene reference count, i32 object index per reference
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "host/Interface.h"

class SceneRoot;

namespace {
constexpr char MAGIC[12] = {'N', 'I', 'M', 'B', 'A', 'L', 'S', 'C', 'E', 'N', 'E', '\0'};
constexpr uint32_t FORMAT_VERSION = 1;
enum Kind : uint8_t { KIND_OBJECT = 0, KIND_PBLOCK = 1, KIND_NODE = 2 };
// Kind, super-class, Class_ID, an empty reference list and empty data.
constexpr size_t MIN_RECORD = 1 + 4 + 4 + 4 + 4 + 4;

class Writer {
public:
    template <class T>
    void put(const T& v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    void putBytes(const std::vector<uint8_t>& b) {
        put(static_cast<uint32_t>(b.size()));
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    std::vector<uint8_t> bytes;
};

class Reader {
public:
    Reader(const uint8_t* d, size_t n) : data(d), size(n) {}
    template <class T>
    bool get(T& v) {
        if (size - pos < sizeof(T)) return false;
        std::memcpy(&v, data + pos, sizeof(T));
        pos += sizeof(T);
        return true;
    }
    bool getSpan(const uint8_t*& p, uint32_t& n) {
        if (!get(n) || size - pos < n) return false;
        p = data + pos;
        pos += n;
        return true;
    }
    size_t remaining() const { return size - pos; }
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
};

// Values of a parameter block, by id, with the keys of animated entries.
void WriteValue(Writer& w, int type, const PB2Value& v) {
    if (IsFloatType(type)) w.put(v.f);
    else if (IsIntType(type)) w.put(static_cast<int32_t>(v.i));
    else if (IsPoint3Type(type)) w.put(v.p);
    else if (IsPoint4Type(type)) w.put(v.p4);
    else if (IsStringType(type)) {
        w.put(static_cast<uint32_t>(v.s.size()));
        for (char16_t c : v.s) w.put(static_cast<uint16_t>(c));
    }
    // References travel as the object's references.
}

bool ReadValue(Reader& r, int type, PB2Value& v) {
    if (IsFloatType(type)) return r.get(v.f);
    if (IsIntType(type)) {
        int32_t i;
        if (!r.get(i)) return false;
        v.i = i;
        return true;
    }
    if (IsPoint3Type(type)) return r.get(v.p);
    if (IsPoint4Type(type)) return r.get(v.p4);
    if (IsStringType(type)) {
        uint32_t n;
        if (!r.get(n) || n > r.remaining() / 2) return false;
        v.s.resize(n);
        for (uint32_t k = 0; k < n; ++k) {
            uint16_t c = 0;
            r.get(c);
            v.s[k] = static_cast<char16_t>(c);
        }
        return true;
    }
    return IsRefType(type);
}

std::vector<uint8_t> WriteBlockValues(IParamBlock2* pb) {
    Writer w;
    ParamBlockDesc2* desc = pb->GetDesc();
    w.put(static_cast<uint32_t>(desc->Count()));
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& d = desc->GetParamDefByIndex(i);
        const IParamBlock2::Slot* slot = pb->GetSlot(d.id);
        w.put(static_cast<int16_t>(d.id));
        w.put(static_cast<int32_t>(d.type));
        w.put(static_cast<uint32_t>(slot->entries.size()));
        for (const auto& e : slot->entries) {
            WriteValue(w, d.type, e.value);
            w.put(static_cast<uint32_t>(e.keys.size()));
            for (const auto& k : e.keys) {
                w.put(static_cast<int32_t>(k.t));
                WriteValue(w, d.type, k.v);
            }
        }
    }
    return std::move(w.bytes);
}

bool KnownType(int type) {
    return IsFloatType(type) || IsIntType(type) || IsPoint3Type(type) || IsPoint4Type(type) || IsStringType(type) ||
           IsRefType(type);
}

// Values whose id or type the block no longer declares are read and dropped.
bool ReadBlockValues(IParamBlock2* pb, const uint8_t* data, uint32_t size, std::string& error) {
    Reader r(data, size);
    uint32_t count;
    if (!r.get(count)) return error = "truncated parameter block", false;
    for (uint32_t i = 0; i < count; ++i) {
        int16_t id;
        int32_t type;
        uint32_t entries;
        if (!r.get(id) || !r.get(type) || !r.get(entries)) return error = "truncated parameter block", false;
        if (!KnownType(type)) return error = "unknown parameter type in parameter block", false;
        // Each entry holds at least its key count.
        if (entries > r.remaining() / 4) return error = "parameter table larger than the file", false;
        const ParamDef* def = pb->GetParamDef(id);
        const bool keep = def && def->type == type && (IsTab(type) || entries == 1);
        IParamBlock2::Slot* slot = keep ? pb->GetSlotForLoad(id) : nullptr;
        if (slot) slot->entries.assign(entries, IParamBlock2::Entry{});
        for (uint32_t k = 0; k < entries; ++k) {
            PB2Value v;
            uint32_t nkeys;
            if (!ReadValue(r, type, v) || !r.get(nkeys)) return error = "truncated parameter value", false;
            if (nkeys > r.remaining() / 4) return error = "key count larger than the file", false;
            std::vector<IParamBlock2::Key> keys;
            keys.reserve(nkeys);
            for (uint32_t j = 0; j < nkeys; ++j) {
                int32_t t;
                PB2Value kv;
                if (!r.get(t) || !ReadValue(r, type, kv)) return error = "truncated key", false;
                if (!keys.empty() && t <= keys.back().t) return error = "keys out of order", false;
                keys.push_back({t, kv});
            }
            if (slot) {
                v.r = nullptr;
                slot->entries[k].value = std::move(v);
                slot->entries[k].keys = std::move(keys);
            }
        }
    }
    return true;
}

class SavingContext : public ISave {
public:
    explicit SavingContext(const std::map<ReferenceTarget*, int>& ids) : ids_(ids) {}
    int GetRefID(ReferenceTarget* target) override {
        auto it = ids_.find(target);
        return it == ids_.end() ? -1 : it->second;
    }

private:
    const std::map<ReferenceTarget*, int>& ids_;
};

class LoadingContext : public ILoad {
public:
    LoadingContext(const uint8_t* data, size_t size, const std::vector<ReferenceTarget*>& objects)
        : ILoad(data, size), objects_(objects) {}
    ReferenceTarget* GetObjectByRefID(int id) override {
        return id >= 0 && id < static_cast<int>(objects_.size()) ? objects_[id] : nullptr;
    }

private:
    const std::vector<ReferenceTarget*>& objects_;
};

// Everything made while loading, torn down whole when the load fails.
void DiscardLoaded(const std::vector<ReferenceTarget*>& created) {
    std::vector<ReferenceTarget*> all;
    std::set<ReferenceTarget*> seen;
    std::vector<ReferenceTarget*> stack(created.begin(), created.end());
    while (!stack.empty()) {
        ReferenceTarget* t = stack.back();
        stack.pop_back();
        if (!t || !seen.insert(t).second) continue;
        all.push_back(t);
        for (int i = 0; i < t->NumRefs(); ++i) stack.push_back(t->GetReference(i));
    }
    SuspendAutoDelete hold;
    for (ReferenceTarget* t : all) t->DeleteAllRefsFromMe();
    for (ReferenceTarget* t : all)
        if (auto* n = dynamic_cast<INode*>(t)) n->Detach();
    for (ReferenceTarget* t : all) t->DeleteThis();
}

// Holds targets for a while, as a scene would, so that nothing deletes them.
class Keeper : public ReferenceMaker {
public:
    explicit Keeper(const std::vector<ReferenceTarget*>& targets) : refs_(targets.size(), nullptr) {
        for (size_t i = 0; i < targets.size(); ++i) ReplaceReference(static_cast<int>(i), targets[i]);
    }
    ~Keeper() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return static_cast<int>(refs_.size()); }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? refs_[i] : nullptr; }
    void SetReference(int i, RefTargetHandle t) override {
        if (i >= 0 && i < NumRefs()) refs_[i] = t;
    }
    std::vector<ReferenceTarget*> Targets() const {
        std::vector<ReferenceTarget*> out;
        for (ReferenceTarget* t : refs_)
            if (t) out.push_back(t);
        return out;
    }

private:
    std::vector<ReferenceTarget*> refs_;
};

bool HasCycle(const std::vector<std::vector<int32_t>>& refs) {
    const size_t n = refs.size();
    std::vector<uint8_t> state(n, 0);  // 0 new, 1 on stack, 2 done
    for (size_t start = 0; start < n; ++start) {
        if (state[start]) continue;
        std::vector<std::pair<size_t, size_t>> stack{{start, 0}};
        state[start] = 1;
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            if (next < refs[node].size()) {
                const int32_t to = refs[node][next++];
                if (to < 0) continue;
                if (state[to] == 1) return true;
                if (state[to] == 0) {
                    state[to] = 1;
                    stack.push_back({static_cast<size_t>(to), 0});
                }
            } else {
                state[node] = 2;
                stack.pop_back();
            }
        }
    }
    return false;
}
}  // namespace

namespace {

// A maker's references as object indices, -1 for none.
void WriteIndices(Writer& w, ReferenceMaker* maker, const std::map<ReferenceTarget*, int>& ids) {
    w.put(static_cast<uint32_t>(maker->NumRefs()));
    for (int i = 0; i < maker->NumRefs(); ++i) {
        ReferenceTarget* r = maker->GetReference(i);
        w.put(static_cast<int32_t>(r ? ids.at(r) : -1));
    }
}

// Nodes first (depth first, parents before children), then every target
// they or the scene reach, in the order found; `ids` numbers them.
std::vector<ReferenceTarget*> SaveOrder(Interface& ip, ReferenceMaker* sceneRoot,
                                        std::map<ReferenceTarget*, int>& ids) {
    std::vector<ReferenceTarget*> order;
    auto add = [&](ReferenceTarget* t) {
        if (t && !ids.count(t)) {
            ids[t] = static_cast<int>(order.size());
            order.push_back(t);
        }
    };
    for (INode* n : ip.AllNodes()) add(n);
    for (int i = 0; i < sceneRoot->NumRefs(); ++i) add(sceneRoot->GetReference(i));
    for (size_t k = 0; k < order.size(); ++k) {
        ReferenceTarget* t = order[k];
        for (int i = 0; i < t->NumRefs(); ++i) add(t->GetReference(i));
    }
    return order;
}

// One object's record; false with the reason when it cannot be saved.
bool WriteRecord(Writer& w, ReferenceTarget* t, const std::map<ReferenceTarget*, int>& ids, std::string& error) {
    auto* pb = dynamic_cast<IParamBlock2*>(t);
    auto* node = dynamic_cast<INode*>(t);
    const uint8_t kind = pb ? KIND_PBLOCK : node ? KIND_NODE : KIND_OBJECT;
    w.put(kind);
    w.put(static_cast<uint32_t>(t->SuperClassID()));
    w.put(static_cast<uint32_t>(t->ClassID().PartA()));
    w.put(static_cast<uint32_t>(t->ClassID().PartB()));
    if (pb) {
        ClassDesc2* owner = pb->GetDesc()->Owner();
        if (!owner) return error = "a parameter block without an owning class cannot be saved", false;
        w.put(static_cast<uint32_t>(owner->SuperClassID()));
        w.put(static_cast<uint32_t>(owner->ClassID().PartA()));
        w.put(static_cast<uint32_t>(owner->ClassID().PartB()));
        w.put(static_cast<int16_t>(pb->ID()));
        w.put(static_cast<int32_t>(pb->GetVersion()));
        w.putBytes(WriteBlockValues(pb));
    }
    WriteIndices(w, t, ids);
    SavingContext isave(ids);
    if (t->Save(&isave) != IO_OK) {
        MSTR name;
        t->GetClassName(name);
        error = "saving " + ToUtf8(name) + " failed";
        return false;
    }
    w.putBytes(isave.Bytes());
    return true;
}

// Never leaves a half-written file where a good one stood.
bool WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return error = "cannot write " + path, false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::remove(tmp.c_str());
            return error = "cannot write " + path, false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return error = "cannot write " + path, false;
    }
    return true;
}

}  // namespace

bool SceneFile::Save(Interface& ip, const std::string& path, std::string& error) {
    ReferenceMaker* sceneRoot = reinterpret_cast<ReferenceMaker*>(ip.sceneRoot_);
    std::map<ReferenceTarget*, int> ids;
    const std::vector<ReferenceTarget*> order = SaveOrder(ip, sceneRoot, ids);

    Writer w;
    // Sized, then copied: GCC 12 under ThreadSanitizer takes an insert into the
    // empty vector for an overflow.
    w.bytes.resize(sizeof(MAGIC));
    std::memcpy(w.bytes.data(), MAGIC, sizeof(MAGIC));
    w.put(FORMAT_VERSION);
    w.put(static_cast<int32_t>(ip.time_));
    w.put(static_cast<int32_t>(ip.unitType_));
    w.put(ip.unitScale_);
    w.put(static_cast<uint32_t>(order.size()));
    for (ReferenceTarget* t : order)
        if (!WriteRecord(w, t, ids, error)) return false;
    WriteIndices(w, sceneRoot, ids);
    return WriteAtomically(path, w.bytes, error);
}

bool SceneFile::Load(Interface& ip, const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot open " + path, false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const MSTR previous = ip.curFile_;
    ip.curFile_ = FromUtf8(path);
    const bool ok = LoadBytes(ip, bytes.data(), bytes.size(), error);
    if (!ok) ip.curFile_ = previous;
    return ok;
}

namespace {

// The file's header, after the magic bytes.
struct FileHeader {
    uint32_t version = 0;
    int32_t time = 0, unitType = 0;
    float unitScale = 1.0f;
    uint32_t count = 0;  // objects
};

// Checks the magic bytes and reads the header; false with the reason.
bool ReadHeader(Reader& r, FileHeader& h, std::string& error) {
    if (r.size < sizeof(MAGIC) || std::memcmp(r.data, MAGIC, sizeof(MAGIC)) != 0)
        return error = "not a scene file", false;
    r.pos = sizeof(MAGIC);
    if (!r.get(h.version)) return error = "truncated scene file", false;
    if (h.version != FORMAT_VERSION)
        return error = "unsupported scene file version " + std::to_string(h.version), false;
    if (!r.get(h.time) || !r.get(h.unitType) || !r.get(h.unitScale) || !r.get(h.count))
        return error = "truncated scene file", false;
    if (h.count > r.remaining() / MIN_RECORD) return error = "object count larger than the file", false;
    return true;
}

// What a record says before its references: kind and class, and for a
// parameter block its owner's class, block id, version and values.
struct RecordHead {
    uint8_t kind = 0;
    uint32_t sclass = 0, a = 0, b = 0;
    uint32_t ownerSclass = 0, ownerA = 0, ownerB = 0;
    int16_t blockId = 0;
    int32_t blockVersion = 0;
    const uint8_t* values = nullptr;
    uint32_t valuesSize = 0;
};

// False with the reason when the record is cut short.
bool ReadRecordHead(Reader& r, RecordHead& h, std::string& error) {
    if (!r.get(h.kind) || !r.get(h.sclass) || !r.get(h.a) || !r.get(h.b))
        return error = "truncated object record", false;
    if (h.kind == KIND_PBLOCK && (!r.get(h.ownerSclass) || !r.get(h.ownerA) || !r.get(h.ownerB) || !r.get(h.blockId) ||
                                  !r.get(h.blockVersion) || !r.getSpan(h.values, h.valuesSize)))
        return error = "truncated parameter block record", false;
    return true;
}

// A list of object indices (-1 for none), each checked against `count`.
bool ReadIndices(Reader& r, uint32_t count, std::vector<int32_t>& ids, std::string& error, const char* truncated) {
    uint32_t n;
    if (!r.get(n) || n > r.remaining() / sizeof(int32_t)) return error = truncated, false;
    ids.resize(n);
    for (int32_t& id : ids) {
        r.get(id);
        if (id < -1 || id >= static_cast<int32_t>(count)) return error = "reference to a missing object", false;
    }
    return true;
}

// Loading is all or nothing: every step either succeeds or leaves `error`
// set, and a loader that did not finish frees everything it made.
class SceneLoader {
public:
    SceneLoader(const uint8_t* data, size_t size) : r_(data, size) {}
    ~SceneLoader() {
        if (finished_) return;
        for (PostLoadCallback* cb : callbacks_) cb->Abandon();
        DiscardLoaded(objects_);
    }
    SceneLoader(const SceneLoader&) = delete;
    SceneLoader& operator=(const SceneLoader&) = delete;

    // The file, up to a set of objects connected as the file says; the open
    // scene is not touched.
    bool Build(std::string& error) {
        return ReadHeader(r_, header_, error) && ReadRecords(error) &&
               ReadIndices(r_, header_.count, sceneIds_, error, "truncated scene references") && CheckLoops(error) &&
               LoadObjectData(error) && ConnectReferences(error) && ConnectNodes(error);
    }

    const FileHeader& Header() const { return header_; }
    // Nodes without a parent, to go under the scene's root.
    std::vector<INode*> TopNodes() const {
        std::vector<INode*> top;
        for (size_t i = 0; i < records_.size(); ++i)
            if (records_[i].kind == KIND_NODE && !static_cast<INode*>(objects_[i])->GetParentNode())
                top.push_back(static_cast<INode*>(objects_[i]));
        return top;
    }
    // The scene's references (the environment, the renderer, then objects
    // the scene holds), null where the file has none.
    std::vector<ReferenceTarget*> SceneTargets() const {
        std::vector<ReferenceTarget*> targets;
        for (int32_t id : sceneIds_) targets.push_back(id >= 0 ? objects_[id] : nullptr);
        return targets;
    }

    // Once the objects are in the scene: the post-load callbacks, then what
    // the scene does not reach goes.
    void Finish(Interface& ip, ReferenceMaker* sceneRoot) {
        finished_ = true;
        // Every loaded object lives until the callbacks are done: a callback
        // may drop a reference to an object whose own callback is to come.
        Keeper keep(objects_);
        RunCallbacks();
        SuspendAutoDelete hold;
        const std::vector<ReferenceTarget*> alive = keep.Targets();
        keep.DeleteAllRefsFromMe();
        DropUnreached(ip, sceneRoot, alive);
    }

private:
    struct Record {
        uint8_t kind;
        std::vector<int32_t> refs;
        const uint8_t* chunks;
        uint32_t chunkSize;
    };

    bool ReadRecords(std::string& error) {
        records_.reserve(header_.count);
        objects_.reserve(header_.count);
        for (uint32_t i = 0; i < header_.count; ++i) {
            RecordHead head;
            if (!ReadRecordHead(r_, head, error)) return false;
            ReferenceTarget* obj = Create(head, error);
            if (!obj) return false;
            objects_.push_back(obj);
            Record rec{head.kind, {}, nullptr, 0};
            if (!ReadIndices(r_, header_.count, rec.refs, error, "truncated reference list")) return false;
            if (!r_.getSpan(rec.chunks, rec.chunkSize)) return error = "truncated object data", false;
            records_.push_back(std::move(rec));
        }
        return true;
    }

    // The object a record names, made through its class; a parameter block
    // gets its values here.
    ReferenceTarget* Create(const RecordHead& h, std::string& error) {
        if (h.kind == KIND_NODE) return new INode();
        if (h.kind == KIND_PBLOCK) {
            auto* cd =
                dynamic_cast<ClassDesc2*>(ClassDirectory::Get().FindClass(h.ownerSclass, Class_ID(h.ownerA, h.ownerB)));
            ParamBlockDesc2* desc = cd ? cd->GetParamBlockDescByID(h.blockId) : nullptr;
            if (!desc) return error = "parameter block of an unknown class or block id", nullptr;
            auto* pb = new IParamBlock2(desc, nullptr);
            if (!ReadBlockValues(pb, h.values, h.valuesSize, error)) {
                DiscardLoaded({pb});
                return nullptr;
            }
            pb->SetLoadedVersion(h.blockVersion);
            return pb;
        }
        if (h.kind != KIND_OBJECT) return error = "unknown object kind", nullptr;
        ClassDesc* cd = ClassDirectory::Get().FindClass(h.sclass, Class_ID(h.a, h.b));
        if (!cd) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "unknown class (super-class 0x%X, Class_ID 0x%X, 0x%X)", h.sclass, h.a, h.b);
            return error = buf, nullptr;
        }
        auto* obj = dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(cd->Create(TRUE)));
        if (!obj) error = "class cannot be loaded";
        return obj;
    }

    bool CheckLoops(std::string& error) const {
        std::vector<std::vector<int32_t>> graph;
        graph.reserve(records_.size());
        for (const Record& rec : records_) graph.push_back(rec.refs);
        return !HasCycle(graph) || (error = "reference loop in scene file", false);
    }

    // The objects' own data.
    bool LoadObjectData(std::string& error) {
        for (size_t i = 0; i < records_.size(); ++i) {
            LoadingContext iload(records_[i].chunks, records_[i].chunkSize, objects_);
            const IOResult res = objects_[i]->Load(&iload);
            for (PostLoadCallback* cb : iload.TakeCallbacks()) callbacks_.push_back(cb);
            if (res != IO_OK) {
                MSTR name;
                objects_[i]->GetClassName(name);
                error = "damaged data in " + (name.empty() ? std::string("an object") : ToUtf8(name));
                return false;
            }
        }
        return true;
    }

    // References, now that every target exists.
    bool ConnectReferences(std::string& error) {
        for (size_t i = 0; i < records_.size(); ++i) {
            ReferenceTarget* obj = objects_[i];
            if (records_[i].kind == KIND_NODE && static_cast<int>(records_[i].refs.size()) > obj->NumRefs())
                return error = "damaged node", false;
            for (size_t k = 0; k < records_[i].refs.size(); ++k) {
                const int32_t id = records_[i].refs[k];
                ReferenceTarget* target = id >= 0 ? objects_[id] : nullptr;
                if (static_cast<int>(k) >= obj->NumRefs()) {
                    if (target) return error = "more references than the object holds", false;
                    continue;
                }
                if (obj->ReplaceReference(static_cast<int>(k), target) != REF_SUCCEED && target)
                    return error = "reference of the wrong kind", false;
            }
        }
        return true;
    }

    // The loaded node a node names as its parent or target; null when the
    // index names no node.
    INode* NodeAt(int id) const {
        return id >= 0 && id < static_cast<int>(objects_.size()) ? dynamic_cast<INode*>(objects_[id]) : nullptr;
    }

    // The node hierarchy and the nodes' targets.
    bool ConnectNodes(std::string& error) {
        for (size_t i = 0; i < records_.size(); ++i) {
            if (records_[i].kind != KIND_NODE) continue;
            auto* node = static_cast<INode*>(objects_[i]);
            if (node->LoadedParentId() < 0) continue;
            INode* parent = NodeAt(node->LoadedParentId());
            if (!parent || parent == node) return error = "damaged node hierarchy", false;
            parent->AttachChild(node);
            if (node->GetParentNode() != parent) return error = "damaged node hierarchy", false;
        }
        for (size_t i = 0; i < records_.size(); ++i) {
            if (records_[i].kind != KIND_NODE) continue;
            auto* node = static_cast<INode*>(objects_[i]);
            if (node->LoadedTargetId() < 0) continue;
            INode* target = NodeAt(node->LoadedTargetId());
            if (!target || !node->SetTarget(target)) return error = "damaged node target", false;
        }
        return true;
    }

    // Post-load callbacks run once the whole scene is in place, by priority.
    void RunCallbacks() {
        std::stable_sort(callbacks_.begin(), callbacks_.end(),
                         [](PostLoadCallback* x, PostLoadCallback* y) { return x->Priority() < y->Priority(); });
        LoadingContext iload(nullptr, 0, objects_);
        for (PostLoadCallback* cb : callbacks_) cb->proc(&iload);
    }

    // What the scene does not reach goes: objects of a damaged or hand-made
    // file that nothing refers to, and those the callbacks let go of.
    void DropUnreached(Interface& ip, ReferenceMaker* sceneRoot, const std::vector<ReferenceTarget*>& alive) {
        const std::set<ReferenceMaker*> loaded(alive.begin(), alive.end());
        std::vector<ReferenceTarget*> roots;
        for (INode* n : ip.AllNodes()) roots.push_back(n);
        for (int i = 0; i < sceneRoot->NumRefs(); ++i) roots.push_back(sceneRoot->GetReference(i));
        // Something outside the scene may have come to hold one (a
        // callback's doing): it stays, with what it refers to.
        for (ReferenceTarget* t : alive)
            for (ReferenceMaker* d : t->GetDependents())
                if (!loaded.count(d)) roots.push_back(t);
        const std::set<ReferenceTarget*> kept = Reached(roots, {});
        std::vector<ReferenceTarget*> dropped;
        for (ReferenceTarget* t : alive)
            if (!kept.count(t)) dropped.push_back(t);
        // What the dropped hold without having been loaded (a parameter block
        // or coordinate generator their constructors made, one a callback
        // made) has no record of its own: it goes with them unless something
        // else holds it.
        const std::set<ReferenceTarget*> droppedSet(dropped.begin(), dropped.end());
        std::vector<ReferenceTarget*> made;
        for (ReferenceTarget* t : Reached(dropped, kept))
            if (!droppedSet.count(t) && !loaded.count(t)) made.push_back(t);
        // They hold only each other (and perhaps kept objects): drop all
        // their references first, so that none is deleted twice.
        for (ReferenceTarget* t : dropped) t->DeleteAllRefsFromMe();
        for (ReferenceTarget* t : dropped) t->DeleteThis();
        DeleteUnheld(made);
    }

    // Everything reached from `from` through references, stopping at `stop`,
    // in the order found.
    static std::vector<ReferenceTarget*> ReachedInOrder(const std::vector<ReferenceTarget*>& from,
                                                        const std::set<ReferenceTarget*>& stop) {
        std::set<ReferenceTarget*> seen;
        std::vector<ReferenceTarget*> order;
        std::vector<ReferenceTarget*> walk(from.begin(), from.end());
        while (!walk.empty()) {
            ReferenceTarget* t = walk.back();
            walk.pop_back();
            if (!t || stop.count(t) || !seen.insert(t).second) continue;
            order.push_back(t);
            for (int i = 0; i < t->NumRefs(); ++i) walk.push_back(t->GetReference(i));
        }
        return order;
    }
    static std::set<ReferenceTarget*> Reached(const std::vector<ReferenceTarget*>& from,
                                              const std::set<ReferenceTarget*>& stop) {
        const std::vector<ReferenceTarget*> order = ReachedInOrder(from, stop);
        return std::set<ReferenceTarget*>(order.begin(), order.end());
    }

    // Deletes those that nothing holds any more, until none is left; one may
    // hold another.
    static void DeleteUnheld(std::vector<ReferenceTarget*>& made) {
        for (bool progress = true; progress;) {
            progress = false;
            for (ReferenceTarget*& t : made) {
                if (!t || !t->GetDependents().empty()) continue;
                ReferenceTarget* gone = t;
                t = nullptr;
                gone->DeleteAllRefsFromMe();
                gone->DeleteThis();
                progress = true;
            }
        }
    }

    Reader r_;
    FileHeader header_;
    std::vector<Record> records_;
    std::vector<ReferenceTarget*> objects_;
    std::vector<PostLoadCallback*> callbacks_;
    std::vector<int32_t> sceneIds_;
    bool finished_ = false;
};

}  // namespace

bool SceneFile::LoadBytes(Interface& ip, const uint8_t* data, size_t size, std::string& error) {
    SceneLoader loader(data, size);
    if (!loader.Build(error)) return false;

    // The file is sound: it replaces the scene.
    const MSTR file = ip.curFile_;
    ip.ResetScene();
    ip.curFile_ = file;
    for (INode* node : loader.TopNodes()) ip.root_->AttachChild(node);
    ReferenceMaker* sceneRoot = reinterpret_cast<ReferenceMaker*>(ip.sceneRoot_);
    const std::vector<ReferenceTarget*> targets = loader.SceneTargets();
    for (size_t k = 0; k < targets.size(); ++k) {
        if (!targets[k]) continue;
        if (k >= 2) ip.AddToScene(targets[k]);
        else sceneRoot->ReplaceReference(static_cast<int>(k), targets[k]);
    }
    ip.time_ = loader.Header().time;
    ip.SetSystemUnitInfo(loader.Header().unitType, loader.Header().unitScale);
    loader.Finish(ip, sceneRoot);
    return true;
}

bool SceneFile::Inspect(const std::string& path, std::vector<ObjectInfo>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return error = "cannot open " + path, false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Reader r(bytes.data(), bytes.size());
    FileHeader header;
    if (!ReadHeader(r, header, error)) return false;
    out.clear();
    for (uint32_t i = 0; i < header.count; ++i) {
        RecordHead head;
        ObjectInfo info{};
        const uint8_t* chunks;
        uint32_t chunkSize;
        std::vector<int32_t> refs;
        if (!ReadRecordHead(r, head, error) || !ReadIndices(r, header.count, refs, error, "truncated reference list"))
            return false;
        if (!r.getSpan(chunks, chunkSize)) return error = "truncated object data", false;
        info.kind = head.kind;
        info.sclass = head.sclass;
        info.cid = Class_ID(head.a, head.b);
        info.refs.assign(refs.begin(), refs.end());
        ILoad iload(chunks, chunkSize);
        while (iload.OpenChunk() == IO_OK) {
            info.topChunks.push_back(iload.CurChunkID());
            iload.CloseChunk();
        }
        out.push_back(std::move(info));
    }
    return true;
}
