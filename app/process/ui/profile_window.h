#pragma once
// The Line Profile window: one modeless window per program that plots the
// red, green, blue and brightness values along the selected line of the
// view it follows, with a toolbar to zoom each axis, fit, copy, capture into
// a new image window, save a picture, export the values as text and change
// the background. Closing it only hides it.
#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "app/process/dialogs/profile_graph_logic.h"
#include "platform/win/dib.h"

class wxToolBar;

inline constexpr int ID_PROFILE_ZOOMIN_X = 31459;
inline constexpr int ID_PROFILE_ZOOMOUT_X = 31460;
inline constexpr int ID_PROFILE_ZOOMIN_Y = 31461;
inline constexpr int ID_PROFILE_ZOOMOUT_Y = 31462;
inline constexpr int ID_PROFILE_COPY = 31463;
inline constexpr int ID_PROFILE_SAVEAS = 31464;
inline constexpr int ID_PROFILE_BACKGROUND = 31465;
inline constexpr int ID_PROFILE_EXPORT = 31466;
inline constexpr int ID_PROFILE_CAPTURE = 31467;
inline constexpr int ID_PROFILE_BESTFIT = 31468;
inline constexpr int IDC_PROFILE_GRAPH = 1418;

// The graph: paints buffered from the model; drags pan, the wheel scrolls
// the values.
class CProfileGraph : public wxWindow {
 public:
  explicit CProfileGraph(wxWindow* parent);
  ProfileGraphModel& Model() { return model_; }
  wxColour background = *wxWHITE;
  // The graph as a 24-bit picture (the caller frees it), drawn off screen;
  // null when it could not be made.
  PackedDib* CreateDib();
  void Draw(wxDC& dc, const wxSize& size);
  // The cursor shown last (arrow, drag or hover).
  ProfileGraphModel::Cursor ShownCursor() const { return shownCursor_; }

 private:
  void ShowCursorAt(POINT at);
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnMouse(wxMouseEvent& event);
  ProfileGraphModel model_;
  ProfileGraphModel::Cursor shownCursor_ = ProfileGraphModel::Cursor::kArrow;
};

// How the window reaches the view it follows and the new-window road.
struct ProfileHost {
  // Fills the samples of the view's line; nonzero when there are some.
  int (*sample)(void* view, std::vector<uint32_t>* samples) = nullptr;
  // Opens a copy of a picture as a new image window.
  void* (*openDib)(const void* image) = nullptr;
};

class CProfileDlg : public wxDialog {
 public:
  CProfileDlg(wxWindow* parent, const ProfileHost& host);
  void Resample();
  void UpdateButtons();
  void SetSourceView(void* view) { source_ = view; }
  // Follows no view any more and shows an empty graph (its view closed).
  void ForgetSourceView();
  void* SourceView() const { return source_; }
  CProfileGraph* Graph() const { return graph_; }
  wxToolBar* ToolBar() const { return toolbar_; }
  // Runs a toolbar command as its button does.
  void RunCommand(int id);

 private:
  void Export();
  void SaveAs();
  ProfileHost host_;
  void* source_ = nullptr;
  CProfileGraph* graph_ = nullptr;
  wxToolBar* toolbar_ = nullptr;
};

// Where Save As and Export write: fills `path` and answers false when the
// user cancelled. The default asks with a save dialog; tests put their own
// in. `filter` is a file-dialog filter, `extension` the default one.
using ProfilePathChooser =
    std::function<bool(wxWindow* parent, const wxString& filter, const wxString& extension, wxString* path)>;
void SetProfilePathChooser(ProfilePathChooser chooser);
// The default: the save dialog.
bool AskProfilePath(wxWindow* parent, const wxString& filter, const wxString& extension, wxString* path);

// The window: made on first use (without a parent) and shown.
CProfileDlg* PdLineProfile(const ProfileHost& host);
// Re-reads the line when the window exists, follows `view` and is shown.
void PdUpdateLineProfile(void* view);
// The window, or null before the first Line Profile command.
CProfileDlg* LineProfileWindow();
// Destroys the window (the program's end; tests).
void DestroyLineProfileWindow();
