// The renderer's engine, each figure against a reference in the same run:
//   - rays per second on a demo-like scene (a ground, a scatter of pebbles,
//     the sun and the sky) with 2 threads against 1 (goal: >= 1.8x);
//   - what the scene holds for 1 000 000 instances of one 70 000-triangle
//     mesh, against the 1 GB goal, and against the same mesh placed once
//     (an instance must cost bytes, not a copy).
// The ratios are printed at the end. NIMBAL_RENDER_PNG=FILE also writes the
// demo-like scene's picture (auto-exposed, sRGB, 8 bits) for a look.
//
// Run: make bench && ./build-bench/bin/render_bench
#include <benchmark/benchmark.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "LibEntry.h"
#include "host/Camera.h"
#include "host/Max.h"
#include "renderer/Render.h"

namespace {

using namespace Nimbal;

// Filled by the benchmarks under the keys "rays1", "rays2", "cores1", "cores2", "bytes0" and
// "bytes1000000", and read by main once every benchmark has run; a key is absent when its
// benchmark did not run, so main checks for each key before it prints a ratio.
std::map<std::string, double> results;

// Aborts when the class is not in the directory, so a missing plug-in class stops the run before
// any figure is measured.
ReferenceTarget* create(const char16_t* className) {
    ClassDesc* cd = ClassDirectory::Get().FindClassByName(className);
    if (!cd) std::abort();
    return static_cast<ReferenceTarget*>(static_cast<Animatable*>(cd->Create(FALSE)));
}

// Sets the value on parameter block 0 at time 0; a missing block, an unknown name or a rejected
// value aborts, so a renamed parameter stops the bench instead of letting it measure the defaults.
void setParam(ReferenceTarget* target, const char* name, const PB2Value& value) {
    IParamBlock2* pb = target->GetParamBlock(0);
    const ParamDef* def = pb ? pb->GetDesc()->FindByName(name) : nullptr;
    if (!def || !pb->SetValue(def->id, 0, value)) std::abort();
}

void appendNode(ReferenceTarget* target, const char* table, INode* node) {
    IParamBlock2* pb = target->GetParamBlock(0);
    PB2Value v(static_cast<ReferenceTarget*>(node));
    // Appends exactly one entry, the node, to the named node table of block 0.
    pb->Append(pb->GetDesc()->FindByName(table)->id, 1, &v);
}

// A UV sphere of about 2 * rings * segments triangles.
INode* sphereNode(float radius, int rings, int segments, const char16_t* name) {
    // Vertex (r, s) sits at index r * segments + s over rings + 1 rings, poles included; each pole
    // ring repeats one point segments times. For rings 24 and segments 48 that gives 1200 vertices
    // and 2304 faces.
    TriObject* tri = CreateNewTriObject();
    Mesh& mesh = tri->GetMesh();
    mesh.setNumVerts((rings + 1) * segments);
    mesh.setNumFaces(2 * rings * segments);
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // th runs from 0 at the +Z pole to pi at the -Z pole; ph goes once around the Z axis.
            const double th = std::numbers::pi * r / rings, ph = 2 * std::numbers::pi * s / segments;
            mesh.setVert(r * segments + s, float(radius * std::sin(th) * std::cos(ph)),
                         float(radius * std::sin(th) * std::sin(ph)), float(radius * std::cos(th)));
        }
    int f = 0;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // The modulo wraps the last segment back to segment 0, so each ring closes without a
            // seam of unjoined vertices.
            const DWORD a = DWORD(r * segments + s), b = DWORD(r * segments + (s + 1) % segments);
            // Each quad becomes two triangles; adding segments to an index steps to the same
            // segment on the next ring. Smoothing group 1 on every face lets the normals blend
            // across the whole sphere.
            mesh.faces[size_t(f)].setVerts(a, a + DWORD(segments), b + DWORD(segments));
            mesh.faces[size_t(f++)].setSmGroup(1);
            mesh.faces[size_t(f)].setVerts(a, b + DWORD(segments), b);
            mesh.faces[size_t(f++)].setSmGroup(1);
        }
    return GetCOREInterface()->CreateObjectNode(tri, name);
}

INode* groundNode(float half) {
    TriObject* tri = CreateNewTriObject();
    Mesh& mesh = tri->GetMesh();
    mesh.setNumVerts(4);
    mesh.setNumFaces(2);
    // A square of side 2 * half in the z = 0 plane, centred on the origin; both triangles wind
    // counter-clockwise seen from +Z.
    mesh.setVert(0, -half, -half, 0);
    mesh.setVert(1, half, -half, 0);
    mesh.setVert(2, half, half, 0);
    mesh.setVert(3, -half, half, 0);
    mesh.faces[0].setVerts(0, 1, 2);
    mesh.faces[1].setVerts(0, 2, 3);
    return GetCOREInterface()->CreateObjectNode(tri, u"ground");
}

Mtl* material(float r, float g, float b, float reflect = 0.f) {
    auto* m = static_cast<Mtl*>(create(u"NimbalMtl"));
    setParam(m, "colorDiffuse", PB2Value(Color(r, g, b)));
    // Without a positive reflect, the material keeps its own reflection settings; with one,
    // glossiness is also set to 0.8.
    if (reflect > 0.f) {
        setParam(m, "levelReflect", PB2Value(reflect));
        setParam(m, "reflectGlossiness", PB2Value(0.8f));
    }
    return m;
}

void lookAt(INode* node, const Point3& eye, const Point3& target) {
    // Builds a frame whose local +Z points from the target back to the eye, so the node looks down
    // its -Z; rows 0 to 2 are the axes and row 3 the position. The eye must not be straight above
    // or below the target, as the cross product with world Z is then zero.
    const Point3 z = Normalize(eye - target);
    const Point3 x = Normalize(CrossProd(Point3(0, 0, 1), z));
    Matrix3 tm;
    tm.SetRow(0, x);
    tm.SetRow(1, CrossProd(z, x));
    tm.SetRow(2, z);
    tm.SetRow(3, eye);
    node->SetNodeTM(0, tm);
}

// The demo's road in small: pebbles scattered over a ground under the sun
// and its sky, seen through a camera.
void demoScene(int pebbles) {
    Interface* ip = GetCOREInterface();
    // Each benchmark rebuilds its scene from an empty one, so nothing from an earlier benchmark
    // stays in the figures.
    ip->ResetScene();
    ip->SetSystemUnitInfo(UNITS_METERS, 1.0f);
    INode* ground = groundNode(10.f);
    ground->SetMtl(material(0.45f, 0.42f, 0.38f));
    INode* pebble = sphereNode(0.12f, 24, 48, u"pebble");
    pebble->SetMtl(material(0.6f, 0.25f, 0.15f, 0.6f));
    pebble->Hide(TRUE);
    auto* scatter = create(u"NScatter");
    ip->CreateObjectNode(static_cast<::Object*>(static_cast<Animatable*>(scatter)), u"scatter");
    setParam(scatter, "count", PB2Value(pebbles));
    appendNode(scatter, "distributionObjects", ground);
    appendNode(scatter, "scatteredObjects", pebble);
    // 48 rings by 96 segments, 9216 triangles, lifted by its radius so it rests on the ground.
    INode* ball = sphereNode(1.2f, 48, 96, u"ball");
    Matrix3 tm;
    tm.SetTrans(Point3(0, 0, 1.2f));
    ball->SetNodeTM(0, tm);
    ball->SetMtl(material(0.8f, 0.8f, 0.85f, 0.9f));
    auto* sun = create(u"NimbalSun");
    ip->CreateObjectNode(static_cast<::Object*>(static_cast<Animatable*>(sun)), u"sun");
    setParam(sun, "isStandalone", PB2Value(1));
    setParam(sun, "height", PB2Value(0.9f));  // from the zenith
    setParam(sun, "sunRotation", PB2Value(2.2f));
    ip->SetEnvironmentMap(static_cast<Texmap*>(create(u"NimbalSky")));
    ip->SetUseEnvironmentMap(TRUE);
    auto* cam = new SimpleCamera();
    // The field of view is in radians here: 0.9 is about 51.6 degrees.
    cam->SetFOV(0, 0.9f);
    lookAt(ip->CreateObjectNode(cam, u"camera"), Point3(7, -9, 4.5f), Point3(0, 0, 0.8f));
}

RenderOptions options(int w, int h, int spp, int threads) {
    // Fields not set here keep RenderOptions' defaults.
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.samplesPerPixel = spp;
    o.threads = threads;
    return o;
}

void writePng(const RenderImage& img, const char* path) {
    // Auto exposure: the mean luminance to 0.18.
    double mean = 0.0;
    for (size_t i = 0; i < img.rgb.size(); i += 3)
        mean += 0.2126 * img.rgb[i] + 0.7152 * img.rgb[i + 1] + 0.0722 * img.rgb[i + 2];
    // The mean is over pixels, with three channels each. Example: a mean of 0.36 gives a scale of
    // 0.5; a black picture keeps a scale of 1.
    mean /= double(img.rgb.size() / 3);
    const double scale = mean > 0.0 ? 0.18 / mean : 1.0;
    std::vector<unsigned char> bytes(img.rgb.size());
    for (size_t i = 0; i < img.rgb.size(); ++i) {
        double v = std::clamp(img.rgb[i] * scale, 0.0, 1.0);
        // The sRGB transfer curve: linear below 0.0031308, a 1/2.4 power above it. Example: 0.18
        // becomes about 0.461, written as 118.
        v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        bytes[i] = static_cast<unsigned char>(std::lround(v * 255.0));
    }
    FILE* f = std::fopen(path, "wb");
    // When the file cannot be opened, no picture is written and the bench goes on.
    if (!f) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows go out top to bottom, each width * 3 bytes long.
    for (int y = 0; y < img.height; ++y) png_write_row(png, &bytes[size_t(y) * size_t(img.width) * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void BM_RaysPerSecond(benchmark::State& state) {
    const int threads = int(state.range(0));
    demoScene(3000);
    uint64_t rays = 0;
    double seconds = 0.0, cpu = 0.0;
    for (auto _ : state) {
        const std::clock_t c0 = std::clock();
        const RenderImage img = renderScene(GetCOREInterface(), 0, options(320, 200, 4, threads));
        // std::clock counts the process's CPU time over all its threads, so this over the render's
        // own seconds is the number of processors busy on average: 1.9 s of CPU in 1.0 s gives
        // 1.9.
        cpu += double(std::clock() - c0) / CLOCKS_PER_SEC;
        rays += img.stats.rays;
        seconds += img.stats.seconds;
        // With manual time, only the renderer's own seconds count, not the scene build.
        state.SetIterationTime(img.stats.seconds);
    }
    const double rate = seconds > 0.0 ? double(rays) / seconds : 0.0;
    state.counters["rays_per_s"] = rate;
    // Processors the render actually had: on a shared machine fewer than
    // the threads it ran.
    state.counters["cores_used"] = seconds > 0.0 ? cpu / seconds : 0.0;
    results["rays" + std::to_string(threads)] = rate;
    results["cores" + std::to_string(threads)] = seconds > 0.0 ? cpu / seconds : 0.0;
    // The picture is rendered only after the timed runs and only on the 2-thread run, so its
    // larger 640 x 400, 64-sample render never enters the figures.
    if (const char* path = std::getenv("NIMBAL_RENDER_PNG"); path && threads == 2)
        writePng(renderScene(GetCOREInterface(), 0, options(640, 400, 64, threads)), path);
}
// Fixed at three iterations, so both thread counts time the same number of renders.
BENCHMARK(BM_RaysPerSecond)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 2 * 187 * 187 = 69 938 triangles.
void instanceScene(int count) {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    ip->SetSystemUnitInfo(UNITS_METERS, 1.0f);
    INode* ground = groundNode(100.f);
    INode* rock = sphereNode(0.2f, 187, 187, u"rock");
    rock->Hide(TRUE);
    // With no count, the unhidden rock is the mesh placed once, the reference that the scattered
    // scene is compared with.
    if (count > 0) {
        auto* scatter = create(u"NScatter");
        ip->CreateObjectNode(static_cast<::Object*>(static_cast<Animatable*>(scatter)), u"scatter");
        setParam(scatter, "count", PB2Value(count));
        appendNode(scatter, "distributionObjects", ground);
        appendNode(scatter, "scatteredObjects", rock);
    } else {
        rock->Hide(FALSE);
    }
}

void BM_InstanceMemory(benchmark::State& state) {
    const int count = int(state.range(0));
    instanceScene(count);
    RenderImage img;
    // Only the scene statistics matter here, so a 64 x 40 picture with one sample per pixel keeps
    // the single render short.
    for (auto _ : state) img = renderScene(GetCOREInterface(), 0, options(64, 40, 1, 2));
    state.counters["instances"] = double(img.stats.instances);
    state.counters["triangles"] = double(img.stats.triangles);
    state.counters["scene_MB"] = double(img.stats.sceneBytes) / 1e6;
    results["bytes" + std::to_string(count)] = double(img.stats.sceneBytes);
}
BENCHMARK(BM_InstanceMemory)->Arg(0)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    // Held until main returns, so the plug-in classes stay available for every benchmark and for
    // the final reset.
    auto library = PluginLibrary::FromEntryPoints(nimbalEntryPoints(), error);
    if (!library) {
        std::fprintf(stderr, "cannot load the library: %s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GetCOREInterface()->ResetScene();
    // The ratio is printed only when both thread counts ran and the one-thread rate is above zero,
    // so there is no division by zero.
    if (results.count("rays1") && results.count("rays2") && results["rays1"] > 0)
        std::printf("rays per second, 2 threads / 1 thread: %.2fx (goal >= 1.8x); processors used %.2f and %.2f\n",
                    results["rays2"] / results["rays1"], results["cores1"], results["cores2"]);
    // Spread over 1 000 000 instances, the difference in megabytes equals bytes per instance: 400
    // MB against 10 MB gives 390 bytes each.
    if (results.count("bytes1000000") && results.count("bytes0"))
        std::printf(
            "1 000 000 instances of a 69 938-triangle mesh: %.0f MB (goal < 1000 MB); %.0f bytes per instance "
            "over the mesh placed once (%.1f MB)\n",
            results["bytes1000000"] / 1e6, (results["bytes1000000"] - results["bytes0"]) / 1e6,
            results["bytes0"] / 1e6);
    return 0;
}
