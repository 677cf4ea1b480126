// nimbal sun info as a user runs it: what the renderer and the host's lights
// get from a sun set up on the command line, as text and JSON, the add-sky
// button and the usual exit codes.
#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "run_nimbal.h"

namespace {

class SunCli : public clitest::CliFolder {};

TEST_F(SunCli, StandaloneAnglesAndColourModesAsJson) {
    const clitest::Outcome r =
        Nimbal("sun info --height 45 --rotation 30 --set colorMode=0 --set colorDirect=1,1,1 --json");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    const double s45 = std::sqrt(0.5), c30 = std::sqrt(0.75);
    EXPECT_TRUE(j["standalone"].get<bool>());
    EXPECT_NEAR(j["direction"][0].get<double>(), c30 * s45, 1e-5);
    EXPECT_NEAR(j["direction"][1].get<double>(), 0.5 * s45, 1e-5);
    EXPECT_NEAR(j["direction"][2].get<double>(), s45, 1e-5);
    EXPECT_NEAR(j["elevation"].get<double>(), 45., 1e-3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(j["color"][k].get<double>(), 2e6);
    EXPECT_EQ(j["intensity"].get<double>(), 1.);
    EXPECT_EQ(j["size"].get<double>(), 1.);

    // Switched off: nothing reaches the renderer and the host sees 0.
    const clitest::Outcome off = Nimbal("sun info --height 45 --set on=false --set intensity=3 --json");
    ASSERT_EQ(off.code, 0) << off.err;
    const auto o = nlohmann::json::parse(off.out);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(o["color"][k].get<double>(), 0.);
    EXPECT_EQ(o["intensity"].get<double>(), 0.);

    // Realistic (the default): redder the lower the sun.
    const auto high = nlohmann::json::parse(Nimbal("sun info --height 10 --json").out);
    const auto low = nlohmann::json::parse(Nimbal("sun info --height 87 --json").out);
    const auto ratio = [](const nlohmann::json& c) { return c[0].get<double>() / c[2].get<double>(); };
    EXPECT_GT(ratio(low["color"]), 1.5 * ratio(high["color"]));
    EXPECT_GT(high["color"][1].get<double>(), 1e6);
}

TEST_F(SunCli, TextNamesEveryAnswerAndANodeSunLooksUp) {
    const clitest::Outcome r = Nimbal("sun info --set sizeMultiplier=2");
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* line : {"standalone      no\n", "direction       0 0 1\n", "elevation       90 degrees\n",
                             "size            2\n", "intensity       1\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_NE(r.out.find("color           "), std::string::npos);
    EXPECT_NE(r.out.find("viewport color  "), std::string::npos);
}

TEST_F(SunCli, AddSkyPutsAMapInTheEnvironmentAndSavesTheScene) {
    const clitest::Outcome r = Nimbal("sun info --height 30 --add-sky --sky-set turbidity=4 --save s.nscene --json");
    ASSERT_EQ(r.code, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["sky"], "Skylight environment");
    EXPECT_EQ(j["saved"], "s.nscene");
    EXPECT_TRUE(clitest::fs::exists(Path("s.nscene")));
}

TEST_F(SunCli, BadUsageAndRefusedValues) {
    // clang-format off
    const char* usage[] = {
        "sun",                                   // no subcommand
        "sun info --rotation 10",                // rotation needs a height
        "sun info --sky-set turbidity=3",        // nothing to set it on
        "sun info --set intensity",
        "sun info --height abc",
    };
    // clang-format on
    for (const char* args : usage) EXPECT_EQ(Nimbal(args).code, 2) << args;

    // Refused by the sun: one line, exit 1.
    for (const char* args : {"sun info --set intensity=-1", "sun info --set nosuchparam=1"}) {
        const clitest::Outcome r = Nimbal(args);
        EXPECT_EQ(r.code, 1) << args;
        EXPECT_EQ(r.err.rfind("nimbal: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }

    const clitest::Outcome w = Nimbal("sun info --save no/such/folder/s.nscene");
    EXPECT_EQ(w.code, 1);
    EXPECT_NE(w.err.find("cannot write no/such/folder/s.nscene"), std::string::npos) << w.err;
}

}  // namespace
