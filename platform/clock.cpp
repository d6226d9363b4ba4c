/*
 * Supplies the real clock and the switch that lets another clock take its place; with none set,
 * CurrentClock falls back to the real one.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace plat {
namespace {

class SteadyClock : public Clock {
 public:
  std::uint32_t NowMs() override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    return static_cast<std::uint32_t>(ms);
  }
  void SleepMs(std::uint32_t ms) override {
    // Sleep(0) gives up the rest of the time slice.
    if (ms == 0) {
      std::this_thread::yield();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& RealClock() {
  static SteadyClock clock;
  return clock;
}

// The pointer is not owned, so the clock must outlive its use here.
void SetClock(Clock* clock) { g_clock.store(clock); }

Clock& CurrentClock() {
  Clock* c = g_clock.load();
  return c ? *c : RealClock();
}

std::uint32_t TickCountMs() {
  std::uint32_t now = NowMs();
  // Rounds down to a multiple of 16: 1000 gives 992.
  return now - now % 16;
}

TimerCaps GetTimerCaps() { return TimerCaps{1, 1000000}; }

}  // namespace plat
