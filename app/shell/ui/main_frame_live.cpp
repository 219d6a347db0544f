#include "app/shell/ui/main_frame_live.h"

#include <wx/filedlg.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "app/resources/menus/frame_menus.h"
#include "app/services/camera_list.h"
#include "app/shell/ui/drop_target.h"  // Capture Image
#include "app/view/engine/network_still.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_ruler.h"
#include "app/controls/menu_loader.h"
#include "app/shell/ui/scope_app.h"
#include "platform/framix/framix.h"
#include "platform/lirrak/lirrak.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/open_folder.h"
#include "platform/ui/window_message.h"
#include "platform/win/dib.h"
#include "platform/win/utf16.h"

namespace {

// The hooks the subsystems' libraries registered (app/controls/frame_hooks.h).
const LiveFrameFactory& Factory() { return TheLiveFrameFactory(); }
const LiveFolderHooks& FolderHooks() { return TheLiveFolderHooks(); }
const ColourCompositeHandler& CompositeHandler() { return TheColourCompositeHandler(); }
const DyeListHooks& DyeHooks() { return TheDyeListHooks(); }
const ExportAllHooks& ExportHooks() { return TheExportAllHooks(); }

MainFrameListHooks& ListHooks() {
  static MainFrameListHooks hooks;
  return hooks;
}

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

void OpenRecordFolder() {
  if (FolderHooks().recordFolder) OpenFolderInFileManager(FolderHooks().recordFolder());
}

void OpenImageFolder() {
  if (FolderHooks().imageFolder) OpenFolderInFileManager(FolderHooks().imageFolder());
}

bool ExportAllNow() { return ExportHooks().views && ExportAllAllowed(ExportHooks().views()); }

constexpr const char* kVideoPatterns =
    "*.wmv;*.asf;*.avi;*.mp4;*.m4v;*.3gp;*.3g2;*.3gp2;*.3gpp;*.mov;*.mkv;*.flv;*.rm;*.rmvb;*.h264;*.h265";

// A new live window of `kind` told to open a source by `message`; the heap
// data goes with the message. False (and nothing made) when no window could
// be made: the caller frees the data then.
bool OpenInNewLiveFrame(CMainFrame& main, int32_t kind, unsigned message, uintptr_t wp, intptr_t lp) {
  if (!Factory()) return false;
  MdiDocumentFrame* frame =
      main.CreateChildFrame([kind](CMainFrame* parent) { return Factory()(parent, kind); }, 130);
  if (!frame) return false;
  return PostWindowMessage(frame, message, wp, lp);
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

}  // namespace

void SetMainFrameListHooks(MainFrameListHooks hooks) { ListHooks() = std::move(hooks); }

bool ExportAllAllowed(const std::vector<ExportViewFacts>& views) {
  bool any = false, calibrated = false, resolution = false;
  int64_t shapes = 0;
  for (const ExportViewFacts& v : views) {
    if (v.kind != 0 && v.kind != 3) continue;
    const bool c = v.layerCalibration > DBL_EPSILON && v.unitFactor > 0;
    const bool r = v.resolution > 0 || v.headerPixelsPerMetre > 0;
    // Measurements in pixels and in lengths, or with and without a known
    // resolution, cannot share one sheet.
    if (any && (c != calibrated || r != resolution)) return false;
    any = true;
    calibrated = c;
    resolution = r;
    shapes += std::max(0, v.shapes);
  }
  return any && shapes > 0;
}

EdfErrorReport EdfErrorFor(intptr_t code) {
  using Form = EdfErrorReport::Form;
  switch (code) {
    case -11:
      return {"ids_maxedf", MB_OK, Form::MaxCount};
    case -10:
      return {"ids_corvalux_watermarkdlg_24bit", MB_ICONINFORMATION, Form::Plain};
    case -9:
      return {"ids_corvalux_imagesizenotsame", MB_OK, Form::WithText};
    case -8:
      return {"ids_corvalux_watermarkdlg_openfilefail", MB_ICONINFORMATION, Form::KeyColonText};
    case -4:
      return {"ids_corvalux_edf_canceld", MB_ICONWARNING, Form::Plain};
    case -3:
      return {"ids_corvalux_memory", MB_ICONWARNING, Form::Plain};
    default:
      if (code >= 0) return {};
      return {"ids_corvalux_edf_generic", MB_ICONWARNING, Form::Plain};
  }
}

std::string OpenVideoFilter(bool astronomy, const std::string& videoText, const std::string& allText) {
  const std::string patterns = (astronomy ? std::string("*.ser;") : std::string()) + kVideoPatterns;
  return videoText + "|" + patterns + "|" + allText + " (*.*)|*.*";
}

void OpenVideoPath(CMainFrame& frame, const std::string& path,
                   const std::function<void(const std::string&)>& openDocument) {
  if (path.empty()) return;
  if (frame.IsAstronomy() && EndsWithNoCase(path, ".ser")) {
    if (openDocument) openDocument(path);
    return;
  }
  char16_t* copy = DupWideText(WideFromUtf8(path));
  if (copy && !PostWindowMessage(&frame, WM_REQUEST_OPEN_VIDEO, reinterpret_cast<uintptr_t>(copy), 0))
    FreeWideText(copy);
}

namespace {
// pane, command of its double click, popup of its right click
struct StatusPaneAction {
  int pane;
  int command;
  int menu;
};
constexpr StatusPaneAction kStatusPaneActions[] = {
    {149, 31190, 346}, {152, 30780, 344}, {154, 30903, 0},  {158, 30866, 0},
    {kPaneRulerUnit, 31175, kRulerMenu}, {31262, 30881, 0}, {173, 31055, 0},
};
}  // namespace

int StatusPaneCommand(int paneId) {
  for (const StatusPaneAction& a : kStatusPaneActions)
    if (a.pane == paneId) return a.command;
  return 0;
}

int StatusPaneMenu(int paneId) {
  for (const StatusPaneAction& a : kStatusPaneActions)
    if (a.pane == paneId) return a.menu;
  return 0;
}

wxMenu* LoadStatusPaneMenu(const CMainFrame& main, int paneId) {
  const int resource = StatusPaneMenu(paneId);
  if (!resource) return nullptr;
  // The ruler pane's menu is the rulers' own, as the edition builds it.
  if (paneId == kPaneRulerUnit) return LoadRulerMenu(main.IsAstronomy());
  return LoadPopupMenuResource(resource);
}

void CloseAllFrames(CMainFrame& main, wxWindow* keep) {
  const CloseAllHooks& hooks = TheCloseAllHooks();
  wxAuiNotebook* book = main.GetNotebook();
  std::set<wxWindow*> answered;
  while (book) {
    std::vector<wxWindow*> pages;
    for (size_t i = 0; i < book->GetPageCount(); ++i)
      if (wxWindow* page = book->GetPage(i); page != keep && !answered.count(page)) pages.push_back(page);
    if (pages.empty()) break;
    std::vector<wxWindow*> ask;
    for (wxWindow* page : pages) {
      if (hooks.isModified && hooks.isModified(page))
        ask.push_back(page);
      else {
        // Asked at most once: one that refuses to close stays.
        answered.insert(page);
        page->Close();
      }
    }
    if (ask.empty()) break;
    const int32_t choice = ask.size() > 1 && hooks.promptSaveAll ? hooks.promptSaveAll(ask) : 0;
    // One window left asks for itself: the answer of an earlier round must
    // not silently save or drop it.
    if (choice == 0 && hooks.resetChoice) hooks.resetChoice();
    if (choice == 1 || choice == 2) {
      // The first one closes with that answer; the rest are asked again.
      answered.insert(ask.front());
      ask.front()->Close();
      continue;
    }
    if (choice == 3) break;
    for (wxWindow* page : ask)
      if (choice != 7 || !hooks.isModified(page)) page->Close();
    break;
  }
  if (hooks.resetChoice) hooks.resetChoice();
}

bool AnyModifiedFrameOpen(CMainFrame& main) {
  const CloseAllHooks& hooks = TheCloseAllHooks();
  wxAuiNotebook* book = main.GetNotebook();
  if (!book || !hooks.isModified) return false;
  for (size_t i = 0; i < book->GetPageCount(); ++i)
    if (wxWindow* page = book->GetPage(i); page && !page->IsBeingDeleted() && hooks.isModified(page)) return true;
  return false;
}

void BindLiveWindowMessages(CMainFrame& frame) {
  CMainFrame* main = &frame;
  for (const auto& bind : TheFrameCommandBinders()) bind(frame);

  // A camera of the list: a new live window for it.
  BindWindowMessage(main, WM_REQUEST_OPEN_CAMERA, [main](uintptr_t wp, intptr_t) {
    auto* record = reinterpret_cast<CaptureDeviceEntry*>(wp);
    if (!record) return intptr_t(0);
    if (!record->id || !record->name ||
        !OpenInNewLiveFrame(*main, 1, WM_OPEN_CAMERA, reinterpret_cast<uintptr_t>(record), 0))
      FreeCaptureDeviceRecord(record);
    return intptr_t(0);
  });

  // A video file (playback) or stream: one live window at a time.
  BindWindowMessage(main, WM_REQUEST_OPEN_VIDEO, [main](uintptr_t wp, intptr_t lp) {
    auto* path = reinterpret_cast<char16_t*>(wp);
    if (!path) return intptr_t(0);
    if (main->liveFrame || !OpenInNewLiveFrame(*main, lp ? 1 : 2, WM_OPEN_VIDEO, wp, lp)) FreeWideText(path);
    return intptr_t(0);
  });

  // A live window whose source would not start: close it and say why.
  BindWindowMessage(main, WM_VIDEO_OPEN_FAILED, [main](uintptr_t wp, intptr_t lp) {
    auto* name = reinterpret_cast<char16_t*>(wp);
    if (wxWindow* live = main->liveFrame)
      live->GetEventHandler()->QueueEvent(new wxCloseEvent(wxEVT_CLOSE_WINDOW, live->GetId()));
    const wxString text = VideoOpenFailedText(Text(VideoOpenFailedKey(static_cast<int32_t>(lp))),
                                              wxString::FromUTF8(Utf8FromWide(name)));
    FreeWideText(name);
    ShowMessageBox(main, text, main->TitleText(), MB_ICONWARNING);
    return intptr_t(0);
  });

  BindWindowMessage(main, WM_MAGNIFICATION_CHANGED, [main](uintptr_t wp, intptr_t lp) {
    main->FillMagnificationCombo(wp != 0);
    if (main->liveFrame) PostWindowMessage(main->liveFrame, WM_MAGNIFICATION_CHANGED, wp, lp);
    return intptr_t(0);
  });

  // A computed image (mosaic) as a new window; the image is ours to free.
  BindWindowMessage(main, WM_OPEN_DIB_WINDOW, [](uintptr_t, intptr_t lp) {
    auto* image = reinterpret_cast<PackedDib*>(lp);
    if (!image) return intptr_t(0);
    if (const ImageWindowRoad& road = TheImageWindowRoad(); road.openDib) road.openDib(image);
    std::free(image);
    return intptr_t(0);
  });

  // Start/Pause changed what the commands may do: every bar and menu asks
  // again now rather than at the next idle time.
  BindWindowMessage(main, WM_REFRESH_COMMAND_STATES, [main](uintptr_t, intptr_t) {
    main->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    return intptr_t(0);
  });

  // The extended-depth-of-field job: its failures are told here, its result
  // opens as a new image window. The text an error carries is freed on
  // every road.
  BindWindowMessage(main, WM_EDF_ERROR, [main](uintptr_t wp, intptr_t lp) {
    main->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    auto* carried = reinterpret_cast<char16_t*>(lp);
    const wxString extra = carried ? wxString::FromUTF8(Utf8FromWide(carried)) : wxString();
    FreeWideText(carried);
    const EdfErrorReport report = EdfErrorFor(static_cast<intptr_t>(wp));
    if (!report.key) return intptr_t(0);
    wxString text;
    switch (report.form) {
      case EdfErrorReport::Form::MaxCount:
        text = wxString::Format(wxString::FromUTF8(lirrak_format(report.key)), 512);
        break;
      case EdfErrorReport::Form::WithText:
        text = wxString::Format(wxString::FromUTF8(lirrak_format(report.key)), extra);
        break;
      case EdfErrorReport::Form::KeyColonText:
        text = wxString::Format("%s: %s", Text(report.key), extra);
        break;
      case EdfErrorReport::Form::Plain:
        text = Text(report.key);
        break;
    }
    ShowMessageBox(main, text, main->TitleText(), report.style);
    return intptr_t(0);
  });
  BindWindowMessage(main, WM_EDF_RESULT, [](uintptr_t wp, intptr_t lp) {
    auto* image = reinterpret_cast<PackedDib*>(wp);
    if (!image) return intptr_t(0);
    const ImageWindowRoad& road = TheImageWindowRoad();
    // The fused image keeps the resolution it carries (the magnification's,
    // for frames of a live window): a window opened with none would clear it.
    if (road.openDibOwned) {
      road.openDibOwned(image, static_cast<int32_t>(lp), image->biXPelsPerMeter);
      return intptr_t(0);
    }
    if (road.openDib) road.openDib(image);
    std::free(image);
    return intptr_t(0);
  });

  // The colour composite's window: the image windows carry it out. The
  // command is the image view's.
  BindWindowMessage(main, WM_COLORCOMPOSITE_NOTIFY, [](uintptr_t wp, intptr_t lp) {
    auto* record = reinterpret_cast<ColourCompositeRecord*>(wp);
    if (!record || !CompositeHandler()) return intptr_t(0);
    return CompositeHandler()(record, lp);
  });
  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) {
    if (DyeHooks().run && DyeHooks().enabled && DyeHooks().enabled()) DyeHooks().run(main);
  }, CommandToWxId(ID_EDIT_DYE_LIST));
  main->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) {
    e.Enable(DyeHooks().run && DyeHooks().enabled && DyeHooks().enabled());
  }, CommandToWxId(ID_EDIT_DYE_LIST));

  // Mosaic: every open image window goes to the sheet. The pages open as
  // new windows of the microscopy edition only: the astronomy edition has
  // no such command.
  auto mosaicEnabled = [main] {
    CScopeApp* app = CScopeApp::Instance();
    return TheMosaicHooks().run && app && !main->IsAstronomy() && !app->OpenViews().Views().empty();
  };
  main->Bind(wxEVT_MENU, [main, mosaicEnabled](wxCommandEvent&) {
    if (mosaicEnabled()) TheMosaicHooks().run(main);
  }, CommandToWxId(ID_PROCESS_MOSAIC));
  main->Bind(wxEVT_UPDATE_UI, [mosaicEnabled](wxUpdateUIEvent& e) { e.Enable(mosaicEnabled()); },
             CommandToWxId(ID_PROCESS_MOSAIC));

  // Export All: enabled when the open images agree and hold measurements.
  main->Bind(wxEVT_MENU, [](wxCommandEvent&) {
    if (ExportAllNow() && ExportHooks().run) ExportHooks().run();
  }, CommandToWxId(ID_EXPORT_ALL));
  main->Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(ExportAllNow()); }, CommandToWxId(ID_EXPORT_ALL));

  // The folders the live windows write into, and the astronomy toolbar's
  // go-to button: the folder of the running job, else the menu of both.
  main->Bind(wxEVT_MENU, [](wxCommandEvent&) { OpenRecordFolder(); }, CommandToWxId(ID_OPEN_RECORD_FOLDER));
  main->Bind(wxEVT_MENU, [](wxCommandEvent&) { OpenImageFolder(); }, CommandToWxId(ID_OPEN_IMAGE_FOLDER));
  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) {
    const int job = main->liveFrame && FolderHooks().liveJob ? FolderHooks().liveJob(main->liveFrame) : kLiveJobNone;
    if (job == kLiveJobRecording)
      OpenRecordFolder();
    else if (job == kLiveJobTimeLapse)
      OpenImageFolder();
    else
      main->DropDownToolbarMenu(kTargetGoButtonId);
  }, CommandToWxId(kTargetGoButtonId));

  // Camera panels' requests go to the live window, which knows the camera.
  BindWindowMessage(main, WM_CAMERA_COMMAND, [main](uintptr_t wp, intptr_t) {
    if (!main->liveFrame) return intptr_t(0);
    wxCommandEvent command(wxEVT_MENU, CommandToWxId(static_cast<int>(wp)));
    command.SetEventObject(main);
    main->liveFrame->GetEventHandler()->ProcessEvent(command);
    return intptr_t(0);
  });
  for (unsigned message : {WM_CAMERA_OVERLAY, WM_CAMERA_RESOLUTION, WM_CAMERA_FLIP}) {
    BindWindowMessage(main, message, [main, message](uintptr_t wp, intptr_t lp) {
      return main->liveFrame ? SendWindowMessage(main->liveFrame, message, wp, lp) : intptr_t(0);
    });
  }
  BindWindowMessage(main, WM_VIDEO_OVERLAY, [main](uintptr_t wp, intptr_t lp) {
    if (main->liveFrame) PostWindowMessage(main->liveFrame, WM_VIDEO_OVERLAY, wp, lp);
    return intptr_t(0);
  });

  // A network camera's still: the live window opens it; the block is freed
  // in every case.
  BindWindowMessage(main, WM_CAPTURED_FRAME, [main](uintptr_t wp, intptr_t lp) {
    if (main->liveFrame) return SendWindowMessage(main->liveFrame, WM_CAPTURED_FRAME, wp, lp);
    FreeCapturedFrame(reinterpret_cast<CapturedFrameBlock*>(wp));
    return intptr_t(0);
  });

  BindWindowMessage(main, WM_SER_POSITION, [main](uintptr_t wp, intptr_t lp) {
    if (main->StatusBar())
      main->StatusBar()->SetPaneText(
          kPaneSerFrame, wxString::Format("%d / %d", static_cast<int>(static_cast<intptr_t>(wp)) + 1, static_cast<int>(lp)));
    return intptr_t(0);
  });

  // A double click on a status pane arrives as a command with the pane's
  // id; the frame asks for the pane's own command.
  for (const StatusPaneAction& a : kStatusPaneActions) {
    const int command = a.command;
    main->Bind(wxEVT_MENU, [main, command](wxCommandEvent&) {
      main->GetEventHandler()->AddPendingEvent(wxCommandEvent(wxEVT_MENU, CommandToWxId(command)));
    }, CommandToWxId(a.pane));
  }
  // A right click on a pane: its popup at the clicked point; the commands
  // go through the frame to the active view.
  BindWindowMessage(main, CMFCStatusBarMoreClick::kStatusContextMenuMessage, [main](uintptr_t wp, intptr_t lp) {
    if (!main->StatusBar()) return intptr_t(0);
    std::unique_ptr<wxMenu> menu(LoadStatusPaneMenu(*main, static_cast<int>(wp)));
    if (!menu) return intptr_t(0);
    const wxPoint at(static_cast<int16_t>(lp & 0xFFFF), static_cast<int16_t>((lp >> 16) & 0xFFFF));
    main->PopupMenu(menu.get(), main->ScreenToClient(main->StatusBar()->ClientToScreen(at)));
    return intptr_t(0);
  });

  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) { CloseAllFrames(*main, nullptr); }, CommandToWxId(ID_CLOSE_ALL));
  BindWindowMessage(main, WM_CLOSE_OTHER_FRAMES, [main](uintptr_t wp, intptr_t) {
    CloseAllFrames(*main, reinterpret_cast<wxWindow*>(wp));
    return intptr_t(0);
  });

  // Open Video and the URL stream.
  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) {
    const std::string filter = OpenVideoFilter(main->IsAstronomy(), lirrak_string("ids_corvalux_videofile"),
                                               lirrak_string("ids_corvalux_allfile"));
    wxFileDialog dialog(main, wxString(), wxString(), wxString(), wxString::FromUTF8(filter),
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return;
    OpenVideoPath(*main, dialog.GetPath().utf8_string(), [](const std::string& path) {
      if (CScopeApp* app = CScopeApp::Instance()) app->OpenFileInFrame(path);
    });
  }, CommandToWxId(ID_OPEN_VIDEO));
  main->Bind(wxEVT_UPDATE_UI, [main](wxUpdateUIEvent& e) { e.Enable(!main->liveFrame); },
             CommandToWxId(ID_OPEN_VIDEO));

  // Open Broadcast: the engine asks for the address.
  main->Bind(wxEVT_MENU, [main](wxCommandEvent&) {
    char16_t address[2048] = {};
    if (!framix_openbroadcat(GetWindowHandle(main), address, 2048)) return;
    address[2047] = 0;
    char16_t* copy = DupWideText(address);
    if (copy && !OpenInNewLiveFrame(*main, 1, WM_OPEN_BROADCAST, reinterpret_cast<uintptr_t>(copy), 0))
      FreeWideText(copy);
  }, CommandToWxId(ID_OPEN_BROADCAST));
  main->Bind(wxEVT_UPDATE_UI, [main](wxUpdateUIEvent& e) { e.Enable(!main->liveFrame); },
             CommandToWxId(ID_OPEN_BROADCAST));

  // Start Broadcast belongs to the live window; without one it is shown
  // disabled under its start text.
  main->Bind(wxEVT_MENU, [main](wxCommandEvent& e) {
    if (main->liveFrame) main->liveFrame->GetEventHandler()->ProcessEvent(e);
  }, CommandToWxId(ID_START_BROADCAST));
  main->Bind(wxEVT_UPDATE_UI, [main](wxUpdateUIEvent& e) {
    if (main->liveFrame && main->liveFrame->GetEventHandler()->ProcessEvent(e)) return;
    e.SetText(Text("ids_corvalux_video_startbroadcast"));
    e.Enable(false);
  }, CommandToWxId(ID_START_BROADCAST));

  // Capture Image (F8) belongs to the live window, also while an image
  // window is in front; without one it is shown disabled.
  main->Bind(wxEVT_MENU, [main](wxCommandEvent& e) {
    if (main->liveFrame) main->liveFrame->GetEventHandler()->ProcessEvent(e);
  }, CommandToWxId(ID_CAPTURE_IMAGE));
  main->Bind(wxEVT_UPDATE_UI, [main](wxUpdateUIEvent& e) {
    if (main->liveFrame && main->liveFrame->GetEventHandler()->ProcessEvent(e)) return;
    e.Enable(false);
  }, CommandToWxId(ID_CAPTURE_IMAGE));

  // The toolbar's boxes.
  if (wxComboBox* combo = main->MagnificationCombo()) {
    combo->Bind(wxEVT_COMBOBOX, [main, combo](wxCommandEvent&) {
      const int index = combo->GetSelection();
      if (index == wxNOT_FOUND) return;
      // The last item ("NA") and anything past the table mean none.
      const int32_t current = index < 1024 && index + 1 < static_cast<int>(combo->GetCount())
                                  ? index
                                  : -1;
      if (ListHooks().setCurrentMagnification) ListHooks().setCurrentMagnification(current);
      if (main->liveFrame) PostWindowMessage(main->liveFrame, WM_MAGNIFICATION_CHANGED, 0, 1);
      if (MdiDocumentFrame* active = main->ActiveDocument()) active->SetFocus();
    });
  }
  if (wxComboBox* combo = main->UnitCombo()) {
    combo->Bind(wxEVT_COMBOBOX, [main, combo](wxCommandEvent&) {
      const int index = combo->GetSelection();
      if (index == wxNOT_FOUND) return;
      if (ListHooks().setCurrentUnit) ListHooks().setCurrentUnit(index);
      if (MdiDocumentFrame* active = main->ActiveDocument()) active->SetFocus();
    });
  }
  if (wxComboBox* combo = main->TargetCombo()) {
    combo->Bind(wxEVT_COMBOBOX, [main, combo](wxCommandEvent&) {
      const int index = combo->GetSelection();
      // The last item is "NA"; so is no selection.
      std::string name = "NA";
      if (index != wxNOT_FOUND && index + 1 < static_cast<int>(combo->GetCount()))
        name = combo->GetString(static_cast<unsigned>(index)).utf8_string();
      if (!main->Settings().registryKey.empty())
        if (auto key = reg::Key::Create("Software\\" + main->Settings().registryKey + "\\" +
                                        main->Settings().profileName + "\\Settings"))
          key->SetString("Target", name);
      if (ListHooks().setCurrentTarget) ListHooks().setCurrentTarget(name);
    });
  }
}

void CMainFrame::AttachCamera(uintptr_t engineHandle, void* camera, int32_t kind, int32_t fbs,
                              const CameraModelRecord* model) {
  if (auto* bar = dynamic_cast<CameraSideBarView*>(FindPane(kCameraPaneId)))
    bar->AttachCamera(engineHandle, camera, kind, fbs != 0, model);
  if (!settings_.astronomy) return;
  histogramCamera_ = camera;
  histogramCameraKind_ = kind;
  // Only an SDK camera delivers histograms; any other attach or a detach
  // empties the pane.
  if (auto* pane = dynamic_cast<LiveCameraPane*>(FindPane(kHistogramPaneId)))
    pane->AttachCamera(kind == 1 ? static_cast<IVexolar*>(camera) : nullptr, kind);
}

void CMainFrame::SetCameraBusy(bool set, uint32_t bits) {
  if (auto* bar = dynamic_cast<CameraSideBarView*>(FindPane(kCameraPaneId))) bar->SetBusy(set, bits);
}

void CMainFrame::OnNetParaChanged(int32_t id, int32_t value) {
  if (auto* bar = dynamic_cast<CameraSideBarView*>(FindPane(kCameraPaneId))) bar->OnNetParaChanged(id, value);
}
void CMainFrame::CloseAllDocuments(wxWindow* keep) { CloseAllFrames(*this, keep); }
