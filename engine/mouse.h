// The pointer position in game-screen coordinates, tracked from window
// messages whatever the window size mode or the wide offset.
#pragma once

#include "engine/message_listener.h"

class CMouse : public CMessageListener {
 public:
  CMouse();
  int OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // The position in game pixels.
  void GetPosition(int& x, int& y) const;
  // Registers with the main window's listeners (flag 1).
  void Register();

  // Last client position seen (wide offset already taken off).
  static int RawX();
  static int RawY();
};

class CSystemMouse : public CMouse {};
