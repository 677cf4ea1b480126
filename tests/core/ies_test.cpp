/*
 * Tests the IES LM-63 photometric parser and the IesDistribution it builds. Most cases feed text
 * through FileReader::openMemory and call parseIesLight. That returns an IesLight record whose
 * distribution member is a shared, reference-counted object answering value(direction) in candela.
 * The tests cover the accepted header revisions and number layouts, keywords and tilt data, and
 * the shared sample files. They also cover the distribution's light frame and symmetry rules,
 * reference counting across threads, and the exact message for each refused file. Refusals raise
 * Exception with IES_INVALID_FILE; a reader without a file gives IES_FILE_NOT_FOUND.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core-interface/Exception.h"
#include "core-interface/FileReader.h"
#include "core-interface/Ies.h"
#include "core-interface/IesDistribution.h"
#include "core-interface/Memory.h"

using namespace Nimbal;

namespace {

// The string is read as a file would be, so the line numbers in error messages count from the
// start of the text.
IesLight parseText(const std::string& text) {
    FileReader reader;
    EXPECT_TRUE(reader.openMemory(text.data(), text.size()));
    return IesParser::parseIesLight(reader);
}

// The code and message of the exception parsing `text` raises.
std::pair<int, std::string> failure(const std::string& text) {
    // Returns {0, "parsed"} when nothing is thrown, so a file that wrongly parses fails the
    // message comparison instead of ending the test.
    try {
        parseText(text);
    } catch (const Exception& e) {
        return {e.getCode(), e.what()};
    }
    return {0, "parsed"};
}

// A quadrant profile: vertical 0, 45, 90; horizontal 0, 90.
//   C0:  100 80 10
//   C90: 100 60  0
const std::string kBody =
    "1 1000 1 3 2 1 1 0 0 0\n"
    "1 1 100\n"
    "0 45 90\n"
    "0 90\n"
    "100 80 10\n"
    "100 60 0\n";

// A unit direction in the light frame: vertical 0 points straight down (-z), 90 is horizontal and
// 180 up, and the horizontal angle turns from +x toward +y; direction(90, 45) is (0, 0.707,
// -0.707).
Dir direction(double horizontalDegrees, double verticalDegrees) {
    const double h = horizontalDegrees * M_PI / 180.0, v = verticalDegrees * M_PI / 180.0;
    return Dir(float(std::sin(v) * std::cos(h)), float(std::sin(v) * std::sin(h)), float(-std::cos(v)));
}

// Wraps a brace list in the Stack<float> that IesDistribution::create takes.
Stack<float> floats(std::initializer_list<float> values) { return Stack<float>(values); }

}  // namespace

TEST(IesParser, EveryRevisionAndLayoutReadsTheSameProfile) {
    // One accepted layout: the text and the revision and tilt flag it must yield; every case
    // carries the numbers of kBody.
    struct Case {
        const char* name;
        std::string text;
        int revision;
        bool tilt;
    };
    // Puts a CR before each LF, giving the CRLF line endings of the 1995 case.
    std::string crlf;
    for (char c : "IESNA:LM-63-1995\n[TEST] crlf\nTILT=NONE\n" + kBody) {
        if (c == '\n') crlf += '\r';
        if (c) crlf += c;
    }
    // The same numbers with every space turned into a newline, then into a comma: the parser reads
    // numbers as a stream regardless of line layout.
    std::string onePerLine = "IESNA:LM-63-2002\nTILT=NONE\n";
    for (char c : kBody) onePerLine += c == ' ' ? '\n' : c;
    std::string commas = "IESNA:LM-63-2002\nTILT=NONE\n";
    for (char c : kBody) commas += c == ' ' ? ',' : c;
    // clang-format off
    const Case cases[] = {
        {"2002 with keywords", "IESNA:LM-63-2002\n[TEST] T1\n[MANUFAC] Maker\n[MORE] more\nTILT=NONE\n" + kBody, 2002, false},
        {"space after the colon", "IESNA: LM-63-2002 \n[TEST] T1 \nTILT=NONE \n" + kBody, 2002, false},
        {"1995 with CRLF", crlf, 1995, false},
        {"1991", "IESNA91\n[TEST] x\nTILT=NONE\n" + kBody, 1991, false},
        {"1986 free text", "Maker  BY: someone\n-\n-\nTILT=NONE\n" + kBody, 1986, false},
        {"1986 starting at TILT", "TILT=NONE\n" + kBody, 1986, false},
        {"2019", "IES:LM-63-2019\n[TEST] x\nTILT=NONE\n" + kBody, 2019, false},
        {"numbers one per line", onePerLine, 2002, false},
        {"numbers between commas", commas, 2002, false},
        {"leading blanks and tabs", "  IESNA:LM-63-2002\n\t[TEST] x\n  TILT=NONE\n  1 1000 1 3 2 1 1 0 0 0\n\t1 1 100\n 0 45 90\n 0 90\n 100 80 10\n 100 60 0\n", 2002, false},
        {"byte-order mark, end-of-file mark, blank tail", "\xEF\xBB\xBFIESNA:LM-63-2002\nTILT=NONE\n" + kBody + "\n\n\x1A", 2002, false},
        {"lower-case tilt", "IESNA:LM-63-2002\ntilt = none\n" + kBody, 2002, false},
        {"TILT=INCLUDE", "IESNA:LM-63-2002\nTILT=INCLUDE\n1\n3\n0 45 90\n1 0.9 0.8\n" + kBody, 2002, true},
        {"signed and exponent numbers", "IESNA:LM-63-2002\nTILT=NONE\n+1 1e3 1.0 3 2 1 1 -0 0 0\n1 1 100\n0 4.5E1 90\n0 90\n1e2 80 10\n100 60 0.0\n", 2002, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IesLight light = parseText(c.text);
        // A file with no IESNA or IES first line is read as revision 1986, whether its header is
        // free text or it starts at TILT=.
        EXPECT_EQ(light.revision, c.revision);
        EXPECT_EQ(light.tilt.included, c.tilt);
        EXPECT_EQ(light.photometricType, IesPhotometricType::C);
        EXPECT_EQ(light.symmetry, IesSymmetry::Quadrant);
        EXPECT_EQ(light.verticalCount, 3);
        EXPECT_EQ(light.horizontalCount, 2);
        // Every layout must give kBody's profile: 1 lamp of 1000 lumens, peak 100 cd.
        EXPECT_EQ(light.totalLumens(), 1000.0);
        EXPECT_EQ(light.candelaMax, 100.0f);
        ASSERT_TRUE(light.distribution);
        // direction(0, 45) and direction(90, 45) fall on tabulated points, 80 and 60 cd, so no
        // interpolation is involved.
        EXPECT_FLOAT_EQ(light.distribution->value(direction(0, 45)), 80.0f);
        EXPECT_FLOAT_EQ(light.distribution->value(direction(90, 45)), 60.0f);
    }
}

TEST(IesParser, KeepsKeywordsAndTiltData) {
    const IesLight light = parseText(
        "IESNA:LM-63-2002\n[TEST] T1 \n[MANUFAC]  Maker Inc.\nfree text\nTILT=INCLUDE\n2 3\n0, 45, 90\n1 .9 .8\n"
        "2 500 2 3 2 1 2 0.5 -0.3 0.1\n0.5 1 60\n0 45 90\n0 90\n100 80 10\n100 60 0\n");
    // Three keyword entries: leading and trailing spaces are trimmed from values, and a line
    // without a [NAME] is kept with an empty name.
    ASSERT_EQ(light.keywords.size(), 3);
    EXPECT_EQ(light.keywords[0].name, String("TEST"));
    EXPECT_EQ(light.keywords[0].value, String("T1"));
    EXPECT_EQ(light.keywords[1].value, String("Maker Inc."));
    EXPECT_TRUE(light.keywords[2].name.isEmpty());
    EXPECT_EQ(light.keywords[2].value, String("free text"));
    // TILT=INCLUDE is followed by the geometry, the count, the angles and the factors; the commas
    // in '0, 45, 90' act as separators.
    EXPECT_EQ(light.tilt.lampGeometry, 2);
    ASSERT_EQ(light.tilt.angles.size(), 3);
    EXPECT_EQ(light.tilt.angles[1], 45.0f);
    EXPECT_EQ(light.tilt.factors[2], 0.8f);
    EXPECT_EQ(light.lampCount, 2);
    // totalLumens is lamps times lumens per lamp: 2 × 500 = 1000.
    EXPECT_EQ(light.totalLumens(), 1000.0);
    EXPECT_EQ(light.unitsType, 2);
    EXPECT_EQ(light.width, 0.5);
    EXPECT_EQ(light.length, -0.3);
    EXPECT_EQ(light.inputWatts, 60.0);
    // Multiplier 2 and ballast factor 0.5 both scale the candela.
    EXPECT_EQ(light.multiplier, 2.0);
    EXPECT_EQ(light.ballastFactor, 0.5);
    // 2 × 0.5 = 1, so the peak stays 100 and valueAt(1, 1), the second angle in both lists (45
    // degrees in the 90 plane), stays 60.
    EXPECT_EQ(light.candelaMax, 100.0f);
    EXPECT_EQ(light.distribution->valueAt(1, 1), 60.0f);
}

TEST(IesParser, EverySharedFileParsesOrFailsForItsReason) {
    // NIMBAL_SHARED_DATA names the data folder; without it the test is skipped rather than failed.
    const std::filesystem::path dir = std::filesystem::path(NIMBAL_SHARED_DATA) / "ies";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "shared data not found at " << dir;
    // The expected shape of each shared file: revision, angle counts, symmetry taken from the
    // horizontal angles, peak candela and tilt.
    struct Case {
        const char* file;
        int revision, vertical, horizontal;
        IesSymmetry symmetry;
        float maximum;
        bool tilt;
    };
    // clang-format off
    const Case cases[] = {
        {"bollard.ies", 2002, 35, 1, IesSymmetry::Full, 944.0f, false},
        {"ASA_15M_R2.ies", 2002, 37, 73, IesSymmetry::Bilateral, 6019.0f, false},
        {"iesna2002_example_typec.ies", 2002, 5, 3, IesSymmetry::Quadrant, 100000.0f, true},
        {"comet.ies", 1995, 19, 5, IesSymmetry::Quadrant, 9459.68f, false},
        {"defined.ies", 1991, 37, 1, IesSymmetry::Full, 8564.0f, false},
        {"display.ies", 1986, 73, 2, IesSymmetry::Quadrant, 13800.0f * 4.1f, false},
        {"sample_A.ies", 2002, 37, 17, IesSymmetry::None, 114.0f * 1.32f, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FileReader reader(String::fromUtf8((dir / c.file).string()));
        // Parsed straight from disk through FileReader, unlike parseText.
        const IesLight light = IesParser::parseIesLight(reader);
        EXPECT_EQ(light.revision, c.revision);
        EXPECT_EQ(light.verticalCount, c.vertical);
        EXPECT_EQ(light.horizontalCount, c.horizontal);
        // The distribution stores only the declared angles; the other quadrants are filled at
        // lookup.
        EXPECT_EQ(light.distribution->verticalAngles().size(), c.vertical);
        EXPECT_EQ(light.distribution->horizontalAngles().size(), c.horizontal);
        EXPECT_EQ(light.symmetry, c.symmetry);
        EXPECT_EQ(light.tilt.included, c.tilt);
        // candelaMax holds candela after the multipliers, which is why display.ies and
        // sample_A.ies expect a tabulated value times a factor; the tolerance is relative to the
        // peak.
        EXPECT_NEAR(light.candelaMax, c.maximum, c.maximum * 1e-6f);
        // candelaMax must equal the distribution's own maximum exactly.
        EXPECT_EQ(light.candelaMax, light.distribution->maximum());
        // Straight down is the first tabulated value of the first plane.
        EXPECT_FLOAT_EQ(light.distribution->value(Dir(0, 0, -1)), light.distribution->valueAt(0, 0));
    }
    // test.ies is type B and must be refused with the line-3 message rather than parsed.
    FileReader typeB(String::fromUtf8((dir / "test.ies").string()));
    try {
        IesParser::parseIesLight(typeB);
        ADD_FAILURE() << "test.ies is type B";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), IES_INVALID_FILE);
        EXPECT_STREQ(e.what(), "line 3: photometric type 2 (B) is not supported; only type C (1) is");
    }
}

TEST(IesParser, SharedFilesHoldWhatTheirTextSays) {
    const std::filesystem::path dir = std::filesystem::path(NIMBAL_SHARED_DATA) / "ies";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "shared data not found at " << dir;
    // comet.ies: the 45-degree plane, 30 degrees down, is 7791.45 cd; 0.5
    // degrees between 5 and 10 in the 0 plane is 9085.62 + 0.1 x (9033.58 - 9085.62).
    FileReader reader(String::fromUtf8((dir / "comet.ies").string()));
    const IesLight comet = IesParser::parseIesLight(reader);
    // direction(45, 30) lands on a tabulated point; 0.02 cd allows for float rounding of the
    // file's decimals.
    EXPECT_NEAR(comet.distribution->value(direction(45, 30)), 7791.45f, 0.02f);
    EXPECT_NEAR(comet.distribution->value(direction(0, 0.5)), 9085.62f + 0.1f * (9033.58f - 9085.62f), 0.01f);
    // Mirrored into the other quadrants.
    for (double h : {135.0, 225.0, 315.0}) EXPECT_NEAR(comet.distribution->value(direction(h, 30)), 7791.45f, 0.02f);
    // Nothing above the horizon.
    EXPECT_EQ(comet.distribution->value(direction(0, 91)), 0.0f);
    // 2 lamps giving 22000 lumens means 11000 per lamp.
    EXPECT_EQ(comet.lampCount, 2);
    EXPECT_EQ(comet.totalLumens(), 22000.0);
}

TEST(IesDistribution, DirectionsFollowTheLightFrame) {
    // Vertical 0 (down), 90, 180 (up); one plane: only the vertical angle counts.
    const auto d = IesDistribution::create(floats({0, 90, 180}), floats({0}), floats({10, 20, 30}));
    EXPECT_EQ(d->symmetry(), IesSymmetry::Full);
    EXPECT_FLOAT_EQ(d->value(Dir(0, 0, -1)), 10.0f);
    EXPECT_FLOAT_EQ(d->value(Dir(0, 0, 1)), 30.0f);
    // Every horizontal direction is vertical 90, so (1, 0, 0) and (0, -7, 0) both give 20.
    EXPECT_FLOAT_EQ(d->value(Dir(1, 0, 0)), 20.0f);
    EXPECT_FLOAT_EQ(d->value(Dir(0, -7, 0)), 20.0f);
    EXPECT_FLOAT_EQ(d->value(Dir(0, 0, -5)), 10.0f);  // any length
    // (1, 0, -1) is 45 degrees, half way from 0 to 90: 10 + 0.5 × (20 − 10) = 15.
    EXPECT_FLOAT_EQ(d->value(Dir(1, 0, -1)), 15.0f);  // 45 degrees down
    // A zero, NaN or infinite direction has no angle and gives 0 rather than NaN.
    EXPECT_EQ(d->value(Dir(0, 0, 0)), 0.0f);
    EXPECT_EQ(d->value(Dir(NAN, 0, 1)), 0.0f);
    EXPECT_EQ(d->value(Dir(INFINITY, 0, 1)), 0.0f);
    // maximum is the largest tabulated value, 30.
    EXPECT_EQ(d->maximum(), 30.0f);
}

TEST(IesDistribution, SymmetriesFillTheCircleAndInterpolateBilinearly) {
    // Rows per plane over vertical 0, 90: the value at 90 names the plane.
    struct Case {
        const char* name;
        Stack<float> horizontal;
        Stack<float> candela;
        IesSymmetry symmetry;
        std::vector<std::pair<double, float>> expected;  // horizontal angle at vertical 90 -> value
    };
    // clang-format off
    Case cases[] = {
        {"quadrant", floats({0, 90}), floats({0, 10, 0, 40}), IesSymmetry::Quadrant,
         {{0, 10}, {45, 25}, {90, 40}, {135, 25}, {180, 10}, {270, 40}, {300, 30}, {-60, 30}}},
        {"bilateral 0-180", floats({0, 90, 180}), floats({0, 10, 0, 40, 0, 70}), IesSymmetry::Bilateral,
         {{0, 10}, {45, 25}, {135, 55}, {180, 70}, {200, 63.3333f}, {270, 40}, {315, 25}}},
        {"bilateral 90-270", floats({90, 180, 270}), floats({0, 10, 0, 40, 0, 70}), IesSymmetry::Bilateral,
         {{90, 10}, {180, 40}, {270, 70}, {0, 40}, {45, 25}, {300, 60}, {315, 55}}},
        {"none 0-360", floats({0, 90, 180, 270, 360}), floats({0, 10, 0, 20, 0, 30, 0, 40, 0, 50}), IesSymmetry::None,
         {{0, 10}, {45, 15}, {270, 40}, {315, 45}, {359.9999, 50}}},
        {"none 0-270, closed through 360", floats({0, 90, 180, 270}), floats({0, 10, 0, 20, 0, 30, 0, 40}),
         IesSymmetry::None, {{270, 40}, {315, 25}, {337.5, 17.5}, {-45, 25}}},
    };
    // clang-format on
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        IesSymmetry symmetry;
        ASSERT_TRUE(IesDistribution::symmetryOf(c.horizontal, symmetry));
        EXPECT_EQ(symmetry, c.symmetry);
        // The candela stack holds one row of vertical values per plane, in the order of the
        // horizontal angles.
        const auto d = IesDistribution::create(floats({0, 90}), std::move(c.horizontal), std::move(c.candela));
        for (const auto& [h, value] : c.expected) {
            SCOPED_TRACE(h);
            // Other directions are mirrored onto tabulated planes and interpolated linearly.
            // Quadrant: 300 mirrors to 60, giving 10 + 60/90 × 30 = 30. Bilateral 0-180: 200
            // mirrors to 160, giving 40 + 70/90 × 30 ≈ 63.33. Bilateral 90-270: 0 mirrors to 180,
            // giving 40. None 0-270: 337.5 lies between 270 (40) and 360, which wraps to 0 (10),
            // giving 40 − 0.75 × 30 = 17.5.
            EXPECT_NEAR(d->value(direction(h, 90)), value, 1e-3f);
            // Half way down, the value is half (bilinear in both angles).
            EXPECT_NEAR(d->value(direction(h, 45)), value / 2, 1e-3f);
        }
    }
    IesSymmetry symmetry;
    // Refused horizontal lists: ending at 45 or 120, starting at 10, running 90-180, repeating 90,
    // passing 360, and empty.
    for (auto bad : {floats({0, 45}), floats({0, 120}), floats({10, 90}), floats({90, 180}), floats({0, 90, 90}),
                     floats({0, 400}), floats({})})
        EXPECT_FALSE(IesDistribution::symmetryOf(bad, symmetry));
}

TEST(IesDistribution, OutsideTheVerticalRangeIsDark) {
    // The vertical angles start at 90, so every direction below the horizon is 0 rather than
    // clamped to the 90-degree value.
    const auto up = IesDistribution::create(floats({90, 180}), floats({0}), floats({5, 7}));
    EXPECT_EQ(up->value(Dir(0, 0, -1)), 0.0f);
    EXPECT_EQ(up->value(direction(0, 89)), 0.0f);
    EXPECT_FLOAT_EQ(up->value(Dir(1, 0, 0)), 5.0f);  // exactly horizontal counts as 90
    // Straight up is the last tabulated angle, 180, giving 7.
    EXPECT_FLOAT_EQ(up->value(Dir(0, 0, 1)), 7.0f);
}

TEST(IesDistribution, ReferencesAreCountedAcrossThreadsAndTheLastReleaseFrees) {
    const int64_t before = liveAllocations();
    {
        IesLight light = parseText("IESNA:LM-63-2002\nTILT=NONE\n" + kBody);
        // The IesLight and kept each hold one reference.
        SharedRef<Abstract::DirectionDistribution> kept = light.distribution;
        EXPECT_EQ(kept->referenceCount(), 2);
        std::vector<std::thread> threads;
        // Four threads each make and drop 20000 copies; the count is back to 2 only if no
        // concurrent increment or decrement is lost.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&kept] {
                for (int i = 0; i < 20000; ++i) {
                    SharedRef<Abstract::DirectionDistribution> copy = kept;
                    (void)copy->maximum();
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(kept->referenceCount(), 2);
        light = IesLight();  // the record goes; the light's reference stays
        EXPECT_EQ(kept->referenceCount(), 1);
        // The distribution still answers once its record is gone: 100 cd straight down.
        EXPECT_FLOAT_EQ(kept->value(Dir(0, 0, -1)), 100.0f);
    }
    // Leaving the block drops the last reference and frees the distribution, so the count of live
    // allocations is back to its start.
    EXPECT_EQ(liveAllocations(), before);
}

TEST(IesParser, ReaderWithoutAFileIsNotFound) {
    // A reader on a missing file makes the parser raise IES_FILE_NOT_FOUND, code 456, which
    // differs from the IES_INVALID_FILE of an empty text.
    FileReader missing(String("/nonexistent/nimbal/none.ies"));
    try {
        IesParser::parseIesLight(missing);
        FAIL() << "parsed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.getCode(), IES_FILE_NOT_FOUND);
        EXPECT_EQ(e.getCode(), 456);
    }
}

TEST(IesParser, RefusesBadFilesWithTheirReason) {
    const std::string head = "IESNA:LM-63-2002\nTILT=NONE\n";               // numbers start on line 3
    const std::string counts = head + "1 1000 1 3 2 1 1 0 0 0\n1 1 100\n";  // angles start on line 5
    struct Case {
        std::string text;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {"", "the file is empty"},
        {"IESNA:LM-63-2002\n[TEST] x\n", "no TILT= line in 2 lines: not a photometric file"},
        {"IESNA:LM-63-2099\nTILT=NONE\n", "line 1: unknown format line 'IESNA:LM-63-2099'"},
        {"IESNA:LM-63-2002\nTILT=lamp.tlt\n" + kBody,
         "line 2: TILT=lamp.tlt names a separate tilt file, which is not supported (only TILT=NONE or TILT=INCLUDE)"},
        {"IESNA:LM-63-2002\nTILT=\n" + kBody, "line 2: TILT= names nothing (expected NONE or INCLUDE)"},
        {"IESNA:LM-63-2002\nTILT NONE\n", "line 2: expected TILT=, found 'TILT NONE'"},
        {head, "line 2: expected the number of lamps, found the end of the file"},
        {head + "1 1000 1 3 2 1 1 0 0\n", "line 3: expected the luminous opening's height, found the end of the file"},
        {counts + "0 45\n", "line 5: expected 3 vertical angles, found 2"},
        {counts + "0 45 90\n0 90\n100 80 10\n100 60\n", "line 8: expected 6 candela values, found 5"},
        {counts + "0 50 45\n", "line 5: vertical angles must increase: 45 follows 50"},
        {counts + "0 45 45\n", "line 5: vertical angles must increase: 45 follows 45"},
        {counts + "0 45 200\n", "line 5: vertical angle 200 is outside 0-180"},
        {counts + "0 45 90\n0 120\n", "line 6: horizontal angles from 0 to 120: a type C file's run 0-90, 0-180, 90-270 "
                                       "or from 0 to above 180 up to 360, or are one angle"},
        {counts + "0 45 90\n90 0\n", "line 6: horizontal angles must increase: 0 follows 90"},
        {counts + "0 45 90\n0 90\n100 -80 10\n", "line 7: negative candela value -80 (horizontal angle 0, vertical angle 45)"},
        {counts + "0 45 nan\n", "line 5: vertical angles: 'nan' is not a finite number"},
        {counts + "0 45 90\n0 90\n100 inf 10\n", "line 7: candela values: 'inf' is not a finite number"},
        {counts + "0 45 90\n0 90\n100 1e999 10\n", "line 7: candela values: '1e999' is out of range"},
        {counts + "0 45 90\n0 90\n100 1e300 10\n", "line 7: a value among the candela values is too large: 1e300"},
        {head + "1 1000 1e30 3 2 1 1 0 0 0\n1 1 100\n0 45 90\n0 90\n100 80 10\n100 60 1e10\n",
         "line 8: candela value 1e10 times the multipliers is too large"},
        {head + "1 1000 1e300 3 2 1 1 0 0 0\n1e300 1 100\n0 45 90\n0 90\n100 80 10\n100 60 0\n",
         "the candela multiplier 1e+300 times the ballast factor 1e+300 is too large"},
        {counts + "0 45 90\n0 90\n100 8O 10\n", "line 7: candela values: '8O' is not a number"},
        {counts + "0 45 90\n0 90\n100 0x10 10\n", "line 7: candela values: '0x10' is not a number"},
        {counts + std::string("0 45 9\0" "0\n", 9), "line 5: vertical angles: '9?0' is not a number"},
        {counts + "0 45 90\n0 90\n100 80 10\n100 60 0\n5\n", "line 9: '5' after the last of the 3 x 2 candela values"},
        {counts + "0 45 90\n0 90\n100 80 10\n100 60 0\nEND\n", "line 9: 'END' after the last of the 3 x 2 candela values"},
        {counts + "0 45 90\n0 90\n0 0 0\n0 0 0\n", "all candela values are zero"},
        {head + "1 1000 1 3 2 2 1 0 0 0\n", "line 3: photometric type 2 (B) is not supported; only type C (1) is"},
        {head + "1 1000 1 3 2 3 1 0 0 0\n", "line 3: photometric type 3 (A) is not supported; only type C (1) is"},
        {head + "1 1000 1 3 2 4 1 0 0 0\n", "line 3: the photometric type must be a whole number from 1 to 3, found 4"},
        {head + "1 1000 1 2.5 2 1 1 0 0 0\n", "line 3: the number of vertical angles must be a whole number from 2 to 2147483647, found 2.5"},
        {head + "1 1000 1 1 2 1 1 0 0 0\n", "line 3: the number of vertical angles must be a whole number from 2 to 2147483647, found 1"},
        {head + "1 1000 1 3 0 1 1 0 0 0\n", "line 3: the number of horizontal angles must be a whole number from 1 to 2147483647, found 0"},
        {head + "1 1000 1 100000 100000 1 1 0 0 0\n", "line 3: 100000 x 100000 candela values are more than one file may hold"},
        {head + "1 1000 1 40000 40000 1 1 0 0 0\n1 1 0\n0 1 2\n", "line 5: expected 40000 vertical angles, found 3"},
        {head + "0 1000 1 3 2 1 1 0 0 0\n", "line 3: the number of lamps must be a whole number from 1 to 2147483647, found 0"},
        {head + "1 -5 1 3 2 1 1 0 0 0\n", "line 3: the lumens per lamp must be positive, or -1 for absolute photometry, found -5"},
        {head + "1 1000 0 3 2 1 1 0 0 0\n", "line 3: the candela multiplier must be positive, found 0"},
        {head + "1 1000 1 3 2 1 3 0 0 0\n", "line 3: the units type must be a whole number from 1 to 2, found 3"},
        {head + "1 1000 1 3 2 1 1 0 0 0\n0 1 100\n", "line 4: the ballast factor must be positive, found 0"},
        {head + "1 1000 1 3 2 1 1 0 0 0\n1 1 -100\n", "line 4: negative input watts -100"},
        {"IESNA:LM-63-2002\nTILT=INCLUDE\n1 3\n0 45\n", "line 4: expected 3 tilt angles, found 2"},
        {"IESNA:LM-63-2002\nTILT=INCLUDE\n1 2\n0 45\n1 -1\n", "line 5: negative tilt factor -1"},
        {"IESNA:LM-63-2002\nTILT=INCLUDE\n4 2\n", "line 3: the lamp-to-luminaire geometry must be a whole number from 1 to 3, found 4"},
        {"IESNA:LM-63-2002\nTILT=INCLUDE\n1 2\n45 0\n", "line 4: tilt angles must increase: 0 follows 45"},
    };
    // clang-format on
    std::string longHeader = "IESNA:LM-63-2002\n";
    for (int i = 0; i < 10000; ++i) longHeader += "[MORE] x\n";
    // Each header keyword line is kept, giving exactly 10000 keywords.
    EXPECT_EQ(parseText(longHeader + "TILT=NONE\n" + kBody).keywords.size(), 10000);
    EXPECT_EQ(failure(longHeader + "[MORE] x\nTILT=NONE\n" + kBody).second,
              "line 10002: more than 10000 header lines before TILT=");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto [code, message] = failure(c.text);
        // Every refusal uses IES_INVALID_FILE, so only the message tells them apart.
        EXPECT_EQ(code, IES_INVALID_FILE);
        EXPECT_EQ(message, c.message);
    }
}

TEST(FileReaderMemory, ReadsBytesAsAFileWould) {
    const std::string bytes = "a\r\nb\n\nc";
    FileReader reader;
    // Memory bytes split as a file's would: CRLF and LF both end lines, a blank line is kept, and
    // the last line needs no newline.
    ASSERT_TRUE(reader.openMemory(bytes.data(), bytes.size()));
    std::vector<std::string> lines;
    String line;
    while (reader.nextLine(line)) lines.push_back(line.toUtf8());
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"}));

    // No bytes: open, and one empty line as an empty file gives.
    ASSERT_TRUE(reader.openMemory(nullptr, 0));
    // Reopening the same reader on a null pointer with size 0 replaces the earlier block with an
    // empty one, already at its end.
    EXPECT_TRUE(reader.isOpen());
    EXPECT_TRUE(reader.eof());
    EXPECT_FALSE(reader.nextLine(line));
}
