// The surface drawing primitives in every format with the vector loops on
// and off, checked against values computed here from the blend formulas
// (integer arithmetic, not the blend tables), with clipping at every edge,
// the dirty rectangle, and the bytes around each picture left untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/engine_log.h"
#include "platform/text_encoding.h"
#include "surface_util.h"

namespace {

using surftest::Field;
using surftest::FieldOf;
using surftest::Get;
using surftest::Mode;
using surftest::Put;
using Pixels = std::vector<std::uint32_t>;

// --- reference arithmetic ---------------------------------------------------------

// The table blend of s over d: floor(a * s / 255) + d - floor(a * d / 255).
int TableRef(int s, int d, int a) { return a * s / 255 + d - a * d / 255; }
// The vector byte mix: (a * (255 - alpha) + b * alpha) >> 8.
int MixRef(int a, int b, int alpha) { return (a * (255 - alpha) + b * alpha) >> 8; }

std::uint32_t Pack(int format, int r, int g, int b) {
  switch (format) {
    case 555: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case 565: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    default: return (static_cast<std::uint32_t>(r) << 16) | (g << 8) | b;
  }
}

int Bpp(int format) { return surftest::Bpp(format); }

// Byte k of a raw pixel value.
int ByteOf(std::uint32_t v, int k) { return static_cast<int>((v >> (8 * k)) & 0xFF); }

// A pixel built byte by byte (888 and 8888).
template <class Fn>
std::uint32_t PerByte(int bpp, Fn fn) {
  std::uint32_t out = 0;
  for (int k = 0; k < bpp; ++k) out |= static_cast<std::uint32_t>(fn(k) & 0xFF) << (8 * k);
  return out;
}

// --- surfaces -----------------------------------------------------------------------

std::unique_ptr<CDirectDrawSurface> Make(int format, int w, int h, std::mt19937& rng) {
  surftest::EnsureTables();
  auto s = std::make_unique<CDirectDrawSurface>();
  EXPECT_EQ(s->CreateSurface(nullptr, w, h, 2048, format), 0);
  surftest::FillRandom(*s, rng);
  return s;
}

// Every byte of the allocation that is not a picture pixel (row padding and
// the two spare rows) is still 0: nothing was written outside the picture.
::testing::AssertionResult OutsideUntouched(const CDirectDrawSurface& s) {
  const BYTE* base = s.Lock();
  int used = s.GetWidth() * Bpp(s.GetPixelFormat());
  for (int y = 0; y < s.GetHeight() + 2; ++y)
    for (int x = y < s.GetHeight() ? used : 0; x < s.GetPitch(); ++x)
      if (base[static_cast<long long>(y) * s.GetPitch() + x] != 0)
        return ::testing::AssertionFailure() << "byte " << x << " of row " << y << " written";
  return ::testing::AssertionSuccess();
}

// The pixels of a surface with a rule applied inside a rectangle.
Pixels Expect(const CDirectDrawSurface& s, const Pixels& before, int x0, int y0, int w, int h,
              const std::function<std::uint32_t(int x, int y, std::uint32_t old)>& fn) {
  Pixels out = before;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) {
      size_t i = static_cast<size_t>(y) * s.GetWidth() + x;
      out[i] = fn(x, y, before[i]);
    }
  return out;
}

// A rectangle and where it lands after clipping to a bitmap (w 0: nothing).
struct Clipped {
  int x, y, w, h;
};
Clipped ClipTo(int bw, int bh, int x, int y, int w, int h) {
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, bw), y1 = std::min(y + h, bh);
  if (w <= 0 || h <= 0 || x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Surfaces are 13 x 9: rows of 13 pixels leave row tails of every group
// kind and padding after the pixels in every format.
constexpr int kW = 13, kH = 9;

struct Rect4 {
  int x, y, w, h;
};
// Inside, half off each edge, over everything, wholly off, empty.
const Rect4 kRects[] = {
    {2, 1, 9, 6},   {-4, 2, 9, 5},  {7, 3, 10, 4},   {3, -3, 5, 6},  {1, 6, 11, 8},
    {-5, -5, 30, 30}, {0, 0, kW, kH}, {12, 8, 1, 1}, {13, 0, 4, 4},   {0, -9, 4, 9},
    {-3, 2, 3, 3},  {2, 2, 0, 3},   {2, 2, 5, -1},
};

// --- fills ---------------------------------------------------------------------------

TEST(SurfaceFillRect, FillsTheClippedRectangleInEveryFormat) {
  const int colour[3] = {200, 77, 13};
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (const Rect4& r : kRects) {
        SCOPED_TRACE(testing::Message() << format << " mmx " << mmx << " rect " << r.x << "," << r.y << " " << r.w
                                        << "x" << r.h);
        Mode mode(format, mmx);
        std::mt19937 rng(1);
        auto s = Make(format, kW, kH, rng);
        Pixels before = surftest::Pixels(*s);
        Clipped c = ClipTo(kW, kH, r.x, r.y, r.w, r.h);
        int code = s->FillRect(r.x, r.y, r.w, r.h, colour[0], colour[1], colour[2]);
        if (c.w == 0) {
          EXPECT_EQ(code, 2);
          EXPECT_EQ(surftest::Pixels(*s), before);
          EXPECT_FALSE(s->IsDirty());
          continue;
        }
        EXPECT_EQ(code, 0);
        std::uint32_t packed = Pack(format, colour[0], colour[1], colour[2]);
        EXPECT_EQ(surftest::Pixels(*s), Expect(*s, before, c.x, c.y, c.w, c.h, [&](int, int, std::uint32_t) {
                    return packed;
                  }));
        RECT d = s->GetDirtyRect();
        EXPECT_EQ(d.left, c.x);
        EXPECT_EQ(d.top, c.y);
        EXPECT_EQ(d.right, c.x + c.w);
        EXPECT_EQ(d.bottom, c.y + c.h);
        EXPECT_TRUE(OutsideUntouched(*s));
      }
}

TEST(SurfaceFillRect, TopLeftCornerOn565) {
  Mode mode(565, 1);
  std::mt19937 rng(2);
  auto s = Make(565, 16, 16, rng);
  ASSERT_EQ(s->FillRect(-10, -10, 20, 20, 255, 0, 0), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(Get(*s, x, y), 0xF800u);
  RECT d = s->GetDirtyRect();
  EXPECT_EQ(d.left, 0);
  EXPECT_EQ(d.top, 0);
  EXPECT_EQ(d.right, 10);
  EXPECT_EQ(d.bottom, 10);
}

TEST(SurfaceFillRect, FillCoversTheSurfaceAndGrowsTheDirtyRectangle) {
  for (int format : surftest::kFormats) {
    Mode mode(format, 1);
    std::mt19937 rng(3);
    auto s = Make(format, kW, kH, rng);
    s->AddDirtyRect(20, 20, 30, 30);
    ASSERT_EQ(s->Fill(1, 2, 3), 0);
    for (std::uint32_t v : surftest::Pixels(*s)) EXPECT_EQ(v, Pack(format, 1, 2, 3));
    RECT d = s->GetDirtyRect();
    EXPECT_EQ(d.left, 0);
    EXPECT_EQ(d.top, 0);
    EXPECT_EQ(d.right, 30);
    EXPECT_EQ(d.bottom, 30);
  }
}

// Wide rows take the long-run store, whole rows without padding one run.
TEST(SurfaceFillRect, LongRows) {
  for (int format : surftest::kFormats)
    for (Rect4 r : {Rect4{0, 0, 1024, 3}, Rect4{0, 1, 1024, 1}, Rect4{5, 1, 1001, 2}, Rect4{-3, 2, 900, 5}}) {
      SCOPED_TRACE(testing::Message() << format << " rect " << r.x << "," << r.y << " " << r.w);
      Mode mode(format, 1);
      std::mt19937 rng(30);
      auto s = Make(format, 1024, 3, rng);
      Pixels before = surftest::Pixels(*s);
      ASSERT_EQ(s->FillRect(r.x, r.y, r.w, r.h, 9, 130, 250), 0);
      Clipped c = ClipTo(1024, 3, r.x, r.y, r.w, r.h);
      std::uint32_t packed = Pack(format, 9, 130, 250);
      EXPECT_EQ(surftest::Pixels(*s),
                Expect(*s, before, c.x, c.y, c.w, c.h, [&](int, int, std::uint32_t) { return packed; }));
      EXPECT_TRUE(OutsideUntouched(*s));
    }
}

TEST(SurfaceFillRect, WithoutAPixelSurface) {
  CDirectDrawSurface s;
  s.SetPixelFormat(565);
  EXPECT_EQ(s.Fill(255, 255, 255), 3);
  EXPECT_EQ(s.FillRect(0, 0, 4, 4, 0, 0, 0), 3);
  EXPECT_FALSE(s.IsDirty());
}

// 16-bit fields (colour * a + d * (256 - a)) >> 8; 24/32-bit the table
// blend per channel; the 8888 top byte kept.
std::uint32_t TowardColour(int format, std::uint32_t d, int a, int r, int g, int b) {
  if (Bpp(format) == 2) {
    std::uint32_t c = Pack(format, r, g, b);
    return surftest::PerField(format, d, c, [&](int df, int cf, Field) { return (cf * a + df * (256 - a)) >> 8; });
  }
  const int colour[4] = {b, g, r, 0};
  return PerByte(Bpp(format), [&](int k) { return k < 3 ? TableRef(colour[k], ByteOf(d, k), a) : ByteOf(d, k); });
}

TEST(SurfaceFillRectAlpha, BlendsTheClippedRectangleTowardTheColour) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (int alpha : {0, 1, 100, 128, 254, 255})
        for (const Rect4& r : kRects) {
          SCOPED_TRACE(testing::Message() << format << " mmx " << mmx << " alpha " << alpha << " rect " << r.x << ","
                                          << r.y);
          Mode mode(format, mmx);
          std::mt19937 rng(4);
          auto s = Make(format, kW, kH, rng);
          Pixels before = surftest::Pixels(*s);
          Clipped c = ClipTo(kW, kH, r.x, r.y, r.w, r.h);
          int code = s->FillRectAlpha(r.x, r.y, r.w, r.h, alpha, 250, 40, 129);
          EXPECT_FALSE(s->IsDirty());
          EXPECT_TRUE(OutsideUntouched(*s));
          if (c.w == 0) {
            EXPECT_EQ(code, 1);
            EXPECT_EQ(surftest::Pixels(*s), before);
            continue;
          }
          EXPECT_EQ(code, 0);
          EXPECT_EQ(surftest::Pixels(*s), Expect(*s, before, c.x, c.y, c.w, c.h, [&](int, int, std::uint32_t old) {
                      return TowardColour(format, old, alpha, 250, 40, 129);
                    }));
        }
}

TEST(SurfaceFadeToColor, WholeSurfaceInEveryFormat) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (int alpha : {0, 3, 128, 255}) {
        SCOPED_TRACE(testing::Message() << format << " mmx " << mmx << " alpha " << alpha);
        Mode mode(format, mmx);
        std::mt19937 rng(5);
        // Wide enough for the vector loops and their tails.
        auto s = Make(format, 37, 3, rng);
        Pixels before = surftest::Pixels(*s);
        ASSERT_EQ(s->FadeToColor(alpha, 17, 255, 90), 0);
        EXPECT_EQ(surftest::Pixels(*s), Expect(*s, before, 0, 0, 37, 3, [&](int, int, std::uint32_t old) {
                    return TowardColour(format, old, alpha, 17, 255, 90);
                  }));
        EXPECT_FALSE(s->IsDirty());
        EXPECT_TRUE(OutsideUntouched(*s));
      }
}

TEST(SurfaceFadeToColor, EndsOfTheAlphaRange) {
  std::mt19937 rng(6);
  {
    Mode mode(888, 1);
    auto s = Make(888, 5, 2, rng);
    Pixels before = surftest::Pixels(*s);
    ASSERT_EQ(s->FadeToColor(0, 10, 20, 30), 0);
    EXPECT_EQ(surftest::Pixels(*s), before);
    ASSERT_EQ(s->FadeToColor(255, 10, 20, 30), 0);
    for (std::uint32_t v : surftest::Pixels(*s)) EXPECT_EQ(v, 0x0A141Eu);
  }
  {
    // 555 with alpha 255 keeps 1/256 of the old field: white over black
    // gives 30, not 31, and white over white stays 31.
    Mode mode(555, 0);
    auto s = Make(555, 2, 1, rng);
    Put(*s, 0, 0, 0x0000);
    Put(*s, 1, 0, 0x7FFF);
    ASSERT_EQ(s->FadeToColor(255, 255, 255, 255), 0);
    EXPECT_EQ(Get(*s, 0, 0), (30u << 10) | (30u << 5) | 30u);
    EXPECT_EQ(Get(*s, 1, 0), 0x7FFFu);
  }
  {
    // Alphas outside 0..255 count as the nearest end.
    Mode mode(8888, 1);
    auto s = Make(8888, 5, 2, rng);
    Pixels before = surftest::Pixels(*s);
    ASSERT_EQ(s->FadeToColor(-40, 1, 2, 3), 0);
    EXPECT_EQ(surftest::Pixels(*s), before);
    ASSERT_EQ(s->FadeToColor(1000, 1, 2, 3), 0);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Get(*s, static_cast<int>(i % 5), static_cast<int>(i / 5)), (before[i] & 0xFF000000u) | 0x010203u);
  }
}

TEST(SurfaceFadeToColor, WithoutPixels) {
  CDirectDrawSurface s;
  s.SetPixelFormat(565);
  EXPECT_EQ(s.FadeToColor(10, 1, 2, 3), 1);
  EXPECT_EQ(s.FillRectAlpha(0, 0, 4, 4, 10, 1, 2, 3), 1);
}

// --- invert ------------------------------------------------------------------------------

TEST(SurfaceInvert, EveryFormat) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1}) {
      SCOPED_TRACE(testing::Message() << format << " mmx " << mmx);
      Mode mode(format, mmx);
      std::mt19937 rng(7);
      auto s = Make(format, 37, 3, rng);
      Pixels before = surftest::Pixels(*s);
      s->Invert();
      Pixels want;
      for (std::uint32_t v : before) {
        switch (format) {
          case 555: want.push_back(~v & 0x7FFFu); break;
          case 565: want.push_back(~v & 0xFFFFu); break;
          case 888: want.push_back(~v & 0xFFFFFFu); break;
          default: want.push_back(~v & 0x00FFFFFFu); break;
        }
      }
      EXPECT_EQ(surftest::Pixels(*s), want);
      EXPECT_FALSE(s->IsDirty());
      EXPECT_TRUE(OutsideUntouched(*s));
      // Twice restores the colours; the 8888 top byte stays 0.
      s->Invert();
      for (size_t i = 0; i < before.size(); ++i) {
        std::uint32_t v = Get(*s, static_cast<int>(i % 37), static_cast<int>(i / 37));
        EXPECT_EQ(v, format == 8888 ? before[i] & 0x00FFFFFFu : before[i]);
      }
    }
}

// --- noise ---------------------------------------------------------------------------------

std::uint32_t NoisePixel(int format, int v) {
  switch (format) {
    case 555: return static_cast<std::uint32_t>(((v >> 3) << 10) | ((v >> 3) << 5) | (v >> 3));
    case 565: return static_cast<std::uint32_t>(((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3));
    default: return static_cast<std::uint32_t>(v) * 0x010101u;
  }
}

TEST(SurfaceNoise, PairsOfGreyFromTheSharedGenerator) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (const Rect4& r : kRects) {
        SCOPED_TRACE(testing::Message() << format << " mmx " << mmx << " rect " << r.x << "," << r.y);
        Mode mode(format, mmx);
        std::mt19937 rng(8);
        auto s = Make(format, kW, kH, rng);
        Pixels before = surftest::Pixels(*s);
        CDirectDrawSurface::SetNoiseState(0x12345678u);
        EXPECT_EQ(s->Noise(r.x, r.y, r.w, r.h), 0);
        std::uint32_t state = 0x12345678u;
        Clipped c = ClipTo(kW, kH, r.x, r.y, r.w, r.h);
        Pixels want = before;
        for (int y = c.y; y < c.y + c.h; ++y)
          for (int x = c.x; x + 1 < c.x + c.w; x += 2) {
            state = state * 1103515245u + 12345u;
            std::uint32_t p = NoisePixel(format, static_cast<int>((state >> 16) & 0xFF));
            want[static_cast<size_t>(y) * kW + x] = want[static_cast<size_t>(y) * kW + x + 1] = p;
          }
        EXPECT_EQ(surftest::Pixels(*s), want);
        EXPECT_EQ(CDirectDrawSurface::GetNoiseState(), state);
        EXPECT_FALSE(s->IsDirty());
        EXPECT_TRUE(OutsideUntouched(*s));
      }
}

TEST(SurfaceNoise, OddColumnAndContinuedSequence) {
  Mode mode(8888, 1);
  std::mt19937 rng(9);
  auto s = Make(8888, 8, 2, rng);
  std::uint32_t fifth = Get(*s, 4, 0);
  CDirectDrawSurface::SetNoiseState(1);
  ASSERT_EQ(s->Noise(0, 0, 5, 1), 0);
  // The first value after the start: bits 16..23 of 1 * 1103515245 + 12345.
  std::uint32_t first = ((1103515245u + 12345u) >> 16) & 0xFF;
  EXPECT_EQ(Get(*s, 0, 0), first * 0x010101u);
  EXPECT_EQ(Get(*s, 1, 0), first * 0x010101u);
  EXPECT_EQ(Get(*s, 4, 0), fifth);
  // The next call goes on with the third value of the sequence.
  std::uint32_t state = 1;
  for (int i = 0; i < 3; ++i) state = state * 1103515245u + 12345u;
  ASSERT_EQ(s->Noise(0, 1, 2, 1), 0);
  EXPECT_EQ(Get(*s, 0, 1), ((state >> 16) & 0xFF) * 0x010101u);
}

TEST(SurfaceNoise, UnknownFormatIsLogged) {
  Mode mode(565, 1);
  std::mt19937 rng(10);
  auto s = Make(565, 4, 4, rng);
  Pixels before = surftest::Pixels(*s);
  s->SetPixelFormat(1234);
  EXPECT_EQ(s->Noise(0, 0, 4, 4), 0);
  EXPECT_EQ(EngineLog().GetLast(), plat::Utf8ToSjis("CDirectDrawSurface::Noiseで謎のピクセルフォーマットが… 1234"));
  s->SetPixelFormat(565);
  EXPECT_EQ(surftest::Pixels(*s), before);
  CDirectDrawSurface empty;
  empty.SetPixelFormat(565);
  EXPECT_EQ(empty.Noise(0, 0, 4, 4), 0);  // nothing left after clipping to 0 x 0
}

// --- cross-fade by a constant alpha ---------------------------------------------------------

// One pixel of the cross-fade at column `col` of a row of `w` pixels.
std::uint32_t CrossRef(int format, int mmx, std::uint32_t a, std::uint32_t b, int alpha, int col, int w) {
  if (Bpp(format) == 2) {
    return surftest::PerField(format, a, b, [&](int fa, int fb, Field) {
      return mmx ? (fa * (256 - alpha) + fb * alpha) >> 8 : (fa * (255 - alpha) + fb * (alpha + 1)) >> 8;
    });
  }
  int bpp = Bpp(format);
  int groups = w * bpp / 8 * 8;
  return PerByte(bpp, [&](int k) {
    int at = col * bpp + k;
    int fa = ByteOf(a, k), fb = ByteOf(b, k);
    return mmx && at < groups ? MixRef(fa, fb, alpha) : TableRef(fb, fa, alpha);
  });
}

struct CrossCase {
  int x, y, w, h, sx, sy;
};
// Destination and a are 13 x 9 (a may be smaller), b is 11 x 7.
const CrossCase kCrossCases[] = {
    {1, 1, 9, 5, 1, 1},   {0, 0, 13, 9, 0, 0},  {-3, 2, 9, 4, 0, 0},  {6, -2, 9, 6, 2, 0},
    {2, 3, 11, 7, 0, 0},  {4, 4, 6, 3, -2, -1}, {0, 0, 3, 2, 8, 5},   {5, 1, 1, 1, 10, 6},
    {-20, 0, 5, 5, 0, 0}, {0, 0, 5, 5, 11, 0},
};

TEST(SurfaceCrossFadeBlt, MixesEveryFormatOnBothPaths) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (int alpha : {1, 77, 128, 200, 254})
        for (bool inPlace : {false, true})
          for (const CrossCase& cc : kCrossCases) {
            SCOPED_TRACE(testing::Message() << format << " mmx " << mmx << " alpha " << alpha << " in place "
                                            << inPlace << " rect " << cc.x << "," << cc.y << " from " << cc.sx << ","
                                            << cc.sy);
            Mode mode(format, mmx);
            std::mt19937 rng(11);
            auto dst = Make(format, kW, kH, rng);
            auto a = inPlace ? nullptr : Make(format, kW, kH, rng);
            auto b = Make(format, 11, 7, rng);
            CDirectDrawSurface* pa = inPlace ? dst.get() : a.get();
            Pixels before = surftest::Pixels(*dst), pixelsA = surftest::Pixels(*pa), pixelsB = surftest::Pixels(*b);
            RECT got = dst->CrossFadeBlt(pa, cc.x, cc.y, cc.w, cc.h, b.get(), cc.sx, cc.sy,
                                         static_cast<unsigned>(alpha));
            // Offsets that land in the destination (and a) and in b.
            int u0 = std::max({0, -cc.x, -cc.sx}), u1 = std::min({cc.w, kW - cc.x, 11 - cc.sx});
            int v0 = std::max({0, -cc.y, -cc.sy}), v1 = std::min({cc.h, kH - cc.y, 7 - cc.sy});
            if (u1 <= u0 || v1 <= v0) {
              EXPECT_EQ(got.right - got.left, 0);
              EXPECT_EQ(surftest::Pixels(*dst), before);
              EXPECT_FALSE(dst->IsDirty());
              continue;
            }
            int x = cc.x + u0, y = cc.y + v0, w = u1 - u0, h = v1 - v0;
            EXPECT_EQ(got.left, x);
            EXPECT_EQ(got.top, y);
            EXPECT_EQ(got.right, x + w);
            EXPECT_EQ(got.bottom, y + h);
            RECT d = dst->GetDirtyRect();
            EXPECT_EQ(d.left, x);
            EXPECT_EQ(d.top, y);
            EXPECT_EQ(d.right, x + w);
            EXPECT_EQ(d.bottom, y + h);
            Pixels want = Expect(*dst, before, x, y, w, h, [&](int px, int py, std::uint32_t) {
              std::uint32_t va = pixelsA[static_cast<size_t>(py) * kW + px];
              int bx = px - cc.x + cc.sx, by = py - cc.y + cc.sy;
              std::uint32_t vb = pixelsB[static_cast<size_t>(by) * 11 + bx];
              return CrossRef(format, mmx, va, vb, alpha, px - x, w);
            });
            EXPECT_EQ(surftest::Pixels(*dst), want);
            EXPECT_TRUE(OutsideUntouched(*dst));
          }
}

TEST(SurfaceCrossFadeBlt, PlainPath555AtHalfAlpha) {
  Mode mode(555, 0);
  std::mt19937 rng(12);
  auto dst = Make(555, 4, 1, rng);
  auto b = Make(555, 4, 1, rng);
  std::uint32_t va = Get(*dst, 0, 0), vb = Get(*b, 0, 0);
  dst->CrossFadeBlt(dst.get(), 0, 0, 4, 1, b.get(), 0, 0, 128);
  std::uint32_t want = 0;
  for (int shift : {0, 5, 10}) want |= ((((va >> shift) & 31) * 127 + ((vb >> shift) & 31) * 129) >> 8) << shift;
  EXPECT_EQ(Get(*dst, 0, 0), want);
}

TEST(SurfaceCrossFadeBlt, ThreePixelRowOf565IsBlendedWhole) {
  Mode mode(565, 1);
  std::mt19937 rng(13);
  auto dst = Make(565, 3, 1, rng);
  auto b = Make(565, 3, 1, rng);
  Pixels pa = surftest::Pixels(*dst), pb = surftest::Pixels(*b);
  dst->CrossFadeBlt(dst.get(), 0, 0, 3, 1, b.get(), 0, 0, 100);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(Get(*dst, x, 0), CrossRef(565, 1, pa[x], pb[x], 100, x, 3));
}

TEST(SurfaceCrossFadeBlt, AlphaZeroAndFull) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1}) {
      SCOPED_TRACE(testing::Message() << format << " mmx " << mmx);
      Mode mode(format, mmx);
      std::mt19937 rng(14);
      auto dst = Make(format, kW, kH, rng);
      auto a = Make(format, kW, kH, rng);
      auto b = Make(format, kW, kH, rng);
      Pixels before = surftest::Pixels(*dst);
      // Alpha 0 draws nothing, even though this surface is not a.
      RECT r = dst->CrossFadeBlt(a.get(), 0, 0, kW, kH, b.get(), 0, 0, 0);
      EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
      EXPECT_EQ(surftest::Pixels(*dst), before);
      EXPECT_FALSE(dst->IsDirty());
      // Alpha 255 copies b and grows the dirty rectangle; so does anything
      // larger (it would index past the blend tables).
      for (unsigned alpha : {255u, 256u, 100000u}) {
        dst->ClearDirtyRect();
        surftest::FillRandom(*dst, rng);
        r = dst->CrossFadeBlt(a.get(), 2, 1, 5, 4, b.get(), 3, 3, alpha);
        EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 5; ++x) EXPECT_EQ(Get(*dst, 2 + x, 1 + y), Get(*b, 3 + x, 3 + y));
        RECT d = dst->GetDirtyRect();
        EXPECT_EQ(d.left, 2);
        EXPECT_EQ(d.bottom, 5);
      }
    }
}

// The first picture is read only where it exists: a smaller than the
// destination limits the blend (it used to be read past its edge).
TEST(SurfaceCrossFadeBlt, ClipsToTheFirstPictureToo) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1}) {
      SCOPED_TRACE(testing::Message() << format << " mmx " << mmx);
      Mode mode(format, mmx);
      std::mt19937 rng(15);
      auto dst = Make(format, kW, kH, rng);
      auto a = Make(format, 6, 4, rng);
      auto b = Make(format, kW, kH, rng);
      Pixels before = surftest::Pixels(*dst), pa = surftest::Pixels(*a), pb = surftest::Pixels(*b);
      RECT r = dst->CrossFadeBlt(a.get(), 2, 1, 10, 8, b.get(), 0, 0, 90);
      EXPECT_EQ(r.left, 2);
      EXPECT_EQ(r.top, 1);
      EXPECT_EQ(r.right, 6);
      EXPECT_EQ(r.bottom, 4);
      Pixels want = Expect(*dst, before, 2, 1, 4, 3, [&](int x, int y, std::uint32_t) {
        return CrossRef(format, mmx, pa[static_cast<size_t>(y) * 6 + x], pb[static_cast<size_t>(y - 1) * kW + x - 2],
                        90, x - 2, 4);
      });
      EXPECT_EQ(surftest::Pixels(*dst), want);
      EXPECT_TRUE(OutsideUntouched(*a));
    }
}

TEST(SurfaceCrossFadeBlt, OverlappingSourceInTheSameSurfaceIsReadAsItWas) {
  Mode mode(8888, 1);
  std::mt19937 rng(16);
  auto dst = Make(8888, kW, kH, rng);
  Pixels before = surftest::Pixels(*dst);
  dst->CrossFadeBlt(dst.get(), 2, 2, 8, 5, dst.get(), 4, 3, 60);
  Pixels want = Expect(*dst, before, 2, 2, 8, 5, [&](int x, int y, std::uint32_t old) {
    return CrossRef(8888, 1, old, before[static_cast<size_t>(y + 1) * kW + x + 2], 60, x - 2, 8);
  });
  EXPECT_EQ(surftest::Pixels(*dst), want);
}

TEST(SurfaceCrossFadeBlt, RefusesMissingOrMismatchedPictures) {
  Mode mode(565, 1);
  std::mt19937 rng(17);
  auto dst = Make(565, 4, 4, rng);
  auto other = Make(8888, 4, 4, rng);
  CDirectDrawSurface empty;
  empty.SetPixelFormat(565);
  Pixels before = surftest::Pixels(*dst);
  for (CDirectDrawSurface* b : {other.get(), &empty, static_cast<CDirectDrawSurface*>(nullptr)}) {
    RECT r = dst->CrossFadeBlt(dst.get(), 0, 0, 4, 4, b, 0, 0, 50);
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    r = dst->CrossFadeBlt(b, 0, 0, 4, 4, dst.get(), 0, 0, 50);
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
  }
  EXPECT_EQ(surftest::Pixels(*dst), before);
  EXPECT_FALSE(dst->IsDirty());
}

// --- cross-fade by a weight map -----------------------------------------------------------------

std::uint32_t MapRef(int format, int mmx, std::uint32_t f, std::uint32_t t, int m, int col, int w) {
  if (Bpp(format) == 2) {
    int wt = m > 0 ? m + 1 : 0;
    return surftest::PerField(format, f, t, [&](int ff, int tf, Field) { return (ff * (256 - wt) + tf * wt) >> 8; });
  }
  int bpp = Bpp(format);
  int groups = w * bpp / 8 * 8;
  return PerByte(bpp, [&](int k) {
    int at = col * bpp + k;
    int ff = ByteOf(f, k), tf = ByteOf(t, k);
    return mmx && at < groups ? MixRef(ff, tf, m) : TableRef(tf, ff, m);
  });
}

std::vector<BYTE> RandomMap(int w, int h, std::mt19937& rng) {
  std::vector<BYTE> map(static_cast<size_t>(w) * h);
  for (BYTE& m : map) {
    std::uint32_t r = rng() % 6;
    m = static_cast<BYTE>(r == 0 ? 0 : r == 1 ? 255 : r == 2 ? 1 : rng() & 0xFF);
  }
  return map;
}

TEST(SurfaceCrossFadeByMap, MixesEveryFormatOnBothPaths) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (int w : {1, 2, 3, 5, 8, 13, 37})
        for (int target : {0, 1, 2}) {  // a third surface, from, or to
          SCOPED_TRACE(testing::Message() << format << " mmx " << mmx << " width " << w << " target " << target);
          Mode mode(format, mmx);
          std::mt19937 rng(18 + w);
          auto from = Make(format, w, 3, rng);
          auto to = Make(format, w, 3, rng);
          auto third = Make(format, w, 3, rng);
          std::vector<BYTE> map = RandomMap(w, 3, rng);
          Pixels pf = surftest::Pixels(*from), pt = surftest::Pixels(*to);
          CDirectDrawSurface* dst = target == 0 ? third.get() : target == 1 ? from.get() : to.get();
          ASSERT_EQ(dst->CrossFadeByMap(from.get(), to.get(), map.data()), 0);
          Pixels want;
          for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x) {
              size_t i = static_cast<size_t>(y) * w + x;
              want.push_back(MapRef(format, mmx, pf[i], pt[i], map[i], x, w));
            }
          EXPECT_EQ(surftest::Pixels(*dst), want);
          RECT d = dst->GetDirtyRect();
          EXPECT_EQ(d.left, 0);
          EXPECT_EQ(d.top, 0);
          EXPECT_EQ(d.right, w);
          EXPECT_EQ(d.bottom, 3);
          EXPECT_TRUE(OutsideUntouched(*dst));
        }
}

TEST(SurfaceCrossFadeByMap, AllZeroAndAll255) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1}) {
      SCOPED_TRACE(testing::Message() << format << " mmx " << mmx);
      Mode mode(format, mmx);
      std::mt19937 rng(19);
      auto from = Make(format, 11, 2, rng);
      auto to = Make(format, 11, 2, rng);
      auto dst = Make(format, 11, 2, rng);
      std::vector<BYTE> map(22, 0);
      Pixels pf = surftest::Pixels(*from), pt = surftest::Pixels(*to);
      // 16-bit weights 0 and 256, and the table blend, give from and to
      // exactly; the vector mix has no shortcut groups, so in its groups of
      // eight a map of 0 gives (from * 255) >> 8 and one of 255 (to * 255) >> 8.
      for (int m : {0, 255}) {
        SCOPED_TRACE(m);
        std::fill(map.begin(), map.end(), static_cast<BYTE>(m));
        ASSERT_EQ(dst->CrossFadeByMap(from.get(), to.get(), map.data()), 0);
        Pixels got = surftest::Pixels(*dst);
        for (size_t i = 0; i < got.size(); ++i) {
          int col = static_cast<int>(i % 11);
          std::uint32_t exact = m == 0 ? pf[i] : pt[i];
          if (Bpp(format) == 2 || !mmx) {
            EXPECT_EQ(got[i], format == 555 ? exact & 0x7FFF : exact);
          } else {
            int bpp = Bpp(format), groups = 11 * bpp / 8 * 8;
            EXPECT_EQ(got[i], PerByte(bpp, [&](int k) {
                        int v = ByteOf(exact, k);
                        return col * bpp + k < groups ? v * 255 >> 8 : v;
                      }));
          }
        }
      }
    }
}

// The three surfaces may differ in size: the blend covers what all of them
// hold (it used to read from and to past their edges).
TEST(SurfaceCrossFadeByMap, ClipsToEverySurface) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1}) {
      SCOPED_TRACE(testing::Message() << format << " mmx " << mmx);
      Mode mode(format, mmx);
      std::mt19937 rng(20);
      auto from = Make(format, 10, 6, rng);
      auto to = Make(format, 7, 8, rng);
      auto dst = Make(format, 12, 5, rng);
      std::vector<BYTE> map = RandomMap(10, 6, rng);
      Pixels before = surftest::Pixels(*dst), pf = surftest::Pixels(*from), pt = surftest::Pixels(*to);
      ASSERT_EQ(dst->CrossFadeByMap(from.get(), to.get(), map.data()), 0);
      Pixels want = Expect(*dst, before, 0, 0, 7, 5, [&](int x, int y, std::uint32_t) {
        return MapRef(format, mmx, pf[static_cast<size_t>(y) * 10 + x], pt[static_cast<size_t>(y) * 7 + x],
                      map[static_cast<size_t>(y) * 10 + x], x, 7);
      });
      EXPECT_EQ(surftest::Pixels(*dst), want);
      RECT d = dst->GetDirtyRect();
      EXPECT_EQ(d.right, 7);
      EXPECT_EQ(d.bottom, 5);
      EXPECT_TRUE(OutsideUntouched(*dst));
    }
}

TEST(SurfaceCrossFadeByMap, RefusesMissingPicturesAndMaps) {
  Mode mode(888, 1);
  std::mt19937 rng(21);
  auto a = Make(888, 4, 4, rng);
  auto b = Make(888, 4, 4, rng);
  auto other = Make(565, 4, 4, rng);
  std::vector<BYTE> map(16, 128);
  CDirectDrawSurface empty;
  empty.SetPixelFormat(888);
  EXPECT_EQ(a->CrossFadeByMap(b.get(), &empty, map.data()), 1);
  EXPECT_EQ(a->CrossFadeByMap(nullptr, b.get(), map.data()), 1);
  EXPECT_EQ(a->CrossFadeByMap(b.get(), b.get(), nullptr), 1);
  EXPECT_EQ(a->CrossFadeByMap(b.get(), other.get(), map.data()), 1);
  EXPECT_EQ(empty.CrossFadeByMap(a.get(), b.get(), map.data()), 1);
  EXPECT_FALSE(a->IsDirty());
}

// --- recolouring copy ------------------------------------------------------------------------------

struct Rect6 {
  int dx, dy, w, h, sx, sy;
};
// Destination 13 x 9, source 11 x 7.
const Rect6 kBlitRects[] = {
    {1, 1, 11, 7, 0, 0},  {-4, 2, 10, 5, 0, 1}, {5, -3, 9, 8, 1, 0},  {8, 4, 9, 9, 0, 0},  {2, 2, 10, 6, -3, -2},
    {0, 0, 30, 30, 0, 0}, {3, 3, 5, 5, 8, 4},   {12, 8, 1, 1, 10, 6}, {14, 0, 3, 3, 0, 0}, {0, 0, 3, 3, 11, 0},
};

TEST(SurfaceBltRecolor, KeysAndMagentaInEveryFormat) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (const Rect6& r : kBlitRects) {
        SCOPED_TRACE(testing::Message() << format << " mmx " << mmx << " rect " << r.dx << "," << r.dy);
        Mode mode(format, mmx);
        std::mt19937 rng(22);
        auto dst = Make(format, kW, kH, rng);
        auto src = Make(format, 11, 7, rng);
        // Green and magenta on about a third of the source, in 8888 with and
        // without a top byte (only the low 24 bits are compared).
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < 11; ++x) {
            std::uint32_t k = rng() % 6;
            if (k > 1) continue;
            std::uint32_t v = k == 0 ? Pack(format, 0, 255, 0) : Pack(format, 255, 0, 255);
            if (format == 8888 && rng() % 2) v |= 0xA5000000u;
            Put(*src, x, y, v);
          }
        Pixels before = surftest::Pixels(*dst), ps = surftest::Pixels(*src);
        int code = dst->BltRecolor(r.dx, r.dy, r.w, r.h, src.get(), r.sx, r.sy, 0, 0, 255);
        int u0 = std::max({0, -r.dx, -r.sx}), u1 = std::min({r.w, kW - r.dx, 11 - r.sx});
        int v0 = std::max({0, -r.dy, -r.sy}), v1 = std::min({r.h, kH - r.dy, 7 - r.sy});
        if (u1 <= u0 || v1 <= v0) {
          EXPECT_EQ(code, 1);
          EXPECT_EQ(surftest::Pixels(*dst), before);
          EXPECT_FALSE(dst->IsDirty());
          continue;
        }
        EXPECT_EQ(code, 0);
        int x = r.dx + u0, y = r.dy + v0, w = u1 - u0, h = v1 - v0;
        std::uint32_t low = format == 8888 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        Pixels want = Expect(*dst, before, x, y, w, h, [&](int px, int py, std::uint32_t old) {
          std::uint32_t s = ps[static_cast<size_t>(py - r.dy + r.sy) * 11 + px - r.dx + r.sx];
          if ((s & low) == Pack(format, 0, 255, 0)) return old;
          if ((s & low) == Pack(format, 255, 0, 255)) return Pack(format, 0, 0, 255);
          return s;
        });
        EXPECT_EQ(surftest::Pixels(*dst), want);
        RECT d = dst->GetDirtyRect();
        EXPECT_EQ(d.left, x);
        EXPECT_EQ(d.top, y);
        EXPECT_EQ(d.right, x + w);
        EXPECT_EQ(d.bottom, y + h);
        EXPECT_TRUE(OutsideUntouched(*dst));
      }
}

TEST(SurfaceBltRecolor, CodesAndOverlap) {
  Mode mode(565, 1);
  std::mt19937 rng(23);
  auto dst = Make(565, kW, kH, rng);
  CDirectDrawSurface empty;
  empty.SetPixelFormat(565);
  EXPECT_EQ(dst->BltRecolor(0, 0, 4, 4, &empty, 0, 0, 1, 2, 3), 3);
  EXPECT_EQ(empty.BltRecolor(0, 0, 4, 4, dst.get(), 0, 0, 1, 2, 3), 3);
  EXPECT_EQ(dst->BltRecolor(0, 0, 4, 4, nullptr, 0, 0, 1, 2, 3), 3);
  auto other = Make(888, 4, 4, rng);
  EXPECT_EQ(dst->BltRecolor(0, 0, 4, 4, other.get(), 0, 0, 1, 2, 3), 1);
  // Within one surface, overlapping: the source is read as it was.
  Pixels before = surftest::Pixels(*dst);
  ASSERT_EQ(dst->BltRecolor(1, 1, 8, 6, dst.get(), 3, 2, 1, 2, 3), 0);
  Pixels want = Expect(*dst, before, 1, 1, 8, 6, [&](int x, int y, std::uint32_t old) {
    std::uint32_t s = before[static_cast<size_t>(y + 1) * kW + x + 2];
    return s == 0x07E0u ? old : s == 0xF81Fu ? Pack(565, 1, 2, 3) : s;
  });
  EXPECT_EQ(surftest::Pixels(*dst), want);
}

// --- lines ----------------------------------------------------------------------------------------

// The pixels of a line by the closed form of the stepping rule: along the
// longer axis one step a pixel, across it floor((2 k d + D) / (2 D)).
std::vector<std::pair<int, int>> LinePoints(int x0, int y0, int x1, int y1) {
  std::vector<std::pair<int, int>> out;
  int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  int sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
  if (dx < dy) {
    for (int k = 0; k <= dy; ++k) out.push_back({x0 + sx * ((2 * k * dx + dy) / (2 * dy)), y0 + sy * k});
  } else if (dx == 0) {
    out.push_back({x0, y0});
  } else {
    for (int k = 0; k <= dx; ++k) out.push_back({x0 + sx * k, y0 + sy * ((2 * k * dy + dx) / (2 * dx))});
  }
  return out;
}

std::uint32_t LightRef(int format, std::uint32_t d, int a) {
  switch (format) {
    case 555:
      return surftest::PerField(format, d, 0, [&](int f, int, Field) { return (f * (256 - a) + 31 * a) >> 8; });
    case 565:
      return surftest::PerField(format, d, 0, [&](int f, int, Field fl) {
        int grey = fl.bits == 6 ? a >> 2 : a >> 3;
        return std::min(f + grey, (1 << fl.bits) - 1);
      });
    default: return PerByte(Bpp(format), [&](int k) { return a + ByteOf(d, k) - a * ByteOf(d, k) / 255; });
  }
}

struct LineCase {
  int x0, y0, x1, y1;
  bool hits;
  int cx0, cy0, cx1, cy1;  // the ends after clipping to 10 x 10
};
const LineCase kLines[] = {
    {-5, 5, 5, 5, true, 0, 5, 5, 5},        // from off the left: (0, 5) to (5, 5)
    {2, -3, 2, 20, true, 2, 0, 2, 9},       // through top and bottom
    {0, -5, 9, -1, false, 0, 0, 0, 0},      // wholly above
    {12, 0, 15, 9, false, 0, 0, 0, 0},      // wholly right
    {-5, 3, 3, -5, false, 0, 0, 0, 0},      // past the corner: no edge fits
    {-4, -4, 12, 12, true, 0, 0, 9, 9},     // corner to corner
    {-3, 0, 7, 4, true, 0, 1, 7, 4},        // y = 0 + 4 * 3 / 10 = 1
    {8, -1, -3, 9, true, 7, 0, 0, 6},       // truncation toward zero: 8 - 11 / 10 = 7
    {-2, 1, 12, 8, true, 0, 2, 9, 6},       // the second end moved along the moved first
    {1, 1, 8, 3, true, 1, 1, 8, 3},         // inside, shallow
    {7, 8, 5, 0, true, 7, 8, 5, 0},         // inside, steep, backwards
    {3, 3, 3, 3, true, 3, 3, 3, 3},         // one pixel
    {9, 0, 0, 9, true, 9, 0, 0, 9},         // diagonal
};

TEST(ClipLine, MovesEachEndToTheFirstFittingEdge) {
  for (const LineCase& c : kLines) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
    int x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
    ASSERT_EQ(CDIB::ClipLine(10, 10, x0, y0, x1, y1), c.hits ? 1 : 0);
    if (!c.hits) continue;
    EXPECT_EQ(x0, c.cx0);
    EXPECT_EQ(y0, c.cy0);
    EXPECT_EQ(x1, c.cx1);
    EXPECT_EQ(y1, c.cy1);
  }
  int x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  EXPECT_EQ(CDIB::ClipLine(0, 10, x0, y0, x1, y1), 0);
}

TEST(SurfaceDrawLine, PlotsTheClippedLineInEveryFormat) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (int alpha : {0, 1, 128, 255})
        for (const LineCase& c : kLines) {
          SCOPED_TRACE(testing::Message() << format << " mmx " << mmx << " alpha " << alpha << " line " << c.x0
                                          << "," << c.y0 << " - " << c.x1 << "," << c.y1);
          Mode mode(format, mmx);
          std::mt19937 rng(24);
          auto s = Make(format, 10, 10, rng);
          Pixels before = surftest::Pixels(*s);
          EXPECT_EQ(s->DrawLine(c.x0, c.y0, c.x1, c.y1, alpha), 0);
          Pixels want = before;
          if (c.hits)
            for (auto [x, y] : LinePoints(c.cx0, c.cy0, c.cx1, c.cy1)) {
              size_t i = static_cast<size_t>(y) * 10 + x;
              want[i] = LightRef(format, before[i], alpha);
            }
          EXPECT_EQ(surftest::Pixels(*s), want);
          EXPECT_FALSE(s->IsDirty());
          EXPECT_TRUE(OutsideUntouched(*s));
        }
}

TEST(SurfaceDrawLine, PlaneHoldsBackEveryNonZeroValue) {
  for (int format : surftest::kFormats) {
    SCOPED_TRACE(format);
    Mode mode(format, 1);
    std::mt19937 rng(25);
    auto s = Make(format, 10, 10, rng);
    s->GetAlphaPlane()->GetRow(5)[2] = 1;
    s->GetAlphaPlane()->GetRow(5)[4] = 255;
    Pixels before = surftest::Pixels(*s);
    ASSERT_EQ(s->DrawLine(0, 5, 9, 5, 200), 0);
    for (int x = 0; x < 10; ++x) {
      std::uint32_t old = before[50 + x];
      EXPECT_EQ(Get(*s, x, 5), x == 2 || x == 4 ? old : LightRef(format, old, 200));
    }
  }
}

TEST(SurfaceDrawLineMasked, MaskInsteadOfThePlane) {
  Mode mode(565, 0);
  std::mt19937 rng(26);
  auto s = Make(565, 10, 10, rng);
  s->GetAlphaPlane()->Fill(255);  // the own plane does not count here
  CAlphaPlane mask;
  ASSERT_EQ(mask.Create(6, 10), 0);
  mask.GetRow(3)[1] = 9;
  Pixels before = surftest::Pixels(*s);
  ASSERT_EQ(s->DrawLineMasked(0, 3, 9, 3, 64, &mask), 0);
  for (int x = 0; x < 10; ++x) {
    // Beyond the mask's width nothing holds the line back.
    std::uint32_t old = before[30 + x];
    EXPECT_EQ(Get(*s, x, 3), x == 1 ? old : LightRef(565, old, 64));
  }
  // Without a mask, or with an empty one, every pixel is plotted.
  CAlphaPlane none;
  before = surftest::Pixels(*s);
  ASSERT_EQ(s->DrawLineMasked(0, 4, 9, 4, 64, &none), 0);
  ASSERT_EQ(s->DrawLineMasked(0, 6, 9, 6, 64, nullptr), 0);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(Get(*s, x, 4), LightRef(565, before[40 + x], 64));
    EXPECT_EQ(Get(*s, x, 6), LightRef(565, before[60 + x], 64));
  }
}

TEST(SurfaceDrawLine, WithoutPixels) {
  CDirectDrawSurface s;
  s.SetPixelFormat(888);
  // A surface of no size: every line misses it.
  EXPECT_EQ(s.DrawLine(0, 0, 5, 5, 100), 0);
}

// --- the grey view of a plane -------------------------------------------------------------------

TEST(SurfaceDrawAlphaPlane, GreyInEveryFormat) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (const Rect6& r : kBlitRects) {
        SCOPED_TRACE(testing::Message() << format << " mmx " << mmx << " rect " << r.dx << "," << r.dy);
        Mode mode(format, mmx);
        std::mt19937 rng(27);
        auto s = Make(format, kW, kH, rng);
        CAlphaPlane plane;
        ASSERT_EQ(plane.Create(11, 7), 0);
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < 11; ++x) plane.GetRow(y)[x] = static_cast<BYTE>(rng());
        Pixels before = surftest::Pixels(*s);
        int code = s->DrawAlphaPlane(r.dx, r.dy, r.w, r.h, &plane, r.sx, r.sy);
        int u0 = std::max({0, -r.dx, -r.sx}), u1 = std::min({r.w, kW - r.dx, 11 - r.sx});
        int v0 = std::max({0, -r.dy, -r.sy}), v1 = std::min({r.h, kH - r.dy, 7 - r.sy});
        EXPECT_FALSE(s->IsDirty());
        if (u1 <= u0 || v1 <= v0) {
          EXPECT_EQ(code, 1);
          EXPECT_EQ(surftest::Pixels(*s), before);
          continue;
        }
        EXPECT_EQ(code, 0);
        Pixels want = Expect(*s, before, r.dx + u0, r.dy + v0, u1 - u0, v1 - v0, [&](int x, int y, std::uint32_t old) {
          std::uint32_t v = plane.GetRow(y - r.dy + r.sy)[x - r.dx + r.sx];
          switch (format) {
            case 555: return (v >> 3) * 0x0421u;
            case 565: return ((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3);
            case 888: return v * 0x010101u;
            default: return (old & 0xFF000000u) | v * 0x010101u;
          }
        });
        EXPECT_EQ(surftest::Pixels(*s), want);
        EXPECT_TRUE(OutsideUntouched(*s));
      }
}

TEST(SurfaceDrawAlphaPlane, Refusals) {
  Mode mode(8888, 1);
  std::mt19937 rng(28);
  auto s = Make(8888, 4, 4, rng);
  CAlphaPlane empty;
  EXPECT_EQ(s->DrawAlphaPlane(0, 0, 4, 4, &empty, 0, 0), 1);
  EXPECT_EQ(s->DrawAlphaPlane(0, 0, 4, 4, nullptr, 0, 0), 1);
  CDirectDrawSurface none;
  none.SetPixelFormat(8888);
  CAlphaPlane plane;
  ASSERT_EQ(plane.Create(4, 4), 0);
  EXPECT_EQ(none.DrawAlphaPlane(0, 0, 4, 4, &plane, 0, 0), 1);
}

// --- the dirty rectangle ------------------------------------------------------------------------

// Which operations grow the dirty rectangle themselves: the fills, the
// cross-fades and the recolouring copy; the others leave it to callers.
TEST(SurfacePrimitives, DirtyRectangleGrowthPerOperation) {
  struct Op {
    const char* name;
    std::function<void(CDirectDrawSurface&, CDirectDrawSurface&)> run;
    bool grows;
    RECT want;
  };
  std::vector<BYTE> map(static_cast<size_t>(kW) * kH, 100);
  CAlphaPlane plane;
  ASSERT_EQ(plane.Create(kW, kH), 0);
  const Op ops[] = {
      {"FillRect", [](auto& s, auto&) { s.FillRect(2, 3, 4, 2, 1, 2, 3); }, true, {2, 3, 6, 5}},
      {"Fill", [](auto& s, auto&) { s.Fill(1, 2, 3); }, true, {0, 0, kW, kH}},
      {"FillRectAlpha", [](auto& s, auto&) { s.FillRectAlpha(2, 3, 4, 2, 100, 1, 2, 3); }, false, {}},
      {"FadeToColor", [](auto& s, auto&) { s.FadeToColor(100, 1, 2, 3); }, false, {}},
      {"Invert", [](auto& s, auto&) { s.Invert(); }, false, {}},
      {"Noise", [](auto& s, auto&) { s.Noise(0, 0, kW, kH); }, false, {}},
      {"CrossFadeBlt", [](auto& s, auto& o) { s.CrossFadeBlt(&s, -1, 4, 5, 9, &o, 0, 0, 100); }, true, {0, 4, 4, kH}},
      {"CrossFadeBlt 255", [](auto& s, auto& o) { s.CrossFadeBlt(&s, 1, 1, 2, 2, &o, 0, 0, 255); }, true, {1, 1, 3, 3}},
      {"CrossFadeBlt 0", [](auto& s, auto& o) { s.CrossFadeBlt(&s, 1, 1, 2, 2, &o, 0, 0, 0); }, false, {}},
      {"CrossFadeByMap", [&](auto& s, auto& o) { s.CrossFadeByMap(&s, &o, map.data()); }, true, {0, 0, kW, kH}},
      {"BltRecolor", [](auto& s, auto& o) { s.BltRecolor(10, 7, 5, 5, &o, 0, 0, 1, 2, 3); }, true, {10, 7, kW, kH}},
      {"DrawLine", [](auto& s, auto&) { s.DrawLine(0, 0, 12, 8, 200); }, false, {}},
      {"DrawLineMasked", [](auto& s, auto&) { s.DrawLineMasked(0, 0, 12, 8, 200, nullptr); }, false, {}},
      {"DrawAlphaPlane", [&](auto& s, auto&) { s.DrawAlphaPlane(0, 0, kW, kH, &plane, 0, 0); }, false, {}},
  };
  for (int format : surftest::kFormats)
    for (const Op& op : ops) {
      SCOPED_TRACE(testing::Message() << format << " " << op.name);
      Mode mode(format, 1);
      std::mt19937 rng(29);
      auto s = Make(format, kW, kH, rng);
      auto other = Make(format, kW, kH, rng);
      op.run(*s, *other);
      RECT d = s->GetDirtyRect();
      if (!op.grows) {
        EXPECT_FALSE(s->IsDirty());
        // And an existing rectangle stays as it was.
        s->AddDirtyRect(5, 5, 6, 6);
        op.run(*s, *other);
        d = s->GetDirtyRect();
        EXPECT_EQ(d.left, 5);
        EXPECT_EQ(d.right, 6);
        continue;
      }
      EXPECT_EQ(d.left, op.want.left);
      EXPECT_EQ(d.top, op.want.top);
      EXPECT_EQ(d.right, op.want.right);
      EXPECT_EQ(d.bottom, op.want.bottom);
    }
}

}  // namespace
