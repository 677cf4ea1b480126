// The sky dome as the core's sky shader sees it, drawn as a fisheye picture.
#pragma once

#include <cstdint>
#include <functional>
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

// How a picture lays the directions out.
enum class Projection {
    Fisheye,     // the upper hemisphere seen from above, as above
    MirrorBall,  // the material editor's ball: the dome inside, the ground in the corners
};

// The sun as a picture draws it over the sky.
struct DomeSun {
    bool present = false;
    Nimbal::Dir direction = Nimbal::Dir::UNIT_Z;
    float angularRadius = 0.f;
    // The disk's radiance along a direction, and its average colour (drawn
    // when the disk has to be enlarged to show).
    std::function<Nimbal::Rgb(const Nimbal::Dir&)> disk;
    Nimbal::Rgb average;
};

// Any radiance over directions (a sky map as a render sees it, say) drawn
// as DrawSkyDome draws the core's sky. The mirror ball shows no sun disk,
// as the material editor does not.
SkyPicture DrawDome(const std::function<Nimbal::Rgb(const Nimbal::Dir&)>& sky, const DomeSun& sun, int size,
                    float exposure, Projection projection = Projection::Fisheye, float minSunPixels = 2.f);

// The mirror ball's direction at (u, v) of the unit square (v up): the
// centre looks up, the inscribed circle is the horizon, beyond it the ball
// shows the lower half.
Nimbal::Dir MirrorBallDirection(double u, double v);

// A 16-bit linear PNG (gAMA 1.0); a Failure when it cannot be written.
void WriteLinearPng(const SkyPicture& picture, const std::string& path);

// The direction a pixel centre of the picture looks at (x, y in pixels from
// the top-left corner); false outside the dome.
bool FisheyeDirection(double x, double y, int size, Nimbal::Dir& direction);

}  // namespace cli
