/*
 * Checks how a surface gets, shares and gives up its pixels, from the empty state through
 * creation, attachment, file loading and release. Tests that call Create or CreateFromFile set the
 * display format with Mode first: a non-zero format puts the pixels in a device surface, while
 * format 0 leaves them in the CDIB base. Put and Get reach raw pixels, and PackColor supplies the
 * values expected in each format. The registry and the device's refusal counter outlive a single
 * surface, so tests count from a starting value and reset the refusals.
 */
#include "engine/direct_draw_surface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/qmr_app.h"
#include "image_files.h"
#include "surface_util.h"

namespace {

namespace fs = std::filesystem;
using surftest::Get;
using surftest::Mode;
using surftest::Put;

TEST(Surface, ConstructedEmpty) {
  CDirectDrawSurface s;
  EXPECT_EQ(s.GetName(), "CDirectDrawSurface");
  EXPECT_EQ(s.GetDDSurface(), nullptr);
  EXPECT_EQ(s.GetPixelFormat(), 0);
  EXPECT_EQ(s.GetCaps(), 2048);
  EXPECT_EQ(s.IsPrimary(), 0);
  EXPECT_EQ(s.IsBackBuffer(), 0);
  EXPECT_EQ(s.IsDirty(), 0);
  EXPECT_EQ(s.GetWidth(), 0);
  EXPECT_EQ(s.Lock(), nullptr);
  // The handle starts as a non-null marker, so the null found afterwards proves that a failing
  // GetDC overwrites the caller's variable.
  HDC dc = reinterpret_cast<HDC>(1);
  EXPECT_EQ(s.GetDC(&dc), 1);
  EXPECT_EQ(dc, nullptr);
  EXPECT_EQ(s.Restore(), 1);
}

TEST(Surface, CreateInEveryFormat) {
  for (int format : surftest::kFormats) {
    SCOPED_TRACE(format);
    Mode mode(format, 1);
    CDirectDrawSurface s;
    ASSERT_EQ(s.Create(1024, 768, 2048), 0);
    ASSERT_NE(s.GetDDSurface(), nullptr);
    EXPECT_EQ(s.GetPixelFormat(), format);
    EXPECT_EQ(s.GetWidth(), 1024);
    EXPECT_EQ(s.GetHeight(), 768);
    // Two spare rows below the picture.
    EXPECT_EQ(s.GetDDSurface()->Height(), 770);
    EXPECT_GE(s.GetPitch(), 1024 * surftest::Bpp(format));
    EXPECT_EQ(s.GetSurfaceDesc()->height, 768);
    EXPECT_EQ(s.GetCaps(), 2048);
    EXPECT_EQ(s.HasAlpha(), 1);
    EXPECT_EQ(s.IsDirty(), 0);
    EXPECT_TRUE(DirectDrawManager().IsRegistered(&s));
    // A zero picture and a zero (transparent) plane of the picture's size.
    ASSERT_EQ(s.GetAlphaPlane()->GetWidth(), 1024);
    ASSERT_EQ(s.GetAlphaPlane()->GetHeight(), 768);
    EXPECT_EQ(s.GetAlphaPlane()->GetRow(767)[1023], 0);
    EXPECT_EQ(Get(s, 1023, 767), 0u);
    // The pixel pointer is the same at every lock, and the DC covers it.
    BYTE* p = s.Lock();
    EXPECT_EQ(s.Lock(), p);
    EXPECT_EQ(s.Unlock(), 0);
    HDC dc = nullptr;
    ASSERT_EQ(s.GetDC(&dc), 0);
    EXPECT_EQ(dc->bits, p);
    EXPECT_EQ(dc->format, format);
    EXPECT_EQ(dc->pitch, s.GetPitch());
    EXPECT_EQ(s.ReleaseDC(dc), 0);
    EXPECT_EQ(s.GetSourceName(), "");
  }
}

// Create on a surface that already holds a picture returns 1 and changes nothing. The marker pixel
// shows that the old contents survive along with the old size; Release has to come before another
// Create.
TEST(Surface, SecondCreateKeepsTheFirstPicture) {
  Mode mode(565, 1);
  CDirectDrawSurface s;
  ASSERT_EQ(s.Create(4, 3, 2048), 0);
  Put(s, 1, 1, 0x1234);
  EXPECT_EQ(s.Create(8, 8, 2048), 1);
  EXPECT_EQ(s.GetWidth(), 4);
  EXPECT_EQ(Get(s, 1, 1), 0x1234u);
}

TEST(Surface, DeviceRefusalIsRetriedOnceInSystemMemory) {
  Mode mode(8888, 1);
  plat::PixelDevice& device = plat::PixelDevice::Default();
  {
    CDirectDrawSurface s;
    // With one refusal the first attempt fails and the retry succeeds. The caps show which attempt
    // won: 0x4000 was asked for, but the surface reports 2048.
    device.RefuseCreationsForTest(1);
    EXPECT_EQ(s.CreateSurface(nullptr, 5, 5, 0x4000, 8888), 0);
    EXPECT_EQ(s.GetCaps(), 2048);
  }
  {
    CDirectDrawSurface s;
    // Two refusals use up both the first attempt and the retry. CreateSurface then hands back the
    // device's error, while Create turns the same failure into a plain 1 and leaves the object
    // unregistered.
    device.RefuseCreationsForTest(2);
    EXPECT_EQ(s.CreateSurface(nullptr, 5, 5, 2048, 8888), plat::kDdErrOutOfMemory);
    EXPECT_EQ(s.GetDDSurface(), nullptr);
    device.RefuseCreationsForTest(2);
    EXPECT_EQ(s.Create(5, 5, 2048), 1);
    EXPECT_FALSE(DirectDrawManager().IsRegistered(&s));
  }
  device.RefuseCreationsForTest(0);
  // Sizes that make no picture, and unknown formats.
  CDirectDrawSurface s;
  EXPECT_NE(s.CreateSurface(nullptr, 0, 5, 2048, 565), 0);
  EXPECT_NE(s.CreateSurface(nullptr, 5, -1, 2048, 565), 0);
  EXPECT_NE(s.CreateSurface(nullptr, 5, 5, 2048, 24), 0);
  EXPECT_EQ(s.GetDDSurface(), nullptr);
}

TEST(Surface, WithoutADisplayFormatTheImageIsTheSurface) {
  Mode mode(0, 1);
  CDirectDrawSurface s;
  ASSERT_EQ(s.Create(6, 4, 2048), 0);
  EXPECT_EQ(s.GetDDSurface(), nullptr);
  EXPECT_EQ(s.GetPixelFormat(), 0);
  EXPECT_EQ(s.GetCaps(), 2048);
  EXPECT_EQ(s.GetWidth(), 6);
  EXPECT_EQ(s.GetHeight(), 4);
  // Without a device surface the pitch is the stride of the 24-bit image: 6 pixels of 3 bytes take
  // 18 bytes, rounded up to a multiple of four gives 20.
  EXPECT_EQ(s.GetPitch(), 20);
  EXPECT_EQ(s.Lock(), s.GetBits());
  HDC dc = nullptr;
  ASSERT_EQ(s.GetDC(&dc), 0);
  EXPECT_EQ(dc, s.CDIB::GetDC());
  EXPECT_EQ(s.ReleaseDC(dc), 0);
  EXPECT_EQ(s.Restore(), 1);
  s.Release();
  EXPECT_EQ(s.GetBits(), nullptr);
  EXPECT_FALSE(DirectDrawManager().IsRegistered(&s));
}

// Release returns the object to its empty state, after which Create works again, even with another
// size. The inner block shows that the destructor removes the registration too, so the registry
// keeps no pointer to a dead object.
TEST(Surface, ReleaseUnregistersAndAllowsANewPicture) {
  Mode mode(555, 1);
  CDirectDrawSurface s;
  ASSERT_EQ(s.Create(4, 4, 2048), 0);
  ASSERT_TRUE(DirectDrawManager().IsRegistered(&s));
  s.Release();
  EXPECT_EQ(s.GetDDSurface(), nullptr);
  EXPECT_EQ(s.Lock(), nullptr);
  EXPECT_FALSE(s.GetAlphaPlane()->IsCreated());
  EXPECT_EQ(s.GetWidth(), 0);
  EXPECT_FALSE(DirectDrawManager().IsRegistered(&s));
  ASSERT_EQ(s.Create(9, 2, 2048), 0);
  EXPECT_EQ(s.GetWidth(), 9);
  int count = DirectDrawManager().GetRegisteredCount();
  {
    CDirectDrawSurface t;
    ASSERT_EQ(t.Create(1, 1, 2048), 0);
    EXPECT_EQ(DirectDrawManager().GetRegisteredCount(), count + 1);
  }
  // The destroyed surface took itself out.
  EXPECT_EQ(DirectDrawManager().GetRegisteredCount(), count);
}

// The registry keeps the order of registration and knows entries by address. Registering a again
// neither adds an entry nor moves it: if before is 0, the list is a, b, and index 2 yields null,
// as does a negative index.
TEST(Surface, RegistryListsEachSurfaceOnce) {
  CDirectDrawManager& m = DirectDrawManager();
  CDirectDrawSurface a, b;
  int before = m.GetRegisteredCount();
  m.Register(&a);
  m.Register(&b);
  m.Register(&a);
  EXPECT_EQ(m.GetRegisteredCount(), before + 2);
  EXPECT_EQ(m.GetRegistered(before), &a);
  EXPECT_EQ(m.GetRegistered(before + 1), &b);
  EXPECT_EQ(m.GetRegistered(before + 2), nullptr);
  EXPECT_EQ(m.GetRegistered(-1), nullptr);
  m.Unregister(&a);
  EXPECT_EQ(m.GetRegisteredCount(), before + 1);
  EXPECT_FALSE(m.IsRegistered(&a));
  m.Unregister(&a);
  EXPECT_EQ(m.GetRegisteredCount(), before + 1);
  m.ClearRegistry();
  EXPECT_EQ(m.GetRegisteredCount(), 0);
  m.Unregister(&b);
  EXPECT_EQ(m.GetRegisteredCount(), 0);
}

TEST(Surface, DirtyRectangleGrows) {
  struct Case {
    std::vector<RECT> adds;
    RECT want;
  };
  // The result is the bounding box of what was added: in the first case left is min(10, 5) = 5,
  // top min(10, 15) = 10, right max(20, 12) = 20 and bottom max(20, 30) = 30. An all-zero
  // rectangle counts as nothing on a clean surface, but once something is dirty it joins in and
  // pulls left and top to 0.
  const Case cases[] = {
      {{{10, 10, 20, 20}, {5, 15, 12, 30}}, {5, 10, 20, 30}},
      {{{10, 10, 20, 20}}, {10, 10, 20, 20}},
      {{{0, 0, 0, 0}}, {0, 0, 0, 0}},
      {{{3, 4, 5, 6}, {0, 0, 0, 0}}, {0, 0, 5, 6}},
      {{{3, 4, 5, 6}, {1, 9, 2, 10}}, {1, 4, 5, 10}},
  };
  for (const Case& c : cases) {
    CDirectDrawSurface s;
    for (const RECT& r : c.adds) s.AddDirtyRect(r.left, r.top, r.right, r.bottom);
    RECT got = s.GetDirtyRect();
    EXPECT_EQ(got.left, c.want.left);
    EXPECT_EQ(got.top, c.want.top);
    EXPECT_EQ(got.right, c.want.right);
    EXPECT_EQ(got.bottom, c.want.bottom);
    EXPECT_EQ(s.IsDirty() != 0, c.want.right != 0 || c.want.bottom != 0 || c.want.left != 0 || c.want.top != 0);
  }
  CDirectDrawSurface s;
  s.AddDirtyRect(1, 2, 3, 4);
  s.ClearDirtyRect();
  EXPECT_EQ(s.IsDirty(), 0);
  s.AddDirtyRect(0, 0, 0, 0);
  EXPECT_EQ(s.IsDirty(), 0);
}

// WM_PAINT marks the full 8 by 6 picture, but only once SetBackBuffer(1) has been called. An
// ordinary surface stays clean, and WM_MOUSEMOVE leaves even the back buffer clean.
TEST(Surface, PaintMarksOnlyTheBackBufferDirty) {
  Mode mode(565, 1);
  CDirectDrawSurface s;
  ASSERT_EQ(s.Create(8, 6, 2048), 0);
  EXPECT_EQ(s.OnMessage(nullptr, WM_PAINT, 0, 0), 0);
  EXPECT_EQ(s.IsDirty(), 0);
  s.SetBackBuffer(1);
  EXPECT_EQ(s.OnMessage(nullptr, WM_MOUSEMOVE, 0, 0), 0);
  EXPECT_EQ(s.IsDirty(), 0);
  EXPECT_EQ(s.OnMessage(nullptr, WM_PAINT, 0, 0), 0);
  RECT r = s.GetDirtyRect();
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 8);
  EXPECT_EQ(r.bottom, 6);
}

// Attach takes over an existing device surface instead of creating one, so no display format has
// to be set first. The image's width and stride follow the adopted surface, an alpha plane of the
// same width is made, and the object stays out of the registry.
TEST(Surface, AttachAdoptsSizePitchAndFormat) {
  CDirectDrawSurface s;
  plat::PixelSurface* movie = plat::PixelDevice::Default().CreateSurface(10, 7, 565, 2048);
  ASSERT_NE(movie, nullptr);
  s.Attach(movie);
  EXPECT_EQ(s.GetDDSurface(), movie);
  EXPECT_EQ(s.GetWidth(), 10);
  EXPECT_EQ(s.GetHeight(), 7);
  EXPECT_EQ(s.GetPitch(), movie->Pitch());
  EXPECT_EQ(s.GetPixelFormat(), 565);
  EXPECT_EQ(s.GetCaps(), 2048);
  EXPECT_EQ(s.Lock(), movie->Lock());
  EXPECT_EQ(s.GetImageWidth(), 10);
  EXPECT_EQ(s.GetStride(), movie->Pitch());
  EXPECT_EQ(s.GetAlphaPlane()->GetWidth(), 10);
  EXPECT_FALSE(DirectDrawManager().IsRegistered(&s));
  HDC dc = nullptr;
  ASSERT_EQ(s.GetDC(&dc), 0);
  EXPECT_EQ(dc, movie->GetDC());
  // A second adoption releases the first surface.
  s.Attach(plat::PixelDevice::Default().CreateSurface(3, 3, 565, 2048));
  EXPECT_EQ(s.GetWidth(), 3);
}

// ReleaseDDSurface does less than Release: the pixels go, but size and registration stay. Restore
// tells the two states apart, returning 0 while a device surface exists and 1 once it has gone.
TEST(Surface, ReleaseDDSurfaceDropsOnlyThePixels) {
  Mode mode(888, 1);
  CDirectDrawSurface s;
  ASSERT_EQ(s.Create(4, 4, 2048), 0);
  EXPECT_EQ(s.Restore(), 0);
  s.ReleaseDDSurface();
  EXPECT_EQ(s.GetDDSurface(), nullptr);
  EXPECT_EQ(s.Lock(), nullptr);
  EXPECT_EQ(s.GetWidth(), 4);  // the manager reads the size to recreate it
  EXPECT_TRUE(DirectDrawManager().IsRegistered(&s));
  EXPECT_EQ(s.Restore(), 1);
  s.Release();
}

// A 24-bit image whose pixel (x, y) has the colour given.
std::vector<std::uint8_t> Colour(int x, int y) {
  // The bytes are in DIB order, blue, green, red. Pixel (2, 1) gets 2 * 40 + 7 = 87, 1 * 50 + 3 =
  // 53 and 255 - 2 * 9 = 237. PackColor takes red first, so callers pass the bytes in reverse.
  return {static_cast<std::uint8_t>(x * 40 + 7), static_cast<std::uint8_t>(y * 50 + 3), static_cast<std::uint8_t>(255 - x * 9)};
}

TEST(Surface, CopyFromDibConvertsAndMarksEverythingDirty) {
  CDIB image;
  ASSERT_EQ(image.Create(3, 2, 1, 24), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) std::memcpy(image.PixelAddress(x, y), Colour(x, y).data(), 3);
  for (int format : surftest::kFormats) {
    SCOPED_TRACE(format);
    Mode mode(format, 1);
    CDirectDrawSurface s;
    ASSERT_EQ(s.Create(3, 2, 2048), 0);
    EXPECT_EQ(s.CopyFromDIB(image), 0);
    RECT r = s.GetDirtyRect();
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        auto c = Colour(x, y);
        EXPECT_EQ(Get(s, x, y), CDirectDrawSurface::PackColor(format, c[2], c[1], c[0])) << x << "," << y;
      }
    CDirectDrawSurface other;
    // This surface is one row taller than the image; the mismatch makes the copy return 1 without
    // marking anything dirty.
    ASSERT_EQ(other.Create(3, 3, 2048), 0);
    EXPECT_EQ(other.CopyFromDIB(image), 1);
    EXPECT_EQ(other.IsDirty(), 0);
  }
}

TEST(Surface, PackColorKeepsTheTopBits) {
  EXPECT_EQ(CDirectDrawSurface::PackColor(555, 255, 0, 0), 0x7C00u);
  EXPECT_EQ(CDirectDrawSurface::PackColor(555, 0, 255, 0), 0x03E0u);
  EXPECT_EQ(CDirectDrawSurface::PackColor(565, 0, 255, 0), 0x07E0u);
  // Green keeps its top 6 bits and blue its top 5: 4 >> 2 = 1 lands at bit 5, and 8 >> 3 = 1 at
  // bit 0. The next case uses 3 and 7, the largest values that these shifts drop to 0.
  EXPECT_EQ(CDirectDrawSurface::PackColor(565, 0, 4, 8), (1u << 5) | 1u);
  EXPECT_EQ(CDirectDrawSurface::PackColor(565, 0, 3, 7), 0u);
  EXPECT_EQ(CDirectDrawSurface::PackColor(888, 1, 2, 3), 0x010203u);
  EXPECT_EQ(CDirectDrawSurface::PackColor(8888, 255, 0, 255), 0x00FF00FFu);
}

// Gives each test an empty directory named after it and makes that the current one. The base
// directory is captured after the change, so that the bare file names in the tests refer to files
// made by Write.
class SurfaceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("surface_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    CQMRApp::CaptureBaseDirectory();
  }
  void TearDown() override {
    // The order matters: the process leaves the directory before deleting it, because some systems
    // refuse to remove the current directory, and the base directory is captured again so that it
    // does not stay on a deleted path.
    fs::current_path(old_);
    CQMRApp::CaptureBaseDirectory();
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::vector<std::uint8_t>& data) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  fs::path old_, dir_;
};

TEST_F(SurfaceFiles, LoadedPicturesAreConvertedWithTheirPlane) {
  // One distinct value per pixel, stored row by row: pixel (2, 1) is entry 1 * 3 + 2 = 5, which is
  // 60.
  std::vector<std::uint8_t> plane = {10, 20, 30, 40, 50, 60};
  Write("plane.bmp", testimg::MakeBmp(3, 2, 24, Colour, plane));
  Write("plain.bmp", testimg::MakeBmp(3, 2, 24, Colour));
  testimg::PngLayout pngLayout;
  pngLayout.width = 3;
  pngLayout.height = 2;
  std::vector<std::uint16_t> samples;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      auto c = Colour(x, y);
      samples.insert(samples.end(), {c[2], c[1], c[0]});
    }
  Write("plain.png", testimg::WritePng(pngLayout, samples));
  for (int format : surftest::kFormats) {
    SCOPED_TRACE(format);
    Mode mode(format, 1);
    for (const char* name : {"plane.bmp", "plain.bmp", "plain.png"}) {
      SCOPED_TRACE(name);
      CDirectDrawSurface s;
      s.AddDirtyRect(0, 0, 1, 1);
      ASSERT_EQ(s.CreateFromFile(name, nullptr), 0);
      EXPECT_TRUE(DirectDrawManager().IsRegistered(&s));
      EXPECT_EQ(s.GetSourceName(), name);
      EXPECT_EQ(s.GetWidth(), 3);
      EXPECT_EQ(s.GetHeight(), 2);
      EXPECT_EQ(s.HasAlpha(), 1);
      EXPECT_EQ(s.IsDirty(), 0);
      EXPECT_EQ(s.GetDDSurface()->Height(), 4);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          auto c = Colour(x, y);
          EXPECT_EQ(Get(s, x, y), CDirectDrawSurface::PackColor(format, c[2], c[1], c[0]));
          // A file without a plane loads as fully opaque, 255, whereas Create alone leaves the
          // plane at 0.
          int want = std::string(name) == "plane.bmp" ? plane[y * 3 + x] : 255;
          EXPECT_EQ(s.GetAlphaPlane()->GetRow(y)[x], want);
        }
      EXPECT_EQ(s.CreateFromFile(name, nullptr), 1);  // holds a picture already
      s.Release();
      EXPECT_EQ(s.GetSourceName(), "");
    }
  }
}

// A failed load returns 1 and leaves no device surface, image bits or registration. Format 0 is
// included because there the image itself would hold the picture.
TEST_F(SurfaceFiles, MissingFileLeavesNoSurface) {
  for (int format : {0, 565, 8888}) {
    Mode mode(format, 1);
    CDirectDrawSurface s;
    EXPECT_EQ(s.CreateFromFile("missing.bmp", nullptr), 1);
    EXPECT_EQ(s.GetDDSurface(), nullptr);
    EXPECT_EQ(s.GetBits(), nullptr);
    EXPECT_FALSE(DirectDrawManager().IsRegistered(&s));
  }
}

TEST_F(SurfaceFiles, FormatZeroLoadsIntoTheImage) {
  Write("plain.bmp", testimg::MakeBmp(3, 2, 24, Colour));
  Mode mode(0, 1);
  CDirectDrawSurface s;
  ASSERT_EQ(s.CreateFromFile("plain.bmp", nullptr), 0);
  EXPECT_EQ(s.GetDDSurface(), nullptr);
  EXPECT_EQ(s.GetWidth(), 3);
  EXPECT_EQ(s.GetSourceName(), "plain.bmp");
  EXPECT_EQ(s.PixelAddress(2, 1)[2], Colour(2, 1)[2]);
}

TEST_F(SurfaceFiles, SaveBmpWidensThroughTheDc) {
  for (int format : {0, 555, 565, 888, 8888}) {
    SCOPED_TRACE(format);
    Mode mode(format, 1);
    CDirectDrawSurface s;
    EXPECT_EQ(s.SaveBmp("none.bmp"), 2);
    ASSERT_EQ(s.Create(2, 2, 2048), 0);
    if (format == 0) {
      // In format 0 the 24-bit image is written directly. Byte 0 is blue, the same channel that
      // PackColor sets in the other branch, so both paths expect the same saved file.
      s.PixelAddress(1, 0)[0] = 0xFF;
    } else {
      Put(s, 1, 0, CDirectDrawSurface::PackColor(format, 0, 0, 255));
    }
    ASSERT_EQ(s.SaveBmp("out.bmp"), 0);
    CDIB back;
    ASSERT_EQ(back.Read("out.bmp", nullptr), 0);
    EXPECT_EQ(back.GetImageWidth(), 2);
    // 5- and 6-bit fields widen by repeating their top bits: 31 -> 255.
    EXPECT_EQ(back.PixelAddress(1, 0)[0], 255);
    EXPECT_EQ(back.PixelAddress(0, 0)[0], 0);
  }
}

}  // namespace
