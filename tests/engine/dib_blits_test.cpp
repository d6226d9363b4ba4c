// The 24-bit image blits that surfaces without a display format use.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "surface_util.h"

namespace {

using surftest::Mode;

// The source is smaller than the destination both ways, so a large rectangle is cut by the source
// first: 99 x 99 at the origin draws 17 x 11 pixels.
constexpr int kDstW = 23, kDstH = 13, kSrcW = 17, kSrcH = 11;

struct Images {
  CDirectDrawSurface dst, src;  // format 0: the images themselves
  std::vector<BYTE> before;
};

// Copies row by row, so row padding stays out and the byte at (x, y) is found at (y * width + x) *
// 3.
std::vector<BYTE> Bytes(const CDIB& image) {
  std::vector<BYTE> out;
  for (int y = 0; y < image.GetImageHeight(); ++y)
    out.insert(out.end(), image.GetRow(y), image.GetRow(y) + image.GetImageWidth() * 3);
  return out;
}

// Returns void because the ASSERT macros leave the enclosing function with a plain return. The
// snapshot comes last, once the destination has its random content.
void Make(Images& m, std::mt19937& rng) {
  surftest::EnsureTables();
  ASSERT_EQ(m.dst.Create(kDstW, kDstH, 2048), 0);
  ASSERT_EQ(m.src.Create(kSrcW, kSrcH, 2048), 0);
  ASSERT_EQ(m.dst.GetPixelFormat(), 0);
  for (int y = 0; y < kDstH; ++y)
    for (int x = 0; x < kDstW * 3; ++x) m.dst.GetRow(y)[x] = static_cast<BYTE>(rng());
  for (int y = 0; y < kSrcH; ++y) {
    for (int x = 0; x < kSrcW; ++x) {
      BYTE* p = m.src.PixelAddress(x, y);
      // About a fifth of the pixels get the exact key colour; random bytes alone would almost
      // never produce it.
      if (rng() % 5 == 0) {
        p[0] = 0, p[1] = 255, p[2] = 0;
      } else {
        p[0] = static_cast<BYTE>(rng()), p[1] = static_cast<BYTE>(rng()), p[2] = static_cast<BYTE>(rng());
      }
      // Alpha 0 and 255 are each forced for about a sixth of the pixels, so both ends of the
      // formula are exercised.
      std::uint32_t r = rng() % 6;
      m.src.GetAlphaPlane()->GetRow(y)[x] = static_cast<BYTE>(r == 0 ? 0 : r == 1 ? 255 : rng());
    }
  }
  m.before = Bytes(m.dst);
}

struct Rect6 {
  int dx, dy, w, h, sx, sy;
};
// The fourth rectangle is cut on both sides at once: dy = -3 drops three rows and sx = -2 two
// columns, so drawing starts at destination (3, 0) from source (0, 7) and covers 7 x 4 pixels. The
// last two draw nothing.
const Rect6 kRects[] = {
    {2, 1, 12, 8, 3, 2}, {-4, 2, 12, 8, 0, 0}, {15, 9, 12, 8, 1, 1}, {1, -3, 9, 9, -2, 4},
    {0, 0, 99, 99, 0, 0}, {30, 0, 3, 3, 0, 0},  {0, 0, 0, 3, 0, 0},
};

template <class Fn>
void ForEachPixel(const Rect6& r, Fn fn) {
  for (int v = 0; v < r.h; ++v)
    for (int u = 0; u < r.w; ++u) {
      int dx = r.dx + u, dy = r.dy + v, sx = r.sx + u, sy = r.sy + v;
      // Tests each pair of pixels on its own and skips it if either end is outside, so source and
      // destination stay aligned without any clipping arithmetic to get wrong.
      if (dx < 0 || dy < 0 || dx >= kDstW || dy >= kDstH || sx < 0 || sy < 0 || sx >= kSrcW || sy >= kSrcH) continue;
      fn(dx, dy, sx, sy);
    }
}

bool IsGreen(const BYTE* p) { return p[0] == 0 && p[1] == 255 && p[2] == 0; }

TEST(DibBlits, CopiesKeyedCopiesAndAlpha) {
  std::mt19937 rng(21);
  for (int mmx : {0, 1})
    for (int mode : {0, 1, 2})
      for (const Rect6& r : kRects) {
        SCOPED_TRACE(std::to_string(mmx) + " " + std::to_string(mode) + " " + std::to_string(r.dx) + "," +
                     std::to_string(r.dy));
        Mode m0(0, mmx);
        Images m;
        Make(m, rng);
        // Through the surface, which hands format 0 to the image and answers 0.
        EXPECT_EQ(m.dst.Blt(r.dx, r.dy, r.w, r.h, &m.src, r.sx, r.sy, mode), 0);
        EXPECT_EQ(m.dst.IsDirty(), 0);
        std::vector<BYTE> want = m.before;
        ForEachPixel(r, [&](int dx, int dy, int sx, int sy) {
          const BYTE* s = m.src.PixelAddress(sx, sy);
          BYTE* d = &want[(dy * kDstW + dx) * 3];
          int a = m.src.GetAlphaPlane()->GetRow(sy)[sx];
          for (int k = 0; k < 3; ++k) {
            if (mode == 0) d[k] = s[k];
            if (mode == 1 && !IsGreen(s)) d[k] = s[k];
            // For s = 200, d = 100, a = 128 this is 38555 >> 8 = 150. The sum equals s * a + d *
            // (255 - a) + 255, so it is not negative when s < d and its result stays within 0 to
            // 255.
            if (mode == 2) d[k] = static_cast<BYTE>(((s[k] - d[k]) * a + 255 * d[k] + 255) >> 8);
          }
        });
        EXPECT_EQ(Bytes(m.dst), want);
      }
}

TEST(DibBlits, AlphaFormulaEnds) {
  // a = 0 keeps d, a = 255 gives s, for every byte value.
  for (int d = 0; d < 256; ++d)
    for (int s : {0, 1, 127, 254, 255}) {
      // 255 * d + 255 equals 256 * d + (255 - d), and the part in brackets is below 256, so the
      // shift gives back d exactly.
      EXPECT_EQ(((s - d) * 0 + 255 * d + 255) >> 8, d);
      EXPECT_EQ(((s - d) * 255 + 255 * d + 255) >> 8, s);
    }
  Mode m0(0, 1);
  CDIB a;
  ASSERT_EQ(a.Create(2, 2, 1, 24), 0);
  // The image is its own source in both calls, and both answer 1.
  EXPECT_EQ(a.InnerAlphaBlt(0, 0, 2, 2, &a, 0, 0), 1);
  EXPECT_EQ(a.Blt(0, 0, 2, 2, &a, 0, 0, 0), 1);
}

TEST(DibBlits, ScreenBlend) {
  std::mt19937 rng(22);
  for (const Rect6& r : kRects) {
    Mode m0(0, 1);
    Images m;
    Make(m, rng);
    bool any = false;
    std::vector<BYTE> want = m.before;
    ForEachPixel(r, [&](int dx, int dy, int sx, int sy) {
      // Set before the key test: the return value depends on whether the clipped rectangle has
      // pixels, even if all of them are green and nothing is drawn.
      any = true;
      const BYTE* s = m.src.PixelAddress(sx, sy);
      if (IsGreen(s)) return;
      BYTE* d = &want[(dy * kDstW + dx) * 3];
      // The added part is at most 255 - d, so the sum cannot pass 255. White over black gives
      // 65025 >> 8 = 254, not 255.
      for (int k = 0; k < 3; ++k) d[k] = static_cast<BYTE>(d[k] + ((s[k] * (255 - d[k])) >> 8));
    });
    EXPECT_EQ(m.dst.ScreenBlt(r.dx, r.dy, r.w, r.h, &m.src, r.sx, r.sy), any ? 0 : 3);
    EXPECT_EQ(Bytes(m.dst), want);
  }
  CDIB image, empty;
  ASSERT_EQ(image.Create(2, 2, 1, 24), 0);
  // An empty destination answers 1, an empty source 2.
  EXPECT_EQ(empty.ScreenBlt(0, 0, 2, 2, &image, 0, 0), 1);
  EXPECT_EQ(image.ScreenBlt(0, 0, 2, 2, &empty, 0, 0), 2);
}

TEST(DibBlits, ScaledSaturatingAdd) {
  struct Case {
    int dx, dy, dw, dh;
  };
  const Case cases[] = {{0, 0, 17, 11}, {2, 1, 34, 22}, {-3, -2, 9, 5}, {20, 10, 8, 8}, {30, 0, 4, 4}, {0, 0, 0, 4}};
  std::mt19937 rng(23);
  for (const Case& c : cases) {
    Mode m0(0, 1);
    Images m;
    Make(m, rng);
    CAlphaPlane mask;
    ASSERT_EQ(mask.Create(kDstW, kDstH), 0);
    mask.Fill(255);  // the image path ignores the mask
    std::vector<BYTE> want = m.before;
    bool any = false;
    // The steps below divide by the target size, so an empty target must not get that far.
    if (c.dw > 0 && c.dh > 0) {
      // Source step in 16.16 fixed point, rounded down, which keeps the last index inside the
      // source. Doubling 17 to 34 gives a step of 32768, so u = 5 reads column 2.
      std::uint32_t stepX = kSrcW * 65536u / c.dw, stepY = kSrcH * 65536u / c.dh;
      for (int v = 0; v < c.dh; ++v)
        for (int u = 0; u < c.dw; ++u) {
          int x = c.dx + u, y = c.dy + v;
          if (x < 0 || y < 0 || x >= kDstW || y >= kDstH) continue;
          any = true;
          // u counts from the unclipped left edge. With dx = -3 and a width of 9 the first visible
          // pixel has u = 3 and reads source column 5, not column 0.
          const BYTE* s = m.src.PixelAddress(static_cast<int>((u * stepX) >> 16), static_cast<int>((v * stepY) >> 16));
          BYTE* d = &want[(y * kDstW + x) * 3];
          for (int k = 0; k < 3; ++k) d[k] = static_cast<BYTE>(std::min(d[k] + s[k], 255));
        }
    }
    EXPECT_EQ(m.dst.AddStretchBltMasked(c.dx, c.dy, c.dw, c.dh, &m.src, &mask), any ? 0 : 3);
    EXPECT_EQ(Bytes(m.dst), want);
  }
}

}  // namespace
