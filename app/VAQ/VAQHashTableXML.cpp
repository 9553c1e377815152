/*
 * Keeps one folder's table in memory as a property-list dictionary and answers questions about
 * single files from it. Construction reads the table file, addTag changes only the dictionary and
 * marks it unsaved, and save, or failing that the destructor, writes it back. Each lookup by file
 * path checks the stored size and creation second against the file on disk, so an entry left by an
 * earlier file of the same name counts as absent. File names are matched loosely on reading, but
 * new entries go under the file's own name.
 */
#include "VAQHashTableXML.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include <QString>

#include "QORLog.h"
#include "VAQFileAttributes.h"

namespace {
constexpr const char* kFileSize = "FileSize";
constexpr const char* kDateCreated = "DateCreated";
constexpr const char* kHashValue = "HashValue";
constexpr const char* kTagKeys[] = {"EditFunction", "MultiView", "GPSTrack"};

std::string lastPathComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// For example, "ABC.MP4" and "abc.mp4", whether typed in full-width or ordinary letters, all fold
// to the same string.
QString foldedName(const std::string& name) {
    // Compatibility composition folds full-width and half-width forms; case folding after it, and a
    // second composition because folding can undo the first one's result.
    return QString::fromStdString(name)
        .normalized(QString::NormalizationForm_KC)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_KC);
}

bool entryMatches(const PlistValue& entry, const VAQFileAttributes& attributes) {
    if (!entry.isDict()) return false;
    const PlistValue* size = entry.get(kFileSize);
    const PlistValue* date = entry.get(kDateCreated);
    if (!size || !size->isInteger() || size->isUnsigned || size->integer != attributes.size) return false;
    // The finite check must come before the cast below, because converting a NaN or infinite
    // double to an integer is undefined behaviour.
    if (!date || date->type != PlistValue::Type::Date || !std::isfinite(date->real)) return false;
    // A stored date may carry a fraction, while the attributes hold whole seconds: 1000.9 floors
    // to 1000 and matches. Floor also holds before 1970, where -0.5 gives -1 and a plain cast
    // would give 0.
    return static_cast<std::int64_t>(std::floor(date->real)) == attributes.creationSeconds;
}
}  // namespace

std::unique_ptr<VAQHashTableXML> VAQHashTableXML::getHashTableForDirectory(const std::string& directory) {
    std::error_code ec;
    if (directory.empty() || !std::filesystem::is_directory(directory, ec)) return nullptr;
    return std::make_unique<VAQHashTableXML>(directory);
}

VAQHashTableXML::VAQHashTableXML(const std::string& directory)
    : hashContents(PlistValue::makeDict()), hashFilePath_((std::filesystem::path(directory) / kFileName).string()) {
    std::error_code ec;
    if (std::filesystem::exists(hashFilePath_, ec)) {
        auto root = readPlistFile(hashFilePath_);
        // After a failed read the dictionary stays empty, so lookups find nothing, and the cleared
        // flag makes save refuse to write that emptiness over the file.
        if (root && root->isDict())
            hashContents = std::move(*root);
        else
            readable_ = false;
    }
    refreshModificationDate();
    saved_ = true;
}

// Only the destructor consults savesItself_; an explicit save() after addTag would still write to
// the folder.
VAQHashTableXML::VAQHashTableXML(const std::string& directory, PlistValue contents)
    : hashContents(std::move(contents)), hashFilePath_((std::filesystem::path(directory) / kFileName).string()),
      savesItself_(false) {}

VAQHashTableXML::~VAQHashTableXML() {
    if (saved_ || !savesItself_) return;
    // The last chance to keep the entries: nobody is left to ask, so it is said in the log.
    std::string why;
    if (!save(&why)) QOR_LOG("cannot save %s: %s", hashFilePath_.c_str(), why.c_str());
}

void VAQHashTableXML::refreshModificationDate() {
    if (auto date = VAQFileAttributes::modificationNanoseconds(hashFilePath_)) {
        modificationDate_ = *date;
    } else {
        modificationDate_ =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
    }
}

bool VAQHashTableXML::localizedEqual(const std::string& a, const std::string& b) {
    return a == b || foldedName(a) == foldedName(b);
}

std::string VAQHashTableXML::keyForFileName(const std::string& fileName) const {
    // The exact name wins over other spellings: after a tag is stored under the file's own name, a
    // spelling listed before it must not hide the new entry. On a case-sensitive file system the
    // other spelling may even be another file.
    if (hashContents.get(fileName)) return fileName;
    const QString wanted = foldedName(fileName);
    for (const auto& [key, value] : hashContents.dict) {
        if (foldedName(key) == wanted) return key;
    }
    // The result need not be a key of the table, so callers still have to check what get()
    // returns.
    return fileName;
}

// The lowest of the three bits decides: 0x808 goes under "EditFunction" and 0x880 under
// "MultiView", while 0x800 alone goes under "GPSTrack".
std::string VAQHashTableXML::keyForTag(std::int64_t tag) {
    if (tag & kEditFunctionBit) return kTagKeys[0];
    if (tag & kMultiViewBit) return kTagKeys[1];
    if (tag & kGPSTrackBit) return kTagKeys[2];
    return "";
}

// The pointer refers into hashContents, so it must not be kept across a change to the table; the
// callers here copy out what they need.
const PlistValue* VAQHashTableXML::validEntry(const std::string& filePath) const {
    const auto attributes = VAQFileAttributes::ofPath(filePath);
    if (!attributes) return nullptr;
    const PlistValue* entry = hashContents.get(keyForFileName(lastPathComponent(filePath)));
    if (!entry || !entryMatches(*entry, *attributes)) return nullptr;
    return entry;
}

std::optional<std::vector<std::int64_t>> VAQHashTableXML::getHashTableTagForFile(const std::string& filePath) const {
    const PlistValue* entry = validEntry(filePath);
    if (!entry) return std::nullopt;
    std::vector<std::int64_t> tags;
    for (const char* key : kTagKeys) {
        const PlistValue* value = entry->get(key);
        if (value && value->isInteger()) tags.push_back(value->integer);
    }
    if (tags.empty()) return std::nullopt;
    return tags;
}

std::optional<std::string> VAQHashTableXML::hashForFile(const std::string& filePath) const {
    const PlistValue* entry = validEntry(filePath);
    if (!entry) return std::nullopt;
    const PlistValue* hash = entry->get(kHashValue);
    if (!hash || !hash->isString()) return std::nullopt;
    return hash->string;
}

void VAQHashTableXML::addTag(std::int64_t tag, const std::string& filePath) {
    if (tag == 0 || filePath.empty()) return;
    const auto attributes = VAQFileAttributes::ofPath(filePath);
    if (!attributes) return;
    const std::string name = lastPathComponent(filePath);
    const std::string tagKey = keyForTag(tag);

    PlistValue entry = PlistValue::makeDict();
    entry.set(kFileSize, PlistValue::makeInteger(attributes->size));
    entry.set(kDateCreated, PlistValue::makeDate(static_cast<double>(attributes->creationSeconds)));

    const std::string oldKey = keyForFileName(name);
    // A stale entry contributes nothing to the new one, since its hash and tags describe different
    // content. Copying has to finish before the removal, because `old` points into the dictionary.
    if (const PlistValue* old = hashContents.get(oldKey)) {
        if (entryMatches(*old, *attributes)) {
            const PlistValue* current = old->get(tagKey);
            // Returning before saved_ is cleared means that repeating a tag causes no write.
            if (current && current->isInteger() && current->integer == tag) return;
            // Everything else the host recorded about the unchanged file stays.
            for (const auto& [key, value] : old->dict) {
                // The three skipped keys are set afresh, so a new value replaces the old one under
                // its key and the bits are not combined.
                if (key != kFileSize && key != kDateCreated && key != tagKey) entry.set(key, value);
            }
        }
        // The entry moves to the file's own name; leaving the old spelling would shadow it for readers.
        hashContents.remove(oldKey);
    }
    entry.set(tagKey, PlistValue::makeInteger(tag));
    hashContents.set(name, std::move(entry));
    saved_ = false;
}

bool VAQHashTableXML::save(std::string* error) {
    if (saved_) return true;
    if (!readable_) {
        if (error) *error = "the folder table " + hashFilePath_ + " could not be read and is left as it is";
        return false;
    }
    // On failure saved_ stays false, so a later save or the destructor tries again.
    if (!writePlistFileAtomically(hashFilePath_, hashContents, error)) return false;
    // VAQHashGenerator compares this time with the file's to decide whether its cached table is
    // current; without the refresh, the table's own write would look like an outside change.
    refreshModificationDate();
    saved_ = true;
    return true;
}
