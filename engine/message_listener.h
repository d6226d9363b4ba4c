// Window-message listeners and the registry that offers each message to them
// in registration order until one handles it.
#pragma once

#include <string>
#include <vector>

#include "engine/critical_section.h"
#include "platform/win_types.h"

class CMessageListenerList;

class CMessageListener {
 public:
  CMessageListener() = default;
  virtual ~CMessageListener();
  CMessageListener(const CMessageListener&) = delete;
  CMessageListener& operator=(const CMessageListener&) = delete;

  // Non-zero means "handled"; the value becomes the window procedure's result.
  virtual int OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

  void SetRemoved(int removed) { m_Removed = removed; }
  int IsRemoved() const { return m_Removed; }
  void SetHold(int hold) { m_Hold = hold; }
  int GetHold() const { return m_Hold; }
  int GetRegistrationFlag() const { return m_RegistrationFlag; }
  const std::string& GetName() const { return m_Name; }
  void SetName(std::string name) { m_Name = std::move(name); }

 private:
  friend class CMessageListenerList;
  std::string m_Name = "Default Name";
  int m_Removed = 0;
  int m_Hold = 0;
  int m_RegistrationFlag = 0;
  // The registry this listener is in, so that a listener destroyed while
  // registered takes itself out instead of leaving a dangling entry.
  CMessageListenerList* m_Registry = nullptr;
};

class CMessageListenerList {
 public:
  static constexpr int kMaxListeners = 256;

  CMessageListenerList() = default;
  virtual ~CMessageListenerList();
  CMessageListenerList(const CMessageListenerList&) = delete;
  CMessageListenerList& operator=(const CMessageListenerList&) = delete;

  // 1 registered (or already registered: its removed flag is cleared), 0 full.
  int Register(CMessageListener* listener, int flag);
  // Offers the message to the listeners; the first non-zero answer stops it.
  // Unhandled messages get 0 for dialogs, default processing otherwise.
  LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Drops the listeners marked removed. Inside a dispatch the drop waits for
  // the outermost dispatch to end, so no walk loses the entry it stands on.
  void Purge();

  int GetCount() const { return m_Count; }
  bool Contains(const CMessageListener* listener) const;
  // The i-th live listener in registration order, or null.
  CMessageListener* At(int index) const;

 private:
  friend class CMessageListener;
  void Forget(CMessageListener* listener);
  void PurgeNow();

  CCriticalSection m_Lock;
  int m_Count = 0;
  // Registration order. Entries are null once their listener was destroyed
  // while a dispatch was walking the list.
  std::vector<CMessageListener*> m_Listeners;
  int m_DispatchDepth = 0;
};
