/*
 * Finds the settings folder, tests and trims number texts, formats dates and times for the current
 * locale, and reads the persisted display choices. The setting readers open the store through
 * settings() on each call and hold no copy, and each has a fallback for a missing value.
 */
#include "ZAVUtility.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <cctype>
#include <cstdlib>

std::string ZAVUtility::userConfigDirectory() {
    const char* v = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // Only an absolute path is accepted; an empty or relative one falls back to HOME.
    if (v && v[0] == '/') {
        base = v;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/") + "/.config";
    }
    return base + "/QOR Uploader";
}

bool ZAVUtility::stringIsNumber(const std::string& text) {
    // What a decimal scanner takes whole: optional leading blanks and sign, digits with one optional
    // point, an optional exponent.
    size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass while "." and "+" do
    // not.
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponentDigits = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponentDigits;
        // An exponent mark needs digits after it: "1e5" passes, "1e" fails.
        if (exponentDigits == 0) return false;
    }
    return i == n;
}

// "12 km" shrinks through "12 k" and "12 ", which fails for its trailing blank, to "12". A text
// with no number at its start ends up empty.
std::string ZAVUtility::numericStringFromString(const std::string& text) {
    std::string t = text;
    while (!t.empty() && !stringIsNumber(t)) t.pop_back();
    return t;
}

QString ZAVUtility::dateStringFromDateTaken(const QDateTime& date, const QTimeZone& zone) {
    return QLocale().toString(date.toTimeZone(zone).date(), QLocale::ShortFormat);
}

QString ZAVUtility::timeStringFromDateTaken(const QDateTime& date, const QTimeZone& zone) {
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    if (!format.contains('s')) {
        // The medium style shows seconds; the short one of most locales does not.
        qsizetype at = format.lastIndexOf("mm");
        // The seconds go right after the minutes, so "h:mm AP" becomes "h:mm:ss AP" and the
        // day-period mark stays last. A format without "mm" is left as it is.
        if (at >= 0) format.insert(at + 2, ":ss");
    }
    return QLocale().toString(date.toTimeZone(zone).time(), format);
}

double ZAVUtility::widthOfCellWithString(const QString& text, double pointSize) {
    QFont font;
    font.setPointSizeF(pointSize);
    return QFontMetricsF(font).horizontalAdvance(text);
}

std::unique_ptr<QSettings> ZAVUtility::settings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "OstrelUtility", "OstrelUtility");
}

// True means kilometres. A stored value wins over the locale, even one that does not read as a
// number, which then counts as miles.
bool ZAVUtility::getcurrentSpeedSetting() {
    auto s = settings();
    QVariant v = s->value("ZAVSpeedSettingDisplay");
    if (v.isValid()) return v.toInt() == 1;
    return QLocale().measurementSystem() == QLocale::MetricSystem;
}

int ZAVUtility::getExportSetting() {
    auto s = settings();
    int v = s->value("ZAVExportSetting", 0).toInt();
    return (v >= 0 && v <= 2) ? v : 0;
}
