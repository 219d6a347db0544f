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
#include <initializer_list>
#include <map>
#include <string>
#include <unordered_map>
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
  // The items the window draws (a tree's or a table's), children of one
  // object of ours that stands for the tree or table, after the buttons.
  AtkObject* collection = nullptr;  // referenced
  AccessibleItemSource itemSource;
  bool itemsRead = false;  // read when a client first asks: free until then
  std::vector<AtkObject*> items;  // referenced, in the order of `itemShown`
  std::vector<AccessibleItem> itemShown;
  std::unordered_map<AtkObject*, size_t> itemIndex;
  std::map<std::pair<int, int>, size_t> cells;  // (row, column) -> index; headers in row -1
  int rows = 0;
  int columns = 0;
  AtkObject* focusedItem = nullptr;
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

gint OwnChildCount(const Host* host) {
  return host ? static_cast<gint>(host->children.size()) + (host->collection ? 1 : 0) : 0;
}

gint WrappedCount(AtkObject* object) {
  const bool nested = insideToolkit == object;
  const gint n = ToolkitCount(object);
  const Host* host = nested ? nullptr : HostOf(object);
  return n + OwnChildCount(host);
}

AtkObject* WrappedRef(AtkObject* object, gint index) {
  const bool nested = insideToolkit == object;
  const gint n = ToolkitCount(object);
  const Host* host = nested ? nullptr : HostOf(object);
  if (host && index >= n && static_cast<size_t>(index - n) < host->children.size())
    return ATK_OBJECT(g_object_ref(host->children[index - n]));
  if (host && host->collection && static_cast<size_t>(index - n) == host->children.size())
    return ATK_OBJECT(g_object_ref(host->collection));
  const ChildFunctions& f = ToolkitChildFunctions(object);
  if (!f.ref) return nullptr;
  AtkObject* outer = insideToolkit;
  insideToolkit = object;
  AtkObject* child = f.ref(object, index);
  insideToolkit = outer;
  return child;
}

// ------------------------------------------- toolkit objects left behind
//
// A screen reader (through the accessibility bridge) may hold the toolkit's
// object of a widget after the widget has gone, a closed dialog's window,
// buttons and name field for instance, and ask it again later. Several of
// the toolkit's kinds then answer with no state set at all, or look into
// the widget that is no longer there: each question costs a toolkit
// critical on the program's stderr. Every kind of the toolkit's objects is
// therefore made to answer as defunct once its widget has gone, the way
// our own objects do: a state set holding DEFUNCT, no children, no
// attributes. The kinds are looked at again as new ones appear (the first
// dialog of a kind brings its kinds of objects).

struct GuardedFunctions {
  AtkStateSet* (*states)(AtkObject*) = nullptr;
  gint (*count)(AtkObject*) = nullptr;
  AtkObject* (*ref)(AtkObject*, gint) = nullptr;
  AtkAttributeSet* (*attributes)(AtkObject*) = nullptr;
};

std::map<GType, GuardedFunctions>& GuardedClasses() {
  static std::map<GType, GuardedFunctions> classes;
  return classes;
}

using TypeFn = GType (*)();
using WidgetOfFn = void* (*)(void*);

WidgetOfFn GtkAccessibleWidget() {
  static const auto fn = reinterpret_cast<WidgetOfFn>(dlsym(RTLD_DEFAULT, "gtk_accessible_get_widget"));
  return fn;
}

GType GtkAccessibleType() {
  static const GType type = [] {
    const auto fn = reinterpret_cast<TypeFn>(dlsym(RTLD_DEFAULT, "gtk_accessible_get_type"));
    return fn ? fn() : G_TYPE_INVALID;
  }();
  return type;
}

bool WidgetGone(AtkObject* object) {
  const GType base = GtkAccessibleType();
  const WidgetOfFn widget = GtkAccessibleWidget();
  return base && widget && G_TYPE_CHECK_INSTANCE_TYPE(object, base) && widget(object) == nullptr;
}

// The calls under way, per function: a kind's function that chains up to
// its parent's (which is a guard too) must get the parent's function, not
// its own again.
struct GuardCall {
  AtkObject* object;
  GType level;  // the kind whose function runs
};

// The function the toolkit gives the object's kind (that of the nearest
// kind guarded with one of its own), or its parent kind's when the object's
// own call of this function is under way; null when there is none. `level`
// receives the kind it was found at.
template <typename Fn>
Fn GuardedOriginal(AtkObject* object, Fn GuardedFunctions::*which, const std::vector<GuardCall>& calls,
                   GType* level = nullptr) {
  GType t = G_TYPE_FROM_INSTANCE(object);
  if (!calls.empty() && calls.back().object == object) t = g_type_parent(calls.back().level);
  for (; t; t = g_type_parent(t)) {
    auto it = GuardedClasses().find(t);
    if (it != GuardedClasses().end() && it->second.*which) {
      if (level) *level = t;
      return it->second.*which;
    }
  }
  return nullptr;
}

// Runs the toolkit's function for `object`, the call noted while it runs.
template <typename Fn, typename R, typename... Args>
R CallGuarded(AtkObject* object, Fn GuardedFunctions::*which, std::vector<GuardCall>& calls, R none,
              Args... args) {
  GType level = 0;
  const Fn fn = GuardedOriginal(object, which, calls, &level);
  if (!fn) return none;
  calls.push_back({object, level});
  R result = fn(object, args...);
  calls.pop_back();
  return result;
}

std::vector<GuardCall> stateCalls, countCalls, refCalls, attributeCalls;

AtkStateSet* GuardStates(AtkObject* object) {
  AtkStateSet* set = nullptr;
  if (!WidgetGone(object))
    set = CallGuarded(object, &GuardedFunctions::states, stateCalls, static_cast<AtkStateSet*>(nullptr));
  if (!set) {
    set = atk_state_set_new();
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
  }
  return set;
}

gint GuardCount(AtkObject* object) {
  if (WidgetGone(object)) return 0;
  return CallGuarded(object, &GuardedFunctions::count, countCalls, gint(0));
}

AtkObject* GuardRef(AtkObject* object, gint index) {
  if (WidgetGone(object)) return nullptr;
  return CallGuarded(object, &GuardedFunctions::ref, refCalls, static_cast<AtkObject*>(nullptr), index);
}

AtkAttributeSet* GuardAttributes(AtkObject* object) {
  if (WidgetGone(object)) return nullptr;
  return CallGuarded(object, &GuardedFunctions::attributes, attributeCalls, static_cast<AtkAttributeSet*>(nullptr));
}

// Kinds are guarded parents first: a kind made after its parent was
// guarded holds the guards already and keeps its parent's functions. The
// child functions of a kind that carries drawn buttons stay with their
// wrappers, which answer for a gone widget already.
void GuardClass(GType type) {
  if (GuardedClasses().count(type)) return;
  auto* k = static_cast<AtkObjectClass*>(g_type_class_peek(type));
  if (!k) return;  // no object of this kind yet: it is guarded when it comes
  GuardedFunctions f;
  if (k->ref_state_set != GuardStates) f.states = k->ref_state_set;
  if (k->get_n_children != GuardCount && k->get_n_children != WrappedCount) f.count = k->get_n_children;
  if (k->ref_child != GuardRef && k->ref_child != WrappedRef) f.ref = k->ref_child;
  if (k->get_attributes != GuardAttributes) f.attributes = k->get_attributes;
  GuardedClasses()[type] = f;
  if (f.states) k->ref_state_set = GuardStates;
  if (f.count) k->get_n_children = GuardCount;
  if (f.ref) k->ref_child = GuardRef;
  if (f.attributes) k->get_attributes = GuardAttributes;
}

void GuardKinds(GType type) {
  GuardClass(type);
  guint n = 0;
  GType* children = g_type_children(type, &n);
  for (guint i = 0; i < n; ++i) GuardKinds(children[i]);
  g_free(children);
}

void GuardAllKinds() {
  if (const GType base = GtkAccessibleType()) GuardKinds(base);
}

gboolean GuardOnUnmap(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  // A window or dialog going from the screen: the kinds its objects
  // brought are guarded before its widgets go.
  GuardAllKinds();
  return TRUE;
}

void WrapClassOf(AtkObject* object) {
  const GType type = G_TYPE_FROM_INSTANCE(object);
  if (WrappedClasses().count(type)) return;
  AtkObjectClass* k = ATK_OBJECT_GET_CLASS(object);
  // A class made after an ancestor was wrapped holds the wrappers already:
  // taking them for the toolkit's would make them call themselves.
  if (k->get_n_children == WrappedCount) return;
  // Guarded functions stand for the toolkit's own, which are called
  // directly (the wrappers answer for a gone widget themselves).
  ChildFunctions toolkit{k->get_n_children, k->ref_child};
  const std::vector<GuardCall> none;
  if (toolkit.count == GuardCount) toolkit.count = GuardedOriginal(object, &GuardedFunctions::count, none);
  if (toolkit.ref == GuardRef) toolkit.ref = GuardedOriginal(object, &GuardedFunctions::ref, none);
  WrappedClasses()[type] = toolkit;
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

// Registers an accessible kind of ours: an AtkObject with its interfaces.
struct AtkInterface {
  GType type;
  GInterfaceInitFunc init;
};

GType RegisterAtkType(const char* name, guint16 classSize, GClassInitFunc classInit, guint16 instanceSize,
                      std::initializer_list<AtkInterface> interfaces) {
  GTypeInfo info{};
  info.class_size = classSize;
  info.class_init = classInit;
  info.instance_size = instanceSize;
  const GType t = g_type_register_static(ATK_TYPE_OBJECT, name, &info, GTypeFlags(0));
  for (const AtkInterface& i : interfaces) {
    const GInterfaceInfo iface{i.init, nullptr, nullptr};
    g_type_add_interface_static(t, i.type, &iface);
  }
  return t;
}

GType ButtonType() {
  static const GType type =
      RegisterAtkType("CxAccessibleButton", sizeof(ButtonObjectClass), ButtonClassInit, sizeof(ButtonObject),
                      {{ATK_TYPE_COMPONENT, ComponentInit}, {ATK_TYPE_ACTION, ActionInit}});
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

// ---------------------------------------------------------------- items
//
// A tree's or a table's items, drawn by the window, are objects of our own
// type under one object that stands for the tree or the table. They show
// what the window reported when last read; an item that has gone keeps its
// object for whoever still holds it, defunct and empty.

struct ItemObject {
  AtkObject parent;
  Host* host;  // null once the item or the window has gone
};

struct CollectionObject {
  AtkObject parent;
  Host* host;  // null once the window has gone
};

struct PlainClass {
  AtkObjectClass parent;
};

ItemObject* AsItem(gpointer object) { return reinterpret_cast<ItemObject*>(object); }
CollectionObject* AsCollection(gpointer object) { return reinterpret_cast<CollectionObject*>(object); }

void RefreshItems(Host& host, bool announce);

// The items are read when a client first asks for them.
Host* ReadHost(AtkObject* collection) {
  Host* host = AsCollection(collection)->host;
  if (host && !host->itemsRead) {
    host->itemsRead = true;
    RefreshItems(*host, false);
  }
  return host;
}

const AccessibleItem* ItemOf(AtkObject* object, size_t* index = nullptr) {
  const Host* host = AsItem(object)->host;
  if (!host) return nullptr;
  auto it = host->itemIndex.find(object);
  if (it == host->itemIndex.end()) return nullptr;
  if (index) *index = it->second;
  return &host->itemShown[it->second];
}

bool HasFocus(const Host& host) {
  const wxWindow* focus = wxWindow::FindFocus();
  return focus && host.window && (focus == host.window || host.window->IsDescendant(const_cast<wxWindow*>(focus)));
}

bool IsShowing(const Host& host, const wxRect& rect) {
  if (!host.window || !host.window->IsShownOnScreen() || rect.IsEmpty()) return false;
  return wxRect(host.window->GetClientSize()).Intersects(rect);
}

AtkObjectClass* itemParentClass = nullptr;
AtkObjectClass* collectionParentClass = nullptr;

gint ItemIndexInParent(AtkObject* object) {
  size_t index = 0;
  return ItemOf(object, &index) ? static_cast<gint>(index) : -1;
}

AtkStateSet* ItemStates(AtkObject* object) {
  AtkStateSet* set = itemParentClass->ref_state_set(object);
  if (!set) set = atk_state_set_new();
  const AccessibleItem* item = ItemOf(object);
  if (!item) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  const Host& host = *AsItem(object)->host;
  atk_state_set_add_state(set, ATK_STATE_ENABLED);
  atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  if (IsShowing(host, item->rect)) atk_state_set_add_state(set, ATK_STATE_SHOWING);
  if (!item->header) {
    atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  }
  if (item->selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
  if (item->focused && HasFocus(host)) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  if (item->expandable) {
    atk_state_set_add_state(set, ATK_STATE_EXPANDABLE);
    if (item->expanded) atk_state_set_add_state(set, ATK_STATE_EXPANDED);
  }
  return set;
}

AtkAttributeSet* ItemAttributes(AtkObject* object) {
  const AccessibleItem* item = ItemOf(object);
  if (!item || item->level <= 0) return nullptr;
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup("level");
  attribute->value = g_strdup(std::to_string(item->level).c_str());
  return g_slist_prepend(nullptr, attribute);
}

void ItemClassInit(gpointer klass, gpointer) {
  itemParentClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  AtkObjectClass* k = ATK_OBJECT_CLASS(klass);
  k->get_index_in_parent = ItemIndexInParent;
  k->ref_state_set = ItemStates;
  k->get_attributes = ItemAttributes;
}

void ItemExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = -1;
  const AccessibleItem* item = ItemOf(ATK_OBJECT(component));
  if (!item) return;
  const Host& host = *AsItem(component)->host;
  gint px = 0, py = 0, pw = 0, ph = 0;
  if (coords != ATK_XY_PARENT) {
    if (!ATK_IS_COMPONENT(host.owner)) return;
    atk_component_get_extents(ATK_COMPONENT(host.owner), &px, &py, &pw, &ph, coords);
  }
  *x = px + item->rect.x;
  *y = py + item->rect.y;
  *width = item->rect.width;
  *height = item->rect.height;
}

void ItemComponentInit(gpointer iface, gpointer) {
  static_cast<AtkComponentIface*>(iface)->get_extents = ItemExtents;
}

gboolean CellPosition(AtkTableCell* cell, gint* row, gint* column) {
  const AccessibleItem* item = ItemOf(ATK_OBJECT(cell));
  if (!item || item->row < 0 || item->column < 0) return FALSE;
  *row = item->row;
  *column = item->column;
  return TRUE;
}

gint CellSpan(AtkTableCell*) { return 1; }

GPtrArray* CellColumnHeaders(AtkTableCell* cell) {
  GPtrArray* out = g_ptr_array_new_with_free_func(g_object_unref);
  const AccessibleItem* item = ItemOf(ATK_OBJECT(cell));
  if (!item || item->column < 0) return out;
  const Host& host = *AsItem(cell)->host;
  auto it = host.cells.find({-1, item->column});
  if (it != host.cells.end() && !item->header) g_ptr_array_add(out, g_object_ref(host.items[it->second]));
  return out;
}

GPtrArray* CellRowHeaders(AtkTableCell*) { return g_ptr_array_new_with_free_func(g_object_unref); }

AtkObject* CellTable(AtkTableCell* cell) {
  const Host* host = AsItem(cell)->host;
  return host && host->collection ? ATK_OBJECT(g_object_ref(host->collection)) : nullptr;
}

void TableCellInit(gpointer iface, gpointer) {
  auto* c = static_cast<AtkTableCellIface*>(iface);
  c->get_position = CellPosition;
  c->get_column_span = CellSpan;
  c->get_row_span = CellSpan;
  c->get_column_header_cells = CellColumnHeaders;
  c->get_row_header_cells = CellRowHeaders;
  c->get_table = CellTable;
}

GType ItemType() {
  static const GType type =
      RegisterAtkType("CxAccessibleItem", sizeof(PlainClass), ItemClassInit, sizeof(ItemObject),
                      {{ATK_TYPE_COMPONENT, ItemComponentInit}, {ATK_TYPE_TABLE_CELL, TableCellInit}});
  return type;
}

// A list's item or a page tab: the actions its source offers.
bool HasItemActions(AccessibleItemsRole role) {
  return role == AccessibleItemsRole::List || role == AccessibleItemsRole::PageTabList;
}

const Host* ActionHost(AtkAction* action) {
  const Host* host = AsItem(action)->host;
  return host && host->window && ItemOf(ATK_OBJECT(action)) ? host : nullptr;
}

gint ItemActionCount(AtkAction* action) {
  const Host* host = ActionHost(action);
  return host ? static_cast<gint>(host->itemSource.actions.size()) : 0;
}

const gchar* ItemActionName(AtkAction* action, gint i) {
  const Host* host = ActionHost(action);
  if (!host || i < 0 || static_cast<size_t>(i) >= host->itemSource.actions.size()) return nullptr;
  return host->itemSource.actions[static_cast<size_t>(i)].c_str();
}

gboolean ItemDoAction(AtkAction* action, gint i) {
  const Host* host = ActionHost(action);
  if (!host || !host->itemSource.act || i < 0 || static_cast<size_t>(i) >= host->itemSource.actions.size())
    return FALSE;
  wxWindow* window = host->window;
  const std::string key = ItemOf(ATK_OBJECT(action))->key;
  // The window's queue drops the call when the window goes first; an item
  // that went meanwhile is left alone.
  window->CallAfter([window, key, i] {
    Host* h = HostOf(ClientAccessibleOf(window));
    if (!h || !h->itemSource.act || !h->itemSource.items) return;
    const std::vector<AccessibleItem> now = h->itemSource.items();
    if (std::none_of(now.begin(), now.end(), [&key](const AccessibleItem& item) { return item.key == key; })) return;
    h->itemSource.act(key, i);
  });
  return TRUE;
}

void ItemActionInit(gpointer iface, gpointer) {
  auto* a = static_cast<AtkActionIface*>(iface);
  a->do_action = ItemDoAction;
  a->get_n_actions = ItemActionCount;
  a->get_name = ItemActionName;
  a->get_localized_name = ItemActionName;
}

GType ActiveItemType() {
  static const GType type =
      RegisterAtkType("CxAccessibleActiveItem", sizeof(PlainClass), ItemClassInit, sizeof(ItemObject),
                      {{ATK_TYPE_COMPONENT, ItemComponentInit}, {ATK_TYPE_ACTION, ItemActionInit}});
  return type;
}

// The tree or table object's functions.

gint CollectionCount(AtkObject* object) {
  const Host* host = ReadHost(object);
  return host ? static_cast<gint>(host->items.size()) : 0;
}

AtkObject* CollectionRef(AtkObject* object, gint index) {
  const Host* host = ReadHost(object);
  if (!host || index < 0 || static_cast<size_t>(index) >= host->items.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(host->items[static_cast<size_t>(index)]));
}

gint CollectionIndexInParent(AtkObject* object) {
  const Host* host = AsCollection(object)->host;
  if (!host) return -1;
  return ToolkitCount(host->owner) + static_cast<gint>(host->children.size());
}

AtkStateSet* CollectionStates(AtkObject* object) {
  AtkStateSet* set = collectionParentClass->ref_state_set(object);
  if (!set) set = atk_state_set_new();
  const Host* host = AsCollection(object)->host;
  if (!host || !host->window) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  atk_state_set_add_state(set, ATK_STATE_ENABLED);
  atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  if (host->window->IsShownOnScreen()) atk_state_set_add_state(set, ATK_STATE_SHOWING);
  if (HasFocus(*host)) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  return set;
}

void CollectionClassInit(gpointer klass, gpointer) {
  collectionParentClass = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  AtkObjectClass* k = ATK_OBJECT_CLASS(klass);
  k->get_n_children = CollectionCount;
  k->ref_child = CollectionRef;
  k->get_index_in_parent = CollectionIndexInParent;
  k->ref_state_set = CollectionStates;
}

void CollectionExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = -1;
  const Host* host = AsCollection(component)->host;
  if (!host || !host->window || !ATK_IS_COMPONENT(host->owner)) return;
  if (coords == ATK_XY_PARENT) {
    *x = *y = 0;
    host->window->GetClientSize(width, height);
    return;
  }
  atk_component_get_extents(ATK_COMPONENT(host->owner), x, y, width, height, coords);
}

void CollectionComponentInit(gpointer iface, gpointer) {
  static_cast<AtkComponentIface*>(iface)->get_extents = CollectionExtents;
}

// The table's functions; a tree has neither rows nor columns.
const Host* TableOf(AtkTable* table) {
  const Host* host = ReadHost(ATK_OBJECT(table));
  return host && host->itemSource.role == AccessibleItemsRole::Table ? host : nullptr;
}

gint TableRows(AtkTable* table) {
  const Host* host = TableOf(table);
  return host ? host->rows : 0;
}

gint TableColumns(AtkTable* table) {
  const Host* host = TableOf(table);
  return host ? host->columns : 0;
}

AtkObject* TableCellAt(const Host* host, gint row, gint column) {
  if (!host) return nullptr;
  auto it = host->cells.find({row, column});
  return it == host->cells.end() ? nullptr : host->items[it->second];
}

AtkObject* TableRefAt(AtkTable* table, gint row, gint column) {
  AtkObject* cell = row >= 0 ? TableCellAt(TableOf(table), row, column) : nullptr;
  return cell ? ATK_OBJECT(g_object_ref(cell)) : nullptr;
}

gint TableIndexAt(AtkTable* table, gint row, gint column) {
  const Host* host = TableOf(table);
  if (!host || row < 0) return -1;
  auto it = host->cells.find({row, column});
  return it == host->cells.end() ? -1 : static_cast<gint>(it->second);
}

gint TableRowAt(AtkTable* table, gint index) {
  const Host* host = TableOf(table);
  if (!host || index < 0 || static_cast<size_t>(index) >= host->itemShown.size()) return -1;
  return host->itemShown[static_cast<size_t>(index)].row;
}

gint TableColumnAt(AtkTable* table, gint index) {
  const Host* host = TableOf(table);
  if (!host || index < 0 || static_cast<size_t>(index) >= host->itemShown.size()) return -1;
  return host->itemShown[static_cast<size_t>(index)].column;
}

AtkObject* TableColumnHeader(AtkTable* table, gint column) {
  // Not referenced: the table keeps it.
  return TableCellAt(TableOf(table), -1, column);
}

const gchar* TableColumnDescription(AtkTable* table, gint column) {
  AtkObject* header = TableColumnHeader(table, column);
  return header ? atk_object_get_name(header) : nullptr;
}

// A row is told by its first cell.
const gchar* TableRowDescription(AtkTable* table, gint row) {
  AtkObject* first = row >= 0 ? TableCellAt(TableOf(table), row, 0) : nullptr;
  return first ? atk_object_get_name(first) : nullptr;
}

gboolean TableRowSelected(AtkTable* table, gint row) {
  const Host* host = TableOf(table);
  for (gint c = 0; host && c < host->columns; ++c) {
    auto it = host->cells.find({row, c});
    if (it != host->cells.end()) return host->itemShown[it->second].selected;
  }
  return FALSE;
}

void TableInit(gpointer iface, gpointer) {
  auto* t = static_cast<AtkTableIface*>(iface);
  t->get_n_rows = TableRows;
  t->get_n_columns = TableColumns;
  t->ref_at = TableRefAt;
  t->get_index_at = TableIndexAt;
  t->get_row_at_index = TableRowAt;
  t->get_column_at_index = TableColumnAt;
  t->get_column_header = TableColumnHeader;
  t->get_column_description = TableColumnDescription;
  t->get_row_description = TableRowDescription;
  t->is_row_selected = TableRowSelected;
}

GType CollectionType() {
  static const GType type =
      RegisterAtkType("CxAccessibleCollection", sizeof(PlainClass), CollectionClassInit, sizeof(CollectionObject),
                      {{ATK_TYPE_COMPONENT, CollectionComponentInit}, {ATK_TYPE_TABLE, TableInit}});
  return type;
}

// A list's or a tab list's selection: its selected items, in order.
AtkObject* SelectedItem(const Host* host, gint n) {
  for (size_t i = 0; host && i < host->itemShown.size(); ++i)
    if (host->itemShown[i].selected && n-- == 0) return host->items[i];
  return nullptr;
}

AtkObject* SelectionRef(AtkSelection* selection, gint n) {
  AtkObject* item = n >= 0 ? SelectedItem(ReadHost(ATK_OBJECT(selection)), n) : nullptr;
  return item ? ATK_OBJECT(g_object_ref(item)) : nullptr;
}

gint SelectionCount(AtkSelection* selection) {
  const Host* host = ReadHost(ATK_OBJECT(selection));
  if (!host) return 0;
  return static_cast<gint>(std::count_if(host->itemShown.begin(), host->itemShown.end(),
                                         [](const AccessibleItem& item) { return item.selected; }));
}

gboolean SelectionHolds(AtkSelection* selection, gint i) {
  const Host* host = ReadHost(ATK_OBJECT(selection));
  return host && i >= 0 && static_cast<size_t>(i) < host->itemShown.size() &&
         host->itemShown[static_cast<size_t>(i)].selected;
}

void SelectionInit(gpointer iface, gpointer) {
  auto* s = static_cast<AtkSelectionIface*>(iface);
  s->ref_selection = SelectionRef;
  s->get_selection_count = SelectionCount;
  s->is_child_selected = SelectionHolds;
}

GType ListCollectionType() {
  static const GType type =
      RegisterAtkType("CxAccessibleList", sizeof(PlainClass), CollectionClassInit, sizeof(CollectionObject),
                      {{ATK_TYPE_COMPONENT, CollectionComponentInit}, {ATK_TYPE_SELECTION, SelectionInit}});
  return type;
}

GType CollectionTypeFor(AccessibleItemsRole role) {
  return HasItemActions(role) ? ListCollectionType() : CollectionType();
}

AtkRole CollectionRole(AccessibleItemsRole role) {
  switch (role) {
    case AccessibleItemsRole::Tree: return ATK_ROLE_TREE;
    case AccessibleItemsRole::Table: return ATK_ROLE_TABLE;
    case AccessibleItemsRole::List: return ATK_ROLE_LIST;
    case AccessibleItemsRole::PageTabList: return ATK_ROLE_PAGE_TAB_LIST;
  }
  return ATK_ROLE_UNKNOWN;
}

AtkRole ItemRole(const Host& host, const AccessibleItem& item) {
  switch (host.itemSource.role) {
    case AccessibleItemsRole::Tree: return ATK_ROLE_TREE_ITEM;
    case AccessibleItemsRole::List: return ATK_ROLE_LIST_ITEM;
    case AccessibleItemsRole::PageTabList: return ATK_ROLE_PAGE_TAB;
    case AccessibleItemsRole::Table: break;
  }
  return item.header ? ATK_ROLE_COLUMN_HEADER : ATK_ROLE_TABLE_CELL;
}

void DropItem(Host& host, AtkObject* item, gint index, bool announce) {
  AsItem(item)->host = nullptr;
  if (announce) g_signal_emit_by_name(host.collection, "children-changed::remove", index, item);
  if (announce) atk_object_notify_state_change(item, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(item);
}

void RefreshItems(Host& host, bool announce) {
  if (!host.collection) return;
  std::vector<AccessibleItem> now;
  if (host.window && host.itemSource.items) now = host.itemSource.items();
  std::unordered_map<std::string, size_t> before;
  for (size_t i = 0; i < host.itemShown.size(); ++i) before.emplace(host.itemShown[i].key, i);
  std::unordered_map<std::string, size_t> kept;  // key -> new index
  std::vector<AtkObject*> items;
  std::vector<AccessibleItem> shown;
  std::vector<bool> reused(host.items.size(), false);
  std::vector<size_t> added;
  std::vector<std::pair<AtkObject*, AccessibleItem>> changed;  // object, item before
  for (AccessibleItem& item : now) {
    if (!kept.emplace(item.key, shown.size()).second) continue;  // a key twice: the first counts
    auto old = before.find(item.key);
    AtkObject* object = nullptr;
    if (old == before.end()) {
      object = ATK_OBJECT(g_object_new(HasItemActions(host.itemSource.role) ? ActiveItemType() : ItemType(), nullptr));
      AsItem(object)->host = &host;
      atk_object_set_parent(object, host.collection);
      atk_object_set_role(object, ItemRole(host, item));
      atk_object_set_name(object, item.name.utf8_str().data());
      added.push_back(shown.size());
    } else {
      object = host.items[old->second];
      reused[old->second] = true;
      const AccessibleItem& was = host.itemShown[old->second];
      if (was.name != item.name) atk_object_set_name(object, item.name.utf8_str().data());
      if (was.header != item.header) atk_object_set_role(object, ItemRole(host, item));
      changed.emplace_back(object, was);
    }
    items.push_back(object);
    shown.push_back(std::move(item));
  }
  // The items that went, told from the last at their old places once the
  // new list is in place (a listener may ask the tree meanwhile).
  std::vector<std::pair<AtkObject*, gint>> gone;
  for (size_t i = host.items.size(); i-- > 0;)
    if (!reused[i]) gone.emplace_back(host.items[i], static_cast<gint>(i));
  host.items = std::move(items);
  host.itemShown = std::move(shown);
  host.itemIndex.clear();
  host.cells.clear();
  host.rows = host.columns = 0;
  AtkObject* focused = nullptr;
  for (size_t i = 0; i < host.items.size(); ++i) {
    const AccessibleItem& item = host.itemShown[i];
    host.itemIndex[host.items[i]] = i;
    if (item.column >= 0 && item.row >= -1) {
      host.cells[{item.row, item.column}] = i;
      host.rows = std::max(host.rows, item.row + 1);
      host.columns = std::max(host.columns, item.column + 1);
    }
    if (item.focused && !focused) focused = host.items[i];
  }
  for (const auto& [object, index] : gone) DropItem(host, object, index, announce);
  if (!announce) {
    host.focusedItem = focused;
    return;
  }
  for (size_t i : added)
    g_signal_emit_by_name(host.collection, "children-changed::add", static_cast<gint>(i), host.items[i]);
  for (const auto& [object, was] : changed) {
    const AccessibleItem& item = host.itemShown[host.itemIndex[object]];
    if (was.selected != item.selected) atk_object_notify_state_change(object, ATK_STATE_SELECTED, item.selected);
    if (was.expandable != item.expandable)
      atk_object_notify_state_change(object, ATK_STATE_EXPANDABLE, item.expandable);
    if (was.expanded != item.expanded) atk_object_notify_state_change(object, ATK_STATE_EXPANDED, item.expanded);
  }
  if (focused != host.focusedItem) {
    // `focusedItem` may have gone: only a kept object is told.
    if (host.focusedItem && host.itemIndex.count(host.focusedItem))
      atk_object_notify_state_change(host.focusedItem, ATK_STATE_FOCUSED, FALSE);
    host.focusedItem = focused;
    if (focused && HasFocus(host)) {
      atk_object_notify_state_change(focused, ATK_STATE_FOCUSED, TRUE);
      g_signal_emit_by_name(host.collection, "active-descendant-changed", focused);
    }
  }
}

void DropItems(Host& host, bool announce) {
  const std::vector<AtkObject*> items = std::move(host.items);
  host.items.clear();
  host.itemShown.clear();
  host.itemIndex.clear();
  host.cells.clear();
  host.rows = host.columns = 0;
  host.focusedItem = nullptr;
  for (size_t i = items.size(); i-- > 0;) DropItem(host, items[i], static_cast<gint>(i), announce);
  if (!host.collection) return;
  AtkObject* collection = host.collection;
  host.collection = nullptr;
  AsCollection(collection)->host = nullptr;
  if (announce) atk_object_notify_state_change(collection, ATK_STATE_DEFUNCT, TRUE);
  g_object_unref(collection);
}

// The window's accessible object goes (the host with it), or the window
// goes first and its buttons and items become defunct.
void Detach(Host* host) {
  for (size_t i = host->children.size(); i-- > 0;) DropChild(*host, i);
  if (host->collection) {
    const gint index = ToolkitCount(host->owner) + static_cast<gint>(host->children.size());
    g_signal_emit_by_name(host->owner, "children-changed::remove", index, host->collection);
  }
  DropItems(*host, true);
  host->window = nullptr;
}

void FreeHost(gpointer data) {
  auto* host = static_cast<Host*>(data);
  for (AtkObject* child : host->children) {
    AsButton(child)->host = nullptr;
    g_object_unref(child);
  }
  DropItems(*host, false);
  delete host;
}

// The window's host, made on first use; null without an accessible object.
Host* HostFor(wxWindow* window) {
  AtkObject* owner = ClientAccessibleOf(window);
  if (!owner) return nullptr;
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
  return host;
}

bool Attach(wxWindow* window, AccessibleButtonSource source) {
  Host* host = HostFor(window);
  if (!host) return false;
  host->source = std::move(source);
  Refresh(*host);
  return true;
}

bool AttachItems(wxWindow* window, AccessibleItemSource source) {
  Host* host = HostFor(window);
  if (!host) return false;
  if (host->collection && host->itemSource.role != source.role) {
    // A collection of another kind: the old one goes with its items.
    const gint index = ToolkitCount(host->owner) + static_cast<gint>(host->children.size());
    g_signal_emit_by_name(host->owner, "children-changed::remove", index, host->collection);
    DropItems(*host, true);
    host->itemsRead = false;
  }
  const bool had = host->collection != nullptr;
  if (!had) {
    host->collection = ATK_OBJECT(g_object_new(CollectionTypeFor(source.role), nullptr));
    AsCollection(host->collection)->host = host;
    atk_object_set_parent(host->collection, host->owner);
  }
  host->itemSource = std::move(source);
  atk_object_set_role(host->collection, CollectionRole(host->itemSource.role));
  atk_object_set_name(host->collection, host->itemSource.name.utf8_str().data());
  if (!had) {
    const gint index = ToolkitCount(host->owner) + static_cast<gint>(host->children.size());
    g_signal_emit_by_name(host->owner, "children-changed::add", index, host->collection);
  }
  if (host->itemsRead) RefreshItems(*host, true);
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

void GuardToolkitAccessibility() {
#ifdef __WXGTK__
  GuardAllKinds();
  static const bool hooked = [] {
    const auto widgetType = reinterpret_cast<TypeFn>(dlsym(RTLD_DEFAULT, "gtk_widget_get_type"));
    const guint unmap = widgetType ? g_signal_lookup("unmap", widgetType()) : 0;
    return unmap && g_signal_add_emission_hook(unmap, 0, GuardOnUnmap, nullptr, nullptr) != 0;
  }();
  (void)hooked;
#endif
}

bool SetAccessibleItems(wxWindow* window, AccessibleItemSource source) {
#ifdef __WXGTK__
  return AttachItems(window, std::move(source));
#else
  (void)window;
  (void)source;
  return false;
#endif
}

void UpdateAccessibleItems(wxWindow* window) {
#ifdef __WXGTK__
  Host* host = HostOf(ClientAccessibleOf(window));
  if (host && host->itemsRead) RefreshItems(*host, true);
#else
  (void)window;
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
