/*
 * Checks three ways of changing a picture from a dialog: DialogPreview, which goes back to the
 * view's recorded state before each preview, PrivateCopyPreview, which starts each one from its
 * own copy, and RunDirect, which runs an engine once without a preview. All three work on the
 * address of the view's image pointer and report through a PreviewHost. FakeView holds the shown
 * picture, the state to restore, the labels of recorded steps and a repaint count. The tests
 * compare whole DIB blocks, so a preview that built on an earlier one would show up as different
 * bytes.
 */
#include "app/process/dialogs/preview_protocols.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/process/engine/colour_adjust.h"
#include "app/process/engine/dib_basic.h"

namespace {

// A stand-in for the view and its undo history: the base picture and the
// recorded steps.
struct FakeView {
  PackedDib* image = nullptr;
  std::vector<uint8_t> current;  // the state RestoreImage gives back
  std::vector<std::string> labels;
  int refreshes = 0;
  ~FakeView() { std::free(image); }
};

std::vector<uint8_t> Bytes(const PackedDib* d) {
  const auto* p = reinterpret_cast<const uint8_t*>(d);
  return std::vector<uint8_t>(p, p + DibBlockSize(d));
}

// Replaces the block and does not copy into it, because a preview may have left one of another
// size. A pointer to the old block is invalid after this call.
int Restore(void* owner) {
  auto* v = static_cast<FakeView*>(owner);
  std::free(v->image);
  v->image = static_cast<PackedDib*>(std::malloc(v->current.size()));
  std::memcpy(v->image, v->current.data(), v->current.size());
  return 1;
}
void Refresh(void* owner) { ++static_cast<FakeView*>(owner)->refreshes; }
// The committed picture becomes the state that Restore gives back, so a later cancel keeps this
// step.
int Commit(void* owner, const char* label, const void* image) {
  auto* v = static_cast<FakeView*>(owner);
  v->labels.push_back(label);
  v->current = Bytes(static_cast<const PackedDib*>(image));
  return 1;
}

// Rows of 8 pixels take 24 bytes without padding, so 120 bytes run from 40 to 159 and none wraps
// around.
PackedDib* Picture() {
  PackedDib* d = CreateDib(8, 5, 24);
  for (uint64_t i = 0; i < 5 * DibStride(8, 24); ++i) DibBits(d)[i] = uint8_t(40 + i);
  return d;
}

// The initialisers go by position: owner, restore, refresh, commit. The view is taken by reference
// because the host keeps its address, and a copied FakeView would free the same image a second
// time.
PreviewHost HostOf(FakeView& v) { return PreviewHost{&v, &Restore, &Refresh, &Commit}; }

TEST(DialogPreview, PreviewsNeverAccumulateAndCancelPutsTheBytesBack) {
  FakeView v;
  v.image = Picture();
  v.current = Bytes(v.image);
  const std::vector<uint8_t> original = v.current;
  DialogPreview p(&v.image, HostOf(v));
  // Brightness 50 then 50 again: the second preview starts from the base.
  p.Preview([](PackedDib* d) { DibBrightness(d, 50); });
  const std::vector<uint8_t> once = Bytes(v.image);
  EXPECT_NE(once, original);
  p.Preview([](PackedDib* d) { DibBrightness(d, 50); });
  // Had the second preview started from the first, the brightness would have been raised twice and
  // the bytes would differ.
  EXPECT_EQ(Bytes(v.image), once);
  // Gamma back at 1.0 changes nothing in the engine, yet the picture put
  // back must be shown: every preview repaints.
  const int before = v.refreshes;
  p.Preview([](PackedDib* d) { DibGamma(d, 1.0); });
  EXPECT_EQ(v.refreshes, before + 1);
  EXPECT_EQ(Bytes(v.image), original);
  p.Preview([](PackedDib* d) { DibContrast(d, 20); });
  p.Restore();
  EXPECT_EQ(Bytes(v.image), original);
  EXPECT_TRUE(v.labels.empty());
}

TEST(DialogPreview, OkRecordsOneStepOfTheLastPreview) {
  FakeView v;
  v.image = Picture();
  v.current = Bytes(v.image);
  DialogPreview p(&v.image, HostOf(v));
  p.Preview([](PackedDib* d) { DibBrightness(d, 10); });
  p.Preview([](PackedDib* d) { DibBrightness(d, 30); });
  EXPECT_EQ(p.Commit("Brightness/Contrast"), 1);
  ASSERT_EQ(v.labels.size(), 1u);
  // The expected picture gets brightness 30 alone. The earlier preview with 10 must leave no trace
  // in the recorded step.
  PackedDib* expected = Picture();
  DibBrightness(expected, 30);
  EXPECT_EQ(v.current, Bytes(expected));
  std::free(expected);
}

TEST(RunDirect, RecordsOnlyWhenTheEngineSucceeds) {
  FakeView v;
  v.image = Picture();
  v.current = Bytes(v.image);
  bool asked = false;
  // The label is passed as a function so that its text is built only after the engine succeeds;
  // asked shows whether it was called.
  auto label = [&] {
    asked = true;
    return std::string("Auto Level");
  };
  // A refusal records nothing and never formats the label.
  EXPECT_EQ(RunDirect(&v.image, HostOf(v), [](PackedDib**) { return 0; }, label), 0);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(v.labels.empty());
  EXPECT_EQ(RunDirect(&v.image, HostOf(v), [](PackedDib** d) { return DibFilterColor(*d, kChannelRed); }, label), 1);
  EXPECT_TRUE(asked);
  ASSERT_EQ(v.labels.size(), 1u);
  EXPECT_EQ(v.labels[0], "Auto Level");
  // A null slot or image opens nothing.
  PackedDib* none = nullptr;
  // The engine here would report success, so a result of 0 can come only from the check for a
  // missing image.
  EXPECT_EQ(RunDirect(&none, HostOf(v), [](PackedDib**) { return 1; }, label), 0);
  EXPECT_EQ(RunDirect(nullptr, HostOf(v), [](PackedDib**) { return 1; }, label), 0);
}

}  // namespace

namespace {

TEST(PrivateCopyPreview, EachPreviewStartsFromTheCopyAndCancelRestores) {
  FakeView v;
  v.image = Picture();
  v.current = Bytes(v.image);
  const std::vector<uint8_t> original = v.current;
  {
    PrivateCopyPreview p(&v.image, HostOf(v));
    ASSERT_TRUE(p.Ok());
    // A preview that replaces the block (another depth) and one after it:
    // the second starts again from the copy.
    ASSERT_TRUE(p.Preview([](PackedDib** d) { DibExtractColor(d, kChannelRed); }));
    // Read through v.image again, since the engine was given the address of the slot and may have
    // put a new block there.
    EXPECT_EQ(v.image->biBitCount, 8);
    ASSERT_TRUE(p.Preview([](PackedDib** d) { DibBrightness(*d, 40); }));
    PackedDib* expected = Picture();
    DibBrightness(expected, 40);
    EXPECT_EQ(Bytes(v.image), Bytes(expected));
    std::free(expected);
    p.Cancel();
    EXPECT_EQ(Bytes(v.image), original);
    EXPECT_TRUE(v.labels.empty());
  }
  {
    // The cancel above put the original back, so this second preview object copies an unchanged
    // picture.
    PrivateCopyPreview p(&v.image, HostOf(v));
    p.Preview([](PackedDib** d) { DibInvert(*d); });
    EXPECT_EQ(p.Commit("Binary: 7"), 1);
    ASSERT_EQ(v.labels.size(), 1u);
    EXPECT_EQ(v.labels[0], "Binary: 7");
  }
  PackedDib* none = nullptr;
  // Without an image there is nothing to copy. Ok reports that, and Preview refuses instead of
  // calling the engine.
  PrivateCopyPreview empty(&none, HostOf(v));
  EXPECT_FALSE(empty.Ok());
  EXPECT_FALSE(empty.Preview([](PackedDib**) {}));
}

}  // namespace
