#!/usr/bin/python3
"""Drives the real window's editing panel and settings from outside, as a person would: finds the controls
by their accessible names over AT-SPI, clicks and drags them with xdotool, and reads back what it shows.
    timeline_e2e.py PID SCREENSHOT_OR_EMPTY
Exit 0 on success, 1 on a failure (with a reason), 77 when AT-SPI is not reachable."""
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError:
    print("skip: python3-pyatspi is not installed")
    sys.exit(77)

pid = int(sys.argv[1])
screenshot = sys.argv[2] if len(sys.argv) > 2 else ""


def fail(why):
    print("FAIL: " + why, file=sys.stderr)
    sys.exit(1)


def wait_for(seconds, probe, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = probe()
        except Exception:  # the tree changes while we walk it
            value = None
        if value:
            return value
        time.sleep(0.25)
    fail("timed out waiting for " + what)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(root, name, role=None):
    return pyatspi.findDescendant(
        root, lambda a: a.name == name and (role is None or a.getRole() == role), breadth_first=True)


def centre(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2, e


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def enabled(acc):
    return acc.getState().contains(pyatspi.STATE_ENABLED)


def field_text(root, name):
    acc = find(root, name)
    if acc is None:
        return None
    t = acc.queryText()
    return t.getText(0, t.characterCount)


app = wait_for(30, application, "the application on the accessibility bus")
add = wait_for(30, lambda: find(app, "Add Slow/Fast Scene", pyatspi.ROLE_PUSH_BUTTON), "the add button")
timeline = wait_for(10, lambda: find(app, "Timeline"), "the timeline")
# The panel is usable once the movie is open: the add button is enabled.
wait_for(60, lambda: enabled(add), "the add button to be enabled (movie open)")

x, y, _ = centre(add)
xdotool("mousemove", x, y)
time.sleep(0.05)
xdotool("click", "1")
wait_for(10, lambda: enabled(find(app, "Delete Scene", pyatspi.ROLE_PUSH_BUTTON)), "a segment (delete enabled)")
start_before = [field_text(app, "In Point " + part) for part in ("hours", "minutes", "seconds", "frames")]
end_before = [field_text(app, "Out Point " + part) for part in ("hours", "minutes", "seconds", "frames")]
if end_before == start_before:
    fail("the new segment has no length: %s" % end_before)

# Drag the new block to the right: the band lies 27 points above the timeline's bottom (its geometry),
# the block starts at the play head (0) and is about two seconds long.
_, _, e = centre(timeline)
band_y = e.y + e.height - 14
grab_x = e.x + 8 + 4
xdotool("mousemove", grab_x, band_y)
time.sleep(0.05)
xdotool("mousedown", "1")
for step in range(1, 11):
    time.sleep(0.02)
    xdotool("mousemove", grab_x + step * 20, band_y)
time.sleep(0.05)
xdotool("mouseup", "1")

def moved():
    start = [field_text(app, "In Point " + part) for part in ("hours", "minutes", "seconds", "frames")]
    return start if start != start_before else None

start_after = wait_for(10, moved, "the in point to follow the drag")
print("in point %s -> %s, out point %s" % (":".join(start_before), ":".join(start_after), ":".join(end_before)))
if screenshot:
    subprocess.run(["import", "-window", "root", screenshot], check=False)

# Edit > Settings… opens the settings window over the main window; Cancel closes it again.
xdotool("key", "alt+e")
item = wait_for(10, lambda: find(app, "Settings…", pyatspi.ROLE_MENU_ITEM), "the Settings… menu item")
x, y, _ = centre(item)
xdotool("mousemove", x, y)
time.sleep(0.05)
xdotool("click", "1")
dialog = wait_for(10, lambda: find(app, "Settings", pyatspi.ROLE_DIALOG), "the settings window")
cancel = wait_for(10, lambda: find(dialog, "Cancel", pyatspi.ROLE_PUSH_BUTTON), "its Cancel button")
apply = find(dialog, "Apply", pyatspi.ROLE_PUSH_BUTTON)
if apply is None or enabled(apply):
    fail("Apply should be there and disabled while nothing changed")
x, y, _ = centre(cancel)
xdotool("mousemove", x, y)
time.sleep(0.05)
xdotool("click", "1")
wait_for(10, lambda: not dialog.getState().contains(pyatspi.STATE_SHOWING) or None, "the settings window to close")
print("settings window opened from the Edit menu and closed with Cancel")
