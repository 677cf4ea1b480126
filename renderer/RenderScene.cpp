/*
 * Turns the host's scene into the renderer's flat Scene and chooses the camera setup. gatherScene
 * walks every node below the root, sets up the camera first, then hands each node to a Gatherer.
 * The Gatherer converts render meshes once per object, adds one instance per placed mesh (each
 * scatter instance too), and makes each material and node record once through its maps. Area
 * lights get their own mesh and emitter triangles, and the first sun fills both the sun light and
 * the sky's sun. After the walk come emissive materials, the area-weighted emitter distribution,
 * the environment, the scene bounds and, with no camera, a default view fitted to those bounds.
 */
#include "RenderScene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "Render.h"
#include "core-interface/Exception.h"
#include "core-interface/FileReader.h"
#include "core-interface/Ies.h"
#include "core-interface/LightInterface.h"
#include "core-interface/NimbalMax.h"
#include "core-interface/ScatterOpsIds.h"
#include "core-interface/SunInterface.h"
#include "host/Camera.h"

namespace Nimbal::render {

// With no profile, or a maximum that is not positive, emission is the same in every direction.
// Otherwise the direction is taken into the light's frame (the linear part only) and the profile's
// value is divided by its maximum, giving a grey factor.
V3 AreaLight::factor(V3 worldDirection) const {
    if (!profile || !(profileMaximum > 0.f)) return V3(1.f, 1.f, 1.f);
    const V3 local = worldToLight.vector(worldDirection);
    const float f = profile->value(Dir(local.x, local.y, local.z)) / profileMaximum;
    return V3(f, f, f);
}

uint64_t Scene::bytes() const {
    // Capacities rather than sizes are counted, so reserved space is included; materials and area
    // lights are not counted.
    uint64_t total = instances.capacity() * sizeof(Instance) + nodes.capacity() * sizeof(NodeRecord) +
                     emitters.capacity() * sizeof(EmitterTriangle) + emitterCdf.capacity() * sizeof(float);
    for (const MeshData& m : meshes) total += m.bytes();
    return total;
}

namespace {

std::string narrow(const MSTR& s) {
    std::string out;
    // Characters outside ASCII become '?', and camera names are compared in this narrowed form.
    for (char16_t c : s) out += c < 128 ? char(c) : '?';
    return out;
}

std::string classNameOf(Animatable* a) {
    if (!a) return {};
    MSTR name;
    a->GetClassName(name);
    return narrow(name);
}

const ParamDef* paramByName(IParamBlock2* pb, const char* name) {
    return pb && pb->GetDesc() ? pb->GetDesc()->FindByName(name) : nullptr;
}
float floatParam(IParamBlock2* pb, const char* name, TimeValue t, float fallback) {
    const ParamDef* d = paramByName(pb, name);
    if (!d) return fallback;
    const float v = pb->GetFloat(d->id, t);
    // A missing parameter, or one whose value is not finite, gives the fallback.
    return std::isfinite(v) ? v : fallback;
}
bool boolParam(IParamBlock2* pb, const char* name, TimeValue t, bool fallback) {
    const ParamDef* d = paramByName(pb, name);
    return d ? pb->GetInt(d->id, t) != 0 : fallback;
}

// The mesh as the renderer keeps it: faces whose corners are missing or not
// finite are dropped; normals from the mesh's explicit normals, else smooth
// across faces that share a smoothing group, else flat.
bool convertMesh(const Mesh& mesh, MeshData& out) {
    const int nv = mesh.getNumVerts(), nf = mesh.getNumFaces();
    out.positions.resize(size_t(std::max(0, nv)));
    for (int i = 0; i < nv; ++i) out.positions[size_t(i)] = V3(mesh.getVert(i));
    const MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
    // Explicit normals are used only when they cover as many faces as the mesh has.
    const bool specified = normals && normals->GetNumFaces() == nf && normals->GetNumNormals() > 0;
    bool smoothed = false;
    std::vector<V3> vertexNormals;
    if (!specified) {
        // Smoothing is on as soon as any face has a non-zero group.
        for (int f = 0; f < nf && !smoothed; ++f) smoothed = mesh.getFace(f).getSmGroup() != 0;
        if (smoothed) {
            vertexNormals.assign(out.positions.size(), V3());
            for (int f = 0; f < nf; ++f) {
                const Face& face = mesh.getFace(f);
                if (face.v[0] >= DWORD(nv) || face.v[1] >= DWORD(nv) || face.v[2] >= DWORD(nv)) continue;
                const V3 a = out.positions[face.v[0]], b = out.positions[face.v[1]], c = out.positions[face.v[2]];
                // The unnormalised cross product has twice the face's area as its length, so
                // larger faces weigh more. Every face with valid corners adds to each of its
                // corners, whatever its group.
                const V3 n = cross(b - a, c - a);  // area weighted
                if (!finite(n)) continue;
                for (int k = 0; k < 3; ++k) vertexNormals[face.v[k]] += n;
            }
        }
    }
    // Texture coordinates come from map channel 1, and only when it has a face for every mesh
    // face.
    const bool uv = mesh.getNumMaps() > 1 && mesh.mapSupport(1) && mesh.getNumMapFaces(1) == nf;
    out.indices.reserve(size_t(nf) * 3);
    for (int f = 0; f < nf; ++f) {
        const Face& face = mesh.getFace(f);
        bool ok = true;
        // A face is dropped if any corner index is out of range or any corner position is not
        // finite; all positions are kept, so the stored indices stay valid.
        for (int k = 0; k < 3; ++k) ok = ok && face.v[k] < DWORD(nv) && finite(out.positions[face.v[k]]);
        if (!ok) continue;
        for (int k = 0; k < 3; ++k) out.indices.push_back(face.v[k]);
        out.materialIds.push_back(uint16_t(face.getMatID()));
        if (specified || smoothed) {
            for (int k = 0; k < 3; ++k) {
                V3 n = specified ? V3(normals->GetNormal(f, k)) : vertexNormals[face.v[k]];
                // Normals, uvs and material ids are pushed per kept face (three normals, three
                // uvs), so their order follows indices; a normal that is not finite becomes zero.
                out.normals.push_back(finite(n) ? normalize(n) : V3());
            }
        }
        if (uv) {
            const TVFace& tf = mesh.mapFaces(1)[size_t(f)];
            const auto& tv = mesh.mapVerts(1);
            // A uv index outside the map's vertices gives a zero coordinate.
            for (int k = 0; k < 3; ++k) out.uvs.push_back(tf.t[k] < tv.size() ? V3(tv[tf.t[k]]) : V3());
        }
    }
    // A mesh with no face left counts as failed, and the caller stores no mesh for it.
    return !out.indices.empty();
}

struct Gatherer {
    Interface* ip;
    TimeValue t;
    Scene& scene;
    View view;
    std::map<::Object*, int> meshOf;  // distinct meshes, keyed by object
    std::map<Mtl*, int> materialOf;
    std::map<INode*, int> nodeOf;

    // Each material is made once. Its index is stored before the switch slots are followed, so a
    // chain of switches that leads back to a material being made gets that index instead of
    // recursing again.
    int material(Mtl* mtl) {
        if (!mtl) return -1;
        auto it = materialOf.find(mtl);
        if (it != materialOf.end()) return it->second;
        const int index = int(scene.materials.size());
        materialOf[mtl] = index;
        scene.materials.emplace_back(makeMaterialModel(mtl, t));
        if (scene.materials[size_t(index)]->kind() == MaterialKind::RaySwitch) {
            static const char* const slots[4] = {"giMtl", "reflectMtl", "refractMtl", "directMtl"};
            IParamBlock2* pb = mtl->GetParamBlock(0);
            for (int k = 0; k < 4; ++k) {
                const ParamDef* d = paramByName(pb, slots[k]);
                Mtl* sub = d ? pb->GetMtl(d->id, t) : nullptr;
                // A switch inside itself would loop: such a slot is empty.
                const int target = sub && sub != mtl ? material(sub) : -1;
                scene.materials[size_t(index)]->switchTargets[k] = target;
            }
        }
        return index;
    }

    int nodeRecord(INode* node) {
        auto it = nodeOf.find(node);
        if (it != nodeOf.end()) return it->second;
        NodeRecord r;
        r.node = node;
        // Ids start at 1 and equal the record's index plus one; the same number becomes the
        // object's G-buffer id.
        r.id = scene.nodes.size() + 1;
        r.material = material(node->GetMtl());
        const DWORD w = node->GetWireColor();
        // The low byte is red, then green, then blue, each scaled to 0 to 1.
        r.object.wireColor =
            Rgb(float(w & 0xFF) / 255.f, float((w >> 8) & 0xFF) / 255.f, float((w >> 16) & 0xFF) / 255.f);
        r.object.gbufferId = uint32_t(r.id);
        nodeOf[node] = int(scene.nodes.size());
        scene.nodes.push_back(r);
        return int(scene.nodes.size()) - 1;
    }

    // The object's render mesh, made once per object.
    int meshFor(::Object* obj, INode* node) {
        // A failed object is cached as -1 too, so its render mesh is asked for only once, and
        // place then skips it.
        auto it = meshOf.find(obj);
        if (it != meshOf.end()) return it->second;
        int index = -1;
        if (auto* geom = dynamic_cast<GeomObject*>(obj)) {
            BOOL needDelete = FALSE;
            Mesh* mesh = geom->GetRenderMesh(t, node, view, needDelete);
            MeshData data;
            if (mesh && convertMesh(*mesh, data)) {
                index = int(scene.meshes.size());
                scene.meshes.push_back(std::move(data));
            }
            // The mesh is deleted only when the host says it is a temporary copy, after its data
            // has been copied.
            if (needDelete) delete mesh;
        }
        meshOf[obj] = index;
        return index;
    }

    void place(int mesh, int record, const Matrix3& tm) {
        if (mesh < 0) return;
        Instance inst;
        inst.mesh = uint32_t(mesh);
        inst.node = uint32_t(record);
        inst.transform = Affine(tm);
        // An instance whose transform has any non-finite row is left out.
        if (!finite(inst.transform.r[0]) || !finite(inst.transform.r[1]) || !finite(inst.transform.r[2]) ||
            !finite(inst.transform.r[3]))
            return;
        scene.instances.push_back(inst);
    }

    void scatter(::Object* obj, FPInterface* ops, const V3& cameraPos) {
        FPValue result;
        FPParams update{FPValue::Ref(obj), FPValue::Point(cameraPos.point3()), FPValue::Int(t)};
        // The scatter is first updated for the camera position and time, then asked for its count;
        // any failed call leaves the scatter out.
        if (ops->Invoke(scatterops_update, result, update) != FPS_OK) return;
        if (ops->Invoke(scatterops_getNumInstances, result, FPParams{FPValue::Ref(obj)}) != FPS_OK) return;
        // One argument list for the whole run: millions of instances are read.
        FPParams params{FPValue::Ref(obj), FPValue::Int(0)};
        const int count = result.i;
        if (count > 0) scene.instances.reserve(scene.instances.size() + size_t(count));
        for (int i = 0; i < count; ++i) {
            params[1].i = i;
            // Each instance's source node and transform come from two calls; one that fails or
            // gives no node skips the instance. Sources go through meshFor, so instances of one
            // object share one mesh.
            if (ops->Invoke(scatterops_getInstanceObject, result, params) != FPS_OK || !result.n) continue;
            INode* source = result.n;
            if (ops->Invoke(scatterops_getInstanceTm, result, params) != FPS_OK) continue;
            const Matrix3 tm = result.m;
            ::Object* sourceObj = source->EvalWorldState(t).obj;
            if (!sourceObj) continue;
            place(meshFor(sourceObj, source), nodeRecord(source), tm);
        }
    }

    void areaLight(INode* node, ITalmexLightInterface* light, ::Object* obj) {
        const Matrix3 tm = node->GetObjectTM(t);
        Rgb color;
        float intensity = 0.f;
        Texmap* texmap = nullptr;
        light->getEmission(t, tm, color, intensity, texmap);
        BOOL needDelete = FALSE;
        Mesh* mesh = light->getRenderMesh(t, needDelete);
        MeshData data;
        // Each light node converts its own mesh, not through the per-object cache.
        const bool ok = mesh && convertMesh(*mesh, data);
        if (needDelete) delete mesh;
        if (!ok) return;
        IParamBlock2* pb = obj->GetParamBlock(0);
        AreaLight a;
        // A non-finite intensity gives zero radiance, which then adds no emitters.
        a.radiance = V3(color) * (std::isfinite(intensity) ? intensity : 0.f);
        a.texmap = texmap;
        if (texmap) {
            Interval valid = FOREVER;
            texmap->Update(t, valid);
        }
        a.twoSided = boolParam(pb, "twosidedEmission", t, false);
        a.visibleDirectly = boolParam(pb, "visibleDirectly", t, true);
        const Affine toWorld(tm);
        // The inverse of the object transform, used by factor to take directions into the light's
        // frame.
        a.worldToLight = Affine(Inverse(tm));
        if (boolParam(pb, "iesOn", t, false)) loadProfile(pb, a);
        const int lightIndex = int(scene.areaLights.size());
        scene.areaLights.push_back(std::move(a));
        const int record = nodeRecord(node);
        scene.nodes[size_t(record)].areaLight = lightIndex;
        // Clearing the material keeps addMaterialLights from making a second light of this node;
        // camera visibility follows the light's visibleDirectly.
        scene.nodes[size_t(record)].material = -1;
        scene.nodes[size_t(record)].visibleToCamera = scene.areaLights.back().visibleDirectly;
        // The index is taken before the push, so it names this light's mesh. The mesh is always
        // placed, but emitters are added only for non-black radiance.
        const int meshIndex = int(scene.meshes.size());
        if (!scene.areaLights.back().radiance.isBlack()) addEmitters(data, toWorld, uint32_t(lightIndex));
        scene.meshes.push_back(std::move(data));
        place(meshIndex, record, tm);
    }

    // The light's photometric profile, where its file can be found and read.
    void loadProfile(IParamBlock2* pb, AreaLight& a) {
        const ParamDef* d = paramByName(pb, "iesFile");
        const MCHAR* name = d ? pb->GetStr(d->id, t) : nullptr;
        MSTR path = name ? name : u"";
        // An empty name, or one the host cannot resolve to a full path, leaves the light without a
        // profile.
        if (path.empty() || !ip->GetFullFilePath(path, 3)) return;
        try {
            FileReader reader{String(path.c_str())};
            IesLight ies = IesParser::parseIesLight(reader);
            a.profile = std::move(ies.distribution);
            // The maximum is kept so factor can normalise the profile.
            if (a.profile) a.profileMaximum = a.profile->maximum();
        } catch (const Exception&) {
            // An unreadable profile leaves the emission unshaped, as the
            // light itself reports the file.
        }
    }

    void addEmitters(const MeshData& data, const Affine& toWorld, uint32_t light) {
        for (size_t f = 0; f < data.triangleCount(); ++f) {
            EmitterTriangle e;
            // Emitter corners are stored in world space, moved by the given transform.
            e.a = toWorld.point(data.positions[data.indices[3 * f]]);
            e.b = toWorld.point(data.positions[data.indices[3 * f + 1]]);
            e.c = toWorld.point(data.positions[data.indices[3 * f + 2]]);
            const V3 n = cross(e.b - e.a, e.c - e.a);
            e.area = 0.5f * length(n);
            // Corners (0,0,0), (1,0,0) and (0,1,0) give a cross product of length 1, so an area of
            // 0.5. Zero or non-finite areas are dropped, so the distribution never picks a
            // degenerate triangle.
            if (!(e.area > 0.f) || !std::isfinite(e.area)) continue;
            e.normal = normalize(n);
            e.light = light;
            scene.emitters.push_back(e);
        }
    }

    void sun(INode* node, ITalmexSunInterface* sunIf, ::Object* obj) {
        if (scene.sun.present) return;  // one sun: the first
        Matrix3 tm;
        Rgb color;
        float size = 1.f;
        sunIf->getSun(t, node, tm, color, size);
        // The sun's direction is row 2 of its transform, normalised; a zero or non-finite row
        // leaves the scene without a sun.
        const V3 dir = normalize(V3(tm.GetRow(2)));
        if (!finite(dir) || !(length(dir) > 0.f)) return;
        SunLight& s = scene.sun;
        s.present = true;
        s.direction = dir;
        s.radiance = V3(color);
        if (!finite(s.radiance)) s.radiance = V3();
        // A size that is not positive or not finite counts as 1, and the angular radius is capped
        // at 1 radian.
        if (!(size > 0.f) || !std::isfinite(size)) size = 1.f;
        s.radius = std::min(1.f, SkyShader::SUN_ANGULAR_RADIUS * size);
        s.cosRadius = std::cos(s.radius);
        s.visibleDirectly = boolParam(obj->GetParamBlock(0), "visibleDirectly", t, true);
        // The sky's sun gets the same direction, colour and size as the sun light.
        scene.sky.sun.present = 1;
        scene.sky.sun.direction = dir.dir();
        scene.sky.sun.color = color;
        scene.sky.sun.sizeMultiplier = size;
    }
    // Hands a scene node to what it holds: a light, the sun, a scatter or a
    // mesh; hidden and unrenderable nodes are left out.
    void visit(INode* n, const V3& cameraPos) {
        if (n->IsHidden() || !n->Renderable()) return;
        ::Object* obj = n->EvalWorldState(t).obj;
        if (!obj) return;
        const SClass_ID sc = obj->SuperClassID();
        if (sc == LIGHT_CLASS_ID) {
            // Only lights with the area light interface or the sun interface are used; other
            // lights are ignored.
            if (auto* light = static_cast<ITalmexLightInterface*>(obj->GetInterface(TALMEX_LIGHT_INTERFACE_ID)))
                areaLight(n, light, obj);
            else if (auto* sunIf = static_cast<ITalmexSunInterface*>(obj->GetInterface(TALMEX_SUN_INTERFACE_ID)))
                sun(n, sunIf, obj);
            return;
        }
        // Any other superclass, and geometry that is not renderable, is skipped.
        if (sc != GEOMOBJECT_CLASS_ID || !obj->IsRenderable()) return;
        ClassDesc* cd = ClassDirectory::Get().FindClass(sc, obj->ClassID());
        // A scatter is recognised by its class offering the scatter operations interface; its own
        // node gets no instance, only its published instances.
        if (FPInterface* ops = cd ? cd->GetInterface(SCATTER_OPS_INTERFACE_ID) : nullptr) {
            scatter(obj, ops, cameraPos);
            return;
        }
        // Plain geometry is placed once, with the node's object transform.
        place(meshFor(obj, n), nodeRecord(n), n->GetObjectTM(t));
    }
};

// Depth first, each parent before its children; the root itself is not included.
void walk(INode* node, std::vector<INode*>& out) {
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        INode* c = node->GetChildNode(i);
        out.push_back(c);
        walk(c, out);
    }
}

// The camera modifier's exposure: 2^EV for the simple exposure; with the
// renderer's physical exposure on, ISO, f-stop and shutter as a camera
// meters them (luminance 683 lm/W; calibration constant 12.5 as in the
// ISO 2720 reflected-light meters, over 100 ISO, so 1/(1.2 * N^2 / t)).
float exposureOf(Interface* ip, INode* cameraNode, TimeValue t) {
    Modifier* mod = nullptr;
    for (int i = 0; cameraNode && i < cameraNode->NumModifiers(); ++i)
        if (classNameOf(cameraNode->GetModifier(i)) == "NimbalCameraMod") mod = cameraNode->GetModifier(i);
    IParamBlock2* renderer = nimbalMaxParamBlock(ip);
    const bool physical = renderer && renderer->GetInt(NimbalMax::PARAM_PHYSICAL_EXPOSURE, t) != 0;
    IParamBlock2* pb = mod ? mod->GetParamBlock(0) : nullptr;
    if (physical) {
        const float iso = std::max(1e-5f, floatParam(pb, "iso", t, 100.f));
        const float fStop = std::max(0.01f, floatParam(pb, "fStop", t, 16.f));
        const float shutter = std::max(1e-3f, floatParam(pb, "shutterSpeed", t, 50.f));
        // With the fallbacks (ISO 100, f-stop 16, shutter 50) this gives 683·100 / (120·256·50) ≈
        // 0.0445.
        return 683.f * iso / (120.f * fStop * fStop * shutter);
    }
    // The value is clamped to ±20 before 2^EV, so an EV of 2 gives 4.
    return std::exp2(std::clamp(floatParam(pb, "simpleExposure", t, 0.f), -20.f, 20.f));
}

// The camera to look through: the one named, else the scene's first; null
// for the default view.
INode* findCamera(const std::vector<INode*>& nodes, TimeValue t, const std::string& cameraName) {
    INode* cameraNode = nullptr;
    for (INode* n : nodes) {
        ::Object* obj = n->EvalWorldState(t).obj;
        if (!obj || obj->SuperClassID() != CAMERA_CLASS_ID || !dynamic_cast<GenCamera*>(obj)) continue;
        // With no name, only the first camera in walk order is kept; with a name, the first camera
        // whose narrowed name matches ends the search.
        if (cameraName.empty() ? !cameraNode : narrow(n->GetName()) == cameraName) {
            cameraNode = n;
            if (!cameraName.empty()) break;
        }
    }
    // A named camera that is not found throws instead of falling back to the default view.
    if (!cameraName.empty() && !cameraNode) throw RenderError("no camera named \"" + cameraName + "\" in the scene");
    return cameraNode;
}

void setUpCamera(Interface* ip, INode* cameraNode, TimeValue t, CameraSetup& camera) {
    if (cameraNode) {
        camera.name = narrow(cameraNode->GetName());
        Matrix3 tm = cameraNode->GetNodeTM(t);
        camera.toWorld = Affine(tm);
        const float fov = static_cast<GenCamera*>(cameraNode->EvalWorldState(t).obj)->GetFOV(t);
        // A field of view that is not finite, or lies outside 1e-4 to 3.1 radians, is replaced by
        // the default value.
        camera.horizontalFov = std::isfinite(fov) && fov > 1e-4f && fov < 3.1f ? fov : 0.785398f;
    }
    // Exposure is worked out even without a camera node, from the fallbacks.
    camera.exposure = exposureOf(ip, cameraNode, t);
}

// Materials that emit light are lights too.
void addMaterialLights(Gatherer& g) {
    Scene& scene = g.scene;
    for (const Instance& inst : scene.instances) {
        const NodeRecord& r = scene.nodes[inst.node];
        // Area light nodes and nodes without a material are skipped.
        if (r.areaLight >= 0 || r.material < 0) continue;
        const MaterialModel& m = *scene.materials[size_t(r.material)];
        if (m.kind() != MaterialKind::Light || !m.emits || m.emissionRadiance.isBlack()) continue;
        AreaLight a;
        a.radiance = m.emissionRadiance;
        a.twoSided = false;
        scene.areaLights.push_back(a);
        // One area light per instance, its emitters moved by that instance's transform, so each
        // copy of an emissive mesh emits on its own.
        g.addEmitters(scene.meshes[inst.mesh], inst.transform, uint32_t(scene.areaLights.size() - 1));
    }
}

// Emitter triangles are picked in proportion to their area.
void buildEmitterCdf(Scene& scene) {
    scene.emitterArea = 0.f;
    scene.emitterCdf.reserve(scene.emitters.size());
    double sum = 0.0;
    // A running sum in double. Areas 1 and 3 give a CDF of 0.25 and 1 and an emitterArea of 4;
    // with no emitters the CDF stays empty and the area 0.
    for (const EmitterTriangle& e : scene.emitters) scene.emitterCdf.push_back(float(sum += e.area));
    scene.emitterArea = float(sum);
    for (float& c : scene.emitterCdf) c = float(c / sum);
}

// The renderer's own environment slot when it is on, else the host's.
void chooseEnvironment(Interface* ip, TimeValue t, Scene& scene) {
    // The renderer's slot wins only when it is switched on and holds a texmap; otherwise the
    // host's environment map is taken if the host has it on.
    if (IParamBlock2* pb = nimbalMaxParamBlock(ip); pb && pb->GetInt(NimbalMax::PARAM_USE_ENVIRONMENT_TEXMAP, t) &&
                                                    pb->GetTexmap(NimbalMax::PARAM_ENVIRONMENT_TEXMAP, t))
        scene.environment = pb->GetTexmap(NimbalMax::PARAM_ENVIRONMENT_TEXMAP, t);
    else if (ip->GetUseEnvironmentMap()) scene.environment = ip->GetEnvironmentMap();
    if (scene.environment) {
        Interval valid = FOREVER;
        // The chosen map is updated at t before it is sampled.
        scene.environment->Update(t, valid);
    }
}

// Bounds of everything placed: each mesh's box once, its corners moved by
// every instance.
void computeBounds(Scene& scene) {
    V3 lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    V3 hi = -lo;
    // Each box starts inverted, so its first point sets it.
    std::vector<std::pair<V3, V3>> meshBox(scene.meshes.size(), {lo, hi});
    for (size_t m = 0; m < scene.meshes.size(); ++m)
        for (uint32_t i : scene.meshes[m].indices) {
            const V3 p = scene.meshes[m].positions[i];
            auto& [a, b] = meshBox[m];
            a = V3(std::min(a.x, p.x), std::min(a.y, p.y), std::min(a.z, p.z));
            b = V3(std::max(b.x, p.x), std::max(b.y, p.y), std::max(b.z, p.z));
        }
    for (const Instance& inst : scene.instances) {
        const auto& [a, b] = meshBox[inst.mesh];
        // Bits 0, 1 and 2 of c choose hi or lo on x, y and z, giving all eight corners.
        for (int c = 0; c < 8; ++c) {
            const V3 p = inst.transform.point(V3((c & 1) ? b.x : a.x, (c & 2) ? b.y : a.y, (c & 4) ? b.z : a.z));
            lo = V3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = V3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
    }
    // With no instances the bounds collapse to the origin instead of staying inverted.
    if (scene.instances.empty()) lo = hi = V3();
    scene.boundsLower = lo;
    scene.boundsUpper = hi;
}

// Looking down at the scene's middle from the front right, far enough for
// its bounding sphere to fit the narrower field.
void placeDefaultView(const Scene& scene, int width, int height, CameraSetup& camera) {
    const V3 lo = scene.boundsLower, hi = scene.boundsUpper;
    const V3 centre = (lo + hi) * 0.5f;
    const float radius = std::max(1e-3f, length(hi - lo) * 0.5f);
    const float aspect = float(height) / float(std::max(1, width));
    // When the image is wider than tall the vertical field is the narrower: a 90-degree horizontal
    // field at 640 by 480 gives 2·atan(0.75), about 73.7 degrees.
    const float narrowFov = 2.f * std::atan(std::tan(camera.horizontalFov * 0.5f) * std::min(1.f, aspect));
    // Makes the bounding sphere touch the narrower field's cone: with that field and a radius of
    // 10, sin 36.9° ≈ 0.6, so the distance is about 16.7.
    const float distance = radius / std::sin(narrowFov * 0.5f);
    const V3 back = normalize(V3(0.6f, -1.f, 0.55f));
    const V3 zAxis = back;  // the camera looks along -Z
    // X is level, at right angles to world up +Z, and Y completes the frame, so the view has no
    // roll.
    const V3 xAxis = normalize(cross(V3(0.f, 0.f, 1.f), zAxis));
    const V3 yAxis = cross(zAxis, xAxis);
    camera.toWorld.r[0] = xAxis;
    camera.toWorld.r[1] = yAxis;
    camera.toWorld.r[2] = zAxis;
    camera.toWorld.r[3] = centre + back * distance;
}

}  // namespace

void gatherScene(Interface* ip, TimeValue t, int width, int height, const std::string& cameraName, Scene& scene,
                 CameraSetup& camera) {
    std::vector<INode*> nodes;
    // Walk order decides both which camera comes first and the order nodes are visited.
    walk(ip->GetRootNode(), nodes);

    // The camera first: the view goes to render meshes and the scatter.
    INode* cameraNode = findCamera(nodes, t, cameraName);
    setUpCamera(ip, cameraNode, t, camera);

    Gatherer g{ip, t, scene, {}, {}, {}, {}};
    g.view.screenW = width;
    g.view.screenH = height;
    g.view.fov = camera.horizontalFov;
    if (cameraNode) g.view.worldToView = Inverse(cameraNode->GetNodeTM(t));
    // Before the default view is placed: the scatter sees the setup's origin.
    const V3 cameraPos = camera.toWorld.r[3];
    for (INode* n : nodes) g.visit(n, cameraPos);

    // Material lights need every instance and material; the CDF needs every emitter; the bounds
    // need every instance, and the default view needs the bounds.
    addMaterialLights(g);
    buildEmitterCdf(scene);
    chooseEnvironment(ip, t, scene);
    computeBounds(scene);
    if (!cameraNode) placeDefaultView(scene, width, height, camera);
}

}  // namespace Nimbal::render
