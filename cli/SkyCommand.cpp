// nimbal sky: the core's sky models as a picture.
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "SkyPicture.h"

namespace cli {

namespace {

struct SkyOptions {
    std::string model = "hosek";
    double elevation = 0.;
    double azimuth = 0.;
    double turbidity = 2.5;
    double exposure = 5.;
    int size = 512;
    std::string output;
    bool json = false;
};

const std::map<std::string, int> MODELS = {
    {"preetham", Nimbal::SkyParams::PREETHAM},
    {"artist", Nimbal::SkyParams::RAWA_FAKE},
    {"hosek", Nimbal::SkyParams::HOSEK_WILKIE},
};

nlohmann::json ToJson(const Nimbal::Rgb& c) { return {c.x, c.y, c.z}; }

void Run(const SkyOptions& o) {
    Nimbal::SkyParams params;
    params.model = MODELS.at(o.model);
    params.turbidity = float(o.turbidity);
    Nimbal::Sun sun;
    sun.present = 1;
    const double el = o.elevation * M_PI / 180., az = o.azimuth * M_PI / 180.;
    sun.direction = Nimbal::Dir(float(std::cos(el) * std::cos(az)), float(std::cos(el) * std::sin(az)),
                                float(std::sin(el)));
    Nimbal::SkyShader shader;
    shader.init(&params, &sun);

    WriteLinearPng(DrawSkyDome(shader, o.size, float(o.exposure)), o.output);

    if (o.json) {
        nlohmann::json j = {
            {"model", o.model},
            {"elevation", o.elevation},
            {"azimuth", o.azimuth},
            {"turbidity", shader.params().turbidity},
            {"exposure", o.exposure},
            {"size", o.size},
            {"output", o.output},
            {"zenith", ToJson(shader.evalSky(Nimbal::Dir::UNIT_Z))},
            {"sunColor", ToJson(shader.avgSunColor(1000))},
        };
        std::cout << j.dump(2) << "\n";
    }
}

}  // namespace

void addSkyCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "sky", "Draw the sky dome of one of the core's sky models, with its sun, as a linear 16-bit fisheye PNG");
    auto o = std::make_shared<SkyOptions>();
    cmd->add_option("--model", o->model, "Sky model")
        ->check(CLI::IsMember({"hosek", "preetham", "artist"}))
        ->capture_default_str();
    cmd->add_option("--elevation", o->elevation, "Sun elevation above the horizon, degrees")
        ->required()
        ->check(CLI::Range(-90., 90.));
    cmd->add_option("--azimuth", o->azimuth, "Sun azimuth, degrees from +X towards +Y (+X is right, +Y up)")
        ->check(CLI::Range(-360., 360.))
        ->capture_default_str();
    cmd->add_option("--turbidity", o->turbidity, "Haze, from 1 (clear) to 10 (Preetham: from 1.7)")
        ->check(CLI::Range(1., 10.))
        ->capture_default_str();
    cmd->add_option("--exposure", o->exposure, "Exposure value: pixels are radiance × 2^-EV")
        ->check(CLI::Range(-30., 60.))
        ->capture_default_str();
    cmd->add_option("--size", o->size, "Picture width and height, pixels")
        ->check(CLI::Range(16, 4096))
        ->capture_default_str();
    cmd->add_option("-o,--output", o->output, "PNG file to write")->required();
    cmd->add_flag("--json", o->json, "Print the settings, the zenith radiance and the sun colour as JSON");
    cmd->callback([o] { Run(*o); });
}

}  // namespace cli
