#include "app/multiimage/ui/edf_progress_dialog.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "app/multiimage/engine/edf_engine.h"
#include "app/controls/frame_host.h"
#include "app/controls/frame_hooks.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/window_message.h"
#include "platform/win/utf16.h"

namespace {

// Result blocks of file jobs by dialog: allocated on the engine thread when
// the engine asks for them, taken by the dialog when the done report
// arrives, and freed with the dialog when that report never reached it (the
// dialog closed while the report was on its way).
struct ResultRegistry {
  std::mutex lock;
  std::map<WindowHandle, std::vector<void*>> blocks;
};

ResultRegistry& Registry() {
  static auto* registry = new ResultRegistry;
  return *registry;
}

void Hold(WindowHandle dialog, void* block) {
  ResultRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.blocks[dialog].push_back(block);
}

// True when `block` was held for `dialog`; it is the caller's from then on.
bool Take(WindowHandle dialog, void* block) {
  ResultRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.blocks.find(dialog);
  if (it == r.blocks.end()) return false;
  auto found = std::find(it->second.begin(), it->second.end(), block);
  if (found == it->second.end()) return false;
  it->second.erase(found);
  if (it->second.empty()) r.blocks.erase(it);
  return true;
}

void FreeHeld(WindowHandle dialog) {
  std::vector<void*> held;
  {
    ResultRegistry& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.blocks.find(dialog);
    if (it == r.blocks.end()) return;
    held.swap(it->second);
    r.blocks.erase(it);
  }
  for (void* block : held) std::free(block);
}

wxWindow* resultWindowOverride = nullptr;
std::atomic<void (*)(int32_t)> progressObserver{nullptr};

wxWindow* ResultWindow() {
  if (resultWindowOverride) return resultWindowOverride;
  return FrameHost::Instance();
}

void FreeCarriedText(intptr_t lParam) { std::free(reinterpret_cast<void*>(lParam)); }

std::vector<PackedDib*> NonNull(const std::vector<PackedDib*>& list) {
  std::vector<PackedDib*> out;
  for (PackedDib* p : list)
    if (p) out.push_back(p);
  return out;
}

}  // namespace

void SetEdfProgressObserverForTesting(void (*observer)(int32_t code)) { progressObserver.store(observer); }

void* EdfProgressCallback(void* data, uint32_t width, uint32_t height, void* context, int32_t code) {
  if (auto* observer = progressObserver.load()) observer(code);
  const auto dialog = reinterpret_cast<WindowHandle>(context);
  if (code == 1000) {
    if (width == 0 || height == 0 || uint64_t(width) * uint64_t(height) > kMaxDibPixels) return nullptr;
    void* block = std::malloc(40 + DibStride(width, 24) * uint64_t(height));
    if (block) Hold(dialog, block);
    return block;
  }
  if (code == kEdfResultBlockUnused) {
    // The job failed after asking for its block: the registry is its only
    // owner, so it is freed here and nowhere else.
    if (data && Take(dialog, data)) std::free(data);
    return nullptr;
  }
  const bool posted =
      PostWindowMessage(dialog, WM_EDF_PROGRESS, reinterpret_cast<uintptr_t>(data), static_cast<intptr_t>(code));
  // The done report of a file job carries its block; with the dialog gone
  // nobody else would free it.
  if (!posted && code == 0 && data && Take(dialog, data)) std::free(data);
  return nullptr;
}

size_t EdfResultBlocksHeld(WindowHandle dialog) {
  ResultRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.blocks.find(dialog);
  return it == r.blocks.end() ? 0 : it->second.size();
}

void CEDFProgessDlg::SetResultWindow(wxWindow* window) { resultWindowOverride = window; }

CEDFProgessDlg::CEDFProgessDlg(const std::vector<PackedDib*>& inputs, int32_t method, int32_t alignment,
                               const EdfOptions* options, int32_t calibrated, const std::vector<std::string>& names)
    : kind_(1), method_(method), options_(options), alignment_(alignment), calibrated_(calibrated),
      inputs_(NonNull(inputs)) {
  if (names.size() == inputs.size())
    for (size_t i = 0; i < inputs.size(); ++i)
      if (inputs[i]) inputNames_.push_back(names[i]);
  if (!inputs_.empty()) output_ = NewEdfOutputForImages(inputs_.front());
  Build();
}

CEDFProgessDlg::CEDFProgessDlg(const std::vector<PackedDib*>& frames, const BITMAPINFOHEADER& frameHeader,
                               int32_t method, int32_t alignment, const EdfOptions* options)
    : kind_(2), method_(method), options_(options), alignment_(alignment), calibrated_(1), inputs_(NonNull(frames)) {
  output_ = NewEdfOutputForFrames(frameHeader);
  Build();
}

CEDFProgessDlg::CEDFProgessDlg(int32_t method, int32_t alignment, const EdfOptions* options,
                               std::function<std::vector<EdfBrowserEntry>()> browserList)
    : kind_(0), method_(method), options_(options), alignment_(alignment), calibrated_(0),
      browserList_(std::move(browserList)) {
  Build();
}

CEDFProgessDlg::~CEDFProgessDlg() {
  // Normally every way out has waited for the engine already; a dialog torn
  // down otherwise must not leave a job writing into what it frees.
  idleTimer_.Stop();
  if (busy_) wxEndBusyCursor();
  if (posted_ && !released_) CancelEdfJob();
  FreeHeld(handle_);
  if (kind_ == 2)
    for (PackedDib* frame : inputs_) std::free(frame);
  std::free(output_);
}

void CEDFProgessDlg::Build() {
  Create(nullptr, wxID_ANY, "EDF (Extended Depth of Focus)");
  handle_ = GetWindowHandle(this);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Progress:", wxDefaultPosition, wxDefaultSize, 0, "progress"), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
  gauge_ = new wxGauge(this, IDC_EDF_PROGRESS, 100, wxDefaultPosition, FromDIP(wxSize(260, -1)));
  row->Add(gauge_, 1, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, FromDIP(12));
  auto* cancel = new wxButton(this, IDC_EDF_CANCEL, "Cancel", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "cancel");
  top->Add(cancel, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
  SetSizerAndFit(top);
  SetEscapeId(IDC_EDF_CANCEL);
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CancelJob(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { CancelJob(); });
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { OnInit(); });
  idleTimer_.SetOwner(this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnIdlePoll(); });
  BindWindowMessage(this, WM_EDF_PROGRESS, [this](uintptr_t wp, intptr_t lp) {
    OnProgress(wp, lp);
    return intptr_t(0);
  });
  CentreOnScreen();
}

void CEDFProgessDlg::OnInit() {
  // The progress dialog has no translation name of its own.
  lirrak_dialog(this, "IDD_EDF_SELECT");
  gauge_->SetRange(100);
  if (kind_ == 0 && browserList_) names_ = EdfBrowserFiles(browserList_());
  StartJob();
}

int CEDFProgessDlg::Progress() const { return gauge_->GetValue(); }

void CEDFProgessDlg::StartJob() {
  gauge_->SetValue(0);
  if (posted_ || !options_) return;
  const int32_t param = (alignment_ << 8) | method_;
  void* context = reinterpret_cast<void*>(handle_);
  if (kind_ == 0) {
    // Fewer than two files make no job: the engine is never asked to read
    // a name that is not there.
    if (names_.size() < 2) return;
    std::vector<const char*> paths;
    for (const std::string& name : names_) paths.push_back(name.c_str());
    posted_ = PostEdfFileJob(paths.data(), paths.size(), param, *options_, context, &EdfProgressCallback) == 0;
    return;
  }
  size_t bad = 0;
  if (const int32_t code = CheckInputs(&bad)) {
    RefuseJob(code, bad);
    return;
  }
  std::vector<const uint8_t*> rows;
  for (const PackedDib* input : inputs_) rows.push_back(EdfInputRows(input, output_->biWidth, output_->biHeight));
  posted_ = PostEdfImageJob(rows.data(), rows.size(), output_->biWidth, output_->biHeight, param, *options_,
                            DibBits(output_), context, &EdfProgressCallback) == 0;
}

// Why the pictures as they are now make no job, in the engine's own error
// codes (0: they make one), with the picture to name in `index`. Open
// pictures are their windows' and may have changed since they were chosen.
int32_t CEDFProgessDlg::CheckInputs(size_t* index) const {
  *index = inputs_.size();
  if (inputs_.empty()) return -1;
  const auto usable = [](const PackedDib* image) {
    return EdfInputRows(image, image->biWidth, image->biHeight) != nullptr;
  };
  if (!output_) return kind_ == 1 && !usable(inputs_.front()) ? -10 : -3;
  for (size_t i = 0; i < inputs_.size(); ++i) {
    if (EdfInputRows(inputs_[i], output_->biWidth, output_->biHeight)) continue;
    *index = i;
    return usable(inputs_[i]) ? -9 : -10;
  }
  return 0;
}

// No job: rather than sit at 0 % the dialog closes as soon as it is up, and
// the main window says why.
void CEDFProgessDlg::RefuseJob(int32_t code, size_t index) {
  const std::string name = code == -9 && index < inputNames_.size() ? inputNames_[index] : std::string();
  CallAfter([this, code, name] {
    CancelJob();
    TellMainWindow(code, name);
  });
}

void CEDFProgessDlg::TellMainWindow(intptr_t code, const std::string& name) {
  const intptr_t text = name.empty() ? 0 : reinterpret_cast<intptr_t>(DupWideText(WideFromUtf8(name)));
  wxWindow* target = ResultWindow();
  if (!target || !PostWindowMessage(target, WM_EDF_ERROR, static_cast<uintptr_t>(code), text, &FreeCarriedText))
    FreeCarriedText(text);
}

void CEDFProgessDlg::OnProgress(uintptr_t data, intptr_t code) {
  if (ended_) {
    // A report behind the end (the engine was already idle): a result block
    // it carries is still ours.
    if (code == 0 && data && Take(handle_, reinterpret_cast<void*>(data))) std::free(reinterpret_cast<void*>(data));
    return;
  }
  if (code < 0) {
    CancelJob();
    if (kind_ != 0) return;
    const bool named = (code == -8 || code == -9) && data < names_.size();
    TellMainWindow(code, named ? names_[data] : std::string());
    return;
  }
  if (code == 1001) {
    if (kind_ == 2 && data < inputs_.size() && inputs_[data]) {
      std::free(inputs_[data]);
      inputs_[data] = nullptr;
    }
    return;
  }
  gauge_->SetValue(static_cast<int>(std::clamp<intptr_t>(code, 0, 100)));
  if (!data) return;
  if (kind_ == 0) {
    if (Take(handle_, reinterpret_cast<void*>(data))) PostResult(reinterpret_cast<PackedDib*>(data));
  } else {
    PackedDib* result = output_;
    output_ = nullptr;
    PostResult(result);
  }
  CancelJob();
}

void CEDFProgessDlg::PostResult(PackedDib* image) {
  if (!image) return;
  wxWindow* target = ResultWindow();
  if (!target || !PostWindowMessage(target, WM_EDF_RESULT, reinterpret_cast<uintptr_t>(image), calibrated_))
    std::free(image);
}

void CEDFProgessDlg::CancelJob() {
  if (ended_) return;
  ended_ = true;
  if (wxWindow* cancel = FindWindow(IDC_EDF_CANCEL)) cancel->Disable();
  if (!posted_) {
    CloseNow();
    return;
  }
  // The job stops at its next check; until the engine is idle the dialog
  // stays up and keeps painting, with the wait cursor, instead of blocking
  // its thread in the wait.
  RequestEdfStop();
  wxBeginBusyCursor();
  busy_ = true;
  idleTimer_.Start(kIdlePollMs);
}

void CEDFProgessDlg::OnIdlePoll() {
  if (EdfEngineIdle()) CloseNow();
}

bool CEDFProgessDlg::Stopping() const { return ended_ && !released_; }

void CEDFProgessDlg::CloseNow() {
  idleTimer_.Stop();
  if (busy_) {
    wxEndBusyCursor();
    busy_ = false;
  }
  // Idle already, so this only clears the engine for the next job.
  if (!released_) CancelEdfJob();
  released_ = true;
  SetReturnCode(wxID_CANCEL);
  if (IsModal())
    EndModal(wxID_CANCEL);
  else
    Hide();
}
