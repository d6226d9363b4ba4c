/*
 * Decodes an Ogg Vorbis image in memory to 16-bit PCM through libvorbisfile. OpenData checks the
 * image, hands the library four callbacks that treat m_Data and m_ReadPos as a file, and derives
 * the PCM format and size. Read then decodes block by block until the request is full and keeps
 * the surplus in m_Carry for the next call. The methods that change decoder state hold m_Lock,
 * which must be re-entrant because OpenData calls Close while holding it.
 */
#include "engine/ogg_vorbis.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/engine_log.h"

COggVorbis::COggVorbis() = default;

COggVorbis::~COggVorbis() { Close(); }

std::size_t COggVorbis::ReadMemory(void* ptr, std::size_t size, std::size_t count, void* source) {
  auto* self = static_cast<COggVorbis*>(source);
  if (!self) return static_cast<std::size_t>(-1);
  if (size == 0 || count == 0 || self->m_ReadPos >= self->m_DataSize) return 0;
  std::size_t avail = self->m_DataSize - self->m_ReadPos;
  // Only whole items are handed out, as fread does: with 10 bytes left and size 4, two items (8
  // bytes) are copied and the position moves by 8.
  std::size_t items = avail / size < count ? avail / size : count;
  std::size_t bytes = items * size;
  std::memcpy(ptr, self->m_Data + self->m_ReadPos, bytes);
  self->m_ReadPos += static_cast<std::uint32_t>(bytes);
  return items;
}

int COggVorbis::SeekMemory(void* source, std::int64_t offset, int origin) {
  auto* self = static_cast<COggVorbis*>(source);
  if (!self) return -1;
  std::int64_t base;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = self->m_ReadPos; break;
    case SEEK_END: base = self->m_DataSize; break;
    default:
      EngineLog().Printf("COggVorbis::fseek_memoryで無効なorigin");
      self->m_ReadPos = 0;
      return 0;
  }
  // Positions beyond 32 bits, or before the start, are refused.
  if (offset < -(std::int64_t{1} << 40) || offset > (std::int64_t{1} << 40)) return -1;
  // The offset limit above keeps this sum far from 64-bit overflow. A position past the end of the
  // data is accepted; ReadMemory then returns 0, which the library takes as end of file.
  std::int64_t pos = base + offset;
  if (pos < 0 || pos > static_cast<std::int64_t>(UINT32_MAX)) return -1;
  self->m_ReadPos = static_cast<std::uint32_t>(pos);
  return 0;
}

// Frees nothing: the image belongs to the caller or to m_Copy, which Close releases after the
// library is done with it.
int COggVorbis::CloseMemory(void* source) { return source ? 0 : -1; }

long COggVorbis::TellMemory(void* source) {
  auto* self = static_cast<COggVorbis*>(source);
  if (!self) return -1;
  return static_cast<long>(self->m_ReadPos);
}

int COggVorbis::Open(const void* data, std::uint32_t size) {
  return OpenData(static_cast<const std::uint8_t*>(data), size, false, 2, 3);
}

int COggVorbis::OpenCopy(const void* data, std::uint32_t size) {
  return OpenData(static_cast<const std::uint8_t*>(data), size, true, 2, 1);
}

int COggVorbis::OpenData(const std::uint8_t* data, std::uint32_t size, bool copy, int notOggCode, int failCode) {
  CCriticalSectionLock lock(m_Lock);
  // Drops the previous stream even if the new data is then refused. It also zeroes the loop point,
  // so SetLoopPoint has to come after opening.
  Close();
  if (!data) return 1;
  // The size test comes first so that memcmp never reads beyond a buffer shorter than four bytes.
  if (size < 4 || std::memcmp(data, "OggS", 4) != 0) return notOggCode;
  if (copy) {
    m_Copy.reset(new (std::nothrow) std::uint8_t[size]);
    if (!m_Copy) return failCode;
    std::memcpy(m_Copy.get(), data, size);
    m_Data = m_Copy.get();
  } else {
    m_Data = data;
  }
  m_DataSize = size;
  m_ReadPos = 0;
  m_File = std::make_unique<OggVorbis_File>();
  ov_callbacks callbacks;
  callbacks.read_func = &COggVorbis::ReadMemory;
  callbacks.seek_func = &COggVorbis::SeekMemory;
  callbacks.close_func = &COggVorbis::CloseMemory;
  callbacks.tell_func = &COggVorbis::TellMemory;
  auto fail = [&]() {
    m_File.reset();
    m_Copy.reset();
    m_Data = nullptr;
    m_DataSize = 0;
    return failCode;
  };
  // On failure the library clears the file itself.
  if (ov_open_callbacks(this, m_File.get(), nullptr, 0, callbacks) != 0) return fail();
  vorbis_info* info = ov_info(m_File.get(), -1);
  // The buffers take mono or stereo at the rates the mixer knows.
  if (!info || info->channels < 1 || info->channels > 2 || info->rate < 100 || info->rate > 200000) {
    // The open succeeded here, so the library holds allocations that must be released before
    // fail() frees the OggVorbis_File. Close would not do it, since m_Open is still false.
    ov_clear(m_File.get());
    return fail();
  }
  if (vorbis_comment* comments = ov_comment(m_File.get(), -1)) {
    for (int i = 0; i < comments->comments; ++i) (void)comments->user_comments[i];
  }
  ogg_int64_t total = ov_pcm_total(m_File.get(), -1);
  // A negative total is the library's error code; the size is then reported as 0.
  if (total < 0) total = 0;
  m_Format = WAVEFORMATEX{};
  m_Format.wFormatTag = WAVE_FORMAT_PCM;
  m_Format.nChannels = static_cast<std::uint16_t>(info->channels);
  m_Format.nSamplesPerSec = static_cast<std::uint32_t>(info->rate);
  m_Format.wBitsPerSample = 16;
  m_Format.nBlockAlign = static_cast<std::uint16_t>(info->channels * 2);
  m_Format.nAvgBytesPerSec = m_Format.nSamplesPerSec * m_Format.nBlockAlign;
  // One sample frame takes nBlockAlign bytes: 10 seconds of 44100 Hz stereo are 441000 x 4 =
  // 1764000 bytes. The 32-bit size is capped at its maximum instead of wrapping.
  m_PcmSize64 = static_cast<std::uint64_t>(total) * m_Format.nBlockAlign;
  m_PcmSize = m_PcmSize64 > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(m_PcmSize64);
  m_CarryCount = 0;
  m_Open = true;
  return 0;
}

int COggVorbis::Read(void* destination, std::uint32_t size, int loop) {
  CCriticalSectionLock lock(m_Lock);
  auto* out = static_cast<std::uint8_t*>(destination);
  if (!m_Open) {
    std::memset(out, 0, size);
    return 99;
  }
  // The carry alone covers the request: the rest of it moves to the front and nothing is decoded.
  if (m_CarryCount >= size) {
    std::memcpy(out, m_Carry, size);
    std::memmove(m_Carry, m_Carry + size, m_CarryCount - size);
    m_CarryCount -= size;
    return 0;
  }
  std::memcpy(out, m_Carry, m_CarryCount);
  std::uint32_t pos = m_CarryCount;
  m_CarryCount = 0;
  // Fills whatever part of the request is still missing, so the caller's buffer is completely
  // written on this path too.
  auto silence = [&]() {
    std::memset(out + pos, 0, size - pos);
    return 99;
  };
  char block[kBlockBytes];
  int errors = 0;
  bool restarted = false;
  bool decodedSinceRestart = false;
  while (pos < size) {
    int bitstream = 0;
    // Asks for little-endian, 16-bit, signed samples. The library may return fewer bytes than the
    // block holds, hence the loop.
    long n = ov_read(m_File.get(), block, static_cast<int>(sizeof(block)), 0, 2, 1, &bitstream);
    if (n < 0) {
      // A hole or a damaged page: skip it, but a stream that gives nothing
      // else counts as ended.
      if (++errors >= kMaxErrorRun) return silence();
      continue;
    }
    if (n == 0) {
      // The end. Looping again without having decoded anything since the
      // last jump means there is nothing to loop over.
      if (restarted && !decodedSinceRestart) return silence();
      // A non-zero loop takes precedence and restarts at sample 0. Otherwise a loop point in
      // milliseconds is used, with 0 meaning none, and the stream ends in silence when neither is
      // set.
      if (loop) {
        if (ov_pcm_seek(m_File.get(), 0) != 0) return silence();
      } else if (m_LoopPoint) {
        if (ov_time_seek(m_File.get(), m_LoopPoint * 0.001) != 0) return silence();
      } else {
        return silence();
      }
      restarted = true;
      decodedSinceRestart = false;
      continue;
    }
    vorbis_info* info = ov_info(m_File.get(), -1);
    if (!info || info->channels != m_Format.nChannels) {
      // A chained stream that changes its layout cannot be played as ours.
      if (++errors >= kMaxErrorRun) return silence();
      continue;
    }
    errors = 0;
    decodedSinceRestart = true;
    std::uint32_t got = static_cast<std::uint32_t>(n);
    // If every block comes back full, a request for 10000 bytes takes 4096, 4096 and 1808; the
    // remaining 2288 bytes go to the carry. The surplus always fits, as m_Carry is as large as a
    // block.
    std::uint32_t take = got < size - pos ? got : size - pos;
    std::memcpy(out + pos, block, take);
    pos += take;
    if (take < got) {
      std::memcpy(m_Carry, block + take, got - take);
      m_CarryCount = got - take;
    }
  }
  return 1;
}

void COggVorbis::SetLoopPoint(std::uint32_t ms) {
  CCriticalSectionLock lock(m_Lock);
  m_LoopPoint = ms;
}

int COggVorbis::TimeSeek(std::uint32_t ms) {
  CCriticalSectionLock lock(m_Lock);
  if (!m_Open) return -1;
  return ov_time_seek(m_File.get(), ms * 0.001);
}

// Drops decoded bytes left over from the last Read. TimeSeek leaves them in place, so without this
// call the next Read begins with samples from before the seek.
void COggVorbis::ClearCarry() {
  CCriticalSectionLock lock(m_Lock);
  m_CarryCount = 0;
  std::memset(m_Carry, 0, sizeof(m_Carry));
}

void COggVorbis::Close() {
  CCriticalSectionLock lock(m_Lock);
  // Must run before m_File and m_Copy are released, because the library works on both. The m_Open
  // test makes repeated calls harmless.
  if (m_Open) ov_clear(m_File.get());
  m_File.reset();
  m_Copy.reset();
  m_Open = false;
  m_Data = nullptr;
  m_DataSize = 0;
  m_ReadPos = 0;
  m_CarryCount = 0;
  m_PcmSize = 0;
  m_PcmSize64 = 0;
  m_LoopPoint = 0;
}
