// A second X client that drags files onto whatever window accepts drops at a
// screen point, the way a file manager does: it finds the drop-aware window
// under the point, offers a URI list, and hands the list over when the
// window asks for it. It speaks the drag-and-drop protocol of X itself
// (client messages and the drag selection), so no pointer has to move and
// the run does not depend on timing.
//
//   xdnd_drag X Y FILE...    exit 0: dropped and finished; 2: refused; 1: failed
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* dpy = nullptr;
Window source = 0;

struct Atoms {
  Atom aware, enter, position, status, leave, drop, finished, selection, copy, uriList, targets, typeList;
} A;

Atom Intern(const char* name) { return XInternAtom(dpy, name, False); }

// The drop-aware protocol version of a window, 0 when it takes no drops.
long AwareVersion(Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long version = 0;
  if (XGetWindowProperty(dpy, w, A.aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32)
    version = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return version;
}

// The topmost mapped window below `parent` that contains the root point and
// takes drops (searched as a source does: from the top of the stack down).
Window FindTarget(Window parent, int x, int y) {
  Window rootReturn = 0, parentReturn = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, parent, &rootReturn, &parentReturn, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = n; i-- > 0 && !found;) {
    XWindowAttributes a;
    if (children[i] == source || !XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable) continue;
    int wx = 0, wy = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, children[i], DefaultRootWindow(dpy), 0, 0, &wx, &wy, &child);
    if (x < wx || y < wy || x >= wx + a.width || y >= wy + a.height) continue;
    found = AwareVersion(children[i]) ? children[i] : FindTarget(children[i], x, y);
    if (!found) break;  // the top window at the point takes no drops
  }
  if (children) XFree(children);
  return found;
}

void Send(Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = dpy;
  e.xclient.window = to;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(dpy, to, False, NoEventMask, &e);
  XFlush(dpy);
}

// A server timestamp: the time of a property change on our own window.
Time ServerTime() {
  unsigned char nothing = 0;
  XChangeProperty(dpy, source, XA_WM_NAME, XA_STRING, 8, PropModeAppend, &nothing, 0);
  XEvent e;
  XWindowEvent(dpy, source, PropertyChangeMask, &e);
  return e.xproperty.time;
}

bool NextEvent(XEvent* e, std::chrono::steady_clock::time_point until) {
  while (!XPending(dpy)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left.count()));
  }
  XNextEvent(dpy, e);
  return true;
}

// Hands the URI list to a window that asks for the drag selection.
void Answer(const XSelectionRequestEvent& r, const std::string& uris) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = dpy;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  reply.xselection.property = None;
  const Atom property = r.property != None ? r.property : r.target;
  if (r.selection == A.selection && r.target == A.uriList) {
    XChangeProperty(dpy, r.requestor, property, A.uriList, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
    reply.xselection.property = property;
  } else if (r.selection == A.selection && r.target == A.targets) {
    const Atom list[] = {A.targets, A.uriList};
    XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list), 2);
    reply.xselection.property = property;
  }
  XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
  XFlush(dpy);
}

std::string FileUri(const char* path) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
    if (std::isalnum(*p) || std::strchr("/-_.~", *p)) {
      uri += static_cast<char>(*p);
    } else {
      uri += '%';
      uri += hex[*p >> 4];
      uri += hex[*p & 15];
    }
  }
  return uri;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: xdnd_drag X Y FILE...\n");
    return 1;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  std::string uris;
  for (int i = 3; i < argc; ++i) uris += FileUri(argv[i]) + "\r\n";
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "xdnd_drag: no display\n");
    return 1;
  }
  A = {Intern("XdndAware"),     Intern("XdndEnter"),    Intern("XdndPosition"),  Intern("XdndStatus"),
       Intern("XdndLeave"),     Intern("XdndDrop"),     Intern("XdndFinished"),  Intern("XdndSelection"),
       Intern("XdndActionCopy"), Intern("text/uri-list"), Intern("TARGETS"),      Intern("XdndTypeList")};
  const Window root = DefaultRootWindow(dpy);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = PropertyChangeMask;
  source = XCreateWindow(dpy, root, -20, -20, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                         CWOverrideRedirect | CWEventMask, &attributes);
  const long version = 5;
  XChangeProperty(dpy, source, A.aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
  const Time time = ServerTime();
  const Window target = FindTarget(root, x, y);
  if (!target) {
    std::fprintf(stderr, "xdnd_drag: no window takes drops at %d,%d\n", x, y);
    return 1;
  }
  const long theirs = AwareVersion(target);
  const long use = theirs < version ? theirs : version;
  XSetSelectionOwner(dpy, A.selection, source, time);
  Send(target, A.enter, static_cast<long>(source), use << 24, static_cast<long>(A.uriList), 0, 0);
  Send(target, A.position, static_cast<long>(source), 0, (static_cast<long>(x) << 16) | (y & 0xFFFF),
       static_cast<long>(time), static_cast<long>(A.copy));

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool accepted = false, statusSeen = false, dropped = false;
  XEvent e;
  while (NextEvent(&e, until)) {
    if (e.type == SelectionRequest) {
      Answer(e.xselectionrequest, uris);
      continue;
    }
    if (e.type != ClientMessage) continue;
    if (e.xclient.message_type == A.status && !dropped) {
      statusSeen = true;
      accepted = (e.xclient.data.l[1] & 1) != 0;
      if (!accepted) {
        Send(target, A.leave, static_cast<long>(source), 0, 0, 0, 0);
        std::fprintf(stderr, "xdnd_drag: the window refused the files\n");
        return 2;
      }
      Send(target, A.drop, static_cast<long>(source), 0, static_cast<long>(time), 0, 0);
      dropped = true;
    } else if (e.xclient.message_type == A.finished) {
      const bool done = use < 5 || (e.xclient.data.l[1] & 1) != 0;
      std::fprintf(stderr, "xdnd_drag: finished (%s)\n", done ? "taken" : "not taken");
      return done ? 0 : 2;
    }
  }
  std::fprintf(stderr, "xdnd_drag: no %s from the window\n", statusSeen ? "end of the drop" : "answer");
  return 1;
}
