/*
 * Converts between local paths and the file lists a desktop exchanges, and carries out what a
 * paste or drop asks for. The parsers turn clipboard text into plain paths or refuse it; PlanPaste
 * and DropEffectForKeys reduce clipboard contents and held keys to one effect code. TransferFiles
 * takes such a code and works through its files in order: it picks a destination, asks on a
 * conflict, acts, and records the outcome. New copies and links are made under a temporary name in
 * the destination folder and then renamed into place. The GIO functions behind MoveToTrash are
 * looked up once and kept.
 */
#include "app/view/engine/browse_file_ops.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The slash is let through so that a path keeps its separators. Bytes from 0x80 up fail each
// range, so UTF-8 names are escaped byte by byte.
bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~' || c == '/';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Adds a slash only where one is needed: "/" and "a" give "/a", not "//a".
std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// "name" and ".ext" of a file name; a leading dot is part of the name.
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
  // Only the last dot counts: "a.tar.gz" splits into "a.tar" and ".gz".
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

bool Exists(const std::string& path) {
  // lstat does not follow links, so a dangling link still counts as a taken name.
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// Takes LF and CR LF alike. Empty lines in the middle are kept, but a final line break adds no
// empty line after it.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

std::string Errno(int e) { return std::strerror(e); }

// Copies a regular file to a temporary file beside `dest` and renames it
// over `dest`: the destination is never left half written.
bool CopyFileWhole(const std::string& src, const std::string& dest, std::string& why) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer. The type is then checked on the
  // open descriptor, so what is checked is also what is read.
  const int in = ::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    why = Errno(errno);
    return false;
  }
  struct stat st{};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    why = "not a regular file";
    return false;
  }
  // The temporary file must share the destination's folder, because rename cannot cross file
  // systems. mkostemp replaces the six X's in place.
  std::string temp = Join(fs::path(dest).parent_path().string(), "." + NameOf(dest) + ".XXXXXX");
  // mkostemp creates the file for its owner alone; the source's permission bits are applied once
  // the data is written.
  const int out = ::mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) {
    why = Errno(errno);
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = Errno(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    // write may take fewer bytes than offered, so the rest of the block is offered again from
    // where it stopped.
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        why = Errno(errno);
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::fchmod(out, st.st_mode & 07777);
  // The data is flushed before the rename, so that the final name is not given to contents that
  // never reached the disk.
  if (ok && ::fsync(out) != 0) {
    why = Errno(errno);
    ok = false;
  }
  // close can report a late write error. An earlier reason is kept, since that is the one that
  // explains the failure.
  if (::close(out) != 0 && ok) {
    why = Errno(errno);
    ok = false;
  }
  ::close(in);
  if (ok) {
    // The times come from the fstat made before reading, and are set after the last write, which
    // would otherwise change them again.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, temp.c_str(), times, 0);
    if (::rename(temp.c_str(), dest.c_str()) != 0) {
      why = Errno(errno);
      ok = false;
    }
  }
  // On failure only the temporary file goes; whatever stood at the destination is still there.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// A link's copy is a link with the same target.
bool CopyLink(const std::string& src, const std::string& dest, std::string& why) {
  std::error_code ec;
  // Gives the link's text without resolving it, so a relative target is carried over as written.
  const fs::path target = fs::read_symlink(src, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  // symlink fails on a name that exists, so a leftover of this name is removed first. The rename
  // is what allows an existing destination to be replaced.
  const std::string temp = Join(fs::path(dest).parent_path().string(), "." + NameOf(dest) + ".link-tmp");
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), dest.c_str()) != 0) {
    // Read before the unlink, which may change errno.
    why = Errno(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string FileUriOf(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  // The byte has to be unsigned: a negative char shifted by 4 would index outside the digit table.
  for (unsigned char c : path) {
    if (Unreserved(c)) {
      uri += char(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

std::optional<std::string> PathOfFileUri(const std::string& uri) {
  static const std::string scheme = "file://";
  // Also keeps the loop below from reading past the end of a short string.
  if (uri.size() <= scheme.size()) return std::nullopt;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
  std::string rest = uri.substr(scheme.size());
  // "localhost/a" leaves "/a". "localhostx/a" leaves "x/a", which the next check refuses as
  // another host.
  if (rest.compare(0, 9, "localhost") == 0) rest = rest.substr(9);
  if (rest.empty() || rest[0] != '/') return std::nullopt;  // another host, or no path
  // Holds the decoded path. The check for dot steps runs on this, so "%2E%2E" is caught as well as
  // "..".
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '%') {
      // Both digits must be there: "%4" at the end is refused.
      if (i + 2 >= rest.size()) return std::nullopt;
      const int hi = HexValue(rest[i + 1]), lo = HexValue(rest[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      const char d = char(hi * 16 + lo);
      if (d == '\0' || d == '\n' || d == '\r') return std::nullopt;
      path += d;
      i += 2;
    } else if (c == '?' || c == '#' || static_cast<unsigned char>(c) < 0x20) {
      return std::nullopt;  // queries and fragments name no file
    } else {
      path += c;
    }
  }
  // No "." or ".." steps: the list names files, not ways around folders.
  for (const auto& part : fs::path(path))
    if (part == "." || part == "..") return std::nullopt;
  return path;
}

std::string MakeUriList(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += FileUriOf(p) + "\r\n";
  return out;
}

std::optional<std::vector<std::string>> ParseUriList(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  std::vector<std::string> paths;
  for (const std::string& line : SplitLines(text)) {
    if (line.empty() || line[0] == '#') continue;
    auto p = PathOfFileUri(line);
    if (!p) return std::nullopt;
    paths.push_back(std::move(*p));
  }
  if (paths.empty()) return std::nullopt;
  return paths;
}

std::string MakeCopiedFiles(bool cut, const std::vector<std::string>& paths) {
  std::string out = cut ? "cut" : "copy";
  for (const std::string& p : paths) out += "\n" + FileUriOf(p);
  return out;
}

// The first line must match exactly. Empty lines after it are skipped, one bad URI refuses the
// whole text, and so does a list without files. Unlike in ParseUriList, '#' starts no comment
// here.
std::optional<CopiedFiles> ParseCopiedFiles(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.empty()) return std::nullopt;
  CopiedFiles c;
  if (lines[0] == "cut") c.cut = true;
  else if (lines[0] != "copy") return std::nullopt;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    auto p = PathOfFileUri(lines[i]);
    if (!p) return std::nullopt;
    c.paths.push_back(std::move(*p));
  }
  if (c.paths.empty()) return std::nullopt;
  return c;
}

std::string CopyDestination(const std::string& folder, const std::string& source) {
  const std::string name = NameOf(source);
  const std::string dest = Join(folder, name);
  std::error_code ec;
  // Compares the folders themselves, not their spelling, so a folder reached through a link is
  // recognised. An error counts as a different folder.
  const bool same = fs::equivalent(fs::path(source).parent_path(), fs::path(folder), ec) && !ec;
  // This name may be taken; TransferFiles then asks about the conflict.
  if (!same) return dest;
  const auto [stem, ext] = SplitExtension(name);
  // The first copy carries no number: "a.txt" gives "a (copy).txt", then "a (copy 2).txt".
  for (int n = 1;; ++n) {
    const std::string candidate =
        Join(folder, stem + (n == 1 ? " (copy)" : " (copy " + std::to_string(n) + ")") + ext);
    if (!Exists(candidate)) return candidate;
  }
}

std::string LinkDestination(const std::string& folder, const std::string& source) {
  // The prefix is added before splitting, so a number lands ahead of the extension: "Link to a
  // (2).txt".
  const auto [stem, ext] = SplitExtension("Link to " + NameOf(source));
  for (int n = 1;; ++n) {
    const std::string candidate = Join(folder, stem + (n == 1 ? "" : " (" + std::to_string(n) + ")") + ext);
    if (!Exists(candidate)) return candidate;
  }
}

// A file that fails does not stop the ones after it. Unless the run is cancelled or the effect is
// unknown, done, skipped and failed add up to the number of files.
TransferResult TransferFiles(const std::vector<std::string>& files, const std::string& folder, int effect,
                             const TransferHooks& hooks) {
  TransferResult r;
  // Effects are not combined: copy and move together (3) do nothing and return an empty result.
  if (effect != kEffectCopy && effect != kEffectMove && effect != kEffectLink) return r;
  struct stat fst{};
  // stat follows links, so a link to a directory serves as the folder.
  if (::stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) {
    for (const auto& f : files) r.failed.push_back(f + ": the folder does not exist");
    return r;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    // The count passed is that of files already dealt with, including skipped and failed ones.
    // Cancelling undoes nothing.
    if (hooks.progress && !hooks.progress(i, files.size())) {
      r.cancelled = true;
      break;
    }
    const std::string& src = files[i];
    struct stat st{};
    // lstat makes a link be handled as a link, whatever it points at.
    if (::lstat(src.c_str(), &st) != 0) {
      r.failed.push_back(src + ": " + Errno(errno));
      continue;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      r.failed.push_back(src + ": not a file");
      continue;
    }
    std::string dest;
    if (effect == kEffectLink) {
      dest = LinkDestination(folder, src);
    } else if (effect == kEffectCopy) {
      dest = CopyDestination(folder, src);
    } else {
      dest = Join(folder, NameOf(src));
      struct stat ds{};
      // Device and inode identify the file, so another spelling of the same path is recognised
      // too.
      if (::lstat(dest.c_str(), &ds) == 0 && ds.st_dev == st.st_dev && ds.st_ino == st.st_ino) {
        ++r.skipped;  // a move onto itself
        continue;
      }
    }
    if (Exists(dest)) {
      // Without a hook to ask, existing files are left alone.
      const ConflictAnswer a = hooks.conflict ? hooks.conflict(dest) : ConflictAnswer::kSkip;
      if (a == ConflictAnswer::kCancel) {
        r.cancelled = true;
        break;
      }
      // Replacing needs no step of its own: the rename further down puts the new file over the old
      // one.
      if (a == ConflictAnswer::kSkip) {
        ++r.skipped;
        continue;
      }
    }
    std::string why;
    bool ok = false;
    if (effect == kEffectLink) {
      // The source path becomes the link's text as given, so it should be absolute to hold from
      // another folder.
      const std::string temp = Join(folder, "." + NameOf(dest) + ".link-tmp");
      ::unlink(temp.c_str());
      ok = ::symlink(src.c_str(), temp.c_str()) == 0 && ::rename(temp.c_str(), dest.c_str()) == 0;
      if (!ok) {
        why = Errno(errno);
        ::unlink(temp.c_str());
      }
    } else if (effect == kEffectCopy) {
      ok = S_ISLNK(st.st_mode) ? CopyLink(src, dest, why) : CopyFileWhole(src, dest, why);
    } else {
      if (::rename(src.c_str(), dest.c_str()) == 0) {
        ok = true;
      } else if (errno == EXDEV) {
        // Another file system: the source goes only once its copy is whole.
        ok = S_ISLNK(st.st_mode) ? CopyLink(src, dest, why) : CopyFileWhole(src, dest, why);
        // If the source cannot be removed, the copy stays and the file is listed as failed, so
        // both then exist.
        if (ok && ::unlink(src.c_str()) != 0) {
          why = "copied, but the original could not be removed: " + Errno(errno);
          ok = false;
        }
      } else {
        why = Errno(errno);
      }
    }
    if (ok) ++r.done;
    else r.failed.push_back(src + ": " + why);
  }
  // Reports completion; the answer is ignored, as nothing is left to cancel.
  if (hooks.progress && !r.cancelled) hooks.progress(files.size(), files.size());
  return r;
}

namespace {

// GIO, loaded when first needed; only what the trash takes. The error
// record's layout is GLib's documented one.
struct GioError {
  // Only message is read here, but the two fields before it keep it at the right offset.
  uint32_t domain;
  int code;
  char* message;
};
// The pointers may be used only when ok is true, which takes all four.
struct Gio {
  void* (*fileNewForPath)(const char*) = nullptr;
  int (*fileTrash)(void*, void*, GioError**) = nullptr;
  void (*objectUnref)(void*) = nullptr;
  void (*errorFree)(GioError*) = nullptr;
  bool ok = false;
};

const Gio& TheGio() {
  // Set up once, on the first call, even with several threads. A failed load is remembered too and
  // not tried again. The library stays open because the pointers lead into it.
  static const Gio gio = [] {
    Gio g;
    void* lib = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return g;
    g.fileNewForPath = reinterpret_cast<void* (*)(const char*)>(::dlsym(lib, "g_file_new_for_path"));
    g.fileTrash = reinterpret_cast<int (*)(void*, void*, GioError**)>(::dlsym(lib, "g_file_trash"));
    // This and g_error_free live in libraries that GIO depends on; dlsym searches those through
    // the same handle.
    g.objectUnref = reinterpret_cast<void (*)(void*)>(::dlsym(lib, "g_object_unref"));
    g.errorFree = reinterpret_cast<void (*)(GioError*)>(::dlsym(lib, "g_error_free"));
    g.ok = g.fileNewForPath && g.fileTrash && g.objectUnref && g.errorFree;
    return g;
  }();
  return gio;
}

}  // namespace

bool MoveToTrash(const std::string& path, std::string* error) {
  const Gio& gio = TheGio();
  if (!gio.ok) {
    if (error) *error = "the desktop's trash is not available";
    return false;
  }
  void* file = gio.fileNewForPath(path.c_str());
  if (!file) {
    if (error) *error = "the desktop's trash is not available";
    return false;
  }
  GioError* err = nullptr;
  const bool ok = gio.fileTrash(file, nullptr, &err) != 0;
  // The message is copied out before the record that owns it is freed.
  if (!ok && error) *error = err && err->message ? err->message : "the file could not be moved to the trash";
  if (err) gio.errorFree(err);
  // Creating the file object gave this function a reference, which must be released on success and
  // failure alike.
  gio.objectUnref(file);
  return ok;
}

// A link is removed itself; its target stays.
bool DeletePermanently(const std::string& path, std::string* error) {
  if (::unlink(path.c_str()) == 0) return true;
  if (error) *error = Errno(errno);
  return false;
}

// No value means the command does not apply. The copied-files record goes before the URI list,
// since only the record tells cut from copy.
std::optional<PastePlan> PlanPaste(const ClipboardFiles& clip, bool shortcut) {
  PastePlan plan;
  if (clip.copied) {
    if (shortcut && clip.copied->cut) return std::nullopt;
    plan.effect = shortcut ? kEffectLink : (clip.copied->cut ? kEffectMove : kEffectCopy);
    plan.paths = clip.copied->paths;
    return plan;
  }
  if (shortcut || !clip.uris) return std::nullopt;
  plan.effect = kEffectCopy;
  plan.paths = *clip.uris;
  return plan;
}

int DropEffectForKeys(bool fromThisView, bool ctrl, bool shift, bool alt) {
  // Worked out before Ctrl is looked at alone, or Ctrl+Shift would end up as a copy.
  const bool link = alt || (ctrl && shift);
  if (fromThisView) return link ? kEffectLink : kEffectNone;
  if (link) return kEffectLink;
  if (ctrl) return kEffectCopy;
  return kEffectMove;
}
