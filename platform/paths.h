// The directories of this machine as the engine sees them: game paths use
// "\" as the separator and Shift-JIS text.
#pragma once

#include <string>

namespace plat {

// The current directory as a game path ("\work\game"), without a trailing
// separator. Empty when it cannot be read or has characters with no
// Shift-JIS form.
std::string CurrentDirectoryGamePath();

}  // namespace plat
