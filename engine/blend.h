// The shared alpha-blend tables and the four blend forms the pixel
// operations apply. Multiplications by an alpha go through 64 KB tables so
// that no loop divides by 255; the 16-bit forms divide by shifting.
//
// Two paths exist for the blending loops. The vector path (selected by
// g_bMmx) works eight bytes, or four 16-bit pixels, a step and has its own
// arithmetic for 24- and 32-bit pixels (see MmxBlendBytes); the plain path
// uses the tables throughout. Each path gives its own exact results.
#pragma once

#include <cstddef>
#include <cstdint>

// g_BlendMul[a * 256 + v] = floor(a * v / 255).
extern std::uint8_t g_BlendMul[65536];
// g_BlendMulT[v * 256 + a] = floor(a * v / 255) (the same, value first).
extern std::uint8_t g_BlendMulT[65536];
// g_BlendComp[v * 256 + a] = v - floor(a * v / 255).
extern std::uint8_t g_BlendComp[65536];
// 1 when the vector blending loops are used.
extern int g_bMmx;

// Fills the three tables (integer arithmetic only). Called once at start-up.
void BuildBlendTables();
// Sets g_bMmx from the processor: CPUID leaf 1, EDX bit 23. A forced value
// (tests) replaces what the processor says, for this and every later check.
void DetectMmx();
// -1 lets the processor decide again; 0 or 1 forces the flag (and sets it).
void ForceMmx(int value);

// Form 1, the table blend of one channel: floor(a * s / 255) + d -
// floor(a * d / 255). a = 0 leaves d, a = 255 gives s.
inline int TableBlend(int s, int d, int a) { return g_BlendMulT[s * 256 + a] + g_BlendComp[d * 256 + a]; }

// Form 2, the weight blend of one field of a 16-bit pixel (5 or 6 bits).
inline int BlendWeight(int a) { return a > 0 ? a + 1 : 0; }
inline int WeightBlend(int s, int d, int a) {
  int w = BlendWeight(a);
  return (d * (256 - w) + s * w) >> 8;
}

// Form 3, the vector byte blend, over n bytes with one alpha byte for each
// byte. The bytes are taken in groups of eight from dst: a group whose eight
// alphas are all 0 stays as it is, one whose alphas are all 255 takes the
// source bytes, any other group gets (d * (255 - a) + s * a) >> 8 in every
// byte. The 0 to 7 bytes after the last whole group use the table blend.
void MmxBlendBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* alpha, std::size_t n);
// The table blend over n bytes with one alpha byte for each byte.
void TableBlendBytes(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* alpha, std::size_t n);

// One row of per-pixel alpha blending, alpha[i] belonging to pixel i.
// mmx selects the vector path (normally g_bMmx).
// 888: blue, green, red by the byte blend (vector) or the table blend.
void BlendRow888(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* alpha, int pixels, int mmx);
// 8888: all four bytes of each pixel, the top byte included.
void BlendRow8888(std::uint8_t* dst, const std::uint8_t* src, const std::uint8_t* alpha, int pixels, int mmx);
// 555 and 565: every colour field by the weight blend; both paths give the
// same pixels (the top bit of a 555 result is 0).
void BlendRow555(std::uint16_t* dst, const std::uint16_t* src, const std::uint8_t* alpha, int pixels, int mmx);
void BlendRow565(std::uint16_t* dst, const std::uint16_t* src, const std::uint8_t* alpha, int pixels, int mmx);

// Form 4: one bilinearly filtered channel byte. fx and fy are the fractions
// (0..255, 0 = the left or top neighbour); p00 and p10 the top-left and
// top-right, p01 and p11 the bottom-left and bottom-right neighbours. Every
// product is a lookup in `table` (always g_BlendMul).
void BilinearSample(std::uint8_t* out, int fx, int fy, int p00, int p10, int p01, int p11, const std::uint8_t* table);
