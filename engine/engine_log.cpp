#include "engine/engine_log.h"

#include <cstdio>
#include <ctime>

void CEngineLog::Printf(const char* format, ...) {
  // Formatted on this thread's stack: the main and the sound threads both log.
  char buf[kMaxMessage + 1];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof(buf), format, ap);
  va_end(ap);
  Write(buf);
}

void CEngineLog::PrintInt(int value) { Printf("%d", value); }

std::string CEngineLog::FormatLine(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[16], time[16];
  std::strftime(date, sizeof(date), "%m/%d/%y", &tm);
  std::strftime(time, sizeof(time), "%H:%M:%S", &tm);
  char line[kMaxLine + 1];
  int n = std::snprintf(line, sizeof(line), "%s %s : %s\n", date, time, text.c_str());
  // A cut line still ends the line, so the next message starts a new one.
  if (n > static_cast<int>(kMaxLine)) line[kMaxLine - 1] = '\n';
  return line;
}

int CEngineLog::Write(std::string text) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Last = std::move(text);
  if (m_Mode == 1) {
    std::string line = FormatLine(m_Last);
    if (std::FILE* f = std::fopen(m_FileName.c_str(), "a")) {
      std::fputs(line.c_str(), f);
      std::fclose(f);
    }
  }
  return 0;
}

int CEngineLog::SetMode(int mode) {
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Mode = mode;
  return 0;
}

std::string CEngineLog::GetLast() {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Last;
}
