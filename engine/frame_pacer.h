// Clocks, the system timer resolution and the frame pacer.
#pragma once

#include <cstdint>

#include "platform/clock.h"

// The millisecond clock of all timing code.
std::uint32_t GetTime();

// Raises the timer resolution for the program's life and chooses the clock:
// the fine clock when the minimum timer period is under 10 ms, else the
// coarse tick count.
class CTimePeriod {
 public:
  CTimePeriod();
  explicit CTimePeriod(plat::TimerCaps caps);
  ~CTimePeriod();
  CTimePeriod(const CTimePeriod&) = delete;
  CTimePeriod& operator=(const CTimePeriod&) = delete;

  static int IsFineClock();
  static plat::TimerCaps GetCaps();

 private:
  void Init(plat::TimerCaps caps);
};

class CFramePacer {
 public:
  CFramePacer();
  void SetFps(std::uint32_t fps);
  // Once a frame: sleeps until this frame's time is over.
  void Tick();

  std::uint32_t GetFps() const { return m_Fps; }
  std::uint32_t GetPeriod() const { return m_Period; }
  std::uint32_t GetTarget() const { return m_Target; }
  std::uint32_t GetAccumulator() const { return m_Accumulator; }

 private:
  std::uint32_t m_Fps = 60;
  std::uint32_t m_Period = 1092266;
  std::uint32_t m_Target = 0;
  std::uint32_t m_Accumulator = 0;
};

// The display's frame timer.
class CFrameTimer {
 public:
  virtual ~CFrameTimer() = default;
  // Called instead of presenting while an external presenter draws.
  virtual void Present() {}
  CFramePacer& GetPacer() { return m_Pacer; }

 private:
  CFramePacer m_Pacer;
};
