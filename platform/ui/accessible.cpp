// Accessible names through the toolkit's accessibility layer, looked up at
// run time: the program links no accessibility library of its own, and a
// toolkit without one leaves the names to the toolkit.
#include "platform/ui/accessible.h"

#include <wx/window.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

namespace cxui {

namespace {

#ifdef __WXGTK__
struct Atk {
  using GetAccessible = void* (*)(void*);
  using SetName = void (*)(void*, const char*);
  using GetName = const char* (*)(void*);
  using RoleForName = int (*)(const char*);
  using SetRole = void (*)(void*, int);
  GetAccessible getAccessible = nullptr;
  SetName setName = nullptr;
  GetName getName = nullptr;
  RoleForName roleForName = nullptr;
  SetRole setRole = nullptr;
};

const Atk& TheAtk() {
  static const Atk atk = [] {
    Atk a;
    a.getAccessible = reinterpret_cast<Atk::GetAccessible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
    a.setName = reinterpret_cast<Atk::SetName>(dlsym(RTLD_DEFAULT, "atk_object_set_name"));
    a.getName = reinterpret_cast<Atk::GetName>(dlsym(RTLD_DEFAULT, "atk_object_get_name"));
    a.roleForName = reinterpret_cast<Atk::RoleForName>(dlsym(RTLD_DEFAULT, "atk_role_for_name"));
    a.setRole = reinterpret_cast<Atk::SetRole>(dlsym(RTLD_DEFAULT, "atk_object_set_role"));
    return a;
  }();
  return atk;
}

void* AccessibleOf(wxWindow* window) {
  const Atk& atk = TheAtk();
  if (!window || !atk.getAccessible) return nullptr;
  void* widget = window->GetHandle();
  return widget ? atk.getAccessible(widget) : nullptr;
}
#endif

}  // namespace

void SetAccessibleName(wxWindow* window, const wxString& name) {
#ifdef __WXGTK__
  void* acc = AccessibleOf(window);
  if (acc && TheAtk().setName) TheAtk().setName(acc, name.utf8_str().data());
#else
  (void)window;
  (void)name;
#endif
}

void SetAccessibleRole(wxWindow* window, AccessibleRole role) {
#ifdef __WXGTK__
  const Atk& atk = TheAtk();
  void* acc = AccessibleOf(window);
  if (!acc || !atk.roleForName || !atk.setRole) return;
  const char* name = role == AccessibleRole::Link ? "link" : role == AccessibleRole::PushButton ? "push button" : "combo box";
  const int value = atk.roleForName(name);
  if (value > 0) atk.setRole(acc, value);
#else
  (void)window;
  (void)role;
#endif
}

wxString AccessibleName(wxWindow* window) {
#ifdef __WXGTK__
  void* acc = AccessibleOf(window);
  const char* name = acc && TheAtk().getName ? TheAtk().getName(acc) : nullptr;
  return name ? wxString::FromUTF8(name) : wxString();
#else
  (void)window;
  return wxString();
#endif
}

}  // namespace cxui
