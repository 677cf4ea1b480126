// nimbal camera draw as a user runs it: the picture, the focus plane's
// half-extents it reports, and the usual exit codes.
#include <filesystem>
#include <string>

#include "run_nimbal.h"

namespace {

class CameraCli : public clitest::CliFolder {};

TEST_F(CameraCli, DrawsTheConeAndTheFocusPlaneOfTheFrustum) {
    // Each case pairs arguments with a line the output must contain; at 90 degrees the half-width
    // equals the focus distance and the half-height scales by height over width, 480 / 640 of 100
    // giving 75, while a height of 0 gives a square. The last case expects no plane because the
    // focus override is off.
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--fov 90 --focus 100 --render 640 480", "focus plane at 100: half-extents 100 x 75"},
        {"--fov 90 --focus 100 --render 640 0", "focus plane at 100: half-extents 100 x 100"},
        {"--fov 90 --set useOverrideFocus=1 --set overrideFocusDistance=50 --render 400 400",
         "focus plane at 50: half-extents 50 x 50"},
        {"--fov 60", "no focus plane: the modifier's useOverrideFocus is off"},
    };
    for (const auto& c : cases) {
        const clitest::Outcome r = Nimbal(std::string("camera draw ") + c.args + " -o cam.png --size 200");
        ASSERT_EQ(r.code, 0) << c.args << "\n" << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
        // The picture must exceed 100 bytes and is removed afterwards so the next case cannot pass
        // on the previous file.
        EXPECT_GT(std::filesystem::file_size(Path("cam.png")), 100u);
        std::filesystem::remove(Path("cam.png"));
    }
}

TEST_F(CameraCli, BadUsageIsRefused) {
    for (const char* args :
         {"camera draw --fov 0 -o a.png", "camera draw --focus 10", "camera draw --set nope=1 -o a.png"}) {
        const clitest::Outcome r = Nimbal(args);
        EXPECT_NE(r.code, 0) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_FALSE(std::filesystem::exists(Path("a.png"))) << args;
    }
}

}  // namespace
