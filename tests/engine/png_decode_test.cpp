// PNG reading: a corpus written with libpng covering every colour type and
// bit depth, transparency chunks and interlacing, decoded and compared pixel
// by pixel; corrupt and truncated files refused.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/dib.h"
#include "engine/engine_log.h"
#include "image_files.h"

namespace {

struct Expected {
  std::vector<std::uint8_t> bgr;    // 3 a pixel, picture order
  std::vector<std::uint8_t> alpha;  // 1 a pixel
};

struct Case {
  const char* name;
  int colorType;
  int bitDepth;
  bool interlaced = false;
  bool trns = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Samples that use the whole range of the bit depth, and what the picture
// must hold for them: greys widened to 8 bits and spread over the three
// colours, 16-bit samples cut to their high byte, palette entries looked up,
// the plane from the alpha channel or 255.
void MakeImage(const Case& c, int w, int h, testimg::PngLayout& layout, std::vector<std::uint16_t>& samples, Expected& e) {
  layout.width = w;
  layout.height = h;
  layout.colorType = c.colorType;
  layout.bitDepth = c.bitDepth;
  layout.interlaced = c.interlaced;
  int channels = testimg::ChannelsOf(c.colorType);
  int maxv = (1 << c.bitDepth) - 1;
  std::mt19937 rng(static_cast<unsigned>(c.colorType * 100 + c.bitDepth + (c.interlaced ? 7 : 0)));
  if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
    int entries = 1 << c.bitDepth;
    for (int i = 0; i < entries; ++i) {
      layout.palette.push_back(png_color{static_cast<png_byte>(rng()), static_cast<png_byte>(rng()),
                                       static_cast<png_byte>(rng())});
    }
    if (c.trns) {
      for (int i = 0; i < entries; ++i) layout.trnsAlpha.push_back(static_cast<std::uint8_t>(i * 37));
    }
  } else if (c.trns) {
    layout.trnsColor = true;
    layout.trnsValue.gray = 0;
    layout.trnsValue.red = layout.trnsValue.green = layout.trnsValue.blue = 0;
  }
  samples.clear();
  e.bgr.clear();
  e.alpha.clear();
  auto to8 = [&](int v) { return c.bitDepth == 16 ? v >> 8 : v * 255 / maxv; };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::vector<int> px(channels);
      for (int k = 0; k < channels; ++k) {
        // Corners of the range first, then random values.
        int i = y * w + x;
        px[k] = i < 2 ? (i == 0 ? 0 : maxv) : static_cast<int>(rng() % (static_cast<unsigned>(maxv) + 1));
        samples.push_back(static_cast<std::uint16_t>(px[k]));
      }
      int r, g, b, a = 255;
      switch (c.colorType) {
        case PNG_COLOR_TYPE_GRAY: r = g = b = to8(px[0]); break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          r = g = b = to8(px[0]);
          a = to8(px[1]);
          break;
        case PNG_COLOR_TYPE_PALETTE: {
          const png_color& p = layout.palette[px[0]];
          r = p.red;
          g = p.green;
          b = p.blue;
          break;
        }
        case PNG_COLOR_TYPE_RGB:
          r = to8(px[0]);
          g = to8(px[1]);
          b = to8(px[2]);
          break;
        default:
          r = to8(px[0]);
          g = to8(px[1]);
          b = to8(px[2]);
          a = to8(px[3]);
          break;
      }
      e.bgr.push_back(static_cast<std::uint8_t>(b));
      e.bgr.push_back(static_cast<std::uint8_t>(g));
      e.bgr.push_back(static_cast<std::uint8_t>(r));
      e.alpha.push_back(static_cast<std::uint8_t>(a));
    }
  }
}

const Case kCases[] = {
    {"grey1", PNG_COLOR_TYPE_GRAY, 1},
    {"grey2", PNG_COLOR_TYPE_GRAY, 2},
    {"grey4", PNG_COLOR_TYPE_GRAY, 4},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8},
    {"grey16", PNG_COLOR_TYPE_GRAY, 16},
    {"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, false, true},
    {"grey2_trns", PNG_COLOR_TYPE_GRAY, 2, false, true},
    {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16},
    {"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, false, true},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
    {"palette1", PNG_COLOR_TYPE_PALETTE, 1},
    {"palette2", PNG_COLOR_TYPE_PALETTE, 2},
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8},
    {"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, false, true},
    {"palette2_trns", PNG_COLOR_TYPE_PALETTE, 2, false, true},
    {"interlaced_rgb8", PNG_COLOR_TYPE_RGB, 8, true},
    {"interlaced_rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
    {"interlaced_grey1", PNG_COLOR_TYPE_GRAY, 1, true},
    {"interlaced_palette4_trns", PNG_COLOR_TYPE_PALETTE, 4, true, true},
    {"interlaced_grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true},
};

class PngCorpus : public ::testing::TestWithParam<Case> {};

TEST_P(PngCorpus, DecodesToTheRightPixels) {
  const Case& c = GetParam();
  // Odd sizes: partial bytes at the end of packed rows, padded picture rows,
  // interlace passes that are empty for some columns.
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {13, 9}, {33, 17}}) {
    testimg::PngLayout layout;
    std::vector<std::uint16_t> samples;
    Expected e;
    MakeImage(c, w, h, layout, samples, e);
    std::vector<std::uint8_t> file = testimg::WritePng(layout, samples);
    ASSERT_FALSE(file.empty());
    CDIB image;
    ASSERT_EQ(image.Decode(file.data(), 0, static_cast<unsigned>(file.size()), 0), 0) << c.name;
    ASSERT_EQ(image.GetImageWidth(), w);
    ASSERT_EQ(image.GetImageHeight(), h);
    EXPECT_EQ(image.HasAlpha(), 1);  // every PNG, with or without alpha
    EXPECT_EQ(image.GetStride(), (w * 3 + 3) & ~3);
    std::vector<std::uint8_t> bgr, alpha;
    for (int y = 0; y < h; ++y) {
      bgr.insert(bgr.end(), image.GetRow(y), image.GetRow(y) + w * 3);
      const BYTE* a = image.GetAlphaPlane()->GetRow(y);
      alpha.insert(alpha.end(), a, a + w);
    }
    EXPECT_EQ(bgr, e.bgr) << c.name << " " << w << "x" << h;
    EXPECT_EQ(alpha, e.alpha) << c.name << " " << w << "x" << h;
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, PngCorpus, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

std::vector<std::uint8_t> SmallRgba(int w = 16, int h = 16) {
  testimg::PngLayout layout;
  std::vector<std::uint16_t> samples;
  Expected e;
  MakeImage(Case{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8}, w, h, layout, samples, e);
  return testimg::WritePng(layout, samples);
}

// CRC of a chunk's type and data, to keep a lying chunk otherwise valid.
std::uint32_t Crc(const std::uint8_t* p, size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

void SetIhdrSize(std::vector<std::uint8_t>& f, std::uint32_t w, std::uint32_t h) {
  // IHDR data starts at 16 (signature 8, length 4, type 4).
  for (int i = 0; i < 4; ++i) {
    f[16 + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
    f[20 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
  }
  std::uint32_t crc = Crc(&f[12], 17);
  for (int i = 0; i < 4; ++i) f[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

void ExpectRefusedAndEmpty(const std::vector<std::uint8_t>& file, int wantCode, const char* what) {
  CDIB image;
  int code = image.Decode(file.data(), 0, static_cast<unsigned>(file.size()), 0);
  if (wantCode >= 0) {
    EXPECT_EQ(code, wantCode) << what;
  } else {
    EXPECT_NE(code, 0) << what;
  }
  EXPECT_EQ(image.IsCreated(), 0) << what;
  EXPECT_EQ(image.GetBits(), nullptr) << what;
  EXPECT_EQ(image.GetImageWidth(), 0) << what;
  EXPECT_FALSE(image.GetAlphaPlane()->IsCreated()) << what;
  EXPECT_STREQ(image.GetFileName(), "none") << what;
}

TEST(PngDecode, WrongMagicGives5) {
  std::vector<std::uint8_t> file = SmallRgba();
  file[1] = 'Q';
  ExpectRefusedAndEmpty(file, 5, "magic");
  ExpectRefusedAndEmpty(std::vector<std::uint8_t>(file.begin(), file.begin() + 5), 5, "shorter than the magic");
  CDIB image;
  EXPECT_EQ(image.Decode(nullptr, 0, 100, 0), 5);
}

TEST(PngDecode, TruncatedFilesAreRefusedAtEveryLength) {
  std::vector<std::uint8_t> file = SmallRgba(24, 24);
  // A file missing its end chunk still has every pixel; shorter ones do not.
  size_t iendStart = file.size() - 12;
  for (size_t n = 8; n < iendStart; n += (n < 120 ? 1 : 7)) {
    std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<long>(n));
    ExpectRefusedAndEmpty(cut, 5, ("length " + std::to_string(n)).c_str());
  }
  EXPECT_NE(EngineLog().GetLast().find("PNG refused"), std::string::npos);
}

TEST(PngDecode, CorruptedBytesNeverCrash) {
  std::vector<std::uint8_t> file = SmallRgba(20, 20);
  std::mt19937 rng(21);
  int decoded = 0;
  for (int i = 0; i < 600; ++i) {
    std::vector<std::uint8_t> bad = file;
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) bad[8 + rng() % (bad.size() - 8)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    CDIB image;
    int code = image.Decode(bad.data(), 0, static_cast<unsigned>(bad.size()), 0);
    if (code == 0) {
      ++decoded;
      EXPECT_EQ(image.GetImageWidth() * image.GetImageHeight() > 0, true);
    } else {
      EXPECT_EQ(image.IsCreated(), 0);
    }
  }
  // Most flips hit a checksum; the test is that none crashed.
  EXPECT_LT(decoded, 600);
}

TEST(PngDecode, LyingAndHugeSizesAreRefused) {
  std::vector<std::uint8_t> file = SmallRgba(8, 8);
  // Bigger than the data: the rows run out.
  std::vector<std::uint8_t> big = file;
  SetIhdrSize(big, 64, 64);
  ExpectRefusedAndEmpty(big, 5, "more rows than the data");
  // Beyond the side limit: refused before anything is allocated.
  SetIhdrSize(big, 100000, 8);
  ExpectRefusedAndEmpty(big, 5, "too wide");
  // Within each side but too many pixels.
  SetIhdrSize(big, 16384, 16384);
  ExpectRefusedAndEmpty(big, 1, "too many pixels");
  SetIhdrSize(big, 0, 8);
  ExpectRefusedAndEmpty(big, 5, "zero width");
}

TEST(PngDecode, ObjectHoldingAnImageRefusesWith4) {
  std::vector<std::uint8_t> file = SmallRgba(4, 4);
  CDIB image;
  ASSERT_EQ(image.Create(2, 3, 1, 24), 0);
  image.GetRow(0)[0] = 99;
  EXPECT_EQ(image.Decode(file.data(), 0, static_cast<unsigned>(file.size()), 0), 4);
  EXPECT_EQ(image.GetImageWidth(), 2);
  EXPECT_EQ(image.GetRow(0)[0], 99);
}

}  // namespace
