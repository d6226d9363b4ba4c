/*
 * Checks how CMessageListenerList delivers messages while its entries are held, removed, added or
 * destroyed. Probe objects record what they receive, and their hooks change the list in the middle
 * of a dispatch. The list works with pointers to listeners owned by the tests. SetRemoved only
 * marks a listener; the entry goes away in Purge or in the course of a Dispatch.
 */
#include "engine/message_listener.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/window.h"

namespace {

class Probe : public CMessageListener {
 public:
  explicit Probe(int answer = 0) : m_Answer(answer) {}
  int OnMessage(HWND, UINT message, WPARAM, LPARAM) override {
    // Recorded before the hook runs, so the message is listed even if the hook starts a nested
    // dispatch.
    received.push_back(message);
    if (hook) hook(message);
    return m_Answer;
  }
  std::vector<UINT> received;
  // Left empty in most probes; calling an empty std::function would throw, hence the check in
  // OnMessage.
  std::function<void(UINT)> hook;

 private:
  int m_Answer;
};

TEST(MessageListenerList, DispatchStopsAtFirstNonZeroAnswer) {
  CMessageListenerList list;
  Probe a(0), b(7), c(0);
  list.Register(&a, 1);
  list.Register(&b, 0);
  list.Register(&c, 0);
  // The 0 from a lets the walk go on; the 7 from b ends it and becomes the result, so c sees
  // nothing.
  EXPECT_EQ(list.Dispatch(nullptr, WM_USER, 0, 0), 7);
  EXPECT_EQ(a.received.size(), 1u);
  EXPECT_EQ(b.received.size(), 1u);
  EXPECT_TRUE(c.received.empty());
}

TEST(MessageListenerList, CapacityIs256AndFreesAfterPurge) {
  CMessageListenerList list;
  std::vector<std::unique_ptr<Probe>> probes;
  for (int i = 0; i < 256; ++i) {
    // The list keeps raw addresses, so each probe has its own heap block that stays put when the
    // vector grows.
    probes.push_back(std::make_unique<Probe>());
    ASSERT_EQ(list.Register(probes.back().get(), 0), 1);
  }
  Probe extra;
  EXPECT_EQ(list.Register(&extra, 0), 0);
  list.Dispatch(nullptr, WM_USER, 0, 0);
  EXPECT_TRUE(extra.received.empty());
  // Marking and purging one entry takes the count from 256 to 255, which makes room for the extra
  // probe refused above.
  probes[10]->SetRemoved(1);
  list.Purge();
  EXPECT_EQ(list.GetCount(), 255);
  EXPECT_EQ(list.Register(&extra, 0), 1);
}

TEST(MessageListenerList, RegisteringTwiceKeepsOneEntryAndClearsRemoved) {
  CMessageListenerList list;
  Probe a;
  list.Register(&a, 1);
  a.SetRemoved(1);
  EXPECT_EQ(list.Register(&a, 0), 1);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(a.IsRemoved(), 0);
  // The second call passes 0, but the flag from the first registration stays.
  EXPECT_EQ(a.GetRegistrationFlag(), 1);
  list.Dispatch(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(a.received.size(), 1u);
}

TEST(MessageListenerList, SelfRemovalLetsMessageGoOnAndDropsListener) {
  CMessageListenerList list;
  Probe a, b;
  a.hook = [&](UINT) { a.SetRemoved(1); };
  list.Register(&a, 0);
  list.Register(&b, 0);
  list.Dispatch(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(b.received.size(), 1u);
  // No Purge is called here: Dispatch itself drops the marked entry.
  EXPECT_FALSE(list.Contains(&a));
  EXPECT_EQ(list.GetCount(), 1);
  list.Dispatch(nullptr, WM_USER + 1, 0, 0);
  EXPECT_EQ(a.received.size(), 1u);
}

TEST(MessageListenerList, PurgeClearsHoldOnlyForGameListeners) {
  CMessageListenerList list;
  Probe engineSide, gameSide;
  list.Register(&engineSide, 1);
  list.Register(&gameSide, 0);
  for (Probe* p : {&engineSide, &gameSide}) {
    p->SetHold(1);
    p->SetRemoved(1);
  }
  // Both entries leave the list, but only the one registered with flag 0 loses its hold. The
  // removed mark is cleared too, so engineSide could be registered again without still counting as
  // removed.
  list.Purge();
  EXPECT_EQ(engineSide.GetHold(), 1);
  EXPECT_EQ(gameSide.GetHold(), 0);
  EXPECT_EQ(engineSide.IsRemoved(), 0);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(MessageListenerList, HeldListenerIsSkippedButStays) {
  CMessageListenerList list;
  Probe a;
  list.Register(&a, 0);
  a.SetHold(1);
  list.Dispatch(nullptr, WM_USER, 0, 0);
  EXPECT_TRUE(a.received.empty());
  EXPECT_TRUE(list.Contains(&a));
}

TEST(MessageListenerList, ListenerRegisteredDuringDispatchSeesThatMessage) {
  CMessageListenerList list;
  Probe a, late;
  // The new entry joins behind the one being visited, so the walk must follow the list's current
  // end and not a count taken at the start.
  a.hook = [&](UINT) { list.Register(&late, 0); };
  list.Register(&a, 0);
  list.Dispatch(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(late.received.size(), 1u);
}

// A nested dispatch (a modal loop inside a handler) that removes the listener
// the outer walk stands on must not break the outer walk.
TEST(MessageListenerList, NestedDispatchKeepsOuterWalkSafe) {
  CMessageListenerList list;
  Probe a, b, c;
  a.hook = [&](UINT m) {
    if (m == WM_USER) {
      a.SetRemoved(1);
      b.SetRemoved(1);
      // The nested call drops a and b and gives WM_USER + 1 to c while the outer walk still stands
      // on a. That moves c from index 2 to 0, so an outer walk that simply stepped to index 1
      // would miss it. The expected order for c is therefore the nested message first, then
      // WM_USER.
      list.Dispatch(nullptr, WM_USER + 1, 0, 0);
    }
  };
  list.Register(&a, 0);
  list.Register(&b, 0);
  list.Register(&c, 0);
  list.Dispatch(nullptr, WM_USER, 0, 0);
  EXPECT_TRUE(b.received.empty());
  EXPECT_EQ(c.received, (std::vector<UINT>{WM_USER + 1, WM_USER}));
  EXPECT_FALSE(list.Contains(&a));
  EXPECT_FALSE(list.Contains(&b));
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(MessageListenerList, DestroyedListenerLeavesTheRegistry) {
  CMessageListenerList list;
  Probe keep;
  {
    Probe gone;
    list.Register(&gone, 0);
    list.Register(&keep, 0);
    EXPECT_EQ(list.GetCount(), 2);
  }
  // Probe has no destructor of its own, so the base class takes the listener out of the list.
  EXPECT_EQ(list.GetCount(), 1);
  list.Dispatch(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(keep.received.size(), 1u);
}

TEST(MessageListenerList, DestroyedDuringDispatchIsNotCalled) {
  CMessageListenerList list;
  Probe a;
  auto victim = std::make_unique<Probe>();
  // Destroys the next listener before the walk reaches it; a pointer fetched in advance would
  // dangle.
  a.hook = [&](UINT) { victim.reset(); };
  list.Register(&a, 0);
  list.Register(victim.get(), 0);
  list.Dispatch(nullptr, WM_USER, 0, 0);
  EXPECT_EQ(list.GetCount(), 1);
}

// Unhandled messages: default processing for an ordinary window, 0 for a
// dialog. WM_NCCREATE's default answer (1) shows which one ran.
LRESULT NullProc(HWND, UINT, WPARAM, LPARAM) { return 1; }

TEST(MessageListenerList, UnhandledGetsDefaultProcessingOrZeroForDialogs) {
  plat::SetHeadless(true);
  CMessageListenerList list;
  EXPECT_EQ(list.Dispatch(nullptr, WM_NCCREATE, 0, 0), 1);
  plat::WindowDesc desc;
  desc.proc = &NullProc;
  desc.dialog = true;
  desc.mainWindow = false;
  HWND dialog = plat::Window::Create(desc);
  ASSERT_NE(dialog, nullptr);
  // NullProc would answer 1, as default processing does, so 0 shows that neither supplied the
  // result.
  EXPECT_EQ(list.Dispatch(dialog, WM_NCCREATE, 0, 0), 0);
  dialog->Destroy();
}

TEST(MessageListener, DefaultsAndName) {
  Probe p;
  EXPECT_EQ(p.GetName(), "Default Name");
  EXPECT_EQ(p.IsRemoved(), 0);
  EXPECT_EQ(p.GetHold(), 0);
  EXPECT_EQ(p.GetRegistrationFlag(), 0);
}

}  // namespace
