// The display device object: the device surfaces are made by, the visible
// screen of the window (the primary surface), the pixel format every surface
// stores its pixels in, and the registry of surfaces that are restored or
// rebuilt after a loss or a display change.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/message_listener.h"
#include "platform/display.h"
#include "platform/pixel_surface.h"

class CArchive;
class CDirectDrawSurface;

// The surface registry: every created or loaded surface, in registration
// order. A static object; once it has been destroyed at exit, surfaces that
// are destroyed later no longer touch it.
class CSurfaceRegistry {
 public:
  CSurfaceRegistry() { s_Closed = false; }
  ~CSurfaceRegistry() {
    m_List.clear();
    s_Closed = true;
  }
  CSurfaceRegistry(const CSurfaceRegistry&) = delete;
  CSurfaceRegistry& operator=(const CSurfaceRegistry&) = delete;

  std::vector<CDirectDrawSurface*>& List() { return m_List; }
  static bool IsClosed() { return s_Closed; }

 private:
  std::vector<CDirectDrawSurface*> m_List;
  static inline bool s_Closed = true;
};

class CDirectDrawManager : public CMessageListener {
 public:
  // Loads the named picture into a surface that lost its pixels, from where
  // the game keeps its pictures (its image search order); 0 when loaded. The
  // game's archive set installs it; until then pictures are not reloaded.
  using ReloadHook = std::function<int(CDirectDrawSurface& surface, const std::string& name, int caps)>;

  CDirectDrawManager() { SetName("CDirectDrawManager"); }
  ~CDirectDrawManager() override;
  int OnMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }

  // Starts the device for a window: 0 ok, 1 when asked to run without one
  // (the pixel format is then 0). Empties the registry.
  int Init(HWND window, int fullScreen, int noDirectDraw);
  // Opens the window's screen in the desktop's format and makes `primary`
  // stand for it: 0 ok, 1 when it exists already or there is no device, the
  // device's code when the screen cannot be opened.
  int CreatePrimary(CDirectDrawSurface* primary);
  // A blank surface in the display's format, registered: 0, or the
  // surface's code.
  int CreateSurface(CDirectDrawSurface* surface, int w, int h, int caps);
  // An image file loaded into a surface in the display's format,
  // registered, dirty rectangle cleared: 0, or 1 on any failure.
  int LoadSurface(CDirectDrawSurface* surface, std::string name, int caps, CArchive* archive);
  // Rebuilds the registered surfaces that hold no pixels: the screen is
  // opened again, pictures are loaded again through the reload hook, blank
  // surfaces are made again at their size. Surfaces in memory keep their
  // pixels, so this does nothing while all of them have theirs.
  void Reload();
  // Asks every registered surface whether it kept its pixels; each one that
  // did not is released and made again (the screen reopened, pictures
  // reloaded, blank surfaces recreated). Every surface is tried once per
  // call: surfaces made again during the walk are not asked again.
  void CheckSurfaceLost();

  // The format code of a display layout: 8888, 888, 565 or 555, or 0 for
  // any other layout.
  static int DetectPixelFormat(const plat::DisplayFormat& format);

  int GetPixelFormat() const { return m_PixelFormat; }
  void SetPixelFormat(int code) { m_PixelFormat = code; }
  // The device surfaces are made by; null until Init (surfaces then come
  // from the default device).
  plat::PixelDevice* GetDirectDraw() const { return m_DirectDraw; }
  void SetDirectDraw(plat::PixelDevice* device) { m_DirectDraw = device; }
  int IsNoDirectDraw() const { return m_NoDirectDraw; }
  HWND GetWindow() const { return m_Window; }

  // The window's visible screen.
  plat::Screen& GetScreen() { return m_Screen; }
  // Opens the screen on the device's window in a format (0 takes the plain
  // 24-bit layout pictures without a display format are shown in); false
  // when it cannot be opened.
  bool OpenScreen(int formatCode);
  // Closes the screen (the window is going away, or the device restarts).
  void CloseScreen() { m_Screen.Close(); }

  // Kept for the game's start-up, which names the archive pictures come
  // from; reloads go through the reload hook instead.
  void SetReloadArchive(CArchive* archive) { m_ReloadArchive = archive; }
  CArchive* GetReloadArchive() const { return m_ReloadArchive; }
  void SetReloadHook(ReloadHook hook) { m_ReloadHook = std::move(hook); }

  // Appends a surface unless it is listed already.
  void Register(CDirectDrawSurface* surface);
  // Removes every entry of the surface; nothing when the registry is empty.
  void Unregister(CDirectDrawSurface* surface);
  void ClearRegistry();
  int GetRegisteredCount() const;
  // The i-th registered surface (registration order), or null.
  CDirectDrawSurface* GetRegistered(int index) const;
  bool IsRegistered(const CDirectDrawSurface* surface) const;

 private:
  // 0 when the surface still holds its pixels (the primary: its screen is
  // open).
  int RestoreOf(CDirectDrawSurface* surface);
  // Loads a picture again by name: through the reload hook, else from a
  // loose file when `looseFile` is set. 0 when loaded.
  int LoadAgain(CDirectDrawSurface* surface, const std::string& name, int caps, bool looseFile);

  int m_NoDirectDraw = 0;
  CArchive* m_ReloadArchive = nullptr;
  HWND m_Window = nullptr;
  int m_PixelFormat = 0;
  plat::PixelDevice* m_DirectDraw = nullptr;
  plat::Screen m_Screen;
  ReloadHook m_ReloadHook;
};
