/*
 * Runs a table of button flags through MessageBox in headless mode, then checks the returned
 * answers and the recorded boxes.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include "platform/window.h"

namespace {

TEST(MessageBox, HeadlessBoxIsRecordedAndAnsweredWithItsDefault) {
  plat::SetHeadless(true);
  // The record outlives a single test, so it is emptied to make the exact count of 7 below hold.
  plat::ClearRecordedMessageBoxes();
  struct Case {
    UINT flags;
    int answer;
  };
  // The default flag picks a button by position: the second of MB_YESNO is IDNO. MB_OK has no
  // second button, so MB_DEFBUTTON2 falls back to IDOK there.
  for (Case c : {Case{MB_OK, IDOK}, Case{MB_YESNO, IDYES}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
                 Case{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}, Case{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                 Case{MB_OK | MB_DEFBUTTON2, IDOK}, Case{MB_ICONERROR, IDOK}}) {
    EXPECT_EQ(plat::MessageBox(nullptr, "text", "cap", c.flags), c.answer) << c.flags;
  }
  auto boxes = plat::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 7u);
  EXPECT_EQ(boxes[0].textSjis, "text");
  EXPECT_EQ(boxes[0].captionSjis, "cap");
  EXPECT_EQ(boxes[2].answer, IDNO);
}

}  // namespace
