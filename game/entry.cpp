// The program entry. Until the game application object exists, the program
// runs the engine's frame loop on a still scene: a window at game size, the
// task list's two passes, 30 frames per second, a picture redrawn into the
// back buffer every frame as the game's scene will be, and quit on close.
#include <algorithm>

#include "engine/direct_draw_surface.h"
#include "engine/qmr_app.h"
#include "game/build_config.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/text_encoding.h"

namespace {

// Draws the still scene: a picture made once, copied whole into the back
// buffer in every draw pass.
class CStillScene : public CTask {
 public:
  CStillScene() {
    SetName("CStillScene");
    SetState(1, &CStillScene::Draw);
  }

  // 0 ready; 1 when the picture cannot be made.
  int Init(int w, int h) {
    if (m_Picture.Create(w, h, kSurfaceCapsSystemMemory) != 0) return 1;
    const int format = m_Picture.GetPixelFormat();
    const int bpp = CDirectDrawSurface::BytesPerPixel(format);
    BYTE* bits = m_Picture.Lock();
    for (int y = 0; y < h; ++y) {
      BYTE* row = bits + static_cast<long long>(y) * m_Picture.GetPitch();
      for (int x = 0; x < w; ++x) {
        // A night-blue sky over a dark sea, with a pale moon.
        int r = 10 + 30 * y / h, g = 14 + 40 * y / h, b = 40 + 90 * y / h;
        if (y > h * 2 / 3) {
          r = 6;
          g = 24 + 20 * (y - h * 2 / 3) / (h / 3 + 1);
          b = 48;
        }
        const int mx = x - w * 3 / 4, my = y - h / 4;
        if (mx * mx + my * my < (h / 12) * (h / 12)) r = g = b = 230;
        std::uint32_t v = CDirectDrawSurface::PackColor(format, r, g, b);
        std::copy_n(reinterpret_cast<const BYTE*>(&v), bpp, row + static_cast<long long>(x) * bpp);
      }
    }
    return 0;
  }

  int Draw() {
    CDirectDrawSurface* back = CQMRApp::GetApp()->GetDraw().GetBackBuffer();
    // The opaque copy grows the back buffer's dirty rectangle by what it drew.
    back->Blt(0, 0, m_Picture.GetWidth(), m_Picture.GetHeight(), &m_Picture, 0, 0, 0);
    return 0;
  }

 private:
  CDirectDrawSurface m_Picture;
};

class CMinimalApp : public CQMRApp {
 public:
  int MainLoop() override {
    if (m_Draw.GetBackBuffer()->GetPixelFormat() == kPixelFormatNone) {
      plat::MessageBox(nullptr, plat::Utf8ToSjis("DirectDrawに対応していません。"), "", MB_OK);
      return 0;
    }
    m_TaskList.ReapKilled();
    m_TaskList.AddTask(&m_Draw, 0xFFFFFFFEu);
    if (m_Scene.Init(m_GameWidth, m_GameHeight) == 0) m_TaskList.AddTask(&m_Scene, 0x80000000u);
    while (RunFrame()) {
    }
    return 0;
  }

 private:
  CStillScene m_Scene;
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
