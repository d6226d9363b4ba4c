/*
 * Blends rows of source pixels into a destination in place by per-pixel alpha, and filters single
 * channel bytes between four neighbours. BuildBlendTables must run before the 24- and 32-bit rows
 * on either path, because the vector loops also hand their leftover bytes to the table blend. The
 * 16-bit rows need no tables. DetectMmx sets the shared flag, but the row functions here obey
 * their own mmx argument, so the caller passes the choice in.
 */
#include "engine/blend.h"

#include <cpuid.h>
#include <emmintrin.h>

#include <cstring>

#include "engine/simd_bytes.h"

std::uint8_t g_BlendMul[65536];
std::uint8_t g_BlendMulT[65536];
std::uint8_t g_BlendComp[65536];
int g_bMmx = 0;

namespace {
// -1 means no override; 0 or 1 outlives later DetectMmx calls, such as the one in the CDIB
// constructor.
int g_forcedMmx = -1;
}  // namespace

void BuildBlendTables() {
  for (int a = 0; a < 256; ++a) {
    for (int v = 0; v < 256; ++v) {
      int p = a * v / 255;
      int q = v * (255 - a) / 255;
      // Both quotients round down, so their sum is v or v - 1 and one increment restores it. With
      // a = 128 and v = 100, p is 50 and q goes from 49 to 50. Blending equal source and
      // destination therefore changes nothing.
      if (p + q != v) ++q;
      g_BlendMul[a * 256 + v] = static_cast<std::uint8_t>(p);
      g_BlendMulT[v * 256 + a] = static_cast<std::uint8_t>(p);
      g_BlendComp[v * 256 + a] = static_cast<std::uint8_t>(q);
    }
  }
}

void DetectMmx() {
  g_bMmx = 0;
  if (g_forcedMmx >= 0) {
    g_bMmx = g_forcedMmx;
    return;
  }
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 23))) g_bMmx = 1;
}

void ForceMmx(int value) {
  g_forcedMmx = value < 0 ? -1 : (value ? 1 : 0);
  DetectMmx();
}

void TableBlendBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* alpha, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(TableBlend(src[i], dst[i], alpha[i]));
}

namespace {

using simd_bytes::MixBytes;
using simd_bytes::Select;

// Blends 16 bytes as two independent groups of eight.
inline void MmxGroupPair(std::uint8_t* dst, const std::uint8_t* src, __m128i a) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi8(-1);
  // Bits 0 to 7 of each mask stand for the first group, bits 8 to 15 for the second.
  int m0 = _mm_movemask_epi8(_mm_cmpeq_epi8(a, zero));
  if (m0 == 0xFFFF) return;
  __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  int m255 = _mm_movemask_epi8(_mm_cmpeq_epi8(a, ones));
  if (m255 == 0xFFFF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), s);
    return;
  }
  __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  __m128i r = MixBytes(d, s, a);
  // The mix divides by 256, so at alpha 0 a destination byte of 200 would become 200 * 255 >> 8 =
  // 199. Groups wholly 0 or wholly 255 are overridden to stay exact; a lone 0 in a mixed group is
  // not. _mm_set_epi64x takes its high half first, hence the second group's test leads.
  __m128i keep = _mm_set_epi64x((m0 & 0xFF00) == 0xFF00 ? -1 : 0, (m0 & 0xFF) == 0xFF ? -1 : 0);
  __m128i copy = _mm_set_epi64x((m255 & 0xFF00) == 0xFF00 ? -1 : 0, (m255 & 0xFF) == 0xFF ? -1 : 0);
  r = Select(keep, d, Select(copy, s, r));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), r);
}

// One group of eight bytes.
inline void MmxGroup(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* alpha) {
  std::uint64_t a8;
  std::memcpy(&a8, alpha, 8);
  if (a8 == 0) return;
  if (a8 == ~0ull) {
    std::memcpy(dst, src, 8);
    return;
  }
  __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst));
  __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
  __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), MixBytes(d, s, a));
}

}  // namespace

void MmxBlendBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* alpha, std::size_t n) {
  std::size_t i = 0;
  // For n = 29 this loop takes 16 bytes, the single group below 8, and the table blend the last 5.
  for (; i + 16 <= n; i += 16) {
    MmxGroupPair(dst + i, src + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i)));
  }
  if (i + 8 <= n) {
    MmxGroup(dst + i, src + i, alpha + i);
    i += 8;
  }
  TableBlendBytes(dst + i, src + i, alpha + i, n - i);
}

void BlendRow888(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* alpha, int pixels, int mmx) {
  if (pixels <= 0) return;
  if (!mmx) {
    for (int i = 0; i < pixels; ++i) {
      int a = alpha[i];
      std::uint8_t* d = dst + i * 3;
      const std::uint8_t* s = src + i * 3;
      d[0] = static_cast<std::uint8_t>(TableBlend(s[0], d[0], a));
      d[1] = static_cast<std::uint8_t>(TableBlend(s[1], d[1], a));
      d[2] = static_cast<std::uint8_t>(TableBlend(s[2], d[2], a));
    }
    return;
  }
  // The alpha repeated over each pixel's three bytes, a chunk at a time. A
  // chunk is a whole number of eight-byte groups, so the groups stay where
  // they would lie in one pass over the row.
  constexpr int kChunk = 512;  // pixels; 1536 bytes = 192 groups
  std::uint8_t spread[kChunk * 3];
  // Only the last chunk can end in a partial group: 513 pixels give 1536 bytes, then 3 that go to
  // the table blend.
  for (int start = 0; start < pixels; start += kChunk) {
    int n = pixels - start < kChunk ? pixels - start : kChunk;
    const std::uint8_t* a = alpha + start;
    for (int i = 0; i < n; ++i) {
      spread[i * 3] = spread[i * 3 + 1] = spread[i * 3 + 2] = a[i];
    }
    MmxBlendBytes(dst + start * 3, src + start * 3, spread, static_cast<std::size_t>(n) * 3);
  }
}

void BlendRow8888(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* alpha, int pixels, int mmx) {
  if (pixels <= 0) return;
  if (!mmx) {
    for (int i = 0; i < pixels; ++i) {
      int a = alpha[i];
      std::uint8_t* d = dst + i * 4;
      const std::uint8_t* s = src + i * 4;
      for (int k = 0; k < 4; ++k) d[k] = static_cast<std::uint8_t>(TableBlend(s[k], d[k], a));
    }
    return;
  }
  int i = 0;
  for (; i + 4 <= pixels; i += 4) {
    std::uint32_t a4;
    std::memcpy(&a4, alpha + i, 4);
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(a4));
    // Two doublings turn alphas A B C D into AAAABBBBCCCCDDDD, so a group spans two pixels and is
    // skipped or copied only when both alphas agree on 0 or 255.
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);
    MmxGroupPair(dst + i * 4, src + i * 4, a);
  }
  // Up to three pixels remain: one group of two pixels, then the table blend.
  if (i + 2 <= pixels) {
    std::uint8_t spread[8];
    std::memset(spread, alpha[i], 4);
    std::memset(spread + 4, alpha[i + 1], 4);
    MmxGroup(dst + i * 4, src + i * 4, spread);
    i += 2;
  }
  // At most one pixel is left, when the row width is odd.
  for (; i < pixels; ++i) {
    int a = alpha[i];
    for (int k = 0; k < 4; ++k) dst[i * 4 + k] = static_cast<std::uint8_t>(TableBlend(src[i * 4 + k], dst[i * 4 + k], a));
  }
}

namespace {

template <int kGreenBits>
inline std::uint16_t WeightBlendPixel(std::uint16_t s, std::uint16_t d, int a) {
  constexpr int kRedShift = kGreenBits == 6 ? 11 : 10;
  constexpr int kGreenMask = (1 << kGreenBits) - 1;
  // Alpha 255 gives weight 256, which returns s exactly. For s = 31, d = 0 and a = 128 the weight
  // is 129 and the field 31 * 129 >> 8 = 15.
  int w = BlendWeight(a);
  int iw = 256 - w;
  int r = (((d >> kRedShift) & 31) * iw + ((s >> kRedShift) & 31) * w) >> 8;
  int g = (((d >> 5) & kGreenMask) * iw + ((s >> 5) & kGreenMask) * w) >> 8;
  int b = ((d & 31) * iw + (s & 31) * w) >> 8;
  return static_cast<std::uint16_t>((r << kRedShift) | (g << 5) | b);
}

template <int kGreenBits>
void BlendRow16(std::uint16_t* dst, const std::uint16_t* src, const std::uint8_t* alpha, int pixels, int mmx) {
  int i = 0;
  if (mmx) {
    constexpr int kRedShift = kGreenBits == 6 ? 11 : 10;
    const __m128i zero = _mm_setzero_si128();
    const __m128i c256 = _mm_set1_epi16(256);
    const __m128i m31 = _mm_set1_epi16(31);
    const __m128i mg = _mm_set1_epi16((1 << kGreenBits) - 1);
    for (; i + 8 <= pixels; i += 8) {
      __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + i)), zero);
      // w = a + 1 where a > 0: subtracting the all-ones compare result adds 1.
      __m128i w = _mm_sub_epi16(a, _mm_cmpgt_epi16(a, zero));
      __m128i iw = _mm_sub_epi16(c256, w);
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
      __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      __m128i dr = _mm_and_si128(_mm_srli_epi16(d, kRedShift), m31);
      __m128i sr = _mm_and_si128(_mm_srli_epi16(s, kRedShift), m31);
      __m128i dg = _mm_and_si128(_mm_srli_epi16(d, 5), mg);
      __m128i sg = _mm_and_si128(_mm_srli_epi16(s, 5), mg);
      __m128i db = _mm_and_si128(d, m31);
      __m128i sb = _mm_and_si128(s, m31);
      // The weights sum to 256, so even a six-bit field peaks at 63 * 256 = 16128 and fits its
      // 16-bit lane.
      __m128i r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dr, iw), _mm_mullo_epi16(sr, w)), 8);
      __m128i g = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(dg, iw), _mm_mullo_epi16(sg, w)), 8);
      __m128i b = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(db, iw), _mm_mullo_epi16(sb, w)), 8);
      __m128i out = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, kRedShift), _mm_slli_epi16(g, 5)), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
    }
  }
  // Finishes the last 0 to 7 pixels, or the whole row when mmx is 0, with the same arithmetic as
  // the vector loop.
  for (; i < pixels; ++i) dst[i] = WeightBlendPixel<kGreenBits>(src[i], dst[i], alpha[i]);
}

}  // namespace

void BlendRow555(std::uint16_t* dst, const std::uint16_t* src, const std::uint8_t* alpha, int pixels, int mmx) {
  BlendRow16<5>(dst, src, alpha, pixels, mmx);
}

void BlendRow565(std::uint16_t* dst, const std::uint16_t* src, const std::uint8_t* alpha, int pixels, int mmx) {
  BlendRow16<6>(dst, src, alpha, pixels, mmx);
}

// Filters across the top and bottom pairs, then between the two results. The weights sum to 255
// and lookups round down, so top and bottom stay within 0..255 and can index the table again. With
// fx = 128, p00 = 100 and p10 = 200, top is 49 + 100 = 149.
void BilinearSample(std::uint8_t* out, int fx, int fy, int p00, int p10, int p01, int p11, const std::uint8_t* table) {
  int top = table[(255 - fx) * 256 + p00] + table[fx * 256 + p10];
  int bottom = table[(255 - fx) * 256 + p01] + table[fx * 256 + p11];
  *out = static_cast<std::uint8_t>(table[(255 - fy) * 256 + top] + table[fy * 256 + bottom]);
}
