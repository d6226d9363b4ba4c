/*
 * Brings the program up, runs its message loop and takes the window down again. Run stores the
 * game size, builds the tables, creates the window, then sets up drawing and sound and registers
 * the listeners before it enters MainLoop. The application is itself a listener: its answer to
 * WM_DESTROY posts the quit message that ends the loop. The current application, the start-up
 * information and the base directory are file-wide state reached through static methods.
 */
#include "engine/qmr_app.h"

#include "engine/dib.h"
#include "engine/engine_globals.h"
#include "engine/mouse.h"
#include "platform/message_box.h"
#include "platform/message_queue.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/text_encoding.h"
#include "platform/window.h"

namespace {
CQMRApp* g_app = nullptr;
CQMRApp::AppInfo g_info;
std::string g_baseDirectory = ".\\";
}  // namespace

CQMRApp::CQMRApp() {
  SetName("CQMRApp");
  CDIB::BuildBlendTables();
}

CQMRApp::~CQMRApp() {
  // Another object may have become the current application, so only its own entry is cleared.
  if (g_app == this) g_app = nullptr;
}

CQMRApp* CQMRApp::GetApp() { return g_app; }
void CQMRApp::SetApp(CQMRApp* app) { g_app = app; }

void CQMRApp::SetAppInfo(void* instance, void* previousInstance, const char* commandLine, int showCommand, int iconId,
                         int titleId, int classNameId) {
  g_info.instance = instance;
  g_info.previousInstance = previousInstance;
  g_info.commandLine = commandLine ? commandLine : "";
  g_info.showCommand = showCommand;
  g_info.cursor = nullptr;
  g_info.icon = iconId;
  plat::LoadIconResource(iconId);
  g_info.title = plat::LoadStringResource(titleId, 256);
  g_info.className = plat::LoadStringResource(classNameId, 256);
}

// The pointer belongs to g_info and may be invalidated by the next SetAppInfo.
const char* CQMRApp::GetWindowClassName() { return g_info.className.c_str(); }
const char* CQMRApp::GetWindowTitle() { return g_info.title.c_str(); }
const CQMRApp::AppInfo& CQMRApp::GetAppInfo() { return g_info; }

const std::string& CQMRApp::GetBaseDirectory() { return g_baseDirectory; }

std::string CQMRApp::WithTrailingBackslash(const std::string& path) {
  // Scan by characters so that the second byte of a double-byte character
  // (which may be 0x5C) is never taken for a separator.
  bool endsInBackslash = false;
  // A name ending in the bytes 0x83 0x5C is one character, so it still gets a backslash. An empty
  // path would become a lone backslash, the root of the drive; CaptureBaseDirectory rules that out
  // beforehand.
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (plat::IsSjisLeadByte(c) && i + 1 < path.size()) {
      ++i;
      endsInBackslash = false;
      continue;
    }
    endsInBackslash = (c == '\\');
  }
  return endsInBackslash ? path : path + "\\";
}

void CQMRApp::CaptureBaseDirectory() {
  std::string cwd = plat::CurrentDirectoryGamePath();
  // A directory whose name has no Shift-JIS form is reached relatively: the
  // program never changes its current directory.
  g_baseDirectory = cwd.empty() ? std::string(".\\") : WithTrailingBackslash(cwd);
}

CMouse& CQMRApp::GetMouse() { return SystemMouse(); }

int CQMRApp::GetGameSize(int& width, int& height) const {
  width = m_GameWidth;
  height = m_GameHeight;
  return 0;
}

void CQMRApp::GetWindowSize(int& width, int& height) const {
  switch (m_SizeMode) {
    case 1:
      width = 640;
      height = 480;
      break;
    case 2:
      width = 800;
      // Keeps the shape of a widescreen game: 1024x576 scaled to a width of 800 gives 576 x 800 /
      // 1024 = 450. Other heights get the 4:3 size.
      height = m_GameHeight == 576 ? 450 : 600;
      break;
    default:
      width = m_GameWidth;
      height = m_GameHeight;
      break;
  }
}

int CQMRApp::OnMessage(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_DESTROY) plat::PostQuitMessage(0);
  return 0;
}

// Returns 0 only when the quit message arrives. An empty queue returns 1 at once, because
// GetMessage would wait for a message and stall the frame.
int CQMRApp::PumpOneMessage() {
  plat::Message msg;
  if (!plat::PeekMessage(msg, false)) return 1;
  if (!plat::GetMessage(msg)) return 0;
  plat::TranslateMessage(msg);
  plat::DispatchMessage(msg);
  return 1;
}

// Handles at most one message per frame, then runs task group 0 before group 1. After the quit
// message no task runs.
int CQMRApp::RunFrame() {
  if (!PumpOneMessage()) return 0;
  m_TaskList.BeginFrame();
  m_TaskList.Run(0);
  m_TaskList.Run(1);
  m_TaskList.EndFrame();
  plat::SleepMs(1);
  return 1;
}

int CQMRApp::MainLoop() {
  plat::Message msg;
  while (plat::GetMessage(msg)) {
    plat::TranslateMessage(msg);
    plat::DispatchMessage(msg);
  }
  return 0;
}

int CQMRApp::Run(int width, int height, int surfaceCaps, int noDirectDraw, int sizeMode, int wide, int canvasWidth,
                 int canvasHeight) {
  m_SizeMode = sizeMode;
  m_Bilinear = 0;
  m_GameWidth = width;
  if (wide == 1) {
    // Centres the game on the canvas: 640x480 on 1280x720 leaves margins of (1280 - 640) / 2 = 320
    // and (720 - 480) / 2 = 120.
    m_Draw.SetCanvas(canvasWidth, canvasHeight, (canvasWidth - width) / 2, (canvasHeight - height) / 2, width, height);
  }
  m_GameHeight = height;
  CaptureBaseDirectory();
  UpdateTable().Build(width, height);

  CEngineLog& log = EngineLog();
  log.Printf("CreateWindow");
  if (!m_Window.Create()) {
    plat::MessageBox(nullptr, "Create Window error.", "err", MB_OK);
    return 0;
  }
  log.Printf("CreateWindow done");
  // Has to precede SystemMouse().Register(), which finds the window through GetApp and does
  // nothing when there is no application.
  SetApp(this);
  CMessageListenerList& listeners = m_Window.GetListenerList();
  // Registration order is the order in which messages are offered: the application, the back
  // buffer, the sound manager, then the mouse. A non-zero answer from an earlier one hides the
  // message from those after it.
  listeners.Register(this, 1);

  log.Printf("CDraw Initializing");
  m_Draw.Init(m_Window.GetHandle(), width, height, 0, surfaceCaps, noDirectDraw, wide);
  log.Printf("CDraw Initalized");

  listeners.Register(m_Draw.GetBackBuffer(), 1);
  m_SoundManager.Init(m_Window.GetHandle());
  listeners.Register(&m_SoundManager, 1);
  SystemMouse().Register();

  // The client area follows the size mode and can differ from the game size, which is why CMouse
  // scales its position.
  int w = 0, h = 0;
  GetWindowSize(w, h);
  m_Window.SetClientSize(w, h);
  m_Window.CenterOnDesktop();
  m_Window.Show(SW_SHOW);

  // Blocks until the quit message arrives.
  MainLoop();
  m_Window.Destroy();
  return 0;
}
