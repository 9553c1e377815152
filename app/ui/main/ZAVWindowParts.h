// The other window parts install themselves into the main window: every function registered in CMake
// (global property OSTREL_WINDOW_PARTS, "<target>:<function>") is declared as `void f(ZAVMainWindow&)` and
// called here, in folder order, once the main window is built.
#pragma once

class ZAVMainWindow;

void ZAVInstallWindowParts(ZAVMainWindow& window);
