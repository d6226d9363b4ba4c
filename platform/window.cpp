/*
 * Creates, tracks and frees windows, backed by a hidden SDL window unless the layer runs headless.
 * A window enters the live set before its first message and leaves it in Free, so IsLive can check
 * a pointer without reading through it. Destroy and a failed Create both end in Free, which cuts
 * the ties to screen, capture and queue before the memory goes. The live set, the capture and the
 * headless settings are shared by all windows and have no lock.
 */
#include "platform/window.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/display.h"
#include "platform/message_queue.h"
#include "platform/sdl_video.h"
#include "platform/text_encoding.h"

namespace plat {
namespace {

std::set<const Window*>& LiveWindows() {
  static std::set<const Window*> live;
  return live;
}

int g_headless = -1;  // -1: decide from the environment
int g_headlessDesktopW = 1920;
int g_headlessDesktopH = 1080;
Window* g_captured = nullptr;

}  // namespace

bool IsHeadless() {
  // The environment is read once and the answer kept; SetHeadless replaces it at any time.
  if (g_headless < 0) {
    const char* drv = std::getenv("SDL_VIDEODRIVER");
    g_headless = (drv && (std::strcmp(drv, "dummy") == 0 || std::strcmp(drv, "offscreen") == 0)) ? 1 : 0;
  }
  return g_headless == 1;
}

void SetHeadless(bool headless) { g_headless = headless ? 1 : 0; }

void SetHeadlessDesktopSize(int w, int h) {
  g_headlessDesktopW = w;
  g_headlessDesktopH = h;
}

int DesktopWidth() {
  SDL_DisplayMode mode;
  if (!IsHeadless() && EnsureSdlVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) return mode.w;
  return g_headlessDesktopW;
}

int DesktopHeight() {
  SDL_DisplayMode mode;
  if (!IsHeadless() && EnsureSdlVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) return mode.h;
  return g_headlessDesktopH;
}

Window* Window::Create(const WindowDesc& desc) {
  if (!desc.proc) return nullptr;
  Window* w = new Window();
  w->proc_ = desc.proc;
  w->className_ = desc.className;
  w->title_ = desc.titleSjis;
  w->x_ = desc.x;
  w->y_ = desc.y;
  w->clientW_ = desc.width;
  w->clientH_ = desc.height;
  w->dialog_ = desc.dialog;
  w->doubleClicks_ = desc.doubleClicks;
  w->mainWindow_ = desc.mainWindow;
  // Must come before the first Send, which answers 0 for a window outside the set; Create would
  // take that as a refusal.
  LiveWindows().insert(w);

  CreateStruct cs{desc.createParams, desc.x, desc.y, desc.width, desc.height, w->className_.c_str(),
                  w->title_.c_str()};
  // Points at a local, so a procedure must copy what it needs before creation ends.
  LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  bool ok = w->Send(WM_NCCREATE, 0, lp) != 0;
  if (ok && !IsHeadless()) {
    if (!EnsureSdlVideo()) {
      ok = false;
    } else {
      std::string title = SjisToUtf8(w->title_);
      w->sdl_ = SDL_CreateWindow(title.c_str(), desc.x, desc.y, desc.width, desc.height, SDL_WINDOW_HIDDEN);
      ok = w->sdl_ != nullptr;
    }
  }
  if (ok) ok = w->Send(WM_CREATE, 0, lp) != -1;
  if (!ok) {
    // A window that never came to exist gets no WM_DESTROY.
    w->destroying_ = true;
    // With destroying_ already set, a Destroy call from this handler returns at once and the
    // window is freed only once.
    w->Send(WM_NCDESTROY, 0, 0);
    w->Free();
    return nullptr;
  }
  return w;
}

void Window::Destroy() {
  if (destroying_) return;
  // Set before the messages go out, because a handler may call Destroy again.
  destroying_ = true;
  Send(WM_DESTROY, 0, 0);
  Send(WM_NCDESTROY, 0, 0);
  Free();
}

void Window::Free() {
  // A screen still presenting here lets go of its renderer while the system
  // window exists.
  if (screen_) screen_->Close();
  // Has to run while sdl_ is still valid, since ReleaseCapture reads it through g_captured.
  if (g_captured == this) ReleaseCapture();
  DropMessagesFor(this);
  if (sdl_) SDL_DestroyWindow(sdl_);
  LiveWindows().erase(this);
  delete this;
}

LRESULT Window::Send(UINT msg, WPARAM w, LPARAM l) {
  if (!IsLive(this)) return 0;
  return proc_(this, msg, w, l);
}

void Window::SetProp(const std::string& name, void* value) { props_[name] = value; }

void* Window::GetProp(const std::string& name) const {
  auto it = props_.find(name);
  return it == props_.end() ? nullptr : it->second;
}

void Window::RemoveProp(const std::string& name) { props_.erase(name); }

void Window::SetTitle(const std::string& titleSjis) {
  title_ = titleSjis;
  if (sdl_) SDL_SetWindowTitle(sdl_, SjisToUtf8(title_).c_str());
}

void Window::Show(int command) {
  visible_ = command != SW_HIDE;
  if (sdl_) {
    if (visible_) SDL_ShowWindow(sdl_);
    else SDL_HideWindow(sdl_);
  }
}

void Window::SetClientSize(int w, int h) { Move(x_, y_, w, h); }

void Window::Move(int x, int y, int w, int h) {
  x_ = x;
  y_ = y;
  clientW_ = w;
  clientH_ = h;
  if (sdl_ && !geometryLocked_) {
    SDL_SetWindowSize(sdl_, w, h);
    SDL_SetWindowPosition(sdl_, x, y);
  }
}

void Window::SetInputMapping(int shownX, int shownY, int shownW, int shownH) {
  // An empty shown area switches mapping off, which also keeps MapFromSystem from dividing by
  // zero.
  mapped_ = shownW > 0 && shownH > 0;
  shownX_ = shownX;
  shownY_ = shownY;
  shownW_ = shownW;
  shownH_ = shownH;
}

void Window::MapFromSystem(int& x, int& y) const {
  if (!mapped_) return;
  // Floor division keeps positions on the bars outside the client area.
  auto map = [](int v, int origin, int shown, int client) {
    // With origin 100, shown width 1280 and client width 640, x = 99 gives n = -640. Plain
    // division would yield 0, a position inside the client area; the correction makes it -1. The
    // product is 64-bit so that it can't overflow an int.
    long long n = static_cast<long long>(v - origin) * client;
    long long q = n / shown;
    if (n % shown != 0 && n < 0) --q;
    return static_cast<int>(q);
  };
  x = map(x, shownX_, shownW_, clientW_);
  y = map(y, shownY_, shownH_, clientH_);
}

void Window::SetCapture() {
  g_captured = this;
  if (sdl_) SDL_CaptureMouse(SDL_TRUE);
}

void Window::ReleaseCapture() {
  // Clears the one shared capture whichever window holds it, which is why Free checks the holder
  // first.
  if (g_captured && g_captured->sdl_) SDL_CaptureMouse(SDL_FALSE);
  g_captured = nullptr;
}

bool Window::HasCapture() const { return g_captured == this; }

bool Window::IsLive(const Window* w) { return w && LiveWindows().count(w) != 0; }

Window* Window::FromSdlId(unsigned id) {
  for (const Window* w : LiveWindows()) {
    // Id 0 stands for no particular SDL window and selects a main window, which also works
    // headless, where sdl_ is null.
    if (id == 0 ? w->mainWindow_ : (w->sdl_ && SDL_GetWindowID(w->sdl_) == id)) return const_cast<Window*>(w);
  }
  return nullptr;
}

LRESULT DefWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_NCCREATE: return 1;
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off, so 0xF063 still counts as SC_CLOSE.
      if ((wp & 0xFFF0) == SC_CLOSE && Window::IsLive(w)) w->Send(WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      // Destroy frees w, so nothing may use it after this call.
      if (Window::IsLive(w)) w->Destroy();
      return 0;
    case WM_DESTROY:
      if (Window::IsLive(w) && w->IsMainWindow()) PostQuitMessage(0);
      return 0;
    default: return 0;
  }
}

}  // namespace plat
