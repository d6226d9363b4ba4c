/*
 * Checks plat::AudioConverter by round trip: sine waves are encoded in memory, decoded back to
 * 16-bit PCM, and measured for length, frequency and amplitude. Wave files are first split into
 * their format block, which opens the converter, and their sample data, which is fed to it. A
 * decode in one call serves as the reference that decoding in random pieces must equal byte for
 * byte. The converter carries state from one Convert call to the next, so Reset comes before each
 * further stream on the same object. The other tests cover refused formats, MPEG frame headers and
 * the encoders themselves.
 */
#include "platform/audio_converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/sound_signal.h"
#include "platform/audio_encoder.h"

namespace {

using sound_test::Amplitude;
using sound_test::Channel;
using sound_test::Frequency;
using sound_test::Sine;

// The format block and the sample data of a WAVE file the encoder wrote.
struct Wave {
  std::vector<std::uint8_t> format;
  std::vector<std::uint8_t> data;
  // Points into the format vector, so it holds only while this Wave lives and the vector is not
  // resized.
  const WAVEFORMATEX* Format() const { return reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
};

// Walks the RIFF chunks by their sizes and keeps the two it needs; other chunks are stepped over.
// With an empty file both vectors stay empty, which the callers can assert on.
Wave Split(const std::vector<std::uint8_t>& file) {
  Wave w;
  // The first chunk follows 12 bytes: the RIFF tag, a 4-byte size and the WAVE tag.
  std::size_t pos = 12;
  // A chunk header takes 8 bytes, so the loop ends when fewer than that are left.
  while (pos + 8 <= file.size()) {
    std::uint32_t size;
    // Copied rather than read through a cast pointer, because the position in the byte vector need
    // not suit a 32-bit access.
    std::memcpy(&size, &file[pos + 4], 4);
    std::string id(reinterpret_cast<const char*>(&file[pos]), 4);
    const std::uint8_t* body = &file[pos + 8];
    if (id == "fmt ") {
      w.format.assign(body, body + size);
      // A plain PCM format chunk may stop before cbSize. Zero padding lets Format() read the full
      // structure and gives cbSize the value 0.
      if (w.format.size() < sizeof(WAVEFORMATEX)) w.format.resize(sizeof(WAVEFORMATEX), 0);
    } else if (id == "data") {
      w.data.assign(body, body + size);
    }
    // RIFF chunks start on even offsets, and the pad byte is not counted in the size: a chunk of
    // 65 bytes advances by 8 + 65 + 1 = 74.
    pos += 8 + size + (size & 1);
  }
  return w;
}

// Converts the whole source in one piece.
std::vector<std::uint8_t> ConvertWhole(plat::AudioConverter& c, const std::vector<std::uint8_t>& src) {
  std::uint32_t bound = 0;
  // The checks in these helpers are EXPECT and not ASSERT, since a fatal assertion can only be
  // used in a function that returns void.
  EXPECT_TRUE(c.OutputBound(src.data(), static_cast<std::uint32_t>(src.size()), &bound));
  std::vector<std::uint8_t> out(bound);
  std::uint32_t written = 0;
  // The bound serves as buffer size and as capacity; the last argument says that no more input
  // follows.
  EXPECT_TRUE(c.Convert(src.data(), static_cast<std::uint32_t>(src.size()), out.data(), bound, &written, true));
  EXPECT_LE(written, bound);
  out.resize(written);
  return out;
}

// Converts in pieces of random sizes; every piece stays within its bound.
std::vector<std::uint8_t> ConvertPieces(plat::AudioConverter& c, const std::vector<std::uint8_t>& src,
                                        std::uint32_t seed, std::uint32_t maxPiece) {
  // A fixed seed gives the same piece sizes on each run with the same standard library, so a
  // failure can be repeated.
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  while (true) {
    // The range starts at 0, so empty pieces in mid-stream are tried as well.
    std::uint32_t n = std::uniform_int_distribution<std::uint32_t>(0, maxPiece)(rng);
    n = static_cast<std::uint32_t>(std::min<std::size_t>(n, src.size() - pos));
    // True only for the piece that reaches the end of the source. The loop stops after it, so
    // exactly one call carries the end flag; an empty source gives a single empty call with the
    // flag set.
    bool end = pos + n == src.size();
    std::uint32_t bound = 0;
    EXPECT_TRUE(c.OutputBound(src.data() + pos, n, &bound));
    // The 64 bytes beyond the bound are a guard area. Convert is told only the bound as capacity,
    // and the first guard byte must still be 0xEE afterwards.
    std::vector<std::uint8_t> piece(bound + 64, 0xEE);
    std::uint32_t written = 0;
    EXPECT_TRUE(c.Convert(src.data() + pos, n, piece.data(), bound, &written, end));
    EXPECT_LE(written, bound) << "piece at " << pos << " of " << n;
    EXPECT_EQ(piece[bound], 0xEE);
    // Only the bytes reported as written are kept; the rest of the piece is still filler.
    out.insert(out.end(), piece.begin(), piece.begin() + written);
    pos += n;
    if (end) break;
  }
  return out;
}

struct CodecCase {
  const char* name;
  plat::WaveCodec codec;
  int channels;
  int rate;
  // Multiplied by the level of 12000 in the test: 0.01 allows 120 either way, 0.15 for the GSM
  // case allows 1800.
  double levelTolerance;  // relative
};

// Holds no state of its own; it only hands one CodecCase to each run of the test.
class WaveCodecs : public ::testing::TestWithParam<CodecCase> {};

// Encodes one second of sound, asks SuggestPcm for the target format, decodes and measures each
// channel, then decodes the same data twice more in pieces.
TEST_P(WaveCodecs, DecodeASineAtItsFrequencyAndLevel) {
  const CodecCase& p = GetParam();
  const std::size_t frames = static_cast<std::size_t>(p.rate);  // one second
  // The two channels get different tones, so swapped or mixed channels show up as a wrong
  // frequency. A mono case checks only the first tone.
  const double freq = 440, right = 660, level = 12000;
  auto pcm = Sine(frames, p.channels, p.rate, freq, level, right);
  Wave w = Split(plat::EncodeWave(p.codec, pcm.data(), frames, p.channels, p.rate));
  ASSERT_FALSE(w.data.empty());
  WAVEFORMATEX out{};
  // SuggestPcm is static and needs no open converter. The result must keep channels and rate and
  // be 16-bit, so a frame takes 2 bytes per channel.
  ASSERT_TRUE(plat::AudioConverter::SuggestPcm(w.Format(), &out));
  EXPECT_EQ(out.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(out.nChannels, p.channels);
  EXPECT_EQ(out.nSamplesPerSec, static_cast<std::uint32_t>(p.rate));
  EXPECT_EQ(out.wBitsPerSample, 16);
  EXPECT_EQ(out.nBlockAlign, p.channels * 2);

  plat::AudioConverter c;
  ASSERT_TRUE(c.Open(w.Format()));
  std::vector<std::uint8_t> whole = ConvertWhole(c, w.data);
  // Whole blocks: the encoder pads the last one.
  std::size_t decodedFrames = whole.size() / (2 * p.channels);
  EXPECT_GE(decodedFrames, frames);
  // Room for the padding of the last block: 11025 source frames may come back as 11025 up to
  // 15121.
  EXPECT_LE(decodedFrames, frames + 4096);
  for (int ch = 0; ch < p.channels; ++ch) {
    auto x = Channel(whole.data(), whole.size(), p.channels, ch);
    double f = ch == 1 ? right : freq;
    EXPECT_NEAR(Frequency(x, p.rate, 200, frames - 200), f, 1.0) << p.name << " channel " << ch;
    EXPECT_NEAR(Amplitude(x, 200, frames - 200), level, level * p.levelTolerance) << p.name << " channel " << ch;
  }
  // Piecewise conversion gives the same PCM, and every piece keeps to its bound.
  c.Reset();
  EXPECT_EQ(ConvertPieces(c, w.data, 7, 3000), whole) << p.name;
  c.Reset();
  // Pieces of at most 40 bytes are shorter than a 65-byte GSM block, so the converter has to
  // gather a block over several calls and must give no output that depends on where the cuts fall.
  EXPECT_EQ(ConvertPieces(c, w.data, 8, 40), whole) << p.name;
}

// The last argument turns the name field into the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, WaveCodecs,
    ::testing::Values(CodecCase{"pcm8_mono_11025", plat::WaveCodec::Pcm8, 1, 11025, 0.02},
                      CodecCase{"pcm16_stereo_48000", plat::WaveCodec::Pcm16, 2, 48000, 0.01},
                      CodecCase{"msadpcm_mono_22050", plat::WaveCodec::MsAdpcm, 1, 22050, 0.05},
                      CodecCase{"msadpcm_stereo_44100", plat::WaveCodec::MsAdpcm, 2, 44100, 0.05},
                      CodecCase{"imaadpcm_mono_11025", plat::WaveCodec::ImaAdpcm, 1, 11025, 0.05},
                      CodecCase{"imaadpcm_stereo_44100", plat::WaveCodec::ImaAdpcm, 2, 44100, 0.05},
                      CodecCase{"gsm_mono_8000", plat::WaveCodec::Gsm610, 1, 8000, 0.15},
                      CodecCase{"alaw_stereo_22050", plat::WaveCodec::ALaw, 2, 22050, 0.03},
                      CodecCase{"mulaw_mono_44100", plat::WaveCodec::MuLaw, 1, 44100, 0.03}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

// Gives Convert all the input but room for just 100 bytes. The surplus must wait inside the
// converter and come out, in order, through later calls without input.
TEST(AudioConverter, OutputBeyondTheCapacityComesWithTheNextPiece) {
  auto pcm = Sine(22050, 1, 22050, 440, 9000);
  Wave w = Split(plat::EncodeWave(plat::WaveCodec::MsAdpcm, pcm.data(), pcm.size(), 1, 22050));
  plat::AudioConverter c;
  ASSERT_TRUE(c.Open(w.Format()));
  std::vector<std::uint8_t> whole = ConvertWhole(c, w.data);
  c.Reset();
  std::vector<std::uint8_t> out, piece(100);
  std::uint32_t written = 0;
  ASSERT_TRUE(c.Convert(w.data.data(), static_cast<std::uint32_t>(w.data.size()), piece.data(), 100, &written, true));
  // One second of mono 16-bit sound is at least 44100 bytes, so the first call has to fill the
  // whole buffer.
  EXPECT_EQ(written, 100u);
  out.insert(out.end(), piece.begin(), piece.end());
  do {
    // A null source with length 0 only drains what is waiting. A call that writes fewer than 100
    // bytes ends the loop; if the rest is an exact multiple of 100, that is a call writing 0.
    ASSERT_TRUE(c.Convert(nullptr, 0, piece.data(), 100, &written, false));
    out.insert(out.end(), piece.begin(), piece.begin() + written);
  } while (written == 100);
  EXPECT_EQ(out, whole);
}

// Counts the frames in the encoded stream by their headers and uses that count to predict the
// exact decoded size, first from the start of the stream and then from inside its first frame.
TEST(AudioConverter, MpegAudioDecodesFromItsFirstWholeFrame) {
  const int rate = 44100;
  auto pcm = Sine(rate, 2, rate, 440, 10000, 880);
  std::vector<std::uint8_t> mp3 = plat::EncodeMpegAudio(pcm.data(), rate, 2, rate, 128);
  ASSERT_GT(mp3.size(), 1000u);
  plat::MpegHeader h;
  ASSERT_TRUE(plat::ParseMpegHeader(mp3.data(), &h));
  int frames = 0;
  // Each header gives the length of its own frame, so adding frameBytes lands on the next header.
  // The check on pos + 4 keeps the header read inside the buffer.
  for (std::size_t pos = 0; pos + 4 <= mp3.size() && plat::ParseMpegHeader(&mp3[pos], &h); pos += h.frameBytes)
    ++frames;
  // 44100 samples at 1152 a frame make 38.3 frames, so at least 38 must be there.
  EXPECT_GE(frames, 38);

  MPEGLAYER3WAVEFORMAT f{};
  f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  f.wfx.nChannels = 2;
  f.wfx.nSamplesPerSec = rate;
  f.wfx.nBlockAlign = 1;
  f.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  plat::AudioConverter c;
  ASSERT_TRUE(c.Open(&f.wfx));
  std::vector<std::uint8_t> whole = ConvertWhole(c, mp3);
  // samplesPerFrame counts per channel, and a stereo 16-bit sample pair takes 4 bytes: 1152
  // samples give 4608 bytes.
  EXPECT_EQ(whole.size(), static_cast<std::size_t>(frames) * h.samplesPerFrame * 4);
  auto left = Channel(whole.data(), whole.size(), 2, 0);
  auto right = Channel(whole.data(), whole.size(), 2, 1);
  EXPECT_NEAR(Frequency(left, rate, 4000, 40000), 440, 1);
  EXPECT_NEAR(Frequency(right, rate, 4000, 40000), 880, 2);
  EXPECT_NEAR(Amplitude(left, 4000, 40000), 10000, 800);

  // Starting inside the first frame, the decoder finds its way in at the
  // second: exactly one frame less.
  std::vector<std::uint8_t> inside(mp3.begin() + 4, mp3.end());
  c.Reset();
  std::vector<std::uint8_t> later = ConvertWhole(c, inside);
  EXPECT_EQ(later.size(), whole.size() - h.samplesPerFrame * 4u);

  // In pieces, each within its bound, with the same result.
  c.Reset();
  EXPECT_EQ(ConvertPieces(c, mp3, 3, 2000), whole);
  c.Reset();
  // A frame of 128 kbps at 44100 Hz has at least 417 bytes, so with pieces of at most 100 it is
  // spread over five calls or more.
  EXPECT_EQ(ConvertPieces(c, mp3, 4, 100), whole);
}

// Puts random bytes between two halves of a stream and compares the amount of output with that of
// the undisturbed stream. At 22050 Hz a frame holds 576 samples, which is 1152 bytes in mono.
TEST(AudioConverter, MpegAudioSkipsJunk) {
  const int rate = 22050;
  auto pcm = Sine(rate, 1, rate, 300, 8000);
  std::vector<std::uint8_t> mp3 = plat::EncodeMpegAudio(pcm.data(), rate, 1, rate, 64);
  MPEGLAYER3WAVEFORMAT f{};
  f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  f.wfx.nChannels = 1;
  f.wfx.nSamplesPerSec = rate;
  f.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  plat::AudioConverter c;
  ASSERT_TRUE(c.Open(&f.wfx));
  std::vector<std::uint8_t> clean = ConvertWhole(c, mp3);
  ASSERT_FALSE(clean.empty());
  // Junk in the middle (with a sync pattern in it) costs a frame or two.
  std::vector<std::uint8_t> dirty(mp3.begin(), mp3.begin() + mp3.size() / 2);
  std::mt19937 rng(5);
  for (int i = 0; i < 500; ++i) dirty.push_back(static_cast<std::uint8_t>(rng()));
  // 0xFF 0xF3 begins a valid MPEG-2 layer 3 header, so the decoder can be drawn into a false frame
  // just before the real data resumes.
  dirty.push_back(0xFF);
  dirty.push_back(0xF3);
  dirty.insert(dirty.end(), mp3.begin() + mp3.size() / 2, mp3.end());
  c.Reset();
  std::vector<std::uint8_t> out = ConvertWhole(c, dirty);
  // Up to four frames, 4608 bytes, may be lost. The unsigned subtraction cannot wrap here, as one
  // second decodes to roughly 44100 bytes.
  EXPECT_GE(out.size(), clean.size() - 4 * 576 * 2);
  // One frame more than the undisturbed stream is accepted, for junk that happens to pass as a
  // frame.
  EXPECT_LE(out.size(), clean.size() + 576 * 2);
  // Nothing but junk gives nothing.
  std::vector<std::uint8_t> junk(5000);
  for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
  c.Reset();
  // Random bytes can form a valid header by chance, so a single frame of 1152 bytes is let
  // through.
  EXPECT_TRUE(ConvertWhole(c, junk).size() <= 576 * 2u);
}

TEST(AudioConverter, RefusesFormatsItDoesNotKnow) {
  auto make = [](std::uint16_t tag, int ch, int rate, int align, int bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = static_cast<std::uint16_t>(ch);
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    f.nBlockAlign = static_cast<std::uint16_t>(align);
    f.wBitsPerSample = static_cast<std::uint16_t>(bits);
    // Derived from rate and align so that it agrees with them in each row.
    f.nAvgBytesPerSec = static_cast<std::uint32_t>(rate * align);
    return f;
  };
  struct Case {
    const char* what;
    WAVEFORMATEX f;
  };
  // Each row breaks a rule of its format. Two channels of 16-bit PCM need an align of 4, not 2;
  // stereo A-law needs 2, not 3; GSM is accepted neither in stereo nor with a block other than 65
  // bytes.
  const Case cases[] = {
      {"float", make(3, 2, 44100, 8, 32)},
      {"extensible", make(0xFFFE, 2, 44100, 4, 16)},
      {"pcm 24-bit", make(WAVE_FORMAT_PCM, 2, 44100, 6, 24)},
      {"pcm wrong align", make(WAVE_FORMAT_PCM, 2, 44100, 2, 16)},
      {"no channels", make(WAVE_FORMAT_ADPCM, 0, 22050, 512, 4)},
      {"three channels", make(WAVE_FORMAT_ADPCM, 3, 22050, 512, 4)},
      {"rate 0", make(WAVE_FORMAT_ADPCM, 1, 0, 512, 4)},
      {"ms adpcm block smaller than its header", make(WAVE_FORMAT_ADPCM, 2, 22050, 14, 4)},
      {"ima adpcm 6-bit", make(WAVE_FORMAT_IMA_ADPCM, 1, 22050, 512, 6)},
      {"gsm stereo", make(WAVE_FORMAT_GSM610, 2, 8000, 65, 0)},
      {"gsm block", make(WAVE_FORMAT_GSM610, 1, 8000, 64, 0)},
      {"a-law align", make(WAVE_FORMAT_ALAW, 2, 8000, 3, 8)},
      {"unknown", make(0x1234, 1, 8000, 1, 8)},
  };
  for (const Case& c : cases) {
    WAVEFORMATEX out{};
    // SuggestPcm and Open must agree on a refusal, and a failed Open must leave the converter
    // closed.
    EXPECT_FALSE(plat::AudioConverter::SuggestPcm(&c.f, &out)) << c.what;
    plat::AudioConverter conv;
    EXPECT_FALSE(conv.Open(&c.f)) << c.what;
    EXPECT_FALSE(conv.IsOpen()) << c.what;
  }
  // A converter that was never opened must report failure from both calls.
  plat::AudioConverter closed;
  std::uint32_t bound = 0, written = 0;
  std::uint8_t buf[4];
  EXPECT_FALSE(closed.OutputBound(buf, 4, &bound));
  EXPECT_FALSE(closed.Convert(buf, 4, buf, 4, &written, true));
}

TEST(AudioConverter, ReadsMpegFrameHeaders) {
  struct Case {
    std::uint8_t b[4];
    bool ok;
    // Version 25 stands for MPEG 2.5; samples are counted per channel.
    int version, layer, kbps, rate, channels, bytes, samples;
  };
  // Layer 3 of MPEG-1 has 144 * bit rate / sample rate bytes, rounded down: 144 * 128000 / 44100 =
  // 417, and padding adds one. With 576 samples the factor is 72, so 64 kbps at 22050 Hz gives
  // 208. Layer 1 counts in 4-byte slots: 12 * 32000 / 44100 = 8 slots, or 32 bytes.
  const Case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x00}, true, 1, 3, 128, 44100, 2, 417, 1152},
      {{0xFF, 0xFB, 0x92, 0x00}, true, 1, 3, 128, 44100, 2, 418, 1152},  // padded
      {{0xFF, 0xFB, 0xE4, 0xC0}, true, 1, 3, 320, 48000, 1, 960, 1152},
      {{0xFF, 0xF3, 0x80, 0xC0}, true, 2, 3, 64, 22050, 1, 208, 576},
      {{0xFF, 0xFD, 0xA0, 0x00}, true, 1, 2, 192, 44100, 2, 626, 1152},
      {{0xFF, 0xFF, 0x10, 0x00}, true, 1, 1, 32, 44100, 2, 32, 384},
      {{0xFF, 0xE3, 0x10, 0x00}, true, 25, 3, 8, 11025, 2, 52, 576},
      {{0xFF, 0xFB, 0x00, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},  // free format
      {{0xFF, 0xFB, 0xF0, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},  // bit-rate index 15
      {{0xFF, 0xFB, 0x9C, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},  // reserved sample rate
      {{0xFF, 0xF9, 0x90, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},  // reserved layer
      {{0xFF, 0xEB, 0x90, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},  // reserved version
      {{0xFE, 0xFB, 0x90, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},  // no sync
  };
  for (const Case& c : cases) {
    plat::MpegHeader h;
    ASSERT_EQ(plat::ParseMpegHeader(c.b, &h), c.ok) << std::hex << int(c.b[1]) << int(c.b[2]);
    // The zeros in the refused rows are fillers and are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(h.version, c.version);
    EXPECT_EQ(h.layer, c.layer);
    EXPECT_EQ(h.bitrateKbps, c.kbps);
    EXPECT_EQ(h.sampleRate, c.rate);
    EXPECT_EQ(h.channels, c.channels);
    EXPECT_EQ(h.frameBytes, c.bytes);
    EXPECT_EQ(h.samplesPerFrame, c.samples);
  }
}

TEST(AudioEncoder, OggVorbisFilesStartWithTheirCapturePattern) {
  auto pcm = Sine(4410, 2, 44100, 440, 8000);
  auto ogg = plat::EncodeOggVorbis(pcm.data(), 4410, 2, 44100, 0.3f);
  ASSERT_GT(ogg.size(), 100u);
  EXPECT_EQ(std::memcmp(ogg.data(), "OggS", 4), 0);
  // An empty vector is how EncodeWave reports a combination it cannot encode, here GSM in stereo.
  EXPECT_TRUE(plat::EncodeWave(plat::WaveCodec::Gsm610, pcm.data(), 4410, 2, 44100).empty());
}

}  // namespace
