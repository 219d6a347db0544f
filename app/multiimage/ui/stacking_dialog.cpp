/*
 * Runs a video file through the library's push mode and stacks its frames while a small modal
 * dialog shows the progress. Initialising the dialog posts the start code; Start opens the file,
 * OnVideoFrame feeds the stacker and posts the code it returns, and OnState acts on the codes. The
 * finished_ flag lets only the first end or failure take effect. The library holds the dialog's
 * pointer as callback context, so the video has to be stopped before the dialog is gone.
 */
#include "app/multiimage/ui/stacking_dialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>

#include <filesystem>

#include "app/services/sdk_libraries.h"
#include "app/controls/frame_hooks.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_message.h"

CStackingDlg::CStackingDlg(wxWindow* parent, const std::string& videoPath, const StackingVideoApi& api,
                           StackingAligner aligner)
    : wxDialog(parent, wxID_ANY, "Image Stacking", wxDefaultPosition, wxDefaultSize, wxCAPTION),
      path_(videoPath),
      api_(api),
      stacker_(aligner) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  bar_ = new wxGauge(this, 1169, 100, wxDefaultPosition, wxSize(FromDIP(280), -1));
  sizer->Add(bar_, 0, wxALL | wxEXPAND, FromDIP(10));
  sizer->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL | wxALIGN_CENTER, FromDIP(8));
  SetSizerAndFit(sizer);
  SetEscapeId(wxID_CANCEL);
  // Taken once here, so that the frame callback can post with the stored handle and need not ask
  // the wx window for it.
  self_ = GetWindowHandle(this);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
  BindWindowMessage(this, WM_STACKING_STATE, [this](uintptr_t wp, intptr_t) {
    OnState(int(wp));
    return intptr_t(0);
  });
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& e) {
    lirrak_dialog(this, "IDD_STACKING");
    if (!started_) {
      started_ = true;
      // Posted, not called, so that the video is opened only after this handler has returned.
      PostWindowMessage(self_, WM_STACKING_STATE, kStackingStart, 0);
    }
    e.Skip();
  });
}

CStackingDlg::~CStackingDlg() { StopVideo(); }

void CStackingDlg::OnVideoFrame(const void* rows, const BITMAPINFOHEADER* header, void* context) {
  auto* self = static_cast<CStackingDlg*>(context);
  const int code = self->stacker_.OnFrame(rows, header);
  // After the dialog has gone the handle is dead and nothing is queued.
  if (code != kStackingNothing) PostWindowMessage(self->self_, WM_STACKING_STATE, uintptr_t(code), 0);
}

void CStackingDlg::Start() {
  if (!api_.Complete()) {
    OnState(kStackingFailed);
    return;
  }
  const std::u16string id = u"*" + std::filesystem::path(path_).u16string();
  handle_ = api_.open(id.c_str());
  if (!handle_) {
    PostWindowMessage(self_, WM_STACKING_STATE, kStackingFailed, 0);
    return;
  }
  int32_t duration = 0;
  // When the length cannot be had, 100 stands in for the progress bar, and durationKnown_ keeps
  // EndedEarly from judging by it.
  durationKnown_ = api_.getDuration(handle_, &duration) >= 0;
  duration_ = durationKnown_ ? duration : 100;
  // A refused start leaves the handle open; the posted failure code closes it through StopVideo.
  if (api_.startPush(handle_, &CStackingDlg::OnVideoFrame, nullptr, this) < 0)
    PostWindowMessage(self_, WM_STACKING_STATE, kStackingFailed, 0);
}

void CStackingDlg::OnState(int code) {
  switch (code) {
    case kStackingStart:
      Start();
      break;
    case kStackingFailed: {
      if (!IsModal() || finished_) return;
      // Set before the message box, since further state codes may arrive while the box is open.
      finished_ = true;
      StopVideo();
      const wxString text = VideoOpenFailedText(wxString::FromUTF8(lirrak_format("ids_corvalux_videofile_startfail")),
                                                wxString::FromUTF8(path_));
      ShowMessageBox(this, text, GetTitle(), MB_ICONWARNING);
      Cancel();
      break;
    }
    case kStackingEnd: {
      if (finished_) return;
      finished_ = true;
      // Must come before StopVideo, which clears the handle EndedEarly needs to ask for the
      // position.
      const bool cut = EndedEarly();
      // No frame arrives once the library has stopped: the count is final.
      StopVideo();
      const wxString cutText =
          cut ? wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_stacking_cut")), wxString::FromUTF8(path_))
              : wxString();
      if (stacker_.FrameCount() > 1) {
        // The stack of the frames that were there, but the user hears why it
        // holds fewer than the video should have given.
        if (cut) ShowMessageBox(this, cutText, GetTitle(), MB_ICONWARNING);
        if (IsModal()) EndModal(wxID_OK);
      } else {
        wxString text = wxString::FromUTF8(lirrak_string("ids_corvalux_stacking_fail"));
        if (cut) text << "\n\n" << cutText;
        ShowMessageBox(this, text, GetTitle(), MB_ICONWARNING);
        Cancel();
      }
      break;
    }
    case kStackingProgress: {
      int32_t position = 0;
      // A progress code still queued after StopVideo finds a null handle and leaves the bar alone.
      if (handle_ && api_.getPos && api_.getPos(handle_, &position) >= 0) bar_->SetValue(StackingPercent(position, duration_));
      break;
    }
    default:
      break;
  }
}

bool CStackingDlg::EndedEarly() const {
  // A video whose file says how many frames it has, and whose stream ended
  // before that many came, was cut short or is damaged past that point.
  int32_t position = 0;
  // With a duration of 200, a stream that ends at 150 counts as cut short and one that reaches 200
  // does not. If the position cannot be read, the answer is false.
  return durationKnown_ && handle_ && api_.getPos && api_.getPos(handle_, &position) >= 0 && position < duration_;
}

// Clearing the handle makes repeated calls harmless: OnState, Cancel and the destructor may each
// call it in turn.
void CStackingDlg::StopVideo() {
  if (!handle_) return;
  api_.stop(handle_);
  handle_ = nullptr;
}

void CStackingDlg::Cancel() {
  StopVideo();
  if (IsModal()) EndModal(wxID_CANCEL);
}

// Null for zero or one frame, the same limit OnState applies before it ends the dialog with OK.
PackedDib* CStackingDlg::GetResultImage() const { return stacker_.FrameCount() > 1 ? stacker_.GetResultImage() : nullptr; }

// Each index must stay paired with the function type beside it, as a plain number gives the
// compiler nothing to check.
StackingVideoApi ProgramStackingVideoApi() {
  const auto& lib = TheSdkLibraries().jorvane;
  StackingVideoApi api;
  api.open = SdkEntry<decltype(&Jorvane_Open)>(lib, 0);
  api.startPush = SdkEntry<decltype(&Jorvane_StartPushMode)>(lib, 2);
  api.stop = SdkEntry<decltype(&Jorvane_Stop)>(lib, 3);
  api.getDuration = SdkEntry<decltype(&Jorvane_get_Duration)>(lib, 5);
  api.getPos = SdkEntry<decltype(&Jorvane_get_Pos)>(lib, 19);
  return api;
}
