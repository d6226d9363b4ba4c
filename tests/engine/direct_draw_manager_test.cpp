/*
 * Checks how the display manager takes its pixel format from the desktop, creates and registers
 * surfaces, and rebuilds those whose pixels are lost. The usual order is Init, then CreatePrimary,
 * which settles the format, then CreateSurface or LoadSurface. Two recovery paths are compared:
 * CheckSurfaceLost walks the registered surfaces and restores or remakes them, while Reload fills
 * in those without pixels and reopens the screen. Test switches for lost surfaces and refused
 * creations are global, so they are turned off again right after use.
 */
#include "engine/direct_draw_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display_app.h"
#include "engine/direct_draw_surface.h"
#include "engine/qmr_app.h"
#include "image_files.h"

namespace {

namespace fs = std::filesystem;

// Depth and all three masks have to match together; a known set of masks at another depth gives 0,
// the code for an unusable format. The names count bits per channel: 565 has five in 0xF800, six
// in 0x07E0 and five in 0x001F.
TEST(PixelFormatDetection, EachLayoutAndUnusableOnes) {
  struct Case {
    plat::DisplayFormat format;
    int code;
  };
  const Case cases[] = {
      {{32, 0xFF0000, 0xFF00, 0xFF}, 8888},
      {{24, 0xFF0000, 0xFF00, 0xFF}, 888},
      {{16, 0xF800, 0x07E0, 0x001F}, 565},
      {{16, 0x7C00, 0x03E0, 0x001F}, 555},
      {{32, 0xFF, 0xFF00, 0xFF0000}, 0},           // red and blue swapped
      {{24, 0xFF, 0xFF00, 0xFF0000}, 0},
      {{16, 0x0F00, 0x00F0, 0x000F}, 0},           // 444
      {{32, 0x3FF00000, 0xFFC00, 0x3FF}, 0},       // ten bits a channel
      {{15, 0x7C00, 0x03E0, 0x001F}, 0},           // 555 masks, wrong depth
      {{32, 0xF800, 0x07E0, 0x001F}, 0},
      {{8, 0, 0, 0}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CDirectDrawManager::DetectPixelFormat(c.format), c.code)
        << c.format.bitsPerPixel << " " << std::hex << c.format.redMask;
  // Goes the other way: the layout built from a code must be detected as that same code.
  for (int code : {555, 565, 888, 8888})
    EXPECT_EQ(CDirectDrawManager::DetectPixelFormat(plat::FormatOfCode(code)), code);
}

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return plat::DefWindowProc(w, m, wp, lp); }

// Gives each test a window and an empty base directory. The base fixture is set up first and torn
// down last, so the display it prepares outlives the window made here.
class ManagerTest : public disptest::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    plat::WindowDesc d;
    d.proc = &Proc;
    d.mainWindow = false;
    d.width = 320;
    d.height = 200;
    window = plat::Window::Create(d);
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("ddm_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    // Must follow the change of directory, because pictures are loaded by names relative to the
    // captured folder.
    CQMRApp::CaptureBaseDirectory();
  }
  void TearDown() override {
    // The screen is closed before the window it was opened for is destroyed.
    DirectDrawManager().CloseScreen();
    window->Destroy();
    fs::current_path(old_);
    CQMRApp::CaptureBaseDirectory();
    fs::remove_all(dir_);
    DisplayTest::TearDown();
  }
  // The colours come from x * 40 and y * 40, which fit in a byte up to coordinate 6; larger
  // pictures would wrap.
  void WriteBmp(const std::string& name, int w, int h) {
    auto data = testimg::MakeBmp(w, h, 24, [](int x, int y) {
      return std::vector<std::uint8_t>{static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 40), 200};
    });
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  HWND window = nullptr;
  fs::path old_, dir_;
};

TEST_F(ManagerTest, PrimaryTakesTheDesktopFormat) {
  for (int code : {555, 565, 888, 8888}) {
    SCOPED_TRACE(code);
    // The desktop format is set before Init and CreatePrimary, since the manager, the primary
    // surface and the screen are all expected to report it. The surfaces are local to the loop, so
    // every format starts with a new primary.
    SetDesktopFormat(code);
    CDirectDrawManager& m = DirectDrawManager();
    ASSERT_EQ(m.Init(window, 0, 0), 0);
    CDirectDrawSurface primary;
    EXPECT_EQ(m.CreatePrimary(&primary), 0);
    EXPECT_EQ(m.GetPixelFormat(), code);
    EXPECT_EQ(primary.GetPixelFormat(), code);
    EXPECT_EQ(primary.IsPrimary(), 1);
    EXPECT_EQ(primary.GetCaps(), kSurfaceCapsPrimary);
    EXPECT_TRUE(m.IsRegistered(&primary));
    EXPECT_TRUE(m.GetScreen().IsOpen());
    EXPECT_EQ(m.GetScreen().FormatCode(), code);
    EXPECT_EQ(m.CreatePrimary(&primary), 1);  // already there
    // Surfaces made now take the format and are registered.
    CDirectDrawSurface s;
    EXPECT_EQ(m.CreateSurface(&s, 8, 4, kSurfaceCapsSystemMemory), 0);
    EXPECT_EQ(s.GetPixelFormat(), code);
    EXPECT_TRUE(m.IsRegistered(&s));
  }
}

TEST_F(ManagerTest, WithoutTheDeviceThereIsNoFormatAndNoPrimary) {
  CDirectDrawManager& m = DirectDrawManager();
  // The last argument turns the device off. Init then returns 1 and no primary can be made, yet a
  // screen can still be opened and falls back to 888.
  EXPECT_EQ(m.Init(window, 0, 1), 1);
  EXPECT_EQ(m.IsNoDirectDraw(), 1);
  EXPECT_EQ(m.GetPixelFormat(), 0);
  CDirectDrawSurface primary;
  EXPECT_EQ(m.CreatePrimary(&primary), 1);
  EXPECT_FALSE(m.GetScreen().IsOpen());
  // The plain presentation still gets a screen.
  EXPECT_TRUE(m.OpenScreen(0));
  EXPECT_EQ(m.GetScreen().FormatCode(), 888);
}

TEST_F(ManagerTest, UnusableDesktopGivesFormatZero) {
  // Red and blue are swapped, a layout the detection maps to 0.
  plat::DisplayFormat odd{32, 0xFF, 0xFF00, 0xFF0000};
  plat::SetDesktopFormatForTest(&odd);
  CDirectDrawManager& m = DirectDrawManager();
  ASSERT_EQ(m.Init(window, 0, 0), 0);
  CDirectDrawSurface primary;
  // Creating the primary succeeds even though the format is unusable, so callers have to look at
  // GetPixelFormat as well as the return code.
  EXPECT_EQ(m.CreatePrimary(&primary), 0);
  EXPECT_EQ(m.GetPixelFormat(), 0);
  CDirectDrawSurface s;
  EXPECT_EQ(m.CreateSurface(&s, 8, 4, kSurfaceCapsSystemMemory), 0);
  EXPECT_EQ(s.GetPixelFormat(), 0);  // a plain 24-bit picture
  EXPECT_EQ(s.GetImageWidth(), 8);
}

TEST_F(ManagerTest, LoadSurfaceRegistersOnlyWhatLoaded) {
  WriteBmp("pic.bmp", 3, 2);
  CDirectDrawManager& m = DirectDrawManager();
  ASSERT_EQ(m.Init(window, 0, 0), 0);
  CDirectDrawSurface primary;
  ASSERT_EQ(m.CreatePrimary(&primary), 0);
  CDirectDrawSurface s, missing;
  EXPECT_EQ(m.LoadSurface(&s, "pic.bmp", kSurfaceCapsSystemMemory, nullptr), 0);
  EXPECT_TRUE(m.IsRegistered(&s));
  EXPECT_FALSE(s.IsDirty());
  // The name is remembered with the surface; rebuilding a lost picture depends on it.
  EXPECT_EQ(s.GetSourceName(), "pic.bmp");
  EXPECT_EQ(m.LoadSurface(&missing, "nothing.bmp", kSurfaceCapsSystemMemory, nullptr), 1);
  // A surface that failed to load stays out of the registry, so later recovery walks do not meet
  // it.
  EXPECT_FALSE(m.IsRegistered(&missing));
}

TEST_F(ManagerTest, LostSurfacesAreEachTriedOncePerWalk) {
  WriteBmp("pic.bmp", 3, 2);
  CDirectDrawManager& m = DirectDrawManager();
  ASSERT_EQ(m.Init(window, 0, 0), 0);
  CDirectDrawSurface primary, blank, picture;
  ASSERT_EQ(m.CreatePrimary(&primary), 0);
  ASSERT_EQ(m.CreateSurface(&blank, 16, 8, kSurfaceCapsSystemMemory), 0);
  ASSERT_EQ(m.LoadSurface(&picture, "pic.bmp", kSurfaceCapsSystemMemory, nullptr), 0);
  // Marks a pixel so that a remade surface can be told from one that kept its memory.
  disptest::Put(blank, 1, 1, 0x1234);
  std::vector<std::string> reloaded;
  // The hook calls LoadSurface, which registers the surface, so the registry can be touched while
  // the walk is still running over it.
  m.SetReloadHook([&](CDirectDrawSurface& s, const std::string& name, int caps) {
    reloaded.push_back(name);
    return m.LoadSurface(&s, name, caps, nullptr);
  });
  // Every surface keeps failing its restore, the ones made again too: the
  // walk must still end, having tried each surface once.
  plat::PixelSurface::SetLostForTest(true);
  m.CheckSurfaceLost();
  plat::PixelSurface::SetLostForTest(false);
  // One entry means that the picture was reloaded once and that the blank surface, having no name,
  // did not go through the hook. It is remade from its size, 16 by 8.
  EXPECT_EQ(reloaded, std::vector<std::string>{"pic.bmp"});
  // Still three: remaking a surface neither loses its entry nor adds a second one.
  EXPECT_EQ(m.GetRegisteredCount(), 3);
  for (CDirectDrawSurface* s : {&primary, &blank, &picture}) EXPECT_TRUE(m.IsRegistered(s));
  ASSERT_NE(blank.GetDDSurface(), nullptr);
  EXPECT_EQ(blank.GetWidth(), 16);
  EXPECT_EQ(blank.GetHeight(), 8);
  EXPECT_EQ(disptest::At(blank, 1, 1), 0u);  // made again: its old pixels are gone
  EXPECT_EQ(picture.GetSourceName(), "pic.bmp");
  EXPECT_NE(picture.GetDDSurface(), nullptr);
  EXPECT_TRUE(m.GetScreen().IsOpen());
}

TEST_F(ManagerTest, LostPictureWithoutAHookComesFromItsLooseFile) {
  WriteBmp("pic.bmp", 3, 2);
  CDirectDrawManager& m = DirectDrawManager();
  ASSERT_EQ(m.Init(window, 0, 0), 0);
  CDirectDrawSurface primary, picture;
  ASSERT_EQ(m.CreatePrimary(&primary), 0);
  ASSERT_EQ(m.LoadSurface(&picture, "pic.bmp", kSurfaceCapsSystemMemory, nullptr), 0);
  // Drops the pixels but keeps the name and the registration. CheckSurfaceLost treats the surface
  // as lost and, with no hook set, loads the file itself; Reload does not do that for pictures.
  picture.ReleaseDDSurface();
  m.CheckSurfaceLost();
  EXPECT_NE(picture.GetDDSurface(), nullptr);
  EXPECT_TRUE(m.IsRegistered(&picture));
}

TEST_F(ManagerTest, SurfaceThatCannotBeMadeAgainIsDroppedAndTheWalkEnds) {
  CDirectDrawManager& m = DirectDrawManager();
  ASSERT_EQ(m.Init(window, 0, 0), 0);
  CDirectDrawSurface primary, a, b;
  ASSERT_EQ(m.CreatePrimary(&primary), 0);
  ASSERT_EQ(m.CreateSurface(&a, 4, 4, kSurfaceCapsSystemMemory), 0);
  ASSERT_EQ(m.CreateSurface(&b, 4, 4, kSurfaceCapsSystemMemory), 0);
  plat::PixelSurface::SetLostForTest(true);
  // The count is far above the number of surfaces here, so every attempt to make one again fails.
  plat::PixelDevice::Default().RefuseCreationsForTest(1000);
  m.CheckSurfaceLost();
  plat::PixelDevice::Default().RefuseCreationsForTest(0);
  plat::PixelSurface::SetLostForTest(false);
  EXPECT_EQ(a.GetDDSurface(), nullptr);
  // A surface that could not be remade leaves the registry, so a later walk does not try it again.
  // The primary keeps its place.
  EXPECT_FALSE(m.IsRegistered(&a));
  EXPECT_FALSE(m.IsRegistered(&b));
  EXPECT_TRUE(m.IsRegistered(&primary));
}

TEST_F(ManagerTest, ReloadRebuildsOnlySurfacesWithoutPixels) {
  WriteBmp("pic.bmp", 3, 2);
  CDirectDrawManager& m = DirectDrawManager();
  ASSERT_EQ(m.Init(window, 0, 0), 0);
  CDirectDrawSurface primary, kept, dropped, picture;
  ASSERT_EQ(m.CreatePrimary(&primary), 0);
  ASSERT_EQ(m.CreateSurface(&kept, 8, 8, kSurfaceCapsSystemMemory), 0);
  ASSERT_EQ(m.CreateSurface(&dropped, 6, 5, kSurfaceCapsSystemMemory), 0);
  ASSERT_EQ(m.LoadSurface(&picture, "pic.bmp", kSurfaceCapsSystemMemory, nullptr), 0);
  disptest::Put(kept, 2, 2, 0x4321);
  // The address is compared after Reload: the same pointer and pixel show that a surface with
  // pixels is left alone and not remade with equal content.
  const BYTE* keptPixels = kept.Lock();
  dropped.ReleaseDDSurface();
  picture.ReleaseDDSurface();

  // Without a hook pictures are not reloaded; blank surfaces are made again.
  m.Reload();
  EXPECT_EQ(kept.Lock(), keptPixels);
  EXPECT_EQ(disptest::At(kept, 2, 2), 0x4321u);
  ASSERT_NE(dropped.GetDDSurface(), nullptr);
  EXPECT_EQ(dropped.GetWidth(), 6);
  EXPECT_EQ(dropped.GetHeight(), 5);
  // The picture stays without pixels here but is still known to the manager, which is why the next
  // Reload can bring it back.
  EXPECT_EQ(picture.GetDDSurface(), nullptr);

  // With the game's hook the picture comes back by its name.
  std::vector<std::string> names;
  m.SetReloadHook([&](CDirectDrawSurface& s, const std::string& name, int caps) {
    names.push_back(name);
    return m.LoadSurface(&s, name, caps, nullptr);
  });
  m.Reload();
  // The hook runs for the picture alone; the other surfaces have their pixels by now.
  EXPECT_EQ(names, std::vector<std::string>{"pic.bmp"});
  EXPECT_NE(picture.GetDDSurface(), nullptr);
  EXPECT_EQ(picture.GetWidth(), 3);
  // A closed screen is opened again.
  m.CloseScreen();
  m.Reload();
  EXPECT_TRUE(m.GetScreen().IsOpen());
}

TEST_F(ManagerTest, NothingIsRebuiltWithoutAFormat) {
  CDirectDrawManager& m = DirectDrawManager();
  ASSERT_EQ(m.Init(window, 0, 0), 0);
  CDirectDrawSurface primary, s;
  ASSERT_EQ(m.CreatePrimary(&primary), 0);
  ASSERT_EQ(m.CreateSurface(&s, 4, 4, kSurfaceCapsSystemMemory), 0);
  s.ReleaseDDSurface();
  // With format 0 both recovery calls leave the surface as it is. It also stays registered, unlike
  // one whose rebuild was tried and failed.
  m.SetPixelFormat(0);
  m.Reload();
  m.CheckSurfaceLost();
  EXPECT_EQ(s.GetDDSurface(), nullptr);
  EXPECT_TRUE(m.IsRegistered(&s));
}

}  // namespace
