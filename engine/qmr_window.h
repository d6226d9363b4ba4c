// The engine's top-level window: creates the system window, keeps itself in
// the window property "QMR_CLASS" and hands every message to its listeners.
#pragma once

#include <string>

#include "engine/message_listener.h"

class CQMRWindow : public CMessageListener {
 public:
  static constexpr const char* kPropertyName = "QMR_CLASS";

  CQMRWindow();
  ~CQMRWindow() override;

  // 1 ok, 0 failed.
  int Create();
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Show(int command);
  void Destroy();
  void CenterOnDesktop();
  void SetClientSize(int w, int h);
  CMessageListenerList& GetListenerList() { return m_Listeners; }
  void SetIgnoredMessage(UINT id) { m_IgnoredMessage = id; }
  UINT GetIgnoredMessage() const { return m_IgnoredMessage; }
  HWND GetHandle() const { return m_Window; }
  int HasMenu() const { return m_HasMenu; }

  int OnMessage(HWND, UINT, WPARAM, LPARAM) override { return 0; }

 private:
  UINT m_IgnoredMessage = 0;
  CMessageListenerList m_Listeners;
  HWND m_Window = nullptr;
  int m_HasMenu = 0;
};
