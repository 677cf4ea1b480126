/*
 * Parses an IES photometric text file from a FileReader into an IesLight. Lines up to the TILT=
 * line are header: the first may name the format revision, and the others are kept as keywords.
 * After that, a Numbers tokenizer reads blank- or comma-separated numbers across lines in a fixed
 * order: the optional tilt block, lamp and opening data, the angle lists, then the candela grid.
 * Each rule broken throws through invalid with a line-numbered message. Candela values are scaled
 * by multiplier × ballast factor and handed, with the angles, to IesDistribution::create.
 */
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "core-interface/Exception.h"
#include "core-interface/Ies.h"
#include "core-interface/IesDistribution.h"

namespace Nimbal {

namespace {

// Lists are grown as their numbers arrive, never sized from the counts the
// file claims: a file can only make the parser hold what it really contains.
constexpr int64_t FIRST_RESERVE = 4096;

// Each kept header line costs a few allocations whatever its length; real
// files have dozens, and this many keeps a file of short lines from costing
// many times its size.
constexpr int32_t MAX_HEADER_LINES = 10000;

// Every parse error goes through here with IES_INVALID_FILE, so callers can tell a malformed file
// from a missing one.
[[noreturn]] void invalid(const std::string& reason) { throw Exception(String::fromUtf8(reason), IES_INVALID_FILE); }

std::string at(int64_t line) { return "line " + std::to_string(line) + ": "; }

// Text from the file as a message shows it: short, printable ASCII only.
std::string shown(const char16_t* p, int32_t n) {
    std::string s;
    // Stops after 24 characters, so a 30-character token shows its first 24 and then "...".
    for (int32_t i = 0; i < n && i < 24; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? char(p[i]) : '?';
    if (n > 24) s += "...";
    return s;
}

std::string number(double v) {
    char text[32];
    // to_chars writes no terminator, so the string ends at r.ptr.
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

bool isBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == 0x1A; }
// Numbers are separated by blanks or commas; a DOS end-of-file mark counts
// as a blank.
bool isSeparator(char16_t c) { return isBlank(c) || c == ','; }

// ASCII letters only; prefixes passed to startsWith must therefore be uppercase.
char16_t upper(char16_t c) { return (c >= 'a' && c <= 'z') ? char16_t(c - 'a' + 'A') : c; }

// Case-insensitive prefix test, e.g. "tilt=none" matches "TILT"; a text shorter than the prefix
// never matches.
bool startsWith(const char16_t* p, int32_t n, const char* prefix) {
    const int32_t k = int32_t(std::strlen(prefix));
    if (n < k) return false;
    for (int32_t i = 0; i < k; ++i)
        if (upper(p[i]) != char16_t(prefix[i])) return false;
    return true;
}

// A line without its leading and trailing blanks.
struct Trimmed {
    const char16_t* p;
    int32_t n;
};

// An all-blank line comes back with n = 0.
Trimmed trim(const char16_t* p, int32_t n) {
    while (n > 0 && isBlank(*p)) ++p, --n;
    while (n > 0 && isBlank(p[n - 1])) --n;
    return {p, n};
}

// The revision a first line names, 1986 when it names none (the first
// layout had no format line), 0 when it names one this reader does not know.
int32_t revisionOf(Trimmed line, bool& formatLine) {
    formatLine = startsWith(line.p, line.n, "IESNA") || startsWith(line.p, line.n, "IES:");
    if (!formatLine) return 1986;
    if (startsWith(line.p, line.n, "IESNA91")) return 1991;
    // The first "LM-63-" anywhere in the line decides, e.g. "IESNA:LM-63-2002" gives 2002 while
    // "LM-63-2001" gives 0; at most five digits are read.
    for (int32_t i = 0; i + 6 <= line.n; ++i) {
        if (!startsWith(line.p + i, line.n - i, "LM-63-")) continue;
        int32_t year = 0, digits = 0;
        for (int32_t k = i + 6; k < line.n && line.p[k] >= '0' && line.p[k] <= '9' && digits < 5; ++k, ++digits)
            year = year * 10 + (line.p[k] - '0');
        // Two-digit years: "LM-63-95" gives 1995 and "LM-63-02" gives 2002.
        if (digits == 2) year += year < 50 ? 2000 : 1900;
        if (year == 1986 || year == 1991 || year == 1995 || year == 2002 || year == 2019) return year;
        return 0;
    }
    // A format line with neither IESNA91 nor LM-63- gives 0, which the caller rejects.
    return 0;
}

// The numbers after the TILT line, token by token across lines.
class Numbers {
public:
    // `line` is the count of lines already read, so messages keep counting from the header.
    Numbers(FileReader& reader, int64_t line) : reader_(reader), line_(line) {}

    int64_t line() const { return line_; }
    // The last token read, as a message shows it; valid until the next read.
    std::string lastToken() const { return shown(token_, tokenLength_); }

    // The next token, or false at the end of the file.
    bool next(const char16_t*& start, int32_t& length) {
        // Skips separators and returns the next token; when the current line runs out it loads the
        // next, so blank lines are passed over and a token never spans two lines.
        for (;;) {
            while (position_ < length_ && isSeparator(text_[position_])) ++position_;
            if (position_ < length_) {
                start = text_ + position_;
                while (position_ < length_ && !isSeparator(text_[position_])) ++position_;
                length = int32_t(text_ + position_ - start);
                return true;
            }
            // The line text replaces the previous one, so earlier token pointers go stale here.
            if (!reader_.nextLine(lineText_)) return false;
            ++line_;
            text_ = lineText_.c_wstr();
            length_ = lineText_.length();
            position_ = 0;
        }
    }

    // The next number; `what` names it in messages.
    double read(const std::string& what) {
        const char16_t* p;
        int32_t n;
        if (!next(p, n)) invalid(at(line_) + "expected " + what + ", found the end of the file");
        return convert(p, n, what);
    }

    // A whole number from low to high.
    int32_t readInteger(const std::string& what, int32_t low, int32_t high) {
        const double v = read(what);
        // Fractions such as 2.5 fail, "2.0" passes as 2; the bounds are tested in double before
        // the cast, so the cast cannot overflow.
        if (!(v == std::floor(v) && v >= low && v <= high))
            invalid(at(line_) + what + " must be a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", found " + lastToken());
        return int32_t(v);
    }

    // `count` numbers into `into`, each passed to check(index, value) as it
    // arrives; `plural` names them ("vertical angles").
    template <typename Check>
    void readList(int32_t count, const std::string& plural, Stack<float>& into, Check check) {
        // The reserve is capped, so a claimed count of 1,000,000 reserves 4096 and the list grows
        // only as values really arrive.
        into.reserve(std::min<int64_t>(count, FIRST_RESERVE));
        const char16_t* p;
        int32_t n;
        for (int32_t i = 0; i < count; ++i) {
            // The message reports how far it got, e.g. expected 37 vertical angles, found 20.
            if (!next(p, n))
                invalid(at(line_) + "expected " + std::to_string(count) + " " + plural + ", found " +
                        std::to_string(i));
            const double v = convert(p, n, plural);
            // Values beyond float range are rejected before the narrowing push.
            if (std::fabs(v) > double(FLT_MAX))
                invalid(at(line_) + "a value among the " + plural + " is too large: " + lastToken());
            // check runs before the push, so the list holds only the earlier values, which
            // checkIncreasing reads as list[i - 1].
            check(i, v);
            into.push(float(v));
        }
    }

private:
    // Records the token for lastToken, then parses it; tokens of 64 characters or more, or with
    // non-ASCII characters, are reported as not a number.
    double convert(const char16_t* p, int32_t n, const std::string& what) {
        token_ = p;
        tokenLength_ = n;
        char digits[64];
        bool plain = n < int32_t(sizeof digits);
        for (int32_t i = 0; plain && i < n; ++i) {
            plain = p[i] < 0x80;
            digits[i] = char(p[i]);
        }
        if (plain) {
            // from_chars takes no leading '+'.
            const char* first = digits;
            const char* last = digits + n;
            // Strips one leading '+' only when a non-sign follows: "+5" becomes "5", while "+" and
            // "+-5" stay and fail.
            if (first < last && *first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+') ++first;
            double v = 0.0;
            const std::from_chars_result r = std::from_chars(first, last, v, std::chars_format::general);
            // The whole token must be consumed, so "12abc" fails; from_chars also accepts "inf"
            // and "nan", hence the finiteness test.
            if (r.ec == std::errc() && r.ptr == last) {
                if (!std::isfinite(v)) invalid(at(line_) + what + ": '" + lastToken() + "' is not a finite number");
                return v;
            }
            // E.g. "1e400" consumes fully but overflows a double.
            if (r.ec == std::errc::result_out_of_range && r.ptr == last)
                invalid(at(line_) + what + ": '" + lastToken() + "' is out of range");
        }
        invalid(at(line_) + what + ": '" + lastToken() + "' is not a number");
    }

    FileReader& reader_;
    String lineText_;
    const char16_t* text_ = nullptr;
    int32_t length_ = 0;
    int32_t position_ = 0;
    // The number of the line that text_ points into.
    int64_t line_;
    // Start of the last token read, pointing into lineText_.
    const char16_t* token_ = nullptr;
    int32_t tokenLength_ = 0;
};

// Compares after rounding to float, as the list stores it, so two distinct values that round to
// the same float count as not increasing; the first value is never checked.
void checkIncreasing(const Numbers& numbers, const std::string& plural, const Stack<float>& list, int32_t i, double v) {
    if (i > 0 && !(float(v) > list[i - 1]))
        invalid(at(numbers.line()) + plural + " must increase: " + numbers.lastToken() + " follows " +
                number(list[i - 1]));
}

// Reads the lamp geometry (1 to 3), the angle count, the angles, then as many factors as angles.
void readTilt(Numbers& numbers, IesTilt& tilt) {
    tilt.included = true;
    tilt.lampGeometry = numbers.readInteger("the lamp-to-luminaire geometry", 1, 3);
    const int32_t count = numbers.readInteger("the number of tilt angles", 1, INT32_MAX);
    numbers.readList(count, "tilt angles", tilt.angles,
                     [&](int32_t i, double v) { checkIncreasing(numbers, "tilt angles", tilt.angles, i, v); });
    numbers.readList(count, "tilt factors", tilt.factors, [&](int32_t, double v) {
        if (v < 0.0) invalid(at(numbers.line()) + "negative tilt factor " + numbers.lastToken());
    });
}

}  // namespace

// An unopened reader gives IES_FILE_NOT_FOUND rather than IES_INVALID_FILE.
IesLight IesParser::parseIesLight(FileReader& reader) {
    if (!reader.isOpen()) throw Exception("the file cannot be opened", IES_FILE_NOT_FOUND);

    IesLight light;
    String line;
    int64_t lineNumber = 0;
    bool tiltFound = false;
    // The header ends at the first TILT line; reaching the end of the file first is an error after
    // the loop.
    while (!tiltFound && reader.nextLine(line)) {
        ++lineNumber;
        Trimmed text = trim(line.c_wstr(), line.length());
        // Only the first line may be a format line; if it is not one, the revision is 1986 and the
        // line is read as a TILT line or keyword.
        if (lineNumber == 1) {
            // A UTF-8 byte-order mark, as Windows-1252 sees it.
            if (text.n >= 3 && text.p[0] == 0xEF && text.p[1] == 0xBB && text.p[2] == 0xBF)
                text = trim(text.p + 3, text.n - 3);
            bool formatLine = false;
            light.revision = revisionOf(text, formatLine);
            if (light.revision == 0) invalid(at(1) + "unknown format line '" + shown(text.p, text.n) + "'");
            // A recognised format line is not kept as a keyword.
            if (formatLine) continue;
        }
        // "TILT" is matched without regard to case and blanks may surround '=', so "tilt =
        // include" is accepted.
        if (startsWith(text.p, text.n, "TILT")) {
            Trimmed rest = trim(text.p + 4, text.n - 4);
            if (rest.n == 0 || rest.p[0] != '=')
                invalid(at(lineNumber) + "expected TILT=, found '" + shown(text.p, text.n) + "'");
            rest = trim(rest.p + 1, rest.n - 1);
            // The exact lengths keep "NONEX" or "INCLUDED" out of these branches; they reach the
            // unsupported-file error.
            if (rest.n == 4 && startsWith(rest.p, rest.n, "NONE")) {
                // Nothing to read.
            } else if (rest.n == 7 && startsWith(rest.p, rest.n, "INCLUDE")) {
                light.tilt.included = true;
            } else if (rest.n == 0) {
                invalid(at(lineNumber) + "TILT= names nothing (expected NONE or INCLUDE)");
            } else {
                invalid(at(lineNumber) + "TILT=" + shown(rest.p, rest.n) +
                        " names a separate tilt file, which is not supported (only TILT=NONE or TILT=INCLUDE)");
            }
            tiltFound = true;
            continue;
        }
        // Checked before adding, so at most MAX_HEADER_LINES keywords are kept.
        if (light.keywords.size() == MAX_HEADER_LINES)
            invalid(at(lineNumber) + "more than " + std::to_string(MAX_HEADER_LINES) + " header lines before TILT=");
        IesKeyword keyword;
        // "[TEST] ABC 123" gives the name "TEST" and the value "ABC 123"; a line without a leading
        // '[' and a later ']' is stored whole as the value, with the name left empty.
        const char16_t* close =
            text.n > 0 && text.p[0] == '[' ? std::char_traits<char16_t>::find(text.p, size_t(text.n), u']') : nullptr;
        if (close) {
            keyword.name = String(text.p + 1, int32_t(close - text.p - 1));
            const Trimmed value = trim(close + 1, int32_t(text.p + text.n - close - 1));
            keyword.value = String(value.p, value.n);
        } else {
            keyword.value = String(text.p, text.n);
        }
        light.keywords.push(std::move(keyword));
    }
    // The reader gave no lines at all.
    if (lineNumber == 0) invalid("the file is empty");
    if (!tiltFound) invalid("no TILT= line in " + std::to_string(lineNumber) + " lines: not a photometric file");

    Numbers numbers(reader, lineNumber);
    // The tilt block exists only for TILT=INCLUDE and comes before the lamp data.
    if (light.tilt.included) readTilt(numbers, light.tilt);

    light.lampCount = numbers.readInteger("the number of lamps", 1, INT32_MAX);
    light.lumensPerLamp = numbers.read("the lumens per lamp");
    // Exactly -1 is accepted as a marker; 0 passes, -2 fails.
    if (!(light.lumensPerLamp >= 0.0 || light.lumensPerLamp == -1.0))
        invalid(at(numbers.line()) + "the lumens per lamp must be positive, or -1 for absolute photometry, found " +
                numbers.lastToken());
    light.multiplier = numbers.read("the candela multiplier");
    if (!(light.multiplier > 0.0))
        invalid(at(numbers.line()) + "the candela multiplier must be positive, found " + numbers.lastToken());
    // At least two vertical angles are needed.
    const int32_t verticalCount = numbers.readInteger("the number of vertical angles", 2, INT32_MAX);
    const int32_t horizontalCount = numbers.readInteger("the number of horizontal angles", 1, INT32_MAX);
    // Multiplied in 64 bits: 50000 × 50000 = 2.5e9 exceeds INT32_MAX and is rejected, so the int32
    // cast later is exact.
    const int64_t valueCount = int64_t(verticalCount) * horizontalCount;
    if (valueCount > INT32_MAX)
        invalid(at(numbers.line()) + std::to_string(verticalCount) + " x " + std::to_string(horizontalCount) +
                " candela values are more than one file may hold");
    const int32_t type = numbers.readInteger("the photometric type", 1, 3);
    // Types 2 and 3 are read and then rejected, with their letters in the message.
    if (type != 1)
        invalid(at(numbers.line()) + "photometric type " + std::to_string(type) + (type == 2 ? " (B)" : " (A)") +
                " is not supported; only type C (1) is");
    light.photometricType = IesPhotometricType::C;
    light.unitsType = numbers.readInteger("the units type", 1, 2);
    // Opening dimensions and the ballast-lamp factor are stored as read, with no range check.
    light.width = numbers.read("the luminous opening's width");
    light.length = numbers.read("the luminous opening's length");
    light.height = numbers.read("the luminous opening's height");
    light.ballastFactor = numbers.read("the ballast factor");
    if (!(light.ballastFactor > 0.0))
        invalid(at(numbers.line()) + "the ballast factor must be positive, found " + numbers.lastToken());
    light.ballastLampFactor = numbers.read("the ballast-lamp factor");
    light.inputWatts = numbers.read("the input watts");
    if (light.inputWatts < 0.0) invalid(at(numbers.line()) + "negative input watts " + numbers.lastToken());
    light.verticalCount = verticalCount;
    light.horizontalCount = horizontalCount;

    Stack<float> vertical, horizontal, candela;
    numbers.readList(verticalCount, "vertical angles", vertical, [&](int32_t i, double v) {
        if (v < 0.0 || v > 180.0)
            invalid(at(numbers.line()) + "vertical angle " + numbers.lastToken() + " is outside 0-180");
        checkIncreasing(numbers, "vertical angles", vertical, i, v);
    });
    numbers.readList(horizontalCount, "horizontal angles", horizontal, [&](int32_t i, double v) {
        if (v < 0.0 || v > 360.0)
            invalid(at(numbers.line()) + "horizontal angle " + numbers.lastToken() + " is outside 0-360");
        checkIncreasing(numbers, "horizontal angles", horizontal, i, v);
    });
    // symmetryOf sets light.symmetry from the horizontal angles; a false return rejects the file.
    if (!IesDistribution::symmetryOf(horizontal, light.symmetry))
        invalid(at(numbers.line()) + "horizontal angles from " + number(horizontal[0]) + " to " +
                number(horizontal.top()) +
                ": a type C file's run 0-90, 0-180, 90-270 or from 0 to above 180 up to 360, or are one angle");

    // E.g. multiplier 2 and ballast factor 0.95 give scale 1.9; checking it here lets each value's
    // product be tested while reading.
    const double scale = light.multiplier * light.ballastFactor;
    if (!(scale <= double(FLT_MAX)))
        invalid("the candela multiplier " + number(light.multiplier) + " times the ballast factor " +
                number(light.ballastFactor) + " is too large");
    // Values run horizontal-major: with 37 vertical angles, i = 40 is horizontal index 1 and
    // vertical index 3.
    numbers.readList(int32_t(valueCount), "candela values", candela, [&](int32_t i, double v) {
        if (v < 0.0)
            invalid(at(numbers.line()) + "negative candela value " + numbers.lastToken() + " (horizontal angle " +
                    number(horizontal[i / verticalCount]) + ", vertical angle " + number(vertical[i % verticalCount]) +
                    ")");
        // Compared in double: a float conversion out of range is undefined.
        if (!(double(float(v)) * scale <= double(FLT_MAX)))
            invalid(at(numbers.line()) + "candela value " + numbers.lastToken() +
                    " times the multipliers is too large");
    });
    const char16_t* p;
    int32_t n;
    // Any token after the last value is an error; trailing blank lines are fine because next skips
    // them.
    if (numbers.next(p, n))
        invalid(at(numbers.line()) + "'" + shown(p, n) + "' after the last of the " + std::to_string(verticalCount) +
                " x " + std::to_string(horizontalCount) + " candela values");

    // Values are non-negative, so a maximum still at zero means every value was zero.
    float maximum = 0.0f;
    for (float& c : candela) {
        // Scaled in double and then narrowed; the check made while reading keeps each product
        // within float range.
        c = float(double(c) * scale);
        maximum = std::max(maximum, c);
    }
    if (!(maximum > 0.0f)) invalid("all candela values are zero");
    light.candelaMax = maximum;
    light.distribution = IesDistribution::create(std::move(vertical), std::move(horizontal), std::move(candela));
    return light;
}

}  // namespace Nimbal
