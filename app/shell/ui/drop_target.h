#pragma once
// The main window's drop target (one on the frame, one on its status bar).
//
// A drop never opens anything itself: dropped files become the open requests
// the main frame already serves, a dropped picture opens as a new untitled
// image window, and a live window's picture dragged onto the main window
// makes that live window capture a still.
#include <wx/dataobj.h>
#include <wx/dnd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/shell/engine/drop_rules.h"
#include "app/controls/drag_token.h"  // the live window's drag format

class CMainFrame;


// Command that makes a live window capture a still.
inline constexpr int ID_CAPTURE_IMAGE = 30835;

class COleDropTargetEx : public wxDropTarget {
 public:
  explicit COleDropTargetEx(CMainFrame* frame);

  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult def) override;
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult def) override;
  void OnLeave() override {}
  bool OnDrop(wxCoord x, wxCoord y) override;
  wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;

  // The drop steps, one per kind of data (also what tests drive).
  // Files: each path becomes an open request; true when one was posted.
  bool DropFiles(const std::vector<std::string>& paths);
  // A BMP file's bytes (the application's own picture drags) or a packed
  // DIB: opens a copy as a new image window; true when one opened.
  bool DropBmpFile(const void* data, size_t size);
  bool DropImage(const wxImage& image);
  // A live window's drag data: that window captures a still. Always false:
  // nothing was moved or copied.
  bool DropLiveWindow(const void* data, size_t size);

  DropContext Context() const;

 private:
  CMainFrame* frame_;
  wxFileDataObject* files_;
  wxCustomDataObject* bmp_;
  wxBitmapDataObject* bitmap_;
  wxCustomDataObject* live_;
};
