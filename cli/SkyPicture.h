// The sky dome as the core's sky shader sees it, drawn as a fisheye picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core-interface/Sky.h"

namespace cli {

// Upper hemisphere in an equidistant fisheye seen from above: zenith in the
// centre, horizon on the inscribed circle, +X to the right, +Y up; black
// outside the circle. Pixels are linear RGB, radiance × 2^-exposure; values
// above 1 come back to 1 by their largest channel, fading towards white. The
// sun's disk is added to the sky, drawn at least `minSunPixels` in radius so
// that it shows at any size.
struct SkyPicture {
    int size = 0;
    std::vector<uint16_t> rgb;  // size × size × 3, rows top to bottom
};

SkyPicture DrawSkyDome(const Nimbal::SkyShader& shader, int size, float exposure, float minSunPixels = 2.f);

// A 16-bit linear PNG (gAMA 1.0); a Failure when it cannot be written.
void WriteLinearPng(const SkyPicture& picture, const std::string& path);

// The direction a pixel centre of the picture looks at (x, y in pixels from
// the top-left corner); false outside the dome.
bool FisheyeDirection(double x, double y, int size, Nimbal::Dir& direction);

}  // namespace cli
