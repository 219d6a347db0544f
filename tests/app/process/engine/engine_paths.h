// Parameterised pixel-engine tests run on each loop width: the fastest the
// processor has, the 256-bit ones (the 512-bit forms capped off), or the
// plain one-pixel loops.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/process/engine/cpu_paths.h"

enum class Path { kFastest, kAvx2, kPlain };

inline void ChooseEnginePath(Path p) {
  cx::process::ForcePlainPaths(p == Path::kPlain);
  cx::process::CapAtAvx2(p == Path::kAvx2);
}

// The path for one scope, the fastest again after it.
struct UsePath {
  explicit UsePath(Path p) { ChooseEnginePath(p); }
  ~UsePath() { ChooseEnginePath(Path::kFastest); }
  UsePath(const UsePath&) = delete;
  UsePath& operator=(const UsePath&) = delete;
};

class OnEnginePath : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override { ChooseEnginePath(GetParam()); }
  void TearDown() override { ChooseEnginePath(Path::kFastest); }
};

inline std::string PathName(const testing::TestParamInfo<Path>& p) {
  return p.param == Path::kPlain ? "Plain" : p.param == Path::kAvx2 ? "Avx2" : "Fastest";
}

inline auto EveryEnginePath() { return testing::Values(Path::kFastest, Path::kAvx2, Path::kPlain); }
