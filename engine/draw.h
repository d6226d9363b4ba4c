// The display: the flip task that presents the back buffer once a frame and
// then paces the frame. Presentation itself arrives with the display code;
// this version paces frames and keeps the wide-canvas geometry.
#pragma once

#include "engine/direct_draw_manager.h"
#include "engine/direct_draw_surface.h"
#include "engine/frame_pacer.h"
#include "engine/task_list.h"

class CDisplayMode : public CMessageListener {
 public:
  CDisplayMode() { SetName("CDisplayMode"); }
  int Init(HWND window, int clientWidth, int clientHeight, int fullScreen);
  int IsFullScreen() const { return m_FullScreen; }
  int OnMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }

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
  int Init(HWND window, int width, int height, int fullScreen, int surfaceCaps, int noDirectDraw, int wide);
  // Canvas and picture offset of the wide layout.
  void SetCanvas(int canvasWidth, int canvasHeight, int offsetX, int offsetY, int gameWidth, int gameHeight);

  CDirectDrawManager* GetDirectDrawManager();
  CDirectDrawSurface* GetBackBuffer() { return &m_BackBuffer; }
  void SetExternalPresenter(int on) { m_ExternalPresenter = on; }
  void SetFps(int fps) { m_FrameTimer.GetPacer().SetFps(static_cast<std::uint32_t>(fps)); }
  CFrameTimer& GetFrameTimer() { return m_FrameTimer; }
  int IsWideActive() const { return m_WideActive; }
  int GetOffsetX() const { return m_OffsetX; }
  int GetOffsetY() const { return m_OffsetY; }
  int GetCanvasWidth() const { return m_CanvasWidth; }
  int GetCanvasHeight() const { return m_CanvasHeight; }

  // Task state 0: present, then wait out the frame.
  int Flip();
  int WndProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
  int OnMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) override { return WndProc(w, m, wp, lp); }

 private:
  int m_ExternalPresenter = 0;
  CFrameTimer m_FrameTimer;
  CDirectDrawSurface m_Primary;
  CDirectDrawSurface m_BackBuffer;
  int m_Wide = 0;
  int m_WideActive = 0;
  int m_OffsetX = 0, m_OffsetY = 0;
  int m_GameWidth = 0, m_GameHeight = 0;
  int m_CanvasWidth = 0, m_CanvasHeight = 0;
};
