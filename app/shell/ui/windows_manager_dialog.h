#pragma once
// The Window menu's "Windows..." dialog: the document windows in a list, to
// activate, save, close or lay out side by side.
#include <wx/dialog.h>

#include <vector>

class CMainFrame;
class wxListBox;
class wxButton;
class MdiDocumentFrame;

// The Window menu's command that opens the dialog.
inline constexpr int ID_WINDOW_MANAGER = 171;

class CMFCWindowsManagerDialogEx : public wxDialog {
 public:
  // Control ids of the dialog's buttons.
  enum {
    kActivate = 16920,
    kSave = 16921,
    kClose = 16922,
    kTileHorizontally = 16924,
    kMinimize = 16925,
    kCascade = 16926,
    kTileVertically = 16928,
  };

  explicit CMFCWindowsManagerDialogEx(CMainFrame* frame);

  wxListBox* List() const { return list_; }
  // The document windows in list order.
  const std::vector<MdiDocumentFrame*>& Windows() const { return windows_; }
  // Reads the main frame's document windows into the list again.
  void FillList();

 private:
  std::vector<MdiDocumentFrame*> Selected() const;
  void UpdateButtons();
  void OnActivate();
  void OnSave();
  void OnClose();
  void OnTile(int direction);

  CMainFrame* frame_;
  wxListBox* list_ = nullptr;
  std::vector<MdiDocumentFrame*> windows_;
};

// Runs the dialog over the main frame (command "Windows...").
void ShowWindowsManager(CMainFrame* frame);
