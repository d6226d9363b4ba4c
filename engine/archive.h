// Reader of one ".arc" archive. Layout (little-endian u32 fields, no magic):
//   0  entry count N
//   4  compressed flag (0 = entries stored raw, else every entry is LZSS)
//   8  the index, N ArchiveEntry records of 44 bytes, each byte stored as
//      plain byte minus key[i mod key length] (i counted over the whole index)
//   .. the entries' data, each at its own offset from the start of the file
// The index is read once at Open; every Read reopens the file, so the object
// holds no open file between calls. Names match without regard to ASCII case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "engine/archive_cache.h"

#pragma pack(push, 1)
struct ArchiveEntry {
  // The file name without folder (Shift-JIS), NUL-terminated within the
  // field in well-formed data. Data from outside may fill all 32 bytes
  // without a terminator: read it with ArchiveEntryName.
  char name[32];
  std::uint32_t unpackedSize;
  std::uint32_t storedSize;  // 0 = the entry does not count as present
  std::uint32_t offset;      // of the stored data, from the start of the file
};
#pragma pack(pop)
static_assert(sizeof(ArchiveEntry) == 44);
static_assert(offsetof(ArchiveEntry, unpackedSize) == 32);
static_assert(offsetof(ArchiveEntry, storedSize) == 36);
static_assert(offsetof(ArchiveEntry, offset) == 40);

// An index entry as held in memory: the 44 bytes and its position in the
// file's index.
struct ArchiveIndexEntry {
  ArchiveEntry entry;
  std::uint32_t position;
};

// The entry's name: the bytes of the field up to its NUL or its end.
std::string ArchiveEntryName(const ArchiveEntry& entry);

// Lower-cases ASCII A-Z in place and returns `text`. A Shift-JIS lead byte
// and the byte after it are left as they are (a lead byte right before the
// terminator ends the walk).
char* LowerCaseMbcs(char* text);
std::string LowerCaseMbcs(std::string text);

class CArchive {
 public:
  static constexpr std::uint32_t kHeaderSize = 8;
  static constexpr std::uint32_t kEntrySize = 44;
  static constexpr std::size_t kMaxKey = 255;
  static constexpr std::size_t kMaxName = 255;

  using Index = std::map<std::string, ArchiveIndexEntry>;

  CArchive();
  virtual ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  // The index key (Shift-JIS bytes, at most 255 used; empty = plain index).
  void SetKey(const char* key);
  // Reads and unscrambles the index of the archive at a game path. 1, or 0
  // when the file is missing (a message box names it) or is no archive
  // (logged); a failed open keeps the archive as it was.
  int Open(const char* path);
  // The present entry of that name (ASCII case ignored), or null.
  const ArchiveEntry* Find(const char* name) const;
  // 1 with the unpacked size; 0 with size 0 when the entry is absent, or
  // damaged so that it can never be read whole (logged): its data lies
  // outside the file or is too short for its unpacked size. Callers
  // allocate what this answers, so a damaged index never asks for more
  // memory than its data can fill.
  int GetSize(const char* name, std::uint32_t* size) const;
  // Reads the whole entry into `buffer`, which holds its unpacked size
  // (ask GetSize first). 1 when every byte was filled, else 0 (logged when
  // the data is damaged or lies outside the file).
  int Read(const char* name, void* buffer);
  // 1 when the entry is present and the archive file can be opened.
  int Exists(const char* name) const;
  CArchiveCache* GetCache() { return &m_Cache; }

  // Undoes the index scramble in place over count x 44 bytes.
  void Unscramble(std::uint32_t count, std::uint8_t* index) const;
  // LZSS-decodes; returns the bytes written (unpackedSize when complete).
  std::uint32_t Decompress(const std::uint8_t* stored, std::uint32_t storedSize, std::uint8_t* out,
                           std::uint32_t unpackedSize) const;

  const std::string& GetPath() const { return m_Path; }
  const char* GetKey() const { return m_Key; }
  std::uint32_t IsCompressed() const { return m_Compressed; }
  std::uint32_t GetCount() const { return m_Count; }
  // Every entry under its lower-cased name, in name order (entries with
  // stored size 0 included).
  const Index& GetIndex() const { return m_Index; }

 private:
  void ReportMissing(const std::string& path) const;
  // False (logged, naming `op`) when the entry's data cannot fill its
  // unpacked size from a file of `fileSize` bytes.
  bool CheckEntry(const char* op, const char* name, const ArchiveEntry& e, std::uint64_t fileSize) const;

  std::string m_Path;  // game path of the opened file (any length the system allows)
  char m_Key[kMaxKey + 1];
  std::uint32_t m_Compressed = 0;
  std::uint32_t m_Count = 0;
  std::uint64_t m_FileSize = 0;  // at Open
  Index m_Index;
  CArchiveCache m_Cache;
};
