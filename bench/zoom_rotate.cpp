// Zoomed and rotated blits beside pixman doing the same transformed
// composite on the same sizes: ZoomBltAlpha of a 1024x768 picture at 50 %
// and 150 % (pixman: OVER with a bilinear scale), RotateBltAlpha of the
// picture about the screen centre at a few angles (pixman: OVER with a
// nearest-pixel rotation). Prints each pair's times and the ratio
// pixman time / our time at the end (1 or more: no slower than pixman);
// with --benchmark_repetitions the fastest repetition of each is compared.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/blend.h"
#include "engine/direct_draw_manager.h"
#include "engine/direct_draw_surface.h"
#include "engine/engine_globals.h"

namespace {

constexpr int kW = 1024, kH = 768;
constexpr double kPi = 3.14159265358979323846;

// Game art: gradients, a soft-edged shape on a transparent ground, grain.
void Paint(int x, int y, std::mt19937& rng, int& r, int& g, int& b, int& a) {
  // The shape is a disc about the picture's centre, compared by squared distance to save a root.
  // Alpha is full inside a radius of about 283 and zero beyond about 332. Between them it ramps
  // down: just past 80000 it is 30000 / 118 = 254, so the soft edge meets the solid part without a
  // visible step.
  int dx = x - 512, dy = y - 384;
  int d2 = dx * dx + dy * dy;
  // One noise value from -4 to 4 shifts both blue and green, hence the clamps: x = 1023 gives 255
  // before any noise.
  int noise = static_cast<int>(rng() % 9) - 4;
  b = std::clamp(x / 4 + noise, 0, 255);
  g = std::clamp(y / 3 + noise, 0, 255);
  r = d2 < 90000 ? 220 : 60 + (x ^ y) % 32;
  a = d2 < 80000 ? 255 : d2 > 110000 ? 0 : (110000 - d2) / 118;
}

// One picture in the two forms the contestants read: a packed surface with a separate alpha plane,
// and premultiplied 32-bit pixels.
struct Pictures {
  explicit Pictures(int format) {
    // Create is given no format, so the manager's shared setting has to match the one PackColor
    // uses below.
    DirectDrawManager().SetPixelFormat(format);
    surface.Create(kW, kH, 2048);
    // The fixed seed gives every format the same grain, so the pictures differ only in how they
    // are packed.
    std::mt19937 rng(1);
    BYTE* bits = surface.Lock();
    int bpp = CDirectDrawSurface::BytesPerPixel(format);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        int r, g, b, a;
        Paint(x, y, rng, r, g, b, a);
        std::uint32_t v = CDirectDrawSurface::PackColor(format, r, g, b);
        std::memcpy(bits + static_cast<size_t>(y) * surface.GetPitch() + x * bpp, &v, bpp);
        surface.GetAlphaPlane()->GetRow(y)[x] = static_cast<BYTE>(a);
        // pixman's source: premultiplied a8r8g8b8.
        pixels.push_back((static_cast<std::uint32_t>(a) << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) |
                         (b * a / 255));
      }
  }
  CDirectDrawSurface surface;
  // Filled row by row without gaps, so its stride is kW * 4 bytes. Colours are already multiplied
  // by alpha, as OVER expects: red 220 at alpha 127 is stored as 109.
  std::vector<std::uint32_t> pixels;
};

// Builds a format's picture on first use and keeps it for the life of the program, so the
// reference stays valid and later benchmarks skip the painting. That first build also changes the
// manager's pixel format.
Pictures& Source(int format) {
  static std::map<int, Pictures*> cache;
  Pictures*& p = cache[format];
  if (!p) p = new Pictures(format);
  return *p;
}

void Setup() {
  // The static initialiser runs once, on the first call. Each benchmark calls Setup before its
  // timed loop, which keeps the table building out of the figures.
  static bool done = [] {
    BuildBlendTables();
    DetectMmx();
    UpdateTable().Build(kW, kH);
    return true;
  }();
  (void)done;
}

pixman_format_code_t PixmanFormat(int format) {
  return format == 565 ? PIXMAN_r5g6b5 : format == 555 ? PIXMAN_x1r5g5b5 : format == 888 ? PIXMAN_r8g8b8 : PIXMAN_x8r8g8b8;
}

// --- zoom ---------------------------------------------------------------------

void OurZoom(benchmark::State& state, int format, int zoom) {
  Setup();
  Pictures& src = Source(format);
  // Zoom counts in 1024ths: 512 gives a 512x384 destination, 1536 gives 1536x1152.
  int dw = zoom * kW / 1024, dh = zoom * kH / 1024;
  // A cached source leaves the manager at whatever format was set last, so it is set again before
  // the destination is created.
  DirectDrawManager().SetPixelFormat(format);
  CDirectDrawSurface dst;
  dst.Create(dw, dh, 2048);
  for (auto _ : state) {
    int code = dst.ZoomBltAlpha(0, 0, &src.surface, zoom);
    benchmark::DoNotOptimize(code);
  }
  // Items are destination pixels, which makes the rates of different zooms comparable.
  state.SetItemsProcessed(state.iterations() * dw * dh);
}

void PixmanZoom(benchmark::State& state, int format, int zoom) {
  Setup();
  // Whatever the destination format, the 8888 picture serves, because its premultiplied pixels are
  // computed before any packing.
  Pictures& src = Source(8888);
  int dw = zoom * kW / 1024, dh = zoom * kH / 1024;
  // The image refers to the vector's memory without copying it; the cache in Source keeps that
  // memory alive, and the unref below does not free it.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src.pixels.data(), kW * 4);
  // With null bits pixman allocates the destination itself and frees it at the unref.
  pixman_image_t* d = pixman_image_create_bits(PixmanFormat(format), dw, dh, nullptr, 0);
  pixman_transform_t t;
  // A pixman transform maps destination to source, so the factor is the inverse of the zoom: 2.0
  // for 512, about 0.667 for 1536.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1024.0 / zoom), pixman_double_to_fixed(1024.0 / zoom));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * dw * dh);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

// --- rotation -------------------------------------------------------------------

void OurRotate(benchmark::State& state, int format, int angle) {
  Setup();
  Pictures& src = Source(format);
  DirectDrawManager().SetPixelFormat(format);
  CDirectDrawSurface dst;
  dst.Create(kW, kH, 2048);
  for (auto _ : state) {
    int code = dst.RotateBltAlpha(0, 0, &src.surface, 0, 0, kW, kH, angle, 1024.0f, -1024, -1024);
    benchmark::DoNotOptimize(code);
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}

void PixmanRotate(benchmark::State& state, int format, int angle) {
  Setup();
  Pictures& src = Source(8888);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src.pixels.data(), kW * 4);
  pixman_image_t* d = pixman_image_create_bits(PixmanFormat(format), kW, kH, nullptr, 0);
  // Destination to source: about the centre, by the inverse angle.
  double a = angle * 2 * kPi / 1024;
  pixman_transform_t t;
  pixman_transform_init_translate(&t, pixman_int_to_fixed(kW / 2), pixman_int_to_fixed(kH / 2));
  pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(a)), pixman_double_to_fixed(std::sin(a)));
  pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(-kW / 2), pixman_int_to_fixed(-kH / 2));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

// The fastest of the repetitions: the least disturbed by other work on
// the machine.
double Fastest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// Benchmarks come in pairs "ours/KEY" and "pixman/KEY".
void Register() {
  for (int format : {8888, 565, 888, 555}) {
    for (int zoom : {512, 1536}) {
      // Both halves of a pair must share this key exactly, since Finalize joins them by it; 1536
      // becomes "150%".
      std::string key = "ZoomBltAlpha/" + std::to_string(format) + "/" + std::to_string(zoom * 100 / 1024) + "%";
      benchmark::RegisterBenchmark(("ours/" + key).c_str(), OurZoom, format, zoom)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", Fastest);
      benchmark::RegisterBenchmark(("pixman/" + key).c_str(), PixmanZoom, format, zoom)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", Fastest);
    }
    // Angles count 1024 to the full turn: 64 is 22.5 degrees, 128 is 45, 256 is 90 and 333 about
    // 117.
    for (int angle : {64, 128, 256, 333}) {
      std::string key = "RotateBltAlpha/" + std::to_string(format) + "/angle" + std::to_string(angle);
      benchmark::RegisterBenchmark(("ours/" + key).c_str(), OurRotate, format, angle)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", Fastest);
      benchmark::RegisterBenchmark(("pixman/" + key).c_str(), PixmanRotate, format, angle)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", Fastest);
    }
  }
}

// Prints the usual console output and gathers one time per benchmark on the way, for the table of
// pairs at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions, the runs of one benchmark overwrite each other under the same name until
    // the "min" aggregate, reported after them, replaces the last. The function name carries no
    // "/repeats:N" suffix, so the keys match the registered names.
    for (const Run& r : runs) {
      // One run each, or the fastest of repetitions.
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "min")
        m_Times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-36s %10s %10s %8s\n", "operation", "ours ms", "pixman ms", "ratio");
    for (const auto& [name, ours] : m_Times) {
      // rfind from position 0 is a prefix test; the five characters of "ours/" are then cut off to
      // get the key.
      if (name.rfind("ours/", 0) != 0) continue;
      std::string key = name.substr(5);
      auto it = m_Times.find("pixman/" + key);
      // A filter on the command line can leave one half of a pair out; such a pair gets no line.
      // The second test keeps the division below defined.
      if (it == m_Times.end() || ours <= 0) continue;
      // At 4 ms for ours and 6 ms for pixman the ratio printed is 1.50.
      std::printf("%-36s %10.2f %10.2f %8.2f\n", key.c_str(), ours, it->second, it->second / ours);
    }
  }

 private:
  // Ordered by name, so the table comes out alphabetically and not in the order of registration.
  std::map<std::string, double> m_Times;
};

}  // namespace

int main(int argc, char** argv) {
  // Registration has to come before the run, which picks from the registered benchmarks by the
  // parsed flags.
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
