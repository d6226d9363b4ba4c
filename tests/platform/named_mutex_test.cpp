/*
 * Checks that a named lock admits one holder at a time, even within one process, and that a name
 * with path separators still maps to a single file name.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// The process id keeps test runs at the same time from taking each other's lock.
std::string UniqueName(const char* base) { return std::string(base) + std::to_string(::getpid()); }

TEST(NamedMutex, SecondHolderIsRefusedUntilRelease) {
  std::string name = UniqueName("AdvTestMutex");
  plat::NamedMutex a, b;
  EXPECT_FALSE(plat::NamedMutex::IsHeld(name));
  ASSERT_TRUE(a.Create(name));
  EXPECT_TRUE(plat::NamedMutex::IsHeld(name));
  EXPECT_FALSE(b.Create(name));
  EXPECT_FALSE(b.Held());
  a.Release();
  EXPECT_FALSE(plat::NamedMutex::IsHeld(name));
  // The refused Create left b unheld, so the same object can try again once a has let go.
  EXPECT_TRUE(b.Create(name));
}

TEST(NamedMutex, NamesCannotLeaveTheLockFolder) {
  std::string path = plat::NamedMutex::LockPath("..\\..//etc/passwd");
  std::string file = path.substr(path.find_last_of('/') + 1);
  EXPECT_EQ(file.find('/'), std::string::npos);
  // A leading dot is ruled out because the name could otherwise stand for a parent folder.
  EXPECT_NE(file.substr(0, 1), ".");
  EXPECT_EQ(file.substr(file.size() - 5), ".lock");
}

}  // namespace
