#include "engine/archive_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

class ArchiveCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetClock(&clock); }
  void TearDown() override { plat::SetClock(nullptr); }

  // Adds `size` bytes of `fill` under a name, one clock step after the last add.
  int AddAt(CArchiveCache& cache, const std::string& name, std::uint32_t size, char fill = 'x') {
    clock.Advance(100);
    std::vector<char> data(size, fill);
    return cache.Add(name, data.data(), size);
  }

  static std::vector<std::string> Order(const CArchiveCache& cache) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < cache.GetCount(); ++i) names.push_back(cache.GetEntry(i).name);
    return names;
  }

  plat::TestClock clock{1000};
};

TEST_F(ArchiveCacheTest, BudgetZeroStoresNothingAndDropsWhatWasThere) {
  CArchiveCache cache;
  EXPECT_EQ(cache.GetBudget(), 20000000u);
  AddAt(cache, "a.bmp", 10);
  ASSERT_EQ(cache.GetCount(), 1u);
  cache.SetBudget(0);
  EXPECT_EQ(cache.GetCount(), 0u);
  EXPECT_EQ(cache.GetTotal(), 0u);
  EXPECT_EQ(AddAt(cache, "b.bmp", 10), 0);
  EXPECT_EQ(cache.GetCount(), 0u);
  EXPECT_EQ(cache.Contains("b.bmp"), 0);
}

TEST_F(ArchiveCacheTest, FindSetsTheTopBitAndGetCopies) {
  CArchiveCache cache;
  EXPECT_EQ(cache.Find("a.bmp"), 0u);
  AddAt(cache, "A.bmp", 4, 'q');
  EXPECT_EQ(cache.Find("a.BMP"), 0x80000000u);  // position 0, yet not "absent"
  EXPECT_EQ(cache.Contains("a.bmp"), 1);
  EXPECT_EQ(AddAt(cache, "a.bmp", 4), 1);  // already cached: nothing added
  EXPECT_EQ(cache.GetCount(), 1u);
  char out[5] = {};
  EXPECT_EQ(cache.Get(cache.Find("a.bmp"), out, 4), 1);
  EXPECT_STREQ(out, "qqqq");
  EXPECT_EQ(cache.GetEntry(0).hits, 1u);
  // Answers that name no entry, and requests larger than the entry, copy nothing.
  char big[8] = {};
  EXPECT_EQ(cache.Get(0, out, 4), 0);
  EXPECT_EQ(cache.Get(0x80000005u, out, 4), 0);
  EXPECT_EQ(cache.Get(0x80000000u, big, 8), 0);
  EXPECT_EQ(big[0], 0);
}

TEST_F(ArchiveCacheTest, DoubleByteCharactersCompareExactly) {
  CArchiveCache cache;
  AddAt(cache, "\x83\x41.bmp", 1);  // trail byte 'A'
  EXPECT_EQ(cache.Contains("\x83\x41.BMP"), 1);
  EXPECT_EQ(cache.Contains("\x83\x61.bmp"), 0);
}

TEST_F(ArchiveCacheTest, OrdersNewestFirstThenMostUsedByExchangeSort) {
  CArchiveCache cache;
  AddAt(cache, "A", 1);
  AddAt(cache, "B", 1);
  AddAt(cache, "C", 1);
  // Each add sorts what was there, then appends the new entry last.
  EXPECT_EQ(Order(cache), (std::vector<std::string>{"B", "A", "C"}));
  cache.Sort();
  EXPECT_EQ(Order(cache), (std::vector<std::string>{"C", "B", "A"}));
  // One hit on A: by time C, B, A; then A is swapped to the front, which
  // moves C behind B (the exchange sort keeps no order among equals).
  char c;
  ASSERT_EQ(cache.Get(cache.Find("A"), &c, 1), 1);
  EXPECT_EQ(Order(cache), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(ArchiveCacheTest, EvictsFromTheEndToStayInBudget) {
  CArchiveCache cache;
  cache.SetBudget(100);
  AddAt(cache, "old", 40);
  AddAt(cache, "mid", 40);
  AddAt(cache, "new", 40);  // 120 > 100: the oldest goes before "new" is appended
  EXPECT_EQ(Order(cache), (std::vector<std::string>{"mid", "new"}));
  EXPECT_EQ(cache.GetTotal(), 80u);
  // An entry larger than the budget empties the cache and is then kept alone.
  AddAt(cache, "huge", 500);
  EXPECT_EQ(Order(cache), (std::vector<std::string>{"huge"}));
  EXPECT_EQ(cache.GetTotal(), 500u);
  cache.Clear();
  EXPECT_EQ(cache.GetCount(), 0u);
  EXPECT_EQ(cache.GetTotal(), 0u);
}

}  // namespace
