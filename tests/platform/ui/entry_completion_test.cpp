#include "platform/ui/entry_completion.h"

#include <dlfcn.h>
#include <glib-object.h>
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <initializer_list>
#include <string>

#include "support/gui_support.h"

namespace {

// The toolkit's own calls, looked up as the program looks them up.
struct Gtk {
  GType (*entryType)() = nullptr;
  GObject* (*newCompletion)() = nullptr;
  void (*setCompletion)(gpointer entry, GObject* completion) = nullptr;
  void (*setTextColumn)(GObject* completion, gint column) = nullptr;
  void (*insertText)(gpointer editable, const gchar* text, gint length, gint* position) = nullptr;
  GObject* (*newListStore)(gint columns, GType* types) = nullptr;
  void (*appendWithValues)(GObject* store, gpointer iter, gint position, gint* columns, GValue* values,
                           gint count) = nullptr;

  Gtk() {
    Look(entryType, "gtk_entry_get_type");
    Look(newCompletion, "gtk_entry_completion_new");
    Look(setCompletion, "gtk_entry_set_completion");
    Look(setTextColumn, "gtk_entry_completion_set_text_column");
    Look(insertText, "gtk_editable_insert_text");
    Look(newListStore, "gtk_list_store_newv");
    Look(appendWithValues, "gtk_list_store_insert_with_valuesv");
  }
  template <typename Fn>
  static void Look(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
  }
  bool ok() const {
    return entryType && newCompletion && setCompletion && setTextColumn && insertText && newListStore &&
           appendWithValues;
  }
};

// A list of one text column holding `names`.
GObject* NameList(const Gtk& gtk, std::initializer_list<const char*> names) {
  GType column = G_TYPE_STRING;
  GObject* store = gtk.newListStore(1, &column);
  for (const char* name : names) {
    struct {
      gint stamp;
      gpointer data[3];
    } iter{};
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_STRING);
    g_value_set_string(&value, name);
    gint index = 0;
    gtk.appendWithValues(store, &iter, -1, &index, &value, 1);
    g_value_unset(&value);
  }
  return store;
}

// A field with a completion that inserts the common prefix as one types,
// fed with `list` (none: the completion has no list at all).
struct Field {
  wxFrame* frame = nullptr;
  wxTextCtrl* text = nullptr;
  GObject* completion = nullptr;

  Field(const Gtk& gtk, GObject* list) {
    frame = new wxFrame(nullptr, wxID_ANY, "Completion", wxPoint(40, 40), wxSize(360, 120));
    text = new wxTextCtrl(frame, wxID_ANY, wxEmptyString, wxPoint(10, 10), wxSize(300, -1));
    frame->Show();
    cxtest::PumpEvents();
    completion = gtk.newCompletion();
    // The text of the list's first column completes (without a list too,
    // as in the file chooser's location field).
    if (list) g_object_set(completion, "model", list, nullptr);
    gtk.setTextColumn(completion, 0);
    g_object_set(completion, "inline-completion", TRUE, "minimum-key-length", 0, nullptr);
    gtk.setCompletion(text->GetHandle(), completion);
  }
  ~Field() {
    g_object_unref(completion);
    frame->Destroy();
    cxtest::PumpEvents();
  }
  // Typed key by key, each handled before the next as a hand types: a key
  // replaces the selected text (what the completion proposed).
  void Type(const Gtk& gtk, const std::string& typed) {
    for (char c : typed) {
      long from = 0, to = 0;
      text->GetSelection(&from, &to);
      if (from != to) text->Remove(from, to);
      gint position = static_cast<gint>(text->GetLastPosition());
      gtk.insertText(text->GetHandle(), std::string(1, c).c_str(), 1, &position);
      cxtest::PumpEvents();
    }
  }
  bool InlineOn() const {
    gboolean on = FALSE;
    g_object_get(completion, "inline-completion", &on, nullptr);
    return on != FALSE;
  }
};

// Typing into a field whose inline completion has no list (the file
// chooser's location field after a folder could not be read) costs no
// toolkit critical and loses no key.
TEST(EntryCompletionGuard, TypingWithoutAListCompletesNothingAndStaysQuiet) {
  const Gtk gtk;
  ASSERT_TRUE(gtk.ok());
  ASSERT_TRUE(cxui::GuardEntryCompletion());
  Field field(gtk, nullptr);
  ASSERT_TRUE(G_TYPE_CHECK_INSTANCE_TYPE(field.text->GetHandle(), gtk.entryType()));
  std::string complaints;
  {
    cxtest::StderrCapture err;
    field.Type(gtk, "/tmp/pictures/cell.png");
    complaints = err.Text();
  }
  EXPECT_TRUE(cxtest::ToolkitComplaints(complaints).empty()) << complaints;
  EXPECT_EQ("/tmp/pictures/cell.png", field.text->GetValue());
  EXPECT_FALSE(field.InlineOn());
}

// A field whose completion has its list keeps completing as one types: the
// common prefix of the matches is inserted after the typed text.
TEST(EntryCompletionGuard, TypingWithAListStillCompletes) {
  const Gtk gtk;
  ASSERT_TRUE(gtk.ok());
  ASSERT_TRUE(cxui::GuardEntryCompletion());
  GObject* list = NameList(gtk, {"cells-0001.png", "cells-0002.png", "darkframe.fit"});
  Field field(gtk, list);
  g_object_unref(list);
  std::string complaints;
  {
    cxtest::StderrCapture err;
    field.Type(gtk, "ce");
    complaints = err.Text();
  }
  EXPECT_TRUE(cxtest::ToolkitComplaints(complaints).empty()) << complaints;
  EXPECT_EQ("cells-000", field.text->GetValue());
  EXPECT_TRUE(field.InlineOn());
}

}  // namespace
