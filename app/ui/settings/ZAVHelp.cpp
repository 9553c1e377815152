#include "ZAVHelp.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "VAQServiceAvailability.h"
#include "ZAVHelpPage.h"
#include "ZAVLocalization.h"

namespace ZAVHelp {

std::optional<std::string> openHelpPage(const std::optional<std::string>& language, bool serviceAvailable,
                                        bool* opened) {
    if (opened) *opened = false;
    std::optional<std::string> address = ZAVHelpPage::helpPageURL(language, serviceAvailable);
    if (!address) return std::nullopt;
    // StrictMode: the address is built from a setting and an escaped language code; refuse anything that
    // does not parse as a URL rather than let Qt guess.
    QUrl url(QString::fromStdString(*address), QUrl::StrictMode);
    if (!url.isValid()) return address;
    const bool ok = QDesktopServices::openUrl(url);
    if (opened) *opened = ok;
    return address;
}

std::optional<std::string> menuHelpClicked(QWidget* parent) {
    bool opened = false;
    std::optional<std::string> address = openHelpPage(
        VAQServiceAvailability::getOSLanguage(), VAQServiceAvailability::shared().isVAQServiceAvailable(), &opened);
    if (address && !opened) {
        QMessageBox::warning(parent, ZAVLocalization::localizedString("MENU_HELP"),
                             ZAVLocalization::localizedString("HELP_OPEN_FAILED_MSG") + "\n" +
                                 QString::fromStdString(*address));
    }
    return address;
}

}  // namespace ZAVHelp
