// The 24-bit image counterparts of the drawing primitives (a surface without
// a display format runs them), with the vector loops on and off, checked
// against values computed here from the blend formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "surface_util.h"

namespace {

using surftest::Mode;

// Truncates the two products separately: s = 200, d = 100, a = 77 gives 60 + 100 - 30 = 130. Alpha
// 0 returns d and 255 returns s exactly.
int TableRef(int s, int d, int a) { return a * s / 255 + d - a * d / 255; }
// Takes the starting value first and the target second, the reverse of TableRef. The weights add
// up to 255 but the shift divides by 256, so two equal bytes of 200 give 199 at whatever alpha.
int MixRef(int a, int b, int alpha) { return (a * (255 - alpha) + b * alpha) >> 8; }

// The bytes of an image's picture, rows of 3 * width bytes.
std::vector<BYTE> Bytes(const CDIB& d) {
  std::vector<BYTE> out;
  for (int y = 0; y < d.GetImageHeight(); ++y) {
    const BYTE* row = d.GetRow(y);
    out.insert(out.end(), row, row + 3 * d.GetImageWidth());
  }
  return out;
}

// Writes the picture bytes alone. The padding must keep its zeros, since OutsideUntouched looks
// for them later.
void FillRandom(CDIB& d, std::mt19937& rng) {
  for (int y = 0; y < d.GetImageHeight(); ++y)
    for (int x = 0; x < 3 * d.GetImageWidth(); ++x) d.GetRow(y)[x] = static_cast<BYTE>(rng());
}

// Made as the 24-bit image of a surface without a display format.
struct Image {
  CDirectDrawSurface s;
  Image(int w, int h, std::mt19937& rng) {
    surftest::EnsureTables();
    // EXPECT rather than ASSERT, because the ASSERT macros cannot return from a constructor.
    EXPECT_EQ(s.CreateSurface(nullptr, w, h, 2048, 0), 0);
    EXPECT_EQ(s.GetPixelFormat(), 0);
    FillRandom(s, rng);
  }
};

// Row padding and the two spare rows are still 0.
::testing::AssertionResult OutsideUntouched(const CDIB& d) {
  // Walks the raw buffer by stride instead of calling GetRow, since the two rows after the picture
  // are checked too: picture rows from the end of their pixels, the spare ones from byte 0. A
  // vector loop that writes a whole group past the end of a row shows up here.
  const BYTE* base = d.GetBits();
  int used = d.GetImageWidth() * 3;
  for (int y = 0; y < d.GetImageHeight() + 2; ++y)
    for (int x = y < d.GetImageHeight() ? used : 0; x < d.GetStride(); ++x)
      if (base[static_cast<long long>(y) * d.GetStride() + x] != 0)
        return ::testing::AssertionFailure() << "byte " << x << " of row " << y << " written";
  return ::testing::AssertionSuccess();
}

// A row of 13 pixels has 39 bytes, four groups of eight and a tail of seven, so full-width
// operations reach both the vector loop and its remainder.
constexpr int kW = 13, kH = 9;

struct Rect4 {
  int x, y, w, h;
};
// Includes an overhang at each edge, a rectangle larger than the image, the last pixel alone, one
// that starts just past the right edge and one of zero width.
const Rect4 kRects[] = {{2, 1, 9, 6},     {-4, 2, 9, 5}, {7, 3, 10, 4},  {3, -3, 5, 6}, {1, 6, 11, 8},
                        {-5, -5, 30, 30}, {12, 8, 1, 1}, {13, 0, 4, 4},  {2, 2, 0, 3}};

struct Clipped {
  int x, y, w, h;
};
// {-4, 2, 9, 5} becomes {0, 2, 5, 5}. A rectangle that misses gives all zeros, so callers can test
// the width alone to tell whether something was drawn.
Clipped ClipTo(int bw, int bh, int x, int y, int w, int h) {
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min(x + w, bw), y1 = std::min(y + h, bh);
  if (w <= 0 || h <= 0 || x1 <= x0 || y1 <= y0) return {0, 0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The bytes with a rule applied to byte k (0 blue, 1 green, 2 red) of the
// pixels inside a rectangle.
std::vector<BYTE> Expect(const std::vector<BYTE>& before, int width, const Clipped& c,
                         const std::function<int(int x, int y, int k, int old)>& fn) {
  // Starts from the old bytes, so comparing the whole picture also proves that nothing outside the
  // rectangle changed.
  std::vector<BYTE> out = before;
  for (int y = c.y; y < c.y + c.h; ++y)
    for (int x = c.x; x < c.x + c.w; ++x)
      for (int k = 0; k < 3; ++k) {
        size_t i = (static_cast<size_t>(y) * width + x) * 3 + k;
        out[i] = static_cast<BYTE>(fn(x, y, k, before[i]));
      }
  return out;
}

TEST(DibFillRect, ClippedRectangleAndNoDirtyRectangle) {
  for (int mmx : {0, 1})
    for (const Rect4& r : kRects) {
      SCOPED_TRACE(testing::Message() << "mmx " << mmx << " rect " << r.x << "," << r.y);
      Mode mode(0, mmx);
      std::mt19937 rng(1);
      Image img(kW, kH, rng);
      std::vector<BYTE> before = Bytes(img.s);
      // The surface answers 0 whatever its image did.
      EXPECT_EQ(img.s.FillRect(r.x, r.y, r.w, r.h, 10, 20, 30), 0);
      Clipped c = ClipTo(kW, kH, r.x, r.y, r.w, r.h);
      // The call takes red, green, blue, while the picture stores blue first, hence the reversed
      // order.
      const int colour[3] = {30, 20, 10};
      EXPECT_EQ(Bytes(img.s), Expect(before, kW, c, [&](int, int, int k, int) { return colour[k]; }));
      EXPECT_FALSE(img.s.IsDirty());
      EXPECT_TRUE(OutsideUntouched(img.s));
      // The cast reaches the image's own function, whose answer tells a missed rectangle (1) from
      // a drawn one (0). It runs last because it paints over the picture already checked.
      EXPECT_EQ(static_cast<CDIB&>(img.s).FillRect(r.x, r.y, r.w, r.h, 1, 2, 3), c.w ? 0 : 1);
    }
}

TEST(DibFillRectAlpha, TableBlendTowardTheColour) {
  for (int mmx : {0, 1})
    for (int alpha : {0, 1, 128, 255})
      for (const Rect4& r : kRects) {
        SCOPED_TRACE(testing::Message() << "mmx " << mmx << " alpha " << alpha << " rect " << r.x << "," << r.y);
        Mode mode(0, mmx);
        std::mt19937 rng(2);
        Image img(kW, kH, rng);
        std::vector<BYTE> before = Bytes(img.s);
        Clipped c = ClipTo(kW, kH, r.x, r.y, r.w, r.h);
        // Unlike FillRect, the surface passes on the image's answer here, so a missed rectangle
        // gives 1.
        EXPECT_EQ(img.s.FillRectAlpha(r.x, r.y, r.w, r.h, alpha, 250, 40, 129), c.w ? 0 : 1);
        const int colour[3] = {129, 40, 250};
        // The table result is expected with the vector loops on and off alike. At alpha 128 an old
        // blue byte of 100 goes to 64 + 100 - 50 = 114.
        EXPECT_EQ(Bytes(img.s),
                  Expect(before, kW, c, [&](int, int, int k, int old) { return TableRef(colour[k], old, alpha); }));
        EXPECT_TRUE(OutsideUntouched(img.s));
      }
}

TEST(DibFadeToColor, WholeImage) {
  for (int mmx : {0, 1}) {
    Mode mode(0, mmx);
    std::mt19937 rng(3);
    // 37 pixels make 111 bytes a row: thirteen groups of eight and a tail of seven.
    Image img(37, 3, rng);
    std::vector<BYTE> before = Bytes(img.s);
    ASSERT_EQ(img.s.FadeToColor(77, 1, 2, 3), 0);
    const int colour[3] = {3, 2, 1};
    EXPECT_EQ(Bytes(img.s), Expect(before, 37, {0, 0, 37, 3}, [&](int, int, int k, int old) {
                return TableRef(colour[k], old, 77);
              }));
    EXPECT_TRUE(OutsideUntouched(img.s));
  }
  CDIB none;
  EXPECT_EQ(none.FadeToColor(10, 1, 2, 3), 1);
}

TEST(DibInvert, ThreeBytesOfEveryPixel) {
  std::mt19937 rng(4);
  Image img(kW, kH, rng);
  std::vector<BYTE> before = Bytes(img.s);
  img.s.Invert();
  std::vector<BYTE> got = Bytes(img.s);
  // ~ works on an int, so the cast is needed to cut the result back to a byte, which is 255 minus
  // the old value.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], static_cast<BYTE>(~before[i]));
  EXPECT_TRUE(OutsideUntouched(img.s));
  img.s.Invert();
  EXPECT_EQ(Bytes(img.s), before);
}

TEST(DibNoiseAndPlaneView, DrawNothing) {
  std::mt19937 rng(5);
  Image img(kW, kH, rng);
  std::vector<BYTE> before = Bytes(img.s);
  // The state must still be 7 after Noise: without a display format the call neither draws nor
  // moves the generator on.
  CDirectDrawSurface::SetNoiseState(7);
  EXPECT_EQ(img.s.Noise(0, 0, kW, kH), 0);
  EXPECT_EQ(CDirectDrawSurface::GetNoiseState(), 7u);
  CAlphaPlane plane;
  ASSERT_EQ(plane.Create(kW, kH), 0);
  EXPECT_EQ(img.s.DrawAlphaPlane(0, 0, kW, kH, &plane, 0, 0), 0);
  EXPECT_EQ(Bytes(img.s), before);
}

struct CrossCase {
  int x, y, w, h, sx, sy;
};
// This image and a 13 x 9, b 11 x 7.
const CrossCase kCrossCases[] = {{1, 1, 9, 5, 1, 1},  {0, 0, 13, 9, 0, 0}, {-3, 2, 9, 4, 0, 0}, {6, -2, 9, 6, 2, 0},
                                 {4, 4, 6, 3, -2, -1}, {0, 0, 3, 2, 8, 5},  {-20, 0, 5, 5, 0, 0}};

TEST(DibCrossFadeBlt, BothPathsWithTheGroupShortcuts) {
  for (int mmx : {0, 1})
    for (int alpha : {0, 1, 128, 254, 255})
      for (bool inPlace : {false, true})
        for (const CrossCase& cc : kCrossCases) {
          SCOPED_TRACE(testing::Message() << "mmx " << mmx << " alpha " << alpha << " in place " << inPlace
                                          << " rect " << cc.x << "," << cc.y);
          Mode mode(0, mmx);
          std::mt19937 rng(6);
          Image dst(kW, kH, rng), a(kW, kH, rng), b(11, 7, rng);
          // In place, the first picture is the destination itself, so its bytes have to be saved
          // before the call overwrites them.
          CDirectDrawSurface* pa = inPlace ? &dst.s : &a.s;
          std::vector<BYTE> before = Bytes(dst.s), ba = Bytes(*pa), bb = Bytes(b.s);
          RECT got = dst.s.CrossFadeBlt(pa, cc.x, cc.y, cc.w, cc.h, &b.s, cc.sx, cc.sy, static_cast<unsigned>(alpha));
          // Clips in offsets from the rectangle's corner, against this image and b together. For
          // {4, 4, 6, 3, -2, -1} u runs from 2 to 6 and v from 1 to 3, so the picture changes in 4
          // x 2 pixels at (6, 5).
          int u0 = std::max({0, -cc.x, -cc.sx}), u1 = std::min({cc.w, kW - cc.x, 11 - cc.sx});
          int v0 = std::max({0, -cc.y, -cc.sy}), v1 = std::min({cc.h, kH - cc.y, 7 - cc.sy});
          if (u1 <= u0 || v1 <= v0) {
            // The OR is 0 only if all four edges are 0.
            EXPECT_EQ(got.left | got.top | got.right | got.bottom, 0);
            EXPECT_EQ(Bytes(dst.s), before);
            continue;
          }
          Clipped c{cc.x + u0, cc.y + v0, u1 - u0, v1 - v0};
          // The rectangle comes back for every alpha, 0 and 255 included.
          EXPECT_EQ(got.left, c.x);
          EXPECT_EQ(got.top, c.y);
          EXPECT_EQ(got.right, c.x + c.w);
          EXPECT_EQ(got.bottom, c.y + c.h);
          // Bytes per row that fall into whole groups, counted from the clipped left edge. Nine
          // pixels have 27 bytes: 24 in groups, and the last pixel goes by the table.
          int groups = 3 * c.w / 8 * 8;
          std::vector<BYTE> want = Expect(before, kW, c, [&](int x, int y, int k, int old) {
            int va = ba[(static_cast<size_t>(y) * kW + x) * 3 + k];
            int vb = bb[(static_cast<size_t>(y - cc.y + cc.sy) * 11 + x - cc.x + cc.sx) * 3 + k];
            // At alpha 0 the tail differs from the groups: the table writes the first picture's
            // byte, while a group keeps what this image held. The two agree in place but not when
            // a is a separate picture.
            if (!mmx || (x - c.x) * 3 + k >= groups) return TableRef(vb, va, alpha);
            if (alpha == 0) return old;  // the group is left as this image has it
            if (alpha == 255) return vb;
            return MixRef(va, vb, alpha);
          });
          EXPECT_EQ(Bytes(dst.s), want);
          EXPECT_FALSE(dst.s.IsDirty());
          EXPECT_TRUE(OutsideUntouched(dst.s));
        }
}

TEST(DibCrossFadeBlt, ClipsToTheFirstPictureAndCapsTheAlpha) {
  Mode mode(0, 1);
  std::mt19937 rng(7);
  Image dst(kW, kH, rng), a(5, 4, rng), b(kW, kH, rng);
  std::vector<BYTE> bb = Bytes(b.s), before = Bytes(dst.s);
  // The first picture is read at destination coordinates, so its 5 x 4 size limits the result to
  // right 5 and bottom 4. An alpha of 100000 has to be capped, not cut to its low byte, which
  // would be 160.
  RECT got = dst.s.CrossFadeBlt(&a.s, 1, 1, 12, 8, &b.s, 1, 1, 100000);
  EXPECT_EQ(got.left, 1);
  EXPECT_EQ(got.top, 1);
  EXPECT_EQ(got.right, 5);
  EXPECT_EQ(got.bottom, 4);
  // Counted as 255: b's bytes throughout.
  EXPECT_EQ(Bytes(dst.s), Expect(before, kW, {1, 1, 4, 3}, [&](int x, int y, int k, int) {
              return bb[(static_cast<size_t>(y) * kW + x) * 3 + k];
            }));
  CDIB empty;
  // An empty first picture or a null second one gives an empty rectangle.
  got = static_cast<CDIB&>(dst.s).CrossFadeBlt(&empty, 0, 0, 4, 4, &b.s, 0, 0, 10);
  EXPECT_EQ(got.right, 0);
  got = dst.s.CrossFadeBlt(&a.s, 0, 0, 4, 4, nullptr, 0, 0, 10);
  EXPECT_EQ(got.right, 0);
}

TEST(DibCrossFadeByMap, BothPaths) {
  for (int mmx : {0, 1})
    for (int w : {1, 2, 3, 5, 8, 13, 37}) {
      SCOPED_TRACE(testing::Message() << "mmx " << mmx << " width " << w);
      Mode mode(0, mmx);
      std::mt19937 rng(8 + w);
      Image from(w, 3, rng), to(w, 3, rng), dst(w, 3, rng);
      // One entry per pixel, shared by its three bytes; the 3 is the number of rows, not of
      // colours.
      std::vector<BYTE> map(static_cast<size_t>(w) * 3);
      for (BYTE& m : map) m = static_cast<BYTE>(rng() % 4 == 0 ? 0 : rng() % 4 == 0 ? 255 : rng());
      std::vector<BYTE> bf = Bytes(from.s), bt = Bytes(to.s);
      EXPECT_EQ(dst.s.CrossFadeByMap(&from.s, &to.s, map.data()), 0);
      // Widths 1 and 2 have fewer than eight bytes a row, so they go through the table even with
      // the vector loops on.
      int groups = 3 * w / 8 * 8;
      std::vector<BYTE> want = Expect(bf, w, {0, 0, w, 3}, [&](int x, int y, int k, int) {
        size_t i = (static_cast<size_t>(y) * w + x) * 3 + k;
        int m = map[static_cast<size_t>(y) * w + x];
        // There are no shortcuts for 0 and 255 here, unlike in CrossFadeBlt: in a group a map
        // value of 0 turns a starting byte of 200 into 199, while the table keeps 200.
        return mmx && x * 3 + k < groups ? MixRef(bf[i], bt[i], m) : TableRef(bt[i], bf[i], m);
      });
      EXPECT_EQ(Bytes(dst.s), want);
      EXPECT_FALSE(dst.s.IsDirty());
      EXPECT_TRUE(OutsideUntouched(dst.s));
    }
  std::mt19937 rng(9);
  Image a(4, 4, rng);
  std::vector<BYTE> map(16);
  // A null target picture or a null map is refused with 1.
  EXPECT_EQ(static_cast<CDIB&>(a.s).CrossFadeByMap(&a.s, nullptr, map.data()), 1);
  EXPECT_EQ(static_cast<CDIB&>(a.s).CrossFadeByMap(&a.s, &a.s, nullptr), 1);
}

TEST(DibCrossFadeByMap, ClipsToEveryImage) {
  Mode mode(0, 0);
  std::mt19937 rng(10);
  Image from(10, 6, rng), to(7, 8, rng), dst(12, 5, rng);
  // 60 entries are enough for 10 x 6 as well as 12 x 5, and as all are 200 the result does not
  // depend on which width indexes the map.
  std::vector<BYTE> map(60, 200);
  std::vector<BYTE> before = Bytes(dst.s), bf = Bytes(from.s), bt = Bytes(to.s);
  EXPECT_EQ(dst.s.CrossFadeByMap(&from.s, &to.s, map.data()), 0);
  // The smallest width and height win: 7 from the target picture and 5 from the destination. Each
  // picture is still indexed by its own width.
  EXPECT_EQ(Bytes(dst.s), Expect(before, 12, {0, 0, 7, 5}, [&](int x, int y, int k, int) {
              return TableRef(bt[(static_cast<size_t>(y) * 7 + x) * 3 + k], bf[(static_cast<size_t>(y) * 10 + x) * 3 + k],
                              200);
            }));
  EXPECT_TRUE(OutsideUntouched(dst.s));
}

TEST(DibBltRecolor, KeysInTwentyFourBits) {
  std::mt19937 rng(11);
  Image dst(kW, kH, rng), src(11, 7, rng);
  const BYTE green[3] = {0, 255, 0}, magenta[3] = {255, 0, 255};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 11; ++x) {
      int k = static_cast<int>(rng() % 4);
      // Half of the source pixels become keys, split between green, which is left out, and
      // magenta, which is replaced by the given colour.
      if (k < 2) std::copy(k ? magenta : green, (k ? magenta : green) + 3, src.s.GetRow(y) + x * 3);
    }
  std::vector<BYTE> before = Bytes(dst.s), bs = Bytes(src.s);
  EXPECT_EQ(dst.s.BltRecolor(-2, 3, 12, 9, &src.s, 0, 0, 0, 0, 255), 0);
  // x = -2 drops two source columns, leaving 9 of the 11, and the bottom edge cuts the height to
  // 6, so destination (0, 3) reads source (2, 0).
  std::vector<BYTE> want = Expect(before, kW, {0, 3, 9, 6}, [&](int x, int y, int k, int old) {
    const BYTE* s = &bs[(static_cast<size_t>(y - 3) * 11 + x + 2) * 3];
    if (s[0] == 0 && s[1] == 255 && s[2] == 0) return old;
    // The replacement was passed as red 0, green 0, blue 255, so byte 0 alone is set.
    if (s[0] == 255 && s[1] == 0 && s[2] == 255) return k == 0 ? 255 : 0;
    return static_cast<int>(s[k]);
  });
  EXPECT_EQ(Bytes(dst.s), want);
  EXPECT_FALSE(dst.s.IsDirty());
  EXPECT_TRUE(OutsideUntouched(dst.s));
  EXPECT_EQ(static_cast<CDIB&>(dst.s).BltRecolor(20, 0, 3, 3, &src.s, 0, 0, 1, 2, 3), 1);
}

TEST(DibDrawLine, SkipsOnlyPlaneValue255) {
  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked);
    std::mt19937 rng(12);
    Image img(10, 10, rng);
    CAlphaPlane mask;
    ASSERT_EQ(mask.Create(10, 10), 0);
    // DrawLine reads the image's own plane and DrawLineMasked the one it is given, so the test
    // values go into whichever applies.
    CAlphaPlane* plane = masked ? &mask : img.s.GetAlphaPlane();
    plane->GetRow(5)[2] = 255;
    // 254 and 1 must not change the result: the plane value does not scale the line, it only
    // blocks a pixel when it is 255.
    plane->GetRow(5)[3] = 254;
    plane->GetRow(5)[4] = 1;
    std::vector<BYTE> before = Bytes(img.s);
    int code = masked ? img.s.DrawLineMasked(-5, 5, 5, 5, 150, &mask) : img.s.DrawLine(-5, 5, 5, 5, 150);
    EXPECT_EQ(code, 0);
    // The end point is drawn as well, so the visible part runs from x = 0 to 5, six pixels.
    std::vector<BYTE> want = Expect(before, 10, {0, 5, 6, 1}, [&](int x, int, int, int old) {
      // The line lightens what is there: at 150 an old byte of 100 becomes 150 + 100 - 58 = 192,
      // and the result cannot exceed 255.
      return x == 2 ? old : 150 + old - 150 * old / 255;
    });
    EXPECT_EQ(Bytes(img.s), want);
    EXPECT_TRUE(OutsideUntouched(img.s));
  }
  CDIB none;
  EXPECT_EQ(none.DrawLine(0, 0, 3, 3, 100), 0);  // misses a picture of no size
}

}  // namespace
