#pragma once

#include <cstdint>

#include "core-interface/DirectionDistribution.h"
#include "core-interface/FileReader.h"
#include "core-interface/Object.h"
#include "core-interface/Stack.h"
#include "core-interface/String.h"

namespace Nimbal {

// Exception codes of the photometric parser. The light tells a missing file
// (retried at every redraw) from a bad one by these.
inline constexpr int IES_FILE_NOT_FOUND = 456;
inline constexpr int IES_INVALID_FILE = 457;

// The photometric type field of the file.
enum class IesPhotometricType : int32_t { C = 1, B = 2, A = 3 };

// What the horizontal angles cover, and so how the rest of the circle is
// filled in.
enum class IesSymmetry : int32_t {
    None,       // 0-360: nothing mirrored
    Quadrant,   // 0-90: mirrored about the 0-180 and the 90-270 planes
    Bilateral,  // 0-180 (or 90-270): mirrored about the plane at its ends
    Full,       // one horizontal angle: the same in every plane
};

// "none", "quadrant", "bilateral", "full".
const char* iesSymmetryName(IesSymmetry symmetry) noexcept;

// A header line before TILT: "[NAME] value", or free text (1986 files) with
// an empty name.
struct IesKeyword {
    String name;
    String value;
};

// Lamp output against lamp tilt (TILT=INCLUDE). Kept, not applied: the
// factor depends on how the luminaire is mounted in the scene.
struct IesTilt {
    bool included = false;
    int32_t lampGeometry = 0;  // 1 vertical base-up/down, 2 horizontal, 3 horizontal rotated
    Stack<float> angles;       // degrees, strictly increasing
    Stack<float> factors;      // multipliers of the lamp output, >= 0
};

// A parsed photometric file.
struct IesLight : Object {
    int32_t revision = 0;  // 1986, 1991, 1995, 2002 or 2019
    IesPhotometricType photometricType = IesPhotometricType::C;
    IesSymmetry symmetry = IesSymmetry::Full;

    int32_t lampCount = 0;
    double lumensPerLamp = 0.0;                      // -1: absolute photometry (no rated lamp)
    double multiplier = 1.0;                         // applied to the distribution
    int32_t unitsType = 1;                           // 1 feet, 2 metres
    double width = 0.0, length = 0.0, height = 0.0;  // negative: round
    double ballastFactor = 1.0;                      // applied to the distribution
    double ballastLampFactor = 1.0;                  // "future use" since 1995; kept only
    double inputWatts = 0.0;

    int32_t verticalCount = 0;
    int32_t horizontalCount = 0;
    float candelaMax = 0.0f;  // after multiplier and ballast factor

    Stack<IesKeyword> keywords;
    IesTilt tilt;
    // Candela (file value x multiplier x ballast factor).
    SharedRef<Abstract::DirectionDistribution> distribution;

    // lampCount x lumensPerLamp, or -1 for absolute photometry.
    double totalLumens() const noexcept { return lumensPerLamp < 0.0 ? -1.0 : lampCount * lumensPerLamp; }
};

class IesParser {
public:
    // Reads an LM-63 file (1986, 1991, 1995, 2002 or 2019 layout) from an
    // opened reader. Throws Exception IES_FILE_NOT_FOUND when the reader has
    // no file open, IES_INVALID_FILE with a reason for anything else; the
    // reason starts with "line N: " when a line is at fault.
    static IesLight parseIesLight(FileReader& reader);
};

}  // namespace Nimbal
