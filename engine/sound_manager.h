// The sound device's owner and the registry of streamed buffers. The device
// and the registry are program-wide: every CSoundManager object shares them;
// the one whose Init opened the device closes it.
#pragma once

#include <cstdint>

#include "engine/message_listener.h"
#include "platform/sound_device.h"

class CSoundBuffer;

class CSoundManager : public CMessageListener {
 public:
  CSoundManager();
  ~CSoundManager() override;

  // 0 ok, 1 already initialised, or the device's result.
  int Init(HWND window);
  static HRESULT SetPrimaryFormat(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits);
  static plat::SoundDevice* GetDirectSound();
  static bool IsInitialised();

  // flags bit 0: a static buffer (its creation code); bit 1: a streamed
  // buffer, registered (0, or 1 when it failed); 1 without a device.
  int CreateBuffer(CSoundBuffer* buffer, const void* data, std::uint32_t size, int flags);

  static void Register(CSoundBuffer* buffer);
  static int Unregister(CSoundBuffer* buffer);
  static void RestoreAll();
  static std::size_t RegisteredCount();

  // The program becoming active again restores lost streamed buffers.
  int OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool m_OwnsDevice = false;
};
