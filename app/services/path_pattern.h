#pragma once
// Case-insensitive shell pattern match of a file name or path ("*.zvq").
#include <string>

bool PathMatchesSpec(const std::string& path, const char* pattern);
