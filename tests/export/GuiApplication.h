// The application object the drawing code needs, made once per test process, headless.
#pragma once

#include <QGuiApplication>

namespace exporttest {

inline void ensureGuiApplication() {
    static int argc = 1;
    static char name[] = "test_export";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
}

}  // namespace exporttest
