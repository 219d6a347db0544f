// The update checker's transfers over libcurl: the manifest into memory and
// the setups onto disk, resumable. HTTPS only, certificate and host checked,
// no redirect to anything else, and a timeout on every stage so a silent
// server never holds the worker for long.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/shell/engine/updater/update_steps.h"

namespace fs = std::filesystem;

namespace nxupdate {
namespace {

bool IsHttpsAddress(const std::string& url) {
  static constexpr char kScheme[] = "https://";
  if (url.size() < sizeof kScheme - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kScheme; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

}  // namespace

void TakeResponseHeaderLine(std::string_view line, ResponseHeaders* headers) {
  if (line.substr(0, 5) == "HTTP/") {
    *headers = ResponseHeaders{};
  } else if (line.size() > 14 && strncasecmp(line.data(), "Content-Range:", 14) == 0) {
    line.remove_prefix(14);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    headers->contentRange = std::string(line);
  }
}

std::optional<uint64_t> RangeStart(std::string_view contentRange) {
  // Digits only: a sign or blanks would let a wrapped or garbled number
  // through as an offset.
  static constexpr std::string_view kUnit = "bytes ";
  if (contentRange.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  contentRange.remove_prefix(kUnit.size());
  uint64_t start = 0;
  size_t i = 0;
  for (; i < contentRange.size() && contentRange[i] >= '0' && contentRange[i] <= '9'; ++i) {
    const uint64_t digit = uint64_t(contentRange[i] - '0');
    if (start > (UINT64_MAX - digit) / 10) return std::nullopt;
    start = start * 10 + digit;
  }
  if (i == 0 || i >= contentRange.size() || contentRange[i] != '-') return std::nullopt;
  return start;
}

BodyDecision DecideDownloadBody(uint64_t offset, long status, int64_t length, const ResponseHeaders& headers) {
  if (offset > 0 && status == 206 && RangeStart(headers.contentRange) == offset)
    return length > 0 ? BodyDecision::kContinue : BodyDecision::kRefuse;
  if (status != 200) {
    // A refused or misplaced continuation: the whole file is asked for again.
    return offset > 0 ? BodyDecision::kRestartWhole : BodyDecision::kRefuse;
  }
  if (length <= 0) return BodyDecision::kRefuse;
  return offset == 0 ? BodyDecision::kContinue : BodyDecision::kReplace;
}

bool AcceptManifestAnswer(long status, int64_t length) {
  return status == 200 && length > 0 && static_cast<uint64_t>(length) <= kMaxManifestBytes;
}

namespace {

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  TakeResponseHeaderLine(std::string_view(data, n), static_cast<ResponseHeaders*>(user));
  return n;
}

// A request with the transfer rules every updater request shares: the agent
// "nxupdate", no cached copy, HTTPS only (redirects too), peer and host
// verified against the system store or the configured CA file.
CurlPtr OpenRequest(const std::string& url, const UpdaterTransferSettings& transfer, curl_slist* headers,
                    ResponseHeaders* responseHeaders) {
  CurlPtr h(curl_easy_init());
  if (!h) return nullptr;
  CURL* c = h.get();
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_USERAGENT, "nxupdate") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, transfer.connectTimeoutSeconds) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, transfer.lowSpeedSeconds) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnHeader) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_HEADERDATA, responseHeaders) == CURLE_OK;
  if (ok && !transfer.caFile.empty()) ok = curl_easy_setopt(c, CURLOPT_CAINFO, transfer.caFile.c_str()) == CURLE_OK;
  return ok ? std::move(h) : nullptr;
}

// A reload: no cache on the way may answer in the server's place.
SlistPtr NoCacheHeaders() {
  curl_slist* list = curl_slist_append(nullptr, "Cache-Control: no-cache");
  if (list) list = curl_slist_append(list, "Pragma: no-cache");
  return SlistPtr(list);
}

long ResponseCode(CURL* c) {
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

curl_off_t ContentLength(CURL* c) {
  curl_off_t length = -1;
  curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  return length;
}

// ----- the manifest -----

struct MemoryTarget {
  CURL* curl = nullptr;
  bool checked = false;
  size_t expected = 0;  // the announced length
  std::string data;
};

size_t OnMemoryData(char* data, size_t size, size_t count, void* user) {
  auto* target = static_cast<MemoryTarget*>(user);
  const size_t n = size * count;
  if (!target->checked) {
    // The answer must be a 200 that says how long it is; its length is
    // checked before anything is kept.
    const curl_off_t length = ContentLength(target->curl);
    if (!AcceptManifestAnswer(ResponseCode(target->curl), length)) return 0;
    target->expected = static_cast<size_t>(length);
    target->data.reserve(target->expected);
    target->checked = true;
  }
  if (n > target->expected - target->data.size()) return 0;  // more than announced
  target->data.append(data, n);
  return n;
}

// ----- the setup file -----

struct FileTarget {
  CURL* curl = nullptr;
  const ResponseHeaders* headers = nullptr;
  int fd = -1;
  uint64_t offset = 0;  // bytes already in the file when the request was made
  bool decided = false;
  bool restartWhole = false;  // the server cannot continue at `offset`
};

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Decides, on the first bytes of the body, whether they continue the file or
// replace it.
bool DecideFileTarget(FileTarget* target) {
  switch (DecideDownloadBody(target->offset, ResponseCode(target->curl), ContentLength(target->curl),
                             *target->headers)) {
    case BodyDecision::kContinue: return true;
    // The whole setup: whatever the file held is replaced.
    case BodyDecision::kReplace: return ::ftruncate(target->fd, 0) == 0;
    case BodyDecision::kRestartWhole: target->restartWhole = true; return false;
    case BodyDecision::kRefuse: return false;
  }
  return false;
}

size_t OnFileData(char* data, size_t size, size_t count, void* user) {
  auto* target = static_cast<FileTarget*>(user);
  const size_t n = size * count;
  if (!target->decided) {
    if (!DecideFileTarget(target)) return 0;
    target->decided = true;
  }
  return WriteAll(target->fd, data, n) ? n : 0;
}

// One GET into the file, asking for the rest from `offset` when it is not 0.
bool DownloadInto(const std::string& url, const fs::path& file, uint64_t offset,
                  const UpdaterTransferSettings& transfer, bool* restartWhole) {
  *restartWhole = false;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (offset ? 0 : O_TRUNC), 0644);
  if (fd < 0) return false;
  SlistPtr headers = NoCacheHeaders();
  ResponseHeaders responseHeaders;
  CurlPtr curl = OpenRequest(url, transfer, headers.get(), &responseHeaders);
  FileTarget target;
  target.curl = curl.get();
  target.headers = &responseHeaders;
  target.fd = fd;
  target.offset = offset;
  bool ok = false;
  if (curl) {
    const std::string range = std::to_string(offset) + "-";
    CURL* c = curl.get();
    if ((offset == 0 || curl_easy_setopt(c, CURLOPT_RANGE, range.c_str()) == CURLE_OK) &&
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnFileData) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &target) == CURLE_OK) {
      const CURLcode rc = curl_easy_perform(c);
      ok = rc == CURLE_OK && target.decided;
      // A server that refuses a continuation with an empty body (416) never
      // reaches the body callback.
      const long status = ResponseCode(c);
      if (!target.decided && offset > 0 && rc == CURLE_OK && status != 200 && status != 0) target.restartWhole = true;
    }
  }
  if (::close(fd) != 0) ok = false;
  *restartWhole = !ok && target.restartWhole;
  return ok;
}

}  // namespace

std::optional<std::string> get_http_file(const std::string& url, const UpdaterTransferSettings& transfer) {
  std::optional<std::string> result;
  if (!IsHttpsAddress(url)) {
    UpdaterLog(71, "get_http_file: refused, not an https address, url = %s", url.c_str());
  } else {
    SlistPtr headers = NoCacheHeaders();
    ResponseHeaders responseHeaders;
    CurlPtr curl = OpenRequest(url, transfer, headers.get(), &responseHeaders);
    MemoryTarget target;
    target.curl = curl.get();
    if (curl && curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &OnMemoryData) == CURLE_OK &&
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &target) == CURLE_OK &&
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, transfer.manifestTimeoutSeconds) == CURLE_OK &&
        curl_easy_perform(curl.get()) == CURLE_OK && target.checked &&
        target.data.size() == target.expected)
      result = std::move(target.data);
  }
  if (result)
    UpdaterLog(75, "get_http_file: ok, url = %s", url.c_str());
  else
    UpdaterLog(78, "get_http_file: failed, url = %s", url.c_str());
  return result;
}

bool http_download_file(const std::string& url, const fs::path& file, const UpdaterTransferSettings& transfer) {
  bool ok = false;
  if (!IsHttpsAddress(url)) {
    UpdaterLog(147, "http_download_file: refused, not an https address, url = %s", url.c_str());
  } else {
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    const uint64_t offset = ec ? 0 : size;
    bool restartWhole = false;
    ok = DownloadInto(url, file, offset, transfer, &restartWhole);
    if (!ok && restartWhole) ok = DownloadInto(url, file, 0, transfer, &restartWhole);
  }
  if (ok) {
    UpdaterLog(151, "http_download_file: ok, file = %s, url = %s", file.c_str(), url.c_str());
  } else {
    UpdaterLog(155, "http_download_file: failed, file = %s, url = %s", file.c_str(), url.c_str());
    std::error_code ec;
    fs::remove(file, ec);
  }
  return ok;
}

}  // namespace nxupdate
