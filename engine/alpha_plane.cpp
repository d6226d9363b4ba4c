/*
 * Allocates an 8-bit plane and fills, copies and adds rectangles of it row by row. Creation makes
 * one zeroed block plus a table of row addresses; rows are packed without padding, so whole-plane
 * operations treat the values as one run of bytes. The plane-to-plane copies go through
 * PrepareCopy, which checks both planes and clips, and then work on the rows with memmove or an
 * SSE2 helper. Before creation and after Free the data pointer is null and the size 0, and the
 * fills and copies test these before touching memory.
 */
#include "engine/alpha_plane.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Largest plane accepted: the byte count must stay well inside an int.
constexpr long long kMaxPlaneBytes = 1LL << 30;

// Saturating add of n bytes: d = min(d + s, 255).
void AddSaturating(BYTE* d, const BYTE* s, int n) {
  int i = 0;
  // A row may start at any x, so loads and stores are the unaligned kind. The loop below takes the
  // last n % 16 bytes: n = 35 gives two blocks and three single bytes.
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_adds_epu8(a, b));
  }
  for (; i < n; ++i) {
    int v = d[i] + s[i];
    d[i] = static_cast<BYTE>(v > 255 ? 255 : v);
  }
}

// d = (s == match) ? value : s over n bytes.
void CopyMatching(BYTE* d, const BYTE* s, int n, BYTE match, BYTE value) {
  int i = 0;
  const __m128i m = _mm_set1_epi8(static_cast<char>(match));
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // eq holds 0xFF in matching bytes and 0 elsewhere, so the and/andnot pair picks value where it
    // matches and the source byte elsewhere: with match 127 and value 0, the bytes 126 127 become
    // 126 0.
    __m128i eq = _mm_cmpeq_epi8(x, m);
    __m128i r = _mm_or_si128(_mm_and_si128(eq, v), _mm_andnot_si128(eq, x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
  }
  for (; i < n; ++i) d[i] = s[i] == match ? value : s[i];
}

}  // namespace

CAlphaPlane::~CAlphaPlane() { Free(); }

int CAlphaPlane::Create(int w, int h) {
  if (m_Data) return 1;
  if (w <= 0 || h <= 0) return 2;
  // Computed in 64 bits so that a large w and h cannot overflow before the limit test. The 8 extra
  // bytes pay for the alignment shift below; a 4 x 3 plane asks for 4 * 5 + 8 = 28 bytes.
  long long bytes = static_cast<long long>(w) * (static_cast<long long>(h) + 2) + 8;
  if (bytes > kMaxPlaneBytes) return 2;
  void* block = std::calloc(static_cast<size_t>(bytes), 1);
  BYTE** rows = static_cast<BYTE**>(std::malloc(sizeof(BYTE*) * static_cast<size_t>(h)));
  if (!block || !rows) {
    std::free(block);
    std::free(rows);
    return 2;
  }
  // The values start at the next 8-byte boundary past the block's start.
  std::uintptr_t base = reinterpret_cast<std::uintptr_t>(block);
  // The shift is 1 to 8 bytes: 8 when base is already a multiple of 8, 3 when base % 8 is 5. The
  // data therefore never starts at the block's own address, which is why Free needs m_Block.
  BYTE* data = static_cast<BYTE*>(block) + ((base & ~static_cast<std::uintptr_t>(7)) + 8 - base);
  for (int y = 0; y < h; ++y) rows[y] = data + static_cast<size_t>(y) * static_cast<size_t>(w);
  // Members are set only once both allocations exist, so a failed call leaves the plane empty and
  // Create can be tried again.
  m_Block = block;
  m_Data = data;
  m_Rows = rows;
  m_Width = w;
  m_Height = h;
  return 0;
}

int CAlphaPlane::CreateFromBottomUp(int w, int h, const BYTE* src) {
  // A null source passes when the plane already exists, so that Create can answer 1. src is read
  // only after Create returned 0, and by then it cannot be null.
  if (!src && !m_Data) return 2;
  int code = Create(w, h);
  if (code != 0) return code;
  for (int y = 0; y < h; ++y) std::memcpy(m_Rows[y], src + static_cast<size_t>(h - 1 - y) * w, static_cast<size_t>(w));
  return 0;
}

int CAlphaPlane::CreateFromPixels(const BYTE* bgr, int w, int h) {
  if (!bgr && !m_Data) return 2;
  int code = Create(w, h);
  if (code != 0) return code;
  // Rounds the row length up to 4 bytes: w = 5 gives 15 + 3 = 18, masked down to 16.
  size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
  for (int y = 0; y < h; ++y) {
    const BYTE* s = bgr + stride * static_cast<size_t>(y);
    BYTE* d = m_Rows[y];
    for (int x = 0; x < w; ++x) d[x] = s[x * 3];
  }
  return 0;
}

int CAlphaPlane::Free() {
  std::free(m_Block);
  std::free(m_Rows);
  m_Block = nullptr;
  m_Rows = nullptr;
  m_Data = nullptr;
  m_Width = 0;
  m_Height = 0;
  return 0;
}

BYTE* CAlphaPlane::GetRow(int y) const {
  if (!m_Rows || y < 0 || y >= m_Height) return nullptr;
  return m_Rows[y];
}

int CAlphaPlane::SetData(const BYTE* src, unsigned size) {
  if (!m_Data) return 1;
  if (!src || static_cast<long long>(size) != static_cast<long long>(m_Width) * m_Height) return 2;
  std::memcpy(m_Data, src, size);
  return 0;
}

int CAlphaPlane::Fill(int value) {
  if (m_Data) std::memset(m_Data, value & 0xFF, static_cast<size_t>(m_Width) * static_cast<size_t>(m_Height));
  return 0;
}

int CAlphaPlane::FillRect(int x, int y, int w, int h, int value) {
  int cutX, cutY;
  // An empty plane has width and height 0, so ClipRect refuses it and the null m_Rows is not used.
  if (!ClipRect(m_Width, m_Height, x, y, w, h, cutX, cutY)) return 1;
  for (int row = 0; row < h; ++row) std::memset(m_Rows[y + row] + x, value & 0xFF, static_cast<size_t>(w));
  return 0;
}

int CAlphaPlane::PrepareCopy(int& dx, int& dy, int& w, int& h, const CAlphaPlane* src, int& sx, int& sy) const {
  if (!m_Data) return 2;
  if (!src || !src->m_Data) return 3;
  if (!ClipBlit(m_Width, m_Height, dx, dy, src->m_Width, src->m_Height, sx, sy, w, h)) return 4;
  return 0;
}

int CAlphaPlane::Blt(int dx, int dy, int w, int h, const CAlphaPlane* src, int sx, int sy, int mode) {
  int code = PrepareCopy(dx, dy, w, h, src, sx, sy);
  if (code != 0) return code;
  // The mode is tested after the planes and the clipping, so codes 2, 3 and 4 win over 1.
  if (mode != 0 && mode != 1) return 1;
  for (int row = 0; row < h; ++row) {
    BYTE* d = m_Rows[dy + row] + dx;
    const BYTE* s = src->m_Rows[sy + row] + sx;
    if (mode == 0) {
      std::memmove(d, s, static_cast<size_t>(w));
    } else {
      AddSaturating(d, s, w);
    }
  }
  return 0;
}

int CAlphaPlane::CopyReplace127(int dx, int dy, int w, int h, const CAlphaPlane* src, int sx, int sy, int value) {
  return CopyReplace(dx, dy, w, h, src, sx, sy, value, 127);
}

int CAlphaPlane::CopyReplace(int dx, int dy, int w, int h, const CAlphaPlane* src, int sx, int sy, int value,
                             int match) {
  int code = PrepareCopy(dx, dy, w, h, src, sx, sy);
  if (code != 0) return code;
  for (int row = 0; row < h; ++row) {
    CopyMatching(m_Rows[dy + row] + dx, src->m_Rows[sy + row] + sx, w, static_cast<BYTE>(match & 0xFF),
                 static_cast<BYTE>(value & 0xFF));
  }
  return 0;
}

int CAlphaPlane::ClipRect(int bw, int bh, int& x, int& y, int& w, int& h, int& cutX, int& cutY) {
  // 64-bit copies keep x + w from overflowing for extreme arguments. In a bitmap 10 wide, x = -3
  // and w = 8 become x = 0, w = 5 and cutX = 3.
  long long X = x, Y = y, W = w, H = h;
  if (W <= 0 || H <= 0 || bw <= 0 || bh <= 0 || X >= bw || Y >= bh || X + W - 1 < 0 || Y + H - 1 < 0) {
    w = 0;
    h = 0;
    return 0;
  }
  long long cx = 0, cy = 0;
  if (X < 0) {
    cx = -X;
    W = X + W;
    X = 0;
  }
  if (X + W > bw) W = bw - X;
  if (Y < 0) {
    cy = -Y;
    H = Y + H;
    Y = 0;
  }
  if (Y + H > bh) H = bh - Y;
  x = static_cast<int>(X);
  y = static_cast<int>(Y);
  w = static_cast<int>(W);
  h = static_cast<int>(H);
  cutX = static_cast<int>(cx);
  cutY = static_cast<int>(cy);
  return 1;
}

int CAlphaPlane::ClipBlit(int dstW, int dstH, int& dx, int& dy, int srcW, int srcH, int& sx, int& sy, int& w,
                          int& h) {
  // The offsets (u, v) of the blit whose destination and source pixels both
  // lie inside their bitmaps form one rectangle [u0, u1) x [v0, v1).
  long long u0 = std::max({0LL, -static_cast<long long>(dx), -static_cast<long long>(sx)});
  // With dstW = 10, srcW = 8, dx = -2, sx = 1 and w = 10, u0 is 2 and u1 is min(10, 12, 7) = 7, so
  // the result is dx = 0, sx = 3 and w = 5.
  long long u1 = std::min({static_cast<long long>(w), static_cast<long long>(dstW) - dx,
                           static_cast<long long>(srcW) - sx});
  long long v0 = std::max({0LL, -static_cast<long long>(dy), -static_cast<long long>(sy)});
  long long v1 = std::min({static_cast<long long>(h), static_cast<long long>(dstH) - dy,
                           static_cast<long long>(srcH) - sy});
  if (dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0 || u1 <= u0 || v1 <= v0) {
    w = 0;
    h = 0;
    return 0;
  }
  dx = static_cast<int>(dx + u0);
  dy = static_cast<int>(dy + v0);
  sx = static_cast<int>(sx + u0);
  sy = static_cast<int>(sy + v0);
  w = static_cast<int>(u1 - u0);
  h = static_cast<int>(v1 - v0);
  return 1;
}
