/*
 * Fills a property grid with one item per default style row and turns the grid back into row
 * values. The constructor reads the settings into base_ and walks DefaultPropertyGroups(), filling
 * items_ so that [group][row] means the same item in the table, in items_ and in the values.
 * ShownValues and Show walk the same table and cast each item by its row's kind, so a new kind
 * needs a matching case in all three switches. Edits and Defaults change only the grid; Apply is
 * the one place that writes the layer defaults.
 */
#include "app/measure/ui/default_properties_page.h"

#include <wx/button.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>

#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/shape.h"
#include "app/measure/engine/property_rules.h"
#include "app/measure/ui/measure_ui.h"
#include "app/measure/ui/property_grid.h"
#include "platform/lirrak/lirrak.h"

namespace {

// The variant's type depends on who set the value last, the editor or Show, so each number type is
// tried in turn. A value of another type, such as an unset one, counts as 0.
int64_t ItemNumber(const wxPGProperty* item) {
  const wxVariant v = item->GetValue();
  if (v.GetType() == "longlong") return v.GetLongLong().GetValue();
  if (v.GetType() == "long") return v.GetLong();
  if (v.GetType() == "bool") return v.GetBool() ? 1 : 0;
  return 0;
}

// Clamps instead of wrapping: 3000000000 becomes 2147483647, not a negative number.
int32_t ToInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

CPropPage::CPropPage(wxWindow* parent) : MeasureOptionPage(parent, "ids_layerdll_object") {
  SetName("CPropPage");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticText(this, wxID_ANY, "Set the default properties of the measurement object:"), 1,
           wxALIGN_CENTER_VERTICAL | wxALL, FromDIP(3));
  auto* defaults = new wxButton(this, 1092, "Defaults");
  top->Add(defaults, 0, wxALL, FromDIP(3));
  sizer->Add(top, 0, wxEXPAND);
  sizer->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(3));
  grid_ = new wxPropertyGrid(this, 1548, wxDefaultPosition, FromDIP(wxSize(500, 330)),
                             wxPG_DEFAULT_STYLE | wxCLIP_CHILDREN);
  sizer->Add(grid_, 1, wxEXPAND | wxALL, FromDIP(3));
  SetSizer(sizer);
  lirrak_dialog(this, "IDD_PROP");
  // These texts are static in wxPropertyGrid, so they apply to every grid of the program and not
  // just to this one.
  wxPropertyGrid::SetBoolChoices(MeasureText("ids_true"), MeasureText("ids_false"));

  base_ = ReadDefaultRows(LayerDefaults);
  const std::vector<DefaultGroupDef>& groups = DefaultPropertyGroups();
  // Counts on across the groups, because the grid finds items by name and the names must differ:
  // after a first group of five rows the second group starts with row6.
  unsigned serial = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    wxPGProperty* heading =
        grid_->Append(new wxPropertyCategory(MeasureText(groups[g].headingKey), wxString::Format("group%zu", g)));
    // The reference holds only until the next emplace_back, so it is taken anew for each group.
    std::vector<wxPGProperty*>& items = items_.emplace_back();
    for (size_t i = 0; i < groups[g].rows.size(); ++i) {
      const DefaultRowDef& rowDef = groups[g].rows[i];
      const DefaultRowValue& v = base_[g][i];
      const wxString label = wxString::FromUTF8(StyleRowTypeName(rowDef.styleType));
      const wxString name = wxString::Format("row%u", ++serial);
      wxPGProperty* item = nullptr;
      switch (rowDef.kind) {
        case DefaultRowKind::kLabelType: {
          std::vector<wxString> names;
          for (uint8_t t : LabelTypeChoices(rowDef.labelKind)) names.push_back(MeasureText(kLabelTypeKeys[t]));
          auto* combo = new PropertyCombo(label, name, names);
          // The combo works with positions in LabelTypeChoices, not with label types.
          // LabelTypeOption maps the stored type to its position and LabelTypeOfOption maps it
          // back in ShownValues.
          combo->SetOption(LabelTypeOption(rowDef.labelKind, uint8_t(v.value)));
          item = combo;
          break;
        }
        case DefaultRowKind::kInteger: item = new PropertySpinInt(label, name, v.value, rowDef.min, rowDef.max); break;
        case DefaultRowKind::kColour: item = new PropertyColour(label, name, COLORREF(v.value), rowDef.automatic, 10); break;
        case DefaultRowKind::kPenStyle: item = new PropertyLineStyle(label, name, v.value); break;
        case DefaultRowKind::kArrow: item = new PropertyLineArrow(rowDef.arrowSet, label, name, v.value); break;
        case DefaultRowKind::kBool:
          item = new wxBoolProperty(label, name, v.value != 0);
          item->SetAttribute(wxPG_BOOL_USE_CHECKBOX, true);
          break;
        case DefaultRowKind::kCombo: {
          std::vector<wxString> texts;
          for (const char* key : StyleComboKeys(rowDef.styleType)) texts.push_back(MeasureText(key));
          auto* combo = new PropertyCombo(label, name, texts);
          // A stored value outside 0 to 2 shows as the nearest option, so 7 shows as option 2.
          combo->SetOption(std::clamp(v.value, 0, 2));
          item = combo;
          break;
        }
        case DefaultRowKind::kFont: item = MakeFontItem(label, name, v.font); break;
      }
      grid_->AppendIn(heading, item);
      items.push_back(item);
    }
  }
  // The page splits the grid in halves: it asks for the width at which
  // each half holds its column's widest text (a font's description is the
  // longest), so the sheet is never narrower.
  grid_->FitColumns();
  const wxPropertyGridPageState* state = grid_->GetState();
  // The left column also carries the grid's margin. With columns of 180 and 290 and a margin of
  // 20, half is max(200, 290) = 290, and a scroll bar of 17 gives a width of 597.
  const int half = std::max(state->GetColumnWidth(0) + grid_->GetMarginWidth(), state->GetColumnWidth(1));
  const int width = std::max(FromDIP(500), 2 * half + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, grid_));
  grid_->SetMinSize(wxSize(width, FromDIP(330)));
  grid_->SetSize(wxSize(width, grid_->GetSize().y));
  grid_->SetSplitterLeft();
  // The grid sends this event for the user's edits only, so OnDefaults has to call SetModified
  // itself.
  grid_->Bind(wxEVT_PG_CHANGED, [this](wxPropertyGridEvent&) { SetModified(); });
  defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    // Deferred because the skipped event still has to lay out the page; only afterwards does the
    // grid's client width give the new middle.
    CallAfter([this] { grid_->SetSplitterPosition(grid_->GetClientSize().x / 2); });
  });
}

wxPGProperty* CPropPage::Item(size_t group, size_t row) const {
  return group < items_.size() && row < items_[group].size() ? items_[group][row] : nullptr;
}

// Starts from a copy of base_, so whatever a font item can't hold keeps its earlier value instead
// of being lost.
DefaultRowValues CPropPage::ShownValues() const {
  DefaultRowValues values = base_;
  const std::vector<DefaultGroupDef>& groups = DefaultPropertyGroups();
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i = 0; i < groups[g].rows.size(); ++i) {
      const DefaultRowDef& rowDef = groups[g].rows[i];
      wxPGProperty* item = items_[g][i];
      DefaultRowValue& v = values[g][i];
      switch (rowDef.kind) {
        case DefaultRowKind::kLabelType:
          v.value = LabelTypeOfOption(rowDef.labelKind, static_cast<PropertyCombo*>(item)->GetOptionIndex());
          break;
        case DefaultRowKind::kInteger:
        case DefaultRowKind::kBool: v.value = ToInt32(ItemNumber(item)); break;
        case DefaultRowKind::kColour: v.value = int32_t(static_cast<PropertyColour*>(item)->Colour()); break;
        // Line style and arrow items are read through PropertyCombo too, so their classes must
        // derive from it; static_cast checks nothing at run time.
        case DefaultRowKind::kPenStyle:
        case DefaultRowKind::kArrow:
        case DefaultRowKind::kCombo: v.value = static_cast<PropertyCombo*>(item)->GetOptionIndex(); break;
        case DefaultRowKind::kFont: v.font = FontItemValue(item, v.font); break;
      }
    }
  }
  return values;
}

// The reverse of ShownValues. The values must have the shape of DefaultPropertyGroups(), since
// they are indexed without a check.
void CPropPage::Show(const DefaultRowValues& values) {
  const std::vector<DefaultGroupDef>& groups = DefaultPropertyGroups();
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i = 0; i < groups[g].rows.size(); ++i) {
      const DefaultRowDef& rowDef = groups[g].rows[i];
      wxPGProperty* item = items_[g][i];
      const DefaultRowValue& v = values[g][i];
      switch (rowDef.kind) {
        case DefaultRowKind::kLabelType:
          static_cast<PropertyCombo*>(item)->SetOption(LabelTypeOption(rowDef.labelKind, uint8_t(v.value)));
          break;
        case DefaultRowKind::kInteger: SetItemValueQuietly(item, wxVariant(long(v.value))); break;
        // Only the low 24 bits, the red, green and blue, go to the item: 0x010000FF is set as
        // 0x0000FF.
        case DefaultRowKind::kColour: SetItemValueQuietly(item, wxVariant(long(COLORREF(v.value) & 0xffffff))); break;
        case DefaultRowKind::kBool: SetItemValueQuietly(item, wxVariant(v.value != 0)); break;
        case DefaultRowKind::kPenStyle:
        case DefaultRowKind::kArrow:
        case DefaultRowKind::kCombo: static_cast<PropertyCombo*>(item)->SetOption(v.value); break;
        case DefaultRowKind::kFont: {
          wxVariant font;
          font << FontFromLogFont(v.font);
          SetItemValueQuietly(item, font);
          break;
        }
      }
    }
  }
}

// Resets a copy of the shown rows and puts it back into the grid. The settings keep their old
// values until Apply.
void CPropPage::OnDefaults() {
  DefaultRowValues values = ShownValues();
  ResetDefaultRows(values, LayerDefaultFace);
  grid_->Freeze();
  Show(values);
  // The font item keeps only what a font shows; the reset record is the base.
  for (size_t g = 0; g < values.size(); ++g)
    for (size_t i = 0; i < values[g].size(); ++i)
      if (DefaultPropertyGroups()[g].rows[i].kind == DefaultRowKind::kFont) base_[g][i].font = values[g][i].font;
  grid_->Thaw();
  grid_->Refresh();
  SetModified();
}

// Writes all rows, edited or not. Nothing here can be refused, so it reports success.
bool CPropPage::Apply() {
  WriteDefaultRows(ShownValues(), LayerDefaults);
  return true;
}
