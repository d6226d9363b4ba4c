/*
 * Checks posting, fetching and dispatching of window messages with a window procedure that records
 * what reaches it. The fixture creates a headless window, and its procedure appends to the vector
 * behind g_seen before passing the message on to DefWindowProc. Tests post to the queue, take
 * messages out with PeekMessage or GetMessage, dispatch them and look at the record. The queue and
 * g_seen are global, so the fixture resets them around each test.
 */
#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/window.h"

namespace {

std::vector<plat::Message>* g_seen = nullptr;
void* g_createParams = nullptr;

LRESULT RecordProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (g_seen) g_seen->push_back(plat::Message{w, m, wp, lp, 0});
  // Only WM_CREATE has its lParam read as a CreateStruct here; for other messages the cast would
  // be wrong.
  if (m == WM_CREATE) g_createParams = reinterpret_cast<plat::CreateStruct*>(lp)->createParams;
  return plat::DefWindowProc(w, m, wp, lp);
}

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHeadless(true);
    plat::ClearMessageQueue();
    g_seen = &seen;
    plat::WindowDesc d;
    d.proc = &RecordProc;
    window = plat::Window::Create(d);
    ASSERT_NE(window, nullptr);
    // Creating the window has already sent messages to the recorder, and tests expect to see only
    // their own.
    seen.clear();
  }
  void TearDown() override {
    // A test may have destroyed the window, so the handle is checked before it is dereferenced.
    // The queue is cleared afterwards because destroying the main window posts a quit.
    if (plat::Window::IsLive(window)) window->Destroy();
    plat::ClearMessageQueue();
    g_seen = nullptr;
  }
  std::vector<plat::Message> seen;
  HWND window = nullptr;
};

TEST_F(QueueTest, CreationMessagesAreSentSynchronouslyWithTheCreateParams) {
  std::vector<plat::Message> local;
  g_seen = &local;
  int marker = 0;
  plat::WindowDesc d;
  d.proc = &RecordProc;
  d.createParams = &marker;
  // A main window would post WM_QUIT when destroyed, and the queue count checked below would not
  // be 0.
  d.mainWindow = false;
  HWND w = plat::Window::Create(d);
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0].message, WM_NCCREATE);
  EXPECT_EQ(local[1].message, WM_CREATE);
  EXPECT_EQ(g_createParams, &marker);
  w->Destroy();
  EXPECT_EQ(local.back().message, WM_NCDESTROY);
  EXPECT_EQ(plat::QueuedMessageCount(), 0u);  // not the main window: no quit
  // This must happen before local goes away, since TearDown destroys the fixture window and its
  // messages are recorded through g_seen.
  g_seen = &seen;
}

TEST_F(QueueTest, PeekWithoutRemoveThenGetInOrder) {
  plat::PostMessage(window, WM_USER, 1, 2);
  plat::PostMessage(window, WM_USER + 1, 3, 4);
  plat::Message m;
  ASSERT_TRUE(plat::PeekMessage(m, false));
  EXPECT_EQ(m.message, WM_USER);
  // Peeking with false leaves the message queued, so the next GetMessage returns the same one.
  EXPECT_EQ(plat::QueuedMessageCount(), 2u);
  ASSERT_TRUE(plat::GetMessage(m));
  EXPECT_EQ(m.message, WM_USER);
  ASSERT_TRUE(plat::GetMessage(m));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(plat::PeekMessage(m, false));
}

TEST_F(QueueTest, ConsecutiveMovesMergeIntoTheLatest) {
  plat::PostMessage(window, WM_MOUSEMOVE, 0, MakeLParam(1, 1));
  plat::PostMessage(window, WM_MOUSEMOVE, 0, MakeLParam(2, 2));
  plat::PostMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(2, 2));
  plat::PostMessage(window, WM_MOUSEMOVE, 0, MakeLParam(3, 3));
  plat::PostMessage(window, WM_MOUSEMOVE, 0, MakeLParam(4, 5));
  // Five posts leave three messages: (1,1) merges into (2,2) and (3,3) into (4,5), while the
  // button press between them keeps the two groups apart.
  ASSERT_EQ(plat::QueuedMessageCount(), 3u);
  plat::Message m;
  plat::GetMessage(m);
  EXPECT_EQ(m.lParam, MakeLParam(2, 2));
  plat::GetMessage(m);
  EXPECT_EQ(m.message, WM_LBUTTONDOWN);
  plat::GetMessage(m);
  EXPECT_EQ(GetXLParam(m.lParam), 4);
  EXPECT_EQ(GetYLParam(m.lParam), 5);
}

TEST_F(QueueTest, CloseCommandDestroysMainWindowAndPostsQuit) {
  plat::PostMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  plat::Message m;
  ASSERT_TRUE(plat::GetMessage(m));
  // One dispatch runs the whole chain: DefWindowProc turns the close command into WM_CLOSE, and
  // its default handling destroys the window.
  plat::DispatchMessage(m);
  std::vector<UINT> ids;
  for (auto& s : seen) ids.push_back(s.message);
  EXPECT_EQ(ids, (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(plat::Window::IsLive(window));
  // GetMessage returns false for WM_QUIT but still fills in m.
  EXPECT_FALSE(plat::GetMessage(m));  // WM_QUIT
  EXPECT_EQ(m.message, WM_QUIT);
}

TEST_F(QueueTest, MessagesForADestroyedWindowAreDropped) {
  plat::PostMessage(window, WM_USER, 0, 0);
  HWND stale = window;
  window->Destroy();
  plat::ClearMessageQueue();  // the quit of the main window
  plat::PostMessage(stale, WM_USER, 0, 0);
  plat::Message m;
  // The dead handle can still be posted to and fetched; it is DispatchMessage that ends the matter
  // with a result of 0.
  ASSERT_TRUE(plat::GetMessage(m));
  EXPECT_EQ(plat::DispatchMessage(m), 0);
}

TEST_F(QueueTest, KeyStateFollowsDispatchedKeys) {
  plat::PostMessage(window, WM_KEYDOWN, VK_CONTROL, 1);
  plat::Message m;
  plat::GetMessage(m);
  plat::DispatchMessage(m);
  // The state is read after the key message was fetched and dispatched. Bit 0x8000 means that the
  // key is down.
  EXPECT_NE(plat::GetKeyState(VK_CONTROL) & 0x8000, 0);
  plat::PostMessage(window, WM_KEYUP, VK_CONTROL, 1);
  plat::GetMessage(m);
  plat::DispatchMessage(m);
  EXPECT_EQ(plat::GetKeyState(VK_CONTROL) & 0x8000, 0);
}

}  // namespace
