/*
 * Asks for the size before allocating, so an oversized entry is refused without reserving memory,
 * and clears the buffer on every failure.
 */
#include "engine/archive_source.h"

#include "engine/archive.h"

bool ReadArchiveEntry(CArchive* archive, const char* name, std::vector<std::uint8_t>& out, std::uint32_t maxBytes) {
  out.clear();
  if (!archive || !name) return false;
  std::uint32_t size = 0;
  if (!archive->GetSize(name, &size) || size == 0 || size > maxBytes) return false;
  out.resize(size);
  if (!archive->Read(name, out.data())) {
    out.clear();
    return false;
  }
  return true;
}
