// Memory device contexts: a described pixel buffer that the copy functions
// below read and write, converting between pixel layouts as they go. Images
// and drawing surfaces hand these out as their "DC"; text drawing targets
// them too.
#pragma once

#include <cstdint>

namespace plat {

// Pixel layouts, numbered like the display's pixel-format codes.
constexpr int kDcFormat555 = 555;    // 16 bits: x RRRRR GGGGG BBBBB
constexpr int kDcFormat565 = 565;    // 16 bits: RRRRR GGGGGG BBBBB
constexpr int kDcFormat888 = 888;    // 3 bytes: blue, green, red
constexpr int kDcFormat8888 = 8888;  // 4 bytes: blue, green, red, top byte

struct MemoryDC {
  std::uint8_t* bits = nullptr;  // first byte of the top row
  int width = 0;
  int height = 0;
  int pitch = 0;  // bytes from one row to the next
  int format = kDcFormat888;
};

// Bytes a pixel of a layout, 0 for an unknown code.
int DcBytesPerPixel(int format);
// A pixel as 0xRRGGBB, and a colour written as a pixel of the layout. 16-bit
// fields widen by repeating their top bits (31 -> 255); narrowing drops the
// low bits; the top byte of 8888 is written as 0.
std::uint32_t DcReadPixel(int format, const std::uint8_t* p);
void DcWritePixel(int format, std::uint8_t* p, std::uint32_t rgb);

}  // namespace plat

using HDC = plat::MemoryDC*;

namespace plat {

// Copies w x h pixels from (sx, sy) of src to (dx, dy) of dst, converting the
// layout. Clipped to both bitmaps (source and destination move together).
// False when a context is null, has no pixels or an unknown layout.
bool BitBlt(HDC dst, int dx, int dy, int w, int h, HDC src, int sx, int sy);

// Scales the source rectangle into the destination rectangle: each
// destination pixel takes the source pixel under its centre. Destination
// pixels outside dst, or whose source pixel lies outside src, are left
// alone. False for a unusable context or a size below 1.
bool StretchBlt(HDC dst, int dx, int dy, int dw, int dh, HDC src, int sx, int sy, int sw, int sh);

}  // namespace plat
