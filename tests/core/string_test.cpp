/*
 * Checks Nimbal::String, which holds its text as UTF-16 units and builds an 8-bit copy when c_str
 * is called. The tests cover capacity rules for both buffers, conversion to and from the
 * Windows-1252 code page and UTF-8, and appends whose source lies inside the string itself. They
 * also cover comparison, hashing, bounds checks, and that every allocation is released. Capacities
 * include room for a terminator, and the 8-bit length counts the terminator as well.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "core-interface/Exception.h"
#include "core-interface/Memory.h"
#include "core-interface/String.h"

using Nimbal::String;

TEST(String, EightBitTextKeepsRoomForItsTerminator) {
    String s("abc");
    EXPECT_EQ(s.length(), 3);
    EXPECT_EQ(s.capacity(), 4);  // converted count, terminator included

    String empty("");
    EXPECT_EQ(empty.length(), 0);
    EXPECT_TRUE(empty.isEmpty());
    // A null const char* is taken as empty text.
    EXPECT_EQ(String(static_cast<const char*>(nullptr)).length(), 0);
}

// Growth takes the larger of twice the capacity and the length needed: 5 units need 5 and twice 4
// is 8; 15 needs 15 and twice 8 is 16; 35 is more than twice 16, so the capacity becomes exactly
// 35.
TEST(String, AppendingGrowsToTwiceCapacityOrNeeded) {
    String s("abc");  // capacity 4
    s += 'd';         // fits exactly
    EXPECT_EQ(s.capacity(), 4);
    s += "e";  // needs 5: twice the capacity wins
    EXPECT_EQ(s.capacity(), 8);
    s += "0123456789";  // needs 15
    EXPECT_EQ(s.capacity(), 16);
    s += "0123456789abcdefghij";  // needs 35: more than twice 16
    EXPECT_EQ(s.capacity(), 35);
    EXPECT_EQ(s.length(), 35);
    EXPECT_EQ(s.toUtf8(), "abcde01234567890123456789abcdefghij");
}

// c_wstr writes a terminator after the last unit. When the buffer is full it grows first by the
// same rule, 3 to max(6,4)=6, while the length stays 3.
TEST(String, WideTerminatorIsWrittenButNotCounted) {
    String s("abcde");  // capacity 6: the terminator fits
    const char16_t* z = s.c_wstr();
    EXPECT_EQ(z[5], u'\0');
    EXPECT_EQ(s.length(), 5);
    EXPECT_EQ(s.capacity(), 6);

    String full(u"ab", 2);  // capacity 3
    full += u'c';           // now full
    EXPECT_EQ(full.capacity(), 3);
    EXPECT_EQ(full.c_wstr()[3], u'\0');
    EXPECT_EQ(full.capacity(), 6);  // grew by the rule to hold it
    EXPECT_EQ(full.length(), 3);

    EXPECT_EQ(String().c_wstr()[0], u'\0');
}

// The call to s.c_str() builds the 8-bit buffer, so a copy has two blocks to duplicate and adds
// exactly two allocations. Both capacities are taken from the source rather than trimmed to the
// text. The wide capacity here is 13 because appending 8 units to a capacity of 6 needs 13, and
// twice 6 is only 12.
TEST(String, CopyDuplicatesBothBuffersWithSourceCapacities) {
    String s("hello");
    s += " world!!";  // wide capacity 13, more than the copy would need
    s.c_str();
    const int64_t live = Nimbal::liveAllocations();
    String copy(s);
    EXPECT_EQ(Nimbal::liveAllocations(), live + 2);
    EXPECT_EQ(copy.capacity(), s.capacity());
    EXPECT_EQ(copy.narrowCapacity(), s.narrowCapacity());
    EXPECT_EQ(copy.narrowLength(), s.narrowLength());
    EXPECT_EQ(copy, s);
    EXPECT_STREQ(copy.c_str(), "hello world!!");

    String assigned("x");
    assigned = s;
    EXPECT_EQ(assigned.capacity(), s.capacity());
    EXPECT_EQ(assigned, s);

    String moved(std::move(copy));
    EXPECT_EQ(moved, s);
    EXPECT_TRUE(copy.isEmpty());
}

TEST(String, NarrowLengthCountsTheTerminator) {
    String s("abc");
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_EQ(s.narrowLength(), 4);
    EXPECT_EQ(s.narrowCapacity(), 4);

    String empty;
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_EQ(empty.narrowLength(), 1);

    // The cache follows later changes.
    s += "de";
    EXPECT_STREQ(s.c_str(), "abcde");
    EXPECT_EQ(s.narrowLength(), 6);
    // Appending "de" makes the 8-bit buffer need 6 bytes; twice its old capacity of 4 is 8, the
    // same rule as the wide buffer.
    EXPECT_EQ(s.narrowCapacity(), 8);
}

// Each UTF-16 unit becomes one byte, so narrowLength is length plus the terminator. Units outside
// the code page become '?', and a character outside the basic plane gives one per surrogate unit.
// Only cases whose bytes map back to the same units are converted back and compared.
TEST(String, AnsiConversionFollowsWindows1252) {
    struct Case {
        const char16_t* wide;
        const char* narrow;
        bool roundTrips;
    };
    // clang-format off
    const Case cases[] = {
        {u"plain", "plain", true},
        {u"caf\u00E9 \u00FF", "caf\xE9 \xFF", true},                 // Latin-1 range is itself
        {u"\u20AC \u2122 \u0152 \u0178", "\x80 \x99 \x8C \x9F", true}, // the 0x80..0x9F block
        {u"\u0081\u008D", "\x81\x8D", true},                          // undefined bytes
        {u"\u0100\u4E2D\u0080", "???", false},                         // not in the code page
        {u"\U0001F600", "??", false},                                  // one per surrogate unit
    };
    // clang-format on
    for (const Case& c : cases) {
        String s(c.wide);
        EXPECT_STREQ(s.c_str(), c.narrow) << s.toUtf8();
        EXPECT_EQ(s.narrowLength(), s.length() + 1);
        if (c.roundTrips) {
            EXPECT_EQ(String(c.narrow), s) << s.toUtf8();
        }
    }
}

TEST(String, EightBitInputMapsTheHighBlock) {
    String s("\x80\x93x\x94");
    ASSERT_EQ(s.length(), 4);
    EXPECT_EQ(s[0], u'\u20AC');
    EXPECT_EQ(s[1], u'\u201C');
    EXPECT_EQ(s[3], u'\u201D');
    EXPECT_EQ(s.toUtf8(), "\u20AC\u201Cx\u201D");

    // The explicit length of 3 passes the middle NUL byte through as a character of its own.
    String withNul = String::fromAnsi("a\0b", 3);
    EXPECT_EQ(withNul.length(), 3);
    EXPECT_EQ(withNul[1], u'\0');
}

// Long ASCII runs are widened in blocks; every byte value at every place in
// a block, and lengths around the block size, must give the same characters
// as converting one byte at a time.
TEST(String, BlockConversionMatchesBytewise) {
    // Seven lengths, every position and all 256 byte values. Each string is all 'k' except one
    // byte, and every unit must equal ansiToWide of its byte, so a high byte placed anywhere in or
    // across a block is caught.
    for (int32_t length : {15, 16, 17, 31, 32, 33, 47}) {
        for (int32_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string bytes(size_t(length), 'k');
                bytes[size_t(at)] = char(byte);
                String s = String::fromAnsi(bytes.data(), length);
                ASSERT_EQ(s.length(), length);
                for (int32_t i = 0; i < length; ++i)
                    ASSERT_EQ(s[i], Nimbal::ansiToWide(static_cast<unsigned char>(bytes[size_t(i)])))
                        << length << " " << at << " " << byte;
            }
        }
    }
    // assignAnsi into a string whose buffer already has room keeps the old capacity rather than
    // reallocating.
    String reused("a rather long first text of some length");
    const int32_t capacity = reused.capacity();
    reused.assignAnsi("\x80 after", 7);
    EXPECT_EQ(reused.toUtf8(), "\u20AC after");
    EXPECT_EQ(reused.capacity(), capacity);
}

TEST(String, IntegersGoThroughDecimalText) {
    EXPECT_EQ(String(0), String("0"));
    // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // int.
    EXPECT_EQ(String(-2147483647 - 1), String("-2147483648"));
    // Six digits plus the terminator give capacity 7.
    EXPECT_EQ(String(123456).capacity(), 7);
    // The int 42 is appended as its decimal text, and the char and UTF-16 literal as characters.
    EXPECT_EQ(String("n=") + 42 + '/' + u"x", String("n=42/x"));
}

// Each bad sequence becomes a single U+FFFD, including an overlong form and an encoded surrogate,
// and the valid bytes around it are kept. The six units counted above are a, the accented e, the
// euro sign, two surrogate units and z.
TEST(String, Utf8RoundTripAndRepair) {
    const std::string text = "a\u00E9\u20AC\U0001F600z";
    String s = String::fromUtf8(text);
    EXPECT_EQ(s.length(), 6);  // the emoji is a surrogate pair
    EXPECT_EQ(s.toUtf8(), text);

    struct Case {
        std::string in;
        std::string out;
    };
    // clang-format off
    const Case broken[] = {
        {"a\xFF" "b", "a\uFFFD" "b"},         // invalid lead byte
        {"a\xE2\x82", "a\uFFFD"},           // truncated at the end
        {"\xE2\x82" "b", "\uFFFD" "b"},       // truncated in the middle
        {"\xC0\xAF", "\uFFFD"},             // overlong
        {"\xED\xA0\x80", "\uFFFD"},         // encoded surrogate
    };
    // clang-format on
    for (const Case& c : broken) EXPECT_EQ(String::fromUtf8(c.in).toUtf8(), c.out) << c.in;

    // A high surrogate with no low unit after it is written as U+FFFD, and the following x
    // survives.
    String lone;
    lone += char16_t(0xD800);
    lone += 'x';
    EXPECT_EQ(lone.toUtf8(), "\uFFFDx");
}

// Both appends read from the string's own buffer, so append has to cope with a source inside its
// destination. The second append copies units 1 and 2, "ba".
TEST(String, AppendingItselfAndItsOwnCharacters) {
    String s("ab");
    s += s;
    EXPECT_EQ(s, String("abab"));
    s.append(s.c_wstr() + 1, 2);  // source inside the buffer that grows
    EXPECT_EQ(s, String("ababba"));
}

// Strings built from 8-bit and UTF-16 literals compare equal and hash alike, so the set of three
// holds two. Order goes unit by unit with a proper prefix first, which is why "b" is not below
// "abc".
TEST(String, ComparisonAndHashing) {
    EXPECT_EQ(String("abc"), String(u"abc"));
    EXPECT_NE(String("abc"), String("abd"));
    EXPECT_NE(String("ab"), String("abc"));
    EXPECT_TRUE(String("ab") < String("abc"));
    EXPECT_TRUE(String("abc") < String("abd"));
    EXPECT_FALSE(String("b") < String("abc"));
    std::unordered_set<String> set{String("x"), String(u"x"), String("y")};
    EXPECT_EQ(set.size(), 2u);
}

// operator[] gives a writable unit; the indices 2 and -1 lie outside "ab" and throw.
TEST(String, IndexOutsideTheTextStops) {
    String s("ab");
    s[1] = u'z';
    EXPECT_EQ(s, String("az"));
    EXPECT_THROW(s[2], Nimbal::Exception);
    EXPECT_THROW(s[-1], Nimbal::Exception);
}

// Mixes c_str buffers, concatenation, move and copy assignment, and UTF-8 input. The allocation
// count after the scope must equal the count before it.
TEST(String, ReleasesEverythingItAllocates) {
    const int64_t before = Nimbal::liveAllocations();
    {
        String a("some text");
        a.c_str();
        String b = a + u" more" + 7;
        b.c_str();
        String c = std::move(b);
        a = c;
        c = String::fromUtf8("\u00E9t\u00E9");
    }
    EXPECT_EQ(Nimbal::liveAllocations(), before);
}
