/*
 * Opens the sound device once for the program and tracks the streamed buffers that must be
 * restored when the program is activated. Init comes first: until it succeeds, buffer creation,
 * registration and restoring do nothing or report failure. CreateBuffer registers a stream after
 * building it, the buffer takes itself out again, and WM_ACTIVATEAPP leads to RestoreAll.
 */
#include "engine/sound_manager.h"

#include <algorithm>

#include "engine/engine_globals.h"
#include "engine/sound_buffer.h"

namespace {
// Program-wide sound state, shared by every CSoundManager object. Touched
// from the main thread only.
plat::SoundDevice* g_directSound = nullptr;
bool g_initialised = false;
}  // namespace

CSoundManager::CSoundManager() { SetName("CSoundManager"); }

CSoundManager::~CSoundManager() {
  // An object whose Init returned 1 or failed does not own the device and leaves the shared state
  // alone.
  if (!m_OwnsDevice) return;
  {
    // Buffers that outlive the device leave the registry with it.
    CCriticalSectionLock lock(Engine().streamRegistryLock);
    Engine().streamRegistry.clear();
  }
  if (g_directSound) g_directSound->Release();
  g_directSound = nullptr;
  // From here on Unregister returns at once, so buffers destroyed later do not touch the registry.
  g_initialised = false;
}

int CSoundManager::Init(HWND window) {
  if (g_initialised) return 1;
  plat::SoundDevice* device = nullptr;
  HRESULT hr = plat::SoundDevice::Create(&device);
  if (hr != DS_OK) return hr;
  hr = device->SetCooperativeLevel(window, DSSCL_PRIORITY);
  if (hr != DS_OK) {
    device->Release();
    return hr;
  }
  // Set before the format call because SetPrimaryFormat works on this global; a failure there
  // takes it back.
  g_directSound = device;
  hr = SetPrimaryFormat(2, 44100, 16);
  if (hr != DS_OK) {
    device->Release();
    g_directSound = nullptr;
    return hr;
  }
  g_initialised = true;
  m_OwnsDevice = true;
  return 0;
}

HRESULT CSoundManager::SetPrimaryFormat(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits) {
  if (!g_directSound) return CO_E_NOTINITIALIZED;
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<std::uint16_t>(channels);
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = static_cast<std::uint16_t>(bits);
  // For 2 channels of 16 bits this is 4 bytes, and at 44100 Hz the next line gives 176400 bytes a
  // second.
  f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return g_directSound->SetPrimaryFormat(f);
}

plat::SoundDevice* CSoundManager::GetDirectSound() { return g_directSound; }

bool CSoundManager::IsInitialised() { return g_initialised; }

int CSoundManager::CreateBuffer(CSoundBuffer* buffer, const void* data, std::uint32_t size, int flags) {
  if (!g_initialised || !buffer) return 1;
  if (flags & 1) return buffer->CreateStaticSoundBuffer(g_directSound, data, size);
  if (flags & 2) {
    if (buffer->CreateStreamSoundBuffer(g_directSound, data, size) != 0) return 1;
    // Registered only after creation, which begins by taking the buffer out of the registry.
    Register(buffer);
    return 0;
  }
  return 0;
}

void CSoundManager::Register(CSoundBuffer* buffer) {
  if (!g_initialised) return;
  CCriticalSectionLock lock(Engine().streamRegistryLock);
  auto& list = Engine().streamRegistry;
  // A buffer is listed once, which is why Unregister can stop at the first match.
  if (std::find(list.begin(), list.end(), buffer) == list.end()) list.push_back(buffer);
}

int CSoundManager::Unregister(CSoundBuffer* buffer) {
  if (!g_initialised) return 0;
  CCriticalSectionLock lock(Engine().streamRegistryLock);
  auto& list = Engine().streamRegistry;
  auto it = std::find(list.begin(), list.end(), buffer);
  if (it == list.end()) return 0;
  list.erase(it);
  return 1;
}

void CSoundManager::RestoreAll() {
  if (!g_initialised) return;
  CCriticalSectionLock lock(Engine().streamRegistryLock);
  // The walk goes over a copy: a buffer reloaded while restoring may leave
  // the registry.
  std::vector<CSoundBuffer*> buffers = Engine().streamRegistry;
  // The registry lock stays held during the walk, so a listed buffer being destroyed on another
  // thread waits in Unregister until the walk is over.
  for (CSoundBuffer* b : buffers) b->RestoreBuffer();
}

std::size_t CSoundManager::RegisteredCount() {
  CCriticalSectionLock lock(Engine().streamRegistryLock);
  return Engine().streamRegistry.size();
}

int CSoundManager::OnMessage(HWND, UINT message, WPARAM wParam, LPARAM) {
  // A nonzero wParam means the program is being activated; deactivation needs no work.
  if (message == WM_ACTIVATEAPP && wParam != 0) RestoreAll();
  return 0;
}
