/*
 * Classifies a path with a single stat call, in the order missing, wrong file type, too large, and
 * maps the result to a message key.
 */
#include "app/services/image_path_check.h"

#include <sys/stat.h>

#include "app/services/path_pattern.h"

ImagePathProblem CheckImagePath(const std::string& path, bool astronomy) {
  // stat, not open: it answers for a pipe or a device without waiting.
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return ImagePathProblem::kMissing;
  if (!S_ISREG(st.st_mode)) return ImagePathProblem::kNotRegularFile;
  const bool framewise = astronomy && PathMatchesSpec(path, "*.ser");
  // The regular-file test must come first, since st_size is a byte length to compare here only for
  // such files.
  if (!framewise && uint64_t(st.st_size) > kMaxImageFileBytes) return ImagePathProblem::kTooLarge;
  return ImagePathProblem::kNone;
}

// Problems without a key share the default branch, so a newly added value would silently give an
// empty key.
const char* ImagePathProblemKey(ImagePathProblem problem) {
  switch (problem) {
    case ImagePathProblem::kNotRegularFile: return "ids_corvalux_notregularfile";
    case ImagePathProblem::kTooLarge: return "ids_corvalux_filetoolarge";
    default: return "";
  }
}
