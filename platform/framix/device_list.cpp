/*
 * Lists cameras from three sources (V4L2 nodes, an SDK enumerator and a network enumerator) as
 * DeviceRecords, and turns such records into a C array. A V4L2 node passes from its directory name
 * through the capability query and the USB ids found in sysfs to an id string, from which
 * VideoNodeFromId can recover the node name. The query and the enumerators are passed in, and a
 * null one simply yields an empty list. DeviceFilter tests ids against a regular expression, and
 * LoadLibraryBeside opens a library by bare name from one folder.
 */
#include "platform/framix/device_list.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <regex>

#include "include/vexolar.h"
#include "platform/framix/wide_text.h"
#include "platform/paths/paths.h"

namespace fs = std::filesystem;

namespace framix {

namespace {

// MakeVideoDeviceId puts these two around every id and VideoNodeFromId insists on both, so the two
// functions must keep sharing them.
constexpr std::string_view kIdPrefix = "\\\\?\\";
constexpr std::string_view kIdSuffix = "\\global";

// A fixed-size text field of a driver or SDK record: it may lack its NUL.
template <typename Char, size_t N>
std::basic_string<Char> BoundedText(const Char (&field)[N]) {
  // The bound is tested before the character, so a field filled to its last place is not read past
  // its end.
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::basic_string<Char>(field, n);
}

// First line of a small sysfs attribute file, at most 64 bytes.
std::optional<std::string> ReadAttribute(const fs::path& file) {
  // An attribute that cannot be opened gives nullopt, while an empty one gives an empty string,
  // which ParseHex then refuses.
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  char buf[65] = {};
  in.read(buf, 64);
  std::string s(buf, static_cast<size_t>(in.gcount()));
  size_t end = s.find_first_of("\r\n");
  if (end != std::string::npos) s.resize(end);
  return s;
}

// Takes bare digits only, with no 0x, sign or blanks: "04a9" gives 1193. The digit limit also
// bounds the value, so four digits fit the uint16_t the caller casts to.
std::optional<unsigned> ParseHex(const std::string& s, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

// Keeps an id component free of the characters that separate components.
std::string SafeComponent(std::string_view s) {
  // Each offending byte becomes one underscore, so "a#b c" turns into "a_b_c" and a two-byte UTF-8
  // letter into two underscores. An empty input becomes "_" so that the component does not vanish
  // from the id.
  std::string out;
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    out.push_back((u < 0x21 || u > 0x7E || c == '#' || c == '\\' || c == '/') ? '_' : c);
  }
  return out.empty() ? std::string("_") : out;
}

}  // namespace

bool IsVideoCapture(const VideoCaps& caps) {
  // One device can offer several nodes. The capabilities field describes the device as a whole and
  // deviceCaps just this node, so a metadata node beside a camera's capture node would pass if the
  // first were used when both are there.
  uint32_t c = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.deviceCaps : caps.capabilities;
  return (c & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
}

std::optional<VideoCaps> QueryVideoCaps(const fs::path& devnode) {
  // Non-blocking: a busy or odd node must not stall the enumeration.
  int fd = ::open(devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<VideoCaps> result;
  // The ioctl is sent to character devices only; a plain file or directory under a matching name
  // ends as nullopt.
  if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
    v4l2_capability cap{};
    int r;
    do {
      r = ::ioctl(fd, VIDIOC_QUERYCAP, &cap);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      VideoCaps caps;
      // The kernel declares these texts as arrays of unsigned bytes. The cast keeps the array's
      // length in the type, which BoundedText needs for its limit.
      caps.driver = BoundedText(reinterpret_cast<const char(&)[sizeof cap.driver]>(cap.driver));
      caps.card = BoundedText(reinterpret_cast<const char(&)[sizeof cap.card]>(cap.card));
      caps.busInfo = BoundedText(reinterpret_cast<const char(&)[sizeof cap.bus_info]>(cap.bus_info));
      caps.capabilities = cap.capabilities;
      caps.deviceCaps = cap.device_caps;
      result = caps;
    }
  }
  ::close(fd);
  return result;
}

std::optional<UsbIds> ReadUsbIds(const fs::path& sysRoot, const std::string& node) {
  // Besides sorting out other devices, this keeps slashes and ".." out of the path built next.
  if (!IsVideoNodeName(node)) return std::nullopt;
  std::error_code ec;
  // The link is resolved to its real place in the device tree, since climbing with parent_path
  // only makes sense there. The root is resolved too, so that the two can be compared.
  fs::path dir = fs::canonical(sysRoot / "class" / "video4linux" / node / "device", ec);
  if (ec) return std::nullopt;
  fs::path root = fs::canonical(sysRoot, ec);
  if (ec) return std::nullopt;
  std::optional<int> interfaceNumber;
  // The node's parent is normally the USB interface; the device with the ids
  // sits a level or two above. Stay inside sysfs and give up after a few steps.
  for (int depth = 0; depth < 8; ++depth) {
    auto rel = dir.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    // The first number met on the way up is kept, being the one nearest the node. Typically the
    // interface directory "1-2:1.0" supplies it, and its parent "1-2" then supplies the ids and
    // the port name.
    if (!interfaceNumber) {
      if (auto text = ReadAttribute(dir / "bInterfaceNumber")) {
        if (auto v = ParseHex(*text, 2)) interfaceNumber = static_cast<int>(*v);
      }
    }
    auto vendorText = ReadAttribute(dir / "idVendor");
    auto productText = ReadAttribute(dir / "idProduct");
    if (vendorText && productText) {
      auto vendor = ParseHex(*vendorText, 4);
      auto product = ParseHex(*productText, 4);
      // Ids that are present but malformed end the search; climbing on would reach the hub above
      // and report its ids as the camera's.
      if (!vendor || !product) return std::nullopt;
      UsbIds ids;
      ids.vendor = static_cast<uint16_t>(*vendor);
      ids.product = static_cast<uint16_t>(*product);
      ids.interfaceNumber = interfaceNumber.value_or(-1);
      ids.port = dir.filename().string();
      return ids;
    }
    if (dir == root || !dir.has_parent_path()) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

bool IsVideoNodeName(std::string_view name) {
  constexpr std::string_view kPrefix = "video";
  // One to nine digits are allowed, so the number fits an unsigned long even where that has 32
  // bits.
  if (name.size() <= kPrefix.size() || name.size() > kPrefix.size() + 9) return false;
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::u16string MakeVideoDeviceId(const std::optional<UsbIds>& usb, const VideoCaps& caps, const std::string& node) {
  std::string id(kIdPrefix);
  if (usb) {
    char ids[40];
    if (usb->interfaceNumber >= 0) {
      std::snprintf(ids, sizeof ids, "usb#vid_%04x&pid_%04x&mi_%02x", usb->vendor, usb->product,
                    static_cast<unsigned>(usb->interfaceNumber) & 0xFF);
    } else {
      std::snprintf(ids, sizeof ids, "usb#vid_%04x&pid_%04x", usb->vendor, usb->product);
    }
    id += ids;
    id += '#';
    id += SafeComponent(usb->port);
  } else {
    id += "v4l2#";
    id += SafeComponent(caps.busInfo.empty() ? caps.driver : caps.busInfo);
  }
  id += '#';
  id += SafeComponent(node);
  id += kIdSuffix;
  return WideFromUtf8(id);
}

std::optional<std::string> VideoNodeFromId(std::u16string_view wide) {
  std::string id = Utf8FromWide(wide);
  // Rules out a text so short that prefix and suffix would overlap, which would make the length
  // computed for the body wrap round.
  if (id.size() < kIdPrefix.size() + kIdSuffix.size()) return std::nullopt;
  if (id.compare(0, kIdPrefix.size(), kIdPrefix) != 0) return std::nullopt;
  if (id.compare(id.size() - kIdSuffix.size(), kIdSuffix.size(), kIdSuffix) != 0) return std::nullopt;
  std::string body = id.substr(kIdPrefix.size(), id.size() - kIdPrefix.size() - kIdSuffix.size());
  if (body.rfind("usb#", 0) != 0 && body.rfind("v4l2#", 0) != 0) return std::nullopt;
  // A '#' is sure to be found, as the body has just been shown to start with "usb#" or "v4l2#".
  // The node name is the last component, so the search runs from the end.
  size_t hash = body.rfind('#');
  std::string node = body.substr(hash + 1);
  if (!IsVideoNodeName(node)) return std::nullopt;
  return node;
}

std::vector<DeviceRecord> ListVideoDevices(const VideoScanEnv& env) {
  std::vector<std::pair<unsigned long, std::string>> nodes;
  std::error_code ec;
  // An error while opening or stepping through the directory ends the loop and keeps the nodes
  // found so far; a missing directory gives an empty list.
  for (fs::directory_iterator it(env.devDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!IsVideoNodeName(name)) continue;
    nodes.emplace_back(std::strtoul(name.c_str() + 5, nullptr, 10), name);
  }
  // Sorted by number, since by name video10 would come before video2.
  std::sort(nodes.begin(), nodes.end());
  std::vector<DeviceRecord> out;
  for (const auto& [number, name] : nodes) {
    if (!env.query) break;
    auto caps = env.query(env.devDir / name);
    // Nodes that cannot be queried or do not capture are left out without failing the whole list.
    if (!caps || !IsVideoCapture(*caps)) continue;
    DeviceRecord rec;
    rec.id = MakeVideoDeviceId(ReadUsbIds(env.sysRoot, name), *caps, name);
    rec.name = WideFromUtf8(caps->card.empty() ? name : caps->card);
    rec.kind = kCameraKindDirectShow;
    out.push_back(std::move(rec));
  }
  return out;
}

std::vector<DeviceRecord> ListSdkCameras(VexolarEnumFn enumerate) {
  std::vector<DeviceRecord> out;
  if (!enumerate) return out;
  std::vector<CameraEnumEntry> entries(VEXOLAR_MAX_ENUM);
  // Entries the enumerator counts but does not fill keep an empty id and are dropped below.
  std::memset(entries.data(), 0, entries.size() * sizeof(CameraEnumEntry));
  // The returned count is capped, so it cannot lead the loop beyond the array.
  unsigned n = std::min<unsigned>(enumerate(entries.data()), VEXOLAR_MAX_ENUM);
  for (unsigned i = 0; i < n; ++i) {
    DeviceRecord rec;
    rec.id = BoundedText(entries[i].id);
    rec.name = BoundedText(entries[i].displayName);
    rec.kind = kCameraKindSdk;
    if (!rec.id.empty()) out.push_back(std::move(rec));
  }
  return out;
}

std::vector<DeviceRecord> ListNetworkCameras(JorvaneEnumFn enumerate) {
  std::vector<DeviceRecord> out;
  if (!enumerate) return out;
  constexpr unsigned kMax = 64;
  std::vector<JorvaneEnumEntry> entries(kMax);
  std::memset(entries.data(), 0, entries.size() * sizeof(JorvaneEnumEntry));
  // The enumerator is told the capacity, yet its answer is still capped before it is used as an
  // index limit.
  unsigned n = std::min(enumerate(entries.data(), kMax), kMax);
  for (unsigned i = 0; i < n; ++i) {
    DeviceRecord rec;
    rec.id = BoundedText(entries[i].id);
    rec.name = BoundedText(entries[i].name);
    rec.kind = kCameraKindNetwork;
    if (!rec.id.empty()) out.push_back(std::move(rec));
  }
  return out;
}

struct DeviceFilter::Impl {
  // An empty expression matches every id and an invalid one matches none, so a mistyped filter
  // hides devices instead of letting all through.
  bool empty = true;
  bool valid = true;
  std::regex re;
};

DeviceFilter::DeviceFilter(std::u16string_view expression) : impl_(new Impl) {
  if (expression.empty()) return;
  impl_->empty = false;
  try {
    // Device paths compare without case, as on the system the table was
    // written for.
    impl_->re = std::regex(Utf8FromWide(expression), std::regex::ECMAScript | std::regex::icase);
  } catch (const std::exception&) {
    // The error stops here and construction succeeds; callers learn of it through Valid.
    impl_->valid = false;
  }
}

DeviceFilter::~DeviceFilter() { delete impl_; }

bool DeviceFilter::Valid() const { return impl_->valid; }

bool DeviceFilter::Matches(std::u16string_view id) const {
  if (impl_->empty) return true;
  if (!impl_->valid) return false;
  try {
    // The expression may match anywhere in the id: "vid_1234" is enough, and a match of the whole
    // id needs ^ and $.
    return std::regex_search(Utf8FromWide(id), impl_->re);
  } catch (const std::exception&) {
    return false;  // too complex for the matcher: treat as no match
  }
}

namespace {
char16_t* HeapCopy(const std::u16string& s) {
  // Uses malloc rather than new because these strings are released with std::free. The extra place
  // holds the closing NUL.
  auto* p = static_cast<char16_t*>(std::malloc((s.size() + 1) * sizeof(char16_t)));
  if (!p) return nullptr;
  std::memcpy(p, s.data(), s.size() * sizeof(char16_t));
  p[s.size()] = 0;
  return p;
}
}  // namespace

CaptureDeviceEntry* MakeDeviceArray(const std::vector<DeviceRecord>& records) {
  if (records.empty()) return nullptr;
  // The additional entry stays zeroed and marks the end of the array. Callers get null both for an
  // empty list and when memory runs out.
  auto* arr = static_cast<CaptureDeviceEntry*>(std::calloc(records.size() + 1, sizeof(CaptureDeviceEntry)));
  if (!arr) return nullptr;
  for (size_t i = 0; i < records.size(); ++i) {
    arr[i].id = HeapCopy(records[i].id);
    arr[i].name = HeapCopy(records[i].name);
    arr[i].kind = records[i].kind;
    // Either copy may have failed; freeing a null pointer does nothing, so both can be freed
    // without asking which.
    if (!arr[i].id || !arr[i].name) {
      // Out of memory half-way: give back what was made, report nothing.
      std::free(arr[i].id);
      std::free(arr[i].name);
      arr[i].id = nullptr;
      framix_free_dsvi(arr);
      return nullptr;
    }
  }
  return arr;
}

// A null folder means the executable's own directory. A NUL inside the name is refused because
// c_str() would end there and a different, shorter name would be opened.
void* LoadLibraryBeside(const std::string& fileName, const fs::path* folder) {
  // Only a bare file name: the configured name must not be able to point the
  // process at a library somewhere else.
  if (fileName.empty() || fileName == "." || fileName == ".." || fileName.find('/') != std::string::npos ||
      fileName.find('\0') != std::string::npos) {
    return nullptr;
  }
  fs::path dir;
  if (folder) {
    dir = *folder;
  } else {
    auto exeDir = paths::ExecutableDir();
    if (!exeDir) return nullptr;
    dir = *exeDir;
  }
  // RTLD_NOW resolves the library's functions at once, so a missing one shows up here as a null
  // result and not at a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded
  // afterwards.
  return ::dlopen((dir / fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace framix
