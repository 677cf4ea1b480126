// The scatter object as a user, a viewport and a renderer reach it through
// the host: dependency links, the accessor's regeneration rules, companion
// tables, the node validator, change notifications, saved scenes of older
// versions, ScatterOps, previews with their counts and boxes, creation with
// the mouse and the rollouts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Light/Light.h"
#include "Proxy/Proxy.h"
#include "Scatter/Scatter.h"
#include "Scatter/ScatterOps.h"
#include "Scatter/ScatterUi.h"
#include "core-interface/Debug.h"
#include "core-interface/Exception.h"
#include "host/Max.h"

namespace Nimbal {
namespace {

namespace fs = std::filesystem;

// Single-precision pi. Tests set rotateMin and rotateMax both to (0, 0, PI / 2), so every instance
// gets the same quarter turn about z. That makes an instance's matrix rows predictable: (0, -1, 0)
// and (1, 0, 0) up to float rounding.
constexpr float PI = 3.14159265358979f;

using Tri = std::array<int, 3>;

// A map whose value is a constant; it counts its evaluations.
class ConstantMap : public Texmap {
public:
    // The value is fixed at construction. A test can change the public field later, because
    // EvalMono reads it on each call.
    explicit ConstantMap(float v) : value(v) {}
    // Ignores the shade context, so every point gets the same value. It counts each call, which
    // lets a test prove that the scatter really evaluated the map and did not only link it.
    float EvalMono(ShadeContext&) override {
        ++calls;
        return value;
    }
    // Returned unchanged by every evaluation. Zero leaves a density map with no weight anywhere,
    // so no instance is placed.
    float value;
    // Number of EvalMono calls since construction; nothing resets it.
    int calls = 0;
};

// True only when all four rows, the translation row included, are exactly zero. This is the matrix
// ScatterOps answers for something that is not a scatter or for an instance id out of range.
bool isZero(const Matrix3& m) {
    // Rows 0 to 2 are the axis images and row 3 is the position, so checking four rows also
    // catches a nonzero translation.
    for (int r = 0; r < 4; ++r)
        if (!(m.GetRow(r) == Point3(0.0f, 0.0f, 0.0f))) return false;
    return true;
}

// Compares the min and max corners axis by axis within eps. It does not look at emptiness, so
// callers compare IsEmpty separately before trusting it.
bool boxNear(const Box3& a, const Box3& b, float eps = 1e-4f) {
    for (int k = 0; k < 3; ++k)
        if (std::fabs(a.pmin[k] - b.pmin[k]) > eps || std::fabs(a.pmax[k] - b.pmax[k]) > eps) return false;
    return true;
}

// Host strings are turned into UTF-8 so they can be compared with plain string literals.
std::string text(const MSTR& s) { return ToUtf8(s); }

// Each test gets a fresh scene, a private temporary folder, cleared scripted dialogs, cleared draw
// records and a new debug-log capture. generations() counts regenerations from that capture.
class ScatterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The static counter gives every test in this process its own folder. The process id keeps
        // concurrent runs of the binary from sharing one.
        static std::atomic<int> counter{0};
        // Holds the saved scene files for this test only; TearDown removes it.
        dir_ = fs::temp_directory_path() /
               ("nimbal-scatter-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(dir_);
        // Drops the nodes a previous test left, so node lookups by name and AllNodes counts start
        // from an empty scene.
        ip_->ResetScene();
        // Quiet mode starts off, so the conversion test can check that convertToGeometry gives
        // back exactly the mode it found.
        ip_->SetQuietMode(FALSE);
        UiService::Get().Clear();
        ExclusionDialogService::Get().Clear();
        ip_->GetActiveViewExp().getGW()->ClearRecords();
        // Log capture starts here so set-up regenerations are counted. Tests call startCapture
        // again to count only what follows a given step.
        DebugLog::startCapture();
    }

    void TearDown() override {
        // Closes any rollout a test opened through BeginEditParams, before the scene reset removes
        // the scatter that the rollout edits.
        scatterClassDesc()->EndEditParams(ip_, nullptr, 0, nullptr);
        DebugLog::stopCapture();
        ip_->ResetScene();
        UiService::Get().Clear();
        ExclusionDialogService::Get().Clear();
        // The error_code overload of remove_all reports failure instead of throwing, so a leftover
        // file cannot turn teardown into an exception.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Builds an editable mesh node from a vertex list and triangles given as vertex indices. Its
    // node transform is set at time 0 to tm, which defaults to the default-constructed Matrix3.
    INode* meshNode(const std::vector<Point3>& verts, const std::vector<Tri>& faces, const char16_t* name,
                    const Matrix3& tm = Matrix3()) {
        TriObject* tri = CreateNewTriObject();
        Mesh& mesh = tri->GetMesh();
        // Both counts are set before any vertex or face is written, because setVert and the faces
        // array index into storage of those sizes.
        mesh.setNumVerts(int(verts.size()));
        mesh.setNumFaces(int(faces.size()));
        for (size_t i = 0; i < verts.size(); ++i) mesh.setVert(int(i), verts[i]);
        // Each triangle takes its three vertex indices in the order given. Seen from outside, that
        // order decides which way the face points.
        for (size_t f = 0; f < faces.size(); ++f)
            mesh.faces[f].setVerts(DWORD(faces[f][0]), DWORD(faces[f][1]), DWORD(faces[f][2]));
        // The host takes the object into a new node with this name. Tests later find nodes again
        // by that name.
        INode* node = ip_->CreateObjectNode(tri, name);
        node->SetNodeTM(0, tm);
        return node;
    }

    // Builds an axis-aligned box of 8 vertices and 12 triangles, two per side. Those are the 12
    // faces and 8 vertices that the preview counts and render-item tests expect for a pebble.
    INode* boxNode(const Point3& lo, const Point3& hi, const char16_t* name, const Matrix3& tm = Matrix3()) {
        std::vector<Point3> v;
        // Bits 0, 1 and 2 of the corner index choose hi over lo on x, y and z. For example, c = 5
        // (binary 101) gives (hi.x, lo.y, hi.z).
        for (int c = 0; c < 8; ++c)
            v.push_back(Point3((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z));
        // Each pair of triangles covers one side of the box, listed as z-low, z-high, y-low,
        // y-high, x-low and x-high.
        return meshNode(v,
                        {{0, 2, 3},
                         {0, 3, 1},
                         {4, 5, 7},
                         {4, 7, 6},
                         {0, 1, 5},
                         {0, 5, 4},
                         {2, 6, 7},
                         {2, 7, 3},
                         {0, 4, 6},
                         {0, 6, 2},
                         {1, 3, 7},
                         {1, 7, 5}},
                        name, tm);
    }

    // The square [0, size]^2 at z = 0, facing +z.
    INode* groundNode(float size = 10.0f, const char16_t* name = u"ground") {
        // Two triangles span the square. Their vertices run counterclockwise seen from above,
        // which is why the ground faces +z.
        return meshNode({{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}}, {{0, 1, 2}, {0, 2, 3}}, name);
    }

    // A cube centred on its pivot with the given half size. The default is 0.2 units wide, which
    // is 20 pixels in the ScatterPick viewport.
    INode* pebbleNode(const char16_t* name = u"pebble", float half = 0.1f) {
        return boxNode(Point3(-half, -half, -half), Point3(half, half, half), name);
    }

    // Creates the scatter through its class descriptor and gives it a node. With no name given,
    // the host names the node "Nimbal Scatter", as the first test checks.
    Scatter* newScatter(INode** nodeOut = nullptr, const char16_t* name = nullptr) {
        auto* scatter = static_cast<Scatter*>(scatterClassDesc()->Create(FALSE));
        INode* node = ip_->CreateObjectNode(scatter, name);
        if (nodeOut) *nodeOut = node;
        return scatter;
    }

    // Appends through the parameter block rather than the scatter. The table accessor therefore
    // runs, growing the companion table and rebuilding the links as a user edit would.
    static void append(Scatter* s, ParamID table, INode* node) {
        PB2Value v(static_cast<ReferenceTarget*>(node));
        s->pblock->Append(table, 1, &v);
    }

    // A scatter of `count` pebbles over the ground.
    Scatter* groundScatter(int count = 20, INode** nodeOut = nullptr) {
        Scatter* s = newScatter(nodeOut);
        s->pblock->SetValue(scatter_count, 0, count);
        append(s, scatter_distributionObjects, groundNode());
        append(s, scatter_scatteredObjects, pebbleNode());
        return s;
    }

    // Counts captured log lines that begin with the seed message; rfind with position 0 is a
    // prefix test. Each such line is taken as one regeneration.
    static int generations() {
        int n = 0;
        for (const std::string& line : DebugLog::lines())
            if (line.rfind("Updating scatter: seed", 0) == 0) ++n;
        return n;
    }

    // The ScatterOps function interface is reached through the class descriptor by its interface
    // id, as scripts reach it.
    static FPInterface* ops() { return scatterClassDesc()->GetInterface(SCATTER_OPS_INTERFACE_ID); }

    // Invokes an ops function by name and checks the status, naming the function on failure. The
    // result is returned even when the call failed.
    static FPValue call(const char* name, const FPParams& params) {
        FPValue result;
        EXPECT_EQ(ops()->Invoke(name, result, params), FPS_OK) << name;
        return result;
    }

    // Paths inside this test's own temporary folder, so saved scenes never collide between tests.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Saves the whole current scene and returns its path. A failed save is reported but does not
    // stop the test.
    std::string saveScene(const std::string& name = "scene.nsc") {
        const std::string p = path(name);
        std::string error;
        EXPECT_TRUE(ip_->SaveToFile(FromUtf8(p), error)) << error;
        return p;
    }

    // ASSERT_TRUE here returns only from this helper, so callers follow up with ASSERT_NE on what
    // they look up in the loaded scene.
    void loadScene(const std::string& p) {
        std::string error;
        ASSERT_TRUE(ip_->LoadFromFile(FromUtf8(p), error)) << error;
    }

    // Returns null when no node has that name or when its object is not a scatter, so callers can
    // assert on the result.
    Scatter* scatterIn(const char16_t* nodeName) {
        INode* node = ip_->GetINodeByName(nodeName);
        return node ? dynamic_cast<Scatter*>(node->GetObjectRef()) : nullptr;
    }

    // Taken once per fixture object; the same host interface serves every test.
    Interface* ip_ = GetCOREInterface();
    fs::path dir_;
};

// ---------------------------------------------------------------------------
// Identity and dependency links

TEST_F(ScatterTest, NamesAndTheReferencesOfANewScatter) {
    INode* node = nullptr;
    Scatter* s = newScatter(&node);
    // The node name comes from creation with no name given; the object name and the class name are
    // separate strings.
    EXPECT_EQ(text(node->GetName()), "Nimbal Scatter");
    EXPECT_EQ(text(s->GetObjectName()), "NimbalScatter");
    MSTR cls;
    s->GetClassName(cls);
    EXPECT_EQ(text(cls), "NScatter");
    // The block and four empty map links.
    EXPECT_EQ(s->NumRefs(), 5);
    // Slot 0 is always the parameter block. The next four slots hold the maps the block links, and
    // they stay empty on a new scatter.
    EXPECT_EQ(s->GetReference(0), s->pblock);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(s->GetReference(i), nullptr);
    // Asking past the end grows the slots with empty ones.
    EXPECT_EQ(s->GetReference(9), nullptr);
    EXPECT_EQ(s->NumRefs(), 10);
    // A new scatter has empty tables, so it is neither dirty nor legacy. Its preview meshes count
    // as stale until a first gathering.
    EXPECT_FALSE(s->isDirty());
    EXPECT_FALSE(s->isLegacy());
    EXPECT_TRUE(s->isMeshCacheStale());
}

TEST_F(ScatterTest, LinksFollowTheMapsThenBothNodeTablesInOrder) {
    // The links run: block, four map slots, distribution nodes in table order, then scattered
    // nodes. With a, b and p, that puts a at 5, b at 6 and p at 7.
    Scatter* s = newScatter();
    INode* a = groundNode(10, u"a");
    INode* b = groundNode(5, u"b");
    INode* p = pebbleNode();
    append(s, scatter_distributionObjects, a);
    append(s, scatter_distributionObjects, b);
    append(s, scatter_scatteredObjects, p);
    auto* scaleY = new ConstantMap(1.0f);
    s->pblock->SetValue(scatter_scaleMapY, 0, scaleY);
    // Slot 3 holds the y scale map set above. Slot 1 is the density map, as the regeneration test
    // checks.
    const std::vector<RefTargetHandle> want{s->pblock, nullptr, nullptr, scaleY, nullptr, a, b, p};
    ASSERT_EQ(s->NumRefs(), int(want.size()));
    for (int i = 0; i < s->NumRefs(); ++i) EXPECT_EQ(s->GetReference(i), want[size_t(i)]) << i;

    // Rebuilt whole: b moves up a slot, the slot left over stays, empty.
    s->pblock->Delete(scatter_distributionObjects, 0, 1);
    // After a is deleted, b moves to 5 and p to 6. The link count does not shrink, so slot 7
    // remains as an empty slot.
    const std::vector<RefTargetHandle> after{s->pblock, nullptr, nullptr, scaleY, nullptr, b, p, nullptr};
    ASSERT_EQ(s->NumRefs(), int(after.size()));
    for (int i = 0; i < s->NumRefs(); ++i) EXPECT_EQ(s->GetReference(i), after[size_t(i)]) << i;

    // A map replaced in the block is let go of by the links too.
    auto* other = new ConstantMap(2.0f);
    s->pblock->SetValue(scatter_scaleMapY, 0, other);
    EXPECT_EQ(s->GetReference(3), other);
    // The old map must be gone from every slot, not only from slot 3, or the scatter would keep a
    // dependency on it.
    for (int i = 0; i < s->NumRefs(); ++i) EXPECT_NE(s->GetReference(i), scaleY);
}

TEST_F(ScatterTest, ACloneSharesTheNodesAndRebuildsItsOwnDistribution) {
    // Fifteen instances give the clone a layout worth comparing instance by instance.
    Scatter* s = groundScatter(15);
    ASSERT_EQ(s->numInstances(), 15);
    const size_t nodesBefore = ip_->AllNodes().size();
    auto* copy = static_cast<Scatter*>(CloneRefHierarchy(s));
    ASSERT_NE(copy, nullptr);
    // The clone belongs to no node, so RefHolder keeps it alive until the end of the test.
    RefHolder keep(copy);
    EXPECT_EQ(ip_->AllNodes().size(), nodesBefore);  // no node was cloned
    EXPECT_NE(copy->pblock, s->pblock);
    ASSERT_EQ(copy->NumRefs(), s->NumRefs());
    // Starting at slot 1 skips the block, which the clone owns separately. Maps and nodes are
    // shared targets, not copies.
    for (int i = 1; i < s->NumRefs(); ++i) EXPECT_EQ(copy->GetReference(i), s->GetReference(i)) << i;
    ASSERT_EQ(copy->numInstances(), 15);
    // The clone rebuilds from identical settings and nodes, so each instance transform must match
    // the source exactly.
    for (int32_t i = 0; i < 15; ++i) EXPECT_TRUE(copy->instanceTm(i) == s->instanceTm(i)) << i;
}

// ---------------------------------------------------------------------------
// Regeneration on parameter sets

TEST_F(ScatterTest, SetsRegenerateAsTheirParameterRequires) {
    struct Case {
        const char* what;
        std::function<void(IParamBlock2*)> set;
        // Parameters that only move, turn or scale instances regenerate only with collisions on,
        // where a changed size can change which instances collide.
        bool withoutCollision;  // regenerates with "Collision Detect" off
        bool withCollision;     // ... and on
    };
    // clang-format off
    const Case cases[] = {
        {"count", [](IParamBlock2* pb) { pb->SetValue(scatter_count, 0, 21); }, true, true},
        {"seed", [](IParamBlock2* pb) { pb->SetValue(scatter_seed, 0, 5); }, true, true},
        {"randomType", [](IParamBlock2* pb) { pb->SetValue(scatter_randomType, 0, 0); }, true, true},
        {"scatterType", [](IParamBlock2* pb) { pb->SetValue(scatter_scatterType, 0, 67); }, true, true},
        {"density entry", [](IParamBlock2* pb) { pb->SetValue(scatter_distributionObjectsDensity, 0, 2.0f, 0); },
         true, true},
        {"density map", [](IParamBlock2* pb) { pb->SetValue(scatter_densityMap, 0, new ConstantMap(1.0f)); }, true,
         true},
        {"rotateMin", [](IParamBlock2* pb) { pb->SetValue(scatter_rotateMin, 0, Point3(0, 0, 1)); }, false, true},
        {"translateMax", [](IParamBlock2* pb) { pb->SetValue(scatter_translateMax, 0, Point3(1, 0, 0)); }, false,
         true},
        {"scaleMin", [](IParamBlock2* pb) { pb->SetValue(scatter_scaleMin, 0, Point3(2, 2, 2)); }, false, true},
        {"Uniform Scaling", [](IParamBlock2* pb) { pb->SetValue(scatter_uniformScaling, 0, 0); }, false, true},
        {"alignNormals", [](IParamBlock2* pb) { pb->SetValue(scatter_alignNormals, 0, 0); }, false, true},
        {"node entry",
         [](IParamBlock2* pb) {
             // Writes the ground node into scattered entry 0, so a node-table entry change is
             // tested without a new node.
             pb->SetValue(scatter_scatteredObjects, 0, pb->GetINode(scatter_distributionObjects, 0, 0), 0);
         },
         true, true},
        {"frequency entry", [](IParamBlock2* pb) { pb->SetValue(scatter_scatteredObjectsFrequency, 0, 3.0f, 0); },
         false, false},
        {"previzType", [](IParamBlock2* pb) { pb->SetValue(scatter_previzType, 0, 1); }, false, false},
        {"displayedFraction", [](IParamBlock2* pb) { pb->SetValue(scatter_displayedFraction, 0, 50.0f); }, false,
         false},
        {"iconSize", [](IParamBlock2* pb) { pb->SetValue(scatter_iconSize, 0, 3.0f); }, false, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each setting is tried with collisions off and on, each time in a fresh scene, so the
        // cases cannot affect one another.
        for (const bool collision : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (collision ? ", collision on" : ", collision off"));
            ip_->ResetScene();
            Scatter* s = groundScatter(20);
            // Set before the probe, so that this set's own regeneration is already folded into the
            // cleared stale flag.
            s->pblock->SetValue(scatter_collisionDetect, 0, collision ? 1 : 0);
            // Every gathering marks the preview meshes stale: the probe.
            s->previewMeshes(0);
            // The probe only means something if the cache starts fresh; otherwise every case would
            // read as a regeneration.
            ASSERT_FALSE(s->isMeshCacheStale());
            c.set(s->pblock);
            // A stale mesh cache after the set is taken as the sign that the set regenerated the
            // layout.
            EXPECT_EQ(s->isMeshCacheStale(), collision ? c.withCollision : c.withoutCollision);
            // Whether or not it regenerated, a set leaves the scatter clean: it either rebuilt at
            // once or needed no rebuild.
            EXPECT_FALSE(s->isDirty());
            // The links follow what the block holds.
            EXPECT_EQ(s->GetReference(1), s->pblock->GetReferenceTarget(scatter_densityMap));
            EXPECT_EQ(s->GetReference(6), s->pblock->GetINode(scatter_scatteredObjects, 0, 0));
        }
    }
}

TEST_F(ScatterTest, ARegenerationOnSetSeesTheNewValue) {
    Scatter* s = groundScatter(20);
    // The layout is drawn first, so the following set must rebuild a layout that already exists
    // rather than draw the first one.
    s->ensureCurrent(0);
    s->pblock->SetValue(scatter_count, 0, 37);
    // Nothing else asked for the distribution: the set itself rebuilt it.
    EXPECT_EQ(s->distribution().numInstances(), 37);

    // A map set is linked before the layout is drawn: the map is evaluated.
    auto* map = new ConstantMap(0.0f);
    // Capture restarts here; the map set that follows is the step being examined.
    DebugLog::startCapture();
    s->pblock->SetValue(scatter_densityMap, 0, map);
    // The link exists by the time the set returns, which is what lets the rebuild evaluate the
    // map.
    EXPECT_EQ(s->GetReference(1), map);
    EXPECT_GT(map->calls, 0);
    EXPECT_EQ(s->distribution().numInstances(), 0);  // a zero map leaves no weight
}

TEST_F(ScatterTest, TransformChangesWithoutCollisionShowWithoutRegenerating) {
    Scatter* s = groundScatter(10);
    call("update", {FPValue::Ref(s), FPValue::Point(Point3(0, 0, 50)), FPValue::Int(0)});
    // The .m member holds the matrix of an ops result typed as a Matrix3.
    const Matrix3 before = call("getInstanceTm", {FPValue::Ref(s), FPValue::Int(3)}).m;
    // Capture restarts after the first update, so only regenerations caused by the rotation change
    // are counted.
    DebugLog::startCapture();
    // With min equal to max, the new rotation is the same quarter turn about z for every instance.
    s->pblock->SetValue(scatter_rotateMin, 0, Point3(0, 0, PI / 2));
    s->pblock->SetValue(scatter_rotateMax, 0, Point3(0, 0, PI / 2));
    call("update", {FPValue::Ref(s), FPValue::Point(Point3(0, 0, 50)), FPValue::Int(0)});
    // The update applies the new rotation to the kept layout without drawing a new one.
    EXPECT_EQ(generations(), 0);
    const Matrix3 after = call("getInstanceTm", {FPValue::Ref(s), FPValue::Int(3)}).m;
    // The position row stays while the x-axis row turns: the layout is kept and only the transform
    // changes.
    EXPECT_TRUE(after.GetTrans() == before.GetTrans());
    EXPECT_FALSE(after.GetRow(0) == before.GetRow(0));
}

// ---------------------------------------------------------------------------
// Node tables and their companions

std::vector<float> values(IParamBlock2* pb, ParamID id) {
    std::vector<float> out;
    for (int i = 0; i < pb->Count(id); ++i) out.push_back(pb->GetFloat(id, 0, i));
    return out;
}

TEST_F(ScatterTest, CompanionTablesKeepInStepWithTheNodeTables) {
    // Runs the same checks on both node tables with their float companions: density for
    // distribution objects, frequency for scattered ones.
    for (const auto& [nodes, weights] : {std::pair{scatter_distributionObjects, scatter_distributionObjectsDensity},
                                         std::pair{scatter_scatteredObjects, scatter_scatteredObjectsFrequency}}) {
        SCOPED_TRACE(nodes);
        // Resets between the two passes, so node names a, b and c are free again.
        ip_->ResetScene();
        Scatter* s = newScatter();
        IParamBlock2* pb = s->pblock;
        INode* a = groundNode(1, u"a");
        INode* b = groundNode(2, u"b");
        INode* c = groundNode(3, u"c");
        PB2Value two[2] = {PB2Value(static_cast<ReferenceTarget*>(a)), PB2Value(static_cast<ReferenceTarget*>(b))};
        // A two-node append gives the companion two new values, each 1.
        pb->Append(nodes, 2, two);
        EXPECT_EQ(values(pb, weights), (std::vector<float>{1, 1}));
        // Distinct values, 5 for a and 7 for b, make every later shift of entries visible.
        pb->SetValue(weights, 0, 5.0f, 0);
        pb->SetValue(weights, 0, 7.0f, 1);

        PB2Value vc(static_cast<ReferenceTarget*>(c));
        // The value inserted for c is 1 and lands between the others: {5, 1, 7}.
        pb->Insert(nodes, 1, 1, &vc);  // a c b
        EXPECT_EQ(values(pb, weights), (std::vector<float>{5, 1, 7}));
        // Deleting a removes a's 5 with it, so what remains is c's 1 and b's 7.
        pb->Delete(nodes, 0, 1);  // c b
        EXPECT_EQ(values(pb, weights), (std::vector<float>{1, 7}));

        // A node deleted from the scene leaves its entry, empty, and its value.
        ip_->DeleteNode(c);
        // The entry is kept but empty, so the two tables stay the same length.
        EXPECT_EQ(pb->Count(nodes), 2);
        EXPECT_EQ(pb->GetINode(nodes, 0, 0), nullptr);
        EXPECT_EQ(values(pb, weights), (std::vector<float>{1, 7}));
        // Losing a node the scatter depends on marks the layout dirty, not rebuilt.
        EXPECT_TRUE(s->isDirty());

        // Clearing the list clears the values, so the next node starts at 1.
        pb->SetCount(nodes, 0);
        EXPECT_TRUE(values(pb, weights).empty());
        // After clearing, a new node's companion value starts at 1 and not at a leftover value.
        pb->Append(nodes, 1, &two[0]);
        EXPECT_EQ(values(pb, weights), (std::vector<float>{1}));
    }
}

TEST_F(ScatterTest, TableChangesRegenerateAtTheCurrentTime) {
    // Time 480 is set before creation, so the scatter must record the time at which its table
    // changes happen.
    ip_->SetTime(480);
    Scatter* s = newScatter();
    append(s, scatter_distributionObjects, groundNode());
    // The generation time is recorded even though nothing has been drawn yet.
    EXPECT_EQ(s->getGenerationTime(), 480);
    EXPECT_EQ(generations(), 0);  // one table is still empty: nothing drawn
    append(s, scatter_scatteredObjects, pebbleNode());
    // The second append, once both tables hold a node, is the single regeneration.
    EXPECT_EQ(generations(), 1);
    // The count was never set, so the block's default gives ten instances.
    EXPECT_EQ(s->distribution().numInstances(), 10);
    EXPECT_FALSE(s->isDirty());
}

TEST_F(ScatterTest, AnUnknownKindOfTableChangeIsAProgrammingError) {
    Scatter* s = newScatter();
    // Calls the table accessor directly, with a change kind that no block operation here sends to
    // it.
    PBAccessor* accessor = s->pblock->GetParamDef(scatter_distributionObjects)->accessor;
    ASSERT_NE(accessor, nullptr);
    try {
        // The arguments are: the change kind, no table pointer, the owning scatter, the table id,
        // start 0 and count 1.
        accessor->TabChanged(tab_sort, nullptr, s, scatter_distributionObjects, 0, 1);
        FAIL() << "no assertion";
    } catch (const Exception& e) {
        // A stop assertion raises the core exception with STOP_CODE, and its message carries the
        // "STOP@" mark.
        EXPECT_EQ(e.getCode(), STOP_CODE);
        EXPECT_NE(std::string(e.what()).find("STOP@"), std::string::npos);
    }
}

TEST_F(ScatterTest, TheValidatorAcceptsMeshesEverywhereAndLightsOrProxiesOnlyAsScatteredObjects) {
    Scatter* s = newScatter();
    // The light comes from its class descriptor as an Animatable and is used as a host Object.
    auto* light = static_cast<::Object*>(static_cast<Animatable*>(lightClassDesc()->Create(FALSE)));
    auto* proxy = static_cast<Proxy*>(proxyClassDesc()->Create(FALSE));
    INode* other = nullptr;
    // The second scatter is only its node: one scatter may not distribute onto, or scatter,
    // another.
    newScatter(&other);
    // clang-format off
    const struct {
        const char* what;
        INode* node;
        bool distribution;
        bool scattered;
    } cases[] = {
        {"mesh", groundNode(), true, true},
        {"proxy", ip_->CreateObjectNode(proxy, u"proxy"), true, true},
        {"light", ip_->CreateObjectNode(light, u"light"), false, true},
        {"dummy", ip_->CreateObjectNode(new DummyObject(), u"dummy"), false, false},
        {"another scatter", other, false, false},
        {"node without object", ip_->CreateObjectNode(nullptr, u"empty"), false, false},
        {"no node", nullptr, false, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each node, or null, is wrapped as the value a list edit would hand to the validator.
        PB2Value v(static_cast<ReferenceTarget*>(c.node));
        // A nonzero result from Validate means the value is accepted for that table.
        EXPECT_EQ(s->pblock->Validate(scatter_distributionObjects, v) != FALSE, c.distribution);
        EXPECT_EQ(s->pblock->Validate(scatter_scatteredObjects, v) != FALSE, c.scattered);
    }
    // A material is not a node at all.
    PB2Value map(static_cast<ReferenceTarget*>(new ConstantMap(1.0f)));
    // The map is held for the test's length, because no block accepts it and so nothing else owns
    // it.
    RefHolder keep(map.r);
    EXPECT_FALSE(s->pblock->Validate(scatter_scatteredObjects, map));
    // Without the parameter there is no rule to apply.
    EXPECT_THROW(s->pblock->GetParamDef(scatter_scatteredObjects)->validator->Validate(map), Exception);
}

// ---------------------------------------------------------------------------
// Change notifications

TEST_F(ScatterTest, ChangesOfLinkedTargetsMarkTheDistributionDirty) {
    INode* node = nullptr;
    Scatter* s = groundScatter(10, &node);
    // Generates first, so the dirty flag can only come from what follows.
    s->ensureCurrent(0);
    ASSERT_FALSE(s->isDirty());
    // The block's own messages are not the inputs changing.
    s->pblock->SetValue(scatter_previzType, 0, 1);
    EXPECT_FALSE(s->isDirty());

    INode* ground = s->pblock->GetINode(scatter_distributionObjects, 0, 0);
    // Moving the ground changes a target the scatter links to. That must mark the layout dirty.
    ground->SetNodeTM(0, TransMatrix(Point3(100, 0, 0)));
    EXPECT_TRUE(s->isDirty());
    const Box3 box = s->instancesBox(0);  // a consumer regenerates
    EXPECT_FALSE(s->isDirty());
    // The ground spans x 0 to 10, moved by 100 to 100 to 110. Pebbles add 0.1 on each side, so the
    // box lies in 99.9 to 110.1; the bounds leave 0.1 more.
    EXPECT_GE(box.pmin.x, 99.8f);
    EXPECT_LE(box.pmax.x, 110.2f);
}

TEST_F(ScatterTest, ADeletedScatteredNodeLeavesNoInstanceBehind) {
    Scatter* s = groundScatter(30);
    INode* second = pebbleNode(u"second");
    append(s, scatter_scatteredObjects, second);
    ASSERT_EQ(s->numInstances(), 30);
    bool showsSecond = false;
    // At least one instance must use the second pebble, or its later deletion would prove nothing.
    for (int32_t i = 0; i < 30; ++i) showsSecond = showsSecond || s->instanceNode(i) == second;
    ASSERT_TRUE(showsSecond);

    ip_->DeleteNode(second);
    EXPECT_TRUE(s->isDirty());
    // No link slot may keep pointing at the deleted node.
    for (int i = 1; i < s->NumRefs(); ++i) EXPECT_NE(s->GetReference(i), second);
    const int32_t n = s->numInstances();
    EXPECT_GT(n, 0);
    // After the deletion, every instance of the rebuilt layout uses the remaining pebble.
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(text(s->instanceNode(i)->GetName()), "pebble") << i;
}

// ---------------------------------------------------------------------------
// Saved scenes

// The saved block's version, rewritten as an older library would have saved it.
void setSavedBlockVersion(const std::string& scene, int32_t version) {
    std::ifstream in(scene, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const Class_ID cid = scatterClassDesc()->ClassID();
    // The pattern is three 32-bit words (superclass id and the two class id parts), a 16-bit block
    // id of 0 and the 32-bit version 1236, all in native byte order.
    std::string pattern;
    auto put = [&pattern](const void* p, size_t n) { pattern.append(static_cast<const char*>(p), n); };
    const uint32_t words[3] = {GEOMOBJECT_CLASS_ID, cid.PartA(), cid.PartB()};
    const int16_t blockId = 0;
    // 1236 is the version a current save writes; the load cases treat it as needing no conversion.
    const int32_t current = 1236;
    put(words, sizeof words);
    put(&blockId, sizeof blockId);
    put(&current, sizeof current);
    // Only the first match is used. A missing match fails here and leaves the file untouched.
    const size_t at = bytes.find(pattern);
    ASSERT_NE(at, std::string::npos);
    // The version is the last four bytes of the pattern, so it is overwritten in place and the
    // file keeps its size.
    std::memcpy(&bytes[at + pattern.size() - sizeof version], &version, sizeof version);
    // The edited bytes replace the whole file.
    std::ofstream(scene, std::ios::binary) << bytes;
}

TEST_F(ScatterTest, OlderScenesAreConvertedOnLoad) {
    const Point3 scaleMin(0.5f, 0.6f, 0.7f), scaleMax(1.5f, 1.6f, 1.7f);
    // clang-format off
    const struct {
        // The version written into the saved block. 1236 is current, and 0 stands for a block
        // older than every listed one.
        int32_t version;
        float uniformMin, uniformMax;  // 310 and 320: factors in 1234, percentages before
        bool legacy;
        bool uniform;
        Point3 translateMin, translateMax, rotateMin, rotateMax, scaleMin, scaleMax;
    } cases[] = {
        {1236, 2, 3, false, true, {1, 2, 3}, {4, 5, 6}, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, scaleMin, scaleMax},
        {1235, 2, 3, true, true, {1, 2, 3}, {4, 5, 6}, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, scaleMin, scaleMax},
        {1234, 2, 3, true, false, {1, 2, 3}, {4, 5, 6}, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, scaleMin * 2.0f,
         scaleMax * 3.0f},
        // Everything from the per-axis values: degrees, percentages.
        {1233, 200, 300, true, false, {10, 20, 30}, {11, 21, 31}, Point3(90, 45, 180) * 0.017453292f,
         Point3(-90, 0, 360) * 0.017453292f, Point3(0.5f, 0.25f, 1.0f) * 2.0f, Point3(1.0f, 2.0f, 4.0f) * 3.0f},
        {0, 200, 300, true, false, {10, 20, 30}, {11, 21, 31}, Point3(90, 45, 180) * 0.017453292f,
         Point3(-90, 0, 360) * 0.017453292f, Point3(0.5f, 0.25f, 1.0f) * 2.0f, Point3(1.0f, 2.0f, 4.0f) * 3.0f},
    };
    // clang-format on
    const float old[][2] = {{301, 10},  {302, 20}, {303, 30},  {304, 90},  {305, 45},  {306, 180},
                            {307, 50},  {308, 25}, {309, 100}, {311, 11},  {312, 21},  {313, 31},
                            {314, -90}, {315, 0},  {316, 360}, {317, 100}, {318, 200}, {319, 400}};
    // Each case saves a scene holding both the current values and the old per-axis ids 301 to 320,
    // rewrites the version and loads it. Only the version decides which values the conversion
    // uses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        ip_->ResetScene();
        Scatter* s = groundScatter(12);
        // Renamed so the loaded scatter can be found by name after the reset.
        ip_->GetINodeByName(u"Nimbal Scatter")->SetName(u"kept");
        IParamBlock2* pb = s->pblock;
        // With collisions on, the conversion's writes would each ask for a layout.
        pb->SetValue(scatter_collisionDetect, 0, 1);
        pb->SetValue(scatter_translateMin, 0, Point3(1, 2, 3));
        pb->SetValue(scatter_translateMax, 0, Point3(4, 5, 6));
        pb->SetValue(scatter_rotateMin, 0, Point3(0.1f, 0.2f, 0.3f));
        pb->SetValue(scatter_rotateMax, 0, Point3(0.4f, 0.5f, 0.6f));
        pb->SetValue(scatter_scaleMin, 0, scaleMin);
        pb->SetValue(scatter_scaleMax, 0, scaleMax);
        // The old ids are written by number, as a block from an older library would hold them.
        for (const auto& [id, v] : old) pb->SetValue(static_cast<ParamID>(id), 0, v);
        // Uniform scale for cases 1234 and older. For 1234 it is a factor: scaleMin times 2 and
        // scaleMax times 3.
        pb->SetValue(310, 0, c.uniformMin);
        pb->SetValue(320, 0, c.uniformMax);
        const std::string scene = saveScene();
        // The current version is left as saved. The other versions rewrite the version field in
        // the saved block.
        if (c.version != 1236) setSavedBlockVersion(scene, c.version);

        ip_->ResetScene();
        // Capture starts just before the load, so any drawing during the load would be counted.
        DebugLog::startCapture();
        loadScene(scene);
        // Nothing is drawn while the scene is still being put together.
        EXPECT_EQ(generations(), 0);
        Scatter* loaded = scatterIn(u"kept");
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->isLegacy(), c.legacy);
        // A loaded scatter is dirty and is drawn on first demand.
        EXPECT_TRUE(loaded->isDirty());
        IParamBlock2* lb = loaded->pblock;
        EXPECT_EQ(lb->GetInt(scatter_uniformScaling) != 0, c.uniform);
        const std::pair<ParamID, Point3> want[] = {
            {scatter_translateMin, c.translateMin}, {scatter_translateMax, c.translateMax},
            {scatter_rotateMin, c.rotateMin},       {scatter_rotateMax, c.rotateMax},
            {scatter_scaleMin, c.scaleMin},         {scatter_scaleMax, c.scaleMax}};
        for (const auto& [id, p] : want) {
            SCOPED_TRACE(id);
            const Point3 got = lb->GetPoint3(id);
            // Worked example for 1233: 307 to 309 hold 50, 25 and 100 percent, giving 0.5, 0.25
            // and 1.0. Multiplied by the uniform 200 percent, that is 1.0, 0.5 and 2.0 for
            // scaleMin.
            for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(got[k], p[k]);
            // Converted values are plain constants with no animation keys.
            EXPECT_EQ(lb->NumKeys(id), 0);
        }
        // The links came back with the scene; the layout is drawn on demand.
        EXPECT_EQ(loaded->GetReference(5), lb->GetINode(scatter_distributionObjects, 0, 0));
        const int32_t n = loaded->numInstances();
        EXPECT_GT(n, 0);
        EXPECT_LE(n, 12);  // collisions may discard some
        // Reading the instance count drew the layout and cleared the dirty flag.
        EXPECT_FALSE(loaded->isDirty());
    }
}

TEST_F(ScatterTest, ChoicesADamagedSceneHoldsOutOfRangeGoBackToTheirDefaults) {
    Scatter* s = groundScatter(8);
    ip_->GetINodeByName(u"Nimbal Scatter")->SetName(u"kept");
    // Values no control writes, as a damaged file would hold them.
    s->pblock->GetSlotForLoad(scatter_previzType)->entries[0].value.i = 9;
    // The random type is given two keys, at time 0 and at 4800. The second key's value is one no
    // control writes.
    IParamBlock2::Entry& random = s->pblock->GetSlotForLoad(scatter_randomType)->entries[0];
    random.keys = {{0, PB2Value(1)}, {4800, PB2Value(5)}};
    // The damaged values go through a real save and load, so the check on load is what gets
    // tested.
    const std::string scene = saveScene();
    ip_->ResetScene();
    loadScene(scene);
    Scatter* loaded = scatterIn(u"kept");
    ASSERT_NE(loaded, nullptr);
    // The preview choice outside the range falls back to the wire box.
    EXPECT_EQ(loaded->pblock->GetInt(scatter_previzType), SCATTER_PREVIZ_WIRE_BOX);
    // The out-of-range key is gone. The value read at time 4800 is 1, and the entry has no keys
    // left.
    EXPECT_EQ(loaded->pblock->GetInt(scatter_randomType, 4800), 1);
    EXPECT_EQ(loaded->pblock->NumKeys(scatter_randomType), 0);
    // Display at the time of the former bad key must not meet the bad value.
    EXPECT_NO_THROW(loaded->Display(4800, ip_->GetINodeByName(u"kept"), &ip_->GetActiveViewExp(), 0));
    EXPECT_EQ(loaded->numInstances(), 8);
}

TEST_F(ScatterTest, ALegacySceneKeepsTheUnscrambledHaltonLayout) {
    // Inside a box, the scrambled dimension is the y coordinate only.
    auto build = [this](const char16_t* name) {
        INode* node = nullptr;
        Scatter* s = newScatter(&node, name);
        // Fixed count and seed, so the legacy and fresh scatters draw from the same sequences.
        s->pblock->SetValue(scatter_count, 0, 40);
        s->pblock->SetValue(scatter_seed, 0, 9);
        // Scatter type 67 with a unit box as the distribution object.
        s->pblock->SetValue(scatter_scatterType, 0, 67);
        append(s, scatter_distributionObjects, boxNode(Point3(0, 0, 0), Point3(1, 1, 1), u"volume"));
        append(s, scatter_scatteredObjects, pebbleNode());
        return s;
    };
    // Built and saved, then the version is set to 1235, which the load test shows is read as
    // legacy.
    build(u"old");
    const std::string scene = saveScene();
    setSavedBlockVersion(scene, 1235);
    ip_->ResetScene();
    loadScene(scene);
    Scatter* legacy = scatterIn(u"old");
    ASSERT_NE(legacy, nullptr);
    // Built after the load at the current version, so it uses the scrambled sampler while the
    // loaded one does not.
    Scatter* fresh = build(u"new");
    ASSERT_EQ(legacy->numInstances(), 40);
    ASSERT_EQ(fresh->numInstances(), 40);
    int differentY = 0;
    for (int32_t i = 0; i < 40; ++i) {
        // Instances are compared by index, which assumes both layouts place the same instance at
        // each index.
        const Pos a = legacy->distribution().instance(i).position, b = fresh->distribution().instance(i).position;
        EXPECT_EQ(a.x, b.x) << i;
        EXPECT_EQ(a.z, b.z) << i;
        differentY += a.y != b.y;
    }
    // More than 30 of 40 y values differ, so the legacy flag really changed the sampler and did
    // not match by chance.
    EXPECT_GT(differentY, 30);

    // Saved again (now in the current version) and loaded: the same layout.
    std::vector<Pos> before;
    for (int32_t i = 0; i < 40; ++i) before.push_back(legacy->distribution().instance(i).position);
    // Only the legacy scatter is resaved; its node name "old" stays free of clashes.
    ip_->DeleteNode(ip_->GetINodeByName(u"new"));
    const std::string resaved = saveScene();
    ip_->ResetScene();
    loadScene(resaved);
    Scatter* again = scatterIn(u"old");
    ASSERT_NE(again, nullptr);
    // The legacy flag is saved with the scatter, so a resave in the current version keeps it
    // legacy.
    EXPECT_TRUE(again->isLegacy());
    ASSERT_EQ(again->numInstances(), 40);
    for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(again->distribution().instance(i).position, before[size_t(i)]) << i;
}

TEST_F(ScatterTest, NodesDeletedAfterLoadingLeaveNoInstanceBehind) {
    // Loading wires the scatter's links before the block's, so the scatter
    // hears of a deletion before its block does.
    Scatter* s = groundScatter(10);
    // Adds a second pebble, whose deletion after the load is the case under test.
    append(s, scatter_scatteredObjects, pebbleNode(u"second"));
    ip_->GetINodeByName(u"Nimbal Scatter")->SetName(u"kept");
    const std::string scene = saveScene();
    ip_->ResetScene();
    loadScene(scene);
    Scatter* loaded = scatterIn(u"kept");
    ASSERT_NE(loaded, nullptr);
    // Loading left a dirty scatter; this count draws it.
    ASSERT_EQ(loaded->numInstances(), 10);
    ip_->DeleteNode(ip_->GetINodeByName(u"second"));
    // Even when links are wired in this order on load, no instance may keep the deleted node.
    for (int32_t i = 0; i < loaded->numInstances(); ++i) EXPECT_EQ(text(loaded->instanceNode(i)->GetName()), "pebble");
}

// ---------------------------------------------------------------------------
// ScatterOps

TEST_F(ScatterTest, OpsAnswerNothingForWhatIsNotAScatter) {
    INode* mesh = groundNode();
    // Three things that are not scatters: a null reference, a mesh node and the mesh's own object.
    for (const FPValue& arg : {FPValue::Ref(nullptr), FPValue::Node(mesh), FPValue::Ref(mesh->GetObjectRef())}) {
        // -1 is the instance count ops answer when there is no scatter.
        EXPECT_EQ(call("getNumInstances", {arg}).i, -1);
        const FPValue node = call("getInstanceObject", {arg, FPValue::Int(0)});
        // The result is still typed as a node, with a null value, so scripts get a node-typed
        // undefined.
        EXPECT_EQ(node.type, TYPE_INODE);
        EXPECT_EQ(node.n, nullptr);
        const FPValue tm = call("getInstanceTm", {arg, FPValue::Int(0)});
        EXPECT_EQ(tm.type, TYPE_MATRIX3);
        EXPECT_TRUE(isZero(tm.m));
        // Update and conversion accept a non-scatter and do nothing.
        call("update", {arg, FPValue::Point(Point3(0, 0, 0)), FPValue::Int(0)});
        call("convertToGeometry", {arg, FPValue::Int(0)});
    }
    // Only the ground node exists, so conversion made no node.
    EXPECT_EQ(ip_->AllNodes().size(), 1u);
}

TEST_F(ScatterTest, OpsReadTheInstancesOfTheScatterOrItsNode) {
    INode* node = nullptr;
    Scatter* s = groundScatter(25, &node);
    // With normal alignment off, the fixed quarter turn is the instance's whole rotation.
    s->pblock->SetValue(scatter_alignNormals, 0, 0);
    s->pblock->SetValue(scatter_rotateMin, 0, Point3(0, 0, PI / 2));
    s->pblock->SetValue(scatter_rotateMax, 0, Point3(0, 0, PI / 2));
    // Ops accept the scatter object or its node and must answer the same.
    for (const FPValue& arg : {FPValue::Ref(s), FPValue::Node(node)}) {
        // The camera passed to update is stored in the block as the last render camera.
        call("update", {arg, FPValue::Point(Point3(1, 2, 3)), FPValue::Int(0)});
        ASSERT_EQ(call("getNumInstances", {arg}).i, 25);
        // The first and the last valid ids; their neighbours -1 and 25 are checked below.
        for (int id : {0, 24}) {
            SCOPED_TRACE(id);
            // The only scattered object, so every instance must use the pebble node.
            EXPECT_EQ(call("getInstanceObject", {arg, FPValue::Int(id)}).n, ip_->GetINodeByName(u"pebble"));
            const Matrix3 m = call("getInstanceTm", {arg, FPValue::Int(id)}).m;
            // The rotation about z has the rows (c, s, 0), (-s, c, 0): at a
            // quarter turn x goes to -y and y to x. Host rows are the images
            // of the axes, the last one the position.
            const Pos p = s->distribution().instance(id).position;
            EXPECT_NEAR(m.GetRow(0).x, 0.0f, 1e-6);
            EXPECT_NEAR(m.GetRow(0).y, -1.0f, 1e-6);
            EXPECT_NEAR(m.GetRow(1).x, 1.0f, 1e-6);
            EXPECT_NEAR(m.GetRow(1).y, 0.0f, 1e-6);
            EXPECT_TRUE(m.GetRow(2) == Point3(0, 0, 1));
            EXPECT_TRUE(m.GetTrans() == Point3(p.x, p.y, p.z));
            // The instances lie on the ground square, between 0 and 10 in x and y, at z 0.
            EXPECT_TRUE(p.x >= 0 && p.x <= 10 && p.y >= 0 && p.y <= 10 && p.z == 0);
        }
        // Ids just outside both ends give a null node and a zero matrix.
        for (int id : {-1, 25}) {
            EXPECT_EQ(call("getInstanceObject", {arg, FPValue::Int(id)}).n, nullptr);
            EXPECT_TRUE(isZero(call("getInstanceTm", {arg, FPValue::Int(id)}).m));
        }
    }
    const Point3 camera = s->pblock->GetPoint3(scatter_lastRenderCamera);
    EXPECT_TRUE(camera == Point3(1, 2, 3));
}

TEST_F(ScatterTest, UpdateRegeneratesForTheCameraOnlyWhenAMapIsAssigned) {
    // clang-format off
    const struct {
        // Each case gives a second update after one at camera (0, 0, 10) and time 0.
        const char* what;
        bool map;
        Point3 camera;
        TimeValue t;
        bool regenerates;
    } cases[] = {
        {"same camera, no map", false, Point3(0, 0, 10), 0, false},
        {"camera moved, no map", false, Point3(5, 0, 10), 0, false},
        {"same camera, map", true, Point3(0, 0, 10), 0, false},
        {"camera moved, map", true, Point3(5, 0, 10), 0, true},
        {"another time", false, Point3(0, 0, 10), 160, true},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ip_->ResetScene();
        Scatter* s = groundScatter(10);
        // A map on x scale makes the layout depend on the camera, so a moved camera may
        // regenerate.
        if (c.map) s->pblock->SetValue(scatter_scaleMapX, 0, new ConstantMap(2.0f));
        // This first update draws the layout and records the camera and the time that the second
        // update compares against.
        call("update", {FPValue::Ref(s), FPValue::Point(Point3(0, 0, 10)), FPValue::Int(0)});
        // Capture restarts, so only the second update's regeneration is counted.
        DebugLog::startCapture();
        call("update", {FPValue::Ref(s), FPValue::Point(c.camera), FPValue::Int(c.t)});
        EXPECT_EQ(generations(), c.regenerates ? 1 : 0);
        // The camera is recorded whether or not this update regenerated.
        EXPECT_TRUE(s->settings().lastRenderCamera == Pos(c.camera.x, c.camera.y, c.camera.z));
    }
    // A dirty scatter regenerates whatever the camera.
    Scatter* s = groundScatter(10);
    call("update", {FPValue::Ref(s), FPValue::Point(Point3(0, 0, 10)), FPValue::Int(0)});
    // Moving the ground marks the scatter dirty without any camera change.
    s->pblock->GetINode(scatter_distributionObjects, 0, 0)->SetNodeTM(0, TransMatrix(Point3(0, 0, 1)));
    DebugLog::startCapture();
    call("update", {FPValue::Ref(s), FPValue::Point(Point3(0, 0, 10)), FPValue::Int(0)});
    EXPECT_EQ(generations(), 1);
}

TEST_F(ScatterTest, ConversionMakesOneNamedInstancePerInstance) {
    INode* node = nullptr;
    Scatter* s = groundScatter(6, &node);
    // A fixed seed of 3 makes the six instance transforms repeatable.
    s->pblock->SetValue(scatter_seed, 0, 3);
    INode* pebble = ip_->GetINodeByName(u"pebble");
    // A pivot offset of 0.1 up, which the made nodes must carry over into their object transforms.
    pebble->SetObjOffsetTM(TransMatrix(Point3(0, 0, 0.1f)));
    call("convertToGeometry", {FPValue::Node(node), FPValue::Int(0)});
    EXPECT_FALSE(ip_->GetQuietMode());  // given back
    std::vector<INode*> made;
    for (INode* n : ip_->AllNodes())
        if (text(n->GetName()) == "NScatter_convert_pebble") made.push_back(n);
    ASSERT_EQ(made.size(), 6u);
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i]->GetObjectRef(), pebble->GetObjectRef());  // an instance, not a copy
        // Its object stands where the renderer puts the instance, pivot
        // offset included.
        EXPECT_TRUE(made[i]->GetObjectTM(0).Equals(s->instanceTm(int32_t(i)), 1e-5f));
    }

    // Quiet mode is restored to what it was, and no instances make nothing.
    ip_->SetQuietMode(TRUE);
    // A frequency of 0 on the only scattered object leaves no instance to place.
    s->pblock->SetValue(scatter_scatteredObjectsFrequency, 0, 0.0f, 0);
    // A frequency set alone does not regenerate, as the case table shows, so the layout is redrawn
    // here.
    s->regenerate(0);
    const size_t before = ip_->AllNodes().size();
    call("convertToGeometry", {FPValue::Node(node), FPValue::Int(0)});
    // Quiet mode is restored to TRUE, the value it had before the call.
    EXPECT_TRUE(ip_->GetQuietMode());
    EXPECT_EQ(ip_->AllNodes().size(), before);
}

// ---------------------------------------------------------------------------
// Viewport previews

TEST_F(ScatterTest, PolygonCountsPerScatteredObjectByPreview) {
    Scatter* s = groundScatter(9);
    // A second scattered object: a single triangle.
    append(s, scatter_scatteredObjects, meshNode({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, u"leaf"));
    // clang-format off
    const struct {
        // Counts are per scattered object, not per instance: there are nine instances, yet a box
        // counts once for each of the two objects.
        int mode;
        int faces, verts;
    } cases[] = {{SCATTER_PREVIZ_NONE, 0, 0},
                 {SCATTER_PREVIZ_DOT, 0, 2},
                 {SCATTER_PREVIZ_BOX, 24, 16},
                 {SCATTER_PREVIZ_WIRE_BOX, 0, 16},
                 {SCATTER_PREVIZ_FULL, 12 + 1, 8 + 3}};
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        s->pblock->SetValue(scatter_previzType, 0, c.mode);
        // -1 starts both outputs, so an output PolygonCount never wrote would show.
        int faces = -1, verts = -1;
        // Full preview counts each object's own mesh: the pebble's 12 faces and 8 vertices plus
        // the leaf's 1 face and 3 vertices.
        EXPECT_TRUE(s->PolygonCount(0, faces, verts));
        EXPECT_EQ(faces, c.faces);
        EXPECT_EQ(verts, c.verts);
    }
}

TEST_F(ScatterTest, DisplayDrawsTheGizmoAndTheDisplayedInstancesByPreview) {
    INode* node = nullptr;
    Scatter* s = groundScatter(40, &node);
    // Moved off the origin, so a gizmo drawn under the node's transform is told apart from
    // identity.
    node->SetNodeTM(0, TransMatrix(Point3(-5, 0, 0)));
    ViewExp& vpt = ip_->GetActiveViewExp();
    GraphicsWindow* gw = vpt.getGW();
    s->ensureCurrent(0);
    for (const float percent : {0.0f, 37.5f, 100.0f}) {
        // An instance is shown when its displayRandom is at most the fraction. At 37.5 percent,
        // one with 0.3 is shown and one with 0.4 is not.
        int shown = 0;
        for (const ScatterInstance& inst : s->distribution().instances())
            shown += inst.displayRandom <= percent / 100.0f;
        // clang-format off
        const struct {
            int mode;
            // Every mode draws the gizmo's 12 segments. Wire boxes add 12 per shown instance,
            // while solid boxes and full meshes go through render items and add nothing here.
            int markers, meshes, segments;
        } cases[] = {{SCATTER_PREVIZ_NONE, 0, 0, 12},
                     {SCATTER_PREVIZ_DOT, shown, 0, 12},
                     {SCATTER_PREVIZ_BOX, 0, 0, 12},  // render items
                     {SCATTER_PREVIZ_WIRE_BOX, 0, 0, 12 + 12 * shown},
                     {SCATTER_PREVIZ_FULL, 0, 0, 12}};
        // clang-format on
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(percent) + "% mode " + std::to_string(c.mode));
            s->pblock->SetValue(scatter_displayedFraction, 0, percent);
            s->pblock->SetValue(scatter_previzType, 0, c.mode);
            // Records are cleared before each Display, so each count covers one call.
            gw->ClearRecords();
            s->Display(0, node, &vpt, 0);
            EXPECT_EQ(gw->Count(DrawRecord::Marker), c.markers);
            EXPECT_EQ(gw->Count(DrawRecord::MeshShape), c.meshes);
            EXPECT_EQ(gw->Count(DrawRecord::Polyline), c.segments);
            ASSERT_FALSE(gw->Records().empty());
            // The gizmo comes first, under the node's transform.
            EXPECT_TRUE(gw->Records().front().tm == node->GetNodeTM(0));
            for (const DrawRecord& r : gw->Records()) {
                // Any mesh drawn here has to be a pebble's mesh, with 12 faces and 8 vertices.
                if (r.kind == DrawRecord::MeshShape) {
                    EXPECT_EQ(r.meshFaces, 12);
                    EXPECT_EQ(r.meshVerts, 8);
                }
            }
        }
    }
}

TEST_F(ScatterTest, FullPreviewTakesTheMeshesOnceAfterEachGathering) {
    INode* node = nullptr;
    Scatter* s = groundScatter(5, &node);
    s->pblock->SetValue(scatter_previzType, 0, SCATTER_PREVIZ_FULL);
    // PrepareDisplay gathers the preview meshes and clears the stale flag.
    EXPECT_TRUE(s->PrepareDisplay(UpdateDisplayContext{}));
    EXPECT_FALSE(s->isMeshCacheStale());
    // One cached mesh for each scattered object, at index 0 for the pebble.
    ASSERT_EQ(s->previewMeshes(0).size(), 1u);
    EXPECT_EQ(s->previewMeshes(0)[0].getNumFaces(), 12);
    // The render items of the newer path: one mesh per displayed instance,
    // placed by the instance transform.
    IRenderItemContainer items;
    UpdateDisplayContext context;
    UpdateNodeContext nodeContext{node};
    EXPECT_TRUE(s->PrepareDisplay(context));
    EXPECT_TRUE(s->UpdatePerNodeItems(context, nodeContext, items));
    // One render item for each of the five displayed instances.
    ASSERT_EQ(items.GetNumberOfRenderItems(), 5);
    EXPECT_EQ(items.GetRenderItem(0).numFaces, 12);
    // The item points at the cached mesh itself, not at a copy, so every instance shares one mesh.
    EXPECT_EQ(items.GetRenderItem(0).mesh, &s->previewMeshes(0)[0]);
    s->pblock->SetValue(scatter_seed, 0, 2);  // regenerates
    // The regeneration marks the cached meshes stale until the next gathering.
    EXPECT_TRUE(s->isMeshCacheStale());
    s->pblock->SetValue(scatter_previzType, 0, SCATTER_PREVIZ_WIRE_BOX);
    items.ClearAllRenderItems();
    EXPECT_TRUE(s->UpdatePerNodeItems(context, nodeContext, items));
    EXPECT_EQ(items.GetNumberOfRenderItems(), 0);  // drawn by Display
}

// Boxes and full meshes reach the viewport once, as render items placed by
// the instance transforms; Display draws the gizmo only. A recording window
// shows them where the instances stand.
TEST_F(ScatterTest, RenderItemsCarryTheInstanceTransforms) {
    INode* node = nullptr;
    Scatter* s = groundScatter(6, &node);
    node->SetNodeTM(0, TransMatrix(Point3(-5, 0, 0)));
    // A fixed non-uniform scale, 0.5 on x and 2 on y, so a wrong axis order in the item transform
    // shows.
    s->pblock->SetValue(scatter_scaleMin, 0, Point3(0.5f, 2.0f, 1.0f));
    s->pblock->SetValue(scatter_scaleMax, 0, Point3(0.5f, 2.0f, 1.0f));
    s->ensureCurrent(0);
    // Settings are read the way the distribution reads them, at time 0 with the scatter's legacy
    // flag, so the transform matches it.
    const ScatterSettings settings = ScatterSettings::read(s->pblock, 0, s->isLegacy());
    const Stack<ScatteredObject>& objects = s->distribution().scatteredObjects();
    for (int mode : {SCATTER_PREVIZ_BOX, SCATTER_PREVIZ_FULL}) {
        SCOPED_TRACE(mode);
        s->pblock->SetValue(scatter_previzType, 0, mode);
        IRenderItemContainer items;
        UpdateDisplayContext context;
        UpdateNodeContext nodeContext{node};
        ASSERT_TRUE(s->PrepareDisplay(context));
        ASSERT_TRUE(s->UpdatePerNodeItems(context, nodeContext, items));
        // Each instance is one item, in instance order.
        ASSERT_EQ(items.GetNumberOfRenderItems(), s->numInstances());
        GraphicsWindow gw;
        // Replays the items into a recording window under the node's object transform. Items
        // placed in world must ignore that transform.
        DrawRenderItems(&gw, items, node->GetObjectTM(0));
        ASSERT_EQ(gw.Count(DrawRecord::MeshShape), s->numInstances());
        for (int32_t i = 0; i < s->numInstances(); ++i) {
            const ScatterInstance& inst = s->distribution().instance(i);
            const RenderItem& item = items.GetRenderItem(i);
            // Items are placed in world space, not relative to the node.
            EXPECT_TRUE(item.inWorld);
            const Matrix3 tm = toHostMatrix(s->distribution().instanceTm(inst, settings));
            // A box item maps the unit box onto the object's box first.
            const ScatteredObject& so = objects[inst.objectIndex];
            const Point3 lo(so.bboxMin.x, so.bboxMin.y, so.bboxMin.z), hi(so.bboxMax.x, so.bboxMax.y, so.bboxMax.z);
            // A box item draws a unit box, so its corner (1, 1, 1) has to land on the object's top
            // corner hi. A full item draws the real mesh, where that corner is hi itself.
            const Point3 far = mode == SCATTER_PREVIZ_BOX ? Point3(1, 1, 1) : hi;
            const Point3 expected = hi * tm;
            const Point3 got = far * gw.Records()[size_t(i)].tm;
            EXPECT_NEAR(got.x, expected.x, 1e-4f) << i;
            EXPECT_NEAR(got.y, expected.y, 1e-4f) << i;
            EXPECT_NEAR(got.z, expected.z, 1e-4f) << i;
            // The item's origin lands on the object's low corner for a box and on the instance
            // origin for a full mesh.
            EXPECT_EQ(Point3(0, 0, 0) * gw.Records()[size_t(i)].tm,
                      (mode == SCATTER_PREVIZ_BOX ? lo : Point3(0, 0, 0)) * tm);
        }
        // Display leaves the instances to the items; hit testing still sees them.
        ViewExp& vpt = ip_->GetActiveViewExp();
        vpt.getGW()->ClearRecords();
        s->Display(0, node, &vpt, 0);
        // Display draws no instance meshes, so the items are the only copies shown.
        EXPECT_EQ(vpt.getGW()->Count(DrawRecord::MeshShape), 0);
    }
}

TEST_F(ScatterTest, APreviewTypeTheBlockCannotHoldIsAProgrammingError) {
    INode* node = nullptr;
    Scatter* s = groundScatter(5, &node);
    // Seven is written straight into the block, a value outside the preview choices.
    s->pblock->SetValue(scatter_previzType, 0, 7);
    // Left unset, because both calls are expected to throw before writing.
    int faces, verts;
    EXPECT_THROW(s->Display(0, node, &ip_->GetActiveViewExp(), 0), Exception);
    EXPECT_THROW(s->PolygonCount(0, faces, verts), Exception);
}

TEST_F(ScatterTest, BoundingBoxesByPreview) {
    INode* node = nullptr;
    // Pebbles of half size 0.1 on a 10 x 10 ground, without random transforms.
    Scatter* s = groundScatter(30, &node);
    // Only the scatter node moves. The ground stays at 0 to 10, so the instances stay where they
    // are while the gizmo sits at x 100.
    node->SetNodeTM(0, TransMatrix(Point3(100, 0, 0)));
    // With icon size 2, the gizmo spans 2 units around the node and 2 up: 98 to 102, -2 to 2, 0 to
    // 2.
    s->pblock->SetValue(scatter_iconSize, 0, 2.0f);
    s->pblock->SetValue(scatter_displayedFraction, 0, 50.0f);
    s->ensureCurrent(0);
    Box3 dots, boxes;
    for (const ScatterInstance& inst : s->distribution().instances()) {
        // At 50 percent, only instances with displayRandom up to 0.5 are shown and bounded.
        if (inst.displayRandom > 0.5f) continue;
        const Point3 p(inst.position.x, inst.position.y, inst.position.z);
        dots += p;
        // A pebble reaches 0.1 from its centre on every axis, because this scatter applies no
        // random transforms.
        boxes += p - Point3(0.1f, 0.1f, 0.1f);
        boxes += p + Point3(0.1f, 0.1f, 0.1f);
    }
    ASSERT_FALSE(dots.IsEmpty());
    // The gizmo's box in world space around the node at (100, 0, 0).
    const Box3 gizmo(Point3(98, -2, 0), Point3(102, 2, 2));
    // clang-format off
    const struct {
        int mode;
        Box3 instances;
    } cases[] = {{SCATTER_PREVIZ_NONE, Box3()},
                 {SCATTER_PREVIZ_DOT, dots},
                 {SCATTER_PREVIZ_BOX, boxes},
                 {SCATTER_PREVIZ_WIRE_BOX, boxes},
                 {SCATTER_PREVIZ_FULL, boxes}};
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        s->pblock->SetValue(scatter_previzType, 0, c.mode);
        // The instance box is in world space and empty when nothing is drawn.
        const Box3 got = s->instancesBox(0);
        EXPECT_EQ(got.IsEmpty(), c.instances.IsEmpty());
        if (!c.instances.IsEmpty()) {
            EXPECT_TRUE(boxNear(got, c.instances));
        }
        Box3 world;
        s->GetWorldBoundBox(0, node, nullptr, world);
        // The world box joins what the preview draws with the gizmo.
        EXPECT_TRUE(boxNear(world, c.instances + gizmo));
        Box3 local;
        s->GetLocalBoundBox(0, node, nullptr, local);
        Box3 instancesLocal = c.instances;
        // The local box is the world box less the node's translation of 100 on x.
        instancesLocal.Translate(Point3(-100, 0, 0));
        EXPECT_TRUE(boxNear(local, instancesLocal + Box3(Point3(-2, -2, 0), Point3(2, 2, 2))));
    }
}

// Window points of a viewport at 100 pixels a unit, where a pebble is 20
// pixels wide.
class ScatterPick : public ScatterTest {
protected:
    // 0.01 units per pixel is 100 pixels a unit, as at() assumes.
    void SetUp() override {
        ScatterTest::SetUp();
        view_.SetUnitsPerPixel(0.01f);
    }

    // Maps a ground point to window pixels: x times 100, and y times 100 negated because window y
    // runs down. For example, (0.25, 1.5) gives (25, -150).
    static IPoint2 at(const Point3& p) {
        return IPoint2{static_cast<int>(std::lround(p.x * 100.0f)), static_cast<int>(std::lround(-p.y * 100.0f))};
    }

    // A point hit test, with the crossing argument TRUE, in this fixture's own viewport.
    bool picks(Scatter* s, INode* node, const Point3& p) {
        IPoint2 pt = at(p);
        return s->HitTest(0, node, HITTYPE_POINT, TRUE, 0, &pt, &view_) != FALSE;
    }

    static Point3 position(const ScatterInstance& inst) {
        return Point3(inst.position.x, inst.position.y, inst.position.z);
    }

    // The distance from p to the nearest instance other than `skip`.
    static float clearance(Scatter* s, const Point3& p, const ScatterInstance* skip = nullptr) {
        // Stays at the float maximum when there is no other instance.
        float nearest = std::numeric_limits<float>::max();
        for (const ScatterInstance& inst : s->distribution().instances())
            if (&inst != skip) nearest = std::min(nearest, Length(position(inst) - p));
        return nearest;
    }

    // A separate viewport from the host's active one, so its scale and records belong to these
    // tests.
    ViewExp view_;
};

TEST_F(ScatterPick, HitTestsPickTheGizmoAndWhatEachPreviewDraws) {
    INode* node = nullptr;
    Scatter* s = groundScatter(10, &node);
    // The node far left at x -50 keeps the gizmo away from every instance.
    node->SetNodeTM(0, TransMatrix(Point3(-50, 0, 0)));
    s->ensureCurrent(0);
    // An instance with no other near it, and a point of the ground away
    // from every instance.
    const ScatterInstance* lone = nullptr;
    for (const ScatterInstance& inst : s->distribution().instances())
        if (!lone && clearance(s, position(inst), &inst) > 0.6f) lone = &inst;
    ASSERT_NE(lone, nullptr);
    // A displayRandom above 0 hides it at 0 percent, which the 0 percent cases rely on.
    ASSERT_GT(lone->displayRandom, 0.0f);
    Point3 away(-1, -1, -1);
    // Scans the ground in half-unit steps from 0.25; away.z stays -1 until a free point is found.
    for (float y = 0.25f; y < 10.0f && away.z < 0; y += 0.5f)
        for (float x = 0.25f; x < 10.0f && away.z < 0; x += 0.5f)
            if (clearance(s, Point3(x, y, 0)) > 0.6f) away = Point3(x, y, 0);
    // A z of 0 means the scan found a point.
    ASSERT_EQ(away.z, 0.0f);
    const Point3 centre = position(*lone);
    const Point3 side = centre + Point3(0.1f, 0, 0);  // on the pebble's box
    // Point-pick results: dots hit only the centre, solid boxes hit centre and side, wire boxes
    // only the side, full meshes the centre. At 0 percent only the gizmo remains.
    const Point3 gizmo(-49, 0, 0);                    // on the gizmo's side

    // clang-format off
    const struct {
        int mode;
        float percent;
        Point3 point;
        bool hit;
    } cases[] = {
        {SCATTER_PREVIZ_NONE, 100, centre, false},   {SCATTER_PREVIZ_NONE, 100, gizmo, true},
        {SCATTER_PREVIZ_DOT, 100, centre, true},     {SCATTER_PREVIZ_DOT, 100, side, false},
        {SCATTER_PREVIZ_DOT, 100, away, false},      {SCATTER_PREVIZ_DOT, 0, centre, false},
        {SCATTER_PREVIZ_BOX, 100, centre, true},     {SCATTER_PREVIZ_BOX, 100, side, true},
        {SCATTER_PREVIZ_BOX, 100, away, false},      {SCATTER_PREVIZ_WIRE_BOX, 100, centre, false},
        {SCATTER_PREVIZ_WIRE_BOX, 100, side, true},  {SCATTER_PREVIZ_WIRE_BOX, 100, away, false},
        {SCATTER_PREVIZ_WIRE_BOX, 0, side, false},   {SCATTER_PREVIZ_WIRE_BOX, 0, gizmo, true},
        {SCATTER_PREVIZ_FULL, 100, centre, true},    {SCATTER_PREVIZ_FULL, 100, away, false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.percent << "% at " << c.point.x << ","
                                        << c.point.y);
        s->pblock->SetValue(scatter_displayedFraction, 0, c.percent);
        s->pblock->SetValue(scatter_previzType, 0, c.mode);
        EXPECT_EQ(picks(s, node, c.point), c.hit);
    }
    // Hit testing draws nothing into the viewport's records.
    EXPECT_TRUE(view_.getGW()->Records().empty());

    // A window holding the ground's instances but not the gizmo selects nothing.
    s->pblock->SetValue(scatter_previzType, 0, SCATTER_PREVIZ_BOX);
    s->pblock->SetValue(scatter_displayedFraction, 0, 100.0f);
    // A window from (-1, -1) to (11, 11) holds every instance but not the gizmo at x -50.
    IPoint2 instancesOnly[2] = {at(Point3(-1, -1, 0)), at(Point3(11, 11, 0))};
    // Reaches to (-52, -2), so the gizmo lies inside too.
    IPoint2 everything[2] = {at(Point3(-52, -2, 0)), at(Point3(11, 11, 0))};
    // With crossing FALSE the window holding only the instances selects nothing; with TRUE it
    // does; the window holding everything selects with FALSE.
    EXPECT_EQ(s->HitTest(0, node, HITTYPE_BOX, FALSE, 0, instancesOnly, &view_), FALSE);
    EXPECT_EQ(s->HitTest(0, node, HITTYPE_BOX, TRUE, 0, instancesOnly, &view_), TRUE);
    EXPECT_EQ(s->HitTest(0, node, HITTYPE_BOX, FALSE, 0, everything, &view_), TRUE);
}

TEST_F(ScatterPick, ADirtyScatterRegeneratesBeforeItIsHitTested) {
    INode* node = nullptr;
    Scatter* s = groundScatter(10, &node);
    node->SetNodeTM(0, TransMatrix(Point3(-50, 0, 0)));
    s->pblock->SetValue(scatter_previzType, 0, SCATTER_PREVIZ_BOX);
    s->ensureCurrent(0);
    // The first instance's position is used to pick with, before and after the ground moves.
    const Point3 before = position(s->distribution().instances()[0]);
    ASSERT_TRUE(picks(s, node, before));

    // The same layout follows the ground it stands on.
    INode* ground = s->pblock->GetINode(scatter_distributionObjects, 0, 0);
    ground->SetNodeTM(0, TransMatrix(Point3(100, 0, 0)));
    ASSERT_TRUE(s->isDirty());
    // The hit test itself regenerates: the instance now stands 100 further along x.
    EXPECT_TRUE(picks(s, node, before + Point3(100, 0, 0)));
    EXPECT_FALSE(s->isDirty());
    // The old spot is empty after the rebuild.
    EXPECT_FALSE(picks(s, node, before));
}

// ---------------------------------------------------------------------------
// Creation

TEST_F(ScatterTest, CreationPlacesThenSizesTheGizmo) {
    Scatter* s = newScatter();
    CreateMouseCallBack* cb = s->GetCreateMouseCallBack();
    ASSERT_NE(cb, nullptr);
    ViewExp& vpt = ip_->GetActiveViewExp();
    // A 10-unit grid for the first click only.
    vpt.SetGridSnap(10.0f);
    Matrix3 mat;
    // The first click, snapped to the grid.
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 0, 0, IPoint2{18, -21}, mat), CREATE_CONTINUE);
    Matrix3 placed = ScaleMatrix(Point3(0.01f, 0.01f, 0.01f));
    placed.SetTrans(Point3(20, 20, 0));
    EXPECT_TRUE(mat == placed);
    // Snap is off, so the icon size follows the exact mouse distance.
    vpt.SetGridSnap(0.0f);
    // clang-format off
    const struct {
        IPoint2 at;
        float iconSize;
    } moves[] = {{{23, -24}, 5.0f}, {{20, -20}, 0.0001f}, {{20, -8}, 12.0f}};
    // clang-format on
    for (const auto& m : moves) {
        // The icon size is the distance from the first point. (23, -24) gives dx 3 and dy 4, so 5.
        // (20, -20) gives 0, kept at 0.0001. (20, -8) gives 12.
        EXPECT_EQ(cb->proc(&vpt, MOUSE_MOVE, 1, 0, m.at, mat), CREATE_CONTINUE);
        // While sizing, the matrix is only the placed translation, no longer scaled.
        EXPECT_TRUE(mat == TransMatrix(Point3(20, 20, 0)));
        EXPECT_FLOAT_EQ(s->pblock->GetFloat(scatter_iconSize), m.iconSize);
    }
    // The second point ends creation, and an abort reports CREATE_ABORT.
    EXPECT_EQ(cb->proc(&vpt, MOUSE_POINT, 1, 0, IPoint2{20, -8}, mat), CREATE_STOP);
    EXPECT_EQ(cb->proc(&vpt, MOUSE_ABORT, 1, 0, IPoint2{}, mat), CREATE_ABORT);
}

// ---------------------------------------------------------------------------
// Rollouts

class ScatterRollout : public ScatterTest {
protected:
    // Opens the rollouts and returns the parameter map with this id; TearDown closes them again.
    IParamMap2* open(Scatter* s, MapID map) {
        s->BeginEditParams(ip_, 0, nullptr);
        IParamMap2* m = scatterClassDesc()->GetParamMap(s->pblock->GetDesc(), map);
        EXPECT_NE(m, nullptr);
        return m;
    }
};

TEST_F(ScatterRollout, SpinnersFollowTheSelectedEntriesAndWriteThemBack) {
    Scatter* s = groundScatter(10);
    // A second distribution object, with density 4 at index 1, so the selection has to choose the
    // right entry.
    append(s, scatter_distributionObjects, groundNode(3, u"small"));
    s->pblock->SetValue(scatter_distributionObjectsDensity, 0, 4.0f, 1);
    s->pblock->SetValue(scatter_scatteredObjectsFrequency, 0, 2.5f, 0);
    IParamMap2* map = open(s, SCATTER_MAP_OBJECTS);
    HWND w = map->GetHWnd();
    ListBox_SetCurSel(GetDlgItem(w, IDC_DIST_LIST), 1);
    ListBox_SetCurSel(GetDlgItem(w, IDC_SCAT_LIST), 0);
    // Sent so the rollout reloads its spinners from the entries selected in the two lists.
    map->Send(WM_SETCURSOR);
    EXPECT_EQ(GetDlgItem(w, IDC_DIST_DENSITY_SPIN)->value, 4.0f);
    EXPECT_EQ(GetDlgItem(w, IDC_SCAT_FREQUENCY_SPIN)->value, 2.5f);

    // The frequency itself would not regenerate; the spinner does.
    DebugLog::startCapture();
    // Writes frequency entry 0, the selected one, and regenerates once.
    UserSetSpinner(GetDlgItem(w, IDC_SCAT_FREQUENCY_SPIN), 6.0f);
    EXPECT_EQ(s->pblock->GetFloat(scatter_scatteredObjectsFrequency, 0, 0), 6.0f);
    EXPECT_EQ(generations(), 1);
    // Writes density entry 1, the selected one; entry 0 keeps its 1.
    UserSetSpinner(GetDlgItem(w, IDC_DIST_DENSITY_SPIN), 0.5f);
    EXPECT_EQ(values(s->pblock, scatter_distributionObjectsDensity), (std::vector<float>{1.0f, 0.5f}));
    EXPECT_EQ(generations(), 2);

    // Without a selection the spinner edits nothing.
    ListBox_SetCurSel(GetDlgItem(w, IDC_DIST_LIST), -1);
    UserSetSpinner(GetDlgItem(w, IDC_DIST_DENSITY_SPIN), 9.0f);
    EXPECT_EQ(values(s->pblock, scatter_distributionObjectsDensity), (std::vector<float>{1.0f, 0.5f}));
}

TEST_F(ScatterRollout, TheListButtonEditsTheListThroughTheIncludeExcludeDialog) {
    Scatter* s = newScatter();
    INode* a = groundNode(1, u"a");
    INode* b = groundNode(2, u"b");
    INode* c = groundNode(3, u"c");
    // A dummy is among the nodes the dialog offers, and the validator refuses it.
    INode* dummy = ip_->CreateObjectNode(new DummyObject(), u"dummy");
    append(s, scatter_distributionObjects, a);
    append(s, scatter_distributionObjects, b);
    // b's density is set to 3 to see whether it survives the dialog's edit.
    s->pblock->SetValue(scatter_distributionObjectsDensity, 0, 3.0f, 1);
    IParamMap2* map = open(s, SCATTER_MAP_OBJECTS);
    // The paint count before the edits, to show the rollout repaints afterwards.
    const int paints = map->InvalidationCount();

    // Cancel changes nothing.
    ExclusionDialogService::Get().ScriptCancel();
    map->Send(WM_COMMAND, MAKEWPARAM(IDC_DIST_ADD, BN_CLICKED));
    ASSERT_EQ(ExclusionDialogService::Get().Shown().size(), 1u);
    // The dialog opens on the current list, a and b in order.
    EXPECT_EQ(ExclusionDialogService::Get().Shown()[0], (std::vector<INode*>{a, b}));
    EXPECT_EQ(s->pblock->Count(scatter_distributionObjects), 2);

    // OK with b kept, a dropped, c and a dummy (refused) added.
    ExclusionDialogService::Get().ScriptOk({b, c, dummy});
    map->Send(WM_COMMAND, MAKEWPARAM(IDC_DIST_ADD, BN_CLICKED));
    ASSERT_EQ(s->pblock->Count(scatter_distributionObjects), 2);
    EXPECT_EQ(s->pblock->GetINode(scatter_distributionObjects, 0, 0), b);
    EXPECT_EQ(s->pblock->GetINode(scatter_distributionObjects, 0, 1), c);
    // b keeps its 3 and c, being new, starts at 1: values follow their nodes.
    EXPECT_EQ(values(s->pblock, scatter_distributionObjectsDensity), (std::vector<float>{3.0f, 1.0f}));
    // Editing the list repaints the rollout.
    EXPECT_GT(map->InvalidationCount(), paints);

    // The other list's button works on the scattered objects.
    ExclusionDialogService::Get().ScriptOk({a});
    map->Send(WM_COMMAND, MAKEWPARAM(IDC_SCAT_ADD, BN_CLICKED));
    EXPECT_EQ(s->pblock->Count(scatter_scatteredObjects), 1);
    // The scattered list gets a with a frequency of 1.
    EXPECT_EQ(values(s->pblock, scatter_scatteredObjectsFrequency), (std::vector<float>{1.0f}));
}

TEST_F(ScatterRollout, TheConvertButtonAsksFirst) {
    Scatter* s = groundScatter(4);
    IParamMap2* map = open(s, SCATTER_MAP_OBJECTS);
    ASSERT_NE(GetDlgItem(map->GetHWnd(), IDC_CONVERT), nullptr);
    // Counts the nodes a conversion made, which are named after the pebble.
    auto converted = [this] {
        int n = 0;
        for (INode* node : ip_->AllNodes()) n += text(node->GetName()) == "NScatter_convert_pebble";
        return n;
    };
    // Cancel first, so the four nodes can only come from the OK pass.
    for (const int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer);
        UiService::Get().Clear();
        // Scripts the answer the next message box returns.
        UiService::Get().ScriptAnswer(answer);
        map->Send(WM_COMMAND, MAKEWPARAM(IDC_CONVERT, BN_CLICKED));
        ASSERT_EQ(UiService::Get().Records().size(), 1u);
        const UiRecord& shown = UiService::Get().Records()[0];
        EXPECT_EQ(text(shown.caption), "Nimbal warning");
        EXPECT_EQ(text(shown.text).rfind("Really convert this scatter to ", 0), 0u);
        // The low four bits of the flags hold the button set, which has to be OK and Cancel.
        EXPECT_EQ(shown.flags & 0x0F, MB_OKCANCEL);
        // Four instances give four nodes, and only after OK.
        EXPECT_EQ(converted(), answer == IDOK ? 4 : 0);
    }
}

TEST_F(ScatterRollout, UniformScalingDisablesTheYAndZScaleControls) {
    Scatter* s = groundScatter(4);
    IParamMap2* map = open(s, SCATTER_MAP_TRANSFORMATIONS);
    HWND w = map->GetHWnd();
    // A mix of edit and spinner controls on y and z, all expected to follow the flag.
    const int yz[] = {IDC_SCALE_MIN_Y, IDC_SCALE_MIN_Z_SPIN, IDC_SCALE_MAX_Y_SPIN, IDC_SCALE_MAX_Z};
    // Turned on, off and on again, so both enabling and disabling are checked.
    for (const bool uniform : {true, false, true}) {
        SCOPED_TRACE(uniform);
        s->pblock->SetValue(scatter_uniformScaling, 0, uniform ? 1 : 0);
        for (int id : yz) EXPECT_EQ(IsWindowEnabled(GetDlgItem(w, id)) != FALSE, !uniform) << id;
        EXPECT_EQ(map->IsEnabled(scatter_scaleMapY) != FALSE, !uniform);
        EXPECT_EQ(map->IsEnabled(scatter_scaleMapZ) != FALSE, !uniform);
        // The x controls stay usable.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(w, IDC_SCALE_MIN_X)));
        EXPECT_TRUE(map->IsEnabled(scatter_scaleMapX));
    }
}

}  // namespace
}  // namespace Nimbal
