// Wave format records with the classic desktop layout and numbering: sound
// files store them byte for byte, and the engine describes its PCM with them.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
// The common header of every wave format; cbSize bytes of codec data follow
// it in memory (a 16-byte "fmt " chunk has no cbSize field: it reads as 0).
struct WAVEFORMATEX {
  std::uint16_t wFormatTag;
  std::uint16_t nChannels;
  std::uint32_t nSamplesPerSec;
  std::uint32_t nAvgBytesPerSec;
  std::uint16_t nBlockAlign;
  std::uint16_t wBitsPerSample;
  std::uint16_t cbSize;
};
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");

// MPEG audio described to the compressed-audio converter.
struct MPEGLAYER3WAVEFORMAT {
  WAVEFORMATEX wfx;
  std::uint16_t wID;
  std::uint32_t fdwFlags;
  std::uint16_t nBlockSize;
  std::uint16_t nFramesPerBlock;
  std::uint16_t nCodecDelay;
};
static_assert(sizeof(MPEGLAYER3WAVEFORMAT) == 30, "MPEGLAYER3WAVEFORMAT is 30 bytes");
#pragma pack(pop)

constexpr std::uint16_t WAVE_FORMAT_PCM = 0x0001;
constexpr std::uint16_t WAVE_FORMAT_ADPCM = 0x0002;  // Microsoft ADPCM
constexpr std::uint16_t WAVE_FORMAT_ALAW = 0x0006;
constexpr std::uint16_t WAVE_FORMAT_MULAW = 0x0007;
constexpr std::uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;
constexpr std::uint16_t WAVE_FORMAT_GSM610 = 0x0031;
constexpr std::uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x0055;

constexpr std::uint16_t MPEGLAYER3_ID_MPEG = 1;
constexpr std::uint32_t MPEGLAYER3_FLAG_PADDING_OFF = 2;
constexpr std::uint16_t MPEGLAYER3_WFX_EXTRA_BYTES = 12;
