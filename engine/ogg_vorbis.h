// Ogg Vorbis decoding from a file held in memory, through libvorbisfile and
// callbacks over the memory image. Serves static sounds (the whole PCM at
// once) and streamed ones (requests from the refill thread, looping to the
// start or to a loop point).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/critical_section.h"
#include "platform/wave_format.h"

struct OggVorbis_File;

class COggVorbis {
 public:
  static constexpr std::uint32_t kBlockBytes = 4096;
  // Errors in a row after which a stream counts as ended.
  static constexpr int kMaxErrorRun = 64;

  COggVorbis();
  virtual ~COggVorbis();
  COggVorbis(const COggVorbis&) = delete;
  COggVorbis& operator=(const COggVorbis&) = delete;

  // Uses the caller's memory, which must outlive the decoder: 0, 1 null
  // data, 2 not "OggS", 3 the stream would not open.
  int Open(const void* data, std::uint32_t size);
  // The same on a private copy: 0, 1 null data or the stream would not open,
  // 2 not "OggS".
  int OpenCopy(const void* data, std::uint32_t size);
  // Fills `size` bytes: 0 from what was carried over, 1 decoded (looped to
  // the start or the loop point on the way), 99 the end padded with silence.
  int Read(void* destination, std::uint32_t size, int loop);
  void SetLoopPoint(std::uint32_t ms);
  std::uint32_t GetLoopPoint() const { return m_LoopPoint; }
  int TimeSeek(std::uint32_t ms);
  void ClearCarry();
  void Close();

  bool IsOpen() const { return m_Open; }
  // channels x 2 x the stream's samples, cut at 32 bits; 0 when not open.
  std::uint32_t GetPcmSize() const { return m_Open ? m_PcmSize : 0; }
  // The same without the cut.
  std::uint64_t GetPcmSize64() const { return m_Open ? m_PcmSize64 : 0; }
  const WAVEFORMATEX* GetFormat() const { return m_Open ? &m_Format : nullptr; }

  // The in-memory file callbacks (public for their tests).
  static std::size_t ReadMemory(void* ptr, std::size_t size, std::size_t count, void* source);
  static int SeekMemory(void* source, std::int64_t offset, int origin);
  static int CloseMemory(void* source);
  static long TellMemory(void* source);

 private:
  int OpenData(const std::uint8_t* data, std::uint32_t size, bool copy, int notOggCode, int failCode);

  std::uint32_t m_PcmSize = 0;
  std::uint64_t m_PcmSize64 = 0;
  bool m_Open = false;
  std::uint32_t m_DataSize = 0;
  std::uint32_t m_ReadPos = 0;
  const std::uint8_t* m_Data = nullptr;
  std::unique_ptr<std::uint8_t[]> m_Copy;  // the private copy, when there is one
  WAVEFORMATEX m_Format{};
  std::unique_ptr<OggVorbis_File> m_File;
  std::uint8_t m_Carry[kBlockBytes] = {};
  std::uint32_t m_CarryCount = 0;
  CCriticalSection m_Lock;
  std::uint32_t m_LoopPoint = 0;
};
