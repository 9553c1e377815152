// Text measuring and drawing need a QGuiApplication; the offscreen platform is enough.
#pragma once

#include <QGuiApplication>

inline void ensureGuiApp() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
}
