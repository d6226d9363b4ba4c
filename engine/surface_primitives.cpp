// Drawing primitives of surfaces and of 24-bit images: solid and
// translucent fills, fading toward a colour, inverting, grey noise, the two
// cross-fades of the transitions (by a constant alpha and by a weight map),
// the recolouring copy, light lines and the grey view of an alpha plane.
//
// Each operation has a loop per pixel format. Only the cross-fades have two
// kinds of arithmetic: the vector path (g_bMmx) mixes bytes as
// (a * (255 - alpha) + b * alpha) >> 8 in groups of eight and 16-bit fields
// with the weight alpha, the plain path uses the table blend and, for 16-bit
// fields of the constant cross-fade, the weight alpha + 1. Both are kept
// exactly; SSE2 is used wherever it gives the same values, in either path.
#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/blend.h"
#include "engine/direct_draw_surface.h"
#include "engine/engine_log.h"
#include "engine/simd_bytes.h"
#include "engine/source_rows.h"
#include "platform/text_encoding.h"

namespace {

using View = CDirectDrawSurface::View;

// Pure green and pure magenta as each layout stores them (8888: low 24 bits).
constexpr std::uint16_t kKey555 = 0x03E0, kMagenta555 = 0x7C1F;
constexpr std::uint16_t kKey565 = 0x07E0, kMagenta565 = 0xF81F;
constexpr std::uint32_t kKey8888 = 0x0000FF00, kMagenta8888 = 0x00FF00FF;

int ClampAlpha(long long a) { return a < 0 ? 0 : a > 255 ? 255 : static_cast<int>(a); }

// --- vectors --------------------------------------------------------------------

inline __m128i Load(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load8(const BYTE* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store(BYTE* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(BYTE* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

using simd_bytes::MixBytes;  // (a * (255 - al) + b * al) >> 8 for 16 bytes
using simd_bytes::Select;

// floor(x / 255) in 16-bit lanes, exact for every x up to 65535.
inline __m128i Div255(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// The table blend of 16 bytes of b over a: floor(al * b / 255) + a -
// floor(al * a / 255), the values the tables hold.
inline __m128i TableVec(__m128i a, __m128i b, __m128i al) {
  const __m128i zero = _mm_setzero_si128();
  __m128i alo = _mm_unpacklo_epi8(al, zero), ahi = _mm_unpackhi_epi8(al, zero);
  __m128i alow = _mm_unpacklo_epi8(a, zero), ahigh = _mm_unpackhi_epi8(a, zero);
  __m128i lo = _mm_add_epi16(Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), alo)),
                             _mm_sub_epi16(alow, Div255(_mm_mullo_epi16(alow, alo))));
  __m128i hi = _mm_add_epi16(Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), ahi)),
                             _mm_sub_epi16(ahigh, Div255(_mm_mullo_epi16(ahigh, ahi))));
  return _mm_packus_epi16(lo, hi);
}

inline BYTE TableByte(int a, int b, int al) { return static_cast<BYTE>(TableBlend(b, a, al)); }

// --- byte sources ---------------------------------------------------------------
// What the byte loops read besides the pixels: 16 bytes at an offset
// (Vec), the low 8 at an offset (Vec8), one byte (At).

struct Bytes {
  const BYTE* p;
  __m128i Vec(size_t i) const { return Load(p + i); }
  __m128i Vec8(size_t i) const { return Load8(p + i); }
  int At(size_t i) const { return p[i]; }
};

// A pattern of kPeriod bytes repeated from offset 0.
template <int kPeriod>
struct Pattern {
  BYTE bytes[16 + kPeriod];
  explicit Pattern(const BYTE* unit) {
    for (int i = 0; i < 16 + kPeriod; ++i) bytes[i] = unit[i % kPeriod];
  }
  __m128i Vec(size_t i) const { return Load(bytes + i % kPeriod); }
  __m128i Vec8(size_t i) const { return Load8(bytes + i % kPeriod); }
  int At(size_t i) const { return bytes[i % kPeriod]; }
};

// One value a 4-byte pixel, repeated over the pixel's bytes.
struct PerPixel4 {
  const BYTE* m;
  __m128i Vec(size_t i) const {
    std::uint32_t v;
    std::memcpy(&v, m + i / 4, 4);
    __m128i x = _mm_cvtsi32_si128(static_cast<int>(v));
    x = _mm_unpacklo_epi8(x, x);
    return _mm_unpacklo_epi16(x, x);
  }
  __m128i Vec8(size_t i) const {
    __m128i x = _mm_cvtsi32_si128(m[i / 4] | (m[i / 4 + 1] << 8));
    x = _mm_unpacklo_epi8(x, x);
    return _mm_unpacklo_epi16(x, x);
  }
  int At(size_t i) const { return m[i / 4]; }
};

// --- byte loops -------------------------------------------------------------------
// out may be the same bytes as a (each step reads before it writes).

// The vector path's mix over a row of n bytes: whole groups of eight by the
// formula, the bytes after the last whole group by the table blend.
template <class B, class A>
void MixRowMmx(BYTE* out, const BYTE* a, const B b, const A al, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) Store(out + i, MixBytes(Load(a + i), b.Vec(i), al.Vec(i)));
  if (i + 8 <= n) {
    Store8(out + i, MixBytes(Load8(a + i), b.Vec8(i), al.Vec8(i)));
    i += 8;
  }
  for (; i < n; ++i) out[i] = TableByte(a[i], b.At(i), al.At(i));
}

// The table blend of b over a for every byte of a row.
template <class B, class A>
void TableRow(BYTE* out, const BYTE* a, const B b, const A al, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) Store(out + i, TableVec(Load(a + i), b.Vec(i), al.Vec(i)));
  for (; i < n; ++i) out[i] = TableByte(a[i], b.At(i), al.At(i));
}

struct ConstByte {
  __m128i v;
  int s;
  explicit ConstByte(int value) : v(_mm_set1_epi8(static_cast<char>(value))), s(value) {}
  __m128i Vec(size_t) const { return v; }
  __m128i Vec8(size_t) const { return v; }
  int At(size_t) const { return s; }
};

// The cross-fade by a weight map of one 888 row of w pixels, from pf
// toward pt by the weights m. Each weight is spread over its pixel's three
// bytes, a chunk of the row at a time; a chunk is a whole number of groups
// of eight bytes, so the groups lie where they would in one pass over the row.
void MixRowByMap888(BYTE* out, const BYTE* pf, const BYTE* pt, const BYTE* m, int w, int mmx) {
  constexpr int kChunk = 512;
  BYTE spread[kChunk * 3];
  for (int start = 0; start < w; start += kChunk) {
    int n = std::min(kChunk, w - start);
    for (int i = 0; i < n; ++i) spread[i * 3] = spread[i * 3 + 1] = spread[i * 3 + 2] = m[start + i];
    size_t off = static_cast<size_t>(start) * 3, bytes = static_cast<size_t>(n) * 3;
    if (mmx) {
      MixRowMmx(out + off, pf + off, Bytes{pt + off}, Bytes{spread}, bytes);
    } else {
      TableRow(out + off, pf + off, Bytes{pt + off}, Bytes{spread}, bytes);
    }
  }
}

// --- 16-bit loops -----------------------------------------------------------------

template <int kGreenBits>
struct Layout16 {
  static constexpr int kRedShift = kGreenBits == 6 ? 11 : 10;
  static constexpr int kGreenMask = (1 << kGreenBits) - 1;
  static constexpr std::uint16_t kKey = kGreenBits == 6 ? kKey565 : kKey555;
  static constexpr std::uint16_t kMagenta = kGreenBits == 6 ? kMagenta565 : kMagenta555;
};

// Each field (a * (256 - w) + b * w) >> 8 with w in 0..256.
template <int kGreenBits>
inline std::uint16_t Mix16(int a, int b, int w) {
  using L = Layout16<kGreenBits>;
  int iw = 256 - w;
  int r = (((a >> L::kRedShift) & 31) * iw + ((b >> L::kRedShift) & 31) * w) >> 8;
  int g = (((a >> 5) & L::kGreenMask) * iw + ((b >> 5) & L::kGreenMask) * w) >> 8;
  int bl = ((a & 31) * iw + (b & 31) * w) >> 8;
  return static_cast<std::uint16_t>((r << L::kRedShift) | (g << 5) | bl);
}

// Eight pixels of the same: a + ((b - a) * w >> 8) per field, which is the
// same value (the weights sum to 256).
template <int kGreenBits>
inline __m128i Mix16Vec(__m128i a, __m128i b, __m128i w) {
  using L = Layout16<kGreenBits>;
  const __m128i m31 = _mm_set1_epi16(31);
  const __m128i mg = _mm_set1_epi16(L::kGreenMask);
  auto field = [&](__m128i fa, __m128i fb) {
    return _mm_add_epi16(fa, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(fb, fa), w), 8));
  };
  __m128i r = field(_mm_and_si128(_mm_srli_epi16(a, L::kRedShift), m31), _mm_and_si128(_mm_srli_epi16(b, L::kRedShift), m31));
  __m128i g = field(_mm_and_si128(_mm_srli_epi16(a, 5), mg), _mm_and_si128(_mm_srli_epi16(b, 5), mg));
  __m128i bl = field(_mm_and_si128(a, m31), _mm_and_si128(b, m31));
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, L::kRedShift), _mm_slli_epi16(g, 5)), bl);
}

struct Pixels16 {
  const std::uint16_t* p;
  __m128i Vec(int i) const { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)); }
  int At(int i) const { return p[i]; }
};
struct Const16 {
  __m128i v;
  int s;
  explicit Const16(int value) : v(_mm_set1_epi16(static_cast<short>(value))), s(value) {}
  __m128i Vec(int) const { return v; }
  int At(int) const { return s; }
};
// Weights from a map: m + 1 for m > 0, else 0.
struct MapWeights {
  const BYTE* m;
  __m128i Vec(int i) const {
    __m128i a = _mm_unpacklo_epi8(Load8(m + i), _mm_setzero_si128());
    return _mm_sub_epi16(a, _mm_cmpgt_epi16(a, _mm_setzero_si128()));
  }
  int At(int i) const { return BlendWeight(m[i]); }
};

template <int kGreenBits, class B, class W>
void Mix16Row(std::uint16_t* out, const std::uint16_t* a, const B b, const W w, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Mix16Vec<kGreenBits>(av, b.Vec(i), w.Vec(i)));
  }
  for (; i < n; ++i) out[i] = Mix16<kGreenBits>(a[i], b.At(i), w.At(i));
}

template <class B, class W>
void Mix16RowFormat(int format, BYTE* out, const BYTE* a, const B& b, const W& w, int n) {
  auto* o = reinterpret_cast<std::uint16_t*>(out);
  auto* s = reinterpret_cast<const std::uint16_t*>(a);
  if (format == kPixelFormat565) {
    Mix16Row<6>(o, s, b, w, n);
  } else {
    Mix16Row<5>(o, s, b, w, n);
  }
}

// --- fills ------------------------------------------------------------------------

// A row of `bytes` bytes set to a colour whose pixel bytes repeat every
// `unit` bytes (2, 3 or 4). The pattern of 48 bytes is a whole number of
// pixels in every layout.
class RowFiller {
 public:
  RowFiller(const BYTE* pixel, int unit) : unit_(unit) {
    for (int i = 0; i < 64; ++i) pattern_[i] = pixel[i % unit];
    v0_ = Load(pattern_);
    v1_ = Load(pattern_ + 16);
    v2_ = Load(pattern_ + 32);
  }
  void operator()(BYTE* p, size_t bytes) const {
    const __m128i v0 = v0_, v1 = v1_, v2 = v2_;
    size_t i = 0;
    if (unit_ != 3 && bytes >= kStringFillBytes) {
      // Long runs by the processor's string store, which writes whole cache
      // lines without reading them first: the pattern repeats every 8 bytes.
      std::uint64_t q;
      std::memcpy(&q, pattern_, 8);
      void* at = p;
      size_t count = bytes / 8;
      asm volatile("rep stosq" : "+D"(at), "+c"(count) : "a"(q) : "memory");
      i = bytes / 8 * 8;
    } else if (unit_ != 3) {
      // The pattern repeats every 16 bytes: whole cache lines a step.
      for (; i + 64 <= bytes; i += 64) {
        Store(p + i, v0);
        Store(p + i + 16, v0);
        Store(p + i + 32, v0);
        Store(p + i + 48, v0);
      }
      for (; i + 16 <= bytes; i += 16) Store(p + i, v0);
    } else {
      for (; i + 96 <= bytes; i += 96) {
        Store(p + i, v0);
        Store(p + i + 16, v1);
        Store(p + i + 32, v2);
        Store(p + i + 48, v0);
        Store(p + i + 64, v1);
        Store(p + i + 80, v2);
      }
      for (; i + 48 <= bytes; i += 48) {
        Store(p + i, v0);
        Store(p + i + 16, v1);
        Store(p + i + 32, v2);
      }
    }
    // The tail: less than 48 bytes, starting at a whole period.
    std::memcpy(p + i, pattern_, bytes - i);
  }

 private:
  // Below this the string store's start-up costs more than it saves.
  static constexpr size_t kStringFillBytes = 2048;
  int unit_;
  alignas(16) BYTE pattern_[64];
  __m128i v0_, v1_, v2_;
};

// The bytes of a packed pixel value, lowest first.
void PixelBytes(std::uint32_t value, BYTE* out, int bpp) {
  for (int i = 0; i < bpp; ++i) out[i] = static_cast<BYTE>(value >> (8 * i));
}

// --- source copies ----------------------------------------------------------------

// Rows of a rectangle that is read while this surface is written. When the
// source lies in the pixels being written and the rectangles overlap at
// different places, it is read from a copy made first.
SourceRows RectSourceRows(int dx, int dy, const BYTE* srcBase, int sx, int sy, int w, int h, int pitch, int bpp,
                          bool sameSurface) {
  bool copyFirst = sameSurface && (dx != sx || dy != sy) && RectsOverlap(dx, dy, sx, sy, w, h);
  return SourceRows(srcBase + static_cast<long long>(sy) * pitch + static_cast<long long>(sx) * bpp, pitch, w, h, bpp,
                    copyFirst);
}

// --- lines --------------------------------------------------------------------------

// One Bresenham walk: a step along the longer axis (major) a pixel, along
// the shorter one (minor) when the error says so. kSwapped: major is y.
template <bool kSwapped, class Plot>
void BresenhamWalk(int major, int minor, int dMajor, int dMinor, int stepMajor, int stepMinor, Plot& plot) {
  int error = -dMajor;
  for (int i = 0; i <= dMajor; ++i) {
    if constexpr (kSwapped)
      plot(minor, major);
    else
      plot(major, minor);
    error += 2 * dMinor;
    major += stepMajor;
    if (error >= 0) {
      minor += stepMinor;
      error -= 2 * dMajor;
    }
  }
}

// Bresenham from (x0, y0) to (x1, y1), both ends included.
template <class Plot>
void Bresenham(int x0, int y0, int x1, int y1, Plot plot) {
  int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  int stepX = x1 >= x0 ? 1 : -1, stepY = y1 >= y0 ? 1 : -1;
  if (dx < dy)
    BresenhamWalk<true>(y0, x0, dy, dx, stepY, stepX, plot);
  else
    BresenhamWalk<false>(x0, y0, dx, dy, stepX, stepY, plot);
}

// The value of a plane at (x, y), or -1 where the plane has no value there.
inline int PlaneValue(const CAlphaPlane* plane, int x, int y) {
  if (!plane || !plane->IsCreated() || x >= plane->GetWidth() || y >= plane->GetHeight()) return -1;
  return plane->GetRow(y)[x];
}

// Lines toward white, per layout.
inline void PlotLight(int format, BYTE* p, int a) {
  switch (format) {
    case kPixelFormat555: {
      std::uint16_t d;
      std::memcpy(&d, p, 2);
      int r = (((d >> 10) & 31) * (256 - a) + 31 * a) >> 8;
      int g = (((d >> 5) & 31) * (256 - a) + 31 * a) >> 8;
      int b = ((d & 31) * (256 - a) + 31 * a) >> 8;
      d = static_cast<std::uint16_t>((r << 10) | (g << 5) | b);
      std::memcpy(p, &d, 2);
      break;
    }
    case kPixelFormat565: {
      // The grey added on the packed value, each field in its own mask so
      // that no carry crosses into a neighbour.
      std::uint16_t d;
      std::memcpy(&d, p, 2);
      std::uint32_t grey = (static_cast<std::uint32_t>(a >> 3) << 11) | (static_cast<std::uint32_t>(a >> 2) << 5) |
                           static_cast<std::uint32_t>(a >> 3);
      std::uint32_t r = (d & 0xF800u) + (grey & 0xF800u), g = (d & 0x07E0u) + (grey & 0x07E0u),
                    b = (d & 0x001Fu) + (grey & 0x001Fu);
      if (r > 0xF800u) r = 0xF800u;
      if (g > 0x07E0u) g = 0x07E0u;
      if (b > 0x001Fu) b = 0x001Fu;
      d = static_cast<std::uint16_t>(r | g | b);
      std::memcpy(p, &d, 2);
      break;
    }
    case kPixelFormat888:
      for (int k = 0; k < 3; ++k) p[k] = static_cast<BYTE>(a + g_BlendComp[p[k] * 256 + a]);
      break;
    default:
      for (int k = 0; k < 4; ++k) p[k] = static_cast<BYTE>(a + g_BlendComp[p[k] * 256 + a]);
      break;
  }
}

std::uint32_t g_NoiseState = 1;

inline int NextNoise() {
  g_NoiseState = g_NoiseState * 1103515245u + 12345u;
  return static_cast<int>((g_NoiseState >> 16) & 0xFF);
}

const RECT kNoRect{0, 0, 0, 0};

}  // namespace

// ===========================================================================
// The surface
// ===========================================================================

int CDirectDrawSurface::FillRect(int x, int y, int w, int h, int r, int g, int b) {
  if (m_PixelFormat == 0) {
    CDIB::FillRect(x, y, w, h, r, g, b);
    return 0;
  }
  if (!m_Surface) return 3;
  View d = GetView();
  if (!d.bits) {
    Unlock();
    return 1;
  }
  int sx = 0, sy = 0;
  if (!ClipBlit(d.width, d.height, x, y, w, h, sx, sy, w, h)) {
    Unlock();
    return 2;
  }
  AddDirtyRect(x, y, x + w, y + h);
  BYTE pixel[4];
  PixelBytes(PackColor(d.format, r, g, b), pixel, d.bpp);
  RowFiller fill(pixel, d.bpp);
  size_t rowBytes = static_cast<size_t>(w) * d.bpp;
  if (rowBytes == static_cast<size_t>(d.pitch)) {
    // Whole rows without padding between them: one run.
    fill(d.Row(y), rowBytes * static_cast<size_t>(h));
  } else {
    for (int row = 0; row < h; ++row) fill(d.At(x, y + row), rowBytes);
  }
  Unlock();
  return 0;
}

int CDirectDrawSurface::Fill(int r, int g, int b) { return FillRect(0, 0, GetWidth(), GetHeight(), r, g, b); }

namespace {

// The translucent fill of a clipped rectangle of a view.
void BlendTowardColor(const View& d, int x, int y, int w, int h, int alpha, int r, int g, int b) {
  if (d.bpp == 2) {
    Const16 colour(static_cast<int>(CDirectDrawSurface::PackColor(d.format, r, g, b)));
    Const16 weight(alpha);
    for (int row = 0; row < h; ++row) {
      BYTE* p = d.At(x, y + row);
      Mix16RowFormat(d.format, p, p, colour, weight, w);
    }
    return;
  }
  size_t rowBytes = static_cast<size_t>(w) * d.bpp;
  if (d.bpp == 3) {
    const BYTE unit[3] = {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r)};
    Pattern<3> colour(unit);
    ConstByte a(alpha);
    for (int row = 0; row < h; ++row) {
      BYTE* p = d.At(x, y + row);
      TableRow(p, p, colour, a, rowBytes);
    }
    return;
  }
  // 8888: the top byte is blended with alpha 0, which keeps it.
  const BYTE unit[4] = {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r), 0};
  const BYTE alphas[4] = {static_cast<BYTE>(alpha), static_cast<BYTE>(alpha), static_cast<BYTE>(alpha), 0};
  Pattern<4> colour(unit), a(alphas);
  for (int row = 0; row < h; ++row) {
    BYTE* p = d.At(x, y + row);
    TableRow(p, p, colour, a, rowBytes);
  }
}

}  // namespace

int CDirectDrawSurface::FillRectAlpha(int x, int y, int w, int h, int alpha, int r, int g, int b) {
  if (m_PixelFormat == 0) return CDIB::FillRectAlpha(x, y, w, h, alpha, r, g, b);
  View d = GetView();
  int sx = 0, sy = 0;
  if (!d.bits || !ClipBlit(d.width, d.height, x, y, w, h, sx, sy, w, h)) {
    Unlock();
    return 1;
  }
  BlendTowardColor(d, x, y, w, h, ClampAlpha(alpha), r & 0xFF, g & 0xFF, b & 0xFF);
  Unlock();
  return 0;
}

int CDirectDrawSurface::FadeToColor(int alpha, int r, int g, int b) {
  if (m_PixelFormat == 0) return CDIB::FadeToColor(alpha, r, g, b);
  View d = GetView();
  if (!d.bits) {
    Unlock();
    return 1;
  }
  if (d.width > 0 && d.height > 0) {
    BlendTowardColor(d, 0, 0, d.width, d.height, ClampAlpha(alpha), r & 0xFF, g & 0xFF, b & 0xFF);
  }
  Unlock();
  return 0;
}

void CDirectDrawSurface::Invert() {
  if (m_PixelFormat == 0) {
    CDIB::Invert();
    return;
  }
  View d = GetView();
  if (!d.bits) {
    Unlock();
    return;
  }
  // Every byte becomes (not byte) and mask: the mask clears the 555 top bit
  // and the 8888 top byte.
  BYTE unit[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  if (d.format == kPixelFormat555) unit[1] = unit[3] = 0x7F;
  if (d.format == kPixelFormat8888) unit[3] = 0;
  const __m128i mask = _mm_set1_epi32(static_cast<int>(unit[0] | (unit[1] << 8) | (unit[2] << 16) |
                                                       (static_cast<std::uint32_t>(unit[3]) << 24)));
  size_t rowBytes = static_cast<size_t>(d.width) * d.bpp;
  for (int row = 0; row < d.height; ++row) {
    BYTE* p = d.Row(row);
    size_t i = 0;
    for (; i + 16 <= rowBytes; i += 16) Store(p + i, _mm_andnot_si128(Load(p + i), mask));
    for (; i < rowBytes; ++i) p[i] = static_cast<BYTE>(~p[i] & unit[i % 4]);
  }
  Unlock();
}

void CDirectDrawSurface::SetNoiseState(std::uint32_t state) { g_NoiseState = state; }
std::uint32_t CDirectDrawSurface::GetNoiseState() { return g_NoiseState; }

int CDirectDrawSurface::Noise(int x, int y, int w, int h) {
  if (m_PixelFormat == 0) return 0;
  int sx = 0, sy = 0;
  if (!ClipBlit(GetWidth(), GetHeight(), x, y, w, h, sx, sy, w, h)) return 0;
  BYTE* bits = Lock();
  if (!bits) {
    Unlock();
    return 1;
  }
  int bpp = BytesPerPixel(m_PixelFormat);
  if (bpp == 0) {
    static const std::string text = plat::Utf8ToSjis("CDirectDrawSurface::Noiseで謎のピクセルフォーマットが… ");
    EngineLog().Printf("%s%d", text.c_str(), m_PixelFormat);
    Unlock();
    return 0;
  }
  int pitch = GetPitch();
  for (int row = 0; row < h; ++row) {
    BYTE* p = bits + static_cast<long long>(y + row) * pitch + static_cast<long long>(x) * bpp;
    switch (m_PixelFormat) {
      case kPixelFormat555:
      case kPixelFormat565: {
        auto* q = reinterpret_cast<std::uint16_t*>(p);
        bool is565 = m_PixelFormat == kPixelFormat565;
        for (int i = 0; i + 1 < w; i += 2) {
          int v = NextNoise();
          std::uint16_t c = is565 ? static_cast<std::uint16_t>(((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3))
                                  : static_cast<std::uint16_t>((v >> 3) * 0x0421);
          q[i] = q[i + 1] = c;
        }
        break;
      }
      case kPixelFormat888:
        for (int i = 0; i + 1 < w; i += 2) std::memset(p + i * 3, NextNoise(), 6);
        break;
      default: {
        auto* q = reinterpret_cast<std::uint32_t*>(p);
        for (int i = 0; i + 1 < w; i += 2) q[i] = q[i + 1] = static_cast<std::uint32_t>(NextNoise()) * 0x010101u;
        break;
      }
    }
  }
  Unlock();
  return 0;
}

RECT CDirectDrawSurface::CrossFadeBlt(CDirectDrawSurface* a, int x, int y, int w, int h, CDirectDrawSurface* b,
                                      int sx, int sy, unsigned alpha) {
  if (m_PixelFormat == 0) return CDIB::CrossFadeBlt(a, x, y, w, h, b, sx, sy, alpha);
  if (alpha == 0) return kNoRect;
  if (alpha >= 255) {
    Blt(x, y, w, h, b, sx, sy, 0);
    return kNoRect;
  }
  if (!a || !b) return kNoRect;
  View d = GetView(), va = a->GetView(), vb = b->GetView();
  auto unlockAll = [&] {
    Unlock();
    a->Unlock();
    b->Unlock();
  };
  // a is read where this surface is written, so the destination is clipped
  // to both of them, and the source to b.
  if (!d.bits || !va.bits || !vb.bits || va.format != d.format || vb.format != d.format ||
      !ClipBlit(std::min(d.width, va.width), std::min(d.height, va.height), x, y, vb.width, vb.height, sx, sy, w, h)) {
    unlockAll();
    return kNoRect;
  }
  AddDirtyRect(x, y, x + w, y + h);
  int al = static_cast<int>(alpha);
  int mmx = g_bMmx;
  SourceRows rows = RectSourceRows(x, y, vb.bits, sx, sy, w, h, vb.pitch, vb.bpp, b == this);
  size_t rowBytes = static_cast<size_t>(w) * d.bpp;
  // In the vector path 16-bit fields take the weight alpha, in the plain
  // path (a * (255 - alpha) + b * (alpha + 1)) >> 8, the weight alpha + 1.
  Const16 weight(mmx ? al : al + 1);
  ConstByte abyte(al);
  for (int row = 0; row < h; ++row) {
    BYTE* out = d.At(x, y + row);
    const BYTE* pa = va.At(x, y + row);
    const BYTE* pb = rows.Row(row);
    if (d.bpp == 2) {
      Mix16RowFormat(d.format, out, pa, Pixels16{reinterpret_cast<const std::uint16_t*>(pb)}, weight, w);
    } else if (mmx) {
      MixRowMmx(out, pa, Bytes{pb}, abyte, rowBytes);
    } else {
      TableRow(out, pa, Bytes{pb}, abyte, rowBytes);
    }
  }
  unlockAll();
  return RECT{x, y, x + w, y + h};
}

int CDirectDrawSurface::CrossFadeByMap(CDirectDrawSurface* from, CDirectDrawSurface* to, const BYTE* weights) {
  if (m_PixelFormat == 0) {
    CDIB::CrossFadeByMap(from, to, weights);
    return 0;
  }
  if (!from || !to) return 1;
  View d = GetView(), vf = from->GetView(), vt = to->GetView();
  auto unlockAll = [&] {
    Unlock();
    from->Unlock();
    to->Unlock();
  };
  if (!d.bits || !vf.bits || !vt.bits || !weights || vf.format != d.format || vt.format != d.format) {
    unlockAll();
    return 1;
  }
  // The map has from's width; the blend covers what all three hold.
  int w = std::min({d.width, vf.width, vt.width}), h = std::min({d.height, vf.height, vt.height});
  int mapPitch = vf.width;
  if (w <= 0 || h <= 0) {
    unlockAll();
    return 0;
  }
  AddDirtyRect(0, 0, w, h);
  int mmx = g_bMmx;
  size_t rowBytes = static_cast<size_t>(w) * d.bpp;
  for (int row = 0; row < h; ++row) {
    BYTE* out = d.Row(row);
    const BYTE* pf = vf.Row(row);
    const BYTE* pt = vt.Row(row);
    const BYTE* m = weights + static_cast<size_t>(row) * mapPitch;
    switch (d.bpp) {
      case 2:
        Mix16RowFormat(d.format, out, pf, Pixels16{reinterpret_cast<const std::uint16_t*>(pt)}, MapWeights{m}, w);
        break;
      case 4:
        if (mmx) {
          MixRowMmx(out, pf, Bytes{pt}, PerPixel4{m}, rowBytes);
        } else {
          TableRow(out, pf, Bytes{pt}, PerPixel4{m}, rowBytes);
        }
        break;
      default:
        MixRowByMap888(out, pf, pt, m, w, mmx);
        break;
    }
  }
  unlockAll();
  return 0;
}

namespace {

template <int kGreenBits>
void RecolorRow16(std::uint16_t* d, const std::uint16_t* s, int n, std::uint16_t colour) {
  using L = Layout16<kGreenBits>;
  const __m128i key = _mm_set1_epi16(static_cast<short>(L::kKey));
  const __m128i magenta = _mm_set1_epi16(static_cast<short>(L::kMagenta));
  const __m128i c = _mm_set1_epi16(static_cast<short>(colour));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i keyed = _mm_cmpeq_epi16(sv, key);
    if (_mm_movemask_epi8(keyed) == 0xFFFF) continue;
    __m128i v = Select(_mm_cmpeq_epi16(sv, magenta), c, sv);
    v = Select(keyed, _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
  }
  for (; i < n; ++i) {
    if (s[i] == L::kKey) continue;
    d[i] = s[i] == L::kMagenta ? colour : s[i];
  }
}

void RecolorRow8888(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t colour) {
  const __m128i low = _mm_set1_epi32(0x00FFFFFF);
  const __m128i key = _mm_set1_epi32(static_cast<int>(kKey8888));
  const __m128i magenta = _mm_set1_epi32(static_cast<int>(kMagenta8888));
  const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i sl = _mm_and_si128(sv, low);
    __m128i keyed = _mm_cmpeq_epi32(sl, key);
    if (_mm_movemask_epi8(keyed) == 0xFFFF) continue;
    __m128i v = Select(_mm_cmpeq_epi32(sl, magenta), c, sv);
    v = Select(keyed, _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
  }
  for (; i < n; ++i) {
    std::uint32_t sl = s[i] & 0x00FFFFFFu;
    if (sl == kKey8888) continue;
    d[i] = sl == kMagenta8888 ? colour : s[i];
  }
}

void RecolorRow888(BYTE* d, const BYTE* s, int n, const BYTE colour[3]) {
  for (int i = 0; i < n; ++i, d += 3, s += 3) {
    if (s[0] == 0 && s[1] == 255 && s[2] == 0) continue;
    if (s[0] == 255 && s[1] == 0 && s[2] == 255) {
      d[0] = colour[0];
      d[1] = colour[1];
      d[2] = colour[2];
    } else {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

}  // namespace

int CDirectDrawSurface::BltRecolor(int dx, int dy, int w, int h, CDirectDrawSurface* src, int sx, int sy, int r,
                                   int g, int b) {
  if (m_PixelFormat == 0) {
    CDIB::BltRecolor(dx, dy, w, h, src, sx, sy, r, g, b);
    return 0;
  }
  if (!src || !m_Surface || !src->m_Surface) return 3;
  View d = GetView(), s = src->GetView();
  if (!d.bits || !s.bits || s.format != d.format ||
      !ClipBlit(d.width, d.height, dx, dy, s.width, s.height, sx, sy, w, h)) {
    Unlock();
    src->Unlock();
    return 1;
  }
  AddDirtyRect(dx, dy, dx + w, dy + h);
  std::uint32_t colour = PackColor(d.format, r, g, b);
  SourceRows rows = RectSourceRows(dx, dy, s.bits, sx, sy, w, h, s.pitch, s.bpp, src == this);
  const BYTE colour888[3] = {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r)};
  for (int row = 0; row < h; ++row) {
    BYTE* out = d.At(dx, dy + row);
    const BYTE* in = rows.Row(row);
    switch (d.format) {
      case kPixelFormat555:
        RecolorRow16<5>(reinterpret_cast<std::uint16_t*>(out), reinterpret_cast<const std::uint16_t*>(in), w,
                        static_cast<std::uint16_t>(colour));
        break;
      case kPixelFormat565:
        RecolorRow16<6>(reinterpret_cast<std::uint16_t*>(out), reinterpret_cast<const std::uint16_t*>(in), w,
                        static_cast<std::uint16_t>(colour));
        break;
      case kPixelFormat888: RecolorRow888(out, in, w, colour888); break;
      default:
        RecolorRow8888(reinterpret_cast<std::uint32_t*>(out), reinterpret_cast<const std::uint32_t*>(in), w, colour);
        break;
    }
  }
  Unlock();
  src->Unlock();
  return 0;
}

int CDirectDrawSurface::DrawLine(int x0, int y0, int x1, int y1, int alpha) {
  if (m_PixelFormat == 0) return CDIB::DrawLine(x0, y0, x1, y1, alpha);
  return DrawLineMasked(x0, y0, x1, y1, alpha, &m_AlphaPlane);
}

int CDirectDrawSurface::DrawLineMasked(int x0, int y0, int x1, int y1, int alpha, const CAlphaPlane* mask) {
  if (m_PixelFormat == 0) return CDIB::DrawLineMasked(x0, y0, x1, y1, alpha, mask);
  if (!ClipLine(GetWidth(), GetHeight(), x0, y0, x1, y1)) return 0;
  View d = GetView();
  if (!d.bits) {
    Unlock();
    return 1;
  }
  int a = ClampAlpha(alpha);
  Bresenham(x0, y0, x1, y1, [&](int x, int y) {
    if (PlaneValue(mask, x, y) > 0) return;
    PlotLight(d.format, d.At(x, y), a);
  });
  Unlock();
  return 0;
}

int CDirectDrawSurface::DrawAlphaPlane(int dx, int dy, int w, int h, const CAlphaPlane* plane, int sx, int sy) {
  if (m_PixelFormat == 0) return 0;
  View d = GetView();
  if (!d.bits || !plane || !plane->IsCreated() ||
      !ClipBlit(d.width, d.height, dx, dy, plane->GetWidth(), plane->GetHeight(), sx, sy, w, h)) {
    Unlock();
    return 1;
  }
  for (int row = 0; row < h; ++row) {
    BYTE* out = d.At(dx, dy + row);
    const BYTE* v = plane->GetRow(sy + row) + sx;
    switch (d.format) {
      case kPixelFormat555: {
        auto* q = reinterpret_cast<std::uint16_t*>(out);
        for (int i = 0; i < w; ++i) q[i] = static_cast<std::uint16_t>((v[i] >> 3) * 0x0421);
        break;
      }
      case kPixelFormat565: {
        auto* q = reinterpret_cast<std::uint16_t*>(out);
        for (int i = 0; i < w; ++i) q[i] = static_cast<std::uint16_t>(((v[i] >> 3) << 11) | ((v[i] >> 2) << 5) | (v[i] >> 3));
        break;
      }
      default:
        for (int i = 0; i < w; ++i) std::memset(out + static_cast<size_t>(i) * d.bpp, v[i], 3);
        break;
    }
  }
  Unlock();
  return 0;
}

// ===========================================================================
// The 24-bit image
// ===========================================================================

int CDIB::FillRect(int x, int y, int w, int h, int r, int g, int b) {
  int cx = 0, cy = 0;
  if (!m_Created || !ClipRect(m_Width, m_Height, x, y, w, h, cx, cy)) return 1;
  const BYTE pixel[3] = {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r)};
  RowFiller fill(pixel, 3);
  for (int row = 0; row < h; ++row) fill(m_Bits + static_cast<long long>(y + row) * m_Stride + x * 3, static_cast<size_t>(w) * 3);
  return 0;
}

int CDIB::FillRectAlpha(int x, int y, int w, int h, int alpha, int r, int g, int b) {
  int cx = 0, cy = 0;
  if (!m_Created || !ClipRect(m_Width, m_Height, x, y, w, h, cx, cy)) return 1;
  const BYTE unit[3] = {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r)};
  Pattern<3> colour(unit);
  ConstByte a(ClampAlpha(alpha));
  for (int row = 0; row < h; ++row) {
    BYTE* p = m_Bits + static_cast<long long>(y + row) * m_Stride + x * 3;
    TableRow(p, p, colour, a, static_cast<size_t>(w) * 3);
  }
  return 0;
}

int CDIB::FadeToColor(int alpha, int r, int g, int b) {
  if (!m_Created) return 1;
  return FillRectAlpha(0, 0, m_Width, m_Height, alpha, r, g, b) == 0 ? 0 : 1;
}

void CDIB::Invert() {
  if (!m_Created) return;
  const __m128i ones = _mm_set1_epi8(-1);
  size_t rowBytes = static_cast<size_t>(m_Width) * 3;
  for (int row = 0; row < m_Height; ++row) {
    BYTE* p = m_Bits + static_cast<long long>(row) * m_Stride;
    size_t i = 0;
    for (; i + 16 <= rowBytes; i += 16) Store(p + i, _mm_xor_si128(Load(p + i), ones));
    for (; i < rowBytes; ++i) p[i] = static_cast<BYTE>(~p[i]);
  }
}

plat::Rect CDIB::CrossFadeBlt(const CDIB* a, int x, int y, int w, int h, const CDIB* b, int sx, int sy,
                              unsigned alpha) {
  if (!a || !b || !m_Created || !a->m_Created || !b->m_Created) return kNoRect;
  if (!ClipBlit(std::min(m_Width, a->m_Width), std::min(m_Height, a->m_Height), x, y, b->m_Width, b->m_Height, sx, sy,
                w, h)) {
    return kNoRect;
  }
  int al = static_cast<int>(std::min(alpha, 255u));
  int mmx = g_bMmx;
  SourceRows rows = RectSourceRows(x, y, b->m_Bits, sx, sy, w, h, b->m_Stride, 3, b == this);
  size_t rowBytes = static_cast<size_t>(w) * 3;
  size_t groupBytes = rowBytes / 8 * 8;
  ConstByte abyte(al);
  for (int row = 0; row < h; ++row) {
    BYTE* out = m_Bits + static_cast<long long>(y + row) * m_Stride + x * 3;
    const BYTE* pa = a->m_Bits + static_cast<long long>(y + row) * a->m_Stride + x * 3;
    const BYTE* pb = rows.Row(row);
    if (!mmx) {
      TableRow(out, pa, Bytes{pb}, abyte, rowBytes);
    } else if (al == 0 || al == 255) {
      // Every group's alphas are all 0 (this image's bytes stay) or all
      // 255 (b's bytes are copied); the rest of the row by the table blend.
      if (al == 255) std::memmove(out, pb, groupBytes);
      TableRow(out + groupBytes, pa + groupBytes, Bytes{pb + groupBytes}, abyte, rowBytes - groupBytes);
    } else {
      MixRowMmx(out, pa, Bytes{pb}, abyte, rowBytes);
    }
  }
  return plat::Rect{x, y, x + w, y + h};
}

int CDIB::CrossFadeByMap(const CDIB* from, const CDIB* to, const BYTE* weights) {
  if (!from || !to || !weights || !m_Created || !from->m_Created || !to->m_Created) return 1;
  int w = std::min({m_Width, from->m_Width, to->m_Width}), h = std::min({m_Height, from->m_Height, to->m_Height});
  int mapPitch = from->m_Width;
  int mmx = g_bMmx;
  for (int row = 0; row < h; ++row) {
    BYTE* out = m_Bits + static_cast<long long>(row) * m_Stride;
    const BYTE* pf = from->m_Bits + static_cast<long long>(row) * from->m_Stride;
    const BYTE* pt = to->m_Bits + static_cast<long long>(row) * to->m_Stride;
    const BYTE* m = weights + static_cast<size_t>(row) * mapPitch;
    MixRowByMap888(out, pf, pt, m, w, mmx);
  }
  return 0;
}

int CDIB::BltRecolor(int dx, int dy, int w, int h, const CDIB* src, int sx, int sy, int r, int g, int b) {
  if (!src || !m_Created || !src->m_Created ||
      !ClipBlit(m_Width, m_Height, dx, dy, src->m_Width, src->m_Height, sx, sy, w, h)) {
    return 1;
  }
  const BYTE colour[3] = {static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r)};
  SourceRows rows = RectSourceRows(dx, dy, src->m_Bits, sx, sy, w, h, src->m_Stride, 3, src == this);
  for (int row = 0; row < h; ++row) {
    RecolorRow888(m_Bits + static_cast<long long>(dy + row) * m_Stride + dx * 3, rows.Row(row), w, colour);
  }
  return 0;
}

int CDIB::DrawLine(int x0, int y0, int x1, int y1, int alpha) {
  return DrawLineMasked(x0, y0, x1, y1, alpha, &m_AlphaPlane);
}

int CDIB::DrawLineMasked(int x0, int y0, int x1, int y1, int alpha, const CAlphaPlane* mask) {
  if (!ClipLine(m_Width, m_Height, x0, y0, x1, y1)) return 0;
  if (!m_Created) return 1;
  int a = ClampAlpha(alpha);
  Bresenham(x0, y0, x1, y1, [&](int x, int y) {
    if (PlaneValue(mask, x, y) == 255) return;
    PlotLight(kPixelFormat888, m_Bits + static_cast<long long>(y) * m_Stride + x * 3, a);
  });
  return 0;
}

int CDIB::ClipLine(int w, int h, int& x0, int& y0, int& x1, int& y1) {
  if (w <= 0 || h <= 0) return 0;
  auto code = [&](long long x, long long y) {
    int c = 0;
    if (x < 0) c |= 1;
    if (x > w - 1) c |= 2;
    if (y < 0) c |= 4;
    if (y > h - 1) c |= 8;
    return c;
  };
  int c0 = code(x0, y0), c1 = code(x1, y1);
  if ((c0 | c1) == 0) return 1;
  if (c0 & c1) return 0;
  // Moves (px, py) to the first edge named in its code whose crossing with
  // the line from (x0, y0) to (x1, y1) lies on the bitmap's side of that edge.
  auto move = [&](int c, int& px, int& py) {
    long long X0 = x0, Y0 = y0, X1 = x1, Y1 = y1;
    for (int bit = 1; bit <= 8; bit <<= 1) {
      if (!(c & bit)) continue;
      if (bit <= 2) {
        long long xe = bit == 1 ? 0 : w - 1;
        long long yc = Y0 + (Y1 - Y0) * (xe - X0) / (X1 - X0);
        if (yc < 0 || yc > h - 1) continue;
        px = static_cast<int>(xe);
        py = static_cast<int>(yc);
      } else {
        long long ye = bit == 4 ? 0 : h - 1;
        long long xc = X0 + (X1 - X0) * (ye - Y0) / (Y1 - Y0);
        if (xc < 0 || xc > w - 1) continue;
        px = static_cast<int>(xc);
        py = static_cast<int>(ye);
      }
      return true;
    }
    return false;
  };
  if (c0 && !move(c0, x0, y0)) return 0;
  if (c1 && !move(c1, x1, y1)) return 0;
  return 1;
}
