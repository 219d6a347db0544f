#pragma once
// Inside the engine: the broadcast. A small HTTP server on its own thread
// that serves the newest frame as an MJPEG stream
// (multipart/x-mixed-replace) to every client that asks for any path. The
// session offers frames; the server encodes at most ~15 a second and only
// while someone watches.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/hresult.h"

namespace framix {

class MjpegServer {
 public:
  // Binds `address` (numeric IPv4, e.g. "127.0.0.1") and `port` (0: any
  // free port) and starts serving. Null and *result set on failure.
  static std::unique_ptr<MjpegServer> Start(const std::string& address, uint16_t port, HRESULT* result);
  virtual ~MjpegServer() = default;
  // The port actually bound.
  virtual uint16_t Port() const = 0;
  // A new frame (packed top-down RGB); copied when a client waits for one.
  virtual void Offer(const uint8_t* rgb, int width, int height) = 0;
  virtual int Clients() const = 0;
};

}  // namespace framix
