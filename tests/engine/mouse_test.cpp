/*
 * Feeds mouse messages to the shared SystemMouse object and checks the position it reports in game
 * coordinates. RunApp starts a DisplayApp with a game height and a window size mode, and the
 * callback works on its live window; Position reads the result back. The cases cover the scale of
 * the smaller windows, the picture offset in wide full screen, and capture while a button is held.
 */
#include "engine/mouse.h"

#include <gtest/gtest.h>

#include "display_app.h"

namespace {

using disptest::DisplayApp;

class MouseTest : public disptest::DisplayTest {
 protected:
  static void Move(HWND w, int x, int y) { SystemMouse().OnMessage(w, WM_MOUSEMOVE, 0, MakeLParam(x, y)); }
  static std::pair<int, int> Position() {
    int x = 0, y = 0;
    SystemMouse().GetPosition(x, y);
    return {x, y};
  }
};

// One factor serves both axes: 1024 / 640 = 1.6 in mode 1 and 1024 / 800 = 1.28 in mode 2. So 639
// gives 1022.4, cut to 1022, and at game height 576 a y of 449 gives 574.72, cut to 574.
TEST_F(MouseTest, ScalesPerWindowSizeMode) {
  struct Case {
    int gameHeight, sizeMode, x, y, ex, ey;
  };
  const Case cases[] = {
      {768, 0, 1023, 767, 1023, 767}, {768, 1, 639, 479, 1022, 766}, {768, 1, 320, 240, 512, 384},
      {768, 2, 799, 599, 1022, 766},  {768, 2, 400, 300, 512, 384},  {576, 2, 799, 449, 1022, 574},
      {576, 1, 639, 359, 1022, 574},  {768, 1, -5, -5, -8, -8},  // left of the window: truncated toward zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gameHeight << " mode " << c.sizeMode << " " << c.x << "," << c.y);
    RunApp(c.gameHeight, c.sizeMode, [&](DisplayApp& app) {
      Move(app.Window(), c.x, c.y);
      EXPECT_EQ(Position(), std::make_pair(c.ex, c.ey));
    });
  }
}

TEST_F(MouseTest, WideFullScreenTakesOffThePictureOffset) {
  struct Case {
    int gameHeight, x, y, ex, ey;
  };
  // The offset is 168 across, and down 0 for height 768 or 96 for height 576: 1191 - 168 = 1023
  // and 671 - 96 = 575. Positions outside the picture come out negative; they are not clamped.
  const Case cases[] = {
      {768, 168, 0, 0, 0},        {768, 100, 10, -68, 10},    {768, 1191, 767, 1023, 767},
      {576, 168, 96, 0, 0},       {576, 1191, 671, 1023, 575}, {576, 0, 0, -168, -96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.gameHeight << " " << c.x << "," << c.y);
    RunApp(c.gameHeight, 0, [&](DisplayApp& app) {
      // In a window the offset does not apply.
      Move(app.Window(), c.x, c.y);
      EXPECT_EQ(Position(), std::make_pair(c.x, c.y));
      ASSERT_EQ(app.GetDraw().SetFullScreenWide(1), 0);
      Move(app.Window(), c.x, c.y);
      EXPECT_EQ(Position(), std::make_pair(c.ex, c.ey));
      EXPECT_EQ(CMouse::RawX(), c.ex);
    });
  }
}

TEST_F(MouseTest, PressesCaptureThePointerUntilReleased) {
  RunApp(768, 0, [&](DisplayApp& app) {
    HWND w = app.Window();
    for (auto [down, up] : {std::pair{WM_LBUTTONDOWN, WM_LBUTTONUP}, std::pair{WM_RBUTTONDOWN, WM_RBUTTONUP}}) {
      EXPECT_EQ(SystemMouse().OnMessage(w, down, MK_LBUTTON, MakeLParam(10, 10)), 0);
      EXPECT_TRUE(w->HasCapture());
      // Outside the window while captured: signed positions, not 65535.
      Move(w, -20, -1);
      EXPECT_EQ(Position(), std::make_pair(-20, -1));
      EXPECT_EQ(SystemMouse().OnMessage(w, up, 0, MakeLParam(-20, -1)), 0);
      EXPECT_FALSE(w->HasCapture());
    }
  });
}

TEST_F(MouseTest, TheMouseSeesMessagesThroughTheWindow) {
  RunApp(768, 0, [&](DisplayApp& app) {
    app.Window()->Send(WM_MOUSEMOVE, 0, MakeLParam(33, 44));
    EXPECT_EQ(Position(), std::make_pair(33, 44));
  });
}

}  // namespace
