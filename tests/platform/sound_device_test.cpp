/*
 * Checks the sound device by pulling mixed frames by hand and comparing samples, cursors and error
 * codes. The fixture selects pulled output, so the mix advances only when a test calls Pull, and
 * positions come out exact. A typical test creates a buffer with Make or Constant, fills it,
 * starts it with Play, pulls frames and reads the interleaved left and right samples. Buffers from
 * Make belong to the fixture, which releases them before the device. The last test works without
 * the fixture and covers the null output.
 */
#include "platform/sound_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "common/sound_signal.h"

namespace {

// The last two fields are derived from the others: stereo at 16 bits and 44100 Hz gives 4-byte
// frames and 176400 bytes per second. The refusal test breaks these relations one at a time.
WAVEFORMATEX Pcm(int channels, int rate, int bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<std::uint16_t>(channels);
  f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
  f.wBitsPerSample = static_cast<std::uint16_t>(bits);
  f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

// Make uses these flags by default, so a test passes its own only when a missing capability is the
// point.
constexpr DWORD kAllControls = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GLOBALFOCUS;

class SoundDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The output mode is set before the device is created. It is global and outlasts the device,
    // so TearDown puts Automatic back.
    plat::SetSoundOutput(plat::SoundOutput::Pulled);
    ASSERT_EQ(plat::SoundDevice::Create(&device_), DS_OK);
  }
  void TearDown() override {
    for (plat::SoundBuffer* b : buffers_) b->Release();
    device_->Release();
    plat::SetSoundOutput(plat::SoundOutput::Automatic);
  }

  // The returned buffer stays owned by buffers_. A test that releases it early must also take it
  // out of that list, or TearDown releases it a second time.
  plat::SoundBuffer* Make(const WAVEFORMATEX& f, DWORD bytes, DWORD flags = kAllControls) {
    plat::SoundBufferDesc d;
    d.flags = flags;
    d.bufferBytes = bytes;
    d.format = &f;
    plat::SoundBuffer* b = nullptr;
    EXPECT_EQ(device_->CreateSoundBuffer(d, &b), DS_OK);
    if (b) buffers_.push_back(b);
    return b;
  }

  // Writes bytes into the buffer from offset 0.
  static void Fill(plat::SoundBuffer* b, const void* data, DWORD bytes) {
    void* p1;
    void* p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(0, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memcpy(p1, data, n1);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  }

  // A 16-bit mono buffer holding one constant value.
  plat::SoundBuffer* Constant(std::int16_t value, DWORD frames = 4410) {
    plat::SoundBuffer* b = Make(Pcm(1, 44100, 16), frames * 2);
    std::vector<std::int16_t> v(frames, value);
    Fill(b, v.data(), frames * 2);
    return b;
  }

  // Each frame holds two samples: the left one of frame i is at 2 * i and the right one at 2 * i +
  // 1.
  std::vector<std::int16_t> Pull(std::uint32_t frames) {
    std::vector<std::int16_t> out(frames * 2);
    device_->Pull(out.data(), frames);
    return out;
  }

  plat::SoundDevice* device_ = nullptr;
  std::vector<plat::SoundBuffer*> buffers_;
};

TEST_F(SoundDeviceTest, RefusesBuffersItCannotPlay) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    DWORD bytes;
    HRESULT expected;
  };
  // Stereo at 16 bits needs an alignment of 4, so 2 contradicts the other fields. The next two
  // formats also differ from a good one in a single field.
  WAVEFORMATEX wrongAlign = Pcm(2, 44100, 16);
  wrongAlign.nBlockAlign = 2;
  WAVEFORMATEX wrongAverage = Pcm(2, 44100, 16);
  wrongAverage.nAvgBytesPerSec = 1;
  WAVEFORMATEX adpcm = Pcm(1, 22050, 16);
  adpcm.wFormatTag = WAVE_FORMAT_ADPCM;
  const Case cases[] = {
      {"24-bit", Pcm(1, 44100, 24), 300, DSERR_BADFORMAT},
      {"three channels", Pcm(3, 44100, 16), 600, DSERR_BADFORMAT},
      {"rate below 100", Pcm(1, 50, 16), 100, DSERR_BADFORMAT},
      {"rate above 200000", Pcm(1, 200001, 16), 100, DSERR_BADFORMAT},
      {"block align", wrongAlign, 400, DSERR_BADFORMAT},
      {"average bytes", wrongAverage, 400, DSERR_BADFORMAT},
      {"compressed", adpcm, 400, DSERR_BADFORMAT},
      {"empty", Pcm(1, 44100, 16), 0, DSERR_INVALIDPARAM},
      {"shorter than a frame", Pcm(2, 44100, 16), 3, DSERR_INVALIDPARAM},
      {"too long", Pcm(1, 44100, 16), DSBSIZE_MAX + 1, DSERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    plat::SoundBufferDesc d;
    d.flags = kAllControls;
    d.bufferBytes = c.bytes;
    d.format = &c.format;
    // The pointer starts as a non-null marker that is never dereferenced, so the check below
    // proves that a failed creation sets it to null.
    plat::SoundBuffer* b = reinterpret_cast<plat::SoundBuffer*>(1);
    EXPECT_EQ(device_->CreateSoundBuffer(d, &b), c.expected) << c.what;
    EXPECT_EQ(b, nullptr) << c.what;
  }
  plat::SoundBufferDesc primary;
  primary.flags = DSBCAPS_PRIMARYBUFFER;
  plat::SoundBuffer* b = nullptr;
  EXPECT_EQ(device_->CreateSoundBuffer(primary, &b), DSERR_INVALIDPARAM);
}

TEST_F(SoundDeviceTest, FailsCreationsWhenTold) {
  // The forced failure is spent on one creation, so Make succeeds with the same format right after
  // it.
  device_->FailNextCreations(1);
  WAVEFORMATEX f = Pcm(1, 44100, 16);
  plat::SoundBufferDesc d;
  d.bufferBytes = 100;
  d.format = &f;
  plat::SoundBuffer* b = nullptr;
  EXPECT_EQ(device_->CreateSoundBuffer(d, &b), DSERR_GENERIC);
  EXPECT_NE(Make(f, 100), nullptr);
}

TEST_F(SoundDeviceTest, VolumeFollowsTheDecibelLaw) {
  plat::SoundBuffer* b = Constant(16000);
  ASSERT_EQ(b->Play(DSBPLAY_LOOPING), DS_OK);
  // Volume is in hundredths of a decibel and the gain is 10^(v / 2000): -2000 gives 0.1 and a
  // sample of 1600, -6000 gives 16. At -10000 the gain is exactly 0, not the 0.00001 that the
  // formula would yield.
  for (LONG v : {0, -100, -600, -2000, -4000, -6000, -9999, -10000}) {
    ASSERT_EQ(b->SetVolume(v), DS_OK);
    LONG got = 1;
    ASSERT_EQ(b->GetVolume(&got), DS_OK);
    EXPECT_EQ(got, v);
    auto out = Pull(64);
    double expected = 16000 * (v <= -10000 ? 0.0 : std::pow(10.0, v / 2000.0));
    // Samples 10 and 11 are the left and right sides of frame 5; volume must treat both alike.
    EXPECT_NEAR(out[10], expected, 1.0) << v;
    EXPECT_NEAR(out[11], expected, 1.0) << v;
  }
  // The accepted range is -10000 to 0, so there is no amplification, and values outside it are
  // refused, not clamped.
  EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_DOUBLE_EQ(plat::VolumeToGain(-2000), 0.1);
  EXPECT_DOUBLE_EQ(plat::VolumeToGain(-10000), 0.0);
}

TEST_F(SoundDeviceTest, PanAttenuatesTheOtherSide) {
  plat::SoundBuffer* b = Constant(20000);
  ASSERT_EQ(b->Play(DSBPLAY_LOOPING), DS_OK);
  struct Case {
    LONG pan;
    double left, right;
  };
  // Pan uses the same law on one side only. At 2000 the left side drops to 2000 while the right
  // stays at 20000, and a negative pan swaps the roles.
  const Case cases[] = {
      {0, 1.0, 1.0},      {2000, 0.1, 1.0},  {-2000, 1.0, 0.1},
      {600, std::pow(10.0, -0.3), 1.0},       {10000, 0.0, 1.0}, {-10000, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(b->SetPan(c.pan), DS_OK);
    auto out = Pull(16);
    EXPECT_NEAR(out[4], 20000 * c.left, 1.0) << c.pan;
    EXPECT_NEAR(out[5], 20000 * c.right, 1.0) << c.pan;
  }
  // Volume and pan multiply.
  ASSERT_EQ(b->SetPan(2000), DS_OK);
  ASSERT_EQ(b->SetVolume(-2000), DS_OK);
  auto out = Pull(16);
  // The left side gets both gains, 20000 * 0.1 * 0.1 = 200, and the right side only the volume,
  // 2000.
  EXPECT_NEAR(out[4], 200, 1.0);
  EXPECT_NEAR(out[5], 2000, 1.0);
  EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
}

TEST_F(SoundDeviceTest, ControlsNeedTheirCapability) {
  plat::SoundBuffer* b = Make(Pcm(1, 44100, 16), 100, DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME);
  // The capability is checked even for a pan of 0, which would change nothing.
  EXPECT_EQ(b->SetPan(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->SetVolume(-100), DS_OK);
  plat::SoundBuffer* none = Make(Pcm(1, 44100, 16), 100, 0);
  EXPECT_EQ(none->SetVolume(-100), DSERR_CONTROLUNAVAIL);
}

TEST_F(SoundDeviceTest, EveryPcmLayoutMixesToBothSides) {
  struct Case {
    int channels, bits;
  };
  for (Case c : {Case{1, 8}, Case{2, 8}, Case{1, 16}, Case{2, 16}}) {
    WAVEFORMATEX f = Pcm(c.channels, 44100, c.bits);
    const DWORD frames = 100;
    std::vector<std::uint8_t> data(frames * f.nBlockAlign);
    for (DWORD i = 0; i < frames; ++i) {
      for (int ch = 0; ch < c.channels; ++ch) {
        std::int16_t v = ch == 0 ? 12800 : -6400;  // multiples of 256 survive 8 bits
        std::uint8_t* p = data.data() + i * f.nBlockAlign + ch * (c.bits / 8);
        // 8-bit PCM is unsigned with 128 as silence: 12800 becomes 50 + 128 = 178 and -6400
        // becomes -25 + 128 = 103. The mixer has to undo that offset to return the same values.
        if (c.bits == 8)
          *p = static_cast<std::uint8_t>((v >> 8) + 128);
        else
          std::memcpy(p, &v, 2);
      }
    }
    plat::SoundBuffer* b = Make(f, static_cast<DWORD>(data.size()));
    Fill(b, data.data(), static_cast<DWORD>(data.size()));
    ASSERT_EQ(b->Play(0), DS_OK);
    auto out = Pull(10);
    EXPECT_EQ(out[0], 12800) << c.channels << "x" << c.bits;
    // Mono is sent to both sides at full level; stereo keeps its channels apart.
    EXPECT_EQ(out[1], c.channels == 1 ? 12800 : -6400) << c.channels << "x" << c.bits;
    // Without the stop, this buffer would be added to the mix of the next layout.
    b->Stop();
  }
}

TEST_F(SoundDeviceTest, SumsSaturate) {
  plat::SoundBuffer* a = Constant(30000);
  plat::SoundBuffer* b = Constant(30000);
  a->Play(DSBPLAY_LOOPING);
  b->Play(DSBPLAY_LOOPING);
  // The sum of 60000 must be held at the 16-bit limit; wrapping around would give a negative
  // sample.
  auto out = Pull(8);
  EXPECT_EQ(out[0], 32767);
  // The positive pair has to be silent first, as it would cancel the negative pair to 0.
  a->Stop();
  b->Stop();
  plat::SoundBuffer* c = Constant(-30000);
  plat::SoundBuffer* d = Constant(-30000);
  c->Play(DSBPLAY_LOOPING);
  d->Play(DSBPLAY_LOOPING);
  out = Pull(8);
  EXPECT_EQ(out[0], -32768);
}

// A 16-bit mono buffer whose frame i holds the value i.
std::vector<std::int16_t> Ramp(int frames) {
  // Frame i holds i * 10, so a sample tells which frame it came from. Even 1000 frames reach only
  // 9990 and fit 16 bits.
  std::vector<std::int16_t> v(frames);
  for (int i = 0; i < frames; ++i) v[i] = static_cast<std::int16_t>(i * 10);
  return v;
}

TEST_F(SoundDeviceTest, PlayingOnceStopsAtTheEnd) {
  auto ramp = Ramp(100);
  plat::SoundBuffer* b = Make(Pcm(1, 44100, 16), 200);
  Fill(b, ramp.data(), 200);
  ASSERT_EQ(b->Play(0), DS_OK);
  DWORD status = 0;
  b->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  // Pulling 50 frames more than the buffer holds must give silence after its last frame.
  auto out = Pull(150);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(out[2 * i], ramp[i]) << i;
  for (int i = 100; i < 150; ++i) ASSERT_EQ(out[2 * i], 0) << i;
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  DWORD play = 1, write = 1;
  b->GetCurrentPosition(&play, &write);
  // Running off the end rewinds the buffer, so both cursors are back at 0, whereas Stop keeps the
  // position.
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 0u);
}

TEST_F(SoundDeviceTest, LoopingWrapsAround) {
  auto ramp = Ramp(100);
  plat::SoundBuffer* b = Make(Pcm(1, 44100, 16), 200);
  Fill(b, ramp.data(), 200);
  ASSERT_EQ(b->Play(DSBPLAY_LOOPING), DS_OK);
  DWORD status = 0;
  b->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // 350 frames are three passes of 100 plus 50, which leaves the play cursor at 50 frames of 2
  // bytes.
  auto out = Pull(350);
  for (int i = 0; i < 350; ++i) ASSERT_EQ(out[2 * i], ramp[i % 100]) << i;
  DWORD play = 0;
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 50u * 2);
}

TEST_F(SoundDeviceTest, CursorsFollowTheMix) {
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  // The ring holds exactly one second, that is 44100 frames of 4 bytes.
  plat::SoundBuffer* b = Make(f, f.nAvgBytesPerSec);
  DWORD play = 1, write = 1;
  b->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 0u);
  EXPECT_EQ(write, 0u);
  b->Play(DSBPLAY_LOOPING);
  // Playing, the write cursor leads by 10 ms.
  b->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 0u);
  // 10 ms at 44100 Hz are 441 frames, and the cursors count bytes.
  EXPECT_EQ(write, 441u * 4);
  Pull(441);
  b->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 441u * 4);
  EXPECT_EQ(write, 882u * 4);
  Pull(44100 - 441 - 100);  // to 100 frames before the end of the ring
  b->GetCurrentPosition(&play, &write);
  // 441 frames plus 43559 make 44000. The write cursor would be at 44441, which wraps at 44100 to
  // 341.
  EXPECT_EQ(play, 44000u * 4);
  EXPECT_EQ(write, 341u * 4);
  Pull(541);  // round the ring once
  b->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 441u * 4);
  // A stopped buffer does not move, and its cursors meet.
  b->Stop();
  Pull(1000);
  b->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 441u * 4);
  EXPECT_EQ(write, 441u * 4);
}

TEST_F(SoundDeviceTest, StopKeepsThePositionAndPlayResumes) {
  auto ramp = Ramp(1000);
  plat::SoundBuffer* b = Make(Pcm(1, 44100, 16), 2000);
  Fill(b, ramp.data(), 2000);
  b->Play(0);
  Pull(300);
  ASSERT_EQ(b->Stop(), DS_OK);
  DWORD play = 0;
  b->GetCurrentPosition(&play, nullptr);
  // 300 mono frames of 2 bytes put the cursor at byte 600.
  EXPECT_EQ(play, 600u);
  auto silent = Pull(100);
  EXPECT_EQ(silent[0], 0);
  b->Play(0);
  auto out = Pull(10);
  // Play carries on at frame 300, and the 100 frames pulled while stopped have not moved it. Index
  // 18 is the left sample of the tenth frame, 309.
  EXPECT_EQ(out[0], ramp[300]);
  EXPECT_EQ(out[18], ramp[309]);
}

TEST_F(SoundDeviceTest, SetCurrentPositionMovesToWholeFrames) {
  auto ramp = Ramp(1000);
  plat::SoundBuffer* b = Make(Pcm(1, 44100, 16), 2000);
  Fill(b, ramp.data(), 2000);
  // An odd byte offset would split a 2-byte frame, so 501 is rounded down to 500, which is frame
  // 250.
  EXPECT_EQ(b->SetCurrentPosition(501), DS_OK);
  DWORD play = 0;
  b->GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 500u);
  b->Play(0);
  auto out = Pull(1);
  EXPECT_EQ(out[0], ramp[250]);
  // The offset must lie below the buffer size; the size itself is refused, not wrapped to 0.
  EXPECT_EQ(b->SetCurrentPosition(2000), DSERR_INVALIDPARAM);
}

TEST_F(SoundDeviceTest, LockSplitsAcrossTheWrap) {
  plat::SoundBuffer* b = Make(Pcm(2, 44100, 16), 4000);
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  ASSERT_EQ(b->Lock(0, 4000, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
  // The lock of the whole buffer gives its start address, against which the later pointers are
  // checked.
  auto* base = static_cast<std::uint8_t*>(p1);
  EXPECT_EQ(n1, 4000u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(n2, 0u);
  b->Unlock(p1, n1, p2, n2);

  ASSERT_EQ(b->Lock(3000, 2000, &p1, &n1, &p2, &n2, 0), DS_OK);
  // 3000 + 2000 runs 1000 bytes past the end of 4000, so the lock comes back as 1000 bytes at the
  // end and 1000 at the start.
  EXPECT_EQ(p1, base + 3000);
  EXPECT_EQ(n1, 1000u);
  EXPECT_EQ(p2, base);
  EXPECT_EQ(n2, 1000u);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);

  // From the write cursor.
  b->Play(DSBPLAY_LOOPING);
  Pull(100);
  ASSERT_EQ(b->Lock(0, 400, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR), DS_OK);
  // After 100 frames the write cursor is at frame 100 + 441, byte 2164, and the lock starts there.
  EXPECT_EQ(p1, base + (100 + 441) * 4 % 4000);

  // The offset must be below the size and the length between 1 and the size. A lock that wraps
  // also needs somewhere to return its second part.
  EXPECT_EQ(b->Lock(4000, 10, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 4001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Lock(3000, 2000, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  std::uint8_t elsewhere[4];
  // Unlock accepts only memory inside the buffer: a foreign pointer fails, and so does a range
  // from 3990 that ends at 4010.
  EXPECT_EQ(b->Unlock(elsewhere, 4, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->Unlock(base + 3990, 20, nullptr, 0), DSERR_INVALIDPARAM);
}

TEST_F(SoundDeviceTest, OtherRatesAreResampled) {
  // A 1 kHz sine at 22050 Hz sounds at 1 kHz in the 44100 Hz mix and moves
  // the cursor half a frame per output frame.
  const int rate = 22050;
  auto sine = sound_test::Sine(rate, 1, rate, 1000, 10000);
  plat::SoundBuffer* b = Make(Pcm(1, rate, 16), rate * 2);
  Fill(b, sine.data(), rate * 2);
  b->Play(DSBPLAY_LOOPING);
  auto out = Pull(8820);
  auto left = sound_test::Channel(out, 2, 0);
  EXPECT_NEAR(sound_test::Frequency(left, 44100), 1000, 2);
  EXPECT_NEAR(sound_test::Amplitude(left, 100, 8800), 10000, 300);
  DWORD play = 0;
  b->GetCurrentPosition(&play, nullptr);
  // 8820 output frames at half speed use up 4410 source frames of 2 bytes each.
  EXPECT_EQ(play, 4410u * 2);

  // Playing it at 44100 Hz doubles the pitch.
  ASSERT_EQ(b->SetFrequency(44100), DS_OK);
  DWORD freq = 0;
  b->GetFrequency(&freq);
  EXPECT_EQ(freq, 44100u);
  // The data is unchanged, but each output frame now uses one whole source frame instead of half
  // of one.
  out = Pull(8820);
  left = sound_test::Channel(out, 2, 0);
  EXPECT_NEAR(sound_test::Frequency(left, 44100), 2000, 4);
  // DSBFREQUENCY_ORIGINAL goes back to the rate of the format given at creation.
  ASSERT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
  b->GetFrequency(&freq);
  EXPECT_EQ(freq, 22050u);
  EXPECT_EQ(b->SetFrequency(99), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->SetFrequency(200001), DSERR_INVALIDPARAM);

  // A rate above the mix skips frames: 48000 Hz.
  auto high = sound_test::Sine(48000, 2, 48000, 440, 8000);
  plat::SoundBuffer* c = Make(Pcm(2, 48000, 16), 48000 * 4);
  Fill(c, high.data(), 48000 * 4);
  // b is still looping and would otherwise be mixed into the measurement of c.
  b->Stop();
  c->Play(0);
  // 44100 output frames take all 48000 source frames, so c, which plays once, lasts to the end of
  // this pull.
  out = Pull(44100);
  auto right = sound_test::Channel(out, 2, 1);
  EXPECT_NEAR(sound_test::Frequency(right, 44100, 0, 40000), 440, 1);
  EXPECT_NEAR(sound_test::Amplitude(right, 0, 40000), 8000, 200);
}

TEST_F(SoundDeviceTest, LostBuffersRefuseUntilRestored) {
  plat::SoundBuffer* b = Constant(1000, 100);
  b->Play(DSBPLAY_LOOPING);
  // The argument is how many calls to Restore fail before one succeeds, as the three calls below
  // show.
  b->SimulateLoss(2);
  DWORD status = 0;
  b->GetStatus(&status);
  // Losing the memory also ends playback, so the playing and looping flags are gone.
  EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
  void* p1;
  void* p2;
  DWORD n1, n2;
  EXPECT_EQ(b->Lock(0, 10, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Play(0), DSERR_BUFFERLOST);
  EXPECT_EQ(Pull(4)[0], 0);
  EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
  EXPECT_EQ(b->Restore(), DS_OK);
  b->GetStatus(&status);
  // A restored buffer is stopped. Its owner has to fill it again and call Play; otherwise it stays
  // silent.
  EXPECT_EQ(status, 0u);
  // The contents went with the loss.
  ASSERT_EQ(b->Play(DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(Pull(4)[0], 0);
}

// One thread mixes while this one moves cursors, writes, stops, starts, creates and releases
// buffers. No samples are compared: the test passes if both threads finish without a crash or a
// deadlock.
TEST_F(SoundDeviceTest, MainAndTimerThreadsMayUseBuffersWhileMixing) {
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  std::vector<plat::SoundBuffer*> bs;
  for (int i = 0; i < 4; ++i) {
    bs.push_back(Make(f, f.nAvgBytesPerSec / 4));
    bs.back()->Play(DSBPLAY_LOOPING);
  }
  std::atomic<bool> stop{false};
  std::thread mixer([&] {
    std::vector<std::int16_t> out(2 * 256);
    while (!stop) device_->Pull(out.data(), 256);
  });
  for (int round = 0; round < 2000; ++round) {
    plat::SoundBuffer* b = bs[round % bs.size()];
    DWORD play = 0, write = 0;
    b->GetCurrentPosition(&play, &write);
    void* p1;
    void* p2;
    DWORD n1, n2;
    // The write cursor may be near the end of the ring, so the lock can come back in two parts,
    // and the second is written only if it exists.
    if (b->Lock(write, 1024, &p1, &n1, &p2, &n2, 0) == DS_OK) {
      std::memset(p1, round & 0x7F, n1);
      if (p2) std::memset(p2, round & 0x7F, n2);
      b->Unlock(p1, n1, p2, n2);
    }
    b->SetVolume(-(round % 10000));
    // Buffers are picked by round % 4. Since 4 and 7 share no factor, each of the four gets its
    // turn at being stopped and restarted.
    if (round % 7 == 0) b->Stop();
    if (round % 7 == 3) b->Play(DSBPLAY_LOOPING);
    if (round % 101 == 0) {
      plat::SoundBuffer* extra = Make(f, 4096);
      extra->Play(0);
      extra->Release();
      // Make has just put extra at the end of the list, so removing the last entry stops TearDown
      // from releasing it again.
      buffers_.pop_back();
    }
  }
  // The mixer loop ends only through this flag, so it must be set before the join.
  stop = true;
  mixer.join();
}

TEST(SoundDeviceOutput, HeadlessDevicesUseTheNullSink) {
  // ctest runs with SDL's dummy driver: the automatic choice is the null
  // sink, which consumes the mix on its own thread and closes at once.
  plat::SetSoundOutput(plat::SoundOutput::Automatic);
  plat::SoundDevice* device = nullptr;
  ASSERT_EQ(plat::SoundDevice::Create(&device), DS_OK);
  EXPECT_STREQ(device->OutputName(), "null");
  WAVEFORMATEX f = Pcm(2, 44100, 16);
  EXPECT_EQ(device->SetPrimaryFormat(f), DS_OK);
  EXPECT_EQ(device->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  plat::SoundBufferDesc d;
  d.bufferBytes = f.nAvgBytesPerSec;
  d.format = &f;
  plat::SoundBuffer* b = nullptr;
  ASSERT_EQ(device->CreateSoundBuffer(d, &b), DS_OK);
  b->Play(DSBPLAY_LOOPING);
  // The device goes first on purpose, while b is still playing, to check that the buffer does not
  // depend on it.
  device->Release();
  // A buffer that outlives its device stays usable.
  DWORD play = 0;
  EXPECT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
  b->Release();

  // Asking for the null sink directly must lead to the same output as the automatic choice.
  plat::SetSoundOutput(plat::SoundOutput::Null);
  ASSERT_EQ(plat::SoundDevice::Create(&device), DS_OK);
  EXPECT_STREQ(device->OutputName(), "null");
  device->Release();
  // The setting is global, so it is put back for the tests that follow.
  plat::SetSoundOutput(plat::SoundOutput::Automatic);
}

}  // namespace
