// The ".nproxy" file: 'B', the header length, the header text, then one zlib
// stream with the mesh block. Positions are stored in millimetres.

#include <cstdio>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "Proxy/ioFormats/CompressedStream.h"
#include "Proxy/ioFormats/FileFormats.h"
#include "Proxy/ioFormats/MeshBlock.h"
#include "host/Interface.h"

namespace Nimbal {

namespace {

std::tm systemLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The clock that write uses for "Date created", shared by every instance; setLocalClock replaces
// it.
NProxyFormat::LocalClock localClock = &systemLocalTime;

// Millimetres per scene unit from the host's master scale. write multiplies positions by it and
// read divides by it.
float millimetresPerUnit() { return float(GetMasterScale(UNITS_MILLIMETERS)); }

// Three numbers as a default-formatted standard stream writes them.
std::string triple(float x, float y, float z) {
    std::ostringstream text;
    // Classic locale, so the decimal point is '.' whatever the global locale is.
    text.imbue(std::locale::classic());
    text << x << ' ' << y << ' ' << z;
    return text.str();
}

std::string dateText(const std::tm& t) {
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; every field except the year
    // is padded to two digits.
    std::snprintf(text, sizeof text, "%d-%02d-%02d/%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// True when every corner of every face already names one of the mesh's
// explicit normals, so completing them would change nothing.
bool normalsComplete(const Mesh& mesh) {
    const MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
    // No specified normals, or a different face count, means the normals still have to be
    // completed.
    if (!normals || normals->GetNumFaces() != mesh.getNumFaces()) return false;
    const int count = normals->GetNumNormals();
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const MeshNormalFace& face = normals->Face(f);
        for (int c = 0; c < 3; ++c) {
            const int id = face.GetNormalID(c);
            // A single corner that is unspecified or names an out-of-range normal is enough to
            // fail.
            if (!face.GetSpecified(c) || id < 0 || id >= count) return false;
        }
    }
    return true;
}

// A channel is stored with its vertices when it has vertices and one map face
// per face; the reader expects indices exactly for such channels.
bool channelStored(const Mesh& mesh, int ch) {
    return mesh.mapSupport(ch) && mesh.getNumMapVerts(ch) > 0 && mesh.getNumMapFaces(ch) == mesh.getNumFaces();
}

// Whether the file would read back: every index below its count, and no
// channel whose vertices the face records could not refer to.
bool writable(const Mesh& mesh) {
    const uint32_t numVerts = uint32_t(mesh.getNumVerts());
    for (const Face& face : mesh.faces)
        if (face.v[0] >= numVerts || face.v[1] >= numVerts || face.v[2] >= numVerts) return false;
    for (int ch = 0; ch < mesh.getNumMaps(); ++ch) {
        if (!mesh.mapSupport(ch) || mesh.getNumMapVerts(ch) == 0) continue;
        // A channel with vertices but a map face count that differs from the face count would be
        // written with a zero count and lose its vertices, so the mesh is refused instead.
        if (!channelStored(mesh, ch)) return false;
        const uint32_t numTVerts = uint32_t(mesh.getNumMapVerts(ch));
        for (const TVFace& tf : mesh.mapFaces(ch))
            if (tf.t[0] >= numTVerts || tf.t[1] >= numTVerts || tf.t[2] >= numTVerts) return false;
    }
    return true;
}

// The bytes writeBlock writes, so that the writer can hold them whole.
uint64_t blockSize(const Mesh& mesh) {
    // Magic and four counts, then the vertices and their marker.
    uint64_t size = 5 * 4 + 12 * uint64_t(mesh.getNumVerts()) + 4;
    size += 12 * uint64_t(mesh.GetSpecifiedNormals()->GetNumNormals()) + 4;
    uint64_t numChannels = 0;
    for (int ch = 0; ch < mesh.getNumMaps(); ++ch) {
        // Every channel has a count word, even one written with a count of zero.
        size += 4;
        if (!channelStored(mesh, ch)) continue;
        size += 12 * uint64_t(mesh.mapVerts(ch).size());
        ++numChannels;
    }
    size += 4;
    // With 2 stored channels and 100 faces this adds 100 × (27 + 24) = 5100 bytes.
    size += uint64_t(mesh.getNumFaces()) * (FACE_RECORD_BASE + 12 * numChannels);
    return size + 4;
}

// Writes fields in exactly the order readMeshBlock reads them: counts, vertices, normals, channel
// counts and vertices, face records, each section followed by its marker.
void writeBlock(CompressedWriter& out, const Mesh& mesh, float toMillimetres) {
    const MeshNormalSpec& normals = *mesh.GetSpecifiedNormals();
    const int numFaces = mesh.getNumFaces();
    const int numMaps = mesh.getNumMaps();
    out.put(NPROXY_LAYOUT.magic);
    out.put(uint32_t(mesh.getNumVerts()));
    out.put(uint32_t(normals.GetNumNormals()));
    // Counts every channel, stored or not; an unstored channel's zero count makes the reader
    // switch its support off.
    out.put(uint32_t(numMaps));
    out.put(uint32_t(numFaces));

    // Scaled in small batches so the hand-overs match value-by-value writing.
    float scaled[3 * 1024];
    const Point3* verts = mesh.verts.data();
    // Batches of at most 1024 vertices fit in scaled. For 2500 vertices the batches are 1024, 1024
    // and 452.
    for (int done = 0; done < mesh.getNumVerts();) {
        const int batch = std::min(1024, mesh.getNumVerts() - done);
        for (int i = 0; i < batch; ++i) {
            scaled[3 * i + 0] = verts[done + i].x * toMillimetres;
            scaled[3 * i + 1] = verts[done + i].y * toMillimetres;
            scaled[3 * i + 2] = verts[done + i].z * toMillimetres;
        }
        out.writeArray(scaled, 4, 3 * size_t(batch));
        done += batch;
    }
    out.put(NPROXY_LAYOUT.vertexMarker);

    if (normals.GetNumNormals() > 0) out.writeArray(&normals.Normal(0), 4, 3 * size_t(normals.GetNumNormals()));
    out.put(NPROXY_LAYOUT.normalMarker);

    const TVFace* channelFaces[MAX_MESHMAPS];
    int numChannels = 0;
    for (int ch = 0; ch < numMaps; ++ch) {
        if (!channelStored(mesh, ch)) {
            out.put(uint32_t(0));
            continue;
        }
        const std::vector<UVVert>& tverts = mesh.mapVerts(ch);
        out.put(uint32_t(tverts.size()));
        out.writeArray(tverts.data(), 4, 3 * tverts.size());
        // Face arrays are collected in channel order, the same order in which the reader assigns
        // face indices to channels.
        channelFaces[numChannels] = mesh.mapFaces(ch).data();
        ++numChannels;
    }
    out.put(NPROXY_LAYOUT.mapMarker);

    const size_t recordSize = size_t(FACE_RECORD_BASE) + 12 * size_t(numChannels);
    unsigned char record[FACE_RECORD_BASE + 12 * MAX_MESHMAPS];
    for (int f = 0; f < numFaces; ++f) {
        const Face& face = mesh.faces[size_t(f)];
        const MeshNormalFace& normalFace = normals.Face(f);
        uint32_t words[6] = {face.v[0],
                             face.v[1],
                             face.v[2],
                             uint32_t(normalFace.GetNormalID(0)),
                             uint32_t(normalFace.GetNormalID(1)),
                             uint32_t(normalFace.GetNormalID(2))};
        // reserve returns room for the whole record in the output buffer, or null, in which case
        // the record is built in the local array and written field by field below.
        unsigned char* at = out.reserve(recordSize);
        const bool direct = at != nullptr;
        if (!direct) at = record;
        std::memcpy(at, words, 24);
        unsigned char* next = at + 24;
        for (int i = 0; i < numChannels; ++i, next += 12) std::memcpy(next, channelFaces[i][f].t, 12);
        // The upper 16 bits of flags hold the material id, and the low 3 bits hold the edge bits
        // that the reader masks with 7.
        const uint16_t materialId = uint16_t(face.flags >> 16);
        std::memcpy(next, &materialId, 2);
        next[2] = uint8_t(face.flags & 7u);
        if (!direct) {
            // Near the buffer's end: field by field, as the hand-over rule wants.
            for (int i = 0; i < 6 + 3 * numChannels; ++i) out.write(record + 4 * i, 4);
            out.write(next, 2);
            out.write(next + 2, 1);
        }
    }
    out.put(NPROXY_LAYOUT.endMarker);
}

}  // namespace

// Returns the previous clock so a test can put it back; null installs the system clock.
NProxyFormat::LocalClock NProxyFormat::setLocalClock(LocalClock clock) {
    LocalClock previous = localClock;
    localClock = clock ? clock : &systemLocalTime;
    return previous;
}

// Completes the normals on a copy when needed, refuses meshes that would not read back, then
// writes 'B', the header length, the header text, and finally the compressed block. Any Exception
// yields false, with nothing logged.
bool NProxyFormat::write(const Mesh& source, const ProxyFileInfo& info) {
    try {
        const Mesh* mesh = &source;
        std::optional<Mesh> completed;
        if (!normalsComplete(source)) {
            // The copy keeps the caller's mesh unchanged while the normals are completed.
            completed.emplace(source);
            completed->SpecifyNormals()->CheckNormals();
            mesh = &*completed;
        }
        // Returns false before the output file is opened.
        if (!writable(*mesh)) return false;

        const float toMillimetres = millimetresPerUnit();
        const Box3 box = mesh->getBoundingBox();
        const Point3 extent = box.pmax - box.pmin;
        String header("\n");
        header += "Nimbal Renderer Proxy file.\n";
        header += "This file contains a single static Mesh object.\n";
        header += "This file is BINARY and COMPRESSED.\n";
        header += ("Date created: " + dateText(localClock()) + "\n").c_str();
        header += ("Number of faces: " + std::to_string(mesh->getNumFaces()) + "\n").c_str();
        header += ("Number of vertices: " + std::to_string(mesh->getNumVerts()) + "\n").c_str();
        header += ("Number of mapping channels: " + std::to_string(mesh->getNumMaps()) + "\n").c_str();
        header += ("Number of normals: " + std::to_string(mesh->GetSpecifiedNormals()->GetNumNormals()) + "\n").c_str();
        header += ("Bounding box size (original units) : " + triple(extent.x, extent.y, extent.z) + "\n").c_str();
        header += ("Bounding box size (millimeters) : " +
                   triple(extent.x * toMillimetres, extent.y * toMillimetres, extent.z * toMillimetres) + "\n")
                      .c_str();
        header += "Original material name: ";
        header += info.originalMaterialName;
        header += "\nOriginal object name: ";
        header += info.originalObjectName;
        header += "\n\n";

        // Stored in native byte order, which MeshBlock.h asserts is little-endian, right after the
        // 'B'.
        const int32_t length = header.length();
        std::string lead(5 + size_t(length), '\0');
        lead[0] = 'B';
        std::memcpy(&lead[1], &length, 4);
        std::memcpy(&lead[5], header.c_str(), size_t(length));

        PendingFile pending(fileName);
        // A short write throws and skips the commit below; the same holds for any throw before
        // pending.commit().
        if (std::fwrite(lead.data(), 1, lead.size(), pending.file()) != lead.size()) throw FileError(fileName);
        // The size from blockSize is passed so the writer can hold the whole block.
        CompressedWriter out(fileName, pending.release(), blockSize(*mesh));
        writeBlock(out, *mesh, toMillimetres);
        out.close();
        pending.commit();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool NProxyFormat::read(Mesh& mesh, ProxyFileInfo& info) {
    try {
        info = ProxyFileInfo();
        // Closes the file on every early exit until release() hands it to CompressedReader.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openForReading(fileName), &std::fclose);
        unsigned char lead[5];
        if (std::fread(lead, 1, 5, file.get()) != 5) throw FileError(fileName, "the file ends before its header");
        int32_t length;
        std::memcpy(&length, lead + 1, 4);
        // Anything other than a leading 'B', or a negative length, means this is not a proxy file.
        if (lead[0] != 'B' || length < 0) throw FileError(fileName, "not a proxy file (no header record)");
        // A header longer than the file is refused before it is allocated.
        if (uint64_t(length) > fileBytesLeft(file.get()))
            throw FileError(fileName, "the header is longer than the file");

        std::string text(size_t(length), '\0');
        if (std::fread(text.data(), 1, text.size(), file.get()) != text.size())
            throw FileError(fileName, "the file cannot be read");
        // Built from the C string, so the header is cut at its first NUL byte.
        const String header(text.c_str());  // up to a stray NUL, as a C string
        static const String materialPrefix("Original material name: ");
        static const String objectPrefix("Original object name: ");
        const char16_t* chars = header.c_wstr();
        auto startsWith = [&](int32_t at, int32_t end, const String& prefix) {
            if (end - at < prefix.length()) return false;
            for (int32_t i = 0; i < prefix.length(); ++i)
                if (chars[at + i] != prefix[i]) return false;
            return true;
        };
        // Uses <= so a final line with no newline is scanned too; each step moves past the newline
        // at end. An empty header runs once, matches nothing and stops.
        for (int32_t at = 0; at <= header.length();) {
            int32_t end = at;
            while (end < header.length() && chars[end] != u'\n') ++end;
            // 24 and 22 are the lengths of the two prefixes. When a prefix appears more than once,
            // the later line wins.
            if (startsWith(at, end, materialPrefix)) info.originalMaterialName = String(chars + at + 24, end - at - 24);
            else if (startsWith(at, end, objectPrefix))
                info.originalObjectName = String(chars + at + 22, end - at - 22);
            at = end + 1;
        }

        // After the header, the rest of the file is the single zlib stream.
        CompressedReader in(fileName, file.release());
        // Dividing by millimetres per unit undoes write's scaling. At 10 mm per unit, a stored 25
        // reads back as 2.5.
        return readMeshBlock(in, mesh, NPROXY_LAYOUT, 1.0f / millimetresPerUnit());
    } catch (const Exception& e) {
        logRefusal("NProxyFormat", e);
        return false;
    }
}

}  // namespace Nimbal
