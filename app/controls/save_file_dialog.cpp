#include "app/controls/save_file_dialog.h"

#include <wx/filedlg.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (tail.size() > text.size()) return false;
  return std::equal(tail.rbegin(), tail.rend(), text.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// The typed path; empty when no name was given. The native dialog may only
// know folder and name apart until it has been shown.
std::string DialogPath(const wxFileDialog& dialog) {
  const std::string name = dialog.GetFilename().utf8_string();
  if (name.empty()) return {};
  std::filesystem::path chosen(dialog.GetPath().utf8_string());
  if (chosen.filename().empty() || chosen.filename() != name)
    chosen = std::filesystem::path(dialog.GetDirectory().utf8_string()) / name;
  return chosen.string();
}

}  // namespace

std::string SaveFileName(const std::string& typed, const SaveFileRequest& request, int filterIndex) {
  if (typed.empty() || request.extension.empty()) return typed;
  if (request.extensionFilter >= 0 && filterIndex != request.extensionFilter) return typed;
  const size_t slash = typed.find_last_of('/');
  const std::string name = slash == std::string::npos ? typed : typed.substr(slash + 1);
  if (name.empty()) return typed;
  if (request.keptExtensions.empty()) {
    if (name.find('.') != std::string::npos) return typed;
  } else {
    for (const std::string& kept : request.keptExtensions)
      if (EndsWithNoCase(name, kept)) return typed;
  }
  return typed + request.extension;
}

bool ConfirmReplaceFile(wxWindow* parent, const std::string& path, const wxString& caption) {
  const wxString text =
      wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_savedlg_replace")), wxString::FromUTF8(path));
  return ShowMessageBox(parent, text, caption, MB_YESNO | MB_ICONWARNING) == IDYES;
}

std::string AskSaveFile(wxWindow* parent, const SaveFileRequest& request) {
  // No toolkit overwrite prompt: it would ask about the typed name, not the
  // one written, and a second time about a name typed in full.
  wxFileDialog dialog(parent, request.title, wxString(), request.proposedName, request.wildcard, wxFD_SAVE);
  for (;;) {
    if (dialog.ShowModal() != wxID_OK) return {};
    const std::string typed = DialogPath(dialog);
    if (typed.empty()) return {};
    const std::string path = SaveFileName(typed, request, dialog.GetFilterIndex());
    if (!FileExists(path) || ConfirmReplaceFile(&dialog, path, dialog.GetTitle())) return path;
    // As Save As: the dialog again, with the name it asked about.
    dialog.SetPath(wxString::FromUTF8(path));
  }
}
