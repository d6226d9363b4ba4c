/*
 * Checks software bitmap drawing: packing and widening of single pixels, copies with format
 * conversion and clipping, overlapping copies, and scaling. The copy tests paint a source through
 * Set, run BitBlt or StretchBlt on the embedded dc, and read the target back through At. Set and
 * At rely on the same pixel functions that the first test compares with hand-built bit patterns,
 * so that test is the base for the rest.
 */
#include "platform/memory_dc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// dc.bits points into bytes, so the vector must not be resized after construction and must live as
// long as dc is used.
struct Bitmap {
  Bitmap(int w, int h, int format) {
    int bpp = plat::DcBytesPerPixel(format);
    dc.width = w;
    dc.height = h;
    // Rows are rounded up to a multiple of four bytes: 5 pixels of 3 bytes take 15 and give a
    // pitch of 16.
    dc.pitch = (w * bpp + 3) & ~3;
    dc.format = format;
    bytes.assign(static_cast<size_t>(dc.pitch) * h, 0);
    dc.bits = bytes.data();
  }
  std::uint32_t At(int x, int y) const {
    return plat::DcReadPixel(dc.format, dc.bits + y * dc.pitch + x * plat::DcBytesPerPixel(dc.format));
  }
  void Set(int x, int y, std::uint32_t rgb) {
    plat::DcWritePixel(dc.format, dc.bits + y * dc.pitch + x * plat::DcBytesPerPixel(dc.format), rgb);
  }
  std::vector<std::uint8_t> bytes;
  plat::MemoryDC dc;
};

TEST(MemoryDc, PixelPacking) {
  std::uint8_t p[4] = {9, 9, 9, 9};
  // Red 0xFF keeps 31, green 0x80 keeps 32 of its six bits and blue 0x40 keeps 8, which packs to
  // 0xFC08.
  plat::DcWritePixel(plat::kDcFormat565, p, 0xFF8040);
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  EXPECT_EQ(v, ((0xFF >> 3) << 11) | ((0x80 >> 2) << 5) | (0x40 >> 3));
  plat::DcWritePixel(plat::kDcFormat555, p, 0xFF8040);
  std::memcpy(&v, p, 2);
  EXPECT_EQ(v, ((0xFF >> 3) << 10) | ((0x80 >> 3) << 5) | (0x40 >> 3));
  plat::DcWritePixel(plat::kDcFormat8888, p, 0x123456);
  EXPECT_EQ(p[0], 0x56);
  EXPECT_EQ(p[1], 0x34);
  EXPECT_EQ(p[2], 0x12);
  // The array started as nines, so a zero here proves that the fourth byte is written and not
  // skipped.
  EXPECT_EQ(p[3], 0);
  // Widening repeats the top bits: full fields become 255.
  EXPECT_EQ(plat::DcReadPixel(plat::kDcFormat565, reinterpret_cast<const std::uint8_t*>("\xff\xff")), 0xFFFFFFu);
  // The bytes form 0x7FFF: three full five-bit fields with the unused top bit clear.
  EXPECT_EQ(plat::DcReadPixel(plat::kDcFormat555, reinterpret_cast<const std::uint8_t*>("\xff\x7f")), 0xFFFFFFu);
  EXPECT_EQ(plat::DcReadPixel(plat::kDcFormat555, reinterpret_cast<const std::uint8_t*>("\x00\x00")), 0u);
  EXPECT_EQ(plat::DcBytesPerPixel(16), 0);
}

TEST(MemoryDc, BitBltConvertsEveryPair) {
  const int formats[] = {plat::kDcFormat555, plat::kDcFormat565, plat::kDcFormat888, plat::kDcFormat8888};
  for (int sf : formats)
    for (int df : formats) {
      Bitmap src(5, 3, sf), dst(5, 3, df);
      // The largest sum, at x = 4 and y = 2, is 0x11CBC7C, so the mask is needed to stay within 24
      // bits.
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) src.Set(x, y, static_cast<std::uint32_t>(x * 0x3F1F07 + y * 0x102030) & 0xFFFFFF);
      ASSERT_TRUE(plat::BitBlt(&dst.dc, 0, 0, 5, 3, &src.dc, 0, 0));
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
          // The same as writing the source's colour straight into dst.
          Bitmap one(1, 1, df);
          // src.At has already lost what sf cannot hold, and one.Set then drops what df cannot
          // hold, so lossy pairs can be compared exactly.
          one.Set(0, 0, src.At(x, y));
          EXPECT_EQ(dst.At(x, y), one.At(0, 0)) << sf << "->" << df;
        }
    }
}

TEST(MemoryDc, BitBltClipsToBoth) {
  Bitmap src(4, 4, plat::kDcFormat888), dst(4, 4, plat::kDcFormat888);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.Set(x, y, static_cast<std::uint32_t>(y * 4 + x + 1));
  // Starting at x = -1 cuts off the first source column, so dst (0, 2) receives source (1, 0),
  // which is 2. The source is only 4 wide, so column 3 stays 0.
  ASSERT_TRUE(plat::BitBlt(&dst.dc, -1, 2, 10, 10, &src.dc, 0, 0));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      std::uint32_t want = (y >= 2 && x < 3) ? static_cast<std::uint32_t>((y - 2) * 4 + x + 1 + 1) : 0;
      EXPECT_EQ(dst.At(x, y), want) << x << "," << y;
    }
  EXPECT_TRUE(plat::BitBlt(&dst.dc, 0, 0, 4, 4, &src.dc, 100, -100));  // nothing to copy
  // x plus width does not fit a 32-bit int here, and the clipping has to cope with that and still
  // report success.
  EXPECT_TRUE(plat::BitBlt(&dst.dc, 0x7FFFFFF0, 0, 0x7FFFFFFF, 4, &src.dc, 0, 0));
  plat::MemoryDC empty;
  // An empty overlap counts as success, but a bitmap without storage or a null source is a
  // failure.
  EXPECT_FALSE(plat::BitBlt(&empty, 0, 0, 1, 1, &src.dc, 0, 0));
  EXPECT_FALSE(plat::BitBlt(&dst.dc, 0, 0, 1, 1, nullptr, 0, 0));
}

TEST(MemoryDc, BitBltWithinOneBitmapOverlapping) {
  Bitmap b(1, 5, plat::kDcFormat888);
  for (int y = 0; y < 5; ++y) b.Set(0, y, static_cast<std::uint32_t>(y + 1));
  // Rows 0 to 3 move down by one. Copying from the top down would spread the 1 over the whole
  // column instead of giving 1, 1, 2, 3, 4.
  ASSERT_TRUE(plat::BitBlt(&b.dc, 0, 1, 1, 4, &b.dc, 0, 0));
  for (int y = 0; y < 5; ++y) EXPECT_EQ(b.At(0, y), static_cast<std::uint32_t>(y == 0 ? 1 : y));
}

TEST(MemoryDc, StretchBltLeavesOutsidePixelsAlone) {
  Bitmap src(2, 2, plat::kDcFormat888), dst(4, 4, plat::kDcFormat565);
  // 0xF8 fills a five-bit field and 0xFC a six-bit one, so in 565 they read back as 255. Source
  // (1, 0) becomes 0xFF00FF and (1, 1) becomes 0xFFFFFF.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) src.Set(x, y, 0xF800F8u * static_cast<std::uint32_t>(x) + 0x00FC00u * static_cast<std::uint32_t>(y));
  // Half of the destination rectangle reads outside the source.
  ASSERT_TRUE(plat::StretchBlt(&dst.dc, 0, 0, 4, 4, &src.dc, 1, 0, 2, 2));
  // Columns 0 and 1 sample source column 1; columns 2 and 3 would sample
  // column 2, which does not exist.
  for (int y = 0; y < 4; ++y) {
    std::uint32_t want = y < 2 ? 0xFF00FFu : 0xFFFFFFu;
    EXPECT_EQ(dst.At(0, y), want) << y;
    EXPECT_EQ(dst.At(1, y), want) << y;
    EXPECT_EQ(dst.At(2, y), 0u) << y;
    EXPECT_EQ(dst.At(3, y), 0u) << y;
  }
  // A zero width and a negative height are refused, not taken as an empty copy or a flip.
  EXPECT_FALSE(plat::StretchBlt(&dst.dc, 0, 0, 0, 4, &src.dc, 0, 0, 2, 2));
  EXPECT_FALSE(plat::StretchBlt(&dst.dc, 0, 0, 4, 4, &src.dc, 0, 0, 2, -2));
}

}  // namespace
