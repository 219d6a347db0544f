/*
 * Keeps the hooks that other libraries register and hands them to the frame, and builds the texts
 * that go with live sources. Registration and lookup meet in one slot per hook type, so a getter's
 * reference also shows a later registration. Registering again replaces the earlier hook, except
 * for command binders, which accumulate. Until something is registered a slot holds an empty hook,
 * which callers must test before calling.
 */
#include "app/controls/frame_hooks.h"

#include <cstdlib>
#include <cstring>

namespace {

// Each hook is kept once for the run, in a slot of its own type.
template <class Hook>
Hook& Slot() {
  // Built on first use, so registration during static initialisation works in whatever order the
  // libraries start. Two hooks of the same type would share this one object.
  static Hook hook;
  return hook;
}

using Binders = std::vector<std::function<void(FrameHost&)>>;

}  // namespace

void RegisterLiveFrameFactory(LiveFrameFactory factory) { Slot<LiveFrameFactory>() = std::move(factory); }
void RegisterLiveFolderHooks(LiveFolderHooks hooks) { Slot<LiveFolderHooks>() = std::move(hooks); }
void SetCloseAllHooks(CloseAllHooks hooks) { Slot<CloseAllHooks>() = std::move(hooks); }
void RegisterColourCompositeHandler(ColourCompositeHandler handler) { Slot<ColourCompositeHandler>() = std::move(handler); }
void RegisterDyeListHooks(DyeListHooks hooks) { Slot<DyeListHooks>() = std::move(hooks); }
void RegisterExportAllHooks(ExportAllHooks hooks) { Slot<ExportAllHooks>() = std::move(hooks); }
// Appends, so binders stay in registration order and one registered twice is listed twice.
void RegisterFrameCommandBinder(std::function<void(FrameHost&)> binder) { Slot<Binders>().push_back(std::move(binder)); }
void RegisterMosaicHooks(MosaicHooks hooks) { Slot<MosaicHooks>() = std::move(hooks); }
void SetMeasureCommandHooks(MeasureCommandHooks hooks) { Slot<MeasureCommandHooks>() = std::move(hooks); }
const MeasureCommandHooks& GetMeasureCommandHooks() { return Slot<MeasureCommandHooks>(); }
void RegisterLiveSourceAccess(LiveSourceAccess access) { Slot<LiveSourceAccess>() = std::move(access); }
const LiveSourceAccess& TheLiveSourceAccess() { return Slot<LiveSourceAccess>(); }
FramixHandle LiveCaptureHandle(wxWindow* live) {
  // The handle function is tested first because calling an empty std::function throws.
  return live && Slot<LiveSourceAccess>().handle ? Slot<LiveSourceAccess>().handle(live) : 0;
}
void SetImageWindowRoad(ImageWindowRoad road) { Slot<ImageWindowRoad>() = std::move(road); }
const ImageWindowRoad& TheImageWindowRoad() { return Slot<ImageWindowRoad>(); }

const LiveFrameFactory& TheLiveFrameFactory() { return Slot<LiveFrameFactory>(); }
const LiveFolderHooks& TheLiveFolderHooks() { return Slot<LiveFolderHooks>(); }
const CloseAllHooks& TheCloseAllHooks() { return Slot<CloseAllHooks>(); }
const ColourCompositeHandler& TheColourCompositeHandler() { return Slot<ColourCompositeHandler>(); }
const DyeListHooks& TheDyeListHooks() { return Slot<DyeListHooks>(); }
const ExportAllHooks& TheExportAllHooks() { return Slot<ExportAllHooks>(); }
const std::vector<std::function<void(FrameHost&)>>& TheFrameCommandBinders() { return Slot<Binders>(); }
const MosaicHooks& TheMosaicHooks() { return Slot<MosaicHooks>(); }

char16_t* DupWideText(std::u16string_view text) {
  // One extra unit holds the terminator: "abc" takes 8 bytes. malloc here must stay paired with
  // the free in FreeWideText.
  auto* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
  if (!copy) return nullptr;
  std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  copy[text.size()] = 0;
  return copy;
}

void FreeWideText(char16_t* text) { std::free(text); }

const char* VideoOpenFailedKey(int32_t hresult) {
  // Failure codes are negative as int32_t; the cast lets -2147220970 match 0x80040216u.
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
  // Also taken when the text has a second percent sign, as in "50% of %s", which Format would
  // misread. Here the text is only an argument, so its percent signs stay literal.
  return wxString::Format("%s: %s", text, name);
}

