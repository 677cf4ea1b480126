// nimbal ies info / plot as a user runs them.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_nimbal.h"

namespace {

using clitest::CliFolder;

// The numeric header line follows LM-63: 2 lamps of 500 lm (printed as lumens 1000 (2 x 500)),
// multiplier 1, 3 vertical and 2 horizontal angles, and photometric type 1, which info prints as
// C. The horizontal angles end at 90, which gives the quadrant symmetry, and the two candela rows
// have a largest value of 100.
const std::string kQuadrant =
    "IESNA:LM-63-2002\n[TEST] cli\n[MANUFAC] Maker\nTILT=NONE\n"
    "2 500 1 3 2 1 2 0.1 0.1 0\n"
    "1 1 40\n"
    "0 45 90\n"
    "0 90\n"
    "100 80 10\n"
    "100 60 0\n";

class IesCli : public CliFolder {};

TEST_F(IesCli, InfoPrintsTheRecord) {
    Write("q.ies", kQuadrant);
    const auto r = Nimbal("ies info q.ies");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Each expected line is searched for anywhere in stdout, so neither the order of these lines
    // nor any other lines between them are checked.
    for (const char* line :
         {"revision:           LM-63-2002\n", "photometric type:   C\n", "symmetry:           quadrant\n",
          "vertical angles:    3 (0 to 90)\n", "horizontal angles:  2 (0 to 90)\n",
          "lumens:             1000 (2 x 500)\n", "maximum candela:    100\n", "tilt:               none\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
}

TEST_F(IesCli, InfoJsonOnASharedFile) {
    // NIMBAL_SHARED_DATA is a macro naming the shared data folder. Without the file, the test is
    // skipped rather than failed.
    const std::filesystem::path file = std::filesystem::path(NIMBAL_SHARED_DATA) / "ies" / "sample_A.ies";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "shared data not found at " << file;
    const auto r = Nimbal("ies info --json " + clitest::Quote(file.string()));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["revision"], 2002);
    EXPECT_EQ(j["photometricType"], "C");
    EXPECT_EQ(j["symmetry"], "none");
    EXPECT_EQ(j["verticalAngles"], 37);
    EXPECT_EQ(j["horizontalAngles"], 17);
    EXPECT_EQ(j["horizontalRange"], nlohmann::json::array({0.0, 360.0}));
    // A lumens value of -1 goes with absolutePhotometry true. candelaMax is the file's largest
    // value scaled only by the multiplier.
    EXPECT_EQ(j["lumens"], -1.0);
    EXPECT_EQ(j["absolutePhotometry"], true);
    EXPECT_EQ(j["multiplier"], 1.32);
    EXPECT_EQ(j["candelaMax"], 150.48);  // 114 cd x 1.32
    EXPECT_EQ(j["keywords"][0]["name"], "TEST");
}

TEST_F(IesCli, FailuresAreOneLineAndExitOne) {
    // b.ies declares photometric type 2 on its third line, the line the error names. short.ies
    // promises 3 vertical angles, but its fifth line holds only 0 and 45.
    Write("b.ies", "IESNA91\nTILT=NONE\n1 0 1 2 5 2 1 0 0 0\n1 1 0\n-90 90\n-90 -45 0 45 90\n0 1 2 3 4 5 6 7 8 9\n");
    Write("short.ies", "IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 3 2 1 1 0 0 0\n1 1 100\n0 45\n");
    struct Case {
        std::string args, err;
    };
    // clang-format off
    const Case cases[] = {
        {"ies info b.ies", "nimbal: b.ies: line 3: photometric type 2 (B) is not supported; only type C (1) is\n"},
        {"ies info short.ies", "nimbal: short.ies: line 5: expected 3 vertical angles, found 2\n"},
        {"ies info missing.ies", "nimbal: cannot open missing.ies\n"},
        {"ies plot short.ies -o p.png", "nimbal: short.ies: line 5: expected 3 vertical angles, found 2\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = Nimbal(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, c.err);
        // A failure writes its one message line to stderr and nothing at all to stdout.
        EXPECT_EQ(r.out, "");
    }
    // The failed plot of short.ies must not leave a partial PNG behind.
    EXPECT_FALSE(std::filesystem::exists(Path("p.png")));
}

TEST_F(IesCli, BadUsageExitsTwo) {
    Write("q.ies", kQuadrant);
    // A missing subcommand, a missing file, plot without -o, a size of 10 and an unknown flag each
    // count as usage, exit code 2.
    for (const char* args :
         {"ies", "ies info", "ies plot q.ies", "ies plot q.ies -o p.png --size 10", "ies info q.ies --bogus"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Nimbal(args).code, 2);
    }
}

TEST_F(IesCli, PlotDrawsBothPlanesInTheirColours) {
    Write("q.ies", kQuadrant);
    const auto r = Nimbal("ies plot q.ies -o p.png --size 200");
    ASSERT_EQ(r.code, 0) << r.err;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, Path("p.png").c_str()));
    // Setting the format after begin_read asks libpng's simplified API to convert whatever the
    // file holds into 8-bit RGB. PNG_IMAGE_SIZE is therefore width x height x 3 bytes.
    image.format = PNG_FORMAT_RGB;
    EXPECT_EQ(image.width, 200u);
    EXPECT_EQ(image.height, 200u);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which the pixel lambda's 3 x (y x 200 + x)
    // indexing relies on.
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    auto pixel = [&](int x, int y) { return &rgb[3 * (size_t(y) * 200 + size_t(x))]; };
    // The C0-C180 curve is red, the C90-C270 curve blue, on white.
    int red = 0, blue = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint8_t* p = pixel(x, y);
            // The thresholds accept anti-aliased stroke pixels. A pixel counts as red when it is
            // strongly red with low green and blue. The blue test allows somewhat more green.
            if (p[0] > 150 && p[1] < 90 && p[2] < 90) ++red;
            if (p[2] > 150 && p[0] < 90 && p[1] < 120) ++blue;
        }
    // More than 100 pixels of each colour means both curves were drawn, not just a stray dot.
    EXPECT_GT(red, 100);
    EXPECT_GT(blue, 100);
    const uint8_t* corner = pixel(199, 199);
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 3 * 255);  // white ground
}

TEST_F(IesCli, PlotToAnUnwritablePlaceFails) {
    Write("q.ies", kQuadrant);
    const auto r = Nimbal("ies plot q.ies -o no/such/folder/p.png");
    EXPECT_EQ(r.code, 1);
    // rfind at position 0 tests for a prefix, so a reason may follow the path. The newline count
    // still holds the message to one line.
    EXPECT_EQ(r.err.rfind("nimbal: cannot write no/such/folder/p.png", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}

}  // namespace
