// Turning system input events into window messages.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/message_queue.h"

union SDL_Event;

namespace plat {

// What one system event becomes: messages to queue, and messages delivered
// at once (WM_PAINT on expose).
struct TranslatedEvent {
  std::vector<Message> posted;
  std::vector<Message> sent;
};

// Stateful translation (double clicks, key repeat, capture). The window is
// the target of the event; it is passed in so that tests can translate
// without a system window.
class InputTranslator {
 public:
  // Double-click rules: a second press of the same button within this time
  // and within this distance of the first.
  static constexpr std::uint32_t kDoubleClickMs = 500;
  static constexpr int kDoubleClickDistance = 2;

  TranslatedEvent Translate(const SDL_Event& e, HWND target);

 private:
  struct Press {
    int button = -1;
    std::uint32_t time = 0;
    int x = 0, y = 0;
    bool wasDouble = false;
  };
  Press last_;
  unsigned buttons_ = 0;  // MK_ flags of the buttons held
};

// The virtual-key code of an SDL key, or 0 when the game has no use for it.
int VirtualKeyFromSdl(int sdlKeycode, int sdlScancode, bool* extended);

// Polls the system's events into the queue (no-op when headless).
void PumpSystemEvents();
// Waits up to `ms` for a system event.
void WaitSystemEvents(int ms);

}  // namespace plat
