// The compile-time constants of the two builds. ADV_WIDE is 0 for the
// standard build (advgame) and 1 for the wide build (advgame_wide).
#pragma once

#ifndef ADV_WIDE
#error "ADV_WIDE must be defined to 0 or 1"
#endif

namespace build {

inline constexpr bool kWide = ADV_WIDE != 0;
inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = kWide ? 576 : 768;
inline constexpr int kThumbnailHeight = kWide ? 72 : 96;
// The wide canvas, used by both builds.
inline constexpr int kCanvasWidth = 1360;
inline constexpr int kCanvasHeight = 768;

// String-table ids of the window title and class name, and the icon.
inline constexpr int kTitleStringId = kWide ? 3 : 1;
inline constexpr int kClassStringId = kWide ? 4 : 2;
inline constexpr int kIconId = 103;

}  // namespace build
