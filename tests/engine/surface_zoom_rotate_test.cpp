// Zoomed and rotated blits against reference models written out from their
// formulas: the bilinear filter and blends per format, the positions in
// 16.16, the rotation's inverse mapping and bounding square.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/dib.h"
#include "engine/direct_draw_surface.h"
#include "engine/engine_globals.h"
#include "engine/update_table.h"
#include "surface_util.h"

namespace {

using surftest::Get;
using surftest::Mode;
using surftest::Put;

// Checks zoomed and rotated blits against slow per-pixel models. In the model-based tests, a Mode
// is made first, because surfaces take the display's format when they are created, then a source
// and a destination are filled. Capture copies the destination into a State, a model draws into
// that copy while reading the source surface, and the real blit draws into the surface itself.
// ExpectState then compares pixels and plane, so the capture must come before the blit. Other
// tests work out their expected values by hand, which ties the models' conventions to something
// outside them.
constexpr double kPi = 3.14159265358979323846;

// Both factors must be non-negative, since integer division rounds toward zero and would not be a
// floor below it. M(255, v) gives v back and M(0, v) gives 0, which makes full and zero weights
// exact.
int M(int a, int v) { return a * v / 255; }  // floor(a v / 255)

// The bilinear filter of one channel byte.
int Bilinear(int fx, int fy, int p00, int p10, int p01, int p11) {
  // Each product is floored on its own, so the two weights can lose one step even on a flat area:
  // four neighbours of 100 with fx = 128 give M(127, 100) + M(128, 100) = 49 + 50 = 99. With a
  // fraction of 0 the neighbour comes through unchanged.
  int top = M(255 - fx, p00) + M(fx, p10);
  int bottom = M(255 - fx, p01) + M(fx, p11);
  return M(255 - fy, top) + M(fy, bottom);
}
// The added 255 makes both ends exact: t = 0 gives a, t = 255 gives b, and a flat area keeps its
// value. In between it rounds down after the bias: Lerp(200, 100, 64) = (-6400 + 51000 + 255) >> 8
// = 175. For t in 0..255 the sum is never negative, so the shift is a plain floor.
int Lerp(int a, int b, int t) { return (t * (b - a) + 255 * a + 255) >> 8; }

struct Fl {
  int shift, bits;
};
// Only the colour channels are listed, so 8888 gets the same three fields as 888. Callers treat
// its top byte on their own: ZoomPixel keeps the destination's, while the alpha rotation in
// RotateModel appends it as a fourth field.
std::vector<Fl> ColourFields(int format) {
  switch (format) {
    case 555: return {{0, 5}, {5, 5}, {10, 5}};
    case 565: return {{0, 5}, {5, 6}, {11, 5}};
    default: return {{0, 8}, {8, 8}, {16, 8}};
  }
}
// The mask is built after the shift, from the width alone: 0x07E0 with the 565 field {5, 6} gives
// 63.
int FieldOf(std::uint32_t v, Fl f) { return static_cast<int>((v >> f.shift) & ((1u << f.bits) - 1)); }

// A surface of the format with random pixels and a plane with runs of 0,
// runs of 255 and mixed values.
struct Picture {
  CDirectDrawSurface s;
  Picture(int format, int w, int h, unsigned seed) {
    (void)format;
    // The surface is created in the display's current format, so a matching Mode must be alive
    // already; the format argument does not choose it. EXPECT is used because the ASSERT macros
    // return from the function, which a constructor does not allow.
    EXPECT_EQ(s.Create(w, h, 2048), 0);
    std::mt19937 rng(seed);
    // One generator feeds the pixels first and the plane second. The same seed, size and format
    // therefore give the same picture, and a test that needs two equal destinations relies on
    // that.
    surftest::FillRandom(s, rng);
    surftest::FillPlaneRandom(s, rng);
  }
};

// The alpha plane value at (x, y) with the plane's rows one picture width
// apart (the rows after the last are the plane's spare rows).
int PlaneAt(const CDirectDrawSurface& s, int x, int y) {
  const CAlphaPlane* p = s.GetAlphaPlane();
  // There is no check on x, so one column past the end lands on the first value of the next row:
  // in a plane 23 wide, (23, 0) is index 23, the same as (0, 1). The filter meets this at the last
  // column, where it asks for ix + 1.
  return p->GetData()[static_cast<size_t>(y) * p->GetWidth() + x];
}

// Everything a blit may change: the pixels and the plane.
struct State {
  // Pixels and plane share one order, row by row with w entries a row, so one index names the same
  // spot in both. Neither accessor checks its range; the models clip before they call them.
  std::vector<std::uint32_t> px;
  std::vector<int> plane;
  int w = 0;
  std::uint32_t& At(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
  int& PlaneAt(int x, int y) { return plane[static_cast<size_t>(y) * w + x]; }
};
State Capture(const CDirectDrawSurface& s) {
  State st;
  st.px = surftest::Pixels(s);
  st.w = s.GetWidth();
  // The plane is read by GetRow and cut to the picture's own columns and rows, so a State holds
  // nothing of the spare rows that PlaneAt can reach.
  for (int y = 0; y < s.GetHeight(); ++y)
    for (int x = 0; x < s.GetWidth(); ++x) st.plane.push_back(s.GetAlphaPlane()->GetRow(y)[x]);
  return st;
}
void ExpectState(const CDirectDrawSurface& s, const State& want) {
  State got = Capture(s);
  // The count runs on through both loops. It rises with each mismatch because the comparison comes
  // first in the condition, but only the first five are printed. If the pixels use up the five
  // messages, plane errors appear in the final total alone.
  int bad = 0;
  // The loops run over the wanted sizes, so the State must come from a surface with the same width
  // and height as the one checked.
  for (size_t i = 0; i < want.px.size(); ++i) {
    if (got.px[i] != want.px[i] && bad++ < 5)
      ADD_FAILURE() << "pixel " << i % want.w << "," << i / want.w << " got " << std::hex << got.px[i] << " want "
                    << want.px[i];
  }
  for (size_t i = 0; i < want.plane.size(); ++i) {
    if (got.plane[i] != want.plane[i] && bad++ < 5)
      ADD_FAILURE() << "plane " << i % want.w << "," << i / want.w << " got " << got.plane[i] << " want "
                    << want.plane[i];
  }
  EXPECT_EQ(bad, 0);
}

// --- the zoom model -------------------------------------------------------------

// One destination pixel filtered from source position (px, py) in 16.16 and
// blended with the weight rule: constAlpha 0 draws by the filtered alpha and
// adds it to the plane; 1..255 fades by it; screen screen-blends.
void ZoomPixel(int format, const CDirectDrawSurface& src, std::uint64_t px, std::uint64_t py, std::uint32_t& d,
               int& plane, int constAlpha, bool screen) {
  // The upper bits of a position are the source pixel and the next eight the fraction; the lowest
  // eight are dropped. Position 98304, which is 1.5 pixels, gives ix = 1 and fx = 128.
  int ix = static_cast<int>(px >> 16), iy = static_cast<int>(py >> 16);
  int fx = static_cast<int>((px >> 8) & 255), fy = static_cast<int>((py >> 8) & 255);
  int a00 = PlaneAt(src, ix, iy), a10 = PlaneAt(src, ix + 1, iy);
  int a01 = PlaneAt(src, ix, iy + 1), a11 = PlaneAt(src, ix + 1, iy + 1);
  // The test for drawing looks at the raw plane values, before filtering. In 565 one non-zero
  // neighbour is enough, in the other formats the top-left one decides alone. A pixel that fails
  // keeps both its colour and its plane value.
  bool drawn = format == 565 ? (a00 | a10 | a01 | a11) != 0 : a00 != 0;
  if (!drawn) return;
  int alpha = format == 565 ? Lerp(Lerp(a00, a10, fx), Lerp(a01, a11, fx), fy) : Bilinear(fx, fy, a00, a10, a01, a11);
  int weight = alpha;
  if (constAlpha) {
    // Both factors are raised by one so that the shift by 8 can stand for a division: constAlpha
    // 128 over alpha 100 gives 129 * 101 >> 8 = 50. A filtered alpha of 0 must stay 0, hence the
    // condition, and 255 with 255 would reach 256, hence the cap.
    int g = constAlpha + 1;
    weight = std::min((g * (alpha > 0 ? alpha + 1 : 0)) >> 8, 255);
  }
  std::uint32_t p00 = Get(src, ix, iy), p10 = Get(src, ix + 1, iy), p01 = Get(src, ix, iy + 1),
                p11 = Get(src, ix + 1, iy + 1);
  // The colour loop covers only the low 24 bits, so the destination's top byte is put in first and
  // passes through a zoom unchanged.
  std::uint32_t out = format == 8888 ? (d & 0xFF000000u) : 0;
  for (Fl f : ColourFields(format)) {
    int q00 = FieldOf(p00, f), q10 = FieldOf(p10, f), q01 = FieldOf(p01, f), q11 = FieldOf(p11, f);
    int dv = FieldOf(d, f);
    int c;
    // In 555 the weights add up to 255 but the shift divides by 256, so each pass darkens a little
    // even when the fraction is 0: a field of 31 becomes 7905 >> 8 = 30 across and then 7650 >> 8
    // = 29 down. The model has to keep that loss to agree with the blit.
    if (format == 555) {
      int top = (q00 * (255 - fx) + q10 * fx) >> 8, bottom = (q01 * (255 - fx) + q11 * fx) >> 8;
      c = (top * (255 - fy) + bottom * fy) >> 8;
    } else if (format == 565) {
      c = Lerp(Lerp(q00, q10, fx), Lerp(q01, q11, fx), fy);
    } else {
      c = Bilinear(fx, fy, q00, q10, q01, q11);
    }
    int r;
    if (screen) {
      // Screen moves the destination toward the channel's maximum by the weighted source and
      // cannot pass it. With 8 bits, c = 200, weight 128 and dv = 100: s = 100, and 100 + (100 *
      // 155 >> 8) = 160.
      int max = (1 << f.bits) - 1;
      int s = std::min(c * weight >> 8, 255);
      r = dv + ((s * (max - dv)) >> f.bits);
    } else if (format == 555) {
      // The weights again sum to 255 under a shift by 8, so 31 drawn over 31 gives 30 at any
      // weight. Full weight is thus no exact copy in this format.
      r = (c * weight + dv * (255 - weight)) >> 8;
    } else if (format == 565) {
      r = Lerp(dv, c, weight);
    } else {
      // A weight of 0 leaves dv and 255 gives c exactly. In between, both products are floored
      // before the subtraction: weight 128, c = 200, dv = 100 gives 100 + 100 - 50 = 150.
      r = M(weight, c) + dv - M(weight, dv);
    }
    out |= static_cast<std::uint32_t>(r) << f.shift;
  }
  d = out;
  // The plane gains the filtered alpha itself, not a blend of it, and stops at 255. With a
  // constant alpha the plane is left alone.
  if (!constAlpha) plane = std::min(plane + alpha, 255);
}

// Fills the scaled rectangle pixel by pixel and gives each its source position in 16.16. The
// scaled size must be at least 1 x 1, since it divides the steps; cases that return an error code
// must not come here.
void ZoomAlphaModel(int format, State& st, int dstW, int dstH, const CDirectDrawSurface& src, int dx, int dy,
                    int zoom) {
  int sw = src.GetWidth(), sh = src.GetHeight();
  int dw = zoom * sw / 1024, dh = zoom * sh / 1024;
  // The step is rounded down, so the last column stays inside the source. A width of 23 at zoom
  // 1536 gives dw = 34 and a step of 44333; column 33 then sits at 1462989, which is source pixel
  // 22.
  std::uint32_t stepX = static_cast<std::uint32_t>(sw) * 65536u / static_cast<std::uint32_t>(dw);
  std::uint32_t stepY = static_cast<std::uint32_t>(sh) * 65536u / static_cast<std::uint32_t>(dh);
  for (int v = 0; v < dh; ++v)
    for (int u = 0; u < dw; ++u) {
      int x = dx + u, y = dy + v;
      // Clipping skips pixels but does not shift the source: with dx = -7 the first visible column
      // is u = 7, and its position is still 7 steps in.
      if (x < 0 || y < 0 || x >= dstW || y >= dstH) continue;
      ZoomPixel(format, src, static_cast<std::uint64_t>(u) * stepX, static_cast<std::uint64_t>(v) * stepY, st.At(x, y),
                st.PlaneAt(x, y), 0, false);
    }
}

// Draws a rectangle of the source, scaled, with a constant alpha or as a screen blend. Positions
// are counted from the origin of the whole scaled bitmap and not from the rectangle, so the
// rectangle's scaled corner and the step are rounded separately.
void ZoomConstModel(int format, State& st, int dstW, int dstH, const CDirectDrawSurface& src, int dx, int dy, int sx,
                    int sy, int w, int h, int zoom, int alpha, bool screen) {
  int sw = src.GetWidth(), sh = src.GetHeight();
  // Only the right and bottom are cut here. A negative sx keeps its width, and the columns before
  // the bitmap fall away later through the test on X.
  if (sx + w > sw) w = sw - sx;
  if (sy + h > sh) h = sh - sy;
  // Sizes are scaled in float and cut toward zero, unlike the whole-number division of the alpha
  // zoom. At zoom 1300 a start of -4 becomes -5.08 and so ox = -5, while a width of 12 becomes 15.
  float s = static_cast<float>(zoom) / 1024.0f;
  int dw = static_cast<int>(static_cast<float>(w) * s), dh = static_cast<int>(static_cast<float>(h) * s);
  int bw = static_cast<int>(static_cast<float>(sw) * s), bh = static_cast<int>(static_cast<float>(sh) * s);
  int ox = static_cast<int>(static_cast<float>(sx) * s), oy = static_cast<int>(static_cast<float>(sy) * s);
  std::uint32_t stepX = static_cast<std::uint32_t>(w) * 65536u / static_cast<std::uint32_t>(dw);
  std::uint32_t stepY = static_cast<std::uint32_t>(h) * 65536u / static_cast<std::uint32_t>(dh);
  for (int v = 0; v < dh; ++v)
    for (int u = 0; u < dw; ++u) {
      // Inside the destination and inside the scaled source bitmap.
      int x = dx + u, y = dy + v, X = ox + u, Y = oy + v;
      // X and Y have to be tested for negative values before the next line, where the cast to
      // unsigned would turn them into huge positions.
      if (x < 0 || y < 0 || x >= dstW || y >= dstH || X < 0 || Y < 0 || X >= bw || Y >= bh) continue;
      // The step comes from the rectangle's own rounded size, so it can be too large for the
      // bitmap. For one pixel at sx = 20 and zoom 1536, dw is 1, the step is 65536 and ox is 30;
      // the position is source pixel 30 in a picture 23 wide.
      std::uint64_t px = static_cast<std::uint64_t>(X) * stepX, py = static_cast<std::uint64_t>(Y) * stepY;
      // Positions past the source's edge are not drawn.
      if ((px >> 16) >= static_cast<std::uint64_t>(sw) || (py >> 16) >= static_cast<std::uint64_t>(sh)) continue;
      ZoomPixel(format, src, px, py, st.At(x, y), st.PlaneAt(x, y), alpha, screen);
    }
}

// --- the rotation model ----------------------------------------------------------

enum Kind { kKeyed, kMasked, kAlpha };

// The key is full green with no red or blue, compared exactly. For the 8-bit channels the top byte
// is masked off, so 0x7F00FF00 is a key pixel as well.
bool IsKeyPixel(int format, std::uint32_t v) {
  switch (format) {
    case 555: return v == 0x03E0;
    case 565: return v == 0x07E0;
    default: return (v & 0xFFFFFF) == 0x00FF00;
  }
}

// Returns the code the blit should give and draws into st only when that is 0. It walks the
// bounding square in the destination and maps each pixel back into the source, so the result has
// no holes at any angle or zoom.
int RotateModel(Kind kind, int format, State& st, int dstW, int dstH, const CDirectDrawSurface& src, int dx, int dy,
                int sx, int sy, int w, int h, int angle, float zoom, int px, int py, const CAlphaPlane* mask) {
  // Written as a negated comparison so that a NaN zoom is refused too; zoom < 4 would let it
  // through.
  if (!(zoom >= 4)) return 1;
  // A full turn is 1024 steps, and the mask also wraps negative angles: -200 becomes 824.
  int j = angle & 1023;
  // Sine and cosine are kept as whole 1024ths, cut toward zero: an eighth of a turn gives 724 for
  // both. The cut shifts source positions slightly, so using the exact values could pick other
  // pixels.
  long long S = static_cast<long long>(1024.0 * std::sin(j * 2 * kPi / 1024));
  long long C = static_cast<long long>(1024.0 * std::cos(j * 2 * kPi / 1024));
  long long m;
  // The keyed and masked forms turn about the rectangle's middle and ignore the pivot passed in.
  // Half the longer side, scaled, is then the reach m.
  if (kind != kAlpha) {
    px = w / 2;
    py = h / 2;
    m = std::max(static_cast<long long>(zoom * static_cast<float>(w) / 2048.0f),
                 static_cast<long long>(zoom * static_cast<float>(h) / 2048.0f));
  } else {
    // The value -1024 asks for the middle, separately for each axis, so one coordinate can be
    // given and the other left to default.
    if (px == -1024) px = w / 2;
    if (py == -1024) py = h / 2;
    // With a free pivot the reach is the distance to the farther side. For 30 x 20 at zoom 700 and
    // pivot (5, 17), the sides give 17 and 11, so m = 17 and R = 24.
    m = std::max(static_cast<long long>(zoom * static_cast<float>(std::max(px, w - px)) / 1024.0f),
                 static_cast<long long>(zoom * static_cast<float>(std::max(py, h - py)) / 1024.0f));
  }
  long long R = static_cast<long long>(std::sqrt(2.0 * m * m));
  long long cx = dx + px, cy = dy + py;
  if (cx - R > dstW || cy - R > dstH || cx + R < 0 || cy + R < 0) return 2;
  // The inverse rotation about the centre. C and S are in 1024ths and so is the zoom, so their
  // quotient undoes turn and scale together. At angle 0 and zoom 1024 it is simply px + X.
  auto U = [&](long long x, long long y) {
    double X = static_cast<double>(x - cx), Y = static_cast<double>(y - cy);
    return static_cast<long long>((px + (C * X + S * Y) / zoom) * 65536.0);
  };
  auto V = [&](long long x, long long y) {
    double X = static_cast<double>(x - cx), Y = static_cast<double>(y - cy);
    return static_cast<long long>((py + (C * Y - S * X) / zoom) * 65536.0);
  };
  // Positions are built from the value at (0, 0) plus whole steps, as a running sum would give
  // them. Each step is cut to 16.16 once and that error grows with x and y, so calling U and V for
  // every pixel instead could choose a neighbouring source pixel.
  long long u00 = U(0, 0), v00 = V(0, 0), dux = U(1, 0) - u00, duy = U(0, 1) - u00, dvx = V(1, 0) - v00,
            dvy = V(0, 1) - v00;
  // The square is half open: column cx + R and row cy + R are not drawn.
  for (long long y = std::max(cy - R, 0LL); y < std::min(cy + R, static_cast<long long>(dstH)); ++y)
    for (long long x = std::max(cx - R, 0LL); x < std::min(cx + R, static_cast<long long>(dstW)); ++x) {
      long long u = u00 + x * dux + y * duy, v = v00 + x * dvx + y * dvy;
      // The rectangle test is made in 16.16, before the shift, so a position just left of it, such
      // as -1, is refused. A width or height of 0 or less lets nothing through.
      if (u < 0 || v < 0 || u >= w * 65536LL || v >= h * 65536LL) continue;
      int su = sx + static_cast<int>(u >> 16), sv = sy + static_cast<int>(v >> 16);
      // A second test against the bitmap itself, since the rectangle may start before the source
      // or reach past it.
      if (su < 0 || sv < 0 || su >= src.GetWidth() || sv >= src.GetHeight()) continue;
      std::uint32_t s = Get(src, su, sv);
      std::uint32_t& d = st.At(static_cast<int>(x), static_cast<int>(y));
      // The alpha form takes the nearest source pixel's own plane value, without filtering. It
      // does not look at the key and does not write the destination's plane.
      if (kind == kAlpha) {
        int a = PlaneAt(src, su, sv);
        std::uint32_t out = 0;
        std::vector<Fl> fields = ColourFields(format);
        if (format == 8888) fields.push_back({24, 8});
        for (Fl f : fields) {
          int sv8 = FieldOf(s, f), dv = FieldOf(d, f), r;
          if (format == 555 || format == 565) {
            // Raising non-zero alphas by one makes the ends exact: 255 becomes 256 and copies the
            // source, 0 keeps the destination. With a = 127, dv = 10 and a source field of 30, the
            // result is 20.
            int wgt = a > 0 ? a + 1 : 0;
            r = (dv * (256 - wgt) + sv8 * wgt) >> 8;
          } else {
            r = M(a, sv8) + dv - M(a, dv);
          }
          out |= static_cast<std::uint32_t>(r) << f.shift;
        }
        d = out;
        continue;
      }
      if (IsKeyPixel(format, s)) continue;
      // The mask is read at destination coordinates, not source ones. Only 255 blocks a pixel, and
      // pixels beyond the mask's size, or with no mask at all, are drawn.
      if (kind == kMasked && mask && y < mask->GetHeight() && x < mask->GetWidth() &&
          mask->GetRow(static_cast<int>(y))[x] == 255)
        continue;
      d = s;
    }
  return 0;
}

// Sprinkles the colour key over a picture.
void AddKeys(CDirectDrawSurface& s, int format, std::mt19937& rng) {
  // In 8888 the key pixels get a random top byte, which a blit comparing all 32 bits would fail to
  // recognise.
  std::uint32_t key = format == 555 ? 0x03E0 : format == 565 ? 0x07E0 : 0x00FF00;
  for (int y = 0; y < s.GetHeight(); ++y)
    for (int x = 0; x < s.GetWidth(); ++x)
      if (rng() % 5 == 0) Put(s, x, y, key | (format == 8888 ? (rng() & 0xFF000000u) : 0));
}

class ZoomRotate : public ::testing::Test {
 protected:
  void SetUp() override {
    surftest::EnsureTables();
    // The update table is shared by the whole process, so it is built only while it is still empty
    // and an existing one is left as it is.
    if (UpdateTable().GetWidth() == 0) UpdateTable().Build(16, 16);
  }
};

// ============================================================================
// ZoomBltAlpha
// ============================================================================

TEST_F(ZoomRotate, ZoomBltAlphaMatchesTheFilterInEveryFormatAndPlacement) {
  struct Case {
    int dx, dy, zoom;
  };
  // Inside, and cut at the left, top, right and bottom and at two corners;
  // halving, identity, 150 %, odd factors, doubling.
  const Case cases[] = {{3, 2, 1024}, {5, 4, 512}, {1, 1, 1536}, {-7, 3, 1536}, {4, -6, 1536}, {30, 6, 1536},
                        {6, 28, 1536}, {-9, -5, 700}, {25, 20, 2048}, {0, 0, 333}, {2, 1, 1100}};
  for (int format : surftest::kFormats) {
    // Both settings of the vector loops are held to the same model, so they must agree with each
    // other to the last bit.
    for (int mmx : {0, 1}) {
      Mode mode(format, mmx);
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << format << " mmx " << mmx << " at " << c.dx << "," << c.dy << " zoom " << c.zoom);
        Picture src(format, 23, 17, 7 + c.zoom);
        Picture dst(format, 41, 37, 99 + c.dx);
        State want = Capture(dst.s);
        ZoomAlphaModel(format, want, 41, 37, src.s, c.dx, c.dy, c.zoom);
        EXPECT_EQ(dst.s.ZoomBltAlpha(c.dx, c.dy, &src.s, c.zoom), 0);
        ExpectState(dst.s, want);
        EXPECT_EQ(dst.s.IsDirty(), 0);
      }
    }
  }
}

TEST_F(ZoomRotate, ZoomBltAlphaOfALargePictureMatchesTheFilter) {
  // Wide rows run through the vector loops (both widths) and their tails.
  for (int format : surftest::kFormats)
  for (int mmx : {0, 1}) {
    Mode mode(format, mmx);
    SCOPED_TRACE(testing::Message() << format << " mmx " << mmx);
    Picture src(format, 203, 61, 3);
    Picture dst(format, 317, 97, 4);
    State want = Capture(dst.s);
    // The scaled picture is 305 x 91, so 302 columns are visible, with 15 free columns to the
    // right and 4 free rows below. A loop that writes past the end of its row shows up there.
    ZoomAlphaModel(format, want, 317, 97, src.s, -3, 2, 1543);
    EXPECT_EQ(dst.s.ZoomBltAlpha(-3, 2, &src.s, 1543), 0);
    ExpectState(dst.s, want);
  }
}

TEST_F(ZoomRotate, ZoomBltAlphaAtFullSizeCopiesAnOpaquePictureIn888) {
  Mode mode(888, 1);
  Picture src(888, 19, 9, 1);
  src.s.GetAlphaPlane()->Fill(255);
  Picture dst(888, 25, 12, 2);
  // The plane starts at 0 so that the 255 checked below must come from the blit and not from what
  // was there before.
  dst.s.GetAlphaPlane()->Fill(0);
  ASSERT_EQ(dst.s.ZoomBltAlpha(3, 2, &src.s, 1024), 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 19; ++x) {
      ASSERT_EQ(Get(dst.s, 3 + x, 2 + y), Get(src.s, x, y)) << x << "," << y;
      ASSERT_EQ(dst.s.GetAlphaPlane()->GetRow(2 + y)[3 + x], 255);
    }
  EXPECT_EQ(dst.s.GetAlphaPlane()->GetRow(0)[0], 0);
}

TEST_F(ZoomRotate, ZoomBltAlphaAtHalfSizeTakesEverySecondPixel) {
  Mode mode(888, 0);
  Picture src(888, 20, 14, 5);
  src.s.GetAlphaPlane()->Fill(255);
  Picture dst(888, 16, 16, 6);
  State before = Capture(dst.s);
  ASSERT_EQ(dst.s.ZoomBltAlpha(1, 1, &src.s, 512), 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The scaled size is 10 x 7 and the step exactly two pixels. All fractions are 0, so the
      // result is a selection of pixels with no averaging.
      bool inside = x >= 1 && x < 11 && y >= 1 && y < 8;
      std::uint32_t want = inside ? Get(src.s, (x - 1) * 2, (y - 1) * 2) : before.At(x, y);
      ASSERT_EQ(Get(dst.s, x, y), want) << x << "," << y;
    }
}

TEST_F(ZoomRotate, TopLeftAlphaDecidesIn888AndAnyNeighbourIn565) {
  // Plane 0 at the left column, 255 at the right. At twice the size the
  // odd destination columns sit halfway between them (fx = 128).
  for (int format : {888, 565}) {
    Mode mode(format, 1);
    SCOPED_TRACE(format);
    CDirectDrawSurface src, dst;
    ASSERT_EQ(src.Create(2, 2, 2048), 0);
    ASSERT_EQ(dst.Create(4, 4, 2048), 0);
    for (int y = 0; y < 2; ++y) {
      src.GetAlphaPlane()->GetRow(y)[0] = 0;
      src.GetAlphaPlane()->GetRow(y)[1] = 255;
      for (int x = 0; x < 2; ++x) Put(src, x, y, CDirectDrawSurface::PackColor(format, 255, 255, 255));
    }
    ASSERT_EQ(dst.ZoomBltAlpha(0, 0, &src, 2048), 0);
    if (format == 888) {
      // A skipped pixel shows the zero that a newly created surface and plane start with; the
      // destination is never filled here.
      EXPECT_EQ(Get(dst, 1, 0), 0u);
      EXPECT_EQ(dst.GetAlphaPlane()->GetRow(0)[1], 0);
    } else {
      EXPECT_NE(Get(dst, 1, 0), 0u);
      // alpha = lerp(0, 255, 128) = 128; white's red field: lerp(0, 31, 128) = 16.
      EXPECT_EQ(dst.GetAlphaPlane()->GetRow(0)[1], 128);
      EXPECT_EQ((Get(dst, 1, 0) >> 11) & 31, static_cast<std::uint32_t>(Lerp(0, Lerp(31, 31, 128), 128)));
    }
    // Column 2 lies on the opaque pixel in both formats.
    EXPECT_EQ(dst.GetAlphaPlane()->GetRow(0)[2], 255);
  }
}

TEST_F(ZoomRotate, DestinationPlaneSaturates) {
  for (int format : surftest::kFormats) {
    Mode mode(format, 1);
    SCOPED_TRACE(format);
    Picture src(format, 8, 8, 1);
    src.s.GetAlphaPlane()->Fill(100);
    Picture dst(format, 8, 8, 2);
    dst.s.GetAlphaPlane()->Fill(200);
    ASSERT_EQ(dst.s.ZoomBltAlpha(0, 0, &src.s, 1024), 0);
    // The filtered alpha is 100 (every neighbour 100, fractions 0).
    EXPECT_EQ(dst.s.GetAlphaPlane()->GetRow(3)[3], 255);
    EXPECT_EQ(dst.s.GetAlphaPlane()->GetRow(7)[7], 255);
    // The second round ends below the cap, so a blit that simply set the plane to 255 would fail.
    dst.s.GetAlphaPlane()->Fill(100);
    ASSERT_EQ(dst.s.ZoomBltAlpha(0, 0, &src.s, 1024), 0);
    EXPECT_EQ(dst.s.GetAlphaPlane()->GetRow(3)[3], 200);
  }
}

TEST_F(ZoomRotate, ZoomBltAlphaCodes) {
  for (int format : surftest::kFormats) {
    Mode mode(format, 1);
    SCOPED_TRACE(format);
    Picture src(format, 100, 10, 1), dst(format, 20, 20, 2);
    State before = Capture(dst.s);
    // The height would be 0 as well, 10 / 1024, so the answer 1 also shows that the width is
    // tested first.
    EXPECT_EQ(dst.s.ZoomBltAlpha(0, 0, &src.s, 1), 1);      // 100 / 1024 = 0 wide
    Picture flat(format, 100, 1, 3);
    EXPECT_EQ(dst.s.ZoomBltAlpha(0, 0, &flat.s, 512), 2);   // 50 x 0
    EXPECT_EQ(dst.s.ZoomBltAlpha(20, 0, &src.s, 1024), 3);  // just right of the surface
    EXPECT_EQ(dst.s.ZoomBltAlpha(-100, 0, &src.s, 1024), 3);
    EXPECT_EQ(dst.s.ZoomBltAlpha(0, 20, &src.s, 1024), 3);
    EXPECT_EQ(dst.s.ZoomBltAlpha(0, -10, &src.s, 1024), 3);
    // A negative zoom gives a negative size, which is not the zero of codes 1 and 2; it is
    // reported like a picture that misses the surface.
    EXPECT_EQ(dst.s.ZoomBltAlpha(0, 0, &src.s, -1024), 3);
    EXPECT_EQ(dst.s.ZoomBltAlpha(0, 0, nullptr, 1024), 2);
    // A surface never created has no display format: the image path, whose
    // source (the surface's own image part) is 0 wide.
    CDirectDrawSurface empty;
    EXPECT_EQ(empty.ZoomBltAlpha(0, 0, &src.s, 1024), 1);
    ExpectState(dst.s, before);
  }
  // A source in another format counts as no source pixels.
  CDirectDrawSurface a, b;
  {
    // The inner block ends the 565 mode before the 8888 one begins, while the surface keeps the
    // format it was created in.
    Mode mode(565, 1);
    ASSERT_EQ(a.Create(8, 8, 2048), 0);
  }
  Mode mode(8888, 1);
  ASSERT_EQ(b.Create(8, 8, 2048), 0);
  EXPECT_EQ(b.ZoomBltAlpha(0, 0, &a, 1024), 2);
}

// The 24-bit image counterpart, also reached through a surface without a
// display format.
TEST_F(ZoomRotate, ImageZoomBltAlphaMatchesThe888Filter) {
  Mode mode888(888, 1);
  Picture ref(888, 23, 17, 11), refDst(888, 31, 29, 12);
  State want = Capture(refDst.s);
  ZoomAlphaModel(888, want, 31, 29, ref.s, -2, 3, 1300);
  // The same pixels and planes in two images.
  CDIB src, dst;
  ASSERT_EQ(src.Create(23, 17, 1, 24), 0);
  ASSERT_EQ(dst.Create(31, 29, 1, 24), 0);
  auto copyIn = [](CDIB& image, const CDirectDrawSurface& s) {
    for (int y = 0; y < s.GetHeight(); ++y) {
      // Rows are copied one at a time because surface and image may pad them differently; only the
      // three bytes of each visible pixel are moved.
      std::memcpy(image.GetRow(y), s.Lock() + y * s.GetPitch(), static_cast<size_t>(s.GetWidth()) * 3);
      std::memcpy(image.GetAlphaPlane()->GetRow(y), s.GetAlphaPlane()->GetRow(y), static_cast<size_t>(s.GetWidth()));
    }
  };
  copyIn(src, ref.s);
  copyIn(dst, refDst.s);
  ASSERT_EQ(dst.ZoomBltAlpha(-2, 3, &src, 1300), 0);
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 31; ++x) {
      const BYTE* p = dst.PixelAddress(x, y);
      std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
      ASSERT_EQ(v, want.At(x, y)) << x << "," << y;
      ASSERT_EQ(dst.GetAlphaPlane()->GetRow(y)[x], want.PlaneAt(x, y)) << x << "," << y;
    }
  EXPECT_EQ(dst.ZoomBltAlpha(0, 0, &src, 1), 1);
  EXPECT_EQ(dst.ZoomBltAlpha(40, 0, &src, 1024), 3);
  CDIB none;
  EXPECT_EQ(dst.ZoomBltAlpha(0, 0, &none, 1024), 1);  // 0 wide
  // This mode sits inside the 888 one. They are undone in reverse order, so 888 comes back first
  // and then the format that was set before the test.
  Mode mode0(0, 1);
  CDirectDrawSurface s0, d0;
  ASSERT_EQ(s0.Create(4, 4, 2048), 0);
  ASSERT_EQ(d0.Create(4, 4, 2048), 0);
  s0.GetAlphaPlane()->Fill(255);
  // Twelve bytes are the four 3-byte pixels of row 1, so byte 5, checked below, belongs to its
  // second pixel.
  std::memset(s0.GetRow(1), 200, 12);
  EXPECT_EQ(d0.ZoomBltAlpha(0, 0, &s0, 1024), 0);
  EXPECT_EQ(d0.GetRow(1)[5], 200);
  EXPECT_EQ(d0.GetAlphaPlane()->GetRow(1)[1], 255);
}

// ============================================================================
// ZoomBltConstAlpha
// ============================================================================

TEST_F(ZoomRotate, ZoomBltConstAlphaMatchesTheFilterInEveryFormat) {
  struct Case {
    int dx, dy, sx, sy, w, h, zoom, alpha;
  };
  const Case cases[] = {
      {2, 3, 4, 2, 12, 9, 1024, 255},   {1, 1, 0, 0, 23, 17, 1536, 128}, {-5, 2, 3, 1, 10, 10, 2048, 77},
      {30, 25, 5, 5, 30, 30, 1536, 200}, // cut to the source, then at the right and bottom
      {4, -3, -4, -2, 12, 12, 1300, 1},  // a rectangle starting outside the source
      {0, 0, 20, 14, 9, 9, 700, 254},    {3, 3, 22, 16, 1, 1, 8192, 180},  // one pixel at the corner, large zoom
      // One pixel at 150 %: its step is a whole pixel while its origin is
      // scaled, so the positions run past the source and are not drawn.
      {0, 0, 20, 10, 1, 1, 1536, 100},   {5, 5, 21, 15, 2, 2, 1536, 100},
  };
  for (int format : surftest::kFormats) {
    for (int screen : {0, 1}) {
      Mode mode(format, 1);
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << format << " screen " << screen << " rect " << c.sx << "," << c.sy << " "
                                        << c.w << "x" << c.h << " zoom " << c.zoom);
        Picture src(format, 23, 17, 31 + c.zoom);
        Picture dst(format, 41, 37, 5 + c.alpha);
        State want = Capture(dst.s);
        // The alpha is never 0 in these cases, so the model leaves the plane as captured and the
        // comparison also proves that the blit does not touch it.
        ZoomConstModel(format, want, 41, 37, src.s, c.dx, c.dy, c.sx, c.sy, c.w, c.h, c.zoom, c.alpha, screen != 0);
        EXPECT_EQ(dst.s.ZoomBltConstAlpha(c.dx, c.dy, &src.s, c.sx, c.sy, c.w, c.h, c.zoom, c.alpha, screen), 0);
        ExpectState(dst.s, want);
      }
    }
  }
}

TEST_F(ZoomRotate, ZoomBltConstAlphaEdges) {
  Mode mode(888, 1);
  Picture src(888, 10, 10, 1);
  src.s.GetAlphaPlane()->Fill(255);
  Picture dst(888, 12, 12, 2);
  State before = Capture(dst.s);
  // Alpha outside 1..255 draws nothing and reports nothing.
  EXPECT_EQ(dst.s.ZoomBltConstAlpha(0, 0, &src.s, 0, 0, 10, 10, 1024, 0, 0), 0);
  EXPECT_EQ(dst.s.ZoomBltConstAlpha(0, 0, &src.s, 0, 0, 10, 10, 1024, 256, 0), 0);
  ExpectState(dst.s, before);
  // Alpha 255 over plane 255 draws the colours exactly (e = 255); the plane stays.
  EXPECT_EQ(dst.s.ZoomBltConstAlpha(1, 1, &src.s, 0, 0, 10, 10, 1024, 255, 0), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(Get(dst.s, 1 + x, 1 + y), Get(src.s, x, y));
  EXPECT_EQ(Capture(dst.s).plane, before.plane);
  // Codes.
  EXPECT_EQ(dst.s.ZoomBltConstAlpha(0, 0, &src.s, 0, 0, 10, 10, 50, 100, 0), 1);   // 10 * 50 / 1024 = 0
  // The zero height is reported by its own code even though the width is fine.
  EXPECT_EQ(dst.s.ZoomBltConstAlpha(0, 0, &src.s, 0, 0, 10, 0, 1024, 100, 0), 2);
  EXPECT_EQ(dst.s.ZoomBltConstAlpha(12, 0, &src.s, 0, 0, 10, 10, 1024, 100, 0), 3);
  EXPECT_EQ(dst.s.ZoomBltConstAlpha(0, 0, &src.s, 10, 0, 5, 5, 1024, 100, 0), 1);  // cut to nothing
  EXPECT_EQ(dst.s.ZoomBltConstAlpha(0, 0, nullptr, 0, 0, 5, 5, 1024, 100, 0), 2);
  // Without a display format nothing is drawn.
  Mode mode0(0, 1);
  CDirectDrawSurface a, b;
  ASSERT_EQ(a.Create(4, 4, 2048), 0);
  ASSERT_EQ(b.Create(4, 4, 2048), 0);
  a.GetAlphaPlane()->Fill(255);
  std::memset(a.GetRow(0), 77, 12);
  // The source is opaque and the alpha full, so a blit that drew would leave 77 in the first byte.
  // The 0 checked next tells success without drawing apart from a copy.
  EXPECT_EQ(b.ZoomBltConstAlpha(0, 0, &a, 0, 0, 4, 4, 1024, 255, 0), 0);
  EXPECT_EQ(b.GetRow(0)[0], 0);
}

// ============================================================================
// Rotations
// ============================================================================

TEST_F(ZoomRotate, AngleZeroAtFullSizeIsAKeyedCopy) {
  for (int format : surftest::kFormats) {
    Mode mode(format, 1);
    SCOPED_TRACE(format);
    std::mt19937 rng(5);
    Picture src(format, 30, 20, 1);
    AddKeys(src.s, format, rng);
    Picture dst(format, 40, 30, 2);
    State want = Capture(dst.s);
    // The keyed copy of (4, 3, 17, 11) to (9, 6).
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 17; ++x) {
        // The expected copy is made by hand and not by RotateModel, so an error in the model's
        // centre or rounding cannot hide an equal one in the blit.
        std::uint32_t s = Get(src.s, 4 + x, 3 + y);
        if (!IsKeyPixel(format, s)) want.At(9 + x, 6 + y) = s;
      }
    EXPECT_EQ(dst.s.RotateBltKeyed(9, 6, &src.s, 4, 3, 17, 11, 0, 1024.0f), 0);
    ExpectState(dst.s, want);
    EXPECT_EQ(dst.s.IsDirty(), 0);
  }
}

TEST_F(ZoomRotate, QuarterTurnOfAStrip) {
  for (int format : surftest::kFormats) {
    Mode mode(format, 1);
    SCOPED_TRACE(format);
    CDirectDrawSurface src, dst;
    ASSERT_EQ(src.Create(10, 2, 2048), 0);
    ASSERT_EQ(dst.Create(40, 40, 2048), 0);
    // The steps of 20 stay distinct in a 5-bit field, so each source column can be told from the
    // others, and no pixel takes the key colour.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 10; ++x) Put(src, x, y, CDirectDrawSurface::PackColor(format, 8 + x * 20, 100 + y * 100, 40));
    // Centre (dx + 5, dy + 1) = (20, 20).
    ASSERT_EQ(dst.RotateBltKeyed(15, 19, &src, 0, 0, 10, 2, 256, 1024.0f), 0);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        // With S = 1024 and C = 0 the mapping is u = 5 + (y - 20) and v = 1 - (x - 20). Keeping u
        // in 0..9 and v in 0..1 gives rows 15..24 and columns 20..21.
        bool inStrip = (x == 20 || x == 21) && y >= 15 && y < 25;
        // A quarter turn: source column 5 + (y - 20), row 1 - (x - 20).
        std::uint32_t want = inStrip ? Get(src, 5 + (y - 20), 1 - (x - 20)) : 0;
        ASSERT_EQ(Get(dst, x, y), want) << x << "," << y;
      }
  }
}

TEST_F(ZoomRotate, RotationsMatchTheMappingInEveryFormat) {
  struct Case {
    int dx, dy, sx, sy, w, h, angle;
    float zoom;
    int px, py;
  };
  const Case cases[] = {
      {10, 8, 2, 3, 20, 14, 100, 1024.0f, -1024, -1024},
      {12, 10, 0, 0, 30, 20, 300, 700.0f, 5, 17},
      {-6, 12, 5, 2, 16, 12, 900, 1500.0f, -1024, 3},   // cut at the left
      {15, -8, 1, 1, 22, 15, 512, 1024.0f, 0, 0},       // cut at the top
      {40, 14, 3, 0, 25, 18, 640, 2048.0f, -1024, -1024},  // cut at the right
      {20, 33, 0, 4, 18, 16, 1000, 1100.0f, 9, -1024},    // cut at the bottom
      {14, 11, 20, 12, 20, 20, 77, 1024.0f, -1024, -1024},   // rectangle reaching past the source
      {14, 11, -5, -3, 15, 12, 333, 1024.0f, -1024, -1024},  // rectangle starting before it
      {18, 18, 0, 0, 30, 20, 1023 + 1024 * 3, 100.0f, -1024, -1024},  // wrapping angle, small zoom
      {18, 18, 0, 0, 30, 20, -200, 4.0f, -1024, -1024},               // negative angle, smallest zoom
      {18, 18, 0, 0, 30, 20, 200, 6000.0f, -1024, -1024},  // much enlarged
  };
  for (int format : surftest::kFormats) {
    for (int mmx : {0, 1}) {
      Mode mode(format, mmx);
      std::mt19937 rng(static_cast<unsigned>(format + mmx));
      Picture src(format, 30, 20, 8);
      AddKeys(src.s, format, rng);
      // The mask is smaller than the 48 x 44 destination, so the right and bottom edges test the
      // rule that nothing is masked beyond it. The random values have their lowest bit cleared and
      // never reach 255, leaving the pattern as the only source of blocked pixels.
      CAlphaPlane mask;
      ASSERT_EQ(mask.Create(40, 34), 0);
      for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 40; ++x) mask.GetRow(y)[x] = static_cast<BYTE>((x / 3 + y / 2) % 3 == 0 ? 255 : rng() & 0xFE);
      for (const Case& c : cases) {
        for (Kind kind : {kKeyed, kMasked, kAlpha}) {
          SCOPED_TRACE(testing::Message() << format << " mmx " << mmx << " kind " << kind << " at " << c.dx << ","
                                          << c.dy << " angle " << c.angle << " zoom " << c.zoom);
          // A fresh destination from the same seed for each kind, so no result builds on the one
          // before.
          Picture dst(format, 48, 44, 3);
          State want = Capture(dst.s);
          // The mask is handed over for all three kinds, but the model uses it only for the masked
          // one.
          int code = RotateModel(kind, format, want, 48, 44, src.s, c.dx, c.dy, c.sx, c.sy, c.w, c.h, c.angle, c.zoom,
                                 c.px, c.py, &mask);
          int got = kind == kKeyed    ? dst.s.RotateBltKeyed(c.dx, c.dy, &src.s, c.sx, c.sy, c.w, c.h, c.angle, c.zoom)
                    : kind == kMasked ? dst.s.RotateBltMasked(c.dx, c.dy, &src.s, c.sx, c.sy, c.w, c.h, c.angle,
                                                              c.zoom, &mask)
                                      : dst.s.RotateBltAlpha(c.dx, c.dy, &src.s, c.sx, c.sy, c.w, c.h, c.angle, c.zoom,
                                                             c.px, c.py);
          EXPECT_EQ(got, code);
          ExpectState(dst.s, want);
        }
      }
    }
  }
}

TEST_F(ZoomRotate, RotationCodesAndTheBoundingSquare) {
  for (int format : surftest::kFormats) {
    Mode mode(format, 1);
    SCOPED_TRACE(format);
    Picture src(format, 20, 10, 1), dst(format, 30, 30, 2);
    State before = Capture(dst.s);
    EXPECT_EQ(dst.s.RotateBltKeyed(5, 5, &src.s, 0, 0, 20, 10, 0, 3.0f), 1);
    EXPECT_EQ(dst.s.RotateBltMasked(5, 5, &src.s, 0, 0, 20, 10, 0, 3.99f, nullptr), 1);
    EXPECT_EQ(dst.s.RotateBltAlpha(5, 5, &src.s, 0, 0, 20, 10, 0, 0.0f, -1024, -1024), 1);
    EXPECT_EQ(dst.s.RotateBltKeyed(5, 5, &src.s, 0, 0, 20, 10, 0, std::nanf("")), 1);
    // Zoom 1024, 20 x 10: m = 10, R = 14; the centre is (dx + 10, dy + 5).
    EXPECT_EQ(dst.s.RotateBltKeyed(30 - 10 + 15, 5, &src.s, 0, 0, 20, 10, 0, 1024.0f), 2);   // cx - R = 31 > 30
    EXPECT_EQ(dst.s.RotateBltKeyed(5, 30 - 5 + 15, &src.s, 0, 0, 20, 10, 0, 1024.0f), 2);    // cy - R = 31
    EXPECT_EQ(dst.s.RotateBltKeyed(-10 - 15, 5, &src.s, 0, 0, 20, 10, 0, 1024.0f), 2);       // cx + R = -1
    EXPECT_EQ(dst.s.RotateBltKeyed(5, -5 - 15, &src.s, 0, 0, 20, 10, 0, 1024.0f), 2);        // cy + R = -1
    EXPECT_EQ(dst.s.RotateBltAlpha(-25, 5, &src.s, 0, 0, 20, 10, 0, 1024.0f, -1024, -1024), 2);
    // Touching the edge is not "outside": nothing is drawn, 0.
    EXPECT_EQ(dst.s.RotateBltKeyed(30 - 10 + 14, 5, &src.s, 0, 0, 20, 10, 0, 1024.0f), 0);
    // Here cx + R is exactly 0, so the square is not outside, but its last drawn column would be
    // -1 and the loop is empty.
    EXPECT_EQ(dst.s.RotateBltKeyed(-10 - 14, 5, &src.s, 0, 0, 20, 10, 0, 1024.0f), 0);
    // A rectangle wholly outside the source, and no source.
    EXPECT_EQ(dst.s.RotateBltKeyed(5, 5, &src.s, 20, 0, 5, 5, 0, 1024.0f), 2);
    // These two codes are written out by hand, as RotateModel knows neither an empty rectangle nor
    // a missing source.
    EXPECT_EQ(dst.s.RotateBltAlpha(5, 5, nullptr, 0, 0, 5, 5, 0, 1024.0f, 0, 0), 2);
    ExpectState(dst.s, before);
  }
}

// Arguments at the ends of their ranges draw inside the surface or nothing,
// and never overflow.
TEST_F(ZoomRotate, ExtremeArgumentsStaySafe) {
  // No pixels or codes are compared here; what counts is that every call returns. The extremes are
  // combined, because sums such as position plus size are where an int would overflow.
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  const float inf = std::numeric_limits<float>::infinity();
  for (int format : surftest::kFormats) {
    Mode mode(format, 1);
    SCOPED_TRACE(format);
    Picture src(format, 20, 10, 1), dst(format, 30, 30, 2);
    for (int zoom : {kMax, kMin, 1 << 20}) {
      for (auto [d, e] : {std::pair{0, 0}, std::pair{kMax, kMin}, std::pair{kMin, kMax}, std::pair{-5, 5}}) {
        dst.s.ZoomBltAlpha(d, e, &src.s, zoom);
        dst.s.ZoomBltConstAlpha(d, 3, &src.s, 2, 1, 10, 5, zoom, 100, 0);
        dst.s.ZoomBltConstAlpha(3, d, &src.s, d, e, d, kMax, zoom, 100, 1);
      }
    }
    for (float zoom : {1e30f, inf, 4.0f}) {
      for (int d : {0, kMax, kMin}) {
        for (int side : {0, 1, kMax, kMin}) {
          dst.s.RotateBltKeyed(d, 5, &src.s, 0, 0, side, 10, kMin, zoom);
          // The destination's own plane serves as the mask, so mask and target are the same size
          // and belong to one surface.
          dst.s.RotateBltMasked(5, d, &src.s, side, side, 10, side, kMax, zoom, dst.s.GetAlphaPlane());
          dst.s.RotateBltAlpha(d, d, &src.s, 0, 0, 20, side, 7, zoom, side, kMin);
          dst.s.RotateBltAlpha(5, 5, &src.s, 0, 0, side, 10, 7, zoom, kMax, -1024);
        }
      }
    }
  }
}

TEST_F(ZoomRotate, AlphaRotationAboutTheCentreEqualsTheExplicitPivot) {
  for (int format : surftest::kFormats) {
    Mode mode(format, 1);
    SCOPED_TRACE(format);
    Picture src(format, 21, 13, 4);
    // Both destinations come from seed 5 and start out equal, so a difference afterwards can only
    // come from the pivot.
    Picture a(format, 40, 40, 5), b(format, 40, 40, 5);
    EXPECT_EQ(a.s.RotateBltAlpha(9, 12, &src.s, 0, 0, 21, 13, 170, 1200.0f, -1024, -1024), 0);
    // The middle is found by whole division, 21 / 2 = 10 and 13 / 2 = 6, so the pivot to match is
    // (10, 6) and not a half pixel.
    EXPECT_EQ(b.s.RotateBltAlpha(9, 12, &src.s, 0, 0, 21, 13, 170, 1200.0f, 10, 6), 0);
    EXPECT_EQ(surftest::Pixels(a.s), surftest::Pixels(b.s));
  }
}

TEST_F(ZoomRotate, MaskedRotationKeepsMaskedPixels) {
  Mode mode(565, 1);
  CDirectDrawSurface src, dst;
  ASSERT_EQ(src.Create(8, 8, 2048), 0);
  ASSERT_EQ(dst.Create(8, 8, 2048), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) Put(src, x, y, 0x1234);
  CAlphaPlane mask;
  ASSERT_EQ(mask.Create(4, 8), 0);  // narrower than the destination: beyond it nothing is masked
  // 255 and the value just below it, side by side, show that the mask is a yes-or-no test and not
  // a weight.
  mask.GetRow(2)[1] = 255;
  mask.GetRow(3)[1] = 254;
  ASSERT_EQ(dst.RotateBltMasked(0, 0, &src, 0, 0, 8, 8, 0, 1024.0f, &mask), 0);
  EXPECT_EQ(Get(dst, 1, 2), 0u);
  EXPECT_EQ(Get(dst, 1, 3), 0x1234u);
  EXPECT_EQ(Get(dst, 6, 2), 0x1234u);
  // Without a mask it is the keyed rotation.
  CDirectDrawSurface dst2;
  ASSERT_EQ(dst2.Create(8, 8, 2048), 0);
  ASSERT_EQ(dst2.RotateBltMasked(0, 0, &src, 0, 0, 8, 8, 0, 1024.0f, nullptr), 0);
  EXPECT_EQ(Get(dst2, 1, 2), 0x1234u);
}

TEST_F(ZoomRotate, ImageRotationsUseThe24BitKeyAndTheMask) {
  Mode mode(0, 1);
  CDirectDrawSurface src, dst;
  ASSERT_EQ(src.Create(10, 6, 2048), 0);
  ASSERT_EQ(dst.Create(16, 12, 2048), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      BYTE* p = src.PixelAddress(x, y);
      bool key = (x + y) % 4 == 0;
      p[0] = key ? 0 : static_cast<BYTE>(10 + x);
      p[1] = key ? 255 : static_cast<BYTE>(20 + y);
      p[2] = key ? 0 : 30;
    }
  CAlphaPlane mask;
  ASSERT_EQ(mask.Create(16, 12), 0);
  // Destination (6, 4) takes source pixel (3, 2), which is not a key pixel since (3 + 2) % 4 is 1.
  // It is therefore held back by the mask alone, and the keyed rotation later on must draw it.
  mask.GetRow(4)[6] = 255;
  // Angle 0: a keyed copy of the rectangle at (3, 2), except the masked pixel.
  ASSERT_EQ(dst.RotateBltMasked(3, 2, &src, 0, 0, 10, 6, 0, 1024.0f, &mask), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      const BYTE* s = src.PixelAddress(x, y);
      const BYTE* d = dst.PixelAddress(3 + x, 2 + y);
      bool kept = (x + y) % 4 == 0 || (3 + x == 6 && 2 + y == 4);
      ASSERT_EQ(d[0], kept ? 0 : s[0]) << x << "," << y;
      ASSERT_EQ(d[1], kept ? 0 : s[1]) << x << "," << y;
    }
  // The keyed rotation draws the masked pixel.
  ASSERT_EQ(dst.RotateBltKeyed(3, 2, &src, 0, 0, 10, 6, 0, 1024.0f), 0);
  EXPECT_EQ(dst.PixelAddress(6, 4)[0], src.PixelAddress(3, 2)[0]);
  EXPECT_NE(dst.PixelAddress(6, 4)[0], 0);
  // The image path gives the same codes as the display formats: 1 for a zoom below 4, and 2 when
  // the square, here starting at column 58, lies beyond the 16 columns.
  EXPECT_EQ(dst.RotateBltKeyed(3, 2, &src, 0, 0, 10, 6, 0, 2.0f), 1);
  EXPECT_EQ(dst.RotateBltKeyed(60, 2, &src, 0, 0, 10, 6, 0, 1024.0f), 2);
  // The alpha rotation has no 24-bit form.
  EXPECT_EQ(dst.RotateBltAlpha(3, 2, &src, 0, 0, 10, 6, 0, 1024.0f, -1024, -1024), 2);
}

}  // namespace
