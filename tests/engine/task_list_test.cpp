/*
 * Checks a linked list of tasks sorted by priority between a head and a tail sentinel, and the
 * frame cycle that runs and removes them. A frame is BeginFrame, Run(0), Run(1), EndFrame, where
 * the Run argument picks the handler a task registered under that number. Tasks leave by setting
 * m_RemoveRequest, which a pass acts on by unlinking them. Unlinked tasks marked m_Owned then wait
 * in a queue for deletion, while the others stay with the test. Shared string logs and destruction
 * counters make call order and lifetime visible.
 */
#include "engine/task_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A task that records its calls in a shared log and can run a hook.
class RecordingTask : public CTask {
 public:
  RecordingTask(std::string name, std::vector<std::string>* log) : m_Log(log) {
    SetName(std::move(name));
    SetState(0, &RecordingTask::Update);
    SetState(1, &RecordingTask::Draw);
  }
  int Update() {
    m_Log->push_back(GetName() + ".u");
    // Calling an empty std::function throws, so tasks without a hook must skip the call.
    if (onUpdate) onUpdate();
    return 0;
  }
  int Draw() {
    m_Log->push_back(GetName() + ".d");
    return 0;
  }
  std::function<void()> onUpdate;

 private:
  // Not owned: the log must outlive the task's runs, so tests declare it first.
  std::vector<std::string>* m_Log;
};

// Counts destructions of owned tasks.
class CountedTask : public CTask {
 public:
  explicit CountedTask(int* deleted) : m_Deleted(deleted) {}
  // The override requires a virtual CTask destructor, so a delete through a CTask pointer is
  // counted too.
  ~CountedTask() override { ++*m_Deleted; }

 private:
  int* m_Deleted;
};

// Walks m_Next until null, so the result includes both sentinels.
std::vector<std::string> Order(CTaskList& list) {
  std::vector<std::string> names;
  for (CTask* t = list.GetHead(); t; t = t->m_Next) names.push_back(t->GetName());
  return names;
}

TEST(TaskList, EmptyListHasOnlySentinelsAndRunsBothPasses) {
  CTaskList list;
  EXPECT_EQ(Order(list), (std::vector<std::string>{"HeadTask", "TailTask"}));
  list.BeginFrame();
  list.Run(0);
  list.Run(1);
  list.EndFrame();
  EXPECT_EQ(Order(list), (std::vector<std::string>{"HeadTask", "TailTask"}));
  EXPECT_EQ(list.GetHead()->m_Priority, 0u);
  EXPECT_EQ(list.GetTail()->m_Priority, 0xFFFFFFFFu);
}

// B ties with A at 0x80000000 and is linked in front of it; C at 0x10 precedes both. Both passes
// walk that same order.
TEST(TaskList, PriorityOrderAndLaterAddedRunsFirstOnTies) {
  std::vector<std::string> log;
  CTaskList list;
  RecordingTask a("A", &log), b("B", &log), c("C", &log);
  EXPECT_EQ(list.AddTask(&a, 0x80000000u), 0);
  EXPECT_EQ(list.AddTask(&b, 0x80000000u), 0);
  EXPECT_EQ(list.AddTask(&c, 0x10u), 0);
  EXPECT_EQ(Order(list), (std::vector<std::string>{"HeadTask", "C", "B", "A", "TailTask"}));
  list.Run(0);
  list.Run(1);
  EXPECT_EQ(log, (std::vector<std::string>{"C.u", "B.u", "A.u", "C.d", "B.d", "A.d"}));
}

TEST(TaskList, AddTaskReturnCodes) {
  CTaskList list;
  CTask t;
  struct Case {
    std::uint32_t priority;
    int expected;
  };
  // These two priorities belong to the sentinels, so code 1 refuses them and t stays unlinked for
  // the next attempt. 0xFFFFFFFE is the highest value accepted.
  for (Case c : {Case{0xFFFFFFFFu, 1}, Case{0u, 1}}) {
    EXPECT_EQ(list.AddTask(&t, c.priority), c.expected) << c.priority;
    EXPECT_EQ(list.Contains(&t), 0);
  }
  EXPECT_EQ(list.AddTask(&t, 0xFFFFFFFEu), 0);
  EXPECT_EQ(list.AddTask(&t, 5), 2);  // keeps place and priority
  EXPECT_EQ(t.m_Priority, 0xFFFFFFFEu);
  EXPECT_EQ(list.AddTask(nullptr, 5), 1);
}

TEST(TaskList, RemoveRequestInUpdateSkipsDrawOfSameFrame) {
  std::vector<std::string> log;
  CTaskList list;
  RecordingTask a("A", &log);
  a.onUpdate = [&] { a.m_RemoveRequest = 1; };
  list.AddTask(&a, 100);
  list.Run(0);
  EXPECT_EQ(list.Contains(&a), 0);
  list.Run(1);
  EXPECT_EQ(log, (std::vector<std::string>{"A.u"}));
  EXPECT_EQ(a.m_RemoveRequest, 0);
}

TEST(TaskList, ReAddWithPendingRemoveReturns2AndReapingStillUnlinks) {
  std::vector<std::string> log;
  CTaskList list;
  RecordingTask a("A", &log), b("B", &log);
  list.AddTask(&a, 100);
  list.AddTask(&b, 200);
  // A (100) has already run when B (200) flags it, yet the same Run(0) unlinks it before
  // returning. Adding it again meanwhile gives 2 and does not cancel the request.
  b.onUpdate = [&] {
    a.m_RemoveRequest = 1;
    EXPECT_EQ(list.AddTask(&a, 100), 2);
  };
  list.Run(0);
  EXPECT_EQ(list.Contains(&a), 0);
  EXPECT_EQ(list.AddTask(&a, 100), 0);
}

TEST(TaskList, HoldKeepsTaskSilentUntilReapingClearsIt) {
  std::vector<std::string> log;
  CTaskList list;
  RecordingTask a("A", &log);
  list.AddTask(&a, 100);
  a.m_Hold = 1;
  list.Run(0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(list.Contains(&a), 1);
  // A held task still honours a remove request, and reaping resets the hold.
  a.m_RemoveRequest = 1;
  list.Run(0);
  EXPECT_EQ(list.Contains(&a), 0);
  EXPECT_EQ(a.m_Hold, 0);
}

TEST(TaskList, TaskAddedBehindCurrentRunsInSamePassAheadFromNext) {
  std::vector<std::string> log;
  CTaskList list;
  RecordingTask mid("M", &log), behind("Behind", &log), ahead("Ahead", &log);
  list.AddTask(&mid, 100);
  // From M at 100, the walk has yet to reach 200 but is already past 50, so Ahead first runs in
  // the second pass.
  mid.onUpdate = [&] {
    list.AddTask(&behind, 200);
    list.AddTask(&ahead, 50);
    mid.onUpdate = nullptr;
  };
  list.Run(0);
  EXPECT_EQ(log, (std::vector<std::string>{"M.u", "Behind.u"}));
  log.clear();
  list.Run(0);
  EXPECT_EQ(log, (std::vector<std::string>{"Ahead.u", "M.u", "Behind.u"}));
}

TEST(TaskList, RemoveTaskOnSentinelsChangesNothing) {
  CTaskList list;
  EXPECT_EQ(list.RemoveTask(list.GetHead()), 1);
  EXPECT_EQ(list.RemoveTask(list.GetTail()), 2);
  EXPECT_EQ(Order(list), (std::vector<std::string>{"HeadTask", "TailTask"}));
}

TEST(TaskList, OwnedTaskUnlinkedInPass0IsDeletedAtEndOfFrame) {
  int deleted = 0;
  CTaskList list;
  auto* t = new CountedTask(&deleted);
  t->m_Owned = 1;
  list.AddTask(t, 100);
  t->m_RemoveRequest = 1;
  list.BeginFrame();
  list.Run(0);
  EXPECT_EQ(list.PendingDeleteCount(), 1u);
  list.Run(1);
  list.EndFrame();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(list.PendingDeleteCount(), 0u);
}

TEST(TaskList, OwnedTaskUnlinkedInPass1WaitsForALaterFrame) {
  int deleted = 0;
  CTaskList list;
  auto* t = new CountedTask(&deleted);
  t->m_Owned = 1;
  list.AddTask(t, 100);
  list.BeginFrame();
  list.Run(0);
  // Set after Run(0), so Run(1) does the unlinking. This frame's EndFrame leaves the task queued,
  // and the next full frame deletes it.
  t->m_RemoveRequest = 1;
  list.Run(1);
  list.EndFrame();
  EXPECT_EQ(deleted, 0);
  list.BeginFrame();
  list.Run(0);
  list.Run(1);
  list.EndFrame();
  EXPECT_EQ(deleted, 1);
}

TEST(TaskList, DestructorDeletesQueuedTasksOnly) {
  int deleted = 0;
  // Declared outside the block to outlive the list; its own destruction comes after the final
  // count, so 1 means only the queued task was deleted.
  CountedTask linked(&deleted);
  {
    CTaskList list;
    auto* t = new CountedTask(&deleted);
    t->m_Owned = 1;
    list.AddTask(t, 10);
    list.AddTask(&linked, 20);
    t->m_RemoveRequest = 1;
    list.Run(1);  // queued in this pass; not deleted yet
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);
}

TEST(TaskList, RemoveAllUnlinksEverythingAndDeletesOwned) {
  int deleted = 0;
  CTaskList list;
  CountedTask kept(&deleted);
  auto* owned = new CountedTask(&deleted);
  owned->m_Owned = 1;
  list.AddTask(&kept, 10);
  list.AddTask(owned, 20);
  kept.m_RemoveRequest = 1;
  kept.m_Hold = 1;
  list.RemoveAll();
  EXPECT_EQ(Order(list), (std::vector<std::string>{"HeadTask", "TailTask"}));
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(kept.m_RemoveRequest, 0);
  // Unlike reaping in a pass, RemoveAll clears the request but leaves the hold.
  EXPECT_EQ(kept.m_Hold, 1);
}

TEST(Task, ExecuteReturnsRemoveRequestThenHoldThenState) {
  CTask t;
  EXPECT_EQ(t.GetName(), "DefaultName");
  EXPECT_EQ(t.Execute(0), 0);
  // The flag's own value comes back, so 4 rather than 1; the request's 3 then takes precedence
  // over it.
  t.m_Hold = 4;
  EXPECT_EQ(t.Execute(0), 4);
  t.m_RemoveRequest = 3;
  EXPECT_EQ(t.Execute(0), 3);
  EXPECT_EQ(t.Execute(15), 3);
}

}  // namespace
