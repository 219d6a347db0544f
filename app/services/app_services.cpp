/*
 * Holds one non-owning pointer, which a destroyed object clears only if it is still the registered
 * one.
 */
#include "app/services/app_services.h"

namespace {
AppServices* g_services = nullptr;
}  // namespace

AppServices::AppServices() { g_services = this; }

AppServices::~AppServices() {
  if (g_services == this) g_services = nullptr;
}

AppServices* TheAppServices() { return g_services; }

void SetAppServices(AppServices* services) { g_services = services; }
