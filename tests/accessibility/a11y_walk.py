#!/usr/bin/python3
"""Accessible names: what a screen reader or a GUI robot finds in the main
window of one edition.

Starts the built program as the menu sweep does (sweep.py, whose program
driver it uses), walks the main window's accessible tree and fails on any
push button, toggle button, menu button, link or combo box without a
name. The toolbar's tools, which the toolbar draws itself, must each be a
named button where the tool is; one of them (Browse) is pressed through
its accessible action and must open its window. A tool's drop-down arrow
is a named menu button beside its tool; the first enabled one is pressed
through its action and must open a menu of named items, which Escape
closes again. The folders pane's tree must show its folders as named tree
items with their levels, one of them selected. A picture opened has a
named page tab, selected; the tab's menu action shows the tab menu, whose
Browse Containing Folder shows the folder in the browser: a list of the
folder's files by name. A file activated through its action opens, and the
first picture's tab, clicked through its action, is selected again. Then it
opens a simulated
camera the way a screen-reader user would find it: the camera pane's entry
named after the camera (a link), clicked; the live window must open.
Last, the camera pane's close button, drawn in the pane's caption, is
pressed through its action and must hide the pane. The names found are
written to the artifacts folder.

Run by run-a11y.sh (ctest: accessibility.<edition>), which provides the X
display, the session and accessibility buses and fresh settings folders.
"""

import argparse
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(here), "gui_sweep"))
import sweep  # noqa: E402

NAMED_ROLES = ("push button", "toggle button", "push button menu", "link", "combo box", "page tab")
BUTTON_ROLES = ("push button", "toggle button", "push button menu")
MENU_BUTTON = "push button menu"  # a tool's drop-down arrow
WALK_LIMIT = 4000  # accessible objects looked at, at most
# Names of the English texts the test looks for.
ZOOM_COMBO = "Zoom"        # a combo box of the toolbar, in both editions
TOOL_TO_PRESS = "Browse"   # a tool of both editions that opens a window
MIN_TOOLS = 12             # fewer buttons on the toolbar: tools are missing
CAMERA_PANE = "Camera"
FOLDER_TREE = "Folders"  # the folders pane's tree, named after the pane
BROWSER_LIST = "Browse"  # the thumbnail browser's list of files
BROWSE_FOLDER = "Browse Containing Folder"  # in a picture tab's menu


def press(s, acc, failures, what):
    """The first action of `acc` (a button's click), as a screen reader
    runs it. The call must come back at once: the click is done after it."""
    try:
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "click" not in names:
            failures.append("%s has no click action (%s)" % (what, names))
            return False
        start = time.time()
        if not action.doAction(names.index("click")):
            failures.append("%s refused its click action" % what)
            return False
        if time.time() - start > 2.0:
            failures.append("%s: the click action held the call %.1f s" % (what, time.time() - start))
        return True
    except Exception as e:
        failures.append("%s: its action failed: %s" % (what, e))
        return False


def check_toolbar(s, failures):
    """The toolbar's tools are named buttons inside the toolbar; returns the
    tool named TOOL_TO_PRESS."""
    combo = s.find_desc(s.frame, lambda c: s.role(c) == "combo box" and s.name(c) == ZOOM_COMBO)
    if combo is None:
        failures.append("no combo box named %r: the toolbar is not found" % ZOOM_COMBO)
        return None
    bar = combo.parent
    bx, by, bw, bh = s.extents(bar)
    tools = [c for c in s.children(bar) if s.role(c) in BUTTON_ROLES]
    print("the toolbar %r shows %d tools" % (s.name(bar), len(tools)), flush=True)
    if len(tools) < MIN_TOOLS:
        failures.append("the toolbar shows %d buttons to screen readers, fewer than %d" % (len(tools), MIN_TOOLS))
    wanted = None
    for i, t in enumerate(tools):
        name = s.name(t)
        if not name.strip():
            failures.append("toolbar button %d without a name" % i)
        x, y, w, h = s.extents(t)
        if w <= 0 or h <= 0 or x < bx or y < by or x + w > bx + bw or y + h > by + bh:
            failures.append("toolbar button %r at %s, outside the toolbar at %s" % (name, (x, y, w, h), (bx, by, bw, bh)))
        if name == TOOL_TO_PRESS and s.showing(t):
            wanted = t
    if wanted is None:
        failures.append("no toolbar button named %r" % TOOL_TO_PRESS)
    return wanted


def shown_menus(s):
    """The popup menus the program shows now (outside the menu bar): each a
    list of the names of its items."""
    out = []
    for w in s.children(s.acc):
        if s.role(w) == "frame":
            continue
        for m in s.children(w):
            if s.role(m) == "menu" and s.showing(m):
                out.append([s.name(i) for i in s.children(m) if s.role(i) != "separator"])
    return out


def check_menu_buttons(s, failures):
    """Each drop-down arrow of the toolbar is a named menu button right after
    its tool; the first enabled one, pressed through its action, opens a
    menu with named items."""
    combo = s.find_desc(s.frame, lambda c: s.role(c) == "combo box" and s.name(c) == ZOOM_COMBO)
    if combo is None:
        return
    kids = s.children(combo.parent)
    arrows = [(i, c) for i, c in enumerate(kids) if s.role(c) == MENU_BUTTON]
    print("the toolbar shows %d menu buttons: %s" % (len(arrows), [s.name(c) for _, c in arrows]), flush=True)
    if not arrows:
        failures.append("the toolbar shows no menu button for its drop-down tools")
        return
    for i, arrow in arrows:
        tool = kids[i - 1] if i > 0 else None
        if tool is None or s.role(tool) not in ("push button", "toggle button"):
            failures.append("the menu button %r does not follow its tool" % s.name(arrow))
        elif not s.name(arrow).startswith(s.name(tool)):
            failures.append("the menu button %r is not named after its tool %r" % (s.name(arrow), s.name(tool)))
    enabled = [c for _, c in arrows if s.sensitive(c) and s.showing(c)]
    if not enabled:
        print("no menu button is enabled now; none pressed", flush=True)
        return
    arrow = enabled[0]
    if shown_menus(s):
        failures.append("a popup menu shows before any menu button was pressed")
        return
    if not press(s, arrow, failures, "the menu button %r" % s.name(arrow)):
        return
    deadline = time.time() + sweep.COMMAND_LIMIT
    menus = []
    while time.time() < deadline and not menus:
        s.alive()
        time.sleep(0.1)
        menus = [m for m in shown_menus(s) if m]
    if not menus:
        failures.append("pressing the menu button %r opened no menu" % s.name(arrow))
        return
    print("the menu button %r opened a menu of %s" % (s.name(arrow), menus[0]), flush=True)
    if any(not n.strip() for n in menus[0]):
        failures.append("the menu of %r has items without a name: %s" % (s.name(arrow), menus[0]))
    s.xdo("key", "Escape")
    deadline = time.time() + 5
    while time.time() < deadline and shown_menus(s):
        time.sleep(0.1)
    if shown_menus(s):
        failures.append("the menu of %r did not close on Escape" % s.name(arrow))


def check_folder_tree(s, failures):
    """The folders pane's tree, drawn by the program, is a tree of named
    folder items, one of them selected, each at its level."""
    tree = s.find_desc(s.frame, lambda c: s.role(c) == "tree" and s.name(c) == FOLDER_TREE)
    if tree is None:
        failures.append("no tree named %r: the folder tree shows nothing to screen readers" % FOLDER_TREE)
        return
    items = s.children(tree)
    names = [s.name(c) for c in items]
    selected = [s.name(c) for c in items if s.states(c) is not None and
                s.states(c).contains(s.pyatspi.STATE_SELECTED)]
    print("the folder tree shows %d folders, %s selected" % (len(items), selected), flush=True)
    if not items or any(s.role(c) != "tree item" for c in items):
        failures.append("the folder tree's children are not tree items: %s" % [s.role(c) for c in items][:5])
    if any(not n for n in names):
        failures.append("the folder tree has folders without a name")
    if len(selected) != 1:
        failures.append("the folder tree shows %d selected folders, not one" % len(selected))
    levels = []
    for c in items[:20]:
        try:
            levels.append(dict(a.split(":", 1) for a in c.getAttributes()).get("level"))
        except Exception:
            levels.append(None)
    if None in levels:
        failures.append("folders without a level: %s" % levels)


def popup_item(s, name):
    """The item named `name` of a popup menu the program shows now."""
    for w in s.children(s.acc):
        if s.role(w) == "frame":
            continue
        for m in s.children(w):
            if s.role(m) == "menu" and s.showing(m):
                for i in s.children(m):
                    if s.name(i).replace("_", "") == name:
                        return i
    return None


def wait_for(s, what, limit=None):
    """`what()` once it gives something within the limit, else None."""
    deadline = time.time() + (limit or sweep.COMMAND_LIMIT)
    while True:
        s.alive()
        found = what()
        if found or time.time() > deadline:
            return found
        time.sleep(0.1)


def page_tab(s, name):
    """The page tab named `name` in a page tab list of the main window."""
    for tabs in find_all(s, s.frame, lambda c: s.role(c) == "page tab list"):
        for t in s.children(tabs):
            if s.role(t) == "page tab" and s.name(t) == name:
                return t
    return None


def find_all(s, acc, pred, depth=0, out=None):
    """Every object under `acc` for which `pred` holds; lists, tables and
    menus are not looked into."""
    out = [] if out is None else out
    if depth > 14:
        return out
    for c in s.children(acc):
        if pred(c):
            out.append(c)
        if s.role(c) in ("menu bar", "menu", "list", "table", "tree table", "tree", "combo box", "page tab list"):
            continue
        find_all(s, c, pred, depth + 1, out)
    return out


def selected(s, acc):
    st = s.states(acc)
    return bool(st and st.contains(s.pyatspi.STATE_SELECTED))


def do_action(s, acc, name, failures, what):
    """Runs the action `name` of `acc` as a screen reader does."""
    try:
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
    except Exception as e:
        failures.append("%s offers no actions: %s" % (what, e))
        return False
    if name not in names:
        failures.append("%s has no %s action (%s)" % (what, name, names))
        return False
    if not action.doAction(names.index(name)):
        failures.append("%s refused its %s action" % (what, name))
        return False
    return True


def check_tabs_and_browser(s, folder, failures):
    """The picture tabs and the thumbnail browser as a screen reader finds
    them. A picture opened: its tab is a named page tab in a page tab list,
    selected; its menu action shows the tab menu, whose Browse Containing
    Folder (clicked) shows the folder in the browser: a list named Browse
    of the folder's files by name. Activating a file opens it (a tab of its
    own); the first picture's tab, clicked through its action, is selected
    again."""
    files = sorted(os.listdir(folder))
    first, other = files[0], files[1]
    s.open_picture(os.path.join(folder, first))
    tab = wait_for(s, lambda: page_tab(s, first))
    if tab is None:
        names = [s.name(t) for tabs in find_all(s, s.frame, lambda c: s.role(c) == "page tab list")
                 for t in s.children(tabs)]
        failures.append("no page tab named %r among the tabs %s" % (first, names))
        return
    print("the picture %r has its page tab" % first, flush=True)
    if not wait_for(s, lambda: selected(s, tab), 5):
        failures.append("the tab of the picture just opened is not selected")
    if not do_action(s, tab, "menu", failures, "the tab %r" % first):
        return
    item = wait_for(s, lambda: popup_item(s, BROWSE_FOLDER))
    if item is None:
        failures.append("the tab's menu action showed no menu with %r" % BROWSE_FOLDER)
        s.xdo("key", "Escape")
        return
    s.click(item)

    def browser_files():
        for lst in find_all(s, s.frame, lambda c: s.role(c) == "list" and s.name(c) == BROWSER_LIST):
            kids = s.children(lst)
            if sorted(s.name(k) for k in kids) == files:
                return lst
        return None
    lst = wait_for(s, browser_files)
    if lst is None:
        shown = [[s.name(k) for k in s.children(x)][:10]
                 for x in find_all(s, s.frame, lambda c: s.role(c) == "list" and s.name(c) == BROWSER_LIST)]
        failures.append("the browser shows no list named %r of the files %s (lists: %s)" % (BROWSER_LIST, files, shown))
        return
    print("the browser lists %s" % files, flush=True)
    kids = s.children(lst)
    if any(s.role(k) != "list item" for k in kids):
        failures.append("the browser's items are not list items: %s" % [s.role(k) for k in kids])
    wanted = [k for k in kids if s.name(k) == other]
    before = s.documents()
    if wanted and do_action(s, wanted[0], "activate", failures, "the browser's item %r" % other):
        if wait_for(s, lambda: page_tab(s, other)) is None:
            failures.append("activating the browser's item %r opened no picture" % other)
        else:
            print("activating %r opened it" % other, flush=True)
        if s.documents() <= before:
            failures.append("activating %r added no window (%d before, %d after)" % (other, before, s.documents()))
    tab = page_tab(s, first)
    if tab is None:
        failures.append("the tab of %r went" % first)
        return
    if selected(s, tab):
        failures.append("the tab of %r is still selected after %r opened" % (first, other))
    elif do_action(s, tab, "click", failures, "the tab %r" % first):
        if not wait_for(s, lambda: selected(s, page_tab(s, first)) if page_tab(s, first) else False):
            failures.append("clicking the tab %r through its action did not select it" % first)
        else:
            print("the tab %r, clicked through its action, is selected" % first, flush=True)


def walk(s, acc, path, out, depth=0):
    """(role, name, path, showing) of every object under `acc`; lists and
    menus are not read item by item."""
    if depth > 30 or len(out) >= WALK_LIMIT:
        return
    for i, c in enumerate(s.children(acc)):
        role, name = s.role(c), s.name(c)
        here_path = "%s/%s[%d]" % (path, role or "?", i)
        out.append((role, name, here_path, s.showing(c)))
        if role in ("menu bar", "menu", "list", "table", "tree table", "tree", "combo box"):
            continue
        walk(s, c, here_path, out, depth + 1)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True)
    ap.add_argument("--edition", required=True)
    ap.add_argument("--run-dir", required=True)
    ap.add_argument("--camera", default=os.environ.get("CX_A11Y_CAMERA", "VarnC"))
    ap.add_argument("--artifacts", default="")
    args = ap.parse_args()
    artifacts = args.artifacts or os.path.join(args.build, "test-artifacts", "accessibility")
    os.makedirs(artifacts, exist_ok=True)

    # The sweep's driver with the options it reads.
    opts = argparse.Namespace(build=args.build, edition=args.edition, run_dir=args.run_dir,
                              source=os.path.dirname(os.path.dirname(here)), states="live", only="",
                              no_keys=True, artifacts=artifacts, budget=120.0, verbose=False)
    s = sweep.Sweep(opts)
    failures = []
    try:
        s.start()
        # The camera pane shows the cameras; it may start hidden.
        if not s.camera_links():
            s.activate_path(["View", "Camera"])
            s.settle()
            deadline = time.time() + 5
            while not s.camera_links() and time.time() < deadline:
                time.sleep(0.1)

        found = []
        walk(s, s.frame, "frame", found)
        with open(os.path.join(artifacts, "names-%s.txt" % args.edition), "w") as f:
            for role, name, path, showing in found:
                f.write("%-14s %-5s %-40s %s\n" % (role, "shown" if showing else "-", repr(name), path))
        named = [x for x in found if x[0] in NAMED_ROLES]
        print("%d objects, %d buttons, links and combo boxes" % (len(found), len(named)), flush=True)
        for role, name, path, _ in named:
            if not name.strip():
                failures.append("%s without a name: %s" % (role, path))
        if not any(r == "combo box" for r, _, _, _ in named):
            failures.append("no combo box found: the toolbar's combo boxes are missing from the tree")

        # A tool pressed as a screen reader presses it.
        tool = check_toolbar(s, failures)
        if tool is not None:
            before = s.documents()
            if press(s, tool, failures, "the toolbar button %r" % TOOL_TO_PRESS):
                deadline = time.time() + sweep.COMMAND_LIMIT
                while time.time() < deadline and s.documents() <= before:
                    s.alive()
                    time.sleep(0.1)
                if s.documents() <= before:
                    failures.append("pressing the toolbar button %r opened no window" % TOOL_TO_PRESS)
                else:
                    print("the toolbar button %r opened its window" % TOOL_TO_PRESS, flush=True)

        # A tool's menu opened from its arrow, as a screen reader opens it.
        check_menu_buttons(s, failures)

        check_folder_tree(s, failures)

        # The picture tabs and the browser's files.
        folder = os.path.join(args.run_dir, "walk-pictures")
        os.makedirs(folder, exist_ok=True)
        for n, name in enumerate(("alpha.png", "beta.png", "gamma.png")):
            w, h = 64, 48
            sweep.xshot.write_png(os.path.join(folder, name), w, h, bytes([(n * 80) % 256, 90, 160]) * (w * h))
        check_tabs_and_browser(s, folder, failures)

        # The camera by its accessible entry.
        links = [x for x in found if x[0] == "link" and x[3]]
        def is_entry(c):
            return s.role(c) == "link" and s.name(c) == args.camera and s.showing(c)
        entry = s.find_desc(s.frame, is_entry)
        if entry is None:
            failures.append("no camera entry named %r among the links %s" % (args.camera, [n for _, n, _, _ in links]))
        else:
            before = s.documents()
            x, y, w, h = s.extents(entry)
            s.xdo("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
            deadline = time.time() + sweep.COMMAND_LIMIT
            while time.time() < deadline and s.documents() <= before:
                s.alive()
                time.sleep(0.1)
            if s.documents() <= before:
                failures.append("clicking the entry %r opened no live window" % args.camera)
            else:
                print("the entry %r opened the camera" % args.camera, flush=True)
                time.sleep(1.0)
                # The live window's own controls are named too.
                found = []
                walk(s, s.frame, "frame", found)
                for role, name, path, _ in found:
                    if role in NAMED_ROLES and not name.strip():
                        failures.append("with the camera open, %s without a name: %s" % (role, path))

        # The camera pane's close button, drawn in its caption.
        close_name = "Close " + CAMERA_PANE
        close = s.find_desc(s.frame, lambda c: s.role(c) == "push button" and s.name(c) == close_name and
                            s.showing(c))
        if close is None:
            failures.append("no pane button named %r" % close_name)
        elif press(s, close, failures, "the pane button %r" % close_name):
            deadline = time.time() + sweep.COMMAND_LIMIT
            while time.time() < deadline and s.camera_links():
                s.alive()
                time.sleep(0.1)
            if s.camera_links():
                failures.append("pressing %r left the camera pane shown" % close_name)
            else:
                print("the pane button %r hid the pane" % close_name, flush=True)
        s.check_stderr()
        for f in s.findings:
            failures.append(str(f))
    except sweep.Fatal as e:
        failures.append("fatal: %s" % e)
    finally:
        s.stop()
    failures = list(dict.fromkeys(failures))
    for f in failures:
        print("FAIL " + f, flush=True)
    print("%s: %s" % (args.edition, "PASSED" if not failures else "%d failures" % len(failures)), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
