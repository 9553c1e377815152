/*
 * Asks the online service whether it is available for the user's country and language. The check
 * collects both from the system locale, sends them as a GET through the shared client, and reads a
 * yes or no from the XML answer. The outcome goes to the caller's handler together with what was
 * asked, and the plain yes or no is kept in available_.
 */
#include "VAQServiceAvailability.h"
#include "app/ZAVProcessWide.h"

#include <QLocale>
#include <QStringList>

#include "CountryCodes.h"
#include "QORLog.h"
#include "VAQConfiguration.h"
#include "VAQHttpClient.h"
#include "XMLParser.h"

// A check's answer may still arrive on the network thread while the process exits.
VAQServiceAvailability& VAQServiceAvailability::shared() { return ZAVProcessWide<VAQServiceAvailability>::instance(); }

// "jp" is raised to "JP" and gives "JPN"; a code the table does not know gives "USA". The result
// is therefore never null, and a check can stop early only for want of a language.
std::optional<std::string> VAQServiceAvailability::currentRegionForCountry(const std::string& twoLetterCode) {
    std::string upper = QString::fromStdString(twoLetterCode).toUpper().toStdString();
    return countryAlpha3FromAlpha2(upper).value_or("USA");
}

std::optional<std::string> VAQServiceAvailability::currentRegion() {
    QLocale locale = QLocale::system();
    QString code =
        locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
    return currentRegionForCountry(code.toStdString());
}

std::optional<std::string> VAQServiceAvailability::getOSLanguage() {
    QStringList languages = QLocale::system().uiLanguages();
    if (languages.isEmpty() || languages.first().isEmpty()) return std::nullopt;
    return languages.first().toStdString();
}

bool VAQServiceAvailability::availabilityFromAnswer(const std::string& data, std::string* why) {
    std::optional<XmlDocument> document = XMLParser::documentFromData(data);
    if (!document) {
        if (why) *why = "the answer is not XML";
        return false;
    }
    VAQValue root = XMLParser::dictionaryFromDocument(*document);
    const VAQValue* flag = root.valueForKeyPath("service_availability.is_available.$");
    // The flag is looked for before any service error, so an answer holding both is judged by its
    // flag.
    if (!flag || !flag->isString()) {
        if (why) {
            *why = XMLParser::hasResponseError(*document)
                       ? "the service answered an error " + std::to_string(XMLParser::getErrorCode(*document)) + ": " +
                             XMLParser::getErrorMessage(*document)
                       : "the answer holds no service_availability/is_available";
        }
        return false;
    }
    // A readable flag leaves why untouched, even when it says no; that is how the caller tells a
    // refusal from an answer it could not read.
    return XMLParser::boolValue(flag->string());
}

std::shared_ptr<VAQRequestOperation> VAQServiceAvailability::checkVAQServiceAvailable(Done done, int timeoutMs) {
    // Reads as unavailable while the check runs, and stays so if it fails.
    available_ = false;
    VAQServiceCheckResult result;
    result.country = currentRegion();
    result.language = getOSLanguage();
    VAQRequestOperation::Headers headers = VAQRequestOperation::makeDefaultHeaders();
    for (const auto& [name, value] : headers) {
        if (name == "User-Agent") result.userAgent = value;
        if (name == "Accept-Language") result.acceptLanguage = value;
    }
    if (!result.country || !result.language) {
        result.error = "no country or no language to ask for";
        // Here the handler runs before this function returns, and the null result means that
        // nothing was sent.
        if (done) done(result);
        return nullptr;
    }
    VAQValue parameters =
        VAQValue::dict({{"country", *result.country}, {"language", *result.language}, {"format", "xml"}});
    std::string url = VAQConfiguration::getConfiguration().getVAQServiceInfoUri();
    // Built only to report the address; the operation builds its own request from the same values.
    // The pairs come out sorted by key, as in "?country=JPN&format=xml&language=ja".
    result.url = VAQRequestOperation::requestWithMethod("GET", url, parameters, headers).url;
    auto shared = std::make_shared<const VAQServiceCheckResult>(result);
    auto operation = VAQHttpClient::sharedClient().asyncRequestURL(
        url, "GET", parameters,
        [this, shared, done](std::optional<std::string> data, std::optional<std::string> error) {
            // The shared snapshot is const, so the answer is filled into a copy.
            VAQServiceCheckResult outcome = *shared;
            if (error) {
                outcome.error = error;
            } else {
                std::string why;
                outcome.available = availabilityFromAnswer(data.value_or(""), &why);
                if (!why.empty()) outcome.error = why;
                available_ = outcome.available;
            }
            if (outcome.error) QOR_LOG("online service check: %s", outcome.error->c_str());
            if (done) done(outcome);
        },
        timeoutMs);
    return operation;
}
