// The disabled text colour as a style rule of the control's widgets. The
// widget functions are looked up at run time: the GTK build carries no GTK
// headers of its own (GLib's come with the accessibility toolkit).
#include "platform/ui/disabled_look.h"

#include <wx/window.h>

#ifdef __WXGTK__
#include <dlfcn.h>
#include <glib-object.h>

#include <string>
#include <type_traits>
#endif

namespace cxui {

#ifdef __WXGTK__
namespace {

// Above the rules the toolkit's own colour setting adds to a widget, so the
// disabled state keeps ours (GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1).
constexpr unsigned kPriority = 601;
constexpr const char* kProviderKey = "cx-disabled-text";

struct Gtk {
  void* (*cssProviderNew)() = nullptr;
  gboolean (*cssProviderLoad)(void*, const char*, gssize, GError**) = nullptr;
  void* (*styleContextOf)(void*) = nullptr;
  void (*addProvider)(void*, void*, unsigned) = nullptr;
  GType (*containerType)() = nullptr;
  void (*forAll)(void*, void (*)(void*, void*), void*) = nullptr;
  bool ok() const { return cssProviderNew && cssProviderLoad && styleContextOf && addProvider && containerType && forAll; }
};

const Gtk& TheGtk() {
  static const Gtk gtk = [] {
    Gtk g;
    const auto find = [](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(RTLD_DEFAULT, name)); };
    find(g.cssProviderNew, "gtk_css_provider_new");
    find(g.cssProviderLoad, "gtk_css_provider_load_from_data");
    find(g.styleContextOf, "gtk_widget_get_style_context");
    find(g.addProvider, "gtk_style_context_add_provider");
    find(g.containerType, "gtk_container_get_type");
    find(g.forAll, "gtk_container_forall");
    return g;
  }();
  return gtk;
}

void Apply(void* widget, const std::string& css, bool withParts) {
  const Gtk& gtk = TheGtk();
  auto* provider = g_object_get_data(G_OBJECT(widget), kProviderKey);
  if (!provider) {
    provider = gtk.cssProviderNew();
    gtk.addProvider(gtk.styleContextOf(widget), provider, kPriority);
    // The widget keeps the provider for as long as it lives.
    g_object_set_data_full(G_OBJECT(widget), kProviderKey, provider, g_object_unref);
  }
  gtk.cssProviderLoad(provider, css.c_str(), -1, nullptr);
  // The label of a check box, the text of an entry: the parts draw the text.
  if (withParts && G_TYPE_CHECK_INSTANCE_TYPE(widget, gtk.containerType())) {
    struct Walk {
      const std::string* css;
      static void Child(void* child, void* data) { Apply(child, *static_cast<Walk*>(data)->css, true); }
    } walk{&css};
    gtk.forAll(widget, &Walk::Child, &walk);
  }
}

}  // namespace
#endif

void SetDisabledTextColour(wxWindow* window, const wxColour& colour) {
#ifdef __WXGTK__
  if (!window || !window->GetHandle() || !TheGtk().ok()) return;
  std::string css;
  if (colour.IsOk())
    css = "*:disabled { color: " + colour.GetAsString(wxC2S_HTML_SYNTAX).utf8_string() + "; }";
  // A window of ours that holds other windows is themed child by child;
  // a control's own parts are reached from the control.
  Apply(window->GetHandle(), css, window->m_wxwindow == nullptr);
#else
  (void)window;
  (void)colour;
#endif
}

}  // namespace cxui
