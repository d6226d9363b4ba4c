// Helpers of the surface tests: surfaces made in a given format, raw pixel
// access, and the per-format field layout the reference formulas work on.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/blend.h"
#include "engine/direct_draw_manager.h"
#include "engine/direct_draw_surface.h"
#include "engine/engine_globals.h"

namespace surftest {

inline const int kFormats[] = {555, 565, 888, 8888};

inline void EnsureTables() {
  static bool built = [] {
    BuildBlendTables();
    return true;
  }();
  (void)built;
}

// Runs with the display's pixel format set, and the vector loops forced on
// or off; both are put back afterwards. The blend tables are built first
// (each test may run in a process of its own).
class Mode {
 public:
  Mode(int format, int mmx) : saved_(DirectDrawManager().GetPixelFormat()) {
    EnsureTables();
    DirectDrawManager().SetPixelFormat(format);
    ForceMmx(mmx);
  }
  ~Mode() {
    DirectDrawManager().SetPixelFormat(saved_);
    ForceMmx(-1);
  }

 private:
  int saved_;
};

inline int Bpp(int format) { return CDirectDrawSurface::BytesPerPixel(format); }

inline std::uint32_t Get(const CDirectDrawSurface& s, int x, int y) {
  const BYTE* p = s.Lock() + static_cast<long long>(y) * s.GetPitch() + x * Bpp(s.GetPixelFormat());
  std::uint32_t v = 0;
  std::memcpy(&v, p, Bpp(s.GetPixelFormat()));
  return v;
}

inline void Put(CDirectDrawSurface& s, int x, int y, std::uint32_t v) {
  BYTE* p = s.Lock() + static_cast<long long>(y) * s.GetPitch() + x * Bpp(s.GetPixelFormat());
  std::memcpy(p, &v, Bpp(s.GetPixelFormat()));
}

// Every pixel of the picture as its raw value, rows top-down.
inline std::vector<std::uint32_t> Pixels(const CDirectDrawSurface& s) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < s.GetHeight(); ++y)
    for (int x = 0; x < s.GetWidth(); ++x) out.push_back(Get(s, x, y));
  return out;
}

// Random raw pixels that fit the format (555 with the top bit clear; 8888
// with a random top byte).
inline std::uint32_t RandomPixel(int format, std::mt19937& rng) {
  std::uint32_t v = rng();
  switch (format) {
    case 555: return v & 0x7FFF;
    case 565: return v & 0xFFFF;
    case 888: return v & 0xFFFFFF;
    default: return v;
  }
}

inline void FillRandom(CDirectDrawSurface& s, std::mt19937& rng) {
  for (int y = 0; y < s.GetHeight(); ++y)
    for (int x = 0; x < s.GetWidth(); ++x) Put(s, x, y, RandomPixel(s.GetPixelFormat(), rng));
}

inline void FillPlaneRandom(CDirectDrawSurface& s, std::mt19937& rng) {
  CAlphaPlane* plane = s.GetAlphaPlane();
  for (int y = 0; y < plane->GetHeight(); ++y)
    for (int x = 0; x < plane->GetWidth(); ++x) {
      // Runs of 0 and 255 beside mixed values, so that every group kind occurs.
      std::uint32_t r = rng() % 8;
      plane->GetRow(y)[x] = static_cast<BYTE>(r < 2 ? 0 : r < 4 ? 255 : rng() & 0xFF);
    }
}

// The fields of a pixel: shift and width of each channel, blue first; the
// top byte of 8888 counts as a fourth channel.
struct Field {
  int shift, bits;
};
inline std::vector<Field> Fields(int format) {
  switch (format) {
    case 555: return {{0, 5}, {5, 5}, {10, 5}};
    case 565: return {{0, 5}, {5, 6}, {11, 5}};
    case 888: return {{0, 8}, {8, 8}, {16, 8}};
    default: return {{0, 8}, {8, 8}, {16, 8}, {24, 8}};
  }
}
inline int FieldOf(std::uint32_t v, Field f) { return static_cast<int>((v >> f.shift) & ((1u << f.bits) - 1)); }

// Builds a pixel from a rule applied field by field.
template <class Fn>
std::uint32_t PerField(int format, std::uint32_t d, std::uint32_t s, Fn fn) {
  std::uint32_t out = 0;
  for (Field f : Fields(format)) out |= static_cast<std::uint32_t>(fn(FieldOf(d, f), FieldOf(s, f), f)) << f.shift;
  return out;
}

// Floor division of non-negative products by 255, as the tables hold them.
inline int Mul255(int a, int v) { return a * v / 255; }

}  // namespace surftest
