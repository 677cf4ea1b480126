/*
 * Shows a scatter's instances in the viewport and reports their bounds and polygon counts. Each
 * public entry point calls ensureCurrent before reading the previz mode, which picks dots, wire
 * boxes, shaded boxes or full meshes. Instances whose displayRandom exceeds the displayed fraction
 * are skipped alike in bounds, drawing and render items. Full meshes come from meshCache, rebuilt
 * only while meshCacheStale is set and indexed by scattered-object index. Dots and wire boxes go
 * through the graphics window, while shaded boxes and full meshes become render items, except in
 * hit testing, which draws everything.
 */
#include <algorithm>

#include "Scatter/Scatter.h"
#include "ViewportDraw.h"

namespace Nimbal {

namespace {

Point3 toPoint3(const Pos& p) { return Point3(p.x, p.y, p.z); }

// The unit box onto a scattered object's box, in the object's own space.
Matrix3 boxToObject(const ScatteredObject& so) {
    // extent is the box size per axis. With bboxMin (1,0,0) and bboxMax (3,2,4), the unit box is
    // scaled by (2,2,4) and moved to (1,0,0), so it covers the object's box exactly.
    const Pos extent(so.bboxMax.x - so.bboxMin.x, so.bboxMax.y - so.bboxMin.y, so.bboxMax.z - so.bboxMin.z);
    Matrix3 m = ScaleMatrix(toPoint3(extent));
    m.SetTrans(toPoint3(so.bboxMin));
    return m;
}

const Box3 UNIT_BOX(Point3(0.0f, 0.0f, 0.0f), Point3(1.0f, 1.0f, 1.0f));

}  // namespace

// unitBox is the one mesh for shaded boxes; each instance reaches its own box through boxToObject.
void Scatter::buildUnitBox() { buildBoxMesh(unitBox, UNIT_BOX.pmin, UNIT_BOX.pmax); }

int Scatter::previzMode(TimeValue t) {
    const int mode = pblock ? pblock->GetInt(scatter_previzType, t) : SCATTER_PREVIZ_WIRE_BOX;
    // Stored values outside NONE..FULL go to NIMBAL_STOP; with no block the wire box is assumed.
    if (mode < SCATTER_PREVIZ_NONE || mode > SCATTER_PREVIZ_FULL) NIMBAL_STOP();
    return mode;
}

Box3 Scatter::gizmoBox(TimeValue t) {
    const float s = pblock ? pblock->GetFloat(scatter_iconSize, t) : 1.0f;
    // The gizmo spans -s..s in x and y and 0..s in z, so it stands on the pivot. An iconSize of 2
    // gives a box 4 wide and 2 tall.
    return Box3(Point3(-s, -s, 0.0f), Point3(s, s, s));
}

void Scatter::refreshMeshCache(TimeValue t) {
    // Returns at once unless something marked the cache stale, so callers may call it on every
    // frame.
    if (!meshCacheStale) return;
    meshCache.clear();
    const Stack<ScatteredObject>& objects = distribution_.scatteredObjects();
    // There is one slot per scattered object so indices match inst.objectIndex; a skipped object
    // leaves an empty mesh in its slot.
    meshCache.resize(static_cast<size_t>(objects.size()));
    for (int32_t k = 0; k < objects.size(); ++k) {
        INode* node = objects[k].node;
        ::Object* obj = node ? node->EvalWorldState(t).obj : nullptr;
        // A light has no mesh to show; it keeps an empty one.
        if (!obj || !obj->CanConvertToType(TRIOBJ_CLASS_ID)) continue;
        ::Object* converted = obj->ConvertToType(t, TRIOBJ_CLASS_ID);
        if (auto* tri = dynamic_cast<TriObject*>(converted)) meshCache[static_cast<size_t>(k)] = tri->GetMesh();
        // A conversion that built a new object is deleted once its mesh has been copied into the
        // slot. An object that converted to itself is left alone.
        if (converted && converted != obj) converted->DeleteThis();
    }
    meshCacheStale = false;
}

const std::vector<Mesh>& Scatter::previewMeshes(TimeValue t) {
    ensureCurrent(t);
    refreshMeshCache(t);
    return meshCache;
}

Box3 Scatter::instancesBox(TimeValue t) {
    ensureCurrent(t);
    Box3 box;
    const int mode = previzMode(t);
    // No block, or NONE mode, gives an empty box, so the bound boxes then hold only the gizmo.
    if (mode == SCATTER_PREVIZ_NONE || !pblock) return box;
    const ScatterSettings settings = ScatterSettings::read(pblock, t, legacy);
    const Stack<ScatteredObject>& objects = distribution_.scatteredObjects();
    for (const ScatterInstance& inst : distribution_.instances()) {
        if (inst.displayRandom > settings.displayedFraction) continue;
        // Dots need only the position; the other modes bound the object's box through the instance
        // transform.
        if (mode == SCATTER_PREVIZ_DOT) {
            box += toPoint3(inst.position);
            continue;
        }
        const ScatteredObject& so = objects[inst.objectIndex];
        const AffineTm tm = distribution_.instanceTm(inst, settings);
        // Bits 0, 1 and 2 of c choose max or min on x, y and z, so c = 5 is (max.x, min.y, max.z).
        // All eight corners are transformed because a rotated box can reach its extremes at any
        // corner.
        for (int c = 0; c < 8; ++c) {
            const Pos corner((c & 1) ? so.bboxMax.x : so.bboxMin.x, (c & 2) ? so.bboxMax.y : so.bboxMin.y,
                             (c & 4) ? so.bboxMax.z : so.bboxMin.z);
            box += toPoint3(tm * corner);
        }
    }
    return box;
}

void Scatter::GetWorldBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) {
    box = instancesBox(t);
    Box3 gizmo = gizmoBox(t);
    // The instances are already in world space, so only the object-space gizmo is moved by the
    // node transform.
    if (node) gizmo = gizmo * node->GetObjectTM(t);
    box += gizmo;
}

void Scatter::GetLocalBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) {
    box = gizmoBox(t);
    Box3 instances = instancesBox(t);
    // The instances stand in the world; the local box sees them from the
    // scatter's own space.
    if (node) instances = instances * Inverse(node->GetObjectTM(t));
    box += instances;
}

BOOL Scatter::PolygonCount(TimeValue t, int& numFaces, int& numVerts) {
    numFaces = numVerts = 0;
    ensureCurrent(t);
    const int mode = previzMode(t);
    // Full mode reads meshCache by object index below, so the cache must be rebuilt first.
    if (mode == SCATTER_PREVIZ_FULL) refreshMeshCache(t);
    // Counts are per scattered object, not per instance. Each object adds one vertex, a box of 8
    // vertices with or without 12 faces, or its cached mesh.
    const int32_t objects = distribution_.scatteredObjects().size();
    for (int32_t k = 0; k < objects; ++k) {
        switch (mode) {
        case SCATTER_PREVIZ_NONE:
            break;
        case SCATTER_PREVIZ_DOT:
            numVerts += 1;
            break;
        case SCATTER_PREVIZ_BOX:
            numFaces += 12;
            numVerts += 8;
            break;
        case SCATTER_PREVIZ_WIRE_BOX:
            numVerts += 8;
            break;
        case SCATTER_PREVIZ_FULL: {
            const Mesh& mesh = meshCache[static_cast<size_t>(k)];
            numFaces += mesh.getNumFaces();
            numVerts += mesh.getNumVerts();
            break;
        }
        }
    }
    return TRUE;
}

void Scatter::drawInstances(GraphicsWindow* gw, TimeValue t, bool withItemModes) {
    const int mode = previzMode(t);
    if (mode == SCATTER_PREVIZ_NONE || !pblock) return;
    // Boxes and full meshes reach the viewport as render items.
    if (!withItemModes && (mode == SCATTER_PREVIZ_BOX || mode == SCATTER_PREVIZ_FULL)) return;
    if (mode == SCATTER_PREVIZ_FULL) refreshMeshCache(t);
    // Transformations are computed with the settings of the moment, so
    // edits that do not regenerate still show.
    const ScatterSettings settings = ScatterSettings::read(pblock, t, legacy);
    const Stack<ScatteredObject>& objects = distribution_.scatteredObjects();
    if (mode == SCATTER_PREVIZ_DOT) {
        gw->setTransform(Matrix3());
        gw->startMarkers();
        for (const ScatterInstance& inst : distribution_.instances()) {
            if (inst.displayRandom > settings.displayedFraction) continue;
            const Point3 p = toPoint3(inst.position);
            gw->marker(&p, DOT_MRKR);
        }
        gw->endMarkers();
        return;
    }
    for (const ScatterInstance& inst : distribution_.instances()) {
        if (inst.displayRandom > settings.displayedFraction) continue;
        const Matrix3 tm = toHostMatrix(distribution_.instanceTm(inst, settings));
        const ScatteredObject& so = objects[inst.objectIndex];
        switch (mode) {
        case SCATTER_PREVIZ_BOX:
            // boxToObject first fits the unit box to the object's box, then the instance transform
            // places it; row-vector matrices apply left to right.
            gw->setTransform(boxToObject(so) * tm);
            gw->mesh(unitBox);
            break;
        case SCATTER_PREVIZ_WIRE_BOX:
            gw->setTransform(boxToObject(so) * tm);
            drawBoxEdges(gw, UNIT_BOX);
            break;
        case SCATTER_PREVIZ_FULL:
            gw->setTransform(tm);
            // Every instance of one object shares that object's cached mesh.
            gw->mesh(meshCache[static_cast<size_t>(inst.objectIndex)]);
            break;
        }
    }
}

void Scatter::draw(TimeValue t, INode* node, GraphicsWindow* gw, bool withItemModes) {
    ensureCurrent(t);
    const Point3 color = nodeDrawColor(node);
    gw->setColor(LINE_COLOR, color);
    gw->setColor(FILL_COLOR, color);
    // The gizmo is drawn in the node's space; drawInstances then sets its own transform per
    // instance.
    gw->setTransform(node ? node->GetNodeTM(t) : Matrix3());
    drawBoxEdges(gw, gizmoBox(t));
    drawInstances(gw, t, withItemModes);
}

int Scatter::Display(TimeValue t, INode* node, ViewExp* vpt, int) {
    // Returns 0 whatever was drawn; a missing viewport draws nothing.
    if (vpt) draw(t, node, vpt->getGW(), false);
    return 0;
}

int Scatter::HitTest(TimeValue t, INode* node, int type, int crossing, int, IPoint2* p, ViewExp* vpt) {
    // The host picks render items through the object, so everything shown counts.
    return hitTestDrawing(vpt, type, crossing, p, [&](GraphicsWindow* gw) { draw(t, node, gw, true); });
}

bool Scatter::PrepareDisplay(const UpdateDisplayContext& context) {
    ensureCurrent(context.t);
    // Rebuilding here keeps meshCache ready before per-node render items read it.
    if (previzMode(context.t) == SCATTER_PREVIZ_FULL) refreshMeshCache(context.t);
    return true;
}

bool Scatter::UpdatePerNodeItems(const UpdateDisplayContext& context, UpdateNodeContext& nodeContext,
                                 IRenderItemContainer& target) {
    ensureCurrent(context.t);
    const int mode = previzMode(context.t);
    // Dots and wire boxes are drawn by Display, so they return true here with no items.
    if (mode != SCATTER_PREVIZ_BOX && mode != SCATTER_PREVIZ_FULL) return true;
    if (mode == SCATTER_PREVIZ_FULL) refreshMeshCache(context.t);
    (void)nodeContext;  // instances stand in the world, not in the scatter's node
    const ScatterSettings settings = ScatterSettings::read(pblock, context.t, legacy);
    const Stack<ScatteredObject>& objects = distribution_.scatteredObjects();
    for (const ScatterInstance& inst : distribution_.instances()) {
        if (inst.displayRandom > settings.displayedFraction) continue;
        const Matrix3 tm = toHostMatrix(distribution_.instanceTm(inst, settings));
        if (mode == SCATTER_PREVIZ_BOX)
            GenerateMeshRenderItem(target, unitBox, boxToObject(objects[inst.objectIndex]) * tm);
        else GenerateMeshRenderItem(target, meshCache[static_cast<size_t>(inst.objectIndex)], tm);
    }
    return true;
}

}  // namespace Nimbal
