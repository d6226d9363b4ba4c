// Pixel surfaces in system memory: the stand-in for the display driver's
// off-screen surfaces. A surface is a buffer of pixels in one of the
// display's layouts (555, 565, 888, 8888) whose address and pitch never
// change while it exists, with a memory DC over it and the driver's scaling
// copy. It is shared by reference count: whoever creates or adds a reference
// releases it once.
#pragma once

#include <cstdint>

#include "platform/memory_dc.h"
#include "platform/window.h"

using HRESULT = std::int32_t;

namespace plat {

// Results of the surface calls, numbered as the display driver numbers them.
constexpr HRESULT kDdOk = 0;
constexpr HRESULT kDdErrGeneric = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kDdErrUnsupported = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kDdErrOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT kDdErrInvalidParams = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kDdErrInvalidObject = static_cast<HRESULT>(0x88760082u);
constexpr HRESULT kDdErrInvalidRect = static_cast<HRESULT>(0x88760096u);
constexpr HRESULT kDdErrOutOfVideoMemory = static_cast<HRESULT>(0x8876017Cu);
constexpr HRESULT kDdErrSurfaceLost = static_cast<HRESULT>(0x887601C2u);

// Capability bits a surface is asked for with.
constexpr int kCapsOffscreenPlain = 0x40;
constexpr int kCapsSystemMemory = 0x800;
constexpr int kCapsVideoMemory = 0x4000;

// Rectangles are plat::Rect, right and bottom exclusive.

class PixelSurface {
 public:
  // Rows are pitch bytes apart: width * bytes-per-pixel rounded up to a
  // multiple of 16, the buffer 64-byte aligned and zeroed.
  static int PitchFor(int width, int format);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Pitch() const { return pitch_; }
  int Format() const { return format_; }
  int Caps() const { return caps_; }
  // The first pixel; the same address for the surface's whole life.
  std::uint8_t* Lock() { return bits_; }
  void Unlock() {}
  // A memory DC over every row of the surface.
  HDC GetDC() { return &dc_; }
  void ReleaseDC(HDC) {}
  // Memory is never taken away from a system-memory surface; only a test
  // can make every surface report itself lost.
  HRESULT Restore() { return lostForTest_ ? kDdErrSurfaceLost : kDdOk; }
  static void SetLostForTest(bool lost) { lostForTest_ = lost; }

  // The driver's copy: src's rectangle scaled into this surface's rectangle
  // by nearest neighbour, each destination pixel taking the source pixel
  // under its centre: column s.left + ((2 i + 1) * sw) / (2 * dw) for the
  // i-th destination column (the same for rows). Pixels are copied whole
  // (the top byte of 8888 too). kDdErrInvalidRect when a rectangle is empty
  // or reaches outside its surface; kDdErrInvalidParams for a null source or
  // one of another layout.
  HRESULT Blt(const Rect& dst, PixelSurface* src, const Rect& srcRect);

  void AddRef() { ++refs_; }
  // Drops one reference; the last one frees the surface.
  void Release();

 private:
  friend class PixelDevice;
  PixelSurface() = default;
  ~PixelSurface();
  PixelSurface(const PixelSurface&) = delete;
  PixelSurface& operator=(const PixelSurface&) = delete;

  std::uint8_t* bits_ = nullptr;
  int width_ = 0, height_ = 0, pitch_ = 0;
  int format_ = 0;
  int caps_ = 0;
  int refs_ = 1;
  MemoryDC dc_;
  static inline bool lostForTest_ = false;
};

// Makes surfaces. One device serves the whole program.
class PixelDevice {
 public:
  static PixelDevice& Default();

  // A zeroed surface of w x h pixels in the layout, with one reference held
  // by the caller. Null when the size or layout is unusable or memory runs
  // out (and while creations are refused for a test).
  PixelSurface* CreateSurface(int w, int h, int format, int caps);

  // The next n creations fail as if memory had run out (tests).
  void RefuseCreationsForTest(int n) { refuse_ = n; }

 private:
  int refuse_ = 0;
};

}  // namespace plat
