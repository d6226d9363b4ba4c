#include "platform/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace plat {
namespace {

// One converter per direction, created on first use and guarded, since iconv
// descriptors keep state.
struct Converter {
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  iconv_t cd;
  std::mutex mutex;
};

// Converts with iconv; on an invalid or unconvertible sequence, appends
// `replacement`, skips `skipOnError` bytes (or one character) and goes on.
bool Convert(Converter& conv, std::string_view in, std::string& out, std::string_view replacement, bool sjisInput) {
  out.clear();
  if (conv.cd == reinterpret_cast<iconv_t>(-1)) {
    out.assign(in);
    return false;
  }
  std::lock_guard<std::mutex> lock(conv.mutex);
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  bool exact = true;
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char buf[1024];
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof(buf);
    size_t r = iconv(conv.cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: replace one character and continue.
    exact = false;
    out.append(replacement);
    size_t skip = 1;
    unsigned char c = static_cast<unsigned char>(*src);
    if (sjisInput) {
      if (IsSjisLeadByte(c) && srcLeft >= 2) skip = 2;
    } else {
      if (c >= 0xF0) skip = 4;
      else if (c >= 0xE0) skip = 3;
      else if (c >= 0xC0) skip = 2;
      if (skip > srcLeft) skip = srcLeft;
    }
    src += skip;
    srcLeft -= skip;
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = buf;
  size_t dstLeft = sizeof(buf);
  iconv(conv.cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, static_cast<size_t>(dst - buf));
  return exact;
}

Converter& ToUtf8() {
  static Converter c("UTF-8", "CP932");
  return c;
}
Converter& ToSjis() {
  static Converter c("CP932", "UTF-8");
  return c;
}

}  // namespace

std::string SjisToUtf8(std::string_view sjis) {
  std::string out;
  Convert(ToUtf8(), sjis, out, "\xEF\xBF\xBD", true);
  return out;
}

std::string Utf8ToSjis(std::string_view utf8) {
  std::string out;
  Convert(ToSjis(), utf8, out, "?", false);
  return out;
}

bool Utf8ToSjisExact(std::string_view utf8, std::string& out) { return Convert(ToSjis(), utf8, out, "?", false); }

}  // namespace plat
