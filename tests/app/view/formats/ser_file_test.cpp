// SER files: header checks, frames in their colours and orientation, byte
// order, stepping, and frame deletion that keeps time stamps with frames.
#include "app/view/engine/ser_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// PackedDib blocks are released with std::free and not delete, so a Dib may only take a pointer
// whose memory comes from the malloc family.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
using Dib = std::unique_ptr<PackedDib, Free>;

// The defaults give a valid file: one 8 x 8 mono frame of 8-bit zeros. A test sets only what it is
// about. Such a frame takes 8 x 8 x 1 = 64 bytes, the figure that the offsets in the deletion
// tests count on.
struct SerSpec {
  int32_t colour = kSerMono;
  int32_t width = 8, height = 8, bits = 8, frames = 1, byteOrder = 0;
  // Sample of frame f at column x of file row y (rows top first).
  std::function<uint16_t(int f, int x, int y)> sample = [](int, int, int) { return uint16_t(0); };
  // Adds 8 bytes per frame after the last frame, which is where the time stamps stand.
  bool stamps = false;
};

// Lays out the header, then the frames, then the optional stamps. Nothing is checked here, so a
// bad width, depth or colour reaches the header unchanged; with 0 frames the result is the header
// alone.
std::string MakeSer(const SerSpec& s) {
  SerHeader h{};
  std::memcpy(h.fileId, "LUCAM-RECORDER", 14);
  h.colourId = s.colour;
  h.byteOrder = s.byteOrder;
  h.width = s.width;
  h.height = s.height;
  h.bitsPerSample = s.bits;
  h.frameCount = s.frames;
  // The struct's memory is written as it stands, which works only while SerHeader has the exact
  // layout of the file's 178-byte header.
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  for (int f = 0; f < s.frames; ++f)
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        const uint16_t v = s.sample(f, x, y);
        // Up to 8 bits a sample takes one byte, above that two, even for 9 bits. A set byteOrder
        // puts the high byte first: 0x1234 becomes 12 34, otherwise 34 12.
        if (s.bits <= 8) {
          out += char(uint8_t(v));
        } else if (s.byteOrder) {
          out += char(uint8_t(v >> 8));
          out += char(uint8_t(v));
        } else {
          out += char(uint8_t(v));
          out += char(uint8_t(v >> 8));
        }
      }
  // Each stamp repeats one letter, "aaaaaaaa" for frame 0 and "cccccccc" for frame 2, so the bytes
  // left after a deletion tell whose stamps they are.
  if (s.stamps)
    for (int f = 0; f < s.frames; ++f) out += std::string(8, char('a' + f));
  return out;
}

// B, G, R of the pixel at column x, row y counted from the top of the picture.
std::array<int, 3> Pixel(const PackedDib* d, int x, int yFromTop) {
  // The rows are stored bottom up: in a picture 8 high, row 0 from the top is stored row 7. The
  // caller must pass a 24-bit picture and a position inside it, as neither is checked.
  const uint8_t* p = DibBits(d) + DibStride(d->biWidth, 24) * uint64_t(d->biHeight - 1 - yFromTop) + 3 * x;
  return {p[0], p[1], p[2]};
}

class SerFile : public ::testing::Test {
 protected:
  fs::path dir = cxtest::MakeScratchDir("ser");
  // Calls without a name reuse v.ser, so a test can build many files in turn and still count
  // exactly one entry in the folder.
  fs::path Write(const std::string& bytes, const char* name = "v.ser") {
    const fs::path p = dir / name;
    cxtest::WriteFile(p, bytes);
    return p;
  }
  SerReader reader;
  // Also runs when an ASSERT has left the test early. Some tests have closed the reader by then,
  // so closing it a second time must do no harm.
  void TearDown() override { CloseSerFile(&reader); }
};

TEST_F(SerFile, OpenChecksTheHeaderAndTheFileSize) {
  struct Case {
    const char* name;
    // Changes the spec before the file is built, while the function below changes the finished
    // bytes. "negative frames" uses both: the frame count stands at bytes 38 to 41, and setting
    // the first and last to 0xFF makes it 0xFF0000FF, below zero as an int32_t.
    std::function<void(SerSpec&)> desc;
    std::function<void(std::string&)> bytes;
    int expected;
  } cases[] = {
      {"valid", [](SerSpec&) {}, [](std::string&) {}, kSerOpened},
      {"width 7", [](SerSpec& s) { s.width = 7; }, [](std::string&) {}, kSerInvalid},
      {"height 8193", [](SerSpec& s) { s.height = 8193; s.width = 8; }, [](std::string&) {}, kSerInvalid},
      {"no frames", [](SerSpec& s) { s.frames = 0; }, [](std::string&) {}, kSerInvalid},
      {"negative frames", [](SerSpec& s) { s.frames = 0; }, [](std::string& b) { b[38] = char(0xFF); b[41] = char(0xFF); },
       kSerInvalid},
      {"bits 0", [](SerSpec& s) { s.bits = 0; }, [](std::string&) {}, kSerInvalid},
      {"bits 17", [](SerSpec& s) { s.bits = 17; }, [](std::string&) {}, kSerInvalid},
      {"file id", [](SerSpec&) {}, [](std::string& b) { b[0] = 'X'; }, kSerInvalid},
      {"header cut", [](SerSpec&) {}, [](std::string& b) { b.resize(100); }, kSerInvalid},
      {"one byte short", [](SerSpec& s) { s.frames = 3; }, [](std::string& b) { b.pop_back(); }, kSerInvalid},
      {"RGB", [](SerSpec& s) { s.colour = 100; }, [](std::string&) {}, kSerUnsupported},
      {"colour 5", [](SerSpec& s) { s.colour = 5; }, [](std::string&) {}, kSerUnsupported},
      {"colour 12", [](SerSpec& s) { s.colour = 12; }, [](std::string&) {}, kSerUnsupported},
      {"colour -1", [](SerSpec& s) { s.colour = -1; }, [](std::string&) {}, kSerUnsupported},
      {"Bayer 7 bits", [](SerSpec& s) { s.colour = kSerRggb; s.bits = 7; }, [](std::string&) {}, kSerUnsupported},
      {"Bayer 1 bit", [](SerSpec& s) { s.colour = kSerBggr; s.bits = 1; }, [](std::string&) {}, kSerUnsupported},
      {"mono 1 bit", [](SerSpec& s) { s.bits = 1; }, [](std::string&) {}, kSerOpened},
      {"Bayer 16 bits", [](SerSpec& s) { s.colour = kSerGbrg; s.bits = 16; }, [](std::string&) {}, kSerOpened},
  };
  // One reader serves all cases, so something left behind by one case would show up in the next.
  for (const Case& c : cases) {
    SerSpec s;
    c.desc(s);
    std::string bytes = MakeSer(s);
    c.bytes(bytes);
    const fs::path p = Write(bytes);
    EXPECT_EQ(OpenSerFile(p, &reader), c.expected) << c.name;
    // A refused file must leave the reader as if nothing were open: no descriptor and a cleared
    // header, although the header may have been read before the refusal.
    if (c.expected != kSerOpened) {
      EXPECT_EQ(reader.file, -1) << c.name;
      // The header is packed as the file is: its fields are copied out
      // before gtest takes them by reference (an unaligned reference).
      EXPECT_EQ(int32_t{reader.header.width}, 0) << c.name;
    }
    CloseSerFile(&reader);
  }
  // A missing file and a folder are reported apart from a file that opens but has a bad header.
  EXPECT_EQ(OpenSerFile(dir / "missing.ser", &reader), kSerCannotOpen);
  EXPECT_EQ(OpenSerFile(dir, &reader), kSerCannotOpen);
}

// Every SER Bayer id, at an even and an odd height, 8 and 12 bits: a
// uniformly coloured scene must come out in its own colours.
TEST_F(SerFile, BayerIdsComeOutInTheirColours) {
  // The four letters are the 2 x 2 cell from left to right, top row first. In "GRBG" the top row
  // is G R and the bottom row B G.
  struct Id {
    int32_t colour;
    const char* cellRowByRow;
  } ids[] = {{kSerRggb, "RGGB"}, {kSerGrbg, "GRBG"}, {kSerGbrg, "GBRG"}, {kSerBggr, "BGGR"}};
  for (const Id& id : ids) {
    for (int height : {8, 9}) {
      for (int bits : {8, 12}) {
        SerSpec s;
        s.colour = id.colour;
        s.width = 10;
        s.height = height;
        s.bits = bits;
        const std::string cell = id.cellRowByRow;
        // Scales the 8-bit levels to the sample depth: with 12 bits red is 200 << 4 = 3200, which
        // must come back as 200.
        const int shift = bits - 8;
        s.sample = [cell, shift](int, int x, int y) {
          // The parities of row and column pick the letter: x = 3, y = 2 gives index 0 * 2 + 1 =
          // 1, the R of "GRBG".
          const char c = cell[(y & 1) * 2 + (x & 1)];
          return uint16_t((c == 'R' ? 200 : c == 'G' ? 100 : 50) << shift);
        };
        const fs::path p = Write(MakeSer(s));
        ASSERT_EQ(OpenSerFile(p, &reader), kSerOpened);
        Dib frame(ReadSerFrame(&reader, 0));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->biBitCount, 24);
        // Every pixel is compared, edges included, where a cell has fewer neighbours to fill in
        // from. At height 9 the last row is half a cell. The expected triple is in B, G, R order.
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < 10; ++x)
            ASSERT_EQ(Pixel(frame.get(), x, y), (std::array<int, 3>{50, 100, 200}))
                << id.cellRowByRow << " height " << height << " bits " << bits << " at " << x << "," << y;
        CloseSerFile(&reader);
      }
    }
  }
}

TEST_F(SerFile, TopRowOfTheFileIsTheTopOfThePicture) {
  SerSpec s;
  s.width = 9;
  // The top row, the left column and the rest have different levels, so a picture that is upside
  // down or mirrored fails.
  s.sample = [](int, int x, int y) { return uint16_t(y == 0 ? 10 : (x == 0 ? 30 : 200)); };
  const fs::path p = Write(MakeSer(s));
  ASSERT_EQ(OpenSerFile(p, &reader), kSerOpened);
  Dib frame(ReadSerFrame(&reader, 0));
  ASSERT_TRUE(frame);
  EXPECT_EQ(Pixel(frame.get(), 4, 0), (std::array<int, 3>{10, 10, 10}));
  EXPECT_EQ(Pixel(frame.get(), 0, 5), (std::array<int, 3>{30, 30, 30}));
  EXPECT_EQ(Pixel(frame.get(), 4, 5), (std::array<int, 3>{200, 200, 200}));
  // Nine pixels take 27 bytes, padded to a stride of 28, so the image size is 28 x 8 = 224. The
  // odd width makes a forgotten padding visible.
  EXPECT_EQ(frame->biSizeImage, DibStride(9, 24) * 8);
  EXPECT_EQ(frame->biClrUsed, 0u);
}

TEST_F(SerFile, ByteOrderFlagOfSixteenBitSamples) {
  // Bytes 0x12 0x34: with the flag 0x1234, without it 0x3412; the picture
  // shows the high byte.
  for (int flag : {1, 0}) {
    // The header is filled by hand because MakeSer would swap the sample bytes along with the
    // flag, and both files would then show the same picture.
    SerHeader h{};
    std::memcpy(h.fileId, "LUCAM-RECORDER", 14);
    h.byteOrder = flag;
    h.width = h.height = 8;
    h.bitsPerSample = 16;
    h.frameCount = 1;
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
    for (int i = 0; i < 64; ++i) bytes += "\x12\x34";
    const fs::path p = Write(bytes);
    ASSERT_EQ(OpenSerFile(p, &reader), kSerOpened);
    Dib frame(ReadSerFrame(&reader, 0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(Pixel(frame.get(), 3, 3)[0], flag ? 0x12 : 0x34);
    CloseSerFile(&reader);
  }
}

// Frame f is filled with 10 * (f + 1), so frames 0, 1, 2 hold 10, 20, 30. Up to 25 frames fit,
// since 250 is the last such level in an 8-bit sample.
SerSpec NumberedFrames(int frames) {
  SerSpec s;
  s.frames = frames;
  s.sample = [](int f, int, int) { return uint16_t(10 * (f + 1)); };
  return s;
}

// Undoes NumberedFrames: level 30 gives 30 / 10 - 1 = 2. Both a null picture and a black one give
// -1, which is no frame's number.
int FrameNumber(const PackedDib* d) { return d ? Pixel(d, 0, 0)[0] / 10 - 1 : -1; }

TEST_F(SerFile, StepsAreClampedToTheFrames) {
  const fs::path p = Write(MakeSer(NumberedFrames(5)));
  ASSERT_EQ(OpenSerFile(p, &reader), kSerOpened);
  // The rows depend on each other, each starting at the index the row before left. A positive step
  // moves forward, 0 goes to the first frame, and ~n goes to index n: ~3 is -4, so those two rows
  // ask for the same frame.
  struct Step {
    int32_t step;
    int frame;
  } steps[] = {{0, 0}, {kSerPreviousFrame, 0}, {1, 1}, {~3, 3}, {-4, 3}, {1, 4}, {1, 4}, {7, 4},
               {kSerPreviousFrame, 3}, {~100, 4}, {0, 0}};
  for (const Step& s : steps) {
    Dib frame(ReadSerFrame(&reader, s.step));
    EXPECT_EQ(FrameNumber(frame.get()), s.frame) << s.step;
    // The stored index is the clamped one: had 7 from frame 4 been kept as 11, the following step
    // back would not give 3.
    EXPECT_EQ(reader.index, s.frame);
  }
}

TEST_F(SerFile, FirstFrameReaderAndReadOnlyFiles) {
  const fs::path p = Write(MakeSer(NumberedFrames(3)));
  // Without write permission an open that asks for write access fails for an ordinary user.
  fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Dib first(ReadSerFirstFrame(p));
  EXPECT_EQ(FrameNumber(first.get()), 0);
  // A file open in a window can still be read elsewhere (it is opened read-only).
  ASSERT_EQ(OpenSerFile(p, &reader), kSerOpened);
  Dib again(ReadSerFirstFrame(p));
  EXPECT_EQ(FrameNumber(again.get()), 0);
  EXPECT_EQ(ReadSerFirstFrame(dir / "none.ser"), nullptr);
}

TEST_F(SerFile, DeletingTheMiddleFrameKeepsTheStampsWithTheirFrames) {
  SerSpec s = NumberedFrames(3);
  s.stamps = true;
  const fs::path p = Write(MakeSer(s));
  ASSERT_EQ(OpenSerFile(p, &reader), kSerOpened);
  Dib f1(ReadSerFrame(&reader, 1));
  ASSERT_EQ(FrameNumber(f1.get()), 1);
  std::string err;
  ASSERT_EQ(DeleteSerFrame(&reader, &err), 1) << err;
  // The index steps back to just before the gap, so a step of 1 shows the frame that moved into
  // the deleted one's place.
  EXPECT_EQ(reader.index, 0);
  EXPECT_EQ(int32_t{reader.header.frameCount}, 2);
  Dib next(ReadSerFrame(&reader, 1));
  EXPECT_EQ(FrameNumber(next.get()), 2);  // the former third frame, now at index 1
  EXPECT_EQ(reader.index, 1);

  const std::string bytes = cxtest::ReadFile(p);
  // Header, two frames of 64 bytes and two stamps of 8: 322 bytes, down from 394.
  ASSERT_EQ(bytes.size(), 178u + 2 * 64 + 16);
  SerHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  EXPECT_EQ(int32_t{h.frameCount}, 2);
  EXPECT_EQ(uint8_t(bytes[178]), 10);
  EXPECT_EQ(uint8_t(bytes[178 + 64]), 30);
  // Cutting the last stamp instead of the deleted frame's own would leave a and b here.
  EXPECT_EQ(bytes.substr(178 + 128), std::string(8, 'a') + std::string(8, 'c'));
  // Only the SER file itself may remain in the folder, with no working copy beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // The reopened file still opens as a whole.
  CloseSerFile(&reader);
  EXPECT_EQ(OpenSerFile(p, &reader), kSerOpened);
}

TEST_F(SerFile, DeletingTheLastFrameKeepsTheOtherStamps) {
  SerSpec s = NumberedFrames(3);
  s.stamps = true;
  const fs::path p = Write(MakeSer(s));
  ASSERT_EQ(OpenSerFile(p, &reader), kSerOpened);
  // ~2 goes straight to index 2, the last of the three frames.
  Dib last(ReadSerFrame(&reader, ~2));
  ASSERT_EQ(FrameNumber(last.get()), 2);
  ASSERT_EQ(DeleteSerFrame(&reader), 1);
  EXPECT_EQ(reader.index, 2);  // the next read clamps it
  // A step of 1 from index 2 asks for index 3, which is clamped to 1, the last frame now left.
  Dib shown(ReadSerFrame(&reader, 1));
  EXPECT_EQ(FrameNumber(shown.get()), 1);
  const std::string bytes = cxtest::ReadFile(p);
  ASSERT_EQ(bytes.size(), 178u + 2 * 64 + 16);
  EXPECT_EQ(bytes.substr(178 + 128), std::string(8, 'a') + std::string(8, 'b'));
}

TEST_F(SerFile, DeletingFromAFileWithAnUnknownTrailerKeepsIt) {
  // Three extra bytes are too few for 3 stamps of 8, so they cannot be split by frame and must be
  // carried over whole.
  std::string bytes = MakeSer(NumberedFrames(3)) + "xyz";
  const fs::path p = Write(bytes);
  ASSERT_EQ(OpenSerFile(p, &reader), kSerOpened);
  ASSERT_EQ(DeleteSerFrame(&reader), 1);  // frame 0
  // With frame 0 gone the index stands before the first frame, so the next step of 1 reads index
  // 0, the former second frame.
  EXPECT_EQ(reader.index, -1);
  Dib next(ReadSerFrame(&reader, 1));
  EXPECT_EQ(FrameNumber(next.get()), 1);
  const std::string after = cxtest::ReadFile(p);
  EXPECT_EQ(after.size(), 178u + 2 * 64 + 3);
  EXPECT_EQ(after.substr(after.size() - 3), "xyz");
}

TEST_F(SerFile, DeleteFailuresAreReportedAndChangeNothing) {
  std::string err;
  EXPECT_EQ(DeleteSerFrame(&reader, &err), 0);  // nothing open
  EXPECT_FALSE(err.empty());

  const std::string one = MakeSer(NumberedFrames(1));
  const fs::path p = Write(one);
  ASSERT_EQ(OpenSerFile(p, &reader), kSerOpened);
  // Deleting it would leave a file with no frames, which OpenSerFile refuses as invalid.
  EXPECT_EQ(DeleteSerFrame(&reader, &err), 0);  // the only frame
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(cxtest::ReadFile(p), one);
  CloseSerFile(&reader);

  // The file shrank under the reader: refused, not half-copied.
  const std::string three = MakeSer(NumberedFrames(3));
  const fs::path q = Write(three, "w.ser");
  ASSERT_EQ(OpenSerFile(q, &reader), kSerOpened);
  // The reader's header still says 3 frames, but the file now ends after the first one, at byte
  // 242.
  fs::resize_file(q, 178 + 64);
  // The earlier failure left its text in err; clearing it makes sure that the text checked below
  // comes from this call.
  err.clear();
  EXPECT_EQ(DeleteSerFrame(&reader, &err), 0);
  EXPECT_FALSE(err.empty());
  EXPECT_EQ(fs::file_size(q), 178u + 64);
  EXPECT_EQ(int32_t{reader.header.frameCount}, 3);
  // The two entries are v.ser and w.ser, so the refused deletion left no partial copy behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

}  // namespace
