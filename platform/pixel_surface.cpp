/*
 * Creates reference-counted pixel surfaces and copies rectangles between them.
 * PixelDevice::CreateSurface works out the pitch, allocates zeroed memory and fills in the
 * surface, along with a MemoryDC that points at the same pixels. The surface owns that memory and
 * frees it in its destructor, which Release triggers when the last reference goes. Blt never clips
 * or converts: it rejects such requests and then copies or scales raw pixel bytes.
 */
#include "platform/pixel_surface.h"

#include <cstdlib>
#include <cstring>

namespace plat {

int PixelSurface::PitchFor(int width, int format) {
  int bpp = DcBytesPerPixel(format);
  if (width <= 0 || bpp == 0) return 0;
  // Rows are rounded up to 16 bytes: 6 pixels of 888 take 18 bytes and get a pitch of 32. The sum
  // is done in 64 bits, and a pitch too large for int becomes 0, which CreateSurface treats as
  // failure.
  long long bytes = (static_cast<long long>(width) * bpp + 15) & ~15LL;
  return bytes > 0x7FFFFFFFLL ? 0 : static_cast<int>(bytes);
}

PixelSurface::~PixelSurface() { std::free(bits_); }

void PixelSurface::Release() {
  // The surface may be gone after this call, and with it the pixels its MemoryDC points to.
  if (--refs_ == 0) delete this;
}

HRESULT PixelSurface::Blt(const Rect& d, PixelSurface* src, const Rect& s) {
  if (!src || src->format_ != format_) return kDdErrInvalidParams;
  // Right and bottom are exclusive, so a rectangle may end exactly at the width or height. Empty
  // and inverted ones are refused.
  auto inside = [](const Rect& r, const PixelSurface& p) {
    return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top && r.right <= p.width_ &&
           r.bottom <= p.height_;
  };
  if (!inside(d, *this) || !inside(s, *src)) return kDdErrInvalidRect;
  int bpp = DcBytesPerPixel(format_);
  long long dw = d.right - d.left, dh = d.bottom - d.top;
  long long sw = s.right - s.left, sh = s.bottom - s.top;
  if (dw == sw && dh == sh) {
    size_t bytes = static_cast<size_t>(dw) * bpp;
    // Within one surface, a copy to lower rows runs from the last row up, so each source row is
    // read before it is overwritten.
    bool down = src == this && (d.top > s.top || (d.top == s.top && d.left > s.left));
    for (long long j = 0; j < dh; ++j) {
      long long y = down ? dh - 1 - j : j;
      std::memmove(bits_ + (d.top + y) * pitch_ + static_cast<long long>(d.left) * bpp,
                   src->bits_ + (s.top + y) * src->pitch_ + static_cast<long long>(s.left) * bpp, bytes);
    }
    return kDdOk;
  }
  // Scaled: the source column of each destination column, once per call. A
  // scaling copy within one surface reads from a snapshot of the source rows.
  std::uint32_t* columns = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t) * static_cast<size_t>(dw)));
  if (!columns) return kDdErrOutOfMemory;
  // Samples at pixel centres: 2 columns stretched to 4 give 0, 0, 1, 1 plus s.left. As 2 * i + 1
  // is below 2 * dw, the offset stays below sw and the column inside the source rectangle, so the
  // loops below need no range check.
  for (long long i = 0; i < dw; ++i) columns[i] = static_cast<std::uint32_t>(s.left + (2 * i + 1) * sw / (2 * dw));
  std::uint8_t* snapshot = nullptr;
  const std::uint8_t* srcBits = src->bits_;
  int srcPitch = src->pitch_;
  if (src == this) {
    snapshot = static_cast<std::uint8_t*>(std::malloc(static_cast<size_t>(pitch_) * static_cast<size_t>(height_)));
    if (!snapshot) {
      std::free(columns);
      return kDdErrOutOfMemory;
    }
    // Copies the whole surface, not just the rectangle, so that the same pitch and offsets apply
    // to the snapshot.
    std::memcpy(snapshot, bits_, static_cast<size_t>(pitch_) * static_cast<size_t>(height_));
    srcBits = snapshot;
  }
  for (long long j = 0; j < dh; ++j) {
    long long ty = s.top + (2 * j + 1) * sh / (2 * dh);
    const std::uint8_t* srow = srcBits + ty * srcPitch;
    std::uint8_t* drow = bits_ + (d.top + j) * pitch_ + static_cast<long long>(d.left) * bpp;
    switch (bpp) {
      case 2:
        for (long long i = 0; i < dw; ++i) std::memcpy(drow + i * 2, srow + columns[i] * 2, 2);
        break;
      case 3:
        for (long long i = 0; i < dw; ++i) std::memcpy(drow + i * 3, srow + columns[i] * 3, 3);
        break;
      default:
        for (long long i = 0; i < dw; ++i) std::memcpy(drow + i * 4, srow + columns[i] * 4, 4);
        break;
    }
  }
  // Null unless source and destination are the same surface; free accepts that.
  std::free(snapshot);
  std::free(columns);
  return kDdOk;
}

PixelDevice& PixelDevice::Default() {
  static PixelDevice device;
  return device;
}

PixelSurface* PixelDevice::CreateSurface(int w, int h, int format, int caps) {
  // While refuse_ is positive, each call uses up one refusal and fails before its arguments are
  // looked at.
  if (refuse_ > 0) {
    --refuse_;
    return nullptr;
  }
  int pitch = PixelSurface::PitchFor(w, format);
  if (pitch == 0 || h <= 0) return nullptr;
  unsigned long long bytes = static_cast<unsigned long long>(pitch) * static_cast<unsigned long long>(h);
  if (bytes > (1ull << 31)) return nullptr;
  // Rounded up to the alignment, as aligned_alloc wants.
  size_t size = static_cast<size_t>((bytes + 63) & ~63ull);
  auto* bits = static_cast<std::uint8_t*>(std::aligned_alloc(64, size));
  if (!bits) return nullptr;
  // aligned_alloc leaves the memory uninitialised; clearing it makes a new surface start with all
  // bytes 0.
  std::memset(bits, 0, size);
  auto* surface = new PixelSurface();
  surface->bits_ = bits;
  surface->width_ = w;
  surface->height_ = h;
  surface->pitch_ = pitch;
  surface->format_ = format;
  surface->caps_ = caps;
  surface->dc_ = MemoryDC{bits, w, h, pitch, format};
  return surface;
}

}  // namespace plat
