/*
 * Turns a key press into an action and a pass-on flag with one switch; nothing is carried out
 * here, so the caller must act on both.
 */
#include "ZAVKeyRouting.h"

namespace ZAVKeyRouting {

ZAVKeyRoute routeKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    switch (key) {
    case Qt::Key_Down: return {ZAVKeyAction::ThemeNext, false};
    case Qt::Key_Up: return {ZAVKeyAction::ThemePrevious, false};
    case Qt::Key_Right:
        // Ctrl decides first: Ctrl+Shift+Right gives OutPointRight, Shift+Right drops to
        // SegmentRight.
        if (command) return {shift ? ZAVKeyAction::OutPointRight : ZAVKeyAction::InPointRight, true};
        return {ZAVKeyAction::SegmentRight, true};
    case Qt::Key_Left:
        if (command) return {shift ? ZAVKeyAction::OutPointLeft : ZAVKeyAction::InPointLeft, true};
        return {ZAVKeyAction::SegmentLeft, true};
    // Unlisted keys pass on, so typing still reaches the focused control.
    default: return {ZAVKeyAction::None, true};
    }
}

}  // namespace ZAVKeyRouting
