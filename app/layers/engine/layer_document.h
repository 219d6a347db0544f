#pragma once
// The layers of one image view: the document (ordered layers, current layer,
// image bounds, calibration), its layers (ordered shapes) and the selection
// with the view's zoom and scroll offset. Also the process-wide list of
// documents with the lookup from a view window to its document, and the
// painting of all layers onto a LayerCanvas.
//
// Coordinates: image pixels; display = image x numerator / denominator;
// client = display + scroll offset. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/layers/engine/gdi_types.h"
#include "app/layers/engine/layer_canvas.h"
#include "app/layers/engine/shape.h"
#include "platform/ui/window_handle.h"

class LayerDocument;

// {count, layer index, shape indices} of codes 10, 11, 12, 13, 16.
struct ChangeList {
  int32_t count = 0;
  int32_t layerIndex = -1;
  const int32_t* shapeIndices = nullptr;
};

// Longest layer name kept (longer ones are cut).
inline constexpr size_t kLayerNameMax = 63;

class CLayer {
 public:
  CLayer(LayerDocument* document, std::u16string_view name);
  virtual ~CLayer();
  CLayer(const CLayer&) = delete;
  CLayer& operator=(const CLayer&) = delete;

  std::vector<std::unique_ptr<Shape>> shapes;
  char16_t name[64]{};
  int32_t visible = 1;
  LayerDocument* document = nullptr;

  std::u16string Name() const { return FixedText(name); }
  void SetName(std::u16string_view text);
  // The name, or the translated no-name text when it is empty (UTF-8).
  std::string DisplayName() const;
  int32_t ShapeCount() const { return int32_t(shapes.size()); }
  Shape* ShapeAt(int32_t index) const;
  int32_t IndexOf(const Shape* shape) const;

  // Takes the shape over (code 10 to the panes and the application).
  Shape* AddShape(std::unique_ptr<Shape> shape);
  // Deletes a shape of this layer (code 11); a shape of another layer is only
  // taken out of the selection.
  void RemoveShape(Shape* shape);
  // Asks, then deletes shape j.
  void DeleteShapeAt(int32_t j);
  Shape* FindLabelAt(POINT client, int32_t& part) const;
  void SelectInRect(const RECT& clientBand);
  int32_t IndexInDocument() const;
  void DeleteAllShapes();
  void Repaint();
  void RepaintSelection();
  void PaintLayerGdi(LayerCanvas& dc, bool exporting);
  void Write(RecordWriter& out, int32_t dx, int32_t dy) const;
  // Z order of the one selected shape (nothing unless exactly one of this
  // layer's shapes is selected): code 9, repaint, modified.
  enum Order { kOrderTop, kOrderBottom, kOrderUp, kOrderDown };
  void Reorder(int32_t how);
  void BringToTop() { Reorder(kOrderTop); }
  void SendToBottom() { Reorder(kOrderBottom); }
  void MoveUp() { Reorder(kOrderUp); }
  void MoveDown() { Reorder(kOrderDown); }
  // Edit commands on this layer (shape_clipboard.cpp). SelectAll selects
  // every shape of the layer in drawing order; DeleteSelection deletes the
  // selected shapes of this layer (copying them first, asking first) and
  // empties the selection.
  void SelectAll();
  void DeleteSelection(bool copyFirst, bool confirm);
};

class LayerSelection {
 public:
  explicit LayerSelection(LayerDocument* document);
  WindowHandle owner = 0;
  LayerDocument* document = nullptr;
  int32_t zoomNumerator = 1;
  int32_t zoomDenominator = 1;
  int32_t scrollX = 0;
  int32_t scrollY = 0;
  int32_t handlesShown = 0;
  std::vector<Shape*> selected;
  int32_t enumIndex = -1;
  int32_t selectedPart = -1;

  bool Contains(const Shape* shape) const;
  void SelectShape(Shape* shape, bool notify, bool add);
  int32_t SelectShapePart(Shape* shape, POINT p);
  void Clear();
  void RemoveShape(Shape* shape);
  void Reset();
  // Client -> image and image -> client coordinates.
  POINT ClientToImage(POINT client) const;
  POINT ImageToClient(POINT image) const;
};

// The measurement table row: 12 columns of at most 31 characters.
inline constexpr int32_t kMeasurementColumns = 12;
struct MeasurementRow {
  std::string columns[kMeasurementColumns];
};

class LayerDocument {
 public:
  using ModifiedFn = std::function<void(WindowHandle owner)>;
  // Repaints the owner view (invalidate with erase); installed by the view.
  using InvalidateFn = std::function<void(WindowHandle owner)>;
  // Repaints a part of the owner view (client coordinates); installed by the
  // view. Without it a changed shape repaints the whole view.
  using InvalidateBoxFn = std::function<void(WindowHandle owner, const RECT& client)>;

  explicit LayerDocument(WindowHandle owner, ModifiedFn modified = nullptr);
  ~LayerDocument();
  LayerDocument(const LayerDocument&) = delete;
  LayerDocument& operator=(const LayerDocument&) = delete;

  WindowHandle owner = 0;
  ModifiedFn modified;
  InvalidateFn invalidate;
  InvalidateBoxFn invalidateBox;
  std::vector<std::unique_ptr<CLayer>> layers;
  CLayer* currentLayer = nullptr;
  int32_t currentIndex = -1;
  RECT imageBounds{};
  double calibration = 0.0;
  int32_t reserved = 0;
  // Paint-time label font (printing and image export); none otherwise.
  bool hasPaintFont = false;
  CanvasFont paintFont;
  std::unique_ptr<LayerSelection> selection;
  // Every label needs a new layout; otherwise only those of the shapes
  // queued here (a shape changed by itself).
  int32_t dirty = 1;
  std::vector<const Shape*> labelsToLayout;

  void CreateSelection();
  void DeleteAllLayers();
  CLayer* AddLayer(const char16_t* name);
  int32_t RemoveLayer(int32_t index);
  int32_t FindLayerByName(std::u16string_view name, int32_t& index) const;
  void SetCurrentLayer(int32_t index);
  void SetLayerVisible(int32_t index, int32_t visible);
  void SetCalibration(double pixelsPerMetre);
  int32_t GetShapeCount() const;
  int32_t LayerCount() const { return int32_t(layers.size()); }
  CLayer* LayerAt(int32_t index) const;
  // Adds a scale bar at an image point after asking its length (through
  // the scale-bar seam).
  void AddScaleBar(POINT imagePoint);
  // Shifts every shape by (-dx, -dy) and sends code 23.
  void OffsetShapes(int32_t dx, int32_t dy);

  // Invalidates the owner view and sets the dirty flag.
  void Repaint();
  // Invalidates what a shape covers on screen (outline, handles, its label
  // where it is and where it may go) and sets the dirty flag.
  void RepaintShape(const Shape& shape);
  // Lays out the labels the dirty flag or the queue asks for (shapes of the
  // current layer) with the canvas's font, then clears both.
  void LayoutLabels(LayerCanvas& canvas);
  void CallModified();
};

// The document of a view window (null for none).
LayerDocument* FindLayerDocument(WindowHandle window);
// Every live document, in creation order.
const std::vector<LayerDocument*>& AllLayerDocuments();

void PaintLayersGdi(LayerDocument* document, LayerCanvas* dc, bool exporting, int32_t fontSize, int32_t weightType);

int32_t BuildMeasurementRow(const CLayer* layer, int32_t index, MeasurementRow& row);
// The text of one measurement column (0 index .. 11 height) of the shape at
// `index` of its layer, uncut; empty when the shape has no such value.
std::string MeasurementColumnText(const Shape& shape, int32_t index, int32_t column);

std::string GetBackgroundLayerName();

// The active document (the one the panes show).
LayerDocument* ActiveLayerDocument();
void SetActiveLayerDocumentPointer(LayerDocument* document);

// Toggles a layer's visibility on the active document.
void ToggleLayerVisible(int32_t index);

// Asks a scale-bar length: pixel mode (calibrated = false) fills pixels,
// else metres. False: cancelled. The window side installs the dialogs.
using ScaleBarLengthFn = std::function<bool(bool calibrated, int32_t& pixels, double& metres)>;
void SetScaleBarLengthHook(ScaleBarLengthFn hook);
