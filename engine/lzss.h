// LZSS as the archives store it: a 4096-byte ring that starts filled with
// zeros, written from position 4078; matches of 3 to 18 bytes. A flag byte
// announces the next eight items, least significant bit first: 1 = one
// literal byte, 0 = a two-byte reference b0, b1 with ring position
// b0 | ((b1 & 0xF0) << 4) and length (b1 & 0x0F) + 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lzss {

constexpr std::uint32_t kRingSize = 4096;
constexpr std::uint32_t kRingMask = kRingSize - 1;
constexpr std::uint32_t kRingStart = 4078;  // first write position
constexpr std::uint32_t kMinMatch = 3;
constexpr std::uint32_t kMaxMatch = 18;

// Decodes `in` into out[0 .. outSize). Stops at the end of either buffer and
// never reads or writes past them. Returns the number of bytes written:
// outSize for a complete stream, less when the stream ran out early.
std::size_t Decode(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize);

struct EncodeOptions {
  // Candidates tried per position along the hash chain.
  int chainDepth = 64;
  // Defer a match by one byte when the next position has a longer one.
  bool lazy = true;
};

// Encodes `size` bytes into a stream that Decode turns back into them.
// Back-references are found through hash chains over the last 4095 bytes
// (and the zeros the ring starts with).
std::vector<std::uint8_t> Encode(const std::uint8_t* data, std::size_t size, const EncodeOptions& options = {});

}  // namespace lzss
