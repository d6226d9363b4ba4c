// The display device object: the pixel format every surface stores its
// pixels in, the device surfaces are made by, and the registry of surfaces
// that are restored or reloaded after a loss or a display change. The
// presentation side (device start-up, primary surface, reloads) arrives with
// the display code.
#pragma once

#include <vector>

#include "engine/message_listener.h"
#include "platform/pixel_surface.h"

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
  CDirectDrawManager() { SetName("CDirectDrawManager"); }
  int OnMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }

  int GetPixelFormat() const { return m_PixelFormat; }
  void SetPixelFormat(int code) { m_PixelFormat = code; }
  // The device surfaces are made by; null until the display starts one
  // (surfaces then come from the default device).
  plat::PixelDevice* GetDirectDraw() const { return m_DirectDraw; }
  void SetDirectDraw(plat::PixelDevice* device) { m_DirectDraw = device; }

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
  int m_PixelFormat = 0;
  plat::PixelDevice* m_DirectDraw = nullptr;
};
