#pragma once

// The line reader behind ObjFormat. It takes a narrow subset of OBJ: triangles
// whose corners all carry position, texture and normal indices, and integer
// material ids. Whatever it refuses, it says why and where, so that a user's
// file can be fixed and tests can tell one refusal from another.

#include <cstddef>
#include <cstdint>

#include "core-interface/Stack.h"
#include "core-interface/String.h"
#include "host/Mesh.h"

namespace Nimbal {

enum class ObjRefusal {
    None,
    CannotOpen,       // the file could not be opened
    Material,         // "usemtl " not followed by exactly one integer
    TextureVertex,    // "vt" line without exactly three numbers
    Normal,           // "vn" line without exactly three numbers
    Position,         // "v" line without exactly three numbers
    Face,             // "f" line that is not three corners of the form v/vt/vn
    IndexOutOfRange,  // a face index below 1 or past the end of its array
    TooLarge,         // more records than a mesh can count
};

// Short English text of a refusal, for logs.
const char* describeObjRefusal(ObjRefusal refusal);

class ObjParser {
public:
    ObjParser() = default;
    ~ObjParser();
    ObjParser(const ObjParser&) = delete;
    ObjParser& operator=(const ObjParser&) = delete;

    // One line without its line end. As for C text, the line ends at its first
    // NUL byte. Lines of no interest are skipped. False once a line has been
    // refused; later lines are then ignored.
    bool addLine(const char* text, size_t length);

    // The same without a copy: fill lineBuffer(length) with the line's
    // `length` bytes, none of them NUL, then call addBufferedLine(length).
    char* lineBuffer(size_t length);
    bool addBufferedLine(size_t length);

    // Checks the face indices against the final counts (a face may name a
    // vertex that a later line defines) and fills `mesh`, replacing what it
    // held. On a refusal `mesh` is left as it was.
    bool build(Mesh& mesh);

    ObjRefusal refusal() const { return refusal_; }
    // 1-based number of the line refused (for an index: the face's line).
    int64_t refusalLine() const { return refusalLine_; }
    // Marks the reading as refused from outside (a file that cannot be opened).
    void refuse(ObjRefusal why, int64_t line) { fail(why, line); }

    int64_t linesSeen() const { return lineNumber_; }

    // A parser for one piece of a text read side by side: faces are checked
    // against the final counts only when the pieces are joined, and faces
    // before the piece's first "usemtl" take the material the pieces before
    // it leave.
    static ObjParser* newPiece();
    // Joins pieces read side by side, in the text's order, into `mesh`. On a
    // refusal, `line` counts from the first piece. False with the refusal
    // None when only reading line by line can tell the refusal's line (an
    // index past the end, too many records); `mesh` is then left as it was.
    static bool joinPieces(ObjParser* const* pieces, int count, Mesh& mesh, ObjRefusal& refusal, int64_t& line);

private:
    struct Corner {
        int32_t v, t, n;
    };
    struct Triangle {
        Corner c[3];
        int32_t material;
    };
    // A face that named an index not yet defined when it was read.
    struct Pending {
        int32_t face;
        int64_t line;
    };

    bool fail(ObjRefusal why, int64_t line);
    bool parseLine(char* text, size_t length);
    bool parseTriple(const char* p, const char* end, Stack<Point3>& into, ObjRefusal why);
    bool parseFace(const char* p, const char* end);
    bool parseMaterial(const char* p);

    // The line being parsed, followed by a NUL so that the scanning loops
    // stop at it without checking the length at every byte.
    char* line_ = nullptr;
    size_t lineCapacity_ = 0;

    Stack<Point3> positions_;
    Stack<Point3> textureVertices_;
    Stack<Point3> normals_;
    Stack<Triangle> triangles_;
    Stack<Pending> pending_;
    int32_t material_ = -1;
    // Pieces only: the faces read before the first "usemtl", if one came.
    bool piece_ = false;
    bool materialSeen_ = false;
    int32_t facesBeforeMaterial_ = 0;
    int64_t lineNumber_ = 0;
    ObjRefusal refusal_ = ObjRefusal::None;
    int64_t refusalLine_ = 0;
};

// Reads OBJ text held in memory (`size` bytes at `text`). With `threads`
// above 1 and pieces of at least `minPiece` bytes, the text is cut at line
// ends into pieces read side by side and joined; the result is the one reading
// line by line gives (which is done when only it can tell a refusal's line).
// The refusal (None: `mesh` holds the mesh) and its line.
ObjRefusal readObjText(const char* text, size_t size, Mesh& mesh, int threads, int64_t& refusalLine,
                       size_t minPiece = size_t(1) << 20);

// Reads an OBJ file as ObjFormat::read does (the whole file at once, in
// pieces on the available cores; `threads` 0 means all of them) and tells why
// it was refused. Nothing is logged.
ObjRefusal readObjFile(const String& fileName, Mesh& mesh, int64_t* refusalLine = nullptr, int threads = 0);

}  // namespace Nimbal
