// nimbal fractal as a user runs it: the full preview's picture, the same
// picture on one thread and on two, the point cloud as PLY, and the usual
// exit codes.
#include <png.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_nimbal.h"

namespace {

class FractalCli : public clitest::CliFolder {
protected:
    // Decodes with libpng's simplified API into packed 8-bit RGB, three bytes per pixel, row by
    // row, and sets width and height; an empty vector means the file could not be read or decoded.
    std::vector<unsigned char> Pixels(const std::string& name, int& width, int& height) const {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        std::vector<unsigned char> rgb;
        if (!png_image_begin_read_from_file(&image, Path(name).c_str())) return rgb;
        image.format = PNG_FORMAT_RGB;
        width = int(image.width);
        height = int(image.height);
        rgb.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
        return rgb;
    }
};

TEST_F(FractalCli, FullPreviewIsTheSameOnOneAndTwoThreads) {
    // With previzResolution=0 the JSON reports block 1, the width and the thread count; pixels
    // must lie above 500 and below the full 96 x 72 = 6912.
    const clitest::Outcome one = Nimbal("fractal -o one.png --size 96 72 --threads 1 --set previzResolution=0 --json");
    ASSERT_EQ(one.code, 0) << one.err;
    const auto j = nlohmann::json::parse(one.out);
    EXPECT_EQ(j["width"], 96);
    EXPECT_EQ(j["block"], 1);
    EXPECT_EQ(j["threads"], 1);
    const int shown = j["pixels"].get<int>();
    EXPECT_GT(shown, 500);
    EXPECT_LT(shown, 96 * 72);
    ASSERT_EQ(Nimbal("fractal -o two.png --size 96 72 --threads 2 --set previzResolution=0").code, 0);
    int w = 0, h = 0, w2 = 0, h2 = 0;
    const auto a = Pixels("one.png", w, h), b = Pixels("two.png", w2, h2);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 72);
    // One thread and two must give byte-identical pictures.
    EXPECT_EQ(a, b);
    // The background shows at the corner, the fractal in the middle.
    EXPECT_EQ(a[0], 24);
    // Row 36, column 48 starts at byte (36 * 96 + 48) * 3 = 10512; the sum of its three channels
    // must exceed 3 * 24.
    const size_t centre = (size_t(36) * 96 + 48) * 3;
    EXPECT_GT(int(a[centre]) + a[centre + 1] + a[centre + 2], 3 * 24);
}

TEST_F(FractalCli, MandelboxAndThePointCloud) {
    const clitest::Outcome r =
        Nimbal("fractal --set fractalType=1 -o box.png --size 64 48 --points cloud.ply --set pointPrevizCount=2");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("point-cloud hits to cloud.ply"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("to box.png"), std::string::npos) << r.out;
    std::istringstream ply(Read("cloud.ply"));
    std::string line;
    std::getline(ply, line);
    EXPECT_EQ(line, "ply");
    // The header's "element vertex N" line, whose prefix is 15 characters, gives the declared
    // count; the lines after end_header are counted, and both must match, between 1 and 2000.
    size_t declared = 0, rows = 0;
    while (std::getline(ply, line) && line != "end_header")
        if (line.rfind("element vertex ", 0) == 0) declared = std::stoul(line.substr(15));
    while (std::getline(ply, line)) ++rows;
    EXPECT_EQ(rows, declared);
    EXPECT_GT(declared, 0u);
    EXPECT_LE(declared, 2000u);
    // Seeded: the same cloud again.
    ASSERT_EQ(Nimbal("fractal --set fractalType=1 -o box.png --size 64 48 --points again.ply --set "
                     "pointPrevizCount=2")
                  .code,
              0);
    // The same arguments must write the same cloud, byte for byte.
    EXPECT_EQ(Read("again.ply"), Read("cloud.ply"));
}

TEST_F(FractalCli, ExitCodes) {
    // Code 2 covers what the argument parser refuses (a missing -o, a zero size, --set without
    // '='); code 1 covers errors found later: an unknown parameter, a value outside its range, an
    // output path that cannot be written.
    EXPECT_EQ(Nimbal("fractal").code, 2) << "the output is required";
    EXPECT_EQ(Nimbal("fractal -o x.png --size 0 10").code, 2);
    EXPECT_EQ(Nimbal("fractal -o x.png --set nosuch").code, 2);
    EXPECT_EQ(Nimbal("fractal -o x.png --set nosuch=1").code, 1);
    EXPECT_EQ(Nimbal("fractal -o x.png --set previzResolution=5").code, 1) << "outside the spinner";
    const clitest::Outcome bad = Nimbal("fractal -o " + File("missing/dir/x.png") + " --size 8 8");
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("cannot write"), std::string::npos) << bad.err;
}

}  // namespace
