// SSE2 helpers shared by the pixel loops of the blends, blits and drawing
// primitives. Everything is inline so each loop keeps them in registers.
#pragma once

#include <emmintrin.h>

namespace simd_bytes {

// Lanes of `yes` where `mask` is set, of `no` elsewhere.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The byte mix of 16 bytes, (a * (255 - al) + b * al) >> 8, in 16-bit lanes.
inline __m128i MixBytes(__m128i a, __m128i b, __m128i al) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c255 = _mm_set1_epi16(255);
  __m128i alo = _mm_unpacklo_epi8(al, zero), ahi = _mm_unpackhi_epi8(al, zero);
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_sub_epi16(c255, alo)),
                             _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), alo));
  __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_sub_epi16(c255, ahi)),
                             _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), ahi));
  return _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
}

}  // namespace simd_bytes
