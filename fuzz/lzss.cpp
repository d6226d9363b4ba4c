// LZSS decoding of arbitrary streams, checked byte for byte against a plain
// ring decoder, and the encoder's round trip over the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/lzss.h"

namespace {

// Serves as the plain model that lzss::Decode is compared with. Input that ends inside an item is
// no error: the bytes decoded so far are returned, and their count must match too.
std::vector<std::uint8_t> RingDecode(const std::uint8_t* in, std::size_t inSize, std::size_t unpacked) {
  std::uint8_t ring[4096] = {};
  // The longest match is 15 + 3 = 18 bytes, and writing starts that far before the ring's end:
  // 4096 - 18 = 4078.
  unsigned w = 4078;
  std::vector<std::uint8_t> out;
  std::size_t ip = 0;
  while (out.size() < unpacked && ip < inSize) {
    unsigned flags = in[ip++];
    for (int k = 0; k < 8 && out.size() < unpacked; ++k, flags >>= 1) {
      if (flags & 1) {
        if (ip >= inSize) return out;
        out.push_back(in[ip]);
        ring[w] = in[ip++];
        w = (w + 1) & 4095;
      } else {
        if (ip + 2 > inSize) return out;
        // The second byte's high nibble supplies position bits 8 to 11, its low nibble the length:
        // 0x34 0x52 gives position 0x534 and length 5.
        unsigned pos = in[ip] | ((in[ip + 1] & 0xF0u) << 4);
        unsigned len = (in[ip + 1] & 0x0Fu) + 3;
        ip += 2;
        for (unsigned j = 0; j < len && out.size() < unpacked; ++j) {
          // Read one byte at a time, because a match may run into bytes it has itself just
          // written.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes give the unpacked size (little-endian, up to 64 KB).
  std::size_t unpacked = data[0] | (std::size_t{data[1]} << 8);
  const std::uint8_t* in = data + 2;
  std::size_t inSize = size - 2;

  std::vector<std::uint8_t> out(unpacked);
  std::size_t n = lzss::Decode(in, inSize, out.data(), out.size());
  std::vector<std::uint8_t> ring = RingDecode(in, inSize, unpacked);
  if (n != ring.size() || (n && std::memcmp(out.data(), ring.data(), n) != 0)) std::abort();

  std::vector<std::uint8_t> packed = lzss::Encode(in, inSize);
  std::vector<std::uint8_t> back(inSize);
  // The encoder has no reference output; only an exact round trip is demanded of it.
  if (lzss::Decode(packed.data(), packed.size(), back.data(), back.size()) != inSize) std::abort();
  if (inSize && std::memcmp(back.data(), in, inSize) != 0) std::abort();
  return 0;
}
