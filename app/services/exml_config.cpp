/*
 * Turns the encoded configuration file into an ExmlConfig or one message text. ReadExmlConfig
 * checks and loads the file, ReadExmlConfigBytes decodes its RSA blocks, and ReadExmlConfigXml
 * parses the text and passes the child elements to node readers that fill one shared ExmlConfig. A
 * failed stage returns at once without a configuration, whereas an unusable unit or camera entry
 * is just skipped. MakeExmlUnitRecords is a separate, later step because it needs a translator.
 */
#include "app/services/exml_config.h"

#include "app/services/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <vector>

namespace {

ExmlReadResult Fail(const char* message) { return ExmlReadResult{std::nullopt, message}; }

// Folds ASCII letters only, so the result does not depend on the locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A flag is switched on by "true" (any case) or exactly "1"; any other text
// leaves it as it was.
void ReadFlag(const pugi::xml_attribute& attr, bool* flag) {
  if (!attr) return;
  std::string_view v = attr.value();
  if (EqualsNoCase(v, "true") || v == "1") *flag = true;
}

// The value of an attribute that is present and not empty.
std::optional<std::string> NonEmpty(const pugi::xml_node& node, const char* name) {
  pugi::xml_attribute a = node.attribute(name);
  if (!a || a.value()[0] == '\0') return std::nullopt;
  return std::string(a.value());
}

// Names that end up in file-system paths (registry store, user data folder)
// or are handed to the dynamic loader: a plain name, never a path.
bool IsPlainName(std::string_view s) {
  // Empty text would pass this test; the callers rule it out first by going through NonEmpty.
  return s != "." && s != ".." && s.find('/') == std::string_view::npos && s.find('\\') == std::string_view::npos;
}

// The position in the table is the style number, so the order must stay: "obsidianblack" at index
// 4 has to agree with kUiStyleObsidianBlack. An unknown word keeps the current style.
int UiStyleOf(std::string_view word, int current) {
  static const char* const kStyles[] = {"windows",  "windows7", "vs2008",     "lunablue", "obsidianblack", "aqua",
                                        "silver",   "vs2005",   "office2003", "officexp", "vs97"};
  for (int i = 0; i < int(std::size(kStyles)); ++i)
    if (word == kStyles[i]) return i;
  return current;
}

// Words are compared with case. An unknown word gives 0, and the caller stores that, so unlike an
// unknown UI style it replaces an earlier value.
int DeviceTypeOf(std::string_view word) {
  struct Entry {
    const char* word;
    int type;
  };
  static const Entry kTypes[] = {{"dshow", 1},         {"dshowwithoutwb", 9}, {"dshowfbs", 5},
                                 {"jorvane", 2},       {"jorvanecheck", 3},   {"netuvc", 4},
                                 {"jorvanegain", 6},   {"jorvanecheckgain", 7}, {"trigger", 8}};
  for (const Entry& e : kTypes)
    if (word == e.word) return e.type;
  return 0;
}

// A missing or empty attribute leaves its field alone, so a second oem element adds to the first
// and overrides just what it names. Names that fail IsPlainName are dropped in the same way, which
// keeps the default library names.
void ReadOemNode(const pugi::xml_node& node, ExmlConfig* c) {
  if (auto v = NonEmpty(node, "app"); v && IsPlainName(*v)) c->appName = *v;
  if (auto v = NonEmpty(node, "appdisplay")) c->appDisplayName = *v;
  if (auto v = NonEmpty(node, "company"); v && IsPlainName(*v)) c->companyName = *v;
  if (auto v = NonEmpty(node, "url")) c->url = *v;
  if (auto v = NonEmpty(node, "display")) c->urlDisplay = *v;
  if (auto v = NonEmpty(node, "ver")) c->versionText = *v;
  if (auto v = NonEmpty(node, "vexolar"); v && IsPlainName(*v)) c->vexolarLibrary = *v;
  if (auto v = NonEmpty(node, "jorvane"); v && IsPlainName(*v)) c->jorvaneLibrary = *v;
  if (auto v = NonEmpty(node, "uistyle")) c->uiStyleDefault = UiStyleOf(*v, c->uiStyleDefault);
  if (NonEmpty(node, "showcompanyonmainwindow"))
    ReadFlag(node.attribute("showcompanyonmainwindow"), &c->showCompanyOnMainWindow);
  if (auto v = NonEmpty(node, "camerasidebar")) c->cameraSideBarDeviceType = DeviceTypeOf(*v);
}

// Child elements count whatever their tag name is, and entries are appended, so several wdmdshow
// elements add up.
void ReadWdmDShowNode(const pugi::xml_node& node, ExmlConfig* c) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    pugi::xml_attribute pidvid = child.attribute("pidvid");
    // An empty pidvid would be found in every device path.
    if (!pidvid || pidvid.value()[0] == '\0') continue;
    WdmCameraEntry e;
    e.pidvid = pidvid.value();
    // An attribute that is present but empty is stored as an empty name, which differs from no
    // name at all.
    if (pugi::xml_attribute name = child.attribute("name")) e.name = std::string(name.value());
    // These three flags need exactly "true", without the "1" or other letter case that ReadFlag
    // takes. A missing attribute reads as empty text and so gives false.
    e.trigger = std::string_view(child.attribute("trigger").value()) == "true";
    e.stillmatch = std::string_view(child.attribute("stillmatch").value()) == "true";
    e.fbs = std::string_view(child.attribute("fbs").value()) == "true";
    c->wdmCameras.push_back(std::move(e));
  }
}

// The whole text must be a number; the decimal point is always '.'.
std::optional<double> ParseRatio(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use, so the end must be compared too: "1.5x"
  // parses as 1.5 but is refused here.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Written as a negated range so that NaN, which from_chars accepts as text, fails as well; zero,
  // negative numbers and infinity fall outside the range.
  if (!(v >= 1e-36 && v <= 1e36)) return std::nullopt;
  return v;
}

void ReadUnitNode(const pugi::xml_node& node, ExmlConfig* c) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    auto abbr = NonEmpty(child, "abbr");
    auto ratioText = NonEmpty(child, "ratio");
    if (!abbr || !ratioText) continue;
    auto ratio = ParseRatio(*ratioText);
    if (!ratio) continue;
    c->unitSources.push_back(ExmlUnitSource{*abbr, *ratio});
  }
}

}  // namespace

// Walks the UTF-8 text by its lead bytes and stops before the character that would exceed the
// limit. With maxChars 3, "ab" followed by a four-byte character gives "ab", because 2 + 2 units
// is more than 3. A stray continuation byte counts as one unit.
std::string CutToWideChars(std::string_view text, size_t maxChars) {
  size_t units = 0, pos = 0;
  while (pos < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    size_t len = 1, width = 1;
    if (lead >= 0xF0 && lead < 0xF8) {
      len = 4;
      width = 2;  // a surrogate pair in UTF-16
    } else if (lead >= 0xE0 && lead < 0xF0) {
      len = 3;
    } else if (lead >= 0xC0 && lead < 0xE0) {
      len = 2;
    }
    // A sequence broken off at the end of the text must not carry pos past the end.
    len = std::min(len, text.size() - pos);
    if (units + width > maxChars) break;
    units += width;
    pos += len;
  }
  return std::string(text.substr(0, pos));
}

ExmlReadResult ReadExmlConfigXml(std::string_view xml) {
  pugi::xml_document doc;
  // pugixml never fetches external entities or DTDs; the document type
  // declaration is skipped and only the predefined entities are expanded.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
  if (parsed.status == pugi::status_out_of_memory || parsed.status == pugi::status_internal_error)
    return Fail(kExmlNoParser);
  if (!parsed) return Fail(kExmlParseError);
  // pugixml also accepts fragments; a document has exactly one root element.
  int roots = 0;
  for (pugi::xml_node n : doc.children())
    if (n.type() == pugi::node_element) ++roots;
  if (roots != 1) return Fail(kExmlParseError);

  pugi::xml_node root = doc.child("corvalux");
  if (!root) return Fail(kExmlBadSyntax);

  ExmlConfig c;
  // A root with no attributes skips the version check and keeps the defaults; as soon as it has
  // one, a version of 2 is required.
  if (root.first_attribute()) {
    pugi::xml_attribute version = root.attribute("version");
    if (!version || !EqualsNoCase(version.value(), "2")) return Fail(kExmlBadVersion);
    // The edition has to be known before the children are read, because it decides whether
    // wdmdshow elements count.
    ReadFlag(root.attribute("ascom"), &c.astronomyEdition);
    ReadFlag(root.attribute("jorvane"), &c.jorvaneEnabled);
    ReadFlag(root.attribute("rtpoverrtsp"), &c.rtpOverRtsp);
    if (pugi::xml_attribute a = root.attribute("nxupdate")) c.updateAddress = a.value();
  }

  // Only remembered during the loop, so several unit elements replace one another instead of
  // adding up.
  pugi::xml_node unitNode;
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    std::string_view name = child.name();
    if (name == "oem")
      ReadOemNode(child, &c);
    else if (name == "unit")
      unitNode = child;  // the last one wins
    else if (name == "wdmdshow" && !c.astronomyEdition)
      ReadWdmDShowNode(child, &c);
  }
  // Done after the loop, since url and display may come from different oem elements.
  if (!c.url.empty() && c.urlDisplay.empty()) c.urlDisplay = c.url;

  // This comes after the oem elements so that the astronomy edition overrides any uistyle they
  // gave.
  if (c.astronomyEdition)
    c.uiStyleDefault = kUiStyleObsidianBlack;
  else if (unitNode)
    ReadUnitNode(unitNode, &c);
  return ExmlReadResult{std::move(c), {}};
}

ExmlReadResult ReadExmlConfigBytes(const uint8_t* data, size_t size, const RsaPublicKeyRecord& key) {
  // The size is tested here as well because this function can be called without going through the
  // file reader.
  if (!data || size == 0 || size > kExmlMaxFileSize) return Fail(kExmlCorrupted);
  uint8_t* decoded = nullptr;
  size_t decodedLength = 0;
  // A failed decode may still have set the buffer, so it is freed on this path too; freeing null
  // does nothing.
  if (RsaDecodeBlocks(key, size, &decoded, &decodedLength, data) < 0 || !decoded || decodedLength == 0) {
    std::free(decoded);
    return Fail(kExmlCorrupted);
  }
  // Owns the decoded buffer until the XML has been read. The configuration copies its texts into
  // strings, so nothing in the result points into it.
  std::unique_ptr<uint8_t, decltype(&std::free)> owner(decoded, &std::free);
  return ReadExmlConfigXml(std::string_view(reinterpret_cast<const char*>(decoded), decodedLength));
}

ExmlReadResult ReadExmlConfig(const std::optional<std::filesystem::path>& file, const RsaPublicKeyRecord& key) {
  if (!file) return Fail(kExmlNoPath);
  const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(kExmlMissing);
  // Closes the descriptor on every return below, including the early failures.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  // Asking the open descriptor rather than the path makes the type and size those of the very file
  // that is read.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(kExmlMissing);
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (st.st_size <= 0 || uint64_t(st.st_size) > kExmlMaxFileSize) return Fail(kExmlCorrupted);
  const size_t size = size_t(st.st_size);

  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return Fail(kExmlCorrupted);
  }
  size_t done = 0;
  // read may deliver fewer bytes than asked or be interrupted by a signal, so it is repeated until
  // size is reached; end of file or another error ends the loop.
  while (done < size) {
    const ssize_t got = ::read(fd, bytes.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  // Reached when a read failed or the file shrank after fstat. Bytes added after fstat are not
  // read.
  if (done < size) return Fail(kExmlShortRead);
  return ReadExmlConfigBytes(bytes.data(), bytes.size(), key);
}

ExmlReadResult ReadExmlConfigForExe(const RsaPublicKeyRecord& key) {
  return ReadExmlConfig(GetExeDataFilePath(".exml"), key);
}

ExmlReadResult ReadExmlConfigForExe(const std::filesystem::path& executable, const RsaPublicKeyRecord& key) {
  return ReadExmlConfig(GetExeDataFilePath(executable, ".exml"), key);
}

// The order of the records follows unitSources. Without a translator, or when it finds nothing,
// the name stays empty while the abbreviation falls back to the unit's own key.
std::vector<ExmlUnitRecord> MakeExmlUnitRecords(const ExmlConfig& config, const ExmlTranslator& translate) {
  std::vector<ExmlUnitRecord> records;
  if (config.astronomyEdition) return records;
  for (const ExmlUnitSource& u : config.unitSources) {
    ExmlUnitRecord r;
    r.factor = u.ratio;
    std::string name = translate ? translate("ids_" + u.abbr) : std::string();
    std::string abbreviation = translate ? translate("ids_abbr_" + u.abbr) : std::string();
    if (abbreviation.empty()) abbreviation = u.abbr;
    r.name = CutToWideChars(name, kExmlUnitNameChars);
    r.abbreviation = CutToWideChars(abbreviation, kExmlUnitAbbrChars);
    r.key = CutToWideChars(u.abbr, kExmlUnitKeyChars);
    records.push_back(std::move(r));
  }
  return records;
}
