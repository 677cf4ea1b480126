/*
 * Implements the built-in objects' drawing, cloning and chunked save and load, plus the mesh file
 * format, the camera's frustum drawing, the material base's fields and the registration of
 * built-in class descriptors. A mesh is saved as one CHUNK_MESH holding vertex, face, map-channel
 * and normal sub-chunks. LoadMesh checks each count against the bytes left in its chunk before
 * resizing anything, and checks every index once the last chunk is read. The objects' Load methods
 * loop over sub-chunks, skip IDs they don't know, and turn the IO_END that ends the loop into
 * IO_OK.
 */
#include "host/Objects.h"

#include <array>
#include <cmath>

#include "host/Camera.h"
#include "host/Shadow.h"

#include "host/ClassDesc.h"
#include "host/GraphicsWindow.h"
#include "host/Interface.h"
#include "host/Node.h"
#include "host/ObjectDisplay.h"

namespace {
// Chunk IDs. The mesh IDs nest inside CHUNK_MESH. Each other ID tags one group of fields that some
// object's Save writes and its Load matches.
constexpr USHORT CHUNK_MESH = 0x0100;
constexpr USHORT CHUNK_MESH_VERTS = 0x0101;
constexpr USHORT CHUNK_MESH_FACES = 0x0102;
constexpr USHORT CHUNK_MESH_MAP = 0x0103;
constexpr USHORT CHUNK_MESH_NORMALS = 0x0104;
constexpr USHORT CHUNK_DUMMY_BOX = 0x0200;
constexpr USHORT CHUNK_MTL_NAME = 0x0300;
constexpr USHORT CHUNK_MTL_FLAGS = 0x0301;
constexpr USHORT CHUNK_MOD_ENABLED = 0x0400;
constexpr USHORT CHUNK_LIGHT_TYPE = 0x0500;
constexpr USHORT CHUNK_LIGHT_SHADOW = 0x0501;
constexpr USHORT CHUNK_CAMERA_FOV = 0x0600;
constexpr USHORT CHUNK_CAMERA_CONE = 0x0601;
constexpr USHORT CHUNK_CAMERA_TDIST = 0x0602;

// Corners 0–3 lie at lo.z and 4–7 at hi.z in the same x,y order, so corner i and corner i+4 are
// the ends of one vertical edge.
void DrawBox(GraphicsWindow* gw, const Box3& b) {
    const Point3 lo = b.pmin, hi = b.pmax;
    const Point3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                         {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const Point3 bottom[4] = {c[0], c[1], c[2], c[3]};
    const Point3 top[4] = {c[4], c[5], c[6], c[7]};
    gw->polyline(4, bottom, 1);
    gw->polyline(4, top, 1);
    for (int i = 0; i < 4; ++i) {
        const Point3 edge[2] = {c[i], c[i + 4]};
        gw->polyline(2, edge, 0);
    }
}

// Descriptor for a built-in class: Create makes a T with new, and one name serves as both class
// and internal name.
template <class T>
class BuiltinClassDesc : public ClassDesc2 {
public:
    BuiltinClassDesc(const MCHAR* name, SClass_ID sclass, Class_ID cid, bool isPublic)
        : name_(name), sclass_(sclass), cid_(cid), public_(isPublic) {}
    int IsPublic() override { return public_; }
    void* Create(BOOL) override { return new T(); }
    const MCHAR* ClassName() override { return name_; }
    const MCHAR* InternalName() override { return name_; }
    SClass_ID SuperClassID() override { return sclass_; }
    Class_ID ClassID() override { return cid_; }
    const MCHAR* Category() override { return u"Standard"; }

private:
    const MCHAR* name_;
    SClass_ID sclass_;
    Class_ID cid_;
    bool public_;
};
}  // namespace

// A missing node or an empty local box returns the local box unchanged; otherwise the box is
// carried into the world by the object transform.
void BaseObject::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
    Box3 local;
    GetLocalBoundBox(t, inode, vp, local);
    box = inode && !local.IsEmpty() ? local * inode->GetObjectTM(t) : local;
}

// Uses the local box with no node or viewport, mapped through tm only when tm is given and the box
// is not empty.
void Object::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL) {
    Box3 local;
    GetLocalBoundBox(t, nullptr, nullptr, local);
    box = (tm && !local.IsEmpty()) ? local * (*tm) : local;
}

// Draws nothing without a viewport. With no node, the window keeps whatever transform it already
// had.
int TriObject::Display(TimeValue t, INode* inode, ViewExp* vpt, int) {
    if (!vpt) return 0;
    GraphicsWindow* gw = vpt->getGW();
    if (inode) gw->setTransform(inode->GetObjectTM(t));
    gw->mesh(mesh);
    return 0;
}

// Copies the mesh first, then lets BaseClone do the shared cloning work.
RefTargetHandle TriObject::Clone(RemapDir& remap) {
    auto* copy = new TriObject();
    copy->mesh = mesh;
    BaseClone(this, copy, remap);
    return copy;
}

// The mesh's chunks, each written and read by one pair of functions below.
// A record size is what the writer puts down for one element; the reader
// believes a count only if the chunk can hold that many records.
namespace {

// Bytes each writer puts down per element. A face is three int32 vertex indices plus smoothing and
// flags plus a material id: 12 + 8 + 4 = 24 bytes. A normal face is three corners of an int32 id
// and a byte flag: 3 × 5 = 15 bytes.
constexpr size_t VERT_RECORD = sizeof(Point3);
constexpr size_t FACE_RECORD = 3 * sizeof(int32_t) + 2 * sizeof(uint32_t) + sizeof(int32_t);
constexpr size_t MAP_VERT_RECORD = sizeof(UVVert);
constexpr size_t MAP_FACE_RECORD = 3 * sizeof(int32_t);
constexpr size_t NORMAL_RECORD = sizeof(Point3);
constexpr size_t NORMAL_FACE_RECORD = 3 * (sizeof(int32_t) + sizeof(uint8_t));
// Map channels a file may name.
constexpr int32_t MAX_MAP_CHANNEL = 99;

// Refuses negative counts, and counts whose records can't fit in the bytes left in the chunk.
// Dividing avoids the overflow that n × recordBytes could cause. Example: 100 bytes left with
// 24-byte faces allows at most 4, so a count of 5 fails before setNumFaces allocates.
bool ReadCount(ILoad* iload, int32_t& n, size_t recordBytes) {
    if (iload->ReadValue(n) != IO_OK || n < 0) return false;
    return static_cast<size_t>(n) <= iload->Remaining() / recordBytes;
}

// Count first, then each vertex; LoadVerts reads them back in this order.
void SaveVerts(ISave* isave, const Mesh& m) {
    isave->WriteValue(static_cast<int32_t>(m.numVerts));
    for (const Point3& p : m.verts) isave->WriteValue(p);
}

// The vertex array is resized before reading. A short read returns false, and LoadMesh turns that
// into IO_ERROR.
bool LoadVerts(ILoad* iload, Mesh& m) {
    int32_t n = 0;
    if (!ReadCount(iload, n, VERT_RECORD)) return false;
    m.setNumVerts(n);
    for (int i = 0; i < n; ++i)
        if (iload->ReadValue(m.verts[i]) != IO_OK) return false;
    return true;
}

// Per face: v0, v1, v2, smoothing group, flags, material id, which is the 24-byte FACE_RECORD.
void SaveFaces(ISave* isave, const Mesh& m) {
    isave->WriteValue(static_cast<int32_t>(m.numFaces));
    for (const Face& f : m.faces) {
        for (int k = 0; k < 3; ++k) isave->WriteValue(static_cast<int32_t>(f.v[k]));
        isave->WriteValue(static_cast<uint32_t>(f.smGroup));
        isave->WriteValue(static_cast<uint32_t>(f.flags));
        isave->WriteValue(static_cast<int32_t>(f.getMatID()));
    }
}

// Each face's vertices are checked against the vertex count already loaded, so faces load only
// after a vertex chunk. With the fresh mesh LoadMesh starts from, numVerts is 0 and any face
// fails.
bool LoadFaces(ILoad* iload, Mesh& m) {
    int32_t n = 0;
    if (!ReadCount(iload, n, FACE_RECORD)) return false;
    m.setNumFaces(n);
    for (int i = 0; i < n; ++i) {
        int32_t v[3], mat;
        uint32_t sm, flags;
        for (int k = 0; k < 3; ++k)
            if (iload->ReadValue(v[k]) != IO_OK) return false;
        if (iload->ReadValue(sm) != IO_OK || iload->ReadValue(flags) != IO_OK || iload->ReadValue(mat) != IO_OK)
            return false;
        for (int k = 0; k < 3; ++k)
            if (v[k] < 0 || v[k] >= m.numVerts) return false;
        m.faces[i].setVerts(v[0], v[1], v[2]);
        m.faces[i].setSmGroup(sm);
        m.faces[i].flags = flags;
        // The int32 read from the file is narrowed to MtlID here.
        m.faces[i].setMatID(static_cast<MtlID>(mat));
    }
    return true;
}

// Channel number, then map vertices, then map faces of three indices each.
void SaveMap(ISave* isave, const Mesh& m, int mp) {
    const MeshMap& map = m.Map(mp);
    isave->WriteValue(static_cast<int32_t>(mp));
    isave->WriteValue(static_cast<int32_t>(map.vnum));
    for (const UVVert& uv : map.tv) isave->WriteValue(uv);
    isave->WriteValue(static_cast<int32_t>(map.fnum));
    for (const TVFace& f : map.tf)
        for (int k = 0; k < 3; ++k) isave->WriteValue(static_cast<int32_t>(f.t[k]));
}

// Only channels 0 to MAX_MAP_CHANNEL are accepted. The map count grows to mp + 1 when needed, and
// the channel is marked supported before its data is read.
bool LoadMap(ILoad* iload, Mesh& m) {
    int32_t mp = 0, n = 0;
    if (iload->ReadValue(mp) != IO_OK || mp < 0 || mp > MAX_MAP_CHANNEL) return false;
    if (mp >= m.getNumMaps()) m.setNumMaps(mp + 1, true);
    m.setMapSupport(mp, true);
    if (!ReadCount(iload, n, MAP_VERT_RECORD)) return false;
    m.setNumMapVerts(mp, n);
    for (int i = 0; i < n; ++i)
        if (iload->ReadValue(m.Map(mp).tv[i]) != IO_OK) return false;
    if (!ReadCount(iload, n, MAP_FACE_RECORD)) return false;
    m.setNumMapFaces(mp, n);
    for (int i = 0; i < n; ++i) {
        int32_t t[3];
        for (int k = 0; k < 3; ++k)
            if (iload->ReadValue(t[k]) != IO_OK || t[k] < 0 || t[k] >= m.Map(mp).vnum) return false;
        m.Map(mp).tf[i].setTVerts(t[0], t[1], t[2]);
    }
    return true;
}

// Each face corner is written as the normal id and then a one-byte specified flag: 15 bytes per
// face.
void SaveNormals(ISave* isave, const MeshNormalSpec& ns) {
    isave->WriteValue(static_cast<int32_t>(ns.GetNumNormals()));
    for (int i = 0; i < ns.GetNumNormals(); ++i) isave->WriteValue(ns.Normal(i));
    isave->WriteValue(static_cast<int32_t>(ns.GetNumFaces()));
    for (int i = 0; i < ns.GetNumFaces(); ++i) {
        for (int k = 0; k < 3; ++k) {
            isave->WriteValue(static_cast<int32_t>(ns.Face(i).GetNormalID(k)));
            isave->WriteValue(static_cast<uint8_t>(ns.Face(i).GetSpecified(k)));
        }
    }
}

// Creates or takes the mesh's specified normals before reading into them.
bool LoadNormals(ILoad* iload, Mesh& m) {
    MeshNormalSpec* ns = m.SpecifyNormals();
    int32_t n = 0;
    if (!ReadCount(iload, n, NORMAL_RECORD)) return false;
    ns->SetNumNormals(n);
    for (int i = 0; i < n; ++i)
        if (iload->ReadValue(ns->Normal(i)) != IO_OK) return false;
    if (!ReadCount(iload, n, NORMAL_FACE_RECORD)) return false;
    ns->SetNumFaces(n);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            int32_t id;
            uint8_t specified;
            if (iload->ReadValue(id) != IO_OK || iload->ReadValue(specified) != IO_OK) return false;
            // Ids from -1 up to the normal count minus one are accepted.
            if (id < -1 || id >= ns->GetNumNormals()) return false;
            ns->Face(i).SetNormalID(k, id);
            ns->Face(i).SetSpecified(k, specified != 0);
        }
    }
    return true;
}

// A later chunk may shrink what an earlier one pointed into: every index is
// checked against the final counts.
bool IndicesInRange(const Mesh& m) {
    // Vertex indices are compared as DWORD against the final vertex count. Example: faces that use
    // vertex 9, followed by a second vertex chunk of 5, fail here.
    for (const Face& f : m.faces)
        for (int k = 0; k < 3; ++k)
            if (f.v[k] >= static_cast<DWORD>(m.numVerts)) return false;
    for (int mp = 0; mp < m.getNumMaps(); ++mp) {
        if (!m.mapSupport(mp)) continue;
        const MeshMap& map = m.Map(mp);
        for (const TVFace& f : map.tf)
            for (int k = 0; k < 3; ++k)
                if (f.t[k] >= static_cast<DWORD>(map.vnum)) return false;
    }
    if (const MeshNormalSpec* ns = m.GetSpecifiedNormals()) {
        for (int i = 0; i < ns->GetNumFaces(); ++i)
            for (int k = 0; k < 3; ++k)
                if (ns->Face(i).GetNormalID(k) >= ns->GetNumNormals()) return false;
    }
    return true;
}

// One sub-chunk of CHUNK_MESH; unknown ones are skipped.
bool LoadMeshChunk(ILoad* iload, Mesh& m) {
    // Sub-chunks may repeat; each one reloads its part of the mesh over what came before.
    switch (iload->CurChunkID()) {
    case CHUNK_MESH_VERTS:
        return LoadVerts(iload, m);
    case CHUNK_MESH_FACES:
        return LoadFaces(iload, m);
    case CHUNK_MESH_MAP:
        return LoadMap(iload, m);
    case CHUNK_MESH_NORMALS:
        return LoadNormals(iload, m);
    default:
        return true;
    }
}

}  // namespace

// The chunk order matters for loading: faces are checked against vertices already read. Only
// supported map channels are written, and normals only when the mesh has specified ones.
void SaveMesh(ISave* isave, const Mesh& m) {
    isave->BeginChunk(CHUNK_MESH);
    isave->BeginChunk(CHUNK_MESH_VERTS);
    SaveVerts(isave, m);
    isave->EndChunk();
    isave->BeginChunk(CHUNK_MESH_FACES);
    SaveFaces(isave, m);
    isave->EndChunk();
    for (int mp = 0; mp < m.getNumMaps(); ++mp) {
        if (!m.mapSupport(mp)) continue;
        isave->BeginChunk(CHUNK_MESH_MAP);
        SaveMap(isave, m, mp);
        isave->EndChunk();
    }
    if (const MeshNormalSpec* ns = m.GetSpecifiedNormals()) {
        isave->BeginChunk(CHUNK_MESH_NORMALS);
        SaveNormals(isave, *ns);
        isave->EndChunk();
    }
    isave->EndChunk();
}

// Starts from an empty mesh. Top-level chunks other than CHUNK_MESH are skipped, and several
// CHUNK_MESH chunks all load into the same mesh.
IOResult LoadMesh(ILoad* iload, Mesh& m) {
    IOResult res;
    m = Mesh();
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() != CHUNK_MESH) {
            iload->CloseChunk();
            continue;
        }
        while ((res = iload->OpenChunk()) == IO_OK) {
            if (!LoadMeshChunk(iload, m)) return IO_ERROR;
            iload->CloseChunk();
        }
        // The inner loop ends at the end of the chunk; only an error aborts the load.
        if (res == IO_ERROR) return IO_ERROR;
        iload->CloseChunk();
    }
    if (res != IO_END) return res;
    // Reached only after IO_END, once every chunk has been read.
    return IndicesInRange(m) ? IO_OK : IO_ERROR;
}

IOResult TriObject::Save(ISave* isave) {
    SaveMesh(isave, mesh);
    return IO_OK;
}

IOResult TriObject::Load(ILoad* iload) { return LoadMesh(iload, mesh); }

TriObject* CreateNewTriObject() { return new TriObject(); }

// The default box is 10 units on a side, centred on the origin.
DummyObject::DummyObject() { box_ = Box3(Point3(-5.0f, -5.0f, -5.0f), Point3(5.0f, 5.0f, 5.0f)); }

int DummyObject::Display(TimeValue t, INode* inode, ViewExp* vpt, int) {
    if (!vpt) return 0;
    GraphicsWindow* gw = vpt->getGW();
    if (inode) gw->setTransform(inode->GetObjectTM(t));
    DrawBox(gw, box_);
    return 0;
}

RefTargetHandle DummyObject::Clone(RemapDir& remap) {
    auto* copy = new DummyObject();
    copy->box_ = box_;
    BaseClone(this, copy, remap);
    return copy;
}

IOResult DummyObject::Save(ISave* isave) {
    isave->BeginChunk(CHUNK_DUMMY_BOX);
    isave->WriteValue(box_.pmin);
    isave->WriteValue(box_.pmax);
    isave->EndChunk();
    return IO_OK;
}

// A file with no box chunk keeps the box the constructor set; unknown chunks are skipped.
IOResult DummyObject::Load(ILoad* iload) {
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == CHUNK_DUMMY_BOX) {
            Point3 lo, hi;
            if (iload->ReadValue(lo) != IO_OK || iload->ReadValue(hi) != IO_OK) return IO_ERROR;
            box_ = Box3(lo, hi);
        }
        iload->CloseChunk();
    }
    return res == IO_END ? IO_OK : res;
}

// TargetObject has no fields of its own, so only BaseClone's work is copied.
RefTargetHandle TargetObject::Clone(RemapDir& remap) {
    auto* copy = new TargetObject();
    BaseClone(this, copy, remap);
    return copy;
}

IOResult Modifier::Save(ISave* isave) {
    isave->BeginChunk(CHUNK_MOD_ENABLED);
    isave->WriteValue(static_cast<int32_t>(enabled_));
    isave->EndChunk();
    return IO_OK;
}

// A missing chunk leaves the modifier enabled; any nonzero value counts as on.
IOResult Modifier::Load(ILoad* iload) {
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == CHUNK_MOD_ENABLED) {
            int32_t on = 1;
            if (iload->ReadValue(on) != IO_OK) return IO_ERROR;
            enabled_ = on != 0;
        }
        iload->CloseChunk();
    }
    return res == IO_END ? IO_OK : res;
}

// The shadow type is cloned through remap and set as reference 0 of the copy.
RefTargetHandle StdLight::Clone(RemapDir& remap) {
    auto* copy = new StdLight(type_);
    copy->shadow_ = shadow_;
    if (shadowType_) copy->ReplaceReference(0, remap.CloneRef(shadowType_));
    BaseClone(this, copy, remap);
    return copy;
}

IOResult StdLight::Save(ISave* isave) {
    isave->BeginChunk(CHUNK_LIGHT_TYPE);
    isave->WriteValue(static_cast<int32_t>(type_));
    isave->EndChunk();
    isave->BeginChunk(CHUNK_LIGHT_SHADOW);
    isave->WriteValue(static_cast<int32_t>(shadow_));
    isave->EndChunk();
    return IO_OK;
}

// v is reset for each chunk, so a chunk that doesn't match leaves no value behind.
IOResult StdLight::Load(ILoad* iload) {
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        int32_t v = 0;
        if (iload->CurChunkID() == CHUNK_LIGHT_TYPE) {
            if (iload->ReadValue(v) != IO_OK) return IO_ERROR;
            // Only the five light types; anything else is an omni light.
            type_ = v >= OMNI_LIGHT && v <= TDIR_LIGHT ? v : OMNI_LIGHT;
        } else if (iload->CurChunkID() == CHUNK_LIGHT_SHADOW) {
            if (iload->ReadValue(v) != IO_OK) return IO_ERROR;
            shadow_ = v != 0;
        }
        iload->CloseChunk();
    }
    return res == IO_END ? IO_OK : res;
}

namespace {

// The frustum's half-extents at distance d for the render aspect (a render
// height of 0 counts as square).
Point2 FrustumHalf(float fov, float d) {
    Interface* ip = GetCOREInterface();
    const float aspect = ip->GetRendHeight() > 0 ? float(ip->GetRendWidth()) / float(ip->GetRendHeight()) : 1.0f;
    const float w = std::tan(0.5f * fov) * d;
    return Point2(w, aspect > 0.0f ? w / aspect : w);
}

}  // namespace

// Draws looking down −Z from the node's object transform. The small pyramid is always drawn; the
// full-length cone is drawn only when cone_ is set or the node is selected.
int SimpleCamera::Display(TimeValue t, INode* node, ViewExp* vpt, int) {
    if (!vpt) return 0;
    GraphicsWindow* gw = vpt->getGW();
    gw->setTransform(node ? node->GetObjectTM(t) : Matrix3());
    const bool selected = node && node->Selected();
    // Selected cameras use the UI selection colour, and others a fixed line colour.
    gw->setColor(LINE_COLOR, selected ? GetUIColor(COLOR_SELECTION) : Point3(0.34f, 0.6f, 0.84f));
    // The body: a pyramid a tenth of the cone's length, apex at the eye.
    auto frustum = [&](float d) {
        const Point2 h = FrustumHalf(fov_, d);
        return std::array<Point3, 4>{Point3(h.x, h.y, -d), Point3(h.x, -h.y, -d), Point3(-h.x, -h.y, -d),
                                     Point3(-h.x, h.y, -d)};
    };
    auto pyramid = [&](const std::array<Point3, 4>& base) {
        gw->polyline(4, base.data(), 1);
        for (const Point3& corner : base) {
            const Point3 edge[2] = {Point3(0, 0, 0), corner};
            gw->polyline(2, edge, 0);
        }
    };
    pyramid(frustum(0.1f * tdist_));
    if (cone_ || selected) {
        gw->setColor(LINE_COLOR, Point3(0.53f, 0.53f, 0.8f));
        pyramid(frustum(tdist_));
    }
    return 0;
}

// Matches Display: the depth is the full target distance when the cone is drawn and a tenth of it
// otherwise. z runs from −d to 0 so the box includes the apex at the eye.
void SimpleCamera::GetLocalBoundBox(TimeValue, INode* node, ViewExp*, Box3& box) {
    const float d = (cone_ || (node && node->Selected())) ? tdist_ : 0.1f * tdist_;
    const Point2 h = FrustumHalf(fov_, d);
    box = Box3(Point3(-h.x, -h.y, -d), Point3(h.x, h.y, 0.0f));
}

// Copies the three camera fields, then the shared clone state.
RefTargetHandle SimpleCamera::Clone(RemapDir& remap) {
    auto* copy = new SimpleCamera();
    copy->fov_ = fov_;
    copy->cone_ = cone_;
    copy->tdist_ = tdist_;
    BaseClone(this, copy, remap);
    return copy;
}

IOResult SimpleCamera::Save(ISave* isave) {
    isave->BeginChunk(CHUNK_CAMERA_FOV);
    isave->WriteValue(fov_);
    isave->EndChunk();
    isave->BeginChunk(CHUNK_CAMERA_CONE);
    isave->WriteValue(static_cast<int32_t>(cone_));
    isave->EndChunk();
    isave->BeginChunk(CHUNK_CAMERA_TDIST);
    isave->WriteValue(tdist_);
    isave->EndChunk();
    return IO_OK;
}

// The field of view and distance go through SetFOV and SetTDist at time 0, so their checks apply
// to loaded values too.
IOResult SimpleCamera::Load(ILoad* iload) {
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == CHUNK_CAMERA_FOV) {
            float fov = 0.0f;
            if (iload->ReadValue(fov) != IO_OK) return IO_ERROR;
            SetFOV(0, fov);  // a field of view that makes no view is refused
        } else if (iload->CurChunkID() == CHUNK_CAMERA_CONE) {
            int32_t on = 0;
            if (iload->ReadValue(on) != IO_OK) return IO_ERROR;
            cone_ = on != 0;
        } else if (iload->CurChunkID() == CHUNK_CAMERA_TDIST) {
            float distance = 0.0f;
            if (iload->ReadValue(distance) != IO_OK) return IO_ERROR;
            SetTDist(0, distance);
        }
        iload->CloseChunk();
    }
    return res == IO_END ? IO_OK : res;
}

// Copies only name, flags and G-buffer id. The ReferenceTarget base is not assigned.
MtlBase& MtlBase::operator=(const MtlBase& from) {
    name_ = from.name_;
    mtlFlags_ = from.mtlFlags_;
    gbufId_ = from.gbufId_;
    return *this;
}

// The name chunk comes first, then a flags chunk holding the flags followed by the G-buffer id;
// Load reads that chunk in the same order.
IOResult MtlBase::Save(ISave* isave) {
    isave->BeginChunk(CHUNK_MTL_NAME);
    isave->WriteWString(name_.c_str());
    isave->EndChunk();
    isave->BeginChunk(CHUNK_MTL_FLAGS);
    isave->WriteValue(static_cast<uint32_t>(mtlFlags_));
    isave->WriteValue(static_cast<int32_t>(gbufId_));
    isave->EndChunk();
    return IO_OK;
}

// Unknown chunks are skipped, and a missing chunk leaves its fields as they were.
IOResult MtlBase::Load(ILoad* iload) {
    IOResult res;
    while ((res = iload->OpenChunk()) == IO_OK) {
        switch (iload->CurChunkID()) {
        case CHUNK_MTL_NAME:
            if (iload->ReadWStringChunk(name_) != IO_OK) return IO_ERROR;
            break;
        case CHUNK_MTL_FLAGS: {
            uint32_t flags;
            int32_t gbuf;
            if (iload->ReadValue(flags) != IO_OK || iload->ReadValue(gbuf) != IO_OK) return IO_ERROR;
            mtlFlags_ = flags;
            gbufId_ = gbuf;
            break;
        }
        default:
            break;
        }
        iload->CloseChunk();
    }
    return res == IO_END ? IO_OK : res;
}

// Averages red, green and blue and ignores alpha. Example: (0.3, 0.6, 0.9) gives 0.6.
float Texmap::EvalMono(ShadeContext& sc) {
    const AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.0f;
}

// The descriptors are function-local statics, so the pointers the directory keeps stay valid after
// this returns. Editable Mesh and Target are registered as not public.
void RegisterBuiltinClasses(ClassDirectory& directory) {
    static BuiltinClassDesc<TriObject> triDesc(u"Editable Mesh", GEOMOBJECT_CLASS_ID, TRIOBJ_CLASS_ID, false);
    static BuiltinClassDesc<DummyObject> dummyDesc(u"Dummy", HELPER_CLASS_ID, DUMMY_CLASS_ID, true);
    static BuiltinClassDesc<TargetObject> targetDesc(u"Target", GEOMOBJECT_CLASS_ID, TARGET_CLASS_ID, false);
    directory.AddClass(&triDesc);
    directory.AddClass(&dummyDesc);
    directory.AddClass(&targetDesc);
    static BuiltinClassDesc<StdLight> lightDesc(u"Standard Light", LIGHT_CLASS_ID, StdLight::STD_LIGHT_CLASS_ID, true);
    static BuiltinClassDesc<SimpleCamera> cameraDesc(u"Free Camera", CAMERA_CLASS_ID,
                                                     SimpleCamera::SIMPLE_CAMERA_CLASS_ID, true);
    directory.AddClass(&lightDesc);
    directory.AddClass(&cameraDesc);
}
