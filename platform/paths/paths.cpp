#include "platform/paths/paths.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <optional>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace paths {
namespace {

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string ErrnoText(const std::string& what, const fs::path& p, int err) {
  return what + " \"" + p.string() + "\": " + std::strerror(err);
}

fs::path HomeDir() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  // Services and some launchers start without HOME; the password database
  // still knows where the user's files belong.
  long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(bufSize > 0 ? static_cast<size_t>(bufSize) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/')
    return result->pw_dir;
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : tmp;
}

// Per the XDG base-directory rules, relative values are invalid and ignored.
fs::path XdgDir(const char* var, const char* fallbackBelowHome) {
  if (const char* v = std::getenv(var); v && v[0] == '/') return fs::path(v);
  return HomeDir() / fallbackBelowHome;
}

// A company or application name comes from the configuration file, so it must
// not be able to climb out of the data folder or name an absolute path.
std::string SafeComponent(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) out.push_back(c == '/' || c == '\0' ? '_' : c);
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

bool FsyncPath(const fs::path& p, int flags, std::string* error) {
  int fd = ::open(p.c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, ErrnoText("cannot open", p, errno));
    return false;
  }
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
  int err = errno;
  ::close(fd);
  if (!ok) SetError(error, ErrnoText("cannot flush", p, err));
  return ok;
}

// Where the bytes really go: a symbolic link keeps pointing at its file, the
// file behind it is what gets replaced.
fs::path ResolveTarget(const fs::path& target) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    fs::path real = fs::weakly_canonical(target, ec);
    if (!ec && !real.empty()) return real;
  }
  return target;
}

// The process's file-creation mask, read without changing it (umask() can
// only be read by setting it, which races with other threads creating files).
mode_t CurrentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned mask = 0;
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        std::fclose(f);
        return static_cast<mode_t>(mask & 0777);
      }
    }
    std::fclose(f);
  }
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask & 0777;
}

// A replaced file keeps the permissions it had; a new one gets the usual
// ones (0666 less the umask), whatever mode its writer created the
// temporary file with.
void SetModeForTarget(int fd, const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    ::fchmod(fd, st.st_mode & 07777);
  else
    ::fchmod(fd, NewFileMode());
}

bool RenameAndSyncFolder(const fs::path& temp, const fs::path& target, std::string* error) {
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    SetError(error, ErrnoText("cannot replace", target, errno));
    return false;
  }
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // The rename is done; a folder that cannot be flushed does not undo it.
  FsyncPath(dir, O_RDONLY | O_DIRECTORY, nullptr);
  return true;
}

}  // namespace

mode_t NewFileMode() { return static_cast<mode_t>(0666 & ~CurrentUmask()); }

fs::path ConfigHome() { return XdgDir("XDG_CONFIG_HOME", ".config"); }
fs::path DataHome() { return XdgDir("XDG_DATA_HOME", ".local/share"); }
fs::path CacheHome() { return XdgDir("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> DocumentsDirFromUserDirs(std::string_view text, const fs::path& home) {
  std::optional<fs::path> found;
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A NUL cannot be part of a path; a line holding one is not an entry.
    if (line.find('\0') != std::string_view::npos) continue;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    std::string value;
    bool closed = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    if (!closed) continue;
    if (value.rfind("$HOME/", 0) == 0)
      found = home / value.substr(6);
    else if (value == "$HOME")
      found = home;
    else if (!value.empty() && value[0] == '/')
      found = fs::path(value);
  }
  return found;
}

fs::path DocumentsDir() {
  if (const char* v = std::getenv("XDG_DOCUMENTS_DIR"); v && v[0] == '/') return fs::path(v);
  // user-dirs.dirs is a few lines; anything much larger is not one.
  constexpr size_t kMaxUserDirsBytes = 64 * 1024;
  if (FILE* f = std::fopen((ConfigHome() / "user-dirs.dirs").c_str(), "rb")) {
    std::string text(kMaxUserDirsBytes + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    if (text.size() <= kMaxUserDirsBytes) {
      const fs::path home = HomeDir();
      if (auto found = DocumentsDirFromUserDirs(text, home)) return *found;
    }
  }
  return HomeDir() / "Documents";
}

std::optional<fs::path> ExecutablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

std::optional<fs::path> ExecutableDir() {
  auto exe = ExecutablePath();
  if (!exe) return std::nullopt;
  return exe->parent_path();
}

fs::path UserDataDir(const std::string& company, const std::string& application, bool create) {
  fs::path dir = DataHome() / SafeComponent(company) / SafeComponent(application);
  if (create) {
    std::error_code ec;
    fs::create_directories(dir, ec);
  }
  return dir;
}

fs::path MakeTempPathBeside(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                          (static_cast<uint64_t>(::getpid()) << 32)};
  // Hidden, and with the target's extension kept: libraries that write by
  // path choose the file format from the extension.
  const fs::path dir = target.parent_path();
  const std::string stem = target.stem().string();
  const std::string ext = target.extension().string();
  for (;;) {
    char unique[64];
    std::snprintf(unique, sizeof unique, ".tmp%d-%u-%08llx", static_cast<int>(::getpid()), counter++,
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFu));
    fs::path candidate = dir / ("." + stem + unique + ext);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
}

bool AtomicWriteFile(const fs::path& target, const void* data, size_t size, std::string* error) {
  if (target.empty() || !target.has_filename()) {
    SetError(error, "no file name given");
    return false;
  }
  const fs::path real = ResolveTarget(target);
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = MakeTempPathBeside(real);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      SetError(error, ErrnoText("cannot create", temp, errno));
      return false;
    }
  }
  if (fd < 0) {
    SetError(error, "cannot create a temporary file beside \"" + real.string() + "\"");
    return false;
  }
  SetModeForTarget(fd, real);
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetError(error, ErrnoText("cannot write", temp, errno));
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    SetError(error, ErrnoText("cannot flush", temp, errno));
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  if (::close(fd) != 0) {
    SetError(error, ErrnoText("cannot close", temp, errno));
    ::unlink(temp.c_str());
    return false;
  }
  if (!RenameAndSyncFolder(temp, real, error)) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool CommitTempFile(const fs::path& temp, const fs::path& target, std::string* error) {
  struct stat st {};
  if (::lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, "the temporary file \"" + temp.string() + "\" was not written");
    return false;
  }
  const fs::path real = ResolveTarget(target);
  int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, ErrnoText("cannot open", temp, errno));
    return false;
  }
  SetModeForTarget(fd, real);
  bool synced = ::fsync(fd) == 0;
  int err = errno;
  ::close(fd);
  if (!synced) {
    SetError(error, ErrnoText("cannot flush", temp, err));
    DiscardTempFile(temp);
    return false;
  }
  if (!RenameAndSyncFolder(temp, real, error)) {
    DiscardTempFile(temp);
    return false;
  }
  return true;
}

void DiscardTempFile(const fs::path& temp) {
  if (!temp.empty()) ::unlink(temp.c_str());
}

}  // namespace paths
