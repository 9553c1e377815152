// Pieces shared by the subcommands that run in ostrel-full.
#pragma once

#include <QGuiApplication>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ZAVVideoMeterModel;

namespace ostrel {

// Keeps Qt's note about a missing XDG_RUNTIME_DIR off standard error; other messages pass as before.
void quietRuntimeFolderWarning();

// The application object the drawing code needs; headless unless a platform is asked for.
std::unique_ptr<QGuiApplication> makeGuiApplication();

// A title wider than the title box is refused, as the title field refuses the keystroke.
void requireTitleFits(const std::optional<std::string>& title);

// The --segment arguments built on `timeline`; one it refuses is a usage error.
void buildSegments(ZAVVideoMeterModel& timeline, const std::vector<std::string>& segmentTexts);

}  // namespace ostrel
