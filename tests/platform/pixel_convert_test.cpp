/*
 * Checks conversion between 24-bit pixels and the 555, 565, 888 and 8888 layouts. To packs one
 * colour and Back widens it again, so a table can state either the packed value or the result of
 * the round trip. The 24-bit bytes run blue, green, red, and both helpers reorder them to and from
 * Rgb. The last test covers several rows with padding and refused arguments.
 */
#include "platform/pixel_convert.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Rgb {
  int r, g, b;
};

std::vector<std::uint8_t> To(int code, Rgb c) {
  std::uint8_t src[3] = {static_cast<std::uint8_t>(c.b), static_cast<std::uint8_t>(c.g),
                         static_cast<std::uint8_t>(c.r)};
  // The 0xEE filler exposes a byte that the conversion fails to write, such as the top byte of an
  // 8888 pixel, which must be 0.
  std::vector<std::uint8_t> out(4, 0xEE);
  EXPECT_TRUE(plat::ConvertFrom24(src, 3, out.data(), 4, 1, 1, code));
  return out;
}

Rgb Back(int code, const std::vector<std::uint8_t>& px) {
  std::uint8_t d[3];
  EXPECT_TRUE(plat::ConvertTo24(px.data(), 4, d, 3, 1, 1, code));
  return Rgb{d[2], d[1], d[0]};
}

TEST(PixelConvert, PackingPerFormat) {
  struct Case {
    int code;
    Rgb in;
    unsigned value;  // little-endian pixel value
  };
  // For 555, (7, 15, 200) keeps 0, 1 and 25 after dropping three bits each, which packs to 1 * 32
  // + 25 = 0x39.
  for (Case c : {Case{555, {255, 0, 0}, 0x7C00}, Case{555, {0, 255, 0}, 0x03E0}, Case{555, {0, 0, 255}, 0x001F},
                 Case{555, {7, 15, 200}, 0x0039}, Case{565, {255, 0, 0}, 0xF800}, Case{565, {0, 255, 0}, 0x07E0},
                 Case{565, {0, 4, 0}, 0x0020}, Case{8888, {1, 2, 3}, 0x00010203}, Case{888, {1, 2, 3}, 0x010203}}) {
    auto px = To(c.code, c.in);
    // Bytes beyond the pixel size are left out, because for the smaller formats they may still
    // hold the filler.
    unsigned v = px[0] | (px[1] << 8) | (c.code >= 888 ? (px[2] << 16) : 0) | (c.code == 8888 ? (px[3] << 24) : 0);
    EXPECT_EQ(v, c.value) << c.code;
  }
}

TEST(PixelConvert, WideningReplicatesBits) {
  struct Case {
    int code;
    Rgb in, out;
  };
  // Widening puts a field's top bits into the freed low ones: blue 200 is stored as 25 and returns
  // as 25 * 8 + 25 / 4 = 206. Red 15 is stored as 1 and returns as 8.
  for (Case c : {Case{555, {255, 255, 255}, {255, 255, 255}}, Case{555, {0, 0, 0}, {0, 0, 0}},
                 Case{555, {8, 16, 132}, {8, 16, 132}}, Case{555, {15, 7, 200}, {8, 0, 206}},
                 Case{565, {255, 255, 255}, {255, 255, 255}}, Case{565, {0, 4, 0}, {0, 4, 0}},
                 Case{565, {0, 130, 0}, {0, 130, 0}}, Case{888, {9, 8, 7}, {9, 8, 7}}, Case{8888, {9, 8, 7}, {9, 8, 7}}}) {
    Rgb r = Back(c.code, To(c.code, c.in));
    EXPECT_EQ(r.r, c.out.r) << c.code;
    EXPECT_EQ(r.g, c.out.g) << c.code;
    EXPECT_EQ(r.b, c.out.b) << c.code;
  }
}

TEST(PixelConvert, PitchesAndRefusals) {
  // Two rows with padding on both sides survive a round trip.
  std::vector<std::uint8_t> src(2 * 8, 0), mid(2 * 12, 0), back(2 * 8, 0);
  // Each row has 6 pixel bytes, from 0 to 200 in steps of 40, followed by 2 bytes of padding.
  for (int i = 0; i < 6; ++i) src[i] = src[8 + i] = static_cast<std::uint8_t>(i * 40);
  ASSERT_TRUE(plat::ConvertFrom24(src.data(), 8, mid.data(), 12, 2, 2, 8888));
  ASSERT_TRUE(plat::ConvertTo24(mid.data(), 12, back.data(), 8, 2, 2, 8888));
  // The second row is compared because it lands in the right place only if both pitches are used.
  // Its padding is left out.
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 8, back.begin() + 14),
            std::vector<std::uint8_t>(src.begin() + 8, src.begin() + 14));
  std::uint8_t b[4];
  // 16 is not one of the layout codes, and a width of zero is refused as well.
  EXPECT_FALSE(plat::ConvertFrom24(b, 3, b, 3, 1, 1, 16));
  EXPECT_FALSE(plat::ConvertTo24(b, 3, b, 3, 0, 1, 565));
}

}  // namespace
