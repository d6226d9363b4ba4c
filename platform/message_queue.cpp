/*
 * Holds posted messages and system input in one queue and hands them out in order. Posts go
 * through Push, which appends under the mutex and wakes waiters; PeekMessage pumps system input
 * first and then takes from the front, and GetMessage repeats that until something is there. The
 * key table is separate from the queue: it changes when DispatchMessage delivers a key message,
 * not when the message is posted.
 */
#include "platform/message_queue.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/clock.h"
#include "platform/input_events.h"
#include "platform/window.h"

namespace plat {
namespace {

struct Queue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Message> items;
};

Queue& Q() {
  static Queue q;
  return q;
}

std::array<std::atomic<bool>, 256> g_keys{};

void Push(Message m) {
  Queue& q = Q();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    // Only the last entry may be replaced. A click between two moves therefore keeps its place,
    // and the moves on either side of it stay separate.
    if (m.message == WM_MOUSEMOVE && !q.items.empty() && q.items.back().message == WM_MOUSEMOVE &&
        q.items.back().hwnd == m.hwnd) {
      q.items.back() = m;
    } else {
      q.items.push_back(m);
    }
  }
  q.cv.notify_all();
}

}  // namespace

void PostMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp) { Push(Message{w, msg, wp, lp, NowMs()}); }

void PostQuitMessage(int exitCode) { Push(Message{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0, NowMs()}); }

bool PeekMessage(Message& out, bool remove) {
  // Must run before the lock is taken: pumped events go into this same queue, and the mutex isn't
  // recursive.
  PumpSystemEvents();
  Queue& q = Q();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.items.empty()) return false;
  out = q.items.front();
  if (remove) q.items.pop_front();
  return true;
}

bool GetMessage(Message& out) {
  for (;;) {
    // For WM_QUIT, out is still filled in, and its wParam carries the exit code.
    if (PeekMessage(out, true)) return out.message != WM_QUIT;
    if (IsHeadless()) {
      // Nothing can arrive but from another thread: wait for a post.
      Queue& q = Q();
      std::unique_lock<std::mutex> lock(q.mutex);
      q.cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return !q.items.empty(); });
    } else {
      // A post from another thread signals only the condition variable, which this wait doesn't
      // watch. The 10 ms limit bounds how long such a post goes unnoticed.
      WaitSystemEvents(10);
    }
  }
}

void TranslateMessage(const Message&) {}

LRESULT DispatchMessage(const Message& msg) {
  if (!msg.hwnd || !Window::IsLive(msg.hwnd)) return 0;
  // Updated before Send so that the window's procedure already sees the new state through
  // GetKeyState. Key messages for a dead window have returned above and change nothing.
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) SetKeyState(static_cast<int>(msg.wParam), true);
  if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) SetKeyState(static_cast<int>(msg.wParam), false);
  return msg.hwnd->Send(msg.message, msg.wParam, msg.lParam);
}

std::size_t QueuedMessageCount() {
  Queue& q = Q();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.items.size();
}

void ClearMessageQueue() {
  Queue& q = Q();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.items.clear();
}

void DropMessagesFor(HWND w) {
  Queue& q = Q();
  std::lock_guard<std::mutex> lock(q.mutex);
  std::erase_if(q.items, [w](const Message& m) { return m.hwnd == w; });
}

std::int16_t GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  // As a signed 16-bit value 0x8000 is negative, so callers can test either the bit or the sign.
  return g_keys[static_cast<size_t>(vk)].load() ? static_cast<std::int16_t>(0x8000) : 0;
}

void SetKeyState(int vk, bool down) {
  if (vk >= 0 && vk <= 255) g_keys[static_cast<size_t>(vk)].store(down);
}

}  // namespace plat
