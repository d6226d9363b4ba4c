// The surface blits: opaque and colour-keyed copies, the per-pixel alpha
// blend (also scaled by a constant alpha), the screen blend, the saturating
// scaled add, the device's scaling copy and the bilinear stretch. Each has a
// loop per pixel format; where the blend arithmetic has a vector form of its
// own (g_bMmx), both forms are kept exactly.
#include <emmintrin.h>

#include <algorithm>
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

// The colour key (pure green) as each format stores it.
constexpr std::uint16_t kKey555 = 0x03E0;
constexpr std::uint16_t kKey565 = 0x07E0;
constexpr std::uint32_t kKey8888 = 0x0000FF00;  // low 24 bits; the top byte is not examined by Blt

struct Clip {
  int dx, dy, sx, sy, w, h;
};

// Clips a blit between two views (destination and source move together).
bool ClipViews(const View& d, const View& s, int dx, int dy, int w, int h, int sx, int sy, Clip& c) {
  if (!CDIB::ClipBlit(d.width, d.height, dx, dy, s.width, s.height, sx, sy, w, h)) return false;
  c = Clip{dx, dy, sx, sy, w, h};
  return true;
}

// Source rows of a blit. When source and destination are the same pixels
// and the rectangles overlap, the source rectangle is read from a copy made
// before anything is written.
SourceRows BlitSourceRows(const View& d, const View& s, const Clip& c) {
  bool copyFirst = d.bits == s.bits && RectsOverlap(c.dx, c.dy, c.sx, c.sy, c.w, c.h);
  return SourceRows(s.At(c.sx, c.sy), s.pitch, c.w, c.h, s.bpp, copyFirst);
}

const std::string& Sjis(const char* utf8) {
  // Log texts are stored once in the log's encoding.
  static thread_local std::string last;
  last = plat::Utf8ToSjis(utf8);
  return last;
}

void LogUnknownFormat(const char* utf8) { EngineLog().Printf("%s", Sjis(utf8).c_str()); }

// --- colour-keyed copies -------------------------------------------------------

using simd_bytes::Select;

void KeyedRow16(std::uint16_t* d, const std::uint16_t* s, int n, std::uint16_t key) {
  int i = 0;
  const __m128i k = _mm_set1_epi16(static_cast<short>(key));
  for (; i + 8 <= n; i += 8) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i m = _mm_cmpeq_epi16(sv, k);
    int bits = _mm_movemask_epi8(m);
    if (bits == 0xFFFF) continue;
    if (bits != 0) sv = Select(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), sv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
  }
  for (; i < n; ++i)
    if (s[i] != key) d[i] = s[i];
}

void KeyedRow8888(std::uint32_t* d, const std::uint32_t* s, int n) {
  int i = 0;
  const __m128i low = _mm_set1_epi32(0x00FFFFFF);
  const __m128i k = _mm_set1_epi32(static_cast<int>(kKey8888));
  for (; i + 4 <= n; i += 4) {
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i m = _mm_cmpeq_epi32(_mm_and_si128(sv, low), k);
    int bits = _mm_movemask_epi8(m);
    if (bits == 0xFFFF) continue;
    if (bits != 0) sv = Select(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), sv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
  }
  for (; i < n; ++i)
    if ((s[i] & 0x00FFFFFF) != kKey8888) d[i] = s[i];
}

void KeyedRow888(BYTE* d, const BYTE* s, int n) {
  for (int i = 0; i < n; ++i, d += 3, s += 3) {
    if (s[0] == 0 && s[1] == 255 && s[2] == 0) continue;
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

// --- per-pixel alpha, 8888 with the vector form ---------------------------------

// The vector byte blend of 8888 pixels, each pixel's alpha on all four of
// its bytes: groups of eight bytes (two pixels) from the row's start; a
// group whose two alphas are 0 keeps the destination, one whose two alphas
// are 255 takes the source, any other gets (d * (255 - a) + s * a) >> 8 in
// every byte; a last odd pixel takes the table blend.
//
// The bytes are blended in place as two sets of 16-bit lanes, the even bytes
// (masked) and the odd ones (shifted down), with d * (255 - a) + s * a
// written as (d << 8) - d + a * (s - d): every step wraps modulo 2^16 and the
// true value lies in 0..65280, so the lanes hold it exactly.
inline __m128i BlendPixels8888(__m128i d, __m128i s, std::uint32_t a4) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a4)), _mm_setzero_si128());
  a = _mm_unpacklo_epi16(a, a);  // each pixel's alpha in both of its lanes
  __m128i de = _mm_and_si128(d, low), se = _mm_and_si128(s, low);
  __m128i dodd = _mm_srli_epi16(d, 8), sodd = _mm_srli_epi16(s, 8);
  // 256 * d of the even bytes is d shifted up in its lane; of the odd bytes,
  // d with the even bytes masked off.
  __m128i te = _mm_add_epi16(_mm_sub_epi16(_mm_slli_epi16(d, 8), de), _mm_mullo_epi16(a, _mm_sub_epi16(se, de)));
  __m128i to =
      _mm_add_epi16(_mm_sub_epi16(_mm_andnot_si128(low, d), dodd), _mm_mullo_epi16(a, _mm_sub_epi16(sodd, dodd)));
  return _mm_or_si128(_mm_srli_epi16(te, 8), _mm_andnot_si128(low, to));
}

// Whether any of the four two-pixel groups of eight alphas is all 0 or all
// 255 (a 16-bit lane of 0 or 0xFFFF; the usual zero-lane test, exact for
// whether one exists).
inline bool HasWholeGroup(std::uint64_t a8) {
  constexpr std::uint64_t kOnes = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
  std::uint64_t inv = ~a8;
  return (((a8 - kOnes) & inv & kHigh) | ((inv - kOnes) & a8 & kHigh)) != 0;
}

// Eight pixels with at least one whole group: blended, then the groups put
// back to the destination (all 0) or the source (all 255).
__attribute__((noinline)) void BlendEight8888Groups(__m128i* d, const __m128i* s, std::uint64_t a8) {
  for (int h = 0; h < 2; ++h) {
    std::uint32_t a4 = static_cast<std::uint32_t>(a8 >> (32 * h));
    __m128i dv = _mm_loadu_si128(d + h), sv = _mm_loadu_si128(s + h);
    std::uint32_t g0 = a4 & 0xFFFF, g1 = a4 >> 16;
    __m128i keep = _mm_set_epi64x(g1 == 0 ? -1 : 0, g0 == 0 ? -1 : 0);
    __m128i copy = _mm_set_epi64x(g1 == 0xFFFF ? -1 : 0, g0 == 0xFFFF ? -1 : 0);
    _mm_storeu_si128(d + h, Select(keep, dv, Select(copy, sv, BlendPixels8888(dv, sv, a4))));
  }
}

void AlphaRow8888Vector(BYTE* dst, const BYTE* src, const BYTE* alpha, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a8;
    std::memcpy(&a8, alpha + i, 8);
    if (a8 == 0) continue;
    __m128i* d = reinterpret_cast<__m128i*>(dst + i * 4);
    const __m128i* s = reinterpret_cast<const __m128i*>(src + i * 4);
    if (a8 == ~0ull) {
      _mm_storeu_si128(d, _mm_loadu_si128(s));
      _mm_storeu_si128(d + 1, _mm_loadu_si128(s + 1));
      continue;
    }
    if (__builtin_expect(HasWholeGroup(a8), 0)) {
      BlendEight8888Groups(d, s, a8);
      continue;
    }
    __m128i d0 = _mm_loadu_si128(d), d1 = _mm_loadu_si128(d + 1);
    __m128i s0 = _mm_loadu_si128(s), s1 = _mm_loadu_si128(s + 1);
    _mm_storeu_si128(d, BlendPixels8888(d0, s0, static_cast<std::uint32_t>(a8)));
    _mm_storeu_si128(d + 1, BlendPixels8888(d1, s1, static_cast<std::uint32_t>(a8 >> 32)));
  }
  // The last 0 to 7 pixels start on a group boundary.
  BlendRow8888(dst + i * 4, src + i * 4, alpha + i, n - i, 1);
}

// --- constant-scaled alpha -------------------------------------------------------

// 16-bit pixels with a weight W (0..256) each: field = (d * (256 - W) + s * W) >> 8.
template <int kGreenBits>
void WeightRow16(std::uint16_t* d, const std::uint16_t* s, const std::uint16_t* W, int n, int mmx) {
  constexpr int kRedShift = kGreenBits == 6 ? 11 : 10;
  constexpr int kGreenMask = (1 << kGreenBits) - 1;
  int i = 0;
  if (mmx) {
    const __m128i c256 = _mm_set1_epi16(256);
    const __m128i m31 = _mm_set1_epi16(31);
    const __m128i mg = _mm_set1_epi16(kGreenMask);
    for (; i + 8 <= n; i += 8) {
      __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(W + i));
      __m128i iw = _mm_sub_epi16(c256, w);
      __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      auto field = [&](int shift, __m128i mask) {
        __m128i df = _mm_and_si128(_mm_srli_epi16(dv, shift), mask);
        __m128i sf = _mm_and_si128(_mm_srli_epi16(sv, shift), mask);
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(df, iw), _mm_mullo_epi16(sf, w)), 8);
      };
      __m128i r = field(kRedShift, m31), g = field(5, mg), b = field(0, m31);
      __m128i out = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, kRedShift), _mm_slli_epi16(g, 5)), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
  }
  for (; i < n; ++i) {
    int w = W[i], iw = 256 - w;
    int dv = d[i], sv = s[i];
    int r = (((dv >> kRedShift) & 31) * iw + ((sv >> kRedShift) & 31) * w) >> 8;
    int g = (((dv >> 5) & kGreenMask) * iw + ((sv >> 5) & kGreenMask) * w) >> 8;
    int b = ((dv & 31) * iw + (sv & 31) * w) >> 8;
    d[i] = static_cast<std::uint16_t>((r << kRedShift) | (g << 5) | b);
  }
}

// --- screen blend ------------------------------------------------------------------

template <int kBits>
inline int ScreenChannel(int d, int s) {
  constexpr int kMax = (1 << kBits) - 1;
  return d + ((s * (kMax - d)) >> kBits);
}

template <int kGreenBits>
inline std::uint16_t Screen16(std::uint16_t d, std::uint16_t s) {
  constexpr int kRedShift = kGreenBits == 6 ? 11 : 10;
  constexpr int kGreenMask = (1 << kGreenBits) - 1;
  int r = ScreenChannel<5>((d >> kRedShift) & 31, (s >> kRedShift) & 31);
  int g = ScreenChannel<kGreenBits>((d >> 5) & kGreenMask, (s >> 5) & kGreenMask);
  int b = ScreenChannel<5>(d & 31, s & 31);
  return static_cast<std::uint16_t>((r << kRedShift) | (g << 5) | b);
}

// --- saturating add ------------------------------------------------------------------

// Each field of the packed value: min(d + s, the field's maximum). The
// fields are added in place, each in its own mask, so no carry crosses into
// a neighbour.
template <int kGreenBits>
inline std::uint16_t AddSat16(std::uint16_t d, std::uint16_t s) {
  constexpr std::uint32_t kR = kGreenBits == 6 ? 0xF800 : 0x7C00;
  constexpr std::uint32_t kG = kGreenBits == 6 ? 0x07E0 : 0x03E0;
  constexpr std::uint32_t kB = 0x001F;
  std::uint32_t r = (d & kR) + (s & kR), g = (d & kG) + (s & kG), b = (d & kB) + (s & kB);
  if (r > kR) r = kR;
  if (g > kG) g = kG;
  if (b > kB) b = kB;
  return static_cast<std::uint16_t>(r | g | b);
}

inline BYTE AddSat8(int d, int s) { return static_cast<BYTE>(d + s > 255 ? 255 : d + s); }

// The saturating add of w source pixels of N bytes each, pixel x read at
// column cols[x] of `in`, into `out`; pixels where masked(x) are left alone.
template <int N, class Masked>
inline void AddSatPixels(BYTE* out, const BYTE* in, const std::uint32_t* cols, int w, Masked masked) {
  for (int x = 0; x < w; ++x) {
    if (masked(x)) continue;
    const BYTE* p = in + cols[x] * N;
    BYTE* q = out + x * N;
    for (int k = 0; k < N; ++k) q[k] = AddSat8(q[k], p[k]);
  }
}

// --- bilinear filter ----------------------------------------------------------------

struct Column {
  std::uint32_t ix;
  std::uint32_t fx;
};

}  // namespace

// ===========================================================================
// Blt and the per-pixel alpha blend
// ===========================================================================

int CDirectDrawSurface::Blt(int dx, int dy, int w, int h, CDirectDrawSurface* src, int sx, int sy, int mode) {
  if (m_PixelFormat == 0) {
    CDIB::Blt(dx, dy, w, h, src, sx, sy, mode);
    return 0;
  }
  if (!src || !m_Surface || !src->m_Surface) return 3;
  View d = GetView(), s = src->GetView();
  Clip c;
  if (!d.bits || !s.bits || d.format != s.format || !ClipViews(d, s, dx, dy, w, h, sx, sy, c)) {
    Unlock();
    src->Unlock();
    return 1;
  }
  AddDirtyRect(c.dx, c.dy, c.dx + c.w, c.dy + c.h);
  if (mode == 2) {
    Unlock();
    src->Unlock();
    InnerAlphaBlt(c.dx, c.dy, c.w, c.h, src, c.sx, c.sy);
    return 0;
  }
  size_t rowBytes = static_cast<size_t>(c.w) * d.bpp;
  if (mode == 0) {
    // Row copies; within one surface the rows go bottom-up when the
    // destination lies below the source, and memmove takes care of a row.
    bool up = d.bits == s.bits && c.dy > c.sy;
    for (int j = 0; j < c.h; ++j) {
      int y = up ? c.h - 1 - j : j;
      std::memmove(d.At(c.dx, c.dy + y), s.At(c.sx, c.sy + y), rowBytes);
    }
  } else {
    SourceRows rows = BlitSourceRows(d, s, c);
    for (int y = 0; y < c.h; ++y) {
      BYTE* out = d.At(c.dx, c.dy + y);
      const BYTE* in = rows.Row(y);
      switch (d.format) {
        case kPixelFormat555:
          KeyedRow16(reinterpret_cast<std::uint16_t*>(out), reinterpret_cast<const std::uint16_t*>(in), c.w, kKey555);
          break;
        case kPixelFormat565:
          KeyedRow16(reinterpret_cast<std::uint16_t*>(out), reinterpret_cast<const std::uint16_t*>(in), c.w, kKey565);
          break;
        case kPixelFormat888: KeyedRow888(out, in, c.w); break;
        default:
          KeyedRow8888(reinterpret_cast<std::uint32_t*>(out), reinterpret_cast<const std::uint32_t*>(in), c.w);
          break;
      }
    }
  }
  Unlock();
  src->Unlock();
  return 0;
}

int CDirectDrawSurface::InnerAlphaBlt(int dx, int dy, int w, int h, CDirectDrawSurface* src, int sx, int sy) {
  if (src == this) return 4;
  if (!src) return 0;
  int mmx = g_bMmx;
  if (BytesPerPixel(m_PixelFormat) == 0) {
    LogUnknownFormat(mmx ? "CDirectDrawSurface::InnerAlphaBlt(MMX on)で謎のピクセルフォーマットが…"
                         : "CDirectDrawSurface::InnerAlphaBlt(MMX off)で謎のピクセルフォーマットが…");
    return 0;
  }
  View d = GetView(), s = src->GetView();
  const CAlphaPlane* plane = src->SourcePlane();
  Clip c;
  // The rectangle normally arrives clipped; clipping it again keeps every
  // access inside both surfaces whoever calls.
  if (!d.bits || !s.bits || !plane || d.format != s.format || !ClipViews(d, s, dx, dy, w, h, sx, sy, c)) return 0;
  for (int y = 0; y < c.h; ++y) {
    BYTE* out = d.At(c.dx, c.dy + y);
    const BYTE* in = s.At(c.sx, c.sy + y);
    const BYTE* a = plane->GetRow(c.sy + y) + c.sx;
    switch (d.format) {
      case kPixelFormat555:
        BlendRow555(reinterpret_cast<std::uint16_t*>(out), reinterpret_cast<const std::uint16_t*>(in), a, c.w, mmx);
        break;
      case kPixelFormat565:
        BlendRow565(reinterpret_cast<std::uint16_t*>(out), reinterpret_cast<const std::uint16_t*>(in), a, c.w, mmx);
        break;
      case kPixelFormat888: BlendRow888(out, in, a, c.w, mmx); break;
      default:
        if (mmx) {
          AlphaRow8888Vector(out, in, a, c.w);
        } else {
          BlendRow8888(out, in, a, c.w, 0);
        }
        break;
    }
  }
  Unlock();
  src->Unlock();
  return 0;
}

int CDirectDrawSurface::BitBltAlpha(int dx, int dy, int w, int h, CDirectDrawSurface* src, int sx, int sy,
                                    int alpha) {
  if (src == this) return 4;
  if (!src) return 1;
  int mmx = g_bMmx;
  Clip c{dx, dy, sx, sy, w, h};
  if (!CDIB::ClipBlit(GetWidth(), GetHeight(), c.dx, c.dy, src->GetWidth(), src->GetHeight(), c.sx, c.sy, c.w, c.h)) {
    return 1;
  }
  if (BytesPerPixel(m_PixelFormat) == 0) {
    if (!mmx) LogUnknownFormat("CDirectDrawSurface::BitBltAlpha(MMX off)で謎のピクセルフォーマットが…");
    return 0;
  }
  View d = GetView(), s = src->GetView();
  const CAlphaPlane* plane = src->SourcePlane();
  if (!d.bits || !s.bits || !plane || d.format != s.format) return 1;
  // The constant is taken as 0..255.
  alpha = std::clamp(alpha, 0, 255);
  int cw = alpha > 0 ? alpha + 1 : 0;
  // One row of weights, prepared per row: W = (c * w(a)) >> 8, 0..256.
  std::vector<std::uint16_t> weights(static_cast<size_t>(c.w));
  std::vector<BYTE> bytes(static_cast<size_t>(c.w));
  for (int y = 0; y < c.h; ++y) {
    BYTE* out = d.At(c.dx, c.dy + y);
    const BYTE* in = s.At(c.sx, c.sy + y);
    const BYTE* a = plane->GetRow(c.sy + y) + c.sx;
    if (d.bpp == 2) {
      for (int x = 0; x < c.w; ++x) weights[x] = static_cast<std::uint16_t>((cw * BlendWeight(a[x])) >> 8);
      if (d.format == kPixelFormat555) {
        WeightRow16<5>(reinterpret_cast<std::uint16_t*>(out), reinterpret_cast<const std::uint16_t*>(in),
                       weights.data(), c.w, mmx);
      } else {
        WeightRow16<6>(reinterpret_cast<std::uint16_t*>(out), reinterpret_cast<const std::uint16_t*>(in),
                       weights.data(), c.w, mmx);
      }
    } else {
      // 256 is taken as 255 for the byte forms.
      for (int x = 0; x < c.w; ++x) {
        int W = (cw * BlendWeight(a[x])) >> 8;
        bytes[x] = static_cast<BYTE>(W > 255 ? 255 : W);
      }
      if (d.format == kPixelFormat888) {
        BlendRow888(out, in, bytes.data(), c.w, mmx);
      } else if (mmx) {
        AlphaRow8888Vector(out, in, bytes.data(), c.w);
      } else {
        BlendRow8888(out, in, bytes.data(), c.w, 0);
      }
    }
  }
  Unlock();
  src->Unlock();
  return 0;
}

// ===========================================================================
// Screen blend
// ===========================================================================

int CDirectDrawSurface::ScreenBlt(int dx, int dy, int w, int h, CDirectDrawSurface* src, int sx, int sy) {
  if (m_PixelFormat == 0) return CDIB::ScreenBlt(dx, dy, w, h, src, sx, sy);
  if (!src) return 2;
  View d = GetView(), s = src->GetView();
  if (!d.bits) return 1;
  if (!s.bits || s.format != d.format) return 2;
  Clip c;
  if (!ClipViews(d, s, dx, dy, w, h, sx, sy, c)) return 3;
  SourceRows rows = BlitSourceRows(d, s, c);
  for (int y = 0; y < c.h; ++y) {
    BYTE* out = d.At(c.dx, c.dy + y);
    const BYTE* in = rows.Row(y);
    switch (d.format) {
      case kPixelFormat555:
      case kPixelFormat565: {
        auto* o = reinterpret_cast<std::uint16_t*>(out);
        const auto* i16 = reinterpret_cast<const std::uint16_t*>(in);
        std::uint16_t key = d.format == kPixelFormat555 ? kKey555 : kKey565;
        for (int x = 0; x < c.w; ++x) {
          std::uint16_t sv, dv;
          std::memcpy(&sv, i16 + x, 2);
          if (sv == key) continue;
          std::memcpy(&dv, o + x, 2);
          dv = d.format == kPixelFormat555 ? Screen16<5>(dv, sv) : Screen16<6>(dv, sv);
          std::memcpy(o + x, &dv, 2);
        }
        break;
      }
      case kPixelFormat888:
        for (int x = 0; x < c.w; ++x, out += 3, in += 3) {
          if (in[0] == 0 && in[1] == 255 && in[2] == 0) continue;
          for (int k = 0; k < 3; ++k) out[k] = static_cast<BYTE>(ScreenChannel<8>(out[k], in[k]));
        }
        break;
      default:
        for (int x = 0; x < c.w; ++x, out += 4, in += 4) {
          // Keyed only with a top byte of 0; all four bytes are blended.
          if (in[0] == 0 && in[1] == 255 && in[2] == 0 && in[3] == 0) continue;
          for (int k = 0; k < 4; ++k) out[k] = static_cast<BYTE>(ScreenChannel<8>(out[k], in[k]));
        }
        break;
    }
  }
  Unlock();
  src->Unlock();
  return 0;
}

// ===========================================================================
// Scaled saturating add
// ===========================================================================

int CDirectDrawSurface::AddStretchBlt(int dx, int dy, int dw, int dh, CDirectDrawSurface* src) {
  if (m_PixelFormat == 0) return CDIB::AddStretchBlt(dx, dy, dw, dh, src);
  return AddStretchBltMasked(dx, dy, dw, dh, src, nullptr);
}

int CDirectDrawSurface::AddStretchBltMasked(int dx, int dy, int dw, int dh, CDirectDrawSurface* src,
                                            CAlphaPlane* mask) {
  if (m_PixelFormat == 0) return CDIB::AddStretchBlt(dx, dy, dw, dh, src);
  // The steps divide by the destination size: an empty one draws nothing.
  if (!src || dw < 1 || dh < 1) return 3;
  int sw = src->GetWidth(), sh = src->GetHeight();
  std::uint32_t stepX = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sw) * 65536 / dw);
  std::uint32_t stepY = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sh) * 65536 / dh);
  int ox = 0, oy = 0, w = dw, h = dh;
  if (!CDIB::ClipBlit(GetWidth(), GetHeight(), dx, dy, dw, dh, ox, oy, w, h)) return 3;
  View d = GetView(), s = src->GetView();
  if (!d.bits) return 1;
  if (!s.bits || s.format != d.format) return 2;
  // Source columns of the clipped destination columns, accumulated once.
  std::vector<std::uint32_t> cols(static_cast<size_t>(w));
  std::uint32_t px = static_cast<std::uint32_t>(ox) * stepX;
  for (int x = 0; x < w; ++x, px += stepX) cols[x] = px >> 16;
  const BYTE* maskData = mask && mask->IsCreated() ? mask->GetData() : nullptr;
  std::uint32_t py = static_cast<std::uint32_t>(oy) * stepY;
  for (int y = 0; y < h; ++y, py += stepY) {
    int row = dy + y;
    const BYTE* in = s.Row(static_cast<int>(py >> 16));
    BYTE* out = d.At(dx, row);
    // Mask values are read where the mask has them.
    const BYTE* m = maskData && row < mask->GetHeight() ? mask->GetRow(row) : nullptr;
    int mw = m ? std::min(w, mask->GetWidth() - dx) : 0;
    auto masked = [&](int x) { return x < mw && m[dx + x] == 255; };
    switch (d.format) {
      case kPixelFormat555:
      case kPixelFormat565: {
        auto* o = reinterpret_cast<std::uint16_t*>(out);
        const auto* i16 = reinterpret_cast<const std::uint16_t*>(in);
        bool is555 = d.format == kPixelFormat555;
        for (int x = 0; x < w; ++x) {
          if (masked(x)) continue;
          std::uint16_t sv, dv;
          std::memcpy(&sv, i16 + cols[x], 2);
          std::memcpy(&dv, o + x, 2);
          dv = is555 ? AddSat16<5>(dv, sv) : AddSat16<6>(dv, sv);
          std::memcpy(o + x, &dv, 2);
        }
        break;
      }
      case kPixelFormat888:
        AddSatPixels<3>(out, in, cols.data(), w, masked);
        break;
      default:
        AddSatPixels<4>(out, in, cols.data(), w, masked);
        break;
    }
  }
  Unlock();
  src->Unlock();
  return 0;
}

// ===========================================================================
// The device's stretch
// ===========================================================================

int CDirectDrawSurface::StretchBlt(int dx, int dy, int dw, int dh, CDirectDrawSurface* src, int sx, int sy, int sw,
                                   int sh) {
  if (m_PixelFormat == 0) {
    CDIB::StretchBlt(dx, dy, dw, dh, src, sx, sy, sw, sh);
    return 0;
  }
  if (dw < 1 || dh < 1) return 1;
  // An empty source area has no scale.
  if (!src || sw < 1 || sh < 1) return 2;
  double rx = static_cast<double>(dw) / sw, ry = static_cast<double>(dh) / sh;
  // The clip runs in destination scale: the source rectangle and the
  // source's size are scaled by the ratios first.
  int cdx = dx, cdy = dy, w = dw, h = dh;
  int csx = static_cast<int>(sx * rx), csy = static_cast<int>(sy * ry);
  int scaledW = static_cast<int>(src->GetWidth() * rx), scaledH = static_cast<int>(src->GetHeight() * ry);
  if (!CDIB::ClipBlit(GetWidth(), GetHeight(), cdx, cdy, scaledW, scaledH, csx, csy, w, h)) return 2;
  RECT dstRect{cdx, cdy, cdx + w, cdy + h};
  RECT srcRect;
  srcRect.left = static_cast<int>(csx / rx);
  srcRect.top = static_cast<int>(csy / ry);
  srcRect.right = srcRect.left + static_cast<int>(static_cast<int>(sw * rx) / rx - (dw - w) / rx);
  srcRect.bottom = srcRect.top + static_cast<int>(static_cast<int>(sh * ry) / ry - (dh - h) / ry);
  if (!m_Surface || !src->m_Surface) return plat::kDdErrInvalidObject;
  return m_Surface->Blt(dstRect, src->m_Surface, srcRect);
}

// ===========================================================================
// Bilinear stretch
// ===========================================================================

namespace {

struct BilinearJob {
  View d, s;
  int dx, dy, w, h;                 // clipped destination
  std::uint32_t py0, stepY;         // first source row position, step
  std::vector<Column> cols;         // per destination column
};

// 888 and 8888 by the table form of the filter (the plain loop).
void BilinearBytesPlain(const BilinearJob& j) {
  std::uint32_t py = j.py0;
  int bpp = j.d.bpp;
  for (int y = 0; y < j.h; ++y, py += j.stepY) {
    int iy = static_cast<int>(py >> 16), fy = static_cast<int>((py >> 8) & 255);
    const BYTE* r0 = j.s.Row(iy);
    const BYTE* r1 = j.s.Row(iy + 1);
    BYTE* out = j.d.At(j.dx, j.dy + y);
    for (int x = 0; x < j.w; ++x, out += bpp) {
      const Column& c = j.cols[x];
      const BYTE* a = r0 + c.ix * bpp;
      const BYTE* b = r1 + c.ix * bpp;
      for (int k = 0; k < 3; ++k) {
        BilinearSample(out + k, static_cast<int>(c.fx), fy, a[k], a[k + bpp], b[k], b[k + bpp], g_BlendMul);
      }
      if (bpp == 4) out[3] = 0;  // a packed colour
    }
  }
}

// 8888 by the same arithmetic in two passes. A source row is first filtered
// across into a row of bytes (the top and bottom values of the filter for
// every destination column); a source row that serves as the bottom row of
// one destination row and the top row of the next is filtered once. Each
// destination row is then filtered down from its two filtered rows.
//
// Every product p * w of two bytes is divided by 255 exactly without a
// divide: floor(p * w / 255) = ((p * 257) * (256 * w + 1)) >> 24, the high
// 16 bits of the 16-bit product taken by one multiply and shifted by 8. A
// byte becomes p * 257 in a 16-bit lane by unpacking it with itself. Pixels
// are written as packed colours: the top byte is 0.
inline __m128i MulDiv255(__m128i p257, __m128i w) { return _mm_srli_epi16(_mm_mulhi_epu16(p257, w), 8); }
inline std::uint16_t WeightFor(int w) { return static_cast<std::uint16_t>(256 * w + 1); }

struct Across {
  std::vector<BYTE> bytes;  // 4 a destination column (rounded up to 4 columns)
  int row = -1;             // the source row it holds
};

void Bilinear8888Vector(const BilinearJob& j) {
  // Columns rounded up to whole groups of four; the extra ones repeat the
  // last column so that every read stays where the last one reads.
  int groups = (j.w + 3) / 4;
  int padded = groups * 4;
  std::vector<Column> cols(j.cols);
  cols.resize(static_cast<size_t>(padded), j.cols.back());
  // Per pair of columns: the left neighbours' weights over four lanes each,
  // then the right neighbours'.
  struct PairWeights {
    std::uint16_t left[8], right[8];
  };
  std::vector<PairWeights> weights(static_cast<size_t>(padded / 2));
  for (int i = 0; i < padded / 2; ++i) {
    int f0 = static_cast<int>(cols[2 * i].fx), f1 = static_cast<int>(cols[2 * i + 1].fx);
    // The top byte's lanes weigh 0, so the filtered rows and the written
    // pixels hold 0 there.
    for (int k = 0; k < 4; ++k) {
      weights[i].left[k] = k == 3 ? 0 : WeightFor(255 - f0);
      weights[i].left[4 + k] = k == 3 ? 0 : WeightFor(255 - f1);
      weights[i].right[k] = k == 3 ? 0 : WeightFor(f0);
      weights[i].right[4 + k] = k == 3 ? 0 : WeightFor(f1);
    }
  }
  // Byte offsets of the left neighbours.
  std::vector<std::uint32_t> offsets(static_cast<size_t>(padded));
  for (int i = 0; i < padded; ++i) offsets[i] = cols[i].ix * 4;
  const std::uint32_t* off = offsets.data();
  const PairWeights* pw = weights.data();
  auto filterAcross = [off, pw, padded, &j](Across& out, int row) {
    out.row = row;
    const BYTE* r = j.s.Row(row);
    BYTE* o = out.bytes.data();
    for (int x = 0; x < padded; x += 4) {
      // Two columns a register: their left neighbours' bytes, then their
      // right ones', each unpacked with itself to p * 257.
      __m128i t0 = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + off[x])),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + off[x + 1])));
      __m128i t1 = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + off[x + 2])),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + off[x + 3])));
      const PairWeights& w0 = pw[x / 2];
      const PairWeights& w1 = pw[x / 2 + 1];
      __m128i h0 = _mm_add_epi16(
          MulDiv255(_mm_unpacklo_epi8(t0, t0), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w0.left))),
          MulDiv255(_mm_unpackhi_epi8(t0, t0), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w0.right))));
      __m128i h1 = _mm_add_epi16(
          MulDiv255(_mm_unpacklo_epi8(t1, t1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w1.left))),
          MulDiv255(_mm_unpackhi_epi8(t1, t1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w1.right))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x * 4), _mm_packus_epi16(h0, h1));
    }
  };
  // Both rows of a destination row at once: the offsets and weights are
  // read once for the two.
  auto filterAcrossTwo = [off, pw, padded, &j](Across& out0, Across& out1, int row) {
    out0.row = row;
    out1.row = row + 1;
    const BYTE* r0 = j.s.Row(row);
    const BYTE* r1 = j.s.Row(row + 1);
    BYTE* o0 = out0.bytes.data();
    BYTE* o1 = out1.bytes.data();
    for (int x = 0; x < padded; x += 4) {
      __m128i wl0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pw[x / 2].left));
      __m128i wr0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pw[x / 2].right));
      __m128i wl1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pw[x / 2 + 1].left));
      __m128i wr1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pw[x / 2 + 1].right));
      std::uint32_t f0 = off[x], f1 = off[x + 1], f2 = off[x + 2], f3 = off[x + 3];
      auto across = [&](const BYTE* r) {
        __m128i t0 = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + f0)),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + f1)));
        __m128i t1 = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + f2)),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + f3)));
        __m128i h0 = _mm_add_epi16(MulDiv255(_mm_unpacklo_epi8(t0, t0), wl0), MulDiv255(_mm_unpackhi_epi8(t0, t0), wr0));
        __m128i h1 = _mm_add_epi16(MulDiv255(_mm_unpacklo_epi8(t1, t1), wl1), MulDiv255(_mm_unpackhi_epi8(t1, t1), wr1));
        return _mm_packus_epi16(h0, h1);
      };
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + x * 4), across(r0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o1 + x * 4), across(r1));
    }
  };
  Across a, b;
  a.bytes.resize(static_cast<size_t>(padded) * 4);
  b.bytes.resize(static_cast<size_t>(padded) * 4);
  Across* top = &a;
  Across* bottom = &b;
  std::uint32_t py = j.py0;
  // Locals: the pixel stores could alias anything reached through j.
  const int w = j.w, h = j.h;
  const std::uint32_t stepY = j.stepY;
  for (int y = 0; y < h; ++y, py += stepY) {
    int iy = static_cast<int>(py >> 16), fy = static_cast<int>((py >> 8) & 255);
    if (top->row != iy) {
      if (bottom->row == iy) {
        std::swap(top, bottom);
      } else if (bottom->row != iy + 1) {
        filterAcrossTwo(*top, *bottom, iy);
      } else {
        filterAcross(*top, iy);
      }
    }
    if (bottom->row != iy + 1) filterAcross(*bottom, iy + 1);
    __m128i wy0 = _mm_set1_epi16(static_cast<short>(WeightFor(255 - fy)));
    __m128i wy1 = _mm_set1_epi16(static_cast<short>(WeightFor(fy)));
    BYTE* out = j.d.At(j.dx, j.dy + y);
    const BYTE* ht = top->bytes.data();
    const BYTE* hb = bottom->bytes.data();
    int x = 0;
    for (; x + 4 <= w; x += 4) {
      __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ht + x * 4));
      __m128i bt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hb + x * 4));
      __m128i lo = _mm_add_epi16(MulDiv255(_mm_unpacklo_epi8(t, t), wy0), MulDiv255(_mm_unpacklo_epi8(bt, bt), wy1));
      __m128i hi = _mm_add_epi16(MulDiv255(_mm_unpackhi_epi8(t, t), wy0), MulDiv255(_mm_unpackhi_epi8(bt, bt), wy1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_packus_epi16(lo, hi));
    }
    for (; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        int tv = ht[x * 4 + k], bv = hb[x * 4 + k];
        out[x * 4 + k] = static_cast<BYTE>(g_BlendMul[(255 - fy) * 256 + tv] + g_BlendMul[fy * 256 + bv]);
      }
      out[x * 4 + 3] = 0;
    }
  }
}

// 16-bit formats. 555: per field top = (p00 (255 - fx) + p10 fx) >> 8, the
// same below, then (top (255 - fy) + bottom fy) >> 8. 565: per field
// lerp(a, b, t) = (t (b - a) + 255 a + 255) >> 8 across, then down.
template <int kGreenBits>
inline int Filter16(int p00, int p10, int p01, int p11, int fx, int fy) {
  if constexpr (kGreenBits == 5) {
    int top = (p00 * (255 - fx) + p10 * fx) >> 8;
    int bottom = (p01 * (255 - fx) + p11 * fx) >> 8;
    return (top * (255 - fy) + bottom * fy) >> 8;
  } else {
    auto lerp = [](int a, int b, int t) { return (t * (b - a) + 255 * a + 255) >> 8; };
    return lerp(lerp(p00, p10, fx), lerp(p01, p11, fx), fy);
  }
}

template <int kGreenBits>
inline std::uint16_t FilterPixel16(std::uint16_t p00, std::uint16_t p10, std::uint16_t p01, std::uint16_t p11, int fx,
                                   int fy) {
  constexpr int kRedShift = kGreenBits == 6 ? 11 : 10;
  constexpr int kGreenMask = (1 << kGreenBits) - 1;
  auto f = [&](int shift, int mask) {
    return Filter16<kGreenBits>((p00 >> shift) & mask, (p10 >> shift) & mask, (p01 >> shift) & mask,
                                (p11 >> shift) & mask, fx, fy);
  };
  return static_cast<std::uint16_t>((f(kRedShift, 31) << kRedShift) | (f(5, kGreenMask) << 5) | f(0, 31));
}

inline std::uint16_t Load16(const BYTE* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

template <int kGreenBits>
void Bilinear16(const BilinearJob& j, int mmx) {
  constexpr int kRedShift = kGreenBits == 6 ? 11 : 10;
  constexpr int kGreenMask = (1 << kGreenBits) - 1;
  const __m128i c255 = _mm_set1_epi16(255);
  const __m128i m31 = _mm_set1_epi16(31);
  const __m128i mg = _mm_set1_epi16(kGreenMask);
  std::uint32_t py = j.py0;
  // Locals: the pixel stores could alias anything reached through j.
  const int w = j.w, h = j.h;
  const std::uint32_t stepY = j.stepY;
  const Column* cols = j.cols.data();
  for (int y = 0; y < h; ++y, py += stepY) {
    int iy = static_cast<int>(py >> 16), fy = static_cast<int>((py >> 8) & 255);
    const BYTE* r0 = j.s.Row(iy);
    const BYTE* r1 = j.s.Row(iy + 1);
    auto* out = reinterpret_cast<std::uint16_t*>(j.d.At(j.dx, j.dy + y));
    int x = 0;
    if (mmx) {
      __m128i wy1 = _mm_set1_epi16(static_cast<short>(fy)), wy0 = _mm_sub_epi16(c255, wy1);
      alignas(16) std::uint16_t q00[8], q10[8], q01[8], q11[8], fxs[8];
      for (; x + 8 <= w; x += 8) {
        for (int k = 0; k < 8; ++k) {
          const Column& c = cols[x + k];
          q00[k] = Load16(r0 + c.ix * 2);
          q10[k] = Load16(r0 + c.ix * 2 + 2);
          q01[k] = Load16(r1 + c.ix * 2);
          q11[k] = Load16(r1 + c.ix * 2 + 2);
          fxs[k] = static_cast<std::uint16_t>(c.fx);
        }
        __m128i p00 = _mm_load_si128(reinterpret_cast<const __m128i*>(q00));
        __m128i p10 = _mm_load_si128(reinterpret_cast<const __m128i*>(q10));
        __m128i p01 = _mm_load_si128(reinterpret_cast<const __m128i*>(q01));
        __m128i p11 = _mm_load_si128(reinterpret_cast<const __m128i*>(q11));
        __m128i wx1 = _mm_load_si128(reinterpret_cast<const __m128i*>(fxs)), wx0 = _mm_sub_epi16(c255, wx1);
        auto field = [&](int shift, __m128i mask) {
          __m128i a = _mm_and_si128(_mm_srli_epi16(p00, shift), mask);
          __m128i b = _mm_and_si128(_mm_srli_epi16(p10, shift), mask);
          __m128i c = _mm_and_si128(_mm_srli_epi16(p01, shift), mask);
          __m128i e = _mm_and_si128(_mm_srli_epi16(p11, shift), mask);
          __m128i top = _mm_add_epi16(_mm_mullo_epi16(a, wx0), _mm_mullo_epi16(b, wx1));
          __m128i bottom = _mm_add_epi16(_mm_mullo_epi16(c, wx0), _mm_mullo_epi16(e, wx1));
          if constexpr (kGreenBits == 6) {
            // (a (255 - t) + b t + 255) >> 8 is the lerp of both stages.
            top = _mm_srli_epi16(_mm_add_epi16(top, c255), 8);
            bottom = _mm_srli_epi16(_mm_add_epi16(bottom, c255), 8);
            return _mm_srli_epi16(
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(top, wy0), _mm_mullo_epi16(bottom, wy1)), c255), 8);
          } else {
            top = _mm_srli_epi16(top, 8);
            bottom = _mm_srli_epi16(bottom, 8);
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, wy0), _mm_mullo_epi16(bottom, wy1)), 8);
          }
        };
        __m128i r = field(kRedShift, m31), g = field(5, mg), b = field(0, m31);
        __m128i v = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, kRedShift), _mm_slli_epi16(g, 5)), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
      }
    }
    for (; x < w; ++x) {
      const Column& c = cols[x];
      std::uint16_t v = FilterPixel16<kGreenBits>(Load16(r0 + c.ix * 2), Load16(r0 + c.ix * 2 + 2), Load16(r1 + c.ix * 2),
                                                  Load16(r1 + c.ix * 2 + 2), static_cast<int>(c.fx), fy);
      std::memcpy(out + x, &v, 2);
    }
  }
}

}  // namespace

int CDirectDrawSurface::BilinearStretchBlt(int dx, int dy, int dw, int dh, CDirectDrawSurface* src, int, int, int sw,
                                           int sh) {
  if (m_PixelFormat == 0) return 0;
  if (dw == 0 || dh == 0) return 0;
  if (!src) return 2;
  BilinearJob j;
  int ox = 0, oy = 0, w = dw, h = dh;
  if (!CDIB::ClipBlit(GetWidth(), GetHeight(), dx, dy, dw, dh, ox, oy, w, h)) return 3;
  j.d = GetView();
  j.s = src->GetView();
  if (!j.d.bits) return 1;
  if (!j.s.bits || j.s.format != j.d.format) return 2;
  // The filter reads one pixel right of and one row below each sample: the
  // area must lie inside the source, whose two spare rows hold the row below.
  int rowsHeld = src->m_Surface ? src->m_Surface->Height() : j.s.height;
  if (sw < 0 || sh < 0 || sw > j.s.width || sh > j.s.height || sh > rowsHeld - 2) return 2;
  std::uint32_t stepX = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sw) * 65536 / dw);
  j.stepY = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sh) * 65536 / dh);
  j.dx = dx;
  j.dy = dy;
  j.w = w;
  j.h = h;
  j.py0 = static_cast<std::uint32_t>(oy) * j.stepY;
  j.cols.resize(static_cast<size_t>(w));
  std::uint32_t px = static_cast<std::uint32_t>(ox) * stepX;
  for (int x = 0; x < w; ++x, px += stepX) j.cols[x] = Column{px >> 16, (px >> 8) & 255};
  int mmx = g_bMmx;
  switch (j.d.format) {
    case kPixelFormat555: Bilinear16<5>(j, mmx); break;
    case kPixelFormat565: Bilinear16<6>(j, mmx); break;
    case kPixelFormat888: BilinearBytesPlain(j); break;
    default:
      if (mmx) {
        Bilinear8888Vector(j);
      } else {
        BilinearBytesPlain(j);
      }
      break;
  }
  Unlock();
  src->Unlock();
  return 0;
}
