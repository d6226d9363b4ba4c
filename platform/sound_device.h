// The sound device: a software mixer whose buffers behave like the secondary
// buffers the engine was written against. Every buffer holds PCM (8 or 16 bit,
// mono or stereo, any rate) and is mixed, resampled, into one 44100 Hz 16-bit
// stereo output. Buffers lock in two parts across their wrap, play once or
// looping, stop keeping their position, report play and write cursors that
// advance in real time, and carry a volume in hundredths of a decibel, a pan
// and a frequency. All calls are safe from any thread; the mixer never pauses
// when the program loses the focus.
//
// Output goes to SDL audio. With SDL's dummy driver, or when no device opens,
// a null sink consumes the output in real time so that cursors still move. A
// device made in pulled mode has no sink at all: Pull() mixes on demand, which
// is how tests and benchmarks read the output deterministically.
#pragma once

#include <cstdint>

#include "platform/wave_format.h"
#include "platform/win_types.h"

using HRESULT = std::int32_t;
using LONG = std::int32_t;

// Results, with the classic numbering.
constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);

// Buffer capabilities.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STATIC = 0x00000002;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

namespace plat {

// What a new buffer is: its capabilities, its length in bytes and its PCM
// format.
struct SoundBufferDesc {
  DWORD flags = 0;
  DWORD bufferBytes = 0;
  const WAVEFORMATEX* format = nullptr;
};

// One buffer of the mixer. Released with Release(), never deleted.
class SoundBuffer {
 public:
  virtual HRESULT GetStatus(DWORD* status) = 0;
  // The play cursor (what is sounding now) and the write cursor (the first
  // byte that is safe to write: beyond what the mixer has taken, 10 ms ahead
  // while playing); both are block-aligned byte offsets.
  virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
  virtual HRESULT SetCurrentPosition(DWORD offset) = 0;
  // Locks `bytes` from `offset` (or the whole buffer, or from the write
  // cursor, by flags); the second part is the wrap to the buffer's start and
  // is null with length 0 when the region does not wrap.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
  virtual HRESULT Play(DWORD flags) = 0;
  // Stops and keeps the position: the next Play continues from it.
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT GetVolume(LONG* volume) = 0;
  virtual HRESULT SetPan(LONG pan) = 0;
  virtual HRESULT GetPan(LONG* pan) = 0;
  virtual HRESULT SetFrequency(DWORD frequency) = 0;
  virtual HRESULT GetFrequency(DWORD* frequency) = 0;
  virtual HRESULT GetFormat(WAVEFORMATEX* format) = 0;
  virtual HRESULT GetCaps(DWORD* flags, DWORD* bufferBytes) = 0;
  virtual HRESULT Restore() = 0;
  virtual void Release() = 0;

  // Makes the buffer lost, as when another program takes the device; the
  // next `failingRestores` calls of Restore() report it still lost.
  virtual void SimulateLoss(int failingRestores) = 0;

 protected:
  virtual ~SoundBuffer() = default;
};

enum class SoundOutput {
  Automatic,  // SDL audio; the null sink with SDL's dummy driver or no device
  Null,       // the null sink, clocked in real time
  Pulled,     // no sink: SoundDevice::Pull mixes on demand
};

// The output of devices created from now on.
void SetSoundOutput(SoundOutput output);
SoundOutput GetSoundOutput();

class SoundDevice {
 public:
  static constexpr DWORD kOutputRate = 44100;
  static constexpr DWORD kOutputChannels = 2;

  // Opens the device with the output chosen by SetSoundOutput.
  static HRESULT Create(SoundDevice** device);

  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  // The format of the mix; the mixer produces 44100 Hz 16-bit stereo and
  // accepts any valid PCM description here.
  virtual HRESULT SetPrimaryFormat(const WAVEFORMATEX& format) = 0;
  virtual HRESULT CreateSoundBuffer(const SoundBufferDesc& desc, SoundBuffer** buffer) = 0;
  // Closes the output. Buffers still alive stay usable but no longer move.
  virtual void Release() = 0;

  // Mixes `frames` frames of interleaved 16-bit stereo into `out`.
  virtual void Pull(std::int16_t* out, std::uint32_t frames) = 0;
  // "sdl", "null" or "pulled".
  virtual const char* OutputName() const = 0;
  // The next `count` buffer creations fail with DSERR_GENERIC (a device that
  // runs out of voices).
  virtual void FailNextCreations(int count) = 0;

 protected:
  virtual ~SoundDevice() = default;
};

// The linear gain of a volume in hundredths of a decibel: 10^(v/2000), with
// -10000 and below silent.
double VolumeToGain(LONG volume);

}  // namespace plat
