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

std::string NativePath(const std::string& gamePath) {
  std::string out;
  out.reserve(gamePath.size());
  for (size_t i = 0; i < gamePath.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(gamePath[i]);
    if (IsSjisLeadByte(c) && i + 1 < gamePath.size()) {
      out += gamePath[i];
      out += gamePath[++i];
      continue;
    }
    out += (c == '\\') ? '/' : static_cast<char>(c);
  }
  return SjisToUtf8(out);
}

}  // namespace plat
