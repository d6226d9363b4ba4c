// Surface blit speed on 1024x768 frames in 8888 and 565, each beside the
// equivalent pixman operation on the same size (OVER for the per-pixel alpha
// blit, SRC for the copies, a bilinear-filtered scaled SRC for the bilinear
// stretch) and beside memcpy of the frame. The ratios are printed at the end
// (ours / reference; below 1 means faster), from the fastest repetition of
// each: run with --benchmark_repetitions=N for steadier figures.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/blend.h"
#include "engine/direct_draw_manager.h"
#include "engine/direct_draw_surface.h"
#include "engine/engine_globals.h"

namespace {

constexpr int kW = 1024, kH = 768;

// Pixel colours with the texture of game art: gradients, a disc, noise.
std::uint32_t Colour(int x, int y, std::mt19937& rng) {
  // Noise runs from -4 to 4 and is shared by blue and green, hence the clamps: at x 1023 the
  // gradient is already 255.
  int noise = static_cast<int>(rng() % 9) - 4;
  int dx = x - 512, dy = y - 384;
  int b = std::clamp(x / 4 + noise, 0, 255), g = std::clamp(y / 3 + noise, 0, 255);
  // The disc has a radius of 300 pixels. Outside it, red stays between 60 and 91.
  int r = dx * dx + dy * dy < 90000 ? 220 : 60 + (x ^ y) % 32;
  return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
}

// Alpha of a picture drawn over the scene. "sprite": a character-like shape
// with transparent surroundings, an opaque body and soft edges, plus a
// translucent panel (about 39 % transparent, 30 % opaque, 31 % in between).
// "mixed": every value 1..254 (no group is ever all 0 or all 255).
int Alpha(int x, int y, bool mixed, std::mt19937& rng) {
  if (mixed) return 1 + static_cast<int>(rng() % 254);
  int dx = x - 512, dy = y - 384;
  int d2 = dx * dx + dy * dy;
  // Tested before the disc, so the panel covers every row below 600, including the part of the
  // shape that reaches down there.
  if (y > 600) return 160;  // a message-window panel
  if (d2 < 80000) return 255;
  if (d2 > 110000) return 0;
  // The edge falls evenly between the two limits: just past 80000 it gives 30000 / 118 = 254, and
  // at 110000 it gives 0, so neither end shows a jump.
  return (110000 - d2) / 118;
}

// One picture pair held twice, as engine surfaces and as pixman images. The images point into the
// vectors and do not own the pixels, so the vectors must not be resized once the images exist.
struct Frames {
  CDirectDrawSurface src, dst;
  pixman_image_t* pSrc = nullptr;  // premultiplied a8r8g8b8 of the same picture and alpha
  pixman_image_t* pDst = nullptr;  // the destination in the same layout
  std::vector<std::uint32_t> srcBits, dstBits;
  std::vector<std::uint16_t> dstBits16;
};

// A source and destination frame in `format` (8888 or 565) with the plane
// of the given kind, and the same pictures for pixman.
Frames* MakeFrames(int format, bool mixed) {
  // Frame sets are kept for the whole run and shared by every benchmark that asks for the same
  // format and kind. Whatever one benchmark draws into a set is still there for the next.
  static std::map<std::pair<int, bool>, Frames*> cache;
  auto key = std::make_pair(format, mixed);
  if (cache.count(key)) return cache[key];
  BuildBlendTables();
  auto* f = new Frames;
  f->src.CreateSurface(nullptr, kW, kH, 2048, format);
  f->dst.CreateSurface(nullptr, kW, kH, 2048, format);
  std::mt19937 rng(1);
  f->srcBits.resize(static_cast<size_t>(kW) * kH);
  f->dstBits.resize(static_cast<size_t>(kW) * kH);
  f->dstBits16.resize(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The two colours and, for the mixed kind, the alpha draw from one generator. Reordering
      // these calls changes the pictures.
      std::uint32_t c = Colour(x, y, rng);
      // The destination is the mirrored gradient with some bits flipped, so that it differs from
      // the source.
      std::uint32_t d = Colour(kW - 1 - x, y, rng) ^ 0x204080;
      int a = Alpha(x, y, mixed, rng);
      // The engine surface keeps plain colours and takes alpha from this separate plane, one byte
      // per pixel.
      f->src.GetAlphaPlane()->GetRow(y)[x] = static_cast<BYTE>(a);
      int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
      std::uint32_t packed = CDirectDrawSurface::PackColor(format, r, g, b);
      std::uint32_t packedD = CDirectDrawSurface::PackColor(format, (d >> 16) & 255, (d >> 8) & 255, d & 255);
      // Rows are stepped by the pitch in bytes, which need not equal the width times the pixel
      // size.
      BYTE* sp = f->src.Lock() + y * f->src.GetPitch() + x * CDirectDrawSurface::BytesPerPixel(format);
      BYTE* dp = f->dst.Lock() + y * f->dst.GetPitch() + x * CDirectDrawSurface::BytesPerPixel(format);
      // Copies just the low bytes of the packed value, two of them for 565, which relies on a
      // little-endian machine.
      std::memcpy(sp, &packed, CDirectDrawSurface::BytesPerPixel(format));
      std::memcpy(dp, &packedD, CDirectDrawSurface::BytesPerPixel(format));
      // pixman's OVER expects colours already multiplied by alpha. Red 220 at alpha 160 is stored
      // as 220 * 160 / 255 = 138, rounded down.
      f->srcBits[y * kW + x] = (static_cast<std::uint32_t>(a) << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) |
                               (b * a / 255);
      f->dstBits[y * kW + x] = d;
      f->dstBits16[y * kW + x] = static_cast<std::uint16_t>(CDirectDrawSurface::PackColor(565, (d >> 16) & 255, (d >> 8) & 255, d & 255));
    }
  f->pSrc = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, f->srcBits.data(), kW * 4);
  if (format == 565) {
    // pixman takes a 32-bit pointer for every format, hence the cast. The stride is in bytes and
    // must be a multiple of 4; 1024 * 2 = 2048 is.
    f->pDst = pixman_image_create_bits(PIXMAN_r5g6b5, kW, kH, reinterpret_cast<std::uint32_t*>(f->dstBits16.data()), kW * 2);
  } else {
    f->pDst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, f->dstBits.data(), kW * 4);
  }
  cache[key] = f;
  return f;
}

// Counts visible pixels only: a frame is 3145728 bytes at 4 bytes per pixel and half that at 2.
void SetFrameBytes(benchmark::State& state, int bpp) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kW) * kH * bpp);
}

// --- per-pixel alpha -----------------------------------------------------------

void AlphaBlt(benchmark::State& state, int format, bool mixed, int mmx) {
  Frames* f = MakeFrames(format, mixed);
  // The choice is global to the blitter: Register passes 1 for the "simd" entries and 0 for the
  // "plain" ones. It must be set before the loop and undone after it, or it would carry over into
  // later benchmarks.
  ForceMmx(mmx);
  for (auto _ : state) {
    // The last argument picks the kind of blit: 2 here for per-pixel alpha, 0 in OpaqueBlt, 1 in
    // KeyedBlt. The destination is not reset, so each pass blends onto the result of the one
    // before.
    f->dst.Blt(0, 0, kW, kH, &f->src, 0, 0, 2);
    benchmark::ClobberMemory();
  }
  ForceMmx(-1);
  SetFrameBytes(state, CDirectDrawSurface::BytesPerPixel(format));
}

void PixmanOver(benchmark::State& state, int format, bool mixed) {
  Frames* f = MakeFrames(format, mixed);
  for (auto _ : state) {
    // Like AlphaBlt, this keeps blending onto its own earlier output. No mask is used, and all
    // offsets are zero.
    pixman_image_composite32(PIXMAN_OP_OVER, f->pSrc, nullptr, f->pDst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  SetFrameBytes(state, format == 565 ? 2 : 4);
}

// --- copies ----------------------------------------------------------------------

void OpaqueBlt(benchmark::State& state, int format) {
  Frames* f = MakeFrames(format, false);
  for (auto _ : state) {
    f->dst.Blt(0, 0, kW, kH, &f->src, 0, 0, 0);
    benchmark::ClobberMemory();
  }
  SetFrameBytes(state, CDirectDrawSurface::BytesPerPixel(format));
}

void KeyedBlt(benchmark::State& state, int format) {
  Frames* f = MakeFrames(format, false);
  // A quarter of the picture is the colour key (a sprite's surroundings).
  static std::map<int, bool> keyed;
  // The library may call this function several times, and the frames are shared, so the key is
  // painted once per format. Later users of the same sprite surface see the painted squares too;
  // pSrc does not, since it has its own pixels.
  if (!keyed[format]) {
    std::uint32_t key = CDirectDrawSurface::PackColor(format, 0, 255, 0);
    int bpp = CDirectDrawSurface::BytesPerPixel(format);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if ((x / 64 + y / 64) % 4 == 0) std::memcpy(f->src.Lock() + y * f->src.GetPitch() + x * bpp, &key, bpp);
    keyed[format] = true;
  }
  for (auto _ : state) {
    f->dst.Blt(0, 0, kW, kH, &f->src, 0, 0, 1);
    benchmark::ClobberMemory();
  }
  SetFrameBytes(state, CDirectDrawSurface::BytesPerPixel(format));
}

void PixmanSrc(benchmark::State& state, int format) {
  Frames* f = MakeFrames(format, false);
  // Wraps the surface's own memory without copying it, so pixman reads the same pixels as the
  // engine's blits. The surface must outlive the image, and the unref below leaves its pixels
  // alone.
  pixman_image_t* src =
      format == 565 ? pixman_image_create_bits(PIXMAN_r5g6b5, kW, kH, reinterpret_cast<std::uint32_t*>(f->src.Lock()),
                                               f->src.GetPitch())
                    : pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, reinterpret_cast<std::uint32_t*>(f->src.Lock()),
                                               f->src.GetPitch());
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, f->pDst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  SetFrameBytes(state, format == 565 ? 2 : 4);
}

void Memcpy(benchmark::State& state, int format) {
  Frames* f = MakeFrames(format, false);
  // Copies whole rows including any padding. Both surfaces are created with the same size and
  // format, so one pitch serves for both.
  size_t bytes = static_cast<size_t>(f->dst.GetPitch()) * kH;
  for (auto _ : state) {
    std::memcpy(f->dst.Lock(), f->src.Lock(), bytes);
    benchmark::ClobberMemory();
  }
  SetFrameBytes(state, CDirectDrawSurface::BytesPerPixel(format));
}

// --- bilinear stretch ------------------------------------------------------------

struct Scaled {
  CDirectDrawSurface out;
  std::vector<std::uint32_t> bits;
  pixman_image_t* image = nullptr;
};

// Targets are made once per format and size, outside the timed loops. The engine draws into the
// surface and pixman into its own image, so neither disturbs the other's output.
Scaled* ScaledTarget(int format, int w, int h) {
  static std::map<std::tuple<int, int, int>, Scaled*> cache;
  auto key = std::make_tuple(format, w, h);
  if (cache.count(key)) return cache[key];
  auto* s = new Scaled;
  s->out.CreateSurface(nullptr, w, h, 2048, format);
  // One 32-bit element per pixel is twice what 565 needs, so the rounded-up rows always fit.
  s->bits.resize(static_cast<size_t>(w) * h);
  // Rounds a 565 row up to a multiple of 4 bytes: a width of 800 gives 1600, and 801 would give
  // 1604.
  s->image = format == 565 ? pixman_image_create_bits(PIXMAN_r5g6b5, w, h, s->bits.data(), ((w * 2 + 3) / 4) * 4)
                           : pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, s->bits.data(), w * 4);
  cache[key] = s;
  return s;
}

void Bilinear(benchmark::State& state, int format, int w, int h, int mmx) {
  Frames* f = MakeFrames(format, false);
  Scaled* s = ScaledTarget(format, w, h);
  ForceMmx(mmx);
  for (auto _ : state) {
    s->out.BilinearStretchBlt(0, 0, w, h, &f->src, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  ForceMmx(-1);
  // Counts output pixels, 480000 per pass at 800x600, because source and target differ in size.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w) * h);
}

void PixmanBilinear(benchmark::State& state, int format, int w, int h) {
  Frames* f = MakeFrames(format, false);
  Scaled* s = ScaledTarget(format, w, h);
  pixman_image_t* src =
      format == 565 ? pixman_image_create_bits(PIXMAN_r5g6b5, kW, kH, reinterpret_cast<std::uint32_t*>(f->src.Lock()),
                                               f->src.GetPitch())
                    : pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, reinterpret_cast<std::uint32_t*>(f->src.Lock()),
                                               f->src.GetPitch());
  pixman_transform_t t;
  // pixman maps target positions back to the source, so shrinking 1024 to 800 needs a factor of
  // 1.28, not 0.78.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(kW) / w),
                              pixman_double_to_fixed(static_cast<double>(kH) / h));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  // Repeats the edge pixels for samples that fall outside the source. This matters when enlarging:
  // at twice the size the first sample lies at -0.25, and without the padding it would mix with
  // transparent black.
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, s->image, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(w) * h);
}

// --- registration and the ratio table ----------------------------------------------

void Register() {
  // The names built here are the keys that PrintRatios looks up. A name changed in one place only
  // makes its ratio line vanish without an error.
  for (int format : {8888, 565}) {
    std::string fm = std::to_string(format);
    for (bool mixed : {false, true}) {
      std::string kind = mixed ? "mixed" : "sprite";
      benchmark::RegisterBenchmark(("AlphaBlt/" + fm + "/" + kind + "/simd").c_str(), AlphaBlt, format, mixed, 1);
      benchmark::RegisterBenchmark(("AlphaBlt/" + fm + "/" + kind + "/plain").c_str(), AlphaBlt, format, mixed, 0);
      benchmark::RegisterBenchmark(("PixmanOver/" + fm + "/" + kind).c_str(), PixmanOver, format, mixed);
    }
    benchmark::RegisterBenchmark(("OpaqueBlt/" + fm).c_str(), OpaqueBlt, format);
    benchmark::RegisterBenchmark(("KeyedBlt/" + fm).c_str(), KeyedBlt, format);
    benchmark::RegisterBenchmark(("PixmanSrc/" + fm).c_str(), PixmanSrc, format);
    benchmark::RegisterBenchmark(("Memcpy/" + fm).c_str(), Memcpy, format);
    for (auto [w, h] : {std::pair{800, 600}, std::pair{640, 480}}) {
      std::string size = std::to_string(w) + "x" + std::to_string(h);
      benchmark::RegisterBenchmark(("Bilinear/" + fm + "/" + size + "/simd").c_str(), Bilinear, format, w, h, 1);
      benchmark::RegisterBenchmark(("Bilinear/" + fm + "/" + size + "/plain").c_str(), Bilinear, format, w, h, 0);
      benchmark::RegisterBenchmark(("PixmanBilinear/" + fm + "/" + size).c_str(), PixmanBilinear, format, w, h);
    }
  }
}

class RatioReporter : public bench_support::RatioReporter {
 public:
  // The widest names, such as Bilinear/8888/800x600/plain and PixmanBilinear/8888/800x600, have 27
  // characters, so both columns hold them.
  RatioReporter() : bench_support::RatioReporter(32, 28) {}

 private:
  // Runs from Finalize, when all times are in, so the order of registration does not matter. Both
  // code paths are divided by the same pixman time.
  void PrintRatios() override {
    for (std::string fm : {"8888", "565"}) {
      for (std::string kind : {"sprite", "mixed"})
        for (std::string path : {"simd", "plain"})
          Ratio("AlphaBlt/" + fm + "/" + kind + "/" + path, "PixmanOver/" + fm + "/" + kind, "goal <= 1.0");
      Ratio("OpaqueBlt/" + fm, "Memcpy/" + fm, "goal <= 1.5");
      Ratio("OpaqueBlt/" + fm, "PixmanSrc/" + fm, "");
      Ratio("KeyedBlt/" + fm, "Memcpy/" + fm, "");
      Ratio("KeyedBlt/" + fm, "PixmanSrc/" + fm, "");
      for (std::string size : {"800x600", "640x480"})
        for (std::string path : {"simd", "plain"})
          Ratio("Bilinear/" + fm + "/" + size + "/" + path, "PixmanBilinear/" + fm + "/" + size, "goal <= 1.0");
    }
  }
};

}  // namespace

// Register is handed over as a function because the benchmark names are built in loops at run
// time; it is called before the command line is read and the chosen benchmarks run.
int main(int argc, char** argv) { return bench_support::RunBenchmarks<RatioReporter>(argc, argv, Register); }
