/*
 * Keeps the layers, shapes and selection of each window's document, and paints and lists them. A
 * document owns its layers and a layer owns its shapes, while the selection, the current layer and
 * the process-wide tables hold plain pointers that must be dropped before their targets die. An
 * edit changes the lists, asks for a repaint and sends NotifyLayerChange with a code. A full
 * repaint sets dirty and a single-shape repaint queues that shape, and LayoutLabels consumes both.
 * PaintLayersGdi then draws the layers in list order, so later shapes lie on top.
 */
#include "app/layers/engine/layer_document.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "app/layers/engine/layer_events.h"
#include "app/layers/engine/layer_settings.h"
#include "app/layers/engine/text_scalebar_shapes.h"
#include "platform/win/utf16.h"

namespace {
// Not owned: the constructor adds each document and the destructor takes it out.
std::vector<LayerDocument*> g_documents;
// The last successful window lookup. A hit returns without checking the document's owner again, so
// the owner must stay the same while the pair is cached, and the destructor has to clear it.
WindowHandle g_cacheWindow = 0;
LayerDocument* g_cacheDocument = nullptr;
LayerDocument* g_active = nullptr;
ScaleBarLengthFn g_scaleBarLength;

// Whether a shape may draw inside `clip` (canvas coordinates).
bool ShapeMayTouch(const Shape& shape, const RECT& clip);

// Sorting by address lets two selections be compared as sets: A, B equals B, A. The shapes
// themselves are not read.
std::vector<Shape*> SortedSet(const std::vector<Shape*>& v) {
  std::vector<Shape*> s = v;
  std::sort(s.begin(), s.end());
  return s;
}
}  // namespace

// ---------------------------------------------------------------------------
// Process-wide state.

LayerDocument* FindLayerDocument(WindowHandle window) {
  if (!window) return nullptr;
  if (window == g_cacheWindow) return g_cacheDocument;
  // A lookup that fails leaves the cache empty, so a document created later for the same window is
  // found by the next search.
  g_cacheWindow = 0;
  g_cacheDocument = nullptr;
  for (LayerDocument* d : g_documents) {
    if (d->owner == window) {
      g_cacheWindow = window;
      g_cacheDocument = d;
      return d;
    }
  }
  return nullptr;
}

const std::vector<LayerDocument*>& AllLayerDocuments() { return g_documents; }

LayerDocument* ActiveLayerDocument() { return g_active; }
void SetActiveLayerDocumentPointer(LayerDocument* document) { g_active = document; }

std::string GetBackgroundLayerName() {
  // The text is fetched on the first call and the same string is returned from then on.
  static const std::string name = LayerText("ids_layerdll_background");
  return name;
}

void SetScaleBarLengthHook(ScaleBarLengthFn hook) { g_scaleBarLength = std::move(hook); }

// ---------------------------------------------------------------------------
// Document.

LayerDocument::LayerDocument(WindowHandle ownerWindow, ModifiedFn modifiedFn)
    : owner(ownerWindow), modified(std::move(modifiedFn)) {
  // This notice goes out before the document is listed, so a listener cannot yet find it by its
  // window and must use the pointer it is given.
  NotifyLayerChange(this, kLayerCodeCreated, this);
  g_documents.push_back(this);
}

LayerDocument::~LayerDocument() {
  // The layers go first, while the selection still exists, because each layer's destructor removes
  // its shapes from that selection.
  DeleteAllLayers();
  selection.reset();
  g_documents.erase(std::remove(g_documents.begin(), g_documents.end(), this), g_documents.end());
  // The cache and the active pointer would otherwise hand out a destroyed document.
  if (g_cacheDocument == this) {
    g_cacheDocument = nullptr;
    g_cacheWindow = 0;
  }
  if (g_active == this) g_active = nullptr;
}

// Calling this again keeps the existing selection with its scroll, zoom and selected shapes.
void LayerDocument::CreateSelection() {
  if (selection) return;
  selection = std::make_unique<LayerSelection>(this);
  selection->owner = owner;
  selection->Reset();
}

void LayerDocument::Repaint() {
  if (invalidate) invalidate(owner);
  // Makes the next LayoutLabels lay out every label of the current layer instead of just the
  // queued ones.
  dirty = 1;
}

namespace {
// A surface that draws nothing and keeps the box of everything drawn on it.
class BoundsCanvas : public LayerCanvas {
 public:
  RECT box{0, 0, 0, 0};
  bool any = false;
  // The largest pen width seen, held within 1 to 64; callers use it as a margin because the box
  // covers line centres only.
  int32_t widest = 1;

  void SetPen(const CanvasPen& pen) override {
    pen_ = pen;
    widest = std::max(widest, std::clamp(pen.width, 1, 64));
  }
  CanvasPen Pen() const override { return pen_; }
  void SetBrush(const CanvasBrush& brush) override { brush_ = brush; }
  CanvasBrush Brush() const override { return brush_; }
  void SetInvert(bool) override {}
  void Line(POINT a, POINT b) override {
    Add(a);
    Add(b);
  }
  void Polyline(const POINT* points, size_t n) override {
    for (size_t i = 0; i < n; ++i) Add(points[i]);
  }
  void Polygon(const POINT* points, size_t n) override { Polyline(points, n); }
  void Rectangle(const RECT& r) override { Add(r); }
  void Ellipse(const RECT& r) override { Add(r); }
  // The end points are ignored and the whole ellipse counts, so the box may be too large but not
  // too small.
  void ArcClockwise(const RECT& r, POINT, POINT) override { Add(r); }
  void FillRing(const RECT& outer, const RECT&) override { Add(outer); }
  void FillSolidRect(const RECT& r, COLORREF) override { Add(r); }
  bool SetFont(const CanvasFont& font) override {
    font_ = font;
    return true;
  }
  CanvasFont Font() const override { return font_; }
  void SetTextColor(COLORREF c) override { text_ = c; }
  COLORREF TextColor() const override { return text_; }
  // Labels are placed by their measured size: a size no real text of the
  // font exceeds keeps every label inside the box.
  bool MeasureText(const std::u16string& text, SIZE& size) override {
    // Ten characters at height -20 measure 204 by 44. Height 0 counts as 16. The caps on length
    // and height keep the product at 400 million, which fits 32 bits.
    const int32_t h = font_.height == 0 ? 16 : std::min(std::abs(font_.height), 4000);
    size.cx = int32_t(std::min<size_t>(text.size(), 100000)) * h + 4;
    size.cy = 2 * h + 4;
    return true;
  }
  void DrawText(const std::u16string&, const RECT& r, uint32_t) override { Add(r); }
  bool IsPrinting() const override { return false; }
  int32_t LogPixelsY() const override { return 96; }
  // A quarter of the range on each side, so that right minus left still fits 32 bits.
  RECT ClipBox() const override { return RECT{INT32_MIN / 4, INT32_MIN / 4, INT32_MAX / 4, INT32_MAX / 4}; }

  // The corners are sorted first, since a shape dragged up or to the left may pass a reversed
  // rectangle.
  void Add(const RECT& r) {
    Add(POINT{std::min(r.left, r.right), std::min(r.top, r.bottom)});
    Add(POINT{std::max(r.left, r.right), std::max(r.top, r.bottom)});
  }
  void Add(POINT p) {
    // The first point starts the box; merging it with the initial zeros would stretch every box to
    // the origin.
    if (!any) {
      box = RECT{p.x, p.y, p.x, p.y};
      any = true;
      return;
    }
    box.left = std::min(box.left, p.x);
    box.top = std::min(box.top, p.y);
    box.right = std::max(box.right, p.x);
    box.bottom = std::max(box.bottom, p.y);
  }

 private:
  CanvasPen pen_;
  CanvasBrush brush_;
  CanvasFont font_;
  COLORREF text_ = 0;
};

bool ShapeMayTouch(const Shape& shape, const RECT& clip) {
  BoundsCanvas bounds;
  // The shape is really drawn, onto the measuring canvas, so the box follows whatever its drawing
  // code does. The cast is needed because DrawGdi is not const.
  const_cast<Shape&>(shape).DrawGdi(bounds);
  shape.DrawHandlesGdi(bounds);
  // In 64 bits: shapes read from files may draw at the ends of the
  // coordinate range, where the margins would overflow.
  struct Box {
    int64_t left, top, right, bottom;
  };
  Box box{bounds.box.left, bounds.box.top, bounds.box.right, bounds.box.bottom};
  // With nothing drawn the box is turned inside out: it overlaps no ordinary clip by itself, and
  // joining it with a label below gives exactly the label's box.
  if (!bounds.any) box = Box{INT32_MAX / 2, INT32_MAX / 2, INT32_MIN / 2, INT32_MIN / 2};
  // The margin covers pen width and handles. The extra 1 on the right and bottom is there because
  // a RECT excludes those edges while the box includes its last point: with m = 6, a point at x =
  // 10 spans 4 to 17.
  const int64_t m = int64_t(bounds.widest) + HandleHalfSize + 2;
  box = Box{box.left - m, box.top - m, box.right + m + 1, box.bottom + m + 1};
  const RECT& label = shape.labelRect;
  if (label.right > label.left && label.bottom > label.top) {
    const POINT sc = shape.ScrollOffset();
    // The label box includes the scroll offset and the clip does not, so the offset is taken off
    // before they are compared.
    const Box l{int64_t(label.left) - sc.x - 2, int64_t(label.top) - sc.y - 2, int64_t(label.right) - sc.x + 2,
                int64_t(label.bottom) - sc.y + 2};
    box.left = std::min(box.left, l.left);
    box.top = std::min(box.top, l.top);
    box.right = std::max(box.right, l.right);
    box.bottom = std::max(box.bottom, l.bottom);
  }
  // Strict comparisons, because the right and bottom edges are exclusive: boxes that merely share
  // an edge do not overlap.
  return box.left < clip.right && clip.left < box.right && box.top < clip.bottom && clip.top < box.bottom;
}

void Unite(RECT& a, const RECT& b) {
  // An empty rectangle adds nothing; without this test, one at 0, 0 would pull the result to the
  // origin.
  if (b.right <= b.left || b.bottom <= b.top) return;
  a.left = std::min(a.left, b.left);
  a.top = std::min(a.top, b.top);
  a.right = std::max(a.right, b.right);
  a.bottom = std::max(a.bottom, b.bottom);
}
}  // namespace

// Invalidates just the box around one shape. It falls back to a full repaint when there is no box
// callback, no selection to give the scroll offset, or nothing drawn to measure.
void LayerDocument::RepaintShape(const Shape& shape) {
  if (!invalidateBox || !selection) {
    Repaint();
    return;
  }
  // Only this shape's label is laid out again: a drag among many shapes
  // does not measure every label on each move.
  if (std::find(labelsToLayout.begin(), labelsToLayout.end(), &shape) == labelsToLayout.end())
    labelsToLayout.push_back(&shape);
  BoundsCanvas bounds;
  const_cast<Shape&>(shape).DrawGdi(bounds);
  shape.DrawHandlesGdi(bounds);
  if (!bounds.any) {
    Repaint();
    return;
  }
  // Coordinates are limited to a quarter of the 32-bit range after 64-bit sums, so neither the
  // margins nor the box's width can overflow.
  const int64_t limit = INT32_MAX / 4;
  // Adding the scroll turns canvas coordinates into window coordinates, which the stored label box
  // already uses.
  const int32_t dx = selection->scrollX, dy = selection->scrollY;
  const int32_t m = bounds.widest + HandleHalfSize + 2;
  auto clampCoord = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v, -limit, limit)); };
  RECT box{clampCoord(int64_t(bounds.box.left) + dx - m), clampCoord(int64_t(bounds.box.top) + dy - m),
           clampCoord(int64_t(bounds.box.right) + dx + m + 1), clampCoord(int64_t(bounds.box.bottom) + dy + m + 1)};
  // The labels are in the box where this drawing puts them (the change
  // repaints before and after); the last layout's box is added as well.
  const RECT& label = shape.labelRect;
  if (label.right > label.left && label.bottom > label.top)
    Unite(box, RECT{label.left - 2, label.top - 2, label.right + 2, label.bottom + 2});
  invalidateBox(owner, box);
}

void LayerDocument::LayoutLabels(LayerCanvas& canvas) {
  // Both requests are taken and reset before any label is laid out, so one raised during the
  // layout is kept for the next pass. A full pass drops the queue without looking at its pointers.
  const bool all = dirty != 0;
  std::vector<const Shape*> queued;
  queued.swap(labelsToLayout);
  dirty = 0;
  if (!currentLayer) return;
  if (all) {
    for (const auto& s : currentLayer->shapes) s->LayoutLabelGdi(canvas);
    return;
  }
  for (const Shape* s : queued)
    if (s->layer == currentLayer) const_cast<Shape*>(s)->LayoutLabelGdi(canvas);
}

void LayerDocument::CallModified() {
  if (modified) modified(owner);
}

void LayerDocument::DeleteAllLayers() {
  // The document itself lives on but stops being the active one; a caller that goes on using it
  // has to make it active again.
  if (g_active == this) g_active = nullptr;
  // Sent while the layers still exist, so listeners can read them one last time.
  NotifyLayerChange(this, kLayerCodeAllDeleted, this);
  currentLayer = nullptr;
  currentIndex = -1;
  // Must come before the layers go, so that the selection holds no pointer to a deleted shape.
  if (selection) selection->selected.clear();
  while (!layers.empty()) layers.pop_back();
  if (selection) selection->selected.clear();
}

// A null name gives an unnamed layer. The new layer goes to the end of the list, on top of the
// others, and becomes current.
CLayer* LayerDocument::AddLayer(const char16_t* layerName) {
  std::u16string n;
  if (layerName) n = layerName;
  layers.push_back(std::make_unique<CLayer>(this, n));
  int32_t index = int32_t(layers.size()) - 1;
  // The listener gets the address of a local variable, valid during the call only. The layer is
  // announced before it becomes current, so the index in the next notice is already known.
  NotifyLayerChange(this, kLayerCodeLayerAdded, &index);
  SetCurrentLayer(index);
  return layers.back().get();
}

CLayer* LayerDocument::LayerAt(int32_t index) const {
  if (index < 0 || index >= int32_t(layers.size())) return nullptr;
  return layers[size_t(index)].get();
}

// Returns 1 when the layer was removed, and 0 when there is none, the index is bad, the layer is
// current or the user declines.
int32_t LayerDocument::RemoveLayer(int32_t i) {
  if (layers.empty()) {
    LayerMessage("ids_layerdll_only1layer", LayerMessageKind::kError);
    return 0;
  }
  if (i < 0 || i >= int32_t(layers.size())) return 0;
  if (layers[size_t(i)].get() == currentLayer) {
    LayerMessage("ids_layerdll_removecurrent", LayerMessageKind::kError);
    return 0;
  }
  if (!LayerMessage("ids_layerdll_removelayer", LayerMessageKind::kQuestion)) return 0;
  // Checked before the erase, which destroys the layer. A hidden layer leaves the picture
  // unchanged, so no repaint is asked for.
  if (layers[size_t(i)]->visible) Repaint();
  layers.erase(layers.begin() + i);
  // Keeps the index in step with currentLayer, whose pointer does not change: with layer 3
  // current, removing layer 1 makes it layer 2.
  if (i < currentIndex) --currentIndex;
  NotifyLayerChange(this, kLayerCodeLayerRemoved, &i);
  CallModified();
  return 1;
}

int32_t LayerDocument::FindLayerByName(std::u16string_view text, int32_t& index) const {
  for (size_t i = 0; i < layers.size(); ++i) {
    if (layers[i]->Name() == text) {
      index = int32_t(i);
      return 1;
    }
  }
  // On failure the index tells two cases apart: -1 for the background's name, -2 for an unknown
  // one. A real layer bearing the background's name is found first by the loop.
  index = Utf8FromWide(text) == GetBackgroundLayerName() ? -1 : -2;
  return 0;
}

// An index outside the list means no current layer. Listeners get the old and new index as a pair,
// with -1 for none.
void LayerDocument::SetCurrentLayer(int32_t i) {
  if (i == currentIndex) return;
  const int32_t old = currentIndex;
  if (currentLayer && selection) {
    // The selection is emptied, with its notice, while the old layer is still current.
    selection->SelectShape(nullptr, true, false);
    Repaint();
  }
  if (i < 0 || i >= int32_t(layers.size())) {
    currentLayer = nullptr;
    currentIndex = -1;
  } else {
    currentLayer = layers[size_t(i)].get();
    currentIndex = i;
    // The current layer is made visible here and SetLayerVisible refuses to touch it, so these two
    // methods keep it from being hidden.
    currentLayer->visible = 1;
    if (selection) Repaint();
  }
  CallModified();
  int32_t pair[2] = {old, currentIndex};
  NotifyLayerChange(this, kLayerCodeCurrentLayer, pair);
}

void LayerDocument::SetLayerVisible(int32_t i, int32_t v) {
  if (i < 0 || i >= int32_t(layers.size()) || i == currentIndex) return;
  layers[size_t(i)]->visible = v ? 1 : 0;
  Repaint();
  CallModified();
  NotifyLayerChange(this, kLayerCodeLayerVisible, &i);
}

void ToggleLayerVisible(int32_t index) {
  LayerDocument* d = g_active;
  if (!d) return;
  CLayer* l = d->LayerAt(index);
  if (!l) return;
  d->SetLayerVisible(index, l->visible ? 0 : 1);
}

void LayerDocument::SetCalibration(double c) {
  calibration = c;
  Repaint();
  NotifyLayerChange(this, kLayerCodeCalibration, this);
}

int32_t LayerDocument::GetShapeCount() const {
  int32_t n = 0;
  for (const auto& l : layers) n += l->ShapeCount();
  return n;
}

// Moves the shapes of hidden layers too, so that the layers stay aligned with each other. Nothing
// is sent when there are no layers or both distances are 0.
void LayerDocument::OffsetShapes(int32_t dx, int32_t dy) {
  if (layers.empty() || (dx == 0 && dy == 0)) return;
  for (const auto& l : layers)
    for (const auto& s : l->shapes) s->Offset(dx, dy);
  Repaint();
  NotifyLayerChange(this, kLayerCodeShifted, this);
}

// ---------------------------------------------------------------------------
// Layer.

CLayer::CLayer(LayerDocument* doc, std::u16string_view layerName) : document(doc) { SetName(layerName); }

// Reaches the selection through the document, so the document must still be alive when a layer is
// destroyed.
CLayer::~CLayer() { DeleteAllShapes(); }

void CLayer::SetName(std::u16string_view text) {
  // Up to 63 characters are kept whole; a longer name is cut there.
  SetFixedText(name, text.substr(0, std::min(text.size(), kLayerNameMax)));
}

std::string CLayer::DisplayName() const {
  const std::u16string n = Name();
  return n.empty() ? LayerText("ids_layerdll_noname") : Utf8FromWide(n);
}

Shape* CLayer::ShapeAt(int32_t index) const {
  if (index < 0 || index >= int32_t(shapes.size())) return nullptr;
  return shapes[size_t(index)].get();
}

int32_t CLayer::IndexOf(const Shape* shape) const {
  for (size_t i = 0; i < shapes.size(); ++i)
    if (shapes[i].get() == shape) return int32_t(i);
  return -1;
}

// The position is searched each time, so removing another layer needs no update here. A layer
// without a document, or not in its list, gives -1.
int32_t CLayer::IndexInDocument() const {
  if (!document) return -1;
  for (size_t i = 0; i < document->layers.size(); ++i)
    if (document->layers[i].get() == this) return int32_t(i);
  return -1;
}

Shape* CLayer::AddShape(std::unique_ptr<Shape> shape) {
  if (!shape) return nullptr;
  // The count before the append is the index the shape will get: the fifth shape gets 4. The list
  // passed to listeners points at this local, so they must copy what they want to keep.
  const int32_t shapeIndex = ShapeCount();
  ChangeList list{1, IndexInDocument(), &shapeIndex};
  // The layer and label are set before the move, which leaves the parameter empty.
  shape->layer = this;
  shape->label = FixLabelType(shape->GetKind(), shape->label);
  shapes.push_back(std::move(shape));
  NotifyLayerChange(document, kLayerCodeShapesAdded, &list);
  return shapes.back().get();
}

void CLayer::RemoveShape(Shape* shape) {
  if (!shape) return;
  // Looked up while the shape is still listed; the notice at the end reports this former position.
  int32_t index = IndexOf(shape);
  if (document && document->selection) {
    document->selection->RemoveShape(shape);
  }
  // A shape of another layer (or of none) is not ours to delete.
  if (index < 0) return;
  // The shape is taken out of the list before it is destroyed, so code run by its destructor does
  // not meet it there.
  std::unique_ptr<Shape> owned = std::move(shapes[size_t(index)]);
  shapes.erase(shapes.begin() + index);
  owned.reset();
  // This does more than redraw: it sets dirty, so the next layout makes a full pass and drops the
  // queue, which may still hold the deleted shape's address.
  Repaint();
  ChangeList list{1, IndexInDocument(), &index};
  NotifyLayerChange(document, kLayerCodeShapeRemoved, &list);
}

void CLayer::DeleteShapeAt(int32_t j) {
  Shape* s = ShapeAt(j);
  if (!s) return;
  if (!LayerMessage("ids_layerdll_removeitem", LayerMessageKind::kQuestion)) return;
  if (document) document->CallModified();
  RemoveShape(s);
}

Shape* CLayer::FindLabelAt(POINT p, int32_t& part) const {
  if (!visible) return nullptr;
  for (const auto& s : shapes) {
    // A shape takes part when its name label is on both in the options and for the shape, or when
    // its measure label is shown.
    if (!((LayerDefaults.labelName && s->IsLabelShown()) || s->IsMeasureLabelShown())) continue;
    if (s->HitTestLabel(p, part)) return s.get();
  }
  return nullptr;
}

namespace {
// Sends one notice if the set of selected shapes differs from the earlier copy, and a second if
// something is selected. The shapes in the copy are compared by address only. The document must
// have a selection.
void NotifySelectionChanged(LayerDocument* d, const std::vector<Shape*>& before) {
  LayerSelection* sel = d->selection.get();
  if (SortedSet(sel->selected) == SortedSet(before)) return;
  WindowHandle owner = sel->owner;
  NotifyLayerChange(d, kLayerCodeSelection, reinterpret_cast<void*>(owner));
  if (!sel->selected.empty()) NotifyLayerChange(d, kLayerCodeSelectionNotEmpty, nullptr);
}
}  // namespace

void CLayer::SelectInRect(const RECT& band) {
  if (!document || !document->selection) return;
  LayerSelection* sel = document->selection.get();
  // Copied before the loop so that the whole band gives one notice at the end, not one per shape.
  const std::vector<Shape*> before = sel->selected;
  const POINT a = sel->ClientToImage({band.left, band.top});
  const POINT b = sel->ClientToImage({band.right, band.bottom});
  const RECT image{a.x, a.y, b.x, b.y};
  for (const auto& s : shapes)
    if (s->IsInsideRect(image)) sel->SelectShape(s.get(), false, true);
  NotifySelectionChanged(document, before);
}

void CLayer::DeleteAllShapes() {
  if (document && document->selection) {
    auto& v = document->selection->selected;
    // Done while the shapes are alive, because the test reads each one's layer. Selected shapes of
    // other layers stay selected.
    v.erase(std::remove_if(v.begin(), v.end(), [this](Shape* s) { return s->layer == this; }), v.end());
  }
  while (!shapes.empty()) shapes.pop_back();
}

void CLayer::Repaint() {
  if (document) document->Repaint();
}

void CLayer::RepaintSelection() {
  if (visible && document && document->selection && !document->selection->selected.empty()) Repaint();
}

void CLayer::PaintLayerGdi(LayerCanvas& dc, bool exporting) {
  const bool printing = dc.IsPrinting();
  // Hiding a layer affects the screen alone; a hidden layer is still printed and exported.
  if (!visible && !printing && !exporting) return;
  const bool handles = !exporting && !printing && document && document->selection && document->selection->handlesShown;
  // On screen a small repaint draws only the shapes that reach into it.
  const RECT clip = dc.ClipBox();
  const bool cull = !printing && !exporting && clip.right > clip.left && clip.bottom > clip.top;
  for (const auto& s : shapes) {
    // The test draws the shape once more onto a measuring canvas, so it costs time per shape but
    // spares the real canvas.
    if (cull && !ShapeMayTouch(*s, clip)) continue;
    s->DrawGdi(dc);
    if (handles && document->selection->Contains(s.get())) s->DrawHandlesGdi(dc);
  }
}

void CLayer::Write(RecordWriter& out, int32_t dx, int32_t dy) const {
  // Shapes that cannot be stored (a placement left incomplete) are left out,
  // so the count only covers the records written.
  const size_t countAt = out.Position();
  // A placeholder for the count, which is known only after the loop and is patched in at this
  // position.
  out.I32(0);
  out.I32(visible);
  out.Char16(name, 64);
  uint32_t count = 0;
  for (const auto& s : shapes) {
    const size_t before = out.Position();
    if (!s->Write(out, dx, dy)) {
      // A failed write may have left part of a record, so the buffer goes back to where the shape
      // began. With five shapes and one failure, four records and a count of 4 remain.
      out.Bytes().resize(before);
      continue;
    }
    ++count;
  }
  out.PatchU32(countAt, count);
}

// ---------------------------------------------------------------------------
// Selection.

LayerSelection::LayerSelection(LayerDocument* doc) : document(doc) {}

bool LayerSelection::Contains(const Shape* shape) const {
  return std::find(selected.begin(), selected.end(), shape) != selected.end();
}

// With add false the shape replaces the selection, and null then empties it; with add true null
// changes nothing. A shape that is already selected ends the call early, so selecting A in A, B
// leaves both selected whatever add says.
void LayerSelection::SelectShape(Shape* shape, bool notify, bool add) {
  if (!shape && selected.empty()) return;
  if (shape && Contains(shape)) return;
  const std::vector<Shape*> before = selected;
  if (!add) {
    for (Shape* s : selected)
      if (s->layer) s->layer->Repaint();
    selected.clear();
  }
  if (shape) {
    selected.push_back(shape);
    if (document) document->Repaint();
  }
  if (notify && document) NotifySelectionChanged(document, before);
}

// Replaces the selection with the shape if the point hits one of its parts. A negative part is a
// miss and leaves nothing selected. The earlier selection is copied before Clear so that the
// notice compares the two end states.
int32_t LayerSelection::SelectShapePart(Shape* shape, POINT p) {
  const std::vector<Shape*> before = selected;
  Clear();
  if (shape) {
    selectedPart = shape->HitTestPart(p);
    if (selectedPart >= 0) {
      selected.push_back(shape);
      if (document) document->Repaint();
    }
  } else {
    selectedPart = -1;
  }
  if (document) NotifySelectionChanged(document, before);
  return selectedPart;
}

// Sends no notice; SelectShapePart, which calls it, compares and notifies once it is done.
void LayerSelection::Clear() {
  for (Shape* s : selected)
    if (s->layer) s->layer->Repaint();
  selected.clear();
}

void LayerSelection::RemoveShape(Shape* shape) {
  const auto it = std::find(selected.begin(), selected.end(), shape);
  if (it == selected.end()) return;
  selected.erase(it);
  if (document) document->Repaint();
}

// Scale 1 to 1 and no scroll make client and image coordinates equal. The owner and document are
// kept, and no notice is sent.
void LayerSelection::Reset() {
  enumIndex = -1;
  selectedPart = -1;
  scrollX = scrollY = 0;
  handlesShown = 0;
  zoomNumerator = zoomDenominator = 1;
  selected.clear();
}

// Takes off the scroll, then divides by the zoom: at 2 to 1 with scrollX 10, client x 50 gives 20.
// A zoom term that is not positive counts as 1. MulDiv rounds, so converting back from a reduced
// view may miss by some pixels.
POINT LayerSelection::ClientToImage(POINT c) const {
  const int32_t num = zoomNumerator > 0 ? zoomNumerator : 1;
  const int32_t den = zoomDenominator > 0 ? zoomDenominator : 1;
  return POINT{MulDiv(c.x - scrollX, den, num), MulDiv(c.y - scrollY, den, num)};
}

// Zooms first and then adds the scroll, the reverse of ClientToImage: image x 20 at 2 to 1 with
// scrollX 10 gives 50.
POINT LayerSelection::ImageToClient(POINT i) const {
  const int32_t num = zoomNumerator > 0 ? zoomNumerator : 1;
  const int32_t den = zoomDenominator > 0 ? zoomDenominator : 1;
  return POINT{MulDiv(i.x, num, den) + scrollX, MulDiv(i.y, num, den) + scrollY};
}

// ---------------------------------------------------------------------------
// Painting and rows.

void PaintLayersGdi(LayerDocument* d, LayerCanvas* dc, bool exporting, int32_t size, int32_t weightType) {
  if (!d || !dc || !d->selection) return;
  if (IsRectEmpty(dc->ClipBox())) return;
  const COLORREF oldColor = dc->TextColor();
  const bool printing = dc->IsPrinting();
  if (printing || exporting) {
    CanvasFont f;
    f.face = LayerDefaultFace;
    if (exporting) {
      // Points become a negative height, which stands for character height: 12 points at 96 dpi
      // give -16. Export takes the size and weight from the caller, printing the size from the
      // options.
      f.height = -MulDiv(size, dc->LogPixelsY(), 72);
      f.weight = weightType == 1 ? FW_BOLD : weightType == 2 ? FW_HEAVY : FW_NORMAL;
    } else {
      f.height = -MulDiv(LayerDefaults.labelFontSize, dc->LogPixelsY(), 72);
      f.weight = FW_NORMAL;
    }
    d->paintFont = f;
    d->hasPaintFont = true;
  }
  for (const auto& l : d->layers) l->PaintLayerGdi(*dc, exporting);
  dc->SetTextColor(oldColor);
  // The override lasts for this one paint; left set, it would also apply to later screen drawing.
  d->hasPaintFont = false;
  d->paintFont = CanvasFont{};
}

namespace {
std::string Column(std::string text) {
  // A column holds 31 characters; longer value texts are cut.
  if (text.size() > 31) text.resize(31);
  return text;
}
}  // namespace

// The measuring calls return false when a shape has no such value, and the column is then empty.
// Rows are numbered from 1, so j = 0 shows 1.
std::string MeasurementColumnText(const Shape& s, int32_t j, int32_t column) {
  double v[2];
  std::string t;
  switch (column) {
    case 0: return std::to_string(j + 1);
    case 1: return Utf8FromWide(s.Name());
    case 2: return s.GetCenter(v) ? FormatPointText(v[0], v[1]) : std::string();
    case 3: return s.FormatDiameter(t) ? t : std::string();
    case 4: return s.FormatArea(t) ? t : std::string();
    case 5: return s.FormatLength(t) ? t : std::string();
    case 6: return s.FormatAngle(t) ? t : std::string();
    case 7: return s.GetStartPoint(v) ? FormatPointText(v[0], v[1]) : std::string();
    case 8: return s.GetEndPoint(v) ? FormatPointText(v[0], v[1]) : std::string();
    case 9: return s.GetDistance(v) ? FormatValueText(v[0]) : std::string();
    case 10: return s.GetWidth(v) ? FormatValueText(v[0]) : std::string();
    case 11: return s.GetHeight(v) ? FormatValueText(v[0]) : std::string();
    default: return std::string();
  }
}

// When it returns 0, the caller's row is left as it was.
int32_t BuildMeasurementRow(const CLayer* layer, int32_t j, MeasurementRow& row) {
  if (!layer) return 0;
  const Shape* s = layer->ShapeAt(j);
  if (!s) return 0;
  row = MeasurementRow{};
  for (int32_t c = 0; c < kMeasurementColumns; ++c) row.columns[c] = Column(MeasurementColumnText(*s, j, c));
  return 1;
}

// ---------------------------------------------------------------------------
// Z order of the one selected shape of the current layer.

namespace {
// Null when none or several shapes are selected, or when the one selected is on another layer.
Shape* SoleSelected(const CLayer& layer) {
  const LayerDocument* d = layer.document;
  if (!d || !d->selection || d->selection->selected.size() != 1) return nullptr;
  Shape* s = d->selection->selected[0];
  return layer.IndexOf(s) >= 0 ? s : nullptr;
}
}  // namespace

void CLayer::Reorder(int32_t how) {
  Shape* s = SoleSelected(*this);
  if (!s) return;
  const int32_t i = IndexOf(s);
  const int32_t n = ShapeCount();
  auto it = shapes.begin() + i;
  switch (how) {
    // The rotations move one shape and keep the order of the rest: in A, B, C, D, moving B to the
    // top gives A, C, D, B, and to the bottom B, A, C, D.
    case kOrderTop: std::rotate(it, it + 1, shapes.end()); break;
    case kOrderBottom: std::rotate(shapes.begin(), it, it + 1); break;
    case kOrderUp: if (i + 1 < n) std::swap(shapes[size_t(i)], shapes[size_t(i + 1)]); break;
    case kOrderDown: if (i > 0) std::swap(shapes[size_t(i)], shapes[size_t(i - 1)]); break;
    default: return;
  }
  // Listeners get this as a bare pointer, so the order and types of its fields are part of the
  // notice, and it is valid during the call only.
  struct {
    int32_t layerIndex;
    Shape* shape;
  } arg{IndexInDocument(), s};
  NotifyLayerChange(document, kLayerCodeShapeOrder, &arg);
  Repaint();
  s->MarkModified();
}

// ---------------------------------------------------------------------------
// Scale bar command.

void LayerDocument::AddScaleBar(POINT at) {
  // Decides which value the hook has to supply: a length in metres when calibrated, otherwise a
  // number of pixels.
  const bool calibrated = calibration > kGeometryEpsilon && CurrentUnitFactor() > 0;
  int32_t pixels = 100;
  double metres = 0.0;
  if (!g_scaleBarLength || !g_scaleBarLength(calibrated, pixels, metres)) return;
  // Written as a negated comparison so that NaN is refused along with zero and negative lengths.
  if (calibrated ? !(metres > kGeometryEpsilon) : pixels <= 0) return;
  // Done after the question, so cancelling leaves no new layer behind. An existing first layer is
  // preferred to adding one.
  if (!currentLayer) {
    if (!layers.empty()) SetCurrentLayer(0);
    else AddLayer(nullptr);
  }
  if (!currentLayer) return;
  std::unique_ptr<Shape> bar = calibrated ? std::make_unique<ScalebarShape>(at, metres)
                                          : std::make_unique<ScalebarShape>(at, pixels);
  Shape* added = currentLayer->AddShape(std::move(bar));
  // The new bar is selected only while handles are shown, as the selection would not be visible
  // otherwise.
  if (selection && selection->handlesShown) selection->SelectShape(added, true, false);
  Repaint();
  CallModified();
}
