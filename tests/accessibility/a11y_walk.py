#!/usr/bin/python3
"""Accessible names: what a screen reader or a GUI robot finds in the main
window of one edition.

Starts the built program as the menu sweep does (sweep.py, whose program
driver it uses), walks the main window's accessible tree and fails on any
push button, toggle button, link or combo box without a name. Then it
opens a simulated camera the way a screen-reader user would find it: the
camera pane's entry named after the camera (a link), clicked; the live
window must open. The names found are written to the artifacts folder.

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

NAMED_ROLES = ("push button", "toggle button", "link", "combo box")
WALK_LIMIT = 4000  # accessible objects looked at, at most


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
