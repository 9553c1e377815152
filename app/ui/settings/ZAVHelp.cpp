#include "ZAVHelp.h"

#include <QDesktopServices>
#include <QUrl>

#include "VAQServiceAvailability.h"
#include "ZAVHelpPage.h"

namespace ZAVHelp {

std::optional<std::string> openHelpPage(const std::optional<std::string>& language, bool serviceAvailable) {
    std::optional<std::string> address = ZAVHelpPage::helpPageURL(language, serviceAvailable);
    if (!address) return std::nullopt;
    // StrictMode: the address is built from a setting and an escaped language code; refuse anything that
    // does not parse as a URL rather than let Qt guess.
    QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    QDesktopServices::openUrl(url);
    return address;
}

std::optional<std::string> menuHelpClicked() {
    return openHelpPage(VAQServiceAvailability::getOSLanguage(), VAQServiceAvailability::shared().isVAQServiceAvailable());
}

}  // namespace ZAVHelp
