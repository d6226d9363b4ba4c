// One buffer of the sound device, holding a sound in one of two ways. A
// static buffer receives the whole decoded sound at creation. A streamed
// buffer holds one second and is refilled every 500 ms, from the last
// written position up to the play cursor, by a one-shot timer that re-arms
// itself on the timer thread; at the end of the data the decoder loops,
// jumps to the loop point, or pads with silence, and the third refill that
// finds the end stops the stream.
//
// Locks are taken in the order: streamed-sound registry, buffer, decoder.
#pragma once

#include <cstdint>
#include <string>

#include "engine/acm.h"
#include "engine/critical_section.h"
#include "engine/mm_timer.h"
#include "engine/ogg_vorbis.h"
#include "platform/sound_device.h"

class CSoundBuffer : public CMmTimer {
 public:
  enum Kind { kNone = 0, kStatic = 1, kStreamed = 2 };

  static constexpr std::uint32_t kRefillMs = 500;
  // How often a lost buffer is restored before the restore gives up.
  static constexpr int kMaxRestoreAttempts = 20;

  static constexpr DWORD kStaticFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                        DSBCAPS_CTRLFREQUENCY;
  static constexpr DWORD kStaticFallbackFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;
  static constexpr DWORD kStreamFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS |
                                        DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                                        DSBCAPS_CTRLFREQUENCY;
  static constexpr DWORD kStreamFallbackFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS |
                                                DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME;

  CSoundBuffer();
  ~CSoundBuffer() override;

  int CreateStaticSoundBuffer(plat::SoundDevice* device, const void* data, std::uint32_t size);
  int CreateStreamSoundBuffer(plat::SoundDevice* device, const void* data, std::uint32_t size);

  // 0, 1 no buffer, 2 already playing, or the restore's code when lost.
  int Play(int loop);
  void Stop();
  // 0, or 1 without a buffer or when not playing.
  int Pause();
  int IsPlaying();
  int IsPaused() const { return m_Paused; }

  // 1 for a volume outside -10000..0 (kept as it was), else the device's
  // result of applying it (0 when muted or without a buffer).
  int SetVolume(int volume);
  int GetVolume() const { return m_Volume; }
  void SetMute(int on);
  int GetMute() const { return m_Mute; }
  void SetPan(int pan);
  void SetLoopPoint(int ms);
  int GetLoopPoint() const { return m_LoopPoint; }
  int GetLoop() const { return m_Loop; }
  plat::SoundBuffer* GetDSBuffer() const { return m_lpDSB; }
  int GetKind() const { return m_Kind; }
  int GetEndCount() const { return m_EndCount; }
  std::uint32_t GetWriteOffset() const { return m_WriteOffset; }
  std::uint32_t GetStreamSize() const { return m_StreamSize; }

  void Release();

  // One refill of a streamed buffer: the decoder's code (99 = end of data),
  // 8 lock failed, 10 unlock failed, 13 paused, 15 no buffer, 16 both
  // cursors 0.
  int ReadStream();
  static void TimerProc(std::uint32_t id, std::uint32_t msg, std::uintptr_t user, std::uintptr_t, std::uintptr_t);
  int FillPcm(void* destination, std::uint32_t size, int loop);

  // 0 restored (or not lost), 1 no buffer, 2 no status, 3 the device kept
  // it lost; a static buffer is reloaded from its file (1 when it cannot).
  int RestoreBuffer();
  int LoadStaticFromFile(plat::SoundDevice* device, std::string name);
  void SetFileName(std::string name);

 private:
  int CreateStaticLocked(plat::SoundDevice* device, const void* data, std::uint32_t size);
  int LoadStaticLocked(plat::SoundDevice* device, const std::string& name);
  void ReleaseSound();
  void OnTimer(std::uint32_t id);
  // A device buffer with `flags`, asked again with `fallbackFlags` when
  // refused; null when both fail.
  static plat::SoundBuffer* CreateDeviceBuffer(plat::SoundDevice* device, DWORD flags, DWORD fallbackFlags,
                                               std::uint32_t bytes, const WAVEFORMATEX& format);
  // Fills a streamed buffer from its start without looping: 0, 8 or 10.
  int FillFromStart();
  HRESULT LockAll(void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD offset, DWORD bytes, DWORD flags);
  void ArmRefill();

  std::uint32_t m_WriteOffset = 0;
  int m_Paused = 0;
  std::uint32_t m_StreamSize = 0;
  CCriticalSection m_Lock;
  plat::SoundBuffer* m_lpDSB = nullptr;
  int m_Mute = 0;
  int m_Volume = 0;
  int m_EndCount = 0;
  int m_Kind = kNone;
  CMp3 m_Mp3;
  COggVorbis m_Ogg;
  std::string m_FileName;
  int m_Loop = 0;
  int m_LoopPoint = 0;
};
