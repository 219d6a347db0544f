#pragma once
// The steps of the update checker, each callable on its own: version rules,
// the download record, the transfers and the worker's whole run. The entry
// points in nxupdate.h put them together.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/engine/updater/nxupdate.h"

namespace nxupdate {

// What the worker and the record checks need to know, copied before a worker
// starts so it never reads state the UI thread may change.
struct UpdateContext {
  std::string product;         // registry key, download folder
  std::string currentVersion;  // the running version
  std::string existVersion;    // a verified earlier download; empty: none
  UpdaterTransferSettings transfer;
};

// A record counts for this long after its download (56 hours).
inline constexpr int64_t kRecordLifetimeSeconds = 201600;
// A manifest larger than this is not one.
inline constexpr size_t kMaxManifestBytes = 1 << 20;

// True when version `a` is older than `b`: dot-separated decimal components
// compared in turn; when one text runs out first it is the older one.
// 3.7 < 3.7.1, 3.07 == 3.7.
bool ParseVersionCompare(std::string_view a, std::string_view b);

// Whether `version` fits `pattern`: '?' stands for one character, '*' for
// any run of characters, the rest for themselves.
bool MatchVersionPattern(std::string_view pattern, std::string_view version);

// 32 hexadecimal digits (either case) into 16 bytes.
bool ParseMd5Hex(std::string_view text, uint8_t digest[16]);

// Whether the file's MD5 is `expected`; an unreadable file does not match.
bool Md5FileDigest(const std::filesystem::path& file, const uint8_t expected[16]);

// A setup name from the manifest or the record names a file in the download
// folder and nothing else: no separators, no "." or "..", no control bytes.
bool IsPlainFileName(std::string_view name);

// "Software\\Nambrix\\nxupdate\\<product>" in the settings store.
std::string RecordKeyPath(const std::string& product);
// <local data folder>/nxupdate/<product>; made when missing and `create`;
// nullopt when it cannot be made.
std::optional<std::filesystem::path> DownloadFolder(const std::string& product, bool create = true);

// The download record: 1 when it names a verified setup newer than the
// running version (its path and version are given), -1 otherwise. An
// expired record, one whose file fails its MD5, or a damaged one is removed
// (with the file, when its MD5 failed).
struct ExistResult {
  int result = -1;
  std::filesystem::path setupPath;
  std::string version;
};
ExistResult check_exist(const UpdateContext& context);

// The whole body of an HTTPS GET that answers 200 with a non-zero length
// and delivers all of it; nullopt otherwise.
std::optional<std::string> get_http_file(const std::string& url, const UpdaterTransferSettings& transfer);

// The response headers the transfers use, of the final response: a status
// line starts a new response (after a redirect or an interim 1xx), so what
// came before is dropped. Header lines arrive from the server one by one.
struct ResponseHeaders {
  std::string contentRange;  // the Content-Range value, blanks trimmed
};
void TakeResponseHeaderLine(std::string_view line, ResponseHeaders* headers);

// "bytes START-END/TOTAL": START; nullopt unless it starts with "bytes ",
// a decimal number that fits 64 bits and '-'.
std::optional<uint64_t> RangeStart(std::string_view contentRange);

// What a download does with the body of an answer (status, announced length
// or -1) to a request for the rest of a file from `offset` (0: the whole
// file): append to the file, replace what it held, ask for the whole file
// again, or give up.
enum class BodyDecision { kContinue, kReplace, kRestartWhole, kRefuse };
BodyDecision DecideDownloadBody(uint64_t offset, long status, int64_t length, const ResponseHeaders& headers);

// Whether an answer to the manifest request is one to read: a 200 whose
// announced length is above 0 and at most kMaxManifestBytes.
bool AcceptManifestAnswer(long status, int64_t length);

// Downloads `url` into `file`, continuing a partial file where the server
// allows it and starting over where it does not. A failure deletes the file.
bool http_download_file(const std::string& url, const std::filesystem::path& file,
                        const UpdaterTransferSettings& transfer);

// Downloads one setup beside the manifest, checks its MD5 and records it.
void download_file(const UpdateContext& context, const std::string& setup, const std::string& version,
                   const std::string& md5, const std::string& base);

// What a manifest says to a running version: the root `version` element's
// newest version, MD5 and whole setup, and the last child element whose
// version pattern fits the running version (with a 32-character MD5 and a
// setup name).
struct UpdateManifest {
  bool loaded = false;  // the bytes are a well-formed XML document
  std::string ver;
  std::string md5;
  std::string setup;
  std::string patchSetup;  // empty: no patch applies
  std::string patchMd5;
  // The root names a version and a setup with a 32-character MD5.
  bool Counts() const;
};
UpdateManifest ReadManifest(std::string_view bytes, std::string_view currentVersion);

// The worker's run: read the manifest at `address`, decide and download.
void update_url(const UpdateContext& context, const std::string& address);

// One line "(site): text" in the log, when it is open.
void UpdaterLog(int site, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace nxupdate
