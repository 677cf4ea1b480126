// Rays from the camera: a pinhole looking along its node's -Z, +Y up, with
// the horizontal field of view across the image's width.
#pragma once

#include <algorithm>
#include <cmath>

#include "RenderScene.h"

namespace Nimbal::render {

class PinholeCamera {
public:
    PinholeCamera(const CameraSetup& setup, int width, int height)
        : origin_(setup.toWorld.r[3]),
          x_(normalize(setup.toWorld.r[0])),
          y_(normalize(setup.toWorld.r[1])),
          z_(normalize(setup.toWorld.r[2])),
          width_(float(width)),
          height_(float(height)),
          tanHalf_(std::tan(setup.horizontalFov * 0.5f)) {}

    V3 origin() const { return origin_; }
    // The unit direction through image point (px, py), pixels from the top
    // left corner.
    V3 direction(float px, float py) const {
        const float sx = (2.f * px / width_ - 1.f) * tanHalf_;
        const float sy = (1.f - 2.f * py / height_) * tanHalf_ * height_ / width_;
        return normalize(x_ * sx + y_ * sy - z_);
    }
    // World size of one pixel at unit distance.
    float pixelAngle() const { return 2.f * tanHalf_ / width_; }

private:
    V3 origin_, x_, y_, z_;
    float width_, height_, tanHalf_;
};

}  // namespace Nimbal::render
