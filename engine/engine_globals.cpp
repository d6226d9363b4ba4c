#include "engine/engine_globals.h"

namespace {
// One object so that the members' construction order is the declared order.
EngineGlobals g_engine;
}  // namespace

EngineGlobals& Engine() { return g_engine; }

CEngineLog& EngineLog() { return g_engine.engineLog; }
