// Named mutexes shared between processes, for the single-instance check.
// A mutex is a lock file in $XDG_RUNTIME_DIR (else /tmp) named after it; it
// is held while some process keeps an exclusive flock on that file.
#pragma once

#include <string>

namespace plat {

class NamedMutex {
 public:
  NamedMutex() = default;
  ~NamedMutex() { Release(); }
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Takes the mutex. Returns false when another holder has it already (the
  // "already exists" case of creation); the object then holds nothing.
  bool Create(const std::string& name);
  // Lets go of the mutex.
  void Release();
  bool Held() const { return fd_ >= 0; }

  // Whether any holder (this process included) has the mutex now.
  static bool IsHeld(const std::string& name);
  // The lock file that stands for a name.
  static std::string LockPath(const std::string& name);

 private:
  int fd_ = -1;
};

}  // namespace plat
