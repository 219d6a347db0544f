#pragma once
// A window's accessible objects asked through ATK itself, as the
// accessibility bridge asks them for a screen reader. A test that includes
// this links ATK (pkg-config atk); GTK is in the process already.
#include <atk/atk.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/window.h>

#include <string>
#include <vector>

namespace cxtest {

// The object that stands for the window's drawing: the toolkit's own
// children come first, those the program adds after them.
inline AtkObject* WindowObject(wxWindow* window) {
  using GetAccessible = AtkObject* (*)(GtkWidget*);
  static const auto get = reinterpret_cast<GetAccessible>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
  EXPECT_NE(get, nullptr);
  return get && window ? get(window->m_wxwindow ? window->m_wxwindow : window->m_widget) : nullptr;
}

inline std::string AtkName(AtkObject* object) {
  const gchar* name = object ? atk_object_get_name(object) : nullptr;
  return name ? name : "";
}

// The child of `parent` with this role; referenced (null: none).
inline AtkObject* RefChildWithRole(AtkObject* parent, AtkRole role) {
  const gint n = parent ? atk_object_get_n_accessible_children(parent) : 0;
  for (gint i = 0; i < n; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(parent, i);
    if (!child) continue;
    if (atk_object_get_role(child) == role) return child;
    g_object_unref(child);
  }
  return nullptr;
}

// Every child's name; each child must be there and know its place.
inline std::vector<std::string> ChildNames(AtkObject* parent) {
  std::vector<std::string> names;
  const gint n = atk_object_get_n_accessible_children(parent);
  for (gint i = 0; i < n; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(parent, i);
    if (!child) {
      ADD_FAILURE() << "child " << i << " of " << n << " is missing";
      continue;
    }
    names.push_back(AtkName(child));
    EXPECT_EQ(atk_object_get_index_in_parent(child), i);
    g_object_unref(child);
  }
  return names;
}

// Referenced; fails the test when there is none.
inline AtkObject* RefChildNamed(AtkObject* parent, const std::string& name) {
  const gint n = atk_object_get_n_accessible_children(parent);
  for (gint i = 0; i < n; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(parent, i);
    if (child && AtkName(child) == name) return child;
    if (child) g_object_unref(child);
  }
  ADD_FAILURE() << "no child named " << name;
  return nullptr;
}

// As the bridge reads a state: the set is asked for, looked into, let go.
inline bool HasState(AtkObject* object, AtkStateType state) {
  AtkStateSet* set = atk_object_ref_state_set(object);
  EXPECT_TRUE(ATK_IS_STATE_SET(set));
  if (!ATK_IS_STATE_SET(set)) return false;
  const bool has = atk_state_set_contains_state(set, state);
  g_object_unref(set);
  return has;
}

}  // namespace cxtest
