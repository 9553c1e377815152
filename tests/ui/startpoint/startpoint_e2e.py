#!/usr/bin/python3
"""Drives the real window's Playback Point dialog from outside, as a person would: finds its controls by
accessible name over AT-SPI, clicks them with xdotool, and reads the movies' colours off the screen.
    startpoint_e2e.py PID WORK_DIR SCREENSHOT_DIR_OR_EMPTY
Exit 0 on success, 1 on a failure (with a reason), 77 when AT-SPI is not reachable."""
import os
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError:
    print("skip: python3-pyatspi is not installed")
    sys.exit(77)

pid = int(sys.argv[1])
work = sys.argv[2]
shots = sys.argv[3] if len(sys.argv) > 3 else ""

# Camera A's picture before 2 s, from 2 s to 3 s, after 3 s; camera B's throughout.
RED, GREEN, YELLOW, BLUE = "#d02828", "#28b040", "#e0d020", "#2848d0"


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


def showing(acc):
    return acc is not None and acc.getState().contains(pyatspi.STATE_SHOWING)


def enabled(acc):
    return acc.getState().contains(pyatspi.STATE_ENABLED)


def checked(acc):
    return acc.getState().contains(pyatspi.STATE_CHECKED)


def extents(acc):
    return acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def click(acc):
    e = extents(acc)
    subprocess.run(["xdotool", "mousemove", str(e.x + e.width // 2), str(e.y + e.height // 2)], check=True)
    time.sleep(0.05)
    subprocess.run(["xdotool", "click", "1"], check=True)


def dialog_with(app, button):
    """The showing dialog holding a push button of this name (the option dialog or the progress window)."""
    def probe():
        for d in pyatspi.findAllDescendants(app, lambda a: a.getRole() == pyatspi.ROLE_DIALOG):
            if showing(d) and find(d, button, pyatspi.ROLE_PUSH_BUTTON) is not None:
                return d
        return None
    return probe


def colour_share(colour):
    """The share of the movies' area showing `colour` now (the right panel's thumbnails left out)."""
    e = extents(movies)
    shot = os.path.join(work, "screen.png")
    subprocess.run(["timeout", "10", "import", "-window", "root", shot], check=True)
    out = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (e.width, e.height, e.x, e.y), "+repage",
                          "-fuzz", "12%", "-fill", "black", "+opaque", colour, "-fill", "white", "-opaque", colour,
                          "-format", "%[fx:mean]", "info:"], check=True, capture_output=True, text=True)
    return float(out.stdout.strip())


def shows(colour):
    return colour_share(colour) > 0.05


def save_window(name):
    if not shots:
        return
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^OstrelUtility$"],
                            capture_output=True, text=True).stdout.split()
    if window:
        subprocess.run(["timeout", "10", "import", "-window", window[0], os.path.join(shots, name)], check=False)


app = wait_for(60, application, "the application on the accessibility bus")
movies = wait_for(30, lambda: find(app, "Movies"), "the movies' area")
adjust = wait_for(30, lambda: find(app, "Playback Point", pyatspi.ROLE_PUSH_BUTTON), "the Playback Point button")
# Opened, not lined up (the launch does not match their sound): camera A from its start.
wait_for(90, lambda: shows(RED) and shows(BLUE), "both movies from their starts (red and blue)")
wait_for(10, lambda: enabled(adjust), "the Playback Point button to be enabled")
print("both movies shown from their starts")

# Cancel: the dialog closes and nothing moves.
click(adjust)
dialog = wait_for(10, dialog_with(app, "Start together"), "the Playback Point dialog")
rows = {name: find(dialog, name, pyatspi.ROLE_RADIO_BUTTON)
        for name in ("Do not synchronize", "First minute", "First five minutes", "Whole movie")}
if None in rows.values():
    fail("the dialog lacks a row: %s" % [n for n, r in rows.items() if r is None])
if not checked(rows["First minute"]):
    fail("the first-minute row is not the one chosen before any run")
click(rows["Whole movie"])
wait_for(5, lambda: checked(rows["Whole movie"]), "the whole-movie row to be chosen")
click(find(dialog, "Cancel", pyatspi.ROLE_PUSH_BUTTON))
wait_for(10, lambda: not showing(dialog), "the dialog to close on Cancel")
time.sleep(1)
if not shows(RED) or shows(GREEN):
    fail("a cancelled dialog changed the start points")
print("cancelled: nothing changed")

# Again, now the first-minute row: the progress window, then camera A from 2.5 s in (green).
click(adjust)
dialog = wait_for(10, dialog_with(app, "Start together"), "the Playback Point dialog again")
first = find(dialog, "First minute", pyatspi.ROLE_RADIO_BUTTON)
if not checked(first):
    fail("Cancel did not bring back the row of the last run")
click(find(dialog, "Start together", pyatspi.ROLE_PUSH_BUTTON))
wait_for(10, lambda: not showing(dialog), "the dialog to close on Start together")
wait_for(120, lambda: shows(GREEN) and not shows(RED), "camera A to start 2.5 s in (green)")
if shows(YELLOW):
    fail("camera A starts past 3 s")
if not shows(BLUE):
    fail("camera B no longer shows its start")
wait_for(30, lambda: dialog_with(app, "Cancel")() is None, "the progress window to close")
print("first minute: camera A now starts between 2 s and 3 s in, camera B at its start")
save_window("window-after-playback-point-one-minute.png")

# The export takes the new start points too: its first pictures show camera A from 2.5 s in (green) beside
# camera B from its start (blue).
def ok_alert():
    for d in pyatspi.findAllDescendants(app, lambda a: a.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT)):
        ok = find(d, "OK", pyatspi.ROLE_PUSH_BUTTON) if showing(d) else None
        if ok is not None:
            return ok
    return None


def exported():
    made = [f for f in os.listdir(os.path.join(work, "movies"))
            if f.endswith(".mp4") and not f.startswith(".") and f not in ("scene-a.mp4", "scene-b.mp4")]
    return made[0] if made else None


click(wait_for(10, lambda: find(app, "Export", pyatspi.ROLE_PUSH_BUTTON), "the Export button"))
click(wait_for(10, ok_alert, "the alert before the export"))
movie = os.path.join(work, "movies", wait_for(240, exported, "the exported movie"))
click(wait_for(30, ok_alert, "the alert after the export"))
frame = os.path.join(work, "frame.png")
subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", "0.5", "-i", movie, "-frames:v", "1", frame], check=True)


def share(image, colour, gravity):
    out = subprocess.run(["convert", image, "-gravity", gravity, "-crop", "50%x100%+0+0", "+repage", "-fuzz", "12%",
                          "-fill", "black", "+opaque", colour, "-fill", "white", "-opaque", colour,
                          "-format", "%[fx:mean]", "info:"], check=True, capture_output=True, text=True)
    return float(out.stdout.strip())


if share(frame, GREEN, "West") < 0.2 or share(frame, RED, "West") > 0.01:
    fail("the exported movie does not start camera A 2.5 s in (%.2f green, %.2f red)"
         % (share(frame, GREEN, "West"), share(frame, RED, "West")))
if share(frame, BLUE, "East") < 0.2:
    fail("the exported movie does not show camera B beside it")
print("export: camera A from 2.5 s in beside camera B from its start")
