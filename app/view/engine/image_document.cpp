/*
 * Carries a document from opening through its saves to the question asked on closing, with
 * dialogs, layers and captions reached through the host. Every save goes through SaveImageCore,
 * whose result bits say whether the picture, the layers or both were written; the modified flags
 * are cleared from those bits. A first save makes the new file the document's own, while a copy
 * saved elsewhere leaves the document as it was. When several views close, PromptSaveAll must run
 * first, because it leaves its answer in a global that DocAskSaveModified reads for each view.
 */
#include "app/view/engine/image_document.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

// Shared by all views: PromptSaveAll writes it and DocAskSaveModified acts on it. With
// kSaveChoiceNone each document asks its own question.
int32_t SaveAllChoice = kSaveChoiceNone;

namespace {

// Answers and styles of the host's questions (the message-box values).
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;
constexpr uint32_t kYesNoCancel = 0x3;
constexpr uint32_t kYesNo = 0x4;
constexpr uint32_t kIconQuestion = 0x20;
constexpr uint32_t kIconWarning = 0x30;

bool IsZvq(const std::string& path) { return PathMatchesSpec(path, "*.zvq"); }
bool IsFitsName(const std::string& path) { return PathMatchesSpec(path, "*.fit") || PathMatchesSpec(path, "*.fits"); }

// The callbacks hold the host by reference, so the context must not outlive it. The layer data
// goes into the caller's `blob`, which has to stay alive as long as the context is used.
SaveCoreContext CoreContext(const ImageDocument& doc, DocumentHost& host, std::vector<uint8_t>& blob) {
  SaveCoreContext ctx;
  ctx.astronomy = doc.astronomy;
  ctx.shapeCount = host.ShapeCount();
  blob = host.LayerBlob();
  ctx.layerBlob = blob;
  ctx.remindNotOwnFormat = host.RemindNotOwnFormat();
  ctx.runReminder = [&host] { return host.RunReminder(); };
  ctx.showError = [&host](const char* key, const std::vector<std::string>& args) { host.ShowError(key, args); };
  ctx.busy = [&host](bool on) { host.Busy(on); };
  return ctx;
}

// The one way into SaveImageCore for all saves here. The blob is a local of this function, so it
// outlasts the context during the call.
int Core(ImageDocument& doc, DocumentHost& host, const std::string& path, PackedDib* image, SaveOptions* options) {
  std::vector<uint8_t> blob;
  const SaveCoreContext ctx = CoreContext(doc, host, blob);
  return SaveImageCore(path, image, options, ctx);
}

// Bit 2 stands for the picture and bit 1 for the layers, as Mark reads them. Either one counts as
// saved: 1, 2 and 3 pass, 4 does not.
bool Saved(int r) { return (r & 3) != 0; }

// After a save that wrote the shown file: clears the modified bits the
// result covers and updates the caption when a bit changed.
void Mark(ImageDocument& doc, DocumentHost& host, int r) {
  // The caption is built after the bit is cleared, or it would keep its star. With r = 3 and both
  // parts modified it may be sent twice, first still starred for the layers, then plain.
  if ((r & 2) && doc.kind == 0 && (doc.flags & kFlagImageModified)) {
    doc.flags &= ~kFlagImageModified;
    host.TitleChanged(DocCaption(doc, host));
  }
  if ((r & 1) && (doc.flags & kFlagLayersModified)) {
    doc.flags &= ~kFlagLayersModified;
    host.TitleChanged(DocCaption(doc, host));
  }
}

// Leaves the modified flags alone, so callers run Mark first; the caption sent here then shows the
// new name with the right star.
void Adopt(ImageDocument& doc, DocumentHost& host, const std::string& path) {
  doc.hasFile = 1;
  doc.path = path;
  host.TitleChanged(DocCaption(doc, host));
}

// Fractions are cut off, 2500.7 becoming 2500. Anything below 1, above the int32 range or not a
// number is stored as 0, which the save dialog is then told is an unknown resolution.
void SetGrabResolution(PackedDib* image, double resolution) {
  const int32_t value = resolution >= 1 && resolution <= double(INT32_MAX) ? int32_t(resolution) : 0;
  image->biXPelsPerMeter = value;
  image->biYPelsPerMeter = value;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Uses the overload that does not throw: a path that cannot be checked counts as absent.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(path), ec);
}

// Before a save replaces the shown file whose layers could not be read: the
// user decides whether they may go. True to go on writing.
bool MayDropUnreadableLayers(ImageDocument& doc, DocumentHost& host, const std::string& target) {
  // Only a save onto the shown file can destroy the unreadable layers, so any other target passes
  // without a question.
  if (!(doc.flags & kFlagLayersUnreadable) || target != doc.path) return true;
  return host.Ask("ids_corvalux_droplayers", target, kYesNo | kIconWarning) == kIdYes;
}

// After a save: once the shown file has been written, it holds what the view
// holds, and nothing unreadable is left in it.
void Written(ImageDocument& doc, const std::string& target) {
  // Compares with doc.path, so a caller that adopts a new file must set the path before calling
  // this.
  if (target == doc.path) doc.flags &= ~kFlagLayersUnreadable;
}

}  // namespace

ImageDocument::~ImageDocument() { Release(); }

// The pointer is nulled after the free, so a second call, such as the destructor's after an
// explicit release, frees nothing twice. hasFile is not reset here; DocOpenImageFile sets it right
// afterwards.
void ImageDocument::Release() {
  std::free(image);
  image = nullptr;
  CloseSerFile(&ser);
  path.clear();
  flags = 0;
  captureInfo = SaveOptions{};
}

// Takes ownership of `dib`, which must come from malloc because it is released with free. Passing
// the image already held has to return early, or the document would keep a pointer to freed
// memory.
void ImageDocument::SetImage(PackedDib* dib) {
  if (dib == image) return;
  std::free(image);
  image = dib;
}

// ---------------------------------------------------------------- open

int DocOpenImageFile(ImageDocument& doc, DocumentHost& host, const std::string& path) {
  // The old document is released before the new file is read, so a failed open cannot fall back to
  // it: the error is shown, the frame is closed and 0 returned. An empty path returns before
  // anything is touched.
  if (path.empty()) return 0;
  doc.Release();
  doc.hasFile = 1;
  doc.path = path;
  host.TitleChanged(DocCaption(doc, host));

  OpenedImage opened;
  OpenImageForView(path, doc.astronomy, &opened);
  if (!opened.result) {
    host.ShowOpenError(opened.errorKey, opened.errorText);  // every failure is told, naming the file
    host.CloseFrame();
    return 0;
  }
  switch (opened.kind) {
    case OpenedKind::kSer:
      doc.ser = opened.ser;
      opened.ser.file = -1;  // the document owns the descriptor now
      doc.SetImage(opened.TakeImage());
      host.ImageInstalled(true);
      doc.flags |= kFlagFileWithoutLayers;
      host.SerOpened(doc.ser.index, doc.ser.header.frameCount);
      break;
    case OpenedKind::kZvq:
      doc.SetImage(opened.TakeImage());
      // Kept so that DocSave and DocSaveToFile write the file back in the variant it was opened
      // with.
      doc.zvqCompress = opened.ownFormatVariant;
      // Layers the file holds but that cannot be read: the picture opens,
      // the user is told, and the file is not written over unasked.
      if (!opened.layerErrorKey.empty()) {
        host.ShowLayerError(opened.layerErrorKey);
        doc.flags |= kFlagLayersUnreadable;
      } else if (!opened.layerBlob.empty() && !host.InstallLayers(opened.layerBlob)) {
        doc.flags |= kFlagLayersUnreadable;  // the layer library told why
      }
      // Asked after InstallLayers, so that the calibration of layers just installed can count. A
      // value of 0 or less leaves the resolution unchanged.
      if (host.LayerCalibration() > 0) doc.resolution = host.LayerCalibration();
      host.ImageInstalled(true);
      break;
    case OpenedKind::kFits:
    case OpenedKind::kLibrary:
    default:
      // Kept for later saves: DocSave starts from these options, DocSaveAs copies the capture data
      // out of them, and their format id decides whether the file may be written back.
      doc.captureInfo = opened.captureInfo;
      doc.SetImage(opened.TakeImage());
      host.ImageInstalled(true);
      doc.flags |= kFlagFileWithoutLayers;
      break;
  }
  host.AddToRecentFiles(path);
  host.RefreshCameraList();
  host.OpenedWithUndo(path);
  return 1;
}

// ---------------------------------------------------------------- state

bool DocIsLayersModified(const ImageDocument& doc, DocumentHost& host) {
  // For a file that came without layers, the flag alone is not enough: if no layer is left in the
  // view, there is nothing to store and the document does not count as changed. Astronomy
  // documents never report layer changes.
  if (doc.astronomy) return false;
  if (!(doc.flags & kFlagLayersModified)) return false;
  return !(doc.flags & kFlagFileWithoutLayers) || host.LayerCount() > 0;
}

bool DocNeedsSaving(const ImageDocument& doc, DocumentHost& host) {
  return (doc.flags & kFlagImageModified) || DocIsLayersModified(doc, host);
}

std::string DocCaption(const ImageDocument& doc, DocumentHost& host) {
  std::string caption = FileNameOf(doc.path);
  if (DocNeedsSaving(doc, host)) caption += "*";
  return caption;
}

// ---------------------------------------------------------------- saves

int DocSave(ImageDocument& doc, DocumentHost& host) {
  // Returns 0 only when a save failed or was cancelled. A live view returns 1 whatever came of its
  // dialog, and so do the cases below where there is nothing to write.
  if (doc.kind == 1 || doc.kind == 2) {
    DocSaveLiveFrameAs(doc, host);
    return 1;
  }
  if (doc.captureInfo.image.formatId == kReadOnlyFormatId) return 1;
  if (doc.astronomy && IsZvq(doc.path)) return 1;
  if (!doc.image) return 1;
  // Three cases need a new target: the view has no file, the file's format is not the own format
  // although shapes exist, or the file holds layers that could not be read.
  if (doc.path.empty() || !doc.hasFile || (!doc.astronomy && !IsZvq(doc.path) && host.ShapeCount() > 0) ||
      (doc.flags & kFlagLayersUnreadable))
    return DocSaveAs(doc, host);

  // Works on a copy, so the settings made for this save do not change the stored capture data.
  SaveOptions options = doc.captureInfo;
  options.ownFormatVariant = doc.zvqCompress;
  options.ownFormatQuality = 75;
  options.keepResolution = 1;
  options.image.errorText[0] = 0;
  const int r = Core(doc, host, doc.path, doc.image, &options);
  if (!Saved(r)) return 0;
  Mark(doc, host, r);
  Written(doc, doc.path);
  return 1;
}

// Repeats the dialog for as long as the core answers kSaveReselect, with fresh options each round
// so that nothing from a rejected choice carries over. Returns 0 on cancel or failure, and 1 when
// saved or when there is no image.
int DocSaveAs(ImageDocument& doc, DocumentHost& host) {
  if (!doc.image) return 1;
  const int resolutionKnown =
      doc.fromCapture && doc.image->biXPelsPerMeter > 0 && doc.image->biYPelsPerMeter > 0 ? 1 : 0;
  std::string chosen;
  int r = 0;
  for (;;) {
    SaveOptions options;
    options.image = ImageOptions{};
    // The dialog starts at the shown file, whatever format it was last saved
    // in; only a picture of a format that is never written back gets no name.
    chosen = doc.path;
    if (doc.captureInfo.image.formatId == kReadOnlyFormatId) chosen.clear();
    if (!host.ShowSaveAsDialog(doc.image, &chosen, &options, host.ShapeCount() > 0, resolutionKnown)) return 0;
    // Only the capture data is carried over field by field. Copying the whole structure would
    // overwrite the format and settings just chosen in the dialog.
    const ImageOptions& info = doc.captureInfo.image;
    if (info.capturePresent) {
      options.image.capturePresent = info.capturePresent;
      options.image.exposureNumerator = info.exposureNumerator;
      options.image.exposureDenominator = info.exposureDenominator;
      std::memcpy(options.image.captureTime, info.captureTime, sizeof info.captureTime);
      std::memcpy(options.image.cameraModel, info.cameraModel, sizeof info.cameraModel);
      options.pixelSizeX = doc.captureInfo.pixelSizeX;
      options.pixelSizeY = doc.captureInfo.pixelSizeY;
      options.binning = doc.captureInfo.binning;
    }
    std::memcpy(options.image.captureBytes, info.captureBytes, sizeof info.captureBytes);
    // Asked once the target is known and before anything is written. Refusing ends the command
    // instead of showing the dialog again.
    if (!MayDropUnreadableLayers(doc, host, chosen)) return 0;
    r = Core(doc, host, chosen, doc.image, &options);
    if (r == kSaveCancelled) return 0;
    if (r != kSaveReselect) break;
  }
  if (!Saved(r)) return 0;
  // The modified mark belongs to the shown file: a copy written elsewhere
  // leaves it (the shown file still lacks the changes); writing over the
  // shown file, or a first save that the view adopts, clears it.
  const bool adopt = !doc.hasFile;
  // `adopt` was taken before Adopt sets hasFile. The order matters: Mark clears the flags, Adopt
  // then sends the caption with the new path, and Written compares against that path.
  if (adopt || chosen == doc.path) Mark(doc, host, r);
  if (adopt) Adopt(doc, host, chosen);
  Written(doc, chosen);
  host.AddToRecentFiles(chosen);
  host.RefreshCameraList();
  return 1;
}

// Saves a single frame grabbed before the dialog opens, so the picture written is the one from the
// moment of the command. The frame belongs to this function, so the loop leaves by break, never by
// return, to reach the free at the end. The document's path and flags stay untouched.
void DocSaveLiveFrameAs(ImageDocument& doc, DocumentHost& host) {
  PackedDib* frame = host.GrabCurrentFrame();
  if (!frame) return;
  const double resolution = host.LiveResolution();
  SetGrabResolution(frame, resolution);
  int r = 0;
  std::string chosen;
  for (;;) {
    SaveOptions options;
    options.resolution = resolution;
    chosen.clear();
    if (!host.ShowSaveAsDialog(frame, &chosen, &options, host.ShapeCount() > 0, frame->biXPelsPerMeter > 0)) break;
    r = Core(doc, host, chosen, frame, &options);
    if (r == kSaveCancelled) break;
    if (r != kSaveReselect) break;
  }
  if (Saved(r)) {
    host.AddToRecentFiles(chosen);
    host.RefreshCameraList();
  }
  std::free(frame);
}

// A live view saves a grabbed frame, which is freed here. A view without a file, or an astronomy
// one, gets a generated name; any other is saved over its own file by DocSave, which may still
// open the dialog.
void DocQuickSave(ImageDocument& doc, DocumentHost& host) {
  if (doc.kind == 1 || doc.kind == 2) {
    PackedDib* frame = host.GrabCurrentFrame();
    if (!frame) return;
    const double resolution = host.LiveResolution();
    SetGrabResolution(frame, resolution);
    DocQuickSaveImage(doc, host, frame, resolution);
    std::free(frame);
    return;
  }
  if (!doc.hasFile || doc.astronomy)
    DocQuickSaveImage(doc, host, doc.image, doc.resolution);
  else
    DocSave(doc, host);
}

// Does not take ownership of `image`. It gives up silently when there is no image, no file name
// can be made, the rename is cancelled or the edited name is empty.
void DocQuickSaveImage(ImageDocument& doc, DocumentHost& host, PackedDib* image, double resolution) {
  if (!image) return;
  CompleteColourCount(image);
  SaveOptions options;
  options.resolution = resolution;
  options.keepResolution = 1;
  const std::string folder = host.QuickSaveFolder();
  std::string path;
  if (!MakeCaptureFileName(&path, folder, doc.createdTime, host.ShapeCount() > 0 ? 1 : 0, 0, doc.untitledNumber,
                           &options.image))
    return;
  if (host.ShowQuickSaveRename()) {
    const size_t slash = path.rfind('/');
    const std::string dir = path.substr(0, slash);
    std::string name = path.substr(slash + 1);
    std::string ext;
    // Splits at the last dot, so "a.b.tif" is offered as name "a.b" and extension "tif".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
      ext = name.substr(dot + 1);
      name.resize(dot);
    }
    if (!host.RenameQuickSave(&name, &ext)) return;
    // The edited name stays a name in the quick-save folder.
    for (char& c : name)
      if (c == '/') c = '_';
    for (char& c : ext)
      if (c == '/') c = '_';
    if (name.empty()) return;
    // A name edited to "a/b" with extension "tif" ends up as "a_b.tif" in the same folder; an
    // empty extension adds no dot.
    path = dir + "/" + name + (ext.empty() ? "" : "." + ext);
  }
  const int r = Core(doc, host, path, image, &options);
  if (!Saved(r)) return;
  if (doc.kind == 0 && image == doc.image && !doc.hasFile) {
    // Only a save that becomes the view's file clears its mark; a quick save
    // of a view that already has a file is a copy.
    Mark(doc, host, r);
    Adopt(doc, host, path);
  }
  host.AddToRecentFiles(path);
  host.RefreshCameraList();
}

// With a `path` the picture goes there and the view adopts that file. Without one it goes to the
// view's own file, or to a .zvq file beside it when shapes exist that the current format is not
// used for. Missing options are replaced by the stored capture data.
int DocSaveToFile(ImageDocument& doc, DocumentHost& host, const std::string* path, const SaveOptions* given) {
  SaveOptions options = given ? *given : doc.captureInfo;
  options.ownFormatVariant = doc.zvqCompress;
  options.ownFormatQuality = 75;
  // The picture's resolution (its calibration) goes into the file as with
  // Save: a batch save asks nothing that could leave it out.
  options.keepResolution = 1;
  options.image.errorText[0] = 0;
  std::string target;
  bool adopt = path != nullptr;
  if (path) {
    target = *path;
  } else {
    target = doc.path;
    if (host.ShapeCount() > 0 && !IsZvq(target)) {
      const size_t slash = target.rfind('/');
      const size_t dot = target.rfind('.');
      // The dot must come after the last slash, or a folder name would be cut: "/a/cell.tif"
      // becomes "/a/cell.zvq", while "/a.b/cell" becomes "/a.b/cell.zvq".
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) target.resize(dot);
      target += ".zvq";
      // Only this derived name is checked for an existing file, since the user never chose it. A
      // path passed in by the caller is not asked about.
      if (FileExists(target) &&
          host.Ask("ids_corvalux_savedlg_replace", target, kYesNo | kIconWarning) != kIdYes)
        return 0;
      // The layers now live in the own-format file: the view shows that one.
      adopt = true;
    }
  }
  if (!doc.image) return 0;
  if (!MayDropUnreadableLayers(doc, host, target)) return 0;
  const int r = Core(doc, host, target, doc.image, &options);
  if (!Saved(r)) return 0;
  // No comparison with doc.path is needed as in DocSaveAs: the target is either the shown file
  // already or is adopted just below.
  Mark(doc, host, r);
  if (adopt) {
    doc.hasFile = 1;
    doc.path = target;
  }
  Written(doc, target);
  host.TitleChanged(DocCaption(doc, host));
  return 1;
}

// Returns 1 when closing may go on and 0 when it must stop, which includes a save that failed or
// was cancelled. An answer already given for all views replaces the question.
int DocAskSaveModified(ImageDocument& doc, DocumentHost& host) {
  const bool image = (doc.flags & kFlagImageModified) != 0;
  const bool layers = DocIsLayersModified(doc, host);
  if (!image && !layers) return 1;
  switch (SaveAllChoice) {
    case kSaveChoiceYes:
    case kSaveChoiceYesToAll:
      return DocSave(doc, host) ? 1 : 0;
    case kSaveChoiceCancel:
      return 0;  // Cancel in the prompt cancels the close
    case kSaveChoiceNo:
    case kSaveChoiceNoToAll:
    // The batch save has already run in PromptSaveAll by now, so a view that still has changes is
    // not asked again.
    case kSaveChoiceBatchSave:
      return 1;
    default:
      break;
  }
  const char* key = image && layers ? "ids_corvalux_saveboth" : image ? "ids_corvalux_saveimage"
                                                                      : "ids_corvalux_savelayer";
  host.ActivateFrame();
  const int answer = host.Ask(key, doc.path, kYesNoCancel | kIconQuestion);
  // Any answer other than Yes or No, such as a dismissed box, counts as Cancel and keeps the
  // document open.
  if (answer == kIdYes) return DocSave(doc, host) ? 1 : 0;
  if (answer == kIdNo) return 1;
  return 0;
}

// ---------------------------------------------------------------- enable rules

bool DocCanSave(const ImageDocument& doc, DocumentHost& host) {
  if (doc.kind == 3) return false;
  if (doc.kind == 1 || doc.kind == 2) return host.CanCaptureImage();
  if (doc.captureInfo.image.formatId == kReadOnlyFormatId) return false;
  const bool imageModified = (doc.flags & kFlagImageModified) != 0;
  if (doc.astronomy) return !IsFitsName(doc.path) && doc.image && imageModified;
  // Changed layers alone enable Save only for the own format. For other files the picture itself
  // must have changed, and layers are saved through Save As.
  if (IsZvq(doc.path)) return imageModified || DocIsLayersModified(doc, host);
  return doc.image && imageModified;
}

bool DocCanSaveAs(const ImageDocument& doc, DocumentHost& host) {
  if (doc.kind == 3) return false;
  if (doc.kind == 1 || doc.kind == 2) return host.CanCaptureImage();
  return doc.image != nullptr;
}

bool DocCanQuickSave(const ImageDocument& doc, DocumentHost& host) {
  if (doc.kind == 3) return false;
  if (doc.kind == 1 || doc.kind == 2) return host.CanCaptureImage();
  const bool imageModified = (doc.flags & kFlagImageModified) != 0;
  // Without a file, a quick save creates one, so either kind of change is enough. With a file it
  // acts as Save, and shapes on a file of another format disable it because DocSave would have to
  // open the dialog.
  if (!doc.hasFile) return imageModified || DocIsLayersModified(doc, host);
  if (doc.captureInfo.image.formatId == kReadOnlyFormatId) return false;
  if (doc.astronomy) return imageModified;
  if (!IsZvq(doc.path) && host.ShapeCount() > 0) return false;
  return imageModified || DocIsLayersModified(doc, host);
}

// ---------------------------------------------------------------- several views

int BatchSave(const std::vector<SaveableView*>& views, const std::function<std::optional<std::string>()>& askFolder,
              CaptureNamingSettings& naming) {
  // The folder is asked for at most once, and only if a changed view has no file. Cancelling that
  // question saves nothing at all, not even the views that do have files, and the result is then
  // 0.
  if (views.empty()) return 1;
  bool untitled = false;
  for (SaveableView* v : views)
    if (v->NeedsSaving() && !v->HasFile()) {
      untitled = true;
      break;
    }
  if (untitled) {
    // A missing callback counts as a cancelled folder dialog.
    const std::optional<std::string> folder = askFolder ? askFolder() : std::nullopt;
    if (folder) {
      for (SaveableView* v : views) {
        if (!v->NeedsSaving()) continue;
        if (v->HasFile()) {
          v->SaveToFile(nullptr, nullptr);
          continue;
        }
        SaveOptions options;
        std::string path;
        // A view for which no name can be made is skipped and stays modified, so the final check
        // reports it.
        if (!MakeCaptureFileName(&path, *folder, v->CreatedTime(), v->HasMeasurementObjects() ? 1 : 0, 0,
                                 v->UntitledNumber(), &options.image, naming))
          continue;
        v->SaveToFile(&path, &options);
      }
    }
  } else {
    for (SaveableView* v : views)
      if (v->NeedsSaving()) v->SaveToFile(nullptr, nullptr);
  }
  // Success is judged by the views' state, not by the single save results: one view that still
  // needs saving makes the answer 0.
  for (SaveableView* v : views)
    if (v->NeedsSaving()) return 0;
  return 1;
}

int PromptSaveAll(const std::vector<SaveableView*>& views, const std::function<int32_t()>& runPrompt,
                  const std::function<std::optional<std::string>()>& askFolder, CaptureNamingSettings& naming) {
  int count = 0;
  for (SaveableView* v : views)
    if (v->NeedsSaving()) ++count;
  // With at most one changed view no common question is needed. Resetting the choice matters,
  // since an answer left from an earlier round would otherwise decide for that view in
  // DocAskSaveModified.
  if (count <= 1) {
    SaveAllChoice = kSaveChoiceNone;
    return 1;
  }
  int32_t choice = runPrompt ? runPrompt() : kSaveChoiceCancel;
  // The range test relies on kSaveChoiceYes being the lowest and kSaveChoiceBatchSave the highest
  // valid answer. Anything outside, like a missing prompt, becomes Cancel, so nothing is discarded
  // by accident.
  if (choice < kSaveChoiceYes || choice > kSaveChoiceBatchSave) choice = kSaveChoiceCancel;
  SaveAllChoice = choice;
  if (choice == kSaveChoiceCancel) return 0;
  // Only the batch choice saves here. The other answers return 1 and take effect later, when each
  // view calls DocAskSaveModified.
  if (choice == kSaveChoiceBatchSave) return BatchSave(views, askFolder, naming);
  return 1;
}
