// A cache of decoded archive entries under a byte budget. Entries are kept
// newest first and, among those, most used first; the ones at the end go
// when the total passes the budget. A budget of 0 switches the cache off
// (the game runs with it off, so entries are decoded on every read).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ArchiveCacheEntry {
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t hits = 0;
  std::unique_ptr<std::uint8_t[]> data;  // size bytes
  std::uint32_t insertTime = 0;          // GetTime() when added
};

class CArchiveCache {
 public:
  static constexpr std::uint32_t kDefaultBudget = 20000000;
  static constexpr std::uint32_t kFoundBit = 0x80000000u;

  CArchiveCache() = default;
  virtual ~CArchiveCache();
  CArchiveCache(const CArchiveCache&) = delete;
  CArchiveCache& operator=(const CArchiveCache&) = delete;

  // A budget of 0 also drops everything cached, since nothing is read back
  // from a cache that is off.
  void SetBudget(std::uint32_t budget);
  std::uint32_t GetBudget() const { return m_Budget; }
  std::uint64_t GetTotal() const { return m_Total; }

  // Names compare ignoring ASCII case, never inside a double-byte character.
  int Contains(const std::string& name) const;
  // 0 when absent, else kFoundBit | the entry's position.
  std::uint32_t Find(const std::string& name) const;
  // Copies `size` bytes of the entry `found` (an answer of Find) into dst;
  // 1 when copied, 0 (nothing copied) when the cache is off, the answer names
  // no entry or the entry holds fewer than `size` bytes.
  int Get(std::uint32_t found, void* dst, std::uint32_t size);
  // 1 when the name is cached already (nothing added), else 0; nothing is
  // added while the cache is off.
  int Add(const std::string& name, const void* data, std::uint32_t size);
  void Sort();
  void Evict();
  void Clear();

  std::size_t GetCount() const { return m_Entries.size(); }
  const ArchiveCacheEntry& GetEntry(std::size_t i) const { return *m_Entries[i]; }

 private:
  std::uint32_t m_Budget = kDefaultBudget;
  std::uint64_t m_Total = 0;  // wide enough for a budget near 4 GB plus one entry
  std::vector<std::unique_ptr<ArchiveCacheEntry>> m_Entries;
};
