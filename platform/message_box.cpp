/*
 * Shows a modal box through SDL, or answers it at once when headless. The flags are turned into a
 * button list by ButtonsFor, and DefaultMessageBoxAnswer picks the default from that same list, so
 * the highlighted button and the headless answer always agree. Headless boxes are added to a list
 * shared under g_mutex, which tests read and clear.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>

#include "platform/text_encoding.h"
#include "platform/window.h"

namespace plat {
namespace {

std::mutex g_mutex;
std::vector<RecordedMessageBox> g_recorded;

struct Button {
  int id;
  const char* label;
};

// The order matters: the default-button flags count positions in this list. A type not named here
// gets a single OK button.
std::vector<Button> ButtonsFor(UINT flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_YESNOCANCEL: return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "Yes"}, {IDNO, "No"}};
    default: return {{IDOK, "OK"}};
  }
}

}  // namespace

int DefaultMessageBoxAnswer(UINT flags) {
  std::vector<Button> buttons = ButtonsFor(flags);
  size_t index = 0;
  if (flags & MB_DEFBUTTON2) index = 1;
  if (flags & MB_DEFBUTTON3) index = 2;
  // A default position beyond the last button falls back to the first: MB_YESNO with MB_DEFBUTTON3
  // gives index 2 of 2 buttons, hence IDYES.
  if (index >= buttons.size()) index = 0;
  return buttons[index].id;
}

int MessageBox(HWND owner, const std::string& textSjis, const std::string& captionSjis, UINT flags) {
  std::string text = SjisToUtf8(textSjis);
  std::string caption = SjisToUtf8(captionSjis);
  int answer = DefaultMessageBoxAnswer(flags);
  if (IsHeadless()) {
    std::fprintf(stderr, "[message box] %s: %s\n", caption.c_str(), text.c_str());
    std::lock_guard<std::mutex> lock(g_mutex);
    // Records the Shift-JIS text as passed in, not the UTF-8 copies made for display.
    g_recorded.push_back(RecordedMessageBox{textSjis, captionSjis, flags, answer});
    return answer;
  }
  std::vector<Button> buttons = ButtonsFor(flags);
  std::vector<SDL_MessageBoxButtonData> data;
  for (const Button& b : buttons) {
    Uint32 bf = 0;
    if (b.id == answer) bf |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    // Escape means Cancel where there is one. A Yes/No box has none, so No takes its place; the
    // size test keeps No from also claiming Escape in a Yes/No/Cancel box.
    if (b.id == IDCANCEL || (b.id == IDNO && buttons.size() == 2)) bf |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back(SDL_MessageBoxButtonData{bf, b.id, b.label});
  }
  Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
  // The icon is a number held in these bits, not a set of flags, so the masked value is compared
  // whole.
  if ((flags & 0xF0) == MB_ICONERROR) kind = SDL_MESSAGEBOX_ERROR;
  else if ((flags & 0xF0) == MB_ICONWARNING) kind = SDL_MESSAGEBOX_WARNING;
  // The struct only borrows its pointers: caption, text and data have to stay alive and unchanged
  // until SDL_ShowMessageBox returns. An owner that is no longer live is replaced by no parent.
  SDL_MessageBoxData box{kind,
                         Window::IsLive(owner) ? owner->SdlWindow() : nullptr,
                         caption.c_str(),
                         text.c_str(),
                         static_cast<int>(data.size()),
                         data.data(),
                         nullptr};
  int pressed = 0;
  // When SDL can't show the box, it is printed and given its default answer, as in the headless
  // case, but not recorded.
  if (SDL_ShowMessageBox(&box, &pressed) != 0) {
    std::fprintf(stderr, "[message box] %s: %s\n", caption.c_str(), text.c_str());
    return answer;
  }
  // Closing the box without a button answers like Escape.
  if (pressed < 0) return (flags & MB_TYPEMASK) == MB_OK ? IDOK : (buttons.size() == 2 && buttons[1].id == IDNO ? IDNO : IDCANCEL);
  return pressed;
}

// Returns a copy made under the lock, so the caller can walk it while other boxes are being
// recorded.
std::vector<RecordedMessageBox> RecordedMessageBoxes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_recorded;
}

void ClearRecordedMessageBoxes() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_recorded.clear();
}

}  // namespace plat
