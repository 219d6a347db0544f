// Video files and streams the user names, as the playback source checks
// them before its decoder sees them. The first byte picks a stream (a URL)
// or a file, the rest is the name; names of files may point into a scratch
// folder that holds a regular file, a folder, a named pipe, a link to the
// pipe and a link to the file. A file is let through only when it is a
// regular file (never the pipe, which would block the decoder, nor a
// device); a URL only with a network protocol's scheme.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/framix/video_file_source.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Scratch() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("fuzz_video_names_" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(d, ec);
    fs::create_directories(d / "folder", ec);
    std::ofstream(d / "clip.avi") << "not really a video";
    ::mkfifo((d / "pipe.avi").c_str(), 0600);
    fs::create_symlink(d / "pipe.avi", d / "link-to-pipe.avi", ec);
    fs::create_symlink(d / "clip.avi", d / "link-to-clip.avi", ec);
    return d;
  }();
  return dir;
}

bool IsRegularFile(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool stream = data[0] & 1;
  std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!stream && (data[0] & 2)) {
    static const char* const kEntries[] = {"clip.avi", "folder", "pipe.avi", "link-to-pipe.avi", "link-to-clip.avi",
                                           "missing.avi"};
    name = (Scratch() / kEntries[(data[0] >> 2) % 6]).string() + name;
  }
  const HRESULT r = framix::CheckVideoSourceName(name, stream);
  if (r != S_OK && r != kFramixErrNotFound) std::abort();
  if (r != S_OK) return 0;
  const std::string upToZero(name.c_str());
  if (stream) {
    const size_t colon = upToZero.find("://");
    if (colon == std::string::npos) std::abort();
    const std::string scheme = upToZero.substr(0, colon);
    if (scheme != "http" && scheme != "https" && scheme != "rtsp" && scheme != "rtmp" && scheme != "udp" &&
        scheme != "tcp")
      std::abort();
  } else if (!IsRegularFile(upToZero)) {
    std::abort();
  }
  return 0;
}
