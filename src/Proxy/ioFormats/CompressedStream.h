#pragma once

// Buffered zlib streams over an open file, and a plain buffered reader with the
// same interface, so that the mesh-block parser serves compressed and
// uncompressed formats alike. All of them raise FileError on any failure.
//
// The streams are ordinary zlib streams at the default level, but neither side
// runs zlib's own code where a faster one exists: a block whose size the writer
// is told fits in memory and is deflated whole (libdeflate); reading inflates
// piece by piece with ISA-L. zlib remains for writing blocks too large to hold.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <zlib.h>

struct inflate_state;

#include "Proxy/ioFormats/FileFormats.h"
#include "core-interface/String.h"

namespace Nimbal {

inline constexpr size_t COMPRESSED_BLOCK_SIZE = 0x20000;
// Blocks up to this size are held whole and deflated in one call; larger ones
// stream through zlib, so that writing never holds more than this beside the mesh.
inline constexpr uint64_t WHOLE_BLOCK_LIMIT = uint64_t(1) << 30;

// Deflates what is written to it into the file (zlib wrapper, default level).
class CompressedWriter {
public:
    // Takes the file over: it is closed by close() or the destructor. With the
    // exact size of what will be written (at most WHOLE_BLOCK_LIMIT), the whole
    // block is held and deflated at close; should more come after all, the
    // writer falls back to streaming before anything reached the file.
    CompressedWriter(const String& fileName, std::FILE* file, uint64_t wholeSize = 0);
    // Finishes and closes quietly when close() was not reached (an exception
    // is leaving); the caller discards such a file.
    ~CompressedWriter();
    CompressedWriter(const CompressedWriter&) = delete;
    CompressedWriter& operator=(const CompressedWriter&) = delete;

    // One value of n bytes: the buffer is handed to deflate first when the
    // value would reach its end.
    void write(const void* value, size_t n) {
        if (fill_ + n >= capacity_) writeSlow(value, n);
        else {
            std::memcpy(input_ + fill_, value, n);
            fill_ += n;
        }
    }
    template <class T>
    void put(T value) {
        write(&value, sizeof value);
    }
    // `count` values of `size` bytes each; the same bytes and the same buffer
    // hand-overs as writing them one by one, without a call per value.
    void writeArray(const void* values, size_t size, size_t count);
    // Room for a record of n bytes written field by field without a hand-over
    // in between, or null when some field of it would trigger one.
    unsigned char* reserve(size_t n) {
        if (fill_ + n >= capacity_) return nullptr;
        unsigned char* at = input_ + fill_;
        fill_ += n;
        return at;
    }

    // Finishes the stream and closes the file.
    void close();
    uint64_t bytesWritten() const { return written_; }
    // How often the buffer went to deflate, and what it holds now.
    uint64_t handOvers() const { return handOvers_; }
    size_t buffered() const { return fill_; }

private:
    void writeSlow(const void* value, size_t n);
    void flush(int mode);
    void release() noexcept;
    void openStream();
    // The held block becomes the start of a zlib stream: more came than announced.
    void startStreaming();
    void deflateWhole();

    String fileName_;
    std::FILE* file_;
    uint64_t written_ = 0;
    uint64_t handOvers_ = 0;
    z_stream stream_{};
    bool streamOpen_ = false;
    bool whole_ = false;
    unsigned char* input_ = nullptr;
    unsigned char* output_ = nullptr;
    size_t capacity_ = COMPRESSED_BLOCK_SIZE;
    size_t fill_ = 0;
};

// What the readers share: reads served from the decoded block in memory,
// the rest left to the reader's readSlow.
template <class Reader>
class BufferedInput {
public:
    // Refuses the content read so far: FileError naming the file and why.
    [[noreturn]] void refuse(const char* reason) const {
        throw FileError(static_cast<const Reader*>(this)->fileName_, reason);
    }

    // Exactly n bytes, or FileError (the input ended, is corrupt or failed).
    void read(void* to, size_t n) {
        if (n <= fill_ - position_) {
            std::memcpy(to, block_ + position_, n);
            position_ += n;
        } else {
            static_cast<Reader*>(this)->readSlow(to, n);
        }
    }
    template <class T>
    T get() {
        T value;
        read(&value, sizeof value);
        return value;
    }
    // The next n bytes when they are already in memory in one piece (they
    // count as read), else null and nothing is consumed.
    const unsigned char* take(size_t n) {
        if (n > fill_ - position_) return nullptr;
        const unsigned char* at = block_ + position_;
        position_ += n;
        return at;
    }

protected:
    unsigned char* block_ = nullptr;
    size_t position_ = 0;
    size_t fill_ = 0;
};

// Inflates a zlib stream that starts at the file's current position. A stream
// large enough to be worth it is inflated on a thread of its own, a few pieces
// ahead of the caller, so that inflating and parsing overlap.
class CompressedReader : public BufferedInput<CompressedReader> {
public:
    // Takes the file over: it is closed by the destructor.
    CompressedReader(const String& fileName, std::FILE* file);
    ~CompressedReader();
    CompressedReader(const CompressedReader&) = delete;
    CompressedReader& operator=(const CompressedReader&) = delete;

    // More than the stream can still produce: bounded by the compressed bytes
    // left in the file and the largest expansion deflate allows.
    uint64_t maxRemaining() const;
    // Runs the stream to its end, so that its checksum is verified; what is
    // left is decompressed and dropped. FileError when it does not end well.
    void finish();
    // Whether pieces are inflated ahead on a thread of their own.
    bool inflatesAhead() const { return ahead_ != nullptr; }

private:
    friend class BufferedInput<CompressedReader>;
    struct Ahead;
    void readSlow(void* to, size_t n);
    // The next piece into the (consumed) output block; fill_ 0 when the
    // stream has nothing more.
    void refill();
    // Inflates up to a block's worth into `out`: the bytes made, or 0 when the
    // input is exhausted first. Runs where the decoding runs (see Ahead).
    size_t inflatePiece(unsigned char* out, size_t capacity, bool& ended);

    String fileName_;
    // The decoder's side: only the thread that inflates touches these.
    std::FILE* file_;
    uint64_t fileLeft_ = 0;
    inflate_state* stream_ = nullptr;
    unsigned char* input_ = nullptr;
    // The caller's side: what the current piece leaves to come, whether the
    // stream has reached its proper end, and whether no piece will come.
    uint64_t compressedLeft_ = 0;
    bool ended_ = false;
    bool exhausted_ = false;
    unsigned char* ownBlock_ = nullptr;
    Ahead* ahead_ = nullptr;
};

// Buffered reads of an uncompressed file from its current position.
class PlainReader : public BufferedInput<PlainReader> {
public:
    // Takes the file over: it is closed by the destructor.
    PlainReader(const String& fileName, std::FILE* file);
    ~PlainReader();
    PlainReader(const PlainReader&) = delete;
    PlainReader& operator=(const PlainReader&) = delete;

    // Exactly what the file still holds.
    uint64_t maxRemaining() const { return fileLeft_ + (fill_ - position_); }
    // Nothing to verify: trailing bytes are left alone.
    void finish() {}

private:
    friend class BufferedInput<PlainReader>;
    void readSlow(void* to, size_t n);

    String fileName_;
    std::FILE* file_;
    uint64_t fileLeft_ = 0;
};

// Bytes from the file's current position to its end; 0 when unknown.
uint64_t fileBytesLeft(std::FILE* file);

// The named file opened for binary reading, or FileError.
std::FILE* openForReading(const String& fileName);

// A new file written under a temporary name beside the target, which only
// replaces the target once it is complete: a failed write leaves whatever
// stood at the target's name untouched.
class PendingFile {
public:
    // Creates the temporary file, or FileError.
    explicit PendingFile(const String& fileName);
    // Removes the temporary file unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    std::FILE* file() const { return file_; }
    // The file is now someone else's to close (before commit).
    std::FILE* release() {
        std::FILE* file = file_;
        file_ = nullptr;
        return file;
    }
    // Closes the file if still held and moves it to the target's name.
    void commit();

private:
    String fileName_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace Nimbal
