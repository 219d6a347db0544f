// The engine's life and its device list.
#include "platform/framix/framix.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "include/vexolar.h"
#include "platform/framix/device_list.h"
#include "platform/framix/messages.h"
#include "platform/framix/net_source.h"
#include "platform/framix/sdk_source.h"
#include "platform/framix/session_table.h"
#include "platform/framix/sim_video_device.h"
#include "platform/framix/v4l2_source.h"
#include "platform/framix/video_file_source.h"
#include "platform/framix/wide_text.h"

namespace {

// What framix_init sets up and framix_fini drops: the library handles and the entry points looked
// up in them. An entry point may be called only while its handle is open, so the handles and
// pointers are always reset together.
struct EngineState {
  bool started = false;
  void* cameraSdk = nullptr;
  void* networkSdk = nullptr;
  framix::VexolarEnumFn vexolarEnum = nullptr;
  framix::SdkApi sdk;
  framix::JorvaneEnumFn jorvaneEnum = nullptr;
  framix::NetApi net;
  bool astronomy = false;
};

// Guards g_engine, including the lifetime of the loaded libraries behind its function pointers.
std::mutex g_mutex;
EngineState g_engine;

// The caller holds g_mutex. Resetting the whole state also clears `started`, so a later
// framix_init is accepted, and it nulls the handles, so a repeated call closes nothing twice.
void UnloadLocked() {
  if (g_engine.cameraSdk) ::dlclose(g_engine.cameraSdk);
  if (g_engine.networkSdk) ::dlclose(g_engine.networkSdk);
  g_engine = EngineState{};
}

}  // namespace

namespace framix {

// Answers null for an unknown kind and for a video device id that names neither a simulated device
// nor a video node.
std::unique_ptr<FrameSource> MakeDeviceSource(int kind, const char16_t* id) {
  switch (kind) {
    case kCameraKindSdk: {
      SdkApi api;
      bool astronomy = false;
      {
        // The table is copied under the lock and the source is made outside it, so making a source
        // does not block other users of the engine state.
        std::lock_guard lock(g_mutex);
        api = g_engine.sdk;
        astronomy = g_engine.astronomy;
      }
      return MakeSdkSource(api, id, astronomy ? SdkWhiteBalance::RgbGains : SdkWhiteBalance::TempTint);
    }
    case kCameraKindNetwork: {
      NetApi api;
      {
        std::lock_guard lock(g_mutex);
        api = g_engine.net;
      }
      return MakeNetSource(api, id);
    }
    case kCameraKindDirectShow: {
      // Simulated ids are tried first; the rest must yield a node name, so "video0" opens
      // /dev/video0.
      if (auto profile = SimVideoProfileFromId(WideView(id))) {
        return MakeV4l2Source(MakeSimVideoDevice(*profile), std::u16string(WideView(id)));
      }
      auto node = VideoNodeFromId(WideView(id));
      if (!node) return nullptr;
      return MakeV4l2Source("/dev/" + *node, std::u16string(WideView(id)));
    }
    case 4: return MakeVideoFileSource(Utf8FromWide(WideView(id)), false);
    case 5:
    case 6: return MakeVideoFileSource(Utf8FromWide(WideView(id)), true);
    default: return nullptr;
  }
}

}  // namespace framix

extern "C" {

HRESULT framix_init(uintptr_t root, const char* company, const char* application, const char* cameraSdkFile,
                    const char* networkSdkFile, UINT msgCapture, UINT msgVideoSize, UINT msgState,
                    UINT msgDfcProgress, UINT msgPipeline, int networkCameras, int astronomy, uintptr_t mainWindow,
                    UINT msgDevicesChanged, int direct2d) {
  if (root != kFramixCurrentUser || !company || !application) return E_INVALIDARG;
  if (direct2d != 0) return E_NOTIMPL;  // no Direct2D drawing here
  std::lock_guard lock(g_mutex);
  // A refused second call leaves the running engine's state, messages and settings key as they
  // were.
  if (g_engine.started) return E_UNEXPECTED;
  EngineState st;
  st.started = true;
  st.astronomy = astronomy != 0;
  if (cameraSdkFile) {
    st.cameraSdk = framix::LoadLibraryBeside(cameraSdkFile);
    // When the library does not load, its enumeration pointer stays null and framix_init still
    // answers S_OK.
    if (st.cameraSdk) {
      st.vexolarEnum = reinterpret_cast<framix::VexolarEnumFn>(::dlsym(st.cameraSdk, "Vexolar_Enum"));
      st.sdk.open = reinterpret_cast<decltype(st.sdk.open)>(::dlsym(st.cameraSdk, "Vexolar_Open"));
      st.sdk.deBayer = reinterpret_cast<decltype(st.sdk.deBayer)>(::dlsym(st.cameraSdk, "Vexolar_deBayer"));
    }
  }
  if (networkCameras && networkSdkFile) {
    st.networkSdk = framix::LoadLibraryBeside(networkSdkFile);
    if (st.networkSdk) {
      st.jorvaneEnum = reinterpret_cast<framix::JorvaneEnumFn>(::dlsym(st.networkSdk, "Jorvane_Enum"));
      st.net.open = reinterpret_cast<decltype(st.net.open)>(::dlsym(st.networkSdk, "Jorvane_Open"));
      st.net.startPush = reinterpret_cast<decltype(st.net.startPush)>(::dlsym(st.networkSdk, "Jorvane_StartPushMode"));
      st.net.stop = reinterpret_cast<decltype(st.net.stop)>(::dlsym(st.networkSdk, "Jorvane_Stop"));
    }
  }
  g_engine = st;
  // Where the sessions post from now on.
  framix::SetMessages(framix::EngineMessages{msgCapture, msgVideoSize, msgState, msgDfcProgress, msgPipeline,
                                             msgDevicesChanged, mainWindow});
  // The application name appears twice: company "A" and application "B" give Software\A\B\B.
  framix::SetSettingsKey(std::string("Software\\") + company + "\\" + application + "\\" + application);
  return S_OK;
}

void framix_fini(void) {
  // Sessions hold objects of the SDKs: they end before the SDKs unload.
  framix::StopAllSessions();
  framix::SetMessages(framix::EngineMessages{});
  framix::SetSettingsKey("");
  // Waits for an enumeration that is still inside SDK calls before the libraries are closed.
  std::lock_guard lock(g_mutex);
  UnloadLocked();
}

CaptureDeviceEntry* framix_enum_device(const char16_t* filter, int astronomy, int* count) {
  if (count) *count = 0;
  std::vector<framix::DeviceRecord> all;
  {
    // Held across both SDK listings so that framix_fini cannot unload a library in the middle of a
    // call. The video device listings below use no engine state and run unlocked.
    std::lock_guard lock(g_mutex);
    all = framix::ListSdkCameras(g_engine.vexolarEnum);
    auto net = framix::ListNetworkCameras(g_engine.jorvaneEnum);
    all.insert(all.end(), net.begin(), net.end());
  }
  // Applies to real and simulated video devices only: with 2 SDK cameras, 1 network camera and 1
  // match among 3 video devices, the list has 4 entries.
  framix::DeviceFilter deviceFilter(framix::WideView(filter));
  for (auto& rec : framix::ListVideoDevices()) {
    if (deviceFilter.Matches(rec.id)) all.push_back(std::move(rec));
  }
  for (auto& rec : framix::ListSimVideoDevices()) {
    if (deviceFilter.Matches(rec.id)) all.push_back(std::move(rec));
  }
  CaptureDeviceEntry* arr = framix::MakeDeviceArray(all);
  // If the array could not be made, the count stays at the 0 set on entry.
  if (arr && count) *count = static_cast<int>(all.size());
  return arr;
}

void framix_free_dsvi(CaptureDeviceEntry* devices) {
  if (!devices) return;
  // The null id is the only end mark, so callers must leave the ids in the array untouched until
  // it is freed here.
  for (CaptureDeviceEntry* e = devices; e->id; ++e) {
    std::free(e->id);
    std::free(e->name);
  }
  std::free(devices);
}

}  // extern "C"
