// Start and end of the platform layer as a whole.
#pragma once

namespace plat {
// Closes every system device the layer opened (video, audio). Call once,
// after the last window is gone.
void ShutdownSystem();
}
