#pragma once
// Inside the engine: the table of sessions behind the handles, and how a
// source is made for a device record.
#include <memory>

#include "platform/framix/framix.h"
#include "platform/framix/source.h"

namespace framix {

class Session;

// Registers a session and gives it a new handle (never reused).
FramixHandle AddSession(std::shared_ptr<Session> session);
std::shared_ptr<Session> FindSession(FramixHandle h);
// Stops and forgets every session (framix_fini, before the SDKs unload).
void StopAllSessions();

// The source of a device record (kinds as in CaptureDeviceEntry, 4 = file);
// null for a kind without one here.
std::unique_ptr<FrameSource> MakeDeviceSource(int kind, const char16_t* id);

}  // namespace framix
