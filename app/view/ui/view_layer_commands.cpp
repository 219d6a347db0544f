/*
 * Carries out a view's layer, export and file commands, and renders pictures with their
 * measurements drawn in. RunLayerCommand gathers the facts, checks the enable rule and dispatches.
 * The image and spreadsheet exports go through CScopeView::RenderWithLayers, which picks or grabs
 * the source, asks the export options and lets RenderPicture draw; the caller then owns a malloc
 * block to free or pass on. Replaceable hooks for the path chooser and the HTML viewer sit in
 * function-local statics, and InstallViewCommandServices registers the shape clipboard and the
 * export over the open windows.
 */
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "app/layers/engine/layer_blob.h"
#include "app/layers/engine/layer_document.h"
#include "app/layers/engine/measure_export.h"
#include "app/layers/ui/wx_layer_canvas.h"
#include "app/resources/menus/frame_menus.h"
#include "app/services/app_lists.h"
#include "app/controls/frame_host.h"
#include "app/controls/save_file_dialog.h"
#include "app/view/ui/export_options_dialog.h"
#include "app/controls/frame_hooks.h"
#include "app/view/ui/clipboard_picture.h"
#include "app/services/app_services.h"
#include "app/services/capture_naming.h"
#include "app/view/engine/image_file_io.h"
#include "app/view/ui/browse_view.h"
#include "app/view/ui/dib_draw.h"
#include "app/view/ui/image_windows.h"
#include "app/view/ui/live_frame.h"
#include "app/view/ui/scope_frame.h"
#include "app/view/ui/scope_view.h"
#include "app/view/ui/view_clipboard.h"
#include "app/view/ui/view_commands_ui.h"
#include "platform/lirrak/lirrak.h"
#include "platform/ui/message_box.h"
#include "platform/ui/open_folder.h"

namespace {

int32_t Rows(const PackedDib* d) { return d->biHeight < 0 ? -d->biHeight : d->biHeight; }

// Without application services the default is returned, so the exports also work when views run
// alone.
int32_t ProfileInt(const char* section, const char* name, int32_t def) {
  AppServices* app = TheAppServices();
  return app ? app->Profile().GetInt(section, name, def) : def;
}

wxString Text(const char* key) { return wxString::FromUTF8(lirrak_string(key)); }

// The label font of exported pictures as the export options keep it.
ExportLabelFont StoredExportLabelFont() {
  ExportLabelFont f;
  // Stored values outside the range are pulled to its nearest end: a size of 100 becomes 72, a
  // size of 3 becomes 8, and a weight of 5 becomes 2.
  f.size = std::clamp(ProfileInt("ExportOptions", "fontsize", 20), 8, 72);
  f.weight = std::clamp(ProfileInt("ExportOptions", "fontweight", 1), 0, 2);
  return f;
}

// Asks the export options before measurements are drawn into pictures,
// unless the user chose not to be asked: the label font from now on, and
// (mode 0) whether the calibration goes along. False on Cancel.
bool AskExportOptions(int32_t mode, int* includeCalibration, ExportLabelFont* font) {
  *font = StoredExportLabelFont();
  // The font already holds the stored values here and includeCalibration keeps what the caller
  // set, so skipping the dialog still leaves both usable.
  if (ProfileInt("ExportOptions", "ShowDlg", 1) == 0) return true;
  AppServices* app = TheAppServices();
  CExportOptionsDlg dialog(FrameHost::Instance(), mode, includeCalibration, app ? app->Profile() : AppProfile());
  if (dialog.ShowModal() != wxID_OK) return false;
  font->size = dialog.FontSize();
  font->weight = dialog.FontWeight();
  return true;
}

// Pictures are released with std::free by their holders, so a vector's bytes are copied into a
// malloc block. Null means an empty input or a failed allocation.
PackedDib* MallocCopy(const std::vector<uint8_t>& block) {
  if (block.empty()) return nullptr;
  auto* dib = static_cast<PackedDib*>(std::malloc(block.size()));
  if (dib) std::memcpy(dib, block.data(), block.size());
  return dib;
}

// Encodes a 24-bit DIB as PNG bytes. The result is empty for a null picture, another bit depth or
// a failed encoding, so the caller has to expect an empty vector.
std::vector<uint8_t> PngOf(const PackedDib* dib) {
  std::vector<uint8_t> png;
  if (!dib || dib->biBitCount != 24) return png;
  const int32_t w = dib->biWidth, h = Rows(dib);
  wxImage image(w, h, false);
  if (!image.IsOk()) return png;
  // DIB rows are padded to a multiple of four bytes: 5 pixels are 15 bytes of colour but take 16.
  // The wxImage buffer has no padding, so rgb simply runs on from row to row.
  const uint64_t stride = DibStride(w, 24);
  const uint8_t* bits = DibBits(dib);
  unsigned char* rgb = image.GetData();
  for (int32_t y = 0; y < h; ++y) {
    // The DIB is read bottom-up and wxImage wants the top row first: with h = 3, y = 0 takes
    // stored row 2. The bytes are also swapped, from blue-green-red to red-green-blue.
    const uint8_t* row = bits + uint64_t(h - 1 - y) * stride;
    for (int32_t x = 0; x < w; ++x, rgb += 3) {
      rgb[0] = row[x * 3 + 2];
      rgb[1] = row[x * 3 + 1];
      rgb[2] = row[x * 3 + 0];
    }
  }
  // wxImage can write PNG once a handler is registered. The lookup avoids adding a second one, and
  // wxImage takes ownership of the handler.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryOutputStream out;
  if (!image.SaveFile(out, wxBITMAP_TYPE_PNG)) return png;
  png.resize(out.GetSize());
  out.CopyTo(png.data(), png.size());
  return png;
}

// Draws a picture with the layers at 1:1: the layer selection's zoom is set
// to 1/1 and its scroll offset to (0, 0) while it draws (labels would land
// at the view's scroll offset otherwise), and both are put back after.
// `origin` is the picture's top-left in the layers' coordinates (a live
// frame cropped to a selection).
PackedDib* RenderPicture(CScopeView& view, const PackedDib* source, POINT origin, const ExportLabelFont& font) {
  const int32_t w = source->biWidth, h = Rows(source);
  wxBitmap bitmap(w, h, 24);
  if (!bitmap.IsOk()) return nullptr;
  {
    // The inner scope ends the memory DC, which releases the bitmap, before ConvertToImage reads
    // it below.
    wxMemoryDC mem(bitmap);
    if (!mem.IsOk()) return nullptr;
    const RECT whole{0, 0, w, h};
    DrawDib(source, mem, &whole, &whole);
    LayerDocument* layers = view.layers.get();
    if (layers && layers->selection && layers->GetShapeCount() > 0) {
      LayerSelection& sel = *layers->selection;
      const int32_t num = sel.zoomNumerator, den = sel.zoomDenominator, sx = sel.scrollX, sy = sel.scrollY;
      sel.zoomNumerator = sel.zoomDenominator = 1;
      sel.scrollX = sel.scrollY = 0;
      layers->dirty = 1;
      // Shifts the layers so that the crop's corner lands on the bitmap's corner: with an origin
      // of (100, 50), a shape point at (120, 80) is drawn at (20, 30).
      mem.SetDeviceOrigin(-origin.x, -origin.y);
      {
        WxLayerCanvas canvas(mem, false);
        PaintLayersGdi(layers, &canvas, true, font.size, font.weight);
      }
      sel.zoomNumerator = num;
      sel.zoomDenominator = den;
      sel.scrollX = sx;
      sel.scrollY = sy;
      layers->dirty = 1;
    }
  }
  // The new block knows nothing of the source's resolution, so both header fields are copied over
  // below.
  PackedDib* out = MallocCopy(DibBlockFromImage(bitmap.ConvertToImage()));
  if (!out) return nullptr;
  out->biXPelsPerMeter = source->biXPelsPerMeter;
  out->biYPelsPerMeter = source->biYPelsPerMeter;
  return out;
}

double LiveCalibration(LiveSession& live) {
  int32_t binning[2] = {1, 1};
  live.GetLiveBinning(binning);
  return GetMagnificationScale(MagnificationSlots(TheAppLists().Magnification()), TheAppLists().CurrentMagnification(),
                               binning[0], binning[1]);
}

// The path's extension is lowered but the argument is not, so `extension` must be given in lower
// case with its dot: "Sheet.CSV" matches ".csv".
bool HasExtension(const std::string& path, const char* extension) {
  const std::string e = std::filesystem::path(path).extension().string();
  std::string lower(e);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower == extension;
}

// Empty until SetSpreadsheetPathChooser fills it; while it is empty, WriteSpreadsheet asks with
// AskSpreadsheetPath.
SpreadsheetPathChooser& Chooser() {
  static SpreadsheetPathChooser chooser;
  return chooser;
}

// Asks where the sheet goes and writes it; then opens it when the export
// options say so.
void WriteSpreadsheet(wxWindow* parent, const std::vector<const Shape*>& shapes,
                      const std::vector<PackedDib*>& pictures, bool calibrated) {
  std::string path;
  bool csv = false;
  // A cancelled dialog and an empty path both end the export without a message.
  if (!(Chooser() ? Chooser()(parent, path, csv) : AskSpreadsheetPath(parent, path, csv)) || path.empty()) return;
  wxBusyCursor wait;
  const MeasurementSheet sheet = BuildMeasurementSheet(shapes, calibrated);
  std::string error;
  bool ok;
  if (csv) {
    ok = WriteSheetCsv(sheet, path, &error);
  } else {
    std::vector<SheetPicture> png;
    // Pictures go into the workbook alone, so the PNG encoding is skipped for CSV. The size is
    // passed along with the bytes.
    for (const PackedDib* p : pictures) png.push_back({PngOf(p), p->biWidth, Rows(p)});
    ok = WriteSheetXlsx(sheet, png, path, &error);
  }
  if (!ok) {
    ShowMessageBox(parent, Text("ids_noexcel") + "\n" + wxString::FromUTF8(error), wxString(), MB_ICONWARNING);
    return;
  }
  // Opened for the user when the export options say so (not without the
  // application: tests and tools run the views alone).
  AppServices* app = TheAppServices();
  if (app && app->Profile().IsSet() && ProfileInt("ExportOptions", "OpenAfterExport", 1))
    OpenExportedFile(parent, path);
}

void ExportToImage(CScopeView& view) {
  double calibration = 0;
  // Null covers a cancelled options dialog as well as a failed rendering, so nothing is reported.
  PackedDib* picture = view.RenderWithLayers(&calibration, 0);
  if (!picture) return;
  CScopeFrame* frame = NewImageFrame(FrameHost::Instance());
  // Without a frame to take the picture it has to be freed here; otherwise it is handed to
  // InitNewImage and not touched again.
  if (!frame) {
    std::free(picture);
    return;
  }
  // Only what describes the capture goes along (exposure, time, camera,
  // pixel size, binning): the source file's format and its options belong
  // to that file, and the new picture's saves choose theirs by name.
  frame->view.InitNewImage(picture, nullptr, 0, 0, view.captureInfo.get(), view.fromCapture, calibration);
}

void ExportToSpreadsheet(CScopeView& view) {
  LayerDocument* layers = view.layers.get();
  // This export covers the current layer alone, whereas ExportAll collects the shapes of every
  // layer in a window.
  if (!layers || !layers->currentLayer || layers->currentLayer->ShapeCount() == 0) return;
  double calibration = 0;
  PackedDib* picture = view.RenderWithLayers(&calibration, 1);
  if (!picture) return;
  // The pointers are borrowed from the layer and are gathered after the rendering, so the options
  // dialog has closed by then.
  std::vector<const Shape*> shapes;
  for (const auto& s : layers->currentLayer->shapes) shapes.push_back(s.get());
  WriteSpreadsheet(&view, shapes, {picture}, IsExportCalibrated(*layers));
  std::free(picture);
}

std::vector<CScopeView*> ExportAllViews() {
  std::vector<CScopeView*> out;
  for (CScopeView* v : CScopeView::OpenViews().Views())
    if (v && (v->kind == kViewImage || v->kind == kViewSer)) out.push_back(v);
  return out;
}

void ExportAll() {
  std::vector<CScopeView*> views = ExportAllViews();
  if (views.empty()) return;
  // The windows agree on having a resolution (the command's rule): the
  // first one says for all.
  const CScopeView& first = *views.front();
  int resolution = first.resolution > 0 || (first.image && first.image->biXPelsPerMeter > 0) ? 1 : 0;
  ExportLabelFont font;
  // The options are asked once for the whole batch. Passing the font to RenderWithLayers below
  // keeps it from asking again for each window.
  if (!AskExportOptions(1, &resolution, &font)) return;
  std::vector<PackedDib*> pictures;
  std::vector<const Shape*> shapes;
  bool calibrated = false;
  for (CScopeView* v : views) {
    if (!v->layers || v->layers->GetShapeCount() == 0) continue;
    double c = 0;
    PackedDib* p = v->RenderWithLayers(&c, 1, &font);
    // A window whose rendering fails adds neither its picture nor its shapes, and the export goes
    // on with the next one.
    if (!p) continue;
    pictures.push_back(p);
    calibrated = IsExportCalibrated(*v->layers);
    for (const auto& l : v->layers->layers)
      for (const auto& s : l->shapes) shapes.push_back(s.get());
  }
  if (!shapes.empty()) WriteSpreadsheet(FrameHost::Instance(), shapes, pictures, calibrated);
  // WriteSpreadsheet leaves the pictures with the caller, so they are freed here whether or not a
  // sheet was written.
  for (PackedDib* p : pictures) std::free(p);
}

// A small window with what the system knows of the file.
void ShowFileProperties(wxWindow* parent, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path p(path);
  wxDialog dialog(parent, wxID_ANY, Text("ids_file_properties"));
  auto* grid = new wxFlexGridSizer(2, 6, 12);
  auto row = [&](const char* key, const wxString& value) {
    grid->Add(new wxStaticText(&dialog, wxID_ANY, Text(key)));
    grid->Add(new wxStaticText(&dialog, wxID_ANY, value));
  };
  row("ids_name", wxString::FromUTF8(p.filename().string()));
  row("ids_file_folder", wxString::FromUTF8(p.parent_path().string()));
  // The error_code overloads do not throw; a file that cannot be read shows "-" instead. A later
  // successful call clears ec, so a failed size does not hide the date.
  const uintmax_t size = fs::file_size(p, ec);
  row("ids_file_size", ec ? wxString("-") : wxString::Format("%llu", static_cast<unsigned long long>(size)));
  const auto written = fs::last_write_time(p, ec);
  wxString when = "-";
  if (!ec) {
    // The file clock may count from another epoch than the system clock, so the file's age is
    // carried over: a file written 90 seconds ago becomes the system time now minus 90 seconds.
    const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        written - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
    const std::time_t t = std::chrono::system_clock::to_time_t(system);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    when = text;
  }
  row("ids_file_modified", when);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 1, wxALL | wxEXPAND, 12);
  top->Add(dialog.CreateButtonSizer(wxOK), 0, wxALL | wxEXPAND, 8);
  dialog.SetSizerAndFit(top);
  dialog.ShowModal();
}

void RunLayerCommand(CScopeView& view, int id) {
  const ViewCommandFacts facts = GatherViewCommandFacts(view);
  // The update handler applies the same rule to the menu item, but the view may have changed
  // since, so it is checked again with fresh facts.
  if (!IsLayerCommandEnabled(id, facts)) return;
  CLayer* layer = view.layers ? view.layers->currentLayer : nullptr;
  switch (id) {
    case ID_ZORDER_TOP: if (layer) layer->BringToTop(); break;
    case ID_ZORDER_BOTTOM: if (layer) layer->SendToBottom(); break;
    case ID_ZORDER_UP: if (layer) layer->MoveUp(); break;
    case ID_ZORDER_DOWN: if (layer) layer->MoveDown(); break;
    case ID_EXPORT_IMAGE: ExportToImage(view); break;
    case ID_EXPORT_SPREADSHEET: ExportToSpreadsheet(view); break;
    case ID_COPY_FULL_PATH: CopyTextToClipboard(wxString::FromUTF8(ViewCommandPath(facts)), &view); break;
    case ID_OPEN_FOLDER: OpenFolderInFileManager(ContainingFolder(ViewCommandPath(facts))); break;
    case ID_BROWSE_FOLDER: BrowseFolderInBrowser(ContainingFolder(ViewCommandPath(facts))); break;
    case ID_FILE_PROPERTIES: ShowFileProperties(&view, ViewCommandPath(facts)); break;
    default: break;
  }
}

}  // namespace

// On Cancel the function returns false and leaves path and csv as they were.
bool AskSpreadsheetPath(wxWindow* parent, std::string& path, bool& csv) {
  // The dialog belongs to the top window, not to the view inside it.
  wxWindow* top = parent ? wxGetTopLevelParent(parent) : nullptr;
  SaveFileRequest request;
  request.title = Text("ids_export_spreadsheet");
  request.proposedName = "measurements.xlsx";
  request.wildcard = "Spreadsheet (*.xlsx;*.csv)|*.xlsx;*.csv";
  // The name says the kind: ".csv" is CSV, anything else a workbook.
  request.extension = ".xlsx";
  request.keptExtensions = {".xlsx", ".csv"};
  // A parent without a top-level window is used as it is.
  const std::string chosen = AskSaveFile(top ? top : parent, request);
  if (chosen.empty()) return false;
  path = chosen;
  csv = HasExtension(path, ".csv");
  return true;
}

void BindViewLayerCommands(CScopeView& view) {
  for (int id : {ID_ZORDER_TOP, ID_ZORDER_BOTTOM, ID_ZORDER_UP, ID_ZORDER_DOWN, ID_EXPORT_IMAGE, ID_EXPORT_SPREADSHEET,
                 ID_COPY_FULL_PATH, ID_OPEN_FOLDER, ID_FILE_PROPERTIES, ID_BROWSE_FOLDER}) {
    const int wxId = CommandToWxId(id);
    view.Bind(wxEVT_MENU, [&view, id](wxCommandEvent&) { RunLayerCommand(view, id); }, wxId);
    view.Bind(
        wxEVT_UPDATE_UI,
        [&view, id](wxUpdateUIEvent& e) { e.Enable(IsLayerCommandEnabled(id, GatherViewCommandFacts(view))); }, wxId);
  }
}

void SetSpreadsheetPathChooser(SpreadsheetPathChooser chooser) { Chooser() = std::move(chooser); }

void OpenExportedFile(wxWindow* parent, const std::string& path) {
  if (OpenFileWithDefaultApplication(path)) return;
  ShowMessageBox(parent,
                 wxString::Format(wxString::FromUTF8(lirrak_format("ids_corvalux_exportopenfail")),
                                  wxString::FromUTF8(path)),
                 wxString(), MB_ICONINFORMATION);
}

void InstallViewCommandServices() {
  InstallShapeClipboard();
  ExportAllHooks hooks;
  // The list is built when the hook is called, so it follows windows that open or close later.
  // Views without layers or image report 0 for the values those would give.
  hooks.views = [] {
    std::vector<ExportViewFacts> facts;
    for (CScopeView* v : ExportAllViews()) {
      ExportViewFacts f;
      f.kind = v->kind;
      f.layerCalibration = v->layers ? v->layers->calibration : 0;
      f.unitFactor = CurrentUnitFactor();
      f.resolution = v->resolution;
      f.headerPixelsPerMetre = v->image ? v->image->biXPelsPerMeter : 0;
      f.shapes = v->layers ? v->layers->GetShapeCount() : 0;
      facts.push_back(f);
    }
    return facts;
  };
  hooks.run = &ExportAll;
  RegisterExportAllHooks(std::move(hooks));
}

namespace {

HtmlFileViewer& Viewer() {
  static HtmlFileViewer viewer;
  return viewer;
}

}  // namespace

void SetHtmlFileViewer(HtmlFileViewer viewer) { Viewer() = std::move(viewer); }

bool ExportMeasurementsHtml() {
  const LayerDocument* document = ActiveLayerDocument();
  if (!document) return false;
  std::error_code ec;
  const std::string folder = std::filesystem::temp_directory_path(ec).string();
  if (ec) return false;
  const std::string path = WriteMeasurementHtmlFile(*document, folder);
  // An empty path is how a failed write shows, and it ends the export like a missing document or
  // temporary folder.
  if (path.empty()) return false;
  // The viewer's answer is final: when it returns false, the browser is not tried.
  if (Viewer()) return Viewer()(path);
  return wxLaunchDefaultBrowser("file://" + wxString::FromUTF8(path));
}

// ------------------------------------------------------------------ view services

int CScopeView::HasMeasurementObjects() const {
  if (IsAstronomyEdition() || !layers) return 0;
  return layers->GetShapeCount() > 0 ? 1 : 0;
}

// Returns a new picture with the layers drawn in, which the caller must free, or null on Cancel or
// failure. Image and SER views use their own image; live and playback views grab a frame, which is
// freed before the return. A given labelFont means the options were settled beforehand, so no
// dialog appears.
PackedDib* CScopeView::RenderWithLayers(double* pixelsPerMetre, int32_t mode, const ExportLabelFont* labelFont) {
  // Cleared first, so that each early return leaves the caller with 0.
  if (pixelsPerMetre) *pixelsPerMetre = 0;
  double calibration = 0;
  const PackedDib* source = nullptr;
  PackedDib* grabbed = nullptr;
  POINT origin{0, 0};
  if (image && (kind == kViewImage || kind == kViewSer)) {
    // A resolution set on the view takes precedence over the one in the image header.
    calibration = resolution > 0 ? resolution : double(image->biXPelsPerMeter);
    source = image;
  } else if ((kind == kViewLive || kind == kViewPlayback) && frame && frame->live) {
    RECT crop{0, 0, 0, 0};
    grabbed = frame->live->GrabCurrentFrame(false, 0, nullptr, &crop, true);
    if (!grabbed) return nullptr;
    calibration = LiveCalibration(*frame->live);
    // A frame cropped to the selection starts at the crop's corner of the
    // live picture, where the shapes are.
    source = grabbed;
    origin = POINT{crop.left, crop.top};
  } else {
    return nullptr;
  }
  // The user may leave the calibration out of the export.
  int calibrated = calibration > 0 ? 1 : 0;
  ExportLabelFont font = labelFont ? *labelFont : StoredExportLabelFont();
  // The question comes up just when there are shapes to label and the caller gave no font; on
  // Cancel a grabbed frame still has to be freed, and free accepts the null of an image view.
  if (!labelFont && layers && layers->GetShapeCount() > 0 && !AskExportOptions(mode, &calibrated, &font)) {
    std::free(grabbed);
    return nullptr;
  }
  PackedDib* result = RenderPicture(*this, source, origin, font);
  std::free(grabbed);
  if (!result) return nullptr;
  // The header takes whole numbers below 2147483647: 5000000.7 is stored as 5000000, and a larger
  // calibration as 0. The out parameter keeps the unrounded value, or 0 when the user left the
  // calibration out.
  const int32_t ppm = calibrated && calibration < 2147483647.0 ? int32_t(calibration) : 0;
  result->biXPelsPerMeter = result->biYPelsPerMeter = ppm;
  if (pixelsPerMetre) *pixelsPerMetre = calibrated ? calibration : 0;
  return result;
}

// Packs the layers into a zeroed calloc block that passes to the caller. Null means the astronomy
// edition, no layers, an empty blob, a failed write or no memory.
void* CScopeView::BuildCaptureLayerBlob(int32_t a, int32_t b) {
  if (IsAstronomyEdition() || !layers) return nullptr;
  const uint32_t size = GetLayerBlobSize(*layers);
  if (size == 0) return nullptr;
  std::vector<uint8_t> block;
  // The measured size bounds the copy below, so a blob that came out longer than announced is
  // refused.
  if (!WriteLayerBlob(*layers, block, a, b) || block.size() > size) return nullptr;
  // The extra 1024 bytes stay zero behind the data: a 3000-byte blob gets a block of 4024.
  void* out = std::calloc(1, size_t(size) + 1024);
  if (out) std::memcpy(out, block.data(), block.size());
  return out;
}
