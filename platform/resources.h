// The program's resources: its string table (window title, class name) and
// its icons. Programs register their entries before use.
#pragma once

#include <string>

namespace plat {

void SetStringResource(int id, const std::string& textSjis);
// The entry, truncated to bufferSize - 1 bytes like a fixed buffer would
// hold; empty when there is none.
std::string LoadStringResource(int id, std::size_t bufferSize = 256);
// Icons are named by id only; the handle is the id itself (0 when absent).
void* LoadIconResource(int id);

}  // namespace plat
