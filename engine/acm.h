// CAcm converts a whole compressed sound to 16-bit PCM at once (static
// buffers); CMp3, derived from it, converts MP3 or WAVE piecewise into a PCM
// cache for streamed buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/critical_section.h"
#include "platform/audio_converter.h"
#include "platform/wave_format.h"

// Where the MPEG audio of a file lies and how it is described.
struct MpegAudioInfo {
  MPEGLAYER3WAVEFORMAT format{};
  std::uint32_t frameStart = 0;  // offset of the first frame header
  std::uint32_t end = 0;         // end of the audio (an ID3v1 tag dropped)
  std::uint32_t frameLength = 0; // nominal frame length without padding
};

// The MPEG frame-header parse shared by both decoders: 0, or 5 (128 bytes or
// less), 6 (an ID3v2 tag leaves fewer than 129 bytes), 7 (no 0xFF after the
// tag), 8 (not MPEG-1 or MPEG-2 sync), 1 (reserved layer, or a bit rate or
// sample rate the tables do not hold).
int ParseMpegAudio(const std::uint8_t* data, std::uint32_t size, MpegAudioInfo* info);

class CAcm {
 public:
  CAcm();
  virtual ~CAcm();
  CAcm(const CAcm&) = delete;
  CAcm& operator=(const CAcm&) = delete;

  // The MP3 parser of static sounds: the data from after the first frame
  // header to the end (without an ID3v1 tag) becomes the source.
  virtual int Open(const void* data, std::uint32_t size);
  // Opens the conversion of `source` from `sourceFormat` (a WAVEFORMATEX
  // followed by its cbSize bytes): 0, 1 the format cannot be converted, 2 the
  // converter would not open, 3 the output size could not be reckoned, 4 the
  // source converts to nothing.
  virtual int PrepareStream(const WAVEFORMATEX* sourceFormat, const void* source, std::uint32_t sourceLength);
  // Converts the whole source into `destination` (GetConvertedSize bytes):
  // 0, 1 not open, 3 the conversion failed.
  virtual int ConvertAll(void* destination);

  const WAVEFORMATEX* GetPcmFormat() const { return m_Open ? &m_PcmFormat : nullptr; }
  std::uint32_t GetConvertedSize() const { return m_Open ? m_ConvertedSize : 0; }
  std::uint32_t GetConvertedLength() const { return m_ConvertedLength; }
  const MPEGLAYER3WAVEFORMAT& GetMp3Format() const { return m_Mp3Format; }
  bool IsOpen() const { return m_Open; }
  void Close();

 protected:
  std::vector<std::uint8_t> m_SourceFormat;
  const std::uint8_t* m_Source = nullptr;
  std::uint32_t m_SourceLength = 0;
  WAVEFORMATEX m_PcmFormat{};
  plat::AudioConverter m_Stream;
  std::uint32_t m_ConvertedSize = 0;
  std::uint32_t m_ConvertedLength = 0;
  MPEGLAYER3WAVEFORMAT m_Mp3Format{};
  bool m_Open = false;
};

class CMp3 : public CAcm {
 public:
  static constexpr std::uint32_t kCacheChunks = 32;
  static constexpr std::uint32_t kFramesPerChunk = 10;

  CMp3() = default;
  ~CMp3() override;

  // Opens MP3 or WAVE data for piecewise conversion: 0, 2 empty image, 4 a
  // WAVE without "fmt ", 5 a WAVE without "data", 1 anything else refused,
  // or the code of PrepareStream.
  int Open(const void* data, std::uint32_t size) override;
  // Open on a private copy, with a cache of 32 converted chunks filled at
  // once: 0, the code of Open, or 1 for a source smaller than the cache.
  int OpenStream(const void* data, std::uint32_t size);
  // Copies `demand` bytes of PCM; the end of a non-looping source pads with
  // silence and gives 99. Otherwise the result of the refill after it.
  int CopyPcm(void* destination, std::uint32_t demand, int loop);
  // Converts chunks into the cache until it is full (2) or the source ends
  // (0); 1 without a cache, 3 a conversion failed, 4 no size for a chunk.
  int Refill(int loop);
  void Rewind();
  int Close();

  std::uint32_t GetValidPcm() const { return m_Valid; }
  std::uint32_t GetCacheSize() const { return m_CacheSize; }
  std::uint32_t GetChunkLength() const { return m_ChunkLength; }
  int IsEnd() const { return m_End; }

 private:
  int OpenLocked(const void* data, std::uint32_t size);

  int m_End = 0;
  std::uint32_t m_ChunkLength = 0;
  std::uint32_t m_FirstChunkLength = 0;  // the first MP3 chunk starts after the first header
  std::uint32_t m_Valid = 0;
  std::vector<std::uint8_t> m_Copy;
  std::uint32_t m_StreamStart = 0;
  std::uint32_t m_StreamLength = 0;
  std::uint32_t m_ReadPos = 0;
  std::vector<std::uint8_t> m_Cache;
  std::uint32_t m_CacheSize = 0;
  CCriticalSection m_Lock;
};
