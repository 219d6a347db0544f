#include "support/text_fit.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/propgrid/propgrid.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/tglbtn.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace cxtest {

namespace {

// wxStatusBarGeneric keeps this much room between a field's edges and its
// text on either side (its own constant, not exported).
constexpr int kStatusTextMargin = 2;

// The generic report list leaves this much of a column's width beside a
// cell's text, and its header this much beside a title; a longer text is
// shortened with an ellipsis.
constexpr int kListCellMargin = 8;
constexpr int kListTitleMargin = 10;

// A rectangle that does not limit.
const wxRect kOpen(INT_MIN / 4, INT_MIN / 4, INT_MAX / 2, INT_MAX / 2);

std::string Utf8(const wxString& s) { return s.utf8_string(); }

std::string PathOf(wxWindow* w, wxWindow* root) {
  std::string path;
  for (wxWindow* p = w; p; p = p->GetParent()) {
    wxString name = p->GetName();
    if (name.empty()) name = p->GetClassInfo() ? wxString(p->GetClassInfo()->GetClassName()) : wxString("?");
    path = path.empty() ? Utf8(name) : Utf8(name) + "/" + path;
    if (p == root) break;
  }
  return path;
}

// The size a text takes in a window's font, line by line.
wxSize TextSize(wxWindow* w, const wxString& text) {
  int width = 0, height = 0;
  const int lineHeight = w->GetTextExtent("Ag").y;
  wxStringTokenizer lines(text, "\n", wxTOKEN_RET_EMPTY_ALL);
  while (lines.HasMoreTokens()) {
    const wxString line = lines.GetNextToken();
    width = std::max(width, line.empty() ? 0 : w->GetTextExtent(line).x);
    height += lineHeight;
  }
  return {width, height};
}

// The size a label's text takes when its lines are broken between words to
// fit `width` (greedily, as the toolkit does): across, the widest line, or
// the widest word that is wider than `width` on its own.
wxSize WrappedSize(wxWindow* w, const wxString& text, int width) {
  const int lineHeight = w->GetTextExtent("Ag").y;
  int across = 0, lines = 0;
  wxStringTokenizer paragraphs(text, "\n", wxTOKEN_RET_EMPTY_ALL);
  while (paragraphs.HasMoreTokens()) {
    const wxString paragraph = paragraphs.GetNextToken();
    wxString line;
    ++lines;
    wxStringTokenizer words(paragraph, " ", wxTOKEN_STRTOK);
    while (words.HasMoreTokens()) {
      const wxString word = words.GetNextToken();
      const wxString longer = line.empty() ? word : line + " " + word;
      if (!line.empty() && w->GetTextExtent(longer).x > width) {
        across = std::max(across, w->GetTextExtent(line).x);
        ++lines;
        line = word;
      } else {
        line = longer;
      }
    }
    if (!line.empty()) across = std::max(across, w->GetTextExtent(line).x);
  }
  return {across, lines * lineHeight};
}

// A control of the same kind, style, font and picture as `w`, holding
// `label`, made on w's parent and destroyed with the holder.
struct TwinDeleter {
  void operator()(wxWindow* w) const { w->Destroy(); }
};
using Twin = std::unique_ptr<wxWindow, TwinDeleter>;

Twin TwinOf(wxWindow* w, const wxString& label) {
  wxWindow* parent = w->GetParent();
  const long style = w->GetWindowStyleFlag();
  wxWindow* twin = nullptr;
  if (auto* b = dynamic_cast<wxAnyButton*>(w)) {
    // A button at its natural width: exact fit, not the toolkit's default
    // button width.
    const long keep = style & (wxBU_LEFT | wxBU_RIGHT | wxBU_TOP | wxBU_BOTTOM | wxBORDER_MASK);
    wxAnyButton* made = nullptr;
    if (dynamic_cast<wxToggleButton*>(w))
      made = new wxToggleButton(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, keep | wxBU_EXACTFIT);
    else
      made = new wxButton(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, keep | wxBU_EXACTFIT);
    if (b->GetBitmap().IsOk()) {
      made->SetBitmap(b->GetBitmap());
      made->SetBitmapMargins(b->GetBitmapMargins());
    }
    twin = made;
  } else if (dynamic_cast<wxCheckBox*>(w)) {
    twin = new wxCheckBox(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize,
                          style & (wxCHK_3STATE | wxALIGN_RIGHT));
  } else if (dynamic_cast<wxRadioButton*>(w)) {
    twin = new wxRadioButton(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, style & wxALIGN_RIGHT);
  } else if (dynamic_cast<wxStaticBox*>(w)) {
    twin = new wxStaticBox(parent, wxID_ANY, label);
  } else if (dynamic_cast<wxComboBox*>(w)) {
    twin = new wxComboBox(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                          style & (wxCB_READONLY | wxCB_SIMPLE | wxCB_DROPDOWN | wxTE_PROCESS_ENTER));
  } else if (dynamic_cast<wxChoice*>(w)) {
    twin = new wxChoice(parent, wxID_ANY);
  }
  if (!twin) return nullptr;
  twin->Hide();
  twin->SetFont(w->GetFont());
  return Twin(twin);
}

// What a property grid's column needs for the texts of one level of its
// tree, as the grid measures them when it fits its columns (protected in
// the grid's page state, reached through a using-declaration).
struct PageStateAccess : wxPropertyGridPageState {
  using wxPropertyGridPageState::GetColumnFitWidth;
};

int ColumnFit(const wxPropertyGrid* grid, const wxPGProperty* parent, unsigned column) {
  int (wxPropertyGridPageState::*fit)(const wxPGProperty*, unsigned int, bool) const =
      &PageStateAccess::GetColumnFitWidth;
  return (grid->GetState()->*fit)(parent, column, false);
}

// The widest text of a column among a property's children.
wxString WidestText(const wxPropertyGrid* grid, const wxPGProperty* parent, unsigned column) {
  wxString widest;
  int widestX = -1;
  for (unsigned i = 0; i < parent->GetChildCount(); ++i) {
    const wxPGProperty* p = parent->Item(i);
    if (p->IsCategory()) continue;
    const wxString text = column == 0 ? p->GetLabel() : p->GetValueAsString();
    const int x = text.empty() ? 0 : grid->GetTextExtent(text).x;
    if (x > widestX) {
      widestX = x;
      widest = text;
    }
  }
  return widest;
}

struct Walker {
  wxWindow* root;
  std::vector<CutText> out;

  void Add(wxWindow* w, const char* kind, const wxString& text, char axis, int need, int have) {
    out.push_back({PathOf(w, root), kind, Utf8(text), axis, need, have});
  }

  // Checks a control against the part of it its parents leave (`visible`,
  // in the control's own coordinates).
  void Check(wxWindow* w, const wxRect& visible) {
    const wxSize size = w->GetSize();
    const int haveX = std::min(size.x, visible.GetRight() + 1) - std::max(0, visible.x);
    const int haveY = std::min(size.y, visible.GetBottom() + 1) - std::max(0, visible.y);
    const auto fits = [&](const char* kind, const wxString& text, int needX, int needY) {
      if (needX > haveX) Add(w, kind, text, 'x', needX, haveX);
      if (needY > haveY) Add(w, kind, text, 'y', needY, haveY);
    };
    if (auto* label = dynamic_cast<wxStaticText*>(w)) {
      // Labels that end in an ellipsis when short of room do so on purpose.
      if (w->HasFlag(wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxST_ELLIPSIZE_END)) return;
      const wxString text = label->GetLabelText();
      if (text.empty()) return;
      // The toolkit's labels break their lines between words to fit their
      // width: what must fit across is the widest word, and down the lines
      // the words make at the label's width.
      const wxSize need = WrappedSize(w, text, std::min(size.x, haveX));
      fits("label", text, need.x, need.y);
      return;
    }
    if (dynamic_cast<wxAnyButton*>(w) || dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxRadioButton*>(w)) {
      auto* control = static_cast<wxControl*>(w);
      const wxString text = control->GetLabelText();
      if (text.empty()) return;
      const char* kind = dynamic_cast<wxCheckBox*>(w) ? "check box" : dynamic_cast<wxRadioButton*>(w) ? "radio button"
                                                                                                    : "button";
      const Twin twin = TwinOf(w, control->GetLabel());
      const int needX = twin ? twin->GetBestSize().x : TextSize(w, text).x;
      fits(kind, text, needX, TextSize(w, text).y);
      return;
    }
    if (auto* box = dynamic_cast<wxStaticBox*>(w)) {
      const wxString text = box->GetLabelText();
      if (text.empty()) return;
      const Twin twin = TwinOf(w, box->GetLabel());
      fits("group box", text, twin ? twin->GetBestSize().x : TextSize(w, text).x, TextSize(w, text).y);
      return;
    }
    if (auto* grid = dynamic_cast<wxPropertyGrid*>(w)) {
      // Each level of the tree (the root and every expanded parent) against
      // the label column (after the margin with the expand buttons; the
      // grid's measure holds the indent of deeper levels) and the value
      // column.
      const wxPropertyGridPageState* state = grid->GetState();
      if (state->GetColumnCount() < 2) return;
      const int labelColumn = state->GetColumnWidth(0);
      const int valueColumn = state->GetColumnWidth(1);
      std::vector<const wxPGProperty*> parents{grid->GetRoot()};
      for (auto it = grid->GetIterator(wxPG_ITERATE_VISIBLE); !it.AtEnd(); ++it)
        if ((*it)->GetChildCount() > 0 && (*it)->IsExpanded()) parents.push_back(*it);
      for (const wxPGProperty* parent : parents) {
        const int needLabel = ColumnFit(grid, parent, 0);
        if (needLabel > labelColumn) Add(w, "property label", WidestText(grid, parent, 0), 'x', needLabel, labelColumn);
        const int needValue = ColumnFit(grid, parent, 1);
        if (needValue > valueColumn) Add(w, "property value", WidestText(grid, parent, 1), 'x', needValue, valueColumn);
      }
      return;
    }
    if (auto* choice = dynamic_cast<wxChoice*>(w)) {
      // Every item shows in the box once chosen.
      wxString widest;
      int widestX = 0;
      for (unsigned i = 0; i < choice->GetCount(); ++i) {
        const wxString item = choice->GetString(i);
        const int x = item.empty() ? 0 : w->GetTextExtent(item).x;
        if (x > widestX) {
          widestX = x;
          widest = item;
        }
      }
      if (widest.empty()) return;
      const Twin twin = TwinOf(w, wxString());
      const int needX = twin ? static_cast<wxControl*>(twin.get())->GetSizeFromTextSize(widestX).x : widestX;
      fits(dynamic_cast<wxComboBox*>(w) ? "combo box" : "choice", widest, needX, TextSize(w, widest).y);
    }
  }

  // `visible`: what of w's parent's client area shows, in w's parent's
  // client coordinates.
  void Walk(wxWindow* w, const wxRect& parentVisible, bool isRoot) {
    if (!isRoot && !w->IsShown()) return;
    const wxRect rect = isRoot ? wxRect(wxPoint(0, 0), w->GetSize()) : w->GetRect();
    // The part of w that shows, in w's own coordinates.
    wxRect visible = isRoot ? wxRect(wxPoint(0, 0), w->GetSize()) : parentVisible.Intersect(rect);
    visible.Offset(-rect.x, -rect.y);
    if (visible.width <= 0 || visible.height <= 0) visible = wxRect(0, 0, 0, 0);
    Check(w, visible);
    if (w->GetChildren().empty()) return;
    // What children see: w's client area, less what is hidden of w; along
    // an axis w scrolls, its content is all reachable.
    const wxPoint origin = w->GetClientAreaOrigin();
    wxRect inner(wxPoint(0, 0), w->GetClientSize());
    wxRect own = visible;
    own.Offset(-origin.x, -origin.y);
    inner = inner.Intersect(own);
    if (auto* scrolled = dynamic_cast<wxScrollHelper*>(w)) {
      // What scrolling can bring into view: the virtual area, which starts
      // above and left of the client area by the scrolled distance.
      int ux = 0, uy = 0;
      scrolled->GetScrollPixelsPerUnit(&ux, &uy);
      const wxPoint start = scrolled->GetViewStart();
      const wxSize area = w->GetVirtualSize();
      if (ux > 0) {
        inner.x = -start.x * ux;
        inner.width = area.x;
      }
      if (uy > 0) {
        inner.y = -start.y * uy;
        inner.height = area.y;
      }
    }
    if (inner.width <= 0 || inner.height <= 0) inner = wxRect(0, 0, 0, 0);
    for (wxWindow* child : w->GetChildren())
      if (!child->IsTopLevel()) Walk(child, inner, false);
  }
};

}  // namespace

std::string Describe(const CutText& c) {
  return c.kind + " " + c.where + " \"" + c.text + "\" needs " + std::to_string(c.need) + " px " +
         (c.axis == 'x' ? "across" : "down") + ", has " + std::to_string(c.have);
}

std::string Describe(const std::vector<CutText>& cuts) {
  std::string s;
  for (const CutText& c : cuts) s += "\n  " + Describe(c);
  return s;
}

std::vector<CutText> CutTexts(wxWindow* root) {
  Walker walker{root, {}};
  if (root) walker.Walk(root, kOpen, true);
  return walker.out;
}

std::vector<CutText> CutListTexts(wxListCtrl* list) {
  std::vector<CutText> out;
  if (!list || !list->InReportView()) return out;
  const std::string where = Utf8(list->GetName());
  for (int c = 0; c < list->GetColumnCount(); ++c) {
    const int have = list->GetColumnWidth(c);
    wxListItem title;
    title.SetMask(wxLIST_MASK_TEXT);
    if (list->GetColumn(c, title) && !title.GetText().empty()) {
      const int need = list->GetTextExtent(title.GetText()).x + kListTitleMargin;
      if (need > have) out.push_back({where + "/title" + std::to_string(c), "list title", Utf8(title.GetText()), 'x', need, have});
    }
    // The widest cell of the column, reported once.
    wxString widest;
    int widestX = 0;
    for (long row = 0; row < list->GetItemCount(); ++row) {
      const wxString text = list->GetItemText(row, c);
      const int x = text.empty() ? 0 : list->GetTextExtent(text).x;
      if (x > widestX) {
        widestX = x;
        widest = text;
      }
    }
    if (!widest.empty() && widestX + kListCellMargin > have)
      out.push_back({where + "/column" + std::to_string(c), "list cell", Utf8(widest), 'x', widestX + kListCellMargin, have});
  }
  return out;
}

std::vector<CutText> CutStatusPanes(wxStatusBar* bar, const std::vector<int>& iconWidth) {
  std::vector<CutText> out;
  if (!bar) return out;
  for (int i = 0; i < bar->GetFieldsCount(); ++i) {
    wxString text = bar->GetStatusText(i);
    if (text.empty()) continue;
    wxRect field;
    if (!bar->GetFieldRect(i, field)) continue;
    const int icon = static_cast<size_t>(i) < iconWidth.size() ? iconWidth[i] : 0;
    // A field past the bar's right edge shows only up to it.
    const int have = std::max(0, std::min(field.GetRight() + 1, bar->GetClientSize().x) - field.x);
    const int need = bar->GetTextExtent(text).x + 2 * kStatusTextMargin + icon;
    if (need > have)
      out.push_back({Utf8(bar->GetName()) + "/pane" + std::to_string(i), "status pane", Utf8(text), 'x', need, have});
  }
  return out;
}

}  // namespace cxtest
