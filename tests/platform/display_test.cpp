/*
 * Exercises plat::Screen without a visible window, once for each of four pixel formats, and then
 * the format masks, the fitting of a picture on an output and the mapping of mouse positions. The
 * screen tests draw with Copy or Stretch, call Show, and then read the image memory and the log of
 * presents. Nothing enters that log until Show runs, and a Show that finds no change adds no
 * entry.
 */
#include "platform/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Leaves each message to the default handling; the tests need a window but no behaviour of its
// own.
LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return plat::DefWindowProc(w, m, wp, lp); }

// The parameter is a format code such as 565. Each test gets a fresh 64x48 window with a screen
// opened on it.
class ScreenTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    plat::SetHeadless(true);
    plat::WindowDesc d;
    d.proc = &Proc;
    d.mainWindow = false;
    d.width = 64;
    d.height = 48;
    window = plat::Window::Create(d);
    ASSERT_TRUE(screen.Open(window, GetParam()));
    bpp = plat::BytesPerPixelOf(GetParam());
  }
  void TearDown() override {
    // The screen was opened on the window, so it is closed before the window goes.
    screen.Close();
    window->Destroy();
    // Refused modes belong to the class and not to one screen, so they would otherwise carry over
    // into later tests.
    plat::Screen::ClearRefusedModesForTest();
  }
  // A source picture whose every pixel holds a distinct value.
  std::vector<std::uint8_t> Picture(int w, int h, int seed = 1) {
    std::vector<std::uint8_t> p(static_cast<size_t>(w) * h * bpp);
    // Steps of 7 run through 256 different byte values before the pattern repeats; the seed shifts
    // the pattern.
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return p;
  }
  // Rows are Pitch() bytes apart, which need not equal width times bpp. Both values are read anew
  // on each call, so the address is right after a change of size too.
  const std::uint8_t* At(int x, int y) { return screen.Pixels() + y * screen.Pitch() + x * bpp; }
  HWND window = nullptr;
  plat::Screen screen;
  int bpp = 4;
};

TEST_P(ScreenTest, FirstShowIsFullThenOnlyWhatChanged) {
  EXPECT_EQ(screen.Width(), 64);
  EXPECT_EQ(screen.Height(), 48);
  screen.Show();
  ASSERT_EQ(screen.PresentLog().size(), 1u);
  EXPECT_TRUE(screen.PresentLog()[0].full);
  auto pic = Picture(10, 5);
  screen.Copy(pic.data(), 10 * bpp, 0, 0, 10, 5, 20, 30);
  screen.Show();
  ASSERT_EQ(screen.PresentLog().size(), 2u);
  // Right and bottom are exclusive: a 10x5 picture at (20, 30) covers 20 to 30 and 30 to 35.
  plat::Rect r = screen.PresentLog()[1].uploaded;
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 35);
  EXPECT_EQ(0, std::memcmp(At(20, 31), &pic[10 * bpp], 10 * bpp));
}

// Show has to compare pixel contents and not merely notice that Copy was called: copying an
// identical picture counts as a skipped present, just like no copy at all.
TEST_P(ScreenTest, SamePixelsAgainOrNothingDrawnPresentsNothing) {
  screen.Show();
  auto pic = Picture(64, 48);
  screen.Copy(pic.data(), 64 * bpp, 0, 0, 64, 48, 0, 0);
  screen.Show();
  size_t before = screen.PresentLog().size();
  int skipped = screen.SkippedPresents();
  screen.Copy(pic.data(), 64 * bpp, 0, 0, 64, 48, 0, 0);  // the whole picture again, unchanged
  screen.Show();
  screen.Show();  // nothing copied at all
  EXPECT_EQ(screen.PresentLog().size(), before);
  EXPECT_EQ(screen.SkippedPresents(), skipped + 2);
  // One changed row uploads that row only.
  pic[static_cast<size_t>(7) * 64 * bpp + 3]++;
  screen.Copy(pic.data(), 64 * bpp, 0, 0, 64, 48, 0, 0);
  screen.Show();
  ASSERT_EQ(screen.PresentLog().size(), before + 1);
  // The whole picture was copied, but only row 7 differs, so the upload spans rows 7 to 8
  // exclusive.
  EXPECT_EQ(screen.PresentLog().back().uploaded.top, 7);
  EXPECT_EQ(screen.PresentLog().back().uploaded.bottom, 8);
}

TEST_P(ScreenTest, CopiesAreClippedAtEveryEdge) {
  auto pic = Picture(20, 20);
  screen.Copy(pic.data(), 20 * bpp, 0, 0, 20, 20, -5, -6);
  // At (-5, -6) the source pixel in column 5 of row 6 lands in the corner, and 15 of the 20
  // columns remain visible.
  EXPECT_EQ(0, std::memcmp(At(0, 0), &pic[(6 * 20 + 5) * bpp], 15 * bpp));
  screen.Copy(pic.data(), 20 * bpp, 0, 0, 20, 20, 60, 45);  // partly past the right and bottom
  // From column 60 only 4 pixels fit into the width of 64.
  EXPECT_EQ(0, std::memcmp(At(60, 45), &pic[0], 4 * bpp));
  screen.Copy(pic.data(), 20 * bpp, 0, 0, 20, 20, 64, 0);  // wholly outside
  screen.Copy(nullptr, 0, 0, 0, 20, 20, 0, 0);
}

TEST_P(ScreenTest, StretchSamplesUnderEachPixelCentre) {
  // A 4x2 source shown 8x4: each source pixel covers 2x2 destination pixels.
  auto pic = Picture(4, 2, 3);
  screen.Stretch(pic.data(), 4 * bpp, plat::Rect{0, 0, 4, 2}, plat::Rect{1, 1, 9, 5});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(0, std::memcmp(At(1 + x, 1 + y), &pic[((y / 2) * 4 + x / 2) * bpp], bpp)) << x << "," << y;
  // Shrinking 1024 -> 640 takes source column (2i+1)*1024/1280.
  auto wide = Picture(1024, 1, 5);
  // The 64x48 image is too small for this case, so the window grows first and Stretch must draw at
  // the new size.
  window->Move(0, 0, 640, 480);
  screen.Stretch(wide.data(), 1024 * bpp, plat::Rect{0, 0, 1024, 1}, plat::Rect{0, 0, 640, 1});
  for (int i : {0, 1, 2, 319, 639})
    EXPECT_EQ(0, std::memcmp(At(i, 0), &wide[((2 * i + 1) * 1024 / 1280) * bpp], bpp)) << i;
}

TEST_P(ScreenTest, DisplayModesResizeTheImageAndReportRefusals) {
  auto pic = Picture(8, 8);
  screen.Copy(pic.data(), 8 * bpp, 0, 0, 8, 8, 0, 0);
  ASSERT_TRUE(screen.SetDisplayMode(1360, 768));
  EXPECT_TRUE(screen.IsFullScreen());
  EXPECT_EQ(screen.Width(), 1360);
  EXPECT_EQ(window->ClientWidth(), 1360);
  EXPECT_EQ(0, std::memcmp(At(0, 3), &pic[3 * 8 * bpp], 8 * bpp));  // the picture survives
  plat::Screen::RefuseModeForTest(1024, 576);
  EXPECT_FALSE(screen.SetDisplayMode(1024, 576));
  EXPECT_EQ(screen.Width(), 1360);  // a refused mode changes nothing
  // The refusal applies to the exact size, so the same width with another height still works.
  EXPECT_TRUE(screen.SetDisplayMode(1024, 600));
  screen.RestoreDisplayMode();
  EXPECT_FALSE(screen.IsFullScreen());
  window->Move(10, 10, 800, 600);
  // Back in a window, the image takes the size of the client area, and after such a change the
  // present is a full one.
  screen.Show();
  EXPECT_EQ(screen.Width(), 800);
  EXPECT_TRUE(screen.PresentLog().back().full);
}

TEST_P(ScreenTest, PresentsRecordWhereThePictureWasShown) {
  screen.Show();
  EXPECT_EQ(screen.PresentLog().back().shown.right, 64);  // a window: its client area
  EXPECT_EQ(screen.PresentLog().back().shown.bottom, 48);
  plat::SetHeadlessDesktopSize(1920, 1080);
  ASSERT_TRUE(screen.SetDisplayMode(1024, 768));
  screen.Show();
  plat::Rect shown = screen.PresentLog().back().shown;  // pillar-boxed on the desktop
  // The height limits the fit: 1080 * 1024 / 768 = 1440 wide, which leaves 240 on either side of
  // 1920.
  EXPECT_EQ(shown.left, 240);
  EXPECT_EQ(shown.top, 0);
  EXPECT_EQ(shown.right, 1680);
  EXPECT_EQ(shown.bottom, 1080);
}

INSTANTIATE_TEST_SUITE_P(Formats, ScreenTest, ::testing::Values(555, 565, 888, 8888));

TEST(DisplayFormat, DesktopDefaultAndForcedFormats) {
  struct Case {
    int code, bits;
    std::uint32_t r, g, b;
  };
  for (Case c : {Case{555, 16, 0x7C00, 0x3E0, 0x1F}, Case{565, 16, 0xF800, 0x7E0, 0x1F},
                 Case{888, 24, 0xFF0000, 0xFF00, 0xFF}, Case{8888, 32, 0xFF0000, 0xFF00, 0xFF}}) {
    plat::DisplayFormat f = plat::FormatOfCode(c.code);
    EXPECT_EQ(f.bitsPerPixel, c.bits);
    EXPECT_EQ(f.redMask, c.r);
    EXPECT_EQ(f.greenMask, c.g);
    EXPECT_EQ(f.blueMask, c.b);
  }
  plat::DisplayFormat odd{8, 0, 0, 0};
  plat::SetDesktopFormatForTest(&odd);
  EXPECT_EQ(plat::DesktopFormat().bitsPerPixel, 8);
  // Null removes the forced format, which would otherwise stay in force for the tests that follow.
  plat::SetDesktopFormatForTest(nullptr);
}

TEST(ScreenFit, LargestRectangleOfTheAspectCentred) {
  struct Case {
    int w, h, outW, outH;
    plat::Rect fit;
  };
  // Uneven sizes round down: 1360x768 on 1920x1080 gives a width of 1912.5, taken as 1912, with 4
  // pixels on each side. For 640x480 on 1280x1024 the width limits instead, leaving bars of 32
  // above and below.
  for (Case c : {Case{1024, 768, 1920, 1080, {240, 0, 1680, 1080}}, Case{1360, 768, 1920, 1080, {4, 0, 1916, 1080}},
                 Case{1024, 576, 1920, 1080, {0, 0, 1920, 1080}}, Case{1024, 768, 1024, 768, {0, 0, 1024, 768}},
                 Case{640, 480, 1280, 1024, {0, 32, 1280, 992}}}) {
    plat::Rect r = plat::Screen::FitOnOutput(c.w, c.h, c.outW, c.outH);
    EXPECT_EQ(r.left, c.fit.left) << c.w << "x" << c.h;
    EXPECT_EQ(r.top, c.fit.top) << c.w << "x" << c.h;
    EXPECT_EQ(r.right, c.fit.right) << c.w << "x" << c.h;
    EXPECT_EQ(r.bottom, c.fit.bottom) << c.w << "x" << c.h;
  }
}

TEST(InputMapping, PositionsOnTheShownPictureMapToClientUnits) {
  plat::SetHeadless(true);
  plat::WindowDesc d;
  d.proc = &Proc;
  d.mainWindow = false;
  HWND w = plat::Window::Create(d);
  w->Move(0, 0, 1360, 768);
  // The 1360x768 client shown 1.5 times as large, 100 pixels from the left.
  w->SetInputMapping(100, 0, 2040, 1152);
  struct Case {
    int sx, sy, x, y;
  };
  // Positions are shifted by 100 and divided by 1.5, rounding down: 99 becomes -1 and not 0, so a
  // point just outside the picture stays outside.
  for (Case c : {Case{100, 0, 0, 0}, Case{2139, 1151, 1359, 767}, Case{99, 10, -1, 6}, Case{1120, 576, 680, 384}}) {
    int x = c.sx, y = c.sy;
    w->MapFromSystem(x, y);
    EXPECT_EQ(x, c.x) << c.sx;
    EXPECT_EQ(y, c.y) << c.sy;
  }
  // Without a mapping, positions pass through unchanged.
  w->ClearInputMapping();
  int x = 5, y = 6;
  w->MapFromSystem(x, y);
  EXPECT_EQ(x, 5);
  w->Destroy();
}

}  // namespace
