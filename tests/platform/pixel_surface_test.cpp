/*
 * Checks creation, memory layout and scaled copying of pixel surfaces from the default device.
 * Surfaces are counted references behind raw pointers, so the tests release what they create. At
 * and Set move raw pixel values through Lock and the pitch without converting colours, which lets
 * the copy test number its pixels and follow them. That test reuses one target, and its
 * overlapping steps build on the picture left by the step before.
 */
#include "platform/pixel_surface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using plat::PixelDevice;
using plat::PixelSurface;
using plat::Rect;

std::uint32_t At(PixelSurface* s, int x, int y) {
  // Only bpp bytes are copied in, so the upper bytes must start at zero for a 565 pixel to compare
  // correctly.
  std::uint32_t v = 0;
  int bpp = plat::DcBytesPerPixel(s->Format());
  std::memcpy(&v, s->Lock() + y * s->Pitch() + x * bpp, bpp);
  return v;
}
void Set(PixelSurface* s, int x, int y, std::uint32_t v) {
  int bpp = plat::DcBytesPerPixel(s->Format());
  std::memcpy(s->Lock() + y * s->Pitch() + x * bpp, &v, bpp);
}

TEST(PixelSurface, CreationAndLayout) {
  PixelDevice& device = PixelDevice::Default();
  for (int format : {555, 565, 888, 8888}) {
    PixelSurface* s = device.CreateSurface(5, 3, format, 2048);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width(), 5);
    EXPECT_EQ(s->Height(), 3);
    // Five 565 pixels need 10 bytes, so the pitch must be rounded up to at least 16.
    EXPECT_EQ(s->Pitch() % 16, 0);
    EXPECT_GE(s->Pitch(), 5 * plat::DcBytesPerPixel(format));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s->Lock()) % 64, 0u);
    EXPECT_EQ(s->GetDC()->bits, s->Lock());
    EXPECT_EQ(s->GetDC()->height, 3);
    EXPECT_EQ(s->Restore(), plat::kDdOk);
    // The loop runs over the full pitch, so the padding must be zero as well as the pixels.
    for (int i = 0; i < s->Pitch() * 3; ++i) ASSERT_EQ(s->Lock()[i], 0);
    // Creation hands out one reference and AddRef adds another, hence the two calls to Release.
    s->AddRef();
    s->Release();
    s->Release();
  }
  // Zero sizes and an unknown format code give null and no surface to release.
  EXPECT_EQ(device.CreateSurface(0, 3, 565, 2048), nullptr);
  EXPECT_EQ(device.CreateSurface(3, 0, 565, 2048), nullptr);
  EXPECT_EQ(device.CreateSurface(3, 3, 24, 2048), nullptr);
  // The refusal is used up by one creation, so the same request succeeds the second time.
  device.RefuseCreationsForTest(1);
  EXPECT_EQ(device.CreateSurface(3, 3, 565, 2048), nullptr);
  PixelSurface* s = device.CreateSurface(3, 3, 565, 2048);
  EXPECT_NE(s, nullptr);
  s->Release();
}

TEST(PixelSurface, BltScalesByThePixelCentre) {
  PixelDevice& device = PixelDevice::Default();
  PixelSurface* src = device.CreateSurface(4, 2, 8888, 2048);
  PixelSurface* dst = device.CreateSurface(8, 4, 8888, 2048);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) Set(src, x, y, 0xAB000000u | static_cast<std::uint32_t>(y * 4 + x + 1));
  // Doubling repeats every pixel over a 2 x 2 block, top byte included.
  ASSERT_EQ(dst->Blt(Rect{0, 0, 8, 4}, src, Rect{0, 0, 4, 2}), plat::kDdOk);
  // Pixel (5, 3) comes from source (2, 1), whose number is 1 * 4 + 2 + 1 = 7.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(At(dst, x, y), 0xAB000000u | static_cast<std::uint32_t>((y / 2) * 4 + x / 2 + 1));
  // Three source columns onto two: centres 0.75 and 2.25 take columns 0 and 2.
  ASSERT_EQ(dst->Blt(Rect{0, 0, 2, 1}, src, Rect{1, 1, 4, 2}), plat::kDdOk);
  // The source rectangle covers columns 1 to 3 of row 1, numbered 6, 7 and 8. Its columns 0 and 2
  // are therefore 6 and 8.
  EXPECT_EQ(At(dst, 0, 0) & 0xFF, 6u);
  EXPECT_EQ(At(dst, 1, 0) & 0xFF, 8u);
  // Same size: a plain copy.
  ASSERT_EQ(dst->Blt(Rect{5, 3, 7, 4}, src, Rect{2, 0, 4, 1}), plat::kDdOk);
  EXPECT_EQ(At(dst, 5, 3) & 0xFF, 3u);
  EXPECT_EQ(At(dst, 6, 3) & 0xFF, 4u);
  // Rectangles outside their surfaces, empty ones, other layouts.
  EXPECT_EQ(dst->Blt(Rect{0, 0, 9, 1}, src, Rect{0, 0, 1, 1}), plat::kDdErrInvalidRect);
  // Right and bottom edges are exclusive, so 8 would still fit the target's width and 9 does not.
  // A source that starts at -1 is refused, not clipped.
  EXPECT_EQ(dst->Blt(Rect{0, 0, 1, 1}, src, Rect{-1, 0, 1, 1}), plat::kDdErrInvalidRect);
  EXPECT_EQ(dst->Blt(Rect{0, 0, 0, 1}, src, Rect{0, 0, 1, 1}), plat::kDdErrInvalidRect);
  PixelSurface* other = device.CreateSurface(4, 2, 565, 2048);
  // Blt does not convert between formats; both surfaces must have the same one.
  EXPECT_EQ(dst->Blt(Rect{0, 0, 1, 1}, other, Rect{0, 0, 1, 1}), plat::kDdErrInvalidParams);
  EXPECT_EQ(dst->Blt(Rect{0, 0, 1, 1}, nullptr, Rect{0, 0, 1, 1}), plat::kDdErrInvalidParams);
  other->Release();
  // Within one surface, overlapping: the result is as if copied from before.
  ASSERT_EQ(dst->Blt(Rect{0, 0, 8, 4}, src, Rect{0, 0, 4, 2}), plat::kDdOk);
  ASSERT_EQ(dst->Blt(Rect{1, 0, 8, 4}, dst, Rect{0, 0, 7, 4}), plat::kDdOk);
  // The doubled row 1 1 2 2 3 3 4 4 shifts right by one and becomes 1 1 1 2 2 3 3 4. Copying left
  // to right in place would repeat the first 1 across the row.
  EXPECT_EQ(At(dst, 1, 0) & 0xFF, 1u);
  EXPECT_EQ(At(dst, 2, 0) & 0xFF, 1u);
  EXPECT_EQ(At(dst, 3, 0) & 0xFF, 2u);
  // Scaling within a surface must also read the old picture. A plain forward pass would overwrite
  // (3, 1) with 1 before (7, 3) reads it, and the check below expects 2.
  ASSERT_EQ(dst->Blt(Rect{0, 0, 8, 4}, dst, Rect{0, 0, 4, 2}), plat::kDdOk);
  EXPECT_EQ(At(dst, 7, 3) & 0xFF, 2u);  // (3, 1) of the shifted picture
  src->Release();
  dst->Release();
}

}  // namespace
