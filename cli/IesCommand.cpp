// nimbal ies: photometric files as the core reads them.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Commands.h"
#include "IesPlot.h"
#include "PluginHost.h"
#include "core-interface/Exception.h"
#include "core-interface/FileReader.h"
#include "core-interface/Ies.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;

// The profile, or a Failure naming the file and the parser's reason.
Nimbal::IesLight Parse(const std::string& file) {
    // The path is converted from UTF-8 for the core's reader, and any Nimbal::Exception from the
    // parser is turned into a Failure.
    Nimbal::FileReader reader(Nimbal::String::fromUtf8(file));
    try {
        return Nimbal::IesParser::parseIesLight(reader);
    } catch (const Nimbal::Exception& e) {
        // A missing file gets the shorter message; every other code keeps the parser's own text.
        if (e.getCode() == Nimbal::IES_FILE_NOT_FOUND) throw Failure{"cannot open " + file};
        throw Failure{file + ": " + e.getMessage().toUtf8()};
    }
}

// The shortest decimal that reads back to the value.
std::string Text(double v) {
    // std::to_chars without a format gives the shortest text that reads back to the same value; 32
    // characters hold any double or float.
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}
std::string Text(float v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}
// Reparsing the shortest text stores the JSON number as it reads. Float 0.1f widened directly to
// double would print as 0.100000001490116..., but its text "0.1" reparsed prints as 0.1.
Json Number(double v) { return std::strtod(Text(v).c_str(), nullptr); }
Json Number(float v) { return std::strtod(Text(v).c_str(), nullptr); }

// Any value outside the three enumerators falls through to "?".
const char* TypeName(Nimbal::IesPhotometricType type) {
    switch (type) {
    case Nimbal::IesPhotometricType::C:
        return "C";
    case Nimbal::IesPhotometricType::B:
        return "B";
    case Nimbal::IesPhotometricType::A:
        return "A";
    }
    return "?";
}

// Parses once, then prints either an ordered JSON object or aligned text lines. Both use the first
// and last vertical and horizontal angles as the ranges.
void Info(const std::string& file, bool json) {
    const Nimbal::IesLight light = Parse(file);
    const auto& vertical = light.distribution->verticalAngles();
    const auto& horizontal = light.distribution->horizontalAngles();
    const std::string symmetry = Nimbal::iesSymmetryName(light.symmetry);
    if (json) {
        Json keywords = Json::array();
        for (const Nimbal::IesKeyword& k : light.keywords)
            keywords.push_back({{"name", k.name.toUtf8()}, {"value", k.value.toUtf8()}});
        // ordered_json keeps the keys in the order written here. A negative lumens-per-lamp marks
        // absolute photometry; units type 1 prints as feet and any other value as meters.
        const Json out{{"file", file},
                       {"revision", light.revision},
                       {"photometricType", TypeName(light.photometricType)},
                       {"symmetry", symmetry},
                       {"verticalAngles", light.verticalCount},
                       {"horizontalAngles", light.horizontalCount},
                       {"verticalRange", Json::array({Number(vertical[0]), Number(vertical.top())})},
                       {"horizontalRange", Json::array({Number(horizontal[0]), Number(horizontal.top())})},
                       {"lamps", light.lampCount},
                       {"lumensPerLamp", Number(light.lumensPerLamp)},
                       {"lumens", Number(light.totalLumens())},
                       {"absolutePhotometry", light.lumensPerLamp < 0},
                       {"multiplier", Number(light.multiplier)},
                       {"ballastFactor", Number(light.ballastFactor)},
                       {"inputWatts", Number(light.inputWatts)},
                       {"candelaMax", Number(light.candelaMax)},
                       {"units", light.unitsType == 1 ? "feet" : "meters"},
                       {"opening", Json::array({Number(light.width), Number(light.length), Number(light.height)})},
                       {"tilt", light.tilt.included ? "include" : "none"},
                       {"tiltAngles", light.tilt.angles.size()},
                       {"keywords", keywords}};
        std::cout << out.dump(2) << "\n";
        return;
    }
    std::cout << "file:               " << file << "\n"
              << "revision:           LM-63-" << light.revision << "\n"
              << "photometric type:   " << TypeName(light.photometricType) << "\n"
              << "symmetry:           " << symmetry << "\n"
              << "vertical angles:    " << light.verticalCount << " (" << Text(vertical[0]) << " to "
              << Text(vertical.top()) << ")\n"
              << "horizontal angles:  " << light.horizontalCount << " (" << Text(horizontal[0]) << " to "
              << Text(horizontal.top()) << ")\n";
    // With absolute photometry no lumen figure is printed, only the lamp count, made plural for
    // any count other than 1.
    if (light.lumensPerLamp < 0)
        std::cout << "lumens:             absolute photometry (" << light.lampCount << " lamp"
                  << (light.lampCount == 1 ? "" : "s") << ")\n";
    else
        std::cout << "lumens:             " << Text(light.totalLumens()) << " (" << light.lampCount << " x "
                  << Text(light.lumensPerLamp) << ")\n";
    std::cout << "multiplier:         " << Text(light.multiplier) << "\n"
              << "maximum candela:    " << Text(light.candelaMax) << "\n"
              << "tilt:               "
              << (light.tilt.included ? "included (" + std::to_string(light.tilt.angles.size()) + " angles, kept)"
                                      : std::string("none"))
              << "\n";
}

}  // namespace

// With require_subcommand(1), `ies` on its own is an error: exactly one of info or plot must
// follow.
void addIesCommand(CLI::App& app) {
    auto* ies = app.add_subcommand("ies", "Photometric (IES LM-63) files as the renderer core reads them");
    ies->require_subcommand(1);

    auto* info =
        ies->add_subcommand("info", "Revision, type, symmetry, angle counts, lumens and peak candela of a file");
    // The values live in shared_ptrs held by the callbacks, because parsing fills them after this
    // function returns.
    auto infoFile = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    info->add_option("FILE", *infoFile, "IES file")->required();
    info->add_flag("--json", *json, "Print JSON");
    info->callback([infoFile, json] { Info(*infoFile, *json); });

    auto* plot = ies->add_subcommand("plot", "Draw the C0-C180 and C90-C270 planes as a polar diagram (PNG)");
    auto plotFile = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    auto size = std::make_shared<int>(600);
    plot->add_option("FILE", *plotFile, "IES file")->required();
    plot->add_option("-o,--output", *out, "PNG file to write")->required();
    // The size is range-checked against the plot's limits here, and WriteIesPlot checks it again.
    // capture_default_str makes the help show 600.
    plot->add_option("--size", *size, "Picture width and height in pixels")
        ->check(CLI::Range(kIesPlotMinSize, kIesPlotMaxSize))
        ->capture_default_str();
    plot->callback([plotFile, out, size] {
        // Only the parsed distribution is drawn; the rest of the profile goes unused here.
        const Nimbal::IesLight light = Parse(*plotFile);
        WriteIesPlot(*light.distribution, *out, *size);
        std::cout << "wrote " << *out << " (" << *size << "x" << *size << ")\n";
    });
}

}  // namespace cli
