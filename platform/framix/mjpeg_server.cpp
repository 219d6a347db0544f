#include "platform/framix/mjpeg_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/framix/frame_writer.h"
#include "platform/framix/messages.h"

namespace framix {

ViewerRequest::State ViewerRequest::Feed(const char* data, size_t size) {
  if (state_ != kIncomplete) return state_;
  // The blank line may straddle two receives: the search starts three bytes
  // back. Nothing beyond the longest head is kept.
  const size_t from = head_.size() >= 3 ? head_.size() - 3 : 0;
  head_.append(data, std::min(size, kMaxViewerRequest - head_.size()));
  if (head_.find("\r\n\r\n", from) != std::string::npos)
    state_ = head_.rfind("GET ", 0) == 0 ? kStream : kMethodNotAllowed;
  else if (head_.size() >= kMaxViewerRequest)
    state_ = kTooLong;
  if (state_ != kIncomplete) std::string().swap(head_);
  return state_;
}

namespace {

constexpr int64_t kFramePeriodNs = 66'000'000;  // about 15 frames a second
constexpr int kMaxClients = 16;
// A client has this long from connecting to send its request...
constexpr int64_t kRequestTimeoutNs = 5'000'000'000;
// ...and a viewer this long to take any of what waits for it.
constexpr int64_t kStalledNs = 5'000'000'000;
// What the kernel holds for one viewer: a frame or two, so one that stops
// reading is noticed after a few frames, not megabytes later.
constexpr int kSendBufferBytes = 256 * 1024;
constexpr const char* kBoundary = "framixframe";

using Message = std::shared_ptr<const std::vector<uint8_t>>;

Message MakeMessage(const std::string& head, const std::vector<uint8_t>* body = nullptr, const char* tail = "") {
  auto m = std::make_shared<std::vector<uint8_t>>(head.begin(), head.end());
  if (body) m->insert(m->end(), body->begin(), body->end());
  m->insert(m->end(), tail, tail + std::strlen(tail));
  return m;
}

struct Client {
  int fd = -1;
  ViewerRequest request;
  bool streaming = false;
  int64_t acceptedNs = 0;
  // What is being sent: the answer's head, then one frame at a time (all
  // viewers share a frame's bytes). A viewer still busy with one frame
  // misses the next.
  Message out;
  size_t sent = 0;
  int64_t progressNs = 0;  // when `out` was given or last moved
  bool Busy() const { return out && sent < out->size(); }
};

class Server final : public MjpegServer {
 public:
  Server(int listenFd, int wakeFd, uint16_t port) : listen_(listenFd), wake_(wakeFd), port_(port) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Server() override {
    stop_ = true;
    Wake();
    thread_.join();
    for (auto& c : clients_)
      if (c.fd >= 0) ::close(c.fd);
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
      for (auto& c : clients_) fds.push_back({c.fd, short(POLLIN | (c.Busy() ? POLLOUT : 0)), 0});
      if (::poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        uint64_t v;
        (void)!::read(wake_, &v, sizeof v);
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        Client& c = clients_[i - 2];
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(c);
        if (c.fd >= 0 && (fds[i].revents & POLLOUT)) Flush(c);
      }
      if (fds[1].revents & POLLIN) Accept();
      Expire();
      Prune();
      KeepAlive();
      SendPending(&jpeg);
    }
  }

  void Accept() {
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    Prune();
    if (int(clients_.size()) >= kMaxClients) {
      // Connections that have not asked for anything yet must not lock a
      // new viewer out: the one waiting longest makes room. Only when every
      // slot is a viewer is the newcomer turned away.
      auto idle = std::find_if(clients_.begin(), clients_.end(), [](const Client& c) { return !c.streaming; });
      if (idle == clients_.end()) {
        ::close(fd);
        return;
      }
      Drop(*idle);
      clients_.erase(idle);
    }
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    Client c;
    c.fd = fd;
    c.acceptedNs = MonotonicNs();
    clients_.push_back(std::move(c));
  }

  void ReadFrom(Client& c) {
    char buf[1024];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Drop(c);
      return;
    }
    if (c.streaming) return;  // anything after the request is ignored
    switch (c.request.Feed(buf, size_t(n))) {
      case ViewerRequest::kIncomplete:
        return;
      case ViewerRequest::kTooLong:
        Drop(c);
        return;
      case ViewerRequest::kMethodNotAllowed: {
        // Small enough for any socket's buffer; sent once, never waited for.
        static const char answer[] = "HTTP/1.0 405 Method Not Allowed\r\nConnection: close\r\n\r\n";
        (void)!::send(c.fd, answer, sizeof answer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        Drop(c);
        return;
      }
      case ViewerRequest::kStream:
        break;
    }
    char head[256];
    std::snprintf(head, sizeof head,
                  "HTTP/1.0 200 OK\r\nCache-Control: no-cache\r\nConnection: close\r\n"
                  "Content-Type: multipart/x-mixed-replace; boundary=%s\r\n\r\n",
                  kBoundary);
    c.streaming = true;
    streaming_.fetch_add(1);
    Give(c, MakeMessage(head));
    std::lock_guard lock(mutex_);
    if (!pending_.empty()) havePending_ = true;  // the newcomer gets the current picture at once
  }

  // Starts sending `message` to a client that has nothing in flight.
  void Give(Client& c, Message message) {
    c.out = std::move(message);
    c.sent = 0;
    c.progressNs = MonotonicNs();
    Flush(c);
  }

  // Sends what the socket takes now, without waiting.
  void Flush(Client& c) {
    while (c.fd >= 0 && c.Busy()) {
      const ssize_t n = ::send(c.fd, c.out->data() + c.sent, c.out->size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        c.sent += size_t(n);
        c.progressNs = MonotonicNs();
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        Drop(c);
      }
    }
    if (c.fd >= 0) {
      c.out.reset();
      c.sent = 0;
    }
  }

  // Drops clients that never finished their request, and viewers that have
  // taken nothing of what waits for them for a long while.
  void Expire() {
    const int64_t now = MonotonicNs();
    for (auto& c : clients_) {
      if (c.fd < 0) continue;
      if (!c.streaming && now - c.acceptedNs > kRequestTimeoutNs) Drop(c);
      else if (c.Busy() && now - c.progressNs > kStalledNs) Drop(c);
    }
  }

  void Drop(Client& c) {
    if (c.streaming) streaming_.fetch_sub(1);
    c.streaming = false;
    ::close(c.fd);
    c.fd = -1;
    c.out.reset();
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
    const Message frame = MakeMessage(head, jpeg, "\r\n");
    for (auto& c : clients_) {
      if (c.streaming && c.fd >= 0 && !c.Busy()) Give(c, frame);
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
