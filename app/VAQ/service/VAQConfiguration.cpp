/*
 * Reads an optional property-list file once, in the constructor, and answers later questions from
 * the parsed dictionary. A missing or mistyped entry falls back to a default instead of failing,
 * so callers need no error path. The production base address comes from the application settings,
 * looked up on each call; edits to the file are seen only after releaseInstance().
 */
#include "VAQConfiguration.h"

#include <QSettings>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "ZAVUtility.h"
#include "app/ZAVProcessWide.h"

VAQConfiguration& VAQConfiguration::getConfiguration() { return ZAVReleasableInstance<VAQConfiguration>::instance(); }

void VAQConfiguration::releaseInstance() { ZAVReleasableInstance<VAQConfiguration>::release(); }

VAQConfiguration::VAQConfiguration() : folder_(ZAVUtility::userConfigDirectory()), values_(PlistValue::makeDict()) {
    path_ = folder_ + "/VelumiConfiguration.xml";
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) loadError_ = "cannot create " + folder_ + ": " + ec.message();
    // Without a file, values_ stays the empty dictionary from the initialiser list, and a folder
    // error noted above is kept.
    if (!std::filesystem::exists(path_, ec)) return;
    std::string error;
    std::optional<PlistValue> read = readPlistFile(path_, &error);
    if (read && read->isDict()) {
        values_ = std::move(*read);
    } else {
        loadError_ = path_ + ": " + (read ? std::string("not a dictionary") : error);
    }
}

// The file's address wins only when the switch is a real boolean true and the address a non-empty
// string; an integer 1 does not switch it on.
std::string VAQConfiguration::getBaseURL() const {
    const PlistValue* enabled = values_.get("EnabledDevConfiguration");
    const PlistValue* alternative = values_.get("UriPersonalSpaceBaseURL");
    if (enabled && enabled->type == PlistValue::Type::Bool && enabled->boolValue && alternative &&
        alternative->isString() && !alternative->string.empty()) {
        return alternative->string;
    }
    auto settings = ZAVUtility::settings();
    return settings->value(kProductionBaseURLSetting, kDefaultProductionBaseURL).toString().toStdString();
}

std::string VAQConfiguration::getVAQServiceInfoUri() const { return makeUriByConcateURL(getBaseURL(), "/service"); }

std::int64_t VAQConfiguration::getTestFlagForKey(const std::string& key) const {
    const PlistValue* tests = values_.get("TestConfig");
    if (!tests || !tests->isDict()) return 0;
    const PlistValue* flag = tests->get(key);
    return flag && flag->isInteger() ? flag->integer : 0;
}

std::string VAQConfiguration::getCACertificateFile() const {
    const PlistValue* file = values_.get("CACertificateFile");
    if (!file || !file->isString() || file->string.empty()) return {};
    if (file->string.front() == '/') return file->string;
    return folder_ + "/" + file->string;
}

std::string VAQConfiguration::makeUriByConcateURL(const std::string& base, const std::string& api) {
    bool baseHasSlash = !base.empty() && base.back() == '/';
    bool apiHasSlash = !api.empty() && api.front() == '/';
    // "a/" and "/b" lose one slash and give "a/b"; "a" and "b" gain one; in the remaining cases
    // exactly one is there already.
    if (baseHasSlash && apiHasSlash) return base + api.substr(1);
    if (!baseHasSlash && !apiHasSlash) return base + "/" + api;
    return base + api;
}
