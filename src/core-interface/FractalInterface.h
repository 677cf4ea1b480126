// What the renderer and tools ask of the fractal object beyond its parameter
// block: the core's volume record at a time, and how many workers its full
// viewport preview uses. Found through the host's interface lookup by id.
#pragma once

#include "core-interface/Volume.h"
#include "host/ParamBlock.h"
#include "host/Types.h"

namespace Nimbal {

inline constexpr Interface_ID FRACTAL_VOLUME_INTERFACE_ID(0x03982738, 0x28370296);

class IFractalVolume : public BaseInterface {
public:
    Interface_ID GetID() override { return FRACTAL_VOLUME_INTERFACE_ID; }

    // The record filled from the parameters at t; `valid` is narrowed by
    // every value read. The density map it points to is the object's and
    // lives as long as the object.
    virtual VolumeFractalData volumeData(TimeValue t, Interval& valid) = 0;
    // Workers of the full preview; 0 or less is one per processor.
    virtual void setPreviewThreads(int threads) = 0;
    virtual int previewThreads() const = 0;
};

}  // namespace Nimbal
