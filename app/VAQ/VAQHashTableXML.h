// The host's per-folder file table ".HashTable.xml": per file name its size, creation date, content
// hash and tag bits. One object per folder; used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/PropertyList.h"

class VAQHashTableXML {
  public:
    static constexpr const char* kFileName = ".HashTable.xml";
    static constexpr std::int64_t kEditFunctionBit = 0x8;
    static constexpr std::int64_t kMultiViewBit = 0x80;
    static constexpr std::int64_t kGPSTrackBit = 0x800;

    // A table for an existing folder, or null when the path is not one.
    static std::unique_ptr<VAQHashTableXML> getHashTableForDirectory(const std::string& directory);

    // Reads the folder's table if present; a missing file gives an empty table.
    explicit VAQHashTableXML(const std::string& directory);
    // A table of `directory` over a root dictionary already read (from memory); it never saves itself.
    VAQHashTableXML(const std::string& directory, PlistValue contents);
    // Saves an unsaved table.
    ~VAQHashTableXML();
    VAQHashTableXML(const VAQHashTableXML&) = delete;
    VAQHashTableXML& operator=(const VAQHashTableXML&) = delete;

    // The tag values of a file's valid entry in the order "EditFunction", "MultiView", "GPSTrack";
    // nothing when there are none, the entry is missing or stale, or the file cannot be examined.
    std::optional<std::vector<std::int64_t>> getHashTableTagForFile(const std::string& filePath) const;
    // The "HashValue" of a file's valid entry.
    std::optional<std::string> hashForFile(const std::string& filePath) const;

    // Adds or updates the entry of one file with a tag; nothing for tag 0, an empty path or a file that
    // cannot be examined. The other tags and the hash of a valid entry are kept.
    void addTag(std::int64_t tag, const std::string& filePath);

    // Writes an unsaved table to a temporary file beside it and renames that over the old table. False
    // with the reason in *error when it could not; a table that existed but could not be read is never
    // overwritten, so the host's entries are not lost.
    [[nodiscard]] bool save(std::string* error = nullptr);

    // The entry key a tag value is stored under: "EditFunction", "MultiView", "GPSTrack" or "".
    static std::string keyForTag(std::int64_t tag);
    // The name of the table's key that stands for `fileName`: the name itself when it is a key, else
    // the first key equal to it ignoring case, width and Unicode normalisation, else the name itself.
    std::string keyForFileName(const std::string& fileName) const;
    // Equality of two file names ignoring case, width and Unicode normalisation.
    static bool localizedEqual(const std::string& a, const std::string& b);

    const std::string& hashFilePath() const { return hashFilePath_; }
    // Nanoseconds since 1970 of the table file when it was last read or written; the time of reading
    // when there was no file.
    std::int64_t modificationDate() const { return modificationDate_; }
    bool isSaved() const { return saved_; }
    // False when a table file existed but was not a readable dictionary.
    bool wasReadable() const { return readable_; }

    PlistValue hashContents;  // the root dictionary

  private:
    // The entry for the file when it is valid for the file's current size and creation date.
    const PlistValue* validEntry(const std::string& filePath) const;
    void refreshModificationDate();

    std::string hashFilePath_;
    std::int64_t modificationDate_ = 0;
    bool saved_ = true;
    bool readable_ = true;
    bool savesItself_ = true;
};
