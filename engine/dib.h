// 24-bit images: pixels in blue, green, red order, rows top-down with two
// spare rows below the picture, a table of row addresses and an 8-bit alpha
// plane of the same size. Read from BMP (24 bits, 24 bits with an appended
// alpha plane, 32 bits) and PNG files held in memory, in an archive or on
// disk; written as plain 24-bit BMP files.
#pragma once

#include <cstdint>
#include <string>

#include "engine/alpha_plane.h"
#include "engine/message_listener.h"
#include "platform/memory_dc.h"
#include "platform/window.h"

class CArchive;
class CDirectDrawSurface;
struct png_struct_def;

class CDIB : public CMessageListener {
 public:
  // Results of Decode (and of Read, which adds 1 for a missing file).
  static constexpr int kDecodeOk = 0;
  static constexpr int kDecodeNoImage = 1;     // the picture could not be created (size or memory)
  static constexpr int kDecodeBadBmp = 3;      // unsupported or malformed BMP
  static constexpr int kDecodeHoldsImage = 4;  // this object already holds a picture
  static constexpr int kDecodeBadPng = 5;      // not a PNG, or corrupt or truncated PNG data
  static constexpr int kDecodePngStruct = 6;   // the PNG reader could not be set up
  static constexpr int kDecodePngInfo = 7;

  // Largest PNG accepted: each side and the pixel count.
  static constexpr int kMaxPngSide = 16384;
  static constexpr long long kMaxPngPixels = 1LL << 25;

  CDIB();
  ~CDIB() override;

  // Nothing to paint into: the image is shown through the display's own
  // presentation. Answers 0 for every message.
  int OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // Reads an image file held in memory (isBmp non-zero: BMP, else PNG).
  // Codes above; on failure the object stays empty.
  virtual int Decode(const void* data, int reserved, unsigned size, int isBmp);
  // Frees the picture, its plane, rows and DC; the object can take a new
  // picture afterwards. No effect when it holds none.
  virtual void Release();

  // A zeroed w x h picture with a zeroed plane. 0 created, or when a picture
  // already exists (which stays as it is); 1 when the size is unusable, the
  // layout is not 1 plane of 24 bits, or memory runs out.
  int Create(int w, int h, int planes, int bitCount);
  // Reads `name` from the archive, or without one from the game folder (the
  // name must stay inside it). A name whose extension starts ".png" (any
  // case) is read as PNG, anything else as BMP. Decode's code, or 1 when the
  // file is missing, unreadable or refused.
  int Read(const char* name, CArchive* archive);
  // Writes the picture as a bottom-up 24-bit BMP file. 0 written; 1 when the
  // object holds no picture or the file cannot be written (nothing written).
  int SaveBmp(std::string name);
  // Scales a rectangle of src into a rectangle of this picture (the nearest
  // source pixel). 1 drawn, 0 when either picture is missing or a size is
  // below 1.
  int StretchBlt(int dx, int dy, int dw, int dh, const CDIB* src, int sx, int sy, int sw, int sh);
  // Copies a whole surface of the same size into this picture: 1 when the
  // sizes differ, 2 when the surface gives no DC, 0 copied.
  int CopyFromSurface(const CDirectDrawSurface& surface);

  // The 24-bit counterparts of the surface blits (a surface without a
  // display format is its image). Rectangles are clipped against both
  // images; the blit of an image onto itself draws nothing.
  // Mode 0 copies, mode 2 blends by src's plane, other modes copy all but
  // pure green. 0 drawn, 1 nothing drawn.
  int Blt(int dx, int dy, int w, int h, const CDIB* src, int sx, int sy, int mode);
  // Each byte ((s - d) * a + 255 * d + 255) >> 8 with the source pixel's
  // plane value a; the vector loop skips groups whose alphas are all 0 and
  // copies those all 255, which gives the same bytes. 0; 1 src is this image.
  int InnerAlphaBlt(int dx, int dy, int w, int h, const CDIB* src, int sx, int sy);
  // Green-keyed screen blend: each byte d + ((s * (255 - d)) >> 8). 0; 1 no
  // destination picture; 2 no source picture; 3 nothing left after clipping.
  int ScreenBlt(int dx, int dy, int w, int h, const CDIB* src, int sx, int sy);
  // The whole source scaled (nearest) to dw x dh and added per byte with
  // saturation. 0; 3 nothing left (or dw, dh below 1); 1 no destination
  // picture; 2 no source picture.
  int AddStretchBlt(int dx, int dy, int dw, int dh, const CDIB* src);

  // Pixel (x, y), or null outside the picture.
  BYTE* PixelAddress(int x, int y) const;
  // Row y of the picture, or null outside it.
  BYTE* GetRow(int y) const;
  // The DC over the picture's pixels, null while there is no picture.
  HDC GetDC() const;
  BYTE* GetBits() const { return m_Bits; }
  const char* GetFileName() const { return m_FileName; }
  CAlphaPlane* GetAlphaPlane() { return &m_AlphaPlane; }
  const CAlphaPlane* GetAlphaPlane() const { return &m_AlphaPlane; }
  int HasAlpha() const { return m_HasAlpha; }
  int GetImageWidth() const { return m_Width; }
  int GetImageHeight() const { return m_Height; }
  int GetStride() const { return m_Stride; }
  int GetImageSize() const { return m_ImageSize; }
  int IsCreated() const { return m_Created; }

  // The shared blit clipping (see CAlphaPlane).
  static int ClipRect(int bw, int bh, int& x, int& y, int& w, int& h, int& cutX, int& cutY) {
    return CAlphaPlane::ClipRect(bw, bh, x, y, w, h, cutX, cutY);
  }
  static int ClipBlit(int dstW, int dstH, int& dx, int& dy, int srcW, int srcH, int& sx, int& sy, int& w, int& h) {
    return CAlphaPlane::ClipBlit(dstW, dstH, dx, dy, srcW, srcH, sx, sy, w, h);
  }
  // Fills the shared blend tables (touches no object).
  static void BuildBlendTables();
  // g_bMmx: whether the vector blending loops run.
  static int IsMmxAvailable();
  // Whether Read takes a name as a PNG file.
  static bool IsPngName(const char* name);

  // Drawing primitives: the 24-bit counterparts of the surface's (a surface
  // without a display format is its image). Colours r, g, b; alphas 0..255
  // (larger values count as 255, negative ones as 0). Nothing is written
  // outside the clipped rectangle.
  //
  // The bytes b, g, r into the clipped rectangle. 0; 1 nothing drawn.
  int FillRect(int x, int y, int w, int h, int r, int g, int b);
  // The table blend of the colour over the clipped rectangle (FadeToColor:
  // the whole picture). 0; 1 nothing drawn.
  int FillRectAlpha(int x, int y, int w, int h, int alpha, int r, int g, int b);
  int FadeToColor(int alpha, int r, int g, int b);
  // Inverts the three bytes of every pixel.
  void Invert();
  // This image = a (at the destination position) mixed with b (at sx, sy)
  // by a constant alpha, clipped to all three images; the blended area is
  // returned (empty when nothing was drawn). The vector path leaves this
  // image's bytes alone in groups of eight when alpha is 0 and copies b's
  // when it is 255; the plain path is the table blend of b over a.
  plat::Rect CrossFadeBlt(const CDIB* a, int x, int y, int w, int h, const CDIB* b, int sx, int sy, unsigned alpha);
  // This image = from mixed with to by a weight map of from's size. 0; 1
  // missing picture or map.
  int CrossFadeByMap(const CDIB* from, const CDIB* to, const BYTE* weights);
  // Copy leaving out (0, 255, 0) and writing (255, 0, 255) as the colour.
  // 0; 1 nothing drawn.
  int BltRecolor(int dx, int dy, int w, int h, const CDIB* src, int sx, int sy, int r, int g, int b);
  // A light line (each byte a + (d - floor(a * d / 255))), skipping pixels
  // whose plane value (the image's own, or the mask's) is 255. 0 (also when
  // the line misses); 1 no picture.
  int DrawLine(int x0, int y0, int x1, int y1, int alpha);
  int DrawLineMasked(int x0, int y0, int x1, int y1, int alpha, const CAlphaPlane* mask);
  // Cohen-Sutherland clipping of a line to (0, 0)-(w - 1, h - 1): 1 with the
  // ends moved onto the bitmap, 0 when the line misses it.
  static int ClipLine(int w, int h, int& x0, int& y0, int& x1, int& y1);

  // Zoomed and rotated blits of 24-bit images (a surface without a display
  // format is its image): the same arithmetic as the surface's 888 forms,
  // with the key (0, 255, 0). Codes as the surface operations.
  int ZoomBltAlpha(int dx, int dy, const CDIB* src, int zoom);
  int RotateBltKeyed(int dx, int dy, const CDIB* src, int sx, int sy, int w, int h, int angle, float zoom);
  int RotateBltMasked(int dx, int dy, const CDIB* src, int sx, int sy, int w, int h, int angle, float zoom,
                      const CAlphaPlane* mask);

 protected:
  struct PngReader;
  // The picture's memory, rows, DC and zeroed plane. zeroRows 0 leaves the
  // picture rows for the caller to fill (spare rows and row padding are
  // zeroed either way). False when the size is unusable or memory runs out.
  bool CreateSection(int w, int h, bool zeroRows);
  int DecodeBmp(const BYTE* data, unsigned size);
  int DecodePng(const BYTE* data, unsigned size);
  int ReadPng(PngReader& reader);
  static void PngRead(png_struct_def* png, unsigned char* out, size_t bytes);

  BYTE* m_Bits = nullptr;    // top row of the picture, null while none exists
  BYTE** m_Rows = nullptr;   // m_Height row addresses
  int m_HasAlpha = 0;        // 1 when the picture was read with an alpha channel
  CAlphaPlane m_AlphaPlane;  // picture-sized
  plat::MemoryDC m_DC;       // over the picture's pixels
  int m_Stride = 0;          // width * 3 rounded up to a multiple of 4
  int m_Width = 0;
  int m_Height = 0;
  char m_FileName[256];      // "none" after construction; the name read under
  BYTE* m_Section = nullptr; // the allocation: stride * (height + 2) bytes
  int m_ImageSize = 0;       // stride * height
  int m_Created = 0;
};
