/*
 * Puts a decoded sound into a device buffer and keeps a streamed one fed while it plays. A static
 * sound is decoded and copied once; a streamed one keeps its decoder open, and Play starts a chain
 * in which TimerProc enters OnTimer, which calls ReadStream and arms the next shot. The timer
 * thread and the callers share the buffer, decoders and offsets under m_Lock, which must be
 * re-entrant because methods call each other while holding it. Public methods that need the
 * registry leave it before taking m_Lock, since RestoreAll takes the two locks in that order.
 */
#include "engine/sound_buffer.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/engine_log.h"
#include "engine/sound_manager.h"
#include "engine/wave_file.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace {

// The buffers a refill callback may enter. The timer's user value is a
// buffer pointer; a callback goes in only while its buffer is listed here,
// and a buffer being destroyed leaves the list and then waits until no
// callback is inside it, so a callback never reaches freed memory.
struct CallbackGuard {
  std::mutex mutex;
  std::condition_variable idle;
  std::unordered_map<const CSoundBuffer*, int> running;  // callbacks inside, per live buffer
};

CallbackGuard& Guard() {
  // Never destroyed: buffers may outlive other static objects at exit.
  static CallbackGuard* guard = new CallbackGuard;
  return *guard;
}

// The buffer whose callback this thread is running, so that the destructor can tell its own
// callback from one on another thread.
thread_local const CSoundBuffer* t_inCallback = nullptr;

// The text goes in as an argument, so a percent sign in it is not read as a format.
void Log(const char* text) { EngineLog().Printf("%s", text); }

}  // namespace

CSoundBuffer::CSoundBuffer() {
  CallbackGuard& g = Guard();
  std::lock_guard<std::mutex> lock(g.mutex);
  g.running[this] = 0;
}

CSoundBuffer::~CSoundBuffer() {
  {
    // No buffer lock is held during this wait, because the callback being waited for needs m_Lock
    // to finish. The entry is erased under the same mutex, so a callback arriving later finds
    // nothing and returns.
    CallbackGuard& g = Guard();
    std::unique_lock<std::mutex> lock(g.mutex);
    // A buffer destroyed from inside its own callback cannot wait for it.
    g.idle.wait(lock, [&] { return t_inCallback == this || g.running[this] == 0; });
    g.running.erase(this);
  }
  // A buffer destroyed without Release must not stay in the registry.
  CSoundManager::Unregister(this);
  CCriticalSectionLock lock(m_Lock);
  Kill();
  ReleaseSound();
}

// Leaves the timer alone, so callers stop or kill it first. Volume, mute and file name survive for
// the next sound.
void CSoundBuffer::ReleaseSound() {
  if (m_lpDSB) {
    m_lpDSB->Release();
    m_lpDSB = nullptr;
  }
  m_Mp3.Close();
  m_Ogg.Close();
  m_Kind = kNone;
  m_Paused = 0;
  m_WriteOffset = 0;
  m_EndCount = 0;
  m_StreamSize = 0;
}

HRESULT CSoundBuffer::LockAll(void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD offset, DWORD bytes, DWORD flags) {
  HRESULT hr = m_lpDSB->Lock(offset, bytes, p1, n1, p2, n2, flags);
  // A lost buffer is restored and locked once more; if that fails too, the caller gets the second
  // result.
  if (hr == DSERR_BUFFERLOST) {
    m_lpDSB->Restore();
    hr = m_lpDSB->Lock(offset, bytes, p1, n1, p2, n2, flags);
  }
  return hr;
}

plat::SoundBuffer* CSoundBuffer::CreateDeviceBuffer(plat::SoundDevice* device, DWORD flags, DWORD fallbackFlags,
                                                    std::uint32_t bytes, const WAVEFORMATEX& format) {
  if (!device) return nullptr;
  plat::SoundBufferDesc desc;
  desc.flags = flags;
  desc.bufferBytes = bytes;
  desc.format = &format;
  plat::SoundBuffer* buffer = nullptr;
  if (device->CreateSoundBuffer(desc, &buffer) == DS_OK) return buffer;
  // The fallback flags give up pan and frequency control but keep volume.
  desc.flags = fallbackFlags;
  if (device->CreateSoundBuffer(desc, &buffer) == DS_OK) return buffer;
  return nullptr;
}

// Reads from wherever the decoder stands, so the decoder must be newly opened or rewound before
// the call.
int CSoundBuffer::FillFromStart() {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (LockAll(&p1, &n1, &p2, &n2, 0, m_StreamSize, DSBLOCK_ENTIREBUFFER) != DS_OK) return 8;
  FillPcm(p1, n1, 0);
  if (n2) FillPcm(p2, n2, 0);
  return m_lpDSB->Unlock(p1, n1, p2, n2) == DS_OK ? 0 : 10;
}

int CSoundBuffer::CreateStaticSoundBuffer(plat::SoundDevice* device, const void* data, std::uint32_t size) {
  // The registry's lock comes before the buffer's.
  CSoundManager::Unregister(this);
  CCriticalSectionLock lock(m_Lock);
  return CreateStaticLocked(device, data, size);
}

// Expects m_Lock to be held and does not touch the registry, so RestoreBuffer can reach it without
// reversing the lock order. The old sound is dropped before the data is looked at, so a failed
// creation leaves the buffer empty.
int CSoundBuffer::CreateStaticLocked(plat::SoundDevice* device, const void* data, std::uint32_t size) {
  Stop();
  ReleaseSound();
  m_LoopPoint = 0;
  if (!data || size == 0) {
    Log("CSoundBuffer::CreateStaticSoundBuffer : mmioOpenの失敗");
    return 2;
  }
  WaveChunks wave;
  WaveParseResult parsed = FindWaveChunks(data, size, &wave);
  // Holds the decoded PCM until the copy into the device buffer, because pcm may point into it.
  std::vector<std::uint8_t> stage;
  const std::uint8_t* pcm = nullptr;
  std::uint32_t length = 0;
  WAVEFORMATEX format{};
  auto stageFor = [&](std::uint64_t bytes) {
    try {
      stage.assign(static_cast<std::size_t>(bytes) + 4096, 0);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  };
  auto convert = [&](CAcm& acm) {
    if (!stageFor(acm.GetConvertedSize()) || acm.ConvertAll(stage.data()) != 0) {
      Log("CSoundBuffer::Acmでの変換に失敗");
      return false;
    }
    pcm = stage.data();
    length = acm.GetConvertedLength();
    // Copied by value, since the converter is gone by the time the device buffer is created.
    format = *acm.GetPcmFormat();
    return true;
  };

  // Data that is not RIFF is offered to CAcm first and to the Ogg decoder second. When both refuse
  // it, the code from CAcm is returned.
  if (parsed == kWaveNotRiff) {
    CAcm acm;
    int code = acm.Open(data, size);
    if (code == 0) {
      if (!convert(acm)) return 9;
    } else {
      COggVorbis ogg;
      if (ogg.Open(data, size) != 0) {
        Log("CSoundBuffer::CreateStaticSoundBuffer : Waveファイルでない");
        return code;
      }
      // The size stays in 64 bits until it is known to fit DSBSIZE_MAX; narrowing it earlier could
      // turn a huge sound into a small length.
      std::uint64_t total = ogg.GetPcmSize64();
      // More than one buffer can hold, or more than memory gives.
      if (total > DSBSIZE_MAX || !stageFor(total)) {
        Log("CSoundBuffer::CreateStatocSoundBufferのCreateSoundBuffer()で失敗");
        return 7;
      }
      length = static_cast<std::uint32_t>(total);
      ogg.Read(stage.data(), length, 0);
      pcm = stage.data();
      format = *ogg.GetFormat();
    }
  } else if (parsed == kWaveNoFormat) {
    Log("CSoundBuffer::CreateStaticSoundBuffer : fmtチャンクが指定できない");
    return 4;
  } else if (parsed == kWaveNoData) {
    Log("CSoundBuffer::CreateStaticSoundBuffer : データチャンクなさげ");
    return 5;
  } else if (wave.Format()->wFormatTag == WAVE_FORMAT_PCM) {
    pcm = wave.data;
    length = wave.dataSize;
    format = *wave.Format();
    format.cbSize = 0;
  } else {
    CAcm acm;
    if (acm.PrepareStream(wave.Format(), wave.data, wave.dataSize) != 0) {
      Log("CSoundBuffer::非対応のWAVE FORMAT");
      return 6;
    }
    if (!convert(acm)) return 9;
  }

  m_lpDSB = CreateDeviceBuffer(device, kStaticFlags, kStaticFallbackFlags, length, format);
  if (!m_lpDSB) {
    Log("CSoundBuffer::CreateStatocSoundBufferのCreateSoundBuffer()で失敗");
    return 7;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (LockAll(&p1, &n1, &p2, &n2, 0, length, 0) != DS_OK) {
    Log("CSoundBuffer::CreateStaticSoundBufferのLock()に失敗");
    ReleaseSound();
    return 8;
  }
  std::memcpy(p1, pcm, n1);
  // A lock that wraps comes back in two parts, and the second continues n1 bytes into the sound.
  if (n2) std::memcpy(p2, pcm + n1, n2);
  if (m_lpDSB->Unlock(p1, n1, p2, n2) != DS_OK) {
    Log("CSoundBuffer::CreateStaticSoundBufferのUnlock()に失敗");
    ReleaseSound();
    return 10;
  }
  m_Kind = kStatic;
  return 0;
}

int CSoundBuffer::CreateStreamSoundBuffer(plat::SoundDevice* device, const void* data, std::uint32_t size) {
  CSoundManager::Unregister(this);
  CCriticalSectionLock lock(m_Lock);
  Stop();
  ReleaseSound();
  m_LoopPoint = 0;
  const WAVEFORMATEX* decoded = nullptr;
  if (m_Ogg.OpenCopy(data, size) == 0) {
    decoded = m_Ogg.GetFormat();
  } else if (m_Mp3.OpenStream(data, size) == 0) {
    decoded = m_Mp3.GetPcmFormat();
  } else {
    Log("CSoundBuffer::CreateStreamSoundBuffer m_Mp3.Open error\n");
    return 1;
  }
  WAVEFORMATEX format = *decoded;
  // One second of PCM: 16-bit stereo at 44100 Hz gives 44100 * 4 = 176400 bytes. The refill
  // arithmetic in ReadStream wraps at this size.
  m_StreamSize = format.nAvgBytesPerSec;
  m_lpDSB = CreateDeviceBuffer(device, kStreamFlags, kStreamFallbackFlags, m_StreamSize, format);
  if (!m_lpDSB) {
    Log("CSoundBuffer::CreateStreamSoundBufferのCreateSoundBuffer()で失敗");
    ReleaseSound();
    return 7;
  }
  int filled = FillFromStart();
  if (filled != 0) {
    Log(filled == 8 ? "CSoundBuffer::CreateStreamSoundBufferのLock()に失敗"
                    : "CSoundBuffer::CreateSteramSoundBufferのUnlock()に失敗");
    ReleaseSound();
    return filled;
  }
  m_Kind = kStreamed;
  // The whole buffer is already filled, yet the offset is 0: the first refill replaces what has
  // been played, from the start up to the play cursor.
  m_WriteOffset = 0;
  m_EndCount = 0;
  return 0;
}

int CSoundBuffer::Play(int loop) {
  for (int attempt = 0;; ++attempt) {
    {
      CCriticalSectionLock lock(m_Lock);
      if (!m_lpDSB) return 1;
      // Stored before the playing check, so a call that returns 2 still changes how the next
      // refills of a stream treat the end of the data.
      m_Loop = loop;
      if (m_Paused) {
        m_Paused = 0;
      } else {
        DWORD status = 0;
        m_lpDSB->GetStatus(&status);
        if (status & DSBSTATUS_PLAYING) return 2;
        // Only a fresh start rewinds; a paused buffer goes on from where it stopped.
        m_lpDSB->SetCurrentPosition(0);
      }
      m_lpDSB->SetVolume(m_Mute ? DSBVOLUME_MIN : m_Volume);
      // A streamed buffer always loops on the device, because its one second is reused as a ring.
      // Whether the sound itself repeats is decided by m_Loop when the decoder runs out.
      HRESULT hr = m_lpDSB->Play((loop || m_Kind == kStreamed) ? DSBPLAY_LOOPING : 0);
      if (hr != DSERR_BUFFERLOST) {
        if (m_Kind == kStreamed) ArmRefill();
        return 0;
      }
    }
    // Lost: restore outside the lock, then play the restored buffer once.
    int restored = RestoreBuffer();
    if (restored != 0 || attempt > 0) return restored;
  }
}

void CSoundBuffer::ArmRefill() {
  // One refill chain per buffer: resuming a paused stream finds the chain
  // still running.
  if (GetId() == 0) Start(kRefillMs, &CSoundBuffer::TimerProc, reinterpret_cast<DWORD_PTR>(this));
}

void CSoundBuffer::Stop() {
  CCriticalSectionLock lock(m_Lock);
  if (!m_lpDSB) {
    Kill();
    return;
  }
  DWORD status = 0;
  m_lpDSB->GetStatus(&status);
  // Nothing is playing, paused or being refilled, so the costly rewind and refill are skipped. A
  // finished static sound needs no rewind here, as Play does it.
  if (!(status & DSBSTATUS_PLAYING) && !m_Paused && GetId() == 0) return;
  // The decoder goes back to its start before FillFromStart runs below; otherwise the next Play
  // would open with data from the middle of the sound.
  if (m_Mp3.IsOpen()) m_Mp3.Rewind();
  if (m_Ogg.IsOpen()) {
    m_Ogg.ClearCarry();
    m_Ogg.TimeSeek(0);
  }
  m_WriteOffset = 0;
  m_EndCount = 0;
  Kill();
  m_lpDSB->Stop();
  m_lpDSB->SetCurrentPosition(0);
  m_Paused = 0;
  // Refilled from the start, so that the next Play sounds at once.
  if (m_Kind == kStreamed) FillFromStart();
}

int CSoundBuffer::Pause() {
  CCriticalSectionLock lock(m_Lock);
  if (!m_lpDSB) return 1;
  DWORD status = 0;
  m_lpDSB->GetStatus(&status);
  if (!(status & DSBSTATUS_PLAYING)) return 1;
  // The refill chain is not killed: ReadStream returns 13 while this is set, and OnTimer keeps
  // re-arming until Play clears it.
  m_Paused = 1;
  m_lpDSB->Stop();
  return 0;
}

int CSoundBuffer::IsPlaying() {
  CCriticalSectionLock lock(m_Lock);
  if (!m_lpDSB) return 0;
  DWORD status = 0;
  m_lpDSB->GetStatus(&status);
  return (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

int CSoundBuffer::SetVolume(int volume) {
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return 1;
  CCriticalSectionLock lock(m_Lock);
  // Kept even while muted, so that SetMute(0) or a later Play applies the latest value.
  m_Volume = volume;
  if (m_lpDSB && !m_Mute) return m_lpDSB->SetVolume(volume);
  return 0;
}

void CSoundBuffer::SetMute(int on) {
  CCriticalSectionLock lock(m_Lock);
  m_Mute = on;
  if (m_lpDSB) m_lpDSB->SetVolume(on ? DSBVOLUME_MIN : m_Volume);
}

void CSoundBuffer::SetPan(int pan) {
  CCriticalSectionLock lock(m_Lock);
  if (m_lpDSB) m_lpDSB->SetPan(pan);
}

// Creating a sound resets m_LoopPoint to 0, so this belongs after creation. Only the Ogg decoder
// receives the point, and a negative value reaches it as 0.
void CSoundBuffer::SetLoopPoint(int ms) {
  CCriticalSectionLock lock(m_Lock);
  m_LoopPoint = ms;
  m_Ogg.SetLoopPoint(ms > 0 ? static_cast<std::uint32_t>(ms) : 0);
}

void CSoundBuffer::Release() {
  CSoundManager::Unregister(this);
  CCriticalSectionLock lock(m_Lock);
  // The stop without the refill from the start: the sound goes away.
  Kill();
  if (m_lpDSB) m_lpDSB->Stop();
  ReleaseSound();
}

int CSoundBuffer::FillPcm(void* destination, std::uint32_t size, int loop) {
  if (m_Mp3.IsOpen()) return m_Mp3.CopyPcm(destination, size, loop);
  if (m_Ogg.IsOpen()) return m_Ogg.Read(destination, size, loop);
  return 0;
}

int CSoundBuffer::ReadStream() {
  CCriticalSectionLock lock(m_Lock);
  if (!m_lpDSB) {
    Log("CSoundBuffer::ReadStream m_lpDSB がNULL");
    return 15;
  }
  if (m_Paused) return 13;
  DWORD play = 0, write = 0;
  if (m_lpDSB->GetCurrentPosition(&play, &write) != DS_OK) Log("CSoundBuffer::ReadStream GetCurrentPositionが変");
  // With the write offset also at 0, the formula below would ask for the entire buffer.
  if (play == 0 && write == 0) return 16;
  if (m_WriteOffset >= m_StreamSize) m_WriteOffset = 0;
  std::uint32_t offset = m_WriteOffset;
  // Covers the played part, from the last write to the play cursor, wrapping when the cursor is
  // behind. With 176400 bytes, offset 0 and cursor 88200 give 88200 bytes; then offset 88200 and
  // cursor 10000 give 10000 + 176400 - 88200 = 98200.
  std::uint32_t size = offset < play ? play - offset : play + m_StreamSize - offset;
  std::uint32_t next = offset + size;
  // In that second case 88200 + 98200 = 186400 wraps to 10000. A sum exactly equal to the buffer
  // size is kept, and the next call turns it into 0.
  if (next > m_StreamSize) next -= m_StreamSize;
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  HRESULT hr = LockAll(&p1, &n1, &p2, &n2, offset, size, 0);
  if (hr != DS_OK) {
    EngineLog().Printf("CSoundBuffer::ReadStreamのLock()に失敗 hr = %d offset %d size %d", static_cast<int>(hr),
                       static_cast<int>(offset), static_cast<int>(size));
    return 8;
  }
  int result = FillPcm(p1, n1, m_Loop);
  if (n2) FillPcm(p2, n2, m_Loop);
  if (m_lpDSB->Unlock(p1, n1, p2, n2) != DS_OK) {
    Log("CSoundBuffer::ReadStreamのUnlock()に失敗");
    return 10;
  }
  // Moves on only after a successful unlock, so a refill that failed to lock or unlock is tried
  // again from the same offset.
  m_WriteOffset = next;
  return result;
}

// Looks the pointer up in the guard before using it, and counts itself in so that the destructor
// on another thread waits.
void CSoundBuffer::TimerProc(std::uint32_t id, std::uint32_t, std::uintptr_t user, std::uintptr_t, std::uintptr_t) {
  auto* self = reinterpret_cast<CSoundBuffer*>(user);
  CallbackGuard& g = Guard();
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    auto it = g.running.find(self);
    if (it == g.running.end()) return;  // destroyed
    ++it->second;
  }
  const CSoundBuffer* outer = t_inCallback;
  t_inCallback = self;
  self->OnTimer(id);
  t_inCallback = outer;
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    auto it = g.running.find(self);
    if (it != g.running.end()) --it->second;
  }
  g.idle.notify_all();
}

void CSoundBuffer::OnTimer(std::uint32_t id) {
  CCriticalSectionLock lock(m_Lock);
  // Checked under the lock: a stop, or a newer chain, leaves this one to end.
  if (GetId() == 0 || GetId() != id) return;
  int result = ReadStream();
  if (result == 99) {
    // The first refill that reports the end raises the count to 1 and the second to 2; the third
    // finds 2 and stops. The delay lets the audio already in the buffer play out.
    if (m_EndCount >= 2) {
      DWORD play = 0, write = 0;
      if (m_lpDSB) m_lpDSB->GetCurrentPosition(&play, &write);
      EngineLog().Printf("CSoundBufferStream SILENCE!! but... a = %d b = %d", static_cast<int>(play),
                         static_cast<int>(write));
      Stop();
      return;
    }
    ++m_EndCount;
  }
  // The timer fires once, so the next shot is set here. Every result short of the final stop gets
  // here, including a pause or a failed lock, and the chain survives them.
  Start(kRefillMs, &CSoundBuffer::TimerProc, reinterpret_cast<DWORD_PTR>(this));
}

// Runs with m_Lock held throughout, so a refill of this buffer waits until the restore is over.
int CSoundBuffer::RestoreBuffer() {
  CCriticalSectionLock lock(m_Lock);
  if (!m_lpDSB) return 1;
  DWORD status = 0;
  if (m_lpDSB->GetStatus(&status) != DS_OK) return 2;
  if (!(status & DSBSTATUS_BUFFERLOST)) return 0;
  // A device that keeps the buffer lost is given up on after a while; the
  // next activation tries again.
  for (int attempt = 1;; ++attempt) {
    HRESULT hr = m_lpDSB->Restore();
    if (hr == DS_OK) break;
    if (attempt >= kMaxRestoreAttempts) {
      EngineLog().Printf("CSoundBuffer::RestoreBuffer Restore()に失敗 hr = %d", static_cast<int>(hr));
      return 3;
    }
    // The last attempt returns before sleeping, so at most 19 waits, or about 190 ms, are spent
    // here.
    plat::SleepMs(10);
  }
  // Restoring brings back the memory but not its contents. The refills write a stream anew, while
  // a static sound must be loaded again.
  if (m_Kind == kStreamed) return 0;
  std::string name = m_FileName;
  // Dropped before the reload, so that Stop inside CreateStaticLocked finds no buffer and only
  // kills the timer. If the reload fails, no buffer is left; that includes a sound created from
  // memory whose file name was never set.
  m_lpDSB->Release();
  m_lpDSB = nullptr;
  m_Kind = kNone;
  return LoadStaticLocked(CSoundManager::GetDirectSound(), name);
}

int CSoundBuffer::LoadStaticFromFile(plat::SoundDevice* device, std::string name) {
  CSoundManager::Unregister(this);
  CCriticalSectionLock lock(m_Lock);
  return LoadStaticLocked(device, name);
}

// Every failure, including the detailed creation codes, becomes 1. The name is remembered only on
// success, for RestoreBuffer to use.
int CSoundBuffer::LoadStaticLocked(plat::SoundDevice* device, const std::string& name) {
  if (name.empty()) return 1;
  std::vector<std::uint8_t> bytes;
  if (!plat::ReadWholeFile(name, bytes, 0x7FFFFFFF) || bytes.empty()) return 1;
  if (CreateStaticLocked(device, bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 0) return 1;
  m_FileName = name;
  m_Kind = kStatic;
  return 0;
}

// Gives a sound created from memory a file to be reloaded from after a loss.
void CSoundBuffer::SetFileName(std::string name) {
  CCriticalSectionLock lock(m_Lock);
  m_FileName = std::move(name);
}
