/*
 * Implements the `demo` subcommand, which runs several scenarios in order on one scene. A built-in
 * torus is saved as a proxy, and the proxy is scattered over a built-in ground. The scatter is
 * checked to regenerate the same instances bit for bit after a save and reload, and the result is
 * rendered under a sun and sky. A separate showcase of materials, maps and lights is rendered
 * next. Finally one object per registered class is created, placed and cloned, and parameter
 * fingerprints confirm that a save and reload keeps them. ScatterRoad needs the node ProxyRoad
 * returns, and RenderRoad adds to the scene ScatterRoad reloaded.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "Commands.h"
#include "ImageFiles.h"
#include "MapExpression.h"
#include "PluginHost.h"
#include "ProxyDriver.h"
#include "ScatterDriver.h"
#include "SunSky.h"
#include "host/Camera.h"
#include "renderer/Render.h"

namespace cli {
namespace {

// The camera modifier's simple exposure the demo's sunlit render needs.
constexpr double DEMO_EXPOSURE_EV = -4.0;

// Every object of the library reachable from the scene.
std::vector<ReferenceTarget*> LibraryObjects(PluginHost& host) {
    // An object counts as the library's when its pair of super-class ID and class ID matches a
    // registered descriptor.
    std::set<std::pair<SClass_ID, Class_ID>> ours;
    for (ClassDesc* cd : host.Classes()) ours.insert({cd->SuperClassID(), cd->ClassID()});
    Interface* ip = GetCOREInterface();
    std::vector<ReferenceTarget*> stack, out;
    std::set<ReferenceTarget*> seen;
    // The walk starts from every node and every scene object and follows references depth first
    // with an explicit stack.
    for (INode* n : ip->AllNodes()) stack.push_back(n);
    for (int i = 0; i < ip->NumSceneObjects(); ++i) stack.push_back(ip->GetSceneObject(i));
    while (!stack.empty()) {
        ReferenceTarget* t = stack.back();
        stack.pop_back();
        // Null references and targets already seen are skipped, so a target shared by several
        // owners is listed once and reference cycles end.
        if (!t || !seen.insert(t).second) continue;
        if (ours.count({t->SuperClassID(), t->ClassID()})) out.push_back(t);
        for (int i = 0; i < t->NumRefs(); ++i) stack.push_back(t->GetReference(i));
    }
    return out;
}

// A text that is equal for two objects exactly when their parameters are.
std::string Fingerprint(ReferenceTarget* obj) {
    std::ostringstream s;
    MSTR name;
    obj->GetClassName(name);
    s << ToUtf8(name);
    // Only parameter block 0 is read; an object without one is fingerprinted by its class name
    // alone.
    IParamBlock2* pb = obj->GetParamBlock(0);
    if (!pb) return s.str();
    for (int i = 0; i < pb->NumParams(); ++i) {
        const ParamID id = pb->IndextoID(i);
        const int type = pb->GetParameterType(id);
        s << " " << id << ":";
        // Table parameters contribute every element and others only element 0, all read at time 0.
        // For example, a float parameter with ID 3 and value 0.5 adds " 3:0.5;".
        for (int k = 0; k < (IsTab(type) ? pb->Count(id) : 1); ++k) {
            const PB2Value v = pb->GetRawValue(id, 0, k);
            if (IsFloatType(type)) s << v.f;
            else if (IsIntType(type)) s << v.i;
            else if (IsPoint3Type(type)) s << v.p.x << "," << v.p.y << "," << v.p.z;
            else if (IsPoint4Type(type)) s << v.p4.x << "," << v.p4.y << "," << v.p4.z << "," << v.p4.w;
            else if (IsStringType(type)) s << '"' << ToUtf8(v.s) << '"';
            else if (v.r) {
                MSTR refName;
                v.r->GetClassName(refName);
                s << "<" << ToUtf8(refName) << ">";
            } else s << "none";
            s << ";";
        }
    }
    return s.str();
}

std::multiset<std::string> Fingerprints(PluginHost& host) {
    // A multiset is used because an object and its clone give the same text; comparing two
    // multisets then checks how many times each text occurs, not just whether it occurs.
    std::multiset<std::string> out;
    for (ReferenceTarget* t : LibraryObjects(host)) out.insert(Fingerprint(t));
    return out;
}

// Puts an object where a user would: geometry, lights and helpers in nodes,
// modifiers on a node's stack, materials and maps in the scene's library.
void Place(ReferenceTarget* obj, const std::string& name) {
    Interface* ip = GetCOREInterface();
    const SClass_ID sc = obj->SuperClassID();
    // Geometry, lights and helpers each get a node of their own.
    if (sc == GEOMOBJECT_CLASS_ID || sc == LIGHT_CLASS_ID || sc == HELPER_CLASS_ID) {
        ip->CreateObjectNode(static_cast<Object*>(obj), FromUtf8(name).c_str());
    } else if (sc == OSM_CLASS_ID) {
        // A modifier needs a node's stack, so a dummy helper node is made to carry it.
        auto* dummy =
            static_cast<Object*>(static_cast<Animatable*>(ip->CreateInstance(HELPER_CLASS_ID, DUMMY_CLASS_ID)));
        INode* node = ip->CreateObjectNode(dummy, FromUtf8(name).c_str());
        node->AddModifier(static_cast<Modifier*>(obj));
    } else {
        // Anything else, such as a material or map, is added to the scene directly.
        ip->AddToScene(obj);
    }
}

// The built-in mesh: a torus of 48 by 24 quads, each split into two triangles.
Mesh DemoTorus() {
    constexpr int rings = 48, sides = 24;
    constexpr float major = 10.0f, minor = 3.0f;
    Mesh m;
    m.setNumVerts(rings * sides);
    for (int r = 0; r < rings; ++r) {
        // `u` goes around the Z axis and `v` around the tube; `rad` is the vertex's distance from
        // Z, between 7 and 13. Vertex (r, s) sits at index r*24+s, giving 1152 vertices in all.
        const float u = TWOPI * static_cast<float>(r) / rings;
        for (int s = 0; s < sides; ++s) {
            const float v = TWOPI * static_cast<float>(s) / sides;
            const float rad = major + minor * std::cos(v);
            m.setVert(r * sides + s, Point3(rad * std::cos(u), rad * std::sin(u), minor * std::sin(v)));
        }
    }
    m.setNumFaces(2 * rings * sides);
    int f = 0;
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < sides; ++s) {
            // The modulo wraps the last ring and side onto the first. For r=47, s=23: a=1151,
            // b=23, c=0, d=1128, so the seam closes.
            const DWORD a = r * sides + s, b = ((r + 1) % rings) * sides + s;
            const DWORD c = ((r + 1) % rings) * sides + (s + 1) % sides, d = r * sides + (s + 1) % sides;
            const DWORD corners[2][3] = {{a, b, c}, {c, d, a}};
            for (const auto& tri : corners) {
                Face& face = m.getFace(f++);
                face.setVerts(tri[0], tri[1], tri[2]);
                face.setSmGroup(1);
                // The third edge of both {a,b,c} and {c,d,a} is the a–c diagonal, so hiding it
                // leaves each quad drawn as one quad; there are 2304 faces.
                face.setEdgeVisFlags(true, true, false);
            }
        }
    }
    return m;
}

// The built-in ground: 240 by 240 units of gentle hills, 48 by 48 quads,
// each split into two triangles whose shared edge is hidden.
Mesh DemoGround() {
    constexpr int cells = 48;
    constexpr float size = 240.0f;
    Mesh m;
    m.setNumVerts((cells + 1) * (cells + 1));
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) {
            // x and y run from -120 to 120, and heights stay within ±8 units; there are 49 by 49,
            // or 2401, vertices.
            const float x = size * (static_cast<float>(i) / cells - 0.5f);
            const float y = size * (static_cast<float>(j) / cells - 0.5f);
            m.setVert(j * (cells + 1) + i, Point3(x, y, 8.0f * std::sin(x / 35.0f) * std::cos(y / 28.0f)));
        }
    }
    m.setNumFaces(2 * cells * cells);
    int f = 0;
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            // b is the next column, d the next row, and c the vertex diagonally across; at j=0,
            // i=0 these are a=0, b=1, c=50, d=49.
            const DWORD a = j * (cells + 1) + i, b = a + 1, c = a + cells + 2, d = a + cells + 1;
            const DWORD corners[2][3] = {{a, b, c}, {c, d, a}};
            for (const auto& tri : corners) {
                Face& face = m.getFace(f++);
                face.setVerts(tri[0], tri[1], tri[2]);
                face.setSmGroup(1);
                face.setEdgeVisFlags(true, true, false);
            }
        }
    }
    return m;
}

// The typical road: a mesh node saved as a proxy, which takes the mesh's
// place; a renderer asks the proxy for its mesh; the rollout tells the status.
// Gives the node, which now shows the proxy.
INode* ProxyRoad(const std::filesystem::path& out) {
    Interface* ip = GetCOREInterface();
    TriObject* tri = CreateNewTriObject();
    tri->mesh = DemoTorus();
    const int faces = tri->mesh.getNumFaces();  // the object goes once the proxy replaces it
    INode* source = ip->CreateObjectNode(tri, u"Torus001");
    ProxyNode proxy("Nimbal Proxy");
    const std::string file = (out / "torus.nproxy").string();
    if (!FromScene(proxy.Node(), source, file)) throw Failure{"saving Torus001 as a proxy failed"};
    // Saving must also swap the node's object for the proxy's; from here on `source` shows the
    // proxy.
    if (source->GetObjectRef() != proxy.Object()) throw Failure{"the proxy did not take the torus's place"};
    std::cout << "saved node Torus001 (" << faces << " faces) as proxy " << file << "\n";

    View view;
    BOOL needDelete = FALSE;
    // When GetRenderMesh sets needDelete, the caller owns the returned mesh and must free it,
    // which happens below once it has been counted.
    Mesh* mesh = proxy.Object()->GetRenderMesh(ip->GetTime(), source, view, needDelete);
    if (!mesh) throw Failure{"the proxy gave no render mesh: " + proxy.StatusText()};
    std::cout << "render mesh from the proxy: " << mesh->getNumVerts() << " vertices, " << mesh->getNumFaces()
              << " faces\n";
    if (needDelete) delete mesh;
    std::cout << "proxy status: " << proxy.StatusText() << "\n";
    return source;
}

// An instance as a renderer reads it: the node's name and the bits of the
// twelve numbers of its transform.
using Layout = std::vector<std::pair<std::string, std::array<uint32_t, 12>>>;

Layout ReadLayout(ScatterNode& scatter) {
    Layout layout;
    scatter.ForEachInstance([&](int, const InstanceRecord& r) {
        std::array<uint32_t, 12> bits;
        // The 4x3 transform is stored row by row, with row 3 (the translation) at indices 9–11.
        // Copying the float bits into uint32_t makes the comparison exact, so 0.0 and -0.0 count
        // as different.
        for (int row = 0; row < 4; ++row) {
            const Point3 p = r.tm.GetRow(row);
            const float v[3] = {p.x, p.y, p.z};
            std::memcpy(&bits[size_t(row) * 3], v, sizeof v);
        }
        layout.emplace_back(NodeName(r.node), bits);
    });
    return layout;
}

// The rest of the road: the proxy scattered over a ground, the instances a
// renderer reads, the viewport's preview, and the scene saved and loaded
// back with a scatter that regenerates the same instances.
void ScatterRoad(const std::filesystem::path& out, INode* proxyNode) {
    Interface* ip = GetCOREInterface();
    constexpr TimeValue t = 0;
    const Point3 camera(0.0f, -300.0f, 200.0f);
    TriObject* tri = CreateNewTriObject();
    tri->mesh = DemoGround();
    const int groundFaces = tri->mesh.getNumFaces();
    INode* ground = ip->CreateObjectNode(tri, u"Ground");
    ground->SetWireColor(0x00807870);

    ScatterNode scatter = ScatterNode::Create();
    scatter.Node()->SetWireColor(0x0030A0F0);
    // All setup and the generation run inside WithDebugLog so that a generation failure reported
    // only in the core's log can be caught below.
    const std::vector<std::string> log = WithDebugLog([&] {
        scatter.AddDistributionObject(ground, 1.0, t);
        scatter.AddScatteredObject(proxyNode, 1.0, t);
        scatter.Set("seed", 7, t);
        scatter.Set("Collision Detect", true, t);
        scatter.Set("rotateMax", Point3(0.0f, 0.0f, TWOPI), t);
        scatter.Set("scaleMin", Point3(0.35f, 0.35f, 0.35f), t);
        scatter.Set("scaleMax", Point3(0.8f, 0.8f, 0.8f), t);
        scatter.Set("previzType", 4, t);
        scatter.Set("lastRenderCamera", camera, t);
        // Last: the one generation with everything in place.
        scatter.Set("count", 500, t);
        scatter.Update(camera, t);
    });
    // Any failure text found in the log aborts the demo with that text.
    if (const std::string failure = GenerationFailure(log); !failure.empty()) throw Failure{failure};
    const int n = scatter.NumInstances();
    std::cout << "scattered proxy " << NodeName(proxyNode) << " over Ground (" << groundFaces << " triangles): " << n
              << " of 500 candidates kept by collision detection, seed 7\n";

    const std::string csv = (out / "instances.csv").string();
    WriteInstances(scatter, csv);
    std::cout << "wrote the " << n << " instances a renderer reads through ScatterOps to " << csv << "\n";

    const std::string png = (out / "scatter.png").string();
    const TopViewPicture::Size size = DrawPreview(scatter, t, png, 800);
    std::cout << "drew the viewport preview from above (" << size.width << "x" << size.height << ") to " << png << "\n";

    // The layout is read before the save so it can be compared with the regenerated one after the
    // reload.
    const Layout before = ReadLayout(scatter);
    const std::string scene = (out / "scatter.nscene").string();
    std::string error;
    if (!ip->SaveToFile(FromUtf8(scene), error)) throw Failure{error};
    std::error_code ec;
    std::cout << "saved the scene to " << scene << " (" << std::filesystem::file_size(scene, ec) << " bytes)\n";

    // The scene is emptied before the load, so the one scatter expected afterwards can only come
    // from the file.
    ip->ResetScene();
    if (!ip->LoadFromFile(FromUtf8(scene), error)) throw Failure{"loading " + scene + ": " + error};
    const std::vector<INode*> found = ScatterNode::FindAll();
    if (found.size() != 1) throw Failure{"the reloaded scene holds " + std::to_string(found.size()) + " scatters"};
    ScatterNode reloaded = ScatterNode::Of(found[0]);
    // The reloaded scatter is regenerated with the same camera position and time as the first
    // generation.
    const std::vector<std::string> log2 = WithDebugLog([&] { reloaded.Update(camera, t); });
    if (const std::string failure = GenerationFailure(log2); !failure.empty()) throw Failure{failure};
    const Layout after = ReadLayout(reloaded);
    // Layouts compare in instance order, node names and transform bits, so any reordering also
    // fails.
    if (after != before) throw Failure{"the reloaded scatter made other instances than the saved one"};
    std::cout << "loaded it back: the scatter regenerated the same " << after.size() << " instances, bit for bit\n";
}

// A camera at `eye` looking at `target`, Z up (the camera looks along its -Z).
Matrix3 LookAt(const Point3& eye, const Point3& target) {
    // `back` points from the target to the eye, and the camera's -Z looks along its reverse. The
    // eye must not lie straight above or below the target, or the cross product is zero. For eye
    // (0,-300,200) and the origin: back ≈ (0,-0.832,0.555), right = (1,0,0), up = (0,0.555,0.832).
    const Point3 back = Normalize(eye - target);
    const Point3 right = Normalize(CrossProd(Point3(0, 0, 1), back));
    return Matrix3(right, CrossProd(back, right), back, eye);
}

// A standalone sun with its sky in the environment, and a camera (with the
// camera modifier's exposure) at `eye` looking at `target`.
void AddSunSkyAndCamera(const Point3& eye, const Point3& target, float fovDegrees) {
    PluginHost& host = PluginHost::Get();
    Interface* ip = GetCOREInterface();
    constexpr TimeValue t = 0;
    ClassDesc* sunClass = host.FindClass("NimbalSun");
    ClassDesc* modClass = host.FindClass("NimbalCameraMod");
    if (!sunClass || !modClass) throw Failure{"the plug-in has no NimbalSun or NimbalCameraMod class"};
    auto* sun = dynamic_cast<GenLight*>(host.Create(sunClass));
    if (!sun) throw Failure{"NimbalSun is not a light"};
    ip->CreateObjectNode(sun, u"Sun");
    ParamSetter setter(host);
    setter.Set(sun, "isStandalone", "true");
    // Angles go in radians as strings; std::to_string prints six decimals, so 50° becomes
    // "0.872665".
    setter.Set(sun, "height", std::to_string(50.0 * PI / 180.0));  // from the zenith
    setter.Set(sun, "sunRotation", std::to_string(35.0 * PI / 180.0));
    // The sky is put in the environment only after the sun is standalone and its angles are set.
    if (!PressAddSky(sun, sunClass)) throw Failure{"the sun could not put its sky in the environment"};

    auto* camera = new SimpleCamera();
    // SetFOV takes radians, so 50° becomes about 0.873.
    camera->SetFOV(t, fovDegrees * PI / 180.0f);
    INode* cameraNode = ip->CreateObjectNode(camera, u"Camera");
    cameraNode->SetNodeTM(t, LookAt(eye, target));
    auto* exposure = dynamic_cast<Modifier*>(host.Create(modClass));
    if (!exposure) throw Failure{"NimbalCameraMod is not a modifier"};
    cameraNode->AddModifier(exposure);
    // The exposure is set after the modifier is on the camera's node; -4 EV is passed as
    // "-4.000000".
    setter.Set(exposure, "simpleExposure", std::to_string(DEMO_EXPOSURE_EV));
}

// Saves the scene, loads it back as `nimbal render` would, and renders it
// through "Camera" into a linear 16-bit PNG.
void RenderSaved(const std::string& scene, const std::string& png, int spp, const std::string& what) {
    Interface* ip = GetCOREInterface();
    std::string error;
    // The render uses the reloaded scene, so it sees only what survives a save and load.
    if (!ip->SaveToFile(FromUtf8(scene), error)) throw Failure{error};
    ip->ResetScene();
    if (!ip->LoadFromFile(FromUtf8(scene), error)) throw Failure{"loading " + scene + ": " + error};
    Nimbal::RenderOptions options;
    // The size is fixed at 480x360; only the sample count comes from the command line.
    options.width = 480;
    options.height = 360;
    options.samplesPerPixel = spp;
    options.camera = "Camera";
    const Nimbal::RenderImage image = Nimbal::renderScene(ip, ip->GetTime(), options);
    WriteLinearPng16(image.rgb.data(), image.width, image.height, png);
    std::cout << "rendered " << scene << " (" << what << ") under a sun and its sky through Camera (" << image.width
              << "x" << image.height << ", " << spp << " samples per pixel, " << image.stats.rays << " rays) to " << png
              << "\n";
}

// The end of the scatter's road: the reloaded scene under a sun and its sky.
void RenderRoad(const std::filesystem::path& out, int spp) {
    // The eye matches the camera position the scatter was generated for, so the render sees the
    // instances from the same place.
    AddSunSkyAndCamera(Point3(0.0f, -300.0f, 200.0f), Point3(0.0f, 0.0f, 0.0f), 50.0f);
    RenderSaved((out / "render.nscene").string(), (out / "render.png").string(), spp, "the scattered proxies");
}

// A UV sphere of `radius` around the origin, smooth.
Mesh DemoSphere(float radius, int rings, int segments) {
    Mesh m;
    // There are two poles at indices 0 and 1, then rings-1 rings of `segments` vertices each;
    // rings must be at least 2. With 24 rings and 48 segments this gives 1106 vertices.
    m.setNumVerts(2 + (rings - 1) * segments);
    m.setVert(0, Point3(0, 0, radius));
    m.setVert(1, Point3(0, 0, -radius));
    for (int r = 1; r < rings; ++r) {
        const float theta = PI * float(r) / float(rings);
        for (int s = 0; s < segments; ++s) {
            const float phi = TWOPI * float(s) / float(segments);
            m.setVert(2 + (r - 1) * segments + s, radius * Point3(std::sin(theta) * std::cos(phi),
                                                                  std::sin(theta) * std::sin(phi), std::cos(theta)));
        }
    }
    // `s % segments` wraps s+1 on the last segment back to 0, closing the seam.
    auto at = [&](int r, int s) { return DWORD(2 + (r - 1) * segments + (s % segments)); };
    std::vector<std::array<DWORD, 3>> faces;
    for (int s = 0; s < segments; ++s) {
        faces.push_back({0, at(1, s), at(1, s + 1)});
        // The south cap is wound in reverse order so it faces outward like the north cap. Faces
        // total 2·segments + 2·segments·(rings-2); for 24 by 48 that is 2208.
        faces.push_back({1, at(rings - 1, s + 1), at(rings - 1, s)});
        for (int r = 1; r < rings - 1; ++r) {
            faces.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            faces.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    }
    m.setNumFaces(int(faces.size()));
    for (size_t f = 0; f < faces.size(); ++f) {
        m.faces[f].setVerts(faces[f][0], faces[f][1], faces[f][2]);
        m.faces[f].setSmGroup(1);
        // Unlike the torus and ground, every edge is visible, including the quads' diagonals.
        m.faces[f].setEdgeVisFlags(1, 1, 1);
    }
    return m;
}

// A node holding `mesh`, placed at `at`, with a material made through its
// descriptor and set as a script sets it.
INode* DemoShape(const char* name, const Mesh& mesh, const Point3& at, const char* material,
                 const std::vector<std::pair<std::string, std::string>>& sets) {
    PluginHost& host = PluginHost::Get();
    TriObject* tri = CreateNewTriObject();
    tri->mesh = mesh;
    INode* node = GetCOREInterface()->CreateObjectNode(tri, FromUtf8(name).c_str());
    node->SetNodeTM(0, TransMatrix(at));
    // The material is found by class name; a missing class and one that is not a Mtl both throw.
    ClassDesc* cd = host.FindClass(material);
    auto* mtl = cd ? dynamic_cast<Mtl*>(host.Create(cd)) : nullptr;
    if (!mtl) throw Failure{std::string("the plug-in has no material ") + material};
    ParamSetter setter(host);
    // The settings are applied in list order.
    for (const auto& [param, value] : sets) setter.Set(mtl, param, value);
    node->SetMtl(mtl);
    return node;
}

// Every kind of thing the renderer is handed, in one scene: materials that
// reflect, refract and emit, a map that traces rays (occlusion on the
// ground, wires on a sphere), an area light, the sun and its sky.
void ShowcaseRoad(const std::filesystem::path& out, int spp) {
    PluginHost& host = PluginHost::Get();
    Interface* ip = GetCOREInterface();
    constexpr TimeValue t = 0;
    // The showcase starts from an empty scene, dropping the scattered one that RenderRoad left.
    ip->ResetScene();
    Mesh ground;
    ground.setNumVerts(4);
    const float g = 3000.0f;  // out to the horizon
    ground.setVert(0, Point3(-g, -g, 0));
    ground.setVert(1, Point3(g, -g, 0));
    ground.setVert(2, Point3(g, g, 0));
    ground.setVert(3, Point3(-g, g, 0));
    ground.setNumFaces(2);
    // Two triangles make one 6000 by 6000 quad at z=0.
    ground.faces[0].setVerts(0, 1, 2);
    ground.faces[1].setVerts(0, 2, 3);
    DemoShape("Ground", ground, Point3(0, 0, 0), "NimbalMtl",
              {{"texmapDiffuse", "NimbalAO"},
               {"texmapDiffuse.colorUnoccluded", "0.4,0.4,0.4"},
               {"texmapDiffuse.maxDistance", "60"}});
    // This sphere mesh is built once and used for both the Glossy and the Glass shapes.
    const Mesh ball = DemoSphere(25.0f, 24, 48);
    // Each sphere's center height equals its radius, 25 here and 12 for the lamp, so it rests on
    // the ground at z=0.
    DemoShape("Diffuse", DemoSphere(25.0f, 8, 16), Point3(-120, 10, 25), "NimbalMtl",
              {{"colorDiffuse", "0.7,0.12,0.08"},
               {"texmapDiffuse", "NimbalWire"},
               {"texmapDiffuse.baseColor", "0.7,0.12,0.08"},
               {"texmapDiffuse.edgeColor", "0.95,0.9,0.8"}});
    DemoShape("Glossy", ball, Point3(-40, 10, 25), "NimbalMtl",
              {{"colorDiffuse", "0.05,0.05,0.05"},
               {"colorReflect", "1,0.78,0.34"},
               {"levelReflect", "1"},
               {"reflectGlossiness", "0.85"},
               {"fresnelIor", "20"}});
    DemoShape("Glass", ball, Point3(40, 10, 25), "NimbalMtl",
              {{"colorDiffuse", "0,0,0"}, {"levelReflect", "1"}, {"levelRefract", "1"}, {"ior", "1.5"}});
    DemoShape("Lamp", DemoSphere(12.0f, 16, 32), Point3(110, -30, 12), "NimbalLightMtl",
              {{"color", "1,0.55,0.2"}, {"intensity", "40"}, {"emitLight", "1"}});

    ClassDesc* lightClass = host.FindClass("NimbalLight");
    auto* light = lightClass ? dynamic_cast<GenLight*>(host.Create(lightClass)) : nullptr;
    if (!light) throw Failure{"the plug-in has no NimbalLight"};
    INode* lightNode = ip->CreateObjectNode(light, u"Area light");
    // The area light hangs 120 units up, above and beside the lamp sphere.
    lightNode->SetNodeTM(t, TransMatrix(Point3(110, 60, 120)));
    ParamSetter setter(host);
    setter.Set(light, "shape", "1");
    setter.Set(light, "width", "50");
    setter.Set(light, "height", "50");
    setter.Set(light, "color", "0.55,0.7,1");
    setter.Set(light, "intensity", "60");
    setter.Set(light, "twosidedEmission", "1");

    // This camera is lower and closer than the scatter's, aimed at the middle of the spheres at
    // z=30, with a 45° field of view.
    AddSunSkyAndCamera(Point3(0.0f, -330.0f, 70.0f), Point3(0.0f, 10.0f, 30.0f), 45.0f);
    const std::string scene = (out / "showcase.nscene").string();
    RenderSaved(scene, (out / "showcase.png").string(), spp,
                "a wire-mapped, a glossy and a glass ball, an emitting ball, an area light, occlusion on the ground");
}

}  // namespace

void addDemoCommand(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "demo",
        "The typical road on built-in data: a mesh saved as a proxy, scattered over a "
        "ground, saved and reloaded, rendered under a sun and sky; then every class created, cloned, saved "
        "and reloaded");
    // The option values live in shared_ptrs for the same reason as the `classes` flag: the
    // callback reads them after this function has returned.
    auto out = std::make_shared<std::string>("demo-out");
    cmd->add_option("--out", *out, "Folder for the demo's files")->capture_default_str();
    auto spp = std::make_shared<int>(16);
    cmd->add_option("--spp", *spp, "Samples per pixel of the final render")
        ->capture_default_str()
        ->check(CLI::Range(1, 4096));
    cmd->callback([out, spp] {
        PluginHost& host = PluginHost::Get();
        Interface* ip = GetCOREInterface();
        std::error_code ec;
        // An existing folder is fine; only a real error code aborts the demo.
        std::filesystem::create_directories(*out, ec);
        if (ec) throw Failure{"cannot create " + *out + ": " + ec.message()};

        // The roads build on one another in this order and need an empty scene at the start.
        ip->ResetScene();
        INode* proxyNode = ProxyRoad(*out);
        ScatterRoad(*out, proxyNode);
        RenderRoad(*out, *spp);
        ShowcaseRoad(*out, *spp);

        // The scene is emptied again, so the fingerprints below cover only the objects this loop
        // creates and whatever they reference.
        ip->ResetScene();
        int created = 0;
        for (ClassDesc* cd : host.Classes()) {
            ReferenceTarget* obj = host.Create(cd);
            const std::string name = ToUtf8(cd->ClassName());
            Place(obj, name);
            auto* copy = CloneRefHierarchy(obj);
            if (!copy) throw Failure{"cloning " + name + " failed"};
            Place(copy, name + " copy");
            // Two objects are counted per class, the original and its clone, so the printed count
            // of classes is created/2.
            created += 2;
        }
        std::cout << "created " << created / 2 << " objects through their class descriptors and cloned each\n";

        const auto before = Fingerprints(host);
        const std::string path = (std::filesystem::path(*out) / "demo.nscene").string();
        std::string error;
        if (!ip->SaveToFile(FromUtf8(path), error)) throw Failure{error};
        // before.size() counts the library objects reachable in the scene, which can differ from
        // `created`.
        std::cout << "saved " << before.size() << " objects to " << path << " (" << std::filesystem::file_size(path, ec)
                  << " bytes)\n";

        ip->ResetScene();
        if (!ip->LoadFromFile(FromUtf8(path), error)) throw Failure{"loading " + path + ": " + error};
        const auto after = Fingerprints(host);
        // Equal multisets mean every fingerprint came back the same number of times.
        if (after != before) throw Failure{"the reloaded scene differs from the saved one"};
        std::cout << "loaded " << after.size() << " objects back from " << path << "; every parameter is equal\n";
        // The demo leaves an empty scene behind.
        ip->ResetScene();
    });
}

}  // namespace cli
