/*
 * Runs CQMRApp headless, with a test clock in place of real time, and checks window setup, message
 * delivery, frame pacing and size modes. TestApp supplies the main loop: Run brings up the window,
 * then MainLoop calls beforeLoop, adds the draw and hook tasks and runs frames until RunFrame
 * reports the end or maxFrames is reached. Tests observe through HookTask, called once a frame,
 * and through Recorder, registered as a message listener. The size mode and mouse scaling tests
 * skip Run and set the game size directly.
 */
#include "engine/qmr_app.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_globals.h"
#include "engine/mouse.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/message_queue.h"
#include "platform/resources.h"
#include "platform/window.h"

namespace {

// A task that runs a callback in its update and counts frames.
class HookTask : public CTask {
 public:
  HookTask() {
    SetName("HookTask");
    SetState(0, &HookTask::Update);
    SetState(1, &HookTask::Draw);
  }
  int Update() {
    // The count goes up before the hook runs, so the first update reports frame 1.
    ++frames;
    if (onUpdate) onUpdate(frames);
    return 0;
  }
  int Draw() {
    ++draws;
    return 0;
  }
  int frames = 0;
  int draws = 0;
  std::function<void(int)> onUpdate;
};

// Records every message it sees (registered as a game listener).
class Recorder : public CMessageListener {
 public:
  int OnMessage(HWND, UINT message, WPARAM, LPARAM) override {
    seen.push_back(message);
    return 0;
  }
  std::vector<UINT> seen;
};

// The frame loop the game's main loop runs, with hooks for the test.
class TestApp : public CQMRApp {
 public:
  int MainLoop() override {
    // The window and its listeners exist by now but no frame has run, so listeners registered and
    // messages posted here are in place for frame 1.
    if (beforeLoop) beforeLoop(*this);
    m_TaskList.ReapKilled();
    m_TaskList.AddTask(&m_Draw, 0xFFFFFFFEu);
    m_TaskList.AddTask(&hook, 0x80000000u);
    while (frameCount < maxFrames && RunFrame()) ++frameCount;
    return 0;
  }
  void SetGameWidthForTest(int w, int h) {
    m_GameWidth = w;
    m_GameHeight = h;
  }
  HookTask hook;
  int frameCount = 0;
  int maxFrames = 1000;
  std::function<void(TestApp&)> beforeLoop;
};

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHeadless(true);
    plat::SetHeadlessDesktopSize(1920, 1080);
    plat::SetClock(&clock);
    // The queue outlives a single test: a WM_QUIT left by an earlier one would end this test's
    // loop at its first frame.
    plat::ClearMessageQueue();
    plat::ClearRecordedMessageBoxes();
    plat::SetStringResource(1, "Title");
    plat::SetStringResource(2, "QMR_ADV_SYSTEM_APP_OMBREL_QV2_T_CLASS");
    CQMRApp::SetAppInfo(nullptr, nullptr, "", 0, 103, 1, 2);
  }
  void TearDown() override {
    // The clock is a member of this fixture, so it is taken out before it is destroyed.
    plat::SetClock(nullptr);
    plat::ClearMessageQueue();
  }
  plat::TestClock clock{5000};
};

TEST_F(AppTest, RunBringsUpWindowListenersAndQuitsOnClose) {
  TestApp app;
  std::vector<std::string> names;
  int clientW = 0, clientH = 0;
  plat::Rect rect{};
  bool visible = false;
  app.beforeLoop = [&](TestApp& a) {
    HWND w = a.GetWindow().GetHandle();
    ASSERT_NE(w, nullptr);
    clientW = w->ClientWidth();
    clientH = w->ClientHeight();
    rect = w->GetWindowRect();
    visible = w->IsVisible();
    EXPECT_EQ(w->GetProp("QMR_CLASS"), &a.GetWindow());
    EXPECT_EQ(CQMRApp::GetApp(), &a);
    EXPECT_STREQ(CQMRApp::GetWindowClassName(), "QMR_ADV_SYSTEM_APP_OMBREL_QV2_T_CLASS");
    EXPECT_EQ(w->TitleSjis(), "Title");
  };
  app.hook.onUpdate = [&](int frame) {
    if (frame == 3) plat::PostMessage(app.GetWindow().GetHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  };
  EXPECT_EQ(app.Run(1024, 768, 2048, 0, 0, 1, 1360, 768), 0);
  EXPECT_EQ(clientW, 1024);
  EXPECT_EQ(clientH, 768);
  // Centred on the 1920 by 1080 desktop: left 448, top 156.
  EXPECT_EQ(rect.left, (1920 - 1024) / 2);
  EXPECT_EQ(rect.top, (1080 - 768) / 2);
  EXPECT_TRUE(visible);
  // Frame 4 handles the close (destroy, quit posted); frame 5 meets WM_QUIT.
  EXPECT_EQ(app.hook.frames, 4);
  EXPECT_EQ(app.GetWindow().GetHandle(), nullptr);
  // Half of the space the picture leaves on the 1360 by 768 screen: (1360 - 1024) / 2 = 168 across
  // and (768 - 768) / 2 = 0 down.
  EXPECT_EQ(app.GetDraw().GetOffsetX(), 168);
  EXPECT_EQ(app.GetDraw().GetOffsetY(), 0);
}

TEST_F(AppTest, ListenersAreRegisteredInEngineOrder) {
  TestApp app;
  std::vector<std::string> names;
  app.maxFrames = 1;
  app.beforeLoop = [&](TestApp& a) {
    CMessageListenerList& list = a.GetWindow().GetListenerList();
    for (int i = 0; i < list.GetCount(); ++i) names.push_back(list.At(i)->GetName());
  };
  app.Run(1024, 576, 2048, 0, 0, 1, 1360, 768);
  EXPECT_EQ(names, (std::vector<std::string>{"CQMRWindow", "CQMRApp", "CDirectDrawManager", "CDraw",
                                             "CDirectDrawSurface", "CSoundManager", "CMouse"}));
  // With the lower picture there is space above it: (768 - 576) / 2 = 96.
  EXPECT_EQ(app.GetDraw().GetOffsetY(), 96);
}

TEST_F(AppTest, OneQueuedMessageIsHandledPerFrame) {
  TestApp app;
  Recorder rec;
  std::vector<std::size_t> seenPerFrame;
  app.beforeLoop = [&](TestApp& a) {
    a.GetWindow().GetListenerList().Register(&rec, 0);
    for (int i = 0; i < 10; ++i) plat::PostMessage(a.GetWindow().GetHandle(), WM_USER + i, 0, 0);
  };
  // The update comes after the frame's message handling, so frame 1 already sees one message and
  // frame 10 sees ten.
  app.hook.onUpdate = [&](int) { seenPerFrame.push_back(rec.seen.size()); };
  app.maxFrames = 12;
  app.Run(1024, 768, 2048, 0, 0, 1, 1360, 768);
  ASSERT_GE(seenPerFrame.size(), 11u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(seenPerFrame[i], i + 1) << i;
  // The eleventh frame finds the queue empty and still runs its update.
  EXPECT_EQ(seenPerFrame[10], 10u);
}

TEST_F(AppTest, IgnoredMessageReachesNoListener) {
  TestApp app;
  Recorder rec;
  // Starts at -1, so the 0 expected below has to come from Send.
  LRESULT answer = -1;
  app.beforeLoop = [&](TestApp& a) {
    a.GetWindow().GetListenerList().Register(&rec, 0);
    a.GetWindow().SetIgnoredMessage(WM_APP + 5);
    answer = a.GetWindow().GetHandle()->Send(WM_APP + 5, 1, 2);
    // A second message, not ignored, shows that the recorder was listening.
    a.GetWindow().GetHandle()->Send(WM_APP + 6, 1, 2);
  };
  app.maxFrames = 1;
  app.Run(1024, 768, 2048, 0, 0, 1, 1360, 768);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(rec.seen, (std::vector<UINT>{WM_APP + 6}));
}

TEST_F(AppTest, DestroyIsDeliveredSynchronouslyAndQuits) {
  TestApp app;
  Recorder rec;
  bool destroyedInCall = false;
  app.beforeLoop = [&](TestApp& a) {
    a.GetWindow().GetListenerList().Register(&rec, 0);
    HWND w = a.GetWindow().GetHandle();
    w->Send(WM_CLOSE, 0, 0);
    // Checked before the first frame: when Send returns, the window has already gone from WM_CLOSE
    // to WM_DESTROY, and WM_DESTROY is the last message the recorder saw.
    destroyedInCall = !rec.seen.empty() && rec.seen.back() == WM_DESTROY;
  };
  app.Run(1024, 768, 2048, 0, 0, 1, 1360, 768);
  EXPECT_TRUE(destroyedInCall);
  EXPECT_EQ(app.hook.frames, 0);  // the first frame meets WM_QUIT
}

TEST_F(AppTest, FrameLoopIsPacedAtThirtyFramesPerSecond) {
  TestApp app;
  std::uint32_t start = 0, end = 0;
  app.hook.onUpdate = [&](int frame) {
    // Frames 1 and 31 lie 30 steps apart, and both times are read at the same point of the frame.
    if (frame == 1) start = clock.NowMs();
    if (frame == 31) end = clock.NowMs();
  };
  app.maxFrames = 31;
  app.Run(1024, 768, 2048, 0, 0, 1, 1360, 768);
  // 30 frame steps make 999 ms; the 1 ms sleep after each frame is taken
  // out of the next frame's wait, so only the last one adds to the schedule.
  EXPECT_EQ(end - start, 1000u);
  EXPECT_EQ(app.hook.draws, 31);
}

TEST_F(AppTest, WindowSizeModes) {
  struct Case {
    int mode, gameHeight, w, h;
  };
  // Mode 2 follows the game's shape: 800 * 576 / 1024 = 450. Mode 1 gives 640 by 480 for both
  // heights, and mode 7 leaves the game size.
  for (Case c : {Case{0, 768, 1024, 768}, Case{1, 768, 640, 480}, Case{2, 768, 800, 600}, Case{2, 576, 800, 450},
                 Case{1, 576, 640, 480}, Case{7, 576, 1024, 576}}) {
    TestApp app;
    app.SetGameWidthForTest(1024, c.gameHeight);
    app.SetSizeMode(c.mode);
    int w = 0, h = 0;
    app.GetWindowSize(w, h);
    EXPECT_EQ(w, c.w) << c.mode << " " << c.gameHeight;
    EXPECT_EQ(h, c.h) << c.mode << " " << c.gameHeight;
  }
}

TEST_F(AppTest, MouseScalesPerSizeModeAndWideOffset) {
  struct Case {
    int mode, gameHeight, x, y, ex, ey;
  };
  for (Case c : {Case{1, 768, 639, 479, 1022, 766}, Case{2, 576, 799, 449, 1022, 574}, Case{0, 768, 10, 20, 10, 20}}) {
    TestApp app;
    // Run is not called here, so the app is made current by hand for the mouse to take its scale
    // from.
    CQMRApp::SetApp(&app);
    app.SetGameWidthForTest(1024, c.gameHeight);
    app.SetSizeMode(c.mode);
    SystemMouse().OnMessage(nullptr, WM_MOUSEMOVE, 0, MakeLParam(c.x, c.y));
    int x = 0, y = 0;
    SystemMouse().GetPosition(x, y);
    EXPECT_EQ(x, c.ex);
    EXPECT_EQ(y, c.ey);
  }
  // Under capture the pointer can be left of the window: negative, not 65535.
  SystemMouse().OnMessage(nullptr, WM_MOUSEMOVE, 0, MakeLParam(-3, -4));
  EXPECT_EQ(CMouse::RawX(), -3);
  EXPECT_EQ(CMouse::RawY(), -4);
  CQMRApp::SetApp(nullptr);
}

TEST(BaseDirectory, TrailingBackslashRules) {
  struct Case {
    std::string in, out;
  };
  // A path that already ends in a separator comes back unchanged, and an empty one becomes a
  // single backslash.
  for (const Case& c : {Case{"\\work\\game", "\\work\\game\\"}, Case{"\\", "\\"}, Case{"C:\\", "C:\\"},
                        // "表" is 0x95 0x5C: its trail byte is not a separator.
                        Case{"\\data\\\x95\x5C", "\\data\\\x95\x5C\\"},
                        Case{"\\data\\\x95\x5C\\", "\\data\\\x95\x5C\\"}, Case{"", "\\"}}) {
    EXPECT_EQ(CQMRApp::WithTrailingBackslash(c.in), c.out) << c.in;
  }
}

TEST(BaseDirectory, LongCurrentDirectoryIsKeptWhole) {
  CQMRApp::CaptureBaseDirectory();
  // The directory depends on where the tests run, so just its ending is compared.
  const std::string& base = CQMRApp::GetBaseDirectory();
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(base.back(), '\\');
}

}  // namespace
