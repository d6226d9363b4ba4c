// The compressed-audio converter: turns MPEG audio (MP3, and layers I and II)
// and compressed WAVE data (Microsoft ADPCM, IMA ADPCM, GSM 6.10, A-law,
// mu-law), as well as 8- and 16-bit PCM, into 16-bit PCM of the same rate and
// channel count. A converter is opened for one source format and fed the
// source piece by piece; the decoder state carries from one piece to the next
// until a piece marked as the end.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/wave_format.h"

namespace plat {

class AudioConverter {
 public:
  AudioConverter();
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // The 16-bit PCM format a source format converts to. False when the
  // format is not one the converter knows, or describes nonsense. `format`
  // points at the WAVEFORMATEX and the cbSize bytes that follow it.
  static bool SuggestPcm(const WAVEFORMATEX* format, WAVEFORMATEX* pcm);

  bool Open(const WAVEFORMATEX* format);
  void Close();
  bool IsOpen() const;
  const WAVEFORMATEX& PcmFormat() const;

  // The most PCM bytes the next Convert of this piece can write: the output
  // still held back, and the blocks or frames that the piece completes
  // together with the input held from earlier pieces (MPEG audio is walked
  // frame by frame, as the conversion will walk it). False when the bound
  // does not fit 32 bits.
  bool OutputBound(const std::uint8_t* source, std::uint32_t length, std::uint32_t* bound) const;

  // Converts one piece. At most `capacity` bytes are written; output beyond
  // that is kept and written first by the next call. `end` flushes what the
  // decoder holds and starts the next piece afresh (from the source's start).
  // False when the converter is not open.
  bool Convert(const std::uint8_t* source, std::uint32_t length, std::uint8_t* destination,
               std::uint32_t capacity, std::uint32_t* written, bool end);

  // Forgets the decoder state and everything held.
  void Reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// MPEG audio frame headers, as the converter reads them.
struct MpegHeader {
  int version = 0;      // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
  int layer = 0;        // 1, 2, 3
  int bitrateKbps = 0;  // from the layer's table
  int sampleRate = 0;
  int channels = 0;
  int padding = 0;
  int samplesPerFrame = 0;
  int frameBytes = 0;   // including the header and the padding
};

// Parses the four header bytes at p. False for anything that is not a frame
// header with a known bit rate and sample rate (free format, bit-rate index
// 15, the reserved version, layer or sample-rate index).
bool ParseMpegHeader(const std::uint8_t* p, MpegHeader* header);

}  // namespace plat
