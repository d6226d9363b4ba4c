// The engine's application base: owns the display, the task list, the sound
// manager and the main window, brings them up in Run and hands control to a
// virtual main loop.
#pragma once

#include <string>

#include "engine/draw.h"
#include "engine/message_listener.h"
#include "engine/qmr_window.h"
#include "engine/sound_manager.h"
#include "engine/task_list.h"

class CMouse;

class CQMRApp : public CMessageListener {
 public:
  // The start-up information SetAppInfo stores.
  struct AppInfo {
    std::string className;  // at most 255 bytes, like the class-name buffer
    std::string title;      // at most 255 bytes
    int showCommand = 0;
    std::string commandLine;
    void* previousInstance = nullptr;
    void* instance = nullptr;
    int icon = 0;
    void* cursor = nullptr;
  };

  CQMRApp();
  ~CQMRApp() override;

  int OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual int MainLoop();
  virtual int Run(int width, int height, int surfaceCaps, int noDirectDraw, int sizeMode, int wide, int canvasWidth,
                  int canvasHeight);

  // Stores the start-up information; the title and class name come from the
  // program's string table.
  static void SetAppInfo(void* instance, void* previousInstance, const char* commandLine, int showCommand, int iconId,
                         int titleId, int classNameId);
  static const char* GetWindowClassName();
  static const char* GetWindowTitle();
  static const AppInfo& GetAppInfo();

  // Handles at most one queued message: 0 on WM_QUIT, else 1.
  int PumpOneMessage();
  // One frame of the frame loop: one message, both task passes, the end of
  // the frame and the 1 ms sleep. 0 when WM_QUIT arrived (nothing else ran).
  int RunFrame();

  CDraw& GetDraw() { return m_Draw; }
  CTaskList& GetTaskList() { return m_TaskList; }
  CSoundManager& GetSoundManager() { return m_SoundManager; }
  CQMRWindow& GetWindow() { return m_Window; }
  CMouse& GetMouse();
  int GetGameSize(int& width, int& height) const;
  int GetGameWidth() const { return m_GameWidth; }
  int GetGameHeight() const { return m_GameHeight; }
  void GetWindowSize(int& width, int& height) const;
  int GetSizeMode() const { return m_SizeMode; }
  void SetSizeMode(int mode) { m_SizeMode = mode; }
  int GetBilinear() const { return m_Bilinear; }
  void SetBilinear(int on) { m_Bilinear = on; }

  // The directory the program started in, always ending in a backslash.
  static const std::string& GetBaseDirectory();
  // Appends a backslash unless the path already ends in one (a trail byte
  // 0x5C of a double-byte character is not a backslash).
  static std::string WithTrailingBackslash(const std::string& path);
  // Sets the base directory from the current directory.
  static void CaptureBaseDirectory();

  // The one application object, set by Run once the window exists.
  static CQMRApp* GetApp();
  static void SetApp(CQMRApp* app);

 protected:
  CDraw m_Draw;
  int m_GameWidth = 0;
  int m_GameHeight = 0;
  CTaskList m_TaskList;
  CSoundManager m_SoundManager;
  CQMRWindow m_Window;
  int m_SizeMode = 0;
  int m_Bilinear = 0;
};

