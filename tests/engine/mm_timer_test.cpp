/*
 * Arms a CMmTimer on a test clock and a manually run timer service, and checks that its callback
 * stays silent after Kill and after destruction.
 */
#include "engine/mm_timer.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

int g_fired = 0;
void Count(std::uint32_t, std::uint32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t) { ++g_fired; }

TEST(MmTimer, StartStoresIdAndKillDisarms) {
  plat::TestClock clock(0);
  plat::SetClock(&clock);
  plat::TimerService service(plat::TimerService::Mode::Manual);
  plat::SetTimers(&service);
  g_fired = 0;
  {
    CMmTimer t;
    EXPECT_EQ(t.GetId(), 0u);
    std::uint32_t id = t.Start(500, &Count, 0);
    EXPECT_EQ(t.GetId(), id);
    t.Kill();
    EXPECT_EQ(t.GetId(), 0u);
    // 600 ms is past the 500 ms delay, so a timer still armed would fire here.
    clock.Advance(600);
    service.RunDue();
    EXPECT_EQ(g_fired, 0);
    t.Start(100, &Count, 0);
  }  // the destructor disarms
  clock.Advance(600);
  service.RunDue();
  EXPECT_EQ(g_fired, 0);
  plat::SetTimers(nullptr);
  plat::SetClock(nullptr);
}

}  // namespace
