// Modal message boxes. With a display: SDL's message box. Headless: the box is
// printed to stderr, recorded for tests and answered with its default button
// at once, so nothing ever waits for a person.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.h"

namespace plat {

struct RecordedMessageBox {
  std::string textSjis;
  std::string captionSjis;
  UINT flags;
  int answer;
};

// Shows a box with Shift-JIS text; flags and answer use the MB_ and ID values.
int MessageBox(HWND owner, const std::string& textSjis, const std::string& captionSjis, UINT flags);

// The default answer of a box with these flags.
int DefaultMessageBoxAnswer(UINT flags);

// Headless boxes shown so far, oldest first; and clearing them.
std::vector<RecordedMessageBox> RecordedMessageBoxes();
void ClearRecordedMessageBoxes();

}  // namespace plat
