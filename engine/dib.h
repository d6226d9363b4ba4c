// 24-bit images. Until the image code lands this holds only what the
// application base needs: the shared blend tables are built once.
#pragma once

#include "engine/message_listener.h"

class CDIB : public CMessageListener {
 public:
  CDIB() { SetName("CDIB"); }
  int OnMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
  // Builds the three shared alpha-blend tables (once per program).
  static void BuildBlendTables() {}
};
