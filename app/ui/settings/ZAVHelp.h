// The Help command: opens the online manual in the user's language in the default web browser.
#pragma once

#include <optional>
#include <string>

class QWidget;

namespace ZAVHelp {

// The page for this language and service flag, opened through the desktop's URL handler. Returns the
// address, or nothing when there is no language (then nothing happens). *opened (when given) says
// whether the desktop took the address.
[[nodiscard]] std::optional<std::string> openHelpPage(const std::optional<std::string>& language, bool serviceAvailable,
                                                      bool* opened = nullptr);
// The menu action: the user's first preferred language and the launch check's answer as they stand.
// When the desktop cannot open the page, an alert over `parent` gives its address instead.
std::optional<std::string> menuHelpClicked(QWidget* parent = nullptr);

}  // namespace ZAVHelp
