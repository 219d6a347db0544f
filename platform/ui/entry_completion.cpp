// Looked up in the toolkit the program already runs on at run time: the
// GTK build carries no GTK headers of its own.
#include "platform/ui/entry_completion.h"

#ifdef __WXGTK__
#include <dlfcn.h>
#include <glib-object.h>
#endif

namespace cxui {

namespace {

#ifdef __WXGTK__
using TypeFn = GType (*)();
using CompletionOfFn = GObject* (*)(gpointer entry);

struct Toolkit {
  TypeFn entryType = nullptr;
  TypeFn editableType = nullptr;
  CompletionOfFn completionOf = nullptr;
  bool ok() const { return entryType && editableType && completionOf; }
};

const Toolkit& Gtk() {
  static const Toolkit t = [] {
    Toolkit r;
    r.entryType = reinterpret_cast<TypeFn>(dlsym(RTLD_DEFAULT, "gtk_entry_get_type"));
    r.editableType = reinterpret_cast<TypeFn>(dlsym(RTLD_DEFAULT, "gtk_editable_get_type"));
    r.completionOf = reinterpret_cast<CompletionOfFn>(dlsym(RTLD_DEFAULT, "gtk_entry_get_completion"));
    return r;
  }();
  return t;
}

// Runs as a field is about to take typed text, before the completion's own
// handler decides whether to look for a prefix.
gboolean BeforeInsert(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1 || !G_VALUE_HOLDS_OBJECT(&values[0])) return TRUE;
  GObject* field = G_OBJECT(g_value_get_object(&values[0]));
  if (!field || !G_TYPE_CHECK_INSTANCE_TYPE(field, Gtk().entryType())) return TRUE;
  GObject* completion = Gtk().completionOf(field);
  if (!completion) return TRUE;
  gboolean inlineOn = FALSE;
  GObject* model = nullptr;
  g_object_get(completion, "inline-completion", &inlineOn, "model", &model, nullptr);
  if (model)
    g_object_unref(model);
  else if (inlineOn)
    g_object_set(completion, "inline-completion", FALSE, nullptr);
  return TRUE;  // stays for every later emission
}
#endif

}  // namespace

bool GuardEntryCompletion() {
#ifdef __WXGTK__
  static const bool hooked = [] {
    if (!Gtk().ok()) return false;
    // The signal belongs to the editable interface: its class must exist
    // before the signal can be found.
    gpointer entryClass = g_type_class_ref(Gtk().entryType());
    const guint insert = g_signal_lookup("insert-text", Gtk().editableType());
    const bool added = insert && g_signal_add_emission_hook(insert, 0, BeforeInsert, nullptr, nullptr) != 0;
    g_type_class_unref(entryClass);
    return added;
  }();
  return hooked;
#else
  return false;
#endif
}

}  // namespace cxui
