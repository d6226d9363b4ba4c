/*
 * Loads an archive's header and index into a map from lower-cased name to entry, then serves reads
 * by name. Open parses into locals and replaces the members only when its checks have passed;
 * SetKey has to come first, because the key is applied to the index there. Lookups go through
 * Find, and CheckEntry compares an entry's numbers with the file size before a size is reported or
 * data is read. Read copies raw entries straight into the caller's buffer and, for compressed
 * ones, tries the cache before decoding.
 */
#include "engine/archive.h"

#include <cstring>
#include <utility>
#include <vector>

#include "engine/engine_log.h"
#include "engine/lzss.h"
#include "platform/file_system.h"
#include "platform/message_box.h"
#include "platform/text_encoding.h"

namespace {

std::uint32_t LoadU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

ArchiveEntry LoadEntry(const std::uint8_t* p) {
  ArchiveEntry e;
  std::memcpy(e.name, p, sizeof(e.name));
  e.unpackedSize = LoadU32(p + 32);
  e.storedSize = LoadU32(p + 36);
  e.offset = LoadU32(p + 40);
  return e;
}

}  // namespace

std::string ArchiveEntryName(const ArchiveEntry& entry) {
  const void* nul = std::memchr(entry.name, 0, sizeof(entry.name));
  std::size_t len = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - entry.name) : sizeof(entry.name);
  return std::string(entry.name, len);
}

char* LowerCaseMbcs(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
    // The second byte of a double-byte character can fall in the range A to Z: in 0x83 0x41 the
    // 0x41 has to stay, or the name would turn into a different character.
    if (plat::IsSjisLeadByte(*p)) {
      if (p[1] == 0) break;
      ++p;
      continue;
    }
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<unsigned char>(*p + 32);
  }
  return text;
}

std::string LowerCaseMbcs(std::string text) {
  // Only the part before an embedded NUL is a name; the walk stops there.
  LowerCaseMbcs(text.data());
  return text;
}

CArchive::CArchive() { m_Key[0] = 0; }

CArchive::~CArchive() = default;

void CArchive::SetKey(const char* key) {
  std::size_t n = key ? std::strlen(key) : 0;
  // Longer keys are cut to 255 bytes, which leaves room for the terminator that the strlen in
  // Unscramble relies on.
  if (n > kMaxKey) n = kMaxKey;
  if (n) std::memcpy(m_Key, key, n);
  m_Key[n] = 0;
}

void CArchive::ReportMissing(const std::string& path) const {
  plat::MessageBox(nullptr, path + plat::Utf8ToSjis("ファイルが見当たりません\n"), "", MB_OK);
}

int CArchive::Open(const char* path) {
  std::string p = path ? path : "";
  plat::ReadFile file;
  if (!file.Open(p)) {
    ReportMissing(p);
    return 0;
  }
  std::uint8_t header[kHeaderSize];
  if (file.Size() < kHeaderSize || !file.ReadAt(0, header, sizeof(header))) {
    EngineLog().Printf("CArchive::Open: %s is too short for an archive header (%llu bytes)", p.c_str(),
                       static_cast<unsigned long long>(file.Size()));
    return 0;
  }
  std::uint32_t count = LoadU32(header);
  std::uint32_t compressed = LoadU32(header + 4);
  // Needs 64 bits, since 100,000,000 entries of 44 bytes already pass 4 GB. With 3 entries the
  // index takes 132 bytes and has to end by byte 140 of the file; testing that first keeps the
  // allocation below within the file's size.
  std::uint64_t indexBytes = std::uint64_t{count} * kEntrySize;
  if (kHeaderSize + indexBytes > file.Size()) {
    EngineLog().Printf("CArchive::Open: %s announces %u entries but holds only %llu bytes", p.c_str(), count,
                       static_cast<unsigned long long>(file.Size()));
    return 0;
  }
  std::vector<std::uint8_t> block(static_cast<std::size_t>(indexBytes));
  if (!block.empty() && !file.ReadAt(kHeaderSize, block.data(), block.size())) {
    EngineLog().Printf("CArchive::Open: cannot read the index of %s", p.c_str());
    return 0;
  }
  Unscramble(count, block.data());

  Index index;
  for (std::uint32_t i = 0; i < count; ++i) {
    ArchiveIndexEntry item{LoadEntry(block.data() + std::size_t{i} * kEntrySize), i};
    // A later entry of the same name replaces an earlier one.
    index.insert_or_assign(LowerCaseMbcs(ArchiveEntryName(item.entry)), item);
  }
  // No check follows, so index, sizes and path are replaced together. Pointers that Find gave out
  // earlier lead into the old map, which is destroyed when this call returns.
  m_Index.swap(index);
  m_Compressed = compressed;
  m_Count = count;
  m_FileSize = file.Size();
  m_Path = std::move(p);
  // Decoded data of the archive opened before belongs to its entries only.
  m_Cache.Clear();
  return 1;
}

const ArchiveEntry* CArchive::Find(const char* name) const {
  if (!name) return nullptr;
  std::size_t n = std::strlen(name);
  if (n > kMaxName) return nullptr;
  auto it = m_Index.find(LowerCaseMbcs(std::string(name, n)));
  // Open keeps the last entry of a name, so a last duplicate with stored size 0 hides an earlier
  // one that has data.
  if (it == m_Index.end() || it->second.entry.storedSize == 0) return nullptr;
  return &it->second.entry;
}

bool CArchive::CheckEntry(const char* op, const char* name, const ArchiveEntry& e, std::uint64_t fileSize) const {
  const std::uint32_t unpacked = e.unpackedSize, stored = e.storedSize;
  // Raw entries fill the buffer from their first unpacked bytes; compressed
  // ones need all their stored bytes, which yield at most 8 x 18 bytes for
  // every 17 (a flag byte and eight references).
  if (!m_Compressed && stored < unpacked) {
    EngineLog().Printf("%s: %s in %s stores %u of its %u bytes", op, name, m_Path.c_str(), stored, unpacked);
    return false;
  }
  std::uint64_t needed = m_Compressed ? stored : unpacked;
  if (std::uint64_t{e.offset} + needed > fileSize) {
    EngineLog().Printf("%s: %s in %s lies outside the file (offset %u, %llu bytes)", op, name, m_Path.c_str(),
                       e.offset, static_cast<unsigned long long>(needed));
    return false;
  }
  // The + 1 covers a last group that is only begun: 20 stored bytes allow at most (20 / 17 + 1) *
  // 8 * 18 = 288 unpacked bytes.
  if (m_Compressed && unpacked > (std::uint64_t{stored} / 17 + 1) * 8 * lzss::kMaxMatch) {
    EngineLog().Printf("%s: %s in %s cannot unpack %u bytes from %u", op, name, m_Path.c_str(), unpacked, stored);
    return false;
  }
  return true;
}

int CArchive::GetSize(const char* name, std::uint32_t* size) const {
  const ArchiveEntry* e = Find(name);
  // Checks against the size recorded at Open, so no file is opened here; Read repeats the check
  // with the current size.
  if (e && !CheckEntry("CArchive::GetSize", name, *e, m_FileSize)) e = nullptr;
  if (size) *size = e ? e->unpackedSize : 0;
  return e ? 1 : 0;
}

int CArchive::Exists(const char* name) const {
  // CheckEntry is not called here, so an answer of 1 does not promise that Read will succeed.
  if (!Find(name)) return 0;
  plat::ReadFile file;
  return file.Open(m_Path) ? 1 : 0;
}

int CArchive::Read(const char* name, void* buffer) {
  const ArchiveEntry* e = Find(name);
  if (!e) return 0;
  plat::ReadFile file;
  if (!file.Open(m_Path)) {
    ReportMissing(m_Path);
    return 0;
  }
  // The file may have changed since the open: check against what is there.
  if (!CheckEntry("CArchive::Read", name, *e, file.Size())) return 0;
  const std::uint32_t unpacked = e->unpackedSize, stored = e->storedSize, offset = e->offset;
  std::uint8_t* out = static_cast<std::uint8_t*>(buffer);
  if (!m_Compressed) {
    // The stored bytes fill the buffer, never more than the unpacked size.
    if (unpacked > 0 && !file.ReadAt(offset, out, unpacked)) {
      EngineLog().Printf("CArchive::Read: cannot read %s from %s", name, m_Path.c_str());
      return 0;
    }
    return 1;
  }

  std::string key = LowerCaseMbcs(std::string(name));
  if (m_Cache.GetBudget() != 0) {
    // The answer of Find is a position that later cache calls can change, so it is used at once.
    // When Get refuses, the entry is decoded from the file instead.
    if (std::uint32_t found = m_Cache.Find(key); found != 0 && m_Cache.Get(found, out, unpacked)) return 1;
  }
  std::vector<std::uint8_t> block(stored);
  if (!file.ReadAt(offset, block.data(), block.size())) {
    EngineLog().Printf("CArchive::Read: cannot read %s from %s", name, m_Path.c_str());
    return 0;
  }
  std::uint32_t produced = Decompress(block.data(), stored, out, unpacked);
  // The caller's buffer may be partly written when this returns 0. Only complete data goes on to
  // the cache.
  if (produced < unpacked) {
    EngineLog().Printf("CArchive::Read: the data of %s in %s ends after %u of its %u bytes", name, m_Path.c_str(),
                       produced, unpacked);
    return 0;
  }
  m_Cache.Add(key, out, unpacked);
  return 1;
}

void CArchive::Unscramble(std::uint32_t count, std::uint8_t* index) const {
  std::size_t keyLen = std::strlen(m_Key);
  if (keyLen == 0) return;
  std::size_t bytes = std::size_t{count} * kEntrySize;
  // k runs on across entries: with a 6-byte key the second entry starts at key byte 44 % 6 = 2, so
  // the index has to be passed whole from its first byte. Sums wrap at 256: 0xF0 + 0x41 gives
  // 0x31.
  for (std::size_t i = 0, k = 0; i < bytes; ++i) {
    index[i] = static_cast<std::uint8_t>(index[i] + static_cast<std::uint8_t>(m_Key[k]));
    if (++k == keyLen) k = 0;
  }
}

std::uint32_t CArchive::Decompress(const std::uint8_t* stored, std::uint32_t storedSize, std::uint8_t* out,
                                   std::uint32_t unpackedSize) const {
  return static_cast<std::uint32_t>(lzss::Decode(stored, storedSize, out, unpackedSize));
}
