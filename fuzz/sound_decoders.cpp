// Sound files from outside: every reader (WAVE chunks, the MPEG parse and
// converter, Ogg Vorbis) through static and streamed buffers and the
// decoders on their own.
#include <cstdint>
#include <vector>

#include "engine/acm.h"
#include "engine/ogg_vorbis.h"
#include "engine/sound_buffer.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "platform/timer_service.h"

namespace {

// The clock and timers are members, so they are already constructed when the constructor body
// installs their addresses, and they are in place before the device is created.
struct World {
  World() {
    plat::SetSoundOutput(plat::SoundOutput::Pulled);
    plat::SetClock(&clock);
    plat::SetTimers(&timers);
    plat::SoundDevice::Create(&device);
  }
  plat::TestClock clock;
  plat::TimerService timers{plat::TimerService::Mode::Manual};
  plat::SoundDevice* device = nullptr;
};

World& TheWorld() {
  // Allocated once and not deleted, so the installed clock and timers outlive every input and are
  // not destroyed during exit.
  static World* world = new World;
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  World& w = TheWorld();
  auto n = static_cast<std::uint32_t>(size);
  std::vector<std::int16_t> out(2 * 4410);

  {
    // Each reader has a scope of its own, so it is destroyed before the next one opens the same
    // bytes.
    CSoundBuffer b;
    if (b.CreateStaticSoundBuffer(w.device, data, n) == 0) {
      b.Play(1);
      w.device->Pull(out.data(), 4410);
    }
  }
  {
    CSoundBuffer b;
    if (b.CreateStreamSoundBuffer(w.device, data, n) == 0) {
      b.Play(size & 1);
      // Loop points and flags come from the input's size, so a given input repeats the same run.
      b.SetLoopPoint(static_cast<int>(size % 3000));
      for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 5; ++k) w.device->Pull(out.data(), 4410);
        // Time moves only here: each round pulls five times, advances the clock, then runs the
        // timers that have come due.
        w.clock.Advance(500);
        w.timers.RunDue();
      }
      b.Stop();
    }
  }
  {
    CAcm acm;
    if (acm.Open(data, n) == 0) {
      std::vector<std::uint8_t> pcm(acm.GetConvertedSize() + 4096);
      acm.ConvertAll(pcm.data());
    }
  }
  {
    COggVorbis ogg;
    if (ogg.Open(data, n) == 0) {
      std::vector<std::uint8_t> pcm(16384);
      ogg.SetLoopPoint(static_cast<std::uint32_t>(size % 500));
      for (int i = 0; i < 8; ++i) ogg.Read(pcm.data(), static_cast<std::uint32_t>(pcm.size()), i & 1);
    }
  }
  return 0;
}
