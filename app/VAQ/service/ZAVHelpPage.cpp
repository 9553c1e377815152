/*
 * Builds the manual's address from a language code, the service flag and a server. The three
 * functions form a chain: each fills in one more input, from the environment, then from the
 * settings, and the last one only computes, so it can be called with fixed values.
 */
#include "ZAVHelpPage.h"

#include <QByteArray>
#include <QSettings>
#include <QUrl>

#include "VAQConfiguration.h"
#include "VAQServiceAvailability.h"
#include "ZAVUtility.h"

std::optional<std::string> ZAVHelpPage::currentHelpPageURL() {
    return helpPageURL(VAQServiceAvailability::getOSLanguage(),
                       VAQServiceAvailability::shared().isVAQServiceAvailable());
}

std::optional<std::string> ZAVHelpPage::helpPageURL(const std::optional<std::string>& language, bool serviceAvailable) {
    auto settings = ZAVUtility::settings();
    return helpPageURL(language, serviceAvailable,
                       settings->value(kHelpServerSetting, kDefaultHelpServer).toString().toStdString());
}

std::optional<std::string> ZAVHelpPage::helpPageURL(const std::optional<std::string>& language, bool serviceAvailable,
                                                    const std::string& server) {
    if (!language || language->empty()) return std::nullopt;
    std::string code = *language == "es-419" ? "es-XL" : *language;
    // The code comes from the environment; escaped, it can only ever be one path segment.
    std::string segment = QUrl::toPercentEncoding(QString::fromStdString(code)).toStdString();
    // With "en-US" and the service available the path is "/help/en-US/pc/qormac.html"; without the
    // service "pcx" replaces "pc".
    std::string path = "/help/" + segment + (serviceAvailable ? "/pc/qormac.html" : "/pcx/qormac.html");
    return VAQConfiguration::makeUriByConcateURL(server, path);
}
