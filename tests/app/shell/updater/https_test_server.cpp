/*
 * Builds a throwaway certificate and TLS context, binds a loopback socket, and answers requests
 * from one background thread until the destructor stops it. The thread handles a connection to its
 * end before it accepts the next, so a slow client holds up the others. Tests set routes and read
 * recorded requests from their own thread; one mutex guards both, and each answer works from a
 * copy of its route, so no lock is held during network I/O. The context and the listening socket
 * must exist before the thread starts and may be released only after it is joined.
 */
#include "https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace fs = std::filesystem;

namespace cxtest {
namespace {

// The certificate is passed as both issuer and subject because it signs itself. "hash" is computed
// from its public key, so the key must be set before that extension is added.
void AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX v3{};
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
  if (!ext) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stored a duplicate, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1 that is its own CA.
ssl_ctx_st* MakeContext(const fs::path& caFile) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("key or certificate");
  // The version field counts from zero: 2 means X.509 v3, the first version with extensions.
  X509_set_version(cert, 2);
  // The mask keeps the serial number to 31 bits and so never negative.
  ASN1_INTEGER_set(X509_get_serialNumber(cert),
                   static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(cert, name);
  AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(cert, NID_subject_key_identifier, "hash");
  AddExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  // The signature covers every field set above, so signing has to come last.
  if (X509_sign(cert, key, EVP_sha256()) <= 0) throw std::runtime_error("signing");

  FILE* f = std::fopen(caFile.c_str(), "w");
  if (!f) throw std::runtime_error("ca file");
  PEM_write_X509(f, cert);
  std::fclose(f);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)
    throw std::runtime_error("tls context");
  // The context holds its own references to the certificate and key, so dropping these leaves it
  // usable.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ctx;
}

void SetTimeouts(int fd, int ms) {
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Returns false once a write fails or times out. Empty data succeeds without calling SSL_write,
// whose behaviour for zero bytes is undefined.
bool SendAll(SSL* ssl, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const int n = SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The key includes the preceding line break, so the request line can never match. Names compare
// without regard to case; a missing header gives an empty string.
std::string HeaderValue(const std::string& head, const char* name) {
  const std::string key = std::string("\r\n") + name + ":";
  for (size_t pos = 0; (pos = head.find("\r\n", pos)) != std::string::npos; pos += 2) {
    if (strncasecmp(head.c_str() + pos, key.c_str(), key.size()) != 0) continue;
    size_t start = pos + key.size();
    while (start < head.size() && head[start] == ' ') ++start;
    return head.substr(start, head.find("\r\n", start) - start);
  }
  return {};
}

}  // namespace

HttpsTestServer::HttpsTestServer(const fs::path& dir) : caFile_(dir / "ca.pem") {
  // A client that hangs up mid-answer makes a write fail, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  ctx_ = MakeContext(caFile_);
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads it back for the URLs.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 8) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("listening socket");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread(&HttpsTestServer::Serve, this);
}

HttpsTestServer::~HttpsTestServer() {
  // The thread uses the socket and the context, so both outlive the join.
  stop_ = true;
  thread_.join();
  close(listenFd_);
  SSL_CTX_free(ctx_);
}

void HttpsTestServer::SetRoute(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
}

std::string HttpsTestServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpsTestServer::PlainUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpsTestServer::Request> HttpsTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsTestServer::Serve() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms limit is what lets an idle thread notice stop_ soon.
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    SetTimeouts(fd, 3000);
    Answer(fd);
    close(fd);
  }
}

void HttpsTestServer::Answer(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) <= 0) {
    // OpenSSL's error queue belongs to the thread, which goes on to serve other connections.
    ERR_clear_error();
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  Request request;
  // In "GET /u/m.xml HTTP/1.1" the spaces are at 3 and 12, which gives the 8 characters of
  // "/u/m.xml".
  const size_t sp1 = head.find(' ');
  const size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
  if (sp2 != std::string::npos) request.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
  request.range = HeaderValue(head, "Range");
  request.userAgent = HeaderValue(head, "User-Agent");
  Route route;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (auto it = routes_.find(request.path); it != routes_.end()) {
      route = it->second;
      found = true;
    }
  }

  std::string response;
  std::string body;
  size_t bodyLimit = SIZE_MAX;
  if (!found) {
    response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
  } else if (!route.location.empty()) {
    response = "HTTP/1.1 302 Found\r\nLocation: " + route.location + "\r\nContent-Length: 0\r\n";
  } else {
    uint64_t from = 0;
    // Only the start is read: "bytes=5-9" is answered from byte 5 to the end.
    const bool ranged = route.repeat == 1 && route.honourRange && std::sscanf(request.range.c_str(), "bytes=%" SCNu64 "-", &from) == 1;
    const size_t size = route.body.size();
    // This also keeps the substr below within the body.
    if (ranged && from >= size) {
      response = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                 "\r\nContent-Length: 0\r\n";
    } else if (ranged) {
      // For 90000 bytes and a start of 33333 this sends "bytes 33333-89999/90000" with a length of
      // 56667.
      body = route.body.substr(from);
      response = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                 std::to_string(size - 1) + "/" + std::to_string(size) +
                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    } else {
      body = route.body;
      response = "HTTP/1.1 " + std::to_string(route.status) + " Answer\r\n";
      // The full length is announced even when sendOnly is smaller; that is how a client sees a
      // cut-off transfer.
      if (!route.noLength) response += "Content-Length: " + std::to_string(body.size() * route.repeat) + "\r\n";
    }
    bodyLimit = route.sendOnly;
  }
  response += "Connection: close\r\n\r\n";
  if (SendAll(ssl, response)) {
    // Sleeping in 20 ms steps lets the destructor interrupt a long stall.
    for (int waited = 0; waited < route.stallMs && !stop_; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (route.repeat > 1) {
      for (size_t i = 0; i < route.repeat && !stop_ && SendAll(ssl, body); ++i) {
      }
    } else {
      SendAll(ssl, body.substr(0, std::min(bodyLimit, body.size())));
    }
  }
  SSL_shutdown(ssl);
  ERR_clear_error();
  SSL_free(ssl);
}

}  // namespace cxtest
