#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/paths/paths.h"
#include "platform/registry/store_file.h"

namespace fs = std::filesystem;

namespace reg {

using detail::KeyFile;
using detail::StoredValue;

namespace {

// Larger files are not ours: they read as damaged rather than being loaded.
constexpr off_t kMaxValuesFile = 64 << 20;

// Writers in this process take the mutex; the flock on the store's lock file
// orders them against other processes (the SDK in another program, a second
// instance). Readers take neither: every file is replaced by a rename, so a
// reader sees either the old or the new file, never half of one.
std::mutex g_writeMutex;

bool EnsureFolder(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  return errno == EEXIST && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFolder(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The root may be a link (a user who keeps settings elsewhere); the keys
// below it are never followed through links.
bool EnsureRoot() {
  std::error_code ec;
  fs::create_directories(paths::ConfigHome(), ec);
  const fs::path root = StoreRoot();
  struct stat st {};
  if (::stat(root.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return EnsureFolder(root);
}

class WriteLock {
 public:
  WriteLock() : guard_(g_writeMutex) {
    if (!EnsureRoot()) return;
    fd_ = ::open((StoreRoot() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the flock
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

std::optional<std::string> ReadStoreFile(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxValuesFile) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(done);
  return text;
}

KeyFile LoadKey(const fs::path& folder) {
  auto text = ReadStoreFile(folder / detail::kValuesFileName);
  return text ? detail::ParseKeyFile(*text) : KeyFile{};
}

bool SaveKey(const fs::path& folder, const KeyFile& file) {
  std::string text = detail::FormatKeyFile(file);
  const fs::path target = folder / detail::kValuesFileName;
  // The file writer follows links to the file behind them; in the store a
  // link is never ours, so it is replaced rather than written through.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(target.c_str());
  return paths::AtomicWriteFile(target, text.data(), text.size());
}

// Trees moved aside by a delete that did not finish (the process ended
// half-way). Called under the write lock, so nobody else is removing them.
void SweepTrash() {
  std::error_code ec;
  for (fs::directory_iterator it(StoreRoot(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(".trash-", 0) == 0) {
      std::error_code rmEc;
      fs::remove_all(it->path(), rmEc);
    }
  }
}

std::string JoinKeyPath(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out.push_back('\\');
    out += n;
  }
  return out;
}

std::string NormalizePath(const std::string& path) { return JoinKeyPath(detail::SplitKeyPath(path)); }

std::string LastName(const std::string& path) {
  auto names = detail::SplitKeyPath(path);
  return names.empty() ? std::string() : names.back();
}

}  // namespace

fs::path StoreRoot() { return paths::ConfigHome() / "corvalux-registry"; }

namespace detail {

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    size_t bs = path.find('\\');
    std::string_view part = path.substr(0, bs);
    if (!part.empty()) names.emplace_back(part);
    path.remove_prefix(bs == std::string_view::npos ? path.size() : bs + 1);
  }
  return names;
}

fs::path KeyFolder(std::string_view path) {
  fs::path folder = StoreRoot();
  for (const auto& name : SplitKeyPath(path)) folder /= FolderNameFor(name);
  return folder;
}

}  // namespace detail

Key::Key(std::string path) : path_(std::move(path)) {}
Key::~Key() = default;

const std::string& Key::Path() const { return path_; }

std::unique_ptr<Key> Key::Open(const std::string& path) {
  std::string normal = NormalizePath(path);
  // The root stands for HKEY_CURRENT_USER, which always exists.
  if (!normal.empty() && !IsFolder(detail::KeyFolder(normal))) return nullptr;
  return std::unique_ptr<Key>(new Key(normal));
}

std::unique_ptr<Key> Key::Create(const std::string& path) {
  std::string normal = NormalizePath(path);
  WriteLock lock;
  if (!EnsureRoot()) return nullptr;
  fs::path folder = StoreRoot();
  for (const auto& name : detail::SplitKeyPath(normal)) {
    folder /= detail::FolderNameFor(name);
    if (IsFolder(folder)) continue;
    if (!EnsureFolder(folder)) return nullptr;
    // The folder name is folded; the file keeps the name as the caller wrote it.
    KeyFile file;
    file.keyName = name;
    if (!SaveKey(folder, file)) return nullptr;
  }
  return std::unique_ptr<Key>(new Key(normal));
}

bool Key::DeleteTree(const std::string& path) {
  std::string normal = NormalizePath(path);
  if (normal.empty()) return false;  // the root is not ours to delete
  WriteLock lock;
  fs::path folder = detail::KeyFolder(normal);
  if (!IsFolder(folder)) return false;
  // Move the whole tree aside in one rename, so no reader or crash ever sees
  // half a deleted key, then remove it at leisure.
  static std::atomic<unsigned> counter{0};
  fs::path trash = StoreRoot() / (".trash-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  if (::rename(folder.c_str(), trash.c_str()) != 0) return false;
  SweepTrash();
  return true;
}

bool Key::Exists(const std::string& path) {
  std::string normal = NormalizePath(path);
  return normal.empty() || IsFolder(detail::KeyFolder(normal));
}

namespace {

std::optional<StoredValue> ReadValue(const std::string& keyPath, const std::string& name, ValueType type) {
  KeyFile file = LoadKey(detail::KeyFolder(keyPath));
  const StoredValue* v = file.Find(name);
  if (!v || v->type != type) return std::nullopt;
  return *v;
}

// Read, change and write back one key's file under the write lock. A key
// deleted since it was opened is not brought back.
template <typename Change>
bool ModifyKey(const std::string& keyPath, Change&& change) {
  WriteLock lock;
  fs::path folder = detail::KeyFolder(keyPath);
  if (keyPath.empty() ? !EnsureRoot() : !IsFolder(folder)) return false;
  KeyFile file = LoadKey(folder);
  if (file.keyName.empty()) file.keyName = LastName(keyPath);
  if (!change(file)) return false;
  return SaveKey(folder, file);
}

bool StoreValue(const std::string& keyPath, StoredValue value) {
  return ModifyKey(keyPath, [&](KeyFile& file) {
    if (StoredValue* old = file.Find(value.name)) {
      value.name = old->name;  // the name keeps the case it was first written with
      *old = std::move(value);
    } else {
      file.values.push_back(std::move(value));
    }
    return true;
  });
}

}  // namespace

std::optional<uint32_t> Key::GetDword(const std::string& name) const {
  auto v = ReadValue(path_, name, ValueType::Dword);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(v->number);
}

std::optional<uint64_t> Key::GetQword(const std::string& name) const {
  auto v = ReadValue(path_, name, ValueType::Qword);
  if (!v) return std::nullopt;
  return v->number;
}

std::optional<std::string> Key::GetString(const std::string& name) const {
  auto v = ReadValue(path_, name, ValueType::String);
  if (!v) return std::nullopt;
  return std::move(v->bytes);
}

std::optional<std::vector<uint8_t>> Key::GetBinary(const std::string& name, std::optional<size_t> expectedSize) const {
  auto v = ReadValue(path_, name, ValueType::Binary);
  if (!v || (expectedSize && v->bytes.size() != *expectedSize)) return std::nullopt;
  return std::vector<uint8_t>(v->bytes.begin(), v->bytes.end());
}

ValueType Key::TypeOf(const std::string& name) const {
  KeyFile file = LoadKey(detail::KeyFolder(path_));
  const StoredValue* v = file.Find(name);
  return v ? v->type : ValueType::None;
}

bool Key::SetDword(const std::string& name, uint32_t value) {
  return StoreValue(path_, StoredValue{name, ValueType::Dword, value, {}});
}

bool Key::SetQword(const std::string& name, uint64_t value) {
  return StoreValue(path_, StoredValue{name, ValueType::Qword, value, {}});
}

bool Key::SetString(const std::string& name, const std::string& value) {
  return StoreValue(path_, StoredValue{name, ValueType::String, 0, value});
}

bool Key::SetBinary(const std::string& name, const void* data, size_t size) {
  if (!data && size) return false;
  std::string bytes = size ? std::string(static_cast<const char*>(data), size) : std::string();
  return StoreValue(path_, StoredValue{name, ValueType::Binary, 0, std::move(bytes)});
}

bool Key::DeleteValue(const std::string& name) {
  return ModifyKey(path_, [&](KeyFile& file) {
    auto it = std::find_if(file.values.begin(), file.values.end(),
                           [&](const StoredValue& v) { return detail::EqualsNoCase(v.name, name); });
    if (it == file.values.end()) return false;
    file.values.erase(it);
    return true;
  });
}

std::vector<std::string> Key::ValueNames() const {
  KeyFile file = LoadKey(detail::KeyFolder(path_));
  std::vector<std::string> names;
  names.reserve(file.values.size());
  for (auto& v : file.values) names.push_back(std::move(v.name));
  return names;
}

std::vector<std::string> Key::SubkeyNames() const {
  std::vector<std::pair<std::string, std::string>> found;  // folded, shown
  std::error_code ec;
  fs::directory_iterator it(detail::KeyFolder(path_), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string folderName = it->path().filename().string();
    if (folderName.empty() || folderName[0] == '.') continue;  // our files, temporaries, trash
    if (!IsFolder(it->path())) continue;
    std::string shown = LoadKey(it->path()).keyName;
    if (shown.empty()) shown = detail::KeyNameFromFolder(folderName).value_or(folderName);
    found.emplace_back(detail::FoldCase(shown), std::move(shown));
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}

std::unique_ptr<Key> Key::OpenSubkey(const std::string& relative) const {
  return Open(path_ + "\\" + relative);
}

std::unique_ptr<Key> Key::CreateSubkey(const std::string& relative) const {
  return Create(path_ + "\\" + relative);
}

}  // namespace reg
