#include "app/view/ui/browse_clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

namespace {

const wxDataFormat& UriListFormat() {
  static const wxDataFormat f("text/uri-list");
  return f;
}
const wxDataFormat& CopiedFilesFormat() {
  static const wxDataFormat f("x-special/gnome-copied-files");
  return f;
}

// The bytes of one format, when the clipboard offers it.
bool ReadFormat(const wxDataFormat& format, std::string& out) {
  if (!wxTheClipboard->IsSupported(format)) return false;
  wxCustomDataObject data(format);
  if (!wxTheClipboard->GetData(data)) return false;
  out.assign(static_cast<const char*>(data.GetData()), data.GetSize());
  // Some programs end the text with a NUL.
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return true;
}

}  // namespace

ClipboardFiles ReadClipboardFiles() {
  ClipboardFiles files;
  wxClipboardLocker lock;
  if (!lock) return files;
  std::string text;
  if (ReadFormat(CopiedFilesFormat(), text)) files.copied = ParseCopiedFiles(text);
  if (ReadFormat(UriListFormat(), text)) files.uris = ParseUriList(text);
  return files;
}

bool WriteClipboardFiles(const std::vector<std::string>& paths, bool cut) {
  wxClipboardLocker lock;
  if (!lock) return false;
  auto* both = new wxDataObjectComposite;
  const std::string copied = MakeCopiedFiles(cut, paths);
  const std::string uris = MakeUriList(paths);
  auto* c = new wxCustomDataObject(CopiedFilesFormat());
  c->SetData(copied.size(), copied.data());
  auto* u = new wxCustomDataObject(UriListFormat());
  u->SetData(uris.size(), uris.data());
  both->Add(c, true);
  both->Add(u);
  return wxTheClipboard->SetData(both);
}

void ClearClipboardFiles() {
  wxClipboardLocker lock;
  if (!lock) return;
  wxTheClipboard->Clear();
  // A list another program owns stays until someone else takes the
  // clipboard: an empty text takes it.
  if (wxTheClipboard->IsSupported(CopiedFilesFormat()) || wxTheClipboard->IsSupported(UriListFormat()))
    wxTheClipboard->SetData(new wxTextDataObject(wxString()));
}
