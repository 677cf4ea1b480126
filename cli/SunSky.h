// A sun with its sky, made as a user makes them: the sun through its
// descriptor, the sky by pressing the sun's "Add NimbalSky environment".
#pragma once

#include "host/Max.h"

namespace cli {

// Presses "Add NimbalSky environment" in the sun's open rollouts; the map it
// put in the environment, or null when the button did nothing.
Texmap* PressAddSky(ReferenceTarget* sun, ClassDesc* cd);

}  // namespace cli
