/*
 * Creates the main window and routes its messages to the listener list. A window property links
 * the system window back to its object: Create sets it, WindowProc looks it up for each message,
 * and Destroy or WM_DESTROY removes it. The methods that show or move the window do nothing while
 * there is none.
 */
#include "engine/qmr_window.h"

#include "engine/qmr_app.h"
#include "platform/window.h"

CQMRWindow::CQMRWindow() { SetName("CQMRWindow"); }

CQMRWindow::~CQMRWindow() { Destroy(); }

int CQMRWindow::Create() {
  plat::WindowDesc desc;
  desc.className = CQMRApp::GetWindowClassName();
  desc.titleSjis = CQMRApp::GetWindowTitle();
  desc.proc = &CQMRWindow::WindowProc;
  desc.createParams = this;
  desc.x = 0;
  desc.y = 0;
  desc.width = 400;
  desc.height = 400;
  desc.doubleClicks = true;
  desc.mainWindow = true;
  m_Window = plat::Window::Create(desc);
  if (!m_Window) return 0;
  m_Listeners.Register(this, 1);
  m_Window->SetProp(kPropertyName, this);
  return 1;
}

LRESULT CQMRWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<CQMRWindow*>(window->GetProp(kPropertyName));
  if (!self) {
    // These messages arrive while the system is still creating the window, before Create has set
    // the property, so the object comes from the creation parameter.
    if (message == WM_NCCREATE || message == WM_CREATE) {
      auto* cs = reinterpret_cast<const plat::CreateStruct*>(lParam);
      self = cs ? static_cast<CQMRWindow*>(cs->createParams) : nullptr;
    } else if (message == WM_INITDIALOG) {
      self = reinterpret_cast<CQMRWindow*>(lParam);
    }
    if (!self) return plat::DefWindowProc(window, message, wParam, lParam);
  }
  if (message == self->m_IgnoredMessage) return 0;
  LRESULT r = self->m_Listeners.Dispatch(window, message, wParam, lParam);
  if (message == WM_DESTROY) {
    if (plat::Window::IsLive(window)) window->RemoveProp(kPropertyName);
    // Destroyed by default processing (the close button): forget the handle.
    if (self->m_Window == window) self->m_Window = nullptr;
  }
  return r;
}

void CQMRWindow::Show(int command) {
  if (m_Window) m_Window->Show(command);
}

void CQMRWindow::Destroy() {
  if (!m_Window) return;
  HWND w = m_Window;
  m_Window = nullptr;
  // With the property gone first, the WM_DESTROY that follows finds no object and goes to default
  // processing, so listeners are not called on this path.
  w->RemoveProp(kPropertyName);
  w->Destroy();
}

void CQMRWindow::CenterOnDesktop() {
  if (!m_Window) return;
  plat::Rect r = m_Window->GetWindowRect();
  int w = r.right - r.left;
  int h = r.bottom - r.top;
  // A 400 by 400 window on a 1920 by 1080 desktop lands at 760, 340.
  m_Window->Move((plat::DesktopWidth() - w) / 2, (plat::DesktopHeight() - h) / 2, w, h);
}

void CQMRWindow::SetClientSize(int w, int h) {
  if (!m_Window) return;
  plat::Rect r = m_Window->GetWindowRect();
  m_Window->Move(r.left, r.top, w, h);
}
