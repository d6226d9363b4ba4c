/*
 * Builds archive files byte by byte, writes them to a scratch directory and checks how CArchive
 * opens, searches, unscrambles, unpacks and refuses them. A test describes its entries with Raw,
 * Packed or a hand-made RawEntry, MakeArchive turns them into header, index and data, and Write
 * stores the file for Open. ReadText then calls GetSize before Read, because the buffer must have
 * the unpacked size. Failures differ in where their reason lands: a missing file gives a recorded
 * message box, damaged content a line in the engine log. Both records are shared between tests, so
 * they are cleared before being checked.
 */
#include "engine/archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/lzss.h"
#include "platform/message_box.h"
#include "platform/text_encoding.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One index record as the file holds it (before scrambling); data is placed
// after the index unless `offset` is given.
struct RawEntry {
  std::string name;  // up to 32 bytes; copied as is into the field
  Bytes data;        // the stored bytes
  std::uint32_t unpacked = 0;
  long long offset = -1;       // -1: where the data lands
  long long storedSize = -1;   // -1: data.size()
};

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The file bytes of an archive, written by hand from the format.
Bytes MakeArchive(const std::vector<RawEntry>& entries, std::uint32_t compressed, const std::string& key,
                  long long countOverride = -1) {
  // Eight header bytes hold the count and the compressed flag; each 44-byte record holds a 32-byte
  // name and three 32-bit values. With two entries the first data byte lands at 96.
  Bytes f(8 + entries.size() * 44, 0);
  Put32(f, 0, countOverride >= 0 ? static_cast<std::uint32_t>(countOverride) : static_cast<std::uint32_t>(entries.size()));
  Put32(f, 4, compressed);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& e = entries[i];
    std::size_t at = 8 + i * 44;
    // The vector starts zeroed, so a name under 32 bytes is terminated and one of exactly 32 is
    // not.
    std::memcpy(&f[at], e.name.data(), std::min<std::size_t>(e.name.size(), 32));
    Put32(f, at + 32, e.unpacked);
    Put32(f, at + 36, e.storedSize >= 0 ? static_cast<std::uint32_t>(e.storedSize) : static_cast<std::uint32_t>(e.data.size()));
    // f.size() is where the insert below puts this entry's data, so the offset has to be taken
    // before the data is appended.
    Put32(f, at + 40, e.offset >= 0 ? static_cast<std::uint32_t>(e.offset) : static_cast<std::uint32_t>(f.size()));
    f.insert(f.end(), e.data.begin(), e.data.end());
  }
  // Subtracts the key that the reader adds back. The key runs on across record borders, and header
  // and data stay plain. With the key "Tesqar", an index starting with 'o' (111) minus 'T' (84) is
  // stored as 27.
  for (std::size_t i = 0; !key.empty() && i < entries.size() * 44; ++i)
    f[8 + i] = static_cast<std::uint8_t>(f[8 + i] - static_cast<std::uint8_t>(key[i % key.size()]));
  return f;
}

RawEntry Raw(const std::string& name, const std::string& text) {
  return RawEntry{name, Bytes(text.begin(), text.end()), static_cast<std::uint32_t>(text.size())};
}

RawEntry Packed(const std::string& name, const Bytes& plain) {
  return RawEntry{name, lzss::Encode(plain.data(), plain.size()), static_cast<std::uint32_t>(plain.size())};
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetHeadless(true);
    plat::ClearRecordedMessageBoxes();
    // The process id keeps runs going on at the same time apart, and the directory is removed
    // first in case one was left behind.
    dir = fs::temp_directory_path() / ("advarc_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Replaces a file of the same name. The temporary stream closes at the end of its statement, so
  // the bytes are written out before the path reaches Open.
  std::string Write(const std::string& file, const Bytes& bytes) {
    std::ofstream(dir / file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return (dir / file).string();
  }

  // Reads a whole entry into an exact-size buffer; "" with ok = false on failure.
  std::string ReadText(CArchive& arc, const char* name, bool* ok = nullptr) {
    std::uint32_t size = 0;
    if (!arc.GetSize(name, &size)) {
      if (ok) *ok = false;
      return {};
    }
    std::vector<char> buf(size);
    int r = arc.Read(name, buf.data());
    // An empty entry also reads as "", so ok is the only way to tell it from a failure.
    if (ok) *ok = r == 1;
    return r ? std::string(buf.begin(), buf.end()) : std::string();
  }

  fs::path dir;
};

TEST_F(ArchiveTest, NamesMatchIgnoringAsciiCaseOnly) {
  // 0x83 0x41 is a double-byte character whose trail byte is 'A'.
  std::string katakana = "\x83\x41" "B.TXT";
  CArchive arc;
  ASSERT_EQ(arc.Open(Write("a.arc", MakeArchive({Raw("ABC.TXT", "abc"), Raw(katakana, "kana")}, 0, "")).c_str()), 1);
  for (const char* name : {"ABC.TXT", "abc.txt", "Abc.Txt"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(arc.Find(name), nullptr);
    EXPECT_EQ(ReadText(arc, name), "abc");
  }
  EXPECT_EQ(ReadText(arc, "\x83\x41" "b.txt"), "kana");
  EXPECT_EQ(arc.Find("\x83\x61" "b.txt"), nullptr);  // the trail byte is not a letter
  EXPECT_EQ(arc.GetIndex().count("\x83\x41" "b.txt"), 1u);
  EXPECT_EQ(arc.Find(std::string(256, 'a').c_str()), nullptr);
}

TEST(LowerCaseMbcs, LeavesDoubleByteCharactersAlone) {
  char a[] = "AbC\x83\x41Z\x95\x5C" "D";
  EXPECT_STREQ(LowerCaseMbcs(a), "abc\x83\x41z\x95\x5C" "d");
  // A lead byte right before the terminator ends the walk there.
  char b[] = "Q\x83\0ZZ";
  LowerCaseMbcs(b);
  // Stepping two bytes over the lead byte would jump past the terminator and lower the Z bytes
  // behind it. Comparing all six bytes shows that they stay.
  EXPECT_EQ(std::string(b, 6), std::string("q\x83\0ZZ\0", 6));
}

TEST_F(ArchiveTest, IndexKeysAreAddedCyclically) {
  struct Case {
    const char* key;
  } cases[] = {{""}, {"abc"}, {"Tesqar"}, {"lumen"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Unscramble alone: a zero index becomes the key repeated.
    CArchive arc;
    arc.SetKey(c.key);
    Bytes zero(44, 0);
    arc.Unscramble(1, zero.data());
    std::size_t len = std::strlen(c.key);
    for (std::size_t i = 0; i < zero.size(); ++i)
      ASSERT_EQ(zero[i], len ? static_cast<std::uint8_t>(c.key[i % len]) : 0) << i;
    // And a whole archive scrambled with the key opens with it.
    std::string path = Write("k.arc", MakeArchive({Raw("one.txt", "1"), Raw("two.txt", "22")}, 0, c.key));
    // The second record matters here: 44 is no multiple of 5, so with "lumen" it starts at the
    // key's fifth character, and two.txt is found only if the key runs on between records.
    ASSERT_EQ(arc.Open(path.c_str()), 1);
    EXPECT_EQ(ReadText(arc, "two.txt"), "22");
  }
  // A key longer than 255 characters is cut to 255.
  CArchive arc;
  std::string longKey(300, 'k');
  arc.SetKey(longKey.c_str());
  EXPECT_EQ(std::strlen(arc.GetKey()), 255u);
}

TEST_F(ArchiveTest, ReadsRawAndCompressedEntries) {
  Bytes picture(70000);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>((i / 3) % 251);
  CArchive packed;
  // Without its key the index reads as garbage: the names are not there.
  std::string path = Write("c.arc", MakeArchive({Packed("pic.bmp", picture), Packed("s.txt", {'h', 'i'})}, 1, "Tesqar"));
  // Open succeeds even so, because the header is not scrambled and its count fits the file.
  ASSERT_EQ(packed.Open(path.c_str()), 1);
  EXPECT_EQ(packed.Find("pic.bmp"), nullptr);
  packed.SetKey("Tesqar");
  ASSERT_EQ(packed.Open(path.c_str()), 1);
  EXPECT_EQ(packed.IsCompressed(), 1u);
  std::uint32_t size = 0;
  ASSERT_EQ(packed.GetSize("PIC.BMP", &size), 1);
  EXPECT_EQ(size, picture.size());
  Bytes out(size);
  ASSERT_EQ(packed.Read("pic.bmp", out.data()), 1);
  EXPECT_EQ(out, picture);
  EXPECT_EQ(ReadText(packed, "s.txt"), "hi");

  // Raw: a stored size above the unpacked size reads only the unpacked size.
  RawEntry longer = Raw("x.txt", "abcdef");
  longer.unpacked = 3;
  CArchive raw;
  ASSERT_EQ(raw.Open(Write("r.arc", MakeArchive({longer}, 0, "")).c_str()), 1);
  EXPECT_EQ(ReadText(raw, "x.txt"), "abc");
  EXPECT_TRUE(plat::RecordedMessageBoxes().empty());
}

TEST_F(ArchiveTest, AbsentEntriesFailWithoutAMessage) {
  RawEntry zero = Raw("gone.txt", "data");
  // A stored size of 0 makes the entry count as absent, although its name and data are in the
  // file.
  zero.storedSize = 0;
  RawEntry first = Raw("dup.txt", "first"), second = Raw("DUP.TXT", "second");
  CArchive arc;
  ASSERT_EQ(arc.Open(Write("z.arc", MakeArchive({zero, first, second}, 0, "")).c_str()), 1);
  std::uint32_t size = 77;
  EXPECT_EQ(arc.Find("gone.txt"), nullptr);
  EXPECT_EQ(arc.GetSize("gone.txt", &size), 0);
  EXPECT_EQ(size, 0u);
  char buf[8];
  EXPECT_EQ(arc.Read("gone.txt", buf), 0);
  EXPECT_EQ(arc.Read("missing.txt", buf), 0);
  EXPECT_EQ(arc.Exists("missing.txt"), 0);
  // A later entry of the same name replaces an earlier one.
  EXPECT_EQ(ReadText(arc, "dup.txt"), "second");
  // The position counts the file's records from 0 and includes the absent one: gone.txt is 0, the
  // first dup 1, the second 2.
  EXPECT_EQ(arc.GetIndex().at("dup.txt").position, 2u);
  EXPECT_TRUE(plat::RecordedMessageBoxes().empty());
}

TEST_F(ArchiveTest, MissingFileShowsTheMessageBox) {
  const std::string expected = plat::Utf8ToSjis("ファイルが見当たりません\n");
  CArchive arc;
  std::string path = (dir / "none.arc").string();
  EXPECT_EQ(arc.Open(path.c_str()), 0);
  auto boxes = plat::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].textSjis, path + expected);
  EXPECT_EQ(boxes[0].captionSjis, "");
  EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK));

  // The file goes away after the open: Exists says 0, Read shows the box.
  plat::ClearRecordedMessageBoxes();
  std::string there = Write("there.arc", MakeArchive({Raw("a.txt", "a")}, 0, ""));
  ASSERT_EQ(arc.Open(there.c_str()), 1);
  EXPECT_EQ(arc.Exists("A.TXT"), 1);
  fs::remove(there);
  EXPECT_EQ(arc.Exists("a.txt"), 0);
  char c;
  // Exists adds no box of its own, so the single one counted below comes from Read.
  EXPECT_EQ(arc.Read("a.txt", &c), 0);
  boxes = plat::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].textSjis, there + expected);
}

TEST_F(ArchiveTest, DamagedArchivesAreRefusedWithAReason) {
  Bytes good = lzss::Encode(reinterpret_cast<const std::uint8_t*>("hello hello hello"), 17);
  Bytes cut(good.begin(), good.end() - 2);
  RawEntry outside = Raw("o.txt", "abc");
  outside.offset = 1000;
  RawEntry straddle = Raw("s.txt", "abc");
  straddle.storedSize = 50;
  straddle.unpacked = 50;
  RawEntry shortRaw = Raw("short.txt", "abc");
  shortRaw.unpacked = 10;
  RawEntry packedOutside{"p.txt", good, 17, 5000};
  RawEntry packedCut{"cut.txt", cut, 17};
  RawEntry packedHuge{"huge.txt", good, 0xFFFFFFF0u};
  // The first call that has to refuse the file: Open for the header and count, GetSize for an
  // entry's range and sizes, Read for the compressed stream itself.
  enum Stage { kOpen, kGetSize, kRead };
  // An archive with one 3-byte raw entry is 55 bytes long, with the data at 52. Offset 1000 lies
  // outside it, and 50 stored bytes from 52 would run to 102. The case announcing 2 entries would
  // need 96 bytes for header and index, but its file has 53.
  const struct {
    const char* what;
    Bytes file;
    Stage refusedAt;
    const char* name;
    const char* logWords;  // in the engine log's last message
  } cases[] = {
      {"shorter than a header", {1, 0, 0}, kOpen, nullptr, "too short"},
      {"count larger than the file", MakeArchive({Raw("a.txt", "a")}, 0, "", 2), kOpen, nullptr, "announces 2 entries"},
      {"count near 2^32", MakeArchive({}, 0, "", 0xFFFFFFFF), kOpen, nullptr, "announces 4294967295 entries"},
      {"raw offset past the end", MakeArchive({outside}, 0, ""), kGetSize, "o.txt", "outside the file"},
      {"raw data running past the end", MakeArchive({straddle}, 0, ""), kGetSize, "s.txt", "outside the file"},
      {"raw stored shorter than unpacked", MakeArchive({shortRaw}, 0, ""), kGetSize, "short.txt", "stores 3 of its 10"},
      {"compressed offset past the end", MakeArchive({packedOutside}, 1, ""), kGetSize, "p.txt", "outside the file"},
      {"unpacked size no stream that short can fill", MakeArchive({packedHuge}, 1, ""), kGetSize, "huge.txt",
       "cannot unpack 4294967280 bytes"},
      {"compressed stream ends early", MakeArchive({packedCut}, 1, ""), kRead, "cut.txt", "ends after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CArchive arc;
    std::string path = Write("bad.arc", c.file);
    // An empty message replaces the last one, so a reason found later was logged by this case.
    EngineLog().Write("");
    if (c.refusedAt == kOpen) {
      EXPECT_EQ(arc.Open(path.c_str()), 0);
      EXPECT_NE(EngineLog().GetLast().find(c.logWords), std::string::npos) << EngineLog().GetLast();
      continue;
    }
    ASSERT_EQ(arc.Open(path.c_str()), 1);
    const ArchiveEntry* e = arc.Find(c.name);
    ASSERT_NE(e, nullptr);
    std::uint32_t size = 7;
    // The cut stream passes GetSize, since its early end is noticed only while decoding.
    EXPECT_EQ(arc.GetSize(c.name, &size), c.refusedAt == kGetSize ? 0 : 1);
    EXPECT_EQ(size, c.refusedAt == kGetSize ? 0u : e->unpackedSize);
    if (c.refusedAt == kGetSize) {
      EXPECT_NE(EngineLog().GetLast().find(c.logWords), std::string::npos) << EngineLog().GetLast();
      // Cleared again so that Read has to log the reason itself.
      EngineLog().Write("");
    }
    // Read refuses too, with its reason, whatever buffer it is given.
    if (e->unpackedSize <= 1000) {
      // Entries over 1000 bytes, here only the one claiming 4294967280, are skipped because the
      // test would have to allocate that buffer first.
      Bytes buf(e->unpackedSize);
      EXPECT_EQ(arc.Read(c.name, buf.data()), 0);
      EXPECT_NE(EngineLog().GetLast().find(c.logWords), std::string::npos) << EngineLog().GetLast();
    }
  }
  EXPECT_TRUE(plat::RecordedMessageBoxes().empty());
}

TEST_F(ArchiveTest, FailedOpenKeepsTheArchiveAsItWas) {
  CArchive arc;
  ASSERT_EQ(arc.Open(Write("ok.arc", MakeArchive({Raw("keep.txt", "kept")}, 0, "")).c_str()), 1);
  std::string path = arc.GetPath();
  // This header announces 9 records in a file of 8 bytes. Open has to refuse it before it replaces
  // the path and index of the archive already open.
  EXPECT_EQ(arc.Open(Write("bad.arc", {9, 0, 0, 0, 0, 0, 0, 0}).c_str()), 0);
  EXPECT_EQ(arc.GetPath(), path);
  EXPECT_EQ(ReadText(arc, "keep.txt"), "kept");
}

TEST_F(ArchiveTest, NamesStopAtTheFieldEndAndAtTheTerminator) {
  // 32 name bytes without a terminator, followed by the size fields.
  std::string full(32, 'N');
  // A lead byte right before the terminator, upper-case bytes after it.
  std::string lead = std::string("AB\x83", 3) + std::string("\0XYZ", 4);
  CArchive arc;
  ASSERT_EQ(arc.Open(Write("n.arc", MakeArchive({Raw(full, "full"), Raw(lead, "lead")}, 0, "")).c_str()), 1);
  // The byte after the 32 name bytes is the low byte of the unpacked size, 4 for "full", so a
  // reader looking only for a terminator would take it into the name.
  EXPECT_EQ(ReadText(arc, std::string(32, 'n').c_str()), "full");
  EXPECT_EQ(ArchiveEntryName(*arc.Find(full.c_str())), full);
  EXPECT_EQ(ReadText(arc, "ab\x83"), "lead");
  EXPECT_EQ(arc.GetIndex().count(std::string("ab\x83")), 1u);
}

TEST_F(ArchiveTest, CompressedReadsGoThroughTheCache) {
  Bytes plain(5000, 'c');
  CArchive arc;
  std::string path = Write("cache.arc", MakeArchive({Packed("a.bin", plain)}, 1, ""));
  ASSERT_EQ(arc.Open(path.c_str()), 1);
  Bytes out(plain.size());
  ASSERT_EQ(arc.Read("A.BIN", out.data()), 1);
  EXPECT_EQ(arc.GetCache()->Contains("a.bin"), 1);
  EXPECT_EQ(arc.GetCache()->GetTotal(), plain.size());
  // Clearing the buffer shows that the second Read fills it. The hit count below is 1 because the
  // first Read decoded the entry and only the second was served from the cache.
  std::fill(out.begin(), out.end(), 0);
  ASSERT_EQ(arc.Read("a.bin", out.data()), 1);
  EXPECT_EQ(out, plain);
  EXPECT_EQ(arc.GetCache()->GetEntry(0).hits, 1u);

  // Opening again drops what was decoded from the archive before.
  ASSERT_EQ(arc.Open(Write("other.arc", MakeArchive({Packed("a.bin", Bytes(10, 'd'))}, 1, "")).c_str()), 1);
  // The new archive also has an a.bin, so an entry kept in the cache would give back the old 'c'
  // bytes.
  EXPECT_EQ(arc.GetCache()->GetCount(), 0u);
  EXPECT_EQ(ReadText(arc, "a.bin"), std::string(10, 'd'));

  // With the game's budget of 0 nothing stays, and every read decodes.
  arc.GetCache()->SetBudget(0);
  EXPECT_EQ(arc.GetCache()->GetCount(), 0u);
  EXPECT_EQ(ReadText(arc, "a.bin"), std::string(10, 'd'));
  EXPECT_EQ(arc.GetCache()->GetCount(), 0u);
}

TEST_F(ArchiveTest, EmptyEntriesReadAsNothing) {
  // A present entry with nothing in it: stored size 1, unpacked size 0.
  RawEntry empty{"e.txt", {0}, 0};
  // The stored size of 1 keeps the entry present, as 0 would make it absent. Raw and compressed
  // archives both have to accept the unpacked size of 0.
  for (std::uint32_t compressed : {0u, 1u}) {
    CArchive arc;
    ASSERT_EQ(arc.Open(Write("e.arc", MakeArchive({empty}, compressed, "")).c_str()), 1);
    std::uint32_t size = 9;
    EXPECT_EQ(arc.GetSize("e.txt", &size), 1);
    EXPECT_EQ(size, 0u);
    bool ok = false;
    EXPECT_EQ(ReadText(arc, "e.txt", &ok), "");
    EXPECT_TRUE(ok);
  }
}

}  // namespace
