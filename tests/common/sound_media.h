// Sound files made inside the tests: sines encoded as WAVE, MP3 and Ogg
// Vorbis, and the byte surgery the tests do on them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sound_signal.h"
#include "platform/audio_encoder.h"
#include "platform/wave_format.h"

namespace sound_test {

inline std::vector<std::uint8_t> WaveSine(plat::WaveCodec codec, double seconds, int channels, int rate,
                                          double freq = 440, double amplitude = 12000) {
  auto frames = static_cast<std::size_t>(seconds * rate);
  auto pcm = Sine(frames, channels, rate, freq, amplitude);
  return plat::EncodeWave(codec, pcm.data(), frames, channels, rate);
}

inline std::vector<std::uint8_t> Mp3Sine(double seconds, int channels, int rate, int kbps, double freq = 440,
                                         double amplitude = 10000, double rightFreq = 0) {
  auto frames = static_cast<std::size_t>(seconds * rate);
  auto pcm = Sine(frames, channels, rate, freq, amplitude, rightFreq);
  return plat::EncodeMpegAudio(pcm.data(), frames, channels, rate, kbps);
}

inline std::vector<std::uint8_t> OggFromPcm(const std::vector<std::int16_t>& pcm, int channels, int rate) {
  return plat::EncodeOggVorbis(pcm.data(), pcm.size() / channels, channels, rate, 0.4f);
}

inline std::vector<std::uint8_t> OggSine(double seconds, int channels, int rate, double freq = 440,
                                         double amplitude = 10000) {
  auto frames = static_cast<std::size_t>(seconds * rate);
  return OggFromPcm(Sine(frames, channels, rate, freq, amplitude), channels, rate);
}

// A tune of two halves: `first` Hz for one second, then `second` Hz.
inline std::vector<std::int16_t> TwoTones(double seconds, int channels, int rate, double first, double second,
                                          double amplitude = 10000) {
  auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<std::int16_t> s(frames * channels);
  double phase = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    double f = i < static_cast<std::size_t>(rate) ? first : second;
    phase += 2 * M_PI * f / rate;
    auto v = static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)));
    for (int c = 0; c < channels; ++c) s[i * channels + c] = v;
  }
  return s;
}

// An MP3 long enough to be streamed (its source must exceed the PCM cache
// of 32 chunks): 24 s of 320 kbit/s mono.
inline const std::vector<std::uint8_t>& StreamableMp3() {
  static const std::vector<std::uint8_t> mp3 = Mp3Sine(24, 1, 44100, 320, 440, 10000);
  return mp3;
}

inline void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) { std::memcpy(&v[at], &x, 4); }

// A RIFF file from chunks given as (id, body) pairs.
inline std::vector<std::uint8_t> Riff(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& chunks,
                                      const char* form = "WAVE") {
  std::vector<std::uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(form[i]));
  for (const auto& [id, body] : chunks) {
    for (char c : id) f.push_back(static_cast<std::uint8_t>(c));
    std::size_t at = f.size();
    f.resize(f.size() + 4);
    Put32(f, at, static_cast<std::uint32_t>(body.size()));
    f.insert(f.end(), body.begin(), body.end());
    if (body.size() & 1) f.push_back(0);
  }
  Put32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
  return f;
}

inline std::vector<std::uint8_t> PcmFormatChunk(int channels, int rate, int bits, std::uint16_t tag = 1) {
  WAVEFORMATEX w{};
  w.wFormatTag = tag;
  w.nChannels = static_cast<std::uint16_t>(channels);
  w.nSamplesPerSec = static_cast<std::uint32_t>(rate);
  w.wBitsPerSample = static_cast<std::uint16_t>(bits);
  w.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
  std::vector<std::uint8_t> b(16);
  std::memcpy(b.data(), &w, 16);
  return b;
}

// The data chunk's body of a WAVE file (found by walking its chunks).
inline std::vector<std::uint8_t> WaveData(const std::vector<std::uint8_t>& file) {
  std::size_t pos = 12;
  while (pos + 8 <= file.size()) {
    std::uint32_t size;
    std::memcpy(&size, &file[pos + 4], 4);
    if (std::memcmp(&file[pos], "data", 4) == 0) return {file.begin() + pos + 8, file.begin() + pos + 8 + size};
    pos += 8 + size + (size & 1);
  }
  return {};
}

}  // namespace sound_test
