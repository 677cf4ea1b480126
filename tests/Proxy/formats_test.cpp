// Proxy mesh files: format choice, the ".nproxy" writer and reader, the legacy
// readers, and how all of them treat damaged or hostile files.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Proxy/ioFormats/CompressedStream.h"
#include "Proxy/ioFormats/FileFormats.h"
#include "host/Interface.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace Nimbal;

namespace {

// ---------------------------------------------------------------------------
// Files and bytes

using nimbaltest::TempDir;

// Truncates any earlier contents, so each test case sees exactly the bytes it wrote; a failed open
// writes nothing and reports nothing.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Reads the whole file as raw bytes; a missing file gives an empty string, which the golden-file
// checks turn into a failed assertion.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// compressBound gives the largest size compress2 can produce, and compress2 lowers `size` to the
// bytes it actually used, so the resize trims the spare tail.
std::string zlibCompress(const std::string& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    std::string out(size, '\0');
    // A compression failure is recorded with EXPECT rather than ASSERT, so the helper still
    // returns and the calling case goes on.
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                        uLong(raw.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(size);
    return out;
}

// The whole zlib stream starting at `from`; fails the test when it is not one.
std::string zlibInflate(const std::string& packed, size_t from = 0) {
    // Zero-initialising the stream leaves zalloc, zfree and opaque null, which makes inflateInit
    // use zlib's default allocator.
    z_stream stream{};
    EXPECT_EQ(inflateInit(&stream), Z_OK);
    // zlib's input pointer is non-const, but inflate only reads through it, so casting away const
    // on the string's data is harmless here.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data() + from));
    stream.avail_in = uInt(packed.size() - from);
    std::string out;
    char block[4096];
    int result;
    // Inflates in 4096-byte pieces and appends what each call produced; the loop ends on any
    // result other than Z_OK, including Z_BUF_ERROR when the input runs out before the stream
    // ends.
    do {
        stream.next_out = reinterpret_cast<Bytef*>(block);
        stream.avail_out = sizeof block;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(block, sizeof block - stream.avail_out);
    } while (result == Z_OK);
    // Only Z_STREAM_END means the stream was complete, so a truncated or damaged stream fails
    // here.
    EXPECT_EQ(result, Z_STREAM_END);
    // A clean end with input left over means something follows the stream, which the callers treat
    // as a wrong layout.
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the zlib stream";
    inflateEnd(&stream);
    return out;
}

// Little-endian byte building, independent of the code under test.
struct Bytes {
    std::string data;
    // Each builder returns *this so a whole record can be written as one chain, as sampleBlock's
    // encode does.
    Bytes& u8(uint8_t v) {
        data.push_back(char(v));
        return *this;
    }
    // Splits a value into bytes by shifting, so the output is little-endian whatever the host
    // order is; for example, u16(0x1234) appends 0x34 and then 0x12.
    Bytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    // Copies the float's bit pattern into an integer and writes it as a u32, so exactly 4 bytes
    // are stored with no conversion.
    Bytes& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
};

// Builds a ".nproxy" container: a 'B' byte, the header length as a little-endian u32, the header
// text, then the block as a single zlib stream. The stream therefore begins at offset 5 plus the
// header length.
std::string nproxyFile(const std::string& header, const std::string& block) {
    Bytes b;
    b.u8('B').u32(uint32_t(header.size()));
    return b.data + header + zlibCompress(block);
}

// ---------------------------------------------------------------------------
// Scene state

class UnitScope {
public:
    // Saves the scene's unit type and scale and then sets the requested unit with scale 1. Because
    // the destructor restores them, a failing ASSERT that returns early from a test still leaves
    // the scene units as they were.
    explicit UnitScope(int type) {
        GetCOREInterface()->GetSystemUnitInfo(&type_, &scale_);
        GetCOREInterface()->SetSystemUnitInfo(type, 1.0f);
    }
    ~UnitScope() { GetCOREInterface()->SetSystemUnitInfo(type_, scale_); }

private:
    int type_;
    float scale_;
};

// tm_year counts from 1900 and tm_mon counts from zero, so 2 is the third month; the result must
// match the "Date created" line in SAMPLE_HEADER_CM.
std::tm fixedTime() {
    std::tm t{};
    t.tm_year = 2016 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 30;
    return t;
}

// Installs fixedTime as the writer's clock for the scope's lifetime, so the header's creation date
// is deterministic, and puts back whichever clock was there before.
class ClockScope {
public:
    ClockScope() : previous_(NProxyFormat::setLocalClock(&fixedTime)) {}
    ~ClockScope() { NProxyFormat::setLocalClock(previous_); }

private:
    NProxyFormat::LocalClock previous_;
};

// ---------------------------------------------------------------------------
// The sample mesh: two triangles, three explicit normals, four channels of
// which 1 and 3 carry coordinates. Values are exact in binary so that unit
// conversions by powers of ten and back stay comparable.

Mesh sampleMesh() {
    // Four vertices span x 0 to 1.5, y 0 to 2.25 and z -3 to 0, which gives the bounding box size
    // 1.5 2.25 3 expected in the header.
    Mesh mesh;
    mesh.setNumVerts(4);
    mesh.setVert(0, 0.0f, 0.0f, 0.0f);
    mesh.setVert(1, 1.5f, 0.0f, 0.0f);
    mesh.setVert(2, 0.0f, 2.25f, 0.0f);
    mesh.setVert(3, 0.5f, 0.5f, -3.0f);
    mesh.setNumFaces(2);
    mesh.getFace(0).setVerts(0, 1, 2);
    mesh.getFace(0).setSmGroup(1);
    mesh.getFace(0).setMatID(5);
    // All three edges visible becomes edge byte 7 in sampleBlock, and face 1's middle edge alone
    // becomes 2.
    mesh.getFace(0).setEdgeVisFlags(true, true, true);
    mesh.getFace(1).setVerts(0, 2, 3);
    mesh.getFace(1).setSmGroup(3);
    // 0x1234 fits in 16 bits, which is the width of a face's material id in the block record.
    mesh.getFace(1).setMatID(0x1234);
    mesh.getFace(1).setEdgeVisFlags(false, true, false);

    // Face 0 uses normal 0 at every corner, and face 1 uses normals 1, 2, 1; sampleBlock's face
    // records carry the same ids.
    MeshNormalSpec* normals = mesh.SpecifyNormals();
    normals->SetNumNormals(3);
    normals->Normal(0) = Point3(0.0f, 0.0f, 1.0f);
    normals->Normal(1) = Point3(1.0f, 0.0f, 0.0f);
    normals->Normal(2) = Point3(0.0f, 0.6f, 0.8f);
    normals->SetNumFaces(2);
    for (int c = 0; c < 3; ++c) normals->Face(0).SetNormalID(c, 0);
    normals->Face(1).SetNormalID(0, 1);
    normals->Face(1).SetNormalID(1, 2);
    normals->Face(1).SetNormalID(2, 1);

    // Four channels of which only 1 and 3 are given coordinates, so channels 0 and 2 are written
    // with a zero count and no map faces.
    mesh.setNumMaps(4);
    mesh.setMapSupport(1);
    mesh.setNumMapVerts(1, 4);
    mesh.mapVerts(1) = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0.5f, 0.25f, 0)};
    mesh.mapFaces(1) = {TVFace(0, 1, 2), TVFace(0, 2, 3)};
    mesh.setMapSupport(3);
    mesh.setNumMapVerts(3, 3);
    mesh.mapVerts(3) = {Point3(0.125f, 0, 1), Point3(0.75f, 0.5f, 0), Point3(1, 1, 1)};
    mesh.mapFaces(3) = {TVFace(2, 1, 0), TVFace(0, 1, 2)};
    return mesh;
}

// Positions compared after scaling, everything else exactly; smoothing groups
// are not stored, so the read mesh has none.
void expectSameMesh(const Mesh& got, const Mesh& want, float positionScale) {
    // ASSERT on the counts stops the comparison before the loops could index past a shorter array
    // in `got`.
    ASSERT_EQ(got.getNumVerts(), want.getNumVerts());
    // The tolerance is relative for magnitudes above 1 and absolute below; for example, 2.25
    // scaled by 10 is compared as 22.5 within 2.25e-5.
    for (int i = 0; i < want.getNumVerts(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(got.getVert(i)[k], want.getVert(i)[k] * positionScale,
                        1e-6f * std::max(1.0f, std::abs(want.getVert(i)[k] * positionScale)))
                << "vertex " << i;
    ASSERT_EQ(got.getNumFaces(), want.getNumFaces());
    for (int f = 0; f < want.getNumFaces(); ++f) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(got.getFace(f).v[c], want.getFace(f).v[c]);
        // Comparing the whole flags word covers the edge visibility bits and the material id
        // together.
        EXPECT_EQ(got.getFace(f).flags, want.getFace(f).flags) << "face " << f;
        EXPECT_EQ(got.getFace(f).smGroup, 0u);
    }
    const MeshNormalSpec* gotNormals = got.GetSpecifiedNormals();
    const MeshNormalSpec* wantNormals = want.GetSpecifiedNormals();
    ASSERT_NE(gotNormals, nullptr);
    ASSERT_EQ(gotNormals->GetNumNormals(), wantNormals->GetNumNormals());
    // Normals are compared exactly because they are stored as they are, with no unit scaling.
    for (int i = 0; i < wantNormals->GetNumNormals(); ++i) EXPECT_EQ(gotNormals->Normal(i), wantNormals->Normal(i));
    ASSERT_EQ(gotNormals->GetNumFaces(), want.getNumFaces());
    for (int f = 0; f < want.getNumFaces(); ++f)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(gotNormals->Face(f).GetNormalID(c), wantNormals->Face(f).GetNormalID(c));
            // Every corner of every face must come back marked as specified, not only the ones
            // whose ids match.
            EXPECT_TRUE(gotNormals->Face(f).GetSpecified(c));
        }
    ASSERT_EQ(got.getNumMaps(), want.getNumMaps());
    for (int ch = 0; ch < want.getNumMaps(); ++ch) {
        // Unsupported channels are compared too, so a read mesh must also leave channels 0 and 2
        // unsupported and empty.
        EXPECT_EQ(got.mapSupport(ch), want.mapSupport(ch)) << "channel " << ch;
        EXPECT_EQ(got.mapVerts(ch), want.mapVerts(ch)) << "channel " << ch;
        EXPECT_EQ(got.mapFaces(ch), want.mapFaces(ch)) << "channel " << ch;
    }
}

// ---------------------------------------------------------------------------
// The binary block, laid out by hand from the format description. Counts come
// from the arrays unless a case overrides them.

struct FaceRecord {
    // Vertex indices, normal indices and one index triple per channel with coordinates, all as
    // u32. With two such channels a record is 12 + 12 + 24 + 2 + 1 = 51 bytes.
    std::array<uint32_t, 3> v, n;
    std::vector<std::array<uint32_t, 3>> t;  // one per channel with coordinates
    uint16_t materialId;
    uint8_t edges;
};

struct Block {
    // The five 32-bit markers that separate the sections; sampleBlock picks the proxy or the
    // legacy set.
    uint32_t magic, vertexMarker, normalMarker, mapMarker, endMarker;
    std::vector<float> verts, normals;         // x, y, z each
    std::vector<std::vector<float>> channels;  // u, v, w each; empty: unsupported
    std::vector<FaceRecord> faces;
    // When set, these replace the counts derived from the arrays, so a case can claim a count that
    // the data does not back.
    std::optional<uint32_t> V, N, M, F;
    std::vector<std::optional<uint32_t>> T;  // overrides per channel
    std::string trailing;
    size_t cut = 0;  // bytes dropped from the end

    // Lays out the magic, the vertex, normal, channel and face counts, the vertices, the vertex
    // marker, the normals, the normal marker, a count plus coordinates for each channel, the map
    // marker, the face records and the end marker, in that order.
    std::string encode() const {
        Bytes b;
        b.u32(magic)
            .u32(V.value_or(uint32_t(verts.size() / 3)))
            .u32(N.value_or(uint32_t(normals.size() / 3)))
            .u32(M.value_or(uint32_t(channels.size())))
            .u32(F.value_or(uint32_t(faces.size())));
        for (float x : verts) b.f32(x);
        b.u32(vertexMarker);
        for (float x : normals) b.f32(x);
        b.u32(normalMarker);
        for (size_t ch = 0; ch < channels.size(); ++ch) {
            // A channel beyond the end of T, or with an empty entry, takes its count from its own
            // coordinates.
            const std::optional<uint32_t> count = ch < T.size() ? T[ch] : std::nullopt;
            b.u32(count.value_or(uint32_t(channels[ch].size() / 3)));
            for (float x : channels[ch]) b.f32(x);
        }
        b.u32(mapMarker);
        for (const FaceRecord& face : faces) {
            for (uint32_t x : face.v) b.u32(x);
            for (uint32_t x : face.n) b.u32(x);
            for (const auto& t : face.t)
                for (uint32_t x : t) b.u32(x);
            // The material id takes 2 bytes and the edge flags 1, which makes the face records an
            // odd size and is why a cut of 9 bytes lands inside the last record.
            b.u16(face.materialId).u8(face.edges);
        }
        b.u32(endMarker);
        // The cut is applied after the trailing bytes are appended, so a cut of 4 with no trailing
        // text removes exactly the end marker.
        const std::string whole = b.data + trailing;
        return whole.substr(0, whole.size() - cut);
    }
};

// The sample mesh's block with positions multiplied by `scale`.
Block sampleBlock(bool legacy, float scale) {
    // The proxy markers and the legacy markers are different values, which is why each reader
    // refuses the other's layout.
    Block b;
    if (legacy) {
        b.magic = 0xABCDEF00;
        b.vertexMarker = 0x42CC42CC;
        b.normalMarker = 0xB00B00B0;
        b.mapMarker = 0xCAAC00CA;
        b.endMarker = 0xFEDCBA11;
    } else {
        b.magic = 0xA3CDEF00;
        b.vertexMarker = 0x42C342CC;
        b.normalMarker = 0xB00B06B0;
        b.mapMarker = 0xCAAC04CA;
        b.endMarker = 0xFED3BA11;
    }
    // With scale 10 these are the sample positions in millimetres for a scene in centimetres, for
    // example 1.5 becoming 15.
    b.verts = {0, 0, 0, 1.5f * scale, 0, 0, 0, 2.25f * scale, 0, 0.5f * scale, 0.5f * scale, -3.0f * scale};
    b.normals = {0, 0, 1, 1, 0, 0, 0, 0.6f, 0.8f};
    b.channels = {{}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, 0.25f, 0}, {}, {0.125f, 0, 1, 0.75f, 0.5f, 0, 1, 1, 1}};
    // The first inner list of each face is its vertex triple, the second its normal ids, the third
    // its index triples for channels 1 and 3, followed by the material id and the edge byte.
    b.faces = {{{0, 1, 2}, {0, 0, 0}, {{{0, 1, 2}}, {{2, 1, 0}}}, 5, 7},
               {{0, 2, 3}, {1, 2, 1}, {{{0, 2, 3}}, {{0, 1, 2}}}, 0x1234, 2}};
    return b;
}

// The exact text the writer must produce for the sample mesh in centimetres under ClockScope. The
// millimetre sizes are the centimetre sizes times 10, and the material name's é is the single byte
// 0xE9.
const char* const SAMPLE_HEADER_CM =
    "\n"
    "Nimbal Renderer Proxy file.\n"
    "This file contains a single static Mesh object.\n"
    "This file is BINARY and COMPRESSED.\n"
    "Date created: 2016-03-07/09:05:30\n"
    "Number of faces: 2\n"
    "Number of vertices: 4\n"
    "Number of mapping channels: 4\n"
    "Number of normals: 3\n"
    "Bounding box size (original units) : 1.5 2.25 3\n"
    "Bounding box size (millimeters) : 15 22.5 30\n"
    "Original material name: Caf\xE9 tiles\n"
    "Original object name: Teapot001\n"
    "\n";

// Gives the material name a non-ASCII character, so header encoding on write and decoding on read
// are both exercised.
ProxyFileInfo sampleInfo() {
    ProxyFileInfo info;
    info.originalMaterialName = String(u"Caf\u00e9 tiles");
    info.originalObjectName = String("Teapot001");
    return info;
}

// NIMBAL_TEST_DATA comes from the build, and the golden file is the stored output of the writer
// for the sample mesh in centimetres.
std::string goldenPath() { return std::string(NIMBAL_TEST_DATA) + "/proxy/sample_cm.nproxy"; }

// Reads through the concrete format type rather than through formatForFile, so the extension of
// `path` does not decide the reader.
template <class Format>
bool readAs(const std::string& path, Mesh& mesh, ProxyFileInfo& info) {
    Format format(String::fromUtf8(path));
    return format.read(mesh, info);
}

// For cases that only care whether the read succeeds, not what it produced.
template <class Format>
bool readAs(const std::string& path) {
    Mesh mesh;
    ProxyFileInfo info;
    return readAs<Format>(path, mesh, info);
}

// ---------------------------------------------------------------------------
// Format choice and errors

TEST(ProxyFormats, FormatIsChosenByCaseInsensitiveExtension) {
    // Each case names a file and the format formatForFile must pick for it. Only the last
    // extension counts, case is ignored, a folder name with a dot does not count, and anything
    // unknown falls back to the proxy format.
    enum Kind { PROXY, OBJ, NMESH, NBIN, NZMESH };
    // clang-format off
    const struct {
        const char16_t* name;
        Kind kind;
    } cases[] = {
        {u"tree.nproxy", PROXY},        {u"tree.obj", OBJ},           {u"TREE.OBJ", OBJ},
        {u"tree.Obj", OBJ},             {u"tree.obj.bak", PROXY},     {u"tree.nzmesh", NZMESH},
        {u"tree.nmesh", NMESH},         {u"tree.NMESH", NMESH},       {u"tree.nbin", NBIN},
        {u"tree", PROXY},               {u"", PROXY},                 {u".obj", OBJ},
        {u"dir.obj/tree", PROXY},       {u"\u00c9t\u00e9.NBin", NBIN}, {u"tree.zmesh", PROXY},
        {u"tree.\u0130obj", PROXY},
    };
    // clang-format on
    for (const auto& c : cases) {
        const String name(c.name);
        // formatForFile returns an owned pointer, which the unique_ptr frees after each case.
        std::unique_ptr<Abstract::FileFormat> format(formatForFile(name));
        SCOPED_TRACE(name.toUtf8());
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->getFileName(), name);  // original case kept
        switch (c.kind) {
        case PROXY:
            EXPECT_NE(dynamic_cast<NProxyFormat*>(format.get()), nullptr);
            break;
        case OBJ:
            EXPECT_NE(dynamic_cast<ObjFormat*>(format.get()), nullptr);
            break;
        case NMESH:
            EXPECT_NE(dynamic_cast<NMeshFormat*>(format.get()), nullptr);
            break;
        case NBIN:
            EXPECT_NE(dynamic_cast<NBinFormat*>(format.get()), nullptr);
            break;
        case NZMESH:
            EXPECT_NE(dynamic_cast<ZipMeshFormat*>(format.get()), nullptr);
            break;
        }
    }
}

TEST(ProxyFormats, FileErrorNamesTheFileAsGiven) {
    // The path holds a backslash, a space and a non-ASCII character, and each must appear in the
    // message unchanged.
    const FileError error(String(u"C:\\Proxies\\Tr\u00e9e 01.nproxy"));
    EXPECT_EQ(error.getMessage(), String(u"Cannot open/read/write file 'C:\\Proxies\\Tr\u00e9e 01.nproxy'"));
    EXPECT_EQ(error.getCode(), STOP_CODE);
    const Exception& asBase = error;  // callers catch the library's exception
    EXPECT_EQ(asBase.getCode(), STOP_CODE);
}

TEST(ProxyFormats, MissingFilesReadAsFalse) {
    TempDir dir;
    for (const char* name : {"none.nproxy", "none.nmesh", "none.nzmesh", "none.nbin"}) {
        // A missing file must make read return false rather than throw, whichever format the
        // extension selects.
        std::unique_ptr<Abstract::FileFormat> format(formatForFile(String::fromUtf8(dir.file(name))));
        Mesh mesh;
        ProxyFileInfo info;
        EXPECT_FALSE(format->read(mesh, info)) << name;
    }
    // A directory opens on this platform but cannot be read.
    Mesh mesh;
    ProxyFileInfo info;
    // An empty file name gives the temporary directory's own path.
    EXPECT_FALSE(NProxyFormat(String::fromUtf8(dir.file(""))).read(mesh, info));
}

TEST(ProxyFormats, ReadOnlyFormatsRaiseTheAssertionFromTheFormatHeader) {
    const Mesh mesh = sampleMesh();
    const ProxyFileInfo info;
    // Each of these formats can only read, and its write must throw instead of returning a result.
    std::unique_ptr<Abstract::FileFormat> formats[] = {
        std::make_unique<NMeshFormat>(String("a.nmesh")), std::make_unique<NBinFormat>(String("a.nbin")),
        std::make_unique<ZipMeshFormat>(String("a.nzmesh")), std::make_unique<ObjFormat>(String("a.obj"))};
    for (auto& format : formats) {
        try {
            format->write(mesh, info);
            ADD_FAILURE() << "write returned";
        } catch (const Exception& e) {
            const std::string message = e.getMessage().toUtf8();
            // The message must start with "STOP@" and name the format header file as the place the
            // stop was raised.
            EXPECT_EQ(message.rfind("STOP@", 0), 0u) << message;
            EXPECT_NE(message.find("ioFormats/FileFormats.h("), std::string::npos) << message;
            EXPECT_EQ(e.getCode(), STOP_CODE);
        }
    }
}

// ---------------------------------------------------------------------------
// Writing ".nproxy"

TEST(ProxyWriter, MatchesTheGoldenFileForAFixedMeshClockAndUnit) {
    // The unit and the clock are both fixed here because the header records the creation date and
    // the bounding box in both original units and millimetres.
    UnitScope units(UNITS_CENTIMETERS);
    ClockScope clock;
    TempDir dir;
    const std::string path = dir.file("sample.nproxy");
    ASSERT_TRUE(NProxyFormat(String::fromUtf8(path)).write(sampleMesh(), sampleInfo()));
    const std::string written = readFile(path);

    const std::string header = SAMPLE_HEADER_CM;
    // Beyond the 5 container bytes and the header there must be at least one byte of compressed
    // stream.
    ASSERT_GT(written.size(), 5 + header.size());
    EXPECT_EQ(written[0], 'B');
    uint32_t length;
    // memcpy reads the length in host byte order, while Bytes writes it little-endian.
    std::memcpy(&length, written.data() + 1, 4);
    EXPECT_EQ(length, header.size());
    EXPECT_EQ(written.substr(5, header.size()), header);

    // The block as laid out by hand, in millimetres.
    const std::string block = zlibInflate(written, 5 + header.size());
    // The writer's block must equal the hand-laid block with positions times 10, which is the
    // centimetre-to-millimetre factor.
    EXPECT_EQ(block, sampleBlock(false, 10.0f).encode());

    // And the fixture kept from the first run, byte for byte after decompression.
    const std::string golden = readFile(goldenPath());
    ASSERT_FALSE(golden.empty()) << goldenPath();
    // The compressed bytes may legitimately differ between zlib builds, so only the container
    // prefix is compared raw and the block is compared after inflating.
    EXPECT_EQ(golden.substr(0, 5 + header.size()), written.substr(0, 5 + header.size()));
    EXPECT_EQ(zlibInflate(golden, 5 + header.size()), block);
}

TEST(ProxyWriter, EmptyNamesStillGetTheirLines) {
    // No UnitScope here: empty names do not depend on the scene unit, and ClockScope still keeps
    // the date line fixed.
    ClockScope clock;
    TempDir dir;
    const std::string path = dir.file("empty.nproxy");
    ASSERT_TRUE(NProxyFormat(String::fromUtf8(path)).write(sampleMesh(), ProxyFileInfo()));
    const std::string written = readFile(path);
    // Both name lines are present with nothing after their colon and space, and the blank line
    // still closes the header.
    EXPECT_NE(written.find("\nOriginal material name: \nOriginal object name: \n\n"), std::string::npos);

    Mesh mesh;
    // The names start out non-empty, so the read must overwrite them with empty strings rather
    // than leave them as they were.
    ProxyFileInfo info = sampleInfo();
    ASSERT_TRUE(readAs<NProxyFormat>(path, mesh, info));
    EXPECT_TRUE(info.originalMaterialName.isEmpty());
    EXPECT_TRUE(info.originalObjectName.isEmpty());
}

TEST(ProxyWriter, CompletesMissingNormalsOnACopy) {
    UnitScope units(UNITS_MILLIMETERS);
    Mesh source = sampleMesh();
    // Without specified normals the writer has to compute them itself, and the check after the
    // write shows it did so on its own copy.
    source.ClearSpecifiedNormals();
    TempDir dir;
    const std::string path = dir.file("computed.nproxy");
    ASSERT_TRUE(NProxyFormat(String::fromUtf8(path)).write(source, ProxyFileInfo()));
    EXPECT_EQ(source.GetSpecifiedNormals(), nullptr);  // the caller's mesh is untouched

    Mesh expected = sampleMesh();
    expected.ClearSpecifiedNormals();
    // CheckNormals on the same mesh without normals builds what the writer is expected to have
    // stored. Millimetre units make the stored and scene positions equal, hence the scale of 1.
    expected.SpecifyNormals()->CheckNormals();
    Mesh mesh;
    ProxyFileInfo info;
    ASSERT_TRUE(readAs<NProxyFormat>(path, mesh, info));
    expectSameMesh(mesh, expected, 1.0f);
}

TEST(ProxyWriter, AMeshWithoutFacesIsWrittenButNotReadBack) {
    Mesh mesh;
    mesh.setNumVerts(2);
    TempDir dir;
    const std::string path = dir.file("nofaces.nproxy");
    ASSERT_TRUE(NProxyFormat(String::fromUtf8(path)).write(mesh, ProxyFileInfo()));
    EXPECT_NE(readFile(path).find("Number of faces: 0\n"), std::string::npos);
    // The writer accepts a mesh with no faces, but the reader refuses a block whose face count is
    // zero, as the "no faces" block case does.
    EXPECT_FALSE(readAs<NProxyFormat>(path));
}

// A failed write leaves what stood at the name, and no stray temporary file.
TEST(ProxyWriter, AFailedWriteNeverReplacesAGoodFile) {
    TempDir dir;
    const std::string path = dir.file("keep.nproxy");
    writeFile(path, "previous contents");

    // A mesh whose faces point past its arrays would not read back.
    Mesh broken = sampleMesh();
    // Index 4 equals the vertex count, one past the last valid vertex.
    broken.getFace(1).v[2] = 4;
    EXPECT_FALSE(NProxyFormat(String::fromUtf8(path)).write(broken, ProxyFileInfo()));
    Mesh brokenMap = sampleMesh();
    // Channel 3 has three map vertices, so index 3 is one past its end.
    brokenMap.mapFaces(3)[0].t[1] = 3;
    EXPECT_FALSE(NProxyFormat(String::fromUtf8(path)).write(brokenMap, ProxyFileInfo()));
    EXPECT_EQ(readFile(path), "previous contents");

    // The disk fills up in the middle of the compressed block.
    Mesh big;
    // About 2.4 MB of raw positions, far more than the 64 KiB size limit set below, so the write
    // fails partway through the compressed block.
    big.setNumVerts(200000);
    for (int i = 0; i < big.getNumVerts(); ++i) big.setVert(i, float(i) * 0.37f, float(i % 977), float(i) / 3.0f);
    big.setNumFaces(1);
    {
        rlimit previous;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; ignoring
        // it turns the overrun into a failed write that the format can report.
        void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool written = NProxyFormat(String::fromUtf8(path)).write(big, ProxyFileInfo());
        // Both the limit and the handler are restored before the result is checked, so a failure
        // here cannot leave later writes in this process capped.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(written);
    }
    EXPECT_EQ(readFile(path), "previous contents");
    // Only the original file remains, so the temporary the writer used was removed after the
    // failure.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.nproxy"});

    // A folder that does not exist.
    EXPECT_FALSE(NProxyFormat(String::fromUtf8(dir.file("missing/x.nproxy"))).write(sampleMesh(), ProxyFileInfo()));

    // A good write replaces the file whole.
    ASSERT_TRUE(NProxyFormat(String::fromUtf8(path)).write(sampleMesh(), ProxyFileInfo()));
    // The 'B' in place of the old text shows the whole file was replaced; the entry list shows no
    // second file was left behind.
    EXPECT_EQ(readFile(path)[0], 'B');
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.nproxy"});
    EXPECT_TRUE(readAs<NProxyFormat>(path));
}

// ---------------------------------------------------------------------------
// Reading ".nproxy"

TEST(ProxyReader, GoldenFileReadsInItsOwnAndOtherUnits) {
    // clang-format off
    const struct {
        int unit;
        // Scene units per stored millimetre: the golden file holds millimetres, so reading in
        // millimetres multiplies the centimetre sample by 10 and reading in metres by 0.01.
        float scale;  // scene units per stored millimetre
    } cases[] = {{UNITS_CENTIMETERS, 1.0f}, {UNITS_MILLIMETERS, 10.0f}, {UNITS_METERS, 0.01f}};
    // clang-format on
    for (const auto& c : cases) {
        UnitScope units(c.unit);
        Mesh mesh;
        ProxyFileInfo info;
        ASSERT_TRUE(readAs<NProxyFormat>(goldenPath(), mesh, info)) << c.unit;
        // The positions of sampleMesh are in centimetres, so each case's scale turns them into the
        // unit being read in.
        expectSameMesh(mesh, sampleMesh(), c.scale);
        EXPECT_EQ(info.originalMaterialName, String(u"Caf\u00e9 tiles"));
        EXPECT_EQ(info.originalObjectName, String("Teapot001"));
    }
}

TEST(ProxyReader, RoundTripsInEveryUnitPair) {
    // Every unit writes the file once and is then read back in each of the seven units, 49 reads
    // in all.
    const int units[] = {UNITS_INCHES,      UNITS_FEET,   UNITS_MILES,     UNITS_MILLIMETERS,
                         UNITS_CENTIMETERS, UNITS_METERS, UNITS_KILOMETERS};
    TempDir dir;
    const std::string path = dir.file("units.nproxy");
    for (int from : units) {
        {
            UnitScope scope(from);
            // The inner scope ends the writer's unit before the reading unit is set, because each
            // UnitScope restores what it found.
            ASSERT_TRUE(NProxyFormat(String::fromUtf8(path)).write(sampleMesh(), sampleInfo()));
        }
        for (int to : units) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            UnitScope scope(to);
            Mesh mesh;
            ProxyFileInfo info;
            ASSERT_TRUE(readAs<NProxyFormat>(path, mesh, info));
            // The expected factor is the size of one written unit in reading units; for example,
            // from centimetres to millimetres it is 10 divided by 1, which is 10.
            expectSameMesh(mesh, sampleMesh(), float(UnitsToMillimetres(from) / UnitsToMillimetres(to)));
            EXPECT_EQ(info.originalObjectName, String("Teapot001"));
        }
    }
}

TEST(ProxyReader, HeaderNamesComeFromTheLastMatchingLines) {
    // The first line opens with a newline so every name line starts a line. A prefix in the middle
    // of a line does not count, and "name:missing space" lacks the space the prefix needs, so only
    // "first" and "second" match for the material and "second", being last, wins.
    const std::string header =
        "\nOriginal material name: first\nOriginal object name: Box\r\nunrelated: Original object name: x\n"
        "Original material name: second\nOriginal material name:missing space\n";
    TempDir dir;
    const std::string path = dir.file("names.nproxy");
    writeFile(path, nproxyFile(header, sampleBlock(false, 1.0f).encode()));
    // The hand-made block holds unscaled positions, which read as the sample mesh only in
    // millimetres.
    UnitScope units(UNITS_MILLIMETERS);
    Mesh mesh;
    ProxyFileInfo info;
    ASSERT_TRUE(readAs<NProxyFormat>(path, mesh, info));
    EXPECT_EQ(info.originalMaterialName, String("second"));
    EXPECT_EQ(info.originalObjectName, String("Box\r"));  // the rest of the line, as stored
    expectSameMesh(mesh, sampleMesh(), 1.0f);

    writeFile(path, nproxyFile("", sampleBlock(false, 1.0f).encode()));  // no header text at all
    EXPECT_TRUE(readAs<NProxyFormat>(path));
}

// One hand-made block per failure; each must read as false (or, where noted, true).
struct BlockCase {
    // `change` edits the sample block before encoding, and `reads` is the expected result of the
    // read.
    const char* name;
    std::function<void(Block&)> change;
    bool reads;
};

// Built once and shared by the proxy reader and both legacy readers, so all three formats are held
// to the same rules.
const std::vector<BlockCase>& blockCases() {
    // clang-format off
    static const std::vector<BlockCase> cases = {
        {"unchanged", [](Block&) {}, true},
        {"bytes after the end marker", [](Block& b) { b.trailing = "never looked at"; }, true},
        {"a channel list without channels", [](Block& b) {
             // Clearing the channels makes the channel count 0, and each face's index triples must
             // go as well, or the face records would be too long.
             b.channels.clear();
             for (auto& f : b.faces) f.t.clear();
         }, true},
        {"wrong magic", [](Block& b) { b.magic ^= 1; }, false},
        {"no vertices", [](Block& b) { b.V = 0; }, false},
        {"negative vertex count", [](Block& b) { b.V = 0x80000000u; }, false},
        {"no normals", [](Block& b) { b.N = 0; }, false},
        {"no faces", [](Block& b) { b.F = 0; }, false},
        {"negative channel count", [](Block& b) { b.M = 0xFFFFFFFFu; }, false},
        {"more channels than a mesh holds", [](Block& b) { b.M = 101; }, false},
        {"wrong vertex marker", [](Block& b) { b.vertexMarker = 0; }, false},
        {"wrong normal marker", [](Block& b) { b.normalMarker = 0; }, false},
        {"wrong map marker", [](Block& b) { b.mapMarker = 0; }, false},
        {"wrong end marker", [](Block& b) { b.endMarker = 0; }, false},
        {"negative map vertex count", [](Block& b) { b.T = {std::nullopt, 0xFFFFFFF0u}; }, false},
        {"vertex index at the count", [](Block& b) { b.faces[1].v[2] = 4; }, false},
        {"huge vertex index", [](Block& b) { b.faces[0].v[0] = 0xFFFFFFFFu; }, false},
        {"normal index at the count", [](Block& b) { b.faces[0].n[1] = 3; }, false},
        {"map index at the count", [](Block& b) { b.faces[1].t[1][0] = 3; }, false},
        {"one face fewer than counted", [](Block& b) { b.faces.pop_back(); b.F = 2; }, false},
        {"block ends before the end marker", [](Block& b) { b.cut = 4; }, false},
        {"block ends inside a face record", [](Block& b) { b.cut = 9; }, false},
    };
    // clang-format on
    return cases;
}

// Millimetres keep the stored positions equal to the scene positions, so only the structure of the
// block decides each outcome.
TEST(ProxyReader, StructuralMismatchesReadAsFalse) {
    UnitScope units(UNITS_MILLIMETERS);
    TempDir dir;
    const std::string path = dir.file("case.nproxy");
    for (const BlockCase& c : blockCases()) {
        Block block = sampleBlock(false, 1.0f);
        // A fresh sample block per case keeps each change from leaking into the next case.
        c.change(block);
        writeFile(path, nproxyFile(SAMPLE_HEADER_CM, block.encode()));
        Mesh mesh;
        ProxyFileInfo info;
        EXPECT_EQ(readAs<NProxyFormat>(path, mesh, info), c.reads) << c.name;
        // The end marker is checked only after all the face records are read, so the mesh already
        // holds the faces when the read returns false.
        if (std::string(c.name) == "wrong end marker") {
            EXPECT_EQ(mesh.getNumFaces(), 2);  // filled, then refused
        }
    }
}

TEST(ProxyReader, DamagedContainersReadAsFalse) {
    const std::string block = sampleBlock(false, 1.0f).encode();
    const std::string good = nproxyFile(SAMPLE_HEADER_CM, block);
    // Offset of the zlib stream: the 'B' byte, the 4-byte length, then the header text.
    const size_t streamAt = 5 + std::strlen(SAMPLE_HEADER_CM);
    // clang-format off
    const struct {
        const char* name;
        // Each case damages one part of an otherwise valid file: the tag, the length, the stream,
        // or the zlib trailer.
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"wrong first byte", "b" + good.substr(1)},
        {"negative header length", good.substr(0, 1) + std::string("\xFF\xFF\xFF\xFF", 4) + good.substr(5)},
        {"header longer than the file", good.substr(0, 1) + std::string("\x00\x00\x00\x10", 4) + good.substr(5)},
        {"nothing after the header", good.substr(0, streamAt)},
        {"uncompressed block", good.substr(0, streamAt) + block},
        {"corrupt stream", good.substr(0, streamAt + 12) + std::string(64, '\x5A') + good.substr(streamAt + 76)},
        {"bad checksum", good.substr(0, good.size() - 1) + char(good.back() ^ 0x40)},
        {"stream cut in its checksum", good.substr(0, good.size() - 2)},
    };
    // clang-format on
    UnitScope units(UNITS_MILLIMETERS);
    // The sizes of the good file are those of an unscaled block read in millimetres, the same as
    // in the structural cases.
    TempDir dir;
    const std::string path = dir.file("damaged.nproxy");
    for (const auto& c : cases) {
        writeFile(path, c.bytes);
        EXPECT_FALSE(readAs<NProxyFormat>(path)) << c.name;
    }
    // The undamaged file must still read, which shows the failures above come from the damage and
    // not from the setup.
    writeFile(path, good);
    EXPECT_TRUE(readAs<NProxyFormat>(path));
}

// ---------------------------------------------------------------------------
// Legacy formats

TEST(LegacyReaders, NMeshAndNZMeshHoldTheSameMeshInSceneUnits) {
    // Legacy files hold scene units as they are, so the sample's centimetres come back unchanged
    // whatever the scene unit.
    UnitScope units(UNITS_CENTIMETERS);  // no millimetre conversion applies
    TempDir dir;
    const std::string raw = sampleBlock(true, 1.0f).encode();
    writeFile(dir.file("a.nmesh"), raw);
    // The same legacy layout, stored raw for ".nmesh" and as one zlib stream for ".nzmesh".
    writeFile(dir.file("a.nzmesh"), zlibCompress(raw));
    for (const char* name : {"a.nmesh", "a.nzmesh"}) {
        std::unique_ptr<Abstract::FileFormat> format(formatForFile(String::fromUtf8(dir.file(name))));
        Mesh mesh;
        ProxyFileInfo info = sampleInfo();
        // The info starts out non-empty, and the legacy readers must clear both names because
        // these files have no header.
        ASSERT_TRUE(format->read(mesh, info)) << name;
        expectSameMesh(mesh, sampleMesh(), 1.0f);
        EXPECT_TRUE(info.originalMaterialName.isEmpty());
        EXPECT_TRUE(info.originalObjectName.isEmpty());
    }
}

TEST(LegacyReaders, NMeshAndNZMeshRefuseWhatTheProxyReaderRefuses) {
    UnitScope units(UNITS_MILLIMETERS);
    TempDir dir;
    for (const BlockCase& c : blockCases()) {
        // The same changes as the proxy cases, but applied to the legacy markers and magic.
        Block block = sampleBlock(true, 1.0f);
        c.change(block);
        const std::string bytes = block.encode();
        writeFile(dir.file("c.nmesh"), bytes);
        writeFile(dir.file("c.nzmesh"), zlibCompress(bytes));
        EXPECT_EQ(readAs<NMeshFormat>(dir.file("c.nmesh")), c.reads) << c.name;
        EXPECT_EQ(readAs<ZipMeshFormat>(dir.file("c.nzmesh")), c.reads) << c.name;
    }
    // The proxy markers are not the legacy ones, nor the other way round.
    writeFile(dir.file("p.nmesh"), sampleBlock(false, 1.0f).encode());
    // A proxy block stored raw under ".nmesh" must fail because of its markers, not its container.
    EXPECT_FALSE(readAs<NMeshFormat>(dir.file("p.nmesh")));
    writeFile(dir.file("l.nproxy"), nproxyFile("", sampleBlock(true, 1.0f).encode()));
    EXPECT_FALSE(readAs<NProxyFormat>(dir.file("l.nproxy")));
    // A ".nzmesh" is one zlib stream; the raw layout is not accepted.
    writeFile(dir.file("raw.nzmesh"), sampleBlock(true, 1.0f).encode());
    // Without the zlib stream the bytes are the valid raw layout, which ".nzmesh" must still
    // refuse.
    EXPECT_FALSE(readAs<ZipMeshFormat>(dir.file("raw.nzmesh")));
}

TEST(LegacyReaders, AProxyFileRenamedToNMeshFailsAtTheMagic) {
    TempDir dir;
    const std::string path = dir.file("renamed.nmesh");
    // The copy keeps the proxy container, whose first byte 'B' starts the bytes read as the legacy
    // magic.
    fs::copy_file(goldenPath(), path);
    std::unique_ptr<Abstract::FileFormat> format(formatForFile(String::fromUtf8(path)));
    Mesh mesh;
    ProxyFileInfo info;
    EXPECT_FALSE(format->read(mesh, info));
    EXPECT_EQ(mesh.getNumVerts(), 0);  // refused before anything was sized
}

// ".nbin" sections: type, count, payload.
struct NBin {
    // Sections are written one after another with u32 type and count fields, followed by the
    // payload for that type.
    Bytes bytes;
    NBin& section(uint32_t type, uint32_t count) {
        bytes.u32(type).u32(count);
        return *this;
    }
    NBin& floats(std::initializer_list<float> values) {
        for (float v : values) bytes.f32(v);
        return *this;
    }
    // Ten words per face: three vertex indices, three texture indices, three normal indices, then
    // a material id.
    NBin& face(std::array<uint32_t, 10> words) {
        for (uint32_t w : words) bytes.u32(w);
        return *this;
    }
};

// Section 0 holds vertices and 1 normals, three floats each, section 2 texture vertices, and
// section 3 faces; the faces section closes the file.
NBin sampleNBin(bool textured) {
    NBin b;
    b.section(0, 4).floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    b.section(1, 2).floats({0, 0, 1, 1, 0, 0});
    if (textured) b.section(2, 3).floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
    // The second face's material id is wider than 16 bits, to check that only the low bits are
    // kept.
    b.section(3, 2).face({0, 1, 2, 0, 1, 2, 0, 0, 1, 7}).face({0, 2, 3, 2, 1, 0, 1, 1, 1, 0x12345});
    return b;
}

TEST(LegacyReaders, NBinWithTextureCoordinates) {
    TempDir dir;
    const std::string path = dir.file("t.nbin");
    writeFile(path, sampleNBin(true).bytes.data);
    Mesh mesh;
    ProxyFileInfo info = sampleInfo();
    ASSERT_TRUE(readAs<NBinFormat>(path, mesh, info));
    EXPECT_TRUE(info.originalObjectName.isEmpty());
    ASSERT_EQ(mesh.getNumVerts(), 4);
    EXPECT_EQ(mesh.getVert(3), Point3(0, 0, 1));
    ASSERT_EQ(mesh.getNumFaces(), 2);
    EXPECT_EQ(mesh.getFace(1).v[2], 3u);
    EXPECT_EQ(mesh.getFace(0).getMatID(), 7);
    // 0x12345 keeps its low 16 bits, 0x2345.
    EXPECT_EQ(mesh.getFace(1).getMatID(), 0x2345);  // the id's low 16 bits
    for (int f = 0; f < 2; ++f) {
        // The file stores no edge flags, so every edge must come out visible, and no smoothing
        // group may be set.
        EXPECT_EQ(mesh.getFace(f).flags & EDGE_ALL, EDGE_ALL);
        EXPECT_EQ(mesh.getFace(f).smGroup, 0u);
    }
    // The texture section's three vertices and the texture index words of the two faces form map
    // channel 1.
    ASSERT_EQ(mesh.getNumTVerts(), 3);
    ASSERT_EQ(mesh.getNumTVFaces(), 2);
    EXPECT_EQ(mesh.mapFaces(1)[1], TVFace(2, 1, 0));
    const MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
    ASSERT_NE(normals, nullptr);
    ASSERT_EQ(normals->GetNumNormals(), 2);
    ASSERT_EQ(normals->GetNumFaces(), 2);
    EXPECT_EQ(normals->Face(0).GetNormalID(2), 1);
    // The fourth word of face 0 is normal index 1, and normal 1 is the second normal in the
    // section, (1, 0, 0).
    EXPECT_EQ(normals->GetNormal(1, 0), Point3(1, 0, 0));
}

TEST(LegacyReaders, NBinWithoutTextureCoordinatesGetsComputedNormals) {
    TempDir dir;
    const std::string path = dir.file("n.nbin");
    writeFile(path, sampleNBin(false).bytes.data);
    Mesh mesh;
    ProxyFileInfo info;
    ASSERT_TRUE(readAs<NBinFormat>(path, mesh, info));
    EXPECT_EQ(mesh.getNumFaces(), 2);
    // Without a texture section, channel 1 gets no faces and no support.
    EXPECT_EQ(mesh.getNumTVFaces(), 0);
    EXPECT_FALSE(mesh.mapSupport(1));
    // Flat faces (no smoothing groups): each corner gets its face's normal.
    const MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
    ASSERT_EQ(normals->GetNumFaces(), 2);
    // The file's normals section is present, yet the expected normals are the computed ones: each
    // corner must equal its face normal.
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(normals->GetNormal(f, c), mesh.getFaceNormal(f)) << f << c;
}

TEST(LegacyReaders, NBinSectionRules) {
    // clang-format off
    const struct {
        // Each case is a whole file, with the expected read result.
        const char* name;
        std::string bytes;
        bool reads;
    } cases[] = {
        {"sample", sampleNBin(true).bytes.data, true},
        {"sections after the faces are never read", sampleNBin(true).bytes.data + "garbage!garbage!", true},
        {"empty faces section first", NBin().section(3, 0).bytes.data + "anything", true},
        {"faces before any vertex", NBin().section(3, 1).face({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).bytes.data, false},
        {"unknown section", NBin().section(0, 1).floats({1, 2, 3}).section(4, 0).bytes.data, false},
        {"count above the limit", NBin().section(1, 100000001).bytes.data, false},
        {"no faces section", NBin().section(0, 1).floats({1, 2, 3}).bytes.data, false},
        {"empty file", "", false},
        {"vertex index at the count",
         NBin().section(0, 3).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).section(3, 1).face({0, 1, 3, 0, 0, 0, 0, 0, 0, 0})
             .bytes.data, false},
        {"texture index at the count",
         NBin().section(0, 3).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).section(1, 1).floats({0, 0, 1}).section(2, 1)
             .floats({0, 0, 0}).section(3, 1).face({0, 1, 2, 0, 1, 0, 0, 0, 0, 0}).bytes.data, false},
        {"normal index at the count",
         NBin().section(0, 3).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).section(1, 1).floats({0, 0, 1}).section(2, 1)
             .floats({0, 0, 0}).section(3, 1).face({0, 1, 2, 0, 0, 0, 0, 1, 0, 0}).bytes.data, false},
        {"texture section without normals",
         NBin().section(0, 3).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).section(2, 1).floats({0, 0, 0}).section(3, 1)
             .face({0, 1, 2, 0, 0, 0, 0, 0, 0, 0}).bytes.data, false},
    };
    // clang-format on
    TempDir dir;
    // The same path is rewritten for each case; writeFile truncates, so no case sees bytes from an
    // earlier one.
    const std::string path = dir.file("case.nbin");
    for (const auto& c : cases) {
        writeFile(path, c.bytes);
        EXPECT_EQ(readAs<NBinFormat>(path), c.reads) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Hostile input

// Every fixture cut short at every length reads as false.
TEST(HostileInput, EveryTruncationReadsAsFalse) {
    UnitScope units(UNITS_MILLIMETERS);
    TempDir dir;
    // The legacy fixture is built in memory; the proxy fixture is the golden file on disk.
    const std::string legacy = sampleBlock(true, 1.0f).encode();
    // clang-format off
    const struct {
        const char* name;
        std::string bytes;
    } fixtures[] = {
        {"cut.nproxy", readFile(goldenPath())},
        {"cut.nmesh", legacy},
        {"cut.nzmesh", zlibCompress(legacy)},
        {"cut.nbin", sampleNBin(true).bytes.data},
    };
    // clang-format on
    for (const auto& f : fixtures) {
        // A fixture of fewer than 40 bytes would test too few lengths to reach the inner sections.
        ASSERT_GT(f.bytes.size(), 40u) << f.name;
        const std::string path = dir.file(f.name);
        writeFile(path, f.bytes);
        std::unique_ptr<Abstract::FileFormat> format(formatForFile(String::fromUtf8(path)));
        Mesh mesh;
        ProxyFileInfo info;
        // The whole fixture must read first, so each failure below comes from the cut alone. The
        // mesh and info are reused, which also checks that a read into a mesh already filled still
        // fails when cut.
        ASSERT_TRUE(format->read(mesh, info)) << f.name << " whole";
        for (size_t length = 0; length < f.bytes.size(); ++length) {
            // A fresh name per length: rewriting one file in place makes the
            // file system flush it each time.
            const std::string cut = dir.file(std::to_string(length) + f.name);
            // Every length from 0 up to one byte short, so each section boundary and the point
            // inside each record are cut at least once.
            writeFile(cut, f.bytes.substr(0, length));
            std::unique_ptr<Abstract::FileFormat> shorter(formatForFile(String::fromUtf8(cut)));
            EXPECT_FALSE(shorter->read(mesh, info)) << f.name << " cut at " << length;
        }
    }
}

// Counts far beyond what the file can hold are refused before the mesh is
// sized: the mesh stays empty, and nothing near the claimed size is allocated.
TEST(HostileInput, CountBombsAreRefusedBeforeAllocation) {
    UnitScope units(UNITS_MILLIMETERS);
    TempDir dir;
    // Keeps the 20 bytes of magic and counts plus 12 floats, the four vertices, so the file is
    // tiny next to the count it claims.
    const auto bombBlock = [](bool legacy, const std::function<void(Block&)>& change) {
        Block b = sampleBlock(legacy, 1.0f);
        change(b);
        return b.encode().substr(0, 20 + 4 * 12);  // counts and the first vertices
    };
    const std::vector<std::pair<const char*, std::function<void(Block&)>>> bombs = {
        {"two billion vertices", [](Block& b) { b.V = 2000000000; }},
        {"two billion normals", [](Block& b) { b.N = 2000000000; }},
        {"two billion faces", [](Block& b) { b.F = 2000000000; }},
    };
    for (const auto& [name, change] : bombs) {
        const std::string nmesh = bombBlock(true, change);
        // 20 + 4 × 12 = 68 bytes, whatever the count that was changed.
        ASSERT_LE(nmesh.size(), 68u);
        // clang-format off
        const struct {
            const char* file;
            std::string bytes;
        } files[] = {{"bomb.nmesh", nmesh},
                     {"bomb.nzmesh", zlibCompress(nmesh)},
                     {"bomb.nproxy", nproxyFile("", bombBlock(false, change))}};
        // clang-format on
        for (const auto& f : files) {
            writeFile(dir.file(f.file), f.bytes);
            std::unique_ptr<Abstract::FileFormat> format(formatForFile(String::fromUtf8(dir.file(f.file))));
            Mesh mesh;
            ProxyFileInfo info;
            // The read must fail, and the counts that stay at zero show that the mesh was never
            // sized to the claim.
            EXPECT_FALSE(format->read(mesh, info)) << name << " " << f.file;
            EXPECT_EQ(mesh.getNumVerts(), 0) << name << " " << f.file;
            EXPECT_EQ(mesh.getNumFaces(), 0) << name << " " << f.file;
        }
    }

    // A channel claiming a billion map vertices after sane counts.
    Block channelBomb = sampleBlock(true, 1.0f);
    channelBomb.T = {std::nullopt, 1000000000u};
    // 180 bytes run through channel 1's count, which claims a billion map vertices, and its real
    // 12 floats, then into channel 3's coordinates; a reader that sized channel 1 from its count
    // would have allocated before finding the data short.
    const std::string cut = channelBomb.encode().substr(0, 180);
    writeFile(dir.file("channel.nmesh"), cut);
    Mesh mesh;
    ProxyFileInfo info;
    EXPECT_FALSE(readAs<NMeshFormat>(dir.file("channel.nmesh"), mesh, info));
    // Channel 1 must not have been sized from its claimed count.
    EXPECT_EQ(mesh.getNumMapVerts(1), 0);

    // ".nbin" sections at the count limit in a file of a few bytes.
    for (uint32_t type : {0u, 1u, 2u, 3u}) {
        // A count at the limit followed by only 16 bytes of payload, for each section type in
        // turn.
        writeFile(dir.file("bomb.nbin"), NBin().section(type, 100000000).floats({1, 2, 3, 4}).bytes.data);
        Mesh m;
        EXPECT_FALSE(readAs<NBinFormat>(dir.file("bomb.nbin"), m, info)) << type;
        // The sum of all four counts must be zero, so no array was sized from the claimed count.
        EXPECT_EQ(m.getNumVerts() + m.getNumFaces() + m.getNumTVerts() + m.GetSpecifiedNormals()->GetNumNormals(), 0);
    }

    // A header that claims two gigabytes of text.
    writeFile(dir.file("header.nproxy"), Bytes().u8('B').u32(0x7FFFFFFF).data + "short");
    // 0x7FFFFFFF bytes of header are claimed but five follow; the reader must see that the file is
    // short instead of reserving the claim.
    EXPECT_FALSE(readAs<NProxyFormat>(dir.file("header.nproxy")));
}

// ---------------------------------------------------------------------------
// The compressed streams

// The buffer goes to deflate before a value that would reach its end; bulk
// writes keep to that rule value by value, and give the same stream.
TEST(CompressedStreams, BulkWritesHandOverWhereSingleValuesWould) {
    TempDir dir;
    // Values repeat every 1013, which keeps the stream compressible while still varied.
    std::vector<float> values(100000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 1013) * 0.25f;
    // The number of buffers handed to deflate so far and the bytes still waiting, noted after each
    // step of a round.
    struct State {
        uint64_t handOvers;
        size_t buffered;
        bool operator==(const State&) const = default;
    };
    // Writes the same content through bulk calls or single puts, and returns the writer's state
    // after each step for comparison.
    const auto writeWith = [&](const std::string& path, bool bulk) {
        std::vector<State> states;
        CompressedWriter out(String::fromUtf8(path), std::fopen(path.c_str(), "wb"));
        const auto note = [&] { states.push_back({out.handOvers(), out.buffered()}); };
        for (int round = 0; round < 3; ++round) {
            out.put(uint8_t(round));  // shifts the alignment of what follows
            note();
            if (bulk) out.writeArray(values.data(), 4, values.size());
            else
                for (float v : values) out.put(v);
            note();
            out.put(uint16_t(7));
            // reserve returns null when 39 bytes would reach the buffer's end; the fallback then
            // writes the same bytes one at a time, so the content is the same either way.
            unsigned char* record = out.reserve(39);
            if (record) std::memset(record, round, 39);
            else
                for (int i = 0; i < 39; ++i) out.put(uint8_t(round));
            note();
        }
        out.close();
        return states;
    };
    // Two files built from identical content, one per way of writing it.
    const std::vector<State> bulk = writeWith(dir.file("bulk"), true);
    const std::vector<State> single = writeWith(dir.file("single"), false);
    // Equal state after every step means bulk writes hand over at the same points as single puts.
    EXPECT_EQ(bulk, single);
    // 400000 bytes of floats after one byte: each buffer takes 32767 floats.
    EXPECT_EQ(single[1].handOvers, 3u);
    // Three full buffers of 32767 floats take 393204 of the 400000 float bytes, so 6796 remain
    // buffered.
    EXPECT_EQ(single[1].buffered, 400000 - 3 * 131068u);
    const std::string packed = readFile(dir.file("bulk"));
    EXPECT_EQ(packed, readFile(dir.file("single")));
    // Each round is 1 + 400000 + 2 + 39 = 400042 bytes, 1200126 bytes in all.
    EXPECT_EQ(zlibInflate(packed).size(), 3 * (1 + 4 * values.size() + 2 + 39));

    // A value that exactly reaches the end goes to the next buffer.
    CompressedWriter out(String::fromUtf8(dir.file("edge")), std::fopen(dir.file("edge").c_str(), "wb"));
    // Four bytes short of a full buffer, so a 4-byte value would exactly reach its end.
    std::vector<unsigned char> bytes(COMPRESSED_BLOCK_SIZE - 4, 1);
    out.writeArray(bytes.data(), 1, bytes.size());
    EXPECT_EQ(out.handOvers(), 0u);
    // A reservation that would exactly reach the end is refused.
    EXPECT_EQ(out.reserve(4), nullptr);
    // The value that does not fit starts a new buffer: one hand-over, with 4 bytes waiting.
    out.put(uint32_t(5));
    EXPECT_EQ(out.handOvers(), 1u);
    EXPECT_EQ(out.buffered(), 4u);
    out.close();
}

// A block whose size is announced is held whole and deflated at close; one
// that outgrows its announcement streams instead. Either way plain zlib reads
// it, and the header says the default level.
TEST(CompressedStreams, AnnouncedBlocksAreOneZlibStreamWhateverComes) {
    TempDir dir;
    std::string raw(500000, '\0');
    // The multiply and shift make a byte pattern that varies but still compresses.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = char((i * 7919) >> 7);
    struct Case {
        const char* name;
        uint64_t announced;
        // When the announcement is too small, the writer streams from the first value that does
        // not fit and so hands over more often; with no announcement it streams from the start.
        uint64_t handOvers;  // 1: deflated whole at close
    };
    // clang-format off
    const Case cases[] = {
        {"exact", raw.size(), 1},
        {"larger", raw.size() + 1000, 1},
        {"smaller", raw.size() / 2, 5},  // streamed from the value that did not fit
        {"unannounced", 0, 4},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        // The third argument is the announced size, and 0 means none.
        CompressedWriter out(String::fromUtf8(path), std::fopen(path.c_str(), "wb"), c.announced);
        out.put(uint32_t(7));
        // (500000 - 4) / 4 = 124999 floats, 499996 bytes, so with the first 4-byte value the block
        // is exactly 500000 bytes.
        out.writeArray(raw.data() + 4, 4, (raw.size() - 4) / 4);
        out.close();
        EXPECT_EQ(out.handOvers(), c.handOvers);
        const std::string packed = readFile(path);
        // The writer's count of written bytes must match the size of the file on disk.
        EXPECT_EQ(out.bytesWritten(), packed.size());
        ASSERT_GE(packed.size(), 2u);
        // The compressed block begins with the fixed zlib header byte, and the header's top bits
        // are checked next.
        EXPECT_EQ(uint8_t(packed[0]), 0x78);
        EXPECT_EQ(uint8_t(packed[1]) >> 6, 2);  // FLEVEL: the default
        // The first four bytes are replaced by the put of 7 in host byte order, the way put stored
        // it.
        std::string expected = raw;
        const uint32_t seven = 7;
        std::memcpy(expected.data(), &seven, 4);
        EXPECT_EQ(zlibInflate(packed), expected);
    }
}

TEST(CompressedStreams, ReaderRefusesEarlyEndAndDamage) {
    TempDir dir;
    const std::string path = dir.file("stream");
    std::string raw(300000, '\0');
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = char((i * 7919) >> 5);
    writeFile(path, zlibCompress(raw));
    {
        // openForReading opens the file, and the reader takes it together with the name used in
        // its error messages.
        CompressedReader in(String::fromUtf8(path), openForReading(String::fromUtf8(path)));
        std::string got(raw.size(), '\0');
        // Reading in two uneven parts checks that a read ending mid-buffer carries on correctly
        // into the next one.
        in.read(got.data(), 5);
        in.read(got.data() + 5, got.size() - 5);
        EXPECT_EQ(got, raw);
        char more;
        // Reading past the end of the stream throws FileError instead of returning short.
        EXPECT_THROW(in.read(&more, 1), FileError);
    }
    std::string damaged = zlibCompress(raw);
    // Flipping bits in a middle byte damages the deflate data itself, not the trailer.
    damaged[damaged.size() / 2] ^= 0x55;
    writeFile(path, damaged);
    try {
        CompressedReader in(String::fromUtf8(path), openForReading(String::fromUtf8(path)));
        std::string got(raw.size(), '\0');
        in.read(got.data(), got.size());
        in.finish();
        ADD_FAILURE() << "damaged stream accepted";
    } catch (const FileError& e) {
        // The file is named as given, and the log learns why.
        EXPECT_EQ(e.getMessage(), String("Cannot open/read/write file '") + String::fromUtf8(path) +
                                      "': the compressed data is damaged");
    }
    // A wrong checksum is damage too, found when the stream is run to its end.
    std::string wrongSum = zlibCompress(raw);
    // The last byte is in the Adler-32 trailer, so all the data inflates and only the trailer
    // check at finish can find the fault.
    wrongSum.back() ^= 1;
    writeFile(path, wrongSum);
    {
        CompressedReader in(String::fromUtf8(path), openForReading(String::fromUtf8(path)));
        std::string got(raw.size(), '\0');
        EXPECT_THROW(
            {
                in.read(got.data(), got.size());
                in.finish();
            },
            FileError);
    }
}

// Large streams are inflated ahead on a thread of their own: the same bytes,
// the same refusals, and a reader dropped halfway stops its thread.
TEST(CompressedStreams, ConcurrentInflatingAheadReadsAndRefusesAlike) {
    TempDir dir;
    // 3 MiB, so the compressed stream is several buffers long and the reader chooses to inflate
    // ahead on a separate thread.
    std::string raw(3 << 20, '\0');
    uint32_t seed = 12345;
    for (char& c : raw) {
        // A linear congruential step, and the top 5 bits of each result become the byte, giving
        // values 0 to 31.
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 27);  // 5 random bits a byte: compresses a little
    }
    const std::string packed = zlibCompress(raw);
    // More than four buffers of input are needed before the reader uses its thread, which
    // inflatesAhead checks below.
    ASSERT_GT(packed.size(), 4 * COMPRESSED_BLOCK_SIZE);
    const std::string path = dir.file("large");
    const auto open = [&] {
        return std::make_unique<CompressedReader>(String::fromUtf8(path), openForReading(String::fromUtf8(path)));
    };
    // Writes the given bytes, reads them all in 40000-byte steps after a first 100-byte read, and
    // returns the error message, or "" after checking that the bytes match.
    const auto reason = [&](const std::string& bytes) -> std::string {
        writeFile(path, bytes);
        auto in = open();
        EXPECT_TRUE(in->inflatesAhead());
        std::string got(raw.size(), '\0');
        try {
            in->read(got.data(), 100);
            // 40000 is not a multiple of the buffer size, so reads straddle the pieces the thread
            // hands over.
            for (size_t at = 100; at < got.size(); at += 40000)
                in->read(got.data() + at, std::min<size_t>(40000, got.size() - at));
            in->finish();
        } catch (const FileError& e) {
            return e.getMessage().toUtf8();
        }
        EXPECT_EQ(got, raw);
        return "";
    };
    EXPECT_EQ(reason(packed), "");
    std::string damaged = packed;
    damaged[damaged.size() / 2] ^= 0x55;
    EXPECT_NE(reason(damaged).find("the compressed data is damaged"), std::string::npos);
    // Dropping the last 1000 bytes leaves no trailer, which must be reported as an early end
    // rather than as damage.
    EXPECT_NE(reason(packed.substr(0, packed.size() - 1000)).find("the compressed data ends early"), std::string::npos);
    std::string wrongSum = packed;
    wrongSum.back() ^= 1;
    EXPECT_NE(reason(wrongSum).find("damaged"), std::string::npos);
    // Dropped after one read, with the thread likely waiting for a free piece.
    writeFile(path, packed);
    // Twenty rounds of open, one read and destroy; each destruction must stop the thread, or the
    // test hangs or crashes.
    for (int i = 0; i < 20; ++i) {
        auto in = open();
        char first;
        in->read(&first, 1);
        EXPECT_EQ(first, raw[0]);
    }
}

// A valid stream may spend whole pieces of input on blocks that hold nothing
// (flush points): the reader goes on to the data rather than calling that an
// early end.
TEST(CompressedStreams, PiecesThatDecodeToNothingAreNotAnEarlyEnd) {
    TempDir dir;
    std::string raw(1000, '\0');
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = char(i * 13);
    // Written by hand: zlib's deflate leaves out flush points without data.
    std::string packed = "\x78\x9c";
    // 60000 empty stored blocks: 300 kB of input that decodes to nothing.
    for (int i = 0; i < 60000; ++i) packed += std::string("\x00\x00\x00\xff\xff", 5);
    packed += '\x01';  // the last block, stored
    // The stored block's length and its one's complement, written in host order.
    const uint16_t length = uint16_t(raw.size()), check = uint16_t(~length);
    packed.append(reinterpret_cast<const char*>(&length), 2).append(reinterpret_cast<const char*>(&check), 2);
    packed += raw;
    // The Adler-32 of the raw data, starting from adler32's initial value.
    const uLong sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(raw.data()), uInt(raw.size()));
    // The zlib trailer stores the checksum most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) packed += char((sum >> shift) & 0xFF);
    EXPECT_EQ(zlibInflate(packed), raw);
    // More than two buffers of empty blocks, so at least one whole piece of input the reader takes
    // yields no output.
    ASSERT_GT(packed.size(), 2 * COMPRESSED_BLOCK_SIZE);
    const std::string path = dir.file("flushes");
    writeFile(path, packed);
    // The reader must go past those pieces to the stored data and check the trailer without
    // reporting an early end.
    CompressedReader in(String::fromUtf8(path), openForReading(String::fromUtf8(path)));
    std::string got(raw.size(), '\0');
    in.read(got.data(), got.size());
    in.finish();
    EXPECT_EQ(got, raw);
}

}  // namespace
