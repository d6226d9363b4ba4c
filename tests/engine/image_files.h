// Image files made inside the tests: PNG through libpng's writer, BMP by
// hand.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace testimg {

struct PngLayout {
  int width = 1;
  int height = 1;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<std::uint8_t> trnsAlpha;  // palette images: alpha per entry
  bool trnsColor = false;               // grey or RGB images: one transparent colour
  png_color_16 trnsValue{};
};

inline int ChannelsOf(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

// samples: width * height * channels values at the file's bit depth.
// Everything with a destructor exists before libpng could jump back.
inline std::vector<std::uint8_t> WritePng(const PngLayout& layout, const std::vector<std::uint16_t>& samples) {
  int channels = ChannelsOf(layout.colorType);
  size_t rowBytes = (static_cast<size_t>(layout.width) * channels * layout.bitDepth + 7) / 8;
  std::vector<std::vector<std::uint8_t>> rows(layout.height, std::vector<std::uint8_t>(rowBytes, 0));
  for (int y = 0; y < layout.height; ++y) {
    for (int i = 0; i < layout.width * channels; ++i) {
      std::uint16_t v = samples[static_cast<size_t>(y) * layout.width * channels + i];
      std::uint8_t* row = rows[y].data();
      if (layout.bitDepth == 16) {
        row[i * 2] = static_cast<std::uint8_t>(v >> 8);
        row[i * 2 + 1] = static_cast<std::uint8_t>(v);
      } else if (layout.bitDepth == 8) {
        row[i] = static_cast<std::uint8_t>(v);
      } else {
        int bit = i * layout.bitDepth;
        row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - layout.bitDepth - bit % 8));
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!layout.palette.empty()) png_set_PLTE(png, info, layout.palette.data(), static_cast<int>(layout.palette.size()));
  if (!layout.trnsAlpha.empty()) {
    png_set_tRNS(png, info, layout.trnsAlpha.data(), static_cast<int>(layout.trnsAlpha.size()), nullptr);
  } else if (layout.trnsColor) {
    png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&layout.trnsValue));
  }
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

inline void Put16(std::vector<std::uint8_t>& f, size_t at, std::uint32_t v) {
  f[at] = static_cast<std::uint8_t>(v);
  f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::vector<std::uint8_t>& f, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A BMP of w x h with the given bit count (24 or 32). pixel(x, y) gives the
// file bytes of picture pixel (x, y) (3 or 4 of them, picture rows counted
// from the top). A non-empty plane (w * h values, picture order) is appended
// after the pixels and announced in the reserved field. topDown writes a
// negative height and the rows in picture order.
template <class PixelFn>
std::vector<std::uint8_t> MakeBmp(int w, int h, int bitCount, PixelFn pixel, const std::vector<std::uint8_t>& plane = {},
                                  bool topDown = false) {
  int bpp = bitCount / 8;
  size_t stride = bitCount == 24 ? (static_cast<size_t>(w) * 3 + 3) & ~size_t{3} : static_cast<size_t>(w) * 4;
  std::vector<std::uint8_t> f(54 + stride * h + plane.size(), 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, static_cast<std::uint32_t>(f.size()));
  Put16(f, 6, plane.empty() ? 0 : 1);
  Put32(f, 10, 54);
  Put32(f, 14, 40);
  Put32(f, 18, static_cast<std::uint32_t>(w));
  Put32(f, 22, static_cast<std::uint32_t>(topDown ? -h : h));
  Put16(f, 26, 1);
  Put16(f, 28, static_cast<std::uint32_t>(bitCount));
  Put32(f, 34, static_cast<std::uint32_t>(stride * h));
  for (int y = 0; y < h; ++y) {
    int fileRow = topDown ? y : h - 1 - y;
    for (int x = 0; x < w; ++x) {
      std::vector<std::uint8_t> px = pixel(x, y);
      std::memcpy(&f[54 + fileRow * stride + x * bpp], px.data(), bpp);
    }
    if (!plane.empty()) std::memcpy(&f[54 + stride * h + fileRow * w], &plane[static_cast<size_t>(y) * w], w);
  }
  return f;
}

}  // namespace testimg
