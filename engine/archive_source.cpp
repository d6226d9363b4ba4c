#include "engine/archive_source.h"

#if __has_include("engine/archive.h")
#include "engine/archive.h"
#define ADV_HAVE_ARCHIVE 1
#else
#define ADV_HAVE_ARCHIVE 0
#endif

bool ReadArchiveEntry([[maybe_unused]] CArchive* archive, [[maybe_unused]] const char* name,
                      std::vector<std::uint8_t>& out, [[maybe_unused]] std::uint32_t maxBytes) {
  out.clear();
#if ADV_HAVE_ARCHIVE
  if (!archive || !name) return false;
  std::uint32_t size = 0;
  if (!archive->GetSize(name, &size) || size == 0 || size > maxBytes) return false;
  out.resize(size);
  if (!archive->Read(name, out.data())) {
    out.clear();
    return false;
  }
  return true;
#else
  // Built before the archive reader exists: no archive holds anything.
  return false;
#endif
}
