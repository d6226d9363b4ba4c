/*
 * Turns MP3 or WAVE data into PCM, either whole in one call or chunk by chunk through a cache.
 * ParseMpegAudio finds the audio and describes its format; PrepareStream then opens the converter
 * and reckons the output size, for the whole source in CAcm and for a single chunk in CMp3. For
 * streaming, OpenStream copies the source and sizes the cache from that chunk, Refill appends PCM
 * behind the m_Valid bytes, and CopyPcm takes them from the front. CMp3's public calls nest while
 * holding m_Lock, so the lock must be re-entrant.
 */
#include "engine/acm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/engine_log.h"
#include "engine/wave_file.h"

namespace {

// Notes for a developer watching the program, outside the engine log.
void DebugOutput(const char* text) {
  std::fputs(text, stderr);
  // The test for an empty text comes first, because strlen - 1 would wrap around on it.
  if (text[0] && text[std::strlen(text) - 1] != '\n') std::fputc('\n', stderr);
}

}  // namespace

int ParseMpegAudio(const std::uint8_t* data, std::uint32_t size, MpegAudioInfo* info) {
  // More than 128 bytes are needed for the look at size - 128 further down to stay inside the
  // data.
  if (!data || size <= 128) return 5;
  std::uint32_t pos = 0;
  if (std::memcmp(data, "ID3", 3) == 0) {
    // ID3v2: ten bytes of header and a 28-bit size, seven bits a byte.
    std::uint32_t tag = 10 + ((data[6] & 0x7Fu) << 21 | (data[7] & 0x7Fu) << 14 | (data[8] & 0x7Fu) << 7 |
                              (data[9] & 0x7Fu));
    // Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the tag takes 267 bytes with its header.
    // Comparing tag with size first keeps the unsigned subtraction from wrapping.
    if (tag >= size || size - tag < 129) return 6;
    pos = tag;
  }
  const std::uint8_t* h = data + pos;
  if (h[0] != 0xFF) return 7;
  // Sync with version MPEG-1 (0xF8 and up) or MPEG-2 (0xF0 to 0xF7); MPEG-2.5
  // and the reserved version fall below.
  if (h[1] < 0xF0) return 8;
  if (((h[1] >> 1) & 3) == 0) {
    DebugOutput("CAcm::Open MP3が無効なレイヤ");
    return 1;
  }
  plat::MpegHeader header;
  // Free format (bit-rate index 0), index 15 and the reserved sample rate
  // describe no frame length a converter can work with.
  if (!plat::ParseMpegHeader(h, &header)) return 1;

  std::uint32_t end = size;
  if (std::memcmp(data + size - 128, "TAG", 3) == 0) end -= 128;
  // Callers skip the four header bytes and subtract without a sign, so something must remain after
  // them. If an ID3v2 tag leaves 130 bytes and the last 128 are an ID3v1 tag, only two remain and
  // the data is refused.
  if (end <= pos + 4) return 1;

  // All refusals lie above this point, so a failed parse leaves *info untouched.
  MPEGLAYER3WAVEFORMAT& f = info->format;
  f = MPEGLAYER3WAVEFORMAT{};
  f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  f.wfx.nChannels = static_cast<std::uint16_t>(header.channels);
  f.wfx.nSamplesPerSec = static_cast<std::uint32_t>(header.sampleRate);
  // 128 kbit/s becomes 16000 bytes a second.
  f.wfx.nAvgBytesPerSec = static_cast<std::uint32_t>(header.bitrateKbps) * 1000 / 8;
  f.wfx.nBlockAlign = 1;
  f.wfx.wBitsPerSample = 0;
  f.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  f.wID = MPEGLAYER3_ID_MPEG;
  f.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
  // The frame length without the padding byte, for the layer and version at
  // hand (an MPEG-2 layer III frame holds half the samples of an MPEG-1 one).
  f.nBlockSize = static_cast<std::uint16_t>(header.frameBytes - header.padding * (header.layer == 1 ? 4 : 1));
  f.nFramesPerBlock = 1;
  f.nCodecDelay = 1393;
  info->frameStart = pos;
  info->end = end;
  info->frameLength = f.nBlockSize;
  return 0;
}

// ---- CAcm -------------------------------------------------------------------

CAcm::CAcm() = default;

CAcm::~CAcm() { Close(); }

int CAcm::Open(const void* data, std::uint32_t size) {
  Close();
  MpegAudioInfo info;
  int code = ParseMpegAudio(static_cast<const std::uint8_t*>(data), size, &info);
  if (code != 0) return code;
  // The format is kept in a member because its cbSize extra bytes are read from behind wfx. The
  // sound data is not copied here: it must outlive the conversion.
  m_Mp3Format = info.format;
  const std::uint8_t* source = static_cast<const std::uint8_t*>(data) + info.frameStart + 4;
  return PrepareStream(&m_Mp3Format.wfx, source, info.end - info.frameStart - 4);
}

int CAcm::PrepareStream(const WAVEFORMATEX* sourceFormat, const void* source, std::uint32_t sourceLength) {
  // This is CAcm's own non-virtual Close, even for a CMp3. It leaves m_Copy alone, which matters
  // because `source` may point into that copy.
  Close();
  if (!sourceFormat) return 1;
  const auto* f = reinterpret_cast<const std::uint8_t*>(sourceFormat);
  // Takes the extra bytes behind the structure along, so the caller's format need not outlive the
  // call.
  m_SourceFormat.assign(f, f + sizeof(WAVEFORMATEX) + sourceFormat->cbSize);
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(m_SourceFormat.data());
  m_Source = static_cast<const std::uint8_t*>(source);
  m_SourceLength = source ? sourceLength : 0;
  WAVEFORMATEX pcm{};
  if (!plat::AudioConverter::SuggestPcm(format, &pcm)) return 1;
  if (!m_Stream.Open(format)) return 2;
  std::uint32_t size = 0;
  if (!m_Stream.OutputBound(m_Source, m_SourceLength, &size)) {
    m_Stream.Close();
    return 3;
  }
  if (size == 0) {
    m_Stream.Close();
    return 4;
  }
  m_PcmFormat = pcm;
  // An upper bound used as the buffer size; the length really written is known after ConvertAll.
  m_ConvertedSize = size;
  m_ConvertedLength = 0;
  m_Open = true;
  return 0;
}

int CAcm::ConvertAll(void* destination) {
  if (!m_Open) return 1;
  std::uint32_t written = 0;
  bool ok = m_Stream.Convert(m_Source, m_SourceLength, static_cast<std::uint8_t*>(destination), m_ConvertedSize,
                             &written, true);
  // Resetting, after a failure too, lets the next ConvertAll start afresh on the same source.
  m_Stream.Reset();
  if (!ok) return 3;
  m_ConvertedLength = written;
  return 0;
}

void CAcm::Close() {
  m_Stream.Close();
  m_Open = false;
  m_ConvertedSize = 0;
}

// ---- CMp3 -------------------------------------------------------------------

CMp3::~CMp3() { Close(); }

int CMp3::Open(const void* data, std::uint32_t size) {
  CCriticalSectionLock lock(m_Lock);
  return OpenLocked(data, size);
}

int CMp3::OpenLocked(const void* data, std::uint32_t size) {
  // CMp3::Close would free m_Copy, and OpenStream passes exactly that memory as `data`.
  CAcm::Close();
  if (!data || size == 0) return 2;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  WaveChunks wave;
  // WAVE is tried first. Results other than the three handled here fall through to the MP3 parser,
  // whose detailed codes all become 1.
  WaveParseResult r = FindWaveChunks(data, size, &wave);
  if (r == kWaveNoFormat) return 4;
  if (r == kWaveNoData) return 5;
  if (r == kWaveOk) {
    const WAVEFORMATEX* format = wave.Format();
    // One block is the chunk; a format without blocks cannot be cut.
    if (format->nBlockAlign == 0) return 1;
    m_StreamStart = static_cast<std::uint32_t>(wave.data - bytes);
    m_StreamLength = wave.dataSize;
    m_ChunkLength = m_FirstChunkLength = format->nBlockAlign;
    return PrepareStream(format, wave.data, std::min(m_FirstChunkLength, m_StreamLength));
  }
  MpegAudioInfo info;
  if (ParseMpegAudio(bytes, size, &info) != 0) return 1;
  m_Mp3Format = info.format;
  m_StreamStart = info.frameStart + 4;
  m_StreamLength = info.end - m_StreamStart;
  // For frames of 417 bytes a chunk is 4170 bytes, and the first is 4166 because the stream starts
  // behind a 4-byte header. Without padding bytes, later chunks thus begin on frame boundaries.
  m_ChunkLength = info.frameLength * kFramesPerChunk;
  m_FirstChunkLength = m_ChunkLength - 4;
  return PrepareStream(&m_Mp3Format.wfx, bytes + m_StreamStart, std::min(m_FirstChunkLength, m_StreamLength));
}

int CMp3::OpenStream(const void* data, std::uint32_t size) {
  CCriticalSectionLock lock(m_Lock);
  Close();
  if (!data || size == 0) return 2;
  try {
    m_Copy.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
  } catch (const std::bad_alloc&) {
    DebugOutput("CSoundBuffer:CreateStreamSoundBuffer メモリたりまへん\n");
    return 1;
  }
  int code = OpenLocked(m_Copy.data(), size);
  if (code != 0) {
    Close();
    return code;
  }
  // Multiplied in 64 bits so that an overflow can be seen. If a chunk yields 46080 bytes, the
  // cache takes 1474560, and a shorter source is refused.
  std::uint64_t cache = static_cast<std::uint64_t>(kCacheChunks) * m_ConvertedSize;
  if (m_StreamLength < cache || cache > UINT32_MAX) {
    Close();
    return 1;
  }
  try {
    m_Cache.assign(static_cast<std::size_t>(cache), 0);
  } catch (const std::bad_alloc&) {
    Close();
    return 1;
  }
  m_CacheSize = static_cast<std::uint32_t>(cache);
  m_Valid = 0;
  m_ReadPos = 0;
  m_End = 0;
  // The result is not needed: code 2, a full cache, is the normal outcome.
  Refill(0);
  return 0;
}

int CMp3::Refill(int loop) {
  CCriticalSectionLock lock(m_Lock);
  if (m_Cache.empty() || !m_Open) return 1;
  const std::uint8_t* source = m_Copy.data() + m_StreamStart;
  bool wrapped = false;
  for (;;) {
    std::uint32_t chunk = m_ReadPos == 0 ? m_FirstChunkLength : m_ChunkLength;
    // Once a non-looping source has ended, m_ReadPos stays at its end; further calls take 0 bytes
    // here and come out through the end branch again.
    std::uint32_t take = std::min(chunk, m_StreamLength - m_ReadPos);
    // A short chunk is the end of the source, and so is an empty remainder
    // (a source that is an exact number of chunks long).
    bool last = take < chunk;
    std::uint32_t bound = 0;
    if (!m_Stream.OutputBound(source + m_ReadPos, take, &bound)) return 4;
    // Checked before converting, so a chunk that might not fit is left unread for the next call.
    if (bound > m_CacheSize - m_Valid) return 2;
    std::uint32_t produced = 0;
    if (!m_Stream.Convert(source + m_ReadPos, take, m_Cache.data() + m_Valid, m_CacheSize - m_Valid, &produced,
                          last))
      return 3;
    m_ReadPos += take;
    m_Valid += produced;
    if (!last) {
      // The position has already moved on, so a call after this failure continues with the
      // following chunk.
      if (produced == 0) return 3;
      continue;
    }
    EngineLog().Printf("Mp3Fileの終端に来てるもよう");
    m_End = 1;
    if (loop) {
      // The next conversion starts again from the beginning; when the end
      // gave nothing, go on at once so that a looping source never runs dry.
      m_ReadPos = 0;
      // `wrapped` allows a single extra round; a source that yields nothing at its end twice would
      // otherwise loop forever.
      if (produced == 0 && !wrapped) {
        wrapped = true;
        continue;
      }
    } else {
      // The silence is not counted in m_Valid, so CopyPcm can still tell that the source has run
      // out.
      std::memset(m_Cache.data() + m_Valid, 0, m_CacheSize - m_Valid);
    }
    return 0;
  }
}

int CMp3::CopyPcm(void* destination, std::uint32_t demand, int loop) {
  CCriticalSectionLock lock(m_Lock);
  if (m_Cache.empty()) return 1;
  auto* out = static_cast<std::uint8_t*>(destination);
  // With 1000 bytes valid and 1500 wanted, the 1000 are copied, the emptied cache is refilled and
  // the other 500 come from the new data. If the refill brings nothing, the rest is zeroed.
  while (m_Valid < demand) {
    EngineLog().Printf("CMp3::CopyPcmで有効なバッファサイズより大きいサイズを要求された ValidSize %d demandSize %d",
                       static_cast<int>(m_Valid), static_cast<int>(demand));
    std::memcpy(out, m_Cache.data(), m_Valid);
    out += m_Valid;
    demand -= m_Valid;
    m_Valid = 0;
    Refill(loop);
    if (m_Valid == 0) {
      std::memset(out, 0, demand);
      return 99;
    }
  }
  std::memcpy(out, m_Cache.data(), demand);
  // The remainder moves to the front, where Refill expects it; the ranges can overlap, hence
  // memmove.
  std::memmove(m_Cache.data(), m_Cache.data() + demand, m_Valid - demand);
  m_Valid -= demand;
  return Refill(loop);
}

void CMp3::Rewind() {
  CCriticalSectionLock lock(m_Lock);
  m_ReadPos = 0;
  m_Valid = 0;
  m_End = 0;
  // The converter must forget what it holds from the old position before the first chunk is fed
  // again.
  m_Stream.Reset();
  Refill(0);
}

int CMp3::Close() {
  CCriticalSectionLock lock(m_Lock);
  // Noted before anything is cleared; a leftover copy counts as open even if the conversion did
  // not start.
  bool wasOpen = m_Open || !m_Copy.empty();
  CAcm::Close();
  m_Copy.clear();
  m_Copy.shrink_to_fit();
  m_Cache.clear();
  m_Cache.shrink_to_fit();
  m_CacheSize = 0;
  m_Valid = 0;
  m_ReadPos = 0;
  m_StreamLength = 0;
  m_End = 0;
  return wasOpen ? 0 : 1;
}
