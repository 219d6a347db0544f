/*
 * Links preference pages to the sheet around them and holds the hooks a subsystem installs. Each
 * hook lives in a function-local static, created on first use, so setting one does not depend on
 * static initialization order; a later set replaces the earlier value.
 */
#include "app/controls/preference_page.h"

namespace {

PreferencePageFactory& PageHook() {
  static PreferencePageFactory hook;
  return hook;
}

PreferencesCameraHooks& CameraHooks() {
  static PreferencesCameraHooks hooks;
  return hooks;
}

PreferencePageHost* FindParentSheet(wxWindow* w) {
  for (; w; w = w->GetParent())
    if (auto* sheet = dynamic_cast<PreferencePageHost*>(w)) return sheet;
  return nullptr;
}

}  // namespace

CPreferencePage::CPreferencePage(wxWindow* parent, PrefPage id, const char* name)
    : wxPanel(parent, wxID_ANY), id_(id) {
  SetName(name);
}

void CPreferencePage::SetModified(bool modified) {
  modified_ = modified;
  // The flag is stored first, so the sheet sees the new state when it updates its button.
  if (PreferencePageHost* sheet = FindParentSheet(GetParent())) sheet->UpdateApplyButton();
}

void SetPreferencePageHook(PreferencePageFactory factory) { PageHook() = std::move(factory); }
PreferencePageFactory PreferencePageHook() { return PageHook(); }

void SetPreferencesCameraHooks(PreferencesCameraHooks hooks) { CameraHooks() = std::move(hooks); }
const PreferencesCameraHooks& ThePreferencesCameraHooks() { return CameraHooks(); }
