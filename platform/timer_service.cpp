/*
 * Keeps one-shot timers in a map under one mutex and runs their callbacks with that mutex
 * released. SetOneShot stores an absolute due time and wakes the worker thread; the worker, or
 * RunDue in manual mode, takes due entries out through PopDue and calls them. An entry leaves the
 * map before its callback starts, so Kill returns false once a timer has begun to run.
 */
#include "platform/timer_service.h"

#include <atomic>
#include <chrono>

#include "platform/clock.h"

namespace plat {

TimerService::TimerService(Mode mode) : mode_(mode) {
  if (mode_ == Mode::Threaded) thread_ = std::thread([this] { ThreadMain(); });
}

TimerService::~TimerService() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    pending_.clear();
  }
  cv_.notify_all();
  // Waits for a callback in progress, so a callback must not destroy its own service.
  if (thread_.joinable()) thread_.join();
}

std::uint32_t TimerService::SetOneShot(std::uint32_t delayMs, TimerProc proc, std::uintptr_t user) {
  if (!proc) return 0;
  std::uint32_t id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextId_++;
    // Id 0 means failure to callers, so the counter skips it when it wraps.
    if (nextId_ == 0) nextId_ = 1;
    pending_[id] = Entry{NowMs() + delayMs, proc, user};
  }
  cv_.notify_all();
  return id;
}

bool TimerService::Kill(std::uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.erase(id) != 0;
}

std::size_t TimerService::PendingCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

// Takes the earliest timer that is due at `now` (wrap-safe comparison).
bool TimerService::PopDue(std::uint32_t now, std::uint32_t& id, Entry& e) {
  bool found = false;
  std::int32_t best = 0;
  for (auto& [k, v] : pending_) {
    // The signed difference survives clock wrap: due 0xFFFFFFF0 and now 0x10 give 32 ms late.
    // Delays must therefore stay below 2^31 ms.
    std::int32_t late = static_cast<std::int32_t>(now - v.due);
    if (late >= 0 && (!found || late > best)) {
      found = true;
      best = late;
      id = k;
      e = v;
    }
  }
  if (found) pending_.erase(id);
  return found;
}

int TimerService::RunDue() {
  int ran = 0;
  for (;;) {
    std::uint32_t id = 0;
    Entry e{};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!PopDue(NowMs(), id, e)) break;
    }
    e.proc(id, 0, e.user, 0, 0);
    ++ran;
  }
  return ran;
}

void TimerService::ThreadMain() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    std::uint32_t id = 0;
    Entry e{};
    std::uint32_t now = NowMs();
    if (PopDue(now, id, e)) {
      lock.unlock();
      e.proc(id, 0, e.user, 0, 0);
      lock.lock();
      // Looks at stop_ and the map again before waiting, since both may have changed while
      // unlocked.
      continue;
    }
    if (pending_.empty()) {
      cv_.wait(lock);
      continue;
    }
    std::int32_t wait = INT32_MAX;
    for (auto& [k, v] : pending_) {
      std::int32_t d = static_cast<std::int32_t>(v.due - now);
      if (d < wait) wait = d;
    }
    // Re-check at least every 10 ms so that a replaced clock is followed.
    if (wait > 10) wait = 10;
    cv_.wait_for(lock, std::chrono::milliseconds(wait < 1 ? 1 : wait));
  }
}

namespace {
std::atomic<TimerService*> g_override{nullptr};
}

TimerService& Timers() {
  if (TimerService* t = g_override.load()) return *t;
  static TimerService service(TimerService::Mode::Threaded);
  return service;
}

void SetTimers(TimerService* service) { g_override.store(service); }

}  // namespace plat
