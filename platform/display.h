// The screen of a window. A Screen keeps a persistent image of what the
// window shows, in the display's pixel format, and presents it: windowed at
// the client size, or in a display mode of its own shown full screen on the
// desktop, scaled to fit and pillar-boxed. Copies into the image touch only
// the rectangles they are given; rows that already hold the same pixels are
// not counted as changed, and a present with nothing changed uploads and
// shows nothing. Headless (no video device) the screen only keeps its image
// and a record of what each present would have shown, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace plat {

// What the display reports of its pixel layout.
struct DisplayFormat {
  int bitsPerPixel;
  std::uint32_t redMask, greenMask, blueMask;
};

// The pixel-format codes of the engine: 555, 565, 888 (3 bytes B,G,R) and
// 8888 (4 bytes B,G,R,top byte).
int BytesPerPixelOf(int code);
DisplayFormat FormatOfCode(int code);

// The desktop's format: 8888, unless ADV_PIXEL_FORMAT=555|565|888 forces
// another (or a test sets one; 0 restores the default).
DisplayFormat DesktopFormat();
void SetDesktopFormatForTest(const DisplayFormat* format);

class Screen {
 public:
  struct Present {
    Rect uploaded;  // the changed rectangle sent to the screen
    bool full;      // everything was shown again (expose, mode change)
    Rect shown;     // where the image was drawn on the output (the window's
                    // client area, or the desktop in full screen)
  };

  Screen() = default;
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Starts presenting into the window with the desktop's format. False when
  // no video renderer can be made (the screen still keeps its image).
  bool Open(Window* window, int formatCode);
  void Close();
  bool IsOpen() const { return window_ != nullptr; }
  int FormatCode() const { return code_; }
  int BytesPerPixel() const { return bpp_; }

  // The image size: the client size in a window, the display mode in full
  // screen.
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Pitch() const { return pitch_; }
  const std::uint8_t* Pixels() const { return image_.data(); }

  // Copies w x h pixels (in the screen's format) from src at (sx, sy) to
  // (dx, dy), clipped to the image.
  void Copy(const void* src, int srcPitch, int sx, int sy, int w, int h, int dx, int dy);
  // Nearest-neighbour stretch of the source rectangle onto the destination
  // rectangle; each destination pixel takes the source pixel under its
  // centre: sx + ((2 i + 1) sw) / (2 dw).
  void Stretch(const void* src, int srcPitch, const Rect& srcRect, const Rect& dstRect);
  // Fills a rectangle with black.
  void Clear(const Rect& rect);
  // Shows what changed since the last present; nothing when nothing did.
  void Show();
  // The next Show presents everything (expose, lost contents).
  void Invalidate() { invalidated_ = true; }

  // Full screen in a display mode of w x h: true when the mode was taken.
  // The system window is made borderless and sized to the desktop before
  // full screen is asked for, so that the picture covers the desktop even
  // where nobody honours the request (an X server without a window manager).
  bool SetDisplayMode(int w, int h);
  // Back to the window at its client size.
  void RestoreDisplayMode();
  bool IsFullScreen() const { return fullScreen_; }
  // Where a w x h image is drawn on an output of outW x outH in full
  // screen: the largest rectangle of its aspect that fits, centred.
  static Rect FitOnOutput(int w, int h, int outW, int outH);

  // What presents did (all of them, headless or not), for tests and stats.
  const std::vector<Present>& PresentLog() const { return log_; }
  void ClearPresentLog() { log_.clear(); }
  int SkippedPresents() const { return skipped_; }
  // Display modes refused from now on (tests of mode fallbacks).
  static void RefuseModeForTest(int w, int h);
  static void ClearRefusedModesForTest();

 private:
  void Resize(int w, int h);
  void SyncWithWindow();
  void MarkChanged(int x0, int y0, int x1, int y1);
  void UpdateInputMapping();
  // The output's size: the system window's drawable, or headless the
  // desktop in full screen and the client area in a window.
  void OutputSize(int& w, int& h) const;
  bool EnsureRenderer();
  void DestroyRenderer();

  Window* window_ = nullptr;
  int code_ = 8888;
  int bpp_ = 4;
  int width_ = 0, height_ = 0, pitch_ = 0;
  std::vector<std::uint8_t> image_;
  Rect changed_{0, 0, 0, 0};
  bool invalidated_ = true;
  bool fullScreen_ = false;
  int skipped_ = 0;
  std::vector<Present> log_;
  void* renderer_ = nullptr;  // SDL_Renderer
  void* texture_ = nullptr;   // SDL_Texture
  int textureW_ = 0, textureH_ = 0;
};

}  // namespace plat
