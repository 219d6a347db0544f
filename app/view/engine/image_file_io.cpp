/*
 * Opens image files into packed DIBs, saves them back, and works out the names and filters of the
 * save dialog. The path's extension and the edition pick the reader or writer, with the image-file
 * library as the general fallback. For the dialog, BuildSaveFilterList makes the filters,
 * PrepareFilterPatterns turns them into uppercase pattern strings, and the later functions take
 * that vector with a 1-based filter index, so both must come from the same list. Opening reports
 * through the fields of OpenedImage, while saving returns a code and shows its errors through the
 * context's callback.
 */
#include "app/view/engine/image_file_io.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/services/app_documents.h"
#include "app/services/capture_naming.h"
#include "app/services/image_path_check.h"
#include "app/view/engine/dib_utils.h"
#include "app/view/engine/fits_file.h"
#include "app/view/engine/zvq_file.h"
#include "platform/win/utf16.h"

namespace {

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which the bytes of a UTF-8 name are where char is
  // signed; hence the cast.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::string Trim(const std::string& s) {
  // The kept text is the half-open range [b, e). A string of blanks ends with b == e and gives an
  // empty result.
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}
// A bounded copy of a fixed text field that may lack its terminator.
std::string FieldText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

}  // namespace

// Without a capture record the options stay as they were; nothing is cleared. The format id and
// the other save settings are never touched. Both memcpy calls take their size from the
// destination, so the source fields must be at least as large.
void CopyCaptureInfo(SaveOptions* options, const CaptureInfo* info) {
  if (!options || !info || !info->present) return;
  options->image.capturePresent = info->present;
  options->image.exposureNumerator = info->exposureNumerator;
  options->image.exposureDenominator = info->exposureDenominator;
  std::memcpy(options->image.captureTime, info->captureTime, sizeof options->image.captureTime);
  std::memcpy(options->image.cameraModel, info->cameraModel, sizeof options->image.cameraModel);
  options->binning = info->binning;
  options->pixelSizeX = info->pixelSizeX;
  options->pixelSizeY = info->pixelSizeY;
}

// Carries over just the capture fields of another set of options, under the same rule: a record
// without capture data changes nothing, and the target keeps its own format and resolution
// settings.
void CopyCaptureRecord(SaveOptions* options, const SaveOptions* record) {
  if (!options || !record || !record->image.capturePresent) return;
  options->image.capturePresent = record->image.capturePresent;
  options->image.exposureNumerator = record->image.exposureNumerator;
  options->image.exposureDenominator = record->image.exposureDenominator;
  std::memcpy(options->image.captureTime, record->image.captureTime, sizeof options->image.captureTime);
  std::memcpy(options->image.cameraModel, record->image.cameraModel, sizeof options->image.cameraModel);
  options->binning = record->binning;
  options->pixelSizeX = record->pixelSizeX;
  options->pixelSizeY = record->pixelSizeY;
}

// ---------------------------------------------------------------- open

OpenedImage::~OpenedImage() {
  // The image must come from malloc. After TakeImage the pointer is null and free does nothing.
  std::free(image);
  CloseSerFile(&ser);
}

// Ownership passes to the caller, who must free the result. A second call returns null.
PackedDib* OpenedImage::TakeImage() {
  PackedDib* p = image;
  image = nullptr;
  return p;
}

// Expects a fresh OpenedImage: result, kind and captureInfo are reset here, but an image or error
// text already held is not. Each early return leaves result at 0, so a caller tests result first
// and then looks for errorKey or errorText, both of which can be empty.
void OpenImageForView(const std::string& path, bool astronomy, OpenedImage* out) {
  out->result = 0;
  out->kind = OpenedKind::kNone;
  out->captureInfo = SaveOptions{};
  if (path.empty()) return;
  // Never handed to a reader: a pipe or device would block it, and no
  // picture is larger than the cap. (A missing file goes on: each reader
  // has its own words for it.)
  const ImagePathProblem problem = CheckImagePath(path, astronomy);
  if (problem == ImagePathProblem::kNotRegularFile || problem == ImagePathProblem::kTooLarge) {
    out->errorKey = ImagePathProblemKey(problem);
    return;
  }

  if (astronomy && PathMatchesSpec(path, "*.ser")) {
    // Set before the open, so a failed open still tells the caller which kind of file was tried.
    out->kind = OpenedKind::kSer;
    const int code = OpenSerFile(path, &out->ser);
    if (code != kSerOpened) {
      out->errorKey = code == kSerInvalid       ? "ids_layerdll_errorfile"
                      : code == kSerUnsupported ? "ids_unsupport_format"
                                                : "ids_layerdll_openfail";
      return;
    }
    // Frame 0 becomes the view's first image. On success the reader stays open in out->ser, so
    // that further frames can be read.
    out->image = ReadSerFrame(&out->ser, 0);
    if (!out->image) {
      CloseSerFile(&out->ser);
      return;
    }
    out->noLayers = true;
    out->result = 1;
    return;
  }
  // Unlike the SER branch, kind is set only after a successful read, because a failure here falls
  // through to the library.
  if (astronomy && (PathMatchesSpec(path, "*.fit") || PathMatchesSpec(path, "*.fits"))) {
    if (PackedDib* dib = ReadFitsImage(path)) {
      out->kind = OpenedKind::kFits;
      out->image = dib;
      out->noLayers = true;
      out->result = 1;
      return;
    }
    // Not a FITS file the reader takes: the image-file library may know it.
  }
  // In the astronomy edition a .zvq path skips this branch and goes to the library.
  if (!astronomy && PathMatchesSpec(path, "*.zvq")) {
    out->kind = OpenedKind::kZvq;
    ZvqContents contents;
    std::string error;
    if (!ReadZvqFile(path, &contents, &error)) {
      out->errorText = error;
      return;
    }
    out->image = contents.TakeImage();
    out->ownFormatVariant = contents.variant;
    // Layer trouble does not fail the open. The picture is still delivered with result 1, and
    // layerErrorKey tells separately why the layers are absent.
    if (contents.layers == LayerBlobStatus::kValid) out->layerBlob = std::move(contents.layerBlob);
    if (contents.layers == LayerBlobStatus::kDamaged) out->layerErrorKey = "ids_layerdll_errordata";
    if (contents.layers == LayerBlobStatus::kUnknownSignature) out->layerErrorKey = "ids_layerdll_errorfile";
    out->result = out->image ? 1 : 0;
    return;
  }
  out->kind = OpenedKind::kLibrary;
  // The library fills captureInfo.image with the format and capture data, and on failure leaves
  // its reason there as wide text.
  PackedDib* library = Pixstore_Open(path.c_str(), &out->captureInfo.image);
  if (!library) {
    out->errorText = Utf8FromWide(out->captureInfo.image.errorText);
    return;
  }
  out->image = ConvertImageToDib(library);
  if (!out->image) return;
  out->noLayers = true;
  out->result = 1;
}

// ---------------------------------------------------------------- save

void CompleteColourCount(PackedDib* image) {
  // In a DIB of 8 bits or fewer, a zero colour count means the full palette. Writing the number
  // out, such as 256 for 8 bits, spares later code that special case. Deeper images keep their
  // zero.
  if (!image || image->biClrUsed != 0) return;
  if (image->biBitCount == 1) image->biClrUsed = 2;
  else if (image->biBitCount == 4) image->biClrUsed = 16;
  else if (image->biBitCount == 8) image->biClrUsed = 256;
}

// Returns kSaveImageAndLayers for the own format and kSaveImage for a picture alone; cancel,
// reselect and failure have their own codes. The caller's image keeps its completed colour count
// afterwards, but its resolution is put back.
int SaveImageCore(const std::string& path, PackedDib* image, SaveOptions* options, const SaveCoreContext& ctx) {
  auto fail = [&](const char* key, std::vector<std::string> args) {
    if (ctx.showError) ctx.showError(key, args);
    return kSaveFailed;
  };
  if (!image || path.empty()) return fail("ids_corvalux_savefilefail2", {path});
  SaveOptions scratch;
  // A null options pointer is allowed: defaults stand in, and what the library writes into them is
  // dropped.
  if (!options) options = &scratch;
  CompleteColourCount(image);

  if (PathMatchesSpec(path, "*.zvq")) {
    ZvqSaveOptions zvq;
    zvq.ownFormatVariant = options->ownFormatVariant;
    zvq.ownFormatQuality = options->ownFormatQuality;
    // Shapes always make a block; none means it could not be built (more
    // than the format's 4 GiB, or no memory), and a file without it would
    // lose them while the save said the layers were kept.
    if (ctx.shapeCount > 0 && ctx.layerBlob.empty())
      return fail("ids_corvalux_savefilefail1", {path, "the layers are too large to be stored"});
    std::string error;
    if (WriteZvqFile(ctx.layerBlob, image, path, zvq, &error)) return kSaveImageAndLayers;
    // The writer's reason (a folder that takes no file, a full disk, a
    // picture the format cannot hold) is told as the library's is.
    if (!error.empty()) return fail("ids_corvalux_savefilefail1", {path, error});
    return fail("ids_corvalux_savefilefail2", {path});
  }
  // A .fit name outside the astronomy edition is not taken here and goes on to the library below.
  if (PathMatchesSpec(path, "*.fits") || (ctx.astronomy && PathMatchesSpec(path, "*.fit"))) {
    double exposure = 0;
    std::string instrument;
    float psx = 0, psy = 0;
    int32_t binning = 0;
    // Without a capture record the writer gets zeros and an empty instrument name. With one, an
    // exposure of 1/50 becomes 0.02; a numerator or denominator of zero or less leaves it at 0.
    if (options->image.capturePresent) {
      const ImageOptions& o = options->image;
      if (o.exposureNumerator > 0 && o.exposureDenominator > 0)
        exposure = double(o.exposureNumerator) / double(o.exposureDenominator);
      instrument = FieldText(o.cameraModel, sizeof o.cameraModel);
      psx = options->pixelSizeX;
      psy = options->pixelSizeY;
      binning = options->binning;
    }
    // Success is 0 here, the reverse of the ZVQ and library writers.
    if (WriteFitsImage(path, image, exposure, instrument, psx, psy, binning) == 0) return kSaveImage;
    return fail("ids_corvalux_savefilefail2", {path});
  }

  // Reached only for library formats, since the ZVQ and FITS branches have returned by now.
  // Answers other than 2 and 3 go on with the save.
  if (ctx.shapeCount > 0 && ctx.remindNotOwnFormat && ctx.runReminder) {
    const int choice = ctx.runReminder();
    if (choice == 3) return kSaveReselect;
    if (choice == 2) return kSaveCancelled;
  }
  // The image belongs to the caller, so its resolution is zeroed only for the duration of the
  // write and restored whether or not the write succeeds.
  const int32_t xRes = image->biXPelsPerMeter, yRes = image->biYPelsPerMeter;
  if (!options->keepResolution) image->biXPelsPerMeter = image->biYPelsPerMeter = 0;
  // Cleared first so that text left from an earlier call is not shown as the reason for this
  // failure.
  options->image.errorText[0] = 0;
  const int ok = SaveImageFile(path, image, &options->image, ctx.busy);
  image->biXPelsPerMeter = xRes;
  image->biYPelsPerMeter = yRes;
  if (ok) return kSaveImage;
  // Forces a terminator, because the conversion below reads up to one.
  options->image.errorText[std::size(options->image.errorText) - 1] = 0;
  const std::string error = Utf8FromWide(options->image.errorText);
  if (!error.empty()) return fail("ids_corvalux_savefilefail1", {path, error});
  return fail("ids_corvalux_savefilefail2", {path});
}

// ---------------------------------------------------------------- save dialog rules

std::string SaveFilterList::Wildcard() const {
  // Joins descriptions and patterns alternately, as in "A (*.a)|*.a|B (*.b)|*.b", with no bar at
  // the end.
  std::string w;
  for (const SaveFilter& f : filters) {
    if (!w.empty()) w += '|';
    w += f.description + "|" + f.patterns;
  }
  return w;
}

// The order is fixed: library formats by id, the edition's own entry, all supported, all files.
// The count leaves out the last one, so two library formats give five filters and a count of 4. A
// null image yields just the three closing entries.
SaveFilterList BuildSaveFilterList(const PackedDib* image, bool astronomy, const std::string& allSupportedText,
                                   const std::string& allFilesText) {
  SaveFilterList list;
  std::string all;
  auto addAll = [&](const std::string& patterns) {
    if (!all.empty()) all += ';';
    all += patterns;
  };
  for (int32_t id = 0; id <= 17; ++id) {
    ImageOptions probe{};
    probe.formatId = id;
    // Asks the library whether it can write this very image in the format, so the list varies with
    // the picture.
    if (!image || !Pixstore_CanSave(image, &probe)) continue;
    const PixstoreFmtInfo* info = Pixstore_GetFmtInfo(id);
    if (!info) continue;
    std::string patterns;
    for (const PixstoreExtFmt* e = Pixstore_ExtFmt(); e && e->extension; ++e) {
      if (e->id != id) continue;
      if (!patterns.empty()) patterns += ';';
      patterns += "*." + Utf8FromWide(e->extension);
    }
    if (patterns.empty()) continue;
    list.filters.push_back({Utf8FromWide(info->name) + " (" + patterns + ")", patterns});
    addAll(patterns);
    ++list.count;
  }
  if (astronomy)
    list.filters.push_back({"FITS (*.fit;*.fits)", "*.fit;*.fits"});
  else
    list.filters.push_back({"ZVQ (*.zvq)", "*.zvq"});
  // Must run before the next push_back, while back() is still the edition's own entry.
  addAll(list.filters.back().patterns);
  ++list.count;
  list.filters.push_back({allSupportedText, all});
  ++list.count;
  list.filters.push_back({allFilesText, "*.*"});
  return list;
}

// Compares the text after each pattern's first dot, ignoring case: "jpeg" is found in
// "*.JPG;*.JPEG" at the second piece. An empty list is still examined once, as one empty piece,
// and so matches any extension; callers that don't want this test for empty first. "*" is compared
// literally, not as a wildcard.
int ExtensionInFilter(const std::string& extension, const std::string& patterns) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    const std::string pattern = patterns.substr(start, end - start);
    const size_t dot = pattern.find('.');
    const std::string text = dot == std::string::npos ? pattern : pattern.substr(dot + 1);
    if (text.empty() || EqualsNoCaseAscii(text, extension)) return 1;
    start = end + 1;
  }
  return 0;
}

// Stops at the count, which drops the all-files entry. Positions are kept, so index i here is
// dialog filter i + 1.
std::vector<std::string> PrepareFilterPatterns(const SaveFilterList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.count && size_t(i) < list.filters.size(); ++i)
    out.push_back(Upper(list.filters[size_t(i)].patterns));
  return out;
}

namespace {
// Falls back to filter 1 when no pattern holds the extension, so the result can always be handed
// to the dialog.
int FirstFilterWith(const std::vector<std::string>& patterns, const std::string& ext) {
  for (size_t i = 0; i < patterns.size(); ++i)
    if (ExtensionInFilter(ext, patterns[i])) return int(i) + 1;
  return 1;
}
// "*.TIF;*.TIFF" gives "TIF", and "*.*" gives "*", which callers that build names must reject.
std::string FirstPatternExtension(const std::string& patterns) {
  std::string first = patterns.substr(0, patterns.find(';'));
  const size_t dot = first.find('.');
  return dot == std::string::npos ? std::string() : first.substr(dot + 1);
}
}  // namespace

// A proposed name settles the matter alone: if it has no extension, filter 1 is chosen and the two
// fallback extensions are not consulted. With a blank name, the default extension goes before the
// last one used.
int SelectDefaultFilter(const std::vector<std::string>& patterns, const std::string& proposedName,
                        const std::string& defaultExtension, const std::string& lastSaveExtension) {
  const std::string name = Trim(proposedName);
  if (!name.empty()) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return 1;
    return FirstFilterWith(patterns, Upper(name.substr(dot + 1)));
  }
  const std::string ext = !defaultExtension.empty() ? defaultExtension : lastSaveExtension;
  if (ext.empty()) return 1;
  return FirstFilterWith(patterns, Upper(ext));
}

int32_t SelectedFormatOfFilter(const std::vector<std::string>& patterns, int filterIndex) {
  if (filterIndex < 1 || size_t(filterIndex) > patterns.size()) return 0;
  const std::string ext = FirstPatternExtension(patterns[size_t(filterIndex - 1)]);
  // The own format is tested first because its id is not looked up in the library's extension
  // table.
  if (EqualsNoCaseAscii(ext, "zvq")) return kOwnFormatId;
  return FindFormatByExtension(ext);
}

std::string FirstExtensionOfFilter(const std::vector<std::string>& patterns, int filterIndex) {
  if (filterIndex < 1 || size_t(filterIndex) > patterns.size()) return {};
  return Lower(FirstPatternExtension(patterns[size_t(filterIndex - 1)]));
}

// Renames the typed file when the type changes. With "*.JPG;*.JPEG" chosen, "shot.png" and "shot"
// both become "shot.jpg", while "shot.jpeg" stays. Any directory part is dropped from the result.
std::string FileNameForType(const std::string& fieldText, const std::vector<std::string>& patterns,
                            int filterIndex) {
  std::string name = fieldText;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty()) return name;
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : Upper(name.substr(dot + 1));
  if (filterIndex < 1 || size_t(filterIndex) > patterns.size()) return name;
  const std::string& list = patterns[size_t(filterIndex - 1)];
  if (list.empty() || ExtensionInFilter(ext, list)) return name;
  const std::string first = FirstPatternExtension(list);
  // A filter without a concrete extension ("*.*") leaves the name alone
  // rather than appending a wildcard to it.
  if (first.empty() || first.find_first_of("*?") != std::string::npos) return name;
  if (dot != std::string::npos) name.resize(dot);
  return name + "." + Lower(first);
}

// Here the typed extension wins over the chosen type: "a.png" under a JPG filter keeps its name
// and moves the index to the PNG filter. An unknown extension is taken as part of the name and
// added to, not replaced, so "shot.v2" becomes "shot.v2.jpg". A path ending in a slash comes back
// unchanged.
SaveNameChoice ReconcileSaveName(const std::string& path, const std::vector<std::string>& patterns, int filterIndex) {
  SaveNameChoice out{path, filterIndex};
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (start >= path.size()) return out;
  const size_t dot = path.rfind('.');
  // The dot must lie after the first character of the file name and have text behind it, so dots
  // in folder names, ".png" and "scan." all count as having no extension.
  const bool hasExt = dot != std::string::npos && dot > start && dot + 1 < path.size();
  if (hasExt) {
    const std::string ext = Upper(path.substr(dot + 1));
    // Single-format filters come before the list of all of them, so the
    // first filter that holds the extension names its format.
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (patterns[i].empty() || !ExtensionInFilter(ext, patterns[i])) continue;
      out.filterIndex = int(i) + 1;
      return out;
    }
    // The FITS writer takes a .fits name in either edition, whatever type
    // is chosen (only the astronomy edition lists it): the content follows
    // the name already.
    if (ext == "FITS") return out;
  }
  if (filterIndex < 1 || size_t(filterIndex) > patterns.size()) return out;
  const std::string first = FirstPatternExtension(patterns[size_t(filterIndex - 1)]);
  if (first.empty() || first.find_first_of("*?") != std::string::npos) return out;
  // A trailing dot is not kept before the added extension.
  std::string base = path;
  // Turns "scan." into "scan.jpg" instead of "scan..jpg".
  if (!base.empty() && base.back() == '.') base.pop_back();
  out.path = base + "." + Lower(first);
  return out;
}

// The folder is cut off first, so a dot in its name cannot pass for an extension. "IMG.TIF" gives
// "tif"; a name with no dot, or only a leading one, gives an empty string.
std::string SaveExtensionToRemember(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return Lower(name.substr(dot + 1));
}
