/*
 * Drives a plug-in scatter object from a command-line host. It finds the scatter's class
 * descriptor by name, then creates scatter nodes or recognises existing ones. It fills their node
 * tables through the parameter block's validator and reads the generated instances through a
 * published function interface whose function ids are resolved once and then cached. Instance
 * lists stream to CSV or JSON through a temporary file that is renamed only on success, and a
 * top-view PNG preview is built from two recorded graphics windows. Errors are reported by
 * throwing Failure.
 */
#include "ScatterDriver.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "MeshImport.h"
#include "ProgressBar.h"
#include "ProxyDriver.h"
#include "host/ObjectDisplay.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Lowercases byte by byte so extensions compare without regard to case, e.g. ".OBJ" becomes
// ".obj". The unsigned char cast keeps bytes above 127 from reaching std::tolower as negative
// values.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A file the proxy reads, other than OBJ: OBJ is a mesh file like any other
// here, imported as a mesh.
bool IsProxyFile(const std::string& path) {
    // OBJ is excluded even when HasProxyExtension accepts it, so "Tree.OBJ" goes to the mesh
    // importer rather than to a proxy.
    const std::string ext = Lower(fs::path(path).extension().string());
    return ext != ".obj" && HasProxyExtension(path);
}

// Looks the class up on every call and throws when the loaded module does not register it, so
// callers never see a null descriptor.
ClassDesc2* ScatterClass() {
    auto* cd = dynamic_cast<ClassDesc2*>(PluginHost::Get().FindClass("NScatter"));
    if (!cd) throw Failure{"the plug-in module offers no NScatter class"};
    return cd;
}

bool IsScatter(Object* obj) {
    ClassDesc2* cd = ScatterClass();
    // The descriptor is fetched before the null test, so a missing class throws even for a null
    // object. A match needs both the superclass id and the class id.
    return obj && obj->SuperClassID() == cd->SuperClassID() && obj->ClassID() == cd->ClassID();
}

// The published interface and the ids of its functions, found by name once.
struct ScatterOps {
    FPInterface* fp = nullptr;
    FunctionID update = FP_NO_FUNCTION, numInstances = FP_NO_FUNCTION, object = FP_NO_FUNCTION, tm = FP_NO_FUNCTION;

    static const ScatterOps& Get() {
        // The static local is built on the first Get call. If the lambda throws, the static is not
        // treated as initialised, so the next call tries the lookup again.
        static const ScatterOps ops = [] {
            ClassDesc2* cd = ScatterClass();
            ScatterOps o;
            for (int i = 0; i < cd->NumInterfaces(); ++i) {
                FPInterface* fp = cd->GetInterfaceAt(i);
                // The loop does not stop at a match, so if several interfaces share the internal
                // name, the last one wins.
                if (fp && std::string_view(fp->GetDesc()->InternalName()) == "ScatterOps") o.fp = fp;
            }
            if (!o.fp) throw Failure{"the NScatter class publishes no ScatterOps interface"};
            // Resolves one function id by name and throws with that name when the interface lacks
            // it. All four ids must resolve for Get to succeed.
            auto id = [&](const char* name) {
                const FPFunctionDef* def = o.fp->GetDesc()->FindFunction(name);
                if (!def) throw Failure{std::string("ScatterOps has no function \"") + name + "\""};
                return def->id;
            };
            o.update = id("update");
            o.numInstances = id("getNumInstances");
            o.object = id("getInstanceObject");
            o.tm = id("getInstanceTm");
            return o;
        }();
        return ops;
    }

    // Any status other than FPS_OK becomes a Failure that names the function. The returned FPValue
    // is read by the caller through the field matching the function's return type.
    FPValue Call(FunctionID fid, const FPParams& params, const char* name) const {
        FPValue result;
        if (fp->Invoke(fid, result, params) != FPS_OK) throw Failure{std::string("ScatterOps.") + name + " failed"};
        return result;
    }
};

// Accepts only a whole, finite number. A leading space is rejected because strtod would skip it,
// and trailing text fails the *end test. ERANGE rejects "1e999" and also underflow such as
// "1e-400". "inf" and "nan" parse but fail isfinite. "2.5" gives true and 2.5.
bool ParseDouble(const std::string& text, double& out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return *end == '\0' && errno == 0 && std::isfinite(out);
}

// Quotes only when needed: a field with a comma, quote, CR or LF is wrapped in quotes, and each
// inner quote is doubled. For example, a"b,c becomes "a""b,c".
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// JSON has no non-finite numbers; they travel as text, as elsewhere in the
// tool's output.
std::string JsonNumber(float v) {
    // NaN and infinities are emitted already quoted, so they land in the JSON as strings while
    // finite values stay bare numbers.
    if (std::isnan(v)) return "\"nan\"";
    if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
    return FloatText(v);
}

// Produces a quoted JSON string literal with its surrounding quotes. Invalid UTF-8 bytes are
// replaced with U+FFFD instead of making dump throw, and ensure_ascii is off, so valid non-ASCII
// text passes through unescaped.
std::string JsonString(const std::string& s) {
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes into a sibling temporary file and renames it over the target in Commit. If the object is
// destroyed without a successful Commit, for example because an exception unwinds a half-written
// list, the temporary file is removed and any existing target stays as it was.
class AtomicFile {
public:
    // The process id in the temporary name keeps two processes writing the same target from
    // sharing one temporary file. Opening failure throws at once, so Out() always has an open
    // stream.
    explicit AtomicFile(std::string path) : path_(std::move(path)), temp_(path_ + ".tmp" + std::to_string(::getpid())) {
        out_.open(temp_, std::ios::binary | std::ios::trunc);
        if (!out_) throw Failure{"cannot write " + path_};
    }
    ~AtomicFile() {
        if (!committed_) {
            out_.close();
            std::error_code ec;
            fs::remove(temp_, ec);
        }
    }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::ostream& Out() { return out_; }
    void Commit() {
        out_.flush();
        // The stream state is captured after the flush and before close, so a write error anywhere
        // earlier, even one that only surfaces at flush time, stops the rename. When Commit
        // throws, committed_ stays false and the destructor deletes the temporary file.
        const bool ok = static_cast<bool>(out_);
        out_.close();
        std::error_code ec;
        if (ok) fs::rename(temp_, path_, ec);
        if (!ok || ec) throw Failure{"cannot write " + path_};
        committed_ = true;
    }

private:
    std::string path_, temp_;
    std::ofstream out_;
    bool committed_ = false;
};

}  // namespace

// A null node gives an empty string rather than a Failure, so error messages can be built for null
// nodes.
std::string NodeName(INode* node) { return node ? ToUtf8(node->GetName()) : std::string(); }

// std::to_chars with no format or precision writes the shortest text that round-trips, independent
// of locale, e.g. 0.1f gives "0.1". 32 characters are more than any float needs.
std::string FloatText(float v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// The node is named after the file stem, so "rocks/boulder.ply" gives "boulder". Proxy files get
// their face count from InspectProxy. Other files are imported into a new triangle object, and an
// import error throws with the importer's message.
FileNode NodeFromFile(const std::string& path) {
    const std::string name = fs::path(path).stem().string();
    FileNode out;
    if (IsProxyFile(path)) {
        ProxyNode proxy(name);
        out.node = proxy.Node();
        out.proxy = true;
        out.faces = InspectProxy(proxy, path).faces;
        return out;
    }
    ImportedMesh imported;
    std::string error;
    if (!ImportMeshFile(path, imported, error)) throw Failure{"cannot import " + path + ": " + error};
    TriObject* tri = CreateNewTriObject();
    // The face count is read before the mesh is moved into the triangle object, because the
    // moved-from mesh can no longer be trusted to report it.
    out.faces = imported.mesh.getNumFaces();
    tri->mesh = std::move(imported.mesh);
    out.node = GetCOREInterface()->CreateObjectNode(tri, FromUtf8(name).c_str());
    return out;
}

bool ParseWeightedFile(const std::string& text, WeightedFile& out, std::string& error) {
    // out starts as the whole text with no weight, so every early return below yields a plain file
    // name.
    out = WeightedFile{text};
    std::error_code ec;
    const size_t colon = text.rfind(':');
    // The last colon is used, so "C:/trees/oak.obj:0.5" splits before "0.5". A text that exists as
    // a path wins before any split. The error code is discarded, so a path that cannot be checked
    // counts as not existing.
    if (colon == std::string::npos || fs::exists(text, ec)) return true;
    double w;
    // "tree.obj:0.5" continues with weight 0.5. "a:b" stays one name because "b" is not a number.
    // The weight's range is not checked here.
    if (!ParseDouble(text.substr(colon + 1), w)) return true;  // a name with a colon in it
    if (colon == 0) {
        error = "\"" + text + "\" names no file";
        return false;
    }
    out.file = text.substr(0, colon);
    out.weight = w;
    out.weighted = true;
    return true;
}

// ---------------------------------------------------------------------------

ScatterNode ScatterNode::Create(const std::string& nodeName) {
    // The host creates the instance from the descriptor. A created object that is not an Object
    // throws before any node is made.
    auto* obj = dynamic_cast<Object*>(PluginHost::Get().Create(ScatterClass()));
    if (!obj) throw Failure{"NScatter is not a scene object"};
    INode* node = GetCOREInterface()->CreateObjectNode(obj, FromUtf8(nodeName).c_str());
    return ScatterNode(node, obj);
}

ScatterNode ScatterNode::Of(INode* node) {
    Object* obj = node ? node->GetObjectRef() : nullptr;
    // A null node yields a null object, so it too ends in this Failure, with an empty node name in
    // the message.
    if (!IsScatter(obj)) throw Failure{"node " + NodeName(node) + " shows no scatter"};
    return ScatterNode(node, obj);
}

// Only the node's object reference is tested. IsScatter throws when the class is missing, but only
// once the scene has at least one node.
std::vector<INode*> ScatterNode::FindAll() {
    std::vector<INode*> out;
    for (INode* n : GetCOREInterface()->AllNodes())
        if (IsScatter(n->GetObjectRef())) out.push_back(n);
    return out;
}

IParamBlock2* ScatterNode::Block() const {
    // The scatter keeps its parameters in the block with id 0. Block, Id and Set each fetch it
    // afresh on every call.
    IParamBlock2* pb = scatter_->GetParamBlockByID(0);
    if (!pb) throw Failure{"the scatter has no parameter block"};
    return pb;
}

ParamID ScatterNode::Id(std::string_view param) const {
    const ParamDef* def = Block()->GetDesc()->FindByName(param);
    if (!def) throw Failure{"the scatter has no parameter \"" + std::string(param) + "\""};
    return def->id;
}

// Passes the value, tab index and time to the scripting setter, which reports its reason in error.
// That reason is appended to the Failure.
void ScatterNode::Set(std::string_view param, const PB2Value& value, TimeValue t, int tabIndex) {
    std::string error;
    if (!ScriptSetParam(Block(), param, value, error, tabIndex, t)) throw Failure{"cannot set " + error};
}

namespace {
// at is the table size before the append, so it is the new entry's index. With three entries and
// weight 0.4, the node goes in at index 3, and index 3 of the weight table is set to 0.4. A weight
// of exactly 1.0 makes no set call. The validator runs first, so a refused node never enters the
// table.
void AddToTable(ScatterNode& s, const char* table, const char* weights, const char* role, INode* node, double weight,
                TimeValue t) {
    IParamBlock2* pb = s.Block();
    const ParamID id = s.Id(table);
    PB2Value v(static_cast<ReferenceTarget*>(node));
    const int at = pb->Count(id);
    if (!pb->Validate(id, v, at)) throw Failure{NodeName(node) + " cannot be " + role};
    pb->Append(id, 1, &v);
    if (weight != 1.0) s.Set(weights, PB2Value(weight), t, at);
}

std::vector<INode*> TableNodes(const ScatterNode& s, const char* table) {
    IParamBlock2* pb = s.Block();
    const ParamID id = s.Id(table);
    std::vector<INode*> out;
    // Entries are read at time 0. Empty entries come back as null pointers rather than being
    // skipped.
    for (int i = 0; i < pb->Count(id); ++i) out.push_back(pb->GetINode(id, 0, i));
    return out;
}
}  // namespace

void ScatterNode::AddDistributionObject(INode* node, double density, TimeValue t) {
    AddToTable(*this, "distributionObjects", "distributionObjectsDensity",
               "a distribution object (it gives no triangle mesh)", node, density, t);
}

void ScatterNode::AddScatteredObject(INode* node, double frequency, TimeValue t) {
    AddToTable(*this, "scatteredObjects", "scatteredObjectsFrequency",
               "a scattered object (only meshes, Nimbal lights and proxies can)", node, frequency, t);
}

std::vector<INode*> ScatterNode::DistributionObjects() const { return TableNodes(*this, "distributionObjects"); }
std::vector<INode*> ScatterNode::ScatteredObjects() const { return TableNodes(*this, "scatteredObjects"); }

void ScatterNode::Update(const Point3& renderCamera, TimeValue t) {
    const ScatterOps& ops = ScatterOps::Get();
    // The time travels as a plain integer argument, and the camera position is passed by value as
    // a point.
    ops.Call(ops.update, {FPValue::Ref(scatter_), FPValue::Point(renderCamera), FPValue::Int(t)}, "update");
}

int ScatterNode::NumInstances() {
    const ScatterOps& ops = ScatterOps::Get();
    return ops.Call(ops.numInstances, {FPValue::Ref(scatter_)}, "getNumInstances").i;
}

INode* ScatterNode::InstanceObject(int i) {
    const ScatterOps& ops = ScatterOps::Get();
    return ops.Call(ops.object, {FPValue::Ref(scatter_), FPValue::Int(i)}, "getInstanceObject").n;
}

InstanceRecord ScatterNode::Instance(int i) {
    const ScatterOps& ops = ScatterOps::Get();
    const FPParams params{FPValue::Ref(scatter_), FPValue::Int(i)};
    InstanceRecord r;
    // Both calls share one argument list, so the object and the transform come from the same
    // index.
    r.node = ops.Call(ops.object, params, "getInstanceObject").n;
    r.tm = ops.Call(ops.tm, params, "getInstanceTm").m;
    return r;
}

void ScatterNode::ForEachInstance(const std::function<void(int, const InstanceRecord&)>& each) {
    const ScatterOps& ops = ScatterOps::Get();
    // The count is read once before the loop, so the loop runs exactly that many times. A failing
    // call throws partway through, after earlier callbacks have already run.
    const int count = NumInstances();
    // One argument list for the whole run: millions of instances are read.
    FPParams params{FPValue::Ref(scatter_), FPValue::Int(0)};
    FPValue result;
    for (int i = 0; i < count; ++i) {
        // Only the index slot changes between calls. result is overwritten by each Invoke, so its
        // fields are copied into r right away.
        params[1].i = i;
        InstanceRecord r;
        if (ops.fp->Invoke(ops.object, result, params) != FPS_OK) throw Failure{"ScatterOps.getInstanceObject failed"};
        r.node = result.n;
        if (ops.fp->Invoke(ops.tm, result, params) != FPS_OK) throw Failure{"ScatterOps.getInstanceTm failed"};
        r.tm = result.m;
        each(i, r);
    }
}

// ---------------------------------------------------------------------------

bool IsInstanceFileName(const std::string& path) {
    // Matches in any case, so "out.JSON" is true and "out.txt" is false.
    const std::string ext = Lower(fs::path(path).extension().string());
    return ext == ".csv" || ext == ".json";
}

void WriteInstances(ScatterNode& scatter, const std::string& path) {
    // Any extension other than .json, including .csv, is written as CSV.
    const bool json = Lower(fs::path(path).extension().string()) == ".json";
    AtomicFile file(path);
    ProgressBar bar(scatter.NumInstances(), true);
    auto progress = [&](int i) {
        // The bar is updated only when the low 16 bits of the index are zero, i.e. at instances 0,
        // 65536, 131072 and so on.
        if ((i & 0xFFFF) == 0) bar.Update(i, path);
    };
    std::ostream& out = file.Out();
    // Names are looked up once per scattered node, not once per instance.
    INode* lastNode = nullptr;
    std::string lastName;
    auto nameOf = [&](INode* n) -> const std::string& {
        // The cache holds the already encoded name: the JSON literal with its quotes, or the CSV
        // field. An empty CSV name never counts as cached and is looked up again each time.
        if (n != lastNode || lastName.empty()) {
            lastNode = n;
            lastName = json ? JsonString(NodeName(n)) : CsvField(NodeName(n));
        }
        return lastName;
    };
    if (json) {
        out << "{\"instances\": [";
        scatter.ForEachInstance([&](int i, const InstanceRecord& r) {
            progress(i);
            // The first record follows a bare newline and each later one follows ",\n", so the
            // array never gets a trailing comma.
            out << (i ? ",\n" : "\n") << "  {\"instance\": " << i << ", \"object\": " << nameOf(r.node)
                << ", \"tm\": [";
            // The four rows of three numbers make a 4×3 nested array. JsonNumber quotes any
            // non-finite component.
            for (int row = 0; row < 4; ++row) {
                const Point3 p = r.tm.GetRow(row);
                out << (row ? ", [" : "[") << JsonNumber(p.x) << ", " << JsonNumber(p.y) << ", " << JsonNumber(p.z)
                    << "]";
            }
            out << "]}";
        });
        out << "\n]}\n";
    } else {
        // 14 columns: the index, the object name, then 12 transform values written row by row.
        out << "instance,object,r0x,r0y,r0z,r1x,r1y,r1z,r2x,r2y,r2z,r3x,r3y,r3z\n";
        scatter.ForEachInstance([&](int i, const InstanceRecord& r) {
            progress(i);
            out << i << ',' << nameOf(r.node);
            for (int row = 0; row < 4; ++row) {
                const Point3 p = r.tm.GetRow(row);
                out << ',' << FloatText(p.x) << ',' << FloatText(p.y) << ',' << FloatText(p.z);
            }
            out << '\n';
        });
    }
    // The rename happens only after every instance has been written. An exception before this
    // point leaves the target untouched.
    file.Commit();
}

// ---------------------------------------------------------------------------

namespace {
Point3 ColorOf(DWORD rgb) {
    // Red sits in bits 0–7, green in bits 8–15 and blue in bits 16–23. For example, 0x00FF8000
    // gives (0, 0.502, 1).
    return Point3(float(rgb & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float((rgb >> 16) & 0xFF) / 255.0f);
}
}  // namespace

TopViewPicture::Size DrawPreview(ScatterNode& scatter, TimeValue t, const std::string& path, int longSide) {
    // Two viewports' worth of records: the distribution objects in
    // wireframe, the scatter as it draws itself.
    ViewExp wires, shaded;
    GraphicsWindow* gw = wires.getGW();
    for (INode* node : scatter.DistributionObjects()) {
        // Each distribution object is evaluated at t. Nodes that are null or yield no object are
        // skipped without error.
        Object* obj = node ? node->EvalWorldState(t).obj : nullptr;
        if (!obj) continue;
        gw->setColor(LINE_COLOR, ColorOf(node->GetWireColor()));
        gw->setColor(FILL_COLOR, ColorOf(node->GetWireColor()));
        // Line and fill colours are both set to the node's wire colour just before it draws, since
        // its Display call records with the window's current colours.
        obj->Display(t, node, &wires, 0);
    }
    // As a viewport draws an object: its own drawing, then its render items.
    scatter.Scatter()->Display(t, scatter.Node(), &shaded, 0);
    // The render items are drawn only when the object offers the display interface and both
    // PrepareDisplay and UpdatePerNodeItems succeed. They are drawn with the node's object
    // transform at t.
    if (auto* display = static_cast<IObjectDisplay2*>(scatter.Scatter()->GetInterface(IOBJECT_DISPLAY2_INTERFACE_ID))) {
        const UpdateDisplayContext context{t};
        UpdateNodeContext nodeContext{scatter.Node()};
        IRenderItemContainer items;
        if (display->PrepareDisplay(context) && display->UpdatePerNodeItems(context, nodeContext, items))
            DrawRenderItems(shaded.getGW(), items, scatter.Node()->GetObjectTM(t));
    }
    TopViewPicture picture;
    // The two recordings are layered in this order, with the flag separating the wire records from
    // the shaded ones.
    picture.Add(wires.getGW()->Records(), true);
    picture.Add(shaded.getGW()->Records(), false);
    return picture.WritePng(path, longSide);
}

// ---------------------------------------------------------------------------

std::string GenerationFailure(const std::vector<std::string>& lines) {
    // Scans from the newest line back, so only the last generation decides. A "took" line means it
    // succeeded. "Updating scatter failed: no distribution objects" becomes "the scatter could not
    // be generated: no distribution objects". rfind with position 0 is a prefix test.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->rfind("Updating scatter took ", 0) == 0) return {};
        if (it->rfind("Updating scatter failed", 0) == 0) {
            const size_t colon = it->find(": ");
            return "the scatter could not be generated" + (colon == std::string::npos ? "" : it->substr(colon));
        }
    }
    return {};
}

}  // namespace cli
