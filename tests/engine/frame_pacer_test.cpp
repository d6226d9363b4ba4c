/*
 * Runs CFramePacer and CTimePeriod on a test clock that the fixture installs before each test and
 * takes out afterwards. The pacer's sleeps move that clock forward, so the tests can expect exact
 * milliseconds.
 */
#include "engine/frame_pacer.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

class FramePacerTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetClock(&clock); }
  void TearDown() override { plat::SetClock(nullptr); }
  plat::TestClock clock{1000};
};

TEST_F(FramePacerTest, PeriodsAreFixedPoint) {
  CFramePacer p;
  EXPECT_EQ(p.GetFps(), 60u);
  // Milliseconds in 16.16 fixed point, rounded down: 65536 * 1000 / 60 = 1092266.67.
  EXPECT_EQ(p.GetPeriod(), 1092266u);
  p.SetFps(30);
  EXPECT_EQ(p.GetPeriod(), 2184533u);
}

TEST_F(FramePacerTest, ThirtyFramesAddUpTo999Ms) {
  CFramePacer p;
  p.SetFps(30);
  std::uint32_t start = clock.NowMs();
  std::vector<std::uint32_t> steps;
  for (int i = 0; i < 30; ++i) {
    std::uint32_t before = clock.NowMs();
    p.Tick();
    steps.push_back(clock.NowMs() - before);
  }
  // Thirty periods of 2184533 make 65535990, just short of 1000 * 65536, hence 999. The fraction
  // carries over between frames: three periods end at 99 ms and four at 133, so steps[3] is 34.
  EXPECT_EQ(clock.NowMs() - start, 999u);
  EXPECT_EQ(steps[0], 33u);
  EXPECT_EQ(steps[3], 34u);
}

TEST_F(FramePacerTest, LateFrameTakesLatenessOutOfNextSleep) {
  CFramePacer p;
  p.SetFps(30);
  clock.Advance(40);  // 7 ms late for a 33 ms step
  std::uint64_t slept = clock.SleptMs();
  p.Tick();
  EXPECT_EQ(clock.SleptMs(), slept);  // no sleep
  EXPECT_EQ(p.GetTarget(), clock.NowMs() - 7);
  p.Tick();  // next step 33, 7 already spent
  EXPECT_EQ(clock.SleptMs() - slept, 26u);
}

TEST_F(FramePacerTest, LongStallRestartsScheduleFromNow) {
  CFramePacer p;
  p.SetFps(30);
  clock.Advance(300);
  p.Tick();
  // The missed frames are dropped, not caught up, so the next tick waits a full step.
  EXPECT_EQ(p.GetTarget(), clock.NowMs());
  std::uint64_t slept = clock.SleptMs();
  p.Tick();
  EXPECT_EQ(clock.SleptMs() - slept, 33u);
}

TEST_F(FramePacerTest, ZeroFpsNeverSleepsAndKeepsPeriod) {
  CFramePacer p;
  p.SetFps(30);
  p.SetFps(0);
  EXPECT_EQ(p.GetPeriod(), 2184533u);
  for (int i = 0; i < 10; ++i) p.Tick();
  EXPECT_EQ(clock.SleepCount(), 0u);
}

TEST_F(FramePacerTest, ClockWrapIsHarmless) {
  clock.Set(0xFFFFFFF0u);
  CFramePacer p;
  p.SetFps(30);
  p.Tick();
  // The sum wraps to 17, so times must be compared by unsigned difference.
  EXPECT_EQ(clock.NowMs(), 0xFFFFFFF0u + 33u);
  EXPECT_EQ(clock.SleptMs(), 33u);
}

TEST_F(FramePacerTest, CoarseTimerSelectsTickCount) {
  struct Case {
    std::uint32_t periodMin;
    int fine;
  };
  for (Case c : {Case{1, 1}, Case{9, 1}, Case{10, 0}, Case{15, 0}}) {
    CTimePeriod tp(plat::TimerCaps{c.periodMin, 1000});
    EXPECT_EQ(CTimePeriod::IsFineClock(), c.fine) << c.periodMin;
    EXPECT_EQ(CTimePeriod::GetCaps().periodMin, 1u);
  }
  clock.Set(1005);
  CTimePeriod coarse(plat::TimerCaps{10, 1000});
  // 1005 % 16 is 13, so an unrounded clock reading would fail here.
  EXPECT_EQ(GetTime() % 16, 0u);
  CTimePeriod fine(plat::TimerCaps{1, 1000});
  // The newer CTimePeriod decides the clock source even though the coarse one is still alive.
  EXPECT_EQ(GetTime(), 1005u);
}

}  // namespace
