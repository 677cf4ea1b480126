/*
 * Renders radiance over directions into a square picture of 16-bit linear RGB. The picture is
 * either an equidistant fisheye of the upper hemisphere or a mirror ball. DrawSkyDome packs a
 * SkyShader's sky into a callback and its sun into a DomeSun, then hands both to DrawDome.
 * DrawDome takes 2×2 samples per pixel and maps each one to a direction through FisheyeDirection
 * or MirrorBallDirection. It adds the sun disk where it applies, scales by the exposure and pulls
 * over-bright values back below 1. WriteLinearPng passes the finished buffer to WriteLinearPng16.
 */
#include "SkyPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ImageFiles.h"

namespace cli {

using Nimbal::Dir;
using Nimbal::Rgb;

namespace {

// The angle from the zenith to the horizon; on the fisheye a radius of 1 is this angle.
constexpr double HALF_PI = 1.57079632679489661923;

// Clamps to [0, 1] and rounds onto 0..65535; 0.5 gives lround(32767.5) = 32768.
uint16_t ToWord(float v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.f, 1.f) * 65535.f)); }

}  // namespace

// Pixel coordinates go to a [-1, 1] square, with v flipped so that +Y is up. The angle from the
// zenith grows linearly with the radius. With size 100, x = 75 and y = 50 give u = 0.5, v = 0, r =
// 0.5 and theta = π/4, so the direction is (0.707, 0, 0.707).
bool FisheyeDirection(double x, double y, int size, Dir& direction) {
    const double u = 2. * x / size - 1.;
    const double v = 1. - 2. * y / size;
    const double r = std::sqrt(u * u + v * v);
    // Beyond the inscribed circle the direction is left untouched.
    if (r > 1.) return false;
    const double theta = r * HALF_PI;
    const double phi = std::atan2(v, u);
    direction =
        Dir(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)), float(std::cos(theta)));
    return true;
}

// Inside the unit circle rho is the sine of the angle from the zenith. Past the circle rho folds
// back as 2 − rho and z turns negative. (1, 0.5) is the horizon (1, 0, 0). The corner (1, 1) has
// rho ≈ 1.414, which becomes 0.586 with z ≈ −0.81.
Dir MirrorBallDirection(double u, double v) {
    // Clamping keeps rho at most √2, so the folded rho never drops below about 0.586.
    const double x = std::clamp(2. * u - 1., -1., 1.), y = std::clamp(2. * v - 1., -1., 1.);
    const double a = std::atan2(y, x);
    double rho = std::sqrt(x * x + y * y);
    const bool lower = rho > 1.;
    if (lower) rho = 2. - rho;
    // max(0, …) keeps sqrt's argument non-negative when rounding pushes rho just past 1.
    const double z = std::sqrt(std::max(0., 1. - rho * rho));
    return Dir(float(rho * std::cos(a)), float(rho * std::sin(a)), float(lower ? -z : z));
}

SkyPicture DrawSkyDome(const Nimbal::SkyShader& shader, int size, float exposure, float minSunPixels) {
    DomeSun sun;
    sun.present = shader.hasSun();
    sun.direction = shader.sunDirection();
    sun.angularRadius = shader.sunAngularRadius();
    // Both lambdas hold the shader by reference, and they are only called inside the DrawDome call
    // below.
    sun.disk = [&shader](const Dir& d) { return shader.evalSunDisk(d); };
    sun.average = shader.hasSun() ? shader.avgSunColor(256) : Rgb::BLACK;
    return DrawDome([&shader](const Dir& d) { return shader.evalSky(d); }, sun, size, exposure, Projection::Fisheye,
                    minSunPixels);
}

SkyPicture DrawDome(const std::function<Rgb(const Dir&)>& sky, const DomeSun& domeSun, int size, float exposure,
                    Projection projection, float minSunPixels) {
    SkyPicture pic;
    pic.size = size;
    // Zero-filled, so pixels with no sample inside the dome stay black.
    pic.rgb.assign(size_t(size) * size_t(size) * 3, 0);
    // Exposure 1 halves the radiance, and −1 doubles it.
    const float scale = std::exp2(-exposure);
    const bool ball = projection == Projection::MirrorBall;

    // Where the sun lands, and how large its disk is drawn.
    const Dir sun = domeSun.direction;
    // The sun is drawn only on the fisheye, only when a disk function exists and only while its
    // centre is not more than angularRadius below z = 0. This lets the upper edge of a setting
    // disk still show.
    const bool sunUp = !ball && domeSun.present && domeSun.disk && sun.z > -domeSun.angularRadius;
    // Inverts FisheyeDirection to find the sun's pixel: theta/HALF_PI is the radius fraction and y
    // is flipped. A sun at the zenith lands on (size/2, size/2). The clamp keeps acos in its
    // domain.
    const double sunTheta = std::acos(std::clamp(double(sun.z), -1., 1.));
    const double sunPhi = std::atan2(double(sun.y), double(sun.x));
    const double sunX = (1. + sunTheta / HALF_PI * std::cos(sunPhi)) * size / 2.;
    const double sunY = (1. - sunTheta / HALF_PI * std::sin(sunPhi)) * size / 2.;
    // The disk's radius in pixels on the equidistant scale. With size 512 and a radius of 0.00465
    // it comes to about 0.76 pixels, which is below the default 2, so the disk is enlarged.
    const double trueRadius = domeSun.angularRadius / HALF_PI * size / 2.;
    const bool enlarged = trueRadius < minSunPixels;
    // An enlarged disk shows the disk's average colour.
    const Rgb flatSun = sunUp && enlarged ? domeSun.average : Rgb::BLACK;

    // Four samples per pixel, at sub-pixel offsets 0.25 and 0.75.
    constexpr int SS = 2;  // samples per pixel side
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            Rgb sum;
            int inside = 0;
            for (int sy = 0; sy < SS; ++sy) {
                for (int sx = 0; sx < SS; ++sx) {
                    const double x = px + (sx + 0.5) / SS, y = py + (sy + 0.5) / SS;
                    Dir d;
                    if (ball) {
                        d = MirrorBallDirection(x / size, 1. - y / size);
                    } else if (!FisheyeDirection(x, y, size, d)) {
                        // Samples outside the circle are not counted in `inside`.
                        continue;
                    }
                    ++inside;
                    Rgb c = sky(d);
                    if (sunUp) {
                        if (!enlarged) {
                            c += domeSun.disk(d);
                        } else if (std::hypot(x - sunX, y - sunY) <= minSunPixels) {
                            // The enlarged sun is a flat disk of radius minSunPixels around the
                            // sun's pixel, tested per sample.
                            c += flatSun;
                        }
                    }
                    sum += c;
                }
            }
            // Pixels whose samples all fall outside the circle keep the zero fill.
            if (inside == 0) continue;
            // Dividing by all four samples rather than by `inside` darkens rim pixels in
            // proportion, which smooths the circle's edge.
            Rgb c = sum * (scale / (SS * SS));
            // Over-bright pixels keep their hue and fade towards white the
            // brighter they are, so that the sun shows its colour and still
            // outshines the sky around it.
            const float peak = c.maxChannel();
            if (peak > 1.f) {
                const Rgb hue = c / peak;
                // The hue's largest channel is 1, and the blend towards white is 1 − peak^−0.1. A
                // peak of 2 blends about 0.067 of the way; a peak of 1024 blends 0.5. At peak 1
                // the blend is 0, so nothing jumps.
                c = hue + (Rgb::WHITE - hue) * (1.f - std::pow(peak, -0.1f));
            }
            // Row-major from the top row, three words per pixel.
            uint16_t* out = &pic.rgb[(size_t(py) * size_t(size) + size_t(px)) * 3];
            out[0] = ToWord(c.x);
            out[1] = ToWord(c.y);
            out[2] = ToWord(c.z);
        }
    }
    return pic;
}

void WriteLinearPng(const SkyPicture& picture, const std::string& path) {
    // The picture is square, so size serves as both width and height.
    WriteLinearPng16(picture.rgb.data(), picture.size, picture.size, path);
}

}  // namespace cli
