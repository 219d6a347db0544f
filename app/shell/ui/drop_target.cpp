/*
 * Accepts drops on the main frame and turns each into an open or capture request. One composite
 * data object offers four formats; after the drop, the format that actually arrived selects the
 * handler. File paths are posted to the frame as messages that carry their own heap copy, while
 * picture data is opened as a document at once. A dragged live window arrives as a one-time token
 * and is answered with a queued capture command.
 */
#include "app/shell/ui/drop_target.h"

#include <wx/filename.h>
#include <wx/image.h>

#include <cstdlib>
#include <cstring>

#include "app/controls/drag_token.h"
#include "app/view/engine/clipboard_dib.h"
#include "app/shell/ui/main_frame.h"
#include "app/shell/ui/main_frame_live.h"
#include "app/shell/ui/scope_app.h"
#include "app/shell/ui/undo_pane.h"
#include "app/resources/menus/frame_menus.h"
#include "platform/pixstore/pixstore.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"
#include "platform/win/utf16.h"

namespace {

// Posts a heap copy because the caller's string may be gone by the time the message is handled.
// Once posted, the copy belongs to the receiver; only a failed post frees it here.
bool PostImagePath(CMainFrame* frame, const std::string& path) {
  char* copy = ::strdup(path.c_str());
  if (!copy) return false;
  if (!PostWindowMessage(frame, WM_OPEN_IMAGE_PATH, reinterpret_cast<uintptr_t>(copy), 0)) {
    std::free(copy);
    return false;
  }
  return true;
}

// Follows the same ownership rule as PostImagePath, but the text is UTF-16 and comes from
// DupWideText, so it must be released with FreeWideText and not free().
bool PostVideoPath(CMainFrame* frame, const std::string& path) {
  char16_t* copy = DupWideText(WideFromUtf8(path));
  if (!copy) return false;
  if (!PostWindowMessage(frame, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(copy), 0)) {
    FreeWideText(copy);
    return false;
  }
  return true;
}

// A 24-bit bottom-up block of a picture from another program.
PackedDib* DibOfImage(const wxImage& image) {
  if (!image.IsOk()) return nullptr;
  const std::vector<uint8_t> block = DibBlockFromRgb(image.GetData(), image.GetWidth(), image.GetHeight());
  // An empty block gives null, which OpenBlock accepts and reports as not opened.
  return block.empty() ? nullptr : NormaliseDib(block.data(), block.size());
}

// Takes ownership of the block and frees it whether or not a document opened, so callers must not
// touch it afterwards.
bool OpenBlock(PackedDib* dib) {
  if (!dib) return false;
  const bool opened = OpenDibAsDocument(dib) != nullptr;
  std::free(dib);
  return opened;
}

}  // namespace

COleDropTargetEx::COleDropTargetEx(CMainFrame* frame) : frame_(frame) {
  // The composite owns the objects added to it, and the drop target owns the composite. The member
  // pointers only serve to reach the parts again in OnData and are not deleted separately.
  auto* composite = new wxDataObjectComposite;
  files_ = new wxFileDataObject;
  bmp_ = new wxCustomDataObject(wxDataFormat(kDibDragFormat));
  bitmap_ = new wxBitmapDataObject;
  live_ = new wxCustomDataObject(wxDataFormat(kLiveWindowDragFormat));
  // Files are the preferred format, for a source that offers several at once.
  composite->Add(files_, true);
  composite->Add(bmp_);
  composite->Add(bitmap_);
  composite->Add(live_);
  SetDataObject(composite);
}

// Built anew for each file drop, so the rules see the frame's present mode and whether a live
// window exists now.
DropContext COleDropTargetEx::Context() const {
  DropContext c;
  c.astronomy = frame_ && frame_->IsAstronomy();
  c.liveFrameExists = frame_ && frame_->liveFrame;
  c.isImageFormat = [](const std::string& p) { return Pixstore_GetExtFmt(p.c_str()) != 0; };
  return c;
}

wxDragResult COleDropTargetEx::OnEnter(wxCoord x, wxCoord y, wxDragResult def) { return OnDragOver(x, y, def); }

wxDragResult COleDropTargetEx::OnDragOver(wxCoord, wxCoord, wxDragResult) {
  // A modal dialog of the frame disables it: no drop then.
  if (!frame_ || !frame_->IsEnabled()) return wxDragNone;
  // The toolkit shows the data only at the drop, so the answer here is the
  // same for every offer; the drop decides what opens. Files are answered
  // with a copy, never a move: a move asks the source to delete what it
  // dragged once the drop is done.
  return wxDragCopy;
}

// Asks again at the moment of the drop, as the frame may have been disabled since the last
// drag-over. Returning false keeps OnData from being called.
bool COleDropTargetEx::OnDrop(wxCoord, wxCoord) { return frame_ && frame_->IsEnabled(); }

wxDragResult COleDropTargetEx::OnData(wxCoord, wxCoord, wxDragResult def) {
  // The transfer has to come first: it fills the composite, and the received format below means
  // nothing before it.
  if (!GetData()) return wxDragNone;
  auto* composite = static_cast<wxDataObjectComposite*>(GetDataObject());
  const wxDataFormat format = composite->GetReceivedFormat();
  bool done = false;
  if (format == files_->GetFormat()) {
    std::vector<std::string> paths;
    for (const wxString& p : files_->GetFilenames()) paths.push_back(p.utf8_string());
    done = DropFiles(paths);
  } else if (format == bmp_->GetFormat()) {
    done = DropBmpFile(bmp_->GetData(), bmp_->GetSize());
  } else if (format == bitmap_->GetFormat()) {
    done = DropImage(bitmap_->GetBitmap().ConvertToImage());
  } else if (format == live_->GetFormat()) {
    done = DropLiveWindow(live_->GetData(), live_->GetSize());
  }
  // A move is reported as a copy, so the source keeps its data. When nothing was opened or posted
  // the answer is wxDragNone.
  return done ? (def == wxDragMove ? wxDragCopy : def) : wxDragNone;
}

bool COleDropTargetEx::DropFiles(const std::vector<std::string>& paths) {
  const DropContext c = Context();
  bool posted = false;
  for (const std::string& path : paths) {
    switch (ClassifyDroppedPath(path, c)) {
      // The |= still makes the call when an earlier path succeeded, so every usable path is
      // posted. Dropping an image, an ignored file and a video posts two messages and returns
      // true.
      case DropAction::kOpenImage: posted |= PostImagePath(frame_, path); break;
      case DropAction::kOpenVideo: posted |= PostVideoPath(frame_, path); break;
      case DropAction::kIgnore: break;
    }
  }
  return posted;
}

bool COleDropTargetEx::DropBmpFile(const void* data, size_t size) { return OpenBlock(DibFromDroppedBmp(data, size)); }

bool COleDropTargetEx::DropImage(const wxImage& image) { return OpenBlock(DibOfImage(image)); }

bool COleDropTargetEx::DropLiveWindow(const void* data, size_t size) {
  // Redeeming spends the token, so the same data dropped a second time finds no window.
  if (wxWindow* window = WindowFromHandle(RedeemDragToken(DragTokenOf(data, size)))) {
    wxCommandEvent* capture = new wxCommandEvent(wxEVT_MENU, CommandToWxId(ID_CAPTURE_IMAGE));
    capture->SetEventObject(window);
    // Queued, so the capture runs after the drop has returned. The queue takes ownership of the
    // event.
    wxQueueEvent(window, capture);
  }
  // False even when a capture was queued, so OnData answers wxDragNone to the live window that
  // started the drag.
  return false;
}
