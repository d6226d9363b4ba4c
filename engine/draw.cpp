/*
 * Puts the game's back buffer on the screen and moves its window between the desktop and full
 * screen. Init creates the surfaces, each Flip shows one frame through Present, and WndProc reacts
 * to the window being destroyed, deactivated or hit by a display change. A primary surface whose
 * format is kPixelFormatNone sends both presenting and mode switching down the GDI paths.
 * Otherwise m_FullScreen, m_WideActive and the application's size mode choose between a dirty
 * copy, a stretch and a wide picture with bars. Every mode switch holds m_Switching at 1
 * meanwhile, so that WndProc does not reload the surfaces under it.
 */
#include "engine/draw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/engine_globals.h"
#include "engine/engine_log.h"
#include "engine/qmr_app.h"
#include "platform/message_box.h"
#include "platform/text_encoding.h"
#include "platform/window.h"

namespace {

// Logged and shown texts are the program's Shift-JIS.
std::string Sjis(const char* utf8) { return plat::Utf8ToSjis(utf8); }

// Black (all bytes 0 in every format) over a rectangle of a surface,
// clipped to it.
void FillBlack(CDirectDrawSurface& s, int left, int top, int right, int bottom) {
  BYTE* bits = s.Lock();
  const int bpp = CDirectDrawSurface::BytesPerPixel(s.GetPixelFormat());
  if (!bits || bpp == 0) return;
  // Clipping comes before any address is computed, so negative or oversized edges cannot write
  // outside the pixels. A left of -10 with a right of 5 becomes columns 0 to 4; an area that ends
  // up empty is dropped just below.
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, s.GetWidth());
  bottom = std::min(bottom, s.GetHeight());
  if (left >= right || top >= bottom) return;
  // Length of one row's run: 5 columns at 3 bytes each give 15. Rows are cleared one by one
  // because GetPitch, not the width, separates them, and the pixels outside the rectangle must
  // survive.
  const size_t bytes = static_cast<size_t>(right - left) * bpp;
  for (int y = top; y < bottom; ++y)
    std::memset(bits + static_cast<std::ptrdiff_t>(y) * s.GetPitch() + static_cast<std::ptrdiff_t>(left) * bpp, 0,
                bytes);
  s.Unlock();
}

// The null result doubles as a filter: WndProc reloads the surfaces for exactly the messages named
// here, so adding a case adds a reload as well as a log name.
const char* DisplayMessageName(UINT message) {
  switch (message) {
    case WM_SYSCOLORCHANGE: return "WM_SYSCOLORCHANGE";
    case WM_DEVMODECHANGE: return "WM_DEVMODECHANGE";
    case WM_DISPLAYCHANGE: return "WM_DISPLAYCHANGE";
    case WM_QUERYNEWPALETTE: return "WM_QUERYNEWPALETTE";
    case WM_PALETTEISCHANGING: return "WM_PALETTEISCHANGING";
    case WM_PALETTECHANGED: return "WM_PALETTECHANGED";
    default: return nullptr;
  }
}

}  // namespace

// --- CDisplayMode ---------------------------------------------------------------

int CDisplayMode::Init(HWND window, int clientWidth, int clientHeight, int fullScreen) {
  m_Window = window;
  m_ClientWidth = clientWidth;
  m_ClientHeight = clientHeight;
  m_FullScreen = fullScreen;
  m_DesktopWidth = plat::DesktopWidth();
  m_DesktopHeight = plat::DesktopHeight();
  return 0;
}

// The window is treated as frameless: its outer rectangle equals its client size, so no border or
// caption is added. Centre and the full screen switches build on this.
plat::Rect CDisplayMode::GetWindowRect(int w, int h) const { return plat::Rect{0, 0, w, h}; }

// Half of the spare desktop goes on each side: a 640 by 480 window on a 1920 by 1080 desktop lands
// at 640, 300. A window larger than the desktop gets a negative position, which cuts both sides
// equally.
void CDisplayMode::Centre(int w, int h) {
  if (!plat::Window::IsLive(m_Window)) return;
  plat::Rect r = GetWindowRect(w, h);
  const int outerW = r.right - r.left, outerH = r.bottom - r.top;
  m_Window->Move((plat::DesktopWidth() - outerW) / 2, (plat::DesktopHeight() - outerH) / 2, outerW, outerH);
}

void CDisplayMode::MoveWindow(const plat::Rect& r) {
  if (plat::Window::IsLive(m_Window)) m_Window->Move(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CDisplayMode::RevealMenu(int, int) {
  // Only a window with a menu bar has anything to reveal, and this one has
  // none (the menu offset stays 0).
}

int CDisplayMode::OnMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
  // WM_GETMINMAXINFO needs no answer: the window has no sizing frame.
  if (message == WM_MOUSEMOVE && (wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0)
    RevealMenu(m_ClientWidth, m_ClientHeight);
  return 0;
}

// --- CDraw: set-up ---------------------------------------------------------------

CDraw::CDraw() {
  // Both base classes carry a SetName of their own, so each call has to be qualified. State 0 of
  // the task is Flip, which makes presenting the work of this task.
  CTask::SetName("CDraw::Flip");
  CDisplayMode::SetName("CDraw");
  SetState(0, &CDraw::Flip);
}

CDraw::~CDraw() = default;

// For a wide picture this has to run before Init, which sizes the back buffer from the canvas.
// Init replaces the canvas with the game size and zeroes the offsets unless wide is 1 and the
// canvas is at least as large as the game in both directions.
void CDraw::SetCanvas(int canvasWidth, int canvasHeight, int offsetX, int offsetY, int gameWidth, int gameHeight) {
  m_CanvasWidth = canvasWidth;
  m_CanvasHeight = canvasHeight;
  m_OffsetX = offsetX;
  m_OffsetY = offsetY;
  m_GameWidth = gameWidth;
  m_GameHeight = gameHeight;
}

CDirectDrawManager* CDraw::GetDirectDrawManager() { return &DirectDrawManager(); }

// Failures are logged and not returned: the result is 1 in every case. What a caller can rely on
// afterwards is the state of the surfaces, and the presenting methods test that for themselves.
int CDraw::Init(HWND window, int width, int height, int fullScreen, int surfaceCaps, int noDirectDraw, int wide) {
  CEngineLog& log = EngineLog();
  CDirectDrawManager& manager = DirectDrawManager();
  m_Wide = wide;
  m_GameWidth = width;
  m_GameHeight = height;
  if (wide != 1 || m_CanvasWidth < width || m_CanvasHeight < height) {
    // No usable wide canvas: the back buffer is the game picture.
    m_CanvasWidth = width;
    m_CanvasHeight = height;
    m_OffsetX = m_OffsetY = 0;
  }
  CDisplayMode::Init(window, width, height, fullScreen);
  CQMRApp* app = CQMRApp::GetApp();

  if (manager.Init(window, fullScreen, noDirectDraw) != 0)
    log.Printf("%s", Sjis("DirectDrawManagerの初期化に失敗").c_str());
  if (app) app->GetWindow().GetListenerList().Register(&manager, 1);
  if (manager.CreatePrimary(&m_Primary) != 0) log.Printf("%s", Sjis("PrimarySurfaceの作成に失敗").c_str());

  const int bufferW = wide == 1 ? m_CanvasWidth : width;
  const int bufferH = wide == 1 ? m_CanvasHeight : height;
  int code = manager.CreateSurface(&m_BackBuffer, bufferW, bufferH, surfaceCaps);
  if (code != 0) {
    log.Printf("%s", Sjis("SecondarySurfaceの作成に失敗").c_str());
    char text[96];
    std::snprintf(text, sizeof(text), "SecondarySurfaceの作成に失敗%d", code);
    plat::MessageBox(nullptr, plat::Utf8ToSjis(text), "", MB_OK);
    // Carry on with a plain 24-bit picture of the game's size.
    manager.SetPixelFormat(kPixelFormatNone);
    m_Primary.SetPixelFormat(kPixelFormatNone);
    manager.CreateSurface(&m_BackBuffer, width, height, surfaceCaps);
  }
  m_BackBuffer.SetBackBuffer(1);
  if (app) app->GetWindow().GetListenerList().Register(static_cast<CDisplayMode*>(this), 1);

  SetFps(30);
  // Has to follow the creation of the back buffer, because the switch saves that picture and puts
  // it back.
  if (fullScreen) SetFullScreen(fullScreen);
  m_GdiCopy.Release();
  // The 24-bit copy that WndProc fills when the program is deactivated. It takes the back buffer's
  // size, with at least 1 by 1 so that a failed back buffer does not ask for an empty bitmap.
  m_GdiCopy.Create(std::max(m_BackBuffer.GetWidth(), 1), std::max(m_BackBuffer.GetHeight(), 1), 1, 24);
  return 1;
}

int CDraw::SizeMode() const {
  CQMRApp* app = CQMRApp::GetApp();
  return app ? app->GetSizeMode() : 0;
}

int CDraw::Bilinear() const {
  CQMRApp* app = CQMRApp::GetApp();
  return app ? app->GetBilinear() : 0;
}

// The client size set in Init is the starting value, and it stands when there is no application
// object.
void CDraw::WindowSize(int& w, int& h) const {
  w = m_ClientWidth;
  h = m_ClientHeight;
  if (CQMRApp* app = CQMRApp::GetApp()) app->GetWindowSize(w, h);
}

// --- CDraw: presentation ------------------------------------------------------------

int CDraw::Flip() {
  // With an external presenter set, the frame timer presents in place of this class. The pacer
  // below ticks in both cases, so the frame rate is kept either way.
  if (m_ExternalPresenter) {
    m_FrameTimer.Present();
  } else {
    Present();
  }
  m_FrameTimer.GetPacer().Tick();
  return 0;
}

int CDraw::Present() {
  // Tested before the screen is looked at, since the GDI path opens its own screen when it needs
  // one.
  if (m_Primary.GetPixelFormat() == kPixelFormatNone) return PresentGdi();
  plat::Screen& screen = DirectDrawManager().GetScreen();
  // The copies below move raw pixels without converting them, so the screen and the back buffer
  // must share one format. On a mismatch, a closed screen or missing pixels the frame is skipped
  // and the result is 1.
  if (!screen.IsOpen() || !m_BackBuffer.Lock() || screen.FormatCode() != m_BackBuffer.GetPixelFormat()) {
    m_BackBuffer.ClearDirtyRect();
    return 1;
  }
  // The client area's origin is the screen image's origin: every copy below
  // lands relative to it, and the screen keeps it inside the window.
  const int mode = SizeMode();
  const bool scaled = mode == 1 || mode == 2;
  // Full screen enters its path even with nothing dirty, so the wide and scaled pictures are
  // redrawn each frame; in a window a clean back buffer copies nothing. The wide picture is tested
  // first and so wins over the size mode.
  if (m_FullScreen) {
    if (m_WideActive) {
      PresentWide(screen);
    } else if (scaled) {
      PresentScaled(screen);
    } else {
      PresentDirty(screen);
    }
  } else if (m_BackBuffer.IsDirty()) {
    if (scaled) {
      PresentScaled(screen);
    } else {
      PresentDirty(screen);
    }
  }
  // Cleared after the copy, so the next frame collects just its own changes.
  m_BackBuffer.ClearDirtyRect();
  screen.Show();
  return 0;
}

// Copies the changed rectangle to the same position on the screen. It is clipped to the back
// buffer first, and an empty one copies nothing.
void CDraw::PresentDirty(plat::Screen& screen) {
  RECT d = m_BackBuffer.GetDirtyRect();
  d.left = std::max(d.left, 0);
  d.top = std::max(d.top, 0);
  d.right = std::min(d.right, m_BackBuffer.GetWidth());
  d.bottom = std::min(d.bottom, m_BackBuffer.GetHeight());
  if (d.left >= d.right || d.top >= d.bottom) return;
  screen.Copy(m_BackBuffer.Lock(), m_BackBuffer.GetPitch(), d.left, d.top, d.right - d.left, d.bottom - d.top, d.left,
              d.top);
}

// Stretches the whole game picture to the window and ignores the dirty rectangle, since a changed
// pixel may affect its neighbours once scaled. The source is limited to the game size, so the rest
// of a wider canvas stays out of view.
void CDraw::PresentScaled(plat::Screen& screen) {
  int ww = 0, wh = 0;
  WindowSize(ww, wh);
  const int gw = std::min(m_GameWidth, m_BackBuffer.GetWidth());
  const int gh = std::min(m_GameHeight, m_BackBuffer.GetHeight());
  if (ww <= 0 || wh <= 0 || gw <= 0 || gh <= 0) return;
  if (Bilinear()) {
    const int format = m_BackBuffer.GetPixelFormat();
    // The scaled surface is kept between frames and made anew only when the window size or the
    // pixel format differs from it.
    if (!m_Scaled.GetDDSurface() || m_Scaled.GetWidth() != ww || m_Scaled.GetHeight() != wh ||
        m_Scaled.GetPixelFormat() != format) {
      m_Scaled.Release();
      m_Scaled.CreateSurface(DirectDrawManager().GetDirectDraw(), ww, wh, kSurfaceCapsSystemMemory, format);
    }
    if (m_Scaled.GetDDSurface() && m_Scaled.BilinearStretchBlt(0, 0, ww, wh, &m_BackBuffer, 0, 0, gw, gh) == 0) {
      screen.Copy(m_Scaled.Lock(), m_Scaled.GetPitch(), 0, 0, ww, wh, 0, 0);
      return;
    }
    // Without the filtered picture the plain stretch still shows the frame.
  }
  screen.Stretch(m_BackBuffer.Lock(), m_BackBuffer.GetPitch(), plat::Rect{0, 0, gw, gh}, plat::Rect{0, 0, ww, wh});
}

// Centres the picture by copying the canvas at an offset and covers the uncovered edge with black
// taken from the canvas itself. For example, a canvas 1024 wide with a game 768 wide and an offset
// of 128 has a black strip at columns 768 to 1023. Its first 128 columns become the left bar, the
// picture lands on 128 to 895, and the strip after it shows as the right bar.
void CDraw::PresentWide(plat::Screen& screen) {
  const int cw = std::min(m_CanvasWidth, m_BackBuffer.GetWidth());
  const int ch = std::min(m_CanvasHeight, m_BackBuffer.GetHeight());
  const int gw = std::min(m_GameWidth, cw), gh = std::min(m_GameHeight, ch);
  if (cw <= 0 || ch <= 0) return;
  // The canvas outside the picture is black, so that copying it shows the
  // bars on both sides.
  if (m_OffsetX > 0) FillBlack(m_BackBuffer, gw, 0, cw, ch);
  if (m_OffsetY > 0) FillBlack(m_BackBuffer, 0, gh, cw, ch);
  m_BackBuffer.AddDirtyRect(0, 0, cw, ch);
  const BYTE* bits = m_BackBuffer.Lock();
  const int pitch = m_BackBuffer.GetPitch();
  // The left bar from the black strip right of the picture, the top bar from
  // the one below it; then the canvas at the offset.
  if (m_OffsetX > 0) screen.Copy(bits, pitch, gw, 0, std::min(m_OffsetX, cw - gw), ch, 0, 0);
  if (m_OffsetY > 0) screen.Copy(bits, pitch, 0, gh, cw, std::min((ch - gh) / 2, ch - gh), 0, 0);
  // Drawn last: the canvas brings the picture and the remaining bar in a single copy, and its
  // overhang past the right or bottom edge is black.
  screen.Copy(bits, pitch, 0, 0, cw, ch, m_OffsetX, m_OffsetY);
}

// Reuses an open screen if it is already in the 888 format and otherwise opens one with no
// DirectDraw format. Null means that no screen could be opened, which callers have to check.
plat::Screen* CDraw::GdiScreen() {
  CDirectDrawManager& manager = DirectDrawManager();
  plat::Screen& screen = manager.GetScreen();
  if (screen.IsOpen() && screen.FormatCode() == kPixelFormat888) return &screen;
  return manager.OpenScreen(kPixelFormatNone) ? &screen : nullptr;
}

// Copies the full image each frame, without the dirty rectangle or any scaling. The result is 1
// when there is no screen or no bitmap to show.
int CDraw::PresentGdi() {
  plat::Screen* screen = GdiScreen();
  if (!screen || !m_BackBuffer.IsCreated() || !m_BackBuffer.GetBits()) return 1;
  screen->Copy(m_BackBuffer.GetBits(), m_BackBuffer.GetStride(), 0, 0, m_BackBuffer.GetImageWidth(),
               m_BackBuffer.GetImageHeight(), 0, 0);
  screen->Show();
  return 0;
}

// --- CDraw: display modes ---------------------------------------------------------

HRESULT CDraw::SetDisplayMode(int w, int h) {
  return DirectDrawManager().GetScreen().SetDisplayMode(w, h) ? plat::kDdOk : plat::kDdErrUnsupported;
}

// False means that there is no copy to rely on, and the callers then skip RestoreBackBuffer. The
// copy has the back buffer's own size and format, so the picture comes back unchanged.
bool CDraw::SaveBackBuffer(CDirectDrawSurface& saved) {
  if (!m_BackBuffer.GetDDSurface()) return false;
  const int w = m_BackBuffer.GetWidth(), h = m_BackBuffer.GetHeight();
  if (saved.CreateSurface(DirectDrawManager().GetDirectDraw(), w, h, kSurfaceCapsSystemMemory,
                          m_BackBuffer.GetPixelFormat()) != 0)
    return false;
  return saved.Blt(0, 0, w, h, &m_BackBuffer, 0, 0, 0) == 0;
}

void CDraw::RestoreBackBuffer(CDirectDrawSurface& saved) {
  // The opaque copy marks the whole picture dirty, so it is all shown again.
  m_BackBuffer.Blt(0, 0, m_BackBuffer.GetWidth(), m_BackBuffer.GetHeight(), &saved, 0, 0, 0);
}

HRESULT CDraw::SetFullScreen(int on) { return SwitchFullScreen(on, true); }

// Saves the picture, changes the mode, moves the window, lets the manager check for lost surfaces
// and then restores the picture; restoring any earlier could draw into a lost surface. With
// reenter false, a switch to the desktop stays there even if the desktop is exactly the window's
// size.
HRESULT CDraw::SwitchFullScreen(int on, bool reenter) {
  // Remembered because the wide picture is switched off up front, yet has to return if the new
  // mode is refused while the screen is still full screen.
  const int wasWide = m_WideActive;
  if (m_Wide == 1) m_WideActive = 0;
  if (m_Primary.GetPixelFormat() == kPixelFormatNone) return SwitchFullScreenGdi(on, reenter);
  CEngineLog& log = EngineLog();
  CDirectDrawManager& manager = DirectDrawManager();
  plat::Screen& screen = manager.GetScreen();
  m_FullScreen = on;
  m_Switching = 1;
  CDirectDrawSurface saved;
  const bool kept = SaveBackBuffer(saved);
  const int mode = SizeMode();
  int ww = 0, wh = 0;
  WindowSize(ww, wh);
  HRESULT hr = plat::kDdOk;
  if (on) {
    if (mode == 1 || mode == 2) {
      log.Printf("setdisplaymode fullscreen");
      hr = SetDisplayMode(ww, wh);
      plat::Rect r = GetWindowRect(ww, wh);
      // The window is moved only once the mode is accepted; after a refusal it keeps its place on
      // the unchanged desktop.
      if (hr == plat::kDdOk) MoveWindow(r);
      log.Printf("[Full-2][Rect] %d,%d,%d,%d", r.left, r.right, r.top, r.bottom);
    } else if (m_ClientHeight != 576) {
      log.Printf("setdisplaymode fullscreen");
      hr = SetDisplayMode(m_ClientWidth, m_ClientHeight);
      plat::Rect r = GetWindowRect();
      if (hr == plat::kDdOk) MoveWindow(r);
      log.Printf("[Full-1][Client] %d,%d [Rect] %d,%d,%d,%d", m_ClientWidth, m_ClientHeight, r.left, r.right, r.top,
                 r.bottom);
    } else {
      // The wide picture: the nearest mode of the game's width that the
      // display takes, the picture at its top.
      for (int h : {576, 600, 768}) {
        log.Printf("setdisplaymode fullscreen");
        hr = SetDisplayMode(m_ClientWidth, h);
        if (hr == plat::kDdOk) break;
      }
    }
  } else {
    screen.RestoreDisplayMode();
    if (mode == 1 || mode == 2) {
      Centre(ww, wh);
    } else {
      Centre();
    }
  }
  manager.CheckSurfaceLost();
  if (kept) RestoreBackBuffer(saved);
  if (hr != plat::kDdOk) {
    // A refused mode leaves the screen as it was: report that, not the wish.
    m_FullScreen = screen.IsFullScreen() ? 1 : 0;
    if (m_FullScreen) m_WideActive = wasWide;
  }
  m_Switching = 0;
  if (!on && reenter) {
    // A desktop exactly as large as the window shows the game full screen.
    const int w = (mode == 1 || mode == 2) ? ww : m_ClientWidth;
    const int h = (mode == 1 || mode == 2) ? wh : m_ClientHeight;
    // The nested call passes on as 1, so it cannot come back to this test. Its result replaces
    // that of the switch to the desktop.
    if (plat::DesktopWidth() == w && plat::DesktopHeight() == h) return SwitchFullScreen(1, false);
  }
  return hr;
}

// Enters or leaves full screen at the canvas size. The size mode is reset to 0, so a later switch
// uses the plain client size and not a scaled one.
HRESULT CDraw::SetFullScreenWide(int on) {
  if (m_Primary.GetPixelFormat() == kPixelFormatNone) return SetFullScreenGdi(on);
  CEngineLog& log = EngineLog();
  CDirectDrawManager& manager = DirectDrawManager();
  plat::Screen& screen = manager.GetScreen();
  if (CQMRApp* app = CQMRApp::GetApp()) app->SetSizeMode(0);
  m_FullScreen = on;
  m_Switching = 1;
  CDirectDrawSurface saved;
  const bool kept = SaveBackBuffer(saved);
  HRESULT hr = plat::kDdOk;
  if (on) {
    log.Printf("setdisplaymode fullscreen");
    hr = SetDisplayMode(m_CanvasWidth, m_CanvasHeight);
    manager.CheckSurfaceLost();
    if (kept) RestoreBackBuffer(saved);
    if (hr == plat::kDdOk) {
      plat::Rect r = GetWindowRect(m_CanvasWidth, m_CanvasHeight);
      MoveWindow(r);
      // Set once the mode is in place, because from then on Present draws the bars and expects a
      // screen of the canvas size.
      if (m_Wide == 1) m_WideActive = 1;
    } else {
      m_FullScreen = screen.IsFullScreen() ? 1 : 0;
      m_WideActive = 0;
    }
  } else {
    log.Printf("Wide Off");
    screen.RestoreDisplayMode();
    manager.CheckSurfaceLost();
    if (kept) RestoreBackBuffer(saved);
    Centre();
    m_WideActive = 0;
    // Cleared before the possible nested switch, which sets and clears the flag for itself. The
    // width alone decides here whether the game goes back to full screen.
    m_Switching = 0;
    if (plat::DesktopWidth() == m_ClientWidth) SwitchFullScreen(1, false);
  }
  m_Switching = 0;
  return hr;
}

HRESULT CDraw::SetFullScreenGdi(int on) { return SwitchFullScreenGdi(on, true); }

// The GDI counterpart of SwitchFullScreen. The result is 0 even if the mode is refused, so the
// outcome has to be read from m_FullScreen, which then follows what the screen reports.
HRESULT CDraw::SwitchFullScreenGdi(int on, bool reenter) {
  m_FullScreen = on;
  m_Switching = 1;
  plat::Screen* screen = GdiScreen();
  if (on) {
    if (!screen || !screen->SetDisplayMode(m_ClientWidth, m_ClientHeight))
      m_FullScreen = screen && screen->IsFullScreen() ? 1 : 0;
  } else {
    if (screen) screen->RestoreDisplayMode();
    Centre();
    m_Switching = 0;
    if (reenter && plat::DesktopWidth() == m_ClientWidth) SwitchFullScreenGdi(1, false);
  }
  m_Switching = 0;
  return 0;
}

// --- CDraw: window messages ---------------------------------------------------------

int CDraw::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CDisplayMode::OnMessage(window, message, wParam, lParam);
  CDirectDrawManager& manager = DirectDrawManager();
  switch (message) {
    case WM_DESTROY:
      // The window is going: back to the desktop, and never into full
      // screen again on the way out.
      if (m_FullScreen) SwitchFullScreen(0, false);
      // Comes after the return to the desktop, which still needs the open screen to restore the
      // display mode.
      manager.ClearRegistry();
      manager.CloseScreen();
      break;
    case WM_ACTIVATEAPP:
      if (wParam == 0) {
        // Keep what is shown while the program is inactive, and give the
        // desktop back. Full screen is not entered again here, whatever the
        // desktop's size: the program has just lost the focus.
        HDC dc = nullptr;
        if (m_BackBuffer.GetDC(&dc) == 0 && dc && m_GdiCopy.IsCreated()) {
          // Taken before the switch below, while the back buffer still holds the last picture. A
          // later display message copies it back after the reload.
          plat::BitBlt(m_GdiCopy.GetDC(), 0, 0, m_GdiCopy.GetImageWidth(), m_GdiCopy.GetImageHeight(), dc, 0, 0);
          m_BackBuffer.ReleaseDC(dc);
        }
        if (m_FullScreen) SwitchFullScreen(0, false);
      }
      break;
    default:
      if (const char* name = DisplayMessageName(message)) {
        EngineLog().Printf("%s%s%s", Sjis("CDraw::WndProcに").c_str(), name, Sjis("が来たよ").c_str());
        // The class's own mode changes can raise these messages too. SwitchFullScreen already
        // saves and restores the picture then, and a reload in the middle would interfere with it.
        if (!m_Switching) {
          manager.Reload();
          m_BackBuffer.CopyFromDIB(m_GdiCopy);
        }
      }
      break;
  }
  return 0;
}
