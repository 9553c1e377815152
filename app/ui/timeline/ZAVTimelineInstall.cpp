// Puts the editing panel into the main window: under the transport bar, over the window's session, with
// its bridge among the session's listeners. Called once by the executable after the window is built.
#include "ZAVTimelineSessionBridge.h"
#include "app/ui/main/ZAVMainWindow.h"

void installTimelineParts(ZAVMainWindow& window) {
    ZAVController* controller = window.controller();
    if (!controller) return;  // a window without a session (widget tests) has no timeline to edit
    ZAVTimelineSessionBridge* bridge = nullptr;
    ZAVSegmentPanel* panel = ZAVTimelineSessionBridge::makePanel(*controller, &bridge);
    window.addSessionListener(bridge);
    window.setTimelineArea(panel);
}
