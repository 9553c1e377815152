// Widget tests run without a display: test discovery starts this program without the tests'
// environment, so the platform and the scale are chosen here when nobody chose them.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/ui/common/ZAVUiStyle.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Pixel probes are written in device-independent pixels.
    qputenv("QT_SCALE_FACTOR", "1");
    // Settings go to a private folder, never the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    // The application's own look, so pictures and sizes are those of the real window.
    ZAVUiStyle::apply(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
