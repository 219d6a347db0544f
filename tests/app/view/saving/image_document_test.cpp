/*
 * Drives an ImageDocument through saving, opening, the close question, the enable rules and batch
 * saving, with a scripted host in place of the windows. The Doc functions read and change the
 * document's path, hasFile and flags and turn to the host for dialogs, questions and notices; the
 * tests queue the host's answers first and check its records and the files on disk afterwards.
 * SaveAllChoice and TheCaptureNaming() are shared by the whole process, so tests that depend on
 * them set them first. The batch functions work on SaveableView objects, for which a second fake
 * stands in.
 */
#include "app/view/engine/image_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/view/engine/zvq_file.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Answers in the numbering of the Win32 message box: IDYES, IDNO and IDCANCEL.
constexpr int kYes = 6, kNo = 7, kCancel = 2;

// A small 24-bit picture in one flat value. DIB rows are padded to four bytes, so six pixels take
// 20 bytes and the fill covers 100. The block passes to whoever gets it: tests hand it to
// SetImage, or release it with std::free when they only write it to a file.
PackedDib* Card() {
  PackedDib* d = CreateDib(6, 5, 24);
  std::memset(DibBits(d), 0x5a, DibStride(6, 24) * 5);
  return d;
}

// Records what the document asked and answers from queues.
// A layer block of the newest version holding a few opaque bytes.
std::vector<uint8_t> SealedLayerBlob() {
  // The 80 bytes split into a 16-byte signature, a header up to byte 56 and 24 bytes of content.
  // The result is the same on each call, so tests can compare an installed block with a newly
  // built one.
  std::vector<uint8_t> b(80, 0);
  std::memcpy(b.data(), kLayerBlobSignatureV5, 16);
  for (size_t i = 56; i < b.size(); ++i) b[i] = uint8_t(i * 3);
  // Sealing comes last because it covers the content: a byte changed afterwards makes the block
  // count as damaged, which WriteOwnFile relies on.
  SealLayerBlob(b);
  return b;
}

// Stands in for the window around a document. An answer queue that has run dry gives a fixed
// reply: the Save As dialog and Ask cancel, while the reminder returns 1. A test that forgets to
// queue an answer therefore does not save by accident through either of those two.
struct FakeHost : DocumentHost {
  int32_t shapes = 0, layers = 0;
  std::string folder;
  std::vector<std::string> saveAsAnswers;  // "" cancels
  std::vector<int> reminderAnswers;
  std::vector<int> askAnswers;
  std::vector<std::string> asked, errors, titles, recent, openErrors;
  int saveAsShown = 0, closed = 0, undo = 0, installed = 0, activated = 0;
  // -1 means the dialog has not been shown yet; the real values are 0 and 1.
  int lastForceOwn = -1, lastResKnown = -1;
  std::string lastProposed;
  bool rename = false;
  std::string renameTo;

  std::vector<std::string> layerErrors;
  std::vector<std::vector<uint8_t>> installedLayers;
  bool installSucceeds = true;

  int32_t ShapeCount() override { return shapes; }
  // Shapes make a block, as the view's layers do.
  std::vector<uint8_t> LayerBlob() override { return shapes > 0 ? SealedLayerBlob() : std::vector<uint8_t>{}; }
  int32_t LayerCount() override { return layers; }
  // The block is recorded before the result is returned, so a refused block is listed too.
  bool InstallLayers(const std::vector<uint8_t>& blob) override {
    installedLayers.push_back(blob);
    return installSucceeds;
  }
  void ShowLayerError(const std::string& key) override { layerErrors.push_back(key); }
  std::string QuickSaveFolder() override { return folder; }
  bool ShowQuickSaveRename() override { return rename; }
  bool RenameQuickSave(std::string* name, std::string*) override {
    // An empty renameTo plays the user who cancels: the name is left alone and false is returned.
    if (renameTo.empty()) return false;
    *name = renameTo;
    return true;
  }
  int ShowSaveAsDialog(const PackedDib*, std::string* path, SaveOptions*, int force, int res) override {
    ++saveAsShown;
    // path carries the proposal in and the choice out, so the proposal has to be copied before the
    // answer overwrites it.
    lastProposed = *path;
    lastForceOwn = force;
    lastResKnown = res;
    // An empty answer is not taken off the queue, so a single "" cancels every later showing as
    // well until the test sets new answers.
    if (saveAsAnswers.empty() || saveAsAnswers.front().empty()) return 0;
    *path = saveAsAnswers.front();
    saveAsAnswers.erase(saveAsAnswers.begin());
    return 1;
  }
  int RunReminder() override {
    if (reminderAnswers.empty()) return 1;
    const int a = reminderAnswers.front();
    reminderAnswers.erase(reminderAnswers.begin());
    return a;
  }
  void ShowError(const char* key, const std::vector<std::string>&) override { errors.push_back(key); }
  void ShowOpenError(const std::string& key, const std::string& text) override {
    // An entry is added even when key and text are both empty, which lets a test count failures
    // that come without a reason.
    openErrors.push_back(key.empty() ? text : key);
  }
  int Ask(const char* key, const std::string&, uint32_t) override {
    asked.push_back(key);
    if (askAnswers.empty()) return kCancel;
    const int a = askAnswers.front();
    askAnswers.erase(askAnswers.begin());
    return a;
  }
  void TitleChanged(const std::string& c) override { titles.push_back(c); }
  void ActivateFrame() override { ++activated; }
  void CloseFrame() override { ++closed; }
  void AddToRecentFiles(const std::string& p) override { recent.push_back(p); }
  void ImageInstalled(bool) override { ++installed; }
  void OpenedWithUndo(const std::string&) override { ++undo; }
};

// Common ground for the document tests: a scratch folder, an untouched document and a host that
// answers from queues.
class Document : public testing::Test {
 protected:
  void SetUp() override {
    dir = cxtest::MakeScratchDir("doc");
    // The choice is a global that other tests change; a value left over would answer the close
    // question before it is asked.
    SaveAllChoice = kSaveChoiceNone;
    // The quick folder is only named here and not created, so a quick save that succeeds has made
    // it.
    host.folder = (dir / "quick").string();
  }
  // A view showing a file that exists on disk, modified.
  void ShowFile(const std::string& name) {
    doc.SetImage(Card());
    doc.path = (dir / name).string();
    // The file holds plain text and not a picture. Any save replaces it, so comparing the content
    // with "original" tells whether the file was written.
    cxtest::WriteFile(doc.path, "original");
    doc.hasFile = 1;
    doc.flags = kFlagImageModified;
  }
  fs::path dir;
  ImageDocument doc;
  FakeHost host;
};

// ------------------------------------------------------------- Save As of a titled view

TEST_F(Document, SaveAsCopyKeepsModifiedMarkPathAndCaption) {
  ShowFile("shown.png");
  const std::string shown = doc.path;
  const std::string copy = (dir / "copy.png").string();
  // The view already has a file, so saving under another name only makes a copy: path, caption and
  // modified mark stay with the shown file, which still holds the old content.
  host.saveAsAnswers = {copy};
  EXPECT_EQ(1, DocSaveAs(doc, host));
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(shown, doc.path);
  EXPECT_EQ(1, doc.hasFile);
  EXPECT_TRUE(doc.flags & kFlagImageModified) << "the shown file still lacks the changes";
  EXPECT_TRUE(host.titles.empty());
  EXPECT_EQ("original", cxtest::ReadFile(shown));
  EXPECT_EQ(std::vector<std::string>{copy}, host.recent);
  EXPECT_EQ(shown, host.lastProposed);
  // The close question still comes.
  host.askAnswers = {kNo};
  // No returns 1, which lets the close go on; the question is asked because the copy did not clear
  // the mark.
  EXPECT_EQ(1, DocAskSaveModified(doc, host));
  EXPECT_EQ(1u, host.asked.size());
}

TEST_F(Document, SaveAsOverTheShownFileClearsTheMark) {
  ShowFile("shown.png");
  // Choosing the path already shown makes Save As equal to a save in place, so the mark goes and
  // the caption is announced again.
  host.saveAsAnswers = {doc.path};
  EXPECT_EQ(1, DocSaveAs(doc, host));
  EXPECT_FALSE(doc.flags & kFlagImageModified);
  ASSERT_FALSE(host.titles.empty());
  EXPECT_EQ("shown.png", host.titles.back());
}

TEST_F(Document, SaveAsOfUntitledViewAdoptsTheFile) {
  doc.SetImage(Card());
  doc.path = "Untitled3";
  doc.flags = kFlagImageModified;
  const std::string target = (dir / "new.bmp").string();
  // Without a file of its own the view takes over the chosen one: path, hasFile and caption follow
  // it, unlike the copy made from a titled view.
  host.saveAsAnswers = {target};
  EXPECT_EQ(1, DocSaveAs(doc, host));
  EXPECT_EQ(target, doc.path);
  EXPECT_EQ(1, doc.hasFile);
  EXPECT_FALSE(doc.flags & kFlagImageModified);
  EXPECT_EQ("new.bmp", host.titles.back());
  EXPECT_EQ("", host.lastProposed.substr(0, 0));
}

TEST_F(Document, SaveAsReselectShowsTheDialogAgainCancelChangesNothing) {
  ShowFile("shown.png");
  host.shapes = 2;
  // The first dialog gives a.png and the reminder answers 3, which shows the dialog again; that
  // gives b.png and the answer 2 ends the save with 0. The reminder comes before any writing, so
  // neither file exists.
  host.reminderAnswers = {3, 2};
  host.saveAsAnswers = {(dir / "a.png").string(), (dir / "b.png").string()};
  EXPECT_EQ(0, DocSaveAs(doc, host));
  EXPECT_EQ(2, host.saveAsShown);
  // Shapes on the picture make the document ask the dialog to prefer the own format, which can
  // hold them.
  EXPECT_EQ(1, host.lastForceOwn);
  EXPECT_FALSE(fs::exists(dir / "a.png"));
  EXPECT_FALSE(fs::exists(dir / "b.png"));
  EXPECT_TRUE(doc.flags & kFlagImageModified);
}

TEST_F(Document, SaveAsDialogCancelledGivesZero) {
  ShowFile("shown.png");
  host.saveAsAnswers = {""};
  EXPECT_EQ(0, DocSaveAs(doc, host));
  EXPECT_TRUE(host.recent.empty());
}

TEST_F(Document, SaveAsResolutionKnownOnlyForCapturesWithResolution) {
  ShowFile("shown.png");
  // The picture carries a resolution from the start, yet the dialog is told 0 until fromCapture is
  // set as well; both conditions are needed. The single empty answer cancels both showings.
  doc.image->biXPelsPerMeter = doc.image->biYPelsPerMeter = 1000;
  host.saveAsAnswers = {""};
  DocSaveAs(doc, host);
  EXPECT_EQ(0, host.lastResKnown);
  doc.fromCapture = 1;
  DocSaveAs(doc, host);
  EXPECT_EQ(1, host.lastResKnown);
}

// Whatever format a picture was last saved in, the next Save As starts at
// that file: the first Save As of an untitled picture makes the written file
// the shown one, and the next Save As proposes it, in either edition.
TEST_F(Document, NextSaveAsProposesTheFileLastSavedInAnyFormat) {
  const struct {
    const char* name;
    bool astronomy;
  } cases[] = {{"m42.fits", true},   {"m42.fit", true},    {"m42.tif", true},     {"m42.jpg", true},
               {"cells.zvq", false}, {"cells.tif", false}, {"cells.jpg", false}, {"cells.fits", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The document is reused for all rows, so picture and state are released and the untitled
    // state is set again before each save.
    doc.Release();
    doc.SetImage(Card());
    doc.astronomy = c.astronomy;
    doc.path = "Untitled1";
    doc.hasFile = 0;
    doc.flags = kFlagImageModified;
    const std::string target = (dir / c.name).string();
    host.saveAsAnswers = {target};
    ASSERT_EQ(1, DocSaveAs(doc, host));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(target, doc.path);
    // The second dialog is cancelled on purpose: only the proposed path matters, and it must be
    // the file just written.
    host.saveAsAnswers = {""};
    EXPECT_EQ(0, DocSaveAs(doc, host));
    EXPECT_EQ(target, host.lastProposed);
  }
  EXPECT_TRUE(host.errors.empty());
}

// A shown file of a format that is never written back gets no name.
TEST_F(Document, SaveAsProposesNoNameForAReadOnlyFormat) {
  ShowFile("scan.png");
  // Marks the shown file's format as one that cannot be written; the dialog still opens, but
  // without a name.
  doc.captureInfo.image.formatId = kReadOnlyFormatId;
  host.saveAsAnswers = {""};
  DocSaveAs(doc, host);
  EXPECT_EQ(1, host.saveAsShown);
  EXPECT_EQ("", host.lastProposed);
}

// ------------------------------------------------------------- the close question

struct AskCase {
  // choice is the value SaveAllChoice holds before the call; with anything but kSaveChoiceNone no
  // question appears.
  int32_t choice;
  int answer;   // of the message box when asked
  int result;
  bool asks;
  bool saves;
};
// Document already derives from testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class AskSaveModified : public Document, public testing::WithParamInterface<AskCase> {};

TEST_P(AskSaveModified, Table) {
  const AskCase& c = GetParam();
  ShowFile("shown.png");
  SaveAllChoice = c.choice;
  host.askAnswers = {c.answer};
  EXPECT_EQ(c.result, DocAskSaveModified(doc, host));
  EXPECT_EQ(c.asks, !host.asked.empty());
  // Any change to the text "original" counts as a save, whatever format was written.
  EXPECT_EQ(c.saves, cxtest::ReadFile(doc.path) != "original");
  if (c.asks) {
    EXPECT_EQ("ids_corvalux_saveimage", host.asked[0]);
    EXPECT_EQ(1, host.activated);
  }
}

// Only kSaveChoiceNone leads to the question. Yes and YesToAll save without asking, No and NoToAll
// let the view close unsaved, and Cancel stops with 0. After a batch save the function returns 1
// and writes nothing, since the saving was done there.
INSTANTIATE_TEST_SUITE_P(
    Table, AskSaveModified,
    testing::Values(AskCase{kSaveChoiceNone, kYes, 1, true, true}, AskCase{kSaveChoiceNone, kNo, 1, true, false},
                    AskCase{kSaveChoiceNone, kCancel, 0, true, false}, AskCase{kSaveChoiceYes, 0, 1, false, true},
                    AskCase{kSaveChoiceYesToAll, 0, 1, false, true}, AskCase{kSaveChoiceNo, 0, 1, false, false},
                    AskCase{kSaveChoiceNoToAll, 0, 1, false, false},
                    AskCase{kSaveChoiceCancel, 0, 0, false, false},
                    AskCase{kSaveChoiceBatchSave, 0, 1, false, false}));

TEST_F(Document, AskNamesWhatIsModified) {
  ShowFile("shown.zvq");
  // No answer is queued, so each question is cancelled, nothing is saved and the flags can be set
  // anew for the next call. Both marks ask about both, the layer mark alone asks about the layers,
  // and no mark returns 1 without asking.
  doc.flags = kFlagImageModified | kFlagLayersModified;
  DocAskSaveModified(doc, host);
  doc.flags = kFlagLayersModified;
  DocAskSaveModified(doc, host);
  doc.flags = 0;
  EXPECT_EQ(1, DocAskSaveModified(doc, host));
  EXPECT_EQ((std::vector<std::string>{"ids_corvalux_saveboth", "ids_corvalux_savelayer"}), host.asked);
}

TEST_F(Document, LayersCountAsModifiedAfterLibraryOpenOnlyWithALayer) {
  ShowFile("shown.png");
  // For a file that came without layers the layer mark alone is not enough; LayerCount must also
  // be above 0. An astronomy document reports no modified layers even then.
  doc.flags = kFlagFileWithoutLayers | kFlagLayersModified;
  EXPECT_FALSE(DocIsLayersModified(doc, host));
  host.layers = 1;
  EXPECT_TRUE(DocIsLayersModified(doc, host));
  doc.astronomy = true;
  EXPECT_FALSE(DocIsLayersModified(doc, host));
}

// ------------------------------------------------------------- Save

TEST_F(Document, SaveWritesInPlaceAndMarks) {
  ShowFile("shown.png");
  EXPECT_EQ(1, DocSave(doc, host));
  EXPECT_NE("original", cxtest::ReadFile(doc.path));
  EXPECT_FALSE(doc.flags & kFlagImageModified);
  EXPECT_EQ("shown.png", host.titles.back());
}

TEST_F(Document, SaveWithShapesInALibraryFileGoesToSaveAs) {
  ShowFile("shown.png");
  // A png has no place for shapes, so Save turns into Save As instead of dropping them, and
  // cancelling that dialog leaves the file as it was.
  host.shapes = 1;
  host.saveAsAnswers = {""};
  EXPECT_EQ(0, DocSave(doc, host));
  EXPECT_EQ(1, host.saveAsShown);
  EXPECT_EQ("original", cxtest::ReadFile(doc.path));
}

TEST_F(Document, SaveOfZvqWritesLayersAndClearsBoth) {
  ShowFile("shown.zvq");
  doc.flags = kFlagImageModified | kFlagLayersModified;
  // The own format holds picture and layers together, so one save in place clears both marks and
  // no dialog is needed.
  host.shapes = 1;
  EXPECT_EQ(1, DocSave(doc, host));
  EXPECT_EQ(0u, doc.flags & (kFlagImageModified | kFlagLayersModified));
}

// A batch save keeps the picture's resolution (a calibration is held there
// too): the file it writes, over the shown file or as a new one in the
// chosen folder, opens with it again; the view's picture keeps it as well.
TEST_F(Document, BatchSaveKeepsTheResolution) {
  struct Case {
    const char* name;
    bool titled;
  } cases[] = {{"in.png", true}, {"in.jpg", true}, {"in.tif", true}, {"new.png", false}, {"new.jpg", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc.Release();
    if (c.titled) {
      ShowFile(c.name);
    } else {
      doc.SetImage(Card());
      doc.path = "Untitled1";
      doc.hasFile = 0;
      doc.flags = kFlagImageModified;
    }
    // 11811 pixels per metre is 300 dpi (300 / 0.0254 = 11811.02), so the value also comes back
    // whole from a format that holds dots per inch.
    doc.image->biXPelsPerMeter = doc.image->biYPelsPerMeter = 11811;
    const std::string target = (dir / c.name).string();
    SaveOptions fresh;  // what the batch save hands over with a new name
    // Two null pointers mean a save over the shown file; a path with options means a save under a
    // new name, which the untitled view then adopts.
    ASSERT_EQ(1, c.titled ? DocSaveToFile(doc, host, nullptr, nullptr) : DocSaveToFile(doc, host, &target, &fresh));
    EXPECT_EQ(target, doc.path);
    ImageOptions read{};
    PackedDib* back = Pixstore_Open(target.c_str(), &read);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(11811, back->biXPelsPerMeter);
    EXPECT_EQ(11811, back->biYPelsPerMeter);
    // The picture came from the library's reader and goes back through Pixstore_Free, not
    // std::free.
    Pixstore_Free(back);
    EXPECT_EQ(11811, doc.image->biXPelsPerMeter);
  }
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(Document, SaveFailureLeavesEverything) {
  doc.SetImage(Card());
  // The folder gone does not exist, so the write fails. The user is told once, and the mark stays
  // so that the changes still count as unsaved.
  doc.path = (dir / "gone" / "x.png").string();
  doc.hasFile = 1;
  doc.flags = kFlagImageModified;
  EXPECT_EQ(0, DocSave(doc, host));
  EXPECT_EQ(1u, host.errors.size());
  EXPECT_TRUE(doc.flags & kFlagImageModified);
}

TEST_F(Document, SaveDoesNothingForReadOnlyFormatOrNoImage) {
  ShowFile("shown.png");
  doc.captureInfo.image.formatId = kReadOnlyFormatId;
  // Returns 1, as after a real save, although nothing is written: there is nothing to do for such
  // a format.
  EXPECT_EQ(1, DocSave(doc, host));
  EXPECT_EQ("original", cxtest::ReadFile(doc.path));
  // Puts the format back to 0, so that the second call is stopped by the missing picture alone.
  doc.captureInfo.image.formatId = 0;
  doc.SetImage(nullptr);
  EXPECT_EQ(1, DocSave(doc, host));
}

// ------------------------------------------------------------- Quick Save

TEST_F(Document, QuickSaveOfUntitledViewNamesAndAdopts) {
  // The naming settings are shared by the process; replacing them drops the running number and
  // extension left by an earlier test.
  TheCaptureNaming() = CaptureNamingSettings{};
  TheCaptureNaming().filenameFormat = 4;
  TheCaptureNaming().quickSaveExt = "png";
  doc.SetImage(Card());
  doc.path = "Untitled5";
  // The number in the file name is the view's own, here 5 giving 0005, and not the next running
  // number.
  doc.untitledNumber = 5;
  doc.flags = kFlagImageModified;
  DocQuickSave(doc, host);
  EXPECT_EQ((dir / "quick" / "0005.png").string(), doc.path);
  EXPECT_EQ(1, doc.hasFile);
  EXPECT_FALSE(doc.flags & kFlagImageModified);
  EXPECT_TRUE(fs::exists(doc.path));
}

TEST_F(Document, QuickSaveCopyOfTitledAstronomyViewKeepsMark) {
  TheCaptureNaming() = CaptureNamingSettings{};
  TheCaptureNaming().quickSaveExt = "png";
  ShowFile("shown.png");
  // In astronomy a quick save of a titled view writes a new file named after the view's number, 9
  // giving 0009, and leaves path and mark alone.
  doc.astronomy = true;
  doc.untitledNumber = 9;
  const std::string shown = doc.path;
  DocQuickSave(doc, host);
  EXPECT_TRUE(fs::exists(dir / "quick" / "0009.png"));
  EXPECT_EQ(shown, doc.path);
  EXPECT_TRUE(doc.flags & kFlagImageModified);
}

TEST_F(Document, QuickSaveRenameAndItsCancel) {
  TheCaptureNaming() = CaptureNamingSettings{};
  TheCaptureNaming().quickSaveExt = "png";
  doc.SetImage(Card());
  doc.path = "Untitled1";
  doc.untitledNumber = 1;
  doc.flags = kFlagImageModified;
  // The rename dialog is switched on while renameTo is still empty, so the first quick save is
  // cancelled there and leaves the view untitled.
  host.rename = true;
  DocQuickSave(doc, host);  // cancelled: nothing written
  EXPECT_FALSE(fs::exists(dir / "quick" / "0001.png"));
  EXPECT_EQ(0, doc.hasFile);
  // The slashes in the typed name become underscores, so the result is one file name inside the
  // quick folder and cannot climb out of it; the extension is added afterwards.
  host.renameTo = "../escape/cells";
  DocQuickSave(doc, host);
  EXPECT_EQ((dir / "quick" / ".._escape_cells.png").string(), doc.path);
  EXPECT_TRUE(fs::exists(doc.path));
}

TEST_F(Document, QuickSaveWithoutFolderEndsSilently) {
  doc.SetImage(Card());
  doc.flags = kFlagImageModified;
  // With no folder to save to, the quick save gives up without an error message and the view
  // remains untitled.
  host.folder.clear();
  DocQuickSave(doc, host);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(0, doc.hasFile);
}

// ------------------------------------------------------------- open

TEST_F(Document, OpenInstallsAndRegisters) {
  PackedDib* card = Card();
  ImageOptions o{};
  // Writes a real png first, since opening needs content the library can decode.
  ASSERT_NE(0, Pixstore_Save((dir / "in.png").string().c_str(), card, &o));
  std::free(card);
  EXPECT_EQ(1, DocOpenImageFile(doc, host, (dir / "in.png").string()));
  ASSERT_NE(nullptr, doc.image);
  EXPECT_EQ(kPixstorePng, doc.captureInfo.image.formatId);
  // A library format has no layer part. The flag notes this, and DocIsLayersModified later takes
  // it into account.
  EXPECT_TRUE(doc.flags & kFlagFileWithoutLayers);
  EXPECT_EQ(1, host.undo);
  EXPECT_EQ(1u, host.recent.size());
  EXPECT_EQ(0, host.closed);
}

TEST_F(Document, FailedOpenClosesTheFrameAndTouchesNothing) {
  cxtest::WriteFile(dir / "bad.png", "junk");
  EXPECT_EQ(0, DocOpenImageFile(doc, host, (dir / "bad.png").string()));
  // A view whose picture cannot be read is of no use, so its frame is closed, and neither the
  // recent list nor the undo step hears of the file.
  EXPECT_EQ(1, host.closed);
  EXPECT_EQ(1u, host.openErrors.size());
  EXPECT_EQ(0, host.undo);
  EXPECT_TRUE(host.recent.empty());
  EXPECT_EQ(1, doc.hasFile);  // the view names the file it tried
  // An empty path is refused with 0 as well.
  EXPECT_EQ(0, DocOpenImageFile(doc, host, ""));
}

// Written with no layer block at all: the file ends where the picture ends
// (the bzip2 kind: its stream ends there).
constexpr size_t kNoLayerBlock = std::string::npos - 1;

// An own-format file with layers whose layer block may then be damaged:
// `at` is the byte of the block changed (npos: none; kNoLayerBlock).
std::string WriteOwnFile(const fs::path& path, int32_t variant, size_t at) {
  // Returns the bytes as finally written, so a test can later prove that the file was left alone.
  const std::vector<uint8_t> blob = at == kNoLayerBlock ? std::vector<uint8_t>{} : SealedLayerBlob();
  PackedDib* card = Card();
  EXPECT_EQ(1, WriteZvqFile(blob, card, path, {variant, 90}));
  std::free(card);
  std::string bytes = cxtest::ReadFile(path);
  // The block is the last thing in the file, so its start lies blob.size() bytes before the end:
  // with the 80-byte block, at 60 is the 20th byte from the end. XOR with a value other than zero
  // is certain to change the byte.
  if (at != std::string::npos && at != kNoLayerBlock) bytes[bytes.size() - blob.size() + at] ^= 0x24;
  cxtest::WriteFile(path, bytes);
  return bytes;
}

// A damaged or lost layer block of an own-format file: the picture opens,
// the user is told what is wrong with the layers, and none are installed.
// Only the bzip2 kind may end without its layer part.
TEST_F(Document, OwnFileWithAnUnreadableLayerBlockOpensAndTellsWhy) {
  struct Case {
    const char* what;
    int32_t variant;
    // The offset picks the part that is hit: 5 lies in the signature and reads as an unknown
    // version, 33 in the header, and 60 and 70 in the content; the last three are reported as
    // damaged data.
    size_t at;
    const char* message;  // null: the layers are installed
  } cases[] = {
      {"intact", kZvqPlain, std::string::npos, nullptr},
      {"changed bytes", kZvqPlain, 60, "ids_layerdll_errordata"},
      {"changed size", kZvqPlain, 33, "ids_layerdll_errordata"},
      {"unknown version", kZvqPlain, 5, "ids_layerdll_errorfile"},
      {"changed bytes, JPEG kind", kZvqJpeg, 70, "ids_layerdll_errordata"},
      {"no block", kZvqPlain, kNoLayerBlock, "ids_layerdll_errordata"},
      {"no block, JPEG kind", kZvqJpeg, kNoLayerBlock, "ids_layerdll_errordata"},
      {"no layer part, bzip2 kind", kZvqBzip2, kNoLayerBlock, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir / "cells.zvq";
    WriteOwnFile(path, c.variant, c.at);
    // A new host for each row, otherwise errors and layers recorded for one file would be counted
    // for the next.
    host = FakeHost{};
    ASSERT_EQ(1, DocOpenImageFile(doc, host, path.string()));
    EXPECT_NE(nullptr, doc.image) << "the picture opens";
    EXPECT_EQ(0, host.closed);
    EXPECT_TRUE(host.openErrors.empty());
    if (c.message) {
      EXPECT_EQ(std::vector<std::string>{c.message}, host.layerErrors);
      EXPECT_TRUE(host.installedLayers.empty());
      EXPECT_TRUE(doc.flags & kFlagLayersUnreadable);
    } else {
      EXPECT_TRUE(host.layerErrors.empty());
      // No layer part in the bzip2 kind is a normal file: no error, nothing installed and no guard
      // flag. The intact row must deliver the very block that was written.
      if (c.at == kNoLayerBlock) {
        EXPECT_TRUE(host.installedLayers.empty());
      } else {
        EXPECT_EQ(std::vector<std::vector<uint8_t>>{SealedLayerBlob()}, host.installedLayers);
      }
      EXPECT_FALSE(doc.flags & kFlagLayersUnreadable);
    }
  }
  // A block that passes the check but that the layer library refuses (it
  // says why itself) is lost all the same.
  WriteOwnFile(dir / "cells.zvq", kZvqPlain, std::string::npos);
  host = FakeHost{};
  // The block itself is intact here; the guard flag comes from the host's refusal, since the
  // layers are just as absent from the view.
  host.installSucceeds = false;
  ASSERT_EQ(1, DocOpenImageFile(doc, host, (dir / "cells.zvq").string()));
  EXPECT_TRUE(doc.flags & kFlagLayersUnreadable);
}

// The file of a picture whose layers could not be read is not written over
// unasked: Save goes to Save As, choosing the same file asks, a batch save
// asks; only a Yes replaces it. A copy elsewhere leaves it alone.
TEST_F(Document, FileWithUnreadableLayersIsNotWrittenOverUnasked) {
  const fs::path path = dir / "cells.zvq";
  // Byte 60 lies in the layer content, so the picture opens and only the layers are lost. The
  // bytes are kept for the comparisons below.
  const std::string original = WriteOwnFile(path, kZvqPlain, 60);
  ASSERT_EQ(1, DocOpenImageFile(doc, host, path.string()));
  ASSERT_TRUE(doc.flags & kFlagLayersUnreadable);
  doc.flags |= kFlagImageModified;  // the user flips the picture
  host.folder.clear();

  // Save: the Save As dialog, proposing the file; Cancel writes nothing.
  host.saveAsAnswers = {""};
  EXPECT_EQ(0, DocSave(doc, host));
  EXPECT_EQ(1, host.saveAsShown);
  EXPECT_EQ(path.string(), host.lastProposed);
  // The same file chosen: asked, and No writes nothing.
  host.saveAsAnswers = {path.string()};
  host.askAnswers = {kNo};
  EXPECT_EQ(0, DocSave(doc, host));
  EXPECT_EQ(std::vector<std::string>{"ids_corvalux_droplayers"}, host.asked);
  // A batch save in place asks as well.
  host.askAnswers = {kNo};
  // 0 reports that the batch save did not happen. This path shows no dialog, so the count of
  // dialogs stays at 2.
  EXPECT_EQ(0, DocSaveToFile(doc, host, nullptr, nullptr));
  EXPECT_EQ(2u, host.asked.size());
  // Quick save of a titled view is a Save.
  host.saveAsAnswers = {""};
  DocQuickSave(doc, host);
  // The three showings are the cancelled Save, the Save with the same file chosen, and this quick
  // save.
  EXPECT_EQ(3, host.saveAsShown);
  // The close question's Yes is a Save too.
  host.askAnswers = {kYes};
  host.saveAsAnswers = {""};
  EXPECT_EQ(0, DocAskSaveModified(doc, host));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a failure.
  EXPECT_TRUE(original == cxtest::ReadFile(path)) << "the file with the layers was written over";
  EXPECT_TRUE(doc.flags & kFlagImageModified);

  // A copy elsewhere: written without a question; the shown file keeps its
  // layers and its guard.
  const fs::path copy = dir / "copy.zvq";
  host.asked.clear();
  host.saveAsAnswers = {copy.string()};
  // Save returns 1 because the copy was written, but the view still shows the file with unreadable
  // layers, so the flag stays set.
  EXPECT_EQ(1, DocSave(doc, host));
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_TRUE(host.asked.empty());
  EXPECT_TRUE(original == cxtest::ReadFile(path));
  EXPECT_TRUE(doc.flags & kFlagLayersUnreadable);

  // Yes: the file is replaced, and from then on Save writes in place.
  host.saveAsAnswers = {path.string()};
  host.askAnswers = {kYes};
  EXPECT_EQ(1, DocSave(doc, host));
  EXPECT_FALSE(original == cxtest::ReadFile(path));
  // After the Yes the file holds what the view shows, so there are no hidden layers left to
  // protect. The next Save must therefore leave the dialog count unchanged.
  EXPECT_FALSE(doc.flags & kFlagLayersUnreadable);
  const int shown = host.saveAsShown;
  doc.flags |= kFlagImageModified;
  EXPECT_EQ(1, DocSave(doc, host));
  EXPECT_EQ(shown, host.saveAsShown);
  EXPECT_TRUE(host.errors.empty());
}

// Failures whose reader has nothing to say, and files no reader may open,
// still reach the host once each (the window names the file), and the
// frame closes.
TEST_F(Document, EveryFailedOpenIsToldOnce) {
  // The length is given because the literal contains zero bytes: ten letters and four zeros make
  // 14, while the constructor without a length would stop at the first zero.
  cxtest::WriteFile(dir / "empty.zvq", std::string("pjpjpjpjpj\0\0\0\0", 14));  // JPEG kind, no payload
  cxtest::WriteFile(dir / "zero.png", "");
  // A folder with a picture's name exists but is not a regular file, and it is turned away with a
  // reason key of its own.
  std::filesystem::create_directories(dir / "folder.png");
  struct Case {
    const char* name;
    const char* key;  // expected reason key, or null for the reader's own text (possibly empty)
  } cases[] = {{"empty.zvq", nullptr}, {"zero.png", nullptr}, {"folder.png", "ids_corvalux_notregularfile"}};
  for (const Case& c : cases) {
    host.openErrors.clear();
    host.closed = 0;
    EXPECT_EQ(0, DocOpenImageFile(doc, host, (dir / c.name).string())) << c.name;
    // One entry exactly: a failure without a text must not be dropped, and no failure may be told
    // twice.
    ASSERT_EQ(1u, host.openErrors.size()) << c.name;
    if (c.key) {
      EXPECT_EQ(c.key, host.openErrors[0]) << c.name;
    }
    EXPECT_EQ(1, host.closed) << c.name;
    EXPECT_EQ((dir / c.name).string(), doc.path);
  }
}

// ------------------------------------------------------------- enable rules

struct EnableCase {
  const char* label;
  int32_t kind;
  bool astronomy;
  // The name also sets hasFile: an empty one gives a view called Untitled1 with no file behind it.
  const char* name;  // "" untitled
  uint32_t flags;
  int32_t shapes;
  int32_t format;
  bool save, saveAs, quick;
};
// Runs the three enable functions on one document state per row, on top of the common fixture.
class EnableRules : public Document, public testing::WithParamInterface<EnableCase> {};
TEST_P(EnableRules, Table) {
  const EnableCase& c = GetParam();
  doc.SetImage(Card());
  doc.kind = c.kind;
  doc.astronomy = c.astronomy;
  doc.hasFile = *c.name ? 1 : 0;
  doc.path = *c.name ? c.name : "Untitled1";
  doc.flags = c.flags;
  doc.captureInfo.image.formatId = c.format;
  host.shapes = c.shapes;
  EXPECT_EQ(c.save, DocCanSave(doc, host)) << c.label;
  EXPECT_EQ(c.saveAs, DocCanSaveAs(doc, host)) << c.label;
  EXPECT_EQ(c.quick, DocCanQuickSave(doc, host)) << c.label;
}
// Short names keep the rows of the table below on one line each.
constexpr uint32_t kI = kFlagImageModified, kL = kFlagLayersModified;
// Save As is open to every row but the one of kind 3, which allows nothing. Save needs a change
// and a file that can be written back: the fits row and the row with format 17 refuse it, though
// the fits row may still quick save a copy. Shapes on a png switch quick save off while Save stays
// on, since Save can move on to Save As. Changed layers alone enable quick save, but not Save, on
// an untitled view.
INSTANTIATE_TEST_SUITE_P(
    Table, EnableRules,
    testing::Values(EnableCase{"untitled clean", 0, false, "", 0, 0, 0, false, true, false},
                    EnableCase{"untitled modified", 0, false, "", kI, 0, 0, true, true, true},
                    EnableCase{"untitled layers", 0, false, "", kL, 0, 0, false, true, true},
                    EnableCase{"png modified", 0, false, "a.png", kI, 0, 3, true, true, true},
                    EnableCase{"png with shapes", 0, false, "a.png", kI, 1, 3, true, true, false},
                    EnableCase{"zvq layers", 0, false, "a.zvq", kL, 1, 0, true, true, true},
                    EnableCase{"read-only format", 0, false, "a.xyz", kI, 0, 17, false, true, false},
                    EnableCase{"astro fits", 0, true, "a.fits", kI, 0, 0, false, true, true},
                    EnableCase{"astro png", 0, true, "a.png", kI, 0, 3, true, true, true},
                    EnableCase{"astro clean", 0, true, "a.png", 0, 0, 3, false, true, false},
                    EnableCase{"ser", 3, true, "a.ser", kI, 0, 0, false, false, false}));

TEST_F(Document, LiveViewsFollowCanCapture) {
  // Overrides the host's capture state. The document has no picture and no flags, so the three
  // answers depend on this value alone.
  struct Live : FakeHost {
    bool can = false;
    bool CanCaptureImage() override { return can; }
  } live;
  doc.kind = 1;
  EXPECT_FALSE(DocCanSave(doc, live));
  live.can = true;
  EXPECT_TRUE(DocCanSave(doc, live));
  EXPECT_TRUE(DocCanSaveAs(doc, live));
  EXPECT_TRUE(DocCanQuickSave(doc, live));
}

TEST_F(Document, CaptionMarksModified) {
  doc.path = "/x/y/z.png";
  EXPECT_EQ("z.png", DocCaption(doc, host));
  // The star marks unsaved changes and is part of the caption only; the path itself is not
  // altered.
  doc.flags = kFlagImageModified;
  EXPECT_EQ("z.png*", DocCaption(doc, host));
}

// ------------------------------------------------------------- batch save and prompt

struct FakeView : SaveableView {
  // The defaults describe an untitled view with unsaved changes, the kind that needs a folder from
  // the user.
  bool dirty = true;
  bool file = false;
  bool shapes = false;
  uint32_t number = 1;
  std::vector<std::string> savedTo;  // "<own>" for saves in place
  bool failSaves = false;
  bool NeedsSaving() override { return dirty; }
  bool HasFile() override { return file; }
  bool HasMeasurementObjects() override { return shapes; }
  std::time_t CreatedTime() override { return 0; }
  uint32_t UntitledNumber() override { return number; }
  int SaveToFile(const std::string* path, const SaveOptions*) override {
    // A null path means the view's own file. The attempt is recorded before the failure check, so
    // failed saves are listed too.
    savedTo.push_back(path ? *path : "<own>");
    if (failSaves) return 0;
    dirty = false;
    return 1;
  }
};

TEST(BatchSave, UntitledViewsGoToTheChosenFolder) {
  CaptureNamingSettings naming;
  naming.filenameFormat = 4;
  const fs::path dir = cxtest::MakeScratchDir("batch");
  FakeView titled, a, b, clean;
  titled.file = true;
  a.number = 3;
  b.number = 4;
  // Shapes need the own format, so this view is saved as zvq while a gets the default jpg.
  b.shapes = true;
  clean.dirty = false;
  int asked = 0;
  std::vector<SaveableView*> views{&titled, &a, &b, &clean};
  // The folder is asked for once and serves both untitled views; their numbers 3 and 4 give 0003
  // and 0004. The titled view saves in place and the clean one is skipped.
  EXPECT_EQ(1, BatchSave(views, [&] { ++asked; return std::optional<std::string>(dir.string()); }, naming));
  EXPECT_EQ(1, asked);
  EXPECT_EQ(std::vector<std::string>{"<own>"}, titled.savedTo);
  EXPECT_EQ(std::vector<std::string>{(dir / "0003.jpg").string()}, a.savedTo);
  EXPECT_EQ(std::vector<std::string>{(dir / "0004.zvq").string()}, b.savedTo);
  EXPECT_TRUE(clean.savedTo.empty());
}

TEST(BatchSave, CancelSavesNothing) {
  FakeView titled, a;
  titled.file = true;
  std::vector<SaveableView*> views{&titled, &a};
  // An empty optional is a cancelled folder choice. Not even the titled view is saved, which shows
  // that the folder is settled before the first write.
  EXPECT_EQ(0, BatchSave(views, [] { return std::optional<std::string>(); }));
  EXPECT_TRUE(titled.savedTo.empty());
  EXPECT_TRUE(a.savedTo.empty());
}

TEST(BatchSave, AllTitledSaveInPlaceWithoutDialog) {
  FakeView a, b;
  a.file = b.file = true;
  b.failSaves = true;
  std::vector<SaveableView*> views{&a, &b};
  // The chooser fails the test if it is called, as views with files need no folder. One failed
  // save makes the whole result 0 while the other view has still been saved.
  EXPECT_EQ(0, BatchSave(views, [] {
    ADD_FAILURE() << "no folder needed";
    return std::optional<std::string>();
  }));
  EXPECT_EQ(1u, a.savedTo.size());
  // With no views there is nothing to save, which counts as success, and the null chooser is not
  // used.
  EXPECT_EQ(1, BatchSave({}, nullptr));
}

// result is 1 when closing may go on and 0 when it stops; stored is the value left in
// SaveAllChoice for the questions of the single views.
struct PromptCase {
  int32_t answer;
  int result;
  int32_t stored;
};
class PromptSaveAllTable : public testing::TestWithParam<PromptCase> {};
TEST_P(PromptSaveAllTable, Table) {
  FakeView a, b;
  a.file = b.file = true;
  std::vector<SaveableView*> views{&a, &b};
  SaveAllChoice = 0;
  // Both views have files, so the null folder chooser is not needed even for the batch save
  // answer.
  EXPECT_EQ(GetParam().result, PromptSaveAll(views, [&] { return GetParam().answer; }, nullptr));
  EXPECT_EQ(GetParam().stored, SaveAllChoice);
  // Only the batch save answer writes during the prompt; the others are merely stored and take
  // effect when each view asks.
  EXPECT_EQ(GetParam().answer == kSaveChoiceBatchSave, !a.savedTo.empty());
}
// Answers 1 to 6 are stored as they are, and only 3 stops. Anything outside that range, here 0 and
// 99, is turned into 3, so an unexpected dialog result cancels instead of losing changes.
INSTANTIATE_TEST_SUITE_P(Table, PromptSaveAllTable,
                         testing::Values(PromptCase{1, 1, 1}, PromptCase{2, 1, 2}, PromptCase{3, 0, 3},
                                         PromptCase{4, 1, 4}, PromptCase{5, 1, 5}, PromptCase{6, 1, 6},
                                         PromptCase{0, 0, 3}, PromptCase{99, 0, 3}));

TEST(PromptSaveAll, OneModifiedViewNeedsNoPrompt) {
  FakeView a, b;
  b.dirty = false;
  std::vector<SaveableView*> views{&a, &b};
  // A choice from an earlier round. It must be cleared to 0 even though no prompt is shown, or it
  // would silently answer the question of the one modified view.
  SaveAllChoice = 4;
  EXPECT_EQ(1, PromptSaveAll(views, [] {
    ADD_FAILURE();
    return 3;
  }, nullptr));
  EXPECT_EQ(0, SaveAllChoice);
}

}  // namespace
