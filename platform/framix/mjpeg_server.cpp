#include "platform/framix/mjpeg_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/framix/frame_writer.h"
#include "platform/framix/messages.h"

namespace framix {

namespace {

constexpr int64_t kFramePeriodNs = 66'000'000;  // about 15 frames a second
constexpr size_t kMaxRequest = 8192;
constexpr int kMaxClients = 16;
constexpr const char* kBoundary = "framixframe";

struct Client {
  int fd = -1;
  std::string request;
  bool streaming = false;
};

bool SendAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

class Server final : public MjpegServer {
 public:
  Server(int listenFd, int wakeFd, uint16_t port) : listen_(listenFd), wake_(wakeFd), port_(port) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Server() override {
    stop_ = true;
    Wake();
    thread_.join();
    for (auto& c : clients_) ::close(c.fd);
    ::close(listen_);
    ::close(wake_);
  }

  uint16_t Port() const override { return port_; }
  int Clients() const override { return streaming_.load(); }

  void Offer(const uint8_t* rgb, int width, int height) override {
    const int64_t now = MonotonicNs();
    std::lock_guard lock(mutex_);
    if (now - lastOfferNs_ < kFramePeriodNs) return;
    lastOfferNs_ = now;
    // The latest picture is kept even without viewers: one who joins while
    // the source is paused or has ended still sees it.
    pending_.assign(rgb, rgb + size_t(width) * size_t(height) * 3);
    pendingWidth_ = width;
    pendingHeight_ = height;
    if (streaming_.load() == 0) return;
    havePending_ = true;
    Wake();
  }

 private:
  void Wake() {
    uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
  }

  void Run() {
    std::vector<uint8_t> jpeg;
    while (!stop_) {
      std::vector<pollfd> fds;
      fds.push_back({wake_, POLLIN, 0});
      fds.push_back({listen_, POLLIN, 0});
      for (auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        uint64_t v;
        (void)!::read(wake_, &v, sizeof v);
      }
      if (fds[1].revents & POLLIN) Accept();
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(fds[i].fd);
      }
      Prune();
      KeepAlive();
      SendPending(&jpeg);
    }
  }

  void Accept() {
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    if (int(clients_.size()) >= kMaxClients) {
      ::close(fd);
      return;
    }
    // A client that stops reading must not hold the server up for long.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    clients_.push_back(Client{fd, {}, false});
  }

  void ReadFrom(int fd) {
    for (auto& c : clients_) {
      if (c.fd != fd) continue;
      char buf[1024];
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) Drop(c);
        return;
      }
      if (c.streaming) return;  // anything after the request is ignored
      c.request.append(buf, size_t(n));
      if (c.request.size() > kMaxRequest) {
        Drop(c);
        return;
      }
      if (c.request.find("\r\n\r\n") == std::string::npos) return;
      const bool get = c.request.rfind("GET ", 0) == 0;
      char head[256];
      if (get) {
        std::snprintf(head, sizeof head,
                      "HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\nConnection: close\r\n"
                      "Content-Type: multipart/x-mixed-replace; boundary=%s\r\n\r\n",
                      kBoundary);
      } else {
        std::snprintf(head, sizeof head, "HTTP/1.0 405 Method Not Allowed\r\nConnection: close\r\n\r\n");
      }
      if (!SendAll(fd, head, std::strlen(head)) || !get) {
        Drop(c);
        return;
      }
      c.streaming = true;
      c.request.clear();
      streaming_.fetch_add(1);
      std::lock_guard lock(mutex_);
      if (!pending_.empty()) havePending_ = true;  // the newcomer gets the current picture at once
      return;
    }
  }

  void Drop(Client& c) {
    if (c.streaming) streaming_.fetch_sub(1);
    ::close(c.fd);
    c.fd = -1;
  }

  void Prune() {
    std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });
  }

  // Without new frames (source paused or ended) the last picture goes out
  // again every half second, so viewers neither time out nor wait.
  void KeepAlive() {
    if (streaming_.load() == 0) return;
    std::lock_guard lock(mutex_);
    if (!pending_.empty() && MonotonicNs() - lastSentNs_ > 500'000'000) havePending_ = true;
  }

  void SendPending(std::vector<uint8_t>* jpeg) {
    cv::Mat bgr;
    {
      std::lock_guard lock(mutex_);
      if (!havePending_) return;
      havePending_ = false;
      lastSentNs_ = MonotonicNs();
      cv::Mat rgb(pendingHeight_, pendingWidth_, CV_8UC3, pending_.data());
      cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    }
    try {
      if (!cv::imencode(".jpg", bgr, *jpeg, {cv::IMWRITE_JPEG_QUALITY, 80})) return;
    } catch (const cv::Exception&) {
      return;
    }
    char head[160];
    std::snprintf(head, sizeof head, "--%s\r\nContent-Type: image/jpeg\r\nContent-Length: %zu\r\n\r\n", kBoundary,
                  jpeg->size());
    const size_t headSize = std::strlen(head);
    for (auto& c : clients_) {
      if (!c.streaming || c.fd < 0) continue;
      if (!SendAll(c.fd, head, headSize) || !SendAll(c.fd, jpeg->data(), jpeg->size()) ||
          !SendAll(c.fd, "\r\n", 2)) {
        Drop(c);
      }
    }
    Prune();
  }

  int listen_;
  int wake_;
  uint16_t port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<Client> clients_;  // server thread only
  std::atomic<int> streaming_{0};

  std::mutex mutex_;
  std::vector<uint8_t> pending_;
  int pendingWidth_ = 0, pendingHeight_ = 0;
  bool havePending_ = false;
  int64_t lastOfferNs_ = 0;
  int64_t lastSentNs_ = 0;
};

}  // namespace

std::unique_ptr<MjpegServer> MjpegServer::Start(const std::string& address, uint16_t port, HRESULT* result) {
  *result = E_INVALIDARG;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return nullptr;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *result = HresultFromErrno(errno);
    return nullptr;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    *result = HresultFromErrno(errno);
    ::close(fd);
    return nullptr;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    *result = HresultFromErrno(errno);
    ::close(fd);
    return nullptr;
  }
  *result = S_OK;
  return std::make_unique<Server>(fd, wake, ntohs(addr.sin_port));
}

}  // namespace framix
