// A camera model's parameter-group list and its registry value.
#include "sdk/core/params/parameter_group.h"

#include <cstdlib>
#include <cstring>

#include "platform/registry/registry.h"
#include "platform/win/utf16.h"

namespace {

constexpr size_t kMaxPathUnits = 512;

}  // namespace

// Each early return leaves path_ empty, which is the memory-only state: LoadFromRegistry and
// WriteLocked then give -1.
ParameterGroup::ParameterGroup(const std::string& registryPath, uint8_t wbMode) : wbMode_(wbMode) {
  if (registryPath.empty() || registryPath.size() >= kMaxPathUnits) return;
  const size_t last = registryPath.rfind('\\');
  const std::string model = last == std::string::npos ? registryPath : registryPath.substr(last + 1);
  std::u16string product = WideFromUtf8(model);
  // The suffix keeps RGB-gain lists apart from temperature/tint lists, as ReadPgtImage compares
  // the whole product text.
  if (!wbMode) product += u"@WBRGB";
  // A product text that does not fit its field with the terminator would be
  // cut and then match another model's list: such a camera keeps its groups
  // in memory only.
  if (model.empty() || product.size() >= kPgtProductUnits) return;
  path_ = registryPath;
  // product_ starts as zeros and the text is shorter than the field, so the terminator is already
  // in place.
  std::memcpy(product_, product.data(), product.size() * sizeof(char16_t));
  if (last != std::string::npos) {
    const std::string parent = registryPath.substr(0, last);
    const size_t prev = parent.rfind('\\');
    // The component just above the model decides the base: for "a\\capi\\M" it is "capi", and
    // defaultBase_ becomes 0.
    const std::string component = prev == std::string::npos ? parent : parent.substr(prev + 1);
    if (component == "capi") defaultBase_ = 0;
  }
  // LoadFromRegistry takes lock_ itself and the mutex is not recursive, so it is locked here only
  // after that call has returned.
  if (LoadFromRegistry() == 0 && defaultBase_ == 0) {
    std::lock_guard<std::mutex> lock(lock_);
    ClearVignetteLocked();
  }
}

int ParameterGroup::LoadFromRegistry() {
  if (path_.empty()) return -1;
  auto key = reg::Key::Open(path_);
  if (!key) return -1;
  auto value = key->GetBinary(ValueName());
  if (!value || value->empty()) return -1;
  std::lock_guard<std::mutex> lock(lock_);
  return ReadPgtImage(value->data(), value->size(), product_, records_);
}

bool ParameterGroup::SameName(const char16_t* a, const char16_t* b) {
  for (size_t i = 0; i < kPgtNameUnits; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == u'\0') return true;
  }
  return true;
}

// The record stays in memory even when the write-back fails, so -1 here does not mean that nothing
// was added.
int ParameterGroup::Add(const ParameterGroupRecord& record) {
  std::lock_guard<std::mutex> lock(lock_);
  for (const ParameterGroupRecord& r : records_)
    if (SameName(r.name, record.name)) return -3;
  records_.push_back(record);
  return WriteLocked();
}

int ParameterGroup::Overwrite(uint32_t index, const ParameterGroupRecord& record) {
  std::lock_guard<std::mutex> lock(lock_);
  if (index >= records_.size()) return -1;
  ParameterGroupRecord r = record;
  // Keeping the old name preserves the uniqueness that Add enforces.
  std::memcpy(r.name, records_[index].name, sizeof r.name);
  records_[index] = r;
  return WriteLocked();
}

ParameterGroupRecord ParameterGroup::GetRecord(uint32_t index) const {
  std::lock_guard<std::mutex> lock(lock_);
  ParameterGroupRecord r;
  if (index < records_.size())
    r = records_[index];
  else
    std::memset(&r, 0, sizeof r);
  return r;
}

int ParameterGroup::ReplaceAll(const ParameterGroupRecord* records, uint32_t count) {
  std::lock_guard<std::mutex> lock(lock_);
  if (count == 0 || !records) {
    records_.clear();
  } else {
    records_.assign(records, records + count);
    // The caller's names may fill their field; cutting them here keeps each one terminated for
    // later readers.
    for (ParameterGroupRecord& r : records_) r.name[kPgtNameUnits - 1] = 0;
    if (defaultBase_ == 0) ClearVignetteLocked();
  }
  return WriteLocked();
}

int ParameterGroup::WriteRegistry() {
  std::lock_guard<std::mutex> lock(lock_);
  return WriteLocked();
}

// The caller holds lock_. The whole list is written as one value, and the malloc'ed image is freed
// whether or not the store succeeds.
int ParameterGroup::WriteLocked() {
  if (path_.empty()) return -1;
  size_t size = 0;
  uint8_t* image = BuildPgtImage(records_, product_, &size);
  if (!image) return -1;
  // The model key may not exist yet (a camera that never stored a setting):
  // it is created, so the first group saved survives a restart.
  auto key = reg::Key::Create(path_);
  const bool ok = key && key->SetBinary(ValueName(), image, size);
  std::free(image);
  return ok ? 0 : -1;
}

// Empties the memory copy only; the registry value stays and LoadFromRegistry can bring the groups
// back.
void ParameterGroup::Clear() {
  std::lock_guard<std::mutex> lock(lock_);
  records_.clear();
  records_.shrink_to_fit();
}

uint32_t ParameterGroup::Count() const {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<uint32_t>(records_.size());
}

void ParameterGroup::GetProduct(char16_t out[kPgtProductUnits]) const {
  // Needs no lock, since product_ is written only in the constructor.
  std::memcpy(out, product_, sizeof product_);
}

// The caller holds lock_.
void ParameterGroup::ClearVignetteLocked() {
  // Groups stored under the default base never switch vignette correction
  // on.
  for (ParameterGroupRecord& r : records_) {
    r.settings.vignetteEnable = 0;
    r.settings.vignetteAmount = 0.0;
    r.settings.vignetteMidPoint = 0.0;
  }
}
