/*
 * Registers the proxy class with the host (its strings, rollout, descriptor and parameter block)
 * and answers what the host and renderers ask of an object whose mesh lives in a file. Setting
 * "filename" or "cacheInRam" runs ProxyPBAccessor::Set, which calls fileNameChanged or
 * cacheInRamChanged to read the file into ProxyData. reapplyParameters sets both values again, and
 * that is how a loaded scene, a clone and a change of units read the file again. Each query calls
 * ensureLoaded first, so a file that was not found is retried. A file whose mesh is not kept in
 * memory is read again for each render mesh or conversion.
 */
#include "Proxy/Proxy.h"

#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "Proxy/ProxyUi.h"
#include "Resources.h"
#include "ViewportDraw.h"
#include "core-interface/Debug.h"

namespace Nimbal {

namespace {
// Upper end of the icon size's range, so the range has no upper bound.
constexpr double INF = std::numeric_limits<double>::infinity();

// String ids for the block and the rollout. From IDS_FILENAME on, each id is one more than the one
// before: IDS_CACHE_IN_RAM is 11011 and IDS_CONVERT_DIRECTORY_TOOLTIP is 11023.
enum : int {
    IDS_PROXY_PB = 11000,
    IDS_PROXY_ROLLOUT_0 = 11001,
    IDS_FILENAME = 11010,
    IDS_CACHE_IN_RAM,
    IDS_VIEWPORT_VISUALIZATION_METHOD,
    IDS_POINT_CLOUD_DISPLAYED,
    IDS_VIEWPORT_ICON_SIZE,
    IDS_FILENAME_TOOLTIP,
    IDS_CACHE_IN_RAM_TOOLTIP,
    IDS_SOLID_BOUNDING_BOX,
    IDS_WIRE_BOUNDING_BOX,
    IDS_POINT_CLOUD,
    IDS_FULL_MESH,
    IDS_PROXY_FILE_FILTER,
    IDS_PICK_TOOLTIP,
    IDS_CONVERT_DIRECTORY_TOOLTIP,
};

// Built from the table of formats before the strings are registered.
const std::string fileFilter = proxyFileFilter();

// clang-format off
const StringTable strings{
    {IDS_PROXY_PB, "Proxy paramblock"},
    {IDS_PROXY_ROLLOUT_0, "Nimbal Proxy"},
    {IDS_FILENAME, "filename"},
    {IDS_CACHE_IN_RAM, "cacheInRam"},
    {IDS_VIEWPORT_VISUALIZATION_METHOD, "viewportVisualizationMethod"},
    {IDS_POINT_CLOUD_DISPLAYED, "pointCloudDisplayed"},
    {IDS_VIEWPORT_ICON_SIZE, "viewportIconSize"},
    {IDS_FILENAME_TOOLTIP, "Loads an existing proxy object from a file"},
    {IDS_CACHE_IN_RAM_TOOLTIP,
     "Do not flush the model from RAM between renders. Increases scene parsing speed and memory consumption when "
     "enabled."},
    {IDS_SOLID_BOUNDING_BOX, "Solid bounding box"},
    {IDS_WIRE_BOUNDING_BOX, "Wire bounding box"},
    {IDS_POINT_CLOUD, "Point cloud"},
    {IDS_FULL_MESH, "Full mesh"},
    {IDS_PROXY_FILE_FILTER, fileFilter.c_str()},
    {IDS_PICK_TOOLTIP, "Creates a new proxy from an object picked from the scene."},
    {IDS_CONVERT_DIRECTORY_TOOLTIP,
     "Prompts for a directory, and converts all proxies in that directory, and in its subdirectories, to the latest "
     "Nimbal format (.nproxy). Original proxy files are preserved."},
};
// clang-format on

// clang-format off
const DialogTable dialogs{
    {PROXY_DIALOG, "Nimbal Proxy",
     {{IDC_FILENAME, "button", "[Load proxy file...]"},
      {IDC_CACHE_IN_RAM, "check", "Cache in RAM"},
      {IDC_PREVIZ_SOLID_BOX, "radio", "Solid bounding box"},
      {IDC_PREVIZ_WIRE_BOX, "radio", "Wire bounding box"},
      {IDC_PREVIZ_POINT_CLOUD, "radio", "Point cloud"},
      {IDC_PREVIZ_FULL_MESH, "radio", "Full mesh"},
      {IDC_DENSITY, "spinner", "Point cloud displayed:"},
      {IDC_ICON_SIZE, "spinner", "Viewport icon size:"},
      {IDC_PICK_FROM_SCENE, "button", "Create from scene object"},
      {IDC_CONVERT_DIRECTORY, "button", "Convert proxies in directory..."},
      {IDC_STATUS, "label", "[No proxy loaded]"}}},
};
// clang-format on

class ProxyCd : public ClassDescCommon {
public:
    // The class id identifies the class in saved scenes, so changing it breaks the link to
    // existing proxies.
    ProxyCd() : ClassDescCommon("Nimbal", "NProxy", GEOMOBJECT_CLASS_ID, Class_ID(0x2B0264BC, 0x05EC07F5)) {}
    // Nothrow allocation: if allocation fails, the host gets a null pointer instead of an
    // exception.
    void* Create(BOOL) override { return new (std::nothrow) Proxy(); }
};

// The single descriptor that classDesc, proxyClassDesc and refreshRollout hand out.
ProxyCd proxyCd;
// One accessor serves every proxy; it finds its proxy from the owner each call passes in.
ProxyPBAccessor proxyAccessor;
// Shared by all proxies; each proxy's destructor calls ProxyDlgProc::forgetProxy so the procedure
// lets go of it.
ProxyDlgProc proxyDlgProc;

// clang-format off
ParamBlockDesc2 proxyPbDesc(
    BlockDesc{0, "NimbalProxyPb", IDS_PROXY_PB, &proxyCd, P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 548, 0,
             {
             RolloutDesc{0, PROXY_DIALOG, IDS_PROXY_ROLLOUT_0, 0, &proxyDlgProc}
             }},
    {
        // Asset number 7 is how the host's asset tracking knows a proxy file.
        {.id = 0, .name = "filename", .type = TYPE_FILENAME, .def = "", .ui = {TYPE_FILEOPENBUTTON, {IDC_FILENAME}},
         .localName = IDS_FILENAME, .tooltip = IDS_FILENAME_TOOLTIP, .fileTypes = IDS_PROXY_FILE_FILTER, .assetType = 7,
         .accessor = &proxyAccessor},
        {.id = 1, .name = "cacheInRam", .type = TYPE_BOOL, .def = true, .ui = {TYPE_SINGLECHECKBOX, {IDC_CACHE_IN_RAM}},
         .localName = IDS_CACHE_IN_RAM, .tooltip = IDS_CACHE_IN_RAM_TOOLTIP, .accessor = &proxyAccessor},
        {.id = 2, .name = "previzType", .type = TYPE_INT, .def = 1, .range = ParamRange{0, 3},
         .ui = {TYPE_RADIO, {IDC_PREVIZ_SOLID_BOX, IDC_PREVIZ_WIRE_BOX, IDC_PREVIZ_POINT_CLOUD, IDC_PREVIZ_FULL_MESH}, 0.0f,
                {{IDS_SOLID_BOUNDING_BOX, 0}, {IDS_WIRE_BOUNDING_BOX, 1}, {IDS_POINT_CLOUD, 2}, {IDS_FULL_MESH, 3}}},
         .localName = IDS_VIEWPORT_VISUALIZATION_METHOD, .accessor = &proxyAccessor},
        // Stored as a fraction of the cloud; older blocks stored a percentage.
        {.id = 3, .name = "pointcloudDensity", .type = TYPE_FLOAT, .def = 0.05f, .range = ParamRange{0, 100},
         .ui = {TYPE_SPINNER, {IDC_DENSITY, IDC_DENSITY_SPIN}, 0.1f}, .localName = IDS_POINT_CLOUD_DISPLAYED,
         .dim = DIM_PERCENT, .accessor = &proxyAccessor},
        {.id = 4, .name = "viewportIconSize", .type = TYPE_FLOAT, .def = 1.0f, .range = ParamRange{0.001, INF},
         .ui = {TYPE_SPINNER, {IDC_ICON_SIZE, IDC_ICON_SIZE_SPIN}, 0.1f}, .localName = IDS_VIEWPORT_ICON_SIZE,
         .accessor = &proxyAccessor},
    });
// clang-format on

// Published after the block, as the host expects of a class's descriptors.
ProxyFpImp proxyFp(&proxyCd);
}  // namespace

ClassDesc2* ProxyTraits::classDesc() { return &proxyCd; }
ClassDescCommon* proxyClassDesc() { return &proxyCd; }

// Converts "pointcloudDensity" saved as a percentage by older blocks, and
// loads the file the block names: a loaded block holds its values without
// having run the accessors.
class ProxyPostLoad : public PostLoadCallback {
public:
    // Holds a plain pointer to the proxy. The proxy's destructor calls forget, so a callback that
    // runs later only deletes itself.
    explicit ProxyPostLoad(Proxy* proxy) : proxy_(proxy) {}

    // pendingPostLoad is cleared first, so the proxy's destructor no longer reaches this object,
    // which deletes itself at the end.
    void proc(ILoad*) override {
        if (Proxy* proxy = proxy_) {
            proxy->pendingPostLoad = nullptr;
            if (IParamBlock2* pb = proxy->pblock) {
                auto* info = static_cast<IParamBlock2PostLoadInfo*>(pb->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID));
                // A block whose loaded version differs from the current one (548) is taken to hold
                // a percentage, so a stored 5 becomes 0.05.
                if (info && info->GetVersion() != static_cast<DWORD>(pb->GetVersion()))
                    pb->SetValue(proxy_pointcloudDensity, 0, pb->GetFloat(proxy_pointcloudDensity) / 100.0f);
                // Runs after the density conversion; the file is read through
                // ProxyPBAccessor::Set.
                proxy->reapplyParameters();
            }
        }
        delete this;
    }

    // Called in place of proc when the callback is dropped; it only clears the proxy's pending
    // pointer.
    void Abandon() override {
        if (proxy_) proxy_->pendingPostLoad = nullptr;
        delete this;
    }

    void forget() { proxy_ = nullptr; }

private:
    Proxy* proxy_;
};

namespace {
// param is the proxy that registered itself in its constructor; the destructor unregisters the
// same function and pointer.
void unitsChanged(void* param, NotifyInfo*) { static_cast<Proxy*>(param)->onUnitsChange(); }
}  // namespace

// Starts with the empty box of a fresh ProxyData (min at the largest float, max at its negative)
// until a file loads.
Proxy::Proxy() {
    boxMin = data.boxMin;
    boxMax = data.boxMax;
    RegisterNotification(unitsChanged, this, NOTIFY_UNITS_CHANGE);
}

// Undoes each link made to this proxy: the units notification, a pending post-load callback, and
// the dialog procedure's hold on it.
Proxy::~Proxy() {
    UnRegisterNotification(unitsChanged, this, NOTIFY_UNITS_CHANGE);
    if (pendingPostLoad) pendingPostLoad->forget();
    ProxyDlgProc::forgetProxy(this);
}

// Nothing of the source's loaded data is copied; the file is read from this proxy's own parameter
// block through reapplyParameters.
void Proxy::copyFrom(const Proxy&) { reapplyParameters(); }

// Queues a post-load callback before the base class reads the block. A callback still pending from
// an earlier Load is told to forget this proxy, so only the newest one acts.
IOResult Proxy::Load(ILoad* iload) {
    displayDirty = false;
    auto* callback = new ProxyPostLoad(this);
    if (pendingPostLoad) pendingPostLoad->forget();
    pendingPostLoad = callback;
    iload->RegisterPostLoadCallback(callback);
    return PluginTemplate::Load(iload);
}

// The newer viewport interface is this object itself; other ids go to the template.
BaseInterface* Proxy::GetInterface(Interface_ID id) {
    if (id == IOBJECT_DISPLAY2_INTERFACE_ID) return static_cast<IObjectDisplay2*>(this);
    return PluginTemplate::GetInterface(id);
}

// ---------------------------------------------------------------------------
// Loading and caching

void Proxy::ensureLoaded() {
    // Only a file that was not found is retried, with the name and caching choice of the last
    // load. With no file, a parse error or a loaded file this returns at once, which keeps it
    // cheap for every query.
    if (data.status != PROXY_NOT_FOUND) return;
    data.load(String(data.fileName), data.cacheInRam);
    afterLoad();
}

// The viewport box follows the data; the cloud is rebuilt from the new mesh.
void Proxy::afterLoad() {
    // The cloud is cleared even when loading failed; in that case boxMin, boxMax and boxMesh keep
    // their previous values.
    pointCloud.clear();
    if (!data.isLoaded()) return;
    boxMin = data.boxMin;
    boxMax = data.boxMax;
    boxMesh = Mesh();
    buildBoxMesh(boxMesh, boxMin, boxMax);
}

void Proxy::fileNameChanged(const String& name) {
    // The caching parameter decides from the start, so a proxy set up not to
    // keep its mesh never holds it after the first read.
    const bool keep = pblock ? pblock->GetInt(proxy_cacheInRam) != 0 : true;
    data.load(name, keep);
    if (data.status == PROXY_NOT_FOUND) data.load(String(data.fileName), keep);
    afterLoad();
    // Refreshes the rollout so it shows the new load state.
    refreshRollout();
}

// Changes the memory state without a new read where it can. Turning caching off drops the mesh of
// a file held in RAM and marks it on disk. Turning it on reads the resolved path again with the
// mesh kept.
void Proxy::cacheInRamChanged(bool keepInRam) {
    data.cacheInRam = keepInRam;
    ensureLoaded();
    if (data.isLoaded()) {
        if (!keepInRam && data.status == PROXY_IN_RAM) {
            data.mesh = Mesh();
            data.status = PROXY_ON_DISK;
        } else if (keepInRam && data.status == PROXY_ON_DISK) {
            // load stores the name it is given, so the user's name is saved first and written back
            // over the resolved path.
            const String name = data.fileName;
            const String resolved = data.resolvedPath;
            data.load(resolved, true);
            data.fileName = name;
            afterLoad();
        }
    }
    refreshRollout();
}

// Setting each parameter to its current value runs ProxyPBAccessor::Set, which reloads the file.
// The caching value is read through ProxyPBAccessor::Get, so in point cloud or full mesh mode it
// comes back as 1 and turns caching on.
void Proxy::reapplyParameters() {
    if (!pblock) return;
    const MCHAR* stored = pblock->GetStr(proxy_filename);
    // A missing string becomes empty, which load treats as no file.
    const MSTR name = stored ? stored : u"";
    pblock->SetValue(proxy_filename, 0, name.c_str());
    pblock->SetValue(proxy_cacheInRam, 0, pblock->GetInt(proxy_cacheInRam));
}

// The box and counts are in scene units, so a units change drops the loaded data and the cloud and
// reads the file again.
void Proxy::onUnitsChange() {
    DEBUG_PRINT(String("Proxy::OnUnitsChange"));
    pointCloud.clear();
    data.reset();
    reapplyParameters();
}

void Proxy::refreshRollout() {
    if (pblock) proxyCd.InvalidateUI(pblock->GetDesc());
}

int Proxy::displayMode() {
    // Without a block the wire box is assumed. A stored mode outside 0 to 3 stops the program.
    const int mode = pblock ? pblock->GetInt(proxy_previzType) : PREVIZ_WIRE_BOX;
    if (mode < PREVIZ_SOLID_BOX || mode > PREVIZ_FULL_MESH) NIMBAL_STOP();
    return mode;
}

// ---------------------------------------------------------------------------
// What renderers and the host ask

Mesh* Proxy::GetRenderMesh(TimeValue, INode*, View&, BOOL& needDelete) {
    // Set false up front, so the no-file case and the in-memory case leave the mesh owned by the
    // proxy.
    needDelete = FALSE;
    ensureLoaded();
    switch (data.status) {
    case PROXY_PARSE_ERROR:
    case PROXY_NOT_FOUND:
    case PROXY_NONE:
        return nullptr;
    case PROXY_IN_RAM:
        // The proxy's own mesh; the caller must not delete it.
        return &data.mesh;
    case PROXY_ON_DISK: {
        // Read from disk on every call and timed for the debug log. If the read fails, null is
        // returned and the unique_ptr frees the mesh. On success the caller takes ownership, as
        // needDelete tells it.
        const std::clock_t start = std::clock();
        auto mesh = std::make_unique<Mesh>();
        if (!data.readMesh(*mesh)) return nullptr;
        const double ms = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        DEBUG_PRINT(String("PROXY: loading from HDD. Elapsed: ") + static_cast<int>(ms) + "ms.");
        needDelete = TRUE;
        return mesh.release();
    }
    }
    // Reached only for a status outside the enumeration.
    NIMBAL_STOP();
}

int Proxy::CanConvertToType(Class_ID id) { return id == TRIOBJ_CLASS_ID; }

::Object* Proxy::ConvertToType(TimeValue, Class_ID id) {
    ensureLoaded();
    // The result owns its own mesh: an in-memory mesh is copied, a file-only mesh is read, and a
    // failed read or a missing file gives an empty mesh.
    Mesh mesh;
    switch (data.status) {
    case PROXY_PARSE_ERROR:
    case PROXY_NOT_FOUND:
    case PROXY_NONE:
        break;
    case PROXY_IN_RAM:
        mesh = data.mesh;
        break;
    case PROXY_ON_DISK:
        if (!data.readMesh(mesh)) mesh = Mesh();
        break;
    default:
        NIMBAL_STOP();
    }
    // CanConvertToType offers only TriObject; any other id gets a PolyObject made from the same
    // mesh.
    if (id == TRIOBJ_CLASS_ID) {
        TriObject* tri = CreateNewTriObject();
        tri->mesh = std::move(mesh);
        return tri;
    }
    auto* poly = new PolyObject();
    poly->mm = std::move(mesh);
    return poly;
}

void Proxy::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) {
    ensureLoaded();
    // A loaded file gives its mesh's box. Otherwise the icon cube of ±viewportIconSize is used,
    // which is -1 to 1 at the default size.
    if (data.isLoaded()) box = Box3(data.boxMin, data.boxMax);
    else box = iconBox();
}

void Proxy::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL) {
    GetLocalBoundBox(t, nullptr, nullptr, box);
    if (tm && !box.IsEmpty()) box = box * (*tm);
}

BOOL Proxy::PolygonCount(TimeValue, int& numFaces, int& numVerts) {
    ensureLoaded();
    numFaces = 0;
    // Without a loaded file the icon is counted: 8 vertices, no faces. The solid box counts 12
    // triangles (two per side) on 8 corners, and the wire box only its corners.
    numVerts = 8;
    if (!data.isLoaded()) return TRUE;
    switch (displayMode()) {
    case PREVIZ_SOLID_BOX:
        numFaces = 12;
        break;
    case PREVIZ_WIRE_BOX:
        break;
    case PREVIZ_POINT_CLOUD:
        // Builds the cloud if needed; it is empty when the mesh is not in memory.
        numVerts = getPointCloud().size();
        break;
    case PREVIZ_FULL_MESH:
        numFaces = data.faceCount;
        numVerts = data.vertexCount;
        break;
    }
    return TRUE;
}

namespace {
// Lets the host's asset tracking see and re-path the proxy file.
class ProxyAssetAccessor : public IAssetAccessor {
public:
    // Used only by EnumAuxFiles, after it has checked pblock. Type 7 matches the parameter's
    // assetType.
    explicit ProxyAssetAccessor(Proxy* proxy) : proxy_(proxy) {}
    int GetAssetType() const override { return 7; }
    AssetUser GetAsset() const override {
        const MCHAR* name = proxy_->pblock->GetStr(proxy_filename);
        return AssetUser(name ? name : u"", 7);
    }
    // The new path goes through the parameter block, so the accessor reloads the file from it.
    bool SetAsset(const AssetUser& asset) override {
        return proxy_->pblock->SetValue(proxy_filename, 0, asset.GetFileName().c_str()) != FALSE;
    }

private:
    Proxy* proxy_;
};
}  // namespace

// Nothing is reported without a block or a file name. A callback that accepts accessors gets one,
// so the host can re-path the file; other callbacks only record the name.
void Proxy::EnumAuxFiles(AssetEnumCallback& callback, DWORD flags) {
    if (!pblock) return;
    ProxyAssetAccessor accessor(this);
    if (accessor.GetAsset().GetFileName().empty()) return;
    auto* declare = dynamic_cast<IEnumAuxAssetsCallback*>(&callback);
    if ((flags & FILE_ENUM_ACCESSOR_INTERFACE) && declare) declare->DeclareAsset(accessor);
    else callback.RecordAsset(accessor.GetAsset());
}

// ---------------------------------------------------------------------------
// Parameter accessor

void ProxyPBAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t) {
    auto* proxy = dynamic_cast<Proxy*>(owner);
    // Owners that are not proxies are ignored.
    if (!proxy) return;
    switch (id) {
    case proxy_filename:
        proxy->fileNameChanged(String(v.s.c_str()));
        break;
    case proxy_cacheInRam:
        proxy->cacheInRamChanged(v.i != 0);
        break;
    // Switching to a mode that needs the mesh turns caching on. That runs Set again for
    // proxy_cacheInRam, which calls cacheInRamChanged(true).
    case proxy_previzType:
        // The point cloud and the full mesh are drawn from the mesh in memory.
        if ((v.i == PREVIZ_POINT_CLOUD || v.i == PREVIZ_FULL_MESH) && proxy->pblock)
            proxy->pblock->SetValue(proxy_cacheInRam, t, TRUE);
        break;
    default:
        break;
    }
}

// Only caching is changed on read. In point cloud and full mesh modes it reads as on, whatever is
// stored, and reapplyParameters sees the same value.
void ProxyPBAccessor::Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t, Interval&) {
    if (id != proxy_cacheInRam) return;
    auto* proxy = dynamic_cast<Proxy*>(owner);
    if (!proxy || !proxy->pblock) return;
    const int mode = proxy->pblock->GetInt(proxy_previzType, t);
    if (mode == PREVIZ_POINT_CLOUD || mode == PREVIZ_FULL_MESH) v.i = 1;
}

}  // namespace Nimbal
