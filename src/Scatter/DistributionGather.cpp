#include "Scatter/Distribution.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ctime>
#include <limits>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Scatter/DistributionShared.h"
#include "Scatter/RandomGenerators.h"
#include "core-interface/Debug.h"
#include "core-interface/Exception.h"
#include "core-interface/Memory.h"
#include "shading/UvwContext.h"

namespace Nimbal {

using namespace distribution;

namespace {

// The host's rows are the images of the axes; ours are the columns.
AffineTm toAffine(const Matrix3& m) {
    return AffineTm(toDir(m.GetRow(0)), toDir(m.GetRow(1)), toDir(m.GetRow(2)), toPos(m.GetRow(3)));
}

// A weight the user can set from a script: negative or undefined ones count
// as none, so the cumulative sums stay in order.
float usableWeight(float w) { return w >= 0.f && std::isfinite(w) ? w : 0.f; }

// Only the ratios of a list's weights matter. Weights so large that their
// products and running sums would overflow a float are brought down by a
// power of two, which scales every product and sum exactly and so keeps the
// picks; ordinary weights are left as they are.
template <typename Entries>
float weightScale(const Entries& entries) {
    constexpr float LARGEST_KEPT = 4294967296.f;  // 2^32
    float largest = 0.f;
    for (const auto& entry : entries) largest = std::max(largest, usableWeight(entry.weight));
    return largest > LARGEST_KEPT ? std::ldexp(1.f, -std::ilogb(largest)) : 1.f;
}

// The inverse transpose of the linear part, which keeps normals normal to
// the transformed surface. A singular part (an object flattened by its
// scale) has no inverse; its adjugate still gives the flattened surface's
// normal, up to a factor that normalising removes.
AffineTm normalTransform(const AffineTm& tm) {
    AffineTm inv;
    if (tm.tryInverse(inv)) {
        AffineTm r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) r.m[i][j] = inv.m[j][i];
            r.m[i][3] = 0.f;
        }
        return r;
    }
    const auto& m = tm.m;
    AffineTm r;
    r.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    r.m[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    r.m[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    r.m[1][0] = m[2][1] * m[0][2] - m[2][2] * m[0][1];
    r.m[1][1] = m[2][2] * m[0][0] - m[2][0] * m[0][2];
    r.m[1][2] = m[2][0] * m[0][1] - m[2][1] * m[0][0];
    r.m[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    r.m[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    r.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    for (int i = 0; i < 3; ++i) r.m[i][3] = 0.f;
    return r;
}

float rowLength(const AffineTm& tm, int k) {
    return std::sqrt(tm.m[k][0] * tm.m[k][0] + tm.m[k][1] * tm.m[k][1] + tm.m[k][2] * tm.m[k][2]);
}

}  // namespace

bool ScatterDistribution::gather(const DistributionInputs& inputs, TimeValue t) {
    clear();
    if (inputs.distribution.isEmpty() || inputs.scattered.isEmpty()) return false;
    maps_[0] = inputs.densityMap;
    for (int k = 0; k < 3; ++k) maps_[k + 1] = inputs.scaleMap[k];
    const float densityScale = weightScale(inputs.distribution);
    const float frequencyScale = weightScale(inputs.scattered);

    for (const DistributionInputs::Entry& entry : inputs.distribution) {
        if (!entry.node) continue;
        ::Object* obj = entry.node->EvalWorldState(t).obj;
        if (!obj || !obj->CanConvertToType(TRIOBJ_CLASS_ID)) continue;
        ::Object* converted = obj->ConvertToType(t, TRIOBJ_CLASS_ID);
        auto* tri = dynamic_cast<TriObject*>(converted);
        if (!tri) {
            if (converted && converted != obj) converted->DeleteThis();
            continue;
        }
        // The normals are completed on a copy: looking at a scene object must
        // not add explicit normals to the mesh it keeps and saves.
        Mesh mesh;
        if (converted == obj) {
            mesh = tri->GetMesh();
        } else {
            mesh = std::move(tri->GetMesh());
            converted->DeleteThis();
        }
        addMesh(mesh, toAffine(entry.node->GetObjectTM(t)), usableWeight(entry.weight) * densityScale, inputs);
    }
    gatheredWeights_.reserve(triangles_.size());
    for (const DistributionTriangle& tri : triangles_) gatheredWeights_.push(tri.weight);

    ViewExp* view = &GetCOREInterface()->GetActiveViewExp();
    for (const DistributionInputs::Entry& entry : inputs.scattered) {
        if (!entry.node) continue;
        ::Object* obj = entry.node->EvalWorldState(t).obj;
        if (!obj || obj->ClassID() == DUMMY_CLASS_ID) continue;
        ScatteredObject so;
        Box3 box;
        obj->GetLocalBoundBox(t, entry.node, view, box);
        // An object without extent (a light, an empty mesh) reports the empty
        // box, whose corners would span all of float space; it is a point.
        if (!box.IsEmpty()) {
            Point3 lo = box[0], hi = box[0];
            for (int c = 1; c < 8; ++c) {
                const Point3 p = box[c];
                lo = Point3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
                hi = Point3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
            }
            so.bboxMin = toPos(lo);
            so.bboxMax = toPos(hi);
        }
        so.node = entry.node;
        so.frequency = usableWeight(entry.weight) * frequencyScale;
        so.cumulativeFrequency = so.frequency + (scattered_.isEmpty() ? 0.f : scattered_.top().cumulativeFrequency);
        const Matrix3 nodeTm = entry.node->GetNodeTM(t);
        const Matrix3 objectTm = entry.node->GetObjectTM(t);
        so.baseTm = toAffine(nodeTm);
        const Point3 offset = objectTm.GetTrans() - nodeTm.GetTrans();
        for (int i = 0; i < 3; ++i) so.baseTm.m[i][3] = offset[i];
        scattered_.push(so);
    }
    return true;
}

void ScatterDistribution::addMesh(Mesh& mesh, const AffineTm& tm, float density, const DistributionInputs& inputs) {
    if (MeshNormalSpec* normals = mesh.SpecifyNormals()) normals->CheckNormals();
    const MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
    const int numFaces = mesh.getNumFaces();
    if (numFaces <= 0) return;

    const AffineTm normalTm = normalTransform(tm);
    const int numVerts = mesh.getNumVerts();
    const bool hasTexture = mesh.getNumMaps() > 1 && mesh.getNumTVFaces() > 0;
    const int numTexFaces = hasTexture ? mesh.getNumTVFaces() : 0;
    const int numTexVerts = hasTexture ? mesh.getNumTVerts() : 0;
    const int numNormals = normals ? normals->GetNumNormals() : 0;

    Pos lo(INF, INF, INF), hi(-INF, -INF, -INF);
    bool any = false;
    triangles_.reserve(int64_t(triangles_.size()) + numFaces);
    // Generation reads the records at random.
    preferHugePages(triangles_.data(), sizeof(DistributionTriangle) * (size_t(triangles_.size()) + size_t(numFaces)));
    for (int f = 0; f < numFaces; ++f) {
        const Face& face = mesh.faces[size_t(f)];
        // A face that names a vertex the mesh lacks has no geometry to offer.
        if (face.v[0] >= DWORD(numVerts) || face.v[1] >= DWORD(numVerts) || face.v[2] >= DWORD(numVerts)) continue;
        any = true;
        DistributionTriangle tri;
        Pos* corner[3] = {&tri.p0, &tri.p1, &tri.p2};
        Dir* normal[3] = {&tri.n0, &tri.n1, &tri.n2};
        Pos* uvw[3] = {&tri.uvw0, &tri.uvw1, &tri.uvw2};
        for (int c = 0; c < 3; ++c) {
            const Pos local = toPos(mesh.verts[face.v[c]]);
            lo = min(lo, local);
            hi = max(hi, local);
            *corner[c] = tm * local;
            const int ni = normals ? normals->GetNormalIndex(f, c) : -1;
            const Dir n = ni >= 0 && ni < numNormals ? toDir(normals->Normal(ni)) : Dir::ZERO;
            *normal[c] = normalize(normalTm * n);
        }
        if (hasTexture) {
            const TVFace* tf = f < numTexFaces ? &mesh.mapFaces(1)[size_t(f)] : nullptr;
            for (int c = 0; c < 3; ++c) {
                const bool known = tf && tf->t[c] < DWORD(numTexVerts);
                *uvw[c] = known ? toPos(mesh.mapVerts(1)[tf->t[c]]) : Pos::ZERO;
            }
        } else {
            for (int c = 0; c < 3; ++c) *uvw[c] = *corner[c];
        }
        const float area2 = cross(Dir(tri.p2 - tri.p0), Dir(tri.p1 - tri.p0)).length();
        tri.weight = usableWeight(area2 * density);
        tri.cumulativeWeight = tri.weight + (triangles_.isEmpty() ? 0.f : triangles_.top().cumulativeWeight);
        tri.densityMap = inputs.densityMap;
        for (int k = 0; k < 3; ++k) tri.scaleMap[k] = inputs.scaleMap[k];
        triangles_.push(std::move(tri));
    }
    if (!any) return;

    DistributionObject obj;
    obj.bboxMin = lo;
    obj.bboxMax = hi;
    obj.tm = tm;
    const Dir d(hi - lo);
    obj.volumeWeight =
        usableWeight(std::fabs(d.x * d.y * d.z) * density * rowLength(tm, 0) * rowLength(tm, 1) * rowLength(tm, 2));
    obj.cumulativeVolume = obj.volumeWeight + (objects_.isEmpty() ? 0.f : objects_.top().cumulativeVolume);
    objects_.push(obj);
}

void ScatterDistribution::prepareMaps() {
    const TimeValue now = GetCOREInterface()->GetTime();
    for (Texmap* map : maps_) {
        if (!map) continue;
        Interval valid = FOREVER;
        map->Update(now, valid);
        map->LoadMapFiles(now);
    }
}

}  // namespace Nimbal
