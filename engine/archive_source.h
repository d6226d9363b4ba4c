// The one place where image and plane loading reads an entry of an archive:
// its unpacked size, then the whole entry.
#pragma once

#include <cstdint>
#include <vector>

class CArchive;

// The whole entry `name` of `archive` in `out`: false when the entry is
// absent, empty, larger than maxBytes or cannot be read (`out` then empty).
bool ReadArchiveEntry(CArchive* archive, const char* name, std::vector<std::uint8_t>& out,
                      std::uint32_t maxBytes = 1u << 30);
