/*
 * Follows the pointer through window messages and converts its position to game pixels on request.
 * OnMessage stores the client position, less the wide offset, in variables common to all mouse
 * objects, and GetPosition scales a copy of it. OnMessage returns 0 throughout, so listeners
 * further down the list still get the message.
 */
#include "engine/mouse.h"

#include "engine/qmr_app.h"
#include "platform/window.h"

namespace {
// Shared by every mouse object.
int g_x = 0;
int g_y = 0;
}  // namespace

CMouse::CMouse() {
  SetName("CMouse");
  g_x = 0;
  g_y = 0;
}

int CMouse::RawX() { return g_x; }
int CMouse::RawY() { return g_y; }

int CMouse::OnMessage(HWND window, UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE: {
      // Signed: under capture the pointer can be left of or above the window.
      g_x = GetXLParam(lParam);
      g_y = GetYLParam(lParam);
      CQMRApp* app = CQMRApp::GetApp();
      if (app && app->GetDraw().IsWideActive()) {
        g_x -= app->GetDraw().GetOffsetX();
        g_y -= app->GetDraw().GetOffsetY();
      }
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // Capture keeps move messages coming while a button is held outside the window.
      if (plat::Window::IsLive(window)) window->SetCapture();
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (plat::Window::IsLive(window)) window->ReleaseCapture();
      break;
    default: break;
  }
  return 0;
}

void CMouse::GetPosition(int& x, int& y) const {
  x = g_x;
  y = g_y;
  CQMRApp* app = CQMRApp::GetApp();
  if (!app) return;
  double width = app->GetGameWidth();
  switch (app->GetSizeMode()) {
    case 1:
      // The factor is game width / 640, the window width in this mode: for a game 1280 wide it is
      // 2, so x = 100 becomes 200. Both axes use the width's ratio.
      x = static_cast<int>(x * (width * 0.0015625));
      y = static_cast<int>(y * (width * 0.0015625));
      break;
    case 2:
      x = static_cast<int>(x * (width * 0.00125));
      y = static_cast<int>(y * (width * 0.00125));
      break;
    default: break;
  }
}

void CMouse::Register() {
  if (CQMRApp* app = CQMRApp::GetApp()) app->GetWindow().GetListenerList().Register(this, 1);
}
