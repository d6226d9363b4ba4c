/*
 * Drives the archive tool through its command entry point, inside a temporary folder, and checks
 * the results with the engine's own archive reader. What the tool writes is thereby tested against
 * the code that must read it, not only against the tool's own extract command. Damaged archives
 * are made by cutting or patching the files and must be refused entry by entry. Exit status and
 * message text are checked together, because several failures share one status.
 */
#include "tools/arcpack/arcpack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/archive.h"
#include "engine/archive_keys.h"
#include "engine/engine_log.h"
#include "platform/text_encoding.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

class ArcpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart; a folder left behind
    // under the same id is cleared first.
    dir = fs::temp_directory_path() / ("advpack_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "in" / "sub");
  }
  void TearDown() override { fs::remove_all(dir); }

  void WriteFile(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  void WriteFile(const fs::path& p, const std::string& s) { WriteFile(p, Bytes(s.begin(), s.end())); }
  // A file that cannot be opened also gives an empty result, so a test that expects an empty file
  // has to check that it exists as well.
  static Bytes ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Takes the arguments without a program name. Both streams are emptied first, so the text
  // checked afterwards comes from the latest command alone.
  int Run(std::vector<std::string> args) {
    out.str("");
    err.str("");
    return arcpack::Run(args, out, err);
  }

  std::string P(const std::string& rel) const { return (dir / rel).string(); }

  fs::path dir;
  std::ostringstream out, err;
};

// Two bytes in three are constant and the third changes only every 90 positions, so the data has
// long repeats for the compressor. The cast wraps the counter: at i = 29997 it is 333, stored as
// 77.
Bytes Picture() {
  Bytes b(30000);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i % 3 == 0 ? (i / 90) : 0x40);
  return b;
}

TEST_F(ArcpackTest, RoundTripsWithEveryKindOfKeyAndName) {
  const std::string kanji = "画像.bmp";  // UTF-8 on disk, Shift-JIS in the archive
  std::string text;
  for (int i = 0; i < 100; ++i) text += "<KW>line " + std::to_string(i % 7) + "\r\n";
  WriteFile(dir / "in" / "Script01.TXT", text);
  WriteFile(dir / "in" / "sub" / kanji, Picture());
  WriteFile(dir / "in" / "empty.dat", std::string());
  WriteFile(dir / "loose.csv", std::string("a,b\r\n"));

  // An index entry is 44 bytes, a multiple of neither 3 nor 6, so with these key lengths the
  // entries begin at different key positions. A key that restarted at each entry would fail here.
  const struct {
    const char* key;
    bool compress;
  } cases[] = {{"", false}, {"", true}, {"abc", false}, {"abc", true}, {"Tesqar", false}, {"Tesqar", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("key '") + c.key + "'" + (c.compress ? " compressed" : " raw"));
    std::vector<std::string> args = {"create", P("t.arc"), "--key", c.key, P("in"), P("loose.csv")};
    if (c.compress) args.push_back("--compress");
    ASSERT_EQ(Run(args), 0) << err.str();

    CArchive arc;
    arc.SetKey(c.key);
    ASSERT_EQ(arc.Open(P("t.arc").c_str()), 1);
    // The folder gives three entries, one of them from its sub-folder, and the loose file gives
    // the fourth.
    EXPECT_EQ(arc.GetCount(), 4u);
    EXPECT_EQ(arc.IsCompressed() != 0, c.compress);
    // The names asked for differ in case from the stored ones, including the extension after the
    // kanji, so every lookup also tests that ASCII case is ignored.
    const struct {
      std::string name;
      Bytes data;
    } expect[] = {{"script01.txt", Bytes(text.begin(), text.end())},
                  {plat::Utf8ToSjis("画像.BMP"), Picture()},
                  {"EMPTY.DAT", {}},
                  {"Loose.Csv", {'a', ',', 'b', '\r', '\n'}}};
    for (const auto& e : expect) {
      // The size has to be fetched first, because Read fills a buffer that the caller has
      // allocated. For the empty entry the size is 0 and Read must still succeed.
      std::uint32_t size = 0;
      ASSERT_EQ(arc.GetSize(e.name.c_str(), &size), 1) << e.name;
      Bytes got(size);
      ASSERT_EQ(arc.Read(e.name.c_str(), got.data()), 1);
      EXPECT_EQ(got, e.data);
    }
    // The names are kept as given, in Shift-JIS.
    EXPECT_EQ(ArchiveEntryName(*arc.Find("script01.txt")), "Script01.TXT");
    // The first four bytes are the two kanji in Shift-JIS; the lookup key is converted from UTF-8
    // in the same way.
    EXPECT_EQ(ArchiveEntryName(*arc.Find(plat::Utf8ToSjis(kanji).c_str())), "\x89\xE6\x91\x9C.bmp");

    // extract writes the same files back, named in UTF-8.
    fs::remove_all(dir / "x");
    // The output folder was removed just before, so files from the previous case cannot satisfy
    // these checks.
    ASSERT_EQ(Run({"extract", P("t.arc"), "--key", c.key, "--out", P("x")}), 0) << err.str();
    EXPECT_EQ(ReadFile(dir / "x" / kanji), Picture());
    EXPECT_EQ(ReadFile(dir / "x" / "Script01.TXT"), Bytes(text.begin(), text.end()));
    EXPECT_TRUE(fs::exists(dir / "x" / "empty.dat"));
    EXPECT_EQ(fs::file_size(dir / "x" / "empty.dat"), 0u);
  }
}

TEST_F(ArcpackTest, CompressionUsesReferences) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "the same words again and again\r\n";
  WriteFile(dir / "in" / "a.txt", text);
  ASSERT_EQ(Run({"create", P("raw.arc"), P("in/a.txt")}), 0);
  ASSERT_EQ(Run({"create", P("lz.arc"), "--compress", P("in/a.txt")}), 0);
  // The text is 300 lines of 32 bytes, 9600 in all, so the raw archive is 8 + 44 + 9600 = 9652
  // bytes and the compressed one must stay below 1931.
  EXPECT_LT(fs::file_size(dir / "lz.arc") * 5, fs::file_size(dir / "raw.arc"));
}

TEST_F(ArcpackTest, TruncatedArchivesRefuseTheEntriesThatWereCut) {
  WriteFile(dir / "in" / "first.txt", std::string("first entry"));
  WriteFile(dir / "in" / "second.txt", std::string(300, 's'));
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "raw");
    std::vector<std::string> args = {"create", P("t.arc"), P("in/first.txt"), P("in/second.txt")};
    if (compress) args.push_back("--compress");
    ASSERT_EQ(Run(args), 0) << err.str();
    // Data is stored in the order of the inputs, so the last three bytes of the file belong to
    // second.txt and first.txt stays whole.
    fs::resize_file(dir / "t.arc", fs::file_size(dir / "t.arc") - 3);
    CArchive arc;
    arc.SetKey(keys::ArchiveIndexKey().c_str());
    ASSERT_EQ(arc.Open(P("t.arc").c_str()), 1);
    // Starts at 1 so that the 0 expected below can only come from the failed call.
    std::uint32_t size = 1;
    EXPECT_EQ(arc.GetSize("second.txt", &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(EngineLog().GetLast().find("outside the file"), std::string::npos) << EngineLog().GetLast();
    ASSERT_EQ(arc.GetSize("first.txt", &size), 1);
    std::string first(size, '\0');
    EXPECT_EQ(arc.Read("first.txt", first.data()), 1);
    EXPECT_EQ(first, "first entry");
    // Cut inside the index: the open is refused.
    fs::resize_file(dir / "t.arc", 8 + 44 + 10);
    // The 62 bytes left hold the header, the first entry and 10 bytes of the second. The header
    // still counts 2 entries, whose index would need 8 + 2 * 44 = 96 bytes.
    EXPECT_EQ(arc.Open(P("t.arc").c_str()), 0);
    EXPECT_NE(EngineLog().GetLast().find("announces 2 entries"), std::string::npos) << EngineLog().GetLast();
  }
}

TEST_F(ArcpackTest, DefaultKeysAreTheBuildSettings) {
  WriteFile(dir / "in" / "a.txt", std::string("A"));
  ASSERT_EQ(Run({"create", P("g.arc"), P("in/a.txt")}), 0);
  ASSERT_EQ(Run({"create", P("s.arc"), "--system-key", P("in/a.txt")}), 0);
  // Each archive is opened with the key that its command line should have chosen. The format has
  // no magic number, so finding the name is what proves that the key matched.
  CArchive game, sys;
  game.SetKey(keys::ArchiveIndexKey().c_str());
  sys.SetKey(keys::SystemArchiveKey().c_str());
  ASSERT_EQ(game.Open(P("g.arc").c_str()), 1);
  ASSERT_EQ(sys.Open(P("s.arc").c_str()), 1);
  EXPECT_NE(game.Find("a.txt"), nullptr);
  EXPECT_NE(sys.Find("a.txt"), nullptr);
  EXPECT_EQ(keys::ArchiveIndexKey().size(), 6u);
  EXPECT_EQ(keys::SystemArchiveKey().size(), 5u);
  EXPECT_EQ(keys::LibKey().size(), 6u);  // three double-byte characters
  ASSERT_EQ(Run({"keys"}), 0);
  EXPECT_NE(out.str().find("ADV_ARCHIVE_KEY"), std::string::npos);

  ASSERT_EQ(Run({"list", P("g.arc")}), 0) << err.str();
  // No key is given to list either, so a readable name shows that it picks the same default as
  // create. The two numbers are the unpacked and the stored size.
  EXPECT_NE(out.str().find("a.txt\t1\t1\t"), std::string::npos) << out.str();
}

TEST_F(ArcpackTest, RefusesWhatTheArchiveCannotHold) {
  // The two files sit in different folders, but entries drop the folder, so the names collide once
  // case is ignored.
  WriteFile(dir / "in" / "Same.txt", std::string("1"));
  WriteFile(dir / "in" / "sub" / "SAME.TXT", std::string("2"));
  std::string longName = "あいうえおかきくけこさしすせ.txt";  // 28 + 4 = 32 bytes in Shift-JIS
  WriteFile(dir / longName, std::string("x"));
  std::string fits = "あいうえおかきくけこさしす.txt";  // 30 bytes
  WriteFile(dir / fits, std::string("y"));
  // Status 2 stands for a wrong command line and status 1 for a problem with the files or the
  // archive.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* words;
  } cases[] = {
      {"names equal but for case", {"create", P("o.arc"), P("in")}, 1, "two files are named"},
      {"name over 31 bytes", {"create", P("o.arc"), P(longName)}, 1, "longer than 31 bytes"},
      {"missing input", {"create", P("o.arc"), P("nothing.txt")}, 1, "not found"},
      {"no inputs", {"create", P("o.arc")}, 2, "at least one"},
      {"unknown option", {"create", P("o.arc"), "--fast", P(fits)}, 2, "unknown option"},
      {"unknown command", {"pack"}, 2, "unknown command"},
      {"list of a missing archive", {"list", P("none.arc")}, 1, "not found"},
      {"list of a file that is no archive", {"list", P(fits)}, 1, "not an archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(c.args), c.status);
    EXPECT_NE(err.str().find(c.words), std::string::npos) << err.str();
  }
  // Checked before the successful create below: none of the refused ones may leave an archive
  // behind.
  EXPECT_FALSE(fs::exists(dir / "o.arc"));
  EXPECT_EQ(Run({"create", P("o.arc"), P(fits)}), 0) << err.str();
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out.str().find("arcpack create OUT.arc"), std::string::npos);
}

TEST_F(ArcpackTest, ExtractWritesOnlyPlainFileNames) {
  // The second name has six bytes, as many as its replacement including the NUL, so the patch
  // covers it completely.
  std::vector<arcpack::InputFile> files = {{"ok.txt", {'o', 'k'}}, {"xx.txt", {'b', 'a', 'd'}}};
  Bytes image;
  std::string error;
  ASSERT_TRUE(arcpack::BuildArchive(files, "", false, image, error)) << error;
  // Rename the second entry to "..\\xx" by hand, as damaged data might.
  std::memcpy(&image[8 + 44], "..\\xx\0", 6);
  WriteFile(dir / "bad.arc", image);
  // One refused entry makes the status 1, yet the good entry is still written.
  EXPECT_EQ(Run({"extract", P("bad.arc"), "--key", "", "--out", P("x")}), 1);
  EXPECT_NE(err.str().find("not a plain file name"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "x" / "ok.txt"));
  // This is where the patched name would lead when taken relative to the output folder x.
  EXPECT_FALSE(fs::exists(dir / "xx"));
}

TEST_F(ArcpackTest, LibTablesShiftEveryByteByTheKeysFirstByte) {
  WriteFile(dir / "plain.csv", std::string("A"));
  ASSERT_EQ(Run({"lib-encode", P("plain.csv"), P("t.lib")}), 0) << err.str();
  std::uint8_t keyByte = static_cast<std::uint8_t>(keys::LibKey()[0]);
  EXPECT_EQ(ReadFile(dir / "t.lib"), Bytes{static_cast<std::uint8_t>(0x41 + keyByte)});

  // Only the first byte acts: a key with the same first byte decodes it alike.
  WriteFile(dir / "k.csv", std::string("\x10\xF0", 2));
  ASSERT_EQ(Run({"lib-encode", P("k.csv"), P("k.lib"), "--key", "zq"}), 0);
  // With 'z' = 0x7A the first byte becomes 0x8A, and the second wraps from 0x16A to 0x6A.
  EXPECT_EQ(ReadFile(dir / "k.lib"), (Bytes{0x10 + 'z', static_cast<std::uint8_t>(0xF0 + 'z')}));
  ASSERT_EQ(Run({"lib-decode", P("k.lib"), P("k2.csv"), "--key", "z"}), 0);
  EXPECT_EQ(ReadFile(dir / "k2.csv"), (Bytes{0x10, 0xF0}));

  // UTF-8 sources become Shift-JIS with CR LF line ends, and come back.
  std::string source = "\xEF\xBB\xBF" "ボタン,10\n戻る,20\n";
  WriteFile(dir / "layout.csv", source);
  ASSERT_EQ(Run({"lib-encode", P("layout.csv"), P("layout.lib"), "--from-utf8"}), 0) << err.str();
  Bytes lib = ReadFile(dir / "layout.lib");
  std::string expect = plat::Utf8ToSjis("ボタン,10\r\n戻る,20\r\n");
  ASSERT_EQ(lib.size(), expect.size());
  // Unscrambled with the engine's function and not with lib-decode, so a mistake shared by both
  // commands would still show.
  keys::LibDescramble(lib.data(), lib.size(), keyByte);
  EXPECT_EQ(std::string(lib.begin(), lib.end()), expect);
  ASSERT_EQ(Run({"lib-decode", P("layout.lib"), P("back.csv"), "--to-utf8"}), 0);
  Bytes back = ReadFile(dir / "back.csv");
  // The byte order mark of the source is dropped on encoding and does not come back.
  EXPECT_EQ(std::string(back.begin(), back.end()), "ボタン,10\n戻る,20\n");
}

}  // namespace
