#pragma once
// Inside the engine: the broadcast. A small HTTP server on its own thread
// that serves the newest frame as an MJPEG stream
// (multipart/x-mixed-replace) to every client that asks for any path. The
// session offers frames; the server encodes at most ~15 a second and only
// while someone watches.
//
// Clients come from the network: one has a few seconds to send its request,
// one that stops reading is dropped, a viewer that reads slowly misses
// frames instead of holding the others up, and connections that never ask
// for anything cannot take every slot from a new viewer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/hresult.h"

namespace framix {

// Longest request head a viewer may send (request line and headers).
inline constexpr size_t kMaxViewerRequest = 8192;

// A viewer's request as its bytes arrive: complete once the blank line that
// ends the head has come within kMaxViewerRequest bytes. GET of any path
// asks for the stream; another method gets "not allowed". The server reads
// requests through this alone, so it can be tried without sockets.
class ViewerRequest {
 public:
  enum State { kIncomplete, kStream, kMethodNotAllowed, kTooLong };
  // Adds received bytes; the state after them. Once decided, later bytes
  // change nothing (a viewer's further data is ignored).
  State Feed(const char* data, size_t size);
  State state() const { return state_; }

 private:
  std::string head_;  // at most kMaxViewerRequest bytes
  State state_ = kIncomplete;
};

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
