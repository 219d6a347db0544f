// Accessible names, roles and drawn buttons through the toolkit's
// accessibility layer (ATK under GTK). The widget's accessible object is
// looked up at run time: the GTK build carries no GTK headers of its own.
#include "platform/ui/accessible.h"

#include <wx/window.h>
#include <wx/weakref.h>

#ifdef __WXGTK__
#include <atk/atk.h>
#include <dlfcn.h>

#include <algorithm>
#include <map>
#endif

namespace cxui {

namespace {

#ifdef __WXGTK__
using GetAccessibleFn = AtkObject* (*)(void*);

GetAccessibleFn GtkGetAccessible() {
  static const auto fn = reinterpret_cast<GetAccessibleFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
  return fn;
}

AtkObject* AccessibleOfWidget(void* widget) {
  const GetAccessibleFn fn = GtkGetAccessible();
  return widget && fn ? fn(widget) : nullptr;
}

AtkObject* AccessibleOf(wxWindow* window) { return window ? AccessibleOfWidget(window->GetHandle()) : nullptr; }

// The object the window's own drawing belongs to: a top-level window draws
// in its client area, which is a widget inside the window's frame.
AtkObject* ClientAccessibleOf(wxWindow* window) {
  if (!window) return nullptr;
  return AccessibleOfWidget(window->m_wxwindow ? window->m_wxwindow : window->m_widget);
}

// ---------------------------------------------------------------- buttons
//
// The drawn buttons are objects of our own type, children of the window's
// accessible object. That object's class is the toolkit's (shared with
// every widget of its kind), so its child count and child lookup are
// wrapped once per class; the wrappers add children only to objects that
// carry a host, and leave every other object to the toolkit.

struct Host;

struct ButtonObject {
  AtkObject parent;
  Host* host;  // null once the window has gone
  int id;
};

struct ButtonObjectClass {
  AtkObjectClass parent;
};

struct Host {
  wxWindow* window = nullptr;
  AtkObject* owner = nullptr;  // not referenced: it owns the host
  AccessibleButtonSource source;
  std::vector<AtkObject*> children;  // referenced, in the order of `shown`
  std::vector<AccessibleButton> shown;
};

GQuark HostQuark() {
  static const GQuark quark = g_quark_from_static_string("cx-accessible-buttons");
  return quark;
}

Host* HostOf(AtkObject* owner) {
  return owner ? static_cast<Host*>(g_object_get_qdata(G_OBJECT(owner), HostQuark())) : nullptr;
}

ButtonObject* AsButton(gpointer object) { return reinterpret_cast<ButtonObject*>(object); }

const AccessibleButton* Current(const Host& host, int id, std::vector<AccessibleButton>& storage) {
  if (!host.window || !host.source.buttons) return nullptr;
  storage = host.source.buttons();
  auto it = std::find_if(storage.begin(), storage.end(), [id](const AccessibleButton& b) { return b.id == id; });
  return it == storage.end() ? nullptr : &*it;
}

struct ChildFunctions {
  gint (*count)(AtkObject*) = nullptr;
  AtkObject* (*ref)(AtkObject*, gint) = nullptr;
};

std::map<GType, ChildFunctions>& WrappedClasses() {
  static std::map<GType, ChildFunctions> classes;
  return classes;
}

// The toolkit's functions for an object whose class (or an ancestor's) was
// wrapped: a class made after the wrapping inherits the wrapper.
const ChildFunctions& ToolkitChildFunctions(AtkObject* object) {
  static const ChildFunctions none;
  for (GType t = G_TYPE_FROM_INSTANCE(object); t; t = g_type_parent(t)) {
    auto it = WrappedClasses().find(t);
    if (it != WrappedClasses().end()) return it->second;
  }
  return none;
}

// The object whose toolkit count is being asked: a subclass that chains up
// to its wrapped parent class must not get the buttons twice.
AtkObject* insideToolkit = nullptr;

gint ToolkitCount(AtkObject* object) {
  const ChildFunctions& f = ToolkitChildFunctions(object);
  if (!f.count) return 0;
  AtkObject* outer = insideToolkit;
  insideToolkit = object;
  const gint n = f.count(object);
  insideToolkit = outer;
  return n;
}

gint WrappedCount(AtkObject* object) {
  const bool nested = insideToolkit == object;
  const gint n = ToolkitCount(object);
  const Host* host = nested ? nullptr : HostOf(object);
  return n + (host ? static_cast<gint>(host->children.size()) : 0);
}

AtkObject* WrappedRef(AtkObject* object, gint index) {
  const bool nested = insideToolkit == object;
  const gint n = ToolkitCount(object);
  const Host* host = nested ? nullptr : HostOf(object);
  if (host && index >= n && static_cast<size_t>(index - n) < host->children.size())
    return ATK_OBJECT(g_object_ref(host->children[index - n]));
  const ChildFunctions& f = ToolkitChildFunctions(object);
  if (!f.ref) return nullptr;
  AtkObject* outer = insideToolkit;
  insideToolkit = object;
  AtkObject* child = f.ref(object, index);
  insideToolkit = outer;
  return child;
}

void WrapClassOf(AtkObject* object) {
  const GType type = G_TYPE_FROM_INSTANCE(object);
  if (WrappedClasses().count(type)) return;
  AtkObjectClass* k = ATK_OBJECT_GET_CLASS(object);
  WrappedClasses()[type] = ChildFunctions{k->get_n_children, k->ref_child};
  k->get_n_children = WrappedCount;
  k->ref_child = WrappedRef;
}

// The button object's functions.

AtkObjectClass* buttonParentClass = nullptr;

gint ButtonIndexInParent(AtkObject* object) {
  Host* host = AsButton(object)->host;
  if (!host) return -1;
  auto it = std::find(host->children.begin(), host->children.end(), object);
  if (it == host->children.end()) return -1;
  return ToolkitCount(host->owner) + static_cast<gint>(it - host->children.begin());
}

AtkStateSet* ButtonStates(AtkObject* object) {
  AtkStateSet* set = buttonParentClass->ref_state_set(object);
  const ButtonObject* self = AsButton(object);
  std::vector<AccessibleButton> storage;
  const AccessibleButton* b = self->host ? Current(*self->host, self->id, storage) : nullptr;
  if (!b) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  if (b->enabled) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (!b->rect.IsEmpty() && self->host->window->IsShownOnScreen()) {
    atk_state_set_add_state(set, ATK_STATE_VISIBLE);
    atk_state_set_add_state(set, ATK_STATE_SHOWING);
  }
  if (b->menu) atk_state_set_add_state(set, ATK_STATE_HAS_POPUP);
  if (b->toggle) {
    atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
    if (b->checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
  }
  return set;
}

void ButtonClassInit(gpointer klass, gpointer) {
  buttonParentClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  AtkObjectClass* k = ATK_OBJECT_CLASS(klass);
  k->get_index_in_parent = ButtonIndexInParent;
  k->ref_state_set = ButtonStates;
}

void ButtonExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = -1;
  const ButtonObject* self = AsButton(component);
  std::vector<AccessibleButton> storage;
  const AccessibleButton* b = self->host ? Current(*self->host, self->id, storage) : nullptr;
  if (!b) return;
  gint px = 0, py = 0, pw = 0, ph = 0;
  if (coords != ATK_XY_PARENT) {
    if (!ATK_IS_COMPONENT(self->host->owner)) return;
    atk_component_get_extents(ATK_COMPONENT(self->host->owner), &px, &py, &pw, &ph, coords);
  }
  *x = px + b->rect.x;
  *y = py + b->rect.y;
  *width = b->rect.width;
  *height = b->rect.height;
}

void ComponentInit(gpointer iface, gpointer) {
  static_cast<AtkComponentIface*>(iface)->get_extents = ButtonExtents;
}

void PressLater(wxWindow* window, int id) {
  // The window's queue drops the call when the window goes first.
  window->CallAfter([window, id] {
    Host* host = HostOf(ClientAccessibleOf(window));
    if (!host || !host->source.press) return;
    std::vector<AccessibleButton> storage;
    const AccessibleButton* b = Current(*host, id, storage);
    if (b && b->enabled) host->source.press(id);
  });
}

gboolean ButtonDoAction(AtkAction* action, gint i) {
  const ButtonObject* self = AsButton(action);
  std::vector<AccessibleButton> storage;
  const AccessibleButton* b = self->host ? Current(*self->host, self->id, storage) : nullptr;
  if (i != 0 || !b || !b->enabled) return FALSE;
  PressLater(self->host->window, self->id);
  return TRUE;
}

gint ButtonActionCount(AtkAction*) { return 1; }

const gchar* ButtonActionName(AtkAction*, gint i) { return i == 0 ? "click" : nullptr; }

void ActionInit(gpointer iface, gpointer) {
  auto* a = static_cast<AtkActionIface*>(iface);
  a->do_action = ButtonDoAction;
  a->get_n_actions = ButtonActionCount;
  a->get_name = ButtonActionName;
  a->get_localized_name = ButtonActionName;
}

GType ButtonType() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(ButtonObjectClass);
    info.class_init = ButtonClassInit;
    info.instance_size = sizeof(ButtonObject);
    const GType t = g_type_register_static(ATK_TYPE_OBJECT, "CxAccessibleButton", &info, GTypeFlags(0));
    const GInterfaceInfo component{ComponentInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
    const GInterfaceInfo action{ActionInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_ACTION, &action);
    return t;
  }();
  return type;
}

void Describe(AtkObject* object, const AccessibleButton& b) {
  atk_object_set_role(object, b.menu     ? ATK_ROLE_PUSH_BUTTON_MENU
                              : b.toggle ? ATK_ROLE_TOGGLE_BUTTON
                                         : ATK_ROLE_PUSH_BUTTON);
  atk_object_set_name(object, b.name.utf8_str().data());
}

void DropChild(Host& host, size_t i) {
  AtkObject* child = host.children[i];
  const gint index = ToolkitCount(host.owner) + static_cast<gint>(i);
  host.children.erase(host.children.begin() + static_cast<std::ptrdiff_t>(i));
  host.shown.erase(host.shown.begin() + static_cast<std::ptrdiff_t>(i));
  AsButton(child)->host = nullptr;
  g_signal_emit_by_name(host.owner, "children-changed::remove", index, child);
  atk_object_notify_state_change(child, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(child);
}

void Refresh(Host& host) {
  const std::vector<AccessibleButton> now =
      host.window && host.source.buttons ? host.source.buttons() : std::vector<AccessibleButton>();
  // Vanished buttons first, then the list in its new order: a button that
  // moved keeps its object, one that came is announced where it stands.
  for (size_t i = host.children.size(); i-- > 0;) {
    const int id = host.shown[i].id;
    if (std::none_of(now.begin(), now.end(), [id](const AccessibleButton& b) { return b.id == id; })) DropChild(host, i);
  }
  std::vector<AtkObject*> children;
  std::vector<AccessibleButton> shown;
  std::vector<size_t> added;
  for (const AccessibleButton& b : now) {
    if (std::any_of(shown.begin(), shown.end(), [&b](const AccessibleButton& s) { return s.id == b.id; })) continue;
    auto it = std::find_if(host.shown.begin(), host.shown.end(), [&b](const AccessibleButton& s) { return s.id == b.id; });
    AtkObject* child = nullptr;
    if (it == host.shown.end()) {
      child = ATK_OBJECT(g_object_new(ButtonType(), nullptr));
      AsButton(child)->host = &host;
      AsButton(child)->id = b.id;
      atk_object_set_parent(child, host.owner);
      Describe(child, b);
      added.push_back(children.size());
    } else {
      const AccessibleButton& before = *it;
      child = host.children[static_cast<size_t>(it - host.shown.begin())];
      if (before.name != b.name || before.toggle != b.toggle || before.menu != b.menu) Describe(child, b);
      if (before.enabled != b.enabled) {
        atk_object_notify_state_change(child, ATK_STATE_ENABLED, b.enabled);
        atk_object_notify_state_change(child, ATK_STATE_SENSITIVE, b.enabled);
      }
      if (before.checked != b.checked) atk_object_notify_state_change(child, ATK_STATE_CHECKED, b.checked);
    }
    children.push_back(child);
    shown.push_back(b);
  }
  host.children = std::move(children);
  host.shown = std::move(shown);
  const gint first = ToolkitCount(host.owner);
  for (size_t i : added)
    g_signal_emit_by_name(host.owner, "children-changed::add", first + static_cast<gint>(i), host.children[i]);
}

// The window's accessible object goes (the host with it), or the window
// goes first and its buttons become defunct.
void Detach(Host* host) {
  for (size_t i = host->children.size(); i-- > 0;) DropChild(*host, i);
  host->window = nullptr;
}

void FreeHost(gpointer data) {
  auto* host = static_cast<Host*>(data);
  for (AtkObject* child : host->children) {
    AsButton(child)->host = nullptr;
    g_object_unref(child);
  }
  delete host;
}

bool Attach(wxWindow* window, AccessibleButtonSource source) {
  AtkObject* owner = ClientAccessibleOf(window);
  if (!owner) return false;
  WrapClassOf(owner);
  Host* host = HostOf(owner);
  if (!host) {
    host = new Host;
    host->owner = owner;
    g_object_set_qdata_full(G_OBJECT(owner), HostQuark(), host, FreeHost);
    window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& event) {
      event.Skip();
      if (event.GetEventObject() != window) return;
      AtkObject* acc = ClientAccessibleOf(window);
      if (Host* h = HostOf(acc)) {
        Detach(h);
        g_object_set_qdata(G_OBJECT(acc), HostQuark(), nullptr);
      }
    });
  }
  host->window = window;
  host->source = std::move(source);
  Refresh(*host);
  return true;
}

std::vector<wxString> ActionNames(AtkObject* object) {
  std::vector<wxString> names;
  if (!ATK_IS_ACTION(object)) return names;
  const gint n = atk_action_get_n_actions(ATK_ACTION(object));
  for (gint i = 0; i < n; ++i) {
    const gchar* name = atk_action_get_name(ATK_ACTION(object), i);
    names.push_back(name ? wxString::FromUTF8(name) : wxString());
  }
  return names;
}
#endif

}  // namespace

void SetAccessibleName(wxWindow* window, const wxString& name) {
#ifdef __WXGTK__
  if (AtkObject* acc = AccessibleOf(window)) atk_object_set_name(acc, name.utf8_str().data());
#else
  (void)window;
  (void)name;
#endif
}

void SetAccessibleRole(wxWindow* window, AccessibleRole role) {
#ifdef __WXGTK__
  AtkObject* acc = AccessibleOf(window);
  if (!acc) return;
  atk_object_set_role(acc, role == AccessibleRole::Link         ? ATK_ROLE_LINK
                           : role == AccessibleRole::PushButton ? ATK_ROLE_PUSH_BUTTON
                                                                : ATK_ROLE_COMBO_BOX);
#else
  (void)window;
  (void)role;
#endif
}

wxString AccessibleName(wxWindow* window) {
#ifdef __WXGTK__
  AtkObject* acc = AccessibleOf(window);
  const char* name = acc ? atk_object_get_name(acc) : nullptr;
  return name ? wxString::FromUTF8(name) : wxString();
#else
  (void)window;
  return wxString();
#endif
}

bool SetAccessibleButtons(wxWindow* window, AccessibleButtonSource source) {
#ifdef __WXGTK__
  return Attach(window, std::move(source));
#else
  (void)window;
  (void)source;
  return false;
#endif
}

void UpdateAccessibleButtons(wxWindow* window) {
#ifdef __WXGTK__
  if (Host* host = HostOf(ClientAccessibleOf(window))) Refresh(*host);
#else
  (void)window;
#endif
}

std::vector<AccessibleChild> AccessibleChildren(wxWindow* window) {
  std::vector<AccessibleChild> out;
#ifdef __WXGTK__
  AtkObject* acc = ClientAccessibleOf(window);
  if (!acc) return out;
  const gint n = atk_object_get_n_accessible_children(acc);
  for (gint i = 0; i < n; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(acc, i);
    if (!child) continue;
    AccessibleChild c;
    c.role = wxString::FromUTF8(atk_role_get_name(atk_object_get_role(child)));
    const gchar* name = atk_object_get_name(child);
    c.name = name ? wxString::FromUTF8(name) : wxString();
    if (ATK_IS_COMPONENT(child)) {
      gint x = 0, y = 0, w = 0, h = 0;
      atk_component_get_extents(ATK_COMPONENT(child), &x, &y, &w, &h, ATK_XY_SCREEN);
      c.extents = wxRect(x, y, w, h);
    }
    AtkStateSet* states = atk_object_ref_state_set(child);
    c.enabled = atk_state_set_contains_state(states, ATK_STATE_ENABLED);
    c.showing = atk_state_set_contains_state(states, ATK_STATE_SHOWING);
    c.checked = atk_state_set_contains_state(states, ATK_STATE_CHECKED);
    c.popup = atk_state_set_contains_state(states, ATK_STATE_HAS_POPUP);
    g_object_unref(states);
    c.actions = ActionNames(child);
    out.push_back(std::move(c));
    g_object_unref(child);
  }
#else
  (void)window;
#endif
  return out;
}

bool DoAccessibleAction(wxWindow* window, int index, int action) {
#ifdef __WXGTK__
  AtkObject* acc = ClientAccessibleOf(window);
  if (!acc || index < 0 || index >= atk_object_get_n_accessible_children(acc)) return false;
  AtkObject* child = atk_object_ref_accessible_child(acc, index);
  if (!child) return false;
  const bool done = ATK_IS_ACTION(child) && atk_action_do_action(ATK_ACTION(child), action);
  g_object_unref(child);
  return done;
#else
  (void)window;
  (void)index;
  (void)action;
  return false;
#endif
}

}  // namespace cxui
