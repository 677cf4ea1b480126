#pragma once

#include "AfterLoad.h"
#include "host/Max.h"

namespace Nimbal {

class Scatter;

// Converts the values of a block saved by an older version, once the whole
// scene is loaded, then deletes itself.
class ScatterPostLoad : public AfterLoadCallback<Scatter> {
public:
    using AfterLoadCallback::AfterLoadCallback;
};

}  // namespace Nimbal
