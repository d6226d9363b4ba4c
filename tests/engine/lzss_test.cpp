#include "engine/lzss.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The scheme exactly as stored data defines it, one byte at a time through a
// real 4096-byte ring: the yardstick for both the fast decoder and the encoder.
Bytes RingDecode(const Bytes& in, std::size_t unpacked) {
  std::uint8_t ring[4096] = {};
  unsigned w = 4078;
  Bytes out;
  std::size_t ip = 0;
  while (out.size() < unpacked && ip < in.size()) {
    unsigned flags = in[ip++];
    for (int k = 0; k < 8 && out.size() < unpacked; ++k, flags >>= 1) {
      if (flags & 1) {
        if (ip >= in.size()) return out;
        out.push_back(in[ip]);
        ring[w] = in[ip++];
        w = (w + 1) & 4095;
      } else {
        if (ip + 2 > in.size()) return out;
        unsigned pos = in[ip] | ((in[ip + 1] & 0xF0u) << 4);
        unsigned len = (in[ip + 1] & 0x0Fu) + 3;
        ip += 2;
        for (unsigned j = 0; j < len && out.size() < unpacked; ++j) {
          std::uint8_t b = ring[(pos + j) & 4095];
          out.push_back(b);
          ring[w] = b;
          w = (w + 1) & 4095;
        }
      }
    }
  }
  return out;
}

Bytes Decode(const Bytes& in, std::size_t unpacked, std::size_t* produced = nullptr) {
  // Exact-size buffers, so that the sanitizers see any write past the end.
  Bytes out(unpacked, 0xCD);
  std::size_t n = lzss::Decode(in.data(), in.size(), out.data(), out.size());
  if (produced) *produced = n;
  out.resize(n);
  return out;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct HandCase {
  const char* what;
  Bytes stream;
  std::size_t unpacked;
  Bytes expected;
};

TEST(LzssDecode, HandMadeStreams) {
  const HandCase cases[] = {
      {"eight literals", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 8, Str("abcdefgh")},
      // First flag 0x00, reference (0x00, 0xFF): 18 bytes from ring position 0xF00, all zeros.
      {"reference into the initial zeros", {0x00, 0x00, 0xFF}, 18, Bytes(18, 0)},
      // "abc" lands at 4078..4080; a reference to 0xFEE, length 3, repeats it.
      {"reference to written bytes", {0x07, 'a', 'b', 'c', 0xEE, 0xF0}, 6, Str("abcabc")},
      // A reference overlapping the bytes it produces.
      {"overlapping reference", {0x01, 'a', 0xEE, 0xF2}, 6, Str("aaaaaa")},
      // From 4076: two initial zeros, then the bytes just written.
      {"reference from zeros into written bytes", {0x03, 'x', 'y', 0xEC, 0xF1}, 6, Bytes{'x', 'y', 0, 0, 'x', 'y'}},
      // Length 18 but only 4 more bytes wanted: stops at the unpacked size.
      {"reference past the unpacked size", {0x01, 'q', 0xEE, 0xFF}, 5, Str("qqqqq")},
      // Bytes after the unpacked size are ignored.
      {"stream longer than needed", {0xFF, 'a', 'b', 'c', 'd'}, 2, Str("ab")},
      {"nothing wanted", {0xFF, 'a'}, 0, {}},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t produced = 0;
    EXPECT_EQ(Decode(c.stream, c.unpacked, &produced), c.expected);
    EXPECT_EQ(produced, c.unpacked);
    EXPECT_EQ(RingDecode(c.stream, c.unpacked), c.expected);
  }
}

TEST(LzssDecode, StreamsThatRunOutReportTheBytesWritten) {
  const struct {
    const char* what;
    Bytes stream;
    std::size_t unpacked, produced;
  } cases[] = {
      {"empty stream", {}, 10, 0},
      {"flag byte only", {0xFF}, 10, 0},
      {"literals run out", {0xFF, 'a', 'b'}, 10, 2},
      {"reference cut after one byte", {0x01, 'a', 0xEE}, 10, 1},
      {"group ends, no next flag", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 9, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t produced = 99;
    Decode(c.stream, c.unpacked, &produced);
    EXPECT_EQ(produced, c.produced);
  }
}

// The fast paths (whole groups, fixed 18-byte copies) against the ring, on
// random streams: every byte sequence is a valid stream.
TEST(LzssDecode, AgreesWithTheRingOnRandomStreams) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; ++round) {
    std::size_t inSize = rng() % 3000;
    Bytes in(inSize);
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    // Bias some rounds to references (flag bits 0) and short distances.
    if (round % 3 == 0)
      for (std::size_t i = 0; i < in.size(); i += 17) in[i] &= 0x11;
    std::size_t unpacked = rng() % 20000;
    SCOPED_TRACE(round);
    std::size_t produced = 0;
    Bytes fast = Decode(in, unpacked, &produced);
    Bytes ring = RingDecode(in, unpacked);
    ASSERT_EQ(fast, ring);
    EXPECT_EQ(produced, ring.size());
  }
}

std::size_t CountReferences(const Bytes& stream, std::size_t unpacked) {
  std::size_t refs = 0, ip = 0, out = 0;
  while (ip < stream.size() && out < unpacked) {
    unsigned flags = stream[ip++];
    for (int k = 0; k < 8 && out < unpacked && ip < stream.size(); ++k, flags >>= 1) {
      if (flags & 1) {
        ++ip;
        ++out;
      } else {
        out += (stream[ip + 1] & 0x0F) + 3;
        ip += 2;
        ++refs;
      }
    }
  }
  return refs;
}

// 24-bit pixels like a game picture: a flat colour-key background, banded
// gradients, and a noisy patch.
Bytes PictureLike(std::size_t w, std::size_t h, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes img(w * h * 3);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img[(y * w + x) * 3];
      if (x < w / 3) {
        p[0] = 0, p[1] = 255, p[2] = 0;
      } else if (x < w - w / 6) {
        p[0] = static_cast<std::uint8_t>(x / 8 * 5);
        p[1] = static_cast<std::uint8_t>(y / 4 * 3);
        p[2] = 128;
      } else {
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(rng());
      }
    }
  return img;
}

TEST(LzssEncode, RoundTripsThroughTheRing) {
  std::mt19937 rng(99);
  Bytes random(10000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  Bytes text;
  for (int i = 0; i < 400; ++i) {
    std::string line = "line " + std::to_string(i % 37) + ": the quick brown fox\r\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  // A block repeated exactly 4095 and 4096 bytes later: at and past the window.
  Bytes far(12000);
  for (std::size_t i = 0; i < 4096; ++i) far[i] = static_cast<std::uint8_t>(rng());
  for (std::size_t i = 4096; i < far.size(); ++i) far[i] = far[i - 4095 - (i / 6000)];
  const struct {
    const char* what;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"one byte", {'z'}},
      {"zeros", Bytes(5000, 0)},
      {"random", random},
      {"text", text},
      {"far repeats", far},
      {"picture", PictureLike(160, 120, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool lazy : {false, true}) {
      lzss::EncodeOptions options;
      options.lazy = lazy;
      Bytes stream = lzss::Encode(c.data.data(), c.data.size(), options);
      ASSERT_EQ(RingDecode(stream, c.data.size()), c.data);
      ASSERT_EQ(Decode(stream, c.data.size()), c.data);
    }
  }
}

TEST(LzssEncode, FindsBackReferences) {
  // A run: one literal, then references that overlap what they produce.
  Bytes run(100, 'a');
  Bytes s = lzss::Encode(run.data(), run.size());
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s[0] & 3, 1);  // literal, then a reference
  EXPECT_EQ(s[1], 'a');
  EXPECT_EQ(s[2], 0xEE);   // ring position 4078, where the 'a' went
  EXPECT_EQ(s[3], 0xFF);   // length 18
  EXPECT_LT(s.size(), 20u);

  // Leading zeros come from the ring's initial zeros.
  Bytes zeros(18, 0);
  Bytes z = lzss::Encode(zeros.data(), zeros.size());
  ASSERT_EQ(z.size(), 3u);
  EXPECT_EQ(z[0] & 1, 0);
  EXPECT_EQ(z[2] & 0x0F, 15);

  // Repetitive text and a picture compress well, by references.
  std::string t;
  for (int i = 0; i < 200; ++i) t += "<KW>message " + std::to_string(i % 10) + "\r\n";
  Bytes text(t.begin(), t.end());
  Bytes ts = lzss::Encode(text.data(), text.size());
  EXPECT_LT(ts.size(), text.size() / 4);
  EXPECT_GT(CountReferences(ts, text.size()), text.size() / 20);
  Bytes pic = PictureLike(256, 64, 3);
  Bytes ps = lzss::Encode(pic.data(), pic.size());
  EXPECT_LT(ps.size(), pic.size() / 2);
  EXPECT_GT(CountReferences(ps, pic.size()), pic.size() / 100);
}

}  // namespace
