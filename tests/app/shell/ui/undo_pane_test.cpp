// The undo/redo pane mirrors the service and drives it; a state drags out as
// a valid packed DIB.
#include <gtest/gtest.h>
#include <wx/dataobj.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/shell/ui/undo_pane.h"
#include "platform/win/dib.h"
#include "support/gui_support.h"
#include "support/png_encodes.h"

namespace {

// A 5 x 3 24-bit image whose every byte is `fill`.
PackedDib* MakeImage(uint8_t fill) {
  PackedDib* dib = CreateDib(5, 3, 24);
  std::memset(DibBits(dib), fill, DibStride(5, 24) * 3);
  return dib;
}

class UndoPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    undo::CreateUndoHistory();
    frame_ = new wxFrame(nullptr, wxID_ANY, "undo", wxDefaultPosition, wxSize(320, 260));
    pane_ = new CUrImplPane(frame_);
    frame_->Show();
    cxtest::PumpEvents();
    history_ = undo::TheUndoHistory();
    ASSERT_EQ(history_->PaneList(), pane_);

    undo::UndoCallbacks cb;
    cb.restoreItem = [this](void*, const std::string&, const void* data, uint64_t, int32_t, int32_t, int32_t,
                            int32_t index) {
      restored_.push_back(index);
      if (data) std::memcpy(shown_, data, DibBlockSize(data));
      return 1;
    };
    cb.openAsDocument = [this](const void* data) { opened_.push_back(DibBits(static_cast<const PackedDib*>(data))[0]); };
    cb.copyImageBlock = [this](void*, uint64_t* size) -> void* {
      ++copies_;
      *size = DibBlockSize(shown_);
      void* copy = std::malloc(*size);
      std::memcpy(copy, shown_, *size);
      return copy;
    };
    cb.restoreSegmentation = [this](void*, int32_t, const int32_t* p, int32_t n) {
      segmentation_.assign(p, p + n);
    };
    shown_ = MakeImage(0);
    history_->RegisterUndoClient("image.png", &owner_, cb);
    history_->SetCurrentOwner(&owner_);
    pane_->DeleteAllRows();
    history_->ShowUndoHistory(&owner_);
  }
  void TearDown() override {
    frame_->Destroy();
    cxtest::PumpEvents();
    undo::DestroyUndoHistory();
    std::free(shown_);
  }

  // Records an image step whose pixels are all `fill`, as a view does.
  void Step(const char* label, uint8_t fill) {
    PackedDib* img = MakeImage(fill);
    history_->SetUndoBaseImage(&owner_, shown_);
    ASSERT_EQ(history_->PushUndoStep(&owner_, label, img, undo::kImageState), 1);
    std::memcpy(shown_, img, DibBlockSize(img));
    std::free(img);
  }
  void OpenBase() { ASSERT_EQ(history_->PushUndoStep(&owner_, "ids_open", shown_, undo::kImageState), 1); }

  // Rows as "n:label" with a '*' on checked rows.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    wxListCtrl* l = pane_->List();
    for (int r = 0; r < l->GetItemCount(); ++r)
      rows.push_back((l->IsItemChecked(r) ? "*" : "") + l->GetItemText(r, 1).ToStdString() + ":" +
                     l->GetItemText(r, 2).ToStdString());
    return rows;
  }
  void Select(std::initializer_list<int> rows) {
    wxListCtrl* l = pane_->List();
    for (int r = 0; r < l->GetItemCount(); ++r) l->SetItemState(r, 0, wxLIST_STATE_SELECTED);
    for (int r : rows) l->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  uint8_t ShownFill() const { return DibBits(shown_)[0]; }

  wxFrame* frame_ = nullptr;
  CUrImplPane* pane_ = nullptr;
  undo::UndoHistory* history_ = nullptr;
  int owner_ = 0;
  PackedDib* shown_ = nullptr;
  std::vector<int> restored_;
  std::vector<uint8_t> opened_;
  std::vector<int32_t> segmentation_;
  int copies_ = 0;
};

// Each column is as wide as its heading needs ("Current" over the narrow
// check-box column once showed "urre").
TEST_F(UndoPaneTest, ColumnsShowTheirWholeHeadings) {
  wxListCtrl* l = pane_->List();
  ASSERT_EQ(l->GetColumnCount(), 3);
  for (int i = 0; i < l->GetColumnCount(); ++i) {
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT);
    ASSERT_TRUE(l->GetColumn(i, column));
    EXPECT_GE(l->GetColumnWidth(i), l->GetTextExtent(column.GetText()).x + 2 * CUrImplPane::kHeadingMargin)
        << column.GetText();
  }
}

TEST_F(UndoPaneTest, MirrorsPushBackForwardAndCommandStates) {
  OpenBase();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"*1:ids_open"}));
  // Only the base row: back, forward and remove off; open on.
  Select({0});
  EXPECT_FALSE(pane_->IsCommandEnabled(ID_UNDO_BACKWARD));
  EXPECT_FALSE(pane_->IsCommandEnabled(ID_UNDO_FORWARD));
  EXPECT_FALSE(pane_->IsCommandEnabled(ID_UNDO_REMOVE));
  EXPECT_TRUE(pane_->IsCommandEnabled(ID_UNDO_OPEN_AS_IMAGE));

  Step("Sharpen", 10);
  Step("Denoise", 20);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:ids_open", "2:Sharpen", "*3:Denoise"}));

  pane_->RunCommand(ID_UNDO_BACKWARD);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:ids_open", "*2:Sharpen", "3:Denoise"}));
  EXPECT_EQ(ShownFill(), 10);
  EXPECT_TRUE(pane_->IsCommandEnabled(ID_UNDO_FORWARD));

  // The toolbar button goes through the pane's own command handler.
  wxCommandEvent tool(wxEVT_TOOL, ID_UNDO_FORWARD);
  pane_->ToolBar()->ProcessWindowEvent(tool);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:ids_open", "2:Sharpen", "*3:Denoise"}));
  EXPECT_EQ(ShownFill(), 20);
  EXPECT_FALSE(pane_->IsCommandEnabled(ID_UNDO_FORWARD));

  // A new step after stepping back drops the later ones.
  pane_->RunCommand(ID_UNDO_BACKWARD);
  Step("Invert", 30);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:ids_open", "2:Sharpen", "*3:Invert"}));

  // The toolbar shows the enable states after an idle round.
  pane_->ToolBar()->UpdateWindowUI();
  EXPECT_TRUE(pane_->ToolBar()->GetToolEnabled(ID_UNDO_BACKWARD));
  EXPECT_FALSE(pane_->ToolBar()->GetToolEnabled(ID_UNDO_FORWARD));
  cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  cxtest::SaveScreenshot(frame_, "undo_pane");
}

TEST_F(UndoPaneTest, ClickingACheckBoxOrDoubleClickingARowJumps) {
  OpenBase();
  Step("Sharpen", 10);
  Step("Denoise", 20);
  wxListCtrl* l = pane_->List();
  cxtest::PumpEvents();
  auto rowPoint = [&](int row, int x) {
    wxRect r;
    l->GetItemRect(row, r, wxLIST_RECT_BOUNDS);
    return l->ClientToScreen(wxPoint(x, r.y + r.height / 2));
  };
  wxUIActionSimulator sim;
  // Check box of row 0 (at the left of the first column).
  wxRect box;
  l->GetItemRect(0, box, wxLIST_RECT_BOUNDS);
  bool clicked = false;
  for (int x = 4; x < l->GetColumnWidth(0) && !clicked; x += 4) {
    sim.MouseMove(rowPoint(0, x));
    cxtest::PumpEvents();
    sim.MouseClick();
    clicked = cxtest::PumpUntil([&] { return !restored_.empty(); }, std::chrono::milliseconds(300));
  }
  if (!clicked) GTEST_SKIP() << "the display does not deliver simulated clicks";
  EXPECT_EQ(restored_.back(), 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"*1:ids_open", "2:Sharpen", "3:Denoise"}));
  EXPECT_EQ(ShownFill(), 0);  // the base got its copy before the first change

  // Double click on the label of row 1.
  sim.MouseMove(rowPoint(1, l->GetColumnWidth(0) + l->GetColumnWidth(1) + 20));
  cxtest::PumpEvents();
  sim.MouseDblClick();
  ASSERT_TRUE(cxtest::PumpUntil([&] { return restored_.back() == 1; }));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:ids_open", "*2:Sharpen", "3:Denoise"}));
  EXPECT_EQ(ShownFill(), 10);

  // A single click on a label only selects.
  const size_t before = restored_.size();
  sim.MouseMove(rowPoint(2, l->GetColumnWidth(0) + l->GetColumnWidth(1) + 20));
  cxtest::PumpEvents();
  sim.MouseClick();
  cxtest::PumpUntil([&] { return l->GetItemState(2, wxLIST_STATE_SELECTED) != 0; });
  cxtest::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(restored_.size(), before);
  EXPECT_NE(l->GetItemState(2, wxLIST_STATE_SELECTED), 0);
}

TEST_F(UndoPaneTest, RemoveSelectedStatesRenumbersRows) {
  const struct {
    std::initializer_list<int> selected;
    std::vector<std::string> rows;
    std::vector<int> restored;
  } cases[] = {
      // Rows before the current one: the same state stays shown.
      {{1, 2}, {"1:ids_open", "*2:C"}, {}},
      // The current row: the state before it is restored.
      {{3}, {"1:ids_open", "2:A", "*3:B"}, {2}},
      // The base never goes.
      {{0}, {"1:ids_open", "2:A", "3:B", "*4:C"}, {}},
  };
  OpenBase();
  Step("A", 10);
  Step("B", 20);
  Step("C", 30);
  for (const auto& c : cases) {
    // Rebuild the same four states for every case.
    while (history_->FindClient(&owner_)->items.size() > 1) history_->UndoStep(&owner_);
    Step("A", 10);
    Step("B", 20);
    Step("C", 30);
    restored_.clear();
    Select(c.selected);
    ASSERT_TRUE(pane_->IsCommandEnabled(ID_UNDO_REMOVE));
    pane_->RunCommand(ID_UNDO_REMOVE);
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(restored_, c.restored);
  }
}

TEST_F(UndoPaneTest, CountingHistoryRemovesPositionsAndNeverTheBase) {
  ASSERT_EQ(history_->PushUndoStep(&owner_, "ids_objcount", nullptr, undo::kCountState), 1);
  for (const char* l : {"s1", "s2", "s3", "s4"}) history_->PushUndoStep(&owner_, l, nullptr, undo::kCountState);
  Select({0});
  EXPECT_FALSE(pane_->IsCommandEnabled(ID_UNDO_REMOVE));
  EXPECT_FALSE(pane_->IsCommandEnabled(ID_UNDO_OPEN_AS_IMAGE));
  Select({2, 4});
  pane_->RunCommand(ID_UNDO_REMOVE);
  EXPECT_EQ(segmentation_, (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:ids_objcount", "2:s1", "*3:s3"}));
  // A counting state has no image: no drag.
  int drags = 0;
  pane_->SetDragRunnerForTesting([&](wxDataObject&) { ++drags; });
  pane_->StartDrag(1);
  EXPECT_EQ(drags, 0);
}

TEST_F(UndoPaneTest, OpenAsImageFillsTheBaseFirst) {
  OpenBase();
  pane_->RunCommand(ID_UNDO_OPEN_AS_IMAGE);
  EXPECT_EQ(copies_, 1);  // the unchanged image, copied on demand
  EXPECT_EQ(opened_, (std::vector<uint8_t>{0}));
  Step("A", 40);
  pane_->RunCommand(ID_UNDO_OPEN_AS_IMAGE);
  EXPECT_EQ(opened_, (std::vector<uint8_t>{0, 40}));
  EXPECT_EQ(copies_, 1);
}

TEST_F(UndoPaneTest, DraggedStateIsAValidDib) {
  OpenBase();
  Step("A", 77);
  std::vector<uint8_t> file;
  bool hasBitmap = false;
  wxImage png;
  // The drag hands the state over as it is; its PNG is written only when
  // the drop asks for it.
  cxtest::PngEncodeCounter encodes;
  int encodedBeforeTheDrop = -1;
  pane_->SetDragRunnerForTesting([&](wxDataObject& data) {
    encodedBeforeTheDrop = encodes.Count();
    const wxDataFormat fmt(kDibDragFormat);
    ASSERT_TRUE(data.IsSupported(fmt));
    file.resize(data.GetDataSize(fmt));
    ASSERT_TRUE(data.GetDataHere(fmt, file.data()));
    hasBitmap = data.IsSupported(wxDataFormat(wxDF_BITMAP));
    png = cxtest::DecodePng(cxtest::DataObjectBytes(data, wxDataFormat(wxDF_BITMAP)));
  });
  for (int row : {0, 1}) {
    file.clear();
    const int before = encodes.Count();
    pane_->StartDrag(row);
    EXPECT_EQ(encodedBeforeTheDrop, before) << "the drag encoded the state before the drop asked";
    ASSERT_TRUE(png.IsOk());
    EXPECT_EQ(png.GetWidth(), 5);
    EXPECT_EQ(png.GetHeight(), 3);
    EXPECT_EQ(png.GetRed(4, 2), row == 0 ? 0 : 77);
    ASSERT_GT(file.size(), sizeof(BITMAPFILEHEADER));
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    const uint8_t* dib = file.data() + sizeof(BITMAPFILEHEADER);
    const size_t dibSize = file.size() - sizeof(BITMAPFILEHEADER);
    std::string why;
    ASSERT_TRUE(ValidateDib(dib, dibSize, &why)) << why;
    // The block sits 14 bytes into the file: its header is copied out.
    const BITMAPINFOHEADER h = ReadDibHeader(dib, dibSize);
    EXPECT_EQ(h.biWidth, 5);
    EXPECT_EQ(h.biHeight, 3);
    BITMAPFILEHEADER fh;
    std::memcpy(&fh, file.data(), sizeof(fh));
    EXPECT_EQ(uint32_t{fh.bfSize}, file.size());
    EXPECT_EQ(uint32_t{fh.bfOffBits}, sizeof(BITMAPFILEHEADER) + 40u);
    EXPECT_EQ(dib[DibPixelOffset(dib)], row == 0 ? 0 : 77) << row;
    EXPECT_TRUE(hasBitmap);
  }
  // Rows outside the history: nothing.
  file.clear();
  pane_->StartDrag(-1);
  pane_->StartDrag(2);
  EXPECT_TRUE(file.empty());
  // The drag leaves the history alone.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1:ids_open", "*2:A"}));
}

TEST(DibDataObjectTest, RefusesBlocksThatAreNotDibs) {
  PackedDib* dib = CreateDib(4, 4, 8);
  const uint64_t size = DibBlockSize(dib);
  EXPECT_NE(CreateDibDataObject(dib, size), nullptr);
  EXPECT_EQ(CreateDibDataObject(dib, size - 1), nullptr);  // rows cut short
  EXPECT_EQ(CreateDibDataObject(nullptr, size), nullptr);
  dib->biSize = 7;
  EXPECT_EQ(CreateDibDataObject(dib, size), nullptr);
  std::free(dib);
}

// A block handed over may start at any address (the history's own blocks do
// not, a BMP file's block does): both the 48-bit samples read here and the
// header read for the file header are copied out, never read through cast
// pointers. Each block sits one byte past an aligned address.
TEST(DibDataObjectTest, TakesBlocksAtOddAddresses) {
  for (int bits : {48, 8}) {
    SCOPED_TRACE(bits);
    std::unique_ptr<PackedDib, decltype(&std::free)> dib(CreateDib(3, 2, bits), &std::free);
    ASSERT_NE(dib, nullptr);
    const uint64_t size = DibBlockSize(dib.get());
    // Top-left pixel (the last stored row) is bright, everything else black.
    uint8_t* top = DibBits(dib.get()) + DibStride(3, bits);
    if (bits == 48) std::memset(top, 0xF0, 6);
    else top[0] = 255;  // grey ramp: index 255 is white
    std::vector<uint8_t> storage(size + 1);
    uint8_t* at = storage.data() + 1;
    std::memcpy(at, dib.get(), size);
    auto data = CreateDibDataObject(at, size);
    ASSERT_NE(data, nullptr);
    const std::vector<uint8_t> file = cxtest::DataObjectBytes(*data, wxDataFormat(kDibDragFormat));
    ASSERT_EQ(file.size(), sizeof(BITMAPFILEHEADER) + size);
    BITMAPFILEHEADER fh;
    std::memcpy(&fh, file.data(), sizeof fh);
    EXPECT_EQ(uint32_t{fh.bfOffBits}, sizeof fh + DibPixelOffset(dib.get()));
    EXPECT_EQ(std::memcmp(file.data() + sizeof fh, at, size_t(size)), 0);
    const wxImage img = cxtest::DecodePng(cxtest::DataObjectBytes(*data, wxDataFormat(wxDF_BITMAP)));
    ASSERT_TRUE(img.IsOk());
    EXPECT_EQ(img.GetWidth(), 3);
    EXPECT_EQ(img.GetHeight(), 2);
    EXPECT_EQ(img.GetRed(0, 0), bits == 48 ? 0xF0 : 255);
    EXPECT_EQ(img.GetRed(1, 0), 0);
    EXPECT_EQ(img.GetRed(0, 1), 0);
  }
}

}  // namespace
