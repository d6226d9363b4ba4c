// Drawing surfaces: the pictures every part of the program draws on (the
// back buffer, image slots, text and work surfaces, thumbnails). A surface
// holds its pixels in the display's pixel format in a system-memory pixel
// surface whose address and pitch are fixed at creation, an alpha plane of
// the picture's size, the file it was loaded from (so that it can be
// reloaded), and the dirty rectangle that tells the presenter what changed.
// Without a display format (code 0) the surface is the 24-bit image it
// derives from, and every operation takes that image's path.
#pragma once

#include <string>

#include "engine/dib.h"
#include "platform/pixel_surface.h"
#include "platform/window.h"

class CArchive;

// Pixel-format codes: how one pixel is laid out.
//   555  16 bits, red 0x7C00, green 0x03E0, blue 0x001F
//   565  16 bits, red 0xF800, green 0x07E0, blue 0x001F
//   888  3 bytes blue, green, red
//   8888 4 bytes blue, green, red, top byte (colours are packed with 0 there)
//   0    no display format: the surface is a 24-bit CDIB
using PixelFormatCode = int;
constexpr PixelFormatCode kPixelFormatNone = 0;
constexpr PixelFormatCode kPixelFormat555 = 555;
constexpr PixelFormatCode kPixelFormat565 = 565;
constexpr PixelFormatCode kPixelFormat888 = 888;
constexpr PixelFormatCode kPixelFormat8888 = 8888;

using RECT = plat::Rect;

// Capability bits: every surface but the primary lives in system memory.
constexpr int kSurfaceCapsSystemMemory = plat::kCapsSystemMemory;  // 2048
constexpr int kSurfaceCapsPrimary = plat::kCapsVideoMemory;        // 0x4000

// What the pixel surface reported at creation, with the picture's height
// (two rows fewer than were allocated).
struct SurfaceDesc {
  int width = 0;
  int height = 0;
  int pitch = 0;
  int caps = 0;
  int format = 0;
};

class CDirectDrawSurface : public CDIB {
 public:
  CDirectDrawSurface();
  ~CDirectDrawSurface() override;

  // Bytes a pixel of a format code (0 for anything but the four).
  static int BytesPerPixel(int format);
  // The packed pixel value of a colour in a format:
  // 16-bit formats keep the top 5 (green of 565: 6) bits of each channel;
  // 888 and 8888 give (r << 16) | (g << 8) | b.
  static std::uint32_t PackColor(int format, int r, int g, int b);

  // --- creation and release -------------------------------------------------
  // A blank w x h picture (zero pixels, zero plane) made by `device` (null:
  // the default device) in `format`. Format 0 makes the 24-bit image
  // instead (CDIB::Create's result). 1 when a surface exists; a device
  // refusal is tried once more in system memory, then its code returned.
  int CreateSurface(plat::PixelDevice* device, int w, int h, int caps, int format);
  // CreateSurface with the display's device and format, then registration.
  // 0 created, 1 on any failure (nothing registered).
  int Create(int w, int h, int caps);
  // Loads an image file (BMP or PNG) into a new surface of its size: the
  // 24-bit pixels converted through the DCs, the plane taken from the image
  // or, for an image without alpha, 255 everywhere. Format 0 reads the file
  // into the image part. CDIB::Read's code for a missing or undecodable
  // file, 1 when a surface exists, the device's code when it refuses.
  int LoadImage(plat::PixelDevice* device, std::string name, int caps, int format, CArchive* archive);
  // LoadImage with the display's device and format, then registration.
  // 0 loaded, 1 on any failure (nothing registered, no surface).
  int CreateFromFile(std::string name, CArchive* archive);
  // Frees the picture, its plane and source name and unregisters. The
  // object can be created again.
  void Release() override;
  // Adopts a pixel surface made elsewhere (the movie player's) with the
  // reference the caller held: size, pitch and format are taken from it, and
  // a zeroed plane of its size is made. A surface held before is released.
  void Attach(plat::PixelSurface* surface);
  // Drops only the pixel surface (the display's reload makes a new one);
  // the pixel pointer goes with it.
  void ReleaseDDSurface();
  // 0 restored. System-memory surfaces never lose their pixels, so this
  // only fails (1) when there is no surface.
  int Restore();

  // --- state -----------------------------------------------------------------
  plat::PixelSurface* GetDDSurface() const { return m_Surface; }
  int GetPixelFormat() const { return m_PixelFormat; }
  void SetPixelFormat(int format) { m_PixelFormat = format; }
  // The description's size and pitch with a display format, else the image's.
  int GetWidth() const;
  int GetHeight() const;
  int GetPitch() const;
  int GetCaps() const { return m_PixelFormat == 0 ? kSurfaceCapsSystemMemory : m_Caps; }
  void SetCaps(int caps) { m_Caps = caps; }
  const SurfaceDesc* GetSurfaceDesc() const { return &m_Desc; }
  void SetBackBuffer(int on) { m_BackBuffer = on; }
  int IsBackBuffer() const { return m_BackBuffer; }
  int IsPrimary() const { return m_Primary; }
  void SetPrimary(int on) { m_Primary = on; }
  // The file the picture came from; in format 0 the image's file name.
  std::string GetSourceName() const;

  // 0 with the DC in `out`; 1 when there is no picture (out set to null).
  int GetDC(HDC* out) const;
  int ReleaseDC(HDC dc) const;
  // The first pixel (null without a picture). Rows are GetPitch() apart.
  BYTE* Lock() const;
  // 0; only the primary has anything to finish.
  int Unlock() const;

  // --- dirty rectangle ---------------------------------------------------------
  // Grows the rectangle to cover (left, top, right, bottom); an empty one
  // (all four 0) becomes the given one.
  void AddDirtyRect(int left, int top, int right, int bottom);
  void ClearDirtyRect() { m_rcDirty = RECT{0, 0, 0, 0}; }
  int IsDirty() const { return m_rcDirty.left | m_rcDirty.top | m_rcDirty.right | m_rcDirty.bottom; }
  RECT GetDirtyRect() const { return m_rcDirty; }

  // WM_PAINT on the back buffer marks it all dirty and presents at once.
  // Answers 0 for every message.
  int OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // --- whole-picture copies ----------------------------------------------------
  // The image converted into this surface (the whole surface becomes dirty):
  // 1 when the sizes differ, 2 when there is no picture, 0 copied.
  int CopyFromDIB(const CDIB& image);
  // Writes the picture as a 24-bit BMP: 2 when there is no picture, 1 when
  // the file cannot be written, 0 written.
  int SaveBmp(std::string name);

  // --- blits -------------------------------------------------------------------
  // The destination is this surface. Rectangles are clipped against both
  // surfaces together; source and destination must share the pixel format
  // (anything else counts as "no pixels").
  //
  // Mode 0 copies; mode 2 blends by the source's alpha plane; any other mode
  // copies all but the colour key (pure green). Grows the dirty rectangle by
  // the clipped destination. 0 drawn; 1 nothing left or no pixels; 3 either
  // surface has no pixel surface. Format 0: CDIB::Blt, 0.
  int Blt(int dx, int dy, int w, int h, CDirectDrawSurface* src, int sx, int sy, int mode);
  // The per-pixel alpha blend of an already clipped rectangle: 0; 4 when src
  // is this surface.
  int InnerAlphaBlt(int dx, int dy, int w, int h, CDirectDrawSurface* src, int sx, int sy);
  // The source's alpha scaled by a constant alpha (0..255): 0; 1 nothing
  // left or no pixels; 4 src is this surface.
  int BitBltAlpha(int dx, int dy, int w, int h, CDirectDrawSurface* src, int sx, int sy, int alpha);
  // Screen blend, green keyed: 0; 1 no destination pixels; 2 no source
  // pixels; 3 nothing left after clipping.
  int ScreenBlt(int dx, int dy, int w, int h, CDirectDrawSurface* src, int sx, int sy);
  // The whole source scaled (nearest) to dw x dh and added with saturation:
  // 0; 3 nothing left (or dw, dh below 1); 1 no destination pixels; 2 no
  // source pixels. The masked form skips pixels whose mask value is 255.
  int AddStretchBlt(int dx, int dy, int dw, int dh, CDirectDrawSurface* src);
  int AddStretchBltMasked(int dx, int dy, int dw, int dh, CDirectDrawSurface* src, CAlphaPlane* mask);
  // The device's scaling copy (nearest pixel centre): 1 dw or dh below 1;
  // 2 nothing left after clipping (or sw, sh below 1); else the device's
  // result. Format 0: CDIB::StretchBlt, 0.
  int StretchBlt(int dx, int dy, int dw, int dh, CDirectDrawSurface* src, int sx, int sy, int sw, int sh);
  // The source's top-left sw x sh area filtered bilinearly to dw x dh. 0;
  // 3 nothing left; 1 no destination pixels; 2 no source pixels (or an area
  // larger than the source); 0 without drawing when dw or dh is 0.
  int BilinearStretchBlt(int dx, int dy, int dw, int dh, CDirectDrawSurface* src, int unusedX, int unusedY, int sw,
                         int sh);


  // Zoomed and rotated blits.
  // The destination is this surface; none of them touches the dirty
  // rectangle (callers add what they drew). Source and destination share the
  // pixel format (anything else counts as no source pixels). Zooms are in
  // 1024ths (1024 = 100 %); angles index the 1024 steps of a turn of the
  // program's sine tables (UpdateTable()), wrapping.
  //
  // The whole source scaled to zoom * size / 1024, filtered bilinearly and
  // drawn at (dx, dy) by its filtered alpha, which is also added into this
  // surface's plane (saturating). A pixel is drawn when its top-left alpha
  // neighbour is non-zero (565: when any of the four is). 0 drawn; 1 scaled
  // width 0 or no destination pixels; 2 scaled height 0 or no source pixels;
  // 3 nothing left after clipping. Format 0: CDIB::ZoomBltAlpha.
  int ZoomBltAlpha(int dx, int dy, CDirectDrawSurface* src, int zoom);
  // The rectangle (sx, sy, w, h) of src, cut to it, zoomed the same way and
  // drawn faded by alpha (1..255); the plane is left alone. A non-zero
  // screen screen-blends the faded colour instead. Codes as ZoomBltAlpha;
  // 0 without drawing when alpha is outside 1..255 or in format 0.
  int ZoomBltConstAlpha(int dx, int dy, CDirectDrawSurface* src, int sx, int sy, int w, int h, int zoom, int alpha,
                        int screen);
  // The rectangle (sx, sy, w, h) of src turned by angle and scaled by
  // zoom / 1024 about its centre (w / 2, h / 2), which lands on
  // (dx + w / 2, dy + h / 2); each pixel takes the nearest source pixel, and
  // the colour key is not drawn. The part of the rectangle outside src is
  // not drawn. 0; 1 zoom below 4; 2 the bounding square lies wholly outside
  // this surface, or there is nothing to draw from. Format 0:
  // CDIB::RotateBltKeyed.
  int RotateBltKeyed(int dx, int dy, CDirectDrawSurface* src, int sx, int sy, int w, int h, int angle, float zoom);
  // As RotateBltKeyed; destination pixels whose mask value (row y, column
  // x) is 255 stay as they are. Format 0: CDIB::RotateBltMasked.
  int RotateBltMasked(int dx, int dy, CDirectDrawSurface* src, int sx, int sy, int w, int h, int angle, float zoom,
                      const CAlphaPlane* mask);
  // Turned and scaled about the pivot (px, py) of the rectangle (-1024 for
  // either: the centre), which lands on (dx + px, dy + py), and drawn by the
  // source's alpha (16-bit fields by the weight blend, bytes by the table
  // blend, all four in 8888). Codes as RotateBltKeyed; 2 in format 0.
  int RotateBltAlpha(int dx, int dy, CDirectDrawSurface* src, int sx, int sy, int w, int h, int angle, float zoom,
                     int px, int py);

  // The pixels of an operation: base, pitch and the size drawn in.
  struct View {
    BYTE* bits = nullptr;
    int pitch = 0;
    int width = 0;
    int height = 0;
    int format = 0;
    int bpp = 0;
    BYTE* Row(int y) const { return bits + static_cast<long long>(y) * pitch; }
    BYTE* At(int x, int y) const { return Row(y) + static_cast<long long>(x) * bpp; }
  };
  // The surface's view (bits null without a picture or without a format).
  View GetView() const;
  // The source's plane when it covers the source picture, else null.
  const CAlphaPlane* SourcePlane() const;

  // Drawing primitives.
  // Colours are r, g, b (0..255; 16-bit formats keep the top bits), alphas
  // 0..255 (larger values count as 255, negative ones as 0). Rectangles are
  // clipped to every surface involved; nothing is written outside them.
  //
  // The packed colour into the clipped rectangle (8888 top byte 0); grows the
  // dirty rectangle by it. 0; 1 no pixels; 2 nothing left; 3 no pixel
  // surface. Format 0: CDIB::FillRect, 0. Fill covers the whole surface.
  int FillRect(int x, int y, int w, int h, int r, int g, int b);
  int Fill(int r, int g, int b);
  // Blends the clipped rectangle (FadeToColor: the whole surface) toward the
  // colour: 16-bit fields (colour * a + d * (256 - a)) >> 8 with the raw
  // alpha, 24/32-bit bytes the table blend (the 8888 top byte is kept). The
  // dirty rectangle is not touched. FillRectAlpha: 0; 1 nothing left or no
  // pixels. FadeToColor: 0; 1 no pixels.
  int FillRectAlpha(int x, int y, int w, int h, int alpha, int r, int g, int b);
  int FadeToColor(int alpha, int r, int g, int b);
  // Inverts every colour bit (8888 top byte and 555 top bit become 0).
  void Invert();
  // Grey noise in pairs of equal pixels, one generator step a pair; an odd
  // last column is left alone. 0 (also when nothing is left); 1 no pixels.
  // Format 0 draws nothing. The generator is shared by every call:
  // state = state * 1103515245 + 12345, grey = bits 16..23; it starts at 1.
  int Noise(int x, int y, int w, int h);
  static void SetNoiseState(std::uint32_t state);
  static std::uint32_t GetNoiseState();
  // This surface = a (read at the destination position) mixed with b (read
  // at sx, sy) by a constant alpha; grows the dirty rectangle by the blended
  // area and returns it. alpha 0 draws nothing and alpha 255 (or more) is
  // Blt mode 0 of b; both return an empty rectangle, as does a failure.
  RECT CrossFadeBlt(CDirectDrawSurface* a, int x, int y, int w, int h, CDirectDrawSurface* b, int sx, int sy,
                    unsigned alpha);
  // This surface = from mixed with to by a weight map of from's width and
  // height (0 keeps from, 255 gives to); grows the dirty rectangle by the
  // whole blended area. 0; 1 missing pixels, map or an unknown format.
  int CrossFadeByMap(CDirectDrawSurface* from, CDirectDrawSurface* to, const BYTE* weights);
  // Copies src leaving out pure green and writing pure magenta as the
  // colour; grows the dirty rectangle. 0; 1 nothing left or no pixels; 3
  // either surface has no pixel surface. Format 0: CDIB::BltRecolor, 0.
  int BltRecolor(int dx, int dy, int w, int h, CDirectDrawSurface* src, int sx, int sy, int r, int g, int b);
  // A light line (both ends included), plotted only where the plane (the
  // surface's own, or the mask) is 0; outside a plane, or without one,
  // nothing is held back. 0 (also when the line misses); 1 no pixels.
  int DrawLine(int x0, int y0, int x1, int y1, int alpha);
  int DrawLineMasked(int x0, int y0, int x1, int y1, int alpha, const CAlphaPlane* mask);
  // The plane's values as grey (8888 top byte kept). 0; 1 no pixels, no
  // plane or nothing left. Format 0 draws nothing.
  int DrawAlphaPlane(int dx, int dy, int w, int h, const CAlphaPlane* plane, int sx, int sy);

 protected:
  plat::PixelSurface* m_Surface = nullptr;
  std::string m_SourceName;
  int m_Caps = kSurfaceCapsSystemMemory;
  BYTE* m_Pixels = nullptr;
  SurfaceDesc m_Desc;
  int m_BackBuffer = 0;
  int m_Primary = 0;
  int m_PixelFormat = 0;
  RECT m_rcDirty{0, 0, 0, 0};
};
