// The sound path's costs per second of audio: mixing 44 buffers into one
// second of output, and the refill of streamed Ogg Vorbis and MP3 buffers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/sound_buffer.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "platform/timer_service.h"
#include "tests/common/sound_media.h"

namespace {

constexpr int kRate = 44100;

struct PulledDevice {
  PulledDevice() {
    plat::SetSoundOutput(plat::SoundOutput::Pulled);
    plat::SoundDevice::Create(&device);
  }
  ~PulledDevice() {
    for (plat::SoundBuffer* b : buffers) b->Release();
    device->Release();
  }
  plat::SoundBuffer* Add(int channels, int rate, int bits, double seconds) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    f.wBitsPerSample = static_cast<std::uint16_t>(bits);
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    plat::SoundBufferDesc d;
    d.flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
    d.bufferBytes = static_cast<DWORD>(seconds * f.nAvgBytesPerSec) / f.nBlockAlign * f.nBlockAlign;
    d.format = &f;
    plat::SoundBuffer* b = nullptr;
    device->CreateSoundBuffer(d, &b);
    void* p1;
    void* p2;
    DWORD n1, n2;
    b->Lock(0, d.bufferBytes, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
    auto* bytes = static_cast<std::uint8_t*>(p1);
    for (DWORD i = 0; i < n1; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    b->Unlock(p1, n1, p2, n2);
    buffers.push_back(b);
    return b;
  }
  plat::SoundDevice* device = nullptr;
  std::vector<plat::SoundBuffer*> buffers;
};

// 44 buffers, as the game's two banks of 22 channels: the layouts vary by
// `mode` (0: all 44100 Hz 16-bit stereo; 1: all resampled; 2: a mixture).
void BM_Mix44Buffers(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  PulledDevice dev;
  for (int i = 0; i < 44; ++i) {
    int channels = 2, rate = kRate, bits = 16;
    if (mode == 1 || (mode == 2 && i % 2)) {
      static const int rates[] = {22050, 11025, 48000, 32000};
      rate = rates[i % 4];
      channels = 1 + i % 2;
      bits = i % 3 ? 16 : 8;
    }
    plat::SoundBuffer* b = dev.Add(channels, rate, bits, i < 2 ? 1.0 : 0.7);
    b->SetVolume(-(i * 100));
    b->SetPan((i % 5 - 2) * 1000);
    b->Play(DSBPLAY_LOOPING);
  }
  std::vector<std::int16_t> out(2 * kRate);
  for (auto _ : state) {
    dev.device->Pull(out.data(), kRate);  // one second of output
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["audio_cpu_pct"] =
      benchmark::Counter(state.iterations() / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mix44Buffers)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One second of a streamed buffer: two refills, each after half a second of
// mix (the mixing is not timed).
void RefillSeconds(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  PulledDevice dev;
  plat::TestClock clock;
  plat::TimerService timers(plat::TimerService::Mode::Manual);
  plat::SetClock(&clock);
  plat::SetTimers(&timers);
  {
    CSoundBuffer b;
    if (b.CreateStreamSoundBuffer(dev.device, file.data(), static_cast<std::uint32_t>(file.size())) != 0) {
      state.SkipWithError("stream refused");
    } else {
      b.Play(1);
      std::vector<std::int16_t> out(2 * kRate);
      for (auto _ : state) {
        for (int half = 0; half < 2; ++half) {
          state.PauseTiming();
          dev.device->Pull(out.data(), kRate / 2);
          state.ResumeTiming();
          benchmark::DoNotOptimize(b.ReadStream());
        }
      }
      state.counters["audio_cpu_pct"] =
          benchmark::Counter(state.iterations() / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
  }
  plat::SetTimers(nullptr);
  plat::SetClock(nullptr);
}

void BM_RefillOggVorbis(benchmark::State& state) {
  static const auto ogg = sound_test::OggFromPcm(sound_test::TwoTones(20, 2, kRate, 440, 660, 9000), 2, kRate);
  RefillSeconds(state, ogg);
}
BENCHMARK(BM_RefillOggVorbis)->Unit(benchmark::kMillisecond);

void BM_RefillMp3(benchmark::State& state) {
  // 40 s of 320 kbit/s stereo: long enough to stream.
  static const auto mp3 = sound_test::Mp3Sine(40, 2, kRate, 320, 440, 9000, 660);
  RefillSeconds(state, mp3);
}
BENCHMARK(BM_RefillMp3)->Unit(benchmark::kMillisecond);

void BM_RefillAdpcmWave(benchmark::State& state) {
  static const auto wave = sound_test::WaveSine(plat::WaveCodec::MsAdpcm, 20, 2, kRate);
  RefillSeconds(state, wave);
}
BENCHMARK(BM_RefillAdpcmWave)->Unit(benchmark::kMillisecond);

// PCM WAVE streams convert one block (4 bytes) at a time into a cache of 32
// blocks, so a refill runs many small conversions.
void BM_RefillPcmWave(benchmark::State& state) {
  static const auto wave = sound_test::WaveSine(plat::WaveCodec::Pcm16, 20, 2, kRate);
  RefillSeconds(state, wave);
}
BENCHMARK(BM_RefillPcmWave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
