/*
 * Fans a layer change out to the pane receivers and then to the application callback, moving the
 * active document along with it. The receivers and the view hook are process-wide, and one that is
 * not set is skipped.
 */
#include "app/layers/engine/layer_events.h"

#include "app/layers/engine/layer_document.h"

namespace {
LayerPaneReceivers g_panes;
LayerViewEventFn g_viewHook = nullptr;
}  // namespace

void SetLayerPaneReceivers(LayerPaneReceivers receivers) { g_panes = std::move(receivers); }
const LayerPaneReceivers& GetLayerPaneReceivers() { return g_panes; }

intptr_t NotifyLayerChange(LayerDocument* document, int32_t code, void* argument) {
  // While suspended, code 2 does not switch the active document either.
  if (LayerNotificationsSuspended()) return 0;
  // Switched before the receivers run, so a pane that asks for the active document while handling
  // the code gets the new one.
  if (code == kLayerCodeLoaded) SetActiveLayerDocumentPointer(document);
  if (g_panes.layerList) g_panes.layerList(document, code);
  if (g_panes.sheet) g_panes.sheet(document, code, argument);
  if (g_panes.propertyGrid) g_panes.propertyGrid(code);
  return NotifyLayerChange(code, document ? document->owner : WindowHandle(0), argument);
}

void SetActiveLayerDocument(WindowHandle view) {
  LayerDocument* d = FindLayerDocument(view);
  if (d && d->selection) {
    d->selection->handlesShown = 1;
    if (!d->selection->selected.empty()) d->Repaint();
  }
  // A view without a document arrives here as null, and the activated receiver is then called with
  // null.
  if (d == ActiveLayerDocument()) return;
  SetActiveLayerDocumentPointer(d);
  if (g_panes.activated) g_panes.activated(d);
}

void ClearLayerDocument(LayerDocument* d) {
  if (!d) return;
  // The panes drop the shapes they show before the document is refilled.
  NotifyLayerChange(d, kLayerCodeAllDeleted, d);
  // These are non-owning pointers into the layers, so they are reset before the layers are
  // destroyed.
  d->currentLayer = nullptr;
  d->currentIndex = -1;
  if (d->selection) d->selection->Reset();
  while (!d->layers.empty()) d->layers.pop_back();
  d->imageBounds = RECT{};
  d->reserved = 0;
  d->calibration = 0.0;
  NotifyLayerChange(d, kLayerCodeCreated, d);
}

void SetLayerViewEventHook(LayerViewEventFn hook) { g_viewHook = hook; }

void PassLayerEventToView(WindowHandle view, int32_t code) {
  if (view && g_viewHook && FindLayerDocument(view)) g_viewHook(view, code);
}
