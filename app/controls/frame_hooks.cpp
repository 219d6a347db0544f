#include "app/controls/frame_hooks.h"

#include <cstdlib>
#include <cstring>

namespace {

LiveFrameFactory& Factory() {
  static LiveFrameFactory factory;
  return factory;
}

LiveFolderHooks& FolderHooks() {
  static LiveFolderHooks hooks;
  return hooks;
}

CloseAllHooks& CloseHooks() {
  static CloseAllHooks hooks;
  return hooks;
}

ColourCompositeHandler& CompositeHandler() {
  static ColourCompositeHandler handler;
  return handler;
}

DyeListHooks& DyeHooks() {
  static DyeListHooks hooks;
  return hooks;
}

ExportAllHooks& ExportHooks() {
  static ExportAllHooks hooks;
  return hooks;
}

std::vector<std::function<void(FrameHost&)>>& Binders() {
  static std::vector<std::function<void(FrameHost&)>> binders;
  return binders;
}

MosaicHooks& Mosaic() {
  static MosaicHooks hooks;
  return hooks;
}

ImageWindowRoad& Road() {
  static ImageWindowRoad road;
  return road;
}

MeasureCommandHooks& MeasureHooks() {
  static MeasureCommandHooks hooks;
  return hooks;
}

LiveSourceAccess& SourceAccess() {
  static LiveSourceAccess access;
  return access;
}

}  // namespace

void RegisterLiveFrameFactory(LiveFrameFactory factory) { Factory() = std::move(factory); }
void RegisterLiveFolderHooks(LiveFolderHooks hooks) { FolderHooks() = std::move(hooks); }
void SetCloseAllHooks(CloseAllHooks hooks) { CloseHooks() = std::move(hooks); }
void RegisterColourCompositeHandler(ColourCompositeHandler handler) { CompositeHandler() = std::move(handler); }
void RegisterDyeListHooks(DyeListHooks hooks) { DyeHooks() = std::move(hooks); }
void RegisterExportAllHooks(ExportAllHooks hooks) { ExportHooks() = std::move(hooks); }
void RegisterFrameCommandBinder(std::function<void(FrameHost&)> binder) { Binders().push_back(std::move(binder)); }
void RegisterMosaicHooks(MosaicHooks hooks) { Mosaic() = std::move(hooks); }
void SetMeasureCommandHooks(MeasureCommandHooks hooks) { MeasureHooks() = std::move(hooks); }
const MeasureCommandHooks& GetMeasureCommandHooks() { return MeasureHooks(); }
void RegisterLiveSourceAccess(LiveSourceAccess access) { SourceAccess() = std::move(access); }
const LiveSourceAccess& TheLiveSourceAccess() { return SourceAccess(); }
FramixHandle LiveCaptureHandle(wxWindow* live) {
  return live && SourceAccess().handle ? SourceAccess().handle(live) : 0;
}
void SetImageWindowRoad(ImageWindowRoad road) { Road() = std::move(road); }
const ImageWindowRoad& TheImageWindowRoad() { return Road(); }

const LiveFrameFactory& TheLiveFrameFactory() { return Factory(); }
const LiveFolderHooks& TheLiveFolderHooks() { return FolderHooks(); }
const CloseAllHooks& TheCloseAllHooks() { return CloseHooks(); }
const ColourCompositeHandler& TheColourCompositeHandler() { return CompositeHandler(); }
const DyeListHooks& TheDyeListHooks() { return DyeHooks(); }
const ExportAllHooks& TheExportAllHooks() { return ExportHooks(); }
const std::vector<std::function<void(FrameHost&)>>& TheFrameCommandBinders() { return Binders(); }
const MosaicHooks& TheMosaicHooks() { return Mosaic(); }

char16_t* DupWideText(std::u16string_view text) {
  auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  copy[text.size()] = 0;
  return copy;
}

void FreeWideText(char16_t* text) { std::free(text); }

const char* VideoOpenFailedKey(int32_t hresult) {
  switch (static_cast<uint32_t>(hresult)) {
    case 0x80040216u:
      return "ids_corvalux_filenofound";
    case 0x8004022Fu:
    case 0x80040240u:
    case 0x80040265u:
      return "ids_corvalux_videofile_format";
    default:
      return "ids_corvalux_videofile_startfail";
  }
}

wxString VideoOpenFailedText(const wxString& text, const wxString& name) {
  // Some translations carry the file name in the sentence itself; a "%s"
  // left in the text would otherwise reach the user as it stands.
  if (text.Find("%s") != wxNOT_FOUND && text.Freq('%') == 1) return wxString::Format(text, name);
  return wxString::Format("%s: %s", text, name);
}

