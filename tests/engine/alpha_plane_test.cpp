/*
 * Checks how a plane of byte-sized alpha values is created, filled, blitted and clipped, and which
 * code a refused call returns. The plane tests build small planes, run an operation and flatten
 * the result with Values to compare it with values worked out by hand or by plain arithmetic.
 * FillPattern supplies blit sources whose values tell their position. The clipping tests call the
 * static ClipRect and ClipBlit directly, the latter against a brute-force search over pixel
 * offsets.
 */
#include "engine/alpha_plane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Reads through GetRow, so the values come out top to bottom without relying on the plane's pitch.
// A plane of height 0 gives an empty vector.
std::vector<BYTE> Values(const CAlphaPlane& p) {
  std::vector<BYTE> out;
  for (int y = 0; y < p.GetHeight(); ++y) out.insert(out.end(), p.GetRow(y), p.GetRow(y) + p.GetWidth());
  return out;
}

// The value at (x, y) is the low byte of x * 7 + y * 13 + seed: with seed 3, x 8 and y 0 it is 59.
// In the 10-wide planes filled here no two positions share a value, so a copy from the wrong place
// shows up.
void FillPattern(CAlphaPlane& p, int seed) {
  for (int y = 0; y < p.GetHeight(); ++y)
    for (int x = 0; x < p.GetWidth(); ++x) p.GetRow(y)[x] = static_cast<BYTE>((x * 7 + y * 13 + seed) & 0xFF);
}

TEST(AlphaPlane, CreateLayoutAndLifecycle) {
  CAlphaPlane p;
  EXPECT_FALSE(p.IsCreated());
  EXPECT_EQ(p.GetRow(0), nullptr);
  ASSERT_EQ(p.Create(5, 3), 0);
  EXPECT_EQ(p.GetWidth(), 5);
  EXPECT_EQ(p.GetHeight(), 3);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.GetData()) % 8, 0u);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(p.GetRow(y), p.GetData() + y * 5);
  EXPECT_EQ(p.GetRow(3), nullptr);
  EXPECT_EQ(p.GetRow(-1), nullptr);
  EXPECT_EQ(Values(p), std::vector<BYTE>(15, 0));

  // A second Create is refused and keeps size and values.
  p.Fill(77);
  EXPECT_EQ(p.Create(9, 9), 1);
  EXPECT_EQ(p.GetWidth(), 5);
  EXPECT_EQ(Values(p), std::vector<BYTE>(15, 77));

  EXPECT_EQ(p.Free(), 0);
  EXPECT_FALSE(p.IsCreated());
  EXPECT_EQ(p.GetWidth(), 0);
  EXPECT_EQ(p.GetHeight(), 0);
  EXPECT_EQ(p.Free(), 0);
  EXPECT_EQ(p.Create(2, 2), 0);
}

TEST(AlphaPlane, UnusableSizesAreRefused) {
  CAlphaPlane p;
  // The last pair asks for 2^40 values, a product that is 0 in 32 bits, so the size check cannot
  // rely on an int multiplication.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {-4, 4}, {4, -4}, {1 << 20, 1 << 20}}) {
    EXPECT_EQ(p.Create(w, h), 2) << w << "x" << h;
    EXPECT_FALSE(p.IsCreated());
  }
}

TEST(AlphaPlane, CreateFromBottomUpReversesRows) {
  const BYTE src[] = {10, 20, 30, 40, 50, 60};
  CAlphaPlane p;
  ASSERT_EQ(p.CreateFromBottomUp(3, 2, src), 0);
  EXPECT_EQ(Values(p), (std::vector<BYTE>{40, 50, 60, 10, 20, 30}));
  EXPECT_EQ(p.CreateFromBottomUp(3, 2, src), 1);
}

TEST(AlphaPlane, CreateFromPixelsTakesBlueBytesOfPaddedRows) {
  // 3 pixels a row: 9 bytes padded to 12.
  std::vector<BYTE> bgr(24, 0xEE);
  // Only the first byte of each pixel gets a known value; the other two and the padding stay 0xEE.
  // Taking another channel or stepping 9 bytes instead of 12 would bring 0xEE into the result.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) bgr[y * 12 + x * 3] = static_cast<BYTE>(y * 10 + x);
  CAlphaPlane p;
  ASSERT_EQ(p.CreateFromPixels(bgr.data(), 3, 2), 0);
  EXPECT_EQ(Values(p), (std::vector<BYTE>{0, 1, 2, 10, 11, 12}));
}

TEST(AlphaPlane, SetDataChecksStateAndSize) {
  CAlphaPlane p;
  const BYTE src[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(p.SetData(src, 6), 1);
  ASSERT_EQ(p.Create(3, 2), 0);
  EXPECT_EQ(p.SetData(src, 5), 2);
  EXPECT_EQ(p.SetData(src, 7), 2);
  EXPECT_EQ(Values(p), std::vector<BYTE>(6, 0));
  EXPECT_EQ(p.SetData(src, 6), 0);
  EXPECT_EQ(Values(p), std::vector<BYTE>(src, src + 6));
}

TEST(AlphaPlane, FillAndFillRect) {
  CAlphaPlane empty;
  EXPECT_EQ(empty.Fill(3), 0);
  EXPECT_EQ(empty.FillRect(0, 0, 1, 1, 3), 1);

  CAlphaPlane p;
  ASSERT_EQ(p.Create(4, 3), 0);
  EXPECT_EQ(p.Fill(0x1FF), 0);
  EXPECT_EQ(Values(p), std::vector<BYTE>(12, 0xFF));
  p.Fill(0);
  // Columns -1 to 1 and rows 1 to 5 are cut to columns 0 and 1 of rows 1 and 2. Only the low byte
  // of the value is stored, so 0x107 becomes 7.
  EXPECT_EQ(p.FillRect(-1, 1, 3, 5, 0x107), 0);
  EXPECT_EQ(Values(p), (std::vector<BYTE>{0, 0, 0, 0, 7, 7, 0, 0, 7, 7, 0, 0}));
  EXPECT_EQ(p.FillRect(4, 0, 2, 2, 9), 1);
  EXPECT_EQ(p.FillRect(0, -2, 2, 2, 9), 1);
  EXPECT_EQ(p.FillRect(0, 0, 0, 2, 9), 1);
}

TEST(AlphaPlane, BltCodesInCheckOrder) {
  CAlphaPlane a, b, empty;
  ASSERT_EQ(a.Create(10, 10), 0);
  ASSERT_EQ(b.Create(10, 10), 0);
  FillPattern(b, 1);
  // Codes 2, 3 and 4, for an uncreated destination, an unusable source and a rectangle that
  // misses, come before code 1, which a bad mode such as 2 gets.
  EXPECT_EQ(empty.Blt(0, 0, 5, 5, &b, 0, 0, 7), 2);
  EXPECT_EQ(a.Blt(0, 0, 5, 5, &empty, 0, 0, 7), 3);
  EXPECT_EQ(a.Blt(0, 0, 5, 5, nullptr, 0, 0, 0), 3);
  EXPECT_EQ(a.Blt(10, 0, 5, 5, &b, 0, 0, 7), 4);
  EXPECT_EQ(a.Blt(0, 0, 5, 5, &b, -5, 0, 0), 4);
  EXPECT_EQ(a.Blt(0, 0, 5, 5, &b, 0, 0, 2), 1);
  EXPECT_EQ(Values(a), std::vector<BYTE>(100, 0));
  EXPECT_EQ(a.CopyReplace127(0, 0, 5, 5, &empty, 0, 0, 1), 3);
  EXPECT_EQ(empty.CopyReplace(0, 0, 5, 5, &b, 0, 0, 1, 2), 2);
  EXPECT_EQ(a.CopyReplace(0, 20, 5, 5, &b, 0, 0, 1, 2), 4);
}

TEST(AlphaPlane, BltCopiesTheClippedRectangle) {
  CAlphaPlane dst, src;
  ASSERT_EQ(dst.Create(10, 4), 0);
  ASSERT_EQ(src.Create(10, 4), 0);
  FillPattern(src, 3);
  // dx -3, sx 5, w 10: destination x 0, source x 8, width 2.
  ASSERT_EQ(dst.Blt(-3, 1, 10, 2, &src, 5, 0, 0), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) {
      // Clipping at the left drops 3 columns and moves the source start from 5 to 8, where a
      // 10-wide source has only columns 8 and 9 left. Destination row 1 takes source row 0, hence
      // y - 1.
      BYTE want = (y >= 1 && y < 3 && x < 2) ? src.GetRow(y - 1)[x + 8] : 0;
      EXPECT_EQ(dst.GetRow(y)[x], want) << x << "," << y;
    }
}

TEST(AlphaPlane, AddSaturatesInWordsAndInTheRowTail) {
  struct Case {
    BYTE d, s, want;
  };
  // 128 + 128 is 256 and would wrap to 0 without saturation, while 100 + 100 sets the top bit at
  // 200 and must not be clamped.
  const Case cases[] = {{200, 100, 255}, {128, 128, 255}, {100, 100, 200}, {0, 255, 255}, {255, 0, 255}, {1, 2, 3}};
  // Widths that put values in the vector part, the four-byte part and the
  // last one to three values of a row.
  for (int w : {1, 2, 3, 4, 5, 7, 16, 17, 19, 35}) {
    for (const Case& c : cases) {
      CAlphaPlane dst, src;
      ASSERT_EQ(dst.Create(w, 2), 0);
      ASSERT_EQ(src.Create(w, 2), 0);
      dst.Fill(c.d);
      src.Fill(c.s);
      ASSERT_EQ(dst.Blt(0, 0, w, 2, &src, 0, 0, 1), 0);
      EXPECT_EQ(Values(dst), std::vector<BYTE>(static_cast<size_t>(w) * 2, c.want)) << "w " << w << " d " << int(c.d);
    }
  }
  // Mixed values against min(d + s, 255).
  std::mt19937 rng(7);
  // Neighbouring values now differ, so a carry leaking from one byte of a word into the next can
  // show. The fixed seed repeats the same data on each run.
  CAlphaPlane dst, src;
  ASSERT_EQ(dst.Create(37, 5), 0);
  ASSERT_EQ(src.Create(37, 5), 0);
  std::vector<BYTE> d(37 * 5), s(37 * 5);
  for (auto& v : d) v = static_cast<BYTE>(rng());
  for (auto& v : s) v = static_cast<BYTE>(rng());
  dst.SetData(d.data(), static_cast<unsigned>(d.size()));
  src.SetData(s.data(), static_cast<unsigned>(s.size()));
  ASSERT_EQ(dst.Blt(0, 0, 37, 5, &src, 0, 0, 1), 0);
  std::vector<BYTE> got = Values(dst);
  for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(got[i], std::min(255, d[i] + s[i])) << i;
}

TEST(AlphaPlane, CopyReplaceSwapsOneValue) {
  CAlphaPlane dst, src;
  ASSERT_EQ(dst.Create(21, 1), 0);
  ASSERT_EQ(src.Create(21, 1), 0);
  for (int x = 0; x < 21; ++x) src.GetRow(0)[x] = static_cast<BYTE>(x % 3 == 0 ? 127 : x % 3 == 1 ? 200 : 5);
  ASSERT_EQ(dst.CopyReplace127(0, 0, 21, 1, &src, 0, 0, 0x140), 0);
  for (int x = 0; x < 21; ++x) EXPECT_EQ(dst.GetRow(0)[x], x % 3 == 0 ? 0x40 : x % 3 == 1 ? 200 : 5) << x;
  // The new value comes before the one to look for. 0x1C8 is cut to 0xC8, so the 200s become 9 and
  // the 127s are now copied unchanged.
  ASSERT_EQ(dst.CopyReplace(0, 0, 21, 1, &src, 0, 0, 9, 0x1C8), 0);
  for (int x = 0; x < 21; ++x) EXPECT_EQ(dst.GetRow(0)[x], x % 3 == 0 ? 127 : x % 3 == 1 ? 9 : 5) << x;
}

TEST(Clipping, ClipRectCases) {
  struct Case {
    int x, y, w, h;
    int ok, vx, vy, vw, vh, cx, cy;
  };
  // In the two large cases, 2147483000 + 2000 passes the int range, while -2147483000 + 2147483600
  // is 600. The first has to miss and the second has to cover all 10 columns.
  const Case cases[] = {
      {0, 0, 10, 10, 1, 0, 0, 10, 10, 0, 0},   // exactly the bitmap
      {-3, -2, 5, 4, 1, 0, 0, 2, 2, 3, 2},     // cut at the left and top
      {8, 7, 5, 5, 1, 8, 7, 2, 3, 0, 0},       // cut at the right and bottom
      {-5, -5, 30, 30, 1, 0, 0, 10, 10, 5, 5}, // larger on every side
      {10, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},      // starts at the right edge
      {-1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},      // ends just left of it
      {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0},       // empty
      {2147483000, 0, 2000, 1, 0, 0, 0, 0, 0, 0, 0},
      {-2147483000, 0, 2147483600, 1, 1, 0, 0, 10, 1, 2147483000, 0},
  };
  for (const Case& c : cases) {
    // ClipRect works in place: x, y, w and h become the visible part, and cx and cy tell how much
    // was cut at the left and top. On a miss w and h come back as 0.
    int x = c.x, y = c.y, w = c.w, h = c.h, cx = -1, cy = -1;
    int ok = CAlphaPlane::ClipRect(10, 10, x, y, w, h, cx, cy);
    EXPECT_EQ(ok, c.ok) << c.x << "," << c.y;
    EXPECT_EQ(w, c.vw);
    EXPECT_EQ(h, c.vh);
    if (ok) {
      EXPECT_EQ(x, c.vx);
      EXPECT_EQ(y, c.vy);
      EXPECT_EQ(cx, c.cx);
      EXPECT_EQ(cy, c.cy);
    }
  }
  int x = 0, y = 0, w = 1, h = 1, cx, cy;
  EXPECT_EQ(CAlphaPlane::ClipRect(0, 10, x, y, w, h, cx, cy), 0);
}

// ClipBlit against its definition: the smallest and largest offsets whose
// destination and source pixels both lie inside their bitmaps.
TEST(Clipping, ClipBlitMatchesTheOffsetDefinition) {
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < 4000; ++i) {
    int dw = pick(0, 12), dh = pick(0, 12), sw = pick(0, 12), shh = pick(0, 12);
    int dx = pick(-15, 15), dy = pick(-15, 15), sx = pick(-15, 15), sy = pick(-15, 15);
    int w = pick(-2, 20), h = pick(-2, 20);
    // The minima start above and the maxima below the offsets tried, so the first match sets all
    // four. If ub is still -1 after the loops, no pixel qualifies and ClipBlit has to return 0.
    int ua = 1 << 30, ub = -1, va = 1 << 30, vb = -1;
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) {
        if (dx + u < 0 || dx + u >= dw || dy + v < 0 || dy + v >= dh) continue;
        if (sx + u < 0 || sx + u >= sw || sy + v < 0 || sy + v >= shh) continue;
        ua = std::min(ua, u);
        ub = std::max(ub, u);
        va = std::min(va, v);
        vb = std::max(vb, v);
      }
    int rdx = dx, rdy = dy, rsx = sx, rsy = sy, rw = w, rh = h;
    int ok = CAlphaPlane::ClipBlit(dw, dh, rdx, rdy, sw, shh, rsx, rsy, rw, rh);
    if (ub < 0) {
      EXPECT_EQ(ok, 0);
      continue;
    }
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(rdx, dx + ua);
    EXPECT_EQ(rdy, dy + va);
    EXPECT_EQ(rsx, sx + ua);
    EXPECT_EQ(rsy, sy + va);
    EXPECT_EQ(rw, ub - ua + 1);
    EXPECT_EQ(rh, vb - va + 1);
  }
  int dx = -3, dy = 0, sx = 5, sy = 0, w = 10, h = 1;
  ASSERT_EQ(CAlphaPlane::ClipBlit(10, 10, dx, dy, 10, 10, sx, sy, w, h), 1);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(sx, 8);
  EXPECT_EQ(w, 2);
}

}  // namespace
