/*
 * Holds one picture in either of two forms, chosen by m_PixelFormat: 0 uses the inherited 24-bit
 * image, any other format a device surface plus an alpha plane. CreateSurface, LoadImage and
 * Attach fill it, and the getters, DC and lock methods then pick the form that applies, so callers
 * need not know which one is in use. A surface must be released before it is created or loaded
 * again in a display format. Release and the destructor also take it off the manager's registry,
 * while Create and CreateFromFile put it on.
 */
#include "engine/direct_draw_surface.h"

#include <algorithm>

#include "engine/draw.h"
#include "engine/engine_globals.h"
#include "engine/engine_log.h"
#include "engine/qmr_app.h"

namespace {

plat::PixelDevice* DeviceOrDefault(plat::PixelDevice* device) {
  return device ? device : &plat::PixelDevice::Default();
}

// The device's code for a surface it could not make.
constexpr HRESULT kCreateFailed = plat::kDdErrOutOfMemory;

// The device surface of a w x h picture (two spare rows below it) and, in
// `plane`, a new alpha plane of the picture's size. The surface is made in
// the memory `caps` asks for, else once more explicitly in system memory
// (`caps` then says so). Null when either cannot be made; `plane` is only
// touched once the surface exists, and that surface is released again when
// the plane fails.
plat::PixelSurface* NewSurfaceWithPlane(plat::PixelDevice* device, int w, int h, int format, int& caps,
                                        CAlphaPlane& plane) {
  plat::PixelDevice* dev = DeviceOrDefault(device);
  plat::PixelSurface* surface = dev->CreateSurface(w, h + 2, format, caps | plat::kCapsOffscreenPlain);
  if (!surface) {
    // Written back through the reference, so the caller records the memory the surface really
    // ended up in.
    caps = kSurfaceCapsSystemMemory;
    surface = dev->CreateSurface(w, h + 2, format, plat::kCapsSystemMemory | plat::kCapsOffscreenPlain);
  }
  if (!surface) return nullptr;
  plane.Free();
  if (plane.Create(w, h) != 0) {
    // The caller has not received the surface yet, so it has to be released here or it would leak.
    surface->Release();
    return nullptr;
  }
  return surface;
}

const char* RestoreErrorName(HRESULT hr) {
  switch (hr) {
    case plat::kDdErrUnsupported: return "Restore DDERR_UNSUPPORTED";
    case plat::kDdErrGeneric: return "Restore DDERR_GENERIC";
    case plat::kDdErrOutOfMemory: return "Restore DDERR_OUTOFMEMORY";
    case plat::kDdErrInvalidParams: return "Restore DDERR_INVALIDPARAMS";
    case plat::kDdErrInvalidObject: return "Restore DDERR_INVALIDOBJECT";
    // Other codes have no text, and Restore then logs nothing.
    default: return nullptr;
  }
}

}  // namespace

CDirectDrawSurface::CDirectDrawSurface() { SetName("CDirectDrawSurface"); }

CDirectDrawSurface::~CDirectDrawSurface() {
  if (m_Surface) m_Surface->Release();
  m_Surface = nullptr;
  m_Pixels = nullptr;
  // The registry holds plain pointers; an entry left behind would dangle and be followed by the
  // next reload.
  DirectDrawManager().Unregister(this);
}

// 0 also marks a format that cannot be stored on a device surface; creation, loading and GetView
// test for it.
int CDirectDrawSurface::BytesPerPixel(int format) {
  switch (format) {
    case kPixelFormat555:
    case kPixelFormat565: return 2;
    case kPixelFormat888: return 3;
    case kPixelFormat8888: return 4;
    default: return 0;
  }
}

// Keeps the low 8 bits of each part, then drops the bits the layout has no room for. For 565,
// (255, 128, 0) becomes 31 << 11 | 32 << 5 | 0 = 0xFC00; for 555 it becomes 31 << 10 | 16 << 5 | 0
// = 0x7E00.
std::uint32_t CDirectDrawSurface::PackColor(int format, int r, int g, int b) {
  std::uint32_t R = static_cast<std::uint32_t>(r) & 0xFF, G = static_cast<std::uint32_t>(g) & 0xFF,
                B = static_cast<std::uint32_t>(b) & 0xFF;
  switch (format) {
    case kPixelFormat555: return ((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3);
    case kPixelFormat565: return ((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3);
    default: return (R << 16) | (G << 8) | B;
  }
}

int CDirectDrawSurface::CreateSurface(plat::PixelDevice* device, int w, int h, int caps, int format) {
  // Without a display format the picture lives in the base image, and no device surface is made.
  if (format == kPixelFormatNone) {
    m_PixelFormat = 0;
    m_Caps = caps;
    return CDIB::Create(w, h, 1, 24);
  }
  if (m_Surface) return 1;
  // The upper limit on h leaves room for the two spare rows, so that h + 2 cannot overflow an int.
  if (BytesPerPixel(format) == 0 || w <= 0 || h <= 0 || h > 0x7FFFFFFF - 2) return plat::kDdErrInvalidParams;
  plat::PixelSurface* surface = NewSurfaceWithPlane(device, w, h, format, caps, m_AlphaPlane);
  if (!surface) return kCreateFailed;
  m_Surface = surface;
  m_PixelFormat = format;
  m_HasAlpha = 1;
  // Takes the address of the pixels once and keeps it; Lock hands it out later for surfaces in
  // system memory without locking again.
  m_Pixels = surface->Lock();
  surface->Unlock();
  // The device surface is two rows taller than the picture, so the height recorded here leaves the
  // spare rows out.
  m_Desc = SurfaceDesc{surface->Width(), surface->Height() - 2, surface->Pitch(), caps, format};
  m_Caps = caps;
  ClearDirtyRect();
  return 0;
}

int CDirectDrawSurface::Create(int w, int h, int caps) {
  CDirectDrawManager& manager = DirectDrawManager();
  // Folds the various failure codes into 1.
  if (CreateSurface(manager.GetDirectDraw(), w, h, caps, manager.GetPixelFormat()) != 0) return 1;
  manager.Register(this);
  ClearDirtyRect();
  return 0;
}

int CDirectDrawSurface::LoadImage(plat::PixelDevice* device, std::string name, int caps, int format,
                                  CArchive* archive) {
  if (format == kPixelFormatNone) {
    m_PixelFormat = 0;
    m_Caps = caps;
    return CDIB::Read(name.c_str(), archive);
  }
  if (m_Surface) return 1;
  if (BytesPerPixel(format) == 0) return plat::kDdErrInvalidParams;
  // The file is first read into a temporary 24-bit image. If that fails, this surface has not been
  // changed yet.
  CDIB image;
  int code = image.Read(name.c_str(), archive);
  if (code != 0) return code;
  int w = image.GetImageWidth(), h = image.GetImageHeight();
  plat::PixelSurface* surface = NewSurfaceWithPlane(device, w, h, format, caps, m_AlphaPlane);
  if (!surface) return kCreateFailed;
  m_Surface = surface;
  m_PixelFormat = format;
  m_Pixels = surface->Lock();
  surface->Unlock();
  m_Desc = SurfaceDesc{surface->Width(), surface->Height() - 2, surface->Pitch(), caps, format};
  // The converting copy of the 24-bit picture into the surface's layout.
  HDC dc = surface->GetDC();
  plat::BitBlt(dc, 0, 0, w, h, image.GetDC(), 0, 0);
  surface->ReleaseDC(dc);
  m_HasAlpha = 1;
  // A picture read without an alpha channel gets 255 throughout, making it fully opaque for blits
  // that use the plane.
  if (image.HasAlpha()) {
    m_AlphaPlane.SetData(image.GetAlphaPlane()->GetData(), static_cast<unsigned>(w) * static_cast<unsigned>(h));
  } else {
    m_AlphaPlane.Fill(255);
  }
  m_Caps = caps;
  // Remembered so that the manager can load the picture again by name after a loss.
  m_SourceName = std::move(name);
  ClearDirtyRect();
  return 0;
}

int CDirectDrawSurface::CreateFromFile(std::string name, CArchive* archive) {
  CDirectDrawManager& manager = DirectDrawManager();
  if (LoadImage(manager.GetDirectDraw(), std::move(name), kSurfaceCapsSystemMemory, manager.GetPixelFormat(),
                archive) != 0) {
    return 1;
  }
  manager.Register(this);
  ClearDirtyRect();
  return 0;
}

// Leaves m_PixelFormat and m_Caps as they were. With a display format set, width and height then
// read 0 from the cleared description, so anyone rebuilding the surface must note its size and
// name beforehand.
void CDirectDrawSurface::Release() {
  // Both parts go, whichever holds the picture.
  CDIB::Release();
  m_AlphaPlane.Free();
  m_SourceName.clear();
  if (m_Surface) m_Surface->Release();
  m_Surface = nullptr;
  m_Pixels = nullptr;
  m_Desc = SurfaceDesc{};
  DirectDrawManager().Unregister(this);
}

// Takes over the caller's surface: Release or the destructor will release it. A picture held
// before is released first. The surface is not registered here.
void CDirectDrawSurface::Attach(plat::PixelSurface* surface) {
  if (!surface) return;
  if (m_Surface) Release();
  m_Surface = surface;
  m_Caps = kSurfaceCapsSystemMemory;
  // The full height counts as picture here; no spare rows are taken off as they are for surfaces
  // made by this class.
  m_Desc = SurfaceDesc{surface->Width(), surface->Height(), surface->Pitch(), m_Caps, surface->Format()};
  // The image part's size fields follow the adopted picture (it holds no
  // pixels of its own).
  m_Width = m_Desc.width;
  m_Height = m_Desc.height;
  m_Stride = m_Desc.pitch;
  m_PixelFormat = surface->Format();
  m_Pixels = surface->Lock();
  surface->Unlock();
  m_AlphaPlane.Free();
  m_AlphaPlane.Create(m_Desc.width, m_Desc.height);
  m_HasAlpha = 1;
}

// Drops the pixels but keeps the description, name, alpha plane and registry entry, which is what
// Reload needs to build the surface again.
void CDirectDrawSurface::ReleaseDDSurface() {
  if (m_Surface) m_Surface->Release();
  m_Surface = nullptr;
  m_Pixels = nullptr;
}

// 0 means the pixels are still there; any other result makes the manager rebuild the surface.
// Having no device surface counts as lost.
int CDirectDrawSurface::Restore() {
  if (!m_Surface) return 1;
  HRESULT hr = m_Surface->Restore();
  if (hr != plat::kDdOk) {
    if (const char* text = RestoreErrorName(hr)) EngineLog().Printf("%s", text);
  }
  return hr;
}

int CDirectDrawSurface::GetWidth() const { return m_PixelFormat ? m_Desc.width : m_Width; }
int CDirectDrawSurface::GetHeight() const { return m_PixelFormat ? m_Desc.height : m_Height; }
int CDirectDrawSurface::GetPitch() const { return m_PixelFormat ? m_Desc.pitch : m_Stride; }

std::string CDirectDrawSurface::GetSourceName() const {
  if (m_PixelFormat == 0) return std::string(m_FileName);
  return m_SourceName;
}

// A DC obtained here should go back through ReleaseDC. For a plain image it is the image's own
// lasting DC, so ReleaseDC has nothing to do in that case.
int CDirectDrawSurface::GetDC(HDC* out) const {
  if (m_PixelFormat == 0) {
    *out = CDIB::GetDC();
    return *out ? 0 : 1;
  }
  if (!m_Surface) {
    *out = nullptr;
    return 1;
  }
  *out = m_Surface->GetDC();
  return 0;
}

int CDirectDrawSurface::ReleaseDC(HDC dc) const {
  if (m_PixelFormat == 0) return 0;
  if (!m_Surface) return 1;
  m_Surface->ReleaseDC(dc);
  return 0;
}

// Gives the plain image's top row, the address kept at creation for system memory, or a real lock
// for other memory. Null when there are no pixels.
BYTE* CDirectDrawSurface::Lock() const {
  if (m_PixelFormat == 0) return m_Bits;
  if (m_Caps == kSurfaceCapsSystemMemory) return m_Pixels;
  return m_Surface ? m_Surface->Lock() : nullptr;
}

int CDirectDrawSurface::Unlock() const {
  if (m_Caps == kSurfaceCapsPrimary && m_Surface) m_Surface->Unlock();
  return 0;
}

void CDirectDrawSurface::AddDirtyRect(int left, int top, int right, int bottom) {
  // A clean surface takes the rectangle as it is. A dirty one grows to the box around both: (10,
  // 10, 20, 20) with (0, 15, 12, 30) gives (0, 10, 20, 30).
  if (!IsDirty()) {
    m_rcDirty = RECT{left, top, right, bottom};
    return;
  }
  m_rcDirty.left = std::min(m_rcDirty.left, left);
  m_rcDirty.top = std::min(m_rcDirty.top, top);
  m_rcDirty.right = std::max(m_rcDirty.right, right);
  m_rcDirty.bottom = std::max(m_rcDirty.bottom, bottom);
}

// On WM_PAINT the back buffer marks itself wholly dirty, so that the flip shows the full picture;
// other device surfaces ignore the message. A plain image asks for the flip without marking
// anything.
int CDirectDrawSurface::OnMessage(HWND, UINT message, WPARAM, LPARAM) {
  if (message != WM_PAINT) return 0;
  if (m_PixelFormat != 0) {
    if (!m_BackBuffer) return 0;
    AddDirtyRect(0, 0, GetWidth(), GetHeight());
  }
  if (CQMRApp* app = CQMRApp::GetApp()) app->GetDraw().Flip();
  return 0;
}

int CDirectDrawSurface::CopyFromDIB(const CDIB& image) {
  // The copy does not scale, so both sizes must agree. 1 reports a mismatch, 2 a missing picture
  // or DC.
  if (image.GetImageWidth() != GetWidth() || image.GetImageHeight() != GetHeight()) return 1;
  HDC dc = nullptr;
  if (!image.IsCreated() || GetDC(&dc) != 0 || !dc) return 2;
  AddDirtyRect(0, 0, GetWidth(), GetHeight());
  plat::BitBlt(dc, 0, 0, GetWidth(), GetHeight(), image.GetDC(), 0, 0);
  ReleaseDC(dc);
  return 0;
}

int CDirectDrawSurface::SaveBmp(std::string name) {
  if (m_PixelFormat == 0) return m_Created ? CDIB::SaveBmp(std::move(name)) : 2;
  HDC dc = nullptr;
  if (GetDC(&dc) != 0 || !dc) return 2;
  // The pixels are converted into a temporary 24-bit image, which does the writing. 2 means there
  // was nothing to save or no memory for the copy, 1 that writing failed.
  CDIB image;
  if (image.Create(GetWidth(), GetHeight(), 1, 24) != 0 || !image.IsCreated()) {
    ReleaseDC(dc);
    return 2;
  }
  plat::BitBlt(image.GetDC(), 0, 0, GetWidth(), GetHeight(), dc, 0, 0);
  // Given back before the file is written, since the temporary image now holds the pixels.
  ReleaseDC(dc);
  return image.SaveBmp(std::move(name)) == 0 ? 0 : 1;
}

CDirectDrawSurface::View CDirectDrawSurface::GetView() const {
  View v;
  v.format = m_PixelFormat;
  v.bpp = BytesPerPixel(m_PixelFormat);
  // A plain image or an unknown format yields a view without bits, so callers have to test it
  // before drawing.
  if (v.bpp == 0) return v;
  v.bits = Lock();
  if (!v.bits) return View{};
  v.pitch = GetPitch();
  v.width = GetWidth();
  v.height = GetHeight();
  return v;
}

const CAlphaPlane* CDirectDrawSurface::SourcePlane() const {
  const CAlphaPlane* plane = &m_AlphaPlane;
  // A plane smaller than the picture is refused, because blits index it with picture coordinates.
  if (!plane->IsCreated() || plane->GetWidth() < GetWidth() || plane->GetHeight() < GetHeight()) return nullptr;
  return plane;
}
