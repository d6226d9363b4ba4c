/*
 * Converts whole pictures row by row between 24-bit B, G, R bytes and a display format.
 * ConvertFrom24 packs by dropping low bits and ConvertTo24 widens them again, so a round trip
 * through a 16-bit format is close but not exact. Both check their arguments before touching a
 * pixel and step rows by the caller's pitches, leaving any padding bytes in the destination alone.
 */
#include "platform/pixel_convert.h"

#include <cstring>

namespace plat {
namespace {

inline std::uint8_t Widen5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
inline std::uint8_t Widen6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

}  // namespace

bool ConvertFrom24(const std::uint8_t* src, int srcPitch, std::uint8_t* dst, int dstPitch, int width, int height,
                   int code) {
  if (!src || !dst || width <= 0 || height <= 0) return false;
  if (code != 555 && code != 565 && code != 888 && code != 8888) return false;
  for (int y = 0; y < height; ++y) {
    // The row offset is computed as ptrdiff_t, so y * srcPitch isn't limited to the range of int
    // on a 64-bit system.
    const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcPitch;
    std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstPitch;
    switch (code) {
      case 555:
        for (int x = 0; x < width; ++x, s += 3, d += 2) {
          unsigned v = ((s[2] >> 3u) << 10) | ((s[1] >> 3u) << 5) | (s[0] >> 3u);
          d[0] = static_cast<std::uint8_t>(v);
          d[1] = static_cast<std::uint8_t>(v >> 8);
        }
        break;
      case 565:
        for (int x = 0; x < width; ++x, s += 3, d += 2) {
          // Example: the bytes 0x10, 0x80, 0xFF (B, G, R) give 31 << 11 | 32 << 5 | 2 = 0xFC02,
          // stored low byte first as 02 FC whatever the machine's byte order.
          unsigned v = ((s[2] >> 3u) << 11) | ((s[1] >> 2u) << 5) | (s[0] >> 3u);
          d[0] = static_cast<std::uint8_t>(v);
          d[1] = static_cast<std::uint8_t>(v >> 8);
        }
        break;
      case 888: std::memcpy(d, s, static_cast<size_t>(width) * 3); break;
      // Only 8888 gets here, since other codes were turned away above.
      default:
        for (int x = 0; x < width; ++x, s += 3, d += 4) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          d[3] = 0;
        }
        break;
    }
  }
  return true;
}

bool ConvertTo24(const std::uint8_t* src, int srcPitch, std::uint8_t* dst, int dstPitch, int width, int height,
                 int code) {
  if (!src || !dst || width <= 0 || height <= 0) return false;
  if (code != 555 && code != 565 && code != 888 && code != 8888) return false;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcPitch;
    std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstPitch;
    switch (code) {
      case 555:
        for (int x = 0; x < width; ++x, s += 2, d += 3) {
          unsigned v = s[0] | (s[1] << 8u);
          d[0] = Widen5(v & 0x1F);
          d[1] = Widen5((v >> 5) & 0x1F);
          d[2] = Widen5((v >> 10) & 0x1F);
        }
        break;
      case 565:
        for (int x = 0; x < width; ++x, s += 2, d += 3) {
          unsigned v = s[0] | (s[1] << 8u);
          d[0] = Widen5(v & 0x1F);
          // Green has 6 bits here and needs the other widening. 0xFC02 comes back as 16, 130, 255:
          // a green of 0x80 (128) has become 130, because (32 << 2) | (32 >> 4) = 130.
          d[1] = Widen6((v >> 5) & 0x3F);
          d[2] = Widen5((v >> 11) & 0x1F);
        }
        break;
      case 888: std::memcpy(d, s, static_cast<size_t>(width) * 3); break;
      default:
        for (int x = 0; x < width; ++x, s += 4, d += 3) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        }
        break;
    }
  }
  return true;
}

}  // namespace plat
