// nimbal scatter: a scene built the way a user builds it in the host
// (distribution and scattered objects from files, a scatter with its
// parameters), the instances a renderer would read through "ScatterOps",
// and the viewport's preview as a picture.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "MapExpression.h"
#include "ProxyDriver.h"
#include "ScatterDriver.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Converts the --rotate values: 90 degrees becomes about 1.5708 radians before Stored rounds it to
// float.
constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180.0;

using Triple3 = std::array<double, 3>;

// The options, parsed once as the command line is read. Unset ones leave the
// block's values alone.
struct Options {
    // Filled in command-line order by AddWeighted, one entry per FILE[:WEIGHT] given.
    std::vector<WeightedFile> on, objects;
    std::string units;
    // Each stays empty when its option is absent, which is how ApplyOptions knows to leave the
    // block's value.
    std::optional<int> count, seed, randomType, scatterType, previz;
    bool collision = false, alignNormals = false, uniformScaling = false;
    // The flags' own options, whose count() tells a flag never given from one given as false:
    // --no-collision and no flag both leave collision false.
    CLI::Option *collisionOpt = nullptr, *alignOpt = nullptr, *uniformOpt = nullptr;
    std::optional<Triple3> translateMin, translateMax, rotateMin, rotateMax, scaleMin, scaleMax;
    std::string densityMap, scaleMapX, scaleMapY, scaleMapZ;
    std::optional<Triple3> camera;
    // A frame number, converted to ticks in Run; the default 0 is shown in help.
    double frame = 0.0;
    std::vector<std::string> sets;
    bool noGamma = false;
    std::string output, preview, save;
    int previewSize = 800;
};

// Fails on empty text, trailing characters, a range error or an infinite or NaN result; out may
// already be changed when it fails.
bool ParseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return *end == '\0' && errno == 0 && std::isfinite(out);
}

// "X,Y,Z", or one number for all three when `oneForAll`.
bool ParseTriple(const std::string& text, bool oneForAll, std::array<double, 3>& out) {
    // Splits at each comma and parses every piece: "1,2,3" gives {1,2,3}; "50" gives {50,50,50}
    // only with oneForAll; "1,,3" fails on the empty piece and "1,2" on the count.
    std::vector<double> n;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        double v;
        if (!ParseDouble(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v))
            return false;
        n.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (n.size() == 1 && oneForAll) n = {n[0], n[0], n[0]};
    if (n.size() != 3) return false;
    out = {n[0], n[1], n[2]};
    return true;
}

// "X,Y,Z" (or "N" when `oneForAll`) into `out`; a usage error otherwise.
CLI::Option* AddTriple(CLI::App* cmd, const std::string& name, std::optional<Triple3>& out, bool oneForAll,
                       const std::string& help) {
    // out refers to a field of the command's shared Options, which the command callback keeps
    // alive; it is assigned only after the whole text parses.
    auto parse = [&out, oneForAll, name](const std::string& text) {
        Triple3 p;
        if (!ParseTriple(text, oneForAll, p))
            throw CLI::ValidationError(
                name, std::string(oneForAll ? "expects N or X,Y,Z" : "expects X,Y,Z") + ", got \"" + text + "\"");
        out = p;
    };
    return cmd->add_option_function<std::string>(name, parse, help)->type_name(oneForAll ? "N|X,Y,Z" : "X,Y,Z");
}

// Repeatable FILE[:WEIGHT] into `out`; a usage error otherwise.
CLI::Option* AddWeighted(CLI::App* cmd, const std::string& name, std::vector<WeightedFile>& out,
                         const std::string& help) {
    // Every occurrence is parsed and appended in order; a negative weight is refused only when one
    // was written, and the message quotes the text after the last colon.
    auto parse = [&out, name](const std::vector<std::string>& texts) {
        for (const std::string& s : texts) {
            WeightedFile w;
            std::string error;
            if (!ParseWeightedFile(s, w, error)) throw CLI::ValidationError(name, error);
            if (w.weighted && w.weight < 0)
                throw CLI::ValidationError(name, "a weight must not be negative, got " + s.substr(s.rfind(':') + 1));
            out.push_back(w);
        }
    };
    return cmd->add_option_function<std::vector<std::string>>(name, parse, help)->type_name("FILE[:WEIGHT]");
}

// The value as stored: the numbers times `toStored`, worked out in double and
// rounded once, as a script's value typed in stored units is.
Point3 Stored(const Triple3& p, double toStored = 1.0) {
    // A scale of 150 percent with toStored 0.01 gives 1.5, and 90 degrees with DEG_TO_RAD gives
    // 1.5707963 after one rounding to float.
    return Point3(float(p[0] * toStored), float(p[1] * toStored), float(p[2] * toStored));
}

// A run can take minutes; an output that cannot be written is said before
// it starts, not after.
void CheckWritable(const std::string& path) {
    // The error_code overloads keep the filesystem tests from throwing; a test that fails counts
    // as false. "out.csv" has no parent, so the current folder is checked. Only the folder's write
    // permission is tested, not an existing file at path.
    const fs::path p(path);
    std::error_code ec;
    if (fs::is_directory(p, ec)) throw Failure{"cannot write " + path + ": it is a folder"};
    const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) throw Failure{"cannot write " + path + ": no folder " + folder.string()};
    if (::access(folder.c_str(), W_OK) != 0) throw Failure{"cannot write " + path + ": " + std::strerror(errno)};
}

// Wire colours of the two kinds of node, as a user might pick them.
constexpr DWORD GROUND_WIRE = 0x00707468;   // grey
constexpr DWORD SCATTER_WIRE = 0x0030A0F0;  // orange

// Two outputs in one file would leave only the last, each reported written.
void CheckDistinct(const Options& o) {
    // Each of the three pairs is compared once, and the error names the later option of the pair.
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--output", &o.output}, {"--preview", &o.preview}, {"--save", &o.save}};
    // Files still to be made have no canonical path; their names are
    // compared made absolute and tidied.
    auto where = [](const std::string& path) {
        std::error_code ec;
        // weakly_canonical resolves the part of the path that exists and lexically_normal tidies
        // the rest, so "a.png" and "./a.png" come out equal; errors are swallowed through ec.
        return fs::weakly_canonical(fs::absolute(path, ec), ec).lexically_normal();
    };
    for (size_t i = 0; i < std::size(outputs); ++i)
        for (size_t j = i + 1; j < std::size(outputs); ++j) {
            const std::string& a = *outputs[i].second;
            const std::string& b = *outputs[j].second;
            // An output not asked for is never compared.
            if (a.empty() || b.empty()) continue;
            if (where(a) == where(b))
                throw CLI::ValidationError(outputs[j].first,
                                           "names the same file as " + std::string(outputs[i].first) + " (" + b + ")");
        }
}

void CheckOutputs(const Options& o) {
    // Run calls this before the scene is made, so a bad output ends the command before any work.
    CheckDistinct(o);
    for (const std::string* path : {&o.output, &o.preview, &o.save})
        if (!path->empty()) CheckWritable(*path);
}

// The tables first, while the count is still the block's small default:
// every table change regenerates.
void AddObjects(ScatterNode& scatter, const Options& o, TimeValue t) {
    // Each --on file becomes its own node, wire-coloured as ground, and joins the distribution
    // table with its weight; scattered objects get no wire colour here.
    for (const WeightedFile& w : o.on) {
        const FileNode file = NodeFromFile(w.file);
        file.node->SetWireColor(GROUND_WIRE);
        scatter.AddDistributionObject(file.node, w.weight, t);
    }
    for (const WeightedFile& w : o.objects) scatter.AddScatteredObject(NodeFromFile(w.file).node, w.weight, t);
}

// Every option but the count, in the rollout's units (scene units, degrees
// and percentages), then --set in order. Returns the count to set last: a
// count given with --set is held back like --count.
std::optional<std::string> ApplyOptions(ScatterNode& scatter, ParamSetter& setter, const Options& o, TimeValue t) {
    // Both helpers set at time t; setTriple skips an option that was not given.
    auto set = [&](const char* name, const PB2Value& v) { scatter.Set(name, v, t); };
    auto setTriple = [&](const char* name, const std::optional<Triple3>& v, double toStored) {
        if (v) set(name, Stored(*v, toStored));
    };
    if (o.seed) set("seed", *o.seed);
    if (o.randomType) set("randomType", *o.randomType);
    if (o.scatterType) set("scatterType", *o.scatterType);
    // count() is nonzero when either spelling of the flag was used, so --no-collision writes false
    // while its absence writes nothing.
    if (o.collisionOpt->count()) set("Collision Detect", o.collision);
    if (o.alignOpt->count()) set("alignNormals", o.alignNormals);
    if (o.uniformOpt->count()) set("Uniform Scaling", o.uniformScaling);
    setTriple("translateMin", o.translateMin, 1.0);
    setTriple("translateMax", o.translateMax, 1.0);
    // Degrees become radians and percentages become factors here; translations pass in scene units
    // unchanged.
    setTriple("rotateMin", o.rotateMin, DEG_TO_RAD);
    setTriple("rotateMax", o.rotateMax, DEG_TO_RAD);
    setTriple("scaleMin", o.scaleMin, 0.01);
    setTriple("scaleMax", o.scaleMax, 0.01);
    if (o.previz) set("previzType", *o.previz);
    const std::pair<const char*, const std::string*> maps[] = {{"distributionObjectDensityMap", &o.densityMap},
                                                               {"Scale Map X", &o.scaleMapX},
                                                               {"Scale Map Y", &o.scaleMapY},
                                                               {"Scale Map Z", &o.scaleMapZ}};
    // Map options go through the setter as text, so "@IMAGE.png", a class name or "none" are
    // interpreted as --set values would be.
    for (const auto& [name, value] : maps)
        if (!value->empty()) setter.Set(scatter.Scatter(), name, *value);
    std::optional<std::string> countText;
    // --count seeds the held-back count, and each later "count=" in --set replaces it: --count 500
    // --set count=2000 leaves "2000", passed on as text for the setter to parse.
    if (o.count) countText = std::to_string(*o.count);
    try {
        for (const std::string& s : o.sets) {
            if (s.rfind("count=", 0) == 0) countText = s.substr(6);
            else setter.Set(scatter.Scatter(), s);
        }
    } catch (const Usage& u) {
        // A Usage from the setter becomes a usage error attributed to --set.
        throw CLI::ValidationError("--set", u.message);
    }
    return countText;
}

// "update" comes before the count, while a generation is cheap: a camera
// never set is NaN, which never equals itself, so with a map assigned
// "update" generates again even when nothing changed. The count set last
// then makes the one full generation, with the camera in place; what
// "update" would make of it now is the same.
void Generate(ScatterNode& scatter, ParamSetter& setter, const Options& o, const std::optional<std::string>& countText,
              TimeValue t) {
    IParamBlock2* pb = scatter.Block();
    // Stored without a factor: the camera is in scene units, like the translate values.
    const Point3 camera = o.camera ? Stored(*o.camera) : pb->GetPoint3(scatter.Id("lastRenderCamera"), t);
    scatter.Update(camera, t);
    // Without a new count the block's own count is set back to itself, so the last step is still a
    // count set.
    if (countText) setter.Set(scatter.Scatter(), "count", *countText);
    else scatter.Set("count", pb->GetInt(scatter.Id("count"), t), t);
}

// What the renderer would make of it.
void Report(ScatterNode& scatter, const Options& o, TimeValue t) {
    // Instances are tallied per source node; operator[] makes an absent node read 0, so every
    // scattered object is listed, even one with no instances.
    const int n = scatter.NumInstances();
    std::map<INode*, int> perObject;
    for (int i = 0; i < n; ++i) ++perObject[scatter.InstanceObject(i)];
    IParamBlock2* pb = scatter.Block();
    // The count and seed printed are read back from the block, so they reflect --set as well as
    // the options.
    std::cout << "scattered " << n << " instances (count " << pb->GetInt(scatter.Id("count"), t) << ", seed "
              << pb->GetInt(scatter.Id("seed"), t) << ") of " << o.objects.size()
              << (o.objects.size() == 1 ? " object" : " objects") << " over " << o.on.size()
              << (o.on.size() == 1 ? " distribution object" : " distribution objects") << "\n";
    for (INode* node : scatter.ScatteredObjects())
        std::cout << "  " << NodeName(node) << ": " << perObject[node] << "\n";
}

void WriteOutputs(ScatterNode& scatter, const Options& o, TimeValue t) {
    // Outputs are written in the order instances, preview, scene; a failing save throws after the
    // earlier files are already written.
    if (!o.output.empty()) {
        WriteInstances(scatter, o.output);
        std::cout << "wrote " << scatter.NumInstances() << " instances to " << o.output << "\n";
    }
    if (!o.preview.empty()) {
        const TopViewPicture::Size size = DrawPreview(scatter, t, o.preview, o.previewSize);
        std::cout << "drew the viewport preview from above (" << size.width << "x" << size.height << ") to "
                  << o.preview << "\n";
    }
    if (!o.save.empty()) {
        std::string error;
        if (!GetCOREInterface()->SaveToFile(FromUtf8(o.save), error)) throw Failure{error};
        std::cout << "saved the scene to " << o.save << "\n";
    }
}

void Run(const Options& o) {
    // The outputs are checked before anything is built; UnitScene then resets the scene in the
    // chosen unit and resets it again when Run leaves, on success or throw.
    CheckOutputs(o);
    const UnitScene scene(o.units);
    PluginHost& host = PluginHost::Get();
    if (o.noGamma) gammaMgr.Enable(FALSE);
    // Frames become ticks rounded to the nearest whole tick, and the host's current time is set to
    // match, which a saved scene keeps.
    const TimeValue t = static_cast<TimeValue>(std::lround(o.frame * GetTicksPerFrame()));
    GetCOREInterface()->SetTime(t);

    ScatterNode scatter = ScatterNode::Create();
    scatter.Node()->SetWireColor(SCATTER_WIRE);
    // Every step that may regenerate runs inside WithDebugLog, so the lines GenerationFailure
    // inspects cover the whole build; the report and outputs follow only when it returns empty.
    std::vector<std::string> lines = WithDebugLog([&] {
        AddObjects(scatter, o, t);
        // The setter is made for time t, the same time every direct Set uses.
        ParamSetter setter(host, t);
        const std::optional<std::string> countText = ApplyOptions(scatter, setter, o, t);
        Generate(scatter, setter, o, countText, t);
    });
    if (const std::string failure = GenerationFailure(lines); !failure.empty()) throw Failure{failure};
    Report(scatter, o, t);
    WriteOutputs(scatter, o, t);
}

}  // namespace

// o is shared with every parse lambda through references into its fields and with the callback by
// copy, which keeps those fields alive while CLI11 parses.
void addScatterCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "scatter", "Scatter objects from files over the surfaces of others; write the instances and a preview picture");
    auto o = std::make_shared<Options>();
    AddProxyFormatsFooter(cmd);
    AddWeighted(cmd, "--on", o->on,
                "Distribution object: a mesh file (OBJ, PLY, STL, glTF, ...) or proxy file, with an optional "
                "relative density (ground.obj:2). Repeatable")
        ->required();
    AddWeighted(cmd, "--object", o->objects,
                "Scattered object: a mesh file, or a proxy file (formats below; OBJ is read as a mesh) as a "
                "proxy object, with an optional relative frequency (rock.nproxy:0.5). Repeatable")
        ->required();
    cmd->add_option("--units", o->units,
                    "System unit of the scene: " + UnitNames() +
                        " (default: the host's, in). Proxy files are read into it; mesh files and the "
                        "--translate values are taken in it")
        ->check(UnitValidator());
    // NumberIn runs as a check and leaves the text as typed; Choice below runs as a transform,
    // rewriting a name to its number before the int is parsed.
    cmd->add_option("--count", o->count, "Number of candidates (count)")->check(NumberIn(1, 1000000000, true));
    cmd->add_option("--seed", o->seed, "Random seed (seed)")->check(NumberIn(1, 31337, true));
    cmd->add_option("--random", o->randomType, "Sample sequence (randomType): congruent or halton")
        ->transform(Choice({{"congruent", 0}, {"halton", 1}}));
    cmd->add_option("--mode", o->scatterType,
                    "Where instances go (scatterType): surfaces (on the distribution objects) or box (inside "
                    "their bounding boxes)")
        ->transform(Choice({{"surfaces", 66}, {"box", 67}}));
    // The "!" spelling sets the bool false; the option pointer is kept for the count() test in
    // ApplyOptions.
    o->collisionOpt = cmd->add_flag("--collision,!--no-collision", o->collision,
                                    "Discard instances that would overlap others (Collision Detect)");
    o->alignOpt = cmd->add_flag("--align-normals,!--no-align-normals", o->alignNormals,
                                "Turn each instance's Z axis to the surface normal (alignNormals)");
    o->uniformOpt = cmd->add_flag("--uniform-scaling,!--no-uniform-scaling", o->uniformScaling,
                                  "Scale all three axes by the X values (Uniform Scaling)");
    AddTriple(cmd, "--translate-min", o->translateMin, false, "Smallest random offset, in scene units");
    AddTriple(cmd, "--translate-max", o->translateMax, false, "Largest random offset, in scene units");
    AddTriple(cmd, "--rotate-min", o->rotateMin, false, "Smallest random rotation about X, Y, Z, in degrees");
    AddTriple(cmd, "--rotate-max", o->rotateMax, false, "Largest random rotation about X, Y, Z, in degrees");
    // Only the scale triples accept one number for all three axes.
    AddTriple(cmd, "--scale-min", o->scaleMin, true, "Smallest random scale, in percent (one value for all axes)");
    AddTriple(cmd, "--scale-max", o->scaleMax, true, "Largest random scale, in percent (one value for all axes)");
    // Shared tail of the four map helps; ApplyOptions passes these values to the setter as text.
    const std::string mapHelp = ": @IMAGE.png, a map class name (then --set NAME.param=...), or none";
    cmd->add_option("--density-map", o->densityMap, "Density map" + mapHelp);
    cmd->add_option("--scale-map-x", o->scaleMapX, "Scale map for X" + mapHelp);
    cmd->add_option("--scale-map-y", o->scaleMapY, "Scale map for Y" + mapHelp);
    cmd->add_option("--scale-map-z", o->scaleMapZ, "Scale map for Z" + mapHelp);
    cmd->add_flag("--no-gamma", o->noGamma, "Turn the host's gamma correction off (map images are read as they are)");
    cmd->add_option("--previz", o->previz, "Viewport preview (previzType): none, dot, box, wire-box or full")
        ->transform(Choice({{"none", 0}, {"dot", 1}, {"box", 2}, {"wire-box", 3}, {"full", 4}}));
    AddTriple(cmd, "--camera", o->camera, false,
              "Render camera position that \"update\" is given, in scene units (default: the block's, never set); "
              "only maps see it");
    // The range check bounds the frame before Run converts it to ticks.
    cmd->add_option("--time", o->frame,
                    "Frame to generate at, 30 per second; also the host's current time, which a saved scene keeps")
        ->check(NumberIn(-1.0e5, 1.0e5, false))
        ->capture_default_str();
    // Kept in the order given; ApplyOptions applies them after every other option and holds back
    // any count=.
    cmd->add_option("--set", o->sets,
                    "NAME=VALUE: any scatter parameter by its internal name, in stored units (radians, factors), "
                    "applied after the options above, in order. Dotted names reach a map's parameters "
                    "(\"Scale Map X.color=...\")");
    // These checks look only at the name; whether the folder can be written is tested in Run,
    // before the scene is built.
    cmd->add_option("-o,--output", o->output, "Write every instance to FILE.csv or FILE.json")
        ->check(CLI::Validator(
            [](std::string& s) { return IsInstanceFileName(s) ? std::string() : "expects a .csv or .json file name"; },
            "FILE.csv|FILE.json"));
    cmd->add_option("--preview", o->preview, "Draw the viewport preview, seen from above, into FILE.png")
        ->check(CLI::Validator(
            [](std::string& s) { return HasExtension(s, ".png") ? std::string() : "expects a .png file name"; },
            "FILE.png"));
    // capture_default_str shows 800 as the default in help.
    cmd->add_option("--preview-size", o->previewSize, "Longer side of the preview picture, in pixels")
        ->check(NumberIn(16, 4096, true))
        ->capture_default_str();
    cmd->add_option("--save", o->save, "Save the scene to FILE (the host's scene file)");
    // The callback runs after the whole command line has been parsed and checked.
    cmd->callback([o] { Run(*o); });
}

}  // namespace cli
