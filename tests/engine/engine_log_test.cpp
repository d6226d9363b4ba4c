/*
 * Drives CEngineLog through Printf, PrintInt and Write, then checks the last message it kept and
 * the lines it appended to a file in mode 1. Paths combine the temp directory, a test name and the
 * process id, so test processes running at the same time don't share a file.
 */
#include "engine/engine_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace {

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()))).string();
}

TEST(EngineLog, LongMessageKeepsFirst511Characters) {
  std::string path = TempPath("englog_long");
  CEngineLog log(path);
  std::string text(600, 'x');
  // Index 510 is the last of the 511 characters kept from 600, so finding 'y' at the back fixes
  // the exact place of the cut.
  text[510] = 'y';
  log.Printf("%s", text.c_str());
  std::string last = log.GetLast();
  EXPECT_EQ(last.size(), 511u);
  EXPECT_EQ(last.back(), 'y');
  EXPECT_FALSE(std::filesystem::exists(path));  // mode 0 writes no file
}

TEST(EngineLog, ModeOneAppendsDatedLinesCutTo255) {
  std::string path = TempPath("englog_file");
  // Lines are appended, so a leftover file would put an old line in l1.
  std::filesystem::remove(path);
  CEngineLog log(path);
  log.SetMode(1);
  log.Printf("value %d", 42);
  log.PrintInt(-7);
  log.Write(std::string(600, 'z'));
  std::ifstream in(path);
  std::string l1, l2, l3;
  std::getline(in, l1);
  std::getline(in, l2);
  std::getline(in, l3);
  std::regex stamp(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d : )");
  EXPECT_TRUE(std::regex_search(l1, stamp)) << l1;
  EXPECT_NE(l1.find(" : value 42"), std::string::npos);
  EXPECT_NE(l2.find(" : -7"), std::string::npos);
  EXPECT_EQ(l3.size() + 1, 255u);  // the newline is the 255th character
  std::filesystem::remove(path);
}

TEST(EngineLog, TwoThreadsLogWithoutTearing) {
  CEngineLog log("unused");
  auto worker = [&](char c) {
    std::string s(300, c);
    for (int i = 0; i < 2000; ++i) log.Printf("%s", s.c_str());
  };
  std::thread a(worker, 'a'), b(worker, 'b');
  a.join();
  b.join();
  std::string last = log.GetLast();
  // Either thread may finish last, so the text is compared with its own first letter.
  ASSERT_EQ(last.size(), 300u);
  EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);
}

}  // namespace
