/*
 * Feeds hand-built and freshly encoded byte buffers to the sound decoders and checks refusal
 * codes, stream formats, decoded sound, ends and loops. Lossy output is judged by measured
 * frequency and amplitude, while streaming is judged byte for byte: one object decodes the sound
 * in a single pass, a second one delivers it in pieces, and the pieces must start with the same
 * bytes. A read that returns 99 has reached the end, and the rest of its buffer must be zeros.
 * Refused input must leave a decoder closed but still able to open something else.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "common/sound_media.h"
#include "common/sound_signal.h"
#include "engine/acm.h"
#include "engine/engine_log.h"
#include "engine/ogg_vorbis.h"
#include "engine/wave_file.h"

namespace {

using namespace sound_test;

// GetConvertedSize is used as an estimate taken before the conversion and GetConvertedLength as
// the true length after it, so the buffer gets 4096 spare bytes and is cut down at the end. The
// order matters, since the length is only read once the conversion has run.
std::vector<std::uint8_t> ConvertAll(CAcm& acm) {
  std::vector<std::uint8_t> out(acm.GetConvertedSize() + 4096);
  EXPECT_EQ(acm.ConvertAll(out.data()), 0);
  out.resize(acm.GetConvertedLength());
  return out;
}

// Everything a streaming decoder gives until its end, in requests of `step`.
std::vector<std::uint8_t> DrainMp3(CMp3& mp3, std::uint32_t step, int* lastCode = nullptr) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> piece(step);
  // The guard turns a decoder that never reports its end into a failed comparison instead of a
  // hang. In that case lastCode is not written, so callers start it at 0 and then expect 99.
  for (int guard = 0; guard < 100000; ++guard) {
    int r = mp3.CopyPcm(piece.data(), step, 0);
    // The whole piece is kept even when this request reached the end, so the result is a multiple
    // of `step` and may carry silence behind the sound. Callers therefore compare the front and
    // check the rest for zeros.
    out.insert(out.end(), piece.begin(), piece.end());
    if (r == 99) {
      if (lastCode) *lastCode = r;
      break;
    }
  }
  return out;
}

// ---- MPEG parse -------------------------------------------------------------

std::vector<std::uint8_t> Frame(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::size_t size = 400) {
  // Only the four header bytes are set. The default of 400 bytes is long enough to get past the
  // length test, so that the header alone decides the result.
  std::vector<std::uint8_t> f(size, 0);
  f[0] = 0xFF;
  f[1] = b1;
  f[2] = b2;
  f[3] = b3;
  return f;
}

TEST(Mp3Parse, RefusesWithTheCodeOfTheFirstFailingTest) {
  // A tag of 10 + 256 bytes in a file of 300 leaves 34.
  std::vector<std::uint8_t> id3Short = {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 0};
  // The tag size in an ID3v2 header has seven bits per byte, so the bytes 0, 0, 2, 0 mean 2 * 128
  // = 256.
  id3Short.resize(300, 0);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    int code;
  };
  // Each row passes the tests before the one it is meant to fail. In the second header byte 0xFB
  // means MPEG-1 Layer III; 0xE2 and 0xEB change the version bits to 00 and 01, and 0xF9 changes
  // the layer bits to 00. In the third byte the upper four bits are the bit-rate index and the
  // next two the sample rate, so 0x9C has the reserved rate 3 and 0xF0 the index 15.
  const Case cases[] = {
      {"128 bytes", Frame(0xFB, 0x90, 0x00, 128), 5},
      {"tag leaves too little", id3Short, 6},
      {"no 0xFF", std::vector<std::uint8_t>(400, 0x11), 7},
      {"MPEG-2.5", Frame(0xE2, 0x90, 0x00), 8},
      {"reserved version", Frame(0xEB, 0x90, 0x00), 8},
      {"reserved layer", Frame(0xF9, 0x90, 0x00), 1},
      {"reserved sample rate", Frame(0xFB, 0x9C, 0x00), 1},
      {"free format", Frame(0xFB, 0x00, 0x00), 1},
      {"bit-rate index 15", Frame(0xFB, 0xF0, 0x00), 1},
  };
  for (const Case& c : cases) {
    CAcm acm;
    EXPECT_EQ(acm.Open(c.data.data(), static_cast<std::uint32_t>(c.data.size())), c.code) << c.what;
    EXPECT_FALSE(acm.IsOpen()) << c.what;
    // CMp3 has its own set of codes, so the table can only ask for a refusal here. The call after
    // the loop pins one down: the MPEG-2.5 header that CAcm answers with 8 gives 1.
    CMp3 mp3;
    EXPECT_NE(mp3.Open(c.data.data(), static_cast<std::uint32_t>(c.data.size())), 0) << c.what;
  }
  CMp3 mp3;
  auto e2 = Frame(0xE2, 0x90, 0x00);
  EXPECT_EQ(mp3.Open(e2.data(), static_cast<std::uint32_t>(e2.size())), 1);
}

TEST(Mp3Parse, DescribesTheStreamFromItsFirstHeader) {
  struct Case {
    int channels, rate, kbps;
    std::uint16_t blockSize;
    std::uint32_t average;
  };
  // The block size is the frame length without padding, rounded down: 144 * 128000 / 44100 = 417.9
  // gives 417. At 22050 Hz, an MPEG-2 rate, a frame holds half the samples, so the factor is 72:
  // 72 * 64000 / 22050 = 208.9 gives 208. The average is the bit rate in bytes, 128000 / 8 =
  // 16000.
  for (Case c : {Case{2, 44100, 128, 417, 16000}, Case{1, 22050, 64, 208, 8000}, Case{2, 48000, 192, 576, 24000}}) {
    auto mp3 = Mp3Sine(0.5, c.channels, c.rate, c.kbps);
    CAcm acm;
    ASSERT_EQ(acm.Open(mp3.data(), static_cast<std::uint32_t>(mp3.size())), 0) << c.rate;
    const MPEGLAYER3WAVEFORMAT& f = acm.GetMp3Format();
    EXPECT_EQ(f.wfx.wFormatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(f.wfx.nChannels, c.channels);
    EXPECT_EQ(f.wfx.nSamplesPerSec, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(f.wfx.nAvgBytesPerSec, c.average);
    EXPECT_EQ(f.wfx.nBlockAlign, 1);
    EXPECT_EQ(f.wfx.wBitsPerSample, 0);
    // These are the bytes that MPEGLAYER3WAVEFORMAT adds behind its WAVEFORMATEX: 30 - 18 = 12.
    EXPECT_EQ(f.wfx.cbSize, 12);
    EXPECT_EQ(f.wID, MPEGLAYER3_ID_MPEG);
    EXPECT_EQ(f.fdwFlags, MPEGLAYER3_FLAG_PADDING_OFF);
    EXPECT_EQ(f.nBlockSize, c.blockSize);
    EXPECT_EQ(f.nFramesPerBlock, 1);
    EXPECT_EQ(f.nCodecDelay, 1393);
    const WAVEFORMATEX* pcm = acm.GetPcmFormat();
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(pcm->nChannels, c.channels);
    EXPECT_EQ(pcm->nSamplesPerSec, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(pcm->wBitsPerSample, 16);
  }
}

TEST(Mp3Parse, SkipsTagsAtBothEnds) {
  auto mp3 = Mp3Sine(0.5, 2, 44100, 128);
  // Seven bits per byte again: 7 * 128 + 104 = 1000. With the 10-byte tag header the first frame
  // starts at 1010.
  std::vector<std::uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 7, 104};  // 1000 bytes of tag
  tagged.resize(1010, 0);
  tagged.insert(tagged.end(), mp3.begin(), mp3.end());
  // An ID3v1 tag is the last 128 bytes of a file and is recognised by its leading "TAG", so the
  // text after that does not matter here.
  std::vector<std::uint8_t> v1(128, ' ');
  std::memcpy(v1.data(), "TAGtitle", 8);
  tagged.insert(tagged.end(), v1.begin(), v1.end());

  MpegAudioInfo info;
  ASSERT_EQ(ParseMpegAudio(tagged.data(), static_cast<std::uint32_t>(tagged.size()), &info), 0);
  EXPECT_EQ(info.frameStart, 1010u);
  // The end is exclusive: it is the offset of the first byte of the trailing tag.
  EXPECT_EQ(info.end, tagged.size() - 128);

  CAcm plain, withTags;
  ASSERT_EQ(plain.Open(mp3.data(), static_cast<std::uint32_t>(mp3.size())), 0);
  ASSERT_EQ(withTags.Open(tagged.data(), static_cast<std::uint32_t>(tagged.size())), 0);
  // Equal output shows that neither tag reaches the converter as sound and that no frame is lost
  // next to them.
  EXPECT_EQ(ConvertAll(withTags), ConvertAll(plain));
}

TEST(Acm, ConvertsAWholeMp3) {
  const int rate = 44100;
  auto mp3 = Mp3Sine(1.0, 2, rate, 128, 440, 10000, 880);
  CAcm acm;
  ASSERT_EQ(acm.Open(mp3.data(), static_cast<std::uint32_t>(mp3.size())), 0);
  EXPECT_GT(acm.GetConvertedSize(), 0u);
  auto pcm = ConvertAll(acm);
  // The converter starts behind the first frame's header, so that frame is
  // not heard: one second of frames less one.
  std::size_t frames = pcm.size() / 4;
  // An MPEG-1 Layer III frame decodes to 1152 samples per channel, so a remainder would mean a
  // frame was cut. The upper bound below leaves room for the extra frames that encoder delay and
  // padding add.
  EXPECT_EQ(frames % 1152, 0u);
  EXPECT_GE(frames, 44100u - 1152);
  EXPECT_LE(frames, 44100u + 3 * 1152);
  auto left = Channel(pcm.data(), pcm.size(), 2, 0);
  auto right = Channel(pcm.data(), pcm.size(), 2, 1);
  // The measurement begins 3000 samples in, behind the codec's start-up. Different tones left and
  // right would expose swapped or mixed channels.
  EXPECT_NEAR(Frequency(left, rate, 3000, 40000), 440, 1);
  EXPECT_NEAR(Frequency(right, rate, 3000, 40000), 880, 2);
  EXPECT_NEAR(Amplitude(left, 3000, 40000), 10000, 600);
  EXPECT_NEAR(Amplitude(right, 3000, 40000), 10000, 600);
}

TEST(Acm, PrepareStreamRefusesWhatItCannotConvert) {
  CAcm acm;
  EXPECT_EQ(acm.PrepareStream(nullptr, nullptr, 0), 1);
  WAVEFORMATEX f{};
  // The fields agree with each other (2 channels of 4 bytes make a block of 8), so the refusal
  // comes from the sample type and not from a malformed header.
  f.wFormatTag = 0x0003;  // float
  f.nChannels = 2;
  f.nSamplesPerSec = 44100;
  f.nBlockAlign = 8;
  f.wBitsPerSample = 32;
  std::uint8_t data[64] = {};
  EXPECT_EQ(acm.PrepareStream(&f, data, sizeof data), 1);
  EXPECT_FALSE(acm.IsOpen());
  EXPECT_EQ(acm.GetPcmFormat(), nullptr);
  EXPECT_EQ(acm.GetConvertedSize(), 0u);
  std::uint8_t out[16];
  // The 16-byte buffer could not hold a real conversion; the call has to return 1 because no
  // stream is prepared.
  EXPECT_EQ(acm.ConvertAll(out), 1);
  // A source that converts to nothing.
  f = WAVEFORMATEX{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = 8000;
  f.nBlockAlign = 2;
  f.wBitsPerSample = 16;
  f.nAvgBytesPerSec = 16000;
  // The format is a valid one this time and only the length is zero, which has its own code, 4
  // instead of 1. The object is the one refused above, so a refusal must not block a later
  // attempt.
  EXPECT_EQ(acm.PrepareStream(&f, data, 0), 4);
}

// ---- WAVE chunks --------------------------------------------------------------

TEST(WaveFile, FindsChunksAndCutsTheDataAtTheEnd) {
  std::vector<std::uint8_t> pcm(1000, 0x40);
  // The chunks of 7 and 3 bytes are there for their odd sizes. RIFF pads a chunk to an even
  // length, and a walk that ignored the pad byte would read the next header one byte too early.
  auto file = Riff({{"LIST", std::vector<std::uint8_t>(7, 1)}, {"fmt ", PcmFormatChunk(2, 22050, 16)},
                    {"junk", std::vector<std::uint8_t>(3)}, {"data", pcm}});
  WaveChunks w;
  ASSERT_EQ(FindWaveChunks(file.data(), static_cast<std::uint32_t>(file.size()), &w), kWaveOk);
  EXPECT_EQ(w.Format()->nChannels, 2);
  EXPECT_EQ(w.Format()->cbSize, 0);
  EXPECT_EQ(w.dataSize, 1000u);

  // The data chunk claims a megabyte and the RIFF form two.
  auto lying = file;
  // The 1000 data bytes close the file, so the size field of their chunk is the four bytes just
  // before them. Offset 4 holds the size of the RIFF form. The real file length has to win over
  // both.
  Put32(lying, lying.size() - 1000 - 4, 1000000);
  Put32(lying, 4, 2000000);
  ASSERT_EQ(FindWaveChunks(lying.data(), static_cast<std::uint32_t>(lying.size()), &w), kWaveOk);
  EXPECT_EQ(w.dataSize, 1000u);

  // cbSize never reaches past the format chunk.
  auto fmt = PcmFormatChunk(1, 8000, 8, WAVE_FORMAT_ADPCM);
  fmt.push_back(0xFF);
  fmt.push_back(0xFF);  // cbSize 65535
  fmt.push_back(9);
  auto big = Riff({{"fmt ", fmt}, {"data", pcm}});
  ASSERT_EQ(FindWaveChunks(big.data(), static_cast<std::uint32_t>(big.size()), &w), kWaveOk);
  // The chunk is 16 bytes of format, 2 of cbSize and 1 extra, 19 in all. Behind the 18 bytes of
  // WAVEFORMATEX only one is left, so the claimed 65535 becomes 1.
  EXPECT_EQ(w.Format()->cbSize, 1);
  EXPECT_EQ(w.format.size(), sizeof(WAVEFORMATEX) + 1);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    WaveParseResult result;
  };
  // A format chunk of 14 bytes counts as no format at all. Data in front of the format is reported
  // as missing data, so the order of the two chunks matters to the parser.
  const Case cases[] = {
      {"not riff", std::vector<std::uint8_t>(100, 'x'), kWaveNotRiff},
      {"another form", Riff({{"fmt ", PcmFormatChunk(1, 8000, 8)}}, "AVI "), kWaveNotRiff},
      {"no fmt", Riff({{"data", pcm}}), kWaveNoFormat},
      {"short fmt", Riff({{"fmt ", std::vector<std::uint8_t>(14)}, {"data", pcm}}), kWaveNoFormat},
      {"no data", Riff({{"fmt ", PcmFormatChunk(1, 8000, 8)}}), kWaveNoData},
      {"data before fmt", Riff({{"data", pcm}, {"fmt ", PcmFormatChunk(1, 8000, 8)}}), kWaveNoData},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindWaveChunks(c.file.data(), static_cast<std::uint32_t>(c.file.size()), &w), c.result) << c.what;
  // A chunk whose size runs past the end stops the walk.
  auto cut = Riff({{"junk", std::vector<std::uint8_t>(8)}, {"fmt ", PcmFormatChunk(1, 8000, 8)}, {"data", pcm}});
  // The junk chunk follows the 12-byte form header, which puts its size at offset 16 and its
  // contents at 20. In 32 bits 20 + 0xFFFFFFF0 wraps to 4, so a plain sum would send the walk back
  // into the file instead of stopping it.
  Put32(cut, 16, 0xFFFFFFF0u);
  EXPECT_EQ(FindWaveChunks(cut.data(), static_cast<std::uint32_t>(cut.size()), &w), kWaveNoFormat);
}

// ---- CMp3 streaming -----------------------------------------------------------

TEST(Mp3Stream, OpenRefusals) {
  // One object goes through the whole list, so a refusal that left something behind would show up
  // in the calls after it.
  CMp3 mp3;
  EXPECT_EQ(mp3.Open(nullptr, 0), 2);
  auto noFmt = Riff({{"data", std::vector<std::uint8_t>(100)}});
  EXPECT_EQ(mp3.Open(noFmt.data(), static_cast<std::uint32_t>(noFmt.size())), 4);
  auto noData = Riff({{"fmt ", PcmFormatChunk(1, 8000, 8)}});
  EXPECT_EQ(mp3.Open(noData.data(), static_cast<std::uint32_t>(noData.size())), 5);
  auto zeroAlign = PcmFormatChunk(1, 8000, 8);
  // Bytes 12 and 13 of a format chunk are nBlockAlign. The chunk length of a WAVE stream comes
  // from it, so zero must be refused.
  zeroAlign[12] = zeroAlign[13] = 0;
  auto noBlocks = Riff({{"fmt ", zeroAlign}, {"data", std::vector<std::uint8_t>(100)}});
  EXPECT_EQ(mp3.Open(noBlocks.data(), static_cast<std::uint32_t>(noBlocks.size())), 1);
  std::vector<std::uint8_t> junk(5000, 0x42);
  EXPECT_EQ(mp3.OpenStream(junk.data(), 5000), 1);
  EXPECT_EQ(mp3.Close(), 1);
  // An MP3 smaller than its cache of 32 converted chunks cannot stream.
  auto small = Mp3Sine(2.0, 2, 44100, 128);
  // Two seconds at 128 kbit/s are about 32000 bytes. A chunk is ten frames, 10 * 417 = 4170 bytes,
  // so the file has fewer than 8 chunks where the cache wants 32.
  EXPECT_EQ(mp3.OpenStream(small.data(), static_cast<std::uint32_t>(small.size())), 1);
  EXPECT_FALSE(mp3.IsOpen());
  std::uint8_t out[16];
  EXPECT_EQ(mp3.CopyPcm(out, 16, 0), 1);
  EXPECT_EQ(mp3.Refill(0), 1);
}

// 16-bit PCM streams in chunks of one block, so every source is an exact
// number of chunks long: the end must still be seen.
TEST(Mp3Stream, PcmWaveEndsAndLoopsExactly) {
  const int rate = 22050;
  auto file = WaveSine(plat::WaveCodec::Pcm16, 1.3, 2, rate);
  auto source = WaveData(file);
  CMp3 mp3;
  ASSERT_EQ(mp3.OpenStream(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  EXPECT_EQ(mp3.GetChunkLength(), 4u);
  // 32 chunks of one 4-byte block. The cache is far smaller than a request of 8820 bytes, so a
  // single CopyPcm has to refill it many times on the way.
  EXPECT_EQ(mp3.GetCacheSize(), 128u);
  const WAVEFORMATEX* f = mp3.GetPcmFormat();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->nAvgBytesPerSec, static_cast<std::uint32_t>(rate * 4));

  int code = 0;
  auto out = DrainMp3(mp3, 8820, &code);
  EXPECT_EQ(code, 99);
  ASSERT_GE(out.size(), source.size());
  EXPECT_TRUE(std::equal(source.begin(), source.end(), out.begin()));
  EXPECT_TRUE(AllZero(out.data() + source.size(), out.size() - source.size()));
  EXPECT_TRUE(mp3.IsEnd());
  // Filled with ones, so the zeros checked below must have been written by the call. Reading on
  // after the end keeps giving 99 and silence.
  std::vector<std::uint8_t> more(400, 1);
  EXPECT_EQ(mp3.CopyPcm(more.data(), 400, 0), 99);
  EXPECT_TRUE(AllZero(more.data(), 400));

  // Looping runs on from the start without a gap.
  mp3.Rewind();
  // Room for two passes and a little more, in whole requests. For a source of 114660 bytes that is
  // (229 + 2) * 1000 = 231000, and the first wrap falls 660 bytes into a request, so the joint has
  // to be made inside one call.
  std::vector<std::uint8_t> looped((source.size() * 2 / 1000 + 2) * 1000);
  for (std::size_t pos = 0; pos < looped.size(); pos += 1000) {
    int r = mp3.CopyPcm(looped.data() + pos, 1000, 1);
    ASSERT_NE(r, 99) << pos;
  }
  for (std::size_t i = 0; i < looped.size(); ++i) ASSERT_EQ(looped[i], source[i % source.size()]) << i;
}

TEST(Mp3Stream, AdpcmWaveMatchesTheWholeConversion) {
  const int rate = 44100;
  auto file = WaveSine(plat::WaveCodec::MsAdpcm, 4.0, 2, rate);
  WaveChunks w;
  ASSERT_EQ(FindWaveChunks(file.data(), static_cast<std::uint32_t>(file.size()), &w), kWaveOk);
  CAcm acm;
  // This takes the same format and data as the stream below but converts them in one go, which
  // gives the reference for the chunked conversion.
  ASSERT_EQ(acm.PrepareStream(w.Format(), w.data, w.dataSize), 0);
  auto whole = ConvertAll(acm);

  CMp3 mp3;
  ASSERT_EQ(mp3.OpenStream(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  // An MS ADPCM block carries its own predictor state in its header, so one block is the smallest
  // piece that can be decoded alone.
  EXPECT_EQ(mp3.GetChunkLength(), w.Format()->nBlockAlign);
  auto out = DrainMp3(mp3, 44100);
  ASSERT_GE(out.size(), whole.size());
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), out.begin()));
  EXPECT_TRUE(AllZero(out.data() + whole.size(), out.size() - whole.size()));
  auto left = Channel(whole.data(), whole.size(), 2, 0);
  EXPECT_NEAR(Frequency(left, rate, 1000, 170000), 440, 1);
  EXPECT_NEAR(Amplitude(left, 1000, 170000), 12000, 600);
}

TEST(Mp3Stream, Mp3PlaysToItsEndAndLoops) {
  const auto& file = StreamableMp3();
  CAcm acm;
  ASSERT_EQ(acm.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  auto whole = ConvertAll(acm);

  CMp3 mp3;
  ASSERT_EQ(mp3.OpenStream(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  EXPECT_EQ(mp3.GetChunkLength(), 10u * acm.GetMp3Format().nBlockSize);
  // Opening already fills more than half of the cache, before the first CopyPcm.
  EXPECT_GT(mp3.GetValidPcm(), mp3.GetCacheSize() / 2);
  int code = 0;
  auto out = DrainMp3(mp3, 88200, &code);
  EXPECT_EQ(code, 99);
  ASSERT_GE(out.size(), whole.size());
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), out.begin()));
  EXPECT_TRUE(AllZero(out.data() + whole.size(), out.size() - whole.size()));
  auto x = Channel(whole.data(), whole.size(), 1, 0);
  EXPECT_NEAR(Frequency(x, 44100, 10000, 1000000), 440, 0.5);
  EXPECT_NEAR(Amplitude(x, 10000, 1000000), 10000, 500);

  // Looping: after the end the stream starts again, as from the beginning.
  mp3.Rewind();
  std::vector<std::uint8_t> skip(88200);
  std::size_t total = 0;
  // Only requests that fit wholly inside the first pass are made here, so the next one is sure to
  // cross the end. With 200000 bytes of sound, two requests take 176400, the tail is 23600, and
  // `across` holds that tail plus the first 20000 bytes of the next pass.
  while (total + skip.size() <= whole.size()) {
    ASSERT_NE(mp3.CopyPcm(skip.data(), static_cast<std::uint32_t>(skip.size()), 1), 99);
    total += skip.size();
  }
  std::size_t tail = whole.size() - total;
  std::vector<std::uint8_t> across(tail + 20000);
  ASSERT_NE(mp3.CopyPcm(across.data(), static_cast<std::uint32_t>(across.size()), 1), 99);
  EXPECT_TRUE(std::equal(whole.end() - tail, whole.end(), across.begin()));
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 20000, across.begin() + tail));
}

// ---- Ogg Vorbis ----------------------------------------------------------------

std::vector<std::uint8_t> ReadAll(COggVorbis& ogg) {
  std::vector<std::uint8_t> out(ogg.GetPcmSize());
  // The request is exactly as long as the stream, so this is the complete sound only if nothing
  // was read from the decoder before. The return code is not looked at.
  ogg.Read(out.data(), static_cast<std::uint32_t>(out.size()), 0);
  return out;
}

TEST(OggVorbis, OpenCodes) {
  auto file = OggSine(0.2, 2, 44100);
  std::vector<std::uint8_t> notOgg(file.size(), 0x33);
  std::vector<std::uint8_t> broken = {'O', 'g', 'g', 'S'};
  // The signature is right and the rest is not, so this gets past the check that stops notOgg with
  // 2 and fails in the decoder behind it. Open reports that as 3, OpenCopy as 1.
  broken.resize(300, 0x55);
  COggVorbis ogg;
  EXPECT_EQ(ogg.Open(nullptr, 100), 1);
  EXPECT_EQ(ogg.Open(notOgg.data(), static_cast<std::uint32_t>(notOgg.size())), 2);
  EXPECT_EQ(ogg.Open(broken.data(), static_cast<std::uint32_t>(broken.size())), 3);
  EXPECT_EQ(ogg.OpenCopy(nullptr, 100), 1);
  EXPECT_EQ(ogg.OpenCopy(notOgg.data(), static_cast<std::uint32_t>(notOgg.size())), 2);
  EXPECT_EQ(ogg.OpenCopy(broken.data(), static_cast<std::uint32_t>(broken.size())), 1);
  EXPECT_FALSE(ogg.IsOpen());
  EXPECT_EQ(ogg.GetFormat(), nullptr);
  EXPECT_EQ(ogg.GetPcmSize(), 0u);
  EXPECT_EQ(ogg.OpenCopy(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  EXPECT_TRUE(ogg.IsOpen());
  // A five-channel stream is not one the buffers can hold.
  auto pcm = Sine(4410, 5, 44100, 440, 5000);
  auto surround = plat::EncodeOggVorbis(pcm.data(), 4410, 5, 44100, 0.3f);
  ASSERT_FALSE(surround.empty());
  // The stream itself is valid Vorbis, yet the channel count gives the same code as an undecodable
  // one. The object still has the mono or stereo file from above open when this call is made.
  EXPECT_EQ(ogg.Open(surround.data(), static_cast<std::uint32_t>(surround.size())), 3);
}

TEST(OggVorbis, DecodesFormatLengthAndTone) {
  struct Case {
    int channels, rate;
  };
  for (Case c : {Case{1, 22050}, Case{2, 44100}, Case{2, 48000}}) {
    // Vorbis records the exact sample count, so the PCM size is compared for equality although the
    // sound is lossy. For 22050 Hz this rounds down to 16537 frames, 33074 bytes in mono.
    const std::size_t frames = c.rate * 3 / 4;
    auto file = OggFromPcm(Sine(frames, c.channels, c.rate, 500, 9000), c.channels, c.rate);
    COggVorbis ogg;
    ASSERT_EQ(ogg.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
    const WAVEFORMATEX* f = ogg.GetFormat();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f->nChannels, c.channels);
    EXPECT_EQ(f->nSamplesPerSec, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(f->wBitsPerSample, 16);
    EXPECT_EQ(f->nBlockAlign, c.channels * 2);
    EXPECT_EQ(f->nAvgBytesPerSec, static_cast<std::uint32_t>(c.rate * c.channels * 2));
    EXPECT_EQ(ogg.GetPcmSize(), frames * c.channels * 2);
    auto pcm = ReadAll(ogg);
    for (int ch = 0; ch < c.channels; ++ch) {
      auto x = Channel(pcm.data(), pcm.size(), c.channels, ch);
      EXPECT_NEAR(Frequency(x, c.rate, 2000, frames - 2000), 500, 1) << c.rate;
      EXPECT_NEAR(Amplitude(x, 2000, frames - 2000), 9000, 500) << c.rate;
    }
  }
}

TEST(OggVorbis, SmallRequestsComeFromTheCarry) {
  auto file = OggSine(0.5, 2, 44100);
  COggVorbis a, b;
  ASSERT_EQ(a.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  ASSERT_EQ(b.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  auto whole = ReadAll(a);
  std::vector<std::uint8_t> pieces;
  std::vector<std::uint8_t> piece(100);
  int fromCarry = 0;
  // Half a second is 22050 * 4 = 88200 bytes, so 882 requests of 100 use it up exactly. The last
  // one is still filled completely and must not report the end.
  while (pieces.size() + 100 <= whole.size()) {
    int r = b.Read(piece.data(), 100, 0);
    ASSERT_NE(r, 99);
    // Read returns 0 when the request was met from bytes decoded earlier, without decoding more.
    // Most of the value of the test is that such requests do occur and still join up without a
    // gap.
    fromCarry += r == 0;
    pieces.insert(pieces.end(), piece.begin(), piece.end());
  }
  EXPECT_GT(fromCarry, 0);
  EXPECT_TRUE(std::equal(pieces.begin(), pieces.end(), whole.begin()));
}

TEST(OggVorbis, EndsWithSilenceOrLoopsInTheSameRequest) {
  auto file = OggSine(0.3, 2, 44100);
  COggVorbis ref;
  ASSERT_EQ(ref.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  auto whole = ReadAll(ref);
  const std::size_t size = whole.size();

  COggVorbis once;
  ASSERT_EQ(once.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  // The fill of 0xAA makes sure that the silence after the end is written by Read and was not
  // there before.
  std::vector<std::uint8_t> out(size + 5000, 0xAA);
  EXPECT_EQ(once.Read(out.data(), static_cast<std::uint32_t>(out.size()), 0), 99);
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), out.begin()));
  EXPECT_TRUE(AllZero(out.data() + size, 5000));

  COggVorbis looping;
  ASSERT_EQ(looping.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  // Two full passes and 4000 bytes make one call wrap twice. It returns 1, not 99, since a looping
  // stream has no end.
  std::vector<std::uint8_t> twice(size * 2 + 4000);
  EXPECT_EQ(looping.Read(twice.data(), static_cast<std::uint32_t>(twice.size()), 1), 1);
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), twice.begin()));
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), twice.begin() + size));
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 4000, twice.begin() + 2 * size));

  // After a stop the decoder starts over.
  looping.ClearCarry();
  // The carry holds sound decoded before the seek. It has to be dropped as well, or the next read
  // would begin with leftovers from the old position.
  EXPECT_EQ(looping.TimeSeek(0), 0);
  std::vector<std::uint8_t> again(1000);
  looping.Read(again.data(), 1000, 0);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), whole.begin()));
}

TEST(OggVorbis, JumpsToTheLoopPoint) {
  const int rate = 44100;
  auto tune = TwoTones(2.0, 2, rate, 440, 880);
  auto file = OggFromPcm(tune, 2, rate);
  COggVorbis ref;
  ASSERT_EQ(ref.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  auto whole = ReadAll(ref);
  ASSERT_EQ(whole.size(), 2u * rate * 4);

  COggVorbis ogg;
  ASSERT_EQ(ogg.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  // The loop point is in milliseconds: 1000 is one second in, where the tone changes from 440 to
  // 880 Hz.
  ogg.SetLoopPoint(1000);
  EXPECT_EQ(ogg.GetLoopPoint(), 1000u);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(3.5 * rate) * 4);
  // The loop argument is 0; the loop point alone makes the stream repeat. The 3.5 seconds are the
  // whole tune of 2 seconds, its second half, and then half a second from the loop point again.
  EXPECT_EQ(ogg.Read(out.data(), static_cast<std::uint32_t>(out.size()), 0), 1);
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), out.begin()));
  // From two seconds on: the second half again.
  auto ax = Channel(out.data() + whole.size(), out.size() - whole.size(), 2, 0);
  auto bx = Channel(whole.data() + whole.size() / 2, whole.size() / 2, 2, 0);
  double worst = 0;
  // `ax` covers 1.5 seconds and `bx` one, so the index runs over `bx`. The match after the jump is
  // held to 2 sample steps rather than to identical bytes.
  for (std::size_t i = 0; i < bx.size(); ++i) worst = std::max(worst, std::abs(ax[i] - bx[i]));
  EXPECT_LE(worst, 2.0);
  EXPECT_NEAR(Frequency(ax, rate, 1000, 40000), 880, 2);
}

TEST(OggVorbis, ALoopPointPastTheEndEndsTheStream) {
  auto file = OggSine(0.5, 2, 44100);
  COggVorbis ogg;
  ASSERT_EQ(ogg.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  // One minute into a stream of half a second. There is nothing to jump to, so the read ends with
  // 99 and the second half of the one-second buffer is silent.
  ogg.SetLoopPoint(60000);
  std::vector<std::uint8_t> out(44100 * 4);
  EXPECT_EQ(ogg.Read(out.data(), static_cast<std::uint32_t>(out.size()), 0), 99);
  EXPECT_TRUE(AllZero(out.data() + 22050 * 4, 22050 * 4));
  EXPECT_EQ(ogg.Read(out.data(), static_cast<std::uint32_t>(out.size()), 0), 99);
}

TEST(OggVorbis, AStreamWithoutSamplesIsSilentEvenLooping) {
  auto file = plat::EncodeOggVorbis(nullptr, 0, 2, 44100, 0.3f);
  COggVorbis ogg;
  ASSERT_EQ(ogg.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  EXPECT_EQ(ogg.GetPcmSize(), 0u);
  std::vector<std::uint8_t> out(8000, 0x11);
  // Going back to the start yields no samples here, so a loop that only waited for more sound
  // would never return. The loop point below tests the other way of repeating.
  EXPECT_EQ(ogg.Read(out.data(), 8000, 1), 99);
  EXPECT_TRUE(AllZero(out.data(), 8000));
  ogg.SetLoopPoint(10);
  EXPECT_EQ(ogg.Read(out.data(), 8000, 0), 99);
}

TEST(OggVorbis, DamagedStreamsEndInsteadOfSpinning) {
  // A chained stream whose second part is mono: its samples cannot be
  // played as stereo, and a long run of them counts as the end, looping or
  // not.
  auto first = OggSine(0.3, 2, 44100);
  auto second = OggSine(5.0, 1, 44100);
  std::vector<std::uint8_t> chained = first;
  chained.insert(chained.end(), second.begin(), second.end());
  for (int loop : {0, 1}) {
    COggVorbis ogg;
    ASSERT_EQ(ogg.Open(chained.data(), static_cast<std::uint32_t>(chained.size())), 0);
    // Two seconds are asked for while the stereo part lasts 0.3, so the read has to run into the
    // mono part.
    std::vector<std::uint8_t> out(44100 * 4 * 2);
    EXPECT_EQ(ogg.Read(out.data(), static_cast<std::uint32_t>(out.size()), loop), 99) << loop;
  }
  // Random damage in the middle: the file is refused, or reading comes to
  // an end, looping or not.
  for (std::uint32_t seed : {11u, 12u, 13u}) {
    auto file = OggSine(3.0, 2, 44100);
    std::mt19937 rng(seed);
    // The seed also moves the damaged range, by 1100 to 1300 bytes past the middle. With 3000
    // bytes overwritten, the encoded file must be at least 8600 bytes long for the last seed to
    // stay inside it.
    std::size_t from = file.size() / 2 + seed * 100;
    for (std::size_t i = from; i < from + 3000; ++i) file[i] = static_cast<std::uint8_t>(rng());
    for (int loop : {0, 1}) {
      COggVorbis ogg;
      if (ogg.Open(file.data(), static_cast<std::uint32_t>(file.size())) != 0) continue;
      std::vector<std::uint8_t> out(44100 * 4);
      int r = 0;
      // Twelve reads of one second are ample for a three-second file, so without looping the end
      // must show up among them. With looping the only demand is that each Read returns.
      for (int i = 0; i < 12 && r != 99; ++i) r = ogg.Read(out.data(), static_cast<std::uint32_t>(out.size()), loop);
      if (!loop) {
        EXPECT_EQ(r, 99) << seed;
      }
    }
  }
}

TEST(OggVorbis, MemoryCallbacks) {
  auto file = OggSine(0.2, 1, 22050);
  COggVorbis ogg;
  ASSERT_EQ(ogg.Open(file.data(), static_cast<std::uint32_t>(file.size())), 0);
  const long size = static_cast<long>(file.size());
  // The callbacks are static and get the decoder as their data source, in the shape libvorbisfile
  // expects of fseek, ftell, fread and fclose. They move the read position of the open object.
  EXPECT_EQ(COggVorbis::SeekMemory(&ogg, 10, SEEK_SET), 0);
  EXPECT_EQ(COggVorbis::TellMemory(&ogg), 10);
  EXPECT_EQ(COggVorbis::SeekMemory(&ogg, 5, SEEK_CUR), 0);
  EXPECT_EQ(COggVorbis::TellMemory(&ogg), 15);
  // 15 - 20 would lie before the start, so the seek is refused and the position stays at 15.
  EXPECT_EQ(COggVorbis::SeekMemory(&ogg, -20, SEEK_CUR), -1);
  EXPECT_EQ(COggVorbis::TellMemory(&ogg), 15);
  EXPECT_EQ(COggVorbis::SeekMemory(&ogg, -4, SEEK_END), 0);
  EXPECT_EQ(COggVorbis::TellMemory(&ogg), size - 4);
  // Whole items only, cut at the end.
  std::uint8_t buf[16] = {};
  // As with fread, the result counts items, not bytes. Four bytes are left, which is one item of
  // 3; the odd byte is not consumed, so the position becomes size - 1.
  EXPECT_EQ(COggVorbis::ReadMemory(buf, 3, 5, &ogg), 1u);
  EXPECT_EQ(std::memcmp(buf, &file[size - 4], 3), 0);
  EXPECT_EQ(COggVorbis::TellMemory(&ogg), size - 1);
  EXPECT_EQ(COggVorbis::ReadMemory(buf, 1, 8, &ogg), 1u);
  EXPECT_EQ(COggVorbis::ReadMemory(buf, 1, 8, &ogg), 0u);
  // An item size of zero has to give 0 and must not end up as a divisor.
  EXPECT_EQ(COggVorbis::ReadMemory(buf, 0, 8, &ogg), 0u);
  EXPECT_EQ(COggVorbis::SeekMemory(&ogg, 0, SEEK_SET), 0);
  EXPECT_EQ(COggVorbis::ReadMemory(buf, 4, 1, &ogg), 1u);
  EXPECT_EQ(std::memcmp(buf, "OggS", 4), 0);
  // An origin of 3 is logged and rewinds.
  EXPECT_EQ(COggVorbis::SeekMemory(&ogg, 7, 3), 0);
  EXPECT_EQ(COggVorbis::TellMemory(&ogg), 0);
  // The log text is compared exactly, so the message in the decoder and this string must change
  // together and be stored in the same encoding.
  EXPECT_EQ(EngineLog().GetLast(), "COggVorbis::fseek_memoryで無効なorigin");
  EXPECT_EQ(COggVorbis::CloseMemory(&ogg), 0);
  // No data source.
  EXPECT_EQ(COggVorbis::SeekMemory(nullptr, 0, SEEK_SET), -1);
  EXPECT_EQ(COggVorbis::TellMemory(nullptr), -1);
  EXPECT_EQ(COggVorbis::CloseMemory(nullptr), -1);
  // Without a source the result is -1 as an unsigned size, which keeps it apart from the 0 that
  // means the end of the data.
  EXPECT_EQ(COggVorbis::ReadMemory(buf, 1, 1, nullptr), static_cast<std::size_t>(-1));
}

}  // namespace
