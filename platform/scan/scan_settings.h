#pragma once
// What a scan source offers beyond scanning: its settings (SANE options of
// one value), which its interface window shows and changes, and the default
// source the manager keeps in the settings store across runs.
#include <string>
#include <vector>

namespace scan {

// One setting of a source, as its interface window shows it.
struct ScanOption {
  enum class Kind { Bool, Int, Fixed, String };
  std::string name;   // the device's name for it ("mode", "resolution", "tl-x")
  std::string title;  // what the device calls it for people
  std::string unit;   // "dpi", "mm", "%", "us", "bit", "pixel" or ""
  Kind kind = Kind::Int;
  // What the device allows: a range (step 0: any value in it), a list of
  // numbers, a list of texts, or anything of its kind.
  bool hasRange = false;
  double min = 0, max = 0, step = 0;
  std::vector<double> numbers;
  std::vector<std::string> texts;
  // The value: `number` for Bool (0 or 1), Int and Fixed, `text` for String.
  double number = 0;
  std::string text;
};

// The settings side of a source (the manager's sources have one: the
// interface window finds it beside the source's ScanSourceControl). UI
// thread; every call waits for the device at most the call timeout.
class ScanSourceSettings {
 public:
  virtual ~ScanSourceSettings() = default;
  // The settings the user may change now (active, settable by software, one
  // value each), in the device's order; empty while a scan runs or when the
  // device does not answer.
  virtual std::vector<ScanOption> Options() = 0;
  // Gives one setting the value in `option` (found by name); false, with
  // the reason in `error`, when the device refuses it, the value does not
  // fit, or a scan runs. The device may round the value or change others.
  virtual bool SetOption(const ScanOption& option, std::string* error) = 0;
};

// The settings-store key (e.g. "Software\\Company\\App\\App\\Scan") under
// which the manager keeps the device name of the source last chosen with
// the user's selection, so that it is still the default in the next run.
// Empty (the start): the choice is kept for the run only.
void SetDefaultSourceKey(const std::string& keyPath);

}  // namespace scan
