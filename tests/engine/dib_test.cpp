/*
 * Exercises a 24-bit picture class with a separate alpha plane: creation and release, BMP
 * decoding, reading loose or archived files, saving, scaling, and copying from a surface. Pixel
 * formulas feed both the BMP builder and the checks, so a flipped row or shifted column shows up
 * as a wrong byte. Tests of decoding work on byte vectors in memory, while the file tests run in a
 * temporary folder that a fixture makes the game's base directory. The return codes carry much of
 * the contract, and the tests tell a missing file, a refused format and an already filled object
 * apart by them.
 */
#include "engine/dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/archive.h"
#include "engine/direct_draw_surface.h"
#include "engine/engine_log.h"
#include "engine/qmr_app.h"
#include "image_files.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"

namespace {

namespace fs = std::filesystem;

// The bytes depend differently on x and y, so swapped axes or a wrong row are noticed: (2, 1)
// gives 21, 102, 201. Byte 0 is blue, the order pictures use in memory.
std::vector<std::uint8_t> Pixel3(int x, int y) {
  return {static_cast<std::uint8_t>(x * 10 + y), static_cast<std::uint8_t>(100 + x), static_cast<std::uint8_t>(200 + y)};
}
// The fourth byte is the alpha value; (2, 1) gives 2 * 16 + 1 * 3 = 35.
std::vector<std::uint8_t> Pixel4(int x, int y) {
  auto p = Pixel3(x, y);
  p.push_back(static_cast<std::uint8_t>(x * 16 + y * 3));
  return p;
}

// Callers often pass a temporary vector that is gone before the pixels are checked, so the picture
// must hold its own copy of the data after decoding.
int Decode(CDIB& image, const std::vector<std::uint8_t>& file, int isBmp = 1) {
  return image.Decode(file.data(), 0, static_cast<unsigned>(file.size()), isBmp);
}

// Compares three bytes per pixel even when the formula yields four; alpha has to be checked
// through the plane. The ASSERT leaves just this helper on a null address, and the calling test
// goes on.
void ExpectPixels(const CDIB& image, int w, int h, std::vector<std::uint8_t> (*pixel)(int, int)) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const BYTE* p = image.PixelAddress(x, y);
      ASSERT_NE(p, nullptr);
      auto want = pixel(x, y);
      EXPECT_EQ(p[0], want[0]) << x << "," << y;
      EXPECT_EQ(p[1], want[1]) << x << "," << y;
      EXPECT_EQ(p[2], want[2]) << x << "," << y;
    }
}

TEST(Dib, ConstructionCreateAndRelease) {
  CDIB image;
  EXPECT_EQ(image.GetName(), "CDIB");
  EXPECT_STREQ(image.GetFileName(), "none");
  EXPECT_EQ(image.GetBits(), nullptr);
  EXPECT_EQ(image.GetDC(), nullptr);
  EXPECT_EQ(image.HasAlpha(), 0);
  EXPECT_FALSE(image.GetAlphaPlane()->IsCreated());

  // Three pixels need 9 bytes, rounded up to a multiple of four: stride 12, and 2 * 12 = 24 bytes
  // for the picture. The spare rows are not counted in the image size.
  ASSERT_EQ(image.Create(3, 2, 1, 24), 0);
  EXPECT_EQ(image.GetImageWidth(), 3);
  EXPECT_EQ(image.GetImageHeight(), 2);
  EXPECT_EQ(image.GetStride(), 12);
  EXPECT_EQ(image.GetImageSize(), 24);
  EXPECT_EQ(image.GetRow(1), image.GetBits() + 12);
  EXPECT_EQ(image.PixelAddress(2, 1), image.GetBits() + 12 + 6);
  // Coordinates outside the picture give null instead of an address in the padding or in a
  // neighbouring row.
  EXPECT_EQ(image.PixelAddress(3, 0), nullptr);
  EXPECT_EQ(image.PixelAddress(-1, 0), nullptr);
  EXPECT_EQ(image.PixelAddress(0, 2), nullptr);
  // Rows and the two spare rows below them are zero, as is the plane.
  for (int i = 0; i < 12 * 4; ++i) ASSERT_EQ(image.GetBits()[i], 0);
  EXPECT_EQ(image.GetAlphaPlane()->GetWidth(), 3);
  EXPECT_EQ(image.GetAlphaPlane()->GetRow(1)[2], 0);
  // The device context points at the picture's own memory with the same row distance, so drawing
  // through it changes the picture directly.
  HDC dc = image.GetDC();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->bits, image.GetBits());
  EXPECT_EQ(dc->pitch, 12);

  // A second Create keeps the first picture.
  image.GetBits()[0] = 5;
  // The return value is 0 although nothing was made, so a caller who needs a new size has to call
  // Release first.
  EXPECT_EQ(image.Create(8, 8, 1, 24), 0);
  EXPECT_EQ(image.GetImageWidth(), 3);
  EXPECT_EQ(image.GetBits()[0], 5);

  image.Release();
  EXPECT_EQ(image.IsCreated(), 0);
  EXPECT_EQ(image.GetBits(), nullptr);
  EXPECT_EQ(image.GetImageWidth(), 0);
  EXPECT_EQ(image.GetImageSize(), 0);
  // A released object has an empty file name, whereas a new one says "none".
  EXPECT_STREQ(image.GetFileName(), "");
  EXPECT_FALSE(image.GetAlphaPlane()->IsCreated());
  // Releasing twice is allowed, and the object can then be created again.
  image.Release();
  EXPECT_EQ(image.Create(1, 1, 1, 24), 0);
}

TEST(Dib, CreateReportsFailures) {
  CDIB image;
  EXPECT_EQ(image.Create(0, 5, 1, 24), 1);
  EXPECT_EQ(image.Create(5, -1, 1, 24), 1);
  // One plane and 24 bits are the accepted layout; 32 bits or two planes are refused even at a
  // valid size.
  EXPECT_EQ(image.Create(5, 5, 1, 32), 1);
  EXPECT_EQ(image.Create(5, 5, 2, 24), 1);
  // More than an int of bytes: refused instead of reported as made.
  EXPECT_EQ(image.Create(40000, 40000, 1, 24), 1);
  EXPECT_EQ(image.IsCreated(), 0);
  EXPECT_EQ(image.GetBits(), nullptr);
}

TEST(DibBmp, Decodes24BitBottomUpWithPaddedRows) {
  // These widths cover every possible row padding: 1 and 5 need one byte, 2 needs two, 3 and 7
  // need three, 4 needs none.
  for (int w : {1, 2, 3, 4, 5, 7}) {
    std::vector<std::uint8_t> file = testimg::MakeBmp(w, 3, 24, Pixel3);
    CDIB image;
    ASSERT_EQ(Decode(image, file), 0) << w;
    EXPECT_EQ(image.GetStride(), (w * 3 + 3) & ~3);
    ExpectPixels(image, w, 3, Pixel3);
    EXPECT_EQ(image.HasAlpha(), 0);
    // A file without alpha still gets a plane of the picture's size, filled with zeros, so
    // HasAlpha and not the plane's existence tells whether alpha was supplied.
    EXPECT_EQ(image.GetAlphaPlane()->GetRow(2)[w - 1], 0);
  }
  // 3 pixels wide: file rows of 12 bytes, picture rows 12 bytes apart.
  CDIB image;
  ASSERT_EQ(Decode(image, testimg::MakeBmp(3, 2, 24, Pixel3)), 0);
  EXPECT_EQ(image.GetRow(1) - image.GetRow(0), 12);
}

TEST(DibBmp, TopDownFilesKeepPictureOrder) {
  std::vector<std::uint8_t> plane = {1, 2, 3, 4, 5, 6};
  // The last argument asks for rows stored from the top. The plane is given in picture order, so
  // finding 1 in the first corner and 6 in the last shows that neither its rows nor its columns
  // were turned round.
  std::vector<std::uint8_t> file = testimg::MakeBmp(3, 2, 24, Pixel3, plane, true);
  CDIB image;
  ASSERT_EQ(Decode(image, file), 0);
  ExpectPixels(image, 3, 2, Pixel3);
  EXPECT_EQ(image.GetAlphaPlane()->GetRow(0)[0], 1);
  EXPECT_EQ(image.GetAlphaPlane()->GetRow(1)[2], 6);
  CDIB image32;
  ASSERT_EQ(Decode(image32, testimg::MakeBmp(5, 4, 32, Pixel4, {}, true)), 0);
  ExpectPixels(image32, 5, 4, Pixel4);
}

TEST(DibBmp, AppendedPlaneRowsAreBottomUp) {
  // 2 x 2 followed by 10, 20, 30, 40: plane rows {30, 40} and {10, 20}.
  std::vector<std::uint8_t> file = testimg::MakeBmp(2, 2, 24, Pixel3);
  // A 1 in the 16-bit field at offset 6 announces an alpha plane behind the pixels. The four bytes
  // are appended by hand here, so the test does not depend on the builder's own row order.
  testimg::Put16(file, 6, 1);
  for (std::uint8_t v : {10, 20, 30, 40}) file.push_back(v);
  CDIB image;
  ASSERT_EQ(Decode(image, file), 0);
  EXPECT_EQ(image.HasAlpha(), 1);
  const CAlphaPlane* p = image.GetAlphaPlane();
  EXPECT_EQ(p->GetRow(0)[0], 30);
  EXPECT_EQ(p->GetRow(0)[1], 40);
  EXPECT_EQ(p->GetRow(1)[0], 10);
  EXPECT_EQ(p->GetRow(1)[1], 20);

  // An odd width: plane rows are exactly width bytes, unpadded.
  std::vector<std::uint8_t> plane(5 * 3);
  // The largest value is 14 * 11 = 154, so no two plane bytes are equal. If rows were taken as
  // padded to 8 bytes, those after the first one read would be shifted.
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<std::uint8_t>(i * 11);
  CDIB odd;
  ASSERT_EQ(Decode(odd, testimg::MakeBmp(5, 3, 24, Pixel3, plane)), 0);
  ExpectPixels(odd, 5, 3, Pixel3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(odd.GetAlphaPlane()->GetRow(y)[x], plane[y * 5 + x]);
}

TEST(DibBmp, Decodes32BitWithAlpha) {
  for (int w : {1, 3, 6}) {
    CDIB image;
    // A 32-bit file is split in two: the first three bytes of a pixel go to the 24-bit picture and
    // the fourth to the plane at the same position.
    ASSERT_EQ(Decode(image, testimg::MakeBmp(w, 4, 32, Pixel4)), 0);
    EXPECT_EQ(image.HasAlpha(), 1);
    ExpectPixels(image, w, 4, Pixel4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < w; ++x) EXPECT_EQ(image.GetAlphaPlane()->GetRow(y)[x], Pixel4(x, y)[3]);
  }
  // The standard bit fields are read the same way.
  std::vector<std::uint8_t> file = testimg::MakeBmp(2, 2, 32, Pixel4);
  // Offset 30 is the compression field, and 3 stands for bit fields. It has to be accepted for
  // 32-bit pixels, while 1, run-length coding, is refused.
  testimg::Put32(file, 30, 3);
  CDIB image;
  ASSERT_EQ(Decode(image, file), 0);
  ExpectPixels(image, 2, 2, Pixel4);
}

TEST(DibBmp, MalformedFilesAreRefusedWith3) {
  const std::vector<std::uint8_t> good = testimg::MakeBmp(4, 4, 24, Pixel3);
  const std::vector<std::uint8_t> good32 = testimg::MakeBmp(4, 4, 32, Pixel4);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
  };
  std::vector<Case> cases;
  // The file is taken by value, so each patch works on a copy and the good file stays intact for
  // the next case. Calls can be nested to damage two fields.
  auto with = [](std::vector<std::uint8_t> f, size_t at, std::uint32_t v, int bytes) {
    if (bytes == 2) testimg::Put16(f, at, v); else testimg::Put32(f, at, v);
    return f;
  };
  cases.push_back({"empty", {}});
  // The two BMP headers take 14 + 40 = 54 bytes, so this file ends one byte too early.
  cases.push_back({"headers cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 53)});
  cases.push_back({"pixels cut", std::vector<std::uint8_t>(good.begin(), good.end() - 1)});
  cases.push_back({"32-bit pixels cut", std::vector<std::uint8_t>(good32.begin(), good32.end() - 1)});
  // Eight-bit rows would be shorter than the data present, so a length check alone would let this
  // through; the depth itself has to be tested.
  cases.push_back({"8-bit", with(good, 28, 8, 2)});
  cases.push_back({"16-bit", with(good, 28, 16, 2)});
  // The pixels take 48 bytes, and 0xFFFFFFF0 + 48 wraps to 32 in 32 bits, which looks like a
  // position inside the file. The end has to be computed without wrapping.
  cases.push_back({"offset past the end", with(good, 10, 0xFFFFFFF0u, 4)});
  cases.push_back({"offset inside the headers", with(good, 10, 20, 4)});
  cases.push_back({"huge height", with(good, 22, 0x7FFFFFFF, 4)});
  // This height has no positive counterpart in a 32-bit int, so negating it to get the row count
  // of a top-down file would overflow.
  cases.push_back({"most negative height", with(good, 22, 0x80000000u, 4)});
  cases.push_back({"huge top-down height", with(good, 22, static_cast<std::uint32_t>(-100000), 4)});
  cases.push_back({"zero height", with(good, 22, 0, 4)});
  cases.push_back({"negative width", with(good, 18, static_cast<std::uint32_t>(-4), 4)});
  // Three bytes for each of 0x40000000 pixels is 0xC0000000, which turns negative in a signed
  // 32-bit row size.
  cases.push_back({"huge width", with(good, 18, 0x40000000, 4)});
  cases.push_back({"huge 32-bit width and height", with(with(good32, 18, 0x7FFFFFFF, 4), 22, 0x7FFFFFFF, 4)});
  cases.push_back({"run-length pixels", with(good, 30, 1, 4)});
  cases.push_back({"small info header", with(good, 14, 12, 4)});
  cases.push_back({"plane announced but missing", with(good, 6, 1, 2)});
  for (const Case& c : cases) {
    // A new object per case keeps one result from affecting the next. A refusal must leave neither
    // a picture nor a plane behind, even when the fault lies in the plane at the end of the file.
    CDIB image;
    EXPECT_EQ(Decode(image, c.file), 3) << c.what;
    EXPECT_EQ(image.IsCreated(), 0) << c.what;
    EXPECT_FALSE(image.GetAlphaPlane()->IsCreated()) << c.what;
  }
  CDIB image;
  // A null pointer gives the format code although the length claims 100 bytes.
  EXPECT_EQ(image.Decode(nullptr, 0, 100, 1), 3);
}

TEST(DibBmp, RandomDamageNeverCrashes) {
  const std::vector<std::uint8_t> good = testimg::MakeBmp(7, 5, 24, Pixel3, std::vector<std::uint8_t>(35, 9));
  // The fixed seed repeats the same 2000 files on every run, so a failure can be reproduced.
  std::mt19937 rng(17);
  for (int i = 0; i < 2000; ++i) {
    std::vector<std::uint8_t> bad = good;
    // Damage the headers mostly, and cut some files short.
    for (int k = 0; k < 3; ++k) bad[rng() % 54] = static_cast<std::uint8_t>(rng());
    // About a third of the files are cut to between 0 and 208 of their 209 bytes: 54 of headers, 5
    // rows of 24 and a 35-byte plane.
    if (rng() % 3 == 0) bad.resize(rng() % bad.size());
    CDIB image;
    int code = Decode(image, bad);
    // Code 0 is possible because a damaged byte may not matter or may get its old value back. Code
    // 4 would be wrong, since the object is new each time.
    EXPECT_TRUE(code == 0 || code == 1 || code == 3) << code;
    if (code != 0) {
      EXPECT_EQ(image.IsCreated(), 0);
    }
  }
}

TEST(DibBmp, ObjectHoldingAnImageRefusesWith4) {
  CDIB image;
  ASSERT_EQ(Decode(image, testimg::MakeBmp(2, 2, 24, Pixel3)), 0);
  // Unlike a second Create, which reports 0, a second Decode says that the object is in use. The
  // different size would reveal a partial overwrite.
  EXPECT_EQ(Decode(image, testimg::MakeBmp(5, 5, 24, Pixel4)), 4);
  EXPECT_EQ(image.GetImageWidth(), 2);
  ExpectPixels(image, 2, 2, Pixel3);
}

TEST(Dib, PngNamesByExtension) {
  struct Case {
    const char* name;
    bool png;
  };
  const Case cases[] = {
      {"a.png", true},      {"A.PNG", true},       {"dir\\b.Png", true}, {"c.pngx", true},  // four characters only
      {"d.pn", false},      {"e.bmp", false},      {"noext", false},     {"dir.png\\f", false},
      {"g.bmp.png", true},  {"h.png.bmp", false},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CDIB::IsPngName(c.name), c.png) << c.name;
}

// Loose files are read from the game folder (the base directory).
class DibFiles : public ::testing::Test {
 protected:
  // The folder is emptied first, in case an interrupted run left files behind. The base directory
  // is captured after the change of directory, so that names given to Read resolve inside the new
  // folder.
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("dib_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "Image");
    fs::current_path(dir_);
    CQMRApp::CaptureBaseDirectory();
  }
  // The process leaves the folder before it is deleted, and the base directory is captured again
  // so that later tests do not look in a removed place.
  void TearDown() override {
    fs::current_path(old_);
    CQMRApp::CaptureBaseDirectory();
    fs::remove_all(dir_);
  }
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk when the method returns. The parent folder must already exist.
  void Write(const fs::path& name, const std::vector<std::uint8_t>& data) {
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                        static_cast<std::streamsize>(data.size()));
  }
  // A file that cannot be opened yields an empty vector, so callers should check the size before
  // indexing.
  std::vector<std::uint8_t> ReadBack(const fs::path& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  fs::path old_, dir_;
};

// Two pixels in red, green, blue order: (1, 2, 3) and (4, 5, 6). Reading has to reverse them to
// blue first.
std::vector<std::uint8_t> TinyPng() {
  testimg::PngLayout layout;
  layout.width = 2;
  layout.height = 1;
  return testimg::WritePng(layout, {1, 2, 3, 4, 5, 6});
}

TEST_F(DibFiles, ReadsByExtensionAndKeepsTheFilePart) {
  Write("Image/Pic.bmp", testimg::MakeBmp(3, 2, 24, Pixel3));
  Write("Image/pic2.PNG", TinyPng());
  CDIB bmp;
  // Case differences against the disk are resolved; "\" separates.
  ASSERT_EQ(bmp.Read("image\\pic.BMP", nullptr), 0);
  ExpectPixels(bmp, 3, 2, Pixel3);
  // The name is kept as the caller spelled it, without the folder and not as it is written on
  // disk.
  EXPECT_STREQ(bmp.GetFileName(), "pic.BMP");
  CDIB png;
  ASSERT_EQ(png.Read("Image\\pic2.png", nullptr), 0);
  EXPECT_EQ(png.PixelAddress(1, 0)[0], 6);  // blue of (4, 5, 6)
  EXPECT_STREQ(png.GetFileName(), "pic2.png");
  // The same PNG bytes under another extension are taken for a BMP.
  Write("Image/pic3.bmp", TinyPng());
  CDIB wrong;
  EXPECT_EQ(wrong.Read("Image\\pic3.bmp", nullptr), 3);
  // A failed read leaves the name as it was, so the name is taken over after decoding succeeds.
  EXPECT_STREQ(wrong.GetFileName(), "none");
}

TEST_F(DibFiles, MissingAndEscapingNamesGive1) {
  fs::create_directories(dir_ / "sub");
  // This file really exists one level above the base directory. A reader that followed ".." would
  // find it and return 0, so code 1 shows that the name was refused.
  Write("outside.bmp", testimg::MakeBmp(1, 1, 24, Pixel3));
  fs::current_path(dir_ / "sub");
  CQMRApp::CaptureBaseDirectory();
  const char* names[] = {"missing.bmp", "..\\outside.bmp", "../outside.bmp", "\\tmp\\x.bmp", "/etc/passwd",
                         "C:\\x.bmp", "c:x.bmp", "a\\..\\..\\outside.bmp", ""};
  for (const char* name : names) {
    CDIB image;
    EXPECT_EQ(image.Read(name, nullptr), 1) << name;
    EXPECT_EQ(image.IsCreated(), 0) << name;
  }
  CDIB image;
  EXPECT_EQ(image.Read(nullptr, nullptr), 1);
  // The absolute name points at an existing file and still gives 1: names must be relative to the
  // base directory.
  std::string absolute = (dir_ / "outside.bmp").string();
  EXPECT_EQ(image.Read(absolute.c_str(), nullptr), 1);
}

TEST_F(DibFiles, SaveBmpWritesABottomUpFile) {
  CDIB image;
  // A row is 128 * 3 = 384 bytes, already a multiple of four, so 96 rows make 36864 bytes without
  // padding. That allows whole buffers to be compared further down.
  ASSERT_EQ(image.Create(128, 96, 1, 24), 0);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x) {
      BYTE* p = image.PixelAddress(x, y);
      p[0] = static_cast<BYTE>(x);
      p[1] = static_cast<BYTE>(y);
      p[2] = 7;
    }
  ASSERT_EQ(image.SaveBmp("shot.bmp"), 0);
  std::vector<std::uint8_t> f = ReadBack("shot.bmp");
  ASSERT_EQ(f.size(), 54u + 36864u);
  // Puts together a little-endian value. The top byte is made unsigned before the shift so that it
  // cannot run into the sign bit of an int.
  auto u32 = [&](size_t at) { return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (static_cast<std::uint32_t>(f[at + 3]) << 24); };
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(u32(2), 54u + 36864u);
  // Covers both reserved 16-bit fields. The first must be zero because a 1 there would announce an
  // alpha plane that is not written.
  EXPECT_EQ(u32(6), 0u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 128u);
  EXPECT_EQ(u32(22), 96u);
  EXPECT_EQ(f[26] | (f[27] << 8), 1);
  EXPECT_EQ(f[28] | (f[29] << 8), 24);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), 36864u);
  for (size_t at = 38; at < 54; ++at) EXPECT_EQ(f[at], 0);
  // The bottom picture row comes first.
  EXPECT_EQ(f[54 + 1], 95);
  EXPECT_EQ(f[54 + 384 + 1], 94);
  // And it reads back to the same picture.
  CDIB back;
  ASSERT_EQ(back.Read("shot.bmp", nullptr), 0);
  EXPECT_EQ(std::vector<BYTE>(back.GetBits(), back.GetBits() + 36864),
            std::vector<BYTE>(image.GetBits(), image.GetBits() + 36864));

  CDIB empty;
  // Saving without a picture fails before a file is made, and a missing folder is not created.
  EXPECT_EQ(empty.SaveBmp("empty.bmp"), 1);
  EXPECT_FALSE(fs::exists(dir_ / "empty.bmp"));
  EXPECT_EQ(image.SaveBmp("no_such_dir/x.bmp"), 1);
}

TEST_F(DibFiles, AlphaPlaneSaveAndLoad) {
  CAlphaPlane plane;
  ASSERT_EQ(plane.Create(5, 3), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) plane.GetRow(y)[x] = static_cast<BYTE>(x * 50 + y);
  ASSERT_EQ(plane.Save("mask.bmp"), 0);
  CDIB grey;
  ASSERT_EQ(grey.Read("mask.bmp", nullptr), 0);
  EXPECT_EQ(grey.PixelAddress(4, 2)[0], 202);
  EXPECT_EQ(grey.PixelAddress(4, 2)[1], 202);
  EXPECT_EQ(grey.PixelAddress(4, 2)[2], 202);

  CAlphaPlane loaded;
  // Loading has to drop the file's row padding: five pixels take 15 bytes stored as 16, while the
  // plane keeps five bytes for a row.
  ASSERT_EQ(loaded.Load("mask.bmp", nullptr), 0);
  ASSERT_EQ(loaded.GetWidth(), 5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(loaded.GetRow(y)[x], plane.GetRow(y)[x]);
  EXPECT_EQ(loaded.Load("mask.bmp", nullptr), 1);  // already created
  CAlphaPlane missing;
  EXPECT_EQ(missing.Load("nothing.bmp", nullptr), 1);
  EXPECT_EQ(missing.Save("nothing.bmp"), 1);
}

TEST(Dib, StretchBltScalesByNearestPixel) {
  CDIB src, dst;
  ASSERT_EQ(src.Create(4, 2, 1, 24), 0);
  ASSERT_EQ(dst.Create(8, 4, 1, 24), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) src.PixelAddress(x, y)[0] = static_cast<BYTE>(y * 4 + x + 1);
  // StretchBlt returns 1 for success and 0 for failure, the reverse of Create, Decode and Read. In
  // this doubling, target (5, 3) takes source (2, 1), which holds 7.
  EXPECT_EQ(dst.StretchBlt(0, 0, 8, 4, &src, 0, 0, 4, 2), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.PixelAddress(x, y)[0], (y / 2) * 4 + x / 2 + 1) << x << "," << y;
  // Halving takes every other pixel.
  CDIB half;
  ASSERT_EQ(half.Create(2, 1, 1, 24), 0);
  EXPECT_EQ(half.StretchBlt(0, 0, 2, 1, &src, 0, 0, 4, 2), 1);
  // The chosen pixels agree with sampling at the pixel's centre: (0 + 0.5) * 2 = 1 and (1 + 0.5) *
  // 2 = 3. Taking the left edge would give columns 0 and 2.
  EXPECT_EQ(half.PixelAddress(0, 0)[0], 6);  // source (1, 1)
  EXPECT_EQ(half.PixelAddress(1, 0)[0], 8);  // source (3, 1)
  CDIB none;
  EXPECT_EQ(dst.StretchBlt(0, 0, 8, 4, &none, 0, 0, 4, 2), 0);
  EXPECT_EQ(dst.StretchBlt(0, 0, 0, 4, &src, 0, 0, 4, 2), 0);
}

TEST(Dib, CopyFromSurfaceOfTheSameSize) {
  // A surface without a display format is a 24-bit image.
  CDirectDrawSurface surface;
  ASSERT_EQ(surface.CreateSurface(nullptr, 3, 2, 2048, 0), 0);
  surface.PixelAddress(2, 1)[2] = 77;
  CDIB image;
  // The target must already be created in the surface's size; an empty picture or one a row taller
  // gives 1 and is not resized to fit.
  EXPECT_EQ(image.CopyFromSurface(surface), 1);
  ASSERT_EQ(image.Create(3, 2, 1, 24), 0);
  EXPECT_EQ(image.CopyFromSurface(surface), 0);
  EXPECT_EQ(image.PixelAddress(2, 1)[2], 77);
  CDIB other;
  ASSERT_EQ(other.Create(3, 3, 1, 24), 0);
  EXPECT_EQ(other.CopyFromSurface(surface), 1);
}

// An uncompressed archive with a plain index: count, flag, 44-byte entries
// (name, unpacked size, stored size, offset), then the data.
std::vector<std::uint8_t> MakeArchive(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& files) {
  std::vector<std::uint8_t> arc(8 + 44 * files.size(), 0);
  testimg::Put32(arc, 0, static_cast<std::uint32_t>(files.size()));
  for (size_t i = 0; i < files.size(); ++i) {
    size_t at = 8 + 44 * i;
    // Names must stay below 32 bytes, or they would run into the size fields. The zero fill of the
    // vector ends the name.
    std::memcpy(&arc[at], files[i].first.c_str(), files[i].first.size());
    testimg::Put32(arc, at + 32, static_cast<std::uint32_t>(files[i].second.size()));
    testimg::Put32(arc, at + 36, static_cast<std::uint32_t>(files[i].second.size()));
    // The offset is the archive's size before the data is appended, which is where that data will
    // begin. With two entries the index ends at 8 + 88 = 96, so a first file of 78 bytes puts the
    // second at 174.
    testimg::Put32(arc, at + 40, static_cast<std::uint32_t>(arc.size()));
    arc.insert(arc.end(), files[i].second.begin(), files[i].second.end());
  }
  return arc;
}

TEST_F(DibFiles, ReadsFromAnArchive) {
  std::vector<std::uint8_t> bad = testimg::MakeBmp(2, 2, 24, Pixel3);
  // The depth is changed to 8 after building, so the archive entry is sound and found, and the
  // refusal comes from the decoder: code 3, not the 1 of a missing entry.
  testimg::Put16(bad, 28, 8);
  Write("img.arc", MakeArchive({{"pic.bmp", testimg::MakeBmp(3, 2, 24, Pixel3)}, {"bad.bmp", bad}}));
  CArchive archive;
  archive.SetKey("");
  ASSERT_EQ(archive.Open("img.arc"), 1);
  CDIB image;
  // Entries are found regardless of case, and the caller's spelling becomes the file name, as with
  // loose files.
  ASSERT_EQ(image.Read("PIC.bmp", &archive), 0);
  ExpectPixels(image, 3, 2, Pixel3);
  EXPECT_STREQ(image.GetFileName(), "PIC.bmp");
  CDIB missing;
  EXPECT_EQ(missing.Read("nothing.bmp", &archive), 1);
  CDIB wrong;
  EXPECT_EQ(wrong.Read("bad.bmp", &archive), 3);
  // The log holds Shift-JIS text, so the UTF-8 literal is converted before comparing.
  EXPECT_EQ(EngineLog().GetLast(), plat::Utf8ToSjis("CDIB::Readで無効なフォーマットのファイル ") + "bad.bmp");
  EXPECT_STREQ(wrong.GetFileName(), "none");
  CAlphaPlane plane;
  EXPECT_EQ(plane.Load("pic.bmp", &archive), 0);
  // The plane takes the first byte of each picture pixel, here 2 * 10 + 1 = 21.
  EXPECT_EQ(plane.GetRow(1)[2], Pixel3(2, 1)[0]);
}

TEST_F(DibFiles, MissingFileLogsNothing) {
  // This entry serves as a marker. A missing file is reported by code 1 alone, in contrast to a
  // bad format, which is also logged.
  EngineLog().Write("before");
  CDIB image;
  EXPECT_EQ(image.Read("nothing.bmp", nullptr), 1);
  EXPECT_EQ(EngineLog().GetLast(), "before");
}

}  // namespace
