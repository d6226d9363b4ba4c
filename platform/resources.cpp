/*
 * Keeps a process-wide map from id to Shift-JIS text, filled by one function and copied out by
 * another, both under g_mutex.
 */
#include "platform/resources.h"

#include <map>
#include <mutex>

#include "platform/text_encoding.h"

namespace plat {
namespace {
std::mutex g_mutex;
std::map<int, std::string>& Table() {
  static std::map<int, std::string> t;
  return t;
}
}  // namespace

void SetStringResource(int id, const std::string& textSjis) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Table()[id] = textSjis;
}

std::string LoadStringResource(int id, std::size_t bufferSize) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Table().find(id);
  if (it == Table().end() || bufferSize == 0) return {};
  std::string s = it->second;
  if (s.size() > bufferSize - 1) {
    // Cut on a character boundary.
    size_t keep = 0;
    // Whole characters only: with bufferSize 5, a one-byte character and then two-byte ones, keep
    // stops at 3, because the next would end at 5, past the limit of 4.
    for (size_t i = 0; i < bufferSize - 1;) {
      size_t len = (IsSjisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
      if (i + len > bufferSize - 1) break;
      i += len;
      keep = i;
    }
    s.resize(keep);
  }
  return s;
}

void* LoadIconResource(int id) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)); }

}  // namespace plat
