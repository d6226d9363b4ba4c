// A lock that one thread may take several times (a listener can cause a
// nested dispatch on the same thread).
#pragma once

#include <mutex>

class CCriticalSection {
 public:
  CCriticalSection() = default;
  virtual ~CCriticalSection() = default;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  void Enter() { m_Mutex.lock(); }
  void Leave() { m_Mutex.unlock(); }

 private:
  std::recursive_mutex m_Mutex;
};

// Scoped Enter/Leave.
class CCriticalSectionLock {
 public:
  explicit CCriticalSectionLock(CCriticalSection& cs) : m_Cs(cs) { m_Cs.Enter(); }
  ~CCriticalSectionLock() { m_Cs.Leave(); }
  CCriticalSectionLock(const CCriticalSectionLock&) = delete;
  CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

 private:
  CCriticalSection& m_Cs;
};
