/*
 * Tests the file layer that takes game paths, written in Shift-JIS with backslashes and in any
 * letter case, and finds the matching UTF-8 files on a case-sensitive disk. Each fixture test
 * works in a temporary folder that is built before it and removed after it, and checks results
 * through both the platform calls and std::filesystem. The last test checks, by a table, which
 * paths count as staying inside their folder.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/text_encoding.h"

namespace fs = std::filesystem;

namespace {

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs that run at the same time out of each other's folder;
    // leftovers under the same name are removed first.
    root = fs::temp_directory_path() / ("advfs_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Data" / "SUB");
    std::ofstream(root / "Data" / "SUB" / "Msg.ARC") << "abc";
    std::ofstream(root / "Data" / "画像.bmp") << "xy";
    base = plat::Utf8ToSjis(root.string());
    // Replacing byte by byte works in Shift-JIS, because a slash, 0x2F, is never the second byte
    // of a double-byte character.
    for (char& c : base)
      if (c == '/') c = '\\';
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
  std::string base;  // game path of the temporary folder
};

TEST_F(FileSystemTest, ComponentsMatchWithoutRegardToCase) {
  std::string resolved = plat::ResolvePath(base + "\\data\\sub\\msg.arc");
  EXPECT_EQ(resolved, (root / "Data" / "SUB" / "Msg.ARC").string());
  EXPECT_TRUE(plat::FileExists(base + "\\DATA\\Sub\\MSG.arc"));
  EXPECT_TRUE(plat::DirectoryExists(base + "\\data\\sub"));
  EXPECT_FALSE(plat::FileExists(base + "\\data\\sub"));
}

TEST_F(FileSystemTest, ShiftJisNamesReachUtf8Files) {
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(plat::ReadWholeFile(base + "\\data\\" + plat::Utf8ToSjis("画像.bmp"), data));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{'x', 'y'}));
  auto names = plat::ListDirectory(base + "\\Data");
  // Listed names come back in Shift-JIS too, so they can be compared with game names directly.
  EXPECT_NE(std::find(names.begin(), names.end(), plat::Utf8ToSjis("画像.bmp")), names.end());
}

TEST_F(FileSystemTest, ReadAtRefusesRangesPastTheEnd) {
  plat::ReadFile f;
  ASSERT_TRUE(f.Open(base + "\\data\\sub\\msg.arc"));
  EXPECT_EQ(f.Size(), 3u);
  char buf[4] = {};
  EXPECT_TRUE(f.ReadAt(1, buf, 2));
  EXPECT_EQ(std::string(buf, 2), "bc");
  // Two bytes from offset 2 would end at 4, beyond the size of 3; a partial read is not accepted.
  EXPECT_FALSE(f.ReadAt(2, buf, 2));
  // The largest offset plus 1 wraps to 0, so a check that merely adds offset and length would let
  // it pass.
  EXPECT_FALSE(f.ReadAt(~0ull, buf, 1));
  EXPECT_FALSE(f.Open(base + "\\data"));  // a directory is not a file
}

TEST_F(FileSystemTest, AtomicWriteReplacesWholeOrNothing) {
  std::string target = base + "\\data\\option.dat";
  ASSERT_TRUE(plat::WriteFileAtomic(target, "first", 5));
  ASSERT_TRUE(plat::WriteFileAtomic(target, "second!", 7));
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(plat::ReadWholeFile(target, data));
  EXPECT_EQ(std::string(data.begin(), data.end()), "second!");
  // A target in a folder that does not exist fails and leaves nothing.
  EXPECT_FALSE(plat::WriteFileAtomic(base + "\\nowhere\\x.dat", "x", 1));
  // Neither the two successful writes nor the failed one may leave a temporary file in this
  // folder.
  for (auto& e : fs::directory_iterator(root / "Data"))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
}

TEST_F(FileSystemTest, CreateDirectoriesMakesParents) {
  EXPECT_TRUE(plat::CreateDirectories(base + "\\save\\deep\\er"));
  EXPECT_TRUE(fs::is_directory(root / "save" / "deep" / "er"));
}

TEST(ContainedPath, Table) {
  struct Case {
    const char* path;
    bool ok;
  };
  // Parent steps, leading separators, colons and the empty path are refused, while three dots are
  // an ordinary name. In the last row the bytes 0x95 0x5C form one character, so the dots after
  // them belong to the same name and are no parent step.
  for (Case c : {Case{"bg\\a.png", true}, Case{"a.png", true}, Case{"save\\save1.sav", true},
                 Case{"..\\a.png", false}, Case{"bg\\..\\..\\x", false}, Case{"\\etc\\passwd", false},
                 Case{"/etc/passwd", false}, Case{"C:\\x", false}, Case{"c:x", false}, Case{"", false},
                 Case{"a\\b:c", false}, Case{"...\\a", true},
                 // 0x5C as the trail byte of a double-byte character is no separator
                 Case{"\x95\x5C..", true}}) {
    EXPECT_EQ(plat::IsContainedRelativePath(c.path), c.ok) << c.path;
  }
}

}  // namespace
