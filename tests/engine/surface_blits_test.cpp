// The surface blits in every format with the vector loops on and off,
// checked against values computed here from the blend formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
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

// A blit rectangle: destination point, size, source point.
struct Rect6 {
  // The cases below are brace-initialised in this order, so reordering the fields would silently
  // change what each case covers.
  int dx, dy, w, h, sx, sy;
};

// Destination 37 x 23, source 29 x 19: odd sizes leave row tails of every
// length. The cases put the rectangle inside, half off every edge of both
// surfaces, wholly off, and over everything.
const Rect6 kRects[] = {
    {3, 2, 20, 15, 4, 1},    // inside
    {-5, 3, 20, 10, 2, 2},   // off the destination's left
    {4, -4, 12, 10, 0, 3},   // off its top
    {30, 5, 20, 10, 1, 1},   // off its right
    {6, 15, 11, 20, 3, 0},   // off its bottom
    {2, 2, 20, 10, -3, 4},   // off the source's left
    {1, 1, 20, 16, 20, 8},   // off the source's right and bottom
    {-10, -10, 100, 100, -4, -6},
    {0, 0, 37, 23, 0, 0},
    {1, 0, 1, 1, 28, 18},    // one pixel, the source's last
    {40, 0, 5, 5, 0, 0},     // wholly off the destination
    {0, 30, 5, 5, 0, 0},
    {0, 0, 5, 5, 29, 0},     // wholly off the source
    {0, 0, -3, 5, 0, 0},     // empty
};

// The literals in kRects are written for these sizes. {1, 0, 1, 1, 28, 18}, for instance, names
// the source's last pixel only while the source is 29 x 19.
constexpr int kDstW = 37, kDstH = 23, kSrcW = 29, kSrcH = 19;

// The offsets (u, v) of a rectangle that land in both surfaces, as one
// rectangle [u0, u1) x [v0, v1); empty when nothing is left.
struct Offsets {
  int u0, u1, v0, v1;
  // A rectangle wholly off a surface gives an end below its start, not just equal to it. {40, 0,
  // 5, 5, 0, 0} has u0 = 0 and u1 = 37 - 40 = -3, hence <= and not ==.
  bool Empty() const { return u1 <= u0 || v1 <= v0; }
};
// An offset u survives when it lies in [0, w), dx + u lies in the destination and sx + u lies in
// the source; v works the same way. For {-5, 3, 20, 10, 2, 2}, u0 = max(0, 5, -2) = 5 and u1 =
// min(20, 42, 27) = 20, so the first drawn pixel reads source column 7. The size parameters exist
// for the StretchBlt test, which passes a source size already scaled to the destination.
Offsets Visible(const Rect6& r, int dw = kDstW, int dh = kDstH, int sw = kSrcW, int sh = kSrcH) {
  Offsets o{std::max({0, -r.dx, -r.sx}), std::min({r.w, dw - r.dx, sw - r.sx}), std::max({0, -r.dy, -r.sy}),
            std::min({r.h, dh - r.dy, sh - r.sy})};
  return o;
}

// One destination and source with copies of the data that the expected values are worked out from.
// The copies are plain row-major arrays, so the index is y times the surface width plus x,
// whatever the surface's pitch.
struct Pair {
  CDirectDrawSurface dst, src;
  std::vector<std::uint32_t> before;  // dst's pixels before the operation
  std::vector<BYTE> plane;            // src's plane, rows of kSrcW
};

// Fills a fresh pair from the caller's generator, so the order of the calls decides the data:
// adding or moving a draw changes the pixels of this and every later case. The ASSERT macros need
// a void function and leave only this one when they fail, not the test that called it.
void MakePair(Pair& p, int format, std::mt19937& rng) {
  surftest::EnsureTables();
  ASSERT_EQ(p.dst.CreateSurface(nullptr, kDstW, kDstH, 2048, format), 0);
  ASSERT_EQ(p.src.CreateSurface(nullptr, kSrcW, kSrcH, 2048, format), 0);
  surftest::FillRandom(p.dst, rng);
  surftest::FillRandom(p.src, rng);
  surftest::FillPlaneRandom(p.src, rng);
  // The colour key on about one pixel in six, in 8888 with and without a
  // top byte, so the key tests meet it.
  for (int y = 0; y < kSrcH; ++y)
    for (int x = 0; x < kSrcW; ++x) {
      if (rng() % 6) continue;
      std::uint32_t key = CDirectDrawSurface::PackColor(format, 0, 255, 0);
      // The two kinds of key pixel tell the blits apart: Blt must treat both as the key, while
      // ScreenBlt compares all 32 bits and must blend the one with the top byte set.
      if (format == 8888 && rng() % 2) key |= 0x5A000000u;
      Put(p.src, x, y, key);
    }
  // Taken after the random fill, because the expected pixels start from this copy and everything
  // outside the clip must still equal it.
  p.before = surftest::Pixels(p.dst);
  for (int y = 0; y < kSrcH; ++y)
    for (int x = 0; x < kSrcW; ++x) p.plane.push_back(p.src.GetAlphaPlane()->GetRow(y)[x]);
}

// --- reference arithmetic --------------------------------------------------

int TableBlendRef(int s, int d, int a) { return a * s / 255 + d - a * d / 255; }
// Shifting by 8 divides by 256 while the weights add up to 255, so this form falls slightly short.
// White over black at alpha 255 gives 65025 >> 8 = 254, and d = 100 at alpha 0 gives 25500 >> 8 =
// 99. That is why uniform groups of 0 or 255 are handled apart from it in ByteRowRef.
int MmxByteRef(int s, int d, int a) { return (d * (255 - a) + s * a) >> 8; }
// Maps 0..255 onto 0 and 2..256, so that alpha 255 becomes a full 256 and the shift by 8 copies
// the source exactly, while alpha 0 still keeps the destination exactly.
int WeightOf(int a) { return a > 0 ? a + 1 : 0; }

// One clipped row of a byte-form blend: bytes of the row's pixels and the
// alpha of each byte. With the vector loops, whole groups of eight bytes
// from the row's start: all-0 groups keep, all-255 groups copy, others take
// the vector formula; the bytes after the last group take the table blend.
std::vector<int> ByteRowRef(const std::vector<int>& d, const std::vector<int>& s, const std::vector<int>& a, bool mmx) {
  std::vector<int> out(d.size());
  // Groups are counted in bytes, not pixels, so in 888 a group ends inside a pixel: 11 pixels are
  // 33 bytes, which make four groups and one byte left over. With the vector loops off there are
  // no groups and the whole row takes the table blend.
  size_t groups = mmx ? d.size() / 8 : 0;
  for (size_t g = 0; g < groups; ++g) {
    // The shortcut needs all eight alphas to agree. One differing byte sends the whole group
    // through the vector formula, even the bytes whose own alpha is 0 or 255.
    bool all0 = true, all255 = true;
    for (size_t k = g * 8; k < g * 8 + 8; ++k) {
      all0 &= a[k] == 0;
      all255 &= a[k] == 255;
    }
    for (size_t k = g * 8; k < g * 8 + 8; ++k) out[k] = all0 ? d[k] : all255 ? s[k] : MmxByteRef(s[k], d[k], a[k]);
  }
  for (size_t k = groups * 8; k < d.size(); ++k) out[k] = TableBlendRef(s[k], d[k], a[k]);
  return out;
}

// ExpectBlend deals with 555 and 565 before it calls this, so anything that is not 888 here is
// 8888.
int BytesOf(int format) { return format == 888 ? 3 : 4; }

// Expected destination after a per-pixel blend of the visible offsets: for
// 16-bit formats a per-pixel weight rule, for the byte formats the row form
// with a per-pixel byte alpha.
std::vector<std::uint32_t> ExpectBlend(const Pair& p, int format, const Rect6& r, bool mmx,
                                       const std::function<int(int)>& weight16,
                                       const std::function<int(int)>& alpha8) {
  // Starting from the old pixels makes the comparison catch writes outside the clipped rectangle
  // as well as wrong values inside it.
  std::vector<std::uint32_t> want = p.before;
  Offsets o = Visible(r);
  if (o.Empty()) return want;
  for (int v = o.v0; v < o.v1; ++v) {
    int dy = r.dy + v, sy = r.sy + v;
    // The mmx flag is not consulted for the 16-bit formats: both loops must give the same result
    // there, pixel by pixel.
    if (format == 555 || format == 565) {
      for (int u = o.u0; u < o.u1; ++u) {
        int dx = r.dx + u, sx = r.sx + u;
        std::uint32_t& d = want[dy * kDstW + dx];
        std::uint32_t s = Get(p.src, sx, sy);
        int W = weight16(p.plane[sy * kSrcW + sx]);
        d = surftest::PerField(format, d, s, [&](int df, int sf, Field) { return (df * (256 - W) + sf * W) >> 8; });
      }
      continue;
    }
    int n = BytesOf(format);
    // One entry per byte, with the pixel's alpha repeated for each of its bytes, because the
    // groups in ByteRowRef run across pixel borders. In 8888 the top byte is blended like the
    // other three.
    std::vector<int> db, sb, ab;
    for (int u = o.u0; u < o.u1; ++u) {
      std::uint32_t d = want[dy * kDstW + r.dx + u], s = Get(p.src, r.sx + u, sy);
      int a = alpha8(p.plane[sy * kSrcW + r.sx + u]);
      for (int k = 0; k < n; ++k) {
        db.push_back((d >> (8 * k)) & 255);
        sb.push_back((s >> (8 * k)) & 255);
        ab.push_back(a);
      }
    }
    std::vector<int> out = ByteRowRef(db, sb, ab, mmx);
    for (int u = o.u0; u < o.u1; ++u) {
      // Puts the bytes back in the order they were taken apart, lowest first. In 888 the unused
      // top byte of the value stays 0.
      std::uint32_t v32 = 0;
      for (int k = 0; k < n; ++k) v32 |= static_cast<std::uint32_t>(out[(u - o.u0) * n + k]) << (8 * k);
      want[dy * kDstW + r.dx + u] = v32;
    }
  }
  return want;
}

// Reports at most five differing pixels, so that one broken loop does not flood the log. The sizes
// are asserted first because the loop indexes both vectors by the same i. The hex switch comes
// after the coordinates, which therefore print in decimal.
void ExpectPixels(const CDirectDrawSurface& s, const std::vector<std::uint32_t>& want) {
  std::vector<std::uint32_t> got = surftest::Pixels(s);
  ASSERT_EQ(got.size(), want.size());
  int bad = 0;
  for (size_t i = 0; i < got.size() && bad < 5; ++i) {
    if (got[i] != want[i]) {
      ++bad;
      ADD_FAILURE() << "pixel (" << i % s.GetWidth() << ", " << i / s.GetWidth() << "): got " << std::hex << got[i]
                    << " want " << want[i];
    }
  }
}

std::string Trace(int format, int mmx, const Rect6& r) {
  return "format " + std::to_string(format) + " mmx " + std::to_string(mmx) + " rect " + std::to_string(r.dx) + "," +
         std::to_string(r.dy) + " " + std::to_string(r.w) + "x" + std::to_string(r.h) + " from " +
         std::to_string(r.sx) + "," + std::to_string(r.sy);
}

// Runs a check for every format, both loop kinds and every rectangle.
template <class Fn>
void ForAll(Fn fn) {
  // The fixed seed makes a failure repeatable. One generator runs through all the combinations, so
  // each gets its own data, and inserting a rectangle changes the data of those after it.
  std::mt19937 rng(7);
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (const Rect6& r : kRects) {
        SCOPED_TRACE(Trace(format, mmx, r));
        // Set up before the surfaces and kept for the whole iteration, so the format and the loop
        // choice hold while fn runs its blits.
        Mode mode(format, mmx);
        Pair p;
        MakePair(p, format, rng);
        fn(p, format, mmx, r);
      }
}

// --- Blt ---------------------------------------------------------------------

TEST(SurfaceBlt, OpaqueAndKeyedCopiesAndTheDirtyRectangle) {
  ForAll([](Pair& p, int format, int, const Rect6& r) {
    // Mode 0 copies every pixel; modes 1 and 5 are both expected to skip the key and otherwise
    // behave alike.
    for (int mode : {0, 1, 5}) {
      // All three modes share one destination. Clearing the mark and restoring the pixels keeps a
      // mode that did nothing from passing on the result of the mode before it.
      p.dst.ClearDirtyRect();
      for (int y = 0; y < kDstH; ++y)
        for (int x = 0; x < kDstW; ++x) Put(p.dst, x, y, p.before[y * kDstW + x]);
      Offsets o = Visible(r);
      int code = p.dst.Blt(r.dx, r.dy, r.w, r.h, &p.src, r.sx, r.sy, mode);
      std::vector<std::uint32_t> want = p.before;
      if (o.Empty()) {
        // A fully clipped blit returns 1 and must leave the surface unmarked.
        EXPECT_EQ(code, 1);
        EXPECT_EQ(p.dst.IsDirty(), 0);
      } else {
        EXPECT_EQ(code, 0);
        RECT d = p.dst.GetDirtyRect();
        // The dirty rectangle covers the clipped area, not the requested one, and its right and
        // bottom are exclusive. {30, 5, 20, 10, 1, 1} is cut to seven columns, so left is 30 and
        // right is 37.
        EXPECT_EQ(d.left, r.dx + o.u0);
        EXPECT_EQ(d.top, r.dy + o.v0);
        EXPECT_EQ(d.right, r.dx + o.u1);
        EXPECT_EQ(d.bottom, r.dy + o.v1);
        for (int v = o.v0; v < o.v1; ++v)
          for (int u = o.u0; u < o.u1; ++u) {
            std::uint32_t s = Get(p.src, r.sx + u, r.sy + v);
            // The key values are spelled out per format instead of being taken from PackColor,
            // which produced the key pixels in the first place.
            bool key = format == 555   ? s == 0x03E0
                       : format == 565 ? s == 0x07E0
                       : format == 888 ? s == 0x00FF00
                                       : (s & 0xFFFFFF) == 0x00FF00;  // the top byte is not examined
            if (mode == 0 || !key) want[(r.dy + v) * kDstW + r.dx + u] = s;
          }
      }
      ExpectPixels(p.dst, want);
    }
  });
}

TEST(SurfaceBlt, PerPixelAlpha) {
  ForAll([](Pair& p, int format, int mmx, const Rect6& r) {
    int code = p.dst.Blt(r.dx, r.dy, r.w, r.h, &p.src, r.sx, r.sy, 2);
    EXPECT_EQ(code, Visible(r).Empty() ? 1 : 0);
    // Mode 2 ignores the colour key: ExpectBlend has no key test, so the green pixels MakePair
    // scattered must blend by their plane value like any other.
    ExpectPixels(p.dst, ExpectBlend(p, format, r, mmx, WeightOf, [](int a) { return a; }));
  });
}

TEST(SurfaceBlt, KeyedCopyOfAGreenHalf) {
  for (int format : surftest::kFormats) {
    SCOPED_TRACE(format);
    Mode mode(format, 1);
    CDirectDrawSurface src, dst;
    ASSERT_EQ(src.Create(8, 2, 2048), 0);
    ASSERT_EQ(dst.Create(8, 2, 2048), 0);
    std::uint32_t green = CDirectDrawSurface::PackColor(format, 0, 255, 0);
    std::uint32_t red = CDirectDrawSurface::PackColor(format, 255, 0, 0);
    std::uint32_t blue = CDirectDrawSurface::PackColor(format, 0, 0, 255);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) {
        Put(src, x, y, x < 4 ? green : blue);
        Put(dst, x, y, red);
      }
    ASSERT_EQ(dst.Blt(0, 0, 8, 2, &src, 0, 0, 1), 0);
    // Row 1 is checked and not row 0, so the step from one row to the next is covered too.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Get(dst, x, 1), x < 4 ? red : blue);
    ASSERT_EQ(dst.Blt(0, 0, 8, 2, &src, 0, 0, 0), 0);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(Get(dst, x, 1), x < 4 ? green : blue);
  }
}

TEST(SurfaceBlt, TransparentPlaneStillGrowsTheDirtyRectangle) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1}) {
      Mode mode(format, mmx);
      CDirectDrawSurface src, dst;
      ASSERT_EQ(src.Create(8, 8, 2048), 0);
      ASSERT_EQ(dst.Create(8, 8, 2048), 0);
      std::mt19937 rng(3);
      surftest::FillRandom(src, rng);
      surftest::FillRandom(dst, rng);
      auto before = surftest::Pixels(dst);
      // The plane is never filled here, so this relies on a new surface having an all-zero plane.
      // Blt still returns 0 and marks columns 2 to 5 and rows 3 to 6, which gives the exclusive
      // bottom of 7.
      ASSERT_EQ(dst.Blt(2, 3, 4, 4, &src, 0, 0, 2), 0);
      EXPECT_EQ(surftest::Pixels(dst), before);
      RECT d = dst.GetDirtyRect();
      EXPECT_EQ(d.left, 2);
      EXPECT_EQ(d.bottom, 7);
    }
}

TEST(SurfaceBlt, EdgeCasesOfTheAlphaForms) {
  surftest::EnsureTables();
  // 565 with plane 1: (d * 254 + s * 2) >> 8 per field, on both paths.
  for (int mmx : {0, 1}) {
    Mode mode(565, mmx);
    CDirectDrawSurface src, dst;
    ASSERT_EQ(src.Create(9, 1, 2048), 0);
    ASSERT_EQ(dst.Create(9, 1, 2048), 0);
    for (int x = 0; x < 9; ++x) {
      Put(src, x, 0, 0xFFFF);
      // 0x1082 has red 2, green 4 and blue 2, dark enough for the small share of white to matter.
      Put(dst, x, 0, 0x0841 * 2);
    }
    src.GetAlphaPlane()->Fill(1);
    ASSERT_EQ(dst.Blt(0, 0, 9, 1, &src, 0, 0, 2), 0);
    // The sums are 570 >> 8 = 2 and 1142 >> 8 = 4. Without the source's share they would be 508 >>
    // 8 = 1 and 1016 >> 8 = 3, so a loop that treated plane 1 as 0 weight for the source would
    // show.
    int r = (2 * 254 + 31 * 2) >> 8, g = (4 * 254 + 63 * 2) >> 8, b = (2 * 254 + 31 * 2) >> 8;
    for (int x = 0; x < 9; ++x) EXPECT_EQ(Get(dst, x, 0), static_cast<std::uint32_t>((r << 11) | (g << 5) | b));
    src.GetAlphaPlane()->Fill(255);
    ASSERT_EQ(dst.Blt(0, 0, 9, 1, &src, 0, 0, 2), 0);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(Get(dst, x, 0), 0xFFFFu);
  }
  // 8888 with the vector loops: three pixels of alpha 255 are copied
  // exactly (one all-255 group, then the table blend of the third).
  {
    Mode mode(8888, 1);
    CDirectDrawSurface src, dst;
    ASSERT_EQ(src.Create(3, 1, 2048), 0);
    ASSERT_EQ(dst.Create(3, 1, 2048), 0);
    // The top byte is set to 0x80 because the exact copy must include it.
    for (int x = 0; x < 3; ++x) Put(src, x, 0, 0x80402010u + x);
    src.GetAlphaPlane()->Fill(255);
    ASSERT_EQ(dst.Blt(0, 0, 3, 1, &src, 0, 0, 2), 0);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Get(dst, x, 0), 0x80402010u + x);
  }
  // 888: alpha 128 of 255 over 0 is 128 by the table, 127 inside a mixed
  // vector group.
  for (int mmx : {0, 1}) {
    Mode mode(888, mmx);
    CDirectDrawSurface src, dst;
    ASSERT_EQ(src.Create(4, 1, 2048), 0);
    ASSERT_EQ(dst.Create(4, 1, 2048), 0);
    for (int x = 0; x < 4; ++x) Put(src, x, 0, 0xFFFFFF);
    src.GetAlphaPlane()->Fill(128);
    ASSERT_EQ(dst.Blt(0, 0, 4, 1, &src, 0, 0, 2), 0);
    // Pixel 0 lies in the first group of eight bytes. That group is neither all 0 nor all 255, so
    // it gives 255 * 128 >> 8 = 127, while the table blend gives 128 * 255 / 255 = 128.
    EXPECT_EQ(Get(dst, 0, 0), mmx ? 0x7F7F7Fu : 0x808080u);
    EXPECT_EQ(Get(dst, 3, 0), 0x808080u);  // bytes 9..11: the table blend
  }
}

TEST(SurfaceBlt, MissingSurfacesAndFormats) {
  Mode mode(565, 1);
  CDirectDrawSurface a, b, empty;
  ASSERT_EQ(a.Create(4, 4, 2048), 0);
  // Given its format explicitly, so it differs from the 565 in force for the other surfaces.
  ASSERT_EQ(b.CreateSurface(nullptr, 4, 4, 2048, 8888), 0);
  // A released surface keeps its format but has no pixels. (One that was
  // never created has format 0 and takes the image path.)
  ASSERT_EQ(empty.Create(4, 4, 2048), 0);
  empty.Release();
  EXPECT_EQ(a.Blt(0, 0, 4, 4, &empty, 0, 0, 0), 3);
  EXPECT_EQ(empty.Blt(0, 0, 4, 4, &a, 0, 0, 0), 3);
  EXPECT_EQ(a.Blt(0, 0, 4, 4, nullptr, 0, 0, 0), 3);
  // Another layout is never read as this one.
  EXPECT_EQ(a.Blt(0, 0, 4, 4, &b, 0, 0, 0), 1);
  // None of the refused calls above may leave a mark on the destination.
  EXPECT_EQ(a.IsDirty(), 0);
  // A surface as its own source is refused with 4 here, although Blt accepts it for the copying
  // modes, as the next test shows.
  EXPECT_EQ(a.InnerAlphaBlt(0, 0, 4, 4, &a, 0, 0), 4);
}

TEST(SurfaceBlt, WithinOneSurfaceOverlappingRectangles) {
  for (int format : surftest::kFormats)
    for (int mode : {0, 1}) {
      SCOPED_TRACE(format);
      Mode m(format, 1);
      CDirectDrawSurface s;
      ASSERT_EQ(s.Create(12, 10, 2048), 0);
      std::mt19937 rng(5);
      surftest::FillRandom(s, rng);
      auto before = surftest::Pixels(s);
      // The source rows 1 to 6 overlap the target rows 3 to 8, down and to the right. A plain
      // top-to-bottom copy would read rows it had already overwritten, so the expected pixels come
      // only from the copy made beforehand.
      ASSERT_EQ(s.Blt(2, 3, 8, 6, &s, 1, 1, mode), 0);
      std::vector<std::uint32_t> want = before;
      for (int v = 0; v < 6; ++v)
        for (int u = 0; u < 8; ++u) {
          std::uint32_t px = before[(1 + v) * 12 + 1 + u];
          // The top byte is masked off in 8888 only, in line with Blt's key test. In the other
          // formats the whole value is compared.
          bool key = (format == 8888 ? px & 0xFFFFFF : px) == CDirectDrawSurface::PackColor(format, 0, 255, 0);
          if (mode == 0 || !key) want[(3 + v) * 12 + 2 + u] = px;
        }
      ExpectPixels(s, want);
    }
}

TEST(SurfaceBlt, InnerAlphaBltWithoutAFormatLogsWhichLoop) {
  for (int mmx : {0, 1}) {
    Mode mode(0, mmx);
    CDirectDrawSurface src, dst;
    ASSERT_EQ(src.Create(4, 4, 2048), 0);
    ASSERT_EQ(dst.Create(4, 4, 2048), 0);
    src.GetAlphaPlane()->Fill(255);
    src.PixelAddress(0, 0)[0] = 9;
    // An unknown format is not an error to the caller: the code is 0, and only the untouched pixel
    // and the log entry show that nothing was drawn.
    EXPECT_EQ(dst.InnerAlphaBlt(0, 0, 4, 4, &src, 0, 0), 0);
    EXPECT_EQ(dst.PixelAddress(0, 0)[0], 0);
    std::string want = std::string("CDirectDrawSurface::InnerAlphaBlt(MMX ") + (mmx ? "on" : "off") +
                       ")で謎のピクセルフォーマットが…";
    // The log text is converted from Shift-JIS because the expected string is UTF-8. Searching for
    // a part leaves room for anything the log puts around the message.
    EXPECT_NE(plat::SjisToUtf8(EngineLog().GetLast()).find(want), std::string::npos);
    // Through Blt the image path blends instead.
    EXPECT_EQ(dst.Blt(0, 0, 4, 4, &src, 0, 0, 2), 0);
    EXPECT_EQ(dst.PixelAddress(0, 0)[0], 9);
  }
}

// --- BitBltAlpha -------------------------------------------------------------

TEST(SurfaceBitBltAlpha, PlaneScaledByAConstant) {
  for (int alpha : {0, 1, 77, 128, 254, 255}) {
    SCOPED_TRACE(alpha);
    // The constant follows the same rule as WeightOf, so 255 becomes 256 and leaves the plane's
    // own weights unchanged.
    int c = alpha > 0 ? alpha + 1 : 0;
    ForAll([&](Pair& p, int format, int mmx, const Rect6& r) {
      int code = p.dst.BitBltAlpha(r.dx, r.dy, r.w, r.h, &p.src, r.sx, r.sy, alpha);
      EXPECT_EQ(code, Visible(r).Empty() ? 1 : 0);
      // Unlike Blt, this call never marks the destination as dirty, even when it draws.
      EXPECT_EQ(p.dst.IsDirty(), 0);
      // The combined weight runs from 0 to 256. With alpha 77 and plane 128 it is 78 * 129 >> 8 =
      // 39. The 16-bit formats use it as it stands; the byte formats need a byte alpha, so 256 is
      // cut to 255 in the call below.
      auto W = [&](int a) { return (c * WeightOf(a)) >> 8; };
      ExpectPixels(p.dst, ExpectBlend(p, format, r, mmx, W, [&](int a) { return std::min(W(a), 255); }));
    });
  }
}

TEST(SurfaceBitBltAlpha, FullAlphaCopiesExactly) {
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1}) {
      Mode mode(format, mmx);
      CDirectDrawSurface src, dst;
      ASSERT_EQ(src.Create(11, 2, 2048), 0);
      ASSERT_EQ(dst.Create(11, 2, 2048), 0);
      std::mt19937 rng(9);
      surftest::FillRandom(src, rng);
      surftest::FillRandom(dst, rng);
      auto before = surftest::Pixels(dst);
      src.GetAlphaPlane()->Fill(255);
      // Constant alpha 0 must keep every pixel although the plane is fully opaque.
      ASSERT_EQ(dst.BitBltAlpha(0, 0, 11, 2, &src, 0, 0, 0), 0);
      EXPECT_EQ(surftest::Pixels(dst), before);
      ASSERT_EQ(dst.BitBltAlpha(0, 0, 11, 2, &src, 0, 0, 255), 0);
      auto want = surftest::Pixels(src);
      // Bit 15 belongs to no colour field in 555. The blend rebuilds the pixel from its fields, so
      // a set bit in the source does not reach the destination.
      if (format == 555)
        for (auto& v : want) v &= 0x7FFF;
      EXPECT_EQ(surftest::Pixels(dst), want);
      EXPECT_EQ(dst.BitBltAlpha(0, 0, 11, 2, &dst, 0, 0, 255), 4);
    }
}

TEST(SurfaceBitBltAlpha, FormatZeroDrawsNothingAndLogsWithoutMmx) {
  surftest::EnsureTables();
  for (int mmx : {0, 1}) {
    Mode mode(0, mmx);
    CDirectDrawSurface src, dst;
    ASSERT_EQ(src.Create(4, 4, 2048), 0);
    ASSERT_EQ(dst.Create(4, 4, 2048), 0);
    src.PixelAddress(0, 0)[0] = 200;
    src.GetAlphaPlane()->Fill(255);
    // A marker entry: with the vector loops on, nothing may be logged, so it must still be the
    // last entry afterwards.
    EngineLog().Write("before");
    EXPECT_EQ(dst.BitBltAlpha(0, 0, 4, 4, &src, 0, 0, 255), 0);
    EXPECT_EQ(dst.PixelAddress(0, 0)[0], 0);
    std::string last = plat::SjisToUtf8(EngineLog().GetLast());
    if (mmx) {
      EXPECT_EQ(last, "before");
    } else {
      EXPECT_NE(last.find("CDirectDrawSurface::BitBltAlpha(MMX off)で謎のピクセルフォーマットが…"), std::string::npos)
          << last;
    }
    // The clip is tested even without a known format: a rectangle off the 4-pixel-wide surface
    // returns 1, not 0.
    EXPECT_EQ(dst.BitBltAlpha(10, 0, 4, 4, &src, 0, 0, 255), 1);
  }
}

// --- ScreenBlt -----------------------------------------------------------------

TEST(SurfaceScreenBlt, ScreenBlendSkipsTheKey) {
  ForAll([](Pair& p, int format, int, const Rect6& r) {
    int code = p.dst.ScreenBlt(r.dx, r.dy, r.w, r.h, &p.src, r.sx, r.sy);
    Offsets o = Visible(r);
    // A fully clipped call returns 3 here, where Blt and BitBltAlpha return 1.
    EXPECT_EQ(code, o.Empty() ? 3 : 0);
    EXPECT_EQ(p.dst.IsDirty(), 0);
    std::vector<std::uint32_t> want = p.before;
    if (!o.Empty()) {
      for (int v = o.v0; v < o.v1; ++v)
        for (int u = o.u0; u < o.u1; ++u) {
          std::uint32_t s = Get(p.src, r.sx + u, r.sy + v);
          // All 32 bits count in 8888, so green with a non-zero top byte is blended, whereas Blt
          // would skip it.
          bool key = format == 8888 ? s == 0x0000FF00u : s == CDirectDrawSurface::PackColor(format, 0, 255, 0);
          if (key) continue;
          std::uint32_t& d = want[(r.dy + v) * kDstW + r.dx + u];
          d = surftest::PerField(format, d, s, [](int df, int sf, Field f) {
            int max = (1 << f.bits) - 1;
            // Adds a share of the room left up to the maximum. The shift rounds down, so the
            // result cannot pass the maximum and no clamp is needed: 128 under 255 gives 128 +
            // (255 * 127 >> 8) = 254.
            return df + ((sf * (max - df)) >> f.bits);
          });
        }
    }
    ExpectPixels(p.dst, want);
  });
}

TEST(SurfaceScreenBlt, WhiteOverBlackGives254) {
  Mode mode(888, 1);
  CDirectDrawSurface src, dst;
  ASSERT_EQ(src.Create(3, 1, 2048), 0);
  ASSERT_EQ(dst.Create(3, 1, 2048), 0);
  Put(src, 0, 0, 0xFFFFFF);
  Put(src, 1, 0, 0xFFFFFF);
  Put(dst, 1, 0, 0xFFFFFF);
  Put(src, 2, 0, 0);
  Put(dst, 2, 0, 0x123456);
  ASSERT_EQ(dst.ScreenBlt(0, 0, 3, 1, &src, 0, 0), 0);
  EXPECT_EQ(Get(dst, 0, 0), 0xFEFEFEu);
  EXPECT_EQ(Get(dst, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(Get(dst, 2, 0), 0x123456u);
  CDirectDrawSurface empty;
  ASSERT_EQ(empty.Create(1, 1, 2048), 0);
  empty.Release();
  // A destination without pixels returns 1 and a source without pixels returns 2, both distinct
  // from the 3 for a clipped call.
  EXPECT_EQ(empty.ScreenBlt(0, 0, 3, 1, &src, 0, 0), 1);
  EXPECT_EQ(dst.ScreenBlt(0, 0, 3, 1, &empty, 0, 0), 2);
}

// --- AddStretchBlt -------------------------------------------------------------

struct Stretch4 {
  int dx, dy, dw, dh;
};
// Against the 29 x 19 source these are an unscaled, a doubled and a shrunk copy, several cut by
// the destination's edges, a single pixel, one wholly off the surface, and two with a size of zero
// or less.
const Stretch4 kStretches[] = {
    {2, 3, 29, 19},  {0, 0, 58, 38}, {5, 2, 13, 7},   {-7, -5, 30, 20}, {20, 10, 40, 40},
    {-50, 0, 60, 9}, {3, 3, 1, 1},   {40, 0, 10, 10}, {0, 0, 0, 10},    {0, 0, 10, -1},
};

TEST(SurfaceAddStretchBlt, NearestScaledSaturatingAdd) {
  std::mt19937 rng(11);
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (int masked : {0, 1})
        for (const Stretch4& r : kStretches) {
          SCOPED_TRACE(std::to_string(format) + " " + std::to_string(r.dx) + "," + std::to_string(r.dy) + " " +
                       std::to_string(r.dw) + "x" + std::to_string(r.dh) + (masked ? " masked" : "") + " mmx " +
                       std::to_string(mmx));
          Mode mode(format, mmx);
          Pair p;
          MakePair(p, format, rng);
          CAlphaPlane mask;
          ASSERT_EQ(mask.Create(kDstW, kDstH), 0);
          // About a third of the mask is exactly 255 and the rest is 0 to 254. Only 255 blocks a
          // pixel; 254 must let the full sum through, with no blending by the mask.
          for (int y = 0; y < kDstH; ++y)
            for (int x = 0; x < kDstW; ++x) mask.GetRow(y)[x] = static_cast<BYTE>(rng() % 3 == 0 ? 255 : rng() % 255);
          int code = masked ? p.dst.AddStretchBltMasked(r.dx, r.dy, r.dw, r.dh, &p.src, &mask)
                            : p.dst.AddStretchBlt(r.dx, r.dy, r.dw, r.dh, &p.src);
          std::vector<std::uint32_t> want = p.before;
          bool any = false;
          if (r.dw > 0 && r.dh > 0) {
            // Steps are 16.16 fixed point, rounded down. Shrinking 29 columns to 13 gives 1900544
            // / 13 = 146195, and the last column reads 12 * 146195 >> 16 = 26. Since u stays below
            // dw, the product stays below 29 * 65536, so the index never leaves the source.
            std::uint32_t stepX = kSrcW * 65536u / r.dw, stepY = kSrcH * 65536u / r.dh;
            for (int v = 0; v < r.dh; ++v)
              for (int u = 0; u < r.dw; ++u) {
                int x = r.dx + u, y = r.dy + v;
                if (x < 0 || y < 0 || x >= kDstW || y >= kDstH) continue;
                // Set before the mask test: a call whose visible pixels are all masked still
                // counts as drawn and returns 0. Here u and v count from the unclipped corner, so
                // clipping must not shift which source pixel is read.
                any = true;
                if (masked && mask.GetRow(y)[x] == 255) continue;
                std::uint32_t s = Get(p.src, static_cast<int>((u * stepX) >> 16), static_cast<int>((v * stepY) >> 16));
                std::uint32_t& d = want[y * kDstW + x];
                d = surftest::PerField(format, d, s,
                                       [](int df, int sf, Field f) { return std::min(df + sf, (1 << f.bits) - 1); });
              }
          }
          EXPECT_EQ(code, any ? 0 : 3);
          EXPECT_EQ(p.dst.IsDirty(), 0);
          ExpectPixels(p.dst, want);
        }
}

TEST(SurfaceAddStretchBlt, DoublingRepeatsEachPixel) {
  for (int format : surftest::kFormats) {
    Mode mode(format, 1);
    CDirectDrawSurface src, dst;
    ASSERT_EQ(src.Create(2, 2, 2048), 0);
    ASSERT_EQ(dst.Create(4, 4, 2048), 0);
    // The green value differs for each of the four source pixels, so a swapped row or column shows
    // up.
    for (int i = 0; i < 4; ++i) Put(src, i % 2, i / 2, CDirectDrawSurface::PackColor(format, 200, 8 * i, 100));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) Put(dst, x, y, CDirectDrawSurface::PackColor(format, 100, 0, 200));
    ASSERT_EQ(dst.AddStretchBlt(0, 0, 4, 4, &src), 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        int i = (y / 2) * 2 + x / 2;
        // In the 8-bit fields red and blue are 100 + 200, which saturates at 255, and green is
        // added to 0. The 16-bit formats add after packing, so their sum is formed from the
        // already shortened fields.
        std::uint32_t want = format == 555 || format == 565
                                 ? surftest::PerField(format, CDirectDrawSurface::PackColor(format, 100, 0, 200),
                                                      CDirectDrawSurface::PackColor(format, 200, 8 * i, 100),
                                                      [](int a, int b, Field f) { return std::min(a + b, (1 << f.bits) - 1); })
                                 : CDirectDrawSurface::PackColor(format, 255, 8 * i, 255);
        EXPECT_EQ(Get(dst, x, y), want) << format << " " << x << "," << y;
      }
  }
}

TEST(SurfaceAddStretchBlt, MissingPixelsAndZeroSizes) {
  Mode mode(565, 1);
  CDirectDrawSurface src, dst, empty;
  ASSERT_EQ(src.Create(2, 2, 2048), 0);
  ASSERT_EQ(dst.Create(4, 4, 2048), 0);
  ASSERT_EQ(empty.Create(1, 1, 2048), 0);
  empty.Release();
  // A zero destination size is refused before anything divides by it.
  EXPECT_EQ(dst.AddStretchBlt(0, 0, 0, 4, &src), 3);
  EXPECT_EQ(dst.AddStretchBlt(0, 0, 4, 0, &src), 3);
  // The null mask does no harm to the outcome: a zero size is answered with 3 first.
  EXPECT_EQ(dst.AddStretchBltMasked(0, 0, 0, 0, &src, nullptr), 3);
  EXPECT_EQ(dst.AddStretchBlt(0, 0, 4, 4, &empty), 2);
  EXPECT_EQ(empty.AddStretchBlt(0, 0, 4, 4, &src), 3);  // nothing of an empty surface is visible
}

// --- StretchBlt ----------------------------------------------------------------

TEST(SurfaceStretchBlt, DeviceStretchWithClipping) {
  struct Case {
    int dx, dy, dw, dh, sx, sy, sw, sh;
  };
  const Case cases[] = {
      {0, 0, 37, 23, 0, 0, 29, 19},  {3, 2, 10, 8, 4, 3, 20, 16}, {-6, -4, 30, 20, 0, 0, 29, 19},
      {20, 10, 40, 30, 2, 2, 10, 8}, {0, 0, 5, 5, 10, 10, 5, 5},  {1, 1, 58, 38, 0, 0, 29, 19},
      {0, 0, 37, 23, 20, 0, 29, 19},
  };
  std::mt19937 rng(13);
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(format) + " mmx " + std::to_string(mmx) + " " + std::to_string(c.dx) + "," +
                     std::to_string(c.dy));
        Mode mode(format, mmx);
        Pair p;
        MakePair(p, format, rng);
        int code = p.dst.StretchBlt(c.dx, c.dy, c.dw, c.dh, &p.src, c.sx, c.sy, c.sw, c.sh);
        // The clip in destination scale, then the source rectangle.
        double rx = static_cast<double>(c.dw) / c.sw, ry = static_cast<double>(c.dh) / c.sh;
        // The source corner is moved into destination units and cut to whole pixels, which can
        // shift it. For {3, 2, 10, 8, 4, 3, 20, 16} the scale is 0.5, so sy = 3 becomes 1.5, then
        // 1, and comes back as row 2 further down.
        Rect6 scaled{c.dx, c.dy, c.dw, c.dh, static_cast<int>(c.sx * rx), static_cast<int>(c.sy * ry)};
        Offsets o = Visible(scaled, kDstW, kDstH, static_cast<int>(kSrcW * rx), static_cast<int>(kSrcH * ry));
        std::vector<std::uint32_t> want = p.before;
        // Stops before the divisions by w and h below, which need a visible area.
        ASSERT_FALSE(o.Empty());
        int left = static_cast<int>((scaled.sx + o.u0) / rx), top = static_cast<int>((scaled.sy + o.v0) / ry);
        int w = o.u1 - o.u0, h = o.v1 - o.v0;
        // Takes the clipped-away part off the source width. For {20, 10, 40, 30, 2, 2, 10, 8} the
        // scale is 4 and 17 of 40 columns remain, so sw = 10 - 23 / 4 = 4.25, cut to 4.
        int sw = static_cast<int>(static_cast<int>(c.sw * rx) / rx - (c.dw - w) / rx);
        int sh = static_cast<int>(static_cast<int>(c.sh * ry) / ry - (c.dh - h) / ry);
        // A source rectangle that runs past the surface or shrinks below one pixel is refused by
        // the device stretch, and the destination must then be unchanged.
        if (left + sw > kSrcW || top + sh > kSrcH || sw < 1 || sh < 1) {
          EXPECT_EQ(code, plat::kDdErrInvalidRect);
        } else {
          EXPECT_EQ(code, 0);
          for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
              // Samples at the centre of each destination pixel: stretching 2 columns to 4 reads
              // 0, 0, 1, 1. The step starts at the clipped corner, unlike in AddStretchBlt.
              int x = left + (2 * i + 1) * sw / (2 * w), y = top + (2 * j + 1) * sh / (2 * h);
              want[(c.dy + o.v0 + j) * kDstW + c.dx + o.u0 + i] = Get(p.src, x, y);
            }
        }
        EXPECT_EQ(p.dst.IsDirty(), 0);
        ExpectPixels(p.dst, want);
      }
}

TEST(SurfaceStretchBlt, RefusedSizes) {
  Mode mode(8888, 1);
  CDirectDrawSurface src, dst;
  ASSERT_EQ(src.Create(4, 4, 2048), 0);
  ASSERT_EQ(dst.Create(4, 4, 2048), 0);
  // A destination size of zero or less returns 1; a zero source size, a fully clipped rectangle
  // and a source without pixels all return 2.
  EXPECT_EQ(dst.StretchBlt(0, 0, 0, 4, &src, 0, 0, 4, 4), 1);
  EXPECT_EQ(dst.StretchBlt(0, 0, 4, -1, &src, 0, 0, 4, 4), 1);
  EXPECT_EQ(dst.StretchBlt(0, 0, 4, 4, &src, 0, 0, 0, 4), 2);
  EXPECT_EQ(dst.StretchBlt(10, 0, 4, 4, &src, 0, 0, 4, 4), 2);
  CDirectDrawSurface empty;
  ASSERT_EQ(empty.Create(1, 1, 2048), 0);
  empty.Release();
  EXPECT_EQ(dst.StretchBlt(0, 0, 4, 4, &empty, 0, 0, 4, 4), 2);
}

TEST(SurfaceStretchBlt, FormatZeroUsesTheImageStretch) {
  Mode mode(0, 1);
  CDirectDrawSurface src, dst;
  ASSERT_EQ(src.Create(2, 1, 2048), 0);
  ASSERT_EQ(dst.Create(4, 2, 2048), 0);
  src.PixelAddress(1, 0)[1] = 99;
  EXPECT_EQ(dst.StretchBlt(0, 0, 4, 2, &src, 0, 0, 2, 1), 0);
  // Destination column 3 comes from source column 1 and column 1 from source column 0, so one set
  // byte is enough to check the doubling.
  EXPECT_EQ(dst.PixelAddress(3, 1)[1], 99);
  EXPECT_EQ(dst.PixelAddress(1, 1)[1], 0);
}

// --- BilinearStretchBlt --------------------------------------------------------

int Lerp565(int a, int b, int t) { return (t * (b - a) + 255 * a + 255) >> 8; }

// Filters the four neighbours across, then down; p10 is the right neighbour and p01 the one below.
// The fractions run from 0 to 255, so the far pixel never gets a weight of 256. Each format rounds
// in its own way, and the branches must not be merged.
std::uint32_t BilinearRef(int format, std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11, int fx,
                          int fy) {
  std::uint32_t out = 0;
  for (Field f : surftest::Fields(format)) {
    if (f.shift == 24) continue;  // 8888 pixels are written as packed colours (top byte 0)
    int a = FieldOf(p00, f), b = FieldOf(p10, f), c = FieldOf(p01, f), d = FieldOf(p11, f), v;
    if (format == 888 || format == 8888) {
      // Each product is divided and cut on its own, so even a flat area can darken: two neighbours
      // of value 1 at fx = 128 give 0 + 0.
      int top = (255 - fx) * a / 255 + fx * b / 255;
      int bottom = (255 - fx) * c / 255 + fx * d / 255;
      v = (255 - fy) * top / 255 + fy * bottom / 255;
    } else if (format == 555) {
      // The weights add up to 255 but the shift divides by 256, so a flat 31 drops to 30 across
      // and 29 down. The 565 branch adds 255 before shifting and keeps 31.
      int top = (a * (255 - fx) + b * fx) >> 8, bottom = (c * (255 - fx) + d * fx) >> 8;
      v = (top * (255 - fy) + bottom * fy) >> 8;
    } else {
      v = Lerp565(Lerp565(a, b, fx), Lerp565(c, d, fx), fy);
    }
    out |= static_cast<std::uint32_t>(v) << f.shift;
  }
  return out;
}

TEST(SurfaceBilinearStretchBlt, FilterOnBothPaths) {
  struct Case {
    int dx, dy, dw, dh, sw, sh;
  };
  const Case cases[] = {
      {0, 0, 37, 23, 29, 19}, {0, 0, 20, 13, 29, 19}, {-5, -3, 30, 20, 29, 19}, {10, 8, 40, 30, 29, 19},
      {3, 1, 17, 9, 11, 7},   {0, 0, 37, 23, 1, 1},   {30, 20, 10, 10, 29, 19},
  };
  std::mt19937 rng(17);
  for (int format : surftest::kFormats)
    for (int mmx : {0, 1})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(format) + " mmx " + std::to_string(mmx) + " " + std::to_string(c.dx) + "," +
                     std::to_string(c.dy) + " " + std::to_string(c.dw) + "x" + std::to_string(c.dh));
        Mode mode(format, mmx);
        Pair p;
        MakePair(p, format, rng);
        // The spare row below the picture takes part in the filter.
        for (int y = kSrcH; y < kSrcH + 2; ++y)
          for (int x = 0; x < kSrcW; ++x) Put(p.src, x, y, surftest::RandomPixel(format, rng));
        // The source position 99, 99 lies outside the picture on purpose: the expected pixels are
        // always read from the source's top left corner, so these two arguments must have no
        // effect.
        ASSERT_EQ(p.dst.BilinearStretchBlt(c.dx, c.dy, c.dw, c.dh, &p.src, 99, 99, c.sw, c.sh), 0);
        std::uint32_t stepX = static_cast<std::uint32_t>(c.sw) * 65536u / c.dw;
        std::uint32_t stepY = static_cast<std::uint32_t>(c.sh) * 65536u / c.dh;
        std::vector<std::uint32_t> want = p.before;
        // Reads raw memory instead of using Get, since the filter reaches one column and one row
        // past the picture.
        auto pixel = [&](int x, int y) {
          // The pixel right of the last column lies in the row's padding or
          // the next row, as the memory holds it.
          const BYTE* b = p.src.Lock() + static_cast<long long>(y) * p.src.GetPitch() + x * surftest::Bpp(format);
          std::uint32_t v = 0;
          // Copies only the pixel's own bytes, leaving the upper bytes of v at 0 for the narrower
          // formats.
          std::memcpy(&v, b, surftest::Bpp(format));
          return v;
        };
        for (int v = 0; v < c.dh; ++v)
          for (int u = 0; u < c.dw; ++u) {
            int x = c.dx + u, y = c.dy + v;
            if (x < 0 || y < 0 || x >= kDstW || y >= kDstH) continue;
            // The upper 16 bits pick the pixel and the next 8 are the fraction. Stretching 29 to
            // 37 gives a step of 51366, so u = 1 lies at pixel 0 with fx = 51366 >> 8 = 200.
            std::uint32_t px = u * stepX, py = v * stepY;
            int ix = static_cast<int>(px >> 16), iy = static_cast<int>(py >> 16);
            int fx = static_cast<int>((px >> 8) & 255), fy = static_cast<int>((py >> 8) & 255);
            std::uint32_t& d = want[y * kDstW + x];
            d = BilinearRef(format, pixel(ix, iy), pixel(ix + 1, iy), pixel(ix, iy + 1), pixel(ix + 1, iy + 1), fx, fy);
          }
        EXPECT_EQ(p.dst.IsDirty(), 0);
        ExpectPixels(p.dst, want);
      }
}

TEST(SurfaceBilinearStretchBlt, Codes) {
  Mode mode(565, 1);
  CDirectDrawSurface src, dst, empty;
  ASSERT_EQ(src.Create(8, 8, 2048), 0);
  ASSERT_EQ(dst.Create(8, 8, 2048), 0);
  ASSERT_EQ(empty.Create(8, 8, 2048), 0);
  empty.Release();
  // A zero destination size counts as success here, whereas AddStretchBlt answers it with 3.
  EXPECT_EQ(dst.BilinearStretchBlt(0, 0, 0, 8, &src, 0, 0, 8, 8), 0);
  EXPECT_EQ(dst.BilinearStretchBlt(0, 0, 8, 0, &src, 0, 0, 8, 8), 0);
  EXPECT_EQ(dst.BilinearStretchBlt(8, 0, 8, 8, &src, 0, 0, 8, 8), 3);
  EXPECT_EQ(empty.BilinearStretchBlt(0, 0, 8, 8, &src, 0, 0, 8, 8), 3);
  EXPECT_EQ(dst.BilinearStretchBlt(0, 0, 8, 8, &empty, 0, 0, 8, 8), 2);
  // An area larger than the source would be read outside it.
  EXPECT_EQ(dst.BilinearStretchBlt(0, 0, 8, 8, &src, 0, 0, 9, 8), 2);
  EXPECT_EQ(dst.BilinearStretchBlt(0, 0, 8, 8, &src, 0, 0, 8, 9), 2);
  // Takes over from the 565 mode for the rest of the test, so it has to come before the surface is
  // created. Without a known format the call returns 0, even with the surface as its own source.
  Mode zero(0, 1);
  CDirectDrawSurface image;
  ASSERT_EQ(image.Create(8, 8, 2048), 0);
  EXPECT_EQ(image.BilinearStretchBlt(0, 0, 8, 8, &image, 0, 0, 8, 8), 0);
}

}  // namespace
