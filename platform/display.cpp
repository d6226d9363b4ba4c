/*
 * Keeps a screen image in memory and presents it in an SDL window or full screen. Copy is where
 * pixels enter the image: Stretch and Clear build single rows and pass them to it, and it records
 * the rectangle that really changed. Show then uploads that rectangle, or the whole image after
 * invalidated_ was set, and draws the texture scaled to the output. Drawing and showing first call
 * SyncWithWindow, so in windowed mode the image follows the client size, while in full screen it
 * keeps the size given to SetDisplayMode.
 */
#include "platform/display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "platform/sdl_video.h"

namespace plat {
namespace {

const DisplayFormat* g_testFormat = nullptr;
DisplayFormat g_testFormatCopy{};
std::set<std::pair<int, int>>& RefusedModes() {
  static std::set<std::pair<int, int>> modes;
  return modes;
}

Uint32 SdlFormatOf(int code) {
  switch (code) {
    case 555: return SDL_PIXELFORMAT_RGB555;
    case 565: return SDL_PIXELFORMAT_RGB565;
    case 888: return SDL_PIXELFORMAT_BGR24;  // bytes B, G, R in memory
    default: return SDL_PIXELFORMAT_RGB888;  // 0x00RRGGBB, no alpha: the top byte is ignored
  }
}

// The largest rectangle of the image's aspect that fits the output, centred.
SDL_Rect FitRect(int imageW, int imageH, int outW, int outH) {
  if (imageW <= 0 || imageH <= 0 || outW <= 0 || outH <= 0) return SDL_Rect{0, 0, outW, outH};
  // Tries the full width first and falls back to the full height. A 640x480 image on 1920x1080
  // would need a height of 1440, so it becomes 1440x1080 with 240 pixels free on either side.
  long long w = outW, h = static_cast<long long>(outW) * imageH / imageW;
  if (h > outH) {
    h = outH;
    w = static_cast<long long>(outH) * imageW / imageH;
  }
  return SDL_Rect{static_cast<int>((outW - w) / 2), static_cast<int>((outH - h) / 2), static_cast<int>(w),
                  static_cast<int>(h)};
}

}  // namespace

int BytesPerPixelOf(int code) {
  switch (code) {
    case 555:
    case 565: return 2;
    case 888: return 3;
    default: return 4;
  }
}

DisplayFormat FormatOfCode(int code) {
  switch (code) {
    case 555: return DisplayFormat{16, 0x7C00, 0x03E0, 0x001F};
    case 565: return DisplayFormat{16, 0xF800, 0x07E0, 0x001F};
    case 888: return DisplayFormat{24, 0xFF0000, 0xFF00, 0xFF};
    default: return DisplayFormat{32, 0xFF0000, 0xFF00, 0xFF};
  }
}

// A test format wins over the environment variable, and a value that is not one of the four codes
// is reported and replaced by 8888.
DisplayFormat DesktopFormat() {
  if (g_testFormat) return *g_testFormat;
  if (const char* forced = std::getenv("ADV_PIXEL_FORMAT")) {
    int code = std::atoi(forced);
    if (code == 555 || code == 565 || code == 888 || code == 8888) return FormatOfCode(code);
    std::fprintf(stderr, "ADV_PIXEL_FORMAT=%s is not 555, 565, 888 or 8888; using 8888\n", forced);
  }
  return FormatOfCode(8888);
}

void SetDesktopFormatForTest(const DisplayFormat* format) {
  if (format) {
    // Copied, so the caller's format need not outlive this call.
    g_testFormatCopy = *format;
    g_testFormat = &g_testFormatCopy;
  } else {
    g_testFormat = nullptr;
  }
}

void Screen::RefuseModeForTest(int w, int h) { RefusedModes().insert({w, h}); }
void Screen::ClearRefusedModesForTest() { RefusedModes().clear(); }

Screen::~Screen() { Close(); }

bool Screen::Open(Window* window, int formatCode) {
  Close();
  if (!Window::IsLive(window)) return false;
  window_ = window;
  code_ = (formatCode == 555 || formatCode == 565 || formatCode == 888) ? formatCode : 8888;
  // Resize computes the buffer size and pitch from bpp_, so this must be set before it runs.
  bpp_ = BytesPerPixelOf(code_);
  window_->SetScreen(this);
  fullScreen_ = false;
  Resize(window_->ClientWidth(), window_->ClientHeight());
  // Without an SDL window the screen still works as a memory image: drawing is tracked and Show
  // logs it, but nothing is rendered.
  if (IsHeadless() || !window_->SdlWindow()) return true;
  return EnsureRenderer();
}

void Screen::Close() {
  DestroyRenderer();
  // The window may have been destroyed before the screen, so it is touched only while it is live.
  if (Window::IsLive(window_)) {
    if (fullScreen_) RestoreDisplayMode();
    if (window_->GetScreen() == this) window_->SetScreen(nullptr);
    window_->ClearInputMapping();
  }
  window_ = nullptr;
  image_.clear();
  width_ = height_ = pitch_ = 0;
}

bool Screen::EnsureRenderer() {
  if (renderer_) return true;
  SDL_Window* w = window_ ? window_->SdlWindow() : nullptr;
  if (!w) return false;
  // Presenting must not wait for the monitor's refresh.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_Renderer* r = SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED);
  if (!r) r = SDL_CreateRenderer(w, -1, SDL_RENDERER_SOFTWARE);
  if (!r) {
    std::fprintf(stderr, "display: no renderer: %s\n", SDL_GetError());
    return false;
  }
  renderer_ = r;
  return true;
}

void Screen::DestroyRenderer() {
  // The texture belongs to the renderer, so it goes first.
  if (texture_) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture_));
  if (renderer_) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(renderer_));
  texture_ = renderer_ = nullptr;
  textureW_ = textureH_ = 0;
}

void Screen::Resize(int w, int h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w == width_ && h == height_ && !image_.empty()) return;
  std::vector<std::uint8_t> fresh(static_cast<size_t>(w) * bpp_ * h, 0);
  // Keep what overlaps, so a size change does not flash black.
  int keepW = std::min(w, width_), keepH = std::min(h, height_);
  // Row by row, because the old and new images have different pitches when the width changes. The
  // area outside the overlap stays zero, which is black.
  for (int y = 0; y < keepH; ++y)
    std::memcpy(&fresh[static_cast<size_t>(y) * w * bpp_], &image_[static_cast<size_t>(y) * pitch_],
                static_cast<size_t>(keepW) * bpp_);
  image_.swap(fresh);
  width_ = w;
  height_ = h;
  pitch_ = w * bpp_;
  invalidated_ = true;
  UpdateInputMapping();
}

void Screen::SyncWithWindow() {
  if (!fullScreen_ && Window::IsLive(window_) &&
      (window_->ClientWidth() != width_ || window_->ClientHeight() != height_))
    Resize(window_->ClientWidth(), window_->ClientHeight());
}

void Screen::MarkChanged(int x0, int y0, int x1, int y1) {
  if (x0 >= x1 || y0 >= y1) return;
  // An empty rectangle is replaced, not merged, or its zero corner would stretch the result to the
  // origin. Otherwise the bounding box grows: 0,0-10,10 and 50,50-60,60 give 0,0-60,60.
  if (changed_.right <= changed_.left || changed_.bottom <= changed_.top) {
    changed_ = Rect{x0, y0, x1, y1};
    return;
  }
  changed_.left = std::min(changed_.left, x0);
  changed_.top = std::min(changed_.top, y0);
  changed_.right = std::max(changed_.right, x1);
  changed_.bottom = std::max(changed_.bottom, y1);
}

void Screen::Copy(const void* src, int srcPitch, int sx, int sy, int w, int h, int dx, int dy) {
  SyncWithWindow();
  if (!src) return;
  // Clip the destination; move the source along.
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  // A negative source start moves the destination instead: sx = -3 with w = 10 leaves w = 7, drawn
  // 3 pixels further right. The source's far edges are not known here, so the caller must pass a
  // size that stays inside it.
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  w = std::min(w, width_ - dx);
  h = std::min(h, height_ - dy);
  if (w <= 0 || h <= 0) return;
  const size_t rowBytes = static_cast<size_t>(w) * bpp_;
  const auto* s = static_cast<const std::uint8_t*>(src) + static_cast<std::ptrdiff_t>(sy) * srcPitch +
                  static_cast<std::ptrdiff_t>(sx) * bpp_;
  std::uint8_t* d = &image_[static_cast<size_t>(dy) * pitch_ + static_cast<size_t>(dx) * bpp_];
  int firstChanged = -1, lastChanged = -1;
  for (int y = 0; y < h; ++y, s += srcPitch, d += pitch_) {
    // Rows that already match are skipped, so drawing the same picture again leaves nothing for
    // Show to upload.
    if (std::memcmp(d, s, rowBytes) == 0) continue;
    std::memcpy(d, s, rowBytes);
    if (firstChanged < 0) firstChanged = y;
    lastChanged = y;
  }
  // Spans the first to the last differing row at full copy width. At dy = 10, changes in rows 3
  // and 7 mark 13 up to, but not including, 18.
  if (firstChanged >= 0) MarkChanged(dx, dy + firstChanged, dx + w, dy + lastChanged + 1);
}

void Screen::Stretch(const void* src, int srcPitch, const Rect& s, const Rect& d) {
  SyncWithWindow();
  const int sw = s.right - s.left, sh = s.bottom - s.top;
  const int dw = d.right - d.left, dh = d.bottom - d.top;
  if (!src || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const int x0 = std::max(d.left, 0), x1 = std::min(d.right, width_);
  const int y0 = std::max(d.top, 0), y1 = std::min(d.bottom, height_);
  if (x0 >= x1 || y0 >= y1) return;
  std::vector<int> column(static_cast<size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x) {
    long long i = x - d.left;
    // Picks the source pixel under the centre of the destination pixel. Widening 2 to 4 gives
    // columns 0, 0, 1, 1; narrowing 4 to 2 gives 1 and 3. As i stays below dw, the result stays
    // inside the source. Offsets count from the unclipped edge, so clipping does not shift the
    // picture.
    column[static_cast<size_t>(x - x0)] = s.left + static_cast<int>(((2 * i + 1) * sw) / (2LL * dw));
  }
  std::vector<std::uint8_t> row(static_cast<size_t>(x1 - x0) * bpp_);
  for (int y = y0; y < y1; ++y) {
    long long j = y - d.top;
    int sy = s.top + static_cast<int>(((2 * j + 1) * sh) / (2LL * dh));
    const auto* srow = static_cast<const std::uint8_t*>(src) + static_cast<std::ptrdiff_t>(sy) * srcPitch;
    std::uint8_t* out = row.data();
    switch (bpp_) {
      case 2:
        for (int c : column) {
          std::memcpy(out, srow + c * 2, 2);
          out += 2;
        }
        break;
      case 3:
        for (int c : column) {
          std::memcpy(out, srow + c * 3, 3);
          out += 3;
        }
        break;
      default:
        for (int c : column) {
          std::memcpy(out, srow + c * 4, 4);
          out += 4;
        }
        break;
    }
    // Going through Copy keeps the change tracking in one place; the pitch does not matter for a
    // single row.
    Copy(row.data(), 0, 0, 0, x1 - x0, 1, x0, y);
  }
}

void Screen::Clear(const Rect& r) {
  SyncWithWindow();
  const int x0 = std::max(r.left, 0), x1 = std::min(r.right, width_);
  const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, height_);
  if (x0 >= x1 || y0 >= y1) return;
  // Zero bytes are black in all the supported formats.
  std::vector<std::uint8_t> black(static_cast<size_t>(x1 - x0) * bpp_, 0);
  for (int y = y0; y < y1; ++y) Copy(black.data(), 0, 0, 0, x1 - x0, 1, x0, y);
}

Rect Screen::FitOnOutput(int w, int h, int outW, int outH) {
  SDL_Rect r = FitRect(w, h, outW, outH);
  return Rect{r.x, r.y, r.x + r.w, r.y + r.h};
}

// Asks the renderer first, then the window. Without either, full screen counts as desktop-sized
// and windowed mode as the size of the image.
void Screen::OutputSize(int& w, int& h) const {
  w = width_;
  h = height_;
  if (renderer_) {
    SDL_GetRendererOutputSize(static_cast<SDL_Renderer*>(renderer_), &w, &h);
  } else if (Window::IsLive(window_) && window_->SdlWindow()) {
    SDL_GetWindowSize(window_->SdlWindow(), &w, &h);
  } else if (fullScreen_) {
    w = DesktopWidth();
    h = DesktopHeight();
  }
}

void Screen::UpdateInputMapping() {
  if (!Window::IsLive(window_)) return;
  // In windowed mode the image follows the client size, so mouse positions need no conversion. In
  // full screen they must be mapped from the fitted rectangle.
  if (!fullScreen_ || !window_->SdlWindow()) {
    window_->ClearInputMapping();
    return;
  }
  int outW = 0, outH = 0;
  SDL_GetWindowSize(window_->SdlWindow(), &outW, &outH);
  SDL_Rect fit = FitRect(width_, height_, outW, outH);
  window_->SetInputMapping(fit.x, fit.y, fit.w, fit.h);
}

void Screen::Show() {
  SyncWithWindow();
  const bool full = invalidated_;
  Rect up = full ? Rect{0, 0, width_, height_} : changed_;
  const bool any = up.right > up.left && up.bottom > up.top;
  changed_ = Rect{0, 0, 0, 0};
  invalidated_ = false;
  if (!any) {
    ++skipped_;
    return;
  }
  int outW = 0, outH = 0;
  OutputSize(outW, outH);
  const Rect shown = fullScreen_ ? FitOnOutput(width_, height_, outW, outH) : Rect{0, 0, outW, outH};
  // Logged before the renderer check, so presents are recorded without a renderer too; the log
  // stops growing at 4096 entries.
  if (log_.size() < 4096) log_.push_back(Present{up, full, shown});
  // A full present follows every size change of the output (a window
  // manager may size a full-screen window later than asked).
  if (full && fullScreen_) UpdateInputMapping();
  if (!renderer_) return;
  auto* r = static_cast<SDL_Renderer*>(renderer_);
  if (!texture_ || textureW_ != width_ || textureH_ != height_) {
    if (texture_) SDL_DestroyTexture(static_cast<SDL_Texture*>(texture_));
    texture_ = SDL_CreateTexture(r, SdlFormatOf(code_), SDL_TEXTUREACCESS_STREAMING, width_, height_);
    textureW_ = width_;
    textureH_ = height_;
    if (texture_) SDL_SetTextureBlendMode(static_cast<SDL_Texture*>(texture_), SDL_BLENDMODE_NONE);
    // A new texture has no content yet, so the whole image is uploaded, not just the changed part.
    up = Rect{0, 0, width_, height_};
    if (!texture_) {
      std::fprintf(stderr, "display: no texture: %s\n", SDL_GetError());
      return;
    }
  }
  auto* t = static_cast<SDL_Texture*>(texture_);
  SDL_Rect ur{up.left, up.top, up.right - up.left, up.bottom - up.top};
  SDL_UpdateTexture(t, &ur, &image_[static_cast<size_t>(up.top) * pitch_ + static_cast<size_t>(up.left) * bpp_],
                    pitch_);
  SDL_Rect dst{shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top};
  SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
  // The back buffer's content is not kept after a present, so the black borders and the whole
  // texture are drawn again even when only a small part was uploaded.
  SDL_RenderClear(r);
  SDL_RenderCopy(r, t, nullptr, &dst);
  SDL_RenderPresent(r);
}

bool Screen::SetDisplayMode(int w, int h) {
  if (!Window::IsLive(window_) || w <= 0 || h <= 0 || w > 16384 || h > 16384) return false;
  if (RefusedModes().count({w, h})) return false;
  // Skipped when already full screen: a second mode change alters only the image size and its
  // scaling.
  if (SDL_Window* sw = window_->SdlWindow(); sw && !fullScreen_) {
    // Cover the display the window is on ourselves first: without a window
    // manager the full-screen request below changes nothing on screen (the
    // library then only believes the window is desktop-sized). With one, the
    // request makes it a proper full-screen window.
    int display = SDL_GetWindowDisplayIndex(sw);
    SDL_Rect bounds{0, 0, DesktopWidth(), DesktopHeight()};
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0)
      bounds = SDL_Rect{0, 0, DesktopWidth(), DesktopHeight()};
    SDL_SetWindowBordered(sw, SDL_FALSE);
    SDL_SetWindowPosition(sw, bounds.x, bounds.y);
    SDL_SetWindowSize(sw, bounds.w, bounds.h);
    if (SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      std::fprintf(stderr, "display: full screen refused: %s\n", SDL_GetError());
      SDL_SetWindowBordered(sw, SDL_TRUE);
      Rect r = window_->GetWindowRect();
      SDL_SetWindowSize(sw, r.right - r.left, r.bottom - r.top);
      SDL_SetWindowPosition(sw, r.left, r.top);
      return false;
    }
    SDL_RaiseWindow(sw);
  }
  // Set before Resize, whose input mapping depends on it.
  fullScreen_ = true;
  window_->SetSystemGeometryLocked(true);
  window_->Move(0, 0, w, h);
  Resize(w, h);
  // Resize returns early when the size is unchanged, so the full redraw and the new mapping are
  // asked for here as well.
  invalidated_ = true;
  UpdateInputMapping();
  return true;
}

void Screen::RestoreDisplayMode() {
  if (!fullScreen_ || !Window::IsLive(window_)) return;
  // Cleared first, so that the mapping below is removed and SyncWithWindow follows the window
  // again. The image itself is resized by the next draw or Show if the client size differs.
  fullScreen_ = false;
  window_->SetSystemGeometryLocked(false);
  if (SDL_Window* sw = window_->SdlWindow()) {
    SDL_SetWindowFullscreen(sw, 0);
    SDL_SetWindowBordered(sw, SDL_TRUE);
  }
  Rect r = window_->GetWindowRect();
  window_->Move(r.left, r.top, r.right - r.left, r.bottom - r.top);
  invalidated_ = true;
  UpdateInputMapping();
}

}  // namespace plat
