// The static engine objects, built before the program entry in this order
// and destroyed in the reverse order at exit: the timer resolution, the
// transition tables, the global mouse, the display device, the surface
// registry, the streamed-sound registry and its lock, and the engine log.
#pragma once

#include <vector>

#include "engine/critical_section.h"
#include "engine/direct_draw_manager.h"
#include "engine/engine_log.h"
#include "engine/frame_pacer.h"
#include "engine/mouse.h"
#include "engine/update_table.h"

class CDirectDrawSurface;
class CSoundBuffer;

struct EngineGlobals {
  CTimePeriod timePeriod;
  CUpdateTable updateTable;
  CSystemMouse mouse;
  CDirectDrawManager directDrawManager;
  CSurfaceRegistry surfaceRegistry;
  // Streamed sound buffers, kept by CSoundManager; the lock comes before
  // any buffer's own lock.
  std::vector<CSoundBuffer*> streamRegistry;
  CCriticalSection streamRegistryLock;
  CEngineLog engineLog{"errorlog.txt"};
};

EngineGlobals& Engine();

inline CUpdateTable& UpdateTable() { return Engine().updateTable; }
inline CSystemMouse& SystemMouse() { return Engine().mouse; }
inline CDirectDrawManager& DirectDrawManager() { return Engine().directDrawManager; }
