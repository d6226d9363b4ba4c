// Encoders that make sound files from 16-bit PCM: RIFF WAVE (PCM and the
// compressed formats the converter reads), MPEG audio and Ogg Vorbis. The
// tests and the sample-game tools use them to build their sounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat {

enum class WaveCodec { Pcm8, Pcm16, MsAdpcm, ImaAdpcm, Gsm610, ALaw, MuLaw };

// A complete RIFF WAVE file from interleaved 16-bit samples (`frames`
// frames of `channels` samples). Empty when the codec refuses the layout
// (GSM 6.10 takes 8000 Hz mono only).
std::vector<std::uint8_t> EncodeWave(WaveCodec codec, const std::int16_t* samples, std::size_t frames, int channels,
                                     int rate);

// Whether an MP3 (layer III) encoder is available; without one
// EncodeMpegAudio writes MPEG layer II.
bool HasMp3Encoder();

// A raw MPEG audio stream (frames one after the other, no tags).
std::vector<std::uint8_t> EncodeMpegAudio(const std::int16_t* samples, std::size_t frames, int channels, int rate,
                                          int kbps);

// An Ogg Vorbis file; quality from -0.1 to 1.0.
std::vector<std::uint8_t> EncodeOggVorbis(const std::int16_t* samples, std::size_t frames, int channels, int rate,
                                          float quality);

}  // namespace plat
