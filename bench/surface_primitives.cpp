// Drawing-primitive speed on 1024x768 frames in 8888 and 565: the constant
// cross-fade (both loop kinds, in place and into a third surface) beside
// pixman's OVER of an opaque picture through a solid mask, which computes
// the same mix, and beside memcpy of the frame; the cross-fade by a weight
// map beside OVER through an 8-bit mask image; the solid fill beside
// pixman_image_fill_rectangles and memset of the frame. The ratios are
// printed at the end (ours / reference; below 1 means faster), from the
// fastest repetition of each: run with --benchmark_repetitions=N for
// steadier figures.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/blend.h"
#include "engine/direct_draw_surface.h"

namespace {

constexpr int kW = 1024, kH = 768;
constexpr unsigned kAlpha = 100;

struct Frames {
  CDirectDrawSurface a, b, out;
  std::vector<std::uint32_t> pixA, pixB;  // pixman's copies of a and b
  pixman_image_t* imageA = nullptr;       // the destination of OVER and of the fill
  pixman_image_t* imageB = nullptr;
  pixman_image_t* mask = nullptr;         // solid alpha kAlpha
  std::vector<BYTE> map;                  // a weight map with every value
  pixman_image_t* mapImage = nullptr;     // the same map as an a8 mask
};

pixman_format_code_t PixmanFormat(int format) { return format == 565 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8; }

Frames* MakeFrames(int format) {
  static std::map<int, Frames*> cache;
  if (cache.count(format)) return cache[format];
  BuildBlendTables();
  auto* f = new Frames;
  f->a.CreateSurface(nullptr, kW, kH, 2048, format);
  f->b.CreateSurface(nullptr, kW, kH, 2048, format);
  f->out.CreateSurface(nullptr, kW, kH, 2048, format);
  std::mt19937 rng(1);
  int bpp = CDirectDrawSurface::BytesPerPixel(format);
  for (CDirectDrawSurface* s : {&f->a, &f->b})
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        std::uint32_t v = CDirectDrawSurface::PackColor(format, (x + static_cast<int>(rng() % 16)) & 255,
                                                        (y + x / 3) & 255, static_cast<int>(rng() & 255));
        std::memcpy(s->Lock() + static_cast<long long>(y) * s->GetPitch() + x * bpp, &v, bpp);
      }
  size_t bytes = static_cast<size_t>(f->a.GetPitch()) * kH;
  f->pixA.resize(bytes / 4);
  f->pixB.resize(bytes / 4);
  std::memcpy(f->pixA.data(), f->a.Lock(), bytes);
  std::memcpy(f->pixB.data(), f->b.Lock(), bytes);
  f->imageA = pixman_image_create_bits(PixmanFormat(format), kW, kH, f->pixA.data(), f->a.GetPitch());
  f->imageB = pixman_image_create_bits(PixmanFormat(format), kW, kH, f->pixB.data(), f->b.GetPitch());
  pixman_color_t c{0, 0, 0, static_cast<std::uint16_t>(kAlpha * 257)};
  f->mask = pixman_image_create_solid_fill(&c);
  f->map.resize(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) f->map[static_cast<size_t>(y) * kW + x] = static_cast<BYTE>((x + y) * 255 / (kW + kH));
  f->mapImage = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<std::uint32_t*>(f->map.data()), kW);
  cache[format] = f;
  return f;
}

void SetFrameBytes(benchmark::State& state, int format) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kW) * kH *
                          CDirectDrawSurface::BytesPerPixel(format));
}

// --- cross-fade --------------------------------------------------------------------

void CrossFade(benchmark::State& state, int format, int mmx, bool inPlace) {
  Frames* f = MakeFrames(format);
  ForceMmx(mmx);
  CDirectDrawSurface* dst = inPlace ? &f->a : &f->out;
  for (auto _ : state) {
    dst->CrossFadeBlt(&f->a, 0, 0, kW, kH, &f->b, 0, 0, kAlpha);
    benchmark::ClobberMemory();
  }
  ForceMmx(-1);
  SetFrameBytes(state, format);
}

// dst = b * m + dst * (1 - m) for an opaque b and a solid mask m: the same
// mix, in place.
void PixmanCrossFade(benchmark::State& state, int format) {
  Frames* f = MakeFrames(format);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, f->imageB, f->mask, f->imageA, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetFrameBytes(state, format);
}

void Memcpy(benchmark::State& state, int format) {
  Frames* f = MakeFrames(format);
  size_t bytes = static_cast<size_t>(f->a.GetPitch()) * kH;
  for (auto _ : state) {
    std::memcpy(f->out.Lock(), f->b.Lock(), bytes);
    benchmark::ClobberMemory();
  }
  SetFrameBytes(state, format);
}

void CrossFadeByMap(benchmark::State& state, int format, int mmx) {
  Frames* f = MakeFrames(format);
  ForceMmx(mmx);
  for (auto _ : state) {
    f->a.CrossFadeByMap(&f->a, &f->b, f->map.data());
    benchmark::ClobberMemory();
  }
  ForceMmx(-1);
  SetFrameBytes(state, format);
}

// dst = b * m + dst * (1 - m) with m from an 8-bit mask image.
void PixmanMaskFade(benchmark::State& state, int format) {
  Frames* f = MakeFrames(format);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, f->imageB, f->mapImage, f->imageA, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetFrameBytes(state, format);
}

// --- fill --------------------------------------------------------------------------------

void FillRect(benchmark::State& state, int format) {
  Frames* f = MakeFrames(format);
  int i = 0;
  for (auto _ : state) {
    f->out.FillRect(0, 0, kW, kH, 40, 80 + (i++ & 1), 160);
    benchmark::ClobberMemory();
  }
  SetFrameBytes(state, format);
}

void PixmanFill(benchmark::State& state, int format) {
  Frames* f = MakeFrames(format);
  pixman_rectangle16_t rect{0, 0, kW, kH};
  int i = 0;
  for (auto _ : state) {
    pixman_color_t c{static_cast<std::uint16_t>(40 * 257), static_cast<std::uint16_t>((80 + (i++ & 1)) * 257),
                     static_cast<std::uint16_t>(160 * 257), 0xFFFF};
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, f->imageA, &c, 1, &rect);
    benchmark::ClobberMemory();
  }
  SetFrameBytes(state, format);
}

void Memset(benchmark::State& state, int format) {
  Frames* f = MakeFrames(format);
  size_t bytes = static_cast<size_t>(f->out.GetPitch()) * kH;
  int i = 0;
  for (auto _ : state) {
    std::memset(f->out.Lock(), 0x40 + (i++ & 1), bytes);
    benchmark::ClobberMemory();
  }
  SetFrameBytes(state, format);
}

// --- registration and the ratio table ---------------------------------------------------

void Register() {
  for (int format : {8888, 565}) {
    std::string fm = std::to_string(format);
    for (bool inPlace : {true, false}) {
      std::string where = inPlace ? "inplace" : "third";
      benchmark::RegisterBenchmark(("CrossFadeBlt/" + fm + "/" + where + "/simd").c_str(), CrossFade, format, 1,
                                   inPlace);
      benchmark::RegisterBenchmark(("CrossFadeBlt/" + fm + "/" + where + "/plain").c_str(), CrossFade, format, 0,
                                   inPlace);
    }
    benchmark::RegisterBenchmark(("PixmanCrossFade/" + fm).c_str(), PixmanCrossFade, format);
    benchmark::RegisterBenchmark(("CrossFadeByMap/" + fm + "/simd").c_str(), CrossFadeByMap, format, 1);
    benchmark::RegisterBenchmark(("CrossFadeByMap/" + fm + "/plain").c_str(), CrossFadeByMap, format, 0);
    benchmark::RegisterBenchmark(("PixmanMaskFade/" + fm).c_str(), PixmanMaskFade, format);
    benchmark::RegisterBenchmark(("Memcpy/" + fm).c_str(), Memcpy, format);
    benchmark::RegisterBenchmark(("FillRect/" + fm).c_str(), FillRect, format);
    benchmark::RegisterBenchmark(("PixmanFill/" + fm).c_str(), PixmanFill, format);
    benchmark::RegisterBenchmark(("Memset/" + fm).c_str(), Memset, format);
  }
}

class RatioReporter : public bench_support::RatioReporter {
 public:
  RatioReporter() : bench_support::RatioReporter(34, 22) {}

 private:
  void PrintRatios() override {
    for (std::string fm : {"8888", "565"}) {
      for (std::string where : {"inplace", "third"})
        for (std::string path : {"simd", "plain"}) {
          std::string ours = "CrossFadeBlt/" + fm + "/" + where + "/" + path;
          Ratio(ours, "PixmanCrossFade/" + fm);
          Ratio(ours, "Memcpy/" + fm);
        }
      for (std::string path : {"simd", "plain"}) {
        Ratio("CrossFadeByMap/" + fm + "/" + path, "PixmanMaskFade/" + fm);
        Ratio("CrossFadeByMap/" + fm + "/" + path, "Memcpy/" + fm);
      }
      Ratio("FillRect/" + fm, "PixmanFill/" + fm);
      Ratio("FillRect/" + fm, "Memset/" + fm);
    }
  }
};

}  // namespace

int main(int argc, char** argv) { return bench_support::RunBenchmarks<RatioReporter>(argc, argv, Register); }
