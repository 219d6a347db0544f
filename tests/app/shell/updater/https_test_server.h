#pragma once
// A small HTTPS server on 127.0.0.1 for the updater's tests: a throwaway
// self-signed certificate (written as a CA file the client can trust), one
// thread that answers one connection at a time, and routes that can answer
// whole, by range, cut short, without a length, with a redirect, or stall.
// Every socket has a timeout, so a test never hangs on it.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace cxtest {

class HttpsTestServer {
 public:
  struct Route {
    int status = 200;
    std::string body;
    bool honourRange = true;   // answer "Range: bytes=N-" with 206 (or 416)
    size_t sendOnly = SIZE_MAX;  // announce the whole body, send this much, close
    bool noLength = false;     // no Content-Length: the body ends with the connection
    std::string location;      // a 302 to this address
    int stallMs = 0;           // after the headers, wait this long before the body
    size_t repeat = 1;         // the body is sent this many times (ranges ignored)
  };
  struct Request {
    std::string path;
    std::string range;  // the Range header, empty when none
    std::string userAgent;
  };

  // Makes the certificate and writes it to <dir>/ca.pem; starts serving.
  explicit HttpsTestServer(const std::filesystem::path& dir);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  void SetRoute(const std::string& path, Route route);
  // "https://127.0.0.1:<port><path>"; PlainUrl the same with http://.
  std::string Url(const std::string& path) const;
  std::string PlainUrl(const std::string& path) const;
  const std::filesystem::path& CaFile() const { return caFile_; }

  // Requests that completed their TLS handshake and were read.
  std::vector<Request> Requests() const;
  // TCP connections accepted, handshake or not.
  int Connections() const { return connections_; }

 private:
  void Serve();
  void Answer(int fd);

  std::filesystem::path caFile_;
  ssl_ctx_st* ctx_ = nullptr;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace cxtest
