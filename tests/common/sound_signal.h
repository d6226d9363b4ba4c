// Test signals for the sound tests: sines to encode, and measures of what
// came back (level, frequency, silence).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sound_test {

// Interleaved 16-bit sine; every channel carries the same tone unless a
// second frequency is given for the right channel.
inline std::vector<std::int16_t> Sine(std::size_t frames, int channels, int rate, double freq, double amplitude,
                                      double rightFreq = 0) {
  std::vector<std::int16_t> s(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double f = (c == 1 && rightFreq > 0) ? rightFreq : freq;
      s[i * channels + c] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * M_PI * f * i / rate)));
    }
  }
  return s;
}

// Samples of one channel of interleaved 16-bit PCM held in bytes.
inline std::vector<double> Channel(const std::uint8_t* pcm, std::size_t bytes, int channels, int channel) {
  std::size_t frames = bytes / (2 * channels);
  std::vector<double> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    std::int16_t v;
    std::memcpy(&v, pcm + (i * channels + channel) * 2, 2);
    out[i] = v;
  }
  return out;
}

inline std::vector<double> Channel(const std::vector<std::int16_t>& pcm, int channels, int channel) {
  return Channel(reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * 2, channels, channel);
}

// The peak amplitude of a sine from its RMS over [from, to).
inline double Amplitude(const std::vector<double>& x, std::size_t from, std::size_t to) {
  if (to > x.size()) to = x.size();
  if (from >= to) return 0;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += x[i] * x[i];
  return std::sqrt(sum / (to - from)) * std::sqrt(2.0);
}

inline double Amplitude(const std::vector<double>& x) { return Amplitude(x, 0, x.size()); }

// The frequency from rising zero crossings over [from, to), interpolated
// between samples.
inline double Frequency(const std::vector<double>& x, int rate, std::size_t from, std::size_t to) {
  if (to > x.size()) to = x.size();
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      double t = (i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  if (count < 2) return 0;
  return (count - 1) * rate / (last - first);
}

inline double Frequency(const std::vector<double>& x, int rate) { return Frequency(x, rate, 0, x.size()); }

inline bool AllZero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace sound_test
