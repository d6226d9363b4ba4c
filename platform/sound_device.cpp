/*
 * Mixes PCM buffers in software into one 16-bit stereo stream. A DeviceImpl drives the output from
 * SDL's audio callback, from a timed thread or from the caller of Pull, and all three end in
 * Mixer::Mix, which sums what BufferImpl::Mix adds for each playing buffer. Device and buffers
 * share the Mixer by shared_ptr, so a buffer can still take its lock after the device is gone.
 * That lock guards play state and positions, while samples are written straight into the ring.
 * Cursors are worked out on request from the last mixed chunk and the time passed since.
 */
#include "platform/sound_device.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace plat {

// Clamping at 0 means a volume can only attenuate, which keeps the 16.16 gains at or below 65536.
// For example, -2000 gives 0.1 and -600 about 0.501.
double VolumeToGain(LONG volume) {
  if (volume <= DSBVOLUME_MIN) return 0.0;
  if (volume >= 0) return 1.0;
  return std::pow(10.0, volume / 2000.0);
}

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::uint64_t kOne = 1ull << 32;  // one source frame in 32.32 fixed point
constexpr int kGainOne = 65536;             // unity gain in 16.16
// 441 output frames. WriteFrame scales them by step_, so at 22050 Hz they cover 220.5 source
// frames.
constexpr std::uint32_t kWriteLeadFrames = SoundDevice::kOutputRate / 100;

std::atomic<SoundOutput> g_output{SoundOutput::Automatic};

int GainQ16(double gain) { return static_cast<int>(std::lround(gain * kGainOne)); }

class Mixer;

class BufferImpl final : public SoundBuffer {
 public:
  BufferImpl(std::shared_ptr<Mixer> mixer, DWORD flags, const WAVEFORMATEX& format, DWORD bytes,
             std::unique_ptr<std::int16_t[]> storage);

  HRESULT GetStatus(DWORD* status) override;
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
  HRESULT SetCurrentPosition(DWORD offset) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
               DWORD flags) override;
  HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override;
  HRESULT Play(DWORD flags) override;
  HRESULT Stop() override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT GetVolume(LONG* volume) override;
  HRESULT SetPan(LONG pan) override;
  HRESULT GetPan(LONG* pan) override;
  HRESULT SetFrequency(DWORD frequency) override;
  HRESULT GetFrequency(DWORD* frequency) override;
  HRESULT GetFormat(WAVEFORMATEX* format) override;
  HRESULT GetCaps(DWORD* flags, DWORD* bufferBytes) override;
  HRESULT Restore() override;
  void Release() override;
  void SimulateLoss(int failingRestores) override;

  // Everything below is guarded by the mixer's lock, except the sample bytes,
  // which the owner writes between Lock and Unlock while the mixer reads
  // other parts of the ring.
  std::shared_ptr<Mixer> mixer_;
  // The flags, format and size are fixed once the constructor ends, which is why GetFormat,
  // GetCaps and the capability checks read them without the lock.
  DWORD flags_;
  WAVEFORMATEX format_;
  DWORD bytes_;
  // Whole frames only: 10 bytes of 16-bit stereo give 2 frames, and the 2 bytes left over can be
  // locked but are not played.
  std::uint32_t frames_;
  std::unique_ptr<std::int16_t[]> storage_;  // 16-bit units so 16-bit samples read aligned
  // Byte view of storage_. It must stay declared after storage_, since members are initialised in
  // declaration order and this one is derived from storage_.get().
  std::uint8_t* data_;

  bool playing_ = false;
  bool looping_ = false;
  bool lost_ = false;
  int failingRestores_ = 0;
  LONG volume_ = 0;
  LONG pan_ = 0;
  DWORD frequency_;
  int gainLeft_ = kGainOne;
  int gainRight_ = kGainOne;
  // May rest at or past the end between mixes, because the wrap or stop happens only when another
  // frame is needed.
  std::uint64_t pos_ = 0;   // the mixer's read position, 32.32 source frames
  std::uint64_t step_ = 0;  // source frames per output frame, 32.32
  // Where the last mix started and how many output frames it took, so that
  // the play cursor can move smoothly through the chunk being heard.
  std::uint64_t chunkStart_ = 0;
  std::uint32_t chunkFrames_ = 0;

  void UpdateGains();
  // 44100 Hz gives exactly kOne and 22050 Hz half of it. Even the lowest accepted rate, 100 Hz,
  // gives a non-zero step, which Mix relies on when it divides by step_.
  void UpdateStep() { step_ = (static_cast<std::uint64_t>(frequency_) << 32) / SoundDevice::kOutputRate; }
  std::uint32_t PlayFrame() const;
  std::uint32_t WriteFrame() const;
  void Mix(std::int32_t* acc, std::uint32_t frames);

 private:
  // Private, so outside code has to go through Release, which first takes the buffer off the
  // mixer's list.
  ~BufferImpl() override = default;
};

class Mixer {
 public:
  explicit Mixer(bool smoothCursors) : smoothCursors_(smoothCursors) {}

  // Runs wholly under the mutex, so a buffer call from another thread waits for a mix in progress.
  // Sums are clamped only after the last buffer: 30000 plus 10000 comes out as 32767, but a third
  // buffer at -10000 brings the sum back to 30000 undistorted.
  void Mix(std::int16_t* out, std::uint32_t frames) {
    std::lock_guard<std::mutex> lock(mutex);
    if (acc_.size() < frames * 2u) acc_.resize(frames * 2u);
    std::fill_n(acc_.data(), frames * 2u, 0);
    for (BufferImpl* b : buffers) {
      if (!b->playing_ || b->lost_) {
        // Nothing of this buffer is in the new chunk, so PlayFrame has to fall back to pos_.
        b->chunkFrames_ = 0;
        continue;
      }
      b->Mix(acc_.data(), frames);
    }
    const std::int32_t* a = acc_.data();
    for (std::uint32_t i = 0; i < frames * 2u; ++i) {
      std::int32_t v = a[i];
      out[i] = static_cast<std::int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
    // Stored under the same lock as the chunk fields, so that PlayFrame pairs a chunk with its own
    // time.
    lastMix = SteadyClock::now();
  }

  // Output frames heard since the last mix started (unbounded when cursors
  // jump straight to the mixer's position).
  std::uint64_t FramesSinceMix() const {
    // With no sink running in real time, the whole chunk counts as heard at once and the cursors
    // do not depend on the clock.
    if (!smoothCursors_) return UINT64_MAX;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - lastMix).count();
    if (ns < 0) return 0;
    // For example, 5 ms gives 220 frames (220.5 rounded down).
    return static_cast<std::uint64_t>(ns) * SoundDevice::kOutputRate / 1000000000ull;
  }

  std::mutex mutex;
  // Not owned: CreateSoundBuffer adds a buffer and the buffer's Release removes it, both under the
  // mutex.
  std::vector<BufferImpl*> buffers;
  SteadyClock::time_point lastMix = SteadyClock::now();

 private:
  bool smoothCursors_;
  std::vector<std::int32_t> acc_;
};

// ---- mixing ----------------------------------------------------------------

template <int Bits, int Channels>
inline void Fetch(const std::uint8_t* d, std::uint32_t i, std::int32_t& l, std::int32_t& r) {
  // The index i counts frames, not bytes, and both widths come out in the 16-bit range. 8-bit
  // samples are unsigned around 128, so 200 becomes 72 * 256 = 18432. Mono feeds both sides.
  if constexpr (Bits == 8) {
    if constexpr (Channels == 1) {
      l = r = (static_cast<std::int32_t>(d[i]) - 128) << 8;
    } else {
      l = (static_cast<std::int32_t>(d[2 * i]) - 128) << 8;
      r = (static_cast<std::int32_t>(d[2 * i + 1]) - 128) << 8;
    }
  } else {
    const std::int16_t* s = reinterpret_cast<const std::int16_t*>(d);
    if constexpr (Channels == 1) {
      l = r = s[i];
    } else {
      l = s[2 * i];
      r = s[2 * i + 1];
    }
  }
}

// Source frames advance exactly one per output frame.
template <int Bits, int Channels>
void MixStraight(const std::uint8_t* d, std::uint32_t first, std::int32_t* acc, std::uint32_t n, int gl, int gr) {
  for (std::uint32_t k = 0; k < n; ++k) {
    std::int32_t l, r;
    Fetch<Bits, Channels>(d, first + k, l, r);
    // A sample is no lower than -32768 and a gain no higher than 65536, so the product just fits
    // in 32 bits.
    acc[2 * k] += (l * gl) >> 16;
    acc[2 * k + 1] += (r * gr) >> 16;
  }
}

// Any other rate: linear interpolation between neighbouring source frames;
// every frame k reads source frames i and i + 1, both inside the buffer.
template <int Bits, int Channels>
void MixResampled(const std::uint8_t* d, std::uint64_t pos, std::uint64_t step, std::int32_t* acc, std::uint32_t n,
                  int gl, int gr) {
  for (std::uint32_t k = 0; k < n; ++k) {
    std::uint32_t i = static_cast<std::uint32_t>(pos >> 32);
    // The top 15 bits of the fraction. One more bit could overflow, since two samples may differ
    // by 65535 and the product below is 32-bit. Halfway between frames f is 16384, so 1000 and
    // 2000 give 1500.
    std::int32_t f = static_cast<std::int32_t>((pos >> 17) & 0x7FFF);
    std::int32_t l0, r0, l1, r1;
    Fetch<Bits, Channels>(d, i, l0, r0);
    Fetch<Bits, Channels>(d, i + 1, l1, r1);
    std::int32_t l = l0 + (((l1 - l0) * f) >> 15);
    std::int32_t r = r0 + (((r1 - r0) * f) >> 15);
    acc[2 * k] += (l * gl) >> 16;
    acc[2 * k + 1] += (r * gr) >> 16;
    pos += step;
  }
}

using StraightFn = void (*)(const std::uint8_t*, std::uint32_t, std::int32_t*, std::uint32_t, int, int);
using ResampledFn = void (*)(const std::uint8_t*, std::uint64_t, std::uint64_t, std::int32_t*, std::uint32_t, int,
                             int);

// The format is chosen once per run, so the inner loops carry no format tests. Whatever is not
// 8-bit is taken as 16-bit and whatever is not mono as stereo; ValidPcm has ruled out the rest.
StraightFn PickStraight(int bits, int channels) {
  if (bits == 8) return channels == 1 ? &MixStraight<8, 1> : &MixStraight<8, 2>;
  return channels == 1 ? &MixStraight<16, 1> : &MixStraight<16, 2>;
}
ResampledFn PickResampled(int bits, int channels) {
  if (bits == 8) return channels == 1 ? &MixResampled<8, 1> : &MixResampled<8, 2>;
  return channels == 1 ? &MixResampled<16, 1> : &MixResampled<16, 2>;
}

// Serves the buffer's last source frame, which Mix handles one output frame at a time.
void FetchAny(const WAVEFORMATEX& f, const std::uint8_t* d, std::uint32_t i, std::int32_t& l, std::int32_t& r) {
  if (f.wBitsPerSample == 8) {
    if (f.nChannels == 1) Fetch<8, 1>(d, i, l, r); else Fetch<8, 2>(d, i, l, r);
  } else {
    if (f.nChannels == 1) Fetch<16, 1>(d, i, l, r); else Fetch<16, 2>(d, i, l, r);
  }
}

// ---- buffer ----------------------------------------------------------------

BufferImpl::BufferImpl(std::shared_ptr<Mixer> mixer, DWORD flags, const WAVEFORMATEX& format, DWORD bytes,
                       std::unique_ptr<std::int16_t[]> storage)
    : mixer_(std::move(mixer)),
      flags_(flags),
      format_(format),
      bytes_(bytes),
      frames_(bytes / format.nBlockAlign),
      storage_(std::move(storage)),
      data_(reinterpret_cast<std::uint8_t*>(storage_.get())),
      frequency_(format.nSamplesPerSec) {
  format_.cbSize = 0;
  UpdateStep();
}

// Pan only lowers the side it moves away from, and its factor multiplies the volume's. At volume 0
// and pan 600 the left gain is 0.501, stored as 32846, and the right stays 65536. Callers hold the
// mixer's lock.
void BufferImpl::UpdateGains() {
  double g = VolumeToGain(volume_);
  double left = g * (pan_ > 0 ? VolumeToGain(-pan_) : 1.0);
  double right = g * (pan_ < 0 ? VolumeToGain(pan_) : 1.0);
  gainLeft_ = GainQ16(left);
  gainRight_ = GainQ16(right);
}

// Works in runs that end before the buffer does; the caller holds the mixer's lock. Take a looping
// buffer of 4 frames at 22050 Hz, starting at 0: the limit is 3.0, so one run yields 6 output
// frames (positions 0 to 2.5), two single steps cover 3.0 and 3.5, and 4.0 then wraps to 0.
void BufferImpl::Mix(std::int32_t* acc, std::uint32_t frames) {
  const std::uint64_t end = static_cast<std::uint64_t>(frames_) << 32;
  // A silent buffer skips the arithmetic but still advances, so its cursors move and it ends on
  // time.
  const bool silent = gainLeft_ == 0 && gainRight_ == 0;
  const int bits = format_.wBitsPerSample, channels = format_.nChannels;
  chunkStart_ = pos_;
  std::uint32_t done = 0;
  while (done < frames) {
    // Checked only when another output frame is wanted. A sound played once that finishes exactly
    // with a chunk therefore still counts as playing until the next mix, which stops it and
    // rewinds it to 0.
    if (pos_ >= end) {
      if (!looping_) {
        playing_ = false;
        pos_ = 0;
        break;
      }
      // The remainder keeps the overshoot, so a loop stays in time: 10.25 in a buffer of 10 frames
      // becomes 0.25.
      pos_ %= end;
    }
    std::uint32_t left = frames - done;
    // Even at a step of one, a fraction may be left over from an earlier frequency, and then
    // interpolation is still needed.
    bool straight = step_ == kOne && (pos_ & 0xFFFFFFFFu) == 0;
    // Resampling reads the next frame too, so the last frame is mixed apart.
    std::uint64_t limit = straight ? end : end - kOne;
    if (pos_ < limit) {
      // Rounded up, this counts the output frames that start below the limit: with 2.5 source
      // frames left and a step of 1.0, those at 0, 1 and 2 make 3.
      std::uint64_t run = (limit - pos_ + step_ - 1) / step_;
      std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(run, left));
      if (!silent) {
        if (straight)
          PickStraight(bits, channels)(data_, static_cast<std::uint32_t>(pos_ >> 32), acc + 2 * done, n, gainLeft_,
                                       gainRight_);
        else
          PickResampled(bits, channels)(data_, pos_, step_, acc + 2 * done, n, gainLeft_, gainRight_);
      }
      pos_ += step_ * n;
      done += n;
    } else {
      // The last source frame, interpolated towards the first (looping) or
      // held (playing once).
      if (!silent) {
        std::uint32_t i = static_cast<std::uint32_t>(pos_ >> 32);
        std::int32_t l0, r0, l1, r1;
        FetchAny(format_, data_, i, l0, r0);
        FetchAny(format_, data_, looping_ ? 0 : i, l1, r1);
        std::int32_t f = static_cast<std::int32_t>((pos_ >> 17) & 0x7FFF);
        std::int32_t l = l0 + (((l1 - l0) * f) >> 15);
        std::int32_t r = r0 + (((r1 - r0) * f) >> 15);
        acc[2 * done] += (l * gainLeft_) >> 16;
        acc[2 * done + 1] += (r * gainRight_) >> 16;
      }
      pos_ += step_;
      ++done;
    }
  }
  chunkFrames_ = done;
}

// The frame being heard: within the chunk the mixer took last, by the time
// that has passed since; never beyond the mixer's own position.
std::uint32_t BufferImpl::PlayFrame() const {
  std::uint64_t pos = pos_;
  if (playing_ && chunkFrames_ > 0) {
    // For a chunk of 512 frames from frame 1000 at a step of 1.0, the cursor is at 1220 after 5
    // ms. Once the chunk's time is up it waits at pos_ for the next mix.
    std::uint64_t heard = std::min<std::uint64_t>(mixer_->FramesSinceMix(), chunkFrames_);
    if (heard < chunkFrames_) {
      pos = chunkStart_ + step_ * heard;
      std::uint64_t end = static_cast<std::uint64_t>(frames_) << 32;
      if (pos >= end) pos %= end;
    }
  }
  return static_cast<std::uint32_t>(pos >> 32);
}

// The first frame that may still be written: beyond what the mixer has
// taken, by the lead of one more mix step (10 ms) while playing.
std::uint32_t BufferImpl::WriteFrame() const {
  std::uint64_t pos = pos_;
  if (playing_) pos += step_ * kWriteLeadFrames;
  std::uint64_t end = static_cast<std::uint64_t>(frames_) << 32;
  if (pos >= end) pos %= end;
  return static_cast<std::uint32_t>(pos >> 32);
}

HRESULT BufferImpl::GetStatus(DWORD* status) {
  if (!status) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  DWORD s = 0;
  // Looping is reported only while playing, although looping_ itself keeps its value after a stop.
  if (playing_) s |= DSBSTATUS_PLAYING | (looping_ ? DSBSTATUS_LOOPING : 0);
  if (lost_) s |= DSBSTATUS_BUFFERLOST;
  *status = s;
  return DS_OK;
}

HRESULT BufferImpl::GetCurrentPosition(DWORD* play, DWORD* write) {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  std::uint32_t playFrame = PlayFrame();
  // pos_ can rest at the end after a mix, which would be an offset outside the buffer.
  if (playFrame >= frames_) playFrame = 0;
  if (play) *play = playFrame * format_.nBlockAlign;
  if (write) *write = WriteFrame() * format_.nBlockAlign;
  return DS_OK;
}

HRESULT BufferImpl::SetCurrentPosition(DWORD offset) {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  if (offset >= bytes_) return DSERR_INVALIDPARAM;
  // Rounded down to a whole frame, so the channels cannot swap: offset 7 with 4-byte frames goes
  // to frame 1.
  pos_ = static_cast<std::uint64_t>(offset / format_.nBlockAlign) << 32;
  // The old chunk no longer matches the position; if kept, PlayFrame would go on reporting frames
  // from before the move.
  chunkFrames_ = 0;
  return DS_OK;
}

// Returns pointers into the ring itself, and the mutex is not held after the return, so mixing
// goes on while the owner writes. In a 1000-byte buffer, 300 bytes from offset 900 become 100
// bytes at part1 and 200 at the buffer's start.
HRESULT BufferImpl::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                         DWORD flags) {
  if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  if (lost_) return DSERR_BUFFERLOST;
  if (flags & DSBLOCK_FROMWRITECURSOR) offset = WriteFrame() * format_.nBlockAlign;
  // The offset still counts: the entire buffer locked from 900 of 1000 comes back as 100 and then
  // 900 bytes.
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = bytes_;
  if (offset >= bytes_ || bytes == 0 || bytes > bytes_) return DSERR_INVALIDPARAM;
  DWORD first = std::min<DWORD>(bytes, bytes_ - offset);
  DWORD second = bytes - first;
  // A caller that takes no second part is refused instead of silently getting a shorter region.
  if (second && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
  *part1 = data_ + offset;
  *bytes1 = first;
  if (part2) *part2 = second ? data_ : nullptr;
  if (bytes2) *bytes2 = second;
  return DS_OK;
}

// The samples are already in place, so this only checks that both parts lie inside the ring. A
// null second part must have length 0.
HRESULT BufferImpl::Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) {
  auto inside = [this](void* p, DWORD n) {
    if (!p) return n == 0;
    auto* b = static_cast<std::uint8_t*>(p);
    return b >= data_ && b <= data_ + bytes_ && n <= static_cast<DWORD>(data_ + bytes_ - b);
  };
  if (!part1 || !inside(part1, bytes1) || !inside(part2, bytes2)) return DSERR_INVALIDPARAM;
  return DS_OK;
}

HRESULT BufferImpl::Play(DWORD flags) {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  if (lost_) return DSERR_BUFFERLOST;
  // On a buffer already playing, Play changes only the looping flag and the sound runs on.
  if (!playing_) chunkFrames_ = 0;
  playing_ = true;
  looping_ = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT BufferImpl::Stop() {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  playing_ = false;
  chunkFrames_ = 0;
  return DS_OK;
}

// Values out of range are refused, not clamped, and leave the old volume in force. A new one is
// heard from the next mix.
HRESULT BufferImpl::SetVolume(LONG volume) {
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  volume_ = volume;
  UpdateGains();
  return DS_OK;
}

HRESULT BufferImpl::GetVolume(LONG* volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  *volume = volume_;
  return DS_OK;
}

HRESULT BufferImpl::SetPan(LONG pan) {
  if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  pan_ = pan;
  UpdateGains();
  return DS_OK;
}

HRESULT BufferImpl::GetPan(LONG* pan) {
  if (!pan) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  *pan = pan_;
  return DS_OK;
}

HRESULT BufferImpl::SetFrequency(DWORD frequency) {
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  // Translated before the range check, because DSBFREQUENCY_ORIGINAL is 0 and would fail it.
  if (frequency == DSBFREQUENCY_ORIGINAL) frequency = format_.nSamplesPerSec;
  if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  frequency_ = frequency;
  UpdateStep();
  return DS_OK;
}

HRESULT BufferImpl::GetFrequency(DWORD* frequency) {
  if (!frequency) return DSERR_INVALIDPARAM;
  if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  *frequency = frequency_;
  return DS_OK;
}

HRESULT BufferImpl::GetFormat(WAVEFORMATEX* format) {
  if (!format) return DSERR_INVALIDPARAM;
  *format = format_;
  return DS_OK;
}

HRESULT BufferImpl::GetCaps(DWORD* flags, DWORD* bufferBytes) {
  if (flags) *flags = flags_;
  if (bufferBytes) *bufferBytes = bytes_;
  return DS_OK;
}

// Clears the loss but does not resume playback. The position is kept, so the owner has to refill
// the samples and call Play again.
HRESULT BufferImpl::Restore() {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  if (!lost_) return DS_OK;
  if (failingRestores_ > 0) {
    --failingRestores_;
    return DSERR_BUFFERLOST;
  }
  lost_ = false;
  // A restored buffer has lost its contents.
  std::memset(data_, format_.wBitsPerSample == 8 ? 0x80 : 0, bytes_);
  return DS_OK;
}

void BufferImpl::SimulateLoss(int failingRestores) {
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  lost_ = true;
  playing_ = false;
  chunkFrames_ = 0;
  failingRestores_ = failingRestores < 0 ? 0 : failingRestores;
}

void BufferImpl::Release() {
  // Holds the mixer until this returns, as the buffer may own the last reference. Leaving the list
  // under the lock means no mix is using the buffer when it is deleted.
  std::shared_ptr<Mixer> mixer = mixer_;
  {
    std::lock_guard<std::mutex> lock(mixer->mutex);
    auto& list = mixer->buffers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  delete this;
}

// ---- device ----------------------------------------------------------------

bool ValidPcm(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels < 1 || f.nChannels > 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX) return false;
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

class DeviceImpl final : public SoundDevice {
 public:
  explicit DeviceImpl(SoundOutput output) {
    if (output == SoundOutput::Automatic) output = OpenSdl() ? output : SoundOutput::Null;
    output_ = output;
    // Must exist before either sink starts, since the callback and the thread both use it at once.
    // SDL opens a device paused, so the callback waits for the unpause below.
    mixer_ = std::make_shared<Mixer>(output != SoundOutput::Pulled);
    if (output == SoundOutput::Automatic) {
      SDL_PauseAudioDevice(sdlDevice_, 0);
    } else if (output == SoundOutput::Null) {
      nullThread_ = std::thread([this] { NullSink(); });
    }
  }

  HRESULT SetCooperativeLevel(HWND, DWORD level) override {
    return (level == DSSCL_NORMAL || level == DSSCL_PRIORITY) ? DS_OK : DSERR_INVALIDPARAM;
  }

  HRESULT SetPrimaryFormat(const WAVEFORMATEX& format) override {
    return ValidPcm(format) ? DS_OK : DSERR_BADFORMAT;
  }

  // The result is nulled before the other checks, so a failed call leaves no stale pointer.
  // Invalid requests return before the simulated failures and do not use one up.
  HRESULT CreateSoundBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) override {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (desc.flags & DSBCAPS_PRIMARYBUFFER) return DSERR_INVALIDPARAM;
    if (!desc.format) return DSERR_INVALIDPARAM;
    if (!ValidPcm(*desc.format)) return DSERR_BADFORMAT;
    if (desc.bufferBytes < DSBSIZE_MIN || desc.bufferBytes > DSBSIZE_MAX ||
        desc.bufferBytes < desc.format->nBlockAlign)
      return DSERR_INVALIDPARAM;
    if (failCreations_ > 0) {
      --failCreations_;
      return DSERR_GENERIC;
    }
    // Rounded up to whole 16-bit units: 5 bytes take 3 units.
    std::unique_ptr<std::int16_t[]> storage(new (std::nothrow) std::int16_t[(desc.bufferBytes + 1) / 2]);
    if (!storage) return DSERR_OUTOFMEMORY;
    std::memset(storage.get(), desc.format->wBitsPerSample == 8 ? 0x80 : 0, desc.bufferBytes);
    auto* b = new BufferImpl(mixer_, desc.flags, *desc.format, desc.bufferBytes, std::move(storage));
    {
      std::lock_guard<std::mutex> lock(mixer_->mutex);
      mixer_->buffers.push_back(b);
    }
    *buffer = b;
    return DS_OK;
  }

  // The sink is stopped before the object goes, because the callback and the thread both use it.
  // Setting stop_ under sinkMutex_ keeps the wake-up from slipping between the thread's check and
  // its wait.
  void Release() override {
    if (sdlDevice_) {
      SDL_CloseAudioDevice(sdlDevice_);
      sdlDevice_ = 0;
    }
    if (nullThread_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(sinkMutex_);
        stop_ = true;
      }
      sinkCv_.notify_all();
      nullThread_.join();
    }
    delete this;
  }

  void Pull(std::int16_t* out, std::uint32_t frames) override { mixer_->Mix(out, frames); }

  const char* OutputName() const override {
    switch (output_) {
      case SoundOutput::Automatic: return "sdl";
      case SoundOutput::Null: return "null";
      case SoundOutput::Pulled: return "pulled";
    }
    return "?";
  }

  void FailNextCreations(int count) override { failCreations_ = count < 0 ? 0 : count; }

 private:
  ~DeviceImpl() override = default;

  static void SDLCALL SdlCallback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<DeviceImpl*>(user);
    // A stereo frame of 16-bit samples is 4 bytes, so 2048 bytes are 512 frames.
    self->mixer_->Mix(reinterpret_cast<std::int16_t*>(stream), static_cast<std::uint32_t>(len) / 4u);
  }

  bool OpenSdl() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    // Tested before SDL audio is started; the second test below catches a dummy driver that SDL
    // chose itself or was already running.
    if (driver && SDL_strcasecmp(driver, "dummy") == 0) return false;
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "sound: %s; the mix goes to the null sink\n", SDL_GetError());
      return false;
    }
    const char* current = SDL_GetCurrentAudioDriver();
    if (current && SDL_strcasecmp(current, "dummy") == 0) return false;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(kOutputChannels);
    want.samples = 512;
    want.callback = &DeviceImpl::SdlCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The final 0 allows no deviation from the wanted format: SDL converts if the hardware
    // differs, and the callback can count on 16-bit stereo.
    sdlDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (sdlDevice_ == 0) {
      std::fprintf(stderr, "sound: %s; the mix goes to the null sink\n", SDL_GetError());
      return false;
    }
    return true;
  }

  // Consumes the mix in real time, in steps of about 20 ms (few wake-ups:
  // an idle program without a sound device should cost next to nothing).
  void NullSink() {
    std::vector<std::int16_t> scratch(2 * 1024);
    auto start = SteadyClock::now();
    std::uint64_t mixed = 0;
    std::unique_lock<std::mutex> lock(sinkMutex_);
    while (!stop_) {
      // The wait gives up the lock, and the loop also mixes without it, so Release can set stop_
      // at any of these points.
      sinkCv_.wait_for(lock, std::chrono::milliseconds(20));
      if (stop_) break;
      lock.unlock();
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - start).count();
      std::uint64_t due = static_cast<std::uint64_t>(us) * kOutputRate / 1000000ull;
      // After a long stall the sink starts afresh instead of rushing.
      if (due > mixed + kOutputRate) mixed = due - 1024;
      while (mixed < due) {
        // Capped at 1024 frames, the size of scratch. A normal 20 ms step needs 882 and fits in
        // one pass.
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(due - mixed, 1024));
        mixer_->Mix(scratch.data(), n);
        mixed += n;
      }
      lock.lock();
    }
  }

  // After construction this names the sink in use, so Automatic means that SDL did open.
  SoundOutput output_ = SoundOutput::Pulled;
  std::shared_ptr<Mixer> mixer_;
  SDL_AudioDeviceID sdlDevice_ = 0;
  std::thread nullThread_;
  std::mutex sinkMutex_;
  std::condition_variable sinkCv_;
  bool stop_ = false;
  std::atomic<int> failCreations_{0};
};

}  // namespace

void SetSoundOutput(SoundOutput output) { g_output.store(output); }
SoundOutput GetSoundOutput() { return g_output.load(); }

HRESULT SoundDevice::Create(SoundDevice** device) {
  if (!device) return DSERR_INVALIDPARAM;
  *device = new (std::nothrow) DeviceImpl(g_output.load());
  return *device ? DS_OK : DSERR_OUTOFMEMORY;
}

}  // namespace plat
