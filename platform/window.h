// Top-level windows. A Window carries a window procedure that receives every
// message meant for it, named properties, a client size and a position on the
// desktop. With a real video driver it owns an SDL window; in headless mode
// (SDL_VIDEODRIVER=dummy or offscreen, or SetHeadless(true)) it only keeps its
// state, so tests can create windows, send messages and run frames.
#pragma once

#include <map>
#include <string>

#include "platform/win_types.h"

struct SDL_Window;

namespace plat {

using WindowProc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// What WM_NCCREATE and WM_CREATE carry in their lParam.
struct CreateStruct {
  void* createParams;
  int x, y, cx, cy;
  const char* className;
  const char* titleSjis;
};

struct WindowDesc {
  std::string className;
  std::string titleSjis;
  WindowProc proc = nullptr;
  void* createParams = nullptr;
  int x = 0, y = 0, width = 400, height = 400;
  bool doubleClicks = true;  // a fast second press arrives as a double click
  bool dialog = false;       // unhandled messages answer 0 instead of default processing
  bool mainWindow = true;    // its destruction posts the quit message
};

struct Rect {
  int left, top, right, bottom;
};

class Window {
 public:
  // Creates a window: WM_NCCREATE and WM_CREATE are sent to the procedure
  // before this returns. Returns null when the procedure refuses creation or
  // the system window cannot be made.
  static Window* Create(const WindowDesc& desc);
  // Sends WM_DESTROY and WM_NCDESTROY, drops the window's queued messages and
  // frees the window. The pointer is invalid afterwards.
  void Destroy();

  // Calls the window procedure at once (SendMessage).
  LRESULT Send(UINT msg, WPARAM w, LPARAM l);

  void SetProp(const std::string& name, void* value);
  void* GetProp(const std::string& name) const;
  void RemoveProp(const std::string& name);

  void SetTitle(const std::string& titleSjis);
  const std::string& TitleSjis() const { return title_; }
  void Show(int command);
  bool IsVisible() const { return visible_; }
  // The client area; this layer has no frame of its own, so the outer
  // rectangle is the client rectangle placed on the desktop.
  void SetClientSize(int w, int h);
  int ClientWidth() const { return clientW_; }
  int ClientHeight() const { return clientH_; }
  Rect GetWindowRect() const { return Rect{x_, y_, x_ + clientW_, y_ + clientH_}; }
  void Move(int x, int y, int w, int h);

  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const;

  // The screen presenting into this window, if any (told about exposes).
  void SetScreen(class Screen* screen) { screen_ = screen; }
  class Screen* GetScreen() const { return screen_; }
  // Where the client area is shown inside the system window: pointer
  // positions are mapped from system pixels into client units through it.
  void SetInputMapping(int shownX, int shownY, int shownW, int shownH);
  void ClearInputMapping() { mapped_ = false; }
  void MapFromSystem(int& x, int& y) const;
  // While set (full screen), moves and sizes change the client geometry only;
  // the system window keeps covering the desktop.
  void SetSystemGeometryLocked(bool locked) { geometryLocked_ = locked; }

  bool IsDialog() const { return dialog_; }
  bool DoubleClicks() const { return doubleClicks_; }
  bool IsMainWindow() const { return mainWindow_; }
  SDL_Window* SdlWindow() const { return sdl_; }
  const std::string& ClassName() const { return className_; }

  // Whether a pointer still names a live window.
  static bool IsLive(const Window* w);
  // The live window that owns the SDL window with this id, or null.
  static Window* FromSdlId(unsigned id);

 private:
  Window() = default;
  ~Window() = default;
  void Free();

  WindowProc proc_ = nullptr;
  std::string className_;
  std::string title_;
  std::map<std::string, void*> props_;
  int x_ = 0, y_ = 0, clientW_ = 0, clientH_ = 0;
  bool visible_ = false;
  bool dialog_ = false;
  bool doubleClicks_ = true;
  bool mainWindow_ = true;
  bool destroying_ = false;
  bool geometryLocked_ = false;
  bool mapped_ = false;
  int shownX_ = 0, shownY_ = 0, shownW_ = 0, shownH_ = 0;
  class Screen* screen_ = nullptr;
  SDL_Window* sdl_ = nullptr;
};

// Default processing of a message nobody handled: the close command becomes
// WM_CLOSE, WM_CLOSE destroys the window, the main window's WM_DESTROY posts
// the quit message, WM_NCCREATE answers 1.
LRESULT DefWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);

// Headless mode: no system window, no video device.
bool IsHeadless();
void SetHeadless(bool headless);

// The desktop size (SM_CXSCREEN, SM_CYSCREEN). Headless: 1920x1080 unless a
// test sets another.
int DesktopWidth();
int DesktopHeight();
void SetHeadlessDesktopSize(int w, int h);

}  // namespace plat
