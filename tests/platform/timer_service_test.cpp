/*
 * Tests one-shot timers in two ways. In manual mode a test clock is moved by hand and RunDue fires
 * whatever is due, so each fire time is exact. In threaded mode the service calls back on its own
 * thread and the test waits for the count. Callbacks are plain functions, so each finds its state
 * through a pointer carried in the integer user argument.
 */
#include "platform/timer_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace {

struct Ctx {
  // Lets a callback arm or kill timers on the service that is running it.
  plat::TimerService* service;
  std::vector<std::uint32_t> fired;  // fire times
  // Rearm lowers this on each call, so a value of 3 gives four fires in all.
  int rearms = 0;
  std::uint32_t selfId = 0;
};

void Record(std::uint32_t, std::uint32_t, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
  auto* c = reinterpret_cast<Ctx*>(user);
  c->fired.push_back(plat::NowMs());
}

void Rearm(std::uint32_t, std::uint32_t, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
  auto* c = reinterpret_cast<Ctx*>(user);
  c->fired.push_back(plat::NowMs());
  if (c->rearms-- > 0) c->service->SetOneShot(500, &Rearm, user);
}

void KillsItself(std::uint32_t id, std::uint32_t, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
  auto* c = reinterpret_cast<Ctx*>(user);
  c->fired.push_back(plat::NowMs());
  // Already fired: killing its own id is harmless and reports nothing pending.
  EXPECT_FALSE(c->service->Kill(id));
}

class TimerTest : public ::testing::Test {
 protected:
  // The clock is installed before a test body builds its service, so time starts at 100.
  void SetUp() override { plat::SetClock(&clock); }
  void TearDown() override { plat::SetClock(nullptr); }
  plat::TestClock clock{100};
};

TEST_F(TimerTest, OneShotFiresOnceWhenDue) {
  plat::TimerService s(plat::TimerService::Mode::Manual);
  Ctx c{&s, {}, 0, 0};
  std::uint32_t id = s.SetOneShot(500, &Record, reinterpret_cast<std::uintptr_t>(&c));
  EXPECT_NE(id, 0u);
  // Armed at 100 for 500, the timer is due at 600: nothing runs at 599, and it fires at exactly
  // 600.
  clock.Advance(499);
  EXPECT_EQ(s.RunDue(), 0);
  clock.Advance(1);
  EXPECT_EQ(s.RunDue(), 1);
  clock.Advance(1000);
  EXPECT_EQ(s.RunDue(), 0);
  EXPECT_EQ(c.fired, (std::vector<std::uint32_t>{600}));
}

TEST_F(TimerTest, CallbackRearmsItselfAndChainEnds) {
  plat::TimerService s(plat::TimerService::Mode::Manual);
  Ctx c{&s, {}, 0, 0};
  c.rearms = 3;
  s.SetOneShot(500, &Rearm, reinterpret_cast<std::uintptr_t>(&c));
  // Ten steps outlast the four fires, so the later steps show that the chain has stopped.
  for (int i = 0; i < 10; ++i) {
    clock.Advance(500);
    s.RunDue();
  }
  EXPECT_EQ(c.fired, (std::vector<std::uint32_t>{600, 1100, 1600, 2100}));
  EXPECT_EQ(s.PendingCount(), 0u);
}

TEST_F(TimerTest, KillBeforeDueAndSelfKill) {
  plat::TimerService s(plat::TimerService::Mode::Manual);
  Ctx c{&s, {}, 0, 0};
  std::uint32_t a = s.SetOneShot(10, &Record, reinterpret_cast<std::uintptr_t>(&c));
  s.SetOneShot(10, &KillsItself, reinterpret_cast<std::uintptr_t>(&c));
  // Kill reports whether the timer was still pending, so the second call returns false.
  EXPECT_TRUE(s.Kill(a));
  EXPECT_FALSE(s.Kill(a));
  clock.Advance(10);
  EXPECT_EQ(s.RunDue(), 1);
  EXPECT_EQ(c.fired.size(), 1u);
  EXPECT_EQ(s.SetOneShot(1, nullptr, 0), 0u);
}

TEST_F(TimerTest, ClockWrapDoesNotStallTimers) {
  // The due time wraps to 0x100, which is numerically below the start time; a plain comparison of
  // the two would fire too early.
  clock.Set(0xFFFFFF00u);
  plat::TimerService s(plat::TimerService::Mode::Manual);
  Ctx c{&s, {}, 0, 0};
  s.SetOneShot(0x200, &Record, reinterpret_cast<std::uintptr_t>(&c));
  clock.Advance(0x1FF);
  EXPECT_EQ(s.RunDue(), 0);
  clock.Advance(1);
  EXPECT_EQ(s.RunDue(), 1);
}

// The threaded service runs callbacks on its own thread, one at a time.
struct Serial {
  std::mutex m;
  std::condition_variable cv;
  std::atomic<int> inside{0};
  std::atomic<int> overlap{0};
  int done = 0;
};

void SerialCb(std::uint32_t, std::uint32_t, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
  auto* s = reinterpret_cast<Serial*>(user);
  // fetch_add returns the count before the call, so anything but 0 means another callback is still
  // inside.
  if (s->inside.fetch_add(1) != 0) s->overlap++;
  s->inside.fetch_sub(1);
  // Locked only after the overlap check, since holding the mutex earlier would itself serialise
  // the callbacks and hide an overlap.
  std::lock_guard<std::mutex> l(s->m);
  ++s->done;
  s->cv.notify_all();
}

TEST(TimerThread, DueCallbacksRunSerialisedOnTheTimerThread) {
  plat::TimerService s(plat::TimerService::Mode::Threaded);
  Serial st;
  for (int i = 0; i < 50; ++i) s.SetOneShot(0, &SerialCb, reinterpret_cast<std::uintptr_t>(&st));
  // The wait releases the mutex so callbacks can count, and tests the predicate first, so
  // callbacks that finished earlier are not missed.
  std::unique_lock<std::mutex> l(st.m);
  ASSERT_TRUE(st.cv.wait_for(l, std::chrono::seconds(30), [&] { return st.done == 50; }));
  EXPECT_EQ(st.overlap.load(), 0);
}

}  // namespace
