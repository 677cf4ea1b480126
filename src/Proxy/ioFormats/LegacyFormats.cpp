// Older proxy mesh files, read for conversion to ".nproxy". They carry no
// header and no names, and store positions in scene units.

#include <cstdio>

#include "Proxy/ioFormats/CompressedStream.h"
#include "Proxy/ioFormats/FileFormats.h"
#include "Proxy/ioFormats/MeshBlock.h"

namespace Nimbal {

// Reads the shared mesh block straight from the file with scale 1, so positions stay in scene
// units. Any Exception, a refusal included, is logged and turned into false.
bool NMeshFormat::read(Mesh& mesh, ProxyFileInfo& info) {
    try {
        // Cleared first because the file holds no names, so none from an earlier read survive.
        info = ProxyFileInfo();
        PlainReader in(fileName, openForReading(fileName));
        return readMeshBlock(in, mesh, NMESH_LAYOUT, 1.0f);
    } catch (const Exception& e) {
        logRefusal("NMeshFormat", e);
        return false;
    }
}

// The same block and layout as NMeshFormat, read through the zlib stream reader instead of the
// plain one.
bool ZipMeshFormat::read(Mesh& mesh, ProxyFileInfo& info) {
    try {
        info = ProxyFileInfo();
        CompressedReader in(fileName, openForReading(fileName));
        return readMeshBlock(in, mesh, NMESH_LAYOUT, 1.0f);
    } catch (const Exception& e) {
        logRefusal("ZipMeshFormat", e);
        return false;
    }
}

namespace {

enum NBinSection : uint32_t { NBIN_VERTICES = 0, NBIN_NORMALS = 1, NBIN_TEXTURE = 2, NBIN_FACES = 3 };
// Upper bound on any section count, checked before the size test and before anything is allocated.
constexpr uint32_t NBIN_MAX_COUNT = 100000000;
// Ten little-endian words: vertex indices in words 0–2, texture indices in 3–5, normal indices in
// 6–8, material id in word 9.
constexpr size_t NBIN_FACE_RECORD = 40;

// Copies the i-th word through memcpy, so records need no alignment.
uint32_t wordAt(const unsigned char* at, int i) {
    uint32_t value;
    std::memcpy(&value, at + 4 * i, 4);
    return value;
}

}  // namespace

bool NBinFormat::read(Mesh& mesh, ProxyFileInfo& info) {
    try {
        info = ProxyFileInfo();
        PlainReader in(fileName, openForReading(fileName));
        mesh.FreeAll();
        MeshNormalSpec* normals = mesh.SpecifyNormals();
        bool textured = false;
        // Sections are read in file order until the face section, which ends the read with true;
        // anything after it is not read, and an unknown type is refused.
        for (;;) {
            const uint32_t type = in.get<uint32_t>();
            const uint32_t count = in.get<uint32_t>();
            if (count > NBIN_MAX_COUNT) in.refuse("a section count is larger than any mesh");
            // Faces need 40 bytes per record and other sections 12 (three floats); computed in 64
            // bits so count × 40 cannot overflow. For 1000 vertices, need is 12000 bytes.
            const uint64_t need = uint64_t(count) * (type == NBIN_FACES ? NBIN_FACE_RECORD : 12);
            // A section longer than the rest of the file is refused before it is allocated.
            if (type <= NBIN_FACES && need > in.maxRemaining())
                in.refuse("a section is longer than the rest of the file");
            switch (type) {
            case NBIN_VERTICES:
                mesh.setNumVerts(int(count));
                if (count > 0) in.read(mesh.verts.data(), need);
                break;
            case NBIN_NORMALS:
                normals->SetNumNormals(int(count));
                if (count > 0) in.read(&normals->Normal(0), need);
                break;
            case NBIN_TEXTURE:
                // Only a texture section that comes before the faces makes them carry texture and
                // normal indices.
                mesh.setNumTVerts(int(count));
                if (count > 0) in.read(mesh.mapVerts(1).data(), need);
                textured = true;
                break;
            case NBIN_FACES: {
                const int numFaces = int(count);
                mesh.setNumFaces(numFaces);
                if (textured) mesh.setNumTVFaces(numFaces);
                normals->SetNumFaces(numFaces);
                // Counts are taken as the sections before this one left them. If the face section
                // comes before any vertex section, numVerts is 0 and the first face index is
                // refused.
                const uint32_t numVerts = uint32_t(mesh.getNumVerts());
                const uint32_t numTVerts = uint32_t(mesh.getNumTVerts());
                const uint32_t numNormals = uint32_t(normals->GetNumNormals());
                Face* faces = mesh.faces.data();
                TVFace* tvFaces = textured ? mesh.mapFaces(1).data() : nullptr;
                unsigned char spill[NBIN_FACE_RECORD];
                for (int f = 0; f < numFaces; ++f) {
                    // take returns a pointer into the reader's buffer when the whole record is
                    // available there; otherwise it returns null and the record is copied into
                    // spill.
                    const unsigned char* record = in.take(NBIN_FACE_RECORD);
                    if (!record) {
                        in.read(spill, NBIN_FACE_RECORD);
                        record = spill;
                    }
                    Face& face = faces[f];
                    for (int c = 0; c < 3; ++c) {
                        face.v[c] = wordAt(record, c);
                        if (face.v[c] >= numVerts) in.refuse("a face names a vertex past the vertex count");
                    }
                    face.smGroup = 0;
                    // The material id goes to the upper 16 bits, with every edge marked visible in
                    // the lower bits.
                    face.flags = (wordAt(record, 9) << 16) | EDGE_ALL;
                    // Untextured faces ignore words 3–8, so their normal indices are never read.
                    if (!textured) continue;
                    for (int c = 0; c < 3; ++c) {
                        tvFaces[f].t[c] = wordAt(record, 3 + c);
                        if (tvFaces[f].t[c] >= numTVerts) in.refuse("a face names a texture vertex past their count");
                    }
                    MeshNormalFace& normalFace = normals->Face(f);
                    for (int c = 0; c < 3; ++c) {
                        const uint32_t n = wordAt(record, 6 + c);
                        if (n >= numNormals) in.refuse("a face names a normal past the normal count");
                        normalFace.SetNormalID(c, int(n));
                    }
                }
                // Without texture coordinates the file assigns no normals to
                // corners; the host computes them from the faces.
                if (!textured) normals->CheckNormals();
                // The face arrays were rewritten, so the mesh's cached geometry and topology are
                // dropped.
                mesh.InvalidateGeomCache();
                mesh.InvalidateTopologyCache();
                return true;
            }
            default:
                in.refuse("unknown section type");
            }
        }
    } catch (const Exception& e) {
        logRefusal("NBinFormat", e);
        return false;
    }
}

}  // namespace Nimbal
