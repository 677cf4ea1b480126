// nimbal sky as a user runs it: a linear 16-bit fisheye of the dome with the
// sun where the angles put it, the sun's colour as JSON, and the usual exit
// codes.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_nimbal.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint16_t> rgb;
    bool linear = false;
    uint16_t at(int x, int y, int c) const { return rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]; }
};

// The file's own samples, read as they are stored.
Picture ReadPng(const std::string& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    p.linear = (image.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    image.format = PNG_FORMAT_LINEAR_RGB;
    p.width = int(image.width);
    p.height = int(image.height);
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) p.width = p.height = 0;
    return p;
}

double Luminance(const nlohmann::json& c) {
    return 0.2126 * c[0].get<double>() + 0.7152 * c[1].get<double>() + 0.0722 * c[2].get<double>();
}

class SkyCli : public clitest::CliFolder {};

}  // namespace

TEST_F(SkyCli, HosekDomeIsBlueOverheadBrightAtTheHorizonWithTheSunWhereItsAnglesSay) {
    const clitest::Outcome r = Nimbal("sky --model hosek --elevation 30 --azimuth 90 --size 64 --json -o sky.png");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const Picture pic = ReadPng(File("sky.png"));
    ASSERT_EQ(pic.width, 64);
    ASSERT_EQ(pic.height, 64);
    EXPECT_TRUE(pic.linear);
    // Outside the dome's circle: black.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pic.at(0, 0, c), 0);
    // Zenith in the centre, blue.
    EXPECT_GT(pic.at(32, 32, 2), 2 * pic.at(32, 32, 0));
    // The horizon opposite the sun is brighter than the zenith.
    EXPECT_GT(pic.at(32, 61, 1), 2 * pic.at(32, 32, 1));
    // Azimuth 90 is +Y, up in the picture; 60 degrees from the zenith is two
    // thirds of the way to the rim.
    const int sunY = int(32 - 32 * 60. / 90.);
    // The sun burns near white, a little warm.
    EXPECT_EQ(pic.at(32, sunY, 0), 65535);
    for (int c = 1; c < 3; ++c) EXPECT_GT(pic.at(32, sunY, c), 45000) << c;
    EXPECT_GT(pic.at(32, sunY, 0), pic.at(sunY, 32, 0));  // not on the -X side

    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["model"], "hosek");
    EXPECT_EQ(j["output"], "sky.png");
    // About the sun object's 2,000,000 radiance scale; the zenith a few units.
    EXPECT_GT(Luminance(j["sunColor"]), 1.5e6);
    EXPECT_LT(Luminance(j["sunColor"]), 2.8e6);
    EXPECT_GT(Luminance(j["zenith"]), 1.);
    EXPECT_LT(Luminance(j["zenith"]), 10.);
}

TEST_F(SkyCli, EveryModelDrawsAndALowSunIsRedder) {
    for (const std::string model : {"hosek", "preetham", "artist"}) {
        const clitest::Outcome high = Nimbal("sky --model " + model + " --elevation 50 --size 32 --json -o high.png");
        const clitest::Outcome low = Nimbal("sky --model " + model + " --elevation 3 --size 32 --json -o low.png");
        ASSERT_EQ(high.code, 0) << high.err;
        ASSERT_EQ(low.code, 0) << low.err;
        const auto h = nlohmann::json::parse(high.out)["sunColor"], l = nlohmann::json::parse(low.out)["sunColor"];
        EXPECT_GT(l[0].get<double>() / l[2].get<double>(), 2. * h[0].get<double>() / h[2].get<double>()) << model;
        EXPECT_EQ(ReadPng(File("low.png")).width, 32) << model;
    }
}

TEST_F(SkyCli, ExposureScalesThePixelsByPowersOfTwo) {
    ASSERT_EQ(Nimbal("sky --elevation 40 --size 32 --exposure 4 -o a.png").code, 0);
    ASSERT_EQ(Nimbal("sky --elevation 40 --size 32 --exposure 5 -o b.png").code, 0);
    const Picture a = ReadPng(File("a.png")), b = ReadPng(File("b.png"));
    ASSERT_EQ(a.width, 32);
    ASSERT_EQ(b.width, 32);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.at(16, 16, c), 2 * b.at(16, 16, c), 2) << c;
}

TEST_F(SkyCli, BadUsageAndUnwritableFiles) {
    // clang-format off
    const char* usage[] = {
        "sky -o x.png",                                   // no elevation
        "sky --elevation 30",                             // no output
        "sky --elevation 30 --model sunny -o x.png",      // unknown model
        "sky --elevation 95 -o x.png",                    // beyond the zenith
        "sky --elevation 30 --turbidity 20 -o x.png",     // outside the models' haze
        "sky --elevation 30 --size 0 -o x.png",
        "sky --elevation abc -o x.png",
    };
    // clang-format on
    for (const char* args : usage) EXPECT_EQ(Nimbal(args).code, 2) << args;
    EXPECT_FALSE(clitest::fs::exists(Path("x.png")));

    const clitest::Outcome r = Nimbal("sky --elevation 30 --size 16 -o no/such/folder/sky.png");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.find("nimbal: cannot write no/such/folder/sky.png"), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(SkyCli, FromSceneDrawsTheSavedSunAndSkyMapAsARenderSeesThem) {
    ASSERT_EQ(Nimbal("sun info --height 60 --rotation 90 --add-sky --save s.nscene").code, 0);
    const clitest::Outcome r = Nimbal("sky --from-scene s.nscene --size 64 --json -o scene.png");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["environment"]["class"], "NimbalSky");
    EXPECT_EQ(j["environment"]["slot"], "host");
    EXPECT_EQ(j["sun"]["node"], "NimbalSun");
    EXPECT_NEAR(j["sun"]["elevation"].get<double>(), 30., 1e-3);
    EXPECT_GT(Luminance(j["sun"]["color"]), 1e6);

    // The map's defaults are the core's: the same sky as the model drawn
    // with the same sun.
    const clitest::Outcome m = Nimbal("sky --model hosek --elevation 30 --azimuth 90 --size 64 --json -o model.png");
    ASSERT_EQ(m.code, 0) << m.err;
    const auto mj = nlohmann::json::parse(m.out);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(j["zenith"][c].get<double>(), mj["zenith"][c].get<double>(), 1e-3 * mj["zenith"][c].get<double>());
    const Picture scene = ReadPng(File("scene.png")), model = ReadPng(File("model.png"));
    ASSERT_EQ(scene.width, 64);
    ASSERT_EQ(model.width, 64);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(scene.at(32, 32, c), model.at(32, 32, c), 2) << c;  // zenith
        EXPECT_NEAR(scene.at(10, 40, c), model.at(10, 40, c), 2) << c;  // somewhere in the dome
    }
    const int sunY = int(32 - 32 * 60. / 90.);
    EXPECT_EQ(scene.at(32, sunY, 0), 65535);

    // A hazier sky set on the map shows in the scene's picture.
    ASSERT_EQ(Nimbal("sun info --height 60 --rotation 90 --add-sky --sky-set turbidity=8 --save hazy.nscene").code, 0);
    const auto hazy = nlohmann::json::parse(Nimbal("sky --from-scene hazy.nscene --size 16 --json -o h.png").out);
    EXPECT_GT(hazy["zenith"][0].get<double>() / hazy["zenith"][2].get<double>(),
              j["zenith"][0].get<double>() / j["zenith"][2].get<double>());
}

TEST_F(SkyCli, MirrorBallShowsTheDomeInsideAndTheGroundInTheCorners) {
    ASSERT_EQ(Nimbal("sky --elevation 40 --ball --size 64 -o ball.png").code, 0);
    const Picture ball = ReadPng(File("ball.png"));
    ASSERT_EQ(ball.width, 64);
    // Blue in the middle (the zenith); the corners are the ground: lit,
    // one colour in all four, darker than the sky overhead.
    EXPECT_GT(ball.at(32, 32, 2), 2 * ball.at(32, 32, 0));
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(ball.at(0, 0, c), 0) << c;
        EXPECT_LT(ball.at(0, 0, c), ball.at(32, 32, c)) << c;
        EXPECT_EQ(ball.at(0, 0, c), ball.at(63, 63, c)) << c;
        EXPECT_EQ(ball.at(63, 0, c), ball.at(0, 63, c)) << c;
    }
}

TEST_F(SkyCli, FromSceneUsageAndScenesWithoutASky) {
    ASSERT_EQ(Nimbal("sun info --save bare.nscene").code, 0);
    for (const char* args : {"sky --from-scene bare.nscene --elevation 30 -o x.png",
                             "sky --from-scene bare.nscene --model preetham -o x.png", "sky --from-scene -o x.png"})
        EXPECT_EQ(Nimbal(args).code, 2) << args;
    const clitest::Outcome r = Nimbal("sky --from-scene bare.nscene -o x.png");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "nimbal: bare.nscene has no environment map in use\n");
    const clitest::Outcome missing = Nimbal("sky --from-scene none.nscene -o x.png");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err.rfind("nimbal: cannot load none.nscene", 0), 0u) << missing.err;
    EXPECT_FALSE(clitest::fs::exists(Path("x.png")));
}

TEST_F(SkyCli, PreviewOfTheSkyMapIsTheMaterialEditorsMirrorBall) {
    ASSERT_EQ(Nimbal("preview NimbalSky --size 64 -o ball.png").code, 0);
    ASSERT_EQ(Nimbal("preview NimbalSky --size 64 --set skyModel=1 -o artist.png").code, 0);
    ASSERT_EQ(Nimbal("preview NimbalSky --size 64 --set intensityMultiplier=0 -o dark.png").code, 0);
    const Picture ball = ReadPng(File("ball.png")), artist = ReadPng(File("artist.png")),
                  dark = ReadPng(File("dark.png"));
    ASSERT_EQ(ball.width, 64);
    ASSERT_EQ(artist.width, 64);
    ASSERT_EQ(dark.width, 64);
    // Symmetric about the centre (the editor's sun is at the zenith), the
    // corners (the ground) one colour, the ring of the horizon bluer than
    // the ground; the artist model differs; no intensity, no light.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(ball.at(32, 10, c), ball.at(10, 32, c), 600) << c;
        EXPECT_EQ(ball.at(0, 0, c), ball.at(63, 63, c)) << c;
        EXPECT_EQ(dark.at(32, 32, c), 0) << c;
        EXPECT_EQ(dark.at(0, 0, c), 0) << c;
    }
    EXPECT_GT(ball.at(32, 2, 2), ball.at(0, 0, 2));
    EXPECT_NE(ball.at(32, 10, 0), artist.at(32, 10, 0));
}
