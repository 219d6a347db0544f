// The update checker against its record in the settings store and against a
// local HTTPS server: what it downloads, keeps, refuses and logs.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/services/md5.h"
#include "app/shell/engine/updater/nxupdate.h"
#include "app/shell/engine/updater/update_steps.h"
#include "https_test_server.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/win/utf16.h"
#include "support/test_env.h"

namespace fs = std::filesystem;
using cxtest::HttpsTestServer;

namespace {

// The third component decides between these two: 5171 is above 5170, so kNewer is newer whatever
// the dates say.
constexpr char kCurrent[] = "4.2.5170.20150321";
constexpr char kNewer[] = "4.2.5171.20150601";

// The result is 32 lowercase digits, high half of each byte first: 0x0a becomes "0a". Record
// checks and expected log lines compare against this spelling.
std::string Md5Hex(const std::string& data) {
  uint8_t d[16];
  Md5Digest(data.data(), data.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

// Bytes that differ at every position, so a misplaced continuation shows.
std::string SetupBytes(size_t n, unsigned seed) {
  // The same size and seed give the same bytes on every run, so a test can rebuild its expected
  // content. The multiplication wraps at 32 bits by the rules of unsigned arithmetic.
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat quickly; the lowest
    // byte would cycle after at most 256 steps.
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The values are pasted in without XML escaping, so callers must pass text that needs none.
// Children land inside the root element, which is where the patch test puts its entries.
std::string Manifest(const std::string& ver, const std::string& md5, const std::string& setup,
                     const std::string& children = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<version ver=\"" + ver + "\" md5=\"" + md5 + "\" setup=\"" +
         setup + "\">" + children + "</version>\n";
}

// Gives each test its own documents folder, an emptied log, no record and a fresh server, and
// replaces the launcher with one that only notes paths. Tests either call the nxupdate_ entry
// points, whose worker must be waited for, or call the nxupdate:: steps directly and check the
// result as soon as they return.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing of these tests may go through a proxy of the machine.
    setenv("NO_PROXY", "*", 1);
    setenv("no_proxy", "*", 1);
    docs_ = cxtest::MakeScratchDir("docs");
    setenv("XDG_DOCUMENTS_DIR", docs_.c_str(), 1);
    fs::create_directories(docs_ / "Corvalux");
    // The updater logs only when this file already exists, so it must be in place before
    // nxupdate_init. Its content lets a test see that a start empties the log.
    cxtest::WriteFile(LogPath(), "old lines\n");
    std::error_code ec;
    // The download folder and the record lie outside the scratch folders, so what an earlier test
    // left there has to be removed by hand.
    fs::remove_all(paths::DataHome() / "nxupdate", ec);
    reg::Key::DeleteTree(nxupdate::RecordKeyPath("Corvalux"));

    server_ = std::make_unique<HttpsTestServer>(cxtest::MakeScratchDir("server"));
    UpdaterTransferSettings transfer;
    transfer.caFile = server_->CaFile().string();
    transfer.connectTimeoutSeconds = 5;
    // One second without progress ends a transfer. The stall test relies on this being well below
    // its 4-second stall.
    transfer.lowSpeedSeconds = 1;
    transfer.manifestTimeoutSeconds = 10;
    nxupdate_set_transfer_settings(transfer);
    // The callback captures the fixture, so it must not outlive it; TearDown takes it out again.
    nxupdate_set_shell_open([this](const fs::path& p) {
      opened_.push_back(p);
      return openResult_;
    });
    nxupdate_init(kCurrent);
  }

  // The order matters: the worker may still be talking to the server or use the callback, so it
  // has to be idle before either goes away.
  void TearDown() override {
    EXPECT_TRUE(nxupdate_wait_idle(std::chrono::seconds(20)));
    nxupdate_set_shell_open(nullptr);
    server_.reset();
  }

  fs::path LogPath() const { return docs_ / "Corvalux" / "nxupdate.log"; }
  std::string Log() const { return cxtest::ReadFile(LogPath()); }
  // The text must end its line but may start anywhere in it, so whatever precedes it is not
  // checked. The numbers in parentheses are part of the logged text, and a change to them in the
  // updater breaks these tests.
  bool Logged(const std::string& line) const { return Log().find(line + "\n") != std::string::npos; }

  // Built anew on each call, so it carries the transfer settings in force at that moment,
  // including this test's CA file.
  nxupdate::UpdateContext Context(const std::string& exist = "") const {
    return nxupdate::UpdateContext{"Corvalux", kCurrent, exist, nxupdate_transfer_settings()};
  }
  fs::path Folder() const { return *nxupdate::DownloadFolder("Corvalux"); }

  std::unique_ptr<reg::Key> Record() const { return reg::Key::Open(nxupdate::RecordKeyPath("Corvalux")); }
  // ASSERT_TRUE leaves only this helper, not the calling test. The time is stored as a 32-bit
  // number, the type the record check expects; one test overwrites it with a string to see the
  // record rejected.
  void WriteRecord(const std::string& version, const std::string& md5, const std::string& setup, int64_t time) {
    auto key = reg::Key::Create(nxupdate::RecordKeyPath("Corvalux"));
    ASSERT_TRUE(key);
    key->SetString("version", version);
    key->SetString("md5", md5);
    key->SetString("setup", setup);
    key->SetDword("time", static_cast<uint32_t>(time));
  }
  // A verified earlier download of `version`.
  std::string PlaceDownload(const std::string& version, const std::string& name = "setup-old.bin") {
    // File and recorded MD5 come from the same bytes and the record is a minute old, so the
    // version alone decides what the updater makes of it.
    const std::string bytes = SetupBytes(5000, 7);
    cxtest::WriteFile(Folder() / name, bytes);
    WriteRecord(version, Md5Hex(bytes), name, std::time(nullptr) - 60);
    return bytes;
  }

  // The server finishes one connection before it takes the next, so this is the true order of the
  // requests.
  std::vector<std::string> RequestedPaths() const {
    std::vector<std::string> out;
    for (const auto& r : server_->Requests()) out.push_back(r.path);
    return out;
  }

  fs::path docs_;
  std::unique_ptr<HttpsTestServer> server_;
  std::vector<fs::path> opened_;
  bool openResult_ = true;
};

// ----- the record -----

TEST_F(UpdaterTest, ValidNewerRecordIsTakenAndRunOnce) {
  const std::string bytes = PlaceDownload(kNewer);
  nxupdate::ExistResult r = nxupdate::check_exist(Context());
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.version, kNewer);
  EXPECT_EQ(r.setupPath, Folder() / "setup-old.bin");
  EXPECT_TRUE(Logged("(582): check_exist: open registry ok, version = " + std::string(kNewer) + ", md5 = " +
                     Md5Hex(bytes) + ", setup = setup-old.bin"));
  EXPECT_TRUE(Logged("(620): check_exist: ok, " + r.setupPath.string()));

  // A launch that fails keeps the record for another try; one that works
  // removes it.
  openResult_ = false;
  // Three calls follow: the failed launch keeps the record, the successful one removes it, and the
  // last finds nothing, so the launcher is called twice in all.
  nxupdate_check();
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], r.setupPath);
  EXPECT_TRUE(Record());
  openResult_ = true;
  nxupdate_check();
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_FALSE(Record());
  EXPECT_TRUE(Logged("(642): nxupdate_check: begin to execute, " + r.setupPath.string()));
  EXPECT_TRUE(Logged("(647): nxupdate_check: execute ok, " + r.setupPath.string()));
  // Nothing left to run.
  nxupdate_check();
  EXPECT_EQ(opened_.size(), 2u);
}

TEST_F(UpdaterTest, TheDesktopLauncherGetsThePathAsOneArgument) {
  // A stand-in for xdg-open that notes its arguments and answers as asked.
  const fs::path bin = cxtest::MakeScratchDir("bin");
  const fs::path argsFile = bin / "args";
  // printf repeats its format for each argument, so one argument leaves "path|" and a split path
  // would leave several bars. The exit status is read from a file at each launch, which lets the
  // test change the answer without rewriting the script.
  cxtest::WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + argsFile.string() +
                                          "'\nexit $(cat '" + (bin / "status").string() + "')\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  nxupdate_set_shell_open(nullptr);

  const std::string name = "my setup;$(touch pwned) `id`.bin";
  const std::string bytes = SetupBytes(800, 12);
  cxtest::WriteFile(Folder() / name, bytes);
  WriteRecord(kNewer, Md5Hex(bytes), name, std::time(nullptr));

  cxtest::WriteFile(bin / "status", "4");  // no application took it
  nxupdate_check();
  EXPECT_EQ(cxtest::ReadFile(argsFile), (Folder() / name).string() + "|");
  EXPECT_TRUE(Record());
  cxtest::WriteFile(bin / "status", "0");
  nxupdate_check();
  EXPECT_FALSE(Record());
  // A shell that had run the substitution would have created this file in the working directory.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  setenv("PATH", oldPath.c_str(), 1);
}

// All three cases give -1 and clear the record, but they differ in the file: an expired record
// leaves its download in place, while a download whose MD5 no longer fits is deleted.
TEST_F(UpdaterTest, RecordsThatNoLongerCountAreCleared) {
  struct Case {
    const char* what;
    int64_t age;
    bool spoilFile;
    bool removeFile;
    bool fileSurvives;
  };
  const Case cases[] = {
      {"expired", nxupdate::kRecordLifetimeSeconds + 5, false, false, true},
      {"changed file", 60, true, false, false},
      {"missing file", 60, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = SetupBytes(3000, 3);
    const fs::path file = Folder() / "s.bin";
    // One extra byte is enough to make the file's MD5 differ from the recorded one.
    cxtest::WriteFile(file, c.spoilFile ? bytes + "x" : bytes);
    if (c.removeFile) fs::remove(file);
    WriteRecord(kNewer, Md5Hex(bytes), "s.bin", std::time(nullptr) - c.age);
    EXPECT_EQ(nxupdate::check_exist(Context()).result, -1);
    EXPECT_FALSE(Record());
    EXPECT_EQ(fs::exists(file), c.fileSurvives);
    EXPECT_TRUE(Logged("(607): check_exist: clear all"));
    // True for the changed file only: the expired case keeps its file, and the missing one has
    // nothing to hash.
    if (!c.fileSurvives && !c.removeFile) {
      EXPECT_TRUE(Logged("(594): check_exist: check md5 failed, " + file.string()));
    }
    // Removing a file that is already gone is not an error, so this serves all three cases.
    fs::remove(file);
  }
}

// Each step damages one value of an otherwise valid record. The check clears the record every
// time, so the next step has to write it afresh.
TEST_F(UpdaterTest, DamagedRecordsAreClearedAndNeverReachOutsideTheFolder) {
  const std::string bytes = SetupBytes(1000, 5);
  const std::string md5 = Md5Hex(bytes);
  // This file has the right content and MD5, so only the rule on file names can reject the record
  // that points to it.
  const fs::path outside = Folder().parent_path() / "outside.bin";
  cxtest::WriteFile(outside, bytes);
  cxtest::WriteFile(Folder() / "s.bin", bytes);
  const int64_t now = std::time(nullptr);

  WriteRecord(kNewer, md5.substr(1), "s.bin", now);  // 31 characters
  EXPECT_EQ(nxupdate::check_exist(Context()).result, -1);
  EXPECT_FALSE(Record());

  WriteRecord(kNewer, md5, "s.bin", now);
  // Replaces the number with a string under the same name, so the record has a time of the wrong
  // type.
  reg::Key::Create(nxupdate::RecordKeyPath("Corvalux"))->SetString("time", "123");
  EXPECT_EQ(nxupdate::check_exist(Context()).result, -1);
  EXPECT_FALSE(Record());

  WriteRecord(kNewer, md5, "../outside.bin", now);
  EXPECT_EQ(nxupdate::check_exist(Context()).result, -1);
  EXPECT_FALSE(Record());
  // Neither file may be deleted: the outside one is beyond the updater's reach, and the inner one
  // matched its MD5 all along.
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(Folder() / "s.bin"));
}

// The result is -1 here as for a damaged record, yet record and file both stay. The result alone
// therefore does not tell whether the record was cleared.
TEST_F(UpdaterTest, ValidRecordNotNewerThanTheRunningVersionStays) {
  PlaceDownload(kCurrent);
  EXPECT_EQ(nxupdate::check_exist(Context()).result, -1);
  EXPECT_TRUE(Record());
  EXPECT_TRUE(fs::exists(Folder() / "setup-old.bin"));
  nxupdate_check();
  EXPECT_TRUE(opened_.empty());
}

// ----- the entry points -----

TEST_F(UpdaterTest, AddressesStartingWithZeroStartNoWorker) {
  EXPECT_FALSE(nxupdate_update("0"));
  EXPECT_FALSE(nxupdate_update("0https://127.0.0.1/m.xml"));
  EXPECT_FALSE(nxupdate_update(nullptr));
  EXPECT_TRUE(Logged("(658): nxupdate_update: 0"));
  // The entry point logs under "nxupdate_update", which does not contain "update_url", so this
  // search finds only lines of the worker.
  EXPECT_EQ(Log().find("update_url"), std::string::npos);
  EXPECT_EQ(server_->Connections(), 0);
  EXPECT_TRUE(Logged("(696): nxupdate_init: Corvalux, " + std::string(kCurrent)));
  EXPECT_EQ(Log().find("old lines"), std::string::npos);  // the log starts empty
}

TEST_F(UpdaterTest, AnAddressWithoutSlashEndsTheWorkerAtOnce) {
  // An empty address does not start with '0', so a worker is started and the call returns true;
  // the worker then stops before it fetches anything.
  ASSERT_TRUE(nxupdate_update(""));
  ASSERT_TRUE(nxupdate_wait_idle(std::chrono::seconds(10)));
  EXPECT_TRUE(Logged("(391): update_url: url = , curversion = " + std::string(kCurrent)));
  EXPECT_EQ(Log().find("get_http_file"), std::string::npos);
}

// The manifest names the version, MD5 and file of the existing download, so the worker has nothing
// to fetch beyond the manifest itself.
TEST_F(UpdaterTest, StillNewestEarlierDownloadIsOfferedAndNotFetchedAgain) {
  const std::string bytes = PlaceDownload(kNewer);
  server_->SetRoute("/u/m.xml", {.body = Manifest(kNewer, Md5Hex(bytes), "setup-old.bin")});
  EXPECT_FALSE(nxupdate_offers_update());
  ASSERT_TRUE(nxupdate_update(server_->Url("/u/m.xml").c_str()));
  // Checked before the wait on purpose: the ready record has to be filled by the time
  // nxupdate_update returns, not when the worker ends.
  EXPECT_EQ(Utf8FromWide(nxupdate_ready_record().version), kNewer);
  EXPECT_EQ(Utf8FromWide(nxupdate_ready_record().setupPath), (Folder() / "setup-old.bin").string());
  ASSERT_TRUE(nxupdate_wait_idle(std::chrono::seconds(20)));
  EXPECT_TRUE(nxupdate_update_ready());
  EXPECT_TRUE(nxupdate_offers_update());
  EXPECT_TRUE(Logged("(528): update_url: need not, existversion = " + std::string(kNewer) + ", newver = " + kNewer));
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"/u/m.xml"});
  EXPECT_EQ(server_->Requests()[0].userAgent, "nxupdate");

  // A fresh start clears what was offered.
  nxupdate_init(kCurrent);
  EXPECT_FALSE(nxupdate_offers_update());
  EXPECT_EQ(nxupdate_ready_record().version[0], u'\0');
}

// The earlier download, 4.2.5170.20150401, is newer than the running version but older than the
// 4.2.5171 on the server. The worker must fetch the new setup, overwrite the record and stop
// reporting the old download as ready.
TEST_F(UpdaterTest, OutdatedEarlierDownloadIsReplaced) {
  PlaceDownload("4.2.5170.20150401");
  const std::string setup = SetupBytes(70000, 11);
  server_->SetRoute("/u/m.xml", {.body = Manifest(kNewer, Md5Hex(setup), "setup-new.bin")});
  server_->SetRoute("/u/setup-new.bin", {.body = setup});
  ASSERT_TRUE(nxupdate_update(server_->Url("/u/m.xml").c_str()));
  ASSERT_TRUE(nxupdate_wait_idle(std::chrono::seconds(20)));
  EXPECT_FALSE(nxupdate_update_ready());
  auto record = Record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetString("version"), kNewer);
  EXPECT_EQ(record->GetString("setup"), "setup-new.bin");
  EXPECT_EQ(cxtest::ReadFile(Folder() / "setup-new.bin"), setup);
}

// ----- the worker against the server -----

TEST_F(UpdaterTest, SameVersionOnTheServerNeedsNothing) {
  // MD5 and setup name are well formed, so the equal version is the only reason to stop after the
  // manifest.
  server_->SetRoute("/u/m.xml", {.body = Manifest(kCurrent, Md5Hex("x"), "whole.bin")});
  nxupdate::update_url(Context(), server_->Url("/u/m.xml"));
  EXPECT_TRUE(Logged("(474): update_url: need not, curversion = " + std::string(kCurrent) + ", newVer = " + kCurrent));
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"/u/m.xml"});
  EXPECT_FALSE(Record());
}

TEST_F(UpdaterTest, WholeSetupIsDownloadedCheckedAndRecorded) {
  const std::string setup = SetupBytes(100000, 1);
  const std::string md5 = Md5Hex(setup);
  server_->SetRoute("/u/m.xml", {.body = Manifest(kNewer, md5, "whole.bin")});
  server_->SetRoute("/u/whole.bin", {.body = setup});
  // Taken before the download, this is the lowest time the record may carry. A missing time reads
  // as 0 below and fails the comparison.
  const int64_t before = std::time(nullptr);
  nxupdate::update_url(Context(), server_->Url("/u/m.xml"));

  EXPECT_EQ(cxtest::ReadFile(Folder() / "whole.bin"), setup);
  auto record = Record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetString("version"), kNewer);
  EXPECT_EQ(record->GetString("md5"), md5);
  EXPECT_EQ(record->GetString("setup"), "whole.bin");
  EXPECT_GE(static_cast<int64_t>(record->GetDword("time").value_or(0)), before);
  EXPECT_TRUE(Logged("(545): update_url: whole setup, setup = whole.bin, newver = " + std::string(kNewer)));
  EXPECT_TRUE(Logged("(151): http_download_file: ok, file = " + (Folder() / "whole.bin").string() +
                     ", url = " + server_->Url("/u/whole.bin")));
  EXPECT_TRUE(Logged("(324): download_file: finished"));
  // Closes the circle: the record the worker wrote must be one that the next start accepts.
  EXPECT_EQ(nxupdate::check_exist(Context()).result, 1);
}

// Against 4.2.5170.20150321, "4.1.*" and "4.2.*5" fail while "4.2.*" and "4.2.*x" match; the x
// occurs nowhere after the star and is skipped. The later match wins, so p42x.bin is fetched. The
// last entry has a malformed MD5 and must not displace it.
TEST_F(UpdaterTest, TheLastMatchingPatchIsChosen) {
  const std::string patch = SetupBytes(20000, 2);
  const std::string md5 = Md5Hex(patch);
  const std::string children = "<p ver=\"4.1.*\" md5=\"" + md5 + "\" setup=\"p41.bin\"/>" +
                               "<p ver=\"4.2.*\" md5=\"" + md5 + "\" setup=\"p42.bin\"/>" +
                               "<p ver=\"4.2.*x\" md5=\"" + md5 + "\" setup=\"p42x.bin\"/>" +
                               "<p ver=\"4.2.*5\" md5=\"" + md5 + "\" setup=\"p425.bin\"/>" +
                               "<q ver=\"4.2.*\" md5=\"short\" setup=\"bad.bin\"/>";
  server_->SetRoute("/u/m.xml", {.body = Manifest(kNewer, Md5Hex("whole"), "whole.bin", children)});
  // The other setups have no route and would be answered with 404, so a wrong choice leaves no
  // record either.
  server_->SetRoute("/u/p42x.bin", {.body = patch});
  nxupdate::update_url(Context(), server_->Url("/u/m.xml"));
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/u/m.xml", "/u/p42x.bin"}));
  EXPECT_TRUE(Logged("(550): update_url: update setup, setup = p42x.bin, newver = " + std::string(kNewer)));
  ASSERT_TRUE(Record());
  EXPECT_EQ(Record()->GetString("setup"), "p42x.bin");
  EXPECT_EQ(Record()->GetString("md5"), md5);
}

TEST_F(UpdaterTest, BadMd5DeletesTheDownloadAndWritesNoRecord) {
  const std::string setup = SetupBytes(40000, 4);
  // The manifest's MD5 belongs to other bytes than those served, so the transfer succeeds and only
  // the check afterwards fails.
  server_->SetRoute("/u/m.xml", {.body = Manifest(kNewer, Md5Hex(setup + "!"), "whole.bin")});
  server_->SetRoute("/u/whole.bin", {.body = setup});
  nxupdate::update_url(Context(), server_->Url("/u/m.xml"));
  EXPECT_FALSE(fs::exists(Folder() / "whole.bin"));
  EXPECT_FALSE(Record());
  EXPECT_TRUE(Logged("(307): download_file: bad md5"));
  // The next start downloads again.
  nxupdate::update_url(Context(), server_->Url("/u/m.xml"));
  // Two runs of manifest and setup make four requests; the deleted file leaves nothing to continue
  // from.
  EXPECT_EQ(RequestedPaths().size(), 4u);
}

// The Range start equals the size of the partial file. With 33333 of 90000 bytes present, a 206
// delivers the remaining 56667. A server that ignores the range answers 200 with the whole, which
// must replace the partial bytes. For 90004 bytes the server answers 416, and a second request
// without a range follows.
TEST_F(UpdaterTest, PartialDownloadContinuesOrStartsOver) {
  const std::string setup = SetupBytes(90000, 9);
  const std::string md5 = Md5Hex(setup);
  struct Case {
    const char* what;
    std::string partial;
    bool honourRange;
    const char* expectedRange;
    size_t requests;  // a refused continuation asks again for the whole
  };
  const Case cases[] = {
      {"continued", setup.substr(0, 33333), true, "bytes=33333-", 1},
      {"server ignores ranges", setup.substr(0, 33333), false, "bytes=33333-", 1},
      {"longer than the setup", setup + "tail", true, "bytes=90004-", 2},
      {"foreign bytes start over", std::string(50, 'z'), false, "bytes=50-", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = Folder() / "whole.bin";
    cxtest::WriteFile(file, c.partial);
    server_->SetRoute("/u/whole.bin", {.body = setup, .honourRange = c.honourRange});
    const size_t before = server_->Requests().size();
    ASSERT_TRUE(nxupdate::http_download_file(server_->Url("/u/whole.bin"), file, Context().transfer));
    EXPECT_EQ(cxtest::ReadFile(file), setup);
    const auto requests = server_->Requests();
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(requests.size(), before + c.requests);
    EXPECT_EQ(requests[before].range, c.expectedRange);
    // With one request the last is also the first and carries the range; with two, the repeat must
    // ask for the whole.
    EXPECT_EQ(requests.back().range, c.requests == 1 ? c.expectedRange : "");
    fs::remove(file);
  }
  // Without a partial file nothing but the whole is asked for.
  const size_t before = server_->Requests().size();
  ASSERT_TRUE(nxupdate::http_download_file(server_->Url("/u/whole.bin"), Folder() / "whole.bin", Context().transfer));
  ASSERT_EQ(server_->Requests().size(), before + 1);
  EXPECT_EQ(server_->Requests()[before].range, "");
  EXPECT_EQ(Md5Hex(cxtest::ReadFile(Folder() / "whole.bin")), md5);
}

TEST_F(UpdaterTest, TransfersThatFailLeaveNothing) {
  const std::string setup = SetupBytes(60000, 6);
  struct Case {
    const char* what;
    HttpsTestServer::Route route;
  };
  // The cut-short case announces 60000 bytes and sends 20000. The stall comes last because the
  // server stays busy with it after the client has left, and a further case would have to wait.
  const Case cases[] = {
      {"cut short", {.body = setup, .sendOnly = 20000}},
      {"not found", {.status = 404, .body = "missing"}},
      {"no length", {.body = setup, .noLength = true}},
      {"empty", {.body = ""}},
      {"stalls", {.body = setup, .stallMs = 4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_->SetRoute("/u/s.bin", c.route);
    const fs::path file = Folder() / "s.bin";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(nxupdate::http_download_file(server_->Url("/u/s.bin"), file, Context().transfer));
    // The server itself stalls for 4 seconds, so finishing sooner shows that the client gave up by
    // its own limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(Logged("(155): http_download_file: failed, file = " + file.string() +
                       ", url = " + server_->Url("/u/s.bin")));
  }
}

TEST_F(UpdaterTest, ManifestMustArriveWholeAndWellFormed) {
  const std::string good = Manifest(kNewer, Md5Hex("x"), "whole.bin");
  struct Case {
    const char* what;
    HttpsTestServer::Route route;
    const char* logLine;
  };
  // The first three fail in the transfer and the fourth in the parser. The rest are well-formed
  // XML without a usable value: an MD5 of 3 characters, an empty setup name, or a root that is not
  // "version", whose attributes are not taken, so the logged version is empty.
  const Case cases[] = {
      {"cut short", {.body = good, .sendOnly = good.size() / 2}, "(405): update_url: error"},
      {"no length", {.body = good, .noLength = true}, "(405): update_url: error"},
      {"not found", {.status = 404, .body = good}, "(405): update_url: error"},
      {"not xml", {.body = "<version ver=\"5\""}, "(426): update_url: failed to load xml"},
      {"short md5", {.body = Manifest(kNewer, "abc", "whole.bin")},
       "(469): update_url: error, newver = 4.2.5171.20150601, wholesetup = whole.bin"},
      {"no setup", {.body = Manifest(kNewer, Md5Hex("x"), "")},
       "(469): update_url: error, newver = 4.2.5171.20150601, wholesetup = "},
      {"other root", {.body = "<release ver=\"9\" md5=\"" + Md5Hex("x") + "\" setup=\"w.bin\"/>"},
       "(469): update_url: error, newver = , wholesetup = "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_->SetRoute("/u/m.xml", c.route);
    const size_t before = server_->Requests().size();
    nxupdate::update_url(Context(), server_->Url("/u/m.xml"));
    EXPECT_TRUE(Logged(c.logLine)) << Log();
    EXPECT_EQ(server_->Requests().size(), before + 1);  // no setup asked for
  }
  EXPECT_TRUE(Logged("(78): get_http_file: failed, url = " + server_->Url("/u/m.xml")));
  EXPECT_FALSE(Record());
}

TEST_F(UpdaterTest, OnlyVerifiedHttpsIsUsed) {
  const std::string setup = SetupBytes(1000, 8);
  server_->SetRoute("/u/m.xml", {.body = Manifest(kNewer, Md5Hex(setup), "whole.bin")});
  server_->SetRoute("/u/whole.bin", {.body = setup});

  // Plain HTTP is refused before any connection is made.
  nxupdate::update_url(Context(), server_->PlainUrl("/u/m.xml"));
  EXPECT_TRUE(Logged("(71): get_http_file: refused, not an https address, url = " + server_->PlainUrl("/u/m.xml")));
  EXPECT_FALSE(nxupdate::http_download_file(server_->PlainUrl("/u/whole.bin"), Folder() / "w.bin", Context().transfer));
  EXPECT_TRUE(Logged("(147): http_download_file: refused, not an https address, url = " +
                     server_->PlainUrl("/u/whole.bin")));
  // The plain address uses the port this server listens on, and connections count before the TLS
  // handshake, so even a failed attempt would show here.
  EXPECT_EQ(server_->Connections(), 0);

  // A certificate the trust store does not know is refused.
  UpdaterTransferSettings systemStore = Context().transfer;
  // Without the CA file the client falls back to a trust store that does not hold this self-signed
  // certificate.
  systemStore.caFile.clear();
  EXPECT_FALSE(nxupdate::get_http_file(server_->Url("/u/m.xml"), systemStore));
  EXPECT_GE(server_->Connections(), 1);
  // The client does connect but breaks off during the handshake, before it sends a request.
  EXPECT_TRUE(server_->Requests().empty());

  // Redirects are followed to HTTPS only.
  server_->SetRoute("/r/plain.xml", {.location = server_->PlainUrl("/u/m.xml")});
  server_->SetRoute("/r/secure.xml", {.location = server_->Url("/u/m.xml")});
  EXPECT_FALSE(nxupdate::get_http_file(server_->Url("/r/plain.xml"), Context().transfer));
  EXPECT_EQ(RequestedPaths(), std::vector<std::string>{"/r/plain.xml"});
  EXPECT_EQ(nxupdate::get_http_file(server_->Url("/r/secure.xml"), Context().transfer),
            Manifest(kNewer, Md5Hex(setup), "whole.bin"));
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/r/plain.xml", "/r/secure.xml", "/u/m.xml"}));

  // A setup name that would leave the download folder is not fetched.
  server_->SetRoute("/u/evil.xml", {.body = Manifest(kNewer, Md5Hex(setup), "../whole.bin")});
  const size_t before = server_->Requests().size();
  nxupdate::update_url(Context(), server_->Url("/u/evil.xml"));
  // Only the manifest was asked for; the name was rejected before any request for the setup.
  EXPECT_EQ(server_->Requests().size(), before + 1);
  EXPECT_FALSE(fs::exists(Folder().parent_path() / "whole.bin"));
  EXPECT_FALSE(Record());
}

// SetUp has already started the updater with a log, so it is started again after the file is gone.
// Neither the start nor the logged call may create it.
TEST_F(UpdaterTest, WithoutTheLogFileNothingIsWritten) {
  fs::remove(LogPath());
  nxupdate_init(kCurrent);
  EXPECT_FALSE(nxupdate_update("0"));
  EXPECT_FALSE(fs::exists(LogPath()));
}

// The worker is never waited for: ending the process in the middle of a
// download must end it cleanly (its state outlives the exit handlers).
TEST(UpdaterExit, EndingTheProcessDuringADownloadIsClean) {
  // The threadsafe style runs the test binary again for the child, so the child does not inherit
  // the state of threads from other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The setup is 1 MiB sent 4000 times, far more than can arrive before the exit. The server is
  // allocated and never deleted, so no destructor joins its thread while the process ends. Exit
  // code 3 means that no download file ever appeared.
  EXPECT_EXIT(
      {
        setenv("NO_PROXY", "*", 1);
        // The test's own server writes at full speed until the end; keep the
        // TLS library's exit handler from freeing what it still uses.
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        nxupdate_init(kCurrent);
        static auto* server = new HttpsTestServer(cxtest::MakeScratchDir("server"));
        const std::string setup = SetupBytes(1 << 20, 13);
        server->SetRoute("/u/m.xml", {.body = Manifest(kNewer, Md5Hex(setup), "big.bin")});
        server->SetRoute("/u/big.bin", {.body = setup, .repeat = 4000});
        UpdaterTransferSettings transfer;
        transfer.caFile = server->CaFile().string();
        nxupdate_set_transfer_settings(transfer);
        nxupdate_update(server->Url("/u/m.xml").c_str());
        const fs::path file = paths::DataHome() / "nxupdate" / "Corvalux" / "big.bin";
        for (int i = 0; i < 1000; ++i) {
          std::error_code ec;
          // Waits for more than 8 MiB on disk, so that the exit falls in the middle of the
          // transfer. Until the file exists, file_size sets ec and the loop goes on, for about 10
          // seconds at 10 ms a turn.
          if (const uintmax_t size = fs::file_size(file, ec); !ec && size > (8u << 20)) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::exit(fs::exists(file) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
