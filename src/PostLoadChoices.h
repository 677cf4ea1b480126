// What the post-load callbacks do to choices a scene file holds: a value
// outside those its control writes (a damaged file) would stop display or
// rendering at the internal assertion, so it goes back to its default.
#pragma once

#include <initializer_list>

#include "host/Max.h"

namespace Nimbal {

// Writes a value for the whole animation: keys would keep the old one
// elsewhere in time.
void setEverywhere(IParamBlock2* pb, ParamID id, int value);

// Back to `fallback`, keys and all, when the value or any key lies outside
// low..high.
void keepToChoice(IParamBlock2* pb, ParamID id, int low, int high, int fallback);

// The same where the choice's values are not a run.
void keepToChoice(IParamBlock2* pb, ParamID id, std::initializer_list<int> values, int fallback);

}  // namespace Nimbal
