// One-shot timers whose callbacks run serialised on one timer thread. A
// callback may arm new timers or kill its own; killing a timer never waits for
// a callback that is already running.
//
// A service made with Mode::Manual has no thread: RunDue() runs the timers
// that are due on the clock in use, on the calling thread, which is how tests
// drive timers deterministically.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace plat {

using TimerProc = void (*)(std::uint32_t id, std::uint32_t msg, std::uintptr_t user, std::uintptr_t, std::uintptr_t);

class TimerService {
 public:
  enum class Mode { Threaded, Manual };
  explicit TimerService(Mode mode = Mode::Threaded);
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Arms a one-shot timer; returns its id (never 0), or 0 when proc is null.
  std::uint32_t SetOneShot(std::uint32_t delayMs, TimerProc proc, std::uintptr_t user);
  // Disarms a timer that has not fired yet; returns true when it was pending.
  bool Kill(std::uint32_t id);
  // Manual mode: runs every timer due now (including ones armed by callbacks
  // with delay 0) and returns how many ran.
  int RunDue();
  std::size_t PendingCount();

 private:
  struct Entry {
    std::uint32_t due;
    TimerProc proc;
    std::uintptr_t user;
  };
  void ThreadMain();
  bool PopDue(std::uint32_t now, std::uint32_t& id, Entry& e);

  Mode mode_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::uint32_t, Entry> pending_;
  std::uint32_t nextId_ = 1;
  bool stop_ = false;
  std::thread thread_;
};

// The service the engine uses; tests may install their own (null restores
// the default threaded one, which is created on first use).
TimerService& Timers();
void SetTimers(TimerService* service);

}  // namespace plat
