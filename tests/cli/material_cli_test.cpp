// nimbal material info and strip, and the colour map's preview, as a user
// runs them: the viewport answers of the main and special materials, a ray
// switch with its GI material, a temperature strip, and the exit codes.
#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/Max.h"
#include "run_nimbal.h"

namespace {

class MaterialCli : public clitest::CliFolder {
protected:
    // Runs material info with --json and parses stdout. On a non-zero exit, it records the failure
    // and returns a null json, so the caller can skip that case.
    nlohmann::json Info(const std::string& args) {
        const clitest::Outcome r = Nimbal("material info " + args + " --json");
        EXPECT_EQ(r.code, 0) << r.err;
        return r.code == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
    }
    // Loads a PNG from the folder through the host's bitmap manager. The caller owns the returned
    // bitmap and frees it with DeleteThis.
    Bitmap* Load(const std::string& name) {
        BitmapInfo bi;
        bi.SetName(FromUtf8(File(name)).c_str());
        return TheManager->Load(&bi);
    }
};

TEST_F(MaterialCli, ViewportAnswersAndRequirements) {
    // clang-format off
    const struct {
        std::string args;
        // Some expected values can be checked by hand. levelRefract 0.8 and 0.5 give transparency
        // 0.72 and 0.45, 0.9 x the level in both. levelDiffuse 0.5 halves the default diffuse 0.5
        // to 0.25. levelSelfIllum 2 times a grey of 0.5 gives 1.
        double diffuse, transparency, selfIllum, shininessStrength;
        // requirements is compared as a whole bit set, so any extra or missing flag fails the
        // case. Without giMtl the ray switch answers zeros everywhere. With one, it answers as its
        // GI material would.
        unsigned requirements;
    } cases[] = {
        {"NimbalMtl", 0.5, 0, 0, 0.95, 0x709},
        {"NimbalMtl --set levelRefract=0.8", 0.5, 0.72, 0, 0.95, 0x800709},
        {"NimbalMtl --set levelDiffuse=0.5 --set levelSelfIllum=2 --set colorSelfIllum=0.5,0.5,0.5", 0.25, 0, 1, 0.95,
         0x709},
        {"NimbalPortalMtl", 0, 0.5, 0.5, 0, 0},
        {"NimbalShadowCatcherMtl", 1. / 3, 0, 0.5, 0.475, 0},
        {"NimbalVolumeMtl", 1, 0.7, 0, 0, 0},
        {"NimbalLightMtl --set intensity=3", 0.5, 0, 3, 0, 0},
        {"NimbalRaySwitchMtl", 0, 0, 0, 0, 0},
        {"NimbalRaySwitchMtl --set giMtl=NimbalMtl --set giMtl.levelRefract=0.5", 0.5, 0.45, 0, 0.95, 0x800709},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const nlohmann::json j = Info(c.args);
        // Info has already recorded the failure; a null result only skips field checks that need
        // an object.
        if (j.is_null()) continue;
        EXPECT_NEAR(j["diffuse"][0].get<double>(), c.diffuse, 1e-5);
        EXPECT_NEAR(j["transparency"].get<double>(), c.transparency, 1e-5);
        EXPECT_NEAR(j["selfIllumination"][0].get<double>(), c.selfIllum, 1e-5);
        EXPECT_NEAR(j["shininessStrength"].get<double>(), c.shininessStrength, 1e-5);
        EXPECT_EQ(j["requirements"].get<unsigned>(), c.requirements);
    }
}

TEST_F(MaterialCli, TextAndFailures) {
    const clitest::Outcome r = Nimbal("material info NimbalMtl --set levelRefract=0.8");
    ASSERT_EQ(r.code, 0) << r.err;
    // The text form prints the same 0.72 as the JSON case, padded to a column, and also notes
    // transparency in viewports.
    EXPECT_NE(r.out.find("transparency          0.72\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("transparency in viewports"), std::string::npos) << r.out;

    // clang-format off
    const struct {
        std::string args;
        // Code 1 is a failed operation and must print exactly one line. Code 2 is usage, whose
        // extra hint lines are not counted.
        int code;
        std::string message;
    } failures[] = {
        {"material info NimbalNope", 1, "unknown class: NimbalNope"},
        {"material info NimbalColor", 1, "NimbalColor is not a material"},
        {"material info NimbalMtl --set levelRefract=3", 1, "cannot set levelRefract"},
        {"material info NimbalRaySwitchMtl --set giMtl=NimbalColor", 1, "NimbalColor is not a material"},
        {"material info NimbalMtl --set levelRefract", 2, "NAME=VALUE"},
        {"material info", 2, "CLASSNAME"},
        {"material strip NimbalColor --vary temperature -o x.png", 2, "NAME=FROM:TO"},
    };
    // clang-format on
    for (const auto& f : failures) {
        SCOPED_TRACE(f.args);
        const clitest::Outcome bad = Nimbal(f.args);
        EXPECT_EQ(bad.code, f.code);
        EXPECT_NE(bad.err.find(f.message), std::string::npos) << bad.err;
        if (f.code == 1) {
            EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
        }
    }
}

TEST_F(MaterialCli, TemperatureStripRunsFromRedThroughWhiteToBlue) {
    const clitest::Outcome r = Nimbal(
        "material strip NimbalColor --set method=2 --vary temperature=1000:40000 "
        "--count 40 --height 4 -o strip.png");
    ASSERT_EQ(r.code, 0) << r.err;
    Bitmap* bm = Load("strip.png");
    ASSERT_NE(bm, nullptr);
    ASSERT_EQ(bm->Width(), 40);
    std::vector<BMM_Color_64> row(40);
    bm->GetPixels(0, 0, 40, row.data());
    // The low end must be full red with almost no blue. The high end must be full blue, with red
    // below blue.
    EXPECT_EQ(row.front().r, 65535);
    EXPECT_LT(row.front().b, 1000);
    EXPECT_EQ(row.back().b, 65535);
    EXPECT_LT(row.back().r, row.back().b);
    // Bitmaps from Load are freed here, since the manager hands ownership to the caller.
    bm->DeleteThis();

    // The colour map's own preview at one temperature is its one pixel.
    const clitest::Outcome one = Nimbal("preview NimbalColor --set method=2 --set temperature=1900 -o one.png");
    ASSERT_EQ(one.code, 0) << one.err;
    Bitmap* px = Load("one.png");
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px->Width(), 1);
    BMM_Color_64 c;
    px->GetPixels(0, 0, 1, &c);
    EXPECT_EQ(c.r, 65535);
    EXPECT_GT(c.r, c.g);
    EXPECT_GT(c.g, c.b);
    px->DeleteThis();
}

}  // namespace
