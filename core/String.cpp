/*
 * Stores text as a growable UTF-16 buffer, which holds the content, plus an 8-bit buffer that
 * c_str rebuilds from it on request. 8-bit input is widened through ansiToWide and the
 * HIGH_CONTROLS table, and UTF-8 input through fromUtf8. Every append grows the wide buffer
 * through growWide, which at least doubles the capacity. The append overloads do not keep a
 * terminator; c_wstr and c_str write one when asked. Equality, ordering and hash look only at the
 * wide units.
 */
#include "core-interface/String.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <sstream>
#include <utility>

#include "core-interface/Exception.h"
#include "core-interface/Memory.h"

namespace Nimbal {

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves
// undefined map to the C1 control of the same value, as Windows does.
// clang-format off
constexpr char16_t HIGH_CONTROLS[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// clang-format on

int32_t checkedLength(size_t n) {
    // Lengths are stored as int32_t. The assertion stops a size_t count from strlen or
    // wideLengthOf from wrapping, and leaves room for the +1 terminator slot that callers add.
    NIMBAL_ASSERT(n < size_t(INT32_MAX));
    return static_cast<int32_t>(n);
}

// Counts char16_t units up to the first zero, like strlen for UTF-16; s must not be null.
size_t wideLengthOf(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Chooses 1 to 4 bytes by the range of the code point; for example 0xE9 becomes 0xC3 0xA9. toUtf8
// replaces lone surrogates with 0xFFFD before calling this.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// Bytes 0x80..0x9F are looked up in HIGH_CONTROLS; every other byte maps to the UTF-16 unit of the
// same value.
char16_t ansiToWide(unsigned char byte) noexcept {
    return byte >= 0x80 && byte < 0xA0 ? HIGH_CONTROLS[byte - 0x80] : char16_t(byte);
}

// Reverses ansiToWide: units below 0x80 and in 0xA0..0xFF map straight back, the rest are searched
// in HIGH_CONTROLS, and a unit with no byte becomes '?'.
char wideToAnsi(char16_t c) noexcept {
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return char(c);
    for (int i = 0; i < 32; ++i) {
        if (HIGH_CONTROLS[i] == c) return char(0x80 + i);
    }
    return '?';
}

String::String(const char* ansi) {
    // A null pointer leaves the string empty and allocates nothing.
    if (ansi) appendAnsiBytes(ansi, checkedLength(std::strlen(ansi)));
}

// Built texts keep room for their terminator, like those built from 8-bit text.
String::String(const char16_t* wide) : String(wide, wide ? checkedLength(wideLengthOf(wide)) : 0) {}

String::String(const char16_t* wide, int32_t length) {
    NIMBAL_ASSERT(length >= 0);
    // A null wide gives an empty string even when length is positive.
    if (!wide) return;
    growWide(int64_t(length) + 1);
    append(wide, length);
}

String::String(int value) {
    // Formats through a stream, so -42 becomes the ASCII text "-42", which is then widened.
    std::ostringstream stream;
    stream << value;
    const std::string text = stream.str();
    appendAnsiBytes(text.data(), checkedLength(text.size()));
}

String String::fromAnsi(const char* bytes, int32_t count) {
    NIMBAL_ASSERT(count >= 0 && (bytes || count == 0));
    String s;
    s.appendAnsiBytes(bytes, count);
    return s;
}

void String::assignAnsi(const char* bytes, int32_t count) {
    NIMBAL_ASSERT(count >= 0 && (bytes || count == 0));
    // Resets both lengths but keeps both buffers, so assigning text that fits the current capacity
    // allocates nothing.
    wideLength_ = 0;
    narrowLength_ = 0;
    appendAnsiBytes(bytes, count);
}

String String::fromUtf8(std::string_view utf8) {
    String s;
    // UTF-16 never needs more units than UTF-8 has bytes.
    s.growWide(int64_t(utf8.size()) + 1);
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    // Each pass decodes one sequence, and i always moves forward by at least one byte, so
    // malformed input cannot stall the loop.
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            s.append(char16_t(lead));
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp, minimum;
        // The lead byte selects the sequence length, the payload bits it contributes, and the
        // smallest code point that length may encode, which is used below to reject overlong
        // forms.
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            // A stray continuation byte, or a lead byte above 0xF7, becomes one replacement
            // character.
            s.append(char16_t(0xFFFD));
            ++i;
            continue;
        }
        size_t k = 1;
        // Stops at the first byte that is not a continuation byte, or at the end of input, leaving
        // k one past the last byte consumed.
        for (; k <= extra && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
        // For C3 28, k stays 1, so one replacement is emitted and 0x28 is then read as ASCII. C0
        // 80 decodes to 0, which is below the 0x80 minimum, so both bytes are skipped.
        if (k <= extra || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            // One replacement for the whole broken sequence; resume after it.
            s.append(char16_t(0xFFFD));
            i += k;
            continue;
        }
        // Code points above 0xFFFF become a surrogate pair. For U+1F600, subtracting 0x10000 gives
        // 0xF600, which yields 0xD83D followed by 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            s.append(char16_t(0xD800 + (cp >> 10)));
            s.append(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            s.append(char16_t(cp));
        }
        i += extra + 1;
    }
    return s;
}

String::String(const String& other) {
    // Copies only the used units but keeps the source's capacity. A source without a buffer leaves
    // this one null.
    if (other.wideCapacity_ > 0) {
        wide_ = static_cast<char16_t*>(nimbalMalloc(sizeof(char16_t) * size_t(other.wideCapacity_)));
        wideCapacity_ = other.wideCapacity_;
        wideLength_ = other.wideLength_;
        if (wideLength_ > 0) std::memcpy(wide_, other.wide_, sizeof(char16_t) * size_t(wideLength_));
    }
    if (other.narrowCapacity_ > 0) {
        try {
            narrow_ = static_cast<char*>(nimbalMalloc(size_t(other.narrowCapacity_)));
        } catch (...) {
            nimbalFree(wide_);
            throw;
        }
        narrowCapacity_ = other.narrowCapacity_;
        narrowLength_ = other.narrowLength_;
        if (narrowLength_ > 0) std::memcpy(narrow_, other.narrow_, size_t(narrowLength_));
    }
}

// Takes both buffers and leaves other empty with zero capacities, so it can be reused.
String::String(String&& other) noexcept
    : wide_(std::exchange(other.wide_, nullptr)),
      wideCapacity_(std::exchange(other.wideCapacity_, 0)),
      wideLength_(std::exchange(other.wideLength_, 0)),
      narrow_(std::exchange(other.narrow_, nullptr)),
      narrowCapacity_(std::exchange(other.narrowCapacity_, 0)),
      narrowLength_(std::exchange(other.narrowLength_, 0)) {}

String& String::operator=(const String& other) {
    // Copies into a temporary and then moves it in, so a failed allocation leaves *this unchanged.
    if (this != &other) *this = String(other);
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        nimbalFree(wide_);
        nimbalFree(narrow_);
        wide_ = std::exchange(other.wide_, nullptr);
        wideCapacity_ = std::exchange(other.wideCapacity_, 0);
        wideLength_ = std::exchange(other.wideLength_, 0);
        narrow_ = std::exchange(other.narrow_, nullptr);
        narrowCapacity_ = std::exchange(other.narrowCapacity_, 0);
        narrowLength_ = std::exchange(other.narrowLength_, 0);
    }
    return *this;
}

String::~String() {
    nimbalFree(wide_);
    nimbalFree(narrow_);
}

void String::growWide(int64_t needed) const {
    // Capacity counts units including any terminator slot. Growth at least doubles: a capacity of
    // 10 asked for 11 becomes 20, so repeated single appends cost amortised constant time. Being
    // const lets c_wstr and c_str grow const strings.
    if (needed <= wideCapacity_) return;
    int64_t grown = std::max<int64_t>(2 * int64_t(wideCapacity_), needed);
    NIMBAL_ASSERT(grown <= INT32_MAX);
    auto* fresh = static_cast<char16_t*>(nimbalMalloc(sizeof(char16_t) * size_t(grown)));
    // Only the used units move; whoever needs the terminator writes it again.
    if (wideLength_ > 0) std::memcpy(fresh, wide_, sizeof(char16_t) * size_t(wideLength_));
    nimbalFree(wide_);
    wide_ = fresh;
    wideCapacity_ = int32_t(grown);
}

void String::appendAnsiBytes(const char* bytes, int32_t count) {
    // Room for the terminator too: the converted count of 8-bit text includes it.
    growWide(int64_t(wideLength_) + count + 1);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    // out is taken after growing, since growWide may replace wide_.
    char16_t* out = wide_ + wideLength_;
    int32_t i = 0;
#ifdef __SSE2__
    // Text read from files is mostly ASCII: widen 16 bytes at a time until
    // one has its high bit set; the last chunk may overlap the one before.
    const __m128i zero = _mm_setzero_si128();
    // With count 20, the first chunk covers bytes 0..15. The second starts at min(16, 4) = 4 and
    // rewrites 4..15 with the same values before covering 16..19. A chunk with a high bit set ends
    // the loop, and the scalar loop resumes at i.
    while (i < count && count >= 16) {
        const int32_t at = std::min(i, count - 16);
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        if (_mm_movemask_epi8(chunk) != 0) break;
        // Interleaving with zero widens each byte below 0x80 to the equal unit, as ansiToWide
        // would.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 8), _mm_unpackhi_epi8(chunk, zero));
        i = at + 16;
    }
#endif
    for (; i < count; ++i) out[i] = ansiToWide(in[i]);
    wideLength_ += count;
    wide_[wideLength_] = 0;
}

const char16_t* String::c_wstr() const {
    // Growing here may move the buffer. The returned pointer stays valid only until the next
    // change to the string.
    growWide(int64_t(wideLength_) + 1);
    wide_[wideLength_] = 0;
    return wide_;
}

const char* String::c_str() const {
    const char16_t* text = c_wstr();
    // Windows-1252 is one byte per UTF-16 unit, so the converted count is
    // always length + 1.
    const int32_t converted = wideLength_ + 1;
    if (converted > narrowCapacity_) {
        int64_t grown = std::max<int64_t>(2 * int64_t(narrowCapacity_), converted);
        NIMBAL_ASSERT(grown <= INT32_MAX);
        // The old contents are not copied, since the loop below overwrites all of them.
        char* fresh = static_cast<char*>(nimbalMalloc(size_t(grown)));
        nimbalFree(narrow_);
        narrow_ = fresh;
        narrowCapacity_ = int32_t(grown);
    }
    // The 8-bit copy is rebuilt from the current wide text on every call, terminator included. A
    // later call that must grow replaces the pointer.
    for (int32_t i = 0; i < converted; ++i) narrow_[i] = wideToAnsi(text[i]);
    narrowLength_ = converted;
    return narrow_;
}

std::string String::toUtf8() const {
    std::string out;
    // One byte per unit is enough for ASCII; longer output grows as needed.
    out.reserve(size_t(wideLength_));
    for (int32_t i = 0; i < wideLength_; ++i) {
        uint32_t c = wide_[i];
        // A high surrogate followed by a low one joins into one code point: 0xD83D 0xDE00 gives
        // 0x1F600, written as four bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wideLength_ && wide_[i + 1] >= 0xDC00 && wide_[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide_[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

String& String::append(const String& text) {
    // Read the length first: text may be *this.
    const int32_t count = text.wideLength_;
    growWide(int64_t(wideLength_) + count);
    // If text is this string, growWide has already replaced text.wide_ too, so the copy reads the
    // new buffer; count was taken before growing.
    if (count > 0) std::memmove(wide_ + wideLength_, text.wide_, sizeof(char16_t) * size_t(count));
    wideLength_ += count;
    return *this;
}

String& String::append(const char* ansi) {
    if (!ansi) return *this;
    const int32_t count = checkedLength(std::strlen(ansi));
    growWide(int64_t(wideLength_) + count);
    // Converts byte by byte through ansiToWide, without the SSE path and without writing a
    // terminator.
    for (int32_t i = 0; i < count; ++i) wide_[wideLength_ + i] = ansiToWide(static_cast<unsigned char>(ansi[i]));
    wideLength_ += count;
    return *this;
}

String& String::append(const char16_t* wide) {
    if (!wide) return *this;
    return append(wide, checkedLength(wideLengthOf(wide)));
}

String& String::append(const char16_t* wide, int32_t count) {
    NIMBAL_ASSERT(count >= 0 && (wide || count == 0));
    if (count == 0) return *this;
    // The source may lie inside our own buffer, which growing would free.
    if (wide_ && wide >= wide_ && wide < wide_ + wideCapacity_) {
        String copy(wide, count);
        return append(copy);
    }
    growWide(int64_t(wideLength_) + count);
    std::memcpy(wide_ + wideLength_, wide, sizeof(char16_t) * size_t(count));
    wideLength_ += count;
    return *this;
}

String& String::append(char16_t c) {
    growWide(int64_t(wideLength_) + 1);
    // No terminator is written; c_wstr adds it on request.
    wide_[wideLength_++] = c;
    return *this;
}

// The cast to unsigned char keeps bytes above 0x7F from going negative before the lookup.
String& String::append(char c) { return append(ansiToWide(static_cast<unsigned char>(c))); }

String& String::append(int value) { return append(String(value)); }

bool operator==(const String& a, const String& b) noexcept {
    // Only the wide text is compared; the 8-bit buffers play no part. When both lengths are 0,
    // memcmp is skipped, since the pointers may then be null.
    return a.wideLength_ == b.wideLength_ &&
           (a.wideLength_ == 0 || std::memcmp(a.wide_, b.wide_, sizeof(char16_t) * size_t(a.wideLength_)) == 0);
}

// Orders by UTF-16 unit values with no locale, and a prefix sorts first, so "ab" < "abc".
bool operator<(const String& a, const String& b) noexcept {
    const int32_t n = std::min(a.wideLength_, b.wideLength_);
    for (int32_t i = 0; i < n; ++i) {
        if (a.wide_[i] != b.wide_[i]) return a.wide_[i] < b.wide_[i];
    }
    return a.wideLength_ < b.wideLength_;
}

size_t String::hash() const noexcept {
    // Mixes in each unit by xor and then multiply, so the result depends on unit order and matches
    // operator== for equal strings.
    uint64_t h = 1469598103934665603ull;
    for (int32_t i = 0; i < wideLength_; ++i) {
        h ^= wide_[i];
        h *= 1099511628211ull;
    }
    return size_t(h);
}

}  // namespace Nimbal
