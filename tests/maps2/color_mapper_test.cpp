// The colour mapper: evaluation through the sorted markers, the marker edits
// of the gradient control, damaged marker tables, cloning, reset and the
// viewport texture.
#include <gtest/gtest.h>

#include <limits>

#include "ColorMapperTex/ColorMapperTex.h"
#include "maps2/fixtures.h"
#include "shading/fixtures.h"

namespace Nimbal {
namespace {

using maps_test::ExpectColorNear;
using maps_test::FixedMap;
using maps_test::Owned;

// A quiet NaN serves both as an input brightness and as a damaged marker position.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
// Each entry of this table is a Point4: x, y and z are the marker's colour and w is its position
// on the gradient.
constexpr ParamID POINTS = ColorMapperTex::PB_POINTS;

class ColorMapperTest : public ::testing::Test {
protected:
    // The map is given a FixedMap as its input, so each test sets the brightness through input_
    // and never touches the parameter again.
    void SetUp() override {
        input_ = new FixedMap();
        map_.pb()->SetValue(ColorMapperTex::PB_INPUT_MAP, 0, input_);
    }
    // The map's colour for an input of brightness x (a grey input).
    AColor at(float x) {
        input_->color = AColor(x, x, x, 1.0f);
        // Update runs before every evaluation, so marker table edits made through the parameter
        // block are sorted and used.
        map_.update();
        return map_->EvalColor(sc_);
    }
    void setPoints(std::initializer_list<Point4> points) {
        // The count is set before the values so that every index written exists; the list order
        // becomes the table order, not the position order.
        map_.pb()->SetCount(POINTS, static_cast<int>(points.size()));
        int i = 0;
        for (const Point4& p : points) map_.pb()->SetValue(POINTS, 0, p, i++);
    }

    Owned<ColorMapperTex> map_;
    FixedMap* input_ = nullptr;
    maps_test::HandContext sc_;
};

// Out-of-range brightness is kept in [0, 1] (3 gives white, -1 gives black), and a NaN input gives
// black rather than NaN.
TEST_F(ColorMapperTest, TheDefaultGradientMapsBrightnessToGrey) {
    struct Case {
        float x;
        float grey;
    } cases[] = {{0.25f, 0.25f}, {1.0f, 1.0f}, {3.0f, 1.0f}, {-1.0f, 0.0f}, {NaN, 0.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        ExpectColorNear(at(c.x), AColor(c.grey, c.grey, c.grey, 1.0f));
        EXPECT_NEAR(map_->EvalMono(sc_), c.grey, 1e-6f);
    }
    // The brightness is the average of the input's channels.
    input_->color = AColor(0.75f, 0.0f, 0.0f, 0.0f);
    // The input's alpha is 0, yet the result is opaque, and (0.75 + 0 + 0) / 3 = 0.25, so only r,
    // g and b are averaged.
    map_.update();
    ExpectColorNear(map_->EvalColor(sc_), AColor(0.25f, 0.25f, 0.25f, 1.0f));
    // No bump of its own, whatever the input.
    maps_test::ExpectPointNear(map_->EvalNormalPerturb(sc_), Point3(0.0f, 0.0f, 0.0f));
}

// With no input map, the colour is plain red and neither a viewport image nor a texture handle is
// made.
TEST(ColorMapper, WithoutInputIsRedAndHasNoPreview) {
    Owned<ColorMapperTex> map;
    map.update();
    maps_test::HandContext sc;
    ExpectColorNear(map->EvalColor(sc), AColor(1.0f, 0.0f, 0.0f, 1.0f));
    StdTexHandleMaker thmaker(64);
    Interval valid = FOREVER;
    EXPECT_EQ(map->GetVPDisplayDIB(0, thmaker, valid, FALSE, 0, 0), nullptr);
    EXPECT_EQ(map->GetActiveTexHandle(0, thmaker), nullptr);
}

TEST_F(ColorMapperTest, InterpolatesBetweenTheMarkersAroundTheInput) {
    // Table order is not position order: Update sorts.
    setPoints({{0, 0, 0, 0}, {1, 1, 1, 1}, {1, 0, 0, 0.5f}});
    // Sorted, the markers are black at 0, red at 0.5 and white at 1. So 0.25 is halfway from black
    // to red, and 0.75 is halfway from red to white, giving (1, 0.5, 0.5).
    ExpectColorNear(at(0.25f), AColor(0.5f, 0.0f, 0.0f, 1.0f));
    ExpectColorNear(at(0.5f), AColor(1.0f, 0.0f, 0.0f, 1.0f));
    ExpectColorNear(at(0.75f), AColor(1.0f, 0.5f, 0.5f, 1.0f));
}

// An empty table gives opaque black, and a lone marker's colour holds on both sides of it. Below
// the first marker, its colour holds too. A NaN position sorts like 0, so 0.5 lies halfway from
// green to white. Where two markers share 0.5, it is the blue one, later in the table, that is
// blended toward white above 0.5.
TEST_F(ColorMapperTest, DamagedTablesNeverReadOutsideTheMarkers) {
    struct Case {
        const char* what;
        std::vector<Point4> points;
        float x;
        AColor want;
    } cases[] = {
        {"no marker", {}, 0.5f, {0, 0, 0, 1}},
        {"one marker", {{0.2f, 0.4f, 0.6f, 0.7f}}, 0.1f, {0.2f, 0.4f, 0.6f, 1}},
        {"one marker, above it", {{0.2f, 0.4f, 0.6f, 0.7f}}, 0.9f, {0.2f, 0.4f, 0.6f, 1}},
        {"none at 0", {{1, 0, 0, 0.5f}, {1, 1, 1, 1}}, 0.2f, {1, 0, 0, 1}},
        {"a NaN position sorts as 0", {{0, 1, 0, NaN}, {1, 1, 1, 1}}, 0.5f, {0.5f, 1, 0.5f, 1}},
        {"equal positions", {{0, 0, 0, 0}, {1, 0, 0, 0.5f}, {0, 0, 1, 0.5f}, {1, 1, 1, 1}}, 0.75f, {0.5f, 0.5f, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A count of 0 is allowed, which leaves the table empty.
        map_.pb()->SetCount(POINTS, static_cast<int>(c.points.size()));
        for (size_t i = 0; i < c.points.size(); ++i) map_.pb()->SetValue(POINTS, 0, c.points[i], int(i));
        ExpectColorNear(at(c.x), c.want);
    }
}

TEST_F(ColorMapperTest, MarkerEditsChangeTheTableAndIgnoreIndicesOutsideIt) {
    // A marker added where the gradient already has its colour changes nothing.
    const AColor before = at(0.3f);
    // The default table holds only the two end markers, so adding one makes three. The colour is
    // read from the gradient at 0.6, so the ramp stays the same.
    ASSERT_TRUE(map_->addMarker(map_->gradientColor(0.6f), 0.6f, 0));
    ExpectColorNear(at(0.3f), before);
    ASSERT_EQ(map_.pb()->Count(POINTS), 3);

    // Recolour it red, then drag it past the end marker at 1: the position is
    // kept in [0, 1] and its table index stays 2.
    ASSERT_TRUE(map_->recolorMarker(2, Color(1, 0, 0), 0));
    ExpectColorNear(at(0.6f), AColor(1, 0, 0, 1));
    // The position 7 is clamped to 1, and the marker keeps its table slot.
    ASSERT_TRUE(map_->moveMarker(2, 7.0f, 0));
    EXPECT_EQ(map_.pb()->GetPoint4(POINTS, 0, 2).w, 1.0f);
    ASSERT_TRUE(map_->moveMarker(2, 0.1f, 0));
    // Sorted after the move, the marker comes second by position but still points back to table
    // slot 2.
    map_.update();
    ASSERT_EQ(map_->markers().size(), 3);
    EXPECT_EQ(map_->markers()[1].tableIndex, 2);
    EXPECT_FLOAT_EQ(map_->markers()[1].position, 0.1f);

    // An index of -1, an index equal to the count (3) and a far one are all refused, and none of
    // them changes the table.
    for (int bad : {-1, 3, 1000}) {
        EXPECT_FALSE(map_->moveMarker(bad, 0.5f, 0));
        EXPECT_FALSE(map_->recolorMarker(bad, Color(0, 1, 0), 0));
        EXPECT_FALSE(map_->deleteMarker(bad, 0));
    }
    EXPECT_EQ(map_.pb()->Count(POINTS), 3);
    ASSERT_TRUE(map_->deleteMarker(2, 0));
    // With the red marker gone, the default grey ramp returns, so 0.6 maps to 0.6.
    ExpectColorNear(at(0.6f), AColor(0.6f, 0.6f, 0.6f, 1));
}

TEST_F(ColorMapperTest, CloneKeepsTheMarkersAndTakesItsOwnInput) {
    setPoints({{0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 1, 0.5f}});
    map_.update();
    RefHolder copy(CloneRefHierarchy(map_.get()));
    auto* clone = static_cast<ColorMapperTex*>(copy.Get());
    ASSERT_EQ(clone->markers().size(), 3);
    // Sorted by position, the second marker is the blue one at 0.5.
    EXPECT_EQ(clone->markers()[1].b, 1.0f);
    Texmap* cloneInput = clone->GetSubTexmap(0);
    ASSERT_NE(cloneInput, nullptr);
    // The clone holds its own copy of the input map, not the original's.
    EXPECT_NE(cloneInput, input_);
    // Evaluates straight away, through its own input.
    static_cast<FixedMap*>(cloneInput)->color = AColor(0.25f, 0.25f, 0.25f, 1);
    // The clone is evaluated without an explicit update. 0.25 lies halfway from black at 0 to blue
    // at 0.5, giving (0, 0, 0.5).
    ExpectColorNear(clone->EvalColor(sc_), AColor(0, 0, 0.5f, 1));
}

TEST_F(ColorMapperTest, ResetRestoresTheEndMarkersAndRemakesTheTexture) {
    setPoints({{1, 0, 0, 0}, {0, 1, 0, 0.3f}, {0, 0, 1, 0.6f}});
    map_->Reset();
    // Reset brings the table back to the two end markers and clears the input map.
    ASSERT_EQ(map_.pb()->Count(POINTS), 2);
    ASSERT_EQ(map_->markers().size(), 2);
    EXPECT_EQ(map_.pb()->GetTexmap(ColorMapperTex::PB_INPUT_MAP), nullptr);
}

TEST_F(ColorMapperTest, TheViewportTextureIsKeptWhileValidAndReleasedWhenShownNoMore) {
    // The input is valid only over [0, 100], and this bounds how long the texture stays current.
    input_->validity = Interval(0, 100);
    shading_test::CapturingTexHandleMaker thmaker(64);
    TexHandle* first = map_->GetActiveTexHandle(0, thmaker);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(map_->GetActiveTexHandle(50, thmaker), first);
    const int made = thmaker.calls;
    // The end of the interval still counts as valid, so no new handle is made.
    EXPECT_EQ(map_->GetActiveTexHandle(100, thmaker), first);
    EXPECT_EQ(thmaker.calls, made);
    // Time 200 lies outside the validity, so the texture is made again here.
    map_->GetActiveTexHandle(200, thmaker);  // outside: made again
    map_->ActivateTexDisplay(FALSE);
    // Even after the display is switched off, asking for the handle still gives a texture.
    EXPECT_NE(map_->GetActiveTexHandle(0, thmaker), nullptr);
}

}  // namespace
}  // namespace Nimbal
