// The update checker's entry points, its record in the settings store, its
// log and its worker.
#include "app/shell/engine/updater/nxupdate.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <pugixml.hpp>
#include <thread>
#include <vector>

#include "app/services/md5.h"
#include "app/shell/engine/updater/update_steps.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "platform/win/utf16.h"

// The environment handed to posix_spawnp, so the launched program inherits ours.
extern char** environ;

namespace fs = std::filesystem;

namespace nxupdate {
namespace {

constexpr char kProduct[] = "Corvalux";

// Process-wide state. Never destroyed: the worker is not waited for and may
// still run while the process ends.
struct UpdaterState {
  std::mutex mutex;  // everything below but the atomics
  std::string product;
  std::string currentVersion;
  std::string existVersion;
  UpdateReadyRecord record{};
  UpdaterTransferSettings transfer;
  UpdaterShellOpen shellOpen;
  // Set by the worker and read by nxupdate_update_ready without the mutex, hence atomic.
  std::atomic<bool> updateReady{false};

  // Guards logFile. Being apart from the main mutex, it lets UpdaterLog be called whether or not
  // that one is held.
  std::mutex logMutex;
  FILE* logFile = nullptr;

  // Guards runningWorkers, which nxupdate_wait_idle waits on through workerDone.
  std::mutex workerMutex;
  std::condition_variable workerDone;
  int runningWorkers = 0;
};

UpdaterState& State() {
  // A function-local static is set up once even when several threads arrive together.
  static UpdaterState* state = new UpdaterState;
  return *state;
}

// Copies the settings out under the lock. A worker then runs on its own copy, so later calls to
// the setters or to nxupdate_init do not change its inputs midway.
UpdateContext Snapshot() {
  UpdaterState& s = State();
  std::lock_guard lock(s.mutex);
  return UpdateContext{s.product, s.currentVersion, s.existVersion, s.transfer};
}

template <size_t N>
void CopyWide(char16_t (&out)[N], const std::string& text) {
  const std::u16string wide = WideFromUtf8(text);
  // Text longer than N - 1 units is cut so that a terminating zero fits. The rest of the array is
  // zeroed, which leaves no tail of a longer earlier text.
  const size_t n = std::min(wide.size(), N - 1);
  std::copy_n(wide.data(), n, out);
  std::fill(out + n, out + N, u'\0');
}

// xdg-open with the path as its one argument, no shell between. Most
// launchers hand the file over and end at once; their exit status then
// says whether an application took it. One that stays (a handler run in
// the foreground) counts as launched and is reaped in the background.
bool DefaultShellOpen(const fs::path& file) {
  std::string arg = file.string();
  // The argument list takes pointers to writable characters, so the name is a local array and not
  // a literal.
  char name[] = "xdg-open";
  char* argv[] = {name, arg.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, name, nullptr, nullptr, argv, environ) != 0) return false;
  // Polls for about three seconds, 30 times 100 ms, so the calling thread is held up for that long
  // at most before a launcher that stays counts as launched.
  for (int i = 0; i < 30; ++i) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // Ending by a signal counts as failure, as does any non-zero exit status.
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Without this wait a launcher that ends later would remain a zombie for as long as the program
  // runs.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

bool ShellOpen(const fs::path& file) {
  UpdaterShellOpen open;
  {
    UpdaterState& s = State();
    std::lock_guard lock(s.mutex);
    // The callback is copied and then called outside the lock. It may take long or call the
    // nxupdate functions itself, and the mutex is not recursive.
    open = s.shellOpen;
  }
  return open ? open(file) : DefaultShellOpen(file);
}

std::optional<std::string> ReadRecordString(const reg::Key& key, const char* name, size_t maxBytes) {
  if (key.TypeOf(name) != reg::ValueType::String) return std::nullopt;
  // The size test below converts to UTF-16 and adds the ending zero. With a limit of 126 bytes, 62
  // units pass as (62 + 1) x 2 = 126, and 63 are refused.
  std::optional<std::string> text = key.GetString(name);
  // The limit counts the zero-ended wide text the record was made of.
  if (!text || (WideFromUtf8(*text).size() + 1) * 2 > maxBytes) return std::nullopt;
  return text;
}

bool FileMatchesMd5Text(const fs::path& file, const std::string& md5) {
  uint8_t digest[16];
  // Text that is not a valid MD5 counts as a mismatch, and the file is not read then.
  return ParseMd5Hex(md5, digest) && Md5FileDigest(file, digest);
}

// Takes both arguments by value because the thread is detached and outlives the call that started
// it.
void WorkerRun(UpdateContext context, std::string address) {
  // A server that drops the connection while we write must not end the
  // program: the write fails with EPIPE instead of raising SIGPIPE here.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // The mask applies to this thread alone; the rest of the program keeps its SIGPIPE handling.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  update_url(context, address);
  UpdaterState& s = State();
  std::lock_guard lock(s.workerMutex);
  // Counting down under the lock lets nxupdate_wait_idle test the count and go to sleep without
  // missing the notification.
  --s.runningWorkers;
  s.workerDone.notify_all();
}

}  // namespace

void UpdaterLog(int site, const char* format, ...) {
  char stackBuffer[1024];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args, so the possible second pass needs its own copy, taken
  // beforehand.
  va_copy(copy, args);
  const int n = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
  va_end(args);
  std::string text;
  // n is the length the whole text needs without its zero: 1023 fits the stack buffer, 1024 does
  // not. The text is then formatted again into n + 1 characters and the extra one dropped. A
  // negative n, a formatting error, leaves the text empty.
  if (n >= static_cast<int>(sizeof stackBuffer)) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, copy);
    text.resize(static_cast<size_t>(n));
  } else if (n > 0) {
    text.assign(stackBuffer, static_cast<size_t>(n));
  }
  va_end(copy);
  UpdaterState& s = State();
  std::lock_guard lock(s.logMutex);
  if (s.logFile) {
    std::fprintf(s.logFile, "(%d): %s\n", site, text.c_str());
    // Flushed line by line, so the log holds what happened up to a sudden end of the program.
    std::fflush(s.logFile);
  }
}

// Turns 32 hex digits of either case into 16 bytes, high digit first: "a3" becomes 10 x 16 + 3 =
// 163. On false, digest may already be partly filled, so it must not be used.
bool ParseMd5Hex(std::string_view text, uint8_t digest[16]) {
  if (text.size() != 32) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 16; ++i) {
    const int hi = nibble(text[2 * i]);
    const int lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    digest[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

bool Md5FileDigest(const fs::path& file, const uint8_t expected[16]) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  Md5Context context{};
  std::copy_n(kMd5InitialState, 4, context.state);
  std::vector<uint8_t> block(32768);
  bool readOk = true;
  for (;;) {
    const size_t n = std::fread(block.data(), 1, block.size(), f);
    if (n > 0) Md5Update(&context, block.data(), n);
    // A short block means the end or a read error, and ferror tells them apart. A file of 70000
    // bytes is read as 32768, 32768 and 4464; one that ends exactly on a block boundary takes one
    // more, empty read.
    if (n < block.size()) {
      readOk = !std::ferror(f);
      break;
    }
  }
  std::fclose(f);
  uint8_t digest[16];
  Md5Final(digest, &context);
  // A read error is a mismatch even if the bytes read so far happen to give the expected digest.
  return readOk && std::equal(digest, digest + 16, expected);
}

// Accepts a name that stays inside the folder it is joined to. Separators of both kinds and
// control characters are refused, as are names that are just one or two dots.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

std::string RecordKeyPath(const std::string& product) { return "Software\\Nambrix\\nxupdate\\" + product; }

std::optional<fs::path> DownloadFolder(const std::string& product, bool create) {
  if (!IsPlainFileName(product)) return std::nullopt;
  fs::path folder = paths::DataHome() / "nxupdate" / product;
  if (create) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The folder itself is tested, because create_directories also returns false when the folder
    // already exists.
    if (!fs::is_directory(folder, ec)) return std::nullopt;
  }
  return folder;
}

// Looks for an earlier download that can be installed. The record must be complete and recent and
// its file must match its MD5; otherwise the record is deleted, so this is more than a query. A
// good record that is not newer than the running version is kept but not reported.
ExistResult check_exist(const UpdateContext& context) {
  ExistResult out;
  const std::string keyPath = RecordKeyPath(context.product);
  std::unique_ptr<reg::Key> key = reg::Key::Open(keyPath);
  std::string version, md5, setup;
  bool taken = false;
  if (key) {
    // Each value is read only when the one before it was good, so a set time means that v, m and
    // name are set too and may be dereferenced below.
    std::optional<std::string> v = ReadRecordString(*key, "version", 520);
    std::optional<std::string> m = v ? ReadRecordString(*key, "md5", 126) : std::nullopt;
    std::optional<std::string> name = m && m->size() == 32 ? ReadRecordString(*key, "setup", 520) : std::nullopt;
    std::optional<uint32_t> time =
        name && key->TypeOf("time") == reg::ValueType::Dword ? key->GetDword("time") : std::nullopt;
    // The 64-bit subtraction cannot wrap. A time later than the present clock gives a negative age
    // and still counts as recent.
    if (time && static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(*time) < kRecordLifetimeSeconds) {
      UpdaterLog(582, "check_exist: open registry ok, version = %s, md5 = %s, setup = %s", v->c_str(), m->c_str(),
                 name->c_str());
      const std::optional<fs::path> folder = IsPlainFileName(*name) ? DownloadFolder(context.product) : std::nullopt;
      if (folder && FileMatchesMd5Text(*folder / *name, *m)) {
        version = *v;
        md5 = *m;
        setup = *name;
        taken = true;
      } else {
        const fs::path file = folder ? *folder / *name : fs::path(*name);
        UpdaterLog(594, "check_exist: check md5 failed, %s", file.c_str());
        std::error_code ec;
        // The file is removed only when the recorded name passed IsPlainFileName, so a bad name
        // deletes nothing.
        if (folder) fs::remove(file, ec);
      }
    }
  }
  if (taken) {
    const std::optional<fs::path> folder = DownloadFolder(context.product);
    // The file is hashed a second time just before its path is handed out. ParseVersionCompare is
    // used here as true when its second version is the newer one.
    if (ParseVersionCompare(context.currentVersion, version) && folder && FileMatchesMd5Text(*folder / setup, md5)) {
      out.result = 1;
      out.setupPath = *folder / setup;
      out.version = version;
      UpdaterLog(620, "check_exist: ok, %s", out.setupPath.c_str());
    }
    return out;
  }
  if (key) reg::Key::DeleteTree(keyPath);
  UpdaterLog(607, "check_exist: clear all");
  return out;
}

// Fetches a setup file, checks it and then records it. The record comes last, so it describes a
// file whose MD5 has already matched. A failure on the way returns without a result; the next
// check_exist simply finds no record for it.
void download_file(const UpdateContext& context, const std::string& setup, const std::string& version,
                   const std::string& md5, const std::string& base) {
  uint8_t expected[16];
  // A malformed MD5 ends the call before anything is downloaded.
  if (!ParseMd5Hex(md5, expected)) return;
  // The name comes from the server: it may name a file in the download
  // folder and nowhere else.
  if (!IsPlainFileName(setup)) {
    UpdaterLog(300, "download_file: refused, setup = %s", setup.c_str());
    return;
  }
  const std::optional<fs::path> folder = DownloadFolder(context.product);
  if (!folder) return;
  const fs::path file = *folder / setup;
  if (!http_download_file(base + setup, file, context.transfer)) return;
  if (!Md5FileDigest(file, expected)) {
    std::error_code ec;
    fs::remove(file, ec);
    UpdaterLog(307, "download_file: bad md5");
    return;
  }
  std::unique_ptr<reg::Key> key = reg::Key::Create(RecordKeyPath(context.product));
  // check_exist needs all four values, and the time goes in last, once the others are stored.
  if (key && key->SetString("version", version) && key->SetString("md5", md5) && key->SetString("setup", setup) &&
      key->SetDword("time", static_cast<uint32_t>(std::time(nullptr))))
    UpdaterLog(324, "download_file: finished");
  else
    UpdaterLog(316, "download_file: failed to create registry");
}

// Tests only the length of the MD5 text; download_file later refuses text that is not hex.
bool UpdateManifest::Counts() const {
  return !ver.empty() && !setup.empty() && WideFromUtf8(md5).size() == 32;
}

UpdateManifest ReadManifest(std::string_view bytes, std::string_view currentVersion) {
  UpdateManifest m;
  pugi::xml_document doc;
  // Plain parsing: no document type is read and nothing outside is fetched.
  if (!doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto)) return m;
  m.loaded = true;
  const pugi::xml_node root = doc.document_element();
  // Well-formed XML with another root returns with loaded set but empty fields, so update_url
  // reports it through Counts and not as a parse failure.
  if (std::string_view(root.name()) != "version") return m;
  m.ver = root.attribute("ver").value();
  m.md5 = root.attribute("md5").value();
  m.setup = root.attribute("setup").value();
  for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view md5 = child.attribute("md5").value();
    const std::string_view setup = child.attribute("setup").value();
    // A patch is taken when its version pattern matches the running version. If several match, the
    // last one in the document wins, since each overwrites the one before.
    if (MatchVersionPattern(child.attribute("ver").value(), currentVersion) && WideFromUtf8(md5).size() == 32 &&
        !setup.empty()) {
      m.patchSetup = setup;
      m.patchMd5 = md5;
    }
  }
  return m;
}

// The worker's whole job: fetch the manifest, compare versions, then either announce a file
// already downloaded or download one. A file fetched here is not announced in the same run;
// updateReady is set only when check_exist had found it beforehand.
void update_url(const UpdateContext& context, const std::string& address) {
  UpdaterLog(391, "update_url: url = %s, curversion = %s", address.c_str(), context.currentVersion.c_str());
  const size_t slash = address.rfind('/');
  if (slash == std::string::npos) return;
  // Setup names in the manifest are relative to its own folder: "dir/list.xml" gives "dir/".
  const std::string base = address.substr(0, slash + 1);

  const std::optional<std::string> manifest = get_http_file(address, context.transfer);
  if (!manifest) {
    UpdaterLog(405, "update_url: error");
    return;
  }
  const UpdateManifest m = ReadManifest(*manifest, context.currentVersion);
  if (!m.loaded) {
    UpdaterLog(426, "update_url: failed to load xml");
    return;
  }
  if (!m.Counts()) {
    UpdaterLog(469, "update_url: error, newver = %s, wholesetup = %s", m.ver.c_str(), m.setup.c_str());
    return;
  }
  const std::string& newVer = m.ver;
  if (!ParseVersionCompare(context.currentVersion, newVer)) {
    UpdaterLog(474, "update_url: need not, curversion = %s, newVer = %s", context.currentVersion.c_str(),
               newVer.c_str());
    return;
  }

  if (!context.existVersion.empty()) {
    // The downloaded version is at least as new as the server's, so it is ready to install.
    // Otherwise its record is dropped and the newer version fetched below.
    if (!ParseVersionCompare(context.existVersion, newVer)) {
      State().updateReady = true;
      UpdaterLog(528, "update_url: need not, existversion = %s, newver = %s", context.existVersion.c_str(),
                 newVer.c_str());
      return;
    }
    reg::Key::DeleteTree(RecordKeyPath(context.product));
  }

  // A matching patch is preferred to the whole setup. Either one is recorded under the manifest's
  // version.
  if (!m.patchSetup.empty()) {
    UpdaterLog(550, "update_url: update setup, setup = %s, newver = %s", m.patchSetup.c_str(), newVer.c_str());
    download_file(context, m.patchSetup, newVer, m.patchMd5, base);
  } else {
    UpdaterLog(545, "update_url: whole setup, setup = %s, newver = %s", m.setup.c_str(), newVer.c_str());
    download_file(context, m.setup, newVer, m.md5, base);
  }
}

}  // namespace nxupdate

using namespace nxupdate;

// Must run before the other calls do useful work: until then the product name is empty and
// DownloadFolder refuses it. A repeated call resets the versions, the record and the ready flag
// but keeps the transfer settings and the shell-open callback.
void nxupdate_init(const char* version) {
  UpdaterState& s = State();
  // Made once, before any worker: libcurl's global set-up is not thread-safe.
  static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)curlReady;
  {
    std::lock_guard lock(s.mutex);
    s.record = UpdateReadyRecord{};
    s.updateReady = false;
    s.product = kProduct;
    s.currentVersion = version ? version : "";
    s.existVersion.clear();
  }
  {
    // The log is written only where the user asked for it by making the file.
    const fs::path logPath = paths::DocumentsDir() / kProduct / "nxupdate.log";
    std::lock_guard lock(s.logMutex);
    // A second call closes the earlier log first; opening with "w" then starts it afresh.
    if (s.logFile) std::fclose(s.logFile);
    s.logFile = nullptr;
    std::error_code ec;
    if (fs::is_regular_file(logPath, ec)) s.logFile = std::fopen(logPath.c_str(), "w");
  }
  // Called after the block above has ended, because UpdaterLog takes logMutex itself and would
  // otherwise deadlock.
  UpdaterLog(696, "nxupdate_init: %s, %s", kProduct, version ? version : "");
}

bool nxupdate_update(const char* address) {
  UpdaterLog(658, "nxupdate_update: %s", address ? address : "");
  if (!address || address[0] == '0') return false;
  UpdaterState& s = State();
  // Runs on the calling thread and may hash a whole setup file before the worker starts.
  const ExistResult exist = check_exist(Snapshot());
  {
    std::lock_guard lock(s.mutex);
    s.existVersion = exist.result == 1 ? exist.version : std::string();
    if (exist.result == 1) {
      CopyWide(s.record.version, exist.version);
      CopyWide(s.record.setupPath, exist.setupPath.string());
    }
  }
  {
    std::lock_guard lock(s.workerMutex);
    // Counted before the thread starts, so nxupdate_wait_idle cannot see zero in between. If the
    // thread cannot be created, the handler below takes the count back.
    ++s.runningWorkers;
  }
  try {
    // A fresh Snapshot is needed here: the one above was taken before existVersion was set, and
    // update_url decides by that value.
    std::thread(WorkerRun, Snapshot(), std::string(address)).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(s.workerMutex);
    --s.runningWorkers;
    s.workerDone.notify_all();
    return false;
  }
  return true;
}

// Opens the downloaded setup file, if check_exist finds a valid one. The record is deleted only
// after a successful launch, so a failed launch can be tried again later.
void nxupdate_check() {
  const ExistResult exist = check_exist(Snapshot());
  if (exist.result != 1) return;
  UpdaterLog(642, "nxupdate_check: begin to execute, %s", exist.setupPath.c_str());
  if (ShellOpen(exist.setupPath)) {
    UpdaterLog(647, "nxupdate_check: execute ok, %s", exist.setupPath.c_str());
    reg::Key::DeleteTree(RecordKeyPath(Snapshot().product));
  }
}

bool nxupdate_update_ready() { return State().updateReady; }

const UpdateReadyRecord& nxupdate_ready_record() { return State().record; }

// The flag is tested first. The worker sets it after nxupdate_update has filled the record, so the
// version text is already in place when the flag is seen.
bool nxupdate_offers_update() { return nxupdate_update_ready() && nxupdate_ready_record().version[0] != u'\0'; }

void nxupdate_set_transfer_settings(const UpdaterTransferSettings& settings) {
  UpdaterState& s = State();
  std::lock_guard lock(s.mutex);
  // Takes effect with the next Snapshot; a worker already running keeps its old settings.
  s.transfer = settings;
}

UpdaterTransferSettings nxupdate_transfer_settings() {
  UpdaterState& s = State();
  std::lock_guard lock(s.mutex);
  return s.transfer;
}

void nxupdate_set_shell_open(UpdaterShellOpen open) {
  UpdaterState& s = State();
  std::lock_guard lock(s.mutex);
  // An empty function brings back DefaultShellOpen.
  s.shellOpen = std::move(open);
}

bool nxupdate_wait_idle(std::chrono::milliseconds timeout) {
  UpdaterState& s = State();
  std::unique_lock lock(s.workerMutex);
  // Returns true at once when no worker runs and false when the timeout passes first. The
  // condition is tested again after each wake-up, so a spurious one does no harm.
  return s.workerDone.wait_for(lock, timeout, [&s] { return s.runningWorkers == 0; });
}
