// nimbal light info and draw as a user runs them: the radiance the renderer
// gets in each unit, a change of units that keeps it, a scaled node, the
// photometric status, the picture, and the usual exit codes.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "run_nimbal.h"

namespace {

class LightCli : public clitest::CliFolder {};

TEST_F(LightCli, UnitsGiveRadianceAndAChangeKeepsIt) {
    // clang-format off
    const struct {
        // Each case gives the option string, the expected area in the chosen unit squared, and the
        // radiance the renderer gets.
        std::string args;
        // 2145.7078 is 683 x pi to the digits shown. So intensityUnits 2 with 683 and
        // intensityUnits 1 with 2145.7078 both expect radiance 1 on a 1 x 1 rect. Scale 2 makes
        // the area 4, and the same value over it gives 0.25. Scale 0 gives area 0 and radiance 0.
        double area, radiance;
    } cases[] = {
        {"--shape rect --units m --set width=1 --set height=1 --set intensityUnits=2 --set intensity=683", 1, 1},
        {"--shape rect --units m --set width=1 --set height=1 --set intensityUnits=1 --set intensity=2145.7078", 1, 1},
        {"--shape rect --units m --set width=1 --set height=1 --set intensityUnits=1 --set intensity=2145.7078 "
         "--scale 2",
         4, 0.25},
        {"--shape rect --units m --set width=1 --set height=1 --set intensityUnits=1 --scale 0", 0, 0},
        {"--shape rect --units cm --set width=100 --set height=100 --set intensityUnits=3 --set intensity=2145.7078",
         10000, 1},
        // Intensity first, then the unit: the output stays, the value is rescaled.
        {"--shape rect --units m --set width=40 --set height=50 --set intensity=2 --set intensityUnits=1", 2000, 2},
        {"--shape rect --units m --set width=40 --set height=50 --set intensity=2 --set intensityUnits=2 "
         "--set intensityUnits=0",
         2000, 2},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const clitest::Outcome r = Nimbal("light info " + c.args + " --json");
        ASSERT_EQ(r.code, 0) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        // The tolerances grow with the expected value, so they act roughly as relative bounds.
        // They stay positive when the value is 0.
        EXPECT_NEAR(j["area"].get<double>(), c.area, 1e-4 * (c.area + 1));
        EXPECT_NEAR(j["radiance"].get<double>(), c.radiance, 1e-5 * (c.radiance + 1));
    }
    // Radiance 2 is kept over 40 x 50 = 2000 m^2. Switching to lumens must therefore rescale
    // intensity to 2 x 2000 x 2145.7078, about 8,582,831, within 1.
    const auto j = nlohmann::json::parse(
        Nimbal("light info --shape rect --units m --set width=40 --set height=50 --set intensity=2 --set "
               "intensityUnits=1 --json")
            .out);
    EXPECT_NEAR(j["intensity"].get<double>(), 2. * 2000 * 2145.7078, 1.);
    EXPECT_EQ(j["intensityUnits"], "lm");
}

TEST_F(LightCli, TextNamesTheAnswersAndThePhotometricStatus) {
    const clitest::Outcome r =
        Nimbal("light info --set iesFile=nowhere.ies --set colorMode=1 --set blackbodyTemp=6500");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* line : {"shape           sphere\n", "radiance        50 W/(sr m^2)\n",
                             "IES             [MISSING FILE]: File \"nowhere.ies\" was not found.\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    // Only the label is checked here; the host intensity value itself is not fixed.
    EXPECT_NE(r.out.find("host intensity  "), std::string::npos);

    // A header with nothing after TILT is a file that exists but cannot be read. It is reported as
    // [INVALID FILE] rather than [MISSING FILE].
    Write("bad.ies", "IESNA:LM-63-2002\nTILT=NONE\n");
    const auto bad = nlohmann::json::parse(Nimbal("light info --set iesFile=" + File("bad.ies") + " --json").out);
    EXPECT_EQ(bad["ies"]["status"], "[INVALID FILE]");
    const std::string ies = std::string(NIMBAL_SHARED_DATA) + "/ies/bollard.ies";
    if (!std::filesystem::exists(ies)) GTEST_SKIP() << "no shared data at " << NIMBAL_SHARED_DATA;
    const auto good = nlohmann::json::parse(Nimbal("light info --set iesFile=" + ies + " --json").out);
    // A readable file is reported by its name alone, with an empty message.
    EXPECT_EQ(good["ies"]["status"], "bollard.ies");
    EXPECT_EQ(good["ies"]["message"], "");
}

TEST_F(LightCli, DrawWritesThePictureWithATarget) {
    const clitest::Outcome r =
        Nimbal("light draw --shape disk --set targetDistance=30 --set targeted=true -o l.png --size 300");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("to l.png"), std::string::npos) << r.out;
    // Bytes 1 to 3 of every PNG signature spell PNG. This checks the format without decoding the
    // picture.
    EXPECT_EQ(Read("l.png").substr(1, 3), "PNG");
}

TEST_F(LightCli, UsageAndRefusals) {
    for (const char* args : {"light", "light info --shape blob", "light draw", "light info --units parsec",
                             "light info --scale -1", "light info --set nosuch"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Nimbal(args).code, 2);
    }
    // A width of 0 draws nothing: a failed operation, one line.
    const clitest::Outcome r = Nimbal("light draw --set width=0 -o z.png");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "nimbal: the light draws nothing (its width, or height, is 0)\n");
    // The refusal comes before any file is created, so z.png must not exist.
    EXPECT_FALSE(std::filesystem::exists(Path("z.png")));
}

}  // namespace
