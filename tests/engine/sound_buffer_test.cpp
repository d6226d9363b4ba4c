/*
 * Plays generated sounds through CSoundBuffer and CSoundManager without real waiting. The fixture
 * asks for pulled output, so the mix advances when a test takes samples, and installs a test clock
 * and a manually run timer service that drives the stream refills. Run moves the three together in
 * 10 ms steps and can record the output in a Mix, whose level, pitch and sounding time are
 * compared with the source. Static-buffer tests look at formats, return codes and stored bytes;
 * streamed ones at refills, end counts, loops, loss and teardown. The last test swaps in a
 * threaded timer service.
 */
#include "engine/sound_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/sound_media.h"
#include "common/sound_signal.h"
#include "engine/engine_log.h"
#include "engine/sound_manager.h"
#include "platform/clock.h"
#include "platform/timer_service.h"

namespace {

using namespace sound_test;

constexpr int kRate = plat::SoundDevice::kOutputRate;

// The output of the mix as time passes, with the mix pulled and the test
// clock moved in 10 ms steps, running the timers that fall due.
struct Mix {
  std::vector<std::int16_t> samples;  // interleaved stereo

  // Rebuilds the cached left channel when the number of samples has changed. That is enough while
  // samples are appended; replacing them with the same number of others would leave the old
  // channel in place.
  const std::vector<double>& Left() const {
    if (left_.size() != samples.size() / 2) left_ = Channel(samples, 2, 0);
    return left_;
  }
  static std::size_t At(double ms) { return static_cast<std::size_t>(ms * kRate / 1000); }
  // The level of the left channel over [fromMs, toMs).
  double Level(double fromMs, double toMs) const { return Amplitude(Left(), At(fromMs), At(toMs)); }
  double Pitch(double fromMs, double toMs) const { return Frequency(Left(), kRate, At(fromMs), At(toMs)); }
  // Milliseconds of output, in 10 ms windows, that are not silent.
  int SoundingMs() const {
    int ms = 0;
    // Windows start at multiples of 10 ms, the step that Run appends, so a pause or stop between
    // steps falls on a window border. An incomplete last window is left out.
    for (double t = 0; t + 10 <= samples.size() / 2.0 * 1000 / kRate; t += 10) ms += Level(t, t + 10) > 100 ? 10 : 0;
    return ms;
  }

 private:
  mutable std::vector<double> left_;
};

class SoundBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The output kind, clock and timers are set before the manager opens its device, so that the
    // device and its buffers run on the test's time.
    plat::SetSoundOutput(plat::SoundOutput::Pulled);
    plat::SetClock(&clock_);
    plat::SetTimers(&timers_);
    manager_ = std::make_unique<CSoundManager>();
    ASSERT_EQ(manager_->Init(nullptr), 0);
    device_ = CSoundManager::GetDirectSound();
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    // The manager goes first, while the clock and timers it was opened with are still installed.
    manager_.reset();
    plat::SetTimers(nullptr);
    plat::SetClock(nullptr);
    plat::SetSoundOutput(plat::SoundOutput::Automatic);
  }

  void Run(std::uint32_t ms, Mix* mix = nullptr) {
    std::vector<std::int16_t> step(2 * kRate / 100);
    for (std::uint32_t t = 0; t < ms; t += 10) {
      // The order matters: the mix moves the play cursor, then the clock reaches the same moment,
      // and the timers that fall due refill behind a cursor that has already moved. A length that
      // is not a multiple of 10 is rounded up to one.
      device_->Pull(step.data(), kRate / 100);
      if (mix) mix->samples.insert(mix->samples.end(), step.begin(), step.end());
      clock_.Advance(10);
      timers_.RunDue();
    }
  }

  // Runs until the buffer stops; the milliseconds that took.
  std::uint32_t RunUntilStopped(CSoundBuffer& b, std::uint32_t limitMs, Mix* mix = nullptr) {
    std::uint32_t t = 0;
    // The state is looked at between 10 ms steps, so the result is a multiple of 10; limitMs
    // bounds the loop for a sound that goes on.
    while (t < limitMs && b.IsPlaying()) {
      Run(10, mix);
      t += 10;
    }
    return t;
  }

  // Flags 1 gives a static buffer and 2 a streamed one, as GetKind shows in the tests below. The
  // result is the manager's code, 0 for success.
  int Create(CSoundBuffer& b, const std::vector<std::uint8_t>& data, int flags) {
    return manager_->CreateBuffer(&b, data.data(), static_cast<std::uint32_t>(data.size()), flags);
  }

  static std::vector<std::uint8_t> Contents(CSoundBuffer& b) {
    DWORD bytes = 0;
    b.GetDSBuffer()->GetCaps(nullptr, &bytes);
    void* p1;
    void* p2;
    DWORD n1, n2;
    // The lock begins at 0 and spans the whole buffer, so it does not wrap and the first region
    // holds all the bytes.
    EXPECT_EQ(b.GetDSBuffer()->Lock(0, bytes, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(p1), static_cast<std::uint8_t*>(p1) + n1);
    b.GetDSBuffer()->Unlock(p1, n1, p2, n2);
    return out;
  }

  static WAVEFORMATEX FormatOf(CSoundBuffer& b) {
    WAVEFORMATEX f{};
    b.GetDSBuffer()->GetFormat(&f);
    return f;
  }

  plat::TestClock clock_{1000};
  plat::TimerService timers_{plat::TimerService::Mode::Manual};
  std::unique_ptr<CSoundManager> manager_;
  plat::SoundDevice* device_ = nullptr;
};

// ---- the manager ----------------------------------------------------------------

TEST_F(SoundBufferTest, TheManagerOpensTheDeviceOnce) {
  EXPECT_EQ(manager_->GetName(), "CSoundManager");
  EXPECT_TRUE(CSoundManager::IsInitialised());
  CSoundManager second;
  EXPECT_EQ(second.Init(nullptr), 1);
  EXPECT_EQ(CSoundManager::SetPrimaryFormat(2, 44100, 16), DS_OK);
  EXPECT_EQ(CSoundManager::SetPrimaryFormat(2, 44100, 12), DSERR_BADFORMAT);
  // The second object creates buffers on the same device.
  CSoundBuffer b;
  auto wave = WaveSine(plat::WaveCodec::Pcm16, 0.1, 1, 22050);
  EXPECT_EQ(second.CreateBuffer(&b, wave.data(), static_cast<std::uint32_t>(wave.size()), 1), 0);
  EXPECT_EQ(second.CreateBuffer(&b, wave.data(), static_cast<std::uint32_t>(wave.size()), 0), 0);
  EXPECT_EQ(manager_->OnMessage(nullptr, WM_ACTIVATEAPP, 1, 0), 0);
}

TEST(SoundManager, WithoutADeviceTheGameRunsSilent) {
  // This test stands outside the fixture, so no Init has run and there is no device to create
  // buffers on.
  CSoundManager m;
  EXPECT_FALSE(CSoundManager::IsInitialised());
  EXPECT_EQ(CSoundManager::GetDirectSound(), nullptr);
  EXPECT_EQ(CSoundManager::SetPrimaryFormat(2, 44100, 16), CO_E_NOTINITIALIZED);
  CSoundBuffer b;
  auto wave = WaveSine(plat::WaveCodec::Pcm16, 0.1, 1, 22050);
  EXPECT_EQ(m.CreateBuffer(&b, wave.data(), static_cast<std::uint32_t>(wave.size()), 1), 1);
  EXPECT_EQ(m.CreateBuffer(&b, wave.data(), static_cast<std::uint32_t>(wave.size()), 2), 1);
  CSoundManager::Register(&b);
  EXPECT_EQ(CSoundManager::RegisteredCount(), 0u);
  EXPECT_EQ(CSoundManager::Unregister(&b), 0);
  EXPECT_EQ(b.Play(0), 1);
  EXPECT_EQ(b.Pause(), 1);
  EXPECT_EQ(b.IsPlaying(), 0);
  b.Stop();
  b.SetPan(100);
  b.SetMute(1);
  EXPECT_EQ(b.SetVolume(-500), 0);
  EXPECT_EQ(b.GetVolume(), -500);
}

// ---- static buffers --------------------------------------------------------------

struct WaveCase {
  const char* name;
  plat::WaveCodec codec;
  int channels, rate;
};

TEST_F(SoundBufferTest, StaticPcmWavesKeepTheirFormatAndSound) {
  const WaveCase cases[] = {
      {"8-bit mono 11025", plat::WaveCodec::Pcm8, 1, 11025},
      {"8-bit stereo 22050", plat::WaveCodec::Pcm8, 2, 22050},
      {"16-bit mono 44100", plat::WaveCodec::Pcm16, 1, 44100},
      {"16-bit stereo 48000", plat::WaveCodec::Pcm16, 2, 48000},
  };
  for (const WaveCase& c : cases) {
    auto file = WaveSine(c.codec, 0.5, c.channels, c.rate, 440, 12000);
    CSoundBuffer b;
    ASSERT_EQ(Create(b, file, 1), 0) << c.name;
    EXPECT_EQ(b.GetKind(), CSoundBuffer::kStatic);
    WAVEFORMATEX f = FormatOf(b);
    EXPECT_EQ(f.nChannels, c.channels) << c.name;
    EXPECT_EQ(f.nSamplesPerSec, static_cast<std::uint32_t>(c.rate)) << c.name;
    EXPECT_EQ(f.wBitsPerSample, c.codec == plat::WaveCodec::Pcm8 ? 8 : 16) << c.name;
    DWORD caps = 0;
    b.GetDSBuffer()->GetCaps(&caps, nullptr);
    EXPECT_EQ(caps, CSoundBuffer::kStaticFlags);
    EXPECT_EQ(Contents(b), WaveData(file)) << c.name;
    ASSERT_EQ(b.Play(0), 0);
    Mix mix;
    Run(400, &mix);
    EXPECT_NEAR(mix.Pitch(20, 400), 440, 1.5) << c.name;
    EXPECT_NEAR(mix.Level(20, 400), 12000, 400) << c.name;
  }
}

TEST_F(SoundBufferTest, StaticCompressedSoundsAreConvertedTo16Bit) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int channels, rate;
    double tolerance;
  };
  const Case cases[] = {
      {"ms adpcm", WaveSine(plat::WaveCodec::MsAdpcm, 0.5, 2, 22050, 440, 12000), 2, 22050, 700},
      {"ima adpcm", WaveSine(plat::WaveCodec::ImaAdpcm, 0.5, 1, 44100, 440, 12000), 1, 44100, 700},
      {"gsm", WaveSine(plat::WaveCodec::Gsm610, 0.5, 1, 8000, 440, 12000), 1, 8000, 2000},
      {"a-law", WaveSine(plat::WaveCodec::ALaw, 0.5, 1, 16000, 440, 12000), 1, 16000, 500},
      {"mu-law", WaveSine(plat::WaveCodec::MuLaw, 0.5, 2, 32000, 440, 12000), 2, 32000, 500},
      {"mp3", Mp3Sine(0.6, 2, 44100, 160, 440, 12000), 2, 44100, 900},
      {"ogg vorbis", OggSine(0.5, 2, 44100, 440, 12000), 2, 44100, 700},
  };
  for (const Case& c : cases) {
    CSoundBuffer b;
    ASSERT_EQ(Create(b, c.file, 1), 0) << c.name;
    WAVEFORMATEX f = FormatOf(b);
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM) << c.name;
    EXPECT_EQ(f.wBitsPerSample, 16) << c.name;
    EXPECT_EQ(f.nChannels, c.channels) << c.name;
    EXPECT_EQ(f.nSamplesPerSec, static_cast<std::uint32_t>(c.rate)) << c.name;
    ASSERT_EQ(b.Play(0), 0);
    Mix mix;
    Run(400, &mix);
    EXPECT_NEAR(mix.Pitch(60, 400), 440, 2) << c.name;
    EXPECT_NEAR(mix.Level(60, 400), 12000, c.tolerance) << c.name;
  }
  // An Ogg Vorbis static buffer holds exactly the stream's PCM.
  auto ogg = OggSine(0.25, 1, 22050);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, ogg, 1), 0);
  DWORD bytes = 0;
  b.GetDSBuffer()->GetCaps(nullptr, &bytes);
  // A quarter second of mono 16-bit sound: 22050 / 4 cuts to 5512 frames, which at 2 bytes each
  // make 11024.
  EXPECT_EQ(bytes, 22050u / 4 * 2);
}

TEST_F(SoundBufferTest, StaticCreationFailuresReturnTheirCodes) {
  std::vector<std::uint8_t> pcm(2000, 0x80);
  auto badTag = PcmFormatChunk(1, 8000, 8, 0x1234);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int code;
    const char* log;
  };
  // Code 7 has several causes here, among them 24-bit samples, an empty data chunk and bytes that
  // are neither kind of sound, so the log line is compared as well and must match to the byte. One
  // log line comes with code 7 for 1000 unknown bytes and with 5 for 100.
  const Case cases[] = {
      {"no fmt", Riff({{"data", pcm}}), 4, "CSoundBuffer::CreateStaticSoundBuffer : fmtチャンクが指定できない"},
      {"no data", Riff({{"fmt ", PcmFormatChunk(1, 8000, 8)}}), 5, "CSoundBuffer::CreateStaticSoundBuffer : データチャンクなさげ"},
      {"unknown format", Riff({{"fmt ", badTag}, {"data", pcm}}), 6, "CSoundBuffer::非対応のWAVE FORMAT"},
      {"24-bit", Riff({{"fmt ", PcmFormatChunk(2, 44100, 24)}, {"data", pcm}}), 7,
       "CSoundBuffer::CreateStatocSoundBufferのCreateSoundBuffer()で失敗"},
      {"empty data chunk", Riff({{"fmt ", PcmFormatChunk(1, 8000, 8)}, {"data", {}}}), 7,
       "CSoundBuffer::CreateStatocSoundBufferのCreateSoundBuffer()で失敗"},
      {"neither sound", std::vector<std::uint8_t>(1000, 0x11), 7, "CSoundBuffer::CreateStaticSoundBuffer : Waveファイルでない"},
      {"tiny", std::vector<std::uint8_t>(100, 0xFF), 5, "CSoundBuffer::CreateStaticSoundBuffer : Waveファイルでない"},
      {"broken ogg", [] {
         std::vector<std::uint8_t> v = {'O', 'g', 'g', 'S'};
         v.resize(500, 3);
         return v;
       }(), 7, "CSoundBuffer::CreateStaticSoundBuffer : Waveファイルでない"},
  };
  for (const Case& c : cases) {
    CSoundBuffer b;
    EXPECT_EQ(Create(b, c.file, 1), c.code) << c.name;
    EXPECT_EQ(EngineLog().GetLast(), c.log) << c.name;
    EXPECT_EQ(b.GetDSBuffer(), nullptr) << c.name;
    EXPECT_EQ(b.GetKind(), CSoundBuffer::kNone) << c.name;
  }
  CSoundBuffer b;
  EXPECT_EQ(b.CreateStaticSoundBuffer(device_, nullptr, 0), 2);
  EXPECT_EQ(EngineLog().GetLast(), "CSoundBuffer::CreateStaticSoundBuffer : mmioOpenの失敗");
}

TEST_F(SoundBufferTest, ARefusedBufferIsAskedForAgainWithFewerControls) {
  auto wave = WaveSine(plat::WaveCodec::Pcm16, 0.2, 2, 44100);
  auto ogg = OggSine(1.5, 2, 44100);
  CSoundBuffer b;
  // One refused creation makes the buffer try again with the fallback flags; two refusals use up
  // both tries, and the creation fails with 7.
  device_->FailNextCreations(1);
  ASSERT_EQ(Create(b, wave, 1), 0);
  DWORD caps = 0;
  b.GetDSBuffer()->GetCaps(&caps, nullptr);
  EXPECT_EQ(caps, CSoundBuffer::kStaticFallbackFlags);
  device_->FailNextCreations(2);
  EXPECT_EQ(Create(b, wave, 1), 7);

  device_->FailNextCreations(1);
  ASSERT_EQ(Create(b, ogg, 2), 0);
  b.GetDSBuffer()->GetCaps(&caps, nullptr);
  EXPECT_EQ(caps, CSoundBuffer::kStreamFallbackFlags);
  device_->FailNextCreations(2);
  EXPECT_EQ(Create(b, ogg, 2), 1);  // the manager reports a failed stream as 1
  device_->FailNextCreations(2);
  EXPECT_EQ(b.CreateStreamSoundBuffer(device_, ogg.data(), static_cast<std::uint32_t>(ogg.size())), 7);
  EXPECT_EQ(EngineLog().GetLast(), "CSoundBuffer::CreateStreamSoundBufferのCreateSoundBuffer()で失敗");
  EXPECT_EQ(CSoundManager::RegisteredCount(), 0u);
}

TEST_F(SoundBufferTest, ADataChunkLongerThanTheFileIsCut) {
  std::vector<std::uint8_t> pcm(2000, 0x90);
  auto file = Riff({{"fmt ", PcmFormatChunk(1, 22050, 8)}, {"data", pcm}});
  // The payload is the last 2000 bytes, so the four bytes before it are the data chunk's length.
  // It now claims 0x7FFFFFF0 bytes, and the buffer has to take its size from the bytes that are
  // really there.
  Put32(file, file.size() - 2000 - 4, 0x7FFFFFF0u);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, file, 1), 0);
  DWORD bytes = 0;
  b.GetDSBuffer()->GetCaps(nullptr, &bytes);
  EXPECT_EQ(bytes, 2000u);
  EXPECT_EQ(Contents(b), pcm);
}

TEST_F(SoundBufferTest, AShortEffectPlaysOnceOrRepeats) {
  auto effect = WaveSine(plat::WaveCodec::Pcm16, 0.2, 1, 44100, 1000, 8000);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, effect, 1), 0);
  ASSERT_EQ(b.Play(0), 0);
  Mix once;
  Run(500, &once);
  EXPECT_EQ(b.IsPlaying(), 0);
  EXPECT_NEAR(once.Level(0, 200), 8000, 100);
  EXPECT_LT(once.Level(210, 500), 1);

  ASSERT_EQ(b.Play(1), 0);
  EXPECT_EQ(b.GetLoop(), 1);
  Mix looped;
  Run(1000, &looped);
  EXPECT_EQ(b.IsPlaying(), 1);
  EXPECT_NEAR(looped.Level(0, 1000), 8000, 100);
  // The 200 ms sound holds 200 whole cycles of 1000 Hz, so a repeat joins the one before without a
  // jump and the pitch over five passes stays at 1000.
  EXPECT_NEAR(looped.Pitch(0, 1000), 1000, 2);
}

TEST_F(SoundBufferTest, PlayPauseAndResume) {
  auto wave = WaveSine(plat::WaveCodec::Pcm16, 1.0, 2, 44100);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, wave, 1), 0);
  ASSERT_EQ(b.Play(0), 0);
  EXPECT_EQ(b.Play(0), 2);
  Run(100);
  ASSERT_EQ(b.Pause(), 0);
  EXPECT_EQ(b.IsPaused(), 1);
  EXPECT_EQ(b.IsPlaying(), 0);
  EXPECT_EQ(b.Pause(), 1);
  DWORD at = 0;
  b.GetDSBuffer()->GetCurrentPosition(&at, nullptr);
  // 100 ms at 44100 Hz is 4410 frames of 4 bytes (two 16-bit channels), so byte 17640.
  EXPECT_EQ(at, 4410u * 4);
  Run(100);
  DWORD still = 0;
  b.GetDSBuffer()->GetCurrentPosition(&still, nullptr);
  EXPECT_EQ(still, at);
  ASSERT_EQ(b.Play(0), 0);
  EXPECT_EQ(b.IsPaused(), 0);
  Run(50);
  DWORD later = 0;
  b.GetDSBuffer()->GetCurrentPosition(&later, nullptr);
  // Play after a pause goes on from where it stood: 17640 + 2205 * 4 = 26460 after 50 ms more.
  EXPECT_EQ(later, at + 2205u * 4);
  // After the end a new Play starts from the beginning.
  Run(1000);
  EXPECT_EQ(b.IsPlaying(), 0);
  ASSERT_EQ(b.Play(0), 0);
  Run(10);
  b.GetDSBuffer()->GetCurrentPosition(&later, nullptr);
  EXPECT_EQ(later, 441u * 4);
}

TEST_F(SoundBufferTest, VolumeMuteAndPan) {
  auto wave = WaveSine(plat::WaveCodec::Pcm16, 0.5, 1, 44100);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, wave, 1), 0);
  LONG v = 0;
  EXPECT_EQ(b.SetVolume(-600), 0);
  b.GetDSBuffer()->GetVolume(&v);
  EXPECT_EQ(v, -600);
  EXPECT_EQ(b.SetVolume(-10001), 1);
  EXPECT_EQ(b.SetVolume(1), 1);
  // A volume outside -10000 to 0 is refused with 1, and both the stored and the device volume keep
  // the last good value.
  EXPECT_EQ(b.GetVolume(), -600);
  b.GetDSBuffer()->GetVolume(&v);
  EXPECT_EQ(v, -600);
  b.SetMute(1);
  b.GetDSBuffer()->GetVolume(&v);
  EXPECT_EQ(v, -10000);
  // While muted the device stays at -10000. The new volume is just stored, and neither this call
  // nor Play below undoes the mute; SetMute(0) then applies the stored -300.
  EXPECT_EQ(b.SetVolume(-300), 0);
  b.GetDSBuffer()->GetVolume(&v);
  EXPECT_EQ(v, -10000);
  ASSERT_EQ(b.Play(0), 0);
  b.GetDSBuffer()->GetVolume(&v);
  EXPECT_EQ(v, -10000);
  Mix muted;
  Run(100, &muted);
  EXPECT_LT(muted.Level(0, 100), 1);
  b.SetMute(0);
  b.GetDSBuffer()->GetVolume(&v);
  EXPECT_EQ(v, -300);
  b.SetPan(-10000);
  Mix left;
  Run(100, &left);
  auto right = Channel(left.samples, 2, 1);
  // Volume counts hundredths of a decibel: -300 is -3 dB, a factor of about 0.708, so 12000
  // becomes about 8495. Full left pan silences the right channel and leaves the left as it was.
  EXPECT_NEAR(left.Level(0, 100), 12000 * std::pow(10.0, -300 / 2000.0), 100);
  EXPECT_LT(Amplitude(right), 1);
}

// ---- streamed buffers ----------------------------------------------------------

TEST_F(SoundBufferTest, AShortStreamPadsWithSilenceAndStopsOnTheThirdEnd) {
  auto tune = OggSine(0.3, 2, 44100, 440, 9000);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, tune, 2), 0);
  EXPECT_EQ(b.GetKind(), CSoundBuffer::kStreamed);
  // One second of sound: 44100 frames * 2 channels * 2 bytes.
  EXPECT_EQ(b.GetStreamSize(), 176400u);
  DWORD caps = 0;
  b.GetDSBuffer()->GetCaps(&caps, nullptr);
  EXPECT_EQ(caps, CSoundBuffer::kStreamFlags);
  EXPECT_EQ(CSoundManager::RegisteredCount(), 1u);
  EXPECT_EQ(timers_.PendingCount(), 0u);  // the refill starts with Play
  ASSERT_EQ(b.Play(0), 0);
  EXPECT_EQ(timers_.PendingCount(), 1u);
  Mix mix;
  Run(1490, &mix);
  EXPECT_EQ(b.IsPlaying(), 1);
  // The 300 ms tune ran out long ago; the stream plays on through silence and has met its end
  // twice. The third end falls in the next 20 ms and stops it, around 1500 ms.
  EXPECT_EQ(b.GetEndCount(), 2);
  Run(20, &mix);
  EXPECT_EQ(b.IsPlaying(), 0);
  EXPECT_EQ(timers_.PendingCount(), 0u);
  EXPECT_EQ(EngineLog().GetLast().rfind("CSoundBufferStream SILENCE!! but... a = ", 0), 0u);
  EXPECT_NEAR(mix.Level(10, 290), 9000, 500);
  EXPECT_LT(mix.Level(310, 1490), 5);
  // Stopped, it is ready to play again from the start.
  EXPECT_EQ(b.GetEndCount(), 0);
  EXPECT_EQ(b.GetWriteOffset(), 0u);
  ASSERT_EQ(b.Play(0), 0);
  Mix again;
  Run(200, &again);
  EXPECT_NEAR(again.Level(10, 200), 9000, 500);
}

TEST_F(SoundBufferTest, AStreamPlaysItsWholeTuneOnce) {
  auto tune = OggSine(3.0, 2, 44100, 440, 9000);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, tune, 2), 0);
  ASSERT_EQ(b.Play(0), 0);
  Mix mix;
  std::uint32_t stopped = RunUntilStopped(b, 10000, &mix);
  EXPECT_GE(stopped, 3490u);
  EXPECT_LE(stopped, 3520u);
  EXPECT_NEAR(mix.SoundingMs(), 3000, 20);
  EXPECT_NEAR(mix.Level(10, 2990), 9000, 500);
  EXPECT_NEAR(mix.Pitch(10, 2990), 440, 1);
}

TEST_F(SoundBufferTest, ALoopingStreamNeverRunsDry) {
  auto tune = OggSine(1.3, 2, 44100, 440, 9000);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, tune, 2), 0);
  ASSERT_EQ(b.Play(1), 0);
  Mix mix;
  // 6000 ms covers the 1300 ms tune four times and 800 ms of a fifth, so the joins at 1300, 2600,
  // 3900 and 5200 fall at different places in the one-second buffer.
  Run(6000, &mix);
  EXPECT_EQ(b.IsPlaying(), 1);
  EXPECT_EQ(b.GetEndCount(), 0);
  EXPECT_EQ(mix.SoundingMs(), 6000);
}

TEST_F(SoundBufferTest, AStreamJumpsToItsLoopPoint) {
  auto tune = OggFromPcm(TwoTones(2.0, 2, 44100, 440, 880, 9000), 2, 44100);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, tune, 2), 0);
  ASSERT_EQ(b.Play(0), 0);
  // Play(0) asked for one pass; the loop point, in milliseconds, makes the stream return to 1000
  // instead of ending. The 440 Hz first second is therefore heard once and the 880 Hz second
  // repeats.
  b.SetLoopPoint(1000);
  EXPECT_EQ(b.GetLoopPoint(), 1000);
  Mix mix;
  Run(8000, &mix);
  EXPECT_EQ(b.IsPlaying(), 1);
  EXPECT_NEAR(mix.Pitch(50, 950), 440, 1);
  // The windows are 150 ms long and 200 ms apart, so some lie across the jump back, such as 1900
  // to 2050; a return to the start would bring 440 Hz into them.
  for (int t = 1100; t < 7900; t += 200) EXPECT_NEAR(mix.Pitch(t, t + 150), 880, 4) << t;
  EXPECT_EQ(mix.SoundingMs(), 8000);
}

TEST_F(SoundBufferTest, ALoopPointPastTheEndEndsTheStream) {
  auto tune = OggSine(1.0, 2, 44100);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, tune, 2), 0);
  ASSERT_EQ(b.Play(0), 0);
  b.SetLoopPoint(5000);
  std::uint32_t stopped = RunUntilStopped(b, 10000);
  EXPECT_LE(stopped, 2600u);
}

TEST_F(SoundBufferTest, PauseAndResumeKeepOneRefillChain) {
  auto tune = OggSine(2.0, 2, 44100, 440, 9000);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, tune, 2), 0);
  ASSERT_EQ(b.Play(0), 0);
  Mix mix;
  Run(300, &mix);
  // No time passes in these thousand rounds. A pause or resume that left an extra timer behind
  // would show as a second pending one, and two chains would meet the end twice as often and stop
  // the stream early.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(b.Pause(), 0);
    ASSERT_EQ(b.Play(0), 0);
    ASSERT_EQ(timers_.PendingCount(), 1u) << i;
  }
  // Pauses that last a while: refills while paused do nothing and re-arm.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(b.Pause(), 0);
    Run(30, &mix);
    EXPECT_EQ(b.ReadStream(), 13);
    ASSERT_EQ(b.Play(0), 0);
    Run(20, &mix);
    ASSERT_EQ(timers_.PendingCount(), 1u) << i;
  }
  // 300 ms and 40 rounds of 20 ms make 1100 ms heard so far; the paused stretches in between are
  // silent and do not count as sounding. The remaining 900 ms play here.
  RunUntilStopped(b, 10000, &mix);
  // The whole tune was heard: the end was not cut short.
  EXPECT_NEAR(mix.SoundingMs(), 2000, 20);
}

TEST_F(SoundBufferTest, StopRewindsAndEndsTheRefills) {
  auto tune = OggSine(3.0, 2, 44100, 440, 9000);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, tune, 2), 0);
  ASSERT_EQ(b.Play(0), 0);
  Mix first;
  // 700 ms is long enough for at least one refill, so Stop has to undo both the changed buffer
  // contents and the advanced read position.
  Run(700, &first);
  b.Stop();
  EXPECT_EQ(b.IsPlaying(), 0);
  EXPECT_EQ(timers_.PendingCount(), 0u);
  EXPECT_EQ(b.GetWriteOffset(), 0u);
  Run(1000);
  ASSERT_EQ(b.Play(0), 0);
  Mix second;
  Run(700, &second);
  EXPECT_EQ(second.samples, first.samples);
  // Paused, then stopped: stopped.
  b.Pause();
  b.Stop();
  EXPECT_EQ(b.IsPaused(), 0);
  EXPECT_EQ(timers_.PendingCount(), 0u);
}

TEST_F(SoundBufferTest, ARefillAtTheWriteOffsetRewritesTheWholeBuffer) {
  const int rate = 44100;
  auto file = WaveSine(plat::WaveCodec::Pcm16, 4.0, 2, rate, 440, 9000);
  auto source = WaveData(file);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, file, 2), 0);
  EXPECT_EQ(b.ReadStream(), 16);  // nothing has played yet
  ASSERT_EQ(b.Play(0), 0);
  std::vector<std::int16_t> out(2 * rate);
  // The device is pulled without moving the clock, so no timer fires and refills happen just where
  // ReadStream is called. Half a second moves the play cursor to 22050 * 4 = 88200, and the refill
  // writes the source from 1.0 to 1.5 s into the first half.
  device_->Pull(out.data(), rate / 2);
  b.ReadStream();
  EXPECT_EQ(b.GetWriteOffset(), 88200u);
  device_->Pull(out.data(), rate);  // round the ring: the play cursor is back at the write offset
  // Play cursor and write offset are equal now, which could mean nothing to write or everything.
  // It has to mean everything: a whole second, source 1.5 to 2.5 s, is written from 88200 round to
  // 88200.
  b.ReadStream();
  EXPECT_EQ(b.GetWriteOffset(), 88200u);
  // Plays the rewritten second; 3 * 88200 bytes into the source is 1.5 s at 176400 bytes a second.
  device_->Pull(out.data(), rate);
  // That second is the source from 1.5 s on, as written by the last refill.
  EXPECT_EQ(std::memcmp(out.data(), source.data() + 3 * 88200, 176400), 0);
}

TEST_F(SoundBufferTest, StreamedWavesEndAndLoopThoughAnExactNumberOfChunks) {
  auto file = WaveSine(plat::WaveCodec::Pcm16, 1.2, 2, 44100, 440, 9000);
  CSoundBuffer once;
  ASSERT_EQ(Create(once, file, 2), 0);
  ASSERT_EQ(once.Play(0), 0);
  Mix mix;
  std::uint32_t stopped = RunUntilStopped(once, 10000, &mix);
  EXPECT_LE(stopped, 2800u);
  EXPECT_NEAR(mix.SoundingMs(), 1200, 20);

  CSoundBuffer looping;
  ASSERT_EQ(Create(looping, file, 2), 0);
  ASSERT_EQ(looping.Play(1), 0);
  Mix loop;
  Run(5000, &loop);
  EXPECT_EQ(looping.IsPlaying(), 1);
  EXPECT_EQ(loop.SoundingMs(), 5000);
}

TEST_F(SoundBufferTest, Mp3StreamsPlayToTheEndAndLoop) {
  const auto& mp3 = StreamableMp3();
  CSoundBuffer b;
  ASSERT_EQ(Create(b, mp3, 2), 0);
  EXPECT_EQ(b.GetStreamSize(), 88200u);  // mono
  ASSERT_EQ(b.Play(0), 0);
  Mix mix;
  std::uint32_t stopped = RunUntilStopped(b, 40000, &mix);
  EXPECT_GE(stopped, 24000u);
  EXPECT_LE(stopped, 25600u);
  EXPECT_NEAR(mix.SoundingMs(), 24000, 60);
  EXPECT_NEAR(mix.Pitch(100, 23000), 440, 0.5);
  EXPECT_NEAR(mix.Level(100, 23000), 10000, 500);

  // The stream has rewound itself after its end, so it can be played again without a new creation.
  // 30 s goes past the 24 s end once, and the bound leaves room for 100 ms of quiet.
  ASSERT_EQ(b.Play(1), 0);
  Mix loop;
  Run(30000, &loop);
  EXPECT_EQ(b.IsPlaying(), 1);
  EXPECT_GE(loop.SoundingMs(), 29900);
}

TEST_F(SoundBufferTest, ReadStreamCodes) {
  CSoundBuffer empty;
  EXPECT_EQ(empty.ReadStream(), 15);
  EXPECT_EQ(EngineLog().GetLast(), "CSoundBuffer::ReadStream m_lpDSB がNULL");
  auto tune = OggSine(2.0, 2, 44100);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, tune, 2), 0);
  // The buffer was filled at creation and nothing has played, so there is no room to refill: 16.
  EXPECT_EQ(b.ReadStream(), 16);
  ASSERT_EQ(b.Play(0), 0);
  Run(100);
  ASSERT_EQ(b.Pause(), 0);
  EXPECT_EQ(b.ReadStream(), 13);
  ASSERT_EQ(b.Play(0), 0);
  EXPECT_EQ(b.ReadStream(), 1);
  // The refill writes up to the play cursor and no further: 100 ms is 4410 * 4 = 17640 bytes.
  EXPECT_EQ(b.GetWriteOffset(), 4410u * 4);
  b.GetDSBuffer()->SimulateLoss(5);
  EXPECT_EQ(b.ReadStream(), 8);
  EXPECT_EQ(EngineLog().GetLast().rfind("CSoundBuffer::ReadStreamのLock()に失敗 hr = ", 0), 0u);
}

TEST_F(SoundBufferTest, ReleaseAndRecreationLeaveTheRegistry) {
  auto tune = OggSine(1.5, 2, 44100);
  auto wave = WaveSine(plat::WaveCodec::Pcm16, 0.1, 1, 22050);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, tune, 2), 0);
  ASSERT_EQ(b.Play(1), 0);
  EXPECT_EQ(CSoundManager::RegisteredCount(), 1u);
  b.Release();
  EXPECT_EQ(CSoundManager::RegisteredCount(), 0u);
  EXPECT_EQ(b.GetDSBuffer(), nullptr);
  EXPECT_EQ(timers_.PendingCount(), 0u);
  ASSERT_EQ(Create(b, tune, 2), 0);
  ASSERT_EQ(Create(b, wave, 1), 0);
  EXPECT_EQ(CSoundManager::RegisteredCount(), 0u);
  {
    // Goes out of scope while playing. Its destructor has to unregister it and cancel the refill,
    // or the registry and the timer would be left with a pointer to a dead object.
    CSoundBuffer dropped;
    ASSERT_EQ(Create(dropped, tune, 2), 0);
    dropped.Play(0);
    EXPECT_EQ(CSoundManager::RegisteredCount(), 1u);
  }
  EXPECT_EQ(CSoundManager::RegisteredCount(), 0u);
  EXPECT_EQ(timers_.PendingCount(), 0u);
  // A refill whose buffer is gone does nothing.
  manager_->OnMessage(nullptr, WM_ACTIVATEAPP, 1, 0);
  Run(1000);
}

TEST_F(SoundBufferTest, FocusChangesLeaveStreamsPlaying) {
  auto tune = OggSine(3.0, 2, 44100);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, tune, 2), 0);
  ASSERT_EQ(b.Play(1), 0);
  Run(200);
  manager_->OnMessage(nullptr, WM_ACTIVATEAPP, 0, 0);
  Mix mix;
  Run(500, &mix);
  manager_->OnMessage(nullptr, WM_ACTIVATEAPP, 1, 0);
  Run(500, &mix);
  EXPECT_EQ(b.IsPlaying(), 1);
  EXPECT_EQ(mix.SoundingMs(), 1000);
}

TEST_F(SoundBufferTest, RestoringALostBufferIsBounded) {
  auto tune = OggSine(2.0, 2, 44100);
  CSoundBuffer b;
  ASSERT_EQ(Create(b, tune, 2), 0);
  EXPECT_EQ(b.RestoreBuffer(), 0);  // not lost
  b.GetDSBuffer()->SimulateLoss(1000);
  std::uint64_t before = clock_.SleptMs();
  EXPECT_EQ(b.RestoreBuffer(), 3);
  // RestoreBuffer sleeps 10 ms between attempts and not after the last, hence one sleep fewer than
  // attempts. The test clock adds up the sleeps.
  EXPECT_EQ(clock_.SleptMs() - before, 10u * (CSoundBuffer::kMaxRestoreAttempts - 1));
  DWORD status = 0;
  b.GetDSBuffer()->GetStatus(&status);
  EXPECT_TRUE(status & DSBSTATUS_BUFFERLOST);
  // The program becoming active restores the registered streams.
  b.GetDSBuffer()->SimulateLoss(3);
  manager_->OnMessage(nullptr, WM_ACTIVATEAPP, 1, 0);
  b.GetDSBuffer()->GetStatus(&status);
  EXPECT_FALSE(status & DSBSTATUS_BUFFERLOST);
  // Play on a lost stream restores it and plays.
  b.GetDSBuffer()->SimulateLoss(1);
  EXPECT_EQ(b.Play(1), 0);
  EXPECT_EQ(b.IsPlaying(), 1);
  CSoundBuffer none;
  EXPECT_EQ(none.RestoreBuffer(), 1);
}

TEST_F(SoundBufferTest, ALostStaticBufferReloadsFromItsFile) {
  auto wave = WaveSine(plat::WaveCodec::Pcm16, 0.3, 1, 22050);
  std::string path = ::testing::TempDir() + "sound_buffer_reload.wav";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
  }
  CSoundBuffer fromFile;
  EXPECT_EQ(fromFile.LoadStaticFromFile(device_, path + ".missing"), 1);
  ASSERT_EQ(fromFile.LoadStaticFromFile(device_, path), 0);
  EXPECT_EQ(fromFile.GetKind(), CSoundBuffer::kStatic);
  fromFile.GetDSBuffer()->SimulateLoss(0);
  EXPECT_EQ(fromFile.Play(0), 0);
  EXPECT_EQ(fromFile.IsPlaying(), 1);
  // Restoring a lost buffer brings back its memory but not its contents, so the sound must have
  // been read from the file again.
  EXPECT_EQ(Contents(fromFile), WaveData(wave));

  // The game's own static buffers come from archives and have no file: a
  // loss leaves them empty until they are created again.
  CSoundBuffer fromArchive;
  ASSERT_EQ(Create(fromArchive, wave, 1), 0);
  fromArchive.GetDSBuffer()->SimulateLoss(0);
  EXPECT_EQ(fromArchive.Play(0), 1);
  EXPECT_EQ(fromArchive.GetDSBuffer(), nullptr);
  // With a file name the same object can recover. The name is set before Create and still holds
  // afterwards; the file has to exist until RestoreBuffer has read it, so it is removed last.
  fromArchive.SetFileName(path);
  ASSERT_EQ(Create(fromArchive, wave, 1), 0);
  fromArchive.GetDSBuffer()->SimulateLoss(0);
  EXPECT_EQ(fromArchive.RestoreBuffer(), 0);
  EXPECT_NE(fromArchive.GetDSBuffer(), nullptr);
  std::remove(path.c_str());
}

// With the timer thread running, stops and destruction meet refills that
// are under way.
TEST_F(SoundBufferTest, StopsAndDestructionWaitForARunningRefill) {
  plat::TimerService threaded(plat::TimerService::Mode::Threaded);
  // Installed before the buffers are made, so that their refills run on the service's own thread
  // while the test thread goes on.
  plat::SetTimers(&threaded);
  auto tune = OggSine(2.0, 2, 44100);
  std::vector<std::int16_t> out(2 * kRate);
  auto waitForFire = [&] {
    // No pending timer means that the refill has been taken up, not that it has finished, and that
    // overlap is what the test needs. The limit is two seconds of real time, so a timer that does
    // not fire cannot hang the loop.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (threaded.PendingCount() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  };
  for (int i = 0; i < 30; ++i) {
    auto b = std::make_unique<CSoundBuffer>();
    ASSERT_EQ(Create(*b, tune, 2), 0);
    ASSERT_EQ(b->Play(i % 2), 0);
    // Half a second is pulled so that the refill has room to write; moving the clock by 500 ms
    // then makes its timer due.
    device_->Pull(out.data(), kRate / 2);
    clock_.Advance(500);
    waitForFire();
    // Two rounds in three go straight to destruction, so Stop and the destructor can each meet a
    // running refill, in looping and single plays alike.
    if (i % 3 == 0) {
      b->Stop();
      // No chain survives a stop, whatever the refill was doing.
      EXPECT_EQ(threaded.PendingCount(), 0u) << i;
    }
    b.reset();
  }
  EXPECT_EQ(threaded.PendingCount(), 0u);
  // The threaded service is a local and dies before TearDown runs, so the fixture's own is put
  // back first.
  plat::SetTimers(&timers_);
}

}  // namespace
