/*
 * Keeps a list of listener pointers it does not own and offers window messages along it.
 * Membership is recorded on both sides, in the list and in the listener's m_Registry, so whichever
 * is destroyed first can detach from the other. While m_DispatchDepth is above zero, removing a
 * listener does not shrink the list: it leaves a mark or a null entry, which Purge clears out once
 * the outermost dispatch is done.
 */
#include "engine/message_listener.h"

#include <algorithm>

#include "platform/window.h"

CMessageListener::~CMessageListener() {
  if (m_Registry) m_Registry->Forget(this);
}

CMessageListenerList::~CMessageListenerList() {
  CCriticalSectionLock lock(m_Lock);
  for (CMessageListener* l : m_Listeners)
    if (l) l->m_Registry = nullptr;
  m_Listeners.clear();
  m_Count = 0;
}

bool CMessageListenerList::Contains(const CMessageListener* listener) const {
  return std::find(m_Listeners.begin(), m_Listeners.end(), listener) != m_Listeners.end();
}

CMessageListener* CMessageListenerList::At(int index) const {
  // Null entries do not use up the index: with a, null, b in the list, At(1) returns b.
  for (CMessageListener* l : m_Listeners) {
    if (!l) continue;
    if (index-- == 0) return l;
  }
  return nullptr;
}

int CMessageListenerList::Register(CMessageListener* listener, int flag) {
  if (!listener) return 0;
  CCriticalSectionLock lock(m_Lock);
  if (m_Count >= kMaxListeners) return 0;
  if (Contains(listener)) {
    // Registering again withdraws a pending removal but keeps the old flag and position.
    listener->m_Removed = 0;
    return 1;
  }
  // A listener can be in one registry only.
  if (listener->m_Registry && listener->m_Registry != this) listener->m_Registry->Forget(listener);
  listener->m_RegistrationFlag = flag;
  listener->m_Registry = this;
  m_Listeners.push_back(listener);
  ++m_Count;
  return 1;
}

LRESULT CMessageListenerList::Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  m_Lock.Enter();
  ++m_DispatchDepth;
  LRESULT result = 0;
  bool handled = false;
  // Walk by index: listeners registered during the dispatch are appended and
  // still see this message; nothing is erased before the outermost walk ends.
  for (size_t i = 0; i < m_Listeners.size(); ++i) {
    CMessageListener* l = m_Listeners[i];
    if (!l || l->m_Removed || l->m_Hold) continue;
    // The handler may destroy its own listener, so l is not touched after this call.
    int r = l->OnMessage(window, message, wParam, lParam);
    if (r != 0) {
      result = r;
      handled = true;
      break;
    }
  }
  // The depth has to drop before Purge, which does nothing while it is above zero. The lock must
  // be re-entrant, because Purge takes it again.
  --m_DispatchDepth;
  Purge();
  m_Lock.Leave();
  if (handled) return result;
  if (plat::Window::IsLive(window) && window->IsDialog()) return 0;
  return plat::DefWindowProc(window, message, wParam, lParam);
}

void CMessageListenerList::Purge() {
  CCriticalSectionLock lock(m_Lock);
  if (m_DispatchDepth == 0) PurgeNow();
}

void CMessageListenerList::PurgeNow() {
  auto keep = m_Listeners.begin();
  for (auto it = m_Listeners.begin(); it != m_Listeners.end(); ++it) {
    CMessageListener* l = *it;
    if (!l) continue;  // destroyed while registered; already uncounted
    if (l->m_Removed) {
      l->m_Removed = 0;
      // A hold outlasts the removal only for listeners registered with flag 1.
      if (l->m_RegistrationFlag != 1) l->m_Hold = 0;
      l->m_Registry = nullptr;
      --m_Count;
      continue;
    }
    *keep++ = l;
  }
  m_Listeners.erase(keep, m_Listeners.end());
}

void CMessageListenerList::Forget(CMessageListener* listener) {
  CCriticalSectionLock lock(m_Lock);
  auto it = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
  if (it == m_Listeners.end()) return;
  listener->m_Registry = nullptr;
  --m_Count;
  // Erasing here would shift the later entries down and make the walk skip one.
  if (m_DispatchDepth > 0) *it = nullptr;
  else m_Listeners.erase(it);
}
