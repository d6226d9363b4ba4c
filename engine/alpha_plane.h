// 8-bit planes: one value a pixel beside a picture's colours (its alpha, 0
// transparent to 255 opaque) or a free-standing weight map (the masks of
// transitions and effects). Also the clipping rule every blit shares.
#pragma once

#include <cstdint>
#include <string>

using BYTE = std::uint8_t;

class CArchive;

class CAlphaPlane {
 public:
  CAlphaPlane() = default;
  virtual ~CAlphaPlane();
  CAlphaPlane(const CAlphaPlane&) = delete;
  CAlphaPlane& operator=(const CAlphaPlane&) = delete;

  // 0 created with every value 0; 1 already created (nothing changes); 2 the
  // size is unusable or the allocation failed (for the two variants below
  // also: no source).
  int Create(int w, int h);
  // As Create; plane row y = src row h - 1 - y (src rows are w bytes apart).
  int CreateFromBottomUp(int w, int h, const BYTE* src);
  // As Create; value (x, y) = the blue byte of pixel (x, y) of a 24-bit image
  // whose rows are 3 * w rounded up to a multiple of 4 bytes apart.
  int CreateFromPixels(const BYTE* bgr, int w, int h);
  // 0; releases everything. The plane can be created again.
  int Free();

  // Row y, or null when the plane is empty or y lies outside it.
  BYTE* GetRow(int y) const;
  BYTE* GetData() const { return m_Data; }
  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }
  int IsCreated() const { return m_Data != nullptr; }

  // 1 not created; 2 size differs from width * height (or no source); 0 copied.
  int SetData(const BYTE* src, unsigned size);
  // 0; every value = value & 0xFF (no effect on an empty plane).
  int Fill(int value);
  // 1 nothing left after clipping to the plane; 0 filled.
  int FillRect(int x, int y, int w, int h, int value);

  // The plane copies return 2 when this plane is empty, 3 when the source is,
  // 4 when nothing is left after clipping, and 0 when done.
  // Mode 0 copies; mode 1 adds, saturating at 255; another mode gives 1.
  int Blt(int dx, int dy, int w, int h, const CAlphaPlane* src, int sx, int sy, int mode);
  // Copy in which a source value of exactly 127 is written as value & 0xFF.
  int CopyReplace127(int dx, int dy, int w, int h, const CAlphaPlane* src, int sx, int sy, int value);
  // Copy in which a source value equal to match & 0xFF is written as value & 0xFF.
  int CopyReplace(int dx, int dy, int w, int h, const CAlphaPlane* src, int sx, int sy, int value, int match);

  // Reads an image (BMP or PNG, loose file or archive entry) and creates the
  // plane from its blue bytes: 1 when the image cannot be read, else the code
  // of CreateFromPixels. Saves the plane as a grey 24-bit BMP: 1 when the
  // plane is empty or the file cannot be written, else 0.
  int Load(std::string name, CArchive* archive);
  int Save(std::string name) const;

  // Visible part of the rectangle (x, y, w, h) in a bw x bh bitmap: 1 with
  // x, y, w, h set to it and cutX, cutY to the amounts cut off at the left and
  // top; 0 when nothing is visible (w and h set to 0).
  static int ClipRect(int bw, int bh, int& x, int& y, int& w, int& h, int& cutX, int& cutY);
  // A blit of w x h from (sx, sy) of a srcW x srcH bitmap to (dx, dy) of a
  // dstW x dstH bitmap, clipped so that every copied offset lies inside both:
  // 1 with the six values updated; 0 when nothing is left (w and h set to 0).
  static int ClipBlit(int dstW, int dstH, int& dx, int& dy, int srcW, int srcH, int& sx, int& sy, int& w, int& h);

 private:
  // The checks and clipping the copies share: 0 with the clipped rectangle.
  int PrepareCopy(int& dx, int& dy, int& w, int& h, const CAlphaPlane* src, int& sx, int& sy) const;

  BYTE* m_Data = nullptr;    // row 0, column 0 (8-byte aligned inside the block)
  BYTE** m_Rows = nullptr;   // m_Height row addresses
  void* m_Block = nullptr;   // the allocation: width * (height + 2) + 8 bytes
  int m_Height = 0;
  int m_Width = 0;
};
