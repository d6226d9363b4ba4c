/*
 * Picks the millisecond clock once, from the timer's minimum period, and paces frames against a
 * moving target time on that clock.
 */
#include "engine/frame_pacer.h"

namespace {
plat::TimerCaps g_caps{1, 1000000};
int g_fineClock = 1;
}  // namespace

std::uint32_t GetTime() { return g_fineClock ? plat::NowMs() : plat::TickCountMs(); }

CTimePeriod::CTimePeriod() { Init(plat::GetTimerCaps()); }
CTimePeriod::CTimePeriod(plat::TimerCaps caps) { Init(caps); }

void CTimePeriod::Init(plat::TimerCaps caps) {
  g_caps = caps;
  g_fineClock = caps.periodMin < 10 ? 1 : 0;
  // The program runs at a 1 ms resolution from here on.
  g_caps.periodMin = 1;
}

CTimePeriod::~CTimePeriod() = default;

int CTimePeriod::IsFineClock() { return g_fineClock; }
plat::TimerCaps CTimePeriod::GetCaps() { return g_caps; }

CFramePacer::CFramePacer() : m_Target(GetTime()) {}

void CFramePacer::SetFps(std::uint32_t fps) {
  m_Target = GetTime();
  m_Fps = fps;
  if (fps != 0) {
    m_Accumulator = 0;
    // Milliseconds per frame in 16.16 fixed point.
    m_Period = 65536000u / fps;
  }
}

void CFramePacer::Tick() {
  std::uint32_t now = GetTime();
  if (m_Fps == 0) return;
  // Carries the fraction over, so whole-millisecond steps average the true period: at 60 fps they
  // run 16, then 17.
  m_Accumulator = (m_Accumulator & 0xFFFF) + m_Period;
  std::uint32_t step = m_Accumulator >> 16;
  std::uint32_t elapsed = now - m_Target;
  if (elapsed < step) {
    plat::SleepMs(step - elapsed);
    m_Target += step;
    return;
  }
  std::uint32_t over = elapsed - step;
  // Smaller lateness shortens the next wait; from 250 ms on it is dropped, so no burst of unpaced
  // frames follows.
  if (over >= 250) over = 0;
  m_Target = now - over;
}
