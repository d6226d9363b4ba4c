// The display: the window and full-screen geometry (CDisplayMode) and the
// flip task that presents the back buffer once a frame and then paces the
// frame, switches between window and full screen and answers the
// display-related window messages (CDraw).
//
// All drawing goes into the back buffer, a system-memory surface as large as
// the wide canvas (1360x768) in both builds, with the game picture at its
// top-left. Presentation copies into the window's screen:
//   - in a window at game size only the back buffer's dirty rectangle, and
//     nothing at all when it is empty;
//   - in the 640x480 and 800x600 (800x450) windows the whole game picture,
//     scaled by the device's nearest-pixel stretch or bilinearly through one
//     kept surface of the window's size;
//   - in full screen the same in a display mode of the client (or window)
//     size, and in the wide full screen the whole canvas in a 1360x768 mode
//     with the picture at the wide offset between black bars.
#pragma once

#include "engine/dib.h"
#include "engine/direct_draw_manager.h"
#include "engine/direct_draw_surface.h"
#include "engine/frame_pacer.h"
#include "engine/task_list.h"

class CDisplayMode : public CMessageListener {
 public:
  CDisplayMode() { SetName("CDisplayMode"); }
  // Stores the window, the client (game) size and the full-screen flag, and
  // the desktop size full screen returns to. 0.
  int Init(HWND window, int clientWidth, int clientHeight, int fullScreen);
  int IsFullScreen() const { return m_FullScreen; }
  int IsSwitching() const { return m_Switching; }
  int GetClientWidth() const { return m_ClientWidth; }
  int GetClientHeight() const { return m_ClientHeight; }
  int GetDesktopWidth() const { return m_DesktopWidth; }
  int GetDesktopHeight() const { return m_DesktopHeight; }

  // The outer rectangle of a window whose client area of w x h starts at
  // the desktop's origin. The windows here have no frame and no menu, so it
  // is the client rectangle itself.
  plat::Rect GetWindowRect() const { return GetWindowRect(m_ClientWidth, m_ClientHeight); }
  plat::Rect GetWindowRect(int w, int h) const;
  // Moves the window to the middle of the desktop with a client area of
  // w x h (of the client size without arguments).
  void Centre() { Centre(m_ClientWidth, m_ClientHeight); }
  void Centre(int w, int h);
  // Moves the window to an outer rectangle.
  void MoveWindow(const plat::Rect& r);
  // Shows or hides the menu bar in full screen; the window never has one.
  void RevealMenu(int clientWidth, int clientHeight);

  // Pointer moves without a button reveal the menu; 0 for every message.
  int OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  int m_MenuOffset = 0;
  int m_DesktopWidth = 0, m_DesktopHeight = 0;
  int m_ClientWidth = 0, m_ClientHeight = 0;
  HWND m_Window = nullptr;
  int m_FullScreen = 0;
  int m_Switching = 0;
};

class CDraw : public CTask, public CDisplayMode {
 public:
  CDraw();
  ~CDraw() override;

  // Brings the display up for a window: the device, the screen, the back
  // buffer (canvas-sized when `wide` is 1), the frame rate 30 and the
  // snapshot image. Failures are logged and shown; always 1.
  int Init(HWND window, int width, int height, int fullScreen, int surfaceCaps, int noDirectDraw, int wide);
  // Canvas and picture offset of the wide layout, and the game size.
  void SetCanvas(int canvasWidth, int canvasHeight, int offsetX, int offsetY, int gameWidth, int gameHeight);

  CDirectDrawManager* GetDirectDrawManager();
  CDirectDrawSurface* GetBackBuffer() { return &m_BackBuffer; }
  CDirectDrawSurface* GetPrimary() { return &m_Primary; }
  const CDIB& GetGdiCopy() const { return m_GdiCopy; }
  void SetExternalPresenter(int on) { m_ExternalPresenter = on; }
  int GetExternalPresenter() const { return m_ExternalPresenter; }
  void SetFps(int fps) { m_FrameTimer.GetPacer().SetFps(static_cast<std::uint32_t>(fps)); }
  CFrameTimer& GetFrameTimer() { return m_FrameTimer; }
  int IsWideActive() const { return m_WideActive; }
  int GetWide() const { return m_Wide; }
  int GetOffsetX() const { return m_OffsetX; }
  int GetOffsetY() const { return m_OffsetY; }
  int GetGameWidth() const { return m_GameWidth; }
  int GetGameHeight() const { return m_GameHeight; }
  int GetCanvasWidth() const { return m_CanvasWidth; }
  int GetCanvasHeight() const { return m_CanvasHeight; }
  // The kept surface of the bilinear window modes (empty until first used).
  const CDirectDrawSurface& GetScaledSurface() const { return m_Scaled; }

  // Full screen on (1) or off (0): the result of the last display-mode
  // change (0 taken). IsFullScreen tells what the screen became.
  HRESULT SetFullScreen(int on);
  // The wide full screen: the canvas as display mode, the picture at the
  // wide offset between black bars.
  HRESULT SetFullScreenWide(int on);
  // Full screen of the plain 24-bit presentation (no display format). 0.
  HRESULT SetFullScreenGdi(int on);

  // Task state 0: present (unless an external presenter draws), then wait
  // out the frame.
  int Flip();
  // Copies the back buffer to the screen as the mode asks and clears its
  // dirty rectangle. 0 presented (or nothing to present), 1 no screen or
  // no pixels.
  int Present();
  // The whole 24-bit back buffer to the window, every frame.
  int PresentGdi();

  int WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  int OnMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) override { return WndProc(w, m, wp, lp); }

 private:
  // `reenter`: whether leaving full screen on a desktop exactly the size of
  // the window goes straight back to full screen. Leaving because the
  // program lost the focus or the window is closing never does.
  HRESULT SwitchFullScreen(int on, bool reenter);
  HRESULT SwitchFullScreenGdi(int on, bool reenter);
  // The display mode of w x h on the screen: 0 taken, else the refusal.
  HRESULT SetDisplayMode(int w, int h);
  // The application's window size mode and bilinear flag (0 without one).
  int SizeMode() const;
  int Bilinear() const;
  // The window size of the size mode (the game size for mode 0).
  void WindowSize(int& w, int& h) const;
  // The screen, opened for the plain 24-bit presentation when needed.
  plat::Screen* GdiScreen();
  void PresentDirty(plat::Screen& screen);
  void PresentScaled(plat::Screen& screen);
  void PresentWide(plat::Screen& screen);
  // Keeps the picture of the back buffer across a mode change.
  bool SaveBackBuffer(CDirectDrawSurface& saved);
  void RestoreBackBuffer(CDirectDrawSurface& saved);

  int m_ExternalPresenter = 0;
  CFrameTimer m_FrameTimer;
  CDirectDrawSurface m_Primary;
  CDirectDrawSurface m_BackBuffer;
  CDIB m_GdiCopy;
  int m_Wide = 0;
  int m_WideActive = 0;
  int m_OffsetX = 0, m_OffsetY = 0;
  int m_GameWidth = 0, m_GameHeight = 0;
  int m_CanvasWidth = 0, m_CanvasHeight = 0;
  // The scaled picture of the bilinear window modes, kept from frame to
  // frame and made again only when the window size changes.
  CDirectDrawSurface m_Scaled;
};
