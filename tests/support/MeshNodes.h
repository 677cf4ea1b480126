// Scene nodes holding small triangle meshes, for tests that need surfaces.
#pragma once

#include <array>
#include <vector>

#include "host/Max.h"

namespace nimbaltest {

using Triangle = std::array<DWORD, 3>;

// A node with its own triangle object: the vertices, the faces and the
// node's transform.
inline INode* MeshNode(const std::vector<Point3>& verts, const std::vector<Triangle>& faces,
                       const Matrix3& tm = Matrix3(), const char16_t* name = u"mesh") {
    TriObject* tri = CreateNewTriObject();
    Mesh& mesh = tri->GetMesh();
    mesh.setNumVerts(int(verts.size()));
    mesh.setNumFaces(int(faces.size()));
    for (size_t i = 0; i < verts.size(); ++i) mesh.setVert(int(i), verts[i]);
    for (size_t f = 0; f < faces.size(); ++f) mesh.faces[f].setVerts(faces[f][0], faces[f][1], faces[f][2]);
    INode* node = GetCOREInterface()->CreateObjectNode(tri, name);
    node->SetNodeTM(0, tm);
    return node;
}

// A closed box between two corners, faces wound outwards.
inline INode* BoxNode(const Point3& lo, const Point3& hi, const Matrix3& tm = Matrix3(),
                      const char16_t* name = u"box") {
    std::vector<Point3> v;
    for (int c = 0; c < 8; ++c)
        v.push_back(Point3((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z));
    return MeshNode(v,
                    {{0, 2, 3},
                     {0, 3, 1},
                     {4, 5, 7},
                     {4, 7, 6},
                     {0, 1, 5},
                     {0, 5, 4},
                     {2, 6, 7},
                     {2, 7, 3},
                     {0, 4, 6},
                     {0, 6, 2},
                     {1, 3, 7},
                     {1, 7, 5}},
                    tm, name);
}

// The square [x0, x1] x [y0, y1] at height z as two triangles facing +z.
inline INode* PlaneNode(float x0, float y0, float x1, float y1, float z = 0.f, const Matrix3& tm = Matrix3(),
                        const char16_t* name = u"plane") {
    return MeshNode({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, {{0, 1, 2}, {0, 2, 3}}, tm, name);
}

}  // namespace nimbaltest
