// nimbal fractal: the fractal object made through its descriptor, set the
// way a script sets it, and drawn by its full viewport preview from a
// default camera into a PNG; --points writes its point-cloud preview.
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "MapExpression.h"
#include "PluginHost.h"
#include "core-interface/FractalInterface.h"

namespace cli {

namespace {

// Builds an NFractal object on a scene node, applies each --set value through the same setter a
// script uses, and draws its viewport preview into a ViewExp aimed by AimCamera. When --points is
// given, Run first switches previzType to 2, collects the first point of every marker record and
// writes them to a PLY file. It then always switches previzType to 1, redraws, projects each
// marker through the graphics window and paints it as one pixel of a PNG. The graphics window's
// records are cleared before each Display, so each pass reads only its own markers. Timings,
// counts and settings end up in a JSON report or a one-line summary.
struct FractalOptions {
    std::vector<std::string> sets;
    std::string output;
    std::string points;
    std::vector<int> size{640, 480};
    int threads = 0;
    bool json = false;
};

// Looks a parameter up by its script name in the object's first parameter block and returns its
// id. A missing block or name becomes a Failure naming the parameter.
int ParamId(Object* obj, const char* name) {
    IParamBlock2* pb = obj->GetParamBlock(0);
    const ParamDef* def = pb ? pb->GetDesc()->FindByName(name) : nullptr;
    if (!def) throw Failure{std::string("the fractal object has no parameter ") + name};
    return def->id;
}

// The default camera: three-quarters from the front and above, looking at
// the centre of the volume, 0.8 radians across the picture's width.
void AimCamera(ViewExp& view, int width, int height) {
    // The target is the origin, so the backward axis is the eye position itself, normalised.
    // Crossing world up with it gives a horizontal right axis, and back × right completes an
    // orthonormal up.
    const Point3 eye(2.1f, -2.6f, 1.5f);
    const Point3 back = Normalize(eye);  // view space +Z points away from the target
    const Point3 right = Normalize(CrossProd(Point3(0, 0, 1), back));
    const Point3 up = CrossProd(back, right);
    // The rows are the camera axes and position, which makes a camera-to-world matrix; the view
    // transform is its inverse.
    const Matrix3 camToWorld(right, up, back, eye);
    view.SetViewTM(Inverse(camToWorld));
    view.SetPerspView(true);
    view.SetFOV(0.8f);
    view.getGW()->setWinSize(width, height);
}

// A row stride of 0 lets libpng derive the stride from the width and format, so `rgb` must hold
// exactly width × height × 3 bytes. On failure the partial file is removed, and libpng's message,
// when it has one, is added to the Failure.
void WritePng(const std::vector<unsigned char>& rgb, int width, int height, const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        const std::string why = image.message;
        png_image_free(&image);
        std::remove(path.c_str());
        throw Failure{"cannot write " + path + (why.empty() ? "" : ": " + why)};
    }
}

// Writes an ASCII PLY whose header vertex count must match the number of lines that follow, which
// is why points.size() goes into the header.
void WritePly(const std::vector<Point3>& points, const std::string& path) {
    std::ofstream out(path);
    out << "ply\nformat ascii 1.0\ncomment nimbal fractal point-cloud preview, object space\n"
        << "element vertex " << points.size() << "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    char line[96];
    for (const Point3& p : points) {
        std::snprintf(line, sizeof line, "%.7g %.7g %.7g\n", p.x, p.y, p.z);
        out << line;
    }
    // Closing flushes the stream, so checking after close also catches errors on the last write; a
    // file that never opened fails here too.
    out.close();
    if (!out) {
        std::remove(path.c_str());
        throw Failure{"cannot write " + path};
    }
}

// Clamps to [0, 1] and rounds to 0–255; NaN fails v > 0 and gives 0. Example: 0.5 → 127.5 → 128.
unsigned char Byte(float v) {
    const float c = v > 0.f ? (v < 1.f ? v : 1.f) : 0.f;
    return static_cast<unsigned char>(std::lround(c * 255.f));
}

void Run(const FractalOptions& o) {
    // Held for the whole of Run, so it lives until every return or throw below.
    const SceneReset reset;
    PluginHost& host = PluginHost::Get();
    Interface* ip = GetCOREInterface();
    ClassDesc* cd = host.FindClass("NFractal");
    if (!cd) throw Failure{"the plug-in has no NFractal class"};
    auto* obj = dynamic_cast<Object*>(host.Create(cd));
    if (!obj) throw Failure{"NFractal is not an object"};
    MSTR name;
    obj->InitNodeName(name);
    INode* node = ip->CreateObjectNode(obj, name.c_str());
    node->SetWireColor(0x0080C0F0);  // a warm sand colour as the base
    ParamSetter setter(host);
    // Errors from a --set value are rethrown as a CLI validation error on --set, so they are
    // reported as bad usage of that option.
    try {
        for (const std::string& a : o.sets) setter.Set(obj, a);
    } catch (const Usage& u) {
        throw CLI::ValidationError("--set", u.message);
    }
    auto* volume = static_cast<Nimbal::IFractalVolume*>(obj->GetInterface(Nimbal::FRACTAL_VOLUME_INTERFACE_ID));
    if (!volume) throw Failure{"NFractal does not answer the fractal volume interface"};
    // 0 is passed through unchanged; the summary below reads the value back to decide what to
    // print.
    volume->setPreviewThreads(o.threads);
    IParamBlock2* pb = obj->GetParamBlock(0);
    const TimeValue t = ip->GetTime();
    const int width = o.size[0], height = o.size[1];
    ViewExp view;
    AimCamera(view, width, height);
    GraphicsWindow* gw = view.getGW();

    nlohmann::json report = {{"width", width}, {"height", height}};
    // The point pass runs first. previzType is overwritten below, so a --set previzType never
    // changes the PNG.
    if (!o.points.empty()) {
        pb->SetValue(ParamId(obj, "previzType"), t, 2);
        gw->ClearRecords();
        obj->Display(t, node, &view, 0);
        std::vector<Point3> points;
        for (const DrawRecord& r : gw->Records())
            if (r.kind == DrawRecord::Marker && !r.points.empty()) points.push_back(r.points[0]);
        WritePly(points, o.points);
        report["points"] = points.size();
        // This is the pointPrevizCount parameter times 1000, not a measured count.
        report["rays"] = pb->GetInt(ParamId(obj, "pointPrevizCount"), t) * 1000;
        if (!o.json) std::cout << "wrote " << points.size() << " point-cloud hits to " << o.points << "\n";
    }

    // Set after every --set, so the PNG always comes from mode 1.
    pb->SetValue(ParamId(obj, "previzType"), t, 1);
    gw->ClearRecords();
    // Only the full-preview Display is timed; writing the files falls outside the measurement.
    const auto start = std::chrono::steady_clock::now();
    obj->Display(t, node, &view, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    // The markers as the viewport shows them: each at its window point.
    std::vector<unsigned char> rgb(size_t(width) * size_t(height) * 3, 24);
    // Counts markers painted, not distinct pixels: a later marker on the same pixel overwrites its
    // colour and is counted again. The background is grey level 24.
    size_t shown = 0;
    for (const DrawRecord& r : gw->Records()) {
        if (r.kind != DrawRecord::Marker || r.points.empty()) continue;
        // Marker points are in the record's own space; its tm takes them to world space before
        // projection.
        const Point3 world = r.tm.PointTransform(r.points[0]);
        Point3 win;
        // A non-zero answer from the projection skips the marker.
        if (gw->wTransPointFWin(&world, &win) != 0) continue;
        // Window points here are centred, so half the size is added: with width 640, win.x = -320
        // gives column 0 and win.x = 0 gives column 320.
        const long x = std::lround(win.x + 0.5f * float(width)), y = std::lround(win.y + 0.5f * float(height));
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        unsigned char* px = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        px[0] = Byte(r.color.x);
        px[1] = Byte(r.color.y);
        px[2] = Byte(r.color.z);
        ++shown;
    }
    WritePng(rgb, width, height, o.output);
    // The resolution parameter is clamped to -10..0 and reported as a block side of 1 -
    // resolution: 0 gives 1-pixel blocks, -3 gives 4-pixel blocks.
    const int resolution = std::clamp(pb->GetInt(ParamId(obj, "previzResolution"), t), -10, 0);
    // A non-positive thread count is reported as 0, which the summary prints as one thread per
    // processor.
    const int threads = volume->previewThreads() > 0 ? volume->previewThreads() : 0;
    report["pixels"] = shown;
    report["block"] = 1 - resolution;
    report["threads"] = threads;
    report["milliseconds"] = ms;
    report["output"] = o.output;
    if (o.json) {
        std::cout << report.dump(2) << "\n";
        return;
    }
    std::printf("wrote the full preview, %dx%d, %zu pixels on the fractal, %d-pixel blocks, %s, %.1f ms, to %s\n",
                width, height, shown, 1 - resolution,
                threads > 0 ? (std::to_string(threads) + " thread(s)").c_str() : "one thread per processor", ms,
                o.output.c_str());
}

}  // namespace

// The options live in a shared_ptr captured by the callback, because CLI11 fills them after this
// function returns. --size takes exactly two values, each from 1 to 8192; --threads takes 0 to
// 256, where 0 means the default.
void addFractalCommand(CLI::App& app) {
    auto o = std::make_shared<FractalOptions>();
    auto* cmd = app.add_subcommand(
        "fractal",
        "Draw the fractal object's full viewport preview (dot-product shading) from a default camera to a PNG");
    cmd->add_option("--set", o->sets,
                    "NAME=VALUE on the fractal object, repeatable (see `nimbal params NFractal`), e.g. fractalType=1");
    cmd->add_option("-o,--output", o->output, "PNG file to write")->required();
    cmd->add_option("--size", o->size, "Width and height of the viewport in pixels (default 640 480)")
        ->expected(2)
        ->check(CLI::Range(1, 8192));
    cmd->add_option("--threads", o->threads, "Worker threads of the preview (default: one per processor)")
        ->check(CLI::Range(0, 256));
    cmd->add_option("--points", o->points, "Also write the point-cloud preview's hits (object space) to this PLY file");
    cmd->add_flag("--json", o->json, "Print what was drawn as JSON");
    cmd->callback([o] { Run(*o); });
}

}  // namespace cli
