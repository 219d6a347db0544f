// A SANE library with one device whose frame parameters and data the test
// sets, for devices SANE's own test backend cannot play: parameters no real
// scanner sends, and a failure to allocate inside a scan.
//
// CX_FAKE_SANE holds "format depth pixels_per_line bytes_per_line lines
// data_bytes [throw] [jam] [hang] [hang-start] [hang-read]": the parameters
// of every frame (format as the integer a backend writes), the bytes a scan
// sends; "throw" makes a read fail to allocate, "jam" makes it report a paper
// jam, and "hang", "hang-start" and "hang-read" keep sane_cancel, sane_start
// or the first sane_read after some data from returning while the file named
// by CX_FAKE_SANE_HOLD exists (a backend wedged in that call).
#include <sane/sane.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

struct Setup {
  int format = SANE_FRAME_GRAY;
  int depth = 8;
  int pixelsPerLine = 4;
  int bytesPerLine = 4;
  int lines = 2;
  long long dataBytes = 8;
  bool throwOnRead = false;
  bool jam = false;
  bool hang = false;
  bool hangStart = false;
  bool hangRead = false;
};

Setup Read() {
  Setup s;
  const char* text = std::getenv("CX_FAKE_SANE");
  if (!text) return s;
  std::istringstream in(text);
  in >> s.format >> s.depth >> s.pixelsPerLine >> s.bytesPerLine >> s.lines >> s.dataBytes;
  for (std::string word; in >> word;) {
    s.throwOnRead |= word == "throw";
    s.jam |= word == "jam";
    s.hang |= word == "hang";
    s.hangStart |= word == "hang-start";
    s.hangRead |= word == "hang-read";
  }
  return s;
}

void Hold() {
  const char* hold = std::getenv("CX_FAKE_SANE_HOLD");
  while (hold && access(hold, F_OK) == 0) usleep(10000);
}

long long sent = 0;
int handle = 1;
SANE_Device device{"fake:0", "Fake", "Scanner", "flatbed scanner"};
const SANE_Device* devices[] = {&device, nullptr};
SANE_Option_Descriptor count{"", "Number of options", "", SANE_TYPE_INT, SANE_UNIT_NONE,
                             sizeof(SANE_Word), SANE_CAP_SOFT_DETECT, SANE_CONSTRAINT_NONE, {nullptr}};

}  // namespace

extern "C" {

SANE_Status sane_init(SANE_Int* version, SANE_Auth_Callback) {
  if (version) *version = SANE_VERSION_CODE(1, 0, 0);
  return SANE_STATUS_GOOD;
}

void sane_exit() {}

SANE_Status sane_get_devices(const SANE_Device*** list, SANE_Bool) {
  *list = devices;
  return SANE_STATUS_GOOD;
}

SANE_Status sane_open(SANE_String_Const, SANE_Handle* h) {
  *h = &handle;
  return SANE_STATUS_GOOD;
}

void sane_close(SANE_Handle) {}

const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle, SANE_Int option) {
  return option == 0 ? &count : nullptr;
}

SANE_Status sane_control_option(SANE_Handle, SANE_Int option, SANE_Action action, void* value, SANE_Int*) {
  if (option != 0 || action != SANE_ACTION_GET_VALUE) return SANE_STATUS_INVAL;
  *static_cast<SANE_Int*>(value) = 1;  // option 0 only
  return SANE_STATUS_GOOD;
}

SANE_Status sane_get_parameters(SANE_Handle, SANE_Parameters* p) {
  const Setup s = Read();
  std::memcpy(&p->format, &s.format, sizeof s.format);
  p->last_frame = SANE_TRUE;
  p->depth = s.depth;
  p->pixels_per_line = s.pixelsPerLine;
  p->bytes_per_line = s.bytesPerLine;
  p->lines = s.lines;
  return SANE_STATUS_GOOD;
}

SANE_Status sane_start(SANE_Handle) {
  sent = 0;
  if (Read().hangStart) Hold();
  return SANE_STATUS_GOOD;
}

SANE_Status sane_read(SANE_Handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
  const Setup s = Read();
  if (s.throwOnRead) throw std::bad_alloc();
  *length = 0;
  if (s.jam) return SANE_STATUS_JAMMED;
  if (s.hangRead && sent > 0) Hold();
  if (sent >= s.dataBytes) return SANE_STATUS_EOF;
  const long long n = std::min<long long>(max, s.dataBytes - sent);
  std::memset(data, 0x80, static_cast<size_t>(n));
  sent += n;
  *length = static_cast<SANE_Int>(n);
  return SANE_STATUS_GOOD;
}

void sane_cancel(SANE_Handle) {
  if (Read().hang) Hold();
}

SANE_String_Const sane_strstatus(SANE_Status status) {
  return status == SANE_STATUS_JAMMED ? "Document feeder jammed" : "fake status";
}

}  // extern "C"
