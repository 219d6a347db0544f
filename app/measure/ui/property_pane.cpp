/*
 * Shows the properties of the selected shape, or the measurements of a selected pair, in a
 * three-group grid and writes edits back to the shape. Rebuild compares the selection with what is
 * shown and has the shape fill rows, from which the grid items are built. Those rows stay in
 * shownRows_, against which later edits and refreshes are compared. Each item carries its section
 * and row index as client data, so ApplyEdit can find the row behind it. Layer codes come in
 * through NotifyPropertyPane, and OnLayerCode picks the narrowest refresh for each. Shape pointers
 * are not owned, so LiveShape must confirm the single shape before it is used.
 */
#include "app/measure/ui/property_pane.h"

#include <wx/dcclient.h>
#include <wx/propgrid/advprops.h>
#include <wx/propgrid/props.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstring>

#include "app/layers/engine/layer_commands.h"
#include "app/layers/engine/layer_defaults.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/pair_rows.h"
#include "app/measure/engine/property_rules.h"
#include "app/measure/ui/measure_pane.h"
#include "app/measure/ui/property_grid.h"
#include "app/shell/ui/theme.h"
#include "platform/registry/registry.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"

namespace {

// Indices into groups_; the constructor appends the three categories in this same order.
constexpr int kStyleGroup = 0, kCalcGroup = 1, kGeometryGroup = 2;
constexpr const char* kPercentValue = "PropertyDlg.Percent";

// The pane that receives notifications: the one constructed last, or null once that one is
// destroyed.
PropertyPane* g_pane = nullptr;

wxString Text(const char* key) { return wxString::FromUTF8(LayerText(key)); }
wxString FromWide(const std::u16string& text) { return wxString::FromUTF8(Utf8FromWide(text)); }

// Reads an item's value in 64 bits, so that a typed number too big for a long reaches the clamping
// code whole instead of being cut off first. Values of other types, an unspecified (null) one
// included, count as 0.
int64_t ItemNumber(const wxPGProperty* item) {
  const wxVariant v = item->GetValue();
  if (v.GetType() == "longlong") return v.GetLongLong().GetValue();
  if (v.GetType() == "long") return v.GetLong();
  if (v.GetType() == "bool") return v.GetBool() ? 1 : 0;
  return 0;
}

// The client-data pointer is used as plain storage for a 32-bit number, section bits plus row
// index; it points at nothing and must not be dereferenced or freed.
uint32_t ItemData(const wxPGProperty* item) {
  return uint32_t(reinterpret_cast<uintptr_t>(item->GetClientData()));
}

void SetItemData(wxPGProperty* item, uint32_t data) {
  item->SetClientData(reinterpret_cast<void*>(uintptr_t(data)));
}

std::vector<wxString> LabelTypeNamesOf(int32_t kind) {
  std::vector<wxString> names;
  for (uint8_t t : LabelTypeChoices(kind)) names.push_back(Text(kLabelTypeKeys[t]));
  return names;
}

std::vector<wxString> ComboTexts(int32_t type) {
  std::vector<wxString> texts;
  for (const char* key : StyleComboKeys(type)) texts.push_back(Text(key));
  return texts;
}

LayerSelection* ActiveSelection() {
  LayerDocument* d = ActiveLayerDocument();
  return d ? d->selection.get() : nullptr;
}

// Returns a reference to the live selection, or to a shared empty list when there is no document
// or selection. Copy it if the selection could change while it is in use.
const std::vector<Shape*>& SelectedShapes() {
  static const std::vector<Shape*> none;
  LayerSelection* s = ActiveSelection();
  return s ? s->selected : none;
}

}  // namespace

// ===========================================================================
// The list

PropertyList::PropertyList(wxWindow* parent)
    : wxPropertyGrid(parent, 1, wxPoint(0, 0), wxSize(0, 0), wxPG_DEFAULT_STYLE | wxBORDER_NONE) {
  SetName("PropertyList");
  wxPropertyGrid::SetBoolChoices(Text("ids_true"), Text("ids_false"));
  const char* keys[] = {"ids_layerdll_appearance", "ids_layerdll_calculation", "ids_layerdll_coordinates"};
  for (int i = 0; i < 3; ++i) groups_[i] = Append(new wxPropertyCategory(Text(keys[i]), wxString::Format("group%d", i)));
  // ApplyEdit returns true when it has written to items quietly, so the repaint has to be asked
  // for here.
  Bind(wxEVT_PG_CHANGED, [this](wxPropertyGridEvent& e) {
    if (ApplyEdit(e.GetProperty())) Refresh();
  });
  // The message is posted, so the selection may have changed by the time it arrives; the shape is
  // therefore looked up again through LiveShape and nothing is done without one.
  BindWindowMessage(this, kMsgPropertyEditDlg, [this](uintptr_t, intptr_t) -> intptr_t {
    if (Shape* shape = LiveShape()) shape->EditProperties();
    return 0;
  });
  BindWindowMessage(this, kMsgPropertyEditName, [this](uintptr_t, intptr_t) -> intptr_t {
    if (Shape* shape = LiveShape()) RenameShape(shape);
    return 0;
  });
}

PropertyList::~PropertyList() = default;

// The grid finds properties by name, so names must be unique within it. The counter is not reset
// when groups are cleared, so rebuilt items get new names.
wxString PropertyList::NextName() { return wxString::Format("item%u", ++serial_); }

std::vector<wxPGProperty*> PropertyList::ItemsOf(int group) const {
  std::vector<wxPGProperty*> items;
  if (group < 0 || group > 2 || !groups_[group]) return items;
  for (unsigned i = 0; i < groups_[group]->GetChildCount(); ++i) items.push_back(groups_[group]->Item(i));
  return items;
}

// Returns the shown shape only while it is the sole selected one. The stored pointer may outlive
// its shape, so it is merely compared with the selection here and never followed. While a pair is
// shown the result is null.
Shape* PropertyList::LiveShape() const {
  const std::vector<Shape*>& selected = SelectedShapes();
  return shownShape_ && selected.size() == 1 && selected[0] == shownShape_ ? shownShape_ : nullptr;
}

// Drops only the pointers; items and rows stay. The next Rebuild then no longer takes the current
// selection for one already shown.
void PropertyList::ForgetShown() { shownShape_ = shownFirst_ = shownSecond_ = nullptr; }

// With the rows empty, ApplyStyleEdit and ApplyGeometryEdit refuse every index.
void PropertyList::ReleaseRows() {
  shownRows_.style.clear();
  shownRows_.geometry.clear();
  shownRows_.calc.clear();
}

// The selection goes first because its open editor belongs to an item that may be about to be
// deleted; passing false lets this succeed even if the editor holds invalid text. The item lists
// hold plain pointers to properties the grid owns, so each must be emptied along with its group.
// `index` must be 0 to 2.
void PropertyList::ClearGroup(int index) {
  if (GetSelection()) ClearSelection(false);
  groups_[index]->DeleteChildren();
  if (index == kStyleGroup) styleItems_.clear();
  if (index == kCalcGroup) calcItems_.clear();
  if (index == kGeometryGroup) geometryItems_.clear();
}

void PropertyList::ClearGroups() {
  for (int i = 0; i < 3; ++i) ClearGroup(i);
}

void PropertyList::LayOut() { RefreshGrid(); }

void PropertyList::Rebuild() {
  ClearSelection(false);
  // A copy, so the list stays fixed while the items are rebuilt.
  const std::vector<Shape*> selected = SelectedShapes();
  const ShowAction action = DecideShow({shownShape_, shownFirst_, shownSecond_}, selected);
  if (action == ShowAction::kKeep) return;
  Freeze();
  ClearGroups();
  if (action == ShowAction::kShowShape) ShowShape(selected[0]);
  else if (action == ShowAction::kShowPair) ShowPair(selected[0], selected[1]);
  else ForgetShown();
  Thaw();
  LayOut();
}

// Records the shape even if it fills no rows; the groups then stay empty. The fresh rows become
// the record that later edits and refreshes are compared with.
void PropertyList::ShowShape(Shape* shape) {
  shownShape_ = shape;
  shownFirst_ = shownSecond_ = nullptr;
  PropertyRows fresh;
  fresh.request = kRowsStyle | kRowsGeometry | kRowsCalc;
  if (shape->FillPropertyRows(fresh)) {
    BuildStyleItems(fresh.style);
    BuildCalcItems(fresh.calc);
    BuildGeometryItems(fresh.geometry);
  }
  TakeSections(shownRows_, fresh);
}

// A pair has measurements only, so the style and geometry groups stay empty. With shownShape_
// null, LiveShape returns null and ApplyEdit refuses every edit.
void PropertyList::ShowPair(Shape* first, Shape* second) {
  shownShape_ = nullptr;
  shownFirst_ = first;
  shownSecond_ = second;
  PropertyRows fresh;
  fresh.request = kRowsCalc;
  if (ComputePairMeasurements(fresh, *first, *second)) BuildCalcItems(fresh.calc);
  TakeSections(shownRows_, fresh);
}

// Keeps styleItems_ parallel to the rows: a row without an item leaves a null slot. For rows of
// kinds integer, none and colour, the slots are item, null, item, and the colour item carries
// index 2 although it is the second one in the group.
void PropertyList::BuildStyleItems(const std::vector<StyleRow>& rows) {
  styleItems_.assign(rows.size(), nullptr);
  for (size_t i = 0; i < rows.size(); ++i) {
    const StyleRow& r = rows[i];
    const wxString label = wxString::FromUTF8(StyleRowTypeName(r.type));
    wxPGProperty* item = nullptr;
    switch (StyleItemKindOf(r.type)) {
      // For integer rows param1 and param2 are the lowest and highest value; for colour rows
      // param1 is the automatic colour.
      case StyleItemKind::kInteger: item = new PropertySpinInt(label, NextName(), r.value, r.param1, r.param2); break;
      case StyleItemKind::kColour: item = new PropertyColour(label, NextName(), COLORREF(r.value), COLORREF(r.param1), 5); break;
      case StyleItemKind::kPenStyle: item = new PropertyLineStyle(label, NextName(), r.value); break;
      case StyleItemKind::kArrow: item = new PropertyLineArrow(ArrowSetOf(r.type), label, NextName(), r.value); break;
      case StyleItemKind::kBool:
        item = new wxBoolProperty(label, NextName(), r.value != 0);
        item->SetAttribute(wxPG_BOOL_USE_CHECKBOX, true);
        break;
      case StyleItemKind::kFont: item = MakeFontItem(label, NextName(), r.font); break;
      case StyleItemKind::kCombo: {
        auto* combo = new PropertyCombo(label, NextName(), ComboTexts(r.type));
        // std::clamp requires a low bound no greater than the high one, which the inner max
        // guarantees. With param1 2, param2 0 and value 5, the range becomes 2..2 and option 2 is
        // selected.
        combo->SetOption(std::clamp(r.value, r.param1, std::max(r.param1, r.param2)));
        item = combo;
        break;
      }
      case StyleItemKind::kLabelType: {
        // Here the row's value names the kind whose label types are offered, and param1 holds the
        // chosen type. LabelTypeOption turns that type into its position in the list.
        auto* combo = new PropertyCombo(label, NextName(), LabelTypeNamesOf(r.value));
        combo->SetOption(LabelTypeOption(r.value, uint8_t(r.param1)));
        item = combo;
        break;
      }
      case StyleItemKind::kDialog:
        item = new PropertyEditDlg(label, NextName(), FromWide(r.text),
                                   r.type == kRowName ? kMsgPropertyEditName : kMsgPropertyEditDlg);
        break;
      // Goes on to the next row, past the code below that needs an item.
      case StyleItemKind::kNone: continue;
    }
    SetItemData(item, kItemStyle + uint32_t(i));
    AppendIn(groups_[kStyleGroup], item);
    styleItems_[i] = item;
  }
  if (groups_[kStyleGroup]->GetChildCount()) Expand(groups_[kStyleGroup]);
}

// Makes exactly one item per row, with no gaps; UpdateCalc relies on this when it compares the
// counts. ApplyEdit ignores this section.
void PropertyList::BuildCalcItems(const std::vector<CalcRow>& rows) {
  calcItems_.clear();
  for (size_t i = 0; i < rows.size(); ++i) {
    auto* item = new wxStringProperty(wxString::FromUTF8(rows[i].caption), NextName(), wxString::FromUTF8(rows[i].value));
    SetItemData(item, kItemCalc + uint32_t(i));
    AppendIn(groups_[kCalcGroup], item);
    item->ChangeFlag(wxPG_PROP_READONLY, true);
    calcItems_.push_back(item);
  }
  if (!calcItems_.empty()) Expand(groups_[kCalcGroup]);
}

// A point row gets two items (X, Y) and a list row three (vertex number, X, Y); other rows and
// empty lists keep an empty entry. Items of one row share the same client data, so the sub id
// tells them apart.
void PropertyList::BuildGeometryItems(const std::vector<GeometryRow>& rows) {
  geometryItems_.assign(rows.size(), {});
  for (size_t i = 0; i < rows.size(); ++i) {
    const GeometryRow& r = rows[i];
    auto add = [&](const wxString& label, long value, int32_t subId) {
      auto* item = new wxIntProperty(label, NextName(), value);
      SetItemData(item, kItemGeometry + uint32_t(i));
      SetItemSubId(item, subId);
      AppendIn(groups_[kGeometryGroup], item);
      geometryItems_[i].push_back(item);
    };
    if (r.kind == kGeometryRowPoint) {
      // A caption "P" gives the labels "P.X" and "P.Y"; without a caption they are just "X" and
      // "Y".
      const wxString name = wxString::FromUTF8(r.caption);
      add(name.empty() ? wxString("X") : name + ".X", r.point.x, kSubIdX);
      add(name.empty() ? wxString("Y") : name + ".Y", r.point.y, kSubIdY);
    } else if (r.kind == kGeometryRowList && !r.points.empty()) {
      // Vertex numbers start at 1, so a new list row shows number 1 with the coordinates of
      // points[0].
      add(Text("ids_layerdll_num"), 1, kSubIdVertex);
      add("X", r.points[0].x, kSubIdX);
      add("Y", r.points[0].y, kSubIdY);
    }
  }
  if (groups_[kGeometryGroup]->GetChildCount()) Expand(groups_[kGeometryGroup]);
}

// Writes new values into existing items. The rows must match the items in order and kind, because
// the casts to PropertyCombo rest on it; callers make sure by comparing the rows first.
void PropertyList::SetStyleValues(const std::vector<StyleRow>& rows) {
  for (size_t i = 0; i < rows.size() && i < styleItems_.size(); ++i) {
    wxPGProperty* item = styleItems_[i];
    if (!item) continue;
    const StyleRow& r = rows[i];
    switch (StyleItemKindOf(r.type)) {
      // The cast to long matters: SetItemValueQuietly ignores a variant whose type differs from
      // the item's.
      case StyleItemKind::kInteger: SetItemValueQuietly(item, wxVariant(long(r.value))); break;
      // The mask drops the top byte, as the item holds a colour as 0x00BBGGRR.
      case StyleItemKind::kColour: SetItemValueQuietly(item, wxVariant(long(COLORREF(r.value) & 0xffffff))); break;
      case StyleItemKind::kPenStyle:
      case StyleItemKind::kArrow: static_cast<PropertyCombo*>(item)->SetOption(r.value); break;
      case StyleItemKind::kBool: SetItemValueQuietly(item, wxVariant(r.value != 0)); break;
      case StyleItemKind::kFont: {
        // Passing r.font as the base makes the fields that a font item does not carry compare
        // equal, so only a visible difference replaces the value.
        const LOGFONTW shown = FontItemValue(item, r.font);
        if (std::memcmp(&shown, &r.font, sizeof shown) != 0) {
          wxVariant v;
          v << FontFromLogFont(r.font);
          SetItemValueQuietly(item, v);
        }
        break;
      }
      case StyleItemKind::kCombo:
        static_cast<PropertyCombo*>(item)->SetOption(std::clamp(r.value, r.param1, std::max(r.param1, r.param2)));
        break;
      case StyleItemKind::kLabelType:
        static_cast<PropertyCombo*>(item)->SetOption(LabelTypeOption(r.value, uint8_t(r.param1)));
        break;
      case StyleItemKind::kDialog: SetItemValueQuietly(item, wxVariant(FromWide(r.text))); break;
      case StyleItemKind::kNone: break;
    }
  }
}

// Keeps the vertex the user is looking at and refreshes its coordinates. If the number now exceeds
// the list, it is clamped: vertex 5 of a list cut to 3 points becomes 3 and shows points[2].
void PropertyList::SetGeometryValues(const std::vector<GeometryRow>& rows) {
  for (size_t i = 0; i < rows.size() && i < geometryItems_.size(); ++i) {
    const GeometryRow& r = rows[i];
    std::vector<wxPGProperty*>& items = geometryItems_[i];
    if (r.kind == kGeometryRowPoint && items.size() == 2) {
      SetItemValueQuietly(items[0], wxVariant(long(r.point.x)));
      SetItemValueQuietly(items[1], wxVariant(long(r.point.y)));
    } else if (r.kind == kGeometryRowList && items.size() == 3) {
      const int32_t count = int32_t(r.points.size());
      // An empty list has no valid vertex number, and the n - 1 index below would fall outside it.
      if (count == 0) continue;
      const int32_t n = ClampVertexNumber(ItemNumber(items[0]), count).value;
      SetItemValueQuietly(items[0], wxVariant(long(n)));
      SetItemValueQuietly(items[1], wxVariant(long(r.points[size_t(n - 1)].x)));
      SetItemValueQuietly(items[2], wxVariant(long(r.points[size_t(n - 1)].y)));
    }
  }
}

// Returns true when the group was rebuilt, which tells the caller to lay out the grid instead of
// just repainting. With an equal count, items are matched by position and only differing labels
// and values are written.
bool PropertyList::UpdateCalc(std::vector<CalcRow>& rows) {
  if (rows.size() != calcItems_.size()) {
    ClearGroup(kCalcGroup);
    BuildCalcItems(rows);
    return true;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    wxPGProperty* item = calcItems_[i];
    const wxString name = wxString::FromUTF8(rows[i].caption);
    const wxString value = wxString::FromUTF8(rows[i].value);
    if (item->GetLabel() != name) item->SetLabel(name);
    if (item->GetValueAsString() != value) SetItemValueQuietly(item, wxVariant(value));
  }
  return false;
}

bool PropertyList::FetchPairCalc(PropertyRows& rows) const {
  rows.request = kRowsCalc;
  return shownFirst_ && shownSecond_ && ComputePairMeasurements(rows, *shownFirst_, *shownSecond_);
}

// Updates coordinates and measurements after a shape has moved or changed form. If the shown shape
// is no longer the sole selection, a full Rebuild takes over. Failed fills return before Freeze,
// so each Freeze is matched by the Thaw at the end.
void PropertyList::RefreshGeometry() {
  PropertyRows fresh;
  bool rebuilt = false;
  if (shownShape_) {
    Shape* shape = LiveShape();
    if (!shape) return Rebuild();
    fresh.request = kRowsGeometry | kRowsCalc;
    if (!shape->FillPropertyRows(fresh)) return;
    Freeze();
    // A result of -1 means the existing items no longer fit the rows and must be made anew;
    // otherwise their values are updated in place, which keeps the vertex number on view.
    if (CompareGeometryRows(shownRows_.geometry, fresh.geometry) == -1) {
      ClearGroup(kGeometryGroup);
      BuildGeometryItems(fresh.geometry);
      rebuilt = true;
    } else {
      SetGeometryValues(fresh.geometry);
    }
    // `|=` always runs UpdateCalc; a short-circuiting `||` would skip it after the geometry group
    // was rebuilt.
    rebuilt |= UpdateCalc(fresh.calc);
  } else if (shownFirst_) {
    if (!FetchPairCalc(fresh)) return;
    Freeze();
    rebuilt = UpdateCalc(fresh.calc);
  } else {
    return;
  }
  // Must follow the comparison above, which needs the previous rows.
  TakeSections(shownRows_, fresh);
  Thaw();
  if (rebuilt) LayOut();
  else Refresh();
}

// Serves changes of units, calibration and general options. A scale bar is refreshed through its
// style rows, other shapes and pairs through their measurements.
void PropertyList::RefreshValues() {
  PropertyRows fresh;
  bool rebuilt = false;
  if (shownShape_) {
    Shape* shape = LiveShape();
    if (!shape) return Rebuild();
    if (shape->GetKind() == kKindScalebar) {
      fresh.request = kRowsStyle;
      if (!shape->FillPropertyRows(fresh)) return;
      const int32_t same = CompareStyleRows(shownRows_.style, fresh.style);
      // A result of 1 means nothing changed, so the grid is not even repainted.
      if (same == 1) return;
      Freeze();
      if (same == -1) {
        ClearGroup(kStyleGroup);
        BuildStyleItems(fresh.style);
        rebuilt = true;
      } else {
        SetStyleValues(fresh.style);
      }
    } else {
      fresh.request = kRowsCalc;
      if (!shape->FillPropertyRows(fresh)) return;
      Freeze();
      rebuilt = UpdateCalc(fresh.calc);
    }
  } else if (shownFirst_) {
    if (!FetchPairCalc(fresh)) return;
    Freeze();
    rebuilt = UpdateCalc(fresh.calc);
  } else {
    return;
  }
  TakeSections(shownRows_, fresh);
  Thaw();
  if (rebuilt) LayOut();
  else Refresh();
}

void PropertyList::RefreshStyle() {
  if (!shownShape_) return;
  Shape* shape = LiveShape();
  if (!shape) return Rebuild();
  PropertyRows fresh;
  fresh.request = kRowsStyle;
  if (!shape->FillPropertyRows(fresh)) return;
  // Only 0, the same set of rows with different values, goes on to the items; equal rows (1) and
  // rows that no longer fit (-1) leave the grid as it is.
  if (CompareStyleRows(shownRows_.style, fresh.style) != 0) return;
  Freeze();
  SetStyleValues(fresh.style);
  TakeSections(shownRows_, fresh);
  Thaw();
  Refresh();
}

// Splits the client data into section and row index and passes the edit on. The LiveShape check
// here is what lets the two methods below use shownShape_ directly, so call them only through this
// one. True means item values were rewritten and need a repaint.
bool PropertyList::ApplyEdit(wxPGProperty* item) {
  if (!item || !LiveShape()) return false;
  const uint32_t data = ItemData(item);
  const size_t index = data & kItemIndexMask;
  switch (data & kItemSectionMask) {
    case kItemStyle: return ApplyStyleEdit(index, item);
    case kItemGeometry: return ApplyGeometryEdit(index, item);
    default: return false;
  }
}

// Brings the edited value into range, stores it in the shown row and then applies the row to the
// shape, if it changed. The row is updated first, so a refresh raised during the call compares
// against the new value. Returns whether the item had to be corrected.
bool PropertyList::ApplyStyleEdit(size_t index, wxPGProperty* item) {
  if (index >= shownRows_.style.size()) return false;
  StyleRow& row = shownRows_.style[index];
  bool corrected = false;
  bool changed = false;
  switch (StyleItemKindOf(row.type)) {
    case StyleItemKind::kInteger:
    case StyleItemKind::kPenStyle:
    case StyleItemKind::kArrow: {
      const bool combo = StyleItemKindOf(row.type) != StyleItemKind::kInteger;
      const int64_t typed = combo ? static_cast<PropertyCombo*>(item)->GetOptionIndex() : ItemNumber(item);
      const ClampedEdit e = ClampStyleValue(row, typed);
      if (e.corrected) {
        corrected = true;
        if (combo) static_cast<PropertyCombo*>(item)->SetOption(e.value);
        else SetItemValueQuietly(item, wxVariant(long(e.value)));
      }
      // Compared after clamping: if the stored value and the upper limit are both 10 and 50 is
      // typed, the item is set back to 10 but the shape is not touched.
      changed = e.value != row.value;
      row.value = e.value;
      break;
    }
    case StyleItemKind::kColour: {
      const int32_t c = int32_t(static_cast<PropertyColour*>(item)->Colour());
      changed = c != row.value;
      row.value = c;
      break;
    }
    case StyleItemKind::kBool: {
      const int32_t v = ItemNumber(item) != 0 ? 1 : 0;
      changed = v != (row.value != 0 ? 1 : 0);
      // Compares truth, not numbers: a stored 4 with the box ticked counts as unchanged and stays
      // 4.
      if (changed) row.value = v;
      break;
    }
    case StyleItemKind::kFont: {
      const LOGFONTW f = FontItemValue(item, row.font);
      changed = std::memcmp(&f, &row.font, sizeof f) != 0;
      row.font = f;
      break;
    }
    case StyleItemKind::kCombo: {
      const ClampedEdit e = ClampStyleValue(row, static_cast<PropertyCombo*>(item)->GetOptionIndex());
      if (e.corrected) {
        corrected = true;
        static_cast<PropertyCombo*>(item)->SetOption(e.value);
      }
      changed = e.value != row.value;
      row.value = e.value;
      break;
    }
    case StyleItemKind::kLabelType: {
      const uint8_t label = LabelTypeOfOption(row.value, static_cast<PropertyCombo*>(item)->GetOptionIndex());
      if (label == uint8_t(row.param1)) break;
      // The choice goes into param1 while the row's value keeps the kind, which is needed to
      // translate the next choice.
      row.param1 = label;
      // The shapes read the chosen label type from the row's value.
      StyleRow applied = row;
      applied.value = label;
      shownShape_->ApplyStyleRow(applied);
      return corrected;
    }
    // These rows take no edit from the grid; a dialog row acts through its posted message.
    case StyleItemKind::kDialog:
    case StyleItemKind::kNone: return false;
  }
  if (changed) {
    // Passes a copy, because a refresh reached from inside the call could replace shownRows_ and
    // leave `row` dangling.
    const StyleRow applied = row;
    shownShape_->ApplyStyleRow(applied);
  }
  return corrected;
}

// Handles both row shapes: a point row changes its own X or Y, a list row the vertex whose number
// its first item shows. Coordinates are clamped to the image bounds before they are stored, and
// the shape is called only if the stored coordinate really changed.
bool PropertyList::ApplyGeometryEdit(size_t index, wxPGProperty* item) {
  if (index >= shownRows_.geometry.size() || index >= geometryItems_.size()) return false;
  GeometryRow& row = shownRows_.geometry[index];
  const RECT bounds = shownShape_->ImageBounds();
  const int32_t subId = ItemSubId(item);
  if (row.kind == kGeometryRowPoint) {
    if (subId != kSubIdX && subId != kSubIdY) return false;
    const ClampedEdit e = ClampCoordinate(bounds, subId, ItemNumber(item));
    int32_t& coordinate = subId == kSubIdX ? row.point.x : row.point.y;
    const bool changed = coordinate != e.value;
    coordinate = e.value;
    if (e.corrected) SetItemValueQuietly(item, wxVariant(long(e.value)));
    const GeometryRow applied = row;
    if (changed) shownShape_->ApplyGeometryRow(int32_t(index), applied, subId);
    return e.corrected;
  }
  std::vector<wxPGProperty*>& items = geometryItems_[index];
  const int32_t count = int32_t(row.points.size());
  if (items.size() != 3 || count == 0) return false;
  // Choosing another vertex only changes what is on view: the shape is not called, and true is
  // returned because the X and Y items were rewritten.
  if (subId == kSubIdVertex) {
    const ClampedEdit n = ClampVertexNumber(ItemNumber(item), count);
    if (n.corrected) SetItemValueQuietly(item, wxVariant(long(n.value)));
    SetItemValueQuietly(items[1], wxVariant(long(row.points[size_t(n.value - 1)].x)));
    SetItemValueQuietly(items[2], wxVariant(long(row.points[size_t(n.value - 1)].y)));
    return true;
  }
  if (subId != kSubIdX && subId != kSubIdY) return false;
  const int64_t n = ItemNumber(items[0]);
  // The number is 1-based and checked, not clamped, so an edit is never applied to a vertex other
  // than the one displayed; number 3 means points[2].
  if (n < 1 || n > count) return false;
  const ClampedEdit e = ClampCoordinate(bounds, subId, ItemNumber(item));
  POINT& vertex = row.points[size_t(n - 1)];
  int32_t& coordinate = subId == kSubIdX ? vertex.x : vertex.y;
  const bool changed = coordinate != e.value;
  coordinate = e.value;
  if (e.corrected) SetItemValueQuietly(item, wxVariant(long(e.value)));
  const GeometryRow applied = row;
  if (changed) shownShape_->ApplyGeometryRow(int32_t(index), applied, subId);
  return e.corrected;
}

// ===========================================================================
// The pane

PropertyPane::PropertyPane(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  SetName("PropertyPane");
  list_ = new PropertyList(this);
  if (reg::Key* key = LayerDefaultsKey()) {
    // An absent value is passed on as a null pointer. Without a defaults key the list keeps its
    // initial percent.
    const std::optional<uint32_t> stored = key->GetDword(kPercentValue);
    list_->percent = PropertyPercentFromStore(stored ? &*stored : nullptr);
  }
  Bind(wxEVT_SIZE, &PropertyPane::OnSize, this);
  Bind(wxEVT_SHOW, &PropertyPane::OnShowPane, this);
  Bind(wxEVT_PAINT, &PropertyPane::OnPaint, this);
  // The pane passes the focus on to its grid; a context-menu request only
  // focuses it.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { list_->SetFocus(); });
  BindPaneContextMenu(this, list_);
  ApplyThemeColors();
  g_pane = this;
  list_->Rebuild();
}

// The grid is a child window, destroyed by the base class only after this body, so its splitter
// and width can still be read here.
PropertyPane::~PropertyPane() {
  if (reg::Key* key = LayerDefaultsKey())
    key->SetDword(kPercentValue,
                  uint32_t(PropertyPercentToStore(list_->GetSplitterPosition(), list_->GetClientSize().x)));
  // A newer pane may have taken over the pointer and must keep it.
  if (g_pane == this) g_pane = nullptr;
}

void PropertyPane::ApplyColors(const wxColour& text, const wxColour& back, const wxColour& group) {
  // Resetting has to come first, as it would undo the colours set below. With an invalid `group`,
  // captions, margin and lines keep the grid's default colours.
  list_->ResetColours();
  list_->SetCellBackgroundColour(back);
  list_->SetCellTextColour(text);
  list_->SetEmptySpaceColour(back);
  list_->SetBackgroundColour(back);
  if (group.IsOk()) {
    list_->SetCaptionBackgroundColour(group);
    list_->SetCaptionTextColour(text);
    list_->SetMarginColour(group);
    list_->SetLineColour(group);
  }
  list_->Refresh();
}

void PropertyPane::ApplyThemeColors() {
  ApplyColors(ThemeTextColour(), ThemeBackColour(), IsDarkPanelStyle() ? *wxBLACK : wxColour());
}

bool PropertyPane::OnBeforeShowPaneMenu(wxMenu* menu) {
  TranslatePaneMenu(menu);
  return true;
}

void PropertyPane::OnSize(wxSizeEvent& event) {
  event.Skip();
  const wxSize size = GetClientSize();
  // Leaves one pixel free on each side for the frame OnPaint draws; max keeps the size from going
  // negative while the pane is tiny.
  list_->SetSize(1, 1, std::max(0, size.x - 2), std::max(0, size.y - 2));
  // The stored share places the name column once the grid has a width.
  if (!splitterPlaced_ && size.x > 2) {
    list_->SetSplitterPosition((size.x - 2) * list_->percent / 100);
    splitterPlaced_ = true;
  }
}

void PropertyPane::OnShowPane(wxShowEvent& event) {
  event.Skip();
  if (event.GetEventObject() != this) return;
  // Hiding the pane drops items and rows. Showing it forgets the shown shapes as well, or Rebuild
  // could take an unchanged selection for one already displayed and leave the groups empty.
  list_->ClearGroups();
  if (!event.IsShown()) {
    list_->ReleaseRows();
    return;
  }
  list_->ForgetShown();
  list_->Rebuild();
}

void PropertyPane::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  // A one-pixel frame around the grid.
  wxRect r = list_->GetRect();
  // Lands on the margin left by OnSize: a grid at (1, 1) sized 198 by 98 gives a frame at (0, 0)
  // sized 200 by 100.
  r.Inflate(1);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(r);
}

void PropertyPane::OnLayerCode(int32_t code) {
  // These two codes rebuild even while the pane is hidden. The others can be dropped then, because
  // OnShowPane builds everything afresh.
  if (code == kLayerCodeAllDeleted || code == kLayerCodeCreated) return list_->Rebuild();
  if (!IsShown()) return;
  switch (code) {
    case kLayerCodeCalibration:
    case kLayerCodeUnitTable:
    case kLayerCodeCurrentUnit:
    case kLayerCodeAngleUnit:
    case kLayerCodeGeneralOptions: list_->RefreshValues(); break;
    case kLayerCodeLayerAdded:
    case kLayerCodeLayerRemoved:
    case kLayerCodeCurrentLayer:
    case kLayerCodeShapesAdded:
    case kLayerCodeShapeRemoved:
    case kLayerCodeSelection: list_->Rebuild(); break;
    case kLayerCodeGeometry:
    case kLayerCodeShifted: list_->RefreshGeometry(); break;
    case kLayerCodeStyle:
    case kLayerCodeShapeName: list_->RefreshStyle(); break;
    case kLayerCodeAllAngles:
      // The selection is the same here, so without forgetting it first Rebuild could keep the old
      // items.
      list_->ForgetShown();
      list_->Rebuild();
      break;
    default: break;
  }
}

PropertyPane* PropertyPanePointer() { return g_pane; }

wxWindow* CreatePropertyPane(wxWindow* parent) { return new PropertyPane(parent); }

void NotifyPropertyPane(int32_t code) {
  if (g_pane) g_pane->OnLayerCode(code);
}

// Does nothing without a pane. Unlike most layer codes, this also works on a hidden pane, and it
// keeps the items if Rebuild finds the selection already shown.
void RebuildPropertyPane() {
  if (g_pane) g_pane->List()->Rebuild();
}
