/*
 * Turns SDL events into Windows-style messages for the game's windows. Pumping drains the SDL
 * queue, while waiting takes at most one event; both pass it to the same delivery step, which
 * picks the target window, marks its screen for a full present when needed, and translates the
 * event. Messages marked as sent reach the window at once, before the posted ones are queued. One
 * translator remembers held buttons and the last press across calls, so events must be translated
 * in the order they arrive.
 */
#include "platform/input_events.h"

#include <SDL.h>

#include "platform/display.h"
#include "platform/window.h"

namespace plat {
namespace {

// Reads the modifier state at translation time, not from the event.
WPARAM ModifierFlags() {
  WPARAM f = 0;
  SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) f |= MK_SHIFT;
  if (mod & KMOD_CTRL) f |= MK_CONTROL;
  return f;
}

unsigned ButtonFlag(int sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return MK_LBUTTON;
    case SDL_BUTTON_RIGHT: return MK_RBUTTON;
    case SDL_BUTTON_MIDDLE: return MK_MBUTTON;
    default: return 0;
  }
}

// Relies on the Windows numbering, where down, up and double-click follow each other: 0x201, 0x202
// and 0x203 for the left button. Returns 0 for other buttons, which makes Translate drop the
// event.
UINT ButtonMessage(int sdlButton, int kind /*0 down, 1 up, 2 double*/) {
  UINT base = 0;
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: base = WM_LBUTTONDOWN; break;
    case SDL_BUTTON_RIGHT: base = WM_RBUTTONDOWN; break;
    case SDL_BUTTON_MIDDLE: base = WM_MBUTTONDOWN; break;
    default: return 0;
  }
  return base + static_cast<UINT>(kind);
}

}  // namespace

// Returns 0 for a key with no mapping. `extended` may be null; it reports the keys that Windows
// marks with the extended-key bit, such as the arrows and the right Ctrl.
int VirtualKeyFromSdl(int key, int scancode, bool* extended) {
  bool ext = false;
  int vk = 0;
  // Virtual keys for letters and digits are their uppercase ASCII codes, so SDLK_c gives 'A' + 2 =
  // 'C'.
  if (key >= SDLK_a && key <= SDLK_z) vk = 'A' + (key - SDLK_a);
  else if (key >= SDLK_0 && key <= SDLK_9) vk = '0' + (key - SDLK_0);
  else if (key >= SDLK_F1 && key <= SDLK_F12) vk = VK_F1 + (key - SDLK_F1);
  else {
    switch (key) {
      case SDLK_RETURN: vk = VK_RETURN; break;
      case SDLK_KP_ENTER: vk = VK_RETURN; ext = true; break;
      case SDLK_SPACE: vk = VK_SPACE; break;
      case SDLK_LCTRL: vk = VK_CONTROL; break;
      case SDLK_RCTRL: vk = VK_CONTROL; ext = true; break;
      // Both Shift keys give the same result, with no extended flag to tell them apart.
      case SDLK_LSHIFT: case SDLK_RSHIFT: vk = VK_SHIFT; break;
      case SDLK_LALT: vk = VK_MENU; break;
      case SDLK_RALT: vk = VK_MENU; ext = true; break;
      case SDLK_BACKSPACE: vk = VK_BACK; break;
      case SDLK_TAB: vk = VK_TAB; break;
      case SDLK_ESCAPE: vk = VK_ESCAPE; break;
      case SDLK_PAUSE: vk = VK_PAUSE; break;
      case SDLK_PRINTSCREEN: vk = VK_SNAPSHOT; ext = true; break;
      case SDLK_DELETE: vk = VK_DELETE; ext = true; break;
      case SDLK_INSERT: vk = VK_INSERT; ext = true; break;
      case SDLK_HOME: vk = VK_HOME; ext = true; break;
      case SDLK_END: vk = VK_END; ext = true; break;
      case SDLK_PAGEUP: vk = VK_PRIOR; ext = true; break;
      case SDLK_PAGEDOWN: vk = VK_NEXT; ext = true; break;
      case SDLK_LEFT: vk = VK_LEFT; ext = true; break;
      case SDLK_UP: vk = VK_UP; ext = true; break;
      case SDLK_RIGHT: vk = VK_RIGHT; ext = true; break;
      case SDLK_DOWN: vk = VK_DOWN; ext = true; break;
      case SDLK_KP_MULTIPLY: vk = VK_MULTIPLY; break;
      case SDLK_KP_PLUS: vk = VK_ADD; break;
      case SDLK_KP_MINUS: vk = VK_SUBTRACT; break;
      case SDLK_KP_PERIOD: vk = VK_DECIMAL; break;
      case SDLK_KP_DIVIDE: vk = VK_DIVIDE; ext = true; break;
      default:
        // SDL numbers the keypad 1 to 9 and then 0, so 0 needs its own case. Keypad 5 gives
        // VK_NUMPAD0 + 1 + 4.
        if (key >= SDLK_KP_1 && key <= SDLK_KP_9) vk = VK_NUMPAD0 + 1 + (key - SDLK_KP_1);
        else if (key == SDLK_KP_0) vk = VK_NUMPAD0;
        break;
    }
  }
  (void)scancode;
  if (extended) *extended = ext;
  return vk;
}

// Delivers nothing itself: it returns the messages and updates buttons_ and last_. With a null
// target, mouse positions stay unmapped.
TranslatedEvent InputTranslator::Translate(const SDL_Event& e, HWND target) {
  TranslatedEvent out;
  auto post = [&](UINT m, WPARAM w, LPARAM l, std::uint32_t t) { out.posted.push_back(Message{target, m, w, l, t}); };
  auto pos = [&](int x, int y) {
    if (target) target->MapFromSystem(x, y);
    return MakeLParam(x, y);
  };
  switch (e.type) {
    case SDL_MOUSEMOTION:
      post(WM_MOUSEMOVE, buttons_ | ModifierFlags(), pos(e.motion.x, e.motion.y), e.motion.timestamp);
      break;
    case SDL_MOUSEBUTTONDOWN: {
      int b = e.button.button;
      UINT down = ButtonMessage(b, 0);
      // Leaving before last_ is touched means an unsupported button between two left clicks does
      // not spoil their double click.
      if (!down) break;
      // wasDouble stops a double click from starting another one: four quick clicks give single,
      // double, single, double. The distance is checked on each axis separately, in the event's
      // own coordinates.
      bool dbl = target && target->DoubleClicks() && last_.button == b && !last_.wasDouble &&
                 e.button.timestamp - last_.time <= kDoubleClickMs &&
                 std::abs(e.button.x - last_.x) <= kDoubleClickDistance &&
                 std::abs(e.button.y - last_.y) <= kDoubleClickDistance;
      last_ = Press{b, e.button.timestamp, e.button.x, e.button.y, dbl};
      // The flag is set before the message is built, so a press includes its own button in wParam.
      // The release below clears it first and so leaves it out.
      buttons_ |= ButtonFlag(b);
      // The double-click message replaces the second down message instead of following it.
      post(dbl ? down + 2 : down, buttons_ | ModifierFlags(), pos(e.button.x, e.button.y), e.button.timestamp);
      break;
    }
    case SDL_MOUSEBUTTONUP: {
      int b = e.button.button;
      UINT up = ButtonMessage(b, 1);
      if (!up) break;
      buttons_ &= ~ButtonFlag(b);
      post(up, buttons_ | ModifierFlags(), pos(e.button.x, e.button.y), e.button.timestamp);
      break;
    }
    case SDL_MOUSEWHEEL: {
      int notches = e.wheel.y;
      // SDL reports reversed values for a flipped wheel; negating them restores the usual sign.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches == 0) break;
      int x = 0, y = 0;
      // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates, so the position
      // is not mapped to the window.
      SDL_GetGlobalMouseState(&x, &y);
      // The signed distance goes in the high word and the flags in the low word. One notch down is
      // -120, which the 16-bit cast turns into 0xFF88, so the sign cannot spread into higher bits.
      WPARAM w = (static_cast<WPARAM>(static_cast<std::uint16_t>(notches * WHEEL_DELTA)) << 16) |
                 ((buttons_ | ModifierFlags()) & 0xFFFF);
      post(WM_MOUSEWHEEL, w, MakeLParam(x, y), e.wheel.timestamp);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      bool ext = false;
      int vk = VirtualKeyFromSdl(e.key.keysym.sym, e.key.keysym.scancode, &ext);
      if (!vk) break;
      bool down = e.type == SDL_KEYDOWN;
      // The Alt key itself counts as Alt, so its release is still a WM_SYSKEYUP even if the
      // modifier state no longer shows it.
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
      // lParam: repeat count 1, extended-key bit 24, context (Alt) bit 29,
      // previous state bit 30, transition bit 31.
      std::uint32_t l = 1;
      // A repeated Right arrow without Alt gives 1 + bit 24 + bit 30 = 0x41000001; its release
      // adds bit 31 and gives 0xC1000001.
      if (ext) l |= 1u << 24;
      if (alt && vk != VK_MENU) l |= 1u << 29;
      if (!down || e.key.repeat) l |= 1u << 30;
      if (!down) l |= 1u << 31;
      UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
      post(msg, static_cast<WPARAM>(vk), static_cast<LPARAM>(l), e.key.timestamp);
      break;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: post(WM_SYSCOMMAND, SC_CLOSE, 0, e.window.timestamp); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: post(WM_ACTIVATEAPP, 1, 0, e.window.timestamp); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: post(WM_ACTIVATEAPP, 0, 0, e.window.timestamp); break;
        // Sent instead of posted, so the window repaints before the next event is taken.
        case SDL_WINDOWEVENT_EXPOSED: out.sent.push_back(Message{target, WM_PAINT, 0, 0, e.window.timestamp}); break;
        default: break;
      }
      break;
    case SDL_QUIT:
      // A termination request from outside (signal, session end) closes the
      // main window the same way its close button does.
      post(WM_SYSCOMMAND, SC_CLOSE, 0, e.quit.timestamp);
      break;
    default: break;
  }
  return out;
}

namespace {

// Shared by all windows, so a button pressed over one window still counts as held in messages to
// another.
InputTranslator& Translator() {
  static InputTranslator t;
  return t;
}

// Events without a window id, such as SDL_QUIT, and those whose id matches no window go to the
// main window. Null means there is no main window either.
HWND TargetOf(const SDL_Event& e) {
  unsigned id = 0;
  switch (e.type) {
    case SDL_MOUSEMOTION: id = e.motion.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = e.button.windowID; break;
    case SDL_MOUSEWHEEL: id = e.wheel.windowID; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: id = e.key.windowID; break;
    case SDL_WINDOWEVENT: id = e.window.windowID; break;
    default: break;
  }
  HWND w = id ? Window::FromSdlId(id) : nullptr;
  if (!w) w = Window::FromSdlId(0);  // the main window
  return w;
}

void Deliver(const SDL_Event& e) {
  HWND target = TargetOf(e);
  if (!target) return;
  // This must come before the messages are sent: a Show made while handling WM_PAINT would
  // otherwise skip an unchanged image. A size change gets the invalidation but no message.
  if (e.type == SDL_WINDOWEVENT && target->GetScreen() &&
      (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
    target->GetScreen()->Invalidate();
  TranslatedEvent t = Translator().Translate(e, target);
  // Each handler may destroy windows, so the target is checked again before each send.
  for (const Message& m : t.sent)
    if (Window::IsLive(m.hwnd)) m.hwnd->Send(m.message, m.wParam, m.lParam);
  for (const Message& m : t.posted) PostMessage(m.hwnd, m.message, m.wParam, m.lParam);
}

}  // namespace

// Runs until the SDL queue is empty, so events that arrive during delivery are handled too.
void PumpSystemEvents() {
  if (IsHeadless() || !SDL_WasInit(SDL_INIT_VIDEO)) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) Deliver(e);
}

// Delivers one event at most; others stay queued for the next call. Without video it sleeps the
// full time, so a caller's loop does not spin.
void WaitSystemEvents(int ms) {
  if (IsHeadless() || !SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_Delay(static_cast<Uint32>(ms));
    return;
  }
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, ms)) Deliver(e);
}

}  // namespace plat
