#pragma once
// The image view as the mouse chain and the drawing tools see it: capture,
// cursors, small repaints and the view's geometry, over a CScopeView.
// UI thread only.
#include "app/view/engine/view_mouse.h"

class CScopeView;

class ScopeMouseHost : public ViewMouseHost {
 public:
  explicit ScopeMouseHost(CScopeView& view);
  ~ScopeMouseHost() override;

  WindowHandle Window() const override;
  RECT ClientRect() const override;
  void SetCursor(int32_t cursor) override;
  void Beep() override;
  void CaptureMouse() override;
  void ReleaseMouse() override;
  bool HasCapture() const override;
  void InvalidateClient(const RECT& box) override;
  void InvalidateAll() override;
  bool IsPrimaryButtonDown() const override { return leftDown; }
  bool HasContent() const override;
  bool IsAstronomy() const override;
  bool IsImageView() const override;
  RECT ImageRect() const override;
  POINT ScrollPosition() const override;
  int32_t ZoomNum() const override;
  int32_t ZoomDen() const override;
  SIZE PictureSize() const override;
  bool HasScrollBar(bool horizontal) const override;
  void ScrollTo(POINT viewPosition) override;
  void SendCursorPosition(POINT client) override;
  void UpdateLabelLayout() override;
  LayerDocument* Layers() const override;
  bool AnyCapture() const override;
  SIZE DragDistance() const override;
  void StartDragOut() override;
  bool ArmLiveDragOut(uint32_t keys) override;
  int32_t CrossHorizontal() const override;
  int32_t CrossVertical() const override;
  int32_t RectHandleHalf() const override;
  void StoreLastMouseMode(int32_t mode) override;
  // The split line of a count result takes the mouse first.
  bool OverlayPress(uint32_t keys, POINT client) override;
  bool OverlayMove(uint32_t keys, POINT client) override;
  bool OverlayRelease(POINT client, bool commit) override;
  void EndOverlayModes() override;
  // The calibration line and the live rectangles come next.
  bool LiveObjectPress(POINT client) override;
  bool LiveObjectMove(POINT client) override;
  bool LiveObjectRelease(POINT client, bool commit) override;
  void SetReticleCentre(POINT picturePixel) override;

  // The left button as the latest mouse event saw it.
  bool leftDown = false;

 private:
  CScopeView& view_;
};
