// Lazy start of SDL's video subsystem, shared by the window and display code.
#pragma once

namespace plat {
// Starts SDL video once; false when no video device can be opened.
bool EnsureSdlVideo();
}
