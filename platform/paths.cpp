#include "platform/paths.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/text_encoding.h"

namespace plat {

std::string CurrentDirectoryGamePath() {
  std::vector<char> buf(PATH_MAX + 1);
  if (!::getcwd(buf.data(), buf.size())) return {};
  std::string sjis;
  if (!Utf8ToSjisExact(buf.data(), sjis)) return {};
  for (char& c : sjis) {
    // '/' never appears as a trail byte in Shift-JIS, so a plain swap is safe.
    if (c == '/') c = '\\';
  }
  return sjis;
}

}  // namespace plat
