// The 24-bit image blits that stand in for the surface blits when the
// display has no pixel format of its own.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/blend.h"
#include "engine/dib.h"

namespace {

inline bool IsGreen(const BYTE* p) { return p[0] == 0 && p[1] == 255 && p[2] == 0; }

// ((s - d) * a + 255 * d + 255) >> 8 over n bytes with one alpha byte each,
// computed as (s * a + d * (255 - a) + 255) >> 8 so that every 16-bit lane
// stays within 0..65535.
inline int InnerBlendByte(int s, int d, int a) { return ((s - d) * a + 255 * d + 255) >> 8; }

// Blends n bytes of s into d in place, with one alpha byte per colour byte. With s = 200, d = 100
// and a = 128 the sum is 25600 + 12700 + 255 = 38555, and >> 8 gives 150. The vector loop takes 16
// bytes at a time and leaves i at the first byte it has not handled.
void InnerBlendBytes(BYTE* d, const BYTE* s, const BYTE* a, int n, int mmx) {
  int i = 0;
  if (mmx) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i c255 = _mm_set1_epi16(255);
    for (; i + 16 <= n; i += 16) {
      __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
      // With alpha 0 the formula gives (255 * d + 255) >> 8, which is d again, so skipping the
      // store changes nothing.
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(av, zero)) == 0xFFFF) continue;
      __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      // With alpha 255 it reduces to s itself, so the loaded source bytes go straight to the
      // store.
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(av, ones)) != 0xFFFF) {
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        auto half = [&](__m128i s16, __m128i d16, __m128i a16) {
          // The largest sum is 255 * 255 + 255 = 65280, which fits an unsigned 16-bit lane. The
          // shift must therefore be the logical one; an arithmetic shift would take large sums as
          // negative.
          __m128i t = _mm_add_epi16(_mm_mullo_epi16(s16, a16), _mm_mullo_epi16(d16, _mm_sub_epi16(c255, a16)));
          return _mm_srli_epi16(_mm_add_epi16(t, c255), 8);
        };
        __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(av, zero));
        __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(av, zero));
        sv = _mm_packus_epi16(lo, hi);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
    }
  }
  // Finishes the last n % 16 bytes, or the whole run when mmx is 0.
  for (; i < n; ++i) d[i] = static_cast<BYTE>(InnerBlendByte(s[i], d[i], a[i]));
}

}  // namespace

int CDIB::Blt(int dx, int dy, int w, int h, const CDIB* src, int sx, int sy, int mode) {
  if (!src || src == this || !m_Created || !src->m_Created) return 1;
  // Clipping rewrites the positions and sizes in place, so the row arithmetic below needs no
  // further bounds checks.
  if (!ClipBlit(m_Width, m_Height, dx, dy, src->m_Width, src->m_Height, sx, sy, w, h)) return 1;
  if (mode == 2) {
    InnerAlphaBlt(dx, dy, w, h, src, sx, sy);
    return 0;
  }
  for (int y = 0; y < h; ++y) {
    BYTE* d = m_Rows[dy + y] + dx * 3;
    const BYTE* s = src->m_Rows[sy + y] + sx * 3;
    if (mode == 0) {
      std::memcpy(d, s, static_cast<size_t>(w) * 3);
      continue;
    }
    for (int x = 0; x < w; ++x, d += 3, s += 3) {
      if (IsGreen(s)) continue;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return 0;
}

int CDIB::InnerAlphaBlt(int dx, int dy, int w, int h, const CDIB* src, int sx, int sy) {
  if (src == this) return 1;
  if (!src || !m_Created || !src->m_Created) return 0;
  const CAlphaPlane& plane = src->m_AlphaPlane;
  // The clipping below knows just the picture's size, so a smaller plane would be read past its
  // end.
  if (!plane.IsCreated() || plane.GetWidth() < src->m_Width || plane.GetHeight() < src->m_Height) return 0;
  if (!ClipBlit(m_Width, m_Height, dx, dy, src->m_Width, src->m_Height, sx, sy, w, h)) return 0;
  int mmx = g_bMmx;
  std::vector<BYTE> spread(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    const BYTE* a = plane.GetRow(sy + y) + sx;
    // Repeats each pixel's alpha three times, so that alpha bytes line up with the b, g, r bytes:
    // 10, 20 becomes 10, 10, 10, 20, 20, 20.
    for (int x = 0; x < w; ++x) spread[x * 3] = spread[x * 3 + 1] = spread[x * 3 + 2] = a[x];
    InnerBlendBytes(m_Rows[dy + y] + dx * 3, src->m_Rows[sy + y] + sx * 3, spread.data(), w * 3, mmx);
  }
  return 0;
}

int CDIB::ScreenBlt(int dx, int dy, int w, int h, const CDIB* src, int sx, int sy) {
  if (!m_Created) return 1;
  if (!src || !src->m_Created) return 2;
  if (!ClipBlit(m_Width, m_Height, dx, dy, src->m_Width, src->m_Height, sx, sy, w, h)) return 3;
  // Within one image the source rectangle is read from a copy.
  std::vector<BYTE> copy;
  const BYTE* const* rows = src->m_Rows;
  std::vector<const BYTE*> copyRows;
  // Source and destination may overlap, and rows already blended would otherwise be read again as
  // source.
  if (src == this) {
    size_t rowBytes = static_cast<size_t>(w) * 3;
    copy.resize(rowBytes * h);
    copyRows.resize(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
      std::memcpy(&copy[rowBytes * y], m_Rows[sy + y] + sx * 3, rowBytes);
      copyRows[y] = &copy[rowBytes * y];
    }
  }
  for (int y = 0; y < h; ++y) {
    BYTE* d = m_Rows[dy + y] + dx * 3;
    const BYTE* s = src == this ? copyRows[y] : rows[sy + y] + sx * 3;
    for (int x = 0; x < w; ++x, d += 3, s += 3) {
      if (IsGreen(s)) continue;
      // Cannot pass 255, as the added part is at most 255 - d. With d = 100 and s = 200 it adds
      // 31000 >> 8 = 121, giving 221.
      for (int k = 0; k < 3; ++k) d[k] = static_cast<BYTE>(d[k] + ((s[k] * (255 - d[k])) >> 8));
    }
  }
  return 0;
}

int CDIB::AddStretchBlt(int dx, int dy, int dw, int dh, const CDIB* src) {
  if (!src || dw < 1 || dh < 1) return 3;
  int sw = src->m_Width, sh = src->m_Height;
  // Source step per destination pixel in 16.16 fixed point, rounded down so the last column stays
  // below sw. Scaling 50 columns to 100 gives 32768, half a column.
  std::uint32_t stepX = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sw) * 65536 / dw);
  std::uint32_t stepY = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sh) * 65536 / dh);
  int ox = 0, oy = 0, w = dw, h = dh;
  // Clips as if the source were already dw x dh; ox and oy come back as the scaled pixels cut off
  // at the left and top.
  if (!ClipBlit(m_Width, m_Height, dx, dy, dw, dh, ox, oy, w, h)) return 3;
  if (!m_Created) return 1;
  if (!src->m_Created) return 2;
  std::vector<std::uint32_t> cols(static_cast<size_t>(w));
  // Starts at the first visible column: with a step of 32768 and ox = 10, px is 327680, source
  // column 5.
  std::uint32_t px = static_cast<std::uint32_t>(ox) * stepX;
  for (int x = 0; x < w; ++x, px += stepX) cols[x] = px >> 16;
  std::uint32_t py = static_cast<std::uint32_t>(oy) * stepY;
  for (int y = 0; y < h; ++y, py += stepY) {
    const BYTE* s = src->m_Rows[py >> 16];
    BYTE* d = m_Rows[dy + y] + dx * 3;
    for (int x = 0; x < w; ++x, d += 3) {
      const BYTE* p = s + cols[x] * 3;
      for (int k = 0; k < 3; ++k) d[k] = static_cast<BYTE>(std::min(d[k] + p[k], 255));
    }
  }
  return 0;
}
