/*
 * Copies and scales rectangles of pixels between described buffers, converting layouts on the way.
 * Conversions pass through one common form, 0xRRGGBB: Read unpacks a pixel into it and Write packs
 * it again. BitBlt moves raw bytes when the formats match and otherwise picks one row converter
 * for the whole call, while StretchBlt goes pixel by pixel through DcReadPixel and DcWritePixel.
 * Both check their contexts with Usable first, and the later steps rely on that check.
 */
#include "platform/memory_dc.h"

#include <algorithm>
#include <cstring>

namespace plat {
namespace {

// The layout is a template argument, so the format tests vanish at compile time and ConvertRow
// runs without a branch per pixel. For 8888 the fourth byte is never looked at.
template <int F>
inline std::uint32_t Read(const std::uint8_t* p) {
  if constexpr (F == kDcFormat888 || F == kDcFormat8888) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
  } else {
    std::uint32_t v;
    std::uint16_t w;
    // memcpy instead of a pointer cast, because a pixel address need not be aligned for a 16-bit
    // load.
    std::memcpy(&w, p, 2);
    v = w;
    std::uint32_t r, g, b;
    if constexpr (F == kDcFormat565) {
      r = (v >> 11) & 31;
      g = (v >> 5) & 63;
      b = v & 31;
      g = (g << 2) | (g >> 4);
    } else {
      r = (v >> 10) & 31;
      g = (v >> 5) & 31;
      b = v & 31;
      g = (g << 3) | (g >> 2);
    }
    // Repeating the top bits keeps both ends of the range exact. The 555 pixel 0x4210 has 16 in
    // each field, and (16 << 3) | (16 >> 2) = 132, so it reads as 0x848484.
    r = (r << 3) | (r >> 2);
    b = (b << 3) | (b >> 2);
    return (r << 16) | (g << 8) | b;
  }
}

template <int F>
inline void Write(std::uint8_t* p, std::uint32_t rgb) {
  if constexpr (F == kDcFormat888) {
    p[0] = static_cast<std::uint8_t>(rgb);
    p[1] = static_cast<std::uint8_t>(rgb >> 8);
    p[2] = static_cast<std::uint8_t>(rgb >> 16);
  } else if constexpr (F == kDcFormat8888) {
    std::uint32_t v = rgb & 0xFFFFFF;
    std::memcpy(p, &v, 4);
  } else {
    std::uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    std::uint16_t v;
    if constexpr (F == kDcFormat565) {
      // Example: 0x848484 gives 16, 33 and 16, packed as 0x8000 | 0x0420 | 0x0010 = 0x8430.
      v = static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    } else {
      v = static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    }
    std::memcpy(p, &v, 2);
  }
}

template <int F>
constexpr int Bpp() {
  return F == kDcFormat888 ? 3 : F == kDcFormat8888 ? 4 : 2;
}

// Source and destination must not overlap: each pixel is written before the next one is read, and
// the two pixel sizes can differ.
template <int S, int D>
void ConvertRow(std::uint8_t* dst, const std::uint8_t* src, int n) {
  for (int i = 0; i < n; ++i) Write<D>(dst + i * Bpp<D>(), Read<S>(src + i * Bpp<S>()));
}

using RowFn = void (*)(std::uint8_t*, const std::uint8_t*, int);

// Maps the sparse format codes to 0..3 for the Pick functions. The numbers must stay in step with
// their case labels, whose default branch stands for 3.
int Index(int format) {
  switch (format) {
    case kDcFormat555: return 0;
    case kDcFormat565: return 1;
    case kDcFormat888: return 2;
    case kDcFormat8888: return 3;
    default: return -1;
  }
}

template <int S>
RowFn PickDst(int d) {
  switch (d) {
    case 0: return &ConvertRow<S, kDcFormat555>;
    case 1: return &ConvertRow<S, kDcFormat565>;
    case 2: return &ConvertRow<S, kDcFormat888>;
    default: return &ConvertRow<S, kDcFormat8888>;
  }
}

// Turns two run-time formats into one of the ConvertRow instances: the source is fixed here, the
// destination in PickDst. Null for an unknown code.
RowFn PickConverter(int srcFormat, int dstFormat) {
  int s = Index(srcFormat), d = Index(dstFormat);
  if (s < 0 || d < 0) return nullptr;
  switch (s) {
    case 0: return PickDst<kDcFormat555>(d);
    case 1: return PickDst<kDcFormat565>(d);
    case 2: return PickDst<kDcFormat888>(d);
    default: return PickDst<kDcFormat8888>(d);
  }
}

// The precondition of both copy functions. The pitch test makes sure a full row of pixels fits
// before the next row starts, which also rules out negative pitches; DcBytesPerPixel returning 0
// rules out unknown formats.
bool Usable(const MemoryDC* dc) {
  return dc && dc->bits && dc->width > 0 && dc->height > 0 && DcBytesPerPixel(dc->format) > 0 &&
         dc->pitch >= dc->width * DcBytesPerPixel(dc->format);
}

}  // namespace

int DcBytesPerPixel(int format) {
  switch (format) {
    case kDcFormat555:
    case kDcFormat565: return 2;
    case kDcFormat888: return 3;
    case kDcFormat8888: return 4;
    default: return 0;
  }
}

// An unknown format yields 0, which can't be told from a black pixel, so callers check the format
// beforehand.
std::uint32_t DcReadPixel(int format, const std::uint8_t* p) {
  switch (format) {
    case kDcFormat555: return Read<kDcFormat555>(p);
    case kDcFormat565: return Read<kDcFormat565>(p);
    case kDcFormat888: return Read<kDcFormat888>(p);
    case kDcFormat8888: return Read<kDcFormat8888>(p);
    default: return 0;
  }
}

void DcWritePixel(int format, std::uint8_t* p, std::uint32_t rgb) {
  switch (format) {
    case kDcFormat555: Write<kDcFormat555>(p, rgb); break;
    case kDcFormat565: Write<kDcFormat565>(p, rgb); break;
    case kDcFormat888: Write<kDcFormat888>(p, rgb); break;
    case kDcFormat8888: Write<kDcFormat8888>(p, rgb); break;
    default: break;
  }
}

bool BitBlt(HDC dst, int dx, int dy, int w, int h, HDC src, int sx, int sy) {
  if (!Usable(dst) || !Usable(src)) return false;
  // Offsets u, v that land inside both bitmaps, in 64 bits so that no
  // coordinate can overflow.
  long long u0 = std::max({0LL, -static_cast<long long>(dx), -static_cast<long long>(sx)});
  // Example: with dx = -3, sx = 2, w = 8, a destination 10 wide and a source 100 wide, u0 = 3 and
  // u1 = min(8, 13, 98) = 8, so source columns 5..9 land in destination columns 0..4.
  long long u1 = std::min({static_cast<long long>(w), static_cast<long long>(dst->width) - dx,
                           static_cast<long long>(src->width) - sx});
  long long v0 = std::max({0LL, -static_cast<long long>(dy), -static_cast<long long>(sy)});
  long long v1 = std::min({static_cast<long long>(h), static_cast<long long>(dst->height) - dy,
                           static_cast<long long>(src->height) - sy});
  // Nothing left after clipping counts as success, and so does a zero or negative w or h.
  if (u1 <= u0 || v1 <= v0) return true;
  int n = static_cast<int>(u1 - u0);
  int rows = static_cast<int>(v1 - v0);
  int dbpp = DcBytesPerPixel(dst->format), sbpp = DcBytesPerPixel(src->format);
  std::uint8_t* d = dst->bits + (dy + v0) * static_cast<long long>(dst->pitch) + (dx + u0) * dbpp;
  const std::uint8_t* s = src->bits + (sy + v0) * static_cast<long long>(src->pitch) + (sx + u0) * sbpp;
  if (dst->format == src->format) {
    // Same layout: plain row copies, bottom-up when the rows overlap downwards.
    size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(dbpp);
    if (dst->bits == src->bits && d > s) {
      // Going top-down here would overwrite source rows before they are read: a copy shifted down
      // by one row would repeat the first row all the way. memmove takes care of overlap within a
      // row.
      for (int y = rows - 1; y >= 0; --y) std::memmove(d + y * static_cast<long long>(dst->pitch),
                                                       s + y * static_cast<long long>(src->pitch), bytes);
    } else {
      for (int y = 0; y < rows; ++y) std::memmove(d + y * static_cast<long long>(dst->pitch),
                                                  s + y * static_cast<long long>(src->pitch), bytes);
    }
    return true;
  }
  // Can't be null: Usable has accepted both formats, and Index knows the same codes as
  // DcBytesPerPixel.
  RowFn convert = PickConverter(src->format, dst->format);
  for (int y = 0; y < rows; ++y) {
    convert(d + y * static_cast<long long>(dst->pitch), s + y * static_cast<long long>(src->pitch), n);
  }
  return true;
}

bool StretchBlt(HDC dst, int dx, int dy, int dw, int dh, HDC src, int sx, int sy, int sw, int sh) {
  if (!Usable(dst) || !Usable(src) || dw < 1 || dh < 1 || sw < 1 || sh < 1) return false;
  int dbpp = DcBytesPerPixel(dst->format), sbpp = DcBytesPerPixel(src->format);
  // Only the destination is clipped up front; source positions are tested one by one in the loops.
  // The far edges are summed in 64 bits so that dx + dw can't overflow.
  int x0 = std::max(0, dx), y0 = std::max(0, dy);
  long long x1 = std::min(static_cast<long long>(dst->width), static_cast<long long>(dx) + dw);
  long long y1 = std::min(static_cast<long long>(dst->height), static_cast<long long>(dy) + dh);
  for (long long y = y0; y < y1; ++y) {
    // Counted from the unclipped edge dy, so that clipping cuts the picture off without shifting
    // its scale.
    long long j = y - dy;
    // The centre of row j, (j + 1/2) * sh / dh, in whole numbers. Doubling 2 rows to 4 takes rows
    // 0, 0, 1, 1; halving 4 to 2 takes rows 1 and 3.
    long long ty = sy + (2 * j + 1) * sh / (2LL * dh);
    if (ty < 0 || ty >= src->height) continue;
    std::uint8_t* drow = dst->bits + y * dst->pitch;
    const std::uint8_t* srow = src->bits + ty * src->pitch;
    for (long long x = x0; x < x1; ++x) {
      long long i = x - dx;
      long long tx = sx + (2 * i + 1) * sw / (2LL * dw);
      if (tx < 0 || tx >= src->width) continue;
      // Goes through 0xRRGGBB even when the formats match, so an 8888 copy gets a top byte of 0
      // here, whereas BitBlt keeps it.
      DcWritePixel(dst->format, drow + x * dbpp, DcReadPixel(src->format, srow + tx * sbpp));
    }
  }
  return true;
}

}  // namespace plat
