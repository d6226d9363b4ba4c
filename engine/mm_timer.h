// A one-shot timer whose callback runs on the timer thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"
#include "platform/timer_service.h"
#include "platform/win_types.h"

using LPTIMECALLBACK = plat::TimerProc;

class CMmTimer {
 public:
  CMmTimer();
  virtual ~CMmTimer();
  CMmTimer(const CMmTimer&) = delete;
  CMmTimer& operator=(const CMmTimer&) = delete;

  // Arms the timer; returns its id (0 when it could not be armed).
  std::uint32_t Start(std::uint32_t delayMs, LPTIMECALLBACK callback, DWORD_PTR user);
  void Kill();
  std::uint32_t GetId() const { return m_Id.load(); }

 protected:
  std::atomic<std::uint32_t> m_Id{0};
  std::uint32_t m_Resolution = 1;
};
