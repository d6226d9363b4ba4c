#include "engine/lzss.h"

#include <algorithm>
#include <cstring>

namespace lzss {
namespace {

// The decoder keeps no ring of its own: the output holds the history. The
// byte at ring position p was last written at output index
// op - ((kRingStart + op - p) mod 4096), where a distance of 0 means 4096;
// an index below 0 is a byte of the ring's initial zeros.
inline std::size_t Distance(std::size_t op, unsigned pos) {
  std::size_t d = (kRingStart + op - pos) & kRingMask;
  return d == 0 ? kRingSize : d;
}

// Copies one reference of `len` bytes from `dist` bytes back, through the
// zeros before the start of the output where it reaches there.
inline void CopyCareful(std::uint8_t* out, std::size_t op, std::size_t dist, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    std::size_t at = op + i;
    out[at] = at >= dist ? out[at - dist] : 0;
  }
}

}  // namespace

std::size_t Decode(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize) {
  std::size_t ip = 0, op = 0;
  // A flag group takes at most 17 input bytes and writes at most 8 x 18
  // bytes; the fast loop runs whole groups while both fit, and copies every
  // far reference as one fixed 18-byte move (the bytes past its length are
  // overwritten by what follows).
  constexpr std::size_t kGroupIn = 17, kGroupOut = 8 * kMaxMatch;
  while (inSize - ip >= kGroupIn && outSize - op >= kGroupOut) {
    unsigned flags = in[ip++];
    if (flags == 0xFF) {  // eight literals
      std::memcpy(out + op, in + ip, 8);
      ip += 8;
      op += 8;
      continue;
    }
    for (int k = 0; k < 8; ++k, flags >>= 1) {
      if (flags & 1) {
        out[op++] = in[ip++];
        continue;
      }
      unsigned b0 = in[ip], b1 = in[ip + 1];
      ip += 2;
      unsigned pos = b0 | ((b1 & 0xF0u) << 4);
      std::size_t len = (b1 & 0x0Fu) + kMinMatch;
      std::size_t dist = Distance(op, pos);
      std::uint8_t* dst = out + op;
      if (dist > op) {
        CopyCareful(out, op, dist, len);
      } else if (dist >= kMaxMatch) {
        std::memcpy(dst, dst - dist, kMaxMatch);
      } else {
        const std::uint8_t* src = dst - dist;  // overlapping: byte by byte
        for (std::size_t i = 0; i < len; ++i) dst[i] = src[i];
      }
      op += len;
    }
  }
  // The tail: every item checked against both ends.
  while (ip < inSize && op < outSize) {
    unsigned flags = in[ip++];
    for (int k = 0; k < 8 && op < outSize; ++k, flags >>= 1) {
      if (flags & 1) {
        if (ip >= inSize) return op;
        out[op++] = in[ip++];
        continue;
      }
      if (inSize - ip < 2) return op;
      unsigned b0 = in[ip], b1 = in[ip + 1];
      ip += 2;
      unsigned pos = b0 | ((b1 & 0xF0u) << 4);
      std::size_t len = std::min<std::size_t>((b1 & 0x0Fu) + kMinMatch, outSize - op);
      CopyCareful(out, op, Distance(op, pos), len);
      op += len;
    }
  }
  return op;
}

namespace {

constexpr std::size_t kMaxDistance = kRingSize - 1;
constexpr unsigned kHashBits = 15;

class Encoder {
 public:
  Encoder(const std::uint8_t* data, std::size_t size, const EncodeOptions& options)
      : m_Options(options), m_Head(std::size_t{1} << kHashBits, -1), m_Prev(kRingSize, -1) {
    // The text is preceded by the ring's initial zeros, which references may
    // reach: buffer index kRingSize is the first byte of the text.
    m_Buf.assign(kRingSize, 0);
    m_Buf.insert(m_Buf.end(), data, data + size);
    m_Out.reserve(size + size / 8 + 16);
  }

  std::vector<std::uint8_t> Run() {
    const std::size_t n = m_Buf.size();
    std::size_t i = kRingSize;
    // Positions of the zero prefix farther back than the window are never
    // reachable; start inserting at the first one that is.
    m_NextInsert = kRingSize - kMaxDistance;
    Match cur = FindAt(i);
    while (i < n) {
      if (cur.len < kMinMatch) {
        Literal(m_Buf[i]);
        ++i;
        if (i < n) cur = FindAt(i);
        continue;
      }
      if (m_Options.lazy && cur.len < kMaxMatch && i + 1 < n) {
        Match next = FindAt(i + 1);
        if (next.len > cur.len) {
          Literal(m_Buf[i]);
          ++i;
          cur = next;
          continue;
        }
      }
      Reference(cur);
      i += cur.len;
      if (i < n) cur = FindAt(i);
    }
    return std::move(m_Out);
  }

 private:
  struct Match {
    std::size_t len = 0;
    std::size_t pos = 0;  // buffer index of the source
  };

  unsigned Hash(std::size_t p) const {
    return ((unsigned(m_Buf[p]) << 10) ^ (unsigned(m_Buf[p + 1]) << 5) ^ m_Buf[p + 2]) & ((1u << kHashBits) - 1);
  }

  void InsertUpTo(std::size_t end) {
    for (; m_NextInsert < end; ++m_NextInsert) {
      if (m_NextInsert + 2 >= m_Buf.size()) continue;
      unsigned h = Hash(m_NextInsert);
      m_Prev[m_NextInsert & kRingMask] = m_Head[h];
      m_Head[h] = static_cast<std::int64_t>(m_NextInsert);
    }
  }

  Match FindAt(std::size_t i) {
    InsertUpTo(i);
    Match best;
    std::size_t maxLen = std::min<std::size_t>(kMaxMatch, m_Buf.size() - i);
    if (maxLen < kMinMatch) return best;
    const std::uint8_t* here = m_Buf.data() + i;
    std::int64_t c = m_Head[Hash(i)];
    int depth = m_Options.chainDepth;
    while (c >= 0 && depth-- > 0) {
      std::size_t cand = static_cast<std::size_t>(c);
      if (i - cand > kMaxDistance) break;
      const std::uint8_t* there = m_Buf.data() + cand;
      // best.len < maxLen here: a candidate that cannot beat the best fails on
      // that byte first.
      if (there[best.len] == here[best.len]) {
        std::size_t len = 0;
        while (len < maxLen && there[len] == here[len]) ++len;
        if (len > best.len) {
          best.len = len;
          best.pos = cand;
          if (len == maxLen) break;
        }
      }
      c = m_Prev[cand & kRingMask];
    }
    return best;
  }

  void NextItem() {
    if (m_Bit == 8) {
      m_FlagAt = m_Out.size();
      m_Out.push_back(0);
      m_Bit = 0;
    }
  }

  void Literal(std::uint8_t b) {
    NextItem();
    m_Out[m_FlagAt] = static_cast<std::uint8_t>(m_Out[m_FlagAt] | (1u << m_Bit));
    ++m_Bit;
    m_Out.push_back(b);
  }

  void Reference(const Match& m) {
    NextItem();
    ++m_Bit;
    // Buffer index q holds the byte written to ring position (q - 18) mod 4096.
    unsigned ring = static_cast<unsigned>((m.pos + kRingStart - kRingSize) & kRingMask);
    m_Out.push_back(static_cast<std::uint8_t>(ring & 0xFF));
    m_Out.push_back(static_cast<std::uint8_t>(((ring >> 4) & 0xF0) | (m.len - kMinMatch)));
  }

  EncodeOptions m_Options;
  std::vector<std::uint8_t> m_Buf;
  std::vector<std::int64_t> m_Head;
  std::vector<std::int64_t> m_Prev;
  std::size_t m_NextInsert = 0;
  std::vector<std::uint8_t> m_Out;
  std::size_t m_FlagAt = 0;
  unsigned m_Bit = 8;
};

}  // namespace

std::vector<std::uint8_t> Encode(const std::uint8_t* data, std::size_t size, const EncodeOptions& options) {
  if (size == 0) return {};
  return Encoder(data, size, options).Run();
}

}  // namespace lzss
