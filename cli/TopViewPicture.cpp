/*
 * Draws layers of DrawRecords as a flat picture seen from above, with world x to the right and y
 * up, and saves it as an 8-bit RGB PNG. Add keeps only a pointer to each records vector, so the
 * vectors must outlive WritePng. WritePng frames the bounds of every layer, builds a supersampled
 * canvas and draws triangles first, then segments and dots. A depth test keeps the highest z. It
 * then averages the samples down to pixels and writes the file. SideView and XExtent prepare
 * records for a front view placed beside the top view.
 */
#include "TopViewPicture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "PluginHost.h"

namespace cli {
namespace {

// Each picture pixel is drawn as ss x ss samples and averaged: smooth edges
// without an antialiasing rasteriser. Large pictures take one sample, which
// keeps the buffers within a few hundred megabytes.
int SamplesPerSide(int longSide) { return longSide <= 2048 ? 2 : 1; }

// Visits the world-space primitives of the records: triangles (shaded
// meshes and triangle records), segments (polylines, wire meshes) and dots
// (markers). Text is left out.
template <typename Tri, typename Seg, typename Dot>
void Visit(const std::vector<DrawRecord>& records, bool wires, Tri tri, Seg seg, Dot dot) {
    // Reused across mesh records to hold world-space vertices.
    std::vector<Point3> world;
    for (const DrawRecord& r : records) {
        switch (r.kind) {
        case DrawRecord::Polyline: {
            const size_t n = r.points.size();
            // n points make n − 1 segments, and closed polylines of three or more points get the
            // closing edge. Points are transformed as p * tm.
            for (size_t i = 0; i + 1 < n; ++i) seg(r.points[i] * r.tm, r.points[i + 1] * r.tm, r.color);
            if (r.closed && n > 2) seg(r.points[n - 1] * r.tm, r.points[0] * r.tm, r.color);
            break;
        }
        case DrawRecord::Marker:
            // A marker draws only its first point.
            if (!r.points.empty()) dot(r.points[0] * r.tm, r.color);
            break;
        case DrawRecord::Triangle:
            // Triangle records without exactly three points are skipped.
            if (r.points.size() == 3) tri(r.points[0] * r.tm, r.points[1] * r.tm, r.points[2] * r.tm, r.color);
            break;
        case DrawRecord::MeshShape: {
            if (!r.mesh) break;
            const Mesh& m = *r.mesh;
            world.resize(static_cast<size_t>(m.getNumVerts()));
            for (int v = 0; v < m.getNumVerts(); ++v) world[size_t(v)] = m.verts[size_t(v)] * r.tm;
            for (int f = 0; f < m.getNumFaces(); ++f) {
                const Face& face = m.faces[size_t(f)];
                // Hidden faces and faces with a vertex index beyond the vertex count are skipped.
                if (face.Hidden()) continue;
                bool valid = true;
                for (DWORD k : face.v) valid = valid && k < world.size();
                if (!valid) continue;
                const Point3& a = world[face.v[0]];
                const Point3& b = world[face.v[1]];
                const Point3& c = world[face.v[2]];
                // Shaded faces become triangles. In wire mode only the visible edges are drawn,
                // edge e running from corner e to corner e + 1.
                if (!wires) {
                    tri(a, b, c, r.color);
                    continue;
                }
                const Point3* corner[3] = {&a, &b, &c};
                for (int e = 0; e < 3; ++e)
                    if (face.getEdgeVis(e)) seg(*corner[e], *corner[(e + 1) % 3], r.color);
            }
            break;
        }
        case DrawRecord::Text:
            break;
        }
    }
}

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A supersampled colour buffer with a depth buffer, ss × ss samples per picture pixel.
struct Canvas {
    int ss = 2;                       // samples per picture pixel, per side
    int w = 0, h = 0;                 // in samples
    // Sx = (x − x0)·scale and Sy = (y1 − y)·scale, so world y grows upwards in the image.
    float x0 = 0, y1 = 0, scale = 1;  // world x0 maps to 0, world y1 to the top
    // Lets nearly coplanar items, such as lines lying on a surface, pass the depth test.
    float depthTolerance = 0;
    std::vector<uint8_t> rgb;
    std::vector<float> depth;  // the highest z drawn; the view looks down

    float Sx(const Point3& p) const { return (p.x - x0) * scale; }
    float Sy(const Point3& p) const { return (y1 - p.y) * scale; }

    static uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

    // Samples off the canvas are dropped. A sample is rejected only when it lies more than the
    // tolerance below the stored depth. With tolerance 0.01 and stored 5.0, z = 4.995 still draws
    // while depth stays 5.0.
    void Put(int x, int y, float z, const Point3& c, bool writeDepth) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        const size_t i = size_t(y) * size_t(w) + size_t(x);
        if (z + depthTolerance < depth[i]) return;
        if (writeDepth) depth[i] = std::max(depth[i], z);
        rgb[3 * i] = Byte(c.x);
        rgb[3 * i + 1] = Byte(c.y);
        rgb[3 * i + 2] = Byte(c.z);
    }

    void Triangle(const Point3& a, const Point3& b, const Point3& c, const Point3& color) {
        if (!Finite(a) || !Finite(b) || !Finite(c)) return;
        const float ax = Sx(a), ay = Sy(a), bx = Sx(b), by = Sy(b), cx = Sx(c), cy = Sy(c);
        const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        // Negated so that a NaN area is skipped too.
        if (!(std::fabs(area) > 1e-12f)) return;  // seen edge-on
        // Lit from above and a little from the upper left, both sides alike.
        Point3 n = CrossProd(b - a, c - a);
        const float len = Length(n);
        if (len > 0.0f) n = n / len;
        const Point3 light = Normalize(Point3(-0.35f, 0.45f, 1.0f));
        // Flat faces get 0.3 + 0.7·0.869 ≈ 0.91. The absolute value shades both sides alike, and a
        // zero normal gets 0.3.
        const float shade = 0.3f + 0.7f * std::fabs(DotProd(n, light));
        const Point3 lit = color * shade;
        // The box is clamped to the canvas.
        const int xmin = std::max(0, int(std::floor(std::min({ax, bx, cx}))));
        const int xmax = std::min(w - 1, int(std::ceil(std::max({ax, bx, cx}))));
        const int ymin = std::max(0, int(std::floor(std::min({ay, by, cy}))));
        const int ymax = std::min(h - 1, int(std::ceil(std::max({ay, by, cy}))));
        for (int y = ymin; y <= ymax; ++y) {
            const float py = float(y) + 0.5f;
            for (int x = xmin; x <= xmax; ++x) {
                const float px = float(x) + 0.5f;
                // Each weight is a sub-triangle's signed area over the whole area. Dividing by the
                // signed area makes them non-negative inside for either winding. Depth is
                // interpolated with the same weights.
                const float wa = ((bx - px) * (cy - py) - (by - py) * (cx - px)) / area;
                const float wb = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) / area;
                const float wc = 1.0f - wa - wb;
                if (wa < 0.0f || wb < 0.0f || wc < 0.0f) continue;
                Put(x, y, wa * a.z + wb * b.z + wc * c.z, lit, true);
            }
        }
    }

    // A segment one picture pixel wide.
    void Segment(const Point3& a, const Point3& b, const Point3& color) {
        if (!Finite(a) || !Finite(b)) return;
        const float ax = Sx(a), ay = Sy(a), bx = Sx(b), by = Sy(b);
        // One step per sample along the longer axis, so the line has no gaps.
        const float span = std::max(std::fabs(bx - ax), std::fabs(by - ay));
        if (span > 4.0f * float(w + h)) return;  // far off the picture; not worth the steps
        const int steps = std::max(1, int(std::ceil(span)));
        for (int s = 0; s <= steps; ++s) {
            const float t = float(s) / float(steps);
            // Each step stamps an ss × ss block starting ss/2 samples before the point, which
            // makes the line one picture pixel wide.
            const int x = int(std::floor(ax + (bx - ax) * t)) - ss / 2;
            const int y = int(std::floor(ay + (by - ay) * t)) - ss / 2;
            const float z = a.z + (b.z - a.z) * t;
            for (int dy = 0; dy < ss; ++dy)
                for (int dx = 0; dx < ss; ++dx) Put(x + dx, y + dy, z, color, true);
        }
    }

    // A dot three picture pixels across.
    void Dot(const Point3& p, const Point3& color) {
        if (!Finite(p)) return;
        // With ss = 2, r = 3 and the dot covers 6×6 samples from cx − 3 to cx + 2.
        const int r = (3 * ss) / 2;
        const int cx = int(std::floor(Sx(p))), cy = int(std::floor(Sy(p)));
        for (int y = cy - r; y < cy - r + 3 * ss; ++y)
            for (int x = cx - r; x < cx - r + 3 * ss; ++x) Put(x, y, p.z, color, true);
    }
};

}  // namespace

void TopViewPicture::Add(const std::vector<DrawRecord>& records, bool meshesAsWires) {
    // The records are not copied. Layers are drawn in the order they were added within each pass.
    layers_.push_back({&records, meshesAsWires});
}

namespace {

// The extent of everything drawn, in world space; a unit cube about the
// origin when nothing finite was drawn.
struct Bounds {
    // Starts inverted, so the first Grow sets both ends.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};

    void Grow(const Point3& p) {
        // Non-finite points do not widen the bounds.
        if (!Finite(p)) return;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
};

template <typename Layers>
Bounds BoundsOf(const Layers& layers) {
    Bounds b;
    for (const auto& layer : layers)
        Visit(
            *layer.records, layer.wires,
            [&](const Point3& p0, const Point3& p1, const Point3& p2, const Point3&) {
                b.Grow(p0);
                b.Grow(p1);
                b.Grow(p2);
            },
            [&](const Point3& p0, const Point3& p1, const Point3&) {
                b.Grow(p0);
                b.Grow(p1);
            },
            [&](const Point3& p, const Point3&) { b.Grow(p); });
    // Grow moves all three axes together, so checking x tells whether anything was grown.
    if (!(b.lo[0] <= b.hi[0])) b.lo[0] = b.lo[1] = b.lo[2] = -1.0f, b.hi[0] = b.hi[1] = b.hi[2] = 1.0f;
    return b;
}

// A canvas of ss x ss samples per picture pixel that frames the bounds with
// a small margin, filled with the background.
Canvas FramedCanvas(const Bounds& b, int longSide, const Point3& background, TopViewPicture::Size& size) {
    // Zero when everything sits on one point; 1 is used then.
    float extent = std::max(b.hi[0] - b.lo[0], b.hi[1] - b.lo[1]);
    if (!(extent > 0.0f)) extent = 1.0f;
    // A 4% margin on each side.
    const float margin = 0.04f * extent;
    const float x0 = b.lo[0] - margin, x1 = b.hi[0] + margin, y0 = b.lo[1] - margin, y1 = b.hi[1] + margin;
    // Pixels per world unit along the longer framed side. Bounds of 10 × 5 with longSide 1000
    // frame to 10.8 × 5.8, so scale ≈ 92.6 and the picture is 1000 × 537.
    const float scale = float(longSide) / std::max(x1 - x0, y1 - y0);
    // The clamp keeps each side between 1 and longSide pixels.
    size.width = std::clamp(int(std::lround((x1 - x0) * scale)), 1, longSide);
    size.height = std::clamp(int(std::lround((y1 - y0) * scale)), 1, longSide);

    Canvas canvas;
    const int ss = SamplesPerSide(longSide);
    canvas.ss = ss;
    canvas.w = size.width * ss;
    canvas.h = size.height * ss;
    canvas.x0 = x0;
    canvas.y1 = y1;
    // The canvas works in samples, so its scale carries the ss factor.
    canvas.scale = scale * float(ss);
    // The tolerance is 0.1% of the larger of the z range and the xy extent.
    canvas.depthTolerance = 1e-3f * std::max(b.hi[2] - b.lo[2], extent);
    const size_t samples = size_t(canvas.w) * size_t(canvas.h);
    // Depth starts at −∞, so the first draw on a sample always passes.
    canvas.depth.assign(samples, -INFINITY);
    canvas.rgb.resize(3 * samples);
    for (size_t i = 0; i < samples; ++i) {
        canvas.rgb[3 * i] = Canvas::Byte(background.x);
        canvas.rgb[3 * i + 1] = Canvas::Byte(background.y);
        canvas.rgb[3 * i + 2] = Canvas::Byte(background.z);
    }
    return canvas;
}

// Surfaces first, so that lines on them pass the depth test whatever the
// order they were drawn in.
template <typename Layers>
void Rasterise(const Layers& layers, Canvas& canvas) {
    // Two passes over all layers: triangles only, then segments and dots.
    auto none2 = [](const Point3&, const Point3&, const Point3&) {};
    auto none1 = [](const Point3&, const Point3&) {};
    for (const auto& layer : layers)
        Visit(
            *layer.records, layer.wires,
            [&](const Point3& a, const Point3& b, const Point3& c, const Point3& col) {
                canvas.Triangle(a, b, c, col);
            },
            none2, none1);
    for (const auto& layer : layers)
        Visit(
            *layer.records, layer.wires, [](const Point3&, const Point3&, const Point3&, const Point3&) {},
            [&](const Point3& a, const Point3& b, const Point3& col) { canvas.Segment(a, b, col); },
            [&](const Point3& p, const Point3& col) { canvas.Dot(p, col); });
}

// Each picture pixel is the rounded mean of its samples.
std::vector<uint8_t> Downsample(const Canvas& canvas, const TopViewPicture::Size& size) {
    const int ss = canvas.ss;
    std::vector<uint8_t> pixels(size_t(size.width) * size_t(size.height) * 3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                int sum = 0;
                for (int dy = 0; dy < ss; ++dy)
                    for (int dx = 0; dx < ss; ++dx)
                        sum += canvas.rgb[3 * (size_t(y * ss + dy) * size_t(canvas.w) + size_t(x * ss + dx)) + ch];
                pixels[3 * (size_t(y) * size_t(size.width) + size_t(x)) + ch] =
                    static_cast<uint8_t>((sum + ss * ss / 2) / (ss * ss));
            }
        }
    }
    return pixels;
}

void SaveRgbPng(const std::string& path, const std::vector<uint8_t>& pixels, const TopViewPicture::Size& size) {
    // libpng's simplified API with a row stride of 0, meaning packed rows.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size.width);
    image.height = static_cast<png_uint_32>(size.height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) {
        // Copied before png_image_free. The partial file is removed before the Failure is thrown.
        const std::string why = image.message;
        png_image_free(&image);
        std::remove(path.c_str());
        throw Failure{"cannot write " + path + (why.empty() ? "" : ": " + why)};
    }
}

}  // namespace

TopViewPicture::Size TopViewPicture::WritePng(const std::string& path, int longSide) const {
    // Sides outside 1 to 4096 pixels are rejected before any buffer is made.
    if (longSide < 1 || longSide > 4096) throw Failure{"a picture side must be 1 to 4096 pixels"};
    Size size;
    Canvas canvas = FramedCanvas(BoundsOf(layers_), longSide, background_, size);
    Rasterise(layers_, canvas);
    SaveRgbPng(path, Downsample(canvas, size), size);
    return size;
}

// The same records seen from the front: world z up, x to the right.
std::vector<DrawRecord> SideView(const std::vector<DrawRecord>& records, float shift) {
    // With p * tm, a point (x, y, z) becomes (x + shift, z, −y). World z goes up the picture, and
    // smaller y draws on top. (1, 2, 3) with shift 10 becomes (11, 3, −2).
    Matrix3 side(Point3(1, 0, 0), Point3(0, 0, -1), Point3(0, 1, 0), Point3(shift, 0, 0));
    std::vector<DrawRecord> out = records;
    // Applied after each record's own transform, on a copy of the records.
    for (DrawRecord& r : out) r.tm = r.tm * side;
    return out;
}

// Left and right ends of what the records show in world x.
std::pair<float, float> XExtent(const std::vector<DrawRecord>& records) {
    // Takes transformed polyline points and every mesh vertex, skipping non-finite x.
    float lo = std::numeric_limits<float>::max(), hi = -lo;
    auto take = [&](const Matrix3& tm, const Point3& p) {
        const float x = tm.PointTransform(p).x;
        if (!std::isfinite(x)) return;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    };
    for (const DrawRecord& r : records) {
        for (const Point3& p : r.points) take(r.tm, p);
        if (r.mesh)
            for (const Point3& p : r.mesh->verts) take(r.tm, p);
    }
    // Nothing finite was seen, so the extent is (0, 0).
    if (lo > hi) return {0.f, 0.f};
    return {lo, hi};
}

}  // namespace cli
