// nimbal render as a user runs it on the demo's scene: the linear 16-bit PNG
// and the OpenEXR beside it hold the same picture, the thread count changes
// nothing, and scenes or cameras that are not there fail with exit 1.
#include <png.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_nimbal.h"

namespace {

class RenderCli : public clitest::CliFolder {
protected:
    void SetUp() override {
        clitest::CliFolder::SetUp();
        // Each test starts from a freshly generated demo folder, because the render tests read
        // demo/render.nscene, demo/scatter.nscene and demo/instances.csv from it.
        const clitest::Outcome demo = Nimbal("demo --spp 1 --out demo");
        ASSERT_EQ(demo.code, 0) << demo.err;
    }
    std::vector<uint16_t> Words(const std::string& name, int& width, int& height) const {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        std::vector<uint16_t> rgb;
        // On a read failure the vector comes back empty and width and height keep their caller's
        // values, so the callers' size asserts catch it.
        if (!png_image_begin_read_from_file(&image, Path(name).c_str())) return rgb;
        // Setting the format after begin_read makes libpng convert whatever the file stores into
        // 16-bit linear RGB.
        image.format = PNG_FORMAT_LINEAR_RGB;
        width = int(image.width);
        height = int(image.height);
        // PNG_IMAGE_SIZE counts bytes and each linear component takes two of them; for 40 by 30
        // that is 7200 bytes, or 3600 words.
        rgb.resize(PNG_IMAGE_SIZE(image) / 2);
        if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
        return rgb;
    }
    std::vector<float> Floats(const std::string& name, int& width, int& height) const {
        Imf::InputFile file(Path(name).c_str());
        const Imath::Box2i window = file.header().dataWindow();
        width = window.max.x - window.min.x + 1;
        height = window.max.y - window.min.y + 1;
        // The floats are interleaved R, G, B per pixel, matching the PNG layout so the two can be
        // compared index by index.
        std::vector<float> rgb(size_t(width) * size_t(height) * 3);
        Imf::FrameBuffer frame;
        const char* names[3] = {"R", "G", "B"};
        // Each channel slice starts at its own offset into the pixel, steps 3 floats per pixel and
        // a full row of 3 * width floats per line.
        for (int c = 0; c < 3; ++c)
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(rgb.data() + c), 3 * sizeof(float),
                                              3 * sizeof(float) * size_t(width)));
        file.setFrameBuffer(frame);
        file.readPixels(window.min.y, window.max.y);
        return rgb;
    }
};

TEST_F(RenderCli, PngAndExrHoldTheSamePictureWhateverTheThreads) {
    const clitest::Outcome one =
        Nimbal("render demo/render.nscene -o one.png --size 40 30 --spp 2 --threads 1 --exr --json");
    ASSERT_EQ(one.code, 0) << one.err;
    const auto j = nlohmann::json::parse(one.out);
    EXPECT_EQ(j["width"], 40);
    EXPECT_EQ(j["height"], 30);
    EXPECT_EQ(j["exr"], "one.exr");
    // The second render differs only in thread count and writes no EXR.
    ASSERT_EQ(Nimbal("render demo/render.nscene -o two.png --size 40 30 --spp 2 --threads 2").code, 0);

    int w = 0, h = 0, w2 = 0, h2 = 0, we = 0, he = 0;
    const std::vector<uint16_t> a = Words("one.png", w, h), b = Words("two.png", w2, h2);
    ASSERT_EQ(w, 40);
    ASSERT_EQ(h, 30);
    EXPECT_EQ(a, b) << "the picture depends on the thread count";
    const std::vector<float> exr = Floats("one.exr", we, he);
    ASSERT_EQ(we, 40);
    ASSERT_EQ(he, 30);
    ASSERT_EQ(exr.size(), a.size());
    int lit = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // The PNG can only hold values from 0 to 1, so the EXR value is clamped first, and
        // non-finite values count as black.
        const float v = std::isfinite(exr[i]) ? std::fmin(std::fmax(exr[i], 0.f), 1.f) : 0.f;
        // The tolerance is one 16-bit step: a linear 0.5 is 32767.5, so a stored word of either
        // 32767 or 32768 passes.
        ASSERT_NEAR(a[i] / 65535.f, v, 1.f / 65535.f) << "value " << i;
        lit += a[i] > 0;
    }
    EXPECT_GT(lit, 0) << "a black picture";

    // For viewing: the same render, 8-bit and sRGB-encoded (brighter where dark).
    ASSERT_EQ(Nimbal("render demo/render.nscene -o view.png --size 40 30 --spp 2 --threads 1 --srgb").code, 0);
    png_image view{};
    view.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&view, Path("view.png").c_str()));
    EXPECT_FALSE(view.format & PNG_FORMAT_FLAG_LINEAR);
    std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(view));
    ASSERT_TRUE(png_image_finish_read(&view, nullptr, bytes.data(), 0, nullptr));
    // This is the red component of row 15, column 20 of the 40-wide picture: (15 * 40 + 20) * 3 =
    // 1860.
    const size_t mid = (15 * 40 + 20) * 3;
    const float linear = a[mid] / 65535.f;
    // The sRGB encoding of the linear value: 0.5 becomes about 0.735, which is about 187.5 as an
    // 8-bit value.
    const float encoded = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.f / 2.4f) - 0.055f;
    EXPECT_NEAR(bytes[mid], std::min(encoded, 1.f) * 255.f, 1.0f);
}

TEST_F(RenderCli, WhatCannotBeRenderedFailsWithOneLine) {
    const struct {
        const char* args;
        int code;
        const char* says;
    } cases[] = {
        {"render missing.nscene -o a.png", 1, "cannot load missing.nscene"},
        {"render demo/instances.csv -o a.png", 1, "cannot load demo/instances.csv"},
        {"render demo/scatter.nscene -o a.png --camera Nowhere --size 8 8", 1, "Nowhere"},
        {"render demo/scatter.nscene", 2, ""},
        {"render demo/scatter.nscene -o a.png --spp 0", 2, ""},
    };
    for (const auto& c : cases) {
        const clitest::Outcome r = Nimbal(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        // The error text must name what failed, such as the missing file or the unknown camera.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
        // A failed render must leave no output file behind.
        EXPECT_FALSE(std::filesystem::exists(Path("a.png"))) << c.args;
    }
}

}  // namespace
