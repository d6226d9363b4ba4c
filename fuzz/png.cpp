// PNG reading: any bytes either decode to a picture whose rows can be read
// whole, or are refused leaving the image empty.
#include "fuzz/dib_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzDibDecode(data, size, 0);
}
