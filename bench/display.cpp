// Presentation of the back buffer, headless (no upload to a video device):
// a whole dirty 1024x768 frame at game size, the 800x600 window scaled by
// the nearest-pixel stretch and bilinearly, and the wide full screen. Each
// case is run with every row changed since the last frame and with the same
// picture again (what an idle scene costs when it redraws everything).
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/direct_draw_surface.h"
#include "engine/engine_globals.h"
#include "engine/qmr_app.h"
#include "platform/display.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

class CBenchApp : public CQMRApp {
 public:
  int MainLoop() override {
    benchmark::RunSpecifiedBenchmarks();
    return 0;
  }
};

CQMRApp& App() { return *CQMRApp::GetApp(); }

void PaintBackBuffer() {
  CDirectDrawSurface* back = App().GetDraw().GetBackBuffer();
  const int format = back->GetPixelFormat(), bpp = CDirectDrawSurface::BytesPerPixel(format);
  for (int y = 0; y < back->GetHeight(); ++y)
    for (int x = 0; x < back->GetWidth(); ++x) {
      std::uint32_t v = CDirectDrawSurface::PackColor(format, x * 7, y * 5, x + y);
      std::memcpy(back->Lock() + static_cast<long long>(y) * back->GetPitch() + x * bpp, &v,
                  static_cast<size_t>(bpp));
    }
}

// One pixel of every row changes, so that every row differs from the shown one.
void TouchEveryRow(int frame) {
  CDirectDrawSurface* back = App().GetDraw().GetBackBuffer();
  for (int y = 0; y < back->GetHeight(); ++y)
    back->Lock()[static_cast<long long>(y) * back->GetPitch()] ^= static_cast<BYTE>(frame | 1);
}

void Setup(int sizeMode, int bilinear, bool wide) {
  CQMRApp& app = App();
  CDraw& draw = app.GetDraw();
  if (draw.IsWideActive()) draw.SetFullScreenWide(0);
  if (draw.IsFullScreen()) draw.SetFullScreen(0);
  app.SetSizeMode(sizeMode);
  app.SetBilinear(bilinear);
  int w = 0, h = 0;
  app.GetWindowSize(w, h);
  app.GetWindow().SetClientSize(w, h);
  if (wide) draw.SetFullScreenWide(1);
  PaintBackBuffer();
  draw.GetBackBuffer()->AddDirtyRect(0, 0, 1024, 768);
  draw.Present();
}

void RunPresent(benchmark::State& state, bool changed) {
  CDraw& draw = App().GetDraw();
  int frame = 0;
  for (auto _ : state) {
    if (changed) {
      state.PauseTiming();
      TouchEveryRow(++frame);
      state.ResumeTiming();
    }
    draw.GetBackBuffer()->AddDirtyRect(0, 0, 1024, 768);
    draw.Present();
  }
}

void BM_PresentGameSize(benchmark::State& state) {
  Setup(0, 0, false);
  RunPresent(state, state.range(0) != 0);
}
BENCHMARK(BM_PresentGameSize)->ArgName("changed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_PresentScaled800x600(benchmark::State& state) {
  Setup(2, static_cast<int>(state.range(0)), false);
  RunPresent(state, state.range(1) != 0);
}
BENCHMARK(BM_PresentScaled800x600)
    ->ArgNames({"bilinear", "changed"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

void BM_PresentWideFullScreen(benchmark::State& state) {
  Setup(0, 0, true);
  RunPresent(state, state.range(0) != 0);
}
BENCHMARK(BM_PresentWideFullScreen)->ArgName("changed")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  plat::SetHeadless(true);
  plat::SetStringResource(1, "bench");
  plat::SetStringResource(2, "QMR_ADV_SYSTEM_APP_OMBREL_QV2_T_CLASS");
  {
    CBenchApp app;
    CQMRApp::SetAppInfo(nullptr, nullptr, "", 0, 103, 1, 2);
    app.Run(1024, 768, 2048, 0, 0, 1, 1360, 768);
  }
  plat::ShutdownSystem();
  return 0;
}
