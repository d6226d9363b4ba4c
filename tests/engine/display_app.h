// Helpers of the display and mouse tests: an application whose main loop is
// the test's body, run headless with a test clock and a chosen desktop
// format, and raw pixel access to the back buffer and the recorded screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "engine/direct_draw_manager.h"
#include "engine/direct_draw_surface.h"
#include "engine/engine_globals.h"
#include "engine/qmr_app.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "platform/message_queue.h"
#include "platform/resources.h"
#include "platform/window.h"

namespace disptest {

class DisplayApp : public CQMRApp {
 public:
  int MainLoop() override {
    if (body) body(*this);
    return 0;
  }
  HWND Window() { return m_Window.GetHandle(); }
  std::function<void(DisplayApp&)> body;
};

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHeadless(true);
    plat::SetHeadlessDesktopSize(1920, 1080);
    plat::SetClock(&clock);
    plat::ClearMessageQueue();
    plat::ClearRecordedMessageBoxes();
    plat::SetStringResource(1, "Title");
    plat::SetStringResource(2, "QMR_ADV_SYSTEM_APP_OMBREL_QV2_T_CLASS");
    CQMRApp::SetAppInfo(nullptr, nullptr, "", 0, 103, 1, 2);
    SetDesktopFormat(8888);
  }
  void TearDown() override {
    plat::SetDesktopFormatForTest(nullptr);
    plat::Screen::ClearRefusedModesForTest();
    plat::PixelSurface::SetLostForTest(false);
    plat::PixelDevice::Default().RefuseCreationsForTest(0);
    plat::SetHeadlessDesktopSize(1920, 1080);
    CDirectDrawManager& m = DirectDrawManager();
    m.SetReloadHook(nullptr);
    m.SetPixelFormat(0);
    m.SetDirectDraw(nullptr);
    m.ClearRegistry();
    CQMRApp::SetApp(nullptr);
    plat::SetClock(nullptr);
    plat::ClearMessageQueue();
  }

  void SetDesktopFormat(int code) {
    plat::DisplayFormat f = plat::FormatOfCode(code);
    plat::SetDesktopFormatForTest(&f);
  }

  // Runs the body inside the application's main loop (the window exists,
  // the display is up), for a game height and window size mode.
  void RunApp(int gameHeight, int sizeMode, const std::function<void(DisplayApp&)>& body) {
    DisplayApp app;
    app.body = body;
    app.Run(1024, gameHeight, 2048, 0, sizeMode, 1, 1360, 768);
  }

  plat::TestClock clock{10000};
};

inline plat::Screen& Screen() { return DirectDrawManager().GetScreen(); }

inline std::uint32_t Raw(const std::uint8_t* p, int bpp) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, static_cast<size_t>(bpp));
  return v;
}

// The pixel the screen shows at (x, y).
inline std::uint32_t ScreenAt(int x, int y) {
  plat::Screen& s = Screen();
  return Raw(s.Pixels() + static_cast<long long>(y) * s.Pitch() + static_cast<long long>(x) * s.BytesPerPixel(),
             s.BytesPerPixel());
}

inline int Bpp(const CDirectDrawSurface& s) { return CDirectDrawSurface::BytesPerPixel(s.GetPixelFormat()); }

inline std::uint32_t At(const CDirectDrawSurface& s, int x, int y) {
  return Raw(s.Lock() + static_cast<long long>(y) * s.GetPitch() + static_cast<long long>(x) * Bpp(s), Bpp(s));
}

inline void Put(CDirectDrawSurface& s, int x, int y, std::uint32_t v) {
  std::memcpy(s.Lock() + static_cast<long long>(y) * s.GetPitch() + static_cast<long long>(x) * Bpp(s), &v,
              static_cast<size_t>(Bpp(s)));
}

// A colour for every position, so that misplaced pixels show.
inline std::uint32_t PatternAt(int format, int x, int y, int seed = 0) {
  return CDirectDrawSurface::PackColor(format, (x * 7 + seed) & 255, (y * 5 + seed * 3) & 255, (x + y) & 255);
}

// Paints the pattern over a rectangle of a surface (without touching its
// dirty rectangle).
inline void Paint(CDirectDrawSurface& s, int x0, int y0, int x1, int y1, int seed = 0) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) Put(s, x, y, PatternAt(s.GetPixelFormat(), x, y, seed));
}

}  // namespace disptest
