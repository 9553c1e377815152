// The application's key table: what a key press does before (or instead of) reaching the focused control.
// A pure function of the key and its modifiers, so the window's event filter only translates the event and
// the table is tested without a window. On Linux the "Command" modifier of the table is Ctrl.
//
// Threading: any thread (no state).
#pragma once

#include <QtCore/qnamespace.h>

enum class ZAVKeyAction {
    None,
    ThemeNext,      // Down: the next overlay theme (nothing while a modal window is up)
    ThemePrevious,  // Up: the previous overlay theme
    OutPointRight,  // Ctrl+Shift+Right: the selection's out point one frame later
    OutPointLeft,   // Ctrl+Shift+Left
    InPointRight,   // Ctrl+Right: the selection's in point one frame later
    InPointLeft,    // Ctrl+Left
    SegmentRight,   // Right (Shift alone counts as none): the whole selected segment one frame later
    SegmentLeft,    // Left
};

struct ZAVKeyRoute {
    ZAVKeyAction action = ZAVKeyAction::None;
    // Whether the event still goes on to the focused control; Up and Down never do.
    bool passOn = true;
};

namespace ZAVKeyRouting {

// `key` is a Qt::Key value; only Shift and Ctrl of `modifiers` count (Alt, Meta and the keypad flag are
// ignored, as the table has no column for them).
ZAVKeyRoute routeKeyDown(int key, Qt::KeyboardModifiers modifiers);

}  // namespace ZAVKeyRouting
