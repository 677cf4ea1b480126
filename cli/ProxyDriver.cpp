/*
 * Drives the NProxy plug-in class the way the host would: the class is looked up through
 * PluginHost on each use, instances are created from it, parameters are set by script name, and
 * results are read back from the render mesh, the rollout's controls and the functions of its
 * ProxyFp interface. Two facts are found once and cached in function statics: the file extensions,
 * parsed from the filename parameter's file filter, and the id of the rollout's status label.
 * ProxyNode ties a proxy to a scene node and keeps the debug log of its last Load, which
 * RefusalReason and LoadFailure read to explain a refused file. Unit parsing and the CLI11
 * validators the commands share sit beside it.
 */
#include "ProxyDriver.h"

#include "CoreLog.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace cli {
namespace {

// One accepted spelling of a unit: name is compared with the lowercased input, type goes to
// SetSystemUnitInfo, and shortName is what SceneUnit carries for output; both strings are
// literals, so SceneUnit may keep the pointer.
struct UnitName {
    const char* name;
    int type;
    const char* shortName;
};

// clang-format off
const UnitName kUnits[] = {
    {"mm", UNITS_MILLIMETERS, "mm"},
    {"millimeters", UNITS_MILLIMETERS, "mm"},
    {"millimetres", UNITS_MILLIMETERS, "mm"},
    {"cm", UNITS_CENTIMETERS, "cm"},
    {"centimeters", UNITS_CENTIMETERS, "cm"},
    {"centimetres", UNITS_CENTIMETERS, "cm"},
    {"m", UNITS_METERS, "m"},
    {"meters", UNITS_METERS, "m"},
    {"metres", UNITS_METERS, "m"},
    {"km", UNITS_KILOMETERS, "km"},
    {"kilometers", UNITS_KILOMETERS, "km"},
    {"kilometres", UNITS_KILOMETERS, "km"},
    {"in", UNITS_INCHES, "in"},
    {"inches", UNITS_INCHES, "in"},
    {"ft", UNITS_FEET, "ft"},
    {"feet", UNITS_FEET, "ft"},
    {"mi", UNITS_MILES, "mi"},
    {"miles", UNITS_MILES, "mi"},
};
// clang-format on

std::string Lower(std::string_view text) {
    std::string s(text);
    // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative
    // values, which it does not accept.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The size test comes first so the start offset cannot wrap below zero; for "rock.obj" and ".obj"
// the compare starts at offset 4 and covers 4 characters.
bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Looked up anew on every call; throws Failure when the host knows no NProxy class or its
// descriptor is not a ClassDesc2.
ClassDesc2* ProxyClass() {
    auto* cd = dynamic_cast<ClassDesc2*>(PluginHost::Get().FindClass("NProxy"));
    if (!cd) throw Failure{"the plug-in module offers no NProxy class"};
    return cd;
}

}  // namespace

const std::vector<std::string>& ProxyFileExtensions() {
    // Built on the first call only; if the initializer throws, the static stays unset and the next
    // call runs it again.
    static const std::vector<std::string> extensions = [] {
        ClassDesc2* cd = ProxyClass();
        ParamBlockDesc2* desc = cd->GetParamBlockDesc(0);
        const ParamDef* def = desc ? desc->FindByName("filename") : nullptr;
        if (!def || !def->fileTypes) throw Failure{"the proxy names no file types"};
        // "Label|*.a;*.b|": the patterns between the first two bars.
        const std::string filter = ToUtf8(cd->GetRsrcString(def->fileTypes));
        // For "Proxies|*.nproxy;*.obj|" first is 7 and second 22; the loop takes "*.nproxy" (8 to
        // 16) and "*.obj" (17 to 22) and yields ".nproxy" and ".obj". With no bar at all, at
        // starts at the end and nothing is found; with only one bar, second is npos and the
        // patterns run to the end of the string.
        const size_t first = filter.find('|');
        const size_t second = first == std::string::npos ? first : filter.find('|', first + 1);
        std::vector<std::string> found;
        size_t at = first == std::string::npos ? filter.size() : first + 1;
        while (at < second && at < filter.size()) {
            const size_t end = std::min(filter.find(';', at), second);
            std::string pattern = filter.substr(at, end - at);
            // Only patterns starting with "*." count; substr(1) keeps the dot, so "*.OBJ" becomes
            // ".obj" and the suffix tests need the dot to match.
            if (pattern.rfind("*.", 0) == 0) found.push_back(Lower(pattern.substr(1)));
            at = end + 1;
        }
        if (found.empty()) throw Failure{"the proxy's file filter names no extension"};
        return found;
    }();
    return extensions;
}

// Case-insensitive suffix test against the cached list; on first use it can throw Failure like
// ProxyFileExtensions.
bool HasProxyExtension(const std::string& path) {
    const std::string lower = Lower(path);
    for (const std::string& ext : ProxyFileExtensions())
        if (EndsWith(lower, ext)) return true;
    return false;
}

void AddProxyFormatsFooter(CLI::App* cmd) {
    cmd->footer([] {
        // A Failure from the lookup is caught and turned into an empty footer, so a missing class
        // or filter does not throw out of the help output.
        try {
            std::string list;
            // Joins with ", ", e.g. "Proxy files: .nproxy, .obj".
            for (const std::string& ext : ProxyFileExtensions()) list += (list.empty() ? "" : ", ") + ext;
            return "Proxy files: " + list;
        } catch (const Failure&) {
            return std::string();
        }
    });
}

namespace {

// Created through the host; the result must be a GeomObject, since RenderMesh and the bound-box
// query in DescribeProxy use it as one.
GeomObject* NewProxy() {
    auto* proxy = dynamic_cast<GeomObject*>(PluginHost::Get().Create(ProxyClass()));
    if (!proxy) throw Failure{"NProxy is not a geometric object"};
    return proxy;
}

// The rollout's status line is the control that reads "[No proxy loaded]"
// on a proxy without a file; found once on such a proxy.
int StatusControlId() {
    // The probe proxy lives only inside this initializer, held by RefHolder while its rollout is
    // opened and closed. If several controls carry the text, the last one wins. A zero id is
    // cached too, so a class without the label throws on every call without probing again.
    static const int id = [] {
        RefHolder probe(NewProxy());
        Animatable* obj = probe.Get();
        Interface* ip = GetCOREInterface();
        ClassDesc2* cd = ProxyClass();
        // The control search runs between BeginEditParams and EndEditParams, the span in which the
        // rollout is open.
        obj->BeginEditParams(ip, 0, nullptr);
        int found = 0;
        if (IParamMap2* map = cd->GetParamMap(cd->GetParamBlockDesc(0), 0)) {
            for (const auto& child : map->GetHWnd()->children)
                if (ToUtf8(child->text) == "[No proxy loaded]") found = child->id;
        }
        obj->EndEditParams(ip, 0, nullptr);
        return found;
    }();
    if (!id) throw Failure{"the proxy's rollout shows no status line"};
    return id;
}

// Searched by internal name on each call; the first interface named "ProxyFp" is used and null
// entries are skipped.
FPInterface* ProxyFp() {
    ClassDesc2* cd = ProxyClass();
    for (int i = 0; i < cd->NumInterfaces(); ++i) {
        FPInterface* fp = cd->GetInterfaceAt(i);
        if (fp && std::string_view(fp->GetDesc()->InternalName()) == "ProxyFp") return fp;
    }
    throw Failure{"the NProxy class publishes no ProxyFp interface"};
}

// The mesh a renderer would get; deleted when the proxy says so.
struct RenderMesh {
    Mesh* mesh = nullptr;
    BOOL needDelete = FALSE;
    // GetRenderMesh fills needDelete; the View is a default one made only for this call, and the
    // time is the scene's current time.
    explicit RenderMesh(ProxyNode& proxy) {
        View view;
        mesh = proxy.Object()->GetRenderMesh(GetCOREInterface()->GetTime(), proxy.Node(), view, needDelete);
    }
    // Deletes only a mesh the proxy handed over; a mesh it keeps is left to it.
    ~RenderMesh() {
        if (needDelete) delete mesh;
    }
    RenderMesh(const RenderMesh&) = delete;
    RenderMesh& operator=(const RenderMesh&) = delete;
};

class NameOnlyMtl : public Mtl {
public:
    void GetClassName(MSTR& s) const override { s = u"Material"; }
};

}  // namespace

// Exact match after lowercasing, so "Metres" gives {UNITS_METERS, "m"} while "meter" or " m" fail;
// on failure unit is left as passed in.
bool ParseUnit(std::string_view text, SceneUnit& unit) {
    const std::string key = Lower(text);
    for (const UnitName& u : kUnits) {
        if (key == u.name) {
            unit = SceneUnit{u.type, u.shortName};
            return true;
        }
    }
    return false;
}

// A fixed text, not built from kUnits, so a unit added to the table must be added here too for
// help and error messages to show it.
std::string UnitNames() { return "mm, cm, m, km, in, ft, mi"; }

void UseUnit(const SceneUnit& unit) { GetCOREInterface()->SetSystemUnitInfo(unit.type, 1.0f); }

// PluginHost::Get() is called first with its result unused; the scene is reset before the unit is
// set.
UnitScene::UnitScene(const std::string& units) {
    PluginHost::Get();
    GetCOREInterface()->ResetScene();
    SceneUnit unit{UNITS_INCHES, "in"};
    // An unknown name is ignored and the inch stays; on the scatter command's --units,
    // UnitValidator refuses such names earlier.
    if (!units.empty()) ParseUnit(units, unit);
    UseUnit(unit);
    unit_ = unit.name;
}

UnitScene::~UnitScene() { GetCOREInterface()->ResetScene(); }

CLI::Validator UnitValidator() {
    return CLI::Validator(
        [](std::string& s) {
            SceneUnit u;
            return ParseUnit(s, u) ? std::string() : "unknown unit '" + s + "' (one of " + UnitNames() + ")";
        },
        "UNIT");
}

CLI::Validator NumberIn(double lo, double hi, bool whole) {
    // Fifteen significant digits print the bounds as typed: 1e9 shows as 1000000000, -1e5 as
    // -100000.
    auto text = [](double v) {
        std::ostringstream s;
        s.precision(15);
        s << v;
        return s.str();
    };
    const std::string range = text(lo) + " to " + text(hi);
    const std::string shown = std::string(whole ? "INT" : "NUMBER") + " in [" + text(lo) + " - " + text(hi) + "]";
    return CLI::Validator(
        [lo, hi, whole, range](std::string& s) {
            const std::string expected = std::string(whole ? "expects a whole number" : "expects a number") + " from " +
                                         range + ", got \"" + s + "\"";
            // Empty text and a leading space are refused here because strtod and strtoll skip
            // leading whitespace and would accept " 5".
            if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return expected;
            char* end = nullptr;
            errno = 0;
            double v;
            // Whole numbers go through strtoll, so "2.5" stops at the dot and fails the end test
            // below, and a value beyond long long sets errno to ERANGE.
            if (whole) v = static_cast<double>(std::strtoll(s.c_str(), &end, 10));
            else v = std::strtod(s.c_str(), &end);
            // Every test must pass: whole text consumed, no range error, finite, and within [lo,
            // hi] inclusive; NumberIn(16, 4096, true) given "8000" returns the "expects a whole
            // number from 16 to 4096" message. The text itself is never rewritten.
            if (*end != '\0' || errno != 0 || !std::isfinite(v) || v < lo || v > hi) return expected;
            return std::string();
        },
        shown);
}

CLI::Validator Choice(const std::vector<std::pair<std::string, int>>& names) {
    std::string list, shown;
    // For {none, dot, box} list becomes "none, dot or box" and shown "{none|dot|box}"; with two
    // names, "congruent or halton".
    for (size_t i = 0; i < names.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i].first;
        shown += (i == 0 ? "{" : "|") + names[i].first;
    }
    shown += "}";
    return CLI::Validator(
        [names, list](std::string& s) {
            const std::string key = Lower(s);
            for (const auto& [name, value] : names) {
                // Either the lowercased name or the number's own text matches, and s is rewritten
                // to the number: "HALTON" or "1" both leave "1" for the integer option.
                if (key == name || key == std::to_string(value)) {
                    s = std::to_string(value);
                    return std::string();
                }
            }
            return "expects " + list + ", got \"" + s + "\"";
        },
        shown);
}

bool HasExtension(const std::string& path, std::string_view extension) {
    // Both sides are lowercased, so "A.PNG" matches ".png"; only a suffix is compared, so the
    // extension needs its dot.
    return EndsWith(Lower(path), Lower(extension));
}

// The first matching extension, without its dot, names the format: "Rock.OBJ" gives "obj"; a name
// matching none falls back to "nproxy".
std::string ProxyFormatName(const std::string& fileName) {
    const std::string lower = Lower(fileName);
    for (const std::string& ext : ProxyFileExtensions())
        if (EndsWith(lower, ext)) return ext.substr(1);
    return "nproxy";
}

ProxyNode::ProxyNode(const std::string& nodeName) {
    proxy_ = NewProxy();
    node_ = GetCOREInterface()->CreateObjectNode(proxy_, FromUtf8(nodeName).c_str());
}

// Writes into parameter block 0; the text ScriptSetParam reports becomes the Failure message.
void ProxyNode::Set(std::string_view param, const PB2Value& value) {
    std::string error;
    if (!ScriptSetParam(proxy_->GetParamBlock(0), param, value, error)) throw Failure{error};
}

// Opens the rollout, reads the label with the cached id and closes it again; the result is empty
// when there is no param map or no such control. StatusControlId may throw before the rollout is
// opened.
std::string ProxyNode::StatusText() {
    const int id = StatusControlId();
    Interface* ip = GetCOREInterface();
    ClassDesc2* cd = ProxyClass();
    proxy_->BeginEditParams(ip, 0, nullptr);
    std::string text;
    if (IParamMap2* map = cd->GetParamMap(cd->GetParamBlockDesc(0), 0))
        if (HWND label = GetDlgItem(map->GetHWnd(), id)) text = ToUtf8(GetWindowText(label));
    proxy_->EndEditParams(ip, 0, nullptr);
    return text;
}

// The temporary RenderMesh is destroyed at the end of the statement, freeing the mesh when the
// proxy asked for that.
bool ProxyNode::Loaded() { return RenderMesh(*this).mesh != nullptr; }

Failure LoadFailure(ProxyNode& proxy, const std::string& file) {
    const std::string reason = proxy.RefusalReason();
    return Failure{"Error loading proxy: " + file + " (" + proxy.StatusText() + ")" +
                   (reason.empty() ? "" : "\n  " + reason)};
}

void ProxyNode::Load(const std::string& file) {
    // loadLog_ is replaced by the lines WithDebugLog gathers while the filename is set, so
    // RefusalReason sees only this load.
    loadLog_ = WithDebugLog([&] { Set("filename", PB2Value(file.c_str())); });
}

std::string ProxyNode::RefusalReason() const {
    // The formats log "<format>: ... '<path>': <reason>"; the proxy logs a
    // file that holds no faces.
    static const char* const formats[] = {
        "NProxyFormat: ", "NMeshFormat: ", "ZipMeshFormat: ", "NBinFormat: ", "ObjFormat: "};
    // Walks the log newest first and stops at the first line it recognises: a no-faces line gives
    // a fixed reason, a format line gives the text after its last "': ", e.g. "ObjFormat: cannot
    // read 'a.obj': bad face" gives "bad face". A format line without "': " returns empty without
    // looking at older lines.
    for (auto line = loadLog_.rbegin(); line != loadLog_.rend(); ++line) {
        if (line->rfind("Proxy file holds no faces: ", 0) == 0) return "the file holds no faces";
        for (const char* prefix : formats) {
            if (line->rfind(prefix, 0) != 0) continue;
            const size_t quoted = line->rfind("': ");
            return quoted == std::string::npos ? std::string() : line->substr(quoted + 3);
        }
    }
    return {};
}

ProxyInfo InspectProxy(ProxyNode& proxy, const std::string& file) {
    proxy.Load(file);
    return DescribeProxy(proxy, file);
}

// The status text is read before the mesh is requested, and the mesh lives only inside the inner
// block, so it is released before the bound box and ProxyFp calls.
ProxyInfo DescribeProxy(ProxyNode& proxy, const std::string& file) {
    ProxyInfo info;
    info.file = file;
    info.format = ProxyFormatName(file);
    info.statusText = proxy.StatusText();
    {
        RenderMesh render(proxy);
        // No render mesh means the file was not read; LoadFailure then gathers the status line and
        // the logged reason.
        if (!render.mesh) throw LoadFailure(proxy, file);
        const Mesh& mesh = *render.mesh;
        // needDelete set means the proxy handed over a fresh mesh, reported as 1; a mesh it keeps
        // is reported as 2.
        info.status = render.needDelete ? 1 : 2;
        info.vertices = mesh.getNumVerts();
        info.faces = mesh.getNumFaces();
        const MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
        info.normals = normals ? normals->GetNumNormals() : 0;
        info.channelSlots = mesh.getNumMaps();
        // Only supported channels with at least one map vertex count, while channelSlots keeps
        // every slot.
        for (int ch = 0; ch < mesh.getNumMaps(); ++ch)
            if (mesh.mapSupport(ch) && mesh.getNumMapVerts(ch) > 0) ++info.mapChannels;
    }
    Interface* ip = GetCOREInterface();
    Box3 box;
    // The bound box is asked of the proxy at the current time through the active view.
    proxy.Object()->GetLocalBoundBox(ip->GetTime(), proxy.Node(), &ip->GetActiveViewExp(), box);
    info.bboxMin = {box.pmin.x, box.pmin.y, box.pmin.z};
    info.bboxMax = {box.pmax.x, box.pmax.y, box.pmax.z};
    info.originalMaterialName = OriginalName(proxy.Node(), true);
    info.originalObjectName = OriginalName(proxy.Node(), false);
    return info;
}

// fromScene takes the proxy node, the source node and the file as a host string; any non-zero
// integer result is true, and a failed invocation is a Failure rather than false.
bool FromScene(INode* proxyNode, INode* source, const std::string& file) {
    FPValue result;
    const FPStatus status = ProxyFp()->Invoke(
        "fromScene", result, {FPValue::Node(proxyNode), FPValue::Node(source), FPValue::String(FromUtf8(file))});
    if (status != FPS_OK) throw Failure{"ProxyFp.fromScene could not be called"};
    return result.i != 0;
}

std::string OriginalName(INode* proxyNode, bool material) {
    FPValue result;
    // One call serves both names, choosing the function by the flag; the returned string goes
    // through ToUtf8.
    const char* fn = material ? "originalMaterialName" : "originalObjectName";
    if (ProxyFp()->Invoke(fn, result, {FPValue::Node(proxyNode)}) != FPS_OK)
        throw Failure{std::string("ProxyFp.") + fn + " could not be called"};
    return ToUtf8(result.s);
}

// The UI service is cleared and given root as the script answer before the click, the progress
// observer forwards each host event to progress, and message-box echo is switched off. Closing
// undoes all of this and closes the rollout on every exit, including a throw; declared after
// proxy, it is destroyed first, so EndEditParams runs while the proxy is still held.
std::string ConvertDirectory(const std::string& root, const std::function<void(int, const std::string&)>& progress) {
    Interface* ip = GetCOREInterface();
    ClassDesc2* cd = ProxyClass();
    RefHolder proxy(NewProxy());
    UiService& ui = UiService::Get();
    ui.Clear();
    ui.ScriptPath(FromUtf8(root));
    ip->SetProgressObserver([&progress](const Interface::ProgressEvent& e) { progress(e.percent, ToUtf8(e.title)); });
    // The caller prints the report; the box is not echoed as well.
    PluginHost::EchoMessageBoxes(false);
    struct Closing {
        Interface* ip;
        Animatable* obj;
        ~Closing() {
            ip->SetProgressObserver(nullptr);
            PluginHost::EchoMessageBoxes(true);
            obj->EndEditParams(ip, 0, nullptr);
            UiService::Get().Clear();
        }
    } closing{ip, proxy.Get()};
    proxy.Get()->BeginEditParams(ip, 0, nullptr);
    IParamMap2* map = cd->GetParamMap(cd->GetParamBlockDesc(0), 0);
    HostWindow* button = nullptr;
    if (map) {
        for (const auto& child : map->GetHWnd()->children)
            if (ToUtf8(child->text) == "Convert proxies in directory...") button = child.get();
    }
    // If several children carry the caption the last wins; no map or no such child is a Failure,
    // and Closing still closes the rollout.
    if (!button) throw Failure{"the proxy's rollout shows no conversion button"};
    // A WM_COMMAND carrying BN_CLICKED and the button's id is what a click on a push button sends,
    // so the rollout's handler runs as if it were pressed.
    map->Send(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(button->id), BN_CLICKED), 0);
    // The report is the first recorded message box captioned "Conversion result"; other boxes are
    // ignored.
    for (const UiRecord& r : ui.Records())
        if (r.kind == UiRecord::MessageBox && ToUtf8(r.caption) == "Conversion result") return ToUtf8(r.text);
    return {};
}

Mtl* NamedMaterial(const std::string& name) {
    // Returned as a raw pointer; no reference is kept here.
    auto* mtl = new NameOnlyMtl();
    mtl->SetName(FromUtf8(name));
    return mtl;
}

}  // namespace cli
