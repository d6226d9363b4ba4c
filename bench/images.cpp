// Image reading speed: PNG decode into a CDIB beside libpng's own simplified
// reader on the same bytes, and 24-bit BMP decode beside a plain memcpy of
// the pixel data.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "engine/dib.h"

namespace {

constexpr int kW = 1024, kH = 768;

// A picture with the texture of game art: smooth gradients, shapes with
// soft edges, some noise, and an alpha channel with transparent and opaque
// areas and gradual edges.
std::vector<std::uint8_t> Picture(int channels) {
  std::vector<std::uint8_t> px(static_cast<size_t>(kW) * kH * channels);
  std::mt19937 rng(1);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      std::uint8_t* p = &px[(static_cast<size_t>(y) * kW + x) * channels];
      int dx = x - 512, dy = y - 384;
      int d2 = dx * dx + dy * dy;
      int noise = static_cast<int>(rng() % 9) - 4;
      p[0] = static_cast<std::uint8_t>(std::clamp(x / 4 + noise, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(y / 3 + noise, 0, 255));
      p[2] = static_cast<std::uint8_t>(d2 < 90000 ? 220 : 60 + (x ^ y) % 32);
      if (channels == 4) p[3] = static_cast<std::uint8_t>(d2 < 80000 ? 255 : d2 > 110000 ? 0 : (110000 - d2) / 118);
    }
  return px;
}

std::vector<std::uint8_t> EncodePng(int channels) {
  std::vector<std::uint8_t> px = Picture(channels);
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = kW;
  image.height = kH;
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

const std::vector<std::uint8_t>& PngFile(int channels) {
  static const std::vector<std::uint8_t> rgba = EncodePng(4);
  static const std::vector<std::uint8_t> rgb = EncodePng(3);
  return channels == 4 ? rgba : rgb;
}

void PngIntoDib(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = PngFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CDIB image;
    int code = image.Decode(file.data(), 0, static_cast<unsigned>(file.size()), 0);
    if (code != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.GetBits());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kW) * kH * 4);
  state.counters["file_KB"] = static_cast<double>(file.size()) / 1024.0;
}

// libpng's simplified reader into a blue, green, red, alpha buffer (alpha
// as the file has it, no colour-map or gamma work for these files).
void PngLibpngSimplified(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = PngFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) state.SkipWithError("begin failed");
    image.format = state.range(0) == 4 ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    auto* buffer = static_cast<png_bytep>(std::malloc(PNG_IMAGE_SIZE(image)));
    if (!png_image_finish_read(&image, nullptr, buffer, 0, nullptr)) state.SkipWithError("finish failed");
    benchmark::DoNotOptimize(buffer);
    std::free(buffer);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kW) * kH * 4);
}

std::vector<std::uint8_t> Bmp24() {
  std::vector<std::uint8_t> px = Picture(3);
  size_t stride = kW * 3;  // 1024 * 3 is already a multiple of 4
  std::vector<std::uint8_t> f(54 + stride * kH, 0);
  auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  put32(2, static_cast<std::uint32_t>(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, kW);
  put32(22, kH);
  f[26] = 1;
  f[28] = 24;
  std::memcpy(&f[54], px.data(), px.size());
  return f;
}

void BmpIntoDib(benchmark::State& state) {
  static const std::vector<std::uint8_t> file = Bmp24();
  for (auto _ : state) {
    CDIB image;
    if (image.Decode(file.data(), 0, static_cast<unsigned>(file.size()), 1) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.GetBits());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size() - 54));
}

// The floor: copying the pixel bytes into a fresh buffer.
void BmpMemcpy(benchmark::State& state) {
  static const std::vector<std::uint8_t> file = Bmp24();
  for (auto _ : state) {
    auto* out = static_cast<std::uint8_t*>(std::malloc(file.size() - 54));
    std::memcpy(out, file.data() + 54, file.size() - 54);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size() - 54));
}

BENCHMARK(PngIntoDib)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PngLibpngSimplified)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BmpIntoDib)->Unit(benchmark::kMicrosecond);
BENCHMARK(BmpMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
