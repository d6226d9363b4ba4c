/*
 * Converts WAVE audio in PCM, ADPCM, GSM, A-law, mu-law or MP3 form to 16-bit PCM, piece by piece,
 * using libavcodec for all but plain PCM. Open picks a kind and sets up the decoder; Convert then
 * cuts the input into samples, blocks or MPEG frames, and decoded frames pass through EmitFrame to
 * Write. Two buffers carry state between calls: input too short to use yet waits in held, and
 * output beyond the caller's capacity waits in over. OutputBound computes the room a Convert call
 * may need without changing that state.
 */
#include "platform/audio_converter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat {

namespace {

// Bit rates in kbit/s by [MPEG-1 or not][layer - 1][index].
constexpr int kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};  // MPEG-1; halved for MPEG-2, quartered for 2.5

// Bit rate, padding and channel count are left out, because they may differ between frames of one
// stream.
bool SameStream(const MpegHeader& a, const MpegHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

}  // namespace

// Reads four bytes, so the caller must have that many. The reserved version, layer and sample rate
// codes are refused, as are bit rate index 15 and index 0 (free format), which gives no rate to
// compute a frame size from. The header is written only on success.
bool ParseMpegHeader(const std::uint8_t* p, MpegHeader* header) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  int versionBits = (p[1] >> 3) & 3;
  int layerBits = (p[1] >> 1) & 3;
  int bitrateIndex = p[2] >> 4;
  int rateIndex = (p[2] >> 2) & 3;
  if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  MpegHeader h;
  // 25 stands for MPEG-2.5, whose version bits are 00.
  h.version = versionBits == 3 ? 1 : (versionBits == 2 ? 2 : 25);
  h.layer = 4 - layerBits;
  h.bitrateKbps = kBitrates[h.version == 1 ? 0 : 1][h.layer - 1][bitrateIndex];
  // The shift halves or quarters the MPEG-1 rate: 44100 becomes 22050 for MPEG-2 and 11025 for
  // MPEG-2.5.
  h.sampleRate = kSampleRates[rateIndex] >> (h.version == 1 ? 0 : (h.version == 2 ? 1 : 2));
  h.channels = (p[3] >> 6) == 3 ? 1 : 2;
  h.padding = (p[2] >> 1) & 1;
  int bps = h.bitrateKbps * 1000;
  if (h.layer == 1) {
    h.samplesPerFrame = 384;
    h.frameBytes = (12 * bps / h.sampleRate + h.padding) * 4;
  } else if (h.layer == 2 || h.version == 1) {
    h.samplesPerFrame = 1152;
    // 1152 samples are 144 bytes per bit of rate: 128 kbit/s at 44100 Hz gives 144 * 128000 /
    // 44100 = 417 bytes, or 418 with padding.
    h.frameBytes = 144 * bps / h.sampleRate + h.padding;
  } else {
    // Layer III of MPEG-2 and 2.5 has half the samples per frame, hence 72 in place of 144.
    h.samplesPerFrame = 576;
    h.frameBytes = 72 * bps / h.sampleRate + h.padding;
  }
  *header = h;
  return true;
}

// Holds one open conversion: the decoder objects, the input and output carried between calls, and
// the destination of the Convert call in progress.
struct AudioConverter::Impl {
  enum class Kind { Pcm8, Pcm16, Block, Mpeg };

  ~Impl() { Free(); }

  // Copes with a partly built object, since Open can fail after any of the three allocations.
  // Freeing the context also frees the extradata attached to it.
  void Free() {
    if (ctx) avcodec_free_context(&ctx);
    if (packet) av_packet_free(&packet);
    if (frame) av_frame_free(&frame);
    held.clear();
    over.clear();
    overPos = 0;
    locked = false;
  }

  // -- output ---------------------------------------------------------------
  void Write(const std::uint8_t* p, std::size_t n) {
    // Bytes stay in order because Convert drains over first: if anything is left there, the
    // destination is full, room is 0 and new output lines up behind it.
    std::size_t room = cap - written;
    std::size_t now = std::min(room, n);
    if (now) {
      std::memcpy(dst + written, p, now);
      written += static_cast<std::uint32_t>(now);
    }
    if (n > now) over.insert(over.end(), p + now, p + n);
  }

  void DrainOver() {
    std::size_t left = over.size() - overPos;
    std::size_t now = std::min<std::size_t>(left, cap - written);
    if (now) {
      std::memcpy(dst + written, over.data() + overPos, now);
      written += static_cast<std::uint32_t>(now);
      // The drained part is only skipped, not erased; the vector is emptied once everything in it
      // has been delivered.
      overPos += now;
    }
    if (overPos == over.size()) {
      over.clear();
      overPos = 0;
    }
  }

  // One decoded frame as interleaved 16-bit samples of our channel count.
  void EmitFrame(const AVFrame* f) {
    // The output format is fixed when the converter opens and nothing here resamples, so a frame
    // at another rate is dropped.
    if (f->sample_rate != static_cast<int>(pcm.nSamplesPerSec) || f->nb_samples <= 0) return;
    int sc = f->ch_layout.nb_channels;
    if (sc < 1) return;
    int n = f->nb_samples;
    int oc = pcm.nChannels;
    scratch.resize(static_cast<std::size_t>(n) * oc);
    // Fetches sample i of channel c as a 16-bit value. Packed formats interleave the channels in
    // data[0], while planar ones (the names ending in P) keep a plane for each channel.
    auto sample = [&](int i, int c) -> int {
      switch (f->format) {
        case AV_SAMPLE_FMT_S16: return reinterpret_cast<const std::int16_t*>(f->data[0])[i * sc + c];
        case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const std::int16_t*>(f->data[c])[i];
        case AV_SAMPLE_FMT_S32: return reinterpret_cast<const std::int32_t*>(f->data[0])[i * sc + c] >> 16;
        case AV_SAMPLE_FMT_S32P: return reinterpret_cast<const std::int32_t*>(f->data[c])[i] >> 16;
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: {
          float v = f->format == AV_SAMPLE_FMT_FLT ? reinterpret_cast<const float*>(f->data[0])[i * sc + c]
                                                    : reinterpret_cast<const float*>(f->data[c])[i];
          int s = static_cast<int>(v * 32768.0f);
          // Full scale needs the clamp: 1.0 becomes 32768, one more than a 16-bit sample can hold.
          return s > 32767 ? 32767 : (s < -32768 ? -32768 : s);
        }
        default: return 0;
      }
    };
    // Formats that the lambda cannot read are rejected before anything is written, so they yield
    // no output instead of silence.
    switch (f->format) {
      case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P: case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P:
      case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP: break;
      default: return;
    }
    std::int16_t* o = scratch.data();
    // The two most direct layouts are copied without a call per sample; the general loop below
    // covers the rest.
    if (f->format == AV_SAMPLE_FMT_S16 && sc == oc) {
      std::memcpy(o, f->data[0], static_cast<std::size_t>(n) * oc * 2);
    } else if (f->format == AV_SAMPLE_FMT_S16P && sc == 2 && oc == 2) {
      const auto* l = reinterpret_cast<const std::int16_t*>(f->data[0]);
      const auto* r = reinterpret_cast<const std::int16_t*>(f->data[1]);
      for (int i = 0; i < n; ++i) {
        o[2 * i] = l[i];
        o[2 * i + 1] = r[i];
      }
    } else {
      for (int i = 0; i < n; ++i) {
        if (oc == 1) {
          // Stereo is averaged down to mono, and mono is doubled for stereo below. Of more than
          // two channels only the first two are used.
          o[i] = static_cast<std::int16_t>(sc == 1 ? sample(i, 0) : (sample(i, 0) + sample(i, 1)) / 2);
        } else {
          o[2 * i] = static_cast<std::int16_t>(sample(i, 0));
          o[2 * i + 1] = static_cast<std::int16_t>(sample(i, sc == 1 ? 0 : 1));
        }
      }
    }
    Write(reinterpret_cast<const std::uint8_t*>(o), static_cast<std::size_t>(n) * oc * 2);
  }

  void ReceiveFrames() {
    // One packet may yield several frames or none, so frames are taken until the decoder has no
    // more. Emptying it each time also leaves it ready to accept the next packet.
    while (avcodec_receive_frame(ctx, frame) == 0) {
      EmitFrame(frame);
      av_frame_unref(frame);
    }
  }

  // Decodes one packet; a packet the decoder refuses gives nothing.
  void DecodePacket(const std::uint8_t* p, std::uint32_t n) {
    // libavcodec may read past the end of a packet, so the data is copied into a buffer with the
    // zeroed padding it requires.
    packetBuf.resize(n + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(packetBuf.data(), p, n);
    std::memset(packetBuf.data() + n, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->data = packetBuf.data();
    packet->size = static_cast<int>(n);
    if (avcodec_send_packet(ctx, packet) == 0) ReceiveFrames();
    // The packet only borrowed packetBuf, which the next call may reallocate, so no pointer to it
    // is kept.
    packet->data = nullptr;
    packet->size = 0;
  }

  void FlushDecoder() {
    if (!ctx) return;
    // A null packet starts draining, which brings out frames the decoder has delayed. The flush
    // afterwards ends the drained state; without it the decoder would refuse further packets.
    if (avcodec_send_packet(ctx, nullptr) == 0) ReceiveFrames();
    avcodec_flush_buffers(ctx);
  }

  // -- input ----------------------------------------------------------------
  void ConvertPcm(const std::uint8_t* src, std::uint32_t len) {
    if (kind == Kind::Pcm8) {
      scratch.resize(len);
      // 8-bit samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
      // becomes 32512.
      for (std::uint32_t i = 0; i < len; ++i) scratch[i] = static_cast<std::int16_t>((src[i] - 128) << 8);
      Write(reinterpret_cast<const std::uint8_t*>(scratch.data()), static_cast<std::size_t>(len) * 2);
      return;
    }
    // 16-bit data passes through unchanged, but a piece may end in the middle of a sample. The odd
    // byte is held and joined to the first byte of the next piece: of 5 bytes, 4 are written and 1
    // waits.
    if (!held.empty() && len) {
      std::uint8_t pair[2] = {held[0], src[0]};
      Write(pair, 2);
      held.clear();
      ++src;
      --len;
    }
    Write(src, len & ~1u);
    if (len & 1u) held.assign(src + len - 1, src + len);
  }

  void ConvertBlocks(const std::uint8_t* src, std::uint32_t len, bool end) {
    // A block begun in an earlier call is completed first. If this piece is too short for that,
    // all of it goes into held and len drops to 0, so the loop below does nothing.
    if (!held.empty()) {
      std::uint32_t need = blockAlign - static_cast<std::uint32_t>(held.size());
      std::uint32_t take = std::min(need, len);
      held.insert(held.end(), src, src + take);
      src += take;
      len -= take;
      if (held.size() == blockAlign) {
        DecodePacket(held.data(), blockAlign);
        held.clear();
      }
    }
    std::uint32_t packet = blockAlign * packetBlocks;
    while (len >= blockAlign) {
      // Whole blocks are grouped up to the packet size. For mono A-law with 1-byte blocks, 10000
      // bytes go out as 4096, 4096 and 1808.
      std::uint32_t n = len >= packet ? packet : len - len % blockAlign;
      DecodePacket(src, n);
      src += n;
      len -= n;
    }
    if (len) held.assign(src, src + len);
    // At the end an incomplete block is still offered to the decoder, which may refuse it.
    if (end && !held.empty()) {
      DecodePacket(held.data(), static_cast<std::uint32_t>(held.size()));
      held.clear();
    }
  }

  // Splits MPEG audio into frames and hands each to the decoder.
  void ConvertMpeg(const std::uint8_t* src, std::uint32_t len, bool end) {
    const std::uint8_t* data = src;
    std::uint32_t n = len;
    if (!held.empty()) {
      held.insert(held.end(), src, src + len);
      // The joined bytes move to work because the tail is assigned back to held below while data
      // still points at the source.
      work.swap(held);
      held.clear();
      data = work.data();
      n = static_cast<std::uint32_t>(work.size());
    }
    std::uint32_t p = WalkMpegFrames(data, n, end, locked, lockedHeader,
                                     [&](std::uint32_t at, const MpegHeader& h) {
                                       DecodePacket(data + at, static_cast<std::uint32_t>(h.frameBytes));
                                     });
    // At the end the unused tail is dropped, as no later piece can complete it.
    if (!end) held.assign(data + p, data + n);
    work.clear();
  }

  // The samples the frames of held + src decode to, walked as ConvertMpeg
  // walks them (as if the piece were the last, which takes the most).
  std::uint64_t MpegSamples(const std::uint8_t* src, std::uint32_t len) const {
    std::vector<std::uint8_t> joined;
    const std::uint8_t* data = src;
    std::uint32_t n = len;
    if (!held.empty()) {
      joined.reserve(held.size() + len);
      joined.insert(joined.end(), held.begin(), held.end());
      if (len) joined.insert(joined.end(), src, src + len);
      data = joined.data();
      n = static_cast<std::uint32_t>(joined.size());
    }
    // The walk changes its lock state, so it is given copies; asking for a bound must not affect
    // the next Convert.
    bool lockedCopy = locked;
    MpegHeader headerCopy = lockedHeader;
    std::uint64_t samples = 0;
    if (n) WalkMpegFrames(data, n, true, lockedCopy, headerCopy,
                          [&](std::uint32_t, const MpegHeader& h) { samples += h.samplesPerFrame; });
    return samples;
  }

  // Walks the frames of data[0, n), calling take(offset, header) for each
  // whole frame, and returns where the bytes it could not use yet begin.
  // Until it has found its way into the stream (at the start, after an end,
  // after junk) a frame counts only when the next frame's header follows
  // it, so that a stray sync pattern inside frame data is not taken for a
  // frame; at the end the last frame needs no follower.
  template <class Take>
  static std::uint32_t WalkMpegFrames(const std::uint8_t* data, std::uint32_t n, bool end, bool& locked,
                                      MpegHeader& lockedHeader, Take take) {
    std::uint32_t p = 0;
    // p never passes n, since a frame is taken only when it fits, so the unsigned difference
    // cannot wrap.
    while (n - p >= 4) {
      MpegHeader h;
      if (!ParseMpegHeader(data + p, &h) || (locked && !SameStream(h, lockedHeader))) {
        // Anything but a matching header loses the lock, and the search goes on one byte further.
        locked = false;
        ++p;
        continue;
      }
      std::uint32_t size = static_cast<std::uint32_t>(h.frameBytes);
      if (size > n - p) break;  // the rest of the frame comes with the next piece
      if (!locked) {
        if (n - p - size >= 4) {
          MpegHeader next;
          // The follower must be of the same stream too. If it is not, the sync was a chance match
          // and only one byte is skipped, as a real frame may begin inside the supposed one.
          if (!ParseMpegHeader(data + p + size, &next) || !SameStream(h, next)) {
            ++p;
            continue;
          }
        } else if (!end) {
          break;  // wait for the next header
        }
        locked = true;
        lockedHeader = h;
      }
      take(p, h);
      p += size;
    }
    return p;
  }

  Kind kind = Kind::Pcm16;
  WAVEFORMATEX pcm{};
  std::uint32_t blockAlign = 1;
  // Per channel; used only by OutputBound, so it may exceed what a block decodes to but must not
  // fall short of it.
  std::uint32_t samplesPerBlock = 1;
  std::uint32_t packetBlocks = 1;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<std::uint8_t> packetBuf;
  std::vector<std::uint8_t> held;  // input waiting for the rest of its block or frame
  std::vector<std::uint8_t> work;
  std::vector<std::int16_t> scratch;
  std::vector<std::uint8_t> over;  // output that did not fit
  std::size_t overPos = 0;
  // True while the walk is in step with the stream; lockedHeader has meaning only then.
  bool locked = false;
  MpegHeader lockedHeader;

  // The caller's buffer, set by Convert for the length of one call; written counts the bytes
  // placed in it and never exceeds cap.
  std::uint8_t* dst = nullptr;
  std::uint32_t cap = 0;
  std::uint32_t written = 0;
};

AudioConverter::AudioConverter() = default;
// Defined here because destroying impl_ needs the complete Impl type.
AudioConverter::~AudioConverter() = default;

// Decides which formats are accepted and describes their output: same rate and channel count,
// always 16 bits. Open relies on these checks for its arithmetic, since they keep the block size
// above zero wherever it is used as a divisor. pcm is written only on success.
bool AudioConverter::SuggestPcm(const WAVEFORMATEX* f, WAVEFORMATEX* pcm) {
  if (!f || !pcm) return false;
  int ch = f->nChannels;
  if (ch < 1 || ch > 2) return false;
  if (f->nSamplesPerSec < 100 || f->nSamplesPerSec > 200000) return false;
  int ba = f->nBlockAlign;
  switch (f->wFormatTag) {
    case WAVE_FORMAT_PCM:
      if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
      if (ba != ch * f->wBitsPerSample / 8) return false;
      break;
    case WAVE_FORMAT_ADPCM:
      // Each channel's block header takes 7 bytes, so a usable block must be longer than the
      // headers alone.
      if (ba <= 7 * ch) return false;
      break;
    case WAVE_FORMAT_IMA_ADPCM:
      // The bit width also indexes Open's four-entry group tables after 2 is subtracted, so it
      // must lie in 2 to 5.
      if (f->wBitsPerSample < 2 || f->wBitsPerSample > 5 || ba <= 4 * ch) return false;
      break;
    case WAVE_FORMAT_GSM610:
      if (ch != 1 || ba != 65) return false;
      break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      if (ba < ch || ba % ch != 0) return false;
      break;
    case WAVE_FORMAT_MPEGLAYER3:
      break;
    default:
      return false;
  }
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = static_cast<std::uint16_t>(ch);
  out.nSamplesPerSec = f->nSamplesPerSec;
  out.wBitsPerSample = 16;
  out.nBlockAlign = static_cast<std::uint16_t>(ch * 2);
  out.nAvgBytesPerSec = out.nSamplesPerSec * out.nBlockAlign;
  out.cbSize = 0;
  *pcm = out;
  return true;
}

bool AudioConverter::Open(const WAVEFORMATEX* f) {
  // Whatever was open is closed first, and impl_ is set only once everything has succeeded, so a
  // failed Open leaves the converter closed.
  Close();
  auto impl = std::make_unique<Impl>();
  if (!SuggestPcm(f, &impl->pcm)) return false;
  int ch = f->nChannels;
  AVCodecID id = AV_CODEC_ID_NONE;
  const AVCodec* codec = nullptr;
  switch (f->wFormatTag) {
    case WAVE_FORMAT_PCM:
      impl->kind = f->wBitsPerSample == 8 ? Impl::Kind::Pcm8 : Impl::Kind::Pcm16;
      impl_ = std::move(impl);
      return true;
    case WAVE_FORMAT_ADPCM:
      id = AV_CODEC_ID_ADPCM_MS;
      // A 7-byte header per channel already holds two samples, and each further byte holds two
      // more: 2 + (256 - 7) * 2 = 500 for a mono block of 256, the same as (256 - 6) * 2.
      impl->samplesPerBlock = (f->nBlockAlign - 6 * ch) * 2 / ch;
      break;
    case WAVE_FORMAT_IMA_ADPCM: {
      static constexpr int kGroupBytes[4] = {4, 12, 4, 20};
      static constexpr int kGroupSamples[4] = {16, 32, 8, 32};
      int b = f->wBitsPerSample - 2;
      id = AV_CODEC_ID_ADPCM_IMA_WAV;
      // One sample comes from the header, the rest from groups. The added group covers a partial
      // one: 4-bit mono with 256-byte blocks gives 1 + (252 / 4 + 1) * 8 = 513, where the whole
      // groups hold 505.
      impl->samplesPerBlock = 1 + ((f->nBlockAlign - 4 * ch) / (kGroupBytes[b] * ch) + 1) * kGroupSamples[b];
      break;
    }
    case WAVE_FORMAT_GSM610:
      id = AV_CODEC_ID_GSM_MS;
      impl->samplesPerBlock = 320;
      break;
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
      id = f->wFormatTag == WAVE_FORMAT_ALAW ? AV_CODEC_ID_PCM_ALAW : AV_CODEC_ID_PCM_MULAW;
      impl->samplesPerBlock = f->nBlockAlign / ch;
      // These blocks can be a single byte, so about 4 KB of them are sent as one packet instead of
      // a packet each.
      impl->packetBlocks = std::max(1u, 4096u / f->nBlockAlign);
      break;
    case WAVE_FORMAT_MPEGLAYER3:
      id = AV_CODEC_ID_MP3;
      impl->kind = Impl::Kind::Mpeg;
      // The fixed-point decoder gives 16-bit samples directly.
      codec = avcodec_find_decoder_by_name("mp3");
      break;
    default:
      return false;
  }
  if (impl->kind != Impl::Kind::Mpeg) {
    impl->kind = Impl::Kind::Block;
    impl->blockAlign = f->nBlockAlign;
  }
  // Also the fallback for MP3 when no decoder has the name asked for above.
  if (!codec) codec = avcodec_find_decoder(id);
  if (!codec) return false;
  impl->ctx = avcodec_alloc_context3(codec);
  impl->packet = av_packet_alloc();
  impl->frame = av_frame_alloc();
  if (!impl->ctx || !impl->packet || !impl->frame) return false;
  AVCodecContext* c = impl->ctx;
  // Broken frames in outside data are expected; keep the decoder's notes
  // about them below the default log level.
  c->log_level_offset = AV_LOG_DEBUG - AV_LOG_ERROR;
  c->sample_rate = static_cast<int>(f->nSamplesPerSec);
  av_channel_layout_default(&c->ch_layout, ch);
  c->block_align = f->nBlockAlign;
  c->bits_per_coded_sample = f->wBitsPerSample;
  if (f->cbSize && impl->kind != Impl::Kind::Mpeg) {
    // The bytes that follow the WAVEFORMATEX are passed on as codec setup data, so the caller must
    // supply cbSize of them. The context takes ownership, which is why they come from libavutil's
    // allocator, with padding.
    c->extradata = static_cast<std::uint8_t*>(av_mallocz(f->cbSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!c->extradata) return false;
    std::memcpy(c->extradata, reinterpret_cast<const std::uint8_t*>(f) + sizeof(WAVEFORMATEX), f->cbSize);
    c->extradata_size = f->cbSize;
  }
  if (avcodec_open2(c, codec, nullptr) < 0) return false;
  impl_ = std::move(impl);
  return true;
}

void AudioConverter::Close() { impl_.reset(); }

bool AudioConverter::IsOpen() const { return impl_ != nullptr; }

const WAVEFORMATEX& AudioConverter::PcmFormat() const {
  static const WAVEFORMATEX kNone{};
  // While closed, an all-zero format is returned, so the reference is always valid.
  return impl_ ? impl_->pcm : kNone;
}

// Gives the bytes the next Convert may produce from this input, counting what held and over
// already contain. It fails when closed or when the total does not fit in 32 bits.
bool AudioConverter::OutputBound(const std::uint8_t* source, std::uint32_t length, std::uint32_t* bound) const {
  if (!impl_ || !bound) return false;
  const Impl& s = *impl_;
  std::uint64_t held = s.held.size();
  std::uint64_t bytes = 0;
  switch (s.kind) {
    case Impl::Kind::Pcm8: bytes = (held + length) * 2; break;
    case Impl::Kind::Pcm16: bytes = held + length; break;
    case Impl::Kind::Block: {
      // Rounded up, because a partial block may still be decoded at the end: 10 held and 100 new
      // bytes in blocks of 36 count as 4.
      std::uint64_t blocks = (held + length + s.blockAlign - 1) / s.blockAlign;
      bytes = blocks * s.samplesPerBlock * s.pcm.nChannels * 2;
      break;
    }
    case Impl::Kind::Mpeg:
      bytes = s.MpegSamples(source, source ? length : 0) * s.pcm.nChannels * 2;
      break;
  }
  bytes += s.over.size() - s.overPos;
  if (bytes > UINT32_MAX) return false;
  *bound = static_cast<std::uint32_t>(bytes);
  return true;
}

// Output that does not fit is kept, not lost, and the result is still true. A caller fetches the
// remainder with further calls, which may pass no input; a null destination counts as capacity 0.
bool AudioConverter::Convert(const std::uint8_t* source, std::uint32_t length, std::uint8_t* destination,
                             std::uint32_t capacity, std::uint32_t* written, bool end) {
  if (written) *written = 0;
  if (!impl_) return false;
  Impl& s = *impl_;
  if (!destination) capacity = 0;
  if (!source) length = 0;
  s.dst = destination;
  s.cap = capacity;
  s.written = 0;
  // Must come before any new output, or older bytes would be delivered after newer ones.
  s.DrainOver();
  switch (s.kind) {
    case Impl::Kind::Pcm8:
    case Impl::Kind::Pcm16:
      s.ConvertPcm(source, length);
      // Half a sample at the end has no partner to come and is dropped.
      if (end) s.held.clear();
      break;
    case Impl::Kind::Block:
      s.ConvertBlocks(source, length, end);
      break;
    case Impl::Kind::Mpeg:
      s.ConvertMpeg(source, length, end);
      break;
  }
  // The decoder is drained only after the last input has gone in. Clearing held and the lock lets
  // the next call start a new stream, while undelivered output stays in over.
  if (end) {
    s.FlushDecoder();
    s.held.clear();
    s.locked = false;
  }
  if (written) *written = s.written;
  s.dst = nullptr;
  return true;
}

// Abandons the stream but keeps the converter open in the same format. Unlike an ending Convert,
// it discards delayed frames and undelivered output.
void AudioConverter::Reset() {
  if (!impl_) return;
  Impl& s = *impl_;
  if (s.ctx) avcodec_flush_buffers(s.ctx);
  s.held.clear();
  s.over.clear();
  s.overPos = 0;
  s.locked = false;
}

}  // namespace plat
