#include "FullSupport.h"

#include "Cli.h"
#include "app/gps/themes/ZAVThemeLayers.h"
#include "app/timeline/ZAVSegmentSpec.h"
#include "app/timeline/ZAVVideoMeterModel.h"

namespace ostrel {

std::unique_ptr<QGuiApplication> makeGuiApplication() {
    static int argc = 1;
    static char name[] = "ostrel";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

void requireTitleFits(const std::optional<std::string>& title) {
    ZAVTitleFieldFormatter titleRule;
    titleRule.maxWidth = 1160;
    if (!titleRule.isPartialStringValid(title ? QString::fromStdString(*title) : QString()))
        throw UsageError("--title is too wide for the title box");
}

void buildSegments(ZAVVideoMeterModel& timeline, const std::vector<std::string>& specs) {
    try {
        ZAVSegmentSpec::buildList(timeline, specs);
    } catch (const ZAVSegmentSpec::Error& e) {
        throw UsageError(e.what());
    }
}

}  // namespace ostrel
