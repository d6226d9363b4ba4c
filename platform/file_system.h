// Files and paths. Game paths are Shift-JIS with "\" separators, as the data
// and the engine write them; this layer maps them to the machine's paths:
// "\" becomes "/", each component is matched without regard to ASCII case
// against what exists (data made on a case-insensitive system), and the text
// is converted to UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

// The machine path for a game path. Components that exist with another case
// are replaced by the existing name; the rest are converted as they stand
// (so the result also names files about to be created).
std::string ResolvePath(const std::string& gamePath);

// True for a relative game path that stays inside its base folder: not empty,
// no leading "\" or "/", no drive letter ("C:"), no ".." component. Paths that
// come from outside data (scripts, saves, tables) must pass this before use.
bool IsContainedRelativePath(const std::string& gamePath);

bool FileExists(const std::string& gamePath);
bool DirectoryExists(const std::string& gamePath);
// Creates one directory (and its missing parents); true when it exists after.
bool CreateDirectories(const std::string& gamePath);
// The whole file, or false (nothing changed in `out`) when it cannot be read
// or is larger than maxBytes.
bool ReadWholeFile(const std::string& gamePath, std::vector<std::uint8_t>& out, std::uint64_t maxBytes = 1ull << 31);
// Writes through a temporary file beside the target, checks every write,
// flushes to disk and renames over the target: a failure at any point leaves
// the old file as it was.
bool WriteFileAtomic(const std::string& gamePath, const void* data, std::size_t size);
bool RemoveFile(const std::string& gamePath);
// File names (Shift-JIS) in a directory, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& gamePath);

// A file opened for reading, with random access.
class ReadFile {
 public:
  ReadFile() = default;
  ~ReadFile() { Close(); }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  bool Open(const std::string& gamePath);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  std::uint64_t Size() const { return size_; }
  bool Seek(std::uint64_t offset);
  // Bytes read (fewer at the end of the file, 0 on error).
  std::size_t Read(void* buffer, std::size_t bytes);
  // Reads exactly `bytes` at `offset`; false when the file is shorter.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t bytes);

 private:
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace plat
