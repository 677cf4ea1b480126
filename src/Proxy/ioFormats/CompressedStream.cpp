#include "Proxy/ioFormats/CompressedStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Proxy/ioFormats/FileFormats.h"
#include "core-interface/Memory.h"

namespace Nimbal {

namespace {

// A deflate stream never expands more than 1032 to 1 (a 258-byte match in two
// bits); the slack covers bits inflate holds and a match it has not finished.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;
constexpr uint64_t INFLATE_SLACK_IN = 16;
constexpr uint64_t INFLATE_SLACK_OUT = 1024;

unsigned char* allocateBlock() { return static_cast<unsigned char*>(nimbalMalloc(COMPRESSED_BLOCK_SIZE)); }

}  // namespace

uint64_t fileBytesLeft(std::FILE* file) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    const long at = std::ftell(file);
    if (at < 0 || info.st_size < at) return 0;
    return uint64_t(info.st_size) - uint64_t(at);
}

std::FILE* openForReading(const String& fileName) {
    const std::string name = fileName.toUtf8();
    std::FILE* file = name.empty() ? nullptr : std::fopen(name.c_str(), "rb");
    if (!file) throw FileError(fileName, "the file cannot be opened");
    return file;
}

// ---------------------------------------------------------------------------
// PendingFile

PendingFile::PendingFile(const String& fileName) : fileName_(fileName) {
    static std::atomic<unsigned> counter{0};
    const std::string target = fileName.toUtf8();
    if (target.empty()) throw FileError(fileName);
    // Exclusive creation: never truncate a file that happens to have the name.
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
        temporary_ = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        file_ = std::fopen(temporary_.c_str(), "wbx");
    }
    if (!file_) throw FileError(fileName);
}

PendingFile::~PendingFile() {
    if (file_) std::fclose(file_);
    if (!committed_) std::remove(temporary_.c_str());
}

void PendingFile::commit() {
    if (file_) {
        std::FILE* file = release();
        if (std::fclose(file) != 0) throw FileError(fileName_);
    }
    if (std::rename(temporary_.c_str(), fileName_.toUtf8().c_str()) != 0) throw FileError(fileName_);
    committed_ = true;
}

// ---------------------------------------------------------------------------
// CompressedWriter

CompressedWriter::CompressedWriter(const String& fileName, std::FILE* file, uint64_t wholeSize)
    : fileName_(fileName), file_(file) {
    if (wholeSize > 0 && wholeSize <= WHOLE_BLOCK_LIMIT) {
        // One byte more than announced, so that the last value does not reach
        // the end (which would hand the block over).
        input_ = static_cast<unsigned char*>(std::malloc(size_t(wholeSize) + 1));
        if (input_) {
            whole_ = true;
            capacity_ = size_t(wholeSize) + 1;
            return;
        }
        // Not that much memory to spare: stream instead.
    }
    try {
        input_ = allocateBlock();
        openStream();
    } catch (...) {
        release();
        throw;
    }
}

void CompressedWriter::openStream() {
    output_ = allocateBlock();
    if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) throw FileError(fileName_);
    streamOpen_ = true;
}

CompressedWriter::~CompressedWriter() {
    if (streamOpen_ && file_) {
        try {
            flush(Z_FINISH);
        } catch (...) {}
    }
    release();
}

void CompressedWriter::release() noexcept {
    if (streamOpen_) deflateEnd(&stream_);
    streamOpen_ = false;
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (whole_) std::free(input_);
    else nimbalFree(input_);
    nimbalFree(output_);
    input_ = output_ = nullptr;
    whole_ = false;
}

void CompressedWriter::startStreaming() {
    openStream();
    flush(Z_NO_FLUSH);
    unsigned char* held = input_;
    input_ = allocateBlock();
    std::free(held);
    whole_ = false;
    capacity_ = COMPRESSED_BLOCK_SIZE;
}

void CompressedWriter::deflateWhole() {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(libdeflate_alloc_compressor(6),
                                                                                        &libdeflate_free_compressor);
    if (!compressor) throw FileError(fileName_, "out of memory");
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), fill_);
    std::unique_ptr<unsigned char, void (*)(void*)> packed(static_cast<unsigned char*>(std::malloc(bound)), &std::free);
    if (!packed) throw FileError(fileName_, "out of memory");
    const size_t size = libdeflate_zlib_compress(compressor.get(), input_, fill_, packed.get(), bound);
    if (size == 0) throw FileError(fileName_);
    ++handOvers_;
    if (std::fwrite(packed.get(), 1, size, file_) != size) throw FileError(fileName_);
    written_ += size;
    fill_ = 0;
}

void CompressedWriter::writeSlow(const void* value, size_t n) {
    if (whole_) startStreaming();
    if (fill_ + n >= COMPRESSED_BLOCK_SIZE) flush(Z_NO_FLUSH);
    if (n < COMPRESSED_BLOCK_SIZE) {
        std::memcpy(input_ + fill_, value, n);
        fill_ += n;
        return;
    }
    // Larger than the buffer: deflate it in buffer-sized pieces.
    const unsigned char* from = static_cast<const unsigned char*>(value);
    while (n > 0) {
        const size_t piece = std::min(n, COMPRESSED_BLOCK_SIZE - 1);
        std::memcpy(input_, from, piece);
        fill_ = piece;
        from += piece;
        n -= piece;
        if (n > 0) flush(Z_NO_FLUSH);
    }
}

void CompressedWriter::writeArray(const void* values, size_t size, size_t count) {
    if (whole_ && size != 0 && count <= (capacity_ - 1 - fill_) / size) {
        std::memcpy(input_ + fill_, values, size * count);
        fill_ += size * count;
        return;
    }
    if (whole_) startStreaming();
    if (size == 0 || size >= COMPRESSED_BLOCK_SIZE) {
        const unsigned char* from = static_cast<const unsigned char*>(values);
        for (size_t i = 0; i < count; ++i) write(from + i * size, size);
        return;
    }
    const unsigned char* from = static_cast<const unsigned char*>(values);
    while (count > 0) {
        // Values that fit before the one that would reach the buffer's end.
        const size_t fit = (COMPRESSED_BLOCK_SIZE - 1 - fill_) / size;
        const size_t now = std::min(fit, count);
        std::memcpy(input_ + fill_, from, now * size);
        fill_ += now * size;
        from += now * size;
        count -= now;
        if (count > 0) {
            write(from, size);
            from += size;
            --count;
        }
    }
}

void CompressedWriter::flush(int mode) {
    if (!streamOpen_) throw FileError(fileName_);
    ++handOvers_;
    stream_.next_in = input_;
    stream_.avail_in = static_cast<uInt>(fill_);
    do {
        stream_.next_out = output_;
        stream_.avail_out = static_cast<uInt>(COMPRESSED_BLOCK_SIZE);
        const int result = deflate(&stream_, mode);
        if (result == Z_STREAM_ERROR) throw FileError(fileName_);
        const size_t produced = COMPRESSED_BLOCK_SIZE - stream_.avail_out;
        if (produced > 0) {
            if (std::fwrite(output_, 1, produced, file_) != produced) throw FileError(fileName_);
            written_ += produced;
        }
    } while (stream_.avail_out == 0);
    fill_ = 0;
}

void CompressedWriter::close() {
    if (whole_) {
        deflateWhole();
    } else {
        flush(Z_FINISH);
        deflateEnd(&stream_);
        streamOpen_ = false;
    }
    std::FILE* file = file_;
    file_ = nullptr;
    // Data the C library still buffers can fail to reach the disk here.
    if (std::fclose(file) != 0) throw FileError(fileName_);
}

// ---------------------------------------------------------------------------
// CompressedReader

// Pieces inflated ahead of the caller: a ring of blocks handed between the
// inflating thread and the reader under one lock, once per block.
struct CompressedReader::Ahead {
    // The reader stops taking pieces while it sizes the mesh (tens of
    // megabytes zeroed): the ring lets inflating go on meanwhile. It holds
    // about the compressed size, so never much more than the mesh it becomes.
    static constexpr int PIECES = 16;
    static constexpr uint64_t MIN_PIECE = 64 * 1024, MAX_PIECE = 1024 * 1024;
    static size_t pieceSizeFor(uint64_t compressed) {
        return size_t(std::clamp(compressed / PIECES, MIN_PIECE, MAX_PIECE) & ~uint64_t(4095));
    }
    size_t pieceSize = COMPRESSED_BLOCK_SIZE;
    struct Piece {
        unsigned char* data = nullptr;
        size_t size = 0;
        uint64_t compressedLeft = 0;
        bool ended = false;
        std::exception_ptr error;
    };
    Piece pieces[PIECES];
    std::mutex lock;
    std::condition_variable filled, freed;
    int ready = 0;         // pieces inflated and not yet taken
    int next = 0;          // the piece the reader takes next
    bool holding = false;  // the reader holds the piece before `next`
    bool stop = false;
    std::thread worker;
};

CompressedReader::CompressedReader(const String& fileName, std::FILE* file) : fileName_(fileName), file_(file) {
    fileLeft_ = compressedLeft_ = fileBytesLeft(file_);
    try {
        input_ = allocateBlock();
        block_ = ownBlock_ = allocateBlock();
        stream_ = static_cast<inflate_state*>(nimbalMalloc(sizeof(inflate_state)));
    } catch (...) {
        nimbalFree(input_);
        nimbalFree(ownBlock_);
        std::fclose(file_);
        throw;
    }
    isal_inflate_init(stream_);
    stream_->crc_flag = ISAL_ZLIB;  // the zlib wrapper, its checksum verified
    // Small streams are inflated faster than a thread starts.
    if (fileLeft_ < 4 * COMPRESSED_BLOCK_SIZE || std::thread::hardware_concurrency() < 2) return;
    auto ahead = std::make_unique<Ahead>();
    ahead->pieceSize = Ahead::pieceSizeFor(fileLeft_);
    try {
        for (Ahead::Piece& piece : ahead->pieces)
            piece.data = static_cast<unsigned char*>(nimbalMalloc(ahead->pieceSize));
        ahead->worker = std::thread([this, a = ahead.get()] {
            for (int at = 0;; at = (at + 1) % Ahead::PIECES) {
                {
                    std::unique_lock<std::mutex> hold(a->lock);
                    // A piece is free when neither waiting nor held by the reader.
                    a->freed.wait(hold, [&] { return a->stop || a->ready + int(a->holding) < Ahead::PIECES; });
                    if (a->stop) return;
                }
                Ahead::Piece& piece = a->pieces[at];
                bool last = false;
                try {
                    piece.size = inflatePiece(piece.data, a->pieceSize, piece.ended);
                    piece.compressedLeft = fileLeft_ + stream_->avail_in;
                    last = piece.ended || piece.size == 0;
                } catch (...) {
                    piece.size = 0;
                    piece.error = std::current_exception();
                    last = true;
                }
                {
                    std::lock_guard<std::mutex> hold(a->lock);
                    ++a->ready;
                }
                a->filled.notify_one();
                if (last) return;
            }
        });
    } catch (...) {
        for (Ahead::Piece& piece : ahead->pieces) nimbalFree(piece.data);
        return;  // no thread to spare: inflate in the caller
    }
    ahead_ = ahead.release();
}

CompressedReader::~CompressedReader() {
    if (ahead_) {
        {
            std::lock_guard<std::mutex> hold(ahead_->lock);
            ahead_->stop = true;
        }
        ahead_->freed.notify_one();
        ahead_->worker.join();
        for (Ahead::Piece& piece : ahead_->pieces) nimbalFree(piece.data);
        delete ahead_;
    }
    if (file_) std::fclose(file_);
    nimbalFree(stream_);
    nimbalFree(input_);
    nimbalFree(ownBlock_);
}

void CompressedReader::readSlow(void* to, size_t n) {
    unsigned char* at = static_cast<unsigned char*>(to);
    for (;;) {
        const size_t have = std::min(n, fill_ - position_);
        std::memcpy(at, block_ + position_, have);
        position_ += have;
        at += have;
        n -= have;
        if (n == 0) return;
        refill();
        if (fill_ == 0) throw FileError(fileName_, "the compressed data ends early");
    }
}

void CompressedReader::refill() {
    position_ = fill_ = 0;
    if (exhausted_) return;
    if (!ahead_) {
        fill_ = inflatePiece(block_, COMPRESSED_BLOCK_SIZE, ended_);
        compressedLeft_ = fileLeft_ + stream_->avail_in;
        exhausted_ = ended_ || fill_ == 0;
        return;
    }
    Ahead& a = *ahead_;
    Ahead::Piece* piece;
    {
        std::unique_lock<std::mutex> hold(a.lock);
        a.holding = false;  // done with the piece read so far
        a.freed.notify_one();
        a.filled.wait(hold, [&] { return a.ready > 0; });
        --a.ready;
        a.holding = true;
        piece = &a.pieces[a.next];
        a.next = (a.next + 1) % Ahead::PIECES;
    }
    exhausted_ = piece->error || piece->ended || piece->size == 0;  // then the worker has stopped
    if (piece->error) std::rethrow_exception(piece->error);
    block_ = piece->data;
    fill_ = piece->size;
    ended_ = piece->ended;
    compressedLeft_ = piece->compressedLeft;
}

size_t CompressedReader::inflatePiece(unsigned char* out, size_t capacity, bool& ended) {
    // The piece is filled whole, across as many reads of the file as that
    // takes: a piece cut at each read would hold a third of what the ring
    // was sized for. A piece of input may decode to nothing (the rest of a
    // block header, empty blocks): only a stream that makes no progress with
    // the whole file read has ended early.
    bool fileEnded = false;
    size_t filled = 0;
    ended = false;
    for (;;) {
        if (stream_->avail_in == 0) {
            if (fileEnded) return filled;
            const size_t got = std::fread(input_, 1, COMPRESSED_BLOCK_SIZE, file_);
            if (got < COMPRESSED_BLOCK_SIZE && std::ferror(file_))
                throw FileError(fileName_, "the file cannot be read");
            fileLeft_ = got < fileLeft_ ? fileLeft_ - got : 0;
            fileEnded = got == 0;
            stream_->next_in = input_;
            stream_->avail_in = uint32_t(got);
        }
        const uint32_t before = stream_->avail_in;
        stream_->next_out = out + filled;
        stream_->avail_out = uint32_t(capacity - filled);
        const int result = isal_inflate(stream_);
        if (result < 0 || result == ISAL_NEED_DICT) throw FileError(fileName_, "the compressed data is damaged");
        ended = stream_->block_state == ISAL_BLOCK_FINISH;
        const size_t made = capacity - filled - stream_->avail_out;
        filled += made;
        if (ended || filled == capacity) return filled;
        if (made == 0 && stream_->avail_in == before && before > 0) return filled;  // stuck: no progress
    }
}

void CompressedReader::finish() {
    while (!ended_) {
        refill();
        if (fill_ == 0 && !ended_) throw FileError(fileName_, "the compressed data ends early");
    }
    position_ = fill_ = 0;
}

uint64_t CompressedReader::maxRemaining() const {
    const uint64_t compressed = compressedLeft_ + INFLATE_SLACK_IN;
    return compressed * MAX_INFLATE_RATIO + INFLATE_SLACK_OUT + (fill_ - position_);
}

// ---------------------------------------------------------------------------
// PlainReader

PlainReader::PlainReader(const String& fileName, std::FILE* file) : fileName_(fileName), file_(file) {
    fileLeft_ = fileBytesLeft(file_);
    try {
        block_ = allocateBlock();
    } catch (...) {
        std::fclose(file_);
        throw;
    }
}

PlainReader::~PlainReader() {
    if (file_) std::fclose(file_);
    nimbalFree(block_);
}

void PlainReader::readSlow(void* to, size_t n) {
    unsigned char* at = static_cast<unsigned char*>(to);
    const size_t have = fill_ - position_;
    std::memcpy(at, block_ + position_, have);
    at += have;
    n -= have;
    position_ = fill_ = 0;
    if (n >= COMPRESSED_BLOCK_SIZE) {
        // Large reads go straight to their destination.
        const size_t got = std::fread(at, 1, n, file_);
        fileLeft_ = got < fileLeft_ ? fileLeft_ - got : 0;
        if (got != n) throw FileError(fileName_, "the file ends early");
        return;
    }
    const size_t got = std::fread(block_, 1, COMPRESSED_BLOCK_SIZE, file_);
    fileLeft_ = got < fileLeft_ ? fileLeft_ - got : 0;
    if (got < n) throw FileError(fileName_, "the file ends early");
    std::memcpy(at, block_, n);
    position_ = n;
    fill_ = got;
}

}  // namespace Nimbal
