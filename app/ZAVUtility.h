// This application's utilities: the shared file and clock helpers, number texts, the persisted
// display settings and the date texts of the overlays.
#pragma once

#include <QDateTime>
#include <QTimeZone>
#include <memory>
#include <optional>
#include <string>

#include "CommonUtility.h"

class QSettings;

class ZAVUtility {
  public:
    static bool fileExistsAtPath(const std::string& path) { return CommonUtility::fileExistsAtPath(path); }
    static bool directoryExistsAtPath(const std::string& path) { return CommonUtility::directoryExistsAtPath(path); }
    static std::string temporaryDirectory() { return CommonUtility::temporaryDirectory(); }
    static std::string applicationSupportDirectory() { return CommonUtility::applicationSupportDirectory(); }
    static std::string generateUniqueNameWithSuggestedName(const std::string& name, const std::string& directory) {
        return CommonUtility::generateUniqueNameWithSuggestedName(name, directory);
    }
    static std::string fetchStringWithOriginalString(const std::string& text, std::size_t byteLength) {
        return CommonUtility::fetchStringWithOriginalString(text, byteLength);
    }
    static std::string timeInReadableUnit(float seconds) { return CommonUtility::timeInReadableUnit(seconds); }
    static std::string stringFromTime(double seconds) { return CommonUtility::stringFromTime(seconds); }
    static std::optional<std::string> getOSVersion() { return CommonUtility::getOSVersion(); }
    static std::string getApplicationName() { return CommonUtility::getApplicationName(); }

    // "$XDG_CONFIG_HOME/QOR Uploader" (default ~/.config/QOR Uploader); not created here.
    static std::string userConfigDirectory();

    // The text itself when it reads completely as a decimal number, else the same test on the text
    // without its last character, down to the empty text.
    static std::string numericStringFromString(const std::string& text);
    // The whole text scans as one floating-point number.
    static bool stringIsNumber(const std::string& text);

    // The date (short style, no time) and the time (with seconds, no date) of `date` in `zone`,
    // in the current locale.
    static QString dateStringFromDateTaken(const QDateTime& date, const QTimeZone& zone);
    static QString timeStringFromDateTaken(const QDateTime& date, const QTimeZone& zone);

    // Width in points the text needs on one line in the application font of that size. Needs a
    // QGuiApplication (the offscreen platform is enough).
    static double widthOfCellWithString(const QString& text, double pointSize);

    // The user's settings: INI file under $XDG_CONFIG_HOME/OstrelUtility/.
    static std::unique_ptr<QSettings> settings();
    // "ZAVSpeedSettingDisplay": 1 = kilometres, any other value = miles; absent: the locale decides.
    static bool getcurrentSpeedSetting();
    // "ZAVExportSetting": 0, 1 or 2; absent (or out of range) reads as 0.
    static int getExportSetting();
};
