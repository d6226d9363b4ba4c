#include "engine/direct_draw_manager.h"

#include <algorithm>

#include "engine/engine_globals.h"

namespace {
std::vector<CDirectDrawSurface*>* Registry() {
  if (CSurfaceRegistry::IsClosed()) return nullptr;
  return &Engine().surfaceRegistry.List();
}
}  // namespace

void CDirectDrawManager::Register(CDirectDrawSurface* surface) {
  auto* list = Registry();
  if (!list || !surface) return;
  if (std::find(list->begin(), list->end(), surface) == list->end()) list->push_back(surface);
}

void CDirectDrawManager::Unregister(CDirectDrawSurface* surface) {
  auto* list = Registry();
  if (!list || list->empty()) return;
  list->erase(std::remove(list->begin(), list->end(), surface), list->end());
}

void CDirectDrawManager::ClearRegistry() {
  if (auto* list = Registry()) list->clear();
}

int CDirectDrawManager::GetRegisteredCount() const {
  auto* list = Registry();
  return list ? static_cast<int>(list->size()) : 0;
}

CDirectDrawSurface* CDirectDrawManager::GetRegistered(int index) const {
  auto* list = Registry();
  if (!list || index < 0 || index >= static_cast<int>(list->size())) return nullptr;
  return (*list)[static_cast<size_t>(index)];
}

bool CDirectDrawManager::IsRegistered(const CDirectDrawSurface* surface) const {
  auto* list = Registry();
  return list && std::find(list->begin(), list->end(), surface) != list->end();
}
