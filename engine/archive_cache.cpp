/*
 * Keeps copies of decoded entries in a vector and drops them from its end when their sizes add up
 * to more than the budget. Find answers with a position, which Get turns into a copied entry and
 * one more hit. Get and Add both run Sort before Evict, so that the entries with the fewest hits
 * stand last and go first.
 */
#include "engine/archive_cache.h"

#include <cstring>
#include <utility>

#include "engine/frame_pacer.h"
#include "platform/text_encoding.h"

namespace {

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (plat::IsSjisLeadByte(x)) {
      // A double-byte character compares exactly, trail byte included.
      if (x != y || i + 1 >= a.size()) return x == y;
      ++i;
      if (a[i] != b[i]) return false;
      continue;
    }
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// For each position from the front, every later entry that ranks higher
// than the one there is swapped in at once.
template <typename Higher>
void ExchangeSort(std::vector<std::unique_ptr<ArchiveCacheEntry>>& v, Higher higher) {
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = i + 1; j < v.size(); ++j)
      if (higher(*v[j], *v[i])) std::swap(v[i], v[j]);
}

}  // namespace

CArchiveCache::~CArchiveCache() { Clear(); }

void CArchiveCache::SetBudget(std::uint32_t budget) {
  m_Budget = budget;
  if (budget == 0) Clear();
}

int CArchiveCache::Contains(const std::string& name) const { return Find(name) != 0 ? 1 : 0; }

std::uint32_t CArchiveCache::Find(const std::string& name) const {
  // The flag bit tells position 0 (0x80000000) from absent (0). A later Get or Add can move
  // entries, so an answer is meant for immediate use.
  for (std::size_t i = 0; i < m_Entries.size(); ++i)
    if (SameName(m_Entries[i]->name, name)) return kFoundBit | static_cast<std::uint32_t>(i);
  return 0;
}

int CArchiveCache::Get(std::uint32_t found, void* dst, std::uint32_t size) {
  if (m_Budget == 0 || (found & kFoundBit) == 0) return 0;
  std::size_t position = found & ~kFoundBit;
  if (position >= m_Entries.size()) return 0;
  ArchiveCacheEntry& e = *m_Entries[position];
  if (size > e.size) return 0;
  // The copy has to come before Evict, which may free this very entry.
  if (size > 0) std::memcpy(dst, e.data.get(), size);
  ++e.hits;
  Sort();
  Evict();
  return 1;
}

int CArchiveCache::Add(const std::string& name, const void* data, std::uint32_t size) {
  if (m_Budget == 0) return 0;
  if (Contains(name)) return 1;
  // The new size is charged first, so room is made while the entry is not yet in the list. With
  // budget 100 and total 90, adding 30 gives 120, and dropping a last entry of 25 leaves 95. An
  // entry larger than the whole budget empties the list and is still stored, until a later Evict
  // drops it.
  m_Total += size;
  Sort();
  Evict();
  auto e = std::make_unique<ArchiveCacheEntry>();
  e->name = name;
  e->size = size;
  e->data = std::make_unique<std::uint8_t[]>(size);
  if (size > 0) std::memcpy(e->data.get(), data, size);
  e->insertTime = GetTime();
  m_Entries.push_back(std::move(e));
  return 0;
}

void CArchiveCache::Sort() {
  ExchangeSort(m_Entries, [](const ArchiveCacheEntry& a, const ArchiveCacheEntry& b) { return a.insertTime > b.insertTime; });
  // This pass runs last, so hits decide the order. Its swaps can reorder entries with equal hits,
  // so those need not stay newest first.
  ExchangeSort(m_Entries, [](const ArchiveCacheEntry& a, const ArchiveCacheEntry& b) { return a.hits > b.hits; });
}

void CArchiveCache::Evict() {
  while (m_Total > m_Budget && !m_Entries.empty()) {
    m_Total -= m_Entries.back()->size;
    m_Entries.pop_back();
  }
}

void CArchiveCache::Clear() {
  m_Entries.clear();
  m_Total = 0;
}
