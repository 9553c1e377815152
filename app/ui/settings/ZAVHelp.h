// The Help command: opens the online manual in the user's language in the default web browser.
#pragma once

#include <optional>
#include <string>

namespace ZAVHelp {

// The page for this language and service flag, opened through the desktop's URL handler. Returns the
// address opened, or nothing when there is no language (then nothing happens).
std::optional<std::string> openHelpPage(const std::optional<std::string>& language, bool serviceAvailable);
// The menu action: the user's first preferred language and the launch check's answer as they stand.
std::optional<std::string> menuHelpClicked();

}  // namespace ZAVHelp
