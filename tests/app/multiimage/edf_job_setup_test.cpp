// What the EDF progress dialog prepares: output blocks, input rows and the
// files of a browser job.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/multiimage/engine/edf_job_setup.h"

namespace {

// A 24-bit block of w x h whose header claims `colours` colour-table entries
// (which some writers leave in 24-bit files); rows zeroed.
PackedDib* Block(int w, int h, uint32_t colours) {
  // A row is padded to a multiple of four bytes: 5 pixels take 15 bytes, stored as 16. Block(5, 3,
  // 7) therefore needs 40 + 28 + 48 = 116 bytes. A negative height counts by its magnitude here
  // but keeps its sign in the header.
  const uint64_t bytes = 40 + 4 * colours + DibStride(w, 24) * uint64_t(h < 0 ? -h : h);
  // Zeroed memory also leaves biCompression at 0, which the accepted cases below rely on. The
  // caller releases the block with std::free.
  auto* dib = static_cast<PackedDib*>(std::calloc(1, bytes));
  dib->biSize = 40;
  dib->biWidth = w;
  dib->biHeight = h;
  dib->biPlanes = 1;
  dib->biBitCount = 24;
  dib->biClrUsed = colours;
  dib->biClrImportant = colours;
  dib->biXPelsPerMeter = 1234;
  dib->biYPelsPerMeter = 4321;
  return dib;
}

TEST(EdfJobSetupTest, OutputHeaderDescribesItsOwnBlock) {
  PackedDib* first = Block(5, 3, 7);
  // A wrong size and seven claimed colours in the source show that the output works out its own
  // values instead of copying them; only the resolution is carried over.
  first->biSizeImage = 999999;
  PackedDib* out = NewEdfOutputForImages(first);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->biSize, 40u);
  EXPECT_EQ(out->biWidth, 5);
  EXPECT_EQ(out->biHeight, 3);
  EXPECT_EQ(out->biBitCount, 24);
  EXPECT_EQ(out->biClrUsed, 0u);
  EXPECT_EQ(out->biClrImportant, 0u);
  EXPECT_EQ(out->biSizeImage, 16u * 3);
  EXPECT_EQ(out->biXPelsPerMeter, 1234);
  EXPECT_EQ(out->biYPelsPerMeter, 4321);
  // The whole block is there: its rows start right after the header.
  std::memset(DibBits(out), 0x5A, out->biSizeImage);
  std::free(out);
  std::free(first);

  BITMAPINFOHEADER frame{};
  frame.biSize = 40, frame.biWidth = 7, frame.biHeight = 2, frame.biPlanes = 1, frame.biBitCount = 24;
  frame.biXPelsPerMeter = frame.biYPelsPerMeter = 500000;
  PackedDib* framed = NewEdfOutputForFrames(frame);
  ASSERT_TRUE(framed);
  // 7 pixels make 21 bytes, padded to 24 per row.
  EXPECT_EQ(framed->biSizeImage, 24u * 2);
  EXPECT_EQ(framed->biXPelsPerMeter, 500000);
  std::free(framed);
  frame.biWidth = 0;
  EXPECT_EQ(NewEdfOutputForFrames(frame), nullptr);
}

TEST(EdfJobSetupTest, InputRowsStartAfterHeaderAndColourTable) {
  // Accepted rows start at 40 + 4 * colours, so two colours give 48. A negative height, a
  // compressed block and a width other than the one asked for each give null.
  const struct {
    int w, h;
    uint32_t colours, compression;
    int askW, askH;
    int64_t offset;  // -1: refused
  } cases[] = {
      {4, 4, 0, 0, 4, 4, 40},      {4, 4, 2, 0, 4, 4, 48},    {4, -4, 0, 0, 4, -4, -1},
      {4, 4, 0, 1, 4, 4, -1},      {4, 4, 0, 0, 5, 4, -1},
  };
  for (const auto& c : cases) {
    PackedDib* dib = Block(c.w, c.h, c.colours);
    dib->biCompression = c.compression;
    const uint8_t* rows = EdfInputRows(dib, c.askW, c.askH);
    if (c.offset < 0) {
      EXPECT_EQ(rows, nullptr) << c.w << " x " << c.h;
    } else {
      EXPECT_EQ(rows - reinterpret_cast<const uint8_t*>(dib), c.offset) << c.colours << " colours";
    }
    std::free(dib);
  }
  EXPECT_EQ(EdfInputRows(nullptr, 1, 1), nullptr);
}

TEST(EdfJobSetupTest, BrowserJobTakesSelectedOrAllEntries) {
  auto list = [](std::initializer_list<int> selected, int count) {
    std::vector<EdfBrowserEntry> l;
    for (int i = 0; i < count; ++i) l.push_back({"f" + std::to_string(i), "", false});
    for (int s : selected) l[size_t(s)].selected = true;
    return l;
  };
  using Names = std::vector<std::string>;
  // A single selected entry counts as no selection, so all five files are taken.
  EXPECT_EQ(EdfBrowserFiles(list({2}, 5)), (Names{"f0", "f1", "f2", "f3", "f4"}));
  // The result follows the order of the list, not the order of picking.
  EXPECT_EQ(EdfBrowserFiles(list({4, 1, 3}, 5)), (Names{"f1", "f3", "f4"}));
  EXPECT_EQ(EdfBrowserFiles(list({}, 2)), (Names{"f0", "f1"}));
  EXPECT_EQ(EdfBrowserFiles(list({0}, 1)), Names{});  // one name: no job
  EXPECT_EQ(EdfBrowserFiles(list({}, 0)), Names{});
  auto linked = list({0, 1}, 3);
  // A link is replaced by its target in the job's file list, while its place in the order stays.
  linked[1].linkTarget = "target";
  EXPECT_EQ(EdfBrowserFiles(linked), (Names{"f0", "target"}));
}

}  // namespace
