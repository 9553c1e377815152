// The widget tests' own main: test discovery runs the program without the tests' environment, so the
// offscreen platform and a scale factor of 1 are chosen here when nothing else was set.
#include "app/ui/common/ZAVUiStyle.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    ZAVUiStyle::apply(app);  // the pictures are probed as the application draws them
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
