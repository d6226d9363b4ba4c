/*
 * Feeds hand-made SDL events to plat::InputTranslator and checks the Windows-style messages that
 * come out. Translate returns two lists, posted and sent; most tests go through a helper that
 * expects exactly one posted message and keeps it for a closer look. The translator remembers
 * earlier presses, so the order and the time stamps of the events matter for double clicks and
 * button flags.
 */
#include "platform/input_events.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/window.h"

namespace {

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return plat::DefWindowProc(w, m, wp, lp); }

// The union is zeroed first, so fields not set here read as 0. The time stamp is in milliseconds.
SDL_Event Button(Uint32 type, Uint8 button, int x, int y, Uint32 t) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  e.button.timestamp = t;
  return e;
}

SDL_Event Key(Uint32 type, SDL_Keycode sym, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHeadless(true);
    plat::WindowDesc d;
    d.proc = &Proc;
    d.mainWindow = false;
    window = plat::Window::Create(d);
  }
  void TearDown() override { window->Destroy(); }
  // Returns the message number for a direct comparison and leaves the whole message in last. If
  // nothing was posted, the check fails and last becomes an empty message, so the list is not read
  // past its end.
  UINT One(const SDL_Event& e) {
    plat::TranslatedEvent t = tr.Translate(e, window);
    EXPECT_EQ(t.posted.size(), 1u);
    last = t.posted.empty() ? plat::Message{} : t.posted[0];
    return last.message;
  }
  // Keeps its click and button state through one test; the next test starts with a new fixture and
  // a new translator.
  plat::InputTranslator tr;
  plat::Message last;
  HWND window = nullptr;
};

TEST_F(InputTest, FastSecondPressIsADoubleClick) {
  EXPECT_EQ(One(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10, 1000)), WM_LBUTTONDOWN);
  EXPECT_EQ(last.wParam & MK_LBUTTON, MK_LBUTTON);
  EXPECT_EQ(One(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 10, 1050)), WM_LBUTTONUP);
  // 200 ms after the first press and one pixel off in each direction still counts as the same
  // spot.
  EXPECT_EQ(One(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 11, 9, 1200)), WM_LBUTTONDBLCLK);
  One(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 11, 9, 1250));
  // A third fast press starts a new click rather than a second double.
  EXPECT_EQ(One(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 11, 9, 1300)), WM_LBUTTONDOWN);
}

TEST_F(InputTest, SlowFarOrOtherButtonIsNoDoubleClick) {
  struct Case {
    Uint8 button;
    int x;
    Uint32 t;
    UINT expected;
  };
  // The first press is at x 10 and time 1000. A gap of 500 ms and 2 pixels still makes a double
  // click; 501 ms, 3 pixels or another button does not.
  for (Case c : {Case{SDL_BUTTON_LEFT, 10, 1501, WM_LBUTTONDOWN}, Case{SDL_BUTTON_LEFT, 13, 1100, WM_LBUTTONDOWN},
                 Case{SDL_BUTTON_RIGHT, 10, 1100, WM_RBUTTONDOWN}, Case{SDL_BUTTON_LEFT, 12, 1500, WM_LBUTTONDBLCLK}}) {
    // A new translator for each row keeps the clicks of the row before from counting.
    plat::InputTranslator fresh;
    fresh.Translate(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 10, 10, 1000), window);
    fresh.Translate(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 10, 10, 1010), window);
    auto t = fresh.Translate(Button(SDL_MOUSEBUTTONDOWN, c.button, c.x, 10, c.t), window);
    ASSERT_EQ(t.posted.size(), 1u);
    EXPECT_EQ(t.posted[0].message, c.expected) << c.x << " " << c.t;
  }
}

TEST_F(InputTest, MovesCarryButtonsAndSignedPositions) {
  One(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 5, 5, 10));
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = -20;
  e.motion.y = 700;
  EXPECT_EQ(One(e), WM_MOUSEMOVE);
  // The motion event itself names no button, so the flag must come from the press remembered
  // before it.
  EXPECT_EQ(last.wParam & (MK_LBUTTON | MK_RBUTTON), MK_RBUTTON);
  // Positions are packed as 16-bit halves; read without sign, -20 would appear as 65516.
  EXPECT_EQ(GetXLParam(last.lParam), -20);
  EXPECT_EQ(GetYLParam(last.lParam), 700);
}

TEST_F(InputTest, WheelGivesSignedDeltaOf120PerNotch) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = 1;
  EXPECT_EQ(One(e), WM_MOUSEWHEEL);
  EXPECT_EQ(GetWheelDelta(last.wParam), 120);
  e.wheel.y = -2;
  One(e);
  // Two notches the other way give -2 * 120, so the delta must be read as a signed value.
  EXPECT_EQ(GetWheelDelta(last.wParam), -240);
}

// Reads the packed flags of lParam: bit 24 marks an extended key, bit 30 that the key was already
// down, bit 31 a release. The extended bit is what tells the keypad Enter from the main one, as
// both give VK_RETURN.
TEST_F(InputTest, KeysBecomeVirtualKeysWithRepeatAndExtendedBits) {
  struct Case {
    SDL_Keycode sym;
    int vk;
    bool extended;
  };
  for (Case c : {Case{SDLK_RETURN, VK_RETURN, false}, Case{SDLK_KP_ENTER, VK_RETURN, true},
                 Case{SDLK_SPACE, VK_SPACE, false}, Case{SDLK_LCTRL, VK_CONTROL, false},
                 Case{SDLK_RSHIFT, VK_SHIFT, false}, Case{SDLK_BACKSPACE, VK_BACK, false},
                 Case{SDLK_DELETE, VK_DELETE, true}, Case{SDLK_INSERT, VK_INSERT, true},
                 Case{SDLK_HOME, VK_HOME, true}, Case{SDLK_END, VK_END, true}, Case{SDLK_PAGEUP, VK_PRIOR, true},
                 Case{SDLK_PAGEDOWN, VK_NEXT, true}, Case{SDLK_ESCAPE, VK_ESCAPE, false},
                 Case{SDLK_LEFT, VK_LEFT, true}, Case{SDLK_UP, VK_UP, true}, Case{SDLK_RIGHT, VK_RIGHT, true},
                 Case{SDLK_DOWN, VK_DOWN, true}, Case{SDLK_F1, VK_F1, false}, Case{SDLK_F12, VK_F12, false},
                 Case{SDLK_a, 'A', false}, Case{SDLK_z, 'Z', false}, Case{SDLK_5, '5', false}}) {
    EXPECT_EQ(One(Key(SDL_KEYDOWN, c.sym)), WM_KEYDOWN) << c.sym;
    EXPECT_EQ(static_cast<int>(last.wParam), c.vk) << c.sym;
    EXPECT_EQ((last.lParam >> 24) & 1, c.extended ? 1 : 0) << c.sym;
    EXPECT_EQ((last.lParam >> 30) & 1, 0);
  }
  One(Key(SDL_KEYDOWN, SDLK_SPACE, true));
  EXPECT_EQ((last.lParam >> 30) & 1, 1);  // auto-repeat: the key was down
  EXPECT_EQ(One(Key(SDL_KEYUP, SDLK_SPACE)), WM_KEYUP);
  // On release bits 30 and 31 are both set, which leaves 3 after the shift; the cast to unsigned
  // stops the sign bit from spreading.
  EXPECT_EQ(static_cast<std::uint32_t>(last.lParam) >> 30, 3u);
}

TEST_F(InputTest, WindowEvents) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  EXPECT_EQ(One(e), WM_SYSCOMMAND);
  EXPECT_EQ(last.wParam, SC_CLOSE);
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  EXPECT_EQ(One(e), WM_ACTIVATEAPP);
  EXPECT_EQ(last.wParam, 0u);
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  One(e);
  EXPECT_EQ(last.wParam, 1u);
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  // An exposed window yields a sent message and no posted one, so the helper cannot be used here.
  plat::TranslatedEvent t = tr.Translate(e, window);
  EXPECT_TRUE(t.posted.empty());
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(t.sent[0].message, WM_PAINT);
}

}  // namespace
