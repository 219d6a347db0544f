#pragma once
// The configuration file (".exml"): RSA blocks that decode to an XML text
// fixing the edition, the OEM identity, the SDK library names, the UI style,
// the length units, the accepted DirectShow cameras and the update address.
// It is read once at start-up; any problem ends the program with a message,
// so the reader gives either the configuration or that message's text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/rsa_decode.h"

// One configured DirectShow camera.
struct WdmCameraEntry {
  std::string pidvid;               // searched for in a device path
  std::optional<std::string> name;  // display name, when given
  bool trigger = false;
  bool stillmatch = false;
  bool fbs = false;
};

// A length unit as the file gives it (microscopy edition), in document order.
struct ExmlUnitSource {
  std::string abbr;  // the unit's key and fallback abbreviation
  double ratio = 0;  // units per metre, 1e-36 .. 1e36
};

// One unit slot record for the layer library's start, as UTF-8 texts cut to
// the widths of the record's wide-character fields (63, 15, 15 characters
// plus the terminator).
struct ExmlUnitRecord {
  int32_t systemFlag = 1;
  int32_t usedFlag = 1;
  double factor = 0;
  std::string name;          // text of "ids_<abbr>"
  std::string abbreviation;  // text of "ids_abbr_<abbr>", else abbr
  std::string key;           // abbr
};
inline constexpr size_t kExmlUnitNameChars = 63;
inline constexpr size_t kExmlUnitAbbrChars = 15;
inline constexpr size_t kExmlUnitKeyChars = 15;

// UI styles of the `uistyle` attribute.
inline constexpr int kUiStyleObsidianBlack = 4;

struct ExmlConfig {
  // Root attributes.
  bool astronomyEdition = false;  // ascom
  bool jorvaneEnabled = false;    // jorvane: network cameras, handed to the capture engine
  bool rtpOverRtsp = false;       // rtpoverrtsp: handed to the network-camera SDK
  std::string updateAddress;      // nxupdate; empty: no update check

  // `oem` identity; empty when never given (start-up fills the defaults).
  std::string appName;         // app
  std::string appDisplayName;  // appdisplay
  std::string companyName;     // company
  std::string url;             // url
  std::string urlDisplay;      // display (a copy of url when only url is given)
  std::string versionText;     // ver
  std::string vexolarLibrary = "libvexolar.so";
  std::string jorvaneLibrary = "libjorvane.so";
  int uiStyleDefault = 0;
  bool showCompanyOnMainWindow = false;
  int cameraSideBarDeviceType = 0;  // default of CameraPane/DeviceType

  // Microscopy edition only (empty in the astronomy edition).
  std::vector<ExmlUnitSource> unitSources;
  std::vector<WdmCameraEntry> wdmCameras;
};

struct ExmlReadResult {
  std::optional<ExmlConfig> config;  // set on success
  std::string error;                 // the message to show otherwise
};

// Looks up a translation by key; an empty text when there is none.
using ExmlTranslator = std::function<std::string(const std::string& key)>;

// The largest configuration file.
inline constexpr size_t kExmlMaxFileSize = 1048576;

// The messages of the reader.
inline constexpr const char* kExmlNoPath = "the exml file is missing.";
inline constexpr const char* kExmlMissing = "The exml file is missing.";
inline constexpr const char* kExmlCorrupted = "The exml file is corrupted.";
inline constexpr const char* kExmlShortRead = "Failed to read the exml file.";
inline constexpr const char* kExmlNoParser = "Cannot parse the exml file: the XML parser could not be started.";
inline constexpr const char* kExmlParseError = "Failed to parse the exml file, loadXML error.";
inline constexpr const char* kExmlBadSyntax = "Bad syntax in the exml file.";
inline constexpr const char* kExmlBadVersion = "Bad version of the exml file.";

// Reads the file found for the executable (nullopt when the executable's own
// path could not be obtained), decodes it with `key` and reads the XML.
ExmlReadResult ReadExmlConfig(const std::optional<std::filesystem::path>& file,
                              const RsaPublicKeyRecord& key = RsaPublicKey);

// The configuration file of the running executable (looked up one folder
// above the executable's folder first, then beside it), or of the given
// executable path.
ExmlReadResult ReadExmlConfigForExe(const RsaPublicKeyRecord& key = RsaPublicKey);
ExmlReadResult ReadExmlConfigForExe(const std::filesystem::path& executable,
                                    const RsaPublicKeyRecord& key = RsaPublicKey);

// The same from the file's bytes (from the length check on).
ExmlReadResult ReadExmlConfigBytes(const uint8_t* data, size_t size, const RsaPublicKeyRecord& key = RsaPublicKey);

// The same from the decoded XML text.
ExmlReadResult ReadExmlConfigXml(std::string_view xml);

// The unit records of the microscopy edition, built once the translation
// library runs (the unit names are translated texts).
std::vector<ExmlUnitRecord> MakeExmlUnitRecords(const ExmlConfig& config, const ExmlTranslator& translate);

// `text` cut to at most `maxChars` UTF-16 code units without splitting a
// character (the record fields are wide-character arrays).
std::string CutToWideChars(std::string_view text, size_t maxChars);
