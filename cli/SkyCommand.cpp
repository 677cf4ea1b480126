// nimbal sky: the core's sky models as a picture.
#include "Commands.h"

namespace cli {

void addSkyCommand(CLI::App& app) { (void)app; }

}  // namespace cli
