// nimbal render: a saved scene loaded as the host loads it and rendered by
// the renderer stand-in through the interfaces a production renderer uses;
// the picture in linear 16-bit PNG, and in OpenEXR when asked.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "ImageFiles.h"
#include "PluginHost.h"
#include "ProgressBar.h"
#include "renderer/Render.h"

namespace cli {

namespace {

// Filled by CLI11 before Run; the initial values are the defaults when an option is absent, and
// threads 0 means every processor, as the help says.
struct RenderCommandOptions {
    std::string scene;
    std::string output;
    std::string camera;
    std::vector<int> size{640, 480};
    int spp = 16;
    int threads = 0;
    uint64_t seed = 1;
    bool exr = false;
    bool srgb = false;
    bool json = false;
};

// replace_extension swaps the last extension: "out/pic.png" gives "out/pic.exr", and a name
// without one gets ".exr" appended.
std::string ExrPathFor(const std::string& png) { return std::filesystem::path(png).replace_extension(".exr").string(); }

// Each side may be up to 16384, so the product is checked here: 8192 x 8192 is exactly 1 << 26 and
// passes, 16384 x 4097 fails. The product is taken in int64_t so it cannot overflow int.
void Run(const RenderCommandOptions& o) {
    // Three floats a pixel: 64 million pixels are 768 MB already.
    if (int64_t(o.size[0]) * int64_t(o.size[1]) > (int64_t(1) << 26))
        throw CLI::ValidationError("--size", "at most 67108864 pixels (8192 x 8192)");
    PluginHost::Get();
    // Held for the whole of Run, so its destructor runs after the outputs are written, and also
    // when a later step throws.
    const SceneReset reset;
    Interface* ip = GetCOREInterface();
    std::string error;
    if (!ip->LoadFromFile(FromUtf8(o.scene), error)) throw Failure{"cannot load " + o.scene + ": " + error};

    Nimbal::RenderOptions options;
    options.width = o.size[0];
    options.height = o.size[1];
    options.samplesPerPixel = o.spp;
    options.threads = o.threads;
    options.seed = o.seed;
    options.camera = o.camera;
    ProgressBar bar(100, !o.json, true);
    // The fraction is clamped before scaling: 0.456 becomes 46, and any value above 1 shows as
    // 100.
    options.progress = [&bar](double done) {
        bar.Update(std::lround(std::clamp(done, 0.0, 1.0) * 100.0), "rendering");
    };
    Nimbal::RenderImage image;
    try {
        image = Nimbal::renderScene(ip, ip->GetTime(), options);
    } catch (const Nimbal::RenderError& e) {
        throw Failure{"cannot render " + o.scene + ": " + e.what()};
    }

    // The PNG is either linear 16-bit or sRGB 8-bit; the EXR, when asked, is written from the same
    // linear pixels.
    if (o.srgb) WriteSrgbPng8(image.rgb.data(), image.width, image.height, o.output);
    else WriteLinearPng16(image.rgb.data(), image.width, image.height, o.output);
    // Left empty without --exr, so the last printf's third %s prints nothing.
    const std::string exr = o.exr ? ExrPathFor(o.output) : std::string();
    if (o.exr) WriteExr(image.rgb.data(), image.width, image.height, exr);

    const Nimbal::RenderStats& s = image.stats;
    // A zero duration reports zero rays a second instead of dividing by zero.
    const double raysPerSecond = s.seconds > 0.0 ? double(s.rays) / s.seconds : 0.0;
    if (o.json) {
        nlohmann::json j = {
            {"scene", o.scene},
            {"camera", image.camera},
            {"width", image.width},
            {"height", image.height},
            {"spp", o.spp},
            {"seed", o.seed},
            {"rays", s.rays},
            {"seconds", s.seconds},
            {"raysPerSecond", raysPerSecond},
            {"meshes", s.meshes},
            {"instances", s.instances},
            {"triangles", s.triangles},
            {"sceneBytes", s.sceneBytes},
            {"png", o.output},
        };
        if (o.exr) j["exr"] = exr;
        std::cout << j.dump(2) << "\n";
        // The JSON replaces the text report entirely.
        return;
    }
    // The "camera " + name temporary lives until printf returns, so its c_str stays valid.
    std::printf("rendered %s through %s, %dx%d at %d samples per pixel: %llu meshes, %llu instances, %llu triangles\n",
                o.scene.c_str(), image.camera.empty() ? "the default view" : ("camera " + image.camera).c_str(),
                image.width, image.height, o.spp, static_cast<unsigned long long>(s.meshes),
                static_cast<unsigned long long>(s.instances), static_cast<unsigned long long>(s.triangles));
    std::printf("traced %llu rays in %.2f s (%.3g million a second)\n", static_cast<unsigned long long>(s.rays),
                s.seconds, raysPerSecond / 1e6);
    std::printf("wrote %s%s%s\n", o.output.c_str(), o.exr ? " and " : "", exr.c_str());
}

}  // namespace

void addRenderCommand(CLI::App& app) {
    // A shared_ptr so the options outlive this function: the callback holds a copy.
    auto o = std::make_shared<RenderCommandOptions>();
    auto* cmd = app.add_subcommand(
        "render", "Render a saved scene with the renderer stand-in to a linear 16-bit PNG (and OpenEXR with --exr)");
    cmd->add_option("scene", o->scene, "Scene file (.nscene)")->required();
    cmd->add_option("-o,--output", o->output, "PNG file to write")->required();
    cmd->add_option("--camera", o->camera,
                    "Camera node to look through (default: the scene's first camera, else a view of the whole scene)");
    // Exactly two values, each checked alone; their product is checked in Run.
    cmd->add_option("--size", o->size, "Width and height in pixels (default 640 480)")
        ->expected(2)
        ->check(CLI::Range(1, 16384));
    cmd->add_option("--spp", o->spp, "Samples per pixel (default 16)")->check(CLI::Range(1, 1 << 20));
    cmd->add_option("--threads", o->threads, "Threads (default: every processor); the picture does not depend on it")
        ->check(CLI::Range(0, 1024));
    cmd->add_option("--seed", o->seed, "Seed of the samples (default 1)");
    cmd->add_flag("--exr", o->exr, "Also write the linear picture as OpenEXR (full floats) beside the PNG");
    cmd->add_flag("--srgb", o->srgb,
                  "Write the PNG for viewing instead: 8-bit, sRGB-encoded (the EXR, when asked, stays linear)");
    cmd->add_flag("--json", o->json, "Print the figures as JSON (no progress bar)");
    cmd->callback([o] { Run(*o); });
}

}  // namespace cli
