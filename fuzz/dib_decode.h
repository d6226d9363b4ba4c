// The check both picture-reading fuzz targets make: any bytes either decode
// to a picture whose rows (colour and alpha) can be read whole, or are
// refused leaving the image and its alpha plane empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/dib.h"

inline int FuzzDibDecode(const std::uint8_t* data, std::size_t size, int isBmp) {
  CDIB image;
  int code = image.Decode(data, 0, static_cast<unsigned>(size), isBmp);
  if (code == 0) {
    unsigned sum = 0;
    for (int y = 0; y < image.GetImageHeight(); ++y) {
      const BYTE* row = image.GetRow(y);
      const BYTE* alpha = image.GetAlphaPlane()->GetRow(y);
      for (int x = 0; x < image.GetImageWidth(); ++x) sum += row[x * 3] + row[x * 3 + 2] + alpha[x];
    }
    volatile unsigned sink = sum;
    (void)sink;
  } else if (image.IsCreated() || image.GetAlphaPlane()->IsCreated()) {
    __builtin_trap();
  }
  return 0;
}
