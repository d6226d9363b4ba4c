// Archive open and read-all over arbitrary file bytes, with an empty key and
// with the game's index key: no crash, hang or overrun, and never a buffer
// larger than the data can fill.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/archive.h"
#include "engine/archive_keys.h"
#include "platform/message_box.h"
#include "platform/window.h"

namespace {

// The file the reader opens; removed when the fuzzer exits.
struct TempFile {
  std::string path = (std::filesystem::temp_directory_path() /
                      ("fuzz_archive_" + std::to_string(std::random_device{}()) + ".arc"))
                         .string();
  ~TempFile() { std::remove(path.c_str()); }
};

const std::string& TempPath() {
  static const TempFile file;
  return file.path;
}

void ReadAll(const std::string& key, std::uint64_t fileSize) {
  CArchive arc;
  arc.SetKey(key.c_str());
  if (!arc.Open(TempPath().c_str())) return;
  for (const auto& [name, item] : arc.GetIndex()) {
    std::uint32_t size = 0;
    if (!arc.GetSize(name.c_str(), &size)) continue;
    // What GetSize grants must be fillable from the file.
    if (size > fileSize * 9 + 144) std::abort();
    std::vector<std::uint8_t> buf(size);
    arc.Read(name.c_str(), buf.data());
    arc.Read(name.c_str(), buf.data());  // a second time, through the cache
    arc.Exists(name.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool headless = (plat::SetHeadless(true), true);
  (void)headless;
  std::FILE* f = std::fopen(TempPath().c_str(), "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  ReadAll("", size);
  ReadAll(keys::ArchiveIndexKey(), size);
  plat::ClearRecordedMessageBoxes();
  return 0;
}
