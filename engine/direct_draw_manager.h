// The display device object. Stand-in until the display code lands: it takes
// its place in the listener order and reports pixel format 0 (none).
#pragma once

#include "engine/message_listener.h"

class CDirectDrawManager : public CMessageListener {
 public:
  CDirectDrawManager() { SetName("CDirectDrawManager"); }
  int OnMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
  int GetPixelFormat() const { return m_PixelFormat; }
  void SetPixelFormat(int code) { m_PixelFormat = code; }

 private:
  int m_PixelFormat = 0;
};
