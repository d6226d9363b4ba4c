// The engine's log: every message is time-stamped and kept as the last
// message; in mode 1 it is also appended to the log file.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

class CEngineLog {
 public:
  static constexpr size_t kMaxMessage = 511;
  static constexpr size_t kMaxLine = 255;

  CEngineLog() : CEngineLog("errorlog.txt") {}
  explicit CEngineLog(std::string fileName) : m_FileName(std::move(fileName)) {}
  virtual ~CEngineLog() = default;

  virtual void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void PrintInt(int value);
  virtual int Write(std::string text);
  virtual int SetMode(int mode);
  virtual std::string GetLast();

  // The line written to the file for a text at the current local time.
  static std::string FormatLine(const std::string& text);

 private:
  std::mutex m_Lock;
  int m_Mode = 0;
  std::string m_Last;
  std::string m_FileName;
};

// The one engine log (a static engine object).
CEngineLog& EngineLog();
