// Drawing surfaces. Until the surface code lands this is the back buffer's
// place in the listener order and nothing more.
#pragma once

#include "engine/dib.h"

class CDirectDrawSurface : public CDIB {
 public:
  CDirectDrawSurface() { SetName("CDirectDrawSurface"); }
};
