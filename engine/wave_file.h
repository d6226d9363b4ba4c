// Finding the "fmt " and "data" chunks of a RIFF WAVE file held in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wave_format.h"

struct WaveChunks {
  // The "fmt " chunk as a WAVEFORMATEX followed by its cbSize bytes: a
  // 16-byte chunk gets cbSize 0, and cbSize never reaches past the chunk.
  std::vector<std::uint8_t> format;
  const std::uint8_t* data = nullptr;
  std::uint32_t dataSize = 0;  // cut at the end of the file

  const WAVEFORMATEX* Format() const { return reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
};

enum WaveParseResult {
  kWaveOk = 0,
  kWaveNotRiff = 1,  // no RIFF form "WAVE"
  kWaveNoFormat = 4,
  kWaveNoData = 5,
};

// The chunks of a WAVE image. The "data" chunk is looked for after the
// "fmt " chunk, as the reader descends into one and ascends out of it.
WaveParseResult FindWaveChunks(const void* image, std::uint32_t size, WaveChunks* out);
