// The colour mapper's gradient control as a user drives it: the window it
// opens with the rollout, what it paints, and clicks, drags, right clicks
// and the colour dialog.
#include <gtest/gtest.h>

#include "ColorMapperTex/ColorMapperDlgProc.h"
#include "maps2/fixtures.h"

namespace Nimbal {
namespace {

using maps_test::Owned;

constexpr ParamID POINTS = ColorMapperTex::PB_POINTS;

class GradientControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiService::Get().Clear();
        rollout_ =
            std::make_unique<IParamMap2>(map_.pb(), map_.pb()->GetDesc()->Rollouts()[0], colorMapperTexClassDesc());
        rollout_->Send(WM_INITDIALOG);
        ASSERT_NE(colorMapperDlgProc().control(), nullptr);
        w_ = colorMapperDlgProc().control()->window();
        ASSERT_NE(w_, nullptr);
    }
    void TearDown() override {
        rollout_.reset();
        UiService::Get().Clear();
    }
    void click(int x, int y) {
        SendMessage(w_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessage(w_, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    Point4 entry(int i) { return map_.pb()->GetPoint4(POINTS, 0, i); }

    Owned<ColorMapperTex> map_;
    std::unique_ptr<IParamMap2> rollout_;
    HWND w_ = nullptr;
};

TEST_F(GradientControlTest, OpensAWindowOfItsClassAndPaintsTheGradientWithItsMarkers) {
    EXPECT_TRUE(IsClassRegistered(u"NimbGradiWnd"));
    EXPECT_EQ(FindWindow(u"NimbGradiWnd", u"Gradient control"), w_);
    EXPECT_EQ(w_->clientWidth, 300);
    EXPECT_EQ(w_->clientHeight, 150);
    EXPECT_TRUE(IsWindowVisible(w_));
    // Column 150 is s = 0.5: grey 127.5, rounded; every row alike above the markers.
    EXPECT_EQ(GetPixel(w_, 150, 0), RGB(128, 128, 128));
    EXPECT_EQ(GetPixel(w_, 150, 137), RGB(128, 128, 128));
    EXPECT_EQ(GetPixel(w_, 3, 10), RGB(3, 3, 3));
    // The end marker at 0 is drawn from X = -4: its tip is column 0 of row H - 12.
    EXPECT_EQ(GetPixel(w_, 0, 138), GradientControl::markerImage()[4]);
    EXPECT_NE(GetPixel(w_, 0, 149), RGB(0, 0, 0));
    // Hit testing: the marker's box, nowhere else.
    EXPECT_EQ(colorMapperDlgProc().control()->hitTest(0, 140), 0);
    EXPECT_EQ(colorMapperDlgProc().control()->hitTest(297, 149), 1);
    EXPECT_EQ(colorMapperDlgProc().control()->hitTest(150, 140), -1);
    EXPECT_EQ(colorMapperDlgProc().control()->hitTest(0, 137), -1);
    // Resizing repaints at the new width.
    ResizeClient(w_, 100, 40);
    EXPECT_EQ(GetPixel(w_, 50, 0), RGB(128, 128, 128));
}

TEST_F(GradientControlTest, AClickOnEmptySpaceAddsAMarkerThatChangesNothing) {
    const DWORD before = GetPixel(w_, 150, 20);
    click(150, 20);
    ASSERT_EQ(map_.pb()->Count(POINTS), 3);
    EXPECT_FLOAT_EQ(entry(2).w, 0.5f);
    EXPECT_FLOAT_EQ(entry(2).x, 0.5f);
    EXPECT_EQ(GetPixel(w_, 150, 20), before);
    // The new marker is drawn at the bottom.
    EXPECT_EQ(colorMapperDlgProc().control()->hitTest(150, 140), 2);
}

TEST_F(GradientControlTest, DraggingMovesOnlyMarkersBeyondTheEnds) {
    click(150, 20);
    SendMessage(w_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(150, 145));
    SendMessage(w_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 145));
    SendMessage(w_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-40, 145));  // outside: kept at 0
    EXPECT_FLOAT_EQ(entry(2).w, 0.0f);
    SendMessage(w_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 145));
    SendMessage(w_, WM_LBUTTONUP, 0, MAKELPARAM(60, 145));
    EXPECT_FLOAT_EQ(entry(2).w, 0.2f);
    // A move after the button is up moves nothing.
    SendMessage(w_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 145));
    EXPECT_FLOAT_EQ(entry(2).w, 0.2f);
    // The end markers stay where they are.
    SendMessage(w_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(0, 145));
    SendMessage(w_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 145));
    SendMessage(w_, WM_LBUTTONUP, 0, MAKELPARAM(100, 145));
    EXPECT_EQ(entry(0).w, 0.0f);
    EXPECT_EQ(map_.pb()->Count(POINTS), 3);
}

TEST_F(GradientControlTest, AClickOnAMarkerOpensTheColourDialog) {
    // Cancelled: nothing changes.
    click(0, 145);
    ASSERT_EQ(UiService::Get().Records().size(), 1u);
    EXPECT_EQ(UiService::Get().Records()[0].kind, UiRecord::ColorDialog);
    EXPECT_EQ(ToUtf8(UiService::Get().Records()[0].text), "Marker color");
    EXPECT_EQ(entry(0).x, 0.0f);
    // Confirmed with red: the end marker at 0 turns red, and so does the gradient's left.
    UiService::Get().ScriptColor(Color(1.0f, 0.0f, 0.0f));
    click(0, 145);
    EXPECT_EQ(entry(0).x, 1.0f);
    EXPECT_EQ(entry(0).w, 0.0f);
    EXPECT_EQ(GetPixel(w_, 6, 10), RGB(255, 5, 5));  // s = 0.02: 0.98 red + 0.02 white
}

TEST_F(GradientControlTest, RightClickDeletesMarkersButNotTheEnds) {
    click(150, 20);
    SendMessage(w_, WM_RBUTTONUP, 0, MAKELPARAM(0, 145));
    SendMessage(w_, WM_RBUTTONUP, 0, MAKELPARAM(297, 145));
    EXPECT_EQ(map_.pb()->Count(POINTS), 3);
    SendMessage(w_, WM_RBUTTONUP, 0, MAKELPARAM(150, 145));
    EXPECT_EQ(map_.pb()->Count(POINTS), 2);
    EXPECT_EQ(colorMapperDlgProc().control()->hitTest(150, 145), -1);
}

TEST_F(GradientControlTest, ClosingTheRolloutClosesTheWindow) {
    rollout_.reset();
    EXPECT_EQ(colorMapperDlgProc().control(), nullptr);
    EXPECT_FALSE(IsWindow(w_));
    EXPECT_EQ(FindWindow(u"NimbGradiWnd", nullptr), nullptr);
}

}  // namespace
}  // namespace Nimbal
