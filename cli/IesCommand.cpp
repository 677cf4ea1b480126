// nimbal ies: photometric files as the core reads them.
#include "Commands.h"

namespace cli {

void addIesCommand(CLI::App& app) { (void)app; }

}  // namespace cli
