// Zoomed and rotated blits: the bilinear zoom that draws by the source's
// alpha and adds it into the destination's plane, the same zoom of a
// rectangle faded by a constant alpha, and the three nearest-pixel rotations
// (colour-keyed, keyed through a mask, and by the source's alpha).
//
// Each operation has one arithmetic per pixel format. The vector loops
// compute exactly that arithmetic: every product of two bytes divided by 255
// is floor(x / 255), which for 16-bit x is (x * 0x8081) >> 23. The 8888 zoom
// has 256-bit loops beside the 128-bit ones, used when the processor has
// them and the vector flag (g_bMmx) is set; both give the same pixels.
//
// The zoom works a destination row at a time. The horizontal stage of the
// filter depends only on the source row and the destination column, so it is
// computed once for each source row that is needed (two rows are kept) and
// shared by every destination row that reads it; the vertical stage, the
// blend and the plane update then run over the row.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/blend.h"
#include "engine/dib.h"
#include "engine/direct_draw_surface.h"
#include "engine/engine_globals.h"
#include "engine/update_table.h"

namespace {

// ===========================================================================
// Shared pieces
// ===========================================================================

// The pixels of one side of an operation, and the rows of memory that
// follow the picture (the spare rows the filter may read).
struct Side {
  BYTE* bits = nullptr;
  long long pitch = 0;
  int width = 0;
  int height = 0;
  int format = 0;
  int bpp = 0;
  int rowsHeld = 0;
  const CAlphaPlane* plane = nullptr;
  BYTE* Row(long long y) const { return bits + y * pitch; }
};

Side DibSide(const CDIB& image) {
  Side s;
  if (!image.IsCreated() || !image.GetBits()) return s;
  s.bits = image.GetBits();
  s.pitch = image.GetStride();
  s.width = image.GetImageWidth();
  s.height = image.GetImageHeight();
  s.format = kPixelFormat888;
  s.bpp = 3;
  s.rowsHeld = s.height + 2;
  s.plane = image.GetAlphaPlane();
  return s;
}

// A plane that covers a picture of w x h.
bool PlaneCovers(const CAlphaPlane* plane, int w, int h) {
  return plane && plane->IsCreated() && plane->GetWidth() >= w && plane->GetHeight() >= h;
}

inline __m128i Div255(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

inline std::uint32_t Load32(const BYTE* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t Load64(const BYTE* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline std::uint16_t Load16(const BYTE* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline std::uint32_t Load24(const BYTE* p) { return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16); }

// Four bytes, each repeated over the four bytes of its 32-bit lane.
inline __m128i SpreadBytes4(std::uint32_t four) {
  __m128i v = _mm_cvtsi32_si128(static_cast<int>(four));
  v = _mm_unpacklo_epi8(v, v);
  return _mm_unpacklo_epi16(v, v);
}

// The table blend of 4 pixels of 4 bytes: floor(w c / 255) + d - floor(w d / 255)
// in each byte, w being the pixel's weight (four weights, one a pixel).
inline __m128i TableBlend4(__m128i c, __m128i d, std::uint32_t w4) {
  const __m128i zero = _mm_setzero_si128();
  __m128i w = SpreadBytes4(w4);
  __m128i wlo = _mm_unpacklo_epi8(w, zero), whi = _mm_unpackhi_epi8(w, zero);
  __m128i clo = _mm_unpacklo_epi8(c, zero), chi = _mm_unpackhi_epi8(c, zero);
  __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
  __m128i lo = _mm_sub_epi16(_mm_add_epi16(Div255(_mm_mullo_epi16(clo, wlo)), dlo), Div255(_mm_mullo_epi16(dlo, wlo)));
  __m128i hi = _mm_sub_epi16(_mm_add_epi16(Div255(_mm_mullo_epi16(chi, whi)), dhi), Div255(_mm_mullo_epi16(dhi, whi)));
  return _mm_packus_epi16(lo, hi);
}

// --- 256-bit forms (AVX2) ---------------------------------------------------------

#define ADV_TARGET_AVX2 __attribute__((target("avx2")))

bool WideLoops() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available && g_bMmx;
}

ADV_TARGET_AVX2 inline __m256i Div255Wide(__m256i x) {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Eight bytes, each repeated over the four bytes of its 32-bit lane, as the
// two halves the lane-wise unpacks of eight 4-byte pixels give: pixels 0, 1
// | 4, 5 and 2, 3 | 6, 7 in 16-bit lanes.
ADV_TARGET_AVX2 inline void SpreadBytes8(std::uint64_t eight, __m256i& lo, __m256i& hi) {
  __m128i v = _mm_cvtsi64_si128(static_cast<long long>(eight));
  v = _mm_unpacklo_epi8(v, v);
  __m256i w = _mm256_set_m128i(_mm_unpackhi_epi16(v, v), _mm_unpacklo_epi16(v, v));
  const __m256i zero = _mm256_setzero_si256();
  lo = _mm256_unpacklo_epi8(w, zero);
  hi = _mm256_unpackhi_epi8(w, zero);
}

// Conversion of a computed size or position to int without overflow: the
// values a picture can have pass unchanged.
constexpr long long kCoordLimit = 1LL << 30;
inline int ClampCoord(long long v) { return static_cast<int>(std::clamp(v, -kCoordLimit, kCoordLimit)); }
inline int TruncCoord(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, static_cast<double>(-kCoordLimit), static_cast<double>(kCoordLimit)));
}

// Per-call work buffers, kept between calls (the blits run on one thread).
struct Scratch {
  std::vector<int> ix;
  std::vector<std::uint16_t> fx, ifx;
  std::vector<std::uint16_t> weights;  // 8 lanes a column: 255 - fx four times, fx four times
  std::vector<BYTE> alpha, weight, mask, colour;
  struct Row {
    int y = -1;
    unsigned used = 0;
    std::vector<BYTE> hc, ha, raw;
    std::vector<BYTE> done;  // per group of kColourGroup columns: colour computed
  } rows[2];
  std::vector<std::uint16_t> px16;
  std::vector<int> spans;
  std::vector<BYTE> a;
};
Scratch& Work() {
  static thread_local Scratch s;
  return s;
}

template <class T>
T* Sized(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

// ===========================================================================
// Zoom
// ===========================================================================

// 555, 565: field shifts and masks.
template <int F>
struct Fields16 {
  static constexpr int kRedShift = F == 565 ? 11 : 10;
  static constexpr int kGreenMask = F == 565 ? 63 : 31;
};

struct ZoomJob {
  Side d, s;
  const BYTE* sPlane = nullptr;  // row r at sPlane + r * sPlaneStride, spare rows included
  long long sPlaneStride = 0;
  const CAlphaPlane* dPlane = nullptr;  // null: the destination plane is not changed
  int dx = 0, dy = 0, n = 0, rows = 0;  // clipped destination
  int nPad = 0;                         // n rounded up to 16
  std::uint64_t px0 = 0, py0 = 0, stepX = 0, stepY = 0;
  const BYTE* lut = nullptr;  // null: the weight is the filtered alpha, else lut[alpha]
  bool screen = false;
  bool allFxZero = false;
  bool wide = false;  // the 256-bit loops
};

// The column table of a job: source column and fraction of each destination
// column, the padding columns repeating the last one.
void BuildColumns(ZoomJob& j, Scratch& w) {
  int* ix = Sized(w.ix, j.nPad);
  std::uint16_t* fx = Sized(w.fx, j.nPad);
  std::uint16_t* ifx = Sized(w.ifx, j.nPad);
  std::uint16_t* wt = Sized(w.weights, static_cast<size_t>(j.nPad) * 8);
  std::uint64_t p = j.px0;
  j.allFxZero = true;
  for (int x = 0; x < j.nPad; ++x) {
    if (x < j.n) {
      ix[x] = static_cast<int>(p >> 16);
      fx[x] = static_cast<std::uint16_t>((p >> 8) & 255);
      p += j.stepX;
    } else {
      ix[x] = ix[j.n - 1];
      fx[x] = fx[j.n - 1];
    }
    if (fx[x]) j.allFxZero = false;
    ifx[x] = static_cast<std::uint16_t>(255 - fx[x]);
    for (int k = 0; k < 4; ++k) {
      wt[x * 8 + k] = ifx[x];
      wt[x * 8 + 4 + k] = fx[x];
    }
  }
}

// --- horizontal stage of one source row -------------------------------------

// Alpha: ha = floor(a00 (255 - fx) / 255) + floor(a10 fx / 255), or in 565
// the lerp (a00 (255 - fx) + a10 fx + 255) >> 8; raw = what decides whether
// a pixel is drawn: a00, or in 565 a00 | a10 (the row below adds its own).
void HorizontalAlpha(const ZoomJob& j, Scratch& w, int r, BYTE* ha, BYTE* raw) {
  const BYTE* prow = j.sPlane + r * j.sPlaneStride;
  const int* ix = w.ix.data();
  const bool lerp = j.d.format == kPixelFormat565;
  const __m128i lowByte = _mm_set1_epi16(0xFF), c255 = _mm_set1_epi16(255);
  for (int x = 0; x < j.nPad; x += 8) {
    __m128i v = _mm_cvtsi32_si128(Load16(prow + ix[x]));
    v = _mm_insert_epi16(v, Load16(prow + ix[x + 1]), 1);
    v = _mm_insert_epi16(v, Load16(prow + ix[x + 2]), 2);
    v = _mm_insert_epi16(v, Load16(prow + ix[x + 3]), 3);
    v = _mm_insert_epi16(v, Load16(prow + ix[x + 4]), 4);
    v = _mm_insert_epi16(v, Load16(prow + ix[x + 5]), 5);
    v = _mm_insert_epi16(v, Load16(prow + ix[x + 6]), 6);
    v = _mm_insert_epi16(v, Load16(prow + ix[x + 7]), 7);
    __m128i a00 = _mm_and_si128(v, lowByte), a10 = _mm_srli_epi16(v, 8);
    if (j.allFxZero) {
      // Fractions 0: both forms give a00.
      __m128i k = lerp ? _mm_or_si128(a00, a10) : a00;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(ha + x), _mm_packus_epi16(a00, a00));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(raw + x), _mm_packus_epi16(k, k));
      continue;
    }
    __m128i fx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.fx.data() + x));
    __m128i ifx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.ifx.data() + x));
    __m128i h, k;
    if (lerp) {
      h = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a00, ifx), _mm_mullo_epi16(a10, fx)), c255), 8);
      k = _mm_or_si128(a00, a10);
    } else {
      h = _mm_add_epi16(Div255(_mm_mullo_epi16(a00, ifx)), Div255(_mm_mullo_epi16(a10, fx)));
      k = a00;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ha + x), _mm_packus_epi16(h, h));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(raw + x), _mm_packus_epi16(k, k));
  }
}

// The left and right neighbours of a column as eight 16-bit lanes (blue,
// green, red, top byte of each).
inline __m128i PairLanes8888(const BYTE* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline __m128i PairLanes888(const BYTE* p) {
  std::uint64_t v = Load64(p);  // b0 g0 r0 b1 g1 r1 and two bytes of no use
  v = (v & 0xFFFFFF) | ((v << 8) & 0x00FFFFFF00000000ull);
  return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(v)), _mm_setzero_si128());
}

// 888 and 8888, four bytes a column (blue, green, red, and a byte of no
// use): floor(p00 (255 - fx) / 255) + floor(p10 fx / 255) per channel.
template <int Bpp>
void HorizontalBytes(const ZoomJob& j, const Scratch& w, int r, BYTE* hc, int x0) {
  const BYTE* row = j.s.Row(r);
  const int* ix = w.ix.data();
  auto* out = reinterpret_cast<std::uint32_t*>(hc);
  if (j.allFxZero) {
    // Every fraction 0: the filter gives the left neighbour exactly.
    auto at = [&](int x) { return static_cast<int>(Bpp == 4 ? Load32(row + ix[x] * 4) : Load24(row + ix[x] * 3)); };
    for (int x = x0; x < x0 + 8; x += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_set_epi32(at(x + 3), at(x + 2), at(x + 1), at(x)));
    return;
  }
  const std::uint16_t* wt = w.weights.data();
  auto column = [&](int x) {
    const BYTE* p = row + static_cast<long long>(ix[x]) * Bpp;
    __m128i v = Bpp == 4 ? PairLanes8888(p) : PairLanes888(p);
    v = Div255(_mm_mullo_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(wt + x * 8))));
    return _mm_add_epi16(v, _mm_srli_si128(v, 8));
  };
  for (int x = x0; x < x0 + 8; x += 4) {
    __m128i lo = _mm_unpacklo_epi64(column(x), column(x + 1));
    __m128i hi = _mm_unpacklo_epi64(column(x + 2), column(x + 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
  }
}

// The same for 8888 with 256-bit vectors, two columns a register.
ADV_TARGET_AVX2 void HorizontalBytes4Wide(const ZoomJob& j, const Scratch& w, int r, BYTE* hc, int x0) {
  const BYTE* row = j.s.Row(r);
  const int* ix = w.ix.data();
  const std::uint16_t* wt = w.weights.data();
  auto* out = reinterpret_cast<std::uint32_t*>(hc);
  // After the unpack and pack the columns lie x, x + 2 | x + 1, x + 3.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int x = x0; x < x0 + 8; x += 4) {
    __m256i q[2];
    for (int k = 0; k < 2; ++k) {
      const int c = x + 2 * k;
      __m128i pair = _mm_unpacklo_epi64(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<long long>(ix[c]) * 4)),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<long long>(ix[c + 1]) * 4)));
      __m256i v = _mm256_cvtepu8_epi16(pair);
      v = Div255Wide(_mm256_mullo_epi16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wt + c * 8))));
      q[k] = _mm256_add_epi16(v, _mm256_srli_si256(v, 8));
    }
    __m256i both = _mm256_unpacklo_epi64(q[0], q[1]);
    __m256i packed = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(both, both), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(packed));
  }
}

// 555 and 565, a 16-bit pixel a column with each field filtered in place:
// 555 (f00 (255 - fx) + f10 fx) >> 8; 565 the lerp, which adds 255 first.
template <int F>
void Horizontal16(const ZoomJob& j, const Scratch& w, int r, BYTE* hc, int x0) {
  using Fl = Fields16<F>;
  const BYTE* row = j.s.Row(r);
  const int* ix = w.ix.data();
  auto* out = reinterpret_cast<std::uint16_t*>(hc);
  if (F == 565 && j.allFxZero) {
    // lerp(a, b, 0) = a.
    for (int x = x0; x < x0 + 8; ++x) out[x] = Load16(row + ix[x] * 2);
    return;
  }
  const __m128i c255 = _mm_set1_epi16(255), m31 = _mm_set1_epi16(31), mg = _mm_set1_epi16(Fl::kGreenMask);
  auto pairs = [&](int x) {
    return _mm_set_epi32(static_cast<int>(Load32(row + ix[x + 3] * 2)), static_cast<int>(Load32(row + ix[x + 2] * 2)),
                         static_cast<int>(Load32(row + ix[x + 1] * 2)), static_cast<int>(Load32(row + ix[x] * 2)));
  };
  {
    const int x = x0;
    __m128i v0 = pairs(x), v1 = pairs(x + 4);
    __m128i p00 = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(v0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(v1, 16), 16));
    __m128i p10 = _mm_packs_epi32(_mm_srai_epi32(v0, 16), _mm_srai_epi32(v1, 16));
    __m128i fx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.fx.data() + x));
    __m128i ifx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.ifx.data() + x));
    auto field = [&](int shift, __m128i mask) {
      __m128i a = _mm_and_si128(_mm_srli_epi16(p00, shift), mask);
      __m128i b = _mm_and_si128(_mm_srli_epi16(p10, shift), mask);
      __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, ifx), _mm_mullo_epi16(b, fx));
      if (F == 565) t = _mm_add_epi16(t, c255);
      return _mm_srli_epi16(t, 8);
    };
    __m128i red = field(Fl::kRedShift, m31), green = field(5, mg), blue = field(0, m31);
    __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(red, Fl::kRedShift), _mm_slli_epi16(green, 5)), blue);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
  }
}

// --- the two cached source rows -----------------------------------------------

// The horizontal stage of source row r: the alpha of every column at once;
// the colour a group of kColourGroup columns at a time, when a drawn pixel
// needs it (transparent areas need none).
constexpr int kColourGroup = 8;

Scratch::Row& SourceRow(const ZoomJob& j, Scratch& w, int r, unsigned stamp) {
  Scratch::Row* row = nullptr;
  for (Scratch::Row& c : w.rows)
    if (c.y == r) row = &c;
  if (!row) {
    row = w.rows[0].used <= w.rows[1].used ? &w.rows[0] : &w.rows[1];
    row->y = r;
    HorizontalAlpha(j, w, r, Sized(row->ha, j.nPad), Sized(row->raw, j.nPad));
    Sized(row->hc, static_cast<size_t>(j.nPad) * 4);
    std::memset(Sized(row->done, j.nPad / kColourGroup), 0, static_cast<size_t>(j.nPad / kColourGroup));
  }
  row->used = stamp;
  return *row;
}

// The colour of the group of columns starting at x (a multiple of
// kColourGroup) of a cached row.
inline void NeedColour(const ZoomJob& j, const Scratch& w, Scratch::Row& row, int x) {
  BYTE& done = row.done[x / kColourGroup];
  if (done) return;
  done = 1;
  BYTE* hc = row.hc.data();
  switch (j.d.format) {
    case kPixelFormat555: Horizontal16<555>(j, w, row.y, hc, x); break;
    case kPixelFormat565: Horizontal16<565>(j, w, row.y, hc, x); break;
    case kPixelFormat888: HorizontalBytes<3>(j, w, row.y, hc, x); break;
    default:
      if (j.wide && !j.allFxZero) {
        HorizontalBytes4Wide(j, w, row.y, hc, x);
      } else {
        HorizontalBytes<4>(j, w, row.y, hc, x);
      }
      break;
  }
}

// The two rows a destination row filters between (bottom null when its
// weight is 0).
struct ColourRows {
  const ZoomJob& j;
  const Scratch& w;
  Scratch::Row& top;
  Scratch::Row* bottom;
  void Need(int x) const {
    NeedColour(j, w, top, x);
    if (bottom) NeedColour(j, w, *bottom, x);
  }
  const BYTE* Top() const { return top.hc.data(); }
  const BYTE* Bottom() const { return bottom ? bottom->hc.data() : top.hc.data(); }
};

// --- vertical stage ------------------------------------------------------------

// floor(t w / 255) for bytes t and a weight w of 0..254 is the high half of
// t * ceil(w 65536 / 255).
inline std::uint16_t Div255Factor(int w) { return static_cast<std::uint16_t>((w * 65536 + 254) / 255); }

// The vertical filter of a row of bytes, per byte floor(t (255 - fy) / 255)
// + floor(b fy / 255): t itself when fy is 0, b when it is 255.
struct ByteVertical {
  explicit ByteVertical(int fy)
      : kind(fy == 0 ? 0 : fy == 255 ? 1 : 2), m0(_mm_set1_epi16(static_cast<short>(Div255Factor(255 - fy)))),
        m1(_mm_set1_epi16(static_cast<short>(Div255Factor(fy)))) {}
  __m128i operator()(const BYTE* t, const BYTE* b) const {
    __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    if (kind == 0) return tv;
    __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    if (kind == 1) return bv;
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(tv, zero), m0),
                               _mm_mulhi_epu16(_mm_unpacklo_epi8(bv, zero), m1));
    __m128i hi = _mm_add_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(tv, zero), m0),
                               _mm_mulhi_epu16(_mm_unpackhi_epi8(bv, zero), m1));
    return _mm_packus_epi16(lo, hi);
  }
  int kind;
  __m128i m0, m1;
};

// The vertical filter of 8 16-bit pixels, per field: 555 (t (255 - fy) + b
// fy) >> 8; 565 the lerp, (t (255 - fy) + b fy + 255) >> 8.
template <int F>
struct FieldVertical {
  explicit FieldVertical(int fy)
      : fy0(fy == 0), wy0(_mm_set1_epi16(static_cast<short>(255 - fy))), wy1(_mm_set1_epi16(static_cast<short>(fy))) {}
  __m128i operator()(const BYTE* t, const BYTE* b) const {
    using Fl = Fields16<F>;
    __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    if (F == 565 && fy0) return tv;  // lerp(t, b, 0) = t
    // 555 with fy = 0 does not read the row below: its weight is 0.
    __m128i bv = fy0 ? tv : _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i c255 = _mm_set1_epi16(255), m31 = _mm_set1_epi16(31), mg = _mm_set1_epi16(Fl::kGreenMask);
    auto field = [&](int shift, __m128i mask) {
      __m128i ft = _mm_and_si128(_mm_srli_epi16(tv, shift), mask);
      __m128i fb = _mm_and_si128(_mm_srli_epi16(bv, shift), mask);
      __m128i s = _mm_add_epi16(_mm_mullo_epi16(ft, wy0), _mm_mullo_epi16(fb, wy1));
      if (F == 565) s = _mm_add_epi16(s, c255);
      return _mm_srli_epi16(s, 8);
    };
    __m128i red = field(Fl::kRedShift, m31), green = field(5, mg), blue = field(0, m31);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(red, Fl::kRedShift), _mm_slli_epi16(green, 5)), blue);
  }
  bool fy0;
  __m128i wy0, wy1;
};

// The alpha of each column and whether it is drawn (0 or 255), then the
// blend weight (the alpha itself, or lut[alpha]).
void VerticalAlpha(const ZoomJob& j, const Scratch::Row& top, const Scratch::Row* bottom, int fy, BYTE* alpha,
                   BYTE* mask, BYTE* weight) {
  const bool lerp = j.d.format == kPixelFormat565;
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(-1), c255 = _mm_set1_epi16(255);
  const __m128i wy1 = _mm_set1_epi16(static_cast<short>(fy)), wy0 = _mm_set1_epi16(static_cast<short>(255 - fy));
  const ByteVertical bytes(fy);
  for (int x = 0; x < j.nPad; x += 16) {
    __m128i a;
    if (!lerp) {
      a = bytes(top.ha.data() + x, fy ? bottom->ha.data() + x : nullptr);
    } else if (fy == 0) {
      a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top.ha.data() + x));  // lerp(t, b, 0) = t
    } else {
      __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top.ha.data() + x));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom->ha.data() + x));
      auto half = [&](__m128i tt, __m128i bb) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(tt, wy0), _mm_mullo_epi16(bb, wy1)), c255), 8);
      };
      a = _mm_packus_epi16(half(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero)),
                           half(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero)));
    }
    __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top.raw.data() + x));
    if (lerp) raw = _mm_or_si128(raw, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom->raw.data() + x)));
    __m128i m = _mm_xor_si128(_mm_cmpeq_epi8(raw, zero), ones);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + x), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + x), m);
  }
  if (j.lut) {
    for (int x = 0; x < j.n; ++x) weight[x] = j.lut[alpha[x]];
  } else if (weight != alpha) {
    std::memcpy(weight, alpha, static_cast<size_t>(j.n));
  }
}

// The filtered colour of a whole row (the screen blend's input).
void VerticalColour(const ZoomJob& j, const ColourRows& rows, int fy, BYTE* colour) {
  for (int x = 0; x < j.nPad; x += kColourGroup) rows.Need(x);
  const BYTE* t = rows.Top();
  const BYTE* b = rows.Bottom();
  if (j.d.format == kPixelFormat555 || j.d.format == kPixelFormat565) {
    for (int x = 0; x < j.nPad; x += 8) {
      __m128i v = j.d.format == kPixelFormat555 ? FieldVertical<555>(fy)(t + x * 2, b + x * 2)
                                                : FieldVertical<565>(fy)(t + x * 2, b + x * 2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + x * 2), v);
    }
    return;
  }
  const ByteVertical vertical(fy);
  for (int x = 0; x < j.nPad; x += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(colour + x * 4), vertical(t + x * 4, b + x * 4));
}

// --- vertical stage and blend into the destination row ----------------------------

// The groups of a row with a drawn pixel: the colour is made for them, then
// `group` runs for each (at x, for min(kColourGroup, n - x) pixels).
template <class Group>
inline void ForDrawnGroups(const ColourRows& rows, const BYTE* mask, int n, Group group) {
  for (int x = 0; x < n; x += kColourGroup) {
    if (Load64(mask + x) == 0) continue;
    rows.Need(x);
    group(x, std::min(kColourGroup, n - x));
  }
}

// 8888: the table blend of blue, green and red; the top byte is kept.
void BlendZoom8888(BYTE* d, const ColourRows& rows, int fy, const BYTE* weight, const BYTE* mask, int n) {
  const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
  const ByteVertical vertical(fy);
  const BYTE* t = rows.Top();
  const BYTE* b = rows.Bottom();
  auto four = [&](BYTE* out, int x) {
    std::uint32_t m4 = Load32(mask + x);
    if (m4 == 0) return;
    std::uint32_t w4 = Load32(weight + x);
    __m128i c = vertical(t + x * 4, b + x * 4);
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    __m128i r = w4 == 0xFFFFFFFFu ? c : TableBlend4(c, dv, w4);
    __m128i keep = _mm_and_si128(SpreadBytes4(m4), colourBytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Select(keep, r, dv));
  };
  ForDrawnGroups(rows, mask, n, [&](int x0, int count) {
    for (int x = x0; x < x0 + count; x += 4) {
      if (x + 4 <= n) {
        four(d + x * 4, x);
      } else {
        BYTE tmp[16];
        size_t bytes = static_cast<size_t>(n - x) * 4;
        std::memcpy(tmp, d + x * 4, bytes);
        four(tmp, x);
        std::memcpy(d + x * 4, tmp, bytes);
      }
    }
  });
}

// The same eight pixels at a time with 256-bit vectors. The colour of the
// drawn groups is made beforehand (NeedDrawn), so that no 128-bit code runs
// between the 256-bit steps.
ADV_TARGET_AVX2 void BlendZoom8888Wide(BYTE* d, long long pitch, const ColourRows& rows, int fy, const BYTE* weight, const BYTE* mask, int n) {
  const int kind = fy == 0 ? 0 : fy == 255 ? 1 : 2;
  const __m256i m0 = _mm256_set1_epi16(static_cast<short>(Div255Factor(255 - fy)));
  const __m256i m1 = _mm256_set1_epi16(static_cast<short>(Div255Factor(fy)));
  const __m256i zero = _mm256_setzero_si256(), colourBytes = _mm256_set1_epi32(0x00FFFFFF);
  const BYTE* t = rows.Top();
  const BYTE* b = rows.Bottom();
  for (int x = 0; x < n; x += kColourGroup) {
    const std::uint64_t m8 = Load64(mask + x);
    if (m8 == 0) continue;
    // The same place of the next row is asked for now (the destination
    // is read as well as written, and its lines are seldom in the cache).
    _mm_prefetch(reinterpret_cast<const char*>(d + pitch + x * 4), _MM_HINT_T0);
    BYTE tmp[32];
    const bool whole = x + 8 <= n;
    BYTE* out = d + x * 4;
    if (!whole) {
      std::memcpy(tmp, out, static_cast<size_t>(n - x) * 4);
      out = tmp;
    }
    __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + x * 4));
    if (kind != 0) {
      __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x * 4));
      if (kind == 1) {
        c = bv;
      } else {
        __m256i lo = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(c, zero), m0),
                                      _mm256_mulhi_epu16(_mm256_unpacklo_epi8(bv, zero), m1));
        __m256i hi = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(c, zero), m0),
                                      _mm256_mulhi_epu16(_mm256_unpackhi_epi8(bv, zero), m1));
        c = _mm256_packus_epi16(lo, hi);
      }
    }
    __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
    const std::uint64_t w8 = Load64(weight + x);
    __m256i r = c;
    if (w8 != ~0ull) {
      __m256i wlo, whi;
      SpreadBytes8(w8, wlo, whi);
      __m256i clo = _mm256_unpacklo_epi8(c, zero), chi = _mm256_unpackhi_epi8(c, zero);
      __m256i dlo = _mm256_unpacklo_epi8(dv, zero), dhi = _mm256_unpackhi_epi8(dv, zero);
      __m256i lo = _mm256_sub_epi16(_mm256_add_epi16(Div255Wide(_mm256_mullo_epi16(clo, wlo)), dlo),
                                    Div255Wide(_mm256_mullo_epi16(dlo, wlo)));
      __m256i hi = _mm256_sub_epi16(_mm256_add_epi16(Div255Wide(_mm256_mullo_epi16(chi, whi)), dhi),
                                    Div255Wide(_mm256_mullo_epi16(dhi, whi)));
      r = _mm256_packus_epi16(lo, hi);
    }
    __m256i klo, khi;
    SpreadBytes8(m8, klo, khi);
    __m256i keep = _mm256_and_si256(_mm256_packus_epi16(klo, khi), colourBytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_blendv_epi8(dv, r, keep));
    if (!whole) std::memcpy(d + x * 4, tmp, static_cast<size_t>(n - x) * 4);
  }
}

void NeedDrawn(const ColourRows& rows, const BYTE* mask, int n) {
  for (int x = 0; x < n; x += kColourGroup)
    if (Load64(mask + x) != 0) rows.Need(x);
}

// 888: the same on three bytes a pixel.
void BlendZoom888(BYTE* d, const ColourRows& rows, int fy, const BYTE* weight, const BYTE* mask, int n) {
  const ByteVertical vertical(fy);
  const BYTE* t = rows.Top();
  const BYTE* b = rows.Bottom();
  ForDrawnGroups(rows, mask, n, [&](int x0, int count) {
    for (int x = x0; x < x0 + count; x += 4) {
      std::uint32_t m4 = Load32(mask + x);
      if (m4 == 0) continue;
      int k = std::min(4, n - x);
      auto at = [&](int i) { return i < k ? static_cast<int>(Load24(d + (x + i) * 3)) : 0; };
      __m128i dv = _mm_set_epi32(at(3), at(2), at(1), at(0));
      alignas(16) std::uint32_t lanes[4];
      __m128i c = vertical(t + x * 4, b + x * 4);
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), TableBlend4(c, dv, Load32(weight + x)));
      for (int i = 0; i < k; ++i) {
        if (!mask[x + i]) continue;
        BYTE* p = d + (x + i) * 3;
        p[0] = static_cast<BYTE>(lanes[i]);
        p[1] = static_cast<BYTE>(lanes[i] >> 8);
        p[2] = static_cast<BYTE>(lanes[i] >> 16);
      }
    }
  });
}

// 555: (c w + d (255 - w)) >> 8 per field; 565: the lerp (d (255 - w) + c w + 255) >> 8.
template <int F>
void BlendZoom16(BYTE* d, const ColourRows& rows, int fy, const BYTE* weight, const BYTE* mask, int n) {
  using Fl = Fields16<F>;
  const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), m31 = _mm_set1_epi16(31),
                mg = _mm_set1_epi16(Fl::kGreenMask);
  const FieldVertical<F> vertical(fy);
  const BYTE* t = rows.Top();
  const BYTE* b = rows.Bottom();
  auto eight = [&](BYTE* out, int x) {
    __m128i wv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weight + x)), zero);
    __m128i iw = _mm_sub_epi16(c255, wv);
    __m128i c = vertical(t + x * 2, b + x * 2);
    __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    auto field = [&](int shift, __m128i fm) {
      __m128i fc = _mm_and_si128(_mm_srli_epi16(c, shift), fm);
      __m128i fd = _mm_and_si128(_mm_srli_epi16(dv, shift), fm);
      __m128i s = _mm_add_epi16(_mm_mullo_epi16(fc, wv), _mm_mullo_epi16(fd, iw));
      if (F == 565) s = _mm_add_epi16(s, c255);
      return _mm_srli_epi16(s, 8);
    };
    __m128i red = field(Fl::kRedShift, m31), green = field(5, mg), blue = field(0, m31);
    __m128i r = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(red, Fl::kRedShift), _mm_slli_epi16(green, 5)), blue);
    __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + x));
    m = _mm_unpacklo_epi8(m, m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Select(m, r, dv));
  };
  ForDrawnGroups(rows, mask, n, [&](int x, int count) {
    if (count == 8) {
      eight(d + x * 2, x);
    } else {
      BYTE tmp[16];
      size_t bytes = static_cast<size_t>(count) * 2;
      std::memcpy(tmp, d + x * 2, bytes);
      eight(tmp, x);
      std::memcpy(d + x * 2, tmp, bytes);
    }
  });
}

// Screen blend of the faded colour: each channel scaled by its weight
// ((c w) >> 8), then d + ((s (max - d)) >> bits). The top byte of 8888 is kept.
void ScreenZoomRow(const ZoomJob& j, BYTE* d, const BYTE* colour, const BYTE* weight, const BYTE* mask) {
  auto screen = [](int dv, int s, int max, int bits) { return dv + ((s * (max - dv)) >> bits); };
  for (int x = 0; x < j.n; ++x) {
    if (!mask[x]) continue;
    int e = weight[x];
    if (j.d.format == kPixelFormat555 || j.d.format == kPixelFormat565) {
      const bool is565 = j.d.format == kPixelFormat565;
      const int redShift = is565 ? 11 : 10, gMax = is565 ? 63 : 31, gBits = is565 ? 6 : 5;
      int c = Load16(colour + x * 2), dv = Load16(d + x * 2);
      int r = screen((dv >> redShift) & 31, std::min(((c >> redShift) & 31) * e >> 8, 255), 31, 5);
      int g = screen((dv >> 5) & gMax, std::min(((c >> 5) & gMax) * e >> 8, 255), gMax, gBits);
      int b = screen(dv & 31, std::min((c & 31) * e >> 8, 255), 31, 5);
      auto v = static_cast<std::uint16_t>((r << redShift) | (g << 5) | b);
      std::memcpy(d + x * 2, &v, 2);
    } else {
      BYTE* p = d + x * j.d.bpp;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<BYTE>(screen(p[k], std::min(colour[x * 4 + k] * e >> 8, 255), 255, 8));
    }
  }
}

void RunZoom(ZoomJob& j) {
  Scratch& w = Work();
  j.nPad = (j.n + 15) & ~15;
  j.wide = WideLoops();
  BuildColumns(j, w);
  for (Scratch::Row& r : w.rows) {
    r.y = -1;
    r.used = 0;
  }
  BYTE* alpha = Sized(w.alpha, j.nPad);
  BYTE* mask = Sized(w.mask, j.nPad);
  BYTE* weight = j.lut ? Sized(w.weight, j.nPad) : alpha;
  BYTE* colour = j.screen ? Sized(w.colour, static_cast<size_t>(j.nPad) * 4) : nullptr;
  const bool is565 = j.d.format == kPixelFormat565;
  std::uint64_t py = j.py0;
  for (int y = 0; y < j.rows; ++y, py += j.stepY) {
    const int iy = static_cast<int>(py >> 16), fy = static_cast<int>((py >> 8) & 255);
    const unsigned stamp = static_cast<unsigned>(y) * 2 + 2;
    Scratch::Row& top = SourceRow(j, w, iy, stamp);
    Scratch::Row* bottom = nullptr;
    // The row below is read when its weight is not 0, and in 565 for the
    // draw condition.
    if (fy != 0 || is565) bottom = &SourceRow(j, w, iy + 1, stamp + 1);
    VerticalAlpha(j, top, bottom, fy, alpha, mask, weight);
    const ColourRows rows{j, w, top, fy != 0 ? bottom : nullptr};
    BYTE* d = j.d.Row(j.dy + y) + static_cast<long long>(j.dx) * j.d.bpp;
    if (j.screen) {
      VerticalColour(j, rows, fy, colour);
      ScreenZoomRow(j, d, colour, weight, mask);
    } else {
      switch (j.d.format) {
        case kPixelFormat555: BlendZoom16<555>(d, rows, fy, weight, mask, j.n); break;
        case kPixelFormat565: BlendZoom16<565>(d, rows, fy, weight, mask, j.n); break;
        case kPixelFormat888: BlendZoom888(d, rows, fy, weight, mask, j.n); break;
        default:
          if (j.wide) {
            NeedDrawn(rows, mask, j.n);
            BlendZoom8888Wide(d, j.d.pitch, rows, fy, weight, mask, j.n);
          } else {
            BlendZoom8888(d, rows, fy, weight, mask, j.n);
          }
          break;
      }
    }
    if (j.dPlane) {
      // The drawn alpha is added with saturation.
      BYTE* p = j.dPlane->GetRow(j.dy + y) + j.dx;
      int x = 0;
      if (y + 1 < j.rows) {
        const BYTE* next = j.dPlane->GetRow(j.dy + y + 1) + j.dx;
        for (int k = 0; k < j.n; k += 64) _mm_prefetch(reinterpret_cast<const char*>(next + k), _MM_HINT_T0);
      }
      for (; x + 16 <= j.n; x += 16) {
        __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x)));
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + x), _mm_adds_epu8(v, a));
      }
      for (; x < j.n; ++x)
        if (mask[x]) p[x] = static_cast<BYTE>(std::min(p[x] + alpha[x], 255));
    }
  }
}

// A source the filter can read: pixels in the destination's format, two
// spare rows below the picture, and a plane covering the picture.
bool FilterSourceUsable(const Side& s, int format) {
  return s.bits && s.format == format && s.rowsHeld >= s.height + 2 && PlaneCovers(s.plane, s.width, s.height);
}

void SetSourcePlane(ZoomJob& j) {
  j.sPlane = j.s.plane->GetData();
  j.sPlaneStride = j.s.plane->GetWidth();
}

// The whole source at zoom / 1024, drawn by its alpha; the destination plane
// receives the drawn alpha.
int ZoomAlpha(const Side& d, const Side& s, int srcW, int srcH, int dx, int dy, int zoom) {
  long long dw = static_cast<long long>(zoom) * srcW / 1024;
  long long dh = static_cast<long long>(zoom) * srcH / 1024;
  if (dw == 0) return 1;
  if (dh == 0) return 2;
  const int scaledW = ClampCoord(dw), scaledH = ClampCoord(dh);
  int w = scaledW, h = scaledH, ox = 0, oy = 0;
  if (!CDIB::ClipBlit(d.width, d.height, dx, dy, scaledW, scaledH, ox, oy, w, h)) return 3;
  if (!d.bits) return 1;
  if (!FilterSourceUsable(s, d.format)) return 2;
  ZoomJob j;
  j.d = d;
  j.s = s;
  SetSourcePlane(j);
  j.dPlane = PlaneCovers(d.plane, d.width, d.height) ? d.plane : nullptr;
  j.dx = dx;
  j.dy = dy;
  j.n = w;
  j.rows = h;
  j.stepX = static_cast<std::uint64_t>(srcW) * 65536 / static_cast<std::uint64_t>(scaledW);
  j.stepY = static_cast<std::uint64_t>(srcH) * 65536 / static_cast<std::uint64_t>(scaledH);
  j.px0 = static_cast<std::uint64_t>(ox) * j.stepX;
  j.py0 = static_cast<std::uint64_t>(oy) * j.stepY;
  RunZoom(j);
  return 0;
}

// A rectangle of the source at zoom / 1024, faded by alpha (1..255).
int ZoomConstAlpha(const Side& d, const Side& s, int srcW, int srcH, int dx, int dy, int sx, int sy, int w, int h,
                   int zoom, int alpha, int screen) {
  // The rectangle is cut to the source at the right and the bottom.
  if (static_cast<long long>(sx) + w > srcW) w = ClampCoord(static_cast<long long>(srcW) - sx);
  if (static_cast<long long>(sy) + h > srcH) h = ClampCoord(static_cast<long long>(srcH) - sy);
  const float scale = static_cast<float>(zoom) / 1024.0f;
  int dw = TruncCoord(static_cast<float>(w) * scale), dh = TruncCoord(static_cast<float>(h) * scale);
  if (dw == 0) return 1;
  if (dh == 0) return 2;
  int bw = TruncCoord(static_cast<float>(srcW) * scale), bh = TruncCoord(static_cast<float>(srcH) * scale);
  int ox = TruncCoord(static_cast<float>(sx) * scale), oy = TruncCoord(static_cast<float>(sy) * scale);
  int cw = dw, ch = dh;
  if (!CDIB::ClipBlit(d.width, d.height, dx, dy, bw, bh, ox, oy, cw, ch)) return 3;
  if (!d.bits) return 1;
  if (!FilterSourceUsable(s, d.format)) return 2;
  // Here dw, dh, w and h are positive (the clip needs a positive scale).
  if (w <= 0 || h <= 0) return 3;
  ZoomJob j;
  j.d = d;
  j.s = s;
  SetSourcePlane(j);
  j.dx = dx;
  j.dy = dy;
  j.stepX = static_cast<std::uint64_t>(w) * 65536 / static_cast<std::uint64_t>(dw);
  j.stepY = static_cast<std::uint64_t>(h) * 65536 / static_cast<std::uint64_t>(dh);
  j.px0 = static_cast<std::uint64_t>(ox) * j.stepX;
  j.py0 = static_cast<std::uint64_t>(oy) * j.stepY;
  // The step comes from the rectangle and the origin from the scaled
  // source, so the last positions can pass the source's edge: those columns
  // and rows are not drawn.
  auto within = [](std::uint64_t p0, std::uint64_t step, int count, int limit) {
    if (p0 >> 16 >= static_cast<std::uint64_t>(limit)) return 0;
    if (step == 0) return count;
    std::uint64_t last = ((static_cast<std::uint64_t>(limit) << 16) - 1 - p0) / step;  // last index inside
    return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count), last + 1));
  };
  j.n = within(j.px0, j.stepX, cw, srcW);
  j.rows = within(j.py0, j.stepY, ch, srcH);
  if (j.n <= 0 || j.rows <= 0) return 0;
  // e = (g (alpha' + 1 when alpha' > 0, else 0)) >> 8 with g = alpha + 1,
  // 256 taken as 255.
  BYTE lut[256];
  const int g = alpha + 1;
  for (int a = 0; a < 256; ++a) lut[a] = static_cast<BYTE>(std::min((g * (a > 0 ? a + 1 : 0)) >> 8, 255));
  j.lut = lut;
  j.screen = screen != 0;
  RunZoom(j);
  return 0;
}

// ===========================================================================
// Rotation
// ===========================================================================

enum class RotateKind { kKeyed, kMasked, kAlpha };

struct RotateJob {
  Side d, s;
  int sx = 0, sy = 0;
  const CAlphaPlane* mask = nullptr;
  const BYTE* sPlane = nullptr;
  long long sPlaneStride = 0;
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // the bounding square cut to the destination
  long long u0 = 0, v0 = 0;            // 16.16 source position at (x0, y0), relative to (sx, sy)
  long long dux = 0, dvx = 0, duy = 0, dvy = 0;
  long long uLo = 0, uHi = 0, vLo = 0, vHi = 0;  // the positions that are drawn
};

inline long long FloorDiv(long long a, long long b) {  // b > 0
  long long q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// The k in [0, n) for which lo <= a + k * b < hi.
void Span(long long a, long long b, long long lo, long long hi, long long n, long long& k0, long long& k1) {
  long long first, end;
  if (b == 0) {
    first = 0;
    end = (a >= lo && a < hi) ? n : 0;
  } else if (b > 0) {
    first = -FloorDiv(-(lo - a), b);  // ceil((lo - a) / b)
    end = -FloorDiv(-(hi - a), b);
  } else {
    long long nb = -b;
    first = FloorDiv(a - hi, nb) + 1;
    end = FloorDiv(a - lo, nb) + 1;
  }
  k0 = std::max(k0, first);
  k1 = std::min(k1, end);
}

// The geometry of a rotation: 0 with the job filled, 2 when the bounding
// square lies wholly outside the destination or nothing can be drawn.
int PlanRotation(RotateJob& j, int dx, int dy, int sx, int sy, int w, int h, int angle, float zoom, int px, int py,
                 bool pivot) {
  const CUpdateTable& tables = UpdateTable();
  const int index = angle & (CUpdateTable::kAngleSteps - 1);
  const long long S = tables.GetSinTable()[index], C = tables.GetCosTable()[index];
  // The bounding square.
  double m;
  if (pivot) {
    const long long reachX = std::max<long long>(px, static_cast<long long>(w) - px);
    const long long reachY = std::max<long long>(py, static_cast<long long>(h) - py);
    m = std::max(std::trunc(static_cast<double>(zoom * static_cast<float>(reachX) / 1024.0f)),
                 std::trunc(static_cast<double>(zoom * static_cast<float>(reachY) / 1024.0f)));
  } else {
    m = std::max(std::trunc(static_cast<double>(zoom * static_cast<float>(w) / 2048.0f)),
                 std::trunc(static_cast<double>(zoom * static_cast<float>(h) / 2048.0f)));
  }
  if (!(m >= 0.0)) m = 0.0;  // also NaN (an infinite zoom of an empty side)
  m = std::min(m, static_cast<double>(kCoordLimit));
  const long long R = static_cast<long long>(std::sqrt(2.0 * m * m));
  const long long cx = static_cast<long long>(dx) + px, cy = static_cast<long long>(dy) + py;
  if (cx - R > j.d.width || cy - R > j.d.height || cx + R < 0 || cy + R < 0) return 2;
  if (!j.d.bits || !j.s.bits || j.s.format != j.d.format) return 2;
  j.x0 = static_cast<int>(std::max(cx - R, 0LL));
  j.x1 = static_cast<int>(std::min(cx + R, static_cast<long long>(j.d.width)));
  j.y0 = static_cast<int>(std::max(cy - R, 0LL));
  j.y1 = static_cast<int>(std::min(cy + R, static_cast<long long>(j.d.height)));
  // The drawn positions: inside the rectangle and inside the source.
  j.sx = sx;
  j.sy = sy;
  j.uLo = std::max(0LL, -static_cast<long long>(sx)) << 16;
  j.uHi = std::min(static_cast<long long>(w), static_cast<long long>(j.s.width) - sx) << 16;
  j.vLo = std::max(0LL, -static_cast<long long>(sy)) << 16;
  j.vHi = std::min(static_cast<long long>(h), static_cast<long long>(j.s.height) - sy) << 16;
  if (j.uHi <= j.uLo || j.vHi <= j.vLo) return 2;
  // The inverse mapping at the destination pixels (0, 0), (1, 0) and (0, 1),
  // in 16.16 truncated; every other pixel by the differences.
  auto u = [&](long long x, long long y) {
    double X = static_cast<double>(x - cx), Y = static_cast<double>(y - cy);
    return static_cast<long long>((px + (C * X + S * Y) / zoom) * 65536.0);
  };
  auto v = [&](long long x, long long y) {
    double X = static_cast<double>(x - cx), Y = static_cast<double>(y - cy);
    return static_cast<long long>((py + (C * Y - S * X) / zoom) * 65536.0);
  };
  const long long u00 = u(0, 0), v00 = v(0, 0);
  j.dux = u(1, 0) - u00;
  j.dvx = v(1, 0) - v00;
  j.duy = u(0, 1) - u00;
  j.dvy = v(0, 1) - v00;
  j.u0 = u00 + j.x0 * j.dux + j.y0 * j.duy;
  j.v0 = v00 + j.x0 * j.dvx + j.y0 * j.dvy;
  return 0;
}

// One run of a destination row: its first pixel, the 16.16 source position
// of that pixel relative to the rectangle's corner, and the steps from one
// pixel to the next.
struct RotateRun {
  BYTE* d;
  const BYTE* mask;  // mask values of the run's pixels, or null
  long long u, v, du, dv;
  int n;
};

// Source pixel and plane value addresses of a position.
struct RotateSource {
  const BYTE* pixels;  // pixel (sx, sy)
  long long pitch;
  const BYTE* plane;  // plane value (sx, sy), or null
  long long planeStride;
};

template <int Format>
void KeyedRun(const RotateSource& s, RotateRun r) {
  constexpr int kBpp = Format == 555 || Format == 565 ? 2 : Format == 888 ? 3 : 4;
  for (int i = 0; i < r.n; ++i, r.u += r.du, r.v += r.dv) {
    if (r.mask && r.mask[i] == 255) continue;
    const BYTE* p = s.pixels + ((r.v >> 16) * s.pitch + (r.u >> 16) * kBpp);
    BYTE* d = r.d + i * kBpp;
    if constexpr (Format == 555 || Format == 565) {
      std::uint16_t value = Load16(p);
      if (value != (Format == 555 ? 0x03E0 : 0x07E0)) std::memcpy(d, &value, 2);
    } else if constexpr (Format == 888) {
      if (!(p[0] == 0 && p[1] == 255 && p[2] == 0)) {
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
      }
    } else {
      std::uint32_t value = Load32(p);
      if ((value & 0x00FFFFFF) != 0x0000FF00) std::memcpy(d, &value, 4);
    }
  }
}

// Four source pixels (in 32-bit lanes) blended onto four destination pixels
// by their alphas a4 (one byte each): the table blend of every byte (8888:
// all four), the source itself where the alpha is 255.
template <int Bpp>
inline void StoreBlend4(BYTE* d, __m128i sv, std::uint32_t a4) {
  if constexpr (Bpp == 4) {
    if (a4 != 0xFFFFFFFFu) sv = TableBlend4(sv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), a4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), sv);
  } else {
    alignas(16) std::uint32_t lanes[4];
    if (a4 != 0xFFFFFFFFu) {
      __m128i dv = _mm_set_epi32(static_cast<int>(Load24(d + 9)), static_cast<int>(Load24(d + 6)),
                                 static_cast<int>(Load24(d + 3)), static_cast<int>(Load24(d)));
      sv = TableBlend4(sv, dv, a4);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sv);
    for (int k = 0; k < 4; ++k) {
      d[k * 3] = static_cast<BYTE>(lanes[k]);
      d[k * 3 + 1] = static_cast<BYTE>(lanes[k] >> 8);
      d[k * 3 + 2] = static_cast<BYTE>(lanes[k] >> 16);
    }
  }
}

// Whether a run's positions and offsets fit the 16-bit pair form: columns
// and rows below 32768, strides below 32768 (positions of a run lie inside
// the rectangle, so they fit 32 bits).
inline bool SmallOffsets(const RotateSource& s, const RotateRun& r, int bpp) {
  constexpr long long kLimit = 32767;
  return s.pitch <= kLimit && s.planeStride <= kLimit && bpp <= 4 && r.u >= 0 && r.v >= 0 &&
         r.u + (r.n - 1) * r.du < (kLimit << 16) && r.v + (r.n - 1) * r.dv < (kLimit << 16) &&
         r.u + (r.n - 1) * r.du >= 0 && r.v + (r.n - 1) * r.dv >= 0;
}

// 888 and 8888: the table blend by the source pixel's alpha (8888: all four
// bytes), four pixels a step.
template <int Bpp>
void AlphaRunBytes(const RotateSource& s, RotateRun r) {
  int i = 0;
  // The alphas of four pixels first; their colours only when one of them
  // is not 0.
  if (SmallOffsets(s, r, Bpp)) {
    // Four positions at a time in 32-bit lanes; (row, column) as 16-bit
    // pairs, multiplied and added into the offsets in one step.
    __m128i U = _mm_set_epi32(static_cast<int>(r.u + 3 * r.du), static_cast<int>(r.u + 2 * r.du),
                              static_cast<int>(r.u + r.du), static_cast<int>(r.u));
    __m128i V = _mm_set_epi32(static_cast<int>(r.v + 3 * r.dv), static_cast<int>(r.v + 2 * r.dv),
                              static_cast<int>(r.v + r.dv), static_cast<int>(r.v));
    const __m128i dU = _mm_set1_epi32(static_cast<int>(4 * r.du)), dV = _mm_set1_epi32(static_cast<int>(4 * r.dv));
    const __m128i high = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    const __m128i planeMul = _mm_set1_epi32(static_cast<int>(s.planeStride) | (1 << 16));
    const __m128i pixelMul = _mm_set1_epi32(static_cast<int>(s.pitch) | (Bpp << 16));
    for (; i + 4 <= r.n; i += 4) {
      __m128i pairs = _mm_or_si128(_mm_srli_epi32(V, 16), _mm_and_si128(U, high));
      U = _mm_add_epi32(U, dU);
      V = _mm_add_epi32(V, dV);
      alignas(16) std::int32_t po[4], so[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(po), _mm_madd_epi16(pairs, planeMul));
      const std::uint32_t a4 = s.plane[po[0]] | (s.plane[po[1]] << 8) | (s.plane[po[2]] << 16) |
                               (static_cast<std::uint32_t>(s.plane[po[3]]) << 24);
      if (a4 == 0) continue;
      _mm_store_si128(reinterpret_cast<__m128i*>(so), _mm_madd_epi16(pairs, pixelMul));
      auto at = [&](int k) {
        const BYTE* p = s.pixels + so[k];
        return _mm_cvtsi32_si128(static_cast<int>(Bpp == 4 ? Load32(p) : Load24(p)));
      };
      __m128i sv = _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(0), at(1)), _mm_unpacklo_epi32(at(2), at(3)));
      StoreBlend4<Bpp>(r.d + i * Bpp, sv, a4);
    }
    r.u += static_cast<long long>(i) * r.du;
    r.v += static_cast<long long>(i) * r.dv;
  }
  for (; i + 4 <= r.n; i += 4) {
    long long o[4];
    std::uint32_t a4 = 0;
    for (int k = 0; k < 4; ++k, r.u += r.du, r.v += r.dv) {
      const long long ui = r.u >> 16, vi = r.v >> 16;
      a4 |= static_cast<std::uint32_t>(s.plane[vi * s.planeStride + ui]) << (8 * k);
      o[k] = vi * s.pitch + ui * Bpp;
    }
    if (a4 == 0) continue;
    auto at = [&](int k) {
      const BYTE* p = s.pixels + o[k];
      return _mm_cvtsi32_si128(static_cast<int>(Bpp == 4 ? Load32(p) : Load24(p)));
    };
    __m128i sv = _mm_unpacklo_epi64(_mm_unpacklo_epi32(at(0), at(1)), _mm_unpacklo_epi32(at(2), at(3)));
    StoreBlend4<Bpp>(r.d + i * Bpp, sv, a4);
  }
  for (; i < r.n; ++i, r.u += r.du, r.v += r.dv) {
    const long long ui = r.u >> 16, vi = r.v >> 16;
    const BYTE* p = s.pixels + (vi * s.pitch + ui * Bpp);
    const int a = s.plane[vi * s.planeStride + ui];
    BYTE* d = r.d + i * Bpp;
    for (int k = 0; k < Bpp; ++k) d[k] = static_cast<BYTE>(TableBlend(p[k], d[k], a));
  }
}

// 555 and 565: the weight blend of each field, by the row blend (whose two
// loops give the same pixels).
template <int Format>
void AlphaRun16(const RotateSource& s, RotateRun r, std::uint16_t* px, BYTE* alpha) {
  for (int i = 0; i < r.n; ++i, r.u += r.du, r.v += r.dv) {
    const long long ui = r.u >> 16, vi = r.v >> 16;
    px[i] = Load16(s.pixels + (vi * s.pitch + ui * 2));
    alpha[i] = s.plane[vi * s.planeStride + ui];
  }
  auto* d = reinterpret_cast<std::uint16_t*>(r.d);
  if constexpr (Format == 555) {
    BlendRow555(d, px, alpha, r.n, 1);
  } else {
    BlendRow565(d, px, alpha, r.n, 1);
  }
}

template <RotateKind K, int Format>
void RotateRows(const RotateJob& j) {
  constexpr int kBpp = Format == 555 || Format == 565 ? 2 : Format == 888 ? 3 : 4;
  const int width = j.x1 - j.x0;
  Scratch& w = Work();
  std::uint16_t* px16 = nullptr;
  BYTE* alpha = nullptr;
  if constexpr (K == RotateKind::kAlpha && kBpp == 2) {
    px16 = Sized(w.px16, static_cast<size_t>(width));
    alpha = Sized(w.a, static_cast<size_t>(width));
  }
  // Source positions are relative to (sx, sy); the drawn positions keep
  // (sx + u >> 16, sy + v >> 16) inside the source.
  RotateSource src;
  src.pixels = j.s.bits + (static_cast<long long>(j.sy) * j.s.pitch + static_cast<long long>(j.sx) * kBpp);
  src.pitch = j.s.pitch;
  src.plane = j.sPlane ? j.sPlane + (static_cast<long long>(j.sy) * j.sPlaneStride + j.sx) : nullptr;
  src.planeStride = j.sPlaneStride;
  // The drawn columns of each row: those whose position lies inside the
  // rectangle and the source.
  const int rows = j.y1 - j.y0;
  std::vector<int>& spans = w.spans;
  spans.resize(static_cast<size_t>(rows) * 2);
  for (int y = 0; y < rows; ++y) {
    long long k0 = 0, k1 = width;
    Span(j.u0 + y * j.duy, j.dux, j.uLo, j.uHi, width, k0, k1);
    Span(j.v0 + y * j.dvy, j.dvx, j.vLo, j.vHi, width, k0, k1);
    spans[y * 2] = static_cast<int>(k0);
    spans[y * 2 + 1] = static_cast<int>(std::max(k0, k1));
  }
  // The square is walked in strips of kStrip columns: at most angles a row
  // crosses many source rows, and the next row reads the same lines again
  // while they are still in the cache.
  constexpr int kStrip = 16;
  for (int strip = 0; strip < width; strip += kStrip)
  for (int y = j.y0; y < j.y1; ++y) {
    const long long k0 = std::max(spans[(y - j.y0) * 2], strip);
    const long long k1 = std::min(spans[(y - j.y0) * 2 + 1], strip + kStrip);
    if (k0 >= k1) continue;
    const long long ur = j.u0 + (y - j.y0) * j.duy, vr = j.v0 + (y - j.y0) * j.dvy;
    RotateRun run{j.d.Row(y) + (j.x0 + k0) * kBpp, nullptr, ur + k0 * j.dux, vr + k0 * j.dvx, j.dux, j.dvx,
                  static_cast<int>(k1 - k0)};
    if constexpr (K == RotateKind::kMasked) {
      // Mask columns beyond the mask's width mask nothing.
      if (j.mask && y < j.mask->GetHeight()) {
        const long long first = j.x0 + k0, maskW = j.mask->GetWidth();
        if (first < maskW) {
          RotateRun masked = run;
          masked.n = static_cast<int>(std::min<long long>(run.n, maskW - first));
          masked.mask = j.mask->GetRow(y) + first;
          KeyedRun<Format>(src, masked);
          run.d += static_cast<long long>(masked.n) * kBpp;
          run.u += masked.n * run.du;
          run.v += masked.n * run.dv;
          run.n -= masked.n;
        }
      }
    }
    if (run.n <= 0) continue;
    if constexpr (K == RotateKind::kAlpha) {
      if constexpr (kBpp == 2) {
        AlphaRun16<Format>(src, run, px16, alpha);
      } else {
        AlphaRunBytes<kBpp>(src, run);
      }
    } else {
      KeyedRun<Format>(src, run);
    }
  }
}

template <RotateKind K>
void RunRotation(const RotateJob& j) {
  switch (j.d.format) {
    case kPixelFormat555: RotateRows<K, 555>(j); break;
    case kPixelFormat565: RotateRows<K, 565>(j); break;
    case kPixelFormat888: RotateRows<K, 888>(j); break;
    default: RotateRows<K, 8888>(j); break;
  }
}

int Rotate(RotateKind kind, const Side& d, const Side& s, int dx, int dy, int sx, int sy, int w, int h, int angle,
           float zoom, const CAlphaPlane* mask, int px, int py) {
  if (!(zoom >= 4.0f)) return 1;
  RotateJob j;
  j.d = d;
  j.s = s;
  const bool pivot = kind == RotateKind::kAlpha;
  if (!pivot) {
    px = w / 2;
    py = h / 2;
  } else {
    if (px == -1024) px = w / 2;
    if (py == -1024) py = h / 2;
  }
  int code = PlanRotation(j, dx, dy, sx, sy, w, h, angle, zoom, px, py, pivot);
  if (code != 0) return code;
  if (j.x0 >= j.x1 || j.y0 >= j.y1) return 0;
  switch (kind) {
    case RotateKind::kKeyed: RunRotation<RotateKind::kKeyed>(j); break;
    case RotateKind::kMasked:
      j.mask = mask && mask->IsCreated() ? mask : nullptr;
      RunRotation<RotateKind::kMasked>(j);
      break;
    case RotateKind::kAlpha:
      if (!PlaneCovers(s.plane, s.width, s.height)) return 2;
      j.sPlane = s.plane->GetData();
      j.sPlaneStride = s.plane->GetWidth();
      RunRotation<RotateKind::kAlpha>(j);
      break;
  }
  return 0;
}

}  // namespace

// ===========================================================================
// The surface operations
// ===========================================================================

namespace {

// The size is the surface's even without pixels (operations clip first).
Side SurfaceSide(const CDirectDrawSurface& surface, BYTE* bits, int pitch, int rowsHeld) {
  Side s;
  s.width = surface.GetWidth();
  s.height = surface.GetHeight();
  s.format = surface.GetPixelFormat();
  s.bpp = CDirectDrawSurface::BytesPerPixel(s.format);
  s.plane = surface.GetAlphaPlane();
  if (s.bpp == 0 || !bits) return s;
  s.bits = bits;
  s.pitch = pitch;
  s.rowsHeld = rowsHeld;
  return s;
}

}  // namespace

int CDirectDrawSurface::ZoomBltAlpha(int dx, int dy, CDirectDrawSurface* src, int zoom) {
  if (m_PixelFormat == 0) return CDIB::ZoomBltAlpha(dx, dy, src, zoom);
  if (!src) return 2;
  View dv = GetView(), sv = src->GetView();
  Side d = SurfaceSide(*this, dv.bits, dv.pitch, m_Surface ? m_Surface->Height() : 0);
  Side s = SurfaceSide(*src, sv.bits, sv.pitch, src->m_Surface ? src->m_Surface->Height() : 0);
  int code = ZoomAlpha(d, s, src->GetWidth(), src->GetHeight(), dx, dy, zoom);
  Unlock();
  src->Unlock();
  return code;
}

int CDirectDrawSurface::ZoomBltConstAlpha(int dx, int dy, CDirectDrawSurface* src, int sx, int sy, int w, int h,
                                          int zoom, int alpha, int screen) {
  if (m_PixelFormat == 0 || alpha < 1 || alpha > 255) return 0;
  if (!src) return 2;
  View dv = GetView(), sv = src->GetView();
  Side d = SurfaceSide(*this, dv.bits, dv.pitch, m_Surface ? m_Surface->Height() : 0);
  Side s = SurfaceSide(*src, sv.bits, sv.pitch, src->m_Surface ? src->m_Surface->Height() : 0);
  int code = ZoomConstAlpha(d, s, src->GetWidth(), src->GetHeight(), dx, dy, sx, sy, w, h, zoom, alpha, screen);
  Unlock();
  src->Unlock();
  return code;
}

int CDirectDrawSurface::RotateBltKeyed(int dx, int dy, CDirectDrawSurface* src, int sx, int sy, int w, int h,
                                       int angle, float zoom) {
  if (m_PixelFormat == 0) return CDIB::RotateBltKeyed(dx, dy, src, sx, sy, w, h, angle, zoom);
  if (!(zoom >= 4.0f)) return 1;
  if (!src) return 2;
  View dv = GetView(), sv = src->GetView();
  Side d = SurfaceSide(*this, dv.bits, dv.pitch, 0);
  Side s = SurfaceSide(*src, sv.bits, sv.pitch, 0);
  int code = Rotate(RotateKind::kKeyed, d, s, dx, dy, sx, sy, w, h, angle, zoom, nullptr, 0, 0);
  Unlock();
  src->Unlock();
  return code;
}

int CDirectDrawSurface::RotateBltMasked(int dx, int dy, CDirectDrawSurface* src, int sx, int sy, int w, int h,
                                        int angle, float zoom, const CAlphaPlane* mask) {
  if (m_PixelFormat == 0) return CDIB::RotateBltMasked(dx, dy, src, sx, sy, w, h, angle, zoom, mask);
  if (!(zoom >= 4.0f)) return 1;
  if (!src) return 2;
  View dv = GetView(), sv = src->GetView();
  Side d = SurfaceSide(*this, dv.bits, dv.pitch, 0);
  Side s = SurfaceSide(*src, sv.bits, sv.pitch, 0);
  int code = Rotate(RotateKind::kMasked, d, s, dx, dy, sx, sy, w, h, angle, zoom, mask, 0, 0);
  Unlock();
  src->Unlock();
  return code;
}

int CDirectDrawSurface::RotateBltAlpha(int dx, int dy, CDirectDrawSurface* src, int sx, int sy, int w, int h,
                                       int angle, float zoom, int px, int py) {
  if (m_PixelFormat == 0) return 2;
  if (!(zoom >= 4.0f)) return 1;
  if (!src) return 2;
  View dv = GetView(), sv = src->GetView();
  Side d = SurfaceSide(*this, dv.bits, dv.pitch, 0);
  Side s = SurfaceSide(*src, sv.bits, sv.pitch, 0);
  int code = Rotate(RotateKind::kAlpha, d, s, dx, dy, sx, sy, w, h, angle, zoom, nullptr, px, py);
  Unlock();
  src->Unlock();
  return code;
}

// ===========================================================================
// The 24-bit image operations
// ===========================================================================

int CDIB::ZoomBltAlpha(int dx, int dy, const CDIB* src, int zoom) {
  if (!src) return 2;
  Side d = DibSide(*this);
  Side s = DibSide(*src);
  return ZoomAlpha(d, s, src->m_Width, src->m_Height, dx, dy, zoom);
}

int CDIB::RotateBltKeyed(int dx, int dy, const CDIB* src, int sx, int sy, int w, int h, int angle, float zoom) {
  if (!(zoom >= 4.0f)) return 1;
  if (!src) return 2;
  Side d = DibSide(*this);
  return Rotate(RotateKind::kKeyed, d, DibSide(*src), dx, dy, sx, sy, w, h, angle, zoom, nullptr, 0, 0);
}

int CDIB::RotateBltMasked(int dx, int dy, const CDIB* src, int sx, int sy, int w, int h, int angle, float zoom,
                          const CAlphaPlane* mask) {
  if (!(zoom >= 4.0f)) return 1;
  if (!src) return 2;
  Side d = DibSide(*this);
  return Rotate(RotateKind::kMasked, d, DibSide(*src), dx, dy, sx, sy, w, h, angle, zoom, mask, 0, 0);
}
