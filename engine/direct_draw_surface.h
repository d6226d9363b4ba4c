// Drawing surfaces. Until the surface code lands this is the back buffer's
// place in the listener order and, in the 24-bit mode without a display
// format, the image it is built on: sizes and DC are those of the image.
#pragma once

#include "engine/dib.h"

class CDirectDrawSurface : public CDIB {
 public:
  CDirectDrawSurface() { SetName("CDirectDrawSurface"); }

  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }
  int GetPitch() const { return m_Stride; }
  // 0 with the DC in `out`; 1 when there is no picture.
  int GetDC(HDC* out) const {
    *out = CDIB::GetDC();
    return *out ? 0 : 1;
  }
  int ReleaseDC(HDC) const { return 0; }
};
