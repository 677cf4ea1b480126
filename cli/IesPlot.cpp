/*
 * Renders a polar candela diagram of a direction distribution on a supersampled RGB canvas and
 * writes it as a square PNG. WriteIesPlot samples four half-planes to find the peak and picks a
 * round ring step with IesPlotRingStep. It then draws spokes, rings and labels, the C90-C270 and
 * C0-C180 curves and a legend, and finally averages the canvas down with Canvas::Pixels. Canvas
 * takes every coordinate in output pixels and applies its own sample factor, so callers never see
 * the supersampled grid.
 */
#include "IesPlot.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "PluginHost.h"

namespace cli {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb8 {
    uint8_t r, g, b;
};

constexpr Rgb8 kBackground{255, 255, 255};
constexpr Rgb8 kGrid{205, 205, 205};
constexpr Rgb8 kText{80, 80, 80};
constexpr Rgb8 kPlaneC0{200, 30, 30};
constexpr Rgb8 kPlaneC90{30, 80, 200};

// A 5 x 7 font for the few characters the labels use; rows top down, the
// high bit of five on the left.
struct Glyph {
    char c;
    uint8_t rows[7];
};
// clang-format off
constexpr Glyph kGlyphs[] = {
    {'0', {14, 17, 19, 21, 25, 17, 14}}, {'1', {4, 12, 4, 4, 4, 4, 14}},     {'2', {14, 17, 1, 2, 4, 8, 31}},
    {'3', {31, 2, 4, 2, 1, 17, 14}},     {'4', {2, 6, 10, 18, 31, 2, 2}},    {'5', {31, 16, 30, 1, 1, 17, 14}},
    {'6', {6, 8, 16, 30, 17, 17, 14}},   {'7', {31, 1, 2, 4, 8, 8, 8}},      {'8', {14, 17, 17, 14, 17, 17, 14}},
    {'9', {14, 17, 17, 15, 1, 2, 12}},   {'C', {14, 17, 16, 16, 16, 17, 14}}, {'-', {0, 0, 0, 31, 0, 0, 0}},
    {'c', {0, 0, 14, 16, 16, 17, 14}},   {'d', {1, 1, 13, 19, 17, 17, 15}},  {'.', {0, 0, 0, 0, 0, 12, 12}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};
// clang-format on

// Drawn at `ss` samples per pixel side, then averaged down: smooth lines
// without an antialiasing rasteriser.
class Canvas {
public:
    // Holds side_ × side_ samples, where side_ = size × ss, all filled with the background colour
    // before anything is drawn.
    Canvas(int size, int ss) : size_(size), ss_(ss), side_(size * ss), rgb_(size_t(side_) * size_t(side_) * 3) {
        for (size_t i = 0; i < rgb_.size(); i += 3)
            rgb_[i] = kBackground.r, rgb_[i + 1] = kBackground.g, rgb_[i + 2] = kBackground.b;
    }

    // A segment between picture coordinates (pixels), `width` pixels wide.
    void Segment(double x0, double y0, double x1, double y1, double width, Rgb8 color) {
        // Scales the endpoints and the half-width to samples, then visits only the bounding box
        // widened by the half-width and clipped to the canvas.
        const double s = ss_;
        x0 *= s, y0 *= s, x1 *= s, y1 *= s;
        const double half = 0.5 * width * s;
        const int ax = std::max(0, int(std::floor(std::min(x0, x1) - half)));
        const int bx = std::min(side_ - 1, int(std::ceil(std::max(x0, x1) + half)));
        const int ay = std::max(0, int(std::floor(std::min(y0, y1) - half)));
        const int by = std::min(side_ - 1, int(std::ceil(std::max(y0, y1) + half)));
        const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
        for (int y = ay; y <= by; ++y)
            for (int x = ax; x <= bx; ++x) {
                const double px = x + 0.5 - x0, py = y + 0.5 - y0;
                // Projects the sample centre onto the segment, clamped to its ends, which gives
                // the stroke round caps. A zero-length segment (len2 0) uses t = 0 and draws a
                // disc.
                const double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
                const double ex = px - t * dx, ey = py - t * dy;
                // Samples within half the width of the nearest point are painted solid; any
                // softness comes only from the later averaging.
                if (ex * ex + ey * ey <= half * half) Put(x, y, color);
            }
    }

    void Circle(double cx, double cy, double r, double width, Rgb8 color) {
        // A circle is drawn as 256 straight chords; at radius 240 each chord is about 5.9 pixels
        // long.
        const int n = 256;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * kPi * i / n, b = 2 * kPi * (i + 1) / n;
            Segment(cx + r * std::cos(a), cy + r * std::sin(a), cx + r * std::cos(b), cy + r * std::sin(b), width,
                    color);
        }
    }

    // Text with its top-left corner at (x, y); `dot` pixels per font dot.
    void Text(double x, double y, const std::string& text, int dot, Rgb8 color) {
        // Each character is looked up in kGlyphs. A character not in the table draws nothing but
        // still advances the pen.
        for (char c : text) {
            for (const Glyph& g : kGlyphs) {
                if (g.c != c) continue;
                for (int row = 0; row < 7; ++row)
                    for (int col = 0; col < 5; ++col)
                        if (g.rows[row] & (16 >> col)) Block(x + col * dot, y + row * dot, dot, color);
            }
            // The pen advances six dots: five for the glyph and one for spacing.
            x += 6 * dot;
        }
    }
    // Drops the trailing spacing dot: "180" at dot 2 is 3 × 12 − 2 = 34 pixels wide. An empty
    // string gives −dot.
    static int TextWidth(const std::string& text, int dot) { return int(text.size()) * 6 * dot - dot; }

    // Box-filters each ss × ss block of samples per channel, rounding to nearest: with ss 3, 4 is
    // added to the sum before dividing by 9.
    std::vector<uint8_t> Pixels() const {
        std::vector<uint8_t> out(size_t(size_) * size_t(size_) * 3);
        for (int y = 0; y < size_; ++y)
            for (int x = 0; x < size_; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    int sum = 0;
                    for (int dy = 0; dy < ss_; ++dy)
                        for (int dx = 0; dx < ss_; ++dx)
                            sum += rgb_[3 * (size_t(y * ss_ + dy) * size_t(side_) + size_t(x * ss_ + dx)) + ch];
                    out[3 * (size_t(y) * size_t(size_) + size_t(x)) + ch] =
                        uint8_t((sum + ss_ * ss_ / 2) / (ss_ * ss_));
                }
        return out;
    }

private:
    void Put(int x, int y, Rgb8 c) {
        uint8_t* p = &rgb_[3 * (size_t(y) * size_t(side_) + size_t(x))];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    void Block(double x, double y, int dot, Rgb8 color) {
        // A font dot becomes a square of dot × ss samples starting at the rounded corner, clipped
        // to the canvas.
        const int x0 = int(std::lround(x * ss_)), y0 = int(std::lround(y * ss_));
        for (int yy = std::max(0, y0); yy < std::min(side_, y0 + dot * ss_); ++yy)
            for (int xx = std::max(0, x0); xx < std::min(side_, x0 + dot * ss_); ++xx) Put(xx, yy, color);
    }

    int size_, ss_, side_;
    std::vector<uint8_t> rgb_;
};

// Values of 1 or more, and zero, print without decimals. Values below 1 keep up to six significant
// digits, so 0.05 prints as 0.05 and 200 as 200.
std::string RingLabel(double value) {
    char text[32];
    if (value >= 1 || value == 0) std::snprintf(text, sizeof text, "%.0f", value);
    else std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Vertical angle 0 points straight down (0, 0, -1) and 180 points straight up. The horizontal
// angle turns about Z from +X, so (0, 90) is +X and (90, 90) is +Y.
Nimbal::Dir Direction(double horizontalDegrees, double verticalDegrees) {
    const double h = horizontalDegrees * kPi / 180, v = verticalDegrees * kPi / 180;
    return Nimbal::Dir(float(std::sin(v) * std::cos(h)), float(std::sin(v) * std::sin(h)), float(-std::cos(v)));
}

}  // namespace

// Divides the maximum by five and takes the power of ten at or below the result. It returns the
// smallest of 1, 2 or 5 times that power that is not below the result, or else 10 times it.
// Example: maximum 1234 gives raw 246.8 and power 100, and 500 is the first multiple ≥ 246.8.
double IesPlotRingStep(double maximum) {
    const double raw = maximum / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw) return m * power;
    return 10 * power;
}

void WriteIesPlot(const Nimbal::Abstract::DirectionDistribution& profile, const std::string& path, int size) {
    // The size is checked here as well as by the command's option, so other callers are held to
    // the same limits.
    if (size < kIesPlotMinSize || size > kIesPlotMaxSize)
        throw Failure{"a plot is " + std::to_string(kIesPlotMinSize) + " to " + std::to_string(kIesPlotMaxSize) +
                      " pixels wide"};
    // Samples per pixel side shrink as the picture grows: a 1024 picture is drawn 3072 samples
    // wide, and a 4096 one is not supersampled.
    const int ss = size <= 1024 ? 3 : size <= 2048 ? 2 : 1;
    Canvas canvas(size, ss);
    const double cx = size / 2.0, cy = size / 2.0;
    const double outer = 0.40 * size;
    const int dot = std::max(1, size / 320);
    const double line = std::max(1.0, size / 400.0);

    // The planes' own maximum sets the scale, so that a profile whose peak
    // lies between the drawn planes still fills the picture.
    const double step = 0.5;
    // This gives 361 samples per half-plane, from 0 to 180 degrees in half-degree steps.
    const int samples = int(180 / step) + 1;
    double peak = 0;
    for (double c : {0.0, 90.0, 180.0, 270.0})
        for (int i = 0; i < samples; ++i) peak = std::max(peak, double(profile.value(Direction(c, i * step))));
    // Falls back to the profile's own maximum when the planes give no positive value; a NaN peak
    // also fails the test.
    if (!(peak > 0)) peak = profile.maximum();
    const double ringStep = IesPlotRingStep(peak);
    // The small epsilon keeps a peak that is an exact multiple of the step from getting an extra
    // ring: peak 1000 with step 200 gives 5 rings.
    const int rings = std::max(1, int(std::ceil(peak / ringStep - 1e-9)));
    // This is pixels per candela, chosen so that the outermost ring lands at radius outer.
    const double scale = outer / (rings * ringStep);

    for (int k = 0; k < 12; ++k) {
        // Spokes run every 30 degrees. The picture's y grows downward, so angle 0 runs from the
        // centre to the bottom.
        const double a = k * kPi / 6;
        canvas.Segment(cx, cy, cx + outer * std::sin(a), cy + outer * std::cos(a), line * 0.75, kGrid);
    }
    for (int r = 1; r <= rings; ++r) canvas.Circle(cx, cy, r * ringStep * scale, line * 0.75, kGrid);

    // Angle labels around the outer ring: 0 at the bottom (straight down),
    // 180 at the top, on both sides.
    for (int k = 0; k <= 6; ++k) {
        const double gamma = k * 30.0, a = gamma * kPi / 180;
        const std::string label = std::to_string(int(gamma));
        const double w = Canvas::TextWidth(label, dot), h = 7.0 * dot, gap = 6.0 * dot + w / 2;
        for (double side : {1.0, -1.0}) {
            // 0 and 180 lie on the vertical axis, so each is drawn only once.
            if (side < 0 && (k == 0 || k == 6)) continue;
            // The label's centre sits beyond the ring by six dots plus half the label's width, so
            // wider labels move outward rather than touching the ring.
            const double x = cx + side * (outer + gap) * std::sin(a), y = cy + (outer + gap) * std::cos(a);
            canvas.Text(x - w / 2, y - h / 2, label, dot, kText);
        }
    }
    // Ring values up the C90/C270 axis above the light.
    for (int r = 1; r <= rings; ++r) {
        std::string label = RingLabel(r * ringStep);
        if (r == rings) label += " cd";
        // Each value sits just right of the centre line, slightly below the point where its ring
        // crosses that line at the top.
        canvas.Text(cx + 3 * dot, cy - r * ringStep * scale + 2 * dot, label, dot, kText);
    }

    // The two planes, each a closed curve: one half-plane on the right, its
    // opposite on the left.
    auto curve = [&](double right, double left, Rgb8 color) {
        std::vector<std::pair<double, double>> points;
        for (int i = 0; i < samples; ++i) {
            // Right half: angles 0 to 180 run from the bottom of the picture over to the top, with
            // positive x.
            const double g = i * step, rho = profile.value(Direction(right, g)) * scale;
            points.emplace_back(cx + rho * std::sin(g * kPi / 180), cy + rho * std::cos(g * kPi / 180));
        }
        // The opposite half is walked back from 180 to 0 on the left, so the points form one path.
        // Both ends meet at the nadir, because every horizontal angle gives the same straight-down
        // direction there.
        for (int i = samples - 1; i >= 0; --i) {
            const double g = i * step, rho = profile.value(Direction(left, g)) * scale;
            points.emplace_back(cx - rho * std::sin(g * kPi / 180), cy + rho * std::cos(g * kPi / 180));
        }
        for (size_t i = 0; i + 1 < points.size(); ++i)
            canvas.Segment(points[i].first, points[i].second, points[i + 1].first, points[i + 1].second, line * 2,
                           color);
    };
    curve(90, 270, kPlaneC90);
    // C0-C180 is drawn second, so it lies on top wherever the two curves overlap.
    curve(0, 180, kPlaneC0);

    // Legend in the top-left corner.
    const double lx = 8.0 * dot, ly = 8.0 * dot;
    canvas.Segment(lx, ly + 3.5 * dot, lx + 16 * dot, ly + 3.5 * dot, line * 2, kPlaneC0);
    canvas.Text(lx + 20 * dot, ly, "C0-C180", dot, kText);
    canvas.Segment(lx, ly + 14.5 * dot, lx + 16 * dot, ly + 14.5 * dot, line * 2, kPlaneC90);
    canvas.Text(lx + 20 * dot, ly + 11 * dot, "C90-C270", dot, kText);

    // The averaged picture is written like the tool's other PNGs: libpng derives the stride, and a
    // partial file is removed on failure.
    const std::vector<uint8_t> pixels = canvas.Pixels();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(size);
    image.height = png_uint_32(size);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) {
        const std::string why = image.message;
        png_image_free(&image);
        std::remove(path.c_str());
        throw Failure{"cannot write " + path + (why.empty() ? "" : ": " + why)};
    }
}

}  // namespace cli
