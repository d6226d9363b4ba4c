/*
 * Sets up the device and the window's screen, and keeps a registry of surfaces so that lost ones
 * can be made again. Init picks the device and empties the registry, then CreatePrimary opens the
 * screen and fixes the pixel format that later surfaces are created in. Surfaces enter the
 * registry once they have been made successfully. Reload and CheckSurfaceLost walk a copy of it,
 * note what a surface was, take it apart and build it again by name or by size. The registry holds
 * plain pointers and does not own the surfaces.
 */
#include "engine/direct_draw_manager.h"

#include <algorithm>

#include "engine/direct_draw_surface.h"
#include "engine/engine_globals.h"
#include "engine/engine_log.h"

namespace {
// Null once the registry object has been destroyed at exit, so callers have to test the result
// before using the list.
std::vector<CDirectDrawSurface*>* Registry() {
  if (CSurfaceRegistry::IsClosed()) return nullptr;
  return &Engine().surfaceRegistry.List();
}

// What a surface was, noted before it is taken apart.
struct SurfaceShape {
  int width, height, caps;
  std::string name;
};

// Copies the values out, the name included, because releasing the surface clears its name and its
// description.
SurfaceShape ShapeOf(const CDirectDrawSurface& s) {
  return SurfaceShape{s.GetWidth(), s.GetHeight(), s.GetCaps(), s.GetSourceName()};
}
}  // namespace

CDirectDrawManager::~CDirectDrawManager() { m_Screen.Close(); }

// Depth and all three masks must match. A 32-bit layout with red in the low byte, for instance,
// gives kPixelFormatNone although its depth is known.
int CDirectDrawManager::DetectPixelFormat(const plat::DisplayFormat& f) {
  struct Layout {
    int code, bits;
    std::uint32_t r, g, b;
  };
  static constexpr Layout kLayouts[] = {
      {kPixelFormat8888, 32, 0xFF0000, 0xFF00, 0xFF},
      {kPixelFormat888, 24, 0xFF0000, 0xFF00, 0xFF},
      {kPixelFormat565, 16, 0xF800, 0x07E0, 0x001F},
      {kPixelFormat555, 16, 0x7C00, 0x03E0, 0x001F},
  };
  for (const Layout& l : kLayouts) {
    if (f.bitsPerPixel == l.bits && f.redMask == l.r && f.greenMask == l.g && f.blueMask == l.b) return l.code;
  }
  return kPixelFormatNone;
}

int CDirectDrawManager::Init(HWND window, int, int noDirectDraw) {
  CEngineLog& log = EngineLog();
  log.Printf("CDirectDrawManager::Init()");
  m_Screen.Close();
  m_DirectDraw = nullptr;
  // Drops the entries without releasing the surfaces, which belong to their holders.
  ClearRegistry();
  // The window is kept either way: without a device the plain pictures are
  // still shown in it.
  m_Window = window;
  // m_DirectDraw stays null on this path, so a later CreatePrimary returns 1.
  if (noDirectDraw == 1) {
    m_NoDirectDraw = 1;
    m_PixelFormat = kPixelFormatNone;
    return 1;
  }
  m_NoDirectDraw = 0;
  // One device serves the program; it cannot fail to exist.
  m_DirectDraw = &plat::PixelDevice::Default();
  log.Printf("DirectDrawCreate = %d", 0);
  // The screen is shared with the desktop: nothing to claim.
  log.Printf("SetCooperativeLevel = %d", 0);
  return 0;
}

bool CDirectDrawManager::OpenScreen(int formatCode) {
  if (!plat::Window::IsLive(m_Window)) return false;
  // The substitute format is for the screen alone; m_PixelFormat keeps kPixelFormatNone, and
  // surfaces go on storing their pixels as 24-bit images.
  int code = formatCode == kPixelFormatNone ? kPixelFormat888 : formatCode;
  m_Screen.Open(m_Window, code);
  return m_Screen.IsOpen();
}

int CDirectDrawManager::CreatePrimary(CDirectDrawSurface* primary) {
  if (!primary || !m_DirectDraw) return 1;
  // A primary whose screen has been closed passes this test, which is how Reload and
  // CheckSurfaceLost open the screen again through this method.
  if (primary->IsPrimary() && m_Screen.IsOpen()) return 1;
  int code = DetectPixelFormat(plat::DesktopFormat());
  if (!OpenScreen(code)) return plat::kDdErrGeneric;
  // The screen clips every copy to the window's client area.
  EngineLog().Printf("CreateClipper = %d", 0);
  EngineLog().Printf("SetHWnd = %d", 0);
  // Stored after the screen has opened, so a failed attempt leaves the previous format in force.
  m_PixelFormat = code;
  primary->SetPixelFormat(code);
  Register(primary);
  primary->SetPrimary(1);
  primary->SetCaps(kSurfaceCapsPrimary);
  return 0;
}

int CDirectDrawManager::CreateSurface(CDirectDrawSurface* surface, int w, int h, int caps) {
  if (!surface) return 1;
  int code = surface->CreateSurface(m_DirectDraw, w, h, caps, m_PixelFormat);
  // A surface that could not be made stays out of the registry.
  if (code != 0) return code;
  Register(surface);
  return 0;
}

int CDirectDrawManager::LoadSurface(CDirectDrawSurface* surface, std::string name, int caps, CArchive* archive) {
  if (!surface) return 1;
  if (surface->LoadImage(m_DirectDraw, std::move(name), caps, m_PixelFormat, archive) != 0) return 1;
  Register(surface);
  surface->ClearDirtyRect();
  return 0;
}

int CDirectDrawManager::RestoreOf(CDirectDrawSurface* surface) {
  if (surface->IsPrimary()) return m_Screen.IsOpen() ? 0 : 1;
  return surface->Restore();
}

int CDirectDrawManager::LoadAgain(CDirectDrawSurface* surface, const std::string& name, int caps, bool looseFile) {
  if (m_ReloadHook) {
    // A hook that reports success must also have left a pixel surface behind; otherwise the load
    // counts as failed.
    if (m_ReloadHook(*surface, name, caps) != 0 || !surface->GetDDSurface()) return 1;
    Register(surface);
    surface->ClearDirtyRect();
    return 0;
  }
  // CreateFromFile registers the surface and clears its dirty rectangle itself, so nothing is left
  // to do here.
  if (looseFile) return surface->CreateFromFile(name, nullptr);
  return 1;
}

void CDirectDrawManager::Reload() {
  if (m_PixelFormat == kPixelFormatNone) return;
  EngineLog().Printf("CDirectDrawManager::Reload");
  auto* list = Registry();
  if (!list) return;
  // Rebuilding registers surfaces and may change the list, which would invalidate iterators into
  // it; hence the copy.
  const std::vector<CDirectDrawSurface*> walk = *list;
  for (CDirectDrawSurface* s : walk) {
    // The copied pointer may belong to a surface that has left the registry meanwhile. It is
    // looked up by address before anything reads through it.
    if (!IsRegistered(s)) continue;
    if (s->IsPrimary()) {
      if (!m_Screen.IsOpen()) CreatePrimary(s);
      continue;
    }
    // Memory surfaces never lose their pixels; only one that has none (its
    // pixel surface was dropped) is rebuilt.
    if (s->GetDDSurface()) continue;
    SurfaceShape shape = ShapeOf(*s);
    // Unlike Release, this keeps the surface registered and keeps its name and size.
    s->ReleaseDDSurface();
    if (!shape.name.empty()) {
      if (LoadAgain(s, shape.name, shape.caps, false) != 0)
        EngineLog().Printf("Reload failed: %s", shape.name.c_str());
    } else if (shape.width > 0 && shape.height > 0) {
      CreateSurface(s, shape.width, shape.height, shape.caps);
    }
  }
}

void CDirectDrawManager::CheckSurfaceLost() {
  if (m_PixelFormat == kPixelFormatNone) return;
  EngineLog().Printf("check surface lost");
  auto* list = Registry();
  if (!list) return;
  // Each surface registered now is tried once. The ones made again are
  // appended to the registry but not asked again in this walk, so a restore
  // that keeps failing cannot keep the walk going.
  const std::vector<CDirectDrawSurface*> walk = *list;
  for (CDirectDrawSurface* s : walk) {
    // Zero means the pixels are still there, and the surface is left alone.
    if (!IsRegistered(s) || RestoreOf(s) == 0) continue;
    // This flag and the shape have to be read before Release, which resets the description they
    // come from and takes the surface off the registry.
    const bool primary = s->IsPrimary();
    SurfaceShape shape = ShapeOf(*s);
    s->Release();
    if (primary) {
      // CreatePrimary refuses a primary surface while the screen is open, so the screen is closed
      // first.
      m_Screen.Close();
      CreatePrimary(s);
    } else if (!shape.name.empty()) {
      // Unlike in Reload, a loose file of that name is tried when no hook is installed.
      if (LoadAgain(s, shape.name, shape.caps, true) != 0)
        EngineLog().Printf("Reload failed: %s", shape.name.c_str());
    } else if (shape.width > 0 && shape.height > 0) {
      CreateSurface(s, shape.width, shape.height, shape.caps);
    }
  }
}

void CDirectDrawManager::Register(CDirectDrawSurface* surface) {
  auto* list = Registry();
  if (!list || !surface) return;
  // The check for duplicates keeps one entry per surface, so a walk handles it once even though
  // several creation paths register it.
  if (std::find(list->begin(), list->end(), surface) == list->end()) list->push_back(surface);
}

void CDirectDrawManager::Unregister(CDirectDrawSurface* surface) {
  auto* list = Registry();
  if (!list || list->empty()) return;
  // Compares addresses without reading the surface, so a surface can call this from its own
  // destructor.
  list->erase(std::remove(list->begin(), list->end(), surface), list->end());
}

void CDirectDrawManager::ClearRegistry() {
  if (auto* list = Registry()) list->clear();
}

int CDirectDrawManager::GetRegisteredCount() const {
  auto* list = Registry();
  return list ? static_cast<int>(list->size()) : 0;
}

CDirectDrawSurface* CDirectDrawManager::GetRegistered(int index) const {
  auto* list = Registry();
  if (!list || index < 0 || index >= static_cast<int>(list->size())) return nullptr;
  return (*list)[static_cast<size_t>(index)];
}

bool CDirectDrawManager::IsRegistered(const CDirectDrawSurface* surface) const {
  auto* list = Registry();
  return list && std::find(list->begin(), list->end(), surface) != list->end();
}
