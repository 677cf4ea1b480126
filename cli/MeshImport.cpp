/*
 * Reads a mesh file with Assimp and turns it into one host Mesh in object space. ReadScene
 * triangulates, bakes node transforms into the vertices and drops points and lines. Survey then
 * counts triangles, notes which meshes carry normals and texture coordinates, and numbers only the
 * materials some triangle uses. Weld walks the same faces in the same order and gives equal
 * positions, normals and coordinates shared indices. BuildMesh copies those into faces, material
 * ids, map channel 1 and specified normals. ImportMeshFile runs these steps in that order and
 * keeps the importer alive throughout, since the scene belongs to it.
 */
#include "MeshImport.h"

#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <array>
#include <assimp/Importer.hpp>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>

namespace cli {
namespace {

// Equal values by bits, with -0 taken as 0 so that a seam written once as -0
// does not split a vertex.
struct Key {
    // Raw float bits of the three components; equality compares bits, so two NaNs match only when
    // their bits are identical.
    uint32_t bits[3];
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    // Folds each 32-bit word in turn: xor it into the running value, then multiply with 64-bit
    // wraparound.
    size_t operator()(const Key& k) const {
        uint64_t h = 0xcbf29ce484222325ull;
        for (uint32_t b : k.bits) h = (h ^ b) * 0x100000001b3ull;
        return static_cast<size_t>(h);
    }
};

Key KeyOf(float x, float y, float z) {
    Key k;
    // Adding 0.0f maps -0.0f to +0.0f under round-to-nearest, while every other finite or infinite
    // value keeps its bits.
    const float v[3] = {x + 0.0f, y + 0.0f, z + 0.0f};
    std::memcpy(k.bits, v, sizeof v);
    return k;
}

// Gives equal values one index, in order of first appearance.
class Welder {
public:
    // The next index is the current count, offered to try_emplace; if the key is already present,
    // its stored index comes back and nothing is appended. For example, adding (1,2,3), (4,5,6),
    // (1,2,3) returns 0, 1, 0, and the stored value is the first one seen.
    DWORD Add(float x, float y, float z) {
        auto [it, inserted] = index_.try_emplace(KeyOf(x, y, z), static_cast<DWORD>(values_.size()));
        if (inserted) values_.emplace_back(x, y, z);
        return it->second;
    }
    const std::vector<Point3>& Values() const { return values_; }

private:
    std::unordered_map<Key, DWORD, KeyHash> index_;
    std::vector<Point3> values_;
};

// A null material, an unnamed one or Assimp's default placeholder all count as none, which Survey
// records as an empty name.
bool IsDefaultMaterial(const aiMaterial* m) {
    if (!m) return true;
    const aiString name = m->GetName();
    return name.length == 0 || std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0;
}

// One object in object space (the file's node transforms applied), as
// triangles: points and lines are dropped by the import itself.
const aiScene* ReadScene(Assimp::Importer& importer, const std::string& path, std::string& error) {
    // SortByPType splits meshes by primitive type, and this property makes it remove the point and
    // line parts entirely.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // PreTransformVertices bakes node transforms into the vertices, and ValidateDataStructure
    // makes the import fail on inconsistent data instead of passing it on.
    const unsigned flags = aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_PreTransformVertices |
                           aiProcess_ValidateDataStructure;
    const aiScene* scene = importer.ReadFile(path, flags);
    if (!scene) {
        error = importer.GetErrorString();
        // Some failures leave the importer's message empty, so a generic one is supplied.
        if (error.empty()) error = "not a mesh file the importer knows";
        return nullptr;
    }
    if (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) {
        error = "the file holds no complete scene";
        return nullptr;
    }
    return scene;
}

// Counts the triangles and what they carry, and numbers the materials in the
// order of the file's, counting only those some triangle uses. Returns the
// material ids by the file's material index; `triangles` is 0 when there
// are none.
std::map<unsigned, MtlID> Survey(const aiScene* scene, ImportedMesh& out, long long& triangles) {
    // The map is ordered by the file's material index, so ids follow that order: used indices 4
    // and 1 get ids 1 and 0. out.materials is filled in the same order, so its position equals the
    // id.
    std::map<unsigned, MtlID> materialIds;
    triangles = 0;
    bool allNormals = true;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        long long meshTriangles = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            // Faces that are still not triangles after triangulation are only counted as dropped.
            if (mesh->mFaces[f].mNumIndices == 3) ++meshTriangles;
            else ++out.droppedPrimitives;
        }
        // A mesh without triangles adds nothing: no vertices, no material slot and no say in
        // hasNormals.
        if (meshTriangles == 0) continue;
        triangles += meshTriangles;
        out.sourceVertices += mesh->mNumVertices;
        ++out.sourceMeshes;
        materialIds.emplace(mesh->mMaterialIndex, 0);
        // Normals count only if every contributing mesh has them, while texture coordinates count
        // if any mesh has channel 0.
        allNormals = allNormals && mesh->HasNormals();
        out.hasUVs = out.hasUVs || mesh->HasTextureCoords(0);
    }
    MtlID next = 0;
    for (auto& [index, id] : materialIds) {
        id = next++;
        // A material index beyond the file's list is treated like the default material and gets an
        // empty name.
        const aiMaterial* material = index < scene->mNumMaterials ? scene->mMaterials[index] : nullptr;
        out.materials.push_back(IsDefaultMaterial(material) ? std::string() : std::string(material->GetName().C_Str()));
    }
    out.hasNormals = allNormals;
    return materialIds;
}

// The triangles with welded positions, normals and texture coordinates.
struct Welded {
    struct Corner {
        // Indices into the three welders; n and t stay 0 when the face's mesh has no normals or
        // the file has no coordinates at all.
        DWORD v, n, t;
    };
    Welder positions, normals, uvs;
    std::vector<std::array<Corner, 3>> corners;
    std::vector<MtlID> faceMaterial;
    std::vector<bool> faceHasNormals;
};

void Weld(const aiScene* scene, const std::map<unsigned, MtlID>& materialIds, bool withAnyUVs, long long triangles,
          Welded& w) {
    // Survey counted exactly these faces, so the reserves match the final sizes.
    w.corners.reserve(static_cast<size_t>(triangles));
    w.faceMaterial.reserve(static_cast<size_t>(triangles));
    w.faceHasNormals.reserve(static_cast<size_t>(triangles));
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        const auto found = materialIds.find(mesh->mMaterialIndex);
        // Only meshes with no triangles are missing from the map, so this skips exactly what
        // Survey skipped and the face order matches.
        if (found == materialIds.end()) continue;
        const bool withNormals = mesh->HasNormals();
        const bool withUVs = mesh->HasTextureCoords(0);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices != 3) continue;
            std::array<Welded::Corner, 3> c{};
            for (int k = 0; k < 3; ++k) {
                const unsigned i = face.mIndices[k];
                const aiVector3D& p = mesh->mVertices[i];
                c[k].v = w.positions.Add(p.x, p.y, p.z);
                if (withNormals) {
                    const aiVector3D& n = mesh->mNormals[i];
                    c[k].n = w.normals.Add(n.x, n.y, n.z);
                }
                // Faces of a part without coordinates share one at the origin.
                const aiVector3D uv = withUVs ? mesh->mTextureCoords[0][i] : aiVector3D(0.0f, 0.0f, 0.0f);
                // When no mesh has coordinates, the uv welder stays empty and no corner gets a
                // coordinate index.
                if (withAnyUVs) c[k].t = w.uvs.Add(uv.x, uv.y, uv.z);
            }
            w.corners.push_back(c);
            w.faceMaterial.push_back(found->second);
            w.faceHasNormals.push_back(withNormals);
        }
    }
}

void BuildMesh(const Welded& w, bool withUVs, Mesh& mesh) {
    const int numFaces = static_cast<int>(w.corners.size());
    mesh.setNumVerts(static_cast<int>(w.positions.Values().size()));
    mesh.verts = w.positions.Values();
    mesh.setNumFaces(numFaces);
    for (int f = 0; f < numFaces; ++f) {
        // Each face takes its corners' welded position indices and the material id Survey
        // assigned.
        Face& face = mesh.faces[static_cast<size_t>(f)];
        face.setVerts(w.corners[f][0].v, w.corners[f][1].v, w.corners[f][2].v);
        // The file's normals carry the shading where it has them; elsewhere
        // the host smooths across shared vertices.
        face.setSmGroup(1);
        face.setMatID(w.faceMaterial[f]);
        face.setEdgeVisFlags(true, true, true);
    }
    if (withUVs) {
        // Two channels are allocated so coordinates can go in channel 1, whose map faces parallel
        // the geometry faces one to one.
        mesh.setNumMaps(2);
        mesh.setMapSupport(1, true);
        mesh.setNumMapVerts(1, static_cast<int>(w.uvs.Values().size()));
        mesh.mapVerts(1) = w.uvs.Values();
        mesh.setNumMapFaces(1, numFaces);
        std::vector<TVFace>& tf = mesh.mapFaces(1);
        for (int f = 0; f < numFaces; ++f) tf[f].setTVerts(w.corners[f][0].t, w.corners[f][1].t, w.corners[f][2].t);
    }
    if (!w.normals.Values().empty()) {
        MeshNormalSpec* normalSet = mesh.SpecifyNormals();
        normalSet->SetNumNormals(static_cast<int>(w.normals.Values().size()));
        for (int i = 0; i < normalSet->GetNumNormals(); ++i)
            normalSet->Normal(i) = w.normals.Values()[static_cast<size_t>(i)];
        // Normal faces are sized to every face, but only faces from meshes with normals get corner
        // ids; the rest stay unspecified.
        normalSet->SetNumFaces(numFaces);
        for (int f = 0; f < numFaces; ++f) {
            if (!w.faceHasNormals[f]) continue;
            for (int k = 0; k < 3; ++k) normalSet->Face(f).SpecifyNormalID(k, static_cast<int>(w.corners[f][k].n));
        }
    }
    // The vertex and face arrays were replaced directly, so cached geometry and topology data are
    // dropped to be rebuilt.
    mesh.InvalidateGeomCache();
    mesh.InvalidateTopologyCache();
}

}  // namespace

// Returns an empty string when no material has a name; otherwise every slot appears in id order
// with "[none]" for unnamed ones, e.g. {"", "Steel"} gives "[none], Steel".
std::string MaterialNameOf(const std::vector<std::string>& materials) {
    bool any = false;
    for (const std::string& m : materials) any = any || !m.empty();
    if (!any) return {};
    std::string joined;
    for (const std::string& m : materials) {
        if (!joined.empty()) joined += ", ";
        joined += m.empty() ? "[none]" : m;
    }
    return joined;
}

bool ImportMeshFile(const std::string& path, ImportedMesh& out, std::string& error) {
    // The scene is owned by this importer and freed with it, so all reading of the scene happens
    // before this function returns.
    Assimp::Importer importer;
    const aiScene* scene = ReadScene(importer, path, error);
    if (!scene) return false;
    long long triangles = 0;
    const std::map<unsigned, MtlID> materialIds = Survey(scene, out, triangles);
    if (triangles == 0) {
        error = "the file holds no triangles";
        return false;
    }
    // BuildMesh counts faces with int, so more triangles than an int holds are refused here.
    if (triangles > std::numeric_limits<int>::max()) {
        error = "too many triangles for one mesh";
        return false;
    }
    Welded welded;
    Weld(scene, materialIds, out.hasUVs, triangles, welded);
    BuildMesh(welded, out.hasUVs, out.mesh);
    return true;
}

}  // namespace cli
