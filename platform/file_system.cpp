/*
 * Implements file access on POSIX calls for Shift-JIS game paths. A path is first split into
 * components and resolved against what is on disk at that moment, so the same path can resolve
 * differently after a file is created or renamed. The free functions and ReadFile::Open go through
 * this resolution, and whole-file reading is built on ReadFile. The containment check looks at the
 * text alone and is not applied by the other functions, so callers must run it themselves on
 * outside paths.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text_encoding.h"

namespace plat {
namespace {

// Splits a game path at "\" and "/" (never inside a double-byte character).
std::vector<std::string> SplitGamePath(const std::string& p, bool& absolute) {
  std::vector<std::string> parts;
  std::string cur;
  absolute = !p.empty() && (p[0] == '\\' || p[0] == '/');
  for (size_t i = 0; i < p.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    // The second byte of a Shift-JIS character can be 0x5C, the code of "\": 0x95 0x5C is one
    // character. Taking both bytes together keeps it whole. A lead byte that ends the string has
    // no partner and is appended like a plain byte.
    if (IsSjisLeadByte(c) && i + 1 < p.size()) {
      cur += p[i];
      cur += p[++i];
      continue;
    }
    if (c == '\\' || c == '/') {
      // Empty components are dropped, so doubled and trailing separators make no difference:
      // "a\\b\" gives "a" and "b".
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
      continue;
    }
    cur += static_cast<char>(c);
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Compares byte by byte and folds just A-Z. The bytes of multi-byte UTF-8 characters are 0x80 or
// above, so they must match exactly.
bool EqualsIgnoreAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Any stat failure counts as missing, including a link whose target is gone.
bool Exists(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring ASCII case, or "".
std::string FindIgnoringCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    // If several names differ just by case, the first one readdir returns wins, and that order is
    // not defined.
    if (EqualsIgnoreAsciiCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

// Builds the path from left to right, so each lookup searches the folder already corrected. With
// "data/bgm" on disk, "Data\BGM" first becomes "data", then "data/bgm". An exact match is taken
// before the folder is scanned.
std::string ResolvePath(const std::string& gamePath) {
  bool absolute = false;
  std::vector<std::string> parts = SplitGamePath(gamePath, absolute);
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name = SjisToUtf8(parts[i]);
    std::string candidate = out + name;
    if (name != "." && name != ".." && !Exists(candidate)) {
      // Under a parent that does not exist the scan finds nothing, and the converted name stays as
      // written.
      std::string match = FindIgnoringCase(out.empty() ? "." : out, name);
      if (!match.empty()) candidate = out + match;
    }
    out = candidate;
    if (i + 1 < parts.size()) out += "/";
  }
  if (out.empty()) out = absolute ? "/" : ".";
  return out;
}

bool IsContainedRelativePath(const std::string& gamePath) {
  if (gamePath.empty()) return false;
  if (gamePath[0] == '\\' || gamePath[0] == '/') return false;
  if (gamePath.size() >= 2 && gamePath[1] == ':') return false;
  bool absolute = false;
  // Uses the same splitting as ResolvePath, so both see the same components. Whole components are
  // compared: "a..b" passes, "a\..\b" does not.
  for (const std::string& part : SplitGamePath(gamePath, absolute)) {
    if (part == "..") return false;
    if (part.find(':') != std::string::npos) return false;
  }
  return true;
}

bool FileExists(const std::string& gamePath) {
  struct stat st;
  return ::stat(ResolvePath(gamePath).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& gamePath) {
  struct stat st;
  return ::stat(ResolvePath(gamePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Walks the resolved path and tries each prefix as it reaches a "/" or the end: "a/b" tries "a",
// then "a/b".
bool CreateDirectories(const std::string& gamePath) {
  std::string native = ResolvePath(gamePath);
  std::string cur;
  for (size_t i = 0; i <= native.size(); ++i) {
    if (i == native.size() || native[i] == '/') {
      if (!cur.empty() && cur != "/" && !Exists(cur)) {
        // EEXIST is accepted because something else may create the folder between the check and
        // mkdir. If a plain file has the name, the final DirectoryExists returns false.
        if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
      }
    }
    if (i < native.size()) cur += native[i];
  }
  return DirectoryExists(gamePath);
}

bool ReadWholeFile(const std::string& gamePath, std::vector<std::uint8_t>& out, std::uint64_t maxBytes) {
  ReadFile f;
  if (!f.Open(gamePath)) return false;
  if (f.Size() > maxBytes) return false;
  // The limit is checked before this allocation. Reading into a local buffer and swapping at the
  // end is what keeps `out` unchanged on failure.
  std::vector<std::uint8_t> data(static_cast<size_t>(f.Size()));
  if (!data.empty() && !f.ReadAt(0, data.data(), data.size())) return false;
  out.swap(data);
  return true;
}

bool WriteFileAtomic(const std::string& gamePath, const void* data, std::size_t size) {
  std::string target = ResolvePath(gamePath);
  // The temporary file lies in the target's folder because rename cannot cross file systems. The
  // process id keeps two processes writing the same target apart.
  std::string temp = target + ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  std::size_t left = size;
  bool ok = true;
  while (left > 0) {
    // write may take fewer bytes than asked, so the loop advances by what was accepted.
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // incomplete contents.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable.
  std::string dir = target.substr(0, target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/'));
  // A failure from here on does not change the result, since the target already has its new
  // contents.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool RemoveFile(const std::string& gamePath) { return ::unlink(ResolvePath(gamePath).c_str()) == 0; }

// A folder that cannot be opened gives an empty list, just like an empty one. Subfolders are
// listed too, and the order is that of readdir.
std::vector<std::string> ListDirectory(const std::string& gamePath) {
  std::vector<std::string> names;
  DIR* d = ::opendir(ResolvePath(gamePath).c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.push_back(Utf8ToSjis(e->d_name));
  }
  ::closedir(d);
  return names;
}

// The previous file is closed first, so a failed Open leaves the object closed.
bool ReadFile::Open(const std::string& gamePath) {
  Close();
  std::string native = ResolvePath(gamePath);
  std::FILE* f = std::fopen(native.c_str(), "rb");
  if (!f) return false;
  struct stat st;
  // fopen can succeed on a directory when reading, so the type is checked on the open handle.
  if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return false;
  }
  file_ = f;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void ReadFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
}

bool ReadFile::Seek(std::uint64_t offset) {
  return file_ && ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::size_t ReadFile::Read(void* buffer, std::size_t bytes) {
  if (!file_) return 0;
  return std::fread(buffer, 1, bytes, file_);
}

bool ReadFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t bytes) {
  // Written as a subtraction so that offset + bytes cannot overflow; the first test keeps size_ -
  // offset from wrapping. With size 100 and offset 90, 20 bytes are refused because 20 > 10.
  if (!file_ || offset > size_ || bytes > size_ - offset) return false;
  if (!Seek(offset)) return false;
  return Read(buffer, bytes) == bytes;
}

}  // namespace plat
