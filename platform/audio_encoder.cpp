/*
 * Turns interleaved 16-bit samples into finished sound data held in memory. WAVE and MPEG output
 * share Encode, which drives a libavcodec encoder, joins its packets and reports the sizes a WAVE
 * header needs; BuildWave then wraps the bytes in RIFF chunks. Plain PCM skips the codec and goes
 * straight to BuildWave, while Ogg Vorbis has its own loop over libvorbis and libogg. A refused
 * setting or an absent encoder reaches the caller as an empty vector.
 */
#include "platform/audio_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>

#include "platform/wave_format.h"

namespace plat {

namespace {

struct Encoded {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> extradata;
  int blockAlign = 0;
  int bitsPerCodedSample = 0;
  int frameSize = 0;
};

bool SupportedFormat(AVSampleFormat f) {
  return f == AV_SAMPLE_FMT_S16 || f == AV_SAMPLE_FMT_S16P;
}

// Runs the samples through an encoder and collects its packets back to back.
bool Encode(const AVCodec* codec, const std::int16_t* samples, std::size_t frames, int channels, int rate,
            int bitRate, Encoded* out) {
  if (!codec || !codec->sample_fmts) return false;
  AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
  // An encoder may list other formats first. Taking the first 16-bit one, interleaved or planar,
  // lets the samples be copied without conversion.
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (SupportedFormat(*f)) {
      fmt = *f;
      break;
    }
  }
  if (fmt == AV_SAMPLE_FMT_NONE) return false;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = false;
  if (c && frame && packet) {
    c->sample_rate = rate;
    c->sample_fmt = fmt;
    av_channel_layout_default(&c->ch_layout, channels);
    if (bitRate) c->bit_rate = bitRate;
    c->time_base = AVRational{1, rate};
    if (avcodec_open2(c, codec, nullptr) == 0) {
      // A frame_size of 0 means the encoder takes frames of any length, so 1024 is then just a
      // step size.
      int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
      bool smallLast = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) || c->frame_size == 0;
      auto drain = [&]() {
        while (avcodec_receive_packet(c, packet) == 0) {
          out->bytes.insert(out->bytes.end(), packet->data, packet->data + packet->size);
          av_packet_unref(packet);
        }
      };
      ok = true;
      for (std::size_t done = 0; done < frames && ok; done += static_cast<std::size_t>(frameSize)) {
        int n = static_cast<int>(std::min<std::size_t>(frameSize, frames - done));
        // An encoder that needs full frames gets the last one filled up with silence. With 2500
        // samples and a frame size of 1024 the steps hold 1024, 1024 and 452, and the last is
        // padded with 572 zeros.
        int alloc = smallLast ? n : frameSize;
        // av_frame_get_buffer sizes the planes from these fields, and av_frame_unref below clears
        // them, so they are set again on every pass.
        frame->nb_samples = alloc;
        frame->format = fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        if (av_frame_get_buffer(frame, 0) < 0) {
          ok = false;
          break;
        }
        for (int i = 0; i < alloc; ++i) {
          for (int ch = 0; ch < channels; ++ch) {
            std::int16_t v = i < n ? samples[(done + i) * channels + ch] : 0;
            // Planar frames keep one plane per channel; interleaved ones keep all channels in
            // plane 0.
            if (fmt == AV_SAMPLE_FMT_S16P)
              reinterpret_cast<std::int16_t*>(frame->data[ch])[i] = v;
            else
              reinterpret_cast<std::int16_t*>(frame->data[0])[i * channels + ch] = v;
          }
        }
        // Counted in samples, to match the time base of 1/rate.
        frame->pts = static_cast<std::int64_t>(done);
        if (avcodec_send_frame(c, frame) < 0) ok = false;
        av_frame_unref(frame);
        drain();
      }
      if (ok) {
        // A null frame tells the encoder that the input has ended; the drain then collects the
        // packets it was still holding back, without which the end of the sound could be lost.
        avcodec_send_frame(c, nullptr);
        drain();
        out->blockAlign = c->block_align;
        out->bitsPerCodedSample = c->bits_per_coded_sample;
        out->frameSize = frameSize;
        if (c->extradata_size > 0) out->extradata.assign(c->extradata, c->extradata + c->extradata_size);
      }
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return ok;
}

// Low byte first, as RIFF wants, with higher bits dropped: 0x1234 becomes 34 12.
void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}
void PutTag(std::vector<std::uint8_t>& v, const char* tag) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(tag[i]));
}

std::vector<std::uint8_t> BuildWave(const WAVEFORMATEX& f, const std::vector<std::uint8_t>& extra,
                                    std::uint32_t sampleFrames, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> w;
  PutTag(w, "RIFF");
  Put32(w, 0);
  PutTag(w, "WAVE");
  PutTag(w, "fmt ");
  bool pcm = f.wFormatTag == WAVE_FORMAT_PCM;
  // The compressed layout adds a two-byte count after the 16 PCM bytes, hence 18, and then the
  // extra bytes themselves.
  Put32(w, pcm ? 16 : static_cast<std::uint32_t>(18 + extra.size()));
  Put16(w, f.wFormatTag);
  Put16(w, f.nChannels);
  Put32(w, f.nSamplesPerSec);
  Put32(w, f.nAvgBytesPerSec);
  Put16(w, f.nBlockAlign);
  Put16(w, f.wBitsPerSample);
  if (!pcm) {
    Put16(w, static_cast<std::uint32_t>(extra.size()));
    w.insert(w.end(), extra.begin(), extra.end());
    // Chunks start at even offsets; the pad byte is not counted in the chunk's size.
    if (w.size() & 1) w.push_back(0);
    // A block codec may pad its last block, so the data size alone does not give the exact length;
    // this chunk carries it.
    PutTag(w, "fact");
    Put32(w, 4);
    Put32(w, sampleFrames);
  }
  PutTag(w, "data");
  Put32(w, static_cast<std::uint32_t>(data.size()));
  w.insert(w.end(), data.begin(), data.end());
  if (w.size() & 1) w.push_back(0);
  // The RIFF size leaves out the first 8 bytes and is known only now. Three 8-bit mono samples
  // make 44 + 3 bytes, padded to 48, so 40 is stored here while the data chunk says 3.
  std::uint32_t riff = static_cast<std::uint32_t>(w.size() - 8);
  std::memcpy(&w[4], &riff, 4);
  return w;
}

}  // namespace

std::vector<std::uint8_t> EncodeWave(WaveCodec codec, const std::int16_t* samples, std::size_t frames, int channels,
                                     int rate) {
  if (channels < 1 || channels > 2 || rate <= 0) return {};
  WAVEFORMATEX f{};
  f.nChannels = static_cast<std::uint16_t>(channels);
  f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
  std::size_t count = frames * channels;
  if (codec == WaveCodec::Pcm8 || codec == WaveCodec::Pcm16) {
    bool eight = codec == WaveCodec::Pcm8;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.wBitsPerSample = eight ? 8 : 16;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    std::vector<std::uint8_t> data;
    data.reserve(count * (eight ? 1 : 2));
    for (std::size_t i = 0; i < count; ++i) {
      // 8-bit WAVE samples are unsigned with silence at 128: -32768 becomes 0, 0 becomes 128 and
      // 32767 becomes 255.
      if (eight)
        data.push_back(static_cast<std::uint8_t>((samples[i] >> 8) + 128));
      else
        Put16(data, static_cast<std::uint16_t>(samples[i]));
    }
    return BuildWave(f, {}, static_cast<std::uint32_t>(frames), data);
  }
  const char* name = nullptr;
  switch (codec) {
    case WaveCodec::MsAdpcm: name = "adpcm_ms"; f.wFormatTag = WAVE_FORMAT_ADPCM; break;
    case WaveCodec::ImaAdpcm: name = "adpcm_ima_wav"; f.wFormatTag = WAVE_FORMAT_IMA_ADPCM; break;
    case WaveCodec::Gsm610: name = "libgsm_ms"; f.wFormatTag = WAVE_FORMAT_GSM610; break;
    case WaveCodec::ALaw: name = "pcm_alaw"; f.wFormatTag = WAVE_FORMAT_ALAW; break;
    case WaveCodec::MuLaw: name = "pcm_mulaw"; f.wFormatTag = WAVE_FORMAT_MULAW; break;
    default: return {};
  }
  if (codec == WaveCodec::Gsm610 && (channels != 1 || rate != 8000)) return {};
  Encoded e;
  if (!Encode(avcodec_find_encoder_by_name(name), samples, frames, channels, rate, 0, &e)) return {};
  std::vector<std::uint8_t> extra = e.extradata;
  if (codec == WaveCodec::ALaw || codec == WaveCodec::MuLaw) {
    f.nBlockAlign = static_cast<std::uint16_t>(channels);
    f.wBitsPerSample = 8;
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    extra.clear();
  } else if (codec == WaveCodec::Gsm610) {
    // A 65-byte block holds 320 samples, so 8000 Hz takes 25 blocks a second, 25 * 65 = 1625
    // bytes. The extra bytes, 40 01, state the 320.
    f.nBlockAlign = 65;
    f.wBitsPerSample = 0;
    f.nAvgBytesPerSec = 1625;
    extra.clear();
    Put16(extra, 320);
  } else {
    f.nBlockAlign = static_cast<std::uint16_t>(e.blockAlign);
    f.wBitsPerSample = static_cast<std::uint16_t>(e.bitsPerCodedSample ? e.bitsPerCodedSample : 4);
    // Bytes per block times blocks per second, multiplied first in 64 bits so that it neither
    // overflows nor loses precision. A 1024-byte block of 2041 samples at 22050 Hz gives 11062.
    f.nAvgBytesPerSec = static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate) * e.blockAlign / e.frameSize);
  }
  return BuildWave(f, extra, static_cast<std::uint32_t>(frames), e.bytes);
}

bool HasMp3Encoder() { return avcodec_find_encoder_by_name("libmp3lame") != nullptr; }

std::vector<std::uint8_t> EncodeMpegAudio(const std::int16_t* samples, std::size_t frames, int channels, int rate,
                                          int kbps) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
  if (!codec) codec = avcodec_find_encoder_by_name("mp2");
  Encoded e;
  if (!Encode(codec, samples, frames, channels, rate, kbps * 1000, &e)) return {};
  return e.bytes;
}

std::vector<std::uint8_t> EncodeOggVorbis(const std::int16_t* samples, std::size_t frames, int channels, int rate,
                                          float quality) {
  std::vector<std::uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "ENCODER", "advgame");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  // A serial of its own per layout and length, so that files can be chained.
  ogg_stream_init(&os, static_cast<int>(0x5EED + channels * 131 + rate + frames));
  ogg_page og;
  ogg_packet op;
  // The page points into the stream's own storage, which later libogg calls reuse, so its bytes
  // are copied out at once.
  auto writePage = [&](const ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  // The three Vorbis headers must come first and in this order. The flush after them closes the
  // page even if it is not full, so that audio starts on a fresh one.
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  while (ogg_stream_flush(&os, &og) != 0) writePage(og);

  // Takes out the blocks that the samples so far complete. The analysis gets no packet of its own
  // because the bitrate manager hands out the packets; full pages are written as they arise.
  auto pump = [&]() {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og) != 0) writePage(og);
      }
    }
  };
  constexpr std::size_t kStep = 1024;
  for (std::size_t done = 0; done < frames; done += kStep) {
    std::size_t n = std::min(kStep, frames - done);
    float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i)
      for (int ch = 0; ch < channels; ++ch) buf[ch][i] = samples[(done + i) * channels + ch] / 32768.0f;
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    pump();
  }
  // A count of zero marks the end of the input, so the pump can take out the remaining blocks and
  // the final flush writes the last, partly filled page.
  vorbis_analysis_wrote(&vd, 0);
  pump();
  while (ogg_stream_flush(&os, &og) != 0) writePage(og);

  // The DSP state refers to vi, so vi is cleared last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace plat
