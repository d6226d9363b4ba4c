// The program entry. Until the game application object exists, the program
// runs the engine's frame loop on an empty scene: a window at game size, the
// task list's two passes, 30 frames per second, and quit on close.
#include "engine/qmr_app.h"
#include "game/build_config.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/text_encoding.h"

namespace {

class CMinimalApp : public CQMRApp {
 public:
  int MainLoop() override {
    m_TaskList.ReapKilled();
    m_TaskList.AddTask(&m_Draw, 0xFFFFFFFEu);
    while (RunFrame()) {
    }
    return 0;
  }
};

void RegisterStrings() {
  plat::SetStringResource(1, plat::Utf8ToSjis("霧綴Varpalt"));
  plat::SetStringResource(2, "QMR_ADV_SYSTEM_APP_OMBREL_QV2_T_CLASS");
  plat::SetStringResource(3, plat::Utf8ToSjis("霧綴Varpalt ワイド"));
  plat::SetStringResource(4, "QMR_ADV_SYSTEM_APP_OMBREL_QV1_T_CLASS");
}

}  // namespace

int main(int, char**) {
  RegisterStrings();
  CMinimalApp app;
  CQMRApp::SetAppInfo(nullptr, nullptr, "", 0, build::kIconId, build::kTitleStringId, build::kClassStringId);
  app.Run(build::kScreenWidth, build::kScreenHeight, 2048, 0, 0, 1, build::kCanvasWidth, build::kCanvasHeight);
  plat::ShutdownSystem();
  return 0;
}
