// The program's message queue: posted messages and the input that the system
// delivers, in arrival order. Consecutive mouse moves merge into the latest so
// that a loop taking one message a frame keeps up with the pointer.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace plat {

struct Message {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint32_t time = 0;
};

// Queues a message (PostMessage). Safe from any thread.
void PostMessage(HWND w, UINT msg, WPARAM wp, LPARAM lp);
// Queues WM_QUIT with the exit code.
void PostQuitMessage(int exitCode);

// Fetches waiting system input into the queue, then looks at the first
// message. With remove=false the message stays queued (PM_NOREMOVE).
bool PeekMessage(Message& out, bool remove);
// Takes the first message, waiting for one when the queue is empty. Returns
// false for WM_QUIT.
bool GetMessage(Message& out);
// Key translation hook; this layer produces no character messages.
void TranslateMessage(const Message& msg);
// Hands the message to its window's procedure. Messages for windows that no
// longer exist are dropped (answer 0).
LRESULT DispatchMessage(const Message& msg);

// Number of queued messages, and removal of all of them (tests).
std::size_t QueuedMessageCount();
void ClearMessageQueue();
// Drops the queued messages of one window (its destruction).
void DropMessagesFor(HWND w);

// The up/down state of a virtual key as seen by the messages delivered so
// far: bit 0x8000 while it is held.
std::int16_t GetKeyState(int vk);
void SetKeyState(int vk, bool down);

}  // namespace plat
