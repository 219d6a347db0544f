#!/usr/bin/python3
"""Menu sweep: every menu command and accelerator as a user reaches them.

Starts the built program the way `make run` does (tools/run-app.sh, the
edition's configuration beside the program) and drives it from outside
through the accessibility interface (AT-SPI): menus and items are found by
their accessible names and activated; keys go through xdotool. Three states
are swept: nothing open, a picture open (a 24-bit PNG made here, opened with
File > Open), and a simulated camera live (opened from the camera pane).
In each state every enabled menu item is activated once (dialogs that open
are closed with Cancel or Escape, something that starts is stopped again),
then every accelerator the menus show is pressed. File > Exit ends the run.

Findings: the program ending, a toolkit assertion dialog, a toolkit warning
on stderr (Gtk-CRITICAL, GLib-GObject-WARNING, pixman BUG, invalid cast),
a command that does not come back within 10 s, an enabled item whose
command has no handler (the program logs "... has no handler"), an item
whose accelerator goes when its text changes or whose accelerator does not
stop what it started, a raw text key (ids_...) in a window, and File > Exit
not ending the program with status 0 within 5 s.

Normally run by run-sweep.sh (ctest: gui_sweep.<edition>), which provides
the X display, the buses and fresh settings folders. While debugging:
  tests/gui_sweep/run-sweep.sh build astronomy --states live
  CX_SWEEP_STATES=picture tests/gui_sweep/run-sweep.sh build microscopy
Options (or environment): --states empty,picture,live (CX_SWEEP_STATES),
--only "Capture" to sweep only the menus whose path starts so
(CX_SWEEP_ONLY), --no-keys to skip the accelerators (CX_SWEEP_NO_KEYS=1),
--artifacts DIR for screenshots and the program's stderr
(CX_SWEEP_ARTIFACTS), -v for every step (CX_SWEEP_VERBOSE=1).
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xshot  # noqa: E402

T0 = time.time()
COMMAND_LIMIT = float(os.environ.get("CX_SWEEP_COMMAND_LIMIT", "10"))  # s a command may take to come back
EXIT_LIMIT = float(os.environ.get("CX_SWEEP_EXIT_LIMIT", "5"))  # s File > Exit may take to end the program

BAD_STDERR = [
    (re.compile(r"Gtk-CRITICAL|Gdk-CRITICAL|GLib-CRITICAL"), "toolkit critical"),
    (re.compile(r"GLib-GObject-WARNING|GLib-GObject-CRITICAL"), "GObject warning"),
    (re.compile(r"invalid cast"), "invalid cast"),
    (re.compile(r"pixman"), "pixman BUG"),
    (re.compile(r"has no handler"), "unbound command"),
]
# The accessibility toolkit's criticals (seen after a file chooser closed).
BAD_STDERR.append((re.compile(r"Atk-CRITICAL"), "toolkit critical"))
RAW_KEY = re.compile(r"\bids_[a-z0-9_]+")
CLOSE_BUTTONS = ["Cancel", "Close", "No", "Don't Save", "Do not save"]


def log(*parts):
    print(*parts, flush=True)


class Finding:
    def __init__(self, state, where, kind, evidence):
        self.state, self.where, self.kind, self.evidence = state, where, kind, evidence

    def __str__(self):
        return "[%s] %s: %s\n      %s" % (self.state, self.where, self.kind, self.evidence)


class Fatal(Exception):
    """The program no longer answers or a state cannot be reached."""


class Ended(Fatal):
    """The program ended."""


class Sweep:
    def __init__(self, args):
        self.args = args
        self.findings = []
        self.state = "start"
        self.where = "start-up"
        self.app = None
        self.acc = None
        self.frame = None
        self.err_pos = 0
        self.err_tail = ""
        self.x = None
        self.restarts = 0
        self.clicked = None
        self.wids = {}
        self.raw_labels = set()
        self.timed_out = False
        self.deadline = time.time() + args.budget
        self.picture = None
        self.verbose = args.verbose
        os.makedirs(args.artifacts, exist_ok=True)
        self.err_path = os.path.join(args.artifacts, "stderr-%s-%s.log" % (args.edition, args.states.replace(",", "-")))
        open(self.err_path, "wb").close()

    # ------------------------------------------------------------ reporting
    def find(self, kind, evidence, where=None):
        f = Finding(self.state, where or self.where, kind, evidence)
        self.findings.append(f)
        log("FINDING " + str(f))

    def step(self, text):
        self.where = text
        if self.verbose:
            log("  %6.2f %s: %s" % (time.time() - T0, self.state, text))

    def check_stderr(self):
        try:
            with open(self.err_path, "rb") as f:
                f.seek(self.err_pos)
                data = f.read()
                self.err_pos += len(data)
        except OSError:
            return
        text = self.err_tail + data.decode("utf-8", "replace")
        lines = text.split("\n")
        self.err_tail = lines.pop()
        seen = {}
        for line in lines:
            for pattern, kind in BAD_STDERR:
                if pattern.search(line):
                    key = (kind, re.sub(r"^\(corvalux:\d+\): |\d\d:\d\d:\d\d\.\d+: ", "", line.strip()))
                    seen[key] = seen.get(key, 0) + 1
                    break
        for (kind, line), n in seen.items():
            self.find(kind, line + ("  (x%d)" % n if n > 1 else ""))

    # ------------------------------------------------------------ processes
    def start(self):
        import pyatspi
        self.pyatspi = pyatspi
        pyatspi.setTimeout(2000, 0)
        log("starting the program")
        self.x = self.x or xshot.X11()
        self.errfile = open(self.err_path, "ab")
        run_app = os.path.join(self.args.source, "tools", "run-app.sh")
        self.app = subprocess.Popen(["bash", run_app, self.args.build, self.args.edition],
                                    stdin=subprocess.DEVNULL, stdout=self.errfile, stderr=self.errfile,
                                    cwd=self.args.run_dir)
        deadline = time.time() + 40
        while time.time() < deadline:
            self.alive()
            self.acc = self.find_app()
            if self.acc is not None:
                self.frame = self.main_frame()
                if self.frame is not None and self.menubar() is not None:
                    break
            time.sleep(0.3)
        else:
            raise Fatal("the main window did not appear within 40 s")
        # The splash goes 2 s after the frame is up.
        time.sleep(2.5)
        self.baseline = self.window_ids()
        self.check_stderr()

    def find_app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        try:
            for a in desktop:
                if a is not None and a.get_process_id() == self.app.pid:
                    return a
        except Exception:
            return None
        return None

    def alive(self):
        if self.app.poll() is not None:
            code = self.app.returncode
            self.check_stderr()
            raise Ended("the program ended (status %s)" % code)

    def stop(self):
        self.stop_app()

    def stop_app(self):
        if self.app and self.app.poll() is None:
            self.app.send_signal(signal.SIGTERM)
            try:
                self.app.wait(5)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait(5)

    # ------------------------------------------------------- accessibility
    def children(self, acc):
        out = []
        try:
            n = acc.childCount
            for i in range(min(n, 500)):
                c = acc.getChildAtIndex(i)
                if c is not None:
                    out.append(c)
        except Exception:
            pass
        return out

    def role(self, acc):
        try:
            return acc.getRoleName()
        except Exception:
            return ""

    def name(self, acc):
        try:
            return acc.name or ""
        except Exception:
            return ""

    def states(self, acc):
        try:
            return acc.getState()
        except Exception:
            return None

    def showing(self, acc):
        s = self.states(acc)
        return bool(s and s.contains(self.pyatspi.STATE_SHOWING))

    def sensitive(self, acc):
        s = self.states(acc)
        return bool(s and s.contains(self.pyatspi.STATE_SENSITIVE))

    def main_frame(self):
        for w in self.children(self.acc):
            if self.role(w) == "frame" and self.menubar_of(w) is not None:
                return w
        return None

    def menubar_of(self, frame):
        for c in self.children(frame):
            if self.role(c) == "menu bar":
                return c
            if self.role(c) == "filler":
                for d in self.children(c):
                    if self.role(d) == "menu bar":
                        return d
        return None

    def menubar(self):
        return self.menubar_of(self.frame) if self.frame is not None else None

    def window_ids(self):
        return {w.path for w in self.children(self.acc)}

    def new_windows(self):
        out = []
        for w in self.children(self.acc):
            if w.path in self.baseline:
                continue
            if self.role(w) in ("tool tip", "window") and not self.children(w):
                continue
            if not self.showing(w):
                continue
            out.append(w)
        return out

    def texts(self, acc, depth=0, out=None, budget=None):
        """The names and texts shown in a window; lists and tables (a file
        chooser's folder) are not read row by row."""
        out = [] if out is None else out
        budget = budget if budget is not None else [250, time.time() + 1.5]
        budget[0] -= 1
        if depth > 12 or budget[0] < 0 or time.time() > budget[1]:
            return out
        n = self.name(acc)
        if n:
            out.append(n)
        r = self.role(acc)
        if r in ("label", "text", "paragraph", "alert", "dialog"):
            try:
                t = acc.queryText()
                s = t.getText(0, min(t.characterCount, 2000))
                if s and s != n:
                    out.append(s)
            except Exception:
                pass
        if r in ("table", "tree table", "tree", "list", "list box", "menu", "combo box"):
            return out
        for c in self.children(acc):
            self.texts(c, depth + 1, out, budget)
        return out

    def find_desc(self, acc, pred, depth=0):
        if depth > 14:
            return None
        for c in self.children(acc):
            if pred(c):
                return c
            r = self.find_desc(c, pred, depth + 1)
            if r is not None:
                return r
        return None

    def ping(self, limit=COMMAND_LIMIT):
        """True when the program answers within `limit` seconds."""
        deadline = time.time() + limit
        while time.time() < deadline:
            self.alive()
            try:
                # A program that stopped answering leaves the reader a
                # defunct object rather than an error.
                if not self.frame.getState().contains(self.pyatspi.STATE_DEFUNCT):
                    self.frame.childCount
                    return True
            except Exception:
                pass
            time.sleep(0.2)
        return False

    # ----------------------------------------------------------------- input
    def extents(self, acc):
        e = acc.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        return e.x, e.y, e.width, e.height

    def xdo(self, *argv):
        try:
            subprocess.run(["xdotool"] + list(argv), timeout=5, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            pass

    def click(self, acc):
        """A click in the middle of `acc`. The pointer is used, never an
        accessible action: the toolkit runs an action inside its bus
        dispatch, where a modal dialog would cut the bus off."""
        try:
            x, y, w, h = self.extents(acc)
        except Exception:
            return False
        if w <= 0 or h <= 0 or x < -1000:
            return False
        self.x.click(x + w // 2, y + h // 2)
        return True

    def activate(self, path):
        """Clicks the item at `path` in its open top-level menu, opening the
        submenus on the way. False when something is not there or disabled."""
        node = None
        for depth in range(1, len(path)):
            _, node = self.resolve(path[:depth + 1])
            if node is None or not self.sensitive(node):
                return False
            if depth < len(path) - 1:
                # A submenu opens under the resting pointer.
                try:
                    x, y, w, h = self.extents(node)
                except Exception:
                    return False
                self.x.move(x + w // 3, y + h // 2)
                self.x.move(x + w // 2, y + h // 2)
                deadline = time.time() + 2
                while time.time() < deadline:
                    kids = [c for c in self.children(node) if self.role(c) != "separator"]
                    if kids and self.showing(kids[0]):
                        break
                    time.sleep(0.03)
                else:
                    return False
        self.clicked = node
        return self.click(node)

    def x_window_at(self, acc):
        """The X window of a top-level accessible: the program's visible
        window with the same position and size."""
        try:
            x, y, w, h = self.extents(acc)
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid)],
                                 timeout=5, capture_output=True, text=True).stdout.split()
        except Exception:
            return None
        best = None
        for wid in ids:
            try:
                geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], timeout=5,
                                     capture_output=True, text=True).stdout
            except subprocess.TimeoutExpired:
                continue
            g = dict(line.split("=", 1) for line in geo.split() if "=" in line)
            try:
                gx, gy, gw, gh = int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
            except (KeyError, ValueError):
                continue
            if gw == w and gh == h:
                if abs(gx - x) <= 2 and abs(gy - y) <= 2:
                    return int(wid)
                best = best or int(wid)
        return best

    def key_to(self, acc, key):
        """Presses `key` with the keyboard focus in the window `acc`."""
        try:
            x, y, w, h = self.extents(acc)
        except Exception:
            return
        wid = self.wids.get(acc.path)
        if wid is None:
            wid = self.wids[acc.path] = self.x_window_at(acc)
        # The pointer rests inside the window, clear of its menu bar.
        self.x.move(x + w // 2, y + min(h - 2, max(40, h // 2)))
        if wid:
            self.xdo("windowfocus", str(wid))
        time.sleep(0.05)
        self.xdo("key", "--clearmodifiers", key)

    # ----------------------------------------------------------------- menus
    def top_menus(self):
        bar = self.menubar()
        return [m for m in self.children(bar) if self.role(m) == "menu"] if bar else []

    def open_menu(self, menu):
        """Opens a top-level menu the way a click on its title does, so the
        program updates the items' state first. True when it shows."""
        try:
            x, y, w, h = self.extents(menu)
        except Exception:
            return False
        self.x.click(x + w // 2, y + h // 2)
        deadline = time.time() + 3
        while time.time() < deadline:
            self.alive()
            kids = [c for c in self.children(menu) if self.role(c) != "separator"]
            if kids and self.showing(kids[0]):
                return True
            if self.new_windows():
                return False
            time.sleep(0.03)
        return False

    def close_menus(self):
        for m in self.top_menus():
            kids = self.children(m)
            if kids and self.showing(kids[0]):
                for _ in range(3):
                    self.xdo("key", "Escape")
                    deadline = time.time() + 1
                    while time.time() < deadline and self.showing(kids[0]):
                        time.sleep(0.02)
                    if not self.showing(kids[0]):
                        break
                break

    def item_accel(self, item):
        try:
            a = item.queryAction()
            kb = a.getKeyBinding(0) if a.nActions else ""
        except Exception:
            return ""
        parts = kb.split(";")
        return parts[2] if len(parts) >= 3 else ""

    def leaves(self, menu, path):
        """(path, item) for every command item below `menu`, in order."""
        out = []
        counts = {}
        for c in self.children(menu):
            r = self.role(c)
            if r == "separator":
                continue
            n = self.name(c)
            counts[n] = counts.get(n, 0) + 1
            key = n if counts[n] == 1 else "%s#%d" % (n, counts[n])
            if r == "menu":
                out += self.leaves(c, path + [key])
            elif r in ("menu item", "check menu item", "radio menu item"):
                out.append((path + [key], c))
        return out

    def resolve(self, path):
        """The item at `path` (names from the menu bar down), or None."""
        node = None
        for m in self.top_menus():
            if self.name(m) == path[0]:
                node = m
                break
        if node is None:
            return None, None
        top = node
        for part in path[1:]:
            name, _, nth = part.partition("#")
            nth = int(nth) if nth else 1
            found = None
            for c in self.children(node):
                if self.name(c) == name and self.role(c) != "separator":
                    nth -= 1
                    if nth == 0:
                        found = c
                        break
            if found is None:
                return top, None
            node = found
        return top, node

    def snapshot(self, menu):
        """Label, accelerator and sensitivity of every item of a menu (open);
        a raw text key among the labels is a finding (once per label)."""
        shot = {" > ".join(p): (self.name(i), self.item_accel(i), self.sensitive(i))
                for p, i in self.leaves(menu, [self.name(menu)])}
        for key in shot:
            if RAW_KEY.search(key) and key not in self.raw_labels:
                self.raw_labels.add(key)
                self.find("raw text key shown", "menu item " + key, key)
        return shot

    # --------------------------------------------------------------- windows
    def settle(self, wait=0.15):
        """Lets the command run, then closes what it opened. False when the
        program did not come back within the command limit."""
        start = time.time()
        clicked, self.clicked = self.clicked, None
        if clicked is not None:
            # The menu closes before its command runs: once it is seen
            # closed, the command has run or shows its dialog.
            while self.showing(clicked) and time.time() - start < COMMAND_LIMIT:
                time.sleep(0.02)
            time.sleep(0.03)
        else:
            time.sleep(wait)
        quiet = 0
        handled = set()
        while True:
            self.alive()
            if not self.ping(max(0.5, COMMAND_LIMIT - (time.time() - start))):
                self.find("command did not come back", "no answer within %.0f s" % COMMAND_LIMIT)
                self.check_stderr()
                raise Fatal("the program does not answer")
            wins = self.new_windows()
            if not wins:
                quiet += 1
                if quiet >= 2:
                    break
                time.sleep(0.06)
                continue
            quiet = 0
            for w in wins:
                self.close_window(w, handled)
            if time.time() - start > COMMAND_LIMIT + 10:
                names = ", ".join("%s %r" % (self.role(w), self.name(w)) for w in wins)
                self.find("window cannot be closed", names)
                raise Fatal("a window stays open: " + names)
        self.check_stderr()
        return True

    def inspect_window(self, w):
        text = " | ".join(self.texts(w))
        label = "%s %r" % (self.role(w), self.name(w))
        is_assert = "assert" in text.lower()
        if is_assert:
            self.find("toolkit assertion dialog", "%s: %s" % (label, text[:300]))
        keys = sorted(set(RAW_KEY.findall(text)))
        if keys:
            self.find("raw text key shown", "%s shows %s" % (label, ", ".join(keys)))
        return is_assert

    def press_button(self, w, names):
        for n in names:
            b = self.find_desc(w, lambda c, n=n: self.role(c) == "push button" and
                               self.name(c).replace("_", "") == n and self.sensitive(c))
            if b is not None and self.click(b):
                return n
        return None

    def close_window(self, w, handled, buttons=None):
        first = w.path not in handled
        if first:
            handled.add(w.path)
            is_assert = self.inspect_window(w)
            if self.verbose:
                log("    %6.2f window %s %r" % (time.time() - T0, self.role(w), self.name(w)))
            if is_assert and self.press_button(w, ["Continue"]):
                time.sleep(0.2)
                return
            if self.press_button(w, buttons or CLOSE_BUTTONS):
                time.sleep(0.2)
                return
            self.key_to(w, "Escape")
            time.sleep(0.3)
            return
        # Escape did not close it: the window's close request, then OK.
        wid = self.x_window_at(w)
        if wid:
            self.x.request_close(wid)
            time.sleep(0.3)
        if self.showing(w) and w in self.children(self.acc):
            self.press_button(w, ["OK"])
            time.sleep(0.3)

    # ------------------------------------------------------------- restoring
    def doc_area(self):
        for c in self.children(self.frame):
            if self.role(c) == "filler":
                for d in self.children(c):
                    if self.role(d) == "panel":
                        for e in self.children(d):
                            if self.role(e) == "panel":
                                return e
                        return None
        return None

    def documents(self):
        area = self.doc_area()
        n = len(self.children(area)) if area is not None else 0
        return max(0, n - 2)

    def ensure_main_shown(self):
        if self.showing(self.frame):
            return
        # Full screen hides the main window: Escape, as the user would.
        for w in self.children(self.acc):
            if self.showing(w):
                self.key_to(w, "Escape")
                break
        deadline = time.time() + 3
        while time.time() < deadline and not self.showing(self.frame):
            time.sleep(0.1)
        if not self.showing(self.frame):
            self.find("main window stays hidden", "Escape did not bring it back")
            raise Fatal("the main window stays hidden")

    def no_documents(self):
        """True when the document area stays empty for a second: on a busy
        machine the accessibility tree can answer late, and a window that is
        still open must not be opened again."""
        for _ in range(4):
            if self.documents() > 0:
                return False
            self.settle(0.25)
        return self.documents() == 0

    def ensure_state(self):
        self.ensure_main_shown()
        if self.state == "picture" and self.no_documents():
            self.step("re-opening the picture")
            self.open_picture()
        elif self.state == "live" and self.no_documents():
            self.step("re-opening the camera")
            self.open_camera()

    # ------------------------------------------------------------ the states
    def make_picture(self):
        path = os.path.join(self.args.run_dir, "sweep-picture.png")
        w, h = 320, 240
        rgb = bytearray(w * h * 3)
        for y in range(h):
            for x in range(w):
                i = (y * w + x) * 3
                rgb[i] = x * 255 // w
                rgb[i + 1] = y * 255 // h
                rgb[i + 2] = 128
        xshot.write_png(path, w, h, rgb)
        self.picture = path

    def activate_path(self, path):
        top, item = self.resolve(path)
        if top is None or item is None:
            raise Fatal("no menu item " + " > ".join(path))
        if not self.open_menu(top):
            self.settle()
            raise Fatal("menu %s does not open" % path[0])
        if not self.activate(path):
            self.close_menus()
            raise Fatal("%s is disabled" % " > ".join(path))

    def open_picture(self, path=None):
        path = path or self.picture
        before = self.documents()
        self.activate_path(["File", "Open..."])
        dialog = None
        deadline = time.time() + COMMAND_LIMIT
        while time.time() < deadline and dialog is None:
            time.sleep(0.1)
            for w in self.new_windows():
                dialog = w
        if dialog is None:
            raise Fatal("File > Open shows no dialog")
        # The location field of the file chooser takes the path.
        self.key_to(dialog, "ctrl+l")
        entry = None
        deadline = time.time() + 5
        while time.time() < deadline and entry is None:
            time.sleep(0.1)
            entry = self.find_desc(dialog, lambda c: self.role(c) == "text" and self.showing(c) and
                                   self.sensitive(c))
        if entry is None:
            raise Fatal("the file chooser shows no location field")
        entry.queryEditableText().setTextContents(path)
        time.sleep(0.2)
        if not self.press_button(dialog, ["Open"]):
            self.key_to(dialog, "Return")
        deadline = time.time() + COMMAND_LIMIT
        while time.time() < deadline:
            self.alive()
            if self.documents() > before and not self.new_windows():
                break
            time.sleep(0.1)
        else:
            self.settle()
            raise Fatal("the picture did not open")
        self.settle()

    def camera_links(self):
        """The camera pane's entries: the links between its separators."""
        def is_pane(c):
            kids = self.children(c)
            return self.role(c) == "panel" and any(self.role(k) == "separator" for k in kids)
        pane = self.find_desc(self.frame, is_pane)
        if pane is None:
            return []
        return [k for k in self.children(pane) if self.role(k) in ("link", "panel") and self.showing(k)]

    def open_camera(self):
        links = self.camera_links()
        if not links:
            # The camera pane is hidden: View > Camera shows it.
            self.activate_path(["View", "Camera"])
            self.settle()
            deadline = time.time() + 3
            while not links and time.time() < deadline:
                time.sleep(0.1)
                links = self.camera_links()
        if not links:
            raise Fatal("the camera pane lists no camera")
        before = self.documents()
        x, y, w, h = self.extents(links[0])
        self.xdo("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        deadline = time.time() + COMMAND_LIMIT
        while time.time() < deadline and self.documents() <= before:
            self.alive()
            time.sleep(0.1)
        if self.documents() <= before:
            self.settle()
            raise Fatal("the camera did not open from the camera pane")
        time.sleep(1.5)  # the first frames arrive
        self.settle()

    def close_all(self):
        self.step("Window > Close All (between states)")
        top, item = self.resolve(["Window", "Close All"])
        if item is None or not self.open_menu(top):
            return
        if self.activate(["Window", "Close All"]):
            deadline = time.time() + COMMAND_LIMIT
            handled = set()
            while time.time() < deadline:
                self.alive()
                wins = self.new_windows()
                for w in wins:
                    self.close_window(w, handled, ["No", "Don't Save", "Do not save", "Close without Saving"])
                if not wins and self.documents() == 0:
                    break
                time.sleep(0.1)
        else:
            self.close_menus()
        self.settle()

    def screenshot(self, label):
        path = os.path.join(self.args.artifacts, "%s-%s.png" % (self.args.edition, label))
        try:
            self.x.screenshot(path)
        except Exception as e:
            log("screenshot failed: %s" % e)

    # ------------------------------------------------------------ the sweep
    def wanted(self, path):
        only = self.args.only
        return not only or " > ".join(path).startswith(only)

    def sweep_menus(self):
        accels = {}
        names = [self.name(m) for m in self.top_menus()]
        if self.state == "live":
            # What a live camera adds is in these: swept first.
            names.sort(key=lambda n: n not in ("Capture", "Setup"))
        for mname in names:
            if self.args.only and self.args.only.split(" > ")[0] != mname:
                continue
            self.step("opening %s" % mname)
            self.ensure_state()
            _, m = self.resolve([mname])
            if m is None or not self.open_menu(m):
                self.settle()
                continue
            first = self.snapshot(m)
            self.close_menus()
            self.settle(0.05)
            for key, (label, accel, enabled) in first.items():
                if accel:
                    accels.setdefault(accel, key)
            todo = [k for k, (_, _, enabled) in first.items() if enabled]
            for key in todo:
                path = key.split(" > ")
                if not self.wanted(path) or path[-1] == "Exit":
                    continue
                if self.out_of_time(key):
                    return accels
                self.guarded(self.sweep_item, path)
        return accels

    def out_of_time(self, what):
        if time.time() < self.state_deadline:
            return False
        if not self.timed_out:
            self.timed_out = True
            self.find("sweep ran out of time", "not swept from here on in this state", what)
        return True

    def guarded(self, action, *argv):
        """Runs one step; when the program ends meanwhile, that is a finding
        and the program is started again in the state being swept."""
        try:
            action(*argv)
        except Ended as e:
            self.find("program ended", str(e))
            self.restarts += 1
            if self.restarts > 3:
                raise Fatal("the program ended too often")
            where, state = self.where, self.state
            self.stop_app()
            self.start()
            self.state, self.where = state, where
            self.step("restarted")
            self.ensure_state()

    def sweep_item(self, path, again=False):
        label = " > ".join(path)
        self.step(label)
        self.ensure_state()
        top, item = self.resolve(path)
        if item is None:
            return
        if not self.open_menu(top):
            self.step(label + " (opening its menu)")
            self.settle()
            self.close_menus()
            top, item = self.resolve(path)
            if top is None or not self.open_menu(top):
                return
        self.step(label)
        before = self.snapshot(top) if self.may_start(path) else None
        role = self.role(item)
        if self.verbose:
            log("    %6.2f activate" % (time.time() - T0))
        if not self.activate(path):
            self.close_menus()
            self.settle(0.05)
            return
        if self.verbose:
            log("    %6.2f clicked" % (time.time() - T0))
        opened = self.settle_count()
        if self.verbose:
            log("    %6.2f settled" % (time.time() - T0))
        if again:
            return
        if path[0] == "View" and role == "check menu item" and not opened:
            # A pane shown or hidden: shown again as it was, so that the
            # camera pane stays at hand.
            self.step(label + " (again, to restore the layout)")
            self.sweep_item(path, again=True)
            return
        if before is None:
            return
        self.check_started(path, top, before, opened)

    def settle_count(self):
        """settle(), telling whether a window was shown meanwhile."""
        shown = set()
        orig = self.close_window

        def spy(w, handled, buttons=None):
            shown.add(w.path)
            return orig(w, handled, buttons)
        self.close_window = spy
        try:
            self.settle()
        finally:
            self.close_window = orig
        return bool(shown)

    def check_started(self, path, top, before, opened):
        """An item whose text changed (Start -> Stop) or a capture command
        that showed no window started something: it is stopped again, first
        by the accelerator the item showed, else through the menu."""
        label = " > ".join(path)
        self.ensure_main_shown()
        _, top = self.resolve(path[:1])
        if top is None or not self.open_menu(top):
            self.settle()
            return
        after = self.snapshot(top)
        self.close_menus()
        self.settle(0.05)
        changed = [(k, before[k], after[k]) for k in before if k in after and before[k][0] != after[k][0]]
        # Items are found by their text: a changed text moves the key.
        old_keys = [k for k in before if k not in after]
        new_keys = [k for k in after if k not in before]
        for ok, nk in zip(old_keys, new_keys):
            changed.append((nk, before[ok], after[nk]))
        capture_menu = path[0] == "Capture" and not opened and not path[-1].startswith("Open ")
        if not changed and not capture_menu:
            return
        for key, (old_label, old_accel, _), (new_label, new_accel, _) in changed:
            if old_accel and not new_accel:
                self.find("accelerator lost when the text changed",
                          "%r (%s) became %r without it" % (old_label, old_accel, new_label), key)
            if old_accel:
                self.step("%s: stopping with %s" % (label, old_accel))
                self.key_to(self.frame, keysym(old_accel))
                self.settle()
                # The key travels through the X server, the menu is read
                # through the accessibility bus: on a slow build the menu
                # can answer before the key has arrived, so it is read again
                # for a while before the key counts as not working.
                stopped, now = False, None
                deadline = time.time() + COMMAND_LIMIT
                while True:
                    _, top = self.resolve(path[:1])
                    if top is None or not self.open_menu(top):
                        now = None  # the menu cannot be read: stopped below
                        break
                    now = self.snapshot(top)
                    self.close_menus()
                    self.settle(0.05)
                    if key in now and now[key][0] == old_label or key not in now:
                        stopped = True
                        break
                    if time.time() > deadline:
                        break
                    time.sleep(0.5)
                if stopped:
                    continue
                if now is not None:
                    self.find("accelerator does not stop what its item started",
                              "%s pressed while %r shows; still %r" % (old_accel, new_label, now[key][0]), key)
            self.step("%s: stopping through the menu" % label)
            self.sweep_item(key.split(" > "), again=True)
        if capture_menu and not changed:
            # Started without a window and without a new text (a batch or
            # an automatic capture): the same command stops it.
            _, item = self.resolve(path)
            self.step("%s: stopping through the menu" % label)
            self.sweep_item(path, again=True)
        self.step(label)

    def press_accels(self, accels):
        for accel, key in sorted(accels.items(), key=lambda kv: kv[1]):
            if not self.wanted(key.split(" > ")):
                continue
            if self.out_of_time("key " + accel):
                return
            self.guarded(self.press_accel, accel, key)

    def press_accel(self, accel, key):
        path = key.split(" > ")
        self.step("key %s (%s)" % (accel, key))
        self.ensure_state()
        top, _ = self.resolve(path[:1])
        before = None
        if self.may_start(path) and top is not None and self.open_menu(top):
            before = self.snapshot(top)
            self.close_menus()
            self.settle(0.05)
        self.key_to(self.frame, keysym(accel))
        opened = self.settle_count()
        self.close_menus()
        if before is not None:
            self.check_started(path, top, before, opened)

    # ------------------------------------------------------- Save As pass
    def save_as_pass(self):
        """File > Save As once per writable format of the picture, the path
        typed key by key into the chooser's name field (its completion popup
        open meanwhile) and confirmed with Return. Each file must
        appear and begin with its format's magic bytes, whatever type the
        chooser's list shows."""
        folder = os.path.join(self.args.run_dir, "saved-as")
        os.makedirs(folder, exist_ok=True)
        exts = list(SAVE_AS_FORMATS) + (["fit", "fits"] if self.args.edition == "astronomy" else ["zvq"])
        for n, ext in enumerate(exts):
            if self.out_of_time("File > Save As (.%s)" % ext):
                return
            self.ensure_state()
            path = os.path.join(folder, "saved-%02d.%s" % (n, ext))
            self.step("File > Save As, typed %s" % os.path.basename(path))
            held = self.save_as_typed(path)
            self.check_magic(path, ext, held)

    @staticmethod
    def entry_text(entry):
        """The text a field holds, or None when it cannot be read."""
        try:
            text = entry.queryText()
            return text.getText(0, text.characterCount)
        except Exception:
            return None

    def clear_entry(self, entry):
        """Selects and deletes what a text field holds, until it shows empty."""
        for attempt in range(8):
            self.xdo("key", "--clearmodifiers", "ctrl+a")
            self.xdo("key", "--clearmodifiers", "Delete")
            time.sleep(0.2 * (attempt + 1))
            if self.entry_text(entry) in ("", None):
                return
            self.click(entry)

    def save_as_typed(self, path):
        before = set(w.path for w in self.new_windows())
        self.activate_path(["File", "Save As..."])
        dialog = None
        deadline = time.time() + COMMAND_LIMIT
        while time.time() < deadline and dialog is None:
            self.alive()
            time.sleep(0.1)
            for w in self.new_windows():
                if w.path not in before:
                    dialog = w
        if dialog is None:
            self.find("Save As shows no dialog", path)
            return
        # Into the name field, as a user clicks it: its proposal is replaced
        # by the typed path.
        entry = None
        deadline = time.time() + 5
        while time.time() < deadline and entry is None:
            entry = self.find_desc(dialog, lambda c: self.role(c) == "text" and self.showing(c) and
                                   self.sensitive(c))
            if entry is None:
                time.sleep(0.1)
        if entry is None:
            self.find("Save As shows no name field", path)
            self.key_to(dialog, "Escape")
            self.settle()
            return
        self.click(entry)
        time.sleep(0.2)
        # The proposal goes first, as a user selects and deletes it; on
        # a busy machine the keys can come before the field has the focus,
        # so until the field shows empty (a path typed after the proposal
        # would name another file).
        held = None
        for typing in range(3):
            self.clear_entry(entry)
            # The whole path from the root: the name field's completion
            # lists every folder on the way (a busy /tmp among them) while
            # keys come.
            self.xdo("type", "--delay", "8", "--clearmodifiers", path)
            time.sleep(0.3)
            if not self.ping():
                self.find("command did not come back", "Save As hangs while a path is typed")
                raise Fatal("the program does not answer")
            # A slow program is still at the keys, and its completion, filled
            # in late, can take some of them: the field is read until it
            # holds the path, and a path it does not come to hold is typed
            # again, as a user mends a mistyped one.
            deadline = time.time() + COMMAND_LIMIT / 4
            held = self.entry_text(entry)
            while held not in (path, None) and time.time() < deadline:
                time.sleep(0.2)
                held = self.entry_text(entry)
            if held in (path, None):
                break
            log("   Save As: the name field held %r, typed again" % held)
        self.xdo("key", "--clearmodifiers", "Return")
        start = time.time()
        handled = set()
        returns = 1
        while time.time() - start < COMMAND_LIMIT:
            self.alive()
            if os.path.exists(path) and not self.new_windows():
                break
            for w in self.new_windows():
                if w.path != dialog.path:
                    self.close_window(w, handled, ["Continue", "OK", "Yes"])
            # A completion popup may take a Return (it can open again under
            # a slow program): the dialog still up, Return again, as a user
            # would, a few times.
            if returns < 4 and time.time() - start > 2 * returns and self.showing(dialog):
                returns += 1
                self.key_to(dialog, "Return")
            time.sleep(0.1)
        if not self.ping():
            self.find("command did not come back", "Save As did not end")
            raise Fatal("the program does not answer")
        for w in self.new_windows():
            self.close_window(w, set(), ["Cancel"])
        self.settle()
        return held

    # ------------------------------------------- nested menus, Recent view
    def submenu_pass(self):
        """Every nested sub-menu of every menu opened as a user opens it:
        the pointer rests on its item until it shows, then on each item of
        it in turn, and on to the sub-menus below. Toolkit criticals (the
        accessible objects of menus that came and went) are findings."""
        opened = 0
        for mname in [self.name(m) for m in self.top_menus()]:
            if self.out_of_time("the sub-menus of " + mname):
                return
            self.ensure_state()
            _, top = self.resolve([mname])
            if top is None or not self.open_menu(top):
                self.settle()
                continue
            opened += self.hover_submenus(top, [mname])
            self.close_menus()
            self.settle(0.05)
        log("   %d sub-menus opened with the pointer" % opened)
        if opened == 0:
            self.find("no sub-menu opened with the pointer", "")

    def hover_submenus(self, menu, path):
        """Opens the sub-menus of the open `menu` one after another under the
        pointer (their own sub-menus too); the number opened."""
        opened = 0
        first = len(path) == 1
        for item in [c for c in self.children(menu) if self.role(c) == "menu"]:
            label = " > ".join(path + [self.name(item)])
            if not self.sensitive(item) or not self.showing(item):
                continue
            self.step("pointer on " + label)
            try:
                x, y, w, h = self.extents(item)
            except Exception:
                continue
            # Down the menu's left edge, as a hand goes down a menu: a
            # jump straight from an item whose sub-menu is open would count
            # as heading for that sub-menu, which keeps it open and this one
            # shut. The first of a menu just opened is reached directly.
            if first:
                self.x.move(x + w // 3, y + h // 2)
                self.x.move(x + w // 4, y + h // 2)
            else:
                self.glide(x + w // 4, y + h // 2, lane=x + w // 10)
            first = False
            kids = self.wait_submenu(item, x + w // 4, y + h // 2, COMMAND_LIMIT / 4)
            if kids is None and len(path) == 1:
                # A program slowed down (an instrumented build on a busy
                # machine) can be left by the toolkit with this item taken
                # for one the pointer already left: no motion over it opens
                # it any more. As a user then does: the menu shut, opened
                # again, the pointer straight onto the item.
                log("   %s: no sub-menu under the pointer, the menu opened again" % label)
                self.close_menus()
                self.settle(0.05)
                if self.open_menu(menu):
                    self.x.move(x + w // 3, y + h // 2)
                    self.x.move(x + w // 4, y + h // 2)
                    kids = self.wait_submenu(item, x + w // 4, y + h // 2, COMMAND_LIMIT)
            if kids is None:
                self.find("sub-menu does not open under the pointer", label)
                continue
            opened += 1
            # The pointer goes over the sub-menu's items, as a user reads it.
            for k in kids[:3]:
                try:
                    kx, ky, kw, kh = self.extents(k)
                    self.glide(kx + kw // 4, ky + kh // 2)
                    time.sleep(0.05)
                except Exception:
                    pass
            opened += self.hover_submenus(item, path + [self.name(item)])
            # Back onto the item, on to the next from there.
            self.glide(x + w // 4, y + h // 2, lane=x + w // 10)
            time.sleep(0.05)
        self.check_stderr()
        return opened

    def wait_submenu(self, item, x, y, limit):
        """Waits, the pointer on (x, y) over `item`, for its sub-menu to
        show: its items, or None when it did not within `limit` seconds.
        An instrumented program on a busy machine once took longer than 4 s
        to open one."""
        start = time.time()
        nudges = 0
        while time.time() - start < limit:
            self.alive()
            kids = [c for c in self.children(item) if self.role(c) != "separator"]
            if kids and self.showing(kids[0]):
                return kids
            if time.time() - start > 0.5 * (nudges + 1):
                nudges += 1
                self.x.move(x + nudges % 2, y)
            time.sleep(0.03)
        return None

    def glide(self, x, y, lane=None, steps=6):
        """Moves the pointer to (x, y) in a few steps: across, then up or
        down; with a `lane`, across to it, up or down along it, then across."""
        try:
            out = subprocess.run(["xdotool", "getmouselocation", "--shell"], timeout=5, capture_output=True,
                                 text=True).stdout
            at = dict(line.split("=", 1) for line in out.split() if "=" in line)
            x0, y0 = int(at["X"]), int(at["Y"])
        except Exception:
            self.x.move(x, y)
            return
        path = [(lane, y0), (lane, y), (x, y)] if lane is not None else [(x, y0), (x, y)]
        for xt, yt in path:
            for i in range(1, steps + 1):
                self.x.move(x0 + (xt - x0) * i // steps, y0 + (yt - y0) * i // steps)
                time.sleep(0.01)
            x0, y0 = xt, yt

    def read_tables(self, window):
        """Every cell of the window's tables, name and states, as a screen
        reader reads a list it lands in."""
        for table in self.find_all(window, lambda c: self.role(c) in ("table", "tree table")):
            for cell in self.children(table)[:200]:
                self.name(cell)
                self.states(cell)

    def find_all(self, acc, pred, depth=0, out=None):
        out = [] if out is None else out
        if depth > 14:
            return out
        for c in self.children(acc):
            if pred(c):
                out.append(c)
            else:
                self.find_all(c, pred, depth + 1, out)
        return out

    def recent_view_pass(self):
        """File > Open in the chooser's Recent view (a click on "Recent" in
        its places), then Cancel: the toolkit may say nothing on stderr."""
        self.step("File > Open, Recent view")
        self.ensure_state()
        before = set(w.path for w in self.new_windows())
        self.activate_path(["File", "Open..."])
        dialog = None
        deadline = time.time() + COMMAND_LIMIT
        while time.time() < deadline and dialog is None:
            self.alive()
            time.sleep(0.1)
            for w in self.new_windows():
                if w.path not in before:
                    dialog = w
        if dialog is None:
            self.find("File > Open shows no dialog", "")
            return
        recent = None
        deadline = time.time() + 5
        while time.time() < deadline and recent is None:
            recent = self.find_desc(dialog, lambda c: self.name(c) == "Recent" and self.showing(c) and
                                    self.role(c) in ("list item", "push button", "toggle button", "label"))
            if recent is None:
                time.sleep(0.1)
        if recent is None:
            self.find("File > Open shows no Recent place", "")
        else:
            self.click(recent)
            # The view fills from the recent-files list, read meanwhile as a
            # screen reader reads it; the preview follows the cursor in it:
            # a file picked, then the next with the keys.
            start = time.time()
            while time.time() - start < 1.5:
                self.alive()
                self.read_tables(dialog)
                time.sleep(0.05)
            table = self.find_desc(dialog, lambda c: self.role(c) in ("table", "tree table") and self.showing(c))
            cells = [c for c in self.children(table) if self.role(c) == "table cell" and self.showing(c)] \
                if table is not None else []
            if cells:
                self.click(cells[0])
                time.sleep(0.5)
                self.key_to(dialog, "Down")
                time.sleep(0.5)
                self.read_tables(dialog)
            self.screenshot("open-recent")
        self.check_stderr()
        handled = set()
        deadline = time.time() + COMMAND_LIMIT
        while time.time() < deadline and any(w.path not in before for w in self.new_windows()):
            for w in self.new_windows():
                if w.path not in before:
                    self.close_window(w, handled, ["Cancel"])
            time.sleep(0.1)
        self.settle()

    def check_magic(self, path, ext, held=None):
        if not os.path.exists(path):
            folder = os.path.dirname(path)
            files = sorted(os.listdir(folder), key=lambda f: os.path.getmtime(os.path.join(folder, f)))
            self.find("Save As wrote no file",
                      "%s (the name field held %r; newest in the folder: %s)" % (path, held, ", ".join(files[-3:])))
            return
        with open(path, "rb") as f:
            head = f.read(16)
        if not any(check(head) for check in SAVE_AS_MAGIC[ext]):
            self.find("saved file's content is not its extension's format",
                      "%s begins with %r" % (os.path.basename(path), head[:12]))

    @staticmethod
    def may_start(path):
        """Commands that can start something that runs on (a recording, a
        time-lapse, a broadcast) and change their text meanwhile."""
        return path[0] in ("Capture", "Setup") or any(p.startswith(("Start", "Stop")) for p in path)

    def run_state(self, state, left):
        self.state = state
        self.timed_out = False
        self.state_deadline = time.time() + max(5.0, (self.deadline - time.time()) / left)
        log("== %s: %s" % (self.args.edition, state))
        t0 = time.time()
        if state == "picture":
            self.close_all()
            self.step("File > Open (a 24-bit PNG)")
            self.open_picture()
            self.guarded(self.save_as_pass)
        elif state == "live":
            self.close_all()
            self.step("opening the camera from the camera pane")
            self.open_camera()
        self.screenshot(state)
        self.guarded(self.submenu_pass)
        self.guarded(self.recent_view_pass)
        accels = self.sweep_menus()
        if not self.args.no_keys:
            self.press_accels(accels)
        self.ensure_main_shown()
        log("   %s done in %.0f s" % (state, time.time() - t0))

    # ------------------------------------------- recent files, batch save, tabs
    def item_state(self, path):
        """(found, enabled) of a menu item, as the menu shows it once opened."""
        top, item = self.resolve(path)
        if top is None or item is None:
            return False, False
        if not self.open_menu(top):
            self.settle()
            return True, False
        enabled = self.sensitive(item)
        self.close_menus()
        return True, enabled

    def file_items(self):
        top, _ = self.resolve(["File", "Exit"])
        if top is None or not self.open_menu(top):
            return []
        names = [self.name(c) for c in self.children(top) if self.role(c) != "separator"]
        self.close_menus()
        return names

    def modify_active_picture(self):
        self.activate_path(["Image", "Invert"])
        self.settle()

    def bring_forward_from_recent(self, file_name):
        """Chooses the File menu's recent entry of an open picture: its
        window comes forward, no second one opens. False when there is none."""
        names = self.file_items()
        entry = [n for n in names if re.match(r"^1?\d+ ", n) and n.endswith(file_name)]
        if not entry:
            self.find("File menu lists no recent entry for " + file_name, ", ".join(names))
            return False
        self.step("File > " + entry[0])
        before = self.documents()
        self.activate_path(["File", entry[0]])
        self.settle()
        if self.documents() != before:
            self.find("a recent file already open opens again", entry[0])
        return True

    def file_commands(self):
        """Two pictures open, one modified: the File menu lists them as
        recent files (choosing one brings its window forward), Batch Save
        saves the modified one, the tab-group commands split and join the
        tabs; both modified for the Exit that follows (one prompt)."""
        self.state = "files"
        log("== %s: recent files, Batch Save, tab groups" % self.args.edition)
        # The state before may end with a command still at work (its budget
        # ran out): Close All is asked again while pictures stay open, so
        # the two below are the only ones.
        for _ in range(3):
            self.close_all()
            if self.no_documents():
                break
        else:
            self.find("Window > Close All leaves pictures open", "%d window(s)" % self.documents())
            return
        second = os.path.join(self.args.run_dir, "sweep-picture-2.png")
        with open(self.picture, "rb") as src, open(second, "wb") as dst:
            dst.write(src.read())
        self.step("opening two pictures")
        self.open_picture()
        self.open_picture(second)
        if self.documents() != 2:
            self.find("two pictures do not open as two windows", "%d window(s)" % self.documents())
            return
        if not self.bring_forward_from_recent("sweep-picture.png"):
            return
        found, enabled = self.item_state(["File", "Batch Save..."])
        if found and enabled:
            self.find("Batch Save enabled with nothing to save", "%d window(s)" % self.documents())
        self.step("modifying the active picture")
        self.modify_active_picture()
        found, enabled = self.item_state(["File", "Batch Save..."])
        if not enabled:
            self.find("Batch Save disabled with a modified picture", "")
        else:
            stamp = os.path.getmtime(self.picture)
            self.step("File > Batch Save...")
            self.activate_path(["File", "Batch Save..."])
            self.settle()
            if os.path.getmtime(self.picture) == stamp:
                self.find("Batch Save saved nothing", self.picture)
        for path in (["Window", "New Vertical Tab Group"], ["Window", "Move to Previous Tab Group"]):
            found, enabled = self.item_state(path)
            if not enabled:
                self.find("%s disabled" % " > ".join(path), "with two pictures")
                continue
            self.step(" > ".join(path))
            self.activate_path(path)
            self.settle()
            self.screenshot("tab-groups-" + path[1].split()[0].lower())
        self.step("modifying both pictures")
        for name in ("sweep-picture.png", "sweep-picture-2.png"):
            if not self.bring_forward_from_recent(name):
                return
            self.modify_active_picture()
        self.exit_prompts = 1

    def exit_program(self):
        self.state = "exit"
        self.step("File > Exit")
        log("== %s: File > Exit" % self.args.edition)
        self.ensure_main_shown()
        self.activate_path(["File", "Exit"])
        deadline = time.time() + EXIT_LIMIT
        handled = set()
        while time.time() < deadline:
            if self.app.poll() is not None:
                break
            try:
                for w in self.new_windows():
                    self.close_window(w, handled, ["No to All", "No", "Don't Save", "Do not save",
                                                   "Close without Saving"])
            except Exception:
                pass
            time.sleep(0.1)
        expected = getattr(self, "exit_prompts", None)
        if expected is not None and len(handled) != expected:
            self.find("Exit with modified pictures", "%d question(s), %d expected" % (len(handled), expected))
        self.check_stderr()
        if self.app.poll() is None:
            self.find("File > Exit does not end the program", "still running %.0f s later" % EXIT_LIMIT)
        elif self.app.returncode != 0:
            self.find("File > Exit ends with a failure status", "status %d" % self.app.returncode)


# Formats the image-file library writes for a 24-bit picture, and each
# extension's magic bytes (the own format: bzip2, plain bitmap or JPEG variant).
SAVE_AS_FORMATS = ["bmp", "jpg", "png", "tif", "webp", "jp2", "pnm", "jpeg", "tiff"]
SAVE_AS_MAGIC = {
    "bmp": [lambda h: h.startswith(b"BM")],
    "jpg": [lambda h: h.startswith(b"\xff\xd8\xff")],
    "jpeg": [lambda h: h.startswith(b"\xff\xd8\xff")],
    "png": [lambda h: h.startswith(b"\x89PNG\r\n\x1a\n")],
    "tif": [lambda h: h[:4] in (b"II*\x00", b"MM\x00*")],
    "tiff": [lambda h: h[:4] in (b"II*\x00", b"MM\x00*")],
    "webp": [lambda h: h[:4] == b"RIFF" and h[8:12] == b"WEBP"],
    "jp2": [lambda h: h.startswith(b"\x00\x00\x00\x0cjP  \r\n\x87\n"), lambda h: h.startswith(b"\xffO\xffQ")],
    "pnm": [lambda h: len(h) > 1 and h[0:1] == b"P" and h[1:2] in b"123456"],
    "zvq": [lambda h: h.startswith(b"BZh"), lambda h: h.startswith(b"BM"), lambda h: h.startswith(b"pjpjpjpjpj")],
    "fit": [lambda h: h.startswith(b"SIMPLE  =")],
    "fits": [lambda h: h.startswith(b"SIMPLE  =")],
}


def keysym(accel):
    """A GTK accelerator ("<Primary><Shift>p") as an xdotool key."""
    mods = re.findall(r"<(\w+)>", accel)
    key = re.sub(r"<\w+>", "", accel)
    names = {"Primary": "ctrl", "Control": "ctrl", "Shift": "shift", "Alt": "alt", "Mod1": "alt", "Super": "super"}
    return "+".join([names.get(m, m.lower()) for m in mods] + [key])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True)
    ap.add_argument("--edition", required=True)
    ap.add_argument("--run-dir", required=True)
    ap.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    ap.add_argument("--states", default=os.environ.get("CX_SWEEP_STATES", "empty,picture,live"))
    ap.add_argument("--only", default=os.environ.get("CX_SWEEP_ONLY", ""))
    ap.add_argument("--no-keys", action="store_true", default=os.environ.get("CX_SWEEP_NO_KEYS") == "1")
    ap.add_argument("--artifacts", default=os.environ.get("CX_SWEEP_ARTIFACTS", ""))
    ap.add_argument("--budget", type=float, default=float(os.environ.get("CX_SWEEP_BUDGET", "120")),
                    help="seconds for the whole sweep; what is left then is reported, not swept")
    ap.add_argument("-v", "--verbose", action="store_true", default=os.environ.get("CX_SWEEP_VERBOSE") == "1")
    args = ap.parse_args()
    if not args.artifacts:
        args.artifacts = os.path.join(args.build, "test-artifacts", "gui_sweep")
    states = [s for s in args.states.split(",") if s]
    for s in states:
        if s not in ("empty", "picture", "live"):
            ap.error("unknown state %r (empty, picture, live)" % s)

    sweep = Sweep(args)
    sweep.make_picture()
    t0 = time.time()
    fatal = None
    try:
        sweep.start()
        for i, s in enumerate(states):
            sweep.run_state(s, len(states) - i)
        # The file commands once, in the run that also sweeps a picture.
        if not args.only and "picture" in states:
            sweep.file_commands()
        sweep.exit_program()
    except Fatal as e:
        fatal = str(e)
        sweep.find("sweep stopped", fatal)
        sweep.screenshot("stopped")
    finally:
        try:
            sweep.check_stderr()
        except Exception:
            pass
        sweep.stop()
    log("")
    log("%s: %d finding(s) in %.0f s; stderr of the program in %s" %
        (args.edition, len(sweep.findings), time.time() - t0, sweep.err_path))
    for f in sweep.findings:
        log("  " + str(f))
    return 1 if sweep.findings else 0


if __name__ == "__main__":
    sys.exit(main())
