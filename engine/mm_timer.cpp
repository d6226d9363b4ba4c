/*
 * Arms a one-shot platform timer and cancels it by id; the atomic exchange keeps two concurrent
 * Kill calls from both cancelling the same stored id.
 */
#include "engine/mm_timer.h"

CMmTimer::CMmTimer() : m_Resolution(plat::GetTimerCaps().periodMin) {}

CMmTimer::~CMmTimer() { Kill(); }

std::uint32_t CMmTimer::Start(std::uint32_t delayMs, LPTIMECALLBACK callback, DWORD_PTR user) {
  std::uint32_t id = plat::Timers().SetOneShot(delayMs, callback, user);
  m_Id.store(id);
  return id;
}

void CMmTimer::Kill() {
  std::uint32_t id = m_Id.exchange(0);
  if (id) plat::Timers().Kill(id);
}
