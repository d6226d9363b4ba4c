// Whole-picture conversions between 24-bit images (bytes B, G, R, rows top
// down) and the display's pixel formats, as a device context does when a
// 24-bit image is drawn onto a surface or a surface is read back.
//
// To a format: each 8-bit component keeps its top bits (555: 5, 5, 5;
// 565: 5, 6, 5); 8888 writes a top byte of 0.
// From a format: a 5- or 6-bit component is widened to 8 bits by bit
// replication ((v << 3) | (v >> 2) for 5 bits, (v << 2) | (v >> 4) for 6), so
// black stays 0 and full intensity becomes 255; 8888 ignores the top byte.
#pragma once

#include <cstdint>

namespace plat {

// Both return false for an unknown format code or a non-positive size.
bool ConvertFrom24(const std::uint8_t* src, int srcPitch, std::uint8_t* dst, int dstPitch, int width, int height,
                   int formatCode);
bool ConvertTo24(const std::uint8_t* src, int srcPitch, std::uint8_t* dst, int dstPitch, int width, int height,
                 int formatCode);

}  // namespace plat
