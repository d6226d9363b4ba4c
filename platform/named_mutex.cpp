/*
 * Implements a mutex between processes as an exclusive flock on a file derived from the name.
 * Create keeps the descriptor open for as long as the mutex is held, and Release unlocks and
 * closes it; the file itself stays behind, so its existence alone says nothing.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace plat {

std::string NamedMutex::LockPath(const std::string& name) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  std::string base = (dir && *dir) ? dir : "/tmp";
  // Only plain characters reach the file name: a name can never point
  // elsewhere in the file system.
  std::string file;
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                 c == '.';
    // Works byte by byte: "My Game/1" becomes "My_Game_1", and names that differ only in replaced
    // characters share one lock.
    file += plain ? static_cast<char>(c) : '_';
  }
  if (file.empty() || file[0] == '.') file = "_" + file;
  return base + "/" + file + ".lock";
}

bool NamedMutex::Create(const std::string& name) {
  // Whatever this object held is let go first, even if taking the new name then fails.
  Release();
  std::string path = LockPath(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // LOCK_NB makes a lock held elsewhere fail at once instead of blocking.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void NamedMutex::Release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

bool NamedMutex::IsHeld(const std::string& name) {
  std::string path = LockPath(name);
  // Opened without O_CREAT, so asking about a name never creates its file; no file means not held.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = false;
  // The lock belongs to the open file, not to the process, so this fresh descriptor also conflicts
  // with a mutex held by this very process.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    held = (errno == EWOULDBLOCK);
  } else {
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return held;
}

}  // namespace plat
