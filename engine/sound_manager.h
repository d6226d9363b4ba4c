// The sound device owner. Stand-in until the sound code lands: it takes its
// place in the listener order; without it the game runs silent.
#pragma once

#include "engine/message_listener.h"

class CSoundManager : public CMessageListener {
 public:
  CSoundManager() { SetName("CSoundManager"); }
  int Init(HWND) { return 1; }
  int OnMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }
};
