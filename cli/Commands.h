// The subcommands of the `nimbal` tool.
#pragma once

#include <CLI/CLI.hpp>

namespace cli {

// These register subcommands on `app`; CLI11 matches only subcommands registered before `app`
// parses the command line, so they must be called first.
void addClassesCommand(CLI::App& app);
void addParamsCommand(CLI::App& app);
void addDemoCommand(CLI::App& app);
void addPreviewCommand(CLI::App& app);
void addProxyCommand(CLI::App& app);
void addScatterCommand(CLI::App& app);
void addIesCommand(CLI::App& app);
void addSkyCommand(CLI::App& app);
void addSunCommand(CLI::App& app);
void addLightCommand(CLI::App& app);
void addFractalCommand(CLI::App& app);
void addMaterialCommand(CLI::App& app);
void addCameraCommand(CLI::App& app);
void addRenderCommand(CLI::App& app);

}  // namespace cli
