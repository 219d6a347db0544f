// libpixstore_dialog.so: the small options dialog of a format, one value per
// format (quality, compression level or method). The only wx code of the
// library, loaded by it when a dialog is first asked for.
#include <wx/wx.h>
#include <wx/spinctrl.h>

#include "platform/pixstore/option_store.h"

namespace pixstore {

namespace {

bool RunOptionsDialog(int32_t id, const char16_t* name, void* parent, ImageOptionSet& set) {
  // Without a running application (and so a display) there is nothing to show.
  if (!wxTheApp || !wxTheApp->IsGUI()) return false;
  auto* owner = static_cast<wxWindow*>(parent);
  wxString title;
  for (const char16_t* p = name; p && *p; ++p) title += wxUniChar(static_cast<unsigned>(*p));
  title += " options";

  wxDialog dlg(owner, wxID_ANY, title);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  wxSpinCtrl* spin = nullptr;
  wxChoice* choice = nullptr;
  wxString label;
  int lo = 0, hi = 100, value = 0;
  switch (id) {
    case kPixstoreJpeg: label = "Quality (0-100):"; value = set.jpegQuality; break;
    case kPixstoreWebp: label = "Quality (1-100, 101 lossless):"; lo = 1; hi = 101; value = set.webpQuality; break;
    case kPixstoreJp2: label = "Quality (1-100, 100 lossless):"; lo = 1; value = set.jp2Quality; break;
    case kPixstorePng: label = "Compression level (0-9):"; hi = 9; value = set.pngLevel; break;
    case kPixstoreTiff: label = "Compression:"; break;
    default: return false;
  }
  sizer->Add(new wxStaticText(&dlg, wxID_ANY, label), 0, wxALL, 8);
  if (id == kPixstoreTiff) {
    const wxString methods[] = {"None", "LZW", "Deflate"};
    choice = new wxChoice(&dlg, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, methods);
    choice->SetSelection(std::min<int>(set.tiffCompression, 2));
    sizer->Add(choice, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  } else {
    spin = new wxSpinCtrl(&dlg, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, lo, hi,
                          value);
    sizer->Add(spin, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  }
  sizer->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
  dlg.SetSizerAndFit(sizer);
  if (dlg.ShowModal() != wxID_OK) return false;
  if (choice) set.tiffCompression = static_cast<uint8_t>(std::max(0, choice->GetSelection()));
  if (spin) {
    const uint8_t v = static_cast<uint8_t>(spin->GetValue());
    switch (id) {
      case kPixstoreJpeg: set.jpegQuality = v; break;
      case kPixstoreWebp: set.webpQuality = v; break;
      case kPixstoreJp2: set.jp2Quality = v; break;
      case kPixstorePng: set.pngLevel = v; break;
    }
  }
  return true;
}

}  // namespace

}  // namespace pixstore

extern "C" PIXSTORE_API pixstore::DialogRunner Pixstore_OptionsDialogRunner() { return &pixstore::RunOptionsDialog; }
