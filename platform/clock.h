// The millisecond clock and sleep every timing path goes through. Tests
// replace the real clock with a TestClock so that nothing waits in real time.
#pragma once

#include <atomic>
#include <cstdint>

namespace plat {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a wrapping unsigned 32-bit counter.
  virtual std::uint32_t NowMs() = 0;
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// A clock that only moves when told to; sleeping advances it.
class TestClock : public Clock {
 public:
  explicit TestClock(std::uint32_t start = 0) : now_(start) {}
  std::uint32_t NowMs() override { return now_.load(); }
  void SleepMs(std::uint32_t ms) override {
    now_.fetch_add(ms);
    slept_.fetch_add(ms);
    sleeps_.fetch_add(1);
  }
  void Advance(std::uint32_t ms) { now_.fetch_add(ms); }
  void Set(std::uint32_t ms) { now_.store(ms); }
  // Sum and number of the sleeps taken so far.
  std::uint64_t SleptMs() const { return slept_.load(); }
  std::uint64_t SleepCount() const { return sleeps_.load(); }

 private:
  std::atomic<std::uint32_t> now_;
  std::atomic<std::uint64_t> slept_{0};
  std::atomic<std::uint64_t> sleeps_{0};
};

// The real clock: a steady clock in milliseconds.
Clock& RealClock();

// The clock in use; null restores the real one.
void SetClock(Clock* clock);
Clock& CurrentClock();

inline std::uint32_t NowMs() { return CurrentClock().NowMs(); }
inline void SleepMs(std::uint32_t ms) { CurrentClock().SleepMs(ms); }

// A coarse clock with the granularity of the system tick (16 ms steps), from
// the same time base as NowMs.
std::uint32_t TickCountMs();

// What the timer hardware offers, in milliseconds.
struct TimerCaps {
  std::uint32_t periodMin;
  std::uint32_t periodMax;
};
TimerCaps GetTimerCaps();

}  // namespace plat
