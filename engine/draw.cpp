#include "engine/draw.h"

#include "engine/engine_globals.h"
#include "engine/qmr_app.h"
#include "platform/window.h"

int CDisplayMode::Init(HWND window, int clientWidth, int clientHeight, int fullScreen) {
  m_Window = window;
  m_ClientWidth = clientWidth;
  m_ClientHeight = clientHeight;
  m_FullScreen = fullScreen;
  m_DesktopWidth = plat::DesktopWidth();
  m_DesktopHeight = plat::DesktopHeight();
  return 0;
}

CDraw::CDraw() {
  CTask::SetName("CDraw::Flip");
  CDisplayMode::SetName("CDraw");
  SetState(0, &CDraw::Flip);
}

void CDraw::SetCanvas(int canvasWidth, int canvasHeight, int offsetX, int offsetY, int gameWidth, int gameHeight) {
  m_CanvasWidth = canvasWidth;
  m_CanvasHeight = canvasHeight;
  m_OffsetX = offsetX;
  m_OffsetY = offsetY;
  m_GameWidth = gameWidth;
  m_GameHeight = gameHeight;
}

CDirectDrawManager* CDraw::GetDirectDrawManager() { return &DirectDrawManager(); }

int CDraw::Init(HWND window, int width, int height, int fullScreen, int, int, int wide) {
  m_Wide = wide;
  m_GameWidth = width;
  m_GameHeight = height;
  CDisplayMode::Init(window, width, height, fullScreen);
  if (CQMRApp* app = CQMRApp::GetApp()) {
    CMessageListenerList& listeners = app->GetWindow().GetListenerList();
    listeners.Register(&DirectDrawManager(), 1);
    listeners.Register(static_cast<CDisplayMode*>(this), 1);
  }
  m_FrameTimer.GetPacer().SetFps(30);
  return 1;
}

int CDraw::Flip() {
  if (m_ExternalPresenter) m_FrameTimer.Present();
  m_FrameTimer.GetPacer().Tick();
  return 0;
}
