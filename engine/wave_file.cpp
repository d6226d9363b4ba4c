#include "engine/wave_file.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Looks for a chunk from `pos` to `end`; chunk bodies are padded to even
// lengths. The chunk's body may run past `end` (the caller decides).
bool FindChunk(const std::uint8_t* base, std::uint32_t pos, std::uint32_t end, const char* id,
               std::uint32_t* bodyPos, std::uint32_t* bodySize) {
  while (end >= 8 && pos <= end - 8) {
    std::uint32_t size = Read32(base + pos + 4);
    if (std::memcmp(base + pos, id, 4) == 0) {
      *bodyPos = pos + 8;
      *bodySize = size;
      return true;
    }
    std::uint64_t next = static_cast<std::uint64_t>(pos) + 8 + size + (size & 1);
    if (next > end) return false;
    pos = static_cast<std::uint32_t>(next);
  }
  return false;
}

}  // namespace

WaveParseResult FindWaveChunks(const void* image, std::uint32_t size, WaveChunks* out) {
  const auto* p = static_cast<const std::uint8_t*>(image);
  if (!p || size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return kWaveNotRiff;
  // The form ends where its size says, or at the end of the file.
  std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 8ull + Read32(p + 4)));

  std::uint32_t fmtPos = 0, fmtSize = 0;
  if (!FindChunk(p, 12, end, "fmt ", &fmtPos, &fmtSize)) return kWaveNoFormat;
  // Fewer than the 16 bytes of a PCM description, or a body that runs past
  // the form, is no usable format.
  if (fmtSize < 16 || fmtSize > end - fmtPos) return kWaveNoFormat;
  std::uint32_t stored = std::min<std::uint32_t>(fmtSize, 18u + 0xFFFFu);
  out->format.assign(std::max<std::uint32_t>(stored, sizeof(WAVEFORMATEX)), 0);
  std::memcpy(out->format.data(), p + fmtPos, stored);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(out->format.data());
  std::uint16_t cb = stored >= sizeof(WAVEFORMATEX) ? wfx->cbSize : 0;
  std::uint32_t room = stored > sizeof(WAVEFORMATEX) ? stored - static_cast<std::uint32_t>(sizeof(WAVEFORMATEX)) : 0;
  wfx->cbSize = static_cast<std::uint16_t>(std::min<std::uint32_t>(cb, room));
  out->format.resize(sizeof(WAVEFORMATEX) + wfx->cbSize);

  std::uint64_t after = static_cast<std::uint64_t>(fmtPos) + fmtSize + (fmtSize & 1);
  std::uint32_t dataPos = 0, dataSize = 0;
  if (after > end || !FindChunk(p, static_cast<std::uint32_t>(after), end, "data", &dataPos, &dataSize))
    return kWaveNoData;
  // A data chunk that claims more than the file holds is cut at its end.
  out->data = p + dataPos;
  out->dataSize = std::min<std::uint32_t>(dataSize, end - dataPos);
  return kWaveOk;
}
