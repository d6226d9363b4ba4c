// Draws a test picture through the display in every window mode and full
// screen and checks what the screen shows.
//
//   display_check [--wide] [--hold MS] [--idle SECONDS [--still]]
//
// Each mode runs frames of the real frame loop for --hold milliseconds
// (default: a few frames) and prints "showing <mode>" when its picture is up,
// so that a screenshot can be taken under a real display. Headless it
// checks the recorded screen only. --wide uses the wide build's 1024x576
// picture. --idle runs the game-size window for that many seconds with the
// whole picture redrawn every frame (--still: drawn once) and prints the
// process's processor time. Exit status 0 when every check passed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/direct_draw_surface.h"
#include "engine/engine_globals.h"
#include "engine/mouse.h"
#include "engine/qmr_app.h"
#include "platform/display.h"
#include "platform/memory_dc.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

struct Rgb {
  int r, g, b;
};

// The test picture: colour bars over a grey ramp, a white frame and a
// coloured square in each corner.
constexpr Rgb kBars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 200, 0},
                         {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
constexpr Rgb kCorners[] = {{255, 0, 0}, {0, 200, 0}, {0, 0, 255}, {255, 255, 255}};  // TL, TR, BL, BR
constexpr int kSquare = 48;

Rgb PictureAt(int x, int y, int w, int h) {
  if (x < kSquare && y < kSquare) return kCorners[0];
  if (x >= w - kSquare && y < kSquare) return kCorners[1];
  if (x < kSquare && y >= h - kSquare) return kCorners[2];
  if (x >= w - kSquare && y >= h - kSquare) return kCorners[3];
  if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) return Rgb{255, 255, 255};
  if (y < h * 2 / 3) return kBars[x * 8 / w];
  int v = x * 255 / (w - 1);
  return Rgb{v, v, v};
}

// Draws the picture into the back buffer every frame.
class CTestPicture : public CTask {
 public:
  CTestPicture() {
    SetName("CTestPicture");
    SetState(1, &CTestPicture::Draw);
  }
  int Init(int w, int h) {
    if (m_Picture.Create(w, h, kSurfaceCapsSystemMemory) != 0) return 1;
    const int format = m_Picture.GetPixelFormat();
    const int bpp = CDirectDrawSurface::BytesPerPixel(format);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        Rgb c = PictureAt(x, y, w, h);
        std::uint32_t v = CDirectDrawSurface::PackColor(format, c.r, c.g, c.b);
        std::memcpy(m_Picture.Lock() + static_cast<long long>(y) * m_Picture.GetPitch() + x * bpp, &v,
                    static_cast<size_t>(bpp));
      }
    return 0;
  }
  int Draw() {
    if (m_Still && m_Drawn) return 0;
    CDirectDrawSurface* back = CQMRApp::GetApp()->GetDraw().GetBackBuffer();
    // The opaque copy grows the back buffer's dirty rectangle by what it drew.
    back->Blt(0, 0, m_Picture.GetWidth(), m_Picture.GetHeight(), &m_Picture, 0, 0, 0);
    m_Drawn = true;
    return 0;
  }
  void SetStill(bool still) { m_Still = still; }

 private:
  CDirectDrawSurface m_Picture;
  bool m_Still = false;
  bool m_Drawn = false;
};

struct Options {
  bool wide = false;
  int holdMs = -1;
  int idleSeconds = 0;
  bool still = false;
};

class CCheckApp : public CQMRApp {
 public:
  explicit CCheckApp(const Options& o) : m_Options(o) {}

  int MainLoop() override {
    m_TaskList.ReapKilled();
    m_TaskList.AddTask(&m_Draw, 0xFFFFFFFEu);
    if (m_Draw.GetBackBuffer()->GetPixelFormat() == kPixelFormatNone || m_Picture.Init(m_GameWidth, m_GameHeight)) {
      std::printf("FAIL: no display format\n");
      ++m_Failures;
      return 0;
    }
    m_TaskList.AddTask(&m_Picture, 0x80000000u);
    if (m_Options.idleSeconds > 0) return Idle();

    struct Step {
      const char* name;
      int sizeMode, bilinear, fullScreen;  // fullScreen: 0 window, 1 full screen, 2 wide full screen
    };
    const Step steps[] = {
        {"window at game size", 0, 0, 0},
        {"window 640x480", 1, 0, 0},
        {"window 800x600 (800x450 wide), stretch", 2, 0, 0},
        {"window 800x600 (800x450 wide), bilinear", 2, 1, 0},
        {"full screen", 0, 0, 1},
        {"full screen of the 640x480 mode", 1, 0, 1},
        {"wide full screen", 0, 0, 2},
        {"window at game size again", 0, 0, 0},
    };
    for (const Step& s : steps) {
      if (!Show(s.name, s.sizeMode, s.bilinear, s.fullScreen)) break;
    }
    return 0;
  }

  int Failures() const { return m_Failures; }

 private:
  // Switches the display as the game's mode switch does, runs frames and
  // checks the screen. False when the window went away.
  bool Show(const char* name, int sizeMode, int bilinear, int fullScreen) {
    CDraw& draw = m_Draw;
    if (draw.IsWideActive()) draw.SetFullScreenWide(0);
    if (draw.IsFullScreen()) draw.SetFullScreen(0);
    SetSizeMode(sizeMode);
    SetBilinear(bilinear);
    int ww = 0, wh = 0;
    GetWindowSize(ww, wh);
    m_Window.SetClientSize(ww, wh);
    m_Window.CenterOnDesktop();
    HRESULT hr = 0;
    if (fullScreen == 1) hr = draw.SetFullScreen(1);
    if (fullScreen == 2) hr = draw.SetFullScreenWide(1);
    if (hr != 0) {
      std::printf("FAIL %s: the display refused the mode (%d)\n", name, static_cast<int>(hr));
      ++m_Failures;
      return true;
    }
    draw.GetBackBuffer()->AddDirtyRect(0, 0, 1, 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(m_Options.holdMs, 0));
    bool announced = false;
    int frames = 0;
    int lastX = CMouse::RawX(), lastY = CMouse::RawY();
    do {
      if (!RunFrame() || !m_Window.GetHandle()) return false;
      if (CMouse::RawX() != lastX || CMouse::RawY() != lastY) {
        lastX = CMouse::RawX();
        lastY = CMouse::RawY();
        int gx = 0, gy = 0;
        GetMouse().GetPosition(gx, gy);
        std::printf("pointer %d,%d: game %d,%d\n", lastX, lastY, gx, gy);
        std::fflush(stdout);
      }
      if (++frames == 3) {
        std::printf("showing %s\n", name);
        std::fflush(stdout);
        announced = true;
      }
    } while (frames < 4 || std::chrono::steady_clock::now() < until);
    (void)announced;
    Check(name, sizeMode, fullScreen);
    return true;
  }

  // Where the picture should be on the screen image, and the corner colours.
  void Check(const char* name, int sizeMode, int fullScreen) {
    // The 16-bit bilinear filter rounds down twice, so a flat 555 area comes
    // out up to two 5-bit steps darker.
    const int tolerance = GetBilinear() && (sizeMode == 1 || sizeMode == 2) ? 20 : 8;
    plat::Screen& screen = DirectDrawManager().GetScreen();
    int x0 = 0, y0 = 0, w = m_GameWidth, h = m_GameHeight;
    if (fullScreen != 2 && (sizeMode == 1 || sizeMode == 2)) GetWindowSize(w, h);
    if (fullScreen == 2) {
      x0 = m_Draw.GetOffsetX();
      y0 = m_Draw.GetOffsetY();
    }
    int bad = 0;
    auto expect = [&](int x, int y, Rgb want, const char* what) {
      if (x < 0 || y < 0 || x >= screen.Width() || y >= screen.Height()) {
        std::printf("FAIL %s: %s at %d,%d is off the %dx%d screen\n", name, what, x, y, screen.Width(),
                    screen.Height());
        ++bad;
        return;
      }
      const std::uint8_t* p = screen.Pixels() + static_cast<long long>(y) * screen.Pitch() +
                              static_cast<long long>(x) * screen.BytesPerPixel();
      std::uint32_t v = plat::DcReadPixel(screen.FormatCode(), p);
      int r = static_cast<int>(v >> 16) & 255, g = static_cast<int>(v >> 8) & 255, b = static_cast<int>(v) & 255;
      if (std::abs(r - want.r) > tolerance || std::abs(g - want.g) > tolerance || std::abs(b - want.b) > tolerance) {
        std::printf("FAIL %s: %s at %d,%d is %d,%d,%d, not %d,%d,%d\n", name, what, x, y, r, g, b, want.r, want.g,
                    want.b);
        ++bad;
      }
    };
    const int m = std::max(4, kSquare * w / m_GameWidth / 2);  // the middle of a corner square, scaled
    expect(x0 + m, y0 + m, kCorners[0], "top-left square");
    expect(x0 + w - 1 - m, y0 + m, kCorners[1], "top-right square");
    expect(x0 + m, y0 + h - 1 - m, kCorners[2], "bottom-left square");
    expect(x0 + w - 1 - m, y0 + h - 1 - m, kCorners[3], "bottom-right square");
    for (int i = 0; i < 8; ++i) expect(x0 + (2 * i + 1) * w / 16, y0 + h / 3, kBars[i], "bar");
    if (fullScreen == 2) {
      expect(x0 / 2, screen.Height() / 2, Rgb{0, 0, 0}, "left bar");
      expect(x0 + w + x0 / 2, screen.Height() / 2, Rgb{0, 0, 0}, "right bar");
      if (y0 > 0) expect(screen.Width() / 2, y0 / 2, Rgb{0, 0, 0}, "top bar");
    }
    if (fullScreen != 0 && !screen.IsFullScreen()) {
      std::printf("FAIL %s: the screen is not full screen\n", name);
      ++bad;
    }
    if (!screen.PresentLog().empty()) {
      plat::Rect shown = screen.PresentLog().back().shown;
      std::printf("%s %s: %dx%d image shown at %d,%d-%d,%d\n", bad ? "FAIL" : "ok", name, screen.Width(),
                  screen.Height(), shown.left, shown.top, shown.right, shown.bottom);
    } else {
      std::printf("%s %s\n", bad ? "FAIL" : "ok", name);
    }
    m_Failures += bad;
  }

  int Idle() {
    m_Picture.SetStill(m_Options.still);
    // Settle, then measure.
    for (int i = 0; i < 30; ++i)
      if (!RunFrame()) return 0;
    plat::Screen& screen = DirectDrawManager().GetScreen();
    const size_t presents = screen.PresentLog().size();
    const std::clock_t c0 = std::clock();
    const auto t0 = std::chrono::steady_clock::now();
    int frames = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(m_Options.idleSeconds)) {
      if (!RunFrame()) return 0;
      ++frames;
    }
    const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("idle (%s): %d frames in %.1f s (%.1f fps), %.3f s of processor time: %.2f %% of a core, "
                "%zu presents\n",
                m_Options.still ? "drawn once" : "redrawn every frame", frames, wall, frames / wall, cpu,
                100.0 * cpu / wall, screen.PresentLog().size() - presents);
    return 0;
  }

  Options m_Options;
  CTestPicture m_Picture;
  int m_Failures = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--wide") {
      o.wide = true;
    } else if (a == "--hold" && i + 1 < argc) {
      o.holdMs = std::atoi(argv[++i]);
    } else if (a == "--idle" && i + 1 < argc) {
      o.idleSeconds = std::atoi(argv[++i]);
    } else if (a == "--still") {
      o.still = true;
    } else {
      std::fprintf(stderr, "usage: display_check [--wide] [--hold MS] [--idle SECONDS [--still]]\n");
      return 2;
    }
  }
  plat::SetStringResource(1, "display check");
  plat::SetStringResource(2, "QMR_ADV_SYSTEM_APP_OMBREL_QV2_T_CLASS");
  int failures = 0;
  {
    CCheckApp app(o);
    CQMRApp::SetAppInfo(nullptr, nullptr, "", 0, 103, 1, 2);
    app.Run(1024, o.wide ? 576 : 768, 2048, 0, 0, 1, 1360, 768);
    failures = app.Failures();
  }
  plat::ShutdownSystem();
  if (o.idleSeconds == 0) std::printf(failures ? "display check FAILED (%d)\n" : "display check passed\n", failures);
  return failures ? 1 : 0;
}
