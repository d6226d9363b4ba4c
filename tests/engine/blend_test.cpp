/*
 * Checks the alpha blends by recomputing each result from a formula written in the test and
 * comparing bytes. Two roundings are in play: the table blend truncates each product after
 * dividing by 255, while the vector byte blend works in groups of eight bytes and shifts by 8, so
 * the two paths need different expected values. The 16-bit rows use a third rule, a weighted blend
 * per colour field, which both paths must match. The tables have to be built before a test reads
 * them, and a forced processor flag is global state that has to be put back after each test.
 */
#include "engine/blend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/dib.h"

namespace {

class Blend : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; the tests index the tables directly and pass
  // them to the sampler, so they must be filled by then.
  static void SetUpTestSuite() { BuildBlendTables(); }
  // The flag outlives a test, so a forced 0 or 1 would otherwise carry over into the next one.
  void TearDown() override { ForceMmx(-1); }
};

// The vector byte blend as defined: groups of eight bytes from the start,
// all-0 groups kept, all-255 groups copied, others (d(255-a) + s a) >> 8;
// the rest by the table blend.
void ReferenceMmx(std::vector<std::uint8_t>& d, const std::vector<std::uint8_t>& s, const std::vector<std::uint8_t>& a) {
  size_t n = d.size(), i = 0;
  // Stops at the last full group and leaves i there, so the final loop picks up the n % 8 bytes
  // that remain.
  for (; i + 8 <= n; i += 8) {
    bool all0 = true, all255 = true;
    for (size_t k = 0; k < 8; ++k) {
      all0 = all0 && a[i + k] == 0;
      all255 = all255 && a[i + k] == 255;
    }
    for (size_t k = 0; k < 8; ++k) {
      if (all0) continue;
      // In a mixed group even the end values lose a little: s = 200 with alpha 255 gives 51000 >>
      // 8 = 199, and d = 9 with alpha 0 gives 2295 >> 8 = 8. That is why whole groups of 0 or 255
      // are treated apart.
      d[i + k] = all255 ? s[i + k] : static_cast<std::uint8_t>((d[i + k] * (255 - a[i + k]) + s[i + k] * a[i + k]) >> 8);
    }
  }
  for (; i < n; ++i) d[i] = static_cast<std::uint8_t>(a[i] * s[i] / 255 + d[i] - a[i] * d[i] / 255);
}

TEST_F(Blend, TablesHoldTheProducts) {
  for (int a = 0; a < 256; ++a)
    for (int v = 0; v < 256; ++v) {
      int p = a * v / 255;
      // This table is indexed alpha first, the other two value first. The product is symmetric, so
      // swapping the indices does no harm here, but in g_BlendComp it would give a wrong
      // remainder.
      ASSERT_EQ(g_BlendMul[a * 256 + v], p);
      ASSERT_EQ(g_BlendMulT[v * 256 + a], p);
      ASSERT_EQ(g_BlendComp[v * 256 + a], v - p);
    }
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(g_BlendMulT[v * 256 + 255], v);
    EXPECT_EQ(g_BlendComp[v * 256 + 255], 0);
    EXPECT_EQ(g_BlendMulT[v * 256], 0);
    EXPECT_EQ(g_BlendComp[v * 256], v);
    EXPECT_EQ(g_BlendMulT[255 * 256 + v], v);
  }
  // 200 * 128 / 255 truncates to 100, and 200 - 100 leaves 100.
  EXPECT_EQ(g_BlendComp[200 * 256 + 128], 100);
}

TEST_F(Blend, TableBlendEdges) {
  EXPECT_EQ(TableBlend(255, 0, 128), 128);
  // Steps of 5 and 3 both land on 0 and 255, so the ends of the range are among the samples.
  for (int s = 0; s < 256; s += 5)
    for (int d = 0; d < 256; d += 3) {
      EXPECT_EQ(TableBlend(s, d, 0), d);
      EXPECT_EQ(TableBlend(s, d, 255), s);
    }
}

TEST_F(Blend, WeightBlendEdges) {
  EXPECT_EQ(BlendWeight(0), 0);
  EXPECT_EQ(BlendWeight(1), 2);
  // Alpha 255 has to become 256, because the blend shifts by 8: with a weight of 255 a source
  // field of 31 would come out as 7905 >> 8 = 30.
  EXPECT_EQ(BlendWeight(255), 256);
  // 64 values cover a six-bit green field as well as the five-bit ones.
  for (int s = 0; s < 64; ++s)
    for (int d = 0; d < 64; ++d) {
      EXPECT_EQ(WeightBlend(s, d, 255), s);
      EXPECT_EQ(WeightBlend(s, d, 0), d);
      EXPECT_EQ(WeightBlend(s, d, 1), (d * 254 + s * 2) >> 8);
    }
}

TEST_F(Blend, MmxByteBlendGroups) {
  // A mixed group: 255 over 0 with alpha 128 gives 127 (the table gives 128).
  std::vector<std::uint8_t> d(8, 0), s(8, 255), a(8, 128);
  // One zero is enough to make the group mixed. The other bytes then get 255 * 128 >> 8 = 127.
  a[7] = 0;
  MmxBlendBytes(d.data(), s.data(), a.data(), 8);
  EXPECT_EQ(d[0], 127);
  EXPECT_EQ(d[7], 0);
  // All-255 group copied exactly, all-0 group kept exactly, a mixed group
  // with one 255 byte does not copy it; a tail of 3 bytes by the table.
  d.assign(27, 9);
  s.assign(27, 200);
  a.assign(27, 255);
  std::fill(a.begin() + 8, a.begin() + 16, 0);
  // Makes the third group, bytes 16 to 23, mixed, so byte 17 becomes 199 although its own alpha is
  // 255. Bytes 24 to 26 form the tail and reach exactly 200.
  a[16] = 7;
  MmxBlendBytes(d.data(), s.data(), a.data(), 27);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d[i], 200);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(d[i], 9);
  EXPECT_EQ(d[17], (9 * 0 + 200 * 255) >> 8);
  for (int i = 24; i < 27; ++i) EXPECT_EQ(d[i], 200);
}

TEST_F(Blend, MmxByteBlendMatchesItsDefinition) {
  std::mt19937 rng(3);
  for (size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 31u, 40u, 100u, 1000u}) {
    std::vector<std::uint8_t> d(n), s(n), a(n);
    for (size_t i = 0; i < n; ++i) {
      d[i] = static_cast<std::uint8_t>(rng());
      s[i] = static_cast<std::uint8_t>(rng());
      // Runs of 0 and 255 so that whole groups of either occur.
      int kind = static_cast<int>((i / 8 + rng() % 2) % 4);
      a[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(rng());
    }
    // The blend writes over d, so the expected bytes are worked out on a copy taken before the
    // call.
    std::vector<std::uint8_t> want = d;
    ReferenceMmx(want, s, a);
    MmxBlendBytes(d.data(), s.data(), a.data(), n);
    EXPECT_EQ(d, want) << n;
  }
}

// Per-pixel rows: the vector path against the byte-blend definition with
// the alpha spread over each pixel's bytes, the plain path against the table.
TEST_F(Blend, Rows888And8888BothPaths) {
  std::mt19937 rng(5);
  for (int bpp : {3, 4}) {
    for (int pixels : {1, 2, 3, 5, 8, 11, 16, 37, 600, 1100}) {
      std::vector<std::uint8_t> d(pixels * bpp), s(pixels * bpp), alpha(pixels), spread(pixels * bpp);
      for (auto& v : d) v = static_cast<std::uint8_t>(rng());
      for (auto& v : s) v = static_cast<std::uint8_t>(rng());
      for (int i = 0; i < pixels; ++i) {
        // Alpha changes kind after three pixels, out of step with the groups. With four bytes per
        // pixel, pixels 0 and 1 form an all-0 group, 2 and 3 a mixed one, 4 and 5 an all-255 one.
        int kind = (i / 3) % 3;
        alpha[i] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(rng());
        for (int k = 0; k < bpp; ++k) spread[i * bpp + k] = alpha[i];
      }
      std::vector<std::uint8_t> vec = d, plain = d, wantVec = d, wantPlain = d;
      ReferenceMmx(wantVec, s, spread);
      // The fourth byte of a 32-bit pixel is blended like the other three; it is neither skipped
      // nor kept.
      for (size_t i = 0; i < d.size(); ++i) wantPlain[i] = static_cast<std::uint8_t>(TableBlend(s[i], d[i], spread[i]));
      if (bpp == 3) {
        BlendRow888(vec.data(), s.data(), alpha.data(), pixels, 1);
        BlendRow888(plain.data(), s.data(), alpha.data(), pixels, 0);
      } else {
        BlendRow8888(vec.data(), s.data(), alpha.data(), pixels, 1);
        BlendRow8888(plain.data(), s.data(), alpha.data(), pixels, 0);
      }
      EXPECT_EQ(vec, wantVec) << bpp << " bytes, " << pixels << " pixels";
      EXPECT_EQ(plain, wantPlain) << bpp << " bytes, " << pixels << " pixels";
    }
  }
}

TEST_F(Blend, Row8888ThreeOpaquePixels) {
  // One all-255 group for the first two pixels, the table for the third:
  // all exact.
  std::vector<std::uint8_t> d(12, 3), s = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::uint8_t alpha[3] = {255, 255, 255};
  BlendRow8888(d.data(), s.data(), alpha, 3, 1);
  EXPECT_EQ(d, s);
}

// Splits both pixels into fields, blends each by weight and packs them again. In 555 the top bit
// belongs to no field, so the result has it clear even at alpha 0, whatever s and d held there.
std::uint16_t Field16(std::uint16_t s, std::uint16_t d, int a, bool is565) {
  int rs = is565 ? 11 : 10, gm = is565 ? 63 : 31;
  int r = WeightBlend((s >> rs) & 31, (d >> rs) & 31, a);
  int g = WeightBlend((s >> 5) & gm, (d >> 5) & gm, a);
  int b = WeightBlend(s & 31, d & 31, a);
  return static_cast<std::uint16_t>((r << rs) | (g << 5) | b);
}

TEST_F(Blend, Rows16BothPathsGiveTheWeightBlend) {
  std::mt19937 rng(9);
  for (bool is565 : {false, true}) {
    for (int pixels : {1, 3, 4, 7, 8, 9, 33, 256}) {
      std::vector<std::uint16_t> d(pixels), s(pixels);
      std::vector<std::uint8_t> alpha(pixels);
      for (auto& v : d) v = static_cast<std::uint16_t>(rng());
      for (auto& v : s) v = static_cast<std::uint16_t>(rng());
      for (int i = 0; i < pixels; ++i) alpha[i] = static_cast<std::uint8_t>(i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : rng());
      std::vector<std::uint16_t> want(pixels);
      for (int i = 0; i < pixels; ++i) want[i] = Field16(s[i], d[i], alpha[i], is565);
      // One expected row serves both settings: unlike the byte rows, the 16-bit rows may not
      // differ between the vector and the plain path.
      for (int mmx : {0, 1}) {
        std::vector<std::uint16_t> got = d;
        if (is565) {
          BlendRow565(got.data(), s.data(), alpha.data(), pixels, mmx);
        } else {
          BlendRow555(got.data(), s.data(), alpha.data(), pixels, mmx);
        }
        EXPECT_EQ(got, want) << (is565 ? "565 " : "555 ") << pixels << " mmx " << mmx;
      }
    }
  }
  // Alpha 255 copies the source fields; alpha 1 uses weight 2.
  std::uint16_t d = 0x0000, s = 0xFFFF;
  std::uint8_t a255 = 255, a1 = 1;
  BlendRow565(&d, &s, &a255, 1, 0);
  EXPECT_EQ(d, 0xFFFF);
  d = 0;
  BlendRow565(&d, &s, &a1, 1, 0);
  EXPECT_EQ(d, Field16(0xFFFF, 0, 1, true));
  // 126 >> 8 is 0, so a white source at alpha 1 still leaves black as it was.
  EXPECT_EQ((d >> 5) & 63, (63 * 2) >> 8);
}

TEST_F(Blend, BilinearSampleUsesTheProducts) {
  std::mt19937 rng(13);
  for (int i = 0; i < 2000; ++i) {
    int fx = static_cast<int>(rng() % 256), fy = static_cast<int>(rng() % 256);
    int p[4];
    for (int& v : p) v = static_cast<int>(rng() % 256);
    // Each product is truncated by itself before the sum, as a table lookup does. With both
    // corners 17 and fx = 128 that gives 8 + 8 = 16, not 17, so merging the two divisions would
    // break the match.
    int top = p[0] * (255 - fx) / 255 + p[1] * fx / 255;
    int bottom = p[2] * (255 - fx) / 255 + p[3] * fx / 255;
    int want = top * (255 - fy) / 255 + bottom * fy / 255;
    std::uint8_t out = 0;
    BilinearSample(&out, fx, fy, p[0], p[1], p[2], p[3], g_BlendMul);
    ASSERT_EQ(out, want);
  }
  // At fx = fy = 0 the whole weight lies on the first corner, so 17 comes back unchanged.
  std::uint8_t out = 0;
  BilinearSample(&out, 0, 0, 17, 200, 30, 40, g_BlendMul);
  EXPECT_EQ(out, 17 * 255 / 255 * 255 / 255);
}

TEST_F(Blend, ProcessorFlagCanBeForcedBothWays) {
  ForceMmx(0);
  {
    CDIB image;  // every image construction checks the processor again
    EXPECT_EQ(CDIB::IsMmxAvailable(), 0);
  }
  // The forced value has to survive the check made when an image is constructed, and the global
  // flag must agree with the accessor.
  ForceMmx(1);
  {
    CDIB image;
    EXPECT_EQ(CDIB::IsMmxAvailable(), 1);
    EXPECT_EQ(g_bMmx, 1);
  }
  ForceMmx(-1);
  // Going back to detection shows only once an image has been constructed after the call, hence
  // the new one here.
  CDIB image;
  EXPECT_EQ(CDIB::IsMmxAvailable(), 1);  // every x86-64 processor has it
}

}  // namespace
