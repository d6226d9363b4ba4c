// LZSS decoding of a 3 MB picture-like entry beside memcpy of the same size,
// and a whole CArchive::Read of it (file read included). Prints the decode
// rate as a share of the memcpy rate at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/archive.h"
#include "engine/lzss.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both sides are powers of two, and a frame is 1024 * 1024 * 3 = 3145728 bytes. The picture code
// below is tied to these sizes: the sprite centre at (512, 600) and the side columns at 128 and
// 896 are literals, so change them together.
constexpr std::size_t kWidth = 1024, kHeight = 1024;  // 24-bit: 3 MB

// A game picture's kind of content: a character sprite over the colour-key
// green, its shading in bands, a soft background gradient, and grain.
Bytes MakePicture() {
  // The fixed seed gives the same picture on every run, so the stored share and the rates can be
  // compared between runs.
  std::mt19937 rng(42);
  Bytes img(kWidth * kHeight * 3);
  for (std::size_t y = 0; y < kHeight; ++y) {
    for (std::size_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &img[(y * kWidth + x) * 3];
      long dx = static_cast<long>(x) - 512, dy = static_cast<long>(y) - 600;
      // An ellipse with half axes of about 520 and 670 pixels. Green is left only in the top
      // corners of the middle band: at x 128, y 0 the sum is 49152 + 72000 = 121152, above the
      // limit.
      bool sprite = dx * dx / 3 + dy * dy / 5 < 90000;
      bool background = x < 128 || x >= 896;
      if (background) {
        p[0] = static_cast<std::uint8_t>(120 + y / 16 + (rng() & 3));
        p[1] = static_cast<std::uint8_t>(80 + y / 12);
        p[2] = static_cast<std::uint8_t>(60 + x / 32 + (rng() & 1));
      } else if (!sprite) {
        p[0] = 0, p[1] = 255, p[2] = 0;
      } else {
        // Adding 600 keeps both terms non-negative before the cast. The shade steps every 24
        // columns and every 40 rows, which makes the flat bands.
        unsigned shade = static_cast<unsigned>((dx + 600) / 24 + (dy + 600) / 40);
        p[0] = static_cast<std::uint8_t>(90 + shade * 3);
        p[1] = static_cast<std::uint8_t>(110 + shade * 2);
        p[2] = static_cast<std::uint8_t>(170 + shade);
        if ((rng() & 3) == 0) p[(x + y) % 3] ^= static_cast<std::uint8_t>(rng() & 7);  // grain
      }
    }
  }
  return img;
}

// Built on the first call and kept for the whole run, so the references that the benchmarks hold
// stay valid.
const Bytes& Picture() {
  static const Bytes picture = MakePicture();
  return picture;
}

const Bytes& Stream() {
  static const Bytes stream = lzss::Encode(Picture().data(), Picture().size());
  return stream;
}

void BM_LzssDecode(benchmark::State& state) {
  const Bytes& in = Stream();
  Bytes out(Picture().size());
  for (auto _ : state) {
    std::size_t n = lzss::Decode(in.data(), in.size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  // Compared after the loop, so the check is not timed; it covers the result of the last pass.
  if (out != Picture()) state.SkipWithError("decoded picture differs");
  // Counts decoded bytes, not stored ones, so that the rate can be set against that of memcpy.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  state.counters["stored_share"] = static_cast<double>(in.size()) / static_cast<double>(out.size());
}
BENCHMARK(BM_LzssDecode)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const Bytes& in = Picture();
  Bytes out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The whole read the game does for a picture: reopen, read, decode.
void BM_ArchiveRead(benchmark::State& state) {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("bench_lzss_" + std::to_string(std::random_device{}()) + ".arc"))
                         .string();
  {
    const Bytes& s = Stream();
    // An 8-byte header and one 44-byte entry, all zero at first. The zeros also end the name,
    // which is copied without its terminator.
    Bytes f(8 + 44, 0);
    auto put = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, 1);
    put(4, 1);
    std::memcpy(&f[8], "pic.bmp", 7);
    put(8 + 32, static_cast<std::uint32_t>(Picture().size()));
    put(8 + 36, static_cast<std::uint32_t>(s.size()));
    // The data offset is the size before the stream is appended, 52. Taken after the insert, it
    // would point past the data.
    put(8 + 40, static_cast<std::uint32_t>(f.size()));
    f.insert(f.end(), s.begin(), s.end());
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Open reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
  }
  CArchive arc;
  arc.GetCache()->SetBudget(0);
  if (!arc.Open(path.c_str())) {
    state.SkipWithError("cannot open the archive");
    return;
  }
  // Read is given no buffer length, so the buffer must already have room for the whole decoded
  // picture.
  Bytes out(Picture().size());
  for (auto _ : state) {
    int ok = arc.Read("PIC.BMP", out.data());
    benchmark::DoNotOptimize(ok);
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_ArchiveRead)->Unit(benchmark::kMillisecond);

// The console report, then the decode rates against memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      // One run each, or the median of repetitions.
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        m_Rates[r.run_name.function_name] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Zero stands for a memcpy benchmark that did not run, for instance because of a filter; the
    // loop then prints no ratio.
    double copy = m_Rates.count("BM_Memcpy") ? m_Rates["BM_Memcpy"] : 0;
    for (const char* name : {"BM_LzssDecode", "BM_ArchiveRead"}) {
      if (!m_Rates.count(name) || copy <= 0) continue;
      std::printf("%s: %.0f MB/s decoded, memcpy %.0f MB/s, ratio %.3f\n", name, m_Rates[name] / 1e6, copy / 1e6,
                  m_Rates[name] / copy);
    }
  }

 private:
  std::map<std::string, double> m_Rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
