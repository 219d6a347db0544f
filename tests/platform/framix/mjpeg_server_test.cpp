// The broadcast server against clients on the loopback that misbehave:
// connections that never ask for anything, and viewers that never read.
// Every wait is bounded by a deadline, so a fault fails the test instead of
// hanging it.
#include "platform/framix/mjpeg_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A connected loopback socket, closed at the end; `receiveBuffer` above 0
// keeps the kernel from holding much for a client that does not read.
struct Connection {
  int fd = -1;
  explicit Connection(uint16_t port, int receiveBuffer = 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool Send(const std::string& text) const {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Waits until the server ends the connection (true), or `until` passes.
  bool ClosedBy(Clock::time_point until) const {
    char buf[4096];
    while (Clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
  }
};

// Reads an MJPEG stream and counts the whole JPEG pictures in it.
struct StreamReader {
  std::string data;
  size_t parsed = 0;
  int frames = 0;
  bool headOk = false;
  std::vector<Clock::time_point> arrivals;

  // Reads what is there for up to `wait`; false once the server closed.
  bool Pump(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    if (n > 0) data.append(buf, static_cast<size_t>(n));
    Parse();
    return true;
  }

  void Parse() {
    if (!headOk) {
      const size_t end = data.find("\r\n\r\n");
      if (end == std::string::npos) return;
      headOk = data.rfind("HTTP/1.0 200 OK\r\n", 0) == 0 &&
               data.find("multipart/x-mixed-replace") < end;
      parsed = end + 4;
    }
    for (;;) {
      const size_t length = data.find("Content-Length: ", parsed);
      if (length == std::string::npos) return;
      const size_t body = data.find("\r\n\r\n", length);
      if (body == std::string::npos) return;
      const size_t size = std::stoul(data.substr(length + 16, body - length - 16));
      if (data.size() < body + 4 + size + 2) return;
      const std::string jpeg = data.substr(body + 4, size);
      if (jpeg.size() >= 2 && uint8_t(jpeg[0]) == 0xFF && uint8_t(jpeg[1]) == 0xD8) {
        ++frames;
        arrivals.push_back(Clock::now());
      }
      parsed = body + 4 + size + 2;
      // Keeps the buffer small on long streams.
      data.erase(0, parsed);
      parsed = 0;
    }
  }
};

// Offers a noisy picture (JPEG compresses it poorly: large frames) about
// every 40 ms until destroyed.
struct Offerer {
  framix::MjpegServer& server;
  std::atomic<bool> stop{false};
  std::thread thread;
  explicit Offerer(framix::MjpegServer& s, int width = 320, int height = 240) : server(s) {
    thread = std::thread([this, width, height] {
      std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
      uint32_t seed = 12345;
      while (!stop) {
        for (auto& v : rgb) {
          seed = seed * 1664525u + 1013904223u;
          v = uint8_t(seed >> 24);
        }
        server.Offer(rgb.data(), width, height);
        std::this_thread::sleep_for(40ms);
      }
    });
  }
  ~Offerer() {
    stop = true;
    thread.join();
  }
};

const std::string kRequest = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

std::unique_ptr<framix::MjpegServer> StartServer() {
  HRESULT hr = E_FAIL;
  auto server = framix::MjpegServer::Start("127.0.0.1", 0, &hr);
  EXPECT_EQ(S_OK, hr);
  return server;
}

TEST(MjpegServer, IdleConnectionsNeitherLockOutANewViewerNorStay) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  Offerer offerer(*server, 64, 48);
  // More connections that ask for nothing than the server has slots; one
  // of them stops in the middle of its request.
  std::vector<std::unique_ptr<Connection>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<Connection>(server->Port()));
    ASSERT_GE(idle.back()->fd, 0);
  }
  ASSERT_TRUE(idle.back()->Send("GET / HTTP/1.0\r\n"));
  std::this_thread::sleep_for(300ms);  // the server takes them all in

  Connection viewer(server->Port());
  ASSERT_GE(viewer.fd, 0);
  ASSERT_TRUE(viewer.Send(kRequest));
  StreamReader stream;
  const auto until = Clock::now() + 10s;
  while (stream.frames < 2 && Clock::now() < until && stream.Pump(viewer.fd, 100ms)) {
  }
  EXPECT_TRUE(stream.headOk) << stream.data.substr(0, 80);
  EXPECT_GE(stream.frames, 2);
  EXPECT_EQ(1, server->Clients());

  // Each idle connection is let go a few seconds after it came (the ones
  // that made room for the viewer at once); the viewer stays.
  const auto closeUntil = Clock::now() + 20s;
  int closed = 0;
  for (auto& c : idle) closed += c->ClosedBy(closeUntil) ? 1 : 0;
  EXPECT_EQ(20, closed);
  EXPECT_TRUE(stream.Pump(viewer.fd, 100ms));
  EXPECT_EQ(1, server->Clients());
}

TEST(MjpegServer, ViewersThatDoNotReadAreDroppedWithoutHoldingOthersUp) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  Offerer offerer(*server);
  // Three viewers that ask for the stream and never read a byte.
  std::vector<std::unique_ptr<Connection>> stuck;
  for (int i = 0; i < 3; ++i) {
    stuck.push_back(std::make_unique<Connection>(server->Port(), 4096));
    ASSERT_GE(stuck.back()->fd, 0);
    ASSERT_TRUE(stuck.back()->Send(kRequest));
  }
  Connection viewer(server->Port());
  ASSERT_GE(viewer.fd, 0);
  ASSERT_TRUE(viewer.Send(kRequest));
  StreamReader stream;
  // Reads until the stuck viewers are gone, and a while on.
  auto until = Clock::now() + 30s;
  bool dropped = false;
  while (Clock::now() < until) {
    ASSERT_TRUE(stream.Pump(viewer.fd, 50ms));
    if (!dropped && stream.frames > 0 && server->Clients() == 1) {
      dropped = true;
      until = Clock::now() + 1s;
    }
  }
  EXPECT_TRUE(dropped) << server->Clients() << " viewers left";
  EXPECT_TRUE(stream.headOk);
  ASSERT_GE(stream.frames, 10);
  // Frames kept coming all along: never a pause of seconds while the
  // server waited on a viewer that does not read.
  auto longest = Clock::duration::zero();
  for (size_t i = 1; i < stream.arrivals.size(); ++i)
    longest = std::max(longest, stream.arrivals[i] - stream.arrivals[i - 1]);
  EXPECT_LT(longest, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
}

TEST(MjpegServer, ViewerRequestIsDecidedByItsHeadAloneInAnyPieces) {
  using framix::ViewerRequest;
  const std::string longHead = "GET /" + std::string(framix::kMaxViewerRequest, 'a') + " HTTP/1.0\r\n\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    ViewerRequest::State want;
  };
  const Case cases[] = {
      {"GET of any path", "GET /any/path?x=1 HTTP/1.1\r\nHost: h\r\n\r\n", ViewerRequest::kStream},
      {"data after the head is ignored", "GET / HTTP/1.0\r\n\r\nPOST", ViewerRequest::kStream},
      {"another method", "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", ViewerRequest::kMethodNotAllowed},
      {"lower-case method", "get / HTTP/1.0\r\n\r\n", ViewerRequest::kMethodNotAllowed},
      {"head not ended", "GET / HTTP/1.0\r\nHost: h\r\n", ViewerRequest::kIncomplete},
      {"head longer than allowed", longHead, ViewerRequest::kTooLong},
      {"nothing but a blank line", "\r\n\r\n", ViewerRequest::kMethodNotAllowed},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), c.bytes.size()}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      ViewerRequest request;
      for (size_t at = 0; at < c.bytes.size(); at += piece)
        request.Feed(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
      EXPECT_EQ(c.want, request.state());
    }
  }
}

}  // namespace
