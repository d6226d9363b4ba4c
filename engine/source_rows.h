// Rows of a source rectangle read while a surface is written. When the
// source lies in the pixels being written, the caller asks for the rows to
// be read from a copy made before anything is written.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/alpha_plane.h"

// Whether two w x h rectangles, at (ax, ay) and at (bx, by), share a pixel.
inline bool RectsOverlap(int ax, int ay, int bx, int by, int w, int h) {
  return !(ax + w <= bx || bx + w <= ax || ay + h <= by || by + h <= ay);
}

class SourceRows {
 public:
  // h rows of w pixels of bpp bytes from `base`, `pitch` bytes apart; with
  // `copyFirst` they are copied now and read from the copy.
  SourceRows(const BYTE* base, int pitch, int w, int h, int bpp, bool copyFirst) : base_(base), pitch_(pitch) {
    if (!copyFirst) return;
    size_t rowBytes = static_cast<size_t>(w) * bpp;
    copy_.resize(rowBytes * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) std::memcpy(&copy_[rowBytes * y], base_ + static_cast<long long>(y) * pitch, rowBytes);
    base_ = copy_.data();
    pitch_ = static_cast<int>(rowBytes);
  }
  SourceRows(const SourceRows&) = delete;
  SourceRows& operator=(const SourceRows&) = delete;

  const BYTE* Row(int y) const { return base_ + static_cast<long long>(y) * pitch_; }

 private:
  const BYTE* base_;
  int pitch_;
  std::vector<BYTE> copy_;
};
