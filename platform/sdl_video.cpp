/*
 * Starts SDL's video subsystem on first demand, with the screensaver left allowed, and shuts all
 * of SDL down, audio included, through ShutdownSystem.
 */
#include "platform/sdl_video.h"

#include <SDL.h>

#include <cstdio>

namespace plat {

bool EnsureSdlVideo() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "video: %s\n", SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace plat

#include "platform/system.h"

namespace plat {
void ShutdownSystem() { SDL_Quit(); }
}  // namespace plat
