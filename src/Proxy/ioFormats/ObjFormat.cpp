#include "Proxy/ioFormats/ObjFormat.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Proxy/ioFormats/CompressedStream.h"
#include "Proxy/ioFormats/FileFormats.h"
#include "core-interface/Debug.h"
#include "core-interface/Exception.h"
#include "core-interface/Memory.h"

// Lines are matched as the C library's scanf would match "v %f %f %f",
// "f %d/%d/%d %d/%d/%d %d/%d/%d" and "usemtl %d": whitespace is optional
// between values and skipped before each, a number is what strtof (or a
// decimal strtol) would take, and '/' must follow an index directly. As with
// scanf, what follows the values of a "v", "vt", "vn" or "usemtl" line is
// ignored (a vertex weight or colour, a comment); a face must hold its three
// corners and nothing else, so that a quad is refused rather than cut.
// Numbers are converted by hand (a short exact decimal road, std::from_chars
// for the rest) because scanf costs more than everything else together on a
// large mesh.

namespace Nimbal {

namespace {

// Far above any mesh a proxy can hold, and below the point where the
// growable arrays and the mesh's int counts would overflow.
constexpr int32_t MAX_RECORDS = 1 << 30;

// Every scanning loop below relies on the NUL that follows each line: it is
// neither a digit nor whitespace nor any character the grammar continues with.
inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return unsigned(c - '0') < 10u; }
inline bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

inline const char* skipSpace(const char* p) {
    while (isSpace(*p)) ++p;
    return p;
}

// The rare values from_chars declines to round (overflow, underflow): strtof
// on the same characters gives infinity, zero or a subnormal as it rounds.
float roundedByStrtof(const char* begin, const char* end) {
    const std::string token(begin, end);
    return std::strtof(token.c_str(), nullptr);
}

constexpr float POWERS_OF_TEN[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Decimal digits, an optional point and more digits, then an exponent if a
// digit follows the 'e' (otherwise strtof stops before the 'e').
bool parseDecimal(const char*& p, const char* token, const char* number, bool negative, float& out) {
    // All digits go into w; past 19 of them (leading zeros included) w has
    // wrapped and only the exact road below is taken.
    uint64_t w = 0;
    const char* start = p;
    for (; isDigit(*p); ++p) w = w * 10 + uint64_t(*p - '0');
    int64_t digits = p - start;
    int64_t exponent = 0;
    bool any = digits > 0;
    if (*p == '.') {
        const char* fraction = ++p;
        for (; isDigit(*p); ++p) w = w * 10 + uint64_t(*p - '0');
        exponent = -(p - fraction);
        digits += p - fraction;
        any = any || p != fraction;
    }
    if (!any) return false;  // "." alone
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool minus = false;
        if (*q == '+' || *q == '-') minus = *q++ == '-';
        if (isDigit(*q)) {
            int64_t e = 0;
            for (; isDigit(*q); ++q)
                if (e < 100000) e = e * 10 + (*q - '0');
            exponent += minus ? -e : e;
            p = q;
        }
    }
    if (digits <= 19) {
        while (w > (1u << 24) && w % 10 == 0) {
            w /= 10;
            ++exponent;
        }
        if (w == 0) {
            out = negative ? -0.0f : 0.0f;  // whatever the exponent
            return true;
        }
        // Clinger's fast path: w and 10^|e| are exact floats, so one rounding.
        if (w <= (1u << 24) && exponent >= -10 && exponent <= 10) {
            const float v = exponent < 0 ? float(w) / POWERS_OF_TEN[-exponent] : float(w) * POWERS_OF_TEN[exponent];
            out = negative ? -v : v;
            return true;
        }
    }
    float value;
    const std::from_chars_result r = std::from_chars(number, p, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        out = roundedByStrtof(token, p);
        return true;
    }
    if (r.ec != std::errc{} || r.ptr != p) return false;
    out = negative ? -value : value;
    return true;
}

// Leading whitespace, then the longest prefix strtof would take: decimal,
// hexadecimal ("0x"), "inf", "infinity", "nan" or "nan(...)", signed or not.
// Most numbers in mesh files take the short decimal road, which rounds
// exactly as strtof does; the rest go to std::from_chars, which also does.
inline bool parseFloat(const char*& p, const char* end, float& out) {
    p = skipSpace(p);
    const char* token = p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* number = p;
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if ((isDigit(*p) || *p == '.') && !hex) return parseDecimal(p, token, number, negative, out);

    // from_chars takes a '-' of its own; strtof takes one sign only.
    if (*p == '+' || *p == '-' || *p == 0) return false;
    float value = 0.0f;
    std::from_chars_result r{};
    if (hex) {
        const char* digits = p + 2;
        if (isHexDigit(digits[0]) || (digits[0] == '.' && isHexDigit(digits[1]))) {
            r = std::from_chars(digits, end, value, std::chars_format::hex);
        } else {
            // "0x" without hex digits is the number 0 followed by an 'x'.
            r = {p + 1, std::errc{}};
        }
    } else {
        // "inf", "infinity", "nan", "nan(...)" in any case.
        r = std::from_chars(p, end, value, std::chars_format::general);
    }
    if (r.ec == std::errc::result_out_of_range) {
        p = r.ptr;
        out = roundedByStrtof(token, p);
        return true;
    }
    if (r.ec != std::errc{}) return false;
    p = r.ptr;
    out = negative ? -value : value;
    return true;
}

// Leading whitespace, an optional sign and decimal digits. A value outside
// 32 bits refuses the line (scanf's result would be undefined).
inline bool parseInt(const char*& p, int32_t& out) {
    p = skipSpace(p);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!isDigit(*p)) return false;
    const uint64_t limit = negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX);
    uint64_t value = 0;
    do {
        value = value * 10 + uint64_t(*p - '0');
        if (value > limit) {
            while (isDigit(*++p)) {}
            return false;
        }
    } while (isDigit(*++p));
    out = negative ? int32_t(-int64_t(value)) : int32_t(value);
    return true;
}

inline bool startsWith(const char* text, const char* end, const char* prefix, size_t n) {
    return size_t(end - text) >= n && std::memcmp(text, prefix, n) == 0;
}

}  // namespace

const char* describeObjRefusal(ObjRefusal refusal) {
    switch (refusal) {
    case ObjRefusal::None:
        return "read";
    case ObjRefusal::CannotOpen:
        return "cannot be opened";
    case ObjRefusal::Material:
        return "material id is not one integer";
    case ObjRefusal::TextureVertex:
        return "texture vertex is not three numbers";
    case ObjRefusal::Normal:
        return "normal is not three numbers";
    case ObjRefusal::Position:
        return "vertex is not three numbers";
    case ObjRefusal::Face:
        return "face is not a triangle of v/vt/vn corners";
    case ObjRefusal::IndexOutOfRange:
        return "face index out of range";
    case ObjRefusal::TooLarge:
        return "too many records";
    }
    return "refused";
}

bool ObjParser::fail(ObjRefusal why, int64_t line) {
    if (refusal_ == ObjRefusal::None) {
        refusal_ = why;
        refusalLine_ = line;
    }
    return false;
}

ObjParser::~ObjParser() { nimbalFree(line_); }

char* ObjParser::lineBuffer(size_t length) {
    if (length >= lineCapacity_) {
        const size_t grown = std::max(length + 1, 2 * lineCapacity_);
        char* fresh = static_cast<char*>(nimbalMalloc(grown));
        nimbalFree(line_);
        line_ = fresh;
        lineCapacity_ = grown;
    }
    return line_;
}

bool ObjParser::addLine(const char* text, size_t length) {
    // A UTF-8 byte-order mark would hide the first line's keyword.
    if (lineNumber_ == 0 && length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    if (const void* nul = std::memchr(text, 0, length)) length = size_t(static_cast<const char*>(nul) - text);
    char* buffer = lineBuffer(length);
    if (length > 0) std::memcpy(buffer, text, length);
    return addBufferedLine(length);
}

bool ObjParser::addBufferedLine(size_t length) {
    ++lineNumber_;
    if (refusal_ != ObjRefusal::None) return false;
    NIMBAL_ASSERT(length < lineCapacity_);  // lineBuffer(length) came first
    line_[length] = 0;
    return parseLine(line_, length);
}

bool ObjParser::parseLine(char* text, size_t length) {
    const char* end = text + length;
    if (startsWith(text, end, "usemtl ", 7)) return parseMaterial(text + 7);
    if (startsWith(text, end, "vt", 2)) return parseTriple(text + 2, end, textureVertices_, ObjRefusal::TextureVertex);
    if (startsWith(text, end, "vn", 2)) return parseTriple(text + 2, end, normals_, ObjRefusal::Normal);
    if (startsWith(text, end, "v", 1)) return parseTriple(text + 1, end, positions_, ObjRefusal::Position);
    if (startsWith(text, end, "f", 1)) return parseFace(text + 1, end);
    return true;
}

bool ObjParser::parseMaterial(const char* p) {
    int32_t id;
    if (!parseInt(p, id)) return fail(ObjRefusal::Material, lineNumber_);
    if (piece_ && !materialSeen_) {
        materialSeen_ = true;
        facesBeforeMaterial_ = triangles_.size();
    }
    material_ = id;
    return true;
}

bool ObjParser::parseTriple(const char* p, const char* end, Stack<Point3>& into, ObjRefusal why) {
    float x, y, z;
    if (!parseFloat(p, end, x) || !parseFloat(p, end, y) || !parseFloat(p, end, z)) return fail(why, lineNumber_);
    if (into.size() >= MAX_RECORDS) return fail(ObjRefusal::TooLarge, lineNumber_);
    into.emplace(x, y, z);
    return true;
}

bool ObjParser::parseFace(const char* p, const char* end) {
    int32_t raw[9];
    for (int corner = 0; corner < 3; ++corner) {
        int32_t* c = raw + 3 * corner;
        if (!parseInt(p, c[0]) || *p++ != '/' || !parseInt(p, c[1]) || *p++ != '/' || !parseInt(p, c[2]))
            return fail(ObjRefusal::Face, lineNumber_);
    }
    if (skipSpace(p) != end) return fail(ObjRefusal::Face, lineNumber_);
    if (triangles_.size() >= MAX_RECORDS) return fail(ObjRefusal::TooLarge, lineNumber_);

    // Indices count from 1; relative (negative) ones are not part of the subset.
    Triangle t;
    bool known = true;
    for (int corner = 0; corner < 3; ++corner) {
        const int32_t* c = raw + 3 * corner;
        if (c[0] < 1 || c[1] < 1 || c[2] < 1) return fail(ObjRefusal::IndexOutOfRange, lineNumber_);
        t.c[corner] = {c[0] - 1, c[1] - 1, c[2] - 1};
        known = known && t.c[corner].v < positions_.size() && t.c[corner].t < textureVertices_.size() &&
                t.c[corner].n < normals_.size();
    }
    t.material = material_;
    // Most faces name what is already defined; only the others wait for the end.
    // A piece cannot know what the pieces before it define: its faces are all
    // checked when the pieces are joined.
    if (!known && !piece_) pending_.push({triangles_.size(), lineNumber_});
    triangles_.push(t);
    return true;
}

bool ObjParser::build(Mesh& mesh) {
    if (refusal_ != ObjRefusal::None) return false;
    const int32_t nv = positions_.size(), nt = textureVertices_.size(), nn = normals_.size();
    for (const Pending& f : pending_) {
        for (const Corner& c : triangles_[f.face].c) {
            if (c.v >= nv || c.t >= nt || c.n >= nn) return fail(ObjRefusal::IndexOutOfRange, f.line);
        }
    }

    const int32_t nf = triangles_.size();
    Mesh m;
    m.setNumFaces(nf);
    m.setNumTVFaces(nf);
    m.setNumTVerts(nt);
    m.setNumVerts(nv);
    MeshNormalSpec* normalSet = m.SpecifyNormals();
    normalSet->SetNumNormals(nn);
    normalSet->SetNumFaces(nf);

    if (nv > 0) std::memcpy(static_cast<void*>(m.verts.data()), positions_.data(), sizeof(Point3) * size_t(nv));
    if (nt > 0)
        std::memcpy(static_cast<void*>(m.mapVerts(1).data()), textureVertices_.data(), sizeof(Point3) * size_t(nt));
    for (int32_t i = 0; i < nn; ++i) normalSet->Normal(i) = normals_[i];

    TVFace* tvFaces = nf > 0 ? m.mapFaces(1).data() : nullptr;
    for (int32_t i = 0; i < nf; ++i) {
        const Triangle& t = triangles_.data()[i];
        Face& face = m.faces[size_t(i)];
        face.setVerts(DWORD(t.c[0].v), DWORD(t.c[1].v), DWORD(t.c[2].v));
        // All edges visible; the material id in the upper half of the flags,
        // so faces before any "usemtl" carry 0xFFFF.
        face.flags = EDGE_ALL | (DWORD(uint16_t(t.material)) << 16);
        tvFaces[i].setTVerts(DWORD(t.c[0].t), DWORD(t.c[1].t), DWORD(t.c[2].t));
        MeshNormalFace& normalFace = normalSet->Face(i);
        for (int corner = 0; corner < 3; ++corner) normalFace.SetNormalID(corner, t.c[corner].n);
    }
    mesh = std::move(m);
    return true;
}

ObjParser* ObjParser::newPiece() {
    auto* parser = new ObjParser();
    parser->piece_ = true;
    return parser;
}

bool ObjParser::joinPieces(ObjParser* const* pieces, int count, Mesh& mesh, ObjRefusal& refusal, int64_t& line) {
    refusal = ObjRefusal::None;
    line = 0;
    int64_t nv = 0, nt = 0, nn = 0, nf = 0, linesBefore = 0;
    for (int k = 0; k < count; ++k) {
        const ObjParser& p = *pieces[k];
        nv += p.positions_.size();
        nt += p.textureVertices_.size();
        nn += p.normals_.size();
        nf += p.triangles_.size();
        // Past the limit somewhere before here: only the whole text can say where.
        if (nv > MAX_RECORDS || nt > MAX_RECORDS || nn > MAX_RECORDS || nf > MAX_RECORDS) return false;
        if (p.refusal_ != ObjRefusal::None) {
            if (p.refusal_ == ObjRefusal::TooLarge) return false;
            refusal = p.refusal_;
            line = linesBefore + p.refusalLine_;
            return true;
        }
        linesBefore += p.lineNumber_;
    }
    Mesh m;
    m.setNumFaces(int(nf));
    m.setNumTVFaces(int(nf));
    m.setNumTVerts(int(nt));
    m.setNumVerts(int(nv));
    MeshNormalSpec* normalSet = m.SpecifyNormals();
    normalSet->SetNumNormals(int(nn));
    normalSet->SetNumFaces(int(nf));

    // Each piece fills its own ranges, on a thread of its own, and checks its
    // faces against the final counts: the first face past the end is found
    // by reading line by line.
    struct Range {
        int64_t verts = 0, tverts = 0, normals = 0, faces = 0;
        int32_t material = -1;  // what the pieces before leave
    };
    std::vector<Range> ranges{size_t(count)};
    for (int k = 1; k < count; ++k) {
        const ObjParser& p = *pieces[k - 1];
        Range& r = ranges[size_t(k)];
        r = ranges[size_t(k) - 1];
        r.verts += p.positions_.size();
        r.tverts += p.textureVertices_.size();
        r.normals += p.normals_.size();
        r.faces += p.triangles_.size();
        if (p.materialSeen_) r.material = p.material_;
    }
    std::atomic<bool> pastTheEnd{false};
    const auto fill = [&](int k) {
        const ObjParser& p = *pieces[k];
        const Range& r = ranges[size_t(k)];
        for (const Triangle& t : p.triangles_)
            for (const Corner& c : t.c)
                if (c.v >= nv || c.t >= nt || c.n >= nn) {
                    pastTheEnd = true;
                    return;
                }
        const auto copy = [](Point3* to, const Stack<Point3>& from) {
            if (from.size() > 0) std::memcpy(static_cast<void*>(to), from.data(), sizeof(Point3) * size_t(from.size()));
        };
        copy(m.verts.data() + r.verts, p.positions_);
        if (p.textureVertices_.size() > 0) copy(m.mapVerts(1).data() + r.tverts, p.textureVertices_);
        if (p.normals_.size() > 0) copy(&normalSet->Normal(int(r.normals)), p.normals_);
        if (p.triangles_.size() == 0) return;
        Face* faces = m.faces.data() + r.faces;
        TVFace* tvFaces = m.mapFaces(1).data() + r.faces;
        MeshNormalFace* normalFaces = &normalSet->Face(int(r.faces));
        const int32_t inherit = p.materialSeen_ ? p.facesBeforeMaterial_ : p.triangles_.size();
        const Triangle* t = p.triangles_.data();
        for (int32_t i = 0; i < p.triangles_.size(); ++i) {
            faces[i].setVerts(DWORD(t[i].c[0].v), DWORD(t[i].c[1].v), DWORD(t[i].c[2].v));
            // All edges visible; the material id in the upper half of the flags.
            faces[i].flags = EDGE_ALL | (DWORD(uint16_t(i < inherit ? r.material : t[i].material)) << 16);
            tvFaces[i].setTVerts(DWORD(t[i].c[0].t), DWORD(t[i].c[1].t), DWORD(t[i].c[2].t));
            for (int corner = 0; corner < 3; ++corner) normalFaces[i].SetNormalID(corner, t[i].c[corner].n);
        }
    };
    std::vector<std::thread> workers;
    for (int k = 1; k < count; ++k) workers.emplace_back(fill, k);
    fill(0);
    for (std::thread& w : workers) w.join();
    if (pastTheEnd) return false;
    mesh = std::move(m);
    return true;
}

namespace {

// The lines of [begin, end) into the parser, each copied into its buffer: at
// '\n', without a '\r' before it, and (in a text that holds one) cut at the
// first NUL, as C text would be. The last piece may end without a line end.
// Stops at a refused line.
void feedPiece(ObjParser& parser, const char* begin, const char* end, bool hasNul) {
    for (const char* p = begin; p < end;) {
        const char* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        size_t length = size_t((newline ? newline : end) - p);
        if (newline && length > 0 && p[length - 1] == '\r') --length;
        if (hasNul) length = strnlen(p, length);
        std::memcpy(parser.lineBuffer(length), p, length);
        if (!parser.addBufferedLine(length) || !newline) return;
        p = newline + 1;
    }
}

ObjRefusal readLineByLine(const char* begin, const char* end, bool hasNul, Mesh& mesh, int64_t& refusalLine) {
    ObjParser parser;
    if (begin == end) parser.addLine("", 0);  // an empty text is one empty line
    feedPiece(parser, begin, end, hasNul);
    parser.build(mesh);
    refusalLine = parser.refusalLine();
    return parser.refusal();
}

}  // namespace

ObjRefusal readObjText(const char* text, size_t size, Mesh& mesh, int threads, int64_t& refusalLine, size_t minPiece) {
    refusalLine = 0;
    const char* begin = text;
    const char* end = text + size;
    // A UTF-8 byte-order mark would hide the first line's keyword.
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) begin += 3;
    const bool hasNul = size > 0 && std::memchr(text, 0, size) != nullptr;
    const size_t share = std::max<size_t>(minPiece, 1);
    const size_t pieces = threads <= 1 ? 1 : std::min<size_t>(size_t(threads), size / share);
    if (pieces <= 1 || begin == end) return readLineByLine(begin, end, hasNul, mesh, refusalLine);

    // Cut after a line end near each share of the text.
    std::vector<const char*> cuts{begin};
    for (size_t k = 1; k < pieces; ++k) {
        const char* at = std::max(text + size / pieces * k, cuts.back());
        const char* newline = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!newline || newline + 1 >= end) break;
        cuts.push_back(newline + 1);
    }
    cuts.push_back(end);
    const int count = int(cuts.size()) - 1;
    std::vector<std::unique_ptr<ObjParser>> parsers;
    for (int k = 0; k < count; ++k) parsers.emplace_back(ObjParser::newPiece());
    std::vector<std::thread> workers;
    for (int k = 1; k < count; ++k)
        workers.emplace_back([&, k] { feedPiece(*parsers[size_t(k)], cuts[size_t(k)], cuts[size_t(k) + 1], hasNul); });
    feedPiece(*parsers[0], cuts[0], cuts[1], hasNul);
    for (std::thread& w : workers) w.join();
    std::vector<ObjParser*> order;
    for (auto& p : parsers) order.push_back(p.get());
    ObjRefusal refusal;
    if (ObjParser::joinPieces(order.data(), count, mesh, refusal, refusalLine)) return refusal;
    parsers.clear();
    return readLineByLine(begin, end, hasNul, mesh, refusalLine);
}

namespace {

// The whole file in memory: mapped when it is a regular file, read otherwise.
class WholeFile {
public:
    explicit WholeFile(const String& fileName) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openForReading(fileName), &std::fclose);
        struct stat info;
        if (fstat(fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode)) {
            size_ = size_t(info.st_size);
            if (size_ == 0) return;
            void* at = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(file.get()), 0);
            if (at != MAP_FAILED) {
                mapped_ = static_cast<const char*>(at);
                return;
            }
        }
        size_ = 0;
        std::vector<char> bytes;
        char piece[65536];
        for (size_t got; (got = std::fread(piece, 1, sizeof piece, file.get())) > 0;)
            bytes.insert(bytes.end(), piece, piece + got);
        if (std::ferror(file.get())) throw FileError(fileName, "the file cannot be read");
        read_ = std::move(bytes);
        size_ = read_.size();
    }
    ~WholeFile() {
        if (mapped_) munmap(const_cast<char*>(mapped_), size_);
    }
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    const char* data() const { return mapped_ ? mapped_ : read_.data(); }
    size_t size() const { return size_; }

private:
    const char* mapped_ = nullptr;
    std::vector<char> read_;
    size_t size_ = 0;
};

int defaultThreads() { return int(std::max(1u, std::min(8u, std::thread::hardware_concurrency()))); }

ObjRefusal readWholeFile(const String& fileName, Mesh& mesh, int64_t& line, int threads) {
    const WholeFile file(fileName);
    return readObjText(file.data(), file.size(), mesh, threads <= 0 ? defaultThreads() : threads, line);
}

}  // namespace

ObjRefusal readObjFile(const String& fileName, Mesh& mesh, int64_t* refusalLine, int threads) {
    int64_t line = 0;
    ObjRefusal refusal;
    try {
        refusal = readWholeFile(fileName, mesh, line, threads);
    } catch (const Exception&) {
        refusal = ObjRefusal::CannotOpen;
        line = 0;
    }
    if (refusalLine) *refusalLine = line;
    return refusal;
}

bool ObjFormat::read(Mesh& mesh, ProxyFileInfo&) {
    try {
        int64_t line = 0;
        const ObjRefusal refusal = readWholeFile(fileName, mesh, line, 0);
        if (refusal == ObjRefusal::None) return true;
        DEBUG_PRINT(String("ObjFormat: '") + fileName + "': line " + std::to_string(line).c_str() + ": " +
                    describeObjRefusal(refusal));
        return false;
    } catch (const Exception& e) {
        logRefusal("ObjFormat", e);
        return false;
    }
}

}  // namespace Nimbal
