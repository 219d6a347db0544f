#pragma once
// A translation for the length of a test: the language "xx" made of the
// given lines ("key\ttext\n" each, the translation file's format); English
// again when it goes. The test links the translation library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/lirrak/lirrak.h"
#include "support/test_env.h"

namespace cxtest {

class ScopedTranslation {
 public:
  explicit ScopedTranslation(const std::string& lines) : dir_(MakeScratchDir("lang")) {
    WriteFile(dir_ / "xx.lang", lines);
    EXPECT_TRUE(lirrak_init(dir_.c_str(), "xx"));
  }
  ~ScopedTranslation() { lirrak_init(dir_.c_str(), "en"); }
  ScopedTranslation(const ScopedTranslation&) = delete;
  ScopedTranslation& operator=(const ScopedTranslation&) = delete;

 private:
  std::filesystem::path dir_;
};

}  // namespace cxtest
