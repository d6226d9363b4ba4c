/*
 * Drives the display object inside a running application and checks what reaches the recorded
 * screen. A typical test paints a pattern into the back buffer, marks a dirty rectangle or sends a
 * window message, calls Present or Flip, and compares the screen pixels and the present log with
 * what was painted. Windows at game size, scaled windows, full screen, wide full screen, focus and
 * display changes, and the plain-image fallback are covered in turn. Painting and marking are
 * separate steps, because Paint leaves the dirty rectangle alone; several tests rely on that to
 * show what is not copied.
 */
#include "engine/draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_app.h"
#include "platform/text_encoding.h"

namespace {

using disptest::At;
using disptest::DisplayApp;
using disptest::Paint;
using disptest::PatternAt;
using disptest::Put;
using disptest::Screen;
using disptest::ScreenAt;

const int kFormats[] = {555, 565, 888, 8888};

// --- presentation in a window at game size -------------------------------------

class DrawFormats : public disptest::DisplayTest, public ::testing::WithParamInterface<int> {};

// Seed 0 fills the picture, then seed 9 changes two areas and only the first is marked. The log
// must show exactly that area uploaded, and the second must still show seed 0, which tells a
// partial copy from a full one.
TEST_P(DrawFormats, OnlyTheDirtyRectangleIsPresented) {
  const int format = GetParam();
  SetDesktopFormat(format);
  RunApp(768, 0, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    CDirectDrawSurface* back = draw.GetBackBuffer();
    ASSERT_EQ(back->GetPixelFormat(), format);
    ASSERT_EQ(back->GetWidth(), 1360);  // the wide canvas, in both builds
    ASSERT_EQ(back->GetHeight(), 768);
    ASSERT_EQ(Screen().FormatCode(), format);
    Paint(*back, 0, 0, 1024, 768);
    back->AddDirtyRect(0, 0, 1024, 768);
    draw.Present();
    EXPECT_FALSE(back->IsDirty());
    ASSERT_EQ(Screen().Width(), 1024);
    for (int y : {0, 383, 767})
      for (int x : {0, 511, 1023}) EXPECT_EQ(ScreenAt(x, y), At(*back, x, y)) << x << "," << y;

    // Two changed areas; only one is marked dirty.
    Paint(*back, 10, 20, 30, 40, 9);
    Paint(*back, 500, 500, 510, 510, 9);
    back->AddDirtyRect(10, 20, 30, 40);
    Screen().ClearPresentLog();
    draw.Present();
    ASSERT_EQ(Screen().PresentLog().size(), 1u);
    plat::Rect up = Screen().PresentLog()[0].uploaded;
    EXPECT_EQ(up.left, 10);
    EXPECT_EQ(up.top, 20);
    EXPECT_EQ(up.right, 30);
    EXPECT_EQ(up.bottom, 40);
    EXPECT_EQ(ScreenAt(15, 25), PatternAt(format, 15, 25, 9));
    EXPECT_EQ(ScreenAt(505, 505), PatternAt(format, 505, 505));  // not dirty: not copied
  });
}

// Two presents must stay out of the log, for different reasons. In the first the dirty rectangle
// is empty although the buffer was repainted with seed 5, so the screen keeps its old pixel. In
// the second the rectangle is set, but seed 0 is what the screen already shows. Each adds one to
// the skipped count, hence skipped + 2.
TEST_P(DrawFormats, AnEmptyRectanglePresentsNothing) {
  SetDesktopFormat(GetParam());
  RunApp(768, 0, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    CDirectDrawSurface* back = draw.GetBackBuffer();
    Paint(*back, 0, 0, 1024, 768);
    back->AddDirtyRect(0, 0, 1024, 768);
    draw.Present();
    const size_t presents = Screen().PresentLog().size();
    const int skipped = Screen().SkippedPresents();
    const std::uint32_t shown = ScreenAt(100, 100);
    // Drawn but not marked: nothing is copied.
    Paint(*back, 0, 0, 1024, 768, 5);
    draw.Present();
    EXPECT_EQ(ScreenAt(100, 100), shown);
    // The same picture drawn again and marked: copied, but nothing changed
    // on screen, so nothing is uploaded or shown.
    Paint(*back, 0, 0, 1024, 768);
    back->AddDirtyRect(0, 0, 1024, 768);
    draw.Present();
    EXPECT_EQ(Screen().PresentLog().size(), presents);
    EXPECT_EQ(Screen().SkippedPresents(), skipped + 2);
  });
}

INSTANTIATE_TEST_SUITE_P(Formats, DrawFormats, ::testing::ValuesIn(kFormats));

class DrawTest : public disptest::DisplayTest {};

TEST_F(DrawTest, DirtyRectanglesOutsideTheBufferAreClipped) {
  RunApp(768, 0, [&](DisplayApp& app) {
    CDirectDrawSurface* back = app.GetDraw().GetBackBuffer();
    Paint(*back, 0, 0, 1360, 768);
    // The rectangle passes all four edges of the 1360 by 768 buffer and of the 1024-wide screen;
    // an unclipped copy would address memory outside them. Two opposite corners show that the
    // picture still arrives.
    back->AddDirtyRect(-50, -50, 5000, 5000);
    EXPECT_EQ(app.GetDraw().Present(), 0);
    EXPECT_EQ(ScreenAt(1023, 767), At(*back, 1023, 767));
    EXPECT_EQ(ScreenAt(0, 0), At(*back, 0, 0));
  });
}

// --- the scaled window modes ---------------------------------------------------------

struct ScaledCase {
  // The client size expected for a game height and size mode. The scaling is not always
  // proportional: 1024x576 becomes 800x450 in mode 2 but 640x480 in mode 1, so the two axes need
  // separate factors.
  int gameHeight, sizeMode, windowW, windowH;
};

class DrawScaled : public disptest::DisplayTest, public ::testing::WithParamInterface<ScaledCase> {};

TEST_P(DrawScaled, NearestStretchShowsTheGamePictureAtWindowSize) {
  const ScaledCase c = GetParam();
  RunApp(c.gameHeight, c.sizeMode, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    CDirectDrawSurface* back = draw.GetBackBuffer();
    EXPECT_EQ(app.Window()->ClientWidth(), c.windowW);
    EXPECT_EQ(app.Window()->ClientHeight(), c.windowH);
    Paint(*back, 0, 0, 1360, 768);
    back->AddDirtyRect(0, 0, 4, 4);  // any change presents the whole picture
    draw.Present();
    ASSERT_EQ(Screen().Width(), c.windowW);
    ASSERT_EQ(Screen().Height(), c.windowH);
    EXPECT_TRUE(Screen().PresentLog().back().full);
    for (int j : {0, 1, c.windowH / 2, c.windowH - 1})
      for (int i : {0, 1, c.windowW / 3, c.windowW - 1}) {
        // Nearest sampling takes the source pixel under the centre of the window pixel, in whole
        // numbers. At width 640, i = 1 gives 3 * 1024 / 1280 = 2 and i = 639 gives 1279 * 1024 /
        // 1280 = 1023, so the last column stays inside the game picture and does not reach the
        // canvas beyond it.
        int sx = (2 * i + 1) * 1024 / (2 * c.windowW), sy = (2 * j + 1) * c.gameHeight / (2 * c.windowH);
        EXPECT_EQ(ScreenAt(i, j), At(*back, sx, sy)) << i << "," << j;
      }
    // Nothing drawn: nothing presented.
    const size_t presents = Screen().PresentLog().size();
    draw.Present();
    EXPECT_EQ(Screen().PresentLog().size(), presents);
  });
}

TEST_P(DrawScaled, BilinearFilterKeepsOneSurfaceAndOnlyTheGameArea) {
  const ScaledCase c = GetParam();
  RunApp(c.gameHeight, c.sizeMode, [&](DisplayApp& app) {
    app.SetBilinear(1);
    CDraw& draw = app.GetDraw();
    CDirectDrawSurface* back = draw.GetBackBuffer();
    const int format = back->GetPixelFormat();
    // Red left of x 500, blue right of it (an edge the scaled samples
    // straddle); the canvas right of the game picture white, which must
    // never show.
    for (int y = 0; y < 768; ++y)
      for (int x = 0; x < 1360; ++x)
        Put(*back, x, y,
            x >= 1024   ? CDirectDrawSurface::PackColor(format, 255, 255, 255)
            : x < 500   ? CDirectDrawSurface::PackColor(format, 255, 0, 0)
                        : CDirectDrawSurface::PackColor(format, 0, 0, 255));
    back->AddDirtyRect(0, 0, 1360, 768);
    draw.Present();
    const CDirectDrawSurface& scaled = draw.GetScaledSurface();
    ASSERT_NE(scaled.GetDDSurface(), nullptr);
    EXPECT_EQ(scaled.GetWidth(), c.windowW);
    EXPECT_EQ(scaled.GetHeight(), c.windowH);
    const BYTE* pixels = scaled.Lock();
    const std::uint32_t red = CDirectDrawSurface::PackColor(format, 255, 0, 0);
    const std::uint32_t blue = CDirectDrawSurface::PackColor(format, 0, 0, 255);
    EXPECT_EQ(ScreenAt(0, 0), red);
    EXPECT_EQ(ScreenAt(c.windowW - 1, c.windowH - 1), blue);  // filtered from the game area only
    // Across the edge the colours mix.
    bool mixed = false;
    // The colour edge in window coordinates: 500 * 640 / 1024 = 312 at width 640, and 500 * 800 /
    // 1024 = 390 at width 800. The exact spot is fractional, so three pixels on either side are
    // searched for a value that is neither pure red nor pure blue.
    const int edge = 500 * c.windowW / 1024;
    for (int x = edge - 3; x <= edge + 3; ++x) {
      std::uint32_t v = ScreenAt(x, c.windowH / 2);
      if (v != red && v != blue) mixed = true;
    }
    EXPECT_TRUE(mixed);
    for (int y = 0; y < c.windowH; y += 37)
      for (int x = 0; x < c.windowW; x += 41) EXPECT_EQ(ScreenAt(x, y), At(scaled, x, y));
    // Later frames reuse the same surface.
    for (int frame = 0; frame < 3; ++frame) {
      back->AddDirtyRect(0, 0, 1, 1);
      draw.Present();
      EXPECT_EQ(draw.GetScaledSurface().Lock(), pixels);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Modes, DrawScaled,
                         ::testing::Values(ScaledCase{768, 1, 640, 480}, ScaledCase{768, 2, 800, 600},
                                           ScaledCase{576, 2, 800, 450}, ScaledCase{576, 1, 640, 480}));

// --- full screen ----------------------------------------------------------------------

TEST_F(DrawTest, FullScreenShowsTheGameSizeModePillarBoxed) {
  RunApp(768, 0, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    CDirectDrawSurface* back = draw.GetBackBuffer();
    Paint(*back, 0, 0, 1024, 768);
    EXPECT_EQ(draw.SetFullScreen(1), 0);
    EXPECT_EQ(draw.IsFullScreen(), 1);
    EXPECT_TRUE(Screen().IsFullScreen());
    EXPECT_EQ(Screen().Width(), 1024);
    EXPECT_EQ(Screen().Height(), 768);
    // The switch keeps the picture and presents all of it.
    EXPECT_TRUE(back->IsDirty());
    draw.Present();
    EXPECT_EQ(ScreenAt(700, 600), PatternAt(back->GetPixelFormat(), 700, 600));
    plat::Rect shown = Screen().PresentLog().back().shown;
    // The 1024x768 mode grows by 1080 / 768 = 1.40625 to 1440x1080, and the remaining 480 columns
    // are split into two bars of 240.
    EXPECT_EQ(shown.left, 240);  // 1440x1080 in the middle of 1920x1080
    EXPECT_EQ(shown.right, 1680);
    EXPECT_EQ(shown.top, 0);
    EXPECT_EQ(shown.bottom, 1080);

    EXPECT_EQ(draw.SetFullScreen(0), 0);
    EXPECT_EQ(draw.IsFullScreen(), 0);
    EXPECT_FALSE(Screen().IsFullScreen());
    plat::Rect r = app.Window()->GetWindowRect();
    EXPECT_EQ(r.left, (1920 - 1024) / 2);
    EXPECT_EQ(r.top, (1080 - 768) / 2);
    EXPECT_EQ(r.right - r.left, 1024);
  });
}

TEST_F(DrawTest, FullScreenOfTheScaledModesUsesTheWindowSize) {
  RunApp(768, 1, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    CDirectDrawSurface* back = draw.GetBackBuffer();
    Paint(*back, 0, 0, 1024, 768);
    ASSERT_EQ(draw.SetFullScreen(1), 0);
    EXPECT_EQ(Screen().Width(), 640);
    EXPECT_EQ(Screen().Height(), 480);
    // Clearing the rectangle makes the following Present depend on the full-screen path alone; in
    // a window it would copy nothing.
    back->ClearDirtyRect();
    draw.Present();  // full screen presents without a dirty test
    EXPECT_EQ(ScreenAt(639, 479), At(*back, 1279 * 1024 / 1280, 959 * 768 / 960));
    draw.SetFullScreen(0);
    EXPECT_EQ(app.Window()->ClientWidth(), 640);
  });
}

TEST_F(DrawTest, WideBuildFullScreenFallsBackToTheNextMode) {
  struct Case {
    std::vector<std::pair<int, int>> refused;
    HRESULT result;
    int fullScreen, height;
  };
  // Each case refuses one more height, so the switch moves on from 576 to 600 and then to 768.
  // With all three refused it returns the device's error and stays in the window, whose height is
  // still 576.
  const std::vector<Case> cases = {
      {{}, 0, 1, 576},
      {{{1024, 576}}, 0, 1, 600},
      {{{1024, 576}, {1024, 600}}, 0, 1, 768},
      {{{1024, 576}, {1024, 600}, {1024, 768}}, plat::kDdErrUnsupported, 0, 576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    plat::Screen::ClearRefusedModesForTest();
    for (auto [w, h] : c.refused) plat::Screen::RefuseModeForTest(w, h);
    RunApp(576, 0, [&](DisplayApp& app) {
      CDraw& draw = app.GetDraw();
      EXPECT_EQ(draw.SetFullScreen(1), c.result);
      // What the switch reports is what the screen became.
      EXPECT_EQ(draw.IsFullScreen(), c.fullScreen);
      EXPECT_EQ(Screen().IsFullScreen(), c.fullScreen == 1);
      Paint(*draw.GetBackBuffer(), 0, 0, 1024, 576);
      draw.GetBackBuffer()->AddDirtyRect(0, 0, 1024, 576);
      draw.Present();
      EXPECT_EQ(Screen().Height(), c.fullScreen ? c.height : 576);
      EXPECT_EQ(ScreenAt(1023, 575), At(*draw.GetBackBuffer(), 1023, 575));  // the picture at the top
    });
  }
}

struct WideCase {
  // The offsets centre the game picture in the 1360x768 mode: (1360 - 1024) / 2 = 168 across, and
  // (768 - 576) / 2 = 96 down for the lower height, 0 for the full one.
  int gameHeight, offsetX, offsetY;
};

class DrawWide : public disptest::DisplayTest, public ::testing::WithParamInterface<WideCase> {};

TEST_P(DrawWide, WideFullScreenCentresThePictureBetweenBlackBars) {
  const WideCase c = GetParam();
  // The application starts in size mode 2, so the test can see that going wide resets the mode to
  // 0. That is also why the window later comes back 1024 wide and not at the scaled 800.
  RunApp(c.gameHeight, 2, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    CDirectDrawSurface* back = draw.GetBackBuffer();
    EXPECT_EQ(draw.GetOffsetX(), c.offsetX);
    EXPECT_EQ(draw.GetOffsetY(), c.offsetY);
    // The whole canvas painted: the part outside the picture must turn black.
    Paint(*back, 0, 0, 1360, 768);
    EXPECT_EQ(draw.SetFullScreenWide(1), 0);
    EXPECT_EQ(app.GetSizeMode(), 0);
    EXPECT_EQ(draw.IsWideActive(), 1);
    EXPECT_EQ(draw.IsFullScreen(), 1);
    EXPECT_EQ(Screen().Width(), 1360);
    EXPECT_EQ(Screen().Height(), 768);
    back->ClearDirtyRect();
    draw.Present();
    const int format = back->GetPixelFormat();
    for (int y : {0, c.gameHeight / 2, c.gameHeight - 1})
      for (int x : {0, 512, 1023}) EXPECT_EQ(ScreenAt(c.offsetX + x, c.offsetY + y), PatternAt(format, x, y));
    for (int y = 0; y < 768; y += 7) {
      EXPECT_EQ(ScreenAt(0, y), 0u);
      EXPECT_EQ(ScreenAt(c.offsetX - 1, y), 0u);
      EXPECT_EQ(ScreenAt(c.offsetX + 1024, y), 0u);
      EXPECT_EQ(ScreenAt(1359, y), 0u);
    }
    for (int x = 0; x < 1360; x += 9) {
      // At game height 768 there are no bars above or below. These checks must then be left out,
      // because c.offsetY - 1 would be row -1, in front of the screen's pixel memory.
      if (c.offsetY == 0) continue;
      EXPECT_EQ(ScreenAt(x, 0), 0u);
      EXPECT_EQ(ScreenAt(x, c.offsetY - 1), 0u);
      EXPECT_EQ(ScreenAt(x, c.offsetY + c.gameHeight), 0u);
    }
    // 1360x768 on a 1920x1080 desktop: 1912x1080, bars of 4 on each side.
    plat::Rect shown = Screen().PresentLog().back().shown;
    EXPECT_EQ(shown.left, 4);
    EXPECT_EQ(shown.right, 1916);

    EXPECT_EQ(draw.SetFullScreenWide(0), 0);
    EXPECT_EQ(draw.IsWideActive(), 0);
    EXPECT_EQ(draw.IsFullScreen(), 0);
    EXPECT_EQ(app.Window()->ClientWidth(), 1024);
    EXPECT_EQ(app.Window()->ClientHeight(), c.gameHeight);
  });
}

INSTANTIATE_TEST_SUITE_P(Builds, DrawWide, ::testing::Values(WideCase{768, 168, 0}, WideCase{576, 168, 96}));

TEST_F(DrawTest, RefusedWideModeReportsItselfAndLeavesWideOff) {
  // The wide mode is refused from the start. SetFullScreenWide must return an error and leave the
  // state alone, first in the window and then in normal full screen, where the 1024-wide mode has
  // to survive the failed attempt.
  plat::Screen::RefuseModeForTest(1360, 768);
  RunApp(768, 0, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    EXPECT_NE(draw.SetFullScreenWide(1), 0);
    EXPECT_EQ(draw.IsWideActive(), 0);
    EXPECT_EQ(draw.IsFullScreen(), 0);  // still a window
    // From full screen, a refused wide mode leaves full screen as it was.
    ASSERT_EQ(draw.SetFullScreen(1), 0);
    EXPECT_NE(draw.SetFullScreenWide(1), 0);
    EXPECT_EQ(draw.IsWideActive(), 0);
    EXPECT_EQ(draw.IsFullScreen(), 1);
    EXPECT_EQ(Screen().Width(), 1024);
  });
}

TEST_F(DrawTest, SwitchingFromWideToNormalFullScreenClearsWide) {
  RunApp(768, 0, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    ASSERT_EQ(draw.SetFullScreenWide(1), 0);
    ASSERT_EQ(draw.SetFullScreen(1), 0);
    EXPECT_EQ(draw.IsWideActive(), 0);
    EXPECT_EQ(Screen().Width(), 1024);
  });
}

// --- leaving full screen, focus and display messages ------------------------------------

TEST_F(DrawTest, DesktopOfTheGameSizeGoesBackToFullScreenUnlessTheFocusWasLost) {
  // On a desktop equal to the game size SetFullScreen(0) returns 0 and yet ends in full screen, so
  // the state has to be read from IsFullScreen and not assumed from the argument. Deactivating the
  // application, WM_ACTIVATEAPP with 0, does lead to the window.
  plat::SetHeadlessDesktopSize(1024, 768);
  RunApp(768, 0, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    ASSERT_EQ(draw.SetFullScreen(1), 0);
    // Asked for a window on a desktop exactly the game's size: full screen again.
    EXPECT_EQ(draw.SetFullScreen(0), 0);
    EXPECT_EQ(draw.IsFullScreen(), 1);
    EXPECT_TRUE(Screen().IsFullScreen());
    // Losing the focus returns to the window and stays there.
    app.Window()->Send(WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(draw.IsFullScreen(), 0);
    EXPECT_FALSE(Screen().IsFullScreen());
  });
}

TEST_F(DrawTest, WideOffOnADesktopOfTheClientWidthGoesToNormalFullScreen) {
  plat::SetHeadlessDesktopSize(1024, 768);
  RunApp(768, 0, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    ASSERT_EQ(draw.SetFullScreenWide(1), 0);
    draw.SetFullScreenWide(0);
    EXPECT_EQ(draw.IsWideActive(), 0);
    EXPECT_EQ(draw.IsFullScreen(), 1);
    EXPECT_EQ(Screen().Width(), 1024);
  });
}

// This test also runs for each format although it stands after the INSTANTIATE line of
// DrawFormats, because GoogleTest instantiates a suite's tests whichever side of that line they
// are defined on.
TEST_P(DrawFormats, FocusLossKeepsThePictureAndADisplayChangeRestoresIt) {
  const int format = GetParam();
  SetDesktopFormat(format);
  RunApp(768, 0, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    CDirectDrawSurface* back = draw.GetBackBuffer();
    Paint(*back, 0, 0, 1360, 768);
    ASSERT_EQ(draw.SetFullScreen(1), 0);
    // Losing the focus stores the seed 0 picture in a snapshot. Seed 77 is then painted over the
    // buffer and the mark cleared, so WM_DISPLAYCHANGE has something to repair: the sampled pixels
    // must be seed 0 again, up to column 1359, and the buffer must be dirty so that the next
    // present shows it.
    app.Window()->Send(WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(draw.IsFullScreen(), 0);
    // The picture is kept through the snapshot image.
    Paint(*back, 0, 0, 1360, 768, 77);
    back->ClearDirtyRect();
    app.Window()->Send(WM_DISPLAYCHANGE, 32, 0);
    EXPECT_TRUE(back->IsDirty());
    for (int y : {0, 300, 767})
      for (int x : {0, 640, 1359}) EXPECT_EQ(At(*back, x, y), PatternAt(format, x, y)) << x << "," << y;
  });
}

TEST_F(DrawTest, PaintPresentsTheWholePicture) {
  RunApp(768, 0, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    CDirectDrawSurface* back = draw.GetBackBuffer();
    Paint(*back, 0, 0, 1024, 768, 3);
    const std::uint32_t before = clock.NowMs();
    // Nothing was marked dirty, so the picture on the screen shows that the paint message marks
    // the buffer and flips by itself.
    app.Window()->Send(WM_PAINT, 0, 0);
    EXPECT_EQ(ScreenAt(1000, 700), PatternAt(back->GetPixelFormat(), 1000, 700, 3));
    EXPECT_FALSE(back->IsDirty());
    EXPECT_GT(clock.NowMs(), before);  // the flip waits out the frame
  });
}

TEST_F(DrawTest, FlipPresentsAndPacesUnlessAnExternalPresenterDraws) {
  RunApp(768, 0, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    CDirectDrawSurface* back = draw.GetBackBuffer();
    // This first Flip brings the frame timing up to date, so the time from t0 to the end of the
    // next one is a whole frame, 1000 / 30 = 33 ms.
    draw.Flip();
    const std::uint32_t t0 = clock.NowMs();
    Paint(*back, 0, 0, 16, 16, 4);
    back->AddDirtyRect(0, 0, 16, 16);
    // With an external presenter Flip still waits out the frame but neither presents nor clears
    // the dirty rectangle. The change stays pending and appears with the first Flip after the
    // presenter is switched off.
    draw.SetExternalPresenter(1);
    const size_t presents = Screen().PresentLog().size();
    draw.Flip();
    EXPECT_EQ(Screen().PresentLog().size(), presents);
    EXPECT_TRUE(back->IsDirty());
    EXPECT_EQ(clock.NowMs() - t0, 33u);  // one frame at 30 per second
    draw.SetExternalPresenter(0);
    draw.Flip();
    EXPECT_EQ(Screen().PresentLog().size(), presents + 1);
    EXPECT_EQ(ScreenAt(5, 5), PatternAt(back->GetPixelFormat(), 5, 5, 4));
  });
}

TEST_F(DrawTest, ClosingLeavesFullScreenAndEmptiesTheRegistry) {
  // On a desktop of the game's size leaving full screen would go straight
  // back into it; on the way out it must not.
  plat::SetHeadlessDesktopSize(1024, 768);
  RunApp(768, 0, [&](DisplayApp& app) {
    // The handle is copied first, because the close destroys the window and IsLive is asked about
    // it afterwards. Registry and screen must already be shut down while the body is still
    // running, not only when Run returns.
    HWND window = app.Window();
    ASSERT_EQ(app.GetDraw().SetFullScreen(1), 0);
    EXPECT_GT(DirectDrawManager().GetRegisteredCount(), 0);
    window->Send(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(plat::Window::IsLive(window));
    EXPECT_EQ(app.GetDraw().IsFullScreen(), 0);
    EXPECT_EQ(DirectDrawManager().GetRegisteredCount(), 0);
    EXPECT_FALSE(Screen().IsOpen());
  });
}

TEST_F(DrawTest, DestroyingTheWindowClosesItsScreen) {
  RunApp(768, 0, [&](DisplayApp&) { EXPECT_TRUE(Screen().IsOpen()); });
  EXPECT_FALSE(Screen().IsOpen());
}

// --- without a usable display format -----------------------------------------------------

TEST_F(DrawTest, UnusableDesktopFormatPresentsThePlainPicture) {
  // Four bits per channel in 16 bits match neither 555 nor 565, so the manager settles on format 0
  // and the back buffer's pixels live in its 24-bit image.
  plat::DisplayFormat odd{16, 0x0F00, 0x00F0, 0x000F};
  plat::SetDesktopFormatForTest(&odd);
  RunApp(768, 0, [&](DisplayApp& app) {
    CDraw& draw = app.GetDraw();
    CDirectDrawSurface* back = draw.GetBackBuffer();
    EXPECT_EQ(DirectDrawManager().GetPixelFormat(), 0);
    EXPECT_EQ(back->GetPixelFormat(), 0);
    EXPECT_EQ(back->GetImageWidth(), 1360);
    BYTE* row = back->GetRow(10);
    // Three bytes per pixel put x = 20 at offset 60. The 888 screen holds the bytes in the same
    // order, and reading 1, 2, 3 as a little-endian number gives 0x030201.
    row[20 * 3] = 1;
    row[20 * 3 + 1] = 2;
    row[20 * 3 + 2] = 3;
    EXPECT_EQ(draw.Present(), 0);
    EXPECT_EQ(Screen().FormatCode(), 888);
    EXPECT_EQ(ScreenAt(20, 10), 0x030201u);
    EXPECT_EQ(draw.SetFullScreen(1), 0);
    EXPECT_EQ(draw.IsFullScreen(), 1);
    EXPECT_TRUE(Screen().IsFullScreen());
    draw.SetFullScreen(0);
    EXPECT_FALSE(Screen().IsFullScreen());
  });
}

TEST_F(DrawTest, BackBufferRefusalFallsBackToAPlainPictureAndSaysSo) {
  RunApp(768, 0, [&](DisplayApp& app) {
    // Run's back buffer was made; start the display again with the device
    // refusing the back buffer and its retry.
    CDraw& draw = app.GetDraw();
    // The buffer must be released first, since a surface that still holds a picture refuses to
    // create another. The message boxes are cleared so that the one counted below comes from this
    // Init.
    draw.GetBackBuffer()->Release();
    plat::ClearRecordedMessageBoxes();
    plat::PixelDevice::Default().RefuseCreationsForTest(2);
    draw.Init(app.Window(), 1024, 768, 0, 2048, 0, 1);
    auto boxes = plat::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(plat::SjisToUtf8(boxes[0].textSjis).rfind("SecondarySurfaceの作成に失敗", 0), 0u);
    // The code is 11 characters long, so finding it at size - 11 means the message ends with it;
    // the rfind at position 0 above is a starts-with test.
    EXPECT_EQ(boxes[0].textSjis.find("-2147024882"), boxes[0].textSjis.size() - 11);
    EXPECT_EQ(DirectDrawManager().GetPixelFormat(), 0);
    EXPECT_EQ(draw.GetBackBuffer()->GetPixelFormat(), 0);
    EXPECT_EQ(draw.GetBackBuffer()->GetImageWidth(), 1024);
    EXPECT_EQ(draw.Present(), 0);
  });
}

TEST_F(DrawTest, WithoutTheDeviceEverythingIsPlain) {
  // RunApp passes 0 as the fourth argument of Run, so this test builds the application itself and
  // passes 1 there. The manager then reports that DirectDraw is absent, the back buffer is a plain
  // image, and Present still succeeds on a screen in format 888.
  DisplayApp app;
  app.body = [&](DisplayApp& a) {
    EXPECT_EQ(DirectDrawManager().IsNoDirectDraw(), 1);
    EXPECT_EQ(a.GetDraw().GetBackBuffer()->GetPixelFormat(), 0);
    EXPECT_EQ(a.GetDraw().Present(), 0);
    EXPECT_EQ(Screen().FormatCode(), 888);
  };
  app.Run(1024, 768, 2048, 1, 0, 1, 1360, 768);
}

}  // namespace
