/*
 * Gives the full program its Qt set-up and two argument checks. The message filter is installed at
 * the start of main(), ahead of any subcommand, and the checks turn refusals into UsageError, so
 * the user sees the usage line and exit status 2.
 */
#include "FullSupport.h"

#include "Cli.h"
#include "app/gps/themes/ZAVThemeLayers.h"
#include "app/timeline/ZAVSegmentArgument.h"
#include "app/timeline/ZAVVideoMeterModel.h"

#include <QtGlobal>
#include <cstdio>

namespace ostrel {

namespace {
QtMessageHandler previousHandler = nullptr;

void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Without a desktop session Qt makes the private runtime folder itself; saying so on every run only
    // buries the tool's own lines.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    // Everything not filtered goes to the handler that was there before, or to standard error when
    // there was none.
    if (previousHandler) {
        previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
}
}  // namespace

void quietRuntimeFolderWarning() { previousHandler = qInstallMessageHandler(quietMessages); }

std::unique_ptr<QGuiApplication> makeGuiApplication() {
    // QGuiApplication keeps using argc and argv after its constructor, so they are static and
    // outlive this function.
    static int argc = 1;
    static char name[] = "ostrel";
    static char* argv[] = {name, nullptr};
    // A platform already set in the environment wins over offscreen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

void requireTitleFits(const std::optional<std::string>& title) {
    ZAVTitleFieldFormatter titleRule;
    titleRule.maxWidth = 1160;
    // A missing title is checked as an empty one.
    if (!titleRule.isPartialStringValid(title ? QString::fromStdString(*title) : QString()))
        throw UsageError("--title is too wide for the title box");
}

void buildSegments(ZAVVideoMeterModel& timeline, const std::vector<std::string>& segmentTexts) {
    try {
        ZAVSegmentArgument::buildList(timeline, segmentTexts);
    } catch (const ZAVSegmentArgument::Error& e) {
        throw UsageError(e.what());
    }
}

}  // namespace ostrel
